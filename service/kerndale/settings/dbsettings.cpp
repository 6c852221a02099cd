#include "service/kerndale/settings/dbsettings.h"

#include <chrono>
#include <filesystem>

#include "common/threading/mrewsync.h"
#include "platform/paths.h"
#include "service/db/sqlite3.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/main.h"

namespace vm {

namespace {

constexpr std::string_view kDelSection = "DELETE FROM settings WHERE sectionsig=:sectionsig AND section=:section";
constexpr std::string_view kInsSetting =
    "INSERT INTO settings (sectionsig, section, namesig, name, value) VALUES (:sectionsig, :section, :namesig, :name, "
    ":value)";
constexpr std::string_view kSelSetting =
    "SELECT id FROM settings WHERE sectionsig=:sectionsig AND section=:section AND namesig=:namesig AND name=:name";
constexpr std::string_view kUpdSetting = "UPDATE settings SET value=:value WHERE id=:id";
constexpr std::string_view kLoadSettings =
    "SELECT sectionsig, section, name, value FROM settings ORDER BY sectionsig, section, id";
constexpr std::string_view kCreateJournal = "CREATE TABLE IF NOT EXISTS journal (id INTEGER PRIMARY KEY, data BLOB NOT NULL)";
constexpr std::string_view kInsJournal = "INSERT INTO journal (data) VALUES (:data)";
constexpr std::string_view kLoadJournal = "SELECT data FROM journal ORDER BY id";
constexpr std::string_view kClearJournal = "DELETE FROM journal";
constexpr std::string_view kJournalState =
    "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'journal'), "
    "(SELECT user_version FROM pragma_user_version)";
// How long the writer thread tries for the store's lock once it holds the main database.
constexpr auto kWriterLockWait = std::chrono::milliseconds(250);

std::mutex gTagLock;  // guards gLogTag
std::string gLogTag = "TKerndaleDBSettings";

int32_t Sig(uint32_t aSignature) { return static_cast<int32_t>(aSignature); }

}  // namespace

void TKerndaleDBSettings::SetLogTag(std::string aTag) {
  std::lock_guard guard(gTagLock);
  gLogTag = std::move(aTag);
}

std::string_view TKerndaleDBSettings::LogTagName() const {
  // The tag is set once, before the first store exists; the view stays valid after that.
  std::lock_guard guard(gTagLock);
  return gLogTag;
}

void TKerndaleDBSettings::LogDebug(std::string_view aMessage) const { TKerndaleLog::Write("DEBUG", LogTagName(), aMessage); }
void TKerndaleDBSettings::LogInfo(std::string_view aMessage) const { TKerndaleLog::Write("INFO", LogTagName(), aMessage); }
void TKerndaleDBSettings::LogError(std::string_view aMessage) const { TKerndaleLog::Write("ERROR", LogTagName(), aMessage); }

TKerndaleDBSettings::TKerndaleDBSettings(TMREWSynchronizer& aSync) {
  fClient = std::make_unique<TMREWSClient>(aSync, "TVMKDSSettings");
  fConn = TMainDBMgr::NewConnection("settings");
  fDelSection = fConn->NewQuery();
  fInsSetting = fConn->NewQuery();
  fSelSetting = fConn->NewQuery();
  fUpdSetting = fConn->NewQuery();
  PrepareQuery(*fDelSection, kDelSection);
  PrepareQuery(*fInsSetting, kInsSetting);
  PrepareQuery(*fSelSetting, kSelSetting);
  PrepareQuery(*fUpdSetting, kUpdSetting);
  LoadSettings();
  OpenJournal();
  fWriterClient = std::make_unique<TMREWSClient>(aSync, "TVMKDSSettingsWriter");
  fWriter = std::thread([this] { WriterLoop(); });
}

std::string TKerndaleDBSettings::JournalPath() {
  return (std::filesystem::path(TMainDBMgr::Path()).parent_path() / "settingsjournal.db3").string();
}

bool TKerndaleDBSettings::JournalReady(TDBConnection& aJournal) {
  // The table and the version mark are written one after the other, the mark last.
  std::unique_ptr<TDBResultSet> rows = aJournal.NewResultSet();
  if (!aJournal.Query(kJournalState, rows.get())) return false;
  TDBRow* row = nullptr;
  if (!rows->FetchRow(row) || row == nullptr || row->FieldCount() < 2) return false;
  return row->FieldByIndex(0)->AsInt64() == 1 && row->FieldByIndex(1)->AsInt64() == 1;
}

void TKerndaleDBSettings::OpenJournal() {
  std::lock_guard guard(fLock);
  auto journal = std::make_unique<TSQLite3Connection>("settings journal");
  if (!journal->Connect(JournalPath())) RaiseError("Failed to open the settings journal: %s", {journal->GetLastError()});
  PrepareConnection(*journal, StaticExceptionClass());
  // A new file gets its table with a write, so that the engine's own journal file exists too:
  // both are kept private like the rest of the service's data (the engine gives its journal the
  // database file's mode). A file made so before is only read: a start syncs nothing here.
  std::error_code ec;
  if (!std::filesystem::exists(JournalPath() + "-journal", ec) || !JournalReady(*journal)) {
    if (!journal->Query(kCreateJournal, nullptr) || !journal->Query("PRAGMA user_version = 1", nullptr))
      RaiseError("Failed to execute query: %s", {journal->GetLastError()});
  }
  for (const std::string& file : {JournalPath(), JournalPath() + "-journal"}) {
    std::string modeError;
    std::error_code ec;
    if (std::filesystem::exists(file, ec) && !platform::RestrictDataPath(file, modeError)) LogWarning(modeError);
  }
  fJournal = std::move(journal);
  fInsJournal = fJournal->NewQuery();
  if (!fInsJournal->Prepare(kInsJournal)) RaiseError("Failed to prepare query: %s", {fJournal->GetLastError()});
  // Changes a client was told nothing of but that the journal made durable: the table gets them now.
  std::unique_ptr<TDBResultSet> rows = fJournal->NewResultSet();
  if (!fJournal->Query(kLoadJournal, rows.get())) RaiseError("Failed to execute query: %s", {fJournal->GetLastError()});
  int32_t count = 0;
  TDBRow* row = nullptr;
  fDeferSave = true;
  try {
    while (rows->FetchRow(row)) {
      const TDBField& field = *row->FieldByIndex(0);
      try {
        DeserializeDirty(std::string_view(reinterpret_cast<const char*>(field.Data()), field.Size()));
        ++count;
      } catch (const std::exception& e) {
        LogError(SafeFormat("A journalled settings change cannot be read: %s", {std::string(e.what())}));
      }
    }
  } catch (...) {
    fDeferSave = false;
    throw;
  }
  fDeferSave = false;
  rows.reset();
  if (count == 0) return;
  LogInfo(SafeFormat("Saving %d journalled settings changes", {count}));
  SaveChanges();
}

TKerndaleDBSettings::~TKerndaleDBSettings() {
  if (fWriter.joinable()) {
    {
      std::lock_guard stop(fWriterLock);
      fStopping = true;
    }
    fWriterWake.notify_all();
    fWriter.join();
  }
  // Changes not yet in the table (left by a failed save, or journalled and not yet written out)
  // get one more chance; the journal keeps a client's changes for the next start either way.
  try {
    if (HasUnsavedChanges()) {
      LogInfo("Saving the changes not yet saved");
      SaveChanges();
    }
  } catch (const std::exception& e) {
    LogError(SafeFormat("Settings changes are lost: %s", {std::string(e.what())}));
  }
  fDelSection.reset();
  fInsSetting.reset();
  fSelSetting.reset();
  fUpdSetting.reset();
  fInsJournal.reset();
  // Nothing here may raise: a destructor that raises ends the process.
  try {
    if (fJournal) fJournal->Disconnect();
  } catch (const std::exception& e) {
    LogError(SafeFormat("Closing the settings journal failed: %s", {std::string(e.what())}));
  }
  fJournal.reset();
  try {
    if (fConn) {
      if (fConn->InTransaction()) fConn->Rollback();
      fConn->Disconnect();
    }
  } catch (const std::exception& e) {
    LogError(SafeFormat("Closing the settings connection failed: %s", {std::string(e.what())}));
  }
  fConn.reset();
  fWriterClient.reset();
  fClient.reset();
}

bool TKerndaleDBSettings::HasUnsavedChanges() const {
  std::lock_guard guard(fLock);
  for (const auto& section : Sections())
    if (section->Dirty()) return true;
  return false;
}

void TKerndaleDBSettings::PrepareQuery(TDBQuery& aQuery, std::string_view aSQL) {
  if (!aQuery.Prepare(aSQL)) RaiseError("Failed to prepare query: %s", {fConn->GetLastError()});
}

void TKerndaleDBSettings::ExecuteQuery(TDBQuery& aQuery, TDBResultSet* aResultSet) {
  if (!aQuery.Execute(aResultSet)) RaiseError("Failed to execute query: %s", {fConn->GetLastError()});
}

void TKerndaleDBSettings::LoadSettings() {
  LogInfo("Loading settings");
  std::lock_guard guard(fLock);
  DropSerialized();
  std::unique_ptr<TDBQuery> query = fConn->NewQuery();
  std::unique_ptr<TDBResultSet> rows = fConn->NewResultSet();
  Clear();
  PrepareQuery(*query, kLoadSettings);
  ExecuteQuery(*query, rows.get());
  TSettingsSection* current = nullptr;
  TDBRow* row = nullptr;
  while (rows->FetchRow(row)) {
    const int32_t sectionSig = row->FieldByIndex(0)->AsInteger();
    const std::string section = row->FieldByIndex(1)->AsWideString();
    if (!current || Sig(current->Signature()) != sectionSig || current->Name() != section) {
      Sections().push_back(std::make_unique<TSettingsSection>(section));
      current = Sections().back().get();
      LogDebug(SafeFormat("Loading section: %s", {section}));
    }
    const std::string name = row->FieldByIndex(2)->AsWideString();
    const std::string value = row->FieldByIndex(3)->IsNull() ? std::string() : row->FieldByIndex(3)->AsWideString();
    current->Values().push_back(std::make_unique<TSettingsValue>(name, value));
    LogDebug(SafeFormat("Loading name: %s - %s", {name, value}));
  }
  rows.reset();
  query.reset();
  LogInfo("Settings loaded");
}

std::string TKerndaleDBSettings::GetSettingsData() {
  std::shared_ptr<const std::string> data;
  {
    std::lock_guard guard(fSerializedLock);
    data = fSerialized;
  }
  if (!data) {
    // Made under fLock, so no change slips in between the store read and the form kept.
    std::lock_guard guard(fLock);
    auto made = std::make_shared<const std::string>(Serialize());
    std::lock_guard keep(fSerializedLock);
    fSerialized = made;
    data = std::move(made);
  }
  return *data;
}

void TKerndaleDBSettings::DropSerialized() {
  std::lock_guard guard(fSerializedLock);
  fSerialized.reset();
}

namespace {

// A store that only reads a client's changes, to look at them before they are taken.
struct TChangesRead final : TCustomSettings {
  void SaveChanges() override {}
  void LogInfo(std::string_view) const override {}
};

}  // namespace

void TKerndaleDBSettings::CheckChanges(std::string_view aData) {
  TChangesRead changes;
  changes.DeserializeDirty(aData);
  for (const auto& section : changes.Sections()) {
    if (section->Name().size() > kMaxNameBytes)
      RaiseError("A settings section's name holds at most %d bytes; this one has %d",
                 {static_cast<int64_t>(kMaxNameBytes), static_cast<int64_t>(section->Name().size())});
    for (const auto& value : section->Values()) {
      if (value->Name().size() > kMaxNameBytes)
        RaiseError("A setting's name holds at most %d bytes; this one in section \"%s\" has %d",
                   {static_cast<int64_t>(kMaxNameBytes), section->Name(), static_cast<int64_t>(value->Name().size())});
      if (value->Value().size() > kMaxValueBytes)
        RaiseError("A setting's value holds at most %d bytes; \"%s\" in section \"%s\" has %d",
                   {static_cast<int64_t>(kMaxValueBytes), value->Name(), section->Name(),
                    static_cast<int64_t>(value->Value().size())});
    }
  }
}

void TKerndaleDBSettings::ApplyChanges(std::string_view aData) {
  CheckChanges(aData);
  {
    std::lock_guard guard(fLock);
    // The journal first: a change it cannot take (a full disk) is refused and the store stays as
    // it was, so that no client is served, and no save writes, what the sender was told failed.
    fInsJournal->Reset();
    fInsJournal->BindBlob(1, aData.data(), static_cast<int32_t>(aData.size()));
    if (!fInsJournal->Execute(nullptr))
      RaiseError("Failed to write the settings journal: %s", {fJournal->GetLastError()});
    DropSerialized();
    fDeferSave = true;
    try {
      DeserializeDirty(aData);  // read once already by CheckChanges
    } catch (...) {
      fDeferSave = false;
      throw;
    }
    fDeferSave = false;
  }
  {
    std::lock_guard due(fWriterLock);
    fWriteDue = true;
  }
  fWriterWake.notify_one();
}

void TKerndaleDBSettings::WriterLoop() {
  std::unique_lock wait(fWriterLock);
  for (;;) {
    fWriterWake.wait(wait, [this] { return fWriteDue || fStopping; });
    if (fStopping) return;  // the destructor saves what is left
    fWriteDue = false;
    wait.unlock();
    WriteOut();
    wait.lock();
  }
}

void TKerndaleDBSettings::WriteOut() {
  for (;;) {
    fWriterClient->BeginWrite(10, 40);
    std::unique_lock guard(fLock, std::defer_lock);
    if (guard.try_lock_for(kWriterLockWait)) {
      try {
        if (HasUnsavedChanges()) SaveLocked();
      } catch (const std::exception&) {
        // Logged by the save; the marks and the journal keep the changes for the next save.
      }
      guard.unlock();
      fWriterClient->EndWrite();
      return;
    }
    // A save of the store's own may hold fLock and wait for the access this thread holds.
    fWriterClient->EndWrite();
    std::lock_guard stopping(fWriterLock);
    if (fStopping) return;
  }
}

void TKerndaleDBSettings::WriteChanges(TDBResultSet& aResultSet) {
  // Deleted sections first, so that a section deleted and written again in the same change keeps
  // its new values in the table as it does in the store.
  for (auto it = Sections().rbegin(); it != Sections().rend(); ++it) {
    TSettingsSection& section = **it;
    if (!section.Dirty() || !section.Deleted()) continue;
    fDelSection->Reset();
    fDelSection->BindInteger(1, Sig(section.Signature()));
    fDelSection->BindText(2, section.Name());
    ExecuteQuery(*fDelSection, nullptr);
  }
  for (auto it = Sections().rbegin(); it != Sections().rend(); ++it) {
    TSettingsSection& section = **it;
    if (!section.Dirty() || section.Deleted()) continue;
    for (auto& value : section.Values()) {
      if (!value->Dirty()) continue;
      fSelSetting->Reset();
      fSelSetting->BindInteger(1, Sig(section.Signature()));
      fSelSetting->BindText(2, section.Name());
      fSelSetting->BindInteger(3, Sig(value->Signature()));
      fSelSetting->BindText(4, value->Name());
      ExecuteQuery(*fSelSetting, &aResultSet);
      TDBRow* row = nullptr;
      if (aResultSet.FetchRow(row)) {
        fUpdSetting->Reset();
        fUpdSetting->BindText(1, value->Value());
        fUpdSetting->BindInt64(2, row->FieldByIndex(0)->AsInt64());
        ExecuteQuery(*fUpdSetting, nullptr);
      } else {
        fInsSetting->Reset();
        fInsSetting->BindInteger(1, Sig(section.Signature()));
        fInsSetting->BindText(2, section.Name());
        fInsSetting->BindInteger(3, Sig(value->Signature()));
        fInsSetting->BindText(4, value->Name());
        fInsSetting->BindText(5, value->Value());
        ExecuteQuery(*fInsSetting, nullptr);
      }
      aResultSet.Clear();
    }
  }
}

void TKerndaleDBSettings::ChangesSaved() {
  auto& sections = Sections();
  for (size_t i = sections.size(); i-- > 0;) {
    TSettingsSection& section = *sections[i];
    if (!section.Dirty()) continue;
    if (section.Deleted()) {
      sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    section.SetDirty(false);
    for (auto& value : section.Values()) value->SetDirty(false);
  }
}

void TKerndaleDBSettings::SaveChanges() {
  std::lock_guard guard(fLock);
  if (fDeferSave) return;  // ApplyChanges: the writer thread saves
  fClient->BeginWrite(10, 40);
  try {
    SaveLocked();
  } catch (...) {
    fClient->EndWrite();
    throw;
  }
  fClient->EndWrite();
}

void TKerndaleDBSettings::SaveLocked() {
  LogInfo("Saving settings");
  DropSerialized();  // a save drops the deleted sections
  try {
    if (!fConn->BeginTransaction()) RaiseError("Failed to begin transaction: %s", {fConn->GetLastError()});
    try {
      std::unique_ptr<TDBResultSet> resultSet = fConn->NewResultSet();
      WriteChanges(*resultSet);
      resultSet.reset();
      if (!fConn->Commit()) RaiseError("Failed to commit transaction: %s", {fConn->GetLastError()});
    } catch (...) {
      // Nothing of a failed save reaches the table, and the marks stay for the next save. The
      // engine may have rolled back by itself already (a full disk); the connection knows.
      try {
        if (fConn->InTransaction()) fConn->Rollback();
      } catch (const std::exception& e) {
        LogError(SafeFormat("Rolling back the failed save failed: %s", {std::string(e.what())}));
      }
      throw;
    }
    ChangesSaved();
  } catch (const std::exception& e) {
    LogError(SafeFormat("Saving settings failed: %s", {std::string(e.what())}));
    throw;
  }
  // Every journalled change was merged under fLock before this save: the table holds them all.
  if (fJournal && !fJournal->Query(kClearJournal, nullptr))
    LogError(SafeFormat("Emptying the settings journal failed: %s", {fJournal->GetLastError()}));
  LogInfo("Settings saved");
}

bool TKerndaleDBSettings::ReadStringEx(std::string_view aSection, std::string_view aName, std::string& aValue) const {
  std::lock_guard guard(fLock);
  return TCustomSettings::ReadStringEx(aSection, aName, aValue);
}

bool TKerndaleDBSettings::SectionExists(std::string_view aName) const {
  std::lock_guard guard(fLock);
  return TCustomSettings::SectionExists(aName);
}

void TKerndaleDBSettings::DeleteSection(std::string_view aSection) {
  std::lock_guard guard(fLock);
  DropSerialized();
  TCustomSettings::DeleteSection(aSection);
}

void TKerndaleDBSettings::BeginUpdate() {
  std::lock_guard guard(fLock);
  TCustomSettings::BeginUpdate();
}

void TKerndaleDBSettings::EndUpdate() {
  std::lock_guard guard(fLock);
  DropSerialized();
  TCustomSettings::EndUpdate();
}

void TKerndaleDBSettings::WriteString(std::string_view aSection, std::string_view aName, std::string_view aValue) {
  std::lock_guard guard(fLock);
  DropSerialized();
  TCustomSettings::WriteString(aSection, aName, aValue);
}

}  // namespace vm
