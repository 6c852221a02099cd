// Editing operations of the feature set.
#include "fontengine/shaping/featuresetediting.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "common/utils/readerwriter.h"
#include "fontengine/container/glyphnamedata.h"
#include "fontengine/shaping/applyfeatures.h"
#include "fontengine/shaping/contextlookups.h"
#include "fontengine/shaping/featuresetstreams.h"
#include "fontengine/shaping/gposlookups.h"

namespace vm::fe {
namespace {

// Replaces the first occurrence of aOld by aNew, or only removes it when aNew is listed already.
template <class List, class T>
void ReplaceInList(List& aList, T* aOld, T* aNew) {
  // The new entry goes in at the index the old one had: replacing B by D in A, B, C gives A, D, C,
  // while replacing B by C gives A, C. A list without aOld stays as it is, so aNew is not added to
  // it.
  const int32_t at = aList.IndexOf(aOld);
  if (at < 0) return;
  aList.Delete(at);
  if (!aList.Contains(aNew)) aList.Insert(at, aNew);
}

bool UsesClass(const TGlyphClassReferenceList& aList, const TGlyphClass* aClass) { return aList.Contains(aClass); }

template <class T>
std::unique_ptr<TAbstractFeatureSetLookup> MakeLookup(TOpenTypeFeatureSet* aSet) {
  // The lookup class functions below return this function itself, not its result; a lookup is made
  // when the caller calls it with the owning set.
  return std::make_unique<T>(aSet);
}

}  // namespace

// ---- the lookup classes of the feature set ----

TAbstractFeatureSetLookupClass TOpenTypeFeatureSet::GetLookupClass(TLookupKind aKind) {
  // These kinds are the set's own numbering and not the type numbers of the font tables: kind 3 is
  // mark to base here, but GPOS type 3 is cursive. GPOS kinds are below 10 and GSUB kinds above. A
  // number without a case, such as 16, gives an empty result that the caller has to test before
  // calling it.
  switch (aKind) {
    case 1: return MakeLookup<TGPOSSingleLookup>;
    case 2: return MakeLookup<TGPOSPairLookup>;
    case 3: return MakeLookup<TGPOSMarkToXXXLookup>;
    case 4: return MakeLookup<TGPOSMarkToMarkLookup>;
    case 5: return MakeLookup<TGPOSChainedContextLookup>;
    case 6: return MakeLookup<TGPOSMarkToLigatureLookup>;
    case 7: return MakeLookup<TGPOSCursiveLookup>;
    case 11: return MakeLookup<TGSUBSingleLookup>;
    case 12: return MakeLookup<TGSUBMultipleLookup>;
    case 13: return MakeLookup<TGSUBAlternateLookup>;
    case 14: return MakeLookup<TGSUBLigatureLookup>;
    case 15: return MakeLookup<TGSUBChainedContextLookup>;
    case 17: return MakeLookup<TGSUBRevChainingContextLookup>;
    default: return nullptr;
  }
}

// Takes the lookup type as the GSUB table stores it. An unlisted type gives the unknown lookup
// class instead of an empty result, so the caller can call what it gets without a test.
TAbstractFeatureSetLookupClass TOpenTypeFeatureSet::GetGSUBLookupType(uint16_t aType) {
  switch (aType) {
    case 1: return MakeLookup<TGSUBSingleLookup>;
    case 2: return MakeLookup<TGSUBMultipleLookup>;
    case 3: return MakeLookup<TGSUBAlternateLookup>;
    case 4: return MakeLookup<TGSUBLigatureLookup>;
    case 5: return MakeLookup<TGSUBContextLookup>;
    case 6: return MakeLookup<TGSUBChainedContextLookup>;
    case 7: return MakeLookup<TGSUBExtensionLookup>;
    case 8: return MakeLookup<TGSUBRevChainingContextLookup>;
    default: return MakeLookup<TGSUBUnknownLookup>;
  }
}

// The GPOS counterpart of GetGSUBLookupType, again by the type number of the table and with the
// unknown lookup class as fallback. Extension is type 9 here but type 7 in GSUB, so the two
// switches can't share their cases.
TAbstractFeatureSetLookupClass TOpenTypeFeatureSet::GetGPOSLookupType(uint16_t aType) {
  switch (aType) {
    case 1: return MakeLookup<TGPOSSingleLookup>;
    case 2: return MakeLookup<TGPOSPairLookup>;
    case 3: return MakeLookup<TGPOSCursiveLookup>;
    case 4: return MakeLookup<TGPOSMarkToXXXLookup>;
    case 5: return MakeLookup<TGPOSMarkToLigatureLookup>;
    case 6: return MakeLookup<TGPOSMarkToMarkLookup>;
    case 7: return MakeLookup<TGPOSContextLookup>;
    case 8: return MakeLookup<TGPOSChainedContextLookup>;
    case 9: return MakeLookup<TGPOSExtensionLookup>;
    default: return MakeLookup<TGPOSUnknownLookup>;
  }
}

TAbstractFeatureSetLookup* TOpenTypeFeatureSet::AddLookup(TLookupKind aKind) {
  const TAbstractFeatureSetLookupClass lookupClass = GetLookupClass(aKind);
  // The next step calls lookupClass, so this relies on RaiseError not returning.
  if (!lookupClass) RaiseError("Unsupported Lookup type \"%d\"", {static_cast<int32_t>(aKind)});
  return AddLookup(lookupClass);
}

namespace {

// The context rules of aLookups resolve their lookup records (see ResolveReferences).
void ResolveLookupRecords(const TFeatureSetLookupList& aLookups, const TLookupList* aLookupList) {
  for (TAbstractFeatureSetLookup* l : aLookups)
    // Subtables read on first use resolve theirs in their own table then.
    if (!l->SubTablesPending()) l->SubTables().ForEach([&](TAbstractFeatureSetLookupSub& s) {
      // Context and reverse chaining subtables are separate classes, hence the two casts. A
      // subtable that is neither is passed over.
      if (auto* context = dynamic_cast<TAbstractContextBaseLookupSub*>(&s))
        context->ResolveLookupReferences(aLookupList);
      else if (auto* reverse = dynamic_cast<TGSUBRevChainingContextLookupSub*>(&s))
        reverse->ResolveLookupReferences(aLookupList);
    });
}

}  // namespace

void TOpenTypeFeatureSet::ResolveReferences(const TLookupList* aLookupList) { ResolveLookupRecords(*fLookups, aLookupList); }

void TFeatureSetLookupList::Assign(const TFeatureSetLookupList& aSource) {
  // Clear would empty the source as well if a list were assigned to itself.
  if (&aSource == this) return;
  Clear();
  TOpenTypeFeatureSet& set = *FeatureSet();
  for (const TAbstractFeatureSetLookup* src : aSource) {
    const TAbstractFeatureSetLookupClass lookupClass = TOpenTypeFeatureSet::GetLookupClass(src->GetLookupKind());
    // By now the old lookups are gone and the earlier ones of the source are added, so an
    // unsupported kind leaves the list partly filled when it raises.
    if (!lookupClass) set.RaiseError("Unsupported Lookup type \"%d\"", {static_cast<int32_t>(src->GetLookupKind())});
    // Adding in source order gives each copy the position its source has, which the resolving step
    // below depends on.
    Add(lookupClass(&set))->Assign(src);
  }
  // The ids have to match the new positions before the records are resolved, and resolving has to
  // wait for the whole list, since a record may name a lookup that comes later.
  RebuildIds();
  // The records name their lookups by the source's ids, which are this list's positions.
  TLookupList own;
  // With the list copied in order, a record that names id 2 finds the third lookup of this list,
  // the copy of the source's third.
  own.assign(List().begin(), List().end());
  ResolveLookupRecords(*this, &own);
}

void TOpenTypeFeatureSet::AssignQS14(TOpenTypeFeatureSet& aSource) {
  if (&aSource == this) return;
  // Held for the rest of the method, so the update ends on return and also when one of the steps
  // raises.
  const TFeatureSetUpdate update(*this);
  // Lookup records are copied by id and read as positions, so the source's ids have to equal its
  // list positions before anything is copied. This is why the source is not const.
  aSource.RebuildIds();
  fAnchorClasses->Assign(*aSource.fAnchorClasses);
  fGlyphClasses->Assign(*aSource.fGlyphClasses);
  // The mark attachment classes and mark glyph sets name glyph classes: the ones this set read are
  // gone with its classes, so the lists name this set's classes of the source's lists.
  fAttachClasses->AssignQS14(*aSource.fAttachClasses);
  // The order of these steps matters: a list is filled after the lists it names. The mark classes
  // and glyph sets need the glyph classes, the lookups need the anchor classes, the features need
  // the lookups, and the scripts need the features.
  fFilterClasses->AssignQS14(*aSource.fFilterClasses);
  fLookups->Assign(*aSource.fLookups);
  fFeatures->Assign(*aSource.fFeatures);
  fScripts->Assign(*aSource.fScripts);
  fFeatureParams->Assign(*aSource.fFeatureParams);
  fVariations->Assign(*aSource.fVariations);
  fAnchors->Assign(*aSource.fAnchors);
}

TAbstractFeatureSetLookup* TFeatureSetEditor::CloneLookup(TAbstractFeatureSetLookup* aLookup) {
  const TLookupKind kind = aLookup->GetLookupKind();
  // A lookup of unknown type is refused even if its kind number has a case in GetLookupClass,
  // because its content could not be cloned into that class.
  const TAbstractFeatureSetLookupClass lookupClass = aLookup->IsUnknown() ? nullptr : TOpenTypeFeatureSet::GetLookupClass(kind);
  if (!lookupClass) fSet.RaiseError("Unsupported Lookup type \"%d\"", {static_cast<int32_t>(kind)});
  // The clone goes directly behind its original, so an original at position 4 gives a clone at 5
  // and the lookups after it move up by one.
  TAbstractFeatureSetLookup* added = fSet.Lookups().Insert(fSet.Lookups().IndexOf(aLookup) + 1, lookupClass(&fSet));
  try {
    added->Clone(*aLookup);
  } catch (...) {
    // The new lookup is already in the list when Clone raises. It is taken out again so that no
    // half-filled lookup stays in the set, and the caller still gets the exception.
    fSet.Lookups().Remove(added);
    throw;
  }
  // Comes after Clone, so that the check sees the name the lookup ends up with.
  fSet.Lookups().ForceUniqueName(added, false);
  return added;
}

void TFeatureSetEditor::AddFeatureToAll(TOpenTypeFeature* aFeature) {
  ForEachLanguage([&](TOpenTypeFeatureLanguage& l) {
    // The test is by tag: a language system with another feature of the same tag keeps that one
    // and does not get aFeature.
    if (!l.ContainsFeature(aFeature->Tag())) l.Features().Add(aFeature);
  });
  Changed();
}

void TFeatureSetEditor::AddLookupToFeature(TOpenTypeScriptTag aScriptTag, TOpenTypeFeatureTagRec aFeatureTag,
                                           TAbstractFeatureSetLookup* aLookup, bool aReplace) {
  const auto attach = [&](TOpenTypeFeature* aFeature) {
    // With aReplace the lookups the feature had are dropped first, so it ends with aLookup alone.
    // Attaching twice to a feature shared by several language systems changes nothing more, since
    // AddUnique leaves one entry.
    if (aReplace) aFeature->Lookups().Clear();
    aFeature->Lookups().AddUnique(aLookup);
  };
  const auto newFeature = [&] {
    TOpenTypeFeature* f = fSet.AddFeature(aFeatureTag, false);
    fSet.Features().ForceUniqueName(f);
    return f;
  };
  // aShared: the feature step 3 adds where a language system has none (nullptr: a new one).
  const auto forScript = [&](TOpenTypeFeatureScript& aScript, TOpenTypeFeature* aShared) {
    // The empty tag stands for the default language system. It is handled apart from Languages(),
    // and its result is used without a test.
    TOpenTypeFeatureLanguage* def = aScript.ForceLanguage({});
    TOpenTypeFeature* chosen = def->Features().FindByTag(aFeatureTag);
    // First case: the default language system has the feature. A language system without it gets a
    // new feature of its own, holding aLookup alone. Sharing the default's feature instead would
    // also switch on the other lookups that one lists.
    if (chosen) {
      attach(chosen);
      for (TOpenTypeFeatureLanguage* l : aScript.Languages()) {
        TOpenTypeFeature* f = l->Features().FindByTag(aFeatureTag);
        if (!f) {
          f = newFeature();
          l->Features().Add(f);
        }
        attach(f);
      }
      return chosen;
    }
    // Second case: the default language system lacks the feature. One feature then serves it and
    // the language systems that lack it too, while those with their own keep it and get the lookup
    // added. If TRK has liga and DEU has none, DEU shares the default's feature and TRK's own is
    // extended.
    chosen = aShared ? aShared : newFeature();
    attach(chosen);
    def->Features().Add(chosen);
    for (TOpenTypeFeatureLanguage* l : aScript.Languages()) {
      if (TOpenTypeFeature* f = l->Features().FindByTag(aFeatureTag)) attach(f);
      else l->Features().Add(chosen);
    }
    return chosen;
  };
  TOpenTypeFeatureScript* script = fSet.Scripts().ForceByEnum(aScriptTag);
  // Despite its name this is the chosen feature of whichever script was asked for. It matters
  // further for Latin alone, where an existing DFLT script gets the lookup too and shares this
  // feature if its default language system has none. A missing DFLT script is not created.
  TOpenTypeFeature* latn = forScript(*script, nullptr);
  if (aScriptTag.IsSame(TOpenTypeScriptTag::FromString("latn")))
    if (TOpenTypeFeatureScript* dflt = fSet.Scripts().FindByTag(TOpenTypeScriptTag::FromString("DFLT"))) forScript(*dflt, latn);
  Changed();
}

void TFeatureSetEditor::AddLookupToFeature(TOpenTypeFeatureTagRec aFeatureTag, TAbstractFeatureSetLookup* aLookup,
                                           uint8_t aDirection) {
  // Filled at the first language system without the feature and then reused, so one call adds at
  // most one feature, and none when every matching language system already has its own.
  TOpenTypeFeature* shared = nullptr;
  const auto add = [&](TOpenTypeFeatureLanguage& aLanguage) {
    TOpenTypeFeature* f = aLanguage.Features().FindByTag(aFeatureTag);
    if (!f) {
      if (!shared) {
        shared = fSet.AddFeature(aFeatureTag, false);
        fSet.Features().ForceUniqueName(shared);
      }
      f = shared;
      aLanguage.Features().Add(f);
    }
    f->Lookups().AddUnique(aLookup);
  };
  for (TOpenTypeFeatureScript* s : fSet.Scripts()) {
    // Scripts of the other direction are skipped entirely and don't get a default language system
    // either.
    if (!MatchesScriptDirection(s->Tag().Signature, aDirection)) continue;
    // The default language system goes first, since Languages() does not hold it.
    add(*s->ForceLanguage({}));
    for (TOpenTypeFeatureLanguage* l : s->Languages()) add(*l);
  }
  Changed();
}

void TFeatureSetEditor::DeleteFeature(TOpenTypeFeature* aFeature) { DeleteFeatures({aFeature}); }

void TFeatureSetEditor::DeleteFeatures(const std::vector<TOpenTypeFeature*>& aFeatures) {
  if (aFeatures.empty()) return;
  // A set makes the test below quick for long lists and takes a feature that was passed twice as
  // one.
  const std::unordered_set<const TOpenTypeFeature*> gone(aFeatures.begin(), aFeatures.end());
  const auto isGone = [&](const TOpenTypeFeature* f) { return gone.count(f) > 0; };
  // The references in the language systems and the variations go before the features themselves,
  // so that nothing names a feature once it has left the feature list.
  ForEachLanguage([&](TOpenTypeFeatureLanguage& l) { l.Features().DeleteIf(isGone); });
  fSet.Variations().DeleteFeatures(gone);
  fSet.Features().DeleteIf(isGone);
  Changed();
}

void TFeatureSetEditor::RemoveFeature(TOpenTypeFeature* aFeature) {
  // This merely unlinks the feature from the language systems. It stays in the set's feature list
  // and in the variations, unlike with DeleteFeatures.
  ForEachLanguage([&](TOpenTypeFeatureLanguage& l) { l.Features().Remove(aFeature); });
  Changed();
}

void TFeatureSetEditor::DeleteLanguage(TOpenTypeFeatureLanguage* aLanguage) {
  TOpenTypeFeatureLanguageList* list = aLanguage->Parent();
  // A negative result means the list did not hold the language. It may then be the script's
  // default one, which is kept outside the list and has to be cleared through the script. After a
  // successful Remove aLanguage is not touched again.
  if (list && list->Remove(aLanguage) < 0)
    if (TOpenTypeFeatureScript* script = list->Parent(); script && script->DefaultLanguage() == aLanguage)
      script->ClearDefaultLanguage();
  Changed();
}

void TFeatureSetEditor::ReplaceFeature(TOpenTypeFeature* aOld, TOpenTypeFeature* aNew) {
  // A language system that has both features loses aOld and keeps aNew where it was. aOld itself
  // stays in the set's feature list.
  ForEachLanguage([&](TOpenTypeFeatureLanguage& l) { ReplaceInList(l.Features(), aOld, aNew); });
  fSet.Variations().ReplaceFeature(aOld, aNew);
}

void TFeatureSetEditor::ReplaceLookup(TAbstractFeatureSetLookup* aOld, TAbstractFeatureSetLookup* aNew, bool aRecursive,
                                      bool aSwap) {
  const auto address = [](const TAbstractFeatureSetLookup* aLookup) {
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(aLookup));
  };
  fSet.LogDebug(Format("Replacing lookup! OLD: %s (%s) at %.8x   NEW: %s (%s) at %.8x",
                       {aOld->Name(), aOld->ClassName(), address(aOld), aNew->Name(), aNew->ClassName(), address(aNew)}));
  TFeatureSetLookupList& lookups = fSet.Lookups();
  if (aSwap) {
    const int32_t a = lookups.IndexOf(aOld), b = lookups.IndexOf(aNew);
    // Raised before anything is moved, so a failed swap leaves the lookups and the features as
    // they were.
    if (a < 0 || b < 0) fSet.RaiseError("Lookup to swap is not in the lookup list");
    if (a != b) {
      // Swapping A and C in A, B, C, D has a = 0 and b = 2. The first move gives B, C, A, D, with
      // C now at b - 1 = 1, and the second moves it to 0, giving C, B, A, D. When aOld is the
      // later one, the first move pushes aNew up instead, to b + 1.
      lookups.Move(a, b);  // aOld to b; aNew now next to it
      lookups.Move(b > a ? b - 1 : b + 1, a);
    }
  }
  // The references change in one direction even after a swap: uses of aOld become uses of aNew,
  // but uses of aNew stay. aOld remains in the lookup list, so a caller that wants it gone deletes
  // it afterwards.
  for (TOpenTypeFeature* f : fSet.Features()) ReplaceInList(f->Lookups(), aOld, aNew);
  // The features that variations substitute are kept in a list of their own and would otherwise go
  // on using aOld.
  for (TOpenTypeFeature* f : fSet.VarFeatures()) ReplaceInList(f->Lookups(), aOld, aNew);
  if (aRecursive)
    for (TAbstractFeatureSetLookup* l : lookups)
      for (TAbstractFeatureSetLookupSub* s : l->SubTables()) s->ReplaceLookup(aOld, aNew);
  fSet.LogDebug("Replaced lookup!");
}

void TFeatureSetEditor::RemoveLookup(TAbstractFeatureSetLookup* aLookup) {
  // Takes away the references to the lookup but leaves the lookup in the list; DeleteLookup is the
  // one that removes it there.
  for (TOpenTypeFeature* f : fSet.Features()) f->Lookups().RemoveAll(aLookup);
  for (TOpenTypeFeature* f : fSet.VarFeatures()) f->Lookups().RemoveAll(aLookup);
  fSet.Lookups().RemoveLookup(aLookup);
  Changed();
}

void TFeatureSetEditor::DeleteLookup(TAbstractFeatureSetLookup* aLookup) {
  // References go first, because features would otherwise still point at the lookup once the list
  // has let go of it.
  RemoveLookup(aLookup);
  fSet.Lookups().Remove(aLookup);
  Changed();
}

void TFeatureSetEditor::DeleteLookup(const std::string& aLookupName) {
  // A name that is not found is ignored without an error.
  if (TAbstractFeatureSetLookup* l = fSet.Lookups().FindByName(aLookupName)) DeleteLookup(l);
}

void TFeatureSetEditor::DeleteScript(TOpenTypeFeatureScript* aScript) {
  // The set counts as changed when the script was really in the list. DeleteVariation follows the
  // same rule.
  if (fSet.Scripts().Remove(aScript) >= 0) Changed();
}

void TFeatureSetEditor::DeleteVariation(TOpenTypeFeatureVariation* aVariation) {
  if (fSet.Variations().Remove(aVariation) >= 0) Changed();
}

void TFeatureSetEditor::Merge(TOpenTypeFeatureSet& aSource) {
  if (&aSource == &fSet) return;
  // As AssignQS14, but this set's anchor classes and anchors stay first and the source's are merged
  // in (the copied mark subtables find their anchor classes by name).
  const TFeatureSetUpdate update(fSet);
  aSource.RebuildIds();
  // Has to come before the lookups are copied, because their mark subtables look the anchor
  // classes up in this set.
  fSet.AnchorClasses().Merge(aSource.AnchorClasses());
  fSet.GlyphClasses().Assign(aSource.GlyphClasses());
  fSet.AttachClasses().AssignQS14(aSource.AttachClasses());
  fSet.FilterClasses().AssignQS14(aSource.FilterClasses());
  // Assign clears the list first, so this set's own lookups do not survive the merge.
  fSet.Lookups().Assign(aSource.Lookups());
  fSet.Features().Assign(aSource.Features());
  fSet.Scripts().Assign(aSource.Scripts());
  fSet.FeatureParams().Assign(aSource.FeatureParams());
  fSet.Variations().Assign(aSource.Variations());
  fSet.Anchors().Merge(aSource.Anchors());
}

void TFeatureSetEditor::RemoveEmptyLookups() {
  // Subtables go first: a lookup whose subtables were all empty is itself empty afterwards and is
  // caught by the next step.
  fSet.Lookups().DeleteEmptySubTables();
  fSet.DeleteEmptyLookups();
}

void TFeatureSetEditor::CheckRanges() {
  for (TAbstractFeatureSetLookup* l : fSet.Lookups()) l->SubTables().ForEach([](TAbstractFeatureSetLookupSub& s) { s.CheckRanges(); });
}

void TFeatureSetEditor::SortLookupItems() {
  for (TAbstractFeatureSetLookup* l : fSet.Lookups()) l->SubTables().ForEach([](TAbstractFeatureSetLookupSub& s) { s.SortItems(); });
}

void TFeatureSetEditor::ImportMaster(TFontMaster* aDstMaster, TOpenTypeFeatureSet& aSrcFeatureSet, TFontMaster* aSrcMaster) {
  // The anchors are imported first, then the values of the lookups.
  fSet.Anchors().ImportMaster(aDstMaster, aSrcFeatureSet.Anchors(), aSrcMaster);
  for (TAbstractFeatureSetLookup* src : aSrcFeatureSet.Lookups()) {
    TAbstractFeatureSetLookup* dst = fSet.Lookups().FindByName(src->Name());
    // Lookups are matched by name and must be of the same kind. A source lookup without such a
    // counterpart is skipped, and no lookup is added for it.
    if (dst && dst->GetLookupKind() == src->GetLookupKind()) dst->ImportMaster(aDstMaster, *src, aSrcMaster);
  }
}

std::string TFeatureSetEditor::PreferredFeatureTag(const std::string& aFirst, const std::string& aSecond) {
  // Built once, at the first call, with the most preferred tag first. The stylistic sets run from
  // ss00 and the character variants from cv01, both written with two digits.
  static const std::vector<std::string> order = [] {
    std::vector<std::string> o = {"liga", "dlig", "hlig", "rlig", "smcp", "pcap", "c2sc", "c2pc", "sups", "subs", "tnum", "onum",
                                  "numr", "case", "lnum", "pnum", "dnom", "frac", "salt", "init", "fina", "medi", "isol", "locl"};
    for (int i = 0; i <= 99; ++i) o.push_back(Format("ss%.2d", {i}));
    for (int i = 1; i <= 99; ++i) o.push_back(Format("cv%.2d", {i}));
    return o;
  }();
  // The earlier tag in the order wins, whichever argument it came in: smcp and liga give liga,
  // kern and ss01 give ss01. If neither is listed, as with kern and mark, the first argument is
  // returned.
  for (const std::string& t : order)
    if (t == aFirst || t == aSecond) return t;
  return aFirst;
}

std::string TFeatureSetEditor::MergedSuffixTag(const std::string& aSuffix, const std::string& aTag) {
  // An empty suffix means that no feature has been seen yet, so the tag is taken even if the order
  // does not list it.
  if (aSuffix.empty()) return aTag;
  return aSuffix == aTag ? aSuffix : PreferredFeatureTag(aSuffix, aTag);
}

bool TOpenTypeFeatureSet::GetSuggestedGlyphNameInfo(TGlyphNameData& aGlyphNameData) {
  bool produced = false;
  // Declared outside the loop and not reset, so the suffix carries over from lookup to lookup.
  // Once set, it changes only to a tag that stands earlier in the preferred order.
  std::string suffix;
  for (TAbstractFeatureSetLookup* lookup : Lookups()) {
    if (!lookup->AddGlyphNameData(aGlyphNameData)) continue;
    produced = true;
    for (TOpenTypeFeature* feature : Features()) {
      // The reference counters serve as scratch space. They are cleared and one feature's lookups
      // are counted, so a count above zero says that this very feature uses the lookup. If dlig
      // and then liga use it, the suffix becomes dlig and then liga.
      Lookups().ClearReferences();
      feature->ReferenceLookups(true);
      if (lookup->RefCount() > 0) suffix = TFeatureSetEditor::MergedSuffixTag(suffix, TagToTrimmedStr(feature->Tag().Tag));
    }
    aGlyphNameData.SetSuffix(Utf8ToUtf16(suffix));
  }
  aGlyphNameData.SortByPreferredPrefix();
  // The loop above left the counters holding the references of a single feature, so they are
  // counted anew for the whole set. Without a productive lookup they were not touched.
  if (produced) UpdateReferenceCounters();
  return produced;
}

void TFeatureSetEditor::ReplaceAnchorClass(TAnchorClass* aOld, TAnchorClass* aNew) {
  fSet.Lookups().ReplaceAnchorClass(aOld, aNew);
}

void TFeatureSetEditor::DeleteAnchorClass(TAnchorClass* aClass) {
  for (TAbstractFeatureSetLookup* l : fSet.Lookups())
    for (TAbstractFeatureSetLookupSub* s : l->SubTables())
      if (auto* mark = dynamic_cast<TGPOSMarkToXXXLookupSub*>(s))
        std::erase_if(mark->MarkPairs(), [&](const TMarkBaseSetAnchorPair& p) { return p.fAnchorClass == aClass; });
  // The class goes last, after the mark pairs and the anchors that point at it.
  fSet.Anchors().DeleteClassReferences(aClass);
  const int32_t at = fSet.AnchorClasses().IndexOf(aClass);
  if (at >= 0) fSet.AnchorClasses().Delete(at);
  // Deleting a class moves the later ones down, so the ids are numbered again.
  fSet.AnchorClasses().RebuildIds();
}

void TFeatureSetEditor::RemoveClass(TGlyphClass* aClass) {
  // One-glyph classes are not removed through this method. DeleteEmptyGlyphClasses changes the
  // source of such a class first to get past this test.
  if (aClass->IsSingleClass()) return;
  for (TAbstractFeatureSetLookup* l : fSet.Lookups()) {
    if (l->FilterClass() == aClass) l->SetFilterClass(nullptr);
    for (TAbstractFeatureSetLookupSub* s : l->SubTables()) {
      if (auto* simple = dynamic_cast<TAbstractGSUBSimpleLookupSub*>(s)) {
        // Runs backwards, since taking out an item shifts those behind it. A rule that names the
        // class in its input or output goes as a whole; it is not shortened.
        for (int32_t i = simple->Count() - 1; i >= 0; --i)
          if (UsesClass(simple->Items(i).Input(), aClass) || UsesClass(simple->Items(i).Output(), aClass))
            simple->ExtractItem(i);
      } else if (auto* single = dynamic_cast<TGPOSSingleLookupSub*>(s)) {
        std::erase_if(single->Entries(), [&](const TGPOSSingle& e) { return e.Class == aClass; });
      } else if (auto* pair = dynamic_cast<TGPOSPairLookupSub*>(s)) {
        pair->RemoveClass(aClass);
      } else if (auto* mark = dynamic_cast<TGPOSMarkToXXXLookupSub*>(s)) {
        // The class can be on either side: on the base side just its entry goes, on the mark side
        // the whole pair with its anchor class.
        std::erase(mark->BaseClasses(), aClass);
        std::erase_if(mark->MarkPairs(), [&](const TMarkBaseSetAnchorPair& p) { return p.fMarkClass == aClass; });
      } else if (auto* cursive = dynamic_cast<TGPOSCursiveLookupSub*>(s)) {
        std::erase(cursive->Exits(), aClass);
        std::erase(cursive->Entries(), aClass);
      } else {
        s->RemoveClass(aClass);  // the context and reverse chaining rules
      }
      s->SortItems();
    }
  }
  // The class is freed below: the classes and GDEF lists that list it would keep a dangling pointer.
  for (TGlyphClass* c : fSet.GlyphClasses())
    if (c->HasSubClasses()) c->SubClasses().RemoveAll(aClass);
  fSet.AttachClasses().RemoveAll(aClass);
  fSet.FilterClasses().RemoveAll(aClass);
  // Last step, since it frees the class: aClass must not be used after this, by the caller either.
  fSet.GlyphClasses().DeleteClass(fSet.GlyphClasses().IndexOf(aClass));
}

void TFeatureSetEditor::DeleteEmptyGlyphClasses() {
  TGlyphClassList& classes = fSet.GlyphClasses();
  // Runs backwards because RemoveClass deletes the entry at i, which leaves the positions still to
  // be visited unchanged.
  for (int32_t i = classes.Count() - 1; i >= 0; --i) {
    TGlyphClass* c = classes[i];
    if (!c->Empty()) continue;
    if (c->IsSingleClass()) c->SetSource(gcsAuto);  // an empty one-glyph class goes all the same
    RemoveClass(c);
  }
}

std::set<const TGlyphClass*> TFeatureSetEditor::UsedClasses() {
  std::set<const TGlyphClass*> used;
  const auto refs = [&](const TGlyphClassReferenceList& aList) { used.insert(aList.begin(), aList.end()); };
  const auto vec = [&](const std::vector<TGlyphClass*>& aList) { used.insert(aList.begin(), aList.end()); };
  for (TAbstractFeatureSetLookup* l : fSet.Lookups()) {
    // Filter classes and the classes of pairs may be null. They are inserted without a test, and
    // the null entry is erased once at the end.
    used.insert(l->FilterClass());
    for (TAbstractFeatureSetLookupSub* sub : l->SubTables()) {
      if (auto* simple = dynamic_cast<TAbstractGSUBSimpleLookupSub*>(sub)) {
        for (int32_t i = 0; i < simple->Count(); ++i) refs(simple->Items(i).Input()), refs(simple->Items(i).Output());
      } else if (auto* single = dynamic_cast<TGPOSSingleLookupSub*>(sub)) {
        for (const TGPOSSingle& e : single->Entries()) used.insert(e.Class);
      } else if (auto* pair = dynamic_cast<TGPOSPairLookupSub*>(sub)) {
        for (const TGPOSPair& p : pair->Pairs()) used.insert(p.fClassFirst), used.insert(p.fClassSecond);
      } else if (auto* mark = dynamic_cast<TGPOSMarkToXXXLookupSub*>(sub)) {
        vec(mark->BaseClasses());
        for (const TMarkBaseSetAnchorPair& p : mark->MarkPairs()) used.insert(p.fMarkClass);
      } else if (auto* cursive = dynamic_cast<TGPOSCursiveLookupSub*>(sub)) {
        vec(cursive->Exits()), vec(cursive->Entries());
      } else if (auto* context = dynamic_cast<TAbstractContextBaseLookupSub*>(sub)) {
        // The subtable keeps class lists of its own besides those of its rules, and classes found
        // there alone count as used too.
        refs(context->BackTrackExcl()), refs(context->InputExcl()), refs(context->LookAheadExcl());
        for (TContextRule* r : context->Rules()) refs(r->BackTrack()), refs(r->Input()), refs(r->LookAhead());
      } else if (auto* reverse = dynamic_cast<TGSUBRevChainingContextLookupSub*>(sub)) {
        refs(reverse->BackTrack()), refs(reverse->LookAhead());
      }
    }
  }
  refs(fSet.AttachClasses());
  refs(fSet.FilterClasses());
  // Sub-classes of used classes, to any depth.
  for (bool grew = true; grew;) {
    // Repeats until a pass adds nothing. If A is used, A lists B and B lists C, and the classes
    // are stored as C, B, A, the first pass adds B, the second C, and the third ends the loop. The
    // insert stands before the || so that it runs even when grew is already true. Classes that
    // list each other end the loop too, as the set can't grow twice by the same class.
    grew = false;
    for (TGlyphClass* c : fSet.GlyphClasses())
      if (used.count(c))
        for (TGlyphClass* sub : std::as_const(*c).SubClasses()) grew = used.insert(sub).second || grew;
  }
  used.erase(nullptr);
  return used;
}

void TFeatureSetEditor::DeleteUnusedClasses(bool aSingleOnly) {
  // Taken once, before anything is deleted. Sub-classes of unused classes are not in it, so a
  // class used by nothing but an unused class goes in the same run.
  const std::set<const TGlyphClass*> used = UsedClasses();
  TGlyphClassList& classes = fSet.GlyphClasses();
  for (int32_t i = classes.Count() - 1; i >= 0; --i) {
    TGlyphClass* c = classes[i];
    // With aSingleOnly, unused classes of other sorts are kept and just the one-glyph classes go.
    if (used.count(c) || (aSingleOnly && !c->IsSingleClass())) continue;
    for (TGlyphClass* other : classes)
      if (other->HasSubClasses()) other->SubClasses().RemoveAll(c);
    // Unused classes that are kept may still list this one, so it was unlinked from them above.
    // The lookups and GDEF lists need no such step, since whatever they name counts as used.
    classes.DeleteClass(i);
  }
}

// ---- deleting glyphs ----

void TFeatureSetEditor::PrepareForGlyphDeletion() {
  // Call this after the glyphs are marked and before reading the deletion flags of classes or
  // subtables.
  fSet.RebuildIds();
  for (TGlyphClass* c : fSet.GlyphClasses()) {
    // The three deletion flags are cleared first, so that a class marked in an earlier round does
    // not stay marked; its other flags are kept.
    c->SetFlags(c->Flags() & ~(kgfMarkedForDeletion | kgfHasGlyphsDeleting | kgfMarkedForDeletionFull));
    c->CalculateClassDeletionFlags();
  }
  // The subtables come after the whole class list, when the class flags are up to date.
  for (TAbstractFeatureSetLookup* l : fSet.Lookups())
    for (TAbstractFeatureSetLookupSub* s : l->SubTables()) s->CalculateDeletionFlags();
}

void TFeatureSetEditor::DeleteMarkedGlyphs() {
  // The deletion flags are taken from the glyphs' marks as they are now: flags left by an earlier
  // preparation (or none, when the caller made none) would delete by another set of glyphs.
  PrepareForGlyphDeletion();
  // Accepts null, so an empty list entry counts as not marked and stays.
  const auto marked = [](const TGlyphClass* c) { return c && (c->Flags() & kgfMarkedForDeletion); };
  for (TAbstractFeatureSetLookup* l : fSet.Lookups()) {
    // Every lookup drops its rules and entries of marked glyphs and a marked filter class (its
    // flag bit stays); a context lookup also its subtables left without a rule.
    if (auto* context = dynamic_cast<TAbstractContextBaseLookup*>(l)) {
      context->DeleteMarkedGlyphsEx();
      // The context call above does the whole job for these lookups, so the general one below is
      // skipped. Reverse chaining lookups, in contrast, need both calls.
      continue;
    }
    l->DeleteMarkedGlyphs();
    if (auto* reverse = dynamic_cast<TGSUBRevChainingContextLookup*>(l)) reverse->DeleteMarkedGlyphsEx();
  }
  // The rules broken up above may have made one-glyph classes of glyphs that go.
  for (TGlyphClass* c : fSet.GlyphClasses())
    if (!(c->Flags() & kgfHasGlyphsDeleting)) c->CalculateClassDeletionFlags();
  // The marked classes are freed below: the classes and GDEF lists that list them would keep
  // dangling pointers.
  for (TGlyphClass* c : fSet.GlyphClasses())
    for (int32_t k = std::as_const(*c).SubClasses().Count() - 1; k >= 0; --k)
      if (marked(c->SubClasses()[k])) c->SubClasses().Delete(k);
  // Both lists are walked from the end, as Delete shifts the entries behind k.
  for (auto* list : {&fSet.AttachClasses(), &fSet.FilterClasses()})
    for (int32_t k = list->Count() - 1; k >= 0; --k)
      if (marked((*list)[k])) list->Delete(k);
  fSet.GlyphClasses().CleanClasses(gcfDeleteMarked);
  fSet.Anchors().DeleteMarkedGlyphs();
}

// ---- feature variations ----

void TFeatureSetEditor::TakeOverLookups(TOpenTypeFeatureVariation& aTo, TOpenTypeFeatureVariation& aFrom) {
  // Works on the first substitution of each variation alone, and does nothing when either has
  // none.
  if (aTo.Substitutions().IsEmpty() || aFrom.Substitutions().IsEmpty()) return;
  TOpenTypeFeature* to = aTo.Substitutions().First()->FeatureTo();
  TOpenTypeFeature* from = aFrom.Substitutions().First()->FeatureTo();
  // If both variations substitute the same feature, the loop below would add to the list it is
  // walking.
  if (!to || !from || to == from) return;
  // The lookups are copied: aFrom's feature keeps its own, as it still applies in the rest of its
  // range.
  for (TAbstractFeatureSetLookup* l : from->Lookups().List()) to->Lookups().Add(l);
}

void TFeatureSetEditor::SplitOff(TOpenTypeFeatureVariation& aVariation, const TVariationAxis* aAxis, double aMin, double aMax) {
  if (aVariation.Substitutions().IsEmpty()) return;
  // Works on a copy of the conditions, so aVariation keeps its range here and the caller narrows
  // it afterwards. The conditions on the other axes carry over unchanged.
  TVarConditions wanted(&fSet);
  wanted.Assign(aVariation.Conditions());
  if (TVarCondition* c = wanted.FindByAxis(aAxis)) c->SetMinValue(aMin), c->SetMaxValue(aMax);
  // If a variation with exactly these conditions exists, it is reused and gains the lookups, so
  // that no second one is made for the same range.
  TOpenTypeFeatureVariation* target = fSet.Variations().FindByConditions(wanted);
  if (!target) {
    target = fSet.Variations().AddVariation();
    target->Conditions().Assign(wanted);
    const TVarFeatureSubstitution& first = *aVariation.Substitutions().First();
    // A variation's target stays among the variation features, where the stream and the writer
    // look its substitutions' targets up.
    TOpenTypeFeature* feature = fSet.AddVarFeature(first.FeatureTo()->Tag());
    fSet.VarFeatures().ForceUniqueName(feature);
    // The new feature starts without lookups; the last step of the method fills it from
    // aVariation.
    target->Substitutions().AddSubstitution(first.FeatureFrom(), feature);
  }
  TakeOverLookups(*target, aVariation);
}

void TFeatureSetEditor::SplitOverlappingVariations() {
  constexpr double kEpsilon = 1e-7;
  // Axis limits are floating point values, so limits that differ by no more than the epsilon count
  // as equal. Otherwise rounding could produce sliver ranges.
  const auto same = [](double a, double b) { return std::abs(a - b) <= kEpsilon; };
  TOpenTypeFeatureVariationList& variations = fSet.Variations();
  TVariationAxes& axes = fSet.FontContainer().Axes();
  // Variations added meanwhile are visited too.
  for (int32_t i = 0; i < variations.Count(); ++i)
    for (int32_t j = i + 1; j < variations.Count(); ++j)
      for (int32_t k = 0; k < axes.Count(); ++k) {
        // Looked up anew for each axis, because an earlier split may have added variations to the
        // list.
        TOpenTypeFeatureVariation& p = *variations[i];
        TOpenTypeFeatureVariation& q = *variations[j];
        const TVariationAxis* axis = &axes[k];
        TVarCondition* cp = p.Conditions().FindByAxis(axis);
        TVarCondition* cq = q.Conditions().FindByAxis(axis);
        // The pair is split along this axis when both variations have a condition on it and the
        // two ranges overlap.
        if (!cp || !cq || !cp->Overlaps(*cq)) continue;
        // Copies of the limits: p covers a to b and q covers c to d. The branches below need these
        // values after the conditions have been changed.
        const double a = cp->MinValue(), b = cp->MaxValue(), c = cq->MinValue(), d = cq->MaxValue();
        const auto range = [](TVarCondition* aCondition, double aMin, double aMax) {
          aCondition->SetMinValue(aMin);
          aCondition->SetMaxValue(aMax);
        };
        if (same(a, c)) {
          // Equal ranges need no cut on this axis; variations equal in all their conditions are
          // merged at the end.
          if (same(b, d)) continue;
          // Same start, so the shorter range is the overlap and gains the other's lookups. With p
          // at 100 to 400 and q at 100 to 700, q shrinks to 400 to 700 and p takes q's lookups.
          if (d > b) range(cq, b, d), TakeOverLookups(p, q);
          else range(cp, d, b), TakeOverLookups(q, p);
        } else if (a < c) {
          if (same(b, d)) {
            // Same end, p starting earlier: with p at 100 to 700 and q at 400 to 700, p shrinks to
            // 100 to 400 and q takes p's lookups.
            range(cp, a, c), TakeOverLookups(q, p);
          } else if (d > b) {
            // With p at 100 to 500 and q at 300 to 700, q's part from 500 to 700 is split off, q
            // becomes 300 to 500 and p 100 to 300, and q takes p's lookups. The split has to come
            // before the takeover, or the part beyond the overlap would get p's lookups too.
            SplitOff(q, axis, b, d);
            range(cq, c, b), range(cp, a, c), TakeOverLookups(*variations[j], *variations[i]);
          } else {
            // q lies inside p: with p at 100 to 900 and q at 300 to 500, p's upper part from 500
            // to 900 is split off, p keeps 100 to 300, and q takes p's lookups.
            SplitOff(p, axis, d, b);
            range(cp, a, c), TakeOverLookups(*variations[j], *variations[i]);
          }
        } else {
          if (same(b, d)) {
            // Same end, q starting earlier: with p at 400 to 700 and q at 100 to 700, q shrinks to
            // 100 to 400 and p takes q's lookups.
            range(cq, c, a), TakeOverLookups(p, q);
          } else if (d > b) {
            // p lies inside q, the mirror image of the nested case above: q keeps the part below
            // p, its part above p is split off, and p takes q's lookups.
            SplitOff(q, axis, b, d);
            range(cq, c, a), TakeOverLookups(*variations[i], *variations[j]);
          } else {
            // With p at 300 to 700 and q at 100 to 500, p's part from 500 to 700 is split off, p
            // becomes 300 to 500 and q 100 to 300, and p takes q's lookups.
            SplitOff(p, axis, d, b);
            range(cp, a, d), range(cq, c, a), TakeOverLookups(*variations[i], *variations[j]);
          }
        }
      }
  // Variations of matching conditions merge into the first.
  for (int32_t i = 0; i < variations.Count(); ++i)
    for (int32_t j = i + 1; j < variations.Count();)
      if (variations[j]->Conditions().Matches(variations[i]->Conditions())) {
        // Has to come before the Delete, which drops the second variation.
        TakeOverLookups(*variations[i], *variations[j]);
        variations.Delete(j);
      } else {
        // j advances just when nothing was deleted; after a deletion the next variation has
        // already moved to j.
        ++j;
      }
  Changed();
}

void TFeatureSetEditor::ForceFeatureLookupOrder() {
  // The set's lookup list is passed as the reference for the order, so call this after lookups
  // have been moved.
  for (TOpenTypeFeature* f : fSet.Features()) f->Lookups().ForceFeatureLookupOrder(fSet.Lookups());
}

// ---- the feature set's own editing operations: the editor's, for the set ----

TAbstractFeatureSetLookup* TOpenTypeFeatureSet::CloneLookup(TAbstractFeatureSetLookup* aLookup) {
  // This and the methods below make a temporary editor for one call, so nothing the editor holds
  // lasts from one operation to the next. The effects and preconditions are those of the editor's
  // methods.
  return TFeatureSetEditor(*this).CloneLookup(aLookup);
}
void TOpenTypeFeatureSet::AddFeatureToAll(TOpenTypeFeature* aFeature) { TFeatureSetEditor(*this).AddFeatureToAll(aFeature); }
void TOpenTypeFeatureSet::AddLookupToFeature(TOpenTypeScriptTag aScriptTag, TOpenTypeFeatureTagRec aFeatureTag,
                                             TAbstractFeatureSetLookup* aLookup, bool aReplace) {
  TFeatureSetEditor(*this).AddLookupToFeature(aScriptTag, aFeatureTag, aLookup, aReplace);
}
void TOpenTypeFeatureSet::AddLookupToFeature(TOpenTypeFeatureTagRec aFeatureTag, TAbstractFeatureSetLookup* aLookup,
                                             uint8_t aDirection) {
  TFeatureSetEditor(*this).AddLookupToFeature(aFeatureTag, aLookup, aDirection);
}
void TOpenTypeFeatureSet::DeleteFeature(TOpenTypeFeature* aFeature) { TFeatureSetEditor(*this).DeleteFeature(aFeature); }
void TOpenTypeFeatureSet::RemoveFeature(TOpenTypeFeature* aFeature) { TFeatureSetEditor(*this).RemoveFeature(aFeature); }
void TOpenTypeFeatureSet::DeleteLanguage(TOpenTypeFeatureLanguage* aLanguage) { TFeatureSetEditor(*this).DeleteLanguage(aLanguage); }
void TOpenTypeFeatureSet::DeleteScript(TOpenTypeFeatureScript* aScript) { TFeatureSetEditor(*this).DeleteScript(aScript); }
void TOpenTypeFeatureSet::DeleteVariation(TOpenTypeFeatureVariation* aVariation) {
  TFeatureSetEditor(*this).DeleteVariation(aVariation);
}
void TOpenTypeFeatureSet::DeleteLookup(const std::string& aLookupName) { TFeatureSetEditor(*this).DeleteLookup(aLookupName); }
void TOpenTypeFeatureSet::RemoveLookup(TAbstractFeatureSetLookup* aLookup) { TFeatureSetEditor(*this).RemoveLookup(aLookup); }
void TOpenTypeFeatureSet::DeleteAnchorClass(TAnchorClass* aClass) { TFeatureSetEditor(*this).DeleteAnchorClass(aClass); }
void TOpenTypeFeatureSet::ReplaceAnchorClass(TAnchorClass* aOld, TAnchorClass* aNew) {
  TFeatureSetEditor(*this).ReplaceAnchorClass(aOld, aNew);
}
void TOpenTypeFeatureSet::RemoveClass(TGlyphClass* aClass) { TFeatureSetEditor(*this).RemoveClass(aClass); }
void TOpenTypeFeatureSet::DeleteEmptyGlyphClasses() { TFeatureSetEditor(*this).DeleteEmptyGlyphClasses(); }
void TOpenTypeFeatureSet::RemoveEmptyLookups() { TFeatureSetEditor(*this).RemoveEmptyLookups(); }
void TOpenTypeFeatureSet::ReplaceFeature(TOpenTypeFeature* aOld, TOpenTypeFeature* aNew) {
  TFeatureSetEditor(*this).ReplaceFeature(aOld, aNew);
}
void TOpenTypeFeatureSet::ReplaceLookup(TAbstractFeatureSetLookup* aOld, TAbstractFeatureSetLookup* aNew, bool aRecursive,
                                        bool aSwap) {
  TFeatureSetEditor(*this).ReplaceLookup(aOld, aNew, aRecursive, aSwap);
}
void TOpenTypeFeatureSet::DeleteMarkedGlyphs() { TFeatureSetEditor(*this).DeleteMarkedGlyphs(); }
void TOpenTypeFeatureSet::PrepareForGlyphDeletion() { TFeatureSetEditor(*this).PrepareForGlyphDeletion(); }
void TOpenTypeFeatureSet::ImportMaster(TFontMaster* aDstMaster, TOpenTypeFeatureSet& aSrcFeatureSet, TFontMaster* aSrcMaster) {
  TFeatureSetEditor(*this).ImportMaster(aDstMaster, aSrcFeatureSet, aSrcMaster);
}
void TOpenTypeFeatureSet::Merge(TOpenTypeFeatureSet& aSource) { TFeatureSetEditor(*this).Merge(aSource); }
void TOpenTypeFeatureSet::ForceFeatureLookupOrder() { TFeatureSetEditor(*this).ForceFeatureLookupOrder(); }
void TOpenTypeFeatureSet::CheckRanges() { TFeatureSetEditor(*this).CheckRanges(); }
void TOpenTypeFeatureSet::SortLookupItems() { TFeatureSetEditor(*this).SortLookupItems(); }
void TOpenTypeFeatureSet::SplitOverlappingVariations() { TFeatureSetEditor(*this).SplitOverlappingVariations(); }

// ---- the feature set's shaping of a segment ----

void TOpenTypeFeatureSet::ApplyToRun(TScriptSegment& aSegment, TOpenTypeFeatureTagRecList& aFeatureTags, int32_t aAlternateIndex,
                                     bool aLayoutMode) {
  // The qualified name is needed: inside the class a plain ApplyToRun finds this member and hides
  // the free function of that name.
  vm::fe::ApplyToRun(*this, aSegment, aFeatureTags, aAlternateIndex, aLayoutMode);
}
void TOpenTypeFeatureSet::ApplyToRunSL(TOpenTypeFeatureScript* aScript, TOpenTypeFeatureLanguage* aLanguage,
                                       TScriptSegment& aSegment, TOpenTypeFeatureTagRecList& aFeatureTags,
                                       int32_t aAlternateIndex, bool aLayoutMode) {
  // Qualified for the same reason as in ApplyToRun. The caller names the script and language
  // system here.
  vm::fe::ApplyToRunSL(*this, aScript, aLanguage, aSegment, aFeatureTags, aAlternateIndex, aLayoutMode);
}

}  // namespace vm::fe
