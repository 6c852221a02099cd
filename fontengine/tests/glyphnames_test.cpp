// Glyph names, code-point texts, single-byte encodings and code pages; the encodings checked
// against fontTools' tables and Python's codecs.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "fontengine/unicode/glyphnames.h"
#include "fontengine/core/codepages.h"
#include "fontengine/tests/sfntfile.h"

using namespace vm::fe;

namespace {

TEST(GlyphNames, CodePointTexts) {
  // Values up to 255 are written with two hex digits and larger ones with at least four, so 255
  // gives $FF but 256 gives $0100.
  struct F { int32_t cp; const char16_t* text; } formats[] = {{65, u"$41"}, {233, u"$E9"}, {255, u"$FF"}, {256, u"$0100"}, {8364, u"$20AC"}, {128512, u"$1F600"}};
  for (auto f : formats) EXPECT_EQ(FormatCodePoint(f.cp), f.text);
  EXPECT_EQ(FormatCodePointRange(65, 65), u"$41");
  EXPECT_EQ(FormatCodePointRange(65, 66), u"$41-$42");
  EXPECT_EQ(IndexToStr(-1), u"");
  // A text without a prefix is read as decimal, so 65 is 65 while 0x41 and $41 are hex. Surrogates
  // and noncharacters such as FFFE are refused even when well formed, and the U+ spelling is not
  // accepted.
  struct P { const char16_t* text; int32_t cp; } parses[] = {
      {u"uni00E9", 233}, {u"u1F600", 128512}, {u"0x41", 65}, {u"$D800", -1}, {u"U+0041", -1}, {u"65", 65},
      {u"$FFFE", -1}, {u"", -1}, {u"uniZZZZ", -1}};
  for (auto p : parses) EXPECT_EQ(ParseCodePointText(p.text), p.cp) << ToUtf8(p.text);
  // Spaces around the text are allowed here.
  EXPECT_EQ(ParseCodePoint(u" $41 "), 65);
  EXPECT_EQ(ParseCodePoint(u"x"), -1);
  // Code points ending in FFFE are noncharacters in every plane, and FDD5 lies in the noncharacter
  // block FDD0 to FDEF. FFFD, the replacement character, is an ordinary one.
  EXPECT_TRUE(IsInvalidCodePoint(0x1FFFE));
  EXPECT_TRUE(IsInvalidCodePoint(0xFDD5));
  EXPECT_FALSE(IsInvalidCodePoint(0xFFFD));
}

TEST(GlyphNames, NamesToCodePoints) {
  // Digits after uni are read in groups of four, so 00410042 gives 65 and 66 and seven digits fail
  // outright. When a later group is bad, the code points before it stay in the list: uni0041D800
  // fails but leaves 65. A caller must therefore go by the return value, not by whether the list
  // is empty.
  struct Case { const char16_t* name; bool ok; std::vector<int32_t> cps; } cases[] = {
      {u"uni00410042", true, {65, 66}}, {u"uni0041004", false, {}}, {u"uniD8000041", false, {}},
      {u"uni0041D800", false, {65}}, {u"u00E9", true, {233}}, {u"u12", false, {}}, {u"A", true, {65}}, {u"Anotaname", false, {}},
      {u" uni0041 ", true, {65}}, {u"UNI0041", false, {}}};
  for (const auto& c : cases) {
    TIntegerList l;
    EXPECT_EQ(GlyphNameToCodePoints(c.name, l), c.ok) << ToUtf8(c.name);
    EXPECT_EQ(l.Items(), c.cps) << ToUtf8(c.name);
  }
  // A single code point is asked for, so a name that stands for two gives -1 rather than the
  // first.
  EXPECT_EQ(GlyphNameToCodePoint(u"uni00410042"), -1);
  EXPECT_EQ(GlyphNameToCodePoint(u"uni0041"), 65);
  EXPECT_EQ(GetDefaultGlyphName(13), u"nonmarkingreturn");
  EXPECT_EQ(GetDefaultGlyphName(0), u".null");
  EXPECT_EQ(GetDefaultGlyphName(65), u"A");
  EXPECT_EQ(GetDefaultGlyphName(0x1F600), u"");
  EXPECT_EQ(GetGlyphNameForCharacter(0, u"x"), u".null");
  // A name known for the character wins over the one passed in. The passed name is used only when
  // there is none, and if it is empty too, a name is made from u and the hex value.
  EXPECT_EQ(GetGlyphNameForCharacter(0x2126, u"x"), u"Omega");
  EXPECT_EQ(GetGlyphNameForCharacter(0x1F600, u"x"), u"x");
  EXPECT_EQ(GetGlyphNameForCharacter(0x1F600, u""), u"u1F600");
  EXPECT_EQ(GetGlyphNameForCharacter(0xABCD, u""), u"uABCD");
  // The entries are added out of order to show that the list keeps itself sorted by code point.
  TGlyphNames names;
  names.Add(66, u"B");
  names.Add(65, u"A");
  names.Add(0x1F600, u"");
  EXPECT_EQ(names.GetName(66), u"B");
  EXPECT_EQ(names.GetNameOrDefault(0x1F600), u"u1F600");
  // No name is made up for a surrogate.
  EXPECT_EQ(names.GetNameOrDefault(0xD800), u"");
  int32_t index = -1;
  // For a missing code point the index is where it would be inserted: 67 belongs after 65 and 66
  // and before 0x1F600, at 2.
  EXPECT_FALSE(names.FindCodePoint(67, index));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(names.GetItem(0).CodePoint, 65);
  // uni0043 was not added to the list, so its value comes from reading the name itself.
  EXPECT_EQ(names.NameToCodePoint(u"uni0043"), 67);
}

TEST(GlyphNames, SanitisingAndSplitting) {
  // A leading digit or dot gets an underscore in front, except in .notdef. A space turns into an
  // underscore, while other characters that are not allowed are dropped, so a name made only of
  // those comes out empty.
  struct V { const char16_t* in; std::u16string out; } valid[] = {
      {u"1st glyph!", u"_1st_glyph"}, {u".alt", u"_.alt"}, {u"\u00e9", u""}, {u".notdef", u".notdef"},
      {u"", u""}, {u"A\u0130b", u"Ab"}};
  for (const auto& v : valid) EXPECT_EQ(MakeValidGlyphName(v.in), v.out) << ToUtf8(v.in);
  EXPECT_EQ(MakeValidGlyphName(std::u16string(70, u'a')).size(), 63u);
  std::u16string base;
  // 9 is a value that none of the calls below gives, so an output left unwritten would be noticed.
  int32_t number = 9;
  EXPECT_TRUE(SplitNumericSuffix(u"a.001", base, number));
  EXPECT_EQ(base, u"a");
  EXPECT_EQ(number, 1);
  // Both failures return false, and the number tells them apart: 0 for digits that amount to zero,
  // -1 for a suffix that is not a number.
  EXPECT_FALSE(SplitNumericSuffix(u"a.000", base, number));
  EXPECT_EQ(number, 0);
  EXPECT_FALSE(SplitNumericSuffix(u"a.x01", base, number));
  EXPECT_EQ(number, -1);
  EXPECT_TRUE(SplitNumericSuffix(u".001", base, number));
  EXPECT_EQ(base, u"");
  // The flag decides where Bold goes: true puts it in the style, false leaves it with the family.
  // The family keeps its trailing space, a name without a known style gives Regular, and
  // lower-case bold is not recognised.
  struct S { const char16_t* full; bool bold; const char16_t* family; const char16_t* style; } styles[] = {
      {u"Sample Bold Italic", true, u"Sample ", u"Bold Italic"}, {u"Sample Bold Italic", false, u"Sample Bold ", u"Italic"},
      {u"Sample", true, u"Sample", u"Regular"}, {u"Sample Regular", false, u"Sample ", u"Regular"},
      {u"Sample bold", true, u"Sample bold", u"Regular"}};
  for (auto s : styles) {
    std::u16string family, style;
    SplitStyleName(s.full, s.bold, family, style);
    EXPECT_EQ(family, s.family) << ToUtf8(s.full);
    EXPECT_EQ(style, s.style) << ToUtf8(s.full);
  }
  EXPECT_EQ(CleanPostScriptName(u"My Font (Bold)"), u"MyFontBold");
  // A character outside ASCII is replaced by a question mark, whereas spaces and brackets are
  // removed.
  EXPECT_EQ(CleanPostScriptName(u"Caf\u00e9"), u"Caf?");
  // The dash within the family is removed, so the only one left separates family from style.
  EXPECT_EQ(MakePostScriptName(u"Open-Sample", u"Semi Bold"), u"OpenSample-SemiBold");
  EXPECT_EQ(CleanPrintableText(u"  two\t  words\u00e9 "), u"two words");
  // The ampersands that the escaping itself brings in must not be escaped again; only the one from
  // the input becomes &amp;.
  EXPECT_EQ(XMLEscape(u"<a href=\"x\">'&'</a>"), u"&lt;a href=&quot;x&quot;&gt;&apos;&amp;&apos;&lt;/a&gt;");
  // The prefix is matched without regard to case.
  EXPECT_EQ(RemovePrefixText(u"uniABCD", u"UNI"), u"ABCD");
  EXPECT_EQ(RemovePrefixText(u"abc", u""), u"abc");
  std::u16string src = u"a::b::c";
  // FetchToken shortens its argument: the token and the separator behind it are cut off, so
  // repeated calls walk through the text.
  EXPECT_EQ(FetchToken(src, u"::"), u"a");
  EXPECT_EQ(src, u"b::c");
  std::u16string left, right;
  EXPECT_FALSE(SplitAtSeparator(u"abc", u"=", left, right));
  // The split is made at the first separator, so later ones stay in the right part.
  EXPECT_TRUE(SplitAtSeparator(u"k=v=w", u"=", left, right));
  EXPECT_EQ(right, u"v=w");
  EXPECT_EQ(GlyphTypeToString(static_cast<TGlyphType>(9)), u"Unknown");
}

TEST(GlyphNames, SingleByteCodes) {
  EXPECT_EQ(UnicodeToMacRoman(0xE9), 142);
  // The euro sign and the currency sign share Mac code 219, so converting back can return only one
  // of them.
  EXPECT_EQ(UnicodeToMacRoman(0x20AC), 219);
  EXPECT_EQ(UnicodeToMacRoman(0xA4), 219);
  EXPECT_EQ(UnicodeToMacRoman(0x141), -1);
  EXPECT_EQ(MacRomanToUnicode(240), -1);
  EXPECT_EQ(MacRomanToUnicode(142), 0xE9);
  EXPECT_EQ(StandardEncodingToUnicode(39), 0x2019);
  EXPECT_EQ(StandardEncodingToUnicode(180), 0x2219);
  EXPECT_EQ(StandardEncodingToUnicode(128), -1);
  // A symbol code in the F000 range is reduced to its low byte: F080 becomes 80, which is the euro
  // sign. 0x100 is neither a byte nor such a code.
  EXPECT_EQ(AnsiCodeToUnicode(0xF080), 0x20AC);
  EXPECT_EQ(AnsiCodeToUnicode(0x100), -1);
  EXPECT_EQ(UnicodeToSymbolCode(0x20AC), 0xF080);
  EXPECT_EQ(UnicodeToSymbolCode(0x4E00), -1);
  // Five characters give four bytes: of the three without a Mac code, only two leave a question
  // mark.
  EXPECT_EQ(UnicodeToMacRomanString(u"\u00e9\n\u4e00\u0141\u00a6"), std::string("\x8E\n??", 4));
  // Byte F0 has no character in MacRomanToUnicode, yet here it keeps its own value. The control
  // byte 01 becomes a space, while the carriage return is kept.
  EXPECT_EQ(MacRomanStringToUnicode(std::string("\x8E\x01\r\xF0", 4)), u"\u00e9 \r\u00f0");
}

TEST(CodePages, SingleCharactersAndTexts) {
  EXPECT_EQ(CodePageCharToUnicode(0x80, 1252), 0x20AC);
  EXPECT_EQ(CodePageCharToUnicode(-1, 1252), -1);
  EXPECT_EQ(UnicodeToCodePageChar(0x20AC, 1252), 0x80);
  EXPECT_EQ(UnicodeToCodePageChar(0x4E00, 1252), -1);
  // A double-byte code is one number with the lead byte on top: bytes 82 and A0 give 0x82A0.
  EXPECT_EQ(UnicodeToCodePageChar(0x3042, 932), 0x82A0);  // HIRAGANA LETTER A
  EXPECT_EQ(CodePageCharToUnicode(0x82A0, 932), 0x3042);
  // The converted text holds one byte per character, so two ideographs become four characters.
  EXPECT_EQ(UnicodeToCodePageText(u"\u4e2d\u6587", 936), u"\u00d6\u00d0\u00ce\u00c4");
  EXPECT_EQ(CodePageTextToUnicode(u"\u00d6\u00d0\u00ce\u00c4", 936), u"\u4e2d\u6587");
  EXPECT_EQ(CodePageTextToUnicode(u"\xd6d0\xcec4", 936), u"\u4e2d\u6587");  // whole codes in one character
  EXPECT_EQ(CodePageTextToUnicode(u"\u00d6", 936), u"");  // a lead byte alone does not convert
  EXPECT_EQ(UnicodeToCodePageText(u"a\u4e00", 1252), u"a?");
  EXPECT_EQ(UnicodeToCodePageText(u"\u4e02", 936), u"\u0081\u0040");  // bytes past 0x7F as their own values
  // An unknown page gives -1 even for a plain ASCII code.
  EXPECT_EQ(CodePageCharToUnicode(0x41, 12345), -1);
}

// Each deliberate difference from the published tables: where, and what the engine holds.
TEST(EncodingsOracle, AgreeWithFontToolsAndPythonExceptTheKnownDifferences) {
  const std::string oracle = vm::fe::testing::RunOracle("encodings");
  std::istringstream in(oracle);
  std::string line;
  // Differences are gathered under short keys instead of failing at once, so that the whole set
  // can be compared with the expected one in both directions.
  std::set<std::string> differences;
  int rows = 0;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string tag;
    l >> tag;
    ++rows;
    if (tag == "G") {
      int index;
      std::string name;
      l >> index >> name;
      if (cMacGlyphs[index].Name != name) differences.insert("G" + std::to_string(index));
    } else if (tag == "M") {
      int b, cp;
      l >> b >> cp;
      if (MacRomanToUnicode(b) != cp) differences.insert("M" + std::to_string(b));
      // The way back is checked for printable characters only. The small m keeps its result apart
      // from the M of the forward check, as one byte can differ in both.
      if (cp >= 32 && cp != 127 && UnicodeToMacRoman(cp) != b) differences.insert("m" + std::to_string(b));
    } else if (tag == "P") {
      int code, cp;
      l >> code >> cp;
      if (StandardEncodingToUnicode(code) != cp) differences.insert("P" + std::to_string(code));
    } else if (tag == "S") {
      int page, code, cp;
      l >> page >> code >> cp;
      const int32_t ours = CodePageCharToUnicode(code, page);
      // The user-defined area of code page 950 decodes to private use as Windows does it.
      if (page == 950 && code >= 0xC6A1 && code <= 0xC8FE && ours >= 0xE000 && ours <= 0xF8FF) continue;
      if (ours != cp) differences.insert("S" + std::to_string(page) + ":" + std::to_string(code));
    } else if (tag == "E") {
      int page, cp, code;
      l >> page >> cp >> code;
      if (page == 950 && code >= 0xC6A1 && code <= 0xC8FE) continue;  // see above
      if (UnicodeToCodePageChar(cp, page) != code) differences.insert("E" + std::to_string(page) + ":" + std::to_string(cp));
    }
  }
  // This catches an oracle that gave little or no output, which would leave hardly anything
  // compared.
  EXPECT_GT(rows, 30000);
  std::set<std::string> expected = {
      "G172", "G210", "G250",                  // nbspace, Apple, Idot (standard: nonbreakingspace, apple, Idotaccent)
      "M189", "M218", "M219", "M225", "M240",  // Omega U+2126, fraction U+2215, currency U+00A4, periodcentered U+2219, Apple none
      "m189", "m218", "m225", "m240",          // U+03A9, U+2044, U+00B7 and U+F8FF have no Mac code
      "P180",                                  // periodcentered U+2219 (standard U+00B7)
      "S1252:129", "S1252:141", "S1252:143", "S1252:144", "S1252:157",  // kept as U+0081 ... U+009D
      "S936:128", "S950:128",  // U+20AC and U+0080, as Windows decodes them
      "E875:26"};              // U+001A to EBCDIC's own SUB byte 0x3F, not the last of its aliases
  for (int b = 0; b < 32; ++b) expected.insert("M" + std::to_string(b));  // control bytes: no glyph row
  expected.insert("M127");
  // The first loop reports new differences and the second those that have gone, so a change to the
  // tables must be matched in the expected set.
  for (const auto& d : differences) EXPECT_TRUE(expected.count(d)) << "unexpected difference " << d;
  for (const auto& d : expected) EXPECT_TRUE(differences.count(d)) << "difference no longer seen " << d;
}

// The standard glyph-name list against fontTools' glyph lists: every name of the full list that
// stands for one code point reads as that code point, the preferred name of every code point is
// the one given for it, and names of the list and "uni"/"u" names convert as agl.toUnicode does.
TEST(GlyphListOracle, TheStandardListAgreesWithFontToolsGlyphLists) {
  // Each of the ten names after glyphlist must come back as a T row, so a name added here changes
  // the count of converted names checked below.
  const std::string oracle = vm::fe::testing::RunOracle(
      "glyphlist A Omega Ohm uni0041 uni00410042 u1F600 u00E9 afii10017 dalethatafpatah space");
  std::istringstream in(oracle);
  std::string line;
  int listed = 0, preferred = 0, converted = 0;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string tag, name;
    l >> tag >> name;
    std::vector<int32_t> cps;
    // Reads to the end of the line, as a name may stand for a sequence of code points.
    for (int32_t cp; l >> cp;) cps.push_back(cp);
    const std::u16string n(name.begin(), name.end());
    if (tag == "A") {
      ++listed;
      // A name for a sequence is not in the list: it stands for no single code point.
      EXPECT_EQ(CodePointOfGlyphName(n), cps.size() == 1 ? cps[0] : -1) << name;
    } else if (tag == "U") {
      ++preferred;
      EXPECT_EQ(GlyphNameOfCodePoint(cps[0]), n) << cps[0];
    } else if (tag == "T") {
      ++converted;
      TIntegerList l2;
      if (name == "dalethatafpatah") {
        // A listed name for a sequence is refused, unlike uni00410042, which spells out its code
        // points and gives both. The row has already been counted.
        EXPECT_FALSE(GlyphNameToCodePoints(n, l2));
        continue;
      }
      EXPECT_TRUE(GlyphNameToCodePoints(n, l2)) << name;
      EXPECT_EQ(l2.Items(), cps) << name;
    }
  }
  EXPECT_GT(listed, 4000);
  EXPECT_GT(preferred, 500);
  EXPECT_EQ(converted, 10);
  // Code points without a name in the list have none.
  EXPECT_EQ(GlyphNameOfCodePoint(0x1F600), u"");
  // This looks in the list only and does not read uni names as GlyphNameToCodePoint does.
  EXPECT_EQ(CodePointOfGlyphName(u"uni0041"), -1);
}

}  // namespace
