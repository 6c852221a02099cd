/*
 * Holds the backend in use in a function-local static and runs the steps find, confirm and type
 * against the backend the caller passes. A false from either of the first two ends the run before
 * anything is typed.
 */
#include "app/preview/backgroundapp.h"

namespace vm::app {

namespace {

// No window system interface for typing into another program here: there is never a target.
class TNoBackgroundApplication final : public IBackgroundApplication {
 public:
  bool FindTarget(std::string&) override { return false; }
  bool ConfirmTarget(const std::string&) override { return false; }
  void TypeText(const std::u16string&) override {}
};

std::unique_ptr<IBackgroundApplication>& Backend() {
  static std::unique_ptr<IBackgroundApplication> backend = std::make_unique<TNoBackgroundApplication>();
  return backend;
}

}  // namespace

IBackgroundApplication& BackgroundApplication() { return *Backend(); }

void SetBackgroundApplication(std::unique_ptr<IBackgroundApplication> aBackend) {
  // Null brings back the default, so BackgroundApplication has an object to dereference. A
  // reference taken from it earlier dies with the replaced backend.
  Backend() = aBackend ? std::move(aBackend) : std::make_unique<TNoBackgroundApplication>();
}

bool AddToBackgroundApplication(const std::u16string& aText, IBackgroundApplication& aBackend) {
  if (aText.empty()) return false;
  std::string title;
  if (!aBackend.FindTarget(title)) return false;
  if (!aBackend.ConfirmTarget(title)) return false;
  aBackend.TypeText(aText);
  return true;
}

}  // namespace vm::app
