#include "proxy/ferrywick/fontchangenotifier.h"

#include <string>

#include "platform/namedpipe.h"

namespace vm {

TFontChangeNotifier::TFontChangeNotifier(TNote aNote) : fNote(std::move(aNote)) {
  fListener = platform::FontChangeListener::Open(
      [this](bool aKnown, uint32_t aSenderUid) { Received(aKnown, aSenderUid); }, fListenError);
}

TFontChangeNotifier::~TFontChangeNotifier() {
  Disable();
  fListener.reset();  // joins the listener's thread
}

void TFontChangeNotifier::Enable(THandler aHandler) {
  std::lock_guard g(fLock);
  fHandler = std::move(aHandler);
}

void TFontChangeNotifier::Disable() {
  std::lock_guard g(fLock);
  fHandler = nullptr;
}

bool TFontChangeNotifier::Enabled() {
  std::lock_guard g(fLock);
  return static_cast<bool>(fHandler);
}

void TFontChangeNotifier::Received(bool aKnown, uint32_t aSenderUid) {
  std::lock_guard g(fLock);
  if (!fHandler) return;
  if (!aKnown || aSenderUid != platform::CurrentUserId()) {
    if (fNote)
      fNote("font change ignored: sender is not this user (user " +
            (aKnown ? std::to_string(aSenderUid) : std::string("unknown")) + ")");
    return;
  }
  fHandler();
  if (fNote) fNote("font change passed on");
}

}  // namespace vm
