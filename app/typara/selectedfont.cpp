#include "app/typara/selectedfont.h"

#include <QTimer>
#include <chrono>

namespace vm::typara {

std::string_view FontUsageStatusText(TFontUsageStatus aStatus) {
  switch (aStatus) {
    case TFontUsageStatus::fsNoFontSelected: return "No font selected.";
    case TFontUsageStatus::fsUnknownFont: return "Unknown font selected.";
    case TFontUsageStatus::fsAvailable: return "";
    case TFontUsageStatus::fsFailed: return "Font not available.";
    case TFontUsageStatus::fsTooComplex: return "Font too complex.";
  }
  return "";
}

TSummaryChange ApplyUserDataChange(TFontSummary& aSummary, const TChangeNotification& aChange) {
  if (aChange.FontId() != aSummary.FontId()) return TSummaryChange::scNone;
  TFontStatus& status = aSummary.FontStatus();
  switch (aChange.Field()) {
    case TChangeNotificationField::nfInstalled: status.Installed = aChange.Installed(); break;
    case TChangeNotificationField::nfLoaded: status.Loaded = aChange.Loaded(); break;
    case TChangeNotificationField::nfInstalledLoaded:
      status.Installed = aChange.Installed();
      status.Loaded = aChange.Loaded();
      break;
    case TChangeNotificationField::nfFoundry:
      if (aSummary.FontInfo() == nullptr) return TSummaryChange::scNone;
      aSummary.FontInfo()->fFoundryStr = aChange.Foundry();
      break;
    case TChangeNotificationField::nfRating: status.Rating = static_cast<uint32_t>(aChange.Rating()); break;
    case TChangeNotificationField::nfComment: status.Comment = aChange.Comment(); break;
    case TChangeNotificationField::nfTags:
      aSummary.TagString = aChange.Tags();
      aSummary.SetHasTags(false);
      return TSummaryChange::scTags;
    case TChangeNotificationField::nfGrouped: return TSummaryChange::scGroups;
    default: return TSummaryChange::scNone;
  }
  return TSummaryChange::scApplied;
}

TSettleTimer::TSettleTimer(uint32_t aInterval, TClock aClock)
    : fInterval(aInterval), fClock(std::move(aClock)), fWake(std::make_unique<QTimer>()) {
  fWake->setSingleShot(true);
  QObject::connect(fWake.get(), &QTimer::timeout, [this] { Check(); });
}

TSettleTimer::~TSettleTimer() = default;

uint64_t TSettleTimer::Now() const {
  if (fClock) return fClock();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

void TSettleTimer::Restart() {
  fEnabled = true;
  fDue = Now() + fInterval;
  fWake->start(static_cast<int>(fInterval));
}

void TSettleTimer::Disable() {
  fEnabled = false;
  fWake->stop();
}

void TSettleTimer::Check() {
  if (!fEnabled) return;
  const uint64_t now = Now();
  if (now < fDue) {
    fWake->start(static_cast<int>(fDue - now));
    return;
  }
  if (fOnTimer) fOnTimer();
}

TTyparaSelectedFontHandler::TTyparaSelectedFontHandler(TTyparaSummaryGenerator& aSummaryGenerator,
                                                       IFontCacheAccess* aFontCache, TSettleTimer::TClock aClock)
    : fSummaryGenerator(aSummaryGenerator), fFontCache(aFontCache), fTimer(kSettleInterval, std::move(aClock)) {
  fTimer.SetOnTimer([this] { OnTimer(); });
}

TTyparaSelectedFontHandler::~TTyparaSelectedFontHandler() = default;

void TTyparaSelectedFontHandler::Load(IVMKDSClient* /*aClient*/) {
  if (fFontCache) fFontCache->RegisterNotifier(TFontCacheReadyEvent::Of<&TTyparaSelectedFontHandler::OnFontCacheReady>(this));
  if (fChangeNotifier) {
    fChangeNotifier->AddUserDataChangeNotifier(
        TUserDataChangedEvent::Of<&TTyparaSelectedFontHandler::OnUserDataChange>(this));
  }
}

void TTyparaSelectedFontHandler::Stop() {
  fTimer.Disable();
  fTimer.SetOnTimer({});
  SetSummary(nullptr);
  fSummaryGenerator.AbortRequests(TSummaryGeneratorReadyCallback::Of<&TTyparaSelectedFontHandler::SummaryReady>(this));
}

void TTyparaSelectedFontHandler::Unload() {
  if (fChangeNotifier) {
    fChangeNotifier->RemoveUserDataChangeNotifier(
        TUserDataChangedEvent::Of<&TTyparaSelectedFontHandler::OnUserDataChange>(this));
  }
  if (fFontCache) fFontCache->UnRegisterNotifier(TFontCacheReadyEvent::Of<&TTyparaSelectedFontHandler::OnFontCacheReady>(this));
}

void TTyparaSelectedFontHandler::SetFontId(int32_t aFontId) {
  fNxtFontId = aFontId;
  fTimer.Restart();
}

void TTyparaSelectedFontHandler::SetFont(std::unique_ptr<app::TBasicFontInfo> aBasicFontInfo) {
  fBasicFontInfo = std::move(aBasicFontInfo);
  fNxtFontId = -1;
  fTimer.Restart();
}

void TTyparaSelectedFontHandler::SetSelectedCount(int32_t aTotalSelected, int32_t aValidSelected) {
  fTotalSelected = aTotalSelected;
  fValidSelected = aValidSelected;
  CallListeners(*this, ListenersOf(fOnSelectedCountChange), "Count listener %d raised: %s", aTotalSelected,
                aValidSelected);
}

void TTyparaSelectedFontHandler::OnTimer() {
  fTimer.Disable();
  if (fNxtFontId > 0) {
    if (fNxtFontId == fReqFontId) return;  // on its way or already there
    fReqFontId = fNxtFontId;
    fReqSummaryId = static_cast<uint32_t>(fSummaryGenerator.RequestSummary(
        static_cast<uint32_t>(fReqFontId), TSummaryBlocks::FromBits(TTyparaSummaryGenerator::kAllButPath),
        TSummaryGeneratorReadyCallback::Of<&TTyparaSelectedFontHandler::SummaryReady>(this)));
    return;
  }
  fReqFontId = -1;
  if (fNxtFontId == -1) fCurrentCollectionId = -1;
  if (fNxtFontId == -2) fCurrentCollectionId = -2;
  SetSummary(nullptr);
}

void TTyparaSelectedFontHandler::SummaryReady(TSummaryGeneratorReadyParams* aParms, bool& aAccepted) {
  aAccepted = false;
  const auto id = static_cast<uint32_t>(aParms->RequestId());
  if (id < fCurRequestId) return;  // a later request has been answered already
  fCurRequestId = id;
  auto summaries = aParms->Summaries().TakeAll();
  aAccepted = true;
  SetSummary(summaries.empty() ? nullptr : std::move(summaries.front()));
}

void TTyparaSelectedFontHandler::SetSummary(std::unique_ptr<TFontSummary> aSummary) {
  if (aSummary && aSummary->FontId() != fNxtFontId) return;  // the user has moved on: freed here
  fPrevSummary = std::move(fSummary);
  fSummary = std::move(aSummary);
  Changed();
}

TFontCacheQueryInfo TTyparaSelectedFontHandler::CacheAndRef(uint32_t aCollectionId, const std::string& aName,
                                                            app::TFontType aType) {
  if (!fFontCache) return {TFontCacheQueryStatus::cqrNotCachedFailure, {}};
  return fFontCache->CacheAndRef(aCollectionId, aName, aType);
}

void TTyparaSelectedFontHandler::Changed() {
  if (fRequestedCollectionId != 0 && fRequestedCollectionId != -1 && fFontCache) {
    fFontCache->UnRef(static_cast<uint32_t>(fRequestedCollectionId));
  }
  CallListeners(*this, ListenersOf(fOnSelectedSummaryReady), "Summary listener %d raised: %s", fSummary.get());
  const TFontSummary* s = fSummary.get();
  if (s == nullptr || !s->FontStatus().Available || s->FontStatus().CollectionId == 0) {
    fRequestedCollectionId = -1;
    fCacheInfo = {};  // no face name of an earlier font either
    DispatchFontReady(s, fCurrentCollectionId);
    return;
  }
  const TFontInformation* info = s->FontInfo();
  const TFontCacheQueryInfo answer =
      CacheAndRef(s->FontStatus().CollectionId, info ? info->fFullFontName : std::string(),
                  info ? static_cast<app::TFontType>(info->fFontType) : app::TFontType::ftUnknown);
  fRequestedCollectionId = static_cast<int32_t>(s->FontStatus().CollectionId);
  if (answer.Status == TFontCacheQueryStatus::cqrNotCached || answer.Status == TFontCacheQueryStatus::cqrNotCachedPending) {
    return;  // the cache's ready event finishes the job
  }
  fCurrentCollectionId = fRequestedCollectionId;
  fCacheInfo = answer;
  DispatchFontReady(s, fCurrentCollectionId);
}

void TTyparaSelectedFontHandler::OnFontCacheReady() {
  if (fRequestedCollectionId == -1 || fRequestedCollectionId == fCurrentCollectionId || !fFontCache) return;
  const TFontCacheQueryInfo answer = fFontCache->QueryCache(static_cast<uint32_t>(fRequestedCollectionId));
  if (answer.Status == TFontCacheQueryStatus::cqrNotCached || answer.Status == TFontCacheQueryStatus::cqrNotCachedPending) {
    return;
  }
  fCurrentCollectionId = fRequestedCollectionId;
  fCacheInfo = answer;
  DispatchFontReady(fSummary.get(), fCurrentCollectionId);
}

void TTyparaSelectedFontHandler::DispatchFontReady(const TFontSummary* aSummary, int32_t aCollectionId) {
  if (aSummary) {
    switch (fCacheInfo.Status) {
      case TFontCacheQueryStatus::cqrNotCachedFailure: fSelectedFontStatus = TFontUsageStatus::fsFailed; break;
      case TFontCacheQueryStatus::cqrCached: fSelectedFontStatus = TFontUsageStatus::fsAvailable; break;
      case TFontCacheQueryStatus::cqrCachedButSlow: fSelectedFontStatus = TFontUsageStatus::fsTooComplex; break;
      default:
        fSelectedFontStatus = TFontUsageStatus::fsNoFontSelected;
        LogWarning("Selected font without a usable cache state");
    }
  } else {
    fSelectedFontStatus = fCurrentCollectionId == -1 ? TFontUsageStatus::fsUnknownFont : TFontUsageStatus::fsNoFontSelected;
  }
  std::string name = fCacheInfo.FullNameLoad;
  if (aSummary && aSummary->FontInfo() && aSummary->FontInfo()->fVariation == kFlagYes) {
    name = aSummary->FontInfo()->fFullFontName;
  }
  CallListeners(*this, ListenersOf(fOnSelectedFontReady), "Font-ready listener %d raised: %s", aSummary, aCollectionId,
                fSelectedFontStatus, name);
}

void TTyparaSelectedFontHandler::ForceReload() {
  fCurrentCollectionId = -3;
  Changed();
  // The font's data is fetched again: its files, and with them its state, may have changed.
  if (fNxtFontId > 0) fReqFontId = -1;
  OnTimer();
}

void TTyparaSelectedFontHandler::OnUserDataChange(const TChangeNotificationList& aChanges) {
  bool reload = false;
  for (size_t i = 0; i < aChanges.Count(); ++i) {
    const TChangeNotification& change = aChanges[i];
    if (change.Field() == TChangeNotificationField::nfResources) reload = true;
    else if (fSummary) ApplyUserDataChange(*fSummary, change);
  }
  if (reload) ForceReload();
}

}  // namespace vm::typara
