// Glyph-name lists typed by the user: runs detected between two names, texts expanded to one entry
// per glyph and lists compressed back into ranges.
#include <gtest/gtest.h>

#include "fontengine/core/fontdatatypes.h"
#include "fontengine/unicode/glyphnamelists.h"

using namespace vm::fe;

namespace {

// The result starts with an entry of its own, so a call that appended to the list instead of
// replacing it would fail the comparisons.
std::vector<std::u16string> Expand(std::u16string_view text, bool* complete = nullptr) {
  std::vector<std::u16string> out{u"left over"};
  const bool ok = ExpandGlyphNameList(text, out);
  if (complete) *complete = ok;
  return out;
}

std::string Joined(const std::vector<std::u16string>& list) {
  std::string r;
  // The separator is written only once r holds text, so an empty first entry would leave no trace
  // in the joined result.
  for (const auto& e : list) r += (r.empty() ? "" : "|") + ToUtf8(e);
  return r;
}

TEST(GlyphNameLists, DetectsRunsOfEachKind) {
  // For hex and decimal runs, length is the number of digits a member is written with: $41 counts
  // four although two were typed, and 08 counts two, which keeps the zero in 09.
  struct Case {
    const char16_t *first, *last;
    TLoopType type;
    int32_t length, from, to;
    const char16_t *before, *after;
  } cases[] = {
      {u"uni0041", u"uni005A", TLoopType::ltHex, 4, 0x41, 0x5A, u"uni", u""},
      {u"uni0041.sc", u"uni0043.sc", TLoopType::ltHex, 4, 0x41, 0x43, u"uni", u".sc"},
      {u"u1F600", u"u1F602", TLoopType::ltHex, 5, 0x1F600, 0x1F602, u"u", u""},
      {u"u0041", u"u0043", TLoopType::ltHex, 4, 0x41, 0x43, u"u", u""},
      {u"$41", u"$43", TLoopType::ltHex, 4, 0x41, 0x43, u"$", u""},
      {u"0x41", u"0x43", TLoopType::ltHex, 4, 0x41, 0x43, u"0x", u""},
      {u"a.sc", u"c.sc", TLoopType::ltChar, 1, 'a', 'c', u"", u".sc"},
      {u"f", u"i", TLoopType::ltChar, 1, 'f', 'i', u"", u""},
      {u"08", u"11", TLoopType::ltNumber, 2, 8, 11, u"", u""},
      {u"one", u"three", TLoopType::ltDigit, 0, '1', '3', u"", u""},
      {u"one.osf", u"nine.osf", TLoopType::ltDigit, 0, '1', '9', u"", u".osf"},
  };
  for (const auto& c : cases) {
    const TLoopInfo r = DetectLoop(c.first, c.last);
    SCOPED_TRACE(ToUtf8(c.first) + "-" + ToUtf8(c.last));
    EXPECT_EQ(r.vLoopType, c.type);
    // The length of a digit-word run is left unchecked, so the 0 in those rows is no expectation.
    // The ends of such a run are digit characters: one to three goes from '1' to '3'.
    if (c.type != TLoopType::ltDigit) {
      EXPECT_EQ(r.vLength, c.length);
    }
    EXPECT_EQ(r.vFirst, c.from);
    EXPECT_EQ(r.vLast, c.to);
    EXPECT_EQ(r.vBefore, c.before);
    EXPECT_EQ(r.vAfter, c.after);
  }
  // No run: different suffixes, a backward range, a range into the surrogates, words that are not
  // digits, multi-letter names that are not numbers.
  const char16_t* none[][2] = {{u"a.sc", u"c.alt"}, {u"c", u"a"},          {u"uniD7FF", u"uniD800"},
                               {u"f_f", u"f_i"},    {u"one", u"eleven"},   {u"three", u"one"},
                               {u"", u"a"},         {u"u10FFFF", u"u110000"}};
  // Two rows need more explanation: an empty name cannot start a run, and u110000 lies past the
  // last code point, 10FFFF.
  for (const auto& n : none) EXPECT_EQ(DetectLoop(n[0], n[1]).vLoopType, TLoopType::ltNone) << ToUtf8(n[0]);
}

TEST(GlyphNameLists, ExpandsTextsToOneEntryPerGlyph) {
  // A dash between names that form no run stays in the entry, as in f_f-f_i. A vertical bar
  // becomes a dash, so x|y gives the single entry x-y. Line ends and \b separate entries just as a
  // comma does.
  struct Case {
    const char16_t* text;
    const char* entries;
  } cases[] = {
      {u"uni0041-uni0043", "uni0041|uni0042|uni0043"},
      {u"u1F600 - u1F602", "u1F600|u1F601|u1F602"},
      {u"u0041-u0043", "u0041|u0042|u0043"},
      {u"a.sc-c.sc", "a.sc|b.sc|c.sc"},
      {u"one-three", "one|two|three"},
      {u"08-11", "08|09|10|11"},
      {u"f_f-f_i", "f_f-f_i"},
      {u"f-i", "f|g|h|i"},
      {u"f_i=f+i, A", "f_i=f+i|A"},
      {u"A,B\r\nC\bD", "A|B|C|D"},
      {u"\"my glyph\" x|y", "my glyph|x-y"},
      {u"\"unclosed", "unclosed"},
      // The same glyph twice: the first spelling wins, whatever the definitions say.
      {u"uni0041 u0041 uni0041=B", "uni0041"},
      {u"a a.sc a", "a|a.sc"},
      {u"", ""},
  };
  for (const auto& c : cases) {
    bool complete = false;
    EXPECT_EQ(Joined(Expand(c.text, &complete)), c.entries) << ToUtf8(c.text);
    EXPECT_TRUE(complete);
  }
}

TEST(GlyphNameLists, ExpansionStopsAtTheEntryLimit) {
  std::u16string many;
  // The names must all differ, because a repeated glyph is dropped and would not count towards the
  // limit.
  for (int i = 0; i < 12000; ++i) many += u"g" + ToU16(std::to_string(i)) + u" ";
  bool complete = true;
  EXPECT_EQ(Expand(many, &complete).size(), cMaxGlyphNameListEntries);
  EXPECT_FALSE(complete);
  // A hostile range ends at the limit without walking its million members.
  EXPECT_EQ(Expand(u"u0000-uD7FF", &complete).size(), cMaxGlyphNameListEntries);
  EXPECT_FALSE(complete);
  // The last number is the largest int32_t, so the number of members, one more than that, does not
  // fit the type. The expansion has to end at the limit without relying on such a count.
  EXPECT_EQ(Expand(u"0000000000-2147483647", &complete).size(), cMaxGlyphNameListEntries);
  EXPECT_FALSE(complete);
}

TEST(GlyphNameLists, CompressesRunsOfThreeOrMore) {
  // A pair is not worth a range, so A B and the E F after A-C stay separate names. Names holding a
  // dash or a space are quoted to read back as one entry, and a quote inside them is doubled.
  struct Case {
    std::vector<std::u16string> list;
    const char16_t* text;
  } cases[] = {
      {{u"A", u"B", u"C", u"D"}, u"A-D"},
      {{u"A", u"B"}, u"A B"},
      {{u"A", u"B", u"C", u"E", u"F"}, u"A-C E F"},
      {{u"uni0041", u"uni0042", u"uni0043", u"x"}, u"uni0041-uni0043 x"},
      {{u"one.osf", u"two.osf", u"three.osf"}, u"one.osf-three.osf"},
      {{u"f_f-f_i", u"my glyph", u"say \"hi\""}, u"\"f_f-f_i\" \"my glyph\" \"say \"\"hi\"\"\""},
      {{u"08", u"09", u"10", u"11"}, u"08-11"},
      {{}, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(CompressGlyphNameList(c.list), c.text) << ToUtf8(c.text);
}

TEST(GlyphNameLists, CompressedTextsExpandToTheSameList) {
  const std::vector<std::vector<std::u16string>> lists = {
      {u"A", u"B", u"C", u"D", u"F", u"uni0100", u"uni0101", u"uni0102", u"a.sc", u"b.sc"},
      {u"u1F600", u"u1F601", u"u1F602", u"f_i=f+i", u"zero", u"one", u"two", u"three"},
      {u"09", u"10", u"11", u"name-with-dash", u"x"},
  };
  for (const auto& list : lists) {
    // The gap between D and F must end the first run, and name-with-dash must come back as one
    // entry.
    const std::u16string text = CompressGlyphNameList(list);
    EXPECT_EQ(Joined(Expand(text)), Joined(list)) << ToUtf8(text);
  }
  // A long run compresses to one range and back.
  std::vector<std::u16string> run;
  // Member writes the value it is given, so the zero bounds of this loop do not matter. The last
  // of the 5000 names is 4E00 + 1387 = 6187 in hex.
  for (int cp = 0x4E00; cp < 0x4E00 + 5000; ++cp) run.push_back(TLoopInfo{TLoopType::ltHex, 4, 0, 0, u"uni", u""}.Member(cp));
  EXPECT_EQ(CompressGlyphNameList(run), u"uni4E00-uni6187");
  // This holds only while the entry limit is at least 5000.
  EXPECT_EQ(Expand(u"uni4E00-uni6187"), run);
}

TEST(GlyphNameLists, DigitWordsBothWays) {
  EXPECT_EQ(DigitToWord('0'), u"zero");
  EXPECT_EQ(DigitToWord('9'), u"nine");
  EXPECT_EQ(DigitToWord('a'), u"");
  // Digits are passed as characters, not values, so seven gives '7'. Words are matched in lower
  // case only.
  EXPECT_EQ(WordToDigit(u"seven"), '7');
  EXPECT_EQ(WordToDigit(u"Seven"), -1);
  EXPECT_EQ(WordToDigit(u"ten"), -1);
}

}  // namespace
