#pragma once
// An in-process client of the service's command pipe for the tests: a client router over one
// connection, the status packets it reads, its connection's end, and a node that collects every
// packet addressed to it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "common/vmkdsapi/commands/handshake.h"
#include "common/vmkdsapi/commands/router.h"
#include "common/vmkdsapi/commands/sockets/handler.h"
#include "common/vmkdsapi/constants.h"
#include "platform/event.h"

namespace vm::pipetest {

// Collects the packets sent to one node id.
class TCollectorNode : public TVMKDSCommandNode {
 public:
  TCollectorNode(TVMKDSCommandRouter& aRouter, const char* aNodeId)
      : TVMKDSCommandNode(aNodeId, MakeSignature(aNodeId), false, aRouter) {}
  ~TCollectorNode() override { UnRegister(); }
  void HandleCommand(TVMKDSCommand& aCommand) override {
    std::lock_guard g(fLock);
    fPackets.push_back(TVMKDSCommandRef::Share(&aCommand));
    fCond.notify_all();
  }
  // The next packet (waits up to aMs); empty on time-out.
  TVMKDSCommandRef Next(int aMs = 30000) {
    std::unique_lock g(fLock);
    if (!fCond.wait_for(g, std::chrono::milliseconds(aMs), [&] { return !fPackets.empty(); })) return {};
    TVMKDSCommandRef r = std::move(fPackets.front());
    fPackets.pop_front();
    return r;
  }
  // Sends aCode with aData to the service node of the same id.
  void Request(const char* aCode, const std::string& aData = {}) {
    TVMKDSCommandRef p = TVMKDSCommandRef::Adopt(aData.empty() ? TVMKDSCommand::CreateEmpty()
                                                               : TVMKDSCommand::CreateCopyBuffer(aData.data(), aData.size()));
    p->SetDestNID(NodeId());
    SendEx(MakeSignature(aCode), *p);
  }

 private:
  std::mutex fLock;  // guards fPackets
  std::condition_variable fCond;
  std::deque<TVMKDSCommandRef> fPackets;
};

// Notices the end of the connection.
class TCloseWatch : public TVMKDSSocketEventHandler {
 public:
  bool ISocketReadComplete(TVMKDSCommandSocket&, TVMKDSCommand&, bool&) override { return true; }
  bool ISocketWriteComplete(TVMKDSCommandSocket&, TVMKDSCommand&, bool&) override { return true; }
  void ISocketDisconnected(TVMKDSCommandSocket&) override { fClosed.Set(); }
  platform::Event fClosed{true, false};
};

class TPipeClient {
 public:
  // Connects to aPipe and runs the handshake (waits for the first status or the end).
  explicit TPipeClient(const std::string& aPipe) {
    auto lib = TVMKDSCommandSocketHandshake::MakeIdent("KDSL", TVersionRec{6, 0, 0, 0}, "Glintcore", kVMKDSClientLibGuid);
    auto app = TVMKDSCommandSocketHandshake::MakeIdent("TYCL", TVersionRec{13, 0, 0, 0}, "Test client", TVMKDSGuidBytes{});
    fRouter = TThreadEx::Create<TVMKDSCommandRouter>(false, 4, 0);
    fRouter->SetHandshakeIdent(TVMKDSCommandSocketHandshake::MakeRecord(lib, app));
    fRouter->OnRouterStatus = [this](uint32_t aStatus, uint32_t aErrCode, const std::string& aMsg) {
      std::lock_guard g(fLock);
      fStatuses.push_back(aStatus);
      fLastMsg = aMsg;
      fLastErrCode = aErrCode;
      fStatusEvent.Set();
    };
    Settings = std::make_unique<TCollectorNode>(*fRouter, "SETT");
    Notifier = std::make_unique<TCollectorNode>(*fRouter, "CNOT");
    Cycle = std::make_unique<TCollectorNode>(*fRouter, "CMGR");
    std::unique_ptr<TVMKDSCommandSocket> socket = TVMKDSCommandSocket::OpenClient(aPipe);
    socket->AddHandler(&fWatch);
    fRouter->AddSocket(std::move(socket));
  }
  ~TPipeClient() {
    Settings.reset();
    Notifier.reset();
    Cycle.reset();
    fRouter.reset();
  }
  // Waits for the next status packet; 0xFFFFFFFF on time-out.
  uint32_t WaitStatus(int aMs = 30000) {
    if (!fStatusEvent.Wait(aMs)) return 0xFFFFFFFFu;
    std::lock_guard g(fLock);
    return fStatuses.back();
  }
  int StatusCount() {
    std::lock_guard g(fLock);
    return static_cast<int>(fStatuses.size());
  }
  std::string LastMessage() {
    std::lock_guard g(fLock);
    return fLastMsg;
  }
  uint32_t LastErrCode() {
    std::lock_guard g(fLock);
    return fLastErrCode;
  }
  bool WaitClosed(int aMs = 30000) { return fWatch.fClosed.Wait(aMs); }

  std::unique_ptr<TCollectorNode> Settings;
  std::unique_ptr<TCollectorNode> Notifier;
  std::unique_ptr<TCollectorNode> Cycle;

 private:
  TCloseWatch fWatch;
  std::unique_ptr<TVMKDSCommandRouter> fRouter;
  std::mutex fLock;  // guards fStatuses, fLastMsg, fLastErrCode
  std::vector<uint32_t> fStatuses;
  std::string fLastMsg;
  uint32_t fLastErrCode = 0;
  platform::Event fStatusEvent{false, false};
};

}  // namespace vm::pipetest
