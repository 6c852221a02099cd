// Helper process for the named-pipe tests. Runs under the caller's VELMORA_ROOT.
//   pipe_peer echo NAME    connects to NAME, prints "connected", sends every message back until
//                          the other end closes (exit 0) or something fails ("error=...", exit 1)
//   pipe_peer serve NAME   listens on NAME, prints "listening", serves one client like echo and ends
//   pipe_peer hold NAME    listens on NAME, prints "listening" (or "refused=<code>"), then waits
//                          until its standard input ends
#include <cstdio>
#include <string>

#include "platform/namedpipe.h"

using namespace vm::platform;

namespace {

int Echo(PipeEnd& aEnd) {
  for (;;) {
    PipeReadResult r;
    if (!aEnd.ReadMessage(r, 60000)) {
      if (r.error.code == PipeErrorCode::Closed) return 0;
      std::printf("error=%s\n", r.error.text.c_str());
      return 1;
    }
    PipeError e;
    if (!aEnd.WriteMessage(r.buffer.get(), r.bytes, e, 60000)) {
      std::printf("error=%s\n", e.text.c_str());
      return 1;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string cmd = argv[1];
  const std::string name = argv[2];
  PipeError err;
  if (cmd == "echo") {
    auto end = ConnectPipe(name, 10000, err);
    if (!end) {
      std::printf("error=%s\n", err.text.c_str());
      return 1;
    }
    std::printf("connected\n");
    std::fflush(stdout);
    return Echo(*end);
  }
  if (cmd == "serve" || cmd == "hold") {
    auto listener = PipeListener::Create(name, std::nullopt, err);
    if (!listener) {
      std::printf("refused=%d\n", static_cast<int>(err.code));
      return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    if (cmd == "hold") {
      while (std::getchar() != EOF) {
      }
      return 0;
    }
    if (!listener->StartAccept() || !listener->AcceptCompleted().Wait(60000)) return 1;
    std::unique_ptr<PipeEnd> end;
    if (!listener->CollectAccept(end, err) || !end) return 1;
    return Echo(*end);
  }
  return 2;
}
