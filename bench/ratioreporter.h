#pragma once
// The runner of the benchmarks that compare the engine with a peer. A comparison goes round by
// round, in one process run: the engine's round, then the peer's, then the engine's again, each
// round of both sides timed, so that a change of the machine's load weighs on both alike. Both
// sides first do untimed warm-up rounds. After the runs it prints, for every comparison that ran,
// the minimum, median and maximum of the rounds' ratios and each side's median time, with the
// machine's load average before and after.
//
// A round does its work once and returns its time in milliseconds: a side timed here wraps its
// work in TimeMs (and leaves out what only makes the next round possible, such as removing a
// copy); a peer that times itself (a python3 peer, bench/pythonpeer.h) returns its own figure.
// VELMORA_BENCH_ROUNDS overrides every comparison's number of rounds (quick runs, long runs).
//
// The comparisons are benchmarks of the library: --benchmark_filter selects them, the benchmark's
// time is the engine's round and its counters hold the peer's median and the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vm::bench {

// The folder of the program (set from argv[0] by RunComparisons): the programs and scripts it
// starts are found from there.
inline std::filesystem::path& ProgramDir() {
  static std::filesystem::path dir;
  return dir;
}

// aWork's time on the steady clock, in milliseconds.
template <class TWork>
double TimeMs(TWork&& aWork) {
  const auto start = std::chrono::steady_clock::now();
  aWork();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A round that could not be done; the comparison stops with the text as its error.
class ERoundFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TRatioKind {
  PeerOverEngine,  // the peer's time over the engine's: how many times faster the engine is
  EngineOverPeer,  // the engine's time over the peer's: how many times the peer's time it takes
};

struct TComparison {
  std::string Label;  // what is compared, with its target: "name tables in memory (target 20)"
  std::string EngineName = "engine", PeerName = "peer";
  TRatioKind Kind = TRatioKind::PeerOverEngine;
  int Rounds = 9;        // timed rounds of each side
  int WarmUpRounds = 1;  // untimed rounds of each side before them
  // Makes the sides ready before the first round; a text that is not empty is the error.
  std::function<std::string()> Prepare;
  // One round of each side, its time in milliseconds. Raises ERoundFailed (or any
  // std::exception) when it cannot be done.
  std::function<double()> Engine, Peer;
  // Counters set on the benchmark after the rounds (the work each side did, for a look).
  std::function<void(benchmark::State&)> Counters;
};

// The rounds of one comparison, as they ran.
struct TComparisonResult {
  std::string Name;
  const TComparison* Comparison = nullptr;
  std::vector<double> EngineMs, PeerMs;
};

namespace detail {

inline std::vector<std::unique_ptr<TComparison>>& Comparisons() {
  static std::vector<std::unique_ptr<TComparison>> all;
  return all;
}
inline std::vector<TComparisonResult>& Results() {
  static std::vector<TComparisonResult> all;
  return all;
}

inline double Median(std::vector<double> aValues) {
  if (aValues.empty()) return 0;
  std::sort(aValues.begin(), aValues.end());
  const size_t n = aValues.size();
  return n % 2 ? aValues[n / 2] : (aValues[n / 2 - 1] + aValues[n / 2]) / 2;
}

inline double Ratio(const TComparison& aComparison, double aEngineMs, double aPeerMs) {
  if (aEngineMs <= 0 || aPeerMs <= 0) return 0;
  return aComparison.Kind == TRatioKind::PeerOverEngine ? aPeerMs / aEngineMs : aEngineMs / aPeerMs;
}

inline std::vector<double> Ratios(const TComparisonResult& aResult) {
  std::vector<double> ratios;
  for (size_t i = 0; i < aResult.EngineMs.size() && i < aResult.PeerMs.size(); ++i)
    ratios.push_back(Ratio(*aResult.Comparison, aResult.EngineMs[i], aResult.PeerMs[i]));
  return ratios;
}

inline int RoundsOf(const TComparison& aComparison) {
  if (const char* rounds = std::getenv("VELMORA_BENCH_ROUNDS"); rounds && std::atoi(rounds) > 0) return std::atoi(rounds);
  return std::max(1, aComparison.Rounds);
}

inline std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

inline void Run(benchmark::State& aState, const TComparison& aComparison, const std::string& aName) {
  try {
    if (aComparison.Prepare) {
      const std::string error = aComparison.Prepare();
      if (!error.empty()) {
        aState.SkipWithError(error.c_str());
        return;
      }
    }
    for (int i = 0; i < aComparison.WarmUpRounds; ++i) {
      aComparison.Engine();
      aComparison.Peer();
    }
    TComparisonResult result{aName, &aComparison, {}, {}};
    for (auto _ : aState) {
      const double engine = aComparison.Engine();
      const double peer = aComparison.Peer();
      aState.SetIterationTime(engine / 1000);
      result.EngineMs.push_back(engine);
      result.PeerMs.push_back(peer);
    }
    const std::vector<double> ratios = Ratios(result);
    aState.counters["peer_ms"] = Median(result.PeerMs);
    aState.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    aState.counters["ratio_median"] = Median(ratios);
    if (aComparison.Counters) aComparison.Counters(aState);
    Results().push_back(std::move(result));
  } catch (const std::exception& e) {
    aState.SkipWithError(e.what());
  }
}

}  // namespace detail

// Registers aComparison as the benchmark aName: as many iterations as it has rounds, the time of
// each the engine's round.
inline void Compare(const std::string& aName, TComparison aComparison) {
  detail::Comparisons().push_back(std::make_unique<TComparison>(std::move(aComparison)));
  const TComparison* comparison = detail::Comparisons().back().get();
  benchmark::RegisterBenchmark(aName.c_str(), [comparison, aName](benchmark::State& aState) {
    detail::Run(aState, *comparison, aName);
  })->Iterations(detail::RoundsOf(*comparison))->UseManualTime()->Unit(benchmark::kMillisecond);
}

// The rounds of the comparisons that ran, in the order they ran.
inline const std::vector<TComparisonResult>& ComparisonResults() { return detail::Results(); }

// Prints every comparison that ran: its label, then the peer's and the engine's names with the
// ratios of their rounds and their median times.
inline void PrintComparisons(const std::string& aLoadBefore, const std::string& aLoadAfter) {
  if (detail::Results().empty()) return;
  std::printf("\nEngine and peer in turn, round by round (load average %s before the runs, %s after):\n",
              aLoadBefore.c_str(), aLoadAfter.c_str());
  for (const TComparisonResult& r : detail::Results()) {
    const TComparison& c = *r.Comparison;
    const std::vector<double> ratios = detail::Ratios(r);
    const bool peerOver = c.Kind == TRatioKind::PeerOverEngine;
    std::printf("  %s\n    %s / %s over %zu rounds: min %.2f, median %.2f, max %.2f (median %s %.2f ms, %s %.2f ms)\n",
                c.Label.c_str(), (peerOver ? c.PeerName : c.EngineName).c_str(),
                (peerOver ? c.EngineName : c.PeerName).c_str(), ratios.size(),
                *std::min_element(ratios.begin(), ratios.end()), detail::Median(ratios),
                *std::max_element(ratios.begin(), ratios.end()), c.EngineName.c_str(), detail::Median(r.EngineMs),
                c.PeerName.c_str(), detail::Median(r.PeerMs));
  }
}

// The whole main of a benchmark program with comparisons (and benchmarks of the engine alone):
// runs what --benchmark_filter selects, then prints the comparisons. aBeforeShutdown, when given,
// runs after the summary and before the library shuts down (a program's own lines, its clean-up).
inline int RunComparisons(int aArgc, char** aArgv, const std::function<void()>& aBeforeShutdown = {}) {
  ProgramDir() = std::filesystem::absolute(std::filesystem::path(aArgv[0])).parent_path();
  benchmark::Initialize(&aArgc, aArgv);
  const std::string before = detail::LoadAverage();
  benchmark::RunSpecifiedBenchmarks();
  PrintComparisons(before, detail::LoadAverage());
  if (aBeforeShutdown) aBeforeShutdown();
  benchmark::Shutdown();
  return 0;
}

// The console reporter of the benchmarks timed by the library alone: prints as usual and keeps
// each benchmark's real time per iteration (milliseconds).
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

// The program's run with aReporter: its folder noted in aProgramDir, the options read, every
// benchmark run.
inline void RunBenchmarks(int& aArgc, char** aArgv, TRatioReporter& aReporter, std::filesystem::path& aProgramDir) {
  aProgramDir = std::filesystem::absolute(std::filesystem::path(aArgv[0])).parent_path();
  ProgramDir() = aProgramDir;
  benchmark::Initialize(&aArgc, aArgv);
  benchmark::RunSpecifiedBenchmarks(&aReporter);
}

}  // namespace vm::bench
