// The light sfnt renamer against fontTools, ttx and fc-scan on Debian's fonts, and the stream
// guard and byte-order helpers beside it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "app/streams/streamguard.h"
#include "app/utils/lightfont.h"
#include "fontengine/tables/tablename.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/raised.h"
#include "platform/testsupport/testroot.h"


using namespace vm::app;
using vm::TSeekOrigin;

namespace {

// Both fonts must be installed, as the renaming test asserts. The first one also serves as the
// source for the STAT font and for the damaged files further down.
const char* const kFonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                              "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"};

// Adds the file up as big-endian 32-bit words, wrapping at 2^32. The bytes 00 01 00 00 00 00 00 02
// give 0x00010002. Up to three bytes after the last full word are left out. In a finished sfnt
// file the checksum adjustment in the head table is set so that this sum comes to 0xB1B0AFBA.
uint32_t WholeFileSum(const std::string& aBytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 3 < aBytes.size(); i += 4) {
    sum += (static_cast<uint32_t>(static_cast<uint8_t>(aBytes[i])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(aBytes[i + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(aBytes[i + 2])) << 8) | static_cast<uint8_t>(aBytes[i + 3]);
  }
  return sum;
}

// fontTools: loads every table with checksum verification and prints the original
// (platform, encoding) pairs of the naming table as "p e" lines.
const char* const kVerifyScript = R"(import sys
from fontTools.ttLib import TTFont
orig, renamed = sys.argv[1], sys.argv[2]
f = TTFont(renamed, checkChecksums=2)
for tag in f.reader.keys():
    f.getTableData(tag)
f['name']
pairs = []
for r in TTFont(orig)['name'].names:
    if (r.platformID, r.platEncID) not in pairs:
        pairs.append((r.platformID, r.platEncID))
for p, e in pairs:
    print(p, e)
)";

// Renames each font, saves it and lets three independent readers judge the file: fontTools checks
// the table checksums, ttx prints the naming table, and fc-scan reports the family that fontconfig
// sees.
TEST(LightFont, RenamedFontsPassFontToolsTtxAndFontconfig) {
  const std::string script = (vm::testing::TestRoot() / "verify.py").string();
  vm::testing::WriteWholeFile(script, kVerifyScript);
  int index = 0;
  for (const char* source : kFonts) {
    SCOPED_TRACE(source);
    ASSERT_TRUE(std::filesystem::exists(source));
    TSimpleTrueTypeFont font;
    font.LoadFromFile(source);
    ASSERT_TRUE(font.CanChangeFontName());
    // The counter gives each font its own family and output file, "VelmoraTmp1x" in renamed1.ttf
    // and "VelmoraTmp2x" in renamed2.ttf.
    const std::string family = "VelmoraTmp" + std::to_string(++index) + "x";
    font.SetFontName(family);
    const std::string out = (vm::testing::TestRoot() / ("renamed" + std::to_string(index) + ".ttf")).string();
    font.SaveToFile(out);
    const std::string bytes = vm::testing::ReadWholeFile(out);
    EXPECT_EQ(WholeFileSum(bytes), 0xB1B0AFBAu);

    int status = -1;
    // A checksum mismatch raises in the script and makes the status non-zero. Standard error is
    // joined to the output so that the traceback appears in the failure message.
    const std::string pairsText =
        vm::testing::RunCommand("/usr/bin/python3 " + vm::testing::ShellQuote(script) + " " + vm::testing::ShellQuote(source) + " " +
                                vm::testing::ShellQuote(out) + " 2>&1",
                            &status);
    ASSERT_EQ(status, 0) << pairsText;
    std::set<std::string> originalPairs;
    std::istringstream lines(pairsText);
    for (std::string line; std::getline(lines, line);) originalPairs.insert(line);
    ASSERT_FALSE(originalPairs.empty());

    // Here standard error is dropped, because the output is parsed as XML text.
    const std::string ttx = vm::testing::RunCommand("/usr/bin/python3 -m fontTools.ttx -q -t name -o - " + vm::testing::ShellQuote(out) + " 2>/dev/null", &status);
    ASSERT_EQ(status, 0);
    // The groups are name id, platform, encoding, language and text. The lazy last group between
    // the two \s* takes the text without the indentation ttx puts around it.
    const std::regex record(R"re(<namerecord nameID="(\d+)" platformID="(\d+)" platEncID="(\d+)" langID="(0x[0-9a-f]+)"[^>]*>\s*([^<]*?)\s*</namerecord>)re");
    std::map<std::string, std::map<int, std::string>> byPair;
    for (auto it = std::sregex_iterator(ttx.begin(), ttx.end(), record); it != std::sregex_iterator(); ++it) {
      const std::string pair = (*it)[2].str() + " " + (*it)[3].str();
      const std::string lang = (*it)[4].str();
      // Windows records (platform 3) must be US English, 0x409; records of the other platforms
      // carry language 0.
      EXPECT_EQ(lang, (*it)[2].str() == "3" ? "0x409" : "0x0");
      // emplace reports false when the key exists, so a second record with the same name id in one
      // platform and encoding pair fails here.
      EXPECT_TRUE(byPair[pair].emplace(std::stoi((*it)[1].str()), (*it)[5].str()).second);
    }
    std::set<std::string> writtenPairs;
    for (const auto& [pair, names] : byPair) {
      writtenPairs.insert(pair);
      EXPECT_EQ(names, (std::map<int, std::string>{{1, family}, {2, "Regular"}, {3, "UNIQUE" + family},
                                                  {4, family}, {5, "V1"}, {6, family}}))
          << pair;
    }
    // The renamed font must serve the same platform and encoding pairs as the original, none lost
    // and none added.
    EXPECT_EQ(writtenPairs, originalPairs);

    const std::string scanned = vm::testing::RunCommand("fc-scan --format '%{family}' " + vm::testing::ShellQuote(out), &status);
    EXPECT_EQ(scanned, family);
  }
}

// The STAT table is added to a font that the test above could rename, so the refusal can come only
// from that table.
TEST(LightFont, AFontWithAStatTableKeepsItsName) {
  const std::string withStat = (vm::testing::TestRoot() / "stat.ttf").string();
  int status = -1;
  const std::string out = vm::testing::RunCommand(
      "/usr/bin/python3 -c " +
          vm::testing::ShellQuote("import sys\nfrom fontTools.ttLib import TTFont\nfrom fontTools.otlLib.builder import "
                              "buildStatTable\nf = TTFont(sys.argv[1])\nbuildStatTable(f, [dict(tag='wght', name='Weight', "
                              "values=[dict(value=400, name='Regular')])])\nf.save(sys.argv[2])") +
          " " + kFonts[0] + " " + vm::testing::ShellQuote(withStat) + " 2>&1",
      &status);
  ASSERT_EQ(status, 0) << out;
  TSimpleTrueTypeFont font;
  font.LoadFromFile(withStat);
  EXPECT_FALSE(font.CanChangeFontName());
}

TEST(LightFont, HeaderFieldsAndEmptyFonts) {
  // A bare 12-byte header: version 0x00010000 and zero tables. It loads without error, and saving
  // it gives the same 12 bytes back.
  TMemoryStream empty(std::string("\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12));
  TSimpleTrueTypeFont font;
  ASSERT_TRUE(font.LoadFromStream(empty));
  EXPECT_FALSE(font.CanChangeFontName());  // no naming table
  TMemoryStream saved;
  font.SaveToStream(saved);
  EXPECT_EQ(saved.Data(), std::string("\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12));

  for (int i = 0; i < 10; ++i) {
    TTrueTypeTableInfo& t = font.Tables().Add();
    // A tag has exactly four bytes, so the two-character names are padded with two spaces: "t0  "
    // to "t9  ".
    const std::string tag = "t" + std::to_string(i) + "  ";
    std::memcpy(t.Entry.Tag, tag.data(), 4);
    t.fStream.Data() = "abc";
    // The entry's length is set beside the data, since assigning to the stream's bytes does not
    // touch the entry.
    t.Entry.Length = 3;
  }
  TMemoryStream ten;
  font.SaveToStream(ten);
  // The four fields after the version: 10 tables (0x0A); the largest power of two not above 10 is
  // 8, so the search range is 8 * 16 = 128 (0x80); its exponent is 3; the rest is 160 - 128 = 32
  // (0x20).
  EXPECT_EQ(vm::testing::Hex(ten.Data().substr(4, 8)), "00 0A 00 80 00 03 00 20");
  // The table is found although the text is longer than the tag, and its length drops from 3 to 2.
  // The stream saved above keeps the full tables, as it was written before this call.
  EXPECT_TRUE(font.Tables().TruncTable("t9  xx"));
  EXPECT_EQ(font.Tables().Item(9).Entry.Length, 2u);
  EXPECT_FALSE(font.Tables().TruncTable("none"));

  TSimpleTrueTypeFont reread;
  ASSERT_TRUE(reread.LoadFromStream(ten));
  // Three bytes come back, not four: the length in the directory decides, not the padding between
  // tables.
  EXPECT_EQ(reread.Tables().Item(3).fStream.Data(), "abc");
  EXPECT_EQ(reread.Header().numTables, 10);

  // One byte short of the 12-byte header.
  TMemoryStream tiny(std::string(11, '\0'));
  EXPECT_EQ(vm::testing::RaisedMessage([&] { TSimpleTrueTypeFont().LoadFromStream(tiny); }), "Not a valid TrueTypeFont");
  // A directory that promises more than the file holds.
  TMemoryStream truncated(std::string("\x00\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00", 12) + std::string(16, 'x'));
  // The header announces 2 tables, which need 32 directory bytes, but only 16 follow.
  EXPECT_EQ(vm::testing::RaisedMessage([&] { TSimpleTrueTypeFont().LoadFromStream(truncated); }), "Stream index out of bounds");
  TMemoryStream hugeTable(ten.Data());
  // A directory entry holds tag, checksum, offset and length, four bytes each. The first length
  // thus starts at 12 + 12, and setting its high byte turns 3 into 0x7F000003.
  hugeTable.Data()[12 + 12] = '\x7F';  // first table's length near 2 GiB
  EXPECT_EQ(vm::testing::RaisedMessage([&] { TSimpleTrueTypeFont().LoadFromStream(hugeTable); }), "Stream index out of bounds");
  TMemoryStream pastEnd(ten.Data());
  pastEnd.Data()[12 + 8] = '\x7F';  // first table's offset far past the end
  EXPECT_EQ(vm::testing::RaisedMessage([&] { TSimpleTrueTypeFont().LoadFromStream(pastEnd); }), "Stream index out of bounds");
}

// Reads the renamed table byte by byte, because sharing of strings shows only in the record
// offsets, not in the names a reader returns.
TEST(LightFont, NameStringsShareTheUniqueName) {
  // A naming table with records for (3, 1) and (1, 0).
  vm::fe::TTableName oldTable;
  oldTable.SetNameString(3, 1, 0x409, 1, u"Old");
  oldTable.SetNameString(1, 0, 0, 1, u"Old");
  const std::vector<uint8_t> nameBytes = oldTable.SaveToBytes();
  TMemoryStream nameData(std::string(nameBytes.begin(), nameBytes.end()));

  TSimpleTrueTypeFont font;
  TTrueTypeTableInfo& name = font.Tables().Add();
  std::memcpy(name.Entry.Tag, "name", 4);
  name.fStream.Data() = nameData.Data();
  name.Entry.Length = static_cast<uint32_t>(nameData.Size());
  TMemoryStream file;
  // The font is saved and loaded again so that the rename works on a table that came from a file,
  // as it does in use.
  font.SaveToStream(file);
  TSimpleTrueTypeFont loaded;
  loaded.LoadFromStream(file);
  loaded.SetFontName("Ab");
  const std::string& t = loaded.Tables().Find("name")->fStream.Data();
  // Reads a big-endian 16-bit value at a byte position of the table.
  auto u16 = [&](size_t at) { return (static_cast<uint8_t>(t[at]) << 8) | static_cast<uint8_t>(t[at + 1]); };
  // Two platform pairs with six names each give 12 records. The strings start after the 6-byte
  // header and the 12-byte records, at 6 + 144 = 150.
  ASSERT_EQ(u16(2), 12);
  EXPECT_EQ(u16(4), 12 * 12 + 6);
  std::map<int, int> offsetOf[2];
  for (int i = 0; i < 12; ++i) {
    // Within a record, the platform is at 0, the language at 4, the name id at 6 and the string's
    // offset at 10. The records have to be sorted, so the six of platform 1 come before the six of
    // platform 3.
    const size_t r = 6 + 12 * static_cast<size_t>(i);
    const int platform = u16(r);
    EXPECT_EQ(platform, i < 6 ? 1 : 3);
    EXPECT_EQ(u16(r + 4), platform == 3 ? 0x409 : 0);
    offsetOf[platform == 3][u16(r + 6)] = u16(r + 10);
  }
  // Name 3 is "UNIQUEAb", and names 1, 4 and 6 point at the "Ab" inside it. Skipping the six
  // letters of "UNIQUE" takes 6 bytes on platform 1 and 12 on platform 3, whose strings are
  // UTF-16.
  for (int side = 0; side < 2; ++side) {
    const int step = side == 1 ? 2 : 1;
    for (int id : {1, 4, 6}) EXPECT_EQ(offsetOf[side][id], offsetOf[side][3] + 6 * step) << id;
  }
  EXPECT_EQ(t.size() % 4, 0u);
}

// Renaming straight from the bytes writes the very file that reading, renaming and saving writes
// (which fontTools checks above), for TrueType, CFF and colour-bitmap fonts; a font that keeps its
// name gets no buffer, and bad files fail with the reader's messages.
TEST(LightFont, RenamingFromTheBytesWritesWhatTheTableCopiesWrite) {
  // The reference way: read all tables, rename, save. An empty result stands for a font that keeps
  // its name.
  const auto classic = [](const std::string& aBytes, const std::string& aName) {
    TMemoryStream in(aBytes);
    TSimpleTrueTypeFont font;
    font.LoadFromStream(in);
    if (!font.CanChangeFontName()) return std::string();
    font.SetFontName(aName);
    TMemoryStream out;
    font.SaveToStream(out);
    return out.Data();
  };
  // The direct way: RenameData asks the callback for an output buffer of the final size and fills
  // it. The callback counts its calls, and out stays empty if it is not called.
  const auto direct = [](const std::string& aBytes, const std::string& aName, int& aAllocations) {
    std::string out;
    const bool renamed = TSimpleTrueTypeFont::RenameData(
        std::span(reinterpret_cast<const uint8_t*>(aBytes.data()), aBytes.size()), aName, [&](size_t aSize) {
          ++aAllocations;
          out.assign(aSize, '\x55');  // every byte must be written
          return reinterpret_cast<uint8_t*>(out.data());
        });
    // The return value and the request for a buffer must agree: true with a buffer, false without
    // one.
    EXPECT_EQ(renamed, !out.empty());
    return out;
  };
  const char* const fonts[] = {
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf",
      "/usr/share/fonts/opentype/urw-base35/C059-BdIta.otf",  // CFF outlines
      "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",    // bitmaps
      "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf",     // a STAT table: keeps its name
  };
  for (const char* path : fonts) {
    SCOPED_TRACE(path);
    // Unlike the two fonts of kFonts, these may be absent; a missing one is passed over.
    if (!std::filesystem::exists(path)) continue;
    const std::string bytes = vm::testing::ReadWholeFile(path);
    int allocations = 0;
    const std::string written = direct(bytes, "TMP9R12", allocations);
    EXPECT_EQ(written, classic(bytes, "TMP9R12"));
    // A rename asks for its buffer exactly once, so the size has to be known before anything is
    // written.
    EXPECT_EQ(allocations, written.empty() ? 0 : 1);
    if (!written.empty()) EXPECT_EQ(WholeFileSum(written), 0xB1B0AFBAu);
  }

  // Damaged files: the same message from both ways.
  const std::string dejavu = vm::testing::ReadWholeFile(kFonts[0]);
  std::string pastEnd = dejavu;
  pastEnd[12 + 8] = '\x7F';  // the first table's offset far past the end
  std::string shortHead = dejavu;
  // Walks up to 20 directory entries of 16 bytes for "head" and sets its length to 10. The
  // checksum adjustment occupies bytes 8 to 11 of that table, so 10 bytes cannot hold it.
  for (size_t at = 12; at < 12 + 16 * 20; at += 16) {
    if (shortHead.compare(at, 4, "head") == 0) shortHead.replace(at + 12, 4, std::string("\0\0\0\x0A", 4));
  }
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } bad[] = {
      {"shorter than a header", dejavu.substr(0, 11), "Not a valid TrueTypeFont"},
      {"cut inside the directory", dejavu.substr(0, 40), "Stream index out of bounds"},
      {"cut inside a table", dejavu.substr(0, dejavu.size() / 2), "Stream index out of bounds"},
      {"a table past the end", pastEnd, "Stream index out of bounds"},
      {"a head table of 10 bytes", shortHead, "SaveToStream: The head table is too short"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    int allocations = 0;
    EXPECT_EQ(vm::testing::RaisedMessage([&] { direct(c.bytes, "TMP1R1", allocations); }), c.message);
    EXPECT_EQ(vm::testing::RaisedMessage([&] { classic(c.bytes, "TMP1R1"); }), c.message);
    // Each of these faults has to be found before the buffer is requested, so a caller is never
    // left with a half-written one.
    EXPECT_EQ(allocations, 0);
  }
}

// Moves a guard over eight bytes up to and past both ends. Position 8, the end itself, is valid;
// anything beyond it raises instead of giving a short read or growing the stream.
TEST(StreamGuard, BoundsAreCheckedAndTheEndIsReachable) {
  TMemoryStream data(std::string(8, 'a'));
  TStreamGuard guard(data);
  char buffer[8];
  EXPECT_EQ(guard.Read(buffer, 8), 8);
  EXPECT_EQ(guard.Seek(0, TSeekOrigin::soCurrent), 8);
  EXPECT_EQ(vm::testing::RaisedMessage([&] { guard.Read(buffer, 1); }), "Stream index out of bounds");
  EXPECT_EQ(guard.Seek(8, TSeekOrigin::soBeginning), 8);  // exactly the end
  EXPECT_EQ(guard.Seek(-8, TSeekOrigin::soEnd), 0);
  // Nine back from the end would be position -1.
  EXPECT_EQ(vm::testing::RaisedMessage([&] { guard.Seek(-9, TSeekOrigin::soEnd); }), "Stream index out of bounds");
  guard.Seek(4, TSeekOrigin::soBeginning);
  EXPECT_EQ(guard.Seek(4, TSeekOrigin::soCurrent), 8);
  // Relative to the current position, the message also quotes the offset asked for, 1. The other
  // two origins give the plain text.
  EXPECT_EQ(vm::testing::RaisedMessage([&] { guard.Seek(1, TSeekOrigin::soCurrent); }), "Stream index out of bounds \"1\"");
  EXPECT_EQ(vm::testing::RaisedMessage([&] { guard.Seek(9, TSeekOrigin::soBeginning); }), "Stream index out of bounds");
  guard.Seek(4, TSeekOrigin::soBeginning);
  EXPECT_EQ(guard.Write("zzzz", 4), 4);  // ends exactly at the size
  EXPECT_EQ(data.Data(), "aaaazzzz");
  guard.Seek(5, TSeekOrigin::soBeginning);
  // Position 5 plus 4 bytes would end at 9. The write raises as a whole and the stream keeps its
  // size of 8.
  EXPECT_EQ(vm::testing::RaisedMessage([&] { guard.Write("zzzz", 4); }), "Stream index out of bounds");
  EXPECT_EQ(data.Size(), 8);

  EXPECT_EQ(Swap16(0x1234), 0x3412);
  EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);
  EXPECT_EQ(Swap64Parts(0x1111222233334444ull), 0x4444333322221111ull);
  char three[3] = {1, 2, 3};
  // Three bytes are not a whole number of 16-bit values, which is refused.
  EXPECT_EQ(vm::testing::RaisedMessage([&] { SwapBuffer16(three, 3); }), "Invalid swap count");
  char four[4] = {1, 2, 3, 4};
  // The four bytes are reversed as one 32-bit value, so the last one, 4, comes first.
  SwapBuffer32(four, 4);
  EXPECT_EQ(four[0], 4);
}

}  // namespace
