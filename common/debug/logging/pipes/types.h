#pragma once
// Log records and their wire form on the log viewer's pipe.
//
// Wire record (packed, little-endian, kWireRecordSize bytes in full; only the first Size bytes
// travel):
//   offset  size   field
//        0     4   Size         30 + 2 * Length
//        4     4   ConnectID    viewer connection id
//        8     4   ThreadID     the logging thread
//       12     8   Time         signed time stamp
//       20     2   MessageType  TMessageType
//       22     4   Tag          log tag
//       26     4   Length       UTF-16 code units of Text
//       30 16192   Text         up to 8096 code units, a zero code unit behind when shorter
// The viewer's answer has the same layout.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vm {

enum class TMessageType : uint16_t {
  mtCommand = 0,
  mtInfo = 1,
  mtWatch = 2,
  mtCounterTouch = 3,
  mtCounterRelease = 4,
  mtSystem = 5,
  mtAlert = 6,
};

// One log record in memory.
struct TNamedPipeObject {
  uint32_t ConnectID = 0;  // set just before sending
  uint32_t ThreadID = 0;
  int64_t Time = 0;
  TMessageType MessageType = TMessageType::mtInfo;
  uint32_t Tag = 0;
  std::u16string LogMessage;
};

// The client's queue of records; it owns them.
using TNamedPipeObjectList = std::vector<std::unique_ptr<TNamedPipeObject>>;

namespace logpipe {

inline constexpr size_t kMaxTextUnits = 8096;
inline constexpr size_t kHeaderSize = 30;
inline constexpr size_t kWireRecordSize = kHeaderSize + 2 * kMaxTextUnits;  // 16222

inline constexpr size_t kOffsetSize = 0;
inline constexpr size_t kOffsetConnectID = 4;
inline constexpr size_t kOffsetThreadID = 8;
inline constexpr size_t kOffsetTime = 12;
inline constexpr size_t kOffsetMessageType = 20;
inline constexpr size_t kOffsetTag = 22;
inline constexpr size_t kOffsetLength = 26;
inline constexpr size_t kOffsetText = 30;

using WireRecord = std::array<uint8_t, kWireRecordSize>;

// Fills aRecord (zeroed first) from aObject, the text cut to kMaxTextUnits code units and its
// Length cut at the first zero code unit; returns Size, the number of bytes to send.
uint32_t EncodeRecord(const TNamedPipeObject& aObject, WireRecord& aRecord);

// The text of an answer of which aBytesRead bytes arrived: the Text field up to its first zero
// code unit, cut to the answer's Length and to the bytes that really arrived.
std::u16string DecodeAnswerText(const WireRecord& aAnswer, size_t aBytesRead);

}  // namespace logpipe
}  // namespace vm
