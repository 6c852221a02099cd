// Typara's client modules beside their peers, with the ratios printed at the end:
//   - BM_ActiveViews: rounds of 10,000 active-view requests through the view generator module
//     against the real `kerndale` and the real libglintcore.so (loaded by TGlintraryLoader), every
//     answer read and delivered on the main thread by the Qt event loop, taking turns with rounds of
//     the same requests straight through the library's view generator interface on the same
//     connection, each answer counted on the library's thread. Target: module at most 1.25 times
//     the library.
//   - BM_FontRowsRead: a view answer of 100,000 fonts (its font data and font information sets in
//     the transfer form the module receives) read into a TVirtualResultSet and a TFontInfoSet,
//     paired into font-list nodes and sorted by family in CompareFontRows's order (SortFontRows,
//     which reads each font's values once); BM_Sqlite3Order: one run of the sqlite3 program
//     ordering the same rows of a database file, its output to /dev/null. Target: not slower than
//     the program.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/fonttreeview/celltexts.h"
#include "app/fonttreeview/nodedata.h"
#include "app/gui/programstart.h"
#include "app/tests/moduleclient.h"
#include "app/typara/clientmodules.h"
#include "app/typara/viewgenerator.h"
#include "bench/ratioreporter.h"
#include "clientlib/glintapi/client.h"
#include "clientlib/glintapi/loader.h"
#include "clientlib/glintapi/viewgenerator.h"
#include "common/utils/settings.h"
#include "platform/thread.h"
#include "service/db/sqlite3.h"
#include "service/db/sqlite3/api/loader.h"
#include "service/db/virtualset.h"

using namespace vm;
namespace fs = std::filesystem;

namespace {

constexpr int kViewRequests = 10000;
constexpr int kFontRows = 100000;

int Run(const std::string& aCommand) {
  const int status = std::system(aCommand.c_str());
  return status == -1 ? -1 : WEXITSTATUS(status);
}
using vm::testing::ShellQuote;

using moduletest::TMainLoop;

// The service on the bench's root, the library and one client whose modules run.
struct TModuleSession {
  struct TNoSettings : TCustomSettings {
    void SaveChanges() override {}
  } settings;
  moduletest::TModuleClient client;
  TGlintPtr<IGlintViewGenerator> views;  // the module's interface, asked for directly
  std::string error;

  TModuleSession() {
    app::StartDesktopProgram(settings);
    error = moduletest::StartServiceAndLibrary();
    if (!error.empty()) return;
    if (!client.Connect()) error = client.Error();
    else if (!client.Client()->GetInterface(IID_IGlintViewGenerator, views.put_void())) error = "no view generator";
  }
  ~TModuleSession() {
    views.reset();
    client.Disconnect();
    if (TGlintraryLoader::Loaded()) TGlintraryLoader::FinalizeLibrary();
    glinttest::StopKerndale();
    app::EndDesktopProgram();
    while (platform::CheckSynchronize(0)) {
    }
  }
};

std::unique_ptr<TModuleSession> gSession;

TModuleSession* Session(benchmark::State& state) {
  if (!gSession) gSession = std::make_unique<TModuleSession>();
  if (!gSession->error.empty()) {
    state.SkipWithError(gSession->error.c_str());
    return nullptr;
  }
  return gSession.get();
}

// Counts the module's answers, and whether each came on the main thread.
struct TViewReceiver {
  void ViewReady(typara::TTyparaViewGeneratorReadyParms*, bool& aAccepted) {
    offMain = offMain || !platform::IsMainThread();
    ++answers;
    aAccepted = false;
  }
  int answers = 0;
  bool offMain = false;
};

// Counts the library's answers on its threads.
struct TLibraryReceiver {
  std::atomic<int> answers{0};
  static void Ready(void* aSelf, int32_t, const void*, const void*, const void*, int32_t, int32_t, int32_t) {
    // The last answer wakes the main thread, as the module's delivery of it does.
    if (++static_cast<TLibraryReceiver*>(aSelf)->answers == kViewRequests)
      QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
  }
};

// The mean time of one round of each side, in milliseconds, for the ratio.
double gModuleViewsMs = 0, gLibraryViewsMs = 0;

// One round on each side per iteration, the side that goes first taking turns, so that a change of
// the machine's load weighs on both alike. The main thread keeps serving the event loop while it
// waits for the library's answers, as a program's would: the other modules hand the service's
// pushes to it, and a library thread waits for such a hand-over. The iteration's time is the
// module's round; the library's is the counter library_ms.
void BM_ActiveViews(benchmark::State& state) {
  TModuleSession* session = Session(state);
  if (!session) return;
  typara::TTyparaViewGenerator& views = *session->client.Modules.fViewGenerator;
  TViewReceiver receiver;
  const auto ready = typara::TViewGeneratorReadyCallBack::Of<&TViewReceiver::ViewReady>(&receiver);
  TLibraryReceiver libraryReceiver;
  using TClock = std::chrono::steady_clock;
  const auto moduleRound = [&] {
    receiver.answers = 0;
    for (int i = 0; i < kViewRequests; ++i) views.RequestActiveView(ready);
    return TMainLoop::RunUntil([&] { return receiver.answers == kViewRequests; });
  };
  const auto libraryRound = [&] {
    libraryReceiver.answers = 0;
    for (int i = 0; i < kViewRequests; ++i)
      session->views->RequestActiveView(&TLibraryReceiver::Ready, &libraryReceiver);
    return TMainLoop::RunUntil([&] { return libraryReceiver.answers.load() == kViewRequests; });
  };
  const auto timed = [](auto& aRound, double& aSeconds) {
    const auto start = TClock::now();
    const bool done = aRound();
    aSeconds = std::chrono::duration<double>(TClock::now() - start).count();
    return done;
  };
  double moduleTotal = 0, libraryTotal = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    double module = 0, library = 0;
    const bool moduleFirst = rounds % 2 == 0;
    const bool done = moduleFirst ? timed(moduleRound, module) && timed(libraryRound, library)
                                  : timed(libraryRound, library) && timed(moduleRound, module);
    if (!done) {
      state.SkipWithError("answers did not come");
      return;
    }
    state.SetIterationTime(module);
    moduleTotal += module;
    libraryTotal += library;
    ++rounds;
  }
  if (receiver.offMain) {
    state.SkipWithError("an answer came off the main thread");
    return;
  }
  gModuleViewsMs = 1000 * moduleTotal / static_cast<double>(rounds);
  gLibraryViewsMs = 1000 * libraryTotal / static_cast<double>(rounds);
  state.counters["library_ms"] = gLibraryViewsMs;
  state.SetItemsProcessed(state.iterations() * kViewRequests);
}
BENCHMARK(BM_ActiveViews)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// A database file of 100,000 fonts with the view's font data and font information columns, made
// by the sqlite3 program, and the two sets of a view answer over it in transfer form.
struct TFontRows {
  fs::path database;
  std::string fontData, fontInfo;
  std::string error;

  static constexpr const char* kFontDataColumns =
      "font_id, fonttype_id, fullfontname, family_id, family, style, regular, italic, symbol, monospaced, "
      "embedding, glyphs, chars, width, weight, version, created, inserted, modified, original_size, variation, "
      "kerning, features, classification, color, sampletext";
  static constexpr const char* kFontInfoColumns =
      "font_id, collection_id, available, installed, loaded, foundry_id, foundry, rating, grouped, tags, comment";
  // The order CompareFontRows gives by family: family (letters folded), width, weight, upright
  // first, version, then dates, size and counts.
  static constexpr const char* kFamilyOrder =
      "family COLLATE NOCASE, width, weight, italic = 'Y', version, created, modified, original_size, glyphs, chars";

  TFontRows() {
    database = fs::path(std::getenv("VELMORA_ROOT")) / "fontrows.db3";
    const std::string create =
        "CREATE TABLE view(font_id INTEGER PRIMARY KEY, fonttype_id INTEGER, fullfontname TEXT, family_id INTEGER, "
        "family TEXT, style TEXT, regular TEXT, italic TEXT, symbol TEXT, monospaced TEXT, embedding INTEGER, "
        "glyphs INTEGER, chars INTEGER, width INTEGER, weight INTEGER, version INTEGER, created INTEGER, "
        "inserted INTEGER, modified INTEGER, original_size INTEGER, variation TEXT, kerning TEXT, features TEXT, "
        "classification INTEGER, color TEXT, sampletext TEXT, collection_id INTEGER, available TEXT, "
        "installed TEXT, loaded TEXT, foundry_id INTEGER, foundry TEXT, rating INTEGER, grouped TEXT, tags TEXT, "
        "comment TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kFontRows) + ") "
        "INSERT INTO view SELECT i, 1 + i % 3, 'Family ' || (i * 7919 % 20000) || ' Style ' || (i % 5), "
        "i * 7919 % 20000, CASE i % 2 WHEN 0 THEN 'Family ' ELSE 'family ' END || (i * 7919 % 20000), "
        "'Style ' || (i % 5), CASE WHEN i % 5 = 0 THEN 'Y' ELSE 'N' END, CASE WHEN i % 4 = 1 THEN 'Y' ELSE 'N' END, "
        "'N', 'N', 0, 200 + i % 3000, 100 + i % 2000, 1 + i % 9, 100 * (1 + i % 9), 65536 + i % 10, "
        "1600000000 + i, 1600000000 + 2 * i, 1600000000 + 3 * i, 10000 + i * 13 % 900000, 'N', 'Y', 'kern liga', "
        "0, 'N', '', 0, 'Y', CASE WHEN i % 3 = 0 THEN 'Y' ELSE 'N' END, 'N', i % 50, 'Foundry ' || (i % 50), "
        "i % 6, 'N', '', '' FROM n;";
    if (Run("sqlite3 " + ShellQuote(database.string()) + " " + ShellQuote(create)) != 0) {
      error = "the sqlite3 program did not make the database";
      return;
    }
    if (!TSQLite3ModuleLoader::Loaded() && !TSQLite3ModuleLoader::LoadLibrary(TSQLite3ModuleLoader::kSystemLibrary)) {
      error = "the SQLite library did not load";
      return;
    }
    TSQLite3Connection connection("fontrows");
    if (!connection.Connect(database.string())) {
      error = connection.GetLastError();
      return;
    }
    for (auto [columns, out] : {std::pair{kFontDataColumns, &fontData}, std::pair{kFontInfoColumns, &fontInfo}}) {
      auto query = connection.NewQuery();
      if (!query->Prepare(std::string("SELECT ") + columns + " FROM view ORDER BY font_id")) {
        error = connection.GetLastError();
        return;
      }
      TTransferSetWriter writer(*out, query->ColumnNames());
      if (!query->ExecuteEach([&](std::span<const TDBValue> aRow) {
            for (const TDBValue& value : aRow) writer.Value(value);
            writer.EndRow();
          })) {
        error = connection.GetLastError();
        return;
      }
      writer.Finish();
    }
  }
};

std::unique_ptr<TFontRows> gRows;

TFontRows* Rows(benchmark::State& state) {
  if (!gRows) gRows = std::make_unique<TFontRows>();
  if (!gRows->error.empty()) {
    state.SkipWithError(gRows->error.c_str());
    return nullptr;
  }
  return gRows.get();
}

void BM_FontRowsRead(benchmark::State& state) {
  TFontRows* rows = Rows(state);
  if (!rows) return;
  for (auto _ : state) {
    TVirtualResultSet fontData;
    app::TFontInfoSet fontInfo;
    if (!fontData.DeSerialize(rows->fontData) || !fontInfo.DeSerialize(rows->fontInfo.data(), rows->fontInfo.size()) ||
        fontData.GetNumRows() != kFontRows || fontInfo.Count() != kFontRows) {
      state.SkipWithError("the answer did not read");
      break;
    }
    std::vector<app::TFontListNode> nodes;
    nodes.reserve(kFontRows);
    TDBRow* row = nullptr;
    for (size_t i = 0; fontData.FetchRow(row); ++i) nodes.push_back({row, &fontInfo.Item(i)});
    app::SortFontRows(nodes, app::ctFontFamilyName);
    benchmark::DoNotOptimize(nodes.data());
  }
  state.SetItemsProcessed(state.iterations() * kFontRows);
}
BENCHMARK(BM_FontRowsRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sqlite3Order(benchmark::State& state) {
  TFontRows* rows = Rows(state);
  if (!rows) return;
  const std::string command = "sqlite3 " + ShellQuote(rows->database.string()) + " " +
                              ShellQuote(std::string("SELECT ") + TFontRows::kFontDataColumns + ", " +
                                    TFontRows::kFontInfoColumns + " FROM view ORDER BY " + TFontRows::kFamilyOrder) +
                              " >/dev/null";
  for (auto _ : state) {
    if (Run(command) != 0) {
      state.SkipWithError("the sqlite3 program failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFontRows);
}
BENCHMARK(BM_Sqlite3Order)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRatio(const bench::TRatioReporter& aReporter, const char* aWhat, const char* aMine, const char* aPeer,
                const char* aTarget) {
  const double mine = aReporter.Time(aMine), peer = aReporter.Time(aPeer);
  if (mine > 0 && peer > 0)
    std::printf("  %s: %.2f ms against %.2f ms: %.2fx (target %s)\n", aWhat, mine, peer, mine / peer, aTarget);
}

}  // namespace

int main(int argc, char** argv) {
  // The service, its pipe and the database file live under a root of the bench's own.
  bool ownRoot = false;
  if (!std::getenv("VELMORA_ROOT")) {
    std::string tmpl = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data())) {
      setenv("VELMORA_ROOT", tmpl.c_str(), 1);
      ownRoot = true;
    }
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  gSession.reset();
  gRows.reset();
  std::printf("\nRatios (this program's work against its peer in the same run):\n");
  if (gModuleViewsMs > 0 && gLibraryViewsMs > 0)
    std::printf("  10,000 active views, module/library: %.2f ms against %.2f ms: %.2fx (target at most 1.25x)\n",
                gModuleViewsMs, gLibraryViewsMs, gModuleViewsMs / gLibraryViewsMs);
  PrintRatio(reporter, "100,000 font rows read and sorted, module/sqlite3", "BM_FontRowsRead", "BM_Sqlite3Order",
             "at most 1x");
  benchmark::Shutdown();
  if (ownRoot) {
    std::error_code ec;
    fs::remove_all(std::getenv("VELMORA_ROOT"), ec);
  }
  return 0;
}
