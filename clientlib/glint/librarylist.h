#pragma once
// The service's library list as the session-role nodes read it.
#include <string>
#include <string_view>
#include <vector>

namespace vm {

// The folders of the libraries in a library list (the answer to LIBM "LIST": a result set in
// transfer form whose column "path" holds each library's folder; the other columns are texts,
// numbers or nulls and are skipped by their own kind). Raises when the list cannot be read.
std::vector<std::string> LibraryFoldersOf(std::string_view aList);

}  // namespace vm
