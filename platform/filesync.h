#pragma once
// Making written file data durable.
#include <cstdio>
#include <string>

namespace vm::platform {

// Hands aFile's buffered data to the operating system and waits until the file's data is on the
// storage device (so a power cut after it returns loses none of it). False on failure.
bool SyncFileData(std::FILE* aFile);

// Waits until the entries of aFolder (files created in it, renamed or removed) are on the storage
// device, so that a file created there survives a power cut by its name. False on failure.
bool SyncFolder(const std::string& aFolder);

}  // namespace vm::platform
