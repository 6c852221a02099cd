// libFuzzer target: the feature set's project-stream and undo-stream readers. The first byte
// selects the set the stream is read into (bit 0: one that already holds a class, a lookup, a
// feature and a script; else an empty one; bit 1: an undo stream over the set of a project stream,
// below; bit 2: one context subtable's record, below); the rest is the stream. A stream that
// fails must leave the set exactly as it
// was; one that loads must save a stream that loads and saves again byte for byte. Nothing may
// crash, leak, hang or allocate beyond what the bytes describe.
//   build/fuzz/fontengine/featureset_fuzz -max_total_time=60 build/fuzz/fontengine/fuzz-corpus/featureset_fuzz
// The seeds (fontengine/fuzz/make_seeds.py) are the streams of fontengine/fuzz/seeds/featureset-*.bin
// (the feature sets of Debian's DejaVuSans, NotoSans, NotoSansArabic and Inter cut down to one
// lookup of each kind, as the engine writes them; featureset-varvalues-Inter.var.bin with Inter's
// GPOS values and anchors per master, read over the fuzz font's masters) and
// featureset-undo-*.bin (the same after every fifth glyph was deleted, with the undo stream of the
// deletion), truncated and with flipped bits.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "fontengine/shaping/contextlookups.h"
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

// The masters of the variable seed's values and anchors: the default and five more at the
// corners of opsz and wght.
TFontMasters& FuzzMasters() {
  static TFontMasters* masters = [] {
    auto* m = new TFontMasters(FuzzFont().Axes());
    m->AddDefault();
    for (const auto& [opsz, wght] : {std::pair{0.0, -1.0}, {0.0, 1.0}, {1.0, 0.0}, {1.0, -1.0}, {1.0, 1.0}}) {
      TVarTuple t;
      t.Add(opsz), t.Add(wght);
      m->AddMaster(t);
    }
    return m;
  }();
  return *masters;
}

// A feature set over the fuzz font and its masters.
struct TFuzzSet : TOpenTypeFeatureSet {
  TFuzzSet() : TOpenTypeFeatureSet(FuzzFont()) { SetVariationSources(&FuzzMasters(), nullptr); }
};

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
  auto* sub = static_cast<TAbstractGSUBSimpleLookupSub*>(lookup->AddSubTable());
  TGSUBSimpleItem& item = sub->AddItem();
  item.Input().Add(a);
  item.Output().Add(b);
  TOpenTypeFeature* liga = aSet.AddFeature(TOpenTypeFeatureTagRec::FromString("liga"));
  liga->Lookups().Add(lookup);
  aSet.AddScript(TOpenTypeScriptTag::FromString("latn"))->AddLanguage({})->Features().Add(liga);
}

}  // namespace

// Bit 1 of the selector: an Int32 length and a project stream follow, then an undo stream; the
// undo stream is read into the set of the project stream.
int UndoInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 4) return 0;
  TMemoryStream in(aData, aSize);
  const int32_t length = ReadInteger(in);
  if (length < 0 || static_cast<size_t>(length) > aSize - 4) return 0;
  TFuzzSet set;
  try {
    TMemoryStream project(aData + 4, static_cast<size_t>(length));
    LoadFeatureSetFromProjectStream(set, project);
  } catch (const std::exception&) {
    return 0;
  }
  const std::vector<uint8_t> before = Save(set);
  in.SetPosition(4 + length);
  try {
    LoadFeatureSetFromUndoStream(set, in);
  } catch (const std::exception&) {
    if (Save(set) != before) std::abort();  // a failed undo changed the set
  }
  return 0;
}

std::vector<uint8_t> Record(TAbstractContextBaseLookupSub& aSub) {
  aSub.FeatureSet()->RebuildIds();
  TMemoryStream s;
  aSub.SaveToProjectStreamQS14(s);
  return s.Bytes();
}

// Bit 2 of the selector: a version byte (taken modulo 16), then one context subtable's record,
// read into a subtable of the filled set that holds a rule. A record that fails must leave the
// subtable as it was; one that loads must write a record that reads back byte for byte.
int ContextRecordInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 1) return 0;
  TFuzzSet set;
  Fill(set);
  auto* lookup = set.AddLookupOf<TGSUBChainedContextLookup>();
  auto* sub = static_cast<TAbstractContextBaseLookupSub*>(lookup->AddSubTable());
  TContextRule* rule = sub->AddRule();
  rule->Input().Add(set.GlyphClasses()[0]);
  rule->SubstTables().Add(set.Lookups()[0], 0);
  const std::vector<uint8_t> before = Record(*sub);
  TMemoryStream in(aData + 1, aSize - 1);
  try {
    sub->LoadFromProjectStreamQS13(in, aData[0] % 16);
  } catch (const std::exception&) {
    if (Record(*sub) != before) std::abort();  // a failed record changed the subtable
    return 0;
  }
  sub->ResolveLookupReferences(nullptr);
  const std::vector<uint8_t> written = Record(*sub);
  auto* again = static_cast<TAbstractContextBaseLookupSub*>(lookup->AddSubTable());
  TMemoryStream back(written);
  again->LoadFromProjectStreamQS13(back, kFeatureSetStreamVersion);
  again->ResolveLookupReferences(nullptr);
  if (Record(*again) != written) std::abort();  // what the writer wrote does not read back
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 1) return 0;
  if (aData[0] & 4) return ContextRecordInput(aData + 1, aSize - 1);
  if (aData[0] & 2) return UndoInput(aData + 1, aSize - 1);
  TFuzzSet set;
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
  TFuzzSet again;
  TMemoryStream back(after);
  LoadFeatureSetFromProjectStream(again, back);
  if (Save(again) != after) std::abort();  // what the writer wrote does not read back
  return 0;
}
