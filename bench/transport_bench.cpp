// The command transport against raw Unix-socket echoes measured in the same run, with the ratio
// printed at the end of the run. The round-trip benchmarks run five times each, in an order that
// mixes the router's runs with the raw echo's; the summary compares medians. Neither side copies the
// payload in user space: the raw client writes one prepared message and its echo writes back the
// buffer it read; the router's client sends one prepared packet again and again and its echo node
// answers with the packet it received.
//   - BM_RouterRoundTrip/16: one small packet through two routers joined by a real command pipe
//     (client node -> service echo node -> reply), against BM_RawUnixEcho/16 (a socket pair and an
//     echo thread, messages framed with a 4-byte length as the pipe frames them). Target: at most
//     4x the raw round trip. Its counters give the context switches and the CPU time per round
//     trip over every thread of the process (from /proc/self/task/*/schedstat, stable on a noisy
//     machine): targets at most 8 switches and 80 us.
//   - BM_RouterRoundTripOneProcessor/16 and BM_RawUnixEchoOneProcessor/16: the same with every
//     thread of the process on one processor. A wake-up that crosses processors costs far more CPU
//     on some machines (a virtual machine's processor that sleeps is woken through its host) than
//     the work of the round trip: these runs show what is left, the transport's own cost.
//   - BM_RouterRoundTrip/1048576 against BM_RawUnixEcho/1048576: 1 MiB messages; target at least
//     75% of the raw throughput.
//   - BM_KerndaleRoundTrips/N: N client processes (1, 8, 64), each with its own connection to a real
//     `kerndale`, asking the settings node ("GSET") again and again; round trips per second over
//     all, against BM_RawThreadEcho/N (the same N processes against a thread-per-connection echo
//     server). Target at 64: at least 10%.
//   - BM_KerndaleIdleConnections: what one idle connection (handshake done) costs the service,
//     from /proc/PID/status; targets at most 32 KB resident and 1 MB of address space.
//
// The path of a round trip wakes five threads: the service's socket thread (woken by the kernel),
// a service worker (handed the packet directly, no dispatcher), the client's socket thread, a
// client worker, and the waiting caller. Writes of small packets are made by the sending thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchservice.h"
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

// Every figure measured, by name; a benchmark run several times records one value per run, and the
// summary takes the median. A value remembers the iterations of its run: the library's first short
// runs, which only find out how many iterations to make, are left out of the median.
struct TSample {
  double value;
  int64_t iterations;
};
std::map<std::string, std::vector<TSample>> gSamples;
void Record(const std::string& aName, double aValue, int64_t aIterations = 1) {
  gSamples[aName].push_back({aValue, aIterations});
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

// Sets a round-trip run's counters and records its rate, its context switches and its CPU time per
// round trip under the three names given (each followed by the message size).
void RecordRoundTrips(benchmark::State& state, const TSchedTotals& aBefore, const TSchedTotals& aAfter,
                      double aSeconds, const std::string& aRate, const std::string& aSwitches,
                      const std::string& aCpu) {
  const double n = double(state.iterations());
  const std::string size = std::to_string(state.range(0));
  const double switches = (aAfter.switches - aBefore.switches) / n;
  const double cpuUs = (aAfter.cpuNs - aBefore.cpuNs) / n / 1000.0;
  state.counters["switches/rt"] = switches;
  state.counters["cpu_us/rt"] = cpuUs;
  Record(aRate + size, n / aSeconds, state.iterations());
  Record(aSwitches + size, switches, state.iterations());
  Record(aCpu + size, cpuUs, state.iterations());
}

using TOneProcessor = testing::OneProcessor;

// aKey names the run in the summary ("" or "onecpu-").
void RouterRoundTrip(benchmark::State& state, const std::string& aKey) {
  TLink link;
  std::vector<uint8_t> payload(static_cast<size_t>(state.range(0)), 0x5A);
  for (int i = 0; i < 100; ++i) link.RoundTrip(payload);  // warm: threads, buffers, caches
  const TSchedTotals before = ReadSchedTotals();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) link.RoundTrip(payload);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordRoundTrips(state, before, ReadSchedTotals(), seconds, aKey + "router/", aKey + "switches/", aKey + "cpu/");
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * int64_t(payload.size()) * 2);
}
void BM_RouterRoundTrip(benchmark::State& state) { RouterRoundTrip(state, ""); }
void BM_RouterRoundTripOneProcessor(benchmark::State& state) {
  TOneProcessor one;
  RouterRoundTrip(state, "onecpu-");
}
BENCHMARK(BM_RouterRoundTrip)->Arg(16)->Arg(1 << 20)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_RouterRoundTripOneProcessor)->Arg(16)->UseRealTime()->Repetitions(3);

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

void RawUnixEcho(benchmark::State& state, const std::string& aKey) {
  StreamSocket near, far;
  if (!StreamSocket::Pair(near, far)) {
    state.SkipWithError("socketpair failed");
    return;
  }
  std::thread echo([&far] {
    std::vector<uint8_t> m;
    while (ReadMessage(far, m) && WriteMessage(far, m)) {
    }
  });
  // Same message size as the router's: header plus payload.
  std::vector<uint8_t> msg(static_cast<size_t>(state.range(0)) + kVMKDSPacketHeaderSize, 0x5A), back;
  const TSchedTotals before = ReadSchedTotals();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    WriteMessage(near, msg);
    ReadMessage(near, back);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordRoundTrips(state, before, ReadSchedTotals(), seconds, aKey + "raw/", aKey + "rawswitches/", aKey + "rawcpu/");
  near.ShutDown();
  echo.join();
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * int64_t(state.range(0)) * 2);
}
void BM_RawUnixEcho(benchmark::State& state) { RawUnixEcho(state, ""); }
void BM_RawUnixEchoOneProcessor(benchmark::State& state) {
  TOneProcessor one;
  RawUnixEcho(state, "onecpu-");
}
BENCHMARK(BM_RawUnixEcho)->Arg(16)->Arg(1 << 20)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_RawUnixEchoOneProcessor)->Arg(16)->UseRealTime()->Repetitions(3);


// ---------------------------------------------------------------------------------------------
// Client processes against a real kerndale, and against a raw thread-per-connection echo.

constexpr int kClientMs = 2000;  // how long each client process asks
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
// second.
int ServiceClientMain() {
  TServiceClient client;
  const bool connected = ConnectWhenReady(client);
  if (!connected) return 2;
  for (int i = 0; i < 50; ++i) client.Ask();
  uint64_t count = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::milliseconds(kClientMs);
  while (std::chrono::steady_clock::now() < end) {
    if (!client.Ask()) return 3;
    ++count;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f\n", double(count) / seconds);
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

// Runs aClients client processes of aMode and returns their round trips per second together.
double RunClients(const char* aMode, int aClients) {
  std::vector<TChild> children;
  for (int i = 0; i < aClients; ++i) children.push_back(Spawn({gSelf, aMode}));
  double total = 0;
  for (TChild& c : children) total += std::atof(Finish(c).c_str());
  return total;
}

void BM_KerndaleRoundTrips(benchmark::State& state) {
  if (Service().Pid() <= 0) {
    state.SkipWithError("kerndale is not available");
    return;
  }
  const int clients = int(state.range(0));
  double rate = 0;
  for (auto _ : state) {
    rate = RunClients("--service-client", clients);
    state.SetIterationTime(kClientMs / 1000.0);
  }
  state.counters["rt/s"] = rate;
  Record("kerndale/" + std::to_string(clients), rate);
}
BENCHMARK(BM_KerndaleRoundTrips)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->UseManualTime();

void BM_RawThreadEcho(benchmark::State& state) {
  const std::string path = RawSocketPath();
  std::error_code ec;
  std::filesystem::remove(path, ec);
  StreamSocket listener;
  if (!listener.Listen(path)) {
    state.SkipWithError("cannot listen");
    return;
  }
  const int clients = int(state.range(0));
  std::vector<std::thread> echoes;
  std::thread acceptor([&] {
    for (int i = 0; i < clients; ++i) {
      auto link = std::make_shared<StreamSocket>(listener.Accept());
      if (!link->Connected()) break;
      echoes.emplace_back([link] {
        std::vector<uint8_t> m;
        while (ReadMessage(*link, m) && WriteMessage(*link, m)) {
        }
      });
    }
  });
  double rate = 0;
  for (auto _ : state) {
    rate = RunClients("--raw-client", clients);
    state.SetIterationTime(kClientMs / 1000.0);
  }
  acceptor.join();
  for (auto& t : echoes) t.join();
  listener.Close();
  std::filesystem::remove(path, ec);
  state.counters["rt/s"] = rate;
  Record("rawthreads/" + std::to_string(clients), rate);
}
BENCHMARK(BM_RawThreadEcho)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->UseManualTime();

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
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto before = ProcessMemoryKb(Service().Pid());
    TChild idle = Spawn({gSelf, "--idle-clients", std::to_string(kIdle)});
    if (Finish(idle, true).rfind("ready", 0) != 0) {
      End(idle);
      End(warm);
      state.SkipWithError("idle clients failed");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto after = ProcessMemoryKb(Service().Pid());
    state.counters["rss_kb/conn"] = (after.first - before.first) / kIdle;
    state.counters["vm_kb/conn"] = (after.second - before.second) / kIdle;
    Record("idle-rss", (after.first - before.first) / kIdle);
    Record("idle-vm", (after.second - before.second) / kIdle);
    End(idle);
    End(warm);
  }
}
BENCHMARK(BM_KerndaleIdleConnections)->Iterations(1);

void PrintSummary() {
  auto get = [](const std::string& k) {
    auto it = gSamples.find(k);
    if (it == gSamples.end() || it->second.empty()) return 0.0;
    int64_t measured = 0;
    for (const TSample& sample : it->second) measured = std::max(measured, sample.iterations);
    std::vector<double> v;
    for (const TSample& sample : it->second)
      if (sample.iterations == measured) v.push_back(sample.value);
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("\nSummary (same run):\n");
  if (get("router/16") > 0 && get("raw/16") > 0)
    std::printf("  16-byte round trip: router %.1f us, raw %.1f us: %.2fx raw (target <= 4x)\n",
                1e6 / get("router/16"), 1e6 / get("raw/16"), ratio(get("raw/16"), get("router/16")));
  if (get("switches/16") > 0)
    std::printf("  per 16-byte round trip, all threads: %.1f context switches (target <= 8), %.1f us CPU (target <= 80)\n",
                get("switches/16"), get("cpu/16"));
  // What a wake-up costs on this machine, from the raw echo (each round trip wakes its two threads
  // once), and what the five wake-ups of the router's path cost at that rate: no work of our own
  // can bring the path below it.
  if (get("rawswitches/16") > 0 && get("switches/16") > 0) {
    const double perWake = get("rawcpu/16") / get("rawswitches/16");
    std::printf("  raw echo: %.1f us CPU over %.1f switches = %.1f us per wake-up; 5 wake-ups at that cost: %.1f us; "
                "router per wake-up: %.1f us\n",
                get("rawcpu/16"), get("rawswitches/16"), perWake, 5 * perWake, get("cpu/16") / get("switches/16"));
  }
  if (get("onecpu-cpu/16") > 0)
    std::printf("  on one processor (no wake-up crosses processors): router %.1f us CPU over %.1f switches per round "
                "trip, raw echo %.1f us over %.1f\n",
                get("onecpu-cpu/16"), get("onecpu-switches/16"), get("onecpu-rawcpu/16"), get("onecpu-rawswitches/16"));
  if (get("router/1048576") > 0 && get("raw/1048576") > 0)
    std::printf("  1 MiB messages: router %.0f/s, raw %.0f/s: %.0f%% of raw (target >= 75%%)\n", get("router/1048576"),
                get("raw/1048576"), 100 * ratio(get("router/1048576"), get("raw/1048576")));
  for (int n : {1, 8, 64})
    if (get("kerndale/" + std::to_string(n)) > 0)
      std::printf("  %d client processes: kerndale %.0f rt/s, raw thread-per-connection %.0f rt/s: %.1f%%%s\n", n,
                  get("kerndale/" + std::to_string(n)), get("rawthreads/" + std::to_string(n)),
                  100 * ratio(get("kerndale/" + std::to_string(n)), get("rawthreads/" + std::to_string(n))),
                  n == 64 ? " (target >= 10%)" : "");
  if (gSamples.count("idle-rss"))
    std::printf("  idle connection in kerndale: %.1f KB resident (target <= 32), %.0f KB virtual (target <= 1024)\n",
                get("idle-rss"), get("idle-vm"));
}

}  // namespace

int main(int argc, char** argv) {
  // The pipe lives under a root of its own, never in the machine's runtime folder.
  if (!std::getenv("VELMORA_ROOT")) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data())) setenv("VELMORA_ROOT", tmpl.c_str(), 1);
  }
  gSelf = "/proc/self/exe";
  static std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  gSelf = self.c_str();
  if (argc >= 2 && std::string(argv[1]) == "--service-client") return ServiceClientMain();
  if (argc >= 2 && std::string(argv[1]) == "--raw-client") return RawClientMain();
  if (argc >= 3 && std::string(argv[1]) == "--idle-clients") return IdleClientsMain(std::atoi(argv[2]));
  // The router's and the raw echo's runs take turns, so that a change in the machine's load falls
  // on both; the summary compares their medians.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  bool given = false;
  for (char* a : args) given = given || std::string(a).rfind("--benchmark_enable_random_interleaving", 0) == 0;
  if (!given) args.push_back(interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  gService.reset();
  PrintSummary();
  benchmark::Shutdown();
  if (const char* root = std::getenv("VELMORA_ROOT"); root && std::string(root).find("velmora-bench-") != std::string::npos) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  return 0;
}
