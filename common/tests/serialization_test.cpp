// The binary value format: golden bytes of every value kind, the reader's conversion table, text
// across the UTF-8/UTF-16 boundary, failures, and the writer's buffer growth.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/utils/serialization.h"
#include "platform/testsupport/files.h"

namespace vm {
namespace {

using vm::testing::Hex;

std::string Serialized(const std::function<void(TBinarySerializer&)>& aWrite) {
  TBinarySerializer s;
  aWrite(s);
  return s.AsRawByteString();
}

std::string ExceptionText(const std::function<void()>& aCall) {
  try {
    aCall();
  } catch (const EReadException& e) {
    return e.Message();
  }
  return "(no exception)";
}

struct Golden {
  const char* name;
  std::function<void(TBinarySerializer&)> write;
  const char* hex;
};

TEST(BinaryValueFormat, EveryKindHasItsGoldenBytes) {
  const uint8_t block[3] = {0xDE, 0xAD, 0x01};
  const std::vector<Golden> table = {
      {"Integer 1", [](auto& s) { s.WriteInteger(1); }, "69 01 00 00 00 7C"},
      {"Integer -2", [](auto& s) { s.WriteInteger(-2); }, "69 FE FF FF FF 7C"},
      {"empty U", [](auto& s) { s.WriteString(""); }, "55 00 00 00 00 7C"},
      {"U ab", [](auto& s) { s.WriteString("ab"); }, "55 04 00 00 00 61 00 62 00 7C"},
      {"null", [](auto& s) { s.WriteNull(); }, "30 7C"},
      {"Byte", [](auto& s) { s.WriteByte(0xFE); }, "42 FE 7C"},
      {"ShortInt", [](auto& s) { s.WriteShortInt(-1); }, "53 FF 7C"},
      {"AnsiChar", [](auto& s) { s.WriteAnsiChar('Z'); }, "61 5A 7C"},
      {"Boolean", [](auto& s) { s.WriteBoolean(true); s.WriteBoolean(false); }, "62 01 7C 62 00 7C"},
      {"WideChar", [](auto& s) { s.WriteWideChar(u'\u20AC'); }, "77 AC 20 7C"},
      {"Word", [](auto& s) { s.WriteWord(0x1234); }, "6D 34 12 7C"},
      {"SmallInt", [](auto& s) { s.WriteSmallInt(-2); }, "73 FE FF 7C"},
      {"Cardinal", [](auto& s) { s.WriteCardinal(0x12345678); }, "63 78 56 34 12 7C"},
      {"Single", [](auto& s) { s.WriteSingle(1.0f); }, "66 00 00 80 3F 7C"},
      {"Extended", [](auto& s) { s.WriteExtended(1.0); }, "45 00 00 00 00 00 00 F0 3F 7C"},
      {"Int64", [](auto& s) { s.WriteInt64(-1); }, "49 FF FF FF FF FF FF FF FF 7C"},
      {"UInt64", [](auto& s) { s.WriteUInt64(0x0102030405060708ull); }, "43 08 07 06 05 04 03 02 01 7C"},
      {"AnsiString", [](auto& s) { s.WriteAnsiString("hi"); }, "41 02 00 00 00 68 69 7C"},
      {"RawByteString", [](auto& s) { s.WriteRawByteString(std::string("\0\x7C", 2)); }, "72 02 00 00 00 00 7C 7C"},
      {"raw block", [&](auto& s) { s.WriteData(block, 3); }, "78 03 00 00 00 DE AD 01 7C"},
      {"empty raw block", [](auto& s) { s.WriteData(nullptr, 0); }, "78 00 00 00 00 7C"},
      {"U outside the BMP", [](auto& s) { s.WriteString("\xF0\x9F\x98\x80"); }, "55 04 00 00 00 3D D8 00 DE 7C"},
  };
  for (const auto& row : table) EXPECT_EQ(Hex(Serialized(row.write)), row.hex) << row.name;
}

// Which letters each typed reader takes, straight from the format's conversion table.
TEST(BinaryValueFormat, ReadersAcceptExactlyTheirLetters) {
  const uint8_t one = 1;
  const std::vector<std::pair<char, std::function<void(TBinarySerializer&)>>> sources = {
      {'0', [](auto& s) { s.WriteNull(); }},
      {'B', [](auto& s) { s.WriteByte(1); }},
      {'S', [](auto& s) { s.WriteShortInt(1); }},
      {'a', [](auto& s) { s.WriteAnsiChar('x'); }},
      {'b', [](auto& s) { s.WriteBoolean(true); }},
      {'w', [](auto& s) { s.WriteWideChar(u'x'); }},
      {'m', [](auto& s) { s.WriteWord(1); }},
      {'s', [](auto& s) { s.WriteSmallInt(1); }},
      {'c', [](auto& s) { s.WriteCardinal(1); }},
      {'i', [](auto& s) { s.WriteInteger(1); }},
      {'f', [](auto& s) { s.WriteSingle(1); }},
      {'E', [](auto& s) { s.WriteExtended(1); }},
      {'I', [](auto& s) { s.WriteInt64(1); }},
      {'C', [](auto& s) { s.WriteUInt64(1); }},
      {'A', [](auto& s) { s.WriteAnsiString("x"); }},
      {'U', [](auto& s) { s.WriteString("x"); }},
      {'r', [](auto& s) { s.WriteRawByteString("x"); }},
      {'x', [&](auto& s) { s.WriteData(&one, 1); }},
  };
  struct Target {
    char own;
    const char* accepts;
    std::function<void(TBinaryDeSerializer&)> read;
  };
  const std::vector<Target> targets = {
      {'B', "BS", [](auto& d) { d.ReadByte(); }},
      {'S', "BS", [](auto& d) { d.ReadShortInt(); }},
      {'a', "a", [](auto& d) { d.ReadAnsiChar(); }},
      {'b', "b", [](auto& d) { d.ReadBoolean(); }},
      {'w', "wa", [](auto& d) { d.ReadWideChar(); }},
      {'m', "msBS", [](auto& d) { d.ReadWord(); }},
      {'s', "smBS", [](auto& d) { d.ReadSmallInt(); }},
      {'c', "cimsBS", [](auto& d) { d.ReadCardinal(); }},
      {'i', "icmBsS", [](auto& d) { d.ReadInteger(); }},
      {'I', "ICcmBisS", [](auto& d) { d.ReadInt64(); }},
      {'C', "CIcimsBS", [](auto& d) { d.ReadUInt64(); }},
      {'f', "fBmcCSsiI", [](auto& d) { d.ReadSingle(); }},
      {'E', "EfBmcCSsiI", [](auto& d) { d.ReadExtended(); }},
      {'A', "Aa", [](auto& d) { d.ReadAnsiString(); }},
      {'r', "r", [](auto& d) { d.ReadRawByteString(); }},
      {'U', "UWAaw", [](auto& d) { d.ReadString(); }},
      {'x', "x", [](auto& d) { uint8_t b[4]; d.Read(b, 4); }},
      {'0', "0", [](auto& d) { d.ReadNull(); }},
  };
  for (const auto& t : targets) {
    for (const auto& [letter, write] : sources) {
      const std::string bytes = Serialized(write);
      TBinaryDeSerializer d(bytes);
      const bool accepted = std::string_view(t.accepts).find(letter) != std::string_view::npos;
      const std::string text = ExceptionText([&] { t.read(d); });
      if (accepted) {
        EXPECT_EQ(text, "(no exception)") << letter << " -> " << t.own;
        EXPECT_EQ(d.Remaining(), 0) << letter << " -> " << t.own;
      } else {
        EXPECT_EQ(text, std::string("Unable to convert \"") + letter + "\" to \"" + t.own + "\"");
      }
    }
  }
}

TEST(BinaryValueFormat, IntegerConversionsExtendByTheTable) {
  TBinarySerializer s;
  for (int k = 0; k < 4; ++k) s.WriteShortInt(-1);
  s.WriteSmallInt(-2);
  s.WriteSmallInt(-2);
  s.WriteInteger(-1);
  s.WriteCardinal(0xFFFFFFFFu);
  s.WriteWord(0xFFFF);
  s.WriteByte(0xFF);
  s.WriteUInt64(0x8000000000000001ull);
  s.WriteInt64(-3);
  s.WriteInteger(-7);
  const std::string bytes = s.AsRawByteString();
  TBinaryDeSerializer d(bytes);
  EXPECT_EQ(d.ReadCardinal(), 255u);
  EXPECT_EQ(d.ReadInteger(), -1);
  EXPECT_EQ(d.ReadInt64(), -1);
  EXPECT_EQ(d.ReadUInt64(), 255u);
  EXPECT_EQ(d.ReadWord(), 0xFFFE);        // "s" as is
  EXPECT_EQ(d.ReadCardinal(), 0xFFFEu);   // "s" zero-extended
  EXPECT_EQ(d.ReadUInt64(), 0xFFFFFFFFull);
  EXPECT_EQ(d.ReadInt64(), 0xFFFFFFFFll);  // "c" zero-extended
  EXPECT_EQ(d.ReadSmallInt(), -1);          // "m" as is
  EXPECT_EQ(d.ReadSmallInt(), 255);         // "B" zero-extended
  EXPECT_DOUBLE_EQ(d.ReadExtended(), 9223372036854775809.0);
  EXPECT_FLOAT_EQ(d.ReadSingle(), -3.0f);
  EXPECT_DOUBLE_EQ(d.ReadExtended(), -7.0);
  EXPECT_EQ(d.Remaining(), 0);
}

TEST(BinaryValueFormat, TextRoundTripsAcrossTheWire) {
  const std::vector<std::string> texts = {"", "plain", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC",
                                          "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                          "mixed \xF0\x9F\x98\x80 and \xF0\x90\x8D\x88 end"};
  for (const auto& text : texts) {
    const std::string bytes = Serialized([&](auto& s) { s.WriteString(text); });
    EXPECT_EQ(bytes.size(), 6 + 2 * Utf16Length(text));
    TBinaryDeSerializer d(bytes);
    EXPECT_EQ(d.ReadString(), text);
    TBinaryDeSerializer w(bytes);
    EXPECT_EQ(w.ReadWideString(), text);
  }
  // Other text kinds read as a string.
  const std::string more = Serialized([](auto& s) {
    s.WriteAnsiString("caf\xC3\xA9");
    s.WriteAnsiChar('q');
    s.WriteWideChar(u'\u00E9');
  });
  TBinaryDeSerializer d(more);
  EXPECT_EQ(d.ReadString(), "caf\xC3\xA9");
  EXPECT_EQ(d.ReadString(), "q");
  EXPECT_EQ(d.ReadString(), "\xC3\xA9");
}

TEST(BinaryValueFormat, DamagedTextFromTheWireIsReplacedOrRefused) {
  // "W" with a lone high surrogate, a letter, and a lone low surrogate.
  const std::string lone("W\x06\0\0\0\x00\xD8\x41\x00\x00\xDC|", 12);
  TBinaryDeSerializer d(lone);
  EXPECT_EQ(d.ReadString(), "\xEF\xBF\xBD" "A\xEF\xBF\xBD");
  // Half a code unit.
  const std::string odd("U\x03\0\0\0abc|", 9);
  TBinaryDeSerializer o(odd);
  EXPECT_EQ(ExceptionText([&] { o.ReadString(); }), "Read: Odd byte count 3 for a UTF-16 string");
  // Invalid UTF-8 in memory is written as U+FFFD, never as broken UTF-16.
  const std::string bytes = Serialized([](auto& s) { s.WriteString("a\xFF" "b"); });
  TBinaryDeSerializer r(bytes);
  EXPECT_EQ(r.ReadString(), "a\xEF\xBF\xBD" "b");
}

TEST(BinaryValueFormat, FailuresNameTheProblemAndLeaveWhatWasConsumed) {
  const std::string text = Serialized([](auto& s) { s.WriteString("ab"); });
  TBinaryDeSerializer d(text);
  EXPECT_EQ(ExceptionText([&] { d.ReadInteger(); }), "Unable to convert \"U\" to \"i\"");
  EXPECT_EQ(d.Position(), 5);  // the letter and the length only

  TBinaryDeSerializer empty(std::string_view{});
  EXPECT_EQ(ExceptionText([&] { empty.NextTokenType(); }), "InternalPeek: Insufficient data available");

  const std::string promised("U\x10\0\0\0ab|", 8);
  TBinaryDeSerializer p(promised);
  EXPECT_EQ(ExceptionText([&] { p.ReadString(); }), "InternalRead: Insufficient data available");
  const std::string huge("x\xFF\xFF\xFF\xFF", 5);
  TBinaryDeSerializer h(huge);
  uint8_t buf[8];
  EXPECT_EQ(ExceptionText([&] { h.Read(buf, 8); }), "InternalRead: Insufficient data available");

  const std::string noSeparator("i\x01\0\0\0#", 6);
  TBinaryDeSerializer n(noSeparator);
  EXPECT_EQ(ExceptionText([&] { n.ReadInteger(); }), "Expecting \"|\"");

  // A raw block never spills past the space it is read into; a shorter one fills only its bytes.
  const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
  const std::string blocks = Serialized([&](auto& s) {
    s.WriteData(src, 6);
    s.WriteData(src, 2);
  });
  TBinaryDeSerializer b(blocks);
  uint8_t small[4] = {9, 9, 9, 9};
  EXPECT_THAT(ExceptionText([&] { b.Read(small, 4); }), ::testing::HasSubstr("exceeds"));
  EXPECT_THAT(small, ::testing::ElementsAre(9, 9, 9, 9));
  const std::string second = blocks.substr(12);
  TBinaryDeSerializer b2(second);
  EXPECT_EQ(b2.Read(small, 4), 2);
  EXPECT_THAT(small, ::testing::ElementsAre(1, 2, 9, 9));
}

TEST(BinaryValueFormat, NextTokenTypePeeksWithoutConsuming) {
  const std::string bytes = Serialized([](auto& s) {
    s.WriteNull();
    s.WriteInt64(5);
  });
  TBinaryDeSerializer d(bytes);
  EXPECT_EQ(d.NextTokenType(), '0');
  d.ReadNull();
  EXPECT_EQ(d.NextTokenType(), 'I');
  EXPECT_EQ(d.ReadInt64(), 5);
}

TEST(BinaryValueFormat, WriterGrowsInSteps) {
  TBinarySerializer s;
  EXPECT_EQ(s.MaxSize(), 65536);
  std::vector<uint8_t> bytes(70000, 0xAB);
  s.InternalWrite(bytes.data(), 65536);
  EXPECT_EQ(s.MaxSize(), 65536);
  s.InternalWrite(bytes.data(), 1);
  EXPECT_EQ(s.MaxSize(), 131072);

  TBinarySerializer t;
  t.InternalWrite(bytes.data(), 65536);
  t.InternalWrite(bytes.data(), 70000);
  EXPECT_EQ(t.MaxSize(), 135536);
  EXPECT_EQ(t.Size(), 135536);
  EXPECT_EQ(t.GetBytes().size(), 135536u);
  t.WriteInteger(1);  // writing goes on after a copy was taken
  EXPECT_EQ(t.AsRawByteString().substr(135536), std::string("i\x01\0\0\0|", 6));
}

TEST(BinaryValueFormat, FloatsRoundTripExactly) {
  const double values[] = {0.0, -0.0, 1.5, -1e300, 5e-324, std::numeric_limits<double>::infinity()};
  for (double v : values) {
    const std::string bytes = Serialized([&](auto& s) { s.WriteExtended(v); });
    TBinaryDeSerializer d(bytes);
    const double back = d.ReadExtended();
    EXPECT_EQ(std::signbit(back), std::signbit(v));
    EXPECT_EQ(back, v);
  }
  const std::string single = Serialized([](auto& s) { s.WriteSingle(0.1f); });
  TBinaryDeSerializer d(single);
  EXPECT_EQ(d.ReadExtended(), static_cast<double>(0.1f));
}

TEST(X87Extended, ConvertsTheTenByteLayout) {
  struct Row {
    double value;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Row> rows = {
      {1.0, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
      {-2.5, {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0}},
      {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {std::numeric_limits<double>::infinity(), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}},
  };
  for (const auto& row : rows) {
    uint8_t out[10];
    DoubleToX87Extended(row.value, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 10), row.bytes) << row.value;
    EXPECT_EQ(X87ExtendedToDouble(row.bytes.data()), row.value);
  }
  for (double v : {3.141592653589793, -1e-310, 1.7976931348623157e308}) {
    uint8_t out[10];
    DoubleToX87Extended(v, out);
    EXPECT_EQ(X87ExtendedToDouble(out), v);
  }
  uint8_t nan[10];
  DoubleToX87Extended(std::numeric_limits<double>::quiet_NaN(), nan);
  EXPECT_TRUE(std::isnan(X87ExtendedToDouble(nan)));
}

}  // namespace
}  // namespace vm
