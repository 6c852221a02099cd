#pragma once
// Every test process runs under a temporary root of its own (VELMORA_ROOT), made before the first
// test and removed after the last, so no test ever touches the user's files.
#include <filesystem>

namespace vm::testing {

// The temporary root of this test process.
const std::filesystem::path& TestRoot();

// The directory that holds the test programs (for starting helper programs built beside them).
std::filesystem::path TestProgramDir();

}  // namespace vm::testing
