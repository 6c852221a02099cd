#pragma once
// The serialiser and deserialiser of the binary value format: every value is its type letter, a
// 32-bit little-endian byte length (only for "A", "U", "W", "r" and "x"), the payload and the
// separator "|". A stream is the plain concatenation of values; the order is the contract.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/utils/readerwriter.h"

namespace vm {

constexpr char kValueSeparator = '|';

// True for the letters whose values carry a byte length.
constexpr bool HasLengthField(char aType) {
  return aType == 'A' || aType == 'U' || aType == 'W' || aType == 'r' || aType == 'x';
}

class TBinarySerializer : public TBinaryWriter {
  VM_CLASS(TBinarySerializer, EWriteException)

  void WriteHeader(char aType, int64_t aSize) override;
  void WriteTrailer(char aType) override;
};

class TBinaryDeSerializer : public TBinaryReader {
  VM_CLASS(TBinaryDeSerializer, EReadException)
  using TBinaryReader::TBinaryReader;
  explicit TBinaryDeSerializer(std::string_view aData) : TBinaryReader(aData.data(), aData.size()) {}
  // The reader works in place: a temporary string would be gone before the first read.
  explicit TBinaryDeSerializer(std::string&&) = delete;

  void ReadTrailer(char aType) override;
  void ReadHeader(char& aType, int64_t& aSize) override;

  // The letter of the next value; consumes nothing.
  char NextTokenType() const;
};

}  // namespace vm
