/*
 * Turns the data received for one font into a Qt application font and back out again. Load picks a
 * route by font type: Type 1 fonts are registered from their outline file, single-face fonts from
 * a renamed copy where renaming is allowed, and the rest from their bytes under their own family
 * names. The name to draw with ends up in FullFontNameLoad, which GetQueryStatus hands out only
 * once the item is ready. Load raises or returns false on failure and leaves Status to the caller,
 * while Unload sets it back to queued.
 */
#include "app/typara/fontcache/item.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <filesystem>

#include "app/utils/lightfont.h"
#include "platform/clock.h"

namespace vm::typara {

namespace {
// Atomic because several workers may be naming fonts at the same time.
std::atomic<uint32_t> gLoadNameCounter{0};

bool SingleSfnt(app::TFontType aType) {
  return aType == app::TFontType::ftTrueType_Obsolete || aType == app::TFontType::ftOpenTypeTT ||
         aType == app::TFontType::ftOpenTypeCFF;
}

std::string LowerExtension(const std::filesystem::path& aPath) {
  std::string ext = aPath.extension().string();
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

bool OutlineExtension(const std::string& aExt) { return aExt == ".pfb" || aExt == ".pfa" || aExt == ".t1"; }
}  // namespace

std::string_view FontCacheItemStatusText(TFontCacheItemStatus aStatus) {
  switch (aStatus) {
    case TFontCacheItemStatus::fcisRequested: return "Requested";
    case TFontCacheItemStatus::fcisQueued: return "Queued";
    case TFontCacheItemStatus::fcisReady: return "Ready";
    case TFontCacheItemStatus::fcisError: return "Error";
  }
  return "";
}

// The limits are in milliseconds per character, the unit of RenderSpeed; a value outside the
// enumeration gets the normal limit of 40.
uint32_t FontComplexityLimit(TFontComplexity aComplexity) {
  switch (aComplexity) {
    case TFontComplexity::tfcAcceptInsane: return 1000;
    case TFontComplexity::tfcAcceptMost: return 100;
    case TFontComplexity::tfcAcceptNormal: return 40;
    case TFontComplexity::tfcAcceptFastOnly: return 10;
  }
  return 40;
}

TFontCacheItem::TFontCacheItem(uint32_t aCollectionId, std::string aFullFontName, app::TFontType aFontType)
    : CollectionId(aCollectionId), FullFontNameOrg(std::move(aFullFontName)), FontType(aFontType) {}

TFontCacheItem::~TFontCacheItem() {
  Clear();
  Unload();
}

TFontCacheQueryInfo TFontCacheItem::Ref() {
  ++fLockCount;
  return GetQueryStatus();
}

TFontCacheQueryInfo TFontCacheItem::GetQueryStatus(uint32_t aMaxSpeed) const {
  TFontCacheQueryInfo info;
  switch (Status) {
    case TFontCacheItemStatus::fcisRequested:
    case TFontCacheItemStatus::fcisQueued: info.Status = TFontCacheQueryStatus::cqrNotCachedPending; break;
    case TFontCacheItemStatus::fcisReady:
      // A speed equal to the limit still passes: with a limit of 40, a font at 40 is cached and
      // one at 41 is slow. With the default limit no font is slow.
      info.Status = RenderSpeed > aMaxSpeed ? TFontCacheQueryStatus::cqrCachedButSlow : TFontCacheQueryStatus::cqrCached;
      info.FullNameLoad = FullFontNameLoad;
      break;
    case TFontCacheItemStatus::fcisError: info.Status = TFontCacheQueryStatus::cqrNotCachedFailure; break;
  }
  return info;
}

std::string TFontCacheItem::NextLoadName(uint32_t aCollectionId) {
  // The counter makes the name new on each load, so a font loaded again does not share a family
  // with its earlier registration. The first load in the process, of font 42, gives "TMP42R1".
  return "TMP" + std::to_string(aCollectionId) + "R" + std::to_string(++gLoadNameCounter);
}

QByteArray TFontCacheItem::RenamedFontData(std::string_view aData, const std::string& aName) {
  QByteArray renamed;
  // The reader asks the callback for a buffer once it knows the size. If it never asks, the result
  // stays empty, which Load takes as leave to register the original bytes.
  app::TSimpleTrueTypeFont::RenameData(std::span(reinterpret_cast<const uint8_t*>(aData.data()), aData.size()), aName,
                                       [&](size_t aSize) {
                                         renamed = QByteArray(static_cast<qsizetype>(aSize), Qt::Uninitialized);
                                         return reinterpret_cast<uint8_t*>(renamed.data());
                                       });
  return renamed;
}

std::string TFontCacheItem::Type1OutlineFile(const std::string& aPath) {
  namespace fs = std::filesystem;
  // The service names a pair's two files joined by "|" (metrics first): the outline is one of them.
  if (const size_t bar = aPath.find('|'); bar != std::string::npos) {
    const std::string first = aPath.substr(0, bar), second = aPath.substr(bar + 1);
    // For "a.pfm|a.pfb" this returns "a.pfb". When the second file is not an outline, the first is
    // examined alone, including a search of its directory.
    if (OutlineExtension(LowerExtension(second))) return second;
    return Type1OutlineFile(first);
  }
  const fs::path path(aPath);
  if (OutlineExtension(LowerExtension(path))) return aPath;
  std::error_code ec;
  // With ec, a directory that cannot be opened yields an empty loop instead of an exception, and
  // so an empty answer.
  for (const fs::directory_entry& entry : fs::directory_iterator(path.parent_path(), ec)) {
    const fs::path& other = entry.path();
    if (other.stem() == path.stem() && OutlineExtension(LowerExtension(other)) && entry.is_regular_file(ec)) {
      return other.string();
    }
  }
  return {};
}

void TFontCacheItem::TakeFamily() {
  const QStringList families = QFontDatabase::applicationFontFamilies(ResHandle);
  const QString full = QString::fromStdString(FullFontNameOrg);
  // A collection registers every face: the longest family that begins the requested name, else
  // the first.
  QString family;
  for (const QString& f : families) {
    // For "Foo Sans Bold" with the families "Foo" and "Foo Sans", the longer "Foo Sans" wins;
    // "Foo" alone could draw another face of the collection.
    if (full.startsWith(f) && f.size() > family.size()) family = f;
  }
  if (family.isEmpty() && !families.isEmpty()) family = families.first();
  FullFontNameLoad = family.toStdString();
}

bool TFontCacheItem::RegisterData(QByteArray aData, bool aKeepName) {
  ResHandle = QFontDatabase::addApplicationFontFromData(aData);
  if (ResHandle < 0) return false;
  // Qt gives an id only for data of which it registered a family, so a renamed font needs no
  // second look at the database (each look waits for the other workers' registrations).
  if (!aKeepName) {
    // An id without any family gives no name to draw with, so the registration is undone and
    // reported as a failure.
    if (QFontDatabase::applicationFontFamilies(ResHandle).isEmpty()) {
      QFontDatabase::removeApplicationFont(ResHandle);
      ResHandle = -1;
      return false;
    }
    TakeFamily();
  }
  // Kept only after success; DrawSample later reads these bytes through RegisteredData.
  fRegisteredData = std::move(aData);
  return true;
}

bool TFontCacheItem::Load(const std::function<void()>& aBeforeQt) {
  const auto beforeQt = [&] {
    if (aBeforeQt) aBeforeQt();
  };
  FullFontNameLoad = FullFontNameOrg;
  if (fLoaded || ResHandle >= 0) return true;
  if (Preview == nullptr || Preview->Count() == 0) return false;
  const TFontPreview& preview = (*Preview)[0];
  if (FontType == app::TFontType::ftPostScript) {
    // A Type 1 font is usable only when its preview arrived as a path. Its Memory stays 0, so it
    // adds nothing to the pool's total.
    ResPath = preview.ByPath() ? Type1OutlineFile(preview.ResPath()) : std::string();
    if (ResPath.empty()) return false;
    beforeQt();
    ResHandle = QFontDatabase::addApplicationFont(QString::fromStdString(ResPath));
    if (ResHandle < 0) return false;
    TakeFamily();
    fLoaded = true;
    return true;
  }
  if (preview.ResSize() <= 0 || preview.ResBlob() == nullptr) return false;
  // Only a view into Preview, which must therefore stay in place until the bytes are renamed or
  // copied below.
  const std::string_view data(reinterpret_cast<const char*>(preview.ResBlob()), static_cast<size_t>(preview.ResSize()));
  bool registered;
  if (SingleSfnt(FontType)) {
    // Data the light reader cannot read (truncated, damaged) is not handed to Qt.
    const std::string loadName = NextLoadName(CollectionId);
    // Runs before beforeQt so that the wait for the breadcrumb overlaps the renaming. Unreadable
    // data raises here and the job records a failed load.
    const QByteArray renamed = RenamedFontData(data, loadName);
    beforeQt();
    if (!renamed.isEmpty()) {
      FullFontNameLoad = loadName;
      // The family is already known to be loadName, so RegisterData is told to keep it rather than
      // look it up.
      registered = RegisterData(renamed, true);
      if (!registered) {
        // A renamed font that Qt refuses gets one more try after a tenth of a second before the
        // load fails.
        platform::SleepMs(100);
        registered = RegisterData(renamed, true);
      }
    } else {
      registered = RegisterData(QByteArray(data.data(), static_cast<qsizetype>(data.size())), false);
    }
  } else {
    beforeQt();
    registered = RegisterData(QByteArray(data.data(), static_cast<qsizetype>(data.size())), false);
  }
  if (!registered) return false;
  // Set only after registration, so a failed font adds nothing when FreeJob sums up the memory.
  Memory = static_cast<uint32_t>(preview.ResSize());
  fLoaded = true;
  return true;
}

bool TFontCacheItem::Unload() {
  // The destructor calls this for items in any state; one that never loaded has nothing to
  // unregister.
  if (!fLoaded) return false;
  fLoaded = false;
  Status = TFontCacheItemStatus::fcisQueued;
  // Qt's id is dead once removed, so it is not kept.
  if (ResHandle >= 0) QFontDatabase::removeApplicationFont(ResHandle);
  ResHandle = -1;
  return true;
}

}  // namespace vm::typara
