/*
 * Builds the start-up window and turns the starter's reports into coloured lines of text. The
 * first show event starts the starter; from then on its timer ticks call back into StarterStatus
 * on the same thread, and each report is painted at once. The report ssInvalidStep adds no text
 * but sets the modal result mrOk, which closeEvent demands before it lets the window close. Escape
 * travels the other way: it only raises the starter's abort flag, and the resulting failure comes
 * back as another report.
 */
#include "app/gui/splashscreen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/Ncl/languagehandlers.h"
#include "app/typara/rendererwarmup.h"
#include "common/module/versioninfo.h"
#include "common/utils/messagedialog.h"

namespace vm::app {

namespace {

// The splash picture: our own, a quiet gradient with a band of type-like strokes.
class TSplashPicture final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // Draws twelve strokes whose tops differ but whose bottoms line up: for i % 3 = 0, 1, 2 the
  // heights are 28, 22 and 16 and the tops band - 14, band - 8 and band - 2, so each ends at band
  // + 14.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
    g.setColorAt(1, QColor(0xE8, 0xEE, 0xF6));
    p.fillRect(rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2F, 0x5D, 0x9A, 40));
    const int band = height() / 3;
    for (int i = 0; i < 12; ++i) {
      // Multiplying before dividing keeps the rounding from adding up: at width 500 the last
      // stroke starts from 500 * 11 / 12 = 458, where 500 / 12 * 11 would give 451.
      const int x = width() * i / 12;
      p.drawRoundedRect(QRectF(x + 6, band - 14 + (i % 3) * 6, width() / 16.0, 28 - (i % 3) * 6), 6, 6);
    }
  }
};

}  // namespace

// The widgets made here are raw pointers owned by their Qt parents, so nothing deletes them by
// hand. The starter is made last, when all that its reports write to exists.
TSplashScreen::TSplashScreen(typara::TStarterHooks aHooks, QWidget* aParent) : TModalForm(aParent) {
  setObjectName("SplashScreen");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  ApplySystemFont(this, 0);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  setPalette(palette);
  setAutoFillBackground(true);

  imgSplashImage = new TSplashPicture(this);
  imgSplashImage->setObjectName("imgSplashImage");

  lblAppName = new QLabel("Velmora Typara", imgSplashImage);
  lblAppName->setObjectName("lblAppName");
  lblAppName->setAlignment(Qt::AlignCenter);
  QFont bold = lblAppName->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.6);
  lblAppName->setFont(bold);

  lblSpecialBuild = new QLabel(imgSplashImage);
  lblSpecialBuild->setObjectName("lblSpecialBuild");
  lblSpecialBuild->setAlignment(Qt::AlignCenter);
  QFont boldSmall = lblSpecialBuild->font();
  boldSmall.setBold(true);
  lblSpecialBuild->setFont(boldSmall);
  QPalette red = lblSpecialBuild->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  lblSpecialBuild->setPalette(red);
  lblSpecialBuild->clear();
  lblSpecialBuild->setVisible(false);

  TVersionInfo info;
  ReadOwnVersionInfo(info);
  lblCopyright = new QLabel(ToQ(info.LegalCopyright.empty() ? std::string("Velmora") : info.LegalCopyright),
                            imgSplashImage);
  lblCopyright->setObjectName("lblCopyright");
  lblCopyright->setAlignment(Qt::AlignCenter);
  QPalette grey = lblCopyright->palette();
  grey.setColor(QPalette::WindowText, Qt::darkGray);
  lblCopyright->setPalette(grey);

  Panel1 = new QWidget(imgSplashImage);
  Panel1->setObjectName("Panel1");
  RichEdit1 = new QTextEdit(Panel1);
  RichEdit1->setObjectName("RichEdit1");
  RichEdit1->setReadOnly(true);
  RichEdit1->setFrameShape(QFrame::NoFrame);
  // Without focus the text box takes no key presses, so Escape reaches keyPressEvent of the
  // screen.
  RichEdit1->setFocusPolicy(Qt::NoFocus);
  RichEdit1->setTextInteractionFlags(Qt::NoTextInteraction);
  RichEdit1->setFixedSize(353, 120);
  auto* panelLayout = new QVBoxLayout(Panel1);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->addWidget(RichEdit1);

  auto* inner = new QVBoxLayout(imgSplashImage);
  inner->setContentsMargins(12, 24, 12, 10);
  inner->addWidget(lblAppName);
  inner->addWidget(lblSpecialBuild);
  inner->addStretch(1);
  inner->addWidget(Panel1, 0, Qt::AlignHCenter);
  inner->addStretch(1);
  inner->addWidget(lblCopyright);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(imgSplashImage);
  setFixedSize(480, 320);

  fStarter = std::make_unique<typara::TTyparaStarter>(std::move(aHooks));
  // Has to be set before Start, which reports its first message straight away. The captured
  // pointer stays valid because the screen owns the starter.
  fStarter->SetOnStatus([this](const std::string& aMsg, typara::TStarterStatus aStatus) { StarterStatus(aMsg, aStatus); });
}

// The starter goes first: its timer and its callback lead to the text box, which the base class
// destructor deletes later.
TSplashScreen::~TSplashScreen() { fStarter.reset(); }

void TSplashScreen::showEvent(QShowEvent* aEvent) {
  TModalForm::showEvent(aEvent);
  // A window can be shown more than once; fStarted keeps a second show from starting the steps
  // again.
  if (!fStartOnShow || fStarted) return;
  fStarted = true;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  // Start arms the timer and reports one message; the steps themselves run later, from the event
  // loop.
  fStarter->Start();
  typara::ProbeDirectDrawing();
}

void TSplashScreen::StarterStatus(const std::string& aMsg, typara::TStarterStatus aStatus) {
  using typara::TStarterStatus;
  QTextCursor cursor = RichEdit1->textCursor();
  cursor.movePosition(QTextCursor::End);
  // The busy cursor lasts only while reports are plain information. Override cursors are stacked,
  // hence the loop that pops until none is left.
  if (aStatus != TStarterStatus::ssInfo) {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  }
  QTextCharFormat format;
  format.setFont(RichEdit1->font());
  switch (aStatus) {
    case TStarterStatus::ssInfo:
    case TStarterStatus::ssOops: format.setForeground(QColor(0, 0, 0)); break;
    case TStarterStatus::ssOk: format.setForeground(QColor(0, 128, 0)); break;
    case TStarterStatus::ssFail: format.setForeground(QColor(255, 0, 0)); break;
    case TStarterStatus::ssPause:
      format.setForeground(QRandomGenerator::global()->bounded(100) % 2 ? QColor(128, 0, 128) : QColor(128, 128, 0));
      break;
    // Returns before any text is inserted, so the empty message of this status leaves no line.
    case TStarterStatus::ssInvalidStep: SetModalResult(mrOk); return;
  }
  // The first message uses the block an empty document already has; a new block there would leave
  // a blank line on top.
  if (!RichEdit1->document()->isEmpty()) cursor.insertBlock();
  cursor.insertText(ToQ("- " + aMsg), format);
  RichEdit1->setTextCursor(cursor);
  RichEdit1->verticalScrollBar()->setValue(RichEdit1->verticalScrollBar()->maximum());
  // Several steps can run within one tick without a return to the event loop, so a merely
  // scheduled update would show their messages late.
  RichEdit1->repaint();
}

// Only the starter closes the screen (with OK).
void TSplashScreen::closeEvent(QCloseEvent* aEvent) {
  if (ModalResult() != mrOk) {
    aEvent->ignore();
    return;
  }
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  TModalForm::closeEvent(aEvent);
}

void TSplashScreen::keyPressEvent(QKeyEvent* aEvent) {
  if (aEvent->key() == Qt::Key_Escape) {
    // Takes effect at the starter's next step, and only while its step is below 900; a failure
    // already reported keeps its own course.
    fStarter->Abort();
    return;
  }
  TModalForm::keyPressEvent(aEvent);
}

}  // namespace vm::app
