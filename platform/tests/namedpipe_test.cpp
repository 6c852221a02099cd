#include "platform/namedpipe.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/tests/listenerfault.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

using namespace vm::platform;

namespace {

constexpr uint32_t kLongWait = 30000;  // generous: the machine may be loaded
constexpr size_t kTwoMiB = 2097152;

std::vector<uint8_t> Pattern(size_t aSize, unsigned aSeed) {
  std::vector<uint8_t> v(aSize);
  uint32_t x = 2463534242u ^ aSeed;
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = uint8_t(x);
  }
  return v;
}

bool Same(const PipeReadResult& r, const std::vector<uint8_t>& aExpected) {
  if (r.bytes != aExpected.size()) return false;
  return r.bytes == 0 || std::memcmp(r.buffer.get(), aExpected.data(), r.bytes) == 0;
}

// A listener with one connected client, both ends in this process.
struct Pair {
  std::unique_ptr<PipeListener> listener;
  std::unique_ptr<PipeEnd> server, client;
};

std::unique_ptr<PipeEnd> Accept(PipeListener& aListener) {
  PipeError err;
  std::unique_ptr<PipeEnd> end;
  EXPECT_TRUE(aListener.StartAccept());
  EXPECT_TRUE(aListener.AcceptCompleted().Wait(kLongWait));
  EXPECT_TRUE(aListener.CollectAccept(end, err));
  EXPECT_TRUE(end) << err.text;
  return end;
}

void MakePair(Pair& aPair, const std::string& aName = "pair") {
  PipeError err;
  aPair.listener = PipeListener::Create(aName, std::nullopt, err);
  ASSERT_TRUE(aPair.listener) << err.text;
  aPair.client = ConnectPipe(aName, 1000, err);
  ASSERT_TRUE(aPair.client) << err.text;
  aPair.server = Accept(*aPair.listener);
  ASSERT_TRUE(aPair.server);
}

// Collects the started read after its event fired.
PipeReadResult Finish(PipeEnd& aEnd) {
  PipeReadResult r;
  EXPECT_TRUE(aEnd.ReadCompleted().Wait(kLongWait));
  EXPECT_TRUE(aEnd.CollectRead(r));
  return r;
}

int RawConnect(const std::string& aName) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string p = PipeSocketPath(aName).string();
  std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void SendAll(int aFd, const void* aData, size_t aSize) {
  const char* p = static_cast<const char*>(aData);
  while (aSize > 0) {
    ssize_t n = send(aFd, p, aSize, MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    p += n;
    aSize -= size_t(n);
  }
}

std::vector<uint8_t> Frame(uint32_t aLength) {
  return {uint8_t(aLength), uint8_t(aLength >> 8), uint8_t(aLength >> 16), uint8_t(aLength >> 24)};
}

// True when the raw socket sees the connection end (EOF or reset) within the wait.
bool SeesEnd(int aFd) {
  uint64_t start = TickMs();
  char buf[4096];
  while (TickMs() - start < kLongWait) {
    pollfd p{aFd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = recv(aFd, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
  return false;
}

// The helper program, with its standard input and output connected to us; killed when it is still
// running at the end of the test.
class Peer : public vm::testing::TestProcess {
 public:
  explicit Peer(const std::vector<std::string>& aArgs)
      : TestProcess(Argv(aArgs), {.pipeInput = true, .killOnDestroy = true}) {
    EXPECT_TRUE(Started());
  }
  std::string ReadLine() { return TestProcess::ReadLine(static_cast<int>(kLongWait)); }
  // The exit code, or 128 + the signal.
  int Wait() { return ExitCode(TestProcess::Wait()); }

 private:
  static std::vector<std::string> Argv(const std::vector<std::string>& aArgs) {
    std::vector<std::string> argv{(vm::testing::TestProgramDir() / "platform_pipe_peer").string()};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    return argv;
  }
};

}  // namespace

TEST(NamedPipe, NamesStayInsideTheRuntimeFolder) {
  const std::string guid = "{25A46A1D-7AF6-1331-B075-AAEF80BC9E02}";
  EXPECT_EQ(PipeSocketPath(guid).filename().string(), "pipe-" + guid);
  for (std::string name : {std::string("../../etc/x"), std::string(".."), std::string(300, '/'),
                           std::string(300, 'a'), std::string("a\\b c")}) {
    auto p = PipeSocketPath(name);
    EXPECT_EQ(p.parent_path(), FolderPath(Folder::Runtime)) << name;
    EXPECT_LE(p.filename().string().size(), 80u) << name;
  }
  // Distinct long names stay distinct.
  EXPECT_NE(PipeSocketPath(std::string(300, 'a')), PipeSocketPath(std::string(299, 'a') + "b"));

  PipeError err;
  EXPECT_FALSE(PipeListener::Create("", std::nullopt, err));
  EXPECT_EQ(err.code, PipeErrorCode::InvalidName);
  EXPECT_FALSE(ConnectPipe("", 0, err));
  EXPECT_EQ(err.code, PipeErrorCode::InvalidName);

  // A long name works end to end, also under a runtime folder too deep for a socket address.
  const auto deep = vm::testing::TestRoot() / std::string(120, 'd');
  setenv("VELMORA_ROOT", deep.c_str(), 1);
  const std::string longName(300, 'n');
  Pair pair;
  MakePair(pair, longName);
  PipeError werr;
  ASSERT_TRUE(pair.client->WriteMessage("hi", 2, werr, kLongWait)) << werr.text;
  PipeReadResult r;
  ASSERT_TRUE(pair.server->ReadMessage(r, kLongWait)) << r.error.text;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.buffer.get()), r.bytes), "hi");
  EXPECT_TRUE(std::filesystem::exists(PipeSocketPath(longName)));
  setenv("VELMORA_ROOT", vm::testing::TestRoot().c_str(), 1);
}

TEST(NamedPipe, MessageBoundariesSurvive) {
  Pair pair;
  MakePair(pair);
  const std::vector<size_t> sizes{0, 1, 2, 3, 4, 5, 4095, 65536, kTwoMiB, kTwoMiB + 1, 3 * 1024 * 1024 + 7, 0, 1};
  std::thread writer([&] {
    for (size_t i = 0; i < sizes.size(); ++i) {
      auto data = Pattern(sizes[i], unsigned(i));
      PipeError err;
      EXPECT_TRUE(pair.client->WriteMessage(data.data(), data.size(), err, kLongWait)) << err.text;
    }
  });
  for (size_t i = 0; i < sizes.size(); ++i) {
    PipeReadResult r;
    ASSERT_TRUE(pair.server->ReadMessage(r, kLongWait)) << r.error.text;
    EXPECT_FALSE(r.moreData);
    EXPECT_TRUE(Same(r, Pattern(sizes[i], unsigned(i)))) << "message " << i << " of " << sizes[i] << " bytes";
  }
  writer.join();
}

TEST(NamedPipe, ManySmallMessagesBackToBack) {
  Pair pair;
  MakePair(pair);
  constexpr int kCount = 3000;
  std::thread writer([&] {
    for (int i = 0; i < kCount; ++i) {
      auto data = Pattern(size_t(i % 41), unsigned(i));
      EXPECT_TRUE(pair.client->StartWrite(data.data(), data.size()));
      EXPECT_TRUE(pair.client->WriteCompleted().Wait(kLongWait));
      PipeWriteResult w;
      ASSERT_TRUE(pair.client->CollectWrite(w));
      ASSERT_TRUE(w.ok) << w.error.text;
      EXPECT_EQ(w.bytes, data.size());
    }
  });
  // Alternate the two kinds of read.
  std::vector<uint8_t> mine(64);
  for (int i = 0; i < kCount; ++i) {
    auto expected = Pattern(size_t(i % 41), unsigned(i));
    if (i % 2) {
      ASSERT_TRUE(pair.server->StartReadInto(mine.data(), mine.size()));
      PipeReadResult r = Finish(*pair.server);
      ASSERT_TRUE(r.ok) << r.error.text;
      ASSERT_EQ(r.bytes, expected.size()) << i;
      EXPECT_FALSE(r.buffer);
      if (r.bytes > 0) {
        EXPECT_EQ(std::memcmp(mine.data(), expected.data(), r.bytes), 0) << i;
      }
    } else {
      ASSERT_TRUE(pair.server->StartRead(kTwoMiB));
      PipeReadResult r = Finish(*pair.server);
      ASSERT_TRUE(r.ok) << r.error.text;
      EXPECT_TRUE(Same(r, expected)) << i;
    }
  }
  writer.join();
}

TEST(NamedPipe, ShortBuffersGetTheRestOfTheSameMessage) {
  Pair pair;
  MakePair(pair);
  auto big = Pattern(kTwoMiB + 1, 7);
  auto exact = Pattern(kTwoMiB, 8);
  auto hundred = Pattern(100, 9);
  auto ten = Pattern(10, 10);
  std::thread writer([&] {
    PipeError err;
    for (auto* m : {&exact, &big, &hundred, &ten, &ten})
      EXPECT_TRUE(pair.client->WriteMessage(m->data(), m->size(), err, kLongWait)) << err.text;
  });

  // A buffer of exactly the message's size: no "more data".
  ASSERT_TRUE(pair.server->StartRead(kTwoMiB));
  PipeReadResult r = Finish(*pair.server);
  ASSERT_TRUE(r.ok) << r.error.text;
  EXPECT_FALSE(r.moreData);
  EXPECT_TRUE(Same(r, exact));

  // One byte more: the buffer fills, the rest follows into the grown buffer.
  ASSERT_TRUE(pair.server->StartRead(kTwoMiB));
  r = Finish(*pair.server);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.moreData);
  EXPECT_EQ(r.bytes, kTwoMiB);
  EXPECT_EQ(r.bytesLeft, 1u);
  std::vector<uint8_t> whole(r.bytes + r.bytesLeft);
  std::memcpy(whole.data(), r.buffer.get(), r.bytes);
  ASSERT_TRUE(pair.server->StartReadInto(whole.data() + r.bytes, r.bytesLeft));
  PipeReadResult rest = Finish(*pair.server);
  ASSERT_TRUE(rest.ok);
  EXPECT_FALSE(rest.moreData);
  EXPECT_EQ(rest.bytes, 1u);
  EXPECT_EQ(whole, big);

  // A 7-byte buffer walks through a 100-byte message.
  std::vector<uint8_t> got;
  size_t expectLeft = 100;
  for (;;) {
    ASSERT_TRUE(pair.server->StartRead(7));
    PipeReadResult part = Finish(*pair.server);
    ASSERT_TRUE(part.ok);
    got.insert(got.end(), part.buffer.get(), part.buffer.get() + part.bytes);
    expectLeft -= part.bytes;
    EXPECT_EQ(part.moreData, expectLeft > 0);
    if (!part.moreData) break;
    EXPECT_EQ(part.bytesLeft, expectLeft);
  }
  EXPECT_EQ(got, hundred);

  // A read of size 0 learns the next message's length without taking any of it.
  ASSERT_TRUE(pair.server->StartRead(0));
  r = Finish(*pair.server);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.moreData);
  EXPECT_EQ(r.bytes, 0u);
  EXPECT_EQ(r.bytesLeft, 10u);
  ASSERT_TRUE(pair.server->StartRead(1000));
  r = Finish(*pair.server);
  EXPECT_TRUE(r.ok && !r.moreData && Same(r, ten));

  // The next message starts fresh.
  ASSERT_TRUE(pair.server->ReadMessage(r, kLongWait));
  EXPECT_TRUE(Same(r, ten));
  writer.join();
}

TEST(NamedPipe, TwoProcessesTalk) {
  PipeError err;
  auto listener = PipeListener::Create("cross", std::nullopt, err);
  ASSERT_TRUE(listener) << err.text;
  Peer child({"echo", "cross"});
  ASSERT_EQ(child.ReadLine(), "connected");
  auto end = Accept(*listener);
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->Peer().valid);
  EXPECT_EQ(end->Peer().pid, child.Pid());
  EXPECT_EQ(end->Peer().uid, getuid());

  std::vector<size_t> sizes{0, 1, kTwoMiB, kTwoMiB + 1};
  for (int i = 0; i < 300; ++i) sizes.push_back(size_t(i % 17));
  // The echo is written while the next message goes out, so send and receive on two threads.
  std::thread writer([&] {
    for (size_t i = 0; i < sizes.size(); ++i) {
      auto data = Pattern(sizes[i], unsigned(i));
      PipeError werr;
      EXPECT_TRUE(end->WriteMessage(data.data(), data.size(), werr, kLongWait)) << werr.text;
    }
  });
  for (size_t i = 0; i < sizes.size(); ++i) {
    PipeReadResult r;
    ASSERT_TRUE(end->ReadMessage(r, kLongWait)) << r.error.text;
    ASSERT_TRUE(Same(r, Pattern(sizes[i], unsigned(i)))) << i;
  }
  writer.join();
  end->Close();
  EXPECT_EQ(child.Wait(), 0);

  // The other way round: the helper listens, we connect.
  listener.reset();
  Peer server({"serve", "cross"});
  ASSERT_EQ(server.ReadLine(), "listening");
  auto client = ConnectPipe("cross", 1000, err);
  ASSERT_TRUE(client) << err.text;
  EXPECT_EQ(client->Peer().pid, server.Pid());
  ASSERT_TRUE(client->WriteMessage("ping", 4, err, kLongWait)) << err.text;
  PipeReadResult r;
  ASSERT_TRUE(client->ReadMessage(r, kLongWait)) << r.error.text;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.buffer.get()), r.bytes), "ping");
  client.reset();
  EXPECT_EQ(server.Wait(), 0);
}

TEST(NamedPipe, ASecondListenerIsRefusedWhileTheFirstLivesAndAStaleFileIsRemoved) {
  const std::string name = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
  Peer holder({"hold", name});
  ASSERT_EQ(holder.ReadLine(), "listening");
  PipeError err;
  EXPECT_FALSE(PipeListener::Create(name, std::nullopt, err));
  EXPECT_EQ(err.code, PipeErrorCode::AlreadyListening) << err.text;

  // A listener that dies leaves its socket file behind; nobody answers there.
  holder.Kill();
  EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
  ASSERT_TRUE(std::filesystem::exists(PipeSocketPath(name)));
  EXPECT_FALSE(ConnectPipe(name, 0, err));
  EXPECT_EQ(err.code, PipeErrorCode::NoSuchPipe);

  auto listener = PipeListener::Create(name, std::nullopt, err);
  ASSERT_TRUE(listener) << err.text;
  // And within one process the same refusal, while the first keeps its file and its clients.
  EXPECT_FALSE(PipeListener::Create(name, std::nullopt, err));
  EXPECT_EQ(err.code, PipeErrorCode::AlreadyListening);
  EXPECT_TRUE(ConnectPipe(name, 1000, err)) << err.text;

  // Closing the listener removes its file.
  listener.reset();
  EXPECT_FALSE(std::filesystem::exists(PipeSocketPath(name)));
}

TEST(NamedPipe, AFileThatIsNotASocketIsLeftAlone) {
  std::filesystem::create_directories(FolderPath(Folder::Runtime));
  auto path = PipeSocketPath("squatter");
  std::ofstream(path) << "keep me";
  PipeError err;
  EXPECT_FALSE(PipeListener::Create("squatter", std::nullopt, err));
  EXPECT_NE(err.code, PipeErrorCode::None);
  std::ifstream in(path);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "keep me");
}

TEST(NamedPipe, SocketFileModeIsTheGivenOne) {
  for (uint32_t mode : {0600u, 0660u, 0666u}) {
    PipeError err;
    const std::string name = "mode" + std::to_string(mode);
    auto l = PipeListener::Create(name, mode, err);
    ASSERT_TRUE(l) << err.text;
    struct stat st {};
    ASSERT_EQ(lstat(l->Path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, mode);
  }
}

TEST(NamedPipe, BadFramesEndOnlyThatConnection) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    PipeErrorCode expected;
  };
  std::vector<Case> cases;
  cases.push_back({"length over the cap", Frame(uint32_t(kPipeMessageCap + 1)), PipeErrorCode::Protocol});
  cases.push_back({"largest length", Frame(0xFFFFFFFFu), PipeErrorCode::Protocol});
  auto truncated = Frame(100);
  truncated.resize(4 + 50, 'x');
  cases.push_back({"body cut short", truncated, PipeErrorCode::Broken});
  cases.push_back({"header cut short", {0x10, 0x00}, PipeErrorCode::Broken});

  PipeError err;
  auto listener = PipeListener::Create("frames", std::nullopt, err);
  ASSERT_TRUE(listener) << err.text;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int raw = RawConnect("frames");
    ASSERT_GE(raw, 0);
    auto end = Accept(*listener);
    ASSERT_TRUE(end);
    ASSERT_TRUE(end->StartRead(kTwoMiB));
    SendAll(raw, c.bytes.data(), c.bytes.size());
    if (c.expected == PipeErrorCode::Broken) shutdown(raw, SHUT_WR);  // the peer stops mid-frame
    PipeReadResult r = Finish(*end);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.code, c.expected) << r.error.text;
    EXPECT_FALSE(r.error.text.empty());
    // The connection is over for both sides.
    EXPECT_TRUE(SeesEnd(raw));
    ASSERT_TRUE(end->StartRead(10));
    EXPECT_FALSE(Finish(*end).ok);
    close(raw);

    // The listener goes on serving others.
    auto client = ConnectPipe("frames", 1000, err);
    ASSERT_TRUE(client) << err.text;
    auto good = Accept(*listener);
    ASSERT_TRUE(good);
    ASSERT_TRUE(client->WriteMessage("fine", 4, err, kLongWait));
    PipeReadResult ok;
    ASSERT_TRUE(good->ReadMessage(ok, kLongWait)) << ok.error.text;
    EXPECT_EQ(ok.bytes, 4u);
  }
}

// An end with a message limit refuses a longer frame from its 4-byte header alone: the peer never
// sends the body, yet the read fails at once (no buffer is given to it); shorter frames pass.
TEST(NamedPipe, AMessageLimitRefusesLongerFramesFromTheirHeader) {
  PipeError err;
  auto listener = PipeListener::Create("limit", std::nullopt, err);
  ASSERT_TRUE(listener) << err.text;
  int raw = RawConnect("limit");
  ASSERT_GE(raw, 0);
  auto end = Accept(*listener);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->MessageLimit(), kPipeMessageCap);
  end->SetMessageLimit(size_t{1} << 40);
  EXPECT_EQ(end->MessageLimit(), kPipeMessageCap);  // never above the cap
  end->SetMessageLimit(1000);
  EXPECT_EQ(end->MessageLimit(), 1000u);

  auto fits = Frame(1000);
  fits.resize(4 + 1000, 'x');
  SendAll(raw, fits.data(), fits.size());
  PipeReadResult ok;
  ASSERT_TRUE(end->ReadMessage(ok, kLongWait)) << ok.error.text;
  EXPECT_EQ(ok.bytes, 1000u);

  const auto header = Frame(250u * 1024 * 1024);
  SendAll(raw, header.data(), 4);  // only the announcement
  ASSERT_TRUE(end->StartRead(kPipeMessageCap));
  PipeReadResult r = Finish(*end);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.code, PipeErrorCode::Protocol);
  EXPECT_NE(r.error.text.find("more than the limit of 1000"), std::string::npos) << r.error.text;
  EXPECT_TRUE(SeesEnd(raw));
  close(raw);
}

// A listening socket that fails under its listener is reported as such, not as a client the
// system could not take (after which the listener would go on).
TEST(NamedPipe, AFailedListeningSocketIsReportedAsListenerFailed) {
  PipeError err;
  auto listener = PipeListener::Create("broken-listener", std::nullopt, err);
  ASSERT_TRUE(listener) << err.text;
  ASSERT_TRUE(listener->StartAccept());
  ASSERT_TRUE(vm::testing::BreakPipeListener("broken-listener"));
  ASSERT_TRUE(listener->AcceptCompleted().Wait(kLongWait));
  std::unique_ptr<PipeEnd> end;
  ASSERT_TRUE(listener->CollectAccept(end, err));
  EXPECT_FALSE(end);
  EXPECT_EQ(err.code, PipeErrorCode::ListenerFailed) << err.text;
  EXPECT_NE(err.text.find("broken-listener"), std::string::npos) << err.text;
}

TEST(NamedPipe, APeerThatGoesAwayEndsOperationsWithoutASignal) {
  Pair pair;
  MakePair(pair);
  // Closed between two messages.
  ASSERT_TRUE(pair.server->StartRead(100));
  pair.client->Close();
  PipeReadResult r = Finish(*pair.server);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.code, PipeErrorCode::Closed) << r.error.text;
  // Writing to it fails instead of raising SIGPIPE; a large write too.
  auto big = Pattern(8 * 1024 * 1024, 1);
  PipeError err;
  EXPECT_FALSE(pair.server->WriteMessage(big.data(), big.size(), err, kLongWait));
  EXPECT_EQ(err.code, PipeErrorCode::Broken) << err.text;
  EXPECT_TRUE(pair.server->Connected());
  EXPECT_FALSE(pair.client->Connected());
}

TEST(NamedPipe, MisuseIsRefusedWithoutSideEffects) {
  Pair pair;
  MakePair(pair);
  EXPECT_EQ(pair.server->ReadState(), PipeOpState::Idle);
  PipeReadResult r;
  EXPECT_FALSE(pair.server->CollectRead(r));
  ASSERT_TRUE(pair.server->StartRead(10));
  EXPECT_EQ(pair.server->ReadState(), PipeOpState::Busy);
  EXPECT_FALSE(pair.server->StartRead(10));
  EXPECT_FALSE(pair.server->CollectRead(r));
  PipeReadResult helper;
  EXPECT_FALSE(pair.server->ReadMessage(helper, 10));
  EXPECT_EQ(helper.error.code, PipeErrorCode::InvalidState);

  // A message over the cap is refused before anything is sent (the memory is not even read).
  uint8_t one = 1;
  ASSERT_TRUE(pair.client->StartWrite(&one, kPipeMessageCap + 1));
  EXPECT_EQ(pair.client->WriteState(), PipeOpState::Done);
  PipeWriteResult w;
  ASSERT_TRUE(pair.client->CollectWrite(w));
  EXPECT_FALSE(w.ok);
  EXPECT_EQ(w.error.code, PipeErrorCode::TooLarge);
  // ... and the connection carries on.
  ASSERT_TRUE(pair.client->StartWrite("abc", 3));
  r = Finish(*pair.server);
  EXPECT_TRUE(r.ok && r.bytes == 3);

  pair.server->Close();
  pair.server->Close();
  EXPECT_FALSE(pair.server->Connected());
  EXPECT_FALSE(pair.server->StartRead(10));
  EXPECT_FALSE(pair.server->StartWrite("x", 1));
  PipeError err;
  EXPECT_FALSE(pair.server->WriteMessage("x", 1, err));
  EXPECT_EQ(err.code, PipeErrorCode::NotConnected);
}

TEST(NamedPipe, ConnectReportsMissingBusyAndTimeOut) {
  PipeError err;
  EXPECT_FALSE(ConnectPipe("nobody", 1000, err));
  EXPECT_EQ(err.code, PipeErrorCode::NoSuchPipe) << err.text;

  // A listener whose queue of waiting clients is full (backlog 0 takes one).
  std::filesystem::create_directories(FolderPath(Folder::Runtime));
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, PipeSocketPath("full").c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 0), 0);
  std::vector<std::unique_ptr<PipeEnd>> waiting;
  for (int i = 0; i < 8; ++i) {
    auto c = ConnectPipe("full", 0, err);
    if (!c) break;
    waiting.push_back(std::move(c));
  }
  EXPECT_EQ(err.code, PipeErrorCode::Busy) << err.text;
  uint64_t start = TickMs();
  EXPECT_FALSE(ConnectPipe("full", 300, err));
  EXPECT_EQ(err.code, PipeErrorCode::TimedOut) << err.text;
  EXPECT_GE(TickMs() - start, 250u);
  // Once the listener takes a client, a waiting connect gets through.
  std::thread taker([&] {
    SleepMs(200);
    close(accept(fd, nullptr, nullptr));
  });
  EXPECT_TRUE(ConnectPipe("full", kLongWait, err)) << err.text;
  taker.join();
  close(fd);
}

TEST(NamedPipe, CancellingAReadThatHoldsPartOfAMessageBreaksTheConnection) {
  PipeError err;
  auto listener = PipeListener::Create("cancel", std::nullopt, err);
  ASSERT_TRUE(listener);
  int raw = RawConnect("cancel");
  auto end = Accept(*listener);
  ASSERT_TRUE(end);

  // Cancelled before any byte arrived: nothing is lost, the next read gets the whole message.
  ASSERT_TRUE(end->StartRead(100));
  end->CancelRead();
  EXPECT_EQ(end->ReadState(), PipeOpState::Idle);
  auto hello = Frame(5);
  hello.insert(hello.end(), {'h', 'e', 'l', 'l', 'o'});
  SendAll(raw, hello.data(), hello.size());
  PipeReadResult r;
  ASSERT_TRUE(end->ReadMessage(r, kLongWait));
  EXPECT_EQ(r.bytes, 5u);

  // Half a message lands in the caller's buffer, the read is cancelled and the buffer freed; the
  // rest arrives afterwards and must not be written anywhere (AddressSanitizer watches).
  auto* buffer = new uint8_t[1000];
  ASSERT_TRUE(end->StartReadInto(buffer, 1000));
  auto part = Frame(1000);
  part.resize(4 + 500, 'a');
  SendAll(raw, part.data(), part.size());
  SleepMs(200);
  EXPECT_EQ(end->ReadState(), PipeOpState::Busy);
  end->CancelRead();
  delete[] buffer;
  std::vector<uint8_t> rest(500, 'b');
  send(raw, rest.data(), rest.size(), MSG_NOSIGNAL);
  SleepMs(100);
  EXPECT_TRUE(SeesEnd(raw));
  ASSERT_TRUE(end->StartRead(1000));
  r = Finish(*end);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.code, PipeErrorCode::Broken) << r.error.text;
  close(raw);
}

TEST(NamedPipe, CancellingAWriteHalfWayBreaksTheConnection) {
  Pair pair;
  MakePair(pair);
  // The peer does not read, so a large write stays in flight.
  auto* data = new uint8_t[16 * 1024 * 1024];
  std::memset(data, 'z', 16 * 1024 * 1024);
  ASSERT_TRUE(pair.client->StartWrite(data, 16 * 1024 * 1024));
  SleepMs(100);
  EXPECT_EQ(pair.client->WriteState(), PipeOpState::Busy);
  pair.client->CancelWrite();
  delete[] data;
  EXPECT_EQ(pair.client->WriteState(), PipeOpState::Idle);
  // The peer gets the cut message as a broken connection, not as a short message.
  PipeReadResult r;
  EXPECT_FALSE(pair.server->ReadMessage(r, kLongWait));
  EXPECT_EQ(r.error.code, PipeErrorCode::Broken) << r.error.text;
  PipeError err;
  EXPECT_FALSE(pair.client->WriteMessage("x", 1, err, kLongWait));
  EXPECT_EQ(err.code, PipeErrorCode::Broken) << err.text;
}

// What an end has written is counted as it goes out: a long message that waits for the peer
// shows its progress before it completes, and the count ends at every byte of every frame.
TEST(NamedPipe, BytesWrittenShowAMessagesProgressBeforeItCompletes) {
  Pair pair;
  MakePair(pair);
  const std::vector<uint8_t> small = Pattern(100, 1);
  PipeError err;
  ASSERT_TRUE(pair.client->WriteMessage(small.data(), small.size(), err, kLongWait)) << err.text;
  EXPECT_EQ(pair.client->BytesWritten(), kPipeFrameHeaderSize + small.size());
  const std::vector<uint8_t> large = Pattern(16 * 1024 * 1024, 2);
  ASSERT_TRUE(pair.client->StartWrite(large.data(), large.size()));
  // The peer reads nothing yet: the write waits, part of it out.
  const uint64_t before = pair.client->BytesWritten();
  EXPECT_EQ(pair.client->WriteState(), PipeOpState::Busy);
  EXPECT_GT(before, kPipeFrameHeaderSize + small.size());
  EXPECT_LT(before, 2 * kPipeFrameHeaderSize + small.size() + large.size());
  PipeReadResult r;
  ASSERT_TRUE(pair.server->ReadMessage(r, kLongWait));
  EXPECT_TRUE(Same(r, small));
  ASSERT_TRUE(pair.server->ReadMessage(r, kLongWait));
  EXPECT_TRUE(Same(r, large));
  ASSERT_TRUE(pair.client->WriteCompleted().Wait(kLongWait));
  PipeWriteResult w;
  ASSERT_TRUE(pair.client->CollectWrite(w));
  EXPECT_TRUE(w.ok) << w.error.text;
  EXPECT_EQ(pair.client->BytesWritten(), 2 * kPipeFrameHeaderSize + small.size() + large.size());
  EXPECT_EQ(pair.server->BytesWritten(), 0u);
}

TEST(NamedPipe, ClosingWithPendingIoNeverTouchesFreedMemory) {
  PipeError err;
  auto listener = PipeListener::Create("stress", std::nullopt, err);
  ASSERT_TRUE(listener);
  constexpr size_t kSize = 1024 * 1024;
  for (int i = 0; i < 60; ++i) {
    auto client = ConnectPipe("stress", 1000, err);
    ASSERT_TRUE(client) << err.text;
    auto server = Accept(*listener);
    ASSERT_TRUE(server);
    auto payload = Pattern(kSize, unsigned(i));
    // The client streams messages while the server reads into, and writes from, heap memory
    // that is freed right after the close.
    std::atomic<bool> stop{false};
    std::thread streamer([&] {
      while (!stop) {
        PipeError werr;
        if (!client->WriteMessage(payload.data(), payload.size(), werr, 2000)) break;
      }
    });
    auto* in = new uint8_t[kSize / 2];
    auto* out = new uint8_t[4 * kSize];
    std::memset(out, 1, 4 * kSize);
    ASSERT_TRUE(server->StartReadInto(in, kSize / 2));
    ASSERT_TRUE(server->StartWrite(out, 4 * kSize));
    SleepMs(uint32_t(i % 4));
    if (i % 3 == 0) {
      server->CancelRead();
      server->CancelWrite();
    }
    server->Close();
    delete[] in;
    delete[] out;
    SleepMs(5);
    stop = true;
    client->Close();
    streamer.join();
  }
}

TEST(NamedPipe, AcceptIsAnOperationThatCanBeCancelled) {
  PipeError err;
  auto listener = PipeListener::Create("accept", std::nullopt, err);
  ASSERT_TRUE(listener);
  // Nobody connects: the wait for "client connected" or "terminate" sees only the latter.
  Event terminate(false, false);
  ASSERT_TRUE(listener->StartAccept());
  EXPECT_FALSE(listener->StartAccept());
  terminate.Set();
  Event* events[] = {&terminate, &listener->AcceptCompleted()};
  EXPECT_EQ(WaitForAny(events, kLongWait), 0);
  listener->CancelAccept();
  EXPECT_EQ(listener->AcceptState(), PipeOpState::Idle);

  // A client that connects later is accepted by the next accept.
  auto client = ConnectPipe("accept", 1000, err);
  ASSERT_TRUE(client);
  ASSERT_TRUE(listener->StartAccept());
  EXPECT_EQ(WaitForAny(events, kLongWait), 1);
  std::unique_ptr<PipeEnd> end;
  ASSERT_TRUE(listener->CollectAccept(end, err));
  ASSERT_TRUE(end) << err.text;

  // Closing with an accept pending, then the name is free.
  ASSERT_TRUE(listener->StartAccept());
  listener->Close();
  EXPECT_FALSE(listener->StartAccept());
  EXPECT_FALSE(ConnectPipe("accept", 0, err));
  EXPECT_EQ(err.code, PipeErrorCode::NoSuchPipe);
  EXPECT_TRUE(PipeListener::Create("accept", std::nullopt, err)) << err.text;
}

TEST(NamedPipe, PeerCredentialsAreTheKernels) {
  Pair pair;
  MakePair(pair);
  for (PipeEnd* end : {pair.server.get(), pair.client.get()}) {
    const PipePeer& p = end->Peer();
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p.pid, getpid());
    EXPECT_EQ(p.uid, getuid());
    EXPECT_EQ(p.gid, getgid());
  }
  EXPECT_EQ(CurrentUserId(), getuid());
  EXPECT_TRUE(IsPeerAdmitted(pair.server->Peer(), CurrentUserId(), ""));
}

TEST(NamedPipe, AdmissionPolicy) {
  const uint32_t service = 1000;
  auto member = [](uint32_t aUid, std::string_view aGroup) { return aUid == 1500 && aGroup == "fontadmins"; };
  struct Case {
    PipePeer peer;
    const char* group;
    bool admitted;
  } cases[] = {
      {{true, 1, 1000, 1000}, "", true},              // the service's own user
      {{true, 1, 0, 0}, "", true},                    // the superuser
      {{true, 1, 1500, 100}, "fontadmins", true},     // a member of the admin group
      {{true, 1, 1500, 100}, "", false},              // no admin group configured
      {{true, 1, 1500, 100}, "otheradmins", false},   // member of another group only
      {{true, 1, 1600, 100}, "fontadmins", false},    // anybody else
      {{true, 1, 1600, 1500}, "fontadmins", false},   // a gid that looks like the member's uid
      {{false, 0, 0, 0}, "fontadmins", false},        // credentials unknown (uid 0 not trusted)
      {{false, 0, 1000, 1000}, "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsPeerAdmitted(c.peer, service, c.group, member), c.admitted)
        << "uid " << c.peer.uid << " group \"" << c.group << "\"";

  // The user database: our own primary group admits us even under another service user.
  passwd* pw = getpwuid(getuid());
  group* gr = pw ? getgrgid(pw->pw_gid) : nullptr;
  if (!gr) GTEST_SKIP() << "this user has no named primary group";
  const std::string primary = gr->gr_name;
  EXPECT_TRUE(IsUserInGroup(getuid(), primary));
  EXPECT_FALSE(IsUserInGroup(getuid(), "velmora-no-such-group"));
  EXPECT_FALSE(IsUserInGroup(4000000000u, primary));
  PipePeer me{true, getpid(), getuid(), getgid()};
  const uint32_t otherService = getuid() == 0 ? 1 : getuid() + 1;
  if (getuid() != 0) {
    EXPECT_TRUE(IsPeerAdmitted(me, otherService, primary));
    EXPECT_FALSE(IsPeerAdmitted(me, otherService, "velmora-no-such-group"));
  }
}

TEST(NamedPipe, CollectingWithoutWaitingLeavesNoStaleSignal) {
  // An owner that polls the state instead of waiting must not find the event set afterwards, or its
  // next wait would wake for an operation that has not finished.
  Pair pair;
  MakePair(pair);
  constexpr int kCount = 2000;
  std::thread writer([&] {
    PipeError err;
    for (int i = 0; i < kCount; ++i) EXPECT_TRUE(pair.client->WriteMessage(&i, sizeof i, err, kLongWait));
  });
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(pair.server->StartRead(64));
    uint64_t start = TickMs();
    while (pair.server->ReadState() != PipeOpState::Done && TickMs() - start < kLongWait) std::this_thread::yield();
    PipeReadResult r;
    ASSERT_TRUE(pair.server->CollectRead(r));
    ASSERT_TRUE(r.ok && r.bytes == sizeof i);
    int got;
    std::memcpy(&got, r.buffer.get(), sizeof got);
    EXPECT_EQ(got, i);
    EXPECT_FALSE(pair.server->ReadCompleted().IsSet()) << i;
  }
  writer.join();
}

namespace {

// Restores the process's receive budget at the end of a test.
struct BudgetGuard {
  explicit BudgetGuard(size_t aBytes) { SetPipeReceiveBudget(aBytes); }
  ~BudgetGuard() { SetPipeReceiveBudget(0); }
};

// Waits on an owner-driven end until aEvent fires (the end's I/O runs meanwhile on this thread).
bool OwnerWait(PipeEnd& aEnd, Event& aEvent, uint32_t aTimeoutMs = kLongWait) {
  Event* events[] = {&aEvent};
  return aEnd.Wait(events, aTimeoutMs) == 0;
}

}  // namespace

TEST(NamedPipe, AnOwnerDrivenEndDoesItsOwnIoAndTakesWritesFromOtherThreads) {
  Pair p;
  MakePair(p, "owner-driven");
  p.server->DriveFromOwner();
  ASSERT_TRUE(p.server->OwnerDriven());
  // A message larger than the socket's buffers arrives only while the owner waits; it lands in one
  // buffer of its exact length.
  const auto big = Pattern(kTwoMiB + 3, 7);
  std::thread writer([&] {
    PipeError err;
    EXPECT_TRUE(p.client->WriteMessage(big.data(), big.size(), err, kLongWait)) << err.text;
  });
  ASSERT_TRUE(p.server->StartRead(kPipeMessageCap));
  ASSERT_TRUE(OwnerWait(*p.server, p.server->ReadCompleted()));
  PipeReadResult r;
  ASSERT_TRUE(p.server->CollectRead(r));
  writer.join();
  ASSERT_TRUE(r.ok) << r.error.text;
  EXPECT_FALSE(r.moreData);
  EXPECT_TRUE(Same(r, big));
  EXPECT_TRUE(r.lease);  // owner-driven reads hold their share of the budget

  // A write started by another thread that cannot finish at once is finished by the owner's wait,
  // once the owner is told to watch for room; a small one finishes at once and signals nobody.
  PipeWriteResult small;
  const auto tiny = Pattern(16, 1);
  EXPECT_EQ(p.server->StartWriteNow(tiny.data(), tiny.size(), small), PipeWriteStart::Done);
  EXPECT_TRUE(small.ok);
  EXPECT_FALSE(p.server->WriteCompleted().IsSet());
  // More than the socket's buffers on both sides hold.
  const auto huge = Pattern(size_t{24} * 1024 * 1024, 8);
  Event started(false, false);
  std::thread sender([&] {
    PipeWriteResult result;
    EXPECT_EQ(p.server->StartWriteNow(huge.data(), huge.size(), result), PipeWriteStart::Started);
    started.Set();
  });
  Event* events[] = {&p.server->WriteCompleted(), &started};
  int index = p.server->Wait(events, kLongWait);
  sender.join();
  std::thread reader([&] {
    PipeReadResult a, b;
    EXPECT_TRUE(p.client->ReadMessage(a, kLongWait));
    EXPECT_TRUE(Same(a, tiny));
    EXPECT_TRUE(p.client->ReadMessage(b, kLongWait));
    EXPECT_TRUE(Same(b, huge));
  });
  while (index == 1) index = p.server->Wait(events, kLongWait);
  EXPECT_EQ(index, 0);
  PipeWriteResult w;
  ASSERT_TRUE(p.server->CollectWrite(w));
  EXPECT_TRUE(w.ok) << w.error.text;
  reader.join();
}

TEST(NamedPipe, TheReceiveBudgetDelaysReadsButNeverRefusesAWellFormedMessage) {
  BudgetGuard budget(1000);
  Pair a, b;
  MakePair(a, "budget-a");
  MakePair(b, "budget-b");
  a.server->DriveFromOwner();
  b.server->DriveFromOwner();
  const auto m600 = Pattern(600, 3);
  PipeError err;
  ASSERT_TRUE(a.client->WriteMessage(m600.data(), m600.size(), err, kLongWait)) << err.text;
  ASSERT_TRUE(b.client->WriteMessage(m600.data(), m600.size(), err, kLongWait)) << err.text;

  ASSERT_TRUE(a.server->StartRead(kPipeMessageCap));
  ASSERT_TRUE(OwnerWait(*a.server, a.server->ReadCompleted()));
  PipeReadResult ra;
  ASSERT_TRUE(a.server->CollectRead(ra));
  ASSERT_TRUE(ra.ok);
  EXPECT_EQ(PipeReceiveBudgetUsed(), 600u);

  // The second message does not fit beside the first: its read waits, holding nothing.
  ASSERT_TRUE(b.server->StartRead(kPipeMessageCap));
  EXPECT_FALSE(OwnerWait(*b.server, b.server->ReadCompleted(), 200));
  EXPECT_EQ(b.server->ReadState(), PipeOpState::Busy);
  EXPECT_EQ(PipeReceiveBudgetUsed(), 600u);
  // Letting go of the first message's memory lets it in.
  ra = PipeReadResult{};
  ASSERT_TRUE(OwnerWait(*b.server, b.server->ReadCompleted()));
  PipeReadResult rb;
  ASSERT_TRUE(b.server->CollectRead(rb));
  ASSERT_TRUE(rb.ok);
  EXPECT_TRUE(Same(rb, m600));
  EXPECT_EQ(PipeReceiveBudgetUsed(), 600u);
  rb = PipeReadResult{};
  EXPECT_EQ(PipeReceiveBudgetUsed(), 0u);

  // A message larger than the whole budget is taken once nothing else is held.
  const auto m5000 = Pattern(5000, 4);
  ASSERT_TRUE(a.client->WriteMessage(m5000.data(), m5000.size(), err, kLongWait)) << err.text;
  ASSERT_TRUE(a.server->StartRead(kPipeMessageCap));
  ASSERT_TRUE(OwnerWait(*a.server, a.server->ReadCompleted()));
  ASSERT_TRUE(a.server->CollectRead(ra));
  ASSERT_TRUE(ra.ok) << ra.error.text;
  EXPECT_TRUE(Same(ra, m5000));
  ra = PipeReadResult{};
  EXPECT_EQ(PipeReceiveBudgetUsed(), 0u);
}

TEST(NamedPipe, AHeadCheckSeesTheHeadAndRefusesBeforeTheRestIsFetched) {
  Pair p;
  MakePair(p, "head-check");
  std::atomic<size_t> headSeen{0}, totalSeen{0};
  p.server->SetHeadCheck(8, [&](std::span<const uint8_t> aHead, size_t aSize, std::string& aError) {
    headSeen = aHead.size();
    totalSeen = aSize;
    if (!aHead.empty() && aHead[0] == 0xFF) {
      aError = "refused head";
      return false;
    }
    return true;
  });
  auto good = Pattern(100, 5);
  good[0] = 1;
  PipeError err;
  ASSERT_TRUE(p.client->WriteMessage(good.data(), good.size(), err, kLongWait)) << err.text;
  ASSERT_TRUE(p.server->StartRead(kPipeMessageCap));
  PipeReadResult r = Finish(*p.server);
  ASSERT_TRUE(r.ok) << r.error.text;
  EXPECT_TRUE(Same(r, good));
  EXPECT_EQ(headSeen.load(), 8u);
  EXPECT_EQ(totalSeen.load(), 100u);

  auto bad = Pattern(kTwoMiB, 6);
  bad[0] = 0xFF;
  std::thread writer([&] {
    PipeError e;
    p.client->WriteMessage(bad.data(), bad.size(), e, kLongWait);  // fails: the server ends it
  });
  ASSERT_TRUE(p.server->StartRead(kPipeMessageCap));
  r = Finish(*p.server);
  writer.join();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.code, PipeErrorCode::Protocol);
  EXPECT_EQ(r.error.text, "refused head");
  EXPECT_EQ(totalSeen.load(), kTwoMiB);
}
