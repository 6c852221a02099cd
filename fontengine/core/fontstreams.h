#pragma once
// The byte codecs of the font engine, fixed-point numbers, tags and the exception font readers
// raise.
//
// Two byte orders, never mixed within one field: the font-table codecs (the *BE routines, tags,
// PANOSE) are big-endian as sfnt stores them; the internal codecs of the engine's own project and
// undo streams are little-endian. All routines work at the stream's current position and never
// seek. The fixed-size codecs do not raise at the end of a stream: missing bytes read as zero.
// Routines that move a counted block (strings with a count, memory streams) first check the
// count against what the stream still holds and raise EReadError / EWriteError when it cannot
// deliver or take every byte.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/streams/stream.h"
#include "common/utils/exceptions.h"
#include "fontengine/core/bigendian.h"
#include "fontengine/core/fontdatatypes.h"

namespace vm::fe {

// Malformed font data; the message is all it carries.
VM_EXCEPTION(FontException, Exception);
// A list index out of range.
VM_EXCEPTION(EListError, Exception);

[[noreturn]] void RaiseFontException(std::string Msg);
[[noreturn]] void RaiseFontExceptionFmt(std::string_view Msg, FormatArgs Args);
inline void DebugTrace(std::string_view, FormatArgs = {}) {}

// A growable in-memory stream. It holds its own bytes, or reads bytes it does not own where they
// lie (a view), keeping their owner alive as long as it reads them: writing to a view, resizing or
// clearing it, or asking for its bytes as a vector first takes a private copy of them, so that a
// caller never writes into bytes it was only lent.
class TMemoryStream : public TStream {
 public:
  static constexpr std::string_view kClassName = "TMemoryStream";
  std::string_view ClassName() const override { return kClassName; }

  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> aBytes) : fData(std::move(aBytes)) {}
  TMemoryStream(const void* aData, size_t aSize);
  // A view of aBytes, which aOwner keeps; an owner of nothing makes a private copy at once.
  TMemoryStream(std::span<const uint8_t> aBytes, std::shared_ptr<const void> aOwner);

  int64_t Read(void* aBuffer, int64_t aCount) override;
  int64_t Write(const void* aBuffer, int64_t aCount) override;
  int64_t Seek(int64_t aOffset, TSeekOrigin aOrigin) override;
  int64_t Size() override { return static_cast<int64_t>(ByteCount()); }

  void Clear();
  void SetSize(int64_t aSize);
  // The bytes as a vector of the stream's own: a view takes its private copy first.
  const std::vector<uint8_t>& Bytes() const;
  std::vector<uint8_t>& Bytes();
  // The bytes where they lie, own or viewed, without a copy.
  std::span<const uint8_t> View() const { return {Memory(), ByteCount()}; }
  const uint8_t* Memory() const { return fOwner ? fView : fData.data(); }
  size_t ByteCount() const { return fOwner ? fViewSize : fData.size(); }
  // False for a view: its bytes belong to BytesOwner.
  bool OwnsBytes() const { return !fOwner; }
  // What keeps the bytes of a view (nullptr for a stream holding its own).
  const std::shared_ptr<const void>& BytesOwner() const { return fOwner; }
  // Makes the stream a view of aBytes (kept by aOwner), at position 0; an owner of nothing copies.
  void ShareBytes(std::span<const uint8_t> aBytes, std::shared_ptr<const void> aOwner);

 protected:
  // The next aCount (1 to 8) bytes as one big-endian number, as the codecs decode what Read gives
  // (bytes past the end read as zero, the position moves by the bytes there are), without a
  // virtual call.
  uint64_t TakeBE(int aCount) {
    const int64_t size = static_cast<int64_t>(ByteCount());
    if (fPosition <= size - aCount) {
      const uint8_t* p = Memory() + fPosition;
      uint64_t v = 0;
      for (int i = 0; i < aCount; ++i) v = v << 8 | p[i];
      fPosition += aCount;
      return v;
    }
    return TakeBEAtEnd(aCount);
  }
  // TakeBE where fewer than aCount bytes are left.
  uint64_t TakeBEAtEnd(int aCount);
  // The bytes from the position to the end (none past it).
  int64_t BytesLeft() const { return std::max<int64_t>(0, static_cast<int64_t>(ByteCount()) - fPosition); }
  // The next aCount bytes (at most BytesLeft), which the position moves past.
  const uint8_t* TakeBytes(int64_t aCount) {
    if (aCount <= 0) return nullptr;
    const uint8_t* p = Memory() + fPosition;
    fPosition += aCount;
    return p;
  }

 private:
  // A view's bytes become the stream's own.
  void TakePrivateCopy() const;

  mutable std::vector<uint8_t> fData;
  mutable const uint8_t* fView = nullptr;
  mutable size_t fViewSize = 0;
  mutable std::shared_ptr<const void> fOwner;
  int64_t fPosition = 0;
};

// Reads through to another stream and raises EReadError with aMessage where that stream runs out:
// the fixed-size codecs read missing bytes as zero, which would let a truncated editor stream
// load. Writing raises EWriteError.
class TExactReadStream : public TStream {
 public:
  TExactReadStream(TStream& aSource, std::string aMessage) : fSource(aSource), fMessage(std::move(aMessage)) {}
  int64_t Read(void* aBuffer, int64_t aCount) override {
    if (fSource.Read(aBuffer, aCount) != aCount) throw EReadError(fMessage);
    return aCount;
  }
  int64_t Write(const void*, int64_t) override { throw EWriteError("The stream is opened for reading"); }
  int64_t Seek(int64_t aOffset, TSeekOrigin aOrigin) override { return fSource.Seek(aOffset, aOrigin); }
  int64_t Size() override { return fSource.Size(); }

 private:
  TStream& fSource;
  std::string fMessage;
};

// Bytes still to read: Size - Position, at least 0.
int64_t RemainingBytes(TStream& aStream);

// ---- fixed point ----

struct TFixedRec {
  uint16_t Minor = 0;  // fraction in 1/65536
  int16_t Major = 0;   // signed integer part

  static TFixedRec FromInt32(int32_t v);
  int32_t AsInt32() const { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(Major)) << 16 | Minor); }
  bool Equals(const TFixedRec& aValue) const { return Major == aValue.Major && Minor == aValue.Minor; }
  void SetValue(double x);
  double ToDouble() const;
  void SetIsMax() { Major = 0x7FFF; Minor = 0xFFFF; }
  bool IsMax() const { return Major == 0x7FFF && Minor == 0xFFFF; }
  void SetIsMin() { Major = -32768; Minor = 0; }
  bool IsMin() const { return Major == -32768 && Minor == 0; }
  int32_t MinorThousandths() const;
  std::u16string ToFontVersionString() const;
  std::u16string ToStringDec() const;
  std::u16string ToStringUI() const;
};

double FixedToDouble(int32_t v);
// RoundValue(x * 65536), clamped into the 16.16 range (never wraps).
int32_t DoubleToFixed(double x);
double F2Dot14ToDouble(int16_t v);
int16_t DoubleToF2Dot14(double x);
bool IsF2Dot14Range(double x);
bool SameFixed(const TFixedRec& a, const TFixedRec& b);

// ---- tags ----

// A tag of up to four one-byte characters; compared and stored blank-padded to four.
using TTag = std::string;

struct TPanose {
  uint8_t FamilyType = 0, SerifStyle = 0, Weight = 0, Proportion = 0, Contrast = 0, StrokeVariation = 0,
          ArmStyle = 0, Letterform = 0, Midline = 0, XHeight = 0;
  bool operator==(const TPanose&) const = default;
};

struct TAxisRecord {
  bool Official;
  std::string_view Tag;
  std::string_view Name;
  std::string_view Description;
};
extern const std::array<TAxisRecord, 39> cAxisRecords;

TTag PadTag(std::string_view tag);
std::string TagToString(std::string_view tag);
uint32_t TagToUInt32(std::string_view tag);
TTag UInt32ToTag(uint32_t v);
bool SameTag(std::string_view a, std::string_view b);
bool AxisTagToName(std::string_view tag, std::string& name);
int32_t TableTagToId(std::string_view tag);

// ---- big-endian font-table codecs ----
// The bytes a stream delivers are decoded, and the bytes it is given encoded, by bigendian.h.

uint8_t ReadUInt8(TStream& s);
void WriteUInt8(TStream& s, uint8_t v);
int8_t ReadInt8(TStream& s);
void WriteInt8(TStream& s, int8_t v);
uint16_t ReadUInt16BE(TStream& s);
void WriteUInt16BE(TStream& s, uint16_t v);
int16_t ReadInt16BE(TStream& s);
void WriteInt16BE(TStream& s, int16_t v);
inline int16_t ReadFWordBE(TStream& s) { return ReadInt16BE(s); }
inline void WriteFWordBE(TStream& s, int16_t v) { WriteInt16BE(s, v); }
inline uint16_t ReadUFWordBE(TStream& s) { return ReadUInt16BE(s); }
inline void WriteUFWordBE(TStream& s, uint16_t v) { WriteUInt16BE(s, v); }
uint32_t ReadUInt24BE(TStream& s);
void WriteUInt24BE(TStream& s, uint32_t v);
int32_t ReadInt32BE(TStream& s);
void WriteInt32BE(TStream& s, int32_t v);
uint32_t ReadUInt32BE(TStream& s);
void WriteUInt32BE(TStream& s, uint32_t v);
uint32_t ReadOffsetBE(TStream& s, int offSize);
int64_t ReadInt64BE(TStream& s);
void WriteInt64BE(TStream& s, int64_t v);
TFixedRec ReadFixedBE(TStream& s);
void WriteFixedBE(TStream& s, const TFixedRec& v);
void WriteFixedBE(TStream& s, double v);
double ReadF2Dot14BE(TStream& s);
void WriteF2Dot14BE(TStream& s, double v);
TTag ReadTag(TStream& s);
void WriteTag(TStream& s, std::string_view tag);
TPanose ReadPanose(TStream& s);
void WritePanose(TStream& s, const TPanose& p);
// aByteLength / 2 big-endian code units; an odd last byte is not read.
std::u16string ReadUTF16BEString(TStream& s, uint16_t aByteLength);
std::u16string ReadUTF16BEStringWithLength(TStream& s);
// Raises EWriteError for a text of more than 32767 code units (its byte length would not fit).
void WriteUTF16BEStringWithLength(TStream& s, std::u16string_view aText);
void WriteUTF16BEString(TStream& s, std::u16string_view aText);
// 32-bit size, then the bytes.
void ReadMemoryStream(TStream& s, TMemoryStream& aTarget);
void WriteMemoryStream(TStream& s, TMemoryStream& aSource);

// ---- little-endian internal codecs ----

uint8_t ReadByte(TStream& s);
void WriteByte(TStream& s, uint8_t v);
bool ReadBoolean(TStream& s);
void WriteBoolean(TStream& s, bool v);
int16_t ReadSmallInt(TStream& s);
void WriteSmallInt(TStream& s, int16_t v);
uint16_t ReadWord(TStream& s);
void WriteWord(TStream& s, uint16_t v);
int32_t ReadInteger(TStream& s);
void WriteInteger(TStream& s, int32_t v);
inline int32_t ReadLongInt(TStream& s) { return ReadInteger(s); }
inline void WriteLongInt(TStream& s, int32_t v) { WriteInteger(s, v); }
uint32_t ReadCardinal(TStream& s);
void WriteCardinal(TStream& s, uint32_t v);
int64_t ReadInt64(TStream& s);
void WriteInt64(TStream& s, int64_t v);
float ReadSingle(TStream& s);
void WriteSingle(TStream& s, float v);
double ReadDouble(TStream& s);
void WriteDouble(TStream& s, double v);
TCoordinatePoint ReadCoordinatePoint(TStream& s);
void WriteCoordinatePoint(TStream& s, const TCoordinatePoint& p);
TDoubleRect ReadDoubleRect(TStream& s);
void WriteDoubleRect(TStream& s, const TDoubleRect& r);
TCM ReadMatrix(TStream& s);
void WriteMatrix(TStream& s, const TCM& m);
// Int32 count, then that many UTF-16LE code units. A negative count or one larger than the rest of
// the stream raises EReadError before anything is allocated.
std::u16string ReadUnicodeString(TStream& s);
void WriteUnicodeString(TStream& s, std::u16string_view aText);

// ---- byte strings ----

// A length byte and that many bytes, one character per byte.
std::string ReadShortString(TStream& s);
// Raises EWriteError for more than 255 bytes instead of wrapping the length byte.
void WriteShortString(TStream& s, std::string_view aText);
// aCount bytes of the ANSI code page (Windows-1252) as text.
std::u16string ReadAnsiString(TStream& s, int32_t aCount);
// The text in the ANSI code page, without a length; characters it lacks become "?".
void WriteAnsiString(TStream& s, std::u16string_view aText);

// ---- ranges, bits, byte order ----

int32_t ClampToWord(int64_t v);
int32_t ClampToSmallInt(int64_t v);
bool IsShortIntRange(int64_t v);
bool IsSmallIntRange(int64_t v);
bool IsWordRange(int64_t v);
bool IsCardinalRange(int64_t v);
bool IsBitSet(uint32_t v, uint32_t n);
uint32_t SetBit(uint32_t v, uint32_t n);
uint32_t ClearBit(uint32_t v, uint32_t n);
uint32_t ChangeBit(uint32_t v, uint32_t n, bool on);
uint16_t SwapWord(uint16_t v);
int16_t SwapSmallInt(int16_t v);
int32_t SwapLongInt(int32_t v);
int32_t SwapFixed(int32_t v);
uint32_t SwapCardinal(uint32_t v);
int64_t SwapInt64(int64_t v);
bool SameStreamContent(const TMemoryStream& a, const TMemoryStream& b);

// ---- dates: LONGDATETIME is seconds since 1904-01-01 00:00; date-times are days since 1899-12-30

double LongDateTimeToDateTime(int64_t v);
int64_t DateTimeToLongDateTime(double t);
double LocalToUTC(double t);
double UTCToLocal(double t);

// ---- other ----

void WriteAlignment(TStream& s, uint8_t n);

struct TBinarySearchHeader {
  uint16_t searchRange = 0, entrySelector = 0, rangeShift = 0;
  bool operator==(const TBinarySearchHeader&) const = default;
};
TBinarySearchHeader InitBinarySearchHeader(uint32_t count, uint32_t unitSize);

}  // namespace vm::fe
