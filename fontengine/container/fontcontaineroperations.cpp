// The font container's passes over all glyphs: composite connections, flags and references,
// component decomposition by use or kind, the bulk outline operations, the missing-glyph outline,
// and the classification that follows a switch between a symbol and a text font.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/unicoderanges.h"
#include "fontengine/core/fontdatatypes.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::fe {

void TFontContainer::InitCompositeConnections() {
  for (const auto& g : fGlyphs) g->InitCompositeConnections();
  // Every connection exists before recursion is looked for.
  for (const auto& g : fGlyphs) g->FixCompositeRecursion();
  // The loading state is dropped last, so each glyph still carries gsLoading while connections are
  // built and recursion is fixed across the whole font.
  for (const auto& g : fGlyphs) g->DoStateChange({}, {gsLoading});
}

// Gives each glyph a distinct key that rises with its current index: glyph 0 gets 1008197301 and
// glyph 1 gets 1008197302.
void TFontContainer::InitGlyphReordering() {
  for (const auto& g : fGlyphs) g->SetGlyphReorderIndex(g->Index() + 1008197300);
}

// An empty set means every flag, not none: the glyph's own ClearFlags runs instead of a removal of
// the given flags.
void TFontContainer::ClearFlags(TGlyphContainerFlags aFlags) {
  for (const auto& g : fGlyphs) {
    if (aFlags.Empty()) g->ClearFlags();
    else g->DoFlagChange({}, aFlags);
  }
}

void TFontContainer::ClearReferences() {
  for (const auto& g : fGlyphs) g->ClearReferences();
}

// Asks the layers of every glyph, including the one at aGlyphIndex itself, and stops at the first
// user found.
bool TFontContainer::HasDependancy(int32_t aGlyphIndex) const {
  for (const auto& g : fGlyphs)
    if (g->Layers().UsesGlyph(aGlyphIndex)) return true;
  return false;
}

// Looks at the default master's outline alone: a glyph that uses aGlyphIndex only in another layer
// is not picked, and one without a default master is skipped.
void TFontContainer::DecomposeCompositesThatUseGlyph(int32_t aGlyphIndex) {
  for (const auto& g : fGlyphs) {
    TGlyphLayerMaster* main = g->Layers().DefaultMaster();
    if (main && main->Outline().UsesGlyph(aGlyphIndex)) main->Decompose();
  }
}

// Shifts each use of aMember sideways by aDiffX in the main outlines. Members are matched by glyph
// pointer rather than by index, so a pending renumbering of the glyphs does not matter here.
void TFontContainer::MoveCompositeMembers(const TGlyphContainer* aMember, double aDiffX) {
  for (const auto& g : fGlyphs) {
    TOutlineBase* main = g->Layers().MainOutline();
    if (!main) continue;
    bool moved = false;
    for (TCompositeMember* m : main->Elements().OutlineComponents()) {
      if (m->Glyph() != aMember) continue;
      m->Move(aDiffX, 0);
      moved = true;
    }
    // Reported once per outline after all its members have moved, so a composite that holds
    // aMember twice still gets a single change.
    if (moved) main->Changed();
  }
}

void TFontContainer::FixLSB() {
  for (const auto& g : fGlyphs)
    if (TGlyphLayerMaster* main = g->Layers().DefaultMaster()) main->Metrics().FixLSB();
}

void TFontContainer::SetUseMetricsExpressions() {
  for (const auto& g : fGlyphs) g->SetUseMetricsExpressions();
}

void TFontContainer::UpdateUseMyMetrics() {
  for (const auto& g : fGlyphs) g->UpdateUseMyMetrics();
}

void TFontContainer::ProcessComponentAction(TComponentAction aComponentAction) {
  if (aComponentAction == comNoChange) return;
  // The combined action switches on both tests, so a glyph is decomposed when either one holds.
  // The layers are decomposed as a whole, not just the component that met the test.
  const bool scaled = aComponentAction == comDecomposeScaled || aComponentAction == comDecomposeOverScal;
  const bool overlapping = aComponentAction == comDecomposeOverlapping || aComponentAction == comDecomposeOverScal;
  for (const auto& g : fGlyphs) {
    TGlyphLayers& layers = g->Layers();
    if (aComponentAction == comDecomposeAll || (scaled && layers.ContainsScaledComponent()) ||
        (overlapping && layers.ContainsOverlappingComponents()))
      layers.Decompose();
  }
}

void TFontContainer::ClearAnchorSelections() {
  for (const auto& g : fGlyphs) g->AnchorSelection().Clear();
}

void TFontContainer::ConvertVariableComposites() {
  for (const auto& g : fGlyphs) g->ConvertVariableComposites();
}

void TFontContainer::DecomposeHybrids() {
  for (const auto& g : fGlyphs) g->DecomposeHybrids();
}

void TFontContainer::DeleteOpenContours() {
  for (const auto& g : fGlyphs) g->DeleteOpenContours();
}

void TFontContainer::FlattenComponents() {
  for (const auto& g : fGlyphs) g->Layers().FlattenComponents();
}

void TFontContainer::ForceCubicBezierCurves() {
  for (const auto& g : fGlyphs) g->ForceCubicBezierCurves();
}

void TFontContainer::ForceQuadraticBezierCurves() {
  for (const auto& g : fGlyphs) g->ForceQuadraticBezierCurves();
}

void TFontContainer::ForceSupportedComponents() {
  for (const auto& g : fGlyphs) g->Layers().ForceSupportedComponents();
}

void TFontContainer::InvalidateValidationIssues() {
  for (const auto& g : fGlyphs) g->Layers().InvalidateValidationIssues();
}

void TFontContainer::ProcessElementsOutOfBounds() {
  for (const auto& g : fGlyphs) g->ProcessElementsOutOfBounds();
}

void TFontContainer::PerformSingleStroke() {
  for (const auto& g : fGlyphs) g->PerformSingleStroke();
}

void TFontContainer::PerformDoubleStroke() {
  for (const auto& g : fGlyphs) g->PerformDoubleStroke();
}

// Writes the same two values into every instance, then recalculates the character ranges once for
// the whole font.
void TFontContainer::ClassifyInstances(const TPanose& aPanose, int32_t aFamilyClass) {
  for (int32_t i = 0; i < fVarInstances.Count(); ++i) {
    fVarInstances[i].Panose = aPanose;
    fVarInstances[i].FamilyClass = aFamilyClass;
  }
  AutoCalcCharRanges(*this);
}

void TFontContainer::SetSymbolClassification() { ClassifyInstances({5, 0, 1, 0, 1, 0, 0, 0, 0, 0}, 0x0C00); }

void TFontContainer::SetTextClassification() { ClassifyInstances({2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0); }

// Covers every layer and not only the default master, because SlantData reads the angle from the
// metrics that belong to each layer.
void TFontContainer::ItalicAngleChanged() {
  for (const auto& g : fGlyphs)
    for (int32_t i = 0; i < g->Layers().Count(); ++i) g->Layers()[i].Outline().Changed();
}

// Leaves a glyph with a non-empty main outline alone. Otherwise its layers are discarded and one
// is built for each font master, sized from that master's metrics.
void TFontContainer::ForceNotdefOutline(TGlyphContainer& aGlyph) {
  const TOutlineBase* main = aGlyph.Layers().MainOutline();
  if (main && !main->IsEmpty()) return;
  aGlyph.Layers().Clear();
  const int32_t upm = fGlobalMetrics.UnitsPerEm;
  for (int32_t i = 0; i < fFontMasters.Count(); ++i) {
    TFontMaster& master = fFontMasters[i];
    int32_t h = fFontMasters.MetricsNeeded(master)->Metrics().CapHeight;
    // A cap height below a quarter of the em is taken as unusable. With 1000 units per em and a
    // cap height of 0, h becomes 700.
    if (upm / 4.0 > h) h = static_cast<int32_t>(std::nearbyint(upm * 0.7));
    // The thickness is about an eighth of the height, rounded to a multiple of 10: for h = 700,
    // 8.75 rounds to 9 and t is 90. The width below is then 525.
    const int32_t t = static_cast<int32_t>(std::nearbyint(h * 0.0125)) * 10;
    aGlyph.Layers().ForceMaster(&master, false).AddMissingGlyphOutlines(h * 3 / 4, h, t, t);
  }
}

// Starts from the italic angle in the layer's metrics, but a slnt axis in use overrides it with
// the layer's own position on that axis. The slant offset comes from the metrics in both cases.
TSlantData TFontContainer::SlantData(const TBaseLayer& aLayer) const {
  TSlantData r;
  double angle = 0;
  {
    auto metrics = fFontMasters.MetricsNeeded(aLayer);
    r.SlantOffset = metrics->Metrics().CaretOffset;
    angle = metrics->MetricsEx().ItalicAngle;
  }
  TVariationAxis* slnt = nullptr;
  if (fVariationAxes.FindUsedByTag("slnt", slnt)) {
    const int32_t i = slnt->LocationIndex;
    // A layer whose tuple is too short to reach this axis counts as sitting at normalized 0, the
    // axis default.
    angle = slnt->NormalizedToUser(i < aLayer.Tuple().Count() ? aLayer.Tuple()[i] : 0);
  }
  // Keeps the angle away from 90 degrees, where a slant computed from its tangent would grow
  // without bound.
  r.SlantAngle = std::clamp(angle, -60.0, 60.0);
  return r;
}

// Without a default master there is no angle to read, and the font counts as upright.
double TFontContainer::ItalicAngle() const {
  const TFontMaster* def = fFontMasters.DefaultMaster();
  return def ? ItalicAngle(*def) : 0;
}

void TFontContainer::CalcCombinedStates() {
  for (const auto& g : fGlyphs) g->Layers().CalcCombinedStates();
}

// ---- maintenance ----

void TFontContainer::SetGlyphCount(int32_t aCount) {
  aCount = std::max(aCount, 0);
  SettleOTTypeCalc();
  if (GlyphCount() > aCount) fGlyphs.resize(static_cast<size_t>(aCount));
  fGlyphs.reserve(static_cast<size_t>(aCount));
  for (int32_t i = 0; i < aCount; ++i) {
    // New glyphs (gsNew), as those InsertGlyph makes: the update that ends next reports them inserted.
    fGlyphs.push_back(std::make_unique<TGlyphContainer>(this, i));
  }
  fDirtyGlyphIndexes = false;
}

// Finishes the step in which undo data was kept: glyphs pending deletion go to the end of the list
// and are removed, and the others lose their gsStoreDataForUndo mark.
void TFontContainer::DataForUndoStored() {
  SettleOTTypeCalc();
  // Walking down keeps the positions still to be visited stable, since erasing at i and appending
  // only shift entries from i upwards. With A, B, C, D where B and D are pending, the list ends as
  // A, C, D, B.
  for (int32_t i = GlyphCount() - 1; i >= 0; --i) {
    TGlyphContainer& g = *fGlyphs[static_cast<size_t>(i)];
    if (g.Has(gsDeletePending)) {
      // Ownership is taken out before the erase; otherwise erasing the slot would destroy the
      // glyph.
      std::unique_ptr<TGlyphContainer> moved = std::move(fGlyphs[static_cast<size_t>(i)]);
      fGlyphs.erase(fGlyphs.begin() + i);
      fGlyphs.push_back(std::move(moved));
      fDirtyGlyphIndexes = true;
    } else if (g.Has(gsStoreDataForUndo)) {
      g.DoStateChange({}, {gsStoreDataForUndo});
    }
  }
  DeleteMarkedGlyphs();
  UpdateIndexes();
}

// Keeps the glyphs that have aLayer or otherwise carry gsGeneric, and deletes the rest within one
// update.
void TFontContainer::RemoveGlyphsWithoutLayer(const TBaseLayer& aLayer) {
  BeginUpdate();
  // Ends the update from a destructor, so BeginUpdate is matched even when a step below throws.
  struct TEnd {
    TFontContainer* Font;
    ~TEnd() { Font->EndUpdate(false); }
  } end{this};
  for (const auto& g : fGlyphs)
    if (g->Layers().FindByLayer(aLayer)) g->MarkGeneric(aLayer);
  // A second pass, so that no glyph is marked for deletion before the marking above has run for
  // the whole font.
  for (const auto& g : fGlyphs)
    if (!g->Has(gsGeneric)) g->MarkForDeletion();
  RemoveDeletedGlyphsFromColor();
  PrepareForGlyphDeletion();
  DataForUndoStored();
}

// The object is not destroyed but handed to fDeletedCharacters, so pointers to it stay valid as
// long as that list holds it.
void TFontContainer::RemoveCharacter(TCharacterContainer& aCharacter) {
  aCharacter.SetCodepoint(-1);
  if (std::unique_ptr<TCharacterContainer> c = fCharacters.Extract(&aCharacter)) fDeletedCharacters.push_back(std::move(c));
}

void TFontContainer::RemoveAllGlyphOutlines() {
  for (const auto& g : fGlyphs) g->RemoveAllOutlines();
}

void TFontContainer::RemoveDeletedGlyphsFromColor() {
  for (const auto& g : fGlyphs) g->RemoveDeletedGlyphsFromColor();
}

void TFontContainer::ResetAllGlyphStates() {
  for (const auto& g : fGlyphs) g->ResetStates();
}

void TFontContainer::UpdateUsageFlags(bool aRecalcOTType) {
  // The layout model's marking lets the font compute its glyphs' automatic classes first (without
  // recalculation that only zeroes the calculated ligature counts, which nothing else sets).
  if (aRecalcOTType) InitOTTypeCalc(true);
  fFeatureSet->MarkGlyphFlags(aRecalcOTType);
  UpdateGlyphMemberFlags();
}

// Flags are cleared across the font first, because the last loop only sets gfUVS: a glyph dropped
// from all variation sequences would otherwise keep it.
void TFontContainer::UpdateGlyphMemberFlags() {
  ClearFlags({gfIsCompositeGlyphMember, gfIsColorGlyphMember, gfUVS});
  for (const auto& g : fGlyphs) g->UpdateGlyphMemberFlags();
  for (int32_t i = 0; i < fUniVarSequences.Count(); ++i)
    if (TGlyphContainer* g = fUniVarSequences[i].Glyph) g->DoFlagChange({gfUVS}, {});
}

// The foreground entry is valid even in a font without palettes. Other indexes are measured
// against the first palette only.
bool TFontContainer::ValidPaletteId(int32_t aPaletteIndex) const {
  if (aPaletteIndex == kForegroundPaletteEntry) return true;
  return !fPalettes.Empty() && aPaletteIndex >= 0 && aPaletteIndex < fPalettes.First().Count();
}

// Builds one line per character, such as 0041;A for codepoint 0x41 with a glyph named A. Codes are
// upper-case hex of at least four digits.
std::string TFontContainer::CodepointGlyphNamePairs() {
  std::string text;
  auto hex = [](int64_t aValue) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%.4llX", static_cast<unsigned long long>(aValue));
    return std::string(buf);
  };
  for (int32_t i = 0; i < fCharacters.Count(); ++i) {
    const TCharacterContainer& c = fCharacters[i];
    const int64_t cp = c.Codepoint();
    // Besides control codes, the lower bound drops characters whose codepoint is -1, the value
    // RemoveCharacter sets. The private use range is left out as well.
    if (!c.Glyph() || c.Glyph()->Name.empty() || cp < 32 || (cp >= 0xE000 && cp <= 0xF8FF)) continue;
    const std::string name = ToUtf8(c.Glyph()->Name);
    // A name that merely spells its codepoint adds nothing: uni0416 at 0x0416 is skipped.
    if (name == "uni" + hex(cp)) continue;
    text += hex(cp) + ";" + name + "\n";
  }
  return text;
}

void TFontContainer::StoreCodepointGlyphNamePairs(const std::filesystem::path& aFilename) {
  SaveTextFile(aFilename, CodepointGlyphNamePairs());
}

}  // namespace vm::fe
