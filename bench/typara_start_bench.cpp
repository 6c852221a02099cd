// Typara's start beside a minimal peer, with the ratio printed at the end: BM_TyparaStart runs the
// real `typara` program of the build's bin/ (offscreen Qt, the bench's private D-Bus session bus
// and root) from its start to its "typara: main window shown" line; BM_PeerStart runs
// typara_start_peer (bin/ as well), which loads libglintcore.so through TGlintraryLoader::SmartLoad,
// connects, receives the active view and shows it in a QTreeView, to its "peer: view shown" line.
// Both against the same running `kerndale` that has indexed 10,000 distinct font files (made from
// Debian's fonts and indexed once, before the runs). The two programs start in turn, the same
// number of times each after a warm-up start of each, on the shared runner (bench/ratioreporter.h):
// the minimum and median of the rounds' ratios are printed with the load average before and after
// the runs (target at most 3x).
//
// Where the two differ: both lines come after the window's first paint. The peer's active view
// holds the fonts that are loaded, and no font of the corpus is, so it shows an empty list;
// Typara asks for no view at all until its font list panel exists. Neither side therefore carries
// the 10,000 fonts' rows yet: the service's size weighs only on what the service does for each.
// Typara also shows its splash screen, loads and starts its twenty modules, waits for its settings
// and builds its main window, none of which the peer does.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/gui/programstart.h"
#include "app/tests/moduleclient.h"
#include "bench/ratioreporter.h"
#include "clientlib/glintapi/librarymanager.h"
#include "common/utils/serialization.h"
#include "common/utils/settings.h"
#include "platform/paths.h"
#include "platform/testsupport/fontcorpus.h"
#include "platform/testsupport/process.h"
#include "platform/thread.h"

using namespace vm;
namespace fs = std::filesystem;
using moduletest::TMainLoop;
using vm::testing::ShellQuote;
using vm::testing::TestProcess;

namespace {

constexpr size_t kFonts = 10000;
constexpr int kRuns = 5;  // of each program

// The number in the first line of the sqlite3 program's answer to aSQL on the service's database,
// or -1.
long long ServiceCount(const std::string& aSQL) {
  const fs::path db = platform::FolderPath(platform::Folder::CommonAppData) / "Velmora Kerndale" / "data" / "fonts.db3";
  const std::string out =
      vm::testing::RunCommand("sqlite3 -cmd '.timeout 20000' " + ShellQuote(db.string()) + " " + ShellQuote(aSQL) + " 2>&1");
  char* end = nullptr;
  const long long n = std::strtoll(out.c_str(), &end, 10);
  return end == out.c_str() ? -1 : n;
}

// Exactly aCount distinct font files below aDest, copies of Debian's fonts of at most 256 KiB (the
// large ones would make a corpus of gigabytes); the number written.
size_t MakeCorpus(const fs::path& aDest, size_t aCount) {
  constexpr uintmax_t kMaxSeedSize = 256 * 1024;
  const size_t seeds = vm::testing::MakeDistinctCorpus("/usr/share/fonts", aDest, 1, kMaxSeedSize);
  if (seeds == 0) return 0;
  const int copies = static_cast<int>((aCount + seeds - 1) / seeds);
  size_t written = vm::testing::MakeDistinctCorpus("/usr/share/fonts", aDest, copies, kMaxSeedSize);
  // The last copy gives up what goes beyond aCount.
  for (const auto& e : fs::directory_iterator(aDest / ("copy" + std::to_string(copies - 1)))) {
    if (written <= aCount) break;
    fs::remove(e.path());
    --written;
  }
  return written;
}

// The library row of the library manager's "add" in transfer form: id, path, flags, interval.
std::string LibraryRow(const fs::path& aPath, int32_t aFlags) {
  TBinarySerializer s;
  s.WriteInteger(4);
  s.WriteInteger(1);
  for (const char* name : {"id", "path", "flags", "interval"}) s.WriteString(name);
  s.WriteInteger(0);
  s.WriteString(aPath.string());
  s.WriteInteger(aFlags);
  s.WriteInteger(0);
  return s.AsRawByteString();
}

// Starts the service and has it index the corpus, through a client of the bench that leaves
// again (and the library with it) before the runs: "" then, else what failed.
std::string PrepareService(const fs::path& aCorpus, size_t aFiles) {
  struct TNoSettings : TCustomSettings {
    void SaveChanges() override {}
  } settings;
  app::StartDesktopProgram(settings);
  std::string error = moduletest::StartServiceAndLibrary();
  moduletest::TModuleClient client;
  if (error.empty() && !client.Connect()) error = client.Error();
  if (error.empty()) {
    TGlintPtr<IGlintLibraryManager> libraries;
    bool listed = false;
    const std::string row = LibraryRow(aCorpus, 0x0001 | 0x0002);  // kept in sync, recursive
    if (!client.Client()->GetInterface(IID_IGlintLibraryManager, libraries.put_void())) {
      error = "no library manager";
    } else {
      libraries->IAddEntry([](void* aListed, int32_t, const void*, int32_t) { *static_cast<bool*>(aListed) = true; },
                           &listed, row.data(), static_cast<int32_t>(row.size()));
      const auto indexed = [&] {
        return ServiceCount("SELECT (SELECT COUNT(*) FROM fonts) + (SELECT COUNT(*) FROM resources_error);") ==
               static_cast<long long>(aFiles);
      };
      if (!TMainLoop::RunUntil([&] { return listed; }) ||
          !TMainLoop::RunUntil(indexed, std::chrono::minutes(20)))
        error = "the corpus was not indexed: " + glinttest::ServiceLog();
    }
  }
  client.Disconnect();
  if (TGlintraryLoader::Loaded()) TGlintraryLoader::FinalizeLibrary();
  app::EndDesktopProgram();
  while (platform::CheckSynchronize(0)) {
  }
  return error;
}

std::string gSetupError;

// Runs aArgv to the line aShown and returns the time that took (milliseconds), then ends it: with
// SIGTERM when aTerminate, else by its own end; its exit code must be 0 (else ERoundFailed).
double RunToLine(const std::vector<std::string>& aArgv, const std::string& aShown, bool aTerminate) {
  const auto start = std::chrono::steady_clock::now();
  TestProcess program(aArgv, TestProcess::Options{false, true});
  std::string line, seen;
  bool shown = false;
  while (!shown && program.ReadLine(line, 120000)) {
    seen += line + "\n";
    shown = line.rfind(aShown, 0) == 0;
  }
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  if (shown && aTerminate) vm::testing::SendSignal(program.Pid(), vm::testing::TestSignal::Terminate);
  program.ReadAll();
  const int code = TestProcess::ExitCode(program.Wait());
  if (!shown || code != 0)
    throw bench::ERoundFailed("no \"" + aShown + "\" line, or exit code " + std::to_string(code) + ":\n" + seen);
  return took.count();
}

}  // namespace

int main(int argc, char** argv) {
  // The service, its databases, the corpus and the programs' settings live under a root of the
  // bench's own, with a session bus of its own.
  bool ownRoot = false;
  if (!std::getenv("VELMORA_ROOT")) {
    std::string tmpl = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data())) {
      setenv("VELMORA_ROOT", tmpl.c_str(), 1);
      ownRoot = true;
    }
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  auto bus = std::make_unique<TestProcess>(
      std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
      TestProcess::Options{false, true});
  std::string address;
  if (!bus->ReadLine(address, 60000) || address.empty()) gSetupError = "no private session bus";
  else setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  int qtArgc = 1;
  auto application = std::make_unique<QApplication>(qtArgc, argv);
  const fs::path corpus = fs::path(std::getenv("VELMORA_ROOT")) / "corpus";
  size_t files = 0;
  if (gSetupError.empty()) {
    files = MakeCorpus(corpus, kFonts);
    if (files != kFonts) gSetupError = "the corpus has " + std::to_string(files) + " files";
  }
  const auto indexStart = std::chrono::steady_clock::now();
  if (gSetupError.empty()) gSetupError = PrepareService(corpus, files);
  if (gSetupError.empty())
    std::printf("%lld fonts indexed from %zu files in %.1f s\n", ServiceCount("SELECT COUNT(*) FROM fonts;"), files,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - indexStart).count());
  application.reset();  // the programs are the only Qt programs of the runs

  // In turn: Typara, the peer, Typara, ...
  bench::TComparison start;
  start.Label = "start to the first window shown (target at most 3x)";
  start.EngineName = "typara";
  start.Kind = bench::TRatioKind::EngineOverPeer;
  start.Rounds = kRuns;
  start.Prepare = [] { return gSetupError; };
  start.Engine = [] { return RunToLine({VELMORA_TYPARA}, "typara: main window shown", true); };
  start.Peer = [] { return RunToLine({VELMORA_TYPARA_PEER}, "peer: view shown", false); };
  bench::Compare("BM_TyparaStart", std::move(start));
  bench::RunComparisons(argc, argv);

  glinttest::StopKerndale();
  bus.reset();  // killed
  if (ownRoot) {
    std::error_code ec;
    fs::remove_all(std::getenv("VELMORA_ROOT"), ec);
  }
  return 0;
}
