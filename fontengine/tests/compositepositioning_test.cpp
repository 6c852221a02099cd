// Automatic positioning of composite members against HarfBuzz: composites of Debian's DejaVu Sans
// built from a base and a combining mark put the mark where hb-shape's mark attachment puts it,
// two bases stand where hb-shape's kerning puts them, members that place their own members are
// placed first (once per update), and a glyph without members is left alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "fontengine/editing/compositepositioning.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/importedfont.h"
#include "fontengine/tests/layoutfonts.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::fe {
namespace {

struct TShaped {
  int32_t Glyph = 0, Advance = 0, OffsetX = 0, OffsetY = 0;
};

// hb-shape's glyphs of a UTF-8 text: id, advance and offset.
std::vector<TShaped> Shape(const std::string& aUtf8) {
  const std::filesystem::path text = vm::testing::TestRoot() / "shape.txt";
  std::ofstream(text) << aUtf8;
  const std::string out = vm::testing::RunCommand("hb-shape --no-glyph-names --no-clusters --text-file=" +
                                                  vm::testing::ShellQuote(text.string()) + " " +
                                                  vm::testing::ShellQuote(testing::kDejaVuSans));
  std::vector<TShaped> glyphs;
  const std::regex item(R"((\d+)(?:@(-?\d+),(-?\d+))?\+(-?\d+))");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), item); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    TShaped s;
    s.Glyph = std::stoi(m[1]);
    if (m[2].matched) s.OffsetX = std::stoi(m[2]), s.OffsetY = std::stoi(m[3]);
    s.Advance = std::stoi(m[4]);
    glyphs.push_back(s);
  }
  return glyphs;
}

class CompositePositioning : public ::testing::Test {
 protected:
  void SetUp() override {
    fImported = testing::ImportFontFile(testing::kDejaVuSans);
    if (!fImported) GTEST_SKIP() << "DejaVu Sans is not installed";
    fLayout = dynamic_cast<TImportedLayout*>(&fImported->Font->FeatureSet());
    ASSERT_NE(fLayout, nullptr);
    // The importer reads GDEF, GSUB and GPOS: the lookups and anchors are the font's.
    ASSERT_FALSE(fLayout->FeatureSet.IsEmpty());
    // The composite: the font's last glyph, emptied, without anchors of its own.
    fTarget = &fImported->Font->Glyph(fImported->Font->GlyphCount() - 1);
    fLayout->FeatureSet.Anchors().DeleteByGlyph(fLayout->Font.Of(fTarget));
  }
  // The target made of the members, positioned.
  TOutlineElements& Compose(const std::vector<int32_t>& aMembers) {
    TOutlineElements& e = fTarget->MainOutline().Elements();
    e.Clear();
    for (int32_t g : aMembers) {
      TCompositeMember& m = e.AddComponent().Component();
      m.SetGlyph(&fImported->Font->Glyph(g));
      m.offsetX = 12345;  // reset first
    }
    TCompositePositioner positioner(fLayout->Font, fLayout->FeatureSet);
    positioner.DoPositionGlyphMembers(*fTarget);
    return e;
  }

  // The font's second-to-last glyph, without anchors of its own, made a composite of the shaped
  // glyphs; its second member is returned.
  TCompositeMember& NestedComposite(const std::vector<TShaped>& aShaped, TGlyphContainer*& aInner) {
    TFontContainer& font = *fImported->Font;
    aInner = &font.Glyph(font.GlyphCount() - 2);
    fLayout->FeatureSet.Anchors().DeleteByGlyph(fLayout->Font.Of(aInner));
    TOutlineElements& members = aInner->MainOutline().Elements();
    members.Clear();
    for (const TShaped& g : aShaped) members.AddComponent().Component().SetGlyph(&font.Glyph(g.Glyph));
    return *members.OutlineComponents()[1];
  }

  std::unique_ptr<testing::TImportedFont> fImported;
  TImportedLayout* fLayout = nullptr;
  TGlyphContainer* fTarget = nullptr;
};

TEST_F(CompositePositioning, MarksLandWhereMarkAttachmentPutsThem) {
  // Bases without a precomposed form with the mark, so that HarfBuzz keeps the two glyphs.
  const std::vector<std::string> texts = {"q\xCC\x81", "b\xCC\x83", "k\xCC\x88", "f\xCC\x82", "v\xCC\x86",
                                          "r\xCC\x8A", "Q\xCC\x81", "j\xCC\x87", "x\xCC\xA3", "p\xCC\xA3"};
  int32_t compared = 0;
  for (const std::string& t : texts) {
    const std::vector<TShaped> hb = Shape(t);
    ASSERT_EQ(hb.size(), 2u) << t;
    TOutlineElements& e = Compose({hb[0].Glyph, hb[1].Glyph});
    ASSERT_EQ(e.OutlineComponents().size(), 2u);
    const TCompositeMember& base = *e.OutlineComponents()[0];
    const TCompositeMember& mark = *e.OutlineComponents()[1];
    EXPECT_EQ(base.offsetX, 0) << t;
    EXPECT_EQ(base.offsetY, 0) << t;
    // HarfBuzz's offset counts from the pen after the base; a member's from the composite's origin.
    EXPECT_EQ(mark.offsetX, hb[0].Advance + hb[1].OffsetX) << t;
    EXPECT_EQ(mark.offsetY, hb[1].OffsetY) << t;
    EXPECT_EQ(fTarget->Metrics().ValueAW(), hb[0].Advance) << t;
    ++compared;
  }
  EXPECT_EQ(compared, static_cast<int32_t>(texts.size()));
  // No mark attachment between w and the ogonek (HarfBuzz leaves the mark at the pen): the member
  // is reset to the composite's origin.
  const std::vector<TShaped> hb = Shape("w\xCC\xA8");
  ASSERT_EQ(hb.size(), 2u);
  ASSERT_EQ(hb[1].OffsetX, 0);
  TOutlineElements& e = Compose({hb[0].Glyph, hb[1].Glyph});
  EXPECT_EQ(e.OutlineComponents()[1]->offsetX, 0);
  EXPECT_EQ(e.OutlineComponents()[1]->offsetY, 0);
}

TEST_F(CompositePositioning, BasesFollowOneAnotherWithTheirKerning) {
  for (const std::string t : {"AV", "To", "ab"}) {
    const std::vector<TShaped> hb = Shape(t);
    ASSERT_EQ(hb.size(), 2u) << t;
    TOutlineElements& e = Compose({hb[0].Glyph, hb[1].Glyph});
    EXPECT_EQ(e.OutlineComponents()[0]->offsetX, 0) << t;
    EXPECT_EQ(e.OutlineComponents()[1]->offsetX, hb[0].Advance) << t;
    EXPECT_EQ(fTarget->Metrics().ValueAW(), hb[0].Advance + hb[1].Advance) << t;
  }
}

// Right to left (the first strong class is Arabic): HarfBuzz lists the mark first, both at the pen
// of the run's start; the composite's outline is moved right by the base's advance, so the base
// stands at 0 and the mark at HarfBuzz's offset.
TEST_F(CompositePositioning, RightToLeftMarksLandWhereMarkAttachmentPutsThem) {
  for (const std::string t : {"\xD8\xA8\xD9\x8E", "\xD8\xAF\xD9\x8F"}) {
    const std::vector<TShaped> hb = Shape(t);
    ASSERT_EQ(hb.size(), 2u) << t;
    ASSERT_EQ(hb[0].Advance, 0) << t;
    TOutlineElements& e = Compose({hb[1].Glyph, hb[0].Glyph});
    EXPECT_EQ(e.OutlineComponents()[0]->offsetX, 0) << t;
    EXPECT_EQ(e.OutlineComponents()[1]->offsetX, hb[0].OffsetX) << t;
    EXPECT_EQ(e.OutlineComponents()[1]->offsetY, hb[0].OffsetY) << t;
    EXPECT_EQ(fTarget->Metrics().ValueAW(), hb[1].Advance) << t;
  }
}

// A member that places its own members (AutoAttach) is placed first, once per update of the font:
// its mark lands where hb-shape puts it, and the composite's next base follows its new advance.
TEST_F(CompositePositioning, MembersThatPlaceTheirOwnMembersArePlacedFirstOncePerUpdate) {
  TFontContainer& font = *fImported->Font;
  const std::vector<TShaped> hb = Shape("q\xCC\x81");
  ASSERT_EQ(hb.size(), 2u);
  const int32_t b = font.GlyphIndexByName(u"b");
  ASSERT_GE(b, 0);
  TGlyphContainer* nested = nullptr;
  TCompositeMember& mark = NestedComposite(hb, nested);
  TGlyphContainer& inner = *nested;
  auto scramble = [&] {
    mark.offsetX = mark.offsetY = 777;
    inner.Metrics().InitAW(1);
  };
  TOutlineElements& outer = fTarget->MainOutline().Elements();
  outer.Clear();
  outer.AddComponent().Component().SetGlyph(&inner);
  outer.AddComponent().Component().SetGlyph(&font.Glyph(b));
  TCompositePositioner positioner(fLayout->Font, fLayout->FeatureSet);

  // The second base stands at the first one's advance plus their kerning, whatever that advance.
  std::vector<double> kerning;
  for (const bool autoAttach : {false, true}) {
    inner.SetAutoAttach(autoAttach);
    scramble();
    positioner.DoPositionGlyphMembers(*fTarget);
    kerning.push_back(outer.OutlineComponents()[1]->offsetX - inner.Metrics().ValueAW());
    if (!autoAttach) {
      EXPECT_EQ(mark.offsetX, 777);
      EXPECT_EQ(inner.Metrics().ValueAW(), 1);
      continue;
    }
    EXPECT_EQ(mark.offsetX, hb[0].Advance + hb[1].OffsetX);
    EXPECT_EQ(mark.offsetY, hb[1].OffsetY);
    EXPECT_EQ(inner.Metrics().ValueAW(), hb[0].Advance);
  }
  EXPECT_EQ(kerning[0], kerning[1]);
  // Inside one update the glyphs are placed once; the next update places them again.
  font.BeginUpdate();
  fTarget->DoStateChange({gsChanging}, {});
  positioner.DoPositionGlyphMembers(*fTarget);
  // Placed, the glyph has its linked metrics brought up to date once for the update.
  EXPECT_TRUE(fTarget->Has(gsProcessedLinkedMetrics));
  EXPECT_FALSE(fTarget->Has(gsChanging));
  scramble();
  positioner.DoPositionGlyphMembers(*fTarget);
  EXPECT_EQ(mark.offsetX, 777);
  font.EndUpdate(true);
  EXPECT_FALSE(inner.Has(gsAutoAttachProcessed));
  positioner.DoPositionGlyphMembers(*fTarget);
  EXPECT_EQ(mark.offsetX, hb[0].Advance + hb[1].OffsetX);
}

// Attached to the font, the positioner places an automatically attached glyph's members when an
// update that changed it ends, and a positioner that is gone leaves the font without its hook.
TEST_F(CompositePositioning, AnAttachedPositionerPlacesMembersWhenAnUpdateEnds) {
  TFontContainer& font = *fImported->Font;
  const std::vector<TShaped> hb = Shape("q\xCC\x81");
  ASSERT_EQ(hb.size(), 2u);
  TGlyphContainer* nested = nullptr;
  TCompositeMember& mark = NestedComposite(hb, nested);
  TGlyphContainer& inner = *nested;
  inner.SetAutoAttach(true);
  {
    TCompositePositioner positioner(fLayout->Font, fLayout->FeatureSet);
    positioner.AttachTo(font);
    font.BeginUpdate();
    mark.offsetX = mark.offsetY = 777;
    inner.DoStateChange({gsPropertyChanged}, {});
    font.EndUpdate(true);
    EXPECT_EQ(mark.offsetX, hb[0].Advance + hb[1].OffsetX);
    EXPECT_EQ(mark.offsetY, hb[1].OffsetY);
  }
  EXPECT_FALSE(font.OnPositionGlyphMembers);
  font.BeginUpdate();
  mark.offsetX = 777;
  inner.DoStateChange({gsPropertyChanged}, {});
  font.EndUpdate(true);
  EXPECT_EQ(mark.offsetX, 777);
}

// A glyph made from its definition (name = base + mark) has its members placed by the positioner
// attached to the font, where hb-shape's mark attachment puts them; without one they stay where
// they were added.
TEST_F(CompositePositioning, AGlyphMadeFromItsDefinitionHasItsMembersPlaced) {
  TFontContainer& font = *fImported->Font;
  auto define = [&](const std::vector<TShaped>& aShaped) {
    std::u16string definition = fTarget->Name + u" = " + font.Glyph(aShaped[0].Glyph).Name;
    for (size_t k = 1; k < aShaped.size(); ++k) definition += u" + " + font.Glyph(aShaped[k].Glyph).Name;
    font.DoAddGlyphByDefinition(definition, fTarget->Index(), false);
    return fTarget->MainOutline().Elements().OutlineComponents();
  };
  {
    TCompositePositioner positioner(fLayout->Font, fLayout->FeatureSet);
    positioner.AttachTo(font);
    for (const std::string t : {"q\xCC\x81", "b\xCC\x83", "x\xCC\xA3", "AV"}) {
      const std::vector<TShaped> hb = Shape(t);
      ASSERT_EQ(hb.size(), 2u) << t;
      const auto members = define(hb);
      ASSERT_EQ(members.size(), 2u) << t;
      EXPECT_EQ(members[0]->offsetX, 0) << t;
      EXPECT_EQ(members[1]->offsetX, hb[0].Advance + hb[1].OffsetX) << t;
      EXPECT_EQ(members[1]->offsetY, hb[1].OffsetY) << t;
      EXPECT_EQ(fTarget->Metrics().ValueAW(), hb[0].Advance + hb[1].Advance) << t;
    }
  }
  const std::vector<TShaped> hb = Shape("q\xCC\x81");
  ASSERT_EQ(hb.size(), 2u);
  ASSERT_NE(hb[1].OffsetX, -hb[0].Advance);
  const auto members = define(hb);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1]->offsetX, 0);
  EXPECT_EQ(members[1]->offsetY, 0);
}

TEST_F(CompositePositioning, AGlyphWithoutMembersIsLeftAlone) {
  TGlyphContainer& a = fImported->Font->Glyph(fImported->Font->GlyphIndexByName(u"a"));
  const double advance = a.Metrics().ValueAW();
  const int32_t points = a.MainOutline().Elements().NumberOfPoints();
  TCompositePositioner positioner(fLayout->Font, fLayout->FeatureSet);
  positioner.DoPositionGlyphMembers(a);
  EXPECT_EQ(a.Metrics().ValueAW(), advance);
  EXPECT_EQ(a.MainOutline().Elements().NumberOfPoints(), points);
}

// Marks after a ligature of three components attach to components 0, 1 and 2, and then stay on 2:
// a ligature classed by hand counts its own components, an automatic glyph the count calculated
// for it (not the count a new glyph starts with).
TEST(CompositePositioningLigature, MarksAttachToTheComponentsInTurn) {
  for (const bool byHand : {true, false}) {
    SCOPED_TRACE(byHand ? "classed by hand" : "calculated");
    TFontContainer font;
    font.AddGlyph(u".notdef");
    TGlyphContainer& lig = font.AddGlyph(u"f_f_i");
    TGlyphContainer& mark = font.AddGlyph(u"acutecomb");
    TGlyphContainer& target = font.AddGlyph(u"f_f_i_acutes");
    if (byHand) {
      lig.SetOTType(gotLigature);
      lig.SetLigaCompCount(3);
    }
    testing::AddSquare(lig.MainOutline(), 0, 600);
    lig.Metrics().InitAW(600);
    testing::AddSquare(mark.MainOutline(), 0, 100);
    mark.Metrics().InitAW(0);
    for (int i = 0; i < 5; ++i) target.MainOutline().Elements().AddComponent().Component().SetGlyph(i == 0 ? &lig : &mark);
    TShapingFont shaping(font);
    shaping.Of(&lig)->SetOTTypeUsed(gotLigature);
    if (!byHand) shaping.Of(&lig)->SetLigaCompCountCalc(3);
    shaping.Of(&mark)->SetOTTypeUsed(gotMark);
    shaping.Of(&target)->SetOTTypeUsed(gotBase);
    TOpenTypeFeatureSet set(shaping);
    TAnchorClass* top = set.AnchorClasses().CreateClass("top");
    for (int32_t k = 0; k < 3; ++k) {
      TOTGPOSAnchor* a = set.Anchors().ForceAnchor(shaping.Of(&lig), top, false, k);
      a->fXCoord = static_cast<int16_t>(100 + 200 * k), a->fYCoord = 500;
    }
    TOTGPOSAnchor* m = set.Anchors().ForceAnchor(shaping.Of(&mark), top, true, 0);
    m->fXCoord = 50, m->fYCoord = 0;
    TCompositePositioner(shaping, set).DoPositionGlyphMembers(target);
    const auto& members = target.MainOutline().Elements().OutlineComponents();
    ASSERT_EQ(members.size(), 5u);
    std::vector<std::pair<double, double>> offsets;
    for (const TCompositeMember* c : members) offsets.emplace_back(c->offsetX, c->offsetY);
    EXPECT_EQ(offsets, (std::vector<std::pair<double, double>>{{0, 0}, {50, 500}, {250, 500}, {450, 500}, {450, 500}}));
    EXPECT_EQ(target.Metrics().ValueAW(), 600);
  }
}

}  // namespace
}  // namespace vm::fe
