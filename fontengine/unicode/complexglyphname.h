#pragma once
// Glyph names of the conventional form base-script.suffix.suffix, where the base may join ligature
// parts with "_" (f_f_i.liga.alt, a-cy.sc): a view that takes such a name apart and puts it back
// together, glyph definition lines ("f_i=f+i"), and names made unique with numbered suffixes.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vm::fe {

class TComplexGlyphName {
 public:
  // Trimmed; a name that starts with "_" is not taken apart.
  explicit TComplexGlyphName(std::u16string_view aGlyphName);

  static std::u16string ToGlyphName(std::u16string_view aBase, std::u16string_view aScript, std::u16string_view aSuffix);
  const std::u16string& Name() const { return fName; }
  // The ligature parts joined with "_"; setting splits the text at "_".
  std::u16string Base() const;
  void SetBase(std::u16string_view aBase);
  const std::u16string& Script() const { return fScript; }
  std::u16string Suffixes() const;
  const std::vector<std::u16string>& Ligatures() const { return fLigatures; }
  const std::vector<std::u16string>& SuffixList() const { return fSuffixes; }

  std::u16string GlyphName() const { return ToGlyphName(Base(), fScript, Suffixes()); }
  std::u16string GlyphNameWithoutSuffix() const { return ToGlyphName(Base(), fScript, u""); }
  std::u16string GlyphNameWithoutLastSuffix() const;
  // One ligature part with the script, without or with the suffixes; EListError outside the parts.
  std::u16string LigatureWithoutSuffix(int32_t aIndex) const;
  std::u16string LigatureWithSuffix(int32_t aIndex) const;
  bool GlyphIsBasicScript() const { return fScript.empty(); }
  // A small-capital suffix: c2sc, smcp, c2pc, pcap, pc or sc.
  bool HasCapSuffix() const;
  bool ContainsSuffix(std::u16string_view aSuffix) const;
  std::u16string LastSuffix() const { return fSuffixes.empty() ? std::u16string() : fSuffixes.back(); }
  // There is a suffix and the first occurrence of aSuffix is the last one.
  bool LastSuffixEquals(std::u16string_view aSuffix) const;
  bool RemoveSuffix(std::u16string_view aSuffix);
  void RemoveLastSuffix();
  // aSuffix and every suffix after its first occurrence go; false when it does not occur.
  bool TrimSuffixes(std::u16string_view aSuffix);
  // With exactly one ligature part longer than aPart that ends with it: the ending goes.
  bool BaseRemoveTail(std::u16string_view aPart);
  void ReverseLigatures();
  // Merges another name: false (and no change) when both have scripts and they differ; otherwise
  // takes its script when this has none, appends its suffixes not yet present and all its parts.
  bool AddGlyph(std::u16string_view aName);
  // Each ligature part (with the script) as code points, each code point as its default glyph
  // name: the parts become those names' bases, the script their first, and their suffixes are
  // appended. False (and no change) when a part names no code point or a code point has no name.
  bool ExpandLigatures();
  // A lowercase first part becomes the base of its uppercase letter's default name (i.dotaccent
  // gives Idotaccent).
  bool ToUpperCase();

 private:
  std::u16string fName, fScript;
  std::vector<std::u16string> fLigatures, fSuffixes;
};

// A glyph definition line: "name" or "name=part+part" (each trimmed).
class TLigatureDefinition {
 public:
  explicit TLigatureDefinition(std::u16string_view aDefinition);
  const std::u16string& GlyphName() const { return fGlyphName; }
  const std::vector<std::u16string>& Components() const { return fComponents; }

 private:
  std::u16string fGlyphName;
  std::vector<std::u16string> fComponents;
};

// Names handed out so far; a repeated name gets the next free ".N" (a, a.1, a.2), shortened so that
// the result never exceeds 63 characters.
class TUniqueNameList {
 public:
  std::u16string ForceUniqueName(std::u16string_view aName);
  bool Contains(std::u16string_view aName) const { return fNames.find(std::u16string(aName)) != fNames.end(); }
  int32_t Count() const { return static_cast<int32_t>(fNames.size()); }

 private:
  std::map<std::u16string, int32_t> fNames;  // name -> the last counter tried for it
};

}  // namespace vm::fe
