// The glyph transfer record that copies a glyph between fonts, and the colour-layer and SVG
// records it shares with the older project blocks.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "fontengine/container/checkedreads.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphcontainer.h"

namespace vm::fe {
namespace {

using checked::Need;
using checked::WriteInt32At;

// One colour layer as the records name it. The glyph is held by name because glyph indexes differ
// from font to font; Entry comes from an unsigned 32-bit field and is still unchecked, so users
// pass it through ValidPaletteId.
struct TNamedColorLayer {
  std::u16string Name;
  int32_t Entry = 0;
};

// Reads the whole list before returning, so a caller can clear its old layers afterwards and a
// short stream throws while they are still in place.
std::vector<TNamedColorLayer> ReadColorLayersByName(TStream& aStream) {
  Need(aStream, 2);
  const uint16_t count = ReadUInt16BE(aStream);
  // Counts 6 bytes per layer, 4 of them the palette entry, before the vector is allocated: a count
  // of 1000 is refused unless 6000 bytes remain.
  Need(aStream, int64_t{count} * 6);
  std::vector<TNamedColorLayer> layers(count);
  for (TNamedColorLayer& l : layers) {
    l.Name = checked::ReadUTF16BEText(aStream);
    // Needed although the count was checked above: the names vary in length, so a long one can use
    // up the bytes counted for later layers.
    Need(aStream, 4);
    l.Entry = static_cast<int32_t>(ReadUInt32BE(aStream));
  }
  return layers;
}

}  // namespace

// The form by glyph index, which only fits a font with the same glyph order. A layer without a
// glyph is stored as -1, so that the count in front still matches the pairs behind it.
void TGlyphContainer::SaveColorDataToStream(TStream& aStream) const {
  WriteInteger(aStream, ColorGlyphs().Count());
  for (int32_t i = 0; i < ColorGlyphs().Count(); ++i) {
    WriteInteger(aStream, ColorGlyphs()[i].Glyph() ? ColorGlyphs()[i].Glyph()->Index() : -1);
    WriteInteger(aStream, ColorGlyphs()[i].PaletteEntryIndex());
  }
}

void TGlyphContainer::LoadColorDataFromStream(TStream& aStream) {
  const int32_t count = checked::ReadInt32(aStream);
  // The product is taken in 64 bits: 536870912 pairs of 8 bytes are 2^32 bytes, which 32-bit
  // arithmetic would turn into 0 and let pass.
  Need(aStream, int64_t{count} * 8);
  std::vector<std::pair<int32_t, int32_t>> layers(static_cast<size_t>(count));
  for (auto& [glyph, entry] : layers) {
    glyph = ReadInteger(aStream);
    entry = ReadInteger(aStream);
  }
  // Cleared only after the last pair is read, so a read error leaves the old layers.
  ClearColorGlyphs();
  // A pair with an unknown glyph or an invalid palette entry is dropped whole, whereas the form by
  // name keeps the layer and falls back to entry 0. Without a font every pair is dropped and the
  // glyph ends up with no colour layers.
  for (const auto& [glyph, entry] : layers)
    if (fFontContainer && fFontContainer->ValidGlyphIndex(glyph) && fFontContainer->ValidPaletteId(entry))
      ColorGlyphs().Add(&fFontContainer->Glyph(glyph), entry);
}

// The form by glyph name, used in the transfer record; ReadColorLayersByName must read the same
// fields in the same order.
void TGlyphContainer::SaveColorDataToStreamCB(TStream& aStream) const {
  WriteUInt16BE(aStream, static_cast<uint16_t>(ColorGlyphs().Count()));
  for (int32_t i = 0; i < ColorGlyphs().Count(); ++i) {
    // A layer without a glyph still writes an empty name, since leaving it out would shift every
    // later field against the count.
    WriteUTF16BEStringWithLength(aStream, ColorGlyphs()[i].Glyph() ? ColorGlyphs()[i].Glyph()->Name : std::u16string());
    WriteUInt32BE(aStream, static_cast<uint32_t>(ColorGlyphs()[i].PaletteEntryIndex()));
  }
}

void TGlyphContainer::LoadColorDataFromStreamCB(TStream& aStream) {
  const std::vector<TNamedColorLayer> layers = ReadColorLayersByName(aStream);
  ClearColorGlyphs();
  // Names are looked up in this glyph's font. A layer whose name is not found is dropped, and one
  // whose palette entry is invalid here is kept with entry 0.
  for (const TNamedColorLayer& l : layers) {
    TGlyphContainer* g = nullptr;
    if (fFontContainer && fFontContainer->GlyphByName(l.Name, g))
      ColorGlyphs().Add(g, fFontContainer->ValidPaletteId(l.Entry) ? l.Entry : 0);
  }
}

void TGlyphContainer::ColorSVGDocumentToStreamEx(TStream& aStream) const {
  const std::vector<uint8_t>& document = ColorSVGDocument();
  // The size is written for an empty document too, as 0, so the reader can expect the field every
  // time.
  WriteUInt32BE(aStream, static_cast<uint32_t>(document.size()));
  if (!document.empty()) aStream.Write(document.data(), static_cast<int64_t>(document.size()));
}

void TGlyphContainer::ColorSVGDocumentFromStreamEx(TStream& aStream) {
  checked::Need(aStream, 4);
  const uint32_t size = ReadUInt32BE(aStream);
  // The size goes on as a signed 32-bit value; anything above 2147483647 would become negative
  // there and be taken as an empty document, so it is refused first.
  if (size > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) throw EReadError("Stream read error");
  ColorSVGDocumentFromStream(aStream, static_cast<int32_t>(size));
}

void TGlyphContainer::ColorSVGDocumentFromStream(TStream& aStream, int32_t aSize) {
  // A size of 0 or less asks for a block of 0 bytes, which replaces the old document with an empty
  // one.
  SetSVGDocumentBytes(checked::ReadBlock(aStream, aSize > 0 ? static_cast<uint32_t>(aSize) : 0));
  States.Include(gsPropertyChanged);
}

// Writes a 36-byte header of nine integers, the record's size and eight section offsets, then the
// sections. The header is first filled with zeros and patched at the end, when the positions are
// known. Offsets count from the record's start, so the record can sit anywhere in a stream.
void TGlyphContainer::SaveGlyphDataToStream(TStream& aStream) {
  const int64_t start = aStream.Position();
  for (int i = 0; i < 9; ++i) WriteInteger(aStream, 0);
  std::array<int64_t, 8> at{};
  at[0] = aStream.Position();
  WriteUnicodeString(aStream, Name);
  at[1] = aStream.Position();
  WriteUnicodeString(aStream, GlyphNote());
  // Tag and export options have no offset of their own: they follow the note in section 1, and the
  // loader reads the three in this order without seeking.
  TagOrNone().SaveToStream(aStream);
  WriteWord(aStream, static_cast<uint16_t>(fExportOptions.Bits()));
  at[2] = aStream.Position();
  WriteByte(aStream, fOTType);
  WriteWord(aStream, static_cast<uint16_t>(fLigaCompCount));  // the record's field is 16-bit
  at[3] = aStream.Position();
  WriteBoolean(aStream, fAutoAttach);
  at[4] = aStream.Position();
  // The loader reads exactly six texts here, so the number of expressions is part of the format.
  for (const std::u16string& e : std::as_const(Expressions)) WriteUnicodeString(aStream, e);
  at[5] = aStream.Position();
  WriteInteger(aStream, MapCount());
  for (int32_t cp : fCodepoints) WriteInteger(aStream, cp);
  at[6] = aStream.Position();
  SaveColorDataToStreamCB(aStream);
  at[7] = aStream.Position();
  ColorSVGDocumentToStreamEx(aStream);
  const int64_t end = aStream.Position();
  WriteInt32At(aStream, start, static_cast<int32_t>(end - start));
  // Offset i lies behind the size field: section 2 has its offset at start + 4 + 8 = start + 12.
  // Section 0 begins right after the header, so its offset is 36.
  for (size_t i = 0; i < at.size(); ++i) WriteInt32At(aStream, start + 4 + 4 * static_cast<int64_t>(i), static_cast<int32_t>(at[i] - start));
}

// Works in two phases: the record is read completely into locals, then the property flags decide
// which of them are applied to the glyph.
void TGlyphContainer::LoadGlyphDataFromStream(TStream& aStream, TGlyphPropertyFlags aGlyphPropertyFlags,
                                              TMetricsPropertyFlags, TCharacterPropertyFlag aCharacterPropertyFlag) {
  const int64_t start = aStream.Position();
  Need(aStream, 36);
  const int32_t size = ReadInteger(aStream);
  std::array<int32_t, 8> at{};
  for (int32_t& o : at) o = ReadInteger(aStream);
  // The header is already consumed, so its 36 bytes are added back: a 100-byte record at the end
  // of the stream leaves 64, and 64 + 36 just admits it.
  if (size < 36 || size > RemainingBytes(aStream) + 36) throw EReadError("Glyph record: size outside the stream");
  for (int32_t o : at)
    if (o < 36 || o > size) throw EReadError("Glyph record: a section outside the record");
  // Everything is read first, within the record, before the glyph changes.
  TMemoryStream record;
  // The sections are read from a copy of exactly this size, so a damaged length runs into the
  // record's end instead of into whatever follows it. The offsets serve as positions in the copy
  // unchanged.
  record.Bytes().resize(static_cast<size_t>(size));
  aStream.SetPosition(start);
  if (aStream.Read(record.Bytes().data(), size) != size) throw EReadError("Stream read error");
  const auto seek = [&](int32_t aSection) { record.SetPosition(at[static_cast<size_t>(aSection)]); };
  seek(0);
  const std::u16string name = checked::ReadText(record);
  seek(1);
  const std::u16string note = checked::ReadText(record);
  TTagObject tag(fFontContainer ? &fFontContainer->TagSettings() : nullptr);
  Need(record, 6);
  tag.LoadFromStream(record);
  Need(record, 2);
  const uint16_t exportOptions = ReadWord(record);
  seek(2);
  Need(record, 3);
  const uint8_t type = ReadByte(record);
  const uint16_t ligaCount = ReadWord(record);
  seek(3);
  Need(record, 1);
  const bool autoAttach = ReadBoolean(record);
  seek(4);
  std::array<std::u16string, 6> expressions;
  for (std::u16string& e : expressions) e = checked::ReadText(record);
  seek(5);
  const int32_t count = checked::ReadInt32(record);
  Need(record, int64_t{count} * 4);
  std::vector<int32_t> codepoints(static_cast<size_t>(count));
  for (int32_t& cp : codepoints) cp = ReadInteger(record);
  seek(6);
  const std::vector<TNamedColorLayer> colours = ReadColorLayersByName(record);
  seek(7);
  std::vector<uint8_t> svg = checked::ReadSizedBlock(record);

  if (aGlyphPropertyFlags.Contains(gpfName))
    SetName(fFontContainer ? fFontContainer->ForceUniqueGlyphName(*this, name) : name);
  if (aGlyphPropertyFlags.Contains(gpNoteTagExport)) {
    SetGlyphNote(note);
    if (tag.TagType() == ttIndex && fFontContainer) {
      // Carried over by colour: this font's tag of that colour, made when missing.
      const TAlphaColor colour = fFontContainer->TagSettings().TagColor(tag.TagIndex());
      // Colour 0 means no colour was found for the index; the glyph then keeps the tag it has.
      if (colour != 0) TagObject().SetTagIndex(fFontContainer->TagSettings().ForceColor(colour));
    } else {
      TagObject().Assign(tag);
    }
    SetExportOptions(TGlyphExportOptions::FromBits(exportOptions));
  }
  if (aGlyphPropertyFlags.Contains(gpType)) {
    // A type byte above gotAuto becomes gotAuto, so no value outside the enumeration is cast.
    const TGlyphOpenTypeType t = type <= gotAuto ? static_cast<TGlyphOpenTypeType>(type) : gotAuto;
    SetOTType(t);
    SetLigaCompCount(ligaCount);
  }
  if (aGlyphPropertyFlags.Contains(gpAllLayers)) {
    SetAutoAttach(autoAttach);
  }
  if (aGlyphPropertyFlags.Contains(gpExpressions)) Expressions = expressions;
  if (aGlyphPropertyFlags.Contains(gpOutlineColor)) {
    ClearColorGlyphs();
    for (const TNamedColorLayer& l : colours) {
      TGlyphContainer* g = nullptr;
      if (fFontContainer && fFontContainer->GlyphByName(l.Name, g))
        ColorGlyphs().Add(g, fFontContainer->ValidPaletteId(l.Entry) ? l.Entry : 0);
    }
    SetColorSVGDocument(std::move(svg));
    States.Include(gsPropertyChanged);
  }
  // Mapping needs a font and a place in it; a glyph with a negative index gets its properties but
  // no code points.
  if (fFontContainer && fIndex >= 0 && aCharacterPropertyFlag != cpfNone) {
    TFontContainer& font = *fFontContainer;
    if (aCharacterPropertyFlag == cpfKeep) {
      // Keep: a code point that already has a character in this font stays where it is, and only
      // free ones are mapped to this glyph.
      for (int32_t cp : codepoints)
        if (!font.CharacterByCodepoint(cp)) font.AddCharacter(cp, fIndex);
    } else {
      // The record's code points are first taken from whichever glyph has them. Overrule also
      // drops this glyph's own mappings: a glyph at U+0041 loading U+0042 ends with U+0042 alone,
      // otherwise with both.
      for (int32_t cp : codepoints) font.UnmapCodepoint(cp);
      if (aCharacterPropertyFlag == cpfOverrule) font.DeleteByGlyph(*this);
      for (int32_t cp : codepoints) font.AddCharacter(cp, fIndex);
    }
  }
  // Leaves the stream right behind the record, ready for the next one.
  aStream.SetPosition(start + size);
}

}  // namespace vm::fe

// ---- the older project generation ----

namespace vm::fe {

// Each version adds fields at the end, so the blocks below must stay in this order, and a value
// must be read even when there is no layer to take it.
void TGlyphContainer::LoadPropertiesFromStreamQS13(TStream& aStream, uint32_t aVersion) {
  SetName(checked::ReadUTF16BEText(aStream));
  const int32_t tag = checked::ReadInt32(aStream);
  // The tag is stored one higher than its index: 3 selects index 2, while 0 or less means no tag.
  if (tag > 0) TagObject().SetTagIndex(tag - 1);
  else if (TTagObject* t = TagIfAny()) t->SetTagType(ttNone);
  if (aVersion > 1) {
    Need(aStream, 8);
    // Only the low byte holds the type; 0x0102 is read as 2.
    const int32_t type = ReadInteger(aStream) & 0xFF;
    const TGlyphOpenTypeType t = type <= gotAuto ? static_cast<TGlyphOpenTypeType>(type) : gotAuto;
    if (fOTType != t) States.Include(gsPropertyChanged);
    fOTType = t;
    fLigaCompCount = ReadInteger(aStream);
  }
  TGlyphLayerMaster* layer = Layers().DefaultMaster();
  if (aVersion > 2) {
    Need(aStream, 16);
    const int32_t lsb = ReadInt32BE(aStream), aw = ReadInt32BE(aStream);
    const int32_t tsb = ReadInt32BE(aStream), ah = ReadInt32BE(aStream);
    if (layer) {
      // The LSB waits for FixLSB; the TSB moves the vertical offset.
      layer->Metrics().InitMetricsQS13(lsb, aw);
      layer->Metrics().InitVerticalMetrics(tsb, ah);
    }
  }
  if (aVersion > 3) {
    Need(aStream, 2);
    fExportOptions = TGlyphExportOptions::FromBits(ReadUInt16BE(aStream));
  }
  if (aVersion > 4) {
    Need(aStream, 1);
    fAutoAttach = ReadBoolean(aStream);
  }
  if (aVersion > 5) {
    for (int32_t i = 0; i < 3; ++i) {
      // Only the first three expressions are stored; the other slots keep what they had. A
      // non-empty text also switches its side's target to etGlyph.
      Expressions.Text(static_cast<size_t>(i)) = checked::ReadUTF16BEText(aStream);
      if (layer && !Expressions[static_cast<size_t>(i)].empty())
        layer->Metrics().SetTarget(static_cast<TExpressionDestination>(i), etGlyph);
    }
  }
}

void TGlyphContainer::LoadGlyphOutlineFromProjectStreamQS13(TStream& aStream, uint32_t aVersion) {
  TGlyphLayerMaster& layer = MainLayer();
  layer.Outline().LoadFromProjectStream(aStream, aVersion);
  // The old selection refers to elements of the outline just replaced.
  layer.Selection().Clear();
  if (aVersion < 2) {
    Need(aStream, 8);
    const int32_t lsb = ReadInt32BE(aStream), aw = ReadInt32BE(aStream);
    // The outline moves to the side bearing, and the components placing this glyph back.
    layer.Metrics().InitMetrics(lsb, aw, true);
  }
}

}  // namespace vm::fe
