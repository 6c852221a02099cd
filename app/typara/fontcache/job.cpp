#include "app/typara/fontcache/job.h"

#include "app/typara/fontcache/drawprobe.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "platform/registry.h"

#include <mutex>

namespace vm::typara {

namespace {
constexpr std::u16string_view kSample = u"1!_{]bdpXHeEaAQPDByYjWgq\\|~',./";
// 16 points at 96 dots per inch.
constexpr double kSamplePixelSize = 16.0 * 96 / 72;

std::string BreadcrumbName(uint32_t aWorkerId) {
  const platform::LocalDateTime t = platform::ToLocal(platform::NowUnixMs());
  uint32_t random = 0;
  platform::GetRandomBytes(&random, sizeof random);
  return SafeFormat("%.4d-%.2d-%.2d %.2d:%.2d:%.2d %u %u %u",
                    {t.year, t.month, t.day, t.hour, t.minute, t.second, platform::TickMs(), random % 6544321u,
                     aWorkerId});
}
}  // namespace

void TFontCacheBreadcrumbs::Commit(const std::vector<platform::RegistryTextChange>& aChanges) {
  if (!fKey) {
    fKey = platform::RegistryKey::Create(platform::RegistryHive::CurrentUser, kFontCacheLoadKey);
    // A breadcrumb only has to outlast this process: a font that brings it down leaves its
    // breadcrumb for the next start, which offers safe mode. The next start after a crash of the
    // whole machine need not blame a font, so the writes do not wait for the disk.
    if (fKey) fKey->SetDurability(platform::RegistryDurability::ProcessCrash);
  }
  try {
    if (fKey && !fKey->ApplyTexts(aChanges)) fKey.reset();  // opened afresh next time
  } catch (const std::exception&) {
    fKey.reset();  // a lost breadcrumb costs less than a load that never ends
  }
}

uint64_t TFontCacheBreadcrumbs::Queue(platform::RegistryTextChange aChange) {
  std::lock_guard<std::mutex> guard(fLock);
  fQueue.push_back(std::move(aChange));
  return ++fQueued;
}

void TFontCacheBreadcrumbs::WaitWritten(uint64_t aTicket) {
  std::unique_lock<std::mutex> lock(fLock);
  while (fCommitted < aTicket) {
    if (fCommitting) {
      fCommitEnded.wait(lock);
      continue;
    }
    fCommitting = true;
    std::vector<platform::RegistryTextChange> changes;
    changes.swap(fQueue);
    const uint64_t upTo = fQueued;
    lock.unlock();
    Commit(changes);
    lock.lock();
    fCommitted = upTo;
    fCommitting = false;
    fCommitEnded.notify_all();
  }
}

uint64_t TFontCacheBreadcrumbs::Write(const std::string& aName, const std::string& aData) { return Queue({aName, aData}); }

void TFontCacheBreadcrumbs::Remove(const std::string& aName) { Queue({aName, std::nullopt}); }

void TFontCacheBreadcrumbs::Flush() {
  uint64_t queued;
  {
    std::lock_guard<std::mutex> guard(fLock);
    queued = fQueued;
  }
  WaitWritten(queued);
}

TFontCacheBreadcrumbs::~TFontCacheBreadcrumbs() { Flush(); }

void TFontCacheJob::Execute(uint32_t aWorkerId) {
  const std::string name = BreadcrumbName(aWorkerId);
  // In the registry before Qt reads the font (Load waits for it), so that the next start finds it
  // if the read brings the process down; the commit runs while the font is renamed.
  const uint64_t written = fBreadcrumbs.Write(name, Item.FullFontNameOrg + " " + std::to_string(Item.CollectionId));
  struct TRemoveBreadcrumb {
    TFontCacheBreadcrumbs& breadcrumbs;
    const std::string& name;
    ~TRemoveBreadcrumb() { breadcrumbs.Remove(name); }
  } removeBreadcrumb{fBreadcrumbs, name};
  try {
    fJobResult = Item.Load([&] { fBreadcrumbs.WaitWritten(written); });
  } catch (const std::exception& e) {
    LogError("Font %u (%s) cannot be loaded: %s", {Item.CollectionId, Item.FullFontNameOrg, std::string(e.what())});
    fJobResult = false;
  }
  if (fJobResult) {
    fBreadcrumbs.WaitWritten(written);  // the probe reads the font too
    CalculateRenderSpeed();
  }
}

void TFontCacheJob::CalculateRenderSpeed() {
  const TSampleDrawing drawing = DrawSample(Item.RegisteredData(), Item.ResPath, kSample, kSamplePixelSize);
  fRenderSpeed = drawing.Drawn ? static_cast<uint32_t>(drawing.Microseconds / 1000 / kSample.size()) : 10000;
}

}  // namespace vm::typara
