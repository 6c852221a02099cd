/*
 * Cuts path text into parts under one of two delimiter rules, and answers questions about real
 * files and drives. The path functions that look for a last delimiter settle the form with
 * IsWindowsForm and pass it to private helpers; SplitPathFolders calls those helpers itself, since
 * the pieces it peels off no longer show their form. File operations use the error-code overloads
 * of std::filesystem, so a file system error comes back as a value. Drive questions go to
 * platform, whose storage kind is mapped to a number. No state is kept between calls.
 */
#include "common/filesystem.h"

#include <chrono>
#include <filesystem>
#include <initializer_list>

#include "common/debug/logging.h"
#include "common/utils/strings.h"
#include "platform/direntries.h"

namespace vm {

namespace fs = std::filesystem;

namespace {

// Control characters count as blank too. The cast matters where char is signed: without it the
// bytes of a UTF-8 letter would be negative, compare below the space and be trimmed away.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return TrimRight(s);
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsDelimiterIn(bool aWindows, char c) { return c == '/' || (aWindows && c == '\\'); }

// Position of the last delimiter (or a Windows drive colon), npos when none.
size_t LastDelimiter(std::string_view aPath, bool aWindows) {
  // The test comes before the decrement, so index 0 is still looked at and the unsigned counter
  // ends the loop without wrapping into it.
  for (size_t i = aPath.size(); i-- > 0;) {
    const char c = aPath[i];
    if (IsDelimiterIn(aWindows, c) || (aWindows && c == ':')) return i;
  }
  return std::string_view::npos;
}

// The path rules with the form given, for parts of a path whose form the whole path decides.
std::string FilePathIn(std::string_view aPath, bool aWindows) {
  const size_t i = LastDelimiter(aPath, aWindows);
  return i == std::string_view::npos ? std::string() : std::string(aPath.substr(0, i + 1));
}

// Drops the last delimiter only when an ordinary character stands before it, so a root keeps its
// meaning: "C:\Fonts\a" gives "C:\Fonts", but "C:\a" gives "C:\" and "/a" gives "/". A drive colon
// is kept as well: "C:a" gives "C:".
std::string FileDirIn(std::string_view aPath, bool aWindows) {
  size_t i = LastDelimiter(aPath, aWindows);
  if (i == std::string_view::npos) return {};
  if (i > 0 && IsDelimiterIn(aWindows, aPath[i]) && !IsDelimiterIn(aWindows, aPath[i - 1]) &&
      !(aWindows && aPath[i - 1] == ':'))
    return std::string(aPath.substr(0, i));
  return std::string(aPath.substr(0, i + 1));
}

std::string FileNameIn(std::string_view aPath, bool aWindows) {
  const size_t i = LastDelimiter(aPath, aWindows);
  return std::string(i == std::string_view::npos ? aPath : aPath.substr(i + 1));
}

// Takes off one delimiter at most, and leaves a lone "/" because that is the root itself. A
// Windows root does lose its delimiter: "C:\" becomes "C:".
std::string ExcludeTrailingIn(std::string_view aPath, bool aWindows) {
  if (!aPath.empty() && IsDelimiterIn(aWindows, aPath.back()) && !(aPath.size() == 1 && aPath[0] == '/'))
    aPath.remove_suffix(1);
  return std::string(aPath);
}

}  // namespace

namespace pathparts {

// "//server/share" is not the Windows form here, although ExtractFileDrive does find a share in
// it; callers that handle both must test for that themselves.
bool IsWindowsForm(std::string_view aPath) {
  if (aPath.size() >= 2 && IsLetter(aPath[0]) && aPath[1] == ':') return true;
  return aPath.size() >= 2 && aPath[0] == '\\' && aPath[1] == '\\';
}

std::string ExtractFileDrive(std::string_view aPath) {
  if (aPath.size() >= 2 && IsLetter(aPath[0]) && aPath[1] == ':') return std::string(aPath.substr(0, 2));
  const bool unc = aPath.size() >= 2 && ((aPath[0] == '\\' && aPath[1] == '\\') || (aPath[0] == '/' && aPath[1] == '/'));
  if (unc) {
    // \\server\share: up to the delimiter after the share name.
    int delimiters = 0;
    // Counting starts behind the two leading delimiters. In "\\srv\share\a" the first one found is
    // at index 5 and the second at 11, so the first 11 characters, "\\srv\share", are the drive.
    for (size_t i = 2; i < aPath.size(); ++i) {
      if (aPath[i] == '\\' || aPath[i] == '/') {
        if (++delimiters == 2) return std::string(aPath.substr(0, i));
      }
    }
    return std::string(aPath);
  }
  if (!aPath.empty() && aPath[0] == '/') return "/";
  return {};
}

std::string ExtractFilePath(std::string_view aPath) { return FilePathIn(aPath, IsWindowsForm(aPath)); }

std::string ExtractFileDir(std::string_view aPath) { return FileDirIn(aPath, IsWindowsForm(aPath)); }

// The file system is not asked, so a symbolic link before ".." is cancelled like a plain folder. A
// relative path that cancels out entirely gives ".", as "a/.." does; an empty one stays empty.
std::string NormalizeNativePath(std::string_view aPath) {
  return std::filesystem::path(std::string(aPath)).lexically_normal().string();
}

std::string ExtractFileName(std::string_view aPath) { return FileNameIn(aPath, IsWindowsForm(aPath)); }

// The dot is searched in the file name alone, so "/a.d/b" has no extension. A name that starts
// with its only dot is all extension: ".profile" gives ".profile", and the name without extension
// is then empty.
std::string ExtractFileExt(std::string_view aPath) {
  const std::string name = ExtractFileName(aPath);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ExcludeTrailingPathDelimiter(std::string_view aPath) {
  return ExcludeTrailingIn(aPath, IsWindowsForm(aPath));
}

}  // namespace pathparts

using namespace pathparts;

// ---------------------------------------------------------------------------------------------

TPathInfo TPathInfo::FromPath(std::string_view aPath) {
  const std::string_view s = TrimRight(aPath);
  TPathInfo info;
  info.Path = ExtractFilePath(s);
  info.Extension = ExtractFileExt(s);
  info.FullName = ExtractFileName(s);
  info.Name = info.FullName.substr(0, info.FullName.size() - info.Extension.size());
  return info;
}

// FullName keeps any folders inside aFileName, while the extension comes from its last part:
// "sub/a.ttf" gives Name "sub/a" and Extension ".ttf".
TPathInfo TPathInfo::FromPath(std::string_view aPath, std::string_view aFileName) {
  const std::string_view s = TrimRight(aFileName);
  TPathInfo info;
  info.Path = std::string(aPath);
  info.Extension = ExtractFileExt(s);
  info.FullName = std::string(s);
  info.Name = info.FullName.size() >= info.Extension.size()
                  ? info.FullName.substr(0, info.FullName.size() - info.Extension.size())
                  : std::string();
  return info;
}

std::string TPathInfo::FullNameUpperCase() const { return UpperCaseAscii(FullName); }

// Peels names off the end and reverses them afterwards. For "C:\Fonts\Sub\" the drive is "C:" and
// the rest "Fonts\Sub", which yields Sub, then Fonts. A path with no drive, such as "a/b", or with
// no delimiter after it, such as "C:Fonts", is not split and becomes a single entry.
int32_t SplitPathFolders(std::string_view aPath, std::vector<std::string>& aList) {
  aList.clear();
  const std::string drive = ExtractFileDrive(aPath);
  const bool windows = IsWindowsForm(aPath);
  // The native root is itself the delimiter that follows the drive.
  const size_t restStart = drive == "/" ? 1 : drive.size() + 1;
  // A drive longer than one character may come from "//server/share", which is not the Windows
  // form, so "\" is accepted after it too.
  const bool hasRest = !drive.empty() && aPath.size() > drive.size() &&
                       (drive == "/" || IsDelimiterIn(windows || drive.size() > 1, aPath[drive.size()]));
  if (hasRest) {
    // The rest has no drive any more, so it keeps the form of the whole path.
    std::string rest = ExcludeTrailingIn(aPath.substr(std::min(restStart, aPath.size())), windows);
    std::vector<std::string> reversed;
    while (!rest.empty()) {
      const std::string name = FileNameIn(rest, windows);
      // A doubled delimiter leaves a rest that ends in one, and FileDirIn would return that same
      // rest for ever. It is stored whole and the loop ends: "/a//b" gives "/", "a//", "b".
      if (name.empty()) {
        reversed.push_back(rest);
        break;
      }
      reversed.push_back(name);
      rest = FileDirIn(rest, windows);
    }
    aList.push_back(drive);
    aList.insert(aList.end(), reversed.rbegin(), reversed.rend());
  } else {
    aList.push_back(ExcludeTrailingPathDelimiter(aPath));
  }
  return static_cast<int32_t>(aList.size());
}

namespace {

// The file clock may count from another epoch than the system clock, so the time is converted
// before its seconds are taken.
int64_t ToUnixSeconds(fs::file_time_type aTime) {
  const auto sys = std::chrono::file_clock::to_sys(aTime);
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
  return seconds < 0 ? 0 : seconds;
}

}  // namespace

// The status follows symbolic links, so a link whose target is gone counts as not found. Folders
// are accepted and keep Size 0.
bool GetFileInformation(const std::string& aFileName, TFileInformation& aInfo) {
  std::error_code ec;
  const fs::file_status status = fs::status(aFileName, ec);
  if (ec || !fs::exists(status)) {
    TLogCollector::LogWarning("Failed to get file info for: %s : %s", {aFileName, ec ? ec.message() : "not found"});
    return false;
  }
  TFileInformation info;
  if (fs::is_regular_file(status)) {
    const auto size = fs::file_size(aFileName, ec);
    // A size that cannot be read stays 0 and does not fail the call, unlike a missing time below.
    if (!ec) info.Size = static_cast<int64_t>(size);
  }
  const auto time = fs::last_write_time(aFileName, ec);
  if (ec) {
    TLogCollector::LogWarning("Failed to get file info for: %s : %s", {aFileName, ec.message()});
    return false;
  }
  info.LastWriteTime = ToUnixSeconds(time);
  // Linux file systems do not all keep a creation time; the last write stands in for it.
  info.CreationTime = info.LastWriteTime;
  aInfo = info;
  return true;
}

std::string SanitizeFileName(std::string_view aText) {
  std::string result;
  for (const char c : Trim(aText)) {
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|': case '~':
        break;
      default:
        result.push_back(c);
    }
  }
  // Removing characters can bare new blanks at the ends: "* a" first becomes " a". The trimmed
  // view points into result, so it is copied to a new string before the assignment.
  result = std::string(Trim(result));
  return result.empty() ? "file" : result;
}

namespace {

// Looks at a link itself and not at its target, so a dangling link still counts as a name in use.
// An error answers false.
bool FileExists(const std::string& aPath) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(aPath, ec)) && !ec;
}

std::string BaseName(const std::string& aFileName) {
  const std::string name = ExtractFileName(aFileName);
  return name.substr(0, name.size() - ExtractFileExt(aFileName).size());
}

}  // namespace

std::string MakeUniqueFileName(const std::string& aFileName) {
  const std::string folder = ExtractFilePath(aFileName);
  const std::string base = BaseName(aFileName);
  const std::string ext = ExtractFileExt(aFileName);
  std::string candidate = folder + base + ext;
  for (int64_t n = 1; FileExists(candidate); ++n) candidate = folder + base + "(" + std::to_string(n) + ")" + ext;
  return candidate;
}

// One taken name renumbers both, which keeps the pair recognisable by its stem: if only "a.pfb"
// exists, "a.pfb" and "a.pfm" become "a(1).pfb" and "a(1).pfm".
void MakeUniqueFileNamePair(const std::string& aFolder, const std::string& aFileName1, const std::string& aFileName2,
                            std::string& aResult1, std::string& aResult2) {
  const std::string base1 = BaseName(aFileName1), ext1 = ExtractFileExt(aFileName1);
  const std::string base2 = BaseName(aFileName2), ext2 = ExtractFileExt(aFileName2);
  aResult1 = aFolder + base1 + ext1;
  aResult2 = aFolder + base2 + ext2;
  for (int64_t n = 1; FileExists(aResult1) || FileExists(aResult2); ++n) {
    const std::string suffix = "(" + std::to_string(n) + ")";
    aResult1 = aFolder + base1 + suffix + ext1;
    aResult2 = aFolder + base2 + suffix + ext2;
  }
}

bool ShellFileOperation(const std::string& aFrom, const std::string& aTo) {
  try {
    std::error_code ec;
    fs::path target(aTo);
    // A rename does not move into an existing folder by itself, so the source's own name is
    // appended first.
    if (fs::is_directory(target, ec)) target /= fs::path(aFrom).filename();
    fs::rename(aFrom, target, ec);
    if (!ec) return true;
    // Only a move between file systems is worth a copy; other errors would not be cured by one.
    if (ec != std::errc::cross_device_link) return false;
    // Another file system: copy, then remove the original.
    fs::copy(aFrom, target, fs::copy_options::recursive, ec);
    if (ec) return false;
    // The source goes only after the copy has succeeded. If removing it fails the answer is false,
    // although the copy is already in place.
    fs::remove_all(aFrom, ec);
    // The handler below is still needed, as building paths and allocating memory can throw despite
    // the error code.
    return !ec;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// The drive-type number of a storage kind.
int32_t DriveTypeOfKind(platform::StorageKind aKind) {
  switch (aKind) {
    case platform::StorageKind::skMissing: return 1;
    case platform::StorageKind::skRemovable: return 2;
    case platform::StorageKind::skFixed: return 3;
    case platform::StorageKind::skNetwork: return 4;
    case platform::StorageKind::skOptical: return 5;
    case platform::StorageKind::skRam: return 6;
    case platform::StorageKind::skVirtual:  // no drive type of its own: see IsVirtualFileSystemPath
    case platform::StorageKind::skUnknown: break;
  }
  return 0;
}

}  // namespace

int32_t DriveTypeOfMount(std::string_view aFsType, std::string_view aDevice, bool aRemovable) {
  return DriveTypeOfKind(platform::StorageKindOfMount(aFsType, aDevice, aRemovable));
}

int32_t GetDriveTypeEx(std::string_view aPath) {
  if (Trim(aPath).empty()) return 0;
  // The mount table and sysfs are read by platform (one mechanism for the whole system).
  const int32_t type = DriveTypeOfKind(platform::StorageKindOfPath(std::string(Trim(aPath))));
  TLogCollector::LogWarning("GetDriveTypeEx for: %s : %d", {aPath, type});
  return type;
}

// Keeps the number in a local so that the path is looked up, and logged, once for both tests.
bool IsRemovableOrOpticalDrive(std::string_view aPath) {
  const int32_t type = GetDriveTypeEx(aPath);
  return type == 2 || type == 5;
}

// Asks platform directly, because the drive type is 0 for virtual and unknown storage alike and
// could not tell them apart.
bool IsVirtualFileSystemPath(std::string_view aPath) {
  return !Trim(aPath).empty() && platform::StorageKindOfPath(std::string(Trim(aPath))) == platform::StorageKind::skVirtual;
}

// The prefix is tested on the text first, so a server path is answered without a lookup and even
// when it cannot be reached.
bool IsNetworkPath(std::string_view aPath) {
  if (aPath.size() >= 2 && ((aPath[0] == '\\' && aPath[1] == '\\') || (aPath[0] == '/' && aPath[1] == '/')))
    return true;
  return GetDriveTypeEx(aPath) == 4;
}

namespace {

std::string FileStem(std::string_view aName) {
  const std::string name = pathparts::ExtractFileName(aName);
  return name.substr(0, name.size() - pathparts::ExtractFileExt(name).size());
}

// The first of the stem with one of aExtensions in aFolder, any letter case.
bool FindPartner(const std::string& aFolder, std::string_view aName, std::initializer_list<const char*> aExtensions,
                 std::string& aFound) {
  // Folders in aName are dropped here; the search runs in aFolder alone. The order of aExtensions
  // is the order of preference.
  const std::string stem = FileStem(aName);
  for (const char* extension : aExtensions)
    if (platform::FindFileAnyCase(aFolder, stem + extension, aFound)) return true;
  return false;
}

}  // namespace

// The folder keeps its trailing delimiter, so names can be appended directly. With no partner
// present, "/f/Abc.PFB" gives "/f/Abc.pfm", a path that names no file found here.
std::string PostScriptMetricsPath(const std::string& aPath) {
  if (!IsPostScriptOutlineName(aPath)) return aPath;
  const std::string folder = pathparts::ExtractFilePath(aPath);
  std::string found;
  if (FindPostScriptMetrics(folder, aPath, found)) return folder + found;
  return folder + FileStem(aPath) + ".pfm";
}

// Judges the name alone, with the extension lowered first so that ".PFM" matches; no file is
// opened.
bool IsPostScriptMetricsName(std::string_view aName) {
  const std::string extension = LowerCaseAscii(pathparts::ExtractFileExt(aName));
  return extension == ".pfm" || extension == ".afm";
}

bool IsPostScriptOutlineName(std::string_view aName) {
  const std::string extension = LowerCaseAscii(pathparts::ExtractFileExt(aName));
  return extension == ".pfb" || extension == ".t1";
}

bool FindPostScriptOutline(const std::string& aFolder, std::string_view aMetricsName, std::string& aFound) {
  return FindPartner(aFolder, aMetricsName, {".pfb", ".t1"}, aFound);
}

bool FindPostScriptMetrics(const std::string& aFolder, std::string_view aOutlineName, std::string& aFound) {
  return FindPartner(aFolder, aOutlineName, {".pfm", ".afm"}, aFound);
}

}  // namespace vm
