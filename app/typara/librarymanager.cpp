/*
 * Turns operations on the service's font libraries into asynchronous requests and hands the
 * answers back to callbacks. Requests with an answer go through Submit, which puts the callback in
 * fRequestList and calls the interface that Load bound. The answer comes in through HandleReady,
 * which finds the manager again from the user data; RequestReady then decodes the rows into
 * entries, and Deliver runs the callback. RequestFailed ends in the same Deliver, with an error
 * text in place of entries. Load has to come before the first request.
 */
#include "app/typara/librarymanager.h"

#include "app/Ncl/languagemanager.h"
#include "common/filesystem.h"
#include "common/utils/messagedialog.h"
#include "common/utils/serialization.h"
#include "service/db/virtualset.h"

namespace vm::typara {

namespace {
// The columns of the service's library list that an entry keeps.
enum : int32_t { kColId = 0, kColPath = 1, kColFlags = 2, kColRefreshed = 4, kColInserted = 5, kColModified = 6,
                 // Highest column read; RequestReady compares the field count with it, so a column
                 // added beyond 8 needs that check changed too.
                 kColInterval = 8 };
}  // namespace

const char* const TTyparaLibraryManager::kDriveNotSupportedName = "LibraryManagerDriveNotSupported";
const char* const TTyparaLibraryManager::kDriveNotSupportedText = "The path is not located on a supported drive.";

// Reads by fixed position without a check of its own: the caller makes sure that the row reaches
// column 8.
std::unique_ptr<TFontLibraryEntry> TFontLibraryEntry::CreateFromRow(const TDBRow& aRow) {
  auto entry = std::make_unique<TFontLibraryEntry>();
  entry->ID = aRow.GetFieldByIndex(kColId)->GetAsCardinal();
  entry->Path = aRow.GetFieldByIndex(kColPath)->GetAsWideString();
  entry->Flags = static_cast<uint16_t>(aRow.GetFieldByIndex(kColFlags)->GetAsCardinal());
  entry->Refreshed = aRow.GetFieldByIndex(kColRefreshed)->GetAsCardinal();
  entry->Inserted = aRow.GetFieldByIndex(kColInserted)->GetAsCardinal();
  entry->Modified = aRow.GetFieldByIndex(kColModified)->GetAsCardinal();
  entry->Interval = aRow.GetFieldByIndex(kColInterval)->GetAsCardinal();
  return entry;
}

// The names and the values after them are in the same order, so a new field needs a place in both
// runs. Refreshed, Inserted and Modified are not sent.
std::string TFontLibraryEntry::Serialize() const {
  TBinarySerializer s;
  s.WriteShortInt(4);
  s.WriteShortInt(1);
  for (const char* name : {"id", "path", "flags", "interval"}) s.WriteString(name);
  s.WriteCardinal(ID);
  s.WriteString(Path);
  s.WriteCardinal(Flags);
  s.WriteCardinal(Interval);
  return s.AsRawByteString();
}

// The ID is copied too, so a later Refresh or RemoveEntry with the target acts on the same library
// as the source.
void TFontLibraryEntry::Assign(const TFontLibraryEntry& aSource) {
  ID = aSource.ID;
  Path = aSource.Path;
  Flags = aSource.Flags;
  Refreshed = aSource.Refreshed;
  Inserted = aSource.Inserted;
  Modified = aSource.Modified;
  Interval = aSource.Interval;
}

void TTyparaLibraryManager::Load(IVMKDSClient* aClient) {
  BindInterface(aClient, IID_IGlintLibraryManager, fLibManager);
}

void TTyparaLibraryManager::Stop() {
  fRequestList.Abort({}, [&](int32_t aIndex) { Log("Aborting request at index %d", {aIndex}); });
}

// Drops only the interface; ending the requests still in the list is left to Stop.
void TTyparaLibraryManager::Unload() { fLibManager.reset(); }

// Runs aLibraryCall inside the list's Submit, so that the request object exists before the service
// is called. The id returned is the one a caller can match with the id in the answer's parameters.
template <class F>
int32_t TTyparaLibraryManager::Submit(const char* aOperation, TLibraryManagerReadyCallBack aCallback,
                                      F&& aLibraryCall) {
  IGlintLibraryManager* libraries = Bound(fLibManager, aOperation);
  auto request = std::make_unique<TLibraryManagerRequest>();
  request->Callback = aCallback;
  const int32_t id = fRequestList.Submit(std::move(request), [&] { return aLibraryCall(libraries); });
  Log("%s requested. RequestId: %d", {std::string(aOperation), id});
  return id;
}

int32_t TTyparaLibraryManager::RequestLibrary(TLibraryManagerReadyCallBack aCallback) {
  return Submit("RequestLibrary", aCallback,
                [&](IGlintLibraryManager* l) { return l->IRequestList(&HandleReady, this); });
}

// The serialized bytes are a local: the pointer given to the service is good only until this
// method returns.
int32_t TTyparaLibraryManager::AddEntry(TLibraryManagerReadyCallBack aCallback, const TFontLibraryEntry& aEntry) {
  const std::string bytes = aEntry.Serialize();
  return Submit("AddEntry", aCallback, [&](IGlintLibraryManager* l) {
    return l->IAddEntry(&HandleReady, this, bytes.data(), static_cast<int32_t>(bytes.size()));
  });
}

int32_t TTyparaLibraryManager::ModifyEntry(TLibraryManagerReadyCallBack aCallback, const TFontLibraryEntry& aEntry) {
  const std::string bytes = aEntry.Serialize();
  return Submit("ModifyEntry", aCallback, [&](IGlintLibraryManager* l) {
    return l->IModifyEntry(&HandleReady, this, bytes.data(), static_cast<int32_t>(bytes.size()));
  });
}

int32_t TTyparaLibraryManager::RemoveEntry(TLibraryManagerReadyCallBack aCallback, uint32_t aLibraryEntryId) {
  return Submit("RemoveEntry", aCallback, [&](IGlintLibraryManager* l) {
    // The interface takes a signed id; the cast keeps the bits, so 4294967295 travels as -1.
    return l->IRemoveEntry(&HandleReady, this, static_cast<int32_t>(aLibraryEntryId));
  });
}

// Only the ID counts here; changed fields of aEntry reach the service through ModifyEntry.
int32_t TTyparaLibraryManager::Refresh(TLibraryManagerReadyCallBack aCallback, const TFontLibraryEntry& aEntry) {
  return Refresh(aCallback, aEntry.ID);
}

int32_t TTyparaLibraryManager::Refresh(TLibraryManagerReadyCallBack aCallback, uint32_t aLibraryEntryId) {
  return Submit("Refresh", aCallback, [&](IGlintLibraryManager* l) {
    return l->IRefresh(&HandleReady, this, static_cast<int32_t>(aLibraryEntryId));
  });
}

int32_t TTyparaLibraryManager::RefreshAll(TLibraryManagerReadyCallBack aCallback) {
  return Submit("RefreshAll", aCallback, [&](IGlintLibraryManager* l) { return l->IRefreshAll(&HandleReady, this); });
}

// Bypasses Submit: there is no request id, no callback and nothing for AbortRequests to find.
void TTyparaLibraryManager::ConvertToGroups(const TFontLibraryEntry& aEntry) {
  Bound(fLibManager, "ConvertToGroups")->IConvertToGroups(static_cast<int32_t>(aEntry.ID));
}

bool TTyparaLibraryManager::AddFolder(const std::string& aFolder) {
  const int32_t type = GetDriveTypeEx(aFolder);
  // Types 2 to 6 pass; with 1 or 7 the user gets the message and no request is made.
  if (type < 2 || type > 6) {
    TranslatedMessageDlg(app::TranslateSnippet({kDriveNotSupportedName, kDriveNotSupportedText}), TMsgDlgType::mtError,
                         {TMsgDlgBtn::mbOK}, 0);
    return false;
  }
  TFontLibraryEntry entry;
  entry.Path = aFolder;
  entry.Flags = LIB_FLAG_KEEP_IN_SYNC | LIB_FLAG_RECURSIVE;
  // Sent without a callback, so true means that the request was submitted, not that the service
  // has added the folder.
  AddEntry({}, entry);
  return true;
}

void TTyparaLibraryManager::AbortRequests(const TLibraryManagerReadyCallBack& aCallback) {
  // Stop passes an empty callback to the same Abort, so an empty one must not get through from
  // here.
  if (!aCallback) return;
  fRequestList.Abort(aCallback, [&](int32_t aIndex) { Log("Aborting request at index %d", {aIndex}); });
}

// Static because the service calls it as a plain function; aUserData is the this pointer given
// with the request, so the manager has to outlive its open requests.
void TTyparaLibraryManager::HandleReady(void* aUserData, int32_t aRequestId, const void* aData, int32_t aDataSize) {
  static_cast<TTyparaLibraryManager*>(aUserData)->RequestReady(aRequestId, aData, aDataSize);
}

void TTyparaLibraryManager::RequestReady(int32_t aRequestId, const void* aData, int32_t aDataSize) {
  TLibraryManagerRequest* request = fRequestList.Find(aRequestId);
  if (request == nullptr) RaiseError("View ready that was not requested??");
  // Requests such as AddFolder's have no one to tell: the request is freed and the answer is not
  // decoded.
  if (!fRequestList.CallbackOf(request)) {
    fRequestList.Free(request);
    return;
  }
  TLibraryManagerReadyParams parms(this, aRequestId);
  {
    // The entries that can be read: a damaged answer or a short row ends the list there.
    TVirtualResultSet set;
    // Null or empty data is no failure: the callback still runs, with no entries added.
    if (aData != nullptr && aDataSize > 0 && set.DeSerialize(aData, aDataSize)) {
      TDBRow* row = nullptr;
      // A row needs at least nine fields (0 to 8). If the third row has eight, the first two
      // entries are delivered and the rest is not read.
      while (set.FetchRow(row) && row->GetFieldCount() > kColInterval)
        parms.fItemList->push_back(TFontLibraryEntry::CreateFromRow(*row));
    }
  }
  Deliver(request, parms);
}

// Unlike RequestReady, an unknown id raises no error here; the caller just gets false.
bool TTyparaLibraryManager::RequestFailed(int32_t aRequestId, const std::string& aMessage) {
  TLibraryManagerRequest* request = fRequestList.Find(aRequestId);
  if (request == nullptr) return false;
  TLibraryManagerReadyParams parms(this, aRequestId);
  parms.fFailed = true;
  parms.fError = aMessage;
  return Deliver(request, parms);
}

bool TTyparaLibraryManager::Deliver(TLibraryManagerRequest* aRequest, TLibraryManagerReadyParams& aParms) {
  return fRequestList.Deliver(fSyncLock, aRequest, "TTyparaLibraryManager.RequestReady",
                              [&](const TLibraryManagerReadyCallBack& aCallback) {
                                // Reset right before the call, so the callback starts from false.
                                // aParms is a local of RequestReady or RequestFailed, so its
                                // address must not be kept after the callback returns.
                                aParms.fKeepData = false;
                                aCallback(&aParms, aParms.fKeepData);
                              });
}

}  // namespace vm::typara
