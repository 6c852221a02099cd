#include "common/utils/readerwriter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/unicode.h"

namespace vm {

// ---------------------------------------------------------------------------------------------
// UTF conversion

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at aText[i], advancing i; bad sequences give U+FFFD and consume one byte.
char32_t DecodeUtf8(std::string_view aText, size_t& i) {
  const auto b0 = static_cast<unsigned char>(aText[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra;
  char32_t cp;
  char32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + extra >= aText.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(aText[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += extra + 1;
  return cp;
}

template <class Unit>
void ForEachUtf16(size_t aCount, Unit aUnit, std::string& aOut) {
  for (size_t i = 0; i < aCount; ++i) {
    const char16_t u = aUnit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < aCount) {
      const char16_t v = aUnit(i + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        platform::AppendUtf8(aOut, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    platform::AppendUtf8(aOut, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
  }
}

}  // namespace

void Utf8ToUtf16(std::string_view aText, std::u16string& aOut) {
  aOut.clear();
  aOut.reserve(aText.size());
  for (size_t i = 0; i < aText.size();) {
    // ASCII, as most texts are throughout, is widened as it stands.
    if (static_cast<unsigned char>(aText[i]) < 0x80) aOut.push_back(static_cast<char16_t>(aText[i++]));
    else platform::AppendUtf16(aOut, DecodeUtf8(aText, i));
  }
}

std::u16string Utf8ToUtf16(std::string_view aText) {
  std::u16string out;
  Utf8ToUtf16(aText, out);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view aText) {
  std::string out;
  out.reserve(aText.size());
  ForEachUtf16(aText.size(), [&](size_t i) { return aText[i]; }, out);
  return out;
}

std::string Utf16LEBytesToUtf8(const uint8_t* aBytes, size_t aByteCount) {
  std::string out;
  out.reserve(aByteCount / 2);
  ForEachUtf16(
      aByteCount / 2,
      [&](size_t i) { return static_cast<char16_t>(aBytes[2 * i] | (aBytes[2 * i + 1] << 8)); }, out);
  return out;
}

void AppendUtf8AsUtf16LE(std::string_view aText, std::string& aOut) {
  auto put = [&](char32_t u) {
    aOut.push_back(static_cast<char>(u & 0xFF));
    aOut.push_back(static_cast<char>((u >> 8) & 0xFF));
  };
  for (size_t i = 0; i < aText.size();) {
    const char32_t cp = DecodeUtf8(aText, i);
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
}

size_t Utf16Length(std::string_view aText) {
  size_t n = 0;
  for (size_t i = 0; i < aText.size();) n += DecodeUtf8(aText, i) >= 0x10000 ? 2 : 1;
  return n;
}

double X87ExtendedToDouble(const uint8_t aBytes[10]) {
  uint64_t mant = 0;
  for (int k = 7; k >= 0; --k) mant = (mant << 8) | aBytes[k];
  const unsigned se = aBytes[8] | (aBytes[9] << 8);
  const bool negative = (se & 0x8000) != 0;
  const int exp = static_cast<int>(se & 0x7FFF);
  double v;
  if (exp == 0x7FFF) {
    v = (mant & 0x7FFFFFFFFFFFFFFFull) == 0 ? std::numeric_limits<double>::infinity()
                                             : std::numeric_limits<double>::quiet_NaN();
  } else if (mant == 0) {
    v = 0.0;
  } else {
    // A denormal x87 value has exponent field 0 but the same scale as field 1.
    v = std::ldexp(static_cast<double>(mant), (exp == 0 ? 1 : exp) - 16383 - 63);
  }
  return negative ? -v : v;
}

void DoubleToX87Extended(double aValue, uint8_t aBytes[10]) {
  uint64_t mant = 0;
  unsigned se = std::signbit(aValue) ? 0x8000 : 0;
  if (std::isnan(aValue)) {
    se |= 0x7FFF, mant = 0xC000000000000000ull;
  } else if (std::isinf(aValue)) {
    se |= 0x7FFF, mant = 0x8000000000000000ull;
  } else if (aValue != 0.0) {
    int e = 0;
    const double m = std::frexp(std::fabs(aValue), &e);  // 0.5 <= m < 1, exact in 53 bits
    mant = static_cast<uint64_t>(std::ldexp(m, 64));
    se |= static_cast<unsigned>(e - 1 + 16383);
  }
  for (int k = 0; k < 8; ++k) aBytes[k] = static_cast<uint8_t>(mant >> (8 * k));
  aBytes[8] = static_cast<uint8_t>(se & 0xFF);
  aBytes[9] = static_cast<uint8_t>(se >> 8);
}

// ---------------------------------------------------------------------------------------------
// TCustomWriter

TCustomWriter::TCustomWriter() {
  fDataOrg = static_cast<uint8_t*>(std::malloc(kGrowStep));
  if (!fDataOrg) RaiseError("Create: Out of memory");
  fMaxSize = kGrowStep;
}

TCustomWriter::~TCustomWriter() { std::free(fDataOrg); }

void TCustomWriter::InternalWrite(const void* aData, int64_t aSize) {
  if (aSize <= 0) return;
  if (fSize + aSize > fMaxSize) {
    const int64_t newMax = fMaxSize + (aSize >= kGrowStep ? aSize : kGrowStep);
    auto* grown = static_cast<uint8_t*>(std::realloc(fDataOrg, static_cast<size_t>(newMax)));
    if (!grown) RaiseError("InternalWrite: Out of memory");
    fDataOrg = grown;
    fMaxSize = newMax;
  }
  std::memcpy(fDataOrg + fSize, aData, static_cast<size_t>(aSize));
  fSize += aSize;
}

void TCustomWriter::WriteHeader(char, int64_t) {}
void TCustomWriter::WriteTrailer(char) {}

std::string TCustomWriter::AsRawByteString() const { return std::string(View()); }

std::vector<uint8_t> TCustomWriter::GetBytes() const { return {fDataOrg, fDataOrg + fSize}; }

std::string_view TCustomWriter::View() const {
  return {reinterpret_cast<const char*>(fDataOrg), static_cast<size_t>(fSize)};
}

// ---------------------------------------------------------------------------------------------
// TCustomReader

TCustomReader::TCustomReader(const void* aData, int64_t aSize)
    : fData(static_cast<const uint8_t*>(aData)), fSize(aData && aSize > 0 ? aSize : 0) {}

TCustomReader::TCustomReader(std::unique_ptr<uint8_t[]> aData, int64_t aSize)
    : fOwned(std::move(aData)), fData(fOwned.get()), fSize(fData && aSize > 0 ? aSize : 0) {}

TCustomReader::~TCustomReader() = default;

void TCustomReader::ReadTrailer(char) {}
void TCustomReader::ReadHeader(char&, int64_t&) {}

void TCustomReader::InternalRead(void* aDest, int64_t aCount) {
  if (aCount < 0 || aCount > fSize - fPos) RaiseError("InternalRead: Insufficient data available");
  if (aCount > 0) std::memcpy(aDest, fData + fPos, static_cast<size_t>(aCount));
  fPos += aCount;
}

void TCustomReader::InternalSkip(int64_t aCount) {
  if (aCount < 0 || aCount > fSize - fPos) RaiseError("InternalSkip: Insufficient data available");
  fPos += aCount;
}

void TCustomReader::InternalPeek(void* aDest, int64_t aCount) const {
  if (aCount < 0 || aCount > fSize - fPos) RaiseError("InternalPeek: Insufficient data available");
  if (aCount > 0) std::memcpy(aDest, fData + fPos, static_cast<size_t>(aCount));
}

void TCustomReader::CheckCount(int64_t aCount, int64_t aMinBytesEach, std::string_view aWhat) const {
  if (aCount < 0 || (aMinBytesEach > 0 && aCount > Remaining() / aMinBytesEach))
    RaiseError(SafeFormat("%s: Invalid count %d for %d bytes of data left", {aWhat, aCount, Remaining()}));
}

char TCustomReader::ReadAnsiChar() { char v; Read(v); return v; }
std::string TCustomReader::ReadAnsiString() { std::string v; ReadAnsiStringInto(v, 0); return v; }
bool TCustomReader::ReadBoolean() { bool v; Read(v); return v; }
uint8_t TCustomReader::ReadByte() { uint8_t v; Read(v); return v; }
uint32_t TCustomReader::ReadCardinal() { uint32_t v; Read(v); return v; }
double TCustomReader::ReadExtended() { double v; Read(v); return v; }
int32_t TCustomReader::ReadInteger() { int32_t v; Read(v); return v; }
int64_t TCustomReader::ReadInt64() { int64_t v; Read(v); return v; }
std::string TCustomReader::ReadRawByteString() { std::string v; ReadRawByteStringInto(v, 0); return v; }
int8_t TCustomReader::ReadShortInt() { int8_t v; Read(v); return v; }
float TCustomReader::ReadSingle() { float v; Read(v); return v; }
int16_t TCustomReader::ReadSmallInt() { int16_t v; Read(v); return v; }
std::string TCustomReader::ReadString() { std::string v; Read(v); return v; }
uint64_t TCustomReader::ReadUInt64() { uint64_t v; Read(v); return v; }
char16_t TCustomReader::ReadWideChar() { char16_t v; Read(v); return v; }
uint16_t TCustomReader::ReadWord() { uint16_t v; Read(v); return v; }
std::string TCustomReader::ReadWideString() { return ReadString(); }

// ---------------------------------------------------------------------------------------------
// TBinaryWriter

namespace {

template <class T>
void StoreLE(T aValue, uint8_t* aOut) {
  uint64_t bits = 0;
  std::memcpy(&bits, &aValue, sizeof(T));
  for (size_t k = 0; k < sizeof(T); ++k) aOut[k] = static_cast<uint8_t>(bits >> (8 * k));
}

template <class T>
T LoadLE(const uint8_t* aIn) {
  uint64_t bits = 0;
  for (size_t k = 0; k < sizeof(T); ++k) bits |= static_cast<uint64_t>(aIn[k]) << (8 * k);
  T v;
  std::memcpy(&v, &bits, sizeof(T));
  return v;
}

}  // namespace

void TBinaryWriter::WriteFixed(char aType, const void* aData, int64_t aSize) {
  WriteHeader(aType, aSize);
  InternalWrite(aData, aSize);
  WriteTrailer(aType);
}

void TBinaryWriter::WriteBytes(char aType, const void* aData, int64_t aSize) {
  // The length travels in 32 bits; a longer value could not be read back.
  if (aSize < 0 || aSize > static_cast<int64_t>(UINT32_MAX))
    RaiseError(SafeFormat("Write: A value of %d bytes does not fit the format", {aSize}));
  WriteFixed(aType, aData, aSize);
}

#define VM_WRITE_LE(Letter, Type, Value) \
  do {                                   \
    uint8_t b[sizeof(Type)];             \
    StoreLE<Type>(Value, b);             \
    WriteFixed(Letter, b, sizeof(Type)); \
  } while (0)

void TBinaryWriter::WriteNull() { WriteFixed('0', nullptr, 0); }
void TBinaryWriter::WriteAnsiChar(char aValue) { WriteFixed('a', &aValue, 1); }
void TBinaryWriter::WriteAnsiString(std::string_view aValue) { WriteBytes('A', aValue.data(), aValue.size()); }
void TBinaryWriter::WriteBoolean(bool aValue) {
  const uint8_t b = aValue ? 1 : 0;
  WriteFixed('b', &b, 1);
}
void TBinaryWriter::WriteByte(uint8_t aValue) { WriteFixed('B', &aValue, 1); }
void TBinaryWriter::WriteCardinal(uint32_t aValue) { VM_WRITE_LE('c', uint32_t, aValue); }
void TBinaryWriter::WriteData(const void* aData, int64_t aSize) { WriteBytes('x', aData, aSize); }
void TBinaryWriter::WriteExtended(double aValue) { VM_WRITE_LE('E', double, aValue); }
void TBinaryWriter::WriteInteger(int32_t aValue) { VM_WRITE_LE('i', int32_t, aValue); }
void TBinaryWriter::WriteInt64(int64_t aValue) { VM_WRITE_LE('I', int64_t, aValue); }
void TBinaryWriter::WriteRawByteString(std::string_view aValue) { WriteBytes('r', aValue.data(), aValue.size()); }
void TBinaryWriter::WriteShortInt(int8_t aValue) { WriteFixed('S', &aValue, 1); }
void TBinaryWriter::WriteSingle(float aValue) { VM_WRITE_LE('f', float, aValue); }
void TBinaryWriter::WriteSmallInt(int16_t aValue) { VM_WRITE_LE('s', int16_t, aValue); }
void TBinaryWriter::WriteWideChar(char16_t aValue) { VM_WRITE_LE('w', char16_t, aValue); }
void TBinaryWriter::WriteWord(uint16_t aValue) { VM_WRITE_LE('m', uint16_t, aValue); }
void TBinaryWriter::WriteUInt64(uint64_t aValue) { VM_WRITE_LE('C', uint64_t, aValue); }

#undef VM_WRITE_LE

void TBinaryWriter::WriteString(std::string_view aValue) {
  std::string units;
  units.reserve(aValue.size() * 2);
  AppendUtf8AsUtf16LE(aValue, units);
  WriteBytes('U', units.data(), units.size());
}

// ---------------------------------------------------------------------------------------------
// TBinaryReader

int64_t TBinaryReader::IntValue::Signed() const {
  if (!isSigned || width >= 8) return static_cast<int64_t>(bits);
  const int shift = 64 - 8 * width;
  return static_cast<int64_t>(bits << shift) >> shift;
}

void TBinaryReader::ConversionError(char aFound, char aOwn) const {
  RaiseError(SafeFormat("Unable to convert \"%s\" to \"%s\"",
                        {std::string_view(&aFound, 1), std::string_view(&aOwn, 1)}));
}

char TBinaryReader::Begin(char aOwn, std::string_view aAccepted, int64_t& aLength) {
  char letter = aOwn;
  ReadHeader(letter, aLength);
  if (aAccepted.find(letter) == std::string_view::npos) ConversionError(letter, aOwn);
  return letter;
}

TBinaryReader::IntValue TBinaryReader::ReadIntPayload(char aLetter) {
  int width;
  bool isSigned;
  switch (aLetter) {
    case 'B': width = 1, isSigned = false; break;
    case 'S': width = 1, isSigned = true; break;
    case 'm': width = 2, isSigned = false; break;
    case 's': width = 2, isSigned = true; break;
    case 'c': width = 4, isSigned = false; break;
    case 'i': width = 4, isSigned = true; break;
    case 'C': width = 8, isSigned = false; break;
    case 'I': width = 8, isSigned = true; break;
    default: ConversionError(aLetter, aLetter);
  }
  uint8_t b[8] = {};
  InternalRead(b, width);
  return IntValue{LoadLE<uint64_t>(b), width, isSigned};
}

TBinaryReader::IntValue TBinaryReader::ReadIntValue(char aOwn, std::string_view aAccepted) {
  int64_t length = 0;
  const char letter = Begin(aOwn, aAccepted, length);
  const IntValue v = ReadIntPayload(letter);
  ReadTrailer(letter);
  return v;
}

double TBinaryReader::ReadFloat(char aOwn, std::string_view aAccepted) {
  int64_t length = 0;
  const char letter = Begin(aOwn, aAccepted, length);
  double result;
  if (letter == 'E') {
    uint8_t b[8];
    InternalRead(b, 8);
    result = LoadLE<double>(b);
  } else if (letter == 'f') {
    uint8_t b[4];
    InternalRead(b, 4);
    result = LoadLE<float>(b);
  } else {
    const IntValue v = ReadIntPayload(letter);
    result = v.isSigned ? static_cast<double>(v.Signed()) : static_cast<double>(v.bits);
  }
  ReadTrailer(letter);
  return result;
}

// Unsigned targets zero-extend whatever integer they accept; signed targets extend by the
// signedness of the letter found.
void TBinaryReader::Read(uint8_t& aValue) { aValue = static_cast<uint8_t>(ReadIntValue('B', "BS").bits); }
void TBinaryReader::Read(int8_t& aValue) { aValue = static_cast<int8_t>(ReadIntValue('S', "BS").bits); }
void TBinaryReader::Read(uint16_t& aValue) { aValue = static_cast<uint16_t>(ReadIntValue('m', "msBS").bits); }
void TBinaryReader::Read(int16_t& aValue) { aValue = static_cast<int16_t>(ReadIntValue('s', "smBS").Signed()); }
void TBinaryReader::Read(uint32_t& aValue) { aValue = static_cast<uint32_t>(ReadIntValue('c', "cimsBS").bits); }
void TBinaryReader::Read(int32_t& aValue) { aValue = static_cast<int32_t>(ReadIntValue('i', "icmBsS").Signed()); }
void TBinaryReader::Read(int64_t& aValue) { aValue = ReadIntValue('I', "ICcmBisS").Signed(); }
void TBinaryReader::Read(uint64_t& aValue) { aValue = ReadIntValue('C', "CIcimsBS").bits; }
void TBinaryReader::Read(float& aValue) { aValue = static_cast<float>(ReadFloat('f', "fBmcCSsiI")); }
void TBinaryReader::Read(double& aValue) { aValue = ReadFloat('E', "EfBmcCSsiI"); }

void TBinaryReader::Read(char& aValue) {
  int64_t length = 0;
  const char letter = Begin('a', "a", length);
  InternalRead(&aValue, 1);
  ReadTrailer(letter);
}

void TBinaryReader::Read(bool& aValue) {
  int64_t length = 0;
  const char letter = Begin('b', "b", length);
  uint8_t b;
  InternalRead(&b, 1);
  aValue = b != 0;
  ReadTrailer(letter);
}

void TBinaryReader::Read(char16_t& aValue) {
  int64_t length = 0;
  const char letter = Begin('w', "wa", length);
  if (letter == 'a') {
    uint8_t b;
    InternalRead(&b, 1);
    aValue = b;
  } else {
    uint8_t b[2];
    InternalRead(b, 2);
    aValue = LoadLE<char16_t>(b);
  }
  ReadTrailer(letter);
}

void TBinaryReader::ReadBytes(std::string& aValue, uint32_t aMaxSize, int64_t aLength) {
  if (aLength < 0 || aLength > Remaining()) RaiseError("InternalRead: Insufficient data available");
  const int64_t keep = (aMaxSize != 0 && aMaxSize < aLength) ? aMaxSize : aLength;
  aValue.assign(reinterpret_cast<const char*>(Cursor()), static_cast<size_t>(keep));
  InternalSkip(aLength);
}

void TBinaryReader::ReadAnsiStringInto(std::string& aValue, uint32_t aMaxSize) {
  int64_t length = 0;
  const char letter = Begin('A', "Aa", length);
  if (letter == 'a') {
    aValue.assign(1, '\0');
    InternalRead(aValue.data(), 1);
  } else {
    ReadBytes(aValue, aMaxSize, length);
  }
  ReadTrailer(letter);
}

void TBinaryReader::ReadRawByteStringInto(std::string& aValue, uint32_t aMaxSize) {
  int64_t length = 0;
  const char letter = Begin('r', "r", length);
  ReadBytes(aValue, aMaxSize, length);
  ReadTrailer(letter);
}

void TBinaryReader::Read(std::string& aValue) {
  int64_t length = 0;
  const char letter = Begin('U', "UWAaw", length);
  switch (letter) {
    case 'U':
    case 'W':
      if (length > Remaining()) RaiseError("InternalRead: Insufficient data available");
      // Never written by a writer of the system: half a code unit means a damaged stream.
      if (length % 2 != 0) RaiseError(SafeFormat("Read: Odd byte count %d for a UTF-16 string", {length}));
      aValue = Utf16LEBytesToUtf8(Cursor(), static_cast<size_t>(length));
      InternalSkip(length);
      break;
    case 'A': {
      std::string bytes;
      ReadBytes(bytes, 0, length);
      aValue = Utf16ToUtf8(Utf8ToUtf16(bytes));  // replaces bytes that are not UTF-8
      break;
    }
    case 'a': {
      uint8_t b;
      InternalRead(&b, 1);
      aValue.clear();
      platform::AppendUtf8(aValue, b < 0x80 ? b : kReplacement);
      break;
    }
    default: {  // 'w'
      uint8_t b[2];
      InternalRead(b, 2);
      aValue = Utf16LEBytesToUtf8(b, 2);
      break;
    }
  }
  ReadTrailer(letter);
}

int64_t TBinaryReader::Read(void* aData, int64_t aSize) {
  int64_t length = aSize;
  const char letter = Begin('x', "x", length);
  if (length < 0 || length > Remaining()) RaiseError("InternalRead: Insufficient data available");
  if (length > aSize)
    RaiseError(SafeFormat("Read: Data block of %d bytes exceeds the %d bytes expected", {length, aSize}));
  InternalRead(aData, length);
  ReadTrailer(letter);
  return length;
}

void TBinaryReader::ReadNull() {
  int64_t length = 0;
  const char letter = Begin('0', "0", length);
  ReadTrailer(letter);
}

}  // namespace vm
