/*
 * Turns a layout model into plain text, so that two readings of one font can be compared as
 * strings. DumpFeatureSet walks scripts, features and lookups, refers to features and lookups by
 * their position in the set's own lists, and hands each subtable to SubtableSummary, which reduces
 * it to a word and one or two counts. FontToolsLayoutDump obtains its text for a font path from a
 * Python process instead. Nothing is kept between calls, but a change to a line format here has to
 * be matched in the script.
 */
#pragma once
// The canonical dump of a feature set (scripts and language systems with their features, features
// with their lookups, lookups with kind, flags, filter class and a summary of each subtable) and
// the same dump written by fixtures/layout_dump.py from fontTools.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"
#include "fontengine/shaping/contextlookups.h"
#include "fontengine/shaping/gposlookups.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::fe::testing {

// Reads the lowest byte first, so the tag's first character sits in the low byte: 0x6E72656B gives
// "kern".
inline std::string TagText(uint32_t aTag) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((aTag >> (8 * i)) & 0xFF);
  return s;
}

// Compares pointers, not contents. An item that is not in the list yields the list's size, so with
// three entries a stray pointer prints as 3 rather than as an error.
template <class T>
inline int32_t IndexIn(const std::vector<T*>& aList, const T* aItem) {
  return static_cast<int32_t>(std::find(aList.begin(), aList.end(), aItem) - aList.begin());
}

// The casts are tried in order and the first match wins, so a class derived from one tested
// earlier must be placed above it.
inline std::string SubtableSummary(TAbstractFeatureSetLookupSub& aSub) {
  // Counts glyphs, not items: a glyph that is the input of two items counts once. Only the first
  // input class is read, and the emptiness test must come before Items(0).
  auto distinctInputs = [](TAbstractGSUBSimpleLookupSub& s) {
    std::set<int32_t> in;
    for (int32_t i = 0; i < s.Count(); ++i)
      if (!s.Items(i).Input().IsEmpty())
        for (const TLayoutGlyph* g : s.Items(i).Input().Items(0)->Glyphs()) in.insert(g->GlyphIndex());
    return static_cast<int32_t>(in.size());
  };
  if (auto* s = dynamic_cast<TGSUBSingleLookupSub*>(&aSub)) return Format("single %d", {distinctInputs(*s)});
  if (auto* s = dynamic_cast<TGSUBMultipleLookupSub*>(&aSub)) return Format("multiple %d", {distinctInputs(*s)});
  if (auto* s = dynamic_cast<TGSUBAlternateLookupSub*>(&aSub)) return Format("alternate %d", {distinctInputs(*s)});
  // Counts items here, so two ligatures starting with the same glyph give 2.
  if (auto* s = dynamic_cast<TGSUBLigatureLookupSub*>(&aSub)) return Format("ligature %d", {s->Count()});
  if (auto* s = dynamic_cast<TAbstractContextBaseLookupSub*>(&aSub)) return Format("context %d", {s->Rules().Count()});
  if (auto* s = dynamic_cast<TGSUBRevChainingContextLookupSub*>(&aSub)) return Format("reverse %d", {s->GetItemCount()});
  if (auto* s = dynamic_cast<TGPOSSingleLookupSub*>(&aSub)) return Format("single %d", {s->GetItemCount()});
  if (auto* s = dynamic_cast<TGPOSPairLookupSub*>(&aSub)) {
    const auto& p = s->Pairs();
    // Only pairs with a second class set are counted; the others stay out of the number.
    return Format("pair %d", {static_cast<int32_t>(std::count_if(p.begin(), p.end(), [](const TGPOSPair& x) { return x.fClassSecond; }))});
  }
  if (auto* s = dynamic_cast<TGPOSCursiveLookupSub*>(&aSub))
    return Format("cursive %d %d", {static_cast<int32_t>(s->Entries().size()), static_cast<int32_t>(s->Exits().size())});
  if (auto* s = dynamic_cast<TGPOSMarkToXXXLookupSub*>(&aSub)) {
    // Sets, because one glyph may occur in several classes: mark classes {5,6} and {6,7} give 3.
    std::set<int32_t> marks, bases;
    for (const TMarkBaseSetAnchorPair& p : s->MarkPairs())
      for (const TLayoutGlyph* g : p.fMarkClass->Glyphs()) marks.insert(g->GlyphIndex());
    for (const TGlyphClass* c : s->BaseClasses())
      for (const TLayoutGlyph* g : c->Glyphs()) bases.insert(g->GlyphIndex());
    return Format("mark %d %d", {static_cast<int32_t>(marks.size()), static_cast<int32_t>(bases.size())});
  }
  return "?";
}

// The canonical dump of a feature set, line by line as layout_dump.py writes it from fontTools.
inline std::string DumpFeatureSet(TOpenTypeFeatureSet& aSet) {
  std::vector<std::string> lines;
  const auto& features = aSet.Features().List();
  const auto& lookups = aSet.Lookups().List();
  for (TOpenTypeFeatureScript* script : aSet.Scripts()) {
    std::vector<std::pair<std::string, const TOpenTypeFeatureLanguage*>> langs;
    for (const TOpenTypeFeatureLanguage* l : script->Languages()) langs.emplace_back(TagText(l->Tag().Tag), l);
    // The default language has its own pointer, null when the script has none, and then no "dflt"
    // line appears.
    if (script->DefaultLanguage()) langs.emplace_back("dflt", script->DefaultLanguage());
    std::sort(langs.begin(), langs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [tag, l] : langs) {
      std::string line = "S " + TagText(script->Tag().Signature) + " " + tag + ":";
      for (const TOpenTypeFeature* f : l->Features()) line += " " + std::to_string(IndexIn(features, f));
      lines.push_back(line);
    }
  }
  // Must run before the F and L lines are added: script lines become independent of model order,
  // while features and lookups keep list order, which their indexes refer to.
  std::sort(lines.begin(), lines.end());
  for (size_t i = 0; i < features.size(); ++i) {
    std::string line = Format("F %d %s:", {static_cast<int32_t>(i), TagText(features[i]->Tag().Tag)});
    for (const TAbstractFeatureSetLookup* l : features[i]->Lookups()) line += " " + std::to_string(IndexIn(lookups, l));
    lines.push_back(line);
  }
  for (size_t i = 0; i < lookups.size(); ++i) {
    TAbstractFeatureSetLookup& l = *lookups[i];
    // "-" means no filter class; a class without glyphs leaves the text empty instead.
    std::string filter = "-";
    if (const TGlyphClass* c = l.FilterClass()) {
      std::vector<int32_t> ids;
      for (const TLayoutGlyph* g : c->Glyphs()) ids.push_back(g->GlyphIndex());
      // unique drops only neighbouring duplicates, hence the sort first: 7, 3, 7 becomes "3,7".
      std::sort(ids.begin(), ids.end());
      ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      filter.clear();
      for (int32_t id : ids) filter += (filter.empty() ? "" : ",") + std::to_string(id);
    }
    std::string subs;
    l.SubTables().ForEach([&](TAbstractFeatureSetLookupSub& s) { subs += (subs.empty() ? "" : " | ") + SubtableSummary(s); });
    char flags[8];
    // Pads to four hex digits, so 0x10 prints as 0010.
    std::snprintf(flags, sizeof flags, "%04x", l.Flags());
    lines.push_back(Format("L %d %d %s %s: %s", {static_cast<int32_t>(i), static_cast<int32_t>(l.GetLookupKind()), std::string(flags),
                                                 filter, subs}));
  }
  std::string out;
  for (const std::string& s : lines) out += s + "\n";
  return out;
}

inline std::string FontToolsLayoutDump(const std::string& aPath) {
  const std::string script = vm::testing::SourcePath("fontengine/tests/fixtures/layout_dump.py").string();
  return vm::testing::RunCommand("/usr/bin/python3 " + vm::testing::ShellQuote(script) + " " + vm::testing::ShellQuote(aPath));
}

}  // namespace vm::fe::testing
