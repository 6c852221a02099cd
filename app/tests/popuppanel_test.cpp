// The popup progress panel driven by cycle reports on the hand-moved clock: which reports bring it
// up and with which texts, the slide in and out, "X", the taskbar progress, and a bad owner.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QStatusBar>
#include <memory>

#include "app/tests/qtapp.h"
#include "app/typara/popuppanel.h"
#include "app/utils/applicationprogress.h"
#include "app/utils/timermanager.h"

namespace vm::typara {
namespace {

namespace vt = vm::testing;
using app::TManualClock;

class PopupPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fWindow.resize(900, 700);
    fWindow.statusBar()->showMessage("ready");
    fWindow.show();
    fPanel = std::make_unique<TPopupPanel>(&fWindow, nullptr, &fTaskbar);
  }
  void TearDown() override {
    fPanel.reset();
    app::TTimerManager::FreeInstance();
  }
  // Hands a report of "section/key=value" lines to the panel, a second later than the last.
  void Send(const std::string& aLines) {
    fClock.Advance(1000);
    std::string text;
    std::string section;
    for (size_t start = 0; start < aLines.size();) {
      size_t end = aLines.find(';', start);
      if (end == std::string::npos) end = aLines.size();
      const std::string line = aLines.substr(start, end - start);
      const size_t slash = line.find('/');
      if (line.substr(0, slash) != section) {
        section = line.substr(0, slash);
        text += "[" + section + "]\n";
      }
      text += line.substr(slash + 1) + "\n";
      start = end + 1;
    }
    TIniFile report;
    report.SetText(text);
    fPanel->StatusReportReady(nullptr, &report);
  }
  // Runs the slide to its end, one 50 ms step at a time; the number of steps.
  int Slide() {
    int steps = 0;
    while (fPanel->Animating() && steps < 200) {
      fClock.Advance(TPopupPanel::kAnimateMs);
      fPanel->AnimateTimer();
      ++steps;
    }
    return steps;
  }
  std::string Subject() const { return fPanel->lblSubject->text().toStdString(); }
  std::string Message() const { return fPanel->lblMessage->text().toStdString(); }

  struct TApplicationFirst {
    TApplicationFirst() { vt::TestApplication(); }
  } fApplication;  // before any widget
  TManualClock fClock;
  QMainWindow fWindow;
  app::TTaskbarProgress fTaskbar;
  std::unique_ptr<TPopupPanel> fPanel;
};

const char* kIdle = "fontoperator/active=0;fontoperator/operationid=5;cycle/cycleid=3;cycle/cycleactive=0;cycle/cycledone=0";

TEST_F(PopupPanelTest, AnOperationIsShownFromTheSecondIdOnAndSlidesOutWhenIdle) {
  // The first id only records: that operation ended before the program started.
  Send("fontoperator/active=1;fontoperator/operationid=5;fontoperator/operation=0;fontoperator/numqueued=3");
  EXPECT_FALSE(fPanel->isVisible());
  EXPECT_EQ(fPanel->AnimateKind(), TAnimateKind::adNone);
  Send(kIdle);
  EXPECT_FALSE(fPanel->isVisible());

  Send("fontoperator/active=1;fontoperator/operationid=6;fontoperator/operation=0;fontoperator/numqueued=10;"
       "fontoperator/numsucceeded=3;fontoperator/numfailed=1;fontoperator/lastfont=DejaVu Sans Bold");
  EXPECT_EQ(fPanel->AnimateKind(), TAnimateKind::adShow);
  EXPECT_TRUE(fPanel->InstallerActive());
  EXPECT_EQ(Subject(), "Processing font operation...");
  EXPECT_EQ(Message(), "Installing font 4 of 10\n1 failed\nLast: DejaVu Sans Bold");
  EXPECT_EQ(fPanel->pbProgress->maximum(), 10);
  EXPECT_EQ(fPanel->pbProgress->value(), 4);
  EXPECT_EQ(fTaskbar.State(), app::TProgressState::pbsNormal);
  EXPECT_EQ(fTaskbar.Position(), 4);
  // It slides in from below the window to rest above the status bar, in about a second.
  const int steps = Slide();
  EXPECT_GE(steps, 18);
  EXPECT_LE(steps, 30);  // the panel's height and the status bar's, 5% of the height a step
  EXPECT_TRUE(fPanel->isVisible());
  EXPECT_EQ(fPanel->y(), fWindow.height() - fPanel->height() - fWindow.statusBar()->height());
  EXPECT_EQ(fPanel->x() + fPanel->width(), fWindow.width());

  // The report after the end is shown too (the flag still says busy) and clears the flag.
  Send("fontoperator/active=0;fontoperator/operationid=6;fontoperator/operation=0;fontoperator/numqueued=10;"
       "fontoperator/numsucceeded=12;fontoperator/numfailed=0;fontoperator/lastfont=DejaVu Serif");
  EXPECT_FALSE(fPanel->InstallerActive());
  EXPECT_EQ(Message(), "Installing font 10 of 10\n\nLast: DejaVu Serif");  // capped at the queue
  // Idle reports: the hide starts only after five seconds without news.
  const std::string idle = "fontoperator/active=0;fontoperator/operationid=6;cycle/cycleid=0";
  for (int i = 0; i < 5; ++i) Send(idle);
  EXPECT_EQ(fPanel->AnimateKind(), TAnimateKind::adShow);
  EXPECT_EQ(fTaskbar.State(), app::TProgressState::pbsNoProgress);
  Send(idle);
  EXPECT_EQ(fPanel->AnimateKind(), TAnimateKind::adHide);
  Slide();
  EXPECT_FALSE(fPanel->isVisible());
}

TEST_F(PopupPanelTest, OperationKindsAndTheirTexts) {
  struct Case {
    int operation;
    bool shown;
    const char* subject;
    const char* message;
  } cases[] = {
      {1, true, "Processing font operation...", "Installing font 2 of 2\n3 failed\nLast: X"},
      {3, true, "Processing font operation...", "Loading font 2 of 2\n3 failed\nLast: X"},
      {4, true, "Processing font operation...", "Uninstalling font 2 of 2\n3 failed\nLast: X"},
      {5, true, "Processing font operation...", "Ignoring font 2 of 2\n3 failed\nLast: X"},
      {8, true, "Processing font operation...", "Deleting font 2 of 2\n3 failed\nLast: X"},
      {11, true, "Fixing registry issues...", "Fixing issue 4 of 2\n3 failed\nLast: X"},  // no cap
      {9, false, "", ""},  {10, false, "", ""}, {12, false, "", ""}, {13, false, "", ""},
      {15, false, "", ""}, {17, false, "", ""},
  };
  uint32_t id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    fPanel = std::make_unique<TPopupPanel>(&fWindow, nullptr, &fTaskbar);
    Send("fontoperator/operationid=1");
    Send("fontoperator/active=1;fontoperator/operationid=" + std::to_string(++id) +
         ";fontoperator/operation=" + std::to_string(c.operation) +
         ";fontoperator/numqueued=2;fontoperator/numsucceeded=1;fontoperator/numfailed=3;fontoperator/lastfont=X");
    EXPECT_EQ(fPanel->AnimateKind() == TAnimateKind::adShow, c.shown);
    EXPECT_EQ(Subject(), c.subject);
    EXPECT_EQ(Message(), c.message);
  }
}

TEST_F(PopupPanelTest, CycleReports) {
  Send("fontoperator/operationid=1;cycle/cycleid=1;cycle/cycleactive=0");
  // A cycle with nothing to do shows nothing and starts no hide.
  Send("fontoperator/operationid=1;cycle/cycleid=1;cycle/cycleactive=1;cycle/cycletotal=0");
  EXPECT_EQ(fPanel->AnimateKind(), TAnimateKind::adNone);

  const std::string busy = "fontoperator/operationid=1;cycle/cycleid=1;cycle/cycleactive=1;cycle/cycletotal=200;"
                           "cycle/cycledone=250;preindexer/known=40;indexer/dupes=7;indexer/newres=30;"
                           "indexer/newfonts=45;indexer/errors=2;indexer/lastfont=Noto Sans;";
  struct Case {
    std::string estimate;
    const char* remaining;
  } cases[] = {
      {"cycle/cycleestimate=125;locator/active=1", "About 2 minutes and 5 seconds remaining"},
      {"cycle/cycleestimate=5;locator/active=1", ""},
      {"cycle/cycleestimate=5;locator/active=0", "About 5 seconds remaining"},
      {"cycle/cycleestimate=0;locator/active=0", ""},
      {"cycle/cycleestimate=-1;locator/active=0", ""},
  };
  for (const Case& c : cases) {
    Send(busy + c.estimate);
    EXPECT_EQ(Subject(), "Processed 200 out of 200 resources");
    // Known: the 40 the pre-indexer knew and the indexer's 7 duplicates, so that 30 + 47 + 2 are
    // the resources processed.
    EXPECT_EQ(Message(), std::string("30 new resources (45 fonts)\n47 known resources\n2 invalid resources\n"
                                     "Last font: Noto Sans\n") + c.remaining);
  }
  // A whole cycle between two reports (a new id, no longer active) is shown once.
  fPanel = std::make_unique<TPopupPanel>(&fWindow, nullptr, &fTaskbar);
  Send("fontoperator/operationid=1");
  Send("fontoperator/operationid=1;cycle/cycleid=4;cycle/cycleactive=0;cycle/cycledone=0");
  Send("fontoperator/operationid=1;cycle/cycleid=5;cycle/cycleactive=0;cycle/cycletotal=9;cycle/cycledone=9");
  EXPECT_EQ(fPanel->AnimateKind(), TAnimateKind::adShow);
  EXPECT_EQ(Subject(), "Processed 9 out of 9 resources");
  // The service's first cycle has the id 0: run between two reports, it is shown too.
  fPanel = std::make_unique<TPopupPanel>(&fWindow, nullptr, &fTaskbar);
  Send("fontoperator/operationid=1");
  Send("fontoperator/operationid=1;cycle/cycleid=0;cycle/cycleactive=0;cycle/cycledone=0");
  Send("fontoperator/operationid=1;cycle/cycleid=1;cycle/cycleactive=0;cycle/cycletotal=3;cycle/cycledone=3");
  EXPECT_EQ(fPanel->AnimateKind(), TAnimateKind::adShow);
  EXPECT_EQ(Subject(), "Processed 3 out of 3 resources");
}

TEST_F(PopupPanelTest, NegativeProgressHidesTheBar) {
  Send("fontoperator/operationid=1");
  Send("fontoperator/active=1;fontoperator/operationid=2;fontoperator/operation=0;fontoperator/numqueued=-1");
  EXPECT_FALSE(fPanel->pbProgress->isVisibleTo(fPanel.get()));
  EXPECT_EQ(fTaskbar.State(), app::TProgressState::pbsNoProgress);
}

TEST_F(PopupPanelTest, ClosedStaysClosedUntilTheSystemWasIdle) {
  const std::string busy = "fontoperator/active=1;fontoperator/operationid=2;fontoperator/operation=0;fontoperator/numqueued=5";
  Send("fontoperator/operationid=1");
  Send(busy);
  Slide();
  fPanel->sbClose->click();
  EXPECT_FALSE(fPanel->isVisible());
  for (int i = 0; i < 3; ++i) Send(busy);
  EXPECT_FALSE(fPanel->isVisible());
  // The operation ends; after more than five idle seconds the hide starts and clears "closed".
  Send("fontoperator/active=0;fontoperator/operationid=2;fontoperator/operation=0;fontoperator/numqueued=5");
  for (int i = 0; i < 6; ++i) Send("fontoperator/active=0;fontoperator/operationid=2");
  EXPECT_EQ(fPanel->AnimateKind(), TAnimateKind::adHide);
  Slide();
  Send("fontoperator/active=1;fontoperator/operationid=3;fontoperator/operation=2;fontoperator/numqueued=1");
  EXPECT_EQ(fPanel->AnimateKind(), TAnimateKind::adShow);
  Slide();
  EXPECT_TRUE(fPanel->isVisible());
  EXPECT_EQ(Subject(), "Processing font operation...");
}

TEST_F(PopupPanelTest, TheOwnerMustBeAWindow) {
  QWidget child(&fWindow);
  try {
    TPopupPanel panel(&child, nullptr, nullptr);
    FAIL() << "a child widget was taken as the owner";
  } catch (const EPopupPanelException& e) {
    EXPECT_STREQ(e.what(), "A TPopupPanel can only have a TForm as owner/parent");
  }
}

}  // namespace
}  // namespace vm::typara
