// Sends one broadcast on the session bus for the proxy tests, typically as another user:
//
//   proxy_busmessage app TARGET COMMAND   an application-control message (four letters each)
//   proxy_busmessage fontchange           the font-change broadcast
//
// Prints "sent" (or "failed: <reason>"), then keeps its bus connection open until its standard
// input closes: a listener learns the sender's user by asking the bus about that connection.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/vmkdsapi/packets.h"
#include "platform/sessionbus.h"
#include "platform/sessionfonts.h"

int main(int argc, char** argv) {
  using namespace vm;
  const std::string what = argc > 1 ? argv[1] : "";
  std::string error;
  bool ok = false;
  if (what == "app" && argc == 4 && std::strlen(argv[2]) == 4 && std::strlen(argv[3]) == 4) {
    ok = platform::PostAppMessage(MakeSignature(argv[2]), MakeSignature(argv[3]), error);
  } else if (what == "fontchange") {
    ok = platform::PostFontChange(error);
  } else {
    std::fprintf(stderr, "usage: %s app TARGET COMMAND | fontchange\n", argv[0]);
    return 2;
  }
  std::printf(ok ? "sent\n" : "failed: %s\n", error.c_str());
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin)) {
  }
  return ok ? 0 : 1;
}
