// Font file analysis throughput: every file under /usr/share/fonts read and analysed as the
// indexer does (size check, signatures, detection, reading, information), beside the peer tools
// doing comparable work over the same files, round by round in the same run, each started once a
// round for all of them:
//   fc-query FILE...           fontconfig reading every face of every file
//   fc-scan /usr/share/fonts   fontconfig scanning the folder
//   sha512sum FILE...          the digest behind the indexer's first signature
// The indexer's signatures alone (reading, SHA-512 and MurmurHash2 of the contents) are measured
// too, so the analysis without them can stand beside the tools and the cost of the hashing shows.
// The ratios are printed after the runs (a ratio below 1 means the analysis is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench/ratioreporter.h"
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

// One run of the tool over the files, its output read to the end (as a caller of the tool would),
// its errors dropped.
double Tool(const std::string& aTool, bool aWithFiles) {
  // The shell only sends the tool's errors away and then becomes the tool: one process per run.
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>/dev/null", aTool};
  if (aWithFiles) argv.insert(argv.end(), FontFiles().begin(), FontFiles().end());
  else argv.push_back(kFontFolder);
  int status = -1;
  const double ms = vm::bench::TimeMs([&] {
    vm::testing::TestProcess tool(argv, {});
    tool.ReadRest();
    status = tool.Wait();
  });
  if (status < 0 || vm::testing::TestProcess::ExitCode(status) == 127) throw vm::bench::ERoundFailed("cannot run " + aTool);
  return ms;
}

size_t gFonts = 0, gFailed = 0;

double AnalyseFontFiles() {
  return vm::bench::TimeMs([] {
    gFonts = gFailed = 0;
    for (const std::string& path : FontFiles()) {
      auto data = std::make_unique<vm::TFontIndexData>();
      data->AddResourceFromFile(path);
      vm::TFontIndexerJob job(std::move(data));
      job.Execute();
      if (job.Result() == vm::TFontIndexerJobResult::jrIndexSuccess) {
        gFonts += job.IndexData().fFontInfo.size();
      } else {
        ++gFailed;
      }
      benchmark::DoNotOptimize(job.Result());
    }
  });
}

// The part of the analysis the signatures take: the same reads and the two content hashes.
double SignaturesOnly() {
  return vm::bench::TimeMs([] {
    for (const std::string& path : FontFiles()) {
      vm::TFontIndexData data;
      if (!data.AddResourceFromFile(path) || data.fResInfo.empty()) continue;
      const vm::TResourceInformation& r = *data.fResInfo.front();
      benchmark::DoNotOptimize(vm::TSHA512Hash::HashBin(r.Data(), static_cast<int32_t>(r.DataSize())));
      benchmark::DoNotOptimize(vm::TMurmurHash2::Hash(r.Data(), r.DataSize(), vm::TMurmurHash2::kFontIndexerSeed));
    }
  });
}

void Register(const char* aName, const char* aLabel, const char* aEngineName, double (*aEngine)(), const char* aTool,
              bool aWithFiles) {
  vm::bench::TComparison c;
  c.Label = aLabel;
  c.EngineName = aEngineName;
  c.PeerName = aTool;
  c.Kind = vm::bench::TRatioKind::EngineOverPeer;
  c.Rounds = 7;
  c.Engine = aEngine;
  c.Peer = [aTool, aWithFiles] { return Tool(aTool, aWithFiles); };
  c.Counters = [](benchmark::State& aState) {
    FilesCounters(aState);
    aState.counters["fonts"] = static_cast<double>(gFonts);
    aState.counters["not_indexed"] = static_cast<double>(gFailed);
  };
  vm::bench::Compare(aName, std::move(c));
}

double MedianOf(const std::string& aName, bool aPeer) {
  for (const vm::bench::TComparisonResult& r : vm::bench::ComparisonResults()) {
    if (r.Name != aName) continue;
    std::vector<double> v = aPeer ? r.PeerMs : r.EngineMs;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Register("BM_AnalyseBesideFcQuery", "every file analysed, beside fc-query FILE...", "analysis", AnalyseFontFiles, "fc-query", true);
  Register("BM_AnalyseBesideFcScan", "every file analysed, beside fc-scan of the folder", "analysis", AnalyseFontFiles, "fc-scan", false);
  Register("BM_SignaturesBesideSha512sum", "the signatures (SHA-512 and MurmurHash2), beside sha512sum FILE...", "signatures",
           SignaturesOnly, "sha512sum", true);
  return vm::bench::RunComparisons(argc, argv, [] {
    // For information: the analysis without its signatures, from the medians of the rounds.
    const double analysis = MedianOf("BM_AnalyseBesideFcQuery", false), signatures = MedianOf("BM_SignaturesBesideSha512sum", false);
    const double fcQuery = MedianOf("BM_AnalyseBesideFcQuery", true), fcScan = MedianOf("BM_AnalyseBesideFcScan", true);
    if (analysis > signatures && signatures > 0 && fcQuery > 0 && fcScan > 0)
      std::printf("\nOver %zu files, the analysis without its signatures (median %.1f ms less %.1f ms): %.2f of fc-query, "
                  "%.2f of fc-scan\n",
                  FontFiles().size(), analysis, signatures, (analysis - signatures) / fcQuery, (analysis - signatures) / fcScan);
  });
}
