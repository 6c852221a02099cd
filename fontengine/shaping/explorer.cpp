#include "fontengine/shaping/explorer.h"

#include "common/utils/strings.h"
#include "fontengine/shaping/contextlookups.h"
#include "fontengine/shaping/gposlookups.h"

namespace vm::fe {

namespace {

bool Holds(const TGlyphClass* aClass, const TLayoutGlyph* aGlyph) { return aGlyph && aClass && aClass->Contains(aGlyph); }
bool Is(const TGlyphClass* aClass, const TGlyphClass* aWanted) { return aWanted && aClass == aWanted; }
bool ListHolds(const TGlyphClassReferenceList& aList, const TLayoutGlyph* aGlyph) { return aGlyph && aList.ContainsGlyph(aGlyph); }
bool ListIs(const TGlyphClassReferenceList& aList, const TGlyphClass* aWanted) { return aWanted && aList.Contains(aWanted); }

// Per item of the subtable, in order: a node when the glyph takes part in it, then another when
// the class does (an item can so be listed twice).
void BuildNodes(TAbstractFeatureSetLookupSub& aSub, TOTLFExplorerGroup& aGroup, const TLayoutGlyph* aGlyph, const TGlyphClass* aClass) {
  if (auto* s = dynamic_cast<TGSUBSimpleSub*>(&aSub)) {
    for (int32_t i = 0; i < s->Count(); ++i) {
      const TGSUBSimpleItem& item = s->Items(i);
      if (ListHolds(item.Input(), aGlyph) || ListHolds(item.Output(), aGlyph)) aGroup.Add<TOTLFExplorerGSUBSimple>(&item);
      if (ListIs(item.Input(), aClass) || ListIs(item.Output(), aClass)) aGroup.Add<TOTLFExplorerGSUBSimple>(&item);
    }
  } else if (auto* p = dynamic_cast<TGPOSPairSub*>(&aSub)) {
    for (const TGPOSPair& pair : p->Pairs()) {
      if (Holds(pair.First, aGlyph) || Holds(pair.Second, aGlyph)) aGroup.Add<TOTLFExplorerGPOSPair>(&pair);
      if (Is(pair.First, aClass) || Is(pair.Second, aClass)) aGroup.Add<TOTLFExplorerGPOSPair>(&pair);
    }
  } else if (auto* g = dynamic_cast<TGPOSSingleSub*>(&aSub)) {
    for (const TGPOSSingleEntry& e : g->Entries()) {
      if (Holds(e.Class, aGlyph)) aGroup.Add<TOTLFExplorerGPOSSingle>(&e);
      if (Is(e.Class, aClass)) aGroup.Add<TOTLFExplorerGPOSSingle>(&e);
    }
  } else if (auto* m = dynamic_cast<TGPOSMarkSub*>(&aSub)) {
    // A side node: the class, and the glyph that led to it.
    auto side = [&](TGlyphClass* aSide, bool aFirst) {
      for (const bool byGlyph : {true, false}) {
        if (!(byGlyph ? Holds(aSide, aGlyph) : Is(aSide, aClass))) continue;
        auto* n = aGroup.Add<TOTLFExplorerGPOSXXX>();
        (aFirst ? n->GlyphClassFirst : n->GlyphClassSecond) = aSide;
        (aFirst ? n->GlyphFirst : n->GlyphSecond) = aGlyph;
      }
    };
    for (TGlyphClass* base : m->BaseClasses()) side(base, true);
    for (const TMarkAttachPair& pair : m->MarkPairs()) side(pair.MarkClass, false);
  } else if (auto* c = dynamic_cast<TGPOSCursiveSub*>(&aSub)) {
    for (auto [list, first] : {std::pair{&c->Exits(), true}, std::pair{&c->Entries(), false}})
      for (TGlyphClass* cls : *list)
        for (const bool byGlyph : {true, false}) {
          if (!(byGlyph ? Holds(cls, aGlyph) : Is(cls, aClass))) continue;
          auto* n = aGroup.Add<TOTLFExplorerGPOSXXX>();
          (first ? n->GlyphClassFirst : n->GlyphClassSecond) = cls;
          (first ? n->GlyphFirst : n->GlyphSecond) = aGlyph;
        }
  } else if (auto* x = dynamic_cast<TAbstractContextBaseLookupSub*>(&aSub)) {
    for (TContextRule* rule : x->Rules()) {
      if (ListHolds(rule->BackTrack(), aGlyph) || ListHolds(rule->Input(), aGlyph) || ListHolds(rule->LookAhead(), aGlyph))
        aGroup.Add<TOTLFExplorerContextRule>(rule);
      if (ListIs(rule->BackTrack(), aClass) || ListIs(rule->Input(), aClass) || ListIs(rule->LookAhead(), aClass))
        aGroup.Add<TOTLFExplorerContextRule>(rule);
    }
  } else if (auto* r = dynamic_cast<TGSUBRevChainingContextLookupSub*>(&aSub)) {
    // One node for the rule; a class given decides alone, else the glyph: in the backtrack or the
    // lookahead, or covered by a single substitution the rule calls.
    const bool shown = aClass ? ListIs(r->BackTrack(), aClass) || ListIs(r->LookAhead(), aClass)
                              : ListHolds(r->BackTrack(), aGlyph) || ListHolds(r->LookAhead(), aGlyph) || (aGlyph && r->IncludesGlyph(aGlyph));
    if (shown) aGroup.Add<TOTLFExplorerContextRule>(&r->Rule());
  }
}

}  // namespace

std::string TOTLFExplorerGSUBSimple::DisplayName() const {
  return fGSUBSimple->Input().Description() + " -> " + fGSUBSimple->Output().Description();
}

std::string TOTLFExplorerGPOSPair::DisplayName() const {
  return Format("%s %s - %s %s", {fGPOSPair->First ? fGPOSPair->First->DisplayName() : std::string(),
                                  fGPOSPair->Second ? fGPOSPair->Second->DisplayName() : std::string(),
                                  fGPOSPair->ValueFirst.ToInfoString(), fGPOSPair->ValueSecond.ToInfoString()});
}

std::string TOTLFExplorerGPOSSingle::DisplayName() const {
  return Format("%s - %s", {fGPOSSingle->Class->DisplayName(), fGPOSSingle->Value.ToInfoString()});
}

std::string TOTLFExplorerContextRule::DisplayName() const {
  return Format("%s -> Backtrack: %s Input: %s Lookahead: %s",
                {fContextRule->DisplayName(), fContextRule->BackTrack().DescriptionRev(), fContextRule->Input().Description(),
                 fContextRule->LookAhead().Description()});
}

std::string TOTLFExplorerGPOSXXX::DisplayName() const {
  std::string s;
  if (GlyphClassFirst) s = Format("%s - ...", {GlyphClassFirst->DisplayName()});
  if (GlyphClassSecond) s = Format("... - %s", {GlyphClassSecond->DisplayName()});
  return s;
}

void BuildExplorer(TAbstractFeatureSetLookupSub& aSubTable, TOTLFExplorerGroup& aOTLFExplorerGroup, const TLayoutGlyph* aGlyph,
                   const TGlyphClass* aGlyphClass) {
  BuildNodes(aSubTable, aOTLFExplorerGroup, aGlyph, aGlyphClass);
}

void BuildExplorer(TGlyphClassList& aClasses, TOTLFExplorerGroup& aGroup, const TLayoutGlyph* aGlyph) {
  for (TGlyphClass* c : aClasses)
    if (c->Contains(aGlyph)) aGroup.Add<TOTLFExplorerClass>(c);
}

}  // namespace vm::fe
