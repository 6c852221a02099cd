#pragma once
// Editing operations of a feature set as a whole: attaching lookups to features across scripts and
// language systems; deleting, removing and replacing features, language systems, lookups, anchor
// classes and glyph classes so that no reference to them stays; cloning lookups; and ordering the
// features' lookups as the lookup list does. Every operation works on objects of the editor's set.
#include <cstdint>
#include <set>
#include <vector>

#include "fontengine/layout/featureset.h"
#include "fontengine/shaping/gsublookups.h"

namespace vm::fe {

// The feature set's editing operations of the same names (layout/featureset.h) forward here: they
// make lookups of this layer's classes and reach the context rules, which the layout layer may not
// call into.
class TFeatureSetEditor {
 public:
  explicit TFeatureSetEditor(TOpenTypeFeatureSet& aFeatureSet) : fSet(aFeatureSet) {}

  // A new lookup of the kind's class inserted right after the lookup, made its copy (Clone: through
  // the subtables' project records), with a unique name. Raises "Unsupported Lookup type "%d"" for
  // unknown, extension and stub lookups; nothing is added then.
  TAbstractFeatureSetLookup* CloneLookup(TAbstractFeatureSetLookup* aLookup);
  // Adds the feature to every default and tagged language system that has no feature of its tag.
  void AddFeatureToAll(TOpenTypeFeature* aFeature);
  // Attaches the lookup to the feature of that tag in every language system of the script (made
  // where missing; for latn also in DFLT). aReplace empties the features' lookup lists first.
  void AddLookupToFeature(TOpenTypeScriptTag aScriptTag, TOpenTypeFeatureTagRec aFeatureTag,
                          TAbstractFeatureSetLookup* aLookup, bool aReplace);

  // Adds the lookup to the first feature of that tag in every language system (default first) of
  // every script of the direction (0 left-to-right, 1 right-to-left, else all); language systems
  // without one share one new feature.
  void AddLookupToFeature(TOpenTypeFeatureTagRec aFeatureTag, TAbstractFeatureSetLookup* aLookup, uint8_t aDirection);

  // Out of every language system (each occurrence) and the variations, then freed.
  void DeleteFeature(TOpenTypeFeature* aFeature);
  // The same for many features at once: one pass over each list and one recount of the
  // references, whatever their number.
  void DeleteFeatures(const std::vector<TOpenTypeFeature*>& aFeatures);
  // Out of the language systems only (the first occurrence in each).
  void RemoveFeature(TOpenTypeFeature* aFeature);
  // Out of its list, or, for a script's default language system, freed and cleared.
  void DeleteLanguage(TOpenTypeFeatureLanguage* aLanguage);
  // Where a language system lists aOld, aNew takes its place (once); the variations likewise.
  void ReplaceFeature(TOpenTypeFeature* aOld, TOpenTypeFeature* aNew);
  // Every feature that lists aOld lists aNew at its place; aRecursive also in the context rules;
  // aSwap exchanges the two lookups' positions in the lookup list. aOld stays in the list.
  void ReplaceLookup(TAbstractFeatureSetLookup* aOld, TAbstractFeatureSetLookup* aNew, bool aRecursive, bool aSwap);
  // Out of every feature and every context rule.
  void RemoveLookup(TAbstractFeatureSetLookup* aLookup);
  void DeleteLookup(TAbstractFeatureSetLookup* aLookup);
  // The lookup of that name (FindByName); nothing when there is none.
  void DeleteLookup(const std::string& aLookupName);
  // Out of the script list (with its language systems) or the variation list; the references are
  // recounted when one went.
  void DeleteScript(TOpenTypeFeatureScript* aScript);
  void DeleteVariation(TOpenTypeFeatureVariation* aVariation);

  // As AssignQS14 of the feature set (aSource of the same font, or one with the same glyph order),
  // but the anchor classes and anchors are merged instead of replaced: this set's stay first, the
  // source's are merged in.
  void Merge(TOpenTypeFeatureSet& aSource);
  // The lookups' empty subtables go, then the lookups left empty (out of every feature first).
  void RemoveEmptyLookups();
  // Every subtable checks its glyph ranges (no kind has ranges to check).
  void CheckRanges();
  // Every subtable sorts its items.
  void SortLookupItems();
  // The anchors take aSrcMaster's anchors of aSrcFeatureSet as aDstMaster's; every single and pair
  // adjustment lookup of the source whose name and kind a lookup of this set has gives that
  // lookup its values at aSrcMaster as the values at aDstMaster (entries and pairs matched by
  // their classes' names; those missing here are added).
  void ImportMaster(TFontMaster* aDstMaster, TOpenTypeFeatureSet& aSrcFeatureSet, TFontMaster* aSrcMaster);
  // Of two feature tags the one that names a glyph suffix best: the first of liga, dlig, hlig,
  // rlig, smcp, pcap, c2sc, c2pc, sups, subs, tnum, onum, numr, case, lnum, pnum, dnom, frac,
  // salt, init, fina, medi, isol, locl, ss00..ss99, cv01..cv99 that is one of them; else aFirst.
  static std::string PreferredFeatureTag(const std::string& aFirst, const std::string& aSecond);
  // A glyph-name suffix with a further feature's tag: an empty suffix takes aTag, an equal one
  // stays, a different one becomes PreferredFeatureTag(aSuffix, aTag).
  static std::string MergedSuffixTag(const std::string& aSuffix, const std::string& aTag);

  // The lookups' mark attachments that pair aOld pair aNew; the glyph anchors stay as they are.
  void ReplaceAnchorClass(TAnchorClass* aOld, TAnchorClass* aNew);
  // Mark attachments drop the pairs of the class, the glyph anchors drop its sets, then it goes.
  void DeleteAnchorClass(TAnchorClass* aClass);
  // Every class without glyphs, from the last: the lookups drop it, then it goes.
  void DeleteEmptyGlyphClasses();
  // The lookups drop every use of the class (rules and entries that need it go), then it goes;
  // nothing for a one-glyph class.
  void RemoveClass(TGlyphClass* aClass);

  // The classes that lookups (rules, entries, filter classes), the GDEF class lists and the
  // sub-class lists of such classes use.
  std::set<const TGlyphClass*> UsedClasses();
  // Every class nothing uses, from the last (aSingleOnly: only one-glyph classes).
  void DeleteUnusedClasses(bool aSingleOnly);

  // ---- deleting glyphs ----
  // Ids rebuilt, then the deletion flags of the classes (from the glyphs pending deletion) and of
  // the lookups' subtables set anew.
  void PrepareForGlyphDeletion();
  // Every reference to a glyph pending deletion goes: entries on classes that lose all their
  // glyphs, simple substitutions broken into one-glyph rules that keep the other glyphs (put
  // where the rule stood), the classes, the anchors.
  void DeleteMarkedGlyphs();

  // Feature variations whose ranges overlap on an axis are split so that each part of a range
  // belongs to one variation (the overlap to one with both sets of lookups); then variations with
  // matching conditions merge into the first of them.
  void SplitOverlappingVariations();

  // Every feature lists its lookups in the order of the lookup list.
  void ForceFeatureLookupOrder();

 private:
  template <class F>
  void ForEachLanguage(F aFunction) {
    for (TOpenTypeFeatureScript* s : fSet.Scripts()) {
      if (s->DefaultLanguage()) aFunction(*s->DefaultLanguage());
      for (TOpenTypeFeatureLanguage* l : s->Languages()) aFunction(*l);
    }
  }
  void Changed() { fSet.UpdateReferenceCounters(); }
  // aTo's first target feature gets the lookups of aFrom's (when both have a substitution).
  static void TakeOverLookups(TOpenTypeFeatureVariation& aTo, TOpenTypeFeatureVariation& aFrom);
  // The part [aMin, aMax] on the axis split off from the variation: the variation of those
  // conditions (made when missing) gets the variation's lookups.
  void SplitOff(TOpenTypeFeatureVariation& aVariation, const TVariationAxis* aAxis, double aMin, double aMax);

  TOpenTypeFeatureSet& fSet;
};

}  // namespace vm::fe
