#pragma once
// The rename plan of a font's glyphs (TNewNames: each glyph with the name it had, names handed out
// unique and only to glyphs without one) and the records from which names of glyphs that
// substitutions produce are proposed (TGlyphNameData with its sources TGNDSubst: a glyph reached
// from "a" by a small-caps substitution is proposed "a.smcp"; a ligature of f and i "f_i").
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fontengine/unicode/complexglyphname.h"
#include "fontengine/unicode/glyphnames.h"

namespace vm::fe {

class TGlyphContainer;
class TNewNames;

class TNewName {
 public:
  TNewName(TNewNames* aParent, TGlyphContainer* aGlyph);
  TGlyphContainer* Glyph() const { return fGlyph; }
  const std::u16string& OriginalName() const { return fOriginalName; }
  const TGlyphNameBaseSuffix& Original() const { return fOriginal; }
  bool Smart = false;
  // The glyph's current name.
  const std::u16string& NewName() const;
  // Renames the glyph to the value made unique in the plan; an empty value becomes the name of the
  // glyph's preferred code point, or "glyph" and its index without one.
  void SetNewName(std::u16string_view aValue);

 private:
  TNewNames* fParent;
  TGlyphContainer* fGlyph;
  std::u16string fOriginalName;
  TGlyphNameBaseSuffix fOriginal;
};

class TNewNames {
 public:
  void AddFromGlyph(TGlyphContainer* aGlyph);
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  // Raises EListError outside the list.
  TNewName& operator[](int32_t aIndex) const;
  // Only for a glyph without a name: NewName := aGlyphName, Smart := false (true).
  void SetNewName(int32_t aIndex, std::u16string_view aGlyphName);
  void SetNewNameSmart(int32_t aIndex, std::u16string_view aGlyphName);
  // The former name (through the alternate-name list) with its ligatures spelt from their
  // characters, when it has them.
  void SetNewAsOriginal(int32_t aIndex);
  // Every unnamed glyph whose former name has a suffix and aOld's base and script is named with
  // aNew's base and script and its own suffix (nothing when either has a suffix or they are equal).
  void SetBase(std::u16string_view aOld, std::u16string_view aNew);
  // SetBase from each smart entry's former name to its new one.
  void ProcessSmartOnes();
  TUniqueNameList& UniqueNames() { return fUniqueNames; }

 private:
  std::vector<std::unique_ptr<TNewName>> fItems;
  TUniqueNameList fUniqueNames;
};

// A name proposed from one substitution source.
struct TGlyphNameInfo {
  bool Valid = false;
  std::u16string Base, Suffix;
};

// One way a substitution reaches a glyph: from one source glyph, or as the ligature of its
// components, with the suffix its feature suggests (usually its tag).
class TGNDSubst {
 public:
  std::vector<TGlyphContainer*> Glyphs;  // not owned
  bool Single = true;
  std::u16string Suffix;
  // The source's base and script, its suffix or else this source's.
  TGlyphNameInfo NameFromSingle() const;
  // The components' bases joined with "_", the first script and suffix among them; position forms
  // of the first and last components give init, isol or fina.
  TGlyphNameInfo NameFromLigature() const;
};

enum TReboundStatus : uint8_t { rsIdle, rsFound, rsDone, rsRebound, rsReboundFound, rsReboundDone };

class TGlyphNameData {
 public:
  TGlyphNameData(TNewNames* aNewNames, TGlyphContainer* aGlyph) : fNewNames(aNewNames), Glyph(aGlyph) {}
  TGlyphContainer* Glyph;
  bool GlyphNameGenerated = false;
  std::u16string GeneratedBase, GeneratedSuffix;
  TReboundStatus ReboundStatus = rsIdle;

  TGNDSubst& AddFromSingle() { return Add(true); }
  TGNDSubst& AddFromLigature() { return Add(false); }
  const std::vector<std::unique_ptr<TGNDSubst>>& Sources() const { return fList; }
  // The suffix of every source added since the previous call.
  void SetSuffix(std::u16string_view aSuffix);
  // By the rank of the suffix in the preferred list (liga, dlig, ... locl; others 100, aalt
  // 10000), then by the suffixes.
  void SortByPreferredPrefix();
  bool AllowNameFrom() const;
  // The first valid proposal of the sources, tried as single substitutions (or as ligatures),
  // becomes the generated name; found (or rebound-found).
  bool NameFromSubstitute();
  bool NameFromLigature();

 private:
  TGNDSubst& Add(bool aSingle);
  bool NameFrom(bool aSingle);
  TNewNames* fNewNames;  // not owned
  std::vector<std::unique_ptr<TGNDSubst>> fList;
  int32_t fLastSuffixIndex = -1;
};

using TGlyphNameList = std::vector<std::unique_ptr<TGlyphNameData>>;

}  // namespace vm::fe
