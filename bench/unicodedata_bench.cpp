// Unicode table throughput: character lookups (name, general category, block, script) over every
// code point, and canonical decomposition and composition of a large mixed-script text, beside
// Python's unicodedata (with fontTools for blocks and scripts) doing the same work over the same
// code points and text in the same run. Prints each rate and the ratio engine / Python.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/utils/readerwriter.h"
#include "fontengine/unicode/blocks.h"
#include "fontengine/unicode/names.h"
#include "fontengine/unicode/scripttags.h"
#include "platform/testsupport/process.h"

namespace {

using namespace vm::fe;

constexpr int32_t kLastCodePoint = 0x10FFFF;
std::map<std::string, double> gRates;  // per second, by work item

// A mixed-script text of about 1.2 million code points: Latin with precomposed letters, Greek
// with tonos, Cyrillic, Arabic with marks, Devanagari, Vietnamese stacks and a few decomposed runs.
const std::u32string& MixedText() {
  static const std::u32string text = [] {
    const std::u32string pieces[] = {
        U"Fa\u00E7ade na\u00EFve r\u00E9sum\u00E9 \u00C5ngstr\u00F6m ",
        U"\u1F08\u03AC\u03AD\u03AE \u0391\u03B8\u03AE\u03BD\u03B1 ",
        U"\u041F\u0440\u0438\u0432\u0435\u0442 \u0439\u0451 ",
        U"\u0628\u0650\u0633\u0652\u0645\u0650 \u0627\u0644\u0644\u0651\u064E\u0647\u0650 ",
        U"\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F \u0929 ",
        U"Vi\u1EC7t Nam ti\u1EBFng ",
        U"e\u0301 a\u030A o\u0308\u0304 \u1E0B\u0323 ",
    };
    std::u32string t;
    while (t.size() < 1200000) {
      for (const auto& p : pieces) t += p;
    }
    return t;
  }();
  return text;
}

void Decompose(const TCanonicals& aCanonicals, int32_t aCodePoint, std::vector<int32_t>& aOut) {
  const TCanonical* c = aCanonicals.ByCodePoint(aCodePoint);
  if (!c) {
    aOut.push_back(aCodePoint);
    return;
  }
  Decompose(aCanonicals, c->fDecompositionMapping1, aOut);
  if (c->fDecompositionMapping2 >= 0) Decompose(aCanonicals, c->fDecompositionMapping2, aOut);
}

void BM_CharacterLookups(benchmark::State& aState) {
  const TUnicodeNames& names = UnicodeNames();
  const TUnicodeBlocks& blocks = UnicodeBlocks();
  const TUnicodeScripts& scripts = UnicodeScripts();
  for (auto _ : aState) {
    const TUnicodeBlock* block = nullptr;
    for (int32_t cp = 0; cp <= kLastCodePoint; ++cp) {
      const TUnicodeMapping* m = names.GetUnicodeCodePointInfo(cp);
      benchmark::DoNotOptimize(m ? m->UnicodeName.size() : 0);
      benchmark::DoNotOptimize(m ? m->GeneralCategory : gcUnassigned);
      block = blocks.GetUnicodeBlockByValue(cp, block, false);
      benchmark::DoNotOptimize(block);
      benchmark::DoNotOptimize(scripts.ScriptOf(cp));
    }
  }
  aState.counters["codepoints_per_second"] =
      benchmark::Counter(kLastCodePoint + 1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecomposeCompose(benchmark::State& aState) {
  const TCanonicals& canonicals = UnicodeNames().Canonicals();
  const std::u32string& text = MixedText();
  std::vector<int32_t> decomposed, composed;
  decomposed.reserve(text.size() * 2);
  composed.reserve(text.size());
  for (auto _ : aState) {
    decomposed.clear();
    composed.clear();
    for (char32_t c : text) Decompose(canonicals, static_cast<int32_t>(c), decomposed);
    // Canonical order of each base and its marks.
    TStableIntegerList run;
    auto flush = [&] {
      if (run.size() > 2) NFCReorder(run);
      for (const TStableInteger& s : run) decomposed.push_back(s.Value);
      run.clear();
    };
    std::vector<int32_t> ordered;
    ordered.swap(decomposed);
    for (int32_t cp : ordered) {
      if (UnicodeNames().CombiningClassOf(cp) == 0) flush();
      run.push_back({cp, static_cast<int32_t>(run.size())});
    }
    flush();
    // Composition of each starter with the marks that follow it.
    for (int32_t cp : decomposed) {
      if (!composed.empty()) {
        if (const TCanonical* c = canonicals.Find(composed.back(), cp)) {
          composed.back() = c->fUnicodeValue;
          continue;
        }
      }
      composed.push_back(cp);
    }
    benchmark::DoNotOptimize(composed.data());
  }
  aState.counters["codepoints_per_second"] =
      benchmark::Counter(static_cast<double>(text.size()), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_CharacterLookups)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_DecomposeCompose)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// Collects the engine's rates from the finished runs.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& aRuns) override {
    for (const Run& r : aRuns) {
      auto it = r.counters.find("codepoints_per_second");
      if (it == r.counters.end()) continue;
      const std::string name = r.benchmark_name();
      gRates[name.find("Lookups") != std::string::npos ? "lookups" : "normalize"] = it->second.value;
    }
    ConsoleReporter::ReportRuns(aRuns);
  }
};

// Python's rates for the same work: lookups over every code point, NFD then NFC of the same text.
std::map<std::string, double> PythonRates() {
  const std::filesystem::path textFile = std::filesystem::temp_directory_path() / "vm_unicodedata_bench.txt";
  {
    std::ofstream out(textFile, std::ios::binary);
    std::u16string utf16;
    for (char32_t c : MixedText()) {
      if (c < 0x10000) {
        utf16.push_back(static_cast<char16_t>(c));
      } else {
        utf16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        utf16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      }
    }
    out << vm::Utf16ToUtf8(utf16);
  }
  const std::string script =
      "import sys, time, unicodedata\n"
      "from fontTools import unicodedata as ftu\n"
      "t = time.perf_counter()\n"
      "for cp in range(0x110000):\n"
      "    c = chr(cp); unicodedata.name(c, ''); unicodedata.category(c); ftu.block(c); ftu.script(c)\n"
      "print('lookups', 0x110000 / (time.perf_counter() - t))\n"
      "text = open(sys.argv[1], encoding='utf-8').read()\n"
      "t = time.perf_counter(); n = 0\n"
      "while n < 5:\n"
      "    unicodedata.normalize('NFC', unicodedata.normalize('NFD', text)); n += 1\n"
      "print('normalize', n * len(text) / (time.perf_counter() - t))\n";
  std::map<std::string, double> rates;
  vm::testing::TestProcess p("/usr/bin/python3 -c " + vm::testing::ShellQuote(script) + " " +
                             vm::testing::ShellQuote(textFile.string()));
  std::string line;
  while (p.ReadLine(line)) {
    std::istringstream in(line);
    std::string key;
    double value = 0;
    if (in >> key >> value) rates[key] = value;
  }
  std::error_code ec;
  std::filesystem::remove(textFile, ec);
  return rates;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::map<std::string, double> python = PythonRates();
  std::printf("\n%-10s %18s %18s %8s\n", "work", "engine cp/s", "python cp/s", "ratio");
  for (const char* key : {"lookups", "normalize"}) {
    const auto e = gRates.find(key);
    const auto p = python.find(key);
    if (e == gRates.end()) continue;
    const double pv = p == python.end() ? 0 : p->second;
    std::printf("%-10s %18.0f %18.0f %8.2f\n", key, e->second, pv, pv > 0 ? e->second / pv : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
