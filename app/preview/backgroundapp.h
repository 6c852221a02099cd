#pragma once
// Adding a character to the application behind the main window (the character grid's action): a
// backend finds the window that would receive it, the user confirms that window (never one picked
// by stacking order alone), and only then is the text typed there. The default backend of this
// platform finds no target window, so the action stops silently.
#include <memory>
#include <string>

namespace vm::app {

class IBackgroundApplication {
 public:
  virtual ~IBackgroundApplication() = default;
  // The title of the window that would receive the text; false when there is none.
  virtual bool FindTarget(std::string& aTitle) = 0;
  // Asks the user whether aTitle is the window meant.
  virtual bool ConfirmTarget(const std::string& aTitle) = 0;
  virtual void TypeText(const std::u16string& aText) = 0;
};

// The backend in use (the default one unless a test or a platform set another).
IBackgroundApplication& BackgroundApplication();
void SetBackgroundApplication(std::unique_ptr<IBackgroundApplication> aBackend);

// Types aText into the confirmed target; false (and nothing typed) without a target or without
// the user's confirmation.
bool AddToBackgroundApplication(const std::u16string& aText, IBackgroundApplication& aBackend = BackgroundApplication());

}  // namespace vm::app
