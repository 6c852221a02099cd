// A client end of the command transport for the transport tests.
//
//   common_transport_client PIPE SCENARIO [--version HEX] [--app CODE] [--major N] [--quit]
//
// Prints a trace of the handshake and status packets it writes ("W INIT") and reads ("R IDEN",
// "R STAT 4", "R HSFL 3"), "STATUS n" for each status the router reports, "CLOSED" when the
// connection ends, and the results of the scenario:
//   handshake  only the handshake, then wait for the connection to settle
//   echo       messages of 2,097,152 and 2,097,153 bytes through the echo node ("ECHO n OK")
//   order      1,000 packets to the ForceOrder node ("ORDER 1000 1": count and in-order flag)
//   all        echo, then order
//   summary    a font-summary list carrying two font files through the echo node; the files read
//              back from the answer are written into --out DIR as <font id>.ttf ("SUMMARY 2 OK")
// --quit sends "QUIT" to the echo node at the end, which stops the server.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/tallowmere/summarygenerator/summary.h"
#include "common/vmkdsapi/commands/handshake/packets.h"
#include "common/vmkdsapi/commands/router.h"
#include "common/vmkdsapi/commands/sockets/handler.h"
#include "common/vmkdsapi/constants.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/testsupport/files.h"

using namespace vm;

namespace {

std::mutex gOut;
void Say(const std::string& aLine) {
  std::lock_guard<std::mutex> g(gOut);
  std::printf("%s\n", aLine.c_str());
  std::fflush(stdout);
}

bool IsTraced(uint32_t aSig) {
  for (const char* c : {"INIT", "IDEN", "CHAL", "HAND", "HSOK", "HSFL", "STAT"})
    if (aSig == MakeSignature(c)) return true;
  return false;
}

platform::Event gClosed{true, false};
platform::Event gReady{true, false};
platform::Event gFinished{true, false};  // the status or failure that ends the handshake phase

// First handler of the socket: traces and passes everything on.
class TTrace : public TVMKDSSocketEventHandler {
 public:
  bool ISocketReadComplete(TVMKDSCommandSocket&, TVMKDSCommand& aCommand, bool&) override {
    if (IsTraced(aCommand.CommandSig())) {
      std::string line = "R " + aCommand.CommandTagAsString();
      if (aCommand.CommandSig() == MakeSignature("STAT") && aCommand.DataSize() >= 4) {
        uint32_t status = 0;
        std::memcpy(&status, aCommand.Data(), 4);
        line += " " + std::to_string(status);
      } else if (aCommand.CommandSig() == MakeSignature("HSFL") && aCommand.DataSize() >= 1) {
        line += " " + std::to_string(aCommand.Data()[0]);
      }
      Say(line);
    }
    return true;
  }
  bool ISocketWriteComplete(TVMKDSCommandSocket&, TVMKDSCommand& aCommand, bool&) override {
    if (IsTraced(aCommand.CommandSig())) Say("W " + aCommand.CommandTagAsString());
    return true;
  }
  void ISocketDisconnected(TVMKDSCommandSocket&) override {
    Say("CLOSED");
    gClosed.Set();
  }
};

class TEchoClient : public TVMKDSCommandNode {
 public:
  explicit TEchoClient(TVMKDSCommandRouter& aRouter) : TVMKDSCommandNode("Echo", MakeSignature("ECHO"), false, aRouter) {}
  ~TEchoClient() override { UnRegister(); }
  void HandleCommand(TVMKDSCommand& aCommand) override {
    std::lock_guard<std::mutex> g(fLock);
    fReply = TVMKDSCommandRef::Share(&aCommand);
    fGot.Set();
  }
  TVMKDSCommandRef Wait() {
    if (!fGot.Wait(60000)) return {};
    std::lock_guard<std::mutex> g(fLock);
    return std::move(fReply);
  }

 private:
  std::mutex fLock;  // guards fReply
  TVMKDSCommandRef fReply;
  platform::Event fGot{false, false};
};

class TOrderClient : public TVMKDSCommandNode {
 public:
  explicit TOrderClient(TVMKDSCommandRouter& aRouter) : TVMKDSCommandNode("Order", MakeSignature("ORDR"), false, aRouter) {}
  ~TOrderClient() override { UnRegister(); }
  void HandleCommand(TVMKDSCommand& aCommand) override {
    if (aCommand.DataSize() >= 8) {
      std::memcpy(fResult, aCommand.Data(), 8);
      fGot.Set();
    }
  }
  uint32_t fResult[2] = {0, 0};
  platform::Event fGot{false, false};
};

bool RunEcho(TEchoClient& aEcho) {
  bool ok = true;
  for (uint32_t message : {2097152u, 2097153u}) {
    const uint32_t size = message - static_cast<uint32_t>(kVMKDSPacketHeaderSize);
    TVMKDSCommandRef packet = TVMKDSCommandRef::Adopt(TVMKDSCommand::Create(size));
    for (uint32_t i = 0; i < size; ++i) packet->Data()[i] = static_cast<uint8_t>((i * 131u + message) >> 3);
    packet->SetDestNID(MakeSignature("ECHO"));
    aEcho.SendEx(MakeSignature("ECHQ"), *packet);
    TVMKDSCommandRef reply = aEcho.Wait();
    bool same = reply && reply->DataSize() == size && reply->TotalSize() == message &&
                std::memcmp(reply->Data(), packet->Data(), size) == 0;
    Say("ECHO " + std::to_string(message) + (same ? " OK" : " BAD"));
    ok = ok && same;
  }
  return ok;
}

// Sends a font-summary list that carries two real font files as resource blobs through the echo
// node, reads the list back from the answer and writes the blobs into aOutDir ("SUMMARY n OK").
bool RunSummary(TEchoClient& aEcho, const std::string& aOutDir) {
  namespace fs = std::filesystem;
  const fs::path dir = "/usr/share/fonts/truetype/dejavu";
  TFontSummaryList list;
  uint32_t size = 0;
  for (const char* name : {"DejaVuSans.ttf", "DejaVuSansMono.ttf"}) {
    auto& summary = list.Add(std::make_unique<TFontSummary>());
    summary.SetFontId(static_cast<int32_t>(list.Count()));
    summary.SetBlocks({TSummaryBlock::sbResBlob, TSummaryBlock::sbResources});
    summary.Resources().Add(1, (dir / name).string());
    auto blob = vm::testing::ReadWholeFileBlock(dir / name, size);
    summary.SetResBlob1(std::move(blob), size);
  }
  const std::string bytes = list.Serialize();
  TVMKDSCommandRef packet = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(bytes.data(), bytes.size()));
  packet->SetDestNID(MakeSignature("ECHO"));
  aEcho.SendEx(MakeSignature("ECHQ"), *packet);
  TVMKDSCommandRef reply = aEcho.Wait();
  if (!reply) {
    Say("SUMMARY NO ANSWER");
    return false;
  }
  TFontSummaryList back;
  back.DeSerialize(reply->Data(), reply->DataSize());
  fs::create_directories(aOutDir);
  for (size_t i = 0; i < back.Count(); ++i) {
    std::ofstream out(fs::path(aOutDir) / (std::to_string(back[i].FontId()) + ".ttf"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(back[i].ResBlob1()), back[i].ResSize1());
  }
  Say("SUMMARY " + std::to_string(back.Count()) + " OK");
  return back.Count() == 2;
}

bool RunOrder(TOrderClient& aOrder) {
  for (uint32_t i = 1; i <= 1000; ++i) {
    TVMKDSCommandRef packet = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(&i, sizeof i));
    packet->SetDestNID(MakeSignature("ORDR"));
    aOrder.SendEx(MakeSignature("ORDP"), *packet);
  }
  TVMKDSCommandRef check = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateEmpty());
  check->SetDestNID(MakeSignature("ORDR"));
  aOrder.SendEx(MakeSignature("ODCK"), *check);
  if (!aOrder.fGot.Wait(60000)) {
    Say("ORDER TIMEOUT");
    return false;
  }
  Say("ORDER " + std::to_string(aOrder.fResult[0]) + " " + std::to_string(aOrder.fResult[1]));
  return aOrder.fResult[0] == 1000 && aOrder.fResult[1] == 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PIPE SCENARIO [options]\n", argv[0]);
    return 2;
  }
  std::string pipe = argv[1];
  std::string scenario = argv[2];
  std::string outDir;
  uint32_t version = kVMKDSProtocolVersion;
  std::string app = "TYCL";
  uint16_t major = 13;
  bool quit = false;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--version" && i + 1 < argc) version = static_cast<uint32_t>(std::stoul(argv[++i], nullptr, 16));
    else if (a == "--app" && i + 1 < argc) app = argv[++i];
    else if (a == "--major" && i + 1 < argc) major = static_cast<uint16_t>(std::stoul(argv[++i]));
    else if (a == "--out" && i + 1 < argc) outDir = argv[++i];
    else if (a == "--quit") quit = true;
  }

  auto lib = TVMKDSCommandSocketHandshake::MakeIdent("KDSL", TVersionRec{6, 0, 0, 0}, "Glintcore", kVMKDSClientLibGuid);
  auto appIdent = TVMKDSCommandSocketHandshake::MakeIdent(app, TVersionRec{major, 0, 0, 0}, "Test client",
                                                          TVMKDSGuidBytes{});
  TVMKDSClientAppIdentInfo record = TVMKDSCommandSocketHandshake::MakeRecord(lib, appIdent);
  record.Version = version;

  std::unique_ptr<TVMKDSCommandSocket> socket;
  try {
    socket = TVMKDSCommandSocket::OpenClient(pipe);
  } catch (const std::exception& e) {
    Say(std::string("CONNECT FAILED ") + e.what());
    return 3;
  }

  int rc = 0;
  TTrace trace;
  auto router = TThreadEx::Create<TVMKDSCommandRouter>(false, 4, 0);
  router->SetHandshakeIdent(record);
  router->OnRouterStatus = [](uint32_t aStatus, uint32_t, const std::string& aMsg) {
    Say("STATUS " + std::to_string(aStatus) + (aMsg.empty() ? "" : " " + aMsg));
    if (aStatus == scReady) gReady.Set();
    gFinished.Set();
  };
  {
    TEchoClient echo(*router);
    TOrderClient order(*router);
    socket->AddHandler(&trace);
    router->AddSocket(std::move(socket));
    platform::Event* waits[] = {&gFinished, &gClosed};
    platform::WaitForAny(waits, 60000);
    if (gReady.IsSet()) {
      if (scenario == "echo" || scenario == "all") rc |= RunEcho(echo) ? 0 : 1;
      if (scenario == "order" || scenario == "all") rc |= RunOrder(order) ? 0 : 1;
      if (scenario == "summary") rc |= RunSummary(echo, outDir) ? 0 : 1;
      if (quit) {
        TVMKDSCommandRef q = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateEmpty());
        q->SetDestNID(MakeSignature("ECHO"));
        echo.SendEx(MakeSignature("QUIT"), *q);
        platform::SleepMs(200);
      }
    } else {
      // Refused: the service closes the connection after its one packet.
      gClosed.Wait(60000);
      platform::SleepMs(200);
    }
  }
  router.reset();
  Say("DONE");
  return rc;
}
