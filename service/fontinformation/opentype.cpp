/*
 * Adds the rules for PostScript outlines to the SFNT extraction. The base extraction runs first,
 * since the checks here work on the font held in fFont. The name step wraps the base one, because
 * the full name of such a font comes from its PostScript name.
 */
#include "service/fontinformation/opentype.h"

#include "service/sfntfont/tables/maxp.h"

namespace vm {

void TOpenTypeFontInformation::ExtractFromFont(TFontFormat& aFont) {
  TSFNTFontInformation::ExtractFromFont(aFont);
  // With no SFNT font held there are no tables to check, and the font type is left alone.
  if (!fFont) return;
  fFontType = TFontType::ftOpenTypeCFF;
  const TSFNTTableList& tables = fFont->Tables();
  if (!tables.Exists(SFNTSignature("CFF ")) && !tables.Exists(SFNTSignature("CFF2"))) {
    Integrity().AddIssue("No CFF(2) table found", TIssueType::itError);
  }
  // CFF fonts carry the 6-byte profile of version 0.5.
  if (const auto* maxp = tables.GetTable<TSFNTMaxpTable>()) {
    const TFixed v = maxp->Version();
    // Only version 1.0 is refused; other versions pass, and a missing maxp is not reported here.
    if (v.Whole == 1 && v.Fraction == 0) {
      Integrity().AddIssue("Invalid maxp table version %d.%d!",
                           {static_cast<int32_t>(v.Major()), static_cast<int32_t>(v.Minor())}, TIssueType::itError);
    }
  }
}

void TOpenTypeFontInformation::ReadNames(uint16_t aPlatformId, const TEncoding& aEncoding,
                                         const TPreferredLanguages& aLanguages) {
  TSFNTFontInformation::ReadNames(aPlatformId, aEncoding, aLanguages);
  const int32_t platform = aPlatformId;
  const int32_t encoding = aEncoding.EncodingId();
  if (!LookupName(6, fFullFontName, aLanguages, aEncoding, false)) {
    Integrity().AddIssue("Font name inPostScriptName missing. Info %d %d", {platform, encoding}, TIssueType::itError);
  }
  // A name record can exist and still be empty, so this is tested apart from the lookup.
  if (fFullFontName.empty()) {
    Integrity().AddIssue("Font name inPostScriptName is empty. Info %d %d", {platform, encoding}, TIssueType::itError);
  }
  TSFNTFontInformation::ReadNames(aPlatformId, aEncoding, aLanguages);
}

}  // namespace vm

VM_FONT_INFORMATION_UNIT(fontinformation_opentype, "TOpenTypeFont", vm::TOpenTypeFontInformation)
