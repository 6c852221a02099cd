#include "common/vmkdsapi/packets.h"

#include "common/utils/strings.h"

namespace vm {

void CheckPacketFrameSize(uint64_t aFrameSize) {
  if (aFrameSize < kVMKDSPacketHeaderSize)
    throw EVMKDSPacketException(SafeFormat("Malformed packet: %d bytes cannot hold the %d-byte header",
                                           {aFrameSize, uint64_t(kVMKDSPacketHeaderSize)}));
  if (aFrameSize > kVMKDSMaxPacketSize)
    throw EVMKDSPacketException(SafeFormat("Malformed packet: %d bytes exceed the limit of %d bytes",
                                           {aFrameSize, uint64_t(kVMKDSMaxPacketSize)}));
}

void CheckPacketHeader(const TVMKDSPacketHeader& aHeader, uint64_t aFrameSize) {
  CheckPacketFrameSize(aFrameSize);
  if (aHeader.DataSize > aFrameSize - kVMKDSPacketHeaderSize)
    throw EVMKDSPacketException(SafeFormat("Malformed packet: DataSize %d exceeds the %d payload bytes of the frame",
                                           {aHeader.DataSize, aFrameSize - kVMKDSPacketHeaderSize}));
}

}  // namespace vm
