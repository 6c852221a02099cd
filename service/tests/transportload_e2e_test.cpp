// The command transport of the real service under load, as clients use it: while an indexing
// cycle of a corpus of some 6,000 font files runs, a thousand clients each ask for the settings the
// instant the service says "ready", and a thousand others each store a setting and close at once.
// Every question must be answered and every setting stored: a request sent the moment the
// connection is ready, and a one-way packet that reached the service before its sender left, are
// both handled.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "common/vmkdsapi/payloads/envelope.h"
#include "platform/testsupport/fontcorpus.h"
#include "service/tests/e2etesting.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using e2etest::MainSql;
using servicetest::TClientSettings;
using servicetest::TForegroundService;

constexpr int kRounds = 1000;
constexpr const char* kSection = "transportload";

// A client with only a settings node, on a router of one worker (clients come and go by the
// thousand here).
class TSettingsClient {
 public:
  // With aAskAtReady the client sends GSET from inside the status handler that announces "ready".
  explicit TSettingsClient(bool aAskAtReady) {
    auto lib = TVMKDSCommandSocketHandshake::MakeIdent("KDSL", TVersionRec{6, 0, 0, 0}, "Glintcore", kVMKDSClientLibGuid);
    auto app = TVMKDSCommandSocketHandshake::MakeIdent("TYCL", TVersionRec{13, 0, 0, 0}, "Load client", TVMKDSGuidBytes{});
    fRouter = TThreadEx::Create<TVMKDSCommandRouter>(false, 1, 0);
    fRouter->SetHandshakeIdent(TVMKDSCommandSocketHandshake::MakeRecord(lib, app));
    Settings = std::make_unique<pipetest::TCollectorNode>(*fRouter, "SETT");
    fRouter->OnRouterStatus = [this, aAskAtReady](uint32_t aStatus, uint32_t, const std::string&) {
      if (aStatus == scReady && aAskAtReady) Settings->Request("GSET");
      fStatus = aStatus;
      fStatusEvent.Set();
    };
    fRouter->AddSocket(TVMKDSCommandSocket::OpenClient(std::string(kVMKDSPipeName)));
  }
  ~TSettingsClient() {
    Settings.reset();
    fRouter.reset();
  }
  uint32_t WaitStatus() { return fStatusEvent.Wait(30000) ? fStatus.load() : 0xFFFFFFFFu; }

  std::unique_ptr<pipetest::TCollectorNode> Settings;

 private:
  std::unique_ptr<TVMKDSCommandRouter> fRouter;
  std::atomic<uint32_t> fStatus{0};
  platform::Event fStatusEvent{false, false};
};

// The library manager's client, which adds the corpus as a library.
class TLibraryClient : public e2etest::TE2EClient {
 public:
  TLibraryClient() {
    Library = AddNode("LIBM");
    Connect();
  }
  ~TLibraryClient() { Library.reset(); }
  std::unique_ptr<pipetest::TCollectorNode> Library;
};

// Font files the service has indexed.
int IndexedFiles() { return std::atoi(MainSql("SELECT COUNT(*) FROM resources;").c_str()); }

// Runs kRounds askers and kRounds writers side by side against a service started here; with
// aIndexing, while that service indexes a corpus of some 6,000 files.
void RunClients(bool aIndexing) {
  ASSERT_NO_FATAL_FAILURE(e2etest::InstallService());
  size_t files = 0;
  const fs::path corpus = vm::testing::TestRoot() / "corpus";
  if (aIndexing) {
    files = vm::testing::MakeDistinctCorpus("/usr/share/fonts", corpus, 16, 5u << 20);
    ASSERT_GT(files, 1000u);
  }
  TForegroundService service("transportload");
  ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(service));
  TLibraryClient library;
  ASSERT_EQ(library.WaitStatus(), static_cast<uint32_t>(scReady));
  if (aIndexing) {
    library.Library->Request("ADD ", WriteEnvelope(1, e2etest::LibraryRow(corpus, 0x0003), false));
    ASSERT_TRUE(vm::testing::WaitUntil([] { return IndexedFiles() > 0; })) << service.Log();  // the cycle runs
  }

  // The askers and the writers run side by side, each one client after another.
  std::atomic<int> unanswered{0}, notReady{0};
  std::thread askers([&] {
    for (int i = 0; i < kRounds; ++i) {
      TSettingsClient asker(true);
      if (asker.WaitStatus() != scReady) {
        ++notReady;
        continue;
      }
      TVMKDSCommandRef answer = asker.Settings->Next(30000);
      if (!answer || answer->CommandSig() != MakeSignature("GSET")) ++unanswered;
    }
  });
  // How far the cycle was when the first tenth of the writers had written.
  int indexedEarly = 0;
  for (int i = 0; i < kRounds; ++i) {
    if (aIndexing && i == kRounds / 10) indexedEarly = IndexedFiles();
    TSettingsClient writer(false);
    if (writer.WaitStatus() != scReady) {
      ++notReady;
      continue;
    }
    TClientSettings change;
    change.WriteString(kSection, "k" + std::to_string(i), std::to_string(i));
    writer.Settings->Request("SSET", change.SerializeDirty());
  }  // each writer leaves right after its write
  askers.join();

  EXPECT_EQ(notReady.load(), 0) << service.Log();
  EXPECT_EQ(unanswered.load(), 0) << service.Log();
  const std::string count = "SELECT COUNT(*) FROM settings WHERE section='" + std::string(kSection) + "';";
  EXPECT_TRUE(e2etest::WaitForSql(count, std::to_string(kRounds) + "\n", 60000)) << MainSql(count) << service.Log();
  // Each key holds its own value.
  EXPECT_EQ(MainSql("SELECT COUNT(*) FROM settings WHERE section='" + std::string(kSection) +
                    "' AND name = 'k' || value;"),
            std::to_string(kRounds) + "\n");
  // The clients came and went while the cycle was still indexing (how long it goes on after them
  // depends on the machine's load, not on the service).
  if (aIndexing) {
    EXPECT_LT(indexedEarly, static_cast<int>(files)) << "the cycle ended before the clients came";
  }
  std::chrono::steady_clock::duration took{};
  EXPECT_EQ(service.Terminate(took), 0) << service.Log();
}

TEST(TransportLoad, RequestsAtReadyAndWritesBeforeClosingAreAllHandled) { RunClients(false); }

// The same while the indexer writes its batches to the main database.
TEST(TransportLoad, RequestsAtReadyAndWritesBeforeClosingAreAllHandledDuringAnIndexingCycle) {
  RunClients(true);
}

}  // namespace
}  // namespace vm
