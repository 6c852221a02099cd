#pragma once
// Shared pieces of the command socket tests and their helper program: a handler that collects
// (and optionally echoes) packets, packet builders and a listener that keeps what it accepts.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/vmkdsapi/commands.h"
#include "common/vmkdsapi/commands/sockets.h"
#include "common/vmkdsapi/commands/sockets/handler.h"
#include "platform/testsupport/wait.h"

namespace vm::testing {

inline uint8_t PatternByte(size_t aIndex, uint32_t aSeed) { return static_cast<uint8_t>(aIndex * 7 + aSeed * 13 + (aIndex >> 11)); }

// A packet with command aCode and aDataSize payload bytes of a pattern seeded by aSeed.
inline TVMKDSCommandRef MakePacket(std::string_view aCode, size_t aDataSize, uint32_t aSeed = 0,
                                   TVMKDSPacketPriority aPriority = ppNormal) {
  TVMKDSCommandRef packet = TVMKDSCommandRef::Adopt(TVMKDSCommand::Create(aDataSize));
  packet->SetCommandSig(MakeSignature(aCode));
  packet->SetPriority(aPriority);
  packet->SetTag(0, aSeed);
  for (size_t i = 0; i < aDataSize; ++i) packet->Data()[i] = PatternByte(i, aSeed);
  return packet;
}

// True when the payload is the pattern of the seed in tag 0 and sized aDataSize.
inline bool PatternIntact(const TVMKDSCommand& aPacket, size_t aDataSize) {
  if (aPacket.DataSize() != aDataSize || aPacket.TotalSize() != aDataSize + kVMKDSPacketHeaderSize) return false;
  const uint32_t seed = aPacket.GetTag(0);
  for (size_t i = 0; i < aDataSize; ++i)
    if (aPacket.Data()[i] != PatternByte(i, seed)) return false;
  return true;
}

// Keeps every packet it receives (with a reference of its own); echoes each back when asked.
class TCollector : public TVMKDSSocketEventHandler {
 public:
  explicit TCollector(bool aEcho = false) : fEcho(aEcho) {}

  std::function<void(TVMKDSCommandSocket&, TVMKDSCommand&)> OnPacket;  // runs on the socket thread

  bool ISocketReadComplete(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand, bool& aHandled) override {
    if (fEcho) aSocket.SendCommand(&aCommand);
    if (OnPacket) OnPacket(aSocket, aCommand);
    std::lock_guard<std::mutex> guard(fLock);
    fPackets.push_back(TVMKDSCommandRef::Share(&aCommand));
    fChanged.notify_all();
    aHandled = true;
    return true;
  }
  bool ISocketWriteComplete(TVMKDSCommandSocket&, TVMKDSCommand&, bool& aHandled) override {
    std::lock_guard<std::mutex> guard(fLock);
    ++fWritten;
    fChanged.notify_all();
    aHandled = true;
    return true;
  }
  void ISocketDisconnected(TVMKDSCommandSocket&) override {
    std::lock_guard<std::mutex> guard(fLock);
    fDisconnected = true;
    fChanged.notify_all();
  }

  bool WaitForPackets(size_t aCount) {
    std::unique_lock<std::mutex> guard(fLock);
    return fChanged.wait_for(guard, kLongWait, [&] { return fPackets.size() >= aCount; });
  }
  bool WaitForWritten(size_t aCount) {
    std::unique_lock<std::mutex> guard(fLock);
    return fChanged.wait_for(guard, kLongWait, [&] { return fWritten >= aCount; });
  }
  bool WaitForDisconnect() {
    std::unique_lock<std::mutex> guard(fLock);
    return fChanged.wait_for(guard, kLongWait, [&] { return fDisconnected; });
  }
  std::vector<TVMKDSCommandRef> Packets() {
    std::lock_guard<std::mutex> guard(fLock);
    return fPackets;
  }
  std::vector<std::string> Codes() {
    std::vector<std::string> codes;
    for (auto& p : Packets()) codes.push_back(p->CommandTagAsString());
    return codes;
  }
  bool Disconnected() {
    std::lock_guard<std::mutex> guard(fLock);
    return fDisconnected;
  }

 private:
  const bool fEcho;
  std::mutex fLock;  // guards everything below
  std::condition_variable fChanged;
  std::vector<TVMKDSCommandRef> fPackets;
  size_t fWritten = 0;
  bool fDisconnected = false;
};

// A socket together with the handler it was started with (the handler outlives the socket).
struct TConnection {
  std::unique_ptr<TCollector> handler;
  std::unique_ptr<TVMKDSCommandSocket> socket;
  ~TConnection() { socket.reset(); }
};

// Opens the command pipe as a client with a collector attached; Start is left to the caller so
// that packets can be queued first.
inline std::unique_ptr<TConnection> OpenClient(bool aEcho = false) {
  auto c = std::make_unique<TConnection>();
  c->handler = std::make_unique<TCollector>(aEcho);
  c->socket = TVMKDSCommandSocket::OpenClient();
  c->socket->AddHandler(c->handler.get());
  return c;
}

}  // namespace vm::testing
