// The command router and its nodes: delivery by node id, per-connection ordering for ForceOrder
// nodes, and what happens when connections come and go. Two routers in one process talk over a
// real pipe.
#include "common/vmkdsapi/commands/router.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/vmkdsapi/constants.h"
#include "platform/clock.h"

namespace vm {
namespace {

TVMKDSCommandRef Packet(uint32_t aSourceNID, uint32_t aId) {
  TVMKDSCommandRef c = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(&aId, 4));
  c->SetSourceNID(aSourceNID);
  c->SetSourcePID(aId);
  return c;
}

std::vector<uint32_t> Drain(TVMKDSNodeClient& aClient) {
  std::vector<uint32_t> ids;
  while (TVMKDSCommandRef c = aClient.GetNextCommand()) ids.push_back(c->SourcePID());
  return ids;
}

TEST(NodeClient, DeliversEachSendersPacketsInIdOrder) {
  TVMKDSNodeClient client(7);
  for (uint32_t id : {2u, 3u, 1u}) client.Enqueue(Packet(100, id));
  EXPECT_EQ(Drain(client), (std::vector<uint32_t>{1, 2, 3}));
  // 5 waits for 4.
  client.Enqueue(Packet(100, 5));
  EXPECT_TRUE(Drain(client).empty());
  client.Enqueue(Packet(100, 4));
  EXPECT_EQ(Drain(client), (std::vector<uint32_t>{4, 5}));
  // A packet from the past or a repeated id can never be delivered: it is refused, not kept.
  EXPECT_FALSE(client.Enqueue(Packet(100, 3)));
  EXPECT_TRUE(client.Enqueue(Packet(100, 7)));
  EXPECT_FALSE(client.Enqueue(Packet(100, 7)));
  // Another sending node has its own sequence, starting at 1.
  client.Enqueue(Packet(200, 1));
  EXPECT_EQ(Drain(client), (std::vector<uint32_t>{1}));
  EXPECT_EQ(client.LastPacketId(100), 5u);
  EXPECT_EQ(client.LastPacketId(200), 1u);
  EXPECT_EQ(client.QueueCount(), 1u);
}

// Collects the numbers carried by the packets it handles; can be told to raise.
class TCollector : public TVMKDSCommandNode {
 public:
  TCollector(std::string_view aId, bool aForceOrder, TVMKDSCommandRouter& aRouter, uint32_t aFailEvery = 0)
      : TVMKDSCommandNode(std::string(aId), MakeSignature(aId), aForceOrder, aRouter), fFailEvery(aFailEvery) {}
  ~TCollector() override { UnRegister(); }
  void HandleCommand(TVMKDSCommand& aCommand) override {
    uint32_t v = 0;
    if (aCommand.DataSize() >= 4) std::memcpy(&v, aCommand.Data(), 4);
    {
      std::lock_guard<std::mutex> g(fLock);
      fValues.push_back(v);
    }
    fCount.fetch_add(1);
    if (fFailEvery && v % fFailEvery == 0) throw Exception("failing on purpose");
  }
  void SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aType) override {
    if (aType == setAdd) fLastAdded = aSocket.SocketID();
    fEvents.fetch_add(1);
  }
  bool WaitFor(int aCount) {
    for (int i = 0; i < 1200 && fCount.load() < aCount; ++i) platform::SleepMs(50);
    return fCount.load() >= aCount;
  }
  std::vector<uint32_t> Values() {
    std::lock_guard<std::mutex> g(fLock);
    return fValues;
  }

  std::mutex fLock;  // guards fValues
  std::vector<uint32_t> fValues;
  std::atomic<int> fCount{0};
  std::atomic<int> fEvents{0};
  std::atomic<uint32_t> fLastAdded{0xFFFFFFFF};
  uint32_t fFailEvery;
};

class RouterPair : public ::testing::Test {
 protected:
  void SetUp() override {
    service = TThreadEx::Create<TVMKDSCommandRouter>(true, 4, 0);
    auto svc = TVMKDSCommandSocketHandshake::MakeIdent("KDS ", TVersionRec{13, 0, 0, 0}, "Kerndale", kVMKDSServiceGuid);
    service->SetHandshakeIdent(TVMKDSCommandSocketHandshake::MakeRecord(svc, TVMKDSIdentInfo{}));
    service->OnCanAcceptSocket = [](TVMKDSCommandSocket&, uint32_t& aCode, std::string&, uint32_t&, bool& aOk) {
      aCode = scReady;
      aOk = true;
    };
    listener = TThreadEx::Create<TVMKDSCommandSocketServer>("router-test");
    TVMKDSCommandRouter* r = service.get();
    listener->OnClientConnect = [r](TVMKDSCommandSocketServer&, std::unique_ptr<TVMKDSCommandSocket> s) {
      r->AddSocket(std::move(s));
    };
    listener->Start();
    ASSERT_TRUE(listener->ListeningEvent().Wait(30000));
    client = TThreadEx::Create<TVMKDSCommandRouter>(false, 4, 0);
    auto lib = TVMKDSCommandSocketHandshake::MakeIdent("KDSL", TVersionRec{6, 0, 0, 0}, "lib", kVMKDSClientLibGuid);
    auto app = TVMKDSCommandSocketHandshake::MakeIdent("TYCL", TVersionRec{13, 0, 0, 0}, "app", TVMKDSGuidBytes{});
    client->SetHandshakeIdent(TVMKDSCommandSocketHandshake::MakeRecord(lib, app));
    client->OnRouterStatus = [this](uint32_t aStatus, uint32_t, const std::string&) {
      if (aStatus == scReady) ready.Set();
    };
  }
  void Connect() {
    client->AddSocket(TVMKDSCommandSocket::OpenClient("router-test"));
    ASSERT_TRUE(ready.Wait(60000));
  }
  void TearDown() override {
    clientNodes.clear();
    serviceNodes.clear();
    client.reset();
    listener.reset();
    service.reset();
  }
  uint32_t SendNumbers(TVMKDSCommandNode& aFrom, std::string_view aTo, uint32_t aFirst, uint32_t aLast) {
    for (uint32_t i = aFirst; i <= aLast; ++i) {
      TVMKDSCommandRef p = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(&i, 4));
      p->SetDestNID(MakeSignature(aTo));
      aFrom.SendEx(MakeSignature("NUMB"), *p);
    }
    return aLast - aFirst + 1;
  }

  std::unique_ptr<TVMKDSCommandRouter> service, client;
  std::unique_ptr<TVMKDSCommandSocketServer> listener;
  std::vector<std::unique_ptr<TCollector>> serviceNodes, clientNodes;
  platform::Event ready{true, false};
};

// One client node sends to two service nodes in turn. Numbering every packet of the node in one
// counter would leave the ForceOrder node a gap after each of its packets, and it would stall.
TEST_F(RouterPair, ForceOrderNodeGetsEverySendersPacketsInOrder) {
  auto* ordered = serviceNodes.emplace_back(std::make_unique<TCollector>("ORDR", true, *service)).get();
  auto* other = serviceNodes.emplace_back(std::make_unique<TCollector>("OTHR", false, *service)).get();
  auto* sender = clientNodes.emplace_back(std::make_unique<TCollector>("ORDR", false, *client)).get();
  Connect();
  for (uint32_t i = 1; i <= 500; ++i) {
    SendNumbers(*sender, "ORDR", i, i);
    SendNumbers(*sender, "OTHR", i, i);
  }
  ASSERT_TRUE(ordered->WaitFor(500));
  ASSERT_TRUE(other->WaitFor(500));
  std::vector<uint32_t> expected(500);
  for (uint32_t i = 0; i < 500; ++i) expected[i] = i + 1;
  EXPECT_EQ(ordered->Values(), expected);
}

TEST_F(RouterPair, RaisingForceOrderNodeIsNotLeftBusy) {
  auto* ordered = serviceNodes.emplace_back(std::make_unique<TCollector>("ORDR", true, *service, 1)).get();
  auto* sender = clientNodes.emplace_back(std::make_unique<TCollector>("ORDR", false, *client)).get();
  Connect();
  SendNumbers(*sender, "ORDR", 1, 200);
  ASSERT_TRUE(ordered->WaitFor(200));
  std::vector<uint32_t> expected(200);
  for (uint32_t i = 0; i < 200; ++i) expected[i] = i + 1;
  EXPECT_EQ(ordered->Values(), expected);
  auto nodeClient = ordered->Clients().Find(service->ActiveSocketIds().at(0));
  ASSERT_TRUE(nodeClient);
  for (int i = 0; i < 600; ++i) {
    {
      std::lock_guard<std::mutex> g(nodeClient->Lock());
      if (!nodeClient->IsBusy()) break;
    }
    platform::SleepMs(10);
  }
  std::lock_guard<std::mutex> g(nodeClient->Lock());
  EXPECT_FALSE(nodeClient->IsBusy());
  EXPECT_EQ(nodeClient->QueueCount(), 0u);
}

TEST_F(RouterPair, RepliesReachTheSendingNode) {
  // The service side answers through Reply; the client's node with the same id gets the answer.
  struct TEcho : TVMKDSCommandNode {
    explicit TEcho(TVMKDSCommandRouter& r) : TVMKDSCommandNode("echo", MakeSignature("ECHO"), false, r) {}
    ~TEcho() override { UnRegister(); }
    void HandleCommand(TVMKDSCommand& aCommand) override {
      TVMKDSCommandRef reply =
          TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(aCommand.Data(), aCommand.DataSize()));
      Reply(MakeSignature("ECHR"), aCommand, *reply);
    }
  };
  TEcho echo(*service);
  auto* asker = clientNodes.emplace_back(std::make_unique<TCollector>("ECHO", false, *client)).get();
  Connect();
  SendNumbers(*asker, "ECHO", 1, 50);
  ASSERT_TRUE(asker->WaitFor(50));
  std::vector<uint32_t> got = asker->Values();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got.front(), 1u);
  EXPECT_EQ(got.back(), 50u);
  EXPECT_EQ(got.size(), 50u);
  clientNodes.clear();  // before the echo node's router goes
}

TEST_F(RouterPair, ConnectionsJoinAndLeave) {
  auto* ordered = serviceNodes.emplace_back(std::make_unique<TCollector>("ORDR", true, *service)).get();
  Connect();
  for (int i = 0; i < 600 && ordered->fEvents.load() < 1; ++i) platform::SleepMs(10);
  EXPECT_EQ(ordered->fLastAdded.load(), 1u);  // the first connection is 1
  EXPECT_EQ(ordered->Clients().Count(), 1);
  EXPECT_EQ(service->GetVMKDSClientType(*[&] {
    auto p = TVMKDSCommand::CreateEmpty();
    p->SetSourceCID(1);
    return TVMKDSCommandRef::Adopt(p);
  }()), sctTypara);
  client.reset();  // the client leaves
  for (int i = 0; i < 600 && (service->ActiveSocketCount() != 0 || ordered->Clients().Count() != 0); ++i)
    platform::SleepMs(50);
  EXPECT_EQ(service->ActiveSocketCount(), 0);
  EXPECT_EQ(ordered->Clients().Count(), 0);
}

TEST_F(RouterPair, NodeIdsAreUnique) {
  serviceNodes.emplace_back(std::make_unique<TCollector>("ORDR", true, *service));
  EXPECT_THROW(TCollector("ORDR", false, *service), EVMKDSCommandNodeException);
  EXPECT_EQ(service->Nodes().Count(), 1);
}

}  // namespace
}  // namespace vm
