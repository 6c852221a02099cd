#include "fontengine/unicode/complexglyphname.h"

#include <algorithm>
#include <array>

#include "common/utils/exceptions.h"
#include "common/utils/strings.h"
#include "fontengine/core/fontlists.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/unicode/glyphnames.h"
#include "fontengine/unicode/names.h"

namespace vm::fe {
namespace {

std::u16string_view Trimmed(std::u16string_view s) {
  while (!s.empty() && s.front() <= u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() <= u' ') s.remove_suffix(1);
  return s;
}

std::vector<std::u16string> Split(std::u16string_view aText, char16_t aSeparator) {
  std::vector<std::u16string> parts;
  size_t from = 0;
  for (size_t at; (at = aText.find(aSeparator, from)) != std::u16string_view::npos; from = at + 1)
    parts.emplace_back(aText.substr(from, at - from));
  parts.emplace_back(aText.substr(from));
  return parts;
}

std::u16string Join(const std::vector<std::u16string>& aParts, char16_t aSeparator) {
  std::u16string s;
  for (size_t i = 0; i < aParts.size(); ++i) {
    if (i > 0) s += aSeparator;
    s += aParts[i];
  }
  return s;
}

constexpr std::array<std::u16string_view, 6> kCapSuffixes = {u"c2sc", u"smcp", u"c2pc", u"pcap", u"pc", u"sc"};

}  // namespace

TComplexGlyphName::TComplexGlyphName(std::u16string_view aGlyphName) : fName(Trimmed(aGlyphName)) {
  if (fName.empty() || fName[0] == u'_') return;
  std::u16string_view rest = fName;
  if (const size_t dot = rest.find(u'.'); dot != std::u16string_view::npos) {
    fSuffixes = Split(rest.substr(dot + 1), u'.');
    rest = rest.substr(0, dot);
  }
  if (const size_t dash = rest.find(u'-'); dash != std::u16string_view::npos) {
    fScript = std::u16string(rest.substr(dash + 1));
    rest = rest.substr(0, dash);
  }
  fLigatures = Split(rest, u'_');
}

std::u16string TComplexGlyphName::ToGlyphName(std::u16string_view aBase, std::u16string_view aScript,
                                              std::u16string_view aSuffix) {
  return TGlyphNameBaseSuffix::Compose(aBase, aScript, aSuffix);
}

std::u16string TComplexGlyphName::Base() const { return Join(fLigatures, u'_'); }
void TComplexGlyphName::SetBase(std::u16string_view aBase) { fLigatures = Split(aBase, u'_'); }
std::u16string TComplexGlyphName::Suffixes() const { return Join(fSuffixes, u'.'); }

std::u16string TComplexGlyphName::GlyphNameWithoutLastSuffix() const {
  std::vector<std::u16string> kept(fSuffixes.begin(), fSuffixes.end() - (fSuffixes.empty() ? 0 : 1));
  return ToGlyphName(Base(), fScript, Join(kept, u'.'));
}

std::u16string TComplexGlyphName::LigatureWithoutSuffix(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= static_cast<int32_t>(fLigatures.size()))
    throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return ToGlyphName(fLigatures[static_cast<size_t>(aIndex)], fScript, u"");
}

std::u16string TComplexGlyphName::LigatureWithSuffix(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= static_cast<int32_t>(fLigatures.size()))
    throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return ToGlyphName(fLigatures[static_cast<size_t>(aIndex)], fScript, Suffixes());
}

bool TComplexGlyphName::HasCapSuffix() const {
  return std::any_of(kCapSuffixes.begin(), kCapSuffixes.end(), [&](std::u16string_view s) { return ContainsSuffix(s); });
}

bool TComplexGlyphName::ContainsSuffix(std::u16string_view aSuffix) const {
  return std::find(fSuffixes.begin(), fSuffixes.end(), aSuffix) != fSuffixes.end();
}

bool TComplexGlyphName::LastSuffixEquals(std::u16string_view aSuffix) const {
  const auto at = std::find(fSuffixes.begin(), fSuffixes.end(), aSuffix);
  return at != fSuffixes.end() && at + 1 == fSuffixes.end();
}

bool TComplexGlyphName::RemoveSuffix(std::u16string_view aSuffix) {
  const auto at = std::find(fSuffixes.begin(), fSuffixes.end(), aSuffix);
  if (at == fSuffixes.end()) return false;
  fSuffixes.erase(at);
  return true;
}

void TComplexGlyphName::RemoveLastSuffix() {
  if (!fSuffixes.empty()) fSuffixes.pop_back();
}

bool TComplexGlyphName::TrimSuffixes(std::u16string_view aSuffix) {
  const auto at = std::find(fSuffixes.begin(), fSuffixes.end(), aSuffix);
  if (at == fSuffixes.end()) return false;
  fSuffixes.erase(at, fSuffixes.end());
  return true;
}

bool TComplexGlyphName::BaseRemoveTail(std::u16string_view aPart) {
  if (fLigatures.size() != 1) return false;
  std::u16string& part = fLigatures[0];
  if (part.size() <= aPart.size() || !part.ends_with(aPart)) return false;
  part.resize(part.size() - aPart.size());
  return true;
}

void TComplexGlyphName::ReverseLigatures() { std::reverse(fLigatures.begin(), fLigatures.end()); }

bool TComplexGlyphName::AddGlyph(std::u16string_view aName) {
  const TComplexGlyphName other(aName);
  if (!fScript.empty() && !other.fScript.empty() && fScript != other.fScript) return false;
  if (fScript.empty()) fScript = other.fScript;
  for (const std::u16string& s : other.fSuffixes)
    if (!ContainsSuffix(s)) fSuffixes.push_back(s);
  fLigatures.insert(fLigatures.end(), other.fLigatures.begin(), other.fLigatures.end());
  return true;
}

bool TComplexGlyphName::ExpandLigatures() {
  std::vector<std::u16string> bases, suffixes;
  std::u16string script;
  for (const std::u16string& part : fLigatures) {
    TIntegerList codepoints;
    if (!GlyphNameToCodePoints(ToGlyphName(part, fScript, u""), codepoints)) return false;
    for (int32_t cp : codepoints.Items()) {
      const std::u16string name = GetDefaultGlyphName(cp);
      if (name.empty()) return false;
      const TComplexGlyphName n(name);
      bases.push_back(n.Base());
      if (script.empty()) script = n.fScript;
      if (!n.fSuffixes.empty()) suffixes.push_back(n.Suffixes());
    }
  }
  if (bases.empty()) return false;
  fLigatures = std::move(bases);
  fScript = script;
  for (std::u16string& s : suffixes) fSuffixes.push_back(std::move(s));
  return true;
}

bool TComplexGlyphName::ToUpperCase() {
  if (fLigatures.empty()) return false;
  const int32_t cp = GlyphNameToCodePoint(ToGlyphName(fLigatures[0], fScript, u""));
  if (!IsValidCodePoint(cp)) return false;
  const TUnicodeMapping* m = UnicodeNames().GetUnicodeCodePointInfo(cp);
  if (!m || m->GeneralCategory != gcLowercaseLetter || m->UppercaseMapping <= 0) return false;
  const std::u16string upper = GetDefaultGlyphName(m->UppercaseMapping);
  if (upper.empty()) return false;
  const TComplexGlyphName u(upper);
  const std::u16string base = u.Base();
  if (base.empty()) return false;
  fLigatures[0] = base;
  if (base == u"I" && !fSuffixes.empty() && fSuffixes[0] == u"dotaccent") {
    fSuffixes.erase(fSuffixes.begin());
    SetBase(u"Idotaccent");
  }
  return true;
}

TLigatureDefinition::TLigatureDefinition(std::u16string_view aDefinition) {
  const std::u16string_view text = Trimmed(aDefinition);
  const size_t eq = text.find(u'=');
  fGlyphName = std::u16string(Trimmed(text.substr(0, eq)));
  if (eq == std::u16string_view::npos) return;
  for (const std::u16string& c : Split(text.substr(eq + 1), u'+')) fComponents.emplace_back(Trimmed(c));
}

std::u16string TUniqueNameList::ForceUniqueName(std::u16string_view aName) {
  const auto existing = fNames.find(std::u16string(aName));
  if (existing == fNames.end()) {
    fNames.emplace(aName, 0);
    return std::u16string(aName);
  }
  std::u16string base(aName);
  int32_t counter = existing->second;
  std::u16string candidate;
  do {
    ++counter;
    const std::u16string suffix = u"." + ToU16(std::to_string(counter));
    if (base.size() + suffix.size() >= 64) base.resize(63 - suffix.size());
    candidate = base + suffix;
  } while (fNames.count(candidate) > 0);
  existing->second = counter;
  fNames.emplace(candidate, 0);
  return candidate;
}

}  // namespace vm::fe
