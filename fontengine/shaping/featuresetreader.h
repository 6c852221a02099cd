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
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fontengine/layout/featureset.h"
#include "fontengine/shaping/gdefreader.h"

namespace vm::fe {

// A handler of the reader's recoverable errors: aContinue is true on entry; a handler that clears
// it makes the warning an error that ends the read.
using TOnOTLFTableReaderWarning = std::function<void(const std::string& aMsg, bool& aContinue)>;

// A table whose lookups read their subtables on first use (featuresetreader.cpp).
struct TFirstUseTable;

// One LookupList record of the table read: the stream position of its Lookup table and the
// lookup kept for it (nullptr: an empty entry, the index kept).
struct TReaderLookup {
  int64_t fOffset = 0;
  TAbstractFeatureSetLookup* fLookup = nullptr;
};

// The entries of the LookupList records in record order: entry i answers lookup index i of the
// table.
class TReaderLookupList {
 public:
  void AddLookup(int64_t aOffset, TAbstractFeatureSetLookup* aLookup);
  // The first entry at the stream position; nullptr when none.
  const TReaderLookup* FindByOffset(int64_t aOffset) const;
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  const TReaderLookup& operator[](int32_t aIndex) const { return fItems[static_cast<size_t>(aIndex)]; }
  auto begin() const { return fItems.begin(); }
  auto end() const { return fItems.end(); }

 private:
  // The first entry of each stream position, in a table of its own (open addressing, at most
  // half full; kNoEntry marks a free slot).
  static constexpr uint32_t kNoEntry = UINT32_MAX;
  struct TSlot {
    int64_t Offset = 0;
    uint32_t Entry = kNoEntry;
  };
  size_t SlotOf(int64_t aOffset) const;
  std::vector<TReaderLookup> fItems;
  std::vector<TSlot> fFirstByOffset;
  size_t fPositions = 0;
};

// The reader of one table; TGSUBOpenTypeFeatureSetReader and TGPOSOpenTypeFeatureSetReader differ
// in the lookup classes of the lookup type numbers.
class TOpenTypeFeatureSetReader : public TObjectEx {
 public:
  VM_CLASS(TOpenTypeFeatureSetReader, Exception)

  // Reads the table that starts at the stream's position.
  void LoadFromStream(TOpenTypeFeatureFontStream& aStream);
  // A handler of the recoverable errors; one that clears aContinue makes the warning an error.
  void SetOnWarning(TOnOTLFTableReaderWarning aHandler) { fOnWarning = std::move(aHandler); }
  // After a read: the entries of the table's LookupList records.
  const TReaderLookupList& LookupList() const { return fLookupList; }
  // Reading on first use, for a read-only feature set and a reader without a warning handler:
  // LoadFromStream(*aTable) reads the scripts, features and lookups, and every lookup keeps the
  // table's bytes and where its subtables are, to read them when they are first asked for, as
  // the whole read would have (a lookup listed twice is two lookups, each read on its own; the
  // table's cap on what may be read counts every read of them).
  void SetReadOnFirstUse(std::shared_ptr<TOpenTypeFeatureFontStream> aTable);

  // The tag of a record whose tag is blank: the decimal index, "_"-padded or cut to four characters.
  static uint32_t MakeIndexTag(int32_t aIndex);

 protected:
  TOpenTypeFeatureSetReader(TOpenTypeFeatureSet& aFeatureSet, TLookupType aTable) : fFeatureSet(aFeatureSet), fTable(aTable) {}
  // The class of a lookup type of the table (the table's unknown lookup for types it has not).
  virtual TAbstractFeatureSetLookupClass LookupClassOfType(uint16_t aLookupType) const = 0;

 private:
  void DoWarning(const std::string& aMsg);
  void ReadLookupList(TOpenTypeFeatureFontStream& aStream);
  void ReadLookup(TOpenTypeFeatureFontStream& aStream);
  void ReadLookupTable(TOpenTypeFeatureFontStream& aStream, int64_t aStart);
  // ReadLookupTable for reading on first use: false when the lookup is to be read at once (an
  // extension lookup whose subtables do not name one lookup type within the table).
  bool DeferLookupTable(TOpenTypeFeatureFontStream& aStream, int64_t aStart, std::unique_ptr<TAbstractFeatureSetLookup>& aLookup,
                        const std::vector<uint16_t>& aSubTables);
  void ReadFeatureList(TOpenTypeFeatureFontStream& aStream);
  void ReadFeature(TOpenTypeFeatureFontStream& aStream, TOpenTypeFeature& aFeature);
  void ReadScriptList(TOpenTypeFeatureFontStream& aStream);
  void ReadScript(TOpenTypeFeatureFontStream& aStream, TOpenTypeFeatureScript& aScript);
  void ReadLangSys(TOpenTypeFeatureFontStream& aStream, TOpenTypeFeatureLanguage& aLanguage);
  void ReadFeatureVariations(TOpenTypeFeatureFontStream& aStream);
  void ReadConditionSet(TOpenTypeFeatureFontStream& aStream, TOpenTypeFeatureVariation& aVariation);
  void ReadFeatureTableSubstitution(TOpenTypeFeatureFontStream& aStream, TOpenTypeFeatureVariation& aVariation);
  TOpenTypeFeature* TableFeature(int32_t aIndex) const;
  // A count and that many words (as many as the stream holds: feature and lookup indices,
  // subtable offsets), in one list the reader keeps for the next; valid until the next call.
  const std::vector<uint16_t>& ReadWordList(TOpenTypeFeatureFontStream& aStream);

  TOpenTypeFeatureSet& fFeatureSet;
  TLookupType fTable;
  int32_t fFeatureOffset = 0;
  int32_t fLookupOffset = 0;
  bool fScriptLangCheck = false;
  TOnOTLFTableReaderWarning fOnWarning;
  TReaderLookupList fLookupList;
  // The work of the tables read once and of those read again (a lookup, its subtables, its items).
  static constexpr int64_t kRereadAllowance = 1 << 16;
  int64_t fReadCost = 0;
  int64_t fRereadCost = 0;
  bool fRereadWarned = false;
  std::vector<TOpenTypeFeature*> fTableFeatures;
  std::shared_ptr<TFirstUseTable> fFirstUse;
  std::vector<uint16_t> fWordList;
};

class TGSUBOpenTypeFeatureSetReader : public TOpenTypeFeatureSetReader {
 public:
  VM_CLASS(TGSUBOpenTypeFeatureSetReader, Exception)
  explicit TGSUBOpenTypeFeatureSetReader(TOpenTypeFeatureSet& aFeatureSet) : TOpenTypeFeatureSetReader(aFeatureSet, ltGSUB) {}

 protected:
  TAbstractFeatureSetLookupClass LookupClassOfType(uint16_t aLookupType) const override {
    return TOpenTypeFeatureSet::GetGSUBLookupType(aLookupType);
  }
};

class TGPOSOpenTypeFeatureSetReader : public TOpenTypeFeatureSetReader {
 public:
  VM_CLASS(TGPOSOpenTypeFeatureSetReader, Exception)
  explicit TGPOSOpenTypeFeatureSetReader(TOpenTypeFeatureSet& aFeatureSet) : TOpenTypeFeatureSetReader(aFeatureSet, ltGPOS) {}

 protected:
  TAbstractFeatureSetLookupClass LookupClassOfType(uint16_t aLookupType) const override {
    return TOpenTypeFeatureSet::GetGPOSLookupType(aLookupType);
  }
};

// The reader of a GSUB (ltGSUB) or a GPOS table.
std::unique_ptr<TOpenTypeFeatureSetReader> CreateFeatureSetReader(TOpenTypeFeatureSet& aFeatureSet, TLookupType aTable);

// Reads a GSUB (aTable ltGSUB) or GPOS table from its bytes into the feature set.
void ReadLayoutTable(TOpenTypeFeatureSet& aFeatureSet, TLookupType aTable, const std::vector<uint8_t>& aBytes);

}  // namespace vm::fe
