#pragma once
// Command payloads: the fixed binary records that nodes carry in a packet's data, described once
// and used by both ends (service nodes and client-library nodes alike).
//
// Every field is little-endian whatever the host's byte order, and a record is read field by field
// against the bytes that are really there: a packet too short for its record reads as false,
// never past its end. Bytes behind the last field are left alone (a newer peer may append fields).
//
// A payload is one small record type that lists its fields once, in wire order, in Fields(); the
// same list writes and reads it, so the two sides cannot drift apart:
//
//   // GCHG   0 u32 source group   4 u32 destination group
//   struct TGroupChangedPayload {
//     static constexpr uint32_t kCommand = MakeSignature("GCHG");
//     uint32_t SourceGroup = 0;
//     uint32_t DestGroup = 0;
//     template <class IO> bool Fields(IO& io) { return io.U32(SourceGroup) && io.U32(DestGroup); }
//   };
//
//   TVMKDSCommandRef packet = PayloadCommand(TGroupChangedPayload{3, 4});   // sender
//   TGroupChangedPayload r;
//   if (!ReadPayload(aCommand, r)) RaiseError(...);                         // receiver
//
// Field kinds: U8, U16, U32, I32, U64, I64 (integers), Bytes (a fixed-size byte array), and
// Utf16Sized (a UTF-8 text that travels as a u32 byte count followed by that many bytes of
// UTF-16LE). The tagged, self-describing form of larger objects is the serialiser's
// (common/utils/serialization.h), not this.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/vmkdsapi/commands.h"

namespace vm {

// Appends fields to a growing byte string.
class TPayloadWriter {
 public:
  bool U8(uint8_t aValue) { return Put(aValue, 1); }
  bool U16(uint16_t aValue) { return Put(aValue, 2); }
  bool U32(uint32_t aValue) { return Put(aValue, 4); }
  bool I32(int32_t aValue) { return Put(static_cast<uint32_t>(aValue), 4); }
  bool U64(uint64_t aValue) { return Put(aValue, 8); }
  bool I64(int64_t aValue) { return Put(static_cast<uint64_t>(aValue), 8); }
  template <std::size_t N>
  bool Bytes(const std::array<uint8_t, N>& aValue) {
    fBytes.append(reinterpret_cast<const char*>(aValue.data()), N);
    return true;
  }
  // u32 byte count, then the text as UTF-16LE.
  bool Utf16Sized(const std::string& aText);

  const std::string& Result() const { return fBytes; }
  std::string Take() { return std::move(fBytes); }

 private:
  bool Put(uint64_t aValue, int aSize) {
    for (int i = 0; i < aSize; ++i) fBytes.push_back(static_cast<char>((aValue >> (8 * i)) & 0xFF));
    return true;
  }
  std::string fBytes;
};

// Reads fields from a byte block in place. Every read checks the bytes left first; after the first
// failure every read fails and leaves its field as it was.
class TPayloadReader {
 public:
  explicit TPayloadReader(std::string_view aBytes) : fBytes(aBytes) {}
  // The reader keeps a view of the bytes: a temporary string would be gone before the first read.
  explicit TPayloadReader(std::string&&) = delete;

  bool U8(uint8_t& aValue) { return Get(aValue, 1); }
  bool U16(uint16_t& aValue) { return Get(aValue, 2); }
  bool U32(uint32_t& aValue) { return Get(aValue, 4); }
  bool I32(int32_t& aValue);
  bool U64(uint64_t& aValue) { return Get(aValue, 8); }
  bool I64(int64_t& aValue);
  template <std::size_t N>
  bool Bytes(std::array<uint8_t, N>& aValue) {
    if (!Has(N)) return Fail();
    for (std::size_t i = 0; i < N; ++i) aValue[i] = static_cast<uint8_t>(fBytes[fAt + i]);
    fAt += N;
    return true;
  }
  // A byte count that is odd or larger than what is left fails (the text is left as it was).
  bool Utf16Sized(std::string& aText);

  bool Ok() const { return fOk; }
  std::size_t Position() const { return fAt; }
  std::size_t Left() const { return fBytes.size() - fAt; }

 private:
  bool Has(std::size_t aCount) const { return fOk && Left() >= aCount; }
  bool Fail() {
    fOk = false;
    return false;
  }
  template <class T>
  bool Get(T& aValue, int aSize) {
    if (!Has(static_cast<std::size_t>(aSize))) return Fail();
    uint64_t v = 0;
    for (int i = aSize - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(fBytes[fAt + i]);
    aValue = static_cast<T>(v);
    fAt += static_cast<std::size_t>(aSize);
    return true;
  }

  std::string_view fBytes;
  std::size_t fAt = 0;
  bool fOk = true;
};

// The wire bytes of aRecord.
template <class T>
std::string WritePayload(T aRecord) {
  TPayloadWriter writer;
  aRecord.Fields(writer);
  return writer.Take();
}

// Fills aRecord from aBytes; false when aBytes is too short for it (aRecord is then partly filled,
// and should not be used).
template <class T>
bool ReadPayload(std::string_view aBytes, T& aRecord) {
  TPayloadReader reader(aBytes);
  return aRecord.Fields(reader) && reader.Ok();
}

// A packet's payload as bytes.
inline std::string_view PayloadBytes(const TVMKDSCommand& aCommand) {
  return {reinterpret_cast<const char*>(aCommand.Data()), aCommand.DataSize()};
}

template <class T>
bool ReadPayload(const TVMKDSCommand& aCommand, T& aRecord) {
  return ReadPayload(PayloadBytes(aCommand), aRecord);
}

// A new packet carrying aRecord (an empty packet when the record has no bytes).
template <class T>
TVMKDSCommandRef PayloadCommand(const T& aRecord) {
  const std::string bytes = WritePayload(aRecord);
  return TVMKDSCommandRef::Adopt(bytes.empty() ? TVMKDSCommand::CreateEmpty()
                                               : TVMKDSCommand::CreateCopyBuffer(bytes.data(), bytes.size()));
}

}  // namespace vm
