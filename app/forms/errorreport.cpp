/*
 * Builds and runs the modal window that ends the application after a fatal error. Report creates
 * it, Prepare fills in caption, code and message, WatchService starts the polling, and ShowModal
 * then holds the caller. The button and the service watch meet in btnCloseClick, which stores the
 * restart choice, sets the modal result and terminates the application. The modal result is the
 * state they share: while it is mrNone the watch keeps looking and a close request is refused,
 * unless the application is already terminating.
 */
#include "app/forms/errorreport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMainWindow>
#include <QVBoxLayout>
#include <memory>

#include "app/Ncl/languagehandlers.h"
#include "app/typara/appterminate.h"
#include "app/utils/helpfiles.h"
#include "common/Ncl/System.h"
#include "common/utils/messagedialog.h"

namespace vm::app {

namespace {
// The dialog's colours: pink face, lighter pink memo, red frame and title.
const QColor kFaceColour(0xFF, 0xCC, 0xCC);  // 13421823 = $CCCCFF (BGR)
const QColor kMemoColour(0xFF, 0xE0, 0xE0);  // 14737663 = $E0E0FF (BGR)
}  // namespace

// Both hooks can be replaced or emptied, so their callers test them before the call.
std::function<void(int32_t)> TErrorReport::OnHelp = [](int32_t aHelpContext) { OpenHelpTopic(aHelpContext); };
std::function<void()> TErrorReport::OnReport;

TErrorReport::TErrorReport(QWidget* aParent) : TModalForm(aParent) {
  setObjectName("ErrorReport");
  setWindowTitle("Error");
  // Above Typara's own windows (it belongs to the main window), not above other programs': the
  // user may have to reach Dalewright's Start button and its dialogs behind it.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  ApplySystemFont(this, 0);
  // Applying the system font resets the face colour: the pink comes after it.
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kFaceColour);
  palette.setColor(QPalette::Button, kFaceColour);
  palette.setColor(QPalette::WindowText, Qt::black);
  palette.setColor(QPalette::ButtonText, Qt::black);
  palette.setColor(QPalette::Text, Qt::black);
  palette.setColor(QPalette::Base, kMemoColour);
  setPalette(palette);
  setAutoFillBackground(true);

  Shape2 = new QFrame(this);
  Shape2->setObjectName("Shape2");
  // The dialog keeps its own colours whatever the theme: pink face, red frame and title, black text.
  Shape2->setStyleSheet(
      "QFrame#Shape2 { border: 1px solid red; background: #FFCCCC; }"
      "QLabel#lblOops { color: red; }"
      "QCheckBox#cbRestartTypara { color: black; }"
      "QPlainTextEdit#mmoErrorMsg { background: #FFE0E0; color: black; }");

  lblOops = new QLabel("OOPS!", Shape2);
  lblOops->setObjectName("lblOops");
  QFont big = lblOops->font();
  big.setPixelSize(40);
  big.setBold(true);
  lblOops->setFont(big);
  QPalette red = lblOops->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  lblOops->setPalette(red);

  mmoErrorMsg = new QPlainTextEdit(Shape2);
  mmoErrorMsg->setObjectName("mmoErrorMsg");
  mmoErrorMsg->setReadOnly(true);
  mmoErrorMsg->setFrameShape(QFrame::NoFrame);
  mmoErrorMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmoErrorMsg->setMinimumSize(480, 160);

  cbRestartTypara = new QCheckBox("Restart Typara", Shape2);
  cbRestartTypara->setObjectName("cbRestartTypara");
  cbRestartTypara->setChecked(true);
  btnHelp = new QPushButton("Help", Shape2);
  btnHelp->setObjectName("btnHelp");
  // Stays hidden until SetErrorCode shows it for ecDiskFull, the one code that gets the button.
  btnHelp->setVisible(false);
  btnClose = new QPushButton("Close Typara", Shape2);
  btnClose->setObjectName("btnClose");
  SetDefaultButton(btnClose);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cbRestartTypara);
  buttons->addStretch();
  buttons->addWidget(btnHelp);
  buttons->addWidget(btnClose);
  auto* inner = new QVBoxLayout(Shape2);
  inner->setContentsMargins(16, 8, 16, 12);
  inner->addWidget(lblOops);
  inner->addWidget(mmoErrorMsg, 1);
  inner->addLayout(buttons);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(Shape2);
  resize(534, 320);

  connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
  connect(btnHelp, &QPushButton::clicked, this, [] {
    if (OnHelp) OnHelp(kErrorHelpContext);
  });
}

void TErrorReport::SetErrorCode(TVMKDSErrorCode aCode) {
  fErrorCode = aCode;
  btnHelp->setVisible(aCode == ecDiskFull);
}

void TErrorReport::Prepare(TVMKDSErrorCode aCode, const std::string& aMessage) {
  setWindowTitle(ToQ("Error - " + TSystemUtils::AppName() + " version " + TSystemUtils::AppVersion() + " (64-bit)"));
  SetErrorCode(aCode);
  std::string text = aMessage;
  if (aCode != ecUnknown) text += "\r\n\r\nClick the help button for more information about this error.";
  mmoErrorMsg->setPlainText(ToQ(text));
}

// An empty check leaves the dialog unwatched. A second call reuses the timer, which is a child of
// the dialog and goes with it.
void TErrorReport::WatchService(TServiceCheck aServiceCheck, int64_t aLostService) {
  fServiceCheck = std::move(aServiceCheck);
  if (!fServiceCheck) return;
  // Seeded before the first look, so that even the first answer is compared with the lost service
  // and not taken as the starting point.
  if (aLostService > 0) fFirstService = aLostService;
  if (fServiceTimer == nullptr) {
    fServiceTimer = new QTimer(this);
    fServiceTimer->setInterval(500);
    connect(fServiceTimer, &QTimer::timeout, this, [this] { CheckService(); });
  }
  fServiceTimer->start();
  // Looks at once, not 500 ms later, so a service that is away right now is noted even if it
  // returns before the first tick.
  CheckService();
}

// Decides from two looks whether the service was started again. With 4120 found first, the answers
// 0 and then 4120 end the application because the service was away; 5008 ends it straight away
// because the process differs. An answer of -1 never counts as another process, since both ids
// must be above 0, but after a 0 it does count as a return.
void TErrorReport::CheckService() {
  if (!fServiceCheck || ModalResult() != mrNone) return;
  const int64_t service = fServiceCheck();
  if (!fFirstService) fFirstService = service;
  if (service == 0) {
    fServiceWasAway = true;
    return;
  }
  const bool another = service > 0 && *fFirstService > 0 && service != *fFirstService;
  // Unticked, the timer keeps running and fServiceWasAway keeps its value, so ticking the box
  // later lets the next look close the dialog.
  if ((!fServiceWasAway && !another) || !cbRestartTypara->isChecked()) return;
  fServiceTimer->stop();
  btnCloseClick();
}

void TErrorReport::Report(TVMKDSErrorCode aCode, const std::string& aMessage, TServiceCheck aServiceCheck,
                          int64_t aLostService) {
  // The program's main window, when it has one on the screen, owns the dialog.
  QWidget* owner = nullptr;
  // With several visible main windows the last one in Qt's list becomes the owner; with none the
  // dialog has no parent.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w) && w->isVisible()) owner = w;
  // The unique_ptr frees the dialog when Report returns, also when it has an owner.
  std::unique_ptr<TErrorReport> form(TVMBaseForm::CreateForm<TErrorReport>(owner));
  if (OnReport) OnReport();
  form->Prepare(aCode, aMessage);
  form->WatchService(std::move(aServiceCheck), aLostService);
  form->ShowModal();
}

// The restart wish is stored before the termination starts, and the modal result is set first so
// that closeEvent lets the window go and CheckService does nothing more.
void TErrorReport::btnCloseClick() {
  typara::SetRestartRequested(cbRestartTypara->isChecked());
  SetModalResult(mrOk);
  typara::TerminateApplication();
}

// "Close Typara" is the only way out.
void TErrorReport::closeEvent(QCloseEvent* aEvent) {
  if (ModalResult() == mrNone && !typara::ApplicationTerminated()) {
    aEvent->ignore();
    return;
  }
  TModalForm::closeEvent(aEvent);
}

void TErrorReport::keyPressEvent(QKeyEvent* aEvent) {
  // Swallowed before the base form sees it, so Escape cannot dismiss the dialog past
  // btnCloseClick.
  if (aEvent->key() == Qt::Key_Escape) return;
  TModalForm::keyPressEvent(aEvent);
}

}  // namespace vm::app
