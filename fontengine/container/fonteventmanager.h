#pragma once
// The listener registry of a font container and the dispatcher of its change events. Reports of
// one batch sit in a begin/end bracket so that listeners can defer their redraw to its end; only
// the outermost bracket reaches the listeners. Listeners are registered without ownership and
// hear each report newest first; the list is read afresh at each step, so a listener may remove
// itself while it is being notified. Everything runs on the main thread.
#include <cstdint>
#include <vector>

#include "common/utils/exceptions.h"
#include "fontengine/core/fontenums.h"

namespace vm::fe {

class TGlyphContainer;
class TFontContainerEventManager;

enum TFontChangeState : uint8_t { fsSettings, fsIndexes, fsEncoding, fsOpenTypeFeatures, fsOptions, fsValidation, fsMasters, fsAxes };
using TFontChangeStates = TFlagSet<TFontChangeState>;

// The glyphs an event concerns; the list never owns them.
using TGlyphListRef = std::vector<TGlyphContainer*>;

class IFontContainerEventListener {
 public:
  virtual ~IFontContainerEventListener() = default;
  virtual void BeginDispatch(TFontContainerEventManager* aSender) = 0;
  virtual void EndDispatch(TFontContainerEventManager* aSender) = 0;
  virtual void FontChanged(TFontContainerEventManager* aSender, TFontChangeStates aStates) = 0;
  virtual void GlyphsInserted(TFontContainerEventManager* aSender, const TGlyphListRef& aGlyphs) = 0;
  virtual void GlyphsChanged(TFontContainerEventManager* aSender, const TGlyphListRef& aGlyphs) = 0;
  virtual void GlyphsDeleted(TFontContainerEventManager* aSender, const TGlyphListRef& aGlyphs) = 0;
  virtual void GlyphPropertiesChanged(TFontContainerEventManager* aSender, const TGlyphListRef& aGlyphs) = 0;
  virtual void GlyphOutlineSelectionChanged(TFontContainerEventManager* aSender, const TGlyphListRef& aGlyphs) = 0;
  virtual void GlyphSyncSelection(TFontContainerEventManager* aSender) = 0;
};

class TFontContainerEventManager : public TObjectEx {
 public:
  static constexpr std::string_view kClassName = "TFontContainerEventManager";
  std::string_view ClassName() const override { return kClassName; }

  ~TFontContainerEventManager() override;
  // Appends (no duplicate test); removes the first occurrence (nothing when absent).
  void AddListener(IFontContainerEventListener* aListener) { fListeners.push_back(aListener); }
  void RemoveListener(IFontContainerEventListener* aListener);
  int32_t ListenerCount() const { return static_cast<int32_t>(fListeners.size()); }
  int32_t UpdateCount() const { return fUpdateCount; }

  void BeginDispatch();
  void EndDispatch();
  void DispatchFontChanged(TFontChangeStates aStates);
  void DispatchGlyphsInserted(const TGlyphListRef& aGlyphs);
  void DispatchGlyphsChanged(const TGlyphListRef& aGlyphs);
  void DispatchGlyphsDeleted(const TGlyphListRef& aGlyphs);
  void DispatchGlyphPropertiesChanged(const TGlyphListRef& aGlyphs);
  void DispatchGlyphOutlineSelectionChanged(const TGlyphListRef& aGlyphs);
  void DispatchGlyphSyncSelection();

 private:
  // Calls aCall on every listener, newest first, inside a bracket of its own.
  template <class F>
  void Notify(F aCall);
  void CheckMainThread() const;

  int32_t fUpdateCount = 0;
  std::vector<IFontContainerEventListener*> fListeners;  // not owned
};

}  // namespace vm::fe
