#include "common/vmkdsapi/commands/sockets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <filesystem>
#include <thread>

#include "common/tests/sockets_testing.h"
#include "common/vmkdsapi/commands/handshake/packets.h"
#include "common/vmkdsapi/constants.h"
#include "platform/namedpipe.h"
#include "platform/paths.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

using namespace vm;
using namespace vm::testing;

namespace {

// The service side: a listener whose accepted sockets are started with a collector (echoing by
// default) and kept until the fixture ends.
class SocketServer : public ::testing::Test {
 protected:
  void StartServer(TNamedPipeAdmission aAdmission = {}, uint32_t aMaxConnections = 0) {
    fServer = TThreadEx::Create<TVMKDSCommandSocketServer>();
    fServer->SetAdmission(std::move(aAdmission));
    fServer->SetMaxConnections(aMaxConnections);
    fServer->OnClientConnect = [this](TVMKDSCommandSocketServer&, std::unique_ptr<TVMKDSCommandSocket> aSocket) {
      auto c = std::make_unique<TConnection>();
      c->handler = std::make_unique<TCollector>(fEcho);
      c->socket = std::move(aSocket);
      if (fOnAccept) fOnAccept(*c);
      c->socket->AddHandler(c->handler.get());
      c->socket->Start();
      std::lock_guard<std::mutex> guard(fLock);
      fAccepted.push_back(std::move(c));
      fChanged.notify_all();
    };
    fServer->Start();
    ASSERT_TRUE(fServer->ListeningEvent().Wait(60000));
    ASSERT_EQ(fServer->ListenError(), "");
  }

  void TearDown() override {
    fServer.reset();  // no further connections
    std::lock_guard<std::mutex> guard(fLock);
    fAccepted.clear();
  }

  TConnection& Accepted(size_t aIndex) {
    std::unique_lock<std::mutex> guard(fLock);
    EXPECT_TRUE(fChanged.wait_for(guard, kLongWait, [&] { return fAccepted.size() > aIndex; }));
    return *fAccepted.at(aIndex);
  }

  bool fEcho = true;
  std::function<void(TConnection&)> fOnAccept;
  std::unique_ptr<TVMKDSCommandSocketServer> fServer;
  std::mutex fLock;  // guards fAccepted
  std::condition_variable fChanged;
  std::vector<std::unique_ptr<TConnection>> fAccepted;
};

TEST_F(SocketServer, PacketsGoOutUrgentNewestFirstThenInQueueOrder) {
  StartServer();
  auto client = OpenClient();
  // Queued before Start, so the whole queue is in place before the first write.
  for (const char* code : {"NOR1", "NOR2"}) client->socket->SendCommand(MakePacket(code, 10).get());
  client->socket->SendCommand(MakePacket("HIG1", 10, 0, ppHigh).get());
  client->socket->SendCommand(MakePacket("LOW1", 10, 0, ppUltraLow).get());
  client->socket->SendCommand(MakePacket("ULT1", 10, 0, ppUltraHigh).get());
  client->socket->SendCommand(MakePacket("EMR1", 10, 0, ppEmergency).get());
  client->socket->SendCommand(MakePacket("LOW2", 10, 0, ppLow).get());
  EXPECT_EQ(client->socket->QueueCount(), 7);
  client->socket->Start();

  TConnection& server = Accepted(0);
  ASSERT_TRUE(server.handler->WaitForPackets(7));
  EXPECT_EQ(server.handler->Codes(),
            (std::vector<std::string>{"EMR1", "ULT1", "HIG1", "NOR1", "NOR2", "LOW1", "LOW2"}));
  // Every packet names the connection it arrived on; all come back (the urgent echoes may overtake
  // others in the server's queue).
  for (auto& p : server.handler->Packets()) EXPECT_EQ(p->SourceCID(), 1u);
  ASSERT_TRUE(client->handler->WaitForPackets(7));
  auto sent = server.handler->Codes();
  auto echoed = client->handler->Codes();
  std::sort(sent.begin(), sent.end());
  std::sort(echoed.begin(), echoed.end());
  EXPECT_EQ(echoed, sent);
  for (auto& p : client->handler->Packets()) EXPECT_EQ(p->SourceCID(), 0u);
}

TEST_F(SocketServer, ConnectionsAreNumberedFromOneAndCarryThePeer) {
  StartServer();
  auto first = OpenClient();
  first->socket->Start();
  EXPECT_EQ(Accepted(0).socket->SocketID(), 1u);
  first.reset();
  auto second = OpenClient();
  second->socket->Start();
  TConnection& server = Accepted(1);
  EXPECT_EQ(server.socket->SocketID(), 2u);
  EXPECT_TRUE(server.socket->Admitted());
  EXPECT_TRUE(server.socket->Peer().Known);
  EXPECT_EQ(server.socket->Peer().Uid, platform::CurrentUserId());
  EXPECT_NE(server.socket->Peer().Pid, 0u);
  EXPECT_EQ(fServer->Count(), 2u);
  // The first connection's end reached its server socket.
  ASSERT_TRUE(Accepted(0).handler->WaitForDisconnect());
  EXPECT_EQ(Accepted(0).socket->Status(), cssDisconnected);
  EXPECT_NE(Accepted(0).socket->LastError(), "");  // the peer went away: a failed read
}

TEST_F(SocketServer, LargePacketsArriveIntact) {
  StartServer();
  auto client = OpenClient();
  client->socket->Start();
  // Whole messages of 2 MiB and one byte more, and payloads of those sizes.
  const std::vector<size_t> sizes = {2097152 - kVMKDSPacketHeaderSize, 2097153 - kVMKDSPacketHeaderSize, 2097152,
                                     2097153, 0, 1};
  for (size_t i = 0; i < sizes.size(); ++i)
    ASSERT_TRUE(client->socket->SendCommand(MakePacket("BIG!", sizes[i], static_cast<uint32_t>(i)).get()));
  TConnection& server = Accepted(0);
  ASSERT_TRUE(server.handler->WaitForPackets(sizes.size()));
  ASSERT_TRUE(client->handler->WaitForPackets(sizes.size()));
  for (size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_TRUE(PatternIntact(*server.handler->Packets()[i], sizes[i])) << "server, size " << sizes[i];
    // Echoed unchanged: a received packet is sized by its header, not by a receive buffer.
    EXPECT_TRUE(PatternIntact(*client->handler->Packets()[i], sizes[i])) << "client, size " << sizes[i];
  }
}

// Frames a hostile peer may send, straight through the platform pipe.
struct BadFrame {
  const char* name;
  std::vector<uint8_t> bytes;
};

void PrintTo(const BadFrame& aFrame, std::ostream* aOut) { *aOut << aFrame.name; }

std::vector<uint8_t> Frame(size_t aFrameSize, uint32_t aDataSize) {
  std::vector<uint8_t> frame(aFrameSize, 0x5A);
  if (aFrameSize >= kVMKDSPacketHeaderSize) {
    TVMKDSPacketHeader header{};
    header.Command = MakeSignature("EVIL");
    header.DataSize = aDataSize;
    std::memcpy(frame.data(), &header, sizeof header);
  }
  return frame;
}

class MalformedFrames : public SocketServer, public ::testing::WithParamInterface<BadFrame> {};

TEST_P(MalformedFrames, DropOnlyThatConnection) {
  StartServer();
  auto good = OpenClient();
  good->socket->Start();
  TConnection& goodServer = Accepted(0);

  platform::PipeError error;
  auto raw = platform::ConnectPipe(kVMKDSPipeName, 10000, error);
  ASSERT_TRUE(raw) << error.text;
  TConnection& rawServer = Accepted(1);
  const auto& bytes = GetParam().bytes;
  // A frame longer than the server's first read is refused from its head; the server may close
  // before the writer is done, which then meets a broken pipe. Either order is right.
  if (!raw->WriteMessage(bytes.data(), bytes.size(), error, 60000)) {
    EXPECT_EQ(error.code, platform::PipeErrorCode::Broken) << error.text;
  }
  // The server ends the connection: the raw peer reads the end, not an echo.
  platform::PipeReadResult result;
  EXPECT_FALSE(raw->ReadMessage(result, 60000));
  EXPECT_TRUE(result.error.code == platform::PipeErrorCode::Closed ||
              result.error.code == platform::PipeErrorCode::Broken)
      << result.error.text;
  ASSERT_TRUE(rawServer.handler->WaitForDisconnect());
  EXPECT_TRUE(rawServer.handler->Packets().empty());
  EXPECT_NE(rawServer.socket->LastError().find("malformed"), std::string::npos) << rawServer.socket->LastError();

  // The other client is still served.
  good->socket->SendCommand(MakePacket("GOOD", 100, 3).get());
  ASSERT_TRUE(good->handler->WaitForPackets(1));
  EXPECT_TRUE(PatternIntact(*good->handler->Packets()[0], 100));
  EXPECT_FALSE(goodServer.handler->Disconnected());
}

INSTANTIATE_TEST_SUITE_P(
    Frames, MalformedFrames,
    ::testing::Values(BadFrame{"Empty", {}}, BadFrame{"ShorterThanHeader", Frame(67, 0)},
                      BadFrame{"PayloadBeyondFrame", Frame(100, 33)},
                      BadFrame{"PayloadFarBeyondFrame", Frame(68, 0xFFFFFFFFu)},
                      // Longer than the first read: refused from its header before the rest is fetched.
                      BadFrame{"LongFrameWithOversizedPayload", Frame(200000, 0x7FFFFFFFu)},
                      BadFrame{"LongFrameTruncatedPayload", Frame(200000, 200000)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SocketServer, DisconnectAfterQueueIsEmptyFromAnotherThreadWritesTheQueueThenCloses) {
  fEcho = false;
  StartServer();
  auto client = OpenClient();
  client->socket->Start();
  TConnection& server = Accepted(0);

  // An idle socket must notice the request made from this (foreign) thread.
  for (uint32_t i = 0; i < 20; ++i) server.socket->SendCommand(MakePacket("LAST", 5000, i).get());
  server.socket->DisconnectAfterQueueIsEmpty();
  EXPECT_FALSE(server.socket->SendCommand(MakePacket("LATE", 1).get()));
  ASSERT_TRUE(client->handler->WaitForDisconnect());
  ASSERT_TRUE(server.handler->WaitForDisconnect());
  EXPECT_EQ(client->handler->Packets().size(), 20u);
  for (auto& p : client->handler->Packets()) EXPECT_TRUE(PatternIntact(*p, 5000));
  EXPECT_EQ(server.socket->Status(), cssDisconnected);
  EXPECT_EQ(server.socket->LastError(), "");

  // Also on a socket that has nothing queued at all.
  auto idle = OpenClient();
  idle->socket->Start();
  TConnection& idleServer = Accepted(1);
  std::thread([&] { idleServer.socket->DisconnectAfterQueueIsEmpty(); }).join();
  EXPECT_TRUE(idle->handler->WaitForDisconnect());
  EXPECT_TRUE(idleServer.handler->WaitForDisconnect());
}

// Reads one packet, then removes itself and parks itself for the socket to free.
class OneShotHandler : public TVMKDSSocketEventHandler {
 public:
  explicit OneShotHandler(bool* aFreed) : fFreed(aFreed) {}
  ~OneShotHandler() override { *fFreed = true; }
  bool ISocketReadComplete(TVMKDSCommandSocket& aSocket, TVMKDSCommand&, bool& aHandled) override {
    aSocket.RemoveHandler(this);
    aSocket.HandshakeBugFix(std::unique_ptr<TObjectEx>(this));
    aHandled = true;
    return true;
  }

 private:
  bool* fFreed;
};

class PrimaryWatcher : public TCollector {
 public:
  void ISocketPrimaryHandler(TVMKDSCommandSocket&) override { ++primary; }
  std::atomic<int> primary{0};
};

TEST_F(SocketServer, HandlerChainFollowsRemovalAndFreesParkedHandler) {
  fEcho = false;
  bool freed = false;
  PrimaryWatcher watcher;
  fOnAccept = [&](TConnection& c) {
    c.socket->AddHandler(new OneShotHandler(&freed));  // owned by the chain until it parks itself
    c.socket->AddHandler(&watcher);
  };
  StartServer();
  auto client = OpenClient();
  client->socket->Start();
  for (const char* code : {"ONE!", "TWO!", "THRE"}) client->socket->SendCommand(MakePacket(code, 4).get());
  TConnection& server = Accepted(0);
  ASSERT_TRUE(watcher.WaitForPackets(2));
  EXPECT_EQ(watcher.Codes(), (std::vector<std::string>{"TWO!", "THRE"}));
  EXPECT_TRUE(freed);
  EXPECT_EQ(watcher.primary.load(), 1);
  // The collector added by the fixture came last and never saw a packet: the watcher handles all.
  EXPECT_TRUE(server.handler->Packets().empty());
  server.socket->Disconnect();
  server.socket->RemoveHandler(&watcher);
}

TEST_F(SocketServer, DefaultHandlerStopsReadingAfterOnePacket) {
  fEcho = false;
  std::atomic<int> seen{0};
  class Counter : public TVMKDSSocketEventHandler {
   public:
    explicit Counter(std::atomic<int>& aSeen) : fSeen(aSeen) {}
    bool ISocketReadComplete(TVMKDSCommandSocket& s, TVMKDSCommand& c, bool& h) override {
      ++fSeen;
      return TVMKDSSocketEventHandler::ISocketReadComplete(s, c, h);
    }
    std::atomic<int>& fSeen;
  };
  Counter counter(seen);
  fOnAccept = [&](TConnection& c) { c.socket->AddHandler(&counter); };
  StartServer();
  auto client = OpenClient();
  client->socket->Start();
  client->socket->SendCommand(MakePacket("ONE!", 4).get());
  client->socket->SendCommand(MakePacket("TWO!", 4).get());
  ASSERT_TRUE(client->handler->WaitForWritten(2));
  TConnection& server = Accepted(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(seen.load(), 1);
  server.socket->Disconnect();
  server.socket->RemoveHandler(&counter);
}

// A handler that lets write notices wait (as the router does) and logs every event in the order
// the socket thread reports it: "W"/"R" and the command code for a write or read, "D" for the end.
class PatientLog : public TCollector {
 public:
  bool ISocketWantsPromptWriteNotice() const override { return false; }
  bool ISocketReadComplete(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand, bool& aHandled) override {
    Log("R" + aCommand.CommandTagAsString());
    return TCollector::ISocketReadComplete(aSocket, aCommand, aHandled);
  }
  bool ISocketWriteComplete(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand, bool& aHandled) override {
    Log("W" + aCommand.CommandTagAsString());
    return TCollector::ISocketWriteComplete(aSocket, aCommand, aHandled);
  }
  void ISocketDisconnected(TVMKDSCommandSocket& aSocket) override {
    Log("D");
    TCollector::ISocketDisconnected(aSocket);
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> guard(fLogLock);
    return fEvents;
  }

 private:
  void Log(std::string aEvent) {
    std::lock_guard<std::mutex> guard(fLogLock);
    fEvents.push_back(std::move(aEvent));
  }
  std::mutex fLogLock;  // guards fEvents
  std::vector<std::string> fEvents;
};

std::unique_ptr<TConnection> OpenPatientClient() {
  auto c = std::make_unique<TConnection>();
  c->handler = std::make_unique<PatientLog>();
  c->socket = TVMKDSCommandSocket::OpenClient();
  c->socket->AddHandler(c->handler.get());
  c->socket->Start();
  return c;
}

// Notices of packets their senders wrote wake nobody when no handler wants them at once, yet each
// still arrives: before anything read after it, when too many are due, and before the end.
TEST_F(SocketServer, WriteNoticesThatMayWaitKeepTheirPlace) {
  {
    SCOPED_TRACE("before the answer");
    StartServer();
    auto client = OpenPatientClient();
    auto& log = static_cast<PatientLog&>(*client->handler);
    std::vector<std::string> expected;
    for (const char* code : {"PNG1", "PNG2", "PNG3"}) {
      client->socket->SendCommand(MakePacket(code, 16).get());
      ASSERT_TRUE(log.WaitForPackets(expected.size() / 2 + 1));
      expected.push_back(std::string("W") + code);
      expected.push_back(std::string("R") + code);
    }
    EXPECT_EQ(log.Events(), expected);
    TearDown();
  }
  fEcho = false;
  {
    SCOPED_TRACE("too many due");
    StartServer();
    auto client = OpenPatientClient();
    // Fewer than the limit may stay due, however the sends and the socket thread interleave.
    constexpr size_t kSent = 2 * TVMKDSCommandSocket::kMaxDeferredWriteNotices;
    for (size_t i = 0; i < kSent; ++i) client->socket->SendCommand(MakePacket("MANY", 16, uint32_t(i)).get());
    ASSERT_TRUE(Accepted(0).handler->WaitForPackets(kSent));
    EXPECT_TRUE(client->handler->WaitForWritten(kSent - TVMKDSCommandSocket::kMaxDeferredWriteNotices + 1));
    TearDown();
  }
  {
    SCOPED_TRACE("before the end");
    StartServer();
    auto client = OpenPatientClient();
    client->socket->SendCommand(MakePacket("LAST", 16).get());
    TConnection& server = Accepted(0);
    ASSERT_TRUE(server.handler->WaitForPackets(1));
    server.socket->Disconnect();
    ASSERT_TRUE(client->handler->WaitForDisconnect());
    EXPECT_EQ(static_cast<PatientLog&>(*client->handler).Events(), (std::vector<std::string>{"WLAST", "D"}));
  }
}

TEST(CommandSocket, StartWithoutHandlerAndDisconnectFromOwnThreadAreRefused) {
  auto server = TThreadEx::Create<TVMKDSCommandSocketServer>();
  std::unique_ptr<TVMKDSCommandSocket> accepted;
  std::mutex lock;
  std::condition_variable changed;
  server->OnClientConnect = [&](TVMKDSCommandSocketServer&, std::unique_ptr<TVMKDSCommandSocket> s) {
    std::lock_guard<std::mutex> g(lock);
    accepted = std::move(s);
    changed.notify_all();
  };
  server->Start();
  ASSERT_TRUE(server->ListeningEvent().Wait(60000));
  auto client = TVMKDSCommandSocket::OpenClient();
  try {
    client->Start();
    FAIL() << "started without a handler";
  } catch (const EVMKDSCommandSocketException& e) {
    EXPECT_STREQ(e.what(), "Cannot start a socket without a handler");
  }
  EXPECT_EQ(client->Status(), cssConnected);

  std::string ownThreadError;
  class SelfDisconnect : public TCollector {
   public:
    std::string* error = nullptr;
    bool ISocketReadComplete(TVMKDSCommandSocket& s, TVMKDSCommand& c, bool& h) override {
      try {
        s.Disconnect();
      } catch (const Exception& e) {
        *error = e.what();
      }
      return TCollector::ISocketReadComplete(s, c, h);
    }
  } handler;
  handler.error = &ownThreadError;
  {
    std::unique_lock<std::mutex> g(lock);
    ASSERT_TRUE(changed.wait_for(g, kLongWait, [&] { return accepted != nullptr; }));
  }
  accepted->AddHandler(&handler);
  accepted->Start();
  TCollector clientHandler;
  client->AddHandler(&clientHandler);
  client->Start();
  client->SendCommand(MakePacket("SELF", 1).get());
  ASSERT_TRUE(handler.WaitForPackets(1));
  EXPECT_EQ(ownThreadError, "Commandsocket may not call disconnect in it's own thread context (waitfor will deadlock!)");
  accepted.reset();
  client.reset();
}

// A peer across processes: the helper program connects as a client, queues packets of every
// kind before it starts, and checks the echoes it gets back.
std::string RunPeer(const std::string& aArgs, int& aExitCode) {
  const std::string cmd = (TestProgramDir() / "common_socket_peer").string() + " " + aArgs + " 2>&1";
  int status = -1;
  std::string out = vm::testing::RunCommand(cmd, &status);
  aExitCode = status == 0 ? 0 : 1;
  return out;
}

TEST_F(SocketServer, PeerProcessExchangesPacketsInPriorityOrder) {
  StartServer();
  int code = -1;
  const std::string out = RunPeer("client", code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("RESULT ok"), std::string::npos) << out;
  TConnection& server = Accepted(0);
  ASSERT_TRUE(server.handler->WaitForPackets(8));
  EXPECT_EQ(server.handler->Codes(),
            (std::vector<std::string>{"HIG3", "HIG2", "HIG1", "NOR1", "NOR2", "NOR3", "BIG1", "BIG2"}));
  EXPECT_TRUE(PatternIntact(*server.handler->Packets()[6], 2097152 - kVMKDSPacketHeaderSize));
  EXPECT_TRUE(PatternIntact(*server.handler->Packets()[7], 2097153 - kVMKDSPacketHeaderSize));
  EXPECT_NE(server.socket->Peer().Pid, 0u);
  ASSERT_TRUE(server.handler->WaitForDisconnect());
}

// The text of a received "HSFL" packet.
std::string FailureText(const TVMKDSCommand& aPacket) {
  uint8_t code = 0;
  std::string text;
  if (!ReadFailPayload(aPacket.Data(), aPacket.DataSize(), code, text)) return "<not a failure packet>";
  return std::to_string(code) + " " + text;
}

// A peer the listener does not admit, or one beyond its connection limit, is refused at accept:
// it gets one "HSFL" saying why, written before anything it sent is read, and the connection
// ends. It never becomes a command socket (no thread, no buffer).
TEST_F(SocketServer, PeersAreRefusedAtAcceptWithOneFailureSayingWhy) {
  struct Case {
    const char* what;
    bool admitted;
    std::string expected;
  };
  for (const Case& c : {Case{"not admitted", false, "5 Invalid Client. Not allowed to connect to Kerndale."},
                        Case{"too many", true, "10 Too many connections to Kerndale (at most 1). Try again later."}}) {
    SCOPED_TRACE(c.what);
    TNamedPipeAdmission admission;
    if (!c.admitted) {
      admission.OwnerUid = platform::CurrentUserId() + 1000;  // the service "runs" as someone else
      admission.AdmitRoot = false;
    }
    StartServer(admission, 1);
    std::unique_ptr<TConnection> holder;
    if (c.admitted) {
      holder = OpenClient();  // takes the only place
      holder->socket->Start();
      Accepted(0);
    }
    auto client = OpenClient();
    client->socket->Start();
    // Sent whether or not the server is still there to take it; it is never read.
    client->socket->SendCommand(MakePacket("HELO", 4).get());
    ASSERT_TRUE(client->handler->WaitForDisconnect());
    ASSERT_EQ(client->handler->Codes(), (std::vector<std::string>{"HSFL"}));
    EXPECT_EQ(FailureText(*client->handler->Packets()[0]), c.expected);
    EXPECT_EQ(fServer->RefusedCount(), 1u);
    {
      std::lock_guard<std::mutex> guard(fLock);
      EXPECT_EQ(fAccepted.size(), c.admitted ? 1u : 0u);
    }
    holder.reset();
    TearDown();
  }
}

// A handler that raises ends only its connection, and the socket's thread still ends normally
// (finished, so that its owner frees it) with the reason kept.
TEST_F(SocketServer, AConnectionEndedByAnExceptionIsFinished) {
  fEcho = false;
  fOnAccept = [](TConnection& c) {
    c.handler->OnPacket = [](TVMKDSCommandSocket&, TVMKDSCommand&) { throw Exception("YOU SUCK!.. Trying to trick me?!"); };
  };
  StartServer();
  auto client = OpenClient();
  client->socket->Start();
  client->socket->SendCommand(MakePacket("HAND", 20).get());
  TConnection& server = Accepted(0);
  ASSERT_TRUE(server.handler->WaitForDisconnect());
  ASSERT_TRUE(server.socket->WaitFor(60000));
  EXPECT_TRUE(server.socket->Finished());
  EXPECT_EQ(server.socket->Status(), cssDisconnected);
  EXPECT_NE(server.socket->LastError().find("Trying to trick me"), std::string::npos) << server.socket->LastError();
  EXPECT_TRUE(client->handler->WaitForDisconnect());
}

// A socket's message limit refuses a longer packet from its length, before memory is given to it.
TEST_F(SocketServer, AMessageLongerThanTheSocketsLimitEndsTheConnection) {
  fOnAccept = [](TConnection& c) { c.socket->SetMaxMessageSize(1000); };
  StartServer();
  auto client = OpenClient();
  client->socket->Start();
  TConnection& server = Accepted(0);
  EXPECT_EQ(server.socket->MaxMessageSize(), 1000u);
  client->socket->SendCommand(MakePacket("FITS", 1000 - kVMKDSPacketHeaderSize).get());
  ASSERT_TRUE(client->handler->WaitForPackets(1));  // echoed
  client->socket->SendCommand(MakePacket("LONG", 1001 - kVMKDSPacketHeaderSize).get());
  ASSERT_TRUE(server.handler->WaitForDisconnect());
  EXPECT_EQ(server.handler->Codes(), std::vector<std::string>{"FITS"});
  EXPECT_NE(server.socket->LastError().find("more than the limit of 1000"), std::string::npos)
      << server.socket->LastError();
}

// What waits for a peer that does not read. A raw client end plays the peer, so that the test
// decides when (and how fast) it reads; the service side answers every request it reads with one
// packet of aAnswerSize bytes, tagged with the request's tag 0.
class OutputLimits : public SocketServer {
 protected:
  void StartAnswering(const TVMKDSOutputLimits& aLimits, size_t aAnswerSize) {
    fEcho = false;
    fOnAccept = [aLimits, aAnswerSize](TConnection& c) {
      c.socket->SetOutputLimits(aLimits);
      c.handler->OnPacket = [aAnswerSize](TVMKDSCommandSocket& aSocket, TVMKDSCommand& aRequest) {
        aSocket.SendCommand(MakePacket("ANSW", aAnswerSize, aRequest.GetTag(0)).get());
      };
    };
    StartServer();
    platform::PipeError error;
    fPeer = platform::ConnectPipe(kVMKDSPipeName, 10000, error);
    ASSERT_TRUE(fPeer) << error.text;
  }
  // Writes aCount requests tagged aFirst, aFirst + 1, ...
  void Request(uint32_t aCount, uint32_t aFirst = 0) {
    for (uint32_t i = aFirst; i < aFirst + aCount; ++i) {
      const TVMKDSCommandRef request = MakePacket("REQU", 4, i);
      const auto image = request->WireImage();
      platform::PipeError error;
      ASSERT_TRUE(fPeer->WriteMessage(image.data(), image.size(), error, 60000)) << error.text;
    }
  }
  // Reads one whole answer in pieces of aPiece bytes (a slow reader pauses aPause between them).
  TVMKDSCommandRef ReadAnswer(size_t aPiece, std::chrono::milliseconds aPause = {}) {
    std::vector<uint8_t> message;
    for (;;) {
      const size_t have = message.size();
      message.resize(have + aPiece);
      if (!fPeer->StartReadInto(message.data() + have, aPiece) || !fPeer->ReadCompleted().Wait(60000)) return {};
      platform::PipeReadResult r;
      if (!fPeer->CollectRead(r) || !r.ok) return {};
      message.resize(have + r.bytes);
      if (!r.moreData) break;
      if (aPause.count() > 0) std::this_thread::sleep_for(aPause);  // the peer is slow, not waiting for anything
    }
    return TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateFromPacket(message.data(), message.size()));
  }
  void TearDown() override {
    fPeer.reset();
    SocketServer::TearDown();
  }
  std::unique_ptr<platform::PipeEnd> fPeer;
};

// A peer that sends requests and takes none of the answers is read only until the answers waiting
// for it reach the hold mark, never further; once it takes them, reading goes on and every request
// is answered, in order.
TEST_F(OutputLimits, AnswersThatWaitHoldReadingUntilThePeerTakesThem) {
  constexpr uint32_t kRequests = 2000;
  constexpr size_t kAnswer = 4096;
  TVMKDSOutputLimits limits;
  limits.HoldPackets = 16;
  limits.ResumePackets = 4;
  ASSERT_NO_FATAL_FAILURE(StartAnswering(limits, kAnswer));
  ASSERT_NO_FATAL_FAILURE(Request(kRequests));  // they fit in the system's buffers
  TConnection& server = Accepted(0);
  ASSERT_TRUE(WaitUntil(
      [&] { return server.socket->OutputHoldCount() > 0 || server.handler->Packets().size() == kRequests; }));
  EXPECT_EQ(server.socket->OutputHoldCount(), 1u);
  EXPECT_LT(server.handler->Packets().size(), kRequests);
  // Each answer is made as its request is read: no more than the hold mark ever waited.
  EXPECT_LE(server.socket->PeakQueuedBytes(), limits.HoldPackets * (kAnswer + kVMKDSPacketHeaderSize));
  for (uint32_t i = 0; i < kRequests; ++i) {
    TVMKDSCommandRef answer = ReadAnswer(1 << 20);
    ASSERT_TRUE(answer) << i;
    ASSERT_EQ(answer->GetTag(0), i);
    ASSERT_TRUE(PatternIntact(*answer, kAnswer)) << i;
  }
  EXPECT_EQ(server.handler->Packets().size(), kRequests);
  EXPECT_GE(server.socket->OutputHoldCount(), 1u);
  EXPECT_EQ(server.socket->LastError(), "");
}

// A peer that takes nothing is dropped once reading has been held with not a byte taken for the
// stall time-out, or for the shorter one when more than the ceiling waits (pushes it never asked
// for). Whatever still waited is freed when the connection ends.
TEST_F(OutputLimits, APeerThatTakesNothingIsDropped) {
  struct Case {
    const char* what;
    uint32_t requests;     // requests answered with 1 MiB each
    uint32_t pushes;       // 64 KiB packets the service side sends on its own
    uint32_t stallMs;      // the stall time-out (the shorter one is 300 ms)
  };
  // Ten minutes: only the ceiling's time-out can drop that peer within the test's wait.
  for (const Case& c : {Case{"stalled", 8, 0, 300}, Case{"over the ceiling", 0, 200, 600000}}) {
    SCOPED_TRACE(c.what);
    TVMKDSOutputLimits limits;
    limits.HoldPackets = 1;
    limits.ResumePackets = 1;
    limits.StallTimeOutMs = c.stallMs;
    limits.MaxQueuedBytes = 4 * 1024 * 1024;
    limits.OverMaxStallTimeOutMs = 300;
    ASSERT_NO_FATAL_FAILURE(StartAnswering(limits, 1 << 20));
    ASSERT_NO_FATAL_FAILURE(Request(c.requests));
    TConnection& server = Accepted(0);
    // The peer takes the first few in the system's buffers; the rest wait.
    for (uint32_t i = 0; i < c.pushes; ++i) server.socket->SendCommand(MakePacket("PUSH", 64 * 1024, i).get());
    ASSERT_TRUE(server.handler->WaitForDisconnect());
    EXPECT_NE(server.socket->LastError().find("has taken nothing for"), std::string::npos)
        << server.socket->LastError();
    if (c.pushes > 0) {
      EXPECT_GT(server.socket->PeakQueuedBytes(), limits.MaxQueuedBytes);
    }
    ASSERT_TRUE(server.socket->WaitFor(60000));
    EXPECT_EQ(server.socket->QueueCount(), 0);
    EXPECT_EQ(server.socket->QueuedBytes(), 0u);
    TearDown();
  }
}

// A peer that takes its answers slowly is never cut off, however long reading stays held. (The
// system shows the service what a peer takes in steps of up to its buffers' size, a few MB: the
// reader here is slow, but not that slow.)
TEST_F(OutputLimits, ASlowPeerThatKeepsTakingIsNotDropped) {
  constexpr uint32_t kRequests = 32;
  constexpr size_t kAnswer = 1 << 20;
  TVMKDSOutputLimits limits;
  limits.HoldPackets = 1;
  limits.ResumePackets = 1;
  limits.StallTimeOutMs = 1000;
  ASSERT_NO_FATAL_FAILURE(StartAnswering(limits, kAnswer));
  ASSERT_NO_FATAL_FAILURE(Request(kRequests));
  TConnection& server = Accepted(0);
  ASSERT_TRUE(WaitUntil([&] { return server.socket->OutputHoldCount() > 0; }));
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < kRequests; ++i) {
    // 64 KiB every 6 ms: some 10 MB/s, 32 MiB in over three stall time-outs.
    TVMKDSCommandRef answer = ReadAnswer(64 * 1024, std::chrono::milliseconds(6));
    ASSERT_TRUE(answer) << i << ": " << server.socket->LastError();
    ASSERT_EQ(answer->GetTag(0), i);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3 * limits.StallTimeOutMs));
  EXPECT_FALSE(server.handler->Disconnected());
  EXPECT_EQ(server.socket->LastError(), "");
}

TEST_F(SocketServer, AdmissionByOwnUserOrGroup) {
  if (!platform::IsUserInGroup(platform::CurrentUserId(), "root")) GTEST_SKIP() << "not a member of group root";
  TNamedPipeAdmission admission;
  admission.OwnerUid = platform::CurrentUserId() + 1000;
  admission.AdmitRoot = false;
  admission.GroupName = "root";
  StartServer(admission);
  auto client = OpenClient();
  client->socket->Start();
  EXPECT_TRUE(Accepted(0).socket->Admitted());
}

TEST_F(SocketServer, RealPeerOfAnotherUserIsRefused) {
  if (!platform::IsSuperUser()) GTEST_SKIP() << "only root can start a peer as another user";
  fEcho = false;
  StartServer();
  // The peer runs as "nobody": let it reach the socket file through the test root.
  namespace fs = std::filesystem;
  for (const fs::path& p : {TestRoot(), platform::FolderPath(platform::Folder::Runtime)})
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  int code = -1;
  const std::string out = RunPeer("nobody", code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("refused HSFL"), std::string::npos) << out;
  // Refused at accept: it never became a connection of the server.
  EXPECT_EQ(fServer->RefusedCount(), 1u);
  std::lock_guard<std::mutex> guard(fLock);
  EXPECT_TRUE(fAccepted.empty());
}

}  // namespace

TEST_F(SocketServer, SendersOnManyThreadsKeepTheirOrderAndEveryWriteIsNoticed) {
  // Small packets are mostly written by the sending threads themselves, large ones by the socket
  // thread; either way each sender's packets arrive in its order, whole, and each write is noticed.
  StartServer();
  auto client = OpenClient();
  client->socket->Start();
  constexpr int kThreads = 4, kEach = 150;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([&, t] {
      const std::string code = "SND" + std::to_string(t);
      for (int i = 0; i < kEach; ++i) {
        // Every tenth packet is larger than what a sender writes itself.
        const size_t size = i % 10 == 9 ? 40000 : 16;
        EXPECT_TRUE(client->socket->SendCommand(MakePacket(code, size, uint32_t(i)).get()));
      }
    });
  for (auto& s : senders) s.join();
  TConnection& server = Accepted(0);
  ASSERT_TRUE(server.handler->WaitForPackets(kThreads * kEach));
  ASSERT_TRUE(client->handler->WaitForWritten(kThreads * kEach));
  std::vector<uint32_t> next(kThreads, 0);
  for (auto& p : server.handler->Packets()) {
    const int t = p->CommandTagAsString().back() - '0';
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(p->GetTag(0), next[t]) << "sender " << t;
    EXPECT_TRUE(PatternIntact(*p, p->DataSize())) << "sender " << t;
    next[t] = p->GetTag(0) + 1;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], uint32_t(kEach));
}
