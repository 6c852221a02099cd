#pragma once
// The engine-independent database layer: connections with a name and a last-error text,
// prepared queries with parameters bound by position, result sets that hold every row in memory,
// rows of typed fields and the conversions between a field's stored type and what callers ask for.
//
// Error model: a broken precondition (no connection, nothing prepared, bad argument, index out of
// range, impossible conversion) raises the raising class's exception class. A failure reported by
// the engine does not raise: the operation returns false and GetLastError holds the engine's text.
//
// Text: strings are UTF-8 in memory. A ddtString field holds UTF-16LE code units (no terminator,
// byte size = 2 x code units), which is how the databases store text; AsWideString converts to
// UTF-8.
//
// Storage: fields read by a query or made with NewStoredField keep their values in the result set's
// value store (large blocks handed out front to back), not in a heap block each; a set that takes
// over fields of another set (TakeField, AddField) keeps that set's store alive with ShareStores.
//
// Ownership: the creator of a connection, query or result set owns it (std::unique_ptr). A query
// registers with its connection; Disconnect releases the engine statements of every query still
// registered and detaches it, so a query object outliving its connection is harmless (it then
// raises on use). A result set made by NewResultSet is registered with the connection and must be
// freed before it; a set freed on another thread is fine (the registry is locked).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/lists/linkedlist.h"
#include "common/utils/exceptions.h"

namespace vm {

VM_EXCEPTION(EDBException, Exception);
VM_EXCEPTION(EDBConnectionException, EDBException);
VM_EXCEPTION(EDBQueryException, EDBException);
VM_EXCEPTION(EDBResultSetException, EDBException);
VM_EXCEPTION(EDBRowException, EDBException);
VM_EXCEPTION(EDBRowFieldOutOfBounds, EDBRowException);
VM_EXCEPTION(EDBFieldException, EDBException);

// The order gives the stored value.
enum TDBDataType : uint8_t {
  ddtUnknown = 0,
  ddtBlob = 1,
  ddtInteger = 2,
  ddtInt64 = 3,
  ddtBoolean = 4,
  ddtString = 5,
  ddtFloat = 6,
  ddtNull = 7,
};

// "UNKNOWN", "BLOB", "INTEGER", "INT64", "BOOLEAN", "STRING", "FLOAT", "NULL"; "UNKNOWN" for any
// other value.
std::string_view DataTypeName(int aType);

class TDBConnection;
class TDBQuery;
class TDBValueStore;
class TDBResultSet;
class TDBRow;
class TDBField;

// Base of the layer's classes: no log tag and no info log.
class TDBObject : public TObjectEx {
  VM_CLASS(TDBObject, EDBException)
  uint32_t GetLogTag() const override { return 0; }
  void LogInfo(std::string_view) const override {}
};

// ---------------------------------------------------------------------------------------------

class TDBConnection : public TDBObject {
  VM_CLASS(TDBConnection, EDBConnectionException)

  explicit TDBConnection(std::string aConnectionName);
  TDBConnection(std::string_view aFormat, FormatArgs aArgs);
  ~TDBConnection() override;
  TDBConnection(const TDBConnection&) = delete;
  TDBConnection& operator=(const TDBConnection&) = delete;

  // An empty result set of the implementation's class (not registered).
  virtual std::unique_ptr<TDBResultSet> CreateResultSet() = 0;
  virtual bool Connect(const std::string& aParam1, const std::string& aParam2 = std::string()) = 0;
  // Releases every registered query (last created first). The implementation adds the closing.
  virtual bool Disconnect();
  virtual std::string GetLastError() const;
  virtual int64_t LastInsertID() = 0;
  virtual int64_t AffectedRows() = 0;
  virtual bool TransactionBegin() = 0;
  virtual bool TransactionCommit() = 0;
  virtual bool TransactionRollback() = 0;
  // Whether a transaction is open, as the engine sees it (a failed statement may have ended it).
  virtual bool InTransaction() const = 0;
  // Runs one statement; aResultSet may be nullptr.
  virtual bool Query(std::string_view aQuery, TDBResultSet* aResultSet) = 0;
  // The SafeFormat text of aFormat and aArgs through Query.
  virtual bool Query(std::string_view aFormat, FormatArgs aArgs, TDBResultSet* aResultSet);
  // A new query of the implementation on this connection (registered; the caller owns it).
  virtual std::unique_ptr<TDBQuery> NewQuery() = 0;
  // Several statements, each ended by a line that is empty after trimming (see db.cpp).
  virtual bool MultiQuery(std::string_view aQuery, TDBResultSet* aResultSet);
  virtual bool MultiQuery(const std::vector<std::string>& aQueries, TDBResultSet* aResultSet);
  virtual bool MultiQuery(std::initializer_list<std::string_view> aQueries, TDBResultSet* aResultSet);

  bool BeginTransaction() { return TransactionBegin(); }
  bool Commit() { return TransactionCommit(); }
  bool Rollback() { return TransactionRollback(); }

  // CreateResultSet, registered with this connection; free it before the connection.
  std::unique_ptr<TDBResultSet> NewResultSet();

  const std::string& Name() const { return fName; }
  int32_t QueryCount() const { return fQueryCount; }
  // Number of queries registered (diagnostics).
  int32_t RegisteredQueryCount() const { return static_cast<int32_t>(fQueries.size()); }

 protected:
  friend class TDBQuery;
  friend class TDBResultSet;

  // When aCondition is false: stores aMessage as the last error, passes it to LogDebug and raises
  // it through the connection's exception class. Answers aCondition.
  bool Ensure(bool aCondition, std::string_view aMessage);
  bool EnsureFmt(bool aCondition, std::string_view aFormat, FormatArgs aArgs);
  bool EnsureSilent(bool aCondition, std::string_view aMessage);
  void SetLastError(std::string aText) { fLastError = std::move(aText); }
  void AddQuery(TDBQuery* aQuery);
  void RemoveQuery(TDBQuery* aQuery);
  void RemoveResultSet(TDBResultSet* aResultSet);
  // The engine part of releasing a query at Disconnect (the object stays with its owner).
  virtual void ReleaseQuery(TDBQuery* aQuery);
  void IncQueryCount() { ++fQueryCount; }

  std::string fName;
  int32_t fQueryCount = 0;
  std::string fLastError;
  std::vector<TDBQuery*> fQueries;  // not owned
  std::mutex fResultSetsLock;       // guards fResultSets: sets may be freed on other threads
  std::vector<TDBResultSet*> fResultSets;  // not owned

 private:
  bool RunLines(const std::vector<std::string_view>& aLines, TDBResultSet* aResultSet);
};

// ---------------------------------------------------------------------------------------------

// One value of the row a query stands on, typed as a field read from it would be: integers that fit
// in 32 bits are ddtInteger, text is UTF-16LE bytes. Data points into the engine's memory (text,
// blobs) or at Number, and stays good only while the visitor that received the value runs.
struct TDBValue {
  TDBDataType Type = ddtNull;
  const void* Data = nullptr;
  uint32_t Size = 0;
  union {
    int32_t Integer;
    int64_t Int64;
    double Float;
  } Number{};

  // Holds aValue as a field read from the engine would: ddtInteger when it fits in 32 bits, else
  // ddtInt64.
  void SetInteger(int64_t aValue) {
    if (aValue >= -2147483647 && aValue <= 2147483647) {
      Type = ddtInteger;
      Number.Integer = static_cast<int32_t>(aValue);
      Size = 4;
    } else {
      Type = ddtInt64;
      Number.Int64 = aValue;
      Size = 8;
    }
    Data = &Number;
  }
  // The integer held; 0 for a value of another type.
  int64_t IntegerValue() const {
    if (Type == ddtInteger) return Number.Integer;
    if (Type == ddtInt64) return Number.Int64;
    return 0;
  }
};
// Receives each row of ExecuteEach, one value per column.
using TDBRowVisitor = std::function<void(std::span<const TDBValue>)>;

class TDBQuery : public TDBObject {
  VM_CLASS(TDBQuery, EDBQueryException)

  // Raises "Create: Cannot create a TDBQuery without a connection" for nullptr.
  explicit TDBQuery(TDBConnection* aConnection);
  ~TDBQuery() override;
  TDBQuery(const TDBQuery&) = delete;
  TDBQuery& operator=(const TDBQuery&) = delete;

  // Runs the prepared statement; aResultSet may be nullptr.
  virtual bool Execute(TDBResultSet* aResultSet) = 0;
  // Runs the prepared statement and hands every row to aVisitor as it comes, without keeping it:
  // for readers that turn the rows into something else. What aVisitor raises ends the run and
  // passes on; the statement is reset either way.
  virtual bool ExecuteEach(const TDBRowVisitor& aVisitor) = 0;
  // The column names of the prepared statement (UTF-8), known before it runs.
  virtual std::vector<std::string> ColumnNames() = 0;
  virtual bool Prepare(std::string_view aSQL) = 0;
  // Formats aFormat with aArgs (SafeFormat) and prepares the text.
  virtual bool Prepare(std::string_view aFormat, FormatArgs aArgs);
  // Binds a whole parameter list: one letter per parameter, "0" null, "d" integer, "f" float,
  // "s" text. Parameters are numbered from the running index on.
  virtual bool Bind(std::string_view aFormat, FormatArgs aArgs);
  // Binds with an explicit index, counting from 1.
  virtual bool BindBlob(int32_t aIndex, const void* aValue, int32_t aSize) = 0;
  virtual bool BindDouble(int32_t aIndex, double aValue) = 0;
  virtual bool BindInt64(int32_t aIndex, int64_t aValue) = 0;
  virtual bool BindInteger(int32_t aIndex, int32_t aValue) = 0;
  virtual bool BindNull(int32_t aIndex) = 0;
  // 8-bit text: in this system the text is UTF-8.
  virtual bool BindText(int32_t aIndex, std::string_view aValue) = 0;
  virtual bool BindText(int32_t aIndex, std::u16string_view aValue) = 0;
  virtual bool ClearBinds() = 0;
  // The running index back to 0; the engine's statement and its values are not touched.
  virtual bool Reset();

  // Binds at NextBindIndex.
  bool BindBlob(const void* aValue, int32_t aSize) { return BindBlob(NextBindIndex(), aValue, aSize); }
  bool BindDouble(double aValue) { return BindDouble(NextBindIndex(), aValue); }
  bool BindInt64(int64_t aValue) { return BindInt64(NextBindIndex(), aValue); }
  bool BindInteger(int32_t aValue) { return BindInteger(NextBindIndex(), aValue); }
  bool BindNull() { return BindNull(NextBindIndex()); }
  bool BindText(std::string_view aValue) { return BindText(NextBindIndex(), aValue); }
  bool BindText(const char* aValue) { return BindText(NextBindIndex(), std::string_view(aValue)); }
  bool BindText(std::u16string_view aValue) { return BindText(NextBindIndex(), aValue); }

  int32_t NextBindIndex() { return ++fBindIndex; }
  int32_t BindIndex() const { return fBindIndex; }
  // The connection, nullptr once the connection has released the query.
  TDBConnection* Connection() const { return fConnection; }

 protected:
  friend class TDBConnection;
  // Called by the connection's Disconnect: the engine statement goes, the link to it too.
  virtual void Detach() { fConnection = nullptr; }
  bool Ensure(bool aCondition, std::string_view aMessage);
  bool EnsureFmt(bool aCondition, std::string_view aFormat, FormatArgs aArgs);

  TDBConnection* fConnection;
  int32_t fBindIndex = 0;
};

// ---------------------------------------------------------------------------------------------

class TDBRow : public TLinkedListItem {
  VM_CLASS(TDBRow, EDBRowException)

  // Raises "Create: Owner cannot be nil" for nullptr.
  explicit TDBRow(TDBResultSet* aOwner);
  ~TDBRow() override;

  // Raises EDBRowFieldOutOfBounds "TDBRow.Field index out of bounds "%d"".
  TDBField* GetFieldByIndex(int32_t aIndex) const;
  TDBField* FieldByIndex(int32_t aIndex) const { return GetFieldByIndex(aIndex); }
  int32_t GetFieldCount() const { return static_cast<int32_t>(fFields.size()); }
  // The fields in order, for readers that walk every field (no bounds check per access).
  const std::vector<std::unique_ptr<TDBField>>& Fields() const { return fFields; }
  int32_t FieldCount() const { return GetFieldCount(); }
  TDBResultSet* Owner() const { return fOwner; }

  // Takes ownership of aField.
  void AddField(std::unique_ptr<TDBField> aField);
  void ReserveFields(size_t aCount) { fFields.reserve(aCount); }
  // Takes the field at aIndex out of the row (the fields behind it move up); raises as
  // GetFieldByIndex. A field of a value store stays valid while its set's store lives: give the
  // taking set a share of it (TDBResultSet::ShareStores).
  std::unique_ptr<TDBField> TakeField(int32_t aIndex);
  TDBRow* NextRow() const;
  TDBRow* PrevRow() const;

 private:
  std::vector<std::unique_ptr<TDBField>> fFields;
  TDBResultSet* fOwner;
};

// ---------------------------------------------------------------------------------------------

class TDBResultSet : public TDBObject {
  VM_CLASS(TDBResultSet, EDBResultSetException)

  TDBResultSet();
  ~TDBResultSet() override;
  TDBResultSet(const TDBResultSet&) = delete;
  TDBResultSet& operator=(const TDBResultSet&) = delete;

  // SelectRow(aIndex), then FetchRow.
  virtual bool FetchRowById(int32_t aIndex, TDBRow*& aRow);
  // The current row, moving the cursor to the next; false with nullptr when there is none.
  virtual bool FetchRow(TDBRow*& aRow);
  // Empties the column list and frees all rows.
  virtual void Clear();

  bool SelectRow(int32_t aRowIndex);
  bool JumpRows(int32_t aCount);
  void Rewind();

  std::string GetColumnName(int32_t aIndex) const;
  // Position of aName, ignoring ASCII case; -1 when absent.
  int32_t GetColumnIndex(std::string_view aName) const;
  int32_t GetColumnTypeIndex(int32_t aIndex) const;
  int32_t GetColumnTypeName(std::string_view aName) const;
  int32_t GetNumRows() const { return fRows.Count(); }
  int32_t NumRows() const { return GetNumRows(); }
  int32_t ColumnCount() const { return static_cast<int32_t>(fColumns.size()); }
  TDBRow* CurrentRow() const { return fCurrentRow; }
  TDBRow* FirstRow() const { return fRows.First(); }

  // Filling, for implementations and readers.
  void AddColumn(std::string aName, int32_t aTypeCode);
  // Removes the columns from aIndex on (the rows are not touched).
  void TruncateColumns(int32_t aCount);
  // Appends aRow (owned by the set from now on).
  void AddRow(TDBRow* aRow);
  // A field whose value is copied into this set's value store: no heap block of its own. The size
  // is checked as in TDBField::SetData. The field must be freed before the store goes: keep it in a
  // row of this set, or of a set that shares the store.
  std::unique_ptr<TDBField> NewStoredField(const void* aData, TDBDataType aType, uint32_t aSize);
  // aOther keeps this set's value stores alive for as long as aOther lives or until it is cleared,
  // so that it may hold fields taken from this set's rows.
  void ShareStores(TDBResultSet& aOther);
  TDBConnection* DBConn() const { return fDBConn; }

 protected:
  friend class TDBConnection;
  std::vector<std::pair<std::string, int32_t>> fColumns;  // name and attached type code
  TDBRow* fCurrentRow = nullptr;
  TLinkedList<TDBRow> fRows;
  TDBConnection* fDBConn = nullptr;

 private:
  std::shared_ptr<TDBValueStore> fStore;                     // values of NewStoredField
  std::vector<std::shared_ptr<TDBValueStore>> fSharedStores;  // stores of sets whose fields we hold
};

// ---------------------------------------------------------------------------------------------

class TDBField : public TDBObject {
  VM_CLASS(TDBField, EDBFieldException)

  // SetData(aData, aType, aSize).
  TDBField(const void* aData, TDBDataType aType, uint32_t aSize);
  ~TDBField() override;
  TDBField(const TDBField&) = delete;
  TDBField& operator=(const TDBField&) = delete;

  // Checks aSize against aType ("Create: Invalid field size for INTEGER" ...), then keeps a copy.
  virtual void SetData(const void* aData, TDBDataType aType, uint32_t aSize);
  // The check of SetData alone: raises EDBFieldException when aSize does not suit aType or data is
  // missing.
  static void CheckFieldData(const void* aData, TDBDataType aType, uint32_t aSize);

  int64_t GetAsInt64() const;
  uint64_t GetAsUInt64() const;
  int32_t GetAsInteger() const;
  uint32_t GetAsCardinal() const;
  double GetAsFloat() const;
  // UTF-8.
  std::string GetAsWideString() const;
  bool GetAsBool() const;
  const void* GetAsBlob() const { return fData; }
  bool GetIsNull() const { return fDataType == ddtNull; }

  int64_t AsInt64() const { return GetAsInt64(); }
  uint64_t AsUInt64() const { return GetAsUInt64(); }
  int32_t AsInteger() const { return GetAsInteger(); }
  uint32_t AsCardinal() const { return GetAsCardinal(); }
  double AsFloat() const { return GetAsFloat(); }
  std::string AsWideString() const { return GetAsWideString(); }
  std::string AsString() const { return GetAsWideString(); }
  bool AsBool() const { return GetAsBool(); }
  const void* AsBlob() const { return fData; }
  bool IsNull() const { return GetIsNull(); }
  TDBDataType DataType() const { return fDataType; }
  uint32_t Size() const { return fSize; }
  const uint8_t* Data() const { return fData; }

 protected:
  TDBField() = default;  // for fields that refer to data kept elsewhere
  [[noreturn]] void ConversionError(std::string_view aFormat) const;

  uint8_t* fData = nullptr;
  uint32_t fSize = 0;
  TDBDataType fDataType = ddtNull;
};

// The field of a value store (TDBResultSet::NewStoredField): its object and its value lie in the
// store, so making or freeing it allocates nothing. SetData gives it a heap copy of its own.
class TDBStoredField final : public TDBField {
  VM_CLASS(TDBStoredField, EDBFieldException)

  TDBStoredField(const uint8_t* aData, TDBDataType aType, uint32_t aSize);
  ~TDBStoredField() override;
  void SetData(const void* aData, TDBDataType aType, uint32_t aSize) override;

  // Made only in a store (placement new); the store frees the memory as a whole.
  static void* operator new(size_t) = delete;
  static void* operator new(size_t, void* aPlace) noexcept { return aPlace; }
  static void operator delete(void*) noexcept {}

 private:
  bool fOwnsData = false;
};

// Memory for stored fields and their values: blocks of growing size, handed out front to back and
// freed together when the last set holding the store lets it go. Not thread-safe (one set fills it).
class TDBValueStore {
 public:
  TDBValueStore() = default;
  TDBValueStore(const TDBValueStore&) = delete;
  TDBValueStore& operator=(const TDBValueStore&) = delete;
  // aSize bytes aligned to 8.
  void* Allocate(size_t aSize);
  // Bytes handed out so far (diagnostics and tests).
  size_t UsedBytes() const { return fUsed; }

 private:
  static constexpr size_t kFirstBlock = 16 * 1024;
  static constexpr size_t kLargestBlock = 4 * 1024 * 1024;
  std::vector<std::unique_ptr<std::byte[]>> fBlocks;
  std::byte* fNext = nullptr;
  std::byte* fEnd = nullptr;
  size_t fNextBlockSize = kFirstBlock;
  size_t fUsed = 0;
};

}  // namespace vm
