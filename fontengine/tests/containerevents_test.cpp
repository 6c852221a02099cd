// The container's events: the dispatch bracket and listener order of the event manager, and the
// update bracket's deletions, renumbering and reports, seen by recording listeners.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fontengine/container/fontcontainer.h"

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
  explicit FontWithGlyphs(int aCount) {
    for (int i = 0; i < aCount; ++i) font.AddGlyph(u"g" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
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

TEST(FontContainerUpdate, DeletionsNewGlyphsAndFlagsInTheirOrder) {
  FontWithGlyphs f(9);
  f.font.BeginUpdate();
  f.font.Glyph(3).MarkForDeletion();
  f.font.Glyph(7).MarkForDeletion();
  TGlyphContainer& added = f.font.AddGlyph(u"new");
  added.MainOutline().Elements().AddPath(bcQuadraticTTF);  // new and changed: only inserted
  f.font.Glyph(2).States.Include(gsTagChanged);
  f.font.Glyph(2).States.Include(gsAnchorChanged);  // changed and properties changed
  f.font.Glyph(4).States.Include(gsAnchorSelectionChanged);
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
  g.Name = u"in";
  EXPECT_EQ(f.log, (Log{"L:begin", "L:font " + std::to_string(TFontChangeStates{fsIndexes}.Bits()), "L:end"}));
  for (int32_t i = 0; i < f.font.GlyphCount(); ++i) EXPECT_EQ(f.font.Glyph(i).Index(), i);
  EXPECT_THROW(f.font.InsertGlyph(9), EListError);
}

}  // namespace
