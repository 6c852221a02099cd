#pragma once
// TBigEndianReader and TBigEndianWriter: the engine's one codec of big-endian values, as sfnt
// tables and font files store them. Every table reader decodes through the reader and every table
// writer encodes through the writer, whether the bytes sit in memory or come from a stream
// (fontstreams.h's ReadUInt16BE and kin decode the bytes they got with it).
//
// The reader checks before it reads: a value that does not lie wholly inside the bytes raises
// EReadError and leaves the position where it was. Readers that tolerate short data ask Has first.
// The reader does not own its bytes; they must outlive it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm::fe {

// A stream could not deliver or take all the bytes of a counted block, or a value lies past the
// end of its bytes.
VM_EXCEPTION(EReadError, Exception);
VM_EXCEPTION(EWriteError, Exception);

class TBigEndianReader {
 public:
  TBigEndianReader(const uint8_t* aData, size_t aSize) : fData(aData), fSize(aData ? aSize : 0) {}
  explicit TBigEndianReader(std::span<const uint8_t> aBytes) : TBigEndianReader(aBytes.data(), aBytes.size()) {}

  size_t Size() const { return fSize; }
  size_t Position() const { return fPosition; }
  size_t Remaining() const { return fSize - fPosition; }
  // Raises EReadError past the end; the end itself is a valid position.
  void Seek(size_t aPosition);
  // Whether aCount bytes from aOffset lie inside the bytes.
  bool Has(size_t aOffset, size_t aCount) const { return aOffset <= fSize && aCount <= fSize - aOffset; }

  // At the position, which they advance.
  uint8_t ReadUInt8() { return static_cast<uint8_t>(Next(1)); }
  uint16_t ReadUInt16() { return static_cast<uint16_t>(Next(2)); }
  int16_t ReadInt16() { return static_cast<int16_t>(Next(2)); }
  uint32_t ReadUInt24() { return static_cast<uint32_t>(Next(3)); }
  uint32_t ReadUInt32() { return static_cast<uint32_t>(Next(4)); }
  int32_t ReadInt32() { return static_cast<int32_t>(Next(4)); }
  uint64_t ReadUInt64() { return Next(8); }
  // An unsigned value of aCount bytes (1 to 8).
  uint64_t ReadUnsigned(size_t aCount) { return Next(aCount); }

  // At an absolute offset; the position stays.
  uint8_t UInt8At(size_t aOffset) const { return static_cast<uint8_t>(At(aOffset, 1)); }
  uint16_t UInt16At(size_t aOffset) const { return static_cast<uint16_t>(At(aOffset, 2)); }
  int16_t Int16At(size_t aOffset) const { return static_cast<int16_t>(At(aOffset, 2)); }
  uint32_t UInt32At(size_t aOffset) const { return static_cast<uint32_t>(At(aOffset, 4)); }
  std::span<const uint8_t> BytesAt(size_t aOffset, size_t aCount) const;
  // aOut.size() 16-bit values from aOffset into aOut, in one check and one pass (a record's
  // fields, a text of UTF-16BE code units).
  void UInt16sAt(size_t aOffset, std::span<uint16_t> aOut) const;
  void UInt16sAt(size_t aOffset, std::span<char16_t> aOut) const;

 private:
  uint64_t At(size_t aOffset, size_t aCount) const;
  uint64_t Next(size_t aCount) {
    const uint64_t v = At(fPosition, aCount);
    fPosition += aCount;
    return v;
  }
  const uint8_t* fData;
  size_t fSize;
  size_t fPosition = 0;
};

// Appends big-endian values to a byte vector (not owned), or patches values already written.
class TBigEndianWriter {
 public:
  explicit TBigEndianWriter(std::vector<uint8_t>& aOut) : fOut(aOut) {}

  size_t Size() const { return fOut.size(); }
  void WriteUInt8(uint8_t aValue) { Append(aValue, 1); }
  void WriteUInt16(uint16_t aValue) { Append(aValue, 2); }
  void WriteInt16(int16_t aValue) { Append(static_cast<uint16_t>(aValue), 2); }
  void WriteUInt24(uint32_t aValue) { Append(aValue & 0xFFFFFF, 3); }
  void WriteUInt32(uint32_t aValue) { Append(aValue, 4); }
  void WriteInt32(int32_t aValue) { Append(static_cast<uint32_t>(aValue), 4); }
  void WriteUInt64(uint64_t aValue) { Append(aValue, 8); }
  // The low aCount bytes of aValue (1 to 8).
  void WriteUnsigned(uint64_t aValue, size_t aCount) { Append(aValue, aCount); }
  void WriteBytes(std::span<const uint8_t> aBytes) { fOut.insert(fOut.end(), aBytes.begin(), aBytes.end()); }
  // Each value as a 16-bit value, or (WriteUInt8s) each unit as its low byte, in one pass.
  void WriteUInt16s(std::span<const uint16_t> aValues);
  void WriteUInt16s(std::span<const char16_t> aUnits);
  void WriteUInt8s(std::span<const char16_t> aUnits);
  // Overwrites two bytes already written; raises EWriteError past the end.
  void PutUInt16At(size_t aOffset, uint16_t aValue);
  void PutUInt32At(size_t aOffset, uint32_t aValue);

 private:
  void Append(uint64_t aValue, size_t aCount);
  void Put(size_t aOffset, uint64_t aValue, size_t aCount);
  std::vector<uint8_t>& fOut;
};

// aValue's low aCount bytes into aOut[0 .. aCount), most significant first; the decoding back.
void EncodeBigEndian(uint64_t aValue, uint8_t* aOut, size_t aCount);
uint64_t DecodeBigEndian(const uint8_t* aBytes, size_t aCount);

}  // namespace vm::fe
