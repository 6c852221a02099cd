/*
 * Answers which layout rules touch a given glyph or glyph class, by adding nodes to a group that a
 * view can list. The BuildExplorer methods walk the rules or entries of their own subtable, test
 * the class lists against the glyph and the wanted class, and add a node for a match. Glyph
 * matches go by membership and class matches by pointer identity. The nodes keep plain pointers
 * into the feature set and build their text from them in DisplayName, so a tree has to be dropped
 * before the rules it shows are changed or deleted.
 */
#include "fontengine/shaping/explorer.h"

#include "common/utils/strings.h"
#include "fontengine/shaping/contextlookups.h"
#include "fontengine/shaping/gposlookups.h"

namespace vm::fe {

namespace {

// These four tests answer false for a null glyph or a null wanted class, so a caller can search by
// one of the two and pass null for the other. Holds also takes a null class, which an entry may
// have.
bool Holds(const TGlyphClass* aClass, const TLayoutGlyph* aGlyph) { return aGlyph && aClass && aClass->Contains(aGlyph); }
bool Is(const TGlyphClass* aClass, const TGlyphClass* aWanted) { return aWanted && aClass == aWanted; }
bool ListHolds(const TGlyphClassReferenceList& aList, const TLayoutGlyph* aGlyph) { return aGlyph && aList.ContainsGlyph(aGlyph); }
bool ListIs(const TGlyphClassReferenceList& aList, const TGlyphClass* aWanted) { return aWanted && aList.Contains(aWanted); }

// The nodes of one side class of a mark attachment or cursive entry: one when the class holds the
// glyph, another when it is the class itself; each names the class and the glyph that led to it.
void AddSideNodes(TOTLFExplorerGroup& aGroup, TGlyphClass* aSide, bool aFirst, const TLayoutGlyph* aGlyph, const TGlyphClass* aClass) {
  for (const bool byGlyph : {true, false}) {
    // Both tests can succeed for the same side, which then gets two nodes. In the second pass the
    // node still records aGlyph, which is null when the search was by class alone.
    if (!(byGlyph ? Holds(aSide, aGlyph) : Is(aSide, aClass))) continue;
    auto* n = aGroup.Add<TOTLFExplorerGPOSXXX>();
    (aFirst ? n->GlyphClassFirst : n->GlyphClassSecond) = aSide;
    (aFirst ? n->GlyphFirst : n->GlyphSecond) = aGlyph;
  }
}

}  // namespace

std::string TOTLFExplorerGSUBSimple::DisplayName() const {
  return fGSUBSimple->Input().Description() + " -> " + fGSUBSimple->Output().Description();
}

std::string TOTLFExplorerGPOSPair::DisplayName() const {
  // A pair can be found through one of its classes while the other is null, so both names are
  // guarded and a missing class prints as an empty string.
  return Format("%s %s - %s %s", {fGPOSPair->fClassFirst ? fGPOSPair->fClassFirst->DisplayName() : std::string(),
                                  fGPOSPair->fClassSecond ? fGPOSPair->fClassSecond->DisplayName() : std::string(),
                                  fGPOSPair->ValueFirst.ToInfoString(), fGPOSPair->ValueSecond.ToInfoString()});
}

std::string TOTLFExplorerGPOSSingle::DisplayName() const {
  // Class needs no null guard here: BuildExplorer adds an entry after Holds or Is succeeded, and
  // both fail on a null class.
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

void TAbstractGSUBSimpleLookupSub::BuildExplorer(TOTLFExplorerGroup& aOTLFExplorerGroup, const TLayoutGlyph* aGlyph, const TGlyphClass* aGlyphClass) {
  for (const auto& item : fItems) {
    // The glyph test and the class test add separately: a rule matched by both is listed twice,
    // while a glyph found in both input and output gives one node.
    if (ListHolds(item->Input(), aGlyph) || ListHolds(item->Output(), aGlyph)) aOTLFExplorerGroup.Add<TOTLFExplorerGSUBSimple>(item.get());
    if (ListIs(item->Input(), aGlyphClass) || ListIs(item->Output(), aGlyphClass))
      aOTLFExplorerGroup.Add<TOTLFExplorerGSUBSimple>(item.get());
  }
}

void TGPOSPairLookupSub::BuildExplorer(TOTLFExplorerGroup& aOTLFExplorerGroup, const TLayoutGlyph* aGlyph, const TGlyphClass* aGlyphClass) {
  for (const TGPOSPair& pair : fItems) {
    // The node keeps the address of this pair, not a copy, so it must not outlive the pair.
    if (Holds(pair.fClassFirst, aGlyph) || Holds(pair.fClassSecond, aGlyph)) aOTLFExplorerGroup.Add<TOTLFExplorerGPOSPair>(&pair);
    if (Is(pair.fClassFirst, aGlyphClass) || Is(pair.fClassSecond, aGlyphClass)) aOTLFExplorerGroup.Add<TOTLFExplorerGPOSPair>(&pair);
  }
}

void TGPOSSingleLookupSub::BuildExplorer(TOTLFExplorerGroup& aOTLFExplorerGroup, const TLayoutGlyph* aGlyph, const TGlyphClass* aGlyphClass) {
  for (const TGPOSSingle& e : fEntries) {
    if (Holds(e.Class, aGlyph)) aOTLFExplorerGroup.Add<TOTLFExplorerGPOSSingle>(&e);
    if (Is(e.Class, aGlyphClass)) aOTLFExplorerGroup.Add<TOTLFExplorerGPOSSingle>(&e);
  }
}

void TGPOSXXXLookupSub::BuildExplorer(TOTLFExplorerGroup& aOTLFExplorerGroup, const TLayoutGlyph* aGlyph, const TGlyphClass* aGlyphClass) {
  for (TGlyphClass* base : fBases) AddSideNodes(aOTLFExplorerGroup, base, true, aGlyph, aGlyphClass);
  for (TGlyphClass* mark : Mark()) AddSideNodes(aOTLFExplorerGroup, mark, false, aGlyph, aGlyphClass);
}

void TAbstractContextBaseLookupSub::BuildExplorer(TOTLFExplorerGroup& aOTLFExplorerGroup, const TLayoutGlyph* aGlyph,
                                                  const TGlyphClass* aGlyphClass) {
  for (TContextRule* rule : Rules()) {
    if (ListHolds(rule->BackTrack(), aGlyph) || ListHolds(rule->Input(), aGlyph) || ListHolds(rule->LookAhead(), aGlyph))
      aOTLFExplorerGroup.Add<TOTLFExplorerContextRule>(rule);
    if (ListIs(rule->BackTrack(), aGlyphClass) || ListIs(rule->Input(), aGlyphClass) || ListIs(rule->LookAhead(), aGlyphClass))
      aOTLFExplorerGroup.Add<TOTLFExplorerContextRule>(rule);
  }
}

void TGSUBRevChainingContextLookupSub::BuildExplorer(TOTLFExplorerGroup& aOTLFExplorerGroup, const TLayoutGlyph* aGlyph,
                                                     const TGlyphClass* aGlyphClass) {
  // Unlike the other subtables, a given class decides alone here and the glyph is then ignored, so
  // the single rule is listed at most once.
  const bool shown = aGlyphClass ? ListIs(BackTrack(), aGlyphClass) || ListIs(LookAhead(), aGlyphClass)
                                 : ListHolds(BackTrack(), aGlyph) || ListHolds(LookAhead(), aGlyph) || (aGlyph && IncludesGlyph(aGlyph));
  if (shown) aOTLFExplorerGroup.Add<TOTLFExplorerContextRule>(&Rule());
}

void TGlyphClassList::BuildExplorer(TOTLFExplorerGroup& aOTLFExplorerGroup, const TLayoutGlyph* aGlyph) {
  // One-glyph classes are left out, so the list shows the real groupings that hold the glyph.
  for (TGlyphClass* c : *this)
    if (!c->IsSingleClass() && c->Contains(aGlyph)) aOTLFExplorerGroup.Add<TOTLFExplorerClass>(c);
}

}  // namespace vm::fe
