/*
 * Checks how version records are read, from the running program, from other files and from blocks
 * built in memory. The block tests fill a TVersionBlockWriter with a fixed part, a translation
 * list and texts, and pass its bytes to ReadVersionInfoFromBlock. The reader fills the numeric
 * fields from the fixed part, then picks a translation and lets the texts found under it replace
 * the defaults. The result is false without a usable translation, though the fixed part may be
 * filled by then.
 */
#include "common/module/versioninfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/sysinfo.h"
#include "platform/version.h"
#include "platform/testsupport/testroot.h"

namespace vm {
namespace {

// Each 32-bit word holds two 16-bit parts, the higher one first, so the product version here is
// 2.3.4.5. The caller chooses only the file version; the tests compare the other fields with these
// constants.
TFixedFileInfo Fixed(uint32_t aMS, uint32_t aLS) {
  TFixedFileInfo f;
  f.FileVersionMS = aMS;
  f.FileVersionLS = aLS;
  f.ProductVersionMS = 0x00020003;
  f.ProductVersionLS = 0x00040005;
  f.FileFlagsMask = 0x3F;
  f.FileFlags = 0x01 | 0x02 | 0x08 | 0x10 | 0x20;  // 0x04 (patched) is not set
  f.FileOS = 0x40004;
  f.FileType = 1;
  f.FileSubtype = 7;
  return f;
}

TEST(VersionInfo, OwnProgramReadsTheEmbeddedRecord) {
  TVersionInfo info;
  ASSERT_TRUE(ReadVersionInfo(platform::ExecutablePath(), info));
  const platform::VersionRecord v = platform::BuildVersion();
  EXPECT_EQ(info.FileVersionEx, (TVersionRec{v.Major, v.Minor, v.Release, v.Build}));
  EXPECT_EQ(info.FileVersion, VELMORA_VERSION_TEXT);  // the version as it is shown
  // The shown text need not equal the four numbers, so only its start, major and minor with their
  // dots, is held against them.
  EXPECT_EQ(info.FileVersion.rfind(std::to_string(v.Major) + "." + std::to_string(v.Minor) + ".", 0), 0u);
  EXPECT_EQ(info.CompanyName, "Velmora");
  EXPECT_EQ(info.ProductName, "Velmora");
  EXPECT_EQ(info.FileType, 1u);
}

// Two ways lead to the same block, through the program file and through memory, and they must
// agree.
TEST(VersionInfo, TheBlockInMemoryIsTheOneInTheProgramFile) {
  TVersionInfo file, memory;
  ASSERT_TRUE(ReadVersionInfo(platform::ExecutablePath(), file));
  ASSERT_TRUE(ReadOwnVersionInfo(memory));
  EXPECT_EQ(memory.FileVersionEx, file.FileVersionEx);
  EXPECT_EQ(memory.FileDescription, file.FileDescription);
  EXPECT_EQ(memory.FileFlags, file.FileFlags);
  EXPECT_EQ(OwnFileVersion(), file.FileVersionEx);
  // A program that states no block of its own carries the library's default.
  EXPECT_EQ(memory.FileDescription, "Velmora program");
#ifdef NDEBUG
  EXPECT_FALSE(memory.FileFlagsEx.DebugBuild);
#else
  EXPECT_TRUE(memory.FileFlagsEx.DebugBuild);
#endif
}

TEST(VersionInfo, ForeignFilesGiveFalseAndLeaveTheRecordUntouched) {
  const auto text = vm::testing::TestRoot() / "notes.txt";
  std::ofstream(text) << "no version here\n";
  for (const std::filesystem::path& p : {std::filesystem::path("/bin/ls"), text, vm::testing::TestRoot() / "missing"}) {
    TVersionInfo info;
    // A value set beforehand shows that a failed read writes nothing, not even an empty text.
    info.CompanyName = "before";
    EXPECT_FALSE(ReadVersionInfo(p, info)) << p;
    EXPECT_EQ(info.CompanyName, "before");
    EXPECT_EQ(info.FileVersionEx.Version(), 0u);
    EXPECT_TRUE(info.FileVersion.empty());
  }
}

TEST(VersionInfo, TheUsEnglishTranslationIsPreferredElseTheFirst) {
  struct Case {
    std::vector<std::pair<uint16_t, uint16_t>> translations;
    std::string expected;
  } cases[] = {
      {{{0x0407, 0x04B0}, {0x0409, 0x04E4}}, "english"},
      {{{0x0407, 0x04B0}}, "german"},
      {{{0x0409, 0x04B0}, {0x0407, 0x04B0}}, "us-unicode"},
  };
  // Every block holds all three texts, so the translation list alone decides. Only 0409 with 04E4
  // is preferred, even in second place; "us-unicode" wins the last case just because it is listed
  // first.
  for (const Case& c : cases) {
    TVersionBlockWriter w;
    w.AddFixed(Fixed(0x00010002, 0x00030004));
    w.AddTranslations(c.translations);
    w.AddString(0x0407, 0x04B0, "CompanyName", "german");
    w.AddString(0x0409, 0x04E4, "CompanyName", "english");
    w.AddString(0x0409, 0x04B0, "CompanyName", "us-unicode");
    TVersionInfo info;
    ASSERT_TRUE(ReadVersionInfoFromBlock(w.Bytes(), info));
    EXPECT_EQ(info.CompanyName, c.expected);
  }
  std::string_view value;
  TVersionBlockWriter w;
  w.AddString(0x0409, 0x04E4, "ProductName", "x");
  // The path names a translation by eight hex digits, language then code page. Upper and lower
  // case make no difference anywhere in the path.
  EXPECT_TRUE(QueryVersionValue(w.Bytes(), "\\StringFileInfo\\040904E4\\ProductName", value));
  EXPECT_TRUE(QueryVersionValue(w.Bytes(), "\\stringfileinfo\\040904e4\\productname", value));
}

TEST(VersionInfo, FixedBlockFieldsAndFlags) {
  TVersionBlockWriter w;
  // 0x00030007 splits into 3 and 7, 0x000B0016 into 11 and 22.
  w.AddFixed(Fixed(0x00030007, 0x000B0016));
  w.AddTranslations({{0x0409, 0x04E4}});
  w.AddString(0x0409, 0x04E4, "FileVersion", "3.7 beta");
  w.AddString(0x0409, 0x04E4, "LegalTrademarks", "tm");
  w.AddString(0x0409, 0x04E4, "Comments", "");  // empty texts keep the field
  TVersionInfo info;
  info.Comments = "kept";
  ASSERT_TRUE(ReadVersionInfoFromBlock(w.Bytes(), info));
  EXPECT_EQ(info.FileVersionEx, (TVersionRec{3, 7, 11, 22}));
  EXPECT_EQ(info.FileVersion, "3.7 beta");        // the string table wins
  EXPECT_EQ(info.ProductVersion, "2.3.4.5");      // no string: the fixed version
  EXPECT_EQ(info.LegalTrademakrs, "tm");
  EXPECT_EQ(info.Comments, "kept");
  EXPECT_EQ(info.FileSubType, 7u);
  EXPECT_EQ(info.FileOS, 0x40004u);
  EXPECT_TRUE(info.FileFlagsEx.DebugBuild);
  EXPECT_TRUE(info.FileFlagsEx.PreRelease);
  EXPECT_FALSE(info.FileFlagsEx.Patched);
  EXPECT_TRUE(info.FileFlagsEx.PrivateBuild);
  EXPECT_TRUE(info.FileFlagsEx.SpecialBuild);

  // A flag set outside the mask does not count.
  TFixedFileInfo masked = Fixed(1, 0);
  // The flags still contain 0x20, but the mask lets only bit 0x01 through, so SpecialBuild must
  // read as false.
  masked.FileFlagsMask = 0x01;
  TVersionBlockWriter m;
  m.AddFixed(masked);
  m.AddTranslations({{0x0409, 0x04E4}});
  TVersionInfo mi;
  ASSERT_TRUE(ReadVersionInfoFromBlock(m.Bytes(), mi));
  EXPECT_TRUE(mi.FileFlagsEx.DebugBuild);
  EXPECT_FALSE(mi.FileFlagsEx.SpecialBuild);
}

TEST(VersionInfo, MissingTranslationsGiveFalseWithTheFixedPartFilled) {
  // The first round has no translation value at all, the second has one of three bytes, too short
  // for a pair of two 16-bit numbers.
  for (std::string_view translations : {std::string_view(), std::string_view("\x09\x04\xE4", 3)}) {
    TVersionBlockWriter w;
    w.AddFixed(Fixed(0x00030000, 0x00010002));
    if (!translations.empty()) w.Add("\\VarFileInfo\\Translation", translations);
    w.AddString(0x0409, 0x04E4, "CompanyName", "never read");
    TVersionInfo info;
    EXPECT_FALSE(ReadVersionInfoFromBlock(w.Bytes(), info));
    EXPECT_EQ(info.FileVersionEx, (TVersionRec{3, 0, 1, 2}));
    // The text made from the fixed version stays when no string table can be chosen.
    EXPECT_EQ(info.FileVersion, "3.0.1.2");
    EXPECT_TRUE(info.CompanyName.empty());
  }
}

TEST(VersionInfo, MalformedBlocksAreRefused) {
  TVersionBlockWriter w;
  w.Add("\\", std::string(51, '\0'));  // a fixed block must be exactly 52 bytes
  w.AddTranslations({{0x0409, 0x04E4}});
  TVersionInfo info;
  EXPECT_FALSE(ReadVersionInfoFromBlock(w.Bytes(), info));
  EXPECT_TRUE(info.FileVersion.empty());

  TVersionBlockWriter good;
  good.AddFixed(Fixed(1, 2));
  good.AddTranslations({{0x0409, 0x04E4}});
  const std::string bytes = good.Bytes();
  // The block is cut at every length. A cut may leave complete values behind, so the result isn't
  // checked, only that each call returns.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    TVersionInfo partial;
    ReadVersionInfoFromBlock(std::string_view(bytes).substr(0, cut), partial);  // never reads past the end
  }
  std::string lying = bytes;
  lying[2] = '\xFF';  // the first value claims more bytes than there are
  lying[3] = '\xFF';
  EXPECT_FALSE(ReadVersionInfoFromBlock(lying, info));
}

TEST(VersionRec, TextAndOverlay) {
  TVersionRec v{3, 7, 65535, 0};
  EXPECT_EQ(v.ToString(), "3.7.65535.0");
  EXPECT_EQ(v.Version(), 0x0000FFFF00070003ull);
  TVersionRec w;
  w.SetVersion(0x0004000300020001ull);
  EXPECT_EQ(w, (TVersionRec{1, 2, 3, 4}));
  uint64_t raw;
  // This holds only while the record is four 16-bit fields in a row, Major first, without padding.
  std::memcpy(&raw, &w, 8);  // the same eight bytes in memory (little-endian)
  EXPECT_EQ(raw, w.Version());
}

}  // namespace
}  // namespace vm
