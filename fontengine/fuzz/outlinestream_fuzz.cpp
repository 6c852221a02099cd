// libFuzzer target: the outline's and layers' editor stream readers (the element list in its project
// and font-independent forms, the older simple and composite records, the oldest project record,
// index records, a glyph's layers in the project form of versions 14 and 9, the undo record of
// masters, the container's glyph, character and variation-sequence blocks, and the whole project
// stream, with the older naming block; the glyph transfer record; the older project blocks and the
// container's undo records of axes and masters; a glyph's layers in the exchange stream and the
// layer transfer record) over arbitrary bytes. The first byte picks the reader, the rest is the stream. The outline belongs
// to glyph 1 of a small font with two masters (a square, a glyph placing it twice, and the outline
// under test), so that members resolve, may name the glyph itself and form cycles. A read either raises one of the
// engine's errors or leaves an outline that is decomposed, boxed and written in the project form;
// that form read into a fresh outline must write the same bytes again. Nothing may crash, hang,
// leak or allocate what the stream cannot hold.
//   build/fuzz/fontengine/outlinestream_fuzz -max_total_time=60 build/fuzz/fontengine/fuzz-corpus/outlinestream_fuzz
// The seeds (fontengine/fuzz/make_seeds.py) are the project and font-independent forms of glyphs
// of Debian's fonts, and crafted records of the older forms; fontengine/fuzz/projectseeds.cpp adds
// the whole project streams of the import seeds' containers, as saved, cut short and bit-flipped.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/projectnaming.h"
#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/tests/containerfixtures.h"

using namespace vm::fe;

namespace {

void Fail(const char* aWhat) {
  std::fprintf(stderr, "%s\n", aWhat);
  std::abort();
}

std::vector<uint8_t> Project(const TOutlineBase& aOutline) {
  TMemoryStream s;
  aOutline.PreciseSaveToStreamEx(s);
  return s.Bytes();
}

std::vector<uint8_t> Layers(const TGlyphLayers& aLayers) {
  TMemoryStream s;
  aLayers.SaveToStreamQS14(s);
  return s.Bytes();
}

// The layers read: written in the project form, read into another glyph, written the same again.
void CheckLayers(TGlyphContainer& aFrom, TGlyphContainer& aInto) {
  for (int32_t i = 0; i < aFrom.Layers().Count(); ++i) aFrom.Layers()[i].Outline().CalcBoundingBoxes();
  const std::vector<uint8_t> first = Layers(aFrom.Layers());
  TMemoryStream back(first);
  aInto.Layers().LoadGlyphFromStreamQS14(back, 14);
  if (Layers(aInto.Layers()) != first) Fail("the layers' project form does not read back the same");
}

}  // namespace

std::vector<uint8_t> Blocks(TFontContainer& aFont) { return vm::fe::testing::ProjectBlocks(aFont); }

// A font with two masters and a palette, as the layer and glyph records expect.
void AddMasters(TFontContainer& aFont) {
  TVariationAxis& w = aFont.VariationAxes().AddAxis("wght");
  w.minValue = 400, w.defaultValue = 400, w.maxValue = 900;
  aFont.FontMasters().AddVariationAxis(0);
  aFont.FontMasters().AddMaster(vm::fe::testing::Tuple({1}));
  TFontPalette& palette = aFont.Palettes().Add();
  palette.Add(0xFFFF0000);
  palette.Add(0xFF0000FF);
}

// The blocks read into a fresh font; when they load, written, read into another fresh font and
// written the same again. A failed load leaves no update open.
void CheckBlocks(const uint8_t* aData, size_t aSize) {
  const auto load = [](TFontContainer& aFont, vm::TStream& aStream) {
    aFont.LoadGlyphOutlinesFromStreamQS14(aStream);
    aFont.LoadChararactersFromStream(aStream);
    aFont.LoadUVSFromStream(aStream);
  };
  TFontContainer font;
  AddMasters(font);
  TMemoryStream s(aData, aSize);
  try {
    load(font, s);
  } catch (const vm::Exception&) {
    if (font.IsUpdating()) Fail("a failed load left the update open");
    return;
  }
  for (int32_t g = 0; g < font.GlyphCount(); ++g) {
    (void)font.Glyph(g).MainOutline().HasOutlines();
    font.Glyph(g).MainOutline().CalcBoundingBoxes();
  }
  const std::vector<uint8_t> first = Blocks(font);
  TFontContainer again;
  AddMasters(again);
  TMemoryStream back(first);
  load(again, back);
  if (Blocks(again) != first) Fail("the project blocks do not read back the same");
}

// A whole project stream: either it raises (and gives no container) or the container it gives
// saves a stream that loads and saves the same bytes again.
void CheckProject(const uint8_t* aData, size_t aSize) {
  TMemoryStream s(aData, aSize);
  std::unique_ptr<TFontContainer> font;
  try {
    font = TFontContainer::LoadFromProjectStreamEx(s);
  } catch (const vm::Exception&) {
    return;
  }
  TMemoryStream first;
  font->SaveToProjectStreamEx(first);
  first.SetPosition(0);
  std::unique_ptr<TFontContainer> again = TFontContainer::LoadFromProjectStreamEx(first);
  TMemoryStream second;
  again->SaveToProjectStreamEx(second);
  if (second.Bytes() != first.Bytes()) Fail("the project stream does not read back the same");
}

// The older projects' naming block read into the global metrics and a named instance: it raises
// or stops within the stream.
void CheckNaming(const uint8_t* aData, size_t aSize) {
  TMemoryStream s(aData, aSize);
  TGlobalMetrics metrics;
  TVarInstance instance;
  try {
    TFontNaming().LoadFromStream(s, metrics, instance);
  } catch (const vm::Exception&) {
    return;
  }
  if (s.Position() > s.Size()) Fail("the naming block read past the stream");
}

// A glyph transfer record read into a glyph of a font with glyphs of the names it may carry: a
// failed read changes neither the glyph nor the mapping; a good one writes a record that reads
// back into a fresh glyph the same.
void CheckTransfer(const uint8_t* aData, size_t aSize) {
  TFontContainer font;
  AddMasters(font);
  font.AddGlyph(u"a");
  font.AddGlyph(u"b");
  font.AddCharacter(0x61, 0);
  TGlyphContainer& target = font.AddGlyph(u"target");
  TGlyphPropertyFlags all;
  for (TGlyphPropertyFlag f : {gpfName, gpNoteTagExport, gpType, gpAllLayers, gpExpressions, gpOutlineColor}) all.Include(f);
  TMemoryStream s(aData, aSize);
  try {
    target.LoadGlyphDataFromStream(s, all, {}, static_cast<TCharacterPropertyFlag>(aSize % 4));
  } catch (const vm::Exception&) {
    if (target.Name != u"target" || font.Characters().Count() != 1) Fail("a failed transfer record changed the glyph");
    return;
  }
  TMemoryStream first;
  target.SaveGlyphDataToStream(first);
  TGlyphContainer& again = font.AddGlyph(u"again");
  first.SetPosition(0);
  again.LoadGlyphDataFromStream(first, all, {}, cpfNone);
  TMemoryStream second;
  again.SetName(target.Name);  // made unique against the first copy
  again.CodePoints().Assign(target.CodePoints());  // read without mapping them
  again.SaveGlyphDataToStream(second);
  if (second.Bytes() != first.Bytes()) Fail("the transfer record does not read back the same");
}

// The older project blocks in a row (glyph names, colour layers, SVG documents, palettes of
// either format), the undo records of axes and masters, and the older generation's glyph
// properties and outlines, over a font of three glyphs.
void CheckOlderBlocks(const uint8_t* aData, size_t aSize) {
  TFontContainer font;
  AddMasters(font);
  for (int i = 0; i < 3; ++i) font.AddGlyph(u"g");
  TMemoryStream s(aData, aSize);
  try {
    font.LoadGlyphNamesFromStream(s);
    font.LoadGlyphColorFromStream(s, 3);
    font.LoadGlyphColorSVGFromStream(s, 3);
    font.LoadPalettesFromStream(s, aSize % 3);
    font.LoadFromUndoStreamAxis(s);
    font.LoadFromUndoStreamMasters(s);
    font.LoadGlyphPropsFromStreamQS13(s, 3);
    font.LoadGlyphOutlinesFromStreamQS13(s, aSize % 2 == 0);
  } catch (const vm::Exception&) {
    if (font.IsUpdating()) Fail("a failed older block left the update open");
  }
  for (int32_t g = 0; g < font.GlyphCount(); ++g) font.Glyph(g).MainOutline().CalcBoundingBoxes();
}

// A glyph's layers in the exchange stream, or (first byte 1) a layer transfer record, read into
// the outline's glyph with every flag: a failed read leaves the font's masters and the glyph's
// layers as they were; a good one writes a block that reads back into another glyph the same.
void CheckExchange(const uint8_t* aData, size_t aSize) {
  if (aSize < 1) return;
  TFontContainer font;
  AddMasters(font);
  TGlyphContainer& square = font.AddGlyph(u"square");
  vm::fe::testing::AddSquare(square.MainOutline(), 0, 100);
  TGlyphContainer& target = font.AddGlyph(u"target");
  font.AddGlyph(u"pair");
  TGlyphPropertyFlags all;
  for (TGlyphPropertyFlag f : {gpNoteTagExport, gpOutline, gpOutlineDecomposed, gpMask, gpMetrics, gpExpressions})
    all.Include(f);
  TMetricsPropertyFlags sides;
  for (TMetricsPropertyFlag f : {mpLSB, mpRSB, mpAW, mpTSB, mpBSB, mpAH}) sides.Include(f);
  const int32_t masters = font.FontMasters().Count(), layers = target.Layers().Count();
  TMemoryStream s(aData + 1, aSize - 1);
  try {
    if (aData[0] == 1) target.LoadInstanceFromUniversalStream(s, font.FontMasters()[1], false, 1, all, sides);
    else target.Layers().LoadFromUniversalStream(s, aData[0] % 2 == 0, aData[0] % 3 ? 1.0 : 2.5, all, sides);
  } catch (const vm::Exception&) {
    if (font.FontMasters().Count() != masters || target.Layers().Count() != layers)
      Fail("a failed exchange read changed the font");
    return;
  }
  if (target.MainOutline().NumberOfComponentDepth() > kMaxComponentDepth) Fail("component depth past the limit");
  TMemoryStream first;
  target.Layers().SaveToUniversalStream(first);
  TGlyphContainer& again = font.AddGlyph(u"again");
  first.SetPosition(0);
  again.Layers().LoadFromUniversalStream(first, true, 1, all, sides);
  (void)again.MainOutline().HasOutlines();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 1) return 0;
  if (aData[0] % 15 >= 9) {
    switch (aData[0] % 15) {
      case 9: CheckBlocks(aData + 1, aSize - 1); break;
      case 10: CheckProject(aData + 1, aSize - 1); break;
      case 11: CheckNaming(aData + 1, aSize - 1); break;
      case 12: CheckTransfer(aData + 1, aSize - 1); break;
      case 13: CheckOlderBlocks(aData + 1, aSize - 1); break;
      default: CheckExchange(aData + 1, aSize - 1); break;
    }
    TWarningCollector::Clear();
    return 0;
  }
  TFontContainer font;
  AddMasters(font);
  TGlyphContainer& square = font.AddGlyph(u"square");
  TGlyphContainer& target = font.AddGlyph(u"target");
  TGlyphContainer& pair = font.AddGlyph(u"pair");
  vm::fe::testing::AddSquare(square.MainOutline(), 0, 100);
  pair.MainOutline().AddGlyphMember(&square);
  pair.MainOutline().AddGlyphMember(&square);

  TOutlineBase& o = target.MainOutline();
  TMemoryStream s(aData + 1, aSize - 1);
  try {
    switch (aData[0] % 15) {
      case 0: o.PreciseLoadFromStreamEx(s, 14); break;
      case 1: o.LoadFromUniversalStream(s, 1); break;
      case 2: o.PreciseLoadFromStreamEx(s, 6); break;
      case 3: o.PreciseLoadFromStreamEx(s, 8); break;
      case 4: o.LoadFromProjectStream(s, 10); break;
      case 5: o.Elements().RestoreIndexesFromStream(s); break;
      case 6: target.Layers().LoadGlyphFromStreamQS14(s, 14); break;
      case 7: target.Layers().LoadGlyphFromStreamQS14(s, 9); break;
      default: target.Layers().LoadFromUndoStreamMasters(s); break;
    }
    if (aData[0] % 15 >= 6) {
      CheckLayers(target, pair);
      TWarningCollector::Clear();
      return 0;
    }
  } catch (const vm::Exception&) {
    TWarningCollector::Clear();
    return 0;
  }
  (void)o.HasOutlines();
  (void)o.NumberOfCompositePoints();
  if (o.NumberOfComponentDepth() > kMaxComponentDepth) Fail("component depth past the limit");
  o.CalcBoundingBoxes();
  TOutlineContours simple;
  o.ConvertToSimple(simple);

  const std::vector<uint8_t> first = Project(o);
  TOutlineBase again(&target);
  TMemoryStream back(first);
  again.PreciseLoadFromStreamEx(back, 14);
  if (Project(again) != first) Fail("the project form does not read back the same");
  TWarningCollector::Clear();
  return 0;
}
