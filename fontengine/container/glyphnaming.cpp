// Glyph naming in the container: automatic names, unique and valid names, the letter case of a
// name, and glyphs made from definition texts.
#include <cstdio>
#include <set>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphnamedata.h"
#include "fontengine/unicode/complexglyphname.h"
#include "fontengine/unicode/glyphnamelists.h"
#include "fontengine/unicode/glyphnames.h"
#include "fontengine/unicode/names.h"

namespace vm::fe {
namespace {

// A precision such as %.3d pads with zeros, so 7 becomes "007". The formats must stay short enough
// for the 32-byte buffer, as longer results are cut.
std::u16string Formatted(const char* aFormat, int32_t aValue) {
  char buf[32];
  std::snprintf(buf, sizeof buf, aFormat, aValue);
  return ToU16(buf);
}


}  // namespace

std::u16string TFontContainer::GenerateGlyphNameBasic(int32_t aIndex) {
  TGlyphContainer& g = Glyph(aIndex);
  const int32_t c = g.PreferredCodePoint();
  TGlyphLayerMaster* layer = g.Layers().DefaultMaster();
  // The fixed names depend on the glyph's place and shape: an unmapped glyph 0 is ".notdef", an
  // empty glyph 1 of zero width ".null", an empty glyph 2 with a width "nonmarkingreturn". A
  // mapped glyph takes the name of its code point even at these places.
  if (c < 0 && layer) {
    const double w = layer->Metrics().ValueAW();
    if (aIndex == 0) return u".notdef";
    const bool empty = !layer->Outline().HasOutlines();
    if (empty && aIndex == 1 && w == 0) return u".null";
    if (empty && aIndex == 2 && w > 0) return u"nonmarkingreturn";
    return {};
  }
  return c >= 0 ? GetDefaultGlyphName(c) : std::u16string();
}

// Applies to unmapped glyphs alone and builds the name from the elements of the default master's
// outline.
std::u16string TFontContainer::GenerateGlyphNameBasicCo(int32_t aIndex) {
  TGlyphContainer& g = Glyph(aIndex);
  TGlyphLayerMaster* layer = g.Layers().DefaultMaster();
  if (g.PreferredCodePoint() >= 0 || !layer) return {};
  return layer->Outline().Elements().GenerateGlyphName();
}

void TFontContainer::ClearGlyphNames() {
  for (const auto& g : fGlyphs) g->SetName(u"");
}

void TFontContainer::AutoNameGlyphs() {
  TNewNames names;
  // The former names must be recorded before ClearGlyphNames; later steps fall back on them.
  // Clearing is needed because the plan names only glyphs whose name is empty.
  for (const auto& g : fGlyphs) names.AddFromGlyph(g.get());
  ClearGlyphNames();
  for (int32_t i = 0; i < GlyphCount(); ++i) {
    const std::u16string basic = GenerateGlyphNameBasic(i);
    if (!basic.empty()) names.SetNewNameSmart(i, basic);
  }
  names.ProcessSmartOnes();
  // Ligature names spelt from their parts' characters (uni0066_uni0069 -> f_i).
  for (int32_t i = 0; i < names.Count(); ++i)
    if (names[i].Glyph()->Name.empty()) names.SetNewAsOriginal(i);

  // Names from the substitutions that produce the glyphs still unnamed, in the order of preference
  // of their features.
  TGlyphNameList data;
  // Runs parallel to data: entry[k] is the index in the plan of the glyph of data[k].
  std::vector<int32_t> entry;
  {
    struct TNamingRun {
      IContainerFeatureSet& Set;
      explicit TNamingRun(IContainerFeatureSet& aSet) : Set(aSet) { Set.BeginGlyphNaming(); }
      // Ending the run in a destructor pairs it with BeginGlyphNaming even when collecting the
      // sources throws.
      ~TNamingRun() { Set.EndGlyphNaming(); }
    } run(*fFeatureSet);
    for (int32_t i = 0; i < names.Count(); ++i) {
      if (!names[i].Glyph()->Name.empty()) continue;
      data.push_back(std::make_unique<TGlyphNameData>(&names, names[i].Glyph()));
      entry.push_back(i);
      fFeatureSet->GetSuggestedGlyphNameInfo(*data.back());
      data.back()->SortByPreferredPrefix();
    }
  }
  const auto nameReady = [&] {
    bool named = false;
    for (size_t k = 0; k < data.size(); ++k) {
      TGlyphNameData& d = *data[k];
      if (d.ReboundStatus != rsFound && d.ReboundStatus != rsReboundFound) continue;
      // The status moves on before the naming, so each proposal is used once, even when the glyph
      // has a name by now.
      d.ReboundStatus = d.ReboundStatus == rsFound ? rsDone : rsReboundDone;
      std::u16string base = d.GeneratedBase;
      if (!d.GeneratedSuffix.empty()) {
        if (d.GeneratedSuffix == u"c2sc" || d.GeneratedSuffix == u"c2pc") {
          // These suffixes go with the small letter's name: a proposal "A" with "c2sc" becomes
          // "a.c2sc" when the font has both letters mapped and named. Lowercase and mixed bases
          // stay as they are.
          const TGlyphNameExtendedInfo info = GetGlyphNameInfo(base);
          if (info.GNCase == gncUndefined || info.GNCase == gncUpper) base = info.GNOtherCase;
        }
        base += u"." + d.GeneratedSuffix;
      }
      if (d.Glyph->Name.empty()) {
        names.SetNewNameSmart(entry[k], base);
        named = true;
      }
    }
    return named;
  };
  // The passes repeat until none finds a new proposal. A glyph that has its proposal is skipped
  // from then on, so this ends.
  const auto untilSettled = [&](bool aLigature) {
    for (bool changed = true; changed;) {
      changed = false;
      for (auto& d : data) changed |= aLigature ? d->NameFromLigature() : d->NameFromSubstitute();
    }
  };
  // Ligatures get their turn only when single substitutions name nothing more. Each name given can
  // open further proposals: once a ligature is named "f_i", the next round can name a glyph
  // substituted from it.
  for (bool named = true; named;) {
    untilSettled(false);
    named = nameReady();
    if (!named) {
      untilSettled(true);
      named = nameReady() || nameReady();
    }
  }
  // What is left gets its former name back.
  for (size_t k = 0; k < data.size(); ++k) {
    if (!data[k]->Glyph->Name.empty()) continue;
    data[k]->ReboundStatus = rsRebound;
    // A glyph that had no former name either gets one from its code point or its index, through
    // the empty value.
    names.SetNewName(entry[k], names[entry[k]].OriginalName());
  }
}

void TFontContainer::ForceBasicUniqueGlyphNames() {
  const auto needsReplacing = [](const std::u16string& aName) { return aName.empty() || aName.size() >= 64; };
  TUniqueNameList unique;
  std::vector<bool> done(static_cast<size_t>(GlyphCount()), false);
  // Glyphs with a usable name, or a basic one to replace it, claim their names in this pass. The
  // rest wait for the second, so their makeshift names cannot take a name from these.
  for (int32_t i = 0; i < GlyphCount(); ++i) {
    TGlyphContainer& g = Glyph(i);
    std::u16string name(TrimBlanks(g.Name));
    g.SetName(name);
    if (needsReplacing(name)) name = GenerateGlyphNameBasic(i);
    if (needsReplacing(name)) continue;
    g.SetName(unique.ForceUniqueName(name));
    done[static_cast<size_t>(i)] = true;
  }
  for (int32_t i = 0; i < GlyphCount(); ++i) {
    if (done[static_cast<size_t>(i)]) continue;
    TGlyphContainer& g = Glyph(i);
    std::u16string name(TrimBlanks(g.Name));
    if (needsReplacing(name)) {
      name = GenerateGlyphNameBasicCo(i);
      if (needsReplacing(name)) {
        name = g.ReleaseName();
        // A released name of 70 characters is cut to 63 and then passes the test below; only an
        // empty one still falls back to "glyph" and the index.
        if (name.size() > 63) name.resize(63);
      }
      if (needsReplacing(name)) name = u"glyph" + ToU16(std::to_string(i));
    }
    g.SetName(unique.ForceUniqueName(name));
  }
}

// Returns a free name without renaming the glyph. A name used by aGlyph alone comes back
// unchanged.
std::u16string TFontContainer::ForceUniqueGlyphName(const TGlyphContainer& aGlyph, std::u16string aName) {
  if (aName.empty()) aName = Formatted("Glyph.%.3d", aGlyph.Index());
  TGlyphContainer* other = nullptr;
  if (!GlyphByNameEx(aName, &aGlyph, other)) return aName;
  std::u16string base;
  int32_t number = 0;
  // Counting goes on from a number the name already has: split into "a" and 2, the first candidate
  // is "a.003". A name without one, such as "b", starts at "b.001".
  if (!SplitNumericSuffix(aName, base, number)) {
    base = aName;
    number = 0;
  }
  std::u16string candidate;
  do {
    ++number;
    candidate = base + Formatted(".%.3d", number);
  } while (GlyphByName(candidate, other));
  return candidate;
}

void TFontContainer::ForceValidNames() {
  for (int32_t i = 0; i < GlyphCount(); ++i) {
    TGlyphContainer& g = Glyph(i);
    g.SetName(CleanPostScriptName(g.Name));
    if (g.Name.empty()) g.SetName(Formatted("Glyph.%.3d", i));
  }
  std::set<std::u16string> given;
  const auto makeUnique = [&given](TGlyphContainer& g) {
    std::u16string name = g.Name;
    // Each candidate is built from the unchanged g.Name, so the numbers do not pile up: "A.1" is
    // followed by "A.2", not "A.1.2".
    for (int32_t n = 1; given.count(name) > 0; ++n) name = g.Name + Formatted(".%d", n);
    given.insert(name);
    g.SetName(name);
  };
  // Mapped glyphs choose first and so keep the plain name: if unmapped glyph 3 and mapped glyph 9
  // are both "A", glyph 9 stays "A" and glyph 3 becomes "A.1".
  for (const auto& g : fGlyphs)
    if (g->IsMapped()) makeUnique(*g);
  for (const auto& g : fGlyphs)
    if (!g->IsMapped()) makeUnique(*g);
}

void TFontContainer::ForceValidPostScriptNames(bool aAsCFF) {
  std::vector<std::u16string> names;
  std::set<std::u16string> given;
  bool notdefSeen = false;
  int32_t unnamed = 0;
  for (const auto& g : fGlyphs) {
    std::u16string name;
    // The first ".notdef" bypasses the conversion and keeps its name; a later one is treated like
    // other names.
    if (!notdefSeen && g->Name == u".notdef") {
      name = u".notdef";
      notdefSeen = true;
    } else {
      name = fIsSymbol ? MakeValidGlyphName(g->Name) : g->ReleaseName();
      if (aAsCFF) name = CleanPostScriptName(name);
      if (name.empty()) name = Formatted("_%d", ++unnamed);
      const std::u16string base = name;
      for (int32_t n = 1; given.count(name) > 0; ++n) name = base + Formatted(".%d", n);
    }
    given.insert(name);
    names.push_back(std::move(name));
  }
  // The names are set only after all have been worked out, so the loop above sees the glyphs' old
  // names throughout.
  for (size_t i = 0; i < fGlyphs.size(); ++i) fGlyphs[i]->SetName(names[i]);
}

TFontContainer::TGlyphNameExtendedInfo TFontContainer::GetGlyphNameInfo(std::u16string_view aName) {
  TGlyphNameExtendedInfo info;
  info.GlyphName = std::u16string(aName);
  std::u16string head(aName);
  const std::u16string first = FetchToken(head, u".");
  const std::u16string suffix = head;  // what follows the first "."
  // Tested on the whole name, so a trailing "." with nothing behind it is kept when the name is
  // put together again.
  const bool hasSuffix = aName.find(u'.') != std::u16string_view::npos;
  std::vector<std::u16string> parts;
  for (std::u16string rest = first;;) {
    const size_t p = rest.find(u'_');
    parts.push_back(rest.substr(0, p));
    if (p == std::u16string::npos) break;
    rest.erase(0, p + 1);
  }
  // The first letter sets the case and a different one makes it mixed, which no later letter
  // undoes.
  const auto withCase = [&info](TGNCase aCase) {
    if (info.GNCase == gncUndefined || info.GNCase == aCase) info.GNCase = aCase;
    else info.GNCase = gncMixed;
  };
  for (std::u16string& part : parts) {
    TGlyphContainer* g = nullptr;
    // Parts that are not mapped glyphs of the font keep their spelling and do not affect the case.
    // With all letters present, "F_I.alt" gives upper case, two members and the other-case name
    // "f_i.alt".
    if (!GlyphByName(part, g) || !g->IsMapped()) continue;
    const TUnicodeMapping* m = UnicodeNames().GetUnicodeCodePointInfo(g->FirstCodePoint());
    if (!m) continue;
    TGlyphContainer* other = nullptr;
    if (m->GeneralCategory == gcUppercaseLetter) {
      withCase(gncUpper);
      // Without a lowercase partner in the font the part stays as it is, though its case has been
      // counted.
      if (m->LowercaseMapping > 0 && GlyphByCodepoint(m->LowercaseMapping, other)) part = other->Name;
    } else if (m->GeneralCategory == gcLowercaseLetter) {
      withCase(gncLower);
      if (m->UppercaseMapping > 0 && GlyphByCodepoint(m->UppercaseMapping, other)) part = other->Name;
    }
  }
  info.Members = static_cast<int32_t>(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) info.GNOtherCase += (i ? u"_" : u"") + parts[i];
  if (hasSuffix) info.GNOtherCase += u"." + suffix;
  return info;
}

int32_t TFontContainer::CheckGlyphDefinitions(std::vector<std::u16string>& aStrings, bool aUpdateInput,
                                              bool aKeepMissing, bool aRanges) {
  std::u16string text;
  for (const auto& line : aStrings) text += line + u"\n";
  std::vector<std::u16string> definitions;
  const bool complete = ExpandGlyphNameList(text, definitions, aRanges);
  if (!complete && aUpdateInput) aStrings = {CompressGlyphNameList(definitions)};
  int32_t count = 0;
  for (const auto& d : definitions) {
    const TLigatureDefinition definition(d);
    TGlyphContainer* g = nullptr;
    // aKeepMissing selects what is counted: true counts the definitions whose glyph is missing,
    // false those whose glyph exists. A definition without a name counts either way.
    if (definition.GlyphName().empty() || GlyphByName(definition.GlyphName(), g) != aKeepMissing) ++count;
  }
  return count;
}

void TFontContainer::DoAddGlyphByDefinition(std::u16string_view aDefinition, int32_t aIndex, bool aNew) {
  const TLigatureDefinition definition(aDefinition);
  TGlyphContainer* g = nullptr;
  if (aNew) {
    g = &InsertGlyph(aIndex);
    g->SetName(definition.GlyphName());
    if (!definition.Components().empty()) g->SetAutoAttach(true);
    const TGlyphNames* list = GlyphListTable();
    const int32_t cp = list ? list->NameToCodePoint(definition.GlyphName()) : -1;
    TGlyphContainer* mapped = nullptr;
    // The new glyph takes the code point of its name only when no glyph has it yet; otherwise it
    // stays unmapped under the name from the definition.
    if (cp >= 0 && !GlyphByCodepoint(cp, mapped)) {
      g->SetName(GetGlyphNameForCharacter(cp, definition.GlyphName()));
      AddCharacter(cp, aIndex);
    }
  } else {
    g = &Glyph(aIndex);
  }
  if (TGlyphLayerMaster* layer = g->Layers().DefaultMaster()) {
    TOutlineBase& outline = layer->Outline();
    // Clearing first makes the call rebuild an existing glyph rather than add to its old outline.
    // Its name and mapping are not touched here.
    outline.Elements().Clear();
    if (!definition.Components().empty()) {
      for (const auto& component : definition.Components()) {
        TGlyphContainer* member = nullptr;
        // Components that lead to no glyph are left out, so the composite may end up with fewer
        // members or none.
        if (GlyphFromDefinition(component, member)) outline.AddGlyphMember(member);
      }
      g->SetOTType2BasedOnCompositeMembers();
      // The placement lives above the container: the positioner attached to it, when there is one.
      if (OnPositionGlyphMembers) OnPositionGlyphMembers(*g);
    }
    // Also reached when no component was found. The type is worked out first because the width
    // depends on it: base and ligature glyphs start at 0.8 of the em, for example 800 at 1000
    // units or 1638 at 2048, and other types keep their width.
    if (!outline.HasComposites()) {
      g->InitOTTypeCalc(true);
      if (g->OTTypeUsed() == gotBase || g->OTTypeUsed() == gotLigature)
        layer->Metrics().InitAW(static_cast<double>(RoundValue(fGlobalMetrics.UnitsPerEm * 0.8)));
    }
  }
}

}  // namespace vm::fe
