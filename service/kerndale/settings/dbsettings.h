#pragma once
// TKerndaleDBSettings: the service's settings store bound to the table "settings" of the main
// database. The store is read completely at construction; from then on the store in memory is
// the authority and the table its image: SaveChanges writes every dirty section and value in one
// transaction.
//
// A save is all or nothing: when any statement fails, the transaction is rolled back and every
// dirty and deleted mark stays as it was, so the next save writes the whole change again. A failed
// save never leaves the connection in a transaction (a full disk does not wedge the store), and
// the store tries once more to save marked changes when it is freed.
//
// Sections and keys are matched in the table by their signature and their name, so two names with
// the same signature stay apart.
//
// Threads: fLock serialises loading, saving, serialising and every read and write of the store,
// so modules and the settings node may use it from any thread. Every client asks for the whole
// store (GSET), so its serialised form is kept until the next change and handed out under a lock
// of its own, without fLock. Lock order: fLock, then the main database's synchroniser; fLock, then
// the serialised form's lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/utils/settings.h"
#include "service/db.h"

namespace vm {

class TMREWSynchronizer;
class TMREWSClient;

VM_EXCEPTION(EKerndaleDBSettingsException, Exception);

class TKerndaleDBSettings : public TCustomSettings {
  VM_CLASS(TKerndaleDBSettings, EKerndaleDBSettingsException)
  std::string_view LogTagName() const override;
  void LogDebug(std::string_view aMessage) const override;
  void LogInfo(std::string_view aMessage) const override;
  void LogError(std::string_view aMessage) const override;

  // Opens its own connection "settings" to the main database, prepares its statements and loads
  // the table. Raises "Failed to prepare query: %s" or "Failed to execute query: %s".
  explicit TKerndaleDBSettings(TMREWSynchronizer& aSync);
  ~TKerndaleDBSettings() override;

  // The tag under which every store logs (the settings module sets its own).
  static void SetLogTag(std::string aTag);

  // The serialised form of the whole store (made again only after a change).
  std::string GetSettingsData();
  // A client's changes (the store's dirty form): merged into the store and saved.
  void ApplyChanges(std::string_view aData);

  void SaveChanges() override;
  // Whether a section is marked dirty (a change not yet in the table).
  bool HasUnsavedChanges() const;

  // The store's operations, each under fLock.
  bool ReadStringEx(std::string_view aSection, std::string_view aName, std::string& aValue) const override;
  bool SectionExists(std::string_view aName) const override;
  void DeleteSection(std::string_view aSection) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  void WriteString(std::string_view aSection, std::string_view aName, std::string_view aValue) override;

 private:
  void LoadSettings();
  void PrepareQuery(TDBQuery& aQuery, std::string_view aSQL);
  void ExecuteQuery(TDBQuery& aQuery, TDBResultSet* aResultSet);
  // The statements of one save, inside its transaction.
  void WriteChanges(TDBResultSet& aResultSet);
  // After a committed save: clears the marks and drops the deleted sections.
  void ChangesSaved();
  // The store is about to change (fLock is held): the kept serialised form is dropped.
  void DropSerialized();

  std::unique_ptr<TMREWSClient> fClient;
  mutable std::recursive_mutex fLock;  // guards the store, the connection and its queries
  std::unique_ptr<TDBConnection> fConn;
  std::unique_ptr<TDBQuery> fDelSection;
  std::unique_ptr<TDBQuery> fInsSetting;
  std::unique_ptr<TDBQuery> fSelSetting;
  std::unique_ptr<TDBQuery> fUpdSetting;
  std::mutex fSerializedLock;  // guards fSerialized
  std::shared_ptr<const std::string> fSerialized;  // the store as GetSettingsData gives it, or null
};

}  // namespace vm
