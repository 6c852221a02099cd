#pragma once
// The common base of the installed-fonts and loaded-fonts monitors, the locked id list, and the
// program-wide state the font status units share: the session's user (CurrentUserSID, the user id
// of the session client that reports its loaded fonts, as text) and whether the loaded fonts have
// been cross-matched once.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/lists/methodlist.h"
#include "common/threading/threadex.h"
#include "service/kerndale/main.h"

namespace vm {

class TChangeNotifier;

// A font's loaded mark as its active_loaded rows give it (a row an uninstallation marked does not
// count): an SQL expression over the row of "fonts" at hand.
inline constexpr const char* kLoadedMarkOfFont =
    "CASE WHEN EXISTS (SELECT 1 FROM active_loaded l WHERE l.font_id = fonts.id AND l.origin <> 3) THEN 'Y' ELSE 'N' END";
// Set every font's loaded mark from its active_loaded rows, run in this order: the marks that
// no row backs become "N", then the fonts that rows back become "Y". Only the fonts whose mark
// changes are written, and only the fonts marked or named by a row are looked up, so a large
// table of unloaded fonts costs one plain scan.
inline std::vector<std::string> SyncAllLoadedMarksSql() {
  return {"UPDATE fonts SET loaded = 'N' WHERE loaded <> 'N' AND NOT EXISTS (SELECT 1 FROM active_loaded l WHERE "
          "l.font_id = fonts.id AND l.origin <> 3)",
          "UPDATE fonts SET loaded = 'Y' WHERE id IN (SELECT font_id FROM active_loaded WHERE origin <> 3) AND "
          "loaded <> 'Y'"};
}

// The marks at the service's start, for one transaction: no font installed, the fonts that load
// operations put into the session (active_loaded rows of another origin than 0) loaded and no
// other; the loaded marks end as SyncAllLoadedMarksSql sets them. The fonts that carry a mark are
// found in one pass over the table, and only they are looked at again.
inline std::vector<std::string> ResetAllMarksSql() {
  // Row by row ("WHERE 1"): the engine empties a whole table by rewriting its pages even when it
  // has no rows, so that a start with nothing to reset would still write (and sync) the file.
  return {"DELETE FROM active_loaded WHERE origin = 0",
          "DELETE FROM active_installed WHERE 1",
          "CREATE TEMPORARY TABLE __temp__marked AS SELECT id FROM fonts WHERE installed <> 'N' OR loaded <> 'N'",
          "UPDATE fonts SET installed = 'N' WHERE id IN (SELECT id FROM __temp__marked) AND installed <> 'N'",
          "UPDATE fonts SET loaded = 'N' WHERE id IN (SELECT id FROM __temp__marked) AND loaded <> 'N' AND NOT EXISTS "
          "(SELECT 1 FROM active_loaded l WHERE l.font_id = fonts.id AND l.origin <> 3)",
          "UPDATE fonts SET loaded = 'Y' WHERE id IN (SELECT font_id FROM active_loaded WHERE origin <> 3) AND "
          "loaded <> 'Y'",
          "DROP TABLE __temp__marked"};
}

// The session's user id as text; empty until a session client has reported its user.
std::string CurrentUserSID();
// A change of the user also checks every session role's holder again (a holder of another user
// gives the role up; a vacant role goes to an announcer of the new user).
void SetCurrentUserSID(const std::string& aUserSID);
// Whether a connection of user aUid belongs to the session's user: the reported user when there
// is one; before that the service's own user, or anyone admitted when the service runs as root
// (the first report then names the session's user).
bool IsSessionUser(uint32_t aUid);
// Set after the first cross-match pass that found changes; never cleared.
extern std::atomic<bool> LoadedFontsCrossMatched;

// A list of 32-bit values with its own lock.
class TThreadCardinalList {
 public:
  int32_t Add(uint32_t aValue);
  int32_t AddUnique(uint32_t aValue);
  void Clear();
  // A copy of the values, and the list emptied, in one step.
  std::vector<uint32_t> TakeAll();
  std::vector<uint32_t> Items();
  size_t Count();

 private:
  std::mutex fLock;  // guards fList
  std::vector<uint32_t> fList;
};

using TMonitorChangeEvent = TMethod<void()>;

class TFontStatusMonitorThread : public TThreadEx {
  VM_CLASS(TFontStatusMonitorThread, EThreadExException)
  VM_KERNDALE_LOGGING

  explicit TFontStatusMonitorThread(TKerndaleInstance& aService, std::string_view aName);

  virtual void Load();
  virtual void Unload();

  // Called at the end of every pass, on the monitor's thread.
  TMonitorChangeEvent OnChange;

  // Passes completed since the start.
  uint64_t Passes();
  // Waits until more than aPasses passes have completed, at most aTimeoutMs; false on time-out
  // (also when the thread ended without reaching it).
  bool WaitForPass(uint64_t aPasses, uint32_t aTimeoutMs);

 protected:
  // Ends a pass: calls OnChange, then counts the pass.
  void DoChange();
  // The body has ended (however it ended): waiters stop waiting for passes.
  void PassWaitersRelease();
  // Calls PassWaitersRelease when the body leaves its scope, also by an exception.
  struct TPassWaitersGuard {
    TFontStatusMonitorThread& Owner;
    ~TPassWaitersGuard() { Owner.PassWaitersRelease(); }
  };

  TKerndaleInstance& fService;
  TChangeNotifier* fChangeNotifier = nullptr;

 private:
  std::mutex fPassLock;  // guards fPasses and fEnded
  std::condition_variable fPassCond;
  uint64_t fPasses = 0;
  bool fEnded = false;
};

}  // namespace vm
