#pragma once
// Starting other programs and opening documents and folders with the desktop's handler.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vm::platform {

// Starts aProgram with aArgs (no shell is involved, so no text is interpreted) and does not wait
// for it; the child is reaped in the background. True when the program was started.
bool StartProgram(const std::filesystem::path& aProgram, const std::vector<std::string>& aArgs);

// Replaces the running process with aProgram and aArgs (exec; no shell). Returns only when that
// failed. Descriptors opened close-on-exec (named mutexes, pipes) are closed on the way.
bool ReplaceProcess(const std::filesystem::path& aProgram, const std::vector<std::string>& aArgs);

// Opens a document or folder with the desktop's handler (xdg-open) and waits for the handler to
// answer; an executable file is started instead. True when that succeeded.
bool OpenWithDesktop(const std::filesystem::path& aPath);

// Asks the desktop file manager to show aItem selected in its folder: the method ShowItems of
// org.freedesktop.FileManager1 on the session bus, with the item's file URI. When no file manager
// answers there, opens aItem's folder with OpenWithDesktop. True when either succeeded.
bool ShowInFileManager(const std::filesystem::path& aItem);

// The file URI of an absolute path: "file://" and the path with every byte other than letters,
// digits, "-._~/" percent-encoded.
std::string FileUri(const std::filesystem::path& aPath);

// Splits a command line into arguments: blanks separate, double quotes group, and a backslash
// before a double quote keeps the quote.
std::vector<std::string> SplitCommandLine(std::string_view aLine);

// The desktop's file associations (xdg-mime and the desktop entries of the XDG data folders).
// The file's MIME type as xdg-mime names it ("text/html"), or empty.
std::string MimeTypeOfFile(const std::filesystem::path& aPath);
// The MIME type of a file name extension such as ".html" from the shared MIME database's globs
// (the heaviest pattern "*.ext" wins, letter case ignored), or empty.
std::string MimeTypeOfExtension(std::string_view aExtension);
// The desktop entry xdg-mime names as the default handler of aMimeType ("org.x.Browser.desktop"),
// or empty.
std::string DefaultDesktopEntry(std::string_view aMimeType);
// The Exec line of a desktop entry found under the applications folders of XDG_DATA_HOME and
// XDG_DATA_DIRS (its first "Exec=" in the "[Desktop Entry]" group), or empty.
std::string DesktopEntryExec(std::string_view aDesktopId);
// An Exec template turned into an argument vector: the template is split into arguments first,
// then each field code holding a file or URL (%f %F %u %U) is replaced by aTargets, each target one
// argument whatever it holds; %% becomes %; every other field code is dropped. When the template
// names no file field the targets are appended. Empty when the template holds no program.
std::vector<std::string> ExpandDesktopExec(std::string_view aExec, const std::vector<std::string>& aTargets);
// The program of aName: itself when it holds a "/", else the first executable file of that name
// in the folders of PATH; empty when none.
std::filesystem::path FindProgram(std::string_view aName);
// Starts aProgram with aArgs like StartProgram and waits for its end (no limit): its exit code, or
// -1 when it could not be started.
int RunProgramToEnd(const std::filesystem::path& aProgram, const std::vector<std::string>& aArgs);

}  // namespace vm::platform
