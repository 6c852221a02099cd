#pragma once
// Drives modal windows in offscreen tests: the action runs on the main thread as soon as a modal
// window other than the one given is up (looked for on every turn of the event loop that runs it).
#include <QString>
#include <functional>

class QWidget;

namespace vm::testing {

void WhenModalAppears(std::function<void(QWidget* aModal)> aAction, QWidget* aExcept = nullptr);
// Clicks the button of the next modal window whose text is aText (its '&' ignored); the window's
// text (a message box's message) goes to *aMessage when given.
void ClickInNextModal(const QString& aText, QString* aMessage = nullptr, QWidget* aExcept = nullptr);

}  // namespace vm::testing
