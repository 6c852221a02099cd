// Font status end to end: the real service on the test's root indexes a small library of real
// fonts; another process edits the system's font registration and the installed-fonts monitor
// publishes it (pushes and active_installed), also across a kill -9; a test session client takes
// the font status role and its loaded-font lists move the active_loaded rows through their states,
// while lists of other connections or naming another user change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/tallowmere/changenotifier.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/fontstatusmonitor.h"
#include "common/vmkdsapi/status.h"
#include "platform/namedpipe.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"
#include "service/db/virtualset.h"
#include "service/kerndale/dbmgr.h"
#include "service/tests/dbtesthelpers.h"
#include "service/tests/e2etesting.h"
#include "service/tests/pipeclient.h"
#include "service/tests/servicetesting.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using pipetest::TCollectorNode;
using servicetest::TForegroundService;

// A connection with the nodes this test talks to; registered for change notifications.
class TStatusClient : public e2etest::TE2EClient {
 public:
  TStatusClient() { Connect(); }
  bool Ready() {
    if (WaitStatus() != scReady) return false;
    Notifier->Request("REGN");
    return true;
  }
  // Waits for a UCHG push that holds a change of aFontId; aInstalled/aLoaded: which flag and value.
  bool WaitChange(int32_t aFontId, bool aLoadedFlag, bool aValue, int aMs = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMs);
    while (std::chrono::steady_clock::now() < deadline) {
      TVMKDSCommandRef p = Notifier->Next(1000);
      if (!p || p->CommandSig() != MakeSignature("UCHG")) continue;
      TChangeNotificationList list;
      list.DeSerialize(p->Data(), p->DataSize());
      for (size_t i = 0; i < list.Count(); ++i) {
        const TChangeNotification& n = list[i];
        if (n.FontId() != aFontId) continue;
        const bool v = aLoadedFlag ? n.Loaded() : n.Installed();
        const bool isField = aLoadedFlag ? n.Field() == TChangeNotificationField::nfLoaded
                                         : n.Field() == TChangeNotificationField::nfInstalled;
        if (isField && v == aValue) return true;
      }
    }
    return false;
  }
  void SendList(int32_t aUpdateId, const std::string& aList) { Status->Request("LFLS", WriteLoadedFontList(aUpdateId, aList)); }

  std::unique_ptr<TCollectorNode> Library = AddNode("LIBM");
  std::unique_ptr<TCollectorNode> Notifier = AddNode("CNOT");
  std::unique_ptr<TCollectorNode> Status = AddNode("FSMN");
};

class FontStatusE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(e2etest::InstallService());
    fLib = vm::testing::TestRoot() / "Status Fonts";
    for (const char* f : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif-Italic.ttf"})
      e2etest::CopyFile(fs::path("/usr/share/fonts/truetype/dejavu") / f, fLib / f);
    ASSERT_NO_FATAL_FAILURE(Start());
    fClient->Library->Request("ADD ", WriteEnvelope(1, e2etest::LibraryRow(fLib, 3), false));
    ASSERT_TRUE(fClient->Library->Next()) << fService->Log();
    ASSERT_TRUE(e2etest::WaitForSql("SELECT COUNT(*) FROM fonts;", "3\n", 240000)) << fService->Log();
    fSans = FontId("DejaVu Sans");
    fBold = FontId("DejaVu Sans Bold");
    ASSERT_GT(fSans, 0);
    ASSERT_GT(fBold, 0);
  }
  void TearDown() override {
    fClient.reset();
    fService.reset();
  }

  void Start() {
    fService = std::make_unique<TForegroundService>("status");
    ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(*fService));
    fClient = std::make_unique<TStatusClient>();
    ASSERT_TRUE(fClient->Ready()) << fService->Log();
  }

  std::string Sql(const std::string& aSQL) { return e2etest::MainSql(aSQL); }
  int32_t FontId(const std::string& aName) {
    return std::atoi(Sql("SELECT font_id FROM fonts_data WHERE fullfontname = '" + aName + "';").c_str());
  }
  int RegEdit(const std::string& aArgs) {
    int status = -1;
    vm::testing::RunCommand(vm::testing::ShellQuote((vm::testing::TestProgramDir() / "service_fontreg_edit").string()) +
                                " " + aArgs,
                            &status);
    return status;
  }
  std::string Q(const std::string& aText) { return vm::testing::ShellQuote(aText); }

  std::string List(const std::string& aUser, const std::vector<std::string>& aFonts) {
    return e2etest::LoadedFontList(aUser, aFonts);
  }
  std::string Me() { return std::to_string(platform::CurrentUserId()); }
  // The fixed system entry, whose file the fonts folder does not hold, stays unresolved and leaves
  // no record of a missing or inaccessible file behind.
  void ExpectFixedEntryQuiet() {
    EXPECT_EQ(Sql("SELECT valid, collection_id FROM registry_fixer_data WHERE name LIKE '[TTF_NONE]%';"), "W|-1\n");
    EXPECT_EQ(Sql("SELECT (SELECT COUNT(*) FROM resources_noaccess) + (SELECT COUNT(*) FROM resources_error);"),
              "0\n");
  }
  std::string Loaded() { return Sql("SELECT font_id, origin FROM active_loaded ORDER BY font_id;"); }

  fs::path fLib;
  std::unique_ptr<TForegroundService> fService;
  std::unique_ptr<TStatusClient> fClient;
  int32_t fSans = 0, fBold = 0;
};

TEST_F(FontStatusE2ETest, RegistryEditsOfAnotherProcessArePublishedAndSurviveAKill) {
  const std::string sans = (fLib / "DejaVuSans.ttf").string();
  ASSERT_EQ(RegEdit("set " + Q("DejaVu Sans (TrueType)") + " " + Q(sans)), 0);
  ASSERT_TRUE(fClient->WaitChange(fSans, false, true)) << fService->Log();
  EXPECT_EQ(Sql("SELECT a.font_id, f.installed FROM active_installed a JOIN fonts f ON f.id = a.font_id;"),
            std::to_string(fSans) + "|Y\n");
  EXPECT_EQ(Sql("SELECT valid FROM registry_fixer_data WHERE name LIKE '[TTF_HKLM]%';"), "Y\n");
  EXPECT_NO_FATAL_FAILURE(ExpectFixedEntryQuiet());

  ASSERT_EQ(RegEdit("delete " + Q("DejaVu Sans (TrueType)")), 0);
  ASSERT_TRUE(fClient->WaitChange(fSans, false, false)) << fService->Log();
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM active_installed;"), "0\n");
  EXPECT_EQ(Sql("SELECT installed FROM fonts WHERE id = " + std::to_string(fSans) + ";"), "N\n");

  // Killed while installed; the registration changes while the service is down.
  ASSERT_EQ(RegEdit("set " + Q("DejaVu Sans (TrueType)") + " " + Q(sans)), 0);
  ASSERT_TRUE(fClient->WaitChange(fSans, false, true)) << fService->Log();
  fClient.reset();
  fService.reset();  // kill -9
  ASSERT_EQ(RegEdit("delete " + Q("DejaVu Sans (TrueType)")), 0);
  ASSERT_EQ(RegEdit("set " + Q("DejaVu Sans Bold (TrueType)") + " " + Q((fLib / "DejaVuSans-Bold.ttf").string())), 0);
  ASSERT_NO_FATAL_FAILURE(Start());
  // The restarted service may publish its first pass before this client has registered for
  // notifications: wait for the stored outcome instead of the push.
  ASSERT_TRUE(testing::WaitUntil([&] { return Sql("SELECT a.font_id FROM active_installed a;") == std::to_string(fBold) + "\n"; },
                                 std::chrono::seconds(60)))
      << fService->Log();
  EXPECT_EQ(Sql("SELECT name FROM registry_fixer_data WHERE name LIKE '[TTF_HKLM]%';"),
            "[TTF_HKLM] DejaVu Sans Bold (TrueType)\n");
  EXPECT_NO_FATAL_FAILURE(ExpectFixedEntryQuiet());
  EXPECT_EQ(Sql("SELECT id, installed FROM fonts WHERE id IN (" + std::to_string(fSans) + ", " + std::to_string(fBold) +
                ") ORDER BY id;"),
            std::to_string(std::min(fSans, fBold)) + (fSans < fBold ? "|N\n" : "|Y\n") +
                std::to_string(std::max(fSans, fBold)) + (fSans < fBold ? "|Y\n" : "|N\n"));
}

TEST_F(FontStatusE2ETest, LoadedFontListsMoveTheActiveRows) {
  // Sans is installed; Bold is loaded by an operation with id 9 that the session has not confirmed.
  ASSERT_EQ(RegEdit("set " + Q("DejaVu Sans (TrueType)") + " " + Q((fLib / "DejaVuSans.ttf").string())), 0);
  ASSERT_TRUE(fClient->WaitChange(fSans, false, true)) << fService->Log();
  fClient->Status->Request("SCHG");
  TVMKDSCommandRef role = fClient->Status->Next();
  ASSERT_TRUE(role) << fService->Log();
  EXPECT_EQ(role->CommandSig(), kFontStatusRoleCommand);

  // A second session client announces later: its lists are ignored while the first holds the role.
  TStatusClient second;
  ASSERT_TRUE(second.Ready());
  second.Status->Request("SCHG");
  second.SendList(0, List(Me(), {"DejaVu Sans"}));
  // A list naming another user is refused.
  fClient->SendList(0, List("4242", {"DejaVu Sans"}));
  ASSERT_TRUE(fService->WaitForLog("refused")) << fService->Log();
  EXPECT_TRUE(fService->WaitForAnotherLog("Received a WM_FontChange dump from client", 1)) << fService->Log();

  // Recorded as the font operator records a load: the active row and the font's loaded mark.
  Sql("BEGIN; INSERT INTO active_loaded (font_id, resource_id, origin, uid) SELECT id, resource_id, 1, 9 FROM fonts WHERE "
      "id = " + std::to_string(fBold) + "; UPDATE fonts SET loaded = 'Y' WHERE id = " + std::to_string(fBold) + "; COMMIT;");
  const std::string sansRow = std::to_string(fSans) + "|0\n";
  const std::string bold = std::to_string(fBold);
  auto rows = [&](const std::string& aBoldOrigin) {
    return fSans < fBold ? sansRow + (aBoldOrigin.empty() ? "" : bold + "|" + aBoldOrigin + "\n")
                         : (aBoldOrigin.empty() ? "" : bold + "|" + aBoldOrigin + "\n") + sansRow;
  };

  // Tagged 8: Sans is newly loaded, Bold stays unconfirmed; an unknown face goes to active_unknown.
  fClient->SendList(8, List(Me(), {"DejaVu Sans", "DejaVu Sans Bold", "Nowhere Grotesk"}));
  ASSERT_TRUE(fClient->WaitChange(fSans, true, true)) << fService->Log();
  EXPECT_EQ(Loaded(), rows("1"));
  EXPECT_EQ(Sql("SELECT fullfontname FROM active_unknown;"), "Nowhere Grotesk\n");
  // Tagged 9: the operation is confirmed.
  // Every pass tells that an unconfirmed font is loaded, and a change of the installed fonts may
  // run one more pass on list 8: wait for the stored outcome.
  fClient->SendList(9, List(Me(), {"DejaVu Sans", "DejaVu Sans Bold"}));
  ASSERT_TRUE(vm::testing::WaitUntil([&] { return Loaded() == rows("2"); }, std::chrono::seconds(60)))
      << Loaded() << fService->Log();
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM active_unknown;"), "0\n");
  // An older list is dropped; a newer one without Bold unloads it.
  fClient->SendList(5, List(Me(), {}));
  fClient->SendList(10, List(Me(), {"DejaVu Sans"}));
  ASSERT_TRUE(fClient->WaitChange(fBold, true, false)) << fService->Log();
  EXPECT_EQ(Loaded(), rows(""));
  EXPECT_EQ(Sql("SELECT loaded FROM fonts WHERE id = " + bold + ";"), "N\n");

  // The second client's list (tagged 0, which is always taken from the holder) would unload
  // Sans; it is ignored, and the holder's next list is taken.
  const size_t dumps = servicetest::Occurrences(fService->Log(), "Received a WM_FontChange dump from client");
  second.SendList(0, List(Me(), {}));
  ASSERT_TRUE(fService->WaitForAnotherLog("Received a WM_FontChange dump from client", dumps)) << fService->Log();
  fClient->SendList(11, List(Me(), {"DejaVu Sans", "Nowhere Grotesk"}));
  ASSERT_TRUE(vm::testing::WaitUntil([&] { return Sql("SELECT fullfontname FROM active_unknown;") == "Nowhere Grotesk\n"; },
                                     std::chrono::milliseconds(60000)))
      << fService->Log();
  EXPECT_EQ(Loaded(), rows(""));
  EXPECT_EQ(Sql("SELECT loaded FROM fonts WHERE id = " + std::to_string(fSans) + ";"), "Y\n");

  // The holder leaves: the role passes to the second client, which is told so, and its lists are
  // taken from then on.
  fClient.reset();
  TVMKDSCommandRef passed = second.Status->Next();
  ASSERT_TRUE(passed) << fService->Log();
  EXPECT_EQ(passed->CommandSig(), kFontStatusRoleCommand);
  second.SendList(0, List(Me(), {}));
  ASSERT_TRUE(second.WaitChange(fSans, true, false)) << fService->Log();
  EXPECT_EQ(Loaded(), "");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM active_unknown;"), "0\n");
}

}  // namespace
}  // namespace vm
