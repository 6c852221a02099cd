/*
 * Binds the SQLite engine's entry points to the process-wide procedure variables and decides
 * whether the library at hand is usable. DefaultLibraryPath yields either a full path or a bare
 * name, and CheckAndLoadSQLiteLibrary accepts both forms. The check runs in a fixed order: file
 * existence for a path, then loading and binding, then the version, because the version functions
 * can be called only once they are bound. The first failing step supplies the error text.
 */
#include "service/db/sqlite3/api/loader.h"

#include <filesystem>

namespace vm {

// Each string must be the exact exported symbol, and the variable's type fixes the signature it is
// called with. An entry point added to api.h needs a line here too, otherwise its variable keeps
// the raising stub. A library too old to export one of these names fails here, before its version
// is looked at.
void TSQLite3ModuleLoader::BindMethods() {
  using namespace sqlite3api;
  LoadMethod(sqlite3_bind_blob, "sqlite3_bind_blob");
  LoadMethod(sqlite3_bind_double, "sqlite3_bind_double");
  LoadMethod(sqlite3_bind_int, "sqlite3_bind_int");
  LoadMethod(sqlite3_bind_int64, "sqlite3_bind_int64");
  LoadMethod(sqlite3_bind_null, "sqlite3_bind_null");
  LoadMethod(sqlite3_bind_text, "sqlite3_bind_text");
  LoadMethod(sqlite3_bind_text16, "sqlite3_bind_text16");
  LoadMethod(sqlite3_bind_zeroblob, "sqlite3_bind_zeroblob");
  LoadMethod(sqlite3_busy_timeout, "sqlite3_busy_timeout");
  LoadMethod(sqlite3_changes, "sqlite3_changes");
  LoadMethod(sqlite3_clear_bindings, "sqlite3_clear_bindings");
  LoadMethod(sqlite3_close, "sqlite3_close");
  LoadMethod(sqlite3_column_count, "sqlite3_column_count");
  LoadMethod(sqlite3_column_type, "sqlite3_column_type");
  LoadMethod(sqlite3_column_name16, "sqlite3_column_name16");
  LoadMethod(sqlite3_column_value, "sqlite3_column_value");
  LoadMethod(sqlite3_create_collation16, "sqlite3_create_collation16");
  LoadMethod(sqlite3_data_count, "sqlite3_data_count");
  LoadMethod(sqlite3_finalize, "sqlite3_finalize");
  LoadMethod(sqlite3_libversion, "sqlite3_libversion");
  LoadMethod(sqlite3_open, "sqlite3_open");
  LoadMethod(sqlite3_open16, "sqlite3_open16");
  LoadMethod(sqlite3_open_v2, "sqlite3_open_v2");
  LoadMethod(sqlite3_prepare16, "sqlite3_prepare16");
  LoadMethod(sqlite3_prepare16_v2, "sqlite3_prepare16_v2");
  LoadMethod(sqlite3_reset, "sqlite3_reset");
  LoadMethod(sqlite3_step, "sqlite3_step");
  LoadMethod(sqlite3_errmsg16, "sqlite3_errmsg16");
  LoadMethod(sqlite3_last_insert_rowid, "sqlite3_last_insert_rowid");
  LoadMethod(sqlite3_threadsafe, "sqlite3_threadsafe");
  // The row values are read through the public column functions.
  LoadMethod(sqlite3_column_blob, "sqlite3_column_blob");
  LoadMethod(sqlite3_column_bytes, "sqlite3_column_bytes");
  LoadMethod(sqlite3_column_bytes16, "sqlite3_column_bytes16");
  LoadMethod(sqlite3_column_double, "sqlite3_column_double");
  LoadMethod(sqlite3_column_int64, "sqlite3_column_int64");
  LoadMethod(sqlite3_column_text16, "sqlite3_column_text16");
  LoadMethod(sqlite3_libversion_number, "sqlite3_libversion_number");
  LoadMethod(sqlite3_value_type, "sqlite3_value_type");
  LoadMethod(sqlite3_value_int64, "sqlite3_value_int64");
  LoadMethod(sqlite3_value_double, "sqlite3_value_double");
  LoadMethod(sqlite3_value_blob, "sqlite3_value_blob");
  LoadMethod(sqlite3_value_bytes, "sqlite3_value_bytes");
  LoadMethod(sqlite3_value_text16, "sqlite3_value_text16");
  LoadMethod(sqlite3_value_bytes16, "sqlite3_value_bytes16");
  LoadMethod(sqlite3_create_function_v2, "sqlite3_create_function_v2");
  LoadMethod(sqlite3_value_text, "sqlite3_value_text");
  LoadMethod(sqlite3_result_text, "sqlite3_result_text");
  LoadMethod(sqlite3_result_null, "sqlite3_result_null");
  LoadMethod(sqlite3_get_autocommit, "sqlite3_get_autocommit");
  LoadMethod(sqlite3_extended_errcode, "sqlite3_extended_errcode");
}

std::string TSQLite3ModuleLoader::DefaultLibraryPath(const std::string& aProgramDir) {
  if (!aProgramDir.empty()) {
    std::error_code ec;
    const std::filesystem::path local = std::filesystem::path(aProgramDir) / kLocalLibrary;
    // The error_code overload answers false instead of throwing, so an unreadable directory falls
    // back to the system library, as does a directory bearing the library's name.
    if (std::filesystem::is_regular_file(local, ec)) return local.string();
  }
  return kSystemLibrary;
}

// For example, 3007017 gives major 3 and minor 7 and is refused, while 3008000 gives minor 8 and
// passes with an empty text.
std::string SQLiteVersionError(int aVersionNumber) {
  const int major = aVersionNumber / 1000000;
  const int minor = (aVersionNumber / 1000) % 1000;
  // A number of 0, left when the version could not be read, also ends here.
  if (major <= 2) return "SQLite 3 library problem (0x22385215)";
  if (major == 3 && minor < 8) return "SQLite 3 library problem (0x28385217)";
  return {};
}

TSQLiteLibraryCheck CheckAndLoadSQLiteLibrary(const std::string& aPath) {
  TSQLiteLibraryCheck check;
  // Set before the first check, so that a failed result still names the path.
  check.DllName = aPath;
  // A bare name is for the system's loader to find; only a path can be checked for a file.
  if (aPath.find('/') != std::string::npos) {
    std::error_code ec;
    // An error while looking counts as a missing file, since this overload then returns false.
    if (!std::filesystem::exists(aPath, ec)) {
      check.Error = "SQLite 3 library problem (0x64722498)";
      return check;
    }
  }
  if (!TSQLite3ModuleLoader::LoadLibrary(aPath)) {
    check.Error = "SQLite 3 library problem (0x66575532)";
    return check;
  }
  // Stays 0 when a version call raises, which makes the version check below fail.
  int number = 0;
  try {
    check.DllRealVersion = sqlite3api::sqlite3_libversion();
    number = sqlite3api::sqlite3_libversion_number();
    // 3045001 becomes "3.45.1": the release is the last three digits, without leading zeros.
    check.DllVersion = std::to_string(number / 1000000) + "." + std::to_string((number / 1000) % 1000) + "." +
                       std::to_string(number % 1000);
  } catch (const std::exception&) {
    check.DllVersion = "failed";
  }
  check.Error = SQLiteVersionError(number);
  check.Ok = check.Error.empty();
  return check;
}

}  // namespace vm
