// The command router and its nodes: delivery by node id, per-connection ordering for ForceOrder
// nodes, and what happens when connections come and go. Two routers in one process talk over a
// real pipe.
#include "common/vmkdsapi/commands/router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/vmkdsapi/commands/handshake/packets.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/handshakeconstants.h"
#include "platform/clock.h"
#include "platform/namedpipe.h"
#include "platform/testsupport/wait.h"
#include "platform/thread.h"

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

// A client's transport threads run as background work for the scheduler; a service's do not.
TEST_F(RouterPair, OnlyTheClientsThreadsAreBackgroundWork) {
  struct TProbe : TVMKDSCommandNode {
    TProbe(std::string_view aId, TVMKDSCommandRouter& r) : TVMKDSCommandNode(std::string(aId), MakeSignature("PROB"), false, r) {}
    ~TProbe() override { UnRegister(); }
    void HandleCommand(TVMKDSCommand& aCommand) override {
      background = platform::ThreadIsBackground(platform::CurrentThreadId()) ? 1 : 0;
      if (answer) {
        TVMKDSCommandRef reply = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(aCommand.Data(), aCommand.DataSize()));
        Reply(MakeSignature("PRBR"), aCommand, *reply);
      }
    }
    bool answer = false;
    std::atomic<int> background{-1};
  };
  TProbe serviceProbe("service", *service);
  serviceProbe.answer = true;
  TProbe clientProbe("client", *client);
  Connect();
  uint32_t one = 1;
  TVMKDSCommandRef p = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(&one, 4));
  p->SetDestNID(MakeSignature("PROB"));
  clientProbe.SendEx(MakeSignature("PROQ"), *p);
  ASSERT_TRUE(vm::testing::WaitUntil([&] { return clientProbe.background.load() >= 0; }));
  EXPECT_EQ(serviceProbe.background.load(), 0);
  EXPECT_EQ(clientProbe.background.load(), 1);
  EXPECT_FALSE(platform::ThreadIsBackground(platform::CurrentThreadId()));  // the caller is left as it was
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

// A service node that greets every connection the moment it is told of it.
class TGreeter : public TVMKDSCommandNode {
 public:
  explicit TGreeter(TVMKDSCommandRouter& aRouter) : TVMKDSCommandNode("GRET", MakeSignature("GRET"), false, aRouter) {}
  ~TGreeter() override { UnRegister(); }
  void HandleCommand(TVMKDSCommand&) override {}
  void SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aType) override {
    if (aType != setAdd) return;
    Greet(aSocket.SocketID(), 1);
    ++fGreetings;
  }
  // The connections greeted so far. A connection is listed as active before its nodes are told of
  // it, so a sender that wants to come after the greeting waits for it.
  int Greetings() const { return fGreetings.load(); }
  void Greet(uint32_t aSocketId, uint32_t aValue) {
    TVMKDSCommandRef p = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(&aValue, 4));
    p->SetDestCID(aSocketId);
    p->SetDestNID(MakeSignature("GRET"));
    SendEx(MakeSignature("HELO"), *p);
  }

 private:
  std::atomic<int> fGreetings{0};
};

// Whoever sends the moment a connection joins is numbered once, in a connection of its own: a
// client's connected listener (a session client binds its nodes there and announces its roles), a
// client that sends the instant it is told "ready", a service node that greets the newcomer.
// Strictly ordered nodes on the other side get every packet, in order, connection after connection.
TEST_F(RouterPair, PacketsSentAsAConnectionJoinsReachStrictlyOrderedNodes) {
  auto* ordered = serviceNodes.emplace_back(std::make_unique<TCollector>("ORDR", true, *service)).get();
  TGreeter greeter(*service);
  client.reset();
  struct TJoiner {
    std::unique_ptr<TVMKDSCommandRouter> router;
    std::unique_ptr<TCollector> sender, greeted;
    platform::Event ready{true, false};
    void Send(uint32_t aValue) {
      TVMKDSCommandRef p = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(&aValue, 4));
      p->SetDestNID(MakeSignature("ORDR"));
      sender->SendEx(MakeSignature("NUMB"), *p);
    }
    void Joined(TVMKDSCommandSocket*, TVMKDSSocketEventType aType) {
      if (aType == setAdd) Send(1);
    }
  };
  constexpr int kRounds = 8;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE(round);
    TJoiner j;
    j.router = TThreadEx::Create<TVMKDSCommandRouter>(false, 4, 0);
    auto lib = TVMKDSCommandSocketHandshake::MakeIdent("KDSL", TVersionRec{6, 0, 0, 0}, "lib", kVMKDSClientLibGuid);
    auto app = TVMKDSCommandSocketHandshake::MakeIdent("KDSP", TVersionRec{2, 0, 0, 0}, "app", TVMKDSGuidBytes{});
    j.router->SetHandshakeIdent(TVMKDSCommandSocketHandshake::MakeRecord(lib, app));
    j.sender = std::make_unique<TCollector>("ORDR", false, *j.router);
    j.greeted = std::make_unique<TCollector>("GRET", true, *j.router);
    j.router->RegisterSocketEvent(TOnRouterSocketEvent::Of<&TJoiner::Joined>(&j));
    j.router->OnRouterStatus = [&j](uint32_t aStatus, uint32_t, const std::string&) {
      if (aStatus != scReady) return;
      j.Send(2);
      j.ready.Set();
    };
    j.router->AddSocket(TVMKDSCommandSocket::OpenClient("router-test"));
    ASSERT_TRUE(j.ready.Wait(60000));
    j.Send(3);
    const std::vector<uint32_t> ids = service->ActiveSocketIds();
    ASSERT_FALSE(ids.empty());
    ASSERT_TRUE(vm::testing::WaitUntil([&] { return greeter.Greetings() >= round; }));
    greeter.Greet(ids.back(), 2);
    ASSERT_TRUE(ordered->WaitFor(3 * round));
    ASSERT_TRUE(j.greeted->WaitFor(2));
    EXPECT_EQ(j.greeted->Values(), (std::vector<uint32_t>{1, 2}));
    j.router->UnRegisterSocketEvent(TOnRouterSocketEvent::Of<&TJoiner::Joined>(&j));
    j.sender.reset();
    j.greeted.reset();
    j.router.reset();
    ASSERT_TRUE(vm::testing::WaitUntil([&] { return service->ActiveSocketCount() == 0; }));
  }
  std::vector<uint32_t> expected;
  for (int round = 0; round < kRounds; ++round) expected.insert(expected.end(), {1, 2, 3});
  EXPECT_EQ(ordered->Values(), expected);
}

TEST_F(RouterPair, NodeIdsAreUnique) {
  serviceNodes.emplace_back(std::make_unique<TCollector>("ORDR", true, *service));
  EXPECT_THROW(TCollector("ORDR", false, *service), EVMKDSCommandNodeException);
  EXPECT_EQ(service->Nodes().Count(), 1);
}

}  // namespace
}  // namespace vm

namespace vm {
namespace {

// Conditions that other threads bring about (connections ending, queues filling).
using vm::testing::WaitUntil;

size_t ThreadCount() {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory() ? 1 : 0;
  return n;
}

// A service node that records which connection sent what, in the order it handles them, can be
// held at a gate, and checks that it never handles two packets of one connection at once.
class TRecorder : public TVMKDSCommandNode {
 public:
  explicit TRecorder(TVMKDSCommandRouter& aRouter) : TVMKDSCommandNode("REC!", MakeSignature("REC!"), false, aRouter) {}
  ~TRecorder() override { UnRegister(); }
  void HandleCommand(TVMKDSCommand& aCommand) override {
    uint32_t v = 0;
    std::memcpy(&v, aCommand.Data(), 4);
    {
      std::lock_guard<std::mutex> g(fLock);
      if (++fBusy[aCommand.SourceCID()] > 1) fOverlap = true;
    }
    if (v == kGate) fGate.Wait(60000);
    std::lock_guard<std::mutex> g(fLock);
    --fBusy[aCommand.SourceCID()];
    fSeen.emplace_back(aCommand.SourceCID(), v);
  }
  void SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aType) override {
    if (aType != setRemove) return;
    std::lock_guard<std::mutex> g(fLock);
    fRemovedAfter[aSocket.SocketID()] = fSeen.size();
  }
  std::vector<std::pair<uint32_t, uint32_t>> Seen() {
    std::lock_guard<std::mutex> g(fLock);
    return fSeen;
  }
  // How many packets had been handled when the node heard that the connection had left.
  std::optional<size_t> RemovedAfter(uint32_t aSocketId) {
    std::lock_guard<std::mutex> g(fLock);
    auto it = fRemovedAfter.find(aSocketId);
    if (it == fRemovedAfter.end()) return std::nullopt;
    return it->second;
  }
  size_t Count() { return Seen().size(); }
  static constexpr uint32_t kGate = 0xFFFFFFFF;
  platform::Event fGate{true, false};
  std::atomic<bool> fOverlap{false};

 private:
  std::mutex fLock;  // guards fSeen and fBusy
  std::vector<std::pair<uint32_t, uint32_t>> fSeen;
  std::map<uint32_t, int> fBusy;
  std::map<uint32_t, size_t> fRemovedAfter;
};

// One client router with one node that sends to the recorder.
struct TClient {
  std::unique_ptr<TVMKDSCommandRouter> router;
  std::unique_ptr<TCollector> node;
  platform::Event ready{true, false};
  platform::Event refused{true, false};  // the service turned the connection away

  explicit TClient(const char* aPipe) {
    router = TThreadEx::Create<TVMKDSCommandRouter>(false, 1, 0);
    auto lib = TVMKDSCommandSocketHandshake::MakeIdent("KDSL", TVersionRec{6, 0, 0, 0}, "lib", kVMKDSClientLibGuid);
    auto app = TVMKDSCommandSocketHandshake::MakeIdent("KDSP", TVersionRec{2, 0, 0, 0}, "app", TVMKDSGuidBytes{});
    router->SetHandshakeIdent(TVMKDSCommandSocketHandshake::MakeRecord(lib, app));
    router->OnRouterStatus = [this](uint32_t aStatus, uint32_t, const std::string&) {
      if (aStatus == scReady) ready.Set();
      if (aStatus == scFatalError) refused.Set();
    };
    node = std::make_unique<TCollector>("REC!", false, *router);
    router->AddSocket(TVMKDSCommandSocket::OpenClient(aPipe));
  }
  ~TClient() {
    node.reset();
    router.reset();
  }
  void Send(uint32_t aValue, uint32_t aDestNID = MakeSignature("REC!"), uint32_t aSig = MakeSignature("NUMB")) {
    TVMKDSCommandRef p = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(&aValue, 4));
    p->SetDestNID(aDestNID);
    node->SendEx(aSig, *p);
  }
};

class ServiceRouter : public ::testing::Test {
 protected:
  static constexpr const char* kPipe = "router-fair";
  // aMaxConnections and aMaxPending: the listener's connection limit and the share of it that
  // connections in their handshake may hold (0: none).
  void Start(uint32_t aPoolSize, uint32_t aMaxConnections = 0, uint32_t aMaxPending = 0) {
    service = TThreadEx::Create<TVMKDSCommandRouter>(true, aPoolSize, 0);
    auto svc = TVMKDSCommandSocketHandshake::MakeIdent("KDS ", TVersionRec{13, 0, 0, 0}, "Kerndale", kVMKDSServiceGuid);
    service->SetHandshakeIdent(TVMKDSCommandSocketHandshake::MakeRecord(svc, TVMKDSIdentInfo{}));
    service->OnCanAcceptSocket = [](TVMKDSCommandSocket&, uint32_t& aCode, std::string&, uint32_t&, bool& aOk) {
      aCode = scReady;
      aOk = true;
    };
    recorder = std::make_unique<TRecorder>(*service);
    listener = TThreadEx::Create<TVMKDSCommandSocketServer>(kPipe);
    listener->SetMaxConnections(aMaxConnections);
    listener->SetMaxPendingConnections(aMaxPending);
    TVMKDSCommandRouter* r = service.get();
    listener->OnClientConnect = [r](TVMKDSCommandSocketServer&, std::unique_ptr<TVMKDSCommandSocket> s) {
      r->AddSocket(std::move(s));
    };
    listener->Start();
    ASSERT_TRUE(listener->ListeningEvent().Wait(30000));
  }
  std::unique_ptr<TClient> Connect() {
    auto c = std::make_unique<TClient>(kPipe);
    EXPECT_TRUE(c->ready.Wait(60000));
    return c;
  }
  void TearDown() override {
    if (recorder) recorder->fGate.Set();
    clients.clear();
    listener.reset();
    recorder.reset();
    service.reset();
  }
  std::unique_ptr<TVMKDSCommandRouter> service;
  std::unique_ptr<TRecorder> recorder;
  std::unique_ptr<TVMKDSCommandSocketServer> listener;
  std::vector<std::unique_ptr<TClient>> clients;
};

// With several workers, one connection's packets still reach a node one at a time and in the
// order they were sent (a later SSET must not be overtaken by an earlier one).
TEST_F(ServiceRouter, EachConnectionsPacketsAreHandledOneAtATimeInOrder) {
  Start(4);
  for (int i = 0; i < 3; ++i) clients.push_back(Connect());
  for (uint32_t v = 1; v <= 300; ++v)
    for (auto& c : clients) c->Send(v);
  ASSERT_TRUE(WaitUntil([&] { return recorder->Count() == 900; }));
  EXPECT_FALSE(recorder->fOverlap.load());
  std::map<uint32_t, uint32_t> last;
  for (auto [cid, v] : recorder->Seen()) {
    EXPECT_EQ(v, last[cid] + 1) << "connection " << cid;
    last[cid] = v;
  }
}

// A packet waits for at most one packet of each other connection, however many newer packets
// other connections send meanwhile.
TEST_F(ServiceRouter, AnOlderPacketIsNotStarvedByNewerOnes) {
  Start(1);
  auto holder = Connect();
  auto old = Connect();
  auto flood = Connect();
  holder->Send(TRecorder::kGate);  // holds the only worker
  ASSERT_TRUE(WaitUntil([&] { return service->Busy() && service->QueuedPacketCount() == 0; }));
  old->Send(7);
  ASSERT_TRUE(WaitUntil([&] { return service->QueuedPacketCount() == 1; }));
  for (uint32_t v = 1; v <= 50; ++v) flood->Send(1000 + v);
  ASSERT_TRUE(WaitUntil([&] { return service->QueuedPacketCount() == 51; }));
  recorder->fGate.Set();
  ASSERT_TRUE(WaitUntil([&] { return recorder->Count() == 52; }));
  const auto seen = recorder->Seen();
  const auto at = std::find_if(seen.begin(), seen.end(), [](auto e) { return e.second == 7; }) - seen.begin();
  EXPECT_LE(at, 2) << "the old packet waited behind newer ones";
}

// A service node that answers every packet to its sender and sends a copy to every connection.
class TAnswerer : public TVMKDSCommandNode {
 public:
  explicit TAnswerer(TVMKDSCommandRouter& aRouter) : TVMKDSCommandNode("ANS!", MakeSignature("ANS!"), false, aRouter) {}
  ~TAnswerer() override { UnRegister(); }
  void HandleCommand(TVMKDSCommand& aCommand) override {
    TVMKDSCommandRef reply = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(aCommand.Data(), aCommand.DataSize()));
    Reply(MakeSignature("ANSR"), aCommand, *reply);
    TVMKDSCommandRef all = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(aCommand.Data(), aCommand.DataSize()));
    all->SetDestCID(kAllConnections);
    all->SetDestNID(MakeSignature("REC!"));
    SendEx(MakeSignature("ALL!"), *all);
    fHandled.fetch_add(1);
  }
  std::atomic<int> fHandled{0};
};

// Packets a connection had sent before it closed (a rating sent just before an application quits)
// are handled, in order, before anything it sends after reconnecting; the nodes hear of its end
// after its last packet, and what is answered to it goes nowhere.
TEST_F(ServiceRouter, PacketsSentBeforeTheEndAreHandledBeforeTheReconnectsAndTheirAnswersDropped) {
  Start(1);
  TAnswerer answerer(*service);
  auto holder = Connect();
  auto leaving = Connect();
  const std::vector<uint32_t> before = service->ActiveSocketIds();
  holder->Send(TRecorder::kGate);  // holds the only worker
  ASSERT_TRUE(WaitUntil([&] { return service->Busy() && service->QueuedPacketCount() == 0; }));
  for (uint32_t v = 1; v <= 10; ++v) leaving->Send(v);
  leaving->Send(100, MakeSignature("ANS!"));
  ASSERT_TRUE(WaitUntil([&] { return service->QueuedPacketCount() == 11; }));
  leaving.reset();
  ASSERT_TRUE(WaitUntil([&] { return service->ActiveSocketIds().size() == 1; }));  // its end is seen
  auto again = Connect();
  for (uint32_t v = 11; v <= 15; ++v) again->Send(v);
  recorder->fGate.Set();
  ASSERT_TRUE(WaitUntil([&] { return recorder->Count() == 16; }));
  const auto seen = recorder->Seen();
  for (uint32_t i = 1; i <= 15; ++i) EXPECT_EQ(seen[i].second, i) << "at " << i;
  EXPECT_FALSE(recorder->fOverlap.load());
  // The node heard of the end after the ten packets, and before the new connection's.
  ASSERT_EQ(before.size(), 2u);
  const uint32_t leavingId = before[1];  // the list keeps the order in which connections joined
  ASSERT_TRUE(WaitUntil([&] { return recorder->RemovedAfter(leavingId).has_value(); }));
  EXPECT_EQ(*recorder->RemovedAfter(leavingId), 11u);
  ASSERT_TRUE(WaitUntil([&] { return service->ActiveSocketCount() == 2; }));  // swept
  // The answer to the gone connection is dropped; its copy to every connection reaches the others.
  EXPECT_EQ(answerer.fHandled.load(), 1);
  again->Send(7, MakeSignature("ANS!"));
  ASSERT_TRUE(WaitUntil([&] { return again->node->fCount.load() == 3; }));
  std::vector<uint32_t> got = again->node->Values();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<uint32_t>{7, 7, 100}));
}

// A connection held behind the packets of its user's ended connection is still read: when its
// peer writes and leaves (a client that stores a setting and quits), the end is seen at once and
// its place among the listener's live connections goes back, so the next client is not turned
// away; its packet is still handled, after the earlier connection's.
TEST_F(ServiceRouter, AHeldConnectionThatLeavesGivesBackItsPlaceAndItsPacketIsStillHandled) {
  Start(1);
  listener->SetMaxConnections(2);
  auto holder = Connect();
  auto first = Connect();
  holder->Send(TRecorder::kGate);  // holds the only worker
  ASSERT_TRUE(WaitUntil([&] { return service->Busy() && service->QueuedPacketCount() == 0; }));
  first->Send(1);
  ASSERT_TRUE(WaitUntil([&] { return service->QueuedPacketCount() == 1; }));
  first.reset();
  ASSERT_TRUE(WaitUntil([&] { return listener->LiveConnections() == 1; }));
  auto held = Connect();  // held behind the first connection's packet
  held->Send(2);
  ASSERT_TRUE(WaitUntil([&] { return service->QueuedPacketCount() == 2; }));
  held.reset();
  // Well within the minute the worker stays held at the gate.
  ASSERT_TRUE(WaitUntil([&] { return listener->LiveConnections() == 1; }, std::chrono::seconds(20)))
      << "the held connection's end was not seen";
  auto next = Connect();
  EXPECT_FALSE(next->refused.IsSet());
  next->Send(3);
  recorder->fGate.Set();
  ASSERT_TRUE(WaitUntil([&] { return recorder->Count() == 4; }));
  const auto seen = recorder->Seen();
  for (uint32_t i = 1; i <= 3; ++i) EXPECT_EQ(seen[i].second, i) << "at " << i;
  EXPECT_EQ(listener->RefusedCount(), 0u);
}

// Back-pressure: a connection whose queue is full is read no further until packets are taken;
// then everything arrives, in order.
TEST_F(ServiceRouter, AFullQueueStopsReadingUntilItsPacketsAreTaken) {
  struct Case {
    uint32_t maxPackets;
    size_t maxBytes;
    size_t payload;
    size_t expectQueued;
  };
  for (Case c : {Case{8, 0, 4, 8}, Case{0, 64 * 1024, 16 * 1024, 4}}) {
    SCOPED_TRACE(c.maxPackets);
    Start(2);
    service->SetQueueLimits(c.maxPackets, c.maxBytes);
    auto client = Connect();
    client->Send(TRecorder::kGate);
    ASSERT_TRUE(WaitUntil([&] { return service->Busy() && service->QueuedPacketCount() == 0; }));
    for (uint32_t v = 1; v <= 40; ++v) {
      std::vector<uint8_t> payload(c.payload);
      std::memcpy(payload.data(), &v, 4);
      TVMKDSCommandRef p = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(payload.data(), payload.size()));
      p->SetDestNID(MakeSignature("REC!"));
      client->node->SendEx(MakeSignature("NUMB"), *p);
    }
    ASSERT_TRUE(WaitUntil([&] { return service->ReadPauseCount() >= 1; }));
    EXPECT_EQ(service->QueuedPacketCount(), c.expectQueued);
    recorder->fGate.Set();
    ASSERT_TRUE(WaitUntil([&] { return recorder->Count() == 41; }));
    const auto seen = recorder->Seen();
    for (uint32_t i = 1; i <= 40; ++i) EXPECT_EQ(seen[i].second, i);
    TearDown();
  }
}

// Before its handshake a connection may send only handshake-sized messages: announcing a large
// one ends it at once, with no memory given to it.
TEST_F(ServiceRouter, BeforeTheHandshakeOnlyHandshakeSizedMessagesAreAccepted) {
  Start(1);
  platform::PipeError error;
  auto raw = platform::ConnectPipe(kPipe, 10000, error);
  ASSERT_TRUE(raw) << error.text;
  // A well-formed packet one byte longer than any handshake packet: refused from its length,
  // without being read (the handshake would otherwise answer an unknown command with "HSFL").
  TVMKDSCommandRef big = TVMKDSCommandRef::Adopt(TVMKDSCommand::Create(kVMKDSHandshakeMessageLimit + 1 - kVMKDSPacketHeaderSize));
  big->SetCommandSig(MakeSignature("BIG!"));
  const auto image = big->WireImage();
  platform::PipeError writeError;
  if (!raw->WriteMessage(image.data(), image.size(), writeError, 60000)) {
    EXPECT_EQ(writeError.code, platform::PipeErrorCode::Broken) << writeError.text;  // closed first
  }
  platform::PipeReadResult result;
  EXPECT_FALSE(raw->ReadMessage(result, 60000)) << "answered with a message of " << result.bytes << " bytes";
  ASSERT_TRUE(WaitUntil([&] { return service->HandshakeSocketCount() == 0; }));
}

// A raw connection to the service's pipe that plays a client which stops somewhere in its handshake.
struct TRawPeer {
  std::unique_ptr<platform::PipeEnd> end;
  explicit TRawPeer(const char* aPipe) {
    platform::PipeError error;
    end = platform::ConnectPipe(aPipe, 10000, error);
    EXPECT_TRUE(end) << error.text;
  }
  void Write(uint32_t aSig, const void* aData, size_t aSize) {
    TVMKDSCommandRef p = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(aData, aSize));
    p->SetCommandSig(aSig);
    const auto image = p->WireImage();
    platform::PipeError error;
    EXPECT_TRUE(end->WriteMessage(image.data(), image.size(), error, 60000)) << error.text;
  }
  // Sends a valid "INIT" of a client.
  void Identify() {
    auto lib = TVMKDSCommandSocketHandshake::MakeIdent("KDSL", TVersionRec{6, 0, 0, 0}, "lib", kVMKDSClientLibGuid);
    auto app = TVMKDSCommandSocketHandshake::MakeIdent("KDSP", TVersionRec{2, 0, 0, 0}, "app", TVMKDSGuidBytes{});
    const TVMKDSClientAppIdentInfo record = TVMKDSCommandSocketHandshake::MakeRecord(lib, app);
    Write(kVMKDSCmdInit, &record, sizeof record);
  }
  // Answers the challenge of the service whose "IDEN" carried aService.
  void Answer(const TVMKDSClientAppIdentInfo& aService) {
    TVMKDSHandshakeAnswer answer;
    answer.TickCount = 1;
    answer.ServiceSession = aService.LibIdent.SessGUID;
    ScrambleBytes(&answer, sizeof answer, kVMKDSHandshakeScramble);
    Write(kVMKDSCmdHand, &answer, sizeof answer);
  }
  // The next packet, or none when the connection ended (or nothing came for a minute).
  TVMKDSCommandRef Next(bool* aTimedOut = nullptr) {
    platform::PipeReadResult r;
    const bool read = end->ReadMessage(r, 60000);
    if (aTimedOut) *aTimedOut = !read && r.error.code == platform::PipeErrorCode::TimedOut;
    if (!read) return {};
    return TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateFromPacket(r.buffer.get(), r.bytes));
  }
  // Reads until the service ends the connection: the codes it sent, "HSFL" with its text.
  std::vector<std::string> ReadToEnd() {
    std::vector<std::string> codes;
    for (;;) {
      bool timedOut = false;
      TVMKDSCommandRef p = Next(&timedOut);
      if (!p) {
        if (timedOut) codes.push_back("<no end>");
        return codes;
      }
      std::string code = p->CommandTagAsString();
      uint8_t fail = 0;
      std::string text;
      if (p->CommandSig() == kVMKDSCmdHsFl && ReadFailPayload(p->Data(), p->DataSize(), fail, text))
        code += " " + std::to_string(fail) + " " + text;
      codes.push_back(code);
    }
  }
};

// A connection whose client has not identified itself ("INIT") by the identify time-out is closed
// then, without a word; one that did, but stops there, is closed at the handshake time-out.
TEST_F(ServiceRouter, HandshakesThatStopAreClosedAtTheirDeadlines) {
  // The other deadline lies far beyond the one that should close the connection, so that on a
  // loaded machine the time taken still tells which of the two did.
  struct Case {
    const char* what;
    bool identify;
    std::vector<std::string> codes;
    int identifyMs;
    int handshakeMs;
    int atLeastMs;
    int beforeMs;
  };
  for (const Case& c : {Case{"silent", false, {}, 300, 30000, 300, 30000},
                        Case{"identified", true, {"IDEN", "CHAL"}, 300, 1500, 1500, 60000}}) {
    SCOPED_TRACE(c.what);
    Start(1);
    service->SetIdentifyTimeOut(c.identifyMs);
    service->SetHandshakeTimeOut(c.handshakeMs);
    const auto start = std::chrono::steady_clock::now();
    TRawPeer peer(kPipe);
    if (c.identify) peer.Identify();
    EXPECT_EQ(peer.ReadToEnd(), c.codes);
    const auto took = std::chrono::steady_clock::now() - start;
    // The router keeps its deadlines in whole milliseconds of the same clock: up to one early.
    EXPECT_GE(took, std::chrono::milliseconds(c.atLeastMs - 1));
    EXPECT_LT(took, std::chrono::milliseconds(c.beforeMs));
    TearDown();
  }
}

// Connections that never start their handshake hold at most their share of the listener's places:
// a client that comes after any number of them is served at once (long before their time-out),
// the oldest of them being turned away with the reason. A client on its way (identified, not yet
// through) goes after the silent ones, and once served a client is never turned away for newer
// ones.
TEST_F(ServiceRouter, ConnectionsInTheirHandshakeNeverKeepAClientOut) {
  Start(2, 8, 2);
  service->SetIdentifyTimeOut(60000);
  TRawPeer onItsWay(kPipe);
  onItsWay.Identify();
  TVMKDSCommandRef iden = onItsWay.Next();
  ASSERT_TRUE(iden);
  ASSERT_EQ(iden->CommandTagAsString(), "IDEN");
  TVMKDSClientAppIdentInfo serviceIdent;
  ASSERT_EQ(iden->DataSize(), sizeof serviceIdent);
  std::memcpy(&serviceIdent, iden->Data(), sizeof serviceIdent);
  TVMKDSCommandRef chal = onItsWay.Next();
  ASSERT_TRUE(chal);
  ASSERT_EQ(chal->CommandTagAsString(), "CHAL");

  std::vector<std::unique_ptr<TRawPeer>> silent;
  for (int i = 0; i < 12; ++i) silent.push_back(std::make_unique<TRawPeer>(kPipe));
  auto client = std::make_unique<TClient>(kPipe);
  ASSERT_TRUE(client->ready.Wait(10000));
  EXPECT_FALSE(client->refused.IsSet());
  for (int i = 0; i < 12; ++i) silent.push_back(std::make_unique<TRawPeer>(kPipe));
  client->Send(1);
  ASSERT_TRUE(WaitUntil([&] { return recorder->Count() == 1; }));
  // The silent ones are told why they go, all but the newest.
  for (size_t i = 0; i + 1 < silent.size(); ++i)
    EXPECT_EQ(silent[i]->ReadToEnd(),
              std::vector<std::string>{"HSFL 10 Too many connections to Kerndale (at most 8). Try again later."})
        << i;
  EXPECT_EQ(listener->EvictedCount(), silent.size() - 1);
  // The one on its way is still there and completes its handshake.
  onItsWay.Answer(serviceIdent);
  TVMKDSCommandRef ok = onItsWay.Next();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->CommandTagAsString(), "HSOK");
  TVMKDSCommandRef status = onItsWay.Next();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->CommandTagAsString(), "STAT");
  EXPECT_TRUE(WaitUntil([&] { return service->ActiveSocketCount() == 2; })) << service->ActiveSocketCount();
  // (The newest silent one is in once the listener has done with it.)
  EXPECT_TRUE(WaitUntil([&] { return listener->PendingConnections() == 1u; })) << listener->PendingConnections();
}

// Workers send with the connection list unlocked: answers that race the end of their connection
// (and its sweep) must neither touch a freed connection nor hold up the others.
TEST_F(ServiceRouter, AnswersRacingTheEndOfTheirConnectionsAreSafe) {
  Start(4);
  TAnswerer answerer(*service);
  auto stay = Connect();
  for (int round = 0; round < 20; ++round) {
    auto leaving = Connect();
    for (uint32_t v = 1; v <= 20; ++v) leaving->Send(v, MakeSignature("ANS!"));
  }
  ASSERT_TRUE(WaitUntil([&] { return service->ActiveSocketCount() == 1; }));
  const int before = stay->node->fCount.load();
  stay->Send(7, MakeSignature("ANS!"));
  // Its own answer and the one to every connection.
  EXPECT_TRUE(WaitUntil([&] { return stay->node->fCount.load() >= before + 2; }));
}

// Connections that end with an exception on the service's side (a packet to every node, a status
// sent to the service) are freed with their threads like any other.
TEST_F(ServiceRouter, ConnectionsEndedByAnExceptionLeaveNoThreadBehind) {
  Start(2);
  clients.push_back(Connect());  // warms up the process's shared threads
  clients.clear();
  ASSERT_TRUE(WaitUntil([&] { return service->ActiveSocketCount() == 0; }));
  const size_t before = ThreadCount();
  for (int i = 0; i < 40; ++i) {
    auto c = Connect();
    if (i % 2 == 0)
      c->Send(1, kAllNodes);
    else
      c->Send(1, 0, kVMKDSStatusCommand);
    ASSERT_TRUE(WaitUntil([&] { return service->ActiveSocketCount() == 0; })) << "connection " << i << " was not freed";
  }
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= before; })) << ThreadCount() << " threads, " << before << " before";
}

// A service node that, when one chosen connection leaves, waits at a gate and then sends to
// another connection, as the font status monitor hands the active role on. It runs on the leaving
// connection's socket thread, which holds the router's node list meanwhile.
class TLeaveSender : public TVMKDSCommandNode {
 public:
  explicit TLeaveSender(TVMKDSCommandRouter& aRouter)
      : TVMKDSCommandNode("LEAV", MakeSignature("LEAV"), false, aRouter) {}
  ~TLeaveSender() override { UnRegister(); }
  void HandleCommand(TVMKDSCommand&) override {}
  void SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aType) override {
    if (aType != setRemove || aSocket.SocketID() != fLeaving.load()) return;
    fInside.Set();
    fGate.Wait(600000);  // well beyond the test's own waits: the test always opens it
    if (!fSend.load()) return;
    uint32_t v = 42;
    TVMKDSCommandRef p = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(&v, 4));
    p->SetDestNID(MakeSignature("REC!"));
    p->SetDestCID(fTarget.load());
    SendEx(MakeSignature("NUMB"), *p);
  }
  std::atomic<uint32_t> fLeaving{0xFFFFFFFF};
  std::atomic<uint32_t> fTarget{0xFFFFFFFF};
  platform::Event fInside{true, false};
  platform::Event fGate{true, false};
  std::atomic<bool> fSend{true};  // off: the gate lets the node go without sending
};

// The sweep of dead connections tells the nodes of a connection that left after letting go of the
// connection list: holding it while it waited for the node list, it waited for good on a socket
// thread that held the node list and wanted to send (which takes the connection list).
TEST_F(ServiceRouter, TheSweepLetsGoOfTheConnectionListBeforeItTellsTheNodes) {
  Start(2);
  std::atomic<bool> refuse{false};
  service->OnCanAcceptSocket = [&refuse](TVMKDSCommandSocket&, uint32_t& aCode, std::string& aMessage, uint32_t&,
                                         bool& aOk) {
    aOk = !refuse.load();
    aCode = aOk ? scReady : scFatalError;
    if (!aOk) aMessage = "turned away";
  };
  TLeaveSender sender(*service);
  struct TOpenAtEnd {
    platform::Event& gate;
    ~TOpenAtEnd() { gate.Set(); }
  } openAtEnd{sender.fGate};
  auto leaving = Connect();
  const std::vector<uint32_t> first = service->ActiveSocketIds();
  auto staying = Connect();
  ASSERT_EQ(first.size(), 1u);
  for (uint32_t id : service->ActiveSocketIds())
    if (id != first[0]) sender.fTarget = id;
  sender.fLeaving = first[0];

  leaving.reset();  // its socket thread now holds the node list, waiting at the gate
  ASSERT_TRUE(sender.fInside.Wait(60000));
  // A connection turned away joins the list and ends at once: the sweep finds it dead and tells
  // the nodes, for which it has to wait until the gate opens.
  refuse = true;
  auto turnedAway = std::make_unique<TClient>(kPipe);
  ASSERT_TRUE(turnedAway->refused.Wait(60000));
  turnedAway.reset();
  // Asked from a thread of its own: a sweep that held the list would block the question for good.
  platform::Event swept{true, false};
  std::thread ask([&] {
    if (WaitUntil([&] { return service->ActiveSocketCount() <= 2; })) swept.Set();
  });
  const bool tookItOut = swept.Wait(60000);
  // Sending now would wait for good on a sweep that holds the list: the node then leaves quietly.
  if (!tookItOut) sender.fSend = false;
  sender.fGate.Set();
  ask.join();
  ASSERT_TRUE(tookItOut) << "the sweep kept the connection list while it waited for the node list";
  // The node's packet reaches the connection that stayed, and the leaving one is swept too.
  EXPECT_TRUE(WaitUntil([&] { return staying->node->fCount.load() == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return service->ActiveSocketCount() == 1; }));
}

}  // namespace
}  // namespace vm
