#include "app/typara/fontcache/job.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include "common/utils/exceptionhandler.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "platform/registry.h"

#include <mutex>

namespace vm::typara {

namespace {
constexpr const char16_t* kSample = u"1!_{]bdpXHeEaAQPDByYjWgq\\|~',./";
constexpr int kSampleLength = 31;

std::string BreadcrumbName(uint32_t aWorkerId) {
  const platform::LocalDateTime t = platform::ToLocal(platform::NowUnixMs());
  uint32_t random = 0;
  platform::GetRandomBytes(&random, sizeof random);
  return SafeFormat("%.4d-%.2d-%.2d %.2d:%.2d:%.2d %u %u %u",
                    {t.year, t.month, t.day, t.hour, t.minute, t.second, platform::TickMs(), random % 6544321u,
                     aWorkerId});
}
}  // namespace

void TFontCacheBreadcrumbs::Write(const std::string& aName, const std::string& aData) {
  std::lock_guard<std::mutex> guard(fLock);
  if (!fKey) fKey = platform::RegistryKey::Create(platform::RegistryHive::CurrentUser, kFontCacheLoadKey);
  if (fKey && !fKey->WriteString(aName, aData)) fKey.reset();  // opened afresh next time
}

void TFontCacheBreadcrumbs::Remove(const std::string& aName) {
  std::lock_guard<std::mutex> guard(fLock);
  if (!fKey) fKey = platform::RegistryKey::Create(platform::RegistryHive::CurrentUser, kFontCacheLoadKey);
  if (fKey && !fKey->DeleteValue(aName) && fKey->LastError() != platform::RegistryError::NotFound) fKey.reset();
}

TFontCacheBreadcrumbs::~TFontCacheBreadcrumbs() = default;

void TFontCacheJob::Execute(uint32_t aWorkerId) {
  const std::string name = BreadcrumbName(aWorkerId);
  // Every registry write is its own transaction, so the breadcrumb is on disk before Qt reads.
  fBreadcrumbs.Write(name, Item.FullFontNameOrg + " " + std::to_string(Item.CollectionId));
  struct TRemoveBreadcrumb {
    TFontCacheBreadcrumbs& breadcrumbs;
    const std::string& name;
    ~TRemoveBreadcrumb() { breadcrumbs.Remove(name); }
  } removeBreadcrumb{fBreadcrumbs, name};
  try {
    fJobResult = Item.Load();
  } catch (const std::exception& e) {
    LogError("Font %u (%s) cannot be loaded: %s", {Item.CollectionId, Item.FullFontNameOrg, std::string(e.what())});
    fJobResult = false;
  }
  if (fJobResult) CalculateRenderSpeed();
}

void TFontCacheJob::CalculateRenderSpeed() {
  QImage image(500, 100, QImage::Format_RGB888);
  image.fill(Qt::white);
  QPainter painter;
  if (!painter.begin(&image)) {
    TExceptionHandler::StoreException("TFontCacheJob failed to get canvas handle for font " + Item.FullFontNameOrg);
    fJobResult = false;
    fRenderSpeed = 10000;
    return;
  }
  QFont font(QString::fromStdString(Item.FullFontNameLoad.substr(0, 31)));
  font.setPixelSize(16 * image.logicalDpiY() / 72);
  font.setStyleStrategy(QFont::PreferAntialias);
  painter.setFont(font);
  const uint64_t start = platform::TickMs();
  painter.drawText(QRect(0, 0, 500, 100), Qt::AlignVCenter | Qt::TextSingleLine,
                   QString::fromUtf16(kSample, kSampleLength));
  painter.end();
  fRenderSpeed = static_cast<uint32_t>((platform::TickMs() - start) / kSampleLength);
}

}  // namespace vm::typara
