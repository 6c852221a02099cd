// Loading 200 of Debian's single TrueType and OpenType fonts through the font cache (the data
// handed over as the library hands it, renamed, registered as Qt application fonts and measured
// on four workers, the ready notice reaching the main thread), beside registering the same
// unmodified bytes with Qt's font database on one thread, in the same run. Both start from the
// fonts' bytes in memory: the peer from each file's bytes, the cache from the service's answer
// holding them, made before the run as the library holds a reply when it calls back. The two
// take turns, round by round; after the runs it prints the ratios of their rounds (target: at
// most 2).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFontDatabase>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/gui/programstart.h"
#include "app/tests/previewlibrary.h"
#include "app/typara/fontcache.h"
#include "bench/ratioreporter.h"
#include "common/utils/settings.h"
#include "platform/testsupport/files.h"

using namespace vm;
using namespace vm::typara;
namespace fs = std::filesystem;

namespace {

constexpr size_t kFonts = 200;

// The first 200 .ttf/.otf files under /usr/share/fonts in path order, each with its bytes.
const std::vector<std::string>& FontBytes() {
  static const std::vector<std::string> fonts = [] {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator("/usr/share/fonts")) {
      const std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() && (ext == ".ttf" || ext == ".otf")) paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    paths.resize(std::min(paths.size(), kFonts));
    std::vector<std::string> bytes;
    for (const fs::path& p : paths) bytes.push_back(vm::testing::ReadWholeFile(p));
    return bytes;
  }();
  return fonts;
}

// The serialised answer to a request for font i + 1 (one preview holding its bytes).
const std::vector<std::string>& Answers() {
  static const std::vector<std::string> answers = [] {
    std::vector<std::string> all;
    const auto& fonts = FontBytes();
    for (size_t i = 0; i < fonts.size(); ++i) all.push_back(moduletest::PreviewOf(static_cast<uint32_t>(i + 1), fonts[i]).Serialize());
    return all;
  }();
  return answers;
}

// The peer's round: the 200 unmodified files registered with Qt on this thread; the fonts are
// removed again outside the time.
double QtRound() {
  const auto& fonts = FontBytes();
  std::vector<int> ids;
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& f : fonts) ids.push_back(QFontDatabase::addApplicationFontFromData(QByteArray(f.data(), f.size())));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (int id : ids) QFontDatabase::removeApplicationFont(id);
  return seconds;
}

// The cache's round: a fresh cache over the stand-in library asked for the 200 fonts, timed until
// every one has settled; the fonts ready, or -1 when the round did not end.
double CacheRound(int& aReady) {
  const auto& fonts = FontBytes();
  const auto& answers = Answers();
  moduletest::TPreviewLibrary library(moduletest::TPreviewLibrary::TSerialisedAnswers{
      [&](const TCardinalList& aIds) -> std::string_view { return answers.at(aIds[0] - 1); }});
  TTyparaPreviewGenerator generator;
  TTyparaFontCache cache(generator);
  generator.Load(&library);
  cache.Load(&library);
  int notices = 0;
  struct TCounter {
    int* n;
    void Ready() { ++*n; }
  } counter{&notices};
  const auto event = TFontCacheReadyEvent::Of<&TCounter::Ready>(&counter);
  cache.RegisterNotifier(event);
  const auto settled = [&] {
    for (uint32_t id = 1; id <= fonts.size(); ++id) {
      const auto s = cache.Pool()->ItemState(id).Status;
      if (!s || *s == TFontCacheItemStatus::fcisRequested || *s == TFontCacheItemStatus::fcisQueued) return false;
    }
    return true;
  };
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t id = 1; id <= fonts.size(); ++id) cache.Cache(id, "font", app::TFontType::ftOpenTypeTT);
  // The cache tells its listeners whenever its queue runs dry; only then can every font be done.
  for (int seen = notices; !settled(); seen = notices) {
    while (seen == notices) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  aReady = 0;
  for (uint32_t id = 1; id <= fonts.size(); ++id) aReady += cache.QueryCache(id).Status == TFontCacheQueryStatus::cqrCached;
  cache.UnRegisterNotifier(event);
  cache.Stop();
  generator.Stop();
  cache.Unload();
  generator.Unload();
  return seconds;
}

struct TNoSettings : TCustomSettings {
  void SaveChanges() override {}
};

}  // namespace

int main(int argc, char** argv) {
  // Breadcrumbs and safe mode live in a registry of the run's own.
  fs::path ownRoot;
  if (getenv("VELMORA_ROOT") == nullptr) {
    ownRoot = fs::temp_directory_path() /
              ("fontcache_bench." + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(ownRoot);
    setenv("VELMORA_ROOT", ownRoot.c_str(), 1);
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  TNoSettings settings;
  app::StartDesktopProgram(settings);
  int ready = 0;
  bench::TComparison c;
  c.Label = "200 fonts loaded (target at most 2)";
  c.EngineName = "font cache";
  c.PeerName = "Qt font database";
  c.Kind = bench::TRatioKind::EngineOverPeer;
  c.Rounds = 20;
  c.Prepare = [] {
    FontBytes();
    Answers();
    return std::string();
  };
  c.Engine = [&ready] {
    const double seconds = CacheRound(ready);
    if (seconds < 0) throw bench::ERoundFailed("the cache's round did not end");
    return seconds * 1000;
  };
  c.Peer = [] { return QtRound() * 1000; };
  c.Counters = [&ready](benchmark::State& aState) {
    aState.counters["ready"] = ready;
    aState.SetItemsProcessed(aState.iterations() * static_cast<int64_t>(FontBytes().size()));
  };
  bench::Compare("BM_FontCacheLoad", std::move(c));
  const int result = bench::RunComparisons(argc, argv);
  app::EndDesktopProgram();
  std::error_code ec;
  if (!ownRoot.empty()) fs::remove_all(ownRoot, ec);
  return result;
}
