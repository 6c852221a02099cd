/*
 * Runs the finishing passes over a freshly read feature set in a fixed order and then carries
 * ligature component counts from the layout font to the glyph container.
 */
#include "fontengine/import/featuresetpreparation.h"

#include "fontengine/shaping/featuresetoptimizer.h"
#include "fontengine/shaping/shapingfont.h"

namespace vm::fe {

void PrepareImportedFeatureSet(TOpenTypeFeatureSet& aFeatureSet, TFontContainer& aContainer) {
  aFeatureSet.PrepareAfterLoad();
  aFeatureSet.AnchorClasses().RebuildIds();
  {
    // The update bracket spans the renaming alone and ends with this block, before the flags are
    // marked.
    const TFeatureSetUpdate bracket(aFeatureSet);
    aFeatureSet.CreatePrettyNamesEx(true, true);
  }
  aFeatureSet.MarkGlyphFlags(true);
  TLayoutFont& font = aFeatureSet.FontContainer();
  // Both counts bound the loop because each index is used in the container and in the layout font.
  for (int32_t g = 0; g < aContainer.GlyphCount() && g < font.GlyphCount(); ++g) {
    TGlyphContainer& glyph = aContainer.Glyph(g);
    auto* shaping = dynamic_cast<TShapingGlyph*>(font.Glyph(g));
    const bool ligature = glyph.OTType() == gotLigature || (shaping && shaping->OTTypeUsed() == gotLigature);
    if (ligature) glyph.SetLigaCompCount(static_cast<uint16_t>(font.Glyph(g)->LigaCompCountCalc()));
  }
}

}  // namespace vm::fe
