/*
 * Holds the common ground of the SFNT table classes: number and tag conversions, the default
 * behaviour of a table, and the registry that makes table objects. Table units register a class
 * under a key built from the signature, and CreateTable looks up the same key, falling back to a
 * generic table. Lists then find the made tables by signature or by offset.
 */
#include "service/sfntfont/tables.h"

#include <cmath>

#include "service/sfntfont/tables/unknown.h"

// Every built-in table class registers itself in its own unit; naming the units here keeps them
// in every program that reads SFNT tables.
VM_USE_INITIALIZER_UNIT(sfntfont_tables_head)
VM_USE_INITIALIZER_UNIT(sfntfont_tables_loca)
VM_USE_INITIALIZER_UNIT(sfntfont_tables_maxp)
VM_USE_INITIALIZER_UNIT(sfntfont_tables_os2)
VM_USE_INITIALIZER_UNIT(sfntfont_tables_post)
VM_USE_INITIALIZER_UNIT(sfntfont_tables_gpos)
VM_USE_INITIALIZER_UNIT(sfntfont_tables_gsub)
VM_USE_INITIALIZER_UNIT(sfntfont_tables_dsig)
VM_USE_INITIALIZER_UNIT(sfntfont_tables_kern)
VM_USE_INITIALIZER_UNIT(sfntfont_tables_cmap)
VM_USE_INITIALIZER_UNIT(sfntfont_tables_name)
VM_USE_INITIALIZER_UNIT(sfntfont_tables_fvar)
VM_USE_INITIALIZER_UNIT(sfntfont_tables_stat)
VM_USE_INITIALIZER_UNIT(sfntfont_tables_cff)
VM_USE_INITIALIZER_UNIT(sfntfont_tables_cff2)
VM_USE_INITIALIZER_UNIT(sfntfont_tables_glyf)
VM_USE_INITIALIZER_UNIT(sfntfont_tables_hhea)
VM_USE_INITIALIZER_UNIT(sfntfont_tables_hmtx)
VM_USE_INITIALIZER_UNIT(sfntfont_tables_gvar)

namespace vm {

// Whole is rounded down, so Fraction is never negative: -1.25 gives Whole -2 and Fraction 49152
// (0.75 * 65536). Whole holds only -32768 to 32767. Digits finer than 1/65536 are cut off.
TFixed TFixed::ToFixed(double aValue) {
  const double whole = aValue < 0 ? std::floor(aValue) : std::trunc(aValue);
  TFixed r;
  r.Whole = static_cast<int16_t>(static_cast<int32_t>(whole));
  r.Fraction = static_cast<uint16_t>(static_cast<uint32_t>(std::trunc((aValue - whole) * 65536.0)));
  return r;
}

// On a short read aValue stays as it was.
bool TFixed::Read(TBigEndianReader& aReader, TFixed& aValue) {
  uint32_t v;
  if (!aReader.ReadU32(v)) return false;
  aValue = FromCardinal(v);
  return true;
}

// Gives 0 for whatever does not fit: 2082844801 gives 1, while kEpoch itself and anything earlier
// give 0, as do results above 4294967294.
uint32_t TLongDateTime::AsUnixTime() const {
  constexpr uint64_t kEpoch = 2082844800ull;
  if (Value >= kEpoch + 1 && Value <= kEpoch + 4294967294ull) return static_cast<uint32_t>(Value - kEpoch);
  return 0;
}

// The highest byte comes first: 0x68656164 gives "head". KeyOf uses the opposite order, so the two
// strings are not interchangeable.
std::string SFNTTagToString(uint32_t aSignature) {
  std::string s(4, ' ');
  for (int k = 0; k < 4; ++k) s[static_cast<size_t>(k)] = static_cast<char>((aSignature >> (24 - 8 * k)) & 0xFF);
  return s;
}

TSearchParameters CalcSearchParameters(uint32_t aCount, uint32_t aUnitSize) {
  TSearchParameters r;
  if (aCount == 0) return r;
  uint32_t p = 1, log = 0;
  // Finds the largest power of two not above aCount; comparing with half the count keeps the shift
  // from overflowing. For 19 entries of 16 bytes p ends at 16, giving 256, 4 and 48.
  while (p <= aCount / 2) {
    p <<= 1;
    ++log;
  }
  r.SearchRange = aUnitSize * p;
  r.EntrySelector = log;
  r.RangeShift = aUnitSize * (aCount - p);
  return r;
}

bool TSFNTTable::LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags /*aFlags*/) {
  fSize = aStream.Size();
  return true;
}

void TSFNTTable::CalculateChecksum(const TBigEndianReader& aStream) { fChecksum = aStream.Checksum(); }

void TSFNTTable::Validate(const TSFNTValidation& /*aFont*/) {}

// True only when the last call had the same tables in the same order; otherwise the new list is
// remembered. Pointers are compared, not contents. fValidated tells a first call with an empty
// list from a repeated one.
bool TSFNTTable::AlreadyValidatedWith(std::initializer_list<const TSFNTTable*> aInputs) {
  const std::vector<const TSFNTTable*> inputs(aInputs);
  if (fValidated && inputs == fValidatedWith) return true;
  fValidated = true;
  fValidatedWith = inputs;
  return false;
}

TBigEndianReader TSFNTValidation::Bytes(const TSFNTTable& aTable) const {
  if (aTable.Size() == 0) return TBigEndianReader();
  return fFile.ClampedSubReader(aTable.Offset(), aTable.Size());
}

std::string TSFNTTables::KeyOf(uint32_t aSignature) {
  std::string s(4, ' ');
  for (int k = 0; k < 4; ++k) s[static_cast<size_t>(k)] = static_cast<char>((aSignature >> (8 * k)) & 0xFF);
  return s;
}

void TSFNTTables::RegisterTable(uint32_t aSignature, TSFNTTableClass aClass) {
  // Keeps tags that differ only in case apart.
  SetCaseSensitive(true);
  RegisterClass(KeyOf(aSignature), aClass);
}

std::unique_ptr<TSFNTTable> TSFNTTables::CreateTable(uint32_t aSignature, TFontIntegrity& aIntegrity) {
  const std::string key = KeyOf(aSignature);
  if (Registered(key)) return CreateInstance(key, aIntegrity);
  return std::make_unique<TSFNTUnknownTable>(aSignature, aIntegrity);
}

// With duplicates the first in list order is found; null when there is none.
TSFNTTable* TSFNTTableList::GetTable(uint32_t aSignature) const {
  for (TSFNTTable* t : fItems) {
    if (t->GetSignature() == aSignature) return t;
  }
  return nullptr;
}

TSFNTTable* TSFNTTableList::GetTableByOffset(uint32_t aOffset) const {
  for (TSFNTTable* t : fItems) {
    if (t->Offset() == aOffset) return t;
  }
  return nullptr;
}

}  // namespace vm
