// How a glyph classifies itself: the calculated OpenType class, the class composite building uses,
// a composite's class from its members, and whether it is a mark.
#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphcontainer.h"
#include "fontengine/unicode/complexglyphname.h"
#include "fontengine/unicode/names.h"
#include "fontengine/unicode/scripttags.h"

namespace vm::fe {
namespace {

// The class of a code point from the Unicode data: marks, letters, and strong or numeric
// directional characters as bases; everything else unassigned.
TGlyphOpenTypeType OTTypeOfCodePoint(int32_t aCodepoint) {
  TGeneralCategory category = gcUnassigned;
  TBidiClass bidi = bcUnknown;
  if (aCodepoint < 0 || !UnicodeNames().CategoriesOf(aCodepoint, category, bidi)) return gotUnassigned;
  switch (category) {
    case gcNonspacingMark: return gotMark;
    case gcUppercaseLetter: case gcLowercaseLetter: case gcTitlecaseLetter: case gcModifierLetter:
    case gcOtherLetter: return gotBase;
    default: break;
  }
  switch (bidi) {
    case bcLeftToRight: case bcRightToLeft: case bcArabicLetter: case bcEuropeanNumber: case bcArabicNumber:
      return gotBase;
    default: return gotUnassigned;
  }
}

bool IsMarkOrModifierCategory(int32_t aCodepoint) {
  const TUnicodeMapping* m = aCodepoint >= 0 ? UnicodeNames().GetUnicodeCodePointInfo(aCodepoint) : nullptr;
  return m && (m->GeneralCategory == gcNonspacingMark || m->GeneralCategory == gcModifierSymbol);
}

// A name TComplexGlyphName takes as one ligature part without script or suffixes, with nothing
// to trim at its ends: letters, digits and signs other than '.', '-' and '_'.
bool IsPlainGlyphName(std::u16string_view aName) {
  if (aName.empty()) return false;
  for (char16_t ch : aName)
    if (ch <= u' ' || ch >= 0x7F || ch == u'.' || ch == u'-' || ch == u'_') return false;
  return true;
}

}  // namespace

int32_t TGlyphContainer::LigaCompCountUsed() const {
  if (fOTType == gotLigature) return fLigaCompCount > 0 ? fLigaCompCount : 1;
  if (fOTType == gotAuto && OTTypeCalc() == gotLigature && LigaCompCountCalc > 0) return LigaCompCountCalc;
  return 1;
}

void TGlyphContainer::InitOTTypeCalc(bool aRecalcOTType) {
  LigaCompCountCalc = 0;
  if (aRecalcOTType) CalcWaitingOTType();
}

void TGlyphContainer::SettleOTTypeCalc() const {
  if (fFontContainer) fFontContainer->SettleOTTypeCalc();
  const_cast<TGlyphContainer*>(this)->fOTTypeCalcPending = false;
}

// The classes of other glyphs are read as the pass leaves them so far: those before this glyph
// calculated, the others as they were.
void TGlyphContainer::CalcWaitingOTType() {
  fOTTypeCalcPending = false;
  TGlyphOpenTypeType c = OTTypeOfCodePoint(FirstCodePoint());
  if (c == gotUnassigned && fFontContainer && IsPlainGlyphName(Name)) {
    // The name is its own only ligature part, without suffixes: the part is the name.
    if (TGlyphContainer* g = fFontContainer->FirstGlyphNamedAs(*this)) c = g->fOTTypeCalc;
  } else if (c == gotUnassigned && fFontContainer) {
    const TComplexGlyphName name(Name);
    TGlyphContainer* g = nullptr;
    if (!name.SuffixList().empty() && fFontContainer->GlyphByName(name.GlyphNameWithoutSuffix(), g)) c = g->fOTTypeCalc;
    if (c == gotUnassigned && !name.Ligatures().empty()) {
      if (fFontContainer->GlyphByName(name.LigatureWithoutSuffix(0), g) ||
          fFontContainer->GlyphByName(name.Ligatures()[0], g))
        c = g->fOTTypeCalc;
    }
  }
  if (c != gotUnassigned) fOTTypeCalc = c;
  else if (!IsMapped() && fFontContainer && fFontContainer->FeatureSet().GlyphHasMarkAnchors(*this)) fOTTypeCalc = gotMark;
  else fOTTypeCalc = gotUnassigned;
}

TGlyphOpenTypeType TGlyphContainer::OTTypeComplex() {
  if (fOTType == gotBase || fOTType == gotLigature || fOTType == gotMark) return fOTType;
  TGlyphOpenTypeType c = OTTypeOfCodePoint(FirstCodePoint());
  if (c != gotUnassigned || !fFontContainer) return c;
  const TComplexGlyphName name(Name);
  if (name.Ligatures().size() <= 1) return c;
  // A glyph of the part's name other than this one: a name such as "a_a" must not ask itself.
  TGlyphContainer* g = nullptr;
  if (fFontContainer->GlyphByNameEx(name.LigatureWithSuffix(0), this, g)) c = g->OTTypeComplex();
  if (fFontContainer->GlyphByNameEx(name.LigatureWithoutSuffix(0), this, g)) c = g->OTTypeComplex();
  return c;
}

void TGlyphContainer::SetOTType2BasedOnCompositeMembers() {
  if (!MainOutline().HasComposites()) return;
  const auto setType = [this](TGlyphOpenTypeType aType, int32_t aCount) {
    SetOTType(aType);
    SetLigaCompCount(aCount);
  };
  setType(gotAuto, 0);
  const auto& members = MainOutline().Elements().OutlineComponents();
  for (size_t i = 0; i < members.size(); ++i) {
    TGlyphContainer* g = members[i]->Glyph();
    if (!g || g == this || g->OTTypeComplex() != gotBase) continue;
    if (i == 0) {
      setType(gotBase, 0);
    } else if (fOTType == gotBase) {
      setType(gotLigature, 2);
    } else if (fOTType == gotLigature) {
      const int32_t used = g->LigaCompCountUsed();
      setType(gotLigature, fLigaCompCount + (used < 2 ? 1 : used));
    }
  }
}

bool TGlyphContainer::IsMarkOrModifer() {
  return OTTypeUsed() == gotMark || IsMarkOrModifierCategory(PreferredCodePoint());
}

bool TGlyphContainer::GlyphIsMark(const TGlyphContainer& aGlyph) {
  if (aGlyph.OTTypeUsed() == gotMark) return true;
  if (fFontContainer && fFontContainer->FeatureSet().GlyphHasMarkAnchors(*this)) return true;
  return IsMarkOrModifierCategory(PreferredCodePoint());
}

uint32_t TGlyphContainer::GetScript() {
  // A name written since (also the same name) or assigned directly, or other code points.
  if (fRare && fRare->Script && !fNameChanged && fRare->Script->Name == Name && !fCodepoints.Changed()) return fRare->Script->Script;
  fNameChanged = false;
  fCodepoints.ResetChanges();
  const TUnicodeScripts& scripts = UnicodeScripts();
  const int32_t p = PreferredCodePoint();
  uint32_t s = p >= 0 ? scripts.ScriptOf(p) : ScriptUnknown;
  if (s == ScriptUnknown && fFontContainer) {
    const TComplexGlyphName name(Name);
    for (int32_t i = 0; i < static_cast<int32_t>(name.Ligatures().size()); ++i) {
      TGlyphContainer* g = nullptr;
      uint32_t t = ScriptWithoutTag;
      if (fFontContainer->GlyphByNameEx(name.LigatureWithoutSuffix(i), this, g) ||
          fFontContainer->GlyphByNameEx(name.Ligatures()[static_cast<size_t>(i)], this, g)) {
        const int32_t q = g->PreferredCodePoint();
        t = q >= 0 ? scripts.ScriptOf(q) : ScriptUnknown;
      }
      s = CombineScripts(s, t);
    }
  }
  if (s == ScriptUnknown) s = ScriptWithoutTag;
  std::unique_ptr<TScriptCache>& cache = Rare().Script;
  if (!cache) cache = std::make_unique<TScriptCache>();
  cache->Script = s;
  cache->Name = Name;
  return s;
}

bool TGlyphContainer::UsedWithScript(uint32_t aScript) {
  const int32_t p = PreferredCodePoint();
  if (p >= 0 && UnicodeScripts().ScriptOf(p) == aScript) return true;
  const auto in = [p](int32_t a, int32_t b) { return p >= a && p <= b; };
  if ((aScript == ScriptTagValue("latn") || aScript == ScriptTagValue("cyrl") || aScript == ScriptTagValue("grek")) &&
      (in(0x0300, 0x036F) || in(0x1AB0, 0x1AFF)))
    return true;
  if (aScript == ScriptTagValue("cyrl")) return in(0x0400, 0x052F);
  if (aScript == ScriptTagValue("hebr")) return in(0x0590, 0x05FF);
  if (aScript == ScriptTagValue("arab")) return in(0x0600, 0x06FF);
  if (aScript == ScriptTagValue("syrc")) return in(0x0700, 0x074F);
  if (aScript == ScriptTagValue("thaa")) return in(0x0780, 0x07BF);
  if (aScript == ScriptTagValue("nko ")) return in(0x07C0, 0x07FF);
  if (aScript == ScriptTagValue("samr")) return in(0x0800, 0x083F);
  return false;
}

std::u16string TGlyphContainer::ToFormula() const {
  std::u16string result;
  for (const TCompositeMember* m : MainOutline().Elements().OutlineComponents()) {
    if (!result.empty()) result += u'+';
    if (m->Glyph()) result += m->Glyph()->Name;
  }
  return result;
}

}  // namespace vm::fe
