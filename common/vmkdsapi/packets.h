#pragma once
// The wire form of a command packet: a fixed 68-byte header of seventeen little-endian 32-bit
// fields, followed by DataSize payload bytes. One packet travels as exactly one pipe message.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/utils/exceptions.h"

namespace vm {

static_assert(std::endian::native == std::endian::little,
              "packet headers are read and written in memory order, which must be little-endian");

// A packet whose header does not fit its frame, or a frame beyond the size limit.
VM_EXCEPTION(EVMKDSPacketException, Exception);

// Priority of a packet in its sending socket's out-queue. The order of the values is fixed and is
// not ascending by urgency: the three upper levels go to the head of the queue, the rest to its end.
enum TVMKDSPacketPriority : uint32_t {
  ppNormal = 0,
  ppUltraLow = 1,
  ppLow = 2,
  ppHigh = 3,
  ppUltraHigh = 4,
  ppEmergency = 5,
};

// True for the levels that a sending socket queues at the head.
constexpr bool IsHeadOfQueuePriority(uint32_t aPriority) {
  return aPriority == ppHigh || aPriority == ppUltraHigh || aPriority == ppEmergency;
}

// A four-character code: the letters in reading order at increasing addresses, so that read as a
// little-endian 32-bit value the first letter is the low byte ("HAND" is 0x444E4148).
using TVMKDSCommandTag = std::array<char, 4>;

struct TVMKDSCommandSignature {
  uint32_t Signature = 0;

  TVMKDSCommandTag Tag() const {
    return {static_cast<char>(Signature), static_cast<char>(Signature >> 8), static_cast<char>(Signature >> 16),
            static_cast<char>(Signature >> 24)};
  }
};

// The 32-bit value of a four-letter code; MakeSignature("HAND") == 0x444E4148.
constexpr uint32_t MakeSignature(std::string_view aCode) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < 4 && i < aCode.size(); ++i) v |= uint32_t(uint8_t(aCode[i])) << (8 * i);
  return v;
}
constexpr uint32_t MakeSignature(const TVMKDSCommandTag& aTag) {
  return MakeSignature(std::string_view(aTag.data(), aTag.size()));
}

using TVMKDSPacketTagRange = uint32_t;  // 0..3
using TVMKDSPacketTags = std::array<uint32_t, 4>;

struct TVMKDSPacketHeader {
  uint32_t Version;    // reserved: always 0, never read
  uint32_t Size;       // reserved: always 0, never read
  uint32_t SourceCID;  // connection the packet arrived on (set by the receiving socket)
  uint32_t DestCID;    // connection the packet is for; kAllConnections = every active one
  uint32_t SourceNID;  // node id of the sender
  uint32_t DestNID;    // node id of the receiver; 0 = the receiving router, kAllNodes = every node
  uint32_t SourcePID;  // the sending node's packet counter, first value 1
  uint32_t DestPID;    // for a reply, the SourcePID of the request; otherwise 0
  uint32_t Priority;   // TVMKDSPacketPriority
  uint32_t Command;    // four-character command code
  TVMKDSPacketTags Tags;
  uint32_t DataSize;   // payload bytes that follow the header
  uint32_t DataSum;    // reserved: always 0, never read
  uint32_t Checksum;   // reserved: always 0, never read
};
using PVMKDSPacketHeader = TVMKDSPacketHeader*;

inline constexpr std::size_t kVMKDSPacketHeaderSize = 68;
static_assert(sizeof(TVMKDSPacketHeader) == kVMKDSPacketHeaderSize);
static_assert(offsetof(TVMKDSPacketHeader, Command) == 36);
static_assert(offsetof(TVMKDSPacketHeader, Tags) == 40);
static_assert(offsetof(TVMKDSPacketHeader, DataSize) == 56);
static_assert(offsetof(TVMKDSPacketHeader, Checksum) == 64);

// DestCID of a packet for every active connection; DestNID of a packet for every node.
inline constexpr uint32_t kAllConnections = 0xFFFFFFFFu;
inline constexpr uint32_t kAllNodes = 0xFFFFFFFFu;

// The largest packet (header and payload) that is built or accepted. Whole font files travel in
// font summaries, so the limit is generous; it keeps a peer from making a receiver allocate
// without bound.
inline constexpr std::size_t kVMKDSMaxPacketSize = 256u * 1024u * 1024u;
inline constexpr std::size_t kVMKDSMaxDataSize = kVMKDSMaxPacketSize - kVMKDSPacketHeaderSize;

// Raises EVMKDSPacketException unless a frame of aFrameSize bytes may hold a packet: at least a
// header and at most kVMKDSMaxPacketSize. A receiver calls it before allocating for a message.
void CheckPacketFrameSize(uint64_t aFrameSize);

// Raises EVMKDSPacketException unless aHeader describes a packet that fits a frame of aFrameSize
// bytes (the frame size check above, and DataSize not beyond the frame).
void CheckPacketHeader(const TVMKDSPacketHeader& aHeader, uint64_t aFrameSize);

}  // namespace vm
