// Round trips of a small request through the client library against a real `kerndale`, beside a
// raw Unix-socket echo, round by round in the same run, with the ratios printed at the end. For
// N = 1, 8 and 64 threads, a round of each side makes 20,000 round trips shared out over its
// threads, which start together:
//   - the library: N threads share one client of the built libglintcore.so (loaded with dlopen,
//     its exports bound by name) and each asks the cycle manager node for its report (CINF,
//     answered with IRDY) and waits for its own answer, again and again. The cycle node is used
//     because its requests carry ids and callbacks: every caller waits for its own answer, which
//     the settings node's GSET (one store per node, no request id) cannot give.
//   - the raw echo: N threads, each with its own Unix socket connection to an echo thread, a
//     64-byte message framed with a 4-byte length, as the pipe frames packets.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratioreporter.h"
#include "clientlib/glintapi/client.h"
#include "clientlib/glintapi/cyclemanager.h"
#include "clientlib/tests/servicehost.h"
#include "platform/dynlib.h"
#include "platform/testsupport/streamsocket.h"

using namespace vm;

namespace {

// A signal one waiter waits on.
struct TSignal {
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  void Set() {
    {
      std::lock_guard g(lock);
      done = true;
    }
    cv.notify_one();
  }
  bool Wait() {
    std::unique_lock g(lock);
    const bool ok = cv.wait_for(g, std::chrono::seconds(30), [&] { return done; });
    done = false;
    return ok;
  }
};

class THost final : public glinttest::TGlintHostBase {
 public:
  void IOnReadyToRock() override { ready.Set(); }
  TSignal ready;
};

// The service on the bench's root and one connected client of the library.
struct TGlintSession {
  THost host;
  platform::DynLibHandle library = nullptr;
  IVMKDSClient* client = nullptr;
  IGlintCycleManager* cycle = nullptr;
  std::string error;

  TGlintSession() {
    error = glinttest::StartKerndale();
    if (!error.empty()) return;
    library = platform::LoadDynamicLibrary(VELMORA_GLINTCORE, error);
    if (!library) return;
    auto getClient = reinterpret_cast<TGetClientInterface>(platform::FindDynamicSymbol(library, "GetClientInterface"));
    if (!getClient) {
      error = "an export is missing";
      return;
    }
    const TGlintClientIdentRecord record = glinttest::HostRecord();
    if (getClient(&record, &host, &client) != kGlintClientCreated) {
      error = "no client";
      return;
    }
    if (const int32_t connect = client->Connect(); connect != kGlintConnectOk) {
      error = "no connection (" + std::to_string(connect) + ")";
      return;
    }
    if (!host.ready.Wait()) {
      error = "the service did not report ready";
      return;
    }
    if (!client->GetInterface(IID_IGlintCycleManager, reinterpret_cast<void**>(&cycle))) error = "no cycle manager";
  }
  ~TGlintSession() {
    if (cycle) cycle->Release();
    if (client) {
      TSignal stopped;
      client->Disconnect([](void* aSignal) { static_cast<TSignal*>(aSignal)->Set(); }, &stopped);
      stopped.Wait();
      client->Release();
    }
    glinttest::StopKerndale();
  }
};

std::unique_ptr<TGlintSession> gSession;

constexpr int kRoundTrips = 20000;  // a round of each side, shared out over its threads

// Runs aWork(i) on aThreads threads, started together once all exist; the time from the start to
// the end of the last.
template <class F>
double OnThreads(int aThreads, F aWork) {
  std::latch ready(aThreads + 1);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < aThreads; ++i)
    threads.emplace_back([&, i] {
      ready.count_down();
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      aWork(i);
    });
  ready.arrive_and_wait();
  const double ms = bench::TimeMs([&] {
    go.store(true, std::memory_order_release);
    for (std::thread& t : threads) t.join();
  });
  return ms;
}

// N threads share one client of the library and each asks the cycle manager for its report and
// waits for its own answer, again and again.
double GlintRound(int aThreads) {
  std::atomic<bool> failed{false};
  const double ms = OnThreads(aThreads, [&](int) {
    TSignal answered;
    auto onInfo = [](void* aSignal, int32_t, const void*, int32_t) { static_cast<TSignal*>(aSignal)->Set(); };
    for (int k = 0; k < kRoundTrips / aThreads && !failed; ++k) {
      gSession->cycle->IRequestCycleInfo(onInfo, &answered);
      if (!answered.Wait()) failed = true;
    }
  });
  if (failed) throw bench::ERoundFailed("an answer did not come");
  return ms;
}

// One echo connection: a socket pair whose far end an echo thread serves.
struct TEchoLink {
  testing::StreamSocket near, far;
  std::thread echo;
  TEchoLink() {
    if (!testing::StreamSocket::Pair(near, far)) return;
    echo = std::thread([this] {
      char buffer[4 + 64];
      for (;;) {
        if (!far.ReadAll(buffer, sizeof buffer) || !far.WriteAll(buffer, sizeof buffer)) return;
      }
    });
  }
  ~TEchoLink() {
    near.ShutDown();
    if (echo.joinable()) echo.join();
  }
};

// N threads, each with its own echo connection.
double RawRound(std::vector<std::unique_ptr<TEchoLink>>& aLinks, int aThreads) {
  while (static_cast<int>(aLinks.size()) < aThreads) aLinks.push_back(std::make_unique<TEchoLink>());
  std::atomic<bool> failed{false};
  const double ms = OnThreads(aThreads, [&](int aIndex) {
    char message[4 + 64] = {64, 0, 0, 0};
    testing::StreamSocket& link = aLinks[static_cast<size_t>(aIndex)]->near;
    for (int k = 0; k < kRoundTrips / aThreads && !failed; ++k)
      if (!link.WriteAll(message, sizeof message) || !link.ReadAll(message, sizeof message)) failed = true;
  });
  if (failed) throw bench::ERoundFailed("the echo broke");
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  // The service and its pipe live under a root of the bench's own.
  bool ownRoot = false;
  if (!std::getenv("VELMORA_ROOT")) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data())) {
      setenv("VELMORA_ROOT", tmpl.c_str(), 1);
      ownRoot = true;
    }
  }
  std::vector<std::unique_ptr<TEchoLink>> links;
  for (const int threads : {1, 8, 64}) {
    bench::TComparison c;
    c.Label = "20,000 round trips on " + std::to_string(threads) + " thread" + (threads == 1 ? "" : "s") +
              ": raw echo time / library time (the library's share of the raw speed)";
    c.EngineName = "library";
    c.PeerName = "raw echo";
    c.Rounds = 7;
    c.Prepare = [] {
      if (!gSession) gSession = std::make_unique<TGlintSession>();
      return gSession->error;
    };
    c.Engine = [threads] { return GlintRound(threads); };
    c.Peer = [&links, threads] { return RawRound(links, threads); };
    c.Counters = [threads](benchmark::State& aState) {
      aState.counters["threads"] = threads;
      aState.SetItemsProcessed(aState.iterations() * kRoundTrips);
    };
    bench::Compare("BM_GlintRoundTrips/threads:" + std::to_string(threads), std::move(c));
  }
  const int result = bench::RunComparisons(argc, argv, [&links] {
    links.clear();
    gSession.reset();
  });
  if (ownRoot) {
    std::error_code ec;
    std::filesystem::remove_all(std::getenv("VELMORA_ROOT"), ec);
  }
  return result;
}
