#pragma once
// The SFNT table framework: the SFNT value types, the base class of every table (TSFNTTable),
// the list of a font's tables (TSFNTTableList) and the factory that picks a table class by tag
// (TSFNTTables).
//
// How a table is read. The SFNT reader (service/fontformats/sfntfont/reader.h) walks the table
// directory; for each record it creates the class registered for the tag (TSFNTUnknownTable for
// any other tag) with the font's TFontIntegrity, hands it a TBigEndianReader over exactly the
// record's bytes (position 0, no copy: the bytes belong to the caller and are gone after loading,
// so a table copies whatever it keeps) and calls LoadFromStream, then sets Offset and computes
// the checksum. A table class:
//
//   class TSFNTFooTable : public TSFNTTable {
//     VM_CLASS(TSFNTFooTable, Exception)
//     static constexpr uint32_t kSignature = SFNTSignature("foo ");
//     using TSFNTTable::TSFNTTable;                 // constructor (TFontIntegrity&)
//     uint32_t GetSignature() const override { return kSignature; }
//     bool LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) override {
//       TSFNTTable::LoadFromStream(aStream, aFlags);   // records the size; always call it first
//       uint16_t count;
//       if (!aStream.ReadU16(count))
//         Integrity().AddIssue("Unable to read foo count!", TIssueType::itError);  // raises
//       ...
//       return true;
//     }
//   };
//   // in the .cpp, at namespace scope outside namespace vm:
//   VM_SFNT_TABLE_UNIT(sfntfont_tables_foo, vm::TSFNTFooTable)
//
// Every offset, length and count taken from the table is checked through the reader (its reads
// answer false instead of going past the table); a value that does not fit is an error finding
// whose text begins "Unable to read", a questionable one a warning (TFontIntegrity::AddIssue).
// An error finding raises EFontIntegrityException out of LoadFromStream: the reader frees the
// table and lets the exception pass to the font's caller.
//
// Linking: the table units live in a static library; tables.cpp names every built-in table unit
// with VM_USE_INITIALIZER_UNIT so that a program that reads SFNT fonts has them all registered.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/oop/patterns/classfactory.h"
#include "common/utils/initializer.h"
#include "service/fontformats/bigendian.h"
#include "service/fontformats/fontformats.h"
#include "service/fontformats/integrity.h"

namespace vm {

// ---- SFNT value types (records hold values already converted to the machine's order) ----

// 16.16 fixed-point number.
struct TFixed {
  int16_t Whole = 0;
  uint16_t Fraction = 0;

  static TFixed FromCardinal(uint32_t aValue) {
    return TFixed{static_cast<int16_t>(static_cast<uint16_t>(aValue >> 16)), static_cast<uint16_t>(aValue & 0xFFFF)};
  }
  uint32_t AsCardinal() const { return (static_cast<uint32_t>(static_cast<uint16_t>(Whole)) << 16) | Fraction; }
  uint16_t Major() const { return static_cast<uint16_t>(Whole); }
  uint16_t Minor() const { return Fraction; }
  float Float() const { return static_cast<float>(Whole) + static_cast<float>(Fraction) / 65536.0f; }
  bool IsMin() const { return Whole == -32768 && Fraction == 0; }
  bool IsMax() const { return Whole == 32767 && Fraction == 65535; }
  // Whole: floor for negative values, truncation otherwise; Fraction: trunc((value - Whole) * 65536).
  static TFixed ToFixed(double aValue);
  // Reads two big-endian 16-bit halves.
  static bool Read(TBigEndianReader& aReader, TFixed& aValue);
  bool operator==(const TFixed&) const = default;
};

// Seconds since 1904-01-01 00:00.
struct TLongDateTime {
  uint64_t Value = 0;

  // Days since 1899-12-30: Value / 86400 + 1462.
  double DateTime() const { return static_cast<double>(Value) / 86400.0 + 1462.0; }
  // Value - 2082844800 when that lies in 1 .. 4294967294, else 0.
  uint32_t AsUnixTime() const;
};

// A tag's signature: its four bytes read as a big-endian number ("head" = 0x68656164).
constexpr uint32_t SFNTSignature(std::string_view aTag) {
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<uint8_t>(k < aTag.size() ? aTag[k] : ' ');
  return v;
}
// The tag's four characters in file order, as shown in messages ("head").
std::string SFNTTagToString(uint32_t aSignature);

// searchRange / entrySelector / rangeShift for aCount units of aUnitSize bytes: all 0 for 0
// units; else with p the largest power of two <= aCount: aUnitSize * p, log2 p, aUnitSize * (aCount - p).
struct TSearchParameters {
  uint32_t SearchRange = 0;
  uint32_t EntrySelector = 0;
  uint32_t RangeShift = 0;
};
TSearchParameters CalcSearchParameters(uint32_t aCount, uint32_t aUnitSize);

// ---- Tables ----

class TSFNTTable;
class TSFNTTableList;

// What a table sees when the whole font has been read (TSFNTTable::Validate): the file's bytes,
// the font's tables and its findings. A table that needs another table's bytes takes them from
// here (Bytes), so no table keeps a copy only for validation.
class TSFNTValidation {
 public:
  TSFNTValidation(const TBigEndianReader& aFile, const TSFNTTableList& aTables, TFontIntegrity& aIntegrity)
      : fFile(aFile), fTables(aTables), fIntegrity(aIntegrity) {}

  const TSFNTTableList& Tables() const { return fTables; }
  TFontIntegrity& Integrity() const { return fIntegrity; }
  // The bytes of aTable in the file (empty for a table of length 0).
  TBigEndianReader Bytes(const TSFNTTable& aTable) const;

 private:
  const TBigEndianReader& fFile;
  const TSFNTTableList& fTables;
  TFontIntegrity& fIntegrity;
};

class TSFNTTable : public TObjectEx {
  VM_CLASS(TSFNTTable, Exception)

  explicit TSFNTTable(TFontIntegrity& aIntegrity) : fIntegrity(aIntegrity) {}
  ~TSFNTTable() override = default;
  TSFNTTable(const TSFNTTable&) = delete;
  TSFNTTable& operator=(const TSFNTTable&) = delete;

  // The tag's signature; 0 in the base class.
  virtual uint32_t GetSignature() const { return 0; }
  // aStream spans exactly the table's bytes, position 0. The base stores its size in Size and
  // answers true; every override calls it first. Error findings raise out of it.
  virtual bool LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags);
  // Checksum = sum of aStream's big-endian 32-bit words modulo 2^32 (partial last word zero-padded).
  virtual void CalculateChecksum(const TBigEndianReader& aStream);
  // Called by the font's reader once every table of the font is loaded, in the order of the
  // font's table list: checks the structures whose bounds depend on other tables (glyph
  // locations on head and maxp, outlines on their locations, variation data on the axes and the
  // glyphs). Error findings raise out of it. Nothing in the base class.
  virtual void Validate(const TSFNTValidation& aFont);

  // The owning font's findings (not owned).
  TFontIntegrity& Integrity() const { return fIntegrity; }
  uint32_t Offset() const { return fOffset; }
  void SetOffset(uint32_t aOffset) { fOffset = aOffset; }
  uint32_t Size() const { return fSize; }
  uint32_t Checksum() const { return fChecksum; }

 protected:
  // True when Validate already ran with these same tables (collections share tables between
  // their fonts, and a shared table whose inputs are shared too is checked once); otherwise
  // notes them and answers false.
  bool AlreadyValidatedWith(std::initializer_list<const TSFNTTable*> aInputs);

  TFontIntegrity& fIntegrity;
  uint32_t fOffset = 0;
  uint32_t fSize = 0;
  uint32_t fChecksum = 0;

 private:
  bool fValidated = false;
  std::vector<const TSFNTTable*> fValidatedWith;
};

// A table class as a value: its creation function.
using TSFNTTableClass = std::unique_ptr<TSFNTTable> (*)(TFontIntegrity& aIntegrity);

template <class T>
std::unique_ptr<TSFNTTable> CreateSFNTTable(TFontIntegrity& aIntegrity) {
  return std::make_unique<T>(aIntegrity);
}
template <class T>
TSFNTTableClass SFNTTableClassOf() {
  return &CreateSFNTTable<T>;
}

// The table class registry: case-sensitive, keyed by the tag's four characters in reverse order
// (the signature laid out low byte first: "daeh" for "head", " FFC" for "CFF ").
class TSFNTTables : public TClassFactory<TSFNTTableClass, TSFNTTable, TSFNTTables> {
 public:
  static constexpr std::string_view kClassName = "TSFNTTables";

  static std::string KeyOf(uint32_t aSignature);
  // Registers aClass under KeyOf(aSignature) and switches the registry to case-sensitive names.
  static void RegisterTable(uint32_t aSignature, TSFNTTableClass aClass);
  // A new table of the class registered under aType, with aIntegrity.
  static std::unique_ptr<TSFNTTable> CreateInstance(std::string_view aType, TFontIntegrity& aIntegrity) {
    return FindClassType(aType)(aIntegrity);
  }
  // The registered class for aSignature, else a TSFNTUnknownTable holding the signature.
  static std::unique_ptr<TSFNTTable> CreateTable(uint32_t aSignature, TFontIntegrity& aIntegrity);
};

// The loaded tables of one font, not owned (TSFNTFont owns them).
class TSFNTTableList {
 public:
  size_t Count() const { return fItems.size(); }
  TSFNTTable* operator[](size_t aIndex) const { return fItems[aIndex]; }
  auto begin() const { return fItems.begin(); }
  auto end() const { return fItems.end(); }
  void Add(TSFNTTable* aTable) { fItems.push_back(aTable); }
  void Clear() { fItems.clear(); }

  bool Exists(uint32_t aSignature) const { return GetTable(aSignature) != nullptr; }
  // The first table whose GetSignature is aSignature, or null.
  TSFNTTable* GetTable(uint32_t aSignature) const;
  // The same, cast to the table's class (null when absent or of another class).
  template <class T>
  T* GetTable(uint32_t aSignature = T::kSignature) const {
    return dynamic_cast<T*>(GetTable(aSignature));
  }
  // By Offset (collections share tables between fonts).
  TSFNTTable* GetTableByOffset(uint32_t aOffset) const;
  bool OffsetExists(uint32_t aOffset) const { return GetTableByOffset(aOffset) != nullptr; }

 private:
  std::vector<TSFNTTable*> fItems;
};

}  // namespace vm

// Registers table class Cls (which declares static constexpr uint32_t kSignature) with the table
// factory at static initialisation and unregisters it when the units finalise. Use once at
// namespace scope, outside any namespace, in the table's .cpp; name the unit
// sfntfont_tables_<file> so tables.cpp can keep it linked with VM_USE_INITIALIZER_UNIT.
#define VM_SFNT_TABLE_UNIT(name, Cls)                                                               \
  namespace {                                                                                       \
  void VmSFNTTableUnitProc_##name(::vm::TInitializerEvent aEvent) {                                 \
    switch (aEvent) {                                                                               \
      case ::vm::TInitializerEvent::ieRegister:                                                     \
        ::vm::TSFNTTables::RegisterTable(Cls::kSignature, ::vm::SFNTTableClassOf<Cls>());           \
        ::vm::TUnitInitializer::Register(&VmSFNTTableUnitProc_##name, 30);                           \
        break;                                                                                      \
      case ::vm::TInitializerEvent::ieInitialize: break;                                           \
      case ::vm::TInitializerEvent::ieFinalize:                                                     \
        ::vm::TSFNTTables::UnRegisterClass(::vm::SFNTTableClassOf<Cls>());                          \
        break;                                                                                      \
    }                                                                                               \
  }                                                                                                 \
  }                                                                                                 \
  VM_INITIALIZER_UNIT(name, VmSFNTTableUnitProc_##name)
