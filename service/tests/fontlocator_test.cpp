// The front of the indexing road over real folders: the file-system provider, the pre-indexer and
// the resource grabber with a collecting stand-in for the indexer, checked against `find`; folders
// and files closed to the service; a hundred thousand tiny files and a 600 MB file; the grabber
// after a refusal; the resource manager over a real vault: extraction into its cache (checked with
// `cmp`), disk files preferred while unchanged, vanished and changed ones marked unavailable, and
// a damaged vault entry.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "common/threading/mrewsync.h"
#include "platform/testsupport/privileges.h"
#include "platform/direntries.h"
#include "platform/paths.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/raised.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"
#include "service/fontlocators/filesystem.h"
#include "service/kerndale/cyclemanager.h"
#include "service/kerndale/fontpreindexer.h"
#include "service/kerndale/resourcegrabber.h"
#include "service/kerndale/resourcemanager.h"
#include "service/kerndale/resourcevault.h"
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
  std::atomic<int> fRefused{0};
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
    // As the service does: the modules that use the locator's providers stop before it goes.
    fGrabber->Stop();
    fPre->Stop();
    fLocator->Stop();
    fGrabber->Unload();
    fPre->Unload();
    fLocator->Unload();
    fGrabber.reset();
    fPre.reset();
    fLocator.reset();
    TFontLocator::UnregisterProvider(TFontLocatorProviderClass::Of<TFileSystemProvider>());
    fCycles.reset();
    fSync.reset();
    MainDatabaseTest::TearDown();
  }

  // Font files below aRoot as `find` lists them (no links followed, hidden folders left out), a
  // name that is not UTF-8 in its display form.
  std::set<std::string> FindFonts(const fs::path& aRoot) {
    const std::string out = testing::RunCommand(
        "find " + testing::ShellQuote(aRoot.string()) +
        " -type f -not -path '*/.*/*' \\( -iname '*.ttf' -o -iname '*.otf' -o -iname '*.ttc' -o -iname '*.otc'"
        " -o -iname '*.pfm' -o -iname '*.fon' \\)");
    std::set<std::string> files;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) files.insert(DisplayFileName(line));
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
  // The file whose name is not UTF-8 is handed on under its display form, marked, so that the
  // indexer records it as an invalid resource; every other file is not marked.
  {
    std::lock_guard g(fReceiver.fLock);
    for (auto& d : fReceiver.fItems) {
      const auto& r = *d->fResInfo[0];
      EXPECT_EQ(r.fNameNotUtf8, r.fPathInfo.FullName == "bad\\xFF\\xFEname.ttf") << r.fPathInfo.FullName;
    }
  }
  // Every folder with fonts has its row, completed; the library's tree is marked ready.
  EXPECT_EQ(Text("SELECT available, flags_1 & 3 FROM resource_paths WHERE path = '" + (lib / "dejavu").string() + "/'"), "Y|3");
  EXPECT_EQ(Text("SELECT COUNT(*) FROM resource_paths WHERE path LIKE '%.hidden%'"), "0");
  // Sizes and times agree with the file system.
  {
    std::lock_guard g(fReceiver.fLock);
    for (auto& d : fReceiver.fItems) {
      const auto& r = *d->fResInfo[0];
      // (The display form of a name that is not UTF-8 names no file: that one holds "x".)
      EXPECT_EQ(r.fSize, r.fNameNotUtf8 ? 1u : fs::file_size(r.fPathInfo.Path + r.fPathInfo.FullName))
          << r.fPathInfo.FullName;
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

// A file matched by several rows is compared with each of them: known when one has its size and
// times (that row is refreshed), changed when none has.
TEST_F(IndexingRoad, AFileMatchedByTwoRowsIsComparedWithEach) {
  const fs::path lib = testing::TestRoot() / "tworows";
  fs::create_directories(lib);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", lib / "same.ttf");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", lib / "changed.ttf");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", lib / "error.ttf");
  ASSERT_TRUE(fLocator->IndexDirectory(lib.string(), false, true, false, false, 1));
  ASSERT_TRUE(testing::WaitUntil([&] { return fReceiver.Count() == 3 && Idle(); }));
  {
    std::lock_guard g(fReceiver.fLock);
    for (auto& d : fReceiver.fItems) {
      const auto& r = *d->fResInfo[0];
      const std::string where = std::to_string(r.fPathId) + ", '" + r.fPathInfo.Name + "', '.ttf', '" + r.fFileUpName +
                                "', " + std::to_string(static_cast<int32_t>(Signature3OfResource(r))) + ", ";
      // Every file has an older row of another size and an error row of another time ...
      Run("INSERT INTO resources (collection_id, parent_id, file_path_id, file_name, file_extension, file_full_name,"
          " signature3, file_size, file_created, file_modified, available, touched) VALUES (1, -1, " + where +
          std::to_string(r.fSize + 1) + ", " + std::to_string(r.fCreated) + ", " + std::to_string(r.fModified) +
          ", 'Y', 0)");
      Run("INSERT INTO resources_error (file_path_id, file_name, file_extension, file_full_name, signature3, file_size,"
          " file_created, file_modified, available, error_reason, error_count, error_code, signature1, signature2)"
          " VALUES (" + where + std::to_string(r.fSize) + ", " + std::to_string(r.fCreated) + ", " +
          std::to_string(r.fModified + 7) + ", 'Y', 'x', 1, 4, '', 0)");
      // ... error.ttf an error row that matches it (its id is also that of another file's row) ...
      if (r.fFileUpName == "ERROR.TTF")
        Run("INSERT INTO resources_error (file_path_id, file_name, file_extension, file_full_name, signature3,"
            " file_size, file_created, file_modified, available, error_reason, error_count, error_code, signature1,"
            " signature2) VALUES (" + where + std::to_string(r.fSize) + ", " + std::to_string(r.fCreated) + ", " +
            std::to_string(r.fModified) + ", 'Y', 'x', 1, 4, '', 0)");
      // ... and only same.ttf a row that matches it.
      if (r.fFileUpName == "SAME.TTF")
        Run("INSERT INTO resources (collection_id, parent_id, file_path_id, file_name, file_extension, file_full_name,"
            " signature3, file_size, file_created, file_modified, available, touched) VALUES (2, -1, " + where +
            std::to_string(r.fSize) + ", " + std::to_string(r.fCreated) + ", " + std::to_string(r.fModified) +
            ", 'Y', 0)");
    }
    fReceiver.fItems.clear();
  }
  ASSERT_TRUE(fLocator->IndexDirectory(lib.string(), false, true, false, false, 1));
  ASSERT_TRUE(testing::WaitUntil([&] {
    return fReceiver.Count() == 1 && Idle() &&
           Text("SELECT touched FROM resources WHERE file_full_name = 'SAME.TTF' AND collection_id = 2") != "0";
  }));
  std::lock_guard g(fReceiver.fLock);
  EXPECT_EQ(fReceiver.fItems[0]->fResInfo[0]->fFileUpName, "CHANGED.TTF");
  EXPECT_TRUE(fReceiver.fItems[0]->fMarkedDirty);
  // Only the matching row was refreshed; a file known by its error row touches no file row.
  EXPECT_EQ(Text("SELECT COUNT(*) FROM resources WHERE touched <> 0"), "1");
  EXPECT_NE(Text("SELECT COUNT(*) FROM resources_error e JOIN resources r ON r.id = e.id WHERE e.file_full_name = "
                 "'ERROR.TTF'"),
            "0");
}

// Every scan stamps its folders later than the scan before it, even within one second: files that
// a scan did not see keep an older stamp than their folder.
TEST_F(IndexingRoad, ScansWithinOneSecondStampTheirFoldersApart) {
  const fs::path lib = testing::TestRoot() / "stamps";
  fs::create_directories(lib);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", lib / "a.ttf");
  const std::string stamp = "SELECT touched FROM resource_paths WHERE path = '" + lib.string() + "/'";
  std::string previous = "0";
  for (int scan = 0; scan < 3; ++scan) {
    ASSERT_TRUE(fLocator->IndexDirectory(lib.string(), false, true, false, false, 1));
    ASSERT_TRUE(testing::WaitUntil([&] { return Idle() && (Text(stamp) != previous && Text(stamp) != "<none>"); }))
        << "scan " << scan << " kept the stamp " << previous;
    EXPECT_GT(std::stoll(Text(stamp)), std::stoll(previous));
    previous = Text(stamp);
  }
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

class IndexingRoadClosed : public IndexingRoad {
 protected:
  void SetUp() override {
    fNoOverride = std::make_unique<testing::TWithoutReadOverride>();
    IndexingRoad::SetUp();
  }
  void TearDown() override {
    IndexingRoad::TearDown();
    fNoOverride.reset();
    for (const fs::path& p : fClosed) Reopen(p);
  }
  // Closes aPath to everyone but its owner, which becomes "nobody" when we are root; reopened when
  // the test ends, however it ends.
  void CloseToUs(const fs::path& aPath) {
    fClosed.push_back(aPath);
    if (platform::IsSuperUser()) {
      ASSERT_TRUE(testing::SetFileOwner(aPath, 65534, 65534));
    }
    fs::permissions(aPath, fs::perms::none);
  }
  static void Reopen(const fs::path& aPath) {
    if (platform::IsSuperUser()) (void)testing::SetFileOwner(aPath, 0, 0);
    std::error_code ec;
    fs::permissions(aPath, fs::perms::owner_all, ec);
  }
  std::unique_ptr<testing::TWithoutReadOverride> fNoOverride;
  std::vector<fs::path> fClosed;
};

TEST_F(IndexingRoadClosed, ClosedFoldersAndFilesEndAsNoAccess) {
  const fs::path lib = testing::TestRoot() / "closedlib";
  fs::create_directories(lib / "open");
  fs::create_directories(lib / "locked");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", lib / "open" / "a.ttf");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", lib / "locked" / "b.ttf");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", lib / "denied.ttf");
  ASSERT_NO_FATAL_FAILURE(CloseToUs(lib / "locked"));
  ASSERT_NO_FATAL_FAILURE(CloseToUs(lib / "denied.ttf"));
  // A library whose root itself is closed.
  const fs::path closedRoot = testing::TestRoot() / "closedroot";
  fs::create_directories(closedRoot);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", closedRoot / "c.ttf");
  ASSERT_NO_FATAL_FAILURE(CloseToUs(closedRoot));
  {
    std::error_code ec;
    fs::directory_iterator probe(closedRoot, ec);
    ASSERT_TRUE(ec) << "the test cannot close a folder to itself";
  }

  ASSERT_TRUE(fLocator->IndexDirectory(lib.string(), false, true, false, false, 11));
  ASSERT_TRUE(fLocator->IndexDirectory(closedRoot.string(), false, true, false, false, 12));
  const std::string root = (lib / "").string();
  const std::string closed = (closedRoot / "").string();
  ASSERT_TRUE(testing::WaitUntil([&] {
    return fReceiver.Count() == 2 && Idle() &&
           Text("SELECT available || (flags_1 & 3) FROM resource_paths WHERE path = '" + root + "'") == "Y3" &&
           Text("SELECT available || (flags_1 & 3) FROM resource_paths WHERE path = '" + closed + "'") == "Y3";
  })) << fReceiver.Count() << " files; rows: "
      << Text("SELECT group_concat(path || ':' || available || (flags_1 & 3), ', ') FROM resource_paths");

  std::lock_guard g(fReceiver.fLock);
  std::map<std::string, const TFontIndexData*> byName;
  for (auto& d : fReceiver.fItems) byName[d->fResInfo[0]->fFileUpName] = d.get();
  ASSERT_EQ(byName.size(), 2u);
  // The readable file arrives with its contents; the file that exists but cannot be opened
  // arrives unread and marked not accessible, which the indexer records as a no-access row.
  ASSERT_TRUE(byName.count("A.TTF"));
  EXPECT_FALSE(byName["A.TTF"]->fNotAccessible);
  EXPECT_EQ(byName["A.TTF"]->fResInfo[0]->DataSize(), fs::file_size(lib / "open" / "a.ttf"));
  ASSERT_TRUE(byName.count("DENIED.TTF"));
  EXPECT_TRUE(byName["DENIED.TTF"]->fNotAccessible);
  EXPECT_EQ(byName["DENIED.TTF"]->fResInfo[0]->Data(), nullptr);
  EXPECT_EQ(byName["DENIED.TTF"]->fResInfo[0]->fSize, fs::file_size("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
  // The closed sub-folder is skipped without a row; nothing of the closed root is handed on.
  EXPECT_EQ(Text("SELECT COUNT(*) FROM resource_paths WHERE path = '" + (lib / "locked" / "").string() + "'"), "0");
}

// Started modules without work begin no cycle; a cycle over a folder ends only once every file
// has passed the whole road (locator, pre-indexer, grabber) and reached the indexer's door.
TEST_F(IndexingRoad, TheCycleEndsOnlyWhenEveryFileHasArrived) {
  EXPECT_FALSE(fCycles->CycleActive());
  struct TListener {
    TCollectingReceiver* Receiver;
    std::mutex Lock;
    std::vector<size_t> ArrivedAtCompletion;
    void Completed(uint32_t) {
      const size_t n = Receiver->Count();
      std::lock_guard g(Lock);
      ArrivedAtCompletion.push_back(n);
    }
    size_t Completions() {
      std::lock_guard g(Lock);
      return ArrivedAtCompletion.size();
    }
  } listener{&fReceiver, {}, {}};
  fCycles->RegisterCycleComplete(TOnCycleCompleteEvent::Of<&TListener::Completed>(&listener));
  struct TUnregister {
    TCycleManager& Manager;
    TListener& Listener;
    ~TUnregister() { Manager.UnRegisterCycleComplete(TOnCycleCompleteEvent::Of<&TListener::Completed>(&Listener)); }
  } unregister{*fCycles, listener};

  const fs::path lib = testing::TestRoot() / "cycle";
  CopyFolder("/usr/share/fonts/truetype/dejavu", lib);
  const size_t files = FindFonts(lib).size();
  ASSERT_GT(files, 5u);
  ASSERT_TRUE(fLocator->IndexDirectory(lib.string(), false, true, false, false, 23));
  ASSERT_TRUE(testing::WaitUntil([&] { return listener.Completions() > 0 && !fCycles->CycleActive(); }));
  std::lock_guard g(listener.Lock);
  EXPECT_EQ(listener.ArrivedAtCompletion.front(), files);
}

// A hundred thousand tiny font-named files in one folder (the full million by hand:
// VELMORA_LOCATOR_FILES=1000000): every one reaches the indexer's door once, read, and the folder
// completes; the run does not stall.
TEST_F(IndexingRoad, AHundredThousandTinyFilesAllArrive) {
  size_t count = 100000;
  if (const char* env = std::getenv("VELMORA_LOCATOR_FILES")) count = std::strtoul(env, nullptr, 10);
  const fs::path lib = testing::TestRoot() / "many";
  fs::create_directories(lib);
  for (size_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%07zu.ttf", i);
    std::ofstream(lib / name) << 'x';
  }
  ASSERT_TRUE(fLocator->IndexDirectory(lib.string(), false, true, false, false, 21));
  ASSERT_TRUE(testing::WaitUntil([&] { return fReceiver.Count() >= count && Idle(); },
                                 std::chrono::milliseconds(60000 + count / 5)));
  std::lock_guard g(fReceiver.fLock);
  std::set<std::string> names;
  for (auto& d : fReceiver.fItems) {
    names.insert(d->fResInfo[0]->fFileUpName);
    EXPECT_EQ(d->fResInfo[0]->DataSize(), 1u);
  }
  EXPECT_EQ(names.size(), count);
  EXPECT_EQ(fReceiver.fItems.size(), count);
  EXPECT_EQ(Text("SELECT available || (flags_1 & 3) FROM resource_paths WHERE path = '" + (lib / "").string() + "'"),
            "Y3");
}

// A sparse 600 MB file named as a font is examined but never read: it reaches the indexer with its
// size and without contents (the indexer records it as too large).
TEST_F(IndexingRoad, ASparse600MBFileIsHandedOnUnread) {
  const fs::path lib = testing::TestRoot() / "big";
  fs::create_directories(lib);
  { std::ofstream(lib / "huge.ttf"); }
  fs::resize_file(lib / "huge.ttf", 600ull * 1024 * 1024);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", lib / "small.ttf");
  ASSERT_TRUE(fLocator->IndexDirectory(lib.string(), false, true, false, false, 22));
  ASSERT_TRUE(testing::WaitUntil([&] { return fReceiver.Count() == 2 && Idle(); }));
  std::lock_guard g(fReceiver.fLock);
  for (auto& d : fReceiver.fItems) {
    const auto& r = *d->fResInfo[0];
    if (r.fFileUpName == "HUGE.TTF") {
      EXPECT_EQ(r.fSize, 600u * 1024 * 1024);
      EXPECT_EQ(r.Data(), nullptr);
      EXPECT_FALSE(d->fNotAccessible);
    } else {
      EXPECT_EQ(r.DataSize(), fs::file_size(lib / "small.ttf"));
    }
  }
}

// A pipe named as a font, given as a single file: it reaches the indexer unread instead of
// blocking a grabber worker for good; a pipe inside a listed folder is not taken at all.
TEST_F(IndexingRoad, APipeNamedAsAFontNeverBlocksTheGrabber) {
  const fs::path lib = testing::TestRoot() / "pipes";
  fs::create_directories(lib);
  ASSERT_EQ(mkfifo((lib / "pipe.ttf").c_str(), 0600), 0);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", lib / "real.ttf");
  ASSERT_TRUE(fLocator->IndexFile((lib / "pipe.ttf").string(), false));
  ASSERT_TRUE(testing::WaitUntil([&] { return fReceiver.Count() == 1 && Idle(); }));
  {
    std::lock_guard g(fReceiver.fLock);
    EXPECT_EQ(fReceiver.fItems[0]->fResInfo[0]->fFileUpName, "PIPE.TTF");
    EXPECT_EQ(fReceiver.fItems[0]->fResInfo[0]->Data(), nullptr);
    fReceiver.fItems.clear();
  }
  ASSERT_TRUE(fLocator->IndexDirectory(lib.string(), false, true, false, false, 23));
  ASSERT_TRUE(testing::WaitUntil([&] { return fReceiver.Count() == 1 && Idle(); }));
  EXPECT_EQ(fReceiver.Paths(), std::set<std::string>{(lib / "real.ttf").string()});
}

// ---------------------------------------------------------------------------------------------
// The resource manager over a real vault and the main database.

class IndexingRoadResourceManager : public dbtest::MainDatabaseTest {
 protected:
  IndexingRoadResourceManager() : MainDatabaseTest("test") {}

  void SetUp() override {
    MainDatabaseTest::SetUp();
    std::string error;
    ASSERT_EQ(TVaultDBMgr::CheckDatabaseUpgrade(kVaultDatabaseVersion, error), dbcOk) << error;
    TResourceVaultOptions o;
    o.VaultFolder = VaultFolder();
    o.NewConnection = [](const std::string& aName) { return TVaultDBMgr::NewConnection(aName); };
    o.ReserveSize = 1024 * 1024;
    o.FreeDiskSpace = [](const std::string&, uint64_t& aFree) {
      aFree = uint64_t(1) << 40;
      return true;
    };
    o.OnFatalError = [](const std::string&, TVMKDSErrorCode) {};
    fVault = std::make_unique<TResourceVault>(fInstance, std::move(o));
    fVault->Start();
    fSync = TThreadEx::Create<TMREWSynchronizer>("DBMain");
    fCache = testing::TestRoot() / "rmcache" / "cache";
    fs::remove_all(fCache.parent_path());
    fManager = std::make_unique<TResourceManager>(fInstance, fSync.get(), fCache.string());
    fManager->SetVault(fVault.get());
    fManager->Start();
    fLib = testing::TestRoot() / "rmlib";
    fs::remove_all(fLib);
    fs::create_directories(fLib);
  }
  void TearDown() override {
    fManager->Stop();
    fManager.reset();
    fSync.reset();
    fVault->Stop();
    fVault.reset();
    MainDatabaseTest::TearDown();
  }

  // Stores aSource in the vault and records it as collection aCollection whose disk file is
  // aDiskFile in fLib (size and times of aSource as it is now). Answers the resource id.
  int64_t AddFont(int32_t aCollection, const fs::path& aSource, const std::string& aDiskFile) {
    const auto bytes = testing::ReadWholeFileBytes(aSource);
    const int32_t vaultId = fManager->AddResource(bytes.data(), nullptr, static_cast<uint32_t>(bytes.size()), 0);
    EXPECT_GT(vaultId, 0);
    fs::copy_file(aSource, fLib / aDiskFile, fs::copy_options::overwrite_existing);
    platform::FileStat st;
    EXPECT_TRUE(platform::StatPath((fLib / aDiskFile).string(), st));
    const std::string folder = (fLib / "").string();
    Run("INSERT INTO resource_paths (folder, folder_upname, path, path_upname) SELECT 'rmlib', 'RMLIB', '" + folder +
        "', '" + folder + "' WHERE NOT EXISTS (SELECT 1 FROM resource_paths WHERE path = '" + folder + "')");
    const fs::path name(aDiskFile);
    Run("INSERT INTO resources (collection_id, parent_id, file_name, file_extension, file_full_name, file_path_id,"
        " file_size, file_created, file_modified) SELECT " + std::to_string(aCollection) + ", -1, '" +
        name.stem().string() + "', '" + name.extension().string() + "', '" + aDiskFile + "', id, " +
        std::to_string(st.Size) + ", " + std::to_string(st.Created) + ", " + std::to_string(st.Modified) +
        " FROM resource_paths WHERE path = '" + folder + "'");
    const std::string resId = Text("SELECT MAX(id) FROM resources");
    Run("INSERT INTO fonts (collection_id, resource_id, vault_id) VALUES (" + std::to_string(aCollection) + ", " +
        resId + ", " + std::to_string(vaultId) + ")");
    Run("INSERT INTO fonts_data (font_id, fonttype_id) SELECT MAX(id), 1 FROM fonts");
    return std::stoll(resId);
  }
  bool FilesEqual(const std::string& a, const fs::path& b) {
    int status = -1;
    testing::RunCommand("cmp -s " + testing::ShellQuote(a) + " " + testing::ShellQuote(b.string()), &status);
    return status == 0;
  }
  std::string Available(int64_t aResId) {
    return Text("SELECT available FROM resources WHERE id = " + std::to_string(aResId));
  }

  TKerndaleInstance fInstance;
  std::unique_ptr<TResourceVault> fVault;
  std::unique_ptr<TMREWSynchronizer> fSync;
  std::unique_ptr<TResourceManager> fManager;
  fs::path fCache, fLib;
};

TEST_F(IndexingRoadResourceManager, AVanishedDiskFileIsExtractedFromTheVaultOnceThenCached) {
  const fs::path source = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const int64_t resId = AddFont(5, source, "gone.ttf");
  fs::remove(fLib / "gone.ttf");

  TResourceData first = fManager->GetTempResPathByCollectionId(*fConn, 5);
  ASSERT_EQ(first.State, TResourceState::rsSaved);
  EXPECT_EQ(fs::path(first.AbsolutePath).parent_path(), fCache);
  EXPECT_TRUE(FilesEqual(first.AbsolutePath, source));
  // The vanished file is marked unavailable by the worker.
  EXPECT_TRUE(testing::WaitUntil([&] { return Available(resId) == "N"; }));

  TResourceData second = fManager->GetTempResPathByCollectionId(*fConn, 5);
  EXPECT_EQ(second.State, TResourceState::rsCached);
  EXPECT_EQ(second.AbsolutePath, first.AbsolutePath);
  // The cache folder holds service data: no one but the owner (and a data group) may look in.
  struct stat st{};
  ASSERT_EQ(stat(fCache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07, 0u);
  if (!platform::DataGroup()) {
    EXPECT_EQ(st.st_mode & 077, 0u);
  }

  // The in-memory reads give the same bytes; an unknown collection gives nothing.
  std::vector<uint8_t> b1, b2;
  uint32_t s1 = 0, s2 = 0;
  ASSERT_TRUE(fManager->GetResInMemByCollectionId(*fConn, 5, b1, b2, s1, s2));
  EXPECT_EQ(b1, testing::ReadWholeFileBytes(source));
  EXPECT_EQ(s2, 0u);
  EXPECT_FALSE(fManager->GetResInMemByCollectionId(*fConn, 999, b1, b2, s1, s2));
  EXPECT_EQ(fManager->GetTempResPathByCollectionId(*fConn, 999).State, TResourceState::rsInvalid);
}

TEST_F(IndexingRoadResourceManager, AnUnchangedDiskFileIsUsedAndAChangedOneReported) {
  const fs::path source = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
  const int64_t resId = AddFont(6, source, "serif.ttf");
  TResourceData onDisk = fManager->GetTempResPathByCollectionId(*fConn, 6);
  EXPECT_EQ(onDisk.State, TResourceState::rsResource);
  EXPECT_EQ(onDisk.ResourceId, resId);
  EXPECT_EQ(onDisk.AbsolutePath, (fLib / "serif.ttf").string());
  EXPECT_EQ(Available(resId), "Y");

  fs::last_write_time(fLib / "serif.ttf", fs::last_write_time(fLib / "serif.ttf") - std::chrono::hours(24));
  TResourceData fromVault = fManager->GetTempResPathByCollectionId(*fConn, 6);
  ASSERT_EQ(fromVault.State, TResourceState::rsSaved);
  EXPECT_TRUE(FilesEqual(fromVault.AbsolutePath, source));
  EXPECT_TRUE(testing::WaitUntil([&] { return Available(resId) == "N"; }));
}

TEST_F(IndexingRoadResourceManager, ADamagedVaultEntryGivesAClearError) {
  AddFont(7, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "mono.ttf");
  fs::remove(fLib / "mono.ttf");
  {
    auto conn = TVaultDBMgr::NewConnection("damage");
    ASSERT_TRUE(conn->Query("UPDATE files SET file_offset = 2000000000", nullptr)) << conn->GetLastError();
    conn->Disconnect();
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string message = testing::RaisedMessage([&] { fManager->GetTempResPathByCollectionId(*fConn, 7); });
    EXPECT_NE(message.find("out of range"), std::string::npos) << message;
  }
  std::vector<uint8_t> b1, b2;
  uint32_t s1 = 0, s2 = 0;
  EXPECT_NE(testing::RaisedMessage([&] { fManager->GetResInMemByCollectionId(*fConn, 7, b1, b2, s1, s2); })
                .find("out of range"),
            std::string::npos);
  // Nothing half-written is left in the cache.
  EXPECT_TRUE(fs::is_empty(fCache));
}

TEST(IndexingRoadHelpers, Utf8Names) {
  EXPECT_TRUE(IsValidUtf8("caf\xC3\xA9.ttf"));
  EXPECT_FALSE(IsValidUtf8("bad\xff.ttf"));
  EXPECT_FALSE(IsValidUtf8("\xC3"));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));         // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));     // surrogate
  EXPECT_EQ(DisplayFileName("caf\xC3\xA9.ttf"), "caf\xC3\xA9.ttf");
  EXPECT_EQ(DisplayFileName("caf\xE9.ttf"), "caf\\xE9.ttf");
  EXPECT_EQ(DisplayFileName("\xC3"), "\\xC3");
  EXPECT_EQ(DisplayFileName("\xED\xA0\x80x"), "\\xED\\xA0\\x80x");
  EXPECT_TRUE(IsValidUtf8(DisplayFileName("bad\xff\xfename.ttf")));
  EXPECT_TRUE(IsRegisteredFontExtension(".ttf"));
  EXPECT_TRUE(IsRegisteredFontExtension(".pfm"));
  EXPECT_FALSE(IsRegisteredFontExtension(".txt"));
}

}  // namespace
}  // namespace vm
