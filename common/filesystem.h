#pragma once
// File names and drives: splitting a path into its folders, splitting a file name into its parts,
// a file's size and times, names made safe or unique, moving files, and the kind of drive a path
// lives on.
//
// Path rules are pure functions over text and know two forms: native paths ("/" delimiter, "/" as
// the root) and Windows paths (a drive letter with a colon or \\server\share, "\" delimiter; "/"
// also counts as a delimiter there). A path is taken in the Windows form when it starts with a
// drive letter and a colon or with "\\", and in the native form otherwise. Operations on real
// files work on native paths.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

namespace pathparts {
// True when aPath is written in the Windows form (drive letter and colon, or "\\" in front).
bool IsWindowsForm(std::string_view aPath);
// A drive letter with its colon, "\\server\share", "/" for a rooted native path, else empty.
std::string ExtractFileDrive(std::string_view aPath);
// The folder part, with its trailing delimiter (and a Windows drive's colon).
std::string ExtractFilePath(std::string_view aPath);
// aPath in the native form with "." and ".." resolved by the text alone and runs of "/" made one;
// a trailing delimiter stays. "/a/./b/../c/" gives "/a/c/"; "/.." gives "/".
std::string NormalizeNativePath(std::string_view aPath);
// The folder part without a trailing delimiter, unless that delimiter follows a drive or another
// delimiter.
std::string ExtractFileDir(std::string_view aPath);
std::string ExtractFileName(std::string_view aPath);
// The extension with its leading dot, or empty.
std::string ExtractFileExt(std::string_view aPath);
std::string ExcludeTrailingPathDelimiter(std::string_view aPath);
}  // namespace pathparts

struct TPathInfo {
  std::string Name;       // file name without extension
  std::string Extension;  // with its dot, or empty
  std::string Path;       // folder part, with its trailing delimiter
  std::string FullName;   // file name with extension

  // Trailing blanks of aPath are ignored.
  static TPathInfo FromPath(std::string_view aPath);
  // Path is aPath as given; the name parts come from aFileName without trailing blanks.
  static TPathInfo FromPath(std::string_view aPath, std::string_view aFileName);
  // FullName in upper case.
  std::string FullNameUpperCase() const;
};

struct TFileInformation {
  int64_t Size = 0;
  // Seconds since 1970-01-01 00:00 UTC; a time before that reads 0.
  int64_t CreationTime = 0;
  int64_t LastWriteTime = 0;
};

// Clears aList and fills it with the drive and the folder names of aPath, in order; answers the
// count. C:\Fonts\Sub\ gives C:, Fonts, Sub; /usr/share gives /, usr, share.
int32_t SplitPathFolders(std::string_view aPath, std::vector<std::string>& aList);

// Size and times of aFileName. False (with a warning logged and aInfo untouched) when the file
// cannot be found.
bool GetFileInformation(const std::string& aFileName, TFileInformation& aInfo);

// aText trimmed, without the characters " * / : < > ? \ | ~, trimmed again; "file" when nothing
// is left.
std::string SanitizeFileName(std::string_view aText);

// aFileName, or the first of Name(1).ext, Name(2).ext ... that names no existing file.
std::string MakeUniqueFileName(const std::string& aFileName);

// aFolder + each name, both numbered with the same (n) until neither exists.
void MakeUniqueFileNamePair(const std::string& aFolder, const std::string& aFileName1, const std::string& aFileName2,
                            std::string& aResult1, std::string& aResult2);

// Moves aFrom to aTo (into aTo when it is an existing folder), across file systems too. Answers
// true on success; never raises.
bool ShellFileOperation(const std::string& aFrom, const std::string& aTo);

// Type 1 fonts come as a metrics file (".pfm", or ".afm" as this platform ships them) with its
// outline file (".pfb", or the unsegmented ".t1") beside it, both names of any letter case. The
// metrics file stands for the pair: an outline path gives the path of its metrics file (the one
// beside it, else the ".pfm" it lacks), any other path itself.
std::string PostScriptMetricsPath(const std::string& aPath);
bool IsPostScriptMetricsName(std::string_view aName);
bool IsPostScriptOutlineName(std::string_view aName);
// The outline partner of the metrics file aMetricsName (a name or path; only its stem counts) in
// aFolder, any letter case (a ".pfb" before a ".t1"): true with its file name in aFound.
bool FindPostScriptOutline(const std::string& aFolder, std::string_view aMetricsName, std::string& aFound);
// The metrics partner of an outline file in aFolder (a ".pfm" before an ".afm"), the same way.
bool FindPostScriptMetrics(const std::string& aFolder, std::string_view aOutlineName, std::string& aFound);

// The drive type of the file system holding aPath, in the numbering of the drive types: 0 unknown,
// 1 no root folder (the path does not exist), 2 removable, 3 fixed, 4 remote, 5 optical, 6 RAM
// disk. 0 for a path that is empty after trimming. Read from the mount table and sysfs by
// platform::StorageKindOfPath.
int32_t GetDriveTypeEx(std::string_view aPath);
bool IsRemovableOrOpticalDrive(std::string_view aPath);
// True for paths on a file system the kernel makes up (/proc, /sys, /dev, cgroups ...); their
// drive type reads 0.
bool IsVirtualFileSystemPath(std::string_view aPath);
// True for "\\server\..." and "//server/...", and for paths on a remote file system.
bool IsNetworkPath(std::string_view aPath);

// The drive type of a file system of type aFsType mounted from aDevice: platform's
// StorageKindOfMount in the numbering above (pure). aRemovable tells whether the device is
// removable.
int32_t DriveTypeOfMount(std::string_view aFsType, std::string_view aDevice, bool aRemovable);

}  // namespace vm
