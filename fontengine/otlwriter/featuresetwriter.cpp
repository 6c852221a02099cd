#include "fontengine/otlwriter/featuresetwriter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "common/utils/strings.h"
#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/layout/classdef.h"
#include "fontengine/otlwriter/subtablewriters.h"
#include "fontengine/shaping/contextlookups.h"
#include "fontengine/layout/coverage.h"
#include "fontengine/shaping/gsublookups.h"
#include "fontengine/shaping/shapingfont.h"
#include "fontengine/variations/itemvariationstore.h"

namespace vm::fe {

namespace {

using TBytes = std::vector<uint8_t>;

// Tags compare as their bytes in file order.
uint32_t TagOrder(uint32_t aTag) { return SwapCardinal(aTag); }

void WriteTagValue(TStream& aStream, uint32_t aTag) {
  for (int i = 0; i < 4; ++i) {
    const uint8_t b = static_cast<uint8_t>((aTag >> (8 * i)) & 0xFF);
    aStream.Write(&b, 1);
  }
}

// A 16-bit offset, checked before it is narrowed.
uint16_t Offset16(int64_t aValue, const char* aWhat) {
  if (aValue < 0 || aValue > 0xFFFF)
    throw TableOptimizerOffsetException(Format("%s Offset out of ofuint16 bounds (%d)!", {aWhat, aValue}));
  return static_cast<uint16_t>(aValue);
}

void PutUInt16At(TBytes& aBytes, int64_t aAt, uint16_t aValue) {
  aBytes[static_cast<size_t>(aAt)] = static_cast<uint8_t>(aValue >> 8);
  aBytes[static_cast<size_t>(aAt) + 1] = static_cast<uint8_t>(aValue & 0xFF);
}

void Append(TMemoryStream& aStream, const TBytes& aBytes) {
  aStream.Seek(0, TSeekOrigin::soEnd);
  if (!aBytes.empty()) aStream.Write(aBytes.data(), static_cast<int64_t>(aBytes.size()));
}

// The parameters' bytes of a feature ("size", "ssNN", "cvNN"), empty for none.
TBytes FeatureParamsBytes(TOpenTypeFeatureSet& aSet, const TOpenTypeFeature& aFeature) {
  TMemoryStream s;
  const uint32_t tag = aFeature.Tag().Tag;
  const char c0 = static_cast<char>(tag & 0xFF), c1 = static_cast<char>((tag >> 8) & 0xFF);
  const char c2 = static_cast<char>((tag >> 16) & 0xFF), c3 = static_cast<char>((tag >> 24) & 0xFF);
  const int32_t n = c2 >= '0' && c2 <= '9' && c3 >= '0' && c3 <= '9' ? (c2 - '0') * 10 + (c3 - '0') : -1;
  // Bytes the feature holds (read, or placed with the names by TFeatureParams::AddToName) win.
  if (!aFeature.FeatureParams().Bytes().empty()) return aFeature.FeatureParams().Bytes();
  // Otherwise the set's own parameters of the tag: parameters set there (edited, or read back from a
  // project) and not yet placed as bytes would else lose the size range or the names at the save.
  TFeatureParams& params = aSet.FeatureParams();
  if (tag == TOpenTypeFeatureTagRec::FromString("size").Tag && params.fOTLFFeatureParamOpticalSize.IncludesContent()) {
    params.fOTLFFeatureParamOpticalSize.SaveToFontStream(s);
  } else if (c0 == 's' && c1 == 's' && n >= 1 && n <= 20 && params.fOTLFFeatureParamStylisticSets.fIds[static_cast<size_t>(n - 1)] >= 0) {
    WriteUInt16BE(s, 0);
    WriteUInt16BE(s, static_cast<uint16_t>(params.fOTLFFeatureParamStylisticSets.fIds[static_cast<size_t>(n - 1)]));
  } else if (c0 == 'c' && c1 == 'v' && n >= 1 && n <= 99 &&
             params.fOTLFFeatureParamCharacterVariants.fItems[static_cast<size_t>(n - 1)].fIsAvailable) {
    params.fOTLFFeatureParamCharacterVariants.fItems[static_cast<size_t>(n - 1)].SaveToFontStream(s);
  }
  return s.Bytes();
}

// The lookups that only reverse chaining rules call: their substitutions are written inside the
// reverse chaining subtables, so they get no Lookup table of their own. A lookup that a feature,
// a varied feature or a forward context rule names as well is written.
std::unordered_set<const TAbstractFeatureSetLookup*> ReverseOnlyLookups(TOpenTypeFeatureSet& aSet) {
  std::unordered_set<const TAbstractFeatureSetLookup*> called, named;
  auto add = [](std::unordered_set<const TAbstractFeatureSetLookup*>& aTo, TContextRule& aRule) {
    for (const TContextSubstTable* r : aRule.SubstTables())
      if (r->Table()) aTo.insert(r->Table());
  };
  for (TAbstractFeatureSetLookup* l : aSet.Lookups())
    for (TAbstractFeatureSetLookupSub* s : l->SubTables()) {
      if (auto* reverse = dynamic_cast<TGSUBRevChainingContextLookupSub*>(s))
        add(called, reverse->Rule());
      else if (auto* context = dynamic_cast<TAbstractContextBaseLookupSub*>(s))
        for (TContextRule* rule : context->Rules()) add(named, *rule);
    }
  if (called.empty()) return called;
  for (TOpenTypeFeatureList* features : {&aSet.Features(), &aSet.VarFeatures()})
    for (TOpenTypeFeature* f : *features)
      for (const TAbstractFeatureSetLookup* l : f->Lookups()) named.insert(l);
  for (const TAbstractFeatureSetLookup* l : named) called.erase(l);
  return called;
}

// An extension lookup (of neither table by kind) belongs to the table whose types it names.
bool InTable(const TAbstractFeatureSetLookup& aLookup, TLookupType aTable) {
  if (const auto* extension = dynamic_cast<const TAbstractExtensionLookup*>(&aLookup)) return extension->Table() == aTable;
  return aTable == ltGSUB ? aLookup.IsGSUB() : aLookup.IsGPOS();
}

}  // namespace

void TOpenTypeFeatureSetWriter::SaveToStream(TStream& aStream) {
  const TBytes out = SaveToBytes();
  if (!out.empty()) aStream.Write(out.data(), static_cast<int64_t>(out.size()));
}

// ---- the plan of the LookupList ----

// One binary subtable of a planned lookup (a context subtable can give several): written alone
// with its shared parts (fStream: what equal lookups compare, and what an extension lookup whose
// shared parts do not fit places subtable by subtable), and the size of its own bytes without
// them (what it takes in the subtable area, whose optimizer places the shared parts).
struct TLookupSub {
  TAbstractFeatureSetLookupSub* fLookupSub = nullptr;
  TBytes fStream;
  int64_t fSize = 0;
  // Extension lookups: where its 8-byte extension subtable lies in the LookupList, and where the
  // real subtable lies in the extension area.
  int64_t fLookupOffset = 0;
  int64_t fExtensionOffset = 0;
  int64_t GetSize() const { return fSize; }
};

// A lookup of the LookupList as planned.
struct TLookup {
  explicit TLookup(TAbstractFeatureSetLookup* aLookup) : fLookup(aLookup) {}
  TAbstractFeatureSetLookup* fLookup;
  uint16_t fType = 0;
  uint16_t fFlags = 0;
  int32_t fFilterSet = -1;
  std::vector<TLookupSub> fSubs;
  int64_t fSize = 0;      // of its subtables' own bytes
  int64_t fOptiSize = 0;  // of the shared parts they add, measured with an optimizer of the lookup's
  bool fExtended = false;
  // The earlier equal lookup whose Lookup table this one shares; nullptr when it has its own.
  TLookup* fDupe = nullptr;
  int64_t fOffset = 0;  // of its Lookup table from the LookupList's start
  // Where its Offset16s to the subtables lie in the LookupList.
  int64_t fSubOffsetsAt = 0;
  int64_t TableSize() const { return 6 + 2 * static_cast<int64_t>(fSubs.size()) + (fFilterSet >= 0 ? 2 : 0); }
  // Same type, flags, filter set and subtable bytes.
  bool SameContent(const TLookup& aOther) const {
    if (fType != aOther.fType || fFlags != aOther.fFlags || fFilterSet != aOther.fFilterSet || fSubs.size() != aOther.fSubs.size())
      return false;
    for (size_t i = 0; i < fSubs.size(); ++i)
      if (fSubs[i].fStream != aOther.fSubs[i].fStream) return false;
    return true;
  }
  // What making it an extension lookup moves out of the subtable area.
  int64_t ExtensionSaving() const { return fSize + fOptiSize - 8 * static_cast<int64_t>(fSubs.size()); }
};

// Lookups that have their own Lookup table.
class TLookupRefList : public std::vector<TLookup*> {
 public:
  // Largest extension saving first; equal savings keep their order.
  void SortByStreamSize() {
    std::stable_sort(begin(), end(), [](const TLookup* a, const TLookup* b) { return a->ExtensionSaving() > b->ExtensionSaving(); });
  }
};

class TLookupObjectList : public std::vector<std::unique_ptr<TLookup>> {
 public:
  // The bytes of the LookupList's header and of the Lookup tables (twins not counted).
  int64_t ListHeaderSize() const { return 2 + 2 * static_cast<int64_t>(size()); }
  int64_t fLookupHeaderSize = 0;
  // How far the Lookup tables alone pass 65,535 bytes, in steps of 5 percent (half to even).
  int64_t fOverrunPercentage = 0;
  // The planned size of the subtable area before its shared parts: the subtables of the lookups
  // written normally and the 8-byte extension subtables of the others.
  int64_t fOptimizerOffset = 0;
  // The index of each written lookup in the LookupList.
  std::unordered_map<const TAbstractFeatureSetLookup*, int32_t> fIndex;

  int32_t IndexOf(const TAbstractFeatureSetLookup* aLookup) const {
    auto it = fIndex.find(aLookup);
    return it == fIndex.end() ? -1 : it->second;
  }
  // An earlier lookup that matches aLookup (the same kind, flags, filter class and matching
  // subtables, TAbstractFeatureSetLookup::Matches), found among the earlier lookups that write the
  // same bytes; nullptr when there is none.
  TLookup* FindSame(const TLookup& aLookup) {
    size_t h = std::hash<uint64_t>()((uint64_t{aLookup.fType} << 48) ^ (uint64_t{aLookup.fFlags} << 32) ^
                                     static_cast<uint32_t>(aLookup.fFilterSet));
    for (const TLookupSub& s : aLookup.fSubs)
      h = h * 1000003u ^ std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(s.fStream.data()), s.fStream.size()));
    std::vector<TLookup*>& same = fByContent[h];
    for (TLookup* earlier : same)
      if (earlier->SameContent(aLookup) && earlier->fLookup->Matches(*aLookup.fLookup)) return earlier;
    same.push_back(const_cast<TLookup*>(&aLookup));
    return nullptr;
  }

 private:
  std::unordered_map<size_t, std::vector<TLookup*>> fByContent;
};

// ---- the ScriptList ----

// The bytes of a LangSys table and its place from the ScriptList's start.
struct TLangSysTable {
  TBytes fStream;
  int64_t fOffset = 0;
};

// The distinct LangSys tables, in the order they were first made.
class TLangSysTables : public std::vector<std::unique_ptr<TLangSysTable>> {
 public:
  // The earlier table of the same bytes; nullptr when there is none.
  TLangSysTable* FindSame(const TBytes& aStream) const {
    auto it = fByBytes.find(aStream);
    return it == fByBytes.end() ? nullptr : it->second;
  }
  // The LangSys table of a language system: the feature indexes of its features of the table, in
  // its order; nullptr when it has none and the table did not list it when it was read.
  TLangSysTable* Force(const TOpenTypeFeatureLanguage& aLanguage, TLookupType aTable,
                       const std::unordered_map<const TOpenTypeFeature*, uint16_t>& aFeatureIndex) {
    std::vector<uint16_t> indices;
    for (const TOpenTypeFeature* f : aLanguage.Features())
      if (auto it = aFeatureIndex.find(f); it != aFeatureIndex.end()) indices.push_back(it->second);
    if (indices.empty() && !(aLanguage.ReadFromTables() & (1u << aTable))) return nullptr;
    TMemoryStream s;
    WriteUInt16BE(s, 0);       // lookupOrderOffset
    WriteUInt16BE(s, 0xFFFF);  // no required feature
    WriteUInt16BE(s, static_cast<uint16_t>(indices.size()));
    for (uint16_t i : indices) WriteUInt16BE(s, i);
    if (TLangSysTable* same = FindSame(s.Bytes())) return same;
    auto table = std::make_unique<TLangSysTable>();
    table->fStream = s.Bytes();
    TLangSysTable* made = table.get();
    fByBytes.emplace(made->fStream, made);
    push_back(std::move(table));
    return made;
  }

 private:
  std::map<TBytes, TLangSysTable*> fByBytes;
};

struct TLangSysRecord {
  uint32_t fTag = 0;
  TLangSysTable* fLangSysTable = nullptr;
};

class TLangSysRecords : public std::vector<std::unique_ptr<TLangSysRecord>> {
 public:
  // The same count and, position by position, the same record objects.
  bool EqualsEx(const TLangSysRecords& aOther) const {
    return size() == aOther.size() &&
           std::equal(begin(), end(), aOther.begin(), [](const auto& a, const auto& b) { return a.get() == b.get(); });
  }
};

struct TScriptTable {
  TLangSysTable* fDefaultLangSysTable = nullptr;
  TLangSysRecords fLangSysRecords;
  int64_t fOffset = 0;  // from the ScriptList's start
  int64_t CalcSize() const { return 4 + 6 * static_cast<int64_t>(fLangSysRecords.size()); }
};

class TScriptTables : public std::vector<std::unique_ptr<TScriptTable>> {
 public:
  // The earlier table with the same default LangSys table and the same record objects; nullptr
  // when none. Every script makes records of its own, so only Script tables without language
  // records are shared: two scripts with equal tagged language systems keep two Script tables,
  // which point at the same LangSys tables.
  TScriptTable* FindSame(const TScriptTable& aTable) const {
    for (const auto& t : *this)
      if (t->fDefaultLangSysTable == aTable.fDefaultLangSysTable && t->fLangSysRecords.EqualsEx(aTable.fLangSysRecords)) return t.get();
    return nullptr;
  }
};

struct TScriptRecord {
  uint32_t fTag = 0;
  TScriptTable* fScriptTable = nullptr;
};

// The scripts written: byte-identical LangSys tables are written once, after all Script tables;
// Script tables with the same default and no language records are written once.
class TScriptRecords : public std::vector<TScriptRecord> {
 public:
  TScriptRecords(TLookupType aTable, const std::unordered_map<const TOpenTypeFeature*, uint16_t>& aFeatureIndex)
      : fTable(aTable), fFeatureIndex(aFeatureIndex) {}

  // A script is written when some language system of it is; those that only repeat the default
  // one are left to it. The script's own list of language systems is sorted by tag first (the
  // model keeps that order), and they are written in it.
  void AddScript(TOpenTypeFeatureScript& aScript) {
    auto table = std::make_unique<TScriptTable>();
    if (aScript.DefaultLanguage()) table->fDefaultLangSysTable = fLangSysTables.Force(*aScript.DefaultLanguage(), fTable, fFeatureIndex);
    aScript.Languages().Sort([](const TOpenTypeFeatureLanguage* a, const TOpenTypeFeatureLanguage* b) {
      return TagOrder(a->Tag().Tag) < TagOrder(b->Tag().Tag);
    });
    for (const TOpenTypeFeatureLanguage* l : aScript.Languages()) {
      if (l->IsDefault()) continue;
      if (TLangSysTable* t = fLangSysTables.Force(*l, fTable, fFeatureIndex))
        table->fLangSysRecords.push_back(std::make_unique<TLangSysRecord>(TLangSysRecord{l->Tag().Tag, t}));
    }
    if (!table->fDefaultLangSysTable && table->fLangSysRecords.empty()) return;
    if (table->fDefaultLangSysTable &&
        std::all_of(table->fLangSysRecords.begin(), table->fLangSysRecords.end(),
                    [&](const auto& aRecord) { return aRecord->fLangSysTable == table->fDefaultLangSysTable; }))
      table->fLangSysRecords.clear();
    TScriptTable* used = fScriptTables.FindSame(*table);
    if (!used) {
      used = table.get();
      fScriptTables.push_back(std::move(table));
    }
    push_back({aScript.Tag().Signature, used});
  }

  void SaveToStream(TMemoryStream& aStream) {
    int64_t next = 2 + 6 * static_cast<int64_t>(size());
    for (auto& t : fScriptTables) {
      t->fOffset = next;
      next += t->CalcSize();
    }
    for (auto& t : fLangSysTables) {
      t->fOffset = next;
      next += static_cast<int64_t>(t->fStream.size());
    }
    WriteUInt16BE(aStream, static_cast<uint16_t>(size()));
    for (const TScriptRecord& r : *this) {
      WriteTagValue(aStream, r.fTag);
      WriteUInt16BE(aStream, Offset16(r.fScriptTable->fOffset, "ScriptList"));
    }
    for (const auto& t : fScriptTables) {
      const int64_t base = t->fOffset;
      WriteUInt16BE(aStream, t->fDefaultLangSysTable ? Offset16(t->fDefaultLangSysTable->fOffset - base, "Script") : 0);
      WriteUInt16BE(aStream, static_cast<uint16_t>(t->fLangSysRecords.size()));
      for (const auto& r : t->fLangSysRecords) {
        WriteTagValue(aStream, r->fTag);
        WriteUInt16BE(aStream, Offset16(r->fLangSysTable->fOffset - base, "LangSys"));
      }
    }
    for (const auto& t : fLangSysTables) Append(aStream, t->fStream);
  }

 private:
  TLookupType fTable;
  const std::unordered_map<const TOpenTypeFeature*, uint16_t>& fFeatureIndex;
  TScriptTables fScriptTables;
  TLangSysTables fLangSysTables;
};

// The ScriptList of a table: its scripts in tag order.
class TOTLFScriptList {
 public:
  TOTLFScriptList(TOpenTypeFeatureSet& aFeatureSet, TLookupType aTable, const std::unordered_map<const TOpenTypeFeature*, uint16_t>& aFeatureIndex)
      : fFeatureSet(aFeatureSet), fRecords(aTable, aFeatureIndex) {}
  void SaveToStream(TMemoryStream& aStream) {
    std::vector<TOpenTypeFeatureScript*> scripts(fFeatureSet.Scripts().begin(), fFeatureSet.Scripts().end());
    std::stable_sort(scripts.begin(), scripts.end(), [](const TOpenTypeFeatureScript* a, const TOpenTypeFeatureScript* b) {
      return TagOrder(a->Tag().Signature) < TagOrder(b->Tag().Signature);
    });
    for (TOpenTypeFeatureScript* s : scripts) fRecords.AddScript(*s);
    fRecords.SaveToStream(aStream);
  }

 private:
  TOpenTypeFeatureSet& fFeatureSet;
  TScriptRecords fRecords;
};

TOpenTypeFeatureSetWriter::TOpenTypeFeatureSetWriter(TOpenTypeFeatureSet& aFeatureSet, TLookupType aTable, TItemVariationStore* aStore)
    : fFeatureSet(aFeatureSet), fTable(aTable), fStore(aStore) {}

TOpenTypeFeatureSetWriter::~TOpenTypeFeatureSetWriter() = default;

uint16_t TOpenTypeFeatureSetWriter::ExtensionLookupType(const TAbstractFeatureSetLookup& aLookup) {
  return aLookup.IsGPOS() ? 9 : 7;
}

void TOpenTypeFeatureSetWriter::RaiseTooManyFeatures() const {
  const int64_t overrun = fHelper->fOverrunPercentage;
  RaiseError(Format("The font contains too many OpenType features. Try to reduce the number of lookups, subtables, and rules%s.",
                    {overrun > 0 ? Format(" by %d percent", {overrun}) : std::string()}));
}

TSubTableWriteContext TOpenTypeFeatureSetWriter::SubTableContext() const {
  TSubTableWriteContext context;
  context.FeatureSet = &fFeatureSet;
  context.Store = fTable == ltGPOS ? fStore : nullptr;
  context.LookupIndex = [plan = fHelper.get()](const TAbstractFeatureSetLookup* aLookup) { return plan->IndexOf(aLookup); };
  return context;
}

void TOpenTypeFeatureSetWriter::BuildLookupPlan() {
  TOpenTypeFeatureSet& set = fFeatureSet;
  fHelper = std::make_unique<TLookupObjectList>();
  TLookupObjectList& plan = *fHelper;
  const std::unordered_set<const TAbstractFeatureSetLookup*> inReverse = ReverseOnlyLookups(set);
  for (TAbstractFeatureSetLookup* l : set.Lookups()) {
    if (!InTable(*l, fTable) || inReverse.count(l)) continue;
    const uint16_t type = WrittenLookupType(*l);
    if (type == 0) {
      // A lookup of no OpenType type is left out rather than written as type 0.
      TWarningCollector::Add("Unable to determine lookup type! The lookup \"" + l->Name() + "\" is not written.");
      continue;
    }
    plan.fIndex.emplace(l, static_cast<int32_t>(plan.size()));
    plan.push_back(std::make_unique<TLookup>(l));
    plan.back()->fType = type;
  }
  const TSubTableWriteContext context = SubTableContext();
  for (auto& p : plan) {
    TAbstractFeatureSetLookup& l = *p->fLookup;
    l.RemoveEmptySubTables();
    l.SubTables().ForEach([](TAbstractFeatureSetLookupSub& s) {
      if (dynamic_cast<TAbstractGSUBSimpleLookupSub*>(&s)) s.SortItems();
    });
    SplitSubTablesForSave(l);
    p->fFlags = WriteLookupFlag(l, p->fFilterSet);
    // Each subtable written alone, with its shared parts; then its own bytes measured with an
    // optimizer of the lookup, which tells what the shared parts of all its subtables add.
    for (TAbstractFeatureSetLookupSub* s : l.SubTables())
      for (TBytes& b : WriteSubTable(*s, context)) p->fSubs.push_back({s, std::move(b)});
    TTableOptimizer measure;
    std::vector<int64_t> measured;
    for (TAbstractFeatureSetLookupSub* s : l.SubTables()) {
      TMemoryStream alone;
      const std::vector<int64_t> starts = WriteSubTableInto(*s, context, alone, measure);
      for (size_t k = 0; k < starts.size(); ++k) measured.push_back((k + 1 < starts.size() ? starts[k + 1] : alone.Size()) - starts[k]);
    }
    if (measured.size() != p->fSubs.size()) RaiseFontException("Lookup Size Mismatch!");
    for (size_t i = 0; i < measured.size(); ++i) {
      p->fSubs[i].fSize = measured[i];
      p->fSize += measured[i];
    }
    try {
      p->fOptiSize = measure.StreamSize();
    } catch (const TableOptimizerOffsetException&) {
      // Parts of its subtables together lie too far apart to be measured as one: what each
      // subtable's own parts take.
      p->fOptiSize = 0;
      for (const TLookupSub& sub : p->fSubs) p->fOptiSize += static_cast<int64_t>(sub.fStream.size()) - sub.fSize;
    }
    if (p->fSubs.size() > 0xFFFF) RaiseError("Internal error: LookupSize calculation failed");
  }
  // Equal lookups share the first one's Lookup table.
  for (auto& p : plan) p->fDupe = plan.FindSame(*p);
  const int64_t listHeader = plan.ListHeaderSize();
  for (auto& p : plan) {
    if (p->fDupe) {
      p->fOffset = p->fDupe->fOffset;
      continue;
    }
    p->fOffset = listHeader + plan.fLookupHeaderSize;
    plan.fLookupHeaderSize += p->TableSize();
  }
  plan.fOverrunPercentage =
      5 * static_cast<int64_t>(std::nearbyint(20.0 * (static_cast<double>(plan.fLookupHeaderSize) / 65535.0 - 1.0)));
  // The LookupList's 16-bit offsets must reach every Lookup table.
  for (const auto& p : plan)
    if (p->fOffset > 0xFFFF) RaiseTooManyFeatures();
  // Extension lookups, largest saving first, while the Lookup tables, the subtables and their
  // shared parts pass 65,535 bytes (then every offset of the subtable area fits its field).
  TLookupRefList bySaving;
  for (auto& p : plan)
    if (!p->fDupe) bySaving.push_back(p.get());
  bySaving.SortByStreamSize();
  fExtendedCount = 0;
  int64_t total = plan.fLookupHeaderSize;
  for (const TLookup* p : bySaving) total += p->fSize + p->fOptiSize;
  for (TLookup* p : bySaving) {
    if (total <= 0xFFFF) break;
    total -= p->ExtensionSaving();
    p->fExtended = true;
    ++fExtendedCount;
  }
  // A guard: every subtable lies within 65,535 bytes of its Lookup table (more lookups extended,
  // in the same order, should one not).
  auto fits = [&]() {
    int64_t at = listHeader + plan.fLookupHeaderSize;
    for (const auto& p : plan) {
      if (p->fDupe) continue;
      for (const TLookupSub& s : p->fSubs) {
        if (at - p->fOffset > 0xFFFF) return false;
        at += p->fExtended ? 8 : s.GetSize();
      }
    }
    return true;
  };
  for (size_t k = 0; !fits(); ++k) {
    if (k >= bySaving.size()) RaiseTooManyFeatures();
    if (bySaving[k]->fExtended) continue;
    bySaving[k]->fExtended = true;
    ++fExtendedCount;
  }
  plan.fOptimizerOffset = 0;
  for (const TLookup* p : bySaving) plan.fOptimizerOffset += p->fExtended ? 8 * static_cast<int64_t>(p->fSubs.size()) : p->fSize;
}

uint16_t TOpenTypeFeatureSetWriter::WriteLookupFlag(TAbstractFeatureSetLookup& aLookup, int32_t& aFilterSet) {
  // The mark attachment type byte is not written: attachment classes travel as filter classes.
  aLookup.UpdateFlags();
  if (TGlyphClass* filter = aLookup.FilterClass()) aFilterSet = fFeatureSet.FilterClasses().AddUnique(filter);
  return static_cast<uint16_t>((aLookup.Flags() & 0xEF) | (aFilterSet >= 0 ? lfUseMarkFilteringSet : 0));
}

void TOpenTypeFeatureSetWriter::WriteLookup(TLookup& aLookup) {
  TMemoryStream& s = fLookupStream;
  WriteUInt16BE(s, aLookup.fExtended ? ExtensionLookupType(*aLookup.fLookup) : aLookup.fType);
  WriteUInt16BE(s, aLookup.fFlags);
  WriteUInt16BE(s, static_cast<uint16_t>(aLookup.fSubs.size()));
  aLookup.fSubOffsetsAt = s.Position();
  for (size_t k = 0; k < aLookup.fSubs.size(); ++k) WriteUInt16BE(s, 0);
  if (aLookup.fFilterSet >= 0) WriteUInt16BE(s, static_cast<uint16_t>(aLookup.fFilterSet));
}

void TOpenTypeFeatureSetWriter::WriteSubTableOffset(const TLookup& aLookup, size_t aIndex, int64_t aAreaPosition) {
  // The subtable area follows the LookupList's header and the Lookup tables.
  const int64_t distance = fHelper->ListHeaderSize() + fLookupListSize + aAreaPosition - aLookup.fOffset;
  if (distance > 0xFFFF) RaiseTooManyFeatures();
  PutUInt16At(fLookupStream.Bytes(), aLookup.fSubOffsetsAt + 2 * static_cast<int64_t>(aIndex), static_cast<uint16_t>(distance));
}

void TOpenTypeFeatureSetWriter::WriteSubTables(TMemoryStream& aStream, TLookup& aLookup, TTableOptimizer& aOptimizer,
                                               const std::function<void(size_t, int64_t)>& aPlaced) {
  const TSubTableWriteContext context = SubTableContext();
  size_t k = 0;
  for (TAbstractFeatureSetLookupSub* s : aLookup.fLookup->SubTables()) {
    const std::vector<int64_t> starts = WriteSubTableInto(*s, context, aStream, aOptimizer);
    for (size_t i = 0; i < starts.size(); ++i, ++k) {
      const int64_t end = i + 1 < starts.size() ? starts[i + 1] : aStream.Size();
      if (k >= aLookup.fSubs.size() || end - starts[i] != aLookup.fSubs[k].GetSize()) RaiseFontException("Lookup Size Mismatch!");
      aPlaced(k, starts[i]);
    }
  }
  if (k != aLookup.fSubs.size()) RaiseFontException("Lookup Size Mismatch!");
}

void TOpenTypeFeatureSetWriter::WriteExtensionSubTables(TLookup& aLookup) {
  for (size_t k = 0; k < aLookup.fSubs.size(); ++k) {
    WriteSubTableOffset(aLookup, k, fSubTableStream.Size());
    aLookup.fSubs[k].fLookupOffset = fSubTableStream.Size();
    Append(fSubTableStream, TBytes(8, 0));  // filled by WriteExtensionRecords
  }
  // The real subtables in the extension area, their shared parts after the lookup's last one;
  // when one of those lies too far from its subtable, each subtable with its own parts after it.
  const int64_t before = fExtensionStream.Size();
  try {
    TTableOptimizer shared(&fExtensionStream, before);
    WriteSubTables(fExtensionStream, aLookup, shared, [&](size_t k, int64_t aAt) { aLookup.fSubs[k].fExtensionOffset = aAt; });
    shared.ProcessAll(fExtensionStream);
  } catch (const TableOptimizerOffsetException&) {
    fExtensionStream.SetSize(before);
    for (TLookupSub& s : aLookup.fSubs) {
      s.fExtensionOffset = fExtensionStream.Size();
      Append(fExtensionStream, s.fStream);
    }
  }
}

void TOpenTypeFeatureSetWriter::WriteExtensionRecords() {
  // The extension area follows the subtable area.
  const int64_t area = fSubTableStream.Size();
  for (const auto& p : *fHelper) {
    if (p->fDupe || !p->fExtended) continue;
    for (const TLookupSub& s : p->fSubs) {
      const int64_t distance = area + s.fExtensionOffset - s.fLookupOffset;
      if (distance > 0xFFFFFFFFll)
        throw TableOptimizerOffsetException(Format("Extension Offset out of ofuint32 bounds (%d)!", {distance}));
      fSubTableStream.Seek(s.fLookupOffset, TSeekOrigin::soBeginning);
      WriteUInt16BE(fSubTableStream, 1);
      WriteUInt16BE(fSubTableStream, p->fType);
      WriteUInt32BE(fSubTableStream, static_cast<uint32_t>(distance));
    }
  }
  fSubTableStream.Seek(0, TSeekOrigin::soEnd);
}

TBytes TOpenTypeFeatureSetWriter::WriteLookupList() {
  BuildLookupPlan();
  TLookupObjectList& plan = *fHelper;
  fLookupListSize = plan.fLookupHeaderSize;
  // The Lookup tables, one after another.
  for (auto& p : plan)
    if (!p->fDupe) WriteLookup(*p);
  if (fLookupStream.Size() != fLookupListSize) RaiseError("Internal error: LookupSize calculation failed");
  // The subtable area: the subtables of the lookups written normally and the extension subtables
  // of the others, in lookup order, with one optimizer whose shared parts (equal composites of any
  // of them written once) follow the whole area; the extension lookups' real subtables go to the
  // extension area.
  TTableOptimizer optimizer(&fSubTableStream, 0);
  for (auto& p : plan) {
    if (p->fDupe) continue;
    if (p->fExtended) {
      WriteExtensionSubTables(*p);
      continue;
    }
    WriteSubTables(fSubTableStream, *p, optimizer, [&](size_t k, int64_t aAt) { WriteSubTableOffset(*p, k, aAt); });
  }
  if (fSubTableStream.Size() != plan.fOptimizerOffset) RaiseError("Feature Optimizer Mismatch.");
  optimizer.ProcessAll(fSubTableStream);
  WriteExtensionRecords();
  // Assembly: header, Lookup tables, subtable area, extension area.
  TMemoryStream list;
  WriteUInt16BE(list, static_cast<uint16_t>(plan.size()));
  for (const auto& p : plan) WriteUInt16BE(list, Offset16(p->fOffset, "LookupList"));
  if (list.Size() != plan.ListHeaderSize()) RaiseError("Internal error: LookupListSize calculation failed");
  Append(list, fLookupStream.Bytes());
  Append(list, fSubTableStream.Bytes());
  fExtensionOffset = list.Size();
  Append(list, fExtensionStream.Bytes());
  return list.Bytes();
}

// A feature belongs to the table when it reaches a lookup of it, or a feature variation puts such
// a feature in its place; one without any lookup (parameters only, or one that only a variation
// fills) goes to both tables.
bool TOpenTypeFeatureSetWriter::ReachesLookups(const TOpenTypeFeature& aFeature) const {
  return std::any_of(aFeature.Lookups().begin(), aFeature.Lookups().end(),
                     [&](const TAbstractFeatureSetLookup* l) { return fHelper->fIndex.count(l) > 0; });
}

TBytes TOpenTypeFeatureSetWriter::WriteFeature(const TOpenTypeFeature& aFeature) const {
  std::vector<uint16_t> indices;
  for (const TAbstractFeatureSetLookup* l : aFeature.Lookups())
    if (const int32_t i = fHelper->IndexOf(l); i >= 0) indices.push_back(static_cast<uint16_t>(i));
  // In the feature's order; a lookup the feature lists twice is written twice, as it is read.
  const TBytes params = FeatureParamsBytes(fFeatureSet, aFeature);
  TMemoryStream s;
  WriteUInt16BE(s, params.empty() ? 0 : static_cast<uint16_t>(4 + 2 * indices.size()));
  WriteUInt16BE(s, static_cast<uint16_t>(indices.size()));
  for (uint16_t i : indices) WriteUInt16BE(s, i);
  Append(s, params);
  return s.Bytes();
}

TBytes TOpenTypeFeatureSetWriter::WriteFeatureList() {
  TOpenTypeFeatureSet& set = fFeatureSet;
  fFeatures.clear();
  fFeatureIndex.clear();
  for (TOpenTypeFeature* f : set.Features()) {
    bool mine = ReachesLookups(*f) || f->Lookups().IsEmpty();
    for (TOpenTypeFeatureVariation* v : set.Variations())
      for (const TVarFeatureSubstitution* sub : v->Substitutions())
        mine = mine || (sub->FeatureFrom() == f && sub->FeatureTo() && ReachesLookups(*sub->FeatureTo()));
    if (mine) fFeatures.push_back(f);
  }
  std::stable_sort(fFeatures.begin(), fFeatures.end(),
                   [](const TOpenTypeFeature* a, const TOpenTypeFeature* b) { return TagOrder(a->Tag().Tag) < TagOrder(b->Tag().Tag); });
  for (size_t i = 0; i < fFeatures.size(); ++i) fFeatureIndex.emplace(fFeatures[i], static_cast<uint16_t>(i));
  TMemoryStream list;
  WriteUInt16BE(list, static_cast<uint16_t>(fFeatures.size()));
  std::vector<TBytes> tables;
  int64_t at = 2 + 6 * static_cast<int64_t>(fFeatures.size());
  for (const TOpenTypeFeature* f : fFeatures) {
    tables.push_back(WriteFeature(*f));
    WriteTagValue(list, f->Tag().Tag);
    WriteUInt16BE(list, Offset16(at, "FeatureList"));
    at += static_cast<int64_t>(tables.back().size());
  }
  for (const TBytes& b : tables) Append(list, b);
  return list.Bytes();
}

TBytes TOpenTypeFeatureSetWriter::WriteScriptList() {
  TMemoryStream list;
  TOTLFScriptList(fFeatureSet, fTable, fFeatureIndex).SaveToStream(list);
  return list.Bytes();
}

TBytes TOpenTypeFeatureSetWriter::WriteFeatureVariations() {
  TOpenTypeFeatureSet& set = fFeatureSet;
  TMemoryStream variations;
  TVariationAxes& axes = set.FontContainer().Axes();
  // A substitution of the table: its feature is written and one of the two features reaches the
  // table's lookups, or neither reaches any lookup.
  auto substitutionOfTable = [&](const TVarFeatureSubstitution* aSub) {
    const TOpenTypeFeature *from = aSub->FeatureFrom(), *to = aSub->FeatureTo();
    if (!to || !fFeatureIndex.count(from)) return false;
    return ReachesLookups(*from) || ReachesLookups(*to) || (from->Lookups().IsEmpty() && to->Lookups().IsEmpty());
  };
  std::vector<TOpenTypeFeatureVariation*> records;
  // Only a variable font (one with axes in use: fvar lists those) gets conditions on its axes.
  if (axes.Used() > 0)
    for (TOpenTypeFeatureVariation* v : set.Variations()) {
      bool mine = v->Substitutions().IsEmpty();
      for (const TVarFeatureSubstitution* s : v->Substitutions()) mine = mine || substitutionOfTable(s);
      if (mine) records.push_back(v);
    }
  if (records.empty()) return {};
  TTableOptimizer opt(&variations, 0);
  WriteUInt16BE(variations, 1);
  WriteUInt16BE(variations, 0);
  WriteUInt32BE(variations, static_cast<uint32_t>(records.size()));
  for (TOpenTypeFeatureVariation* v : records) {
    std::vector<TTableOptimizer::TFeatVarCondition> conditions;
    for (const TVarCondition* cond : v->Conditions()) {
      int32_t axis = 0;
      while (axis < axes.Count() && &axes[axis] != cond->Axis()) ++axis;
      conditions.push_back({static_cast<uint16_t>(axis), cond->NormalizedMinValue(), cond->NormalizedMaxValue()});
    }
    WriteUInt32BE(variations, opt.OptStoreFeatVarConditionSet(variations, variations.Position(), conditions));
    v->Substitutions().SortAndRemoveDupes();
    std::vector<const TVarFeatureSubstitution*> mine;
    for (const TVarFeatureSubstitution* s : v->Substitutions())
      if (substitutionOfTable(s)) mine.push_back(s);
    std::stable_sort(mine.begin(), mine.end(), [&](const auto* a, const auto* b) {
      return fFeatureIndex.at(a->FeatureFrom()) < fFeatureIndex.at(b->FeatureFrom());
    });
    std::vector<std::pair<uint16_t, TBytes>> substitutions;
    for (const TVarFeatureSubstitution* s : mine) substitutions.emplace_back(fFeatureIndex.at(s->FeatureFrom()), WriteFeature(*s->FeatureTo()));
    WriteUInt32BE(variations, opt.OptStoreFeatVarFeatureSubst(variations, variations.Position(), substitutions));
  }
  opt.ProcessAll(variations);
  return variations.Bytes();
}

TBytes TOpenTypeFeatureSetWriter::SaveToBytes() {
  fFeatureSet.PrepareForSave();
  const TBytes lookupList = WriteLookupList();
  const TBytes featureList = WriteFeatureList();
  const TBytes scriptList = WriteScriptList();
  const TBytes variations = WriteFeatureVariations();
  const bool withVariations = !variations.empty();
  const int64_t header = withVariations ? 14 : 10;
  TMemoryStream out;
  WriteUInt16BE(out, 1);
  WriteUInt16BE(out, withVariations ? 1 : 0);
  const int64_t scriptAt = header, featureAt = scriptAt + static_cast<int64_t>(scriptList.size());
  const int64_t lookupAt = featureAt + static_cast<int64_t>(featureList.size());
  WriteUInt16BE(out, Offset16(scriptAt, "ScriptList"));
  WriteUInt16BE(out, Offset16(featureAt, "FeatureList"));
  WriteUInt16BE(out, Offset16(lookupAt, "LookupList"));
  if (withVariations) {
    const int64_t variationsAt = lookupAt + static_cast<int64_t>(lookupList.size());
    if (variationsAt > 0xFFFFFFFFll)
      throw TableOptimizerOffsetException(Format("FeatureVariations Offset out of ofuint32 bounds (%d)!", {variationsAt}));
    WriteUInt32BE(out, static_cast<uint32_t>(variationsAt));
  }
  Append(out, scriptList);
  Append(out, featureList);
  Append(out, lookupList);
  Append(out, variations);
  return out.Bytes();
}

void TOpenTypeFeatureSet::SaveToFontStream(TStream& aStream, TItemVariationStore* aStore) {
  bool gsub = false, gpos = false;
  for (const TAbstractFeatureSetLookup* l : *fLookups) {
    gsub = gsub || InTable(*l, ltGSUB);
    gpos = gpos || InTable(*l, ltGPOS);
  }
  if (gsub && gpos) RaiseError("The feature set holds GSUB and GPOS lookups: name the table to write");
  SaveToFontStream(aStream, gpos ? ltGPOS : ltGSUB, aStore);
}

void TOpenTypeFeatureSet::SaveToFontStream(TStream& aStream, TLookupType aTable, TItemVariationStore* aStore) {
  TOpenTypeFeatureSetWriter(*this, aTable, aStore).SaveToStream(aStream);
}

void TOpenTypeFeatureSet::SaveToFontGDEFStream(TStream& aStream, TItemVariationStore* aStore) {
  TGDEFOpenTypeFeatureSetWriter(*this, aStore).SaveToStream(aStream);
}

// ---- GDEF ----

void TGDEFOpenTypeFeatureSetWriter::SaveToStream(TStream& aStream) {
  const TBytes out = SaveToBytes();
  aStream.Write(out.data(), static_cast<int64_t>(out.size()));
}

TBytes TGDEFOpenTypeFeatureSetWriter::SaveToBytes() {
  TOpenTypeFeatureSet& set = fFeatureSet;
  TLayoutFont& font = set.FontContainer();
  // Glyph classes from the glyphs' OpenType types.
  TOTClassDef glyphClasses;
  bool anyClass = false;
  if (auto* shaping = dynamic_cast<TShapingFont*>(&font)) {
    // Each glyph index is met once: every glyph is added to the class of its type.
    for (int32_t g = 0; g < shaping->GlyphCount(); ++g) {
      const TGlyphOpenTypeType type = shaping->Glyph(g)->OTTypeUsed();
      if (type < gotBase || type > gotComponent) continue;
      glyphClasses.AddSingle(static_cast<int32_t>(type), static_cast<uint16_t>(g));
      anyClass = true;
    }
  }
  // Ligature carets from the anchor class named "caret" (base side).
  TMemoryStream carets;
  if (TAnchorClass* caret = set.AnchorClasses().FindClass("caret")) {
    TOpenTypeCoverageTable coverage;
    std::vector<const TVarAnchorSet*> sets;
    for (int32_t g = 0; g < font.GlyphCount(); ++g)
      if (const TVarAnchorSet* s = set.Anchors().FindAnchorSet(font.Glyph(g), caret, false)) {
        coverage.Add(static_cast<uint16_t>(g));
        sets.push_back(s);
      }
    if (coverage.Count() > 0) {
      TTableOptimizer opt(&carets, 0);
      TMemoryStream cov;
      coverage.SaveToStream(cov);
      opt.OptStoreInstant(carets, cov.Bytes(), "TTableOptimizerCoverage");
      WriteUInt16BE(carets, static_cast<uint16_t>(coverage.Count()));
      for (const TVarAnchorSet* s : sets) {
        TTableOptimizerBase* ligGlyph = opt.NewComposite("TTableOptimizerLigatureGlyph", true);
        const TVarAnchorLayerPrimary* layer = s->AnchorsLayers().DefaultMaster();
        const int32_t n = layer ? layer->Anchors().Count() : 0;
        TMemoryStream b;
        WriteUInt16BE(b, static_cast<uint16_t>(n));
        for (int32_t k = 0; k < n; ++k) {
          TOTGPOSAnchor* a = nullptr;
          const bool defined = layer->Anchors().ValidAnchor(k, a) && TOTGPOSAnchor::IsDefined(a);
          const int16_t x = defined ? a->fXCoord : 0;
          const std::optional<TVarValueRecord> row =
              defined && fStore ? StoreAnchorCoordinate(*fStore, set, *s, k, true) : std::nullopt;
          TMemoryStream value;
          WriteUInt16BE(value, row ? 3 : 1);
          WriteInt16BE(value, x);
          if (!row) {
            opt.AddChild(ligGlyph, b.Position(), ofuint16, opt.NewFlat(value.Bytes(), "TTableOptimizerCaret"));
          } else {
            TTableOptimizerBase* caret = opt.NewComposite("TTableOptimizerCaretFmt3", false);
            opt.AddChild(caret, value.Position(), ofuint16, opt.NewFlat(VariationIndexBytes(*row), "TTableOptimizerVariationIndex"));
            WriteUInt16BE(value, 0);
            caret->Bytes() = value.Bytes();
            opt.AddChild(ligGlyph, b.Position(), ofuint16, caret);
          }
          WriteUInt16BE(b, 0);
        }
        ligGlyph->Bytes() = b.Bytes();
        WriteUInt16BE(carets, static_cast<uint16_t>(opt.StoreComposite(carets, carets.Position(), ofuint16, ligGlyph)));
      }
      opt.ProcessAll(carets);
    }
  }
  TGlyphClassReferenceList& sets = set.FilterClasses();
  const bool store = fStore && !fStore->IsEmpty();
  const int64_t headerSize = store ? 18 : !sets.IsEmpty() ? 14 : 12;
  TMemoryStream out;
  out.SetSize(headerSize);
  out.Seek(0, TSeekOrigin::soEnd);
  int64_t classDefAt = 0, caretAt = 0, setsAt = 0, storeAt = 0;
  if (anyClass && glyphClasses.ClassCount() > 1) {
    classDefAt = out.Position();
    glyphClasses.SaveToStream(out);
  }
  if (carets.Size() > 0) {
    caretAt = out.Position();
    Append(out, carets.Bytes());
  }
  if (headerSize >= 14) {
    setsAt = out.Position();
    const int64_t start = setsAt;
    WriteUInt16BE(out, 1);
    WriteUInt16BE(out, static_cast<uint16_t>(sets.Count()));
    const int64_t offsets = out.Position();
    for (int32_t i = 0; i < sets.Count(); ++i) WriteUInt32BE(out, 0);
    for (int32_t i = 0; i < sets.Count(); ++i) {
      const int64_t here = out.Position();
      out.Seek(offsets + 4 * i, TSeekOrigin::soBeginning);
      WriteUInt32BE(out, static_cast<uint32_t>(here - start));
      out.Seek(0, TSeekOrigin::soEnd);
      std::vector<uint16_t> ids;
      for (const TLayoutGlyph* g : sets.Items(i)->Glyphs()) ids.push_back(static_cast<uint16_t>(g->GlyphIndex()));
      std::sort(ids.begin(), ids.end());
      ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      TOpenTypeCoverageTable coverage;
      for (uint16_t g : ids) coverage.Add(g);
      coverage.SaveToStream(out);
    }
  }
  if (store) {
    storeAt = out.Position();
    TBytes bytes;
    fStore->SaveToStream(bytes, font.Axes().Count());
    Append(out, bytes);
  }
  out.Seek(0, TSeekOrigin::soBeginning);
  WriteUInt16BE(out, 1);
  WriteUInt16BE(out, store ? 3 : headerSize == 14 ? 2 : 0);
  WriteUInt16BE(out, Offset16(classDefAt, "GlyphClassDef"));
  WriteUInt16BE(out, 0);  // no AttachList
  WriteUInt16BE(out, Offset16(caretAt, "LigCaretList"));
  WriteUInt16BE(out, 0);  // attachment classes travel as mark glyph sets
  if (headerSize >= 14) WriteUInt16BE(out, Offset16(setsAt, "MarkGlyphSetsDef"));
  if (store) WriteUInt32BE(out, static_cast<uint32_t>(storeAt));
  return out.Bytes();
}

TBytes WriteLayoutTable(TOpenTypeFeatureSet& aFeatureSet, TLookupType aTable, TItemVariationStore* aStore) {
  return TOpenTypeFeatureSetWriter(aFeatureSet, aTable, aStore).SaveToBytes();
}

TBytes WriteGDEFTable(TOpenTypeFeatureSet& aFeatureSet, TItemVariationStore* aStore) {
  return TGDEFOpenTypeFeatureSetWriter(aFeatureSet, aStore).SaveToBytes();
}

}  // namespace vm::fe
