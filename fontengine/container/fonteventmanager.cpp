/*
 * Delivers a font container's change events to its registered listeners. Each dispatch method
 * wraps one listener call in a lambda and hands it to Notify, which opens a bracket, walks the
 * list from its end and closes the bracket. All brackets share the depth in fUpdateCount, and
 * listeners hear only its steps from 0 to 1 and back to 0. Two dispatches inside an outer bracket
 * therefore reach them as one begin, two reports and one end.
 */
#include "fontengine/container/fonteventmanager.h"

#include <algorithm>

#include "platform/thread.h"

namespace vm::fe {

TFontContainerEventManager::~TFontContainerEventManager() {
  Check(fListeners.empty(), "Not all listeners of TFontContainerEventManager have unregistered!");
}

void TFontContainerEventManager::RemoveListener(IFontContainerEventListener* aListener) {
  const auto it = std::find(fListeners.begin(), fListeners.end(), aListener);
  if (it != fListeners.end()) fListeners.erase(it);
}

// The thread matters only once somebody listens; with an empty list the test is skipped.
void TFontContainerEventManager::CheckMainThread() const {
  if (!fListeners.empty()) Check(vm::platform::IsMainThread(), "Dispatching must be performed in main thread context!");
}

template <class F>
void TFontContainerEventManager::Notify(F aCall) {
  BeginDispatch();
  try {
    // Read by position at each step: a listener may remove itself meanwhile.
    for (size_t i = fListeners.size(); i-- > 0;) {
      // If a listener removes itself at i, only entries already called move down, so none is
      // missed. When several are removed in one call, i may lie past the new end and is passed
      // over.
      if (i >= fListeners.size()) continue;
      aCall(fListeners[i]);
    }
  } catch (...) {
    // Restores the depth before the exception travels on. Left raised, it would never return to 0,
    // and listeners would wait for an end that does not come.
    EndDispatch();
    throw;
  }
  EndDispatch();
}

void TFontContainerEventManager::BeginDispatch() {
  if (fUpdateCount++ != 0) return;
  CheckMainThread();
  for (size_t i = fListeners.size(); i-- > 0;)
    if (i < fListeners.size()) fListeners[i]->BeginDispatch(this);
}

void TFontContainerEventManager::EndDispatch() {
  // An unmatched end is reported and leaves the depth at 0.
  if (!Check(fUpdateCount != 0, "Begin-End Dispatch out of order!")) return;
  if (--fUpdateCount != 0) return;
  CheckMainThread();
  for (size_t i = fListeners.size(); i-- > 0;)
    if (i < fListeners.size()) fListeners[i]->EndDispatch(this);
}

void TFontContainerEventManager::DispatchFontChanged(TFontChangeStates aStates) {
  Notify([&](IFontContainerEventListener* l) { l->FontChanged(this, aStates); });
}
void TFontContainerEventManager::DispatchGlyphsInserted(const TGlyphListRef& aGlyphs) {
  Notify([&](IFontContainerEventListener* l) { l->GlyphsInserted(this, aGlyphs); });
}
void TFontContainerEventManager::DispatchGlyphsChanged(const TGlyphListRef& aGlyphs) {
  Notify([&](IFontContainerEventListener* l) { l->GlyphsChanged(this, aGlyphs); });
}
void TFontContainerEventManager::DispatchGlyphsDeleted(const TGlyphListRef& aGlyphs) {
  Notify([&](IFontContainerEventListener* l) { l->GlyphsDeleted(this, aGlyphs); });
}
void TFontContainerEventManager::DispatchGlyphPropertiesChanged(const TGlyphListRef& aGlyphs) {
  Notify([&](IFontContainerEventListener* l) { l->GlyphPropertiesChanged(this, aGlyphs); });
}
void TFontContainerEventManager::DispatchGlyphOutlineSelectionChanged(const TGlyphListRef& aGlyphs) {
  Notify([&](IFontContainerEventListener* l) { l->GlyphOutlineSelectionChanged(this, aGlyphs); });
}
void TFontContainerEventManager::DispatchGlyphSyncSelection() {
  Notify([&](IFontContainerEventListener* l) { l->GlyphSyncSelection(this); });
}

}  // namespace vm::fe
