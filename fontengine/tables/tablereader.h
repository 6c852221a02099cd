#pragma once
// The common ground of the parsed table classes: TBinaryTable reads its table from the bytes that
// follow a stream's position and writes it as one block, and TPaddedReader reads table bytes
// through bigendian.h with the sfnt tables' rule for short data: a value that lies past the end
// of the table reads as 0 (a short 'head', 'hmtx' or 'post' loses values, never reads outside
// its bytes). Readers that must not guess (counts that size an allocation) check with Has first.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fontengine/core/bigendian.h"
#include "fontengine/tables/tablebase.h"

namespace vm::fe {

class TPaddedReader {
 public:
  explicit TPaddedReader(std::span<const uint8_t> aBytes) : fReader(aBytes), fData(aBytes.data()) {}

  size_t Size() const { return fReader.Size(); }
  bool Has(size_t aOffset, size_t aCount) const { return fReader.Has(aOffset, aCount); }
  const TBigEndianReader& Reader() const { return fReader; }

  // The values inside the bytes are decoded in place: a table of a value per glyph reads them
  // by the ten thousand.
  uint8_t U8(size_t aOffset) const { return Has(aOffset, 1) ? fData[aOffset] : 0; }
  uint16_t U16(size_t aOffset) const {
    return Has(aOffset, 2) ? static_cast<uint16_t>(fData[aOffset] << 8 | fData[aOffset + 1]) : 0;
  }
  int16_t S16(size_t aOffset) const { return static_cast<int16_t>(U16(aOffset)); }
  uint32_t U24(size_t aOffset) const {
    return Has(aOffset, 3) ? static_cast<uint32_t>(U8(aOffset)) << 16 | U16(aOffset + 1) : 0;
  }
  uint32_t U32(size_t aOffset) const {
    return Has(aOffset, 4) ? static_cast<uint32_t>(fData[aOffset]) << 24 | static_cast<uint32_t>(fData[aOffset + 1]) << 16 |
                                 static_cast<uint32_t>(fData[aOffset + 2]) << 8 | fData[aOffset + 3]
                           : 0;
  }
  int32_t S32(size_t aOffset) const { return static_cast<int32_t>(U32(aOffset)); }
  int64_t S64(size_t aOffset) const {
    return static_cast<int64_t>(static_cast<uint64_t>(U32(aOffset)) << 32 | U32(aOffset + 4));
  }

  // Sequential reading from Position, which each call advances by the value's size.
  size_t Position() const { return fPosition; }
  void SetPosition(size_t aPosition) { fPosition = aPosition; }
  uint8_t NextU8() { return U8(Advance(1)); }
  uint16_t NextU16() { return U16(Advance(2)); }
  int16_t NextS16() { return S16(Advance(2)); }
  uint32_t NextU24() { return U24(Advance(3)); }
  uint32_t NextU32() { return U32(Advance(4)); }
  int32_t NextS32() { return S32(Advance(4)); }
  int64_t NextS64() { return S64(Advance(8)); }
  TFixedRec NextFixed() { return TFixedRec::FromInt32(NextS32()); }

 private:
  size_t Advance(size_t aCount) {
    const size_t at = fPosition;
    fPosition = at > SIZE_MAX - aCount ? SIZE_MAX : at + aCount;
    return at;
  }
  TBigEndianReader fReader;
  const uint8_t* fData;  // no byte is read where fReader has none
  size_t fPosition = 0;
};

// The bytes from aStream's position to its end (the position moves to the end).
std::vector<uint8_t> ReadRemainingBytes(TStream& aStream);
void WriteAllBytes(TStream& aStream, std::span<const uint8_t> aBytes);

// Raises FontException "Creating Fonttable <class> with tag <tag>" unless aGivenTag is aOwnTag
// (both blank-padded to four characters).
void CheckTableTag(std::string_view aClassName, std::string_view aOwnTag, std::string_view aGivenTag);

// Warns "Integrity: <aWhat> SearchRange not correct (found should be expected)." and the same for
// entrySelector and rangeShift, for each value that differs.
void WarnBinarySearchHeader(const TBinarySearchHeader& aFound, const TBinarySearchHeader& aExpected, std::string_view aWhat);

// A table class that parses its bytes: the stream forms go through LoadFromBytes and SaveToBytes.
class TBinaryTable : public TFontTable {
 public:
  using TFontTable::TFontTable;
  virtual void LoadFromBytes(std::span<const uint8_t> aBytes) = 0;
  virtual std::vector<uint8_t> SaveToBytes() = 0;
  // The table from aStream's position to its end.
  void LoadFromStream(TStream& aStream) override;
  void SaveToStream(TStream& aStream) override;
};

}  // namespace vm::fe
