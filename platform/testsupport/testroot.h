#pragma once
// Every test runs under a temporary root of its own (VELMORA_ROOT): the test program makes one
// folder for the process before the first test and, inside it, a fresh folder for each test, made
// when the test starts and removed when it ends. So a test never touches the user's files, and
// files one test leaves behind never meet another test, whether each test runs in a process of
// its own or all run in one process, repeated and shuffled. Suite-level set-up and tear-down run
// under the process's folder.
#include <filesystem>

namespace vm::testing {

// The temporary root of the running test (the process's folder outside a test).
const std::filesystem::path& TestRoot();

// Removes the process's folder with every test's root in it (unless VELMORA_KEEP_TEST_ROOT is set).
// The test program does it when it ends; a child process that ends with _Exit calls it itself.
void RemoveTestRoot();

// The directory that holds the test programs (for starting helper programs built beside them).
std::filesystem::path TestProgramDir();

// Registers procedures that the test program runs around every test: aBefore once the test's root
// is in place and before its fixture is made, aAfter once its fixture is gone and before its root
// is removed (either may be null). For process-wide state that code under test keeps without a
// test meaning it to: caches of paths under the root, a library loaded on first use. Meant for a
// component's test helpers during static initialisation: `const bool k = AroundEachTest(...);`.
bool AroundEachTest(void (*aBefore)(), void (*aAfter)());

// A path inside the source tree (aRelative is from the repository's top folder, such as
// "service/tests/fixtures"), whatever the working directory the test program runs in.
std::filesystem::path SourcePath(const std::filesystem::path& aRelative);

}  // namespace vm::testing
