// Typara's client modules beside their peers, each round by round in the same run, with the ratios
// printed at the end:
//   - BM_ActiveViews: rounds of 10,000 active-view requests through the view generator module
//     against the real `kerndale` and the real libglintcore.so (loaded by TGlintraryLoader), every
//     answer read and delivered on the main thread by the Qt event loop, taking turns with rounds of
//     the same requests straight through the library's view generator interface on the same
//     connection, each answer counted on the library's thread. Target: module at most 1.25 times
//     the library.
//   - BM_FontRowsRead: a view answer of 100,000 fonts (its font data and font information sets in
//     the transfer form the module receives) read into a TVirtualResultSet and a TFontInfoSet,
//     paired into font-list nodes and sorted by family in CompareFontRows's order (SortFontRows,
//     which reads each font's values once), beside one run of the sqlite3 program ordering the
//     same rows of a database file, its output to /dev/null. Target: not slower than the program.
#include <benchmark/benchmark.h>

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

#include "app/gui/programstart.h"
#include "app/tests/moduleclient.h"
#include "app/typara/celltexts.h"
#include "app/typara/clientmodules.h"
#include "app/typara/nodedata.h"
#include "app/typara/viewgenerator.h"
#include "bench/programpeer.h"
#include "bench/ratioreporter.h"
#include "clientlib/glintapi/client.h"
#include "clientlib/glintapi/loader.h"
#include "clientlib/glintapi/viewgenerator.h"
#include "common/utils/settings.h"
#include "platform/testsupport/process.h"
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
  return vm::testing::TestProcess::ExitCode(status);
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

// One round of each side: 10,000 requests, their answers awaited while the main thread serves the
// event loop, as a program's would: the other modules hand the service's pushes to it, and a
// library thread waits for such a hand-over.
struct TViewRounds {
  TModuleSession* Session = nullptr;
  TViewReceiver Receiver;
  TLibraryReceiver LibraryReceiver;
  typara::TViewGeneratorReadyCallBack Ready;

  explicit TViewRounds(TModuleSession& aSession)
      : Session(&aSession), Ready(typara::TViewGeneratorReadyCallBack::Of<&TViewReceiver::ViewReady>(&Receiver)) {}

  double Module() {
    typara::TTyparaViewGenerator& views = *Session->client.Modules.fViewGenerator;
    Receiver.answers = 0;
    bool done = false;
    const double ms = bench::TimeMs([&] {
      for (int i = 0; i < kViewRequests; ++i) views.RequestActiveView(Ready);
      done = TMainLoop::RunUntil([&] { return Receiver.answers == kViewRequests; });
    });
    if (!done) throw bench::ERoundFailed("the module's answers did not come");
    if (Receiver.offMain) throw bench::ERoundFailed("an answer came off the main thread");
    return ms;
  }
  double Library() {
    LibraryReceiver.answers = 0;
    bool done = false;
    const double ms = bench::TimeMs([&] {
      for (int i = 0; i < kViewRequests; ++i) Session->views->RequestActiveView(&TLibraryReceiver::Ready, &LibraryReceiver);
      done = TMainLoop::RunUntil([&] { return LibraryReceiver.answers.load() == kViewRequests; });
    });
    if (!done) throw bench::ERoundFailed("the library's answers did not come");
    return ms;
  }
};
std::unique_ptr<TViewRounds> gViewRounds;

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

double FontRowsRead() {
  TFontRows& rows = *gRows;
  bool read = true;
  const double ms = bench::TimeMs([&] {
    TVirtualResultSet fontData;
    app::TFontInfoSet fontInfo;
    if (!fontData.DeSerialize(rows.fontData) || !fontInfo.DeSerialize(rows.fontInfo.data(), rows.fontInfo.size()) ||
        fontData.GetNumRows() != kFontRows || fontInfo.Count() != kFontRows) {
      read = false;
      return;
    }
    std::vector<app::TFontListNode> nodes;
    nodes.reserve(kFontRows);
    TDBRow* row = nullptr;
    for (size_t i = 0; fontData.FetchRow(row); ++i) nodes.push_back({row, &fontInfo.Item(i)});
    app::SortFontRows(nodes, app::ctFontFamilyName);
    benchmark::DoNotOptimize(nodes.data());
  });
  if (!read) throw bench::ERoundFailed("the answer did not read");
  return ms;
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

  bench::TComparison views;
  views.Label = "10,000 active views (target at most 1.25)";
  views.EngineName = "module";
  views.PeerName = "library";
  views.Kind = bench::TRatioKind::EngineOverPeer;
  views.Rounds = 10;
  views.Prepare = []() -> std::string {
    if (!gSession) gSession = std::make_unique<TModuleSession>();
    if (!gSession->error.empty()) return gSession->error;
    if (!gViewRounds) gViewRounds = std::make_unique<TViewRounds>(*gSession);
    return "";
  };
  views.Engine = [] { return gViewRounds->Module(); };
  views.Peer = [] { return gViewRounds->Library(); };
  views.Counters = [](benchmark::State& aState) { aState.SetItemsProcessed(aState.iterations() * kViewRequests); };
  bench::Compare("BM_ActiveViews", std::move(views));

  bench::TComparison rows;
  rows.Label = "100,000 font rows read and sorted (target at most 1)";
  rows.EngineName = "module";
  rows.PeerName = "sqlite3";
  rows.Kind = bench::TRatioKind::EngineOverPeer;
  rows.Prepare = [] {
    if (!gRows) gRows = std::make_unique<TFontRows>();
    return gRows->error;
  };
  rows.Engine = FontRowsRead;
  rows.Peer = [] {
    return bench::RunCommandMs("sqlite3 " + ShellQuote(gRows->database.string()) + " " +
                               ShellQuote(std::string("SELECT ") + TFontRows::kFontDataColumns + ", " +
                                          TFontRows::kFontInfoColumns + " FROM view ORDER BY " + TFontRows::kFamilyOrder) +
                               " >/dev/null");
  };
  bench::Compare("BM_FontRowsRead", std::move(rows));

  const int result = bench::RunComparisons(argc, argv, [] {
    gViewRounds.reset();
    gSession.reset();
    gRows.reset();
  });
  if (ownRoot) {
    std::error_code ec;
    fs::remove_all(std::getenv("VELMORA_ROOT"), ec);
  }
  return result;
}
