// The plug-in manager on a real main database with fake installers (shell scripts signed at test
// time with a key made by openssl): every status code of an install and an uninstall, bad
// digests, bad signatures, wrong versions, a host application that is missing or running (found
// through the machine registry and the process table), a non-administrator, the start-up reset
// and refresh; and the application metadata's evaluation as a table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "common/threading/mrewsync.h"
#include "platform/childprocess.h"
#include "platform/namedpipe.h"
#include "platform/testsupport/wait.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/fontoperator.h"
#include "service/kerndale/pluginmanager.h"
#include "service/kerndale/pluginmanager/appmeta.h"
#include "service/tests/dbtesthelpers.h"
#include "service/tests/plugintesting.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using namespace plugintest;

// Drives TPluginManager against rows of the plugins table and scripts signed at test time, then
// checks what the row says and what the scripts left on disk. The main fixture lays out a fake
// host program, a signing key and one plug-in folder, and its helpers write the scripts and the
// row naming them. The scripts log their arguments, so a log file that exists means that the
// script ran. A script has to be finished before its digest goes into a row. The manager's
// broadcasts come back through Changed, which counts them. The second fixture uses no database and
// feeds section texts to TApplicationMetaData.
constexpr uint64_t kV101 = 4294967297;  // 1.0.1.0
// The caller without rights in the administrator test, until that test names nogroup as the
// administrators' group.
constexpr uint32_t kNobody = 65534;

class PluginManager : public dbtest::MainDatabaseTest {
 protected:
  PluginManager() : MainDatabaseTest("test") {}

  void SetUp() override {
    MainDatabaseTest::SetUp();
    // A fatal failure in the base class only returns from its SetUp, so without this check the
    // code below would go on with no usable database.
    if (HasFatalFailure()) return;
    fRoot = vm::testing::TestRoot() / "plugintest";
    // A log left by an earlier test would look like a script that ran, and copy_file below throws
    // when its target already exists.
    fs::remove_all(fRoot);
    fs::remove_all(PluginsFolder());
    fKeyPair = std::make_unique<TSigningKey>(fRoot / "keys");
    fKey = fKeyPair.get();
    SetSigningKey(fKey->Public.string());
    // The host application: a copy of sleep under a name of this process's own.
    fHost = fRoot / "host" / UniqueProgramName("vmhost");
    fs::create_directories(fHost.parent_path());
    fs::copy_file("/bin/sleep", fHost);
    SetHost(fHost.string());
    // The tests insert their own rows from id 1 and count the whole table, so it has to start out
    // empty.
    Run("DELETE FROM plugins");
    fSync = TThreadEx::Create<TMREWSynchronizer>("DBMain");
    fNotifier = std::make_unique<TChangeNotifier>(fInstance);
    // The fixture itself listens, so what the manager announces through fNotifier ends in Changed.
    fNotifier->AddPluginManagerChangeNotifier(TPluginManagerChangedEvent::Of<&PluginManager::Changed>(this));
    fPlugins = std::make_unique<TPluginManager>(fInstance, fSync.get());
    fPlugins->SetChangeNotifier(fNotifier.get());
    // A static member, shared by all tests of the process. The case with the hanging installer
    // lowers it to 300 ms, so it is set here and again in TearDown.
    TPluginManager::InstallerTimeoutMs = 120000;
  }
  void TearDown() override {
    // The manager was given raw pointers to the notifier and the lock, so it goes first.
    fPlugins.reset();
    fNotifier.reset();
    fSync.reset();
    SetSigningKey({});
    SetHost({});
    TPluginManager::InstallerTimeoutMs = 120000;
    MainDatabaseTest::TearDown();
  }
  // Runs inside the broadcast. While fWatchRefresh is set it also notes how many rows already show
  // an empty install path; a change announced before its commit would show up as a lower count.
  void Changed() {
    ++fChanges;
    if (fWatchRefresh) fSeenAtChange.push_back(Text("SELECT COUNT(*) FROM plugins WHERE appinstallpath = ''"));
  }
  // The main database file's change counter, which every commit that writes it advances.
  uint32_t ChangeCounter() {
    // Reads the database file directly, not through a connection. The counter is the big-endian
    // number in bytes 24 to 27 of the SQLite header: 0, 0, 1, 2 would give 258. A file that cannot
    // be read leaves the zeros and gives 0.
    std::ifstream file(MainDatabaseFile(), std::ios::binary);
    unsigned char bytes[28] = {};
    file.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    return (uint32_t{bytes[24]} << 24) | (uint32_t{bytes[25]} << 16) | (uint32_t{bytes[26]} << 8) | bytes[27];
  }

  // The rows name this folder relative to the plug-ins folder and with a backslash, as in
  // plugin_test_1_0_1\, so a change of name here has to be made in the rows too.
  fs::path Folder() const { return fs::path(PluginsFolder()) / "plugin_test_1_0_1"; }
  fs::path Installer() const { return Folder() / "plugin_test_1_0_1.exe"; }
  fs::path Uninstaller() const { return Folder() / "unins000.exe"; }
  fs::path InstallerLog() const { return fRoot / "installer.log"; }
  fs::path UninstallerLog() const { return fRoot / "uninstaller.log"; }
  // The place to which the metadata leads: the folder plugins beside the host program.
  // MakeUninstaller's script deletes this file, and the refresh test puts one here by hand.
  fs::path PluginFile() const { return fHost.parent_path() / "plugins" / "fonthandler.plg"; }

  // A signed installer stating aVersion that ends with aTail; its digest in the row.
  void MakeInstaller(const std::string& aVersion = "1.0.1.0", const std::string& aTail = "exit 0") {
    WriteScript(Installer(), InstallerBody(aVersion, InstallerLog(), aTail));
    // Signing comes last because the signature covers the script's bytes. A row's digest likewise
    // has to be taken after this call, as a new version or tail changes the bytes.
    fKey->Sign(Installer());
  }
  // The script writes its arguments one per line, deletes the plug-in file and only then runs
  // aTail. With "exit 2" it therefore reports failure after having done its work.
  void MakeUninstaller(const std::string& aTail = "exit 0") {
    WriteScript(Uninstaller(), "printf '%s\\n' \"$@\" > " + vm::testing::ShellQuote(UninstallerLog().string()) +
                                   "\nrm -f " + vm::testing::ShellQuote(PluginFile().string()) + "\n" + aTail + "\n");
    fKey->Sign(Uninstaller());
  }
  void AddRow(int aId, const std::string& aDigest, const std::string& aMeta, const std::string& aDownloadPath,
              const std::string& aDownloadName, const std::string& aInstalled = "N",
              const std::string& aUninstall = "", uint64_t aVersion = kV101) {
    auto q = fConn->NewQuery();
    // A failed ASSERT leaves only this helper, not the test that called it. The texts are bound,
    // so line breaks and backslashes in the metadata need no escaping.
    ASSERT_TRUE(q->Prepare(
        "INSERT INTO plugins (id, name, description, shortname, author, icon, version_installed, version_internet, "
        "version_downloaded, downloadpath, downloadname, installed, installpath, installer_crc, uninstallpath, "
        "kdsclientid, kdsclientguid, appmetadata, appavailable, appinstallpath, statuscode, statusdate) VALUES "
        "(?1, 'Test plug-in', 'd', 'test', 'a', '0', 0, 0, ?2, ?3, ?4, ?5, '', ?6, ?7, 'IDPL', '{}', ?8, 'N', ?9, 0, 0)"));
    q->BindInteger(1, aId);
    // Goes into version_downloaded, the version that the installer has to state; version_installed
    // starts at 0 whatever is passed.
    q->BindInt64(2, static_cast<int64_t>(aVersion));
    q->BindText(3, aDownloadPath);
    q->BindText(4, aDownloadName);
    q->BindText(5, aInstalled);
    q->BindText(6, aDigest);
    q->BindText(7, aUninstall);
    q->BindText(8, aMeta);
    // The path is filled in although appavailable is N, so that a refresh whose metadata does not
    // parse has something to clear. The refresh tests count on this.
    q->BindText(9, fHost.string());
    ASSERT_TRUE(q->Execute(nullptr)) << fConn->GetLastError();
  }
  void AddStandardRow(const std::string& aDigest) {
    AddRow(1, aDigest, HostMetaData(), "plugin_test_1_0_1\\", "plugin_test_1_0_1.exe");
  }
  // The columns come back joined by bars: "0|N|||0|Y" is status 0, not installed, no plug-in file,
  // no uninstaller, installed version 0, host available.
  std::string Row(int aId = 1) {
    return Text("SELECT statuscode, installed, installpath, uninstallpath, version_installed, appavailable FROM plugins "
                "WHERE id = " + std::to_string(aId));
  }
  int32_t Status(int aId = 1) { return std::stoi(Text("SELECT statuscode FROM plugins WHERE id = " + std::to_string(aId))); }

  TKerndaleInstance fInstance;
  std::unique_ptr<TMREWSynchronizer> fSync;
  std::unique_ptr<TChangeNotifier> fNotifier;
  std::unique_ptr<TPluginManager> fPlugins;
  std::unique_ptr<TSigningKey> fKeyPair;
  // Points into fKeyPair and is valid only as long as that is.
  const TSigningKey* fKey = nullptr;
  fs::path fRoot, fHost;
  int fChanges = 0;
  // Set only around the refresh under test, so that other broadcasts do not cost a query.
  bool fWatchRefresh = false;
  std::vector<std::string> fSeenAtChange;  // what another connection read at each broadcast
};

TEST_F(PluginManager, ASignedInstallerWithTheRecordedDigestInstallsThePlugin) {
  MakeInstaller();
  AddStandardRow(UpperCaseAscii(Sha256Sum(Installer())));  // the recorded digest may be in upper case
  EXPECT_EQ(fPlugins->InstallPlugin(1, platform::CurrentUserId()), 0);
  // The installed version is the row's number for 1.0.1: major 1 in the low bits plus release 1
  // shifted up by 32, so 1 + 4294967296 = 4294967297. The uninstaller is recorded relative to the
  // plug-ins folder.
  EXPECT_EQ(Row(), "0|Y|" + PluginFile().string() + "|plugin_test_1_0_1\\unins000.exe|4294967297|Y");
  // The installer got its switches as separate arguments, the folder unquoted.
  EXPECT_EQ(vm::testing::ReadWholeFile(InstallerLog()),
            "/SP-\n/VERYSILENT\n/NORESTART\n/SUPPRESSMSGBOXES\n/NOICONS\n/DIR=" + fHost.parent_path().string() + "/plugins/\n");
  EXPECT_TRUE(fs::exists(PluginFile()));
  EXPECT_GE(fChanges, 3);  // installing, application data, installed, idle
  // Nothing of the private copy is left.
  EXPECT_TRUE(fs::is_empty(fs::path(PluginsFolder()) / ".staging"));
}

TEST_F(PluginManager, EveryFailedCheckEndsWithItsStatusAndRunsNothingThatFailedACheck) {
  struct TCase {
    const char* Name;
    std::function<void()> Prepare;  // may change the files, the settings and fDigest
    int32_t Status;
    // -1 when the installer was never started, otherwise its exit code, or kStillActive when it
    // was still running at the time limit.
    int32_t Result;
    bool Ran;
  };
  // The cases hold these variables by reference and change them in Prepare. The loop sets all four
  // anew for each case, so one case's values do not reach the next.
  std::string digest;
  std::string downloadPath = "plugin_test_1_0_1\\", downloadName = "plugin_test_1_0_1.exe", meta = HostMetaData();
  const std::vector<TCase> cases = {
      {"no installer recorded", [&] { downloadPath = downloadName = ""; }, psNoInstaller, -1, false},
      {"installer missing", [&] { fs::remove(Installer()); }, psInstallerMissing, -1, false},
      {"path out of the plug-ins folder", [&] { downloadPath = "..\\..\\"; }, psInstallerMissing, -1, false},
      {"digest of other bytes", [&] { digest = std::string(64, 'a'); }, psInstallerRejected, -1, false},
      {"an MD5 digest", [&] { digest = digest.substr(0, 32); }, psInstallerRejected, -1, false},
      {"changed after signing",
       [&] {
         // The digest is taken again after the change, so that it matches and the stale signature
         // is the only reason left to reject the file.
         vm::testing::WriteWholeFile(Installer(), vm::testing::ReadWholeFile(Installer()) + "\n");
         digest = Sha256Sum(Installer());
       },
       psInstallerRejected, -1, false},
      {"signed by another key",
       [&] {
         // The signature lies in a file of its own, so the digest stays right and only the key is
         // wrong.
         const TSigningKey other(fRoot / "keys", "other");
         other.Sign(Installer());
       },
       psInstallerRejected, -1, false},
      {"no signature", [&] { fs::remove(Installer().string() + ".sig"); }, psInstallerRejected, -1, false},
      {"no signing key configured", [&] { SetSigningKey({}); }, psInstallerRejected, -1, false},
      {"other build of the version",
       [&] {
         MakeInstaller("1.0.1.5");
         digest = Sha256Sum(Installer());
       },
       psInstallerRejected, -1, false},
      {"metadata of an unknown kind", [&] { meta = "[x]\ntype=magic\n"; }, psMetaDataFailed, -1, false},
      {"host not installed", [&] { SetHost({}); }, psAppNotInstalled, -1, false},
      {"host program gone", [&] { fs::remove(fHost); }, psAppNotInstalled, -1, false},
      {"installer fails",
       [&] {
         // All checks pass here; the script runs and its exit code 3 becomes the result.
         MakeInstaller("1.0.1.0", "exit 3");
         digest = Sha256Sum(Installer());
       },
       psInstallerFailed, 3, true},
      {"installer hangs",
       [&] {
         // exec turns the shell itself into the sleep, so there is one process to end and not a
         // shell with a child. Its 60 seconds far outlast the 300 ms set below.
         MakeInstaller("1.0.1.0", "exec sleep 60");
         digest = Sha256Sum(Installer());
         TPluginManager::InstallerTimeoutMs = 300;
       },
       psInstallerFailed, TPluginManager::kStillActive, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Run("DELETE FROM plugins");
    // An installer that ran in an earlier case leaves its log and perhaps its plug-in file, which
    // would falsify the checks of this one.
    fs::remove(InstallerLog());
    fs::remove_all(PluginFile().parent_path());
    SetSigningKey(fKey->Public.string());
    SetHost(fHost.string());
    // One case deletes the host program. The copy is made only when it is gone, because copy_file
    // throws on an existing target.
    if (!fs::exists(fHost)) fs::copy_file("/bin/sleep", fHost);
    TPluginManager::InstallerTimeoutMs = 120000;
    MakeInstaller();
    digest = Sha256Sum(Installer());
    downloadPath = "plugin_test_1_0_1\\";
    downloadName = "plugin_test_1_0_1.exe";
    meta = HostMetaData();
    // Comes after the defaults are restored, so that a case spoils just the one thing it is named
    // for, and before AddRow, which stores the changed values.
    c.Prepare();
    AddRow(1, digest, meta, downloadPath, downloadName);
    EXPECT_EQ(fPlugins->InstallPlugin(1, platform::CurrentUserId()), c.Result);
    EXPECT_EQ(Status(), c.Status);
    // The log is written before the script's tail, so it exists even for the installers that fail
    // or hang.
    EXPECT_EQ(fs::exists(InstallerLog()), c.Ran);
    // Whatever went wrong, and even when the script ran, the row must not claim an install.
    EXPECT_EQ(Text("SELECT installed, version_installed FROM plugins WHERE id = 1"), "N|0");
  }
}

TEST_F(PluginManager, ARunningHostBlocksInstallAndUninstall) {
  MakeInstaller();
  MakeUninstaller();
  // Installer and uninstaller are both signed and the row is marked installed, so the running host
  // is the only thing that can stop either call.
  AddRow(1, Sha256Sum(Installer()), HostMetaData(), "plugin_test_1_0_1\\", "plugin_test_1_0_1.exe", "Y",
         "plugin_test_1_0_1\\unins000.exe");
  vm::testing::TestProcess host({fHost.string(), "60"}, {false, true});
  ASSERT_TRUE(host.Started());
  // The manager looks for the host by its program name, so the test waits until the process can be
  // found under it.
  ASSERT_TRUE(vm::testing::WaitUntil([&] { return platform::IsProcessRunning(fHost.filename().string()); }));
  EXPECT_EQ(fPlugins->InstallPlugin(1, platform::CurrentUserId()), -1);
  EXPECT_EQ(Status(), psAppRunning);
  EXPECT_EQ(fPlugins->UnInstallPlugin(1, platform::CurrentUserId()), -1);
  EXPECT_EQ(Status(), psAppRunning);
  EXPECT_FALSE(fs::exists(InstallerLog()));
  EXPECT_FALSE(fs::exists(UninstallerLog()));
}

TEST_F(PluginManager, UninstallRunsOnlyASignedUninstallerAndReportsEachOutcome) {
  MakeInstaller();
  AddStandardRow(Sha256Sum(Installer()));
  const std::string uninstall = "plugin_test_1_0_1\\unins000.exe";
  // Missing uninstaller; an update then stops before installing.
  Run("UPDATE plugins SET installed = 'Y', uninstallpath = '" + uninstall + "'");
  // An update uninstalls first. The installer is valid here, so its missing log shows that the
  // failed uninstall ended the update.
  EXPECT_EQ(fPlugins->UpdatePlugin(1, platform::CurrentUserId()), -1);
  EXPECT_EQ(Status(), psUninstallerMissing);
  EXPECT_FALSE(fs::exists(InstallerLog()));
  // An unsigned uninstaller is not run.
  MakeUninstaller();
  fs::remove(Uninstaller().string() + ".sig");
  // The status is the same as for an uninstaller that ran and failed; the result tells them apart:
  // -1 for one that was not started, the exit code 2 in the next step.
  EXPECT_EQ(fPlugins->UnInstallPlugin(1, platform::CurrentUserId()), -1);
  EXPECT_EQ(Status(), psUninstallerFailed);
  EXPECT_FALSE(fs::exists(UninstallerLog()));
  // A failing one.
  MakeUninstaller("exit 2");
  EXPECT_EQ(fPlugins->UnInstallPlugin(1, platform::CurrentUserId()), 2);
  EXPECT_EQ(Status(), psUninstallerFailed);
  // A failed uninstall leaves the row marked as installed, so that it can be tried again.
  EXPECT_EQ(Text("SELECT installed FROM plugins WHERE id = 1"), "Y");
  // Install, then uninstall for real.
  MakeUninstaller();
  // The row still says Y from the steps above; installing over it is accepted.
  ASSERT_EQ(fPlugins->InstallPlugin(1, platform::CurrentUserId()), 0);
  ASSERT_TRUE(fs::exists(PluginFile()));
  EXPECT_EQ(fPlugins->UnInstallPlugin(1, platform::CurrentUserId()), 0);
  // Success empties both paths and sets the installed version to 0, but the host stays available.
  // That is why the uninstaller's path has to be put back before the update below.
  EXPECT_EQ(Row(), "0|N|||0|Y");
  // The same switches as for an install, without /NOICONS and /DIR.
  EXPECT_EQ(vm::testing::ReadWholeFile(UninstallerLog()), "/SP-\n/VERYSILENT\n/NORESTART\n/SUPPRESSMSGBOXES\n");
  EXPECT_FALSE(fs::exists(PluginFile()));
  // An update: uninstalls (nothing is installed, the uninstaller is still there) and installs.
  Run("UPDATE plugins SET uninstallpath = '" + uninstall + "'");
  EXPECT_EQ(fPlugins->UpdatePlugin(1, platform::CurrentUserId()), 0);
  EXPECT_EQ(Text("SELECT statuscode, installed FROM plugins WHERE id = 1"), "0|Y");
}

TEST_F(PluginManager, OnlyAdministratorsMayInstallUninstallOrUpdate) {
  // Run as this very user, the test would refuse and allow the same id.
  ASSERT_NE(platform::CurrentUserId(), kNobody);
  MakeInstaller();
  AddStandardRow(Sha256Sum(Installer()));
  // A status other than 0 makes it visible if a refused call resets or overwrites the row.
  Run("UPDATE plugins SET statuscode = 4");
  EXPECT_THROW(fPlugins->InstallPlugin(1, kNobody), TPluginManagerException);
  EXPECT_THROW(fPlugins->UnInstallPlugin(1, kNobody), TPluginManagerException);
  EXPECT_THROW(fPlugins->UpdatePlugin(1, kNobody), TPluginManagerException);
  EXPECT_EQ(Status(), 4);  // untouched
  EXPECT_FALSE(fs::exists(InstallerLog()));
  // Root and members of the administrators' group may.
  auto key = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
  // Puts kNobody's group in the administrators' place. The answer is kept in a variable so that
  // the machine setting is deleted before anything is checked.
  ASSERT_TRUE(key->WriteString(kFontAdminGroupValue, "nogroup"));
  const bool member = TPluginManager::MayAdminister(kNobody);
  key->DeleteValue(kFontAdminGroupValue);
  EXPECT_TRUE(member);
  EXPECT_TRUE(TPluginManager::MayAdminister(0));
  // Shows that the earlier refusals came from the caller alone: the same row and the same
  // installer now go through.
  EXPECT_EQ(fPlugins->InstallPlugin(1, 0), 0);
}

TEST_F(PluginManager, StartResetsInterruptedOperationsAndRefreshFindsPluginFiles) {
  const std::string meta = HostMetaData();
  // 1: marked installed, file gone: becomes not installed, its uninstaller is not run.
  MakeUninstaller();
  // The metadata points to a registry key that does not exist, so the host counts as not installed
  // and appavailable has to end as N.
  AddRow(1, "", HostMetaData("Software\\Velmora Test Host\\Gone"), "plugin_test_1_0_1\\", "x.exe", "Y",
         "plugin_test_1_0_1\\unins000.exe");
  Run("UPDATE plugins SET statuscode = 9, installpath = '/nonexistent/fonthandler.plg' WHERE id = 1");
  // 2: marked not installed, but a plug-in file of 1.0.0.7 is where the metadata says.
  AddRow(2, "", meta, "plugin_test_1_0_1\\", "x.exe", "N");
  // Like the 9 of row 1, a status left by an operation that was cut short; Start has to bring both
  // back to 0.
  Run("UPDATE plugins SET statuscode = 10 WHERE id = 2");
  fs::create_directories(PluginFile().parent_path());
  vm::testing::WriteWholeFile(PluginFile(), "# FileVersion: 1.0.0.7\n");
  // 3: metadata that does not parse.
  AddRow(3, "", "[a]\ntype=unknown\n", "p\\", "x.exe", "N");
  // Claims an available host, so that the refresh has both this flag and the path set by AddRow to
  // take back.
  Run("UPDATE plugins SET appavailable = 'Y' WHERE id = 3");
  fPlugins->Start();
  EXPECT_EQ(Row(1), "0|N|||0|N");
  EXPECT_FALSE(fs::exists(UninstallerLog()));
  EXPECT_EQ(Row(2), "0|Y|" + PluginFile().string() + "|plugin_test_1_0_0\\unins000.exe|1|Y");  // 1.0.0, build cleared
  EXPECT_EQ(Text("SELECT appavailable, appinstallpath FROM plugins WHERE id = 3"), "N|");
  EXPECT_EQ(Text("SELECT appinstallpath FROM plugins WHERE id = 2"), fHost.string());
}

// The refresh at start writes the application data of every row in one commit, and each change
// is broadcast only once it is committed: a client told of it reads it.
TEST_F(PluginManager, RefreshCommitsEveryRowOnceAndBroadcastsEachChangeAfterTheCommit) {
  constexpr int kRows = 12;
  // AddRow fills in the install path and this metadata does not parse, so the refresh has to
  // change all twelve rows.
  for (int id = 1; id <= kRows; ++id) AddRow(id, "", "[a]\ntype=unknown\n", "p\\", "x.exe", "N");
  const uint32_t before = ChangeCounter();
  fChanges = 0;
  fWatchRefresh = true;
  fPlugins->Refresh();
  fWatchRefresh = false;
  // One commit moves the counter by 1; a commit per row would move it by 12. The unsigned
  // difference stays right even if the counter wraps.
  EXPECT_EQ(ChangeCounter() - before, 1u);
  EXPECT_EQ(Text("SELECT COUNT(*) FROM plugins WHERE appavailable = 'N' AND appinstallpath = ''"),
            std::to_string(kRows));
  // One broadcast per updated row and the refresh's own.
  EXPECT_EQ(fChanges, kRows + 1);
  // Thirteen readings, each "12": at the first broadcast all rows are already changed for another
  // connection. Announcing a row before the commit would give a smaller number.
  EXPECT_EQ(fSeenAtChange, std::vector<std::string>(kRows + 1, std::to_string(kRows)));
}

// The refresh of a later start finds every row as it is: the same broadcasts, the rows keep their
// modification times, and the database is not written.
TEST_F(PluginManager, ARefreshThatChangesNoRowWritesNothing) {
  AddRow(1, "", "[a]\ntype=unknown\n", "p\\", "x.exe", "N");
  AddRow(2, "", HostMetaData(), "p\\", "x.exe", "N");
  // Brings the rows to their final state; only the second refresh is the one under test.
  fPlugins->Refresh();
  // 1000 is a mark that any later update of the row would replace. This statement writes the
  // database itself, so the counter is read after it.
  Run("UPDATE plugins SET modified = 1000");
  const uint32_t settled = ChangeCounter();
  fChanges = 0;
  fPlugins->Refresh();
  EXPECT_EQ(ChangeCounter(), settled);
  EXPECT_EQ(Text("SELECT COUNT(*) FROM plugins WHERE modified = 1000"), "2");
  // Two rows and the refresh's own broadcast: listeners are told even though nothing was written.
  EXPECT_EQ(fChanges, 3);
  EXPECT_EQ(Text("SELECT appavailable FROM plugins WHERE id = 2"), "Y");
}

TEST_F(PluginManager, ListEntriesReturnsEveryColumnOfEveryRow) {
  AddRow(1, "", "", "", "");
  AddRow(2, "", "", "", "");
  auto rs = fPlugins->ListEntries();
  EXPECT_EQ(rs->GetNumRows(), 2);
  TDBRow* row = nullptr;
  ASSERT_TRUE(rs->FetchRow(row));
  // The expected number is asked of the database's own schema, so a column added later is covered
  // without a change here.
  EXPECT_EQ(row->FieldCount(), std::stoi(Text("SELECT COUNT(*) FROM pragma_table_info('plugins')")));
}

// ---- Application metadata ----

class AppMetaData : public ::testing::Test {
 protected:
  void SetUp() override {
    fProgram = vm::testing::TestRoot() / "appmeta" / "bin" / "hostapp";
    fs::create_directories(fProgram.parent_path());
    // The action readversion takes its numbers from this FileVersion line: major 5, minor 5,
    // release 2, build 9.
    WriteScript(fProgram, "# FileVersion: 5.5.2.9\nexit 0\n");
    SetHost(fProgram.string());
  }
  // Clears the host's registry entry, so that later tests do not find this program.
  void TearDown() override { SetHost({}); }
  fs::path fProgram;
};

TEST_F(AppMetaData, EvaluatesSectionsInOrderAgainstTheRegistryAndTheFileSystem) {
  const std::string host = fProgram.string();
  // Keeps the final slash because ^extractfilepath does: /x/bin/hostapp gives /x/bin/, whereas
  // ^extractfiledir gives /x/bin and ^extractfilename gives hostapp.
  const std::string folder = fProgram.parent_path().string() + "/";
  // Spells the kind with a capital and names the root key, while a case below uses lower case and
  // no root; kinds match in either case, unlike the section name metainfo.
  const std::string reg = std::string("[reg]\ntype=Registry\nkey=HKEY_LOCAL_MACHINE\\") + kHostKey + "\naction=readdefaultvalue\n";
  const std::string mod = "[mod]\ntype=module\nfile=%reg.value%\naction=readversion\n";
  const std::string info =
      "[metainfo]\ntype=info\napp_install_path=%reg.value%\nplg_install_path=%reg.value.^extractfilepath%\n"
      "plg_install_name=p.plg\n";
  struct TCase {
    const char* Name;
    std::string Text;
    // True with Installed false means sound text in which a check did not hold, such as version 5
    // against 6. Both false means text that cannot be evaluated. False with Installed true is a
    // metainfo section that gave the paths but no plug-in name.
    bool Parsed;
    bool Installed;
    std::string App, PlgPath, PlgName;
  };
  const std::vector<TCase> cases = {
      {"empty text: no metainfo", "", false, false, "", "", ""},
      {"registry, module and info", reg + mod + info, true, true, host, folder, "p.plg"},
      {"version parts compared",
       reg + mod + "[v]\ntype=eval\noperand=equals\nvalue1=%mod.major%.%mod.minor%\nvalue2=5.5\n" + info, true, true,
       host, folder, "p.plg"},
      {"version that differs stops the parse",
       reg + mod + "[v]\ntype=eval\noperand=equals\nvalue1=%mod.major%\nvalue2=6\n" + info, true, false, "", "", ""},
      {"missing registry key",
       "[reg]\ntype=registry\nkey=Software\\Nobody\\Here\naction=readdefaultvalue\n" + info, true, false, "", "", ""},
      {"missing host program",
       "[mod]\ntype=module\nfile=/nonexistent/app\naction=readversion\n" + reg + info, true, false, "", "", ""},
      {"path functions", reg + "[metainfo]\ntype=info\napp_install_path=%reg.value.^extractfilename%\n"
                                "plg_install_path=%reg.value.^extractfiledir%\nplg_install_name=x\n",
       true, true, "hostapp", fProgram.parent_path().string(), "x"},
      {"unknown kind", "[a]\ntype=shell\n" + info, false, false, "", "", ""},
      {"section without a kind", "[a]\nkey=x\n" + info, false, false, "", "", ""},
      {"unknown reference", reg + "[metainfo]\ntype=info\napp_install_path=%nope.value%\n", false, false, "", "", ""},
      {"unknown path function", reg + "[metainfo]\ntype=info\napp_install_path=%reg.value.^rm%\n", false, false, "",
       "", ""},
      {"metainfo differing in case only", reg + "[MetaInfo]\ntype=info\napp_install_path=a\nplg_install_path=b\n"
                                                "plg_install_name=c\n",
       false, false, "", "", ""},
      {"metainfo without a plug-in name", reg + "[metainfo]\ntype=info\napp_install_path=a\nplg_install_path=b\n",
       false, true, "a", "b", ""},
      {"unknown eval operand", "[e]\ntype=eval\noperand=greater\nvalue1=1\nvalue2=2\n" + info, false, false, "", "",
       ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new object for each case, so no result of the previous text can remain.
    TApplicationMetaData meta;
    EXPECT_EQ(meta.Parse(c.Text), c.Parsed);
    EXPECT_EQ(meta.AppInstalled(), c.Installed);
    EXPECT_EQ(meta.AppInstallPath(), c.App);
    EXPECT_EQ(meta.PlgInstallPath(), c.PlgPath);
    EXPECT_EQ(meta.PlgInstallName(), c.PlgName);
  }
}

TEST_F(AppMetaData, ModuleResultsAreTheProductVersionOrDashes) {
  TApplicationMetaData meta;
  // The info section serves as a window: the version parts are substituted into its paths, where
  // the accessors can read them.
  ASSERT_TRUE(meta.Parse("[m]\ntype=module\nfile=" + fProgram.string() +
                         "\naction=readversion\n[n]\ntype=module\nfile=/bin/sh\naction=readversion\n"
                         "[metainfo]\ntype=info\napp_install_path=%m.major%.%m.minor%.%m.release%.%m.build%\n"
                         "plg_install_path=%n.major%\nplg_install_name=x\n"));
  EXPECT_EQ(meta.AppInstallPath(), "5.5.2.9");
  EXPECT_EQ(meta.PlgInstallPath(), "-");  // a program that states no version
}

}  // namespace
}  // namespace vm
