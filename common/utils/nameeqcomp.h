#pragma once
// TNameEqComp: the name comparer of keyed dictionaries: ordinal equality, and as hash the 32-bit
// FNV-1a over the name's UTF-16LE bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vm {

struct TNameEqComp {
  size_t operator()(const std::string& aName) const { return GetHashCode(aName); }
  static uint32_t GetHashCode(std::string_view aName);
};

}  // namespace vm
