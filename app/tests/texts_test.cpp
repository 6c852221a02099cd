// Text routines against outside truths: byte sizes against numfmt, PANOSE digits of Debian's fonts
// read with fontTools, code-page characters against Python's codecs and code points against
// Python's unicodedata; durations, versions and the small helpers by table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>
#include <sstream>

#include "app/Ncl/languagehandlers.h"
#include "app/dialogs/sizedialog.h"
#include "app/fonttypes/fonttypes.h"
#include "app/lists/listex.h"
#include "app/tests/qtapp.h"
#include "app/typara/nodedata.h"
#include "app/typara/vstsorter.h"
#include "app/utils/codepoints.h"
#include "app/utils/textformat.h"
#include "common/otspec/features.h"
#include "common/utils/readerwriter.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::app {
namespace {

namespace vt = vm::testing;

// Drops blanks and line ends and raises letters to capitals, so that two spellings of one size
// compare equal: "1.54 kB" and "1.54KB" both become "1.54KB". Digits and the decimal point pass
// through, so a wrong number still shows.
std::string Normalised(std::string aText) {
  std::string out;
  for (char c : aText) {
    // toupper is undefined for a negative int other than EOF, and plain char may be signed, hence
    // the step through unsigned char.
    if (c != ' ' && c != '\n') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

TEST(ByteSizes, AgreeWithNumfmtApartFromUnitSpelling) {
  // 1000 and 1023 lie between the two first units, so they are scaled in system 0 and written
  // whole in systems 1 and 2. The largest value stays below 10^18 and 2^60, so no value in the
  // table reaches the sixth unit.
  const std::vector<uint64_t> values = {1000,          1023,          1024,           1536,           10007,
                                        123456,        999000,        1048576,        5368709120ull,  987654321012ull,
                                        3ull << 40,    7ull << 50,    123456789012345678ull};
  const struct {
    int system;
    const char* to;
  } systems[] = {{0, "si"}, {1, "iec-i"}, {2, "iec"}};
  // Each system number is paired with the numfmt scale that must give the same digits: 0 divides
  // by 1000, 1 by 1024 with an "i" in the unit, 2 by 1024 without it.
  for (const auto& s : systems) {
    // numfmt rounds away from zero unless told otherwise: 1023 in system 0 would then read 1.03
    // instead of the nearest, 1.02.
    std::string command = std::string("numfmt --to=") + s.to + " --round=nearest --format=%.2f";
    for (uint64_t v : values) command += " " + std::to_string(v);
    int status = -1;
    std::istringstream out(vt::RunCommand(command, &status));
    ASSERT_EQ(status, 0);
    // numfmt answers one line per argument in argument order, so this loop has to walk the values
    // in the order in which the command was built. The answer is read before the branch, even
    // where it is not compared; skipping it would shift all later pairs.
    for (uint64_t v : values) {
      std::string expected;
      out >> expected;
      SCOPED_TRACE(std::to_string(v) + " " + s.to);
      // A value below the first unit is written whole with an empty unit after the blank, whatever
      // the precision: 1000 gives "1000 " in system 1, while in system 0 it is already scaled and
      // compared with numfmt.
      const uint64_t firstUnit = s.system == 0 ? 1000 : 1024;
      if (v < firstUnit) {
        EXPECT_EQ(FormatByteSize(v, s.system, 2), std::to_string(v) + " ");
      } else {
        EXPECT_EQ(Normalised(FormatByteSize(v, s.system, 2)), Normalised(expected));
        // The B comes from the caller's template, not from the unit text, so it has to be added to
        // numfmt's answer as well.
        EXPECT_EQ(Normalised(FormatByteSizeFmt("%.*f %sB", v, 2, s.system)), Normalised(expected + "B"));
      }
    }
  }
  // Exact spellings, which the comparison above ignores: 1023 keeps no decimals despite precision
  // 2, 1536 / 1024 is 1.50, 1536 / 1000 is 1.536 and rounds to 1.54, and system 0 writes a small
  // k.
  EXPECT_EQ(FormatByteSizeFmt("%.*f %sB", 1023, 2, 2), "1023 B");
  EXPECT_EQ(FormatByteSizeFmt("%.*f %sB", 1536, 2, 2), "1.50 KB");
  EXPECT_EQ(FormatByteSizeFmt("%.*f %sB", 1048576, 2, 2), "1.00 MB");
  EXPECT_EQ(FormatByteSizeFmt("%.*f %sB", 1536, 2, 0), "1.54 kB");
  EXPECT_EQ(FormatByteSizeFmt("%.*f %sB", 1536, 2, 1), "1.50 KiB");
  EXPECT_EQ(FormatByteSize(1ull << 60, 1, 2), "");  // the sixth unit has no text
  // The short form has no decimals and uses the singular for 1 but not for 0. 1536 bytes are 1.5
  // units and round up to 2. GB is the largest unit here, so 3 * 2^40 bytes stay 3 * 1024 = 3072
  // GB.
  EXPECT_EQ(FormatByteSizeShort(1), "1 byte");
  EXPECT_EQ(FormatByteSizeShort(0), "0 bytes");
  EXPECT_EQ(FormatByteSizeShort(1536), "2 KB");
  EXPECT_EQ(FormatByteSizeShort(5 * 1024 * 1024), "5 MB");
  EXPECT_EQ(FormatByteSizeShort(3ll << 40), "3072 GB");
}

TEST(TextFormat, DurationsVersionsAndSmallHelpers) {
  // A duration shows its largest unit and the next smaller one, even when that is zero, and drops
  // the rest: 7322 s is 2 h, 2 min and 2 s, and the 2 s are left out. Two days and 59 s give "0
  // hours". Zero and negative durations give an empty text.
  const std::pair<int64_t, const char*> durations[] = {
      {59, "59 seconds"},           {61, "1 minute and 1 second"}, {3600, "1 hour and 0 minutes"},
      {90000, "1 day and 1 hour"},  {0, ""},                       {-5, ""},
      {1, "1 second"},              {7322, "2 hours and 2 minutes"}, {2 * 86400 + 59, "2 days and 0 hours"}};
  for (const auto& [seconds, text] : durations) EXPECT_EQ(DurationText(seconds), text) << seconds;

  // Parts compare as numbers, so 1.10 is above 1.9, and just as far as both texts have parts: 1.2
  // equals 1.2.5, and an empty text equals "1". A part that is not a number ranks below 0, which
  // puts 1.x under 1.0.
  const struct {
    const char* a;
    const char* b;
    int result;
  } versions[] = {{"1.10", "1.9", 1},       {"1.2", "1.2.5", 0}, {"1.x", "1.0", -1}, {"2.0", "2.0", 0},
                  {"3 1", "3.2", -1},       {"\"1.5\".2", "1.2", -1}, {"10.0.1", "9.9.9", 1}, {"", "1", 0}};
  for (const auto& v : versions) EXPECT_EQ(CompareVersionTexts(v.a, v.b), v.result) << v.a << " vs " << v.b;

  // The limit counts the three dots: five characters and "..." make 8. A text of exactly 8
  // characters is left whole.
  EXPECT_EQ(ShortenText("abcde fghij", 8), "abcde...");
  EXPECT_EQ(ShortenText("abcdefgh", 8), "abcdefgh");
  std::string text = "font";
  CapitalizeFirst(text);
  EXPECT_EQ(text, "Font");
  // The first letter here is two UTF-8 bytes. It has to come back unchanged, since altering one
  // byte by itself would break the sequence.
  text = "\xC3\xA4pfel";
  CapitalizeFirst(text);
  EXPECT_EQ(text, "\xC3\xA4pfel");
  // A text given for %d yields an error message as the result instead of an exception reaching the
  // caller. The comparison stops at the fixed beginning, so the wording after it is free to vary.
  EXPECT_EQ(SafeFormat("%d", {"text"}).rfind("Format raised an EConvertError exception for %d Message: ", 0), 0u);
}

TEST(FontTexts, PanoseOfDebianFontsReadWithFontTools) {
  const char* const fonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                               "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
                               "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                               "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf"};
  // For each font the script prints one line: ten decimal digits, then the same digits in hex
  // joined by "-". Error output is merged in, so that a failing run shows its reason in the
  // assertion below.
  std::string command =
      "/usr/bin/python3 -c " +
      vt::ShellQuote("import sys\nfrom fontTools.ttLib import TTFont\nfor f in sys.argv[1:]:\n"
                     "  p = TTFont(f)['OS/2'].panose\n"
                     "  d = [p.bFamilyType, p.bSerifStyle, p.bWeight, p.bProportion, p.bContrast, p.bStrokeVariation,"
                     " p.bArmStyle, p.bLetterForm, p.bMidline, p.bXHeight]\n"
                     "  print(' '.join(map(str, d)), '-'.join('%X' % x for x in d))");
  for (const char* f : fonts) command += " " + std::string(f);
  int status = -1;
  std::istringstream out(vt::RunCommand(command + " 2>&1", &status));
  ASSERT_EQ(status, 0) << out.str();
  // The names of the Latin Text lists by digit, for the fonts' values.
  for (const char* f : fonts) {
    SCOPED_TRACE(f);
    TPanose panose{};
    for (auto& d : panose) {
      // Reading goes through an int because >> into a uint8_t would take a single character: "11"
      // would arrive as the code of "1".
      int v = 0;
      out >> v;
      d = static_cast<uint8_t>(v);
    }
    std::string hex;
    out >> hex;
    EXPECT_EQ(PanoseHex(panose), hex);
    const std::string description = PanoseDescription(panose);
    // Ten names joined by commas hold nine of them, which works because the names themselves use
    // "/" where a comma might stand.
    EXPECT_EQ(std::count(description.begin(), description.end(), ','), 9);
    // The first digit selects the name lists for the others, so the "Latin Text" check below makes
    // sense for family 2 alone.
    ASSERT_EQ(panose[0], 2);
    EXPECT_EQ(description.rfind("Latin Text, ", 0), 0u);
  }
  const TPanose sample = {2, 11, 6, 4, 2, 2, 2, 2, 2, 4};
  EXPECT_EQ(PanoseHex(sample), "2-B-6-4-2-2-2-2-2-4");
  // Digit value v reads the (v - 2)-th name: serif style 11 is "Normal Sans", proportion 4 "Even Width".
  EXPECT_EQ(PanoseDescription(sample),
            "Latin Text, Normal Sans, Medium, Even Width, None, No Variation, Straight Arms/ Horizontal, Normal/ Contact, "
            "Standard/ Trimmed, Constant/ Large");
  // The second argument is the digit's index from 0, and digit 0 picks the family whose list is
  // used. Weight 12 would read name 10, one past a list that ends at name 9, and so is invalid;
  // value 1 has a text of its own, "No fit".
  EXPECT_EQ(PanoseDigitName({2, 0, 12, 0, 0, 0, 0, 0, 0, 0}, 2), "Invalid");
  EXPECT_EQ(PanoseDigitName({2, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 2), "No fit");
  EXPECT_EQ(PanoseDigitName({6, 3, 3, 0, 0, 0, 0, 0, 0, 0}, 1), "Invalid");
  EXPECT_EQ(PanoseDigitName({5, 2, 3, 0, 0, 0, 0, 0, 0, 0}, 2), "Invalid");  // symbol weight has no names
  // The same rule within other families: value 2 reads name 0 of the list for digit 3 in family 5,
  // and value 16 reads name 14 of the list for digit 5 in family 4.
  EXPECT_EQ(PanoseDigitName({5, 2, 3, 2, 0, 0, 0, 0, 0, 0}, 3), "Proportional Spaced");
  EXPECT_EQ(PanoseDigitName({4, 2, 3, 2, 0, 16, 0, 0, 0, 0}, 5), "Script");

  EXPECT_EQ(FontFileExtension(5), ".pfm");
  EXPECT_EQ(FontFileExtension(0), ".ttf");
  EXPECT_EQ(FontFileExtension(7), ".otc");
  EXPECT_EQ(FontTypeName(6), "OpenType Collection TT");
  // A type number outside the known ones gives a text, not a failure.
  EXPECT_EQ(FontTypeName(9), "Unknown");
  // 315532800 is 3652 days of 86400 s, the start of 1980 in UTC. With the flag set, that second
  // still counts as no date and the next one is a date. The zone is not fixed yet, so the second
  // check does not look at the text itself.
  EXPECT_EQ(UnixTimeText(315532800, true), "--");
  EXPECT_NE(UnixTimeText(315532801, true), "--");
  // The expected texts below are in UTC. tzset makes the C library take up the changed TZ before
  // the next conversion.
  setenv("TZ", "UTC", 1);
  tzset();
  // Without the flag even time 0 is written out as a date.
  EXPECT_EQ(UnixTimeText(0, false), "01-01-1970 00:00:00");
  EXPECT_EQ(UnixTimeText(1700000000, true), "14-11-2023 22:13:20");
  // -1 stands for no classification and reads "-", while a number beyond the known ones reads
  // "Undefined".
  EXPECT_EQ(ClassificationName(-1), "-");
  EXPECT_EQ(ClassificationName(4), "Script");
  EXPECT_EQ(ClassificationName(9), "Undefined");
  EXPECT_EQ(KerningModeText("H"), "Both");
  EXPECT_EQ(KerningModeText("x"), "-");
}

TEST(CodePoints, CodePageCharactersAgreeWithPythonCodecs) {
  struct Case {
    uint32_t page;
    const char* codec;
    // One byte, or two bytes with the lead byte in the high half: 0x8140 is 0x81 followed by 0x40.
    int32_t code;
  };
  std::vector<Case> cases;
  for (int32_t c = 0x20; c <= 0xFF; ++c) {
    // Python's cp1252 leaves these five bytes undefined and would answer -1 for them, so they are
    // kept out of the comparison.
    if (c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D) cases.push_back({1252, "cp1252", c});
  }
  for (int32_t c = 0x8140; c <= 0x8160; ++c) cases.push_back({932, "cp932", c});
  for (int32_t c = 0xB0A1; c <= 0xB0C0; ++c) cases.push_back({936, "gbk", c});
  for (int32_t c = 0xB0A1; c <= 0xB0C0; ++c) cases.push_back({949, "cp949", c});
  for (int32_t c = 0xA440; c <= 0xA460; ++c) cases.push_back({950, "cp950", c});
  // Python refuses the incomplete sequence, so -1 is expected for it.
  cases.push_back({932, "cp932", 0x82});  // a lead byte alone
  std::string input;
  for (const Case& c : cases) input += std::string(c.codec) + " " + std::to_string(c.code) + "\n";
  const auto file = vt::TestRoot() / "codes.txt";
  vt::WriteWholeFile(file, input);
  int status = -1;
  // The script decodes each code and prints its single UTF-16 unit as a number, or -1 if the bytes
  // do not decode or need more than one unit. Byte 0x80 in cp1252, for example, becomes the euro
  // sign and prints 8364, which is 0x20AC.
  std::istringstream out(vt::RunCommand(
      "/usr/bin/python3 -c " +
          vt::ShellQuote("import sys\nfor line in open(sys.argv[1]):\n  codec, code = line.split()\n  code = int(code)\n"
                         "  b = bytes([code]) if code < 256 else bytes([code >> 8, code & 255])\n"
                         "  try:\n    t = b.decode(codec).encode('utf-16-le')\n"
                         "    print(int.from_bytes(t, 'little') if len(t) == 2 else -1)\n"
                         "  except UnicodeDecodeError:\n    print(-1)") +
          " " + vt::ShellQuote(file.string()) + " 2>&1",
      &status));
  ASSERT_EQ(status, 0) << out.str();
  // Answers are matched to cases by position alone, so this loop must keep the order in which the
  // input lines were written.
  for (const Case& c : cases) {
    int32_t expected = 0;
    out >> expected;
    EXPECT_EQ(CodePageCharToUnicode(c.code, c.page), expected) << c.codec << " " << c.code;
  }
  EXPECT_EQ(CodePageCharToUnicode(-1, 1252), -1);
}

TEST(CodePoints, TextsAgreeWithPythonUnicodedata) {
  // For a spread of code points Python gives the character's UTF-8 bytes (hex) and whether it is a
  // surrogate or a noncharacter of the BMP.
  std::vector<int64_t> points = {0x41, 0x7F, 0xA0, 0xFFFD, 0xFFFE, 0xFFFF, 0xFDD0, 0xFDEF, 0xFDF0, 0x1FFFE,
                                 0x1F600, 0x10FFFF, 0xD800, 0xDFFF, 0xE000, 0x20AC, 0xF041};
  std::string list;
  // The list ends in a comma, which the script strips; otherwise its last entry would be empty and
  // int() would fail.
  for (int64_t p : points) list += std::to_string(p) + ",";
  int status = -1;
  // Each point gives two fields: the UTF-8 bytes or "-", and the UTF-16 units. "surrogatepass"
  // lets 0xD800 and 0xDFFF be encoded where Python would raise an error. 0x1FFFE is not in the
  // script's list of bad points, so it is expected to be valid.
  std::istringstream out(vt::RunCommand(
      "/usr/bin/python3 -c " +
          vt::ShellQuote("import sys, unicodedata\nfor p in map(int, sys.argv[1].strip(',').split(',')):\n"
                         "  bad = unicodedata.category(chr(p)) == 'Cs' or 0xFDD0 <= p <= 0xFDEF or p in (0xFFFE, 0xFFFF)\n"
                         "  print('-' if bad else chr(p).encode('utf-8').hex(), chr(p).encode('utf-16-be', 'surrogatepass').hex())") +
          " " + list + " 2>&1",
      &status));
  ASSERT_EQ(status, 0) << out.str();
  for (int64_t p : points) {
    std::string utf8, utf16;
    out >> utf8 >> utf16;
    SCOPED_TRACE(p);
    EXPECT_EQ(IsValidCodePoint(p), utf8 != "-");
    // A refused code point is shown as one blank, byte 20, not as an empty text.
    EXPECT_EQ(vt::HexCompact(CodePointToText(p, false)), utf8 == "-" ? "20" : utf8);
    // Pairs exist above the BMP only. For 0x1F600 the remainder after 0x10000 is 0xF600: its upper
    // ten bits 0x3D give D83D, its lower ten 0x200 give DE00, so the text is "d83dde00".
    if (p > 0xFFFF) {
      const std::u16string pair{HighSurrogate(static_cast<uint32_t>(p)), LowSurrogate(static_cast<uint32_t>(p))};
      char hex[16];
      std::snprintf(hex, sizeof hex, "%04x%04x", pair[0], pair[1]);
      EXPECT_EQ(hex, utf16);
    }
  }
  EXPECT_FALSE(IsValidCodePoint(0x110000));
  EXPECT_FALSE(IsValidCodePoint(-1));
  // With the flag, 0xF041 is read as 0x41 and gives "A". 0xF080 leads to 0x80, a control
  // character, and comes out as a blank, as does the noncharacter 0xFFFF.
  EXPECT_EQ(CodePointToText(0xF041, true), "A");
  EXPECT_EQ(CodePointToText(0xF080, true), " ");
  EXPECT_EQ(CodePointToText(0xFFFF, true), " ");

  std::u16string cell;
  uint32_t flags = 0;
  // With a glyph index of 0 or more the cell holds the index itself as one unit, and the flag
  // tells the drawing code to read it that way; the code point 0x1F600 is not used. With index -1
  // the cell holds the character and the flag stays off.
  GlyphCellText({5, 0x1F600}, false, cell, flags);
  EXPECT_EQ(cell, std::u16string(1, 5));
  EXPECT_EQ(flags, kDrawByGlyphIndex);
  // Cleared so that the bit from the first call cannot show up in the second result.
  flags = 0;
  GlyphCellText({-1, 0x41}, false, cell, flags);
  EXPECT_EQ(cell, u"A");
  EXPECT_EQ(flags, 0u);

  EXPECT_EQ(CharCodeText(65, false, false), "65");
  EXPECT_EQ(CharCodeText(65, false, true), "0x41");
  EXPECT_EQ(CharCodeText(0x20AC, false, true), "0x20AC");
  // The first flag takes 0xF041 back to 0x41 before it is written, the second chooses hex. A
  // negative code gives an empty text.
  EXPECT_EQ(CharCodeText(0xF041, true, true), "0x41");
  EXPECT_EQ(CharCodeText(-3, false, true), "");
  // Control characters from both ranges give an empty text. 0xA0, the first code after the upper
  // range, is a character again and takes two UTF-8 bytes.
  EXPECT_EQ(Latin1CharText(0x7F, false), "");
  EXPECT_EQ(Latin1CharText(0x85, false), "");
  EXPECT_EQ(Latin1CharText(0xA0, false), "\xC2\xA0");
  EXPECT_EQ(Latin1CharText(0xF041, true), "A");
  std::string first, second;
  EXPECT_TRUE(SplitResourcePath("a.ttf|b.pfb", first, second));
  EXPECT_EQ(first + "/" + second, "a.ttf/b.pfb");
  // A path splits at a single bar only. With two bars the whole text goes to first, and second is
  // emptied, so the "b.pfb" of the previous call does not linger.
  EXPECT_FALSE(SplitResourcePath("a|b|c", first, second));
  EXPECT_EQ(first, "a|b|c");
  EXPECT_EQ(second, "");

  fe::TUnicodeMapping m;
  // The general category decides here: Mn asks for zero, Zs for a positive value, and Po does not
  // ask for a positive one. The same mapping is reused with just its category replaced.
  m.GeneralCategory = fe::GeneralCategoryFromCode("Mn");
  EXPECT_TRUE(RequiresZeroAW(m));
  EXPECT_FALSE(RequiresPositiveAW(m));
  m.GeneralCategory = fe::GeneralCategoryFromCode("Zs");
  EXPECT_TRUE(RequiresPositiveAW(m));
  EXPECT_FALSE(RequiresZeroAW(m));
  m.GeneralCategory = fe::GeneralCategoryFromCode("Po");
  EXPECT_FALSE(RequiresPositiveAW(m));
}

TEST(FontRows, ViewAnswerRowsAndUpdates) {
  // The stream starts with the column count, the row count and the column names; the rows follow
  // without any separator. A change in the number or order of these writes shifts all fields read
  // after it.
  TBinarySerializer w;
  w.WriteInteger(11);
  w.WriteInteger(2);
  for (const char* name : {"font_id", "collection_id", "available", "installed", "loaded", "foundry_id", "foundry",
                           "rating", "grouped", "tags", "comment"}) {
    w.WriteString(name);
  }
  // Writes one row in the order of the names above: ids and rating as integers, the yes/no columns
  // as texts. The collection id is ten times the font id, so mixing up the two columns would show:
  // row 7 has 70.
  auto row = [&](int32_t id, const char* available) {
    w.WriteInteger(id);
    w.WriteInteger(id * 10);
    w.WriteString(available);
    w.WriteString("N");
    w.WriteString("Y");
    w.WriteInteger(3);
    w.WriteString("Foundry");
    w.WriteInteger(4);
    w.WriteString("Y");
    w.WriteString("1,2");
    w.WriteString("note");
  };
  row(7, "Y");
  row(-1, "y");
  const std::string data = w.AsRawByteString();
  TFontInfoSet set;
  ASSERT_TRUE(set.DeSerialize(data.data(), data.size()));
  ASSERT_EQ(set.Count(), 2u);
  EXPECT_TRUE(set.Item(0).Available);
  EXPECT_FALSE(set.Item(1).Available);  // only "Y" is true
  EXPECT_EQ(set.Item(1).FontId, -1);
  EXPECT_EQ(set.Item(0).CollectionId, 70);
  EXPECT_TRUE(set.Item(0).Loaded);
  EXPECT_EQ(set.Item(0).TagString, "1,2");
  TChangeNotification tags(7);
  tags.SetTags("3");
  // Set beforehand so that the clearing by Update can be seen. New tags replace the text, clear
  // HasTags and set TagsDirty.
  set.Item(0).HasTags = true;
  set.Item(0).Update(tags);
  EXPECT_EQ(set.Item(0).TagString, "3");
  EXPECT_FALSE(set.Item(0).HasTags);
  EXPECT_TRUE(set.Item(0).TagsDirty);
  TChangeNotification both(7);
  // Both values are the opposite of what the row was read with, N and Y, so each of them has to be
  // written for the checks to hold.
  both.SetInstalledLoaded(true, false);
  set.Item(0).Update(both);
  EXPECT_TRUE(set.Item(0).Installed);
  EXPECT_FALSE(set.Item(0).Loaded);

  TFontInfoSet cut;
  // Five bytes less cut into the second row, so reading it throws after the first has been added.
  EXPECT_THROW(cut.DeSerialize(data.data(), data.size() - 5), Exception);
  EXPECT_EQ(cut.Count(), 1u);  // the rows read so far stay
  TBinarySerializer huge;
  huge.WriteInteger(0);
  // Promises 2147483647 rows with no data behind them; the expected end is an Exception, even
  // though the column count is 0.
  huge.WriteInteger(0x7FFFFFFF);
  const std::string hostile = huge.AsRawByteString();
  EXPECT_THROW(TFontInfoSet().DeSerialize(hostile.data(), hostile.size()), Exception);
  TBinarySerializer empty;
  empty.WriteInteger(11);
  empty.WriteInteger(0);
  // The eleven names are all "c", and reading still succeeds: an answer without rows is a valid,
  // empty set.
  for (int i = 0; i < 11; ++i) empty.WriteString("c");
  const std::string none = empty.AsRawByteString();
  TFontInfoSet emptySet;
  EXPECT_TRUE(emptySet.DeSerialize(none.data(), none.size()));
  EXPECT_EQ(emptySet.Count(), 0u);
}

TEST(Sorting, ListExAndTreeSorter) {
  int values[] = {5, 3, 9, 1, 3};
  TListEx list;
  for (int& v : values) list.push_back(&v);
  // The same pointer is in the list twice, so the sorted result has two fives. The comparison
  // checks that SortEx does not hand it one pointer as both sides.
  list.push_back(&values[0]);
  int calls = 0;
  list.SortEx([&](TListEx& aList, void* a, void* b) {
    EXPECT_EQ(&aList, &list);
    EXPECT_NE(a, b);
    ++calls;
    // The difference serves as a three-way result; with values this small it cannot overflow.
    return *static_cast<int*>(a) - *static_cast<int*>(b);
  });
  std::vector<int> sorted;
  for (void* p : list) sorted.push_back(*static_cast<int*>(p));
  EXPECT_EQ(sorted, (std::vector<int>{1, 3, 3, 5, 5, 9}));
  EXPECT_GT(calls, 0);

  // Qt widgets cannot be built before a QApplication exists, so this comes before the tree.
  vt::TestApplication();
  QTreeWidget tree;
  tree.setColumnCount(2);
  for (const char* t : {"10", "x", "9", "-4", "9"}) new QTreeWidgetItem(&tree, QStringList{t, t == std::string("9") && tree.topLevelItemCount() == 3 ? "b" : "a"});
  TStringTreeSorter sorter(&tree);
  // Column 0 compares as numbers, which puts 9 before 10, where a text order would do the reverse.
  // "x" is no number and comes last in ascending order, first in descending.
  sorter.OnGetColumnType = [](int c) { return c == 0 ? TColumnSortType::ctInteger : TColumnSortType::ctString; };
  sorter.DefaultSortColumn = 1;
  auto column = [&](int c) {
    std::string s;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) s += FromQ(tree.topLevelItem(i)->text(c)) + " ";
    return s;
  };
  sorter.ReSort();
  EXPECT_EQ(column(0), "-4 9 9 10 x ");
  sorter.HeaderClick(0);  // the sorted column: descending
  EXPECT_EQ(column(0), "x 10 9 9 -4 ");
  sorter.HeaderClick(0);  // and back to ascending
  EXPECT_EQ(column(0), "-4 9 9 10 x ");
  // Clicking another column starts it ascending, whatever the direction of the column before.
  sorter.HeaderClick(1);
  EXPECT_TRUE(sorter.Ascending());
  EXPECT_EQ(column(1).substr(0, 2), "a ");
}

TEST(Features, TableNamesAndTagLists) {
  // A refused text fails the check but does not stop the test; the lambda then returns 0.
  const auto tag = [](std::string_view t) {
    TOpenTypeFeatureTag v = 0;
    EXPECT_TRUE(TextToTag(t, v)) << t;
    return v;
  };
  // These totals are tied to the feature table: adding an entry to it changes this one and the
  // size after AddAllKnownFeatures below.
  EXPECT_EQ(OpenTypeFeatures().size(), 250u);
  size_t deprecated = 0;
  for (const auto& d : OpenTypeFeatures()) deprecated += d.Deprecated ? 1 : 0;
  EXPECT_EQ(deprecated, 9u);
  EXPECT_EQ(FeatureDisplayName(tag("liga")), "Standard Ligatures");
  EXPECT_EQ(FeatureDisplayName(tag("zhcn")), "Simplified Chinese Forms (Deprecated)");
  // The first character sits in the lowest byte: 0x61, 0x62, 0x63 are "abc", and the 0x01 on top
  // is written as "_".
  EXPECT_EQ(FeatureDisplayName(0x01636261u), "Unknown_abc_");  // "abc" and a control character
  EXPECT_EQ(FeatureShortName(tag("fin2")), "TerminalForms2");
  EXPECT_EQ(FeatureShortName(tag("hojo")), "HojoKanjiForms");
  EXPECT_EQ(FeatureShortName(tag("aalt")), "AccessAllAlternates");
  // Stylistic sets lose the leading zero of their number, character variants keep it.
  EXPECT_EQ(FeatureShortName(tag("ss01")), "StylisticSet1");
  EXPECT_EQ(FeatureShortName(tag("cv01")), "CharacterVariants01");
  EXPECT_EQ(FeatureShortName(tag("trak")), "Trak_Deprecated");
  // A tag of three characters is filled up with a blank, which the short name leaves out and
  // TagToText keeps, as "cv1 " shows below.
  EXPECT_EQ(FeatureShortName(tag("xyz")), "Unknown_xyz");
  EXPECT_EQ(TagToText(tag("cv1")), "cv1 ");
  TOpenTypeFeatureTag refused = 0;
  EXPECT_FALSE(TextToTag("abcde", refused));
  EXPECT_FALSE(TextToTag("", refused));
  EXPECT_FALSE(TextToTag("   ", refused));
  // The kinds are numbered: 1 for size, 2 for the ss tags, 3 for the cv tags. The tag number is
  // read from the digits, and a tag without one gives -1.
  EXPECT_EQ(FeatureTagKind(tag("size")), 1);
  EXPECT_EQ(FeatureTagKind(tag("ss07")), 2);
  EXPECT_EQ(FeatureTagKind(tag("cv42")), 3);
  EXPECT_EQ(FeatureTagNumber(tag("cv42")), 42);
  EXPECT_EQ(FeatureTagNumber(tag("kern")), -1);
  EXPECT_TRUE(IsDefaultFeature(tag("vjmo")));
  EXPECT_FALSE(IsDefaultFeature(tag("smcp")));

  TOpenTypeFeatureTagRecList list;
  // Three of the four entries count. AddFeature reports false for a tag the list already has.
  list.LoadFromString("kern,kern,bad!!,liga");
  EXPECT_EQ(list.size(), 3u);
  EXPECT_FALSE(list.AddFeature(tag("kern")));
  TOpenTypeFeatureTagRecList cv;
  cv.AddFeature(tag("cv1"));
  // The trailing blank is part of the tag, so the text is quoted; loading it back has to give an
  // equal list.
  EXPECT_EQ(cv.SaveToString(), "\"cv1 \"");
  TOpenTypeFeatureTagRecList back;
  back.LoadFromString(cv.SaveToString());
  EXPECT_EQ(back, cv);
  TOpenTypeFeatureTagRecList defaults;
  defaults.AddDefaultFeatures();
  EXPECT_EQ(defaults.size(), 32u);
  defaults.DoExclude(list);
  // kern and liga are the two defaults that the loaded list takes out: 32 - 2 = 30.
  EXPECT_EQ(defaults.size(), 30u);
  TOpenTypeFeatureTagRecList all;
  all.AddAllKnownFeatures();
  EXPECT_EQ(all.size(), 250u);
  // Names are sorted by display text, not in the order given, and joined by CR LF with none at the
  // end.
  EXPECT_EQ(FeatureListText({tag("liga"), tag("kern")}), "Kerning\r\nStandard Ligatures");
}

TEST(DialogHelpers, FontsByPointsAndRegistryNames) {
  // Pixels are points times dpi over 72: 9 * 96 / 72 = 12 and 9 * 144 / 72 = 18.
  EXPECT_EQ(FontPixelHeight(9, 96), 12);
  EXPECT_EQ(FontPixelHeight(9, 144), 18);
  vt::TestApplication();
  const QFont font = CreateFontByPoints(std::string(40, 'F'), 9, 700, true, 0);
  // A family name of 40 characters is cut to 31.
  EXPECT_EQ(font.family().size(), 31);
  EXPECT_TRUE(font.italic());
  EXPECT_EQ(font.weight(), QFont::Bold);
  EXPECT_EQ(CreateFontByPixels("Sample Sans", 20, 400, false, 3).pixelSize(), 20);
  // The suffix goes together with the blank before it and in any letter case, but just in its
  // bracketed form; the bare word is part of the name.
  EXPECT_EQ(StripTrueTypeSuffix("Sample Sans Bold (TrueType)"), "Sample Sans Bold");
  EXPECT_EQ(StripTrueTypeSuffix("Sample Sans (truetype)"), "Sample Sans");
  EXPECT_EQ(StripTrueTypeSuffix("Sample Sans TrueType"), "Sample Sans TrueType");
  TAbstractSizeDialog dialog;
  EXPECT_TRUE(dialog.windowIcon().isNull());
}

}  // namespace
}  // namespace vm::app
