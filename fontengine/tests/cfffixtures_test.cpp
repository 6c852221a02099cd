// The CFF reader and the Type 2 interpreter on small built tables: the rules of widths, hint
// masks, subroutines and their limits, accented composites, the transient array, and damaged
// tables (truncated, wrong INDEX offset sizes, CID operators without ROS) that must end in a
// FontException, never in a crash or a long run.
#include <gtest/gtest.h>

#include "fontengine/tables/cff2table.h"
#include "fontengine/tables/cffwriter.h"
#include "fontengine/tables/tablecmap.h"

using namespace vm::fe;

namespace {

// A charstring or DICT from numbers and operators: numbers are operands, strings operator names.
struct TToken {
  // A literal 0 in a token list picks this constructor as an exact match, although 0 could also
  // convert to a null pointer, so zeros need no cast.
  TToken(int v) : value(v) {}  // NOLINT: operands read as numbers
  TToken(const char* op) : op(op) {}  // NOLINT
  int value = 0;
  // Tells the two kinds of token apart: null means the token is the number in value.
  const char* op = nullptr;
};
// Expands the tokens in order into one byte string. An operator name that the table lacks makes
// ops.at throw std::out_of_range, so a typo stops the test instead of building a wrong charstring.
std::vector<uint8_t> Charstring(std::initializer_list<TToken> aTokens) {
  // "mask" and "mask2" are no operators but the raw mask bytes that follow hintmask in the stream.
  static const std::map<std::string, std::vector<uint8_t>> ops = {
      {"hstem", {1}}, {"vstem", {3}}, {"vmoveto", {4}}, {"rlineto", {5}}, {"hlineto", {6}}, {"vlineto", {7}},
      {"rrcurveto", {8}}, {"callsubr", {10}}, {"return", {11}}, {"endchar", {14}}, {"hstemhm", {18}},
      {"hintmask", {19}}, {"rmoveto", {21}}, {"hmoveto", {22}}, {"callgsubr", {29}}, {"put", {12, 20}},
      {"get", {12, 21}}, {"add", {12, 10}}, {"bad", {12, 38}}, {"mask", {0xFF}}, {"mask2", {0xFF, 0xFF}},
      {"blend_", {16}}};
  std::vector<uint8_t> out;
  for (const TToken& t : aTokens) {
    if (t.op) {
      const auto& b = ops.at(t.op);
      out.insert(out.end(), b.begin(), b.end());
    } else {
      // Charstrings and DICTs share their number forms only up to 16 bits: byte 29 starts a 32-bit
      // operand in a DICT but is callgsubr in a charstring. Numbers in a charstring must therefore
      // stay within -32768 to 32767.
      WriteDictInteger(out, t.value);
    }
  }
  return out;
}

// Writes the offset in the five-byte form even when it is small, so a DICT's size is known before
// its offsets are. An empty aOp leaves a bare operand, as needed for the first of the two operands
// of Private.
void DictOffset(std::vector<uint8_t>& aOut, uint32_t aValue, std::initializer_list<uint8_t> aOp) {
  aOut.push_back(29);
  TBigEndianWriter(aOut).WriteUInt32(aValue);
  aOut.insert(aOut.end(), aOp);
}

// A one-font table: Top DICT (aTopExtra first), CharStrings, a Private DICT with the local Subrs
// right behind it, and the global Subrs.
std::vector<uint8_t> BuildCFF(const std::vector<std::vector<uint8_t>>& aGlyphs, const std::vector<std::vector<uint8_t>>& aSubrs = {},
                              const std::vector<std::vector<uint8_t>>& aGlobal = {}, const std::vector<uint8_t>& aTopExtra = {}) {
  TCFFIndex names, strings, global, glyphs, subrs;
  names.AddItem() = {'T'};
  for (const auto& g : aGlobal) global.AddItem() = g;
  for (const auto& g : aGlyphs) glyphs.AddItem() = g;
  for (const auto& g : aSubrs) subrs.AddItem() = g;
  // The Name INDEX is appended to the four header bytes, so its count lies at bytes 4 and 5 and
  // its offset size at byte 6. The damaged tables below rely on this position.
  std::vector<uint8_t> head{1, 0, 4, 4}, rest, glyphBytes, priv, subrBytes;
  names.SaveToBytes(head);
  strings.SaveToBytes(rest);
  global.SaveToBytes(rest);
  glyphs.SaveToBytes(glyphBytes);
  if (!aSubrs.empty()) {
    subrs.SaveToBytes(subrBytes);
    // The offset of Subrs counts from the start of the Private DICT, not of the table. Five
    // operand bytes and one operator byte make 6, the first byte behind the DICT.
    DictOffset(priv, 6, {19});  // Subrs right after this 6-byte Private DICT
  }
  std::vector<uint8_t> top = aTopExtra;
  // CharStrings takes 5 + 1 bytes, and Private, with its size and offset, 5 + 5 + 1. Without
  // aTopExtra the Top DICT has 17 bytes. Another operator added below must be counted here, or the
  // offsets point to wrong places.
  const size_t topSize = top.size() + 6 + 11;
  // The Top DICT holds offsets that depend on the size of its own INDEX. A dummy item of the same
  // length gives that size before the real values are known.
  TCFFIndex probe;
  probe.AddItem().resize(topSize);
  std::vector<uint8_t> probeBytes;
  probe.SaveToBytes(probeBytes);
  const auto glyphsAt = static_cast<uint32_t>(head.size() + probeBytes.size() + rest.size());
  DictOffset(top, glyphsAt, {17});
  // Private takes its size first and its offset second. Without local subroutines the size is 0
  // and the offset points at the end of the table.
  DictOffset(top, static_cast<uint32_t>(priv.size()), {});
  DictOffset(top, glyphsAt + static_cast<uint32_t>(glyphBytes.size()), {18});
  TCFFIndex topIndex;
  topIndex.AddItem() = top;
  std::vector<uint8_t> out = head;
  topIndex.SaveToBytes(out);
  // The order must match the sums above: the String and Global Subr INDEXes count as part of rest
  // before glyphsAt, and the Private DICT follows the CharStrings directly.
  for (const auto* part : {&rest, &glyphBytes, &priv, &subrBytes}) out.insert(out.end(), part->begin(), part->end());
  return out;
}

// Keeps what the interpreter hands over, in order of arrival. Points are copied because a span
// owns nothing. The lists grow from one drawing to the next, so a test needs a new sink for each
// glyph it checks.
class TRecordingSink : public ICFFOutlineSink {
 public:
  void AddContour(std::span<const TCFFPoint> aPoints) override { Contours.emplace_back(aPoints.begin(), aPoints.end()); }
  void AddComponent(int32_t aGlyph, int32_t aX, int32_t aY) override { Components.push_back({aGlyph, aX, aY}); }
  std::vector<std::vector<TCFFPoint>> Contours;
  std::vector<std::array<int32_t, 3>> Components;
};

// Draws glyph 0 of aTable; the FontException's text, or "" when it drew.
std::string Draw(const std::vector<uint8_t>& aTable, TRecordingSink& aSink, const TTableCmap* aCmap = nullptr) {
  // Loading and drawing share one try block, so a case can expect an error from either step. An
  // exception of another type passes through and fails the test.
  try {
    TTableCFF cff;
    cff.LoadFromBytes(aTable);
    cff.GetGlyphOutlines(0, aCmap, aSink);
    return "";
  } catch (const FontException& e) {
    return e.what();
  }
}

std::vector<std::vector<uint8_t>> Nested(int aDepth) {
  // Subroutine i calls subroutine i + 1 (numbers biased by -107); the last one returns.
  std::vector<std::vector<uint8_t>> subrs;
  // For a depth of 3 this gives "-106 callsubr return", "-105 callsubr return" and "return". The
  // bias of 107 holds for fewer than 1240 subroutines, and a caller starts the chain with -107,
  // which is subroutine 0.
  for (int i = 0; i < aDepth; ++i)
    subrs.push_back(i + 1 < aDepth ? Charstring({i + 1 - 107, "callsubr", "return"}) : Charstring({"return"}));
  return subrs;
}

// One glyph and its expected result. The error is a part of the message, not the whole text, and
// contours are compared for failing cases too, which therefore list none.
struct TDrawCase {
  const char* name;
  std::vector<uint8_t> table;
  const char* error;  // "" when the glyph draws
  std::vector<std::vector<TCFFPoint>> contours;
};

TEST(Type2Interpreter, WidthsHintsSubroutinesAndOperatorsFollowTheirRules) {
  const TCFFPoint o{0, 0, true};
  // Subroutine i calls subroutine i + 1 sixty times: 60^9 calls without a work limit.
  std::vector<std::vector<uint8_t>> bomb(10, Charstring({"return"}));
  // The chain is ten subroutines deep, which the depth limit allows, as the case "ten nested
  // subroutines" shows. It is thus the limit on work that has to stop this one.
  for (int i = 0; i < 9; ++i) {
    // Drops the "return" put in as a filler, which would otherwise end the subroutine before its
    // first call. The last subroutine keeps it.
    bomb[i].clear();
    for (int k = 0; k < 60; ++k) {
      const auto call = Charstring({i + 1 - 107, "callsubr"});
      bomb[i].insert(bomb[i].end(), call.begin(), call.end());
    }
    bomb[i].push_back(11);
  }
  std::vector<TToken> many;
  // An operand more than the first stack-clearing operator needs is the width, so hmoveto accepts
  // two and fails on three. In the mask cases, 10 20 30 40 are two stems and the 20 30 left before
  // hintmask is an implied third: one mask byte. 18 operands are nine stems: two bytes. A wrong
  // count would leave a 0xFF in the stream, where it starts a five-byte number and swallows the
  // operands behind it.
  const std::vector<TDrawCase> cases = {
      {"a width before hmoveto", BuildCFF({Charstring({500, 100, "hmoveto", "endchar"})}), "", {{{100, 0, true}}}},
      {"three operands before hmoveto", BuildCFF({Charstring({500, 100, 10, "hmoveto", "endchar"})}), "Problem!", {}},
      {"a width before rmoveto", BuildCFF({Charstring({500, 10, 20, "rmoveto", "endchar"})}), "", {{{10, 20, true}}}},
      {"an explicit closing line is dropped",
       BuildCFF({Charstring({0, 0, "rmoveto", 100, 0, "rlineto", 0, 100, "rlineto", -100, 0, "rlineto", 0, -100, "rlineto", "endchar"})}),
       "", {{o, {100, 0, true}, {100, 100, true}, {0, 100, true}}}},
      {"a hint mask of one byte after three stems",
       BuildCFF({Charstring({10, 20, 30, 40, "hstemhm", 20, 30, "hintmask", "mask", 0, 0, "rmoveto", 5, 0, "rlineto", "endchar"})}),
       "", {{o, {5, 0, true}}}},
      {"a hint mask of two bytes after nine stems",
       BuildCFF({Charstring({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, "hstemhm", "hintmask", "mask2", 0, 0,
                             "rmoveto", 5, 0, "rlineto", "endchar"})}),
       "", {{o, {5, 0, true}}}},
      {"ten nested subroutines", BuildCFF({Charstring({-107, "callsubr", "endchar"})}, Nested(10)), "", {}},
      {"eleven nested subroutines", BuildCFF({Charstring({-107, "callsubr", "endchar"})}, Nested(11)),
       "Subroutine stack limit exceeedd 10", {}},
      {"a global subroutine", BuildCFF({Charstring({-107, "callgsubr", "endchar"})}, {}, {Charstring({0, 7, "rmoveto", "return"})}),
       "", {{{0, 7, true}}}},
      {"a subroutine beyond the INDEX", BuildCFF({Charstring({5, "callsubr", "endchar"})}, Nested(1)), "does not exist", {}},
      {"subroutines that multiply the work", BuildCFF({Charstring({-107, "callsubr", "endchar"})}, bomb),
       "too much work", {}},
      {"endchar with two operands", BuildCFF({Charstring({1, 2, "endchar"})}), "Expected empty stack but still 2 items left", {}},
      {"endchar with a width only", BuildCFF({Charstring({1, "endchar"})}), "", {}},
      {"put and get", BuildCFF({Charstring({3, 7, "put", 7, "get", 0, "rmoveto", "endchar"})}), "", {{{3, 0, true}}}},
      {"put outside the transient array", BuildCFF({Charstring({3, 40, "put", "endchar"})}), "is not 0 to 31", {}},
      {"an arithmetic operator", BuildCFF({Charstring({1, 2, "add", "endchar"})}), "Arithmetic Operators not implemented yet!", {}},
      {"an escape beyond the operators", BuildCFF({Charstring({"bad"})}), "Wrong Type 2 Operator bytes 12 38", {}},
      {"49 operands", BuildCFF({[] {
         std::vector<uint8_t> c;
         // The Type 2 stack holds 48 operands, so the last value, 48, is the one too many. No
         // operator follows, so the push itself has to fail.
         for (int i = 0; i < 49; ++i) WriteDictInteger(c, i);
         return c;
       }()}),
       "Stack overflow", {}},
      {"a charstring cut inside an operand", BuildCFF({{28, 1}}), "ends inside an operand", {}},
      {"two contours", BuildCFF({Charstring({0, 0, "rmoveto", 5, 0, "rlineto", 10, 10, "rmoveto", 0, 5, "rlineto", "endchar"})}),
       "", {{o, {5, 0, true}}, {{15, 10, true}, {15, 15, true}}}},
      // A glyph that fails hands over none of the contours drawn before.
      {"a contour before an arithmetic operator",
       BuildCFF({Charstring({0, 0, "rmoveto", 5, 0, "rlineto", 10, 10, "rmoveto", 1, 2, "add", "endchar"})}),
       "Arithmetic Operators not implemented yet!", {}},
  };
  for (const TDrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sink per case, as contours left from the case before would break the comparison.
    TRecordingSink sink;
    const std::string error = Draw(c.table, sink);
    // An empty expected text needs its own branch: find("") succeeds in any string, so a failing
    // glyph would pass as drawn. Otherwise the text must occur in the message letter by letter,
    // spelling included.
    if (*c.error) EXPECT_NE(error.find(c.error), std::string::npos) << error;
    else EXPECT_EQ(error, "");
    EXPECT_EQ(sink.Contours, c.contours);
  }
}

TEST(Type2Interpreter, AccentedCompositesTakeTheirGlyphsFromTheCmap) {
  // endchar adx ady bchar achar: 'A' (65) with the acute accent (StandardEncoding 194, U+00B4).
  const auto table = BuildCFF({Charstring({300, 40, 65, 194, "endchar"})});
  // Builds a cmap with a single format 12 subtable that maps U+0041 to glyph 5 and, with aAccent,
  // U+00B4 to glyph 9.
  auto cmapWith = [](TTableCmap& cmap, bool aAccent) {
    std::vector<uint8_t> t;
    TBigEndianWriter w(t);
    for (uint32_t v : {0u, 1u, 3u, 1u}) w.WriteUInt16(static_cast<uint16_t>(v));
    // The subtable starts behind the 4-byte header and one 8-byte encoding record, at 12.
    w.WriteUInt32(12);
    for (uint32_t v : {12u, 0u}) w.WriteUInt16(static_cast<uint16_t>(v));
    // Length, language and number of groups. The length is 16 header bytes plus 12 per group: 28
    // for one group, 40 for two. It must change together with the group count.
    for (uint32_t v : {28u + (aAccent ? 12u : 0u), 0u, aAccent ? 2u : 1u}) w.WriteUInt32(v);
    for (uint32_t v : {0x41u, 0x41u, 5u}) w.WriteUInt32(v);
    if (aAccent)
      for (uint32_t v : {0xB4u, 0xB4u, 9u}) w.WriteUInt32(v);
    cmap.LoadFromBytes(t);
  };
  TTableCmap both, baseOnly;
  cmapWith(both, true);
  cmapWith(baseOnly, false);
  TRecordingSink sink;
  EXPECT_EQ(Draw(table, sink, &both), "");
  // The base glyph comes first, at the origin, then the accent at adx 300 and ady 40. The table
  // itself has only glyph 0, so 5 and 9 are numbers passed on to the sink, not outlines looked up
  // here.
  EXPECT_EQ(sink.Components, (std::vector<std::array<int32_t, 3>>{{5, 0, 0}, {9, 300, 40}}));
  TRecordingSink failed;
  // The message names the accent's code before the base's, the reverse of their order in the
  // charstring.
  EXPECT_EQ(Draw(table, failed, &baseOnly), "CFF - Can't create composite for encodings 194 and 65.");
}

TEST(CFFReader, SubroutineBiasFollowsTheSubroutineCount) {
  // The pairs sit on both sides of each step: 1239 and 1240, 33899 and 33900.
  for (const auto& [count, bias] : std::vector<std::pair<int, int>>{{100, 107}, {1239, 107}, {1240, 1131}, {33899, 1131}, {33900, 32768}}) {
    TCFFSubroutines s;
    // Empty items are enough, since the bias depends on the count and not on the contents.
    for (int i = 0; i < count; ++i) s.AddItem();
    s.CalculateBias(2);
    EXPECT_EQ(s.Bias(), bias) << count;
    // Type 1 charstrings number their subroutines without a bias. The second call must also
    // replace the value left by the first.
    s.CalculateBias(1);
    EXPECT_EQ(s.Bias(), 0);
  }
}

TEST(CFFReader, DamagedTablesEndInAFontException) {
  // Two local subroutines give the table a Private DICT and a Subrs INDEX, so the truncations
  // below also cut through these.
  const std::vector<uint8_t> good = BuildCFF({Charstring({0, 0, "rmoveto", 10, 10, "rlineto", "endchar"})}, Nested(2));
  std::vector<uint8_t> offSize5 = good;
  // Byte 6 follows the four header bytes and the two-byte count.
  offSize5[6] = 5;  // the Name INDEX's offSize
  std::vector<uint8_t> major2 = good;
  major2[0] = 2;
  std::vector<uint8_t> ros;  // ROS with three operands
  for (int v : {391, 392, 0}) WriteDictInteger(ros, v);
  ros.insert(ros.end(), {12, 30});
  std::vector<uint8_t> fdSelectWithoutRos;
  DictOffset(fdSelectWithoutRos, 4, {12, 37});
  std::vector<uint8_t> fdSelectFormat4 = ros;
  DictOffset(fdSelectFormat4, 0, {12, 37});  // offset 0 is not followed; patched below
  std::vector<uint8_t> badEscape{12, 39};
  // Expected to load, whereas the unknown two-byte escape above must fail.
  std::vector<uint8_t> strayByte{9};
  std::vector<uint8_t> matrix;
  // Six decimals of 1/2048 fall a little short: 0.000488281 * 2048 = 0.999999488, which is 1 only
  // after rounding.
  for (double v : {0.000488281, 0.0, 0.0, 0.000488281, 0.0, 0.0}) WriteDictReal(matrix, v);
  matrix.insert(matrix.end(), {12, 7});

  struct TCase {
    const char* name;
    std::vector<uint8_t> table;
    const char* error;
  };
  const std::vector<TCase> cases = {
      {"an empty table", {}, "Invalid CFF header"},
      {"major version 2", major2, "Invalid CFF header"},
      {"an INDEX offset size of 5", offSize5, "offset size 5"},
      {"FDSelect without ROS", BuildCFF({Charstring({"endchar"})}, {}, {}, fdSelectWithoutRos),
       "CFF font not marked containing CID data, yet an FDSelect operator exists"},
      {"a Top DICT escape 12 39", BuildCFF({Charstring({"endchar"})}, {}, {}, badEscape), "Wrong DICT bytes 12 39"},
      {"a stray byte in the Top DICT", BuildCFF({Charstring({"endchar"})}, {}, {}, strayByte), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCFFFont font;
    try {
      font.LoadFromBytes(c.table);
      // Reached only when the table loaded, so this fails a case that should have thrown.
      EXPECT_STREQ(c.error, "");
    } catch (const FontException& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      // The check above matches any message when the expected text is empty. This one catches a
      // table that should have loaded but threw.
      EXPECT_STRNE(c.error, "");
    }
  }
  // Every truncation of a good table ends in a FontException or reads.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    TTableCFF cff;
    try {
      cff.LoadFromBytes(std::span(good.data(), cut));
      TRecordingSink sink;
      // A shortened table may load without glyphs, and then there is no glyph 0 to ask for.
      if (cff.GlyphCount() > 0) cff.GetGlyphOutlines(0, nullptr, sink);
    } catch (const FontException&) {
    }
  }
  // A FontMatrix of 1/2048 with 2048 units per em is the identity after rounding.
  TTableCFF scaled;
  // Set before the load because the FontMatrix is scaled by it.
  scaled.UnitsPerEm = 2048;
  scaled.LoadFromBytes(BuildCFF({Charstring({"endchar"})}, {}, {}, matrix));
  EXPECT_TRUE(IsIdentityMatrix(scaled.FirstFont()->Matrix2));
  TTableCFF plain;
  plain.LoadFromBytes(good);
  EXPECT_EQ(plain.GlyphName(0), "");  // no charset: no names
  EXPECT_EQ(plain.FirstFont()->Subrs.Bias(), 107);
}

TEST(CFFWriter, EncoderPacksOperatorsAndIndexesChooseTheirOffsetSize) {
  // The square starting at its corner: vmoveto 0, then one hlineto 100 100 -100 (the closing
  // line is implied), endchar; a width differing from the default goes in front.
  const std::vector<std::vector<TCFFPoint>> square = {{{0, 0, true}, {100, 0, true}, {100, 100, true}, {0, 100, true}}};
  // A width equal to the default of 500 is left out. In the next check 600 differs, so it is
  // written as its distance from the nominal width: 600 - 550 = 50.
  EXPECT_EQ(EncodeType2Charstring(square, 500, 500, 0), Charstring({0, "vmoveto", 100, 100, -100, "hlineto", "endchar"}));
  EXPECT_EQ(EncodeType2Charstring(square, 600, 500, 550), Charstring({50, 0, "vmoveto", 100, 100, -100, "hlineto", "endchar"}));
  std::vector<TCFFPoint> zigzag{{0, 0, true}};
  // Each step moves by 1 in x and by 1 or -1 in y, so neither hlineto nor vlineto fits and the
  // encoder has to use rlineto.
  for (int i = 1; i <= 50; ++i) zigzag.push_back({static_cast<double>(i), static_cast<double>(i % 2), true});
  const auto encoded = EncodeType2Charstring({zigzag}, 0, 0, 0);
  size_t rlinetos = 0;
  TRecordingSink sink;
  // Drawing the encoded glyph again checks that splitting the lines over several operators loses
  // no point.
  EXPECT_EQ(Draw(BuildCFF({encoded}), sink), "");
  ASSERT_EQ(sink.Contours.size(), 1u);
  EXPECT_EQ(sink.Contours[0], zigzag);
  // Counting bytes of value 5 works because the operands here are -1, 0 and 1, encoded as 138, 139
  // and 140, so none of them looks like rlineto. The 50 lines need 100 operands, and 48 fit on the
  // stack at once.
  for (size_t i = 0; i < encoded.size(); ++i) rlinetos += encoded[i] == 5;
  EXPECT_EQ(rlinetos, 3u);  // 48, 48 and 4 operands
  for (const auto& [items, offSize] : std::vector<std::pair<int, int>>{{255, 1}, {256, 2}}) {
    TCFFIndex index;
    for (int i = 0; i < items; ++i) index.AddItem();
    std::vector<uint8_t> bytes;
    index.SaveToBytes(bytes);
    // The offset size is the third byte, behind the two-byte count.
    EXPECT_EQ(bytes[2], offSize) << items;
  }
  TCFFFont two;
  two.AddEntry();
  two.AddEntry();
  // Answers every question with nothing. It fills the parameter of SaveCFFTable, which is expected
  // to refuse a font set with two entries.
  class TNone : public ICFFGlyphSource {
    int32_t GlyphCount() const override { return 0; }
    std::string GlyphName(int32_t) const override { return {}; }
    int32_t AdvanceWidth(int32_t) const override { return 0; }
    std::vector<std::vector<TCFFPoint>> Contours(int32_t) const override { return {}; }
  } none;
  EXPECT_THROW(SaveCFFTable(two, none), FontException);
}

}  // namespace

// ---- CFF2 ----

namespace {

// Builds a CFF2 INDEX, whose count has 32 bits. Offsets have a fixed size of 4, so the length
// depends on the number and sizes of the items: 5 + 4 * (count + 1) + data bytes.
std::vector<uint8_t> Index32(const std::vector<std::vector<uint8_t>>& aItems) {
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  w.WriteUInt32(static_cast<uint32_t>(aItems.size()));
  // An empty INDEX is the count alone, 4 bytes, without offset size or offsets.
  if (aItems.empty()) return out;
  w.WriteUInt8(4);
  uint32_t offset = 1;
  w.WriteUInt32(offset);
  // Offsets start at 1 and there is one more than there are items, each marking an end. Items of 3
  // and 2 bytes give 1, 4, 6.
  for (const auto& item : aItems) w.WriteUInt32(offset += static_cast<uint32_t>(item.size()));
  for (const auto& item : aItems) w.WriteBytes(item);
  return out;
}

// The tests fill this with designated initializers, which must follow the order of declaration, so
// moving a field breaks them.
struct TCFF2Parts {
  std::vector<std::vector<uint8_t>> glyphs, subrs, fontDicts = {{}};  // an empty entry: the default Font DICT
  std::vector<uint8_t> topExtra, fdSelect;
  // These change the header's values but not the layout: BuildCFF2 writes five header bytes
  // whatever headerSize says.
  int major = 2, headerSize = 5;
};

// Header | Top DICT | empty Global Subrs | CharStrings | FDArray | Private DICT (Subrs behind it) |
// FDSelect. Each Font DICT given as empty gets a Private operator pointing at the one Private DICT.
std::vector<uint8_t> BuildCFF2(const TCFF2Parts& p) {
  // CharStrings takes 5 + 1 bytes; FDArray and FDSelect have two-byte operators and take 5 + 2
  // each. With no extras and no FDSelect the Top DICT has 13 bytes, the Global Subrs start at 18
  // and the CharStrings at 22.
  const size_t topSize = p.topExtra.size() + 6 + 7 + (p.fdSelect.empty() ? 0 : 7);
  const size_t globalAt = 5 + topSize;
  const std::vector<uint8_t> global = Index32({}), glyphs = Index32(p.glyphs);
  const size_t glyphsAt = globalAt + global.size();
  std::vector<uint8_t> priv;
  const std::vector<uint8_t> subrs = Index32(p.subrs);
  if (!p.subrs.empty()) DictOffset(priv, 6, {19});
  std::vector<std::vector<uint8_t>> fonts;
  // The FDArray's size does not depend on the Private offset's value (5-byte operands).
  auto fontDicts = [&](uint32_t aPrivateAt) {
    fonts.clear();
    for (const auto& f : p.fontDicts) {
      // A first byte of 0xFE is this builder's own mark for a Font DICT without bytes, since an
      // empty entry already stands for the default one. The mark is not written to the table.
      if (!f.empty() && f[0] == 0xFE) {
        fonts.emplace_back();  // a Font DICT of no bytes
        continue;
      }
      std::vector<uint8_t> d = f;
      DictOffset(d, static_cast<uint32_t>(priv.size()), {});
      DictOffset(d, aPrivateAt, {18});
      fonts.push_back(d);
    }
    return Index32(fonts);
  };
  const size_t fdArrayAt = glyphsAt + glyphs.size();
  // The first call, with offset 0, only measures the FDArray; the second writes it with the real
  // offset.
  const size_t privateAt = fdArrayAt + fontDicts(0).size();
  const std::vector<uint8_t> fdArray = fontDicts(static_cast<uint32_t>(privateAt));
  // The subroutines count only when they are written: Index32 returns 4 bytes even for an empty
  // list, which would shift this offset.
  const size_t fdSelectAt = privateAt + priv.size() + (p.subrs.empty() ? 0 : subrs.size());
  std::vector<uint8_t> top = p.topExtra;
  DictOffset(top, static_cast<uint32_t>(glyphsAt), {17});
  DictOffset(top, static_cast<uint32_t>(fdArrayAt), {12, 36});
  if (!p.fdSelect.empty()) DictOffset(top, static_cast<uint32_t>(fdSelectAt), {12, 37});
  std::vector<uint8_t> out{static_cast<uint8_t>(p.major), 0, static_cast<uint8_t>(p.headerSize)};
  TBigEndianWriter(out).WriteUInt16(static_cast<uint16_t>(top.size()));
  // The order must match the offsets computed above, with the Subrs directly behind the Private
  // DICT and the FDSelect last.
  for (const std::vector<uint8_t>* part : std::initializer_list<const std::vector<uint8_t>*>{&top, &global, &glyphs, &fdArray, &priv}) out.insert(out.end(), part->begin(), part->end());
  if (!p.subrs.empty()) out.insert(out.end(), subrs.begin(), subrs.end());
  out.insert(out.end(), p.fdSelect.begin(), p.fdSelect.end());
  return out;
}

// One region whose scalar is aScalar; the delta is scalar times the sum of the deltas.
class TOneRegion : public ICFF2Blend {
 public:
  explicit TOneRegion(double aScalar) : fScalar(aScalar) {}
  // Index 0 is the only variation data. With one region, each blended value carries one delta,
  // which fixes how many operands blend takes from the stack.
  int32_t RegionCount(int32_t aIndex) const override { return aIndex == 0 ? 1 : -1; }
  int32_t Delta(int32_t, std::span<const int32_t> aDeltas) const override {
    double sum = 0;
    // With a scalar of 0.5, a delta of 10 gives 5 and one of -20 gives -10. The sum is rounded
    // once, at the end.
    for (int32_t d : aDeltas) sum += d * fScalar;
    return static_cast<int32_t>(RoundValue(sum));
  }

 private:
  double fScalar;
};

std::string DrawCFF2(const std::vector<uint8_t>& aTable, TRecordingSink& aSink, const ICFF2Blend* aBlend = nullptr, int32_t aGlyph = 0) {
  try {
    TCFF2Font font;
    font.LoadFromBytes(aTable);
    font.GetGlyphOutline(aGlyph, aBlend, aSink);
    return "";
  } catch (const FontException& e) {
    return e.what();
  }
}

}  // namespace

TEST(CFF2Interpreter, BlendStemsSubroutinesAndThePointsOfAContour) {
  const TCFFPoint o{0, 0, true};
  // 100 and 200 blended with deltas 10 and -20, as the moveto's operands, then a line.
  const auto blended = BuildCFF2({{Charstring({100, 200, 10, -20, 2, "blend_", "rmoveto", 50, 0, "rlineto"})}});
  struct TCase {
    const char* name;
    std::vector<uint8_t> table;
    // A negative value means that no blend object is passed at all, which differs from 0, where
    // the region exists but adds nothing.
    double scalar;
    const char* error;
    std::vector<std::vector<TCFFPoint>> contours;
  };
  // The points a and b are the defaults. At one half, 100 + 5 and 200 - 10 give c, and d lies 50
  // to its right.
  const TCFFPoint a{100, 200, true}, b{150, 200, true}, c{105, 190, true}, d{155, 190, true};
  // CFF2 charstrings have no endchar, so the glyph ends with its bytes. A final point equal to the
  // first is kept here, unlike in the CFF test above. In the 16.16 case, 0xFF95 with a zero
  // fraction is exactly -107, a valid number for subroutine 0, yet it must be refused because of
  // its form.
  const std::vector<TCase> cases = {
      {"blend at the default location", blended, 0, "", {{a, b}}},
      {"blend at the region's peak scaled by one half", blended, 0.5, "", {{c, d}}},
      {"a closed square ends on its first point",
       BuildCFF2({{Charstring({0, 0, "rmoveto", 10, 0, "rlineto", 0, 10, "rlineto", -10, 0, "rlineto", 0, -10, "rlineto"})}}), 0, "",
       {{o, {10, 0, true}, {10, 10, true}, {0, 10, true}, o}}},
      {"an open square closes on its last point",
       BuildCFF2({{Charstring({0, 0, "rmoveto", 10, 0, "rlineto", 0, 10, "rlineto", -10, 0, "rlineto"})}}), 0, "",
       {{o, {10, 0, true}, {10, 10, true}, {0, 10, true}}}},
      // hstem counts: 2 + 1 implied stems, one mask byte, which must not be read as an operand.
      {"hstem stems count for the hint mask",
       BuildCFF2({{Charstring({10, 20, 30, 40, "hstem", 20, 30, "hintmask", "mask", 0, 0, "rmoveto", 5, 0, "rlineto"})}}), 0, "",
       {{o, {5, 0, true}}}},
      {"a hint mask without stems skips one byte",
       BuildCFF2({{Charstring({"hintmask", "mask", 0, 0, "rmoveto", 5, 0, "rlineto"})}}), 0, "", {{o, {5, 0, true}}}},
      {"ten nested subroutines", BuildCFF2({.glyphs = {Charstring({-107, "callsubr"})}, .subrs = Nested(10)}), 0, "", {}},
      {"eleven nested subroutines", BuildCFF2({.glyphs = {Charstring({-107, "callsubr"})}, .subrs = Nested(11)}), 0,
       "Subroutine stack limit exceeded 10", {}},
      {"a subroutine number in 16.16", BuildCFF2({.glyphs = {{255, 0xFF, 0x95, 0, 0, 10}}, .subrs = Nested(1)}), 0,
       "Stack contains float, expect Integer", {}},
      {"blend without variation data", blended, -1, "Item variation data 0 does not exist", {}},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.name);
    TRecordingSink sink;
    const TOneRegion region(k.scalar);
    const std::string error = DrawCFF2(k.table, sink, k.scalar < 0 ? nullptr : &region);
    if (*k.error) {
      EXPECT_NE(error.find(k.error), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(sink.Contours, k.contours);
    }
  }
}

TEST(CFF2Reader, HeadersMatricesSelectorsAndFontDicts) {
  std::vector<uint8_t> matrix, skewed;
  for (double v : {0.0005, 0.0, 0.0, 0.0005, 0.0, 0.0}) WriteDictReal(matrix, v);
  matrix.insert(matrix.end(), {12, 7});
  // The third value, 0.1, makes x depend on y, so this is no plain scaling.
  for (double v : {0.001, 0.0, 0.1, 0.001, 0.0, 0.0}) WriteDictReal(skewed, v);
  skewed.insert(skewed.end(), {12, 7});
  const std::vector<uint8_t> glyph = Charstring({0, 0, "rmoveto", 1, 0, "rlineto"});
  struct TCase {
    const char* name;
    TCFF2Parts parts;
    const char* error;
  };
  // The format 3 selector covers glyph 0 of two glyphs. The table must load and glyph 0 must draw;
  // the gap shows up only when glyph 1 is asked for, below.
  std::vector<TCase> cases = {
      {"major version 1", {.glyphs = {glyph}, .major = 1}, "Invalid CFF2 header"},
      {"header size 4", {.glyphs = {glyph}, .headerSize = 4}, "Invalid CFF2 header"},
      {"a uniform FontMatrix", {.glyphs = {glyph}, .topExtra = matrix}, ""},
      {"a skewed FontMatrix", {.glyphs = {glyph}, .topExtra = skewed}, "Invalid matrix"},
      {"FDSelect format 1", {.glyphs = {glyph}, .fdSelect = {1, 0}}, "Invalid FontDICTSelect Format"},
      {"FDSelect format 3 past its glyphs", {.glyphs = {glyph, glyph}, .fdSelect = {3, 0, 1, 0, 0, 0, 0, 1}}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TRecordingSink sink;
    const std::string error = DrawCFF2(BuildCFF2(c.parts), sink);
    if (*c.error)
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    else
      EXPECT_EQ(error, "");
  }
  // Glyph 1 lies at the sentinel of the only range: no Font DICT.
  TRecordingSink sink;
  EXPECT_EQ(DrawCFF2(BuildCFF2({.glyphs = {glyph, glyph}, .fdSelect = {3, 0, 1, 0, 0, 0, 0, 1}}), sink, nullptr, 1),
            "TFontDICTSelect.GetFontDICTIndex failed");
  // A Font DICT of no bytes keeps its place: the second one still has the subroutines.
  TCFF2Font font;
  // The first entry becomes a Font DICT of no bytes, the second gets the default Private operator.
  font.LoadFromBytes(BuildCFF2({.glyphs = {glyph}, .subrs = Nested(2), .fontDicts = {{0xFE}, {}}}));
  // Stops the test here if the count is wrong, since the next lines index both entries.
  ASSERT_EQ(font.PrivateDicts.size(), 2u);
  EXPECT_EQ(font.PrivateDicts[0].Subrs.Count(), 0);
  EXPECT_EQ(font.PrivateDicts[1].Subrs.Count(), 2);
  // Every truncation ends in a FontException or reads.
  const auto good = BuildCFF2({.glyphs = {glyph}, .subrs = Nested(2), .fdSelect = {0, 0}});
  for (size_t cut = 0; cut < good.size(); ++cut) {
    TRecordingSink s;
    (void)DrawCFF2(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut)), s);
  }
}
