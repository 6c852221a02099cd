#pragma once
// One font of the font cache: the data the service sent for it, the Qt application font it was
// registered as, and its state. The pool's list lock guards fLockCount, Touched and Status; while
// an item is queued its worker alone writes the registration fields.
#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/fonttypes/fonttypes.h"
#include "app/typara/fontcache/types.h"
#include "common/tallowmere/previewgenerator.h"
#include "common/utils/exceptions.h"

namespace vm::typara {

VM_EXCEPTION(ETyparaFontCacheException, Exception);

class TFontCacheItem : public TObjectEx {
  VM_CLASS(TFontCacheItem, ETyparaFontCacheException)
  std::string_view LogTagName() const override { return "FontCache"; }

  TFontCacheItem(uint32_t aCollectionId, std::string aFullFontName, app::TFontType aFontType);
  // Frees the data and unregisters the font.
  ~TFontCacheItem() override;

  // Frees the received data and the registered bytes kept for the probe.
  void Clear() {
    Preview.reset();
    fRegisteredData.clear();
  }
  TFontCacheQueryInfo Ref();
  void Unref() { --fLockCount; }
  int32_t LockCount() const { return fLockCount; }
  // Registers the font with Qt's font database for this process; false when it cannot be.
  // aBeforeQt runs before Qt is first handed the font (not at all when the data is refused
  // before).
  bool Load(const std::function<void()>& aBeforeQt = {});
  // Unregisters the font (when registered) and marks the item queued; true when it was registered.
  bool Unload();
  // aMaxSpeed: a ready font drawing slower than this many milliseconds per character is slow.
  TFontCacheQueryInfo GetQueryStatus(uint32_t aMaxSpeed = UINT32_MAX) const;
  bool Loaded() const { return fLoaded; }
  // The bytes registered from memory, for the render-speed probe; empty when the font was
  // registered from its file (ResPath), is not loaded or has been cleared.
  std::span<const uint8_t> RegisteredData() const {
    if (!fLoaded) return {};
    return {reinterpret_cast<const uint8_t*>(fRegisteredData.constData()), static_cast<size_t>(fRegisteredData.size())};
  }

  // The temporary name "TMP<id>R<n>", n from a process-wide counter starting at 1.
  static std::string NextLoadName(uint32_t aCollectionId);
  // aData renamed to aName by the light sfnt reader, in the one buffer Qt is handed; empty when
  // its name may not be changed. Raises when the data cannot be read.
  static QByteArray RenamedFontData(std::string_view aData, const std::string& aName);
  // The outline file of a Type 1 font given by any of its files: aPath itself when it is an
  // outline (.pfb, .pfa, .t1), else the file beside it with the same stem and an outline
  // extension (any case); empty when there is none.
  static std::string Type1OutlineFile(const std::string& aPath);

  const uint32_t CollectionId;
  const std::string FullFontNameOrg;
  std::string FullFontNameLoad;
  const app::TFontType FontType;
  int ResHandle = -1;  // the Qt application font id; -1 none
  std::string ResPath;
  uint32_t Memory = 0;  // bytes registered from memory
  TFontCacheItemStatus Status = TFontCacheItemStatus::fcisRequested;
  int32_t Touched = 0;
  uint32_t RenderSpeed = 0;  // milliseconds per character
  std::unique_ptr<TFontPreviewList> Preview;  // the answer holding the data, until loaded
  int32_t PreviewId = 0;

 private:
  // Registers aData (Qt shares the buffer); the family Qt lists for it goes to FullFontNameLoad
  // unless aKeepName.
  bool RegisterData(QByteArray aData, bool aKeepName);
  // The family to draw with among the families Qt registered for ResHandle.
  void TakeFamily();

  int32_t fLockCount = 0;
  bool fLoaded = false;
  QByteArray fRegisteredData;  // shares Qt's copy of the registered bytes; until Clear
};

}  // namespace vm::typara
