/*
 * Fills the fields of a font information record from the parsed tables of one SFNT font.
 * ExtractFromFont stores the font and its integrity object, then runs one reader per group of
 * tables; the readers share state only through the member fields, so a later one may replace or
 * build on what an earlier one left. The name step is the largest: it picks a name encoding, looks
 * up the texts, and then builds the named instances, for which TAxisValueParts selects and orders
 * the matching STAT values. The helpers at the top decode and clean texts and numbers, and keep no
 * state but one compiled pattern.
 */
#include "service/fontinformation/sfnt.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "common/utils/strings.h"
#include "platform/unicode.h"
#include "service/sfntfont/tables/cmap.h"
#include "service/sfntfont/tables/gpos.h"
#include "service/sfntfont/tables/gsub.h"
#include "service/sfntfont/tables/head.h"
#include "service/sfntfont/tables/maxp.h"
#include "service/sfntfont/tables/name.h"
#include "service/sfntfont/tables/name/lcid.h"
#include "service/sfntfont/tables/os2.h"
#include "service/sfntfont/tables/post.h"

// Reading SFNT information implies reading OpenType fonts: keep that format, whose unit registers
// the outline tables (CFF, CFF2, glyf), in every program that uses this unit.
VM_USE_INITIALIZER_UNIT(fontformats_opentype)

namespace vm {
namespace {

constexpr uint32_t kTagWght = SFNTSignature("wght");
constexpr uint32_t kTagWdth = SFNTSignature("wdth");
constexpr uint32_t kTagItal = SFNTSignature("ital");
constexpr uint32_t kTagSlnt = SFNTSignature("slnt");
// Feature tags are held low byte first: 'k' is the lowest byte.
constexpr uint32_t kFeatureKern = 'k' | ('e' << 8) | ('r' << 16) | (static_cast<uint32_t>('n') << 24);

char16_t YesNo(bool aValue) { return aValue ? kFlagYes : kFlagNo; }

// Rounds halves to even, as the version and angle values are rounded.
double RoundHalfEven(double aValue) { return std::nearbyint(aValue); }

// The fraction is added to the whole part also for negative values: -0.5 is held as Whole -1 and
// Fraction 0x8000, which gives -1 + 0.5.
double FixedValue(TFixed aValue) { return static_cast<double>(aValue.Whole) + aValue.Fraction / 65536.0; }
// Read as a signed number, so that negative values order below positive ones. IsMatch compares
// range limits with it and so needs no floating point.
int32_t FixedOrder(TFixed aValue) { return static_cast<int32_t>(aValue.AsCardinal()); }

// Decodes UTF-8 into code points; a malformed sequence gives U+FFFD for its first byte.
std::u32string CodePoints(std::string_view aText) {
  std::u32string r;
  // A code point takes at least one byte, so the byte count is an upper bound and the string
  // doesn't grow again.
  r.reserve(aText.size());
  for (size_t i = 0; i < aText.size();) {
    const auto b = static_cast<uint8_t>(aText[i]);
    uint32_t cp = 0;
    // Length of the sequence by its lead byte. It stays 0 for a stray continuation byte or a lead
    // byte of no known form, and the check below then rejects it.
    size_t n = 0;
    if (b < 0x80) {
      cp = b;
      n = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      n = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      n = 4;
    }
    // The length test comes before the loop, so a sequence cut off by the end of the text is never
    // read past that end.
    bool ok = n > 0 && i + n <= aText.size();
    for (size_t k = 1; ok && k < n; ++k) {
      const auto c = static_cast<uint8_t>(aText[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      // Each continuation byte adds six bits. For C3 A9 the lead byte leaves 3, and (3 << 6) |
      // 0x29 gives 0xE9.
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      r.push_back(0xFFFD);
      // Only the first byte is skipped, so the next one is examined as a possible start: E2 41
      // gives U+FFFD and then "A".
      ++i;
      continue;
    }
    r.push_back(cp);
    i += n;
  }
  return r;
}

// The PostScript name as it is stored: at most 129 UTF-16 units (when it has 130 or more), blanks
// as "-", and every unit above U+00FF as "?" (a character beyond the BMP is two units, "??").
std::string CleanPostScriptName(std::string_view aName) {
  const std::u32string cps = CodePoints(aName);
  // The limit is counted in UTF-16 units, not in code points or bytes, hence this first pass over
  // the text.
  size_t units = 0;
  for (char32_t cp : cps) units += cp > 0xFFFF ? 2 : 1;
  const size_t limit = units >= 130 ? 129 : units;
  std::string r;
  size_t used = 0;
  for (char32_t cp : cps) {
    if (used >= limit) break;
    if (cp > 0xFFFF) {
      r += '?';
      // A character beyond the BMP may straddle the limit. With 128 units used and a limit of 129,
      // only one "?" is written.
      if (++used < limit) {
        r += '?';
        ++used;
      }
      continue;
    }
    ++used;
    if (cp == ' ') r += '-';
    else if (cp > 0xFF) r += '?';
    else platform::AppendUtf8(r, cp);
  }
  return r;
}

// The comparison key of a text "without regard to case": Latin letters of ASCII and Latin-1 folded
// to lower case.
std::u32string CaseKey(std::string_view aText) {
  std::u32string key = CodePoints(aText);
  for (char32_t& c : key) {
    // 0xD7 is the multiplication sign, which has no lower case form although it stands among the
    // capitals. The other letters lie 0x20 below their small forms, in ASCII as in Latin-1.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c += 0x20;
  }
  return key;
}

// "VERSION [0-9]+[.|,][0-9]+" over the upper-cased version string; the number after "VERSION "
// times 1000, rounded. False when there is no match or the number is not one (a "|" separator) or
// does not fit.
bool ParseVersionString(const std::string& aText, uint32_t& aVersion) {
  // Compiled once; a compiled pattern may be matched by several threads at once.
  static pcre2_code* const pattern = [] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    static constexpr char kPattern[] = "VERSION [0-9]+[.|,][0-9]+";
    // The pattern is kept for the life of the process. If compiling fails the pointer stays null,
    // and each later call returns false.
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED, 0, &error, &offset, nullptr);
  }();
  if (!pattern) return false;
  const std::string upper = UpperCaseAscii(aText);
  pcre2_match_data* match = pcre2_match_data_create_from_pattern(pattern, nullptr);
  if (!match) return false;
  // The search isn't anchored, so text before and after the version is ignored. The text is
  // upper-cased first because the pattern has capitals only.
  const int rc = pcre2_match(pattern, reinterpret_cast<PCRE2_SPTR>(upper.data()), upper.size(), 0, 0, match, nullptr);
  std::string number;
  if (rc > 0) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match);
    // Skips the eight characters of "VERSION ". The copy has to be made before the match data is
    // freed, since the offsets belong to it. "Version 2.010; beta" gives "2.010", which ends as
    // 2010.
    number = upper.substr(ov[0] + 8, ov[1] - ov[0] - 8);
  }
  pcre2_match_data_free(match);
  if (number.empty()) return false;
  // The separator found is the decimal point; the "|" of the pattern's class is none.
  const size_t sep = number.find_first_of(".,");
  if (sep == std::string::npos) return false;
  number[sep] = '.';
  double value = 0;
  // from_chars takes only a point as decimal separator, whatever the locale, so a comma has been
  // replaced by now: "1,25" is read as 1.25 and gives 1250. The end pointer must reach the end of
  // the text, or part of the number was not understood.
  const auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
  if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) return false;
  const double scaled = RoundHalfEven(value * 1000.0);
  // Tested before the cast, because converting a double outside the range of the target type is
  // undefined.
  if (!(scaled >= 0) || scaled > std::numeric_limits<uint32_t>::max()) return false;
  aVersion = static_cast<uint32_t>(scaled);
  return true;
}

// A found name: raw bytes, or any record at all with aAcceptEmpty.
bool TakeName(const TLanguage* aLanguage, uint16_t aNameId, bool aAcceptEmpty, std::string& aText) {
  // Empty slots of the preferred languages arrive here as null and simply count as not found.
  if (!aLanguage) return false;
  const TNameIdString* s = aLanguage->GetNameIdString(aNameId);
  if (!s || !(aAcceptEmpty || s->RawSize() > 0)) return false;
  aText = s->Value();
  return true;
}

}  // namespace

// ---- TAxisValueParts ----

void TAxisValueParts::AddMatch(const TAxisValueTable& aAxisValueTable) {
  const auto isAxisFormat = [](uint16_t aFormat) { return aFormat >= 1 && aFormat <= 3; };
  if (isAxisFormat(aAxisValueTable.Format)) {
    for (const TAxisValueTable* p : fParts) {
      if (isAxisFormat(p->Format) && p->AxisIndex == aAxisValueTable.AxisIndex) return;
    }
  }
  // Only the address is kept, so the STAT table must outlive this object.
  fParts.push_back(&aAxisValueTable);
}

bool TAxisValueParts::IsMatch(const TAxisValueTable& aAxisValueTable, const TCoordinates& aCoordinates) const {
  if (aAxisValueTable.AxisIndex >= fAxisRecords.size()) return false;
  // The table's AxisIndex counts STAT design axes, while coordinates are held in fvar order. The
  // two orders may differ, so the axis is translated through its tag before a coordinate is taken.
  const uint32_t tag = fAxisRecords[aAxisValueTable.AxisIndex].axisTag;
  size_t axis = 0;
  while (axis < fVariationAxisRecords.size() && fVariationAxisRecords[axis].axisTag != tag) ++axis;
  if (axis == fVariationAxisRecords.size()) return true;
  // A record short of coordinates stands at the axis default.
  const TFixed c = axis < aCoordinates.size() ? aCoordinates[axis] : fVariationAxisRecords[axis].defaultValue;
  switch (aAxisValueTable.Format) {
    case 1:
    case 3:
      return c == aAxisValueTable.Value;
    case 2:
      // Both ends are inclusive, and an end at the minimum or maximum value is open. At 400, the
      // ranges 300..400 and 400..500 therefore both match, and AddMatch keeps the one added first.
      return (aAxisValueTable.RangeMinValue.IsMin() || FixedOrder(c) >= FixedOrder(aAxisValueTable.RangeMinValue)) &&
             (aAxisValueTable.RangeMaxValue.IsMax() || FixedOrder(c) <= FixedOrder(aAxisValueTable.RangeMaxValue));
    default:
      return false;
  }
}

void TAxisValueParts::SortByOrdering() {
  const auto ordering = [this](const TAxisValueTable* aPart) -> uint32_t {
    // 0x10000 is above any 16-bit ordering, so a part with an axis index out of range sorts last
    // instead of reading outside the records.
    return aPart->AxisIndex < fAxisRecords.size() ? fAxisRecords[aPart->AxisIndex].axisOrdering : 0x10000u;
  };
  // A stable sort keeps parts of equal ordering in the order in which they were added.
  std::stable_sort(fParts.begin(), fParts.end(),
                   [&](const TAxisValueTable* a, const TAxisValueTable* b) { return ordering(a) < ordering(b); });
}

void TAxisValueParts::Prepare() {
  SortByOrdering();
  // Erasing lowers Count(), so a caller that wants to know whether every axis had a match must
  // compare the count before calling Prepare, as StatNaming does.
  std::erase_if(fParts, [](const TAxisValueTable* p) { return (p->Flags & 0x0002) != 0; });
}

// ---- TSFNTFontInformation ----

TSFNTFontInformation::TSFNTFontInformation() : fLocaleId(sfntfont::SystemLocaleId()) {}

uint16_t TSFNTFontInformation::DerivedLocaleId(uint16_t aLocaleId) {
  // The low ten bits of a locale identifier are its primary language. Austrian German, 3079
  // (0x0C07), gives 7 and so 1031. A language not listed comes back unchanged, so the second
  // preferred language then equals the first.
  switch (aLocaleId & 0x3FF) {
    case 7: return 1031;
    case 9: return 1033;
    case 10: return 1034;
    case 12: return 1036;
    case 16: return 1040;
    case 19: return 1043;
    case 20: return 1044;
    case 22: return 2070;
    case 24: return 1048;
    default: return aLocaleId;
  }
}

int TSFNTFontInformation::MacLanguageOf(uint16_t aLocaleId) {
  // Compares the full identifier, not the primary language: 3079 gives -1 here, and a match comes
  // only through its derived identifier 1031, which gives 2. For that reason the caller tries
  // both.
  switch (aLocaleId) {
    case 1030: return 7;
    case 1031: return 2;
    case 1033: return 0;
    case 1034: return 6;
    case 1036: return 1;
    case 1037: return 10;
    case 1040: return 3;
    case 1043: return 4;
    case 1044: return 9;
    case 1053: return 5;
    case 2070: return 8;
    default: return -1;
  }
}

bool TSFNTFontInformation::LookupName(uint16_t aNameId, std::string& aText, const TPreferredLanguages& aLanguages,
                                      const TEncoding& aEncoding, bool aAcceptEmpty) {
  for (const TLanguage* language : aLanguages) {
    if (TakeName(language, aNameId, aAcceptEmpty, aText)) return true;
  }
  return LookupNameEnglishFirst(aNameId, aText, aEncoding, aAcceptEmpty);
}

bool TSFNTFontInformation::LookupNameEnglishFirst(uint16_t aNameId, std::string& aText, const TEncoding& aEncoding,
                                                  bool aAcceptEmpty) {
  for (int k = 0; k < aEncoding.Count(); ++k) {
    const TLanguage& language = aEncoding[k];
    // The mask takes all regional forms of English as one: 1033 (0x0409) and 2057 (0x0809) both
    // leave 9.
    if ((language.LanguageId() & 0x3FF) == 9 && TakeName(&language, aNameId, aAcceptEmpty, aText)) return true;
  }
  for (int k = 0; k < aEncoding.Count(); ++k) {
    if (TakeName(&aEncoding[k], aNameId, aAcceptEmpty, aText)) return true;
  }
  // Clears whatever the caller's string held, so a failed lookup can't leave an older value
  // behind. Callers that ignore the result rely on this.
  aText.clear();
  return false;
}

void TSFNTFontInformation::ExtractFromFont(TFontFormat& aFont) {
  auto* font = dynamic_cast<TSFNTFont*>(&aFont);
  if (!font) return;
  // Both pointers stay set after the extraction, so Font() and Integrity() may be used only as
  // long as the font exists.
  fFont = font;
  fIntegrity = &font->Integrity();
  // The order matters: OS/2 values replace those of head, and the kerning kind reads the features.
  ReadMaxp();
  ReadHead();
  ReadOS2();
  ReadPost();
  // This also has to follow ReadHead, since a version found in the name table replaces the head
  // revision, and ReadOS2, since named instances start from the font's weight, width and italic
  // flag.
  ReadNamesAndCharacterMap();
  ReadFeatures();
  ReadKerning();
  ReadColor();
}

void TSFNTFontInformation::Normalize() {
  TFontFormatInformation::Normalize();
  if (fWidth < 1 || fWidth > 9) fWidth = -1;
  // -1 is "not determined" and has no licence bits to reduce.
  if (fEmbedding >= 0) {
    const int32_t fsType = fEmbedding;
    // 0x30E keeps the licence bits 1 to 3 and the bits 8 and 9. Bit 3 is tested first, then bit 2,
    // then bit 1, and the first one set removes the others: 0x0106 has bit 2 set and becomes
    // 0x0104. A value without licence bits keeps only bits 8 and 9.
    int32_t e = fsType & 0x30E;
    if (fsType & 0x0008) e = fsType & 0x308;
    else if (e & 0x0004) e &= ~0x000B;
    else if (e & 0x0002) e &= ~0x000D;
    fEmbedding = e;
  }
}

void TSFNTFontInformation::ReadMaxp() {
  const auto* maxp = fFont->Tables().GetTable<TSFNTMaxpTable>();
  // An error finding raises, so the code below isn't reached with a null table. The other readers
  // rely on the same rule wherever they report itError.
  if (!maxp) Integrity().AddIssue("No maxp table found", TIssueType::itError);
  // Version 0.5 is stored as 0x00005000, which isn't one half as a 16.16 number, so the two halves
  // are compared instead of the value. With another version the glyph count stays as it was.
  const TFixed v = maxp->Version();
  if ((v.Whole == 0 && v.Fraction == 0x5000) || (v.Whole == 1 && v.Fraction == 0)) fGlyphCount = maxp->GlyphCount();
}

void TSFNTFontInformation::ReadHead() {
  const auto* head = fFont->Tables().GetTable<TSFNTHeadTable>();
  if (!head) Integrity().AddIssue("No HEAD table found", TIssueType::itError);
  fUnitsPerEM = head->UnitsPerEM();
  fCreated = head->Created().AsUnixTime();
  fModified = head->Modified().AsUnixTime();
  const double revision = FixedValue(head->Revision());
  // A negative revision is only a warning and leaves fVersion untouched; casting it to an unsigned
  // type would be undefined.
  if (revision < 0) {
    Integrity().AddIssue("HEAD Revision value is negative", TIssueType::itWarning);
  } else {
    // Rounding repairs the loss of the 16.16 format: 5.01 is stored as about 5.009995, which times
    // 1000 rounds to 5010.
    fVersion = static_cast<uint32_t>(RoundHalfEven(revision * 1000.0));
  }
  const THeadMacStyle style = head->MacStyle();
  // The style bits tell only bold, italic, condensed and extended, so these values are coarse.
  // They remain in force when the font has no OS/2 table or one of unknown version. When both
  // width bits are set, condensed wins.
  fWeight = (style & 0x01) ? 700 : 400;
  fWidth = (style & 0x20) ? 3 : (style & 0x40) ? 7 : 5;
  fRegular = YesNo((style & 0x03) == 0);
  fItalic = YesNo((style & 0x02) != 0);
}

void TSFNTFontInformation::ReadOS2() {
  // Set before the table is looked up, so a font without a usable OS/2 table ends with 0 and not
  // with the "not determined" value of -1.
  fEmbedding = 0;
  const auto* os2 = fFont->Tables().GetTable<TSFNTOS2Table>();
  if (!os2) {
    fOS2Version = -1;
    // Only a warning, so the extraction goes on with the style values taken from head.
    Integrity().AddIssue("No OS/2 table found", TIssueType::itWarning);
    return;
  }
  fOS2Version = os2->Version();
  if (!os2->KnownVersion()) return;
  const TOS2Table& t = os2->TableData();

  // The tag up to its first zero byte, padded with blanks, letters in upper case.
  const std::string_view vendor(t.achVendID.data(), t.achVendID.size());
  fFoundry.SetTag(UpperCaseAscii(vendor.substr(0, vendor.find('\0'))));

  fWeight = t.usWeightClass;
  fWidth = t.usWidthClass;
  fEmbedding = t.fsType;
  fPanose = t.panose;
  // In PANOSE, proportion 9 means monospaced for family type 2 (Latin text); for other family
  // types that digit has another meaning, so they give 'N'.
  fMonospaced = YesNo(t.panose.FamilyType == 2 && t.panose.Proportion == 9);
  fRegular = YesNo((t.fsSelection & 0x0040) != 0);
  fItalic = YesNo((t.fsSelection & 0x0001) != 0);
  fTypoAscender = t.sTypoAscender;
  fTypoDescender = t.sTypoDescender;
  fTypoLineGap = t.sTypoLineGap;
  // The x-height and cap height fields exist only from version 2 of the table on.
  if (t.version >= 2) {
    fxheight = t.sxHeight;
    fCapHeight = t.sCapHeight;
  }

  // The class id is the high byte of sFamilyClass: 0x0805 gives 8 and so classification 2. Class 0
  // says nothing about the design, so PANOSE decides then. Ids without a branch, such as 6 or 11,
  // and negative values leave 0.
  fClassification = 0;
  if (t.sFamilyClass >= 0) {
    const int cls = t.sFamilyClass >> 8;
    if ((cls >= 1 && cls <= 5) || cls == 7) fClassification = 1;
    else if (cls == 8) fClassification = 2;
    else if (cls == 9) fClassification = 3;
    else if (cls == 10) fClassification = 4;
    else if (cls == 12) fClassification = 5;
    else if (cls == 0) {
      // PANOSE numbers script and decorative designs the other way round than the result does:
      // family type 3 gives 4, and 4 gives 3.
      switch (t.panose.FamilyType) {
        case 2:
          if (t.panose.SerifStyle >= 2 && t.panose.SerifStyle <= 10) fClassification = 1;
          else if (t.panose.SerifStyle >= 11 && t.panose.SerifStyle <= 13) fClassification = 2;
          break;
        case 3: fClassification = 4; break;
        case 4: fClassification = 3; break;
        case 5: fClassification = 5; break;
        default: break;
      }
    }
  }
}

void TSFNTFontInformation::ReadPost() {
  const auto* post = fFont->Tables().GetTable<TSFNTPostTable>();
  // A missing table is no finding here, and the angle keeps its earlier value. With a table, an
  // angle of -12.5 becomes 12500.
  if (!post) return;
  // The sign is inverted: a forward slant is a positive angle.
  fItalicAngle = static_cast<int32_t>(RoundHalfEven(-(FixedValue(post->ItalicAngle()) * 1000.0)));
}

// The steps build on each other: the chosen encoding fixes the preferred languages, both are
// needed for every name lookup, and the platform and encoding finally select the character map.
void TSFNTFontInformation::ReadNamesAndCharacterMap() {
  const auto* name = fFont->Tables().GetTable<TSFNTNameTable>();
  if (!name) Integrity().AddIssue("No NAME table found", TIssueType::itError);
  const auto* cmap = fFont->Tables().GetTable<TSFNTCmapTable>();
  if (!cmap) Integrity().AddIssue("No CMAP table found", TIssueType::itError);

  const TPlatforms& platforms = name->Platforms();
  // One name id in the range ends all four loops: the break leaves the innermost, and the flag in
  // the conditions stops the other three.
  fTrueTypeOnly = true;
  for (int p = 0; p < platforms.Count() && fTrueTypeOnly; ++p) {
    for (int e = 0; e < platforms[p].Count() && fTrueTypeOnly; ++e) {
      const TEncoding& encoding = platforms[p][e];
      for (int l = 0; l < encoding.Count() && fTrueTypeOnly; ++l) {
        for (int s = 0; s < encoding[l].Count(); ++s) {
          const uint16_t id = encoding[l][s].NameId();
          if (id >= 13 && id <= 255) {
            fTrueTypeOnly = false;
            break;
          }
        }
      }
    }
  }

  // The name platform and encoding.
  const int nameWindows = platforms.IndexOf(piWindows);
  const int cmapWindows = cmap->Platforms().IndexOf(piWindows);
  if (nameWindows < 0 && cmapWindows >= 0) {
    Integrity().AddIssue("M$ platform for cmap but not for name", TIssueType::itError);
  }
  const TEncoding* chosen = nullptr;
  uint16_t platformId = 0;
  // Windows names are used only when the font has Windows character maps too. The first name
  // encoding with a suitable map wins; if none has one, the Macintosh Roman names below are the
  // fallback.
  if (nameWindows >= 0 && cmapWindows >= 0) {
    const TPlatform& windows = platforms[nameWindows];
    for (int e = 0; e < windows.Count() && !chosen; ++e) {
      const uint16_t id = windows[e].EncodingId();
      // Names under encoding 10 are never chosen. That number enters only later, as the encoding
      // of the character map.
      if (id == 10) continue;
      const TCmapEncoding* sub = cmap->GetSubTable(piWindows, id);
      if (id == 0 || id == 1) {
        // Unicode names also go with a full-repertoire map when the font has no BMP map at all
        // (colour emoji fonts are made so): that map covers the BMP, and the character map step
        // below takes it.
        const TCmapEncoding* full = cmap->GetSubTable(piWindows, 10);
        const bool fullOnly = id == 1 && !sub && full && (full->Format() == 12 || full->Format() == 13);
        // Encodings 0 and 1 need a format 4 map; the exception for a font with only a full map
        // applies to encoding 1 and not to the symbol encoding 0.
        if (!fullOnly && (!sub || sub->Format() != 4)) continue;
      } else {
        if (!sub) continue;
        Integrity().AddIssue("M$ platform with strange encoding %d", {static_cast<int32_t>(id)}, TIssueType::itWarning);
      }
      chosen = &windows[e];
      platformId = piWindows;
    }
  }
  if (!chosen) {
    const int mac = platforms.IndexOf(piMacintosh);
    const int roman = mac >= 0 ? platforms[mac].IndexOf(0) : -1;
    if (roman >= 0) {
      chosen = &platforms[mac][roman];
      platformId = piMacintosh;
    }
  }
  if (!chosen) Integrity().AddIssue("No valid naming fields found!", TIssueType::itError);
  // Not null here, since the finding above raises when nothing was chosen.
  const TEncoding& encoding = *chosen;
  // Only a Windows encoding tells symbol fonts apart, so with Macintosh names the flag keeps its
  // earlier value.
  if (platformId == piWindows) fSymbol = YesNo(encoding.EncodingId() == 0);

  // The preferred languages.
  TPreferredLanguages languages{};
  const uint16_t derived = DerivedLocaleId(fLocaleId);
  if (platformId == piWindows) {
    languages[0] = encoding.GetLanguage(fLocaleId);
    languages[1] = encoding.GetLanguage(derived);
  } else if (platformId == piMacintosh) {
    const int mac1 = MacLanguageOf(fLocaleId);
    const int mac2 = MacLanguageOf(derived);
    languages[0] = mac1 >= 0 ? encoding.GetLanguage(static_cast<uint16_t>(mac1)) : nullptr;
    languages[1] = mac2 >= 0 ? encoding.GetLanguage(static_cast<uint16_t>(mac2)) : nullptr;
    // Macintosh language 0 is English. Together with the first language of the list it follows the
    // user's own language.
    languages[2] = encoding.GetLanguage(0);
    languages[3] = encoding.Count() > 0 ? &encoding[0] : nullptr;
  } else {
    Integrity().AddIssue("Unexpected platform %d %d",
                         {static_cast<int32_t>(platformId), static_cast<int32_t>(encoding.EncodingId())},
                         TIssueType::itError);
  }

  // A virtual call, so a derived class may read the names differently. It has to set fFamily,
  // fSubFamily and fFoundSubFamilyPref, which the code below and the named instances use.
  ReadNames(platformId, encoding, languages);

  // Preferred names. A font with name id 16 but without 17 so loses its preferred family.
  if (!fContainsFamilyPref && fFoundSubFamilyPref) {
    fFamilyPref = fFamily;
  } else if (fFamilyPref.empty() || !fFoundSubFamilyPref) {
    fFamilyPref = fFamily;
    fSubFamilyPref = fSubFamily;
  }

  // Every copyright text of the table, sorted and without duplicates, both without regard to case.
  struct Entry {
    std::u32string key;
    // Points into the name table, so sorting moves no long texts, and the original spelling is at
    // hand for the output.
    const std::string* text;
  };
  std::vector<Entry> copyrights;
  for (int p = 0; p < platforms.Count(); ++p) {
    for (int e = 0; e < platforms[p].Count(); ++e) {
      const TEncoding& enc = platforms[p][e];
      for (int l = 0; l < enc.Count(); ++l) {
        for (int s = 0; s < enc[l].Count(); ++s) {
          const TNameIdString& str = enc[l][s];
          if (str.NameId() == 0) copyrights.push_back({CaseKey(str.Value()), &str.Value()});
        }
      }
    }
  }
  // The sort is stable and unique keeps the first of equal entries, so of two texts that differ
  // only in case the one earlier in the table survives, with its spelling.
  std::stable_sort(copyrights.begin(), copyrights.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  copyrights.erase(std::unique(copyrights.begin(), copyrights.end(),
                               [](const Entry& a, const Entry& b) { return a.key == b.key; }),
                   copyrights.end());
  fJoinedCopyright.clear();
  for (const Entry& c : copyrights) fJoinedCopyright += *c.text + "\r\n";

  if (fFont->LoadFlags().Contains(TFontFormatLoadFlag::lfExtendedNaming)) {
    TFontExtendedNaming& x = ExtendedNaming();
    // The results of these lookups aren't needed: a name that isn't there leaves its field empty.
    LookupName(0, x.Copyright, languages, encoding, false);
    LookupName(7, x.Trademark, languages, encoding, false);
    LookupName(10, x.Description, languages, encoding, false);
    LookupName(13, x.License, languages, encoding, false);
    LookupName(8, x.Manufacturer, languages, encoding, false);
    LookupName(9, x.Designer, languages, encoding, false);
    LookupName(11, x.URLVendor, languages, encoding, false);
    LookupName(12, x.URLDesigner, languages, encoding, false);
    LookupName(14, x.URLLicense, languages, encoding, false);
  }

  ReadNamedInstances(encoding, languages);

  fPlatformId = platformId;
  fEncodingId = encoding.EncodingId();
  // Done after all name lookups, which use the encoding object itself. From here on the encoding
  // id stands for the character map, and the full-repertoire map is preferred over the BMP one.
  if (platformId == piWindows && fEncodingId == 1 && cmap->GetSubTable(piWindows, 10)) fEncodingId = 10;

  // The character map.
  const TCmapEncoding* sub =
      cmap->GetSubTable(static_cast<uint16_t>(fPlatformId), static_cast<uint16_t>(fEncodingId));
  // The second choice is the Unicode platform's encoding 6. If that is missing too, the map data
  // and the character count stay unset, without a finding.
  if (!sub) sub = cmap->GetSubTable(piUnicode, 6);
  if (!sub) return;
  const uint16_t subPlatform = sub->Platform().PlatformID();
  if (subPlatform == piMacintosh && sub->Format() != 0 && sub->Format() != 2 && sub->Format() != 4) {
    Integrity().AddIssue("Invalid cmap subtable format %d platform %d %d!",
                         {static_cast<int32_t>(sub->Format()), static_cast<int32_t>(subPlatform),
                          static_cast<int32_t>(sub->EncodingID())},
                         TIssueType::itError);
  }
  if (fFont->LoadFlags().Contains(TFontFormatLoadFlag::lfCharacterInformation)) fCMAPData = std::string(sub->TableData());
  if (fFont->LoadFlags().Contains(TFontFormatLoadFlag::lfCharacterCount)) fCharCount = sub->CharCount();
}

void TSFNTFontInformation::ReadNames(uint16_t aPlatformId, const TEncoding& aEncoding,
                                     const TPreferredLanguages& aLanguages) {
  const int32_t platform = aPlatformId;
  const int32_t encoding = aEncoding.EncodingId();
  // Family and subfamily are required: a missing one raises, and none of the names below is read
  // then.
  if (!LookupName(1, fFamily, aLanguages, aEncoding, false)) {
    Integrity().AddIssue("Font name inFontFamilyName is empty. Info  %d %d", {platform, encoding}, TIssueType::itError);
  }
  if (!LookupName(2, fSubFamily, aLanguages, aEncoding, false)) {
    Integrity().AddIssue("Font name inFontFamilySubName is empty. Info  %d %d", {platform, encoding},
                         TIssueType::itError);
  }
  fContainsFamilyPref = LookupName(16, fFamilyPref, aLanguages, aEncoding, false);
  // Accepts an empty record, unlike the other lookups, because its mere presence decides whether
  // the preferred names are kept.
  fContainsSubFamilyPref = LookupName(17, fSubFamilyPref, aLanguages, aEncoding, true);
  fFoundSubFamilyPref = fContainsSubFamilyPref;

  std::string version;
  uint32_t parsed = 0;
  // The head revision stays in fVersion when the version string is missing or can't be parsed.
  if (LookupName(5, version, aLanguages, aEncoding, false) && ParseVersionString(version, parsed)) fVersion = parsed;

  // The sample text and the PostScript name ignore the user's locale, so they come out the same on
  // every system.
  LookupNameEnglishFirst(19, fSampleText, aEncoding, false);
  if (!LookupNameEnglishFirst(6, fPostScriptName, aEncoding, false)) fPostScriptName = fFullFontName;
  fPostScriptName = CleanPostScriptName(fPostScriptName);
}

// Without a valid fvar table or without instances, no variation is added at all. With instances
// but no valid STAT table, only the default entry at the end is added, and fVariation isn't set.
void TSFNTFontInformation::ReadNamedInstances(const TEncoding& aEncoding, const TPreferredLanguages& aLanguages) {
  const auto* fvar = fFont->Tables().GetTable<TSFNTFvarTable>();
  if (!fvar || !fvar->Valid || fvar->vInstanceRecords.empty()) return;
  bool addDefault = true;
  const auto* stat = fFont->Tables().GetTable<TSFNTStatTable>();
  if (stat && stat->Valid) {
    fVariation = kFlagYes;
    const TVariationAxisRecords& axes = fvar->VariationAxisRecords;
    for (const TInstanceRecord& instance : fvar->vInstanceRecords) {
      // Each instance starts from the values of the font, so a property without an axis of its own
      // is inherited.
      int32_t weight = fWeight;
      int32_t width = fWidth;
      char16_t italic = fItalic;
      bool slanted = false;
      // Stays without a value when the font has no slant axis, so that can be told from an angle
      // of 0.
      std::optional<int32_t> italicAngle;
      bool isDefault = true;
      for (size_t k = 0; k < axes.size(); ++k) {
        const TFixed c = k < instance.coordinates.size() ? instance.coordinates[k] : axes[k].defaultValue;
        if (!(c == axes[k].defaultValue)) isDefault = false;
        const double value = FixedValue(c);
        if (axes[k].axisTag == kTagWght) {
          weight = static_cast<int32_t>(RoundHalfEven(value));
        } else if (axes[k].axisTag == kTagWdth) {
          // The limits lie halfway between the percentages of the width classes (50, 62.5, 75,
          // 87.5, 100, 112.5, 125, 150, 200). 87.5 gives class 4, and a value exactly on a limit,
          // such as 118.75, gives the lower class, here 6.
          width = value > 175 ? 9 : value > 137.5 ? 8 : value > 118.75 ? 7 : value > 106.25 ? 6 : value > 93.75 ? 5
                  : value > 81.25 ? 4 : value > 68.75 ? 3 : value > 56.25 ? 2 : 1;
        } else if (axes[k].axisTag == kTagItal) {
          // Truncated, so 0.5 still counts as upright.
          italic = YesNo(std::trunc(value) == 1.0);
        } else if (axes[k].axisTag == kTagSlnt) {
          // Only noted here and applied after the loop, because an italic axis listed later would
          // otherwise overwrite the flag.
          slanted = slanted || value != 0.0;
          // A negative slant leans forward, as a negative italic angle does; the angle is kept
          // with the sign inverted, as the font's own is (ReadPost).
          italicAngle = static_cast<int32_t>(RoundHalfEven(-value * 1000.0));
        }
      }
      // An instance away from the upright of a slant axis is an oblique: italic, as its name says.
      if (slanted) italic = YesNo(true);
      // An instance that has the default value on every axis already stands for the default font,
      // so the extra entry after the loop would be a duplicate.
      if (isDefault) addDefault = false;
      std::string nameGen, namePart, nameInst;
      StatNaming(*stat, *fvar, instance, aEncoding, aLanguages, nameGen, namePart);
      // The instance's own name is required: a missing one raises, and the variation isn't added.
      if (!LookupName(instance.subfamilyNameID, nameInst, aLanguages, aEncoding, false)) {
        Integrity().AddIssue("Font name field not found. Info %d", {static_cast<int32_t>(instance.subfamilyNameID)},
                             TIssueType::itError);
      }
      Variations().AddVariation(nameGen, namePart, nameInst, weight, width, italic, italicAngle);
    }
  }
  // Describes the font at its default position, with the style values of the font itself and no
  // angle.
  if (addDefault) {
    Variations().AddVariation("Regular", "Regular", fFoundSubFamilyPref ? fSubFamilyPref : fSubFamily, fWeight, fWidth,
                              fItalic);
  }
}

void TSFNTFontInformation::StatNaming(const TSFNTStatTable& aStat, const TSFNTFvarTable& aFvar,
                                      const TInstanceRecord& aInstance, const TEncoding& aEncoding,
                                      const TPreferredLanguages& aLanguages, std::string& aNameGen,
                                      std::string& aNamePart) {
  aNameGen.clear();
  aNamePart.clear();
  TAxisValueParts parts(aStat.fAxisRecords, aFvar.VariationAxisRecords);
  for (const auto& table : aStat.fAxisValueTables) {
    if (parts.IsMatch(*table, aInstance.coordinates)) parts.AddMatch(*table);
  }
  // AddMatch keeps one part per axis, so an equal count means that each design axis has a value.
  // With axes for weight and width but a match for weight only, the count is 1 against 2 and both
  // names stay empty.
  if (parts.Count() != aStat.fAxisRecords.size()) return;
  parts.Prepare();
  for (size_t k = 0; k < parts.Count(); ++k) {
    std::string text;
    // A value without a name ends the loop, and the parts joined so far are kept.
    if (!LookupName(parts[k].ValueNameID, text, aLanguages, aEncoding, false)) break;
    if (!aNameGen.empty()) aNameGen += ' ';
    aNameGen += text;
    // Plain style words go into the general name only: "Condensed" and "Bold" give "Condensed
    // Bold" for aNameGen and "Condensed" for aNamePart. The comparison is exact, case included.
    if (text != "Regular" && text != "Bold" && text != "Italic" && text != "Oblique") {
      if (!aNamePart.empty()) aNamePart += ' ';
      aNamePart += text;
    }
  }
}

void TSFNTFontInformation::ReadFeatures() {
  // Each tag once, in the order of first appearance; the set spares a search of the list per tag,
  // which two tables of 65535 features each would make billions of comparisons.
  std::unordered_set<uint32_t> seen(Features().begin(), Features().end());
  auto add = [&](const TCardinalList& aTags) {
    for (uint32_t tag : aTags)
      if (seen.insert(tag).second) Features().Add(tag);
  };
  // Either table may be missing. GPOS features come first in the list, and a tag that GSUB has too
  // isn't added again.
  if (const auto* gpos = fFont->Tables().GetTable<TSFNTGposTable>()) add(gpos->Features());
  if (const auto* gsub = fFont->Tables().GetTable<TSFNTGsubTable>()) add(gsub->Features());
  fHasFeatures = YesNo(Features().Count() > 0);
}

void TSFNTFontInformation::ReadKerning() {
  // Reads the list that ReadFeatures has filled; run earlier, it would find no kerning feature.
  const bool kernFeature = Features().Contains(kFeatureKern);
  if (fFont->Tables().Exists(SFNTSignature("kern"))) fKerning = kernFeature ? u'H' : u'L';
  else fKerning = YesNo(kernFeature);
}

void TSFNTFontInformation::ReadColor() {
  const TSFNTTableList& tables = fFont->Tables();
  // A bit set, since a font may carry several colour technologies: COLR with SVG gives 3. The tag
  // "SVG " includes its trailing blank, as table tags are four characters long.
  fColor = 0;
  if (tables.Exists(SFNTSignature("COLR"))) fColor |= 1;
  if (tables.Exists(SFNTSignature("SVG "))) fColor |= 2;
  if (tables.Exists(SFNTSignature("CBDT"))) fColor |= 4;
  if (tables.Exists(SFNTSignature("sbix"))) fColor |= 8;
}

}  // namespace vm
