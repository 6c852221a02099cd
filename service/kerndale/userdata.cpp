/*
 * Keeps the ratings, notes and tags of fonts in the database and tells clients what changed.
 * Changes run in a write section that holds the module lock, the database write access and a
 * transaction; most go through Write, whose work returns the notifications to broadcast after the
 * commit. Tag names are resolved through a cache on the same connection, which is read again when
 * tags are deleted, renamed, merged or rolled back. Export and import carry the same data through
 * a file, the import in parts so that waiting threads get a turn. Load must run first to fill the
 * cache and set the notifier.
 */
#include "service/kerndale/userdata.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "common/tallowmere/changenotifier.h"
#include "common/threading/mrewsync.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/taglist.h"
#include "platform/peerfile.h"
#include "service/db.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/userdata/exchange.h"

namespace vm {

namespace {
std::string Lower(std::string_view aText) {
  std::string r(aText);
  // std::tolower is undefined for negative values, so the char is made unsigned first.
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}
// A tag name as stored: the first 128 characters, trimmed (TTagStringList's rule).
std::string TagName(const std::string& aName) {
  // A negative result means that the list took no name. The empty text returned then is what
  // AddTag and RenameTag refuse.
  TTagStringList list;
  if (list.Add(aName) < 0) return {};
  return list.Strings(0);
}
}  // namespace

// ---------------------------------------------------------------------------------------------

TTagCache::TTagCache(TDBConnection& aDBConn) : fDBConn(aDBConn) {
  fInsertTag = fDBConn.NewQuery();
  if (!fInsertTag->Prepare("INSERT INTO tags (name) VALUES (?1)"))
    RaiseErrorOf<TUserdataManager>(SafeFormat("Failed to prepare fInsertTag: %s", {fDBConn.GetLastError()}));
}

TTagCache::~TTagCache() = default;

// Rebuilds both maps from the table. Names are looked up in lower case and emplace keeps the entry
// that is already there, so if id 3 is "Serif" and id 8 is "serif", the name finds 3, because the
// rows come in id order. Both ids keep their own spelling in fNames.
void TTagCache::Load() {
  fIds.clear();
  fNames.clear();
  auto rs = fDBConn.NewResultSet();
  if (!fDBConn.Query("SELECT id, name FROM tags ORDER BY id", rs.get()))
    RaiseErrorOf<TUserdataManager>("Query failed: Unable to select tags from database");
  TDBRow* row = nullptr;
  while (rs->FetchRow(row)) {
    const int32_t id = row->FieldByIndex(0)->AsInteger();
    std::string name = row->FieldByIndex(1)->AsWideString();
    // The lower-case key is made before the name is moved into the other map.
    fIds.emplace(Lower(name), id);
    fNames.emplace(id, std::move(name));
  }
}

// Looks up by name, whatever the case, and returns the id, or -1 when there is no such tag.
int32_t TTagCache::FindById(const std::string& aTag) const {
  const auto it = fIds.find(Lower(aTag));
  return it != fIds.end() ? it->second : -1;
}

// Returns the id of a tag and makes the tag when it is missing. Call it inside a write section:
// the insert belongs to the open transaction, and the cache learns of the tag before the commit,
// which is why a rollback has to read the cache again.
int32_t TTagCache::ForceById(const std::string& aTag) {
  const int32_t found = FindById(aTag);
  if (found >= 0) return found;
  fInsertTag->BindText(1, aTag);
  if (!fInsertTag->Execute(nullptr))
    RaiseErrorOf<TUserdataManager>(SafeFormat("Insert tag query failed: %s", {fDBConn.GetLastError()}));
  // Must be read straight after the insert, before another insert on this connection replaces it.
  const auto id = static_cast<int32_t>(fDBConn.LastInsertID());
  fIds.emplace(Lower(aTag), id);
  fNames.emplace(id, aTag);
  return id;
}

std::string TTagCache::GetTagName(int32_t aTagId) const {
  const auto it = fNames.find(aTagId);
  return it != fNames.end() ? it->second : std::string();
}

// ---------------------------------------------------------------------------------------------

// Takes the module lock, counted while waiting, so that a long import can let waiting threads go
// first between its parts (LetWaitingGoFirst).
class TUserdataManager::TLock {
 public:
  explicit TLock(TUserdataManager& aOwner) : fOwner(aOwner) {
    // Raised before the lock is asked for, so a blocked thread is visible to LetWaitingGoFirst.
    // The turn is counted in fTaken once the lock is held.
    ++fOwner.fWaiting;
    fOwner.fLock.lock();
    --fOwner.fWaiting;
    ++fOwner.fTaken;
  }
  ~TLock() { fOwner.fLock.unlock(); }
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;

 private:
  TUserdataManager& fOwner;
};

// Call this without holding the module lock; the threads it waits for could not take their turn
// otherwise.
void TUserdataManager::LetWaitingGoFirst() {
  // Those waiting now, not those that come later: the import is not held up for ever.
  const int waiting = fWaiting.load();
  // With 3 threads waiting and 10 turns taken, the loop ends when the turns reach 13 or when
  // nobody waits any more, whichever is first.
  const uint64_t taken = fTaken.load();
  while (fWaiting.load() > 0 && fTaken.load() - taken < static_cast<uint64_t>(waiting)) std::this_thread::yield();
}

// Holds the three things a change needs, taken in a fixed order: the module lock, the write
// access, the transaction. Work that succeeds must call Commit; leaving without it is treated as a
// failure by the destructor.
class TUserdataManager::TWriteSection {
 public:
  explicit TWriteSection(TUserdataManager& aOwner) : fOwner(aOwner), fGuard(aOwner) {
    fOwner.fDBSync->BeginWrite(127, 20);
    if (!fOwner.fDBConn->TransactionBegin()) {
      // The destructor does not run when the constructor raises, so the write access is ended by
      // hand. The module lock is a finished member by then and frees itself.
      fOwner.fDBSync->EndWrite();
      fOwner.RaiseError("Query failed: %s", {fOwner.fDBConn->GetLastError()});
    }
  }
  // Commits and ends the write access; a failed commit is rolled back and raises. The module lock
  // stays held until the section goes, so that changes are broadcast in the order of their commits.
  void Commit() {
    // Cleared first, so that the destructor does not commit or end the write access a second time
    // if this raises.
    fOpen = false;
    const bool committed = fOwner.fDBConn->TransactionCommit();
    std::string error;
    if (!committed) {
      // The error text is fetched before the rollback, which runs further statements on the same
      // connection and could replace it.
      error = fOwner.fDBConn->GetLastError();
      RollBack();
    }
    fOwner.fDBSync->EndWrite();
    if (!committed) fOwner.RaiseError("Query failed: %s", {error});
  }
  // Leaving on a failure: commits what ran before it, as the section's contract says; a failed
  // commit rolls back.
  ~TWriteSection() {
    // An exception in the work therefore does not undo it. If the third of five ratings fails, the
    // first two are committed, and Write never gets to its broadcast.
    if (!fOpen) return;
    if (fOwner.fDBConn->InTransaction() && !fOwner.fDBConn->TransactionCommit()) RollBack();
    fOwner.fDBSync->EndWrite();
  }

 private:
  // Undoes the transaction; tags it made are in the cache already, so the cache is read again.
  void RollBack() {
    // A failed commit may already have ended the transaction, so this is checked before rolling
    // back.
    if (fOwner.fDBConn->InTransaction()) fOwner.fDBConn->TransactionRollback();
    try {
      fOwner.fTagCache->Load();
    } catch (const std::exception& e) {
      // Swallowed because RollBack also runs from the destructor, where an escaping exception
      // would end the process.
      fOwner.LogError("The tag cache could not be read again: %s", {std::string(e.what())});
    }
  }

  TUserdataManager& fOwner;
  // As a member, it is released after the destructor's body, so the module lock outlasts the
  // commit and the write access.
  TLock fGuard;
  bool fOpen = true;
};

// Runs aWork inside a write section, commits, and broadcasts the changes it returned. The section
// still exists during the broadcast, so no other change can slip in between.
template <class F>
void TUserdataManager::Write(F&& aWork) {
  TWriteSection section(*this);
  const TChangeNotificationList changes = aWork();
  section.Commit();
  // Only what is committed is told: a client that has seen a change finds it after any crash.
  Broadcast(changes);
}

TUserdataManager::TUserdataManager(TKerndaleInstance& aService) : TUserdataManager(aService, aService.MainDBSync()) {}

TUserdataManager::TUserdataManager(TKerndaleInstance& aService, TMREWSynchronizer* aSync) : TKerndaleModule(aService) {
  if (aSync == nullptr) RaiseError("Create: The main database synchroniser does not exist");
  fDBSync = aSync->NewClient("TUserdataManager.fDBSync");
  fDBConn = TMainDBMgr::NewConnection("TUserdataManager");
  // A rating or note is written for fonts that exist; their user-data row is made when missing.
  Prepare(fUpdateNote, "fUpdateNote",
          "INSERT INTO fonts_userdata (font_id, comment) SELECT ?1, ?2 WHERE EXISTS (SELECT 1 FROM fonts WHERE id = ?1) "
          "ON CONFLICT (font_id) DO UPDATE SET comment = excluded.comment");
  // On a conflict just the rating column is set, so a note in the same row survives; fUpdateNote
  // does the reverse for the rating. For an unknown font the SELECT yields no row, and nothing is
  // written or reported.
  Prepare(fUpdateRating, "fUpdateRating",
          "INSERT INTO fonts_userdata (font_id, rating) SELECT ?1, ?2 WHERE EXISTS (SELECT 1 FROM fonts WHERE id = ?1) "
          "ON CONFLICT (font_id) DO UPDATE SET rating = excluded.rating");
  Prepare(fDeleteTagFromFonts, "fDeleteTagFromFonts", "DELETE FROM tags_fonts WHERE tag_id = ?1 AND font_id = ?2");
  Prepare(fDeleteAllTagsFromFonts, "fRemoveAllTagsFromFonts", "DELETE FROM tags_fonts WHERE font_id = ?1");
  // A link that exists already is left as it is, including its origin.
  Prepare(fInsertTags, "fInsertTags", "INSERT OR IGNORE INTO tags_fonts (tag_id, font_id, origin) VALUES (?1, ?2, 'U')");
  // The inner join leaves out tags without fonts. fSelAllTags below lists those too, with a count
  // of 0.
  Prepare(fSelTags, "fSelTags",
          "SELECT t.id AS id, t.name AS name, COUNT(*) AS num FROM tags AS t JOIN tags_fonts AS l ON l.tag_id = t.id "
          "GROUP BY t.id ORDER BY t.name COLLATE NOCASE");
  Prepare(fSelAllTags, "fSelAllTags",
          "SELECT t.id AS id, t.name AS name, (SELECT COUNT(*) FROM tags_fonts AS l WHERE l.tag_id = t.id) AS num "
          "FROM tags AS t ORDER BY t.name COLLATE NOCASE");
  // Copies the links of tag ?2 to tag ?1. IGNORE covers fonts that already carry both tags.
  Prepare(fMergeTags, "fMergeTags",
          "INSERT OR IGNORE INTO tags_fonts (tag_id, font_id, origin) SELECT ?1, font_id, origin FROM tags_fonts WHERE tag_id = ?2");
  // Gives each font of the tag together with the full list of its tags, not just this one.
  Prepare(fSelFontTagsByTagId, "fSelFontTagsByTagId",
          "SELECT l.font_id, (SELECT group_concat(x.tag_id, ', ') FROM tags_fonts AS x WHERE x.font_id = l.font_id) "
          "FROM tags_fonts AS l WHERE l.tag_id = ?1");
  Prepare(fSelFontTagsByFontId, "fSelFontTagsByFontId",
          "SELECT IFNULL(group_concat(tag_id, ', '), '') FROM tags_fonts WHERE font_id = ?1");
  // The cache shares this connection, so tags it inserts fall under the same transaction as the
  // links that need them.
  fTagCache = std::make_unique<TTagCache>(*fDBConn);
}

// The cache and the statements depend on the connection, so they are freed before it is
// disconnected.
TUserdataManager::~TUserdataManager() {
  fTagCache.reset();
  fSelFontTagsByFontId.reset();
  fSelFontTagsByTagId.reset();
  fMergeTags.reset();
  fSelAllTags.reset();
  fSelTags.reset();
  fInsertTags.reset();
  fDeleteAllTagsFromFonts.reset();
  fDeleteTagFromFonts.reset();
  fUpdateRating.reset();
  fUpdateNote.reset();
  fDBSync.reset();
  if (fDBConn) fDBConn->Disconnect();
}

void TUserdataManager::Load() {
  fChangeNotifier = &Service().GetModule<TChangeNotifier>();
  LoadTagCache();
}

void TUserdataManager::LoadTagCache() {
  TLock g(*this);
  fTagCache->Load();
}

// Broadcasts after this do nothing, as both broadcast methods test the pointer.
void TUserdataManager::Unload() { fChangeNotifier = nullptr; }

void TUserdataManager::Prepare(std::unique_ptr<TDBQuery>& aQuery, std::string_view aName, std::string_view aSQL) {
  aQuery = fDBConn->NewQuery();
  if (!aQuery->Prepare(aSQL)) RaiseError("Failed to prepare %s: %s", {aName, fDBConn->GetLastError()});
}

void TUserdataManager::Broadcast(const TChangeNotificationList& aChanges) {
  if (fChangeNotifier != nullptr) fChangeNotifier->BroadcastUserDataChange(aChanges);
}

void TUserdataManager::BroadcastTags() {
  if (fChangeNotifier != nullptr) fChangeNotifier->BroadcastTagManagerChanged();
}

// The module lock keeps other threads off the shared connection and statement while the query
// runs.
std::unique_ptr<TDBResultSet> TUserdataManager::SelectTags(TDBQuery& aQuery) {
  TLock g(*this);
  auto rs = fDBConn->NewResultSet();
  fDBSync->BeginRead(40, 20);
  const bool ok = aQuery.Execute(rs.get());
  // Ended before the result is tested, so an error does not leave the read access open.
  fDBSync->EndRead();
  if (!ok) RaiseError("Query failed: %s", {fDBConn->GetLastError()});
  return rs;
}

std::unique_ptr<TDBResultSet> TUserdataManager::GetTagList() { return SelectTags(*fSelTags); }
std::unique_ptr<TDBResultSet> TUserdataManager::GetFullTagList() { return SelectTags(*fSelAllTags); }

// Returns the font's tag ids, not their names, as in "4, 9"; a font without tags gives an empty
// text. It takes no lock itself and uses a shared statement, so the caller must be inside a write
// section.
std::string TUserdataManager::FontTagText(int32_t aFontId) {
  auto rs = fDBConn->NewResultSet();
  fSelFontTagsByFontId->BindInteger(1, aFontId);
  if (!fSelFontTagsByFontId->Execute(rs.get())) RaiseError("Query error: %s", {fDBConn->GetLastError()});
  TDBRow* row = nullptr;
  return rs->FetchRow(row) ? row->FieldByIndex(0)->AsWideString() : std::string();
}

void TUserdataManager::CheckTagRequest(size_t aFonts, size_t aTags) const {
  if (aTags > kMaxTagsPerRequest)
    RaiseError("A request may name at most %d tags; this one names %d",
               {static_cast<int64_t>(kMaxTagsPerRequest), static_cast<int64_t>(aTags)});
  // Dividing the limit avoids a product that could overflow, and the test for 0 keeps the division
  // valid. If the limit were 1000, 4 tags would allow 250 fonts and refuse 251.
  if (aTags != 0 && aFonts > kMaxTagLinksPerRequest / aTags)
    RaiseError("A request may change at most %d tag links; this one asks for %d fonts with %d tags",
               {static_cast<int64_t>(kMaxTagLinksPerRequest), static_cast<int64_t>(aFonts), static_cast<int64_t>(aTags)});
}

void TUserdataManager::CheckRating(int32_t aRating) const {
  // Both ends are allowed: 0 and kMaxRating are valid ratings.
  if (aRating < 0 || aRating > kMaxRating)
    RaiseError("A rating ranges from 0 to %d; %d is not one", {static_cast<int64_t>(kMaxRating), static_cast<int64_t>(aRating)});
}

// Splits the tag text and checks the size of the request. Callers do this before they open a write
// section, so a refused request changes nothing.
TTagStringList TUserdataManager::TagNames(const std::string& aTags, size_t aFonts) const {
  TTagStringList list;
  list.SetTagString(aTags);
  CheckTagRequest(aFonts, list.Count());
  return list;
}

// Turns names into ids. With aCreate missing tags are made, which needs an open write section;
// without it unknown names are dropped, so the result can be shorter than the list of names.
std::vector<int32_t> TUserdataManager::TagIds(const TTagStringList& aNames, bool aCreate) {
  std::vector<int32_t> ids;
  ids.reserve(aNames.Count());
  for (size_t i = 0; i < aNames.Count(); ++i) {
    const int32_t id = aCreate ? fTagCache->ForceById(aNames.Strings(i)) : fTagCache->FindById(aNames.Strings(i));
    if (id >= 0) ids.push_back(id);
  }
  return ids;
}

void TUserdataManager::AddTag(const std::string& aName) {
  const std::string name = TagName(aName);
  if (name.empty()) RaiseError("AddTag: A tag name cannot be empty");
  {
    // The inner block ends the section, and with it the module lock, before the tags broadcast
    // goes out.
    TWriteSection section(*this);
    // A name that exists in another case makes no second tag; the broadcast is sent all the same.
    fTagCache->ForceById(name);
    section.Commit();
  }
  BroadcastTags();
}

void TUserdataManager::DeleteTags(const TCardinalList& aTagIds) {
  TWriteSection section(*this);
  auto q = fDBConn->NewQuery();
  if (!q->Prepare("DELETE FROM tags WHERE id = ?1")) RaiseError("Query failed: %s", {fDBConn->GetLastError()});
  for (uint32_t id : aTagIds) {
    q->BindInteger(1, static_cast<int32_t>(id));
    if (!q->Execute(nullptr)) RaiseError("Query failed: %s", {fDBConn->GetLastError()});
  }
  // Read on the connection that made the deletions, so it sees them before they are committed and
  // drops the deleted names.
  fTagCache->Load();
  section.Commit();
}

void TUserdataManager::DeleteUnused() {
  {
    TWriteSection section(*this);
    if (!fDBConn->Query("DELETE FROM tags WHERE id NOT IN (SELECT tag_id FROM tags_fonts)", nullptr))
      RaiseError("Query failed: %s", {fDBConn->GetLastError()});
    fTagCache->Load();
    section.Commit();
  }
  BroadcastTags();
}

// Renames a tag and notifies the fonts that carry it. The id stays the same, so the links to fonts
// need no change.
void TUserdataManager::RenameTag(int32_t aTagId, const std::string& aNewName) {
  const std::string name = TagName(aNewName);
  if (name.empty()) RaiseError("RenameTag: A tag name cannot be empty");
  Write([&] {
    auto q = fDBConn->NewQuery();
    if (!q->Prepare("UPDATE tags SET name = ?1 WHERE id = ?2") || !q->BindText(1, name) || !q->BindInteger(2, aTagId) ||
        !q->Execute(nullptr))
      RaiseError("Query failed: %s", {fDBConn->GetLastError()});
    TChangeNotificationList changes = FontsOfTag(aTagId);
    // The cache still knows the tag by its old name at this point; without a fresh read the new
    // name would not be found and could be inserted again.
    fTagCache->Load();
    return changes;
  });
}

// A tags notification for every font linked to aTagId, with the font's tag text.
TChangeNotificationList TUserdataManager::FontsOfTag(int32_t aTagId) {
  TChangeNotificationList changes;
  auto rs = fDBConn->NewResultSet();
  fSelFontTagsByTagId->BindInteger(1, aTagId);
  if (!fSelFontTagsByTagId->Execute(rs.get())) RaiseError("Query error: %s", {fDBConn->GetLastError()});
  TDBRow* row = nullptr;
  while (rs->FetchRow(row)) changes.Add(row->FieldByIndex(0)->AsInteger()).SetTags(row->FieldByIndex(1)->AsWideString());
  return changes;
}

// Writes the note through the shared statement, without a lock or transaction of its own, so it
// must run inside a write section.
void TUserdataManager::SetNote(int32_t aFontId, const std::string& aNote) {
  fUpdateNote->BindInteger(1, aFontId);
  fUpdateNote->BindText(2, aNote);
  if (!fUpdateNote->Execute(nullptr)) RaiseError("Note update query failed: %s", {fDBConn->GetLastError()});
}

void TUserdataManager::SetRating(int32_t aFontId, int32_t aRating) {
  fUpdateRating->BindInteger(1, aFontId);
  fUpdateRating->BindInteger(2, aRating);
  if (!fUpdateRating->Execute(nullptr)) RaiseError("Rating update query failed: %s", {fDBConn->GetLastError()});
}

void TUserdataManager::NoteFonts(const TCardinalList& aFontIds, const std::string& aNote) {
  // The limit counts bytes, not characters, and is checked before the write section opens.
  if (aNote.size() > kMaxNoteBytes)
    RaiseError("NoteFonts: A note may hold at most %d bytes", {static_cast<int64_t>(kMaxNoteBytes)});
  Write([&] {
    TChangeNotificationList changes;
    for (uint32_t id : aFontIds) {
      SetNote(static_cast<int32_t>(id), aNote);
      changes.Add(static_cast<int32_t>(id)).SetComment(aNote);
    }
    return changes;
  });
}

void TUserdataManager::RateFont(int32_t aFontId, int32_t aRating) { RateFonts(TCardinalList{static_cast<uint32_t>(aFontId)}, aRating); }

void TUserdataManager::RateFonts(const TCardinalList& aFontIds, int32_t aRating) {
  // Checked before the write section, so a bad rating leaves every font as it was.
  CheckRating(aRating);
  Write([&] {
    TChangeNotificationList changes;
    for (uint32_t id : aFontIds) {
      SetRating(static_cast<int32_t>(id), aRating);
      changes.Add(static_cast<int32_t>(id)).SetRating(aRating);
    }
    return changes;
  });
}

// Gives each existing user-data row a random rating from 0 to 99; fonts without a row are not
// rated. substr drops the first character of the number, which removes a minus sign: "-5312"
// becomes 5312 and gives 12, and "5312" becomes 312 and also gives 12.
void TUserdataManager::RandomRating() {
  Write([&] {
    TChangeNotificationList changes;
    if (!fDBConn->Query("UPDATE fonts_userdata SET rating = CAST(substr(CAST(random() AS TEXT), 2) AS INTEGER) % 100", nullptr))
      RaiseError("Rating update query failed: %s", {fDBConn->GetLastError()});
    auto rs = fDBConn->NewResultSet();
    if (!fDBConn->Query("SELECT font_id, rating FROM fonts_userdata", rs.get()))
      RaiseError("Query failed: %s", {fDBConn->GetLastError()});
    TDBRow* row = nullptr;
    while (rs->FetchRow(row)) changes.Add(row->FieldByIndex(0)->AsInteger()).SetRating(row->FieldByIndex(1)->AsInteger());
    return changes;
  });
}

// Links each font to each tag. With aReplace the old links of the fonts go first, so an empty tag
// list then leaves the fonts without tags. Without aReplace, an empty list changes no links.
TChangeNotificationList TUserdataManager::DoAddTags(const TCardinalList& aFontIds, const std::vector<int32_t>& aTagIds,
                                                    bool aReplace) {
  if (aReplace) {
    for (uint32_t font : aFontIds) {
      fDeleteAllTagsFromFonts->BindInteger(1, static_cast<int32_t>(font));
      if (!fDeleteAllTagsFromFonts->Execute(nullptr)) RaiseError("Remove tagging query failed: %s", {fDBConn->GetLastError()});
    }
  }
  for (uint32_t font : aFontIds) {
    for (int32_t tag : aTagIds) {
      TExceptionHandler::StoreInfo("TUserdataManager.DoAddTags", SafeFormat("FontId %d TagId %d", {static_cast<int64_t>(font), tag}));
      fInsertTags->BindInteger(1, tag);
      fInsertTags->BindInteger(2, static_cast<int32_t>(font));
      if (!fInsertTags->Execute(nullptr)) RaiseError("Query failed: %s", {fDBConn->GetLastError()});
    }
  }
  // Read after the last insert and in the same transaction, so the notifications carry the final
  // tags.
  return FontTagChanges(aFontIds);
}

TChangeNotificationList TUserdataManager::DoDeleteTags(const TCardinalList& aFontIds, const std::vector<int32_t>& aTagIds) {
  for (int32_t tag : aTagIds) {
    // A negative id, such as the -1 of a failed cache lookup, names no tag.
    if (tag < 0) continue;
    for (uint32_t font : aFontIds) {
      fDeleteTagFromFonts->BindInteger(1, tag);
      fDeleteTagFromFonts->BindInteger(2, static_cast<int32_t>(font));
      if (!fDeleteTagFromFonts->Execute(nullptr)) RaiseError("Query failed: %s", {fDBConn->GetLastError()});
    }
  }
  return FontTagChanges(aFontIds);
}

// Makes one notification per listed font with its tags as they are now, so call it once the links
// have been changed.
TChangeNotificationList TUserdataManager::FontTagChanges(const TCardinalList& aFontIds) {
  TChangeNotificationList changes;
  for (uint32_t font : aFontIds) changes.Add(static_cast<int32_t>(font)).SetTags(FontTagText(static_cast<int32_t>(font)));
  return changes;
}

namespace {
// Ids above the 32-bit signed range turn negative: 4294967295 becomes -1, which DoDeleteTags
// skips.
std::vector<int32_t> Ids(const TCardinalList& aList) {
  std::vector<int32_t> r;
  for (uint32_t v : aList) r.push_back(static_cast<int32_t>(v));
  return r;
}
}  // namespace

void TUserdataManager::TagFontsAdd(const TCardinalList& aFontIds, const std::string& aTags) {
  const TTagStringList names = TagNames(aTags, aFontIds.Count());
  // The names become ids inside the write section, because a missing tag is inserted on the way
  // and must share the transaction with its links.
  Write([&] { return DoAddTags(aFontIds, TagIds(names, true), false); });
}
void TUserdataManager::TagFontsAdd(const TCardinalList& aFontIds, const TCardinalList& aTagIds) {
  CheckTagRequest(aFontIds.Count(), aTagIds.Count());
  Write([&] { return DoAddTags(aFontIds, Ids(aTagIds), false); });
}
void TUserdataManager::TagFontsSet(const TCardinalList& aFontIds, const std::string& aTags) {
  const TTagStringList names = TagNames(aTags, aFontIds.Count());
  Write([&] { return DoAddTags(aFontIds, TagIds(names, true), true); });
}
void TUserdataManager::TagFontsSet(const TCardinalList& aFontIds, const TCardinalList& aTagIds) {
  CheckTagRequest(aFontIds.Count(), aTagIds.Count());
  Write([&] { return DoAddTags(aFontIds, Ids(aTagIds), true); });
}
void TUserdataManager::TagFontsDelete(const TCardinalList& aFontIds, const std::string& aTags) {
  const TTagStringList names = TagNames(aTags, aFontIds.Count());
  // Looked up without creating, so asking to remove an unknown tag does not make it.
  Write([&] { return DoDeleteTags(aFontIds, TagIds(names, false)); });
}
void TUserdataManager::TagFontsDelete(const TCardinalList& aFontIds, const TCardinalList& aTagIds) {
  CheckTagRequest(aFontIds.Count(), aTagIds.Count());
  Write([&] { return DoDeleteTags(aFontIds, Ids(aTagIds)); });
}

// Merges the listed tags into the first one. For 5, 8, 9 the fonts of 8 and 9 are linked to 5, and
// then 8 and 9 are deleted with their links.
void TUserdataManager::TagMerge(const TCardinalList& aTagIds) {
  if (aTagIds.Count() == 0) RaiseError("TagMerge: No tags given");
  Write([&] {
    const auto target = static_cast<int32_t>(aTagIds[0]);
    auto del = fDBConn->NewQuery();
    if (!del->Prepare("DELETE FROM tags WHERE id = ?1")) RaiseError("Query failed: %s", {fDBConn->GetLastError()});
    for (size_t i = 1; i < aTagIds.Count(); ++i) {
      const auto other = static_cast<int32_t>(aTagIds[i]);
      // A list such as 5, 5 would otherwise delete the target tag itself.
      if (other == target) continue;
      // The links must be copied before they are deleted below, or the fonts would lose the tag
      // without getting the target.
      fMergeTags->BindInteger(1, target);
      fMergeTags->BindInteger(2, other);
      if (!fMergeTags->Execute(nullptr)) RaiseError("Query failed: %s", {fDBConn->GetLastError()});
      // The merged tag's links go with it.
      if (!fDBConn->Query("DELETE FROM tags_fonts WHERE tag_id = %d", {other}, nullptr))
        RaiseError("Query failed: %s", {fDBConn->GetLastError()});
      del->BindInteger(1, other);
      if (!del->Execute(nullptr)) RaiseError("Query failed: %s", {fDBConn->GetLastError()});
    }
    // Taken after the loop, so it covers the fonts that had the target before as well as those
    // gained by the merge.
    TChangeNotificationList changes = FontsOfTag(target);
    fTagCache->Load();
    return changes;
  });
}

std::string TUserdataManager::DataExportBytes() {
  TFontDataExchanger exchanger;
  {
    // Held until the rows are worked through and not just for the query, since the tag names are
    // read from the cache.
    TLock g(*this);
    fDBSync->BeginRead(40, 20);
    auto rs = fDBConn->NewResultSet();
    // Every font with user data: a user-data row or at least one tag.
    const bool ok = fDBConn->Query(
        "SELECT d.font_id, d.fullfontname, d.file_index, d.signature2, d.original_size, d.modified, IFNULL(u.comment, ''), "
        "IFNULL(u.rating, 0), IFNULL((SELECT group_concat(tag_id, ',') FROM tags_fonts AS l WHERE l.font_id = d.font_id), '') "
        "FROM fonts_data AS d LEFT JOIN fonts_userdata AS u ON u.font_id = d.font_id "
        "WHERE u.font_id IS NOT NULL OR EXISTS (SELECT 1 FROM tags_fonts AS l WHERE l.font_id = d.font_id) ORDER BY d.font_id",
        rs.get());
    fDBSync->EndRead();
    if (!ok) RaiseError("Query failed: Unable to select export data from database");
    TDBRow* row = nullptr;
    while (rs->FetchRow(row)) {
      TCardinalList ids;
      // The file carries tag names in place of ids, and the import finds or makes tags by name.
      // With 4 as "Serif" and 9 as "Logo", "4,9" becomes "Serif,Logo"; an id the cache does not
      // know is left out.
      ids.FromCommaSeparated(row->FieldByIndex(8)->AsWideString());
      std::string names;
      for (uint32_t id : ids) {
        const std::string name = fTagCache->GetTagName(static_cast<int32_t>(id));
        if (name.empty()) continue;
        if (!names.empty()) names += ",";
        names += name;
      }
      exchanger.AddFontExportData(row->FieldByIndex(0)->AsInteger(), row->FieldByIndex(1)->AsWideString(),
                                  row->FieldByIndex(2)->AsCardinal(), row->FieldByIndex(3)->AsCardinal(),
                                  row->FieldByIndex(4)->AsCardinal(), row->FieldByIndex(5)->AsCardinal(),
                                  row->FieldByIndex(6)->AsWideString(), row->FieldByIndex(7)->AsInteger(), names);
    }
  }
  return exchanger.SaveToString();
}

void TUserdataManager::DataExport(const std::string& aFilename, uint32_t aUid) {
  // The export is complete in memory before the file is touched, so a failed query leaves an
  // existing file as it was.
  const std::string bytes = DataExportBytes();
  std::string error;
  if (!platform::WriteFileAsUser(aFilename, aUid, bytes, error))
    RaiseError("DataExport: Cannot write \"%s\": %s", {aFilename, error});
}

void TUserdataManager::DataImport(const std::string& aFilename, uint32_t aUid) {
  std::string bytes, error;
  if (!platform::ReadFileAsUser(aFilename, aUid, TFontDataExchanger::kMaxFileSize, bytes, error))
    RaiseError("DataImport: Cannot read \"%s\": %s", {aFilename, error});
  DataImportBytes(bytes);
}

// Imports in parts, each in its own write section and with its own broadcast. If a later part
// fails, the parts before it stay imported.
void TUserdataManager::DataImportBytes(const std::string& aData) {
  TFontDataExchanger exchanger;
  exchanger.LoadFromString(aData);  // a malformed file changes nothing
  // Every font's tags and rating are looked at before anything changes, like the file itself.
  const std::vector<TFontDataItem>& items = exchanger.FontDataList();
  std::vector<TTagStringList> names(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    CheckRating(items[i].Rating);
    // Each item describes one font, so the link limit is checked against a single font.
    names[i] = TagNames(items[i].Tags, 1);
  }
  // With parts of 100, 250 items run as 0 to 99, 100 to 199 and 200 to 249. The test for 0 runs
  // the body once for an empty file too, which then commits and broadcasts an empty list.
  for (size_t first = 0; first < items.size() || first == 0; first += kImportFontsAtOnce) {
    // Called between two parts, when the write section of the last one is gone and the lock is
    // free.
    if (first > 0) LetWaitingGoFirst();
    const size_t end = std::min(items.size(), first + kImportFontsAtOnce);
    Write([&] {
      TChangeNotificationList changes;
      auto find = fDBConn->NewQuery();
      if (!find->Prepare("SELECT font_id FROM fonts_data WHERE signature2 = ?1 AND original_size = ?2 AND modified = ?3 "
                         "AND file_index = ?4 ORDER BY font_id LIMIT 1"))
        RaiseError("Query failed: %s", {fDBConn->GetLastError()});
      for (size_t i = first; i < end; ++i) {
        const TFontDataItem& item = items[i];
        auto rs = fDBConn->NewResultSet();
        // The signature is unsigned in the file data but compared as a signed 32-bit number, so
        // 0xFFFFFFFF is looked up as -1.
        find->BindInt64(1, static_cast<int64_t>(static_cast<int32_t>(item.Sig2)));
        find->BindInt64(2, item.Size);
        find->BindInt64(3, item.Modified);
        find->BindInt64(4, item.FileIndex);
        if (!find->Execute(rs.get())) RaiseError("Query failed: %s", {fDBConn->GetLastError()});
        TDBRow* row = nullptr;
        // Items that match no font here are passed over. When several fonts match, the query
        // returns the one with the lowest id.
        if (!rs->FetchRow(row)) continue;
        const int32_t font = row->FieldByIndex(0)->AsInteger();
        if (font == 0) continue;
        // A note that is too long is cut here, where NoteFonts would raise, so it does not stop
        // the import.
        const std::string note = item.Comment.size() > kMaxNoteBytes ? item.Comment.substr(0, kMaxNoteBytes) : item.Comment;
        SetNote(font, note);
        changes.Add(font).SetComment(note);
        SetRating(font, item.Rating);
        changes.Add(font).SetRating(item.Rating);
        const std::vector<int32_t> tags = TagIds(names[i], true);
        // The imported tags replace the font's own, so an item without tags removes those it had.
        fDeleteAllTagsFromFonts->BindInteger(1, font);
        if (!fDeleteAllTagsFromFonts->Execute(nullptr)) RaiseError("Remove tagging query failed: %s", {fDBConn->GetLastError()});
        for (int32_t tag : tags) {
          fInsertTags->BindInteger(1, tag);
          fInsertTags->BindInteger(2, font);
          if (!fInsertTags->Execute(nullptr)) RaiseError("Query failed: %s", {fDBConn->GetLastError()});
        }
        // Read once the new links are in, so the notification shows the tags after the import.
        changes.Add(font).SetTags(FontTagText(font));
      }
      return changes;
    });
  }
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_userdatamanager, vm::TUserdataManager, vm::kmsUserdataManager)
