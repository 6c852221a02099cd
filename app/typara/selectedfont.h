#pragma once
// The selected-font handler: follows the one font selected in the font lists. Once the selection
// has been quiet for 50 ms it asks for the font's summary, makes the font drawable through the font
// cache, and tells its listeners first that the summary is there, then (as soon as the cache has
// answered) whether and under which face name the font can be drawn. Stale answers (an older
// request, or a font no longer selected) are dropped. Everything runs on the main thread; there
// are no locks.
//
// States: idle -> settling (timer restarted by every change) -> waiting for the summary
// (fReqFontId) -> waiting for the cache (fRequestedCollectionId != fCurrentCollectionId) ->
// reported (fCurrentCollectionId == fRequestedCollectionId).
#include <cstdint>
#include <functional>
#include <memory>

#include "app/fonttypes/fonttypes.h"
#include "app/typara/changenotifier.h"
#include "app/typara/fontcacheaccess.h"
#include "app/typara/summarygenerator.h"
#include "common/tallowmere/changenotifier.h"

class QTimer;

namespace vm::typara {

// A timer of the main thread that fires once, Interval ms after it was last restarted, by the time
// of its clock: the steady clock, or one a test moves by hand (the test then calls Check).
class TSettleTimer {
 public:
  using TClock = std::function<uint64_t()>;
  explicit TSettleTimer(uint32_t aInterval, TClock aClock = {});
  ~TSettleTimer();
  TSettleTimer(const TSettleTimer&) = delete;
  TSettleTimer& operator=(const TSettleTimer&) = delete;

  void SetOnTimer(std::function<void()> aHandler) { fOnTimer = std::move(aHandler); }
  bool Enabled() const { return fEnabled; }
  void Restart();
  void Disable();
  // Fires the handler when the timer is enabled and due, else waits for the rest of the time.
  void Check();

 private:
  uint64_t Now() const;

  uint32_t fInterval;
  TClock fClock;
  std::function<void()> fOnTimer;
  std::unique_ptr<QTimer> fWake;
  bool fEnabled = false;
  uint64_t fDue = 0;
};

enum class TFontUsageStatus : uint8_t { fsNoFontSelected, fsUnknownFont, fsAvailable, fsFailed, fsTooComplex };
// What a preview shows in place of the font: "No font selected.", "Unknown font selected.", nothing
// for an available font, "Font not available.", "Font too complex.".
std::string_view FontUsageStatusText(TFontUsageStatus aStatus);

// What a change of the user's data asks of the holder of a summary of the same font, after
// ApplyUserDataChange: nothing (another font, or a change the summary does not show), nothing more
// (the summary now holds the change), the tag names to be resolved again (TagString holds the new
// ids), or the summary to be asked for again (its groups changed).
enum class TSummaryChange : uint8_t { scNone, scApplied, scTags, scGroups };
// Applies aChange to aSummary when it concerns the summary's font: the installed and loaded flags,
// the foundry name, the rating, the note and the tag ids.
TSummaryChange ApplyUserDataChange(TFontSummary& aSummary, const TChangeNotification& aChange);

using TOnSelectedFontReady = TMethod<void(const TFontSummary* aSummary, int32_t aCollectionId, TFontUsageStatus aStatus,
                                          const std::string& aFullNameLoad)>;
using TOnSelectedSummaryReady = TMethod<void(const TFontSummary* aSummary)>;
using TOnSelectedCountChange = TMethod<void(int32_t aTotalSelected, int32_t aValidSelected)>;
using TOnSelectedFontReadyList = TMethodList<TOnSelectedFontReady>;
using TOnSelectedSummaryReadylist = TMethodList<TOnSelectedSummaryReady>;
using TOnSelectedCountChangeList = TMethodList<TOnSelectedCountChange>;

class TTyparaSelectedFontHandler : public TTyparaClientModule {
  VM_CLASS(TTyparaSelectedFontHandler, ETyparaClientModuleException)

  static constexpr uint32_t kSettleInterval = 50;

  // aFontCache may be null (no cache: every font reports as failed).
  TTyparaSelectedFontHandler(TTyparaSummaryGenerator& aSummaryGenerator, IFontCacheAccess* aFontCache,
                             TSettleTimer::TClock aClock = {});
  ~TTyparaSelectedFontHandler() override;

  // The change notifier whose user-data changes reload the selected font (set before Load; may
  // stay null).
  void SetChangeNotifier(TTyparaChangeNotifier* aNotifier) { fChangeNotifier = aNotifier; }

  void Load(IVMKDSClient* aClient) override;
  void Stop() override;
  void Unload() override;

  // A font of the service (positive id) or nothing (-2) was selected.
  void SetFontId(int32_t aFontId);
  // A font outside the service was selected; the handler owns aBasicFontInfo.
  void SetFont(std::unique_ptr<app::TBasicFontInfo> aBasicFontInfo);
  void SetSelectedCount(int32_t aTotalSelected, int32_t aValidSelected);
  void ForceReload();

  void RegisterSelectedFontReadyEvent(const TOnSelectedFontReady& aEvent) { fOnSelectedFontReady.Add(aEvent); }
  void UnRegisterSelectedFontReadyEvent(const TOnSelectedFontReady& aEvent) { fOnSelectedFontReady.Remove(aEvent); }
  void RegisterSelectedSummaryReadyEvent(const TOnSelectedSummaryReady& aEvent) { fOnSelectedSummaryReady.Add(aEvent); }
  void UnRegisterSelectedSummaryReadyEvent(const TOnSelectedSummaryReady& aEvent) {
    fOnSelectedSummaryReady.Remove(aEvent);
  }
  void RegisterSelectionCountChange(const TOnSelectedCountChange& aEvent) { fOnSelectedCountChange.Add(aEvent); }
  void UnRegisterSelectedCountChange(const TOnSelectedCountChange& aEvent) { fOnSelectedCountChange.Remove(aEvent); }

  const app::TBasicFontInfo* BasicFontInfo() const { return fBasicFontInfo.get(); }
  int32_t TotalSelected() const { return fTotalSelected; }
  int32_t ValidSelected() const { return fValidSelected; }
  const TFontSummary* SelectedSummary() const { return fSummary.get(); }
  int32_t SelectedCollectionId() const { return fCurrentCollectionId; }
  TFontUsageStatus SelectedFontStatus() const { return fSelectedFontStatus; }

  // The summary generator's answer.
  virtual void SummaryReady(TSummaryGeneratorReadyParams* aParms, bool& aAccepted);
  // The font cache's ready event.
  void OnFontCacheReady();
  // The change notifier's user-data event: the selected summary takes the changes of its font (so
  // that whoever is handed it again sees them); a notice of changed resource files reloads.
  void OnUserDataChange(const TChangeNotificationList& aChanges);

  TSettleTimer& Timer() { return fTimer; }

 private:
  void OnTimer();
  void SetSummary(std::unique_ptr<TFontSummary> aSummary);
  void Changed();
  void DispatchFontReady(const TFontSummary* aSummary, int32_t aCollectionId);
  TFontCacheQueryInfo CacheAndRef(uint32_t aCollectionId, const std::string& aName, app::TFontType aType);

  TTyparaSummaryGenerator& fSummaryGenerator;
  IFontCacheAccess* fFontCache;
  TTyparaChangeNotifier* fChangeNotifier = nullptr;
  std::unique_ptr<TFontSummary> fPrevSummary;
  std::unique_ptr<TFontSummary> fSummary;
  TSettleTimer fTimer;
  int32_t fNxtFontId = -2;
  int32_t fReqFontId = -1;
  uint32_t fReqSummaryId = 0;
  uint32_t fCurRequestId = 0;
  TFontCacheQueryInfo fCacheInfo;
  int32_t fRequestedCollectionId = 0;
  int32_t fCurrentCollectionId = -2;
  int32_t fTotalSelected = 0;
  int32_t fValidSelected = 0;
  TFontUsageStatus fSelectedFontStatus = TFontUsageStatus::fsNoFontSelected;
  std::unique_ptr<app::TBasicFontInfo> fBasicFontInfo;
  TOnSelectedCountChangeList fOnSelectedCountChange;
  TOnSelectedFontReadyList fOnSelectedFontReady;
  TOnSelectedSummaryReadylist fOnSelectedSummaryReady;
};

}  // namespace vm::typara
