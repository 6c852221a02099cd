// libFuzzer target: the shaping engine's readers and text input over arbitrary bytes. The first
// byte selects:
//   0  a Coverage table: read, written and read again, the second reading equal to the first;
//   1  a context subtable (formats 1-3) read into a context lookup whose records may call itself,
//      then applied over a segment of 24 glyphs taken from the following bytes;
//   2  arbitrary UTF-16: smart text parsing, the run's plain, escaped and smart text input, the
//      script-level steps and line layout;
//   3  the anchor classes and the anchor store in their project form: read, written and read
//      again, the second writing equal to the first;
//   4  a glyph's anchors in an exchange stream: an option byte (bit 0: the one-instance form; bit
//      1: into a font with a weight axis and two masters; bit 2: scale 2), then the stream, read
//      into a glyph that has anchors. A stream that fails must leave the store as it was; one that
//      loads must write a stream that reads back into a like font and writes again byte for byte.
// Nothing may crash, leak, hang, read outside the bytes or allocate beyond what they describe.
//   build/fuzz/fontengine/shaping_fuzz -max_total_time=60 build/fuzz/fontengine/fuzz-corpus/shaping_fuzz
// The seeds (fontengine/fuzz/make_seeds.py) are coverage tables and context subtables cut from the
// GSUB and GPOS of Debian's Noto fonts, and a few texts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/utils/readerwriter.h"
#include "fontengine/shaping/anchorexchange.h"
#include "fontengine/shaping/applyfeatures.h"
#include "fontengine/layout/coverage.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/tests/contextlookups.h"

using namespace vm;
using namespace vm::fe;

namespace {

void Fail(const char* aWhat) {
  std::fprintf(stderr, "%s\n", aWhat);
  std::abort();
}

void FuzzCoverage(const uint8_t* aData, size_t aSize) {
  TMemoryStream in(aData, aSize);
  TOpenTypeCoverageTable first;
  try {
    first.LoadFromStream(in);
  } catch (const EOTLFTableReaderException&) {
    return;
  }
  TMemoryStream out;
  first.SaveToStream(out);
  out.SetPosition(0);
  TOpenTypeCoverageTable second;
  second.LoadFromStream(out);
  if (second.Glyphs() != first.Glyphs()) Fail("coverage read back differs");
}

// A font of 64 glyphs: every fourth a mark; the first 26 mapped to a..z, 32..42 to Hebrew.
struct TFuzzFont {
  TFuzzFont() {
    for (int i = 0; i < 64; ++i) {
      TGlyphContainer& g = Container.AddGlyph(u"g" + Utf8ToUtf16(std::to_string(i)));
      g.Metrics().InitAW(i % 4 == 3 ? 0 : 500);
      if (i >= 1 && i <= 26) Container.AddCharacter('a' + i - 1, i);
      if (i >= 32 && i < 42) Container.AddCharacter(0x05D0 + i - 32, i);
      if (i == 43) Container.AddCharacter(0x0301, i);
      if (i == 44) Container.AddCharacter(0x25CC, i);
    }
    Font = std::make_unique<TShapingFont>(Container);
    for (int i = 0; i < 64; ++i) Font->Glyph(i)->SetOTTypeUsed(i % 4 == 3 || i == 43 ? gotMark : i % 9 == 8 ? gotLigature : gotBase);
    Set = std::make_unique<TOpenTypeFeatureSet>(*Font);
  }
  TFontContainer Container;
  std::unique_ptr<TShapingFont> Font;
  std::unique_ptr<TOpenTypeFeatureSet> Set;
};

void FuzzContext(const uint8_t* aData, size_t aSize) {
  TFuzzFont f;
  TOpenTypeFeatureSet& set = *f.Set;
  auto* lookup = static_cast<testing::TTestContextLookup*>(set.AddLookup(std::make_unique<testing::TTestContextLookup>(&set)));
  lookup->SetFlags(aSize > 0 ? static_cast<TOTLFLookupFlags>(aData[0] & 0x0E) : 0);
  const size_t glyphs = std::min<size_t>(aSize, 24);
  TOpenTypeFeatureFontStream stream(aData + glyphs, aSize - glyphs);
  try {
    lookup->Sub().LoadFromFontStream(stream);
  } catch (const Exception&) {
    return;
  }
  lookup->Sub().ResolveLookupReferences(nullptr);
  TGlyphRun run(*f.Font);
  for (size_t i = 0; i < glyphs; ++i) run.AddGlyph(f.Font->Glyph(aData[i] % 64), nullptr, -1, true);
  if (run.Count() == 0) return;
  run.Prepare(0);
  for (int32_t s = 0; s < run.Count(); ++s) lookup->ApplyToRunFull(run.Items(s), 0);
}

void FuzzText(const uint8_t* aData, size_t aSize) {
  std::u16string text;
  for (size_t i = 0; i + 1 < aSize; i += 2) text += static_cast<char16_t>(aData[i] | aData[i + 1] << 8);
  TFuzzFont f;
  TSmartText smart;
  smart.AddText(text);
  std::u16string written = smart.Text();
  TSmartText again;
  again.AddText(written);
  if (again.Count() != smart.Count()) Fail("smart text read back differs");
  if (smart.Count() > 0) smart.SetCurrent(smart.Count() / 2);
  TGlyphRun run(*f.Font);
  run.AddString(text);
  run.AddText(text, f.Font->Glyph(1));
  run.AddSmartText(smart);
  run.Prepare(0);
  TOpenTypeFeatureTagRecList tags;
  for (int32_t i = 0; i < run.Count(); ++i) ApplyToRun(*f.Set, run.Items(i), tags, 0, true);
  TShapingMetrics metrics;
  run.CalcPositions({0, 0, 300, 300}, 0.05, {3, 4}, false, true, wmHorizontalTB, metrics, true, false);
  run.AddMissingCharsToDebug();
  (void)run.ToText();
}

void FuzzAnchors(const uint8_t* aData, size_t aSize) {
  TStandaloneLayoutFont font(16);
  TOpenTypeFeatureSet set(font);
  TMemoryStream in(aData, aSize);
  try {
    set.AnchorClasses().LoadFromStreamQS14(in);
    set.Anchors().LoadFromStreamQS14(in);
  } catch (const Exception&) {
    return;
  }
  TMemoryStream first;
  set.AnchorClasses().SaveToStreamQS14(first);
  set.Anchors().SaveToProjectStream(first);
  TOpenTypeFeatureSet copy(font);
  first.SetPosition(0);
  copy.AnchorClasses().LoadFromStreamQS14(first);
  copy.Anchors().LoadFromStreamQS14(first);
  TMemoryStream second;
  copy.AnchorClasses().SaveToStreamQS14(second);
  copy.Anchors().SaveToProjectStream(second);
  if (first.Bytes() != second.Bytes()) Fail("anchor store read back differs");
}

// A font of 16 glyphs, with a weight axis and two masters or without masters, whose glyph 1
// holds a base-side and a cursive anchor.
struct TExchangeFont {
  explicit TExchangeFont(bool aMasters) {
    if (aMasters) {
      auto& w = Axes.AddAxis("wght");
      w.minValue = 100, w.defaultValue = 400, w.maxValue = 900;
      Masters.AddDefault();
      TVarTuple bold;
      bold.Add(1);
      Masters.AddMaster(bold).SetName(u"Bold");
      Set.Anchors().SetMasters(&Masters);
    }
    Set.Anchors().ForceAnchor(Font.Glyph(1), Set.AnchorClasses().CreateClass("top"), false, 1)->fXCoord = 10;
    Set.Anchors().ForceAnchor(Font.Glyph(1), Set.AnchorClasses().EntryExitClass(), true, 0)->fYCoord = -20;
  }
  std::vector<uint8_t> Project() {
    TMemoryStream s;
    Set.AnchorClasses().RebuildIds();
    Set.AnchorClasses().SaveToStreamQS14(s);
    Set.Anchors().SaveToProjectStream(s);
    WriteInteger(s, Masters.Count());
    return s.Bytes();
  }
  void Load(TStream& aStream, bool aInstance, double aScale) {
    if (aInstance)
      LoadGlyphAnchorsFromUniversalStreamInstance(Set, aStream, Font.Glyph(1), aScale, nullptr);
    else
      LoadGlyphAnchorsFromUniversalStream(Set, aStream, Font.Glyph(1), aScale);
  }
  std::vector<uint8_t> Save(bool aInstance) {
    TMemoryStream s;
    if (aInstance)
      SaveGlyphAnchorsToUniversalStreamInstance(Set, s, Font.Glyph(1), nullptr);
    else
      SaveGlyphAnchorsToUniversalStream(Set, s, Font.Glyph(1));
    return s.Bytes();
  }
  TStandaloneLayoutFont Font{16};
  TOpenTypeFeatureSet Set{Font};
  TVariationAxes Axes;
  TFontMasters Masters{Axes};
};

void FuzzAnchorExchange(const uint8_t* aData, size_t aSize) {
  if (aSize < 1) return;
  const bool instance = aData[0] & 1, masters = aData[0] & 2;
  const double scale = (aData[0] & 4) ? 2 : 1;
  TExchangeFont f(masters);
  const std::vector<uint8_t> before = f.Project();
  TMemoryStream in(aData + 1, aSize - 1);
  try {
    f.Load(in, instance, scale);
  } catch (const Exception&) {
    if (f.Project() != before) Fail("a failed exchange stream changed the store");
    return;
  }
  const std::vector<uint8_t> written = f.Save(instance);
  TExchangeFont again(masters);
  TMemoryStream back(written);
  again.Load(back, instance, 1);
  if (again.Save(instance) != written) Fail("anchor exchange stream read back differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 1) return 0;
  switch (aData[0] % 5) {
    case 0:
      FuzzCoverage(aData + 1, aSize - 1);
      break;
    case 1:
      FuzzContext(aData + 1, aSize - 1);
      break;
    case 2:
      FuzzText(aData + 1, aSize - 1);
      break;
    case 3:
      FuzzAnchors(aData + 1, aSize - 1);
      break;
    default:
      FuzzAnchorExchange(aData + 1, aSize - 1);
      break;
  }
  return 0;
}
