#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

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

fs::path EnsureFolder(Folder aFolder) {
  fs::path p = FolderPath(aFolder);
  fs::create_directories(p);
  return p;
}

bool IsSuperUser() { return geteuid() == 0; }

}  // namespace vm::platform
