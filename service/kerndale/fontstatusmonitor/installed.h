#pragma once
// The installed-fonts monitor: keeps the main table active_installed equal to what the system's
// font registration says is installed, for the machine and for the session's user.
//
// Each pass takes a snapshot of the registration keys (platform/fontregistration.h) into a
// temporary table of its own connection, compares it with the entries it keeps from pass to pass
// (added, removed, path changed), resolves new and changed entries to indexed files (files not
// indexed yet go to the font locator and are looked up again on later passes), copies the entries
// to registry_fixer_data and publishes the fonts that became installed, changed their file or were
// uninstalled, with change notifications. Every start rebuilds active_installed from the
// registration, so whatever a crash left half done is found by the first pass.
//
// Wake-ups: a change of a watched key (while Enabled), the end of an indexing cycle, a deleted
// collection, the network provider coming back, a new session user, Enabled turned on. Several
// wake-ups during a pass cause one further pass.
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "service/kerndale/fontstatusmonitor/monitorthread.h"

namespace vm {

class TCycleManager;
class TDBConnection;
class TDBQuery;
class TDBResPathSQL;
class TDBResultSet;
class TFontLocator;
class TMREWSClient;

VM_EXCEPTION(EFontInstallerInstalledMonitorException, Exception);

class TInstalledFontsMonitor : public TFontStatusMonitorThread {
  VM_CLASS(TInstalledFontsMonitor, EFontInstallerInstalledMonitorException)
  std::string_view LogTagName() const override { return "Modules.FontStatusMonitor.Installed"; }

  // Creates the registration keys of the machine when missing, opens the watches and empties
  // active_installed and active_loaded (every start rebuilds both).
  explicit TInstalledFontsMonitor(TKerndaleInstance& aService);
  ~TInstalledFontsMonitor() override;

  void Load() override;
  void Unload() override;

  // A collection the font operator deleted: its entries are dropped on the next pass.
  void DeleteCollection(uint32_t aCollectionId);
  // "N": the network provider is available again.
  void ProviderAvailable(char aProvider);
  // The session client's user (a numeric user id as text); reads and watches that user's keys.
  void UserSIDChanged(const std::string& aUserSID);
  bool Enabled() const { return fEnabled.load(); }
  void SetEnabled(bool aValue);
  // Wakes the thread for a pass.
  void Wake() { fWakeEvent.Signal(); }

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  void Prepare(std::unique_ptr<TDBQuery>& aQuery, const char* aName, std::string_view aSQL);
  void CycleComplete(uint32_t aCycleId);
  // One pass's steps.
  void ReadRegistrySnapshot();
  void ReadTrueTypeKey(const std::string& aTag, const std::string& aKeyPath);
  void ReadType1Key(const std::string& aTag, const std::string& aKeyPath, bool aCreate);
  void InsertSnapshot(const std::string& aName, const std::string& aPath);
  void ParseRegistryFonts();
  void DoUNCAvailable();
  void ProcessDeletedCollections();
  void ResolveResources();
  void MarkUnavailable(const std::string& aPath);
  // Looks up one file: the source ("res", "nac", "err"; empty when not found), its id and collection.
  std::string ResolveResource(const std::string& aFile, int32_t& aId, int32_t& aCollection);
  bool ParseResource(int32_t aEntryId, const std::string& aPath);
  void ParseChanges();
  void Exec(TDBQuery& aQuery, const char* aWhat, TDBResultSet* aResult = nullptr);
  void ExecSQL(const char* aSQL, const char* aWhat);
  // Opens (or reopens) the watches of the machine keys and of the user's key.
  void OpenWatches();
  std::vector<platform::RegistryWatch*> Watches();

  std::atomic<bool> fEnabled{true};
  TFontLocator* fLocator = nullptr;
  TCycleManager* fCycleManager = nullptr;
  std::mutex fWatchLock;  // guards the watches and fUsedDirtyUserSID2
  std::unique_ptr<platform::RegistryWatch> fRegWatchTTF, fRegWatchTTFUser, fRegWatchType1;
  TThreadCardinalList fDelCollections;
  platform::RegistryWakeEvent fWakeEvent;
  std::unique_ptr<TMREWSClient> fDBSync;
  std::unique_ptr<TDBConnection> fDBConn;
  std::unique_ptr<TDBQuery> fInsertTemp, fDelTempAct, fInsTempAct, fUpdTempAct;
  std::unique_ptr<TDBQuery> fSelUnresolved, fUpdUnresolved, fSelResource, fUpdResource, fUpdResourceErr;
  std::unique_ptr<TDBQuery> fSelChanges, fInsActive, fDelActive, fUpdActive, fDelCollection, fSyncInstalled;
  std::unique_ptr<TDBResPathSQL> fDBResPathSQL;
  std::unique_ptr<TDBResultSet> fSharedRes1, fSharedRes2;
  std::atomic<bool> fUNCAvailable{false};
  std::atomic<bool> fFontDeleted{false};
  std::string fUsedDirtyUserSID2;
  bool fTerminating = false;
};

}  // namespace vm
