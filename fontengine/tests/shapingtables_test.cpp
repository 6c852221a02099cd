// The shaping engine's tables: coverage tables (the Part's cases; seeded random sets against
// fontTools' otTables.Coverage both ways) and the Unicode script table (every code point against a
// Python reading of the same Scripts.txt with fontTools' ot_tags_from_script).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "fontengine/layout/featuresetobject.h"
#include "fontengine/layout/coverage.h"
#include "fontengine/tests/sfntfile.h"
#include "fontengine/unicode/scripttags.h"

namespace vm::fe {
namespace {

std::vector<uint8_t> Hex(const std::string& aHex) { return testing::HexBytes(aHex); }
std::string ToHex(const std::vector<uint8_t>& aBytes) { return testing::HexString(aBytes); }
// Runs the Python fixture and returns what it prints. aArgs goes into the command line as it
// stands, so a caller that passes a path quotes it first, as the readcoverages call does.
std::string Oracle(const std::string& aArgs) {
  return vm::testing::RunCommand("/usr/bin/python3 " +
                                 vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/shaping_oracle.py").string()) +
                                 " " + aArgs);
}
std::vector<uint16_t> Read(const std::vector<uint8_t>& aBytes) {
  TMemoryStream s(aBytes);
  TOpenTypeCoverageTable t;
  t.LoadFromStream(s);
  return t.Glyphs();
}
// Uses Add, not AddUnique, so order and repeats reach the writer unchanged; the {5, 5} case
// depends on that.
std::vector<uint8_t> Write(const std::vector<uint16_t>& aIds) {
  TOpenTypeCoverageTable t;
  for (uint16_t g : aIds) t.Add(g);
  TMemoryStream s;
  t.SaveToStream(s);
  return s.Bytes();
}
// Uses the oracle's own notation for a set, commas without blanks and "" for no ids, because the
// results are compared with its lines as text.
std::string Join(const std::vector<uint16_t>& aIds) {
  std::string s;
  for (uint16_t g : aIds) s += (s.empty() ? "" : ",") + std::to_string(g);
  return s;
}

// In the two-range case the second range, 4..4, carries start index 10, yet its id comes fourth:
// ids follow the order of the ranges and the stored index has no effect. The cut array announces
// five ids and holds one, and even that one is not kept.
TEST(CoverageTable, Reading) {
  struct Case {
    const char* hex;
    std::vector<uint16_t> ids;
  } cases[] = {
      {"00010000", {}},
      {"00020000", {}},
      {"0001000300090003000300", {9, 3, 3}},                   // order and duplicates kept (one byte extra)
      {"00020002000a000c000000040004000a", {10, 11, 12, 4}},  // ranges in stream order
      {"0002000100080007000000", {}},                          // a reversed range adds nothing
      {"000100050001", {}},                                    // an array cut short adds nothing
      {"0002000200010002", {}},                                // a range block cut short adds nothing
  };
  for (const Case& c : cases) EXPECT_EQ(Read(Hex(c.hex)), c.ids) << c.hex;
  // An unknown format number and a stream too short to hold one must end in the same exception and
  // message, with the table still empty.
  for (const char* bad : {"0003", "", "0000"}) {
    TMemoryStream s(Hex(bad));
    TOpenTypeCoverageTable t;
    EXPECT_THROW(
        {
          try {
            t.LoadFromStream(s);
          } catch (const EOTLFTableReaderException& e) {
            EXPECT_STREQ(e.what(), "Unsupported Coverage table format");
            // Rethrown so that EXPECT_THROW still sees the exception after its text was compared.
            throw;
          }
        },
        EOTLFTableReaderException);
    EXPECT_EQ(t.Count(), 0);
  }
}

// With second set, the stored count includes one glyph that the array does not hold: a count of 3
// reads two ids, and a count of 0 reads none.
TEST(CoverageTable, BareGlyphArrays) {
  struct Case {
    const char* hex;
    bool second;
    std::vector<uint16_t> ids;
  } cases[] = {
      {"0003000700080009", true, {7, 8}},
      {"0003000700080009", false, {7, 8, 9}},
      {"0000", true, {}},
  };
  for (const Case& c : cases) {
    TMemoryStream s(Hex(c.hex));
    TOpenTypeCoverageTable t;
    t.Add(1);  // appended to, not cleared
    t.LoadFromStreamFormat1(s, c.second);
    std::vector<uint16_t> expected{1};
    expected.insert(expected.end(), c.ids.begin(), c.ids.end());
    EXPECT_EQ(t.Glyphs(), expected) << c.hex;
    // The stream must stop right behind the last id read: with count 3 and second set that is 2 +
    // 2 * 2 = 6, leaving the 0009 unread.
    EXPECT_EQ(s.Position(), c.second && c.ids.empty() ? 2 : 2 + 2 * static_cast<int64_t>(c.ids.size()));
  }
}

// Format 1 takes 4 bytes plus 2 per id, format 2 takes 4 plus 6 per range. A tie goes to format 2,
// which also decides the empty table, at 4 bytes either way.
TEST(CoverageTable, WriterChoosesTheSmallerFormat) {
  struct Case {
    std::vector<uint16_t> ids;
    const char* hex;
  } cases[] = {
      {{5, 6, 7}, "00020001000500070000"},       // 10 bytes each: format 2
      {{5, 7}, "0001000200050007"},              // format 1, 8 bytes
      {{5, 5}, "0001000200050005"},              // a repeated id starts a range: format 1 wins
      {{}, "00020000"},                          // empty: format 2
      {{3, 4, 5, 6, 9, 10, 11, 12}, "000200020003000600000009000c0004"},  // 16 bytes against 20
  };
  for (const Case& c : cases) EXPECT_EQ(ToHex(Write(c.ids)), c.hex) << Join(c.ids);
  TOpenTypeCoverageTable t;
  // The second 9 is refused, so three ids are left to sort.
  for (int g : {9, 3, 9, 1}) t.AddUnique(g);
  t.SortByGlyphIndex();
  EXPECT_EQ(t.Glyphs(), (std::vector<uint16_t>{1, 3, 9}));
}

TEST(CoverageTable, AgreesWithFontToolsBothWays) {
  std::istringstream lines(Oracle("coverages 7 400"));
  std::string line;
  std::ostringstream ours;
  int n = 0;
  std::vector<std::string> expectedIds;
  while (std::getline(lines, line)) {
    // Each line is the ids, one blank, then the hex bytes. For an empty set the blank comes first,
    // and ids and parsed are both empty.
    const size_t sp = line.find(' ');
    ASSERT_NE(sp, std::string::npos) << line;
    const std::string ids = line.substr(0, sp), hex = line.substr(sp + 1);
    std::vector<uint16_t> parsed;
    std::stringstream is(ids);
    for (std::string v; std::getline(is, v, ',');) parsed.push_back(static_cast<uint16_t>(std::stoi(v)));
    EXPECT_EQ(Join(Read(Hex(hex))), ids) << hex;  // fontTools' bytes read back equal
    ours << ToHex(Write(parsed)) << "\n";         // our bytes, decompiled by fontTools below
    expectedIds.push_back(ids);
    ++n;
  }
  // Without this count, an oracle that printed nothing would let the test pass with no set
  // compared.
  ASSERT_EQ(n, 400);
  const std::filesystem::path file = vm::testing::TestRoot() / "coverages.txt";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the oracle opens it.
  std::ofstream(file) << ours.str();
  std::istringstream back(Oracle("readcoverages " + vm::testing::ShellQuote(file.string())));
  // Sets are matched by position: line k of the answer belongs to line k of the file written
  // above.
  for (const std::string& ids : expectedIds) {
    ASSERT_TRUE(std::getline(back, line));
    EXPECT_EQ(line, ids);
  }
}

// ---- the script table ----

TEST(UnicodeScriptTable, LinesOfTheFile) {
  // The lines are not in code point order (0030 follows 00AA, 0300 follows 10330) and one has no
  // valid code point; every good line must still be found. The cases probe both ends of ranges and
  // the code points just outside them, where the script is 0.
  TUnicodeScripts t;
  t.LoadFromText(
      "# comment\n\n0041..005A ; Latin # L& [26] LATIN CAPITAL LETTER A..LATIN CAPITAL LETTER Z\n"
      "00AA ; Latin # Lo FEMININE ORDINAL INDICATOR\nZZZZ ; Latin\n0030..0039 ; Common\n"
      "A840..A877 ; Phags_Pa\n10330..1034A ; Gothic\n0300 ; Old_Italic\n");
  const uint32_t latn = ScriptTagValue("latn");
  struct Case {
    int32_t cp;
    uint32_t script;
  } cases[] = {{0x41, latn}, {0x5A, latn}, {0x5B, 0}, {0xAA, latn}, {0xA9, 0}, {0xAB, 0},
               {0x35, ScriptCommon}, {0x10FFFF, 0}, {0x10340, ScriptTagValue("goth")}};
  for (const Case& c : cases) EXPECT_EQ(t.GetScript(c.cp), c.script) << std::hex << c.cp;
  TUnicodeScript block;
  ASSERT_TRUE(t.GetScriptBlock(0xA850, block));
  // Underscores are not all treated alike: Phags_Pa gets a hyphen, Old_Italic a blank.
  EXPECT_EQ(block.Name, "Phags-Pa");
  EXPECT_EQ(block.StartCode, 0xA840);
  EXPECT_EQ(block.EndCode, 0xA877);
  ASSERT_TRUE(t.GetScriptBlock(0x300, block));
  EXPECT_EQ(block.Name, "Old Italic");
  EXPECT_FALSE(t.GetScriptBlock(0x5B, block));

  TUnicodeScripts empty;
  empty.LoadFromText("# nothing\nnot a line\n");
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_EQ(empty.GetScript(0x41), 0u);
  EXPECT_FALSE(empty.GetScriptBlock(0x41, block));
}

TEST(UnicodeScriptTable, EveryCodePointAgreesWithAPythonReading) {
  // The embedded file is Debian's Scripts.txt; Python reads the same file.
  std::istringstream runs(Oracle("scripts /usr/share/unicode/Scripts.txt"));
  const TUnicodeScripts& table = UnicodeScripts();
  std::map<std::string, int32_t> exceptions;  // scripts the 174-entry table does not name
  int32_t start = 0, end = 0, checked = 0;
  std::string values;
  // Each run is a first and last code point, both included, and the accepted tags as decimal
  // numbers joined by commas without blanks.
  while (runs >> start >> end >> values) {
    std::vector<uint32_t> accepted;  // the version-2 tag or the old one
    std::stringstream vs(values);
    for (std::string v; std::getline(vs, v, ',');) accepted.push_back(static_cast<uint32_t>(std::stoul(v)));
    for (int32_t cp = start; cp <= end; ++cp, ++checked) {
      const uint32_t ours = table.GetScript(cp);
      if (std::find(accepted.begin(), accepted.end(), ours) != accepted.end()) continue;
      // A difference is tolerated only where our table gives no real tag; a wrong tag is a
      // failure.
      if (ours == ScriptUnknown || ours == ScriptWithoutTag) {
        ++exceptions[std::string(table.ScriptNameOf(cp))];
        continue;
      }
      ADD_FAILURE() << std::hex << "U+" << cp << ": ours " << ours << ", Python " << values;
      // Stops at the first wrong tag, since a bad range could otherwise report thousands of
      // failures.
      return;
    }
  }
  // The runs must add up to all 0x110000 code points, so missing or cut oracle output cannot pass.
  EXPECT_EQ(checked, 0x110000);
  // Known exceptions: Unicode scripts newer than the table's 174 names.
  for (const auto& [name, count] : exceptions) {
    // The name itself must have no tag. If it has one, the lookup by code point lost it, and the
    // exception is a real error.
    const uint32_t tag = ScriptNameToTag(name);
    EXPECT_TRUE(tag == ScriptUnknown || tag == ScriptWithoutTag) << name;
    std::cout << "known exception: " << name << " (" << count << " code points)\n";
  }
}

}  // namespace
}  // namespace vm::fe
