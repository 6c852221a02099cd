// Linked into every service test program: what the service's code keeps for the whole process
// without a test meaning it to is put back after each test, so tests pass alike one per process
// or all in one process, repeated and shuffled.
#include "platform/testsupport/testroot.h"
#include "service/db/sqlite3/api/loader.h"
#include "service/kerndale/dbmgr.h"

namespace {

// The service's folders and database paths are read once and kept; each test has a root of its
// own, so they are read again from it.
void ForgetFolders() { vm::ForgetServiceFolders(); }

// Tests load the SQLite library when they need it; each starts without it, as a program does.
void AfterTest() {
  if (vm::TSQLite3ModuleLoader::Loaded()) vm::TSQLite3ModuleLoader::UnLoadLibrary();
  vm::ForgetServiceFolders();
}

const bool kRegistered = vm::testing::AroundEachTest(&ForgetFolders, &AfterTest);

}  // namespace
