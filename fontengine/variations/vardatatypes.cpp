/*
 * Implements the data model behind a variable font's named instances, STAT axis values and
 * variable-font definitions: lists that own their items on the heap, with copying, lookup,
 * selection, and reading and writing of project and undo streams. Instance coordinates are indexed
 * by an axis's LocationIndex, its place among the used axes, while STAT pairs point at axis
 * objects and are copied and stored by ItemIndex. Both indices must therefore be current, and the
 * axes in place, before anything here is copied, loaded or cut down. Owners write one version
 * number ahead of their records and hand it to each record on loading. Counts read from a stream
 * are checked against the bytes left before items are made.
 */
#include "fontengine/variations/vardatatypes.h"

#include <algorithm>
#include <cmath>

#include "fontengine/core/fontdatatypes.h"

namespace vm::fe {

namespace {

// Takes 64 bits so that a caller's index is reported as it came, negative ones included. It does
// not return, which lets the callers go straight on to the access they guard.
[[noreturn]] void IndexError(int64_t aIndex) {
  throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
}

// Bounds-checked access shared by the lists. The items are reached through unique_ptr, so a const
// list still hands out modifiable items, and a reference stays valid when the vector grows, until
// that item itself is erased.
template <class T>
T& ItemAt(const std::vector<std::unique_ptr<T>>& aItems, int32_t aIndex) {
  // The sign is tested first: a negative index cast to size_t would turn into a huge number, and
  // the message should show the original value.
  if (aIndex < 0 || static_cast<size_t>(aIndex) >= aItems.size()) IndexError(aIndex);
  return *aItems[static_cast<size_t>(aIndex)];
}

// A count read from a stream, checked against the bytes left before anything is allocated: each
// record needs at least aMinimumRecordSize bytes.
int32_t ReadCheckedCount(TStream& aStream, int64_t aMinimumRecordSize, std::string_view aWhat) {
  const int32_t count = ReadInteger(aStream);
  // The product is formed in 64 bits so that a large count cannot wrap and pass. With 100 bytes
  // left and records of at least 28, a count of 3 passes (84) and 4 is refused (112). The test is
  // a lower bound only; a longer record can still run out of data while it is read.
  if (count < 0 || static_cast<int64_t>(count) * aMinimumRecordSize > RemainingBytes(aStream)) {
    throw FontException("Invalid " + std::string(aWhat) + " count " + std::to_string(count) + ".");
  }
  return count;
}

// Only versions newer than the newest known one are refused. Older ones pass, and the record
// loaders choose by number which fields to expect.
void CheckVersion(int32_t aVersion, int32_t aNewest, std::string_view aWhat) {
  if (aVersion > aNewest) {
    throw FontException("Unknown " + std::string(aWhat) + " version " + std::to_string(aVersion) + ".");
  }
}

// Checked read of one coordinate, for callers whose index comes from an axis and may not fit an
// instance with fewer coordinates.
double Coordinate(const TVarCoordinates& aCoordinates, int32_t aIndex) {
  if (aIndex < 0 || aIndex >= aCoordinates.Count()) IndexError(aIndex);
  return aCoordinates[aIndex];
}

// Widens char by char without decoding, so it holds for ASCII such as axis tags, not for UTF-8
// text.
std::u16string Utf16OfAscii(std::string_view aText) { return std::u16string(aText.begin(), aText.end()); }

}  // namespace

// ---- TVarInstance

std::array<TSingleNameList*, 13> TVarInstance::NameLists() {
  // The order is a contract: CalcCombinedProperties pairs these lists by position with its own
  // array of combined names, and Assign pairs two instances the same way. A list added or moved
  // here must be added or moved there too.
  return {&StyleName,          &NamePostScript, &NameTypographicFamily, &NameTypographicSubfamily,
          &NameFontFamily,     &NameFontSubfamily, &NameUniqueFontID, &NameFullFontName,
          &NameVersion,        &NameCompatibleFull, &NamePostScriptCIDFindfontName, &NameWWSFamily,
          &NameWWSSubfamily};
}

std::array<const TSingleNameList*, 13> TVarInstance::NameLists() const {
  // Reuses the order of the other overload instead of repeating it. The cast only serves to take
  // addresses, and the pointers become const again on the way out.
  auto lists = const_cast<TVarInstance*>(this)->NameLists();
  std::array<const TSingleNameList*, 13> out{};
  std::copy(lists.begin(), lists.end(), out.begin());
  return out;
}

// Copies the instance's data but not its place in a list or its selected state: ItemIndex and
// Selected stay as they are.
void TVarInstance::Assign(const TVarInstance& aSource) {
  if (&aSource == this) return;
  SubfamilyNameID = aSource.SubfamilyNameID;
  PostScriptNameID = aSource.PostScriptNameID;
  flags = aSource.flags;
  Include = aSource.Include;
  Coordinates.Assign(aSource.Coordinates);
  auto mine = NameLists();
  auto theirs = aSource.NameLists();
  for (size_t i = 0; i < mine.size(); ++i) mine[i]->Assign(*theirs[i]);
  WeightClass = aSource.WeightClass;
  WidthClass = aSource.WidthClass;
  FamilyClass = aSource.FamilyClass;
  Panose = aSource.Panose;
  Selection = aSource.Selection;
}

// The field order is the file format. It looks uneven because fields were grouped by version:
// LoadFromProjectStream reads Include and the two typographic names only from version 4 and the
// block after them from version 3, so the two methods must change together. The name IDs are not
// stored.
void TVarInstance::SaveToProjectStream(TStream& aStream) const {
  WriteUInt16BE(aStream, flags);
  Coordinates.SaveToStreamQS14(aStream);
  StyleName.SaveToStream(aStream);
  NamePostScript.SaveToStream(aStream);
  WriteBoolean(aStream, Include);
  NameTypographicFamily.SaveToStream(aStream);
  NameTypographicSubfamily.SaveToStream(aStream);
  for (const TSingleNameList* l : {&NameFontFamily, &NameFontSubfamily, &NameUniqueFontID, &NameFullFontName,
                                   &NameVersion, &NameCompatibleFull, &NamePostScriptCIDFindfontName,
                                   &NameWWSFamily, &NameWWSSubfamily}) {
    l->SaveToStream(aStream);
  }
  WriteInteger(aStream, WeightClass);
  WriteInteger(aStream, WidthClass);
  WritePanose(aStream, Panose);
  WriteInteger(aStream, FamilyClass);
}

void TVarInstance::LoadFromProjectStream(TStream& aStream, int32_t aVersion) {
  // Version 1 and older hold the name lists in another form, which the flag tells the two lists
  // common to every version to expect. Lists that came with later versions are read with false.
  const bool legacyNames = aVersion <= 1;
  flags = ReadUInt16BE(aStream);
  Coordinates.LoadFromStreamQS14(aStream);
  StyleName.LoadFromStream(aStream, legacyNames);
  NamePostScript.LoadFromStream(aStream, legacyNames);
  // This block lies in the stream before the version 3 block although it is newer. A version 3
  // record goes from the PostScript name straight to the font family name, and a version 2 record
  // ends here. Fields a version lacks keep the values the instance already had.
  if (aVersion >= 4) {
    Include = ReadBoolean(aStream);
    NameTypographicFamily.LoadFromStream(aStream, false);
    NameTypographicSubfamily.LoadFromStream(aStream, false);
  }
  if (aVersion >= 3) {
    for (TSingleNameList* l : {&NameFontFamily, &NameFontSubfamily, &NameUniqueFontID, &NameFullFontName,
                               &NameVersion, &NameCompatibleFull, &NamePostScriptCIDFindfontName, &NameWWSFamily,
                               &NameWWSSubfamily}) {
      l->LoadFromStream(aStream, false);
    }
    WeightClass = ReadInteger(aStream);
    WidthClass = ReadInteger(aStream);
    Panose = ReadPanose(aStream);
    FamilyClass = ReadInteger(aStream);
  }
}

// Hands one name-table string to the instance if one of its name IDs asks for it. It is called
// once per string, so names in several languages gather under their language IDs.
bool TVarInstance::ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aNameString) {
  bool matched = false;
  if (aNameID == SubfamilyNameID) {
    StyleName.ForceName(aLanguageID, aNameString);
    matched = true;
  }
  // A second test rather than an else: the same name ID may serve as both subfamily and PostScript
  // name, and then both lists take the string.
  if (aNameID == PostScriptNameID) {
    NamePostScript.ForceName(aLanguageID, aNameString);
    matched = true;
  }
  return matched;
}

// ---- TVarInstances

TVarInstances::TVarInstances(TVariationAxes* aVariationAxes) : fVariationAxes(aVariationAxes) {}

TVarInstance& TVarInstances::operator[](int32_t aIndex) const { return ItemAt(fItems, aIndex); }

int32_t TVarInstances::IncludesCount() const {
  return static_cast<int32_t>(std::count_if(fItems.begin(), fItems.end(), [](const auto& i) { return i->Include; }));
}

TVarInstance& TVarInstances::AddInstance() {
  fItems.push_back(std::make_unique<TVarInstance>());
  return *fItems.back();
}

void TVarInstances::DeleteInstance(int32_t aIndex) {
  // Called for its check alone. Without it an index outside the list would make the erase below
  // undefined.
  ItemAt(fItems, aIndex);
  fItems.erase(fItems.begin() + aIndex);
}

void TVarInstances::Assign(const TVarInstances& aSource) {
  if (&aSource == this) return;
  fItems.clear();
  // Deep copy: each source item gets a new object here. The axes this list refers to are not
  // replaced by those of the source.
  for (const auto& s : aSource.fItems) AddInstance().Assign(*s);
}

// Gives the first match in list order, or -1, so among instances at equal coordinates the later
// ones are not found.
int32_t TVarInstances::FindByCoordinates(const TVarCoordinates& aCoordinates) const {
  for (size_t i = 0; i < fItems.size(); ++i) {
    if (fItems[i]->Coordinates.Equals(&aCoordinates)) return static_cast<int32_t>(i);
  }
  return -1;
}

bool TVarInstances::FindByCoordinates(const TVarCoordinates& aCoordinates, TVarInstance*& aVarInstance) const {
  const int32_t i = FindByCoordinates(aCoordinates);
  aVarInstance = i >= 0 ? fItems[static_cast<size_t>(i)].get() : nullptr;
  return aVarInstance != nullptr;
}

// Returns the instance at these coordinates, adding one at the end if there is none. A new
// instance has only its coordinates set, so the caller fills in names and classes.
TVarInstance& TVarInstances::ForceInstance(const TVarCoordinates& aCoordinates) {
  TVarInstance* found = nullptr;
  if (FindByCoordinates(aCoordinates, found)) return *found;
  TVarInstance& added = AddInstance();
  added.Coordinates.Assign(aCoordinates);
  return added;
}

void TVarInstances::SetFirst(const TVarCoordinates& aCoordinates) {
  const int32_t i = FindByCoordinates(aCoordinates);
  // Covers two cases at once: -1 for not found and 0 for already first.
  if (i <= 0) return;
  // Rotating the range up to and including the item brings it to the front and keeps the order of
  // the rest. With A B C D and index 2 the result is C A B D, where a swap would give C B A D.
  std::rotate(fItems.begin(), fItems.begin() + i, fItems.begin() + i + 1);
}

TVarInstance* TVarInstances::FindBySubfamilyName(std::u16string_view aName) const {
  for (const auto& i : fItems) {
    if (i->StyleName.DefaultName() == aName) return i.get();
  }
  return nullptr;
}

// Tells whether an included instance has a PostScript name of its own. Name ID 6 is the font's
// general PostScript name and 65535 is the value 'fvar' uses for no name, so neither counts.
bool TVarInstances::IncludesPostScriptNames() const {
  return std::any_of(fItems.begin(), fItems.end(), [](const auto& i) {
    return i->Include && i->PostScriptNameID != 6 && i->PostScriptNameID != 65535;
  });
}

bool TVarInstances::ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aNameString) {
  bool matched = false;
  // The call stands before the || on purpose. With the operands swapped, short-circuiting would
  // stop handing out the string after the first match, and other instances sharing the name ID
  // would stay unnamed.
  for (const auto& i : fItems) matched = i->ProcessNaming(aLanguageID, aNameID, aNameString) || matched;
  return matched;
}

void TVarInstances::AddToName(TNameList& aNameTable) {
  for (const auto& i : fItems) {
    if (i->Include) i->AddToName(aNameTable);
  }
}

// Keeps every instance's coordinates in step with the used axes. The new coordinate is 0 until the
// caller sets it, and a negative index means append.
void TVarInstances::AddVariationAxis(int32_t aIndex) {
  for (const auto& i : fItems) {
    if (aIndex < 0) {
      i->Coordinates.Add(0);
    } else {
      i->Coordinates.Insert(aIndex, 0);
    }
  }
}

void TVarInstances::DeleteVariationAxis(int32_t aIndex) {
  for (const auto& i : fItems) i->Coordinates.Delete(aIndex);
}

void TVarInstances::MoveVariationAxis(int32_t aIndexFrom, int32_t aIndexTo) {
  for (const auto& i : fItems) {
    // Read before the deletion, and checked, so that a bad index raises before this instance's
    // coordinates are touched.
    const float v = static_cast<float>(Coordinate(i->Coordinates, aIndexFrom));
    i->Coordinates.Delete(aIndexFrom);
    // The target index counts in the list after the removal. Moving index 0 to 2 in (400, 100, 0)
    // first leaves (100, 0) and then gives (100, 0, 400).
    i->Coordinates.Insert(aIndexTo, v);
  }
}

void TVarInstances::SortByTags() {
  // A merge sort: it needs no strict ordering from the tolerant float comparison to stay in bounds.
  std::stable_sort(fItems.begin(), fItems.end(), [](const auto& a, const auto& b) {
    // Compares coordinate by coordinate in axis order: (100, 75) comes before (100, 100), and both
    // before (400, 75). When one list is the beginning of the other, the shorter one goes first.
    const int32_t n = std::min(a->Coordinates.Count(), b->Coordinates.Count());
    for (int32_t k = 0; k < n; ++k) {
      const int c = CompareFloat(a->Coordinates[k], b->Coordinates[k]);
      if (c != 0) return c < 0;
    }
    return a->Coordinates.Count() < b->Coordinates.Count();
  });
}

// Derives user-scale mappings for the weight and width axes from the instances, each pairing an
// instance's class with its coordinate on that axis. An axis that already has mappings is left
// alone, so a second call does not add the points again.
void TVarInstances::ForceAxisMappings() {
  if (!fVariationAxes) return;
  TVariationAxis* axis = nullptr;
  if (fVariationAxes->FindUsedByTag("wght", axis) && axis->AxisValueMaps.Empty()) {
    for (const auto& i : fItems) {
      axis->AddMap(static_cast<double>(i->WeightClass), Coordinate(i->Coordinates, axis->LocationIndex));
    }
    axis->AxisValueMaps.Optimize();
  }
  if (fVariationAxes->FindUsedByTag("wdth", axis) && axis->AxisValueMaps.Empty()) {
    for (const auto& i : fItems) {
      // The width axis is scaled in percent of the normal width, so the class has to be converted
      // first. A weight class is already on the user scale of 'wght' and is used as it is.
      axis->AddMap(WidthClassToPercent(i->WidthClass), Coordinate(i->Coordinates, axis->LocationIndex));
    }
    axis->AxisValueMaps.Optimize();
  }
}

void TVarInstances::RebuildIds() {
  for (size_t i = 0; i < fItems.size(); ++i) fItems[i]->ItemIndex = static_cast<int32_t>(i);
}

void TVarInstances::ClearSelection() {
  for (const auto& i : fItems) i->Selected = false;
}

// Null stands for both no selection and more than one; the second hit ends the search.
TVarInstance* TVarInstances::SingleSelected() const {
  TVarInstance* found = nullptr;
  for (const auto& i : fItems) {
    if (!i->Selected) continue;
    if (found) return nullptr;
    found = i.get();
  }
  return found;
}

void TVarInstances::SyncSelection(TIntegerList& aSelection, bool aToList) {
  // Positions may have changed since ItemIndex was last set, so the numbers are renewed before the
  // selection is exchanged as a list of indices.
  RebuildIds();
  SyncSelectionOf(fItems, aSelection, aToList, [this](int32_t aIndex) -> TVarInstance& { return (*this)[aIndex]; });
}

TCombinedInstanceProperties TVarInstances::CalcCombinedProperties() const {
  TCombinedInstanceProperties r;
  // Sized by the number of used axes, which is also how far k runs in the loop below.
  r.Init(fVariationAxes ? fVariationAxes->Used() : 0);
  for (const auto& i : fItems) {
    if (!i->Selected) continue;
    if (fVariationAxes) {
      // The loop runs over all axes while coordinates exist for used ones only, so k counts apart
      // from a. With axes used, unused, used, the third axis reads coordinate 1, not 2.
      int32_t k = 0;
      for (int32_t a = 0; a < fVariationAxes->Count(); ++a) {
        if (!(*fVariationAxes)[a].axisUsed) continue;
        r.AddAxisValue(k, Coordinate(i->Coordinates, k));
        ++k;
      }
    }
    r.fInclude.Add(i->Include);
    // Must list the names in the same order as TVarInstance::NameLists, since the loop below pairs
    // them by position alone.
    TCombinedName* names[] = {&r.fName, &r.fNamePostscript, &r.fNameTypographicFamily,
                              &r.fNameTypographicSubfamily, &r.fNameFontFamily, &r.fNameFontSubfamily,
                              &r.fNameUniqueFontID, &r.fNameFullFontName, &r.fNameVersion,
                              &r.fNameCompatibleFull, &r.fNamePostScriptCIDFindfontName, &r.fNameWWSFamily,
                              &r.fNameWWSSubfamily};
    const auto lists = i->NameLists();
    for (size_t n = 0; n < lists.size(); ++n) names[n]->Add(*lists[n]);
    r.fWeightClass.Add(i->WeightClass);
    r.fWidthClass.Add(i->WidthClass);
    r.fPanose.Add(i->Panose);
    // The high byte holds the class and the low byte the subclass: 2053 is 8 * 256 + 5 and is
    // added as 8 and 5.
    r.fFamilyClass.Add(i->FamilyClass / 256, i->FamilyClass % 256);
  }
  return r;
}

void TVarInstances::SaveToProjectStream(TStream& aStream) const {
  WriteInteger(aStream, kProjectVersion);
  WriteInteger(aStream, Count());
  for (const auto& i : fItems) i->SaveToProjectStream(aStream);
}

void TVarInstances::LoadFromProjectStream(TStream& aStream) {
  fItems.clear();
  const int32_t version = ReadInteger(aStream);
  CheckVersion(version, kProjectVersion, "named instances");
  // Each record holds at least its flags, its coordinate count and two name-list counts.
  const int32_t count = ReadCheckedCount(aStream, 14, "named instance");
  for (int32_t n = 0; n < count; ++n) AddInstance().LoadFromProjectStream(aStream, version);
  RebuildIds();
}

// Writes bare coordinates with no count or version. The data fits only a list that has the same
// instances in the same order when it is loaded back, so an undo step must not be mixed with
// adding, deleting or sorting instances.
void TVarInstances::SaveToUndoStreamAxis(TStream& aStream) const {
  for (const auto& i : fItems) i->Coordinates.SaveToStreamQS14(aStream);
}

void TVarInstances::LoadFromUndoStreamAxis(TStream& aStream) {
  for (const auto& i : fItems) i->Coordinates.LoadFromStreamQS14(aStream);
}

// ---- TAxisCombinations

TAxisItem& TAxisCombinations::operator[](int32_t aIndex) const { return ItemAt(fItems, aIndex); }

TAxisItem& TAxisCombinations::AddAxisValue(TVariationAxis* aAxis, double aValue) {
  fItems.push_back(std::make_unique<TAxisItem>());
  fItems.back()->axis = aAxis;
  fItems.back()->value = aValue;
  return *fItems.back();
}

TAxisItem* TAxisCombinations::FindByTag(std::string_view aTag) const {
  for (const auto& p : fItems) {
    // Only the first four characters of the given tag are compared, as an axis tag has no more.
    if (p->axis && SameTag(p->axis->AxisTag, aTag.substr(0, 4))) return p.get();
  }
  return nullptr;
}

// Looks the axis up by tag, not by pointer, so an entry whose axis is a different object with the
// same tag gets the new value and keeps its axis. IncludesAxis, in contrast, compares pointers.
void TAxisCombinations::ForceAxisValue(TVariationAxis* aAxis, double aValue) {
  if (TAxisItem* p = FindByTag(aAxis->AxisTag)) {
    p->value = aValue;
  } else {
    AddAxisValue(aAxis, aValue);
  }
}

bool TAxisCombinations::IncludesAxis(const TVariationAxis* aAxis) const {
  return std::any_of(fItems.begin(), fItems.end(), [aAxis](const auto& p) { return p->axis == aAxis; });
}

void TAxisCombinations::Assign(const TAxisCombinations& aSource) {
  if (&aSource == this) return;
  fItems.clear();
  for (const auto& p : aSource.fItems) {
    if (!fVariationAxes || !p->axis) IndexError(-1);
    // The pair is tied to the axis at the same index in this object's own axes, not to the
    // source's axis, so a copy made into another font does not point back into the first. Both
    // axis lists need the same order and up-to-date ItemIndex values.
    AddAxisValue(&(*fVariationAxes)[p->axis->ItemIndex], p->value);
  }
}

void TAxisCombinations::ClearSelection() {
  for (const auto& p : fItems) p->Selected = false;
}

void TAxisCombinations::SyncSelection(TIntegerList& aSelection, bool aToList) {
  SyncSelectionOf(fItems, aSelection, aToList, [this](int32_t aIndex) -> TAxisItem& { return (*this)[aIndex]; });
}

void TAxisCombinations::SaveToProjectStream(TStream& aStream) const {
  WriteInteger(aStream, Count());
  for (const auto& p : fItems) {
    // Pointers cannot be stored, so the axis goes out as its ItemIndex. The axes must be back in
    // the same order before the pairs are loaded.
    WriteInteger(aStream, p->axis ? p->axis->ItemIndex : -1);
    WriteDouble(aStream, p->value);
  }
}

void TAxisCombinations::LoadFromProjectStream(TStream& aStream) {
  fItems.clear();
  // A pair takes 12 bytes: a 4-byte index and an 8-byte double.
  const int32_t count = ReadCheckedCount(aStream, 12, "axis pair");
  for (int32_t n = 0; n < count; ++n) {
    const int32_t index = ReadInteger(aStream);
    const double value = ReadDouble(aStream);
    if (!fVariationAxes) IndexError(index);
    AddAxisValue(&(*fVariationAxes)[index], value);
  }
}

void TAxisCombinations::LoadFromStream(TStream& StreamData, int32_t aCount, TVariationAxes& aVariationAxes) {
  fItems.clear();
  // The count comes from the caller here, not from this stream, so it is checked in place. Each
  // record is 6 bytes: a 16-bit axis index and a 16.16 fixed value, both big-endian.
  if (aCount < 0 || static_cast<int64_t>(aCount) * 6 > RemainingBytes(StreamData)) {
    throw FontException("Invalid axis value count " + std::to_string(aCount) + ".");
  }
  for (int32_t n = 0; n < aCount; ++n) {
    const uint16_t index = ReadUInt16BE(StreamData);
    const TFixedRec value = ReadFixedBE(StreamData);
    AddAxisValue(&aVariationAxes[index], value.ToDouble());
  }
}

// ---- TStatAxisValue

void TStatAxisValue::Assign(const TStatAxisValue& aSource) {
  if (&aSource == this) return;
  OlderSiblingFont = aSource.OlderSiblingFont;
  Elidable = aSource.Elidable;
  format = aSource.format;
  ValueNames.Assign(aSource.ValueNames);
  rangeMinValue = aSource.rangeMinValue;
  rangeMaxValue = aSource.rangeMaxValue;
  linkedValue = aSource.linkedValue;
  axisCombinations.Assign(aSource.axisCombinations);
}

bool TStatAxisValue::ContainsAxis(int32_t aIndex) const {
  for (int32_t i = 0; i < axisCombinations.Count(); ++i) {
    if (axisCombinations[i].axis && axisCombinations[i].axis->ItemIndex == aIndex) return true;
  }
  return false;
}

bool TStatAxisValue::ContainsAxisMarkedForDeletion() const {
  for (int32_t i = 0; i < axisCombinations.Count(); ++i) {
    if (axisCombinations[i].axis && axisCombinations[i].axis->MarkedForDeletion) return true;
  }
  return false;
}

bool TStatAxisValue::InRange(double aValue) const {
  // A value that combines several axes cannot be judged from one number, so it is in no range.
  if (axisCombinations.Count() != 1) return false;
  switch (format) {
    case 1:
    case 3:
      return SameValueTight(axisCombinations[0].value, aValue);
    case 2: {
      // The lowest and highest fixed values mark an end as open. They are tested as such rather
      // than compared as numbers, so an open end has no limit at all.
      const bool openLow = rangeMinValue.IsMin(), openHigh = rangeMaxValue.IsMax();
      const double lo = rangeMinValue.ToDouble(), hi = rangeMaxValue.ToDouble();
      if (openLow && openHigh) return true;
      if (openLow) return aValue <= hi;
      if (openHigh) return aValue >= lo;
      // Both ends belong to the range: for 350 to 450, the values 350 and 450 are inside. The
      // nominal value of the pair plays no part.
      return lo <= aValue && aValue <= hi;
    }
    default:
      return false;
  }
}

// Tells whether this value survives when the axes are cut down to the given limits, and narrows a
// format 2 range on the way. After false the range may already be changed, so the object is then
// to be dropped, as TStatAxisValues::SubSet does.
bool TStatAxisValue::SubSet(const TVarCoordinates& aCoordinatesMin, const TVarCoordinates& aCoordinatesMax) {
  if (axisCombinations.Count() == 1) {
    const TAxisItem& pair = axisCombinations[0];
    // An unused axis has no coordinate in the limits, so it cannot rule the value out, and its
    // LocationIndex must not be used to look one up.
    if (!pair.axis || !pair.axis->axisUsed) return true;
    const double lo = Coordinate(aCoordinatesMin, pair.axis->LocationIndex);
    const double hi = Coordinate(aCoordinatesMax, pair.axis->LocationIndex);
    switch (format) {
      case 1:
      case 3:
        return !(GreaterNotSame(pair.value, hi) || LessNotSame(pair.value, lo));
      case 2:
        // A closed end is pulled inside the limits, then checked against the opposite one. Limits
        // 400 to 700 turn 300 to 500 into 400 to 500, which stays; 100 to 200 becomes 400 to 200,
        // and the test on the maximum rejects it. An open end stays open.
        if (!rangeMinValue.IsMin()) {
          rangeMinValue.SetValue(std::max(rangeMinValue.ToDouble(), lo));
          if (GreaterNotSame(rangeMinValue.ToDouble(), hi)) return false;
        }
        if (!rangeMaxValue.IsMax()) {
          rangeMaxValue.SetValue(std::min(rangeMaxValue.ToDouble(), hi));
          if (LessNotSame(rangeMaxValue.ToDouble(), lo)) return false;
        }
        return true;
      default:
        return true;
    }
  }
  if (format == 4) {
    // A combination applies only where all its axes meet, so one pair outside the limits is enough
    // to drop it.
    for (int32_t i = 0; i < axisCombinations.Count(); ++i) {
      const TAxisItem& pair = axisCombinations[i];
      if (!pair.axis || !pair.axis->axisUsed) continue;
      const double lo = Coordinate(aCoordinatesMin, pair.axis->LocationIndex);
      const double hi = Coordinate(aCoordinatesMax, pair.axis->LocationIndex);
      if (GreaterNotSame(pair.value, hi) || LessNotSame(pair.value, lo)) return false;
    }
  }
  return true;
}

bool TStatAxisValue::ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aNameString) {
  if (aNameID != valueNameID) return false;
  ValueNames.ForceName(aLanguageID, aNameString);
  return true;
}

std::u16string TStatAxisValue::FormatToString() const {
  switch (format) {
    case 1: return u"Value";
    case 2: return u"Range";
    case 3: return u"Linked";
    case 4: return u"Multiple";
    default: return u"Unknown";
  }
}

std::u16string TStatAxisValue::FlagsToString() const {
  if (OlderSiblingFont && Elidable) return u"Older sibling & Elided";
  if (OlderSiblingFont) return u"Older sibling";
  if (Elidable) return u"Elided";
  return {};
}

std::u16string TStatAxisValue::LinkedToString() const {
  return format == 3 ? FloatToDisplayStr(linkedValue, true) : std::u16string();
}

std::u16string TStatAxisValue::ValuesToString() const {
  std::u16string s;
  for (int32_t i = 0; i < axisCombinations.Count(); ++i) {
    const TAxisItem& pair = axisCombinations[i];
    s += Utf16OfAscii(pair.axis ? TagToString(pair.axis->AxisTag) : std::string()) + u" " +
         FloatToDisplayStr(pair.value, true) + u" ";
  }
  if (format == 2) s += u"[" + rangeMinValue.ToStringUI() + u" - " + rangeMaxValue.ToStringUI() + u"]";
  // Trims both ends. Each pair leaves a space behind it, and a pair without an axis puts one in
  // front because its tag is empty.
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

// The record carries no version of its own. TStyleAttributes writes one for the whole set, and the
// loader gets it as an argument.
void TStatAxisValue::SaveToProjectStream(TStream& aStream) const {
  WriteBoolean(aStream, OlderSiblingFont);
  WriteBoolean(aStream, Elidable);
  WriteUInt16BE(aStream, format);
  ValueNames.SaveToStream(aStream);
  WriteFixedBE(aStream, rangeMinValue);
  WriteFixedBE(aStream, rangeMaxValue);
  WriteDouble(aStream, linkedValue);
  axisCombinations.SaveToProjectStream(aStream);
}

void TStatAxisValue::LoadFromProjectStream(TStream& aStream, int32_t aVersion) {
  OlderSiblingFont = ReadBoolean(aStream);
  Elidable = ReadBoolean(aStream);
  format = ReadUInt16BE(aStream);
  ValueNames.LoadFromStream(aStream, aVersion < 2);
  rangeMinValue = ReadFixedBE(aStream);
  rangeMaxValue = ReadFixedBE(aStream);
  linkedValue = ReadDouble(aStream);
  axisCombinations.LoadFromProjectStream(aStream);
}

// ---- TStatAxisValues

TStatAxisValue& TStatAxisValues::operator[](int32_t aIndex) const { return ItemAt(fItems, aIndex); }

TStatAxisValue& TStatAxisValues::AddStatAxisValue() {
  // The item is given this list's axes at creation because its axis pairs need them later, both to
  // copy pairs from another value and to load them by index.
  fItems.push_back(std::make_unique<TStatAxisValue>(fVariationAxes));
  return *fItems.back();
}

TStatAxisValue& TStatAxisValues::InsertStatAxisValue(int32_t aIndex) {
  // An index equal to the count is allowed and appends.
  if (aIndex < 0 || aIndex > Count()) IndexError(aIndex);
  auto it = fItems.insert(fItems.begin() + aIndex, std::make_unique<TStatAxisValue>(fVariationAxes));
  return **it;
}

void TStatAxisValues::Assign(const TStatAxisValues& aSource) {
  if (&aSource == this) return;
  fItems.clear();
  for (const auto& v : aSource.fItems) AddStatAxisValue().Assign(*v);
}

void TStatAxisValues::RebuildIds() {
  for (size_t i = 0; i < fItems.size(); ++i) fItems[i]->fItemIndex = static_cast<int32_t>(i);
}

void TStatAxisValues::ClearSelection() {
  for (const auto& v : fItems) v->Selected = false;
}

void TStatAxisValues::SyncSelection(TIntegerList& aSelection, bool aToList) {
  SyncSelectionOf(fItems, aSelection, aToList, [this](int32_t aIndex) -> TStatAxisValue& { return (*this)[aIndex]; });
}

// Finds the single-axis value whose nominal value lies closest, without looking at its format or
// range. The distance has no limit, so null comes back only when no single-axis value uses this
// axis.
TStatAxisValue* TStatAxisValues::GetBestValue(const TVariationAxis* aAxis, double aValue) const {
  TStatAxisValue* best = nullptr;
  double bestDistance = 0;
  for (const auto& v : fItems) {
    if (v->axisCombinations.Count() != 1 || v->axisCombinations[0].axis != aAxis) continue;
    const double d = std::fabs(v->axisCombinations[0].value - aValue);
    // The strict comparison lets the earlier item win a tie: for 400, with 300 listed before 500,
    // the result is 300.
    if (!best || d < bestDistance) {
      best = v.get();
      bestDistance = d;
    }
  }
  return best;
}

// Removes every value that mentions the axis, combinations with other axes included. It must run
// while the axis still exists and has its old ItemIndex, since the test reads it through the
// stored pointers.
void TStatAxisValues::DeleteVariationAxis(int32_t aIndex) {
  // Runs from the back so that an erase moves only items already visited.
  for (size_t i = fItems.size(); i > 0; --i) {
    if (fItems[i - 1]->ContainsAxis(aIndex)) fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(i - 1));
  }
}

void TStatAxisValues::SubSet(const TVarCoordinates& aCoordinatesMin, const TVarCoordinates& aCoordinatesMax) {
  for (size_t i = fItems.size(); i > 0; --i) {
    if (!fItems[i - 1]->SubSet(aCoordinatesMin, aCoordinatesMax)) {
      fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(i - 1));
    }
  }
}

TCombinedAxisValueProperties TStatAxisValues::CalcCombinedProperties() const {
  TCombinedAxisValueProperties r;
  r.Init();
  for (const auto& v : fItems) {
    if (!v->Selected) continue;
    r.fFormat.Add(v->format);
    r.fName.Add(v->ValueNames);
    // Only the first pair stands for a value here, so the further axes of a combination do not
    // show up in the combined properties.
    if (v->axisCombinations.Count() > 0) {
      const TAxisItem& first = v->axisCombinations[0];
      r.fAxisIndex.Add(first.axis ? first.axis->ItemIndex : -1);
      r.fValueDefault.Add(first.value);
    }
    r.fValueMin.Add(v->rangeMinValue);
    r.fValueMax.Add(v->rangeMaxValue);
    r.fValueLinked.Add(v->linkedValue);
    r.fElidable.Add(v->Elidable);
    r.fOlderSiblingFont.Add(v->OlderSiblingFont);
  }
  return r;
}

void TStatAxisValues::SaveToProjectStream(TStream& aStream) const {
  WriteInteger(aStream, Count());
  for (const auto& v : fItems) v->SaveToProjectStream(aStream);
}

void TStatAxisValues::LoadFromProjectStream(TStream& aStream, int32_t aVersion) {
  fItems.clear();
  // Each record holds at least its flags, format, name count, range, linked value and pair count.
  const int32_t count = ReadCheckedCount(aStream, 28, "STAT value");
  for (int32_t n = 0; n < count; ++n) AddStatAxisValue().LoadFromProjectStream(aStream, aVersion);
}

// Saves just the values that deleting the marked axes would remove, each with its position. It has
// to run before the deletion, while the marks and positions still hold.
void TStatAxisValues::SaveToUndoStreamAxis(TStream& aStream) const {
  const int64_t start = aStream.Position();
  // A placeholder: the number of records is known only after the loop, which then goes back and
  // overwrites it.
  WriteInteger(aStream, 0);
  int32_t written = 0;
  for (size_t i = 0; i < fItems.size(); ++i) {
    if (!fItems[i]->ContainsAxisMarkedForDeletion()) continue;
    WriteInteger(aStream, static_cast<int32_t>(i));
    fItems[i]->SaveToProjectStream(aStream);
    ++written;
  }
  aStream.SetPosition(start);
  WriteInteger(aStream, written);
  // Returns past the records so that the next write does not overwrite them. This relies on the
  // block being the last thing in the stream.
  aStream.Seek(0, TSeekOrigin::soEnd);
}

void TStatAxisValues::LoadFromUndoStreamAxis(TStream& aStream) {
  // 32 bytes are the 28 of the smallest value record plus the 4-byte position in front of it.
  const int32_t count = ReadCheckedCount(aStream, 32, "STAT value");
  for (int32_t n = 0; n < count; ++n) {
    const int32_t index = ReadInteger(aStream);
    // Positions were written in ascending order, so each insert finds the items before it already
    // in place. If 1 and 3 of five values were removed, inserting at 1 and then at 3 restores the
    // old order. The axes must be restored first. The 2 selects the present form of the name
    // lists, as the undo block holds no version.
    InsertStatAxisValue(index).LoadFromProjectStream(aStream, 2);
  }
}

// ---- TStyleAttributes

void TStyleAttributes::Assign(const TStyleAttributes& aSource) {
  if (&aSource == this) return;
  StatAxisValues.Assign(aSource.StatAxisValues);
  ElidedFallbackNames.Assign(aSource.ElidedFallbackNames);
}

bool TStyleAttributes::ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aNameString) {
  bool matched = false;
  if (aNameID == ElidedFallbackNameID) {
    ElidedFallbackNames.ForceName(cDefaultLanguage, aNameString);
    matched = true;
  }
  for (int32_t i = 0; i < StatAxisValues.Count(); ++i) {
    // As with the instances, the call comes before the || so that every value sharing the name ID
    // gets the string.
    matched = StatAxisValues[i].ProcessNaming(aLanguageID, aNameID, aNameString) || matched;
  }
  return matched;
}

void TStyleAttributes::SaveToProjectStream(TStream& aStream) const {
  WriteInteger(aStream, kProjectVersion);
  StatAxisValues.SaveToProjectStream(aStream);
  ElidedFallbackNames.SaveToStream(aStream);
}

void TStyleAttributes::LoadFromProjectStream(TStream& aStream) {
  const int32_t version = ReadInteger(aStream);
  CheckVersion(version, kProjectVersion, "style attributes");
  // The version read above goes down to the values, whose records depend on it for the form of
  // their names.
  StatAxisValues.LoadFromProjectStream(aStream, version);
  ElidedFallbackNames.LoadFromStream(aStream, version < 2);
}

// ---- variable-font definitions

void TVFSubset::Assign(const TVFSubset& aSource) {
  Name = aSource.Name;
  fUserValue = aSource.fUserValue;
  fUserMinimum = aSource.fUserMinimum;
  fUserMaximum = aSource.fUserMaximum;
  fUserDefault = aSource.fUserDefault;
  Includes = aSource.Includes;
}

void TVFSubset::LoadFromStream(TStream& aStream) {
  Name = ReadUnicodeString(aStream);
  fUserValue = ReadDouble(aStream);
  fUserMinimum = ReadDouble(aStream);
  fUserMaximum = ReadDouble(aStream);
  fUserDefault = ReadDouble(aStream);
  // Only the low four bits are kept, so further bits in the stream do not get into the set: 0x1F
  // is read as 0x0F.
  Includes = static_cast<TVFSubsetIncludes>(ReadInteger(aStream) & 0x0F);
}

void TVFSubset::SaveToStream(TStream& aStream) const {
  WriteUnicodeString(aStream, Name);
  WriteDouble(aStream, fUserValue);
  WriteDouble(aStream, fUserMinimum);
  WriteDouble(aStream, fUserMaximum);
  WriteDouble(aStream, fUserDefault);
  WriteInteger(aStream, Includes);
}

TVFSubset& TVFVariableFont::operator[](int32_t aIndex) const { return ItemAt(fItems, aIndex); }

TVFSubset& TVFVariableFont::AddSubset() {
  fItems.push_back(std::make_unique<TVFSubset>());
  return *fItems.back();
}

TVFSubset* TVFVariableFont::FindSubset(std::u16string_view aName) const {
  // Searches from the end, so of several subsets with one name the last added is found, unlike the
  // other lookups here, which return the first.
  for (auto it = fItems.rbegin(); it != fItems.rend(); ++it) {
    if ((*it)->Name == aName) return it->get();
  }
  return nullptr;
}

void TVFVariableFont::Assign(const TVFVariableFont& aSource) {
  if (&aSource == this) return;
  fItems.clear();
  Name = aSource.Name;
  FileName = aSource.FileName;
  for (const auto& s : aSource.fItems) AddSubset().Assign(*s);
}

void TVFVariableFont::LoadFromStream(TStream& aStream) {
  Name = ReadUnicodeString(aStream);
  FileName = ReadUnicodeString(aStream);
  // At least 40 bytes per subset: 4 for the length of its name, 32 for four doubles and 4 for the
  // includes.
  const int32_t count = ReadCheckedCount(aStream, 40, "subset");
  for (int32_t n = 0; n < count; ++n) AddSubset().LoadFromStream(aStream);
}

void TVFVariableFont::SaveToStream(TStream& aStream) const {
  WriteUnicodeString(aStream, Name);
  WriteUnicodeString(aStream, FileName);
  WriteInteger(aStream, Count());
  for (const auto& s : fItems) s->SaveToStream(aStream);
}

TVFVariableFont& TVFVariableFonts::operator[](int32_t aIndex) const { return ItemAt(fItems, aIndex); }

TVFVariableFont& TVFVariableFonts::Add() {
  fItems.push_back(std::make_unique<TVFVariableFont>());
  return *fItems.back();
}

void TVFVariableFonts::Assign(const TVFVariableFonts& aSource) {
  if (&aSource == this) return;
  fItems.clear();
  for (const auto& f : aSource.fItems) Add().Assign(*f);
}

void TVFVariableFonts::LoadFromStream(TStream& aStream) {
  const int32_t version = ReadInteger(aStream);
  CheckVersion(version, kStreamVersion, "variable-font definitions");
  // The smallest definition is 12 bytes: two string lengths and the subset count.
  const int32_t count = ReadCheckedCount(aStream, 12, "variable-font definition");
  for (int32_t n = 0; n < count; ++n) Add().LoadFromStream(aStream);
}

void TVFVariableFonts::SaveToStream(TStream& aStream) const {
  WriteInteger(aStream, kStreamVersion);
  WriteInteger(aStream, Count());
  for (const auto& f : fItems) f->SaveToStream(aStream);
}

// ---- TFontMasterReferenceList

void TFontMasterReferenceList::AddUnique(TFontMaster* aFontMaster) {
  // Compares pointers, not locations, so two different masters at the same tuple can both be held;
  // FindByTuple then gives the one added first. The list holds plain pointers and deletes none of
  // them.
  if (std::find(fItems.begin(), fItems.end(), aFontMaster) == fItems.end()) fItems.push_back(aFontMaster);
}

TFontMaster* TFontMasterReferenceList::FindByTuple(const TVarTuple& aTuple) const {
  for (TFontMaster* m : fItems) {
    if (m->Tuple().Equals(&aTuple)) return m;
  }
  return nullptr;
}

// Sorts by growing distance from the origin master. Masters at the same distance keep their order,
// so the result does not vary between runs over the same list.
void TFontMasterReferenceList::SortByOrigin(const TFontMaster& aOrigin) {
  const TVarTuple& origin = aOrigin.Tuple();
  std::stable_sort(fItems.begin(), fItems.end(), [&origin](TFontMaster* a, TFontMaster* b) {
    return CompareFloat(origin.Distance(a->Tuple()), origin.Distance(b->Tuple())) < 0;
  });
}

}  // namespace vm::fe
