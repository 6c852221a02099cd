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

}  // namespace vm::platform
