// libFuzzer target: the feature set's project-stream reader. The first byte selects the set the
// stream is read into (bit 0: one that already holds a class, a lookup, a feature and a script;
// else an empty one); the rest is the stream. A stream that fails must leave the set exactly as it
// was; one that loads must save a stream that loads and saves again byte for byte. Nothing may
// crash, leak, hang or allocate beyond what the bytes describe.
//   build/fuzz/fontengine/featureset_fuzz -max_total_time=60 build/fuzz/fontengine/fuzz-corpus/featureset_fuzz
// The seeds (fontengine/fuzz/make_seeds.py) are the streams of fontengine/fuzz/seeds/featureset-*.bin
// (the feature sets of Debian's DejaVuSans, NotoSans, NotoSansArabic and Inter cut down to one
// lookup of each kind, as the engine writes them), truncated and with flipped bits.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "fontengine/shaping/featuresetstreams.h"
#include "fontengine/shaping/gsublookups.h"

using namespace vm;
using namespace vm::fe;

namespace {

// 8192 glyphs and the axes of the variable seed.
TStandaloneLayoutFont& FuzzFont() {
  static TStandaloneLayoutFont* font = [] {
    auto* f = new TStandaloneLayoutFont(8192);
    f->AddAxis("opsz", 14, 14, 32);
    f->AddAxis("wght", 100, 400, 900);
    return f;
  }();
  return *font;
}

std::vector<uint8_t> Save(TOpenTypeFeatureSet& aSet) {
  TMemoryStream s;
  SaveFeatureSetToProjectStream(aSet, s);
  return s.Bytes();
}

void Fill(TOpenTypeFeatureSet& aSet) {
  TGlyphClass* a = aSet.GlyphClasses().ForceByGlyphId(1);
  TGlyphClass* b = aSet.GlyphClasses().ForceByGlyphId(2);
  auto* lookup = aSet.AddLookupOf<TGSUBSingleLookup>();
  lookup->SetName("single");
  auto* sub = static_cast<TGSUBSimpleSub*>(lookup->AddSubTable());
  TGSUBSimpleItem& item = sub->AddItem();
  item.Input().Add(a);
  item.Output().Add(b);
  TOpenTypeFeature* liga = aSet.AddFeature(TOpenTypeFeatureTagRec::FromString("liga"));
  liga->Lookups().Add(lookup);
  aSet.AddScript(TOpenTypeScriptTag::FromString("latn"))->AddLanguage({})->Features().Add(liga);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 1) return 0;
  TOpenTypeFeatureSet set(FuzzFont());
  if (aData[0] & 1) Fill(set);
  const std::vector<uint8_t> before = Save(set);
  TMemoryStream in(aData + 1, aSize - 1);
  try {
    LoadFeatureSetFromProjectStream(set, in);
  } catch (const std::exception&) {
    if (Save(set) != before) std::abort();  // a failed load changed the set
    return 0;
  }
  const std::vector<uint8_t> after = Save(set);
  TOpenTypeFeatureSet again(FuzzFont());
  TMemoryStream back(after);
  LoadFeatureSetFromProjectStream(again, back);
  if (Save(again) != after) std::abort();  // what the writer wrote does not read back
  return 0;
}
