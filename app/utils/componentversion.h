#pragma once
// The versions of the system's installed parts as the desktop programs show them: Dalewright's
// version page and the error-report information of Typara's main window.
#include <filesystem>
#include <string>

namespace vm::app {

// The version a shared library without a version block reports itself (the SQLite library's
// sqlite3_libversion), and the file the system's loader takes for aPath (a bare name is searched
// for as the service's loader searches for it). False when it cannot be loaded or tells nothing.
bool ReadLibraryVersion(const std::filesystem::path& aPath, std::filesystem::path& aFile, std::string& aVersion);

// The version text of a program file or library: the file version of its version block, else the
// version the library reports itself; empty when neither tells one (or there is no such file).
std::string ComponentVersion(const std::filesystem::path& aPath);

// The SQLite library that the service program aServiceProgram loads, as the service chooses it; the
// bare name of the system's library is resolved by the loader to its file.
std::filesystem::path ServiceSupportLibrary(const std::filesystem::path& aServiceProgram);

// The font editor's program as its installation records it in the machine's registry: the "Path"
// value of its key, else of the key's Settings subkey, in the 64-bit view and then the 32-bit one,
// names the folder of the program; the first value found decides. A package installs it without a
// registry record: then the program the system finds by name counts. Empty when the program named
// is not there, or when nothing names one.
std::filesystem::path FontEditorProgram();

}  // namespace vm::app
