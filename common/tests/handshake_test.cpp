// The handshake's records byte for byte, the status packet, the client kinds, and a service-side
// router answering well-formed and malformed handshakes from a raw peer over a real pipe.
#include "common/vmkdsapi/commands/handshake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/hashing/crc32.h"
#include "common/vmkdsapi/clienttypes.h"
#include "common/vmkdsapi/commands/router.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/handshakeconstants.h"
#include "common/vmkdsapi/status.h"
#include "platform/clock.h"

namespace vm {
namespace {

// Copies a record's raw memory, so comparing the result checks field order, packing and
// little-endian storage as well as the values.
std::vector<uint8_t> BytesOf(const void* aData, size_t aSize) {
  auto* p = static_cast<const uint8_t*>(aData);
  return {p, p + aSize};
}

// Builds an opening record that the service accepts. The library half carries the GUID the service
// checks; the application id in aApp is what later decides the client type.
TVMKDSClientAppIdentInfo ClientRecord(std::string_view aApp = "TYCL", uint16_t aMajor = 13) {
  auto lib = TVMKDSCommandSocketHandshake::MakeIdent("KDSL", TVersionRec{6, 1, 2, 3}, "Ab", kVMKDSClientLibGuid);
  auto app = TVMKDSCommandSocketHandshake::MakeIdent(aApp, TVersionRec{aMajor, 0, 0, 0}, "App", TVMKDSGuidBytes{});
  return TVMKDSCommandSocketHandshake::MakeRecord(lib, app);
}

// The record is 8 leading bytes and two identities of 179 bytes each: 8 + 2 * 179 = 366. Both ends
// copy it as raw memory, so any change of size or padding breaks the exchange.
TEST(HandshakeRecords, IdentityRecordLayout) {
  TVMKDSClientAppIdentInfo r = ClientRecord();
  std::vector<uint8_t> b = BytesOf(&r, sizeof r);
  ASSERT_EQ(b.size(), 366u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 8), (std::vector<uint8_t>{0x4D, 0x41, 0x47, 0x49, 0, 0, 6, 0}));
  // LibIdent at 8: Valid, "KDSL" as UTF-16, version 6.1.2.3, the name "Ab" and zeros.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 8, b.begin() + 8 + 25),
            (std::vector<uint8_t>{1, 'K', 0, 'D', 0, 'S', 0, 'L', 0, 6, 0, 1, 0, 2, 0, 3, 0, 'A', 0, 'b', 0, 0, 0, 0, 0}));
  // Within an identity the GUID comes after the valid flag (1), the id (8), the version (8) and
  // the name (65 UTF-16 units, 130 bytes): 1 + 8 + 8 + 130 = 147.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 8 + 147, b.begin() + 8 + 163),
            std::vector<uint8_t>(kVMKDSClientLibGuid.begin(), kVMKDSClientLibGuid.end()));
  // Each identity gets its own non-zero session GUID, which the challenge later hands back
  // separately for the library and the application.
  EXPECT_NE(r.LibIdent.SessGUID, TVMKDSGuidBytes{});
  EXPECT_NE(r.LibIdent.SessGUID, r.AppIdent.SessGUID);
  // The second identity starts right after the first, at 8 + 179 = 187, and its id one byte later.
  EXPECT_EQ(b[187], 1);  // AppIdent.Valid
  EXPECT_EQ(b[188], 'T');
  // A name is cut to 64 characters and stays zero-terminated.
  TVMKDSIdentInfo id{};
  // The name field has 65 units: at most 64 characters fill indexes 0 to 63, and index 64 is kept
  // for the terminating zero.
  id.SetName(std::string(100, 'x'));
  EXPECT_EQ(id.GetName(), std::string(64, 'x'));
  EXPECT_EQ(id.Name[64], 0);
}

// The CRC is taken over the plain bytes and scrambling comes afterwards, so a reader must
// unscramble before it compares the CRC. The first 8 bytes and the last 16 stay in the clear.
TEST(HandshakeRecords, ChallengeIsScrambledAfterItsCrc) {
  TVMKDSGuidBytes s{1, 2, 3}, l{4, 5, 6}, a{7, 8, 9};
  TVMKDSHandshakeChallenge c = BuildChallenge(0x11223344, s, l, a, kVMKDSHandshakeScramble);
  std::vector<uint8_t> b = BytesOf(&c, sizeof c);
  // The tick value 0x11223344 can be read at offset 4 without unscrambling, lowest byte first.
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 8), (std::vector<uint8_t>{2, 0, 0, 0, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 92, b.end()), std::vector<uint8_t>(16, 0));
  // Offset 8 is the first scrambled byte. It held 1 from the service session GUID, and the
  // scramble constant has been added to it modulo 256.
  EXPECT_EQ(b[8], uint8_t(1 + kVMKDSHandshakeScramble));
  UnscrambleChallenge(c, kVMKDSHandshakeScramble);
  EXPECT_EQ(c.ServiceSession, s);
  EXPECT_EQ(c.ClientLibSession, l);
  EXPECT_EQ(c.ClientAppSession, a);
  // The CRC covers the 80 bytes from offset 8 to 87, which leaves out the 8-byte head and the CRC
  // itself.
  EXPECT_EQ(c.Crc, TCRC32Hash::HashBytes(reinterpret_cast<uint8_t*>(&c) + 8, 80));

  // Every byte value goes through once, so sums that wrap past 255 are covered too. The check that
  // the scrambled copy differs matters because two functions that did nothing would also pass the
  // round trip.
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
  std::vector<uint8_t> copy = all;
  ScrambleBytes(copy.data(), copy.size(), kVMKDSHandshakeScramble);
  EXPECT_NE(copy, all);
  UnscrambleBytes(copy.data(), copy.size(), kVMKDSHandshakeScramble);
  EXPECT_EQ(copy, all);
}

TEST(HandshakeRecords, FailureAndStatusPacketsCapTheirText) {
  // A failure whose text fills all 2048 characters without a terminating zero.
  TVMKDSCommandRef fail = TVMKDSCommandRef::Adopt(CreateFailPacket(hsfcUnknownReadMsg, std::string(3000, 'q')));
  // One code byte and 2048 UTF-16 units: 1 + 2 * 2048 = 4097. The 3000 characters passed in are
  // cut to fit.
  ASSERT_EQ(fail->DataSize(), 4097u);
  EXPECT_EQ(fail->CommandTagAsString(), "HSFL");
  uint8_t code = 0;
  std::string text;
  ASSERT_TRUE(ReadFailPayload(fail->Data(), fail->DataSize(), code, text));
  EXPECT_EQ(code, hsfcUnknownReadMsg);
  EXPECT_EQ(HandshakeFailMessage(code, text), "Handshake error: " + std::string(2048, 'q'));
  // The payload must have its exact size; one byte less is refused rather than read as a shorter
  // text.
  EXPECT_FALSE(ReadFailPayload(fail->Data(), 4096, code, text));
  // Whether the carried text is shown depends on the code: hsfcUnknownReadMsg shows it,
  // hsfcFailVersionHigh has a fixed message, and hsfcFailTimeout ignores the text and reads as an
  // unknown error.
  EXPECT_EQ(HandshakeFailMessage(hsfcFailVersionHigh, ""), "Handshake error: Client protocol version is too high");
  EXPECT_EQ(HandshakeFailMessage(hsfcFailTimeout, "ignored"), "Handshake error: Unknown error");

  TVMKDSCommandRef stat = TVMKDSCommandRef::Adopt(CreateStatusPacket(scStopping, std::string(3000, 'z'), ecDiskFull));
  // A 10-byte head precedes the text: status (4), error code (4) and text length in characters
  // (2), so 10 + 2 * 2048 = 4106. The length bytes 0x00, 0x08 below are 0x0800 = 2048.
  ASSERT_EQ(stat->DataSize(), 4106u);
  // A signature is the four tag characters read as a little-endian number: 'S' is 0x53 in the
  // lowest byte and the last 'T' is 0x54 in the highest.
  EXPECT_EQ(stat->CommandSig(), 0x54415453u);
  EXPECT_EQ(BytesOf(stat->Data(), 10), (std::vector<uint8_t>{3, 0, 0, 0, 1, 0, 0, 0, 0x00, 0x08}));
  TVMKDSStatusInfo info;
  ASSERT_TRUE(ReadStatusPayload(stat->Data(), stat->DataSize(), info));
  EXPECT_EQ(info.Status, scStopping);
  EXPECT_EQ(info.ErrorCode, ecDiskFull);
  EXPECT_EQ(info.Message, std::string(2048, 'z'));
  // A stated length beyond the field is read as 2048; a short payload is refused.
  stat->Data()[8] = 0xFF;
  stat->Data()[9] = 0xFF;
  ASSERT_TRUE(ReadStatusPayload(stat->Data(), stat->DataSize(), info));
  EXPECT_EQ(info.Message.size(), 2048u);
  EXPECT_FALSE(ReadStatusPayload(stat->Data(), 4105, info));
}

// Ids are matched exactly, case included, and an id that is not in the table gives sctUnknown
// instead of an error. The library's own id does not count as an application.
TEST(HandshakeRecords, ClientTypeFromAppId) {
  struct {
    const char* id;
    TVMKDSClientType type;
  } cases[] = {{"TYCL", sctTypara}, {"KDSP", sctFerrywick}, {"IDPL", sctPlugin}, {"AIPL", sctPlugin},
               {"PSPL", sctPlugin}, {"tycl", sctUnknown},   {"KDSL", sctUnknown}, {"", sctUnknown}};
  for (const auto& c : cases) EXPECT_EQ(ClientTypeFromAppId(c.id), c.type) << c.id;
}

// ---------------------------------------------------------------------------------------------
// A service-side router on a real pipe, and a raw peer that sends whatever a test wants.

// Records what the peer reads and when its connection ends.
class TRecorder : public TVMKDSSocketEventHandler {
 public:
  // Tag, failure code and packet are stored under one lock before the event is set, so a woken
  // waiter finds them complete. The shared reference lets a test read the payload after this
  // callback has returned.
  bool ISocketReadComplete(TVMKDSCommandSocket&, TVMKDSCommand& aCommand, bool&) override {
    std::lock_guard<std::mutex> g(fLock);
    fTags.push_back(aCommand.CommandTagAsString());
    if (aCommand.CommandSig() == kVMKDSCmdHsFl) {
      std::string text;
      ReadFailPayload(aCommand.Data(), aCommand.DataSize(), fFailCode, text);
    }
    fPackets.push_back(TVMKDSCommandRef::Share(&aCommand));
    fRead.Set();
    return true;
  }
  bool ISocketWriteComplete(TVMKDSCommandSocket&, TVMKDSCommand&, bool&) override { return true; }
  void ISocketDisconnected(TVMKDSCommandSocket&) override { fClosed.Set(); }

  std::vector<std::string> Tags() {
    std::lock_guard<std::mutex> g(fLock);
    return fTags;
  }
  // Gives up after about 600 waits of 100 ms, one minute. The count is checked again after each
  // wait, so several packets behind one signal, or a signal already used up, cost a single
  // interval at most.
  bool WaitForTags(size_t aCount) {
    for (int i = 0; i < 600 && Tags().size() < aCount; ++i) fRead.Wait(100);
    return Tags().size() >= aCount;
  }
  // Throws when the packet has not arrived, so call WaitForTags or ExpectClosed first.
  TVMKDSCommandRef Packet(size_t aIndex) {
    std::lock_guard<std::mutex> g(fLock);
    return fPackets.at(aIndex);
  }

  std::mutex fLock;  // guards the fields below
  std::vector<std::string> fTags;
  std::vector<TVMKDSCommandRef> fPackets;
  uint8_t fFailCode = 0xFF;
  platform::Event fRead{false, false};
  // Has to be cleared with Reset before a new peer is opened; otherwise a wait would be satisfied
  // by the end of the previous connection.
  platform::Event fClosed{true, false};
};

// Runs a router and a pipe server in the test process and connects one raw peer to them. The
// members are public because the lambdas in the malformed cases reach them through a
// HandshakeService reference.
class HandshakeService : public ::testing::Test {
 public:
  void SetUp() override {
    router = TThreadEx::Create<TVMKDSCommandRouter>(true, 4, 0);
    auto svc = TVMKDSCommandSocketHandshake::MakeIdent("KDS ", TVersionRec{13, 0, 0, 0}, "Kerndale", kVMKDSServiceGuid);
    serviceRecord = TVMKDSCommandSocketHandshake::MakeRecord(svc, TVMKDSIdentInfo{});
    serviceRecord.AppIdent = TVMKDSIdentInfo{};
    router->SetHandshakeIdent(serviceRecord);
    // Short enough for the silent peer to be dropped well within the minute that ExpectClosed
    // allows.
    router->SetHandshakeTimeOut(1000);
    // Accepts every client that completes the handshake; scReady is the status that the final
    // "STAT" packet reports.
    router->OnCanAcceptSocket = [](TVMKDSCommandSocket&, uint32_t& aCode, std::string&, uint32_t&, bool& aAccept) {
      aCode = scReady;
      aAccept = true;
    };
    server = TThreadEx::Create<TVMKDSCommandSocketServer>("handshake-test");
    // The server's callback holds a plain pointer that does not own the router, so the router has
    // to outlive the server.
    TVMKDSCommandRouter* r = router.get();
    server->OnClientConnect = [r](TVMKDSCommandSocketServer&, std::unique_ptr<TVMKDSCommandSocket> s) {
      r->AddSocket(std::move(s));
    };
    server->Start();
    // The client is opened only once the server is listening, since there may be no pipe to
    // connect to before that.
    ASSERT_TRUE(server->ListeningEvent().Wait(30000));
    peer = TVMKDSCommandSocket::OpenClient("handshake-test");
    // The handler is added before the socket starts, so the first packet or an early disconnect
    // cannot be missed.
    peer->AddHandler(&recorder);
    peer->Start();
  }
  // The order matters. The peer goes first because it calls into the recorder, which as the later
  // member would otherwise be destroyed before it; the server goes before the router that its
  // callback uses.
  void TearDown() override {
    peer.reset();
    server.reset();
    router.reset();
  }
  // Sends any tag with any size unchecked, which is what lets the tests produce malformed packets.
  // A size of zero becomes an empty command, and aData is then not looked at.
  void Send(std::string_view aTag, const void* aData, size_t aSize) {
    TVMKDSCommandRef c = TVMKDSCommandRef::Adopt(aSize ? TVMKDSCommand::CreateCopyBuffer(aData, aSize)
                                                       : TVMKDSCommand::CreateEmpty());
    peer->SendCommandEx(MakeSignature(aTag), c.get());
  }
  void SendInit(const TVMKDSClientAppIdentInfo& aRecord) { Send("INIT", &aRecord, sizeof aRecord); }
  // Waits until the service has closed the connection; then nothing more can arrive.
  void ExpectClosed() { EXPECT_TRUE(recorder.fClosed.Wait(60000)); }

  std::unique_ptr<TVMKDSCommandRouter> router;
  std::unique_ptr<TVMKDSCommandSocketServer> server;
  std::unique_ptr<TVMKDSCommandSocket> peer;
  TRecorder recorder;
  TVMKDSClientAppIdentInfo serviceRecord{};
};

// The whole order is INIT from the peer, IDEN and CHAL back, HAND from the peer, then HSOK and
// STAT. Each wait is for the total number of packets so far, hence 2 and then 4.
TEST_F(HandshakeService, FullExchangeEndsWithReadyStatus) {
  TVMKDSClientAppIdentInfo mine = ClientRecord("KDSP", 1);
  SendInit(mine);
  ASSERT_TRUE(recorder.WaitForTags(2));
  EXPECT_EQ(recorder.Tags(), (std::vector<std::string>{"IDEN", "CHAL"}));
  TVMKDSCommandRef iden = recorder.Packet(0), chal = recorder.Packet(1);
  ASSERT_EQ(iden->DataSize(), 366u);
  ASSERT_EQ(chal->DataSize(), 108u);
  TVMKDSClientAppIdentInfo theirs;
  std::memcpy(&theirs, iden->Data(), sizeof theirs);
  EXPECT_EQ(theirs.LibIdent.Id.ToString(), "KDS ");
  EXPECT_EQ(theirs.LibIdent.SessGUID, serviceRecord.LibIdent.SessGUID);
  TVMKDSHandshakeChallenge c;
  std::memcpy(&c, chal->Data(), sizeof c);
  UnscrambleChallenge(c, kVMKDSHandshakeScramble);
  // The challenge returns both session GUIDs from this peer's INIT, which ties it to this
  // connection's record.
  EXPECT_EQ(c.ClientLibSession, mine.LibIdent.SessGUID);
  EXPECT_EQ(c.ClientAppSession, mine.AppIdent.SessGUID);
  EXPECT_EQ(c.Crc, ChallengeCrc(c));

  TVMKDSHandshakeAnswer answer;
  answer.TickCount = 5;
  answer.ServiceSession = theirs.LibIdent.SessGUID;
  // The whole answer is scrambled, tick count included, unlike the challenge with its clear head.
  // What the service looks for is its own session GUID, taken here from the IDEN packet.
  ScrambleBytes(&answer, sizeof answer, kVMKDSHandshakeScramble);
  Send("HAND", &answer, sizeof answer);
  ASSERT_TRUE(recorder.WaitForTags(4));
  EXPECT_EQ(recorder.Tags(), (std::vector<std::string>{"IDEN", "CHAL", "HSOK", "STAT"}));
  TVMKDSStatusInfo info;
  TVMKDSCommandRef stat = recorder.Packet(3);
  ASSERT_TRUE(ReadStatusPayload(stat->Data(), stat->DataSize(), info));
  EXPECT_EQ(info.Status, scReady);
  // The peer can read the status packet before the router counts the socket as active, so this
  // polls for up to 30 seconds.
  for (int i = 0; i < 600 && router->ActiveSocketCount() != 1; ++i) platform::SleepMs(50);
  EXPECT_EQ(router->ActiveSocketCount(), 1);
  // The application code decided the kind of client.
  TVMKDSCommandRef probe = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateEmpty());
  // The router finds the client type through the command's source connection id, so an empty
  // command carrying that id is enough to ask.
  probe->SetSourceCID(router->ActiveSocketIds().at(0));
  EXPECT_EQ(router->GetVMKDSClientType(*probe), sctFerrywick);
}

// Each malformed opening gets exactly one "HSFL" with its code, then the connection closes.
TEST_F(HandshakeService, MalformedInitGetsOneFailure) {
  struct Case {
    const char* name;
    std::function<void(HandshakeService&)> send;
    uint8_t code;
  };
  std::vector<Case> cases = {
      {"unknown command", [](HandshakeService& t) { t.Send("XXXX", "abc", 3); }, hsfcUnknownCommand},
      {"short INIT", [](HandshakeService& t) { auto r = ClientRecord(); t.Send("INIT", &r, 365); }, hsfcFailInvalidSize},
      {"empty INIT", [](HandshakeService& t) { t.Send("INIT", nullptr, 0); }, hsfcFailInvalidSize},
      {"bad magic",
       [](HandshakeService& t) {
         auto r = ClientRecord();
         r.Magic = 0;
         t.SendInit(r);
       },
       hsfcFailInvalidMagic},
      {"foreign library",
       [](HandshakeService& t) {
         auto r = ClientRecord();
         // Flipping one bit makes the GUID differ from the expected one whatever its value, while
         // the rest of the record stays valid.
         r.LibIdent.AppGUID[0] ^= 1;
         t.SendInit(r);
       },
       hsfcFailInvalidApp},
      {"HAND first", [](HandshakeService& t) { t.Send("HAND", "01234567890123456789", 20); }, hsfcProtocolError},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    if (i > 0) {
      // A fresh connection for each case.
      peer.reset();
      // The old peer is gone and the new one not yet open, so no callback is using the recorder
      // while it is cleared without its lock.
      recorder.fTags.clear();
      recorder.fPackets.clear();
      recorder.fClosed.Reset();
      peer = TVMKDSCommandSocket::OpenClient("handshake-test");
      peer->AddHandler(&recorder);
      peer->Start();
    }
    cases[i].send(*this);
    ExpectClosed();
    EXPECT_EQ(recorder.Tags(), std::vector<std::string>{"HSFL"}) << cases[i].name;
    EXPECT_EQ(recorder.fFailCode, cases[i].code) << cases[i].name;
  }
}

// Both records are sent without waiting. The pipe keeps their order, so the first is answered
// normally and the second arrives while the service is waiting for "HAND".
TEST_F(HandshakeService, SecondInitIsAProtocolError) {
  SendInit(ClientRecord());
  SendInit(ClientRecord());
  ExpectClosed();
  EXPECT_EQ(recorder.Tags(), (std::vector<std::string>{"IDEN", "CHAL", "HSFL"}));
  EXPECT_EQ(recorder.fFailCode, hsfcProtocolError);
  uint8_t code;
  std::string text;
  TVMKDSCommandRef f = recorder.Packet(2);
  ASSERT_TRUE(ReadFailPayload(f->Data(), f->DataSize(), code, text));
  EXPECT_EQ(text, "Not expecting client identification");
}

TEST_F(HandshakeService, WrongAnswerDropsWithoutFailure) {
  SendInit(ClientRecord());
  ASSERT_TRUE(recorder.WaitForTags(2));
  TVMKDSHandshakeAnswer answer;  // a session GUID of zeros is not the service's
  ScrambleBytes(&answer, sizeof answer, kVMKDSHandshakeScramble);
  Send("HAND", &answer, sizeof answer);
  ExpectClosed();
  // An answer of the right size with the wrong session gets no "HSFL", unlike a malformed packet:
  // the connection just ends, and the router never counts it as active.
  EXPECT_EQ(recorder.Tags(), (std::vector<std::string>{"IDEN", "CHAL"}));
  EXPECT_EQ(router->ActiveSocketCount(), 0);
}

// The fixture has already connected the peer, so sending nothing is enough to run into the
// time-out set in SetUp. No failure packet is sent in this case either.
TEST_F(HandshakeService, SilentPeerIsDroppedAfterTheTimeOut) {
  ExpectClosed();
  EXPECT_TRUE(recorder.Tags().empty());
  // The ended connection is swept.
  for (int i = 0; i < 600 && router->HandshakeSocketCount() != 0; ++i) platform::SleepMs(50);
  EXPECT_EQ(router->HandshakeSocketCount(), 0);
}

// A failure payload has 4097 bytes, so one byte cannot be read as one. The service closes without
// answering a failure with another failure.
TEST_F(HandshakeService, FailureOfTheWrongSizeEndsTheConnection) {
  Send("HSFL", "\x05", 1);
  ExpectClosed();
  EXPECT_TRUE(recorder.Tags().empty());
}

}  // namespace
}  // namespace vm
