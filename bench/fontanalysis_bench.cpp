// Font file analysis throughput: every file under /usr/share/fonts read and analysed as the
// indexer does (size check, signatures, detection, reading, information), in files per second,
// beside fc-query (fontconfig) run once per file over the same files in the same run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/testsupport/process.h"
#include "service/kerndale/fontindexer/job.h"

namespace {

const std::vector<std::string>& FontFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> list;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/fonts", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec)) list.push_back(it->path().string());
    }
    return list;
  }();
  return files;
}

void BM_AnalyseFontFiles(benchmark::State& aState) {
  const auto& files = FontFiles();
  size_t fonts = 0, failed = 0;
  for (auto _ : aState) {
    fonts = failed = 0;
    for (const std::string& path : files) {
      auto data = std::make_unique<vm::TFontIndexData>();
      data->AddResourceFromFile(path);
      vm::TFontIndexerJob job(std::move(data));
      job.Execute();
      if (job.Result() == vm::TFontIndexerJobResult::jrIndexSuccess) {
        fonts += job.IndexData().fFontInfo.size();
      } else {
        ++failed;
      }
      benchmark::DoNotOptimize(job.Result());
    }
  }
  aState.counters["files"] = static_cast<double>(files.size());
  aState.counters["fonts"] = static_cast<double>(fonts);
  aState.counters["not_indexed"] = static_cast<double>(failed);
  aState.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(files.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AnalyseFontFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FcQueryFontFiles(benchmark::State& aState) {
  const auto& files = FontFiles();
  for (auto _ : aState) {
    for (const std::string& path : files) {
      benchmark::DoNotOptimize(vm::testing::RunCommand("fc-query " + vm::testing::ShellQuote(path) + " 2>/dev/null"));
    }
  }
  aState.counters["files"] = static_cast<double>(files.size());
  aState.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(files.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FcQueryFontFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
