// The fatal error dialog: the help button and sentence only for a known error code, and "Close
// Typara" ends the application, starting it again only while "Restart Typara" stays ticked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

#include "app/forms/errorreport.h"
#include "app/tests/qtapp.h"
#include "app/typara/appterminate.h"
#include "common/utils/messagedialog.h"

namespace vm::app {
namespace {

class FatalErrorTest : public ::testing::Test {
 protected:
  void SetUp() override { vm::testing::TestApplication(); }
  void TearDown() override {
    typara::ResetApplicationTerminated();
    typara::SetRestartRequested(false);
    TErrorReport::OnHelp = nullptr;
  }
};

TEST_F(FatalErrorTest, OnlyAKnownErrorCodeOffersHelp) {
  const char* kHelp = "\r\n\r\nClick the help button for more information about this error.";
  struct Case {
    TVMKDSErrorCode code;
    bool help;
    std::string text;
  };
  for (const Case& c : {Case{ecUnknown, false, "Lost it."}, Case{ecDiskFull, true, std::string("Lost it.") + kHelp}}) {
    std::unique_ptr<TErrorReport> form(TVMBaseForm::CreateForm<TErrorReport>());
    form->Prepare(c.code, "Lost it.");
    EXPECT_EQ(form->btnHelp->isVisibleTo(form.get()), c.help);
    // The memo shows each CR LF as one line break.
    EXPECT_EQ(form->mmoErrorMsg->toPlainText(), QString::fromStdString(c.text).replace("\r\n", "\n"));
    EXPECT_TRUE(form->windowTitle().startsWith("Error - "));
    EXPECT_TRUE(form->windowTitle().endsWith("(64-bit)"));
  }
  int32_t topic = 0;
  TErrorReport::OnHelp = [&](int32_t aTopic) { topic = aTopic; };
  std::unique_ptr<TErrorReport> form(TVMBaseForm::CreateForm<TErrorReport>());
  form->Prepare(ecDiskFull, "Full.");
  form->btnHelp->click();
  EXPECT_EQ(topic, 293);
}

// Report shows the dialog modally; Close ends every loop and records the restart wish.
TEST_F(FatalErrorTest, CloseEndsTheApplicationAndRestartsOnlyWhenTicked) {
  for (bool restart : {true, false}) {
    typara::ResetApplicationTerminated();
    QTimer::singleShot(0, [restart] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* form = qobject_cast<TErrorReport*>(w);
        if (!form || !form->isVisible()) continue;
        // The window's own close box does nothing.
        form->close();
        EXPECT_TRUE(form->isVisible());
        form->cbRestartTypara->setChecked(restart);
        form->btnClose->click();
      }
    });
    TErrorReport::Report(ecUnknown, "Gone.");
    EXPECT_TRUE(typara::ApplicationTerminated());
    EXPECT_EQ(typara::RestartRequested(), restart);
  }
}

// The report watches the service twice a second and ends Typara for its restart once the service
// has been away and takes connections again, or once another process of the service takes them
// than the one it first found (a stopping service that was started again between two looks); the
// same service all along, or one it cannot tell apart, leaves the report to the user. The service
// the program was connected to, when known, counts as the one first found: a report whose first
// look comes after the service was started again restarts too.
TEST_F(FatalErrorTest, TheWatchRestartsOnceTheServiceIsBackOrAnotherOneRuns) {
  const struct {
    std::vector<int64_t> looks;  // what the service check answers, look by look
    bool restarts;
    int64_t lost = 0;  // the service the program was connected to
  } cases[] = {
      {{41}, true, 17},           // started again before the report's first look
      {{17, 17, 17}, false, 17},  // the one it was connected to, still there
      {{0, 0, 41}, true},     // killed, then started
      {{0, 41}, true},
      {{17, 17, 41}, true},   // stopping when the report opened, started again between two looks
      {{17, 0, 17}, true},    // away, then the same process number
      {{17, 17, 17}, false},  // the same service all along
      {{-1, -1, -1}, false},  // a service it cannot tell apart, never away
      {{0, 0, 0}, false},     // not back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.looks));
    typara::ResetApplicationTerminated();
    typara::SetRestartRequested(false);
    size_t look = 0;
    const auto check = [&]() -> int64_t {
      const int64_t answer = c.looks[std::min(look, c.looks.size() - 1)];
      if (++look == c.looks.size() + 1) {
        // Every look made: the user closes the report without the restart.
        QTimer::singleShot(0, [] {
          for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<TErrorReport*>(w); form && form->isVisible()) {
              form->cbRestartTypara->setChecked(false);
              form->btnClose->click();
            }
        });
      }
      return answer;
    };
    TErrorReport::Report(ecUnknown, "Gone.", check, c.lost);
    EXPECT_TRUE(typara::ApplicationTerminated());
    EXPECT_EQ(typara::RestartRequested(), c.restarts);
    EXPECT_EQ(look, c.restarts ? c.looks.size() : c.looks.size() + 1);
  }
}

}  // namespace
}  // namespace vm::app
