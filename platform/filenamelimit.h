#pragma once
// What a file system takes of a file name.
#include <cstddef>
#include <filesystem>

namespace vm::platform {

// The longest file name, in bytes, that the file system holding aFolder takes (asked of the
// nearest folder of aFolder's that exists); 255 when the file system does not tell.
size_t MaxFileNameBytes(const std::filesystem::path& aFolder);

}  // namespace vm::platform
