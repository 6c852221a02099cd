#pragma once
// MurmurHash2A, the incremental variant of MurmurHash2, for identifying font files.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utils/exceptions.h"

namespace vm {

class TMurmurHash2 : public TObjectEx {
  VM_CLASS(TMurmurHash2, Exception)

  // The seed of the font indexer: its bytes in memory order are the letters "TNOF".
  static constexpr int32_t kFontIndexerSeed = 0x464F4E54;

  static uint32_t Hash(const void* aData, uint32_t aSize, int32_t aSeed);
  // Hash of the text's UTF-16LE code units; aText is UTF-8.
  static uint32_t HashString(std::string_view aText, int32_t aSeed);
  static uint32_t HashString(std::u16string_view aText, int32_t aSeed);

  TMurmurHash2() = delete;
};

}  // namespace vm
