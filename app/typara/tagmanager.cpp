/*
 * Keeps a cache of all tags in step with the service and passes the user's changes to tags,
 * ratings and notes on to it. Changes to the tags themselves go through Submit, and their answer
 * is a complete tag list that TagListReady parses on arrival and Refresh merges into fTagList on
 * the main thread. Calls that tag, rate or annotate fonts send their data without a request id;
 * the cache follows when a change notice makes it request the list again. Start fetches the first
 * list, Stop aborts what is pending, and Unload undoes Load.
 */
#include "app/typara/tagmanager.h"

#include <QFileDialog>

#include "app/Ncl/languagemanager.h"
#include "common/tallowmere/changenotifier.h"
#include "common/utils/messagedialog.h"
#include "common/utils/serialization.h"
#include "common/utils/strings.h"
#include "common/vmkdsapi/payloads/userdata.h"

namespace vm::typara {

namespace {

const app::TSnippetRec kTagEmpty{"TagManagerTagEmpty", "An empty tag name is not allowed."};
const app::TSnippetRec kTagStartsWithDash{"TagManagerTagStartsWithDash", "A tag may not start with a \"-\"."};
const app::TSnippetRec kTagInvalidName{"TagManagerTagInvalidName", "\"%s\" is not a valid tag name."};
const app::TSnippetRec kTagAlreadyExists{"TagManagerTagAlreadyExists",
                                         "\"%s\" already exists, please choose a different name."};
// Tag list columns of the service's answer.
constexpr int32_t kTagIdColumn = 0, kTagNameColumn = 1, kTagCountColumn = 2;

const QString kExchangeFilter = QStringLiteral("User data (*.xml);;All files (*)");

int32_t Size(const std::string& aBytes) { return static_cast<int32_t>(aBytes.size()); }

}  // namespace

TUserChosenFile TUserDataFileDialog::ChooseExportFile(QWidget* aParent) {
  // A cancelled dialog returns an empty string, which becomes an empty TUserChosenFile; DataExport
  // and DataImport send nothing for it.
  return TUserChosenFile(QFileDialog::getSaveFileName(aParent, QString(), QString(), kExchangeFilter).toStdString());
}

TUserChosenFile TUserDataFileDialog::ChooseImportFile(QWidget* aParent) {
  return TUserChosenFile(QFileDialog::getOpenFileName(aParent, QString(), QString(), kExchangeFilter).toStdString());
}

const app::TSnippetRec kTagManagerRemoveSelectedTags{"TagManagerRemoveSelectedTags",
                                                    "Are you sure you want to remove all selected tags?"};
const app::TSnippetRec kTagManagerDeleteUnusedTags{"TagManagerDeleteUnusedTags",
                                                  "Are you sure you want to delete all unused tags?"};
const app::TSnippetRec kTagManagerMergeSelectedTags{"TagManagerMergeSelectedTags",
                                                   "Are you sure you want to merge the selected tags?"};

// The cache owns its entries, so an entry dropped by a refresh is freed. Pointers into the cache
// must not be kept across a refresh, which is why the list getters hand out copies.
TTyparaTagManager::TTyparaTagManager() : fTagList(true) {}

TTyparaTagManager::~TTyparaTagManager() = default;

void TTyparaTagManager::Load(IVMKDSClient* aClient) {
  BindInterface(aClient, IID_IGlintUserDataManager, fUserDataManager);
  // The notifier is optional; without it the cache is refreshed only by the answers to this
  // module's own requests.
  if (fChangeNotifier) {
    fChangeNotifier->AddTagManagerChangeNotifier(TTagManagerChangedEvent::Of<&TTyparaTagManager::TagManagerChanged>(this));
    fChangeNotifier->AddUserDataChangeNotifier(TUserDataChangedEvent::Of<&TTyparaTagManager::UserDataChanged>(this));
  }
}

// The cache is empty until this first answer has been merged.
void TTyparaTagManager::Start() { RequestFullTagList(); }

void TTyparaTagManager::Stop() {
  fRequestList.Abort({}, [&](int32_t aIndex) { Log("Aborting request at index %d", {aIndex}); });
}

void TTyparaTagManager::Unload() {
  if (fChangeNotifier) {
    // The listeners go before the interface is released, because both react to a notice by
    // requesting a list through it. Each removal names the same method and object as its
    // counterpart in Load.
    fChangeNotifier->RemoveTagManagerChangeNotifier(TTagManagerChangedEvent::Of<&TTyparaTagManager::TagManagerChanged>(this));
    fChangeNotifier->RemoveUserDataChangeNotifier(TUserDataChangedEvent::Of<&TTyparaTagManager::UserDataChanged>(this));
  }
  fUserDataManager.reset();
}

template <class F>
int32_t TTyparaTagManager::Submit(const char* aOperation, F&& aLibraryCall) {
  // Fetched before anything is filed, so a failure here leaves no request waiting in the list.
  IGlintUserDataManager* manager = Manager(aOperation);
  const int32_t id = fRequestList.Submit(std::make_unique<TTagManagerRequest>(),
                                         [&] { return aLibraryCall(manager); });
  Log("%s requested. RequestId: %d", {std::string(aOperation), id});
  return id;
}

int32_t TTyparaTagManager::TagAddNew(const std::string& aNewName) {
  TBinarySerializer s;
  s.WriteString(aNewName);
  const std::string data = s.AsRawByteString();
  return Submit("TagAddNew", [&](IGlintUserDataManager* m) {
    return m->AddTag(&HandleReady, this, data.data(), Size(data));
  });
}

int32_t TTyparaTagManager::TagRename(int32_t aTagId, const std::string& aNewName) {
  TBinarySerializer s;
  // The id is written before the name; the reader of the payload depends on this order.
  s.WriteCardinal(static_cast<uint32_t>(aTagId));
  s.WriteString(aNewName);
  const std::string data = s.AsRawByteString();
  return Submit("TagRename", [&](IGlintUserDataManager* m) {
    return m->RenameTag(&HandleReady, this, data.data(), Size(data));
  });
}

int32_t TTyparaTagManager::TagDelete(const TCardinalList& aTagIds) {
  const std::string data = aTagIds.Serialize();
  // Set before the request goes out, because the answer comes on another thread and could
  // otherwise be handled before the flag is up. TagListReady then calls OnInvalidateTags after the
  // refresh.
  fInvalidateTags = true;
  return Submit("TagDelete", [&](IGlintUserDataManager* m) {
    return m->DeleteTags(&HandleReady, this, data.data(), Size(data));
  });
}

int32_t TTyparaTagManager::TagMerge(const TCardinalList& aTagIds) {
  const std::string data = aTagIds.Serialize();
  return Submit("TagMerge", [&](IGlintUserDataManager* m) {
    return m->MergeTags(&HandleReady, this, data.data(), Size(data));
  });
}

int32_t TTyparaTagManager::TagCleanUnused() {
  return Submit("TagCleanUnused", [&](IGlintUserDataManager* m) { return m->DeleteUnusedTags(&HandleReady, this); });
}

int32_t TTyparaTagManager::RequestFullTagList() {
  return Submit("RequestFullTagList", [&](IGlintUserDataManager* m) { return m->RequestFullTagList(&HandleReady, this); });
}

// The overloads with id lists call the ById functions of the library; those below with a string
// send the tags as text. None of them touches the cache.
void TTyparaTagManager::TagFontsAdd(const TCardinalList& aFontIds, const TCardinalList& aTagIds) {
  const std::string data = TFontTagDataById{aFontIds, aTagIds}.Serialize();
  Manager("TagFontsAdd")->TagFontsAddById(data.data(), Size(data));
}

void TTyparaTagManager::TagFontsDel(const TCardinalList& aFontIds, const TCardinalList& aTagIds) {
  const std::string data = TFontTagDataById{aFontIds, aTagIds}.Serialize();
  Manager("TagFontsDel")->TagFontsDeleteById(data.data(), Size(data));
}

void TTyparaTagManager::TagFontsSet(const TCardinalList& aFontIds, const TCardinalList& aTagIds) {
  const std::string data = TFontTagDataById{aFontIds, aTagIds}.Serialize();
  Manager("TagFontsSet")->TagFontsSetById(data.data(), Size(data));
}

void TTyparaTagManager::TagFontsAdd(const TCardinalList& aFontIds, const std::string& aTags) {
  const std::string data = TFontTagData{aFontIds, aTags}.Serialize();
  Manager("TagFontsAdd")->TagFontsAdd(data.data(), Size(data));
}

void TTyparaTagManager::TagFontsDel(const TCardinalList& aFontIds, const std::string& aTags) {
  const std::string data = TFontTagData{aFontIds, aTags}.Serialize();
  Manager("TagFontsDel")->TagFontsDelete(data.data(), Size(data));
}

void TTyparaTagManager::TagFontsSet(const TCardinalList& aFontIds, const std::string& aTags) {
  const std::string data = TFontTagData{aFontIds, aTags}.Serialize();
  Manager("TagFontsSet")->TagFontsSet(data.data(), Size(data));
}

void TTyparaTagManager::RateFont(int32_t aFontId, int32_t aRating) { Manager("RateFont")->RateFont(aFontId, aRating); }

void TTyparaTagManager::RateFonts(TCardinalList& aFontIds, int32_t aRating) {
  IGlintUserDataManager* manager = Manager("RateFonts");
  // The rating travels as the last element of the id list: fonts 5 and 9 with rating 4 are sent as
  // 5, 9, 4. It is taken off again right after serializing, so the caller gets back 5, 9.
  aFontIds.Add(static_cast<uint32_t>(aRating));
  const std::string data = aFontIds.Serialize();
  aFontIds.Delete(aFontIds.Count() - 1);
  manager->RateFonts(data.data(), Size(data));
}

void TTyparaTagManager::RandomRatings() { Manager("RandomRatings")->RandomRating(); }

void TTyparaTagManager::NoteFonts(const TCardinalList& aFontIds, const std::string& aNote) {
  const std::string data = TFontNoteData{aFontIds, aNote}.Serialize();
  Manager("NoteFonts")->NoteFonts(data.data(), Size(data));
}

void TTyparaTagManager::DataExport(const TUserChosenFile& aFile) {
  IGlintUserDataManager* manager = Manager("DataExport");
  if (aFile.Empty()) return;
  const std::string data = TFontExportData{aFile.Path()}.Serialize();
  manager->DataExport(data.data(), Size(data));
}

void TTyparaTagManager::DataImport(const TUserChosenFile& aFile) {
  IGlintUserDataManager* manager = Manager("DataImport");
  if (aFile.Empty()) return;
  const std::string data = TFontExportData{aFile.Path()}.Serialize();
  manager->DataImport(data.data(), Size(data));
}

void TTyparaTagManager::GetTagListFull(TTagList& aList) const {
  aList.Clear();
  // The copies follow the view order of the cache and start with a normal state, so a view that
  // wants to keep its marks has to save them first. They are newly allocated, so aList should own
  // its entries.
  for (int32_t i = 0; i < fTagList.Count(); ++i) aList.Add(TTagListEntry::CreateFrom(*fTagList.GetItem(i)));
}

void TTyparaTagManager::GetTagListUsed(TTagList& aList) const {
  aList.Clear();
  for (int32_t i = 0; i < fTagList.Count(); ++i) {
    const TTagListEntry& e = *fTagList.GetItem(i);
    // Leaves out tags without fonts and also those with an unknown count of -1.
    if (e.Count > 0) aList.Add(TTagListEntry::CreateFrom(e));
  }
}

// aTags is both input and output: it comes in as comma-separated ids and leaves as names. With tag
// 3 "Serif" and tag 7 "Bold", "3,7" becomes "Bold, Serif". The result is true when an id was
// unknown; empty text gives false and an empty id list.
bool TTyparaTagManager::IdsToStrings(std::string& aTags, TCardinalList& aTagIds) {
  aTagIds.Clear();
  if (aTags.empty()) return false;
  aTagIds.FromCommaSeparated(aTags);
  return IdsToStringsEx(aTags, aTagIds);
}

bool TTyparaTagManager::IdsToStringsEx(std::string& aTags, const TCardinalList& aTagIds) const {
  return fTagList.GetStringFromTagIds(aTagIds, aTags);
}

bool TTyparaTagManager::TagExists(const std::string& aTag) const {
  TTagListEntry* entry = nullptr;
  // Spaces around the name and its case do not matter: " serif " finds "Serif".
  return fTagList.FindByName(TrimAscii(aTag), entry);
}

bool TTyparaTagManager::TagIsValid(const std::string& aTag) const { return TagNameIsValid(aTag, fTagList); }

// Checks a name for a new tag against aTags and shows the first failed check in a message box, so
// it belongs on the main thread and is no silent test. The checks work on the trimmed name, so "
// -x" is refused for its dash.
bool TTyparaTagManager::TagNameIsValid(const std::string& aTag, const TTagList& aTags) {
  const std::string trimmed = TrimAscii(aTag);
  TTagListEntry* existing = nullptr;
  std::string message;
  if (trimmed.empty())
    message = app::TranslateSnippet(kTagEmpty);
  else if (trimmed.front() == '-')
    message = app::TranslateSnippet(kTagStartsWithDash);
  else if (aTag.find(',') != std::string::npos)
    message = app::FormatSnippet(kTagInvalidName, {aTag});
  else if (aTags.FindByName(trimmed, existing))
    message = app::FormatSnippet(kTagAlreadyExists, {aTag});
  else
    return true;
  TranslatedMessageDlg(message, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0);
  return false;
}

void TTyparaTagManager::AbortRequests(const TTagManagerReadyCallBack& aCallback) {
  // An empty callback stands for the whole list in Stop, so it is turned away here.
  if (!aCallback) return;
  fRequestList.Abort(aCallback, [&](int32_t aIndex) { Log("Aborting request at index %d", {aIndex}); });
}

void TTyparaTagManager::TagManagerChanged() { RequestFullTagList(); }

void TTyparaTagManager::UserDataChanged(const TChangeNotificationList& aChanges) {
  // A push may carry notices of several kinds; any tag notice in it changes the counts.
  if (HasChange(aChanges, TChangeNotificationField::nfTags)) RequestFullTagList();
}

void TTyparaTagManager::HandleReady(void* aUserData, int32_t aRequestId, const void* aData, int32_t aSize) {
  static_cast<TTyparaTagManager*>(aUserData)->TagListReady(aRequestId, aData, aSize);
}

void TTyparaTagManager::TagListReady(int32_t aRequestId, const void* aData, int32_t aSize) {
  TTagManagerRequest* request = fRequestList.Find(aRequestId);
  if (request == nullptr) RaiseError(SafeFormat("A tag list arrived that was not requested (%d)", {aRequestId}));
  // Releases the request on each way out, including the early return for unreadable data and an
  // exception. Refresh still reads the request, so it must not be freed sooner.
  struct TFreeRequest {
    TTagManagerRequestList& list;
    TTagManagerRequest* request;
    ~TFreeRequest() { list.Free(request); }
  } freeRequest{fRequestList, request};
  TTyparaTagManagerReadyParms parms;
  parms.fUserDataManager = this;
  parms.fRequestId = aRequestId;
  // Refresh reads columns 0 to 2 without checking, so a set with fewer than three is dropped here
  // and the cache keeps its old content.
  if (aSize < 0 || !parms.fDataSet->DeSerialize(aData, aSize) || parms.fDataSet->ColumnCount() < 3) {
    LogError(SafeFormat("The tag list of request %d (%d bytes) cannot be read; dropped", {aRequestId, aSize}));
    return;
  }
  {
    std::lock_guard<std::mutex> sync(fSyncLock);
    // Parsing is done by now; only the merge and the listeners occupy the main thread. The lock
    // lets one answer at a time through, so two refreshes cannot overlap. The lambda refers to
    // locals of this method and relies on Synchronize waiting for it.
    TThreadEx::Synchronize([&] { Refresh(parms, *request); }, "TTyparaTagManager.TagListReady");
  }
  // The exchange reads and clears the flag in one step, so one answer alone acts on it. This runs
  // after the refresh and outside the lock, so the handler finds the cache already updated.
  if (fInvalidateTags.exchange(false)) {
    TThreadEx::Synchronize(
        [this] {
          if (OnInvalidateTags) OnInvalidateTags();
        },
        "TTyparaTagManager.InvalidateTags");
  }
}

bool TTyparaTagManager::RequestFailed(int32_t aRequestId, const std::string& aMessage) {
  // Removes the request, as no list will follow for it; an id that is not in the list is only
  // logged.
  if (TTagManagerRequest* request = fRequestList.Find(aRequestId)) fRequestList.Free(request);
  LogError(SafeFormat("Tag request %d failed: %s", {aRequestId, aMessage}));
  return false;
}

void TTyparaTagManager::Refresh(TTyparaTagManagerReadyParms& aParms, const TTagManagerRequest& aRequest) {
  aParms.fKeepSet = false;
  fTagsReady = true;
  // With tags 1, 2, 3 cached and 2, 3, 4 in the answer, all three are marked, 2 and 3 are updated
  // and unmarked, 4 is appended, and 1 is deleted. Surviving entries keep their object and state.
  // An answer without rows empties the cache.
  fTagList.MarkForDelete();
  TDBRow* row = nullptr;
  aParms.fDataSet->Rewind();
  while (aParms.fDataSet->FetchRow(row)) {
    TTagListEntry* entry = fTagList.ForceEntry(row->FieldByIndex(kTagIdColumn)->AsInteger(),
                                               row->FieldByIndex(kTagNameColumn)->AsWideString(),
                                               row->FieldByIndex(kTagCountColumn)->AsInteger());
    entry->Delete = false;
  }
  fTagList.DeleteMarkForDelete();
  // Called after the merge, so the listeners see the new list; the request's own callback follows
  // them.
  CallListeners(*this, ListenersOf(fChangedEvents), "Tag list listener at index %d caused exception: %s", this);
  // Looked up only now, so a callback cleared by an abort in the meantime is not called.
  if (TTagManagerReadyCallBack callback = fRequestList.CallbackOf(&aRequest)) {
    bool accepted = aParms.fKeepSet;
    callback(&aParms, accepted);
    aParms.fKeepSet = accepted;
  }
}

}  // namespace vm::typara
