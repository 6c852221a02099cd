// The extent of a variable font's design space: cut to a sub-range per axis, trimmed to the axes'
// ranges, made static, and the axes' ranges recomputed from what uses them.
//
// Limits are user-space lists indexed by each used axis's location index. LimitDesignSpace decides
// everything that can refuse the subset (no master left, a range outside its axis, no master where
// a discrete axis is pinned) before it changes anything, so a refused subset leaves the font as
// it was.
#include <algorithm>
#include <cmath>

#include "common/utils/readerwriter.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/updatebracket.h"

namespace vm::fe {

namespace {

// Slack for comparing coordinates, which are stored as float but compared as double.
constexpr double kSame = 1e-7;

// The used axes in list order (each with its location index).
std::vector<TVariationAxis*> UsedAxes(TVariationAxes& aAxes) {
  std::vector<TVariationAxis*> out;
  for (int32_t a = 0; a < aAxes.Count(); ++a)
    if (aAxes[a].axisUsed && aAxes[a].LocationIndex >= 0) out.push_back(&aAxes[a]);
  return out;
}

bool Outside(const TVarCoordinates& aCoordinates, const TVarCoordinates& aMin, const TVarCoordinates& aMax) {
  return aCoordinates.Less(aMin) || aCoordinates.More(aMax);
}

// A coordinate list shorter than the axes counts as 0 for the missing ones.
double At(const TVarCoordinates& aList, int32_t aIndex) { return aList.ValidIndex(aIndex) ? aList[aIndex] : 0; }

}  // namespace

// The glyph layers and the features drop the master while it still exists, since they are given
// its address or reference. Whether it is the current layer is also determined before the
// deletion, after which the reference must not be used.
void TFontContainer::DeleteFontMaster(int32_t aIndex) {
  TFontMaster& master = fFontMasters[aIndex];
  for (auto& g : fGlyphs) g->Layers().DeleteMaster(&master);
  fFeatureSet->DeleteMaster(master);
  const bool current = fLayerInstance.Layer() == &master;
  fFontMasters.DeleteMaster(aIndex);
  fFontMasters.InvalidateInstance();
  if (current) fLayerInstance.SetLayer(fFontMasters.DefaultMaster());  // the master it named is gone
}

// Turns the named subset into a minimum, default and maximum per axis and leaves the cutting to
// LimitDesignSpace. An axis the subset does not mention is pinned at its default, and one with a
// user value is pinned there. For an axis from 100 to 900 with default 400, a subset giving only a
// minimum of 300 results in 300, 400 and 900.
void TFontContainer::SubSet(const TVFVariableFont& aVariableFont) {
  fVariationAxes.RebuildIds();
  const std::vector<TVariationAxis*> axes = UsedAxes(fVariationAxes);
  TVarCoordinates userMin, userDef, userMax;
  // The lists get their full length first, because the next loop sets values by location index.
  for (size_t i = 0; i < axes.size(); ++i) {
    userMin.Add(0);
    userDef.Add(0);
    userMax.Add(0);
  }
  for (TVariationAxis* axis : axes) {
    const int32_t i = axis->LocationIndex;
    const TVFSubset* s = aVariableFont.FindSubset(axis->Names.DefaultName());
    double lo = axis->defaultValue, def = axis->defaultValue, hi = axis->defaultValue;
    // A discrete axis can only be pinned: without a user value it stays at its default, even if
    // the subset gives a range.
    if (s && s->Has(siUserValue)) {
      lo = def = hi = s->UserValue();
    } else if (s && !axis->axisDiscrete) {
      lo = s->Has(siUserMinimum) ? s->UserMinimum() : axis->minValue;
      def = s->Has(siUserDefault) ? s->UserDefault() : axis->defaultValue;
      hi = s->Has(siUserMaximum) ? s->UserMaximum() : axis->maxValue;
    }
    userMin.SetItem(i, static_cast<float>(lo));
    userDef.SetItem(i, static_cast<float>(def));
    userMax.SetItem(i, static_cast<float>(hi));
  }
  if (!LimitDesignSpace(userMin, userDef, userMax) || fFontMasters.Count() == 0)
    RaiseFontExceptionFmt("No masters found in subset %s", {Utf16ToUtf8(aVariableFont.Name)});
  fVarInstances.Dummy().StyleName.SetDefaultName(aVariableFont.Name);
}

// Refuses in two ways: it returns false when the limits do not fit or no master would stay, and
// raises when a discrete axis is pinned where no master lies. The limits come in user space;
// masters and instances are compared in design space, hence the second set of lists.
bool TFontContainer::LimitDesignSpace(const TVarCoordinates& aUserMin, const TVarCoordinates& aUserDefault,
                                      const TVarCoordinates& aUserMax) {
  fVariationAxes.RebuildIds();
  const std::vector<TVariationAxis*> axes = UsedAxes(fVariationAxes);
  const int32_t used = static_cast<int32_t>(axes.size());
  if (aUserMin.Count() < used || aUserDefault.Count() < used || aUserMax.Count() < used) return false;
  TVarCoordinates userMin, userDef, userMax, dsMin, dsDef, dsMax;
  userMin.Assign(aUserMin);
  userDef.Assign(aUserDefault);
  userMax.Assign(aUserMax);
  bool anyDiscrete = false;
  for (TVariationAxis* axis : axes) {
    const int32_t i = axis->LocationIndex;
    anyDiscrete |= axis->axisDiscrete;
    if (!axis->axisDiscrete) {
      // A range reaching past its axis is cut to the axis (no master is ever extrapolated); one
      // outside the axis, or a default outside the range, leaves no master to build on.
      const double lo = std::max<double>(userMin[i], axis->minValue), hi = std::min<double>(userMax[i], axis->maxValue);
      const double def = userDef[i];
      if (lo > hi + kSame || def < lo - kSame || def > hi + kSame) return false;
      userMin.SetItem(i, static_cast<float>(lo));
      userMax.SetItem(i, static_cast<float>(hi));
    }
    // Values are added in list order but read by location index, so this relies on RebuildIds
    // numbering the used axes in list order.
    dsMin.Add(static_cast<float>(axis->UserToDesignSpace(userMin[i])));
    dsDef.Add(static_cast<float>(axis->UserToDesignSpace(userDef[i])));
    dsMax.Add(static_cast<float>(axis->UserToDesignSpace(userMax[i])));
  }

  // Discrete axes: which masters stay, and which becomes the default, decided before any change.
  auto keptByDiscrete = [&](const TFontMaster& m) {
    // A master stays only if it lies at the pinned value on every discrete axis. The other axes
    // play no part here.
    for (TVariationAxis* axis : axes)
      if (axis->axisDiscrete && std::abs(At(m.Coordinates(), axis->LocationIndex) - dsDef[axis->LocationIndex]) > kSame)
        return false;
    return true;
  };
  TFontMaster* discreteDefault = nullptr;
  if (anyDiscrete) {
    // The new default is looked for at the old default master's location with just the discrete
    // coordinates replaced, so it keeps its place on the continuous axes.
    TVarCoordinates location;
    if (fFontMasters.DefaultMaster()) location.Assign(fFontMasters.DefaultMaster()->Coordinates());
    while (location.Count() < used) location.Add(0);
    for (TVariationAxis* axis : axes)
      if (axis->axisDiscrete) location.SetItem(axis->LocationIndex, dsDef[axis->LocationIndex]);
    if (!fFontMasters.FindByCoordinates(location, discreteDefault) || !keptByDiscrete(*discreteDefault))
      RaiseFontExceptionFmt("No default master defined at location (%s) for variable font with discrete axis.",
                            {Utf16ToUtf8(fVariationAxes.DisplayName(location))});
  }
  bool anyKept = false;
  // Without discrete axes every master counts as kept, so this then fails only for a font that has
  // no masters.
  for (int32_t m = 0; m < fFontMasters.Count() && !anyKept; ++m) anyKept = keptByDiscrete(fFontMasters[m]);
  if (!anyKept) return false;

  // From here on the subset goes through.
  WithinUpdate(*this, [&] {
    if (anyDiscrete) {
      for (TVariationAxis* axis : axes) {
        if (!axis->axisDiscrete) continue;
        // An italic axis pinned away from 0 disappears from the font, so the fallback style name
        // has to carry the italic instead.
        if (SameTag(axis->AxisTag, "ital") && std::abs(dsDef[axis->LocationIndex]) > kSame) {
          fStyleAttributes.ElidedFallbackNames.Clear();
          fStyleAttributes.ElidedFallbackNames.SetDefaultName(u"Italic");
        }
      }
      // The default is moved before the deletion, as the old default master may be among those
      // that go.
      fFontMasters.SetDefaultMaster(discreteDefault);
      // Runs backwards, because each deletion shifts the indexes after it.
      for (int32_t m = fFontMasters.Count() - 1; m >= 0; --m)
        if (!keptByDiscrete(fFontMasters[m])) DeleteFontMaster(m);
    }
    // The masters the new limits need, and every glyph's layers there (interpolated).
    fFontMasters.ForceIntersections(dsMin, dsDef, dsMax);
    // Glyphs and features follow once the new masters exist and before the outer ones are deleted,
    // since those supply the data to interpolate from. With masters at 100 and 900 and a limit of
    // 700, the layer at 700 needs both.
    for (auto& g : fGlyphs) g->Layers().ForceIntersections();
    fFeatureSet->ForceIntersections();
    TFontMaster* atDefault = nullptr;
    // The default moves to the new location first, so the deletion below can remove the previous
    // default if it lies outside.
    if (fFontMasters.FindByCoordinates(dsDef, atDefault)) fFontMasters.SetDefaultMaster(atDefault);
    for (int32_t m = fFontMasters.Count() - 1; m >= 0; --m)
      if (Outside(fFontMasters[m].Coordinates(), dsMin, dsMax)) DeleteFontMaster(m);
    for (int32_t i = fVarInstances.Count() - 1; i >= 0; --i)
      if (Outside(fVarInstances[i].Coordinates, dsMin, dsMax)) fVarInstances.DeleteInstance(i);
    // If no remaining instance lies at the default master, the dummy instance stands for that
    // point.
    if (const TFontMaster* def = fFontMasters.DefaultMaster(); def && fVarInstances.FindByCoordinates(def->Coordinates()) < 0) {
      fVarInstances.Dummy().Coordinates.Assign(userDef);
      UpdateAxisValues(fVarInstances.Dummy());
    }
    // Feature conditions are cut in design space, the style attributes' axis values in user space,
    // so the two calls take different lists.
    fFeatureSet->SubSetVariations(dsMin, dsMax);
    fStyleAttributes.StatAxisValues.SubSet(userMin, userMax);
    for (TVariationAxis* axis : axes) {
      const int32_t i = axis->LocationIndex;
      // A discrete axis is pinned by now and no longer varies; a continuous one is dropped when
      // its own SubSet reports false.
      if (axis->axisDiscrete || !axis->SubSet(userMin[i], userDef[i], userMax[i])) axis->axisUsed = false;
    }
    AxesChanged();
    MastersChanged();
    // Runs last, so the ranges reflect the masters and conditions that are left.
    UpdateAxesValues();
  });
  return true;
}

// Takes the limits from the axes as they stand and removes instances, feature variations and axis
// values beyond them. Masters are left alone, and the axes are not changed.
void TFontContainer::TruncateVariableFont() {
  fVariationAxes.RebuildIds();
  TVarCoordinates dsMin, dsMax, usMin, usMax;
  for (TVariationAxis* axis : UsedAxes(fVariationAxes)) {
    dsMin.Add(static_cast<float>(axis->DesignSpaceMin()));
    dsMax.Add(static_cast<float>(axis->DesignSpaceMax()));
    usMin.Add(static_cast<float>(axis->minValue));
    usMax.Add(static_cast<float>(axis->maxValue));
  }
  for (int32_t i = fVarInstances.Count() - 1; i >= 0; --i)
    if (Outside(fVarInstances[i].Coordinates, dsMin, dsMax)) fVarInstances.DeleteInstance(i);
  fFeatureSet->SubSetVariations(dsMin, dsMax);
  fStyleAttributes.StatAxisValues.SubSet(usMin, usMax);
}

// Keeps the default master and the first instance lying exactly on it. Without a default master,
// all masters and instances go, and the axis values are reduced to the axes' defaults.
void TFontContainer::RemoveVar() {
  WithinUpdate(*this, [&] {
    TFontMaster* def = fFontMasters.DefaultMaster();
    for (int32_t m = fFontMasters.Count() - 1; m >= 0; --m)
      if (&fFontMasters[m] != def) DeleteFontMaster(m);
    int32_t kept = -1;
    if (def)
      for (int32_t i = 0; i < fVarInstances.Count() && kept < 0; ++i)
        if (fVarInstances[i].Coordinates.Equals(&def->Coordinates())) kept = i;
    for (int32_t i = fVarInstances.Count() - 1; i >= 0; --i)
      if (i != kept) fVarInstances.DeleteInstance(i);
    fVariationAxes.RebuildIds();
    TVarCoordinates point;
    for (TVariationAxis* axis : UsedAxes(fVariationAxes))
      point.Add(static_cast<float>(def ? axis->DesignSpaceToUser(At(def->Coordinates(), axis->LocationIndex)) : axis->defaultValue));
    // The same point as minimum and maximum leaves a range of zero width. It has to be computed
    // before the axes are switched off below, because UsedAxes would then return nothing.
    fStyleAttributes.StatAxisValues.SubSet(point, point);
    for (int32_t a = 0; a < fVariationAxes.Count(); ++a) fVariationAxes[a].axisUsed = false;
    fVariationAxes.RebuildIds();
    AxesChanged();
    MastersChanged();
  });
}

// Rebuilds each used axis's range from the ends of its value map and from the masters, then widens
// it by the feature conditions. Masters at 300 and 700 with a condition reaching 900 give 300 to
// 900. The default follows the default master.
void TFontContainer::UpdateAxesValues() {
  fVariationAxes.RebuildIds();
  for (TVariationAxis* axis : UsedAxes(fVariationAxes)) {
    bool have = false;
    double lo = 0, hi = 0;
    // The first value sets both ends, so the initial zeros cannot leak into the range.
    auto take = [&](double v) {
      lo = have ? std::min(lo, v) : v;
      hi = have ? std::max(hi, v) : v;
      have = true;
    };
    if (!axis->AxisValueMaps.Empty()) {
      take(axis->AxisValueMaps.Items().front().fromCoordinate);
      take(axis->AxisValueMaps.Items().back().fromCoordinate);
    }
    for (int32_t m = 0; m < fFontMasters.Count(); ++m) {
      const TFontMaster& master = fFontMasters[m];
      const double v = axis->DesignSpaceToUser(At(master.Coordinates(), axis->LocationIndex));
      take(v);
      if (master.IsDefault()) axis->defaultValue = v;
    }
    // With neither a map nor a master the axis keeps its previous range.
    if (have) {
      axis->minValue = lo;
      axis->maxValue = hi;
    }
  }
  fFeatureSet->ForEachVariationCondition([](TVariationAxis* aAxis, double aMin, double aMax) {
    if (!aAxis || !aAxis->axisUsed) return;
    for (const double v : {aMin, aMax}) {
      aAxis->minValue = std::min(aAxis->minValue, v);
      aAxis->maxValue = std::max(aAxis->maxValue, v);
    }
  });
  // Done after the conditions have widened the ranges, so the tuples are calculated from the final
  // limits.
  for (int32_t m = 0; m < fFontMasters.Count(); ++m) fFontMasters[m].RecalcTuple();
  fFontMasters.InvalidateInstance();
}

}  // namespace vm::fe
