// The exports beside their peers, in the same run, with the ratios printed after the runs.
//  - BM_CataloguePreviews: the HTML catalogue's preview pictures of every font file under
//    /usr/share/fonts (the line "Name Aa 0123", 740 x 80 at 36 px, transparent background) drawn
//    and written by our PNG writer; BM_PilPreviews: python3-pil drawing the same lines of the same
//    files into PNG files (one interpreter for all). Target: not slower (ratio at most 1).
//  - BM_FileExport: the font file export writing every font file's bytes, as the service hands
//    them in the summaries, under unique names into a fresh folder; BM_CpFiles: one `cp` of the
//    same files into a fresh folder. Target: at most 1.2.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontDatabase>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/export/htmlgenerator.h"
#include "app/export/resourceexporter.h"
#include "bench/ratioreporter.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "platform/childprocess.h"
#include "platform/testsupport/files.h"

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

void BM_CataloguePreviews(benchmark::State& aState) {
  std::vector<std::unique_ptr<TFontSummary>> summaries;
  for (const TFontFile& f : Fonts()) summaries.push_back(Summary(f, false));
  app::THtmlExportOptions options;
  options.PreviewImageText = "{FONT_FAMILY} Aa 0123";
  options.PreviewImageBackground = 0xFFFFFF;
  for (auto _ : aState) {
    const fs::path out = Fresh("ours");
    for (size_t i = 0; i < summaries.size(); ++i)
      app::SaveFontPreview(options, *summaries[i], out / (std::to_string(i) + ".png"), Fonts()[i].Family);
  }
  aState.counters["fonts"] = static_cast<double>(summaries.size());
}

void BM_PilPreviews(benchmark::State& aState) {
  const fs::path list = gRoot / "fonts.txt";
  {
    std::ofstream l(list);
    for (const TFontFile& f : Fonts()) l << f.Path.string() << '\t' << f.Family << '\n';
  }
  const fs::path script = gRoot / "pil.py";
  std::ofstream(script) << "import sys\nfrom PIL import Image, ImageDraw, ImageFont\n"
                           "out = sys.argv[2]\n"
                           "for i, line in enumerate(open(sys.argv[1], encoding='utf-8')):\n"
                           "    path, family = line.rstrip('\\n').split('\\t')\n"
                           "    image = Image.new('RGB', (740, 80), (255, 255, 255))\n"
                           "    draw = ImageDraw.Draw(image)\n"
                           "    font = ImageFont.truetype(path, 36)\n"
                           "    draw.text((14, 40 - 7), family + ' Aa 0123', font=font, fill=(0, 0, 0), anchor='lm')\n"
                           "    image.save('%s/%d.png' % (out, i), transparency=(255, 255, 255))\n";
  for (auto _ : aState) {
    const fs::path out = Fresh("pil");
    const platform::ChildRun run =
        platform::RunProgramAndWait("/usr/bin/python3", {script.string(), list.string(), out.string()}, 600000);
    if (!run.Started || run.ExitCode != 0) aState.SkipWithError("python3-pil failed");
  }
}

void BM_FileExport(benchmark::State& aState) {
  std::vector<std::unique_ptr<TFontSummary>> summaries;
  for (const TFontFile& f : Fonts()) summaries.push_back(Summary(f, true));
  for (auto _ : aState) {
    const fs::path out = Fresh("export");
    for (const auto& s : summaries) app::WriteFontFiles(*s, out);
  }
}

void BM_CpFiles(benchmark::State& aState) {
  for (auto _ : aState) {
    const fs::path out = Fresh("cp");
    std::vector<std::string> args{"-t", out.string()};
    for (const TFontFile& f : Fonts()) args.push_back(f.Path.string());
    const platform::ChildRun run = platform::RunProgramAndWait("/bin/cp", args, 600000);
    if (!run.Started || run.ExitCode != 0) aState.SkipWithError("cp failed");
  }
}

BENCHMARK(BM_CataloguePreviews)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PilPreviews)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FileExport)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CpFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  gRoot = fs::temp_directory_path() / ("export_bench." + std::to_string(::getpid()));
  fs::create_directories(gRoot);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  Fonts();
  bench::TRatioReporter reporter;
  fs::path programDir;
  bench::RunBenchmarks(argc, argv, reporter, programDir);
  const auto ratio = [&](const char* aOurs, const char* aPeer) {
    const double ours = reporter.Time(aOurs), peer = reporter.Time(aPeer);
    if (ours > 0 && peer > 0) std::printf("%s / %s = %.2f\n", aOurs, aPeer, ours / peer);
  };
  std::printf("%zu font files\n", Fonts().size());
  ratio("BM_CataloguePreviews", "BM_PilPreviews");
  ratio("BM_FileExport", "BM_CpFiles");
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(gRoot, ec);
  return 0;
}
