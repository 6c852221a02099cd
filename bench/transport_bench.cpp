// The command transport against a raw Unix-socket echo measured in the same run: small-packet
// round trips per second through two routers (client node -> service echo node -> reply), and the
// throughput of 1 MiB messages. The raw echo frames messages with a 4-byte length, as the pipe does.
// Target: a router round trip within 1.5x of the raw echo.
//
// What bounds the router's round trip: the raw echo wakes two threads per round trip, the router
// path eleven (caller -> client socket thread -> pipe reactor -> service socket thread -> pool
// dispatcher -> pool worker -> service socket thread -> reactor -> client socket thread ->
// dispatcher -> worker, which wakes the caller), plus off the path each worker's "job done" to its
// dispatcher and each freed job to the garbage collector. Each wake-up costs about what one hop
// of the raw echo costs, so the ratio follows the number of hops rather than any wait in the code.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "common/vmkdsapi/commands/router.h"
#include "common/vmkdsapi/constants.h"

using namespace vm;

namespace {

class TEcho : public TVMKDSCommandNode {
 public:
  explicit TEcho(TVMKDSCommandRouter& r) : TVMKDSCommandNode("echo", MakeSignature("ECHO"), false, r) {}
  ~TEcho() override { UnRegister(); }
  void HandleCommand(TVMKDSCommand& aCommand) override {
    TVMKDSCommandRef reply = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(aCommand.Data(), aCommand.DataSize()));
    Reply(MakeSignature("ECHR"), aCommand, *reply);
  }
};

class TAsker : public TVMKDSCommandNode {
 public:
  explicit TAsker(TVMKDSCommandRouter& r) : TVMKDSCommandNode("asker", MakeSignature("ECHO"), false, r) {}
  ~TAsker() override { UnRegister(); }
  void HandleCommand(TVMKDSCommand&) override { fGot.Set(); }
  platform::Event fGot{false, false};
};

// Two routers joined by a real command pipe, with an echo node on the service side.
struct TLink {
  std::unique_ptr<TVMKDSCommandRouter> service, client;
  std::unique_ptr<TVMKDSCommandSocketServer> listener;
  std::unique_ptr<TEcho> echo;
  std::unique_ptr<TAsker> asker;
  platform::Event ready{true, false};

  TLink() {
    service = TThreadEx::Create<TVMKDSCommandRouter>(true, 4, 0);
    auto svc = TVMKDSCommandSocketHandshake::MakeIdent("KDS ", TVersionRec{13, 0, 0, 0}, "svc", kVMKDSServiceGuid);
    service->SetHandshakeIdent(TVMKDSCommandSocketHandshake::MakeRecord(svc, TVMKDSIdentInfo{}));
    service->OnCanAcceptSocket = [](TVMKDSCommandSocket&, uint32_t& c, std::string&, uint32_t&, bool& ok) {
      c = scReady;
      ok = true;
    };
    echo = std::make_unique<TEcho>(*service);
    listener = TThreadEx::Create<TVMKDSCommandSocketServer>("transport-bench");
    TVMKDSCommandRouter* r = service.get();
    listener->OnClientConnect = [r](TVMKDSCommandSocketServer&, std::unique_ptr<TVMKDSCommandSocket> s) {
      r->AddSocket(std::move(s));
    };
    listener->Start();
    listener->ListeningEvent().Wait(30000);
    client = TThreadEx::Create<TVMKDSCommandRouter>(false, 4, 0);
    auto lib = TVMKDSCommandSocketHandshake::MakeIdent("KDSL", TVersionRec{6, 0, 0, 0}, "lib", kVMKDSClientLibGuid);
    client->SetHandshakeIdent(TVMKDSCommandSocketHandshake::MakeRecord(lib, TVMKDSIdentInfo{}));
    client->OnRouterStatus = [this](uint32_t s, uint32_t, const std::string&) {
      if (s == scReady) ready.Set();
    };
    asker = std::make_unique<TAsker>(*client);
    client->AddSocket(TVMKDSCommandSocket::OpenClient("transport-bench"));
    ready.Wait(30000);
  }
  ~TLink() {
    asker.reset();
    echo.reset();
    client.reset();
    listener.reset();
    service.reset();
  }
  void RoundTrip(const std::vector<uint8_t>& aPayload) {
    TVMKDSCommandRef p = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(aPayload.data(), aPayload.size()));
    p->SetDestNID(MakeSignature("ECHO"));
    asker->SendEx(MakeSignature("ECHQ"), *p);
    asker->fGot.Wait(30000);
  }
};

void BM_RouterRoundTrip(benchmark::State& state) {
  TLink link;
  std::vector<uint8_t> payload(static_cast<size_t>(state.range(0)), 0x5A);
  for (auto _ : state) link.RoundTrip(payload);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * int64_t(payload.size()) * 2);
}
BENCHMARK(BM_RouterRoundTrip)->Arg(16)->Arg(1 << 20)->UseRealTime();

// The raw echo: a socket pair, an echo thread, length-framed messages.
bool WriteAll(int fd, const void* p, size_t n) {
  auto* b = static_cast<const uint8_t*>(p);
  while (n) {
    ssize_t w = write(fd, b, n);
    if (w <= 0) return false;
    b += w;
    n -= size_t(w);
  }
  return true;
}
bool ReadAll(int fd, void* p, size_t n) {
  auto* b = static_cast<uint8_t*>(p);
  while (n) {
    ssize_t r = read(fd, b, n);
    if (r <= 0) return false;
    b += r;
    n -= size_t(r);
  }
  return true;
}
bool ReadMessage(int fd, std::vector<uint8_t>& aOut) {
  uint32_t len = 0;
  if (!ReadAll(fd, &len, 4)) return false;
  aOut.resize(len);
  return ReadAll(fd, aOut.data(), len);
}
bool WriteMessage(int fd, const std::vector<uint8_t>& aMsg) {
  uint32_t len = uint32_t(aMsg.size());
  return WriteAll(fd, &len, 4) && WriteAll(fd, aMsg.data(), aMsg.size());
}

void BM_RawUnixEcho(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  std::thread echo([fd = fds[1]] {
    std::vector<uint8_t> m;
    while (ReadMessage(fd, m) && WriteMessage(fd, m)) {
    }
  });
  // Same message size as the router's: header plus payload.
  std::vector<uint8_t> msg(static_cast<size_t>(state.range(0)) + kVMKDSPacketHeaderSize, 0x5A), back;
  for (auto _ : state) {
    WriteMessage(fds[0], msg);
    ReadMessage(fds[0], back);
  }
  shutdown(fds[0], SHUT_RDWR);
  echo.join();
  close(fds[0]);
  close(fds[1]);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * int64_t(state.range(0)) * 2);
}
BENCHMARK(BM_RawUnixEcho)->Arg(16)->Arg(1 << 20)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The pipe lives under a root of its own, never in the machine's runtime folder.
  if (!std::getenv("VELMORA_ROOT")) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data())) setenv("VELMORA_ROOT", tmpl.c_str(), 1);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (const char* root = std::getenv("VELMORA_ROOT"); root && std::string(root).find("velmora-bench-") != std::string::npos) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  return 0;
}
