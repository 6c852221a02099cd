#pragma once
// Result sets in transfer form: a result set written into the binary value format, and the two
// ways of rebuilding one from it.
//
// Transfer form: "i" column count C, "i" row count R, C column names as "U", then R rows of C
// values each, typed by the field: ddtInteger "i", ddtInt64 "I", ddtBoolean "b", ddtString "U",
// ddtFloat "E", ddtNull "0", ddtBlob "x". The readers also take "c" (integer), "W" (string) and
// "w" (a one-character string). There is no header or version: the order is the contract.
//
// TStringDBResultSet rebuilds with fields that own copies of their data. TVirtualResultSet keeps
// one copy of the received bytes and one block for all R x C fields, whose data pointers refer
// into that copy: two allocations however large the set.
//
// Every count and size read from the form is checked against the bytes that remain, so damaged or
// hostile data makes DeSerialize answer false, never read out of bounds or allocate wildly.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/serialization.h"
#include "service/db.h"

namespace vm {

// A deserialiser that hands out pointers into its block instead of copies.
class TVirtualDeserializer : public TBinaryDeSerializer {
  VM_CLASS(TVirtualDeserializer, EReadException)
  using TBinaryDeSerializer::TBinaryDeSerializer;

  // aData := the current read position; skips aSize bytes (raises when fewer remain).
  void VirtRead(const uint8_t*& aData, int64_t aSize);
};

class TStringDBResultSet : public TDBResultSet {
  VM_CLASS(TStringDBResultSet, EDBResultSetException)

  // The transfer form of aResultSet, which must stand at its first row (as after a query); its rows
  // are fetched in order, so it stands at its end afterwards. A field of type ddtUnknown raises
  // "TStringDBResultSet.Serialize: Unknown datatype".
  static std::string Serialize(TDBResultSet& aResultSet);
  // The same, appended to aOut (which is grown once to the size needed).
  static void SerializeTo(TDBResultSet& aResultSet, std::string& aOut);

  // Clears the set and rebuilds it from aData (not kept), the fields and their copies in the set's
  // value store. False on
  // damaged data, with the rows read so far left in the set.
  bool DeSerialize(const void* aData, int64_t aSize);
  bool DeSerialize(std::string_view aData) { return DeSerialize(aData.data(), static_cast<int64_t>(aData.size())); }
};

// Writes one set in transfer form while its rows come (from TDBQuery::ExecuteEach, say), with the
// bytes TStringDBResultSet::SerializeTo gives for the same rows: the column names at once, then
// each row's values; Finish writes the row count into the place kept for it. Appends to aOut.
class TTransferSetWriter {
 public:
  TTransferSetWriter(std::string& aOut, const std::vector<std::string>& aColumnNames);
  TTransferSetWriter(const TTransferSetWriter&) = delete;
  TTransferSetWriter& operator=(const TTransferSetWriter&) = delete;

  void Value(const TDBValue& aValue);
  void Text(std::string_view aUtf16LE);
  void Integer(int64_t aValue);
  // Ends a row of ColumnCount values.
  void EndRow();
  // Writes the row count and gives the bytes written since the constructor; raises when a row was
  // left unfinished.
  uint32_t Finish();
  int32_t Rows() const { return fRows; }

 private:
  char* Room(size_t aSize);

  std::string& fOut;
  size_t fStart;
  size_t fUsed;
  size_t fCountAt;
  int32_t fColumns;
  int32_t fRows = 0;
  int32_t fInRow = 0;
};

// A field whose data lives in its result set's copy of the received bytes and whose storage lives
// in the set's field block: it neither copies nor frees, and deleting it releases no memory.
class TVirtualDBField : public TDBField {
  VM_CLASS(TVirtualDBField, EDBFieldException)

  TVirtualDBField(const uint8_t* aData, TDBDataType aType, uint32_t aSize);
  ~TVirtualDBField() override;

  // Records pointer, type and size: no size check, no copy.
  void SetData(const void* aData, TDBDataType aType, uint32_t aSize) override;

  // Fields are made only in a set's block (placement new); the block is freed as a whole.
  static void* operator new(size_t) = delete;
  static void operator delete(void*) noexcept {}
};

class TVirtualResultSet : public TDBResultSet {
  VM_CLASS(TVirtualResultSet, EDBResultSetException)

  TVirtualResultSet() = default;
  ~TVirtualResultSet() override;

  // Clears the set, copies aBuffer and rebuilds columns and rows with virtual fields. False on
  // damaged data (the set is then left cleared).
  bool DeSerialize(const void* aBuffer, int64_t aSize);
  bool DeSerialize(std::string_view aData) { return DeSerialize(aData.data(), static_cast<int64_t>(aData.size())); }

  // Columns and rows, then the field block and the data copy.
  void Clear() override;

  size_t DataSize() const { return fDataSize; }

 private:
  void DeserializeRow(TVirtualDeserializer& aReader, TDBRow& aRow, int32_t aColumns);

  std::unique_ptr<std::byte[]> fBlock;   // storage of all virtual fields
  TVirtualDBField* fFirstField = nullptr;
  std::byte* fField = nullptr;           // next free place in fBlock
  std::byte* fBlockEnd = nullptr;
  std::unique_ptr<uint8_t[]> fData;      // the set's own copy of the received bytes
  size_t fDataSize = 0;
};

}  // namespace vm
