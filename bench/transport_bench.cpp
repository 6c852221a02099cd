// The command transport beside raw Unix-socket echoes, round by round in the same run on the
// shared runner (bench/ratioreporter.h: the transport's round, then the echo's, then the
// transport's again; both timed every round; min and median of the ratios printed after the runs).
// Neither side copies the payload in user space: the raw client writes one prepared message and its
// echo writes back the buffer it read; the router's client sends one prepared packet again and
// again and its echo node answers with the packet it received.
//   - BM_RoundTrip16: one small packet through two routers joined by a real command pipe (client
//     node -> service echo node -> reply), beside a socket pair with an echo thread, messages framed
//     with a 4-byte length as the pipe frames them. Target: at most 4x the raw round trip. After the
//     runs: the context switches and the CPU time per round trip over every thread of the process
//     (from /proc/self/task/*/schedstat, stable on a noisy machine), medians of the transport's
//     rounds: targets at most 8 switches and 80 us.
//   - BM_RoundTrip16OneProcessor: the same with every thread of the process on one processor. A
//     wake-up that crosses processors costs far more CPU on some machines (a virtual machine's
//     processor that sleeps is woken through its host) than the work of the round trip: these
//     rounds show what is left, the transport's own cost.
//   - BM_RoundTrip1MiB: 1 MiB messages; target: the transport's throughput at least 75% of raw.
//   - BM_KerndaleClients/N: N client processes (1, 8, 64), each with its own connection to a real
//     `kerndale`, asking the settings node ("GSET") again and again for a second, beside the same
//     N processes against a thread-per-connection echo server; each round's figure is the
//     milliseconds per 1,000 round trips over all processes. Target at 64: at least 10% of the
//     echo's round trips. After the runs: the service's own CPU time per round trip (every thread
//     of the kerndale process, from /proc/PID/task/*/schedstat), medians of its rounds; target
//     with one client: at most 50 us.
//   - BM_KerndaleIdleConnections (the service alone): what one idle connection (handshake done)
//     costs the service, from /proc/PID/status; targets at most 32 KB resident and 1 MB of address
//     space.
//
// The path of a round trip wakes five threads: the service's socket thread (woken by the kernel),
// a service worker (handed the packet directly, no dispatcher), the client's socket thread, a
// client worker, and the waiting caller. Writes of small packets are made by the sending thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchservice.h"
#include "bench/ratioreporter.h"
#include "common/vmkdsapi/commands/router.h"
#include "common/vmkdsapi/constants.h"
#include "platform/registry.h"
#include "platform/testsupport/oneprocessor.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/streamsocket.h"

using namespace vm;

namespace {
class TEcho : public TVMKDSCommandNode {
 public:
  explicit TEcho(TVMKDSCommandRouter& r) : TVMKDSCommandNode("echo", MakeSignature("ECHO"), false, r) {}
  ~TEcho() override { UnRegister(); }
  void HandleCommand(TVMKDSCommand& aCommand) override {
    // The packet received goes back as the answer, as the raw echo writes back the buffer it read.
    Reply(MakeSignature("ECHR"), aCommand, aCommand);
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
  // One prepared request sent again and again, as the raw client writes one prepared message: both
  // sides move the payload without copying it in user space, so the comparison is of the transports.
  void RoundTrip(const std::vector<uint8_t>& aPayload) {
    if (!fRequest || fRequest->DataSize() != aPayload.size())
      fRequest = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(aPayload.data(), aPayload.size()));
    fRequest->SetDestNID(MakeSignature("ECHO"));
    asker->SendEx(MakeSignature("ECHQ"), *fRequest);
    asker->fGot.Wait(30000);
  }
  TVMKDSCommandRef fRequest;
};

// The figures of the rounds that are no ratio (context switches, CPU time, the idle
// connections' memory), by name; the summary prints their medians.
std::map<std::string, std::vector<double>> gFigures;
void Record(const std::string& aName, double aValue) { gFigures[aName].push_back(aValue); }
double MedianOf(const std::string& aName) {
  const auto it = gFigures.find(aName);
  if (it == gFigures.end() || it->second.empty()) return 0;
  std::vector<double> v = it->second;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// CPU time and context switches of every thread of this process so far.
struct TSchedTotals {
  double cpuNs = 0;
  double switches = 0;
};
TSchedTotals ReadSchedTotals() {
  TSchedTotals t;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(e.path() / "schedstat");
    double cpu = 0, wait = 0, slices = 0;
    if (in >> cpu >> wait >> slices) {
      t.cpuNs += cpu;
      t.switches += slices;
    }
  }
  return t;
}

// aCount round trips of aRoundTrip, timed; the switches and the CPU time per round trip, over every
// thread of the process, recorded under aKey + "switches" and aKey + "cpu" (read outside the time).
template <class TRoundTrip>
double TimedRoundTrips(int aCount, const std::string& aKey, TRoundTrip&& aRoundTrip) {
  const TSchedTotals before = ReadSchedTotals();
  const double ms = bench::TimeMs([&] {
    for (int i = 0; i < aCount; ++i) aRoundTrip();
  });
  const TSchedTotals after = ReadSchedTotals();
  Record(aKey + "switches", (after.switches - before.switches) / aCount);
  Record(aKey + "cpu", (after.cpuNs - before.cpuNs) / aCount / 1000.0);
  return ms;
}

// The raw echo: a socket pair, an echo thread, length-framed messages.
using testing::StreamSocket;
bool ReadMessage(StreamSocket& aSocket, std::vector<uint8_t>& aOut) {
  uint32_t len = 0;
  if (!aSocket.ReadAll(&len, 4)) return false;
  aOut.resize(len);
  return aSocket.ReadAll(aOut.data(), len);
}
bool WriteMessage(StreamSocket& aSocket, const std::vector<uint8_t>& aMsg) {
  uint32_t len = uint32_t(aMsg.size());
  return aSocket.WriteAll(&len, 4) && aSocket.WriteAll(aMsg.data(), aMsg.size());
}

struct TRawEcho {
  StreamSocket Near, Far;
  std::thread Echo;
  std::vector<uint8_t> Back;
  bool Start() {
    if (!StreamSocket::Pair(Near, Far)) return false;
    Echo = std::thread([this] {
      std::vector<uint8_t> m;
      while (ReadMessage(Far, m) && WriteMessage(Far, m)) {
      }
    });
    return true;
  }
  void RoundTrip(const std::vector<uint8_t>& aMessage) {
    if (!WriteMessage(Near, aMessage) || !ReadMessage(Near, Back)) throw bench::ERoundFailed("the raw echo ended");
  }
  ~TRawEcho() {
    Near.ShutDown();
    if (Echo.joinable()) Echo.join();
  }
};

// Both sides of the in-process comparisons, made once by the first comparison's preparation.
struct TPair {
  std::unique_ptr<TLink> Link;
  TRawEcho Raw;
  std::string Error;
};
TPair& Pair() {
  static TPair pair;
  if (!pair.Link && pair.Error.empty()) {
    pair.Link = std::make_unique<TLink>();
    if (!pair.Raw.Start()) pair.Error = "socketpair failed";
    std::vector<uint8_t> warm(16, 0x5A);
    for (int i = 0; i < 100; ++i) pair.Link->RoundTrip(warm);  // threads, buffers, caches
  }
  return pair;
}

// A comparison of aCount round trips of aPayload bytes a round; aKey names its figures ("" or
// "onecpu-"), aOneProcessor puts every thread on one processor for each round of both sides.
bench::TComparison RoundTrips(const std::string& aLabel, size_t aPayload, int aCount, const std::string& aKey,
                              bool aOneProcessor, bench::TRatioKind aKind) {
  bench::TComparison c;
  c.Label = aLabel;
  c.EngineName = "router";
  c.PeerName = "raw echo";
  c.Kind = aKind;
  c.Prepare = [] { return Pair().Error; };
  const auto payload = std::make_shared<std::vector<uint8_t>>(aPayload, 0x5A);
  // The raw message has the router's size: header plus payload.
  const auto message = std::make_shared<std::vector<uint8_t>>(aPayload + kVMKDSPacketHeaderSize, 0x5A);
  c.Engine = [=] {
    std::unique_ptr<testing::OneProcessor> one = aOneProcessor ? std::make_unique<testing::OneProcessor>() : nullptr;
    return TimedRoundTrips(aCount, aKey + "router-", [&] { Pair().Link->RoundTrip(*payload); });
  };
  c.Peer = [=] {
    std::unique_ptr<testing::OneProcessor> one = aOneProcessor ? std::make_unique<testing::OneProcessor>() : nullptr;
    return TimedRoundTrips(aCount, aKey + "raw-", [&] { Pair().Raw.RoundTrip(*message); });
  };
  c.Counters = [aKey](benchmark::State& aState) {
    aState.counters["switches/rt"] = MedianOf(aKey + "router-switches");
    aState.counters["cpu_us/rt"] = MedianOf(aKey + "router-cpu");
  };
  return c;
}

// ---------------------------------------------------------------------------------------------
// Client processes against a real kerndale, and against a raw thread-per-connection echo.

constexpr int kClientMs = 1000;  // how long each client process asks
const char* gSelf = nullptr;     // this program, for the client processes
#ifdef VELMORA_KERNDALE
const char* const kKerndale = VELMORA_KERNDALE;
#else
const char* const kKerndale = nullptr;
#endif

// A client router over one connection to the service, with a node that takes the service's answers.
struct TServiceClient {
  class TAnswers : public TVMKDSCommandNode {
   public:
    explicit TAnswers(TVMKDSCommandRouter& r) : TVMKDSCommandNode("SETT", MakeSignature("SETT"), false, r) {}
    ~TAnswers() override { UnRegister(); }
    void HandleCommand(TVMKDSCommand&) override { fGot.Set(); }
    platform::Event fGot{false, false};
  };
  std::unique_ptr<TVMKDSCommandRouter> router;
  std::unique_ptr<TAnswers> node;
  platform::Event ready{true, false};
  std::atomic<uint32_t> status{scUninitialized};

  bool Connect(uint32_t aPoolSize) {
    auto lib = TVMKDSCommandSocketHandshake::MakeIdent("KDSL", TVersionRec{6, 0, 0, 0}, "Glintcore", kVMKDSClientLibGuid);
    auto app = TVMKDSCommandSocketHandshake::MakeIdent("TYCL", TVersionRec{13, 0, 0, 0}, "Bench", TVMKDSGuidBytes{});
    router = TThreadEx::Create<TVMKDSCommandRouter>(false, aPoolSize, 0);
    router->SetHandshakeIdent(TVMKDSCommandSocketHandshake::MakeRecord(lib, app));
    router->OnRouterStatus = [this](uint32_t s, uint32_t, const std::string&) {
      status = s;
      ready.Set();  // any status settles the attempt
    };
    node = std::make_unique<TAnswers>(*router);
    try {
      router->AddSocket(TVMKDSCommandSocket::OpenClient(std::string(kVMKDSPipeName)));
    } catch (const std::exception&) {
      return false;
    }
    return ready.Wait(10000) && status == scReady;
  }
  bool Ask() {
    TVMKDSCommandRef p = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateEmpty());
    p->SetDestNID(MakeSignature("SETT"));
    node->SendEx(MakeSignature("GSET"), *p);
    return node->fGot.Wait(30000);
  }
  ~TServiceClient() {
    node.reset();
    router.reset();
  }
};

// Connects, trying again while the service starts (it answers early clients with scStarting).
bool ConnectWhenReady(TServiceClient& aClient) {
  for (int attempt = 0; attempt < 600; ++attempt) {
    if (aClient.Connect(1)) return true;
    aClient.node.reset();
    aClient.router.reset();
    aClient.ready.Reset();
    aClient.status = scUninitialized;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Client process: connects to the service, then asks for kClientMs; prints the round trips per
// second and the round trips it made in all (the first 50 included).
int ServiceClientMain() {
  TServiceClient client;
  const bool connected = ConnectWhenReady(client);
  if (!connected) return 2;
  constexpr int kWarm = 50;
  for (int i = 0; i < kWarm; ++i) client.Ask();
  uint64_t count = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::milliseconds(kClientMs);
  while (std::chrono::steady_clock::now() < end) {
    if (!client.Ask()) return 3;
    ++count;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f %llu\n", double(count) / seconds, static_cast<unsigned long long>(count + kWarm));
  return 0;
}

// Client process: aCount idle connections to the service; prints "ready" once all are active, then
// holds them until its input closes.
int IdleClientsMain(int aCount) {
  std::vector<std::unique_ptr<TServiceClient>> clients;
  for (int i = 0; i < aCount; ++i) {
    auto c = std::make_unique<TServiceClient>();
    if (!ConnectWhenReady(*c)) return 2;
    clients.push_back(std::move(c));
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char buf[16];
  while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
  }
  return 0;
}

std::string RawSocketPath() { return std::string(std::getenv("VELMORA_ROOT")) + "/raw-echo.sock"; }

// Client process of the raw echo: one connection, 16-byte round trips for kClientMs.
int RawClientMain() {
  StreamSocket link;
  if (!link.Connect(RawSocketPath())) return 2;
  std::vector<uint8_t> msg(16 + kVMKDSPacketHeaderSize, 0x5A), back;
  uint64_t count = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::milliseconds(kClientMs);
  while (std::chrono::steady_clock::now() < end) {
    if (!WriteMessage(link, msg) || !ReadMessage(link, back)) return 3;
    ++count;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f\n", double(count) / seconds);
  return 0;
}

// A child process of this program with its output read through a pipe and its input a pipe
// from us (closing it ends an idle client).
using TChild = std::unique_ptr<testing::TestProcess>;
TChild Spawn(const std::vector<std::string>& aArgs) {
  testing::TestProcess::Options options;
  options.pipeInput = true;
  return std::make_unique<testing::TestProcess>(aArgs, options);
}
// Closes the child's input and waits for its end.
void End(TChild& c) { c->Wait(); }
// The child's first line of output; then waits for its end unless aKeep.
std::string Finish(TChild& c, bool aKeep = false) {
  const std::string line = c->ReadLine();
  if (!aKeep) End(c);
  return line;
}

// The service, started in the bench's root with room for many connections.
struct TService {
  std::unique_ptr<testing::TestProcess> process;
  int Pid() const { return process && process->Started() ? process->Pid() : 0; }
  bool Start() {
    if (!kKerndale) return false;
    const std::string install = std::string("'") + kKerndale + "' /install /silent >/dev/null 2>&1";
    if (std::system(install.c_str()) != 0) return false;
    // The bench opens more connections than the default limit.
    if (auto key = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, "Software\\Velmora\\Kerndale\\"))
      key->WriteInteger("PipeMaxConnections", 2000);
    process = benchservice::StartService(kKerndale, "/dev/null");
    return Pid() > 0;
  }
  ~TService() {
    if (Pid() > 0) benchservice::StopService(*process);
  }
};

std::unique_ptr<TService> gService;  // started by the first benchmark that needs it
TService& Service() {
  if (!gService) {
    gService = std::make_unique<TService>();
    gService->Start();
  }
  return *gService;
}

// CPU time of every thread of process aPid so far, in nanoseconds (threads that ended are not
// counted).
double ProcessCpuNs(int aPid) {
  double total = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(aPid) + "/task", ec)) {
    std::ifstream in(e.path() / "schedstat");
    double cpu = 0;
    if (in >> cpu) total += cpu;
  }
  return total;
}

// Runs aClients client processes of aMode; the milliseconds per 1,000 round trips over all of them.
// aRoundTrips, when given, receives the round trips the processes made in all (the second number
// a client prints; 0 when it prints none).
double RunClients(const char* aMode, int aClients, double* aRoundTrips = nullptr) {
  std::vector<TChild> children;
  for (int i = 0; i < aClients; ++i) children.push_back(Spawn({gSelf, aMode}));
  double total = 0;
  for (TChild& c : children) {
    const std::string line = Finish(c);
    if (line.empty()) throw bench::ERoundFailed(std::string("a client process failed: ") + aMode);
    char* rest = nullptr;
    total += std::strtod(line.c_str(), &rest);
    if (aRoundTrips != nullptr) *aRoundTrips += std::strtod(rest, nullptr);
  }
  if (total <= 0) throw bench::ERoundFailed(std::string("no round trips: ") + aMode);
  return 1e6 / total;
}

// The raw thread-per-connection echo server: a thread for each connection, for as long as the
// server lives.
struct TRawThreadServer {
  StreamSocket Listener;
  std::thread Acceptor;
  std::mutex Lock;
  std::vector<std::thread> Echoes;
  bool Start() {
    const std::string path = RawSocketPath();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (!Listener.Listen(path, 256)) return false;
    Acceptor = std::thread([this] {
      for (;;) {
        auto link = std::make_shared<StreamSocket>(Listener.Accept());
        if (!link->Connected()) return;
        std::lock_guard g(Lock);
        Echoes.emplace_back([link] {
          std::vector<uint8_t> m;
          while (ReadMessage(*link, m) && WriteMessage(*link, m)) {
          }
        });
      }
    });
    return true;
  }
  ~TRawThreadServer() {
    Listener.ShutDown();
    if (Acceptor.joinable()) Acceptor.join();
    for (auto& t : Echoes) t.join();  // each ended with its client process
    Listener.Close();
    std::error_code ec;
    std::filesystem::remove(RawSocketPath(), ec);
  }
};
std::unique_ptr<TRawThreadServer> gRawServer;

bench::TComparison KerndaleClients(int aClients) {
  bench::TComparison c;
  c.Label = std::to_string(aClients) + " client processes, ms per 1,000 round trips" +
            (aClients == 64 ? " (target: kerndale at least 0.10 of the echo's round trips)" : "");
  c.EngineName = "kerndale";
  c.PeerName = "raw thread-per-connection echo";
  c.Rounds = 5;
  c.Prepare = [] {
    if (Service().Pid() <= 0) return std::string("kerndale is not available");
    // The service answers before the first round: a client started while it starts is asked to
    // come again.
    if (TServiceClient probe; !ConnectWhenReady(probe)) return std::string("kerndale does not answer");
    if (!gRawServer) {
      gRawServer = std::make_unique<TRawThreadServer>();
      if (!gRawServer->Start()) return std::string("cannot listen for the raw echo");
    }
    return std::string();
  };
  c.Engine = [aClients] {
    // The service's CPU over every round trip of the round (the clients' connections and their
    // first asks included), over all of its threads.
    const double before = ProcessCpuNs(Service().Pid());
    double roundTrips = 0;
    const double ms = RunClients("--service-client", aClients, &roundTrips);
    if (roundTrips > 0)
      Record("kerndale-cpu-" + std::to_string(aClients), (ProcessCpuNs(Service().Pid()) - before) / roundTrips / 1000.0);
    return ms;
  };
  c.Peer = [aClients] { return RunClients("--raw-client", aClients); };
  return c;
}

// Resident and virtual size of a process, in KB.
std::pair<double, double> ProcessMemoryKb(int aPid) {
  std::ifstream in("/proc/" + std::to_string(aPid) + "/status");
  std::string key;
  double rss = 0, vm = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    double v = 0;
    ls >> key >> v;
    if (key == "VmRSS:") rss = v;
    if (key == "VmSize:") vm = v;
  }
  return {rss, vm};
}


void BM_KerndaleIdleConnections(benchmark::State& state) {
  if (Service().Pid() <= 0) {
    state.SkipWithError("kerndale is not available");
    return;
  }
  constexpr int kWarm = 20, kIdle = 200;
  for (auto _ : state) {
    // Connections that come and go first, so that one-time costs are paid before measuring.
    TChild warm = Spawn({gSelf, "--idle-clients", std::to_string(kWarm)});
    if (Finish(warm, true).rfind("ready", 0) != 0) {
      End(warm);
      state.SkipWithError("idle clients failed");
      return;
    }
    const auto before = ProcessMemoryKb(Service().Pid());
    TChild idle = Spawn({gSelf, "--idle-clients", std::to_string(kIdle)});
    if (Finish(idle, true).rfind("ready", 0) != 0) {
      End(idle);
      End(warm);
      state.SkipWithError("idle clients failed");
      return;
    }
    const auto after = ProcessMemoryKb(Service().Pid());
    state.counters["rss_kb/conn"] = (after.first - before.first) / kIdle;
    state.counters["vm_kb/conn"] = (after.second - before.second) / kIdle;
    Record("idle-rss", (after.first - before.first) / kIdle);
    Record("idle-vm", (after.second - before.second) / kIdle);
    End(idle);
    End(warm);
  }
}

// The figures that are no ratio, after the comparisons.
void PrintFigures() {
  if (MedianOf("router-switches") > 0)
    std::printf("  per 16-byte round trip, all threads: %.1f context switches (target <= 8), %.1f us CPU (target <= 80)\n",
                MedianOf("router-switches"), MedianOf("router-cpu"));
  // What a wake-up costs on this machine, from the raw echo (each round trip wakes its two threads
  // once), and what the five wake-ups of the router's path cost at that rate: no work of our own
  // can bring the path below it.
  if (MedianOf("raw-switches") > 0 && MedianOf("router-switches") > 0) {
    const double perWake = MedianOf("raw-cpu") / MedianOf("raw-switches");
    std::printf("  raw echo: %.1f us CPU over %.1f switches = %.1f us per wake-up; 5 wake-ups at that cost: %.1f us; "
                "router per wake-up: %.1f us\n",
                MedianOf("raw-cpu"), MedianOf("raw-switches"), perWake, 5 * perWake,
                MedianOf("router-cpu") / MedianOf("router-switches"));
  }
  if (MedianOf("onecpu-router-cpu") > 0)
    std::printf("  on one processor (no wake-up crosses processors): router %.1f us CPU over %.1f switches per round "
                "trip, raw echo %.1f us over %.1f\n",
                MedianOf("onecpu-router-cpu"), MedianOf("onecpu-router-switches"), MedianOf("onecpu-raw-cpu"),
                MedianOf("onecpu-raw-switches"));
  for (int clients : {1, 8, 64})
    if (const std::string key = "kerndale-cpu-" + std::to_string(clients); gFigures.count(key))
      std::printf("  kerndale's own CPU per round trip with %d client process%s (all its threads): %.1f us%s\n", clients,
                  clients == 1 ? "" : "es", MedianOf(key), clients == 1 ? " (target <= 50)" : "");
  if (gFigures.count("idle-rss"))
    std::printf("  idle connection in kerndale: %.1f KB resident (target <= 32), %.0f KB virtual (target <= 1024)\n",
                MedianOf("idle-rss"), MedianOf("idle-vm"));
}

}  // namespace

int main(int argc, char** argv) {
  // The pipe lives under a root of its own, never in the machine's runtime folder.
  if (!std::getenv("VELMORA_ROOT")) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data())) setenv("VELMORA_ROOT", tmpl.c_str(), 1);
  }
  static std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  gSelf = self.c_str();
  if (argc >= 2 && std::string(argv[1]) == "--service-client") return ServiceClientMain();
  if (argc >= 2 && std::string(argv[1]) == "--raw-client") return RawClientMain();
  if (argc >= 3 && std::string(argv[1]) == "--idle-clients") return IdleClientsMain(std::atoi(argv[2]));

  bench::Compare("BM_RoundTrip16", RoundTrips("16-byte round trip (target at most 4)", 16, 2000, "", false,
                                              bench::TRatioKind::EngineOverPeer));
  bench::Compare("BM_RoundTrip16OneProcessor",
                 RoundTrips("16-byte round trip, every thread on one processor (information)", 16, 2000, "onecpu-", true,
                            bench::TRatioKind::EngineOverPeer));
  bench::Compare("BM_RoundTrip1MiB", RoundTrips("1 MiB messages: the router's throughput over the echo's (target at least 0.75)",
                                                1 << 20, 100, "mib-", false, bench::TRatioKind::PeerOverEngine));
  for (int clients : {1, 8, 64}) bench::Compare("BM_KerndaleClients/" + std::to_string(clients), KerndaleClients(clients));
  benchmark::RegisterBenchmark("BM_KerndaleIdleConnections", BM_KerndaleIdleConnections)->Iterations(1);
  const int result = bench::RunComparisons(argc, argv, [] {
    PrintFigures();
    gRawServer.reset();
    gService.reset();
  });
  if (const char* root = std::getenv("VELMORA_ROOT"); root && std::string(root).find("velmora-bench-") != std::string::npos) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  return result;
}
