/*
 * Packs a log record into the byte buffer for the viewer's pipe and reads the text back out of an
 * answer. Numbers are moved byte by byte, so the layout depends on neither the host's byte order
 * nor struct padding. Encoding writes Length and Size last, because both depend on where the first
 * zero code unit lies. Decoding bounds the text by the answer's Length as well as by the bytes
 * read.
 */
#include "common/debug/logging/pipes/types.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace vm::logpipe {

namespace {

template <class T>
void PutLE(WireRecord& aRecord, size_t aOffset, T aValue) {
  using U = std::make_unsigned_t<T>;
  // Shifting the unsigned copy keeps the bits of a negative Time as they are.
  U v = static_cast<U>(aValue);
  for (size_t i = 0; i < sizeof(T); ++i) aRecord[aOffset + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLE32(const WireRecord& aRecord, size_t aOffset) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(aRecord[aOffset + i]) << (8 * i);
  return v;
}

char16_t TextUnit(const WireRecord& aRecord, size_t aIndex) {
  const size_t at = kOffsetText + 2 * aIndex;
  return static_cast<char16_t>(aRecord[at] | (aRecord[at + 1] << 8));
}

}  // namespace

uint32_t EncodeRecord(const TNamedPipeObject& aObject, WireRecord& aRecord) {
  aRecord.fill(0);
  const size_t units = std::min(aObject.LogMessage.size(), kMaxTextUnits);
  PutLE<uint32_t>(aRecord, kOffsetConnectID, aObject.ConnectID);
  PutLE<uint32_t>(aRecord, kOffsetThreadID, aObject.ThreadID);
  PutLE<int64_t>(aRecord, kOffsetTime, aObject.Time);
  PutLE<uint16_t>(aRecord, kOffsetMessageType, static_cast<uint16_t>(aObject.MessageType));
  PutLE<uint32_t>(aRecord, kOffsetTag, aObject.Tag);
  size_t length = units;
  for (size_t i = 0; i < units; ++i) {
    const char16_t c = aObject.LogMessage[i];
    // Only the first zero unit changes length, as it equals units until then. "ab", a zero and "c"
    // give units 4, length 2 and Size 34; the "c" is written but lies past Size.
    if (c == 0 && length == units) length = i;
    aRecord[kOffsetText + 2 * i] = static_cast<uint8_t>(c & 0xFF);
    aRecord[kOffsetText + 2 * i + 1] = static_cast<uint8_t>(c >> 8);
  }
  PutLE<uint32_t>(aRecord, kOffsetLength, static_cast<uint32_t>(length));
  const uint32_t size = static_cast<uint32_t>(kHeaderSize + 2 * length);
  PutLE<uint32_t>(aRecord, kOffsetSize, size);
  return size;
}

std::u16string DecodeAnswerText(const WireRecord& aAnswer, size_t aBytesRead) {
  if (aBytesRead <= kHeaderSize) return {};
  // An odd last byte is dropped: 35 bytes read give (35 - 30) / 2 = 2 units.
  const size_t arrived = std::min((aBytesRead - kHeaderSize) / 2, kMaxTextUnits);
  const size_t length = std::min<size_t>(GetLE32(aAnswer, kOffsetLength), arrived);
  std::u16string text;
  for (size_t i = 0; i < length; ++i) {
    const char16_t c = TextUnit(aAnswer, i);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

}  // namespace vm::logpipe
