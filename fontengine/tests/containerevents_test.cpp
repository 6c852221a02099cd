// The container's events: the dispatch bracket and listener order of the event manager, and the
// update bracket's deletions, renumbering and reports, seen by recording listeners.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/updatebracket.h"
#include "fontengine/layout/featureset.h"
#include "fontengine/shaping/shapingfont.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/tests/importdump.h"
#include "fontengine/tests/containerfixtures.h"

using namespace vm::fe;

namespace {

// Writes "NAME:event" (with the glyph indexes or the font states) for every call it gets.
class TRecorder : public IFontContainerEventListener {
 public:
  TRecorder(std::string aName, std::vector<std::string>& aLog) : fName(std::move(aName)), fLog(aLog) {}
  void BeginDispatch(TFontContainerEventManager*) override { Add("begin"); }
  void EndDispatch(TFontContainerEventManager*) override { Add("end"); }
  void FontChanged(TFontContainerEventManager*, TFontChangeStates s) override { Add("font " + std::to_string(s.Bits())); }
  void GlyphsInserted(TFontContainerEventManager*, const TGlyphListRef& g) override { Add("inserted" + Names(g)); }
  void GlyphsChanged(TFontContainerEventManager* aSender, const TGlyphListRef& g) override {
    Add("changed" + Names(g));
    if (RemoveOnChange) aSender->RemoveListener(this);
  }
  void GlyphsDeleted(TFontContainerEventManager*, const TGlyphListRef& g) override { Add("deleted" + Names(g)); }
  void GlyphPropertiesChanged(TFontContainerEventManager*, const TGlyphListRef& g) override { Add("properties" + Names(g)); }
  void GlyphOutlineSelectionChanged(TFontContainerEventManager*, const TGlyphListRef& g) override { Add("selection" + Names(g)); }
  void GlyphSyncSelection(TFontContainerEventManager*) override { Add("sync"); }
  bool RemoveOnChange = false;

 private:
  void Add(const std::string& aWhat) { fLog.push_back(fName + ":" + aWhat); }
  static std::string Names(const TGlyphListRef& aGlyphs) {
    std::string s;
    for (const TGlyphContainer* g : aGlyphs) s += " " + std::string(g->Name.begin(), g->Name.end());
    return s;
  }
  std::string fName;
  std::vector<std::string>& fLog;
};

using Log = std::vector<std::string>;

TEST(FontContainerEventManager, BracketsAndListenerOrder) {
  Log log;
  TFontContainerEventManager events;
  events.BeginDispatch();
  events.DispatchGlyphsChanged({});
  events.EndDispatch();
  EXPECT_EQ(events.UpdateCount(), 0);

  TRecorder a("A", log), b("B", log), selfRemoving("S", log);
  events.AddListener(&a);
  events.AddListener(&b);
  events.BeginDispatch();
  events.BeginDispatch();
  events.DispatchGlyphSyncSelection();
  events.EndDispatch();
  events.EndDispatch();
  EXPECT_EQ(log, (Log{"B:begin", "A:begin", "B:sync", "A:sync", "B:end", "A:end"}));

  // Twice registered: called twice; one removal takes one entry. A listener removing itself while
  // notified is not called again and the others still are.
  log.clear();
  events.AddListener(&a);
  selfRemoving.RemoveOnChange = true;
  events.AddListener(&selfRemoving);
  events.DispatchGlyphsChanged({});
  events.DispatchGlyphsChanged({});
  EXPECT_EQ(log, (Log{"S:begin", "A:begin", "B:begin", "A:begin", "S:changed", "A:changed", "B:changed", "A:changed",
                      "A:end", "B:end", "A:end", "A:begin", "B:begin", "A:begin", "A:changed", "B:changed",
                      "A:changed", "A:end", "B:end", "A:end"}));
  events.RemoveListener(&a);  // the first occurrence: the list is now B, A
  log.clear();
  events.DispatchGlyphSyncSelection();
  EXPECT_EQ(log, (Log{"A:begin", "B:begin", "A:sync", "B:sync", "A:end", "B:end"}));
  events.RemoveListener(&a);
  events.RemoveListener(&b);
}

struct FontWithGlyphs {
  TFontContainer font;
  Log log;
  TRecorder recorder{"L", log};
  // The glyphs are made inside an update that reports nothing, so that they are no longer new.
  explicit FontWithGlyphs(int aCount) {
    font.BeginUpdate();
    for (int i = 0; i < aCount; ++i) font.AddGlyph(u"g" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    font.EndUpdate(false);
    font.AddListener(&recorder);
  }
  ~FontWithGlyphs() { font.RemoveListener(&recorder); }
};

TEST(FontContainerUpdate, NestedBracketsReportOnceAtTheOutermostEnd) {
  FontWithGlyphs f(3);
  f.font.BeginUpdate();
  f.font.BeginUpdate();
  f.font.Glyph(1).MainOutline().Elements().AddPath(bcQuadraticTTF);
  f.font.EndUpdate(true);
  EXPECT_TRUE(f.log.empty());
  f.font.EndUpdate(true);
  EXPECT_EQ(f.log, (Log{"L:begin", "L:changed g1", "L:end"}));

  f.log.clear();
  f.font.BeginUpdate();
  f.font.BeginUpdate();
  f.font.Glyph(1).MainOutline().Elements().Clear();
  f.font.EndUpdate(true);
  f.font.EndUpdate(false);
  EXPECT_TRUE(f.log.empty());
  EXPECT_FALSE(f.font.Glyph(1).Has(gsOutlineChanged));  // states reset all the same
}

// The listeners hear the reports while the update still runs: it ends when the outermost
// EndUpdate has finished, reports included.
TEST(FontContainerUpdate, TheUpdateLastsUntilItsReportsAreHeard) {
  FontWithGlyphs f(2);
  struct TUpdatingProbe : TRecorder {
    TFontContainer* font = nullptr;
    std::vector<bool> heard;
    using TRecorder::TRecorder;
    void BeginDispatch(TFontContainerEventManager*) override { heard.push_back(font->IsUpdating()); }
    void GlyphsChanged(TFontContainerEventManager*, const TGlyphListRef&) override { heard.push_back(font->IsUpdating()); }
  } probe("P", f.log);
  probe.font = &f.font;
  f.font.AddListener(&probe);
  EXPECT_FALSE(f.font.IsUpdating());
  f.font.BeginUpdate();
  f.font.BeginUpdate();
  f.font.Glyph(1).MainOutline().Elements().AddPath(bcQuadraticTTF);
  f.font.EndUpdate(true);
  EXPECT_TRUE(f.font.IsUpdating());
  f.font.EndUpdate(true);
  EXPECT_EQ(probe.heard, (std::vector<bool>{true, true}));
  EXPECT_FALSE(f.font.IsUpdating());
  f.font.RemoveListener(&probe);
}

// The end of an update empties every glyph's states, a loading mark included: a glyph a load
// left marked (one that stopped half-way) reports its edits from then on.
TEST(FontContainerUpdate, TheEndOfAnUpdateEmptiesTheLoadingMark) {
  FontWithGlyphs f(2);
  f.font.Glyph(1).DoStateChange({gsLoading}, {});
  f.font.BeginUpdate();
  f.font.EndUpdate(false);
  EXPECT_TRUE(f.font.Glyph(1).States.Empty());
  f.font.BeginUpdate();
  f.font.Glyph(1).MainOutline().Elements().AddPath(bcQuadraticTTF);
  f.font.EndUpdate(true);
  EXPECT_EQ(f.log, (Log{"L:begin", "L:changed g1", "L:end"}));
}

TEST(FontContainerUpdate, DeletionsNewGlyphsAndFlagsInTheirOrder) {
  FontWithGlyphs f(9);
  f.font.BeginUpdate();
  f.font.Glyph(3).MarkForDeletion();
  f.font.Glyph(7).MarkForDeletion();
  TGlyphContainer& added = f.font.AddGlyph(u"new");
  added.MainOutline().Elements().AddPath(bcQuadraticTTF);  // new and changed: only inserted
  f.font.Glyph(2).DoStateChange({gsTagChanged}, {});
  f.font.Glyph(2).DoStateChange({gsAnchorChanged}, {});  // changed and properties changed
  f.font.Glyph(4).DoStateChange({gsAnchorSelectionChanged}, {});
  f.font.MastersChanged();
  f.font.ForceSyncSelection();
  f.font.EndUpdate(true);
  const std::string masters = std::to_string(TFontChangeStates{fsSettings, fsMasters}.Bits());
  EXPECT_EQ(f.log, (Log{"L:begin", "L:deleted g7 g3", "L:font " + masters, "L:inserted new", "L:changed g2",
                        "L:properties g2", "L:selection g4", "L:sync", "L:end"}));
  ASSERT_EQ(f.font.GlyphCount(), 8);
  for (int32_t i = 0; i < f.font.GlyphCount(); ++i) EXPECT_EQ(f.font.Glyph(i).Index(), i);
  EXPECT_EQ(f.font.Glyph(6).Name, u"g8");

  const struct {
    void (TFontContainer::*flag)();
    TFontChangeStates states;
  } flags[] = {
      {&TFontContainer::AxesChanged, {fsSettings, fsAxes}},
      {&TFontContainer::EncodingChanged, {fsEncoding}},
      {&TFontContainer::OpenTypeFeaturesChanged, {fsOpenTypeFeatures, fsAxes, fsSettings}},
      {&TFontContainer::FontOptionsChanged, {fsOptions}},
  };
  for (const auto& c : flags) {
    f.log.clear();
    f.font.BeginUpdate();
    (f.font.*c.flag)();
    f.font.EndUpdate(true);
    EXPECT_EQ(f.log, (Log{"L:begin", "L:font " + std::to_string(c.states.Bits()), "L:end"}));
  }
  f.log.clear();
  f.font.BeginUpdate();
  f.font.EndUpdate(true);
  EXPECT_EQ(f.log, (Log{"L:begin", "L:end"}));
}

TEST(FontContainerUpdate, InsertingInsideTheListOutsideAnUpdateReportsAtOnce) {
  FontWithGlyphs f(3);
  f.font.AddGlyph(u"end");
  EXPECT_TRUE(f.log.empty());
  EXPECT_EQ(f.font.Glyph(3).Index(), 3);
  TGlyphContainer& g = f.font.InsertGlyph(1);
  g.SetName(u"in");
  // Both glyphs made outside an update are new (the inserted one unnamed yet as it is reported).
  EXPECT_EQ(f.log, (Log{"L:begin", "L:font " + std::to_string(TFontChangeStates{fsIndexes}.Bits()), "L:inserted  end", "L:end"}));
  for (int32_t i = 0; i < f.font.GlyphCount(); ++i) EXPECT_EQ(f.font.Glyph(i).Index(), i);
  EXPECT_THROW(f.font.InsertGlyph(9), EListError);
}

// A font read from a file is new as a whole: its glyphs, named, mapped and given their GDEF classes
// on the way, are reported inserted, none changed. Glyphs a container makes outside an update are
// new as well, until the next update ends; a temporary glyph is not.
TEST(FontContainerUpdate, AnImportedFontsGlyphsAreReportedInsertedOnly) {
  const char* path = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  Log log;
  TRecorder recorder("L", log);
  TFontContainer font;
  font.AddListener(&recorder);
  TOpenTypeImporter importer(font);
  const vm::fe::testing::TWarningSinkScope quiet([](std::string_view) {});
  importer.ImportFromFile(path);
  font.RemoveListener(&recorder);
  std::vector<std::string> kinds;
  for (const std::string& entry : log) kinds.push_back(entry.substr(0, entry.find(' ')));
  EXPECT_EQ(kinds, (Log{"L:begin", "L:inserted", "L:end"}));
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(std::count(log[1].begin(), log[1].end(), ' '), font.GlyphCount());
  int32_t classed = 0;
  for (int32_t g = 0; g < font.GlyphCount(); ++g) classed += font.Glyph(g).OTType() != gotAuto;
  EXPECT_GT(classed, 100);

  TFontContainer plain;
  plain.SetGlyphCount(2);
  plain.AddGlyph(u"added");
  for (int32_t g = 0; g < plain.GlyphCount(); ++g) EXPECT_TRUE(plain.Glyph(g).Has(gsNew)) << g;
  EXPECT_FALSE(plain.CreateTempGlyph()->Has(gsNew));
  log.clear();
  plain.AddListener(&recorder);
  plain.BeginUpdate();
  plain.Glyph(0).SetName(u"first");
  plain.EndUpdate(true);
  EXPECT_EQ(log, (Log{"L:begin", "L:inserted first  added", "L:end"}));
  plain.RemoveListener(&recorder);
  for (int32_t g = 0; g < plain.GlyphCount(); ++g) EXPECT_FALSE(plain.Glyph(g).Has(gsNew)) << g;
}

// A component of aMember appended to the glyph's main outline.
void AddComponent(TGlyphContainer& aGlyph, TGlyphContainer& aMember) {
  aGlyph.MainOutline().Elements().AddComponent().Component().SetGlyph(&aMember);
}

TEST(FontContainerUpdate, CompositesFollowTheirMembersAndCyclesEnd) {
  // g1 and g3 use g0, g4 uses g3 (two levels), g5 and g6 use each other, g7 uses itself.
  FontWithGlyphs f(8);
  TFontContainer& font = f.font;
  AddComponent(font.Glyph(1), font.Glyph(0));
  AddComponent(font.Glyph(3), font.Glyph(0));
  AddComponent(font.Glyph(4), font.Glyph(3));
  AddComponent(font.Glyph(5), font.Glyph(6));
  AddComponent(font.Glyph(6), font.Glyph(5));
  AddComponent(font.Glyph(7), font.Glyph(7));
  WithinUpdate(font, [] {});  // what was built outside an update is reported once
  f.log.clear();

  const uint64_t stamp = font.Glyph(4).MainOutline().DrawStamp();
  font.BeginUpdate();
  font.Glyph(0).MainOutline().Elements().AddPath(bcQuadraticTTF);
  font.EndUpdate(true);
  EXPECT_EQ(f.log, (Log{"L:begin", "L:changed g0 g1 g3 g4", "L:end"}));
  EXPECT_NE(font.Glyph(4).MainOutline().DrawStamp(), stamp);  // drawn afresh

  const struct {
    int changed;
    const char* expected;
  } cases[] = {{5, "L:changed g5 g6"}, {6, "L:changed g5 g6"}, {7, "L:changed g7"}, {2, "L:changed g2"}};
  for (const auto& c : cases) {
    f.log.clear();
    font.BeginUpdate();
    font.Glyph(c.changed).MainOutline().Elements().AddPath(bcQuadraticTTF);
    font.EndUpdate(true);
    EXPECT_EQ(f.log, (Log{"L:begin", c.expected, "L:end"})) << c.changed;
  }
  for (int32_t i = 0; i < font.GlyphCount(); ++i) EXPECT_TRUE(font.Glyph(i).States.Empty()) << i;
}

TEST(FontContainerUpdate, SelectionAndPropertyChangesReachTheirLists) {
  FontWithGlyphs f(3);
  TFontContainer& font = f.font;
  font.Glyph(1).MainOutline().Elements().AddPath(bcQuadraticTTF);
  WithinUpdate(font, [] {});
  f.log.clear();

  font.BeginUpdate();
  font.Glyph(1).MainLayer().Selection().AddElementSelection(0);
  font.Glyph(2).MainOutline().Elements().AddComponent().Component().SetGlyph(&font.Glyph(1));
  font.Glyph(0).SetName(u"renamed");
  font.EndUpdate(true);
  EXPECT_EQ(f.log, (Log{"L:begin", "L:changed g2", "L:properties renamed", "L:selection g1", "L:end"}));
}

// A glyph's own tag, its anchor selection and its anchors in the layout model each reach their
// list through the glyph's own notifications (a layer's tag is the control); a change of the
// anchors that nothing shows reaches none.
TEST(FontContainerUpdate, TagsAnchorSelectionsAndAnchorsOfAGlyphAreReported) {
  FontWithGlyphs f(3);
  TFontContainer& font = f.font;
  TShapingFont shaping(font);
  TOpenTypeFeatureSet features(shaping);
  TAnchorClass* top = features.AnchorClasses().CreateClass("top");
  TGlyphContainer& g = font.Glyph(1);
  const struct {
    const char* what;
    std::function<void()> edit;
    Log log;
  } cases[] = {
      {"the glyph's tag", [&] { g.TagObject().SetTagColor(0xFFFF0000u); }, {"L:begin", "L:properties g1", "L:end"}},
      {"a layer's tag", [&] { g.MainLayer().TagObject().SetTagColor(0xFF00FF00u); }, {"L:begin", "L:properties g1", "L:end"}},
      {"an anchor selected", [&] { g.AnchorSelection().AddSelection({0, true, 0}); }, {"L:begin", "L:selection g1", "L:end"}},
      {"an anchor unselected", [&] { g.AnchorSelection().RemoveSelection({0, true, 0}); }, {"L:begin", "L:selection g1", "L:end"}},
      {"the anchor selection cleared with the layer's",
       [&] { g.MainLayer().Selection().ClearSelections(); },
       {"L:begin", "L:selection g1", "L:end"}},
      {"an anchor deleted",
       [&] { features.Anchors().DeleteAnchor(shaping.Of(&g), top, false, 0, nullptr); },
       {"L:begin", "L:changed g1", "L:end"}},
      {"the anchors changed where nothing shows", [&] { g.InternalPropertyChangedAnchors(); }, {"L:begin", "L:end"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    features.Anchors().ForceAnchor(shaping.Of(&g), top, false, 0)->fXCoord = 100;
    g.AnchorSelection().AddSelection({1, false, 0});
    WithinUpdate(font, [] {});
    f.log.clear();
    font.BeginUpdate();
    c.edit();
    font.EndUpdate(true);
    EXPECT_EQ(f.log, c.log);
  }
}

TEST(FontContainerUpdate, UsageFlagsAndAutomaticPlacementRunBeforeTheReports) {
  FontWithGlyphs f(4);
  TFontContainer& font = f.font;
  font.Glyph(2).SetAutoAttach(true);
  font.Glyph(3).SetAutoAttach(true);
  for (int32_t g : {2, 3}) font.Glyph(g).ResetStates();  // set up before the updates under test
  std::vector<int32_t> placed;
  Log heardBefore;  // the last report before each placement
  font.OnPositionGlyphMembers = [&](TGlyphContainer& g) {
    placed.push_back(g.Index());
    heardBefore.push_back(f.log.empty() ? "" : f.log.back());
    EXPECT_TRUE(font.IsUpdating());  // the placement runs inside the closing update
    EXPECT_TRUE(g.Has(gsChanging));
  };

  // A component added: the member is marked as one before the report, and the glyphs placed
  // automatically are placed in glyph order.
  font.BeginUpdate();
  AddComponent(font.Glyph(3), font.Glyph(0));
  font.EndUpdate(true);
  EXPECT_EQ(placed, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(heardBefore, (Log{"L:begin", "L:begin"}));  // inside the dispatch bracket, before any report
  EXPECT_TRUE(font.Glyph(0).Flags.Contains(gfIsCompositeGlyphMember));
  EXPECT_FALSE(font.Glyph(1).Flags.Contains(gfIsCompositeGlyphMember));
  EXPECT_EQ(f.log, (Log{"L:begin", "L:changed g3", "L:end"}));

  // What needs neither: a tag, a sync request, a change closed without dispatch.
  placed.clear();
  heardBefore.clear();
  f.log.clear();
  font.BeginUpdate();
  font.Glyph(1).DoStateChange({gsTagChanged}, {});
  font.ForceSyncSelection();
  font.EndUpdate(true);
  font.BeginUpdate();
  font.Glyph(1).MainOutline().Elements().AddPath(bcQuadraticTTF);
  font.EndUpdate(false);
  EXPECT_TRUE(placed.empty());
  EXPECT_EQ(f.log, (Log{"L:begin", "L:properties g1", "L:sync", "L:end"}));

  // Deleting a glyph places and recounts too; the component of the deleted glyph goes with it.
  font.BeginUpdate();
  font.Glyph(3).MarkForDeletion();
  font.EndUpdate(true);
  EXPECT_EQ(placed, (std::vector<int32_t>{2}));
  EXPECT_EQ(heardBefore, (Log{"L:deleted g3"}));  // the deletion is reported first
  EXPECT_FALSE(font.Glyph(0).Flags.Contains(gfIsCompositeGlyphMember));
}

// Raises from the report it is told to.
class TRaisingListener : public TRecorder {
 public:
  using TRecorder::TRecorder;
  void GlyphsChanged(TFontContainerEventManager* aSender, const TGlyphListRef& g) override {
    TRecorder::GlyphsChanged(aSender, g);
    throw EListError("listener failed");
  }
};

TEST(FontContainerUpdate, AListenerThatRaisesEndsTheReportsButNotTheUpdate) {
  FontWithGlyphs f(2);
  TRaisingListener raising("R", f.log);
  f.font.AddListener(&raising);
  f.font.BeginUpdate();
  f.font.Glyph(0).MainOutline().Elements().AddPath(bcQuadraticTTF);
  f.font.Glyph(1).SetName(u"renamed");
  f.font.AddCharacter(0x41, 1);
  f.font.EncodingChanged();
  EXPECT_THROW(f.font.EndUpdate(true), EListError);
  // The newest listener hears first; its failure stops that report, the dispatch bracket closes.
  EXPECT_EQ(f.log, (Log{"R:begin", "L:begin", "R:font " + std::to_string(TFontChangeStates{fsEncoding}.Bits()),
                        "L:font " + std::to_string(TFontChangeStates{fsEncoding}.Bits()), "R:changed g0", "R:end",
                        "L:end"}));
  EXPECT_FALSE(f.font.IsUpdating());
  EXPECT_EQ(f.font.Events().UpdateCount(), 0);
  EXPECT_TRUE(f.font.Glyph(0).States.Empty());  // reset all the same
  f.font.RemoveListener(&raising);

  f.log.clear();
  WithinUpdate(f.font, [&] { f.font.Glyph(1).MainOutline().Elements().AddPath(bcQuadraticTTF); });
  EXPECT_EQ(f.log, (Log{"L:begin", "L:changed renamed", "L:end"}));
}

// Counts what the container asks of its layout features.
struct TFeatureSetProbe : vm::fe::testing::TFeatureSetStub {
  Log& log;
  explicit TFeatureSetProbe(Log& aLog) : log(aLog) {}
  void Clear(bool aFull) override { log.push_back(aFull ? "features:clear full" : "features:clear"); }
  void DeleteMarkedGlyphs() override { log.push_back("features:delete marked"); }
};

TEST(FontContainerInit, MakesAMinimalFontAndAnnouncesIt) {
  for (bool symbol : {false, true}) {
    Log log;
    TRecorder r("L", log);
    TFontContainer font;
    font.SetFeatureSet(std::make_unique<TFeatureSetProbe>(log));
    font.AddGlyph(u"old");
    font.AddCharacter(0x41, 0);
    font.GaspRanges().AddGaspRange(8, 2);
    font.AddListener(&r);
    font.Init(symbol, symbol ? 8 : 0);
    EXPECT_EQ(log, (Log{"features:clear full", "L:begin", "L:font " + std::to_string(TFontChangeStates{fsEncoding}.Bits()),
                        "L:inserted .notdef space", "L:end"})) << symbol;
    EXPECT_FALSE(font.IsUpdating());
    EXPECT_EQ(font.IsSymbol(), symbol);

    ASSERT_EQ(font.GlyphCount(), 2);
    EXPECT_EQ(font.Glyph(0).Name, u".notdef");
    EXPECT_EQ(font.Glyph(1).Name, u"space");
    const std::vector<int32_t> mapped = symbol ? std::vector<int32_t>{0xF020} : std::vector<int32_t>{0x20, 0xA0};
    ASSERT_EQ(font.Characters().Count(), static_cast<int32_t>(mapped.size()));
    for (int32_t cp : mapped) EXPECT_EQ(font.GlyphIndexByCodepoint(cp), 1) << cp;
    EXPECT_EQ(font.GlyphIndexByCodepoint(0x41), -1);
    EXPECT_EQ(font.Glyph(0).MapCount(), 0);

    const TGlobalMetrics& m = font.GlobalMetrics();
    EXPECT_EQ(m.UnitsPerEm, 2048);
    EXPECT_EQ(m.FontRevision.AsInt32(), 0x10000);
    EXPECT_EQ(m.FontEmbedding, symbol ? 8 : 0);
    EXPECT_EQ(m.VendID, "VM  ");
    EXPECT_EQ(m.CodePageRange1, symbol ? 0x80000000u : 0u);
    EXPECT_EQ(m.Created, m.Modified);
    EXPECT_GT(m.Created, int64_t{3786825600});  // after 2024-01-01 in seconds since 1904

    ASSERT_EQ(font.GaspRanges().Count(), 1);
    EXPECT_EQ(font.GaspRanges()[0].RangeMaxPPEM, 0xFFFF);
    EXPECT_EQ(font.GaspRanges()[0].RangeGaspBehavior, 10);

    // The missing-glyph box: an outer and an inner frame, 32 units thick, bearings 180 on both sides
    // (the box moves to its bearing; the advance box stays at the origin).
    TGlyphContainer& notdef = font.Glyph(0);
    EXPECT_EQ(notdef.MainOutline().NumberOfContours(), 2);
    EXPECT_EQ(notdef.MainOutline().NumberOfPoints(), 8);
    const TDoubleRect ink = notdef.MainOutline().BoundingBoxInk();
    EXPECT_EQ(ink.Left, 180);
    EXPECT_EQ(ink.Top, 0);  // the smaller y
    EXPECT_EQ(ink.Right, 180 + 1024);
    EXPECT_EQ(ink.Bottom, 1280);
    EXPECT_EQ(notdef.Metrics().HorizontalOffset(), 0);
    EXPECT_EQ(notdef.Metrics().ValueLSB(), 180);
    EXPECT_EQ(notdef.Metrics().ValueRSB(), 180);
    EXPECT_EQ(notdef.Metrics().IntValueAW(), 180 + 1024 + 180);
    EXPECT_EQ(font.Glyph(1).Metrics().IntValueAW(), 550);
    EXPECT_TRUE(font.Glyph(1).MainOutline().IsEmpty());
    font.RemoveListener(&r);
  }
}

TEST(FontContainerInit, ClearAllEmptyAndMarkedDeletions) {
  Log log;
  TFontContainer font;
  font.SetFeatureSet(std::make_unique<TFeatureSetProbe>(log));
  font.Init(false, 0);
  font.GlobalMetrics().UnitsPerEm = 1000;
  font.Empty();
  EXPECT_EQ(font.GlyphCount(), 2);
  EXPECT_EQ(font.Characters().Count(), 0);
  EXPECT_EQ(font.Glyph(1).MapCount(), 0);
  EXPECT_EQ(font.GaspRanges().Count(), 1);

  font.AddCharacters({0x20, 0xA0}, 1);
  font.AddCharacter(0x41, 0);
  font.Glyph(1).MarkForDeletion();
  log.clear();
  font.DeleteMarkedGlyphs();
  EXPECT_EQ(log, (Log{"features:delete marked"}));
  EXPECT_EQ(font.Characters().Count(), 1);
  EXPECT_EQ(font.GlyphIndexByCodepoint(0x41), 0);

  font.ClearAll();
  EXPECT_EQ(font.GlyphCount(), 0);
  EXPECT_EQ(font.Characters().Count(), 0);
  EXPECT_EQ(font.GaspRanges().Count(), 0);
  EXPECT_EQ(font.GlobalMetrics().UnitsPerEm, 1000);  // the global metrics stay

  font.SetFeatureSet(nullptr);  // back to the empty set
  EXPECT_TRUE(font.FeatureSet().IsEmpty());
}

}  // namespace


namespace {

// g1 uses g0 and g2 uses g1 (a chain), g3 and g4 use each other, g5 stands alone.
struct LinkedFont : FontWithGlyphs {
  LinkedFont() : FontWithGlyphs(6) {
    AddComponent(font.Glyph(1), font.Glyph(0));
    AddComponent(font.Glyph(2), font.Glyph(1));
    AddComponent(font.Glyph(3), font.Glyph(4));
    AddComponent(font.Glyph(4), font.Glyph(3));
    WithinUpdate(font, [] {});
    log.clear();
  }
  // "c" changing, "d" changed (marked by the pass), "-" neither, per glyph.
  std::string States() const {
    std::string s;
    for (int32_t i = 0; i < font.GlyphCount(); ++i)
      s += font.Glyph(i).Has(gsChanging) ? 'c' : font.Glyph(i).Has(gsChanged) ? 'd' : '-';
    return s;
  }
};

// What the listener sees of the glyph states while the changes are reported.
class TStateRecorder : public TRecorder {
 public:
  TStateRecorder(const LinkedFont& aFont, Log& aLog) : TRecorder("S", aLog), fFont(aFont) {}
  void GlyphsChanged(TFontContainerEventManager* aSender, const TGlyphListRef& g) override {
    TRecorder::GlyphsChanged(aSender, g);
    Seen = fFont.States();
  }
  std::string Seen;

 private:
  const LinkedFont& fFont;
};

}  // namespace

TEST(FontContainerUpdate, GlyphsWaitForTheGlyphsTheyUseAndCyclesStayChanging) {
  LinkedFont f;
  TFontContainer& font = f.font;
  // A glyph in gsChanging holds back the glyphs that use it, directly or through others.
  font.BeginUpdate();
  font.Glyph(0).DoStateChange({gsChanging}, {});
  const struct {
    int32_t glyph;
    bool waits;
  } waits[] = {{0, false}, {1, true}, {2, true}, {3, false}, {5, false}};
  for (const auto& w : waits) EXPECT_EQ(font.Glyph(w.glyph).HasChangingDependancy().Contains(gsChanging), w.waits) << w.glyph;
  // A glyph marked changed is a changed dependency of its users, kept in their states.
  font.Glyph(0).MarkChanged();
  EXPECT_FALSE(font.Glyph(0).Has(gsChanging));
  EXPECT_TRUE(font.Glyph(2).HasChangedDependancy());
  EXPECT_TRUE(font.Glyph(1).Has(gsChanged));
  EXPECT_FALSE(font.Glyph(5).HasChangedDependancy());
  EXPECT_TRUE(font.Glyph(5).Has(gsProcessedChanged));
  EXPECT_FALSE(font.Glyph(3).HasChangedDependancy());  // the cycle ends
  font.EndUpdate(false);

  // The pass at the end of an update: the chain is processed, the cycle stays changing.
  Log heard;
  TStateRecorder seen(f, heard);
  font.AddListener(&seen);
  font.BeginUpdate();
  font.Glyph(0).MainOutline().Elements().AddPath(bcQuadraticTTF);
  font.EndUpdate(true);
  EXPECT_EQ(seen.Seen, "dddccd");
  EXPECT_EQ(f.log, (Log{"L:begin", "L:changed g0 g1 g2", "L:end"}));

  // Switched off, nothing is processed; switched on again, every glyph is, in an update that
  // reports nothing new; setting the value it has does nothing.
  font.SetAutoUpdateLinkedMetrics(false);
  font.BeginUpdate();
  font.Glyph(0).MainOutline().Elements().AddPath(bcQuadraticTTF);
  font.EndUpdate(true);
  EXPECT_EQ(seen.Seen, "cccccc");
  f.log.clear();
  font.SetAutoUpdateLinkedMetrics(true);
  font.SetAutoUpdateLinkedMetrics(true);
  EXPECT_EQ(f.log, (Log{"L:begin", "L:end"}));
  for (int32_t i = 0; i < font.GlyphCount(); ++i) EXPECT_TRUE(font.Glyph(i).States.Empty()) << i;
  font.RemoveListener(&seen);
}

TEST(FontContainerUpdate, ValidationAxisAndMasterChangesHaveTheirSideEffects) {
  FontWithGlyphs f(3);
  TFontContainer& font = f.font;
  TVariationAxis& wght = font.VariationAxes().AddAxis("wght");
  wght.minValue = 100, wght.defaultValue = 400, wght.maxValue = 900;
  font.VariationAxes().RebuildIds();
  TVarCoordinates c;
  c.Add(300);
  font.FontMasters().DefaultMaster()->SetCoordinates(c);
  c.SetItem(0, 700);
  font.FontMasters().AddMaster().SetCoordinates(c);
  for (int32_t i = 0; i < font.GlyphCount(); ++i) font.Glyph(i).SetHasValidationIssues(true);
  f.log.clear();

  const struct {
    void (TFontContainer::*setter)();
    std::vector<std::string> log;
    bool issuesCleared;
    double minimum, maximum;  // the axis range after the call
  } cases[] = {
      // Masters moved: no report, the range follows the masters.
      {&TFontContainer::MastersLocationChanged, {"L:begin", "L:end"}, false, 300, 700},
      // Axes or masters changed: reported, and the range follows the masters all the same.
      {&TFontContainer::AxesChanged,
       {"L:begin", "L:font " + std::to_string(TFontChangeStates{fsAxes, fsSettings}.Bits()), "L:end"}, false, 300, 700},
      {&TFontContainer::MastersChanged,
       {"L:begin", "L:font " + std::to_string(TFontChangeStates{fsMasters, fsSettings}.Bits()), "L:end"}, false, 300, 700},
      {&TFontContainer::ClearValidationIssues,
       {"L:begin", "L:font " + std::to_string(TFontChangeStates{fsValidation}.Bits()), "L:end"}, true, 100, 900},
  };
  for (const auto& c : cases) {
    wght.minValue = 100, wght.maxValue = 900;
    f.log.clear();
    font.BeginUpdate();
    (font.*c.setter)();
    font.EndUpdate(true);
    EXPECT_EQ(f.log, c.log);
    for (int32_t i = 0; i < font.GlyphCount(); ++i) EXPECT_EQ(font.Glyph(i).HasValidationIssues(), !c.issuesCleared);
    EXPECT_DOUBLE_EQ(wght.minValue, c.minimum);
    EXPECT_DOUBLE_EQ(wght.maxValue, c.maximum);
  }
}
