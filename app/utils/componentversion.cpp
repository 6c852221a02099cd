#include "app/utils/componentversion.h"

#include "common/module/versioninfo.h"
#include "platform/dynlib.h"
#include "service/kerndale/dbmgr.h"

namespace vm::app {

namespace fs = std::filesystem;

bool ReadLibraryVersion(const fs::path& aPath, fs::path& aFile, std::string& aVersion) {
  std::string error;
  platform::DynLibHandle handle = platform::LoadDynamicLibrary(aPath.string(), error);
  if (!handle) return false;
  aFile = platform::DynamicLibraryFile(handle);
  using TVersionFunction = const char* (*)();
  const auto version = reinterpret_cast<TVersionFunction>(platform::FindDynamicSymbol(handle, "sqlite3_libversion"));
  const char* text = version ? version() : nullptr;
  aVersion = text ? text : "";
  platform::FreeDynamicLibrary(handle);
  return !aVersion.empty();
}

std::string ComponentVersion(const fs::path& aPath) {
  if (aPath.empty()) return {};
  TVersionInfo info;
  std::error_code ec;
  if (fs::is_regular_file(aPath, ec) && ReadVersionInfo(aPath, info))
    return info.FileVersion.empty() ? info.FileVersionEx.ToString() : info.FileVersion;
  fs::path file;
  std::string version;
  if (ReadLibraryVersion(aPath, file, version)) return version;
  return {};
}

fs::path ServiceSupportLibrary(const fs::path& aServiceProgram) {
  fs::path library = KerndaleSQLiteLibraryPath(aServiceProgram.parent_path().string());
  if (library.parent_path().empty()) {
    fs::path file;
    std::string version;
    if (ReadLibraryVersion(library, file, version) && !file.empty()) library = file;
  }
  return library;
}

}  // namespace vm::app
