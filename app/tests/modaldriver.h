#pragma once
// Drives modal windows in offscreen tests: the action runs on the main thread as soon as a modal
// window other than the one given is up (looked for on every turn of the event loop that runs it).
#include <QString>
#include <functional>
#include <memory>

class QTimer;
class QWidget;

namespace vm::testing {

void WhenModalAppears(std::function<void(QWidget* aModal)> aAction, QWidget* aExcept = nullptr);
// Clicks the button of the next modal window whose text is aText (its '&' ignored); the window's
// text (a message box's message) goes to *aMessage when given.
void ClickInNextModal(const QString& aText, QString* aMessage = nullptr, QWidget* aExcept = nullptr);

// While it lives, every modal window that comes up is counted and closed (a question so gets no
// Yes): for a check that an action asks nothing.
class TModalWatch {
 public:
  TModalWatch();
  ~TModalWatch();
  int Count() const { return fCount; }

 private:
  std::unique_ptr<QTimer> fTimer;
  int fCount = 0;
};

}  // namespace vm::testing
