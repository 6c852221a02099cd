// The font file export's names and targets: the file-name cleaner, group folders that stay inside
// the chosen folder whatever the group path holds (".", "..", separators, a planted link), unique
// names that never replace a file, the duplicate-collection thinning, and Type 1 pairs.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/export/resourceexporter.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "platform/testsupport/testroot.h"

namespace vm::app {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<uint8_t[]> Bytes(const std::string& aText) {
  auto out = std::make_unique<uint8_t[]>(aText.size());
  std::memcpy(out.get(), aText.data(), aText.size());
  return out;
}

std::unique_ptr<TFontSummary> Summary(const std::string& aFamily, const std::string& aStyle, vm::TFontType aType,
                                      const std::string& aData, const std::string& aData2 = "") {
  auto summary = std::make_unique<TFontSummary>();
  auto info = std::make_unique<TFontInformation>();
  info->fFamilyPref = aFamily;
  info->fSubFamilyPref = aStyle;
  info->fFontType = aType;
  summary->SetFontInfoEx(std::move(info));
  if (!aData.empty()) summary->SetResBlob1(Bytes(aData), static_cast<uint32_t>(aData.size()));
  if (!aData2.empty()) summary->SetResBlob2(Bytes(aData2), static_cast<uint32_t>(aData2.size()));
  return summary;
}

std::string Read(const fs::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FontFileExport, NamesAreCleaned) {
  const std::pair<std::string, std::string> cases[] = {
      {"Univers: Bold/Italic", "Univers BoldItalic"}, {"  \t*?\"<>|  ", "file"}, {"", "file"},
      {" a\x01" "b ", "a b"},  {"x\\y", "xy"},  {std::string("n\0ul", 4), "nul"},
      {"Tab\tLine\r\nEsc\x1b[2J\x7f!", "Tab Line  Esc [2J !"},
      {"..", ".."},  // a file name part, not a path: the folder is fixed
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MakeValidFileName(in), out) << in;
  for (const std::string dots : {".", "..", "...", " .. ", "/../"}) EXPECT_EQ(MakeValidPathPart(dots), "file") << dots;
  EXPECT_EQ(MakeValidPathPart(".hidden"), ".hidden");
}

// Names longer than a file name may be are cut to what the file system takes, counted in bytes and
// never inside a UTF-8 character, room left for the counter and the extension.
TEST(FontFileExport, LongNamesAreCutToWhatTheFileSystemTakes) {
  const std::string e = "\xc3\xa9";  // é, two bytes
  struct TCase {
    std::string base, suffix;
    size_t max;
    std::string fitted;
  } cases[] = {
      {"Sans", ".ttf", 255, "Sans"},
      {std::string(300, 'L'), ".ttf", 255, std::string(251, 'L')},
      {std::string(300, 'L'), "12.ttf", 255, std::string(249, 'L')},
      {"ab" + e + e, ".x", 5, "ab"},       // the cut would split the first é
      {"ab" + e + e, ".x", 7, "ab" + e},   // the second
      {"abc " + e, ".x", 7, "abc"},        // a blank before the cut goes
      {e + e, ".ttf", 5, "file"},
  };
  for (const TCase& c : cases) EXPECT_EQ(FitFileName(c.base, c.suffix, c.max), c.fitted) << c.base << " " << c.max;
  EXPECT_EQ(MakeValidPathPart(std::string(40, '.') + "x", 20), "file");
}

// A font whose name is thousands of characters long is written under the longest name the folder
// takes, a second one beside it with its counter; a group folder named as long is cut the same way.
TEST(FontFileExport, AFontWithAVeryLongNameIsWrittenUnderAShortenedName) {
  const fs::path out = vm::testing::TestRoot() / "long";
  fs::create_directories(out);
  const std::string longName(5000, 'L');
  const size_t max = 255;
  EXPECT_EQ(WriteFontFiles(*Summary(longName, "", vm::TFontType::ftOpenTypeTT, "ONE"), out),
            out / (std::string(max - 4, 'L') + ".ttf"));
  EXPECT_EQ(WriteFontFiles(*Summary(longName, "", vm::TFontType::ftOpenTypeTT, "TWO"), out),
            out / (std::string(max - 5, 'L') + "1.ttf"));
  EXPECT_EQ(Read(out / (std::string(max - 5, 'L') + "1.ttf")), "TWO");
  // Two-byte characters: 127 of them and the extension (258 bytes) are too long; 125 fit.
  std::string wide;
  for (int i = 0; i < 3000; ++i) wide += "\xc3\xa9";
  const fs::path file = WriteFontFiles(*Summary(wide, "", vm::TFontType::ftPostScript, "PFM", "PFB"), out);
  EXPECT_EQ(file.filename().string().size(), 2u * 125 + 4) << file;
  EXPECT_EQ(Read(fs::path(file).replace_extension(".pfb")), "PFB");

  auto grouped = Summary("Sans", "", vm::TFontType::ftOpenTypeTT, "G");
  grouped->Groups().Add(1, "long", std::string(1000, 'G') + " > Inner");
  const TCardinalList listed{1};
  EXPECT_EQ(ExportFontFiles(*grouped, out, &listed),
            (std::vector<fs::path>{out / std::string(max, 'G') / "Inner" / "Sans.ttf"}));
}

// A folder the file system cannot look names up in (its path longer than a path may be) fails the
// font with the reason instead of trying names for ever.
TEST(FontFileExport, AFolderWhoseNamesCannotBeLookedUpFailsWithTheReason) {
  fs::path deep = vm::testing::TestRoot();
  for (int i = 0; i < 20; ++i) deep /= std::string(250, 'd');
  try {
    WriteFontFiles(*Summary("Sans", "", vm::TFontType::ftOpenTypeTT, "X"), deep);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("File name too long"), std::string::npos) << e.what();
  }
}

TEST(FontFileExport, GroupFoldersStayInsideTheChosenFolder) {
  const fs::path root = vm::testing::TestRoot() / "out";
  const std::pair<std::string, fs::path> cases[] = {
      {"Clients > Acme > Print", root / "Clients/Acme/Print"},
      {".. > .. > etc", root / "file/file/etc"},
      {"../../etc > passwd", root / "....etc/passwd"},
      {"/abs > ./x", root / "abs/.x"},
      {" > a > ", root / "file/a/file"},
      {"A >B", root / "A B"},
  };
  for (const auto& [path, folder] : cases) {
    EXPECT_EQ(GroupFolder(root, path), folder) << path;
    EXPECT_TRUE(IsInsideFolder(root, GroupFolder(root, path))) << path;
  }
  fs::create_directories(root);
  fs::create_directory_symlink(vm::testing::TestRoot(), root / "link");
  EXPECT_FALSE(IsInsideFolder(root, root / "link/escape"));
  EXPECT_FALSE(IsInsideFolder(root / "a", root / "ab"));

  // A link at a group's place: the group is skipped, nothing lands outside.
  auto font = Summary("Sans", "Book", vm::TFontType::ftOpenTypeTT, "TTF-DATA");
  font->Groups().Add(1, "link", "link");
  font->Groups().Add(2, "Evil", ".. > ..");
  font->Groups().Add(3, "Other", "Other");
  const TCardinalList listed{1, 2};
  const std::vector<fs::path> written = ExportFontFiles(*font, root, &listed);
  EXPECT_EQ(written, (std::vector<fs::path>{root / "file/file/Sans Book.ttf"}));
  EXPECT_FALSE(fs::exists(vm::testing::TestRoot() / "Sans Book.ttf"));
  EXPECT_FALSE(fs::exists(root / "Other"));
}

TEST(FontFileExport, ExistingFilesAreNeverReplaced) {
  const fs::path out = vm::testing::TestRoot();
  auto sans = Summary("Sans", "", vm::TFontType::ftOpenTypeTT, "FIRST");
  sans->FontInfoEx()->fSubFamilyPref.clear();
  // The generated full name is family, blank, style: "Sans " trims to "Sans".
  EXPECT_EQ(WriteFontFiles(*sans, out), out / "Sans.ttf");
  EXPECT_EQ(WriteFontFiles(*Summary("Sans", "", vm::TFontType::ftOpenTypeTT, "SECOND"), out), out / "Sans1.ttf");
  EXPECT_EQ(Read(out / "Sans.ttf"), "FIRST");
  EXPECT_EQ(Read(out / "Sans1.ttf"), "SECOND");

  // A dangling link at the first free name counts as taken and is not written through.
  fs::create_symlink(out / "elsewhere.ttf", out / "Sans2.ttf");
  EXPECT_EQ(WriteFontFiles(*Summary("Sans", "", vm::TFontType::ftOpenTypeTT, "THIRD"), out), out / "Sans3.ttf");
  EXPECT_FALSE(fs::exists(out / "elsewhere.ttf"));

  // Type 1: the pair moves on when either name is taken.
  std::ofstream(out / "X.pfb") << "old";
  const auto type1 = Summary("X", "", vm::TFontType::ftPostScript, "PFM", "PFB");
  EXPECT_EQ(WriteFontFiles(*type1, out), out / "X1.pfm");
  EXPECT_EQ(Read(out / "X1.pfb"), "PFB");
  EXPECT_EQ(Read(out / "X.pfb"), "old");

  const std::pair<vm::TFontType, std::string> extensions[] = {{vm::TFontType::ftOpenTypeCFF, ".otf"},
                                                          {vm::TFontType::ftOpenTypeCollectionTT, ".ttc"},
                                                          {vm::TFontType::ftOpenTypeCollectionCFF, ".otc"},
                                                          {vm::TFontType::ftUnknown, ".ttf"}};
  for (const auto& [type, ext] : extensions)
    EXPECT_EQ(WriteFontFiles(*Summary("E", "", type, "D"), out / "" ).extension(), ext);
  EXPECT_EQ(WriteFontFiles(*Summary("Empty", "", vm::TFontType::ftOpenTypeTT, ""), out), fs::path());
}

TEST(FontFileExport, OneFontPerCollectionEvenForCollectionZero) {
  const auto font = [](uint32_t aId, uint32_t aCollection) {
    return TBasicFontInfo(aId, aCollection, "F" + std::to_string(aId), "F", TFontType::ftOpenTypeTT, false, 400, false);
  };
  std::vector<TBasicFontInfo> ids{font(1, 7), font(2, 0), font(3, 7), font(4, 5), font(5, 0)};
  RemoveDuplicateCollections(ids);
  std::vector<uint32_t> collections;
  for (const TBasicFontInfo& f : ids) collections.push_back(f.fCollectionId);
  EXPECT_EQ(collections, (std::vector<uint32_t>{0, 5, 7}));

  std::vector<TBasicFontInfo> zeros{font(1, 0)};
  RemoveDuplicateCollections(zeros);
  EXPECT_EQ(zeros.size(), 1u) << "a list of collection 0 keeps its font";

  // Fonts the service does not know share the collection id -1 but are no collection: all stay,
  // after the others, in their order.
  const uint32_t none = static_cast<uint32_t>(-1);
  std::vector<TBasicFontInfo> mixed{font(none, none), font(1, 7), font(none, none), font(3, 7)};
  mixed[2].fFullFontName = "Second";
  RemoveDuplicateCollections(mixed);
  std::vector<std::string> names;
  for (const TBasicFontInfo& f : mixed) names.push_back(f.fFullFontName);
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()),
            (std::vector<std::string>{"F" + std::to_string(none), "Second"}));
}

}  // namespace
}  // namespace vm::app
