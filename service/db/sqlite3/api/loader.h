#pragma once
// The SQLite library loader: binds every entry point of db/sqlite3/api.h by name, and the checks
// that the service makes of the library before using it.
#include <string>

#include "common/module/loader.h"
#include "service/db/sqlite3/api.h"

namespace vm {

class TSQLite3ModuleLoader : public TModuleLoader<TSQLite3ModuleLoader> {
  VM_CLASS(TSQLite3ModuleLoader, EModuleLoaderException)

  // Binds every entry point; a name the library does not export raises, which makes LoadLibrary
  // answer false.
  static void BindMethods();

  // The library the service loads by default: "libsqlite3.so" in aProgramDir when that file
  // exists, otherwise the system's "libsqlite3.so.0" (found by the system's loader).
  static std::string DefaultLibraryPath(const std::string& aProgramDir);
  // The bare name of the system's library.
  static constexpr const char* kSystemLibrary = "libsqlite3.so.0";
  // The file name looked for beside the program.
  static constexpr const char* kLocalLibrary = "libsqlite3.so";
};

// The result of checking and loading the SQLite library before the databases are opened.
struct TSQLiteLibraryCheck {
  bool Ok = false;
  // The fatal error text ("SQLite 3 library problem (0x...)"), empty when Ok.
  std::string Error;
  // The crash-report values: the path, the version text the library reports about itself, and
  // the version number as "major.minor.release" ("failed" when it could not be read).
  std::string DllName;
  std::string DllRealVersion;
  std::string DllVersion;
};

// The error text for a library version number (3008000 is 3.8.0): below 3.0 gives
// "SQLite 3 library problem (0x22385215)", 3.0 to 3.7 "SQLite 3 library problem (0x28385217)",
// 3.8 and later nothing.
std::string SQLiteVersionError(int aVersionNumber);

// Checks and loads aPath: a path (containing "/") that names no file gives
// "SQLite 3 library problem (0x64722498)"; a library that cannot be loaded or bound
// "SQLite 3 library problem (0x66575532)"; then the version check above. A library that fails the
// version check stays loaded (the caller stops anyway).
TSQLiteLibraryCheck CheckAndLoadSQLiteLibrary(const std::string& aPath);

}  // namespace vm
