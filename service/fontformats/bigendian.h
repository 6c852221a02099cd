#pragma once
// TBigEndianReader: the one way font readers take numbers out of a file's bytes. A cursor over a
// block of memory owned by somebody else (no copy, no ownership) whose every read is checked
// against the block: a read that does not fit leaves the value and the position unchanged and
// answers false, so no offset, length or count found in a file can make a reader touch memory
// outside it. Multi-byte values are big-endian, as in every SFNT structure, and are converted to
// the machine's order as they are read.
//
// Offsets and sizes are 32-bit like the file sizes the readers accept; every sum of an offset
// and a length is computed in 64 bits, so no overflow can turn a bad range into a good one.
//
// Typical use in a table:
//   TBigEndianReader r = ...;                    // over the table's bytes, position 0
//   uint16_t count;
//   if (!r.ReadU16(count)) Integrity().AddIssue("Unable to read ...", TIssueType::itError);
//   TBigEndianReader sub;
//   if (!r.SubReader(offset, length, sub)) ...   // range outside the table
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace vm {

class TPointerStream;

class TBigEndianReader {
 public:
  // An empty reader (size 0).
  TBigEndianReader() = default;
  // aPosition beyond aSize is clamped to aSize.
  TBigEndianReader(const uint8_t* aData, uint32_t aSize, uint32_t aPosition = 0)
      : fData(aSize ? aData : nullptr), fSize(aData ? aSize : 0), fPosition(aPosition <= fSize ? aPosition : fSize) {}
  explicit TBigEndianReader(std::span<const uint8_t> aBytes)
      : TBigEndianReader(aBytes.data(), static_cast<uint32_t>(aBytes.size())) {}
  // Over aStream's whole block, starting at the stream's position.
  explicit TBigEndianReader(const TPointerStream& aStream);

  const uint8_t* Data() const { return fData; }
  uint32_t Size() const { return fSize; }
  uint32_t Position() const { return fPosition; }
  uint32_t Remaining() const { return fSize - fPosition; }
  std::span<const uint8_t> Bytes() const { return {fData, fSize}; }
  // True when aCount more bytes can be read from the position.
  bool Has(uint64_t aCount) const { return aCount <= Remaining(); }
  // True when aOffset .. aOffset + aLength lies inside the block.
  bool Contains(uint64_t aOffset, uint64_t aLength) const { return aOffset <= fSize && aLength <= fSize - aOffset; }

  // Moves to aPosition (0 .. Size); otherwise stays and answers false.
  bool Seek(uint64_t aPosition) {
    if (aPosition > fSize) return false;
    fPosition = static_cast<uint32_t>(aPosition);
    return true;
  }
  bool Skip(uint64_t aCount) { return Seek(fPosition + aCount); }

  bool ReadU8(uint8_t& aValue) { return ReadBE(aValue); }
  bool ReadS8(int8_t& aValue) { return ReadBE(aValue); }
  bool ReadU16(uint16_t& aValue) { return ReadBE(aValue); }
  bool ReadS16(int16_t& aValue) { return ReadBE(aValue); }
  bool ReadU24(uint32_t& aValue);
  bool ReadU32(uint32_t& aValue) { return ReadBE(aValue); }
  bool ReadS32(int32_t& aValue) { return ReadBE(aValue); }
  bool ReadU64(uint64_t& aValue) { return ReadBE(aValue); }
  // A tag as its signature: the four bytes read as a big-endian number ("head" = 0x68656164).
  bool ReadTag(uint32_t& aValue) { return ReadBE(aValue); }
  // aCount raw bytes.
  bool ReadBytes(void* aBuffer, uint32_t aCount) {
    if (!Has(aCount)) return false;
    if (aCount) std::memcpy(aBuffer, fData + fPosition, aCount);
    fPosition += aCount;
    return true;
  }
  // aCount raw bytes into aValue (resized); nothing is allocated for a count the block cannot hold.
  bool ReadBytes(std::string& aValue, uint32_t aCount);
  bool ReadBytes(std::vector<uint8_t>& aValue, uint32_t aCount);

  // Reads at an absolute offset without moving the position.
  bool U8At(uint64_t aOffset, uint8_t& aValue) const { return ValueAt(aOffset, aValue); }
  bool U16At(uint64_t aOffset, uint16_t& aValue) const { return ValueAt(aOffset, aValue); }
  bool S16At(uint64_t aOffset, int16_t& aValue) const { return ValueAt(aOffset, aValue); }
  bool U32At(uint64_t aOffset, uint32_t& aValue) const { return ValueAt(aOffset, aValue); }

  // A reader over aLength bytes at aOffset of this block (position 0), when they lie inside it.
  bool SubReader(uint64_t aOffset, uint64_t aLength, TBigEndianReader& aReader) const {
    if (!Contains(aOffset, aLength)) return false;
    aReader = TBigEndianReader(fData + aOffset, static_cast<uint32_t>(aLength));
    return true;
  }
  // The same, cut at the end of the block (an offset beyond the end gives an empty reader).
  TBigEndianReader ClampedSubReader(uint64_t aOffset, uint64_t aLength) const {
    if (aOffset >= fSize) return TBigEndianReader();
    uint64_t len = aLength < fSize - aOffset ? aLength : fSize - aOffset;
    return TBigEndianReader(fData + aOffset, static_cast<uint32_t>(len));
  }

  // Sum, modulo 2^32, of the block's big-endian 32-bit words; a final partial word counts with
  // its missing bytes as zero (the SFNT table checksum).
  uint32_t Checksum() const;

 private:
  template <class T>
  bool ValueAt(uint64_t aOffset, T& aValue) const {
    if (!Contains(aOffset, sizeof(T))) return false;
    uint64_t bits = 0;
    for (size_t k = 0; k < sizeof(T); ++k) bits = (bits << 8) | fData[aOffset + k];
    aValue = static_cast<T>(bits);
    return true;
  }
  template <class T>
  bool ReadBE(T& aValue) {
    if (!ValueAt(fPosition, aValue)) return false;
    fPosition += sizeof(T);
    return true;
  }

  const uint8_t* fData = nullptr;
  uint32_t fSize = 0;
  uint32_t fPosition = 0;
};

}  // namespace vm
