#include "common/namedpipes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/namedpipe.h"
#include "platform/tests/listenerfault.h"

using namespace vm;

namespace {

constexpr uint32_t kWaitMs = 60000;

// A listener that keeps the ends it accepts for the test to take.
class CollectingServer : public TNamedPipeServer {
 public:
  using TNamedPipeServer::TNamedPipeServer;
  ~CollectingServer() override { TerminateAndWait(); }

  std::unique_ptr<TNamedPipeServerSocket> Next() {
    std::unique_lock<std::mutex> guard(fLock);
    if (!fChanged.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return !fEnds.empty(); })) return nullptr;
    auto end = std::move(fEnds.front());
    fEnds.pop_front();
    return end;
  }
  int Handed() {
    std::lock_guard<std::mutex> guard(fLock);
    return fHanded;
  }
  // Waits until aCount ends were refused; the reasons so far.
  std::vector<TNamedPipeRefusal> Refusals(size_t aCount) {
    std::unique_lock<std::mutex> guard(fLock);
    fChanged.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return fRefusals.size() >= aCount; });
    return fRefusals;
  }
  // The next aCount clients make ClientConnected raise, as a refused thread would.
  void FailNext(int aCount) {
    std::lock_guard<std::mutex> guard(fLock);
    fFailNext = aCount;
  }
  // The ends evicted so far, by their place in the order of accepting (0 the first).
  std::vector<int> Evicted() {
    std::lock_guard<std::mutex> guard(fLock);
    return fEvicted;
  }

 protected:
  void ClientConnected(std::unique_ptr<TNamedPipeServerSocket> aSocket) override {
    int index = 0;
    {
      std::lock_guard<std::mutex> guard(fLock);
      index = fHanded;
    }
    aSocket->SetEvictionHook([this, index] {
      std::lock_guard<std::mutex> guard(fLock);
      fEvicted.push_back(index);
    });
    std::lock_guard<std::mutex> guard(fLock);
    ++fHanded;
    if (fFailNext > 0) {
      --fFailNext;
      throw ENamedPipeSocketException("no thread for this client");
    }
    fEnds.push_back(std::move(aSocket));
    fChanged.notify_all();
  }
  void ClientRefused(std::unique_ptr<TNamedPipeServerSocket> aSocket, TNamedPipeRefusal aReason) override {
    std::lock_guard<std::mutex> guard(fLock);
    // Nothing was read from a refused end, and it holds no place among the live connections.
    EXPECT_EQ(aSocket->ReadStatus().Status(), ssIdle);
    fRefusals.push_back(aReason);
    fChanged.notify_all();
  }

 private:
  std::mutex fLock;  // guards everything below
  std::condition_variable fChanged;
  std::deque<std::unique_ptr<TNamedPipeServerSocket>> fEnds;
  std::vector<TNamedPipeRefusal> fRefusals;
  std::vector<int> fEvicted;
  int fHanded = 0;
  int fFailNext = 0;
};

std::unique_ptr<CollectingServer> Listen(const std::string& aName) {
  auto server = TThreadEx::Create<CollectingServer>(aName);
  server->Start();
  EXPECT_TRUE(server->ListeningEvent().Wait(kWaitMs));
  return server;
}

// Waits for the operation's event and collects it until it is finished.
bool FinishRead(TNamedPipeSocket& aSocket) {
  for (;;) {
    if (!aSocket.ReadStatus().OpCompleted().Wait(kWaitMs)) return false;
    if (aSocket.UpdateReadResult()) return true;
  }
}
bool FinishWrite(TNamedPipeSocket& aSocket) {
  for (;;) {
    if (!aSocket.WriteStatus().OpCompleted().Wait(kWaitMs)) return false;
    if (aSocket.UpdateWriteResult()) return true;
  }
}

std::vector<uint8_t> Pattern(size_t aSize) {
  std::vector<uint8_t> v(aSize);
  for (size_t i = 0; i < aSize; ++i) v[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
  return v;
}

struct Pair {
  std::unique_ptr<CollectingServer> server;
  std::unique_ptr<TNamedPipeClientSocket> client;
  std::unique_ptr<TNamedPipeServerSocket> end;
};

Pair Connect(const std::string& aName = "pipe-test") {
  Pair p;
  p.server = Listen(aName);
  p.client = std::make_unique<TNamedPipeClientSocket>();
  p.client->Connect(aName);
  p.end = p.server->Next();
  return p;
}

TEST(NamedPipeNames, InvalidNamesAreRefusedWithTheName) {
  for (const std::string& name : {std::string(), std::string("a\\b")}) {
    try {
      CollectingServer server(name);
      FAIL() << "accepted \"" << name << "\"";
    } catch (const ENamedPipeSocketException& e) {
      EXPECT_EQ(std::string(e.what()), "TNamedPipeServer.SetName: \"" + name + "\" is not a valid pipe name");
    }
    TNamedPipeClientSocket client;
    try {
      client.Connect(name);
      FAIL() << "connected to \"" << name << "\"";
    } catch (const ENamedPipeSocketException& e) {
      EXPECT_EQ(std::string(e.what()), "TNamedPipeClientSocket.Connect: Invalid pipe name \"" + name + "\"");
    }
  }
  // No listener: the open fails at once.
  TNamedPipeClientSocket client;
  EXPECT_THROW(client.Connect("nobody-listens"), ENamedPipeSocketException);
  EXPECT_FALSE(client.Connected());
}

TEST(NamedPipe, MessagesKeepTheirBoundariesAndLongOnesCompleteExactly) {
  Pair p = Connect();
  ASSERT_TRUE(p.end);
  EXPECT_TRUE(p.end->Admitted());
  EXPECT_EQ(p.end->Peer().Uid, platform::CurrentUserId());
  try {
    p.client->Connect("pipe-test");
    FAIL() << "second open accepted";
  } catch (const ENamedPipeSocketException& e) {
    EXPECT_STREQ(e.what(), "TNamedPipeClientSocket.Connect: Already connected");
  }

  std::vector<std::pair<uint64_t, uint64_t>> checked;
  p.end->SetMessageCheck([&](std::span<const uint8_t> aHead, uint64_t aSize) { checked.emplace_back(aHead.size(), aSize); });
  constexpr uint32_t kBuffer = 1000;
  // One message shorter than the read, one exactly as long, one a byte longer, one far longer.
  for (const size_t size : {size_t{10}, size_t{kBuffer}, size_t{kBuffer + 1}, size_t{3 * 1024 * 1024}}) {
    const auto message = Pattern(size);
    p.client->WriteNP(message.data(), static_cast<uint32_t>(message.size()));
    p.end->ReadNP(kBuffer);
    ASSERT_TRUE(FinishRead(*p.end));
    ASSERT_TRUE(FinishWrite(*p.client));
    EXPECT_TRUE(p.client->WriteStatus().Result());
    const TNamedPipeRWStatus& read = p.end->ReadStatus();
    ASSERT_TRUE(read.Result()) << p.end->SocketError();
    EXPECT_EQ(read.Status(), ssReady);
    // A message never pins more than its own length.
    EXPECT_EQ(read.BytesTransferred(), size);
    EXPECT_EQ(read.BufferSize(), size);
    EXPECT_EQ(std::memcmp(read.Buffer(), message.data(), size), 0) << size;
  }
  // The check saw only the long messages, with the first read's bytes and the whole length.
  EXPECT_EQ(checked, (std::vector<std::pair<uint64_t, uint64_t>>{{kBuffer, kBuffer + 1}, {kBuffer, 3 * 1024 * 1024}}));

  // A refused long message fails the read with the check's exception.
  p.end->SetMessageCheck([](std::span<const uint8_t>, uint64_t) { throw Exception("too long for me"); });
  const auto message = Pattern(5000);
  p.client->WriteNP(message.data(), 5000);
  p.end->ReadNP(kBuffer);
  ASSERT_TRUE(p.end->ReadStatus().OpCompleted().Wait(kWaitMs));
  EXPECT_THROW(p.end->UpdateReadResult(), Exception);
  EXPECT_EQ(p.end->ReadStatus().Status(), ssError);
}

TEST(NamedPipe, OneReadInFlightAndClosedEndsAreRefused) {
  Pair p = Connect();
  ASSERT_TRUE(p.end);
  p.end->ReadNP(100);
  try {
    p.end->ReadNP(100);
    FAIL() << "second read started";
  } catch (const ENamedPipeSocketException& e) {
    EXPECT_STREQ(e.what(), "TNamedPipeServerSocket.Read: Socket is not idle or ready");
  }
  try {
    p.client->UpdateWriteResult();
    FAIL() << "collected a write never started";
  } catch (const ENamedPipeSocketException& e) {
    EXPECT_STREQ(e.what(), "TNamedPipeClientSocket.UpdateWriteResult: Socket is not in busy state!");
  }
  // Closing one end fails the read in flight on the other.
  p.client->Disconnect();
  EXPECT_FALSE(p.client->Connected());
  ASSERT_TRUE(FinishRead(*p.end));
  EXPECT_FALSE(p.end->ReadStatus().Result());
  EXPECT_NE(p.end->SocketError(), "");
  EXPECT_THROW(p.client->WriteNP("x", 1), ENamedPipeNotConnected);
}

TEST(NamedPipeServer, SecondListenerOnANameFailsAndTerminationHandsNothingOver) {
  auto first = Listen("shared-name");
  EXPECT_EQ(first->ListenError(), "");
  TNamedPipeClientSocket a, b;
  a.Connect("shared-name");
  b.Connect("shared-name");
  EXPECT_TRUE(first->Next());
  EXPECT_TRUE(first->Next());
  EXPECT_EQ(first->Count(), 2u);

  auto second = TThreadEx::Create<CollectingServer>("shared-name");
  second->Start();
  ASSERT_TRUE(second->ListeningEvent().Wait(kWaitMs));
  ASSERT_TRUE(second->WaitFor(kWaitMs));
  EXPECT_NE(second->ListenError(), "");
  EXPECT_TRUE(second->FatalException() != nullptr);
  EXPECT_EQ(second->Handed(), 0);

  // Stopping while an instance waits hands nothing more over and frees the socket file. (The
  // second listener's probe reached the first as a connection that closed at once.)
  first->Terminate();
  ASSERT_TRUE(first->WaitFor(kWaitMs));
  EXPECT_EQ(static_cast<uint32_t>(first->Handed()), first->Count());
  TNamedPipeClientSocket late;
  EXPECT_THROW(late.Connect("shared-name"), ENamedPipeSocketException);
}

TEST(NamedPipeRWStatus, BufferOwnership) {
  TNamedPipeRWStatus status;
  auto owned = std::make_unique<uint8_t[]>(8);
  uint8_t* raw = owned.get();
  status.SetOwnedBuffer(std::move(owned), 8);
  EXPECT_TRUE(status.OwnsBuffer());
  uint32_t size = 0;
  auto taken = status.TakeBuffer(size);
  EXPECT_EQ(taken.get(), raw);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(status.Buffer(), nullptr);
  EXPECT_EQ(status.BufferSize(), 0u);
  try {
    status.TakeBuffer(size);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Buffer (GetBuffer) is nil while expecting 0 bytes!");
  }
  try {
    status.SetBuffer(nullptr, 5);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Buffer (SetBuffer) is nil while expecting 5 bytes!");
  }
}

}  // namespace

namespace {

// The client sees its connection end (the listener closed its end) with nothing to read.
bool SeesTheEnd(TNamedPipeClientSocket& aClient) {
  aClient.ReadNP(100);
  return FinishRead(aClient) && !aClient.ReadStatus().Result();
}

TEST(NamedPipeServer, RefusesPeersBeyondTheLimitOrNotAdmittedBeforeReadingAnything) {
  auto server = TThreadEx::Create<CollectingServer>("limited");
  server->SetMaxConnections(1);
  server->Start();
  ASSERT_TRUE(server->ListeningEvent().Wait(kWaitMs));

  TNamedPipeClientSocket first;
  first.Connect("limited");
  auto firstEnd = server->Next();
  ASSERT_TRUE(firstEnd);
  EXPECT_EQ(server->LiveConnections(), 1u);

  // One too many: refused at accept, while the first is live.
  TNamedPipeClientSocket second;
  second.Connect("limited");
  const char hello[] = "hello";
  second.WriteNP(hello, sizeof hello);
  EXPECT_EQ(server->Refusals(1), std::vector<TNamedPipeRefusal>{nprTooManyConnections});
  EXPECT_TRUE(SeesTheEnd(second));
  EXPECT_EQ(server->Handed(), 1);

  // Once the first end is gone, its place is free again.
  firstEnd.reset();
  EXPECT_EQ(server->LiveConnections(), 0u);
  TNamedPipeClientSocket third;
  third.Connect("limited");
  ASSERT_TRUE(server->Next());
  EXPECT_EQ(server->Handed(), 2);
  EXPECT_EQ(server->RefusedCount(), 1u);
  EXPECT_EQ(server->Count(), 3u);
  server.reset();

  // A peer the policy does not admit is refused the same way, whatever the count.
  auto strict = TThreadEx::Create<CollectingServer>("strict");
  TNamedPipeAdmission admission;
  admission.OwnerUid = platform::CurrentUserId() + 1000;  // the service "runs" as someone else
  admission.AdmitRoot = false;
  strict->SetAdmission(admission);
  strict->Start();
  ASSERT_TRUE(strict->ListeningEvent().Wait(kWaitMs));
  TNamedPipeClientSocket stranger;
  stranger.Connect("strict");
  EXPECT_EQ(strict->Refusals(1), std::vector<TNamedPipeRefusal>{nprNotAdmitted});
  EXPECT_TRUE(SeesTheEnd(stranger));
  EXPECT_EQ(strict->Handed(), 0);
  EXPECT_EQ(strict->LiveConnections(), 0u);
}

// Connections their owner has not established hold at most their share of the places: a newcomer
// beyond the share, or one that finds every place taken while some are not established, makes the
// oldest of them go (its place is free at once), and only established connections keep a newcomer
// out.
TEST(NamedPipeServer, ConnectionsNotYetEstablishedHoldOnlyTheirShare) {
  auto server = TThreadEx::Create<CollectingServer>("pending");
  server->SetMaxConnections(4);
  server->SetMaxPendingConnections(2);
  server->Start();
  ASSERT_TRUE(server->ListeningEvent().Wait(kWaitMs));
  std::vector<std::unique_ptr<TNamedPipeClientSocket>> clients;
  std::vector<std::unique_ptr<TNamedPipeServerSocket>> ends;
  auto connect = [&] {
    clients.push_back(std::make_unique<TNamedPipeClientSocket>());
    clients.back()->Connect("pending");
  };
  auto accept = [&] {
    connect();
    ends.push_back(server->Next());
    ASSERT_TRUE(ends.back());
  };
  struct Step {
    const char* what;
    std::vector<int> establish;  // ends established before the newcomer
    std::vector<int> started;    // ends whose peers begin their protocol before the newcomer
    std::vector<int> evicted;    // every end evicted once the newcomer is in
    uint32_t live;
  };
  const std::vector<Step> steps = {
      {"first", {}, {}, {}, 1},
      {"second fills the share", {}, {}, {}, 2},
      {"third: the share is full, the first goes", {}, {}, {0}, 2},
      {"fourth, with two established", {1, 2}, {}, {0}, 3},
      {"fifth takes the last place", {}, {}, {0}, 4},
      {"sixth: the share is full, the fourth, on its way, stays; the fifth goes", {}, {3}, {0, 4}, 4},
      {"seventh: every place taken, one not established, which goes", {3}, {}, {0, 4, 5}, 4},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (int i : step.establish) ends.at(static_cast<size_t>(i))->MarkEstablished();
    for (int i : step.started) ends.at(static_cast<size_t>(i))->MarkPeerStarted();
    ASSERT_NO_FATAL_FAILURE(accept());
    EXPECT_EQ(server->Evicted(), step.evicted);
    EXPECT_EQ(server->LiveConnections(), step.live);
  }
  EXPECT_EQ(server->EvictedCount(), 3u);
  EXPECT_TRUE(ends[0]->Connected());  // evicting asks the owner to close it; it is still the owner's
  EXPECT_FALSE(ends[0]->Pending());
  EXPECT_FALSE(ends[3]->Pending());
  EXPECT_TRUE(ends[6]->Pending());
  // Every place is held by an established connection: the next is refused, nothing is evicted.
  ends[6]->MarkEstablished();
  EXPECT_EQ(server->PendingConnections(), 0u);
  connect();
  EXPECT_EQ(server->Refusals(1), std::vector<TNamedPipeRefusal>{nprTooManyConnections});
  EXPECT_EQ(server->EvictedCount(), 3u);
  // An evicted end that its owner closes does not give its place back twice.
  ends[0]->Disconnect();
  ends[0].reset();
  EXPECT_EQ(server->LiveConnections(), 4u);
}

TEST(NamedPipeServer, AClientThatCannotBeServedCostsOnlyThatClient) {
  auto server = Listen("unlucky");
  server->FailNext(1);
  TNamedPipeClientSocket unlucky;
  unlucky.Connect("unlucky");
  EXPECT_TRUE(SeesTheEnd(unlucky));  // its end was closed with the failure
  EXPECT_EQ(server->LiveConnections(), 0u);
  TNamedPipeClientSocket next;
  next.Connect("unlucky");
  EXPECT_TRUE(server->Next());
  EXPECT_EQ(server->Handed(), 2);
  EXPECT_EQ(server->ListenError(), "");
}

TEST(NamedPipeServer, AListenerThatFailsSaysSoInsteadOfEndingSilently) {
  auto server = TThreadEx::Create<CollectingServer>("failing");
  std::mutex lock;
  std::condition_variable told;
  std::string reported;
  server->OnListenerFailed = [&](const std::string& aError) {
    std::lock_guard<std::mutex> guard(lock);
    reported = aError;
    told.notify_all();
  };
  server->Start();
  ASSERT_TRUE(server->ListeningEvent().Wait(kWaitMs));
  ASSERT_TRUE(vm::testing::BreakPipeListener("failing"));
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(told.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return !reported.empty(); }));
  }
  EXPECT_NE(reported.find("cannot accept a client of pipe \"failing\""), std::string::npos) << reported;
  EXPECT_EQ(server->ListenError(), reported);
  EXPECT_TRUE(server->WaitFor(kWaitMs));
  EXPECT_TRUE(server->FatalException() != nullptr);
}

}  // namespace
