// The feature-set optimizer.
#include "fontengine/shaping/featuresetoptimizer.h"


#include "fontengine/shaping/contextlookups.h"

namespace vm::fe {

// The low byte has to be 'z' and the three bytes above it ASCII digits. 0x3031327A passes, while
// 0x3031417A fails at the second byte because 0x41 is 'A'.
bool IsPlaceholderTag(uint32_t aTag) {
  if ((aTag & 0xFF) != 'z') return false;
  for (int i = 1; i < 4; ++i) {
    const uint32_t c = (aTag >> (8 * i)) & 0xFF;
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// ---- the feature set's preparation operations ----

void TOpenTypeFeatureSet::CleanUp() { TOpenTypeFeatureSetOptimizer(*this).OptimizeGeneric(); }

void TOpenTypeFeatureSet::PrepareAfterLoad() {
  const TFeatureSetUpdate update(*this);
  TOpenTypeFeatureSetOptimizer(*this).OptimizeAfterFontLoad();
}

void TOpenTypeFeatureSet::PrepareAfterCompile() {
  const TFeatureSetUpdate update(*this);
  TOpenTypeFeatureSetOptimizer(*this).OptimizeAfterFontCompile();
}

void TOpenTypeFeatureSet::PrepareBeforeSplit() {
  const TFeatureSetUpdate update(*this);
  TOpenTypeFeatureSetOptimizer(*this).OptimizeBeforeSplit();
}

void TOpenTypeFeatureSet::OptimizeAfterGenerate() {
  const TFeatureSetUpdate update(*this);
  // Sorting comes before the optimizer because its duplicate step keeps the matching feature with
  // the lower index, so the sorted order decides which one survives.
  fFeatures->SortByTag();
  fScripts->SortByTag();
  TOpenTypeFeatureSetOptimizer(*this).OptimizeForSave();
}

void TOpenTypeFeatureSet::PrepareForSave() {
  {
    // The block ends this update scope before the steps below it, so the variations, ids and
    // subtables are prepared on a feature list that no longer changes through the optimizer.
    const TFeatureSetUpdate update(*this);
    fFeatures->SortByTag();
    fScripts->SortByTag();
    TOpenTypeFeatureSetOptimizer(*this).OptimizeForSave();
  }
  fVariations->PrepareForFontSave();
  fGlyphClasses->RebuildIds();
  for (TAbstractFeatureSetLookup* l : *fLookups) l->SubTables().SplitForSave();
  fLookups->PrepareForFontSave();
  RebuildIds();
}

// ---- passes ----

void TOpenTypeFeatureSetOptimizer::OptimizeAfterFontLoad() {
  // Each removal can leave the next kind of object empty: lookups go before features, features
  // before language systems, and those before scripts. Glyph classes come last, when the removed
  // lookups no longer hold on to them.
  TFeatureSetUpdate update(fSet);
  DeletePlaceholderFeatures();
  fSet.DeleteEmptyLookups();
  DeleteEmptyFeatures();
  fSet.Scripts().DeleteEmptyLanguages();
  fSet.Scripts().DeleteEmptyScripts();
  OptimizeDuplicateFeatures();
  fSet.Variations().PrepareForFontSave();
  OptimizeAnchorClasses();
  fSet.CreatePrettyNamesEx(false, false);
  CleanGlyphClasses();
}

// Lighter than the pass after loading: empty language systems and scripts stay, and anchors are
// compacted without merging or renaming their classes.
void TOpenTypeFeatureSetOptimizer::OptimizeAfterFontCompile() {
  TFeatureSetUpdate update(fSet);
  DeletePlaceholderFeatures();
  fSet.DeleteEmptyLookups();
  DeleteEmptyFeatures();
  OptimizeDuplicateFeatures();
  fSet.Variations().PrepareForFontSave();
  fSet.Anchors().CompactAll();
  fSet.CreatePrettyNamesEx(false, false);
  CleanGlyphClasses();
}

void TOpenTypeFeatureSetOptimizer::OptimizeBeforeSplit() {
  TFeatureSetUpdate update(fSet);
  PrepareReverseChainingLookups();
  OptimizeDuplicateFeatures();
  DeleteUnreferenced();
  DebugTrace("OptimizeBeforeSplit -> fFeatureSet.EndUpdate");
}

// Works on features only. Lookups and glyph classes that lose their last user here stay in the
// set.
void TOpenTypeFeatureSetOptimizer::OptimizeForSave() {
  TFeatureSetUpdate update(fSet);
  DeleteEmptyFeatures();
  DeleteUnusedFeatures();
  OptimizeDuplicateFeatures();
}

void TOpenTypeFeatureSetOptimizer::PrepareReverseChainingLookups() {
  for (TAbstractFeatureSetLookup* l : fSet.Lookups())
    if (l->IsReverse()) l->PrepareForFontSave();
}

void TOpenTypeFeatureSetOptimizer::CleanGlyphClasses() {
  // With true only unused one-glyph classes go, so an unused class of several glyphs survives this
  // step. The next call removes classes without glyphs even where lookups still use them.
  fEditor.DeleteUnusedClasses(true);
  fEditor.DeleteEmptyGlyphClasses();
}

// ---- steps ----

void TOpenTypeFeatureSetOptimizer::DeletePlaceholderFeatures() {
  TFeatureSetUpdate update(fSet);
  // Both lists are walked from the end, since a deletion shifts the later indices down. A script's
  // default language system is held outside Languages() and is not tested.
  for (int32_t s = fSet.Scripts().Count() - 1; s >= 0; --s) {
    TOpenTypeFeatureLanguageList& languages = fSet.Scripts()[s]->Languages();
    for (int32_t i = languages.Count() - 1; i >= 0; --i)
      if (IsPlaceholderTag(languages[i]->Tag().Tag)) languages.Delete(i);
  }
  std::vector<TOpenTypeFeature*> placeholders;
  for (int32_t i = fSet.Features().Count() - 1; i >= 0; --i)
    if (IsPlaceholderTag(fSet.Features()[i]->Tag().Tag)) placeholders.push_back(fSet.Features()[i]);
  fEditor.DeleteFeatures(placeholders);
}

void TOpenTypeFeatureSetOptimizer::DeleteEmptyFeatures() {
  TFeatureSetUpdate update(fSet);
  const uint32_t size = TOpenTypeFeatureTagRec::FromString("size").Tag;
  // Whether a feature goes depends on it alone (its lookups, its tag, the variations, which name
  // none of the features that go): they all go at once, with one recount of the references.
  std::vector<TOpenTypeFeature*> empty;
  for (int32_t i = fSet.Features().Count() - 1; i >= 0; --i) {
    TOpenTypeFeature* f = fSet.Features()[i];
    if (!f->Empty()) continue;
    // The optical size feature can carry its data in the feature parameters instead of in lookups,
    // so having no lookups does not make it removable while those parameters have content.
    if (f->Tag().Tag == size && fSet.FeatureParams().fOTLFFeatureParamOpticalSize.IncludesContent()) continue;
    // A feature without lookups can still be the one a variation refers to; deleting it would take
    // the variation's hold on it away.
    if (fSet.Variations().FeatureInUse(f)) continue;
    empty.push_back(f);
  }
  fEditor.DeleteFeatures(empty);
}

void TOpenTypeFeatureSetOptimizer::DeleteUnusedFeatures() {
  // The test below reads stored counts, so they have to be brought up to date first.
  fSet.UpdateReferenceCounters();
  for (int32_t i = fSet.Features().Count() - 1; i >= 0; --i)
    if (fSet.Features()[i]->RefCount() == 0) fEditor.DeleteFeature(fSet.Features()[i]);
}

void TOpenTypeFeatureSetOptimizer::OptimizeDuplicateFeatures() {
  TFeatureSetUpdate update(fSet);
  // A replaced feature is listed nowhere any more and lies past every feature still compared, so
  // all of them go together at the end, with one recount of the references.
  std::vector<TOpenTypeFeature*> replaced;
  // The feature with the lower index survives, and index 0 has nothing before it to compare with.
  // Chains resolve by themselves: if 2 matches 1 and 1 matches 0, places listing 2 first get 1,
  // then 0 when i reaches 1.
  for (int32_t i = fSet.Features().Count() - 1; i >= 1; --i) {
    TOpenTypeFeature* older = fSet.Features()[i];
    for (int32_t j = i - 1; j >= 0; --j) {
      TOpenTypeFeature* newer = fSet.Features()[j];
      // Equal features are not enough: the variations can refuse the exchange, and the search then
      // goes on to lower indices.
      if (!older->Matches(*newer) || !fSet.Variations().CanReplaceFeature(older, newer)) continue;
      DebugTrace("OptimizeDuplicateFeatures found, removing %s", {older->Name()});
      fEditor.ReplaceFeature(older, newer);
      replaced.push_back(older);
      break;
    }
  }
  fEditor.DeleteFeatures(replaced);
}

void TOpenTypeFeatureSetOptimizer::DeleteUselessVariations() {
  TOpenTypeFeatureVariationList& variations = fSet.Variations();
  for (int32_t i = variations.Count() - 1; i >= 0; --i)
    if (variations[i]->Substitutions().Useless()) variations.Delete(i);
}

void TOpenTypeFeatureSetOptimizer::DeleteUnreferenced() {
  // The counts reach the lookups that context rules call: the context subtables count them.
  fSet.UpdateReferenceCounters();
  // The counts of step 1 decide: what loses its last reference later stays until the next pass.
  std::vector<TOpenTypeFeature*> features;
  for (int32_t i = fSet.Features().Count() - 1; i >= 0; --i)
    if (fSet.Features()[i]->RefCount() == 0) features.push_back(fSet.Features()[i]);
  std::vector<TAbstractFeatureSetLookup*> lookups;
  for (int32_t i = fSet.Lookups().Count() - 1; i >= 0; --i)
    if (fSet.Lookups()[i]->RefCount() == 0) lookups.push_back(fSet.Lookups()[i]);
  // The variations let go of the feature before it leaves the list, so no substitution keeps
  // pointing at it.
  for (TOpenTypeFeature* f : features) {
    fSet.Variations().DeleteFeature(f);
    fSet.Features().Remove(f);
  }
  for (TAbstractFeatureSetLookup* l : lookups) {
    DebugTrace("DeleteUnreferenced Lookups found, removing %d %s", {fSet.Lookups().IndexOf(l), l->Name()});
    // Nothing reached it, but a context rule of another unreachable lookup may still name it.
    fEditor.DeleteLookup(l);
  }
  // From here the emptiness moves upwards: subtables, lookups, variations, features, language
  // systems, scripts. The glyph classes follow at the end, when the remaining users are settled;
  // false includes classes of any size.
  fSet.Lookups().DeleteEmptySubTables();
  fSet.Optimize();
  fSet.DeleteEmptyLookups();
  DeleteUselessVariations();
  DeleteEmptyFeatures();
  fSet.Scripts().DeleteEmptyLanguages();
  fSet.Scripts().DeleteEmptyScripts();
  fEditor.DeleteUnusedClasses(false);
}

// ---- anchor classes ----

bool TOpenTypeFeatureSetOptimizer::HasMarkAnchorAt(uint32_t aCodePoint, const TAnchorClass* aClass) {
  // The map is built on first use and then reused for every query. Walking backwards lets lower
  // indices overwrite higher ones: if glyphs 9 and 5 both have U+0301, glyph 5 remains.
  if (!fGlyphByCodeBuilt) {
    TLayoutFont& font = fSet.FontContainer();
    for (int32_t i = font.GlyphCount() - 1; i >= 0; --i)  // the first glyph of a code point wins
      for (uint32_t c : font.Glyph(i)->CodePoints()) fGlyphByCode[c] = font.Glyph(i);
    fGlyphByCodeBuilt = true;
  }
  const auto it = fGlyphByCode.find(aCodePoint);
  return it != fGlyphByCode.end() && fSet.Anchors().FindAnchor(it->second, aClass, true, 0) != nullptr;
}

void TOpenTypeFeatureSetOptimizer::RenameAnchorClass(TAnchorClass* aClass, const std::string& aName) {
  // A name already in use is not given again, so the first class to claim it keeps it and a later
  // candidate stays under its old name.
  if (!aName.empty() && !fSet.AnchorClasses().FindClass(aName)) aClass->SetName(aName);
}

// More than a test: on success the glyph anchors of a have already been moved to b, so the caller
// must go on to replace a in the lookups and delete it. On false nothing has changed.
bool TOpenTypeFeatureSetOptimizer::CanMergeAnchorClasses(TAnchorClass* a, TAnchorClass* b) {
  TAnchorClassList& classes = fSet.AnchorClasses();
  if (a == b || a == classes.EntryExitClass() || b == classes.EntryExitClass()) return false;
  int32_t total[2] = {0, 0}, same[2] = {0, 0};  // base side, mark side
  TGlyphAnchors& anchors = fSet.Anchors();
  for (int32_t i = 0; i < anchors.Count(); ++i) {
    TVarAnchorSetList& sets = anchors.Items(i).VarAnchorSetList();
    for (int side = 0; side < 2; ++side) {
      const TVarAnchorSet* inB = sets.FindAnchorSet(b, side == 1);
      if (!inB) continue;
      ++total[side];
      const TVarAnchorSet* inA = sets.FindAnchorSet(a, side == 1);
      if (!inA) continue;
      const TVarAnchorLayerPrimary* la = inA->AnchorsLayers().DefaultMaster();
      const TVarAnchorLayerPrimary* lb = inB->AnchorsLayers().DefaultMaster();
      // Without a default master on either side the sets count as equal; with one on just one side
      // they differ. A single differing glyph rules out the merge.
      const bool equal = la && lb ? la->Anchors().Matches(lb->Anchors()) : la == lb;
      if (!equal) return false;
      ++same[side];
    }
  }
  // Without a shared glyph there is no evidence that the classes mean the same, and a side with a
  // total of 0 would pass the next test as 0 >= 0.
  if (same[0] == 0 && same[1] == 0) return false;
  // A tenth of b's glyphs on one side is enough. With 40 base and 20 mark glyphs in b, 3 shared
  // bases fall short of 4, but 2 shared marks reach 2 and the merge goes ahead.
  if (same[0] >= 0.1 * total[0] || same[1] >= 0.1 * total[1]) {
    anchors.ReplaceAnchorClass(a, b);
    return true;
  }
  return false;
}

void TOpenTypeFeatureSetOptimizer::OptimizeAnchorClasses() {
  TAnchorClassList& classes = fSet.AnchorClasses();
  fSet.Anchors().CompactAll();
  // The class at the higher index survives. Deleting a moves b down by one, so the next round
  // examines b again: after merging 2 into 5, b sits at 4 and is compared with 3 to 0.
  for (int32_t i = classes.Count() - 1; i >= 1; --i) {
    for (int32_t j = i - 1; j >= 0; --j) {
      TAnchorClass* b = classes.Items(i);
      TAnchorClass* a = classes.Items(j);
      if (!CanMergeAnchorClasses(a, b)) continue;
      fEditor.ReplaceAnchorClass(a, b);
      std::string name;
      if (HasMarkAnchorAt(0x0301, b)) name = "top";
      // Tested second, so "bottom" wins for a class that has both marks.
      if (HasMarkAnchorAt(0x0323, b)) name = "bottom";
      RenameAnchorClass(b, name);
      fEditor.DeleteAnchorClass(a);
      break;
    }
  }
  static constexpr uint32_t kTop[] = {0x0301, 0x030C, 0x030F, 0x0312}, kBottom[] = {0x0323, 0x0347, 0x035F};
  for (int32_t i = 0; i < classes.Count(); ++i) {
    TAnchorClass* c = classes.Items(i);
    std::string name;
    if (HasMarkAnchorAtAny(kTop, c)) name = "top";
    if (HasMarkAnchorAtAny(kBottom, c)) name = "bottom";
    RenameAnchorClass(c, name);
  }
  struct TRow {
    std::vector<uint32_t> CodePoints;
    const char* Name;
  };
  static const TRow kRows[] = {
      {{0x0326}, "bottom"},         {{0x031B}, "horn"},
      {{0x0327}, "cedilla"},        {{0x0328}, "ogonek"},
      {{0x0315}, "caronslovak"},    {{0x0309}, "hook"},
      {{0x0338}, "center"},         {{0x0335}, "stroke"},
      {{0x0653, 0x0654}, "top-arab"}, {{0x064D, 0x0650, 0x0655, 0x0656}, "bottom-arab"},
      {{0x05BF}, "top-hebr"},       {{0x05B9, 0x05BA, 0x05C2}, "topleft-hebr"},
      {{0x05C1}, "topright-hebr"},  {{0x05BC}, "center-hebr"},
      {{0x05B0, 0x05C7}, "bottom-hebr"}, {{0x0591, 0x05AD}, "bottomleft-hebr"},
      {{0x0BCD, 0x0B82}, "top-tml2"}, {{0x10EAB, 0x10EAC}, "top-yezi"},
  };
  for (int32_t i = 0; i < classes.Count(); ++i) {
    TAnchorClass* c = classes.Items(i);
    // These names come from the broader mark lists above and are not refined by the table.
    if (c->Name() == "top" || c->Name() == "bottom") continue;
    std::string name;
    // The break leaves only the inner loop, so the last matching row decides: a class with marks
    // at U+0326 and U+0327 is offered "cedilla". If that name is taken, the class keeps its own
    // name and does not fall back to "bottom".
    for (const TRow& row : kRows)
      for (uint32_t cp : row.CodePoints)
        if (HasMarkAnchorAt(cp, c)) {
          name = row.Name;
          break;
        }
    RenameAnchorClass(c, name);
  }
}

}  // namespace vm::fe
