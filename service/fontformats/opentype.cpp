/*
 * Recognises SFNT files with PostScript outlines by their first four bytes, and loads them through
 * a reader that lives for one call while the tables stay with the font. The reading steps are
 * inherited; this reader replaces just the wording of the checksum warning.
 */
#include "service/fontformats/opentype.h"

#include "common/streams/pointerstream.h"

namespace vm {

bool TOpenTypeFontReader::CanLoadFromStream(TPointerStream& aStream) {
  const TBigEndianReader r(aStream);
  uint32_t version = 0;
  return r.Has(50) && r.U32At(r.Position(), version) &&
         (version == SFNTSignature("OTTO") || version == SFNTSignature("TOOT"));
}

void TOpenTypeFontReader::DoTableChecksumFailed(TSFNTTable& aTable, uint32_t aExpected) {
  Integrity().AddIssue(
      "TOpenTypeFontReader.DoTableChecksumFailed - Table checksum for %s failed. 0x%x expected but 0x%x found",
      {SFNTTagToString(aTable.GetSignature()), aExpected, aTable.Checksum()}, TIssueType::itWarning);
}

void TOpenTypeFont::DoLoadFromStream(TPointerStream& aStream, uint32_t /*aIndex*/, TFontFormatLoadFlags /*aFlags*/) {
  TOpenTypeFontReader reader(*this);
  reader.LoadFromStream(aStream);
}

}  // namespace vm

VM_FONT_FORMAT_UNIT(fontformats_opentype, ".otf", vm::TOpenTypeFont)
