#pragma once
// What every program needs to know about itself and the machine (TSystemUtils), the path rules
// for fonts-folder entries, robust file replacement and deletion, a few registry helpers, starting
// other programs, and conversions between Unix seconds, file times and date-time values.
//
// Program identity: all programs share this one implementation. Each program tells it who it is
// once, at the start of main(), before any other thread runs:
//   TSystemUtils::SetProgram(ProgramIdentity::Kerndale());
// The presets hold each program's name (also its settings-folder name), fallback version and
// manual file. A program that sets nothing (tests, tools) gets a neutral identity named after its
// executable file, with fallback version "1.0" (1, 0, 0) and no manual.
//
// Folders are native paths. The folders taken from the system (GetUserAppDataFolder,
// GetPublicPath, FontsFolderEx) end in "/"; folders made by joining (GetSettingsFolder,
// PersonalFontsFolder) do not, as joining never appends a separator.
//
// Path rules: the fonts-folder rules and path joining are written once over a TPathStyle, so the
// same code serves native paths and the Windows form of paths found in imported data (drive
// letters, "\" and "/" as separators, \\server\share, case-insensitive comparison).
//
// The launch operations are for the programs with a user interface (main application,
// configuration utility, proxy); the service and the client library never call them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/exceptions.h"
#include "platform/registry.h"

namespace vm {

VM_EXCEPTION(ESystemUtilsException, Exception);
// A file operation failed; the message is the system's text for the error.
VM_EXCEPTION(EOSFileError, ESystemUtilsException);
VM_EXCEPTION(EOSFileNotFoundError, EOSFileError);
// A path part holds characters that no path may hold, or a needed path is empty.
VM_EXCEPTION(EPathArgumentError, ESystemUtilsException);
// The registry helpers' errors ("Invalid parameter: nil pointer", failed reads).
VM_EXCEPTION(ERegistryHelperError, ESystemUtilsException);

// Days since 1899-12-30, the fraction being the time of day.
using TDateTime = double;

// The constants that differ between the programs.
struct ProgramIdentity {
  std::string AppName;          // also the settings-folder name
  std::string FallbackVersion;  // version text when the program file carries no version
  int FallbackMajor = 0;
  int FallbackMinor = 0;
  int FallbackBuild = 0;
  std::string ManualFile;  // in the program's folder; empty when the program has no manual

  static ProgramIdentity Kerndale() { return {"Kerndale", "3.0", 3, 7, 0, ""}; }
  static ProgramIdentity Typara() { return {"Typara", "13.0", 13, 0, 0, "TyparaManual.pdf"}; }
  static ProgramIdentity Dalewright() { return {"Dalewright", "1.6", 1, 6, 0, ""}; }
  static ProgramIdentity Ferrywick() { return {"Ferrywick", "1.4", 1, 4, 0, ""}; }
  static ProgramIdentity Glintcore() { return {"glintcore", "2.7", 2, 0, 0, ""}; }
};

// How paths are written: natively, or in the Windows form.
enum class TPathStyle { Native, Windows };

namespace pathrules {
bool IsSeparator(TPathStyle aStyle, char aChar);
// Whether aPath starts with a drive: natively a root "/", in the Windows form a drive letter and a
// colon or \\server\share.
bool HasDrivePart(TPathStyle aStyle, std::string_view aPath);
// Whether aPath is rooted: as HasDrivePart, or in the Windows form starting with a separator.
bool IsRooted(TPathStyle aStyle, std::string_view aPath);
std::string IncludeTrailingSeparator(TPathStyle aStyle, std::string_view aPath);
// Joins two parts: a separator is inserted unless the first ends with one (or, in the Windows
// form, with a drive colon); an empty first part gives the second; a rooted second part replaces
// the first. Raises EPathArgumentError for characters invalid in paths (NUL natively; control
// characters, '"', '<', '>' and '|' in the Windows form).
std::string Combine(TPathStyle aStyle, std::string_view aFirst, std::string_view aSecond);
// aFolder and aFontsFolder name the same folder, trailing separators aside (Windows form:
// ignoring ASCII letter case).
bool IsFontsFolder(TPathStyle aStyle, std::string_view aFontsFolder, std::string_view aFolder);
// A bare entry (no drive part) becomes a path in the fonts folder; trailing blanks are removed.
std::string IncludeFontsFolder(TPathStyle aStyle, std::string_view aFontsFolder, std::string_view aValue);
// A path directly in the fonts folder becomes the bare file name; anything else is unchanged.
std::string ExcludeFontsFolder(TPathStyle aStyle, std::string_view aFontsFolder, std::string_view aValue);
}  // namespace pathrules

class TSystemUtils : public TObjectEx {
  VM_CLASS(TSystemUtils, ESystemUtilsException)

  // Keyboard shift-state bits as IncludesCtrlCommand takes them.
  static constexpr uint32_t kShiftShift = 0x1;
  static constexpr uint32_t kShiftAlt = 0x2;
  static constexpr uint32_t kShiftCtrl = 0x4;

  // ---- Program identity ----
  static void SetProgram(const ProgramIdentity& aIdentity);
  static ProgramIdentity Program();

  static std::string AppFileName();
  static std::string AppPath();  // with a trailing "/"
  static std::string AppName();
  // "%d.%d.%d.%d" of the program file's version, else the fallback version text.
  static std::string AppVersion();
  // Major, minor and build of the program file's version, else the fallback numbers.
  static void AppVersion(int& aMajor, int& aMinor, int& aBuild);
  // "Name Major.Minor", or "Name Major" when the minor part is 0.
  static std::string AppNameVersion();
  // The text of AppNameVersion for a name and version.
  static std::string FormatNameVersion(const std::string& aName, int aMajor, int aMinor);
  // The four parts of a program file's version; false (outputs untouched) when it has none.
  static bool GetFileVersionEx(const std::string& aFileName, int& aMajor, int& aMinor, int& aRelease,
                               int& aBuild);
  static std::string ModuleFileName();
  // Lowercase hexadecimal MD5 of the module's file; empty when it cannot be read.
  static std::string ModuleHash();
  // The build stamp of the program as a date-time value (UTC).
  static TDateTime LinkerTimestamp();
  static bool IncludesCtrlCommand(uint32_t aShift) { return (aShift & kShiftCtrl) != 0; }

  // ---- Data and settings folders ----
  static bool GetAppResourceFolder(const std::string& aFolder, std::string& aPath);
  static bool GetDataPath(const std::string& aFolder, const std::string& aFileName, std::string& aPath,
                          bool aCheck);
  static bool GetBestDataPath(const std::string& aFolder, const std::string& aFileName, std::string& aPath);
  static bool GetBestSourceDataPath(const std::string& aFolder, const std::string& aFileName,
                                    std::string& aPath);
  static std::string GetUserAppDataFolder();
  static std::string GetSettingsFolder();
  static std::string GetProductDataFolder();
  static std::string GetPublicPath();
  // Stand-ins for the system folders: "/usr" and "/usr/bin" (no trailing separator).
  static std::string GetWindowsDirectory();
  static std::string GetSystemDirectory();
  static std::string PersonalFontsFolder();

  // ---- Installed companion programs (machine registry) ----
  static std::string GetTyparaExeFileName();
  static std::string GetFormwrightExeFileName();

  // ---- Fonts folder ----
  static std::string FontsFolderEx();
  static std::string FontsFolderPath(const std::string& aFileName);
  static bool IsFontsFolder(const std::string& aFolder);
  static std::string IncludeFontsFolder(const std::string& aValue);
  static std::string ExcludeFontsFolder(const std::string& aValue);

  // ---- Files ----
  static std::string GetValidFileName(const std::string& aFileName);
  static std::string ForceUniqueFileName(const std::string& aFileName);
  static std::string ExtractFileNameFromURL(const std::string& aURL);
  // Size in bytes; -1 when the file's attributes cannot be read.
  static int64_t GetFileSize(const std::string& aFileName);
  static bool TryGetTempFileName(std::string& aFileName);
  // Raises EOSFileError with the system's text when the file cannot be deleted.
  static void DeleteFile(const std::string& aPath);
  static bool TryDeleteFile(const std::string& aPath);
  // Retries for about 1.5 seconds before raising DeleteFile's error.
  static void DeleteFileEx(const std::string& aPath);
  static void ReplaceFile(const std::string& aFrom, const std::string& aTo);
  // Replaces aTo with aFrom even when aTo cannot be deleted (it is moved aside or overwritten).
  static void ReplaceFileEx(const std::string& aFrom, const std::string& aTo);

  // ---- Registry ----
  static bool GetRegValue(platform::RegistryHive aRootKey, const std::string& aBaseRegKey,
                          const std::string& aRegName, std::string& aRegValue);
  static void SetRegValue(platform::RegistryHive aRootKey, const std::string& aBaseRegKey,
                          const std::string& aRegName, const std::string& aRegValue);

  // ---- Launching ----
  static bool LaunchFile(const std::string& aFilePath);
  static bool ExecuteApplication(const std::string& aFilePath, const std::string& aParams);
  // Opens a file the user asked for; a failure is reported through TranslatedMessageDlg
  // (common/utils/messagedialog.h) as an error with one OK button.
  static void LaunchExternal(const std::string& aFileName, const std::string& aTitle);
  static void LaunchCharMap();
  static void LaunchWindowsFontsFolder();
  static void LaunchTypara();
  static void OpenUserManualPDF();

};

// Reads the multi-string value aValueName of aRegistry's key into *aList and returns the count.
// Raises ERegistryHelperError "Invalid parameter: nil pointer" for a null list or key, and the
// registry's read error for a missing value.
int ReadRegistryMultiString(platform::RegistryKey* aRegistry, const std::string& aValueName,
                            std::vector<std::string>* aList);
// Writes *aList as a multi-string value; a failing write is not reported.
void WriteRegistryMultiString(platform::RegistryKey* aRegistry, const std::string& aValueName,
                              const std::vector<std::string>* aList);
// The strings of a multi-string value's data: the first always, then each following one up to
// the first empty one or the end of the data.
std::vector<std::string> ParseMultiString(std::string_view aData);

// ---- Time conversions ----
inline constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;  // 1970-01-01 in 100 ns since 1601
inline constexpr double kUnixDateDelta = 25569.0;                     // 1970-01-01 as a date-time value

int64_t NowUTCUnixTime();
int64_t FileTimeToUnixTime(uint64_t aFileTime);
TDateTime UnixTimeToLocalDateTime(int64_t aSeconds);
TDateTime UnixTimeToDateTime(int64_t aSeconds);
int64_t DateTimeToUnixTime(TDateTime aDateTime);

}  // namespace vm
