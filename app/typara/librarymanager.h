#pragma once
// The library manager module: the watched font folders (library entries) the service keeps.
// Every request (list, add, modify, remove, refresh) is answered with the whole current list of
// entries, which reaches the caller's callback on the main thread as TFontLibraryEntry objects.
//
// An entry travels to the service as a one-row result set in transfer form:
//   "S" 4 (columns)  "S" 1 (rows)  "U" "id"  "U" "path"  "U" "flags"  "U" "interval"
//   "c" ID           "U" Path      "c" Flags "c" Interval
// The service's list has the columns id, path, flags, cycle id, refreshed, inserted, modified,
// provider, interval, resource path id.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/typara/tymodule.h"
#include "clientlib/glintapi/librarymanager.h"
#include "service/db.h"

namespace vm::typara {

// Bits of TFontLibraryEntry::Flags.
inline constexpr uint16_t LIB_FLAG_KEEP_IN_SYNC = 0x0001;
inline constexpr uint16_t LIB_FLAG_RECURSIVE = 0x0002;
inline constexpr uint16_t LIB_FLAG_USER_ACCESS = 0x0004;
inline constexpr uint16_t LIB_FLAG_SMART_INSTALL = 0x0040;
inline constexpr uint16_t LIB_FLAG_INSTALL_AFTER_SYNC = 0x0080;
inline constexpr uint16_t LIB_FLAG_CREATE_GROUPS = 0x0100;
inline constexpr uint16_t LIB_FLAG_REFRESH_PENDING = 0x0200;
inline constexpr uint16_t LIB_FLAG_UNAVAILABLE = 0x0400;

class TFontLibraryEntry : public TObjectEx {
  VM_CLASS(TFontLibraryEntry, ETyparaClientModuleException)

  TFontLibraryEntry() = default;
  // From one row of the service's library list; raises when the row has fewer than 9 fields.
  static std::unique_ptr<TFontLibraryEntry> CreateFromRow(const TDBRow& aRow);

  // The entry as the service takes it in "ADD " and "MOD " (times are not sent).
  std::string Serialize() const;
  void Assign(const TFontLibraryEntry& aSource);

  uint32_t ID = 0;  // 0: not stored yet
  std::string Path;
  uint16_t Flags = 0;
  uint32_t Refreshed = 0;  // seconds since 1970 (UTC); 0 never
  uint32_t Inserted = 0;
  uint32_t Modified = 0;
  uint32_t Interval = 0;  // minutes; 0 only on request
};

using TFontLibraryItemList = std::vector<std::unique_ptr<TFontLibraryEntry>>;

class TTyparaLibraryManager;

// An answer handed to a caller; a callback that keeps fItemList moves it out and sets aAccepted.
class TLibraryManagerReadyParams : public TObjectEx {
  VM_CLASS(TLibraryManagerReadyParams, ETyparaClientModuleException)
  TLibraryManagerReadyParams(TTyparaLibraryManager* aLibManager, int32_t aRequestId)
      : fLibManager(aLibManager), fItemList(std::make_unique<TFontLibraryItemList>()), fRequestId(aRequestId) {}

  // The service could not carry out the request: no list came, Error() says why.
  bool Failed() const { return fFailed; }
  const std::string& Error() const { return fError; }

  TTyparaLibraryManager* fLibManager;
  std::unique_ptr<TFontLibraryItemList> fItemList;
  int32_t fRequestId;
  bool fKeepData = false;
  bool fFailed = false;
  std::string fError;
};

using TLibraryManagerReadyCallBack = TMethod<void(TLibraryManagerReadyParams* aParms, bool& aAccepted)>;

struct TLibraryManagerRequest {
  int32_t RequestId = 0;
  TLibraryManagerReadyCallBack Callback;
};

using TLibraryManagerRequestList = TModuleRequestList<TLibraryManagerRequest>;

class TTyparaLibraryManager : public TTyparaClientModule {
  VM_CLASS(TTyparaLibraryManager, ETyparaClientModuleException)

  // The snippet shown when a folder is not on a drive the service can watch.
  static const char* const kDriveNotSupportedName;
  static const char* const kDriveNotSupportedText;

  void Load(IVMKDSClient* aClient) override;
  void Stop() override;
  void Unload() override;

  // Main thread; each returns the library's request id. An empty callback drops the answer.
  int32_t RequestLibrary(TLibraryManagerReadyCallBack aCallback);
  int32_t AddEntry(TLibraryManagerReadyCallBack aCallback, const TFontLibraryEntry& aEntry);
  int32_t ModifyEntry(TLibraryManagerReadyCallBack aCallback, const TFontLibraryEntry& aEntry);
  int32_t RemoveEntry(TLibraryManagerReadyCallBack aCallback, uint32_t aLibraryEntryId);
  int32_t Refresh(TLibraryManagerReadyCallBack aCallback, const TFontLibraryEntry& aEntry);
  int32_t Refresh(TLibraryManagerReadyCallBack aCallback, uint32_t aLibraryEntryId);
  int32_t RefreshAll(TLibraryManagerReadyCallBack aCallback);
  // One-way: the service turns the entry's folder tree into groups; no answer comes.
  void ConvertToGroups(const TFontLibraryEntry& aEntry);

  // Adds aFolder kept in sync and recursive, with a manual interval, when it lies on a drive of
  // types 2 to 6; otherwise shows the drive error and sends nothing. False when nothing was sent.
  bool AddFolder(const std::string& aFolder);

  // Clears the callbacks of the pending requests made with aCallback (same method, same object).
  void AbortRequests(const TLibraryManagerReadyCallBack& aCallback);

  // The library's answer (library thread).
  void RequestReady(int32_t aRequestId, const void* aData, int32_t aDataSize);
  // The service could not carry out request aRequestId (library thread): its caller's callback
  // gets parameters that say so, with aMessage and no entries. False when the request had no
  // callback (or is not pending), so that nobody was told.
  bool RequestFailed(int32_t aRequestId, const std::string& aMessage);

 private:
  // Hands aParms to the callback of aRequest on the main thread and frees the request; false when
  // the callback had been cleared.
  bool Deliver(TLibraryManagerRequest* aRequest, TLibraryManagerReadyParams& aParms);
  template <class F>
  int32_t Submit(const char* aOperation, TLibraryManagerReadyCallBack aCallback, F&& aLibraryCall);
  static void HandleReady(void* aUserData, int32_t aRequestId, const void* aData, int32_t aDataSize);

  TGlintPtr<IGlintLibraryManager> fLibManager;
  TLibraryManagerRequestList fRequestList;
  std::mutex fSyncLock;  // one answer at a time on its way to the main thread
};

}  // namespace vm::typara
