#include "fontengine/import/featuresetpreparation.h"

#include "fontengine/shaping/shapingfont.h"

namespace vm::fe {

namespace {

// The feature set's update bracket for the life of the object.
class TUpdateBracket {
 public:
  explicit TUpdateBracket(TOpenTypeFeatureSet& aSet) : fSet(aSet) { fSet.BeginUpdate(); }
  ~TUpdateBracket() { fSet.EndUpdate(); }
  TUpdateBracket(const TUpdateBracket&) = delete;
  TUpdateBracket& operator=(const TUpdateBracket&) = delete;

 private:
  TOpenTypeFeatureSet& fSet;
};

template <class F>
void ForEachLanguage(TOpenTypeFeatureSet& aSet, F aFunction) {
  for (TOpenTypeFeatureScript* s : aSet.Scripts()) {
    if (s->DefaultLanguage()) aFunction(*s->DefaultLanguage());
    for (TOpenTypeFeatureLanguage* l : s->Languages()) aFunction(*l);
  }
}

void DeletePlaceholderFeatures(TOpenTypeFeatureSet& aSet) {
  for (TOpenTypeFeatureScript* s : aSet.Scripts())
    for (int32_t i = s->Languages().Count() - 1; i >= 0; --i)
      if (IsPlaceholderTag(s->Languages()[i]->Tag().Tag)) s->Languages().Delete(i);
  for (int32_t i = aSet.Features().Count() - 1; i >= 0; --i)
    if (IsPlaceholderTag(aSet.Features()[i]->Tag().Tag)) DeleteFeature(aSet, aSet.Features()[i]);
}

void DeleteEmptyFeatures(TOpenTypeFeatureSet& aSet) {
  const uint32_t size = TOpenTypeFeatureTagRec::FromString("size").Tag;
  for (int32_t i = aSet.Features().Count() - 1; i >= 0; --i) {
    TOpenTypeFeature* f = aSet.Features()[i];
    if (!f->Empty()) continue;
    if (f->Tag().Tag == size && aSet.FeatureParams().fOTLFFeatureParamOpticalSize.IncludesContent()) continue;
    if (aSet.Variations().FeatureInUse(f)) continue;
    DeleteFeature(aSet, f);
  }
}

// Language systems that list aOld list aNew in its place (once).
void ReplaceFeature(TOpenTypeFeatureSet& aSet, TOpenTypeFeature* aOld, TOpenTypeFeature* aNew) {
  ForEachLanguage(aSet, [&](TOpenTypeFeatureLanguage& l) {
    TOpenTypeFeatureReferenceList& list = l.Features();
    for (int32_t i = list.IndexOf(aOld); i >= 0; i = list.IndexOf(aOld)) {
      list.Delete(i);
      if (!list.Contains(aNew)) list.Insert(i, aNew);
    }
  });
  aSet.Variations().ReplaceFeature(aOld, aNew);
}

// A feature equal to an earlier one is merged into the first of them.
void OptimizeDuplicateFeatures(TOpenTypeFeatureSet& aSet) {
  for (int32_t i = aSet.Features().Count() - 1; i >= 1; --i) {
    TOpenTypeFeature* old = aSet.Features()[i];
    for (int32_t j = i - 1; j >= 0; --j) {
      TOpenTypeFeature* kept = aSet.Features()[j];
      if (!old->Matches(*kept) || !aSet.Variations().CanReplaceFeature(old, kept)) continue;
      ReplaceFeature(aSet, old, kept);
      DeleteFeature(aSet, old);
      break;
    }
  }
}

}  // namespace

bool IsPlaceholderTag(uint32_t aTag) {
  if ((aTag & 0xFF) != 'z') return false;
  for (int shift = 8; shift < 32; shift += 8) {
    const char c = static_cast<char>((aTag >> shift) & 0xFF);
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void DeleteFeature(TOpenTypeFeatureSet& aFeatureSet, TOpenTypeFeature* aFeature) {
  ForEachLanguage(aFeatureSet, [&](TOpenTypeFeatureLanguage& l) {
    while (l.Features().Remove(aFeature) >= 0) {
    }
  });
  aFeatureSet.Variations().DeleteFeature(aFeature);
  aFeatureSet.Features().Remove(aFeature);
}

void PrepareAfterLoad(TOpenTypeFeatureSet& aFeatureSet) {
  const TUpdateBracket bracket(aFeatureSet);
  DeletePlaceholderFeatures(aFeatureSet);
  aFeatureSet.DeleteEmptyLookups();
  DeleteEmptyFeatures(aFeatureSet);
  aFeatureSet.Scripts().DeleteEmptyLanguages();
  aFeatureSet.Scripts().DeleteEmptyScripts();
  OptimizeDuplicateFeatures(aFeatureSet);
  aFeatureSet.Variations().PrepareForFontSave();
  aFeatureSet.CreatePrettyNamesEx(false, false);
  // Unreferenced single-glyph classes stay: the subtables do not count their class references
  // yet, so a clean-up by reference count would free classes still in use.
}

void PrepareImportedFeatureSet(TOpenTypeFeatureSet& aFeatureSet, TFontContainer& aContainer) {
  PrepareAfterLoad(aFeatureSet);
  aFeatureSet.AnchorClasses().RebuildIds();
  {
    const TUpdateBracket bracket(aFeatureSet);
    aFeatureSet.CreatePrettyNamesEx(true, true);
  }
  aFeatureSet.MarkGlyphFlags(true);
  TLayoutFont& font = aFeatureSet.FontContainer();
  for (int32_t g = 0; g < aContainer.GlyphCount() && g < font.GlyphCount(); ++g) {
    TGlyphContainer& glyph = aContainer.Glyph(g);
    auto* shaping = dynamic_cast<TShapingGlyph*>(font.Glyph(g));
    const bool ligature = glyph.OTType == gotLigature || (shaping && shaping->OTTypeUsed() == gotLigature);
    if (ligature) glyph.LigaCompCount = static_cast<uint16_t>(font.Glyph(g)->LigaCompCountCalc());
  }
}

}  // namespace vm::fe
