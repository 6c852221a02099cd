/*
 * Hands out new glyph names and works out proposals for glyphs that are reached through
 * substitutions. The plan keeps each glyph's former name beside the live one, and its naming calls
 * leave a glyph alone once it has a name, so the first name given wins. Proposals are built from
 * the current names of the source glyphs, which is why they can succeed on a later try after a
 * source has been named. The sources must have their suffixes set and be sorted before the
 * proposals are tried, because the first valid one is taken.
 */
#include "fontengine/container/glyphnamedata.h"

#include <algorithm>

#include "common/utils/exceptions.h"
#include "fontengine/container/glyphcontainer.h"

namespace vm::fe {

// The former name is copied and parsed here, so entries must be made before the glyphs' names are
// cleared.
TNewName::TNewName(TNewNames* aParent, TGlyphContainer* aGlyph)
    : fParent(aParent), fGlyph(aGlyph), fOriginalName(aGlyph->Name),
      fOriginal(TGlyphNameBaseSuffix::FromGlyphName(aGlyph->Name)) {}

const std::u16string& TNewName::NewName() const { return fGlyph->Name; }

// The glyph is renamed at once. Without a code point, glyph 12 becomes "glyph12" before the name
// is made unique; the same fallback serves when the code point yields no name.
void TNewName::SetNewName(std::u16string_view aValue) {
  std::u16string name(aValue);
  if (name.empty()) {
    const int32_t cp = fGlyph->PreferredCodePoint();
    name = cp < 0 ? u"glyph" + ToU16(std::to_string(fGlyph->Index())) : GetGlyphNameForCharacter(cp, u"");
    if (name.empty()) name = u"glyph" + ToU16(std::to_string(fGlyph->Index()));
  }
  fGlyph->SetName(fParent->UniqueNames().ForceUniqueName(name));
}

void TNewNames::AddFromGlyph(TGlyphContainer* aGlyph) { fItems.push_back(std::make_unique<TNewName>(this, aGlyph)); }

TNewName& TNewNames::operator[](int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return *fItems[static_cast<size_t>(aIndex)];
}

void TNewNames::SetNewName(int32_t aIndex, std::u16string_view aGlyphName) {
  TNewName& n = (*this)[aIndex];
  if (!n.Glyph()->Name.empty()) return;
  n.SetNewName(aGlyphName);
  n.Smart = false;
}

// The smart mark makes this entry a starting point for ProcessSmartOnes, which carries its new
// base over to suffixed relatives.
void TNewNames::SetNewNameSmart(int32_t aIndex, std::u16string_view aGlyphName) {
  TNewName& n = (*this)[aIndex];
  if (!n.Glyph()->Name.empty()) return;
  n.SetNewName(aGlyphName);
  n.Smart = true;
}

void TNewNames::SetNewAsOriginal(int32_t aIndex) {
  TNewName& n = (*this)[aIndex];
  if (n.OriginalName().empty()) return;
  std::u16string former = TranslateGlyphName(n.OriginalName());
  if (former.empty()) former = n.OriginalName();
  TComplexGlyphName complex(former);
  // Names that hold no ligature to expand are left alone, so the glyph stays unnamed for later
  // steps.
  if (complex.ExpandLigatures()) SetNewName(aIndex, complex.GlyphName());
}

void TNewNames::SetBase(std::u16string_view aOld, std::u16string_view aNew) {
  if (aOld == aNew) return;
  const TGlyphNameBaseSuffix from = TGlyphNameBaseSuffix::FromGlyphName(aOld);
  const TGlyphNameBaseSuffix to = TGlyphNameBaseSuffix::FromGlyphName(aNew);
  if (!from.Suffix.empty() || !to.Suffix.empty()) return;
  for (const auto& n : fItems) {
    if (!n->Glyph()->Name.empty() || n->Original().Suffix.empty()) continue;
    if (n->Original().Base != from.Base || n->Original().Script != from.Script) continue;
    // With aOld "x1" and aNew "a", an unnamed glyph formerly called "x1.alt" becomes "a.alt". The
    // call goes to the entry itself, so its Smart mark does not change.
    n->SetNewName(TGlyphNameBaseSuffix::Compose(to.Base, to.Script, n->Original().Suffix));
  }
}

void TNewNames::ProcessSmartOnes() {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i]->Smart) SetBase(fItems[i]->OriginalName(), fItems[i]->NewName());
}

TGlyphNameInfo TGNDSubst::NameFromSingle() const {
  TGlyphNameInfo info;
  // A ligature source fails this test, just as a single one fails that of NameFromLigature; the
  // Single flag is not consulted.
  if (Glyphs.size() != 1 || !Glyphs[0]) return info;
  const TGlyphNameBaseSuffix name = TGlyphNameBaseSuffix::FromGlyphName(Glyphs[0]->Name);
  if (name.Base.empty()) return info;
  info.Base = name.Script.empty() ? name.Base : name.Base + u"-" + name.Script;
  // The source glyph's own suffix wins: reached from "a.alt" by a feature suggesting "smcp", the
  // proposal is "a" with "alt".
  info.Suffix = name.Suffix.empty() ? Suffix : name.Suffix;
  info.Valid = true;
  return info;
}

namespace {

// The position form a component's suffixes give: aFirst checks init before medi, the last fina.
std::u16string PositionForm(std::u16string_view aName, const char16_t* aPreferred) {
  std::u16string head, tail;
  TGlyphNameBaseSuffix::SplitAtFirstDot(aName, head, tail);
  TGlyphNameBaseSuffix parts;
  parts.Suffix = tail;
  if (!tail.empty() && parts.HasSuffix(aPreferred)) return aPreferred;
  if (!tail.empty() && parts.HasSuffix(u"medi")) return u"medi";
  return {};
}

}  // namespace

TGlyphNameInfo TGNDSubst::NameFromLigature() const {
  TGlyphNameInfo info;
  if (Glyphs.size() < 2 || std::find(Glyphs.begin(), Glyphs.end(), nullptr) != Glyphs.end()) return info;
  const std::u16string first = PositionForm(Glyphs.front()->Name, u"init");
  const std::u16string last = PositionForm(Glyphs.back()->Name, u"fina");
  std::u16string script, suffix, base;
  for (const TGlyphContainer* g : Glyphs) {
    const TGlyphNameBaseSuffix name = TGlyphNameBaseSuffix::FromGlyphName(g->Name);
    if (script.empty()) script = name.Script;
    if (suffix.empty()) suffix = name.Suffix;
    // One component without a base, such as one still unnamed, voids the whole proposal; it can be
    // tried again later.
    if (name.Base.empty()) return {};
    if (!base.empty()) base += u'_';
    base += name.Base;
  }
  if (!script.empty()) base += u"-" + script;
  // The outer components decide the form of the whole. "lam-ar.init" with "alef-ar.fina" gives the
  // base "lam_alef-ar" and the suffix "isol". Other pairs, such as two medial forms, keep the
  // first suffix found.
  if (first == u"init" && last == u"medi") suffix = u"init";
  else if (first == u"init" && last == u"fina") suffix = u"isol";
  else if (first == u"medi" && last == u"fina") suffix = u"fina";
  if (suffix.empty()) suffix = Suffix;
  info.Base = base;
  info.Suffix = suffix;
  info.Valid = true;
  return info;
}

// Sources are held by pointer, so the returned reference stays valid when more are added.
TGNDSubst& TGlyphNameData::Add(bool aSingle) {
  fList.push_back(std::make_unique<TGNDSubst>());
  fList.back()->Single = aSingle;
  return *fList.back();
}

// The mark is a position in the list: after three sources have their suffix, adding two more makes
// the next call write entries 3 and 4. Sorting moves entries under that mark, so it belongs after
// the last call.
void TGlyphNameData::SetSuffix(std::u16string_view aSuffix) {
  for (size_t i = static_cast<size_t>(fLastSuffixIndex + 1); i < fList.size(); ++i) fList[i]->Suffix = aSuffix;
  fLastSuffixIndex = static_cast<int32_t>(fList.size()) - 1;
}

void TGlyphNameData::SortByPreferredPrefix() {
  static const char16_t* const kPreferred[] = {u"liga", u"dlig", u"hlig", u"rlig", u"smcp", u"pcap", u"c2sc", u"c2pc",
                                               u"sups", u"subs", u"tnum", u"onum", u"numr", u"case", u"lnum", u"pnum",
                                               u"dnom", u"frac", u"salt", u"init", u"fina", u"medi", u"isol", u"locl"};
  const auto rank = [](const std::u16string& aSuffix) {
    if (aSuffix == u"aalt") return 10000;
    for (int i = 0; i < 24; ++i)
      if (aSuffix == kPreferred[i]) return i;
    return 100;
  };
  // A stable sort keeps sources of equal suffix in the order they were added. For example "smcp"
  // (rank 4) comes before "ss01" (100), and "aalt" comes last.
  std::stable_sort(fList.begin(), fList.end(), [&](const auto& a, const auto& b) {
    const int ra = rank(a->Suffix), rb = rank(b->Suffix);
    return ra != rb ? ra < rb : a->Suffix < b->Suffix;
  });
}

// Once a base has been generated this turns false, except while the status is rsRebound, so
// repeated passes over the glyphs come to an end.
bool TGlyphNameData::AllowNameFrom() const {
  return ReboundStatus == rsRebound || (Glyph->Name.empty() && GeneratedBase.empty());
}

bool TGlyphNameData::NameFrom(bool aSingle) {
  if (!AllowNameFrom()) return false;
  for (const auto& source : fList) {
    const TGlyphNameInfo info = aSingle ? source->NameFromSingle() : source->NameFromLigature();
    if (!info.Valid) continue;
    GeneratedBase = info.Base;
    GeneratedSuffix = info.Suffix;
    ReboundStatus = ReboundStatus == rsRebound ? rsReboundFound : rsFound;
    return true;
  }
  return false;
}

bool TGlyphNameData::NameFromSubstitute() { return NameFrom(true); }
bool TGlyphNameData::NameFromLigature() { return NameFrom(false); }

}  // namespace vm::fe
