// A glyph's record in the project stream, and the container's glyph, character and variation-
// sequence blocks built from such records.
#include <algorithm>

#include "fontengine/container/checkedreads.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphcontainer.h"

namespace vm::fe {
namespace {

using checked::SeekWithin;
using checked::WriteInt32At;

// Size, two offsets, last change, empty name and note, tag, class, ligature count, export options,
// auto attach, empty layer and colour lists and SVG document.
constexpr int64_t kMinGlyphRecordBytes = 12 + 8 + 2 + 2 + 6 + 2 + 2 + 2 + 1 + 4 + 4 + 4;

int32_t ReadCount(TStream& aStream, int64_t aBytesEach, bool aBigEndian = false) {
  const int64_t count = aBigEndian ? static_cast<int64_t>(ReadUInt32BE(aStream)) : ReadInteger(aStream);
  if (count < 0 || count * aBytesEach > RemainingBytes(aStream)) throw EReadError("Stream read error");
  return static_cast<int32_t>(count);
}

}  // namespace

// ---- the glyph record ----

void TGlyphContainer::SaveGlyphToStreamQS14(TStream& aStream) {
  const int64_t start = aStream.Position();
  for (int i = 0; i < 3; ++i) WriteInteger(aStream, 0);
  // A time not after the 1904 epoch (a new glyph's 0 among them) is written as 0, which reads back
  // as the epoch: the record stays the same through a reload.
  WriteInt64(aStream, LastChange() > 1462 ? DateTimeToLongDateTime(LastChange()) : 0);
  WriteUTF16BEStringWithLength(aStream, Name);
  WriteUTF16BEStringWithLength(aStream, GlyphNote());
  TagOrNone().SaveToStream(aStream);
  WriteWord(aStream, fOTType);
  WriteWord(aStream, static_cast<uint16_t>(fLigaCompCount));  // the record's field is 16-bit
  WriteWord(aStream, static_cast<uint16_t>(fExportOptions.Bits()));
  WriteBoolean(aStream, fAutoAttach);
  for (const std::u16string& e : std::as_const(Expressions)) WriteUnicodeString(aStream, e);
  const int64_t layers = aStream.Position();
  Layers().SaveToStreamQS14(aStream);
  const int64_t colours = aStream.Position();
  SaveColorDataToStream(aStream);
  ColorSVGDocumentToStreamEx(aStream);
  const int64_t end = aStream.Position();
  WriteInt32At(aStream, start, static_cast<int32_t>(end - start));
  WriteInt32At(aStream, start + 4, static_cast<int32_t>(layers - start));
  WriteInt32At(aStream, start + 8, static_cast<int32_t>(colours - start));
}

void TGlyphContainer::LoadGlyphFromStreamQS14(TStream& aStream, uint32_t aVersion) {
  const int64_t start = aStream.Position();
  const int32_t size = ReadInteger(aStream), layers = ReadInteger(aStream), colours = ReadInteger(aStream);
  if (size < 12 || start + size > aStream.Size() || layers < 12 || layers > size || colours < layers || colours > size)
    throw EReadError("Glyph record: offsets outside the record");
  SetLastChange(LongDateTimeToDateTime(ReadInt64(aStream)));
  SetName(ReadUTF16BEStringWithLength(aStream));
  SetGlyphNote(ReadUTF16BEStringWithLength(aStream));
  TagObject().LoadFromStream(aStream);
  const uint16_t type = ReadWord(aStream);
  fOTType = type <= gotAuto ? static_cast<TGlyphOpenTypeType>(type) : gotAuto;
  fLigaCompCount = ReadWord(aStream);
  fExportOptions = TGlyphExportOptions::FromBits(ReadWord(aStream));
  fAutoAttach = ReadBoolean(aStream);
  if (aVersion > 5) {
    TGlyphExpressions::TTexts expressions;
    for (std::u16string& e : expressions) e = ReadUnicodeString(aStream);
    Expressions = expressions;
  }
  SeekWithin(aStream, start, layers);
  Layers().LoadGlyphFromStreamQS14(aStream, aVersion);
  SeekWithin(aStream, start, colours);
  if (aVersion > 7) LoadColorDataFromStream(aStream);
  else LoadColorDataFromStreamCB(aStream);
  SetSVGDocumentBytes(checked::ReadSizedBlock(aStream));
  aStream.SetPosition(start + size);
}

// ---- the container's blocks ----

void TFontContainer::SaveGlyphOutlinesToProjectStream(TStream& aStream) {
  const int64_t block = aStream.Position();
  const int32_t count = GlyphCount();
  WriteInteger(aStream, kGlyphBlockVersion);
  WriteInteger(aStream, count);
  WriteInteger(aStream, count);
  for (int32_t i = 0; i < count; ++i) WriteInteger(aStream, 0);
  std::vector<int32_t> ends;
  ends.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    Glyph(i).SaveGlyphToStreamQS14(aStream);
    while (aStream.Position() % 4 != 0) WriteByte(aStream, 0);
    ends.push_back(static_cast<int32_t>(aStream.Position() - block));
  }
  const int64_t end = aStream.Position();
  aStream.SetPosition(block + 12);
  for (int32_t e : ends) WriteInteger(aStream, e);
  aStream.SetPosition(end);
}

void TFontContainer::LoadGlyphOutlinesFromStreamQS14(TStream& aStream) {
  const int64_t block = aStream.Position();
  const int32_t version = ReadInteger(aStream);
  const int32_t count = ReadCount(aStream, 4);
  if (ReadInteger(aStream) != count) throw EReadError("Glyph block: the offset table does not match the glyphs");
  std::vector<int32_t> ends(static_cast<size_t>(count));
  for (int32_t& e : ends) e = ReadInteger(aStream);
  // Each record lies after the one before it, takes at least the bytes of an empty record, and
  // ends within the stream: a glyph count the stream cannot hold never allocates its glyphs.
  int64_t previous = aStream.Position() - block;
  for (int32_t e : ends) {
    if (e < previous + kMinGlyphRecordBytes || block + e > aStream.Size())
      throw EReadError("Glyph block: a record outside the block");
    previous = e;
  }
  BeginUpdate();
  try {
    ClearGlyphs();
    SetGlyphCount(count);
    for (int32_t i = 0; i < count; ++i) {
      Glyph(i).LoadGlyphFromStreamQS14(aStream, static_cast<uint32_t>(version));
      aStream.SetPosition(block + ends[static_cast<size_t>(i)]);
    }
    InitCompositeConnections();
  } catch (...) {
    EndUpdate(false);
    throw;
  }
  EndUpdate(false);
}

void TFontContainer::SaveCharactersToStream(TStream& aStream) { SaveCharactersWhere(aStream, false); }

void TFontContainer::SaveCharactersWhere(TStream& aStream, bool aStoredForUndo) {
  UpdateIndexes();
  // By code point, and the mappings of one code point by glyph index: the same mapping is written
  // the same way whatever order its records were added in.
  std::vector<const TCharacterContainer*> items;
  items.reserve(static_cast<size_t>(fCharacters.Count()));
  for (int32_t i = 0; i < fCharacters.Count(); ++i)
    if (!aStoredForUndo || (fCharacters[i].Glyph() && fCharacters[i].Glyph()->Has(gsStoreDataForUndo)))
      items.push_back(&fCharacters[i]);
  std::stable_sort(items.begin(), items.end(), [](const TCharacterContainer* a, const TCharacterContainer* b) {
    if (a->Codepoint() != b->Codepoint()) return a->Codepoint() < b->Codepoint();
    return a->Glyph()->Index() < b->Glyph()->Index();
  });
  WriteInt32BE(aStream, static_cast<int32_t>(items.size()));
  for (const TCharacterContainer* c : items) {
    WriteInt32BE(aStream, static_cast<int32_t>(c->Codepoint()));
    WriteInt32BE(aStream, c->Glyph()->Index());
  }
}

void TFontContainer::LoadChararactersFromStream(TStream& aStream) {
  fCharacters.Clear();
  LoadChararactersUndo(aStream);
}

void TFontContainer::LoadChararactersUndo(TStream& aStream) {
  const int32_t count = ReadCount(aStream, 8, true);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t cp = ReadUInt32BE(aStream);
    const uint32_t glyph = ReadUInt32BE(aStream);
    if (glyph > static_cast<uint32_t>(INT32_MAX)) throw EListError("List index out of bounds (" + std::to_string(glyph) + ")");
    AddCharacter(static_cast<int32_t>(cp), static_cast<int32_t>(glyph));
  }
}

void TFontContainer::LoadUVSFromStream(TStream& aStream) {
  fUniVarSequences.Clear();
  LoadUVSUndo(aStream);
}

void TFontContainer::LoadUVSUndo(TStream& aStream) {
  const int32_t count = ReadCount(aStream, 12, true);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t base = ReadUInt32BE(aStream), selector = ReadUInt32BE(aStream), glyph = ReadUInt32BE(aStream);
    if (glyph < static_cast<uint32_t>(GlyphCount()))
      fUniVarSequences.AddSequence(static_cast<int32_t>(base), static_cast<int32_t>(selector),
                                   &Glyph(static_cast<int32_t>(glyph)));
  }
}

}  // namespace vm::fe
