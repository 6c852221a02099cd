#pragma once
// The load job of one font, run on a worker of the font cache's pool: it leaves a breadcrumb
// naming the font under the user's "Software\Velmora\Typara\Load" key while Qt reads the font
// (so that a font that brings the process down can be found afterwards), registers the font and
// measures how fast it draws. The breadcrumb is removed however the load ends.
#include <cstdint>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/typara/fontcache/item.h"
#include "common/threading/threadpool/job.h"
#include "platform/registry.h"


namespace vm::typara {

inline constexpr const char* kTyparaRegistryKey = "Software\\Velmora\\Typara";
inline constexpr const char* kFontCacheLoadKey = "Software\\Velmora\\Typara\\Load";

// The breadcrumb key of one cache, opened once and shared by its workers. The workers' writes and
// removals are committed in groups: a worker that waits for its breadcrumb and finds no commit
// running commits every change queued so far in one transaction, while the others queue theirs
// and wait. A breadcrumb is queued when its job starts and waited for before Qt reads the font,
// so that the commit runs while the worker renames the font, and another worker's commit often
// carries it. A removal waits for nothing: it goes with the next commit, and Flush commits what
// is left when the cache runs dry (the breadcrumb only has to name a font whose load brings the
// process down; the next load's commit removes the breadcrumbs of the loads before it).
class TFontCacheBreadcrumbs {
 public:
  TFontCacheBreadcrumbs() = default;
  ~TFontCacheBreadcrumbs();
  // Queues the breadcrumb aName; WaitWritten with the answer returns once a commit holding it has
  // ended.
  uint64_t Write(const std::string& aName, const std::string& aData);
  void WaitWritten(uint64_t aTicket);
  void Remove(const std::string& aName);
  // Commits every change queued so far.
  void Flush();

 private:
  uint64_t Queue(platform::RegistryTextChange aChange);
  // Commits aChanges through fKey, opening it when it is not open (only the committing worker).
  void Commit(const std::vector<platform::RegistryTextChange>& aChanges);

  std::mutex fLock;  // guards the fields up to fCommitting
  std::condition_variable fCommitEnded;
  std::vector<platform::RegistryTextChange> fQueue;
  uint64_t fQueued = 0;     // changes queued so far
  uint64_t fCommitted = 0;  // changes whose commit has ended
  bool fCommitting = false;
  std::unique_ptr<platform::RegistryKey> fKey;  // used by the committing worker only
};

class TFontCacheJob : public TPoolJob {
  VM_CLASS(TFontCacheJob, ETyparaFontCacheException)
  std::string_view LogTagName() const override { return "FontCache"; }

  TFontCacheJob(TFontCacheItem& aItem, TFontCacheBreadcrumbs& aBreadcrumbs) : Item(aItem), fBreadcrumbs(aBreadcrumbs) {}

  void Execute(uint32_t aWorkerId) override;
  // Renders a sample line in the loaded font from the registered bytes (or the outline file);
  // RenderSpeed = milliseconds per character, 10000 when nothing can be drawn.
  void CalculateRenderSpeed();

  bool JobResult() const { return fJobResult; }
  uint32_t RenderSpeed() const { return fRenderSpeed; }

  TFontCacheItem& Item;  // not owned

 private:
  TFontCacheBreadcrumbs& fBreadcrumbs;
  bool fJobResult = false;
  uint32_t fRenderSpeed = 0;
};

}  // namespace vm::typara
