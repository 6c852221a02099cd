// Font activation end to end: the real service on the test's root indexes a small library of real
// fonts; a test session client announces the font loading and font status roles and answers the
// service's load and unload lists, while it also sends the font operation requests (PERF). An
// install places the file in the fonts folder (seen by fc-list under the service's fontconfig
// configuration), writes "<Full Name> (TrueType)" into the machine's font key and records the font
// as installed; an uninstall reverses all of it. A table of refusals follows, each with its own
// per-font status while the rest of the request goes on, and a kill -9 in the middle of an install.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <deque>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/lists/cardinallist.h"
#include "common/tallowmere/changenotifier.h"
#include "common/utils/serialization.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/fontoperator.h"
#include "common/vmkdsapi/payloads/fontstatusmonitor.h"
#include "common/vmkdsapi/payloads/librarymanager.h"
#include "common/vmkdsapi/status.h"
#include "platform/namedpipe.h"
#include "platform/fontregistration.h"
#include "platform/registry.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"
#include "service/db/virtualset.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/fontoperator.h"
#include "service/kerndale/fontoperator/workqueue.h"
#include "service/tests/dbtesthelpers.h"
#include "service/tests/e2etesting.h"
#include "service/tests/pipeclient.h"
#include "service/tests/servicetesting.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using pipetest::TCollectorNode;
using servicetest::TForegroundService;

// One entry of a list the service sent to the session client.
struct TListEntry {
  int32_t FontId = 0;
  int32_t Flags = 0;
  std::string OldPath, NewPath;
};

// The OPER node of the test client: collects PERF answers and, as the session client that loads
// fonts, answers every load, unload and delete list (each font done) unless told to stay silent.
class TOperatorNode : public TVMKDSCommandNode {
 public:
  explicit TOperatorNode(TVMKDSCommandRouter& aRouter) : TVMKDSCommandNode("OPER", kFontOperatorNodeId, false, aRouter) {}
  ~TOperatorNode() override { UnRegister(); }

  void HandleCommand(TVMKDSCommand& aCommand) override {
    const uint32_t code = aCommand.CommandSig();
    if (code == kRemoteLoadCommand || code == kRemoteUnloadCommand || code == kRemoteDeleteCommand ||
        code == kRemoteSaveCommand) {
      TRemoteWorkList envelope;
      ASSERT_TRUE(ReadRemoteWorkList(aCommand, envelope));
      // The list is followed by one zero byte.
      ASSERT_EQ(aCommand.DataSize(), 9 + envelope.Data.size());
      ASSERT_EQ(aCommand.Data()[aCommand.DataSize() - 1], 0);
      std::vector<TListEntry> entries;
      TBinaryDeSerializer d(envelope.Data);
      const int32_t n = d.ReadInteger();
      for (int32_t i = 0; i < n; ++i) {
        TListEntry e;
        e.FontId = d.ReadInteger();
        (void)d.ReadInteger();
        e.Flags = d.ReadInteger();
        e.OldPath = d.ReadString();
        e.NewPath = d.ReadString();
        entries.push_back(e);
      }
      {
        std::lock_guard g(fLock);
        fLists.push_back({code, entries});
        fListIds.push_back(envelope.RequestId);
        fCond.notify_all();
        if (Silent) return;
      }
      Answer(code, envelope.RequestId, entries);
      return;
    }
    std::lock_guard g(fLock);
    fPackets.push_back(TVMKDSCommandRef::Share(&aCommand));
    fCond.notify_all();
  }

  // The next packet other than a list (FEED, PERD, SLOD); empty on time-out.
  TVMKDSCommandRef Next(int aMs = 60000) {
    std::unique_lock g(fLock);
    if (!fCond.wait_for(g, std::chrono::milliseconds(aMs), [&] { return !fPackets.empty(); })) return {};
    TVMKDSCommandRef r = std::move(fPackets.front());
    fPackets.pop_front();
    return r;
  }
  // The next list the service sent (and the request id it came with); false on time-out.
  bool NextList(uint32_t& aCode, std::vector<TListEntry>& aEntries, int aMs = 60000, uint32_t* aRequestId = nullptr) {
    std::unique_lock g(fLock);
    if (!fCond.wait_for(g, std::chrono::milliseconds(aMs), [&] { return !fLists.empty(); })) return false;
    aCode = fLists.front().first;
    aEntries = fLists.front().second;
    if (aRequestId) *aRequestId = fListIds.front();
    fLists.pop_front();
    fListIds.pop_front();
    return true;
  }
  // Answers a list: every font with AnswerStatus.
  void Answer(uint32_t aCode, uint32_t aRequestId, const std::vector<TListEntry>& aEntries) {
    TRemoteFontOpList answer;
    for (const auto& e : aEntries) answer.Items.push_back({e.FontId, AnswerStatus, e.Flags, e.OldPath, e.NewPath});
    TVMKDSCommandRef p = RemoteWorkListCommand(aRequestId, answer.Serialize());
    p->SetDestNID(kFontOperatorNodeId);
    SendEx(aCode, *p);
  }
  void Send(const char* aCode, const std::string& aData = {}) {
    TVMKDSCommandRef p = TVMKDSCommandRef::Adopt(aData.empty() ? TVMKDSCommand::CreateEmpty()
                                                               : TVMKDSCommand::CreateCopyBuffer(aData.data(), aData.size()));
    p->SetDestNID(kFontOperatorNodeId);
    SendEx(MakeSignature(aCode), *p);
  }

  std::atomic<bool> Silent{false};
  std::atomic<int32_t> AnswerStatus{0};

 private:
  std::mutex fLock;  // guards fPackets and fLists
  std::condition_variable fCond;
  std::deque<TVMKDSCommandRef> fPackets;
  std::deque<std::pair<uint32_t, std::vector<TListEntry>>> fLists;
  std::deque<uint32_t> fListIds;
};

class TSessionClient {
  // Declared first so that it goes last, also when the constructor fails half-way.
  std::unique_ptr<TVMKDSCommandRouter> fRouter;

 public:
  explicit TSessionClient(bool aAnnounce) {
    auto lib = TVMKDSCommandSocketHandshake::MakeIdent("KDSL", TVersionRec{6, 0, 0, 0}, "Glintcore", kVMKDSClientLibGuid);
    auto app = TVMKDSCommandSocketHandshake::MakeIdent("FWCK", TVersionRec{1, 0, 0, 0}, "Session client", TVMKDSGuidBytes{});
    fRouter = TThreadEx::Create<TVMKDSCommandRouter>(false, 4, 0);
    fRouter->SetHandshakeIdent(TVMKDSCommandSocketHandshake::MakeRecord(lib, app));
    fRouter->OnRouterStatus = [this](uint32_t aStatus, uint32_t, const std::string&) {
      fStatus = aStatus;
      fStatusEvent.Set();
    };
    Library = std::make_unique<TCollectorNode>(*fRouter, "LIBM");
    Notifier = std::make_unique<TCollectorNode>(*fRouter, "CNOT");
    Status = std::make_unique<TCollectorNode>(*fRouter, "FSMN");
    Operator = std::make_unique<TOperatorNode>(*fRouter);
    fRouter->AddSocket(TVMKDSCommandSocket::OpenClient(std::string(kVMKDSPipeName)));
    fAnnounce = aAnnounce;
  }
  ~TSessionClient() {
    Library.reset();
    Notifier.reset();
    Status.reset();
    Operator.reset();
    fRouter.reset();
  }
  bool Ready() {
    if (!fStatusEvent.Wait(30000) || fStatus.load() != scReady) return false;
    Notifier->Request("REGN");
    if (fAnnounce) {
      Operator->Send("SLOD");
      Status->Request("SCHG");
      TVMKDSCommandRef role = Operator->Next();
      if (!role || role->CommandSig() != kFontLoadingRoleCommand) return false;
    }
    return true;
  }
  // Sends PERF and collects the answers up to PERD: the failures of every FEED and PERD's status.
  uint32_t Perform(TFontOperation aOp, const std::vector<uint32_t>& aIds, std::vector<std::pair<int32_t, uint32_t>>* aFeed = nullptr,
                   uint8_t aDataType = 0) {
    TCardinalList ids;
    for (uint32_t id : aIds) ids.Add(id);
    const int32_t requestId = ++fRequestId;
    Operator->Send("PERF", WriteFontOperatorPacket(requestId, 1, aOp, aDataType, ids.Serialize()));
    while (TVMKDSCommandRef p = Operator->Next(120000)) {
      if (p->CommandSig() == kFontOperatorFeedbackCommand) {
        TBinaryDeSerializer d(PayloadBytes(*p));
        EXPECT_EQ(d.ReadShortInt(), 4);
        const int32_t n = d.ReadInteger();
        for (int k = 0; k < 4; ++k) (void)d.ReadString();
        for (int32_t i = 0; i < n; ++i) {
          const int32_t font = d.ReadInteger();
          const uint32_t status = d.ReadCardinal();
          (void)d.ReadString();
          (void)d.ReadCardinal();
          if (aFeed) aFeed->push_back({font, status});
        }
      } else if (p->CommandSig() == TFontOperatorDonePayload::kCommand) {
        TFontOperatorDonePayload done;
        EXPECT_TRUE(ReadPayload(*p, done));
        EXPECT_EQ(done.RequestId, static_cast<uint32_t>(requestId));
        return done.Status;
      }
    }
    ADD_FAILURE() << "no PERD";
    return 0xFFFFFFFF;
  }
  // Whether a push aCode arrived (waits up to aMs).
  bool WaitPush(const char* aCode, int aMs = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMs);
    while (std::chrono::steady_clock::now() < deadline) {
      TVMKDSCommandRef p = Notifier->Next(500);
      if (!p) continue;
      fSeen.insert(p->CommandSig());
      if (p->CommandSig() == MakeSignature(aCode)) return true;
      if (p->CommandSig() == MakeSignature("UCHG")) {
        TChangeNotificationList list;
        list.DeSerialize(p->Data(), p->DataSize());
        for (size_t i = 0; i < list.Count(); ++i)
          if (list[i].Field() == TChangeNotificationField::nfInstalledLoaded)
            fInstalledChanges.push_back({list[i].FontId(), list[i].Installed()});
      }
    }
    return false;
  }

  std::unique_ptr<TCollectorNode> Library, Notifier, Status;
  std::unique_ptr<TOperatorNode> Operator;
  std::set<uint32_t> fSeen;
  std::vector<std::pair<int32_t, bool>> fInstalledChanges;

 private:
  std::atomic<uint32_t> fStatus{0};
  platform::Event fStatusEvent{false, false};
  bool fAnnounce = true;
  int32_t fRequestId = 0;
};

class FontOperatorE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(dbtest::LoadSQLite());
    std::string output;
    ASSERT_EQ(servicetest::RunKerndale("/install /silent", &output), 0) << output;
    SetClientTimeout(60000);
    fLib = vm::testing::TestRoot() / "Operator Fonts";
    const std::vector<std::string> files = LibraryFiles();
    for (const std::string& f : files) {
      fs::create_directories((fLib / f).parent_path());
      fs::copy_file(fs::path("/usr/share/fonts/truetype/dejavu") / fs::path(f).filename(), fLib / f,
                    fs::copy_options::overwrite_existing);
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    fClient->Library->Request("ADD ", WriteEnvelope(1, LibraryRow(), false));
    ASSERT_TRUE(fClient->Library->Next()) << fService->Log();
    ASSERT_TRUE(vm::testing::WaitUntil(
        [&] { return Sql("SELECT COUNT(*) FROM fonts WHERE vault_id <> 0;") == std::to_string(files.size()) + "\n"; },
        std::chrono::milliseconds(240000)))
        << fService->Log();
    fSans = FontId("DejaVu Sans");
    fBold = FontId("DejaVu Sans Bold");
    fSerif = FontId("DejaVu Serif Italic");
    ASSERT_GT(fSans, 0);
    ASSERT_GT(fBold, 0);
    ASSERT_GT(fSerif, 0);
  }
  void TearDown() override {
    fClient.reset();
    fService.reset();
  }

  // The library's files, by their path in it; each is a copy of the Debian font of its name.
  virtual std::vector<std::string> LibraryFiles() const {
    return {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif-Italic.ttf"};
  }

  void Start(bool aAnnounce = true) {
    // A log of its own per start: a restart must not see the previous run's "RUNNING".
    fService = std::make_unique<TForegroundService>("operator" + std::to_string(++fStarts));
    ASSERT_TRUE(fService->Started());
    ASSERT_TRUE(fService->WaitForLog("----- RUNNING -----", 120)) << fService->Log();
    // The pipe may still refuse a connection for a moment after a restart.
    std::string error;
    ASSERT_TRUE(vm::testing::WaitUntil(
        [&] {
          try {
            fClient = std::make_unique<TSessionClient>(aAnnounce);
            return true;
          } catch (const std::exception& e) {
            error = e.what();
            return false;
          }
        },
        std::chrono::milliseconds(30000)))
        << error;
    ASSERT_TRUE(fClient->Ready()) << fService->Log();
  }
  static void SetClientTimeout(uint32_t aMs) {
    auto key = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteInteger(kFontClientTimeoutValue, aMs));
  }

  std::string Sql(const std::string& aSQL) { return dbtest::RunSQLiteCLI(MainDatabaseFile(), ".timeout 20000\n" + aSQL); }
  int32_t FontId(const std::string& aName) {
    return std::atoi(Sql("SELECT font_id FROM fonts_data WHERE fullfontname = '" + aName + "';").c_str());
  }
  std::string LibraryRow() { return e2etest::LibraryRow(fLib, 3); }
  // The machine font key's value aName; empty when it is not there.
  static std::string RegValue(const std::string& aName) {
    auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, platform::kFontsKeyPath);
    std::string v;
    if (!key || !key->ReadString(aName, v)) return {};
    return v;
  }
  static std::string FcList() {
    return vm::testing::RunCommand("FONTCONFIG_FILE=" + vm::testing::ShellQuote(platform::FontConfigFile().string()) +
                                   " fc-list : file 2>/dev/null");
  }
  std::string Installed(int32_t aFont) {
    return Sql("SELECT f.installed, (SELECT COUNT(*) FROM active_installed a WHERE a.font_id = f.id) FROM fonts f WHERE "
               "f.id = " + std::to_string(aFont) + ";");
  }

  // The installed-fonts monitor checks every new registration against its file after an operation,
  // so the database settles on the final state a moment later.
  bool Settles(int32_t aFont, const std::string& aExpected) {
    return vm::testing::WaitUntil([&] { return Installed(aFont) == aExpected; }, std::chrono::milliseconds(90000));
  }

  fs::path fLib;
  std::unique_ptr<TForegroundService> fService;
  std::unique_ptr<TSessionClient> fClient;
  int32_t fSans = 0, fBold = 0, fSerif = 0;
  int fStarts = 0;
};

TEST_F(FontOperatorE2ETest, InstallAndUninstallReachRegistryFontsFolderFontconfigAndDatabase) {
  const fs::path placed = platform::FontsFolderPath("DejaVu Sans.otf");
  ASSERT_EQ(fClient->Perform(foInstall, {static_cast<uint32_t>(fSans)}), static_cast<uint32_t>(ifsSucceeded))
      << fService->Log();
  uint32_t code = 0;
  std::vector<TListEntry> list;
  ASSERT_TRUE(fClient->Operator->NextList(code, list, 1000));
  EXPECT_EQ(code, kRemoteLoadCommand);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].FontId, fSans);
  EXPECT_EQ(list[0].Flags & 0x7FFF, fifAddToRegistry | fifLoad);
  EXPECT_EQ(list[0].NewPath, "DejaVu Sans.otf");  // the registration's data: a name in the fonts folder

  EXPECT_EQ(RegValue("DejaVu Sans (TrueType)"), "DejaVu Sans.otf");
  EXPECT_TRUE(fs::exists(placed));
  EXPECT_NE(FcList().find(placed.string()), std::string::npos) << FcList();
  // The job records the font as installed; the installed-fonts monitor then checks the new
  // registration against the file and settles on the same.
  const std::string activeFile =
      "SELECT r.file_name || r.file_extension FROM active_installed a JOIN resources r ON r.id = a.resource_id;";
  EXPECT_TRUE(vm::testing::WaitUntil(
      [&] { return Installed(fSans) == "Y|1\n" && Sql(activeFile) == "DejaVu Sans.otf\n"; },
      std::chrono::milliseconds(90000)))
      << Sql("SELECT * FROM registry_fixer_data;") << Installed(fSans) << Sql(activeFile);
  EXPECT_TRUE(fClient->WaitPush("ACHG")) << fService->Log();
  EXPECT_TRUE(vm::testing::WaitUntil(
      [&] {
        fClient->WaitPush("none", 200);
        for (auto& c : fClient->fInstalledChanges)
          if (c.first == fSans && c.second) return true;
        return false;
      },
      std::chrono::milliseconds(30000)));

  // Installing it again changes nothing and succeeds.
  EXPECT_EQ(fClient->Perform(foInstall, {static_cast<uint32_t>(fSans)}), static_cast<uint32_t>(ifsSucceeded));

  // Uninstall reverses all of it.
  ASSERT_EQ(fClient->Perform(foUninstall, {static_cast<uint32_t>(fSans)}), static_cast<uint32_t>(ifsSucceeded))
      << fService->Log();
  ASSERT_TRUE(fClient->Operator->NextList(code, list, 1000));
  EXPECT_EQ(code, kRemoteUnloadCommand);
  EXPECT_EQ(RegValue("DejaVu Sans (TrueType)"), "");
  EXPECT_FALSE(fs::exists(placed));
  EXPECT_EQ(FcList().find(placed.string()), std::string::npos);
  EXPECT_TRUE(Settles(fSans, "N|0\n")) << Installed(fSans);
  EXPECT_TRUE(fs::exists(fLib / "DejaVuSans.ttf"));  // the library's own file stays
}

// The session reports its loaded fonts tagged with the id of the last font-change broadcast it
// received. A list taken before the broadcast of an install cannot hold the installed font yet, so
// it must not unload it: the active fonts show it as soon as the install is done. The first list
// tagged with the install's id decides.
TEST_F(FontOperatorE2ETest, AListOlderThanAnInstallLeavesTheFontLoaded) {
  TVMKDSCommandRef role = fClient->Status->Next();
  ASSERT_TRUE(role) << fService->Log();
  ASSERT_EQ(role->CommandSig(), kFontStatusRoleCommand);
  const std::string me = std::to_string(platform::CurrentUserId());
  const std::string sans = std::to_string(fSans);
  // Each list names another unknown face: its row in active_unknown shows that a pass on the list
  // has run.
  auto sendAndWait = [&](int32_t aUpdateId, std::vector<std::string> aFonts, const std::string& aMarker) {
    aFonts.push_back(aMarker);
    fClient->Status->Request("LFLS", WriteLoadedFontList(aUpdateId, e2etest::LoadedFontList(me, aFonts)));
    return vm::testing::WaitUntil([&] { return Sql("SELECT fullfontname FROM active_unknown;") == aMarker + "\n"; },
                                  std::chrono::milliseconds(60000));
  };
  const std::string loaded = "SELECT loaded, (SELECT COUNT(*) FROM active_loaded a WHERE a.font_id = f.id) FROM fonts f "
                             "WHERE f.id = " + sans + ";";
  const std::string active = "SELECT id FROM fonts WHERE loaded = 'Y';";
  ASSERT_TRUE(sendAndWait(0, {}, "Before Grotesk")) << fService->Log();

  ASSERT_EQ(fClient->Perform(foInstall, {static_cast<uint32_t>(fSans)}), static_cast<uint32_t>(ifsSucceeded))
      << fService->Log();
  EXPECT_EQ(Sql(active), sans + "\n");
  // Lists the session took before the install's broadcast reached it.
  ASSERT_TRUE(sendAndWait(0, {}, "Stale Grotesk")) << fService->Log();
  EXPECT_EQ(Sql(loaded), "Y|1\n");
  EXPECT_EQ(Sql(active), sans + "\n");

  TVMKDSCommandRef broadcast = fClient->Status->Next();
  ASSERT_TRUE(broadcast) << fService->Log();
  ASSERT_EQ(broadcast->CommandSig(), TFontChangeBroadcastPayload::kCommand);
  TFontChangeBroadcastPayload install;
  ASSERT_TRUE(ReadPayload(*broadcast, install));
  ASSERT_GT(install.UpdateId, 0);
  // The session's answer to the broadcast holds the font: it stays.
  ASSERT_TRUE(sendAndWait(install.UpdateId, {"DejaVu Sans"}, "Answer Grotesk")) << fService->Log();
  EXPECT_EQ(Sql(loaded), "Y|1\n");
  // A later list of that session without it: the font is no longer loaded.
  ASSERT_TRUE(sendAndWait(install.UpdateId, {}, "Later Grotesk")) << fService->Log();
  EXPECT_EQ(Sql(loaded), "N|0\n");
  EXPECT_EQ(Sql(active), "");
}

TEST_F(FontOperatorE2ETest, EachRefusalGetsItsStatusAndTheRestGoesOn) {
  // A similar font: Bold renamed so that its full name equals the installed Sans.
  ASSERT_EQ(fClient->Perform(foInstall, {static_cast<uint32_t>(fSans)}), static_cast<uint32_t>(ifsSucceeded));
  // Installed at once; the installed-fonts monitor's check of the new registration (its file goes
  // back to the locator) must not make it read as loaded only meanwhile.
  ASSERT_TRUE(Settles(fSans, "Y|1\n")) << Installed(fSans);
  Sql("UPDATE fonts_data SET fullfontname = 'DejaVu Sans' WHERE font_id = " + std::to_string(fBold) + ";");
  std::vector<std::pair<int32_t, uint32_t>> feed;
  // Serif installs; Bold is similar; 999999 does not exist. PERD carries the first failure's status.
  EXPECT_EQ(fClient->Perform(foInstall, {static_cast<uint32_t>(fBold), static_cast<uint32_t>(fSerif), 999999u}, &feed),
            static_cast<uint32_t>(ifsSimilarInstalled)) << fService->Log();
  EXPECT_TRUE(Settles(fSerif, "Y|1\n")) << Installed(fSerif);
  std::map<int32_t, uint32_t> byFont(feed.begin(), feed.end());
  EXPECT_EQ(byFont[fBold], static_cast<uint32_t>(ifsSimilarInstalled));
  EXPECT_EQ(byFont[999999], static_cast<uint32_t>(ifsNotAvailable));

  // Deleting an active font's file is refused; the other font is deleted from the disk.
  const fs::path boldFile = fLib / "DejaVuSans-Bold.ttf";
  feed.clear();
  EXPECT_EQ(fClient->Perform(foDeleteFromFS, {static_cast<uint32_t>(fSans), static_cast<uint32_t>(fBold)}, &feed),
            static_cast<uint32_t>(ifsDeleteStillActive));
  EXPECT_TRUE(fs::exists(fLib / "DejaVuSans.ttf"));
  EXPECT_FALSE(fs::exists(boldFile));
  EXPECT_EQ(Sql("SELECT DISTINCT available FROM resources WHERE file_name = 'DejaVuSans-Bold';"), "N\n");

  // A protected name cannot be uninstalled.
  Sql("UPDATE fonts_data SET fullfontname = 'Arial' WHERE font_id = " + std::to_string(fSerif) + ";");
  EXPECT_EQ(fClient->Perform(foUninstall, {static_cast<uint32_t>(fSerif)}), static_cast<uint32_t>(ifsSysProtected));
  EXPECT_TRUE(Settles(fSerif, "Y|1\n")) << Installed(fSerif);

  // A file to remove that lies outside every library, the cache and the fonts folder stays.
  const fs::path outside = vm::testing::TestRoot() / "outside" / "victim.ttf";
  fs::create_directories(outside.parent_path());
  { std::ofstream(outside) << "not yours"; }
  Sql("INSERT INTO resource_paths (parent_id, folder, folder_upname, path, path_upname, available, touched, tree_l, "
      "tree_r) VALUES (0, 'outside', 'OUTSIDE', '" + outside.parent_path().string() + "/', '', 'Y', 0, 100000, 100001);"
      "INSERT INTO resources_error (file_name, file_extension, file_full_name, file_path_id, file_size, file_created, "
      "file_modified, available, error_reason, error_count, error_code, signature1, signature2, signature3) VALUES "
      "('victim', '.ttf', 'VICTIM.TTF', last_insert_rowid(), 9, 0, 0, 'Y', 'x', 1, 4, '', 0, 0);");
  const std::string errId = Sql("SELECT id FROM resources_error WHERE file_name = 'victim';");
  ASSERT_NE(errId, "");
  EXPECT_EQ(fClient->Perform(foRemoveErrRes, {static_cast<uint32_t>(std::atoi(errId.c_str()))}, nullptr, itResErrIds),
            static_cast<uint32_t>(ifsDeleteAccessDenied));
  EXPECT_TRUE(fs::exists(outside));

  // No loading client: the install ends with "No client available" and the value rolled back.
  fClient.reset();
  fClient = std::make_unique<TSessionClient>(false);
  ASSERT_TRUE(fClient->Ready());
  Sql("UPDATE fonts_data SET fullfontname = 'DejaVu Sans Bold' WHERE font_id = " + std::to_string(fBold) + ";");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", boldFile);
  EXPECT_EQ(fClient->Perform(foInstall, {static_cast<uint32_t>(fBold)}), static_cast<uint32_t>(ifsNoClientAvailable))
      << fService->Log();
  EXPECT_EQ(RegValue("DejaVu Sans Bold (TrueType)"), "");
  EXPECT_FALSE(fs::exists(platform::FontsFolderPath("DejaVu Sans Bold.otf")));
  EXPECT_TRUE(Settles(fBold, "N|0\n")) << Installed(fBold);
}

// The source file is gone and 64 bytes of the font's copy in the vault's archive are changed: the
// install of that font fails as not available and places nothing, the other font still installs.
TEST_F(FontOperatorE2ETest, ADamagedVaultCopyIsNotInstalled) {
  const std::string vaultId = Sql("SELECT vault_id FROM fonts WHERE id = " + std::to_string(fSans) + ";");
  const std::string where = dbtest::RunSQLiteCLI(
      VaultDatabaseFile(), "SELECT f.file_offset + f.file_size / 2 FROM entries e JOIN files f ON f.id = e.startindex "
                           "WHERE e.id = " + vaultId + ";");
  ASSERT_GT(std::atoll(where.c_str()), 0) << vaultId;
  fClient.reset();
  fService.reset();
  fs::remove(fLib / "DejaVuSans.ttf");
  {
    std::fstream f(VaultFolder() + "vault000.vlt", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.is_open());
    f.seekp(std::atoll(where.c_str()));
    f.write(std::string(64, '\x5A').data(), 64);
  }
  ASSERT_NO_FATAL_FAILURE(Start());
  std::vector<std::pair<int32_t, uint32_t>> feed;
  EXPECT_EQ(fClient->Perform(foInstall, {static_cast<uint32_t>(fSans), static_cast<uint32_t>(fBold)}, &feed),
            static_cast<uint32_t>(ifsNotAvailable))
      << fService->Log();
  std::map<int32_t, uint32_t> byFont(feed.begin(), feed.end());
  EXPECT_EQ(byFont[fSans], static_cast<uint32_t>(ifsNotAvailable));
  EXPECT_TRUE(Settles(fBold, "Y|1\n")) << Installed(fBold);
  EXPECT_EQ(RegValue("DejaVu Sans (TrueType)"), "");
  std::vector<std::string> placed;
  for (const auto& e : fs::directory_iterator(platform::FontsFolderPath("x").parent_path()))
    placed.push_back(e.path().filename().string());
  EXPECT_EQ(placed, std::vector<std::string>{"DejaVu Sans Bold.otf"});
  EXPECT_TRUE(Settles(fSans, "N|0\n")) << Installed(fSans);
  EXPECT_NE(fService->Log().find("is damaged"), std::string::npos);
}

TEST_F(FontOperatorE2ETest, SilentClientIsGivenUpOnAndAKillDuringAnInstallLeavesThingsConsistent) {
  SetClientTimeout(1500);
  fClient->Operator->Silent = true;
  EXPECT_EQ(fClient->Perform(foInstall, {static_cast<uint32_t>(fBold)}), static_cast<uint32_t>(ifsNoClientAvailable))
      << fService->Log();
  EXPECT_EQ(RegValue("DejaVu Sans Bold (TrueType)"), "");
  EXPECT_FALSE(fs::exists(platform::FontsFolderPath("DejaVu Sans Bold.otf")));
  uint32_t code = 0;
  std::vector<TListEntry> list;
  ASSERT_TRUE(fClient->Operator->NextList(code, list, 1000));  // the list nobody answered

  // Killed while the install waits for the session client: the value and the file are in place,
  // the database does not know the font as installed yet.
  SetClientTimeout(600000);
  TCardinalList ids;
  ids.Add(static_cast<uint32_t>(fBold));
  fClient->Operator->Send("PERF", WriteFontOperatorPacket(5, 1, foInstall, 0, ids.Serialize()));
  ASSERT_TRUE(fClient->Operator->NextList(code, list)) << fService->Log();
  ASSERT_EQ(RegValue("DejaVu Sans Bold (TrueType)"), "DejaVu Sans Bold.otf");
  fService.reset();  // kill -9, while the client still holds the list
  fClient.reset();
  ASSERT_NO_FATAL_FAILURE(Start());
  // After the restart the installed-fonts monitor finds the registration with its file and records it.
  EXPECT_TRUE(fs::exists(platform::FontsFolderPath("DejaVu Sans Bold.otf")));
  EXPECT_TRUE(vm::testing::WaitUntil(
      [&] {
        return Sql("SELECT COUNT(*) FROM registry_fixer_data WHERE path LIKE '%DejaVu Sans Bold.otf';") == "1\n";
      },
      std::chrono::milliseconds(60000)))
      << Sql("SELECT * FROM registry_fixer_data;") << RegValue("DejaVu Sans Bold (TrueType)") << fService->Log();
  // And the font can be uninstalled cleanly from there.
  SetClientTimeout(60000);
  const std::string active = "SELECT COUNT(*) FROM active_installed WHERE font_id = " + std::to_string(fBold) + ";";
  EXPECT_TRUE(vm::testing::WaitUntil([&] { return Sql(active) == "1\n"; }, std::chrono::milliseconds(60000)))
      << Sql("SELECT * FROM registry_fixer_data;") << Sql("SELECT * FROM active_installed;");
  EXPECT_EQ(fClient->Perform(foUninstall, {static_cast<uint32_t>(fBold)}), static_cast<uint32_t>(ifsSucceeded))
      << fService->Log();
  EXPECT_EQ(RegValue("DejaVu Sans Bold (TrueType)"), "");
  EXPECT_FALSE(fs::exists(platform::FontsFolderPath("DejaVu Sans Bold.otf")));
  EXPECT_TRUE(Settles(fBold, "N|0\n")) << Installed(fBold);
}

// A registry repair that has written to the database and then waits for the session client to
// unload a font: what the client sent before its answer (here a library list request, which reads
// the database) is answered first, long before the client would be given up on.
TEST_F(FontOperatorE2ETest, RequestsSentBeforeAnAnswerTheOperationWaitsForAreAnswered) {
  ASSERT_EQ(Sql("INSERT INTO registry_fixer_issues (id, status, issuetype, errormsg, collection_id, fontname, resid, "
                "regkey, regpath, checked) VALUES "
                "(901, 0, 1, 'File not found', 0, 'Gone Sans', 0, 'Gone Sans (TrueType)', '/nowhere/gone.ttf', 0), "
                "(902, 0, 4, 'Located on network', 0, NULL, 0, 'Far Serif (TrueType)', '/mnt/far.ttf', 0); "
                "SELECT COUNT(*) FROM registry_fixer_issues WHERE id > 900;"),
            "2\n");
  SetClientTimeout(600000);
  fClient->Operator->Silent = true;
  TCardinalList ids;
  ids.Add(901);
  ids.Add(902);
  fClient->Operator->Send("PERF", WriteFontOperatorPacket(7, 1, foRegistryFix, itRegIssueIds, ids.Serialize()));
  uint32_t code = 0, listId = 0;
  std::vector<TListEntry> list;
  ASSERT_TRUE(fClient->Operator->NextList(code, list, 60000, &listId)) << fService->Log();
  EXPECT_EQ(code, kRemoteUnloadCommand);
  ASSERT_EQ(list.size(), 1u);
  // The first issue's record is gone already, before the client has answered.
  EXPECT_EQ(Sql("SELECT id FROM registry_fixer_issues WHERE id > 900;"), "902\n");

  fClient->Library->Request("LIST", WritePayload(TLibraryListRequestPayload{3}));
  TVMKDSCommandRef answer = fClient->Library->Next(30000);
  ASSERT_TRUE(answer) << fService->Log();
  EXPECT_EQ(answer->CommandSig(), kLibraryListCommand);

  fClient->Operator->Answer(code, listId, list);
  TVMKDSCommandRef p;
  while ((p = fClient->Operator->Next()) && p->CommandSig() != TFontOperatorDonePayload::kCommand) {
  }
  ASSERT_TRUE(p) << fService->Log();
  TFontOperatorDonePayload done;
  ASSERT_TRUE(ReadPayload(*p, done));
  EXPECT_EQ(done.RequestId, 7u);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM registry_fixer_issues WHERE id > 900;"), "0\n");
}

// Moves between the folder groups of the library. Besides the fonts in its root the library holds
// the folders "Moved" (a group nested in the library's root group), "Blocked" (made a regular file
// once indexed, so that nothing can be written under it) and "Full" (a tmpfs too small for a font
// is mounted on it once indexed, so that a write stops half-way), with a font each.
class FontOperatorMoveE2ETest : public FontOperatorE2ETest {
 protected:
  std::vector<std::string> LibraryFiles() const override {
    std::vector<std::string> files = FontOperatorE2ETest::LibraryFiles();
    for (const char* f : {"Moved/DejaVuSansMono.ttf", "Blocked/DejaVuSansMono-Bold.ttf", "Full/DejaVuSerif.ttf"})
      files.push_back(f);
    return files;
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FontOperatorE2ETest::SetUp());
    ASSERT_TRUE(vm::testing::WaitUntil(
        [&] { return Group(fLib) > 0 && Group(fLib / "Moved") > 0 && Group(fLib / "Blocked") > 0 && Group(fLib / "Full") > 0; },
        std::chrono::milliseconds(120000)))
        << Sql("SELECT g.id, g.name, p.path FROM groups g LEFT JOIN resource_paths p ON p.id = g.resource_paths_id;");
  }
  void TearDown() override {
    FontOperatorE2ETest::TearDown();
    if (fMounted) vm::testing::RunCommand("umount " + vm::testing::ShellQuote((fLib / "Full").string()));
  }

  static std::string Literal(const std::string& aText) {
    std::string s = "'";
    for (char c : aText) s += c == '\'' ? std::string("''") : std::string(1, c);
    return s + "'";
  }
  // The folder group of aFolder, or 0.
  int32_t Group(const fs::path& aFolder) {
    return std::atoi(Sql("SELECT g.id FROM groups g JOIN resource_paths p ON p.id = g.resource_paths_id WHERE p.path = " +
                         Literal(aFolder.string() + "/") + ";")
                         .c_str());
  }
  // The availability of the resources rows of the file aPath ("Y" or "N", one line each).
  std::string Availability(const fs::path& aPath) {
    return Sql("SELECT r.available FROM resources r JOIN resource_paths p ON p.id = r.file_path_id WHERE p.path || "
               "r.file_name || r.file_extension = " + Literal(aPath.string()) + " ORDER BY r.id;");
  }
  std::string AvailableRows(int32_t aFont) {
    return Sql("SELECT COUNT(*) FROM resources WHERE available = 'Y' AND collection_id = (SELECT collection_id FROM fonts "
               "WHERE id = " + std::to_string(aFont) + ");");
  }
  std::string Member(int32_t aGroup, int32_t aFont) {
    return Sql("SELECT COUNT(*) FROM groups_fonts WHERE group_id = " + std::to_string(aGroup) +
               " AND font_id = " + std::to_string(aFont) + ";");
  }
  uint32_t Move(TFontOperation aOperation, int32_t aFont, const fs::path& aFrom, const fs::path& aTo) {
    return fClient->Perform(aOperation,
                            {static_cast<uint32_t>(aFont), static_cast<uint32_t>(Group(aFrom)), static_cast<uint32_t>(Group(aTo))},
                            nullptr, itGroupsAndFonts);
  }
  static std::string Bytes(const fs::path& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  bool fMounted = false;
};

// The copy is written before the source is deleted: where the copy cannot be written, neither by
// the service nor by the session client, the move fails and leaves the source, its row and its
// group as they were, and nothing at the target.
TEST_F(FontOperatorMoveE2ETest, AMoveWhoseCopyFailsLeavesTheSource) {
  const fs::path source = fLib / "DejaVuSans.ttf";
  const std::string original = Bytes(source);
  // Nothing can be made under a regular file, root or not.
  fs::remove_all(fLib / "Blocked");
  { std::ofstream(fLib / "Blocked") << "a file, not a folder"; }
  int status = -1;
  const std::string mount = vm::testing::RunCommand(
      "mount -t tmpfs -o size=16k tmpfs " + vm::testing::ShellQuote((fLib / "Full").string()) + " 2>&1", &status);
  fMounted = status == 0;

  struct TCase {
    const char* what;
    const char* target;
    bool mounted;            // needs the small tmpfs
    bool client;             // a session client takes the save list
    uint32_t clientAnswer;   // its answer to the save
    uint32_t expected;       // the operation's outcome
  };
  const std::vector<TCase> cases = {
      {"under a regular file, the session client cannot write either", "Blocked", false, true, ifsCopyUnknown,
       ifsCopyUnknown},
      {"on a full file system, the session client cannot write either", "Full", true, true, ifsCopyUnknown,
       ifsCopyUnknown},
      {"on a full file system, no session client", "Full", true, false, 0, ifsNoClientAvailable},
      {"under a regular file, no session client", "Blocked", false, false, 0, ifsNoClientAvailable},
  };
  bool clientGone = false;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.mounted && !fMounted) {
      // Mounting needs the superuser (as CI and the test machines run); elsewhere the case is passed over.
      std::printf("[ passed over ] %s: no tmpfs (%s)\n", c.what, mount.c_str());
      continue;
    }
    if (!c.client && !clientGone) {
      clientGone = true;
      fClient.reset();
      fClient = std::make_unique<TSessionClient>(false);
      ASSERT_TRUE(fClient->Ready());
    }
    fClient->Operator->AnswerStatus = static_cast<int32_t>(c.clientAnswer);
    const fs::path target = fLib / c.target;
    for (TFontOperation op : {foMoveFonts, foMoveFontsRec}) {
      EXPECT_EQ(Move(op, fSans, fLib, target), c.expected) << fService->Log();
      EXPECT_EQ(Bytes(source), original);
      EXPECT_EQ(Availability(source), "Y\n");
      EXPECT_EQ(AvailableRows(fSans), "1\n");
      EXPECT_EQ(Member(Group(fLib), fSans), "1\n");
      EXPECT_EQ(Member(Group(target), fSans), "0\n");
      EXPECT_EQ(Sql("SELECT COUNT(*) FROM resources r JOIN resource_paths p ON p.id = r.file_path_id WHERE p.path = " +
                    Literal(target.string() + "/") + " AND r.collection_id = (SELECT collection_id FROM fonts WHERE id = " +
                    std::to_string(fSans) + ");"),
                "0\n");
      if (c.mounted) {
        EXPECT_TRUE(fs::is_empty(target)) << "a partial copy stayed";
      }
    }
  }
}

// A move ends with the file in the target folder only, a new available row there and every older
// row of the collection unavailable, the font in the target group and out of the source group. A
// recursive move into a group nested in the source group keeps the copy it just made.
TEST_F(FontOperatorMoveE2ETest, AMoveLeavesTheFileAtTheTargetOnly) {
  struct TCase {
    const char* what;
    TFontOperation operation;
    const char* font;  // full name
    const char* file;
  };
  const std::vector<TCase> cases = {
      {"a move into a nested group", foMoveFonts, "DejaVu Sans", "DejaVuSans.ttf"},
      {"a recursive move into a nested group", foMoveFontsRec, "DejaVu Sans Bold", "DejaVuSans-Bold.ttf"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t font = FontId(c.font);
    const fs::path source = fLib / c.file, target = fLib / "Moved" / c.file;
    const std::string original = Bytes(source);
    ASSERT_FALSE(original.empty());

    EXPECT_EQ(Move(c.operation, font, fLib, fLib / "Moved"), static_cast<uint32_t>(ifsSucceeded)) << fService->Log();

    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(Bytes(target), original);
    EXPECT_EQ(Availability(source), "N\n");
    EXPECT_EQ(Availability(target), "Y\n");
    EXPECT_EQ(AvailableRows(font), "1\n");
    EXPECT_EQ(Member(Group(fLib / "Moved"), font), "1\n");
    EXPECT_EQ(Member(Group(fLib), font), "0\n");
  }
  // The fonts not moved stay where they were.
  EXPECT_EQ(Availability(fLib / "DejaVuSerif-Italic.ttf"), "Y\n");
  EXPECT_TRUE(fs::exists(fLib / "DejaVuSerif-Italic.ttf"));
}

}  // namespace
}  // namespace vm
