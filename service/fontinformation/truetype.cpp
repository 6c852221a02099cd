/*
 * Adds the outline checks to the extraction inherited from the SFNT class and then settles the
 * font type. The inherited step comes first because fFont, through which the tables are looked up,
 * is tested and used after it. A font of bitmap glyphs skips the outline checks but still gets a
 * type and the maxp check. ReadNames likewise puts its own lookups before the inherited ones, and
 * problems go into the Integrity record as errors.
 */
#include "service/fontinformation/truetype.h"

#include "service/sfntfont/tables/head.h"
#include "service/sfntfont/tables/loca.h"
#include "service/sfntfont/tables/maxp.h"

namespace vm {

namespace {

// A font whose glyphs are bitmaps only: no outline tables at all, but colour (CBLC/CBDT, sbix) or
// monochrome (EBLC/EBDT) bitmap tables, as colour emoji fonts are made. Such a font has no glyf
// and no loca to check; its glyph count is maxp's.
bool BitmapGlyphsOnly(const TSFNTTableList& aTables) {
  const auto has = [&](const char* aTag) { return aTables.Exists(SFNTSignature(aTag)); };
  // One outline table is enough to answer false, so a font with glyf but no loca still goes
  // through the outline checks.
  if (has("glyf") || has("loca")) return false;
  // CBLC without CBDT does not qualify, since those tables count as a pair; sbix counts alone.
  return (has("CBLC") && has("CBDT")) || (has("EBLC") && has("EBDT")) || has("sbix");
}

}  // namespace

void TTrueTypeFontInformation::ExtractFromFont(TFontFormat& aFont) {
  TSFNTFontInformation::ExtractFromFont(aFont);
  if (!fFont) return;
  const TSFNTTableList& tables = fFont->Tables();
  const bool bitmapsOnly = BitmapGlyphsOnly(tables);
  if (!bitmapsOnly) ReadHeadAndLoca();
  // One sign is enough: with fOS2Version 1 and fTrueTypeOnly set, a GSUB table alone makes the
  // font ftOpenTypeTT.
  const bool openType = fOS2Version > 1 || !fTrueTypeOnly || tables.Exists(SFNTSignature("DSIG")) ||
                        tables.Exists(SFNTSignature("GPOS")) || tables.Exists(SFNTSignature("GSUB"));
  fFontType = openType ? TFontType::ftOpenTypeTT : TFontType::ftTrueType_Obsolete;
  if (!bitmapsOnly) {
    const TSFNTTable* glyf = tables.GetTable(SFNTSignature("glyf"));
    if (!glyf) Integrity().AddIssue("No glyf table found", TIssueType::itError);
    if (glyf->Size() == 0) Integrity().AddIssue("Glyf table length is 0", TIssueType::itError);
  }
  // TrueType fonts carry the 32-byte profile of version 1.0.
  if (const auto* maxp = tables.GetTable<TSFNTMaxpTable>()) {
    const TFixed v = maxp->Version();
    if (v.Whole == 0 && v.Fraction == 0x5000) {
      Integrity().AddIssue("Invalid maxp table version %d.%d!",
                           {static_cast<int32_t>(v.Major()), static_cast<int32_t>(v.Minor())}, TIssueType::itError);
    }
  }
}

void TTrueTypeFontInformation::ReadHeadAndLoca() {
  const auto* head = fFont->Tables().GetTable<TSFNTHeadTable>();
  if (!head) Integrity().AddIssue("No HEAD table found", TIssueType::itError);
  auto* loca = fFont->Tables().GetTable<TSFNTLocaTable>();
  if (!loca) Integrity().AddIssue("No loca table found", TIssueType::itError);
  // The offset width must be set before GlyphCount is asked: by the OpenType format a loca of 404
  // bytes is 202 short offsets (201 glyphs) or 101 long ones (100 glyphs).
  loca->SetIndexToLocFormat(head->IndexToLocFormat());
  if (fGlyphCount == 0) fGlyphCount = loca->GlyphCount();
}

void TTrueTypeFontInformation::ReadNames(uint16_t aPlatformId, const TEncoding& aEncoding,
                                         const TPreferredLanguages& aLanguages) {
  const int32_t platform = aPlatformId;
  const int32_t encoding = aEncoding.EncodingId();
  // The text found for id 3 is discarded; its presence is what counts.
  std::string unique;
  if (!LookupName(3, unique, aLanguages, aEncoding, false)) {
    Integrity().AddIssue("Font name inUniqueIdentifier is empty. Info  %d %d", {platform, encoding},
                         TIssueType::itError);
  }
  if (!LookupName(4, fFullFontName, aLanguages, aEncoding, false)) {
    Integrity().AddIssue("Font name inFullFontName missing. Info %d %d", {platform, encoding}, TIssueType::itError);
  }
  TSFNTFontInformation::ReadNames(aPlatformId, aEncoding, aLanguages);
}

}  // namespace vm

VM_FONT_INFORMATION_UNIT(fontinformation_truetype, "TTrueTypeFont", vm::TTrueTypeFontInformation)
