// Unicode table throughput: character lookups (name, general category, block, script) over every
// code point, and canonical decomposition and composition of a large mixed-script text, beside
// Python's unicodedata (with fontTools for blocks and scripts) doing the same work over the same
// code points and text, round by round in the same run (one python3 process,
// fontengine/tests/fixtures/unicodedata_bench_peer.py, which times its own rounds). Prints how
// many times faster the engine is.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/outlinepeer.h"
#include "bench/pythonpeer.h"
#include "bench/ratioreporter.h"
#include "common/utils/readerwriter.h"
#include "fontengine/unicode/blocks.h"
#include "fontengine/unicode/names.h"
#include "fontengine/unicode/scripttags.h"

namespace {

using namespace vm::fe;

constexpr int32_t kLastCodePoint = 0x10FFFF;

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

double CharacterLookups() {
  const TUnicodeNames& names = UnicodeNames();
  const TUnicodeBlocks& blocks = UnicodeBlocks();
  const TUnicodeScripts& scripts = UnicodeScripts();
  return vm::bench::TimeMs([&] {
    const TUnicodeBlock* block = nullptr;
    for (int32_t cp = 0; cp <= kLastCodePoint; ++cp) {
      const TUnicodeMapping* m = names.GetUnicodeCodePointInfo(cp);
      benchmark::DoNotOptimize(m ? m->UnicodeName.size() : 0);
      benchmark::DoNotOptimize(m ? m->GeneralCategory : gcUnassigned);
      block = blocks.GetUnicodeBlockByValue(cp, block, false);
      benchmark::DoNotOptimize(block);
      benchmark::DoNotOptimize(scripts.ScriptOf(cp));
    }
  });
}

double DecomposeCompose() {
  const TCanonicals& canonicals = UnicodeNames().Canonicals();
  const std::u32string& text = MixedText();
  std::vector<int32_t> decomposed, composed;
  decomposed.reserve(text.size() * 2);
  composed.reserve(text.size());
  return vm::bench::TimeMs([&] {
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
  });
}

// The text for the peer, in UTF-8.
std::string MixedTextUtf8() {
  std::u16string utf16;
  for (char32_t c : MixedText()) {
    if (c < 0x10000) {
      utf16.push_back(static_cast<char16_t>(c));
    } else {
      utf16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      utf16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return vm::Utf16ToUtf8(utf16);
}

struct TPeer {
  vm::benchpeer::TScratchFile Text{"unicodedata-bench-text"};
  std::unique_ptr<vm::bench::TPythonPeer> Process;
  TPeer() {
    std::ofstream(Text.Path(), std::ios::binary) << MixedTextUtf8();
    Process = std::make_unique<vm::bench::TPythonPeer>("fontengine/tests/fixtures/unicodedata_bench_peer.py",
                                                       std::vector<std::string>{Text.String()});
  }
};
TPeer& Peer() {
  static TPeer peer;
  return peer;
}

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TComparison lookups;
  lookups.Label = "name, category, block and script of every code point";
  lookups.EngineName = "engine";
  lookups.PeerName = "python";
  lookups.Rounds = 5;
  lookups.Prepare = [] { return Peer().Process->Error(); };
  lookups.Engine = CharacterLookups;
  lookups.Peer = [] { return Peer().Process->Round("lookups"); };
  lookups.Counters = [](benchmark::State& aState) {
    aState.counters["codepoints_per_second"] =
        benchmark::Counter(kLastCodePoint + 1.0, benchmark::Counter::kIsIterationInvariantRate);
  };
  vm::bench::Compare("BM_CharacterLookups", std::move(lookups));

  vm::bench::TComparison normalize;
  normalize.Label = "canonical decomposition and composition of 1.2 million code points";
  normalize.EngineName = "engine";
  normalize.PeerName = "python";
  normalize.Prepare = [] { return Peer().Process->Error(); };
  normalize.Engine = DecomposeCompose;
  normalize.Peer = [] { return Peer().Process->Round("normalize"); };
  normalize.Counters = [](benchmark::State& aState) {
    aState.counters["codepoints_per_second"] =
        benchmark::Counter(static_cast<double>(MixedText().size()), benchmark::Counter::kIsIterationInvariantRate);
  };
  vm::bench::Compare("BM_DecomposeCompose", std::move(normalize));
  return vm::bench::RunComparisons(argc, argv);
}
