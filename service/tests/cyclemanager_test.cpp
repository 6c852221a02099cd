// The cycle manager: cycle start and completion from the status objects, and the status report.
#include <gtest/gtest.h>

#include "common/helpers/inifiles.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/cyclemanager.h"

namespace vm {
namespace {

// Drives a cycle manager through its status objects and checks the events it fires and the INI
// text it reports. The fixture hangs one status object of each kind on the manager; a test changes
// those objects, then parses the report with Report() or compares the raw text. Time comes from a
// tick that the tests set by hand, so the estimate does not depend on the real clock.
class TestCycleManager : public TCycleManager {
 public:
  using TCycleManager::TCycleManager;
  // Counted in milliseconds: with a cycle begun at 1000, setting 11000 means that 10 s have
  // passed.
  uint32_t fTick = 1000;
 protected:
  uint32_t GetTickCount() const override { return fTick; }
};

class CycleManagerTest : public ::testing::Test {
 protected:
  // Declaration order matters here: the manager is built on the instance and each status object on
  // the manager, and destruction runs the other way round.
  TKerndaleInstance fInstance;
  TestCycleManager fManager{fInstance};
  TFontLocatorStatus fLocator{fManager};
  TFontPreIndexerStatus fPre{fManager};
  TFontIndexerStatus fIndexer{fManager};
  TFontOperatorStatus fOperator{fManager};
  TResourceGrabberStatus fGrabber{fManager};
  TFontStatisticsStatus fStats{fManager};

  TIniFile Report() {
    TIniFile ini;
    ini.SetText(fManager.GetStatusReport());
    return ini;
  }
};

TEST_F(CycleManagerTest, TheReportHasItsSevenSectionsWithCrLfLines) {
  const std::string text = fManager.GetStatusReport();
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix.
  EXPECT_EQ(text.rfind("[cycle]\r\ncycleactive=0\r\ncycleid=0\r\n", 0), 0u) << text;
  // Blank lines with CR LF read "\r\n\r\n", so two adjacent line feeds would betray a bare LF
  // ending.
  EXPECT_EQ(text.find("\n\n"), std::string::npos);
  TIniFile ini;
  ini.SetText(text);
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"cycle", "locator", "preindexer", "indexer", "fontoperator",
                                                          "statistics", "registryfixer"}));
  // Here and below the default differs from the value expected, so a missing key fails the test.
  EXPECT_EQ(ini.ReadInteger("cycle", "cycleestimate", 0), -1);
  EXPECT_EQ(ini.ReadInteger("indexer", "lasticon", 7), 0);
}

TEST_F(CycleManagerTest, ProvidersDriveTheCycleAndListenersHearBothEnds) {
  std::vector<std::string> events;
  struct Listener {
    std::vector<std::string>* log;
    void Started() { log->push_back("start"); }
    void Completed(uint32_t aId) { log->push_back("complete " + std::to_string(aId)); }
  } listener{&events};
  fManager.RegisterCycleStart(TOnCycleStartEvent::Of<&Listener::Started>(&listener));
  fManager.RegisterCycleComplete(TOnCycleCompleteEvent::Of<&Listener::Completed>(&listener));

  fOperator.Reset(5, 0, 9, 2);  // the font operator alone starts no cycle
  EXPECT_FALSE(fManager.CycleActive());

  TFontLocatorProviderStatus& a = fLocator.GetNewProviderStatus();
  TFontLocatorProviderStatus& b = fLocator.GetNewProviderStatus();
  a.SetActive(true);
  b.SetActive(true);
  // Ten files found less one aborted leave the 9 expected below, both as filesfound and as
  // cycletotal.
  a.AddFilesFound(10);
  a.AbortFile();
  b.SetShowStatus(true);
  b.SetShowStatus(false);
  a.SetActive(false);
  // One of the two providers is still active, which keeps the locator and the cycle going.
  EXPECT_TRUE(fLocator.Active());
  TIniFile running = Report();
  EXPECT_EQ(running.ReadInteger("locator", "filesfound", 0), 9);
  EXPECT_EQ(running.ReadInteger("cycle", "cycletotal", 0), 9);
  EXPECT_EQ(running.ReadInteger("indexer", "lasticon", 0), -1);
  EXPECT_TRUE(running.ValueExists("indexer", "lastfont"));
  EXPECT_EQ(running.ReadString("indexer", "lastfont", "x"), "");
  // Provider b switched its status on and off again, yet the running report still shows it.
  EXPECT_TRUE(running.ReadBool("locator", "showstatus", false));
  b.SetActive(false);
  EXPECT_FALSE(fManager.CycleActive());
  // Completion passes the id of the cycle that ended, 0, while CycleId() has moved on to 1
  // afterwards.
  EXPECT_EQ(events, (std::vector<std::string>{"start", "complete 0"}));
  EXPECT_EQ(fManager.CycleId(), 1u);
  // The 9 is the third argument of the Reset made before the cycle, which has left it alone.
  EXPECT_EQ(Report().ReadInteger("fontoperator", "operationid", 0), 9);
}

TEST_F(CycleManagerTest, EstimateWaitsFiveSecondsThenSmoothsNineToOne) {
  fPre.SetActive(true);  // cycle starts at tick 1000
  fLocator.AddFilesFound(100);
  for (int i = 0; i < 20; ++i) fPre.UpdateKnown();
  // Only 4 s have passed, so there is no estimate yet.
  fManager.fTick = 5000;
  EXPECT_EQ(Report().ReadInteger("cycle", "cycleestimate", 0), -1);
  fManager.fTick = 11000;  // 10 s for 20 of 100: 40 s left
  EXPECT_EQ(Report().ReadInteger("cycle", "cycleestimate", 0), 40);
  for (int i = 0; i < 30; ++i) fPre.UpdateKnown();
  fManager.fTick = 16000;  // 15 s for 50 of 100: 15 s; smoothed 40*0.9+15*0.1 = 37.5 -> 38
  EXPECT_EQ(Report().ReadInteger("cycle", "cycleestimate", 0), 38);
}

TEST_F(CycleManagerTest, RegistryFixerFiguresComeFromTheRegistryIssuesBroadcast) {
  TChangeNotifier notifier(fInstance);
  fManager.ConnectChangeNotifier(&notifier);
  notifier.BroadcastRegistryIssuesChange(42, 7);
  TIniFile ini = Report();
  EXPECT_EQ(ini.ReadInteger("registryfixer", "lastissueid", 0), 42);
  EXPECT_EQ(ini.ReadInteger("registryfixer", "issuecount", 0), 7);
  // The notifier is a local and dies before the fixture's manager, which must not keep a pointer
  // to it.
  fManager.ConnectChangeNotifier(nullptr);
}

class TStrangeStatus : public TCycleStatusObject {
  VM_CLASS(TStrangeStatus, ECycleManagerException)
  explicit TStrangeStatus(TCycleManager& aManager) : TCycleStatusObject(aManager) { RegisterWithManager(); }
};

TEST_F(CycleManagerTest, AnUnknownStatusClassIsRefused) {
  try {
    TStrangeStatus strange(fManager);
    // Reached only when the constructor did not throw.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "I am not familiar with CycleStatusObject \"TStrangeStatus\"");
  }
}

}  // namespace
}  // namespace vm
