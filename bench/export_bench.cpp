// The exports beside their peers, round by round in the same run, with the ratios printed after
// the runs.
//  - BM_CataloguePreviews: the HTML catalogue's preview pictures of every font file under
//    /usr/share/fonts (the line "Name Aa 0123", 740 x 80 at 36 px, transparent background) drawn
//    and written by our PNG writer, beside python3-pil drawing the same lines of the same files
//    into PNG files (one interpreter for all rounds, fontengine/tests/fixtures/export_bench_peer.py).
//    Both sides load the fonts before the rounds: Qt's font database registers them, PIL opens
//    them. Target: not slower (ratio at most 1).
//  - BM_FileExport: the font file export writing every font file's bytes, as the service hands
//    them in the summaries, under unique names into a fresh folder, beside one `cp` of the same
//    files into a fresh folder. Target: at most 1.2.
// Each round's folder is emptied before the round, outside its time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontDatabase>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/export/htmlgenerator.h"
#include "app/export/resourceexporter.h"
#include "bench/pythonpeer.h"
#include "bench/ratioreporter.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"

using namespace vm;
namespace fs = std::filesystem;

namespace {

fs::path gRoot;

struct TFontFile {
  fs::path Path;
  std::string Family;  // as the font database names it
  std::string Bytes;
};

const std::vector<TFontFile>& Fonts() {
  static const std::vector<TFontFile> fonts = [] {
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator("/usr/share/fonts")) {
      const std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".ttf" || ext == ".otf")) paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<TFontFile> out;
    std::set<std::string> names;  // one file per name, so that one cp can take them all
    for (const fs::path& p : paths) {
      if (!names.insert(p.filename().string()).second) continue;
      // Bitmap-only colour fonts have no outline size PIL can draw at.
      if (p.filename().string().find("ColorEmoji") != std::string::npos) continue;
      const int id = QFontDatabase::addApplicationFont(QString::fromStdString(p.string()));
      const QStringList families = QFontDatabase::applicationFontFamilies(id);
      if (families.isEmpty()) continue;
      out.push_back({p, families.front().toStdString(), vm::testing::ReadWholeFile(p)});
    }
    return out;
  }();
  return fonts;
}

std::unique_ptr<TFontSummary> Summary(const TFontFile& aFont, bool aBytes) {
  auto summary = std::make_unique<TFontSummary>();
  auto info = std::make_unique<TFontInformation>();
  info->fFamilyPref = aFont.Family;
  info->fSubFamilyPref = aFont.Path.stem().string();
  info->fFullFontName = aFont.Family;
  info->fFontType = aFont.Path.extension() == ".otf" ? TFontType::ftOpenTypeCFF : TFontType::ftOpenTypeTT;
  summary->SetFontInfoEx(std::move(info));
  if (aBytes) {
    auto blob = std::make_unique<uint8_t[]>(aFont.Bytes.size());
    std::memcpy(blob.get(), aFont.Bytes.data(), aFont.Bytes.size());
    summary->SetResBlob1(std::move(blob), static_cast<uint32_t>(aFont.Bytes.size()));
  }
  return summary;
}

fs::path Fresh(const char* aName) {
  const fs::path dir = gRoot / aName;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The catalogue's pictures of every font, the fonts registered with Qt before the rounds.
double CataloguePreviews() {
  static const std::vector<std::unique_ptr<TFontSummary>> summaries = [] {
    std::vector<std::unique_ptr<TFontSummary>> all;
    for (const TFontFile& f : Fonts()) all.push_back(Summary(f, false));
    return all;
  }();
  app::THtmlExportOptions options;
  options.PreviewImageText = "{FONT_FAMILY} Aa 0123";
  options.PreviewImageBackground = 0xFFFFFF;
  const fs::path out = Fresh("ours");
  return bench::TimeMs([&] {
    for (size_t i = 0; i < summaries.size(); ++i)
      app::SaveFontPreview(options, *summaries[i], out / (std::to_string(i) + ".png"), Fonts()[i].Family);
  });
}

// The same pictures drawn by python3-pil, its fonts opened before the rounds.
struct TPilPeer {
  fs::path List = gRoot / "fonts.txt";
  std::unique_ptr<bench::TPythonPeer> Process;
  TPilPeer() {
    {
      std::ofstream l(List);
      for (const TFontFile& f : Fonts()) l << f.Path.string() << '\t' << f.Family << '\n';
    }
    Fresh("pil");
    Process = std::make_unique<bench::TPythonPeer>("fontengine/tests/fixtures/export_bench_peer.py",
                                                   std::vector<std::string>{List.string(), (gRoot / "pil").string()});
  }
};
TPilPeer& Pil() {
  static TPilPeer peer;
  return peer;
}

double PilPreviews() {
  Fresh("pil");
  return Pil().Process->Round("previews");
}

// The font file export writing every file's bytes, as the service hands them in the summaries.
double FileExport() {
  static const std::vector<std::unique_ptr<TFontSummary>> summaries = [] {
    std::vector<std::unique_ptr<TFontSummary>> all;
    for (const TFontFile& f : Fonts()) all.push_back(Summary(f, true));
    return all;
  }();
  const fs::path out = Fresh("export");
  return bench::TimeMs([&] {
    for (const auto& s : summaries) app::WriteFontFiles(*s, out);
  });
}

// One cp of the same files into a fresh folder, waited for without a poll.
double CpFiles() {
  const fs::path out = Fresh("cp");
  std::vector<std::string> argv{"/bin/cp", "-t", out.string()};
  for (const TFontFile& f : Fonts()) argv.push_back(f.Path.string());
  int status = -1;
  const double ms = bench::TimeMs([&] {
    vm::testing::TestProcess cp(argv, {});
    status = cp.Wait();
  });
  if (status != 0) throw bench::ERoundFailed("cp failed");
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  gRoot = fs::temp_directory_path() / ("export_bench." + std::to_string(std::random_device{}()));
  fs::create_directories(gRoot);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  std::printf("%zu font files\n", Fonts().size());

  bench::TComparison previews;
  previews.Label = "catalogue preview pictures, the fonts loaded before the rounds on both sides (target at most 1)";
  previews.EngineName = "catalogue";
  previews.PeerName = "python3-pil";
  previews.Kind = bench::TRatioKind::EngineOverPeer;
  previews.Rounds = 5;
  previews.Prepare = [] { return Pil().Process->Error(); };
  previews.Engine = CataloguePreviews;
  previews.Peer = PilPreviews;
  previews.Counters = [](benchmark::State& aState) {
    aState.counters["fonts"] = static_cast<double>(Fonts().size());
    aState.counters["pil_pictures"] = Pil().Process->LastFigure(0);
  };
  bench::Compare("BM_CataloguePreviews", std::move(previews));

  bench::TComparison files;
  files.Label = "font files written (target at most 1.2)";
  files.EngineName = "export";
  files.PeerName = "cp";
  files.Kind = bench::TRatioKind::EngineOverPeer;
  files.Engine = FileExport;
  files.Peer = CpFiles;
  bench::Compare("BM_FileExport", std::move(files));

  const int result = bench::RunComparisons(argc, argv);
  std::error_code ec;
  fs::remove_all(gRoot, ec);
  return result;
}
