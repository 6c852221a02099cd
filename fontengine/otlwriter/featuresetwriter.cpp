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

// One lookup as planned.
struct TPlannedLookup {
  TAbstractFeatureSetLookup* Lookup = nullptr;
  uint16_t Type = 0;
  uint16_t Flags = 0;
  int32_t FilterSet = -1;
  std::vector<TBytes> SubTables;
  int64_t Size = 0;  // of its subtables
  bool Extended = false;
  int32_t Dupe = -1;        // the earlier equal lookup whose Lookup table this one shares
  int64_t TableOffset = 0;  // of its Lookup table from the LookupList
  int64_t TableSize() const { return 6 + 2 * static_cast<int64_t>(SubTables.size()) + (FilterSet >= 0 ? 2 : 0); }
};

// The parameters' bytes of a feature ("size", "ssNN", "cvNN"), empty for none.
TBytes FeatureParamsBytes(TOpenTypeFeatureSet& aSet, const TOpenTypeFeature& aFeature) {
  TMemoryStream s;
  const uint32_t tag = aFeature.Tag().Tag;
  const char c0 = static_cast<char>(tag & 0xFF), c1 = static_cast<char>((tag >> 8) & 0xFF);
  const char c2 = static_cast<char>((tag >> 16) & 0xFF), c3 = static_cast<char>((tag >> 24) & 0xFF);
  const int32_t n = c2 >= '0' && c2 <= '9' && c3 >= '0' && c3 <= '9' ? (c2 - '0') * 10 + (c3 - '0') : -1;
  // Bytes the feature holds (read, or placed with the names by TFeatureParams::AddToName) win.
  if (!aFeature.FeatureParams().Bytes().empty()) return aFeature.FeatureParams().Bytes();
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

// A Feature table: params offset, lookup indices ascending, then the parameters.
TBytes FeatureTableBytes(TOpenTypeFeatureSet& aSet, const TOpenTypeFeature& aFeature,
                         const std::unordered_map<const TAbstractFeatureSetLookup*, int32_t>& aIndex, bool aParams) {
  std::vector<uint16_t> indices;
  for (const TAbstractFeatureSetLookup* l : aFeature.Lookups())
    if (auto it = aIndex.find(l); it != aIndex.end()) indices.push_back(static_cast<uint16_t>(it->second));
  // Ascending; a lookup the feature lists twice is written twice, as it is read, so that a feature
  // read back matches (and merges with) the features it matched before.
  std::sort(indices.begin(), indices.end());
  const TBytes params = aParams ? FeatureParamsBytes(aSet, aFeature) : TBytes();
  TMemoryStream s;
  WriteUInt16BE(s, params.empty() ? 0 : static_cast<uint16_t>(4 + 2 * indices.size()));
  WriteUInt16BE(s, static_cast<uint16_t>(indices.size()));
  for (uint16_t i : indices) WriteUInt16BE(s, i);
  Append(s, params);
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

bool InTable(const TAbstractFeatureSetLookup& aLookup, TLookupType aTable) {
  return aTable == ltGSUB ? aLookup.IsGSUB() : aLookup.IsGPOS();
}

}  // namespace

void TOpenTypeFeatureSetWriter::SaveToStream(TStream& aStream) {
  const TBytes out = SaveToBytes();
  if (!out.empty()) aStream.Write(out.data(), static_cast<int64_t>(out.size()));
}

TBytes TOpenTypeFeatureSetWriter::SaveToBytes() {
  TOpenTypeFeatureSet& set = fFeatureSet;
  set.PrepareForSave();
  // ---- the lookups of the table ----
  std::vector<TPlannedLookup> plan;
  std::unordered_map<const TAbstractFeatureSetLookup*, int32_t> index;
  const std::unordered_set<const TAbstractFeatureSetLookup*> inReverse = ReverseOnlyLookups(set);
  for (TAbstractFeatureSetLookup* l : set.Lookups()) {
    if (!InTable(*l, fTable) || inReverse.count(l)) continue;
    const uint16_t type = WrittenLookupType(*l);
    if (type == 0) {
      // A lookup of no OpenType type is left out rather than written as type 0.
      TWarningCollector::Add("Unable to determine lookup type! The lookup \"" + l->Name() + "\" is not written.");
      continue;
    }
    index.emplace(l, static_cast<int32_t>(plan.size()));
    TPlannedLookup p;
    p.Lookup = l;
    p.Type = type;
    plan.push_back(std::move(p));
  }
  TSubTableWriteContext context;
  context.FeatureSet = &set;
  context.Store = fTable == ltGPOS ? fStore : nullptr;
  context.LookupIndex = [&](const TAbstractFeatureSetLookup* aLookup) {
    auto it = index.find(aLookup);
    return it == index.end() ? -1 : it->second;
  };
  for (TPlannedLookup& p : plan) {
    TAbstractFeatureSetLookup& l = *p.Lookup;
    l.RemoveEmptySubTables();
    l.SubTables().ForEach([](TAbstractFeatureSetLookupSub& s) {
      if (dynamic_cast<TAbstractGSUBSimpleLookupSub*>(&s)) s.SortItems();
    });
    SplitSubTablesForSave(l);
    l.UpdateFlags();
    if (TGlyphClass* filter = l.FilterClass()) p.FilterSet = set.FilterClasses().AddUnique(filter);
    p.Flags = static_cast<uint16_t>((l.Flags() & 0xEF) | (p.FilterSet >= 0 ? lfUseMarkFilteringSet : 0));
    // Measured, then written: both passes must give the same bytes.
    std::vector<int64_t> measured;
    context.Measure = true;
    for (TAbstractFeatureSetLookupSub* s : l.SubTables())
      for (const TBytes& b : WriteSubTable(*s, context)) measured.push_back(static_cast<int64_t>(b.size()));
    context.Measure = false;
    for (TAbstractFeatureSetLookupSub* s : l.SubTables())
      for (TBytes& b : WriteSubTable(*s, context)) p.SubTables.push_back(std::move(b));
    if (measured.size() != p.SubTables.size()) RaiseFontException("Lookup Size Mismatch!");
    for (size_t i = 0; i < measured.size(); ++i) {
      if (measured[i] != static_cast<int64_t>(p.SubTables[i].size())) RaiseFontException("Lookup Size Mismatch!");
      p.Size += measured[i];
    }
    if (p.SubTables.size() > 0xFFFF) RaiseError("Internal error: LookupSize calculation failed");
  }
  // Equal lookups (same type, flags, filter set and subtables) share the first one's table.
  {
    std::unordered_map<size_t, std::vector<int32_t>> byHash;
    for (size_t i = 0; i < plan.size(); ++i) {
      TPlannedLookup& p = plan[i];
      size_t h = std::hash<uint64_t>()((uint64_t{p.Type} << 48) ^ (uint64_t{p.Flags} << 32) ^ static_cast<uint32_t>(p.FilterSet));
      for (const TBytes& b : p.SubTables)
        h = h * 1000003u ^ std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
      std::vector<int32_t>& same = byHash[h];
      for (int32_t j : same) {
        const TPlannedLookup& q = plan[static_cast<size_t>(j)];
        if (q.Type == p.Type && q.Flags == p.Flags && q.FilterSet == p.FilterSet && q.SubTables == p.SubTables) {
          p.Dupe = j;
          break;
        }
      }
      if (p.Dupe < 0) same.push_back(static_cast<int32_t>(i));
    }
  }
  // ---- the LookupList: extension lookups until every Offset16 fits ----
  const int64_t listHeader = 2 + 2 * static_cast<int64_t>(plan.size());
  int64_t tablesSize = 0;
  for (TPlannedLookup& p : plan) {
    if (p.Dupe >= 0) {
      p.TableOffset = plan[static_cast<size_t>(p.Dupe)].TableOffset;
      continue;
    }
    p.TableOffset = listHeader + tablesSize;
    tablesSize += p.TableSize();
  }
  const int64_t area = listHeader + tablesSize;
  // How far the Lookup tables alone pass 65,535 bytes, in steps of 5 percent (half to even).
  const int64_t overrun = 5 * static_cast<int64_t>(std::nearbyint(20.0 * (static_cast<double>(tablesSize) / 65535.0 - 1.0)));
  const auto tooMany = [&] {
    RaiseError(Format("The font contains too many OpenType features. Try to reduce the number of lookups, subtables, and rules%s.",
                      {overrun > 0 ? Format(" by %d percent", {overrun}) : std::string()}));
  };
  // The LookupList's 16-bit offsets must reach every Lookup table.
  for (const TPlannedLookup& p : plan)
    if (p.TableOffset > 0xFFFF) tooMany();
  auto fits = [&]() {
    int64_t at = area;
    for (const TPlannedLookup& p : plan) {
      if (p.Dupe >= 0) continue;
      for (const TBytes& b : p.SubTables) {
        if (at - p.TableOffset > 0xFFFF) return false;
        at += p.Extended ? 8 : static_cast<int64_t>(b.size());
      }
    }
    return true;
  };
  std::vector<size_t> bySaving;
  for (size_t i = 0; i < plan.size(); ++i)
    if (plan[i].Dupe < 0) bySaving.push_back(i);
  std::stable_sort(bySaving.begin(), bySaving.end(), [&](size_t a, size_t b) {
    return plan[a].Size - 8 * static_cast<int64_t>(plan[a].SubTables.size()) >
           plan[b].Size - 8 * static_cast<int64_t>(plan[b].SubTables.size());
  });
  fExtendedCount = 0;
  for (size_t k = 0; !fits(); ++k) {
    if (k >= bySaving.size()) tooMany();
    plan[bySaving[k]].Extended = true;
    ++fExtendedCount;
  }
  TMemoryStream lookupList;
  WriteUInt16BE(lookupList, static_cast<uint16_t>(plan.size()));
  for (const TPlannedLookup& p : plan) WriteUInt16BE(lookupList, Offset16(p.TableOffset, "LookupList"));
  // The Lookup tables, with the subtable offsets filled in below.
  std::vector<int64_t> subOffsetAt(plan.size(), 0);
  for (size_t i = 0; i < plan.size(); ++i) {
    const TPlannedLookup& p = plan[i];
    if (p.Dupe >= 0) continue;
    WriteUInt16BE(lookupList, p.Extended ? (fTable == ltGSUB ? 7 : 9) : p.Type);
    WriteUInt16BE(lookupList, p.Flags);
    WriteUInt16BE(lookupList, static_cast<uint16_t>(p.SubTables.size()));
    subOffsetAt[i] = lookupList.Position();
    for (size_t k = 0; k < p.SubTables.size(); ++k) WriteUInt16BE(lookupList, 0);
    if (p.FilterSet >= 0) WriteUInt16BE(lookupList, static_cast<uint16_t>(p.FilterSet));
  }
  if (lookupList.Size() != area) RaiseError("Internal error: LookupListSize calculation failed");
  struct TExtensionRecord {
    int64_t At;  // of the extension subtable
    uint16_t Type;
    const TBytes* Real;
  };
  std::vector<TExtensionRecord> extensions;
  TBytes& listBytes = lookupList.Bytes();
  for (size_t i = 0; i < plan.size(); ++i) {
    const TPlannedLookup& p = plan[i];
    if (p.Dupe >= 0) continue;
    for (size_t k = 0; k < p.SubTables.size(); ++k) {
      const int64_t at = lookupList.Size();
      const int64_t distance = at - p.TableOffset;
      if (distance > 0xFFFF) tooMany();
      PutUInt16At(listBytes, subOffsetAt[i] + 2 * static_cast<int64_t>(k), static_cast<uint16_t>(distance));
      if (p.Extended) {
        extensions.push_back({at, p.Type, &p.SubTables[k]});
        Append(lookupList, TBytes(8, 0));
      } else {
        Append(lookupList, p.SubTables[k]);
      }
    }
  }
  // The extension area: the real subtables of extension lookups after everything else.
  for (const TExtensionRecord& e : extensions) {
    const int64_t real = lookupList.Size();
    const int64_t distance = real - e.At;
    if (distance > 0xFFFFFFFFll)
      throw TableOptimizerOffsetException(Format("Extension Offset out of ofuint32 bounds (%d)!", {distance}));
    lookupList.Seek(e.At, TSeekOrigin::soBeginning);
    WriteUInt16BE(lookupList, 1);
    WriteUInt16BE(lookupList, e.Type);
    WriteUInt32BE(lookupList, static_cast<uint32_t>(distance));
    Append(lookupList, *e.Real);
  }

  // ---- the FeatureList: the features that reach the table's lookups, by tag ----
  // A feature belongs to the table when it reaches a lookup of it, or a feature variation puts
  // such a feature in its place; one without any lookup (parameters only, or one that only a
  // variation fills) goes to both tables.
  auto reaches = [&](const TOpenTypeFeature* aFeature) {
    return std::any_of(aFeature->Lookups().begin(), aFeature->Lookups().end(),
                       [&](const TAbstractFeatureSetLookup* l) { return index.count(l) > 0; });
  };
  std::vector<TOpenTypeFeature*> features;
  for (TOpenTypeFeature* f : set.Features()) {
    bool mine = reaches(f) || f->Lookups().IsEmpty();
    for (TOpenTypeFeatureVariation* v : set.Variations())
      for (const TVarFeatureSubstitution* sub : v->Substitutions())
        mine = mine || (sub->FeatureFrom() == f && sub->FeatureTo() && reaches(sub->FeatureTo()));
    if (mine) features.push_back(f);
  }
  std::stable_sort(features.begin(), features.end(),
                   [](const TOpenTypeFeature* a, const TOpenTypeFeature* b) { return TagOrder(a->Tag().Tag) < TagOrder(b->Tag().Tag); });
  std::unordered_map<const TOpenTypeFeature*, uint16_t> featureIndex;
  for (size_t i = 0; i < features.size(); ++i) featureIndex.emplace(features[i], static_cast<uint16_t>(i));
  TMemoryStream featureList;
  WriteUInt16BE(featureList, static_cast<uint16_t>(features.size()));
  std::vector<TBytes> featureTables;
  int64_t at = 2 + 6 * static_cast<int64_t>(features.size());
  for (const TOpenTypeFeature* f : features) {
    featureTables.push_back(FeatureTableBytes(set, *f, index, true));
    WriteTagValue(featureList, f->Tag().Tag);
    WriteUInt16BE(featureList, Offset16(at, "FeatureList"));
    at += static_cast<int64_t>(featureTables.back().size());
  }
  for (const TBytes& b : featureTables) Append(featureList, b);

  // ---- the ScriptList ----
  // A language system is written when it has features of the table, or when the table listed it
  // (without features) as it was read; an empty result is not written. Byte-identical LangSys
  // tables are written once, after all Script tables; Script tables with the same default and the
  // same language records are written once.
  std::vector<TBytes> langSysTables;
  std::map<TBytes, int32_t> langSysIndex;
  auto forceLangSys = [&](const TOpenTypeFeatureLanguage& aLanguage) -> int32_t {
    std::vector<uint16_t> indices;
    for (const TOpenTypeFeature* f : aLanguage.Features())
      if (auto it = featureIndex.find(f); it != featureIndex.end()) indices.push_back(it->second);
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    if (indices.empty() && !(aLanguage.ReadFromTables() & (1u << fTable))) return -1;
    TMemoryStream s;
    WriteUInt16BE(s, 0);
    WriteUInt16BE(s, 0xFFFF);
    WriteUInt16BE(s, static_cast<uint16_t>(indices.size()));
    for (uint16_t i : indices) WriteUInt16BE(s, i);
    auto [it, fresh] = langSysIndex.emplace(s.Bytes(), static_cast<int32_t>(langSysTables.size()));
    if (fresh) langSysTables.push_back(it->first);
    return it->second;
  };
  std::vector<const TOpenTypeFeatureScript*> scripts(set.Scripts().begin(), set.Scripts().end());
  std::stable_sort(scripts.begin(), scripts.end(), [](const TOpenTypeFeatureScript* a, const TOpenTypeFeatureScript* b) {
    return TagOrder(a->Tag().Signature) < TagOrder(b->Tag().Signature);
  });
  // A Script table: its default LangSys table (-1: none) and its records (tag, LangSys table).
  using TScriptTable = std::pair<int32_t, std::vector<std::pair<uint32_t, int32_t>>>;
  std::vector<TScriptTable> scriptTables;
  std::map<TScriptTable, int32_t> scriptIndex;
  std::vector<std::pair<uint32_t, int32_t>> scriptRecords;
  for (const TOpenTypeFeatureScript* script : scripts) {
    TScriptTable table;
    table.first = script->DefaultLanguage() ? forceLangSys(*script->DefaultLanguage()) : -1;
    std::vector<const TOpenTypeFeatureLanguage*> languages;
    for (const TOpenTypeFeatureLanguage* l : script->Languages())
      if (!l->IsDefault()) languages.push_back(l);
    std::stable_sort(languages.begin(), languages.end(), [](const TOpenTypeFeatureLanguage* a, const TOpenTypeFeatureLanguage* b) {
      return TagOrder(a->Tag().Tag) < TagOrder(b->Tag().Tag);
    });
    for (const TOpenTypeFeatureLanguage* l : languages)
      if (const int32_t t = forceLangSys(*l); t >= 0) table.second.emplace_back(l->Tag().Tag, t);
    if (table.first < 0 && table.second.empty()) continue;
    // Language systems that only repeat the default one are left to it.
    if (table.first >= 0 && std::all_of(table.second.begin(), table.second.end(),
                                        [&](const auto& aRecord) { return aRecord.second == table.first; }))
      table.second.clear();
    auto [it, fresh] = scriptIndex.emplace(table, static_cast<int32_t>(scriptTables.size()));
    if (fresh) scriptTables.push_back(table);
    scriptRecords.emplace_back(script->Tag().Signature, it->second);
  }
  TMemoryStream scriptList;
  {
    std::vector<int64_t> scriptAt, langSysAt;
    int64_t next = 2 + 6 * static_cast<int64_t>(scriptRecords.size());
    for (const TScriptTable& t : scriptTables) {
      scriptAt.push_back(next);
      next += 4 + 6 * static_cast<int64_t>(t.second.size());
    }
    for (const TBytes& b : langSysTables) {
      langSysAt.push_back(next);
      next += static_cast<int64_t>(b.size());
    }
    WriteUInt16BE(scriptList, static_cast<uint16_t>(scriptRecords.size()));
    for (const auto& [tag, table] : scriptRecords) {
      WriteTagValue(scriptList, tag);
      WriteUInt16BE(scriptList, Offset16(scriptAt[static_cast<size_t>(table)], "ScriptList"));
    }
    for (size_t i = 0; i < scriptTables.size(); ++i) {
      const TScriptTable& t = scriptTables[i];
      const int64_t base = scriptAt[i];
      WriteUInt16BE(scriptList, t.first < 0 ? 0 : Offset16(langSysAt[static_cast<size_t>(t.first)] - base, "Script"));
      WriteUInt16BE(scriptList, static_cast<uint16_t>(t.second.size()));
      for (const auto& [tag, langSys] : t.second) {
        WriteTagValue(scriptList, tag);
        WriteUInt16BE(scriptList, Offset16(langSysAt[static_cast<size_t>(langSys)] - base, "LangSys"));
      }
    }
    for (const TBytes& b : langSysTables) Append(scriptList, b);
  }

  // ---- FeatureVariations (variable fonts) ----
  TMemoryStream variations;
  TVariationAxes& axes = set.FontContainer().Axes();
  // A substitution of the table: its feature is written and one of the two features reaches the
  // table's lookups, or neither reaches any lookup.
  auto substitutionOfTable = [&](const TVarFeatureSubstitution* aSub) {
    const TOpenTypeFeature *from = aSub->FeatureFrom(), *to = aSub->FeatureTo();
    if (!to || !featureIndex.count(from)) return false;
    return reaches(from) || reaches(to) || (from->Lookups().IsEmpty() && to->Lookups().IsEmpty());
  };
  std::vector<TOpenTypeFeatureVariation*> records;
  if (axes.Count() > 0)
    for (TOpenTypeFeatureVariation* v : set.Variations()) {
      bool mine = v->Substitutions().IsEmpty();
      for (const TVarFeatureSubstitution* s : v->Substitutions()) mine = mine || substitutionOfTable(s);
      if (mine) records.push_back(v);
    }
  if (!records.empty()) {
    TTableOptimizer opt(&variations, 0);
    WriteUInt16BE(variations, 1);
    WriteUInt16BE(variations, 0);
    WriteUInt32BE(variations, static_cast<uint32_t>(records.size()));
    for (TOpenTypeFeatureVariation* v : records) {
      TTableOptimizerBase* conditions = opt.NewComposite("TTableOptimizerConditionSet", false);
      {
        TMemoryStream c;
        WriteUInt16BE(c, static_cast<uint16_t>(v->Conditions().Count()));
        for (const TVarCondition* cond : v->Conditions()) {
          int32_t axis = 0;
          while (axis < axes.Count() && &axes[axis] != cond->Axis()) ++axis;
          TMemoryStream one;
          WriteUInt16BE(one, 1);
          WriteUInt16BE(one, static_cast<uint16_t>(axis));
          WriteF2Dot14BE(one, cond->NormalizedMinValue());
          WriteF2Dot14BE(one, cond->NormalizedMaxValue());
          opt.AddChild(conditions, c.Position(), ofuint32, opt.NewFlat(one.Bytes(), "TTableOptimizerCondition"));
          WriteUInt32BE(c, 0);
        }
        conditions->Bytes() = c.Bytes();
      }
      WriteUInt32BE(variations, opt.StoreComposite(variations, variations.Position(), ofuint32, conditions));
      TTableOptimizerBase* substs = opt.NewComposite("TTableOptimizerFeatureSubsts", true);
      {
        v->Substitutions().SortAndRemoveDupes();
        TMemoryStream c;
        WriteUInt16BE(c, 1);
        WriteUInt16BE(c, 0);
        std::vector<const TVarFeatureSubstitution*> mine;
        for (const TVarFeatureSubstitution* s : v->Substitutions())
          if (substitutionOfTable(s)) mine.push_back(s);
        std::stable_sort(mine.begin(), mine.end(), [&](const auto* a, const auto* b) {
          return featureIndex.at(a->FeatureFrom()) < featureIndex.at(b->FeatureFrom());
        });
        WriteUInt16BE(c, static_cast<uint16_t>(mine.size()));
        for (const TVarFeatureSubstitution* s : mine) {
          WriteUInt16BE(c, featureIndex.at(s->FeatureFrom()));
          opt.AddChild(substs, c.Position(), ofuint32,
                       opt.NewFlat(FeatureTableBytes(set, *s->FeatureTo(), index, false), "TTableOptimizerFeatSubst"));
          WriteUInt32BE(c, 0);
        }
        substs->Bytes() = c.Bytes();
      }
      WriteUInt32BE(variations, opt.StoreComposite(variations, variations.Position(), ofuint32, substs));
    }
    opt.ProcessAll(variations);
  }

  // ---- the table ----
  const bool withVariations = variations.Size() > 0;
  const int64_t header = withVariations ? 14 : 10;
  TMemoryStream out;
  WriteUInt16BE(out, 1);
  WriteUInt16BE(out, withVariations ? 1 : 0);
  const int64_t scriptAt = header, featureAt = scriptAt + scriptList.Size(), lookupAt = featureAt + featureList.Size();
  WriteUInt16BE(out, Offset16(scriptAt, "ScriptList"));
  WriteUInt16BE(out, Offset16(featureAt, "FeatureList"));
  WriteUInt16BE(out, Offset16(lookupAt, "LookupList"));
  if (withVariations) {
    const int64_t variationsAt = lookupAt + lookupList.Size();
    if (variationsAt > 0xFFFFFFFFll)
      throw TableOptimizerOffsetException(Format("FeatureVariations Offset out of ofuint32 bounds (%d)!", {variationsAt}));
    WriteUInt32BE(out, static_cast<uint32_t>(variationsAt));
  }
  Append(out, scriptList.Bytes());
  Append(out, featureList.Bytes());
  Append(out, lookupList.Bytes());
  Append(out, variations.Bytes());
  return out.Bytes();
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
