#pragma once
// The loaded-fonts monitor: keeps active_loaded (indexed fonts loaded in the session) and
// active_unknown (loaded fonts the database does not know) in step with the loaded-font lists of
// the session client that holds the font status role.
//
// SetLoadedFonts stores a list (tagged with the id of the last font-change request the client
// received; a list older than the last one taken is dropped, 0 is always taken) in a temporary
// table and wakes the thread, which cross-matches it with the installed and loaded indexed fonts:
// rows of the service's own loads (origin 1) are confirmed (origin 2) by the first list whose tag
// covers their operation id, newly loaded fonts get rows of origin 0, fonts no longer listed lose
// their rows (a confirmed row newer than the list stays).
#include <memory>
#include <mutex>

#include "platform/event.h"
#include "service/kerndale/fontstatusmonitor/monitorthread.h"

namespace vm {

class TChangeNotificationList;
class TDBConnection;
class TDBQuery;
class TDBResultSet;
class TInstalledFontsMonitor;
class TMREWSClient;

VM_EXCEPTION(EFontInstallerLoadedMonitorException, Exception);

class TLoadedFontsMonitor : public TFontStatusMonitorThread {
  VM_CLASS(TLoadedFontsMonitor, EFontInstallerLoadedMonitorException)
  std::string_view LogTagName() const override { return "Modules.FontStatusMonitor.Loaded"; }

  explicit TLoadedFontsMonitor(TKerndaleInstance& aService);
  ~TLoadedFontsMonitor() override;

  // Keeps the installed-fonts monitor: its passes wake this one, and the lists' user goes to it.
  void SetInstalled(TInstalledFontsMonitor* aInstalled) { fInstalled = aInstalled; }
  void Load() override;
  void Unload() override;

  // Stores a list (rows of nine columns; a first row "UserSID" names the session's user). The
  // caller keeps aData. Raises when the list cannot be stored (rolled back; the thread still wakes).
  void SetLoadedFonts(int32_t aUpdateId, TDBResultSet& aData);
  int32_t UpdateId();

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  void Prepare(std::unique_ptr<TDBQuery>& aQuery, const char* aName, std::string_view aSQL);
  void Exec(TDBQuery& aQuery, const char* aWhat, TDBResultSet* aResult = nullptr);
  void InstalledChanged() { fWakeEvent.Set(); }
  bool ResolveLoadedFonts();
  void RemoveDuplicateMatches();
  void ResolveUnknownFonts();
  int32_t GetFamilyId(const std::string& aFamily);
  void ResetUsed();

  std::unique_ptr<TMREWSClient> fDBClient;
  std::unique_ptr<TDBConnection> fDBConn;
  std::unique_ptr<TDBQuery> fInsertTemp, fDelVertical, fResolveLoaded, fSelectChanges, fInsertLoaded, fDeleteLoaded,
      fUpdateLoaded, fSelectUnknown, fInsertUnknown, fDeleteUnknown, fSelectFamily, fInsertFamily, fSelectDupes,
      fSelectDupe, fDeleteMatch, fSyncLoaded;
  std::unique_ptr<TDBResultSet> fSharedRes1, fSharedRes2;
  bool fUpdateNeeded = false;
  // The change notifications of the pass, sent once it is committed.
  std::unique_ptr<TChangeNotificationList> fPendingChanges;
  std::mutex fTempTableLock;  // guards the connection's temporary tables and fUpdateId
  int32_t fUpdateId = -1;
  platform::Event fWakeEvent{false, false};
  TInstalledFontsMonitor* fInstalled = nullptr;
};

}  // namespace vm
