// The fatal error dialog: the help button and sentence only for a known error code, and "Close
// Typara" ends the application, starting it again only while "Restart Typara" stays ticked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <memory>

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

}  // namespace
}  // namespace vm::app
