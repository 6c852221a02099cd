// Font file analysis throughput: every file under /usr/share/fonts read and analysed as the
// indexer does (size check, signatures, detection, reading, information), beside the peer tools
// doing comparable work over the same files in the same run, each started ONCE for all of them:
//   fc-query FILE...           fontconfig reading every face of every file
//   fc-scan /usr/share/fonts   fontconfig scanning the folder
//   sha512sum FILE...          the digest behind the indexer's first signature
// The indexer's signatures alone (reading, SHA-512 and MurmurHash2 of the contents) are measured
// too, so the analysis without them can stand beside the tools and the cost of the hashing shows.
// The ratios are printed after the runs (a ratio below 1 means the analysis is faster).
#include <benchmark/benchmark.h>

#include "bench/ratioreporter.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "common/hashing/murmurhash2.h"
#include "common/hashing/sha512.h"
#include "platform/testsupport/process.h"
#include "service/kerndale/fontindexer/job.h"

namespace {

constexpr const char* kFontFolder = "/usr/share/fonts";

const std::vector<std::string>& FontFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> list;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(kFontFolder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec)) list.push_back(it->path().string());
    }
    return list;
  }();
  return files;
}

void FilesCounters(benchmark::State& aState) {
  const double files = static_cast<double>(FontFiles().size());
  aState.counters["files"] = files;
  aState.counters["files_per_second"] = benchmark::Counter(files, benchmark::Counter::kIsIterationInvariantRate);
}

// Runs aArgv once, its output read to the end (as a caller of the tool would), its errors
// dropped; false when it could not be started or failed.
bool RunTool(std::vector<std::string> aArgv, size_t& aOutputBytes) {
  // The shell only sends the tool's errors away and then becomes the tool: one process per run.
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>/dev/null"};
  argv.insert(argv.end(), aArgv.begin(), aArgv.end());
  vm::testing::TestProcess tool(argv, {});
  if (!tool.Started()) return false;
  aOutputBytes = tool.ReadRest().size();
  const int status = tool.Wait();
  return status >= 0 && vm::testing::TestProcess::ExitCode(status) != 127;
}

void RunToolBenchmark(benchmark::State& aState, const std::vector<std::string>& aArgv) {
  size_t output = 0;
  for (auto _ : aState) {
    if (!RunTool(aArgv, output)) {
      aState.SkipWithError(("cannot run " + aArgv.front()).c_str());
      return;
    }
  }
  FilesCounters(aState);
  aState.counters["output_bytes"] = static_cast<double>(output);
}

std::vector<std::string> WithFiles(std::vector<std::string> aArgv) {
  aArgv.insert(aArgv.end(), FontFiles().begin(), FontFiles().end());
  return aArgv;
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
  FilesCounters(aState);
  aState.counters["fonts"] = static_cast<double>(fonts);
  aState.counters["not_indexed"] = static_cast<double>(failed);
}
BENCHMARK(BM_AnalyseFontFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The part of the analysis the signatures take: the same reads and the two content hashes.
void BM_SignaturesOnly(benchmark::State& aState) {
  const auto& files = FontFiles();
  for (auto _ : aState) {
    for (const std::string& path : files) {
      vm::TFontIndexData data;
      if (!data.AddResourceFromFile(path) || data.fResInfo.empty()) continue;
      const vm::TResourceInformation& r = *data.fResInfo.front();
      benchmark::DoNotOptimize(vm::TSHA512Hash::HashBin(r.Data(), static_cast<int32_t>(r.DataSize())));
      benchmark::DoNotOptimize(vm::TMurmurHash2::Hash(r.Data(), r.DataSize(), vm::TMurmurHash2::kFontIndexerSeed));
    }
  }
  FilesCounters(aState);
}
BENCHMARK(BM_SignaturesOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FcQueryAllFiles(benchmark::State& aState) { RunToolBenchmark(aState, WithFiles({"fc-query"})); }
BENCHMARK(BM_FcQueryAllFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FcScanFolder(benchmark::State& aState) { RunToolBenchmark(aState, {"fc-scan", kFontFolder}); }
BENCHMARK(BM_FcScanFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Sha512sumAllFiles(benchmark::State& aState) { RunToolBenchmark(aState, WithFiles({"sha512sum"})); }
BENCHMARK(BM_Sha512sumAllFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);


void PrintRatio(const char* aWhat, double aMine, double aPeer) {
  if (aMine > 0 && aPeer > 0) std::printf("  %-48s %8.2f\n", aWhat, aMine / aPeer);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vm::bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double analysis = reporter.Time("BM_AnalyseFontFiles");
  const double signatures = reporter.Time("BM_SignaturesOnly");
  const double withoutSignatures = analysis > signatures ? analysis - signatures : 0;
  const double fcQuery = reporter.Time("BM_FcQueryAllFiles");
  const double fcScan = reporter.Time("BM_FcScanFolder");
  const double sha512sum = reporter.Time("BM_Sha512sumAllFiles");
  std::printf("\nOver %zu files (ms per pass: analysis %.1f, of which signatures %.1f, without them %.1f; "
              "fc-query %.1f, fc-scan %.1f, sha512sum %.1f)\n",
              FontFiles().size(), analysis, signatures, withoutSignatures, fcQuery, fcScan, sha512sum);
  std::printf("Ratios (time of ours / time of the peer tool, one invocation over all files):\n");
  PrintRatio("analysis / fc-query", analysis, fcQuery);
  PrintRatio("analysis / fc-scan", analysis, fcScan);
  PrintRatio("analysis without signatures / fc-query", withoutSignatures, fcQuery);
  PrintRatio("analysis without signatures / fc-scan", withoutSignatures, fcScan);
  PrintRatio("signatures (SHA-512 + MurmurHash2) / sha512sum", signatures, sha512sum);
  PrintRatio("signatures / analysis", signatures, analysis);
  return 0;
}
