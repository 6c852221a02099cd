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

}  // namespace vm::app
