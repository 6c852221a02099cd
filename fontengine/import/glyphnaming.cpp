/*
 * Renames the glyphs of a font in passes, from the surest evidence to the weakest. TNewNames
 * remembers the former names and gives out unique new ones; an empty name on the glyph itself is
 * the shared sign that it still waits for one. The early passes use characters and former names.
 * After them, CollectSources lists how substitutions reach each glyph, NameFrom turns the names of
 * already named source glyphs into proposals, and NameReady applies these, round by round until a
 * round names nothing. What is left falls back to its former name.
 */
#include "fontengine/import/glyphnaming.h"

#include <algorithm>
#include <array>
#include <map>

#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"
#include "fontengine/shaping/gsublookups.h"
#include "fontengine/unicode/complexglyphname.h"
#include "fontengine/unicode/glyphnames.h"
#include "fontengine/unicode/names.h"

namespace vm::fe {

namespace {

std::u16string Compose(std::u16string_view aBase, std::u16string_view aScript, std::u16string_view aSuffix) {
  return TComplexGlyphName::ToGlyphName(aBase, aScript, aSuffix);
}

// The rename plan: every glyph with its former name; a name is given only to a glyph that has
// none yet, made unique among the names given.
class TNewNames {
 public:
  // Original and Parsed keep the former name and its split form while the glyph's own name
  // changes; Smart marks a rename whose base other glyphs may follow.
  struct TEntry {
    TGlyphContainer* Glyph = nullptr;
    std::u16string Original;
    TGlyphNameBaseSuffix Parsed;
    bool Smart = false;
  };

  // Copies the names as they are now, so it has to run before the glyphs' names are cleared.
  explicit TNewNames(TFontContainer& aFont) {
    for (int32_t i = 0; i < aFont.GlyphCount(); ++i) {
      TGlyphContainer& g = aFont.Glyph(i);
      fEntries.push_back({&g, g.Name, TGlyphNameBaseSuffix::FromGlyphName(g.Name), false});
    }
  }
  std::vector<TEntry>& Entries() { return fEntries; }
  bool Unnamed(size_t aIndex) const { return fEntries[aIndex].Glyph->Name.empty(); }

  void SetNewName(size_t aIndex, std::u16string aName, bool aSmart = false) {
    TEntry& e = fEntries[aIndex];
    // The first name given wins, so the order of the passes decides which evidence counts.
    if (!e.Glyph->Name.empty()) return;
    if (aName.empty()) {
      const int32_t cp = e.Glyph->PreferredCodePoint();
      // With nothing to go by, glyph 17 without a character becomes glyph17. A glyph with a
      // character takes that character's name, and the index form only if the lookup returns
      // nothing.
      aName = cp < 0 ? u"glyph" + Utf8ToUtf16(std::to_string(e.Glyph->Index())) : GetGlyphNameForCharacter(cp, u"");
      if (aName.empty()) aName = u"glyph" + Utf8ToUtf16(std::to_string(e.Glyph->Index()));
    }
    e.Glyph->SetName(fUnique.ForceUniqueName(aName));
    e.Smart = aSmart;
  }

  // Former names that spell their characters, in the characters' standard names.
  void SetNewAsOriginal(size_t aIndex) {
    std::u16string name = fEntries[aIndex].Original;
    if (name.empty()) return;
    // A translated name replaces the former one before it is parsed. The glyph is named only if
    // ExpandLigatures succeeds; otherwise it stays unnamed for the substitution passes.
    if (std::u16string alternate = TranslateGlyphName(name); !alternate.empty()) name = alternate;
    TComplexGlyphName complex(name);
    if (complex.ExpandLigatures()) SetNewName(aIndex, complex.GlyphName());
  }

  // Unnamed glyphs whose former name had a suffix on the base of a smart rename follow it.
  void ProcessSmartOnes() {
    // Groups suffixed glyphs by base and script together, so that a rename in one script does not
    // reach a glyph with the same base in another.
    std::map<std::pair<std::u16string, std::u16string>, std::vector<size_t>> suffixed;
    for (size_t i = 0; i < fEntries.size(); ++i)
      if (!fEntries[i].Parsed.Suffix.empty()) suffixed[{fEntries[i].Parsed.Base, fEntries[i].Parsed.Script}].push_back(i);
    for (size_t i = 0; i < fEntries.size(); ++i) {
      if (!fEntries[i].Smart) continue;
      const TGlyphNameBaseSuffix& from = fEntries[i].Parsed;
      const TGlyphNameBaseSuffix to = TGlyphNameBaseSuffix::FromGlyphName(fEntries[i].Glyph->Name);
      // Only a real change between two names without suffix is passed on: with a suffix on either
      // side, it would be unclear which part the followers should keep.
      if (from.Name == to.Name || !from.Suffix.empty() || !to.Suffix.empty()) continue;
      auto it = suffixed.find({from.Base, from.Script});
      if (it == suffixed.end()) continue;
      // The follower takes the new base and script and keeps its own former suffix. It is not
      // marked smart, so it starts no further renames.
      for (size_t k : it->second)
        if (Unnamed(k)) SetNewName(k, Compose(to.Base, to.Script, fEntries[k].Parsed.Suffix));
    }
  }

 private:
  std::vector<TEntry> fEntries;
  TUniqueNameList fUnique;
};

// One way a substitution reaches a glyph: the source glyph of a single substitution, or the
// components of a ligature, with the feature's tag as the suggested suffix.
struct TSource {
  std::vector<int32_t> Glyphs;
  bool Single = true;
  std::u16string Suffix;
};

// An item goes from rsIdle to rsFound when NameFrom has a proposal for it, and to rsDone when
// NameReady has used that proposal.
enum TReboundStatus : uint8_t { rsIdle, rsFound, rsDone, rsRebound, rsReboundFound, rsReboundDone };

// Entry serves both as the index into the rename plan and as the glyph index, since the plan has
// one entry per glyph in font order.
struct TImportedNameData {
  size_t Entry = 0;
  std::vector<TSource> Sources;
  std::u16string GeneratedBase, GeneratedSuffix;
  TReboundStatus Status = rsIdle;
};

// The place in the list is the rank, and the lowest is tried first: liga gives 0, smcp 4, a tag
// not listed such as ss01 gives 100. aalt comes last with 10000, because it gathers alternates of
// many kinds and its tag says little about a glyph.
int32_t SuffixRank(std::u16string_view aSuffix) {
  static constexpr std::array<std::u16string_view, 24> kPreferred = {
      u"liga", u"dlig", u"hlig", u"rlig", u"smcp", u"pcap", u"c2sc", u"c2pc", u"sups", u"subs", u"tnum", u"onum",
      u"numr", u"case", u"lnum", u"pnum", u"dnom", u"frac", u"salt", u"init", u"fina", u"medi", u"isol", u"locl"};
  for (size_t i = 0; i < kPreferred.size(); ++i)
    if (kPreferred[i] == aSuffix) return static_cast<int32_t>(i);
  return aSuffix == u"aalt" ? 10000 : 100;
}

// Every glyph the feature set's single and ligature substitutions produce, with its sources in
// feature order (each lookup once per feature).
std::map<int32_t, std::vector<TSource>> CollectSources(TOpenTypeFeatureSet& aSet) {
  std::map<int32_t, std::vector<TSource>> out;
  auto first = [](const TGlyphClassReferenceList& aList) -> TGlyphClass* { return aList.IsEmpty() ? nullptr : aList.Items(0); };
  for (TOpenTypeFeature* feature : aSet.Features()) {
    const std::u16string suffix = Utf8ToUtf16(TagToTrimmedStr(feature->Tag().Tag));
    for (TAbstractFeatureSetLookup* lookup : feature->Lookups()) {
      lookup->SubTables().ForEach([&](TAbstractFeatureSetLookupSub& s) {
        if (auto* lig = dynamic_cast<TGSUBLigatureSub*>(&s)) {
          for (int32_t i = 0; i < lig->Count(); ++i) {
            const TGSUBSimpleItem& item = lig->Items(i);
            // The first output class and the primary glyph of each class stand for the whole rule;
            // a ligature without an output glyph or without input names nothing.
            TGlyphClass* out0 = first(item.Output());
            if (!out0 || out0->Count() == 0 || item.Input().IsEmpty()) continue;
            TSource src{{}, false, suffix};
            for (const TGlyphClass* c : item.Input())
              if (c->Count() > 0) src.Glyphs.push_back(c->PrimaryGlyph()->GlyphIndex());
            out[out0->PrimaryGlyph()->GlyphIndex()].push_back(std::move(src));
          }
        } else if (auto* single = dynamic_cast<TGSUBSingleSub*>(&s)) {
          for (int32_t i = 0; i < single->Count(); ++i) {
            const TGSUBSimpleItem& item = single->Items(i);
            TGlyphClass *in = first(item.Input()), *out0 = first(item.Output());
            if (!in || !out0) continue;
            const TGlyphList& from = in->Glyphs();
            const TGlyphList& to = out0->Glyphs();
            // Glyphs of the two classes are paired by position, and the shorter list ends the
            // pairing.
            for (size_t k = 0; k < to.size() && k < from.size(); ++k)
              out[to[k]->GlyphIndex()].push_back({{from[k]->GlyphIndex()}, true, suffix});
          }
        }
      });
    }
  }
  // Orders by rank, then by suffix, so equal ranks do not depend on the feature order. The stable
  // sort keeps sources with the same suffix in the order they were found.
  for (auto& [glyph, sources] : out)
    std::stable_sort(sources.begin(), sources.end(), [](const TSource& a, const TSource& b) {
      const int32_t ra = SuffixRank(a.Suffix), rb = SuffixRank(b.Suffix);
      return ra != rb ? ra < rb : a.Suffix < b.Suffix;
    });
  return out;
}

struct TProposal {
  bool Valid = false;
  std::u16string Base, Suffix;
};

TProposal NameFromSingle(TFontContainer& aFont, const TSource& aSource) {
  if (aSource.Glyphs.size() != 1 || !aFont.ValidGlyphIndex(aSource.Glyphs[0])) return {};
  const TGlyphNameBaseSuffix n = TGlyphNameBaseSuffix::FromGlyphName(aFont.Glyph(aSource.Glyphs[0]).Name);
  // An empty base means the source itself is still unnamed; the glyph then gets its chance in a
  // later round, once the source has a name.
  if (n.Base.empty()) return {};
  // A suffix on the source outweighs the feature's tag: a.smcp reached through salt proposes
  // a.smcp again, and the unique name list then tells the two glyphs apart.
  return {true, n.Script.empty() ? n.Base : n.Base + u"-" + n.Script, n.Suffix.empty() ? aSource.Suffix : n.Suffix};
}

// The position form a component's suffixes give ("init", "medi", "fina" or none).
std::u16string PositionForm(const std::u16string& aName, bool aFirst) {
  std::vector<std::u16string> parts;
  // The loop runs at least once even for an empty name, so parts has a first element and the
  // search from begin() + 1 stays valid. That first part, the name before any dot, is never taken
  // for a form.
  for (size_t at = 0, dot; at <= aName.size(); at = dot + 1) {
    dot = aName.find(u'.', at);
    if (dot == std::u16string::npos) dot = aName.size();
    parts.push_back(aName.substr(at, dot - at));
  }
  auto has = [&](std::u16string_view s) { return std::find(parts.begin() + 1, parts.end(), s) != parts.end(); };
  // The first component is checked for init and the last for fina; medi is the second choice for
  // both.
  if (has(aFirst ? u"init" : u"fina")) return aFirst ? u"init" : u"fina";
  return has(u"medi") ? u"medi" : u"";
}

TProposal NameFromLigature(TFontContainer& aFont, const TSource& aSource) {
  if (aSource.Glyphs.size() < 2) return {};
  for (int32_t g : aSource.Glyphs)
    if (!aFont.ValidGlyphIndex(g)) return {};
  const std::u16string firstForm = PositionForm(aFont.Glyph(aSource.Glyphs.front()).Name, true);
  const std::u16string lastForm = PositionForm(aFont.Glyph(aSource.Glyphs.back()).Name, false);
  std::u16string base, script, suffix;
  for (int32_t g : aSource.Glyphs) {
    const TGlyphNameBaseSuffix n = TGlyphNameBaseSuffix::FromGlyphName(aFont.Glyph(g).Name);
    // One unnamed component is enough to put the ligature off, since a name with a gap would be
    // wrong and final.
    if (n.Base.empty()) return {};
    // Script and suffix come from the first component that has one, and the script is written once
    // behind the joined bases.
    if (script.empty()) script = n.Script;
    if (suffix.empty()) suffix = n.Suffix;
    base += (base.empty() ? u"" : u"_") + n.Base;
  }
  if (!script.empty()) base += u"-" + script;
  // The ligature joins like its outer edges: init to medi still connects onward and is init, init
  // to fina connects on neither side and is isol, medi to fina is fina. Other pairs keep the
  // suffix found among the components.
  if (firstForm == u"init" && lastForm == u"medi") suffix = u"init";
  else if (firstForm == u"init" && lastForm == u"fina") suffix = u"isol";
  else if (firstForm == u"medi" && lastForm == u"fina") suffix = u"fina";
  // f and i without suffixes, joined through liga, give the base f_i and the suffix liga, thus
  // f_i.liga.
  if (suffix.empty()) suffix = aSource.Suffix;
  return {true, base, suffix};
}

// A proposal from the first source that gives one, when the glyph may still be named from them.
bool NameFrom(TFontContainer& aFont, TImportedNameData& aData, bool aLigatures) {
  // An item that already has a proposal gets no second one, which is what lets the repeated passes
  // come to an end.
  const bool allowed = aData.Status == rsRebound || (aFont.Glyph(static_cast<int32_t>(aData.Entry)).Name.empty() && aData.GeneratedBase.empty());
  if (!allowed) return false;
  for (const TSource& s : aData.Sources) {
    // A source of the kind not asked for counts as no proposal. As the sources are sorted by
    // preference, the first valid one is the best.
    const TProposal p = aLigatures ? (s.Single ? TProposal{} : NameFromLigature(aFont, s)) : (s.Single ? NameFromSingle(aFont, s) : TProposal{});
    if (!p.Valid) continue;
    aData.GeneratedBase = p.Base;
    aData.GeneratedSuffix = p.Suffix;
    aData.Status = aData.Status == rsRebound ? rsReboundFound : rsFound;
    return true;
  }
  return false;
}

// The name with every ligature part in the other letter case, through the glyphs of those names
// and their characters' case mappings; whether some part was upper case (or none was cased).
std::u16string OtherCase(TFontContainer& aFont, const std::u16string& aName, bool& aUpperOrUncased) {
  std::u16string head = aName, tail;
  // The part from the first dot on is set aside and put back unchanged, so only the ligature parts
  // are looked up as glyph names.
  if (const size_t dot = aName.find(u'.'); dot != std::u16string::npos) head = aName.substr(0, dot), tail = aName.substr(dot);
  bool upper = false, lower = false;
  std::u16string out;
  for (size_t at = 0, sep; at <= head.size(); at = sep + 1) {
    sep = head.find(u'_', at);
    if (sep == std::u16string::npos) sep = head.size();
    std::u16string part = head.substr(at, sep - at);
    TGlyphContainer* g = nullptr;
    const TUnicodeMapping* m = nullptr;
    if (aFont.GlyphByName(part, g) && g->FirstCodePoint() >= 0) m = UnicodeNames().GetUnicodeCodePointInfo(g->FirstCodePoint());
    // Each part switches on its own, so A_b becomes a_B. A part stays as it is when it names no
    // glyph with a character, has no case, or the font lacks a glyph for the other case.
    if (m && (m->GeneralCategory == gcUppercaseLetter || m->GeneralCategory == gcLowercaseLetter)) {
      const bool isUpper = m->GeneralCategory == gcUppercaseLetter;
      (isUpper ? upper : lower) = true;
      const int32_t other = isUpper ? m->LowercaseMapping : m->UppercaseMapping;
      TGlyphContainer* o = nullptr;
      if (other > 0 && aFont.GlyphByCodepoint(other, o) && o) part = o->Name;
    }
    out += (out.empty() ? u"" : u"_") + part;
  }
  // False only if there were lower case parts and no upper case ones.
  aUpperOrUncased = upper || !lower;
  return out + tail;
}

// The items with a proposal take it; the number of glyphs named.
int32_t NameReady(TFontContainer& aFont, TNewNames& aNames, std::vector<TImportedNameData>& aData) {
  int32_t named = 0;
  for (TImportedNameData& d : aData) {
    if (d.Status != rsFound && d.Status != rsReboundFound) continue;
    d.Status = d.Status == rsFound ? rsDone : rsReboundDone;
    std::u16string base = d.GeneratedBase;
    if (!d.GeneratedSuffix.empty()) {
      // These features turn capitals into small forms, so the name is built on the small letter: A
      // reached through c2sc becomes a.c2sc. A base that is lower case already keeps its case.
      if (d.GeneratedSuffix == u"c2sc" || d.GeneratedSuffix == u"c2pc") {
        bool upperOrUncased = false;
        const std::u16string other = OtherCase(aFont, base, upperOrUncased);
        if (upperOrUncased) base = other;
      }
      base += u"." + d.GeneratedSuffix;
    }
    // Counted before the call below, which fills the name and would make the test fail.
    if (aNames.Unnamed(d.Entry)) ++named;
    aNames.SetNewName(d.Entry, base, true);
  }
  return named;
}

}  // namespace

std::u16string GenerateGlyphNameBasic(TFontContainer& aFont, int32_t aIndex) {
  TGlyphContainer& g = aFont.Glyph(aIndex);
  const int32_t cp = g.PreferredCodePoint();
  if (cp >= 0) return GetDefaultGlyphName(cp);
  // A glyph without layers has no outline or advance to judge by, so it gets no name here, not
  // even glyph 0. A character is considered before this and needs no layers.
  if (g.Layers().Count() == 0) return {};
  const bool outlines = g.MainOutline().HasOutlines();
  const double advance = g.Metrics().AdvanceWidth;
  if (aIndex == 0) return u".notdef";
  if (aIndex == 1 && !outlines && advance == 0) return u".null";
  if (aIndex == 2 && !outlines && advance > 0) return u"nonmarkingreturn";
  return {};
}

void AutoNameGlyphs(TFontContainer& aFont, TOpenTypeFeatureSet* aFeatureSet) {
  TNewNames names(aFont);
  std::vector<TNewNames::TEntry>& entries = names.Entries();
  // All names are cleared first because SetNewName passes over a glyph that has one, and because a
  // former name must not pass for a new one when sources are read.
  for (auto& e : entries) e.Glyph->SetName(u"");
  for (size_t i = 0; i < entries.size(); ++i)
    if (std::u16string n = GenerateGlyphNameBasic(aFont, static_cast<int32_t>(i)); !n.empty()) names.SetNewName(i, n, true);
  // Runs once every character-based name is set, so that a follower cannot take a name before a
  // glyph with a character of its own.
  names.ProcessSmartOnes();
  for (size_t i = 0; i < entries.size(); ++i)
    if (names.Unnamed(i)) names.SetNewAsOriginal(i);

  std::vector<TImportedNameData> data;
  if (aFeatureSet) {
    std::map<int32_t, std::vector<TSource>> sources = CollectSources(*aFeatureSet);
    for (size_t i = 0; i < entries.size(); ++i) {
      // Only glyphs the earlier passes left unnamed become items; the named ones serve as sources
      // through their names in the font.
      if (!names.Unnamed(i)) continue;
      TImportedNameData d;
      d.Entry = i;
      if (auto it = sources.find(static_cast<int32_t>(i)); it != sources.end()) d.Sources = std::move(it->second);
      data.push_back(std::move(d));
    }
  }
  auto repeat = [&](bool aLigatures) {
    for (bool changed = true; changed;) {
      changed = false;
      // NameFrom stands before the || so that it runs for every item, even after one has already
      // changed.
      for (TImportedNameData& d : data) changed = NameFrom(aFont, d, aLigatures) || changed;
    }
  };
  // Single substitutions go first, and ligatures are tried only when those name nothing. Any
  // success starts over with the singles: once a ligature is named f_i.liga, a glyph substituted
  // for it can be named in the next round. Each further round needs at least one newly named
  // glyph, so the loop ends.
  for (int32_t named = 1; named > 0;) {
    repeat(false);
    named = NameReady(aFont, names, data);
    if (named == 0) {
      repeat(true);
      named = NameReady(aFont, names, data);
    }
    if (named == 0) named = NameReady(aFont, names, data);
  }
  // The rest get their former names back (or a made-up one), unique.
  for (TImportedNameData& d : data)
    if (names.Unnamed(d.Entry)) {
      d.Status = rsRebound;
      names.SetNewName(d.Entry, entries[d.Entry].Original);
    }
  // Without a feature set there are no items, and this loop alone restores the remaining names.
  for (size_t i = 0; i < entries.size(); ++i)
    if (names.Unnamed(i)) names.SetNewName(i, entries[i].Original);
}

}  // namespace vm::fe
