#pragma once
// Reading saved records within the bytes there are: the stream layer reads missing bytes as zero,
// so every fixed field and every length is checked against what is left before it is read.
#include <cstdint>
#include <string>
#include <vector>

#include "fontengine/core/fontstreams.h"

namespace vm::fe::checked {

inline void Need(TStream& aStream, int64_t aBytes) {
  if (aBytes < 0 || RemainingBytes(aStream) < aBytes) throw EReadError("Stream read error");
}

// A position aOffset bytes after aStart, within the stream.
inline void SeekWithin(TStream& aStream, int64_t aStart, int64_t aOffset) {
  if (aOffset < 0 || aStart + aOffset > aStream.Size()) throw EReadError("Stream read error");
  aStream.SetPosition(aStart + aOffset);
}

inline int32_t ReadInt32(TStream& aStream) {
  Need(aStream, 4);
  return ReadInteger(aStream);
}

// A UTF-16LE text after its Int32 character count.
inline std::u16string ReadText(TStream& aStream) {
  Need(aStream, 4);
  return ReadUnicodeString(aStream);
}

// The next aSize bytes.
inline std::vector<uint8_t> ReadBlock(TStream& aStream, uint32_t aSize) {
  Need(aStream, aSize);
  std::vector<uint8_t> bytes(aSize);
  if (aSize > 0 && aStream.Read(bytes.data(), aSize) != static_cast<int64_t>(aSize)) throw EReadError("Stream read error");
  return bytes;
}

// A UInt32BE byte count and that many bytes.
inline std::vector<uint8_t> ReadSizedBlock(TStream& aStream) {
  Need(aStream, 4);
  return ReadBlock(aStream, ReadUInt32BE(aStream));
}

// A UTF-16BE text after its big-endian byte length.
inline std::u16string ReadUTF16BEText(TStream& aStream) {
  Need(aStream, 2);
  const uint16_t bytes = ReadUInt16BE(aStream);
  Need(aStream, bytes);
  aStream.SetPosition(aStream.Position() - 2);
  return ReadUTF16BEStringWithLength(aStream);
}

// An Int32 written over the placeholder at aPosition; the stream stays where it was.
inline void WriteInt32At(TStream& aStream, int64_t aPosition, int32_t aValue) {
  const int64_t back = aStream.Position();
  aStream.SetPosition(aPosition);
  WriteInteger(aStream, aValue);
  aStream.SetPosition(back);
}

}  // namespace vm::fe::checked
