#pragma once
// Where the system keeps its files. Every location hangs under one root: the folder named by the
// environment variable VELMORA_ROOT, or, when it is unset, the real locations of this machine
// (system folders when running as root, the user's XDG folders otherwise).
//
// With VELMORA_ROOT=R the layout is:
//   CommonAppData  R/var/lib              MachineConfig  R/etc/velmora
//   UserAppData    R/home/.config         UserConfig     R/home/.config/velmora
//   Documents      R/home/Documents       Runtime        R/run
//   Temp           R/tmp                  Program        R/opt/velmora
//   SystemFonts    R/usr/local/share/fonts UserFonts     R/home/.local/share/fonts
#include <filesystem>
#include <string>

namespace vm::platform {

enum class Folder {
  CommonAppData,  // data shared by every user of the machine
  UserAppData,    // the user's roaming application data
  Documents,      // the user's documents
  Temp,           // temporary files
  SystemFonts,    // fonts registered for the whole machine
  UserFonts,      // fonts registered for the current user
  Program,        // where the programs are installed
  Runtime,        // sockets, lock files and markers that live until the machine restarts
  MachineConfig,  // the machine hive of the registry and other machine-wide settings
  UserConfig,     // the user hive of the registry and other per-user settings
};

// The root named by VELMORA_ROOT, or an empty path when the real locations are in use.
std::filesystem::path Root();

// The folder's path (not created).
std::filesystem::path FolderPath(Folder aFolder);

// The folder's path, created with all missing parents; throws std::filesystem::filesystem_error
// when it cannot be created.
std::filesystem::path EnsureFolder(Folder aFolder);

// True when the process runs as root (the service then acts for the whole machine).
bool IsSuperUser();

}  // namespace vm::platform
