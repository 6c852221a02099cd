// The anchor store's glyph-exchange streams between fonts (every master by its location, or one
// instance), and the editor's look-ups of a glyph's anchors: in a rectangle, the selection items a
// layer defines, and the comparison of set lists.
#include <gtest/gtest.h>

#include <cmath>

#include "fontengine/shaping/anchorexchange.h"
#include "fontengine/tests/containerfixtures.h"

namespace vm::fe {
namespace {

using testing::Tuple;

// A font of 8 glyphs whose feature set stores anchors; with aMasters a weight axis 100-400-900.
struct TAnchorFont {
  explicit TAnchorFont(bool aMasters) {
    if (!aMasters) return;
    auto& w = axes.AddAxis("wght");
    w.minValue = 100, w.defaultValue = 400, w.maxValue = 900;
    set.Anchors().SetMasters(&masters);
  }
  TLayoutGlyph* G(int i) { return font.Glyph(i); }
  TOTGPOSAnchor* Put(int aGlyph, TAnchorClass* aClass, bool aMark, int aComponent, int16_t aX, int16_t aY,
                     TFontMaster* aMaster = nullptr) {
    TOTGPOSAnchor* a = set.Anchors().ForceAnchor(G(aGlyph), aClass, aMark, aComponent, aMaster);
    a->fXCoord = aX;
    a->fYCoord = aY;
    return a;
  }
  // "x,y" of a stored anchor at exactly that master, "-" when absent or NULL.
  std::string At(int aGlyph, TAnchorClass* aClass, bool aMark, int aComponent, const TBaseLayer* aMaster = nullptr) {
    const TOTGPOSAnchor* a = set.Anchors().FindAnchor(G(aGlyph), aClass, aMark, aComponent, aMaster);
    return TOTGPOSAnchor::IsDefined(a) ? std::to_string(a->fXCoord) + "," + std::to_string(a->fYCoord) : "-";
  }
  std::vector<uint8_t> Exchange(int aGlyph) {
    TMemoryStream s;
    SaveGlyphAnchorsToUniversalStream(set, s, G(aGlyph));
    return s.Bytes();
  }
  std::vector<uint8_t> Project() {
    set.AnchorClasses().RebuildIds();
    TMemoryStream s;
    set.Anchors().SaveToProjectStream(s);
    return s.Bytes();
  }

  TStandaloneLayoutFont font{8};
  TOpenTypeFeatureSet set{font};
  TVariationAxes axes;
  TFontMasters masters{axes};
};

TEST(AnchorExchange, EveryMasterTravelsByLocationAndScales) {
  TAnchorFont from(true);
  TFontMaster& regular = from.masters.AddDefault();
  TFontMaster& bold = from.masters.AddMaster(Tuple({1}));
  bold.SetName(u"Bold");
  TAnchorClass* top = from.set.AnchorClasses().CreateClass("top");
  from.Put(1, top, false, 0, 100, 700, &regular);
  from.Put(1, top, false, 2, 301, -7, &regular);  // component 1 stays NULL
  from.Put(1, top, false, 0, 140, 710, &bold);
  from.Put(1, from.set.AnchorClasses().EntryExitClass(), true, 0, 5, 6, &bold);
  const std::vector<uint8_t> bytes = from.Exchange(1);

  // Into another font with the same axis but only its default master, and no classes yet.
  TAnchorFont to(true);
  TFontMaster& toRegular = to.masters.AddDefault();
  TAnchorClass* other = to.set.AnchorClasses().CreateClass("other");
  to.Put(1, other, true, 0, 9, 9);  // replaced by the stream's anchors
  TMemoryStream in(bytes);
  LoadGlyphAnchorsFromUniversalStream(to.set, in, to.G(1), 2);
  EXPECT_EQ(in.Position(), in.Size());
  ASSERT_EQ(to.masters.Count(), 2);  // the bold master was made at its location
  TFontMaster* toBold = nullptr;
  ASSERT_TRUE(to.masters.FindByName(u"Bold", toBold));
  EXPECT_NEAR(toBold->Coordinates()[0], 900, 1e-3);
  TAnchorClass* toTop = to.set.AnchorClasses().FindClass("top");
  ASSERT_NE(toTop, nullptr);
  EXPECT_EQ(to.At(1, toTop, false, 0, &toRegular), "200,1400");
  EXPECT_EQ(to.At(1, toTop, false, 1, &toRegular), "-");
  EXPECT_EQ(to.At(1, toTop, false, 2, &toRegular), "602,-14");
  EXPECT_EQ(to.At(1, toTop, false, 0, toBold), "280,1420");
  EXPECT_EQ(to.At(1, to.set.AnchorClasses().EntryExitClass(), true, 0, toBold), "10,12");
  EXPECT_EQ(to.At(1, other, true, 0), "-");

  // At scale 1 the stream reads back into the font it came from as it was; a glyph without
  // anchors writes the count 0 and reading that clears the glyph.
  const std::vector<uint8_t> project = from.Project();
  TMemoryStream same(bytes);
  LoadGlyphAnchorsFromUniversalStream(from.set, same, from.G(1), 1);
  EXPECT_EQ(from.masters.Count(), 2);
  EXPECT_EQ(from.Project(), project);
  EXPECT_EQ(from.Exchange(3), (std::vector<uint8_t>{0, 0, 0, 0}));
  TMemoryStream none(from.Exchange(3));
  LoadGlyphAnchorsFromUniversalStream(from.set, none, from.G(1), 1);
  EXPECT_TRUE(from.set.Anchors().IsEmpty());
}

TEST(AnchorExchange, ScaledCoordinatesRoundAndStayInRange) {
  TAnchorFont from(false), to(false);
  TAnchorClass* top = from.set.AnchorClasses().CreateClass("top");
  from.Put(2, top, false, 0, 25, -25);
  from.Put(2, top, true, 0, 32000, -32000);
  TMemoryStream s(from.Exchange(2));
  LoadGlyphAnchorsFromUniversalStream(to.set, s, to.G(2), 0.5);
  TAnchorClass* toTop = to.set.AnchorClasses().FindClass("top");
  EXPECT_EQ(to.At(2, toTop, false, 0), "12,-12");  // halves to even
  s.SetPosition(0);
  LoadGlyphAnchorsFromUniversalStream(to.set, s, to.G(2), 3);
  EXPECT_EQ(to.At(2, toTop, false, 0), "75,-75");
  EXPECT_EQ(to.At(2, toTop, true, 0), "32767,-32768");
}

TEST(AnchorExchange, DamagedStreamsChangeNothing) {
  TAnchorFont from(true);
  TFontMaster& regular = from.masters.AddDefault();
  from.masters.AddMaster(Tuple({1}));
  TAnchorClass* top = from.set.AnchorClasses().CreateClass("top");
  from.Put(1, top, false, 0, 100, 700, &regular);
  from.Put(1, top, true, 1, 50, 60, &regular);
  const std::vector<uint8_t> bytes = from.Exchange(1);
  const std::vector<uint8_t> project = from.Project();
  for (size_t cut = 0; cut < bytes.size(); cut += 3) {
    TMemoryStream part(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_THROW(LoadGlyphAnchorsFromUniversalStream(from.set, part, from.G(1), 1), EReadError) << cut;
    EXPECT_EQ(from.Project(), project) << cut;
    part.SetPosition(0);
    EXPECT_THROW(LoadGlyphAnchorsFromUniversalStreamInstance(from.set, part, from.G(1), 1, nullptr), EReadError) << cut;
    EXPECT_EQ(from.Project(), project) << cut;
  }
  for (int32_t count : {-1, 0x7FFFFFFF}) {
    TMemoryStream huge;
    WriteInteger(huge, count);
    huge.SetPosition(0);
    EXPECT_THROW(LoadGlyphAnchorsFromUniversalStream(from.set, huge, from.G(1), 1), EReadError);
  }
  // A location value that no axis can hold (here 1e300, and no number at all) is refused before a
  // master is made for it.
  for (double value : {1e300, std::nan("")}) {
    TMemoryStream far;
    WriteInteger(far, 1);
    WriteBoolean(far, false);
    WriteUnicodeString(far, u"top");
    WriteBoolean(far, false);
    WriteInteger(far, 1);
    TDSLocation location;
    location.AddAxisValue("wght", value, luDesign, psNone);
    location.SaveToStream(far);
    WriteInteger(far, 0);
    far.SetPosition(0);
    EXPECT_THROW(LoadGlyphAnchorsFromUniversalStream(from.set, far, from.G(1), 1), EReadError) << value;
  }
  EXPECT_EQ(from.masters.Count(), 2);
  EXPECT_EQ(from.Project(), project);
}

TEST(AnchorExchange, OneInstanceIsInterpolatedAndReplacesOneMaster) {
  TAnchorFont from(true);
  TFontMaster& regular = from.masters.AddDefault();
  TFontMaster& bold = from.masters.AddMaster(Tuple({1}));
  TAnchorClass* top = from.set.AnchorClasses().CreateClass("top");
  from.Put(1, top, false, 0, 100, 700, &regular);
  from.Put(1, top, false, 0, 200, 800, &bold);
  TLayerInterpolated half(Tuple({0.5}));
  TMemoryStream s;
  SaveGlyphAnchorsToUniversalStreamInstance(from.set, s, from.G(1), &half);

  // Into the bold master of a font that has anchors there and at its default: only bold changes.
  TAnchorFont to(true);
  TFontMaster& toRegular = to.masters.AddDefault();
  TFontMaster& toBold = to.masters.AddMaster(Tuple({1}));
  TAnchorClass* toTop = to.set.AnchorClasses().CreateClass("top");
  TAnchorClass* below = to.set.AnchorClasses().CreateClass("below");
  to.Put(1, toTop, false, 0, 1, 1, &toRegular);
  to.Put(1, below, false, 0, 2, 2, &toBold);
  s.SetPosition(0);
  LoadGlyphAnchorsFromUniversalStreamInstance(to.set, s, to.G(1), 1, &toBold);
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_EQ(to.At(1, toTop, false, 0, &toBold), "150,750");
  EXPECT_EQ(to.At(1, toTop, false, 0, &toRegular), "1,1");
  EXPECT_EQ(to.set.Anchors().FindAnchorSet(to.G(1), below, false), nullptr);  // its only layer was bold's
}

TEST(AnchorExchange, RectangleSelectionAndSetComparison) {
  TAnchorFont f(true);
  TFontMaster& regular = f.masters.AddDefault();
  TFontMaster& bold = f.masters.AddMaster(Tuple({1}));
  TAnchorClass* top = f.set.AnchorClasses().CreateClass("top");
  TAnchorClass* low = f.set.AnchorClasses().CreateClass("low");
  f.set.AnchorClasses().RebuildIds();
  f.Put(1, top, false, 0, 100, 700, &regular);
  f.Put(1, top, false, 1, 300, 700, &regular);
  f.Put(1, top, false, 0, 200, 900, &bold);
  f.Put(1, low, true, 0, 100, -50, &regular);
  TGlyphAnchors& store = f.set.Anchors();

  std::vector<TAnchorSelectionItem> found;
  // Corners given either way round; borders count.
  EXPECT_TRUE(AnchorsInRectangle(store, f.G(1), &regular, {300, 700, 100, -50}, &found));
  EXPECT_EQ(found.size(), 3u);
  EXPECT_TRUE(AnchorsInRectangle(store, f.G(1), &regular, {250, 800, 350, 600}, &found));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (TAnchorSelectionItem{0, false, 1}));
  // Halfway to bold, component 0 of top is interpolated to 150,800 (component 1 has no bold value).
  TLayerInterpolated half(Tuple({0.5}));
  EXPECT_TRUE(AnchorsInRectangle(store, f.G(1), &half, {140, 790, 160, 810}, nullptr));
  EXPECT_FALSE(AnchorsInRectangle(store, f.G(1), &regular, {140, 790, 160, 810}, &found));
  EXPECT_TRUE(found.empty());
  EXPECT_FALSE(AnchorsInRectangle(store, f.G(2), &regular, {-1e9, -1e9, 1e9, 1e9}, nullptr));

  // The selection keeps the items whose anchors the layer defines.
  TAnchorSelection selection;
  for (TAnchorSelectionItem item : {TAnchorSelectionItem{0, false, 0}, TAnchorSelectionItem{0, false, 1},
                                    TAnchorSelectionItem{0, false, 2}, TAnchorSelectionItem{1, true, 0},
                                    TAnchorSelectionItem{1, false, 0}, TAnchorSelectionItem{7, false, 0}})
    selection.AddSelection(item);
  ValidateAnchorSelection(f.set, f.G(1), &regular, selection);
  EXPECT_EQ(selection.Items(), (std::vector<TAnchorSelectionItem>{{0, false, 0}, {0, false, 1}, {1, true, 0}}));

  // Set lists: absent against absent, equal layers against equal layers.
  const TVarAnchorSet* s1 = store.FindAnchorSet(f.G(1), top, false);
  const TVarAnchorSet* s2 = store.FindAnchorSet(f.G(1), low, true);
  f.Put(2, top, false, 0, 100, 700, &regular);
  f.Put(2, top, false, 1, 300, 700, &regular);
  f.Put(2, top, false, 0, 200, 900, &bold);
  const TVarAnchorSet* copy = store.FindAnchorSet(f.G(2), top, false);
  EXPECT_TRUE(SameAnchorSets({s1, nullptr}, {copy, nullptr}));
  EXPECT_FALSE(SameAnchorSets({s1, nullptr}, {copy, s2}));
  EXPECT_FALSE(SameAnchorSets({s1}, {s2}));
  EXPECT_FALSE(SameAnchorSets({s1}, {s1, nullptr}));
}

}  // namespace
}  // namespace vm::fe
