#pragma once
// Making written file data durable.
#include <cstdio>

namespace vm::platform {

// Hands aFile's buffered data to the operating system and waits until the file's data is on the
// storage device (so a power cut after it returns loses none of it). False on failure.
bool SyncFileData(std::FILE* aFile);

}  // namespace vm::platform
