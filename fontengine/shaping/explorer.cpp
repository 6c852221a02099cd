#include "fontengine/shaping/explorer.h"

#include "common/utils/strings.h"
#include "fontengine/shaping/contextlookups.h"
#include "fontengine/shaping/gposlookups.h"

namespace vm::fe {

namespace {

bool Holds(const TGlyphClass* aClass, const TLayoutGlyph* aGlyph, const TGlyphClass* aWanted, bool aByClass) {
  if (!aClass) return false;
  return aByClass ? aClass == aWanted : aClass->Contains(aGlyph);
}

bool ListHolds(const TGlyphClassReferenceList& aList, const TLayoutGlyph* aGlyph, const TGlyphClass* aWanted, bool aByClass) {
  return aByClass ? aList.Contains(aWanted) : aList.ContainsGlyph(aGlyph);
}

// One pass over the subtable's rules: by glyph (aByClass false) or by class identity.
void BuildPass(TAbstractFeatureSetLookupSub& aSub, TOTLFExplorerGroup& aGroup, const TLayoutGlyph* aGlyph, const TGlyphClass* aClass,
               bool aByClass) {
  if (auto* s = dynamic_cast<TGSUBSimpleSub*>(&aSub)) {
    for (int32_t i = 0; i < s->Count(); ++i) {
      const TGSUBSimpleItem& item = s->Items(i);
      if (ListHolds(item.Input(), aGlyph, aClass, aByClass) || ListHolds(item.Output(), aGlyph, aClass, aByClass))
        aGroup.Add<TOTLFExplorerGSUBSimple>(&item);
    }
  } else if (auto* p = dynamic_cast<TGPOSPairSub*>(&aSub)) {
    for (const TGPOSPair& pair : p->Pairs())
      if (Holds(pair.First, aGlyph, aClass, aByClass) || Holds(pair.Second, aGlyph, aClass, aByClass))
        aGroup.Add<TOTLFExplorerGPOSPair>(&pair);
  } else if (auto* g = dynamic_cast<TGPOSSingleSub*>(&aSub)) {
    for (const TGPOSSingleEntry& e : g->Entries())
      if (Holds(e.Class, aGlyph, aClass, aByClass)) aGroup.Add<TOTLFExplorerGPOSSingle>(&e);
  } else if (auto* m = dynamic_cast<TGPOSMarkSub*>(&aSub)) {
    for (TGlyphClass* base : m->BaseClasses())
      if (Holds(base, aGlyph, aClass, aByClass)) {
        auto* n = aGroup.Add<TOTLFExplorerGPOSXXX>();
        n->GlyphClassFirst = base;
        n->GlyphFirst = aGlyph;
      }
    for (const TMarkAttachPair& pair : m->MarkPairs())
      if (Holds(pair.MarkClass, aGlyph, aClass, aByClass)) {
        auto* n = aGroup.Add<TOTLFExplorerGPOSXXX>();
        n->GlyphClassSecond = pair.MarkClass;
        n->GlyphSecond = aGlyph;
      }
  } else if (auto* c = dynamic_cast<TGPOSCursiveSub*>(&aSub)) {
    for (auto [list, first] : {std::pair{&c->Exits(), true}, std::pair{&c->Entries(), false}})
      for (TGlyphClass* cls : *list)
        if (Holds(cls, aGlyph, aClass, aByClass)) {
          auto* n = aGroup.Add<TOTLFExplorerGPOSXXX>();
          (first ? n->GlyphClassFirst : n->GlyphClassSecond) = cls;
          (first ? n->GlyphFirst : n->GlyphSecond) = aGlyph;
        }
  } else if (auto* x = dynamic_cast<TAbstractContextBaseLookupSub*>(&aSub)) {
    for (TContextRule* rule : x->Rules())
      if (ListHolds(rule->BackTrack(), aGlyph, aClass, aByClass) || ListHolds(rule->Input(), aGlyph, aClass, aByClass) ||
          ListHolds(rule->LookAhead(), aGlyph, aClass, aByClass))
        aGroup.Add<TOTLFExplorerContextRule>(rule);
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

void BuildExplorer(TAbstractFeatureSetLookupSub& aSubTable, TOTLFExplorerGroup& aGroup, const TLayoutGlyph* aGlyph,
                   const TGlyphClass* aClass) {
  if (aGlyph) BuildPass(aSubTable, aGroup, aGlyph, nullptr, false);
  if (aClass) BuildPass(aSubTable, aGroup, nullptr, aClass, true);
}

void BuildExplorer(TGlyphClassList& aClasses, TOTLFExplorerGroup& aGroup, const TLayoutGlyph* aGlyph) {
  for (TGlyphClass* c : aClasses)
    if (c->Contains(aGlyph)) aGroup.Add<TOTLFExplorerClass>(c);
}

}  // namespace vm::fe
