/*
 * Exercises the database layer from single field values up to a live SQLite connection. Small
 * builder functions make fields that own their value; other tests store values through a result
 * set, move fields between sets, and serialize a set for comparison with the general writer.
 * Cursor and column tests start from a fixture of three rows whose Id equals their position. The
 * SQLite tests share a fixture that loads the library before it connects, then bind, run and count
 * queries on that connection.
 */
#include "service/db.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <span>
#include <thread>
#include <string>
#include <vector>

#include "common/utils/readerwriter.h"
#include "common/utils/serialization.h"
#include "service/db/sqlite3.h"
#include "service/db/virtualset.h"
#include "platform/testsupport/raised.h"
#include "service/tests/dbtesthelpers.h"

namespace vm {
namespace {

using testing::RaisedMessage;

// The field has to copy the value: &v is the address of a parameter that is gone once the helper
// returns. The last argument is the size in bytes and must be the one the type requires.
std::unique_ptr<TDBField> IntField(int32_t v) { return std::make_unique<TDBField>(&v, ddtInteger, 4); }
std::unique_ptr<TDBField> Int64Field(int64_t v) { return std::make_unique<TDBField>(&v, ddtInt64, 8); }
std::unique_ptr<TDBField> FloatField(double v) { return std::make_unique<TDBField>(&v, ddtFloat, 8); }
std::unique_ptr<TDBField> BoolField(uint8_t v) { return std::make_unique<TDBField>(&v, ddtBoolean, 1); }
// Null is the type that takes no data, so the pointer is null and the size 0; a size of 1 is
// refused.
std::unique_ptr<TDBField> NullField() { return std::make_unique<TDBField>(nullptr, ddtNull, 0); }
std::unique_ptr<TDBField> StringField(std::u16string_view v) {
  // Sizes count bytes, not characters: u"row" has three UTF-16 units and is passed as 6.
  return std::make_unique<TDBField>(v.data(), ddtString, static_cast<uint32_t>(v.size() * 2));
}

// ---------------------------------------------------------------------------------------------
// Fields

TEST(DBField, IntegerConversionsKeepOrExtendTheBits) {
  // All 32 bits of -1 are set, which read without a sign gives 2^32 - 1.
  EXPECT_EQ(IntField(-1)->AsCardinal(), 4294967295u);
  EXPECT_EQ(IntField(-1)->AsInt64(), -1);
  // The sign is extended to 64 bits before the value is read as unsigned; widening the bits with
  // zeros would give 4294967295 instead.
  EXPECT_EQ(IntField(-1)->AsUInt64(), 18446744073709551615ull);
  EXPECT_EQ(Int64Field(-1)->AsInt64(), -1);
  EXPECT_EQ(Int64Field(-1)->AsUInt64(), 18446744073709551615ull);
  EXPECT_EQ(IntField(-7)->AsWideString(), "-7");
  EXPECT_EQ(Int64Field(INT64_MIN)->AsWideString(), "-9223372036854775808");
  // 2^40 is far below 2^53, so a double holds it exactly and no rounding hides an error.
  EXPECT_DOUBLE_EQ(Int64Field(1LL << 40)->AsFloat(), 1099511627776.0);
  EXPECT_EQ(BoolField(1)->AsInteger(), 1);
  EXPECT_EQ(BoolField(0)->AsWideString(), "False");
  // A stored byte other than 0 or 1 still reads as true, so the text does not depend on which
  // nonzero value was kept.
  EXPECT_EQ(BoolField(5)->AsWideString(), "True");
  EXPECT_EQ(FloatField(1.5)->AsWideString(), "1.5");
  // 0.1 has no exact binary form; the text must be the short one and not the digits of the nearest
  // double.
  EXPECT_EQ(FloatField(0.1)->AsWideString(), "0.1");
  // The single UTF-16 unit U+00E9 comes back as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(StringField(u"h\u00e9llo")->AsWideString(), "h\xC3\xA9llo");
}

// A case holds a field, a conversion that it cannot make and the full message expected. The
// message is built from the getter, the field's own type and the type asked for, so a failed read
// can be traced without knowing the data.
TEST(DBField, ImpossibleConversionsNameTheType) {
  struct Case {
    std::unique_ptr<TDBField> field;
    std::string message;
    std::function<void(TDBField&)> call;
  };
  // Filled with push_back because the unique_ptr makes Case movable but not copyable, and an
  // initializer list would have to copy.
  std::vector<Case> cases;
  cases.push_back({NullField(), "GetWideString: Cannot convert NULL field to WIDESTRING", [](TDBField& f) { f.AsWideString(); }});
  cases.push_back({NullField(), "GetInteger: Cannot convert NULL field to INTEGER", [](TDBField& f) { f.AsInteger(); }});
  cases.push_back({Int64Field(1), "GetInteger: Cannot convert INT64 field to INTEGER", [](TDBField& f) { f.AsInteger(); }});
  // AsInt64 reports under GetInteger as well; the type at the end of the message tells the two
  // calls apart.
  cases.push_back({FloatField(1), "GetInteger: Cannot convert FLOAT field to INT64", [](TDBField& f) { f.AsInt64(); }});
  cases.push_back({StringField(u"1"), "GetFloat: Cannot convert STRING field to FLOAT", [](TDBField& f) { f.AsFloat(); }});
  cases.push_back({FloatField(1), "GetBool: Cannot convert FLOAT field to BOOLEAN", [](TDBField& f) { f.AsBool(); }});
  cases.push_back({StringField(u"x"), "GetBool: Invalid field value for BOOLEAN", [](TDBField& f) { f.AsBool(); }});
  // Two characters are refused for their size, while the single "x" above has the right size and
  // is refused for its value.
  cases.push_back({StringField(u"YY"), "GetBool: Invalid field size for BOOLEAN", [](TDBField& f) { f.AsBool(); }});
  for (Case& c : cases) {
    try {
      c.call(*c.field);
      // Reached when the conversion returned normally. The failure is not fatal, so the remaining
      // cases still run.
      ADD_FAILURE() << "nothing raised for " << c.message;
    } catch (const EDBFieldException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_TRUE(NullField()->IsNull());
  EXPECT_TRUE(StringField(u"Y")->AsBool());
  EXPECT_TRUE(StringField(u"1")->AsBool());
  EXPECT_FALSE(StringField(u"n")->AsBool());
  EXPECT_FALSE(StringField(u"0")->AsBool());
}

TEST(DBField, SizeMustFitTheType) {
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(RaisedMessage([&] { TDBField f(data, ddtInteger, 8); }), "Create: Invalid field size for INTEGER");
  // Three bytes cannot be a whole number of two-byte characters.
  EXPECT_EQ(RaisedMessage([&] { TDBField f(data, ddtString, 3); }), "Create: Invalid field size for STRING");
  EXPECT_EQ(RaisedMessage([&] { TDBField f(data, ddtNull, 1); }), "Create: Invalid field size for NULL");
  EXPECT_EQ(RaisedMessage([&] { TDBField f(data, ddtFloat, 4); }), "Create: Invalid field size for FLOAT");
  // A failed SetData leaves the field as it was.
  TDBField field(data, ddtInteger, 4);
  // Two bytes do not fit a boolean. The size has to be checked before the old value is given up,
  // or the field would be left half changed.
  EXPECT_THROW(field.SetData(data, ddtBoolean, 2), EDBFieldException);
  // The bytes 01 02 03 04, lowest first, make 0x04030201; the expected number assumes a
  // little-endian machine.
  EXPECT_EQ(field.AsInteger(), 0x04030201);
  TDBField blob(data, ddtBlob, 7);
  EXPECT_EQ(blob.Size(), 7u);
  EXPECT_NE(blob.AsBlob(), static_cast<const void*>(data));  // its own copy
}

// Stored fields: their values live in the set's store, so they must stay right when the store is
// shared with another set and the first set goes, and a stored field must never free store memory.
TEST(DBStoredFields, FieldsTakenIntoAnotherSetOutliveTheirSet) {
  // Declared outside the inner block so that it outlives the source set, whose destruction is the
  // point of the test.
  TDBResultSet target;
  target.AddColumn("Name", 3);
  {
    TDBResultSet source;
    source.AddColumn("Id", 1);
    source.AddColumn("Name", 3);
    for (int32_t i = 0; i < 3000; ++i) {  // several store blocks
      // The row is made for the set it will join and handed over by AddRow, so the test never
      // deletes it.
      auto* row = new TDBRow(&source);
      row->AddField(source.NewStoredField(&i, ddtInteger, 4));
      const std::u16string name = u"name " + Utf8ToUtf16(std::to_string(i));
      row->AddField(source.NewStoredField(name.data(), ddtString, static_cast<uint32_t>(name.size() * 2)));
      source.AddRow(row);
    }
    // Must come before the source goes away: the fields taken below keep their text in the
    // source's store, and without the sharing they would point into freed memory.
    source.ShareStores(target);
    for (TDBRow* row = source.FirstRow(); row; row = row->NextRow()) {
      auto* out = new TDBRow(&target);
      // Taking field 1 removes it from the row, so the count falls from 2 to 1 and Id stays behind
      // at index 0.
      out->AddField(row->TakeField(1));
      EXPECT_EQ(row->FieldCount(), 1);
      target.AddRow(out);
    }
    // The rows have lost their Name field, so the column goes too and rows and columns agree
    // again.
    source.TruncateColumns(1);
    EXPECT_EQ(source.ColumnCount(), 1);
    EXPECT_EQ(source.GetColumnName(0), "Id");
  }
  ASSERT_EQ(target.NumRows(), 3000);
  int32_t i = 0;
  for (TDBRow* row = target.FirstRow(); row; row = row->NextRow(), ++i)
    ASSERT_EQ(row->FieldByIndex(0)->AsWideString(), "name " + std::to_string(i));
  // Target rows hold a single field at index 0, so index 1 is already out of bounds.
  EXPECT_THROW(target.FirstRow()->TakeField(1), EDBRowFieldOutOfBounds);
}

TEST(DBStoredFields, ChecksAndSetDataBehaveAsOwnFields) {
  TDBResultSet set;
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(RaisedMessage([&] { set.NewStoredField(data, ddtInteger, 8); }), "Create: Invalid field size for INTEGER");
  // A null pointer with a size above 0 is refused; with size 0 it is how a null field is stored.
  EXPECT_EQ(RaisedMessage([&] { set.NewStoredField(nullptr, ddtBlob, 3); }), "Create: No data for BLOB");
  std::unique_ptr<TDBField> field = set.NewStoredField(data, ddtInteger, 4);
  EXPECT_EQ(field->AsInteger(), 0x04030201);
  EXPECT_NE(field->AsBlob(), static_cast<const void*>(data));  // a copy in the store
  EXPECT_THROW(field->SetData(data, ddtBoolean, 2), EDBFieldException);
  EXPECT_EQ(field->AsInteger(), 0x04030201);
  // A new value goes to a heap block of the field's own, freed with it.
  field->SetData(data, ddtBlob, 7);
  EXPECT_EQ(field->Size(), 7u);
  EXPECT_EQ(std::memcmp(field->AsBlob(), data, 7), 0);
  // Too large for 32 bits, so a cut to an integer along the way would change the number.
  const int64_t big = -5000000000LL;
  // Replaces the 7-byte heap block set just before, so the field has to release its own block here
  // but not the store memory it started with.
  field->SetData(&big, ddtInt64, 8);
  EXPECT_EQ(field->AsInt64(), big);
}

// The set writer fills its output in one sized block: every type must come out exactly as the
// value format's general writer puts it, and a row that does not fit its columns must be refused.
TEST(DBStoredFields, TransferFormMatchesTheGeneralWriter) {
  TDBResultSet set;
  set.AddColumn("n\u00e4me", 0);
  set.AddColumn("v", 0);
  TBinarySerializer expected;
  // The header comes first: 2 columns, 7 rows, then the column names. The row count is written
  // ahead of the rows, so it must be changed along with the number of add calls below.
  expected.WriteInteger(2);
  expected.WriteInteger(7);
  expected.WriteString("n\u00e4me");
  expected.WriteString("v");
  const int32_t i32 = -7;
  const int64_t i64 = 1LL << 40;
  const double f = 2.5;
  const uint8_t yes = 9;
  const std::u16string text = u"h\u00e9llo";
  const uint8_t blob[3] = {0, 255, 7};
  // Adds a row of two fields, the first always i32, and writes that first field's expected form.
  // The caller writes the expected form of the second one right after, so the two calls have to
  // stay in this order.
  auto add = [&](std::unique_ptr<TDBField> aField) {
    auto* row = new TDBRow(&set);
    row->AddField(set.NewStoredField(&i32, ddtInteger, 4));
    row->AddField(std::move(aField));
    set.AddRow(row);
    expected.WriteInteger(i32);
  };
  add(set.NewStoredField(&i32, ddtInteger, 4));
  expected.WriteInteger(i32);
  add(set.NewStoredField(&i64, ddtInt64, 8));
  expected.WriteInt64(i64);
  add(set.NewStoredField(&f, ddtFloat, 8));
  expected.WriteExtended(f);
  add(std::make_unique<TDBField>(&yes, ddtBoolean, 1));  // an own field among stored ones
  // The stored byte is 9, yet the output must be the same as for a plain true.
  expected.WriteBoolean(true);
  add(set.NewStoredField(text.data(), ddtString, static_cast<uint32_t>(text.size() * 2)));
  // The field holds UTF-16 while the general writer is given UTF-8; both have to end in the same
  // bytes.
  expected.WriteString("h\u00e9llo");
  add(set.NewStoredField(nullptr, ddtNull, 0));
  expected.WriteNull();
  add(set.NewStoredField(blob, ddtBlob, 3));
  expected.WriteData(blob, 3);
  // Starts with some text to show that SerializeTo appends and keeps what the string already
  // holds.
  std::string out = "prefix";
  TStringDBResultSet::SerializeTo(set, out);
  EXPECT_EQ(out, "prefix" + expected.AsRawByteString());
  EXPECT_EQ(TStringDBResultSet::Serialize(set), expected.AsRawByteString());
  EXPECT_EQ(set.CurrentRow(), nullptr);  // the set stands at its end, as after fetching every row

  // Gives the first row a third field in a set of two columns, which the writer must refuse
  // instead of putting out a row that a reader would misalign.
  set.FirstRow()->AddField(set.NewStoredField(nullptr, ddtNull, 0));
  EXPECT_EQ(RaisedMessage([&] { TStringDBResultSet::Serialize(set); }), "TStringDBResultSet.Serialize: Row does not match the columns");
}

// ---------------------------------------------------------------------------------------------
// Result sets and rows

class ThreeRows : public ::testing::Test {
 protected:
  // Id equals the row's position, so reading it tells where the cursor stands. The rewind puts the
  // cursor on the first row, where the cursor walk begins.
  void SetUp() override {
    fSet.AddColumn("Id", 1);
    fSet.AddColumn("Name", 3);
    for (int i = 0; i < 3; ++i) {
      auto* row = new TDBRow(&fSet);
      row->AddField(IntField(i));
      row->AddField(StringField(u"row"));
      fSet.AddRow(row);
    }
    fSet.Rewind();
  }
  // Ids start at 0, so -1 cannot be mistaken for a row and stands for a cursor past the end.
  int32_t Current() { return fSet.CurrentRow() ? fSet.CurrentRow()->FieldByIndex(0)->AsInteger() : -1; }
  TDBResultSet fSet;
};

TEST_F(ThreeRows, CursorWalk) {
  TDBRow* row = nullptr;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(fSet.FetchRow(row));
    EXPECT_EQ(row->FieldByIndex(0)->AsInteger(), i);
  }
  EXPECT_FALSE(fSet.FetchRow(row));
  EXPECT_EQ(row, nullptr);
  EXPECT_FALSE(fSet.JumpRows(1));  // no current row
  ASSERT_TRUE(fSet.SelectRow(2));
  // FetchRow returns the current row and then moves on, so after SelectRow(2) it gives row 2 and
  // leaves the cursor at the end.
  ASSERT_TRUE(fSet.FetchRow(row));
  EXPECT_EQ(row->FieldByIndex(0)->AsInteger(), 2);
  EXPECT_FALSE(fSet.SelectRow(3));
  EXPECT_FALSE(fSet.SelectRow(-1));
  ASSERT_TRUE(fSet.SelectRow(1));
  EXPECT_TRUE(fSet.JumpRows(-1));
  EXPECT_EQ(Current(), 0);
  ASSERT_TRUE(fSet.SelectRow(1));
  // From row 1 a jump of -2 would land on -1. The jump is refused and the cursor stays on row 1.
  EXPECT_FALSE(fSet.JumpRows(-2));
  EXPECT_EQ(Current(), 1);
  // A jump of 0 is refused even though there is a current row.
  EXPECT_FALSE(fSet.JumpRows(0));
  EXPECT_TRUE(fSet.JumpRows(1));
  EXPECT_EQ(Current(), 2);
  // Position 0 is fetched directly while the cursor stands on row 2.
  EXPECT_TRUE(fSet.FetchRowById(0, row));
  EXPECT_EQ(row->FieldByIndex(0)->AsInteger(), 0);
}

TEST_F(ThreeRows, ColumnsAndFieldBounds) {
  EXPECT_EQ(fSet.GetColumnIndex("nAmE"), 1);
  EXPECT_EQ(fSet.GetColumnIndex("ID"), 0);
  EXPECT_EQ(fSet.GetColumnIndex("other"), -1);
  EXPECT_EQ(fSet.GetColumnTypeName("name"), 3);
  EXPECT_EQ(RaisedMessage([&] { fSet.GetColumnName(2); }),
            "GetColumnName: TDBResultSet.GetColumnName: Column index out of bounds 2");
  EXPECT_EQ(RaisedMessage([&] { fSet.GetColumnTypeIndex(-1); }), "GetColumnTypeIndex: Column index out of bounds -1");
  EXPECT_EQ(RaisedMessage([&] { fSet.GetColumnTypeName("x"); }), "GetColumnTypeName: Column does not exist \"x\"");
  try {
    fSet.FirstRow()->FieldByIndex(2);
    FAIL();
  } catch (const EDBRowFieldOutOfBounds& e) {
    EXPECT_STREQ(e.what(), "TDBRow.Field index out of bounds \"2\"");
  }
  EXPECT_EQ(RaisedMessage([] { TDBRow row(nullptr); }), "Create: Owner cannot be nil");
  // Clear drops the columns as well as the rows, so a set has to be given columns again before it
  // is reused.
  fSet.Clear();
  EXPECT_EQ(fSet.NumRows(), 0);
  EXPECT_EQ(fSet.ColumnCount(), 0);
  EXPECT_EQ(fSet.CurrentRow(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Layer operations through the SQLite implementation

class DBLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    dbtest::LoadSQLite();
    fConn = std::make_unique<TSQLite3Connection>("Layer");
    ASSERT_TRUE(fConn->Connect(dbtest::DatabasePath("layer.db3")));
  }
  void TearDown() override {
    // A test may already have disconnected, as the registration test does, so the state is asked
    // first.
    if (fConn->Connected()) fConn->Disconnect();
  }
  std::unique_ptr<TSQLite3Connection> fConn;
};

// The letter 0 binds null and uses up no argument, so five letters go with four arguments: null,
// 5, "text", 1.5 and 2^40. The last one reaches ?5, and typeof reports it as an integer, which
// shows that d takes 64-bit values too.
TEST_F(DBLayer, BindByFormatLetters) {
  auto query = fConn->NewQuery();
  ASSERT_TRUE(query->Prepare("SELECT ?, ?, ?, ?, typeof(?5)"));
  ASSERT_TRUE(query->Bind("0dsfd", {5, "text", 1.5, int64_t{1} << 40}));
  auto set = fConn->NewResultSet();
  ASSERT_TRUE(query->Execute(set.get())) << fConn->GetLastError();
  TDBRow* row = set->FirstRow();
  EXPECT_TRUE(row->FieldByIndex(0)->IsNull());
  EXPECT_EQ(row->FieldByIndex(1)->AsInteger(), 5);
  EXPECT_EQ(row->FieldByIndex(2)->AsWideString(), "text");
  EXPECT_DOUBLE_EQ(row->FieldByIndex(3)->AsFloat(), 1.5);
  EXPECT_EQ(row->FieldByIndex(4)->AsWideString(), "integer");
  EXPECT_EQ(query->BindIndex(), 0);  // Execute starts the running index again
}

// Letters are bound one after another, and those before the failing one stay bound. With "df" and
// two integers, d binds the first, f rejects the second at index 1, and BindIndex is left at 1.
TEST_F(DBLayer, BindFormatErrorsAreRaisedAndKeptAsLastError) {
  auto query = fConn->NewQuery();
  ASSERT_TRUE(query->Prepare("SELECT ?, ?"));
  struct Case {
    const char* format;
    std::vector<FormatArg> args;
    const char* message;
    int32_t boundBefore;
  } cases[] = {
      {"ds", {FormatArg(5)}, "Number of arguments differs from parameters", 1},
      {"x", {FormatArg(5)}, "Unknown format type \"x\" at index \"0\"", 0},
      {"d", {FormatArg("text")}, "Invalid argument type for \"d\" at index \"0\"", 0},
      {"df", {FormatArg(1), FormatArg(2)}, "Invalid argument type for \"f\" at index \"1\"", 1},
      {"s", {FormatArg(2.5)}, "Invalid argument type for \"s\" at index \"0\"", 0},
  };
  for (const Case& c : cases) {
    // Puts the running index back to 0; otherwise the parameter bound by the "ds" case would shift
    // the indexes of the next one.
    query->Reset();
    try {
      query->Bind(c.format, FormatArgs(std::span<const FormatArg>(c.args)));
      ADD_FAILURE() << c.format;
    } catch (const ESQLite3Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(fConn->GetLastError(), c.message);
    EXPECT_EQ(query->BindIndex(), c.boundBefore) << c.format;
  }
}

TEST_F(DBLayer, MultiQueryRunsStatementsEndedByEmptyLines) {
  ASSERT_TRUE(fConn->Query("CREATE TABLE t (v INTEGER)", nullptr));
  // The first statement spans two lines, a line of blanks ends it like an empty one, two empty
  // lines in a row add no statement, and the last statement runs without an empty line after it.
  ASSERT_TRUE(fConn->MultiQuery(
      {"INSERT INTO t", "VALUES (1);", "  ", "INSERT INTO t VALUES (2);", "", "", "INSERT INTO t VALUES (3);"}, nullptr));
  auto set = fConn->NewResultSet();
  // The text form accepts both CRLF and LF line ends. The set holds the result of the last
  // statement, so the 1 of the first SELECT is gone.
  ASSERT_TRUE(fConn->MultiQuery("SELECT 1;\r\n\r\nSELECT group_concat(v) FROM t;\n\n", set.get()));
  EXPECT_EQ(set->FirstRow()->FieldByIndex(0)->AsWideString(), "1,2,3");

  // A failing statement stops the run; the ones before it stay done.
  const std::vector<std::string> lines = {"INSERT INTO t VALUES (4);", "", "INSERT INTO nosuch VALUES (5);", "",
                                          "INSERT INTO t VALUES (6);", ""};
  EXPECT_FALSE(fConn->MultiQuery(lines, nullptr));
  ASSERT_TRUE(fConn->Query("SELECT group_concat(v) FROM t", set.get()));
  EXPECT_EQ(set->FirstRow()->FieldByIndex(0)->AsWideString(), "1,2,3,4");
}

TEST_F(DBLayer, QueriesAndResultSetsRegisterWithTheirConnection) {
  EXPECT_EQ(RaisedMessage([] { TSQLite3Query q(nullptr); }), "Create: Cannot create a TDBQuery without a connection");
  // Counted from a base, because the connection may hold registered queries of its own.
  const int32_t base = fConn->RegisteredQueryCount();
  auto a = fConn->NewQuery();
  auto b = fConn->NewQuery();
  EXPECT_EQ(fConn->RegisteredQueryCount(), base + 2);
  a.reset();
  EXPECT_EQ(fConn->RegisteredQueryCount(), base + 1);
  const int32_t counted = fConn->QueryCount();
  ASSERT_TRUE(fConn->Query("SELECT %d", {42}, nullptr));
  EXPECT_EQ(fConn->QueryCount(), counted + 2);  // prepared and executed
  // A set freed on another thread leaves the connection's registry consistent.
  auto set = fConn->NewResultSet();
  // The set is moved into the thread and freed there; join makes sure that this is over before the
  // connection closes.
  std::thread([s = std::move(set)]() mutable { s.reset(); }).join();
  ASSERT_TRUE(fConn->Disconnect());
  EXPECT_EQ(fConn->RegisteredQueryCount(), 0);
  // b outlives the connection's registry, so its pointer is cleared and its later destruction does
  // not reach back into a closed connection.
  EXPECT_EQ(b->Connection(), nullptr);
}

}  // namespace
}  // namespace vm
