// Production names of glyphs.
#include <cstdio>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphcontainer.h"
#include "fontengine/unicode/complexglyphname.h"
#include "fontengine/unicode/glyphnames.h"

namespace vm::fe {
namespace {

// Four digits are a minimum, not a limit: 0x41 gives 0041 and 0x1F600 gives 1F600.
std::u16string Hex4(int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(v));
  return ToU16(buf);
}

bool IsPua(int32_t cp) { return cp >= 0xE000 && cp <= 0xF8FF; }
bool Usable(int32_t cp) { return IsValidCodePoint(cp) && !IsPua(cp); }

std::u16string ListName(int32_t cp) {
  TGlyphNames* t = DefaultNameTable();
  return t ? t->GetName(cp) : std::u16string();
}

// How deep ReleaseName is nested through composite members: a cycle of components ends at the
// depth limit with the members' own names.
thread_local int32_t tReleaseNameDepth = 0;

void Append(std::u16string& aResult, std::u16string_view aPart) {
  if (!aResult.empty()) aResult += u'_';
  aResult += aPart;
}

}  // namespace

// Tries sources in turn until one gives a name: the mapped code point or, for an unmapped glyph,
// the parts of its own name; then its components; and last its own name made valid. A private use
// code point yields nothing in the first step and moves on to the components.
std::u16string TGlyphContainer::ReleaseName() {
  std::u16string result;
  if (IsMapped()) {
    const int32_t p = PreferredCodePoint();
    if (p == 0) return u".null";
    if (p == 0x0D) return u"nonmarkingreturn";
    if (Usable(p)) {
      result = ListName(p);
      if (result.empty()) result = (p > 0xFFFF ? u"u" : u"uni") + Hex4(p);
    }
  } else {
    const TComplexGlyphName name(Name);
    // uniRun tells whether the result ends in a uni group that can take more digits. Parts for
    // 0416 and 0418 without short list names give uni04160418; a following part named a gives
    // uni04160418_a and ends the group.
    bool uniRun = false, ok = true;
    for (int32_t i = 0; i < static_cast<int32_t>(name.Ligatures().size()); ++i) {
      const std::u16string part = name.LigatureWithoutSuffix(i);
      int32_t cp = -1;
      TGlyphContainer* g = nullptr;
      // A glyph of that name in the font decides first, then the name without its suffix, then the
      // name with it. Each later attempt runs only while there is no valid code point.
      if (fFontContainer && fFontContainer->GlyphByNameEx(part, this, g)) cp = g->PreferredCodePoint();
      if (!IsValidCodePoint(cp)) cp = GlyphNameToCodePoint(part);
      if (!IsValidCodePoint(cp)) cp = GlyphNameToCodePoint(name.Ligatures()[static_cast<size_t>(i)]);
      if (!Usable(cp)) {
        // One part without a usable code point spoils the whole name, which is cleared after the
        // loop.
        ok = false;
        continue;
      }
      const std::u16string n = ListName(cp);
      if (!n.empty() && n.size() <= 5) {
        Append(result, n);
        uniRun = false;
      } else if (cp > 0xFFFF) {
        Append(result, u"u" + Hex4(cp));
        uniRun = false;
      } else {
        if (!uniRun) Append(result, u"uni");
        result += Hex4(cp);
        uniRun = true;
      }
    }
    if (!ok) result.clear();
    if (!result.empty()) result = TComplexGlyphName::ToGlyphName(result, u"", name.Suffixes());
  }
  if (result.empty()) {
    result = CompositeReleaseName();
    // A name built from components is kept only if it is shorter than the glyph's own name; a
    // glyph without a name takes it at any length.
    if (!Name.empty() && result.size() >= Name.size()) result.clear();
  }
  if (result.empty()) result = MakeValidGlyphName(Name);
  return result;
}

// Builds two spellings side by side and prefers the uni form when it is no longer. Members 0041
// and 0301 give u0041_u0301 and uni00410301, both 11 characters, so the uni form wins. It needs at
// least two members, and a code point above FFFF or an unusable one rules it out.
std::u16string TGlyphContainer::CompositeReleaseName() {
  const std::vector<TCompositeMember*>& members = MainOutline().Elements().OutlineComponents();
  if (members.empty()) return {};
  std::u16string joined, uni = u"uni";
  bool uniOk = members.size() > 1;
  for (const TCompositeMember* m : members) {
    TGlyphContainer* g = m->Glyph();
    if (!g) continue;
    const int32_t cp = g->PreferredCodePoint();
    std::u16string part;
    if (!Usable(cp)) {
      if (tReleaseNameDepth >= kMaxComponentDepth) {
        part = MakeValidGlyphName(g->Name);
      } else {
        // The counter is shared by the nested calls on this thread, so it has to go down again on
        // both the normal and the exception path.
        ++tReleaseNameDepth;
        try {
          part = TComplexGlyphName(g->ReleaseName()).GlyphNameWithoutSuffix();
        } catch (...) {
          --tReleaseNameDepth;
          throw;
        }
        --tReleaseNameDepth;
      }
      uniOk = false;
    } else {
      part = u"u" + Hex4(cp);
      if (cp > 0xFFFF) uniOk = false;
      else uni += Hex4(cp);
    }
    Append(joined, part);
  }
  std::u16string result = uniOk && uni.size() <= joined.size() ? uni : joined;
  if (members.size() == 1) result += u".alt";
  return result;
}

}  // namespace vm::fe
