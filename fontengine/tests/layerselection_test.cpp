// The editor's selection over a glyph layer: the list operations and their orders, the copy forms
// (also refusing counts the stream cannot hold), the selection modes and what changing them
// empties, the handle kinds, selecting all and first elements, and the cached boxes with the
// control point. Fixtures: glyphs drawn as squares, a composite placing one, colour layers.
#include <gtest/gtest.h>

#include <filesystem>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/layerselection.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/testloader.h"

namespace vm::fe {
namespace {

using testing::AddSquare;

std::vector<std::pair<int32_t, int32_t>> Pairs(const TPointSelection& s) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const TPointSelectionItem& p : s.Items()) out.emplace_back(p.ElementIndex, p.PointIndex);
  return out;
}

TEST(LayerSelection, ListOperationsKeepEachKeyOnceInSelectionOrder) {
  // Element list: AddFirst moves a selected key to the front; the contour list leaves it in place.
  TElementSelection e;
  TContourSelection c;
  for (int32_t i : {4, 7, 9}) {
    e.AddSelection(i);
    c.AddSelection(i);
  }
  e.AddSelection(7);
  e.AddFirstSelection(9);
  c.AddFirstSelection(9);
  EXPECT_EQ(e.Items(), (std::vector<int32_t>{9, 4, 7}));
  EXPECT_EQ(c.Items(), (std::vector<int32_t>{4, 7, 9}));
  c.AddFirstSelection(1);
  EXPECT_EQ(c.Items(), (std::vector<int32_t>{1, 4, 7, 9}));
  // Toggling twice loses the former position.
  e.ToggleSelection(9);
  e.ToggleSelection(9);
  EXPECT_EQ(e.Items(), (std::vector<int32_t>{4, 7, 9}));
  e.RemoveSelection(42);
  EXPECT_EQ(e.Count(), 3);
  TElementSelection other;
  other.AddSelection(9);
  other.AddSelection(7);
  EXPECT_EQ(e.FindFirst(other), 1);
  other.Clear();
  EXPECT_EQ(e.FindFirst(other), -1);

  TPointSelection p;
  for (auto [el, pt] : {std::pair{2, 5}, {1, 3}, {2, 1}, {1, 7}}) p.AddSelection(el, pt);
  p.AddFirstSelection(2, 1);
  EXPECT_EQ(Pairs(p), (std::vector<std::pair<int32_t, int32_t>>{{2, 1}, {2, 5}, {1, 3}, {1, 7}}));
  p.RestrictOnePerElement();
  EXPECT_EQ(Pairs(p), (std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {2, 1}}));

  TPointSelection q;
  for (auto [el, pt] : {std::pair{1, 3}, {1, 4}, {1, 9}, {2, 4}}) q.AddSelection(el, pt);
  q.PointInserted(1, 4);
  EXPECT_EQ(Pairs(q), (std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {1, 5}, {1, 10}, {2, 4}}));
  TElementSelection fromPoints;
  fromPoints.AddSelection(8);
  q.AddSelection(0, 0);
  fromPoints.FromPoints(q);
  EXPECT_EQ(fromPoints.Items(), (std::vector<int32_t>{1, 2, 0}));

  // Anchors: same items in another order are equal, and both lists come out sorted.
  TAnchorSelection a, b;
  const std::vector<TAnchorSelectionItem> items{{2, true, 0}, {1, false, 1}, {2, false, 0}, {1, false, 0}};
  for (const auto& i : items) a.AddSelection(i);
  for (auto it = items.rbegin(); it != items.rend(); ++it) b.AddSelection(*it);
  EXPECT_TRUE(a.EqualAnchorSelection(b));
  const std::vector<TAnchorSelectionItem> sorted{{1, false, 0}, {1, false, 1}, {2, false, 0}, {2, true, 0}};
  EXPECT_EQ(a.Items(), sorted);
  EXPECT_EQ(b.Items(), sorted);
  b.RemoveSelection({2, true, 0});
  b.AddSelection({2, true, 1});
  EXPECT_FALSE(a.EqualAnchorSelection(b));
}

TEST(LayerSelection, CopyFormsRoundTripAndRefuseCountsBeyondTheStream) {
  TPointSelection p;
  p.Mode = psmRotateAndSkew;
  p.AddSelection(3, 1);
  p.AddSelection(0, 2);
  TPointSelection copy;
  copy.AddSelection(9, 9);
  copy.Assign(p);
  EXPECT_EQ(Pairs(copy), Pairs(p));
  EXPECT_EQ(copy.Mode, psmRotateAndSkew);
  TContourSelection c;
  c.Mode = csmRotateAndSkew;
  c.AddSelection(5);
  TContourSelection cc;
  cc.Assign(c);
  EXPECT_EQ(cc.Items(), c.Items());
  EXPECT_EQ(cc.Mode, csmRotateAndSkew);
  TAnchorSelection a;
  a.AddSelection({7, true, 2});
  TMemoryStream s;
  a.SaveToStream(s);
  EXPECT_EQ(s.Size(), 4 + 9);
  s.SetPosition(0);
  TAnchorSelection back;
  back.LoadFromStream(s);
  EXPECT_EQ(back.Items(), a.Items());

  // A count the bytes cannot hold is refused before the list changes.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> cases{{"huge count", {0, 0xFF, 0xFF, 0xFF, 0x7F}},
                                {"negative count", {0, 0xFF, 0xFF, 0xFF, 0xFF}},
                                {"one item short", {0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}}};
  for (const Case& k : cases) {
    TMemoryStream in(k.bytes);
    EXPECT_THROW(copy.LoadFromStream(in), EReadError) << k.what;
    EXPECT_EQ(Pairs(copy), Pairs(p)) << k.what;
    TMemoryStream in2(std::vector<uint8_t>(k.bytes.begin() + 1, k.bytes.begin() + std::min<size_t>(k.bytes.size(), 9)));
    TElementSelection e;
    e.AddSelection(1);
    EXPECT_THROW(e.LoadFromStream(in2), EReadError) << k.what;
    EXPECT_EQ(e.Count(), 1) << k.what;
  }
}

struct Font {
  TFontContainer font;
  TGlyphContainer* square;
  TGlyphContainer* glyph;
  TGlyphLayerMaster* layer;
  Font() {
    square = &font.AddGlyph(u"square");
    AddSquare(square->MainOutline(), 0, 100);
    glyph = &font.AddGlyph(u"g");
    layer = &glyph->Layers()[0];
    // path, component, path
    AddSquare(layer->Outline(), 0, 50);
    TOutlineComponent& c = layer->Outline().Elements().AddComponent();
    c.Component().SetGlyph(square);
    c.Component().Move(200, 0);
    AddSquare(layer->Outline(), 400, 10);
  }
  TGlyphLayerSelection& s() { return layer->Selection(); }
};

TEST(LayerSelection, SelectAllFirstAndAllContoursSelectedFollowTheElementKinds) {
  Font f;
  TGlyphLayerSelection& s = f.s();
  s.SelectAllContours();
  EXPECT_EQ(s.ElementSelection().Items(), (std::vector<int32_t>{0, 2}));
  EXPECT_TRUE(s.AllContoursSelected());
  s.AddElementSelection(1);
  EXPECT_FALSE(s.AllContoursSelected());
  s.InvertAllElements();
  EXPECT_EQ(s.ElementSelection().Items(), (std::vector<int32_t>{}));
  s.SelectAllElements();
  EXPECT_EQ(s.ElementSelection().Items(), (std::vector<int32_t>{0, 1, 2}));
  s.SelectFirstComponent();
  EXPECT_EQ(s.ElementSelection().Items(), (std::vector<int32_t>{1}));
  s.SelectFirstElement();
  EXPECT_EQ(s.ElementSelection().Items(), (std::vector<int32_t>{0}));
  s.SelectAllPoints();
  EXPECT_EQ(s.PointSelection().Count(), 8);  // components contribute nothing
  s.RemovePointSelection(2, 3);
  s.InvertAllPoints();
  EXPECT_EQ(Pairs(s.PointSelection()), (std::vector<std::pair<int32_t, int32_t>>{{2, 3}}));
  s.SelectFirstPoint();
  EXPECT_EQ(Pairs(s.PointSelection()), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
  // A selected index outside the element list is the list's range error.
  s.AddElementSelection(7);
  EXPECT_THROW(s.AllContoursSelected(), EListError);
}

TEST(LayerSelection, ModesEmptyWhatDoesNotBelongToThemAndDecideTheHandles) {
  Font f;
  TGlyphLayerSelection& s = f.s();
  // Unknown resolves through the glyph's drawing: monochrome gives elements.
  EXPECT_EQ(s.SelectionMode(), smUnknown);
  EXPECT_EQ(s.SelectionModeForw(), smElement);
  f.glyph->ColorGlyphs().Add(f.square, 0);
  f.glyph->ColorGlyphs().Add(f.square, 1);
  TGlyphLayerSelection fresh;
  fresh.SetOwner(f.layer);
  EXPECT_EQ(fresh.SelectionModeForw(), smColorCOLR);

  struct Case {
    TElementSelectionMode mode;
    bool points, contours, colours;  // still selected afterwards
  };
  const Case cases[] = {{smPoint, true, false, false}, {smElement, false, true, false},
                        {smColorCOLR, false, false, true}, {smColorSVG, false, false, false},
                        {smUnknown, true, true, true}};
  for (const Case& k : cases) {
    s.SetSelectionMode(k.mode == smPoint ? smElement : smPoint);
    s.AddElementSelection(0);
    s.AddPointSelection(0, 1);
    s.AddContourSelection(0);
    s.AddColorGlyphSelection(1);
    int changes = 0;
    s.OnChange = [&](const void* aSender) {
      EXPECT_EQ(aSender, &s);
      ++changes;
    };
    s.SetSelectionModeForw(k.mode);
    EXPECT_GT(changes, 0) << k.mode;
    EXPECT_EQ(s.ElementSelection().Count(), 1) << k.mode;
    EXPECT_EQ(s.PointSelection().Count() == 1, k.points) << k.mode;
    EXPECT_EQ(s.ContourSelection().Count() == 1, k.contours) << k.mode;
    EXPECT_EQ(s.ColorGlyphSelectionExists(1), k.colours) << k.mode;
    changes = 0;
    s.SetSelectionModeForw(k.mode);
    EXPECT_EQ(changes, 0) << "the same mode again fires nothing";
    s.OnChange = nullptr;
    s.ClearSelections();
  }

  struct Handles {
    TElementSelectionMode mode;
    TContourSelectionMode contour;
    TPointSelectionMode point;
    TUserSelector expected;
  };
  const Handles handles[] = {
      {smElement, csmResize, psmRotateAndSkew, usResize}, {smElement, csmRotateAndSkew, psmMove, usRotateAndSkew},
      {smPoint, csmRotateAndSkew, psmMove, usMove},       {smPoint, csmResize, psmResize, usResize},
      {smPoint, csmResize, psmRotateAndSkew, usRotateAndSkew}, {smColorCOLR, csmRotateAndSkew, psmResize, usNone},
      {smColorSVG, csmResize, psmMove, usNone}};
  for (const Handles& h : handles) {
    s.SetSelectionMode(h.mode);
    s.SetContourSelectionModeForw(h.contour);
    s.SetPointSelectionMode(h.point);
    EXPECT_EQ(s.UserSelector(), h.expected) << h.mode << " " << h.contour << " " << h.point;
  }
  // Clear resets both list modes but keeps the selection mode.
  s.Clear();
  EXPECT_EQ(s.ContourSelectionMode(), csmResize);
  EXPECT_EQ(s.PointSelectionMode(), psmMove);
  EXPECT_EQ(s.SelectionMode(), smColorSVG);
}

TEST(LayerSelection, BoxesAreCachedUntilInvalidatedAndSkipIndexesOutOfRange) {
  Font f;
  TGlyphLayerSelection& s = f.s();
  TSelectionBoundingBoxes& boxes = f.layer->SelectionBoundingBoxes();
  EXPECT_EQ(boxes.Elements(), (TDoubleRect{0, 0, 0, 0}));
  s.AddElementSelection(9);  // out of range: skipped, not "first"
  s.AddElementSelection(2);
  s.AddElementSelection(1);
  boxes.Invalidate();
  EXPECT_EQ(boxes.Elements(), (TDoubleRect{200, 0, 410, 100}));
  s.AddPointSelection(0, 2);
  s.AddPointSelection(5, 0);
  s.AddPointSelection(2, 0);
  boxes.Invalidate();
  EXPECT_EQ(boxes.Point(), (TDoubleRect{50, 0, 400, 50}));
  EXPECT_EQ(boxes.PointCorner(ckMiddle).X, 225);
  // Cached: moving the outline changes nothing until the layer invalidates the boxes.
  const TDoubleRect before = boxes.Elements();
  f.layer->Outline().Elements().MoveElement(2, 1000, 0);
  EXPECT_FALSE(boxes.FieldsCalculated());  // the outline change invalidated them
  EXPECT_NE(boxes.Elements(), before);

  // Colour layers: an index beyond the glyph's colour layers is ignored.
  f.glyph->ColorGlyphs().Add(f.square, 0);
  s.AddColorGlyphSelection(0);
  s.AddColorGlyphSelection(4);
  boxes.Invalidate();
  EXPECT_EQ(boxes.ColorGlyph(), (TDoubleRect{0, 0, 100, 100}));

  // The control point: recomputed only for the kind asked last; setting the same point fires
  // nothing.
  s.ClearSelections();
  s.AddElementSelection(0);
  s.AddPointSelection(2, 0);
  boxes.Invalidate();
  boxes.ResetControlPointContour();
  EXPECT_EQ(boxes.ControlPoint().X, 25);
  boxes.ResetControlPointPoint();
  EXPECT_EQ(boxes.ControlPoint().X, 1400);
  int changes = 0;
  boxes.OnChange = [&] { ++changes; };
  boxes.SetControlPoint(boxes.ControlPoint());
  EXPECT_EQ(changes, 0);
  boxes.SetControlPoint({1, 2});
  EXPECT_EQ(changes, 1);
  boxes.OnChange = nullptr;
}

TEST(LayerSelection, EditorPartsAreMadeOnlyWhenFirstUsed) {
  // A whole font read, its layers' selections kept in bounds and their issues invalidated, as the
  // preview road does: no layer has made its lists.
  const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (std::filesystem::exists(path)) {
    testing::TLoadedFont loaded = testing::LoadTestFont(path);
    for (int32_t g = 0; g < loaded.Font->GlyphCount(); ++g) {
      TGlyphLayers& layers = loaded.Font->Glyph(g).Layers();
      layers.PreventSelectionOutOfBounds();
      layers.InvalidateValidationIssues();
      layers.InvalidateSelectionBoundingBoxes();
      ASSERT_FALSE(layers[0].Selection().HasLists()) << g;
      ASSERT_FALSE(layers[0].Issues().HasLists()) << g;
    }
  }

  TFontContainer font;
  TGlyphContainer& g = font.AddGlyph(u"a");
  AddSquare(g.MainOutline(), 0, 10);
  TGlyphLayerSelection& s = g.Layers()[0].Selection();
  // Clearing, reading modes and asking whether something is selected make nothing.
  s.Clear();
  EXPECT_FALSE(s.ElementSelectionExists(0));
  EXPECT_EQ(s.PointSelectionMode(), psmMove);
  EXPECT_FALSE(s.HasLists());
  s.AddPointSelection(0, 0);
  EXPECT_TRUE(s.HasLists());
}

}  // namespace
}  // namespace vm::fe
