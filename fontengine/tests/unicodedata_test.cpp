// The Unicode tables of the font engine: the documented cases as tables, hand-made files for the
// parsers, and an oracle run over every character against Python's unicodedata and fontTools.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "common/utils/readerwriter.h"
#include "fontengine/unicode/blocks.h"
#include "fontengine/unicode/mirrorjoin.h"
#include "fontengine/unicode/names.h"
#include "fontengine/unicode/resources.h"
#include "fontengine/unicode/scripttags.h"
#include "fontengine/unicode/textlines.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/process.h"

namespace vm::fe {
namespace {

// The case tables hold UTF-8 text, so UTF-16 results are converted here, which also lets a failed
// comparison print readable names.
std::string U8(const std::u16string& aText) { return Utf16ToUtf8(aText); }

// Gives each value its position as Index, so {0x61, 0x301} becomes (0x61, 0) and (0x301, 1). The
// reordering functions take their runs in this form.
TStableIntegerList MakeRun(std::initializer_list<int32_t> aValues) {
  TStableIntegerList run;
  int32_t i = 0;
  for (int32_t v : aValues) run.push_back({v, i++});
  return run;
}

// Drops the indexes, so a comparison looks at the order of the characters alone.
std::vector<int32_t> Values(const TStableIntegerList& aRun) {
  std::vector<int32_t> v;
  for (const TStableInteger& s : aRun) v.push_back(s.Value);
  return v;
}

// Each row is looked up three ways. A code without a record, be it unassigned, inside a range or
// negative, must give empty strings rather than fail.
TEST(UnicodeNames, NamesDescriptionsAndCategories) {
  const TUnicodeNames& names = UnicodeNames();
  struct Case {
    int32_t cp;
    std::string name, description, category;
  } cases[] = {
      {0x0000, "<control> [NULL]", "<control> [null]", "a C0 or C1 control code"},
      {0x0041, "LATIN CAPITAL LETTER A", "Latin capital letter A", "an uppercase letter"},
      {0x0061, "LATIN SMALL LETTER A", "Latin small letter a", "a lowercase letter"},
      {0x4E01, "", "", ""},  // inside a First/Last range: no record
      {0x0378, "", "", ""},  // unassigned
      {-5, "", "", ""},
  };
  for (const Case& c : cases) {
    // The trace puts the code point into each failure message, since the expectations below name
    // no row themselves.
    SCOPED_TRACE(c.cp);
    EXPECT_EQ(U8(names.GetUnicode(c.cp)), c.name);
    EXPECT_EQ(U8(names.GetCharacterDescription(c.cp, false)), c.description);
    EXPECT_EQ(U8(names.GetCharacterGeneralCategory(c.cp, false)), c.category);
  }
  // With the second argument true the same 0x41 has no category text, although the table above
  // expects "an uppercase letter" for it with false.
  EXPECT_EQ(names.GetCharacterGeneralCategory(0x41, true), u"");
  // A symbol-font code is mapped before its name is looked up.
  EXPECT_EQ(U8(names.GetCharacterDescription(0xF041, true, [](int32_t v) { return v - 0xF000; })),
            "Latin capital letter A");
  // A code inside a First/Last range answers with a null pointer, so a caller has to test the
  // result before it reads a field.
  EXPECT_EQ(names.GetUnicodeCodePointInfo(0x4E01), nullptr);
  EXPECT_EQ(names.GetUnicodeCodePointInfo(0x2067)->BidiClass, bcRightToLeftIsolate);
}

// The rows separate two kinds of absent value. A type whose mapping is not kept has 0 in all four
// fields, while a kept mapping fills its unused fields with -1, as 0x212B does with {0xC5, -1, -1,
// -1}.
TEST(UnicodeNames, DecompositionsAndCanonicals) {
  const TUnicodeNames& names = UnicodeNames();
  struct Case {
    int32_t cp;
    TDecompositionType type;
    int32_t m1, m2, m3, m4;
  } cases[] = {
      {0x00C5, dtCanonical, 0x41, 0x30A, -1, -1},
      {0x212B, dtCanonical, 0xC5, -1, -1, -1},
      {0x2102, dtFont, 0, 0, 0, 0},      // <font> keeps no mapping values
      {0x00BD, dtFraction, 0, 0, 0, 0},  // nor does <fraction>
      {0xFB50, dtIsolated, 0x671, -1, -1, -1},
      {0x00A8, dtCompatibility, 0x20, 0x308, -1, -1},
      {0x00A0, dtNoBreak, 0, 0, 0, 0},
      {0x0041, dtNone, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp);
    const TUnicodeMapping* m = names.GetUnicodeCodePointInfo(c.cp);
    // ASSERT rather than EXPECT, because the lines below dereference the pointer and a missing
    // record would crash the whole test program.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->DecompositionType, c.type);
    EXPECT_EQ(m->DecompositionMapping1, c.m1);
    EXPECT_EQ(m->DecompositionMapping2, c.m2);
    EXPECT_EQ(m->DecompositionMapping3, c.m3);
    EXPECT_EQ(m->DecompositionMapping4, c.m4);
  }
  const TCanonicals& canonicals = names.Canonicals();
  ASSERT_NE(canonicals.Find(0x41, 0x30A), nullptr);
  EXPECT_EQ(canonicals.Find(0x41, 0x30A)->fUnicodeValue, 0xC5);
  // Compares addresses, not contents: the lookup by pair and the lookup by code point must lead to
  // the same entry.
  EXPECT_EQ(canonicals.ByCodePoint(0xC5), canonicals.Find(0x41, 0x30A));
  ASSERT_NE(canonicals.ByCodePoint(0x212B), nullptr);
  EXPECT_EQ(canonicals.ByCodePoint(0x212B)->fDecompositionMapping1, 0xC5);
  // A singleton, which decomposes to one code point, is stored with -1 as its second value. A
  // search for it therefore passes -1 as the second half of the pair.
  EXPECT_EQ(canonicals.ByCodePoint(0x212B)->fDecompositionMapping2, -1);
  EXPECT_EQ(canonicals.ByCodePoint(0x41), nullptr);
  EXPECT_EQ(canonicals.Find(0x41, 0x41), nullptr);
  // The index answers what a front-to-back scan answers, for every entry.
  for (int32_t i = 0; i < canonicals.Count(); ++i) {
    const TCanonical& c = canonicals[i];
    const TCanonical* scanned = nullptr;
    // The scan stops at its first match, so where several entries share a pair, Find must return
    // the one with the lowest position. The work grows with the square of the table's size.
    for (int32_t j = 0; j < canonicals.Count() && !scanned; ++j) {
      if (canonicals[j].fDecompositionMapping1 == c.fDecompositionMapping1 &&
          canonicals[j].fDecompositionMapping2 == c.fDecompositionMapping2) {
        scanned = &canonicals[j];
      }
    }
    ASSERT_EQ(canonicals.Find(c.fDecompositionMapping1, c.fDecompositionMapping2), scanned) << i;
    // Asking for the entry's own address also demands that no code point occurs twice in the
    // table, since a second entry with the same value could not be returned as well.
    ASSERT_EQ(canonicals.ByCodePoint(c.fUnicodeValue), &c) << i;
  }
  // A pair may begin with a code point exactly where some entry's first value is it.
  std::set<int32_t> firsts;
  for (int32_t i = 0; i < canonicals.Count(); ++i) firsts.insert(canonicals[i].fDecompositionMapping1);
  // Starts at -1 to try a value just below the valid range too. ASSERT stops at the first wrong
  // code point instead of reporting up to a million of them.
  for (int32_t cp = -1; cp <= 0x10FFFF; ++cp) ASSERT_EQ(canonicals.StartsAPair(cp), firsts.count(cp) > 0) << std::hex << cp;
}

// The search begins beside the previous code point and leaves it out: "latin" forward from 0x41
// gives 0x42, and backward from 0x42 gives 0x41. No match in the chosen direction gives -1.
TEST(UnicodeNames, SearchPartOfName) {
  const TUnicodeNames& names = UnicodeNames();
  struct Case {
    std::u16string text;
    int32_t previous;
    bool matchCase, whole, backward;
    int32_t expected;
  } cases[] = {
      {u"latin", 0x41, false, false, false, 0x42},
      {u"latin", 0x42, false, false, true, 0x41},
      {u"latin", 0x41, true, false, false, -1},  // names are upper case
      {u"LATIN CAPITAL LETTER B", 0, false, true, false, 0x42},
      {u"LATIN CAPITAL LETTER", 0, false, true, false, -1},  // must equal a whole name
      {u"CJK Ideograph", 0x4E00, false, false, false, 0x9FFF},  // the range's Last record, never 4E01
      {u"LATIN CAPITAL LETTER A", 0x41, false, true, false, -1},  // no wrap-around
      {u"LATIN CAPITAL LETTER A", 0x41, false, true, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    EXPECT_EQ(names.SearchPartOfName(c.text, c.previous, c.matchCase, c.whole, c.backward), c.expected);
  }
  // A table that was never loaded must answer -1 as well, here with a previous value of -1.
  TUnicodeNames empty;
  EXPECT_EQ(empty.SearchPartOfName(u"A", -1, false, false, false), -1);
}

// The plain rows follow the combining classes: 0x327 (class 202) moves ahead of 0x301 (class 230).
// The Arabic rows depart from them: the modifier marks 0x655 and 0x654 come straight after the
// letter, then shadda 0x651, then the other marks. Shadda also precedes 0x650, though its class 33
// is higher than 32.
TEST(UnicodeNames, ReorderingAndInvisibles) {
  struct Case {
    const char* what;
    bool arabic;
    TStableIntegerList run;
    std::vector<int32_t> expected;
  } cases[] = {
      {"canonical order", false, MakeRun({0x61, 0x301, 0x327}), {0x61, 0x327, 0x301}},
      {"class 0 first, stable", false, MakeRun({0x301, 0x61, 0x300, 0x62}), {0x61, 0x62, 0x301, 0x300}},
      {"arabic groups", true, MakeRun({0x628, 0x655, 0x656, 0x654, 0x653, 0x651}),
       {0x628, 0x655, 0x654, 0x651, 0x656, 0x653}},
      {"modifier after another 220 mark stays", true, MakeRun({0x628, 0x656, 0x655}), {0x628, 0x656, 0x655}},
      {"several shaddas keep order", true, MakeRun({0x628, 0x651, 0x650, 0x651}), {0x628, 0x651, 0x651, 0x650}},
  };
  // The row is taken by non-const reference because both functions reorder the run in place.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.arabic) {
      ArabicMarkReorder(c.run);
      // The first element entered with Index 0 from MakeRun and comes out with -1. After this call
      // its Index no longer tells the original position.
      EXPECT_EQ(c.run.front().Index, -1);
    } else {
      // The run is sorted as one piece, with no break at a base letter: in the second row 0x61 and
      // 0x62 both move to the front, while 0x301 and 0x300, which share class 230, keep their
      // order.
      NFCReorder(c.run);
    }
    EXPECT_EQ(Values(c.run), c.expected);
  }
  TStableIntegerList empty;
  // An empty run is an error for the Arabic reordering, so callers have to check for it first.
  EXPECT_THROW(ArabicMarkReorder(empty), EListError);

  // Invisible covers more than controls and format characters: the space, the object replacement
  // character 0xFFFC, the blank braille pattern 0x2800 and a negative value count too.
  for (int32_t cp : {0x200B, 0x00AD, 0x0000, 0x0020, 0x0085, 0xFEFF, 0xFFFC, 0x2800, -3, 0x061C /* Cf */}) {
    EXPECT_TRUE(IsInvisibleCharacter(cp)) << std::hex << cp;
  }
  for (int32_t cp : {0x2010, 0x0041, 0x4E01, 0x1F600}) EXPECT_FALSE(IsInvisibleCharacter(cp)) << std::hex << cp;
}

// The compact categories of the first plane answer as the records do, everywhere and after a
// second load (which must not keep the first file's table).
TEST(UnicodeNames, CategoriesAgreeWithTheRecords) {
  // Compares two routes to the same data, the quick category lookup and the full record. They must
  // agree on whether a code point is known as well as on its values.
  auto agree = [](const TUnicodeNames& aNames, int32_t aFrom, int32_t aTo) {
    for (int32_t cp = aFrom; cp <= aTo; ++cp) {
      const TUnicodeMapping* m = aNames.GetUnicodeCodePointInfo(cp);
      // Both outputs are preset so that a miss can be seen: when there is no record, the category
      // must still hold this value afterwards.
      TGeneralCategory category = gcSurrogate;
      TBidiClass bidi = bcPopDirectionalIsolate;
      const bool found = aNames.CategoriesOf(cp, category, bidi);
      ASSERT_EQ(found, m != nullptr) << cp;
      if (!m) {
        EXPECT_EQ(category, gcSurrogate) << cp;
        continue;
      }
      ASSERT_EQ(category, m->GeneralCategory) << cp;
      ASSERT_EQ(bidi, m->BidiClass) << cp;
    }
  };
  // Runs three values past each end of Unicode, so out-of-range input goes through both lookups as
  // well.
  agree(UnicodeNames(), -3, 0x10FFFF + 3);
  TUnicodeNames names;
  names.LoadFromText("0300;A;Mn;230;NSM;;;;;N;;;;;\n0301;B;Me;0;NSM;;;;;N;;;;;\n0041;C;Lu;0;L;;;;;N;;;;;\n");
  // The second text omits 0300 and 0301, lists 0041 twice and adds a code above the first plane.
  // Anything left of the first load would show up as a disagreement.
  names.LoadFromText("0041;C;Xx;0;QQ;;;;;N;;;;;\n0041;D;Mn;0;R;;;;;N;;;;;\n1F600;E;So;0;ON;;;;;N;;;;;\n");
  agree(names, -1, 0x1F601);
  TGeneralCategory category = gcControl;
  TBidiClass bidi = bcUnknown;
  EXPECT_FALSE(names.CategoriesOf(0x300, category, bidi));  // only in the first file
  ASSERT_TRUE(names.CategoriesOf(0x41, category, bidi));    // the first of two records
  // The first 0041 record has the unknown codes Xx and QQ, which read as unassigned and unknown.
  // The second has Mn and R, so these values prove which of the two was used.
  EXPECT_EQ(category, gcUnassigned);
  EXPECT_EQ(bidi, bcUnknown);
}

TEST(UnicodeNames, ParsesHandMadeFiles) {
  // A byte-order mark, CR LF ends, a comment, a bad code, an unknown category, more than four
  // mapping values, an unknown tag and a <control> line without its old name.
  const std::string text =
      "\xEF\xBB\xBF"
      "# comment\r\n"
      "0042;B;Lu;0;L;;;;;N;;;;0062;\r\n"
      "00ZZ;BAD;Lu;0;L;;;;;N;;;;;\r\n"
      "\r\n"
      "0041;A;Xx;x;QQ;0010 0011 0012 0013 0014;;;;N;;;;;\n"
      "0043;C;Lu;7;R;<odd> 0041;;;;N;;;;;\n"
      "0001;<control>;Cc;0;BN;;;;;N;;;;;\n"
      "0044;D;Lu;0;L;0044;;;;N;;;;;";
  // A fresh object keeps the hand-made records apart from the shared table that UnicodeNames()
  // returns.
  TUnicodeNames names;
  names.LoadFromText(text);
  // Kept are 0042, 0041, 0043, 0001 and 0044. The comment, the blank line and the line with the
  // bad code 00ZZ add nothing, and the last line counts although it has no line end.
  ASSERT_EQ(names.Count(), 5);
  // 0001 is the fourth valid line of the text, so finding it first shows the sorting.
  EXPECT_EQ(names.Records()[0].UnicodeValue, 1);  // sorted on load
  EXPECT_EQ(names.GetUnicode(1), u"<control>");
  const TUnicodeMapping* a = names.GetUnicodeCodePointInfo(0x41);
  EXPECT_EQ(a->GeneralCategory, gcUnassigned);
  // The class field holds "x", which is no number and is read as -1 rather than as 0, a valid
  // class.
  EXPECT_EQ(a->CanonicalCombiningClass, -1);
  EXPECT_EQ(a->BidiClass, bcUnknown);
  EXPECT_EQ(a->DecompositionType, dtCanonical);
  // The line lists five values, 10 to 14. The fourth, 0x13, is the last one kept and 0x14 is
  // dropped.
  EXPECT_EQ(a->DecompositionMapping4, 0x13);
  // An empty case field gives -1, so it cannot be mistaken for a mapping to U+0000.
  EXPECT_EQ(a->UppercaseMapping, -1);
  EXPECT_EQ(names.GetUnicodeCodePointInfo(0x42)->LowercaseMapping, 0x62);
  // The tag <odd> is not known, so the record counts as having no decomposition even though a code
  // follows the tag.
  EXPECT_EQ(names.GetUnicodeCodePointInfo(0x43)->DecompositionType, dtNone);
  // A decomposition onto the code point itself keeps no mapping values.
  EXPECT_EQ(names.GetUnicodeCodePointInfo(0x44)->DecompositionMapping1, 0);
  // Of the five records only 0041 and 0044 have a decomposition field without a tag.
  EXPECT_EQ(names.Canonicals().Count(), 2);
  // A missing names file is an error, unlike a missing joining file, which leaves an empty table.
  EXPECT_THROW(names.LoadFromFile("/nonexistent/UnicodeData.txt"), EUnicodeFileError);
}

TEST(UnicodeBlocks, CountsLookupsAndFillers) {
  const TUnicodeBlocks& blocks = UnicodeBlocks();
  const TUnicodeBlock* latin = blocks.GetUnicodeBlock(0x41);
  ASSERT_NE(latin, nullptr);
  EXPECT_EQ(latin->BlockName, u"Basic Latin");
  // The block spans 0000..007F, 128 codes. Without the 32 controls below the space and the one at
  // 007F, 95 remain.
  EXPECT_EQ(latin->Size, 95);  // controls are not counted
  EXPECT_EQ(latin->CharNameFirst, u"SPACE");
  EXPECT_EQ(latin->CharNameLast, u"TILDE");
  EXPECT_TRUE(latin->HasKnownUnicodeNames);
  const TUnicodeBlock* pua = blocks.GetUnicodeBlock(0xE000);
  ASSERT_NE(pua, nullptr);
  EXPECT_FALSE(pua->HasKnownUnicodeNames);  // the private-use blocks never count as named
  // 0x086F is the last code of its block, so this checks that the end of a range is inclusive.
  EXPECT_EQ(blocks.GetUnicodeBlock(0x0870 - 1)->BlockName, u"Syriac Supplement");
  EXPECT_EQ(blocks.GetUnicodeBlock(0x2FE0), nullptr);  // between blocks

  // With the flag true, 0 and 0x10000 have no block, and the values between fall into three parts:
  // before, inside and after the symbol block. 0xF041 is inside it and 0xF100 already behind it.
  EXPECT_EQ(blocks.GetUnicodeBlockByValue(0, nullptr, true), nullptr);
  EXPECT_EQ(blocks.GetUnicodeBlockByValue(0x10000, nullptr, true), nullptr);
  EXPECT_EQ(blocks.GetUnicodeBlockByValue(1, nullptr, true), &blocks.SymbolUnicodeBlockBefore());
  EXPECT_EQ(blocks.GetUnicodeBlockByValue(0xF041, nullptr, true), &blocks.SymbolUnicodeBlock());
  EXPECT_EQ(blocks.GetUnicodeBlockByValue(0xF100, nullptr, true), &blocks.SymbolUnicodeBlockAfter());
  // With the flag false, the block passed in comes back for a value that lies in it.
  EXPECT_EQ(blocks.GetUnicodeBlockByValue(0x42, latin, false), latin);
  EXPECT_EQ(blocks.PRCBlock().Size, 24068);
  EXPECT_EQ(blocks.PostScriptWestern2UnicodeBlock().BlockSize(), 245);

  TUnicodeBlocks source;
  source.LoadFromText("# header\n0080..00FF; Latin-1 Supplement\n0100..017F; Latin Extended-A\n"
                      "0200..024F; Latin Extended-B\nno range line\n");
  // Three ranges and the line without a range make four blocks. The header line starting with #
  // adds none.
  ASSERT_EQ(source.Count(), 4);
  EXPECT_EQ(source[3].StartCode, 0);  // an unreadable line still adds a block, at 0
  TUnicodeBlocks extended;
  extended.Extend(source);
  // ASSERT, because the lines below read up to index 3. The order there is filler, Latin-1
  // Supplement, Latin Extended-A, filler.
  ASSERT_GE(extended.Count(), 4);
  // The first range starts at 0080, so the codes before it get a block of their own, 0 to 0x7F,
  // which is 128 codes with both ends counted.
  EXPECT_EQ(extended[0].BlockName, u"Reserved");
  EXPECT_EQ(extended[0].StartCode, 0);
  EXPECT_EQ(extended[0].EndCode, 0x7F);
  EXPECT_EQ(extended[0].Size, 128);
  EXPECT_EQ(extended[3].BlockName, u"Reserved");  // the gap 0180..01FF
  // The filler runs from 0x180 to 0x1FF: 0x1FF - 0x180 + 1 = 0x80.
  EXPECT_EQ(extended[3].Size, 0x80);
}

TEST(UnicodeBlocks, UndefinedOrControlAndCodePointText) {
  // Four ways to be undefined: an unassigned code, a control, a code between blocks and one above
  // the last code point.
  for (int32_t cp : {0x0378, 0x0007, 0x2FE0, 0x10FFFF + 1}) EXPECT_TRUE(IsUndefinedOrControl(cp)) << std::hex << cp;
  for (int32_t cp : {0x0041, 0x4E01, 0xE000}) EXPECT_FALSE(IsUndefinedOrControl(cp)) << std::hex << cp;
  // A code above FFFF becomes a surrogate pair. 0x1F600 - 0x10000 = 0xF600; its upper ten bits
  // 0x3D give 0xD800 + 0x3D = 0xD83D, its lower ten bits 0x200 give 0xDC00 + 0x200 = 0xDE00.
  EXPECT_EQ(CodePointToString(0x1F600, false), std::u16string({char16_t(0xD83D), char16_t(0xDE00)}));
  // A negative code gives a space, not an empty string.
  EXPECT_EQ(CodePointToString(-1, false), u" ");
  EXPECT_EQ(CodePointToString(0x41, false), u"A");
  // With the symbol flag, 0xF041 is read as 0x41. The next line shows that such a code can also
  // give an empty string.
  EXPECT_EQ(CodePointToString(0xF041, true), u"A");
  EXPECT_EQ(CodePointToString(0xF080, true), u"");
}

// Names are matched with their case, so "common" is unknown while "Common" is not. Hiragana and
// Katakana share one tag, which means a name cannot always be recovered from its tag.
TEST(ScriptTags, TableAndCombining) {
  const uint32_t kana = ScriptTagValue("kana");
  struct NameCase {
    std::string name;
    uint32_t tag;
  } names[] = {
      {"Hiragana", kana}, {"Katakana", kana}, {"Nko", ScriptTagValue("nko ")}, {"Phags_Pa", ScriptTagValue("phag")},
      {"Canadian_Aboriginal", ScriptWithoutTag}, {"Klingon", ScriptUnknown}, {"Bengali", ScriptTagValue("bng2")},
      {"Latin", ScriptTagValue("latn")}, {"Miao", ScriptTagValue("plrd")}, {"Oriya", ScriptTagValue("orya")},
      {"Common", ScriptCommon}, {"Inherited", ScriptInherited}, {"Old_Italic", ScriptTagValue("ital")},
      {"Nushu", ScriptTagValue("nshu")}, {"common", ScriptUnknown},
  };
  for (const NameCase& c : names) EXPECT_EQ(ScriptNameToTag(c.name), c.tag) << c.name;

  EXPECT_EQ(ScriptTableCount(), 174);
  // The first letter sits in the lowest byte: 'a' 0x61, 'r' 0x72, 'a' 0x61, 'b' 0x62 from low to
  // high. Comparing tags as numbers therefore does not sort them alphabetically.
  EXPECT_EQ(ScriptTagValue("arab"), 0x62617261u);
  // Two names lead to this tag, and the way back gives Hiragana, not Katakana.
  EXPECT_EQ(ScriptTagToName(kana), u"Hiragana");
  EXPECT_EQ(ScriptTagToName(ScriptTagValue("DFLT")), u"Default");
  EXPECT_EQ(ScriptTagToName(ScriptMixed), u"Unknown");
  // The display text drops the padding space, while ToAnsiString in the next line keeps all four
  // characters and pads "yi" with two.
  EXPECT_EQ(ScriptTagToDisplayString(ScriptTagValue("lao ")), "lao");
  EXPECT_EQ(TOpenTypeScriptTag{ScriptTagValue("yi")}.ToAnsiString(), "yi  ");
  EXPECT_TRUE(IsValidScriptTag(ScriptTagValue("zanb")));
  EXPECT_FALSE(IsKnownScriptTag(ScriptCommon));

  // Common and Inherited give way to a real script, and Common wins over Inherited in either
  // order. Two different scripts become Mixed, and ScriptWithoutTag counts as a script of its own
  // here, so with Latin it gives Mixed as well.
  struct Combine {
    uint32_t a, b, expected;
  } combines[] = {
      {ScriptCommon, ScriptInherited, ScriptCommon}, {ScriptInherited, ScriptCommon, ScriptCommon},
      {ScriptTagValue("latn"), ScriptTagValue("cyrl"), ScriptMixed}, {ScriptMixed, ScriptMixed, ScriptMixed},
      {ScriptUnknown, ScriptInherited, ScriptInherited}, {ScriptTagValue("latn"), ScriptCommon, ScriptTagValue("latn")},
      {ScriptWithoutTag, ScriptTagValue("latn"), ScriptMixed},
  };
  for (const Combine& c : combines) EXPECT_EQ(CombineScripts(c.a, c.b), c.expected) << c.a << " " << c.b;

  EXPECT_FALSE(IsRightToLeftScript(ScriptTagValue("ethi")));
  // These values stand for no single script, so none of them may be taken for right-to-left.
  for (uint32_t v : {ScriptUnknown, ScriptCommon, ScriptInherited, ScriptWithoutTag, ScriptMixed}) {
    EXPECT_FALSE(IsRightToLeftScript(v));
  }
  EXPECT_TRUE(IsRightToLeftScript(ScriptTagValue("nko ")));
  EXPECT_TRUE(IsComplexScript(ScriptTagValue("tel2")));
  EXPECT_TRUE(MatchesScriptDirection(ScriptTagValue("latn"), 0));
  EXPECT_FALSE(MatchesScriptDirection(ScriptTagValue("latn"), 1));
  // The second argument is not limited to 0 and 1: the odd value 7 must match a right-to-left
  // script too.
  EXPECT_TRUE(MatchesScriptDirection(ScriptTagValue("hebr"), 7));
  EXPECT_EQ(ScriptTagToVersion2(ScriptTagValue("mymr")), ScriptTagValue("mym2"));
  EXPECT_EQ(UnicodeScripts().ScriptOf(0x0627), ScriptTagValue("arab"));
  EXPECT_EQ(UnicodeScripts().ScriptNameOf(0x0300), "Inherited");
}

TEST(MirroringAndJoining, LookupsAndParsers) {
  // An arbitrary preset value. It is overwritten on a hit and must survive a miss, as the second
  // lookup checks.
  uint32_t mirror = 12345;
  EXPECT_TRUE(UnicodeOMPL().Exists(0x28, mirror));
  EXPECT_EQ(mirror, 0x29u);
  mirror = 12345;
  EXPECT_FALSE(UnicodeOMPL().Exists(0x41, mirror));
  EXPECT_EQ(mirror, 12345u);
  EXPECT_FALSE(UnicodeOMPL().Exists(0x2209, mirror));  // a best-fit entry of BidiMirroring.txt

  const TUnicodeArabicShapingEntries& joining = ArabicShapingEntries();
  EXPECT_EQ(joining.GetArabicShapingEntry(0x628), OTJTDualJoining);
  EXPECT_EQ(joining.GetArabicShapingEntry(0x627), OTJTRightJoining);
  EXPECT_EQ(joining.GetArabicShapingEntry(0x41), OTJTUndefined);

  TUnicodeOMPL ompl;  // unsorted input, comments, a bad line, no ";"
  ompl.LoadFromText("# pairs\n0029; 0028 # right\n0028;0029\nzz; 0041\n005B\n\n");
  // Only the first two pairs are usable. The line with zz and the one without a semicolon are
  // skipped, and the comment after the first pair does no harm.
  ASSERT_EQ(ompl.Count(), 2);
  EXPECT_EQ(ompl.Pairs()[0].UnicodeValue, 0x28u);
  EXPECT_TRUE(ompl.Exists(0x29, mirror));
  EXPECT_EQ(mirror, 0x28u);
  // Every code point has a mirror exactly where the list has one, also at the ends of the words
  // of the quick table and above it, and a reload forgets the pairs before it.
  auto answersLikeTheList = [](const TUnicodeOMPL& aOmpl) {
    // Walks all code points and takes a binary search of the pair list as the reference, which
    // works because the list is sorted. It returns at the first difference, so a failure names one
    // code point.
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
      const auto& pairs = aOmpl.Pairs();
      const auto it = std::lower_bound(pairs.begin(), pairs.end(), cp, [](const TOMPLPair& p, uint32_t v) { return p.UnicodeValue < v; });
      const bool listed = it != pairs.end() && it->UnicodeValue == cp;
      uint32_t found = 0;
      if (aOmpl.Exists(cp, found) != listed || (listed && found != it->Mirror)) return ::testing::AssertionFailure() << std::hex << cp;
    }
    return ::testing::AssertionSuccess();
  };
  EXPECT_TRUE(answersLikeTheList(UnicodeOMPL()));
  TUnicodeOMPL edges;
  // The codes sit on boundaries: 3F and 40 on two sides of a multiple of 64, FFFF and 10000 on two
  // sides of the first plane's end, and 10FFFF at the very top.
  edges.LoadFromText("003F; 0040\n0040; 003F\nFFFF; FFFE\n10000; 10001\n10FFFF; 0041\n");
  EXPECT_TRUE(answersLikeTheList(edges));
  EXPECT_TRUE(edges.Exists(0x10000, mirror));
  // The new text has none of the old pairs. 3F and 10000 are then checked separately, one from the
  // first plane and one above it, as both must be forgotten.
  edges.LoadFromText("005B; 005D\n");
  EXPECT_FALSE(edges.Exists(0x3F, mirror));
  EXPECT_FALSE(edges.Exists(0x10000, mirror));
  EXPECT_TRUE(answersLikeTheList(edges));

  TUnicodeArabicShapingEntries entries;
  entries.LoadFromText("# c\n0628; BEH; D; BEH\n0627; ALEF; R; ALEF\n200D; ZWJ; C; No_Joining_Group\n"
                       "0640; TATWEEL; X; x\nGG; BAD; D; x\n");
  // The GG line is dropped for its bad code, but the 0640 line stays: its unknown type X still
  // makes an entry, which then answers OTJTUndefined.
  ASSERT_EQ(entries.Count(), 4);
  EXPECT_EQ(entries.Entries()[0].CodePoint, 0x627u);
  EXPECT_EQ(entries.GetArabicShapingEntry(0x200D), OTJTJoinCausing);
  EXPECT_EQ(entries.GetArabicShapingEntry(0x640), OTJTUndefined);
  // A missing joining file does not throw. It clears the four entries loaded before, so a failed
  // load leaves an empty table and not the old one.
  entries.LoadFromFile("/nonexistent/ArabicShaping.txt");
  EXPECT_EQ(entries.Count(), 0);
  EXPECT_THROW(ompl.LoadFromFile("/nonexistent/ompl.txt"), EUnicodeFileError);
}

// ---- the oracle

struct Oracle {
  // One record for each line of the script's output, split at tabs. The first field names the kind
  // (C, R, P, S, J or M), and each test picks its own kinds and reads the others by fixed
  // position.
  std::vector<std::vector<std::string>> records;
  bool ok = false;
};

// Empty fields are kept, since the tests address fields by number: a line with two tabs gives
// three fields even if the last is empty. An empty line gives one empty field, so r[0] exists for
// every record.
std::vector<std::string> SplitTabs(const std::string& aLine) {
  std::vector<std::string> f;
  std::string cur;
  for (char c : aLine) {
    if (c == '\t') {
      f.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  f.push_back(cur);
  return f;
}

const Oracle& PythonOracle() {
  // The static local runs the script once, at the first call, and the oracle tests share its
  // records. Starting Python for each test would repeat the whole dump.
  static const Oracle oracle = [] {
    Oracle o;
    const std::string script = vm::testing::SourcePath("fontengine/tests/fixtures/unicode_oracle.py").string();
    vm::testing::TestProcess p("/usr/bin/python3 " + vm::testing::ShellQuote(script) + " /usr/share/unicode");
    std::string line;
    while (p.ReadLine(line)) o.records.push_back(SplitTabs(line));
    // If Python or fontTools is absent, few or no lines arrive. The threshold turns that into a
    // clear failure in each test instead of loops that compare nothing.
    o.ok = o.records.size() > 1000;
    return o;
  }();
  return oracle;
}

// Reads codes separated by blanks, so "0041 030A" gives {0x41, 0x30A} and an empty text gives an
// empty list. Text that is not hexadecimal makes std::stol throw.
std::vector<int32_t> HexList(const std::string& aText) {
  std::vector<int32_t> v;
  std::istringstream in(aText);
  std::string t;
  while (in >> t) v.push_back(static_cast<int32_t>(std::stol(t, nullptr, 16)));
  return v;
}

std::string DecompositionText(const TUnicodeMapping& m) {
  // Indexed by the number of the decomposition type, so the order must follow that enum. The first
  // two slots are empty because neither a missing nor a canonical decomposition has a tag.
  static const char* const kTags[] = {"",         "",        "<font>",  "<noBreak>", "<initial>", "<medial>",
                                      "<final>",  "<isolated>", "<circle>", "<super>", "<sub>", "<vertical>",
                                      "<wide>",   "<narrow>", "<small>", "<square>", "<fraction>", "<compat>"};
  return kTags[m.DecompositionType];
}

TEST(UnicodeOracle, CharacterPropertiesAgreeWithPython) {
  const Oracle& o = PythonOracle();
  ASSERT_TRUE(o.ok) << "python3 with fontTools did not answer";
  const TUnicodeNames& names = UnicodeNames();
  const TUnicodeBlocks& blocks = UnicodeBlocks();
  // Both tables are indexed by enum value and must change together with the enums. Slot 0 of the
  // bidi table is empty, so a record with that value matches no real class.
  static const char* const kBidi[] = {"", "L", "R", "AL", "EN", "ES", "ET", "AN", "CS", "NSM", "BN", "B",
                                      "S", "WS", "ON", "LRE", "LRO", "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"};
  static const char* const kCategory[] = {"Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl",
                                          "No", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc",
                                          "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"};
  int compared = 0;
  for (const auto& r : o.records) {
    if (r[0] != "C") continue;
    const int32_t cp = static_cast<int32_t>(std::stol(r[1], nullptr, 16));
    const TUnicodeBlock* block = blocks.GetUnicodeBlock(cp);
    // Done before the skip below, so codes inside First/Last ranges, which have no record of their
    // own, still get their block checked.
    EXPECT_EQ(block ? U8(block->BlockName) : std::string("No_Block"), r[7]) << "block of " << r[1];
    const TUnicodeMapping* m = names.GetUnicodeCodePointInfo(cp);
    if (!m || (m->UnicodeName.size() > 0 && m->UnicodeName[0] == u'<' && m->UnicodeName.find(u"<control>") != 0)) {
      continue;  // inside a First/Last range, or one of its two ends
    }
    ++compared;
    const std::string name = U8(m->UnicodeName);
    // The file writes controls as "<control>" with an old name added, while Python has no name for
    // them, hence the separate check with an empty third field.
    if (m->IsControl()) {
      EXPECT_EQ(name.rfind("<control>", 0), 0u) << r[1];
      EXPECT_EQ(r[2], "") << r[1];
    } else {
      EXPECT_EQ(name, r[2]) << r[1];
    }
    EXPECT_EQ(kCategory[m->GeneralCategory], r[3]) << r[1];
    EXPECT_EQ(std::to_string(m->CanonicalCombiningClass), r[4]) << r[1];
    EXPECT_EQ(kBidi[m->BidiClass], r[5]) << r[1];
    // Python gives "<tag> 0020 0308" or "0041 030A"; the record keeps the tag and, for the types
    // whose code points are read, the first four values.
    const std::string& dec = r[6];
    std::string tag;
    std::string codes = dec;
    // Splits "<compat> 0020 0308" into the tag "<compat>" and the codes "0020 0308". Without a tag
    // the whole text is codes and the tag stays empty.
    if (!dec.empty() && dec[0] == '<') {
      tag = dec.substr(0, dec.find(' '));
      codes = dec.substr(dec.find(' ') + 1);
    }
    EXPECT_EQ(DecompositionText(*m), tag) << r[1];
    // Needed beside the tag check, because a missing and a canonical decomposition both have an
    // empty tag and would look alike there.
    EXPECT_EQ(m->DecompositionType == dtNone, dec.empty()) << r[1];
    const std::vector<int32_t> expected = HexList(codes);
    const bool kept = m->DecompositionType == dtCanonical || m->DecompositionType == dtInitial ||
                      m->DecompositionType == dtMedial || m->DecompositionType == dtFinal ||
                      m->DecompositionType == dtIsolated || m->DecompositionType == dtCompatibility;
    const int32_t got[4] = {m->DecompositionMapping1, m->DecompositionMapping2, m->DecompositionMapping3,
                            m->DecompositionMapping4};
    for (size_t i = 0; i < 4; ++i) {
      // For a kept type with the codes 0041 030A the four fields must be 0x41, 0x30A, -1, -1. A
      // type that is not kept, or no codes, wants four zeros. Codes after the fourth are not
      // compared.
      const int32_t want = !kept || expected.empty() ? 0 : (i < expected.size() ? expected[i] : -1);
      EXPECT_EQ(got[i], want) << r[1] << " mapping " << i + 1;
    }
  }
  // Guards against a test that passes because nearly all records were skipped.
  EXPECT_GT(compared, 30000);
}

TEST(UnicodeOracle, ReorderingAndCompositionAgreeWithNormalization) {
  const Oracle& o = PythonOracle();
  ASSERT_TRUE(o.ok) << "python3 with fontTools did not answer";
  const TCanonicals& canonicals = UnicodeNames().Canonicals();
  int runs = 0, pairs = 0, excluded = 0;
  for (const auto& r : o.records) {
    if (r[0] == "R") {
      TStableIntegerList run;
      // The index is the run's size before the element is added, which numbers the elements 0, 1,
      // 2 as MakeRun does.
      for (int32_t v : HexList(r[1])) run.push_back({v, static_cast<int32_t>(run.size())});
      NFCReorder(run);
      EXPECT_EQ(Values(run), HexList(r[2])) << r[1];
      ++runs;
    } else if (r[0] == "P") {
      const int32_t cp = static_cast<int32_t>(std::stol(r[1], nullptr, 16));
      const int32_t m1 = static_cast<int32_t>(std::stol(r[2], nullptr, 16));
      const int32_t m2 = std::stoi(r[3]);  // decimal, -1 for a singleton
      const TCanonical* c = canonicals.ByCodePoint(cp);
      ASSERT_NE(c, nullptr) << r[1];
      EXPECT_EQ(c->fDecompositionMapping1, m1) << r[1];
      const TCanonical* composed = canonicals.Find(m1, m2);
      ASSERT_NE(composed, nullptr) << r[1];
      // A 1 in the last field marks a pair that must compose back to the same code point. For the
      // others the checks above only ask that the pair is found, whichever entry it leads to.
      if (r[4] == "1") {
        EXPECT_EQ(composed->fUnicodeValue, cp) << r[1];
        ++pairs;
      } else {
        // Composition exclusions, singletons and non-starter decompositions: NFC never produces
        // them, while the table still holds them.
        ++excluded;
      }
    }
  }
  // An exact number, so it has to follow the count of R lines the script prints. The two limits
  // below only make sure that both branches were taken often enough.
  EXPECT_EQ(runs, 3000);
  EXPECT_GT(pairs, 900);
  EXPECT_GT(excluded, 50);
}

TEST(UnicodeOracle, ScriptsJoiningAndMirroringAgreeWithTheirSources) {
  const Oracle& o = PythonOracle();
  ASSERT_TRUE(o.ok) << "python3 with fontTools did not answer";
  // Where the table deliberately answers otherwise than fontTools' first tag.
  const std::map<std::string, uint32_t> deviations = {
      {"Common", ScriptCommon},               // fontTools: DFLT
      {"Inherited", ScriptInherited},         // fontTools: DFLT
      {"Canadian_Aboriginal", ScriptWithoutTag},  // fontTools: cans
      {"Cuneiform", ScriptWithoutTag},        // fontTools: xsux
      {"Oriya", ScriptTagValue("orya")},      // fontTools: ory2
      {"Kawi", ScriptUnknown},                // not in the table
      {"Nag_Mundari", ScriptUnknown},         // not in the table
  };
  // Only scripts named in the loaded script file are compared; names that fontTools knows beyond
  // those are skipped.
  std::set<std::string> inFile(UnicodeScripts().ScriptNames().begin(), UnicodeScripts().ScriptNames().end());
  int scripts = 0;
  for (const auto& r : o.records) {
    if (r[0] != "S" || !inFile.count(r[1])) continue;
    ++scripts;
    auto d = deviations.find(r[1]);
    // A listed deviation takes the place of the fontTools tag, so Oriya is expected as orya and
    // not ory2. Without a deviation the tag from the record is used as it is.
    const uint32_t expected = d != deviations.end() ? d->second : ScriptTagValue(r[2]);
    EXPECT_EQ(ScriptNameToTag(r[1]), expected) << r[1] << " fontTools " << r[2];
  }
  EXPECT_GT(scripts, 150);

  std::map<uint32_t, TOpenTypeJoiningTypes> joining;
  std::set<std::pair<uint32_t, uint32_t>> mirrors;
  for (const auto& r : o.records) {
    if (r[0] == "J") {
      // The position of a letter is its enum value: R is 1, L 2, D 3, C 4, U 5, T 6. A letter not
      // in the string counts as 0, the slot of the question mark. The string must keep the order
      // of the enum.
      static const std::string kTypes = "?RLDCUT";
      const size_t t = kTypes.find(r[2]);
      joining[static_cast<uint32_t>(std::stoul(r[1], nullptr, 16))] =
          static_cast<TOpenTypeJoiningTypes>(t == std::string::npos ? 0 : t);
    } else if (r[0] == "M") {
      mirrors.insert({static_cast<uint32_t>(std::stoul(r[1], nullptr, 16)),
                      static_cast<uint32_t>(std::stoul(r[2], nullptr, 16))});
    }
  }
  const TUnicodeArabicShapingEntries& entries = ArabicShapingEntries();
  // The loop below sees only codes the source has, so the equal count is what reveals an extra
  // entry in the table.
  EXPECT_EQ(static_cast<size_t>(entries.Count()), joining.size());
  for (const auto& [cp, type] : joining) EXPECT_EQ(entries.GetArabicShapingEntry(cp), type) << std::hex << cp;
  ASSERT_GT(UnicodeOMPL().Count(), 300);
  // Checked in one direction only: each pair of the table must be in the source, but the source
  // may hold more, such as the best-fit entry for 0x2209 that the table leaves out.
  for (const TOMPLPair& p : UnicodeOMPL().Pairs()) {
    EXPECT_TRUE(mirrors.count({p.UnicodeValue, p.Mirror})) << std::hex << p.UnicodeValue;
  }
}

}  // namespace
}  // namespace vm::fe
