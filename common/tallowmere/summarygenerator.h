#pragma once
// The parts of a font summary that a requester can ask for.
#include <bit>
#include <cstdint>
#include <initializer_list>

namespace vm {

enum class TSummaryBlock : uint8_t {
  sbFontInfo = 0,
  sbFontStatus = 1,
  sbIntegrity = 2,
  sbCMAPData = 3,
  sbResources = 4,
  sbGroupInfo = 5,
  sbTagInfo = 6,
  sbExtendedNaming = 7,
  sbResBlob = 8,
  sbResPath = 9,
};
constexpr int kSummaryBlockCount = 10;

// A set of blocks in 16 bits: bit n is block n.
class TSummaryBlocks {
 public:
  constexpr TSummaryBlocks() = default;
  constexpr TSummaryBlocks(std::initializer_list<TSummaryBlock> aBlocks) {
    for (auto b : aBlocks) Include(b);
  }
  static constexpr TSummaryBlocks FromBits(uint16_t aBits) {
    TSummaryBlocks s;
    s.fBits = aBits;
    return s;
  }

  constexpr bool Contains(TSummaryBlock aBlock) const { return (fBits >> static_cast<int>(aBlock)) & 1; }
  constexpr void Include(TSummaryBlock aBlock) { fBits |= static_cast<uint16_t>(1u << static_cast<int>(aBlock)); }
  constexpr void Exclude(TSummaryBlock aBlock) { fBits &= static_cast<uint16_t>(~(1u << static_cast<int>(aBlock))); }
  constexpr int Count() const { return std::popcount(fBits); }
  constexpr uint16_t Bits() const { return fBits; }
  constexpr bool Empty() const { return fBits == 0; }
  constexpr bool operator==(const TSummaryBlocks&) const = default;

 private:
  uint16_t fBits = 0;
};

}  // namespace vm
