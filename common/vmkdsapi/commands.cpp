#include "common/vmkdsapi/commands.h"

#include <cstring>

#include "common/utils/exceptionhandler.h"
#include "common/utils/strings.h"

namespace vm {

namespace {

std::unique_ptr<uint8_t[]> AllocateBlock(std::size_t aTotalSize) {
  // Default-initialised: the payload is filled by the creator, the header is zeroed by the caller.
  return std::unique_ptr<uint8_t[]>(new uint8_t[aTotalSize]);
}

// The packet size that a checked wire image of aSize bytes needs.
std::size_t NeededSize(const void* aPacket, std::size_t aSize) {
  CheckPacketFrameSize(aSize);
  TVMKDSPacketHeader header;
  std::memcpy(&header, aPacket, sizeof header);
  CheckPacketHeader(header, aSize);
  return kVMKDSPacketHeaderSize + header.DataSize;
}

}  // namespace

TVMKDSCommand::TVMKDSCommand(std::unique_ptr<uint8_t[]> aBlock, uint32_t aTotalSize)
    : fBlock(std::move(aBlock)),
      fHeader(reinterpret_cast<TVMKDSPacketHeader*>(fBlock.get())),
      fTotalSize(aTotalSize),
      fData(fBlock.get() + kVMKDSPacketHeaderSize) {}

TVMKDSCommand::~TVMKDSCommand() { ClearData(); }

void TVMKDSCommand::ClearData() {
  if (fBlock && fTotalSize != 0) {
    fBlock.reset();
    fHeader = nullptr;
    fData = nullptr;
    fTotalSize = 0;
  }
}

TVMKDSCommand* TVMKDSCommand::Create(std::size_t aSize) {
  if (aSize > kVMKDSMaxDataSize)
    throw EVMKDSPacketException(SafeFormat("TVMKDSCommand.Create: A payload of %d bytes exceeds the limit of %d bytes",
                                           {uint64_t(aSize), uint64_t(kVMKDSMaxDataSize)}));
  const std::size_t total = kVMKDSPacketHeaderSize + aSize;
  auto block = AllocateBlock(total);
  std::memset(block.get(), 0, kVMKDSPacketHeaderSize);
  auto* command = new TVMKDSCommand(std::move(block), static_cast<uint32_t>(total));
  command->fHeader->DataSize = static_cast<uint32_t>(aSize);
  return command;
}

TVMKDSCommand* TVMKDSCommand::CreateCopyBuffer(const void* aBuffer, std::size_t aSize) {
  TVMKDSCommand* command = Create(aSize);
  if (aSize > 0) std::memcpy(command->fData, aBuffer, aSize);
  return command;
}

TVMKDSCommand* TVMKDSCommand::CreateEmpty() { return Create(0); }

TVMKDSCommand* TVMKDSCommand::CreateFromPacket(const void* aPacket, std::size_t aSize) {
  const std::size_t needed = NeededSize(aPacket, aSize);
  auto block = AllocateBlock(needed);
  std::memcpy(block.get(), aPacket, needed);
  return new TVMKDSCommand(std::move(block), static_cast<uint32_t>(needed));
}

TVMKDSCommand* TVMKDSCommand::CreateFromPacket(std::unique_ptr<uint8_t[]> aPacket, std::size_t aSize) {
  const std::size_t needed = NeededSize(aPacket.get(), aSize);
  if (needed == aSize) return new TVMKDSCommand(std::move(aPacket), static_cast<uint32_t>(needed));
  return CreateFromPacket(static_cast<const void*>(aPacket.get()), aSize);
}

int32_t TVMKDSCommand::RefInc() {
  CheckValidInstance();
  return fRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t TVMKDSCommand::RefDec() {
  CheckValidInstance();
  // Release ordering so that the holder that frees the packet sees every earlier holder's writes.
  return fRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
}

int32_t TVMKDSCommand::UnrefCommand(TVMKDSCommand* aCommand) {
  if (!aCommand) return 0;
  const int32_t count = aCommand->RefDec();
  if (count == 0) {
    delete aCommand;
    return 0;
  }
  if (count < 0) {
    TExceptionHandler::StoreInfo("UnrefCommand", "Negative value not allowed!");
    return 0;
  }
  return count;
}

std::string TVMKDSCommand::CommandTagAsString() const {
  TVMKDSCommandTag tag = CommandTag();
  return std::string(tag.data(), tag.size());
}

uint32_t TVMKDSCommand::GetTag(TVMKDSPacketTagRange aIndex) const {
  if (aIndex > 3) RaiseError("Tag index out of range %d", {aIndex});
  return fHeader->Tags[aIndex];
}

void TVMKDSCommand::SetTag(TVMKDSPacketTagRange aIndex, uint32_t aValue) {
  if (aIndex > 3) RaiseError("Tag index out of range %d", {aIndex});
  fHeader->Tags[aIndex] = aValue;
}

}  // namespace vm
