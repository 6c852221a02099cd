/*
 * Polls for the active modal widget with zero-interval timers, which also fire inside the nested
 * event loop a modal runs, so a test sets up its answer before the call that blocks.
 */
#include "app/tests/modaldriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace vm::testing {

void WhenModalAppears(std::function<void(QWidget*)> aAction, QWidget* aExcept) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, aAction, aExcept] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == aExcept || !modal->isVisible()) return;
    // Stopped before the action: one that runs the event loop would otherwise be entered again for
    // the same window.
    timer->stop();
    timer->deleteLater();
    aAction(modal);
  });
  timer->start();
}

void ClickInNextModal(const QString& aText, QString* aMessage, QWidget* aExcept) {
  WhenModalAppears(
      [aText, aMessage](QWidget* aModal) {
        if (auto* box = qobject_cast<QMessageBox*>(aModal); box && aMessage) *aMessage = box->text();
        for (QAbstractButton* button : aModal->findChildren<QAbstractButton*>()) {
          if (button->isVisible() && button->text().remove('&') == QString(aText).remove('&')) {
            button->click();
            return;
          }
        }
        // No visible button matched: closing lets a blocking exec() return instead of hanging the
        // test.
        aModal->close();
      },
      aExcept);
}

TModalWatch::TModalWatch() : fTimer(std::make_unique<QTimer>()) {
  fTimer->setInterval(0);
  QObject::connect(fTimer.get(), &QTimer::timeout, [this] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    // A window that refuses to close is counted again at the next timeout.
    ++fCount;
    modal->close();
  });
  fTimer->start();
}

TModalWatch::~TModalWatch() = default;

}  // namespace vm::testing
