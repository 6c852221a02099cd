// The editor's operations on an outline's elements: deleting and moving points with their undo
// records and the undo of those records (which refuses, whole, a record that does not fit), hit
// tests, segment splits, joining contours, hollow shapes, clean-ups and component upkeep.
// Fixtures: squares, a cubic contour with smooth handles, components of a square glyph.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/layerselection.h"
#include "fontengine/tests/containerfixtures.h"

namespace vm::fe {
namespace {

using testing::AddSquare;

// The project form of a list: what "unchanged" compares.
std::vector<uint8_t> Bytes(const TOutlineElements& aElements) {
  // Comparing the saved bytes catches a change in whatever the project form stores, not just in
  // counts or coordinates.
  TMemoryStream s;
  aElements.SaveToStreamEx(s);
  return s.Bytes();
}

// Components count as -1, which keeps them apart from a path without points, which would be 0.
std::vector<int32_t> PointCounts(const TOutlineElements& aElements) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < aElements.Count(); ++i)
    out.push_back(aElements[i].ElementType() == etPath ? aElements[i].AsPath()->Contour().Count() : -1);
  return out;
}

// Each pair is an element index followed by a point index within that element.
TPointSelection Points(std::initializer_list<std::pair<int32_t, int32_t>> aPoints) {
  TPointSelection s;
  for (auto [e, p] : aPoints) s.AddSelection(e, p);
  return s;
}

// Members are initialised in the order of declaration, so font comes first and e after the glyph
// it refers to. The glyph under test starts empty; the square glyph, 100 units wide from x = 0,
// exists to be referred to by components.
struct Font {
  TFontContainer font;
  TGlyphContainer& square = font.AddGlyph(u"square");
  TGlyphContainer& glyph = font.AddGlyph(u"g");
  TOutlineElements& e = glyph.MainOutline().Elements();
  Font() { AddSquare(square.MainOutline(), 0, 100); }
  TCompositeMember& AddComponent(double aX = 0) {
    TCompositeMember& m = e.AddComponent().Component();
    m.SetGlyph(&square);
    m.Move(aX, 0);
    return m;
  }
};

// Elements 0, 2 and 3 are squares and element 1 is the component, so removing a path shifts the
// indices of those after it. The second case deletes without a record, which must give the same
// outline as the first. The points to be ignored lie in the component, beyond the 4 points of
// square 0 and beyond the 4 elements.
TEST(OutlineEditing, DeletingPointsRemovesEmptiedPathsAndTheRecordUndoesIt) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> points;
    bool record;
    std::vector<int32_t> counts;  // per element afterwards, -1 for a component
  };
  // Outline: square (4 points), component, square, square.
  const std::vector<Case> cases{
      {"every point of the middle path, with a record", {{2, 0}, {2, 1}, {2, 2}, {2, 3}}, true, {4, -1, 4}},
      {"every point of the middle path, without a record", {{2, 0}, {2, 1}, {2, 2}, {2, 3}}, false, {4, -1, 4}},
      {"some points of one path, all of another", {{0, 1}, {3, 0}, {3, 1}, {3, 2}, {3, 3}}, true, {3, -1, 4}},
      {"points that do not exist are ignored", {{1, 0}, {0, 9}, {7, 0}}, true, {4, -1, 4, 4}},
      {"everything", {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 0}, {3, 1}, {3, 2}, {3, 3}},
       true, {-1}},
  };
  for (const Case& k : cases) {
    Font f;
    AddSquare(f.glyph.MainOutline(), 0, 10);
    f.AddComponent(500);
    AddSquare(f.glyph.MainOutline(), 20, 10);
    AddSquare(f.glyph.MainOutline(), 40, 10);
    const std::vector<uint8_t> before = Bytes(f.e);
    TPointSelection s;
    for (auto [e, p] : k.points) s.AddSelection(e, p);
    TMemoryStream undo;
    // A null stream asks for the deletion without a record.
    f.e.DoDeletePoints(s, false, 0, k.record ? &undo : nullptr);
    EXPECT_EQ(PointCounts(f.e), k.counts) << k.what;
    if (!k.record) continue;
    // Writing left the position at the end of the stream, so it is set back before the record is
    // read.
    undo.SetPosition(0);
    f.e.UndoPointDeletion(undo);
    EXPECT_EQ(Bytes(f.e), before) << k.what << ": the undo gives the outline as it was";
  }
}

// A move record is a count followed by element index, point index and the old point for each
// entry. Only points 3 and the square's 0 are selected, yet handles 2 and 4 move along and must be
// recorded too, or the undo would leave them displaced.
TEST(OutlineEditing, TheMoveRecordHoldsTheFollowingHandlesAndUndoesTheMove) {
  Font f;
  // A cubic contour whose on-curve point 3 has collinear handles 2 and 4.
  TContour& c = f.e.AddPath(bcCubicCFF).Contour();
  for (auto [x, y, on] : std::vector<std::tuple<double, double, bool>>{
           {0, 0, true}, {0, 50, false}, {50, 100, false}, {100, 100, true}, {150, 100, false}, {200, 50, false},
           {200, 0, true}})
    c.AddNewPointDouble(x, y, on);
  AddSquare(f.glyph.MainOutline(), 300, 10);
  const std::vector<uint8_t> before = Bytes(f.e);
  TMemoryStream undo;
  // This integer takes four bytes, so the record itself starts at position 4, where both reads
  // below begin.
  WriteInteger(undo, 77);  // the record goes after what the stream holds
  f.e.DoMovePoints(Points({{0, 3}, {1, 0}}), 5, 7, ActionOf(paSetForceG1), &undo);
  EXPECT_EQ(undo.Position(), undo.Size());
  undo.SetPosition(4);
  EXPECT_EQ(ReadInteger(undo), 4) << "the point, both its handles and the square's point";
  // Each entry must be read in full, point included, or the next indices would be taken from the
  // wrong bytes.
  std::vector<std::pair<int32_t, int32_t>> listed;
  for (int k = 0; k < 4; ++k) {
    const int32_t e = ReadInteger(undo), p = ReadInteger(undo);
    listed.emplace_back(e, p);
    TTrueTypePoint old;
    old.LoadFromStream(undo);
    TTrueTypePoint* now = nullptr;
    ASSERT_TRUE(f.e.GetNode(e, p, now));
    // The outline already holds 105 here, so 100 can only be the position from before the shift by
    // 5.
    if (e == 0 && p == 3) EXPECT_EQ(old.Coordinate.X, 100) << "the record holds the point before the move";
  }
  // The entries are sorted by element and then point, with the handles in their places among the
  // selected points.
  EXPECT_EQ(listed, (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {0, 3}, {0, 4}, {1, 0}}));
  EXPECT_EQ(f.e[0].AsPath()->Contour()[3]->Coordinate.X, 105);
  undo.SetPosition(4);
  f.e.UndoPointMove(undo);
  EXPECT_EQ(Bytes(f.e), before);
}

// A record can be wrong in its last entry after good ones, so it has to be checked to the end
// before anything is applied. Several cases begin with a valid entry for that reason: an undo that
// wrote while reading would throw as expected but fail the byte comparison.
TEST(OutlineEditing, AnUndoRecordThatDoesNotFitIsRefusedWholeAndChangesNothing) {
  // The outline the records are read against: square, component, square.
  auto make = [](Font& f) {
    // Three elements, with points 0 to 3 in each square; the indices and counts in the cases are
    // chosen against these limits.
    AddSquare(f.glyph.MainOutline(), 0, 10);
    f.AddComponent(500);
    AddSquare(f.glyph.MainOutline(), 20, 10);
  };
  // Writes one entry of a move record; the count before the entries is left to the case.
  auto point = [](TStream& s, int32_t e, int32_t p, double x) {
    WriteInteger(s, e);
    WriteInteger(s, p);
    TTrueTypePoint(TCoordinatePoint{x, x}, true).SaveToStream(s);
  };
  // Writes a well-formed contour, so that a refusal comes from where it stands in the record or
  // from its being cut, not from its content.
  auto contour = [](TStream& s, int32_t aPoints) {
    TContour c(bcQuadraticTTF);
    for (int32_t i = 0; i < aPoints; ++i) c.AddNewPointDouble(i, i, true);
    c.SaveToStream(s);
  };
  // The deletion flag chooses which of the two undo methods reads the record that write produces.
  struct Case {
    const char* what;
    bool deletion;
    std::function<void(TMemoryStream&)> write;
  };
  // A deletion record holds the number of elements before the deletion and then a state byte for
  // each: 0 has no contour after it, 1 is followed by the old contour of a path still present, 2
  // by that of a path that was removed. The count less the entries in state 2 must therefore equal
  // the elements in the outline now.
  const std::vector<Case> cases{
      {"move: a count beyond the record", false, [&](TMemoryStream& s) { WriteInteger(s, 1000); point(s, 0, 0, 1); }},
      {"move: a negative count", false, [&](TMemoryStream& s) { WriteInteger(s, -1); }},
      {"move: the second point in a component", false,
       [&](TMemoryStream& s) {
         WriteInteger(s, 2);
         point(s, 0, 0, 1);
         point(s, 1, 0, 1);
       }},
      {"move: a point index beyond the contour", false,
       [&](TMemoryStream& s) {
         // Point 1 exists, but 4 is one past the last index of a square.
         WriteInteger(s, 2);
         point(s, 2, 1, 1);
         point(s, 2, 4, 1);
       }},
      {"move: an element beyond the list", false, [&](TMemoryStream& s) { WriteInteger(s, 1); point(s, 3, 0, 1); }},
      {"move: a point that is not a number", false,
       [&](TMemoryStream& s) {
         // Count and indices are right here, so the coordinate alone is the ground for refusal.
         WriteInteger(s, 1);
         point(s, 0, 0, std::nan(""));
       }},
      {"deletion: one element too many for the outline", true,
       [&](TMemoryStream& s) {
         WriteInteger(s, 4);
         for (int i = 0; i < 4; ++i) WriteByte(s, 0);
       }},
      {"deletion: one element too few", true, [&](TMemoryStream& s) { WriteInteger(s, 2); WriteByte(s, 0); WriteByte(s, 0); }},
      {"deletion: an unknown state", true,
       [&](TMemoryStream& s) {
         WriteInteger(s, 3);
         WriteByte(s, 0);
         WriteByte(s, 0);
         WriteByte(s, 3);
       }},
      {"deletion: a contour for the component", true,
       [&](TMemoryStream& s) {
         // The first entry fits square 0; the second offers a contour to element 1, which is the
         // component.
         WriteInteger(s, 3);
         WriteByte(s, 1);
         contour(s, 4);
         WriteByte(s, 1);
         contour(s, 4);
         WriteByte(s, 0);
       }},
      {"deletion: a contour cut short", true,
       [&](TMemoryStream& s) {
         WriteInteger(s, 3);
         WriteByte(s, 1);
         contour(s, 4);
         // Three bytes are missing from the end of the contour, and no states follow for the other
         // two elements.
         s.SetSize(s.Size() - 3);
       }},
      {"deletion: a count beyond the record", true, [&](TMemoryStream& s) { WriteInteger(s, 1 << 30); }},
      {"deletion: the last restored path would not leave the outline's elements", true,
       [&](TMemoryStream& s) {
         // Four elements less two in state 2 leave two, but the outline has three. The mismatch is
         // only known once the last state has been read, after a valid contour for the first
         // square.
         WriteInteger(s, 4);
         WriteByte(s, 1);
         contour(s, 2);
         WriteByte(s, 0);
         WriteByte(s, 2);
         contour(s, 3);
         WriteByte(s, 2);
         contour(s, 3);
       }},
  };
  for (const Case& k : cases) {
    Font f;
    make(f);
    const std::vector<uint8_t> before = Bytes(f.e);
    TMemoryStream s;
    k.write(s);
    s.SetPosition(0);
    if (k.deletion) EXPECT_THROW(f.e.UndoPointDeletion(s), FontException) << k.what;
    else EXPECT_THROW(f.e.UndoPointMove(s), FontException) << k.what;
    EXPECT_EQ(Bytes(f.e), before) << k.what;
  }
}

// Element 0 spans 0 to 100, element 1 lies inside it from 25 to 75, and element 2 is the
// component, drawn from 1000 to 1100. At (50,50) both squares are hit and the inner one is listed
// first.
TEST(OutlineEditing, HitTestsPutTheInnermostShapeFirst) {
  Font f;
  AddSquare(f.glyph.MainOutline(), 0, 100);
  TContour& inner = f.e.AddPath(bcQuadraticTTF).Contour();
  for (auto [x, y] : std::vector<std::pair<double, double>>{{25, 25}, {25, 75}, {75, 75}, {75, 25}})
    inner.AddNewPointDouble(x, y, true);
  f.AddComponent(1000);
  TElementSelection s;
  EXPECT_TRUE(f.e.ElementsAtPos({50, 50}, 0, s, true, true));
  EXPECT_EQ(s.Items(), (std::vector<int32_t>{1, 0}));
  EXPECT_TRUE(f.e.ElementsAtPos({10, 10}, 0, s, true, true));
  EXPECT_EQ(s.Items(), (std::vector<int32_t>{0}));
  EXPECT_TRUE(f.e.ElementsAtPos({1050, 50}, 0, s, true, true));
  EXPECT_EQ(s.Items(), (std::vector<int32_t>{2}));
  // The same position as before, now with the last argument false, which leaves components out of
  // the test.
  EXPECT_FALSE(f.e.ElementsAtPos({1050, 50}, 0, s, true, false));
  TPointSelection p;
  // The sides are given the wrong way round and stand for x from -10 to 30 and y from 70 to 110.
  // That takes in (0,100) and (25,75), point 1 of each square.
  EXPECT_TRUE(f.e.PointsInRectangle({30, 110, -10, 70}, p));  // normalised first
  EXPECT_EQ(p.Items(), (std::vector<TPointSelectionItem>{{0, 1}, {1, 1}}));
  EXPECT_TRUE(f.e.PointOnOutline({0, 50}, 0.5));
  EXPECT_FALSE(f.e.PointOnOutline({10, 50}, 0.5));
  // Inside a contour: the inner square alone, or every element.
  TContour frame(bcQuadraticTTF);
  for (auto [x, y] : std::vector<std::pair<double, double>>{{10, 10}, {10, 90}, {90, 90}, {90, 10}})
    frame.AddNewPointDouble(x, y, true);
  TElementSelection inside;
  // The frame runs from 10 to 90 and holds the inner square but not the outer. With the last
  // argument false one element inside is enough; with true all of them must be, and the selection
  // may then be null.
  EXPECT_TRUE(f.e.ElementsInContour(frame, &inside, false));
  EXPECT_EQ(inside.Items(), (std::vector<int32_t>{1}));
  EXPECT_FALSE(f.e.ElementsInContour(frame, nullptr, true));
  // Crossing another element: every crossing with every element is collected.
  TOutlineBase other;
  TContour& across = other.Elements().AddPath(bcQuadraticTTF).Contour();  // x 50..110, y 10..60
  for (auto [x, y] : std::vector<std::pair<double, double>>{{50, 10}, {50, 60}, {110, 60}, {110, 10}})
    across.AddNewPointDouble(x, y, true);
  AddSquare(other, 5000, 10);
  TCoordinateList crossings;
  // The outer square's right edge meets the shape at (100,10) and (100,60), and the inner square
  // meets it at (50,25) and (75,60), which makes the four crossings.
  EXPECT_TRUE(f.e.IntersectsWithElement(other.Elements()[0], &crossings));
  EXPECT_EQ(crossings.size(), 4u);
  EXPECT_FALSE(f.e.IntersectsWithElement(other.Elements()[1], nullptr));
  TElementSelectionInfo info = f.e.SelectionInfo(s);
  EXPECT_EQ(info.SelectedContours, 0);
  s.AddSelection(0);
  s.AddSelection(2);
  // Index 9 is beyond the three elements, so it adds to neither count.
  s.AddSelection(9);
  info = f.e.SelectionInfo(s);
  EXPECT_EQ(info.SelectedContours, 1);
  EXPECT_EQ(info.SelectedComponents, 1);
}

// The selection starts with a point that does not exist, to show that the split replaces it with
// the new point. At (50,50) the nearest edge is 50 units away against a tolerance of 1, so the
// call fails and leaves the selection empty.
TEST(OutlineEditing, SegmentSplitsSelectTheNewPoint) {
  Font f;
  AddSquare(f.glyph.MainOutline(), 0, 100);
  TPointSelection p = Points({{5, 5}});
  EXPECT_TRUE(f.e.SplitContourSegmentAtPos({0, 40}, 1, p));
  EXPECT_EQ(f.e[0].AsPath()->Contour().Count(), 5);
  ASSERT_EQ(p.Count(), 1);
  TTrueTypePoint* node = nullptr;
  ASSERT_TRUE(f.e.GetNode(p.Items()[0].ElementIndex, p.Items()[0].PointIndex, node));
  EXPECT_NEAR(node->Coordinate.Y, 40, 1e-6);
  EXPECT_FALSE(f.e.SplitContourSegmentAtPos({50, 50}, 1, p));
  EXPECT_EQ(p.Count(), 0);
}

TEST(OutlineEditing, ShapeOperationsJoinAndHollowContours) {
  {
    // Flagged points in two quadratic squares join them into one contour of eight points.
    Font f;
    AddSquare(f.glyph.MainOutline(), 0, 100);
    AddSquare(f.glyph.MainOutline(), 200, 100);
    // These flags mark P1 at (100,100) and P2 at (200,0). The joined contour reaches P1, crosses
    // to (200,100), goes round the second square to P2 and returns to the first at (100,0),
    // keeping all 4 + 4 points.
    f.e[0].AsPath()->Contour()[2]->Include(ttpfCornerStart);
    f.e[1].AsPath()->Contour()[0]->Include(ttpfCornerStart);
    f.e.AddOverlap();
    ASSERT_EQ(f.e.Count(), 1);
    const TContour& c = f.e[0].AsPath()->Contour();
    ASSERT_EQ(c.Count(), 8);
    // P1, then the second square from the point after P2 round to P2, then the point after P1.
    const std::vector<double> xs{0, 0, 100, 200, 300, 300, 200, 100};
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(c[i]->Coordinate.X, xs[static_cast<size_t>(i)]) << i;
  }
  {
    // Contours of different curve kinds are not paired.
    Font f;
    AddSquare(f.glyph.MainOutline(), 0, 100);
    TContour& cubic = f.e.AddPath(bcCubicCFF).Contour();
    for (int i = 0; i < 4; ++i) cubic.AddNewPointDouble(200 + 10 * i, 0, true);
    // Both contours carry the flag, so the curve kind is the one thing that keeps them apart.
    f.e[0].AsPath()->Contour()[0]->Include(ttpfCornerStart);
    cubic[0]->Include(ttpfCornerStart);
    f.e.AddOverlap();
    EXPECT_EQ(PointCounts(f.e), (std::vector<int32_t>{4, 4}));
  }
  // Each side moves by half the size, halved as a whole number: 20 and 21 both give 10, so the
  // outer contour runs from -10 to 110 and the inner from 10 to 90.
  for (int32_t size : {20, 21}) {
    Font f;
    AddSquare(f.glyph.MainOutline(), 0, 100);
    f.e.MakeHollow(size, size);
    ASSERT_EQ(f.e.Count(), 2);
    const TDoubleRect outer = f.e.VisualBoundingBox(0), inner = f.e.VisualBoundingBox(1);
    EXPECT_NEAR(outer.Left, -10, 1e-6) << size;
    EXPECT_NEAR(outer.Right, 110, 1e-6) << size;
    EXPECT_NEAR(inner.Left, 10, 1e-6) << size;
    EXPECT_NEAR(inner.Right, 90, 1e-6) << size;
    // The directions must be opposite for the inner contour to cut a hole under non-zero winding.
    EXPECT_NE(f.e[0].AsPath()->Contour().ContourDirection(), f.e[1].AsPath()->Contour().ContourDirection());
  }
}

TEST(OutlineEditing, CleanUpsAndComponentUpkeep) {
  {
    Font f;
    AddSquare(f.glyph.MainOutline(), 0, 100);
    AddSquare(f.glyph.MainOutline(), 0, 100);
    f.e.AddPath(bcQuadraticTTF).Contour().AddNewPointDouble(1, 1, true);
    TContour& open = f.e.AddPath(bcQuadraticTTF).Contour();
    for (int i = 0; i < 3; ++i) open.AddNewPointDouble(i * 10, i * 20, true);
    open.SetClosed(false);
    // Of the two equal squares one stays, ahead of the single point and the open contour.
    EXPECT_TRUE(f.e.RemoveDuplicateContours());
    EXPECT_EQ(PointCounts(f.e), (std::vector<int32_t>{4, 1, 3}));
    EXPECT_TRUE(f.e.DeleteOpenContours());
    EXPECT_TRUE(f.e.DeleteSinglePointContours());
    // The result tells whether something was removed; the calls before have left just the square.
    EXPECT_FALSE(f.e.RemoveContoursWithOneAndTwoPoints());
    EXPECT_EQ(PointCounts(f.e), (std::vector<int32_t>{4}));
    // Reversed, then corrected.
    f.e[0].AsPath()->Contour().ChangeDirection();
    EXPECT_TRUE(f.e.CorrectContourDirections(0));
    // A second run finds nothing to turn, which shows that the first one settled the direction.
    EXPECT_FALSE(f.e.CorrectContourDirections(0));
  }
  {
    // A component scaled beyond F2Dot14 is decomposed in its place's stead, after the paths.
    Font f;
    // F2Dot14 reaches from -2 to just under 2, so 2.5 cannot be stored. The square glyph, 100
    // wide, comes out 250 wide, and its path is element 1 although the component was element 0.
    f.AddComponent().xScale = 2.5;
    AddSquare(f.glyph.MainOutline(), 500, 10);
    EXPECT_TRUE(f.e.ForceSupportedComponents());
    ASSERT_EQ(PointCounts(f.e), (std::vector<int32_t>{4, 4}));
    EXPECT_NEAR(f.e.VisualBoundingBox(1).Right, 250, 1e-6);
  }
  {
    // Decomposing the selected component: its paths come selected, placed by its matrix.
    Font f;
    f.AddComponent(300);
    f.AddComponent(600);
    TElementSelection s;
    s.AddSelection(1);
    f.e.DecomposeSelectedComponents(s);
    ASSERT_EQ(PointCounts(f.e), (std::vector<int32_t>{-1, 4}));
    EXPECT_TRUE(f.e[1].Selected());
    EXPECT_NEAR(f.e.VisualBoundingBox(1).Left, 600, 1e-6);
    // Fills the selection from the flags the elements carry themselves, here the one set on the
    // decomposed path.
    f.e.UpdateSelection(s);
    EXPECT_EQ(s.Items(), (std::vector<int32_t>{1}));
    f.e.MoveGlyph(&f.square, 5, 0);
    EXPECT_EQ(f.e[0].AsComponent()->Component().offsetX, 305);
    TGlyphLayerMaster& square = f.square.Layers()[0];
    // The left side bearing is set to 7 while the outline still starts at 0. ProcessMemberHorDiff
    // adds the difference, 0 - 7, to the component's offset, taking it from 305 to 298.
    square.Metrics().InitHmtxMetrics(square.Outline().BoundingBox().Left + 7, square.Metrics().ValueAW());
    f.e.ProcessMemberHorDiff();
    EXPECT_EQ(f.e[0].AsComponent()->Component().offsetX, 298);
    EXPECT_FALSE(f.e.ContainsScaledComponent());
    EXPECT_FALSE(f.e.ContainsMarkedComponent());
    // The mark is set on the glyph the component refers to, not on the component itself.
    f.square.DoFlagChange({gfUsedBy}, {});
    EXPECT_TRUE(f.e.ContainsMarkedComponent());
    // Only components whose glyphs place their own members are handed on, each as it comes.
    TGlyphContainer& placing = f.font.AddGlyph(u"placing");
    placing.SetAutoAttach(true);
    f.e.AddComponent().Component().SetGlyph(&placing);
    AddSquare(f.glyph.MainOutline(), 2000, 10);
    f.e.AddComponent().Component().SetGlyph(&placing);
    std::vector<TGlyphContainer*> handed;
    // The first component, whose glyph has no auto attach, is passed over, and a glyph used twice
    // is handed on twice.
    f.e.ComponentsAutoAttach([&](TGlyphContainer& g) { handed.push_back(&g); });
    EXPECT_EQ(handed, (std::vector<TGlyphContainer*>{&placing, &placing}));
  }
  {
    // Point matching: the member moves so that its point Match2 lands on the outline's point
    // Match1; a Match1 beyond the outline's points leaves the offset and sets the flag only.
    Font f;
    AddSquare(f.glyph.MainOutline(), 1000, 10);  // points 0..3: (1000,0) (1000,10) (1010,10) (1010,0)
    TCompositeMember& m = f.AddComponent();
    // With AreXYValues false the member is placed by a pair of point numbers instead of its
    // offsets. Point 2 of the outline is (1010,10) and point 0 of the square glyph is (0,0), so
    // the offset becomes their difference, 1010 and 10.
    m.AreXYValues = false;
    m.Match1 = 2;
    m.Match2 = 0;
    TCompositeMember& far = f.AddComponent();
    far.AreXYValues = false;
    far.Match1 = 100;
    f.e.FixAllNotAreXYValues();
    EXPECT_TRUE(m.AreXYValues);
    EXPECT_EQ(m.offsetX, 1010);
    EXPECT_EQ(m.offsetY, 10);
    EXPECT_TRUE(far.AreXYValues);
    EXPECT_EQ(far.offsetX, 0);
  }
}

}  // namespace
}  // namespace vm::fe
