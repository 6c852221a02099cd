/*
 * Keeps the ordered list of design axes and finds, reorders and converts through it, and reads and
 * writes the variable metric values and named locations. The list owns its axes; RebuildIds
 * derives each axis's ItemIndex from its place and its LocationIndex from the used axes before it,
 * and coordinate lists are addressed by LocationIndex. Code that changes the list or an axisUsed
 * flag must therefore rebuild the indexes before coordinates are filled or converted. Metric
 * values are reached by tag through a table of member pointers that runs parallel to MetricTags,
 * and the loaders check a stored count against the bytes left before looping.
 */
#include "fontengine/variations/variationbase.h"

#include <algorithm>
#include <cmath>

#include "fontengine/core/fontdatatypes.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::fe {

void TAxisValueMaps::Optimize() {
  // Sorting first brings duplicates next to each other, so comparing with the last kept pair is
  // enough.
  FixOrder();
  std::vector<TAxisValueMap> kept;
  for (const auto& p : fItems) {
    if (!kept.empty() && SameValueTight(kept.back().fromCoordinate, p.fromCoordinate) &&
        SameValueTight(kept.back().toCoordinate, p.toCoordinate)) {
      continue;
    }
    kept.push_back(p);
  }
  fItems.swap(kept);
  // Maps whose pairs all leave the value unchanged are dropped: 100 to 100 and 900 to 900 end up
  // empty, and MapPiecewise returns its input for an empty list.
  if (!NonLinear()) fItems.clear();
}

TVariationAxis& TVariationAxes::operator[](int32_t aIndex) const {
  // The method is const but hands out a mutable axis, because constness of the list does not reach
  // through the owning pointers.
  if (aIndex < 0 || aIndex >= Count()) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return *fItems[static_cast<size_t>(aIndex)];
}

bool TVariationAxis::ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aNameString) {
  // The axis takes every language's string stored under its name ID and reports whether the ID was
  // its own.
  if (aNameID != axisNameID) return false;
  Names.ForceName(aLanguageID, aNameString);
  return true;
}

bool TVariationAxes::ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aNameString) {
  bool matched = false;
  // The call stands before the || so that it runs for each axis even after a match; several axes
  // may share one name ID.
  for (const auto& a : fItems) matched = a->ProcessNaming(aLanguageID, aNameID, aNameString) || matched;
  return matched;
}

void TVariationAxes::Assign(const TVariationAxes& aSource) {
  // Without this check, assigning a list to itself would clear the axes it is about to copy.
  if (&aSource == this) return;
  fItems.clear();
  // Axis Assign copies the indexes too. Adding the next axis rebuilds those copied earlier, but
  // the last axis keeps what came from the source, so the source must be current.
  aSource.RebuildIds();
  for (const auto& a : aSource.fItems) AddVariationAxis(-1).Assign(*a);
}

TVariationAxis& TVariationAxes::AddVariationAxis(int32_t aIndex) {
  // A negative index appends, and Count() is accepted as the place after the last axis.
  if (aIndex > Count()) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  auto axis = std::make_unique<TVariationAxis>();
  // The count before insertion is the next free ordering when the existing ones run from 0 without
  // gaps, wherever in the list the axis goes.
  axis->axisOrdering = static_cast<uint16_t>(Count());
  // The reference stays valid when the vector grows or shifts, since only the owning pointers move
  // and not the axis itself.
  TVariationAxis& out = *axis;
  if (aIndex < 0) fItems.push_back(std::move(axis));
  else fItems.insert(fItems.begin() + aIndex, std::move(axis));
  RebuildIds();
  return out;
}

TVariationAxis& TVariationAxes::AddAxis(std::string_view aTag, bool aUsed) { return InsertAxis(-1, aTag, aUsed); }

TVariationAxis& TVariationAxes::InsertAxis(int32_t aIndex, std::string_view aTag, bool aUsed) {
  TVariationAxis& axis = AddVariationAxis(aIndex);
  axis.AxisTag = PadTag(aTag);
  axis.axisUsed = aUsed;
  // AddVariationAxis has already rebuilt the indexes, but before axisUsed was set; LocationIndex
  // depends on that flag and has to be derived again.
  RebuildIds();
  return axis;
}

void TVariationAxes::DeleteAxis(int32_t aIndex) {
  (void)(*this)[aIndex];
  fItems.erase(fItems.begin() + aIndex);
  RebuildIds();
}

void TVariationAxes::MoveAxis(int32_t aIndexFrom, int32_t aIndexTo) {
  // Both indexes are checked (EListError) before anything moves: moving first would take an axis
  // out of, or put it into, a place the list does not have.
  (void)(*this)[aIndexFrom];
  (void)(*this)[aIndexTo];
  auto axis = std::move(fItems[static_cast<size_t>(aIndexFrom)]);
  fItems.erase(fItems.begin() + aIndexFrom);
  // aIndexTo is the place in the finished list: moving 0 to 2 in A B C D leaves B C D after the
  // erase and gives B C A D. An index equal to the last place is still a valid insert position in
  // the shortened list.
  fItems.insert(fItems.begin() + aIndexTo, std::move(axis));
  RebuildIds();
}

bool TVariationAxes::HasValidOrdering() const {
  // Valid means that the orderings are 0 to n - 1 in some sequence: 2, 0, 1 passes, while 0, 0, 1
  // and 1, 2, 3 fail. An empty list passes.
  std::vector<int32_t> orderings;
  for (const auto& a : fItems) orderings.push_back(a->axisOrdering);
  std::sort(orderings.begin(), orderings.end());
  for (size_t i = 0; i < orderings.size(); ++i)
    if (orderings[i] != static_cast<int32_t>(i)) return false;
  return true;
}

void TVariationAxes::FixOrder() {
  // A valid permutation is kept even when it differs from list order; otherwise all axes are
  // renumbered by position, not only the offending ones.
  if (HasValidOrdering()) return;
  for (size_t i = 0; i < fItems.size(); ++i) fItems[i]->axisOrdering = static_cast<uint16_t>(i);
}

void TVariationAxesRef::SortByOrder() {
  std::sort(fItems.begin(), fItems.end(), [](const TVariationAxis* a, const TVariationAxis* b) {
    if (a->axisOrdering != b->axisOrdering) return a->axisOrdering < b->axisOrdering;
    // Equal orderings fall back to the place among the used axes. Unused axes share LocationIndex
    // -1 and come before used ones in such a tie.
    return a->LocationIndex < b->LocationIndex;
  });
}

std::vector<TVariationAxis*> TVariationAxes::InOrder() const {
  TVariationAxesRef ref(*this);
  // Orderings with gaps or duplicates are ignored and the axes come in list order. The pointers
  // belong to this list and end with their axes.
  if (HasValidOrdering()) ref.SortByOrder();
  return ref.Items();
}

TVariationAxis* TVariationAxes::FirstUsed() const {
  return AxisAt(IndexWhere([](const TVariationAxis& a) { return a.axisUsed; }));
}

template <class TMatch>
int32_t TVariationAxes::IndexWhere(TMatch aMatch) const {
  // The first match wins, so with duplicate tags, names or orderings the lookups return the axis
  // nearest the front.
  for (size_t i = 0; i < fItems.size(); ++i)
    if (aMatch(*fItems[i])) return static_cast<int32_t>(i);
  return -1;
}

TVariationAxis* TVariationAxes::AxisAt(int32_t aIndex) const {
  // Turns the -1 of a failed search into nullptr. There is no upper bound check, so the index must
  // come from a search on the same list.
  return aIndex >= 0 ? fItems[static_cast<size_t>(aIndex)].get() : nullptr;
}

int32_t TVariationAxes::IndexByTag(std::string_view aTag) const {
  // Stored tags are padded by InsertAxis, so the argument is padded as well and a short tag can
  // match.
  const TTag tag = PadTag(aTag);
  return IndexWhere([&](const TVariationAxis& a) { return a.AxisTag == tag; });
}

TVariationAxis* TVariationAxes::FindByTag(std::string_view aTag) const { return AxisAt(IndexByTag(aTag)); }

int32_t TVariationAxes::IndexByName(std::u16string_view aName) const {
  return IndexWhere([&](const TVariationAxis& a) { return a.Names.DefaultName() == aName; });
}

TVariationAxis* TVariationAxes::FindByName(std::u16string_view aName) const { return AxisAt(IndexByName(aName)); }

int32_t TVariationAxes::IndexByInternalName(std::u16string_view aName) const {
  return IndexWhere([&](const TVariationAxis& a) { return a.InternalName == aName; });
}

TVariationAxis* TVariationAxes::AxisByOrder(int32_t aOrder) const {
  return AxisAt(IndexWhere([&](const TVariationAxis& a) { return a.axisOrdering == aOrder; }));
}

template <class Value>
void TVariationAxes::FillCoordinates(TVarCoordinates& aCoordinates, Value aValue) const {
  // One slot for each used axis must exist before values are set by LocationIndex. With axes used,
  // unused, used, the indexes are 0, -1, 1 and there are two slots.
  ZeroCoordinates(aCoordinates);
  for (const auto& a : fItems)
    if (a->axisUsed) aCoordinates.SetItem(a->LocationIndex, static_cast<float>(aValue(*a)));
}

void TVariationAxes::ZeroCoordinates(TVarCoordinates& aCoordinates) const {
  aCoordinates.Clear();
  for (int32_t i = Used(); i > 0; --i) aCoordinates.Add(0);
}
void TVariationAxes::DefaultCoordinates(TVarCoordinates& aCoordinates) const {
  FillCoordinates(aCoordinates, [](const TVariationAxis& a) { return a.DesignSpaceDef(); });
}
void TVariationAxes::SetDSMin(TVarCoordinates& aCoordinates) const {
  FillCoordinates(aCoordinates, [](const TVariationAxis& a) { return a.DesignSpaceMin(); });
}
void TVariationAxes::SetDSMax(TVarCoordinates& aCoordinates) const {
  FillCoordinates(aCoordinates, [](const TVariationAxis& a) { return a.DesignSpaceMax(); });
}
void TVariationAxes::SetUSMin(TVarCoordinates& aCoordinates) const {
  FillCoordinates(aCoordinates, [](const TVariationAxis& a) { return a.minValue; });
}
void TVariationAxes::SetUSMax(TVarCoordinates& aCoordinates) const {
  FillCoordinates(aCoordinates, [](const TVariationAxis& a) { return a.maxValue; });
}

void TVariationAxes::DefaultTuple(TVarTuple& aTuple) const {
  // Zero is the normalised position of the default on each axis, so no axis values are needed.
  aTuple.Clear();
  for (int32_t i = Used(); i > 0; --i) aTuple.Add(0.0);
}

void TVariationAxes::DesignSpaceToUser(const TVarCoordinates& aCoordinatesDS, TVarCoordinates& aCoordinatesUser) const {
  // The output is cleared before the input is read, so the two must be different objects.
  // Appending in list order matches LocationIndex, which is numbered in that same order.
  aCoordinatesUser.Clear();
  for (const auto& a : fItems)
    if (a->axisUsed) aCoordinatesUser.Add(static_cast<float>(a->DesignSpaceToUser(aCoordinatesDS[a->LocationIndex])));
}

void TVariationAxes::UserToDesignSpace(const TVarCoordinates& aCoordinatesUser, TVarCoordinates& aCoordinatesDS) const {
  aCoordinatesDS.Clear();
  for (const auto& a : fItems)
    if (a->axisUsed) aCoordinatesDS.Add(static_cast<float>(a->UserToDesignSpace(aCoordinatesUser[a->LocationIndex])));
}

bool TVariationAxes::IsDefault(const TVarCoordinates& aCoordinates) const {
  // Possible in a const method because the indexes live in the axes behind the pointers. It makes
  // the lookups below follow the present axisUsed flags.
  RebuildIds();
  for (const auto& a : fItems)
    if (a->axisUsed && !SameValueLoose(aCoordinates[a->LocationIndex], a->DesignSpaceDef())) return false;
  return true;
}

bool TVariationAxes::HasAxisValueMaps() const {
  return std::any_of(fItems.begin(), fItems.end(), [](const auto& a) { return a->HasAxisValueMaps(); });
}

void TVariationAxes::Optimize() {
  for (const auto& a : fItems) a->AxisValueMaps.Optimize();
}

void TVariationAxes::ClearSelection() {
  for (const auto& a : fItems) a->Selected = false;
}

void TVariationAxes::SyncSelection(TIntegerList& aSelection, bool aToList) {
  RebuildIds();
  SyncSelectionOf(fItems, aSelection, aToList, [this](int32_t aIndex) -> TVariationAxis& { return (*this)[aIndex]; });
}

TCombinedAxisProperties TVariationAxes::CalcCombinedProperties() const {
  TCombinedAxisProperties r;
  r.Init();
  for (const auto& a : fItems) {
    // Only selected axes contribute; without a selection the result stays as Init left it.
    if (!a->Selected) continue;
    r.fTag.Add(std::u16string(a->AxisTag.begin(), a->AxisTag.end()));
    r.fName.Add(a->Names);
    r.fOrdering.Add(a->axisOrdering);
    r.fAxisUse.Add(a->axisUsed);
    r.fAxisHidden.Add(a->axisHidden);
    r.fAxisDiscrete.Add(a->axisDiscrete);
    r.fAxisMappings.Add(a->MappingsString());
  }
  return r;
}

int32_t TVariationAxes::Used() const {
  return static_cast<int32_t>(std::count_if(fItems.begin(), fItems.end(), [](const auto& a) { return a->axisUsed; }));
}

bool TVariationAxes::FindUsedByTag(std::string_view aTag, TVariationAxis*& aAxis) const {
  // The output is reset first, so a failed search leaves nullptr and not the caller's old pointer.
  // An unused axis with the same tag is passed over.
  aAxis = nullptr;
  for (const auto& a : fItems) {
    if (a->axisUsed && SameTag(a->AxisTag, aTag)) {
      aAxis = a.get();
      return true;
    }
  }
  return false;
}

void TVariationAxes::RebuildIds() const {
  int32_t used = 0;
  for (size_t i = 0; i < fItems.size(); ++i) {
    fItems[i]->ItemIndex = static_cast<int32_t>(i);
    // Used axes are numbered without gaps and unused ones get -1, which is not a valid coordinate
    // index.
    fItems[i]->LocationIndex = fItems[i]->axisUsed ? used++ : -1;
  }
}

// ---- metric records

const std::array<std::string_view, 38> MetricTags = {
    "hasc", "hdsc", "hlgp", "hcla", "hcld", "vasc", "vdsc", "vlgp", "hcrs", "hcrn", "hcof", "vcrs", "vcrn",
    "vcof", "xhgt", "cpht", "sbxs", "sbys", "sbxo", "sbyo", "spxs", "spys", "spxo", "spyo", "strs", "stro",
    "unds", "undo", "gsp0", "gsp1", "gsp2", "gsp3", "gsp4", "gsp5", "gsp6", "gsp7", "gsp8", "gsp9"};

namespace {

// The 28 named fields in MetricTags order; gsp0 .. gsp9 follow in their array.
constexpr std::array<int32_t TVariationMetrics::*, 28> kNamedMetrics = {
    &TVariationMetrics::TypoAscender, &TVariationMetrics::TypoDescender, &TVariationMetrics::TypoLineGap,
    &TVariationMetrics::WinAscent, &TVariationMetrics::WinDescent, &TVariationMetrics::VertTypoAscender,
    &TVariationMetrics::VertTypoDescender, &TVariationMetrics::VertTypoLineGap, &TVariationMetrics::CaretSlopeRise,
    &TVariationMetrics::CaretSlopeRun, &TVariationMetrics::CaretOffset, &TVariationMetrics::VertCaretSlopeRise,
    &TVariationMetrics::VertCaretSlopeRun, &TVariationMetrics::VertCaretOffset, &TVariationMetrics::xHeight,
    &TVariationMetrics::CapHeight, &TVariationMetrics::SubscriptXSize, &TVariationMetrics::SubscriptYSize,
    &TVariationMetrics::SubscriptXOffset, &TVariationMetrics::SubscriptYOffset, &TVariationMetrics::SuperscriptXSize,
    &TVariationMetrics::SuperscriptYSize, &TVariationMetrics::SuperscriptXOffset,
    &TVariationMetrics::SuperscriptYOffset, &TVariationMetrics::StrikeoutSize, &TVariationMetrics::StrikeoutPosition,
    &TVariationMetrics::UnderlineThickness, &TVariationMetrics::UnderlinePosition};

}  // namespace

int32_t MetricTagIndex(std::string_view aTag) {
  // Longer tags are cut to four characters, but shorter ones are not padded and so find nothing.
  aTag = aTag.substr(0, 4);
  for (size_t i = 0; i < MetricTags.size(); ++i)
    if (MetricTags[i] == aTag) return static_cast<int32_t>(i);
  return -1;
}

int32_t* TVariationMetrics::FieldAt(int32_t aIndex) {
  if (aIndex < 0 || aIndex >= static_cast<int32_t>(MetricTags.size())) return nullptr;
  // The index is a position in MetricTags, so kNamedMetrics must keep the same sequence. Indexes 0
  // to 27 select a named field and the rest fall into the array: 30, the tag gsp2, gives gsp[2].
  if (aIndex < static_cast<int32_t>(kNamedMetrics.size())) return &(this->*kNamedMetrics[static_cast<size_t>(aIndex)]);
  return &gsp[static_cast<size_t>(aIndex) - kNamedMetrics.size()];
}

int32_t* TVariationMetrics::FieldOf(std::string_view aTag) { return FieldAt(MetricTagIndex(aTag)); }

void TVariationMetrics::Clear() {
  for (auto field : kNamedMetrics) this->*field = 0;
  gsp.fill(0);
}

int32_t TVariationMetrics::Value(std::string_view aTag) const {
  // The const_cast only lets this reader share the lookup; nothing is written through the pointer.
  // An unknown tag reads as 0.
  const int32_t* f = const_cast<TVariationMetrics*>(this)->FieldOf(aTag);
  return f ? *f : 0;
}

void TVariationMetrics::ProcessDelta(std::string_view aTag, int32_t aDelta) {
  // Adds to the current value, so several deltas for one tag accumulate; an unknown tag is
  // ignored.
  if (int32_t* f = FieldOf(aTag)) *f += aDelta;
}

int32_t TVariationMetrics::GetGasp(int32_t aIndex) const {
  return aIndex >= 0 && aIndex < 10 ? gsp[static_cast<size_t>(aIndex)] : 0;
}

void TVariationMetrics::SetGasp(int32_t aIndex, int32_t aValue) {
  if (aIndex >= 0 && aIndex < 10) gsp[static_cast<size_t>(aIndex)] = aValue;
}

void TVariationMetrics::SaveToProjectStream(TStream& aStream) const {
  // Values are stored as tag and value pairs, so the loader does not depend on their order or on
  // knowing each tag.
  WriteInteger(aStream, static_cast<int32_t>(MetricTags.size()));
  for (std::string_view tag : MetricTags) {
    WriteTag(aStream, tag);
    WriteInteger(aStream, Value(tag));
  }
}

void TVariationMetrics::LoadFromProjectStream(TStream& aStream) {
  // Needed because the loop adds through ProcessDelta: without it the loaded values would come on
  // top of the old ones.
  Clear();
  const int32_t count = ReadInteger(aStream);
  // Eight bytes a pair: a count beyond the stream fails at once rather than after a long loop.
  if (count < 0 || static_cast<int64_t>(count) * 8 > RemainingBytes(aStream)) throw EReadError("Stream read error");
  for (int32_t i = 0; i < count; ++i) {
    const TTag tag = ReadTag(aStream);
    // The value is read even when the tag is unknown, which keeps the stream aligned on the next
    // pair.
    ProcessDelta(tag, ReadInteger(aStream));
  }
}

void TMetricsExtended::SaveToProjectStream(TStream& aStream) const {
  WriteInteger(aStream, Ascender);
  WriteInteger(aStream, Descender);
  WriteInteger(aStream, LineGap);
  WriteDouble(aStream, ItalicAngle);
}

void TMetricsExtended::LoadFromProjectStream(TStream& aStream) {
  Ascender = ReadInteger(aStream);
  Descender = ReadInteger(aStream);
  LineGap = ReadInteger(aStream);
  ItalicAngle = ReadDouble(aStream);
}

// ---- named locations

TAxisValue& TDSLocation::AddAxisValue(std::string_view aTag, double aValue, TLocationUnit aUnitType,
                                      TPositionSpecifier aPositionSpecifier) {
  // The tag is cut to four characters but not padded.
  fItems.push_back({TTag(aTag.substr(0, 4)), aValue, aUnitType, aPositionSpecifier});
  return fItems.back();
}

const TAxisValue* TDSLocation::FindAxis(std::string_view aTag) const {
  for (const TAxisValue& v : fItems)
    if (v.Tag == aTag) return &v;
  return nullptr;
}

void TDSLocation::SaveToStream(TStream& aStream) const {
  WriteUnicodeString(aStream, Name);
  WriteInteger(aStream, Count());
  for (const TAxisValue& v : fItems) {
    WriteTag(aStream, v.Tag);
    WriteDouble(aStream, v.Value);
    WriteByte(aStream, v.UnitType);
  }
}

void TDSLocation::LoadFromStream(TStream& aStream) {
  Name = ReadUnicodeString(aStream);
  const int32_t count = ReadInteger(aStream);
  // An axis value takes 4 bytes of tag, 8 of value and 1 of unit, 13 in all.
  if (count < 0 || static_cast<int64_t>(count) * 13 > RemainingBytes(aStream)) throw EReadError("Stream read error");
  for (int32_t i = 0; i < count; ++i) {
    TAxisValue v;
    v.Tag = ReadTag(aStream);
    v.Value = ReadDouble(aStream);
    const uint8_t unit = ReadByte(aStream);
    // A unit byte above the last known unit is read as user units, so no out-of-range enum value
    // enters the model.
    v.UnitType = unit <= luNormalized ? static_cast<TLocationUnit>(unit) : luUser;
    fItems.push_back(v);
  }
}

}  // namespace vm::fe
