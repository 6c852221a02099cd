#pragma once
// TKerndaleDBSettings: the service's settings store bound to the table "settings" of the main
// database. The store is read completely at construction; from then on the store in memory is
// the authority and the table its image: SaveChanges writes every dirty section and value in one
// transaction.
//
// A client's changes (ApplyChanges, the settings node's SSET) do not wait for the main database,
// which the indexer may hold for seconds per batch: they are merged into the store and written to
// the settings journal, a small database of their own beside the main one, whose commit makes them
// durable at once. A writer thread of the store then saves every marked change into the table at
// the next turn the main database gives it, many clients' changes in one transaction, and empties
// the journal; whatever the journal still holds when a store is made (the service ended before
// the table had it) is saved into the table then.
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
// the serialised form's lock. The writer thread alone takes the synchroniser first: it then only
// tries fLock for a while and, failing, lets the synchroniser go (a save of the store's own may be
// waiting for it under fLock) and tries again.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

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
  // The largest section or value name and the largest value a client may store, in bytes.
  static constexpr size_t kMaxNameBytes = 255;
  static constexpr size_t kMaxValueBytes = 128 * 1024;

  // A client's changes (the store's dirty form): written to the journal (durable on return) and
  // merged into the store; the table gets them from the writer thread. Raises on data that cannot
  // be read, on a name or value beyond the limits above, and when the journal cannot be written;
  // nothing is taken then.
  void ApplyChanges(std::string_view aData);
  // The journal's file: "settingsjournal.db3" beside the main database.
  static std::string JournalPath();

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
  // Raises when aData cannot be read or holds a name or value beyond the limits.
  void CheckChanges(std::string_view aData);
  // Opens the journal and saves into the table what it still holds.
  void OpenJournal();
  // Whether the journal file already holds its table and version mark.
  static bool JournalReady(TDBConnection& aJournal);
  // The save itself, with fLock and the main database's write access held.
  void SaveLocked();
  // The writer thread: saves marked changes whenever a client's changes have come.
  void WriterLoop();
  void WriteOut();
  void PrepareQuery(TDBQuery& aQuery, std::string_view aSQL);
  void ExecuteQuery(TDBQuery& aQuery, TDBResultSet* aResultSet);
  // The statements of one save, inside its transaction.
  void WriteChanges(TDBResultSet& aResultSet);
  // After a committed save: clears the marks and drops the deleted sections.
  void ChangesSaved();
  // The store is about to change (fLock is held): the kept serialised form is dropped.
  void DropSerialized();

  std::unique_ptr<TMREWSClient> fClient;
  std::unique_ptr<TMREWSClient> fWriterClient;  // the writer thread's access to the main database
  mutable std::recursive_timed_mutex fLock;  // guards the store, the connections and their queries
  std::unique_ptr<TDBConnection> fJournal;
  std::unique_ptr<TDBQuery> fInsJournal;
  bool fDeferSave = false;  // ApplyChanges merges without saving (fLock held)
  std::mutex fWriterLock;   // guards fWriteDue and fStopping
  std::condition_variable fWriterWake;
  bool fWriteDue = false;
  bool fStopping = false;
  std::thread fWriter;
  std::unique_ptr<TDBConnection> fConn;
  std::unique_ptr<TDBQuery> fDelSection;
  std::unique_ptr<TDBQuery> fInsSetting;
  std::unique_ptr<TDBQuery> fSelSetting;
  std::unique_ptr<TDBQuery> fUpdSetting;
  std::mutex fSerializedLock;  // guards fSerialized
  std::shared_ptr<const std::string> fSerialized;  // the store as GetSettingsData gives it, or null
};

}  // namespace vm
