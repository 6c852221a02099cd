#pragma once
// The GSUB and GPOS table reader: one binary table into a font's feature set, appended to what the
// set holds (GPOS's lookups and features after GSUB's, its scripts merged with GSUB's), and the
// GDEF reader (gdefreader.h) that fills the glyph kinds, mark attachment classes and mark glyph
// sets first.
//
// Header (big-endian, offsets from the table's first byte): majorVersion u16, minorVersion u16,
// scriptListOffset u16, featureListOffset u16, lookupListOffset u16, and for version 1.1
// featureVariationsOffset u32. ScriptList: count u16, {tag, offset u16}[]; Script:
// defaultLangSysOffset u16, count u16, {tag, offset u16}[]; LangSys: lookupOrderOffset u16,
// requiredFeatureIndex u16, count u16, featureIndices u16[]; FeatureList: count u16,
// {tag, offset u16}[]; Feature: featureParamsOffset u16, count u16, lookupIndices u16[];
// LookupList: count u16, offsets u16[]; Lookup: lookupType u16, lookupFlag u16, count u16,
// subtableOffsets u16[], markFilteringSet u16 (with flag 0x10); FeatureVariations: major u16,
// minor u16, count u32, {conditionSetOffset u32, featureTableSubstitutionOffset u32}[];
// ConditionSet: count u16, offsets u32[]; Condition 1: format u16, axisIndex u16, min F2Dot14,
// max F2Dot14; FeatureTableSubstitution: version u32, count u16, {featureIndex u16, offset u32}[].
//
// Every LookupList record gives one lookup, also when two records point at one Lookup table (it
// is read again, within a budget that keeps a table listed many times from multiplying the work).
// A lookup of an unknown type stays as a placeholder without subtables, so the later lookups keep
// their indexes. Bad data never ends a read: a subtable that fails to load is dropped (its lookup
// stays), a malformed lookup leaves an empty entry that keeps the later lookups' indexes, and the
// reader warnings go to the warning sink (TWarningCollector).
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "fontengine/layout/featureset.h"
#include "fontengine/shaping/gdefreader.h"

namespace vm::fe {

class TOpenTypeFeatureSetReader : public TObjectEx {
 public:
  VM_CLASS(TOpenTypeFeatureSetReader, Exception)
  using TOnWarning = std::function<void(const std::string& aMsg, bool& aContinue)>;

  TOpenTypeFeatureSetReader(TOpenTypeFeatureSet& aFeatureSet, TLookupType aTable) : fFeatureSet(aFeatureSet), fTable(aTable) {}

  // Reads the table that starts at the stream's position.
  void LoadFromStream(TOpenTypeFeatureFontStream& aStream);
  // A handler of the recoverable errors; one that clears aContinue makes the warning an error.
  void SetOnWarning(TOnWarning aHandler) { fOnWarning = std::move(aHandler); }

  // The tag of a record whose tag is blank: the decimal index, "_"-padded or cut to four characters.
  static uint32_t MakeIndexTag(int32_t aIndex);

 private:
  void DoWarning(const std::string& aMsg);
  void ReadLookupList(TOpenTypeFeatureFontStream& aStream);
  void ReadLookup(TOpenTypeFeatureFontStream& aStream);
  void ReadLookupTable(TOpenTypeFeatureFontStream& aStream, int64_t aStart);
  // GSUB's or GPOS's class of the lookup type (the unknown lookup of the table for other types).
  TAbstractFeatureSetLookupClass LookupClassOfType(uint16_t aLookupType) const;
  void ReadFeatureList(TOpenTypeFeatureFontStream& aStream);
  void ReadFeature(TOpenTypeFeatureFontStream& aStream, TOpenTypeFeature& aFeature);
  void ReadScriptList(TOpenTypeFeatureFontStream& aStream);
  void ReadScript(TOpenTypeFeatureFontStream& aStream, TOpenTypeFeatureScript& aScript);
  void ReadLangSys(TOpenTypeFeatureFontStream& aStream, TOpenTypeFeatureLanguage& aLanguage);
  void ReadFeatureVariations(TOpenTypeFeatureFontStream& aStream);
  void ReadConditionSet(TOpenTypeFeatureFontStream& aStream, TOpenTypeFeatureVariation& aVariation);
  void ReadFeatureTableSubstitution(TOpenTypeFeatureFontStream& aStream, TOpenTypeFeatureVariation& aVariation);
  TOpenTypeFeature* TableFeature(int32_t aIndex) const;

  TOpenTypeFeatureSet& fFeatureSet;
  TLookupType fTable;
  int32_t fFeatureOffset = 0;
  int32_t fLookupOffset = 0;
  bool fScriptLangCheck = false;
  TOnWarning fOnWarning;
  // Per LookupList record: the table position and the lookup kept for it (nullptr: none).
  std::vector<std::pair<int64_t, TAbstractFeatureSetLookup*>> fLookupList;
  // The lookup first read at each Lookup table position.
  std::unordered_map<int64_t, TAbstractFeatureSetLookup*> fLookupByPosition;
  // The work of the tables read once and of those read again (a lookup, its subtables, its items).
  static constexpr int64_t kRereadAllowance = 1 << 16;
  int64_t fReadCost = 0;
  int64_t fRereadCost = 0;
  bool fRereadWarned = false;
  std::vector<TOpenTypeFeature*> fTableFeatures;
};

// Reads a GSUB (aTable ltGSUB) or GPOS table from its bytes into the feature set.
void ReadLayoutTable(TOpenTypeFeatureSet& aFeatureSet, TLookupType aTable, const std::vector<uint8_t>& aBytes);

}  // namespace vm::fe
