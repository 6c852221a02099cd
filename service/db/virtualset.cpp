#include "service/db/virtualset.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "common/debug/logging.h"
#include "common/utils/performancemanager.h"

namespace vm {

namespace {

// Rows without columns carry no bytes, so their count cannot be checked against the data; no
// writer of the system produces them, and this bounds what a damaged count can make us allocate.
constexpr int64_t kMaxRowsWithoutColumns = 65536;
// The smallest value of the form ("0|") and the smallest column name ("U", length, "|").
constexpr int64_t kMinValueBytes = 2;
constexpr int64_t kMinNameBytes = 6;

struct TTransferValue {
  TDBDataType Type = ddtNull;
  const uint8_t* Data = nullptr;
  uint32_t Size = 0;
};

// Reads one value of a row in place. False (with aLetter) for a letter no field can take.
bool ReadTransferValue(TVirtualDeserializer& aReader, TTransferValue& aValue, char& aLetter) {
  aLetter = aReader.NextTokenType();
  int64_t length = 0;
  switch (aLetter) {
    case '0': aValue.Type = ddtNull; length = 0; break;
    case 'I': aValue.Type = ddtInt64; length = 8; break;
    case 'b': aValue.Type = ddtBoolean; length = 1; break;
    case 'c':
    case 'i': aValue.Type = ddtInteger; length = 4; break;
    case 'U':
    case 'W': aValue.Type = ddtString; break;
    case 'w': aValue.Type = ddtString; length = 2; break;
    case 'E': aValue.Type = ddtFloat; length = 8; break;
    case 'x': aValue.Type = ddtBlob; break;
    default: return false;
  }
  char letter = aLetter;
  aReader.ReadHeader(letter, length);
  if (aValue.Type == ddtString && length % 2 != 0)
    aReader.RaiseError(SafeFormat("DeserializeRow: Odd byte count %d for a string", {length}));
  aReader.VirtRead(aValue.Data, length);
  aValue.Size = static_cast<uint32_t>(length);
  aReader.ReadTrailer(letter);
  return true;
}

// Reads the column count, the row count and the names, checking both counts against the data.
void ReadShape(TVirtualDeserializer& aReader, TDBResultSet& aSet, int32_t& aColumns, int32_t& aRows) {
  aColumns = aReader.ReadInteger();
  aRows = aReader.ReadInteger();
  aReader.CheckCount(aColumns, kMinNameBytes, "DeSerialize: columns");
  if (aRows < 0) aReader.RaiseError(SafeFormat("DeSerialize: Invalid row count %d", {aRows}));
  for (int32_t i = 0; i < aColumns; ++i) aSet.AddColumn(aReader.ReadString(), 0);
  if (aColumns > 0)
    aReader.CheckCount(static_cast<int64_t>(aRows) * aColumns, kMinValueBytes, "DeSerialize: fields");
  else if (aRows > kMaxRowsWithoutColumns)
    aReader.RaiseError(SafeFormat("DeSerialize: Invalid row count %d without columns", {aRows}));
}

}  // namespace

void TVirtualDeserializer::VirtRead(const uint8_t*& aData, int64_t aSize) {
  aData = Cursor();
  InternalSkip(aSize);
}

// ---------------------------------------------------------------------------------------------
// TStringDBResultSet

namespace {

// Writes values of the transfer form into memory sized beforehand (TransferSize).
class TTransferWriter {
 public:
  explicit TTransferWriter(char* aOut) : fOut(aOut) {}
  void Fixed(char aLetter, const void* aData, size_t aSize) {
    *fOut++ = aLetter;
    if (aSize > 0) std::memcpy(fOut, aData, aSize);
    fOut += aSize;
    *fOut++ = kValueSeparator;
  }
  void Sized(char aLetter, const void* aData, size_t aSize) {
    const auto size = static_cast<uint32_t>(aSize);
    *fOut++ = aLetter;
    *fOut++ = static_cast<char>(size & 0xFF);
    *fOut++ = static_cast<char>((size >> 8) & 0xFF);
    *fOut++ = static_cast<char>((size >> 16) & 0xFF);
    *fOut++ = static_cast<char>(size >> 24);
    Fixed2(aData, aSize);
  }
  template <class T>
  void Number(char aLetter, T aValue) {
    static_assert(std::endian::native == std::endian::little, "the transfer form is little-endian");
    Fixed(aLetter, &aValue, sizeof aValue);
  }
  char* Position() const { return fOut; }

 private:
  void Fixed2(const void* aData, size_t aSize) {
    if (aSize > 0) std::memcpy(fOut, aData, aSize);
    fOut += aSize;
    *fOut++ = kValueSeparator;
  }
  char* fOut;
};

// Bytes of one value in transfer form.
size_t TransferSize(TDBDataType aType, size_t aSize) {
  switch (aType) {
    case ddtInteger: return 6;
    case ddtInt64:
    case ddtFloat: return 10;
    case ddtBoolean: return 3;
    case ddtNull: return 2;
    case ddtString:
    case ddtBlob:
      if (aSize > UINT32_MAX) throw Exception("TStringDBResultSet.Serialize: Value too large");
      return 6 + aSize;
    default: throw Exception("TStringDBResultSet.Serialize: Unknown datatype");
  }
}

// Writes one value; stored numbers are little-endian already, so their bytes go out as they are,
// and text goes out as its stored UTF-16LE units. aData of a boolean is one byte.
void WriteValue(TTransferWriter& aWriter, TDBDataType aType, const void* aData, size_t aSize) {
  switch (aType) {
    case ddtInteger: aWriter.Fixed('i', aData, 4); break;
    case ddtInt64: aWriter.Fixed('I', aData, 8); break;
    case ddtFloat: aWriter.Fixed('E', aData, 8); break;
    case ddtBoolean: aWriter.Number<uint8_t>('b', *static_cast<const uint8_t*>(aData) != 0 ? 1 : 0); break;
    case ddtString: aWriter.Sized('U', aData, aSize); break;
    case ddtNull: aWriter.Fixed('0', nullptr, 0); break;
    case ddtBlob: aWriter.Sized('x', aData, aSize); break;
    default: throw Exception("TStringDBResultSet.Serialize: Unknown datatype");
  }
}

std::vector<std::string> Utf16Names(const std::vector<std::string>& aNames) {
  std::vector<std::string> names(aNames.size());
  for (size_t i = 0; i < aNames.size(); ++i) AppendUtf8AsUtf16LE(aNames[i], names[i]);
  return names;
}

// The head of a set: column count, row count and names; aHead must have HeadSize bytes.
size_t HeadSize(const std::vector<std::string>& aUtf16Names) {
  size_t size = 12;
  for (const std::string& name : aUtf16Names) size += 6 + name.size();
  return size;
}
void WriteHead(TTransferWriter& aWriter, const std::vector<std::string>& aUtf16Names, int32_t aRows) {
  aWriter.Number<int32_t>('i', static_cast<int32_t>(aUtf16Names.size()));
  aWriter.Number<int32_t>('i', aRows);
  for (const std::string& name : aUtf16Names) aWriter.Sized('U', name.data(), name.size());
}

}  // namespace

void TStringDBResultSet::SerializeTo(TDBResultSet& aResultSet, std::string& aOut) {
  const int32_t columns = aResultSet.ColumnCount();
  std::vector<std::string> plain(static_cast<size_t>(columns));
  for (int32_t i = 0; i < columns; ++i) plain[static_cast<size_t>(i)] = aResultSet.GetColumnName(i);
  const std::vector<std::string> names = Utf16Names(plain);
  // Sizing first: the output grows once and is then written in place.
  size_t size = HeadSize(names);
  for (TDBRow* row = aResultSet.FirstRow(); row; row = row->NextRow()) {
    if (row->FieldCount() != columns) throw Exception("TStringDBResultSet.Serialize: Row does not match the columns");
    for (const auto& field : row->Fields()) size += TransferSize(field->DataType(), field->Size());
  }
  const size_t start = aOut.size();
  // One byte more than needed, so that a caller may end the data with a terminator in place.
  aOut.reserve(start + size + 1);
  aOut.resize(start + size);

  TTransferWriter writer(aOut.data() + start);
  WriteHead(writer, names, aResultSet.NumRows());
  // The count written above is every row, so the rows are written from the first one.
  for (TDBRow* row = aResultSet.FirstRow(); row; row = row->NextRow()) {
    for (const auto& field : row->Fields()) {
      if (field->DataType() == ddtBoolean) {
        const uint8_t flag = field->AsBool() ? 1 : 0;
        WriteValue(writer, ddtBoolean, &flag, 1);
      } else {
        WriteValue(writer, field->DataType(), field->Data(), field->Size());
      }
    }
  }
  if (writer.Position() != aOut.data() + aOut.size()) throw Exception("TStringDBResultSet.Serialize: Size mismatch");
  // As before: the set stands at its end once every row has been written.
  aResultSet.Rewind();
  TDBRow* row = nullptr;
  while (aResultSet.FetchRow(row)) {
  }
}

TTransferSetWriter::TTransferSetWriter(std::string& aOut, const std::vector<std::string>& aColumnNames)
    : fOut(aOut), fStart(aOut.size()), fColumns(static_cast<int32_t>(aColumnNames.size())) {
  const std::vector<std::string> names = Utf16Names(aColumnNames);
  fUsed = fStart;
  TTransferWriter writer(Room(HeadSize(names)));
  WriteHead(writer, names, 0);
  fCountAt = fStart + 6 + 1;  // behind the column count's "i", its four bytes, "|" and the count's "i"
}

char* TTransferSetWriter::Room(size_t aSize) {
  if (fUsed + aSize > fOut.size()) fOut.resize(std::max(fOut.size() * 2, fUsed + aSize + 4096));
  char* at = fOut.data() + fUsed;
  fUsed += aSize;
  return at;
}

void TTransferSetWriter::Value(const TDBValue& aValue) {
  TTransferWriter writer(Room(TransferSize(aValue.Type, aValue.Size)));
  WriteValue(writer, aValue.Type, aValue.Data, aValue.Size);
  ++fInRow;
}

void TTransferSetWriter::Text(std::string_view aUtf16LE) {
  TTransferWriter writer(Room(TransferSize(ddtString, aUtf16LE.size())));
  writer.Sized('U', aUtf16LE.data(), aUtf16LE.size());
  ++fInRow;
}

void TTransferSetWriter::Integer(int64_t aValue) {
  TDBValue value;
  value.SetInteger(aValue);
  Value(value);
}

void TTransferSetWriter::EndRow() {
  if (fInRow != fColumns) throw Exception("TTransferSetWriter: Row does not match the columns");
  fInRow = 0;
  ++fRows;
}

uint32_t TTransferSetWriter::Finish() {
  if (fInRow != 0) throw Exception("TTransferSetWriter: Row does not match the columns");
  static_assert(std::endian::native == std::endian::little, "the transfer form is little-endian");
  std::memcpy(fOut.data() + fCountAt, &fRows, 4);
  fOut.resize(fUsed);
  return static_cast<uint32_t>(fUsed - fStart);
}

std::string TStringDBResultSet::Serialize(TDBResultSet& aResultSet) {
  std::string out;
  SerializeTo(aResultSet, out);
  return out;
}

bool TStringDBResultSet::DeSerialize(const void* aData, int64_t aSize) {
  Clear();
  try {
    if (aSize < 0 || (!aData && aSize > 0)) return false;
    TVirtualDeserializer reader(aData, aSize);
    int32_t columns = 0, rows = 0;
    ReadShape(reader, *this, columns, rows);
    for (int32_t r = 0; r < rows; ++r) {
      auto row = std::make_unique<TDBRow>(this);
      row->ReserveFields(static_cast<size_t>(columns));
      for (int32_t c = 0; c < columns; ++c) {
        TTransferValue value;
        char letter;
        if (!ReadTransferValue(reader, value, letter)) row->RaiseError("DeserializeRow: Unknown data type!");
        row->AddField(NewStoredField(value.Data, value.Type, value.Size));
      }
      AddRow(row.release());
    }
    Rewind();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// TVirtualDBField

TVirtualDBField::TVirtualDBField(const uint8_t* aData, TDBDataType aType, uint32_t aSize) {
  TVirtualDBField::SetData(aData, aType, aSize);
}

TVirtualDBField::~TVirtualDBField() {
  // The data belongs to the set: leave the base destructor nothing to free.
  fData = nullptr;
  fSize = 0;
  fDataType = ddtNull;
}

void TVirtualDBField::SetData(const void* aData, TDBDataType aType, uint32_t aSize) {
  fData = const_cast<uint8_t*>(static_cast<const uint8_t*>(aData));
  fDataType = aType;
  fSize = aSize;
}

// ---------------------------------------------------------------------------------------------
// TVirtualResultSet

static_assert(alignof(TVirtualDBField) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

TVirtualResultSet::~TVirtualResultSet() { Clear(); }

void TVirtualResultSet::Clear() {
  TDBResultSet::Clear();  // destroys the virtual fields before their block goes
  fBlock.reset();
  fFirstField = nullptr;
  fField = nullptr;
  fBlockEnd = nullptr;
  fData.reset();
  fDataSize = 0;
}

void TVirtualResultSet::DeserializeRow(TVirtualDeserializer& aReader, TDBRow& aRow, int32_t aColumns) {
  aRow.ReserveFields(static_cast<size_t>(aColumns));
  for (int32_t c = 0; c < aColumns; ++c) {
    if (fField + sizeof(TVirtualDBField) > fBlockEnd) aRow.RaiseError("DeserializeRow: Field block exhausted");
    TTransferValue value;
    char letter;
    if (!ReadTransferValue(aReader, value, letter))
      aRow.RaiseError(SafeFormat("DeserializeRow: Unknown data type! \"%d\"", {static_cast<int32_t>(letter)}));
    auto* field = ::new (static_cast<void*>(fField)) TVirtualDBField(value.Data, value.Type, value.Size);
    fField += sizeof(TVirtualDBField);
    aRow.AddField(std::unique_ptr<TDBField>(field));
  }
}

bool TVirtualResultSet::DeSerialize(const void* aBuffer, int64_t aSize) {
  Clear();
  TPerformanceManager::StartTimer("VirtDeserialize", "");
  TPerformanceManager::StartTimer("VirtDeserialize-Move", "");
  bool ok = false;
  try {
    if (aSize < 0 || (!aBuffer && aSize > 0)) {
      TPerformanceManager::PauseTimer("VirtDeserialize-Move");
      TPerformanceManager::PauseTimer("VirtDeserialize");
      return false;
    }
    fData = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(aSize > 0 ? aSize : 1));
    if (aSize > 0) std::memcpy(fData.get(), aBuffer, static_cast<size_t>(aSize));
    fDataSize = static_cast<size_t>(aSize);
    TPerformanceManager::PauseTimer("VirtDeserialize-Move");

    TVirtualDeserializer reader(fData.get(), aSize);
    int32_t columns = 0, rows = 0;
    ReadShape(reader, *this, columns, rows);
    // 64-bit: R x C fields are bounded by the data left, but their block is many times larger.
    const uint64_t fieldCount = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns);
    if (fieldCount == 0) {
      TLogCollector::LogWarning("TVirtualResultSet.DeSerialize - Empty grid? vColumns %d - vRows %d", {columns, rows});
    } else {
      if (fieldCount > std::numeric_limits<size_t>::max() / sizeof(TVirtualDBField))
        RaiseError("DeSerialize: Field block too large");
      const size_t blockSize = static_cast<size_t>(fieldCount) * sizeof(TVirtualDBField);
      fBlock = std::make_unique_for_overwrite<std::byte[]>(blockSize);
      fField = fBlock.get();
      fBlockEnd = fBlock.get() + blockSize;
      fFirstField = reinterpret_cast<TVirtualDBField*>(fBlock.get());
      for (int32_t r = 0; r < rows; ++r) {
        auto row = std::make_unique<TDBRow>(this);
        DeserializeRow(reader, *row, columns);
        AddRow(row.release());
      }
    }
    Rewind();
    ok = true;
  } catch (const std::exception&) {
    Clear();
  }
  TPerformanceManager::PauseTimer("VirtDeserialize");
  return ok;
}

}  // namespace vm
