// Install after sync over a generated library: which fonts are handed to the font operator (the
// library's tree only, available files in available folders, at most 10000), what the request
// says, and that tagging runs after the unit of work is committed and before a new one begins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/vmkdsapi/clienttypes.h"
#include "service/kerndale/installaftersync.h"
#include "service/tests/dbtesthelpers.h"

namespace vm {
namespace {

class InstallAfterSync : public dbtest::MainDatabaseTest {
 protected:
  InstallAfterSync() : MainDatabaseTest("test") {}

  // Folder tree: 1 /lib/ [1,6] with 2 /lib/sub/ [2,3] and 3 /lib/gone/ [4,5] (unavailable); 4
  // /other/ [7,8] outside. Library 1 points at folder 1, library 2 at no folder row.
  void MakeTree() {
    Run("DELETE FROM resource_paths WHERE id <> 0");
    Run("INSERT INTO resource_paths (id, parent_id, folder, folder_upname, path, path_upname, available, tree_l, "
        "tree_r) VALUES (1, 0, 'lib', 'LIB', '/lib/', '/LIB/', 'Y', 1, 6), (2, 1, 'sub', 'SUB', '/lib/sub/', "
        "'/LIB/SUB/', 'Y', 2, 3), (3, 1, 'gone', 'GONE', '/lib/gone/', '/LIB/GONE/', 'N', 4, 5), (4, 0, 'other', "
        "'OTHER', '/other/', '/OTHER/', 'Y', 7, 8)");
    Run("INSERT INTO library (id, path, resource_paths_id) VALUES (1, '/lib/', 1), (2, '/x/', 0)");
  }
  // aCount fonts of one file each in folder aFolder, collections from aFirst.
  void AddFonts(int aFirst, int aCount, int aFolder, const char* aAvailable = "Y") {
    const std::string last = std::to_string(aFirst + aCount - 1);
    Run("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(aFirst) + " UNION ALL SELECT i + 1 FROM n WHERE i < " + last +
        ") INSERT INTO resources (collection_id, file_name, file_extension, file_full_name, file_path_id, available) "
        "SELECT i, 'f' || i, '.ttf', 'F' || i || '.TTF', " + std::to_string(aFolder) + ", '" + aAvailable + "' FROM n");
    Run("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(aFirst) + " UNION ALL SELECT i + 1 FROM n WHERE i < " + last +
        ") INSERT INTO fonts (id, collection_id) SELECT i, i FROM n");
  }

  struct TTrace {
    std::vector<std::string> Steps;
    TFontOperatorRequestRef Request;
    TCardinalList Tagged;
  };
  installaftersync::THooks Hooks(TTrace& aTrace) {
    installaftersync::THooks h;
    h.Perform = [&](const TFontOperatorRequestRef& r) {
      aTrace.Steps.push_back("perform");
      aTrace.Request = r;
    };
    h.Tag = [&](const TCardinalList& ids) {
      aTrace.Steps.push_back("tag");
      aTrace.Tagged = ids;
    };
    h.CommitWork = [&] { aTrace.Steps.push_back("commit"); };
    h.BeginWork = [&] { aTrace.Steps.push_back("begin"); };
    return h;
  }
};

TEST_F(InstallAfterSync, InstallsAndTagsTheAvailableFontsOfTheLibraryTreeOnly) {
  MakeTree();
  AddFonts(1, 3, 1);         // in the library folder
  AddFonts(4, 2, 2);         // in a subfolder
  AddFonts(6, 2, 3);         // in an unavailable subfolder
  AddFonts(8, 2, 2, "N");    // files gone
  AddFonts(10, 2, 4);        // another tree
  for (bool smart : {false, true}) {
    SCOPED_TRACE(smart);
    TTrace trace;
    installaftersync::Run(*fConn, 1, smart, Hooks(trace));
    EXPECT_EQ(trace.Steps, (std::vector<std::string>{"perform", "commit", "tag", "begin"}));
    ASSERT_TRUE(trace.Request);
    std::vector<uint32_t> ids(trace.Request->fItemIds.begin(), trace.Request->fItemIds.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(trace.Tagged, trace.Request->fItemIds);
    EXPECT_EQ(trace.Request->fOperation, smart ? TFontOperation::foInstallSmart : TFontOperation::foInstall);
    EXPECT_EQ(trace.Request->fSessionId, 0u);
    EXPECT_EQ(trace.Request->fItemType, itFontIds);
    EXPECT_EQ(trace.Request->fClientType, static_cast<uint8_t>(sctInternal));
    EXPECT_FALSE(trace.Request->fCallback);
  }
}

TEST_F(InstallAfterSync, NothingHappensWithoutAFolderRowOrWithoutFonts) {
  MakeTree();
  AddFonts(1, 3, 4);  // only outside the library
  struct TCase {
    int32_t Library;
    const char* What;
  };
  for (const TCase& c : {TCase{2, "no folder row"}, TCase{1, "no available fonts"}, TCase{77, "no such library"}}) {
    SCOPED_TRACE(c.What);
    TTrace trace;
    installaftersync::Run(*fConn, c.Library, false, Hooks(trace));
    EXPECT_TRUE(trace.Steps.empty());
  }
}

TEST_F(InstallAfterSync, ALibraryOf12000FontsHandsOverAndTagsTheFirst10000) {
  MakeTree();
  AddFonts(1, 12000, 2);
  TTrace trace;
  installaftersync::Run(*fConn, 1, false, Hooks(trace));
  ASSERT_TRUE(trace.Request);
  EXPECT_EQ(trace.Request->fItemIds.Count(), 10000u);
  EXPECT_EQ(trace.Tagged.Count(), 10000u);
  // The first ones of the selection, each once.
  const TCardinalList selected = installaftersync::SelectFonts(*fConn, 1);
  EXPECT_EQ(selected, trace.Request->fItemIds);
  std::vector<uint32_t> ids(selected.begin(), selected.end());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace
}  // namespace vm
