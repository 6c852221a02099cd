#pragma once
// What a program knows about itself and the machine it runs on: its own file, version and build
// stamp, the version block embedded in our programs, disks, memory, the operating system, the
// user and the computer.
//
// Version blocks: every program linked with this library carries one version block, its own or the
// library's default (platform/versionblock.h says how), in the ELF section ".velmora.version"
// (see VersionBlockSection). The section holds one note:
//   uint32 namesz (8), uint32 descsz, uint32 type (1 own, 2 default), char name[8] "Velmora\0", desc[descsz]
// and desc is a list of entries, each
//   uint16 keyLen, uint16 valueLen, key[keyLen], value[valueLen]      (little-endian)
// whose keys are the query paths of a version resource: "\" (the 52-byte fixed block),
// "\VarFileInfo\Translation" (language/code-page pairs) and "\StringFileInfo\<lang><cp>\<name>"
// (UTF-8 texts). common/module/versioninfo.h reads and writes the entries.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vm::platform {

// A version as four 16-bit numbers.
struct VersionRecord {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t Release = 0;
  uint16_t Build = 0;
};

// The system's version, as every program's version block states it (platform/version.h).
VersionRecord BuildVersion();

// The build stamp in Unix seconds: VELMORA_BUILD_STAMP_OVERRIDE from the environment when it holds
// a number, else the stamp compiled in.
int64_t BuildStamp();

inline constexpr std::string_view VersionBlockSection = ".velmora.version";
inline constexpr std::string_view VersionNoteName = "Velmora";

// The entries (desc) of the version block linked into this program: its own block, or the
// library's default when it states none.
std::string_view EmbeddedVersionBlock();

// Reads the entries of the version block of an ELF file. False for a file that cannot be read,
// is not an ELF file, or has no well-formed version block (every offset and size is checked
// against the file before use).
bool ReadVersionBlock(const std::filesystem::path& aFile, std::string& aBlock);

// The running program's process id.
int CurrentProcessId();

// The running program's file (/proc/self/exe); empty when unknown.
std::filesystem::path ExecutablePath();
// The file of the module holding this code (the shared library when linked into one).
std::filesystem::path ModulePath();

// Totals of the file system that holds aPath, in bytes. Available is what an unprivileged user
// may still use.
struct DiskTotals {
  uint64_t Total = 0;
  uint64_t Free = 0;
  uint64_t Available = 0;
};
bool GetDiskTotals(const std::filesystem::path& aPath, DiskTotals& aTotals);

// The user's language as a tag such as "en-US", from LC_ALL, LC_MESSAGES or LANG (the first one
// set); "en-US" for the C and POSIX locales or when none is set.
std::string UserLanguage();
// The tag of one locale name: "de_DE.UTF-8@euro" gives "de-DE"; "C"/"POSIX"/"" give "".
std::string LanguageTagOfLocale(std::string_view aLocale);
// The machine's language as a tag: LANG of the system's locale settings (/etc/default/locale, else
// /etc/locale.conf; aFile names another file), "en-US" when neither sets one or it is C/POSIX.
std::string SystemLanguage(const std::filesystem::path& aFile = {});

// One monitor of the display the program shows on.
struct MonitorInfo {
  int Number = 0;  // from 0, in the order of the outputs' names
  bool Primary = false;
  int PixelsPerInch = 96;
};
// The monitors of the program's display: none when the program has no display (neither DISPLAY nor
// WAYLAND_DISPLAY is set, as for the service). Otherwise the connected outputs of the machine's
// graphics cards (status "connected" under /sys/class/drm), the first being the primary, each with
// the pixels per inch its EDID gives (preferred mode's width over the image width; 96 when the
// EDID says nothing usable); one monitor of 96 pixels per inch when a display exists but no output
// can be read (a remote or virtual display).
std::vector<MonitorInfo> Monitors();
// The same with the display's presence and the DRM folder given (tests).
std::vector<MonitorInfo> MonitorsOf(bool aHasDisplay, const std::filesystem::path& aDrmFolder);
// The pixels per inch an EDID block gives, 0 when it gives none.
int PixelsPerInchOfEdid(std::string_view aEdid);

struct KernelInfo {
  std::string Sysname;  // "Linux"
  std::string Release;  // "6.1.0-18-amd64"
  std::string Version;  // "#1 SMP PREEMPT_DYNAMIC Debian ..."
  std::string Machine;  // "x86_64"
};
bool GetKernelInfo(KernelInfo& aInfo);

// Fields of an os-release file (empty when missing).
struct OsRelease {
  std::string Name;             // NAME
  std::string Version;          // VERSION
  std::string VersionId;        // VERSION_ID
  std::string VersionCodename;  // VERSION_CODENAME
  std::string PrettyName;       // PRETTY_NAME
  std::string Id;               // ID
};
// Reads /etc/os-release, else /usr/lib/os-release; aFile names another file.
OsRelease ReadOsRelease(const std::filesystem::path& aFile = {});

// The time the root file system was created (Unix seconds), taken as the installation time; 0
// when the file system does not record it.
int64_t OsInstallTime();

// The host name; empty on failure.
std::string ComputerName();
// The name of the user the process runs as; empty on failure.
std::string UserName();

// Memory of the machine and of this process, in bytes.
struct MemoryStatus {
  uint64_t PhysicalTotal = 0;
  uint64_t PhysicalAvailable = 0;
  uint64_t CommitLimit = 0;      // what may be committed (memory and swap)
  uint64_t CommitAvailable = 0;  // CommitLimit less what is committed, never below 0
  uint64_t VirtualTotal = 0;     // the process's address space (or its limit)
  uint64_t VirtualAvailable = 0; // VirtualTotal less what the process has mapped
};
bool GetMemoryStatus(MemoryStatus& aStatus);

// The offset of local time from UTC at the instant aUnixSeconds, in seconds (east positive).
int64_t UtcOffsetAt(int64_t aUnixSeconds);

// Creates a new empty file aFolder/<aPrefix>XXXXXX with a unique name; false on failure.
bool CreateUniqueFile(const std::filesystem::path& aFolder, std::string_view aPrefix,
                      std::filesystem::path& aFile);

// The system's text for an error number (errno).
std::string SystemErrorText(int aError);

}  // namespace vm::platform
