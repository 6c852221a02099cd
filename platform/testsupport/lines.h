#pragma once
// Lines out of a byte buffer that fills as a peer writes (test support).
#include <string>

namespace vm::testing {

// Moves the first whole line of aBuffer, without its line end, into aLine; false while aBuffer
// holds no line end yet.
inline bool TakeBufferedLine(std::string& aBuffer, std::string& aLine) {
  const size_t end = aBuffer.find('\n');
  if (end == std::string::npos) return false;
  aLine = aBuffer.substr(0, end);
  aBuffer.erase(0, end + 1);
  return true;
}

}  // namespace vm::testing
