#pragma once
// The 391 standard strings of the CFF specification (SIDs 0 ".notdef" to 390 "Semibold"); SIDs
// from 391 index a font's own String INDEX.
#include <array>
#include <cstdint>
#include <string_view>

namespace vm::fe {

inline constexpr size_t cCFFStandardStringCount = 391;
extern const std::array<std::string_view, cCFFStandardStringCount> cCFFStandardStrings;
// The SID of a standard string (case-sensitive), -1 when it is none.
int32_t CFFStandardStringSID(std::string_view aName);

}  // namespace vm::fe
