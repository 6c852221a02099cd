#pragma once
// The console reporter of the benchmarks that compare with a peer in the same run: prints as usual
// and keeps each benchmark's real time per iteration (milliseconds), for the ratios printed after
// the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vm::bench {

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& aRuns) override {
    ConsoleReporter::ReportRuns(aRuns);
    for (const Run& run : aRuns) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        fTimes[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  // 0 when the benchmark did not run.
  double Time(const std::string& aName) const {
    const auto it = fTimes.find(aName);
    return it == fTimes.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> fTimes;
};

// The benchmark program's run: its folder noted in aProgramDir (where the peers it starts are
// found), the options read, every benchmark run; the reporter holds their times.
inline void RunBenchmarks(int& aArgc, char** aArgv, TRatioReporter& aReporter, std::filesystem::path& aProgramDir) {
  aProgramDir = std::filesystem::absolute(std::filesystem::path(aArgv[0])).parent_path();
  benchmark::Initialize(&aArgc, aArgv);
  benchmark::RunSpecifiedBenchmarks(&aReporter);
}

// The whole main of a benchmark beside one peer: runs the benchmarks, then prints aTitle and, when
// the benchmark aName ran, aLabel with the peer's mean round (aPeerMs, asked after the runs) divided
// by the benchmark's time.
inline int RunAndPrintRatio(int aArgc, char** aArgv, std::filesystem::path& aProgramDir, const std::string& aName,
                            const char* aTitle, const char* aLabel, const std::function<double()>& aPeerMs) {
  TRatioReporter reporter;
  RunBenchmarks(aArgc, aArgv, reporter, aProgramDir);
  const double ours = reporter.Time(aName), peer = aPeerMs();
  std::printf("%s\n", aTitle);
  if (ours > 0 && peer > 0) std::printf("  %-56s %8.1f\n", aLabel, peer / ours);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vm::bench
