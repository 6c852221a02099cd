#include "app/preview/fontloader.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "common/utils/garbagecollector.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/variations/vardatatypes.h"

namespace vm::app {

namespace {

// A container on its way to the garbage collector.
class TCollectedContainer final : public TObjectEx {
 public:
  explicit TCollectedContainer(std::unique_ptr<fe::TFontContainer> aContainer) : fContainer(std::move(aContainer)) {}

 private:
  std::unique_ptr<fe::TFontContainer> fContainer;
};

}  // namespace

// What the posted call reaches: OnLoaded is looked up when the call runs on the GUI thread, so a
// loader released meanwhile (OnLoaded cleared first) is never called back.
struct TFontLoader::TNotice {
  TFontLoader* Loader = nullptr;
};

TFontLoader::TFontLoader() : fNotice(std::make_shared<TNotice>()) { fNotice->Loader = this; }

TFontLoader::~TFontLoader() {
  fTerminated = true;
  if (fThread.joinable()) fThread.join();
}

void TFontLoader::InitStream(const uint8_t* aData, size_t aSize) {
  fSharedBytes.reset();
  fSharedSize = 0;
  fBytes.assign(aData, aData + aSize);
}

void TFontLoader::InitStream(std::shared_ptr<const uint8_t[]> aBytes, size_t aSize) {
  std::vector<uint8_t>().swap(fBytes);
  fSharedSize = aBytes ? aSize : 0;
  fSharedBytes = std::move(aBytes);
}

void TFontLoader::Start() {
  if (fThread.joinable() || fFinished) return;
  fThread = std::thread([this] { Execute(); });
}

std::unique_ptr<fe::TFontContainer> TFontLoader::TakeFontContainer() { return std::move(fFontContainer); }

void TFontLoader::Execute() {
  auto container = std::make_unique<fe::TFontContainer>();
  try {
    // The stream is given up to the import. Over shared bytes it is a view of them: the font reads
    // its CFF table and the tables it keeps as bytes where they lie and keeps the bytes' owner for
    // them. Over a private copy the font reads its CFF table in the stream's bytes and keeps them.
    std::shared_ptr<fe::TMemoryStream> stream;
    if (fSharedBytes) {
      const std::span<const uint8_t> bytes(fSharedBytes.get(), fSharedSize);
      stream = std::make_shared<fe::TMemoryStream>(bytes, std::shared_ptr<const void>(std::move(fSharedBytes)));
    } else {
      stream = std::make_shared<fe::TMemoryStream>(std::move(fBytes));
    }
    fe::TOpenTypeImporter importer(*container);
    importer.SetIsReadOnly(true);  // the layout features serve shaping only
    importer.SetFixGlyphNames(fe::fgnNever);
    // A static font's glyphs stay pending: the preview reads the outline and metrics of each
    // glyph it shapes or draws on its first use (on the GUI thread, which owns the container by
    // then), and the other glyphs are never decoded. The same holds for the layout lookups: the
    // subtables of a lookup are read when the preview's shaping first applies it.
    importer.SetDecodeOnFirstUse(true);
    importer.SetOnCheckAbortEx([this](const void*, bool& aAbort) { aAbort = fTerminated.load(); });
    importer.ImportFromStream(std::move(stream), fe::TImportContext::Normal);
    fFontContainer = std::move(container);
  } catch (...) {
    // Any failure leaves the loader without a container; the receiver reports it.
    ReleaseContainer(std::move(container));
  }
  fFinished = true;
  if (fTerminated) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // Posted, not waited for: the GUI thread runs it when it gets to it.
  std::weak_ptr<TNotice> notice = fNotice;
  QMetaObject::invokeMethod(
      app,
      [notice] {
        const std::shared_ptr<TNotice> n = notice.lock();
        if (n && n->Loader && n->Loader->OnLoaded) n->Loader->OnLoaded(n->Loader);
      },
      Qt::QueuedConnection);
}

void TFontLoader::Release(std::unique_ptr<TFontLoader> aLoader) {
  if (!aLoader) return;
  aLoader->OnLoaded = nullptr;
  aLoader->fNotice->Loader = nullptr;
  TGarbageCollector::Collect(std::move(aLoader));
}

void TFontLoader::ReleaseContainer(std::unique_ptr<fe::TFontContainer> aContainer) {
  if (!aContainer) return;
  TGarbageCollector::Collect(std::make_unique<TCollectedContainer>(std::move(aContainer)));
}

}  // namespace vm::app
