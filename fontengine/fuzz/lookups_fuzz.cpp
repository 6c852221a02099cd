// libFuzzer target: the GSUB and GPOS table reader and one shaping pass. The first byte selects
// the table (bit 0: GPOS, else GSUB; bit 1: the same bytes are read a second time as the other
// table, over the first; bit 2: the feature set is read-only; with it, bit 4: each lookup is read
// on its first use, as the previews' imports read them); the next 24 bytes are the glyphs of the
// run (glyph ids modulo 512); the rest is the table. Every feature the table names is then applied alone to the run.
// Nothing may crash, leak, hang, read outside the bytes or allocate beyond what they describe.
//   build/fuzz/fontengine/lookups_fuzz -max_total_time=60 build/fuzz/fontengine/fuzz-corpus/lookups_fuzz
// The seeds (fontengine/fuzz/make_seeds.py) are the GSUB and GPOS tables of Debian's Noto, DejaVu,
// Liberation and URW fonts and small tables of the edge cases built with fontTools.
#include <cstdint>
#include <memory>
#include <string>

#include "common/utils/readerwriter.h"
#include "fontengine/shaping/applyfeatures.h"
#include "fontengine/shaping/featuresetreader.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/variations/itemvariationstore.h"

using namespace vm;
using namespace vm::fe;

namespace {

constexpr int32_t kGlyphs = 512;

// Every fourth glyph a mark, every ninth a ligature; the first 26 mapped to a..z.
struct TFuzzFont {
  TFuzzFont() {
    for (int i = 0; i < kGlyphs; ++i) {
      TGlyphContainer& g = Container.AddGlyph(u"g" + Utf8ToUtf16(std::to_string(i)));
      g.Metrics().InitAW(i % 4 == 3 ? 0 : 500);
      if (i >= 1 && i <= 26) Container.AddCharacter('a' + i - 1, i);
    }
    Font = std::make_unique<TShapingFont>(Container);
    for (int i = 0; i < kGlyphs; ++i) Font->Glyph(i)->SetOTTypeUsed(i % 4 == 3 ? gotMark : i % 9 == 8 ? gotLigature : gotBase);
  }
  TFontContainer Container;
  std::unique_ptr<TShapingFont> Font;
};

// One weight axis while an input runs; its masters go afterwards.
struct TVariableScope {
  TVariableScope(TFontContainer& aFont, bool aOn) : fFont(aFont), fOn(aOn) {
    if (!fOn) return;
    TVariationAxis& a = fFont.VariationAxes().AddAxis("wght");
    a.minValue = 100, a.defaultValue = 400, a.maxValue = 900;
    fFont.VariationAxes().RebuildIds();
  }
  ~TVariableScope() {
    if (!fOn) return;
    fFont.FontMasters().DeleteNonDefault();
    fFont.VariationAxes().Clear();
  }
  TFontContainer& fFont;
  bool fOn;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  static TFuzzFont font;
  if (aSize < 1) return 0;
  const uint8_t selector = aData[0];
  const size_t glyphs = std::min<size_t>(aSize - 1, 24);
  size_t at = 1 + glyphs;
  const bool variable = selector & 8;
  const TVariableScope scope(font.Container, variable);
  TItemVariationStore store;
  if (variable && at + 2 <= aSize) {
    const size_t length = std::min<size_t>(static_cast<size_t>(aData[at] << 8 | aData[at + 1]), aSize - at - 2);
    try {
      store.LoadFromStream(std::span<const uint8_t>(aData + at + 2, length), 1);
    } catch (const FontException&) {
    }
    at += 2 + length;
  }
  const std::vector<uint8_t> table(aData + std::min(at, aSize), aData + aSize);
  TOpenTypeFeatureSet set(*font.Font);
  if (variable) set.SetVariationSources(&font.Container.FontMasters(), &store);
  set.SetIsReadOnly(selector & 4);  // both naming modes
  const TLookupType first = selector & 1 ? ltGPOS : ltGSUB;
  const bool onFirstUse = (selector & 4) && (selector & 16);
  auto read = [&](TLookupType aTable) {
    auto stream = std::make_shared<TOpenTypeFeatureFontStream>(table);
    std::unique_ptr<TOpenTypeFeatureSetReader> reader = CreateFeatureSetReader(set, aTable);
    if (onFirstUse) reader->SetReadOnFirstUse(stream);
    reader->LoadFromStream(*stream);
  };
  read(first);
  if (selector & 2) read(first == ltGSUB ? ltGPOS : ltGSUB);
  TVarTuple between;
  between.Add(0.3);
  const TLayerInterpolated layer(between);
  TGlyphRun run(*font.Font);
  for (size_t i = 0; i < glyphs; ++i)
    run.AddGlyph(font.Font->Glyph((aData[1 + i] * 2 + (aData[1 + i] >> 7)) % kGlyphs), nullptr, -1, true,
                 variable ? &layer : nullptr);
  if (run.Count() == 0) return 0;
  run.Prepare(2000);
  int32_t features = 0;
  for (TOpenTypeFeature* feature : set.Features()) {
    if (++features > 16) break;
    TOpenTypeFeatureTagRecList tags;
    tags.push_back(feature->Tag().Tag);
    try {
      for (int32_t s = 0; s < run.Count(); ++s) ApplyToRun(set, run.Items(s), tags, features % 3 - 1, false);
    } catch (const EShapingOutOfTime&) {
      break;
    }
  }
  return 0;
}
