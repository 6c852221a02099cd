/*
 * Maintains the fonts folder and the fontconfig file that points to it, and builds the registry
 * paths of each user's font keys. FontsFolder decides the location, and the path helpers, the
 * generated configuration, installing and removing all ask it, so they agree on one folder.
 * RefreshFontCache ties the parts together: it brings the configuration up to date, then starts
 * fc-cache with that file in its environment. Files are prepared under temporary names in their
 * destination folder, so readers of the final name don't meet partial contents.
 */
#include "platform/fontregistration.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/paths.h"

extern char** environ;

namespace vm::platform {
namespace fs = std::filesystem;

namespace {

// Either slash counts, so a path written with backslashes is not taken for a bare name and put
// below the fonts folder.
bool HasFolderPart(std::string_view aPath) {
  return aPath.find('/') != std::string_view::npos || aPath.find('\\') != std::string_view::npos;
}

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string ReadAll(const fs::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ConfigText() {
  std::string text =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n";
  // Only without a root is the system's configuration pulled in; ignore_missing lets fontconfig
  // carry on where that file is absent.
  if (Root().empty()) text += "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n";
  text += "  <dir>" + XmlText(FontsFolder().string()) + "</dir>\n";
  if (!Root().empty()) text += "  <cachedir>" + XmlText((Root() / "var/cache/fontconfig").string()) + "</cachedir>\n";
  text += "</fontconfig>\n";
  return text;
}

}  // namespace

// Works one character at a time, so the ampersands it adds are not escaped again. Apostrophes pass
// unchanged, so an attribute holding the result must use double quotes.
std::string XmlText(const std::string& aText) {
  std::string out;
  for (char c : aText) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

bool WriteFileAtomic(const fs::path& aPath, const std::string& aText, std::string& aError) {
  // A name of this call's own: two threads writing the same file must not rename one temporary.
  static std::atomic<uint64_t> writes{0};
  const fs::path tmp = aPath.string() + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(writes.fetch_add(1));
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << aText;
    // Flushing brings out a late write error, such as a full disk, before the stream is tested;
    // the enclosing block then closes the file ahead of the rename.
    out.flush();
    if (!out) {
      aError = "cannot write " + tmp.string();
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, aPath, ec);
  if (ec) {
    fs::remove(tmp, ec);
    aError = "cannot write " + aPath.string() + ": " + ec.message();
    return false;
  }
  return true;
}

bool WriteFileIfChanged(const fs::path& aPath, const std::string& aText, std::string& aError) {
  std::error_code ec;
  // An unchanged file keeps its modification time. One that exists but cannot be read compares as
  // empty, so a rewrite is tried unless aText is empty too.
  if (fs::exists(aPath, ec) && ReadAll(aPath) == aText) return true;
  return WriteFileAtomic(aPath, aText, aError);
}

// Ten digits are enough for 4294967295, the largest 32-bit id. The value itself is not checked, so
// 9999999999 passes too.
bool IsUserId(std::string_view aUserId) {
  if (aUserId.empty() || aUserId.size() > 10) return false;
  for (char c : aUserId)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string UserFontsKeyPath(std::string_view aUserId) {
  // Checking first keeps a backslash in the id from leading to some other key.
  if (!IsUserId(aUserId)) return {};
  return std::string(kUsersKeyPath) + "\\" + std::string(aUserId) + "\\" + std::string(kFontsKeyPath);
}

std::string UserType1FontsKeyPath(std::string_view aUserId) {
  if (!IsUserId(aUserId)) return {};
  return std::string(kUsersKeyPath) + "\\" + std::string(aUserId) + "\\" + std::string(kType1FontsKeyPath);
}

fs::path FontsFolder() {
  // A root selects the system folder below it even for an ordinary user; the user's own folder is
  // used only with neither a root nor superuser rights.
  if (!Root().empty() || IsSuperUser()) return FolderPath(Folder::SystemFonts);
  return FolderPath(Folder::UserFonts);
}

fs::path FontsFolderPath(std::string_view aFileName) { return FontsFolder() / std::string(aFileName); }

std::string IncludeFontsFolder(std::string_view aPath) {
  if (aPath.empty() || HasFolderPart(aPath)) return std::string(aPath);
  return FontsFolderPath(aPath).string();
}

std::string ExcludeFontsFolder(std::string_view aPath) {
  const fs::path p(aPath);
  // The parent must equal the fonts folder as written: a file in a subfolder, or a path with a dot
  // component in between, keeps its full form.
  if (HasFolderPart(aPath) && p.has_filename() && p.parent_path() == FontsFolder()) return p.filename().string();
  return std::string(aPath);
}

fs::path FontConfigFile() { return FolderPath(Folder::MachineConfig) / "fonts.conf"; }

bool WriteFontConfig(std::string& aError) {
  std::error_code ec;
  fs::create_directories(FontsFolder(), ec);
  if (ec) {
    aError = "cannot create the fonts folder " + FontsFolder().string() + ": " + ec.message();
    return false;
  }
  if (!Root().empty()) fs::create_directories(Root() / "var/cache/fontconfig", ec);
  const fs::path file = FontConfigFile();
  // The error code is not examined here, because a missing folder makes the write below fail and
  // report it.
  fs::create_directories(file.parent_path(), ec);
  return WriteFileIfChanged(file, ConfigText(), aError);
}

bool InstallFontFile(const fs::path& aSource, std::string_view aFileName, fs::path& aInstalled, std::string& aError) {
  // A zero byte is refused because link() takes C strings and would cut the name short there.
  if (aFileName.empty() || HasFolderPart(aFileName) || aFileName == "." || aFileName == ".." ||
      aFileName.find('\0') != std::string_view::npos) {
    aError = "not a bare file name: \"" + std::string(aFileName) + "\"";
    return false;
  }
  std::error_code ec;
  fs::create_directories(FontsFolder(), ec);
  aInstalled = FontsFolderPath(aFileName);
  // symlink_status looks at the link itself, so even a dangling link counts as a name already
  // taken. aInstalled is set by then, also when the call is refused.
  if (fs::exists(fs::symlink_status(aInstalled, ec))) {
    aError = "the fonts folder already holds " + aInstalled.string();
    return false;
  }
  // The temporary file sits in the fonts folder because link() cannot cross file systems.
  const fs::path tmp = FontsFolder() / (".install-" + std::to_string(getpid()) + "-" + std::string(aFileName));
  fs::copy_file(aSource, tmp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    aError = "cannot copy " + aSource.string() + ": " + ec.message();
    fs::remove(tmp, ec);
    return false;
  }
  // The copy may carry the source's narrower permissions; fonts must be readable by other users as
  // well.
  fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                  ec);
  // link() fails when the name exists, so a file another process placed meanwhile is never replaced.
  if (link(tmp.c_str(), aInstalled.c_str()) != 0) {
    aError = "cannot place " + aInstalled.string() + ": " + std::strerror(errno);
    fs::remove(tmp, ec);
    return false;
  }
  // Both names refer to the same file by now, so removing the temporary one leaves the installed
  // font in place.
  fs::remove(tmp, ec);
  return true;
}

bool RemoveFontFile(std::string_view aPath, std::string& aError) {
  const fs::path p(IncludeFontsFolder(aPath));
  // An empty aPath ends here too, since it has no file name.
  if (!p.has_filename() || p.parent_path() != FontsFolder()) {
    aError = "not a file of the fonts folder: " + p.string();
    return false;
  }
  std::error_code ec;
  // remove answers false without an error when the file was not there, which counts as success.
  if (!fs::remove(p, ec) && ec) {
    aError = "cannot delete " + p.string() + ": " + ec.message();
    return false;
  }
  return true;
}

bool RunFcCache(const std::string& aFolder, const std::string& aConfigFile, std::string& aError) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "FONTCONFIG_FILE=", 16) != 0) env.emplace_back(*e);
  env.push_back("FONTCONFIG_FILE=" + aConfigFile);
  std::vector<char*> envp;
  // These pointers lead into env's strings, so env must not change from here until the spawn.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = "fc-cache";
  std::string arg = aFolder;
  char* argv[] = {program.data(), arg.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "fc-cache", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself and does not report through errno.
  if (rc != 0) {
    aError = std::string("cannot run fc-cache: ") + std::strerror(rc);
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      aError = std::string("fc-cache: ") + std::strerror(errno);
      return false;
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // The status printed is the raw wait status: exit code 1 shows as 256.
    aError = "fc-cache failed on " + aFolder + " (status " + std::to_string(status) + ")";
    return false;
  }
  return true;
}

bool RefreshFontCache(std::string& aError) {
  if (!WriteFontConfig(aError)) return false;
  return RunFcCache(FontsFolder().string(), FontConfigFile().string(), aError);
}

}  // namespace vm::platform
