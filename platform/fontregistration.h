#pragma once
// The system's font registration and its fonts folder.
//
// Registration: the registry keys below in the machine hive (platform/registry.h), watched with
// RegistryWatch. TrueType and OpenType fonts are String values (value name: the font's name,
// data: a file name in the fonts folder or a full path); Type 1 fonts are MultiString values of
// the Type 1 key (metrics file, outline file; optionally "T" first). Each user has keys of their
// own below "Users\<user id>\" of the machine hive; a user id is the user's numeric uid as text.
//
// Fonts folder: where installed font files are placed. Under VELMORA_ROOT it is the root's
// usr/local/share/fonts; outside a root, /usr/local/share/fonts for a service run as root and the
// user's ~/.local/share/fonts (XDG data folder) otherwise. fontconfig reads it through the
// configuration file FontConfigFile(), which this unit writes; RefreshFontCache runs fc-cache on
// the folder with that configuration, so a font placed or removed there is seen (or no longer
// seen) by `FONTCONFIG_FILE=<FontConfigFile()> fc-list`. Outside a root the configuration also
// includes the system's own (/etc/fonts/fonts.conf), so the system's font cache is refreshed too;
// under a root it names only the fonts folder and a cache folder of the root.
#include <filesystem>
#include <string>
#include <string_view>

namespace vm::platform {

// The registry locations (machine hive).
inline constexpr std::string_view kFontsKeyPath = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
inline constexpr std::string_view kType1FontsKeyPath =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\Type 1 Installer\\Type 1 Fonts";
// The folder of the users' own keys in the machine hive.
inline constexpr std::string_view kUsersKeyPath = "Users";

// Whether aUserId is a user id: 1 to 10 decimal digits, no sign, no blanks.
bool IsUserId(std::string_view aUserId);
// "Users\<id>\" + kFontsKeyPath, and the same for the Type 1 key; empty for an invalid id.
std::string UserFontsKeyPath(std::string_view aUserId);
std::string UserType1FontsKeyPath(std::string_view aUserId);

// The fonts folder (not created).
std::filesystem::path FontsFolder();
// aFileName's full path in the fonts folder.
std::filesystem::path FontsFolderPath(std::string_view aFileName);
// A bare file name (no folder part) gets the fonts folder in front; other paths are unchanged.
std::string IncludeFontsFolder(std::string_view aPath);
// A path lying directly in the fonts folder becomes its bare file name; other paths unchanged.
std::string ExcludeFontsFolder(std::string_view aPath);

// The fontconfig configuration that names the fonts folder (not necessarily written yet).
std::filesystem::path FontConfigFile();
// Writes FontConfigFile() (and creates the fonts folder) unless it holds the expected text.
// False with the reason.
bool WriteFontConfig(std::string& aError);

// Copies aSource into the fonts folder as aFileName (a bare name: no folder part, not "." or
// ".."), through a temporary file that is renamed into place, so the folder never holds a half
// copy. An existing file of that name is not replaced (false). aInstalled gets the new path.
bool InstallFontFile(const std::filesystem::path& aSource, std::string_view aFileName,
                     std::filesystem::path& aInstalled, std::string& aError);
// Deletes aPath, which must lie directly in the fonts folder (a bare name means a file there).
// A file that is already gone counts as removed. False with the reason.
bool RemoveFontFile(std::string_view aPath, std::string& aError);
// Writes the configuration when needed and runs fc-cache on the fonts folder with it; waits for
// it. False with the reason (fc-cache missing or failing).
bool RefreshFontCache(std::string& aError);
// aText escaped for the text or an attribute of an XML (fontconfig) file.
std::string XmlText(const std::string& aText);
// Writes aText to aPath through a temporary file renamed into place. False with the reason.
bool WriteFileAtomic(const std::filesystem::path& aPath, const std::string& aText, std::string& aError);
// The same, unless aPath already holds exactly aText.
bool WriteFileIfChanged(const std::filesystem::path& aPath, const std::string& aText, std::string& aError);
// Runs fc-cache on aFolder under the configuration file aConfigFile and waits for it. False with
// the reason (fc-cache missing or failing).
bool RunFcCache(const std::string& aFolder, const std::string& aConfigFile, std::string& aError);

}  // namespace vm::platform
