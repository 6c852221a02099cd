/*
 * Answers questions about the program, the machine and the user from environment variables, system
 * calls and files under /proc, /sys and /etc. Most functions stand alone, keep no state and fall
 * back to a default or an empty result when a source is missing; those returning bool fill their
 * output only on success. The larger pieces are the reader that finds the program's version note
 * in an ELF file, the monitor list computed from EDID data, and the memory figures. Several
 * functions take a file or folder argument that replaces the system's own location.
 */
#include "platform/sysinfo.h"

#include "platform/version.h"
#include "platform/versionblock.h"

#include <dlfcn.h>
#include <pwd.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#ifndef VELMORA_BUILD_STAMP
// A build that defines no stamp reports 0 unless the environment overrides it.
#define VELMORA_BUILD_STAMP 0
#endif

namespace vm::platform {
namespace fs = std::filesystem;

namespace {

// ---- ELF reading ----

uint64_t Le(const unsigned char* p, int n) {
  // Starts at the highest byte and shifts down to the lowest, so the bytes 34 12 give 0x1234
  // whatever the byte order of the host. n must not exceed 8.
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Reads aSize bytes at aOffset; false when the range lies outside the file.
bool ReadAt(std::ifstream& aIn, uint64_t aFileSize, uint64_t aOffset, uint64_t aSize, std::string& aOut) {
  // Subtracting instead of adding offset and size avoids an overflow with huge values from a
  // damaged file. It also keeps the buffer from growing beyond the file's size.
  if (aOffset > aFileSize || aSize > aFileSize - aOffset) return false;
  aOut.resize(aSize);
  // An earlier short read leaves the stream in a failed state, in which seekg would do nothing.
  aIn.clear();
  aIn.seekg(static_cast<std::streamoff>(aOffset));
  if (aSize > 0) aIn.read(aOut.data(), static_cast<std::streamsize>(aSize));
  return static_cast<uint64_t>(aIn.gcount()) == aSize || aSize == 0;
}

// An unset variable and an empty one look the same to callers.
std::string Env(const char* aName) {
  const char* v = std::getenv(aName);
  return v ? std::string(v) : std::string();
}

std::string Trim(std::string s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

VersionRecord BuildVersion() {
  return {uint16_t(VELMORA_VERSION_MAJOR), uint16_t(VELMORA_VERSION_MINOR), uint16_t(VELMORA_VERSION_RELEASE),
          uint16_t(VELMORA_VERSION_BUILD)};
}

int64_t BuildStamp() {
  const std::string v = Env("VELMORA_BUILD_STAMP_OVERRIDE");
  if (!v.empty()) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success. The override counts only if
    // the whole text is a number in range: "12x" stops at the x and the built-in stamp is used.
    errno = 0;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    if (errno == 0 && end && *end == '\0') return n;
  }
  return static_cast<int64_t>(VELMORA_BUILD_STAMP);
}

std::string_view EmbeddedVersionBlock() {
  const TVersionNoteRef& ref = ProgramVersionNote;
  // The first 20 bytes are three 4-byte fields and an 8-byte name; the block follows, with its
  // length in the second field. The result is a view into the note itself, not a copy, and is
  // empty if the sizes do not fit.
  if (!ref.Note || ref.Size < 20) return {};
  const uint64_t descsz = Le(ref.Note + 4, 4);
  if (descsz > ref.Size - 20) return {};
  return {reinterpret_cast<const char*>(ref.Note) + 20, static_cast<size_t>(descsz)};
}

bool ReadVersionBlock(const fs::path& aFile, std::string& aBlock) {
  std::error_code ec;
  if (!fs::is_regular_file(aFile, ec)) return false;
  const uint64_t fileSize = fs::file_size(aFile, ec);
  if (ec) return false;
  std::ifstream in(aFile, std::ios::binary);
  if (!in) return false;

  std::string hdr;
  if (!ReadAt(in, fileSize, 0, 16, hdr)) return false;
  // The literal is in two pieces because E is a hex digit and would otherwise be read as part of
  // the escape.
  if (hdr.compare(0, 4, "\x7F" "ELF") != 0) return false;
  const bool is64 = hdr[4] == 2;
  // Byte 4 gives the class, 1 for 32-bit and 2 for 64-bit. It decides the header size and the
  // field offsets used from here on.
  if ((hdr[4] != 1 && hdr[4] != 2) || hdr[5] != 1) return false;  // little-endian only
  const uint64_t ehSize = is64 ? 64 : 52;
  if (!ReadAt(in, fileSize, 0, ehSize, hdr)) return false;
  const auto* h = reinterpret_cast<const unsigned char*>(hdr.data());
  const uint64_t shoff = is64 ? Le(h + 0x28, 8) : Le(h + 0x20, 4);
  const uint64_t shentsize = Le(h + (is64 ? 0x3A : 0x2E), 2);
  const uint64_t shnum = Le(h + (is64 ? 0x3C : 0x30), 2);
  const uint64_t shstrndx = Le(h + (is64 ? 0x3E : 0x32), 2);
  const uint64_t minEnt = is64 ? 64 : 40;
  // The section at shstrndx holds the section names, so without a valid index nothing can be
  // looked up. Entries larger than the minimum are accepted, which is why section() steps by
  // shentsize.
  if (shoff == 0 || shnum == 0 || shentsize < minEnt || shstrndx >= shnum) return false;

  std::string table;
  if (shnum > fileSize / shentsize || !ReadAt(in, fileSize, shoff, shnum * shentsize, table)) return false;
  struct Section {
    uint64_t name, offset, size, type;
  };
  auto section = [&](uint64_t i) {
    const auto* s = reinterpret_cast<const unsigned char*>(table.data()) + i * shentsize;
    if (is64) return Section{Le(s, 4), Le(s + 0x18, 8), Le(s + 0x20, 8), Le(s + 4, 4)};
    return Section{Le(s, 4), Le(s + 0x10, 4), Le(s + 0x14, 4), Le(s + 4, 4)};
  };
  const Section strs = section(shstrndx);
  std::string names;
  // The names table is limited to 16 MiB, so a damaged size field cannot cause a huge read.
  if (strs.size > (1u << 24) || !ReadAt(in, fileSize, strs.offset, strs.size, names)) return false;

  for (uint64_t i = 0; i < shnum; ++i) {
    const Section s = section(i);
    if (s.name >= names.size()) continue;
    const char* n = names.c_str() + s.name;
    // strnlen stops at the end of the table, so a last name without a terminator is not read past
    // it.
    if (VersionBlockSection != std::string_view(n, strnlen(n, names.size() - s.name))) continue;
    // The first section with the right name decides: if it is unusable, the search ends with
    // false. A NOBITS section has no bytes in the file, and fewer than 20 bytes cannot hold the
    // note header.
    if (s.type == 8 /* SHT_NOBITS */ || s.size < 20 || s.size > (1u << 20)) return false;
    std::string note;
    if (!ReadAt(in, fileSize, s.offset, s.size, note)) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(note.data());
    const uint64_t namesz = Le(p, 4), descsz = Le(p + 4, 4), type = Le(p + 8, 4);
    if (namesz != 8 || (type != kProgramVersionNoteType && type != kDefaultVersionNoteType)) return false;
    // The 8 bytes compared include the terminating NUL, matching namesz. A 120-byte section can
    // thus carry a block of at most 100 bytes.
    if (descsz > note.size() - 20 || std::memcmp(p + 12, "Velmora\0", 8) != 0) return false;
    aBlock.assign(note, 20, descsz);
    return true;
  }
  return false;
}

int CurrentProcessId() { return static_cast<int>(getpid()); }

fs::path ExecutablePath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

fs::path ModulePath() {
  Dl_info info{};
  // Looking up the address of this very function finds the file that contains this code, which is
  // a shared library if it was linked into one and the main program otherwise.
  if (dladdr(reinterpret_cast<const void*>(&ModulePath), &info) != 0 && info.dli_fname && *info.dli_fname) {
    std::error_code ec;
    fs::path p = fs::canonical(info.dli_fname, ec);
    if (!ec) {
      // The main program's own entry is its argv[0]; prefer the exact file when they agree.
      fs::path exe = ExecutablePath();
      if (!exe.empty() && fs::equivalent(p, exe, ec)) return exe;
      return p;
    }
  }
  return ExecutablePath();
}

bool GetDiskTotals(const fs::path& aPath, DiskTotals& aTotals) {
  struct statvfs st{};
  if (statvfs(aPath.c_str(), &st) != 0) return false;
  // Block counts are in units of f_frsize; f_bsize stands in when that is zero. Free includes
  // blocks reserved for privileged users, Available does not, so Available can be the smaller one.
  const uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
  aTotals.Total = uint64_t(st.f_blocks) * unit;
  aTotals.Free = uint64_t(st.f_bfree) * unit;
  aTotals.Available = uint64_t(st.f_bavail) * unit;
  return true;
}

std::string LanguageTagOfLocale(std::string_view aLocale) {
  // Cuts off the character set and modifier: "de_DE.UTF-8@euro" becomes "de_DE" and then "de-DE".
  // "C.UTF-8" is reduced to "C" and gives an empty tag, which callers turn into "en-US".
  std::string s(aLocale.substr(0, aLocale.find_first_of(".@")));
  if (s.empty() || s == "C" || s == "POSIX") return {};
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

std::string UserLanguage() {
  // This is the order of precedence POSIX gives for messages. The first variable that is not empty
  // decides: with LC_ALL=C the answer is "en-US", even if LANG names another language.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string v = Env(var);
    if (v.empty()) continue;
    const std::string tag = LanguageTagOfLocale(v);
    return tag.empty() ? std::string("en-US") : tag;
  }
  return "en-US";
}

std::string SystemLanguage(const fs::path& aFile) {
  const std::vector<fs::path> files =
      aFile.empty() ? std::vector<fs::path>{"/etc/default/locale", "/etc/locale.conf"} : std::vector<fs::path>{aFile};
  // The first file that opens decides, even if it has no LANG line. A line such as export
  // LANG="fr_FR.UTF-8" gives "fr-FR"; LANGUAGE= does not match because the equals sign is part of
  // the prefix.
  for (const fs::path& file : files) {
    std::ifstream in(file);
    if (!in) continue;
    std::string line;
    while (std::getline(in, line)) {
      line = Trim(line);
      if (line.rfind("export ", 0) == 0) line = Trim(line.substr(7));
      if (line.rfind("LANG=", 0) != 0) continue;
      std::string value = Trim(line.substr(5));
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      const std::string tag = LanguageTagOfLocale(value);
      return tag.empty() ? std::string("en-US") : tag;
    }
    return "en-US";
  }
  return "en-US";
}

int PixelsPerInchOfEdid(std::string_view aEdid) {
  static constexpr unsigned char kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  if (aEdid.size() < 128 || std::memcmp(aEdid.data(), kHeader, 8) != 0) return 0;
  const auto* e = reinterpret_cast<const unsigned char*>(aEdid.data());
  // The first detailed timing descriptor (bytes 54 to 71) is the preferred mode when its pixel
  // clock is set: its active width and, in millimetres, its image width.
  if ((e[54] | e[55]) == 0) return 0;
  // The low eight bits are in one byte and the upper four in the high half of another. For 1920,
  // or 0x780, e[56] is 0x80 and e[58] holds 0x7 in its upper half.
  const int pixels = e[56] | ((e[58] & 0xF0) << 4);
  int millimetres = e[66] | ((e[68] & 0xF0) << 4);
  if (millimetres == 0) millimetres = e[21] * 10;  // the screen's width in centimetres
  if (pixels == 0 || millimetres == 0) return 0;
  // An inch is 25.4 mm, so this is pixels * 254 / (mm * 10), with half the divisor added to round.
  // 1920 pixels on 344 mm give 489400 / 3440, which is 142.
  return static_cast<int>((pixels * 254L + millimetres * 5L) / (millimetres * 10L));
}

std::vector<MonitorInfo> MonitorsOf(bool aHasDisplay, const fs::path& aDrmFolder) {
  std::vector<MonitorInfo> monitors;
  if (!aHasDisplay) return monitors;
  // Outputs are "card<N>-<connector>" folders; the cards themselves have no status file.
  std::vector<std::string> outputs;
  std::error_code ec;
  for (auto it = fs::directory_iterator(aDrmFolder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("card", 0) == 0 && name.find('-') != std::string::npos) outputs.push_back(name);
  }
  // Sorting fixes which output comes first, since the first connected one is marked as such below.
  // It is a text sort, so "card0-DP-10" comes before "card0-DP-2".
  std::sort(outputs.begin(), outputs.end());
  for (const std::string& name : outputs) {
    std::ifstream status(aDrmFolder / name / "status");
    std::string state;
    if (!(status >> state) || state != "connected") continue;
    std::ifstream edidFile(aDrmFolder / name / "edid", std::ios::binary);
    std::string edid((std::istreambuf_iterator<char>(edidFile)), std::istreambuf_iterator<char>());
    const int ppi = PixelsPerInchOfEdid(edid);
    // An output whose EDID is missing or unusable still counts as a monitor, at 96 pixels per
    // inch.
    monitors.push_back({static_cast<int>(monitors.size()), monitors.empty(), ppi > 0 ? ppi : 96});
  }
  // A display without any connected output found, as on a system without this folder, is reported
  // as a single monitor.
  if (monitors.empty()) monitors.push_back({0, true, 96});
  return monitors;
}

std::vector<MonitorInfo> Monitors() {
  const bool display = !Env("DISPLAY").empty() || !Env("WAYLAND_DISPLAY").empty();
  return MonitorsOf(display, "/sys/class/drm");
}

bool GetKernelInfo(KernelInfo& aInfo) {
  struct utsname u{};
  if (uname(&u) != 0) return false;
  aInfo = {u.sysname, u.release, u.version, u.machine};
  return true;
}

OsRelease ReadOsRelease(const fs::path& aFile) {
  OsRelease r;
  std::ifstream in;
  // A file given by the caller is the only one tried; the fallback applies to the standard
  // locations.
  if (!aFile.empty()) {
    in.open(aFile);
  } else {
    in.open("/etc/os-release");
    if (!in) in.open("/usr/lib/os-release");
  }
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos || line.empty() || line[0] == '#') continue;
    const std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      const char q = value.front();
      std::string unq;
      for (size_t i = 1; i + 1 < value.size(); ++i) {
        // In double quotes a backslash is dropped and the next character kept, so "a\"b" gives
        // a"b. In single quotes it stays. The bound keeps the closing quote from being taken as
        // the escaped character.
        if (q == '"' && value[i] == '\\' && i + 2 < value.size()) ++i;
        unq.push_back(value[i]);
      }
      value = unq;
    }
    if (key == "NAME") r.Name = value;
    else if (key == "VERSION") r.Version = value;
    else if (key == "VERSION_ID") r.VersionId = value;
    else if (key == "VERSION_CODENAME") r.VersionCodename = value;
    else if (key == "PRETTY_NAME") r.PrettyName = value;
    else if (key == "ID") r.Id = value;
  }
  return r;
}

int64_t OsInstallTime() {
#ifdef STATX_BTIME
  struct statx sx{};
  // The creation time of the root folder serves as the installation time. The mask has to be
  // tested because a file system may not record creation times; the result is then 0.
  if (statx(AT_FDCWD, "/", 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec > 0)
    return sx.stx_btime.tv_sec;
#endif
  return 0;
}

std::string ComputerName() {
  char buf[256] = {};
  // One byte is held back from the zeroed buffer because gethostname may leave a cut-off name
  // without a terminator.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::string UserName() {
  struct passwd pw{};
  struct passwd* res = nullptr;
  std::array<char, 4096> buf{};
  // The name follows the effective user. It points into buf and is copied into the result before
  // buf goes away. USER is used if there is no entry or it does not fit the buffer.
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_name) return res->pw_name;
  return Env("USER");
}

bool GetMemoryStatus(MemoryStatus& aStatus) {
  // /proc/meminfo values are in kB.
  std::ifstream in("/proc/meminfo");
  uint64_t memTotal = 0, memAvail = 0, commitLimit = 0, committed = 0;
  bool haveTotal = false, haveAvail = false;
  std::string key;
  uint64_t value = 0;
  std::string unit;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    if (!(ls >> key >> value)) continue;
    value *= 1024;
    if (key == "MemTotal:") memTotal = value, haveTotal = true;
    else if (key == "MemAvailable:") memAvail = value, haveAvail = true;
    else if (key == "CommitLimit:") commitLimit = value;
    else if (key == "Committed_AS:") committed = value;
  }
  // Kernels that do not report MemAvailable get all four figures from sysinfo instead, with free
  // and buffer memory as an estimate of what is available.
  if (!haveTotal || !haveAvail) {
    struct sysinfo si{};
    if (sysinfo(&si) != 0) return false;
    memTotal = uint64_t(si.totalram) * si.mem_unit;
    memAvail = uint64_t(si.freeram + si.bufferram) * si.mem_unit;
    commitLimit = memTotal + uint64_t(si.totalswap) * si.mem_unit;
    committed = memTotal - memAvail;
  }
  aStatus.PhysicalTotal = memTotal;
  aStatus.PhysicalAvailable = memAvail;
  aStatus.CommitLimit = commitLimit;
  // With overcommit the committed amount can exceed the limit, and the unsigned subtraction would
  // wrap to a huge number.
  aStatus.CommitAvailable = commitLimit > committed ? commitLimit - committed : 0;

  // The address space is taken as 128 TiB for 64-bit and 3 GiB for 32-bit processes, or the
  // process's own limit if that is lower. What is already mapped, read from VmSize, is then
  // subtracted.
  uint64_t space = sizeof(void*) == 8 ? (uint64_t(1) << 47) : (uint64_t(3) << 30);
  struct rlimit rl{};
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < space) space = rl.rlim_cur;
  uint64_t mapped = 0;
  std::ifstream st("/proc/self/status");
  while (std::getline(st, line)) {
    if (line.rfind("VmSize:", 0) == 0) {
      std::istringstream ls(line.substr(7));
      if (ls >> value) mapped = value * 1024;
      break;
    }
  }
  aStatus.VirtualTotal = space;
  aStatus.VirtualAvailable = space > mapped ? space - mapped : 0;
  return true;
}

int64_t UtcOffsetAt(int64_t aUnixSeconds) {
  const time_t t = static_cast<time_t>(aUnixSeconds);
  struct tm local{};
  if (!localtime_r(&t, &local)) return 0;
  // Seconds east of UTC at that moment, daylight saving included: a zone one hour ahead gives 3600
  // in winter and 7200 in summer. A time that cannot be converted gives 0.
  return local.tm_gmtoff;
}

bool CreateUniqueFile(const fs::path& aFolder, std::string_view aPrefix, fs::path& aFile) {
  std::string templ = (aFolder / (std::string(aPrefix) + "XXXXXX")).string();
  // mkstemp creates the file and writes the chosen name over the six X characters in templ. Only
  // the descriptor is closed; the empty file remains, which keeps the name taken, and the caller
  // has to delete it.
  const int fd = mkstemp(templ.data());
  if (fd < 0) return false;
  close(fd);
  aFile = templ;
  return true;
}

std::string SystemErrorText(int aError) {
  char buf[256] = {};
  // The GNU strerror_r returns the text, which may not be buf.
  const char* s = strerror_r(aError, buf, sizeof buf);
  return s ? std::string(s) : std::string();
}

}  // namespace vm::platform
