#pragma once
// The command packet object: one heap block holding the 68-byte header and, right behind it, the
// payload. A packet is shared by reference count between the node that builds it, the socket that
// queues or reads it, the router and the receiving node; the last holder frees it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/lists/threadlist.h"
#include "common/utils/exceptions.h"
#include "common/vmkdsapi/packets.h"

namespace vm {

class TVMKDSCommand : public TObjectEx {
  VM_CLASS(TVMKDSCommand, Exception)

  // Each factory returns a packet holding one reference, which belongs to the caller.

  // A packet with aSize payload bytes: header zeroed, DataSize = aSize, payload not cleared (the
  // creator fills it). A size beyond kVMKDSMaxDataSize raises EVMKDSPacketException.
  static TVMKDSCommand* Create(std::size_t aSize);
  // Create, then copy aSize bytes from aBuffer into the payload.
  static TVMKDSCommand* CreateCopyBuffer(const void* aBuffer, std::size_t aSize);
  // A packet without payload: a 68-byte message that carries only its header.
  static TVMKDSCommand* CreateEmpty();
  // A packet from a received wire image of aSize bytes (header and payload). The header is checked
  // against the frame (CheckPacketHeader; EVMKDSPacketException when it does not fit), and only
  // the 68 + DataSize bytes the packet needs are kept: bytes behind the payload are dropped.
  static TVMKDSCommand* CreateFromPacket(const void* aPacket, std::size_t aSize);
  // The same, taking over aPacket. The block itself is kept only when it holds exactly the packet;
  // a larger receive buffer is released and the packet keeps a copy of its own bytes.
  static TVMKDSCommand* CreateFromPacket(std::unique_ptr<uint8_t[]> aPacket, std::size_t aSize);

  // Reference counting (interlocked). Whoever keeps a packet beyond the call that handed it over
  // takes a reference first and later lets go with UnrefCommand.
  int32_t RefInc();
  int32_t RefDec();
  int32_t RefCount() const { return fRefCount.load(std::memory_order_acquire); }
  // Drops one reference: at 0 the packet is freed; below 0 it is left alone, the fault is recorded
  // for error reports and 0 is returned; otherwise the new count is returned.
  static int32_t UnrefCommand(TVMKDSCommand* aCommand);

  // Frees the block (the header and payload are gone afterwards; only the destructor needs it).
  void ClearData();

  TVMKDSPacketHeader* Header() const { return fHeader; }
  uint8_t* Data() const { return fData; }
  uint32_t DataSize() const { return fHeader->DataSize; }
  // Length of the block: 68 + DataSize for every packet, built locally or received.
  uint32_t TotalSize() const { return fTotalSize; }
  // The bytes a socket sends: the whole block.
  std::span<const uint8_t> WireImage() const {
    return {reinterpret_cast<const uint8_t*>(fHeader), fTotalSize};
  }

  uint32_t CommandSig() const { return fHeader->Command; }
  void SetCommandSig(uint32_t aValue) { fHeader->Command = aValue; }
  TVMKDSCommandTag CommandTag() const { return TVMKDSCommandSignature{fHeader->Command}.Tag(); }
  void SetCommandTag(const TVMKDSCommandTag& aTag) { fHeader->Command = MakeSignature(aTag); }
  // The four code bytes as four characters (a code of 0 gives four NUL characters).
  std::string CommandTagAsString() const;

  uint32_t DestCID() const { return fHeader->DestCID; }
  void SetDestCID(uint32_t aValue) { fHeader->DestCID = aValue; }
  uint32_t DestNID() const { return fHeader->DestNID; }
  void SetDestNID(uint32_t aValue) { fHeader->DestNID = aValue; }
  uint32_t DestPID() const { return fHeader->DestPID; }
  void SetDestPID(uint32_t aValue) { fHeader->DestPID = aValue; }
  TVMKDSPacketPriority Priority() const { return static_cast<TVMKDSPacketPriority>(fHeader->Priority); }
  void SetPriority(TVMKDSPacketPriority aValue) { fHeader->Priority = aValue; }
  uint32_t SourceCID() const { return fHeader->SourceCID; }
  void SetSourceCID(uint32_t aValue) { fHeader->SourceCID = aValue; }
  uint32_t SourceNID() const { return fHeader->SourceNID; }
  void SetSourceNID(uint32_t aValue) { fHeader->SourceNID = aValue; }
  uint32_t SourcePID() const { return fHeader->SourcePID; }
  void SetSourcePID(uint32_t aValue) { fHeader->SourcePID = aValue; }

  // User tag aIndex (0..3); an index above 3 raises "Tag index out of range %d".
  uint32_t GetTag(TVMKDSPacketTagRange aIndex) const;
  void SetTag(TVMKDSPacketTagRange aIndex, uint32_t aValue);

  TVMKDSCommand(const TVMKDSCommand&) = delete;
  TVMKDSCommand& operator=(const TVMKDSCommand&) = delete;

 private:
  TVMKDSCommand(std::unique_ptr<uint8_t[]> aBlock, uint32_t aTotalSize);
  ~TVMKDSCommand() override;

  std::unique_ptr<uint8_t[]> fBlock;  // header then payload, owned
  TVMKDSPacketHeader* fHeader = nullptr;
  uint32_t fTotalSize = 0;
  uint8_t* fData = nullptr;  // fHeader + 68
  std::atomic<int32_t> fRefCount{1};
};

// One counted reference to a packet, let go when the holder goes away.
class TVMKDSCommandRef {
 public:
  TVMKDSCommandRef() = default;
  // Takes over a reference the caller already holds (as returned by the factories).
  static TVMKDSCommandRef Adopt(TVMKDSCommand* aCommand) { return TVMKDSCommandRef(aCommand); }
  // Takes a new reference.
  static TVMKDSCommandRef Share(TVMKDSCommand* aCommand) {
    if (aCommand) aCommand->RefInc();
    return TVMKDSCommandRef(aCommand);
  }

  TVMKDSCommandRef(const TVMKDSCommandRef& aOther) : fCommand(aOther.fCommand) {
    if (fCommand) fCommand->RefInc();
  }
  TVMKDSCommandRef(TVMKDSCommandRef&& aOther) noexcept : fCommand(aOther.fCommand) { aOther.fCommand = nullptr; }
  TVMKDSCommandRef& operator=(TVMKDSCommandRef aOther) noexcept {
    std::swap(fCommand, aOther.fCommand);
    return *this;
  }
  ~TVMKDSCommandRef() { reset(); }

  void reset() {
    if (fCommand) TVMKDSCommand::UnrefCommand(fCommand);
    fCommand = nullptr;
  }
  // Hands the reference to the caller without letting go of it.
  TVMKDSCommand* release() {
    TVMKDSCommand* c = fCommand;
    fCommand = nullptr;
    return c;
  }
  TVMKDSCommand* get() const { return fCommand; }
  TVMKDSCommand* operator->() const { return fCommand; }
  TVMKDSCommand& operator*() const { return *fCommand; }
  explicit operator bool() const { return fCommand != nullptr; }
  bool operator==(const TVMKDSCommandRef& aOther) const { return fCommand == aOther.fCommand; }

 private:
  explicit TVMKDSCommandRef(TVMKDSCommand* aCommand) : fCommand(aCommand) {}
  TVMKDSCommand* fCommand = nullptr;
};

// A socket's out-queue: a locked list holding one reference of each packet in it.
using TVMKDSCommandList = TThreadList<TVMKDSCommandRef>;

}  // namespace vm
