#pragma once
// A read-only cursor over a block of memory owned by somebody else: typed little-endian reads,
// peeks and seeks that never copy, own or free the block, and never raise for lack of data. It
// shares TSeekOrigin with TStream but is not one (no writing, no virtual calls, 32-bit sizes).
#include <cstdint>
#include <string>

#include "common/streams/stream.h"
#include "common/utils/exceptions.h"

namespace vm {

VM_EXCEPTION(EPointerStreamException, Exception);

class TPointerStream {
 public:
  // Raises EPointerStreamException for a null aMemory.
  TPointerStream(const void* aMemory, uint32_t aSize);

  const uint8_t* Memory() const { return fMemory; }
  uint32_t Size() const { return fSize; }
  int64_t Position() const { return fPosition; }
  void SetPosition(int64_t aPosition) { Seek(static_cast<int32_t>(aPosition), TSeekOrigin::soBeginning); }
  // The byte at the position, or null at the end.
  const uint8_t* MemoryAtPosition() const { return fPosition < fSize ? fMemory + fPosition : nullptr; }

  // Copy up to aSize bytes (fewer at the end) and return the count.
  uint32_t Peek(void* aBuffer, uint32_t aSize) const;
  uint32_t Read(void* aBuffer, uint32_t aSize);
  // All or nothing.
  bool TryPeek(void* aBuffer, uint32_t aSize) const;
  bool TryRead(void* aBuffer, uint32_t aSize);
  bool TestSize(uint32_t aSize) const { return aSize <= fSize - fPosition; }

  bool PeekBool(bool& aValue) const;
  bool PeekByte(uint8_t& aValue) const { return TryPeek(&aValue, 1); }
  bool PeekShortInt(int8_t& aValue) const { return TryPeek(&aValue, 1); }
  bool PeekSmallInt(int16_t& aValue) const { return PeekLE(aValue); }
  bool PeekWord(uint16_t& aValue) const { return PeekLE(aValue); }
  bool PeekCardinal(uint32_t& aValue) const { return PeekLE(aValue); }
  bool PeekInteger(int32_t& aValue) const { return PeekLE(aValue); }
  bool PeekInt64(int64_t& aValue) const { return PeekLE(aValue); }
  bool PeekUInt64(uint64_t& aValue) const { return PeekLE(aValue); }

  bool ReadBool(bool& aValue);
  bool ReadByte(uint8_t& aValue) { return TryRead(&aValue, 1); }
  bool ReadShortInt(int8_t& aValue) { return TryRead(&aValue, 1); }
  bool ReadSmallInt(int16_t& aValue) { return ReadLE(aValue); }
  bool ReadWord(uint16_t& aValue) { return ReadLE(aValue); }
  bool ReadCardinal(uint32_t& aValue) { return ReadLE(aValue); }
  bool ReadInteger(int32_t& aValue) { return ReadLE(aValue); }
  bool ReadInt64(int64_t& aValue) { return ReadLE(aValue); }
  bool ReadUInt64(uint64_t& aValue) { return ReadLE(aValue); }

  // aLength bytes. When fewer remain the string is left empty (nothing is allocated for a length
  // the block cannot hold) and the result is false.
  bool ReadAnsiString(std::string& aValue, uint32_t aLength);
  // aLength UTF-16LE code units, as they are stored; same failure rule.
  bool ReadWideString(std::u16string& aValue, uint32_t aLength);
  // aLength UTF-16LE code units, converted to UTF-8; empty and false when fewer remain.
  bool ReadString(std::string& aValue, uint32_t aLength);
  // Never read anything.
  bool PeekAnsiString(std::string&, uint32_t) const { return false; }
  bool PeekWideString(std::u16string&, uint32_t) const { return false; }

  // Moves to the target when it lies within 0..Size, otherwise stays; returns the position.
  int32_t Seek(int32_t aOffset, TSeekOrigin aOrigin);
  bool TrySeek(int32_t aOffset, TSeekOrigin aOrigin);
  void Rewind() { Seek(0, TSeekOrigin::soBeginning); }

 private:
  int64_t SeekTarget(int32_t aOffset, TSeekOrigin aOrigin) const;
  template <class T>
  bool PeekLE(T& aValue) const {
    uint8_t b[sizeof(T)];
    if (!TryPeek(b, sizeof(T))) return false;
    aValue = Decode<T>(b);
    return true;
  }
  template <class T>
  bool ReadLE(T& aValue) {
    if (!PeekLE(aValue)) return false;
    fPosition += sizeof(T);
    return true;
  }
  template <class T>
  static T Decode(const uint8_t* b) {
    uint64_t bits = 0;
    for (size_t k = 0; k < sizeof(T); ++k) bits |= static_cast<uint64_t>(b[k]) << (8 * k);
    return static_cast<T>(bits);
  }

  const uint8_t* fMemory;
  uint32_t fSize;
  int64_t fPosition = 0;
};

}  // namespace vm
