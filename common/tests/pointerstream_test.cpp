// The read-only memory cursor: short reads at the end, all-or-nothing reads, seeks that stay put
// when out of range.
#include <gtest/gtest.h>

#include <cstring>

#include "common/streams/pointerstream.h"

namespace vm {
namespace {

const uint8_t kBlock[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

TEST(PointerStream, NullBlockIsRefused) {
  try {
    TPointerStream s(nullptr, 4);
    FAIL() << "no exception";
  } catch (const EPointerStreamException& e) {
    EXPECT_EQ(e.Message(), "Trying to create a pointerstream on a nil pointer");
  }
}

TEST(PointerStream, TypedReadsAreLittleEndianAndStopAtTheEnd) {
  TPointerStream s(kBlock, sizeof(kBlock));
  uint16_t w;
  uint32_t c;
  int32_t peeked;
  ASSERT_TRUE(s.ReadWord(w));
  EXPECT_EQ(w, 0x0201);
  ASSERT_TRUE(s.PeekInteger(peeked));
  ASSERT_TRUE(s.ReadCardinal(c));
  EXPECT_EQ(c, 0x06050403u);
  EXPECT_EQ(peeked, 0x06050403);
  uint64_t q;
  EXPECT_FALSE(s.ReadUInt64(q));  // 4 left
  EXPECT_EQ(s.Position(), 6);

  uint8_t buf[10] = {};
  EXPECT_EQ(s.Read(buf, 10), 4u);
  EXPECT_EQ(s.Position(), 10);
  EXPECT_EQ(buf[3], 0x0A);
  EXPECT_EQ(s.MemoryAtPosition(), nullptr);
  uint8_t b;
  EXPECT_FALSE(s.ReadByte(b));
  EXPECT_EQ(s.Read(buf, 1), 0u);

  s.Seek(6, TSeekOrigin::soBeginning);
  std::memset(buf, 0, sizeof(buf));
  EXPECT_FALSE(s.TryRead(buf, 10));
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(s.Position(), 6);
  EXPECT_EQ(*s.MemoryAtPosition(), 0x07);
}

TEST(PointerStream, SeeksOutsideTheBlockLeaveThePosition) {
  TPointerStream s(kBlock, sizeof(kBlock));
  EXPECT_EQ(s.Seek(0, TSeekOrigin::soEnd), 10);
  s.SetPosition(3);
  EXPECT_EQ(s.Seek(1, TSeekOrigin::soEnd), 3);
  EXPECT_EQ(s.Seek(-4, TSeekOrigin::soCurrent), 3);
  EXPECT_EQ(s.Seek(-3, TSeekOrigin::soCurrent), 0);
  EXPECT_FALSE(s.TrySeek(11, TSeekOrigin::soBeginning));
  EXPECT_TRUE(s.TrySeek(-2, TSeekOrigin::soEnd));
  EXPECT_EQ(s.Position(), 8);
  s.Rewind();
  EXPECT_EQ(s.Position(), 0);
  EXPECT_THROW(s.Seek(0, static_cast<TSeekOrigin>(7)), Exception);
}

TEST(PointerStream, StringReads) {
  // "a", U+00E9, U+1F600 as UTF-16LE: 4 code units.
  const uint8_t text[] = {'a', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, 'z'};
  TPointerStream s(text, sizeof(text));
  std::string str;
  EXPECT_TRUE(s.ReadString(str, 4));
  EXPECT_EQ(str, "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(s.Position(), 8);

  s.Rewind();
  s.Seek(4, TSeekOrigin::soBeginning);
  str = "keep?";
  EXPECT_FALSE(s.ReadString(str, 3));  // 5 bytes left, 6 needed
  EXPECT_EQ(str, "");
  EXPECT_EQ(s.Position(), 4);

  std::u16string wide;
  s.Rewind();
  EXPECT_TRUE(s.ReadWideString(wide, 2));
  EXPECT_EQ(wide, u"a\u00E9");
  std::string ansi;
  EXPECT_TRUE(s.ReadAnsiString(ansi, 5));
  EXPECT_EQ(ansi.size(), 5u);
  EXPECT_EQ(ansi.back(), 'z');
  // A length far beyond the block allocates nothing and fails.
  s.Rewind();
  EXPECT_FALSE(s.ReadAnsiString(ansi, 0xFFFFFFFFu));
  EXPECT_FALSE(s.ReadWideString(wide, 0xFFFFFFFFu));
  EXPECT_EQ(s.Position(), 0);
  EXPECT_FALSE(s.PeekAnsiString(ansi, 1));
}

}  // namespace
}  // namespace vm
