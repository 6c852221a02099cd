#include "platform/paths.h"
#include "platform/filenamelimit.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace vm::platform {
namespace fs = std::filesystem;

namespace {

std::string Env(const char* aName) {
  const char* v = std::getenv(aName);
  return v ? std::string(v) : std::string();
}

fs::path Home() {
  std::string h = Env("HOME");
  if (!h.empty()) return h;
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

fs::path XdgOr(const char* aVar, const fs::path& aFallback) {
  std::string v = Env(aVar);
  return v.empty() ? aFallback : fs::path(v);
}

fs::path UserDocuments() {
  // user-dirs.dirs holds lines like XDG_DOCUMENTS_DIR="$HOME/Documents"; the environment wins.
  std::string v = Env("XDG_DOCUMENTS_DIR");
  if (!v.empty()) return v;
  return Home() / "Documents";
}

fs::path RealFolder(Folder aFolder) {
  const bool root = IsSuperUser();
  const fs::path config = XdgOr("XDG_CONFIG_HOME", Home() / ".config");
  const fs::path data = XdgOr("XDG_DATA_HOME", Home() / ".local/share");
  switch (aFolder) {
    case Folder::CommonAppData: return root ? fs::path("/var/lib") : data;
    case Folder::UserAppData: return config;
    case Folder::Documents: return UserDocuments();
    case Folder::Temp: return XdgOr("TMPDIR", "/tmp");
    case Folder::SystemFonts: return "/usr/local/share/fonts";
    case Folder::UserFonts: return data / "fonts";
    case Folder::Program: return root ? fs::path("/opt/velmora") : Home() / ".local/opt/velmora";
    case Folder::Runtime: {
      if (root) return "/run/velmora";
      std::string rt = Env("XDG_RUNTIME_DIR");
      if (!rt.empty()) return fs::path(rt) / "velmora";
      // Anyone may create this name first: EnsureFolder refuses it unless this user made it.
      return fs::path("/tmp") / ("velmora-" + std::to_string(getuid()));
    }
    case Folder::MachineConfig: return root ? fs::path("/etc/velmora") : config / "velmora/machine";
    case Folder::UserConfig: return config / "velmora";
  }
  return {};
}

fs::path RootedFolder(const fs::path& r, Folder aFolder) {
  switch (aFolder) {
    case Folder::CommonAppData: return r / "var/lib";
    case Folder::UserAppData: return r / "home/.config";
    case Folder::Documents: return r / "home/Documents";
    case Folder::Temp: return r / "tmp";
    case Folder::SystemFonts: return r / "usr/local/share/fonts";
    case Folder::UserFonts: return r / "home/.local/share/fonts";
    case Folder::Program: return r / "opt/velmora";
    case Folder::Runtime: return r / "run";
    case Folder::MachineConfig: return r / "etc/velmora";
    case Folder::UserConfig: return r / "home/.config/velmora";
  }
  return {};
}

}  // namespace

fs::path Root() {
  std::string r = Env("VELMORA_ROOT");
  if (r.empty()) return {};
  return fs::absolute(fs::path(r)).lexically_normal();
}

fs::path FolderPath(Folder aFolder) {
  fs::path r = Root();
  return r.empty() ? RealFolder(aFolder) : RootedFolder(r, aFolder);
}

bool CheckRuntimeFolder(const fs::path& aFolder, std::string& aError) {
  struct stat st {};
  const std::string quoted = "\"" + aFolder.string() + "\"";
  if (lstat(aFolder.c_str(), &st) != 0) {
    aError = "The runtime folder " + quoted + " cannot be examined: " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    aError = "The runtime folder " + quoted + " is not a folder (a link or a file is in its place)";
    return false;
  }
  if (st.st_uid != geteuid()) {
    aError = "The runtime folder " + quoted + " belongs to another user (uid " + std::to_string(st.st_uid) +
             "); remove it, or run with XDG_RUNTIME_DIR set";
    return false;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    aError = "The runtime folder " + quoted + " can be written by other users (mode " + mode + ")";
    return false;
  }
  return true;
}

bool PrepareRuntimeFolder(fs::path& aFolder, std::string& aError) {
  aFolder = FolderPath(Folder::Runtime);
  std::error_code ec;
  fs::create_directories(aFolder.parent_path(), ec);
  // Made by this user with its final mode; a folder that is already there is only accepted when
  // this user made it and no one else can write to it.
  const mode_t mode = IsSuperUser() ? 0755 : 0700;
  if (mkdir(aFolder.c_str(), mode) == 0) {
    chmod(aFolder.c_str(), mode);  // the mode without the umask
  } else if (errno != EEXIST) {
    aError = "The runtime folder \"" + aFolder.string() + "\" cannot be created: " + std::strerror(errno);
    return false;
  }
  return CheckRuntimeFolder(aFolder, aError);
}

fs::path EnsureFolder(Folder aFolder) {
  if (aFolder == Folder::Runtime) {
    fs::path p;
    std::string error;
    if (!PrepareRuntimeFolder(p, error))
      throw fs::filesystem_error(error, p, std::make_error_code(std::errc::permission_denied));
    return p;
  }
  fs::path p = FolderPath(aFolder);
  fs::create_directories(p);
  return p;
}

bool IsSuperUser() { return geteuid() == 0; }

namespace {
std::mutex gDataGroupLock;  // guards gDataGroup
std::optional<uint32_t> gDataGroup;
}  // namespace

void SetDataGroup(std::optional<uint32_t> aGid) {
  std::lock_guard guard(gDataGroupLock);
  gDataGroup = aGid;
}

std::optional<uint32_t> DataGroup() {
  std::lock_guard guard(gDataGroupLock);
  return gDataGroup;
}

std::optional<uint32_t> GroupIdByName(std::string_view aName) {
  if (aName.empty()) return std::nullopt;
  const std::string name(aName);
  std::vector<char> buffer(16384);
  group entry {};
  group* found = nullptr;
  while (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 22))
    buffer.resize(buffer.size() * 2);
  if (!found) return std::nullopt;
  return static_cast<uint32_t>(found->gr_gid);
}

bool RestrictDataPath(const fs::path& aPath, std::string& aError) {
  struct stat st {};
  if (lstat(aPath.c_str(), &st) != 0) {
    aError = "cannot examine \"" + aPath.string() + "\": " + std::strerror(errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) return true;
  const std::optional<uint32_t> group = DataGroup();
  const bool folder = S_ISDIR(st.st_mode);
  if (group && st.st_gid != *group && lchown(aPath.c_str(), static_cast<uid_t>(-1), *group) != 0) {
    aError = "cannot give \"" + aPath.string() + "\" to group " + std::to_string(*group) + ": " + std::strerror(errno);
    return false;
  }
  mode_t mode = st.st_mode & S_IRWXU;
  if (group) mode |= folder ? (S_IRGRP | S_IXGRP | S_ISGID) : S_IRGRP;
  if ((st.st_mode & 07777) != mode && chmod(aPath.c_str(), mode) != 0) {
    aError = "cannot restrict \"" + aPath.string() + "\": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool RestrictDataTree(const fs::path& aFolder, std::string& aError) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(aFolder, ec))) return true;
  bool ok = RestrictDataPath(aFolder, aError);
  if (!fs::is_directory(fs::symlink_status(aFolder, ec))) return ok;
  for (auto it = fs::recursive_directory_iterator(aFolder, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string error;
    if (!RestrictDataPath(it->path(), error) && ok) {
      ok = false;
      aError = error;
    }
  }
  if (ec && ok) {
    aError = "cannot walk \"" + aFolder.string() + "\": " + ec.message();
    ok = false;
  }
  return ok;
}

bool EnsureDataFolder(const fs::path& aFolder, std::string& aError) {
  std::error_code ec;
  if (fs::is_directory(aFolder, ec)) return true;
  fs::create_directories(aFolder.parent_path(), ec);
  if (mkdir(aFolder.c_str(), 0700) != 0 && errno != EEXIST) {
    aError = "cannot create the folder \"" + aFolder.string() + "\": " + std::strerror(errno);
    return false;
  }
  return RestrictDataPath(aFolder, aError);
}

size_t MaxFileNameBytes(const fs::path& aFolder) {
  constexpr size_t kUsual = 255;
  std::error_code ec;
  fs::path folder = aFolder.empty() ? fs::path(".") : aFolder;
  while (!fs::is_directory(folder, ec) && folder.has_relative_path() && folder.has_parent_path() &&
         folder.parent_path() != folder)
    folder = folder.parent_path();
  errno = 0;
  const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return max > 0 ? static_cast<size_t>(max) : kUsual;
}

}  // namespace vm::platform
