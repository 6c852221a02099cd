// The design space kept consistent across the container: axes added, deleted and moved with the
// masters', named instances' and axis values' coordinates; masters deleted or made the default
// with the glyph layers and the layout features; named instances made from the axis values;
// display names of layers; caret offsets of italic fonts.
#include <cmath>
#include <functional>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/unicode/glyphnames.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::fe {

bool TFontContainer::IsVariable() const { return fVariationAxes.Used() > 0; }

TVariationAxis& TFontContainer::AddVariationAxis(int32_t aIndex, bool aIsGlobal) {
  TVariationAxis& axis = aIndex < 0 ? fVariationAxes.AddAxis("", !aIsGlobal) : fVariationAxes.InsertAxis(aIndex, "", !aIsGlobal);
  if (axis.axisUsed) {
    // The coordinate lists are ordered by location index: the new axis's, which differs from its
    // list position when a global axis stands before it.
    const int32_t at = axis.LocationIndex == fVariationAxes.Used() - 1 ? -1 : axis.LocationIndex;
    fFontMasters.AddVariationAxis(at);
    fVarInstances.AddVariationAxis(at);
    fLayerInstance.AddVariationAxis(at);
  }
  return axis;
}

void TFontContainer::DeleteVariationAxis(int32_t aIndex) {
  TVariationAxis& axis = fVariationAxes[aIndex];
  fStyleAttributes.StatAxisValues.DeleteVariationAxis(aIndex);
  if (axis.axisUsed && axis.LocationIndex >= 0) {
    const int32_t at = axis.LocationIndex;
    fFontMasters.DeleteVariationAxis(at);
    fVarInstances.DeleteVariationAxis(at);
    fLayerInstance.DeleteVariationAxis(at);
    // The feature variations' conditions point at their axis and find it by its place in the axis
    // list, not by its location index: with a global axis before it the two differ, and the
    // location index would drop another axis's conditions and keep those on the axis that goes.
    fFeatureSet->DeleteVariationAxis(aIndex);
  }
  fVariationAxes.DeleteAxis(aIndex);
}

void TFontContainer::MoveVariationAxis(int32_t aIndexFrom, int32_t aIndexTo) {
  const TVariationAxis& moved = fVariationAxes[aIndexFrom];
  const int32_t from = moved.axisUsed ? moved.LocationIndex : -1;
  fVariationAxes.MoveAxis(aIndexFrom, aIndexTo);
  // The moved axis's coordinate goes from its old location index to its new one (with global axes
  // between, these differ from the list positions).
  const int32_t to = moved.axisUsed ? moved.LocationIndex : -1;
  if (from >= 0 && to >= 0 && from != to) {
    fFontMasters.MoveVariationAxis(from, to);
    fVarInstances.MoveVariationAxis(from, to);
    fLayerInstance.MoveVariationAxis(from, to);
  }
  FontSettingsChanged();
}

void TFontContainer::ForceGlobalAxes() {
  for (int32_t a = 0; a < fVariationAxes.Count(); ++a) fVariationAxes[a].axisUsed = false;
  fVariationAxes.RebuildIds();
}

void TFontContainer::DeleteMaster(int32_t aIndex) {
  DeleteFontMaster(aIndex);  // the glyphs' layers, the layout data, then the master
}

void TFontContainer::ForceDefault(TFontMaster& aMaster) {
  fFeatureSet->ForceDefault(aMaster);
  for (auto& g : fGlyphs) g->Layers().ForceMaster(&aMaster, true);
  fFontMasters.SetDefaultMaster(&aMaster);
}

void TFontContainer::ForceSingleInstance() {
  fFeatureSet->DeleteVarLayers();
  for (auto& g : fGlyphs) g->Layers().DeleteVarLayers();
}

TVarInstance& TFontContainer::AddVarInstance() {
  TVarInstance& inst = fVarInstances.AddInstance();
  fVariationAxes.RebuildIds();
  for (int32_t a = 0; a < fVariationAxes.Count(); ++a)
    if (fVariationAxes[a].axisUsed) inst.Coordinates.Add(static_cast<float>(fVariationAxes[a].DesignSpaceDef()));
  return inst;
}

void TFontContainer::DeleteInstance(int32_t aIndex) { fVarInstances.DeleteInstance(aIndex); }

void TFontContainer::InvalidateVariations() {
  fFontMasters.InvalidateInstance();
  for (auto& g : fGlyphs) {
    g->Layers().InvalidateInstance();
    g->Layers().InvalidateCompatibility();
  }
}

namespace {

// Without the blanks and control characters at either end.
std::u16string Trimmed(const std::u16string& aText) { return std::u16string(TrimBlanks(aText)); }

// One location of the instance generation: its name so far, OS/2 classes and coordinates.
struct TPlace {
  std::u16string Name;
  int32_t WeightClass = 400, WidthClass = 5;
};

void PlaceValue(const TVariationAxis& aAxis, double aValue, TPlace& aPlace, TVarCoordinates& aCoordinates) {
  if (!aAxis.axisUsed) return;
  if (SameTag(aAxis.AxisTag, "wght")) aPlace.WeightClass = static_cast<int32_t>(RoundValue(aValue));
  if (SameTag(aAxis.AxisTag, "wdth")) aPlace.WidthClass = WidthPercentToWidthClass(static_cast<float>(aValue));
  if (aAxis.LocationIndex >= 0 && aAxis.LocationIndex < aCoordinates.Count())
    aCoordinates.SetItem(aAxis.LocationIndex, static_cast<float>(aAxis.UserToDesignSpace(aValue)));
}

std::u16string Extended(const std::u16string& aName, const TStatAxisValue& aValue) {
  return aValue.Elidable ? aName : aName + u" " + aValue.ValueNames.DefaultName();
}

}  // namespace

void TFontContainer::GenerateInstancesFromAxisValues(TVarInstances& aVarInstances) {
  const TVarInstance* def = GetDefaultVarInstance();
  const TPanose panose = def ? def->Panose : fVarInstances.Dummy().Panose;
  aVarInstances.Clear();
  fVariationAxes.RebuildIds();
  const std::vector<TVariationAxis*> axes = fVariationAxes.InOrder();
  TVarCoordinates coordinates;
  for (int32_t a = 0; a < fVariationAxes.Used(); ++a) coordinates.Add(0);
  const TStatAxisValues& values = fStyleAttributes.StatAxisValues;

  std::function<void(size_t, TPlace)> place = [&](size_t k, TPlace aPlace) {
    aPlace.Name = Trimmed(aPlace.Name);
    if (k == axes.size()) {
      if (aVarInstances.FindByCoordinates(coordinates) >= 0) return;
      TVarInstance& inst = aVarInstances.AddInstance();
      inst.Include = true;
      std::u16string name = aPlace.Name;
      TFontMaster* master = nullptr;
      if (name.empty()) name = fStyleAttributes.ElidedFallbackNames.DefaultName();
      if (name.empty() && fFontMasters.FindByCoordinates(coordinates, master)) name = master->Name();
      if (name.empty()) name = u"Regular";
      inst.StyleName.SetDefaultName(name);
      inst.WeightClass = aPlace.WeightClass;
      inst.WidthClass = aPlace.WidthClass;
      inst.Panose = panose;
      if (panose.FamilyType >= 2 && panose.FamilyType <= 4)
        inst.Panose.Weight = static_cast<uint8_t>(WeightClassToPanoseWeight(aPlace.WeightClass));
      inst.Coordinates.Assign(coordinates);
      return;
    }
    const TVariationAxis& axis = *axes[k];
    bool single = false;
    for (int32_t i = 0; i < values.Count(); ++i) {
      const TStatAxisValue& v = values[i];
      if (v.format < 1 || v.format > 3 || v.axisCombinations.Count() == 0 || v.axisCombinations[0].axis != &axis) continue;
      single = true;
      TPlace next = aPlace;
      PlaceValue(axis, v.axisCombinations[0].value, next, coordinates);
      next.Name = Extended(aPlace.Name, v);
      place(k + 1, next);
    }
    if (single) return;
    bool combined = false;
    for (int32_t i = 0; i < values.Count(); ++i) {
      const TStatAxisValue& v = values[i];
      if (v.format != 4 || !v.axisCombinations.IncludesAxis(&axis)) continue;
      combined = true;
      TPlace next = aPlace;
      if (v.axisCombinations[0].axis == &axis) {
        for (int32_t p = 0; p < v.axisCombinations.Count(); ++p)
          if (const TVariationAxis* other = v.axisCombinations[p].axis)
            PlaceValue(*other, v.axisCombinations[p].value, next, coordinates);
        next.Name = Extended(aPlace.Name, v);
      }
      place(k + 1, next);
    }
    if (combined) return;
    if (axis.axisUsed && axis.LocationIndex >= 0 && axis.LocationIndex < coordinates.Count())
      coordinates.SetItem(axis.LocationIndex, static_cast<float>(axis.DesignSpaceDef()));
    place(k + 1, aPlace);
  };
  place(0, TPlace{});
  aVarInstances.SortByTags();
}

std::u16string TFontContainer::GetLayerName(const TBaseLayer& aLayer) {
  if (aLayer.IsMaster()) return aLayer.Name();
  TVarCoordinates coordinates;
  fVariationAxes.SetCoordinates(coordinates, aLayer.Tuple(), true);
  std::u16string name;
  TVarInstance* inst = nullptr;
  if (fVarInstances.FindByCoordinates(coordinates, inst)) name = inst->StyleName.DefaultName();
  TFontMaster* master = nullptr;
  if (name.empty() && fFontMasters.FindByTuple(aLayer.Tuple(), master)) name = master->Name();
  return name.empty() ? fVariationAxes.DisplayName(aLayer.Tuple()) : name;
}

void TFontContainer::CalcCaretOffset(TFontMaster& aMaster, TGlyphContainer& aGlyph) {
  if (!aMaster.IsPrimary() || std::fabs(aMaster.MetricsEx().ItalicAngle) <= 1e-4) return;
  const std::unique_ptr<TLayerInstance> instance = aGlyph.Layers().InstanceNeededEx(aMaster);
  TGlyphLayerNew& layer = instance->Layer();
  if (!layer.Outline().HasOutlines()) return;
  // The side bearings measured along the slant.
  const double lsb = layer.Metrics().ValueLSBSlanted(), rsb = layer.Metrics().ValueRSBSlanted();
  aMaster.Metrics().CaretOffset = static_cast<int32_t>(RoundValue((lsb - rsb) / 2));
}

void TFontContainer::CalcCaretOffsets() {
  TGlyphContainer* glyph = nullptr;
  TFontMaster* def = fFontMasters.DefaultMaster();
  if (!def || def->Metrics().CaretOffset != 0 || !GlyphByCodepoint(0x49, glyph)) return;
  for (int32_t m = 0; m < fFontMasters.Count(); ++m) CalcCaretOffset(fFontMasters[m], *glyph);
}


namespace {

// Ends an update bracket without dispatching, also when the bracket's work raises.
struct TQuietUpdate {
  TFontContainer& Font;
  explicit TQuietUpdate(TFontContainer& aFont) : Font(aFont) { Font.BeginUpdate(); }
  ~TQuietUpdate() { Font.EndUpdate(false); }
};

}  // namespace

TFontMaster& TFontContainer::ImportMaster(TFontContainer& aSource, const TVarCoordinates& aCoordinates) {
  // A new or cleared container has no master of its own (also when glyphs have been added since):
  // the one it keeps for its glyphs' layers becomes the default master the import gives it.
  const bool standIn = HoldsStandInMaster();
  const bool hadMasters = fFontMasters.Count() > 0 && !standIn;
  TFontMaster& master =
      hadMasters ? fFontMasters.AddMaster() : (standIn ? *fFontMasters.DefaultMaster() : fFontMasters.AddDefault());
  fStandInMaster = false;
  if (hadMasters) master.SetCoordinates(aCoordinates);
  else fLayerInstance.SetLayer(&master);
  const TQuietUpdate update(*this);
  const TFontMaster* source = aSource.FontMasters().DefaultMaster();
  if (source) {
    master.SetName(source->Name());
    master.Metrics().Assign(const_cast<TFontMaster*>(source)->Metrics());
    master.MetricsEx().Assign(const_cast<TFontMaster*>(source)->MetricsEx());
    master.Note = source->Note;
  }
  const TVarInstance* sourceInstance = aSource.GetDefaultVarInstance();
  if (!sourceInstance) sourceInstance = &aSource.VarInstances().Dummy();
  TVarInstance* existing = nullptr;
  const bool existed = fVarInstances.FindByCoordinates(aCoordinates, existing);
  const bool include = existed ? existing->Include : sourceInstance->Include;
  TVarInstance& inst = fVarInstances.ForceInstance(aCoordinates);
  inst.Assign(*sourceInstance);
  inst.Include = include;
  inst.Coordinates.Assign(aCoordinates);
  if (GlyphCount() > 0 || fFontMasters.Count() != 1) {
    if (source) ImportMasterData(master, aSource, *source);
    return master;
  }
  // The first import into an empty font: the source's glyphs and what goes with them.
  fIsSymbol = aSource.fIsSymbol;
  AssignGlyphData(aSource);
  AssignFeatureSet(aSource);
  return master;
}

void TFontContainer::ImportMasterData(TFontMaster& aDstMaster, TFontContainer& aSrcContainer, const TFontMaster& aSrcMaster) {
  for (int32_t g = 0; g < aSrcContainer.GlyphCount(); ++g) {
    TGlyphContainer& from = aSrcContainer.Glyph(g);
    TGlyphContainer* target = nullptr;
    const int32_t cp = from.PreferredCodePoint();
    if (!(cp >= 0 && GlyphByCodepoint(cp, target)) && !GlyphByName(from.Name, target)) continue;
    TGlyphLayerMaster& layer = target->Layers().ForceMaster(&aDstMaster, false);
    if (!layer.Outline().IsEmpty()) continue;  // an existing drawing stays
    {
      const std::unique_ptr<TLayerInstance> instance = from.Layers().InstanceNeededEx(aSrcMaster);
      layer.CopyFrom(instance->Layer());
    }
    TTagObject& tag = from.TagObject();
    if (tag.Available() && !tag.EqualsEx(target->TagObject())) layer.TagObject().SetTagIndex(fTagSettings.ForceColor(tag.TagColor()));
  }
  fFeatureSet->ImportMaster(aDstMaster, *aSrcContainer.fFeatureSet, aSrcMaster);
}

}  // namespace vm::fe
