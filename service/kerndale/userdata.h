#pragma once
// The user data manager: the user's tags, ratings and notes (comments) of fonts in the main
// database, the tag cache, and the XML exchange file (userdata/exchange.h).
//
// Every change runs in one write section (module lock, "DBMain" write lock, one transaction) and
// ends with a broadcast through the change notifier, made once the transaction is committed and
// still under the module lock: a client that has been told of a change finds it stored, also after
// the service was killed, and changes reach the clients in the order they were stored. A failed
// write (a full disk) raises with the database's message and tells nobody of anything. A font's
// rating and note live in its fonts_userdata row, which is created on the first write for a font
// that exists.
//
// Limits on what clients send: tag names are cut to 128 characters and trimmed; a note longer than
// kMaxNoteBytes, a rating outside 0..kMaxRating and a request naming more tags or links than the
// limits below are refused. The exchange file is read and written with the requesting user's
// rights (platform/peerfile.h), never with the service's.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/lists/cardinallist.h"
#include "common/tallowmere/changenotifier.h"
#include "service/kerndale/modules.h"

namespace vm {

class TChangeNotifier;
class TDBConnection;
class TTagStringList;
class TDBQuery;
class TDBResultSet;
class TMREWSClient;
class TMREWSynchronizer;

VM_EXCEPTION(EUserdataManagerException, EKerndaleModuleException);

// Tag names and ids in memory; names compare without regard to case.
class TTagCache {
 public:
  explicit TTagCache(TDBConnection& aDBConn);
  ~TTagCache();
  void Load();
  int32_t FindById(const std::string& aTag) const;
  // The id, inserting a tags row for a new name.
  int32_t ForceById(const std::string& aTag);
  std::string GetTagName(int32_t aTagId) const;

 private:
  TDBConnection& fDBConn;
  std::unique_ptr<TDBQuery> fInsertTag;
  // Hashed, so that a request naming many new tags adds each in constant time.
  std::unordered_map<std::string, int32_t> fIds;    // lower-case name -> id (the first of equal names)
  std::unordered_map<int32_t, std::string> fNames;  // id -> name as stored
};

class TUserdataManager : public TKerndaleModule {
  VM_CLASS(TUserdataManager, EUserdataManagerException)
  std::string_view LogTagName() const override { return "Modules.UserdataManager"; }

  static constexpr size_t kMaxNoteBytes = 64 * 1024;
  // What one request (or one font of an exchange file) may ask for: the names of at most
  // kMaxTagsPerRequest tags, and at most kMaxTagLinksPerRequest links (fonts times tags). Beyond
  // that it is refused before anything changes, so that no client holds the write section for long.
  static constexpr size_t kMaxTagsPerRequest = 10000;
  static constexpr size_t kMaxTagLinksPerRequest = 1000000;
  // An exchange file is applied this many fonts at a time, each part in a write section of its own
  // (and broadcast when committed); between parts the clients waiting for the section go first.
  static constexpr size_t kImportFontsAtOnce = 500;
  // Ratings range from 0 (not rated) to 100.
  static constexpr int32_t kMaxRating = 100;

  explicit TUserdataManager(TKerndaleInstance& aService);
  TUserdataManager(TKerndaleInstance& aService, TMREWSynchronizer* aSync);
  ~TUserdataManager() override;

  void Load() override;
  void Unload() override;
  void SetChangeNotifier(TChangeNotifier* aNotifier) { fChangeNotifier = aNotifier; }
  // Fills the tag cache (Load does it; tests without an instance call it directly).
  void LoadTagCache();

  // Result sets (tag id, name, number of fonts), ordered by name without regard to case.
  std::unique_ptr<TDBResultSet> GetTagList();
  std::unique_ptr<TDBResultSet> GetFullTagList();
  void AddTag(const std::string& aName);
  void DeleteTags(const TCardinalList& aTagIds);
  void DeleteUnused();
  void RenameTag(int32_t aTagId, const std::string& aNewName);
  void NoteFonts(const TCardinalList& aFontIds, const std::string& aNote);
  void RateFont(int32_t aFontId, int32_t aRating);
  void RateFonts(const TCardinalList& aFontIds, int32_t aRating);
  void RandomRating();
  void TagFontsAdd(const TCardinalList& aFontIds, const std::string& aTags);
  void TagFontsAdd(const TCardinalList& aFontIds, const TCardinalList& aTagIds);
  void TagFontsSet(const TCardinalList& aFontIds, const std::string& aTags);
  void TagFontsSet(const TCardinalList& aFontIds, const TCardinalList& aTagIds);
  void TagFontsDelete(const TCardinalList& aFontIds, const std::string& aTags);
  void TagFontsDelete(const TCardinalList& aFontIds, const TCardinalList& aTagIds);
  void TagMerge(const TCardinalList& aTagIds);
  // The exchange file, read or written as user aUid.
  void DataExport(const std::string& aFilename, uint32_t aUid);
  void DataImport(const std::string& aFilename, uint32_t aUid);
  // The same on bytes (the file's contents).
  std::string DataExportBytes();
  void DataImportBytes(const std::string& aData);

 private:
  class TLock;
  class TWriteSection;
  // Runs aWork (which returns the changes it made) in a write section, commits, then broadcasts.
  template <class F>
  void Write(F&& aWork);
  void Prepare(std::unique_ptr<TDBQuery>& aQuery, std::string_view aName, std::string_view aSQL);
  std::unique_ptr<TDBResultSet> SelectTags(TDBQuery& aQuery);
  // The tag names of a request's text for aFonts fonts; raises beyond the limits above.
  TTagStringList TagNames(const std::string& aTags, size_t aFonts) const;
  void CheckTagRequest(size_t aFonts, size_t aTags) const;
  void CheckRating(int32_t aRating) const;
  // The names' tag ids (created when missing with aCreate; names not found are left out).
  std::vector<int32_t> TagIds(const TTagStringList& aNames, bool aCreate);
  // Lets the threads that wait for fLock now take it before this one takes it again.
  void LetWaitingGoFirst();
  // The tag links written or removed, and the fonts' tags notifications.
  TChangeNotificationList DoAddTags(const TCardinalList& aFontIds, const std::vector<int32_t>& aTagIds, bool aReplace);
  TChangeNotificationList DoDeleteTags(const TCardinalList& aFontIds, const std::vector<int32_t>& aTagIds);
  TChangeNotificationList FontTagChanges(const TCardinalList& aFontIds);
  TChangeNotificationList FontsOfTag(int32_t aTagId);
  std::string FontTagText(int32_t aFontId);
  void SetNote(int32_t aFontId, const std::string& aNote);
  void SetRating(int32_t aFontId, int32_t aRating);
  void Broadcast(const TChangeNotificationList& aChanges);
  void BroadcastTags();

  TChangeNotifier* fChangeNotifier = nullptr;
  std::unique_ptr<TMREWSClient> fDBSync;
  std::unique_ptr<TDBConnection> fDBConn;
  std::recursive_mutex fLock;
  std::atomic<int> fWaiting{0};     // threads waiting for fLock (TLock)
  std::atomic<uint64_t> fTaken{0};  // times fLock was taken through TLock
  std::unique_ptr<TDBQuery> fUpdateNote;
  std::unique_ptr<TDBQuery> fUpdateRating;
  std::unique_ptr<TDBQuery> fDeleteTagFromFonts;
  std::unique_ptr<TDBQuery> fDeleteAllTagsFromFonts;
  std::unique_ptr<TDBQuery> fInsertTags;
  std::unique_ptr<TDBQuery> fSelTags;
  std::unique_ptr<TDBQuery> fSelAllTags;
  std::unique_ptr<TDBQuery> fMergeTags;
  std::unique_ptr<TDBQuery> fSelFontTagsByTagId;
  std::unique_ptr<TDBQuery> fSelFontTagsByFontId;
  std::unique_ptr<TTagCache> fTagCache;
};

}  // namespace vm
