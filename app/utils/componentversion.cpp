#include "app/utils/componentversion.h"

#include "common/module/versioninfo.h"
#include "platform/dynlib.h"
#include "platform/launch.h"
#include "platform/registry.h"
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

std::filesystem::path FontEditorProgram() {
  namespace fs = std::filesystem;
  constexpr const char* kProgram = "formwright";
  // (The file-backed registry keeps one view for both; each view is asked all the same.) The editor was never
  // installed on this system under an earlier name, so no older key is looked for.
  for (platform::RegistryView view : {platform::RegistryView::View64, platform::RegistryView::View32})
    for (const char* key : {"SOFTWARE\\Velmora\\Formwright", "SOFTWARE\\Velmora\\Formwright\\Settings"}) {
      auto k = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, key, platform::RegistryAccess::Read, false, view);
      std::string folder;
      if (!k || !k->ReadString("Path", folder) || folder.empty()) continue;
      // The first folder recorded is the installation's, whether its program is still there or not.
      std::error_code e;
      const fs::path program = fs::path(folder) / kProgram;
      return fs::is_regular_file(program, e) ? program : fs::path();
    }
  return platform::FindProgram(kProgram);
}

}  // namespace vm::app
