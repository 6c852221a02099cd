// Layers, instances and the masters of a variable font.
#include <algorithm>
#include <cmath>

#include "fontengine/core/fontdatatypes.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/variations/fontvariationmetrics.h"
#include "fontengine/variations/interpolators.h"
#include "fontengine/variations/variationbase.h"

namespace vm::fe {

namespace {

// "Bold" with 2 gives "Bold (2)". The digits are ASCII, so each one widens to a single UTF-16
// unit.
std::u16string Numbered(const std::u16string& aName, int32_t aNumber) {
  std::u16string result = aName + u" (";
  for (char c : std::to_string(aNumber)) result += static_cast<char16_t>(c);
  return result + u")";
}

int64_t CompareNames(const std::u16string& a, const std::u16string& b) { return a.compare(b); }

// aTo counts in the list after the removal: moving 0 to 2 in (10, 20, 30) leaves (20, 30) and then
// gives (20, 30, 10). MoveVariationAxis applies this and the tuple's Move to the same master, so
// both have to place values by the same rule.
void MoveCoordinate(TVarCoordinates& aCoordinates, int32_t aFrom, int32_t aTo) {
  const float v = aCoordinates[aFrom];
  (void)aCoordinates[aTo];
  aCoordinates.Delete(aFrom);
  aCoordinates.Insert(aTo, v);
}

}  // namespace

// ForceColor takes the item index modulo 12, so a change in the number of colours has to be made
// there as well.
const std::array<TAlphaColor, 12> MasterColors = {
    0xFFB94030, 0xFF558416, 0xFF2A3BAB, 0xFFB24A90, 0xFFB19C1D, 0xFF497D87,
    0xFFDC762E, 0xFFA66712, 0xFF5E3DB7, 0xFFE9BC30, 0xFF9DBA24, 0xFF5083DE};

// ---- TBaseLayer

TFontMaster& TBaseLayer::AsMaster() {
  // The result is a reference and cannot say "none", so a layer that is no master ends in an
  // exception. Callers that are unsure of the kind have to test it first.
  auto* master = dynamic_cast<TFontMaster*>(this);
  if (!master) throw Exception("Error TBaseLayer.GetAsMaster but no master!");
  return *master;
}

// Place decides first; names count just between layers whose tuples compare equal. TFontMaster has
// its own version that compares design coordinates in place of the tuple.
int64_t TBaseLayer::Compare(const TBaseLayer& aBaseLayer) const {
  const int64_t byTuple = CompareVarTuples(Tuple(), aBaseLayer.Tuple());
  return byTuple != 0 ? byTuple : CompareNames(Name(), aBaseLayer.Name());
}

void TBaseLayer::AddVariationAxis(int32_t aIndex) {
  // A normalized 0 is the default of the new axis, so the layer keeps its place in the larger
  // space. Where EditableTuple gives null, nothing changes; the delete and move operations follow
  // the same rule.
  if (TVarTuple* t = EditableTuple()) t->Insert(aIndex, 0);
}
void TBaseLayer::DeleteVariationAxis(int32_t aIndex) {
  if (TVarTuple* t = EditableTuple()) t->Delete(aIndex);
}
void TBaseLayer::MoveVariationAxis(int32_t aIndexFrom, int32_t aIndexTo) {
  if (TVarTuple* t = EditableTuple()) t->Move(aIndexFrom, aIndexTo);
}

// ---- TBaseLayerInstance

void TBaseLayerInstance::ReleaseOwned() {
  // fLayer may point at the object freed here, so it is cleared in the same step. The three fields
  // change together: fOwnsLayer is true just while fLayer is the object in fOwned.
  fOwned.reset();
  fOwnsLayer = false;
  fLayer = nullptr;
}

void TBaseLayerInstance::SetLayer(TBaseLayer* aLayer) {
  // An interpolated layer is taken over by its tuple, as a private copy. Any other layer is kept
  // by pointer and has to outlive this instance or be replaced in it first. Null clears the
  // instance.
  if (aLayer && aLayer->LayerType() == ltInterpolated) {
    SetInstance(aLayer->Tuple());
    return;
  }
  ReleaseOwned();
  fLayer = aLayer;
}

void TBaseLayerInstance::SetInstance(const TVarTuple& aTuple) {
  auto layer = std::make_unique<TLayerInterpolated>(aTuple);  // copied before the old layer goes
  fOwned = std::move(layer);
  fLayer = fOwned.get();
  fOwnsLayer = true;
}

void TBaseLayerInstance::Assign(const TBaseLayerInstance& aSource) {
  // An owned layer is not shared between instances: the target gets its own layer at the same
  // place, while a borrowed one is passed on as a pointer. fOwnsLayer implies that fLayer is set,
  // so its tuple can be read without a test.
  if (aSource.fOwnsLayer) {
    SetInstance(aSource.fLayer->Tuple());
  } else {
    SetLayer(aSource.fLayer);
  }
}

bool TBaseLayerInstance::Matches(const TBaseLayer& aLayer) const {
  if (!fLayer || fLayer->LayerType() != aLayer.LayerType()) return false;
  // Each instance holds its own copy of an interpolated layer, so addresses would differ for the
  // same place and the tuples are compared. Other layers match by identity: two masters at one
  // place stay distinct.
  if (aLayer.LayerType() == ltInterpolated) return fLayer->Tuple().Equals(&aLayer.Tuple());
  return fLayer == &aLayer;
}

void TBaseLayerInstance::AddVariationAxis(int32_t aIndex) {
  // A borrowed layer is left alone, because the list of masters changes the tuples of its own
  // members. Doing it here too would insert the axis twice.
  if (fOwnsLayer) fLayer->AddVariationAxis(aIndex);
}
void TBaseLayerInstance::DeleteVariationAxis(int32_t aIndex) {
  if (fOwnsLayer) fLayer->DeleteVariationAxis(aIndex);
}
void TBaseLayerInstance::MoveVariationAxis(int32_t aIndexFrom, int32_t aIndexTo) {
  if (fOwnsLayer) fLayer->MoveVariationAxis(aIndexFrom, aIndexTo);
}

// ---- TVariationAxes: locations

void TVariationAxes::SetTuple(TVarTuple& aTuple, const TVarCoordinates& aCoordinates) const {
  // Values are read by LocationIndex but added in list order, so the two agree just while the used
  // axes carry the indexes 0, 1, 2 and so on in that order. An unused axis takes no slot: with the
  // second of three axes unused, the tuple has two entries and the third axis sits at index 1.
  aTuple.Clear();
  for (const auto& a : fItems) {
    if (!a->axisUsed) continue;
    // A coordinate list shorter than the used axes is accepted; an axis without a value lands on
    // its default, the normalized 0.
    const bool known = a->LocationIndex < aCoordinates.Count();
    aTuple.Add(known ? a->DesignSpaceToNormalized(aCoordinates[a->LocationIndex]) : 0.0);
  }
}

void TVariationAxes::SetCoordinates(TVarCoordinates& aCoordinates, const TVarTuple& aTuple,
                                    bool aAllowExtrapolation) const {
  aCoordinates.Clear();
  for (const auto& a : fItems) {
    if (!a->axisUsed) continue;
    // The counterpart of SetTuple, with the same index rule and the same default for a short
    // tuple. The result is narrowed to float, so a trip there and back need not return the exact
    // number.
    const double n = a->LocationIndex < aTuple.Count() ? aTuple[a->LocationIndex] : 0.0;
    aCoordinates.Add(static_cast<float>(a->NormalizedToDesignSpace(n, aAllowExtrapolation)));
  }
}

void TVariationAxes::NeutralizeTuple(TVarTuple& aTuple) const {
  for (const auto& a : fItems) {
    if (!a->axisUsed || a->LocationIndex >= aTuple.Count()) continue;
    const double v = aTuple[a->LocationIndex];
    // A side of the axis without extent cannot carry an offset. With minimum 400, default 400 and
    // maximum 900, a value of -0.5 becomes 0 while 0.5 stays. The tolerance covers rounding in the
    // stored limits.
    if ((v < 0 && std::fabs(a->minValue - a->defaultValue) <= 1e-7) ||
        (v > 0 && std::fabs(a->defaultValue - a->maxValue) <= 1e-7)) {
      aTuple.SetItem(a->LocationIndex, 0);
    }
  }
}

double TVariationAxes::AxisValueToDesignSpace(const TVariationAxis& aAxis, const TAxisValue& aAxisValue) const {
  double n = aAxisValue.Value;
  // Every unit is brought to the normalized scale first, since the plus and minus step is defined
  // there; a value that is neither user nor design is taken as normalized already.
  if (aAxisValue.UnitType == luUser) n = aAxis.UserToNormalized(n);
  else if (aAxisValue.UnitType == luDesign) n = aAxis.DesignSpaceToNormalized(n);
  // The smallest step of the 2.14 fixed-point format in which OpenType stores normalized
  // coordinates. A value of 0.5 with psPlus becomes 0.50006103515625, the next one that format can
  // hold.
  constexpr double kStep = 1.0 / 16384;
  if (aAxisValue.PositionSpecifier == psPlus) n += kStep;
  else if (aAxisValue.PositionSpecifier == psMinus) n -= kStep;
  // Extrapolation is allowed here because the step can carry a value at an end of the axis just
  // past -1 or 1.
  return aAxis.NormalizedToDesignSpace(n, true);
}

void TVariationAxes::SetLocation(TDSLocation& aLocation, const TBaseLayer& aBaseLayer) const {
  aLocation.Clear();
  aLocation.Name = aBaseLayer.Name();
  const auto* master = dynamic_cast<const TFontMaster*>(&aBaseLayer);
  for (const auto& a : fItems) {
    if (!a->axisUsed) continue;
    const int32_t i = a->LocationIndex;
    double v = a->DesignSpaceDef();
    // A master hands out its stored design coordinates, which avoids the rounding of a conversion;
    // other layers have just a tuple to convert. An axis for which the layer has no value keeps
    // its design default, so the location names every used axis.
    if (master && i < master->Coordinates().Count()) v = master->Coordinates()[i];
    else if (!master && i < aBaseLayer.Tuple().Count()) v = a->NormalizedToDesignSpace(aBaseLayer.Tuple()[i], false);
    aLocation.AddAxisValue(a->AxisTag, v, luDesign, psNone);
  }
}

// The list also holds unused axes, so a location index is not a list index and has to be searched
// for. Null means that no used axis has it, and callers have to test for that.
const TVariationAxis* TVariationAxes::UsedAxisAt(int32_t aLocationIndex) const {
  for (const auto& a : fItems)
    if (a->axisUsed && a->LocationIndex == aLocationIndex) return a.get();
  return nullptr;
}

std::u16string TVariationAxes::DisplayName(const TVarCoordinates& aCoordinates) const {
  std::u16string s;
  for (int32_t i = 0; i < aCoordinates.Count(); ++i) {
    const TVariationAxis* a = UsedAxisAt(i);
    s += u' ';
    // The cast to unsigned char keeps a tag byte above 0x7F from being sign-extended into a unit
    // such as 0xFFE9. Without an axis the value appears with no tag before it.
    if (a)
      for (char c : a->AxisTag) s += static_cast<char16_t>(static_cast<unsigned char>(c));
    s += u' ';
    s += FloatToDisplayStr(aCoordinates[i], false);
  }
  // Each pair was added with a leading blank, which goes here. An empty coordinate list gives an
  // empty name and must not reach substr with npos.
  const size_t b = s.find_first_not_of(u' '), e = s.find_last_not_of(u' ');
  return b == std::u16string::npos ? std::u16string{} : s.substr(b, e - b + 1);
}

std::u16string TVariationAxes::DisplayName(const TVarTuple& aTuple) const {
  TVarCoordinates c;
  // Goes through design coordinates, so that the name shows axis units; a tuple beyond -1 or 1 is
  // named by its extrapolated place.
  SetCoordinates(c, aTuple, true);
  return DisplayName(c);
}

std::u16string TVariationAxes::DisplayName(const TBaseLayer& aLayer) const {
  return aLayer.IsMaster() ? aLayer.Name() : DisplayName(aLayer.Tuple());
}

// ---- TFontMaster

TFontMaster::TFontMaster(TFontMasters* aOwner)
    : fOwner(aOwner),
      fMetrics(std::make_unique<TVariationMetricsPrimary>(this)),
      fMetricsEx(std::make_unique<TVariationMetricsExPrimary>(this)) {}

TFontMaster::~TFontMaster() = default;

// A master without an owner is not a default. The answer comes from the owner's pointer and not
// from a flag in the master, so two masters of one list cannot both be the default.
bool TFontMaster::IsDefault() const { return fOwner && fOwner->DefaultMaster() == this; }

void TFontMaster::Assign(const TFontMaster& aSource) {
  fItemIndex = aSource.fItemIndex;
  SetEnabled(aSource.fEnabled);
  // The type has to be copied before IsPrimary is asked below, since that decides whether the
  // source's metrics are taken over. The owner stays the target's own.
  fLayerType = aSource.fLayerType;
  fName = aSource.fName;
  if (IsPrimary()) {
    fMetrics->Assign(*aSource.fMetrics);
    fMetricsEx->Assign(*aSource.fMetricsEx);
  }
  Note = aSource.Note;
  fTuple.Assign(aSource.fTuple);
  fCoordinates.Assign(aSource.fCoordinates);
  Visible = aSource.Visible;
  fLocked = aSource.fLocked;
  Color = aSource.Color;
  // Place, type and metrics may all have changed, so an interpolation built over the old values is
  // dropped.
  if (fOwner) fOwner->InvalidateInstance();
}

void TFontMaster::SetLayerType(TLayerType aLayerType) {
  if (aLayerType == fLayerType) return;
  fLayerType = aLayerType;
  if (fOwner) fOwner->InvalidateInstance();
}

void TFontMaster::EnabledChanged(bool) {
  if (fOwner) fOwner->InvalidateInstance();
}

// A master that moves takes the regions of the interpolation built over it along: the owner drops
// it.
void TFontMaster::SetTuple(const TVarTuple& aTuple) {
  fTuple.Assign(aTuple);
  // Tuple and coordinates describe one place in two scales. Whichever is set, the other is derived
  // from it through the owner's axes; without an owner it keeps its old value.
  RecalcCoordinates();
  if (fOwner) fOwner->InvalidateInstance();
}

void TFontMaster::SetCoordinates(const TVarCoordinates& aCoordinates) {
  fCoordinates.Assign(aCoordinates);
  // RecalcTuple also drops the owner's interpolation, so no separate call is needed here.
  RecalcTuple();
}

void TFontMaster::RecalcTuple() {
  if (!fOwner) return;
  fOwner->VariationAxes().SetTuple(fTuple, fCoordinates);
  fOwner->InvalidateInstance();
}

void TFontMaster::RecalcCoordinates() {
  // Unlike RecalcTuple this leaves the interpolation alone; SetTuple and LoadFromProjectStream
  // drop it themselves afterwards.
  if (fOwner) fOwner->VariationAxes().SetCoordinates(fCoordinates, fTuple, true);
}

int64_t TFontMaster::Compare(const TFontMaster& aMaster) const {
  const int64_t byPlace = CompareVarCoordinates(fCoordinates, aMaster.fCoordinates);
  return byPlace != 0 ? byPlace : CompareNames(fName, aMaster.fName);
}

void TFontMaster::SetNameFromCoordinates() {
  if (fOwner) fName = fOwner->VariationAxes().DisplayName(fCoordinates);
}

bool TFontMaster::MatchLocation(const TDSLocation& aLocation) const {
  if (!fOwner) return false;
  const TVariationAxes& axes = fOwner->VariationAxes();
  for (int32_t k = 0; k < axes.Count(); ++k) {
    const TVariationAxis& a = axes[k];
    if (!a.axisUsed) continue;
    const TAxisValue* v = aLocation.FindAxis(a.AxisTag);
    // An axis that the location does not name counts as standing at its default, so a location
    // without any axis value matches a master at the default place.
    const double want = v ? axes.AxisValueToDesignSpace(a, *v) : a.DesignSpaceDef();
    const double have = a.LocationIndex < fCoordinates.Count() ? fCoordinates[a.LocationIndex] : a.DesignSpaceDef();
    // Compared in design units with a tolerance, because the coordinates are floats and the wanted
    // value may come from a conversion. A difference of 0.00005 still matches, one of 0.001 does
    // not.
    if (std::fabs(want - have) > 1e-4) return false;
  }
  return true;
}

void TFontMaster::SaveToUndoStream(TStream& aStream) const {
  // Name and metrics alone are stored, without place, type or flags. The metrics are written for
  // every kind of master, unlike in the project stream, so the load needs no type test but must
  // read in this same order.
  WriteUnicodeString(aStream, fName);
  fMetrics->SaveToProjectStream(aStream);
  fMetricsEx->SaveToProjectStream(aStream);
}

void TFontMaster::LoadFromUndoStream(TStream& aStream) {
  fName = ReadUnicodeString(aStream);
  fMetrics->LoadFromProjectStream(aStream);
  fMetricsEx->LoadFromProjectStream(aStream);
  // Metrics the interpolation was built over went back.
  if (fOwner) fOwner->InvalidateInstance();
}

// The added 12 keeps the index in range for a negative item index: -1 gives 11, the last colour,
// and 13 gives 1.
void TFontMaster::ForceColor() { Color = MasterColors[static_cast<size_t>(((fItemIndex % 12) + 12) % 12)]; }

void TFontMaster::NormalizeCaret() {
  // Rise 1 and run 0 describe an upright caret, for which the offset is cleared. The test is for
  // exactly this pair, so an upright caret written with another rise keeps its offset.
  if (IsPrimary() && fMetrics->CaretSlopeRun == 0 && fMetrics->CaretSlopeRise == 1) fMetrics->CaretOffset = 0;
}

// ---- TFontMasters

TFontMasters::TFontMasters(TVariationAxes& aVariationAxes) : fVariationAxes(aVariationAxes) {}

// The interpolators refer to the masters: they go first.
TFontMasters::~TFontMasters() {
  fInterpolator.reset();
  fInterpolatorEx.reset();
}

// Has to run after every change to the place, type or metrics of a master. References obtained
// from Interpolator or InterpolatorEx end here. The generation goes up on each call, so a number
// remembered earlier shows that the interpolation has been dropped since.
void TFontMasters::InvalidateInstance() {
  fInterpolator.reset();
  fInterpolatorEx.reset();
  ++fInstanceGeneration;
}

void TFontMasters::NeedInterpolators() const {
  // The interpolators are built on demand from const methods, while their constructors take the
  // masters as non-const. A build lasts until the next InvalidateInstance, so a series of queries
  // shares it.
  auto& self = const_cast<TFontMasters&>(*this);
  if (!fInterpolator) {
    fInterpolator = std::make_unique<TFontMetricsInterpolator>(&fVariationAxes, self);
    fInterpolator->Prepare();
  }
  if (!fInterpolatorEx) {
    fInterpolatorEx = std::make_unique<TFontMetricsExInterpolator>(&fVariationAxes, self);
    fInterpolatorEx->Prepare();
  }
}

TFontMetricsInterpolator& TFontMasters::Interpolator() const {
  NeedInterpolators();
  return *fInterpolator;
}

TFontMetricsExInterpolator& TFontMasters::InterpolatorEx() const {
  NeedInterpolators();
  return *fInterpolatorEx;
}

bool TFontMasters::HasVariableMetrics() const { return Interpolator().HasVariableMetrics(); }

TFontMaster& TFontMasters::operator[](int32_t aIndex) const {
  // Checked access; the methods that index fItems directly have already established their range.
  if (aIndex < 0 || aIndex >= Count()) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return *fItems[static_cast<size_t>(aIndex)];
}

// Compares addresses and not places, so a layer that merely stands at a master's place is not
// found. Null gives -1, as the list holds no null entries.
int32_t TFontMasters::IndexOf(const TBaseLayer* aLayer) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (fItems[static_cast<size_t>(i)].get() == aLayer) return i;
  return -1;
}

void TFontMasters::GenerateMetrics(TVariationMetrics& aMetrics, TMetricsExtended& aMetricsEx) const {
  Interpolator().Generate(aMetrics);
  InterpolatorEx().Generate(aMetricsEx);
}

void TFontMasters::RebuildIds() {
  // The item index has to follow the list order, as ForceColor picks the colour by it. Whatever
  // inserts, removes or reorders masters calls this afterwards.
  for (int32_t i = 0; i < Count(); ++i) fItems[static_cast<size_t>(i)]->fItemIndex = i;
}

void TFontMasters::ClearFull() {
  // The interpolators refer to the masters and the default pointer points at one, so both go
  // before the masters are freed.
  InvalidateInstance();
  fDefaultMaster = nullptr;
  fItems.clear();
}

void TFontMasters::Assign(const TFontMasters& aSource) {
  ClearFull();
  for (const auto& m : aSource.fItems) {
    fItems.push_back(std::make_unique<TFontMaster>(this));
    fItems.back()->Assign(*m);
  }
  if (aSource.fDefaultMaster) FindByName(aSource.fDefaultMaster->Name(), fDefaultMaster);
}

TFontMaster& TFontMasters::InsertMasterAt(int32_t aIndex, const TVarTuple& aTuple, bool aGenerateMetrics) {
  auto master = std::make_unique<TFontMaster>(this);
  master->SetTuple(aTuple);
  // The new master is not in the list yet, so the interpolation covers just the others and yields
  // what the font had at this place. SetTuple above has dropped any older build, and this one is
  // dropped again once the master is in.
  if (aGenerateMetrics) GenerateMetrics(master->Metrics(), master->MetricsEx());
  TFontMaster& result = *master;
  // The index is not checked here; callers pass the count or a tested value. The reference
  // returned stays valid when the list grows, because the list holds pointers to the masters.
  fItems.insert(fItems.begin() + aIndex, std::move(master));
  RebuildIds();
  InvalidateInstance();
  return result;
}

TFontMaster& TFontMasters::AddDefault() {
  TVarTuple zero;
  // One normalized zero per used axis, which is the default place of the design space.
  for (int32_t i = 0; i < fVariationAxes.Used(); ++i) zero.Add(0);
  TFontMaster& master = InsertMasterAt(Count(), zero, false);
  fDefaultMaster = &master;
  master.Selected = true;
  return master;
}

TFontMaster& TFontMasters::AddMaster(const TVarTuple& aTuple) {
  TVarTuple tuple;
  tuple.Assign(aTuple);  // aTuple may be a master's own
  TFontMaster& master = InsertMasterAt(Count(), tuple, false);
  if (fDefaultMaster && fDefaultMaster != &master) {
    // A new master starts with the metrics of the default one, where InsertMaster leaves those of
    // a fresh record.
    master.Metrics().Assign(fDefaultMaster->Metrics());
    master.MetricsEx().Assign(fDefaultMaster->MetricsEx());
  }
  return master;
}

TFontMaster& TFontMasters::AddMaster() {
  // Without a default master the tuple is empty; the coordinates then become the axis defaults,
  // since missing entries count as 0.
  return fDefaultMaster ? AddMaster(fDefaultMaster->Tuple()) : AddMaster(TVarTuple());
}

TFontMaster& TFontMasters::InsertMaster(int32_t aIndex) {
  if (aIndex < 0 || aIndex > Count()) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  TVarTuple tuple;
  if (fDefaultMaster) tuple.Assign(fDefaultMaster->Tuple());
  return InsertMasterAt(aIndex, tuple, false);  // a new record: zero values, upright carets
}

TFontMaster& TFontMasters::ForceMaster(TVarTuple& aTuple, bool aNeutralize) {
  // Changes the caller's tuple, so that the search and a new master both use the neutralized
  // place.
  if (aNeutralize) fVariationAxes.NeutralizeTuple(aTuple);
  TFontMaster* found = nullptr;
  if (FindByTuple(aTuple, found)) return *found;
  TFontMaster& master = InsertMasterAt(Count(), aTuple, true);
  // Counts the axes off their default. (0, 1) has one and gives a primary master, (1, 1) has two
  // and gives an intermediate one. The type can be set without another invalidation, as
  // InsertMasterAt has just dropped the interpolators.
  const auto offAxis = std::count_if(aTuple.begin(), aTuple.end(), [](double v) { return std::fabs(v) > 0.0001; });
  master.fLayerType = offAxis <= 1 ? ltPrimaryMaster : ltIntermediateMaster;
  return master;
}

void TFontMasters::ForcePrimary(TFontMaster& aFontMaster) {
  if (aFontMaster.IsPrimary()) return;
  // The metrics have to be taken while the master is still intermediate. Once it is primary,
  // MetricsNeeded would hand back the master's own record and the two Assign calls would copy it
  // onto itself.
  const std::unique_ptr<TMetricsInstance> metrics = MetricsNeeded(aFontMaster);
  aFontMaster.fLayerType = ltPrimaryMaster;
  aFontMaster.Metrics().Assign(metrics->Metrics());
  aFontMaster.MetricsEx().Assign(metrics->MetricsEx());
  InvalidateInstance();
}

void TFontMasters::ForceIntermediate(TFontMaster& aFontMaster) {
  if (aFontMaster.fLayerType == ltIntermediateMaster) return;
  aFontMaster.fLayerType = ltIntermediateMaster;
  InvalidateInstance();
}

void TFontMasters::Reinterpolate(TFontMaster& aFontMaster) {
  // An intermediate master already takes its metrics from the interpolation, so there is nothing
  // to renew.
  if (!aFontMaster.IsPrimary()) return;
  // While the master is intermediate, its own metrics are not consulted for its place.
  // ForcePrimary then stores the interpolated ones over them, so values entered by hand are lost.
  ForceIntermediate(aFontMaster);
  ForcePrimary(aFontMaster);
}

void TFontMasters::SetDefaultMaster(TFontMaster* aFontMaster) {
  // The default master has to carry its own metrics, so an intermediate one gets its interpolated
  // values stored first. Null is allowed and leaves the list without a default.
  if (aFontMaster) ForcePrimary(*aFontMaster);
  fDefaultMaster = aFontMaster;
  InvalidateInstance();
}

// A freed master must not stay in the interpolators built over it.
void TFontMasters::DeleteMaster(int32_t aIndex) {
  // Asked before the erase, which frees the master; the access through operator[] also checks the
  // index for the erase below.
  const bool wasDefault = (*this)[aIndex].IsDefault();
  if (wasDefault) fDefaultMaster = nullptr;
  InvalidateInstance();
  fItems.erase(fItems.begin() + aIndex);
  // The first remaining master takes over and becomes primary if it was not. When the last master
  // goes, the list has no default.
  if (wasDefault && !fItems.empty()) SetDefaultMaster(fItems.front().get());
  RebuildIds();
}

void TFontMasters::DeleteNonDefault() {
  InvalidateInstance();
  // Runs from the back, so that an erase does not shift the entries still to be visited. Without a
  // default master the list ends up empty.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    if (fItems[static_cast<size_t>(i)].get() != fDefaultMaster) fItems.erase(fItems.begin() + i);
  }
}

bool TFontMasters::FindByCoordinates(const TVarCoordinates& aCoordinates, TFontMaster*& aFontMaster) const {
  // The first match in list order wins. The Find methods share one pattern: on failure the output
  // pointer is set to null, so an old value in it does not survive.
  for (const auto& m : fItems)
    if (m->Coordinates().Equals(&aCoordinates)) return (aFontMaster = m.get()) != nullptr;
  aFontMaster = nullptr;
  return false;
}

bool TFontMasters::FindByTuple(const TVarTuple& aTuple, TFontMaster*& aFontMaster) const {
  for (const auto& m : fItems)
    if (m->Tuple().Equals(&aTuple)) return (aFontMaster = m.get()) != nullptr;
  aFontMaster = nullptr;
  return false;
}

bool TFontMasters::FindByLayer(const TBaseLayer* aLayer, TFontMaster*& aFontMaster) const {
  // Turns a general layer pointer into a master of this list; an interpolated layer or a master of
  // another list gives false.
  const int32_t i = IndexOf(aLayer);
  aFontMaster = i >= 0 ? fItems[static_cast<size_t>(i)].get() : nullptr;
  return aFontMaster != nullptr;
}

bool TFontMasters::FindByName(const std::u16string& aName, TFontMaster*& aFontMaster) const {
  for (const auto& m : fItems)
    if (m->Name() == aName) return (aFontMaster = m.get()) != nullptr;
  aFontMaster = nullptr;
  return false;
}

bool TFontMasters::FindByID(const std::string& aID, TFontMaster*& aFontMaster) const {
  for (const auto& m : fItems)
    if (m->ID == aID) return (aFontMaster = m.get()) != nullptr;
  aFontMaster = nullptr;
  return false;
}

TFontMaster& TFontMasters::FindNextLayer(const TBaseLayer* aLayer) const {
  const int32_t i = IndexOf(aLayer);
  if (i < 0) return (*this)[0];
  // Wraps around: after the last of three masters, (2 + 1) % 3 is 0. An unknown layer leads to the
  // first master, and an empty list raises through operator[].
  return (*this)[(i + 1) % Count()];
}

TFontMaster& TFontMasters::FindPreviousLayer(const TBaseLayer* aLayer) const {
  const int32_t i = IndexOf(aLayer);
  if (i < 0) return (*this)[0];
  // The count is added before the subtraction, since -1 % 3 would be -1; from index 0 in three
  // masters this gives 2.
  return (*this)[(i + Count() - 1) % Count()];
}

void TFontMasters::ForceUniqueName(TFontMaster& aFontMaster, const std::u16string& aName) {
  aFontMaster.SetName(aName);
  // The master itself is left out of the search, otherwise its own name would count as taken and
  // the numbering would not end.
  auto taken = [&] {
    return std::any_of(fItems.begin(), fItems.end(),
                       [&](const auto& m) { return m.get() != &aFontMaster && m->Name() == aFontMaster.Name(); });
  };
  // Each try numbers the requested name and not the previous try: with "Bold" and "Bold (1)"
  // taken, the result is "Bold (2)" and not "Bold (1) (1)".
  for (int32_t n = 1; taken(); ++n) aFontMaster.SetName(Numbered(aName, n));
}

void TFontMasters::ForceUniqueNames() {
  for (size_t i = 0; i < fItems.size(); ++i) {
    const std::u16string name = fItems[i]->Name();
    int32_t counter = 0;
    for (size_t j = i + 1; j < fItems.size(); ++j)
      if (fItems[j]->Name() == name) fItems[j]->SetName(Numbered(name, ++counter));
  }
}

void TFontMasters::ForceColors() {
  // The colours follow the list order, so the indexes have to be current first.
  RebuildIds();
  for (auto& m : fItems) m->ForceColor();
}

void TFontMasters::NormalizeCaret() {
  for (auto& m : fItems) m->NormalizeCaret();
}

void TFontMasters::SortByTags() {
  // The stable sort keeps masters with equal coordinates in their present order. Pointers to
  // masters, the default one included, stay valid, since just the owning pointers move.
  std::stable_sort(fItems.begin(), fItems.end(), [](const auto& a, const auto& b) {
    return CompareVarCoordinates(a->Coordinates(), b->Coordinates()) < 0;
  });
  RebuildIds();
}

// The axis operations change every master's tuple: the regions built over them go.
void TFontMasters::AddVariationAxis(int32_t aIndex) {
  InvalidateInstance();
  for (auto& m : fItems) {
    // A negative index appends the new coordinate at the end.
    if (aIndex < 0) {
      m->fCoordinates.Add(0);
    } else {
      m->fCoordinates.Insert(aIndex, 0);
    }
    m->fTuple.Insert(aIndex, 0);
  }
}

void TFontMasters::DeleteVariationAxis(int32_t aIndex) {
  InvalidateInstance();
  for (auto& m : fItems) {
    // Coordinates and tuple lose the same entry, which keeps them parallel; neither is
    // recalculated from the other here.
    m->fCoordinates.Delete(aIndex);
    m->fTuple.Delete(aIndex);
  }
}

void TFontMasters::MoveVariationAxis(int32_t aIndexFrom, int32_t aIndexTo) {
  InvalidateInstance();
  for (auto& m : fItems) {
    MoveCoordinate(m->fCoordinates, aIndexFrom, aIndexTo);
    m->fTuple.Move(aIndexFrom, aIndexTo);
  }
}

void TFontMasters::ClearSelection() {
  for (auto& m : fItems) m->Selected = false;
}

void TFontMasters::SyncSelection(TIntegerList& aSelection, bool aToList) {
  // The selection list works with indexes, so the item indexes are brought in line with the list
  // first.
  RebuildIds();
  SyncSelectionOf(fItems, aSelection, aToList, [this](int32_t aIndex) -> TFontMaster& { return (*this)[aIndex]; });
}

TFontMaster* TFontMasters::SingleSelected() const {
  TFontMaster* result = nullptr;
  for (const auto& m : fItems) {
    if (!m->Selected) continue;
    // A second selected master makes the answer null, the same as no selection; callers cannot
    // tell the two apart.
    if (result) return nullptr;
    result = m.get();
  }
  return result;
}

// ---- TFontMasters: metrics at layers, locations, intersections, streams

TMetricsInstance::TMetricsInstance(const TFontMasters& aFontMasters, const TBaseLayer& aLayer) {
  TFontMaster* master = nullptr;
  // A primary master of the list lends its own records: they are not copied, so a change through
  // this instance reaches the master, and the instance must not outlive it. Everything else gets
  // records of its own, filled by interpolation at the layer's tuple.
  if (aFontMasters.FindByLayer(&aLayer, master) && master->IsPrimary()) {
    fMetrics = &master->Metrics();
    fMetricsEx = &master->MetricsEx();
    return;
  }
  fOwned = std::make_unique<TVariationMetricsInterpolated>(aLayer.Tuple());
  fOwnedEx = std::make_unique<TVariationMetricsExInterpolated>(aLayer.Tuple());
  aFontMasters.GenerateMetrics(*fOwned, *fOwnedEx);
  fMetrics = fOwned.get();
  fMetricsEx = fOwnedEx.get();
}

std::unique_ptr<TMetricsInstance> TFontMasters::MetricsNeeded(const TBaseLayer& aLayer) const {
  return std::make_unique<TMetricsInstance>(*this, aLayer);
}

namespace {

// 0 for an upright caret, 90 for a horizontal one, else -atan(run / rise) in degrees.
double CaretSlopeAngle(int32_t aRise, int32_t aRun) {
  // The run is tested first, so a caret with both values 0 counts as upright. Rise 1 with run 1
  // gives -45: a caret leaning to the right has a negative angle, as with the italic angle of a
  // font.
  if (aRun == 0) return 0;
  if (aRise == 0) return 90;
  return -std::atan(static_cast<double>(aRun) / aRise) * 180 / 3.14159265358979323846;
}

}  // namespace

TCombinedMasterProperties TFontMasters::CalcCombinedProperties() const {
  TCombinedMasterProperties r;
  // The combined values need one slot per used axis before the first AddAxisValue.
  r.Init(fVariationAxes.Used());
  for (const auto& m : fItems) {
    if (!m->Selected) continue;
    r.fName.Add(m->Name());
    for (int32_t k = 0; k < fVariationAxes.Count(); ++k) {
      const TVariationAxis& a = fVariationAxes[k];
      if (a.axisUsed && a.LocationIndex < m->Coordinates().Count())
        r.AddAxisValue(a.LocationIndex, m->Coordinates()[a.LocationIndex]);
    }
    r.fIncludeMetrics.Add(m->IsPrimary());
    r.fInterpolated.Add(!m->IsPrimary());
    // An intermediate master contributes its interpolated metrics, so that a mixed selection can
    // be combined. The interpolators are built at most once for the whole loop, since nothing in
    // it invalidates them.
    std::unique_ptr<TMetricsInstance> instance = MetricsNeeded(*m);
    const TVariationMetrics& v = instance->Metrics();
    const TMetricsExtended& x = instance->MetricsEx();
    for (auto [field, value] : {std::pair{&r.fTypoAscender, v.TypoAscender}, {&r.fTypoDescender, v.TypoDescender},
                                {&r.fTypoLineGap, v.TypoLineGap}, {&r.fWinAscent, v.WinAscent},
                                {&r.fWinDescent, v.WinDescent}, {&r.fVertTypoAscender, v.VertTypoAscender},
                                {&r.fVertTypoDescender, v.VertTypoDescender}, {&r.fVertTypoLineGap, v.VertTypoLineGap},
                                {&r.fCaretOffset, v.CaretOffset}, {&r.fVertCaretOffset, v.VertCaretOffset},
                                {&r.fxHeight, v.xHeight}, {&r.fCapHeight, v.CapHeight},
                                {&r.fSubscriptXSize, v.SubscriptXSize}, {&r.fSubscriptYSize, v.SubscriptYSize},
                                {&r.fSubscriptXOffset, v.SubscriptXOffset}, {&r.fSubscriptYOffset, v.SubscriptYOffset},
                                {&r.fSuperscriptXSize, v.SuperscriptXSize}, {&r.fSuperscriptYSize, v.SuperscriptYSize},
                                {&r.fSuperscriptXOffset, v.SuperscriptXOffset},
                                {&r.fSuperscriptYOffset, v.SuperscriptYOffset}, {&r.fStrikeoutSize, v.StrikeoutSize},
                                {&r.fStrikeoutPosition, v.StrikeoutPosition},
                                {&r.fUnderlineThickness, v.UnderlineThickness},
                                {&r.fUnderlinePosition, v.UnderlinePosition}, {&r.fAscender, x.Ascender},
                                {&r.fDescender, x.Descender}, {&r.fLineGap, x.LineGap}})
      field->Add(value);
    TCombinedInteger* gasp[] = {&r.fGaspRange0, &r.fGaspRange1, &r.fGaspRange2, &r.fGaspRange3, &r.fGaspRange4,
                                &r.fGaspRange5, &r.fGaspRange6, &r.fGaspRange7, &r.fGaspRange8, &r.fGaspRange9};
    for (int32_t i = 0; i < 10; ++i) gasp[i]->Add(v.GetGasp(i));
    r.fCaretSlope.Add(CaretSlopeAngle(v.CaretSlopeRise, v.CaretSlopeRun));
    r.fVertCaretSlope.Add(CaretSlopeAngle(v.VertCaretSlopeRise, v.VertCaretSlopeRun));
    r.fItalicAngle.Add(x.ItalicAngle);
    // Just primary masters contribute a note, in line with the project stream, which stores none
    // for the others.
    if (m->IsPrimary()) r.fNote.Add(m->Note);
  }
  return r;
}

TFontMaster* TFontMasters::FindByLocation(const TDSLocation& aLocation, bool aSameName) const {
  TFontMaster* first = nullptr;
  for (const auto& m : fItems) {
    if (!m->MatchLocation(aLocation)) continue;
    // A master with the location's name wins wherever it stands in the list. The first match by
    // place alone is kept as a fallback, and just when aSameName is false; otherwise the result is
    // null.
    if (m->Name() == aLocation.Name) return m.get();
    if (!aSameName && !first) first = m.get();
  }
  return first;
}

TFontMaster& TFontMasters::ForceByLocation(const TDSLocation& aLocation, bool aSameName) {
  if (TFontMaster* found = FindByLocation(aLocation, aSameName)) return *found;
  TFontMaster& master = AddMaster();
  // Works on a copy and sets it once, so that the tuple is recalculated a single time. Axes that
  // the location does not name keep the place copied from the default master.
  TVarCoordinates coordinates = master.Coordinates();
  for (int32_t i = 0; i < aLocation.Count(); ++i) {
    TVariationAxis* axis = nullptr;
    // Tags that no used axis has are passed over, so a location written for a larger design space
    // can still be used.
    if (!fVariationAxes.FindUsedByTag(aLocation[i].Tag, axis) || axis->LocationIndex >= coordinates.Count()) continue;
    coordinates.SetItem(axis->LocationIndex, static_cast<float>(fVariationAxes.AxisValueToDesignSpace(*axis, aLocation[i])));
  }
  master.SetCoordinates(coordinates);
  master.SetName(aLocation.Name);
  return master;
}

void TFontMasters::ForceIntersections(const TVarCoordinates& aCoordinatesMin, const TVarCoordinates& aCoordinatesDef,
                                      const TVarCoordinates& aCoordinatesMax) {
  const int32_t used = fVariationAxes.Used();
  if (used == 0) return;
  // One set of values per used axis, without duplicates, in the order they come.
  using TAxesValues = std::vector<std::vector<float>>;
  // The number of places is the product of the set sizes: three axes with three values each give
  // 27.
  TAxesValues sets(static_cast<size_t>(used));
  auto add = [&](int32_t i, float v) {
    if (i < 0 || i >= used) return;
    auto& set = sets[static_cast<size_t>(i)];
    // Exact comparison: two floats that differ in the last bit count as two values and give
    // separate masters.
    if (std::find(set.begin(), set.end(), v) == set.end()) set.push_back(v);
  };
  for (int32_t i = 0; i < aCoordinatesDef.Count(); ++i) {
    if (i < aCoordinatesMin.Count()) add(i, aCoordinatesMin[i]);
    add(i, aCoordinatesDef[i]);
    if (i < aCoordinatesMax.Count()) add(i, aCoordinatesMax[i]);
  }
  // The places of the existing masters take part, so a master between the limits adds a whole row
  // of combinations.
  for (const auto& m : fItems)
    for (int32_t i = 0; i < m->Coordinates().Count(); ++i) add(i, m->Coordinates()[i]);
  for (const auto& set : sets)
    if (set.empty()) return;  // an axis without any value: no combination
  // Every combination, the first axis varying slowest.
  std::vector<size_t> at(sets.size(), 0);
  // Brought to one entry per used axis, because SetItem below replaces entries and does not add
  // them.
  TVarCoordinates c = aCoordinatesDef;
  while (c.Count() < used) c.Add(0);
  for (;;) {
    for (size_t i = 0; i < sets.size(); ++i) c.SetItem(static_cast<int32_t>(i), sets[i][at[i]]);
    TFontMaster* found = nullptr;
    // A master already at the place is kept with its name and metrics.
    if (!FindByCoordinates(c, found)) {
      auto master = std::make_unique<TFontMaster>(this);
      master->SetCoordinates(c);
      master->fLayerType = ltIntermediateMaster;
      fItems.push_back(std::move(master));
    }
    // Counts like an odometer from the last axis: a position that reaches its set's size returns
    // to 0 and carries to the left. With two values on each of two axes, (0, 1) turns into (1, 0).
    // When the first axis wraps as well, k is 0 and all combinations are done.
    size_t k = sets.size();
    while (k > 0 && ++at[k - 1] == sets[k - 1].size()) at[--k] = 0;
    if (k == 0) break;
  }
  // Runs after all places exist. The new masters were entered as intermediate, so each gets its
  // metrics from the interpolation here; primary ones are skipped and keep theirs.
  for (const auto& m : fItems) ForcePrimary(*m);
  RebuildIds();
  InvalidateInstance();
}

void TFontMasters::SaveToProjectStream(TStream& aStream) const {
  // The layout version. The loader branches on it for every field added later, so a change of the
  // layout needs a higher number here and a matching test there.
  WriteInteger(aStream, 5);
  WriteInteger(aStream, Count());
  for (const auto& m : fItems) {
    WriteUnicodeString(aStream, m->fName);
    WriteBoolean(aStream, m->IsPrimary());
    m->fTuple.SaveToStreamEx2(aStream);
    WriteInteger(aStream, m->fCoordinates.Count());
    for (int32_t i = 0; i < m->fCoordinates.Count(); ++i) WriteSingle(aStream, m->fCoordinates[i]);
    WriteBoolean(aStream, m->IsDefault());
    WriteBoolean(aStream, m->Visible);
    WriteBoolean(aStream, m->fLocked);
    WriteInteger(aStream, static_cast<int32_t>(m->Color));
    // The flag written above tells the loader whether these records follow. An intermediate master
    // stores none, as its metrics come from the interpolation.
    if (m->IsPrimary()) {
      m->fMetrics->SaveToProjectStream(aStream);
      m->fMetricsEx->SaveToProjectStream(aStream);
      WriteUnicodeString(aStream, m->Note);
    }
  }
}

void TFontMasters::LoadFromProjectStream(TStream& aStream) {
  ClearFull();
  fDefaultMaster = nullptr;
  const int32_t version = ReadInteger(aStream);
  const int32_t count = ReadInteger(aStream);
  // A master record takes at least 19 bytes.
  if (count < 0 || static_cast<int64_t>(count) * 19 > RemainingBytes(aStream)) throw EReadError("Stream read error");
  for (int32_t n = 0; n < count; ++n) {
    fItems.push_back(std::make_unique<TFontMaster>(this));
    TFontMaster& m = *fItems.back();
    m.fName = ReadUnicodeString(aStream);
    m.fLayerType = ReadBoolean(aStream) ? ltPrimaryMaster : ltIntermediateMaster;
    // Versions below 4 stored the tuple in another form, so the version has to be known before the
    // first master is read.
    if (version >= 4) m.fTuple.LoadFromStreamEx2(aStream);
    else m.fTuple.LoadFromStreamExOld(aStream);
    if (version >= 5) {
      const int32_t c = ReadInteger(aStream);
      // The count is tested against the bytes left, four per float, before the loop starts. The
      // product is formed in 64 bits, so a huge count cannot wrap round and pass.
      if (c < 0 || static_cast<int64_t>(c) * 4 > RemainingBytes(aStream)) throw EReadError("Stream read error");
      m.fCoordinates.Clear();
      for (int32_t i = 0; i < c; ++i) m.fCoordinates.Add(ReadSingle(aStream));
    } else {
      // Older streams hold no coordinates; they are derived from the tuple through the axes, which
      // therefore have to be loaded before the masters.
      m.RecalcCoordinates();
    }
    if (ReadBoolean(aStream)) fDefaultMaster = &m;
    m.Visible = ReadBoolean(aStream);
    m.fLocked = ReadBoolean(aStream);
    m.Color = static_cast<TAlphaColor>(ReadInteger(aStream));
    if (m.IsPrimary()) {
      m.fMetrics->LoadFromProjectStream(aStream);
      // Fields that an older version lacks keep the values of a new master.
      if (version >= 3) m.fMetricsEx->LoadFromProjectStream(aStream);
      if (version >= 2) m.Note = ReadUnicodeString(aStream);
    }
  }
  RebuildIds();
  // The names, places and metrics were written straight into the fields, past the setters that
  // would have dropped the interpolation.
  InvalidateInstance();
}

void TFontMasters::SaveToUndoStreamAxis(TStream& aStream) const {
  // Neither a count nor names are written, so the stream fits just a list with the same masters in
  // the same order as at the save.
  for (const auto& m : fItems) m->fTuple.SaveToStreamEx2(aStream);
}

void TFontMasters::LoadFromUndoStreamAxis(TStream& aStream) {
  InvalidateInstance();
  for (const auto& m : fItems) {
    m->fTuple.LoadFromStreamEx2(aStream);
    // The coordinates are not in the stream and are rebuilt from the tuple, so the axes have to be
    // back in their earlier state before this runs. Extrapolation is off here, unlike in
    // RecalcCoordinates.
    fVariationAxes.SetCoordinates(m->fCoordinates, m->fTuple, false);
  }
}

}  // namespace vm::fe
