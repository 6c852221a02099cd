// Layers, instances and the masters of a variable font.
#include <algorithm>
#include <cmath>

#include "fontengine/variations/fontvariationmetrics.h"
#include "fontengine/variations/variationbase.h"

namespace vm::fe {

namespace {

std::u16string Numbered(const std::u16string& aName, int32_t aNumber) {
  std::u16string result = aName + u" (";
  for (char c : std::to_string(aNumber)) result += static_cast<char16_t>(c);
  return result + u")";
}

int64_t CompareNames(const std::u16string& a, const std::u16string& b) { return a.compare(b); }

void MoveCoordinate(TVarCoordinates& aCoordinates, int32_t aFrom, int32_t aTo) {
  const float v = aCoordinates[aFrom];
  (void)aCoordinates[aTo];
  aCoordinates.Delete(aFrom);
  aCoordinates.Insert(aTo, v);
}

}  // namespace

const std::array<TAlphaColor, 12> MasterColors = {
    0xFFB94030, 0xFF558416, 0xFF2A3BAB, 0xFFB24A90, 0xFFB19C1D, 0xFF497D87,
    0xFFDC762E, 0xFFA66712, 0xFF5E3DB7, 0xFFE9BC30, 0xFF9DBA24, 0xFF5083DE};

// ---- TBaseLayer

TFontMaster& TBaseLayer::AsMaster() {
  auto* master = dynamic_cast<TFontMaster*>(this);
  if (!master) throw Exception("Error TBaseLayer.GetAsMaster but no master!");
  return *master;
}

int64_t TBaseLayer::Compare(const TBaseLayer& aBaseLayer) const {
  const int64_t byTuple = CompareVarTuples(Tuple(), aBaseLayer.Tuple());
  return byTuple != 0 ? byTuple : CompareNames(Name(), aBaseLayer.Name());
}

void TBaseLayer::AddVariationAxis(int32_t aIndex) {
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
  fOwned.reset();
  fOwnsLayer = false;
  fLayer = nullptr;
}

void TBaseLayerInstance::SetLayer(TBaseLayer* aLayer) {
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
  if (aSource.fOwnsLayer) {
    SetInstance(aSource.fLayer->Tuple());
  } else {
    SetLayer(aSource.fLayer);
  }
}

bool TBaseLayerInstance::Matches(const TBaseLayer& aLayer) const {
  if (!fLayer || fLayer->LayerType() != aLayer.LayerType()) return false;
  if (aLayer.LayerType() == ltInterpolated) return fLayer->Tuple().Equals(&aLayer.Tuple());
  return fLayer == &aLayer;
}

void TBaseLayerInstance::AddVariationAxis(int32_t aIndex) {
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
  aTuple.Clear();
  for (const auto& a : fItems) {
    if (!a->axisUsed) continue;
    const bool known = a->LocationIndex < aCoordinates.Count();
    aTuple.Add(known ? a->DesignSpaceToNormalized(aCoordinates[a->LocationIndex]) : 0.0);
  }
}

void TVariationAxes::SetCoordinates(TVarCoordinates& aCoordinates, const TVarTuple& aTuple,
                                    bool aAllowExtrapolation) const {
  aCoordinates.Clear();
  for (const auto& a : fItems) {
    if (!a->axisUsed) continue;
    const double n = a->LocationIndex < aTuple.Count() ? aTuple[a->LocationIndex] : 0.0;
    aCoordinates.Add(static_cast<float>(a->NormalizedToDesignSpace(n, aAllowExtrapolation)));
  }
}

void TVariationAxes::NeutralizeTuple(TVarTuple& aTuple) const {
  for (const auto& a : fItems) {
    if (!a->axisUsed || a->LocationIndex >= aTuple.Count()) continue;
    const double v = aTuple[a->LocationIndex];
    if ((v < 0 && std::fabs(a->minValue - a->defaultValue) <= 1e-7) ||
        (v > 0 && std::fabs(a->defaultValue - a->maxValue) <= 1e-7)) {
      aTuple.SetItem(a->LocationIndex, 0);
    }
  }
}

// ---- TFontMaster

TFontMaster::TFontMaster(TFontMasters* aOwner)
    : fOwner(aOwner),
      fMetrics(std::make_unique<TVariationMetricsPrimary>(this)),
      fMetricsEx(std::make_unique<TVariationMetricsExPrimary>(this)) {}

TFontMaster::~TFontMaster() = default;

bool TFontMaster::IsDefault() const { return fOwner && fOwner->DefaultMaster() == this; }

void TFontMaster::Assign(const TFontMaster& aSource) {
  fItemIndex = aSource.fItemIndex;
  SetEnabled(aSource.fEnabled);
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
}

void TFontMaster::SetTuple(const TVarTuple& aTuple) {
  fTuple.Assign(aTuple);
  RecalcCoordinates();
}

void TFontMaster::SetCoordinates(const TVarCoordinates& aCoordinates) {
  fCoordinates.Assign(aCoordinates);
  RecalcTuple();
}

void TFontMaster::RecalcTuple() {
  if (fOwner) fOwner->VariationAxes().SetTuple(fTuple, fCoordinates);
}

void TFontMaster::RecalcCoordinates() {
  if (fOwner) fOwner->VariationAxes().SetCoordinates(fCoordinates, fTuple, true);
}

int64_t TFontMaster::Compare(const TFontMaster& aMaster) const {
  const int64_t byPlace = CompareVarCoordinates(fCoordinates, aMaster.fCoordinates);
  return byPlace != 0 ? byPlace : CompareNames(fName, aMaster.fName);
}

void TFontMaster::ForceColor() { Color = MasterColors[static_cast<size_t>(((fItemIndex % 12) + 12) % 12)]; }

void TFontMaster::NormalizeCaret() {
  if (IsPrimary() && fMetrics->CaretSlopeRun == 0 && fMetrics->CaretSlopeRise == 1) fMetrics->CaretOffset = 0;
}

// ---- TFontMasters

TFontMasters::~TFontMasters() = default;

TFontMaster& TFontMasters::operator[](int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return *fItems[static_cast<size_t>(aIndex)];
}

int32_t TFontMasters::IndexOf(const TBaseLayer* aLayer) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (fItems[static_cast<size_t>(i)].get() == aLayer) return i;
  return -1;
}

void TFontMasters::GenerateMetrics(const TVarTuple& aTuple, TVariationMetrics& aMetrics,
                                   TMetricsExtended& aMetricsEx) const {
  if (fGenerator) {
    fGenerator(aTuple, aMetrics, aMetricsEx);
  } else if (fDefaultMaster) {
    aMetrics.Assign(fDefaultMaster->Metrics());
    aMetricsEx.Assign(fDefaultMaster->MetricsEx());
  }
}

void TFontMasters::RebuildIds() {
  for (int32_t i = 0; i < Count(); ++i) fItems[static_cast<size_t>(i)]->fItemIndex = i;
}

void TFontMasters::ClearFull() {
  fDefaultMaster = nullptr;
  fItems.clear();
  InvalidateInstance();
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
  if (aGenerateMetrics) GenerateMetrics(master->Tuple(), master->Metrics(), master->MetricsEx());
  TFontMaster& result = *master;
  fItems.insert(fItems.begin() + aIndex, std::move(master));
  RebuildIds();
  InvalidateInstance();
  return result;
}

TFontMaster& TFontMasters::AddDefault() {
  TVarTuple zero;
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
    master.Metrics().Assign(fDefaultMaster->Metrics());
    master.MetricsEx().Assign(fDefaultMaster->MetricsEx());
  }
  return master;
}

TFontMaster& TFontMasters::AddMaster() {
  return fDefaultMaster ? AddMaster(fDefaultMaster->Tuple()) : AddMaster(TVarTuple());
}

TFontMaster& TFontMasters::InsertMaster(int32_t aIndex) {
  if (aIndex < 0 || aIndex > Count()) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  TVarTuple tuple;
  if (fDefaultMaster) tuple.Assign(fDefaultMaster->Tuple());
  return InsertMasterAt(aIndex, tuple, false);  // a new record: zero values, upright carets
}

TFontMaster& TFontMasters::ForceMaster(TVarTuple& aTuple, bool aNeutralize) {
  if (aNeutralize) fVariationAxes.NeutralizeTuple(aTuple);
  TFontMaster* found = nullptr;
  if (FindByTuple(aTuple, found)) return *found;
  TFontMaster& master = InsertMasterAt(Count(), aTuple, true);
  const auto offAxis = std::count_if(aTuple.begin(), aTuple.end(), [](double v) { return std::fabs(v) > 0.0001; });
  master.fLayerType = offAxis <= 1 ? ltPrimaryMaster : ltIntermediateMaster;
  return master;
}

void TFontMasters::ForcePrimary(TFontMaster& aFontMaster) {
  if (aFontMaster.IsPrimary()) return;
  TVariationMetricsInterpolated metrics(aFontMaster.Tuple());
  TVariationMetricsExInterpolated metricsEx(aFontMaster.Tuple());
  GenerateMetrics(aFontMaster.Tuple(), metrics, metricsEx);
  aFontMaster.fLayerType = ltPrimaryMaster;
  aFontMaster.Metrics().Assign(metrics);
  aFontMaster.MetricsEx().Assign(metricsEx);
  InvalidateInstance();
}

void TFontMasters::ForceIntermediate(TFontMaster& aFontMaster) {
  if (aFontMaster.fLayerType == ltIntermediateMaster) return;
  aFontMaster.fLayerType = ltIntermediateMaster;
  InvalidateInstance();
}

void TFontMasters::Reinterpolate(TFontMaster& aFontMaster) {
  if (!aFontMaster.IsPrimary()) return;
  ForceIntermediate(aFontMaster);
  ForcePrimary(aFontMaster);
}

void TFontMasters::SetDefaultMaster(TFontMaster* aFontMaster) {
  if (aFontMaster) ForcePrimary(*aFontMaster);
  fDefaultMaster = aFontMaster;
  InvalidateInstance();
}

void TFontMasters::DeleteMaster(int32_t aIndex) {
  const bool wasDefault = (*this)[aIndex].IsDefault();
  if (wasDefault) fDefaultMaster = nullptr;
  fItems.erase(fItems.begin() + aIndex);
  if (wasDefault && !fItems.empty()) SetDefaultMaster(fItems.front().get());
  RebuildIds();
}

void TFontMasters::DeleteNonDefault() {
  for (int32_t i = Count() - 1; i >= 0; --i) {
    if (fItems[static_cast<size_t>(i)].get() != fDefaultMaster) fItems.erase(fItems.begin() + i);
  }
}

bool TFontMasters::FindByCoordinates(const TVarCoordinates& aCoordinates, TFontMaster*& aFontMaster) const {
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
  return (*this)[(i + 1) % Count()];
}

TFontMaster& TFontMasters::FindPreviousLayer(const TBaseLayer* aLayer) const {
  const int32_t i = IndexOf(aLayer);
  if (i < 0) return (*this)[0];
  return (*this)[(i + Count() - 1) % Count()];
}

void TFontMasters::ForceUniqueName(TFontMaster& aFontMaster, const std::u16string& aName) {
  aFontMaster.SetName(aName);
  auto taken = [&] {
    return std::any_of(fItems.begin(), fItems.end(),
                       [&](const auto& m) { return m.get() != &aFontMaster && m->Name() == aFontMaster.Name(); });
  };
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
  RebuildIds();
  for (auto& m : fItems) m->ForceColor();
}

void TFontMasters::NormalizeCaret() {
  for (auto& m : fItems) m->NormalizeCaret();
}

void TFontMasters::SortByTags() {
  std::stable_sort(fItems.begin(), fItems.end(), [](const auto& a, const auto& b) {
    return CompareVarCoordinates(a->Coordinates(), b->Coordinates()) < 0;
  });
  RebuildIds();
}

void TFontMasters::AddVariationAxis(int32_t aIndex) {
  for (auto& m : fItems) {
    if (aIndex < 0) {
      m->fCoordinates.Add(0);
    } else {
      m->fCoordinates.Insert(aIndex, 0);
    }
    m->fTuple.Insert(aIndex, 0);
  }
}

void TFontMasters::DeleteVariationAxis(int32_t aIndex) {
  for (auto& m : fItems) {
    m->fCoordinates.Delete(aIndex);
    m->fTuple.Delete(aIndex);
  }
}

void TFontMasters::MoveVariationAxis(int32_t aIndexFrom, int32_t aIndexTo) {
  for (auto& m : fItems) {
    MoveCoordinate(m->fCoordinates, aIndexFrom, aIndexTo);
    m->fTuple.Move(aIndexFrom, aIndexTo);
  }
}

void TFontMasters::ClearSelection() {
  for (auto& m : fItems) m->Selected = false;
}

TFontMaster* TFontMasters::SingleSelected() const {
  TFontMaster* result = nullptr;
  for (const auto& m : fItems) {
    if (!m->Selected) continue;
    if (result) return nullptr;
    result = m.get();
  }
  return result;
}

}  // namespace vm::fe
