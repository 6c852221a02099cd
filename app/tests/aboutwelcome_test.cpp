// The welcome dialog's show-next-time setting and links, and the about dialog's credits picture and
// hidden crash button, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextBrowser>
#include <memory>

#include "app/Ncl/languagehandlers.h"
#include "app/forms/about.h"
#include "app/forms/welcome.h"
#include "app/tests/modaldriver.h"
#include "app/tests/qtapp.h"
#include "app/utils/weblink.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/messagedialog.h"
#include "common/utils/settings.h"

namespace vm::app {
namespace {

namespace vt = vm::testing;

// Saving does nothing, so values live only as long as the object and each test starts from
// settings it filled itself.
struct MemorySettings : TCustomSettings {
  void SaveChanges() override {}
};

// Records the messages and web addresses the dialogs would show or open, for one test.
class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object must exist before a test creates its first widget.
    vt::TestApplication();
    // Answering mrOk at once lets the code under test go on without a user. The lambda captures
    // this fixture, so TearDown has to put the old hook back before the fixture is destroyed.
    fOldHook = SetMessageDialogHook([this](std::string_view aMessage, TMsgDlgType, TMsgDlgButtons, int32_t) {
      fMessages.emplace_back(aMessage);
      return mrOk;
    });
    fOldOpener = SetUrlOpener([this](const std::string& aAddress) {
      fOpened.push_back(aAddress);
      return true;
    });
  }
  void TearDown() override {
    SetMessageDialogHook(fOldHook);
    SetUrlOpener(fOldOpener);
  }
  // Sends key presses straight to the widget, so it needs no focus. The key code is 0 and the
  // character travels only as the event's text; no release follows.
  static void Type(QWidget* aWidget, const QString& aKeys) {
    for (QChar c : aKeys) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(aWidget, &press);
    }
  }

  std::vector<std::string> fMessages, fOpened;

 private:
  TMessageDialogHook fOldHook;
  TUrlOpener fOldOpener;
};

TEST_F(DialogsTest, WelcomeIsShownUntilItsBoxIsCleared) {
  MemorySettings settings;
  QWidget main;
  // A QPointer turns null when its object is deleted, which is how the checks below see that the
  // form has been freed.
  QPointer<TWelcomeForm> form = TWelcomeForm::ShowAtStartup(&main, &settings);
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(FromQ(form->windowTitle()), "Welcome to Velmora");
  EXPECT_EQ(FromQ(form->cbShowStartup->text()), "Show this Welcome dialog next time you start Velmora");
  // Nothing is stored yet, so this is the state for a missing key.
  EXPECT_TRUE(form->cbShowStartup->isChecked());
  form->btnClose->click();
  // No event loop runs in the test, so the pending deferred deletion has to be delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(form);  // freed on close
  // The default passed here is the opposite of the expected value, so the check passes only if
  // closing really stored the setting. The read after the second close does the same with true.
  EXPECT_TRUE(settings.ReadBool(kWelcomeSection, kWelcomeKey, false));

  form = TWelcomeForm::ShowAtStartup(&main, &settings);
  ASSERT_TRUE(form);
  form->cbShowStartup->setChecked(false);
  // Closed without the button this time: the box's state must be stored on this path too.
  form->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(form);
  EXPECT_FALSE(settings.ReadBool(kWelcomeSection, kWelcomeKey, true));
  EXPECT_EQ(TWelcomeForm::ShowAtStartup(&main, &settings), nullptr);
  // Switched on again (as the options do), it shows once more.
  settings.WriteBool(kWelcomeSection, kWelcomeKey, true);
  form = TWelcomeForm::ShowAtStartup(&main, &settings);
  EXPECT_TRUE(form);
  // This form is not closed, so it is deleted directly.
  delete form;
}

TEST_F(DialogsTest, WelcomeLinksOpenPagesAndTheLocalHelp) {
  MemorySettings settings;
  // Three addresses serve four links: the online manual and the questions both open the one under
  // WebLinkKey(1), which is why it is expected twice below.
  settings.WriteString(kWebLinkSection, WebLinkKey(1), "https://support.test/");
  settings.WriteString(kWebLinkSection, WebLinkKey(7), "https://forum.test/");
  settings.WriteString(kWebLinkSection, WebLinkKey(12), "mailto:help@support.test");
  std::unique_ptr<TWelcomeForm> form(TVMBaseForm::CreateForm<TWelcomeForm>(nullptr, &settings));
  // The form is never shown in this test, so its text is rendered by an explicit call before links
  // are clicked.
  form->Render();
  // In the order of the text: help, online manual, printable manual, questions, forum, mail.
  for (int link = 0; link < 6; ++link) form->LinkClicked(link);
  // Links 0 and 2 are the local documents; they add no address here and show up in fMessages
  // instead, in the order clicked.
  EXPECT_EQ(fOpened, (std::vector<std::string>{"https://support.test/", "https://support.test/", "https://forum.test/",
                                                "mailto:help@support.test"}));
  // Neither local document can be shown here (no folder or no viewer): both say so.
  ASSERT_EQ(fMessages.size(), 2u);
  EXPECT_NE(fMessages[0].find(" the help file "), std::string::npos);
  EXPECT_NE(fMessages[0].find("share/velmora/help/index.html"), std::string::npos);
  EXPECT_NE(fMessages[1].find("share/velmora/help/TyparaManual.pdf"), std::string::npos);
}

TEST_F(DialogsTest, WelcomeAndAboutNameNoPageWhoseAddressIsNotSet) {
  MemorySettings settings;  // no addresses, as in a fresh installation
  std::unique_ptr<TWelcomeForm> welcome(TVMBaseForm::CreateForm<TWelcomeForm>(nullptr, &settings));
  welcome->Render();
  const std::string html = welcome->rvContent->toHtml().toStdString();
  const std::string text = welcome->rvContent->toPlainText().toStdString();
  // The markup is searched for web and mail targets and the plain text for the wording, so a link
  // left as dead text would be noticed as well.
  for (const char* link : {"href=\"http", "href=\"mailto"}) EXPECT_EQ(html.find(link), std::string::npos) << html;
  for (const char* kept : {"Open the help", "printable manual", "User Manual and Tutorials"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
  for (const char* gone : {"FAQ", "Forum", "Email Support", "online manual"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  // Two clicks, for the two local documents that stay in the text; neither may reach the opener.
  for (int link = 0; link < 2; ++link) welcome->LinkClicked(link);
  EXPECT_TRUE(fOpened.empty());

  std::unique_ptr<TAboutDialog> about(TVMBaseForm::CreateForm<TAboutDialog>(nullptr, &settings));
  about->show();
  EXPECT_FALSE(about->llblDomainName->isVisible());
  // With no address stored, the call reports failure and the opener is not called.
  EXPECT_FALSE(OpenWebLink(nullptr, 0, true, &settings));
  EXPECT_TRUE(fOpened.empty());
}

TEST_F(DialogsTest, CreditsPictureHasALineForEachLineOfText) {
  MemorySettings settings;
  settings.WriteString(kWebLinkSection, WebLinkKey(0), "https://maker.test/");
  std::unique_ptr<TAboutDialog> about(TVMBaseForm::CreateForm<TAboutDialog>(nullptr, &settings));
  about->show();
  about->SetCredits("one\ntwo\nthree");
  const int lineHeight = QFontMetrics(about->font()).lineSpacing();
  const int three = about->imgCredits->height();
  about->SetCredits("one");
  const int one = about->imgCredits->height();
  // Exactly three times the height means the picture carries no fixed margin: a margin m would
  // give 3h + m against 3(h + m).
  EXPECT_EQ(three, 3 * one);
  EXPECT_GT(one, 0);
  // The font's line spacing is only an upper limit; the exact line height is left open.
  EXPECT_LE(one, lineHeight);
  // A long line is cut at the picture's width, not wrapped.
  about->SetCredits(std::string(2000, 'w'));
  EXPECT_EQ(about->imgCredits->height(), one);
  EXPECT_EQ(about->imgCredits->width(), about->pnlCredits->viewport()->width());
  // A text taller than its panel scrolls.
  std::string many;
  // Sixty lines, enough to exceed the panel's viewport; the scroll bar's maximum is above 0 only
  // when there is something to scroll.
  for (int i = 0; i < 60; ++i) many += "library " + std::to_string(i) + "\n";
  about->SetCredits(many);
  EXPECT_GT(about->imgCredits->height(), about->pnlCredits->viewport()->height());
  EXPECT_GT(about->pnlCredits->verticalScrollBar()->maximum(), 0);
}

// The site link shows and opens the maker's page from the settings; without one there is no link.
TEST_F(DialogsTest, SiteLinkComesFromTheSettings) {
  for (const std::string address : {std::string(), std::string("https://home.example.org/")}) {
    // The fixture's list outlives one pass of the loop, so it is emptied before each address.
    fOpened.clear();
    MemorySettings settings;
    if (!address.empty()) settings.WriteString(kWebLinkSection, WebLinkKey(0), address);
    std::unique_ptr<TAboutDialog> about(TVMBaseForm::CreateForm<TAboutDialog>(nullptr, &settings));
    about->show();
    EXPECT_EQ(about->llblDomainName->isVisible(), !address.empty()) << address;
    // The label's text is the address itself, and is empty when none is set.
    EXPECT_EQ(about->llblDomainName->text().toStdString(), address);
    // A click is a press and a release at the same point; the release names the left button but
    // reports none still held. Both are sent directly to the label, so even the hidden one gets a
    // click and must open nothing.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(about->llblDomainName, &press);
    QApplication::sendEvent(about->llblDomainName, &release);
    EXPECT_EQ(fOpened, address.empty() ? std::vector<std::string>{} : std::vector<std::string>{address});
  }
}

TEST_F(DialogsTest, CrashButtonNeedsTheDebugSwitch) {
  std::unique_ptr<TAboutDialog> about(TVMBaseForm::CreateForm<TAboutDialog>());
  about->show();
  // The debug switch must be off at the start, or the first check below would prove nothing.
  ASSERT_FALSE(TAbstractAboutDialog::CrashButtonAllowed());
  Type(about.get(), "73");
  EXPECT_FALSE(about->sbCrash->isVisible());

  TAbstractAboutDialog::SetDebugSwitch(true);
  // The sequence is 7 then 3; here the 4 breaks it, so the 3 does not count.
  Type(about.get(), "743");  // any key between the two resets the sequence
  EXPECT_FALSE(about->sbCrash->isVisible());
  Type(about.get(), "4");
  EXPECT_FALSE(about->sbCrash->isVisible());
  // A repeated 7 does not spoil the sequence: the second one is still followed directly by 3.
  Type(about.get(), "773");
  EXPECT_TRUE(about->sbCrash->isVisible());
  // The button's error becomes a handled error report, and the dialog goes on.
  const int32_t reports = TExceptionHandler::ErrorCount();
  about->sbCrash->click();
  EXPECT_EQ(TExceptionHandler::ErrorCount(), reports + 1);
  EXPECT_TRUE(about->isVisible());
  // The switch is static and would stay on for later tests in the same process.
  TAbstractAboutDialog::SetDebugSwitch(false);
}

}  // namespace
}  // namespace vm::app
