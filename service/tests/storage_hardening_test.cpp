// The service's storage under attack: damaged, empty and foreign database files are refused and
// left as they were; a full disk does not wedge the settings store; a runtime folder that another
// user made is refused; the service's data is readable by its user (and its data group) only.
//
// The full-disk attack runs at the sizes of the original report by default; VELMORA_ATTACK_SAVES,
// VELMORA_ATTACK_LATER_SAVES and VELMORA_ATTACK_TMPFS_KB change them, e.g.
//   VELMORA_ATTACK_SAVES=5000 build/debug/service/service_storage_hardening_test --gtest_filter='FullDisk.*'
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/status.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/servicemanager.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/privileges.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/smallfs.h"
#include "platform/testsupport/testroot.h"
#include "service/connectors/pipeserver.h"
#include "service/kerndale/dbmgr.h"
#include "service/tests/dbtesthelpers.h"
#include "service/tests/pipeclient.h"
#include "service/tests/servicetesting.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using pipetest::TPipeClient;
using servicetest::RunKerndale;
using servicetest::TClientSettings;
using servicetest::TForegroundService;
using testing::ReadWholeFile;
using testing::ShellQuote;

std::string Pipe() { return std::string(kVMKDSPipeName); }

// An unset or empty variable gives the default. Text that is not a number gives 0, as atoi does,
// and not the default.
int EnvNumber(const char* aName, int aDefault) {
  const char* v = std::getenv(aName);
  return v && *v ? std::atoi(v) : aDefault;
}

// Moves on by one character after each find, so overlapping matches count separately: "aa" occurs
// twice in "aaa".
int CountOf(const std::string& aText, const std::string& aNeedle) {
  int n = 0;
  for (size_t at = aText.find(aNeedle); at != std::string::npos; at = aText.find(aNeedle, at + 1)) ++n;
  return n;
}

// Waits up to aSeconds until aNeedle occurs aCount times in the service's log.
bool WaitForCount(const TForegroundService& aService, const std::string& aNeedle, int aCount, int aSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(aSeconds);
  // The whole log is read again on each pass, and more than aCount matches also end the wait. A
  // caller that needs an exact number must count again afterwards.
  while (CountOf(aService.Log(), aNeedle) < aCount) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Keeps failure messages readable when thousands of saves have filled the log; a text of up to
// 4000 characters is returned whole.
std::string Tail(const std::string& aText) { return aText.substr(aText.size() > 4000 ? aText.size() - 4000 : 0); }

// The settings as GSET returns them.
bool GetSettings(TPipeClient& aClient, TClientSettings& aInto) {
  aClient.Settings->Request("GSET");
  TVMKDSCommandRef reply = aClient.Settings->Next();
  // No reply leaves aInto as it was, so the caller has to check the result before reading from it.
  if (!reply) return false;
  aInto.Deserialize(std::string_view(reinterpret_cast<const char*>(reply->Data()), reply->DataSize()));
  // Values that came from the service are not changes of this client, so no dirty mark may stay on
  // them.
  aInto.ClearDirty();
  return true;
}

// The settings object is new for each call, so SerializeDirty carries just this one value. The
// reply is not read here; callers learn the outcome from the service's log or from a later GSET.
void SendSetting(TPipeClient& aClient, const std::string& aName, const std::string& aValue) {
  TClientSettings change;
  change.WriteString("attack", aName, aValue);
  aClient.Settings->Request("SSET", change.SerializeDirty());
}

// Damages the b-tree page that holds the root of aTable: its header and cells become noise.
void DamageTablePages(const std::string& aDatabase, const std::string& aTable) {
  // The program's output ends in a line break, which atoi ignores. If the program fails or the
  // table is missing, the result is 0 and the checks below stop the damage from going to a wrong
  // place.
  const int pageSize = std::atoi(dbtest::RunSQLiteCLI(aDatabase, "PRAGMA page_size;").c_str());
  const int root = std::atoi(
      dbtest::RunSQLiteCLI(aDatabase, "SELECT rootpage FROM sqlite_master WHERE name='" + aTable + "';").c_str());
  ASSERT_GT(pageSize, 0);
  // Page 1 holds the file header and the schema. Noise there would make the file look like no
  // database at all, which is a different case.
  ASSERT_GT(root, 1);
  // Opened for reading and writing, because opening for output alone would cut the file to
  // nothing. The stream closes on return, so the caller then reads the damaged bytes.
  std::fstream file(aDatabase, std::ios::in | std::ios::out | std::ios::binary);
  // SQLite counts pages from 1: with pages of 4096 bytes, root page 5 starts at 4 * 4096 = 16384.
  file.seekp(static_cast<std::streamoff>(root - 1) * pageSize);
  const std::string noise(static_cast<size_t>(pageSize / 2), '\xA5');
  file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
  ASSERT_TRUE(file.good());
}

// ---------------------------------------------------------------------------------------------
// Damaged databases

class DamagedDatabase : public ::testing::Test {
 protected:
  // The first test also calls this for each of its cases, so it has to work on top of a database
  // that was damaged a moment ago.
  void SetUp() override {
    ForgetServiceFolders();  // each test has a root of its own
    ASSERT_NO_FATAL_FAILURE(dbtest::LoadSQLite());
    // Without the removal the damaged file of the previous case would still be in place when the
    // base databases are created.
    fs::remove(MainDatabaseFile());
    CreateBaseDatabases();
    std::string error;
    // The healthy file has to pass the check first. That shows a later refusal comes from the
    // damage, and the settings table has to exist for the rows added next.
    ASSERT_EQ(TMainDBMgr::CheckDatabaseUpgrade(kMainDatabaseVersion, error), dbcOk) << error;
    // Enough rows that the settings table spans several pages.
    dbtest::RunSQLiteCLI(MainDatabaseFile(),
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<400) "
                         "INSERT INTO settings (sectionsig, section, namesig, name, value) "
                         "SELECT 1, 'bulk', i, 'k' || i, hex(randomblob(60)) FROM n;");
  }
  void TearDown() override {
    // The damaged file must not meet the next test.
    fs::remove(MainDatabaseFile());
    ForgetServiceFolders();
  }
};

TEST_F(DamagedDatabase, IsRefusedWithATextNamingTheFileAndLeftByteIdentical) {
  const std::string path = MainDatabaseFile();
  // The problem text begins with the quote that closes the path in the message. For damaged pages
  // it stops at the colon, since the detail after it depends on the damage.
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string problem;
  };
  const Case cases[] = {
      {"damaged pages", [&] { DamageTablePages(path, "settings"); }, "\" is damaged: "},
      {"empty", [&] { testing::WriteWholeFile(path, std::string_view()); }, "\" is empty"},
      {"not a database", [&] { testing::WriteWholeFile(path, std::string(8192, 'x')); }, "\" is not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh healthy database; the damage function runs only after that.
    ASSERT_NO_FATAL_FAILURE(SetUp());
    ASSERT_NO_FATAL_FAILURE(c.damage());
    // Read after the damage and before the check, so any later difference was made by the check.
    const std::string before = ReadWholeFile(path);
    std::string error;
    EXPECT_EQ(TMainDBMgr::CheckDatabaseUpgrade(kMainDatabaseVersion, error), dbcDamaged);
    EXPECT_NE(error.find("\"" + path + c.problem), std::string::npos) << error;
    EXPECT_FALSE(TMainDBMgr::CanUseDatabase());
    // The error is kept in static state, so code that did not run the check itself can still ask
    // for the reason.
    EXPECT_EQ(TMainDBMgr::CheckError(), error);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary files on a failure.
    EXPECT_TRUE(ReadWholeFile(path) == before) << "the refused database was changed";
    // SQLite makes this file when it starts to change a database in rollback mode, so finding one
    // would mean that a write had begun.
    EXPECT_FALSE(fs::exists(path + "-journal"));
  }
}

TEST_F(DamagedDatabase, TheServiceTurnsFatalAndClientsHearWhy) {
  const std::string path = MainDatabaseFile();
  ASSERT_NO_FATAL_FAILURE(DamageTablePages(path, "settings"));
  const std::string before = ReadWholeFile(path);

  TForegroundService service("damaged");
  // A fatal error does not end the process. The service goes on answering its pipe, which lets the
  // client below connect and read the reason.
  ASSERT_TRUE(service.WaitForLog("-- FATAL ERROR")) << service.Log();
  TPipeClient client(Pipe());
  ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scFatalError)) << service.Log();
  // The message is read once the status has arrived. It has to name the file, since it is all that
  // a client gets to see.
  EXPECT_NE(client.LastMessage().find("The database \"" + path + "\" is damaged: "), std::string::npos)
      << client.LastMessage();
  std::chrono::steady_clock::duration took{};
  // The exit code is 0 because the service came up and was stopped in good order. A start that is
  // refused, as in the runtime folder test, ends with 1.
  EXPECT_EQ(service.Terminate(took), 0) << service.Log();
  // Looked at after the process has ended, when nothing more can be logged.
  EXPECT_EQ(service.Log().find("----- RUNNING -----"), std::string::npos);
  EXPECT_TRUE(ReadWholeFile(path) == before) << "the service changed the damaged database";
}

// ---------------------------------------------------------------------------------------------
// The runtime folder

class RuntimeFolderOfAnotherUser : public ::testing::Test {
 protected:
  // The test leaves a folder with a foreign owner or with mode 0777, so it is removed and made
  // anew by the platform code. Otherwise later tests would be refused as well.
  void TearDown() override {
    fs::remove_all(platform::FolderPath(platform::Folder::Runtime));
    platform::EnsureFolder(platform::Folder::Runtime);
  }
};

TEST_F(RuntimeFolderOfAnotherUser, KeepsTheServiceFromStarting) {
  const fs::path runtime = platform::FolderPath(platform::Folder::Runtime);
  fs::remove_all(runtime);
  fs::create_directories(runtime);
  std::string problem;
  // Only root can give a folder to another user. An ordinary user tests the other reason for a
  // refusal, a folder that everyone may write to.
  if (platform::IsSuperUser()) {
    // Made by "nobody", who could replace the socket in it.
    ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
    // Mode 0755 leaves the owner as the only thing to object to, so the expected text is certain.
    fs::permissions(runtime, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    problem = "belongs to another user (uid 65534)";
  } else {
    // Set explicitly because the umask would have taken bits away when the folder was created.
    fs::permissions(runtime, fs::perms::all);
    problem = "can be written by other users (mode 0777)";
  }
  // The install goes through with this folder in place; it is the start that refuses it.
  ASSERT_EQ(RunKerndale("/install /silent"), 0);
  TForegroundService service("squatted");
  ASSERT_TRUE(service.WaitForLog("failed to start")) << service.Log();
  std::chrono::steady_clock::duration took{};
  // Exit code 1 tells a refused start from an orderly stop, which gives 0.
  EXPECT_EQ(service.Terminate(took), 1) << service.Log();
  EXPECT_NE(service.Log().find("The runtime folder \"" + runtime.string() + "\" " + problem), std::string::npos)
      << service.Log();
  // Nothing of the service was put into the folder.
  EXPECT_TRUE(fs::is_empty(runtime));

  // The service manager refuses too, before starting anything.
  std::string output;
  // The caller of /start gets the same reason in the output and does not have to look for it in
  // the service's log.
  EXPECT_EQ(RunKerndale("/start", &output), 1);
  EXPECT_NE(output.find(problem), std::string::npos) << output;
}

// ---------------------------------------------------------------------------------------------
// Who may read the data

class DataModes : public ::testing::Test {
 protected:
  void SetUp() override { ForgetServiceFolders(); }
  void TearDown() override {
    // The result is ignored, since a test that was skipped or failed early has no running service
    // to stop.
    RunKerndale("/stop");
    if (auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kServiceRegistryKey,
                                               platform::RegistryAccess::ReadWrite, false)) {
      // A group left in the registry would be applied to the data of the next test, which may
      // expect no group access at all.
      key->DeleteValue(kPipeAdmittedGroupValue);
    }
    ForgetServiceFolders();
  }

  // Every file and folder of the service's data: its folders, the machine hive and the logs.
  static std::vector<fs::path> DataPaths() {
    // The folder that holds both trees is not checked itself; only the trees belong to the
    // service.
    const fs::path common = platform::FolderPath(platform::Folder::CommonAppData);
    std::vector<fs::path> paths;
    for (const fs::path& tree : {common / "Velmora Kerndale", common / "Velmora"}) {
      // A missing tree is passed over without an error. The lower limit on the number of files in
      // ExpectPrivate keeps an empty list from passing.
      if (!fs::exists(tree)) continue;
      // The recursive iterator yields only what lies inside, so the top folder is added by hand.
      paths.push_back(tree);
      for (const auto& entry : fs::recursive_directory_iterator(tree)) paths.push_back(entry.path());
    }
    const fs::path hive = platform::RegistryHivePath(platform::RegistryHive::LocalMachine);
    // SQLite in WAL mode keeps recent data in these two side files, so they need the same
    // protection as the hive whenever they exist.
    for (const char* suffix : {"", "-wal", "-shm"})
      if (fs::exists(hive.string() + suffix)) paths.push_back(hive.string() + suffix);
    return paths;
  }

  // Files 0640 and folders 0750 at most; the group is aGroup when given (and may read then).
  static void ExpectPrivate(const char* aWhen, std::optional<uint32_t> aGroup) {
    SCOPED_TRACE(aWhen);
    int files = 0;
    for (const fs::path& p : DataPaths()) {
      std::error_code ec;
      // Asks about the entry itself, so a symbolic link is not judged by the file it points to.
      const fs::file_status st = fs::symlink_status(p, ec);
      ASSERT_FALSE(ec) << p << ": " << ec.message();
      const bool folder = fs::is_directory(st);
      const fs::perms mode = st.permissions();
      files += folder ? 0 : 1;
      EXPECT_EQ(mode & fs::perms::others_all, fs::perms::none) << p << " is open to every user";
      EXPECT_EQ(mode & fs::perms::group_write, fs::perms::none) << p;
      if (aGroup) {
        // A folder needs the execute bit before its files can be reached, so the group gets 5 on
        // folders and 4 on files.
        const fs::perms read = folder ? (fs::perms::group_read | fs::perms::group_exec) : fs::perms::group_read;
        uint32_t gid = 0;
        ASSERT_TRUE(testing::FileGroup(p, gid)) << p;
        EXPECT_EQ(gid, *aGroup) << p;
        EXPECT_EQ(mode & read, read) << p;
      } else {
        // With no group set even reading is too much: a file of mode 0640 passes with an admitted
        // group and fails here.
        EXPECT_EQ(mode & fs::perms::group_all, fs::perms::none) << p;
      }
    }
    EXPECT_GE(files, 5);  // the databases and the hive at least
  }

  // The stop waits for the log to say RUNNING, so the start-up has finished its work on the files
  // before they are checked. Returns void because the ASSERT macros need it; callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  static void StartAndStop() {
    std::string output;
    ASSERT_EQ(RunKerndale("/start", &output), 0) << output;
    ASSERT_TRUE(servicetest::WaitForFileText(platform::ServiceLogFile("VMkds"), "----- RUNNING -----"))
        << ReadWholeFile(platform::ServiceLogFile("VMkds"));
    ASSERT_EQ(RunKerndale("/stop", &output), 0) << output;
  }
};

TEST_F(DataModes, OnlyTheServicesUserReadsItsData) {
  std::string output;
  ASSERT_EQ(RunKerndale("/install /silent", &output), 0) << output;
  ExpectPrivate("after the install", std::nullopt);
  // Data left open by someone else is closed at the next start.
  fs::permissions(MainDatabaseFile(), fs::perms::others_read | fs::perms::group_read, fs::perm_options::add);
  // Bits are added to the present mode: a file of 0600 becomes 0644 and a folder of 0700 becomes
  // 0705. Only the next start can take them away again.
  fs::permissions(DataFolder(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  ASSERT_NO_FATAL_FAILURE(StartAndStop());
  ExpectPrivate("after a start", std::nullopt);
  // The mode check covers only files that exist, so a log that was never written would have passed
  // it unseen.
  EXPECT_TRUE(fs::exists(platform::ServiceLogFile("VMkds")));
}

TEST_F(DataModes, TheAdmittedGroupMayReadTooWhenOneIsSet) {
  // A skip returns from the test body only. TearDown still runs, and it copes with a service that
  // was never installed.
  if (!platform::IsSuperUser()) GTEST_SKIP() << "only root can give the data to a group of its choice";
  const std::optional<uint32_t> group = platform::GroupIdByName("users");
  if (!group) GTEST_SKIP() << "there is no group \"users\"";
  auto key = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
  ASSERT_TRUE(key);
  // Written before the install, so that the install and the start both find the group.
  ASSERT_TRUE(key->WriteString(kPipeAdmittedGroupValue, "users"));
  std::string output;
  ASSERT_EQ(RunKerndale("/install /silent", &output), 0) << output;
  ASSERT_NO_FATAL_FAILURE(StartAndStop());
  // The same limits as without a group still hold for writing and for other users; the group gains
  // reading and nothing else.
  ExpectPrivate("after a start", group);
}

// ---------------------------------------------------------------------------------------------
// A full disk

class FullDisk : public ::testing::Test {
 protected:
  // The size is in kilobytes. When the mount is not possible the skip also keeps the test body
  // from running, so the test never fills the machine's real disk.
  void SetUp() override {
    fDisk = std::make_unique<testing::TSmallFileSystem>(EnvNumber("VELMORA_ATTACK_TMPFS_KB", 2048));
    if (!fDisk->Mounted()) GTEST_SKIP() << fDisk->Why();
    fMount = fDisk->Path();
  }
  void TearDown() override {
    // The service objects of the test body are gone by now, so nothing of theirs still uses the
    // mount.
    fDisk.reset();
    if (auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kServiceRegistryKey,
                                               platform::RegistryAccess::ReadWrite, false)) {
      // The path points into the file system that was just released. Left in the registry, it
      // would send later installs there.
      key->DeleteValue("DataPath");
    }
  }
  void Fill() { fDisk->Fill(); }
  void MakeRoom() { fDisk->MakeRoom(); }

  // Held by pointer so that TearDown decides when the file system goes away, before the registry
  // is tidied.
  std::unique_ptr<testing::TSmallFileSystem> fDisk;
  fs::path fMount;
};

TEST_F(FullDisk, FailedSettingsSavesDoNotWedgeTheStore) {
  const int saves = EnvNumber("VELMORA_ATTACK_SAVES", 200);
  const int later = EnvNumber("VELMORA_ATTACK_LATER_SAVES", 10);
  const fs::path data = fMount / "data";
  auto key = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
  ASSERT_TRUE(key);
  // Must be set before the install, which creates the databases in this folder.
  ASSERT_TRUE(key->WriteString("DataPath", data.string()));
  std::string output;
  ASSERT_EQ(RunKerndale("/install /silent", &output), 0) << output;
  const std::string fonts = (data / "fonts.db3").string();
  // Finding the file here shows that the install followed DataPath, so filling this small disk
  // really reaches the store.
  ASSERT_TRUE(fs::exists(fonts));

  {
    // Lives in a block of its own, so the first service and its client are gone before the second
    // service opens the same pipe.
    TForegroundService service("fulldisk");
    ASSERT_TRUE(service.WaitForLog("----- RUNNING -----")) << service.Log();
    TPipeClient client(Pipe());
    ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady)) << service.Log();

    // Modules may store a setting of their own while the service starts; count from here.
    const int savedBefore = CountOf(service.Log(), "Settings saved");
    Fill();
    // Each change is refused where it is first made durable, the settings journal, and the store
    // does not take it: its sender was told it failed.
    constexpr const char* kRefused = "Failed to write the settings journal";
    // The names differ, so no change can replace an earlier one and each must be refused by
    // itself. The changes are sent without waiting for replies; the log is what gets counted.
    for (int i = 0; i < saves; ++i) SendSetting(client, "full" + std::to_string(i), std::string(100, 'f'));
    ASSERT_TRUE(WaitForCount(service, kRefused, saves, 60))
        << CountOf(service.Log(), kRefused) << " refused changes\n" << Tail(service.Log());
    // Compared exactly: not one of the refused changes may have been reported as saved.
    EXPECT_EQ(CountOf(service.Log(), "Settings saved"), savedBefore);

    // With room again, the next changes are saved (the writer may save several clients' changes at
    // once).
    MakeRoom();
    for (int i = 0; i < later; ++i) SendSetting(client, "later" + std::to_string(i), std::to_string(i));
    ASSERT_TRUE(WaitForCount(service, "Settings saved", savedBefore + 1, 60)) << Tail(service.Log());
    // WaitForCount is content with more than it asked for, so this exact count shows that no later
    // change was refused.
    EXPECT_EQ(CountOf(service.Log(), kRefused), saves);

    std::chrono::steady_clock::duration took{};
    // Only one save was waited for above. Any other later changes have to be stored by the time
    // the service has ended, and the restart below checks each of them.
    EXPECT_EQ(service.Terminate(took), 0) << Tail(service.Log());
  }

  // A restart serves what was stored: the later saves, and nothing of the refused ones.
  TForegroundService again("fulldisk-again");
  ASSERT_TRUE(again.WaitForLog("----- RUNNING -----")) << again.Log();
  TPipeClient client(Pipe());
  ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady)) << again.Log();
  TClientSettings stored;
  // A missing reply stops the test here, so an empty answer cannot pass for settings without the
  // refused names.
  ASSERT_TRUE(GetSettings(client, stored));
  for (int i = 0; i < later; ++i)
    EXPECT_EQ(stored.ReadString("attack", "later" + std::to_string(i), "<none>"), std::to_string(i));
  EXPECT_EQ(stored.ReadString("attack", "full0", "<none>"), "<none>");
  std::chrono::steady_clock::duration took{};
  EXPECT_EQ(again.Terminate(took), 0) << again.Log();
  // Counted in the file itself after the service has ended. With 10 later saves exactly 10 rows
  // are expected, so neither a refused change nor a duplicate can hide.
  EXPECT_EQ(dbtest::RunSQLiteCLI(fonts, "SELECT count(*) FROM settings WHERE section='attack';"),
            std::to_string(later) + "\n");
  // Beyond the right rows, the file's structure has to have come through the full disk whole.
  EXPECT_EQ(dbtest::RunSQLiteCLI(fonts, "PRAGMA quick_check;"), "ok\n");
}

}  // namespace
}  // namespace vm
