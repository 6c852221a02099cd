#include "common/utils/serialization.h"

namespace vm {

void TBinarySerializer::WriteHeader(char aType, int64_t aSize) {
  if (!HasLengthField(aType)) {
    InternalWrite(&aType, 1);
    return;
  }
  const auto size = static_cast<uint32_t>(aSize);
  const uint8_t header[5] = {static_cast<uint8_t>(aType), static_cast<uint8_t>(size),
                             static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16),
                             static_cast<uint8_t>(size >> 24)};
  InternalWrite(header, sizeof(header));
}

void TBinarySerializer::WriteTrailer(char) { InternalWrite(&kValueSeparator, 1); }

void TBinaryDeSerializer::ReadHeader(char& aType, int64_t& aSize) {
  InternalRead(&aType, 1);
  if (HasLengthField(aType)) {
    uint8_t b[4];
    InternalRead(b, 4);
    aSize = static_cast<int64_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                 (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
  }
}

void TBinaryDeSerializer::ReadTrailer(char) {
  char c;
  InternalRead(&c, 1);
  if (c != kValueSeparator) RaiseError("Expecting \"|\"");
}

char TBinaryDeSerializer::NextTokenType() const {
  char c;
  InternalPeek(&c, 1);
  return c;
}

}  // namespace vm
