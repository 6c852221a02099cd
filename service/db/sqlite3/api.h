#pragma once
// The entry points of the SQLite engine that the service uses, as process-wide procedure
// variables bound by name at run time (db/sqlite3/api/loader.h). The engine's header is not used:
// the few types and constants needed are declared here. Until the library is loaded each variable
// holds a stub that raises EModuleLoaderException.
#include <cstdint>

#include "common/module/loader.h"

namespace vm::sqlite3api {

// Opaque engine objects.
struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;
struct sqlite3_context;

using sqlite3_int64 = long long;
using sqlite3_destructor_type = void (*)(void*);

// Result codes.
inline constexpr int SQLITE_OK = 0;
inline constexpr int SQLITE_ERROR = 1;
inline constexpr int SQLITE_BUSY = 5;
inline constexpr int SQLITE_LOCKED = 6;
inline constexpr int SQLITE_CORRUPT = 11;
inline constexpr int SQLITE_FULL = 13;
inline constexpr int SQLITE_NOTADB = 26;
inline constexpr int SQLITE_ROW = 100;
inline constexpr int SQLITE_DONE = 101;

// Storage classes (sqlite3_column_type).
inline constexpr int SQLITE_INTEGER = 1;
inline constexpr int SQLITE_FLOAT = 2;
inline constexpr int SQLITE_TEXT = 3;
inline constexpr int SQLITE_BLOB = 4;
inline constexpr int SQLITE_NULL = 5;

// Text encoding and flags of an SQL function (sqlite3_create_function_v2).
inline constexpr int SQLITE_UTF8 = 1;
inline constexpr int SQLITE_DETERMINISTIC = 0x000000800;

// Open flags (sqlite3_open_v2).
inline constexpr int SQLITE_OPEN_READONLY = 0x00000001;
inline constexpr int SQLITE_OPEN_READWRITE = 0x00000002;
inline constexpr int SQLITE_OPEN_CREATE = 0x00000004;

// The engine copies a bound text or blob before the call returns.
inline sqlite3_destructor_type SQLITE_TRANSIENT() { return reinterpret_cast<sqlite3_destructor_type>(-1); }

using PFN_bind_blob = int (*)(sqlite3_stmt*, int, const void*, int, sqlite3_destructor_type);
using PFN_bind_double = int (*)(sqlite3_stmt*, int, double);
using PFN_bind_int = int (*)(sqlite3_stmt*, int, int);
using PFN_bind_int64 = int (*)(sqlite3_stmt*, int, sqlite3_int64);
using PFN_bind_null = int (*)(sqlite3_stmt*, int);
using PFN_bind_text = int (*)(sqlite3_stmt*, int, const char*, int, sqlite3_destructor_type);
using PFN_bind_text16 = int (*)(sqlite3_stmt*, int, const void*, int, sqlite3_destructor_type);
using PFN_bind_zeroblob = int (*)(sqlite3_stmt*, int, int);
using PFN_busy_timeout = int (*)(sqlite3*, int);
using PFN_changes = int (*)(sqlite3*);
using PFN_clear_bindings = int (*)(sqlite3_stmt*);
using PFN_close = int (*)(sqlite3*);
using PFN_column_count = int (*)(sqlite3_stmt*);
using PFN_column_type = int (*)(sqlite3_stmt*, int);
using PFN_column_name16 = const void* (*)(sqlite3_stmt*, int);
using PFN_column_value = sqlite3_value* (*)(sqlite3_stmt*, int);
using PFN_create_collation16 = int (*)(sqlite3*, const void*, int, void*,
                                       int (*)(void*, int, const void*, int, const void*));
using PFN_data_count = int (*)(sqlite3_stmt*);
using PFN_finalize = int (*)(sqlite3_stmt*);
using PFN_libversion = const char* (*)();
using PFN_open = int (*)(const char*, sqlite3**);
using PFN_open16 = int (*)(const void*, sqlite3**);
using PFN_open_v2 = int (*)(const char*, sqlite3**, int, const char*);
using PFN_prepare16 = int (*)(sqlite3*, const void*, int, sqlite3_stmt**, const void**);
using PFN_prepare16_v2 = int (*)(sqlite3*, const void*, int, sqlite3_stmt**, const void**);
using PFN_reset = int (*)(sqlite3_stmt*);
using PFN_step = int (*)(sqlite3_stmt*);
using PFN_errmsg16 = const void* (*)(sqlite3*);
using PFN_last_insert_rowid = sqlite3_int64 (*)(sqlite3*);
using PFN_threadsafe = int (*)();
// Read functions of a row's columns and the version number.
using PFN_column_blob = const void* (*)(sqlite3_stmt*, int);
using PFN_column_bytes = int (*)(sqlite3_stmt*, int);
using PFN_column_bytes16 = int (*)(sqlite3_stmt*, int);
using PFN_column_double = double (*)(sqlite3_stmt*, int);
using PFN_column_int64 = sqlite3_int64 (*)(sqlite3_stmt*, int);
using PFN_column_text16 = const void* (*)(sqlite3_stmt*, int);
using PFN_libversion_number = int (*)();
// Reading a column through its value object (sqlite3_column_value): one call into the engine per
// column, the value functions after it touch only that object.
using PFN_value_type = int (*)(sqlite3_value*);
using PFN_value_int64 = sqlite3_int64 (*)(sqlite3_value*);
using PFN_value_double = double (*)(sqlite3_value*);
using PFN_value_blob = const void* (*)(sqlite3_value*);
using PFN_value_bytes = int (*)(sqlite3_value*);
using PFN_value_text16 = const void* (*)(sqlite3_value*);
using PFN_value_bytes16 = int (*)(sqlite3_value*);
// SQL functions of the service's own (registered on every connection) and what they answer.
using PFN_create_function_v2 = int (*)(sqlite3*, const char*, int, int, void*,
                                       void (*)(sqlite3_context*, int, sqlite3_value**),
                                       void (*)(sqlite3_context*, int, sqlite3_value**), void (*)(sqlite3_context*),
                                       void (*)(void*));
using PFN_value_text = const unsigned char* (*)(sqlite3_value*);
using PFN_result_text = void (*)(sqlite3_context*, const char*, int, sqlite3_destructor_type);
using PFN_result_null = void (*)(sqlite3_context*);
// Zero while the connection is inside a transaction (the engine's own view, also after it ended a
// transaction by itself because a statement failed).
using PFN_get_autocommit = int (*)(sqlite3*);
// The result code of the connection's last failed call, extended codes included.
using PFN_extended_errcode = int (*)(sqlite3*);

inline PFN_bind_blob sqlite3_bind_blob = ModuleStub<PFN_bind_blob>();
inline PFN_bind_double sqlite3_bind_double = ModuleStub<PFN_bind_double>();
inline PFN_bind_int sqlite3_bind_int = ModuleStub<PFN_bind_int>();
inline PFN_bind_int64 sqlite3_bind_int64 = ModuleStub<PFN_bind_int64>();
inline PFN_bind_null sqlite3_bind_null = ModuleStub<PFN_bind_null>();
inline PFN_bind_text sqlite3_bind_text = ModuleStub<PFN_bind_text>();
inline PFN_bind_text16 sqlite3_bind_text16 = ModuleStub<PFN_bind_text16>();
inline PFN_bind_zeroblob sqlite3_bind_zeroblob = ModuleStub<PFN_bind_zeroblob>();
inline PFN_busy_timeout sqlite3_busy_timeout = ModuleStub<PFN_busy_timeout>();
inline PFN_changes sqlite3_changes = ModuleStub<PFN_changes>();
inline PFN_clear_bindings sqlite3_clear_bindings = ModuleStub<PFN_clear_bindings>();
inline PFN_close sqlite3_close = ModuleStub<PFN_close>();
inline PFN_column_count sqlite3_column_count = ModuleStub<PFN_column_count>();
inline PFN_column_type sqlite3_column_type = ModuleStub<PFN_column_type>();
inline PFN_column_name16 sqlite3_column_name16 = ModuleStub<PFN_column_name16>();
inline PFN_column_value sqlite3_column_value = ModuleStub<PFN_column_value>();
inline PFN_create_collation16 sqlite3_create_collation16 = ModuleStub<PFN_create_collation16>();
inline PFN_data_count sqlite3_data_count = ModuleStub<PFN_data_count>();
inline PFN_finalize sqlite3_finalize = ModuleStub<PFN_finalize>();
inline PFN_libversion sqlite3_libversion = ModuleStub<PFN_libversion>();
inline PFN_open sqlite3_open = ModuleStub<PFN_open>();
inline PFN_open16 sqlite3_open16 = ModuleStub<PFN_open16>();
inline PFN_open_v2 sqlite3_open_v2 = ModuleStub<PFN_open_v2>();
inline PFN_prepare16 sqlite3_prepare16 = ModuleStub<PFN_prepare16>();
inline PFN_prepare16_v2 sqlite3_prepare16_v2 = ModuleStub<PFN_prepare16_v2>();
inline PFN_reset sqlite3_reset = ModuleStub<PFN_reset>();
inline PFN_step sqlite3_step = ModuleStub<PFN_step>();
inline PFN_errmsg16 sqlite3_errmsg16 = ModuleStub<PFN_errmsg16>();
inline PFN_last_insert_rowid sqlite3_last_insert_rowid = ModuleStub<PFN_last_insert_rowid>();
inline PFN_threadsafe sqlite3_threadsafe = ModuleStub<PFN_threadsafe>();
inline PFN_column_blob sqlite3_column_blob = ModuleStub<PFN_column_blob>();
inline PFN_column_bytes sqlite3_column_bytes = ModuleStub<PFN_column_bytes>();
inline PFN_column_bytes16 sqlite3_column_bytes16 = ModuleStub<PFN_column_bytes16>();
inline PFN_column_double sqlite3_column_double = ModuleStub<PFN_column_double>();
inline PFN_column_int64 sqlite3_column_int64 = ModuleStub<PFN_column_int64>();
inline PFN_column_text16 sqlite3_column_text16 = ModuleStub<PFN_column_text16>();
inline PFN_libversion_number sqlite3_libversion_number = ModuleStub<PFN_libversion_number>();
inline PFN_value_type sqlite3_value_type = ModuleStub<PFN_value_type>();
inline PFN_value_int64 sqlite3_value_int64 = ModuleStub<PFN_value_int64>();
inline PFN_value_double sqlite3_value_double = ModuleStub<PFN_value_double>();
inline PFN_value_blob sqlite3_value_blob = ModuleStub<PFN_value_blob>();
inline PFN_value_bytes sqlite3_value_bytes = ModuleStub<PFN_value_bytes>();
inline PFN_value_text16 sqlite3_value_text16 = ModuleStub<PFN_value_text16>();
inline PFN_value_bytes16 sqlite3_value_bytes16 = ModuleStub<PFN_value_bytes16>();
inline PFN_create_function_v2 sqlite3_create_function_v2 = ModuleStub<PFN_create_function_v2>();
inline PFN_value_text sqlite3_value_text = ModuleStub<PFN_value_text>();
inline PFN_result_text sqlite3_result_text = ModuleStub<PFN_result_text>();
inline PFN_result_null sqlite3_result_null = ModuleStub<PFN_result_null>();
inline PFN_get_autocommit sqlite3_get_autocommit = ModuleStub<PFN_get_autocommit>();
inline PFN_extended_errcode sqlite3_extended_errcode = ModuleStub<PFN_extended_errcode>();

}  // namespace vm::sqlite3api
