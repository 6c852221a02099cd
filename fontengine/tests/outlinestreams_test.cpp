// The outline's element list and members in the editor's streams and as editing operations: every
// glyph of DejaVuSans survives the project form byte for byte (its 'glyf' entry, which the 'glyf'
// tests hold to fontTools, is written the same after the round trip); the font-independent form
// moves composites to LiberationSans by glyph name; damaged streams raise and leave the rest as it
// was; decomposition, flattening and per-element transforms keep the shapes where they belong.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "fontengine/container/expression.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/testloader.h"
#include "fontengine/tests/varfont.h"

namespace vm::fe {
namespace {

using testing::AddSquare;
using testing::LoadTestFont;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kLiberation = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

std::vector<uint8_t> Project(const TOutlineBase& aOutline) {
  TMemoryStream s;
  aOutline.PreciseSaveToStreamEx(s);
  return s.Bytes();
}

std::vector<uint8_t> Glyf(TOutlineBase& aOutline) {
  TMemoryStream s;
  aOutline.SaveToStreamTTF(s, aOutline.HasOverlapFlag(), true);
  return s.Bytes();
}

TCM Identity() {
  TCM m;
  IdentityMatrix(m);
  return m;
}

std::vector<std::u16string> MemberNames(const TOutlineBase& aOutline) {
  std::vector<std::u16string> names;
  for (const TCompositeMember* m : aOutline.Elements().OutlineComponents())
    names.push_back(m->Glyph() ? std::u16string(m->Glyph()->Name) : u"?");
  return names;
}

TEST(OutlineStreams, EveryDejaVuGlyphSurvivesTheProjectFormByteForByte) {
  testing::TLoadedFont a = LoadTestFont(kDejaVu), b = LoadTestFont(kDejaVu);
  ASSERT_GT(a.Font->GlyphCount(), 5000);
  int32_t composites = 0;
  for (int32_t g = 0; g < a.Font->GlyphCount(); ++g) {
    TOutlineBase& from = a.Font->Glyph(g).MainOutline();
    TOutlineBase& to = b.Font->Glyph(g).MainOutline();
    to.Clear();
    TMemoryStream s(Project(from));
    to.PreciseLoadFromStreamEx(s, 14);
    ASSERT_EQ(s.Position(), s.Size()) << g;
    ASSERT_EQ(Project(to), Project(from)) << g;
    if (to.HasComposites()) {
      ++composites;
      // The project form keeps a member's glyph, matrix and direction, not its 'glyf' flags:
      // with those copied over, the entry is written the same.
      const auto& src = from.Elements().OutlineComponents();
      const auto& dst = to.Elements().OutlineComponents();
      for (size_t i = 0; i < dst.size(); ++i) {
        ASSERT_EQ(dst[i]->Glyph()->FontContainer(), b.Font.get());
        dst[i]->UseRound = src[i]->UseRound;
        dst[i]->UseMetrics = src[i]->UseMetrics;
        dst[i]->OverlapCompound = src[i]->OverlapCompound;
        dst[i]->ScaledComponentOffset = src[i]->ScaledComponentOffset;
        dst[i]->UnscaledComponentOffset = src[i]->UnscaledComponentOffset;
      }
    }
    // The source keeps the box its entry carried; both are computed from their points here.
    from.CalcBoundingBoxes();
    to.CalcBoundingBoxes();
    ASSERT_EQ(Glyf(to), Glyf(from)) << g;
  }
  EXPECT_GT(composites, 100);
}

TEST(OutlineStreams, TheUniversalFormPlacesMembersByNameAndDropsThoseTheFontLacks) {
  testing::TLoadedFont dejavu = LoadTestFont(kDejaVu, true), liberation = LoadTestFont(kLiberation, true);
  TGlyphContainer *from = nullptr, *to = nullptr, *aacute = nullptr, *target = nullptr;
  ASSERT_TRUE(dejavu.Font->GlyphByName(u"Ccedilla", from));
  ASSERT_TRUE(liberation.Font->GlyphByName(u"Ccedilla", to));
  ASSERT_EQ(MemberNames(from->MainOutline()), (std::vector<std::u16string>{u"C", u"cedilla"}));

  TMemoryStream s;
  from->MainOutline().SaveToUniversalStream(s);
  s.SetPosition(0);
  to->MainOutline().LoadFromUniversalStream(s);
  EXPECT_EQ(MemberNames(to->MainOutline()), (std::vector<std::u16string>{u"C", u"cedilla"}));
  const auto& src = from->MainOutline().Elements().OutlineComponents();
  const auto& dst = to->MainOutline().Elements().OutlineComponents();
  for (size_t i = 0; i < src.size(); ++i) {
    EXPECT_EQ(dst[i]->Glyph()->FontContainer(), liberation.Font.get());
    EXPECT_EQ(dst[i]->Matrix(), src[i]->Matrix());
  }

  // DejaVu's Aacute places "Acute", which LiberationSans does not have: that member is read and
  // dropped, and the stream goes on with the instructions after it.
  ASSERT_TRUE(dejavu.Font->GlyphByName(u"Aacute", aacute));
  ASSERT_TRUE(liberation.Font->GlyphByName(u"Aacute", target));
  TMemoryStream t;
  aacute->MainOutline().SaveToUniversalStream(t);
  t.SetPosition(0);
  target->MainOutline().LoadFromUniversalStream(t);
  EXPECT_EQ(MemberNames(target->MainOutline()), (std::vector<std::u16string>{u"A"}));
  EXPECT_EQ(t.Position(), t.Size());

  // The same rule as a copy of elements between the fonts, and a member that would close a cycle:
  // "A" placed into "A" itself.
  TGlyphContainer* a = nullptr;
  ASSERT_TRUE(liberation.Font->GlyphByName(u"A", a));
  TOutlineElements& ae = a->MainOutline().Elements();
  const int32_t before = ae.Count();
  EXPECT_EQ(ae.AddElement(aacute->MainOutline().Elements()[0]), nullptr);
  EXPECT_EQ(ae.Count(), before);
  TOutlineElements& te = target->MainOutline().Elements();
  te.AssignUniversal(aacute->MainOutline().Elements());
  EXPECT_EQ(MemberNames(target->MainOutline()), (std::vector<std::u16string>{u"A"}));
}

struct SmallFont {
  TFontContainer font;
  TGlyphContainer& square = font.AddGlyph(u"square");
  TGlyphContainer& pair = font.AddGlyph(u"pair");
  TGlyphContainer& top = font.AddGlyph(u"top");
  SmallFont() {
    AddSquare(square.MainOutline(), 0, 100);
    pair.MainOutline().AddGlyphMember(&square);
    pair.MainOutline().AddGlyphMember(&square);
    pair.MainOutline().Elements().MoveElement(1, 200, 0);
    top.MainOutline().AddGlyphMember(&pair);
    top.MainOutline().Elements().MoveElement(0, 0, 50);
    AddSquare(top.MainOutline(), 1000, 10);
  }
};

std::vector<uint8_t> Bytes(std::initializer_list<int> aValues) {
  std::vector<uint8_t> b;
  for (int v : aValues) b.push_back(static_cast<uint8_t>(v));
  return b;
}

TEST(OutlineStreams, DamagedProjectStreamsRaiseAndLeaveWhatWasReadBefore) {
  SmallFont f;
  TOutlineElements& e = f.top.MainOutline().Elements();
  TMemoryStream good;
  e.SaveToStreamEx(good);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> badType = good.Bytes();
  badType[4] = 7;  // the first element's type
  std::vector<uint8_t> farGlyph = good.Bytes();
  farGlyph[5] = 99;  // the member's glyph index
  const Case cases[] = {
      {"count past the bytes", Bytes({0xFF, 0xFF, 0xFF, 0x0F, 1})},
      {"negative count", Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {"unknown element type", badType},
      {"glyph outside the font", farGlyph},
  };
  for (const Case& c : cases) {
    TOutlineElements target(&f.square.MainOutline());
    AddSquare(f.square.MainOutline(), 0, 1);
    const int32_t before = target.Count();
    TMemoryStream s(c.bytes);
    EXPECT_ANY_THROW(target.LoadFromStreamEx(s)) << c.name;
    // A count that cannot be there is refused before the list is emptied.
    if (c.bytes.size() <= 5) {
      EXPECT_EQ(target.Count(), before) << c.name;
    }
  }
  try {
    TOutlineElements target(&f.square.MainOutline());
    TMemoryStream s(badType);
    target.LoadFromStreamEx(s);
    FAIL();
  } catch (const FontException& x) {
    EXPECT_STREQ(x.what(), "Unexpected element type");
  }
  try {
    TOutlineElements target(&f.square.MainOutline());
    TMemoryStream s(farGlyph);
    target.LoadFromStreamEx(s);
    FAIL();
  } catch (const EListError&) {
  }
  // Instructions announced past the end of the stream.
  TOutlineBase o(&f.square);
  TMemoryStream s(Bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}));
  EXPECT_THROW(o.PreciseLoadFromStreamEx(s, 14), EReadError);
  EXPECT_TRUE(o.Instructions().empty());
}

TEST(OutlineStreams, OlderSimpleAndCompositeRecordsReadIntoTheElementModel) {
  SmallFont f;
  // Version 6: kind 1, two contours, a point box, the contours in their internal form, three
  // instruction bytes.
  TMemoryStream s;
  WriteByte(s, 1);
  WriteInt16BE(s, 2);
  WriteDoubleRect(s, TDoubleRect{0, 0, 100, 100});
  for (int i = 0; i < 2; ++i) {
    TContour c(bcQuadraticTTF);
    c.AddNewPointDouble(i, 0, true);
    c.AddNewPointDouble(i, 10, false);
    c.AddNewPointDouble(i + 10, 10, true);
    c.SaveToStream(s);
  }
  WriteUInt16BE(s, 3);
  for (uint8_t b : {0xB0, 0x01, 0x2C}) WriteByte(s, b);
  s.SetPosition(0);
  TOutlineBase simple(&f.square);
  simple.PreciseLoadFromStreamEx(s, 6);
  EXPECT_EQ(simple.NumberOfContours(), 2);
  EXPECT_EQ(simple.NumberOfPoints(), 6);
  EXPECT_EQ(simple.Instructions(), (std::vector<uint8_t>{0xB0, 0x01, 0x2C}));

  // A composite record: -1, a box, one legacy member placing glyph 0 at (30, -20).
  TMemoryStream c;
  WriteByte(c, 2);
  WriteInt16BE(c, -1);
  WriteDoubleRect(c, TDoubleRect{});
  WriteUInt16BE(c, 1);
  WriteUInt16BE(c, 0);
  for (int i = 0; i < 5; ++i) WriteByte(c, i == 0 || i == 4);
  for (double v : {1.0, 1.0, 0.0, 0.0, 30.0, -20.0}) WriteDouble(c, v);
  WriteInt16BE(c, 0);
  WriteInt16BE(c, 0);
  for (int i = 0; i < 3; ++i) WriteByte(c, 0);
  WriteUInt16BE(c, 0);
  c.SetPosition(0);
  TOutlineBase composite(&f.top);
  composite.PreciseLoadFromStreamEx(c, 8);
  ASSERT_EQ(MemberNames(composite), (std::vector<std::u16string>{u"square"}));
  const TCompositeMember& m = *composite.Elements().OutlineComponents()[0];
  EXPECT_EQ(m.offsetX, 30);
  EXPECT_EQ(m.offsetY, -20);
  EXPECT_TRUE(m.UseMetrics);

  // Contour counts the records cannot have.
  TMemoryStream zero;
  WriteByte(zero, 1);
  WriteInt16BE(zero, 0);
  zero.SetPosition(0);
  try {
    simple.PreciseLoadFromStreamEx(zero, 6);
    FAIL();
  } catch (const FontException& x) {
    EXPECT_STREQ(x.what(), "Simple Glyph with 0 number of contours");
  }
  TMemoryStream two;
  WriteByte(two, 2);
  WriteInt16BE(two, 2);
  two.SetPosition(0);
  try {
    simple.PreciseLoadFromStreamEx(two, 8);
    FAIL();
  } catch (const FontException& x) {
    EXPECT_STREQ(x.what(), "Composite Glyph with 2 number of contours");
  }
}

// The legacy member record's match points are 16-bit: numbers past 127 and 255 come back whole,
// and the negative values an 8-bit writer left for points 128..255 read as those points.
TEST(CompositeMember, TheLegacyRecordKeepsMatchPointsPast127) {
  const struct {
    int16_t Stored1, Stored2;
    uint16_t Match1, Match2;
  } cases[] = {{2, 0, 2, 0}, {150, 300, 150, 300}, {-56, -1, 200, 255}, {-128, 127, 128, 127}, {-129, 32767, 65407, 32767}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Stored1 << " " << c.Stored2);
    TMemoryStream s;
    WriteUInt16BE(s, 7);
    for (int i = 0; i < 5; ++i) WriteByte(s, 0);
    for (double v : {1.0, 1.0, 0.0, 0.0, 0.0, 0.0}) WriteDouble(s, v);
    WriteInt16BE(s, c.Stored1);
    WriteInt16BE(s, c.Stored2);
    for (int i = 0; i < 3; ++i) WriteByte(s, 0);
    s.SetPosition(0);
    TCompositeMember m;
    m.LoadFromStream(s);
    EXPECT_EQ(m.GlyphIndexOrg, 7);
    EXPECT_FALSE(m.AreXYValues);
    EXPECT_EQ(m.Match1, c.Match1);
    EXPECT_EQ(m.Match2, c.Match2);
    EXPECT_EQ(s.Position(), s.Size());
  }
}

TEST(OutlineStreams, IndexRecordsRestoreAnOrderAfterTheElementsWereReordered) {
  SmallFont f;
  TOutlineElements& e = f.top.MainOutline().Elements();
  AddSquare(f.top.MainOutline(), 2000, 5);
  const std::vector<uint8_t> before = Project(f.top.MainOutline());
  // Saved indexes: [2, 0, 1] means the element now first goes to position 2, and so on.
  e.ForceValidIndexes();
  TMemoryStream s;
  for (int32_t v : {2, 0, 1}) WriteInteger(s, v);
  s.SetPosition(0);
  e.RestoreIndexesFromStream(s);
  TOutlineComponent* c = nullptr;
  EXPECT_TRUE(e.ElementAsComponent(2, c));
  // Saving the indexes the elements had before the sort and restoring them reverts it.
  TMemoryStream back;
  e.SaveIndexesToStream(back);
  back.SetPosition(0);
  e.RestoreIndexesFromStream(back);
  EXPECT_EQ(Project(f.top.MainOutline()), before);
}

TEST(OutlineElements, DecomposingAndFlatteningKeepTheShapeWhereItWas) {
  SmallFont f;
  TOutlineBase& top = f.top.MainOutline();
  TOutlineContours whole;
  ASSERT_TRUE(top.ConvertToSimple(whole));
  ASSERT_EQ(whole.Count(), 3);
  const TDoubleRect box = top.BoundingBox();
  EXPECT_EQ(top.NumberOfComponentDepth(), 2);

  // Flattening: one level of components, each placing the square, at the composed offsets.
  top.FlattenComponents();
  EXPECT_EQ(top.NumberOfComponentDepth(), 1);
  ASSERT_EQ(MemberNames(top), (std::vector<std::u16string>{u"square", u"square"}));
  EXPECT_EQ(top.Elements().OutlineComponents()[1]->offsetX, 200);
  EXPECT_EQ(top.Elements().OutlineComponents()[1]->offsetY, 50);
  EXPECT_EQ(top.BoundingBox(), box);

  // DecomposeElement(0) of [component, component, path]: the rest keep their places and the
  // decomposed path goes last.
  top.Elements().DecomposeElement(0);
  ASSERT_EQ(top.Elements().Count(), 3);
  EXPECT_EQ(top.Elements()[0].ElementType(), etComponent);
  EXPECT_EQ(top.Elements()[1].ElementType(), etPath);
  EXPECT_EQ(top.Elements()[2].ElementType(), etPath);
  EXPECT_EQ(top.BoundingBox(), box);
  top.Decompose();
  EXPECT_EQ(top.GlyphType(), gtSimple);
  EXPECT_EQ(top.BoundingBox(), box);
  // The glyphs placed before are unchanged.
  EXPECT_EQ(f.pair.MainOutline().NumberOfComponentsElements(), 2);
}

TEST(OutlineElements, PerElementTransformsHoldEachElementsOwnCorner) {
  SmallFont f;
  TOutlineBase& pair = f.pair.MainOutline();
  AddSquare(pair, 500, 40);
  const std::vector<uint8_t> before = Project(pair);
  pair.Elements().TransMatrixSolo(Identity(), ckLeftBottom);
  EXPECT_EQ(Project(pair), before);

  std::vector<TDoubleRect> boxes;
  for (int32_t i = 0; i < pair.Elements().Count(); ++i) boxes.push_back(pair.Elements().VisualBoundingBox(i));
  pair.DoTransformScalePerContour(2, 2, ckLeftBottom);
  for (int32_t i = 0; i < pair.Elements().Count(); ++i) {
    const TDoubleRect now = pair.Elements().VisualBoundingBox(i);
    const TCoordinatePoint was = GetCornerPoint(boxes[i], ckLeftBottom), is = GetCornerPoint(now, ckLeftBottom);
    EXPECT_NEAR(is.X, was.X, 1e-9) << i;
    EXPECT_NEAR(is.Y, was.Y, 1e-9) << i;
    EXPECT_NEAR(now.Right - now.Left, 2 * (boxes[i].Right - boxes[i].Left), 1e-9) << i;
  }
  // Directions: a path reverses, a component toggles its flag; twice is where it started.
  const std::vector<uint8_t> scaled = Project(pair);
  pair.Elements().ChangeContourDirections();
  EXPECT_TRUE(pair.Elements().OutlineComponents()[0]->OppositeDirection);
  EXPECT_NE(Project(pair), scaled);
  pair.Elements().ChangeContourDirections();
  EXPECT_EQ(Project(pair), scaled);
}

TEST(OutlineElements, LookupsByNameAndByGlobalPointNumber) {
  SmallFont f;
  TOutlineElements& pair = f.pair.MainOutline().Elements();
  AddSquare(f.pair.MainOutline(), 500, 40);
  AddSquare(f.pair.MainOutline(), 900, 40);
  EXPECT_EQ(pair.FindFirst(u"square"), 0);
  EXPECT_EQ(pair.FindLast(u"square"), 1);
  EXPECT_EQ(pair.FindFirst(u"Square"), -1);
  TTrueTypePoint* p = nullptr;
  ASSERT_TRUE(pair.GetNode(5, p));  // components are skipped: the second square's second point
  EXPECT_EQ(p->Coordinate.X, 900);
  EXPECT_EQ(p->Coordinate.Y, 40);
  EXPECT_FALSE(pair.GetNode(8, p));
  EXPECT_FALSE(pair.GetNode(0, 0, p));  // a component
  ASSERT_TRUE(pair.GetNode(2, 3, p));
  EXPECT_EQ(p->Coordinate.X, 540);
}

TEST(OutlineElements, CompositeNamesComeFromTheComponentsCodePoints) {
  TFontContainer font;
  TGlyphContainer& f = font.AddGlyph(u"glyph1");
  TGlyphContainer& i = font.AddGlyph(u"i");
  TGlyphContainer& cy = font.AddGlyph(u"a-cy");
  TGlyphContainer& grek = font.AddGlyph(u"alpha-grek");
  font.AddCharacter(0x66, f.Index());  // named by its code point: "f"
  struct Case {
    std::vector<TGlyphContainer*> members;
    const char16_t* name;
  } cases[] = {{{&f, &i}, u"f_i"}, {{&i}, u"i"}, {{}, u""}, {{&cy, &i}, u"a_i-cy"}, {{&cy, &grek}, u""}};
  for (const Case& c : cases) {
    TGlyphContainer& g = font.AddGlyph(u"composite");
    for (TGlyphContainer* m : c.members) g.MainOutline().AddGlyphMember(m);
    EXPECT_EQ(g.MainOutline().Elements().GenerateGlyphName(), c.name);
  }
}

TEST(CompositeMember, InfoAndTheRecordsOfTheProjectForm) {
  SmallFont f;
  struct Case {
    TCM matrix;
    const char* info;
  };
  const Case cases[] = {
      {{1, 0, 0.4, 0, 1, -0.4, 0, 0, 1}, "glyph square, position: (0, 0)"},
      {{1, 0, 12.5, 0, 1, -7, 0, 0, 1}, "glyph square, position: (12, -7)"},
      {{0.5, 0, 0, 0, 2, 0, 0, 0, 1}, "glyph square, position: (0, 0) scale: (50.0000%, 200.0000%)"},
      {{0, -1, 0, 1, 0, 0, 0, 0, 1}, "glyph square, position: (0, 0) rotate: (90.0000 degrees)"},
  };
  for (const Case& c : cases) {
    TCompositeMember m;
    m.SetGlyph(&f.square);
    m.SetMatrix(c.matrix);
    EXPECT_EQ(m.Info(), c.info);
  }
  TCompositeMember m;
  m.SetGlyph(&f.top);
  m.SetMatrix({0.25, 0.5, 10, -0.5, 0.75, 20, 0, 0, 1});
  m.OppositeDirection = true;
  TMemoryStream s;
  m.SaveToStreamEx(s);
  EXPECT_EQ(s.Size(), 4 + 9 * 8 + 1);
  s.SetPosition(0);
  TCompositeMember back;
  back.LoadFromStreamEx(s);
  EXPECT_EQ(back.GlyphIndexOrg, f.top.Index());
  EXPECT_EQ(back.Matrix(), m.Matrix());
  EXPECT_TRUE(back.OppositeDirection);
}

// ---- layer streams ----

// A font of DejaVuSans' glyphs with a weight axis and a second master, whose layers are the default
// ones moved: each glyph has two layers to write.
struct TwoMasterFont {
  testing::TLoadedFont loaded = LoadTestFont(kDejaVu);
  TFontContainer& font = *loaded.Font;
  TFontMaster* bold;
  TwoMasterFont() {
    bold = &testing::AddWeightMaster(font, 400, 400, 900);
  }
  void AddBoldLayers(int32_t aEvery) {
    for (int32_t g = 0; g < font.GlyphCount(); g += aEvery) {
      TGlyphLayers& layers = font.Glyph(g).Layers();
      TGlyphLayerMaster& b = layers.AddMaster(bold);
      b.Outline().Assign(layers[0].Outline());
      b.Outline().MoveOutline(7, -3);
      b.Metrics().InitAW(1000 + g);
      b.Metrics().SetExpressionLSB(u"lsb(\"A\") + 10");
      b.Metrics().SetTargetLSB(etLayer);
      b.TagObject().SetTagIndex(g % 3);
      if (g % 5 == 0) b.CopyToMask(false);
    }
  }
};

std::vector<uint8_t> Layers(const TGlyphLayers& aLayers) {
  TMemoryStream s;
  aLayers.SaveToStreamQS14(s);
  return s.Bytes();
}

TEST(LayerStreams, EveryLayerOfATwoMasterDejaVuSurvivesTheProjectForm) {
  TwoMasterFont a, b;
  a.AddBoldLayers(3);
  int32_t masks = 0;
  for (int32_t g = 0; g < a.font.GlyphCount(); ++g) {
    const std::vector<uint8_t> bytes = Layers(a.font.Glyph(g).Layers());
    TMemoryStream s(bytes);
    TGlyphLayers& into = b.font.Glyph(g).Layers();
    into.LoadGlyphFromStreamQS14(s, 14);
    ASSERT_EQ(s.Position(), s.Size()) << g;
    ASSERT_EQ(into.Count(), a.font.Glyph(g).Layers().Count()) << g;
    ASSERT_EQ(Layers(into), bytes) << g;
    if (into.Count() > 1) {
      EXPECT_EQ(into[1].Master(), b.bold);
      EXPECT_EQ(into[1].Metrics().TargetLSB(), etLayer);
      EXPECT_EQ(into[1].TagObject().TagIndex(), g % 3);
      masks += into[1].HasMask() && into[1].Mask().Outline.Elements().Count() > 0;
    }
  }
  EXPECT_GT(masks, 100);
}

TEST(LayerStreams, OlderVersionsReadLessAndBadRecordsRaise) {
  TwoMasterFont f;
  f.AddBoldLayers(1000);
  TGlyphLayers& a = f.font.Glyph(0).Layers();
  const std::vector<uint8_t> v14 = Layers(a);

  // Version 5: the older outline record (here its empty kind), no mask, no expressions.
  TGlyphLayerNew& bold = a[1];
  TMemoryStream old;
  bold.TagObject().SaveToStream(old);
  WriteByte(old, 0);
  WriteSingle(old, 0);
  WriteSingle(old, 640);
  WriteSingle(old, 0);
  WriteSingle(old, 0);
  old.SetPosition(0);
  TGlyphLayerNew& target = f.font.Glyph(1).Layers()[0];
  target.LoadFromStreamQS14(old, 5);
  EXPECT_EQ(old.Position(), old.Size());
  EXPECT_EQ(target.Metrics().ValueAW(), 640);
  EXPECT_EQ(target.Metrics().TargetLSB(), etValue);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> farMaster = v14;
  farMaster[4] = 9;  // the first layer's master index
  std::vector<uint8_t> badTarget = v14;
  badTarget.back() = 7;  // the last layer's AH target
  const Case cases[] = {
      {"more layers than bytes", Bytes({0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0})},
      {"negative count", Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {"master outside the list", farMaster},
      {"unknown expression target", badTarget},
      {"truncated", std::vector<uint8_t>(v14.begin(), v14.begin() + static_cast<std::ptrdiff_t>(v14.size() / 2))},
  };
  for (const Case& c : cases) {
    TMemoryStream s(c.bytes);
    EXPECT_ANY_THROW(f.font.Glyph(2).Layers().LoadGlyphFromStreamQS14(s, 14)) << c.name;
  }
}

TEST(LayerStreams, TheUndoRecordKeepsTheLayersOfMastersAboutToGo) {
  TwoMasterFont f;
  f.AddBoldLayers(1);
  TGlyphLayers& layers = f.font.Glyph(36).Layers();
  TMemoryStream none;
  layers.SaveToUndoStreamMasters(none);
  EXPECT_EQ(none.Bytes(), Bytes({0, 0, 0, 0}));

  const std::vector<uint8_t> before = Layers(layers);
  f.bold->MarkForDeletion();
  TMemoryStream undo;
  layers.SaveToUndoStreamMasters(undo);
  layers.Delete(1);
  undo.SetPosition(0);
  layers.LoadFromUndoStreamMasters(undo);
  EXPECT_EQ(Layers(layers), before);

  // The outline-only form goes back into the layers there are.
  TMemoryStream outlines;
  layers.OutlinesSaveToStream(outlines);
  layers[1].Outline().Clear();
  outlines.SetPosition(0);
  layers.OutlinesLoadFromStream(outlines);
  EXPECT_EQ(Layers(layers), before);
}

// ---- the container's glyph, character and variation-sequence blocks ----

std::vector<uint8_t> Blocks(TFontContainer& aFont) { return vm::fe::testing::ProjectBlocks(aFont); }

// The DejaVuSans fixture with names, characters, glyph properties, colour layers, an SVG document
// and variation sequences; the target is a fresh font with the same masters and tags.
struct BlockFonts {
  TwoMasterFont a, b;
  BlockFonts() {
    a.AddBoldLayers(4);
    std::istringstream names(testing::GlyfOracle("order " + vm::testing::ShellQuote(kDejaVu)));
    std::string name;
    for (int32_t g = 0; std::getline(names, name); ++g) a.font.Glyph(g).SetName(std::u16string(name.begin(), name.end()));
    for (int32_t cp = 0x20; cp < 0x7F; ++cp) a.font.AddCharacter(cp, cp - 0x1D);
    a.font.AddCharacter(0x41, 5);  // a second mapping of one code point
    for (TFontContainer* f : {&a.font, &b.font}) {
      f->Palettes().Add({0xFFFF0000, 0xFF0000FF});
      f->TagSettings().ForceColor(0xFF00FF00);
    }
    TGlyphContainer& g = a.font.Glyph(36);
    g.SetGlyphNote(u"a note");
    g.SetLastChange(LongDateTimeToDateTime(3900000000));
    g.SetOTType(gotBase);
    g.SetLigaCompCount(2);
    g.SetExportOptions({eoAll, eoDesktop});
    g.SetAutoAttach(true);
    g.SetExpression(edAW, u"aw(\"B\")");
    g.TagObject().SetTagIndex(0);
    g.ColorGlyphs().Add(&a.font.Glyph(37), 1);
    g.ColorGlyphs().Add(&a.font.Glyph(38), 0xFFFF);
    g.SetColorSVGDocument({'<', 's', 'v', 'g', '/', '>'});
    a.font.UniVarSequences().AddSequence(0x8FBB, 0xFE00, &a.font.Glyph(40));
  }
};

TEST(ProjectBlocks, DejaVuWithTwoMastersSavesLoadsIntoAFreshFontAndSavesTheSameBytes) {
  BlockFonts f;
  const std::vector<uint8_t> bytes = Blocks(f.a.font);
  // Loading sends nothing.
  struct Recorder : IFontContainerEventListener {
    int events = 0;
    void BeginDispatch(TFontContainerEventManager*) override { ++events; }
    void EndDispatch(TFontContainerEventManager*) override { ++events; }
    void FontChanged(TFontContainerEventManager*, TFontChangeStates) override { ++events; }
    void GlyphsInserted(TFontContainerEventManager*, const TGlyphListRef&) override { ++events; }
    void GlyphsChanged(TFontContainerEventManager*, const TGlyphListRef&) override { ++events; }
    void GlyphsDeleted(TFontContainerEventManager*, const TGlyphListRef&) override { ++events; }
    void GlyphPropertiesChanged(TFontContainerEventManager*, const TGlyphListRef&) override { ++events; }
    void GlyphOutlineSelectionChanged(TFontContainerEventManager*, const TGlyphListRef&) override { ++events; }
    void GlyphSyncSelection(TFontContainerEventManager*) override { ++events; }
  } recorder;
  TMemoryStream s(bytes);
  TFontContainer& into = f.b.font;
  into.AddListener(&recorder);
  into.LoadGlyphOutlinesFromStreamQS14(s);
  into.LoadChararactersFromStream(s);
  into.LoadUVSFromStream(s);
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_EQ(recorder.events, 0);
  into.RemoveListener(&recorder);
  ASSERT_EQ(into.GlyphCount(), f.a.font.GlyphCount());
  EXPECT_EQ(Blocks(into), bytes);

  const TGlyphContainer& g = into.Glyph(36);
  EXPECT_EQ(g.Name, u"A");
  EXPECT_EQ(g.GlyphNote(), u"a note");
  EXPECT_TRUE(into.Glyph(35).GlyphNote().empty());
  // The record's seconds since 1904 are a date-time in days since 1899-12-30 (1462 days apart).
  EXPECT_DOUBLE_EQ(g.LastChange(), 1462 + 3900000000 / 86400.0);
  EXPECT_EQ(g.ColorGlyphs().Count(), 2);
  EXPECT_EQ(g.ColorGlyphs()[0].Glyph(), &into.Glyph(37));
  EXPECT_EQ(g.ColorSVGDocument().size(), 6u);
  EXPECT_EQ(into.Glyph(36).Layers().Count(), 2);
  TGlyphContainer* mapped = nullptr;
  EXPECT_TRUE(into.GlyphByCodepoint(0x42, mapped));
  EXPECT_EQ(mapped, &into.Glyph(0x42 - 0x1D));
  EXPECT_EQ(into.Characters().Count(), 0x7F - 0x20 + 1);  // both mappings of U+0041
  // Composites are connected in the loaded font.
  TGlyphContainer* aacute = nullptr;
  ASSERT_TRUE(into.GlyphByName(u"Aacute", aacute));
  EXPECT_EQ(MemberNames(aacute->MainOutline()), (std::vector<std::u16string>{u"A", u"Acute"}));
  EXPECT_EQ(aacute->MainOutline().Elements().OutlineComponents()[0]->Glyph()->FontContainer(), &into);
}

TEST(ProjectBlocks, GlyphRecordsArePaddedAndDamagedBlocksRaiseBeforeTheGlyphsChange) {
  TFontContainer font;
  for (const char16_t* n : {u"a", u"bb", u"c"}) font.AddGlyph(n);
  TMemoryStream s;
  font.SaveGlyphOutlinesToProjectStream(s);
  TMemoryStream r(s.Bytes());
  std::vector<int32_t> ends;
  r.SetPosition(12);
  for (int i = 0; i < 3; ++i) ends.push_back(ReadInteger(r));
  for (int32_t e : ends) EXPECT_EQ(e % 4, 0) << e;
  EXPECT_LT(ends[0], ends[1]);
  EXPECT_EQ(ends[2], static_cast<int32_t>(s.Size()));

  const std::vector<uint8_t> good = s.Bytes();
  std::vector<uint8_t> longCount = good, badEnd = good, badOffset = good;
  longCount[4] = 0xFF;  // glyph count
  badEnd[12] = 0x01, badEnd[13] = 0x10;  // the first end offset past the stream
  badOffset[24 + 4 + 2] = 0x7F;  // the first record's layer offset, past the record
  for (const auto& bytes : {longCount, badEnd, badOffset,
                            std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() - 3))}) {
    TFontContainer target;
    target.AddGlyph(u"kept");
    TMemoryStream in(bytes);
    EXPECT_ANY_THROW(target.LoadGlyphOutlinesFromStreamQS14(in));
    EXPECT_FALSE(target.IsUpdating());
  }
  // A refused offset table leaves the glyphs as they were.
  TFontContainer target;
  target.AddGlyph(u"kept");
  TMemoryStream in(badEnd);
  EXPECT_ANY_THROW(target.LoadGlyphOutlinesFromStreamQS14(in));
  ASSERT_EQ(target.GlyphCount(), 1);
  EXPECT_EQ(target.Glyph(0).Name, u"kept");

  // Character pairs naming a glyph outside the list raise; sequences are skipped.
  TMemoryStream chars;
  WriteInt32BE(chars, 1);
  WriteInt32BE(chars, 0x41);
  WriteInt32BE(chars, 3);
  chars.SetPosition(0);
  EXPECT_THROW(font.LoadChararactersFromStream(chars), EListError);
  TMemoryStream uvs;
  WriteInt32BE(uvs, 2);
  for (int32_t v : {0x8FBB, 0xFE00, 7, 0x8FBB, 0xFE01, 1}) WriteInt32BE(uvs, v);
  uvs.SetPosition(0);
  font.LoadUVSFromStream(uvs);
  ASSERT_EQ(font.UniVarSequences().Count(), 1);
  EXPECT_EQ(font.UniVarSequences()[0].Selector, 0xFE01);
}

// ---- the whole project stream ----

std::vector<uint8_t> ProjectStream(TFontContainer& aFont) {
  TMemoryStream s;
  aFont.SaveToProjectStreamEx(s);
  return s.Bytes();
}

std::unique_ptr<TFontContainer> LoadProject(const std::vector<uint8_t>& aBytes) {
  TMemoryStream s(aBytes);
  return TFontContainer::LoadFromProjectStreamEx(s);
}

TEST(ProjectStream, DejaVuAndInterVariableLoadIntoFreshFontsAndSaveTheSameBytes) {
  BlockFonts dejavu;
  dejavu.a.font.VariationAxes()[0].Names.ForceName(u"Weight");
  dejavu.a.font.VariationAxes()[0].AddMap(400, 380);
  dejavu.a.font.GaspRanges().Generate(400);
  dejavu.a.font.UnknownTables().Add("ZZZZ").MemoryStream().Bytes() = {1, 2, 3};
  dejavu.a.font.HintingTables().Add("fpgm").MemoryStream().Bytes() = {0xB0, 0x00};

  std::unique_ptr<testing::TVarTestFont> inter = testing::LoadVarTestFont(testing::kInterVariable);
  ASSERT_TRUE(inter && inter->Font);
  for (int32_t a = 0; a < inter->Axes.Count(); ++a) {
    inter->Font->VariationAxes().AddAxis(inter->Axes[a].AxisTag).Assign(inter->Axes[a]);
    inter->Font->FontMasters().AddVariationAxis(a);
  }
  inter->Font->FontMasters().AddMaster(testing::Tuple({1, 0}));
  inter->Font->VariableFonts().Add();

  for (TFontContainer* font : {&dejavu.a.font, inter->Font.get()}) {
    const std::vector<uint8_t> first = ProjectStream(*font);
    // A container without variable-font definitions stores 0 for them and nothing after.
    TMemoryStream header(first);
    header.SetPosition(76);
    EXPECT_EQ(ReadInteger(header) != 0, font->VariableFonts().Count() > 0);
    std::unique_ptr<TFontContainer> loaded = LoadProject(first);
    EXPECT_EQ(loaded->FontId(), font->FontId());
    EXPECT_EQ(loaded->GlyphCount(), font->GlyphCount());
    EXPECT_EQ(loaded->VariationAxes().Count(), font->VariationAxes().Count());
    EXPECT_EQ(loaded->FontMasters().Count(), font->FontMasters().Count());
    EXPECT_EQ(ProjectStream(*loaded), first);
  }
  std::unique_ptr<TFontContainer> loaded = LoadProject(ProjectStream(dejavu.a.font));
  EXPECT_EQ(loaded->VariationAxes()[0].Names.NameByLanguage(cDefaultLanguage), u"Weight");
  // A font without palettes loads without them.
  TFontContainer plain;
  plain.AddGlyph(u"a");
  plain.Palettes().Clear();
  const std::vector<uint8_t> noPalettes = ProjectStream(plain);
  std::unique_ptr<TFontContainer> withoutPalettes = LoadProject(noPalettes);
  EXPECT_EQ(withoutPalettes->Palettes().Count(), 0);
  EXPECT_EQ(ProjectStream(*withoutPalettes), noPalettes);
  ASSERT_NE(loaded->UnknownTables().TableByTag("ZZZZ"), nullptr);
  EXPECT_EQ(loaded->HintingTables()[0].MemoryStream().Bytes(), (std::vector<uint8_t>{0xB0, 0x00}));
}

TEST(ProjectStream, DamagedStreamsRaiseAndGiveNoContainer) {
  TFontContainer font;
  font.Init(false, 0);
  const std::vector<uint8_t> good = ProjectStream(font);
  ASSERT_NE(LoadProject(good), nullptr);

  std::vector<uint8_t> newer = good, farSection = good, olderNames = good;
  newer[0] = 21;
  farSection[44 + 2] = 0x7F;  // the glyph block's offset
  olderNames[32] = 0x7F;      // older font names past the end
  olderNames[34] = 0x7F;
  for (const auto& bytes : {newer, farSection, olderNames, std::vector<uint8_t>(good.begin(), good.begin() + 79),
                            std::vector<uint8_t>(good.begin(), good.end() - 5)})
    EXPECT_ANY_THROW(LoadProject(bytes));
  // Every single flipped bit either raises or loads a container that saves itself again.
  int raised = 0;
  for (size_t i = 0; i < good.size(); ++i) {
    std::vector<uint8_t> flipped = good;
    flipped[i] ^= static_cast<uint8_t>(1u << (i % 8));
    try {
      std::unique_ptr<TFontContainer> f = LoadProject(flipped);
      (void)ProjectStream(*f);
    } catch (const vm::Exception&) {
      ++raised;
    }
  }
  EXPECT_GT(raised, 0);
}

}  // namespace
}  // namespace vm::fe
