#pragma once
// The least of the variation model that the instance, style and metric models build on: layers of
// the design space with their metric records, masters, and the variation axes with their value
// maps. The full model (interpolation, masters' glyph data, axis editing) builds on these types.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/utils/exceptions.h"
#include "fontengine/core/combiners.h"
#include "fontengine/core/fontenums.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/core/namedatatypes.h"
#include "fontengine/core/tagsettings.h"
#include "fontengine/variations/vartuples.h"

namespace vm::fe {

class TFontMaster;
class TFontMasters;
class TNameList;

// The editor's selection of an owning list whose items carry a Selected mark, and the list of their
// positions: aToList writes the positions of the selected items into aSelection; else the items at
// the listed positions become the selection (aAt raises for a position outside the list).
template <class TItem, class TAt>
void SyncSelectionOf(const std::vector<std::unique_ptr<TItem>>& aItems, TIntegerList& aSelection, bool aToList, TAt aAt) {
  if (aToList) {
    aSelection.Clear();
    for (size_t i = 0; i < aItems.size(); ++i)
      if (aItems[i]->Selected) aSelection.Add(static_cast<int32_t>(i));
    return;
  }
  for (const auto& item : aItems) item->Selected = false;
  for (int32_t index : aSelection) aAt(index).Selected = true;
}

// A layer of the design space. Assigning one layer to another copies the derived values only: a
// layer's enabled, locked and position state belongs to the layer itself.
class TBaseLayer : public TObjectEx {
 public:
  TBaseLayer() = default;
  TBaseLayer(const TBaseLayer&) = default;
  virtual const TVarTuple& Tuple() const = 0;
  virtual TLayerType LayerType() const = 0;
  virtual std::u16string Name() const { return {}; }
  // Called by SetEnabled after it stored the new value.
  virtual void EnabledChanged(bool /*aEnabled*/) {}

  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool aEnabled) {
    fEnabled = aEnabled;
    EnabledChanged(aEnabled);
  }
  bool Locked() const { return fLocked; }
  void SetLocked(bool aLocked) { fLocked = aLocked; }
  int32_t ItemIndex() const { return fItemIndex; }
  bool IsMaster() const { return LayerType() == ltPrimaryMaster || LayerType() == ltIntermediateMaster; }
  // Raises Exception for a layer that is not a TFontMaster.
  TFontMaster& AsMaster();
  virtual bool IsDefault() const { return false; }
  virtual bool IsVisible() const { return false; }
  // By tuple, then by name (ordinal); only the sign matters.
  int64_t Compare(const TBaseLayer& aBaseLayer) const;
  // A layer that is not a master gets a 0 value appended (aIndex < 0) or inserted, loses one or
  // moves one; the masters' list does this for all masters at once.
  void AddVariationAxis(int32_t aIndex);
  void DeleteVariationAxis(int32_t aIndex);
  void MoveVariationAxis(int32_t aIndexFrom, int32_t aIndexTo);

 protected:
  TBaseLayer& operator=(const TBaseLayer&) { return *this; }
  // The tuple that the axis operations edit; none for a layer that follows another's location.
  virtual TVarTuple* EditableTuple() { return nullptr; }

  bool fEnabled = true;
  bool fLocked = false;
  int32_t fItemIndex = 0;

  friend class TFontMasters;
};

// A location that is not a master, with its own copy of the tuple.
class TLayerInterpolated : public TBaseLayer {
 public:
  explicit TLayerInterpolated(const TVarTuple& aTuple) { fTuple.Assign(aTuple); }
  const TVarTuple& Tuple() const override { return fTuple; }
  TLayerType LayerType() const override { return ltInterpolated; }

 protected:
  TVarTuple* EditableTuple() override { return &fTuple; }

 private:
  TVarTuple fTuple;
};

// The current instance: a layer owned elsewhere (a master) or a location of its own.
class TBaseLayerInstance : public TObjectEx {
 public:
  TBaseLayer* Layer() const { return fLayer; }
  bool OwnsLayer() const { return fOwnsLayer; }
  // An interpolated layer is taken as a private copy of its location.
  void SetLayer(TBaseLayer* aLayer);
  // aTuple may be the tuple of the layer owned so far.
  void SetInstance(const TVarTuple& aTuple);
  void Assign(const TBaseLayerInstance& aSource);
  // Same type, and for interpolated layers an equal tuple, otherwise the very same layer.
  bool Matches(const TBaseLayer& aLayer) const;
  void AddVariationAxis(int32_t aIndex);
  void DeleteVariationAxis(int32_t aIndex);
  void MoveVariationAxis(int32_t aIndexFrom, int32_t aIndexTo);

 private:
  void ReleaseOwned();
  bool fOwnsLayer = false;
  TBaseLayer* fLayer = nullptr;
  std::unique_ptr<TBaseLayer> fOwned;
};

// The font-wide metrics of one location. WinAscent and WinDescent are OS/2's clipping lines as the
// table holds them, both positive away from the baseline, so that MVAR's hasc/hcld deltas apply as
// they are read and written.
class TVariationMetrics : public TBaseLayer {
 public:
  TVariationMetrics() {
    CaretSlopeRise = 1;
    VertCaretSlopeRise = 1;
  }
  int32_t TypoAscender = 0, TypoDescender = 0, TypoLineGap = 0, WinAscent = 0, WinDescent = 0,
          VertTypoAscender = 0, VertTypoDescender = 0, VertTypoLineGap = 0, CaretSlopeRise = 0,
          CaretSlopeRun = 0, CaretOffset = 0, VertCaretSlopeRise = 0, VertCaretSlopeRun = 0, VertCaretOffset = 0,
          xHeight = 0, CapHeight = 0, SubscriptXSize = 0, SubscriptYSize = 0, SubscriptXOffset = 0,
          SubscriptYOffset = 0, SuperscriptXSize = 0, SuperscriptYSize = 0, SuperscriptXOffset = 0,
          SuperscriptYOffset = 0, StrikeoutSize = 0, StrikeoutPosition = 0, UnderlineThickness = 0,
          UnderlinePosition = 0;
  std::array<int32_t, 10> gsp{};  // gsp0 to gsp9

  // Copies the values, not the layer state.
  void Assign(const TVariationMetrics& aSource) { *this = aSource; }
  // All 38 values 0, the caret slope rises too.
  void Clear();
  // The value of the field with that 'MVAR' value tag (exact, cut to 4 characters); 0 for another tag.
  int32_t Value(std::string_view aTag) const;
  // Adds aDelta to the field of that tag; another tag changes nothing.
  void ProcessDelta(std::string_view aTag, int32_t aDelta);
  // The field at a position of MetricTags; null outside 0 .. 37.
  int32_t* FieldAt(int32_t aIndex);
  // gsp0 .. gsp9 for 0 .. 9; 0 (and no change) for another index.
  int32_t GetGasp(int32_t aIndex) const;
  void SetGasp(int32_t aIndex, int32_t aValue);
  // Int32 count (38), then (tag, Int32 value) pairs in MetricTags order. Reading clears first and
  // applies each pair as a delta: an unknown tag is skipped, a repeated one adds up.
  void SaveToProjectStream(TStream& aStream) const;
  void LoadFromProjectStream(TStream& aStream);

 private:
  int32_t* FieldOf(std::string_view aTag);
};

// The 'MVAR' value tags of TVariationMetrics' fields, in field order.
extern const std::array<std::string_view, 38> MetricTags;
// The position of a tag (cut to 4 characters) in MetricTags; -1 for another tag.
int32_t MetricTagIndex(std::string_view aTag);

class TMetricsExtended : public TBaseLayer {
 public:
  void Assign(const TMetricsExtended& aSource) { *this = aSource; }
  int32_t Ascender = 0, Descender = 0, LineGap = 0;
  double ItalicAngle = 0;
  // Int32 ascender, descender, line gap, Double italic angle.
  void SaveToProjectStream(TStream& aStream) const;
  void LoadFromProjectStream(TStream& aStream);
};

// How an axis value of a named location is given, and a step of one F2Dot14 unit above or below.
enum TLocationUnit : uint8_t { luUser, luDesign, luNormalized };
enum TPositionSpecifier : uint8_t { psNone, psPlus, psMinus };

struct TAxisValue {
  TTag Tag = "    ";
  double Value = 0;
  TLocationUnit UnitType = luUser;
  TPositionSpecifier PositionSpecifier = psNone;
};

// A named location given as axis values; an axis it does not mention stands at its default.
class TDSLocation {
 public:
  std::u16string Name;
  // Appends a value (the tag cut to 4 characters).
  TAxisValue& AddAxisValue(std::string_view aTag, double aValue, TLocationUnit aUnitType,
                           TPositionSpecifier aPositionSpecifier);
  // The first value of exactly that tag, or null.
  const TAxisValue* FindAxis(std::string_view aTag) const;
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  const TAxisValue& operator[](int32_t aIndex) const { return fItems.at(static_cast<size_t>(aIndex)); }
  void Clear() { fItems.clear(); }
  // Name, Int32 count, per value tag (4 bytes), Double value, unit byte. Reading appends the values
  // (specifier psNone) and replaces the name.
  void SaveToStream(TStream& aStream) const;
  void LoadFromStream(TStream& aStream);

 private:
  std::vector<TAxisValue> fItems;
};

class TVariationMetricsPrimary;
class TVariationMetricsExPrimary;
class TMetricsInstance;

using TMasterStates = uint8_t;  // set of TMasterState
enum TMasterState : uint8_t { msProcessed = 1 };

// A master of the variable font: its location (normalised tuple and design coordinates, which
// describe the same place through the owner's axes) and its primary metric records, which are
// authoritative only while the master is primary.
class TFontMaster : public TBaseLayer {
 public:
  explicit TFontMaster(TFontMasters* aOwner = nullptr);
  ~TFontMaster() override;
  const TVarTuple& Tuple() const override { return fTuple; }
  TVarTuple& MutableTuple() { return fTuple; }
  TLayerType LayerType() const override { return fLayerType; }
  // The owner's metric interpolation is dropped when the type changes.
  void SetLayerType(TLayerType aLayerType);
  std::u16string Name() const override { return fName; }
  void SetName(const std::u16string& aName) { fName = aName; }
  TVariationMetricsPrimary& Metrics() { return *fMetrics; }
  TVariationMetricsExPrimary& MetricsEx() { return *fMetricsEx; }
  const TVarCoordinates& Coordinates() const { return fCoordinates; }
  TFontMasters* Owner() const { return fOwner; }
  bool IsDefault() const override;
  bool IsVisible() const override { return Visible; }
  bool IsPrimary() const { return fLayerType == ltPrimaryMaster; }

  std::string ID;
  std::u16string Note;
  bool Visible = false;
  bool Selected = false;
  TAlphaColor Color = 0;
  TMasterStates States() const { return fStates; }
  bool MarkedForDeletion() const { return fMarkedForDeletion; }

  // Everything but the ID, the selection, the states and the deletion mark; the metrics only when
  // the copy is primary.
  void Assign(const TFontMaster& aSource);
  void SetTuple(const TVarTuple& aTuple);
  void SetCoordinates(const TVarCoordinates& aCoordinates);
  void RecalcTuple();
  void RecalcCoordinates();
  // By design coordinates, then by name (ordinal); only the sign matters.
  int64_t Compare(const TFontMaster& aMaster) const;
  // The name becomes the axes' display name of the coordinates ("wght 400 wdth 100").
  void SetNameFromCoordinates();
  // Every used axis stands at the location's value for its tag (its default when not given), in
  // design space within 1e-4.
  bool MatchLocation(const TDSLocation& aLocation) const;
  // The colour of the master colour table at ItemIndex mod 12, opaque.
  void ForceColor();
  // An upright caret of a primary master has no offset.
  void NormalizeCaret();
  void MarkForDeletion() { fMarkedForDeletion = true; }
  // Name, metrics, extended metrics.
  void SaveToUndoStream(TStream& aStream) const;
  void LoadFromUndoStream(TStream& aStream);
  void MarkProcessed() { fStates |= msProcessed; }
  void ResetStates() { fStates = 0; }
  // A master switched on or off takes part in the owner's interpolation or leaves it.
  void EnabledChanged(bool aEnabled) override;

 protected:
  TVarTuple* EditableTuple() override { return nullptr; }

 private:
  TFontMasters* fOwner;  // not owned
  TLayerType fLayerType = ltPrimaryMaster;
  std::u16string fName;
  TVarTuple fTuple;
  TVarCoordinates fCoordinates;
  TMasterStates fStates = 0;
  bool fMarkedForDeletion = false;
  std::unique_ptr<TVariationMetricsPrimary> fMetrics;
  std::unique_ptr<TVariationMetricsExPrimary> fMetricsEx;

  friend class TFontMasters;
};

// The master colour table: opaque RGB values, one per master position mod 12.
extern const std::array<TAlphaColor, 12> MasterColors;

// One pair of an axis map: a user value (fromCoordinate) and the design value it stands for
// (toCoordinate).
struct TAxisValueMap {
  double fromCoordinate = 0;
  double toCoordinate = 0;
  bool operator==(const TAxisValueMap&) const = default;
};

// The pairs of an axis map, held in ascending order of fromCoordinate; fewer than two pairs mean
// the identity.
class TAxisValueMaps {
 public:
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  bool Empty() const { return fItems.empty(); }
  const TAxisValueMap& operator[](int32_t aIndex) const { return fItems.at(static_cast<size_t>(aIndex)); }
  // Appends one pair (no sorting).
  void AddMap(double aInput, double aOutput) { fItems.push_back({aInput, aOutput}); }
  void Clear() { fItems.clear(); }
  // Sorts the pairs, drops a pair equal to its predecessor (within 1e-7), and empties the list when
  // every pair maps its input onto itself (within 1e-4).
  void Optimize();
  void Assign(const TAxisValueMaps& aSource) { fItems = aSource.fItems; }
  // Ascending by input, ties by output.
  void FixOrder();
  // Some pair's output differs from its input by more than 1e-4.
  bool NonLinear() const;
  // Piecewise-linear user -> design and back; extrapolated along the end segments.
  double FromTo(double aValue) const;
  double ToFrom(double aValue) const;
  const std::vector<TAxisValueMap>& Items() const { return fItems; }

 private:
  std::vector<TAxisValueMap> fItems;
};

// One axis of the design space. Three coordinate spaces: user (the 'fvar' values, minValue ..
// maxValue), design (user values through the value maps; masters stand there) and normalised (-1 at
// the design minimum, 0 at the default, +1 at the maximum; F2Dot14 in font tables).
class TVariationAxis : public TObjectEx {
 public:
  int32_t ItemIndex = 0;
  int32_t LocationIndex = 0;  // position of the axis's value in instance and master coordinates
  // A look-up name (IndexByInternalName); neither copied nor streamed.
  std::u16string InternalName;
  bool Selected = false;  // the editor's selection
  bool MarkedForDeletion = false;
  TTag AxisTag = "    ";
  uint16_t axisNameID = 0;
  uint16_t axisOrdering = 0;
  bool axisUsed = true;  // a variation axis of the font, not only a STAT design axis
  double minValue = 0, defaultValue = 0, maxValue = 0;
  bool axisHidden = false;
  bool axisDiscrete = false;
  TAxisValueMaps AxisValueMaps;
  // The axis's names by language.
  TSingleNameList Names;
  // The project record (little-endian): tag, names, Int32 ordering, Boolean used, Double minimum,
  // default and maximum, Boolean hidden, Boolean discrete (read above version 2), Int32 map count
  // and the pairs as Doubles (appended to the maps).
  void SaveToProjectStream(TStream& aStream) const;
  void LoadFromProjectStream(TStream& aStream, int32_t aVersion);

  void AddMap(double aInput, double aOutput) { AxisValueMaps.AddMap(aInput, aOutput); }
  // The tag (cut to 4 characters) and, as the default name, the registered name of the tag or,
  // for a tag that is not registered, the tag padded with blanks.
  void InitByTag(std::string_view aTag);
  // The names go into the name table under any id it allows; the id it gives is kept.
  void AddToName(TNameList& aNameTable);
  void MarkForDeletion() { MarkedForDeletion = true; }
  // A record of the font's name table: kept in Names under its language (replacing the text there)
  // when aNameID is the axis's name id.
  bool ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aNameString);
  // Everything but the internal name and the selection and deletion marks.
  void Assign(const TVariationAxis& aSource);
  // The 'fvar' axis flags: 1 for a hidden axis.
  uint16_t Flags() const { return axisHidden ? 1 : 0; }

  double UserToDesignSpace(double aValue) const { return AxisValueMaps.FromTo(aValue); }
  double DesignSpaceToUser(double aValue) const { return AxisValueMaps.ToFrom(aValue); }
  double DesignSpaceMin() const { return UserToDesignSpace(minValue); }
  double DesignSpaceDef() const { return UserToDesignSpace(defaultValue); }
  double DesignSpaceMax() const { return UserToDesignSpace(maxValue); }
  double DesignSpaceToNormalized(double aValue) const;
  // Clamped to -1 .. +1 unless aAllowExtrapolation; the exact inverse of DesignSpaceToNormalized.
  double NormalizedToDesignSpace(double aValue, bool aAllowExtrapolation) const;
  double UserToNormalized(double aValue) const { return DesignSpaceToNormalized(UserToDesignSpace(aValue)); }
  double NormalizedToUser(double aValue) const { return DesignSpaceToUser(NormalizedToDesignSpace(aValue, false)); }
  double NormalizedToUserRounded(double aValue) const { return RoundUserValue(NormalizedToUser(aValue)); }
  // A normalised value on the axis's own user range (not through its maps), rounded as
  // RoundUserValue: what an 'avar' pair stands for.
  double NormalizedToUserLinear(double aValue) const;
  // The shortest decimal within (maxValue - minValue) / 32768 of aValue.
  double RoundUserValue(double aValue) const;
  // An unused axis takes any value; a used one minValue .. maxValue.
  bool InRange(double aValue) const { return !axisUsed || (minValue <= aValue && aValue <= maxValue); }
  // More than two maps, one of them at the default.
  bool HasAxisValueMaps() const { return DefaultMapIndex() >= 0; }
  int32_t DefaultMapIndex() const;

  // One 'avar' segment map: uint16 positionMapCount, then (fromCoordinate, toCoordinate) F2Dot14
  // pairs. Reading replaces the maps; a map without the -1, 0 and +1 anchors, or only them, leaves
  // none. Inputs come to the axis's user range; outputs to its design range as it stood before
  // reading (the user range for an axis without maps), so that a map written and read back keeps
  // its design coordinates. A short stream reads as a count of 0.
  void LoadValueMapsFromStream(TStream& aStream);
  void SaveValueMapsToStream(TStream& aStream) const;
  // Restricts the maps to a user sub-range; false (nothing changed) when the three values coincide.
  bool SubSet(double aMin, double aDef, double aMax);
  // "100 26 | 400 80 | 900 170"; setting replaces the maps only when every item parses.
  std::u16string MappingsString() const;
  void SetMappingsString(std::u16string_view aText);

 private:
  double RoundToRange(double aValue, double aRange) const;
};

// The font's axes in axis order. After RebuildIds every axis's ItemIndex is its position and its
// LocationIndex the number of used axes before it (-1 for an unused axis): every coordinate list
// and tuple of these axes holds one value per used axis, at that index.
class TVariationAxes {
 public:
  TVariationAxes() = default;
  TVariationAxes(const TVariationAxes&) = delete;
  TVariationAxes& operator=(const TVariationAxes&) = delete;
  // The axes move with the list (their addresses stay).
  TVariationAxes(TVariationAxes&&) = default;
  TVariationAxes& operator=(TVariationAxes&&) = default;

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  // Raises EListError for an index outside the list.
  TVariationAxis& operator[](int32_t aIndex) const;
  // The list made a copy of aSource's axes.
  void Assign(const TVariationAxes& aSource);
  // A new axis, numbered after the axes there were (axisOrdering), appended when aIndex < 0 and
  // else inserted at aIndex (EListError outside 0 .. count); the ids rebuilt.
  TVariationAxis& AddVariationAxis(int32_t aIndex);
  // AddVariationAxis at the end or at aIndex, with that tag (padded) and use.
  TVariationAxis& AddAxis(std::string_view aTag, bool aUsed = true);
  TVariationAxis& InsertAxis(int32_t aIndex, std::string_view aTag, bool aUsed = true);
  // EListError outside the list; the ids rebuilt.
  void DeleteAxis(int32_t aIndex);
  void MoveAxis(int32_t aIndexFrom, int32_t aIndexTo);
  void Clear() { fItems.clear(); }
  // The number of axes in use; 0 <= aIndex < Used.
  int32_t Used() const;
  bool ValidAxisId(int32_t aIndex) const { return aIndex >= 0 && aIndex < Used(); }
  TVariationAxis* FirstUsed() const;
  // The first axis of that tag (cut to 4 characters, exact), of that default name (exact), of that
  // internal name, of that ordering; null or -1 when none.
  TVariationAxis* FindByTag(std::string_view aTag) const;
  int32_t IndexByTag(std::string_view aTag) const;
  TVariationAxis* FindByName(std::u16string_view aName) const;
  int32_t IndexByName(std::u16string_view aName) const;
  int32_t IndexByInternalName(std::u16string_view aName) const;
  TVariationAxis* AxisByOrder(int32_t aOrder) const;
  // Offers the record to every axis (also after a match); true when any kept it.
  bool ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aNameString);
  void AddToName(TNameList& aNameTable);
  // The orderings of all axes, sorted, are exactly 0, 1, ..., n-1.
  bool HasValidOrdering() const;
  // Numbers the axes 0, 1, 2 ... in list order unless their ordering is valid.
  void FixOrder();
  // The axes by their ordering when it is valid, else in list order.
  std::vector<TVariationAxis*> InOrder() const;
  // The axis in use with that tag, or false.
  bool FindUsedByTag(std::string_view aTag, TVariationAxis*& aAxis) const;
  // ItemIndex becomes each axis's position, LocationIndex its position among the axes in use. The
  // ids are derived from the list: a const list may rebuild them.
  void RebuildIds() const;
  // One value per used axis: 0; the design default, minimum or maximum; the user minimum or maximum.
  void ZeroCoordinates(TVarCoordinates& aCoordinates) const;
  void DefaultCoordinates(TVarCoordinates& aCoordinates) const;
  void SetDSMin(TVarCoordinates& aCoordinates) const;
  void SetDSMax(TVarCoordinates& aCoordinates) const;
  void SetUSMin(TVarCoordinates& aCoordinates) const;
  void SetUSMax(TVarCoordinates& aCoordinates) const;
  // One 0 per used axis.
  void DefaultTuple(TVarTuple& aTuple) const;
  // Normalised values from design coordinates (one per used axis, at its location index), and back;
  // an axis past the end of a short location stands at its default.
  void SetTuple(TVarTuple& aTuple, const TVarCoordinates& aCoordinates) const;
  void SetCoordinates(TVarCoordinates& aCoordinates, const TVarTuple& aTuple, bool aAllowExtrapolation) const;
  // Each used axis's value converted between design and user space.
  void DesignSpaceToUser(const TVarCoordinates& aCoordinatesDS, TVarCoordinates& aCoordinatesUser) const;
  void UserToDesignSpace(const TVarCoordinates& aCoordinatesUser, TVarCoordinates& aCoordinatesDS) const;
  // Every used axis stands at its design default (within 1e-4).
  bool IsDefault(const TVarCoordinates& aCoordinates) const;
  // A value toward a side where the axis does not extend becomes 0.
  void NeutralizeTuple(TVarTuple& aTuple) const;
  // The axis value in design space of aAxis, one F2Dot14 step up or down for the specifiers.
  double AxisValueToDesignSpace(const TVariationAxis& aAxis, const TAxisValue& aAxisValue) const;
  // Fills aLocation from a layer: its name, and one design value per used axis.
  void SetLocation(TDSLocation& aLocation, const TBaseLayer& aBaseLayer) const;
  // "wght 400 wdth 87.5": each used axis's tag and value ("0.##").
  std::u16string DisplayName(const TVarCoordinates& aCoordinates) const;
  std::u16string DisplayName(const TVarTuple& aTuple) const;
  // A master's name, else the display name of the layer's tuple.
  std::u16string DisplayName(const TBaseLayer& aLayer) const;
  // The used axis at that location index, or null.
  const TVariationAxis* UsedAxisAt(int32_t aLocationIndex) const;
  // Some axis (used or not) has value maps; every axis's maps optimised.
  bool HasAxisValueMaps() const;
  void Optimize();
  void ClearSelection();
  // aToList: aSelection := the ItemIndex of every selected axis; else the axes at the listed
  // indexes become the selection (EListError for an index outside the axes).
  void SyncSelection(TIntegerList& aSelection, bool aToList);
  // The selected axes' tag, names, ordering, use, hidden and discrete flags and maps.
  TCombinedAxisProperties CalcCombinedProperties() const;
  // Int32 version (3), Int32 count, the axes; the reader replaces the list and rebuilds the ids. A
  // count larger than the stream can hold raises EReadError before the list changes.
  void SaveToProjectStream(TStream& aStream) const;
  void LoadFromProjectStream(TStream& aStream);

 private:
  template <class Value>
  void FillCoordinates(TVarCoordinates& aCoordinates, Value aValue) const;
  // The position of the first axis aMatch accepts, -1 when none; the axis at a position, null for -1.
  template <class TMatch>
  int32_t IndexWhere(TMatch aMatch) const;
  TVariationAxis* AxisAt(int32_t aIndex) const;
  std::vector<std::unique_ptr<TVariationAxis>> fItems;
};

// A list of the font's axes that does not own them, re-sortable for display.
class TVariationAxesRef {
 public:
  explicit TVariationAxesRef(const TVariationAxes& aAxes) {
    for (int32_t i = 0; i < aAxes.Count(); ++i) fItems.push_back(&aAxes[i]);
  }
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TVariationAxis* operator[](int32_t aIndex) const { return fItems.at(static_cast<size_t>(aIndex)); }
  const std::vector<TVariationAxis*>& Items() const { return fItems; }
  // Ascending axisOrdering, ties by location index.
  void SortByOrder();

 private:
  std::vector<TVariationAxis*> fItems;
};

class TFontMetricsInterpolator;
class TFontMetricsExInterpolator;

// The font's owning list of masters over its axes, with its default master. Metrics at a location
// that is not a primary master come from the two metric interpolators, which the list builds over
// its enabled primary masters on first use and drops whenever the masters change (their set, their
// types, their places, the default master).
class TFontMasters {
 public:
  explicit TFontMasters(TVariationAxes& aVariationAxes);
  ~TFontMasters();
  TFontMasters(const TFontMasters&) = delete;
  TFontMasters& operator=(const TFontMasters&) = delete;
  TVariationAxes& VariationAxes() const { return fVariationAxes; }
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  // Raises EListError for an index outside the list.
  TFontMaster& operator[](int32_t aIndex) const;
  TFontMaster* DefaultMaster() const { return fDefaultMaster; }
  // Makes the master primary, then the default.
  void SetDefaultMaster(TFontMaster* aFontMaster);
  // Drops what was derived from the masters: the metric interpolators, and (through the count)
  // the glyphs' outline interpolators built over them.
  void InvalidateInstance();
  uint32_t InstanceGeneration() const { return fInstanceGeneration; }
  // The two metric interpolators, made and prepared when missing.
  void NeedInterpolators() const;
  TFontMetricsInterpolator& Interpolator() const;
  TFontMetricsExInterpolator& InterpolatorEx() const;
  // Some font-wide metric differs between the masters.
  bool HasVariableMetrics() const;
  // Fills both records with the values at the tuple they carry.
  void GenerateMetrics(TVariationMetrics& aMetrics, TMetricsExtended& aMetricsEx) const;
  // The metrics at a layer: a primary master's own, else generated ones the instance owns.
  std::unique_ptr<TMetricsInstance> MetricsNeeded(const TBaseLayer& aLayer) const;
  // The selected masters' names, locations and metrics, for an editor's multi-selection.
  TCombinedMasterProperties CalcCombinedProperties() const;

  void RebuildIds();
  void ClearFull();
  void Assign(const TFontMasters& aSource);
  TFontMaster& AddDefault();
  TFontMaster& AddMaster(const TVarTuple& aTuple);
  TFontMaster& AddMaster();
  TFontMaster& InsertMaster(int32_t aIndex);
  // The master at aTuple, made when missing; aNeutralize first neutralises the caller's tuple.
  TFontMaster& ForceMaster(TVarTuple& aTuple, bool aNeutralize);
  void ForcePrimary(TFontMaster& aFontMaster);
  void ForceIntermediate(TFontMaster& aFontMaster);
  void Reinterpolate(TFontMaster& aFontMaster);
  void DeleteMaster(int32_t aIndex);
  void DeleteNonDefault();

  bool FindByCoordinates(const TVarCoordinates& aCoordinates, TFontMaster*& aFontMaster) const;
  bool FindByTuple(const TVarTuple& aTuple, TFontMaster*& aFontMaster) const;
  bool FindByLayer(const TBaseLayer* aLayer, TFontMaster*& aFontMaster) const;
  bool FindByName(const std::u16string& aName, TFontMaster*& aFontMaster) const;
  bool FindByID(const std::string& aID, TFontMaster*& aFontMaster) const;
  // A master matching the location: at once one that also has its name; else, unless aSameName,
  // the first matching one; else null.
  TFontMaster* FindByLocation(const TDSLocation& aLocation, bool aSameName) const;
  // FindByLocation, or a new master (metrics of the default master) at the location, named as it.
  TFontMaster& ForceByLocation(const TDSLocation& aLocation, bool aSameName);
  // Masters at every combination of the range's and the masters' design values, axis by axis, made
  // primary with interpolated metrics.
  void ForceIntersections(const TVarCoordinates& aCoordinatesMin, const TVarCoordinates& aCoordinatesDef,
                          const TVarCoordinates& aCoordinatesMax);
  // Version 5: count, then per master its record (see fontmasters.cpp). The axes come first.
  void SaveToProjectStream(TStream& aStream) const;
  void LoadFromProjectStream(TStream& aStream);
  // Each master's tuple; reading recomputes the coordinates without extrapolation.
  void SaveToUndoStreamAxis(TStream& aStream) const;
  void LoadFromUndoStreamAxis(TStream& aStream);
  // Wrapping around; the first master for a layer not in the list. Raise EListError when empty.
  TFontMaster& FindNextLayer(const TBaseLayer* aLayer) const;
  TFontMaster& FindPreviousLayer(const TBaseLayer* aLayer) const;

  void ForceUniqueName(TFontMaster& aFontMaster, const std::u16string& aName);
  void ForceUniqueNames();
  void ForceColors();
  void NormalizeCaret();
  void SortByTags();
  void AddVariationAxis(int32_t aIndex);
  void DeleteVariationAxis(int32_t aIndex);
  void MoveVariationAxis(int32_t aIndexFrom, int32_t aIndexTo);
  void ClearSelection();
  // The only selected master, or none.
  TFontMaster* SingleSelected() const;
  // aToList: aSelection := the ItemIndex of every selected master; else the masters at the listed
  // indexes become the selection (EListError for an index outside the list).
  void SyncSelection(TIntegerList& aSelection, bool aToList);

 private:
  TFontMaster& InsertMasterAt(int32_t aIndex, const TVarTuple& aTuple, bool aGenerateMetrics);
  int32_t IndexOf(const TBaseLayer* aLayer) const;

  TVariationAxes& fVariationAxes;  // the font's, not owned
  std::vector<std::unique_ptr<TFontMaster>> fItems;
  TFontMaster* fDefaultMaster = nullptr;
  // Derived from the masters: made on demand by const readers, dropped by InvalidateInstance.
  mutable std::unique_ptr<TFontMetricsInterpolator> fInterpolator;
  mutable std::unique_ptr<TFontMetricsExInterpolator> fInterpolatorEx;
  uint32_t fInstanceGeneration = 0;
};

}  // namespace vm::fe
