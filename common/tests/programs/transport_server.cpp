// A service end of the command transport for the transport tests: a server router with an echo
// node ("ECHO") and a ForceOrder node ("ORDR") behind a command socket server.
//
//   common_transport_server PIPE [--refuse] [--handshake-timeout MS] [--group NAME] [--max-clients N]
//
// Prints "READY" once it listens, then serves until a client sends "QUIT" to the echo node, until
// N clients have come and gone (--max-clients), or until two minutes pass. --refuse answers every
// completed handshake with scStarting.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/vmkdsapi/commands/router.h"
#include "common/vmkdsapi/constants.h"
#include "platform/event.h"

using namespace vm;

namespace {

platform::Event gQuit{true, false};

// Answers every packet with its own payload under "ECHR"; "QUIT" ends the program.
class TEchoNode : public TVMKDSCommandNode {
 public:
  explicit TEchoNode(TVMKDSCommandRouter& aRouter) : TVMKDSCommandNode("Echo", MakeSignature("ECHO"), false, aRouter) {}
  ~TEchoNode() override { UnRegister(); }
  void HandleCommand(TVMKDSCommand& aCommand) override {
    if (aCommand.CommandSig() == MakeSignature("QUIT")) {
      gQuit.Set();
      return;
    }
    TVMKDSCommandRef reply = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(aCommand.Data(), aCommand.DataSize()));
    Reply(MakeSignature("ECHR"), aCommand, *reply);
  }
};

// Checks that the numbers carried by "ORDP" packets arrive as 1, 2, 3, ...; "ODCK" answers with
// "ODRS": the count received and whether every one came in order. The node raises on every 97th
// packet, to show that a failing packet holds nothing back.
class TOrderNode : public TVMKDSCommandNode {
 public:
  explicit TOrderNode(TVMKDSCommandRouter& aRouter) : TVMKDSCommandNode("Order", MakeSignature("ORDR"), true, aRouter) {}
  ~TOrderNode() override { UnRegister(); }
  void HandleCommand(TVMKDSCommand& aCommand) override {
    if (aCommand.CommandSig() == MakeSignature("ODCK")) {
      uint32_t result[2] = {fCount, fInOrder ? 1u : 0u};
      TVMKDSCommandRef reply = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(result, sizeof result));
      Reply(MakeSignature("ODRS"), aCommand, *reply);
      fCount = 0;
      fInOrder = true;
      return;
    }
    uint32_t value = 0;
    if (aCommand.DataSize() >= 4) std::memcpy(&value, aCommand.Data(), 4);
    ++fCount;
    if (value != fCount) fInOrder = false;
    if (value % 97 == 0) throw Exception("a node that fails now and then");
  }

 private:
  // Only one worker at a time delivers to this node for a connection, so no lock is needed.
  uint32_t fCount = 0;
  bool fInOrder = true;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PIPE [--refuse] [--handshake-timeout MS] [--group NAME]\n", argv[0]);
    return 2;
  }
  std::string pipe = argv[1];
  bool refuse = false;
  uint32_t timeout = 0;
  std::string group;
  uint32_t maxClients = 0;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--refuse") refuse = true;
    else if (a == "--handshake-timeout" && i + 1 < argc) timeout = static_cast<uint32_t>(std::stoul(argv[++i]));
    else if (a == "--group" && i + 1 < argc) group = argv[++i];
    else if (a == "--max-clients" && i + 1 < argc) maxClients = static_cast<uint32_t>(std::stoul(argv[++i]));
  }

  TVMKDSCommandSocketHandshake::SetLibIdent(
      TVMKDSCommandSocketHandshake::MakeIdent("KDS ", TVersionRec{13, 0, 0, 1}, "Kerndale", kVMKDSServiceGuid));

  auto router = TThreadEx::Create<TVMKDSCommandRouter>(true, 4, 0);
  if (timeout) router->SetHandshakeTimeOut(timeout);
  router->OnCanAcceptSocket = [refuse](TVMKDSCommandSocket&, uint32_t& aCode, std::string& aMsg, uint32_t& aErrCode,
                                       bool& aCanAccept) {
    aCode = refuse ? scStarting : scReady;
    aMsg = refuse ? "Service is starting" : "";
    aErrCode = ecUnknown;
    aCanAccept = !refuse;
  };
  {
    TEchoNode echo(*router);
    TOrderNode order(*router);
    auto server = TThreadEx::Create<TVMKDSCommandSocketServer>(pipe);
    if (!group.empty()) server->SetAdmittedGroup(group);
    TVMKDSCommandRouter* r = router.get();
    // Counted once the router holds the connection: the server's own count goes up before the
    // hand-over, so a stop check on it could end the program under a client that just arrived.
    std::atomic<uint32_t> handedOver{0};
    server->OnClientConnect = [r, &handedOver](TVMKDSCommandSocketServer&, std::unique_ptr<TVMKDSCommandSocket> aSocket) {
      r->AddSocket(std::move(aSocket));
      ++handedOver;
    };
    server->Start();
    server->ListeningEvent().Wait(30000);
    if (!server->ListenError().empty()) {
      std::printf("LISTEN FAILED %s\n", server->ListenError().c_str());
      return 1;
    }
    std::printf("READY\n");
    std::fflush(stdout);
    for (int waited = 0; waited < 120000 && !gQuit.Wait(50); waited += 50) {
      // A client refused at accept (not admitted) never reaches the router but counts as come and gone.
      if (maxClients && handedOver.load() + server->RefusedCount() >= maxClients && router->ActiveSocketCount() == 0 &&
          router->HandshakeSocketCount() == 0)
        break;
    }
    server->Terminate();
    server->WaitFor();
  }
  router.reset();
  std::printf("STOPPED\n");
  return 0;
}
