#pragma once
// The variable-font model data: named instances, STAT axis values with the style attributes, the
// variable-font definitions and the master reference list.
//
// Project-stream blocks (little-endian Int32 and Double, big-endian UInt16 and Fixed, Boolean one
// byte). Each block begins with its version; the writers write the newest, the readers accept
// every older one (missing fields keep their defaults) and raise FontException for a newer one.
//   TVarInstances      Int32 version (4), Int32 count, instance records:
//                        UInt16BE flags, coordinates (Int32 n, n Singles), StyleName, NamePostScript
//                        (name lists; version 1 and below: the legacy form), [4+] Boolean Include,
//                        NameTypographicFamily, NameTypographicSubfamily, [3+] NameFontFamily,
//                        NameFontSubfamily, NameUniqueFontID, NameFullFontName, NameVersion,
//                        NameCompatibleFull, NamePostScriptCIDFindfontName, NameWWSFamily,
//                        NameWWSSubfamily, Int32 WeightClass, Int32 WidthClass, 10 bytes PANOSE,
//                        Int32 FamilyClass
//   TStyleAttributes   Int32 version (2), Int32 count, value records:
//                        Boolean OlderSiblingFont, Boolean Elidable, UInt16BE format, ValueNames
//                        (below version 2: legacy form), FixedBE rangeMin, FixedBE rangeMax, Double
//                        linkedValue, Int32 pair count, pairs (Int32 axis index, Double value);
//                      then ElidedFallbackNames (below version 2: legacy form)
//   TVFVariableFonts   Int32 version (1), Int32 count, definitions: Name, FileName (Int32 count +
//                        UTF-16LE), Int32 subset count, subsets: Name, 4 Doubles, Int32 Includes
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fontengine/core/combiners.h"
#include "fontengine/core/fontlists.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/core/namedatatypes.h"
#include "fontengine/variations/variationbase.h"
#include "fontengine/variations/vartuples.h"

namespace vm::fe {

class TNameList;

// ---- named instances

class TVarInstance : public TObjectEx {
 public:
  int32_t ItemIndex = 0;
  bool Include = false;
  bool Selected = false;
  TVarCoordinates Coordinates;
  TSingleNameList StyleName, NamePostScript, NameTypographicFamily, NameTypographicSubfamily, NameFontFamily,
      NameFontSubfamily, NameUniqueFontID, NameFullFontName, NameVersion, NameCompatibleFull,
      NamePostScriptCIDFindfontName, NameWWSFamily, NameWWSSubfamily;
  int32_t WeightClass = 400;
  int32_t WidthClass = 5;
  int32_t FamilyClass = 0;  // class in the high byte, subclass in the low byte
  TPanose Panose;
  int32_t Selection = 0;
  int32_t SubfamilyNameID = -1;
  int32_t PostScriptNameID = -1;  // 65535: no PostScript name
  uint16_t flags = 0;

  // The thirteen name lists, StyleName first.
  std::array<TSingleNameList*, 13> NameLists();
  std::array<const TSingleNameList*, 13> NameLists() const;

  // Everything but ItemIndex and Selected.
  void Assign(const TVarInstance& aSource);
  void SaveToProjectStream(TStream& aStream) const;
  void LoadFromProjectStream(TStream& aStream, int32_t aVersion);
  // Stores a record of the subfamily or PostScript name ID; true when either matched.
  bool ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aNameString);
  // Assigns the name IDs under which the names go into aNameTable.
  void AddToName(TNameList& aNameTable);
};

class TVarInstances {
 public:
  static constexpr int32_t kProjectVersion = 4;

  explicit TVarInstances(TVariationAxes* aVariationAxes);
  TVarInstances(const TVarInstances&) = delete;
  TVarInstances& operator=(const TVarInstances&) = delete;

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  // Raises EListError for an index outside the list.
  TVarInstance& operator[](int32_t aIndex) const;
  const TVarInstance& Dummy() const { return fDummy; }
  TVarInstance& Dummy() { return fDummy; }
  int32_t IncludesCount() const;

  TVarInstance& AddInstance();
  void DeleteInstance(int32_t aIndex);
  void Clear() { fItems.clear(); }
  void Assign(const TVarInstances& aSource);
  int32_t FindByCoordinates(const TVarCoordinates& aCoordinates) const;
  bool FindByCoordinates(const TVarCoordinates& aCoordinates, TVarInstance*& aVarInstance) const;
  TVarInstance& ForceInstance(const TVarCoordinates& aCoordinates);
  void SetFirst(const TVarCoordinates& aCoordinates);
  // The first item whose default-language subfamily name equals aName exactly; null when none.
  TVarInstance* FindBySubfamilyName(std::u16string_view aName) const;
  bool IncludesPostScriptNames() const;
  bool ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aNameString);
  void AddToName(TNameList& aNameTable);
  void AddVariationAxis(int32_t aIndex);
  void DeleteVariationAxis(int32_t aIndex);
  void MoveVariationAxis(int32_t aIndexFrom, int32_t aIndexTo);
  void SortByTags();
  void ForceAxisMappings();
  void RebuildIds();
  void ClearSelection();
  TVarInstance* SingleSelected() const;
  void SyncSelection(TIntegerList& aSelection, bool aToList);
  TCombinedInstanceProperties CalcCombinedProperties() const;

  void SaveToProjectStream(TStream& aStream) const;
  void LoadFromProjectStream(TStream& aStream);
  void SaveToUndoStreamAxis(TStream& aStream) const;
  void LoadFromUndoStreamAxis(TStream& aStream);

 private:
  std::vector<std::unique_ptr<TVarInstance>> fItems;
  TVariationAxes* fVariationAxes;  // not owned
  TVarInstance fDummy;
};

// ---- STAT axis values and style attributes

class TAxisItem : public TObjectEx {
 public:
  bool Selected = false;
  TVariationAxis* axis = nullptr;  // not owned
  double value = 0;
};

class TAxisCombinations {
 public:
  explicit TAxisCombinations(TVariationAxes* aVariationAxes) : fVariationAxes(aVariationAxes) {}
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TAxisItem& operator[](int32_t aIndex) const;
  void Clear() { fItems.clear(); }

  TAxisItem& AddAxisValue(TVariationAxis* aAxis, double aValue);
  TAxisItem* FindByTag(std::string_view aTag) const;
  void ForceAxisValue(TVariationAxis* aAxis, double aValue);
  bool IncludesAxis(const TVariationAxis* aAxis) const;
  // Pairs bound to this object's own axes at the source axes' ItemIndex.
  void Assign(const TAxisCombinations& aSource);
  void ClearSelection();
  void SyncSelection(TIntegerList& aSelection, bool aToList);
  void SaveToProjectStream(TStream& aStream) const;
  void LoadFromProjectStream(TStream& aStream);
  // aCount pairs in the STAT form (UInt16BE axis index, FixedBE value), bound to aVariationAxes.
  void LoadFromStream(TStream& StreamData, int32_t aCount, TVariationAxes& aVariationAxes);

 private:
  std::vector<std::unique_ptr<TAxisItem>> fItems;
  TVariationAxes* fVariationAxes;  // not owned
};

class TStatAxisValue : public TObjectEx {
 public:
  explicit TStatAxisValue(TVariationAxes* aVariationAxes) : axisCombinations(aVariationAxes) {}

  int32_t ItemIndex() const { return fItemIndex; }
  bool OlderSiblingFont = false;
  bool Elidable = false;
  bool Selected = false;
  uint16_t format = 0;
  uint16_t valueNameID = 0;
  TSingleNameList ValueNames;
  TFixedRec rangeMinValue;  // the smallest fixed value: open lower end
  TFixedRec rangeMaxValue;  // the largest fixed value: open upper end
  double linkedValue = 0;
  TAxisCombinations axisCombinations;

  uint16_t Flags() const { return static_cast<uint16_t>((OlderSiblingFont ? 1 : 0) | (Elidable ? 2 : 0)); }
  void SetFlags(uint16_t aFlags) {
    OlderSiblingFont = (aFlags & 1) != 0;
    Elidable = (aFlags & 2) != 0;
  }

  void Assign(const TStatAxisValue& aSource);
  void AddAxisValue(TVariationAxis* aAxis, double aValue) { axisCombinations.AddAxisValue(aAxis, aValue); }
  bool ContainsAxis(int32_t aIndex) const;
  bool ContainsAxisMarkedForDeletion() const;
  bool InRange(double aValue) const;
  // Whether the value survives narrowing the design space to the limits; clips ranges to them.
  bool SubSet(const TVarCoordinates& aCoordinatesMin, const TVarCoordinates& aCoordinatesMax);
  bool ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aNameString);
  std::u16string FormatToString() const;
  std::u16string FlagsToString() const;
  std::u16string LinkedToString() const;
  std::u16string ValuesToString() const;
  void SaveToProjectStream(TStream& aStream) const;
  void LoadFromProjectStream(TStream& aStream, int32_t aVersion);

 private:
  friend class TStatAxisValues;
  int32_t fItemIndex = 0;
};

class TStatAxisValues {
 public:
  explicit TStatAxisValues(TVariationAxes* aVariationAxes) : fVariationAxes(aVariationAxes) {}
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TStatAxisValue& operator[](int32_t aIndex) const;
  void Clear() { fItems.clear(); }

  TStatAxisValue& AddStatAxisValue();
  TStatAxisValue& InsertStatAxisValue(int32_t aIndex);
  void Assign(const TStatAxisValues& aSource);
  void RebuildIds();
  void ClearSelection();
  void SyncSelection(TIntegerList& aSelection, bool aToList);
  // The single-pair value on aAxis nearest to aValue (the first of equally near ones); null.
  TStatAxisValue* GetBestValue(const TVariationAxis* aAxis, double aValue) const;
  void DeleteVariationAxis(int32_t aIndex);
  void SubSet(const TVarCoordinates& aCoordinatesMin, const TVarCoordinates& aCoordinatesMax);
  TCombinedAxisValueProperties CalcCombinedProperties() const;
  void SaveToProjectStream(TStream& aStream) const;
  void LoadFromProjectStream(TStream& aStream, int32_t aVersion);
  void SaveToUndoStreamAxis(TStream& aStream) const;
  void LoadFromUndoStreamAxis(TStream& aStream);

 private:
  std::vector<std::unique_ptr<TStatAxisValue>> fItems;
  TVariationAxes* fVariationAxes;  // not owned
};

class TStyleAttributes : public TObjectEx {
 public:
  static constexpr int32_t kProjectVersion = 2;

  explicit TStyleAttributes(TVariationAxes* aVariationAxes) : StatAxisValues(aVariationAxes) {}
  TStatAxisValues StatAxisValues;
  int32_t ElidedFallbackNameID = -1;
  TSingleNameList ElidedFallbackNames;

  void Assign(const TStyleAttributes& aSource);
  void Clear() { StatAxisValues.Clear(); }
  bool ProcessNaming(int32_t aLanguageID, int32_t aNameID, const std::u16string& aNameString);
  void AddToName(TNameList& aNameTable);
  void SaveToProjectStream(TStream& aStream) const;
  void LoadFromProjectStream(TStream& aStream);
};

// The design-axis tags of a STAT table.
using TDesignAxes = std::vector<TTag>;

// ---- variable-font definitions

enum TVFSubsetInclude : uint8_t { siUserValue, siUserMinimum, siUserMaximum, siUserDefault };
using TVFSubsetIncludes = uint8_t;  // bit n = TVFSubsetInclude n

class TVFSubset : public TObjectEx {
 public:
  std::u16string Name;
  TVFSubsetIncludes Includes = 0;

  double UserValue() const { return fUserValue; }
  double UserMinimum() const { return fUserMinimum; }
  double UserMaximum() const { return fUserMaximum; }
  double UserDefault() const { return fUserDefault; }
  // Each setter stores the value and adds its member to Includes.
  void SetUserValue(double aValue) { fUserValue = aValue; Includes |= 1u << siUserValue; }
  void SetUserMinimum(double aValue) { fUserMinimum = aValue; Includes |= 1u << siUserMinimum; }
  void SetUserMaximum(double aValue) { fUserMaximum = aValue; Includes |= 1u << siUserMaximum; }
  void SetUserDefault(double aValue) { fUserDefault = aValue; Includes |= 1u << siUserDefault; }
  bool Has(TVFSubsetInclude aMember) const { return (Includes >> aMember) & 1u; }

  void Assign(const TVFSubset& aSource);
  void LoadFromStream(TStream& aStream);
  void SaveToStream(TStream& aStream) const;

 private:
  double fUserValue = 0, fUserMinimum = 0, fUserMaximum = 0, fUserDefault = 0;
};

class TVFVariableFont {
 public:
  std::u16string Name;
  std::u16string FileName;

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TVFSubset& operator[](int32_t aIndex) const;
  TVFSubset& AddSubset();
  // The last subset of that name (case-sensitive); null when none.
  TVFSubset* FindSubset(std::u16string_view aName) const;
  void Assign(const TVFVariableFont& aSource);
  // Appends the subsets read.
  void LoadFromStream(TStream& aStream);
  void SaveToStream(TStream& aStream) const;

 private:
  std::vector<std::unique_ptr<TVFSubset>> fItems;
};

class TVFVariableFonts {
 public:
  static constexpr int32_t kStreamVersion = 1;

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TVFVariableFont& operator[](int32_t aIndex) const;
  TVFVariableFont& Add();
  void Clear() { fItems.clear(); }
  void Assign(const TVFVariableFonts& aSource);
  // Appends the definitions read. A newer version raises FontException and leaves the list as it was.
  void LoadFromStream(TStream& aStream);
  void SaveToStream(TStream& aStream) const;

 private:
  std::vector<std::unique_ptr<TVFVariableFont>> fItems;
};

// Masters a glyph or anchor uses; the masters belong to the font's master list.
class TFontMasterReferenceList {
 public:
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TFontMaster* operator[](int32_t aIndex) const { return fItems.at(static_cast<size_t>(aIndex)); }
  void Add(TFontMaster* aFontMaster) { fItems.push_back(aFontMaster); }
  void AddUnique(TFontMaster* aFontMaster);
  TFontMaster* FindByTuple(const TVarTuple& aTuple) const;
  // Ascending distance of each master's tuple from aOrigin's.
  void SortByOrigin(const TFontMaster& aOrigin);

 private:
  std::vector<TFontMaster*> fItems;
};

}  // namespace vm::fe
