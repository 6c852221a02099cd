// The peer process of the command socket tests: it opens the command pipe of the test's root
// (VELMORA_ROOT is inherited) as a client.
//   socket_peer client  - queues normal, urgent and 2 MiB packets before it starts, waits for the
//                         server's echoes and checks them; prints "RESULT ok" when all are intact
//   socket_peer nobody  - (root only) becomes the user "nobody" first, sends one packet and waits
//                         for the server to close; prints "refused" and the codes it received

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "common/tests/sockets_testing.h"
#include "common/vmkdsapi/packets.h"
#include "platform/paths.h"
#include "platform/testsupport/privileges.h"

using namespace vm;
using namespace vm::testing;

namespace {

int RunClient() {
  auto c = OpenClient();
  for (const char* code : {"NOR1", "NOR2", "NOR3"}) c->socket->SendCommand(MakePacket(code, 64, 1).get());
  for (const char* code : {"HIG1", "HIG2", "HIG3"}) c->socket->SendCommand(MakePacket(code, 64, 2, ppHigh).get());
  const std::map<std::string, size_t> big = {{"BIG1", 2097152 - kVMKDSPacketHeaderSize},
                                             {"BIG2", 2097153 - kVMKDSPacketHeaderSize}};
  uint32_t seed = 3;
  for (const auto& [code, size] : big) c->socket->SendCommand(MakePacket(code, size, seed++).get());
  c->socket->Start();
  if (!c->handler->WaitForPackets(8)) {
    std::printf("RESULT timed out after %zu echoes\n", c->handler->Packets().size());
    return 1;
  }
  int bad = 0;
  for (auto& p : c->handler->Packets()) {
    const std::string code = p->CommandTagAsString();
    const auto it = big.find(code);
    if (!PatternIntact(*p, it == big.end() ? 64 : it->second)) {
      std::printf("RESULT packet %s damaged\n", code.c_str());
      ++bad;
    }
  }
  if (bad) return 1;
  std::printf("RESULT ok\n");
  return 0;
}

int RunAsNobody() {
  if (!vm::platform::IsSuperUser()) {
    std::printf("skip: not root\n");
    return 0;
  }
  std::string error;
  if (!vm::testing::BecomeUser(65534, 65534, error)) {
    std::printf("cannot become nobody: %s\n", error.c_str());
    return 1;
  }
  try {
    auto c = OpenClient();
    c->socket->Start();
    c->socket->SendCommand(MakePacket("HELO", 4).get());
    if (!c->handler->WaitForDisconnect()) {
      std::printf("still connected\n");
      return 1;
    }
    std::string codes;
    for (auto& code : c->handler->Codes()) codes += " " + code;
    std::printf("refused%s\n", codes.c_str());
  } catch (const std::exception& e) {
    std::printf("connect failed: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "client") return RunClient();
  if (mode == "nobody") return RunAsNobody();
  return 2;
}
