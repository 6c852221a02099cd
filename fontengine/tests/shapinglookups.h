#pragma once
// Small lookup kinds for the shaping tests, on the subtable base, until the real lookup kinds
// exist: a single substitution, a ligature, a positioning that adds a value, and a lookup that
// only logs where it was applied.
#include <map>
#include <string>
#include <vector>

#include "fontengine/layout/featureset.h"
#include "fontengine/shaping/contextrules.h"
#include "fontengine/shaping/scriptsegment.h"

namespace vm::fe::testing {

// Every subtable kind of the tests is one of these with a function.
class TTestSub : public TAbstractFeatureSetLookupSub {
 public:
  using TApply = std::function<bool(TScriptSegment&, int32_t)>;
  TTestSub(TOpenTypeFeatureSet* aFeatureSet, TAbstractFeatureSetLookup* aParent) : TAbstractFeatureSetLookupSub(aFeatureSet, aParent) {}
  bool ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t) override {
    auto& s = static_cast<TScriptSegment&>(aSegment);
    if (s.AtBreakPoint()) return false;
    return fApply && fApply(s, aIndex);
  }
  bool GetEmpty() const override { return false; }
  void BuildExplorer(TOTLFExplorerGroup&, const TLayoutGlyph*, const TGlyphClass*) override {}
  // With fTells, the subtable says it can begin only at the glyph ids of fFirst.
  bool AddFirstGlyphs(TGlyphIdSet& aFirst) const override {
    for (int32_t id : fFirst) aFirst.Add(id);
    return fTells;
  }
  TApply fApply;
  bool fTells = false;
  std::vector<int32_t> fFirst;
};

class TTestLookup : public TAbstractFeatureSetLookup {
 public:
  TTestLookup(TOpenTypeFeatureSet* aFeatureSet, TLookupKind aKind) : TAbstractFeatureSetLookup(aFeatureSet), fKind(aKind) {}
  TLookupKind GetLookupKind() const override { return fKind; }
  TAbstractFeatureSetLookupSubClass GetSubTableClass() const override { return MakeSubTable<TTestSub>; }
  TTestSub& Sub() {
    if (SubTables().IsEmpty()) AddSubTable();
    return static_cast<TTestSub&>(*SubTables().Items(0));
  }

 private:
  TLookupKind fKind;
};

inline TTestLookup* AddTestLookup(TOpenTypeFeatureSet& aSet, const std::string& aName, TLookupKind aKind,
                                  TTestSub::TApply aApply) {
  TTestLookup* l = static_cast<TTestLookup*>(aSet.AddLookup(std::make_unique<TTestLookup>(&aSet, aKind)));
  l->SetName(aName);
  l->Sub().fApply = std::move(aApply);
  return l;
}

// Single substitution by glyph name (kind 11).
inline TTestLookup* AddSingleSubst(TOpenTypeFeatureSet& aSet, TShapingFont& aFont, const std::string& aName,
                                   std::map<std::string, std::string> aMap) {
  return AddTestLookup(aSet, aName, 11, [&aFont, aMap](TScriptSegment& s, int32_t i) {
    auto it = aMap.find(s.Items(i).Glyph()->GlyphName());
    if (it == aMap.end()) return false;
    s.StoreSubstitutionSingle(i, aFont.GlyphByName(it->second));
    return true;
  });
}

// Ligature of two glyphs by name (kind 14), marks between them skipped.
inline TTestLookup* AddLigature(TOpenTypeFeatureSet& aSet, TShapingFont& aFont, const std::string& aName, std::string aFirst,
                                std::string aSecond, std::string aLigature) {
  return AddTestLookup(aSet, aName, 14, [&aFont, aFirst, aSecond, aLigature](TScriptSegment& s, int32_t i) {
    if (s.Items(i).Glyph()->GlyphName() != aFirst) return false;
    const int32_t n = s.GetNextCompGlyph(i, lfIgnoreMarks, nullptr);
    if (n < 0 || s.Items(n).Glyph()->GlyphName() != aSecond) return false;
    s.StoreSubstitutionLigature(i, {&s.Items(i), &s.Items(n)}, false, aFont.GlyphByName(aLigature));
    return true;
  });
}

// A language system of aScript (default) with one feature per tag, each holding the lookups.
inline TOpenTypeFeatureLanguage* AddFeatures(TOpenTypeFeatureSet& aSet, const char* aScript,
                                             const std::vector<std::pair<const char*, std::vector<TAbstractFeatureSetLookup*>>>& aFeatures) {
  TOpenTypeFeatureScript* script = aSet.Scripts().FindByTag(TOpenTypeScriptTag::FromString(aScript));
  if (!script) script = aSet.AddScript(TOpenTypeScriptTag::FromString(aScript));
  TOpenTypeFeatureLanguage* lang = script->DefaultLanguage() ? script->DefaultLanguage() : script->AddLanguage({});
  for (const auto& [tag, lookups] : aFeatures) {
    TOpenTypeFeature* f = aSet.AddFeature(TOpenTypeFeatureTagRec::FromString(tag));
    for (TAbstractFeatureSetLookup* l : lookups) f->Lookups().Add(l);
    lang->Features().Add(f);
  }
  return lang;
}

}  // namespace vm::fe::testing
