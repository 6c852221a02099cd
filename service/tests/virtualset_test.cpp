/*
 * Checks the byte form in which result sets are passed on: what is written must read back the
 * same, and malformed bytes must be refused. The fixture fills a table through SQLite and keeps
 * one query result as the source; TStringDBResultSet::Serialize turns it into bytes, which
 * TStringDBResultSet and TVirtualResultSet then rebuild. TTransferSetWriter has to produce the
 * same bytes from rows as they stream in. The later tests need no database: they compose the form
 * by hand with TBinarySerializer, counts first, then names, then values row by row.
 */
#include "service/db/virtualset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <span>
#include <string>

#include "common/utils/readerwriter.h"
#include "service/db/sqlite3.h"
#include "service/tests/dbtesthelpers.h"

namespace vm {
namespace {

// A result set of every column type the transfer form carries, filled by a real query.
class TransferForm : public ::testing::Test {
 protected:
  void SetUp() override {
    dbtest::LoadSQLite();
    fConn = std::make_unique<TSQLite3Connection>("Transfer");
    ASSERT_TRUE(fConn->Connect(dbtest::DatabasePath("transfer.db3")));
    ASSERT_TRUE(fConn->Query("CREATE TABLE t (i INTEGER, big INTEGER, r REAL, s TEXT, b BLOB, n TEXT)", nullptr));
    auto query = fConn->NewQuery();
    ASSERT_TRUE(query->Prepare("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)"));
    const char blob[] = {'\x00', '\x01', '\xfe', '\xff', 'z'};
    struct Row {
      int32_t i;
      int64_t big;
      double r;
      const char* s;
      int blobSize;
    } rows[] = {{-2147483647, INT64_MIN, -0.25, "", 0},
                {7, 1LL << 40, 3.141592653589793, "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80", 5},
                {0, INT64_MAX, 1e300, "plain", 1}};
    // The binds carry no index, so their order must follow the six columns of the INSERT. The blob
    // size picks a prefix of the five bytes: nothing, all five, or just the leading zero byte.
    for (const Row& r : rows) {
      ASSERT_TRUE(query->BindInteger(r.i));
      ASSERT_TRUE(query->BindInt64(r.big));
      ASSERT_TRUE(query->BindDouble(r.r));
      ASSERT_TRUE(query->BindText(r.s));
      ASSERT_TRUE(query->BindBlob(blob, r.blobSize));
      ASSERT_TRUE(query->BindNull());
      ASSERT_TRUE(query->Execute(nullptr)) << fConn->GetLastError();
    }
    fSource = fConn->NewResultSet();
    // The rowid order is relied on later: the row with i = 7 must be the second one.
    ASSERT_TRUE(fConn->Query("SELECT i, big, r, s, b, n FROM t ORDER BY rowid", fSource.get()));
    ASSERT_EQ(fSource->NumRows(), 3);
  }
  // The result set is dropped while the connection that made it is still open.
  void TearDown() override {
    fSource.reset();
    fConn->Disconnect();
  }

  // Same columns, rows, types, sizes and bytes.
  static void ExpectSame(TDBResultSet& aExpected, TDBResultSet& aActual) {
    // A failed ASSERT leaves only this function, so the calling test carries on with its next
    // check.
    ASSERT_EQ(aActual.ColumnCount(), aExpected.ColumnCount());
    for (int32_t c = 0; c < aExpected.ColumnCount(); ++c) EXPECT_EQ(aActual.GetColumnName(c), aExpected.GetColumnName(c));
    ASSERT_EQ(aActual.NumRows(), aExpected.NumRows());
    // The source set is compared several times and each pass leaves it at its end. The actual set
    // is not rewound, so it must come freshly from DeSerialize.
    aExpected.Rewind();
    TDBRow* want = nullptr;
    TDBRow* got = nullptr;
    while (aExpected.FetchRow(want)) {
      ASSERT_TRUE(aActual.FetchRow(got));  // the rebuilt set starts at its first row
      ASSERT_EQ(got->FieldCount(), want->FieldCount());
      for (int32_t f = 0; f < want->FieldCount(); ++f) {
        const TDBField& w = *want->FieldByIndex(f);
        const TDBField& g = *got->FieldByIndex(f);
        EXPECT_EQ(g.DataType(), w.DataType()) << f;
        ASSERT_EQ(g.Size(), w.Size()) << f;
        // Empty and null fields have no bytes to compare, and memcmp may not be given a null
        // pointer even for length zero.
        if (w.Size()) {
          EXPECT_EQ(std::memcmp(g.Data(), w.Data(), w.Size()), 0) << f;
        }
      }
    }
    // The loop stops with the expected rows, so this catches a rebuilt set that would go on
    // delivering more.
    EXPECT_FALSE(aActual.FetchRow(got));
  }

  std::unique_ptr<TSQLite3Connection> fConn;
  std::unique_ptr<TDBResultSet> fSource;
};

TEST_F(TransferForm, RoundTripsInBothRebuildForms) {
  const std::string data = TStringDBResultSet::Serialize(*fSource);
  TStringDBResultSet copy;
  ASSERT_TRUE(copy.DeSerialize(data));
  ExpectSame(*fSource, copy);
  TVirtualResultSet virt;
  ASSERT_TRUE(virt.DeSerialize(data));
  ExpectSame(*fSource, virt);
  EXPECT_EQ(virt.DataSize(), data.size());

  // Values read back through the typed accessors, real included.
  TDBRow* row = virt.FirstRow()->NextRow();
  // This is the second source row, reached through the row links because ExpectSame has already
  // moved the fetch position to the end.
  EXPECT_EQ(row->FieldByIndex(0)->AsInteger(), 7);
  EXPECT_EQ(row->FieldByIndex(1)->AsInt64(), 1LL << 40);
  EXPECT_DOUBLE_EQ(row->FieldByIndex(2)->AsFloat(), 3.141592653589793);
  // The literal is split before the "e" because a hex escape takes every hex digit that follows,
  // and "\x9Fe" would be read as one oversized escape.
  EXPECT_EQ(row->FieldByIndex(3)->AsWideString(), "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
  EXPECT_EQ(row->FieldByIndex(3)->Size(), 2u * 8u);  // 7 characters, the last a surrogate pair
  EXPECT_TRUE(row->FieldByIndex(5)->IsNull());
  // A virtual field points into the set's copy of the bytes, not into the caller's buffer.
  const auto* p = row->FieldByIndex(3)->Data();
  EXPECT_TRUE(p < reinterpret_cast<const uint8_t*>(data.data()) ||
              p >= reinterpret_cast<const uint8_t*>(data.data()) + data.size());

  // Writing a rebuilt set gives the same bytes again.
  EXPECT_EQ(TStringDBResultSet::Serialize(virt), data);
  // ExpectSame fetched both sets to their end, so equal bytes also require Serialize to write all
  // rows wherever the fetch position stands.
  EXPECT_EQ(TStringDBResultSet::Serialize(copy), data);
}

// Rows streamed from the engine through the set writer give the bytes of the same rows read into a
// set and written whole; the writer appends behind what its output holds already.
TEST_F(TransferForm, StreamedRowsWriteTheBytesOfTheReadSet) {
  // The second query matches nothing, as i is -2147483647, 7 or 0, so it covers a set with two
  // columns and no rows.
  for (const char* sql : {"SELECT i, big, r, s, b, n FROM t ORDER BY rowid", "SELECT i, s FROM t WHERE i > 100"}) {
    SCOPED_TRACE(sql);
    auto whole = fConn->NewResultSet();
    ASSERT_TRUE(fConn->Query(sql, whole.get()));
    const std::string expected = TStringDBResultSet::Serialize(*whole);

    std::string out = "prefix";
    auto query = fConn->NewQuery();
    ASSERT_TRUE(query->Prepare(sql));
    // The writer is given the column names but not the number of rows, although the form holds
    // that number ahead of the names. The output is therefore examined only after Finish.
    TTransferSetWriter writer(out, query->ColumnNames());
    ASSERT_TRUE(query->ExecuteEach([&](std::span<const TDBValue> aRow) {
      for (const TDBValue& value : aRow) writer.Value(value);
      writer.EndRow();
    }));
    // Finish counts only the bytes of the set itself, without the six of "prefix".
    EXPECT_EQ(writer.Finish(), expected.size());
    EXPECT_EQ(out, "prefix" + expected);
  }
  // Values made by the writer itself: texts and integers of both widths.
  std::string out;
  TTransferSetWriter writer(out, {"n", "s"});
  writer.Integer(1LL << 40);
  // The explicit length keeps the NUL in the string, which a plain literal would lose. Read back
  // below, the text is "a", without the NUL.
  writer.Text(std::string("a\0", 2));
  writer.EndRow();
  writer.Integer(-5);
  // The refused EndRow must leave the row open with its one value: the empty text then completes
  // it, and the set ends with two rows, not three.
  EXPECT_THROW(writer.EndRow(), Exception);  // a row short of its columns
  writer.Text({});
  writer.EndRow();
  writer.Finish();
  TVirtualResultSet back;
  ASSERT_TRUE(back.DeSerialize(out));
  ASSERT_EQ(back.NumRows(), 2);
  EXPECT_EQ(back.FirstRow()->FieldByIndex(0)->DataType(), ddtInt64);
  EXPECT_EQ(back.FirstRow()->FieldByIndex(1)->AsWideString(), "a");
  EXPECT_EQ(back.FirstRow()->NextRow()->FieldByIndex(0)->AsInteger(), -5);
  EXPECT_EQ(back.FirstRow()->NextRow()->FieldByIndex(1)->AsWideString(), "");
}

TEST_F(TransferForm, EveryTruncationFailsCleanly) {
  const std::string data = TStringDBResultSet::Serialize(*fSource);
  // The loop stops one byte short of the full size, the only length that may succeed. The first
  // round passes no bytes at all.
  for (size_t n = 0; n < data.size(); ++n) {
    TStringDBResultSet copy;
    EXPECT_FALSE(copy.DeSerialize(data.data(), static_cast<int64_t>(n))) << n;
    TVirtualResultSet virt;
    EXPECT_FALSE(virt.DeSerialize(data.data(), static_cast<int64_t>(n))) << n;
    EXPECT_EQ(virt.NumRows(), 0);
  }
}

TEST_F(TransferForm, DamagedBytesNeverCrash) {
  const std::string data = TStringDBResultSet::Serialize(*fSource);
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a reported round
  // number can be reproduced.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string damaged = data;
    const int flips = 1 + static_cast<int>(random() % 4);
    // One to four bytes are replaced. A new byte can equal the old one or change only a value, so
    // damaged data may still be readable.
    for (int k = 0; k < flips; ++k) damaged[random() % damaged.size()] = static_cast<char>(random());
    TStringDBResultSet copy;
    TVirtualResultSet virt;
    const bool a = copy.DeSerialize(damaged);
    const bool b = virt.DeSerialize(damaged);
    // Success is not judged here, only that both readers reach the same verdict on the same bytes.
    EXPECT_EQ(a, b) << round;
    if (b) {
      // What reads back is consistent: every row has every column.
      TDBRow* row = nullptr;
      while (virt.FetchRow(row)) EXPECT_EQ(row->FieldCount(), virt.ColumnCount());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Hand-made forms

std::string Header(TBinarySerializer& w, int32_t aColumns, int32_t aRows, std::initializer_list<const char*> aNames) {
  // The work is done on the serializer passed in, and the returned string is always empty. The
  // number of names is not checked against aColumns, so callers must keep them equal.
  w.WriteInteger(aColumns);
  w.WriteInteger(aRows);
  for (const char* name : aNames) w.WriteString(name);
  return {};
}

TEST(TransferFormHandMade, HostileCountsAreRefused) {
  struct Case {
    int32_t columns, rows;
  } cases[] = {{0x7fffffff, 0x7fffffff}, {1, 0x7fffffff}, {-1, 1}, {1, -5}, {65536, 65537}, {0, 0x7fffffff}};
  // The counts include products that wrap in 32 bits: 0x7fffffff times itself becomes 1, which
  // would match the single value written below, and 65536 x 65537 becomes 65536. With zero columns
  // the product is 0 whatever the row count, so the product alone cannot expose that case.
  for (const Case& c : cases) {
    TBinarySerializer w;
    w.WriteInteger(c.columns);
    w.WriteInteger(c.rows);
    w.WriteString("a");
    w.WriteInteger(1);
    const std::string data = w.AsRawByteString();
    TStringDBResultSet copy;
    EXPECT_FALSE(copy.DeSerialize(data)) << c.columns << "x" << c.rows;
    TVirtualResultSet virt;
    EXPECT_FALSE(virt.DeSerialize(data)) << c.columns << "x" << c.rows;
  }
}

TEST(TransferFormHandMade, IntegerNullStringBooleanRow) {
  TBinarySerializer w;
  Header(w, 4, 1, {"i", "n", "s", "b"});
  w.WriteInteger(-5);
  w.WriteNull();
  w.WriteString("abc");
  w.WriteBoolean(true);
  const std::string data = w.AsRawByteString();
  TStringDBResultSet copy;
  TVirtualResultSet virt;
  ASSERT_TRUE(copy.DeSerialize(data));
  ASSERT_TRUE(virt.DeSerialize(data));
  // The casts give both list elements one type, which a braced list in a range-based for needs.
  for (TDBResultSet* set : {static_cast<TDBResultSet*>(&copy), static_cast<TDBResultSet*>(&virt)}) {
    TDBRow* row = nullptr;
    ASSERT_TRUE(set->FetchRow(row));
    EXPECT_EQ(row->FieldByIndex(0)->DataType(), ddtInteger);
    EXPECT_EQ(row->FieldByIndex(0)->AsInteger(), -5);
    EXPECT_EQ(row->FieldByIndex(1)->DataType(), ddtNull);
    EXPECT_EQ(row->FieldByIndex(2)->DataType(), ddtString);
    // Text fields are held as UTF-16, so three letters take 3 x 2 = 6 bytes.
    EXPECT_EQ(row->FieldByIndex(2)->Size(), 6u);
    EXPECT_EQ(row->FieldByIndex(2)->AsWideString(), "abc");
    EXPECT_EQ(row->FieldByIndex(3)->DataType(), ddtBoolean);
    EXPECT_TRUE(row->FieldByIndex(3)->AsBool());
    EXPECT_EQ(set->GetColumnName(3), "b");
  }
}

TEST(TransferFormHandMade, IdListAndOtherAcceptedLetters) {
  // The one-column id list: a ShortInt column count and Cardinal values.
  TBinarySerializer w;
  w.WriteShortInt(1);
  w.WriteInteger(3);
  w.WriteString("id");
  w.WriteCardinal(10);
  // The largest Cardinal does not fit a signed 32-bit integer. Its field still has type
  // ddtInteger, so it is read below with AsCardinal.
  w.WriteCardinal(0xffffffffu);
  // A single wide character becomes a string field, and "Y" also reads as true through AsBool.
  w.WriteWideChar(u'Y');
  const std::string data = w.AsRawByteString();
  TVirtualResultSet virt;
  ASSERT_TRUE(virt.DeSerialize(data));
  // The fetches below ignore their result, so the row count has to be certain first.
  ASSERT_EQ(virt.NumRows(), 3);
  TDBRow* row = nullptr;
  virt.FetchRow(row);
  EXPECT_EQ(row->FieldByIndex(0)->AsInteger(), 10);
  virt.FetchRow(row);
  EXPECT_EQ(row->FieldByIndex(0)->DataType(), ddtInteger);
  EXPECT_EQ(row->FieldByIndex(0)->AsCardinal(), 0xffffffffu);
  virt.FetchRow(row);
  EXPECT_EQ(row->FieldByIndex(0)->DataType(), ddtString);
  EXPECT_TRUE(row->FieldByIndex(0)->AsBool());
  TStringDBResultSet copy;
  ASSERT_TRUE(copy.DeSerialize(data));
  EXPECT_EQ(copy.NumRows(), 3);
}

TEST(TransferFormHandMade, EmptyGridsAndUnknownLetters) {
  TBinarySerializer w;
  Header(w, 2, 0, {"a", "b"});
  const std::string empty = w.AsRawByteString();
  TStringDBResultSet copy;
  TVirtualResultSet virt;
  // The header alone is a complete form when the row count is zero, and the column names are still
  // read.
  ASSERT_TRUE(copy.DeSerialize(empty));
  ASSERT_TRUE(virt.DeSerialize(empty));
  EXPECT_EQ(copy.ColumnCount(), 2);
  EXPECT_EQ(virt.ColumnCount(), 2);
  EXPECT_EQ(virt.NumRows(), 0);
  EXPECT_EQ(virt.CurrentRow(), nullptr);

  // Rows without columns: the copying reader makes them, the virtual one does not.
  TBinarySerializer z;
  Header(z, 0, 3, {});
  ASSERT_TRUE(copy.DeSerialize(z.AsRawByteString()));
  EXPECT_EQ(copy.NumRows(), 3);
  ASSERT_TRUE(virt.DeSerialize(z.AsRawByteString()));
  // Both readers report success for these bytes yet hold 3 and 0 rows, so their row counts are not
  // interchangeable when there are no columns.
  EXPECT_EQ(virt.NumRows(), 0);

  // A letter no field takes.
  TBinarySerializer u;
  Header(u, 1, 1, {"a"});
  u.WriteSingle(1.0f);
  EXPECT_FALSE(copy.DeSerialize(u.AsRawByteString()));
  EXPECT_FALSE(virt.DeSerialize(u.AsRawByteString()));
}

TEST(TransferFormHandMade, UnknownFieldTypeCannotBeWritten) {
  TDBResultSet set;
  set.AddColumn("x", 0);
  auto* row = new TDBRow(&set);
  const uint8_t byte = 1;
  row->AddField(std::make_unique<TDBField>(&byte, ddtUnknown, 1));
  set.AddRow(row);
  set.Rewind();
  // The message is compared as well as the type, which EXPECT_THROW would not do. FAIL is reached
  // only if Serialize returns normally.
  try {
    TStringDBResultSet::Serialize(set);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TStringDBResultSet.Serialize: Unknown datatype");
  }
}

}  // namespace
}  // namespace vm
