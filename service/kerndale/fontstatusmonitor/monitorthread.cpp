/*
 * Holds what the font status monitors share: the session user's id, a locked list of numbers and a
 * thread base that counts finished passes. DoChange runs the listener, raises the count and wakes
 * the callers blocked in WaitForPass.
 */
#include "service/kerndale/fontstatusmonitor/monitorthread.h"

#include <algorithm>
#include <chrono>

#include "platform/namedpipe.h"
#include "platform/paths.h"
#include "service/kerndale/activesocketmonitor.h"
#include "service/kerndale/changenotifier.h"

namespace vm {

namespace {
std::mutex gUserLock;  // guards gCurrentUserSID
std::string gCurrentUserSID;
}  // namespace

std::atomic<bool> LoadedFontsCrossMatched{false};

std::string CurrentUserSID() {
  std::lock_guard g(gUserLock);
  return gCurrentUserSID;
}

void SetCurrentUserSID(const std::string& aUserSID) {
  {
    std::lock_guard g(gUserLock);
    // An unchanged user skips the revalidation. A changed one is revalidated after the lock is
    // released, so code reached from there can call CurrentUserSID without a deadlock.
    if (gCurrentUserSID == aUserSID) return;
    gCurrentUserSID = aUserSID;
  }
  // The session roles follow the session's user.
  TVMKDSActiveSocketMonitor::RevalidateAll();
}

bool IsSessionUser(uint32_t aUid) {
  const std::string user = CurrentUserSID();
  // A known user is compared as decimal text, "1000" with 1000. Until one is known, a superuser
  // process accepts any id and another process only its own.
  if (!user.empty()) return user == std::to_string(aUid);
  if (platform::IsSuperUser()) return true;
  return aUid == platform::CurrentUserId();
}

int32_t TThreadCardinalList::Add(uint32_t aValue) {
  std::lock_guard g(fLock);
  fList.push_back(aValue);
  return static_cast<int32_t>(fList.size() - 1);
}

int32_t TThreadCardinalList::AddUnique(uint32_t aValue) {
  std::lock_guard g(fLock);
  auto it = std::find(fList.begin(), fList.end(), aValue);
  if (it != fList.end()) return static_cast<int32_t>(it - fList.begin());
  fList.push_back(aValue);
  return static_cast<int32_t>(fList.size() - 1);
}

void TThreadCardinalList::Clear() {
  std::lock_guard g(fLock);
  fList.clear();
}

// The swap empties the list under one lock, so a number added meanwhile lands in this batch or the
// next.
std::vector<uint32_t> TThreadCardinalList::TakeAll() {
  std::lock_guard g(fLock);
  std::vector<uint32_t> r;
  r.swap(fList);
  return r;
}

std::vector<uint32_t> TThreadCardinalList::Items() {
  std::lock_guard g(fLock);
  return fList;
}

size_t TThreadCardinalList::Count() {
  std::lock_guard g(fLock);
  return fList.size();
}

TFontStatusMonitorThread::TFontStatusMonitorThread(TKerndaleInstance& aService, std::string_view aName)
    : TThreadEx(aName, true), fService(aService) {}

void TFontStatusMonitorThread::Load() { fChangeNotifier = &fService.GetModule<TChangeNotifier>(); }

void TFontStatusMonitorThread::Unload() { fChangeNotifier = nullptr; }

uint64_t TFontStatusMonitorThread::Passes() {
  std::lock_guard g(fPassLock);
  return fPasses;
}

// Call Passes first, then cause the wake-up, then wait: with 4 passed in, the fifth pass gives
// true. A timeout or an ended thread gives false.
bool TFontStatusMonitorThread::WaitForPass(uint64_t aPasses, uint32_t aTimeoutMs) {
  std::unique_lock g(fPassLock);
  return fPassCond.wait_for(g, std::chrono::milliseconds(aTimeoutMs),
                            [&] { return fPasses > aPasses || fEnded || Finished(); }) &&
         fPasses > aPasses;
}

void TFontStatusMonitorThread::DoChange() {
  // The pass counts as done once its listener has run, so a waiter sees what that did.
  if (OnChange) OnChange();
  {
    std::lock_guard g(fPassLock);
    ++fPasses;
  }
  fPassCond.notify_all();
}

void TFontStatusMonitorThread::PassWaitersRelease() {
  {
    std::lock_guard g(fPassLock);
    // Stays set, so later waits return at once too.
    fEnded = true;
  }
  fPassCond.notify_all();
}

}  // namespace vm
