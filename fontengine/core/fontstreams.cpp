/*
 * Turns typed values into stream bytes and back, and holds the conversions that go with them:
 * 16.16 and 2.14 numbers, tags, code-page text, dates and bit ranges. The numeric codecs mostly
 * funnel into ReadBE and WriteBE or ReadLE and WriteLE, and the composite ones (points,
 * rectangles, counted strings) are built from those. Nothing in the bytes says which field comes
 * next, so a reader must ask for the same fields, widths and byte order as the writer put out.
 * TMemoryStream keeps its bytes either in fData or as a view held by fOwner, and fOwner alone
 * decides which of the two counts.
 */
#include "fontengine/core/fontstreams.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "common/utils/strings.h"
#include "fontengine/core/codepages.h"
#include "platform/clock.h"

namespace vm::fe {

void RaiseFontException(std::string Msg) { throw FontException(std::move(Msg)); }
void RaiseFontExceptionFmt(std::string_view Msg, FormatArgs Args) { throw FontException(Format(Msg, Args)); }

// ---- memory stream ----

TMemoryStream::TMemoryStream(const void* aData, size_t aSize)
    : fData(static_cast<const uint8_t*>(aData), static_cast<const uint8_t*>(aData) + aSize) {}

TMemoryStream::TMemoryStream(std::span<const uint8_t> aBytes, std::shared_ptr<const void> aOwner) {
  ShareBytes(aBytes, std::move(aOwner));
}

// Switches the stream between its two states and rewinds it. With an owner nothing is copied;
// without one the bytes go into fData, since nothing would keep them alive.
void TMemoryStream::ShareBytes(std::span<const uint8_t> aBytes, std::shared_ptr<const void> aOwner) {
  fPosition = 0;
  if (!aOwner) {
    fOwner.reset();
    fView = nullptr;
    fViewSize = 0;
    fData.assign(aBytes.begin(), aBytes.end());
    return;
  }
  // Swapping with an empty vector gives the old buffer back at once, where clear() would keep its
  // capacity for as long as the view lasts.
  std::vector<uint8_t>().swap(fData);
  fView = aBytes.data();
  fViewSize = aBytes.size();
  fOwner = std::move(aOwner);
}

// Const because the bytes seen from outside stay the same; only where they are stored changes,
// which is why the storage fields are mutable. Does nothing for a stream that already owns its
// bytes. Pointers taken earlier from Memory or View still point at the owner's bytes, not at the
// copy.
void TMemoryStream::TakePrivateCopy() const {
  if (!fOwner) return;
  fData.assign(fView, fView + fViewSize);
  fView = nullptr;
  fViewSize = 0;
  // The owner goes last: letting go of it may free the very bytes that the assign above copies
  // from.
  fOwner.reset();
}

const std::vector<uint8_t>& TMemoryStream::Bytes() const {
  TakePrivateCopy();
  return fData;
}

// A caller may resize the vector it gets here. The position is not adjusted, and if it ends up
// past the end, Read returns 0.
std::vector<uint8_t>& TMemoryStream::Bytes() {
  TakePrivateCopy();
  return fData;
}

int64_t TMemoryStream::Read(void* aBuffer, int64_t aCount) {
  const auto size = static_cast<int64_t>(ByteCount());
  // The position may lie past the end, because Seek has no upper limit; that reads as nothing, not
  // as an error.
  if (aCount <= 0 || fPosition >= size) return 0;
  const int64_t n = std::min(aCount, size - fPosition);
  std::memcpy(aBuffer, Memory() + fPosition, static_cast<size_t>(n));
  fPosition += n;
  return n;
}

// With two bytes 12 34 left and aCount 4 the result is 0x12340000: the bytes present keep their
// high places and the missing low ones are zero. It must be called only when fewer than aCount
// bytes are left, because the position moves by all that remain. From a position past the end it
// gives 0 and moves nothing.
uint64_t TMemoryStream::TakeBEAtEnd(int aCount) {
  const auto size = static_cast<int64_t>(ByteCount());
  const int64_t n = fPosition < size ? size - fPosition : 0;
  uint64_t v = 0;
  for (int64_t i = 0; i < aCount; ++i) v = v << 8 | (i < n ? Memory()[fPosition + i] : 0u);
  fPosition += n;
  return v;
}

int64_t TMemoryStream::Write(const void* aBuffer, int64_t aCount) {
  if (aCount <= 0) return 0;
  TakePrivateCopy();
  const int64_t end = fPosition + aCount;
  // The stream grows when the write passes its end, and the resize zeroes any gap. Writing 2 bytes
  // at position 10 of a 4-byte stream makes it 12 bytes long, with bytes 4 to 9 zero. It never
  // shrinks here, so a write in the middle overwrites in place.
  if (end > Size()) fData.resize(static_cast<size_t>(end));
  std::memcpy(fData.data() + fPosition, aBuffer, static_cast<size_t>(aCount));
  fPosition = end;
  return aCount;
}

int64_t TMemoryStream::Seek(int64_t aOffset, TSeekOrigin aOrigin) {
  int64_t base = aOrigin == TSeekOrigin::soBeginning ? 0 : aOrigin == TSeekOrigin::soCurrent ? fPosition : Size();
  // A target before the start is clamped to 0, but one past the end is kept; the stream itself
  // grows only when something is written there.
  fPosition = std::max<int64_t>(0, base + aOffset);
  return fPosition;
}

// A view is simply let go, with no private copy of bytes about to be dropped. An own buffer keeps
// its capacity for the next writes.
void TMemoryStream::Clear() {
  fOwner.reset();
  fView = nullptr;
  fViewSize = 0;
  fData.clear();
  fPosition = 0;
}

// Growing adds zero bytes, a negative size counts as 0, and a position beyond the new end is
// pulled back to it.
void TMemoryStream::SetSize(int64_t aSize) {
  TakePrivateCopy();
  fData.resize(static_cast<size_t>(std::max<int64_t>(0, aSize)));
  fPosition = std::min(fPosition, Size());
}

int64_t RemainingBytes(TStream& aStream) { return std::max<int64_t>(0, aStream.Size() - aStream.Position()); }

namespace {

// Reads n bytes; missing bytes read as zero. Answers how many were read.
int64_t ReadRaw(TStream& s, uint8_t* b, int n) {
  // A negative result from Read counts as nothing read, so the zero fill starts at the first byte.
  const int64_t got = std::max<int64_t>(0, s.Read(b, n));
  for (int64_t i = got; i < n; ++i) b[i] = 0;
  return got;
}

// n must be 1 to 8, the size of the local buffer. The zero fill of ReadRaw means the decoder never
// sees uninitialised bytes.
uint64_t ReadBE(TStream& s, int n) {
  uint8_t b[8];
  ReadRaw(s, b, n);
  return DecodeBigEndian(b, static_cast<size_t>(n));
}

void WriteBE(TStream& s, uint64_t v, int n) {
  uint8_t b[8];
  EncodeBigEndian(v, b, static_cast<size_t>(n));
  s.Write(b, n);
}

uint64_t ReadLE(TStream& s, int n) {
  uint8_t b[8];
  ReadRaw(s, b, n);
  uint64_t v = 0;
  // Going from the last byte to the first leaves the first byte lowest: 34 12 becomes 0x1234.
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[i];
  return v;
}

void WriteLE(TStream& s, uint64_t v, int n) {
  uint8_t b[8];
  for (int i = 0; i < n; ++i) {
    b[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
  s.Write(b, n);
}

// Unlike the small fixed-size writers, this checks that the stream took the whole block. A count
// of 0 or less writes nothing and does not raise.
void WriteAll(TStream& s, const void* aData, int64_t aCount) {
  if (aCount > 0 && s.Write(aData, aCount) != aCount) throw EWriteError("Stream write error");
}

}  // namespace

// ---- fixed point ----

TFixedRec TFixedRec::FromInt32(int32_t v) {
  TFixedRec r;
  // The low half is an unsigned fraction and the high half a signed floor, so negative numbers
  // split unevenly: -1.5 is 0xFFFE8000, giving Major -2 and Minor 0x8000, that is -2 + 0.5.
  r.Minor = static_cast<uint16_t>(v & 0xFFFF);
  r.Major = static_cast<int16_t>(static_cast<uint32_t>(v) >> 16);
  return r;
}
void TFixedRec::SetValue(double x) { *this = FromInt32(DoubleToFixed(x)); }
double TFixedRec::ToDouble() const { return FixedToDouble(AsInt32()); }
int32_t TFixedRec::MinorThousandths() const {
  // Dividing by 65.536 is the same as Minor * 1000 / 65536, so 0x8000 gives 500. A Minor of 65535
  // gives 999.98, which would round to 1000 and need a fourth digit; the cap holds it at 999.
  return static_cast<int32_t>(std::min<int64_t>(999, RoundValue(Minor / 65.536)));
}
std::u16string TFixedRec::ToFontVersionString() const {
  // The fraction is padded to three digits, so that 40 thousandths after 1 reads "1.040" and not
  // "1.40".
  return ToU16(Format("%d.%.3d", {static_cast<int32_t>(Major), MinorThousandths()}));
}
std::u16string TFixedRec::ToStringDec() const {
  // The two extreme bit patterns stand for infinity. DoubleToFixed clamps onto the same patterns,
  // so a value set from 40000.0 also prints as INF.
  if (IsMin()) return u"-INF";
  if (IsMax()) return u"INF";
  return FloatToStrDot(ToDouble());
}
std::u16string TFixedRec::ToStringUI() const {
  if (IsMin()) return u"-INF";
  if (IsMax()) return u"INF";
  return FloatToDisplayStr(ToDouble(), true);
}

// The shift rounds down and the masked fraction is added back, which also works below zero: -98304
// gives -2 + 0.5 = -1.5.
double FixedToDouble(int32_t v) { return static_cast<double>(v >> 16) + static_cast<double>(v & 0xFFFF) / 65536.0; }
int32_t DoubleToFixed(double x) {
  return static_cast<int32_t>(std::clamp<int64_t>(RoundValue(x * 65536.0), INT32_MIN, INT32_MAX));
}
// Same floor-plus-fraction split with 14 fraction bits: 0x6000 is 1 + 8192/16384 = 1.5.
double F2Dot14ToDouble(int16_t v) { return static_cast<double>(v >> 14) + static_cast<double>(v & 0x3FFF) / 16384.0; }
int16_t DoubleToF2Dot14(double x) { return static_cast<int16_t>(std::clamp<int64_t>(RoundValue(x * 16384.0), -32768, 32767)); }
// Tests the rounded value, so it is true exactly when DoubleToF2Dot14 would not have to clamp:
// -2.0 passes, 2.0 (32768) does not.
bool IsF2Dot14Range(double x) {
  const int64_t r = RoundValue(x * 16384.0);
  return r >= -32768 && r <= 32767;
}
bool SameFixed(const TFixedRec& a, const TFixedRec& b) { return a.Equals(b); }

// ---- tags ----

const std::array<TAxisRecord, 39> cAxisRecords = {{
    {false, "YTAS", "Ascender Height", ""}, {false, "BNCE", "Bounce", ""}, {false, "CASL", "Casual", ""},
    {false, "XTRA", "Counter Width", ""}, {false, "CRSV", "Cursive", ""}, {false, "YTDE", "Descender Depth", ""},
    {false, "EHLT", "Edge Highlight", ""}, {false, "ELGR", "Element Grid", ""}, {false, "ELSH", "Element Shape", ""},
    {false, "EDPT", "Extrusion Depth", ""}, {false, "YTFI", "Figure Height", ""}, {false, "FILL", "Fill", ""},
    {false, "FLAR", "Flare", ""}, {false, "GRAD", "Grade", ""}, {false, "HEXP", "Hyper Expansion", ""},
    {false, "INFM", "Informality", ""}, {true, "ital", "Italic", ""}, {false, "YTLC", "Lowercase Height", ""},
    {false, "MONO", "Monospace", ""}, {false, "MORF", "Morph", ""}, {true, "opsz", "Optical Size", ""},
    {false, "XROT", "Rotation in X", ""}, {false, "YROT", "Rotation in Y", ""}, {false, "ZROT", "Rotation in Z", ""},
    {false, "ROND", "Roundness", ""}, {false, "SHRP", "Sharpness", ""}, {true, "slnt", "Slant", ""},
    {false, "SOFT", "Softness", ""}, {false, "SPAC", "Spacing", ""}, {false, "XOPQ", "Thick Stroke", ""},
    {false, "YOPQ", "Thin Stroke", ""}, {false, "YTUC", "Uppercase Height", ""},
    {false, "YELA", "Vertical Element Alignment", ""}, {false, "VOLM", "Volume", ""}, {true, "wght", "Weight", ""},
    {true, "wdth", "Width", ""}, {false, "WONK", "Wonky", ""}, {false, "XTFI", "X transparent figures", ""},
    {false, "YEAR", "Year", ""},
}};

namespace {
// Pairs a four-character table tag with the engine's number for it.
struct TTableKind {
  std::string_view Tag;
  int32_t Id;
};
// Tags are stored with their trailing blanks and are case-sensitive: "feat" is 48 and "Feat" is
// 94. No entry has the id 0, which leaves it free as TableTagToId's answer for an unknown tag.
const TTableKind cTableKinds[] = {
    {"cmap", 1}, {"head", 6}, {"hhea", 7}, {"hmtx", 8}, {"maxp", 11}, {"name", 13}, {"OS/2", 19}, {"post", 14},
    {"cvt ", 2}, {"fpgm", 3}, {"glyf", 5}, {"loca", 10}, {"prep", 15}, {"CFF ", 20}, {"CFF2", 21}, {"VORG", 39},
    {"MMSD", 17}, {"MMFX", 18}, {"BASE", 23}, {"GDEF", 24}, {"GPOS", 25}, {"GSUB", 26}, {"JSTF", 27}, {"MATH", 28},
    {"EBDT", 29}, {"EBLC", 30}, {"EBSC", 31}, {"DSIG", 32}, {"gasp", 4}, {"hdmx", 33}, {"kern", 9}, {"LTSH", 34},
    {"PCLT", 35}, {"VDMX", 36}, {"vhea", 37}, {"vmtx", 38}, {"acnt", 40}, {"ankr", 97}, {"bdat", 42}, {"bhed", 43},
    {"bloc", 44}, {"bsln", 45}, {"fdsc", 47}, {"fmtx", 49}, {"fond", 98}, {"gcid", 99}, {"hsty", 56}, {"just", 57},
    {"kerx", 58}, {"lcar", 59}, {"ltag", 60}, {"opbd", 63}, {"prop", 64}, {"feat", 48}, {"mort", 61}, {"morx", 62},
    {"sbix", 96}, {"trak", 65}, {"xref", 100}, {"Zapf", 66}, {"PfEd", 67}, {"TeX ", 68}, {"BDF ", 69}, {"FFTM", 70},
    {"COLR", 71}, {"CPAL", 72}, {"CBDT", 73}, {"CBLC", 74}, {"SVG ", 95}, {"Silf", 88}, {"Sile", 89}, {"Sill", 90},
    {"Silt", 91}, {"Gloc", 92}, {"Glat", 93}, {"Feat", 94}, {"TSI0", 75}, {"TSI1", 76}, {"TSI2", 77}, {"TSI3", 78},
    {"TSI4", 79}, {"TSI5", 80}, {"TSIB", 81}, {"TSID", 82}, {"TSIJ", 83}, {"TSIP", 84}, {"TSIS", 85}, {"TSIV", 86},
    {"TSI\xA9", 87}, {"meta", 12}, {"avar", 41}, {"cvar", 46}, {"fvar", 22}, {"gvar", 50}, {"HVAR", 51},
    {"MVAR", 52}, {"STAT", 53}, {"VVAR", 54}, {"MERG", 55}, {"clas", 101},
};
}  // namespace

// "cvt" becomes "cvt ", an empty tag becomes four blanks, and characters after the fourth are
// dropped.
TTag PadTag(std::string_view tag) {
  TTag t(tag.substr(0, 4));
  t.resize(4, ' ');
  return t;
}
std::string TagToString(std::string_view tag) { return PadTag(tag); }
uint32_t TagToUInt32(std::string_view tag) {
  // The tag as PadTag gives it (its first four characters, padded with spaces), without a text.
  uint32_t v = 0;
  // The cast to uint8_t matters for characters above 0x7F, such as the 0xA9 in one table tag: a
  // signed char would widen to a negative number and set all the higher bits.
  for (size_t i = 0; i < 4; ++i) v = v << 8 | (i < tag.size() ? static_cast<uint8_t>(tag[i]) : uint8_t{' '});
  return v;
}
TTag UInt32ToTag(uint32_t v) {
  TTag t(4, ' ');
  for (int i = 0; i < 4; ++i) t[i] = static_cast<char>(v >> (24 - 8 * i));
  return t;
}
// "CFF" and "CFF " are the same tag here, since both give 0x43464620; upper and lower case still
// differ.
bool SameTag(std::string_view a, std::string_view b) { return TagToUInt32(a) == TagToUInt32(b); }
// Compares the tag exactly as given, without padding or case folding. An unknown tag empties name,
// so no earlier text survives in it.
bool AxisTagToName(std::string_view tag, std::string& name) {
  for (const TAxisRecord& r : cAxisRecords)
    if (r.Tag == tag) {
      name = r.Name;
      return true;
    }
  name.clear();
  return false;
}
// The comparison is exact, so a tag must come in already padded: "CFF " gives 20 but "CFF" gives
// 0. PadTag or ReadTag delivers the four-character form.
int32_t TableTagToId(std::string_view tag) {
  for (const TTableKind& k : cTableKinds)
    if (k.Tag == tag) return k.Id;
  return 0;
}

// ---- big-endian codecs ----

uint8_t ReadUInt8(TStream& s) { return static_cast<uint8_t>(ReadBE(s, 1)); }
void WriteUInt8(TStream& s, uint8_t v) { WriteBE(s, v, 1); }
int8_t ReadInt8(TStream& s) { return static_cast<int8_t>(ReadBE(s, 1)); }
// The cast to uint8_t comes before the widening to 64 bits, so -1 is passed on as 0xFF and not as
// 64 set bits. The other signed writers do the same at their own width.
void WriteInt8(TStream& s, int8_t v) { WriteBE(s, static_cast<uint8_t>(v), 1); }
uint16_t ReadUInt16BE(TStream& s) {
  // The most read value of all: decoded here, a missing byte read as zero as ReadBE does.
  uint8_t b[2];
  // If just one byte arrives it stays as the high byte: a lone 12 reads as 0x1200.
  if (const int64_t got = s.Read(b, 2); got != 2) {
    if (got < 1) b[0] = 0;
    b[1] = 0;
  }
  return static_cast<uint16_t>(b[0] << 8 | b[1]);
}
void WriteUInt16BE(TStream& s, uint16_t v) { WriteBE(s, v, 2); }
int16_t ReadInt16BE(TStream& s) { return static_cast<int16_t>(ReadUInt16BE(s)); }
void WriteInt16BE(TStream& s, int16_t v) { WriteBE(s, static_cast<uint16_t>(v), 2); }
uint32_t ReadUInt24BE(TStream& s) { return static_cast<uint32_t>(ReadBE(s, 3)); }
// The top byte of v is dropped, so 0x01020304 is written as 02 03 04.
void WriteUInt24BE(TStream& s, uint32_t v) { WriteBE(s, v & 0xFFFFFF, 3); }
int32_t ReadInt32BE(TStream& s) { return static_cast<int32_t>(ReadBE(s, 4)); }
void WriteInt32BE(TStream& s, int32_t v) { WriteBE(s, static_cast<uint32_t>(v), 4); }
uint32_t ReadUInt32BE(TStream& s) { return static_cast<uint32_t>(ReadBE(s, 4)); }
void WriteUInt32BE(TStream& s, uint32_t v) { WriteBE(s, v, 4); }
// The width is forced into 1 to 4 bytes: 0 reads one byte and 7 reads four. The position moves by
// that forced width, which a caller working out offsets from offSize has to allow for.
uint32_t ReadOffsetBE(TStream& s, int offSize) {
  const int n = offSize < 2 ? 1 : std::min(offSize, 4);
  return static_cast<uint32_t>(ReadBE(s, n));
}
int64_t ReadInt64BE(TStream& s) { return static_cast<int64_t>(ReadBE(s, 8)); }
void WriteInt64BE(TStream& s, int64_t v) { WriteBE(s, static_cast<uint64_t>(v), 8); }
TFixedRec ReadFixedBE(TStream& s) { return TFixedRec::FromInt32(ReadInt32BE(s)); }
void WriteFixedBE(TStream& s, const TFixedRec& v) { WriteInt32BE(s, v.AsInt32()); }
void WriteFixedBE(TStream& s, double v) { WriteInt32BE(s, DoubleToFixed(v)); }
double ReadF2Dot14BE(TStream& s) { return F2Dot14ToDouble(ReadInt16BE(s)); }
void WriteF2Dot14BE(TStream& s, double v) { WriteInt16BE(s, DoubleToF2Dot14(v)); }
// All four bytes are kept as read, blanks included. Bytes missing at the end of the stream become
// NUL characters, not blanks, so a cut-off "CFF" does not equal "CFF " in SameTag.
TTag ReadTag(TStream& s) {
  uint8_t b[4];
  ReadRaw(s, b, 4);
  return TTag(reinterpret_cast<const char*>(b), 4);
}
void WriteTag(TStream& s, std::string_view tag) {
  const TTag t = PadTag(tag);
  s.Write(t.data(), 4);
}
TPanose ReadPanose(TStream& s) {
  uint8_t b[10];
  ReadRaw(s, b, 10);
  // The braces fill TPanose in the order its members are declared, so that order is part of the
  // byte format, as is the list in WritePanose.
  return {b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9]};
}
void WritePanose(TStream& s, const TPanose& p) {
  const uint8_t b[10] = {p.FamilyType, p.SerifStyle, p.Weight, p.Proportion, p.Contrast,
                         p.StrokeVariation, p.ArmStyle, p.Letterform, p.Midline, p.XHeight};
  s.Write(b, 10);
}

// The text always has aByteLength / 2 units; whatever the stream lacks becomes NUL characters at
// its end. With a length of 5, two units are read and the fifth byte is left for the next read.
std::u16string ReadUTF16BEString(TStream& s, uint16_t aByteLength) {
  const size_t units = aByteLength / 2;
  std::vector<uint8_t> bytes(units * 2);
  const int64_t got = units ? std::max<int64_t>(0, s.Read(bytes.data(), static_cast<int64_t>(units * 2))) : 0;
  for (size_t i = static_cast<size_t>(got); i < bytes.size(); ++i) bytes[i] = 0;
  std::u16string text(units, u'\0');
  TBigEndianReader r(bytes);
  for (size_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(r.ReadUInt16());
  return text;
}
std::u16string ReadUTF16BEStringWithLength(TStream& s) { return ReadUTF16BEString(s, ReadUInt16BE(s)); }
void WriteUTF16BEStringWithLength(TStream& s, std::u16string_view aText) {
  // The field counts bytes, not characters: 32767 units make 65534, while 32768 would make 65536
  // and wrap to 0. The check comes before the length is written, so a refused text leaves the
  // stream untouched.
  if (aText.size() > 32767) throw EWriteError("Text too long for its 16-bit length field");
  WriteUInt16BE(s, static_cast<uint16_t>(aText.size() * 2));
  WriteUTF16BEString(s, aText);
}
void WriteUTF16BEString(TStream& s, std::u16string_view aText) {
  std::vector<uint8_t> bytes;
  bytes.reserve(aText.size() * 2);
  TBigEndianWriter w(bytes);
  for (char16_t c : aText) w.WriteUInt16(c);
  if (!bytes.empty()) s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// The target is emptied first, so it stays empty when the size is 0 or too large. After a
// successful load its position is at its end, as Write leaves it, and it has to be rewound before
// reading.
void ReadMemoryStream(TStream& s, TMemoryStream& aTarget) {
  aTarget.Clear();
  const uint32_t size = ReadUInt32BE(s);
  if (size == 0) return;
  // A damaged size field is caught here, before any buffer is set up for it.
  if (size > RemainingBytes(s)) throw EReadError("Stream read error");
  // Copies through a buffer of at most 1 MiB: a size of 2500000 goes in steps of 1048576, 1048576
  // and 402848.
  std::vector<uint8_t> block(std::min<uint32_t>(size, 1048576));
  uint32_t left = size;
  while (left > 0) {
    const uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(block.size()));
    if (s.Read(block.data(), n) != n) throw EReadError("Stream read error");
    aTarget.Write(block.data(), n);
    left -= n;
  }
}
void WriteMemoryStream(TStream& s, TMemoryStream& aSource) {
  WriteUInt32BE(s, static_cast<uint32_t>(aSource.Size()));
  // Takes the bytes through Memory, so a view is written without a private copy and the source's
  // position stays where it was.
  WriteAll(s, aSource.Memory(), aSource.Size());
}

// ---- little-endian codecs ----

uint8_t ReadByte(TStream& s) { return static_cast<uint8_t>(ReadLE(s, 1)); }
void WriteByte(TStream& s, uint8_t v) { WriteLE(s, v, 1); }
// Any nonzero byte counts as true, though WriteBoolean puts out only 0 or 1. At the end of the
// stream the result is false.
bool ReadBoolean(TStream& s) { return ReadLE(s, 1) != 0; }
void WriteBoolean(TStream& s, bool v) { WriteLE(s, v ? 1 : 0, 1); }
int16_t ReadSmallInt(TStream& s) { return static_cast<int16_t>(ReadLE(s, 2)); }
void WriteSmallInt(TStream& s, int16_t v) { WriteLE(s, static_cast<uint16_t>(v), 2); }
uint16_t ReadWord(TStream& s) { return static_cast<uint16_t>(ReadLE(s, 2)); }
void WriteWord(TStream& s, uint16_t v) { WriteLE(s, v, 2); }
int32_t ReadInteger(TStream& s) { return static_cast<int32_t>(ReadLE(s, 4)); }
void WriteInteger(TStream& s, int32_t v) { WriteLE(s, static_cast<uint32_t>(v), 4); }
uint32_t ReadCardinal(TStream& s) { return static_cast<uint32_t>(ReadLE(s, 4)); }
void WriteCardinal(TStream& s, uint32_t v) { WriteLE(s, v, 4); }
int64_t ReadInt64(TStream& s) { return static_cast<int64_t>(ReadLE(s, 8)); }
void WriteInt64(TStream& s, int64_t v) { WriteLE(s, static_cast<uint64_t>(v), 8); }
// The float travels as its 32-bit pattern, so it comes back bit for bit and the byte order does
// not depend on the machine.
float ReadSingle(TStream& s) { return std::bit_cast<float>(static_cast<uint32_t>(ReadLE(s, 4))); }
void WriteSingle(TStream& s, float v) { WriteLE(s, std::bit_cast<uint32_t>(v), 4); }
double ReadDouble(TStream& s) { return std::bit_cast<double>(ReadLE(s, 8)); }
void WriteDouble(TStream& s, double v) { WriteLE(s, std::bit_cast<uint64_t>(v), 8); }
TCoordinatePoint ReadCoordinatePoint(TStream& s) {
  // X is read in a statement of its own, ahead of Y, to match the order WriteCoordinatePoint uses.
  const double x = ReadDouble(s);
  return {x, ReadDouble(s)};
}
void WriteCoordinatePoint(TStream& s, const TCoordinatePoint& p) {
  WriteDouble(s, p.X);
  WriteDouble(s, p.Y);
}
TDoubleRect ReadDoubleRect(TStream& s) {
  TDoubleRect r;
  r.Left = ReadDouble(s);
  r.Top = ReadDouble(s);
  r.Right = ReadDouble(s);
  r.Bottom = ReadDouble(s);
  return r;
}
void WriteDoubleRect(TStream& s, const TDoubleRect& r) {
  WriteDouble(s, r.Left);
  WriteDouble(s, r.Top);
  WriteDouble(s, r.Right);
  WriteDouble(s, r.Bottom);
}
TCM ReadMatrix(TStream& s) {
  TCM m;
  for (double& v : m) v = ReadDouble(s);
  return m;
}
void WriteMatrix(TStream& s, const TCM& m) {
  for (double v : m) WriteDouble(s, v);
}
std::u16string ReadUnicodeString(TStream& s) {
  const int32_t count = ReadInteger(s);
  // The count is widened to 64 bits before doubling, so a huge one cannot wrap round to a small
  // byte count and pass the comparison.
  if (count < 0 || static_cast<int64_t>(count) * 2 > RemainingBytes(s)) throw EReadError("Stream read error");
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * 2);
  if (count > 0 && s.Read(bytes.data(), count * 2) != count * 2) throw EReadError("Stream read error");
  std::u16string text(static_cast<size_t>(count), u'\0');
  for (int32_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return text;
}
void WriteUnicodeString(TStream& s, std::u16string_view aText) {
  // Keeps twice the count within an int32, since ReadUnicodeString works out the byte count in
  // that type.
  if (aText.size() > INT32_MAX / 2) throw EWriteError("Text too long for its 32-bit length field");
  WriteInteger(s, static_cast<int32_t>(aText.size()));
  std::vector<uint8_t> bytes(aText.size() * 2);
  for (size_t i = 0; i < aText.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(aText[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(aText[i] >> 8);
  }
  WriteAll(s, bytes.data(), static_cast<int64_t>(bytes.size()));
}

// ---- byte strings ----

std::string ReadShortString(TStream& s) {
  // The text keeps the stated length even if the stream ends early; ReadRaw fills the rest with
  // NUL characters.
  const uint8_t n = ReadByte(s);
  std::string text(n, '\0');
  if (n) ReadRaw(s, reinterpret_cast<uint8_t*>(text.data()), n);
  return text;
}
void WriteShortString(TStream& s, std::string_view aText) {
  if (aText.size() > 255) throw EWriteError("Text too long for its 8-bit length field");
  WriteByte(s, static_cast<uint8_t>(aText.size()));
  if (!aText.empty()) s.Write(aText.data(), static_cast<int64_t>(aText.size()));
}
// When the stream runs short the text comes out shorter, not filled up with zeros. aCount is cut
// to the bytes that remain before the buffer is allocated, and the buffer is then trimmed to what
// Read delivered.
std::u16string ReadAnsiString(TStream& s, int32_t aCount) {
  if (aCount <= 0) return {};
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(aCount, RemainingBytes(s)));
  std::string bytes(static_cast<size_t>(n), '\0');
  if (n > 0) bytes.resize(static_cast<size_t>(std::max<int64_t>(0, s.Read(bytes.data(), n))));
  std::u16string text;
  DecodeFromCodePage(bytes, cAnsiCodePage, text);
  return text;
}
void WriteAnsiString(TStream& s, std::u16string_view aText) {
  std::string bytes;
  // EncodeToCodePage needs this flag as an argument; its value is not passed on, so callers are
  // not told that characters were replaced.
  bool usedDefault = false;
  EncodeToCodePage(aText, cAnsiCodePage, bytes, usedDefault);
  if (!bytes.empty()) s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// ---- ranges, bits, byte order ----

int32_t ClampToWord(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 65535)); }
int32_t ClampToSmallInt(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -32768, 32767)); }
bool IsShortIntRange(int64_t v) { return v >= -128 && v <= 127; }
bool IsSmallIntRange(int64_t v) { return v >= -32768 && v <= 32767; }
bool IsWordRange(int64_t v) { return v >= 0 && v <= 65535; }
bool IsCardinalRange(int64_t v) { return v >= 0 && v <= 4294967295LL; }
// Bit numbers wrap at 32, so 33 means bit 1. Without the modulo, a shift by 32 or more would be
// undefined behaviour. SetBit and ClearBit follow the same rule.
bool IsBitSet(uint32_t v, uint32_t n) { return (v >> (n % 32)) & 1u; }
uint32_t SetBit(uint32_t v, uint32_t n) { return v | (1u << (n % 32)); }
uint32_t ClearBit(uint32_t v, uint32_t n) { return v & ~(1u << (n % 32)); }
uint32_t ChangeBit(uint32_t v, uint32_t n, bool on) { return on ? SetBit(v, n) : ClearBit(v, n); }
uint16_t SwapWord(uint16_t v) { return static_cast<uint16_t>(v >> 8 | v << 8); }
int16_t SwapSmallInt(int16_t v) { return static_cast<int16_t>(SwapWord(static_cast<uint16_t>(v))); }
uint32_t SwapCardinal(uint32_t v) { return __builtin_bswap32(v); }
int32_t SwapLongInt(int32_t v) { return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(v))); }
int32_t SwapFixed(int32_t v) { return SwapLongInt(v); }
int64_t SwapInt64(int64_t v) { return static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(v))); }
// Compares contents only: positions do not matter, and a view can equal a stream holding its own
// bytes. The empty case skips memcmp, because an empty span may carry a null pointer.
bool SameStreamContent(const TMemoryStream& a, const TMemoryStream& b) {
  const std::span<const uint8_t> x = a.View(), y = b.View();
  return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size()) == 0);
}

// ---- dates ----

double LongDateTimeToDateTime(int64_t v) {
  // 1462 is 1904-01-01 counted from 1899-12-30, and the upper limit is the last second of the year
  // 9999. Values outside that range, zero and negatives included, give 1904-01-01 itself.
  if (v <= 0 || v > 255485145599LL) return 1462;
  return 1462 + static_cast<double>(v) / 86400.0;
}
// Rounds to the nearest second, because a day fraction in a double is rarely exact. There is no
// limit here: dates before 1904 give negative numbers, which LongDateTimeToDateTime does not turn
// back.
int64_t DateTimeToLongDateTime(double t) { return RoundValue((t - 1462) * 86400.0); }

namespace {
// Days from 1970-01-01 of a civil date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as the end of the previous year, which puts the leap day last,
  // where it shifts no other month.
  y -= m <= 2;
  // Eras are blocks of 400 years, 146097 days each. Subtracting 399 first makes the division round
  // down for negative years, so yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the year counted from 1 March: (153 * m + 2) / 5 gives 0, 31 and 61 for March, April
  // and May. For 1970-01-01 it is 306 in year 369 of era 4, so doe is 135080, and 584388 + 135080
  // - 719468 = 0.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
constexpr double kUnixEpochDateTime = 25569;  // 1970-01-01 as days since 1899-12-30
// The local zone's offset from UTC in milliseconds at the moment aUnixMs.
int64_t LocalOffsetMs(int64_t aUnixMs) {
  // Reads the local clock fields as though they were UTC; the difference from the real moment is
  // the offset. In a zone two hours ahead, moment 0 shows 02:00, which gives 7200000.
  const platform::LocalDateTime l = platform::ToLocal(aUnixMs);
  const int64_t localMs = (DaysFromCivil(l.year, l.month, l.day) * 86400 + l.hour * 3600 + l.minute * 60 + l.second) *
                              1000 + l.millisecond;
  return localMs - aUnixMs;
}
int64_t DateTimeToUnixMs(double t) { return RoundValue((t - kUnixEpochDateTime) * 86400000.0); }
}  // namespace

// The offset depends on the UTC moment, which is not known yet, so it is looked up twice: first as
// if t were UTC, then at the moment that guess leads to. Say the offset goes from +1 to +2 hours
// at 01:00 UTC. Local 01:30 first finds +2, leading to 23:30 the day before; there the offset is
// +1, and the result is the right 00:30.
double LocalToUTC(double t) {
  int64_t ms = DateTimeToUnixMs(t);
  return t - static_cast<double>(LocalOffsetMs(ms - LocalOffsetMs(ms))) / 86400000.0;
}
// One lookup is enough here, since t already names the UTC moment.
double UTCToLocal(double t) { return t + static_cast<double>(LocalOffsetMs(DateTimeToUnixMs(t))) / 86400000.0; }

// ---- other ----

void WriteAlignment(TStream& s, uint8_t n) {
  // Also keeps n = 0 away from the modulo below. Padding is counted from the start of the stream:
  // at position 10 with n = 4, two zero bytes follow.
  if (n <= 1) return;
  while (s.Position() % n != 0) WriteByte(s, 0);
}

// For 10 entries of 16 bytes the largest power of two is 8, so searchRange is 128, entrySelector
// is 3 and rangeShift is 2 * 16 = 32. Each result is cut to 16 bits.
TBinarySearchHeader InitBinarySearchHeader(uint32_t count, uint32_t unitSize) {
  TBinarySearchHeader h;
  // With no entries there is no power of two to take, and countr_zero(0) would give 32; all three
  // fields stay 0.
  if (count == 0) return h;
  const uint32_t p = std::bit_floor(count);
  h.searchRange = static_cast<uint16_t>(p * unitSize);
  h.entrySelector = static_cast<uint16_t>(std::countr_zero(p));
  h.rangeShift = static_cast<uint16_t>((count - p) * unitSize);
  return h;
}

}  // namespace vm::fe
