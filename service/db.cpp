/*
 * Keeps the shared bookkeeping of the database layer, while the engine's own work is left to
 * virtual methods. A connection lists its queries and registered result sets so that either side
 * can go first: the list is used to cut the back pointers of what remains. SQL text passes through
 * line splitting and RunLines to the engine's Query, and argument lists pass through Bind to the
 * typed bind calls. A result set owns linked rows of fields, whose bytes lie in its value store or
 * in a heap block of the field. The sizes checked when a field is filled are what the conversion
 * methods at the end rely on when they read those bytes.
 */
#include "service/db.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <cstring>

#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"

namespace vm {

std::string_view DataTypeName(int aType) {
  switch (aType) {
    case ddtBlob: return "BLOB";
    case ddtInteger: return "INTEGER";
    case ddtInt64: return "INT64";
    case ddtBoolean: return "BOOLEAN";
    case ddtString: return "STRING";
    case ddtFloat: return "FLOAT";
    case ddtNull: return "NULL";
    default: return "UNKNOWN";
  }
}

namespace {

// The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 letters, would be
// negative and count as blanks. Control characters and NUL do count as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Lines as a string list takes them from a text: CR, LF and CR LF end a line, and a line break
// at the very end gives no empty last line.
std::vector<std::string_view> SplitLines(std::string_view aText) {
  // The views point into aText, which must outlive them. For example "a\r\nb\n" gives "a" and "b",
  // while "a\n\nb" gives "a", "" and "b".
  std::vector<std::string_view> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < aText.size()) {
    const char c = aText[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(aText.substr(start, i - start));
      // Steps over the LF of a CR LF pair, which would otherwise end a second, empty line and so
      // split a statement in RunLines.
      if (c == '\r' && i + 1 < aText.size() && aText[i + 1] == '\n') ++i;
      start = i + 1;
    }
    ++i;
  }
  if (start < aText.size()) lines.push_back(aText.substr(start));
  return lines;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TDBConnection

TDBConnection::TDBConnection(std::string aConnectionName) : fName(std::move(aConnectionName)) {}

TDBConnection::TDBConnection(std::string_view aFormat, FormatArgs aArgs) : fName(Format(aFormat, aArgs)) {}

// The implementation's part of the object is already destroyed here, so its ReleaseQuery can no
// longer be reached; releasing through it has to happen earlier, in Disconnect.
TDBConnection::~TDBConnection() {
  // Objects that outlive the connection must not reach back into it.
  for (TDBQuery* query : fQueries) query->Detach();
  fQueries.clear();
  std::lock_guard<std::mutex> guard(fResultSetsLock);
  for (TDBResultSet* set : fResultSets) set->fDBConn = nullptr;
  fResultSets.clear();
}

// Works from the back of the list, so the newest query goes first. Detach clears the query's
// connection pointer, so its destructor later skips RemoveQuery. Result sets stay registered, and
// their rows, being in memory, can still be read.
bool TDBConnection::Disconnect() {
  while (!fQueries.empty()) {
    TDBQuery* query = fQueries.back();
    fQueries.pop_back();
    ReleaseQuery(query);
    query->Detach();
  }
  return true;
}

void TDBConnection::ReleaseQuery(TDBQuery*) {}

std::string TDBConnection::GetLastError() const { return fLastError; }

bool TDBConnection::Query(std::string_view aFormat, FormatArgs aArgs, TDBResultSet* aResultSet) {
  // The formatted string is a temporary that lives until the call returns, so an implementation of
  // Query must not keep the view it is given.
  return Query(std::string_view(SafeFormat(aFormat, aArgs)), aResultSet);
}

std::unique_ptr<TDBResultSet> TDBConnection::NewResultSet() {
  std::unique_ptr<TDBResultSet> set = CreateResultSet();
  set->fDBConn = this;
  // The guard is declared after the set and is therefore released first. If push_back throws, the
  // set's destructor takes this same non-recursive lock in RemoveResultSet and would otherwise
  // block on it.
  std::lock_guard<std::mutex> guard(fResultSetsLock);
  fResultSets.push_back(set.get());
  return set;
}

// Collects lines until a blank one closes the statement; semicolons play no part. The lines "A",
// "", "B" run "A\r\n\r\n" and then "B\r\n". A blank line inside a quoted text ends the statement
// as well. The first failure stops the run, and statements already run are not undone here. Every
// statement is given the same aResultSet.
bool TDBConnection::RunLines(const std::vector<std::string_view>& aLines, TDBResultSet* aResultSet) {
  std::string buffer;
  for (std::string_view line : aLines) {
    buffer.append(line);
    buffer.append("\r\n");
    // The second test keeps leading or repeated blank lines from being run as empty statements;
    // they stay in the buffer in front of the next one.
    if (TrimBlanks(line).empty() && !TrimBlanks(buffer).empty()) {
      if (!Query(std::string_view(buffer), aResultSet)) return false;
      buffer.clear();
    }
  }
  // A last statement without an empty line after it is run too.
  if (!TrimBlanks(buffer).empty()) return Query(std::string_view(buffer), aResultSet);
  return true;
}

bool TDBConnection::MultiQuery(std::string_view aQuery, TDBResultSet* aResultSet) {
  // The copy must live until RunLines returns, because the lines are views into it.
  std::string text(aQuery);
  text.append("\r\n");
  return RunLines(SplitLines(text), aResultSet);
}

// Each element counts as one line and is not split further, so {"A", "B"} is a single statement of
// two lines. An empty element between them makes it two statements.
bool TDBConnection::MultiQuery(const std::vector<std::string>& aQueries, TDBResultSet* aResultSet) {
  std::vector<std::string_view> lines(aQueries.begin(), aQueries.end());
  return RunLines(lines, aResultSet);
}

bool TDBConnection::MultiQuery(std::initializer_list<std::string_view> aQueries, TDBResultSet* aResultSet) {
  return RunLines(std::vector<std::string_view>(aQueries), aResultSet);
}

bool TDBConnection::Ensure(bool aCondition, std::string_view aMessage) {
  if (aCondition) return true;
  fLastError = std::string(aMessage);
  LogDebug(aMessage);
  RaiseError(std::string(aMessage));
}

bool TDBConnection::EnsureFmt(bool aCondition, std::string_view aFormat, FormatArgs aArgs) {
  if (aCondition) return true;
  // The text is formatted only once the condition has failed, so a passing check skips that work.
  return Ensure(false, SafeFormat(aFormat, aArgs));
}

// Differs from Ensure only in leaving out the debug log; the last error is still stored and the
// exception still raised.
bool TDBConnection::EnsureSilent(bool aCondition, std::string_view aMessage) {
  if (aCondition) return true;
  fLastError = std::string(aMessage);
  RaiseError(std::string(aMessage));
}

// Unlike the result sets, the query list has no lock, so creating, freeing and disconnecting
// queries of one connection must not overlap between threads.
void TDBConnection::AddQuery(TDBQuery* aQuery) { fQueries.push_back(aQuery); }

// A query that is no longer listed is ignored.
void TDBConnection::RemoveQuery(TDBQuery* aQuery) {
  auto it = std::find(fQueries.begin(), fQueries.end(), aQuery);
  if (it != fQueries.end()) fQueries.erase(it);
}

void TDBConnection::RemoveResultSet(TDBResultSet* aResultSet) {
  std::lock_guard<std::mutex> guard(fResultSetsLock);
  auto it = std::find(fResultSets.begin(), fResultSets.end(), aResultSet);
  if (it != fResultSets.end()) fResultSets.erase(it);
}

// ---------------------------------------------------------------------------------------------
// TDBQuery

TDBQuery::TDBQuery(TDBConnection* aConnection) : fConnection(aConnection) {
  if (!aConnection) RaiseError("Create: Cannot create a TDBQuery without a connection");
  fConnection->AddQuery(this);
}

TDBQuery::~TDBQuery() {
  // The pointer is null once the connection has detached the query, which is what lets a query be
  // freed after its connection.
  if (fConnection) fConnection->RemoveQuery(this);
}

bool TDBQuery::Prepare(std::string_view aFormat, FormatArgs aArgs) {
  return Prepare(std::string_view(Format(aFormat, aArgs)));
}

bool TDBQuery::Reset() {
  fBindIndex = 0;
  return true;
}

bool TDBQuery::Ensure(bool aCondition, std::string_view aMessage) {
  if (aCondition) return true;
  // Going through the connection also stores the message as its last error and raises the
  // connection's exception class. A detached query has no connection to record it in and raises
  // its own class.
  if (fConnection) return fConnection->Ensure(false, aMessage);
  RaiseError(std::string(aMessage));
}

bool TDBQuery::EnsureFmt(bool aCondition, std::string_view aFormat, FormatArgs aArgs) {
  if (aCondition) return true;
  return Ensure(false, SafeFormat(aFormat, aArgs));
}

// Walks the letters while j counts the arguments used. After a Reset, "d0s" with the arguments 7
// and "x" binds 7 at 1, null at 2 and "x" at 3. Without a Reset the numbering carries on from the
// last bind. A wrong argument kind raises, whereas a bind refused by the engine returns false; in
// both cases the earlier parameters stay bound. Arguments left over after the last letter are not
// reported.
bool TDBQuery::Bind(std::string_view aFormat, FormatArgs aArgs) {
  size_t j = 0;
  for (const char letter : aFormat) {
    // "0" takes no argument, so it is allowed after the arguments have run out. For other letters
    // this check must come before aArgs[j] is read.
    if (letter != '0') Ensure(j < aArgs.size(), "Number of arguments differs from parameters");
    bool ok = true;
    // The index in the messages counts arguments, not letters, so it falls behind the letter's
    // position after a "0".
    const int32_t jIndex = static_cast<int32_t>(j);
    switch (letter) {
      case '0':
        ok = BindNull();
        break;
      case 'd': {
        const FormatArg& arg = aArgs[j];
        // The kind of the argument, not the size of its value, chooses between the 32-bit and the
        // 64-bit bind.
        if (arg.kind() == FormatArg::Kind::Integer)
          ok = BindInteger(static_cast<int32_t>(arg.asInt()));
        else if (arg.kind() == FormatArg::Kind::Int64)
          ok = BindInt64(arg.asInt());
        else
          EnsureFmt(false, "Invalid argument type for \"d\" at index \"%d\"", {jIndex});
        ++j;
        break;
      }
      case 'f': {
        const FormatArg& arg = aArgs[j];
        EnsureFmt(arg.kind() == FormatArg::Kind::Float, "Invalid argument type for \"f\" at index \"%d\"", {jIndex});
        ok = BindDouble(arg.asFloat());
        ++j;
        break;
      }
      case 's': {
        const FormatArg& arg = aArgs[j];
        if (arg.kind() == FormatArg::Kind::String) {
          ok = BindText(arg.asString());
        } else if (arg.kind() == FormatArg::Kind::Char) {
          // A single character is bound as a text of one UTF-16 code unit.
          const std::u16string text(1, static_cast<char16_t>(arg.asInt()));
          ok = BindText(std::u16string_view(text));
        } else {
          EnsureFmt(false, "Invalid argument type for \"s\" at index \"%d\"", {jIndex});
        }
        ++j;
        break;
      }
      default:
        EnsureFmt(false, "Unknown format type \"%s\" at index \"%d\"", {std::string_view(&letter, 1), jIndex});
    }
    if (!ok) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// TDBRow

TDBRow::TDBRow(TDBResultSet* aOwner) : fOwner(aOwner) {
  if (!aOwner) RaiseError("Create: Owner cannot be nil");
}

TDBRow::~TDBRow() { fFields.clear(); }

TDBField* TDBRow::GetFieldByIndex(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= GetFieldCount())
    RaiseFormattedErrorClass("Field index out of bounds \"%d\"", {aIndex}, ExceptionClassOf<EDBRowFieldOutOfBounds>());
  return fFields[static_cast<size_t>(aIndex)].get();
}

void TDBRow::AddField(std::unique_ptr<TDBField> aField) { fFields.push_back(std::move(aField)); }

std::unique_ptr<TDBField> TDBRow::TakeField(int32_t aIndex) {
  // Called only for its bounds check, which has to pass before the iterator is formed.
  GetFieldByIndex(aIndex);
  auto it = fFields.begin() + aIndex;
  std::unique_ptr<TDBField> field = std::move(*it);
  // Later fields move down by one: after taking index 0 of three fields, the former index 1 is at
  // 0. A loop that takes several fields must allow for this.
  fFields.erase(it);
  return field;
}

TDBRow* TDBRow::NextRow() const { return static_cast<TDBRow*>(Next()); }
TDBRow* TDBRow::PrevRow() const { return static_cast<TDBRow*>(Prev()); }

// ---------------------------------------------------------------------------------------------
// TDBResultSet

TDBResultSet::TDBResultSet() = default;

TDBResultSet::~TDBResultSet() {
  // Unregisters first, so the connection's list never keeps a pointer to a freed set. The pointer
  // is null when the connection went first.
  if (fDBConn) fDBConn->RemoveResultSet(this);
  TDBResultSet::Clear();
}

// The check runs before anything is allocated, so bad input leaves the store unchanged. The value
// is placed first and the field object behind it, each rounded up to 8 bytes, so an INTEGER value
// takes 8. Deleting the returned pointer runs the destructor but gives no memory back to the
// store.
std::unique_ptr<TDBField> TDBResultSet::NewStoredField(const void* aData, TDBDataType aType, uint32_t aSize) {
  TDBField::CheckFieldData(aData, aType, aSize);
  if (!fStore) fStore = std::make_shared<TDBValueStore>();
  uint8_t* data = nullptr;
  if (aSize > 0) {
    data = static_cast<uint8_t*>(fStore->Allocate(aSize));
    std::memcpy(data, aData, aSize);
  }
  void* place = fStore->Allocate(sizeof(TDBStoredField));
  return std::unique_ptr<TDBField>(new (place) TDBStoredField(data, aType, aSize));
}

// Call it on the set that gives the fields, with the taking set as argument. Stores this set
// itself borrowed are passed on too, since its rows may hold fields from them. Only stores that
// exist at the time of the call are shared; one created later, for instance after Clear, needs
// another call.
void TDBResultSet::ShareStores(TDBResultSet& aOther) {
  // Sharing with itself would append to the vector the loop below is walking.
  if (&aOther == this) return;
  if (fStore) aOther.fSharedStores.push_back(fStore);
  for (const auto& store : fSharedStores) aOther.fSharedStores.push_back(store);
}

bool TDBResultSet::FetchRow(TDBRow*& aRow) {
  aRow = fCurrentRow;
  if (!fCurrentRow) return false;
  // The cursor already stands on the following row when the caller gets this one, so CurrentRow is
  // null after the last row has been fetched.
  fCurrentRow = fCurrentRow->NextRow();
  return true;
}

bool TDBResultSet::FetchRowById(int32_t aIndex, TDBRow*& aRow) {
  SelectRow(aIndex);
  return FetchRow(aRow);
}

bool TDBResultSet::SelectRow(int32_t aRowIndex) {
  // A refused index leaves the cursor where it was.
  if (aRowIndex < 0 || aRowIndex >= NumRows()) return false;
  fCurrentRow = fRows.GetItem(aRowIndex);
  return true;
}

// Moves relative to the cursor, backwards for a negative count. With five rows and the cursor on
// row 2, a jump of 2 lands on row 4, while a jump of 3 returns false and stays on row 2. A count
// of 0 also returns false, as does a cursor that has run past the end.
bool TDBResultSet::JumpRows(int32_t aCount) {
  if (!fCurrentRow || aCount == 0) return false;
  TDBRow* row = fCurrentRow;
  for (int32_t n = aCount; n != 0 && row; n += (n > 0 ? -1 : 1)) row = n > 0 ? row->NextRow() : row->PrevRow();
  if (!row) return false;
  fCurrentRow = row;
  return true;
}

void TDBResultSet::Rewind() { fCurrentRow = fRows.First(); }

void TDBResultSet::Clear() {
  fColumns.clear();
  fCurrentRow = nullptr;
  // The rows first: their stored fields live in the stores.
  fRows.Clear();
  fStore.reset();
  fSharedStores.clear();
}

void TDBResultSet::TruncateColumns(int32_t aCount) {
  if (aCount < 0) RaiseError("TruncateColumns: Invalid column count %d", {aCount});
  // Only ever shortens the list; a count at or above the present number of columns changes
  // nothing.
  if (static_cast<size_t>(aCount) < fColumns.size()) fColumns.resize(static_cast<size_t>(aCount));
}

std::string TDBResultSet::GetColumnName(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= ColumnCount())
    RaiseError("GetColumnName: TDBResultSet.GetColumnName: Column index out of bounds %d", {aIndex});
  return fColumns[static_cast<size_t>(aIndex)].first;
}

// When several columns share a name, the first one is found.
int32_t TDBResultSet::GetColumnIndex(std::string_view aName) const {
  for (size_t i = 0; i < fColumns.size(); ++i)
    if (SameTextAscii(fColumns[i].first, aName)) return static_cast<int32_t>(i);
  return -1;
}

int32_t TDBResultSet::GetColumnTypeIndex(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= ColumnCount()) RaiseError("GetColumnTypeIndex: Column index out of bounds %d", {aIndex});
  return fColumns[static_cast<size_t>(aIndex)].second;
}

// Returns the type code attached to the named column, and raises for an unknown name where
// GetColumnIndex returns -1.
int32_t TDBResultSet::GetColumnTypeName(std::string_view aName) const {
  const int32_t index = GetColumnIndex(aName);
  if (index < 0) RaiseError("GetColumnTypeName: Column does not exist \"%s\"", {aName});
  return fColumns[static_cast<size_t>(index)].second;
}

void TDBResultSet::AddColumn(std::string aName, int32_t aTypeCode) { fColumns.emplace_back(std::move(aName), aTypeCode); }

// The cursor is not touched: if it is null, FetchRow finds nothing until Rewind or SelectRow has
// been called.
void TDBResultSet::AddRow(TDBRow* aRow) { fRows.Add(aRow); }

// ---------------------------------------------------------------------------------------------
// TDBField

TDBField::TDBField(const void* aData, TDBDataType aType, uint32_t aSize) { TDBField::SetData(aData, aType, aSize); }

TDBField::~TDBField() { delete[] fData; }

// The new copy is complete before the old block is freed, so aData may point into this field's own
// value, and a failed check or allocation leaves the field as it was. A size of 0 leaves fData
// null, also for an empty string.
void TDBField::SetData(const void* aData, TDBDataType aType, uint32_t aSize) {
  CheckFieldData(aData, aType, aSize);
  uint8_t* copy = nullptr;
  if (aSize > 0) {
    copy = new uint8_t[aSize];
    std::memcpy(copy, aData, aSize);
  }
  delete[] fData;
  fData = copy;
  fSize = aSize;
  fDataType = aType;
}

// Numbers must have their exact size because the conversions read that many bytes without checking
// again. Strings need an even size, as their code units take two bytes. Blobs may have any size,
// and null data is accepted only with size 0.
void TDBField::CheckFieldData(const void* aData, TDBDataType aType, uint32_t aSize) {
  bool fits = true;
  switch (aType) {
    case ddtInteger: fits = aSize == 4; break;
    case ddtInt64: fits = aSize == 8; break;
    case ddtBoolean: fits = aSize == 1; break;
    case ddtString: fits = aSize % 2 == 0; break;
    case ddtFloat: fits = aSize == 8; break;
    case ddtNull: fits = aSize == 0; break;
    default: break;
  }
  if (!fits) RaiseErrorOf<TDBField>(SafeFormat("Create: Invalid field size for %s", {DataTypeName(aType)}));
  if (aSize > 0 && !aData) RaiseErrorOf<TDBField>(SafeFormat("Create: No data for %s", {DataTypeName(aType)}));
}

// ---------------------------------------------------------------------------------------------
// TDBStoredField, TDBValueStore

TDBStoredField::TDBStoredField(const uint8_t* aData, TDBDataType aType, uint32_t aSize) {
  // No check and no copy here: NewStoredField has already done both. The cast only fits the base's
  // pointer type; SetData replaces the pointer and does not write through it.
  fData = const_cast<uint8_t*>(aData);
  fSize = aSize;
  fDataType = aType;
}

TDBStoredField::~TDBStoredField() {
  if (!fOwnsData) fData = nullptr;  // the store's memory: the base destructor must not free it
}

void TDBStoredField::SetData(const void* aData, TDBDataType aType, uint32_t aSize) {
  CheckFieldData(aData, aType, aSize);
  uint8_t* copy = nullptr;
  if (aSize > 0) {
    copy = new uint8_t[aSize];
    std::memcpy(copy, aData, aSize);
  }
  // Only an earlier heap copy is freed. A value lying in the store stays there unused until the
  // whole store goes.
  if (fOwnsData) delete[] fData;
  fData = copy;
  fOwnsData = true;
  fSize = aSize;
  fDataType = aType;
}

// Rounds the size up to a multiple of 8, so 13 becomes 16, which keeps fNext aligned for the next
// caller. Block sizes start at 16 KiB and double up to 4 MiB. What remains of the previous block
// is not used again, but earlier addresses stay valid because blocks are never moved or resized.
void* TDBValueStore::Allocate(size_t aSize) {
  const size_t size = (aSize + 7) & ~size_t{7};
  if (size > static_cast<size_t>(fEnd - fNext) || fNext == nullptr) {
    size_t blockSize = fNextBlockSize;
    // A request larger than the planned block gets a block of exactly its own size.
    if (blockSize < size) blockSize = size;
    fBlocks.push_back(std::make_unique_for_overwrite<std::byte[]>(blockSize));
    fNext = fBlocks.back().get();
    fEnd = fNext + blockSize;
    if (fNextBlockSize < kLargestBlock) fNextBlockSize *= 2;
  }
  void* place = fNext;
  fNext += size;
  fUsed += size;
  return place;
}

void TDBField::ConversionError(std::string_view aFormat) const { RaiseError(aFormat, {DataTypeName(fDataType)}); }

namespace {
// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble
// with a plain byte buffer.
template <class T>
T LoadValue(const uint8_t* aData) {
  T v;
  std::memcpy(&v, aData, sizeof(T));
  return v;
}
}  // namespace

// An INT64 field is refused even when its value would fit, so nothing is cut off silently. As in
// the other conversions below, a NULL field raises, so callers test IsNull first.
int32_t TDBField::GetAsInteger() const {
  switch (fDataType) {
    case ddtInteger: return LoadValue<int32_t>(fData);
    case ddtBoolean: return fData[0] != 0 ? 1 : 0;
    default: ConversionError("GetInteger: Cannot convert %s field to INTEGER");
  }
}

uint32_t TDBField::GetAsCardinal() const {
  switch (fDataType) {
    // Reads the same four bytes as unsigned: a stored -1 comes back as 4294967295.
    case ddtInteger: return LoadValue<uint32_t>(fData);
    case ddtBoolean: return fData[0] != 0 ? 1 : 0;
    default: ConversionError("GetInteger: Cannot convert %s field to INTEGER");
  }
}

int64_t TDBField::GetAsInt64() const {
  switch (fDataType) {
    case ddtInteger: return LoadValue<int32_t>(fData);
    case ddtInt64: return LoadValue<int64_t>(fData);
    case ddtBoolean: return fData[0] != 0 ? 1 : 0;
    default: ConversionError("GetInteger: Cannot convert %s field to INT64");
  }
}

uint64_t TDBField::GetAsUInt64() const {
  switch (fDataType) {
    // Sign-extends first, so -1 gives 18446744073709551615, the same as -1 stored as INT64.
    case ddtInteger: return static_cast<uint64_t>(static_cast<int64_t>(LoadValue<int32_t>(fData)));
    case ddtInt64: return LoadValue<uint64_t>(fData);
    case ddtBoolean: return fData[0] != 0 ? 1 : 0;
    default: ConversionError("GetInteger: Cannot convert %s field to INT64");
  }
}

double TDBField::GetAsFloat() const {
  switch (fDataType) {
    case ddtInteger: return LoadValue<int32_t>(fData);
    // Magnitudes above 2^53 may be rounded, since a double cannot hold every such integer.
    case ddtInt64: return static_cast<double>(LoadValue<int64_t>(fData));
    case ddtBoolean: return fData[0] != 0 ? 1 : 0;
    case ddtFloat: return LoadValue<double>(fData);
    default: ConversionError("GetFloat: Cannot convert %s field to FLOAT");
  }
}

bool TDBField::GetAsBool() const {
  switch (fDataType) {
    case ddtInteger: return LoadValue<int32_t>(fData) != 0;
    case ddtInt64: return LoadValue<int64_t>(fData) != 0;
    case ddtBoolean:
      if (fSize != 1) RaiseError("GetBool: Invalid field size for BOOLEAN");
      return fData[0] != 0;
    case ddtString: {
      // Only a text of exactly one UTF-16 code unit is accepted, so "Y" converts but "Yes" raises.
      if (fSize != 2) RaiseError("GetBool: Invalid field size for BOOLEAN");
      // Puts the little-endian pair together whatever the machine's byte order: the bytes 0x59
      // 0x00 give 'Y'.
      const char16_t c = static_cast<char16_t>(fData[0] | (fData[1] << 8));
      if (c == u'0' || c == u'N' || c == u'n') return false;
      if (c == u'1' || c == u'Y' || c == u'y') return true;
      RaiseError("GetBool: Invalid field value for BOOLEAN");
    }
    default: ConversionError("GetBool: Cannot convert %s field to BOOLEAN");
  }
}

std::string TDBField::GetAsWideString() const {
  switch (fDataType) {
    case ddtInteger: return std::to_string(LoadValue<int32_t>(fData));
    case ddtInt64: return std::to_string(LoadValue<int64_t>(fData));
    case ddtBoolean: return fData[0] != 0 ? "True" : "False";
    case ddtString:
    // A blob is read as UTF-16LE text too. Clearing the lowest bit drops an odd last byte, so 5
    // bytes are read as 4; fewer than 2 bytes give an empty string.
    case ddtBlob: return fSize >= 2 ? Utf16LEBytesToUtf8(fData, fSize & ~1u) : std::string();
    case ddtFloat: {
      char buffer[64];
      // Writes the shortest digits that read back as the same double, independent of the locale.
      // No terminator is written, so the end comes from result.ptr.
      const auto result = std::to_chars(buffer, buffer + sizeof(buffer), LoadValue<double>(fData));
      return std::string(buffer, result.ptr);
    }
    default: ConversionError("GetWideString: Cannot convert %s field to WIDESTRING");
  }
}

}  // namespace vm
