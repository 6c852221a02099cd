// The font list over a view of the real service after it has indexed four of Debian's font folders
// and Type 1 pairs made from URW fonts: the categories and families of each grouping against a
// GROUP BY of sqlite3 on the service's database, and the Type 1 pairs found as duplicates of their
// OpenType twins.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/fonttreeview/fonttreeview.h"
#include "app/tests/moduleservice.h"
#include "app/tests/viewcatcher.h"
#include "app/tests/qtapp.h"
#include "app/typara/viewgenerator.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/testroot.h"
#include "service/tests/fixtures/type1_fixture.h"

namespace vm::typara {
namespace {

using namespace servicetest;
namespace fs = std::filesystem;
using app::TVirtualFontTreeView;

const fs::path kNotoFolder = "/usr/share/fonts/truetype/noto";

using vm::testing::TViewCatcher;

// "key|families|fonts" per category row of the tree, in the order of the keys.
std::string TreeCounts(TVirtualFontTreeView& aTree) {
  std::map<int64_t, std::string> rows;
  for (const auto& category : aTree.Model().Root().Children) {
    rows[category->Key] = std::to_string(category->Key) + "|" + std::to_string(category->Node.FamilyCount) + "|" +
                          std::to_string(category->Node.FontCount) + "\n";
  }
  std::string out;
  for (const auto& [key, row] : rows) out += row;
  return out;
}

std::set<int32_t> Ids(const std::string& aLines) {
  std::set<int32_t> ids;
  size_t pos = 0;
  while (pos < aLines.size()) {
    const size_t end = aLines.find('\n', pos);
    ids.insert(std::stoi(aLines.substr(pos, end - pos)));
    pos = end == std::string::npos ? aLines.size() : end + 1;
  }
  return ids;
}

TEST_F(ModulesE2ETest, FontTreeGroupsAsTheDatabaseCountsAndRanksType1PairsAsDuplicates) {
  if (!fs::is_directory(kNotoFolder)) GTEST_SKIP() << "fonts-noto-core is not installed";
  const std::vector<std::string> pairs = {"NimbusSans-Regular", "NimbusSans-Bold", "NimbusRoman-Italic"};
  const fs::path type1 = vm::testing::TestRoot() / "type1";
  fs::create_directories(type1);
  for (const std::string& name : pairs) {
    const fs::path t1 = testfixture::kUrwType1Folder / (name + ".t1");
    if (!fs::exists(t1)) GTEST_SKIP() << "fonts-urw-base35 has no " << t1;
    vm::testing::WriteWholeFile(type1 / (name + ".pfb"), testfixture::PfbFromT1(vm::testing::ReadWholeFileBytes(t1)));
    vm::testing::WriteWholeFile(type1 / (name + ".pfm"), testfixture::MakePfm(testfixture::PfmFromAfm(name)));
  }
  std::vector<fs::path> folders = kFontFolders;
  folders.push_back(kNotoFolder);
  folders.push_back(type1);
  // A pair is one font of two files.
  ASSERT_NO_FATAL_FAILURE(IndexFontFolders(folders, FontFileCount(folders) - pairs.size()));

  TViewCatcher view;
  fClient.Modules.fViewGenerator->CompileView("Every font", "[ident]\ndispname=Every font\n[fields]\nweight=-1\nweightop=above\n",
                                              TViewGeneratorReadyCallBack::Of<&TViewCatcher::Ready>(&view));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return view.data != nullptr; }));
  const std::string fontCount = Sql("SELECT COUNT(*) FROM fonts;");
  ASSERT_EQ(std::to_string(view.info->Count()) + "\n", fontCount);

  TVirtualFontTreeView tree;
  tree.SetFamilyGrouping(true);
  tree.SetViewData(std::move(view.data), std::move(view.info));
  EXPECT_EQ(std::to_string(tree.FontCount()) + "\n", fontCount);

  const char* const columns[] = {"fonttype_id", "width", "embedding", "weight", "foundry_id"};
  for (uint8_t code = 0; code <= 4; ++code) {
    SCOPED_TRACE(columns[code]);
    tree.SetCategory(code);
    const std::string column = columns[code];
    EXPECT_EQ(TreeCounts(tree), Sql("SELECT " + column + ", COUNT(DISTINCT family_id), COUNT(*) FROM fonts_data GROUP BY 1 ORDER BY 1;"));
  }

  // Each Type 1 pair and its OpenType twin are one face; the pair is the duplicate.
  const std::string pairIds = Sql(
      "SELECT f.id FROM fonts f JOIN resources r ON r.id = f.resource_id WHERE r.file_extension = '.pfm' ORDER BY 1;");
  const std::string twinIds = Sql(
      "SELECT t.font_id FROM fonts_data p JOIN fonts_data t ON t.family_id = p.family_id AND t.style = p.style "
      "AND t.italic = p.italic AND t.font_id <> p.font_id WHERE p.fonttype_id = 5 ORDER BY 1;");
  ASSERT_EQ(Ids(pairIds).size(), pairs.size()) << pairIds;
  ASSERT_EQ(Ids(twinIds).size(), pairs.size()) << twinIds << Sql("SELECT font_id, family_id, style FROM fonts_data WHERE fonttype_id = 5;");
  tree.SelectDuplicates();
  TCardinalList selected;
  tree.GetSelectedFontIds(&selected, 0, false);
  std::set<int32_t> dupes;
  for (size_t i = 0; i < selected.Count(); ++i) dupes.insert(static_cast<int32_t>(selected[i]));
  for (const int32_t id : Ids(pairIds)) EXPECT_TRUE(dupes.count(id)) << id;
  for (const int32_t id : Ids(twinIds)) EXPECT_FALSE(dupes.count(id)) << id;
}

}  // namespace
}  // namespace vm::typara
