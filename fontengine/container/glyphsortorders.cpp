/*
 * Builds text keys that place glyphs by script, category, letter or numeric value, and reorders a
 * font's glyphs by them or by another sort rule. RecommendedSortKey keys a glyph by its own code
 * point or, failing that, by the parts of its name, and CodePointKey turns each code point into
 * text. RecommendedSortNames adds name and index to the keys and moves colour layers behind their
 * base. SortGlyphs stores those names, sorts snapshots of the glyphs, then moves the glyphs and
 * refreshes the composite members. Glyph indexes must match places in the list throughout, since
 * names, keys and glyphs are all looked up by index.
 */
#include "fontengine/container/glyphsortorders.h"

#include <algorithm>
#include <cstdio>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/updatebracket.h"
#include "fontengine/unicode/complexglyphname.h"
#include "fontengine/unicode/glyphnames.h"
#include "fontengine/unicode/names.h"
#include "fontengine/unicode/scripttags.h"

namespace vm::fe {

namespace {

// Widens byte by byte without decoding UTF-8, so it suits ASCII text only.
std::u16string Ascii(std::string_view aText) { return std::u16string(aText.begin(), aText.end()); }

// Zero padding makes text order follow numeric order up to 0xFFFFFF: 0x41 gives 000041. Negative
// values become 000000.
std::u16string Hex6(int64_t aValue) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%06llX", static_cast<unsigned long long>(aValue < 0 ? 0 : aValue));
  return Ascii(buf);
}

// Not padded, so text order matches numeric order only between numbers of equal length, such as
// the two-digit groups and classes.
std::u16string Decimal(int64_t aValue) { return Ascii(std::to_string(aValue)); }

// One character as UTF-16.
std::u16string Character(int32_t aCodePoint) {
  if (aCodePoint < 0x10000) return std::u16string(1, static_cast<char16_t>(aCodePoint));
  // A surrogate pair: U+1F10B leaves 0xF10B, whose upper bits 0x3C give D83C and lower bits 0x10B
  // give DD0B.
  const int32_t v = aCodePoint - 0x10000;
  return {static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
}

// Whether the glyph counts as a mark: its OpenType class in use (the calculated one for a glyph
// classed automatically).
bool ActsAsMark(const TGlyphContainer& aGlyph) { return aGlyph.OTTypeUsed() == gotMark; }

// ".notdef" 10-1, ".null"/"null"/"NULL" 10-2, "nonmarkingreturn"/"CR" 10-3 (exact names).
std::u16string SpecialNameKey(const std::u16string& aName) {
  if (aName == u".notdef") return u"10-1";
  if (aName == u".null" || aName == u"null" || aName == u"NULL") return u"10-2";
  if (aName == u"nonmarkingreturn" || aName == u"CR") return u"10-3";
  // Empty tells the callers to go on to their other rules.
  return {};
}

// The number rules: the prefix group, the class and the value; false when none applies.
bool NumberRule(int32_t u, int32_t& aGroup, int32_t& aClass, int32_t& aValue) {
  // Returns true so that each rule is a single return. When no rule matches, the outputs stay
  // untouched, and CodePointKey relies on the defaults it put there.
  auto set = [&](int32_t g, int32_t c, int32_t v) {
    aGroup = g;
    aClass = c;
    aValue = v;
    return true;
  };
  if (u >= 0x30 && u <= 0x39) return set(30, 10, u);
  if (u == 0x2070) return set(31, 20, 0);
  if (u == 0xB9) return set(31, 20, 1);
  if (u == 0xB2) return set(31, 20, 2);
  if (u == 0xB3) return set(31, 20, 3);
  if (u >= 0x2074 && u <= 0x2079) return set(31, 20, u - 0x2070);
  if (u >= 0x2080 && u <= 0x2089) return set(32, 22, u - 0x2080);
  switch (u) {
    // Fractions order by denominator first: 1/4 is 4001 and 3/4 is 4003, both ahead of 1/6 at
    // 6001.
    case 0x215F: return set(35, 30, 1000);
    case 0xBD: return set(35, 30, 2000);
    case 0x2189: return set(35, 30, 3000);
    case 0x2153: return set(35, 30, 3001);
    case 0x2154: return set(35, 30, 3002);
    case 0xBC: return set(35, 30, 4001);
    case 0xBE: return set(35, 30, 4003);
    case 0x2159: return set(35, 30, 6001);
    case 0x215A: return set(35, 30, 6005);
    case 0x2150: return set(35, 30, 7001);
    case 0x2151: return set(35, 30, 9001);
    case 0x2152: return set(35, 30, 10001);
    case 0x24EA: return set(38, 40, 0);
    case 0x24FF: return set(38, 42, 0);
    case 0x1F10B: return set(38, 44, 0);
    case 0x1F10C: return set(38, 46, 0);
    default: break;
  }
  // U+2155 is 8533, so the fifths run from 5001 to 5004.
  if (u >= 0x2155 && u <= 0x2158) return set(35, 30, u - 3532);
  if (u >= 0x215B && u <= 0x215E) return set(35, 30, u - 538);
  // Three separate blocks continue one run in class 40: 9312 - 9311 = 1 up to 20, then 21 to 35,
  // then 36 to 50.
  if (u >= 0x2460 && u <= 0x2473) return set(38, 40, u - 9311);
  if (u >= 0x3251 && u <= 0x325F) return set(38, 40, u - 12860);
  if (u >= 0x32B1 && u <= 0x32BF) return set(38, 40, u - 12941);
  // Class 42 is likewise split over two blocks, 1 to 10 here and 11 to 20 on the next line.
  if (u >= 0x2776 && u <= 0x277F) return set(38, 42, u - 10101);
  if (u >= 0x24EB && u <= 0x24F4) return set(38, 42, u - 9440);
  if (u >= 0x2780 && u <= 0x2789) return set(38, 44, u - 10111);
  if (u >= 0x278A && u <= 0x2793) return set(38, 46, u - 10121);
  if (u >= 0x24F5 && u <= 0x24FE) return set(38, 48, u - 9460);
  if (u >= 0x2474 && u <= 0x2487) return set(38, 50, u - 9331);
  if (u >= 0x2488 && u <= 0x249B) return set(38, 52, u - 9351);
  // Counts in tens: U+3248 is 12872, which gives 10, and U+324F gives 80.
  if (u >= 0x3248 && u <= 0x324F) return set(38, 54, (u - 12871) * 10);
  return false;
}

std::u16string CategoryCode(TGeneralCategory aCategory) {
  switch (aCategory) {
    case gcUppercaseLetter: return u"10";
    case gcLowercaseLetter: return u"11";
    case gcTitlecaseLetter: return u"12";
    case gcOtherLetter: return u"13";
    case gcDecimalNumber: return u"20";
    case gcLetterNumber: return u"21";
    case gcOtherNumber: return u"22";
    // The offset keeps the remaining categories behind letters (10 to 13) and numbers (20 to 22).
    // Their order among themselves is that of the enum, so renumbering it changes the keys.
    default: return Decimal(30 + static_cast<int32_t>(aCategory));
  }
}

// The key of code point u, provided by glyph s, with the suffixes of the glyph being keyed.
std::u16string CodePointKey(int32_t u, TGlyphContainer& s, const std::u16string& aSuffixes, bool aMulti) {
  // The suffix part brings its own hyphen when there are no suffixes, hence the double hyphen in
  // keys such as 10-4--0 for a plain space. Parts of a ligature end in -2 where a single glyph
  // ends in -1.
  const std::u16string q = aSuffixes.empty() ? std::u16string(u"-0") : aSuffixes + (aMulti ? u"-2" : u"-1");
  std::u16string k = SpecialNameKey(s.Name);
  // The space wins over a special name, and a special name wins over the mark class. Any of the
  // three ends the key here, before script and category are looked at.
  if (u == 32) k = u"10-4-" + q;
  if (k.empty() && ActsAsMark(s)) k = u"25-mark-" + q + u"-" + Hex6(u);
  if (!k.empty()) return k;

  const uint32_t script = UnicodeScripts().GetScript(u);
  std::u16string p;
  if (IsValidScriptTag(script)) {
    const std::string tag = ScriptTagToDisplayString(script);
    // The leading number ranks the scripts: Latin at 20, ahead of marks, modifiers and numbers at
    // 25 to 38, then Cyrillic, Greek, Hebrew and Arabic. Code points without a valid script tag
    // get 60, and other scripts share 70 and order by tag.
    const char* group = tag == "latn" ? "20" : tag == "cyrl" ? "40" : tag == "grek" ? "42" : tag == "hebr" ? "44"
                        : tag == "arab" ? "46" : "70";
    p = Ascii(group) + u"-" + Ascii(tag);
  } else {
    p = u"60-dunno";
  }
  const TUnicodeNames& names = UnicodeNames();
  const TUnicodeMapping* info = names.GetUnicodeCodePointInfo(u);
  // Without character data the key holds no code point, so such glyphs of one script share it; the
  // name and index added by GlyphSortName tell them apart.
  if (!info) return p + u"-85";
  k = p + u"-" + CategoryCode(info->GeneralCategory) + u"-" + q;
  switch (info->GeneralCategory) {
    case gcModifierLetter: return u"28-mod-" + q + u"-" + Hex6(u);
    case gcModifierSymbol: return u"29-mod-" + q + u"-" + Hex6(u);
    case gcUppercaseLetter:
    case gcLowercaseLetter:
    case gcTitlecaseLetter:
    case gcOtherLetter:
      if (info->DecompositionType == dtCanonical) {
        const int32_t d = info->DecompositionMapping1;
        // Follows the canonical decomposition for at most two steps, so U+1EA4 goes through U+00C2
        // to A. The base letter comes before the glyph name, which makes the key of plain A a
        // prefix of the key of an accented A.
        if (d > 0x20) {
          const TUnicodeMapping* dInfo = names.GetUnicodeCodePointInfo(d);
          if (dInfo && dInfo->DecompositionType == dtCanonical && dInfo->DecompositionMapping1 >= 0x21)
            k += u"-" + Character(dInfo->DecompositionMapping1);
          else
            k += u"-" + Character(d);
        }
        k += u"-" + GetDefaultGlyphName(u);
      } else if (u < 0x10000) {
        // Letters above U+FFFF without a canonical decomposition add nothing here and share a key
        // with others of the same script, category and suffixes.
        k += u"-" + Character(u);
      }
      return k;
    case gcDecimalNumber:
    case gcLetterNumber:
    case gcOtherNumber: {
      // Number keys drop the script. A plain 3/4 gives 35--0-1-num-30-000FA3, while U+2160, which
      // no rule covers, keeps these defaults and gives 38--0-1-num-90-002160.
      int32_t group = 0, cls = 90, v = u;
      k = NumberRule(u, group, cls, v) ? Decimal(group) + u"-" + q : u"38-" + q;
      return k + u"-1-num-" + Decimal(cls) + u"-" + Hex6(v);
    }
    default:
      return k + u"-2-cp-" + Hex6(u);
  }
}

std::u16string Tag(const TGlyphContainer& aGlyph) { return aGlyph.Name + u"-" + Decimal(aGlyph.Index()) + u"_"; }

}  // namespace

std::u16string RecommendedSortKey(TFontContainer& aFont, TGlyphContainer& aGlyph) {
  const TComplexGlyphName name(aGlyph.Name);
  const std::u16string suffixes = name.Suffixes();
  const int32_t preferred = aGlyph.PreferredCodePoint();
  // A glyph with a code point of its own is never keyed by the parts of its name.
  if (preferred >= 0) return CodePointKey(preferred, aGlyph, suffixes, false);

  std::u16string key;
  const int32_t parts = static_cast<int32_t>(name.Ligatures().size());
  for (int32_t i = 0; i < parts; ++i) {
    // A name that starts with a dot (".notdef", ".null") has no base: no part to key by.
    if (name.Ligatures()[static_cast<size_t>(i)].empty()) continue;
    std::u16string part = name.LigatureWithoutSuffix(i);
    // A part named idotaccent is keyed as plain i.
    if (part == u"idotaccent") part = u"i";
    TGlyphContainer* provider = nullptr;
    if (aFont.GlyphByName(part, provider) && provider) {
      int32_t u = provider->PreferredCodePoint();
      if (u >= 0) {
        if (name.HasCapSuffix()) {
          const TUnicodeMapping* info = UnicodeNames().GetUnicodeCodePointInfo(u);
          if (info && info->UppercaseMapping > 0) u = info->UppercaseMapping;
        }
        // With f and i both encoded, f_i becomes 20-latn-11--0-f-2-20-latn-11--0-i, which starts
        // with the key of f.
        if (i > 0) key += u"-2-";
        key += CodePointKey(u, *provider, suffixes, parts > 1);
      }
    }
    // Checked after each part: if the first one cannot be keyed, the glyph falls into group 90 by
    // index (300 gives 90-00012C) and later parts only append to that. A later part that cannot be
    // keyed adds nothing.
    if (key.empty()) key = u"90-" + Hex6(aGlyph.Index());
  }
  // Still empty only when the name had no part with text, so the mark and special name rules below
  // serve just those glyphs.
  if (!key.empty()) return key;
  if (ActsAsMark(aGlyph)) return u"26-mark-" + Hex6(aGlyph.Index());
  key = SpecialNameKey(aGlyph.Name);
  return key.empty() ? u"90-" + Hex6(aGlyph.Index()) : key;
}

std::u16string GlyphSortName(TFontContainer& aFont, TGlyphContainer& aGlyph) {
  return RecommendedSortKey(aFont, aGlyph) + u"-1-" + Tag(aGlyph);
}

std::vector<std::u16string> RecommendedSortNames(TFontContainer& aFont) {
  std::vector<std::u16string> names(static_cast<size_t>(aFont.GlyphCount()));
  // Keys are kept apart from the names because a layer takes its base's bare key, without the
  // base's own name and index.
  std::vector<std::u16string> keys(names.size());
  for (int32_t g = 0; g < aFont.GlyphCount(); ++g) {
    TGlyphContainer& glyph = aFont.Glyph(g);
    keys[static_cast<size_t>(g)] = RecommendedSortKey(aFont, glyph);
    names[static_cast<size_t>(g)] = GlyphSortName(aFont, glyph);
  }
  // Colour layer glyphs follow their base glyph.
  for (int32_t g = 0; g < aFont.GlyphCount(); ++g) {
    TGlyphContainer& glyph = aFont.Glyph(g);
    if (std::as_const(glyph).ColorGlyphs().Count() == 0) continue;
    TGlyphContainer* base = &glyph;
    const TComplexGlyphName name(glyph.Name);
    TGlyphContainer* found = nullptr;
    // A suffixed glyph hands its layers to the glyph named by its first part, if the font has one.
    if (!name.Ligatures().empty() && aFont.GlyphByName(name.LigatureWithoutSuffix(0), found) && found) base = found;
    if (std::as_const(*base).ColorGlyphs().Count() == 0) continue;  // an SVG document is no colour layer
    const TColorGlyphs& layers = std::as_const(glyph).ColorGlyphs();
    for (int32_t l = 0; l < layers.Count(); ++l) {
      TGlyphContainer* layer = layers[l].Glyph();
      // Encoded layers keep their own place, and so does a glyph that lists itself as a layer.
      if (!layer || layer == &glyph || !aFont.ValidGlyphIndex(layer->Index()) || layer->PreferredCodePoint() >= 0) continue;
      // The -3- sorts behind the -1- of the base's own name. A layer shared by several glyphs ends
      // up with the last one, as later passes overwrite the name.
      names[static_cast<size_t>(layer->Index())] = keys[static_cast<size_t>(base->Index())] + u"-3-" + Tag(*layer);
    }
  }
  return names;
}

TGlyphSortItem GlyphSortItem(TFontContainer& aFont, TGlyphContainer& aGlyph, bool aWithSortName) {
  TGlyphSortItem item;
  item.Index = aGlyph.Index();
  item.Name = aGlyph.Name;
  item.FirstCodePoint = aGlyph.FirstCodePoint();
  item.Mapped = aGlyph.MapCount() > 0;
  item.GlyphType = aGlyph.MainOutline().GlyphType();
  item.ReorderIndex = aGlyph.GlyphReorderIndex();
  item.SpecialRank = SpecialRankOfName(aGlyph.Name);
  // The name decides first. Otherwise an unmapped glyph at index 0 ranks 0, one mapped from code
  // point 0 ranks 1 and one mapped from 0x0D ranks 2.
  if (item.SpecialRank < 0) {
    const TCharacterSelection& cps = aGlyph.CodePoints();
    if (!item.Mapped && item.Index == 0) item.SpecialRank = 0;
    else if (std::find(cps.begin(), cps.end(), 0) != cps.end()) item.SpecialRank = 1;
    else if (std::find(cps.begin(), cps.end(), 0x0D) != cps.end()) item.SpecialRank = 2;
  }
  if (aWithSortName) item.SortName = GlyphSortName(aFont, aGlyph);
  return item;
}

void TFontContainer::SortGlyphs(TGlyphSortBy aSortBy) {
  SettleOTTypeCalc();
  WithinUpdate(*this, [&] {
    fDirtyGlyphIndexes = true;
    UpdateIndexes();
    if (aSortBy == gsbRecommended) {
      // Every glyph's sort name is cleared, then written: the glyph keeps what it sorted by.
      for (auto& g : fGlyphs) g->SetSortName({});
      std::vector<std::u16string> sortNames = RecommendedSortNames(*this);
      for (auto& g : fGlyphs) g->SetSortName(std::move(sortNames[static_cast<size_t>(g->Index())]));
    }
    std::vector<TGlyphSortItem> items;
    items.reserve(fGlyphs.size());
    for (auto& g : fGlyphs) {
      // Built without a sort name, because GlyphSortName would give colour layers their own key
      // instead of the one taken from their base.
      items.push_back(GlyphSortItem(*this, *g, false));
      if (aSortBy == gsbRecommended) items.back().SortName = g->SortName();
    }
    // With the index as the last tie-break the order is total: the recommended order's second pass
    // (after the colour layers took their keys) gives the same list as one sort by the final keys.
    std::sort(items.begin(), items.end(),
              [aSortBy](const TGlyphSortItem& a, const TGlyphSortItem& b) { return GlyphSortLess(aSortBy, a, b); });
    std::vector<std::unique_ptr<TGlyphContainer>> sorted;
    sorted.reserve(fGlyphs.size());
    // Index still means the old place here, so each entry is moved out exactly once. Only the
    // owning pointers move; the glyph objects stay put and pointers to them remain valid.
    for (const TGlyphSortItem& item : items) sorted.push_back(std::move(fGlyphs[static_cast<size_t>(item.Index)]));
    fGlyphs = std::move(sorted);
    // Members keep their glyphs: the index they store follows the glyph's new place (a later
    // reconnection by stored index finds the same glyph).
    fDirtyGlyphIndexes = true;
    UpdateIndexes();
    for (auto& g : fGlyphs)
      for (int32_t l = 0; l < g->Layers().Count(); ++l) {
        TGlyphLayerMaster& layer = g->Layers()[l];
        for (TCompositeMember* m : layer.Outline().Elements().OutlineComponents())
          if (m->Glyph()) m->SetGlyph(m->Glyph());
        // Masks hold composite members of their own, which need the same refresh.
        if (layer.HasMask())
          for (TCompositeMember* m : layer.Mask().Outline.Elements().OutlineComponents())
            if (m->Glyph()) m->SetGlyph(m->Glyph());
      }
    GlyphIndexesChanged();
  });
}

}  // namespace vm::fe
