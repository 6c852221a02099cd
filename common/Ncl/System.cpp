#include "common/Ncl/System.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "common/module/versioninfo.h"
#include "common/utils/messagedialog.h"
#include "platform/launch.h"
#include "platform/md5.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "platform/sysinfo.h"

namespace vm {
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Path rules

namespace pathrules {
namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && IsBlank(s.back())) s.pop_back();
  return s;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool SamePath(TPathStyle aStyle, std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (aStyle == TPathStyle::Native) return a == b;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (IsSeparator(aStyle, x) && IsSeparator(aStyle, y)) continue;
    if (x != y) return false;
  }
  return true;
}

void CheckPathChars(TPathStyle aStyle, std::string_view aPart) {
  for (char c : aPart) {
    const auto u = static_cast<unsigned char>(c);
    const bool bad = aStyle == TPathStyle::Native ? u == 0 : (u < 32 || c == '"' || c == '<' || c == '>' || c == '|');
    if (bad) throw EPathArgumentError("Illegal characters in path.");
  }
}

char Separator(TPathStyle aStyle) { return aStyle == TPathStyle::Native ? '/' : '\\'; }

}  // namespace

bool IsSeparator(TPathStyle aStyle, char aChar) {
  return aChar == '/' || (aStyle == TPathStyle::Windows && aChar == '\\');
}

bool HasDrivePart(TPathStyle aStyle, std::string_view aPath) {
  if (aStyle == TPathStyle::Native) return !aPath.empty() && aPath[0] == '/';
  if (aPath.size() >= 2 && IsLetter(aPath[0]) && aPath[1] == ':') return true;
  // \\server\share
  if (aPath.size() < 2 || !IsSeparator(aStyle, aPath[0]) || !IsSeparator(aStyle, aPath[1])) return false;
  size_t i = 2;
  const size_t serverStart = i;
  while (i < aPath.size() && !IsSeparator(aStyle, aPath[i])) ++i;
  if (i == serverStart || i >= aPath.size()) return false;
  ++i;
  return i < aPath.size() && !IsSeparator(aStyle, aPath[i]);
}

bool IsRooted(TPathStyle aStyle, std::string_view aPath) {
  if (aStyle == TPathStyle::Native) return !aPath.empty() && aPath[0] == '/';
  return (!aPath.empty() && IsSeparator(aStyle, aPath[0])) || (aPath.size() >= 2 && aPath[1] == ':');
}

std::string IncludeTrailingSeparator(TPathStyle aStyle, std::string_view aPath) {
  std::string s(aPath);
  if (s.empty() || !IsSeparator(aStyle, s.back())) s.push_back(Separator(aStyle));
  return s;
}

std::string Combine(TPathStyle aStyle, std::string_view aFirst, std::string_view aSecond) {
  CheckPathChars(aStyle, aFirst);
  CheckPathChars(aStyle, aSecond);
  if (aFirst.empty() || IsRooted(aStyle, aSecond)) return std::string(aSecond);
  if (aSecond.empty()) return std::string(aFirst);
  const char last = aFirst.back();
  if (IsSeparator(aStyle, last) || (aStyle == TPathStyle::Windows && last == ':'))
    return std::string(aFirst) + std::string(aSecond);
  return std::string(aFirst) + Separator(aStyle) + std::string(aSecond);
}

bool IsFontsFolder(TPathStyle aStyle, std::string_view aFontsFolder, std::string_view aFolder) {
  return SamePath(aStyle, IncludeTrailingSeparator(aStyle, aFolder), IncludeTrailingSeparator(aStyle, aFontsFolder));
}

std::string IncludeFontsFolder(TPathStyle aStyle, std::string_view aFontsFolder, std::string_view aValue) {
  const std::string_view trimmed = TrimView(aValue);
  if (!trimmed.empty() && !HasDrivePart(aStyle, trimmed))
    return TrimRight(IncludeTrailingSeparator(aStyle, aFontsFolder) + std::string(aValue));
  return TrimRight(std::string(aValue));
}

std::string ExcludeFontsFolder(TPathStyle aStyle, std::string_view aFontsFolder, std::string_view aValue) {
  size_t cut = std::string_view::npos;
  for (size_t i = aValue.size(); i-- > 0;) {
    if (IsSeparator(aStyle, aValue[i])) {
      cut = i;
      break;
    }
  }
  if (cut == std::string_view::npos) return std::string(aValue);
  if (SamePath(aStyle, aValue.substr(0, cut + 1), IncludeTrailingSeparator(aStyle, aFontsFolder)))
    return std::string(aValue.substr(cut + 1));
  return std::string(aValue);
}

}  // namespace pathrules

// ---------------------------------------------------------------------------------------------
// Program identity

namespace {

// Guards gIdentitySet and gIdentity: set at start-up, read from any thread.
std::mutex gIdentityLock;
bool gIdentitySet = false;
ProgramIdentity gIdentity;

std::string Join(std::string_view a, std::string_view b) { return pathrules::Combine(TPathStyle::Native, a, b); }

std::string WithSlash(const fs::path& p) {
  if (p.empty()) return {};
  return pathrules::IncludeTrailingSeparator(TPathStyle::Native, p.string());
}

bool FileExists(const std::string& aPath) {
  std::error_code ec;
  return !aPath.empty() && fs::is_regular_file(aPath, ec);
}

bool ExistsAny(const std::string& aPath) {
  std::error_code ec;
  return !aPath.empty() && fs::exists(fs::symlink_status(aPath, ec));
}

[[noreturn]] void RaiseFileError(const std::string& aText, bool aNotFound = false) {
  if (aNotFound) throw EOSFileNotFoundError(aText);
  throw EOSFileError(aText);
}

// A rename that also works across file systems (copy, then delete the source).
void MoveFile(const std::string& aFrom, const std::string& aTo, std::error_code& ec) {
  fs::rename(aFrom, aTo, ec);
  if (ec == std::errc::cross_device_link) {
    ec.clear();
    fs::copy_file(aFrom, aTo, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::remove(aFrom, ec);
  }
}

std::string NewGuidHex() {
  unsigned char b[16];
  platform::GetRandomBytes(b, sizeof b);
  b[6] = (b[6] & 0x0F) | 0x40;  // version 4
  b[8] = (b[8] & 0x3F) | 0x80;
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : b) {
    s.push_back(kHex[c >> 4]);
    s.push_back(kHex[c & 15]);
  }
  return s;
}

void ShowError(const std::string& aMessage) {
  TranslatedMessageDlg(aMessage, TMsgDlgType::mtError, TMsgDlgButtons{TMsgDlgBtn::mbOK}, 0);
}

// The first "Path" value found under one of aKeys, joined with aExe.
std::string CompanionProgram(const std::vector<std::pair<std::string, std::string>>& aKeys) {
  for (platform::RegistryView view : {platform::RegistryView::View64, platform::RegistryView::View32}) {
    for (const auto& [key, exe] : aKeys) {
      auto k = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, key, platform::RegistryAccess::Read,
                                           false, view);
      std::string path;
      if (!k || !k->ReadString("Path", path) || path.empty()) continue;
      std::error_code ec;
      const fs::path full = fs::absolute(fs::path(path) / exe, ec);
      return ec ? std::string() : full.lexically_normal().string();
    }
  }
  return {};
}

}  // namespace

void TSystemUtils::SetProgram(const ProgramIdentity& aIdentity) {
  std::lock_guard lock(gIdentityLock);
  gIdentity = aIdentity;
  gIdentitySet = true;
}

ProgramIdentity TSystemUtils::Program() {
  std::lock_guard lock(gIdentityLock);
  if (gIdentitySet) return gIdentity;
  ProgramIdentity neutral{platform::ExecutablePath().filename().string(), "1.0", 1, 0, 0, ""};
  if (neutral.AppName.empty()) neutral.AppName = "Velmora";
  return neutral;
}

std::string TSystemUtils::AppFileName() { return platform::ExecutablePath().string(); }

std::string TSystemUtils::AppPath() { return WithSlash(platform::ExecutablePath().parent_path()); }

std::string TSystemUtils::AppName() { return Program().AppName; }

std::string TSystemUtils::AppVersion() {
  int major = 0, minor = 0, release = 0, build = 0;
  if (GetFileVersionEx(AppFileName(), major, minor, release, build))
    return SafeFormat("%d.%d.%d.%d", {major, minor, release, build});
  return Program().FallbackVersion;
}

void TSystemUtils::AppVersion(int& aMajor, int& aMinor, int& aBuild) {
  int release = 0;
  if (GetFileVersionEx(AppFileName(), aMajor, aMinor, release, aBuild)) return;
  const ProgramIdentity id = Program();
  aMajor = id.FallbackMajor;
  aMinor = id.FallbackMinor;
  aBuild = id.FallbackBuild;
}

std::string TSystemUtils::AppNameVersion() {
  int major = 0, minor = 0, build = 0;
  AppVersion(major, minor, build);
  return FormatNameVersion(AppName(), major, minor);
}

std::string TSystemUtils::FormatNameVersion(const std::string& aName, int aMajor, int aMinor) {
  if (aMinor != 0) return SafeFormat("%s %d.%d", {aName, aMajor, aMinor});
  return SafeFormat("%s %d", {aName, aMajor});
}

bool TSystemUtils::GetFileVersionEx(const std::string& aFileName, int& aMajor, int& aMinor, int& aRelease,
                                    int& aBuild) {
  std::string block;
  TVersionRec v;
  if (!platform::ReadVersionBlock(aFileName, block) || !FileVersionOfBlock(block, v)) return false;
  aMajor = v.Major;
  aMinor = v.Minor;
  aRelease = v.Release;
  aBuild = v.Build;
  return true;
}

std::string TSystemUtils::ModuleFileName() { return platform::ModulePath().string(); }

std::string TSystemUtils::ModuleHash() { return platform::Md5FileHex(ModuleFileName()).value_or(""); }

TDateTime TSystemUtils::LinkerTimestamp() { return UnixTimeToDateTime(platform::BuildStamp()); }

// ---------------------------------------------------------------------------------------------
// Folders

bool TSystemUtils::GetAppResourceFolder(const std::string& aFolder, std::string& aPath) {
  const std::string app = AppPath();
  if (app.empty()) throw EPathArgumentError("GetAppResourceFolder: The program's path is empty");
  aPath = Join(app, aFolder);
  std::error_code ec;
  return fs::is_directory(aPath, ec);
}

bool TSystemUtils::GetDataPath(const std::string& aFolder, const std::string& aFileName, std::string& aPath,
                               bool aCheck) {
  const std::string folder = Join(GetSettingsFolder(), aFolder);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
      aPath.clear();
      return false;
    }
  }
  aPath = Join(folder, aFileName);
  return aCheck ? FileExists(aPath) : true;
}

bool TSystemUtils::GetBestDataPath(const std::string& aFolder, const std::string& aFileName, std::string& aPath) {
  aPath = Join(Join(GetSettingsFolder(), aFolder), aFileName);
  if (FileExists(aPath)) return true;
  return GetBestSourceDataPath(aFolder, aFileName, aPath);
}

bool TSystemUtils::GetBestSourceDataPath(const std::string& aFolder, const std::string& aFileName,
                                         std::string& aPath) {
  const std::string app = AppPath();
  if (app.empty()) throw EPathArgumentError("GetBestSourceDataPath: The program's path is empty");
  aPath = Join(Join(app, aFolder), aFileName);
  if (FileExists(aPath)) return true;
  const std::string editor = GetFormwrightExeFileName();
  const std::string editorFolder = editor.empty() ? std::string() : WithSlash(fs::path(editor).parent_path());
  aPath = Join(Join(editorFolder, aFolder), aFileName);
  return FileExists(aPath);
}

std::string TSystemUtils::GetUserAppDataFolder() { return WithSlash(platform::FolderPath(platform::Folder::UserAppData)); }

std::string TSystemUtils::GetSettingsFolder() {
  const ProgramIdentity id = Program();
  return Join(Join(Join(GetUserAppDataFolder(), "Velmora"), id.AppName), id.FallbackVersion);
}

std::string TSystemUtils::GetProductDataFolder() { return GetSettingsFolder(); }

std::string TSystemUtils::GetPublicPath() { return WithSlash(platform::FolderPath(platform::Folder::CommonAppData)); }

std::string TSystemUtils::GetWindowsDirectory() { return "/usr"; }

std::string TSystemUtils::GetSystemDirectory() { return "/usr/bin"; }

std::string TSystemUtils::PersonalFontsFolder() {
  return Join(platform::FolderPath(platform::Folder::Documents).string(), "Fonts");
}

std::string TSystemUtils::GetTyparaExeFileName() {
  return CompanionProgram({{"SOFTWARE\\Velmora\\Typara", "Typara"}, {"SOFTWARE\\Velmora\\Typara\\Settings", "Typara"}});
}

std::string TSystemUtils::GetFormwrightExeFileName() {
  return CompanionProgram({{"SOFTWARE\\Velmora\\Formwright", "Formwright"},
                           {"SOFTWARE\\Velmora\\Formwright\\Settings", "Formwright"},
                           {"SOFTWARE\\Velmora\\Formwright5", "qre5"}});
}

// ---------------------------------------------------------------------------------------------
// Fonts folder

std::string TSystemUtils::FontsFolderEx() { return WithSlash(platform::FolderPath(platform::Folder::SystemFonts)); }

std::string TSystemUtils::FontsFolderPath(const std::string& aFileName) { return Join(FontsFolderEx(), aFileName); }

bool TSystemUtils::IsFontsFolder(const std::string& aFolder) {
  return pathrules::IsFontsFolder(TPathStyle::Native, FontsFolderEx(), aFolder);
}

std::string TSystemUtils::IncludeFontsFolder(const std::string& aValue) {
  return pathrules::IncludeFontsFolder(TPathStyle::Native, FontsFolderEx(), aValue);
}

std::string TSystemUtils::ExcludeFontsFolder(const std::string& aValue) {
  return pathrules::ExcludeFontsFolder(TPathStyle::Native, FontsFolderEx(), aValue);
}

// ---------------------------------------------------------------------------------------------
// Files

std::string TSystemUtils::GetValidFileName(const std::string& aFileName) {
  static constexpr std::string_view kForbidden = "\"*/:<>?\\|~";
  std::string out;
  for (char c : std::string(pathrules::TrimView(aFileName))) {
    if (static_cast<unsigned char>(c) < 32 || kForbidden.find(c) != std::string_view::npos) continue;
    out.push_back(c);
  }
  out = std::string(pathrules::TrimView(out));
  return out.empty() ? "file" : out;
}

std::string TSystemUtils::ForceUniqueFileName(const std::string& aFileName) {
  if (!ExistsAny(aFileName)) return aFileName;
  const size_t slash = aFileName.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = aFileName.rfind('.');
  if (dot == std::string::npos || dot < nameStart) dot = aFileName.size();
  const std::string stem = aFileName.substr(0, dot), ext = aFileName.substr(dot);
  for (int n = 1;; ++n) {
    std::string candidate = stem + "(" + std::to_string(n) + ")" + ext;
    if (!ExistsAny(candidate)) return candidate;
  }
}

std::string TSystemUtils::ExtractFileNameFromURL(const std::string& aURL) {
  const size_t slash = aURL.rfind('/');
  return slash == std::string::npos ? aURL : aURL.substr(slash + 1);
}

int64_t TSystemUtils::GetFileSize(const std::string& aFileName) {
  std::error_code ec;
  const fs::file_status st = fs::status(aFileName, ec);
  if (ec || !fs::exists(st)) return -1;
  if (fs::is_directory(st)) return 0;
  const uintmax_t size = fs::file_size(aFileName, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

bool TSystemUtils::TryGetTempFileName(std::string& aFileName) {
  aFileName.clear();
  try {
    fs::path file;
    if (!platform::CreateUniqueFile(platform::EnsureFolder(platform::Folder::Temp), "tmp", file)) return false;
    aFileName = file.string();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TSystemUtils::DeleteFile(const std::string& aPath) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(aPath, ec);
  if (ec || !fs::exists(st)) RaiseFileError(platform::SystemErrorText(ENOENT), true);
  if (fs::is_directory(st)) RaiseFileError(platform::SystemErrorText(EISDIR));
  if (!fs::remove(aPath, ec) || ec) RaiseFileError(ec ? ec.message() : platform::SystemErrorText(ENOENT));
}

bool TSystemUtils::TryDeleteFile(const std::string& aPath) {
  try {
    DeleteFile(aPath);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void TSystemUtils::DeleteFileEx(const std::string& aPath) {
  for (int attempt = 1; attempt <= 5; ++attempt) {
    if (TryDeleteFile(aPath)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
  }
  DeleteFile(aPath);
}

void TSystemUtils::ReplaceFile(const std::string& aFrom, const std::string& aTo) {
  if (ExistsAny(aTo)) DeleteFile(aTo);
  std::error_code ec;
  MoveFile(aFrom, aTo, ec);
  if (ec) RaiseFileError(ec.message(), ec == std::errc::no_such_file_or_directory);
}

void TSystemUtils::ReplaceFileEx(const std::string& aFrom, const std::string& aTo) {
  if (!ExistsAny(aFrom)) RaiseFileError("The specified file was not found", true);
  if (ExistsAny(aTo)) TryDeleteFile(aTo);
  if (ExistsAny(aTo)) {
    std::error_code ec;
    const std::string aside = WithSlash(fs::path(aTo).parent_path()) + NewGuidHex();
    MoveFile(aTo, aside, ec);  // a failure leaves aTo in place; the copy below overwrites it
  }
  std::error_code ec;
  if (ExistsAny(aTo)) {
    fs::copy_file(aFrom, aTo, fs::copy_options::overwrite_existing, ec);
    if (ec) RaiseFileError(ec.message());
    TryDeleteFile(aFrom);
    return;
  }
  MoveFile(aFrom, aTo, ec);
  if (ec) {
    throw ESystemUtilsException(ec.message() + "\nMove source: [" + aFrom + "]\nMove destination: [" + aTo + "]");
  }
}

// ---------------------------------------------------------------------------------------------
// Registry

bool TSystemUtils::GetRegValue(platform::RegistryHive aRootKey, const std::string& aBaseRegKey,
                               const std::string& aRegName, std::string& aRegValue) {
  aRegValue.clear();
  // The key is created when missing, as the settings code expects it to exist afterwards; a hive
  // that cannot be written is still read.
  auto key = platform::RegistryKey::Open(aRootKey, aBaseRegKey, platform::RegistryAccess::Read, true);
  if (!key) key = platform::RegistryKey::Open(aRootKey, aBaseRegKey, platform::RegistryAccess::Read, false);
  if (!key) return false;
  platform::RegistryValueType type{};
  std::vector<uint8_t> data;
  if (!key->ReadRaw(aRegName, type, data)) return false;
  aRegValue.assign(data.begin(), data.end());
  return true;
}

void TSystemUtils::SetRegValue(platform::RegistryHive aRootKey, const std::string& aBaseRegKey,
                               const std::string& aRegName, const std::string& aRegValue) {
  auto key = platform::RegistryKey::Create(aRootKey, aBaseRegKey);
  if (!key) return;
  key->WriteBinary(aRegName, std::span(reinterpret_cast<const uint8_t*>(aRegValue.data()), aRegValue.size()));
}

std::vector<std::string> ParseMultiString(std::string_view aData) {
  std::vector<std::string> out;
  if (aData.empty()) return out;
  size_t at = 0;
  while (at < aData.size() || out.empty()) {
    const size_t nul = aData.find('\0', at);
    const std::string_view s = aData.substr(at, nul == std::string_view::npos ? std::string_view::npos : nul - at);
    if (s.empty() && !out.empty()) break;
    out.emplace_back(s);
    if (nul == std::string_view::npos) break;
    at = nul + 1;
  }
  return out;
}

int ReadRegistryMultiString(platform::RegistryKey* aRegistry, const std::string& aValueName,
                            std::vector<std::string>* aList) {
  if (!aList || !aRegistry) throw ERegistryHelperError("Invalid parameter: nil pointer");
  aList->clear();
  platform::RegistryValueType type{};
  std::vector<uint8_t> data;
  if (!aRegistry->ReadRaw(aValueName, type, data))
    throw ERegistryHelperError(SafeFormat("Failed to get data for '%s'", {aValueName}));
  *aList = ParseMultiString(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  return static_cast<int>(aList->size());
}

void WriteRegistryMultiString(platform::RegistryKey* aRegistry, const std::string& aValueName,
                              const std::vector<std::string>* aList) {
  if (!aList || !aRegistry) throw ERegistryHelperError("Invalid parameter: nil pointer");
  std::string data;
  for (const std::string& s : *aList) {
    data += s;
    data.push_back('\0');
  }
  data.push_back('\0');
  aRegistry->WriteRaw(aValueName, platform::RegistryValueType::MultiString,
                      std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

// ---------------------------------------------------------------------------------------------
// Launching

bool TSystemUtils::LaunchFile(const std::string& aFilePath) { return platform::OpenWithDesktop(aFilePath); }

bool TSystemUtils::ExecuteApplication(const std::string& aFilePath, const std::string& aParams) {
  return platform::StartProgram(aFilePath, platform::SplitCommandLine(aParams));
}

void TSystemUtils::LaunchExternal(const std::string& aFileName, const std::string& aTitle) {
  const std::string title = aTitle.empty() ? std::string("external application") : aTitle;
  if (FileExists(aFileName)) {
    if (!LaunchFile(aFileName)) ShowError(SafeFormat("Can not open %s.", {title}));
  } else {
    ShowError(SafeFormat("Can not open %s. File not found. %s", {title, aFileName}));
  }
}

void TSystemUtils::LaunchCharMap() {
  const std::string folder = GetSystemDirectory().empty() ? GetWindowsDirectory() : GetSystemDirectory();
  LaunchExternal(Join(folder, "gucharmap"), "");
}

void TSystemUtils::LaunchWindowsFontsFolder() { LaunchFile(FontsFolderEx()); }

void TSystemUtils::LaunchTypara() { LaunchExternal(GetTyparaExeFileName(), ""); }

void TSystemUtils::OpenUserManualPDF() { LaunchExternal(AppPath() + Program().ManualFile, "user manual"); }

// ---------------------------------------------------------------------------------------------
// Time conversions

int64_t NowUTCUnixTime() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t FileTimeToUnixTime(uint64_t aFileTime) {
  if (aFileTime < kFileTimeUnixEpoch) return 0;
  return static_cast<int64_t>((aFileTime - kFileTimeUnixEpoch) / 10000000ULL);
}

TDateTime UnixTimeToLocalDateTime(int64_t aSeconds) {
  return UnixTimeToDateTime(aSeconds + platform::UtcOffsetAt(aSeconds));
}

TDateTime UnixTimeToDateTime(int64_t aSeconds) { return static_cast<double>(aSeconds) / 86400.0 + kUnixDateDelta; }

int64_t DateTimeToUnixTime(TDateTime aDateTime) { return std::llround((aDateTime - kUnixDateDelta) * 86400.0); }

}  // namespace vm
