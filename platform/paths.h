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
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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
// when it cannot be created. The Runtime folder is made by this process's user (mode 0700; 0755
// for root, whose machine service is reached by every user) and must pass CheckRuntimeFolder, or
// the error names the folder and what is wrong with it: the sockets and lock files of a service
// are never put where another user could replace them.
std::filesystem::path EnsureFolder(Folder aFolder);

// EnsureFolder(Folder::Runtime) without exceptions: false with the text of CheckRuntimeFolder (or
// why the folder could not be made); aFolder gets the folder's path either way.
bool PrepareRuntimeFolder(std::filesystem::path& aFolder, std::string& aError);

// Whether aFolder may hold this process's sockets and lock files: a folder (not a link to one)
// owned by the process's effective user that no other user can write to. False with a text that
// names the folder and the problem.
bool CheckRuntimeFolder(const std::filesystem::path& aFolder, std::string& aError);

// True when the process runs as root (the service then acts for the whole machine).
bool IsSuperUser();

// Who may read the service's data (databases, registry hive, vault, caches, logs): its own user,
// and the members of the data group when one is set (the administrators' group that the command
// pipe admits). No one else.
void SetDataGroup(std::optional<uint32_t> aGid);
std::optional<uint32_t> DataGroup();
// The id of the group named aName in the group database; none when there is no such group.
std::optional<uint32_t> GroupIdByName(std::string_view aName);
// Gives aPath the data modes: the owner's permissions stay, the data group may read (and enter a
// folder) when it is set, other users get nothing. A folder with a data group is also set-group-id,
// so that what is made in it belongs to the group. Links are left alone. False with the reason.
bool RestrictDataPath(const std::filesystem::path& aPath, std::string& aError);
// The same for a folder and everything in it (a missing folder is fine).
bool RestrictDataTree(const std::filesystem::path& aFolder, std::string& aError);
// Creates aFolder (and its missing parents, with the usual modes); aFolder gets the data modes.
bool EnsureDataFolder(const std::filesystem::path& aFolder, std::string& aError);

}  // namespace vm::platform
