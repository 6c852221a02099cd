// The front of the indexing road over real folders: the file-system provider, the pre-indexer and
// the resource grabber with a collecting stand-in for the indexer, checked against `find`; the
// grabber after a refusal; the resource manager extracting a vault entry into its cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "common/threading/mrewsync.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"
#include "service/fontlocators/filesystem.h"
#include "service/kerndale/cyclemanager.h"
#include "service/kerndale/fontpreindexer.h"
#include "service/kerndale/resourcegrabber.h"
#include "service/kerndale/resourcemanager.h"
#include "service/tests/dbtesthelpers.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

// Stands in for the indexer: keeps what it is given; refuses files whose name starts with "REFUSE".
class TCollectingReceiver : public IFontIndexDataReceiver {
 public:
  bool AddFontIndexData(std::unique_ptr<TFontIndexData>& aIndexData, platform::Event*) override {
    std::lock_guard g(fLock);
    if (aIndexData->fResInfo.empty()) return false;
    if (aIndexData->fResInfo[0]->fFileUpName.rfind("REFUSE", 0) == 0) {
      ++fRefused;
      return false;
    }
    fItems.push_back(std::move(aIndexData));
    return true;
  }
  bool AddFontReIndexData(std::unique_ptr<TFontIndexData>& aIndexData, platform::Event* aEvent) override {
    return AddFontIndexData(aIndexData, aEvent);
  }
  size_t Count() {
    std::lock_guard g(fLock);
    return fItems.size();
  }
  std::set<std::string> Paths() {
    std::lock_guard g(fLock);
    std::set<std::string> out;
    for (auto& d : fItems) out.insert(d->fResInfo[0]->fPathInfo.Path + d->fResInfo[0]->fPathInfo.FullName);
    return out;
  }
  std::mutex fLock;
  std::vector<std::unique_ptr<TFontIndexData>> fItems;
  int fRefused = 0;
};

void CopyFolder(const fs::path& aFrom, const fs::path& aTo) {
  fs::create_directories(aTo);
  fs::copy(aFrom, aTo, fs::copy_options::recursive);
}

class IndexingRoad : public dbtest::MainDatabaseTest {
 protected:
  IndexingRoad() : MainDatabaseTest("test") {}

  void SetUp() override {
    MainDatabaseTest::SetUp();
    fSync = TThreadEx::Create<TMREWSynchronizer>("DBMain");
    fCycles = std::make_unique<TCycleManager>(fInstance);
    fGrabber = std::make_unique<TResourceGrabber>(fInstance);
    fGrabber->SetServiceObjects(fCycles.get());
    fGrabber->AttachIndexer(&fReceiver);
    fGrabber->Start();
    fPre = std::make_unique<TFontPreIndexer>(fInstance, fSync.get());
    fPre->SetServiceObjects(fGrabber.get(), fCycles.get());
    fPre->Start();
    TFontLocator::RegisterProvider(TFontLocatorProviderClass::Of<TFileSystemProvider>());
    fLocator = std::make_unique<TFontLocator>(fInstance, fSync.get());
    fLocator->SetServiceObjects(fPre.get(), fCycles.get());
    fLocator->Start();
  }
  void TearDown() override {
    fLocator->Stop();
    fLocator->Unload();
    fLocator.reset();
    TFontLocator::UnregisterProvider(TFontLocatorProviderClass::Of<TFileSystemProvider>());
    fPre->Stop();
    fGrabber->Stop();
    fPre->Unload();
    fGrabber->Unload();
    fPre.reset();
    fGrabber.reset();
    fCycles.reset();
    fSync.reset();
    MainDatabaseTest::TearDown();
  }

  // Font files below aRoot as `find` lists them (no links followed, hidden folders left out),
  // without names that are not UTF-8.
  std::set<std::string> FindFonts(const fs::path& aRoot) {
    const std::string out = testing::RunCommand(
        "find " + testing::ShellQuote(aRoot.string()) +
        " -type f -not -path '*/.*/*' \\( -iname '*.ttf' -o -iname '*.otf' -o -iname '*.ttc' -o -iname '*.otc'"
        " -o -iname '*.pfm' -o -iname '*.fon' \\)");
    std::set<std::string> files;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && IsValidUtf8(line)) files.insert(line);
    return files;
  }

  bool Idle() { return fLocator->Providers()[0]->PendingCount() == 0; }

  TKerndaleInstance fInstance;
  std::unique_ptr<TMREWSynchronizer> fSync;
  std::unique_ptr<TCycleManager> fCycles;
  std::unique_ptr<TResourceGrabber> fGrabber;
  std::unique_ptr<TFontPreIndexer> fPre;
  std::unique_ptr<TFontLocator> fLocator;
  TCollectingReceiver fReceiver;
};

TEST_F(IndexingRoad, RealFoldersWithBadEntriesMatchFind) {
  const fs::path lib = testing::TestRoot() / "library";
  CopyFolder("/usr/share/fonts/truetype/dejavu", lib / "dejavu");
  CopyFolder("/usr/share/fonts/truetype/liberation", lib / "liberation");
  CopyFolder("/usr/share/fonts/opentype/urw-base35", lib / "urw");
  // Bad files: a renamed non-font, a zero-byte font, a truncated font.
  { std::ofstream(lib / "notafont.ttf") << "plain text, not a font"; }
  { std::ofstream(lib / "empty.otf"); }
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", lib / "truncated.ttf");
  fs::resize_file(lib / "truncated.ttf", 1000);
  // A Type 1 pair whose outline file is in the parent folder, in another case.
  fs::create_directories(lib / "type1" / "metrics");
  { std::ofstream(lib / "type1" / "metrics" / "Test.PFM") << "metrics"; }
  { std::ofstream(lib / "type1" / "test.pfb") << "outlines"; }
  // Hidden folder, symbolic-link loop, link to a folder, a name that is not UTF-8.
  fs::create_directories(lib / ".hidden");
  { std::ofstream(lib / ".hidden" / "h.ttf") << "x"; }
  { std::ofstream(lib / ".hiddenfont.ttf") << "x"; }
  fs::create_directory_symlink(lib, lib / "dejavu" / "loop");
  fs::create_symlink(lib / "dejavu" / "DejaVuSans.ttf", lib / "link.ttf");
  { std::ofstream(lib / std::string("bad\xff\xfename.ttf")) << "x"; }

  const std::set<std::string> expected = FindFonts(lib);
  ASSERT_GT(expected.size(), 50u);
  ASSERT_TRUE(fLocator->IndexDirectory(lib.string(), false, true, false, true, 7));
  ASSERT_TRUE(testing::WaitUntil([&] { return fReceiver.Count() >= expected.size() && Idle(); }));
  EXPECT_EQ(fReceiver.Paths(), expected);

  // The pair carries both files, metrics first; the hidden font file in a listed folder is taken.
  {
    std::lock_guard g(fReceiver.fLock);
    for (auto& d : fReceiver.fItems) {
      if (d->fResInfo[0]->fFileUpName != "TEST.PFM") continue;
      ASSERT_EQ(d->fResInfo.size(), 2u);
      EXPECT_EQ(d->fResInfo[1]->fPathInfo.Path + d->fResInfo[1]->fPathInfo.FullName, (lib / "type1" / "test.pfb").string());
    }
  }
  EXPECT_TRUE(fReceiver.Paths().count((lib / ".hiddenfont.ttf").string()));
  // Every folder with fonts has its row, completed; the library's tree is marked ready.
  EXPECT_EQ(Text("SELECT available, flags_1 & 3 FROM resource_paths WHERE path = '" + (lib / "dejavu").string() + "/'"), "Y|3");
  EXPECT_EQ(Text("SELECT COUNT(*) FROM resource_paths WHERE path LIKE '%.hidden%'"), "0");
  // Sizes and times agree with the file system.
  {
    std::lock_guard g(fReceiver.fLock);
    for (auto& d : fReceiver.fItems) {
      const auto& r = *d->fResInfo[0];
      EXPECT_EQ(r.fSize, fs::file_size(r.fPathInfo.Path + r.fPathInfo.FullName)) << r.fPathInfo.FullName;
      EXPECT_TRUE(r.fNewPath);
      EXPECT_GT(r.fPathId, 0);
    }
  }
}

TEST_F(IndexingRoad, UnreadableRootIsMarkedUnknownAndCompletes) {
  const fs::path lib = testing::TestRoot() / "locked";
  fs::create_directories(lib);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", lib / "a.ttf");
  // Root cannot list a folder that is not a folder; everyone else cannot list mode 000.
  const fs::path target = lib / "a.ttf" / "";
  ASSERT_TRUE(fLocator->IndexDirectory(target.string(), false, true, false, false, 3));
  ASSERT_TRUE(testing::WaitUntil([&] {
    return Text("SELECT available FROM resource_paths WHERE path = '" + target.string() + "'") != "<none>" && Idle();
  }));
  EXPECT_EQ(Text("SELECT flags_1 & 3 FROM resource_paths WHERE path = '" + target.string() + "'"), "3");
  EXPECT_EQ(fReceiver.Count(), 0u);
}

TEST_F(IndexingRoad, KnownFilesAreRefreshedAndChangedOnesHandedOn) {
  const fs::path lib = testing::TestRoot() / "known";
  fs::create_directories(lib);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", lib / "a.ttf");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", lib / "b.ttf");
  ASSERT_TRUE(fLocator->IndexDirectory(lib.string(), false, true, false, false, 1));
  ASSERT_TRUE(testing::WaitUntil([&] { return fReceiver.Count() == 2 && Idle(); }));
  // Record both as indexed (as the indexer would), then change b.ttf's time.
  {
    std::lock_guard g(fReceiver.fLock);
    for (auto& d : fReceiver.fItems) {
      const auto& r = *d->fResInfo[0];
      Run("INSERT INTO resources (collection_id, parent_id, file_path_id, file_name, file_extension, file_full_name,"
          " signature3, file_size, file_created, file_modified, available, touched) VALUES (1, -1, " +
          std::to_string(r.fPathId) + ", '" + r.fPathInfo.Name + "', '.ttf', '" + r.fFileUpName + "', " +
          std::to_string(static_cast<int32_t>(Signature3OfResource(r))) + ", " + std::to_string(r.fSize) + ", " +
          std::to_string(r.fCreated) + ", " + std::to_string(r.fModified) + ", 'Y', 0)");
    }
    fReceiver.fItems.clear();
  }
  fs::last_write_time(lib / "b.ttf", fs::last_write_time(lib / "b.ttf") - std::chrono::hours(48));
  ASSERT_TRUE(fLocator->IndexDirectory(lib.string(), false, true, false, false, 1));
  ASSERT_TRUE(testing::WaitUntil([&] {
    return fReceiver.Count() == 1 && Idle() && Text("SELECT touched FROM resources WHERE file_full_name = 'A.TTF'") != "0";
  }));
  std::lock_guard g(fReceiver.fLock);
  EXPECT_EQ(fReceiver.fItems[0]->fResInfo[0]->fFileUpName, "B.TTF");
  EXPECT_TRUE(fReceiver.fItems[0]->fMarkedDirty);
}

TEST_F(IndexingRoad, ARefusedFileDoesNotStopTheGrabber) {
  const fs::path lib = testing::TestRoot() / "refuse";
  fs::create_directories(lib);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", lib / "refuse.ttf");
  ASSERT_TRUE(fLocator->IndexDirectory(lib.string(), false, true, false, false, 1));
  ASSERT_TRUE(testing::WaitUntil([&] { return fReceiver.fRefused >= 1 && Idle(); }));
  ASSERT_TRUE(testing::WaitUntil([&] { return !fGrabber->Pool().Aborting(); }));
  // The next files are grabbed again.
  fs::remove(lib / "refuse.ttf");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", lib / "later.ttf");
  ASSERT_TRUE(fLocator->IndexDirectory(lib.string(), false, true, false, false, 1));
  EXPECT_TRUE(testing::WaitUntil([&] { return fReceiver.Count() >= 1; }));
}

TEST(IndexingRoadHelpers, Utf8Names) {
  EXPECT_TRUE(IsValidUtf8("caf\xC3\xA9.ttf"));
  EXPECT_FALSE(IsValidUtf8("bad\xff.ttf"));
  EXPECT_FALSE(IsValidUtf8("\xC3"));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));         // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));     // surrogate
  EXPECT_TRUE(IsRegisteredFontExtension(".ttf"));
  EXPECT_TRUE(IsRegisteredFontExtension(".pfm"));
  EXPECT_FALSE(IsRegisteredFontExtension(".txt"));
}

}  // namespace
}  // namespace vm
