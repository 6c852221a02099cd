#pragma once
// Typed writers that append values to a growing memory buffer and typed readers that walk a memory
// block in place. The tagged wire form (type letter, length, separator) is added by the hooks of
// the serialiser and deserialiser in utils/serialization.h; these bases only move the payloads.
//
// Strings are UTF-8 in memory. UnicodeString values are UTF-16LE in the buffer: the conversion
// happens here, and a lone surrogate from the wire becomes U+FFFD rather than an error, so text
// from an older or careless peer still reads. AnsiString and RawByteString values are bytes as
// stored; the ANSI code page of this system is UTF-8.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm {

VM_EXCEPTION(EWriteException, Exception);
VM_EXCEPTION(EReadException, Exception);

// UTF-8 <-> UTF-16 conversion used at the wire boundary. Invalid input (bad UTF-8 bytes, lone
// surrogates) is replaced by U+FFFD; the functions never raise.
std::u16string Utf8ToUtf16(std::string_view aText);
// Into aOut (emptied first), so that a caller converting many texts reuses its room.
void Utf8ToUtf16(std::string_view aText, std::u16string& aOut);
std::string Utf16ToUtf8(std::u16string_view aText);
// aBytes holds aBytes.size() / 2 UTF-16LE code units (a trailing odd byte is ignored).
std::string Utf16LEBytesToUtf8(const uint8_t* aBytes, size_t aByteCount);
// Appends the UTF-16LE form of aText to aOut.
void AppendUtf8AsUtf16LE(std::string_view aText, std::string& aOut);
// Number of UTF-16 code units of aText.
size_t Utf16Length(std::string_view aText);

// The 10-byte x87 extended-precision layout that 32-bit peers of older builds put into "E"
// values. This build writes and reads the 8-byte binary64 form; these convert a stored x87 value
// for tools that meet one (rounded to nearest; values beyond double's range become infinities).
double X87ExtendedToDouble(const uint8_t aBytes[10]);
void DoubleToX87Extended(double aValue, uint8_t aBytes[10]);

class TCustomWriter : public TObjectEx {
  VM_CLASS(TCustomWriter, EWriteException)

  static constexpr int64_t kGrowStep = 65536;

  TCustomWriter();
  ~TCustomWriter() override;
  TCustomWriter(const TCustomWriter&) = delete;
  TCustomWriter& operator=(const TCustomWriter&) = delete;

  // Appends aSize bytes, growing the buffer by aSize (when aSize >= 64 KiB) or by 64 KiB.
  virtual void InternalWrite(const void* aData, int64_t aSize);
  virtual void WriteHeader(char aType, int64_t aSize);
  virtual void WriteTrailer(char aType);

  virtual void WriteNull() = 0;
  virtual void WriteAnsiChar(char aValue) = 0;
  virtual void WriteAnsiString(std::string_view aValue) = 0;
  virtual void WriteBoolean(bool aValue) = 0;
  virtual void WriteByte(uint8_t aValue) = 0;
  virtual void WriteCardinal(uint32_t aValue) = 0;
  virtual void WriteData(const void* aData, int64_t aSize) = 0;
  virtual void WriteExtended(double aValue) = 0;
  virtual void WriteInteger(int32_t aValue) = 0;
  virtual void WriteInt64(int64_t aValue) = 0;
  virtual void WriteRawByteString(std::string_view aValue) = 0;
  virtual void WriteShortInt(int8_t aValue) = 0;
  virtual void WriteSingle(float aValue) = 0;
  virtual void WriteSmallInt(int16_t aValue) = 0;
  virtual void WriteWideChar(char16_t aValue) = 0;
  // A UnicodeString: aValue is UTF-8, written as UTF-16LE.
  virtual void WriteString(std::string_view aValue) = 0;
  virtual void WriteWord(uint16_t aValue) = 0;
  virtual void WriteUInt64(uint64_t aValue) = 0;

  // Overloads by the value's C++ type, for callers that write typed fields.
  void Write(char aValue) { WriteAnsiChar(aValue); }
  void Write(bool aValue) { WriteBoolean(aValue); }
  void Write(uint8_t aValue) { WriteByte(aValue); }
  void Write(int8_t aValue) { WriteShortInt(aValue); }
  void Write(uint16_t aValue) { WriteWord(aValue); }
  void Write(int16_t aValue) { WriteSmallInt(aValue); }
  void Write(char16_t aValue) { WriteWideChar(aValue); }
  void Write(uint32_t aValue) { WriteCardinal(aValue); }
  void Write(int32_t aValue) { WriteInteger(aValue); }
  void Write(uint64_t aValue) { WriteUInt64(aValue); }
  void Write(int64_t aValue) { WriteInt64(aValue); }
  void Write(float aValue) { WriteSingle(aValue); }
  void Write(double aValue) { WriteExtended(aValue); }
  void Write(const void* aData, int64_t aSize) { WriteData(aData, aSize); }

  // A copy of the bytes written so far; writing may go on afterwards.
  std::string AsRawByteString() const;
  std::vector<uint8_t> GetBytes() const;
  // The bytes written so far, without a copy; valid until the next write or the writer's end.
  std::string_view View() const;

  int64_t Size() const { return fSize; }
  int64_t MaxSize() const { return fMaxSize; }

 private:
  uint8_t* fDataOrg = nullptr;  // owned, from malloc: realloc can grow large buffers in place
  int64_t fSize = 0;
  int64_t fMaxSize = 0;
};

class TCustomReader : public TObjectEx {
  VM_CLASS(TCustomReader, EReadException)

  // A reader over a block the caller keeps alive.
  TCustomReader(const void* aData, int64_t aSize);
  // A reader that owns its block and frees it when destroyed.
  TCustomReader(std::unique_ptr<uint8_t[]> aData, int64_t aSize);
  ~TCustomReader() override;
  TCustomReader(const TCustomReader&) = delete;
  TCustomReader& operator=(const TCustomReader&) = delete;

  virtual void ReadTrailer(char aType);
  // aType arrives as the caller's own letter and aSize as its length; a tagged reader replaces them
  // with what the stream holds.
  virtual void ReadHeader(char& aType, int64_t& aSize);

  virtual void Read(char& aValue) = 0;  // AnsiChar
  // AnsiString; a nonzero aMaxSize keeps only the first aMaxSize bytes (the value is consumed whole).
  virtual void ReadAnsiStringInto(std::string& aValue, uint32_t aMaxSize) = 0;
  virtual void Read(bool& aValue) = 0;
  virtual void Read(uint8_t& aValue) = 0;
  virtual void Read(uint32_t& aValue) = 0;
  // Raw block: fills at most aSize bytes of aData and returns how many were filled. A stored block
  // larger than aSize raises rather than spilling past aData.
  virtual int64_t Read(void* aData, int64_t aSize) = 0;
  virtual void Read(double& aValue) = 0;  // Extended
  virtual void Read(int32_t& aValue) = 0;
  virtual void Read(int64_t& aValue) = 0;
  virtual void ReadRawByteStringInto(std::string& aValue, uint32_t aMaxSize) = 0;
  virtual void Read(int8_t& aValue) = 0;
  virtual void Read(float& aValue) = 0;
  virtual void Read(int16_t& aValue) = 0;
  virtual void Read(char16_t& aValue) = 0;  // WideChar
  virtual void Read(std::string& aValue) = 0;  // UnicodeString, as UTF-8
  virtual void Read(uint16_t& aValue) = 0;
  virtual void Read(uint64_t& aValue) = 0;
  virtual void ReadNull() = 0;

  char ReadAnsiChar();
  std::string ReadAnsiString();
  bool ReadBoolean();
  uint8_t ReadByte();
  uint32_t ReadCardinal();
  double ReadExtended();
  int32_t ReadInteger();
  int64_t ReadInt64();
  std::string ReadRawByteString();
  int8_t ReadShortInt();
  float ReadSingle();
  int16_t ReadSmallInt();
  std::string ReadString();
  uint64_t ReadUInt64();
  char16_t ReadWideChar();
  uint16_t ReadWord();
  std::string ReadWideString();

  // Raises unless aCount items of at least aMinBytesEach bytes can still follow; a count read from
  // the stream goes through this before anything is allocated for it.
  void CheckCount(int64_t aCount, int64_t aMinBytesEach, std::string_view aWhat) const;

  const uint8_t* Data() const { return fData; }
  const uint8_t* Cursor() const { return fData + fPos; }
  int64_t Size() const { return fSize; }
  int64_t Position() const { return fPos; }
  int64_t Remaining() const { return fSize - fPos; }

 protected:
  void InternalRead(void* aDest, int64_t aCount);
  void InternalSkip(int64_t aCount);
  void InternalPeek(void* aDest, int64_t aCount) const;

 private:
  std::unique_ptr<uint8_t[]> fOwned;
  const uint8_t* fData;
  int64_t fSize;
  int64_t fPos = 0;
};

class TBinaryWriter : public TCustomWriter {
  VM_CLASS(TBinaryWriter, EWriteException)

  void WriteNull() override;
  void WriteAnsiChar(char aValue) override;
  void WriteAnsiString(std::string_view aValue) override;
  void WriteBoolean(bool aValue) override;
  void WriteByte(uint8_t aValue) override;
  void WriteCardinal(uint32_t aValue) override;
  void WriteData(const void* aData, int64_t aSize) override;
  void WriteExtended(double aValue) override;
  void WriteInteger(int32_t aValue) override;
  void WriteInt64(int64_t aValue) override;
  void WriteRawByteString(std::string_view aValue) override;
  void WriteShortInt(int8_t aValue) override;
  void WriteSingle(float aValue) override;
  void WriteSmallInt(int16_t aValue) override;
  void WriteWideChar(char16_t aValue) override;
  void WriteString(std::string_view aValue) override;
  void WriteWord(uint16_t aValue) override;
  void WriteUInt64(uint64_t aValue) override;

 private:
  void WriteFixed(char aType, const void* aData, int64_t aSize);
  void WriteBytes(char aType, const void* aData, int64_t aSize);
};

class TBinaryReader : public TCustomReader {
  VM_CLASS(TBinaryReader, EReadException)
  using TCustomReader::TCustomReader;
  using TCustomReader::Read;

  void Read(char& aValue) override;
  void ReadAnsiStringInto(std::string& aValue, uint32_t aMaxSize) override;
  void Read(bool& aValue) override;
  void Read(uint8_t& aValue) override;
  void Read(uint32_t& aValue) override;
  int64_t Read(void* aData, int64_t aSize) override;
  void Read(double& aValue) override;
  void Read(int32_t& aValue) override;
  void Read(int64_t& aValue) override;
  void ReadRawByteStringInto(std::string& aValue, uint32_t aMaxSize) override;
  void Read(int8_t& aValue) override;
  void Read(float& aValue) override;
  void Read(int16_t& aValue) override;
  void Read(char16_t& aValue) override;
  void Read(std::string& aValue) override;
  void Read(uint16_t& aValue) override;
  void Read(uint64_t& aValue) override;
  void ReadNull() override;

 private:
  // An integer payload as read: its bits zero-extended to 64 and whether its letter is signed.
  struct IntValue {
    uint64_t bits;
    int width;  // bytes
    bool isSigned;
    int64_t Signed() const;  // sign-extended when the letter is signed, zero-extended otherwise
  };
  // Reads a value that one of aAccepted letters may hold; aOwn is the target's letter.
  char Begin(char aOwn, std::string_view aAccepted, int64_t& aLength);
  [[noreturn]] void ConversionError(char aFound, char aOwn) const;
  IntValue ReadIntPayload(char aLetter);
  // Reads an integer value for a target whose accepted letters are aAccepted.
  IntValue ReadIntValue(char aOwn, std::string_view aAccepted);
  double ReadFloat(char aOwn, std::string_view aAccepted);
  void ReadBytes(std::string& aValue, uint32_t aMaxSize, int64_t aLength);
};

}  // namespace vm
