// The font operator's parts one level below the service: the work queue's two wire forms and the
// session client's answer, the registry cache over the platform registry, jobs on a real pool over
// a real main database (access refusals, requests that end in an error still being answered), the
// registry fixer's scans, the statistics worker and the ignored fonts module.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "common/tallowmere/changenotifier.h"
#include "common/threading/mrewsync.h"
#include "common/utils/serialization.h"
#include "platform/fontregistration.h"
#include "platform/namedpipe.h"
#include "platform/registry.h"
#include "platform/testsupport/wait.h"
#include "service/db.h"
#include "service/db/virtualset.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/fontoperator.h"
#include "service/kerndale/fontoperator/job.h"
#include "service/kerndale/fontoperator/pool.h"
#include "service/kerndale/fontoperator/registrycache.h"
#include "service/kerndale/fontoperator/workqueue.h"
#include "service/kerndale/fontstatusmonitor/monitorthread.h"
#include "service/kerndale/ignoredfonts.h"
#include "service/kerndale/registryfixer/worker.h"
#include "service/kerndale/statistics/worker.h"
#include "service/tests/dbtesthelpers.h"

namespace vm {
namespace {

using platform::RegistryHive;
using platform::RegistryKey;

// ---- Work queue ----------------------------------------------------------------------------------

TFontOperatorWorkQueueItem* Item(TFontOperatorWorkQueue& aQueue, int32_t aFontId, TFontOperationFlags aFlags = 0) {
  // The queue's Add hands back the pointer it was given, so tests can go on filling the item in
  // place; they never delete it themselves. The two registry paths are built from the font id, so
  // font 7 gets "old7" and "new7" and a reader can tell whose strings it has hit.
  auto* item = aQueue.Add(new TFontOperatorWorkQueueItem(aFontId, foInstall));
  item->fToPerformFlags = aFlags;
  item->fOldRegistryPath = "old" + std::to_string(aFontId);
  item->fNewRegistryPath = "new" + std::to_string(aFontId);
  return item;
}

// Reads the bytes back field by field in wire order, so a field added, dropped or moved in
// Serialize shifts every later read and fails here. For one item with id 7 the order is: count 1,
// id 7, a zero, the flags, "old7", "new7", then the optional file block.
TEST(FontOperatorWorkQueue, ListFormCarriesFileDataOnlyForSaveItems) {
  struct Case {
    const char* name;
    TFontOperationFlags flags;
    const char* path2;
    int files;  // -1: no file block at all
  };
  // The first case fills paths and blobs just like the others but carries fifLoad, which shows
  // that the flag, not the presence of data, decides whether a file block is written.
  for (const Case& c : {Case{"plain item with blobs", fifLoad, "b", -1}, Case{"save, one file", fifSaveResource, "", 1},
                        Case{"save, Type 1 pair", fifSaveResource, "b.pfb", 2}}) {
    SCOPED_TRACE(c.name);
    TFontOperatorWorkQueue q;
    auto* item = Item(q, 7, c.flags);
    item->fResourceData.Path1 = "a.pfm";
    item->fResourceData.Path2 = c.path2;
    item->fResourceData.Blob1 = {1, 2, 3};
    // Blob2 is filled in every case, also where Path2 is empty. The "save, one file" case must
    // still announce one file, so an empty second path is enough to keep the second blob off the
    // wire.
    item->fResourceData.Blob2 = {4, 5};
    const std::string bytes = q.Serialize();
    TBinaryDeSerializer d(bytes);
    EXPECT_EQ(d.ReadInteger(), 1);
    EXPECT_EQ(d.ReadInteger(), 7);
    EXPECT_EQ(d.ReadInteger(), 0);
    EXPECT_EQ(d.ReadInteger(), c.flags);
    EXPECT_EQ(d.ReadString(), "old7");
    EXPECT_EQ(d.ReadString(), "new7");
    if (c.files < 0) {
      // Nothing may follow the two paths, not even a file count of zero: a reader has to know from
      // the flags whether to expect the block.
      EXPECT_EQ(d.Remaining(), 0);
      continue;
    }
    EXPECT_EQ(d.ReadShortInt(), c.files);
    EXPECT_EQ(d.ReadString(), "a.pfm");
    EXPECT_EQ(d.ReadCardinal(), 3u);
    // Sized for the larger blob and used for both: the first read fills all three bytes, the
    // second only the first two.
    uint8_t block[3];
    EXPECT_EQ(d.Read(block, 3), 3);
    EXPECT_EQ(block[2], 3);
    if (c.files == 2) {
      EXPECT_EQ(d.ReadString(), "b.pfb");
      EXPECT_EQ(d.ReadCardinal(), 2u);
      EXPECT_EQ(d.Read(block, 2), 2);
    }
    EXPECT_EQ(d.Remaining(), 0);
  }
}

TEST(FontOperatorWorkQueue, FeedbackFormAndCounts) {
  TFontOperatorWorkQueue empty;
  {
    // An empty queue still sends a complete header: the column count 4, the row count 0, then the
    // four column names. A client can therefore build an empty result set without a special case.
    const std::string bytes = empty.SerializeForFeedback();
    TBinaryDeSerializer d(bytes);
    EXPECT_EQ(d.ReadShortInt(), 4);
    EXPECT_EQ(d.ReadInteger(), 0);
    for (const char* n : {"font_id", "status", "font_name", "operation"}) EXPECT_EQ(d.ReadString(), n);
    EXPECT_EQ(d.Remaining(), 0);
  }
  TFontOperatorWorkQueue q;
  auto* collection = Item(q, 1);
  collection->fFontName = "Äquator Sans";
  // Font 2 now occurs twice, as a sub-item of the collection and, two lines below, as a queue item
  // of its own. Three queue items and two sub-items give an absolute count of 4, so neither the
  // queue's size (3) nor the plain sum (5) will do.
  collection->fSubItems = {{2, "B", 0}, {3, "C", 0}};
  Item(q, 4)->fStatus = ifsSimilarLoaded;
  Item(q, 2)->fParent = collection;
  EXPECT_EQ(q.GetAbsoluteCount(), 4u);
  TFontOperatorWorkQueueItem* found = nullptr;
  EXPECT_TRUE(q.FindItemByFontId(2, 1, found));
  // Compared by pointer: the lookup must return the queue's own third item, not a copy and not the
  // collection that lists font 2 among its sub-items.
  EXPECT_EQ(found, q[2]);
  EXPECT_FALSE(q.FindItemByFontId(2, 3, found));
  // The feedback batch rebuilds into integer and text fields, as a client reads it.
  for (TDBResultSet* set : std::initializer_list<TDBResultSet*>{new TVirtualResultSet, new TStringDBResultSet}) {
    // Takes ownership before the first ASSERT, because a failing one returns from the test at once
    // and would otherwise leak this set.
    std::unique_ptr<TDBResultSet> owned(set);
    const std::string feedback = q.SerializeForFeedback();
    // DeSerialize is called through the concrete class, so the cast decides which one this is: it
    // yields null for the string set, which selects the second branch.
    const bool read = dynamic_cast<TVirtualResultSet*>(set) ? static_cast<TVirtualResultSet*>(set)->DeSerialize(feedback)
                                                            : static_cast<TStringDBResultSet*>(set)->DeSerialize(feedback);
    ASSERT_TRUE(read);
    ASSERT_EQ(set->ColumnCount(), 4);
    // One row per queue item, in the order of adding: 1, 4, 2. The collection's two sub-items get
    // no rows of their own.
    ASSERT_EQ(set->NumRows(), 3);
    EXPECT_EQ(set->GetColumnName(2), "font_name");
    TDBRow* row = nullptr;
    for (int32_t fontId : {1, 4, 2}) {
      ASSERT_TRUE(set->FetchRow(row));
      EXPECT_EQ(row->FieldByIndex(0)->AsInteger(), fontId);
      EXPECT_EQ(row->FieldByIndex(1)->AsInteger(), fontId == 4 ? static_cast<int32_t>(ifsSimilarLoaded) : 0);
      EXPECT_EQ(row->FieldByIndex(2)->AsWideString(), fontId == 1 ? "Äquator Sans" : "");
      EXPECT_EQ(row->FieldByIndex(3)->AsInteger(), foInstall);
    }
  }
  EXPECT_EQ(WorkItemStatusText(ifsNoClientAvailable), "No client available");
  EXPECT_EQ(WorkItemStatusText(17), "Unknown");

  // The session client's answer: read back, and damaged data raises instead of reading past it.
  TRemoteFontOpList list;
  // The initialisers run in the order font id, status, operation flags and two strings. The two
  // items set different members, so a swap of status and flags on the wire would show up below.
  list.Items = {{1, 0, fifLoad, "a", "b"}, {4, ifsLoadFailed, 0, "", ""}};
  TRemoteFontOpList back;
  back.DeSerialize(list.Serialize());
  ASSERT_EQ(back.Items.size(), 2u);
  EXPECT_EQ(back.Items[1].fStatus, ifsLoadFailed);
  EXPECT_EQ(back.Items[0].fOpFlags, fifLoad);
  const std::string bytes = list.Serialize();
  // The list still announces two items, but the last three bytes of the second are gone.
  EXPECT_ANY_THROW(back.DeSerialize(bytes.substr(0, bytes.size() - 3)));
  TBinarySerializer huge;
  // Announces 1,073,741,824 items with nothing behind the count. The reader has to fail on the
  // missing data and must not trust the number.
  huge.WriteInteger(1 << 30);
  EXPECT_ANY_THROW(back.DeSerialize(huge.AsRawByteString()));
}

// ---- Registry cache ------------------------------------------------------------------------------

class FontRegistryCacheTest : public ::testing::Test {
 protected:
  // The tests write to the platform registry itself, so values would carry over from one test to
  // the next. The user SID is set through a free function and outlives the fixture too, which is
  // why it is reset here as well.
  void SetUp() override {
    for (auto path : {platform::kFontsKeyPath, platform::kType1FontsKeyPath})
      RegistryKey::DeleteKey(RegistryHive::LocalMachine, path);
    RegistryKey::DeleteKey(RegistryHive::LocalMachine, platform::kUsersKeyPath);
    SetCurrentUserSID("");
  }
  // Runs the same clearing once more, so that tests outside this fixture do not find its keys or
  // its user either.
  void TearDown() override { SetUp(); }
  // Creating a key that already exists keeps its values, so repeated calls for one key add up. The
  // ASSERTs need a void function, and a failing one leaves only this helper, not the test that
  // called it.
  static void Set(const std::string& aKey, const std::string& aName, const std::string& aValue) {
    auto key = RegistryKey::Create(RegistryHive::LocalMachine, aKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteString(aName, aValue));
  }
};

TEST_F(FontRegistryCacheTest, FindsValuesByFileAndKeepsListsInStep) {
  const std::string fonts(platform::kFontsKeyPath);
  const std::string full = platform::FontsFolderPath("Sans.ttf").string();
  Set(fonts, "Sans (TrueType)", "Sans.ttf");
  // Differs from the first value in three ways: a leading blank, the full path and upper case. The
  // lookup must see through all of them and treat both values as the same file.
  Set(fonts, "Sans again (TrueType)", " " + platform::FontsFolderPath("SANS.TTF").string());
  Set(fonts + "\\Sub", "Other (TrueType)", "/elsewhere/Other.ttf");
  Set(fonts, "Taken (TrueType)", "/x/1.ttf");
  Set(fonts, "Taken (TrueType)(1)", "/x/2.ttf");
  TFontRegistryCache cache;
  // The lists are filled from the registry here, so the values have to be written before this
  // call.
  cache.Update();
  std::vector<TKeyObject> keys;
  cache.GetKeysTTF(full, keys);
  ASSERT_EQ(keys.size(), 2u);  // the bare name and the full path in another case
  cache.GetKeysTTF("/elsewhere/other.ttf", keys);
  // The vector still held two keys from the lookup before; a size of 1 shows that a lookup
  // replaces the contents instead of appending.
  ASSERT_EQ(keys.size(), 1u);
  // The subkey is stored relative to the fonts key and with its leading backslash, so it can be
  // appended to the key path as it is.
  EXPECT_EQ(keys[0].fSubKey, "\\Sub");
  std::string name = "Taken (TrueType)";
  cache.GetUniqueTTFKeyName(name);
  // Both the plain name and the one ending in "(1)" are taken, so counting goes on to "(2)". A
  // free name comes back unchanged, as the next check shows.
  EXPECT_EQ(name, "Taken (TrueType)(2)");
  name = "Free (TrueType)";
  cache.GetUniqueTTFKeyName(name);
  EXPECT_EQ(name, "Free (TrueType)");

  // Deleting a value in a subkey reaches the registry; the user list is empty without a user.
  cache.DeleteTTF(keys[0]);
  EXPECT_FALSE(RegistryKey::Open(RegistryHive::LocalMachine, fonts + "\\Sub")->ValueExists("Other (TrueType)"));
  EXPECT_EQ(cache.CountTTFUser(), 0u);
  cache.DeleteTTFUserByName("Sans (TrueType)");  // no user: nothing happens
  // Must change the cache and the registry together: the lookup below finds the value without
  // another Update. The registry keeps the bare name as given, while the search goes by the full
  // path in the fonts folder.
  cache.AddTTF("New (TrueType)", "New.ttf");
  cache.GetKeysTTF(platform::FontsFolderPath("New.ttf").string(), keys);
  EXPECT_EQ(keys.size(), 1u);
  std::string value;
  EXPECT_TRUE(RegistryKey::Open(RegistryHive::LocalMachine, fonts)->ReadString("New (TrueType)", value));
  EXPECT_EQ(value, "New.ttf");

  // The session user's own key.
  SetCurrentUserSID("1000");
  Set(platform::UserFontsKeyPath("1000"), "Mine (TrueType)", "/home/me/Mine.ttf");
  cache.Update();
  cache.GetKeysTTFUser("/home/me/Mine.ttf", keys);
  ASSERT_EQ(keys.size(), 1u);
  cache.DeleteTTFUser(keys[0]);
  EXPECT_FALSE(RegistryKey::Open(RegistryHive::LocalMachine, platform::UserFontsKeyPath("1000"))->ValueExists("Mine (TrueType)"));
}

// ---- Jobs on a real pool ---------------------------------------------------------------------------

class FontOperatorJobTest : public dbtest::MainDatabaseTest {
 public:
  FontOperatorJobTest() : MainDatabaseTest("test") {}

  void SetUp() override {
    MainDatabaseTest::SetUp();
    // A failed ASSERT in the base class returns only from the base SetUp, so without this check
    // the code would go on with a database that may not be open.
    if (HasFatalFailure()) return;
    RegistryKey::DeleteKey(RegistryHive::LocalMachine, platform::kFontsKeyPath);
    // The pool gets a raw pointer to this lock, so the lock is created first and, in TearDown,
    // released after the pool.
    fSync = TThreadEx::Create<TMREWSynchronizer>("DBMain");
    fPool = TThreadEx::Create<TFontOperatorPool>(fSync.get(), 1u, 0);
    TFontOperatorInitObject init;
    fPool->Init(init);
    fPool->SetAutoStart(true);
    // Neither font has a resource_id, so an install that gets past the access check finds no file
    // for it.
    Run("INSERT INTO fonts (id, collection_id, available) VALUES (11, 5, 'Y'), (12, 6, 'Y')");
    Run("INSERT INTO fonts_data (font_id, fonttype_id, fullfontname) VALUES (11, 2, 'Alpha'), (12, 2, 'Beta')");
  }
  void TearDown() override {
    // The pool goes first, as its jobs use both the lock and the database; the database is closed
    // last.
    fPool.reset();
    fSync.reset();
    RegistryKey::DeleteKey(RegistryHive::LocalMachine, platform::kFontsKeyPath);
    MainDatabaseTest::TearDown();
  }

  struct TOutcome {
    std::vector<std::pair<int32_t, uint32_t>> Failed;
    bool Raised = false;
  };
  // Runs one request and waits for its ready callback.
  TOutcome Perform(TFontOperation aOp, TFontOperatorItemType aType, std::vector<uint32_t> aIds, bool aMachineWide) {
    std::mutex lock;
    std::condition_variable cond;
    bool done = false;
    TOutcome outcome;
    auto request = std::make_shared<TFontOperatorRequest>(
        1, aOp, aType, 0, [&](TFontOperatorRequest&, const TFontOperatorWorkQueue& aErrors, bool aRaised) {
          // Guards outcome and done, which the waiting test thread reads under the same lock. The
          // errors are copied out as pairs here, so nothing refers to the job's queue after the
          // callback.
          std::lock_guard g(lock);
          for (auto* item : aErrors) outcome.Failed.push_back({item->fFontId, item->fStatus});
          outcome.Raised = aRaised;
          done = true;
          // Called with the lock still held: the waiter cannot see done, leave Perform and destroy
          // the condition variable until this call is over.
          cond.notify_all();
        });
    for (uint32_t id : aIds) request->fItemIds.Add(id);
    request->fMachineWide = aMachineWide;
    // The same unprivileged user id for every case, so the difference between a refusal and any
    // other outcome comes from fMachineWide alone.
    request->fPeerUid = 65534;
    fPool->InsertJob(new TFontOperatorJob(*fPool, request));
    std::unique_lock g(lock);
    // The predicate also covers an answer that arrives before the wait begins, and the time limit
    // turns a lost answer into a failure instead of a hang. It is an EXPECT because a fatal
    // assertion cannot be used in a function that returns a value.
    EXPECT_TRUE(cond.wait_for(g, std::chrono::seconds(60), [&] { return done; })) << "no answer";
    return outcome;
  }

  std::unique_ptr<TMREWSynchronizer> fSync;
  std::unique_ptr<TFontOperatorPool> fPool;
};

TEST_F(FontOperatorJobTest, EveryRequestIsAnsweredWithItsPerFontStatus) {
  using F = std::vector<std::pair<int32_t, uint32_t>>;
  struct Case {
    const char* name;
    TFontOperation op;
    TFontOperatorItemType type;
    std::vector<uint32_t> ids;
    bool machineWide;
    F failed;
    bool raised;
  };
  // Font 11 shows the order of the checks: without the machine right it ends as access denied,
  // with it as not available, since it has no file. Font 999 has no row at all and ends the same
  // way. A request that raises reports no fonts, only the raised mark.
  const Case cases[] = {
      {"install by a user without the right", foInstall, itFontIds, {11, 12}, false,
       F{{11, ifsDeleteAccessDenied}, {12, ifsDeleteAccessDenied}}, false},
      {"delete files by a user without the right", foDeleteFromFS, itFontIds, {12}, false, F{{12, ifsDeleteAccessDenied}}, false},
      {"install without a resource manager or file", foInstall, itFontIds, {11, 999}, true,
       F{{11, ifsNotAvailable}, {999, ifsNotAvailable}}, false},
      {"load needs no machine right; no client", foLoad, itFontIds, {999}, false, F{{999, ifsNotAvailable}}, false},
      {"group and fonts with a single id", foInstall, itGroupAndFonts, {3}, true, F{}, false},
      {"removing from a group raises, and is still answered", foRemoveFromGroup, itFontIds, {11}, true, F{}, true},
      {"groups by name raise, and are still answered", foInstall, itGroupNames, {}, true, F{}, true},
      {"an issue that no longer exists is done", foRegistryFix, itRegIssueIds, {77}, true, F{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TOutcome o = Perform(c.op, c.type, c.ids, c.machineWide);
    EXPECT_EQ(o.Failed, c.failed);
    EXPECT_EQ(o.Raised, c.raised);
  }
  // Nothing reached the registry.
  EXPECT_FALSE(RegistryKey::KeyExists(RegistryHive::LocalMachine, platform::kFontsKeyPath) &&
               !RegistryKey::Open(RegistryHive::LocalMachine, platform::kFontsKeyPath)->GetValueNames().empty());
}

TEST(FontOperatorAccess, MachineWideChangesNeedOwnUserRootOrTheAdministratorsGroup) {
  EXPECT_TRUE(TFontOperator::MayChangeMachine(0));
  EXPECT_TRUE(TFontOperator::MayChangeMachine(platform::CurrentUserId()));
  auto key = RegistryKey::Create(RegistryHive::LocalMachine, kServiceRegistryKey);
  ASSERT_TRUE(key);
  // A group left in the registry would change the answer for user 65534, so the value is removed
  // before the first refusal is checked.
  key->DeleteValue(kFontAdminGroupValue);
  EXPECT_FALSE(TFontOperator::MayChangeMachine(65534));  // nobody
  ASSERT_TRUE(key->WriteString(kFontAdminGroupValue, "nogroup"));
  // Whether the user belongs to this group depends on the machine, so the expected value is asked
  // of the platform instead of being fixed.
  EXPECT_EQ(TFontOperator::MayChangeMachine(65534), platform::IsUserInGroup(65534, "nogroup"));
  key->DeleteValue(kFontAdminGroupValue);
  EXPECT_FALSE(OperationIsMachineWide(foLoad));
  EXPECT_TRUE(OperationIsMachineWide(foInstall));
  EXPECT_TRUE(OperationIsMachineWide(foRegistryFix));
  // The name is compared as a whole and without regard to case; a protected name at the start of a
  // longer one does not protect the longer one.
  EXPECT_TRUE(IsProtectedFontName("ARIAL"));
  EXPECT_FALSE(IsProtectedFontName("ARIAL BOLD"));
  // The slash, colon, asterisk, question mark and outer blanks are dropped, leaving "abc". When
  // nothing is left, a fixed name is used, so the result is not empty.
  EXPECT_EQ(SanitizeFileName(" a/b:c*? "), "abc");
  EXPECT_EQ(SanitizeFileName("///"), "file");
}

// ---- Registry fixer, statistics, ignored fonts ------------------------------------------------------

class FontStatusModulesTest : public dbtest::MainDatabaseTest {
 public:
  FontStatusModulesTest() : MainDatabaseTest("test") {}
  void SetUp() override {
    MainDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    fSync = TThreadEx::Create<TMREWSynchronizer>("DBMain");
    Run("INSERT INTO resource_paths (id, parent_id, folder, folder_upname, path, path_upname, available, touched, "
        "tree_l, tree_r) VALUES (900, 0, 'f', 'F', '/f/', '/F/', 'Y', 0, 1000, 1001)");
  }
  void TearDown() override {
    fSync.reset();
    MainDatabaseTest::TearDown();
  }
  // aCount fonts, each its own collection and file, installed but not loaded.
  void InstalledNotLoaded(int aCount) {
    // Row i uses the number i as font, collection and resource id, so tests can address any of
    // them by the same number. Font 1 is 'Font 1' in file F1.ttf below path 900, which makes
    // /f/F1.ttf.
    for (int i = 1; i <= aCount; ++i) {
      const std::string n = std::to_string(i);
      Run("INSERT INTO resources (id, collection_id, file_name, file_extension, file_full_name, file_path_id) VALUES (" +
          n + ", " + n + ", 'F" + n + "', '.ttf', 'F" + n + ".TTF', 900)");
      Run("INSERT INTO fonts (id, collection_id, resource_id, installed, loaded) VALUES (" + n + ", " + n + ", " + n +
          ", 'Y', 'N')");
      Run("INSERT INTO fonts_data (font_id, fonttype_id, fullfontname) VALUES (" + n + ", 2, 'Font " + n + "')");
    }
  }
  std::unique_ptr<TMREWSynchronizer> fSync;
};

TEST_F(FontStatusModulesTest, InstalledButNotLoadedIssuesGrowThreeAScanAndNeverFlap) {
  InstalledNotLoaded(10);
  auto worker = TThreadEx::Create<TRegistryFixerWorker>(fSync.get());
  std::string firstThree;
  // Ten fonts at no more than three new issues a scan give 3, 6, 9 and 10; the fifth scan has
  // nothing to add and must not remove anything. The worker's thread is not started yet, so each
  // direct call is exactly one scan.
  for (int expected : {3, 6, 9, 10, 10}) {
    worker->ScanForIssues();
    EXPECT_EQ(Text("SELECT COUNT(*) FROM registry_fixer_issues WHERE issuetype = 2"), std::to_string(expected));
    const std::string ids = Text("SELECT group_concat(id) FROM (SELECT id FROM registry_fixer_issues ORDER BY id LIMIT 3)");
    if (firstThree.empty()) firstThree = ids;
    EXPECT_EQ(ids, firstThree);  // known issues keep their ids
  }
  EXPECT_EQ(worker->IssueCount(), 10u);
  // No registry entry belongs to these fonts, so the issue shows the font's name as its key and
  // the path put together from folder, file name and extension.
  EXPECT_EQ(Text("SELECT errormsg, regkey, regpath FROM registry_fixer_issues ORDER BY id LIMIT 1"),
            "Installed, but not loaded|Font 1|/f/F1.ttf");

  // Fixed or loaded fonts lose their issue on the next scan; other findings are recorded.
  Run("UPDATE fonts SET loaded = 'Y' WHERE id <= 5");
  Run("INSERT INTO resources_error (id, file_name, file_extension, file_full_name, file_path_id, file_size, "
      "file_created, file_modified, available, error_reason, error_count, error_code, signature1, signature2, "
      "signature3) VALUES (50, 'gone', '.ttf', 'GONE.TTF', 900, 0, 0, 0, 'N', 'x', 1, 1, '', 0, 0)");
  // Two entries point to resource 8: the first names its stored path /f/F8.ttf, the second
  // /g/F8.ttf. Only the second is expected as an issue of type 3.
  Run("INSERT INTO registry_fixer_data VALUES (-1, 50, 'E', '[TTF_HKLM] Gone (TrueType)', '/f/gone.ttf', 0, 'Y'), "
      "(8, 8, 'Y', '[TTF_HKLM] Eight (TrueType)', '/f/F8.ttf', 0, 'N'), (8, 88, 'Y', '[TTF_HKLM] Eight copy', "
      "'/g/F8.ttf', 0, 'N')");
  worker->ScanForIssues();
  EXPECT_EQ(Text("SELECT group_concat(issuetype || ':' || regkey, ';') FROM (SELECT * FROM registry_fixer_issues "
                 "WHERE issuetype <> 2 ORDER BY issuetype)"),
            "1:Gone (TrueType);3:Eight copy");  // the network entry is the same issue as "File not found"
  // Fonts 1 to 5 are loaded now, which leaves 6 to 10. All ten were recorded before, so the limit
  // of three per scan plays no part.
  EXPECT_EQ(Text("SELECT COUNT(*) FROM registry_fixer_issues WHERE issuetype = 2"), "5");
  EXPECT_EQ(RegistryKeyOfEntry("[TTF_HKLM] A (TrueType)"), "A (TrueType)");
  // Without a closing bracket there is no prefix to cut off, and the text comes back whole.
  EXPECT_EQ(RegistryKeyOfEntry("[odd"), "[odd");

  // A caller waiting for a scan is answered even when none may run yet, and at the latest after
  // its time-out.
  worker->Start();
  // Keeps scans from running, yet the waiting caller below must still get true. Once the worker
  // has been terminated nobody answers, and the same call ends with false.
  LoadedFontsCrossMatched = false;
  EXPECT_TRUE(worker->UpdateNowAndWaitFor(30000));
  worker->TerminateAndWait();
  EXPECT_FALSE(worker->UpdateNowAndWaitFor(100));
}

TEST_F(FontStatusModulesTest, StatisticsAndIgnoredFonts) {
  InstalledNotLoaded(3);
  Run("UPDATE fonts SET loaded = 'Y' WHERE id = 1");
  Run("UPDATE fonts SET available = 'N' WHERE id = 3");
  Run("INSERT INTO active_unknown (fullfontname) VALUES ('Stranger')");
  auto stats = TThreadEx::Create<TStatisticsWorkerThread>(fSync.get());
  stats->UpdateStatistics();
  EXPECT_EQ(stats->ActiveCount(), 2);
  // Three fonts less the unavailable font 3. UpdateStatistics runs on the test's own thread, so
  // the counts are ready when it returns.
  EXPECT_EQ(stats->FontCount(), 2);

  TKerndaleInstance instance;
  TChangeNotifier notifier(instance);
  int libraryChanges = 0;
  struct TCounter {
    int* n;
    void Changed() { ++*n; }
  } counter{&libraryChanges};
  notifier.AddLibraryChangeNotifier(TLibraryChangedEvent::Of<&TCounter::Changed>(&counter));
  // Declared after the notifier, whose address it is given next, so it is destroyed before it.
  TIgnoredFontsModule ignored(instance, fSync.get());
  ignored.SetChangeNotifier(&notifier);
  // The row's id 4 differs from its collection id 3 on purpose of the check below: items are taken
  // off the list by row id.
  Run("INSERT INTO fonts_ignored (id, collection_id, description, fonttype_id, signature1, signature2) VALUES "
      "(4, 3, 'Font 3', 2, '', 0)");
  auto list = ignored.GetIgnoredList();
  ASSERT_EQ(list->NumRows(), 1);
  ignored.UnIngoreItems({});
  EXPECT_EQ(libraryChanges, 0);
  ignored.UnIngoreItems({4, 99});
  // One notification for the whole call, not one per id; the unknown id 99 neither adds one nor
  // stops id 4 from being handled. An empty list, as above, sends none.
  EXPECT_EQ(libraryChanges, 1);
  EXPECT_EQ(ignored.GetIgnoredList()->NumRows(), 0);
  EXPECT_EQ(Text("SELECT available FROM fonts WHERE id = 3"), "Y");  // the database restores the collection
  // Removal names the same method and object as the registration. The counter is a local variable,
  // so it must not stay registered beyond this test.
  notifier.RemoveLibraryChangeNotifier(TLibraryChangedEvent::Of<&TCounter::Changed>(&counter));
}

}  // namespace
}  // namespace vm
