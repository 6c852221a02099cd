#pragma once
// The tag manager module: every tag, rating, note and user-data exchange request goes through the
// library's user data interface, and one cached tag list follows the service. Tag requests are
// answered with the complete tag list; the answer refreshes the cache on the main thread and then
// tells the module's listeners. Changes of other clients come as pushes (TagManagerChanged,
// UserDataChanged) that make the module ask for the full list again.
//
// Threads: requests are made on the main thread (the first full-list request on the thread of the
// Start pass); answers arrive on library threads. fRequestList's lock covers sending and recording
// a request, finding it and removing it; fSyncLock lets one answer at a time be handed to the main
// thread. The cache, TagsReady and the listeners belong to the main thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/Ncl/translations.h"
#include "app/typara/celltexts.h"
#include "app/typara/changenotifier.h"
#include "app/typara/taglist.h"
#include "app/typara/tymodule.h"
#include "clientlib/glintapi/userdatamanager.h"
#include "common/lists/cardinallist.h"
#include "service/db/virtualset.h"

class QWidget;

namespace vm {
class TChangeNotificationList;
}

namespace vm::typara {

VM_EXCEPTION(ETyparaTagManagerException, ETyparaClientModuleException);

class TTyparaTagManager;

// The confirmations of the tag manager dialog.
extern const app::TSnippetRec kTagManagerRemoveSelectedTags;
extern const app::TSnippetRec kTagManagerDeleteUnusedTags;
extern const app::TSnippetRec kTagManagerMergeSelectedTags;

// One answer: the complete tag list (id, name, number of fonts per row). A callback that wants the
// set after its call takes it and sets aAccepted.
struct TTyparaTagManagerReadyParms {
  TTyparaTagManager* fUserDataManager = nullptr;
  std::unique_ptr<TVirtualResultSet> fDataSet = std::make_unique<TVirtualResultSet>();
  int32_t fRequestId = 0;
  bool fKeepSet = false;

  TTyparaTagManager* UserDataManager() const { return fUserDataManager; }
};

using TTagManagerReadyCallBack = TMethod<void(TTyparaTagManagerReadyParms* aParms, bool& aAccepted)>;
// The module's own event, raised on the main thread when its cache was refreshed. Its name is the
// same as the change notifier's tag-list event (a notice without arguments), hence a namespace.
namespace tagmanager {
using TTagManagerChangedEvent = TMethod<void(TTyparaTagManager* aSender)>;
using TTagManagerChangedEventList = TMethodList<TTagManagerChangedEvent>;
}  // namespace tagmanager

struct TTagManagerRequest {
  int32_t RequestId = 0;  // the library's request id
  TTagManagerReadyCallBack Callback;
};

using TTagManagerRequestList = TModuleRequestList<TTagManagerRequest>;

// A file the user picked in a file dialog: the only path user-data export and import take, so no
// other text can name the file the service writes or reads. Made only by TUserDataFileDialog.
class TUserChosenFile {
 public:
  const std::string& Path() const { return fPath; }
  bool Empty() const { return fPath.empty(); }

 private:
  friend class TUserDataFileDialog;
  explicit TUserChosenFile(std::string aPath) : fPath(std::move(aPath)) {}
  std::string fPath;
};

// The file dialogs of the user-data exchange file; an empty result when the user cancelled.
class TUserDataFileDialog {
 public:
  static TUserChosenFile ChooseExportFile(QWidget* aParent);
  static TUserChosenFile ChooseImportFile(QWidget* aParent);
};

class TTyparaTagManager : public TTyparaClientModule, public app::ITagNameSource {
  VM_CLASS(TTyparaTagManager, ETyparaTagManagerException)
  std::string_view LogTagName() const override { return "Modules.TagManager"; }

  TTyparaTagManager();
  ~TTyparaTagManager() override;

  void Load(IVMKDSClient* aClient) override;
  void Start() override;
  void Stop() override;
  void Unload() override;

  // Tag list requests, answered with the complete list.
  int32_t TagAddNew(const std::string& aNewName);
  int32_t TagRename(int32_t aTagId, const std::string& aNewName);
  int32_t TagDelete(const TCardinalList& aTagIds);
  int32_t TagMerge(const TCardinalList& aTagIds);
  int32_t TagCleanUnused();
  int32_t RequestFullTagList();

  // One-way requests: their effects come back as change pushes.
  void TagFontsAdd(const TCardinalList& aFontIds, const TCardinalList& aTagIds);
  void TagFontsDel(const TCardinalList& aFontIds, const TCardinalList& aTagIds);
  void TagFontsSet(const TCardinalList& aFontIds, const TCardinalList& aTagIds);
  void TagFontsAdd(const TCardinalList& aFontIds, const std::string& aTags);
  void TagFontsDel(const TCardinalList& aFontIds, const std::string& aTags);
  void TagFontsSet(const TCardinalList& aFontIds, const std::string& aTags);
  void RateFont(int32_t aFontId, int32_t aRating);
  void RateFonts(TCardinalList& aFontIds, int32_t aRating);
  void RandomRatings();
  void NoteFonts(const TCardinalList& aFontIds, const std::string& aNote);
  void DataExport(const TUserChosenFile& aFile);
  void DataImport(const TUserChosenFile& aFile);

  // The cache (main thread).
  const TTagList& TagList() const { return fTagList; }
  bool TagsReady() const { return fTagsReady; }
  // Whether requests of the module still wait for their answers.
  bool Busy() {
    auto guard = fRequestList.LockGuard();
    return fRequestList.Count() > 0;
  }
  void GetTagListFull(TTagList& aList) const;
  void GetTagListUsed(TTagList& aList) const;
  void UpdateItems(TTagList& aList) const { fTagList.UpdateItems(aList); }
  void UpdateTagListFull(TTagList& aList) const { fTagList.UpdateItemsFull(aList); }
  // aTags: a font's tag ids as comma-separated numbers, replaced by their names sorted and joined
  // by ", "; aTagIds gets the ids. False for an empty aTags, else whether an id was unknown.
  bool IdsToStrings(std::string& aTags, TCardinalList& aTagIds) override;
  bool IdsToStringsEx(std::string& aTags, const TCardinalList& aTagIds) const;
  bool TagExists(const std::string& aTag) const;
  // The name check of the add and rename dialogs: shows why a name is refused.
  bool TagIsValid(const std::string& aTag) const;
  // The same check against aTags: empty, a leading "-", a "," or a name aTags holds (letter case
  // ignored) is refused with its message.
  static bool TagNameIsValid(const std::string& aTag, const TTagList& aTags);

  void AddChangeNotifier(const tagmanager::TTagManagerChangedEvent& aEvent) { fChangedEvents.Add(aEvent); }
  void RemoveChangeNotifier(const tagmanager::TTagManagerChangedEvent& aEvent) { fChangedEvents.Remove(aEvent); }
  void AbortRequests(const TTagManagerReadyCallBack& aCallback);

  // Pushes from the change notifier (main thread).
  void TagManagerChanged();
  void UserDataChanged(const TChangeNotificationList& aChanges);
  // The change notifier whose pushes the module follows from Load to Unload; it is created after
  // the tag manager, so the client object hands it over once both exist.
  void SetChangeNotifier(TTyparaChangeNotifier* aNotifier) { fChangeNotifier = aNotifier; }

  // Called on the main thread after a tag deletion has been answered: the font list drops the tag
  // names it shows for its fonts.
  TMethod<void()> OnInvalidateTags;

  // The library's answer (library thread).
  void TagListReady(int32_t aRequestId, const void* aData, int32_t aSize);
  // The service could not carry out request aRequestId (library thread): the request is dropped
  // and the cache stays as it is. Always false: the module's requests have nobody waiting who
  // would say why, so the failure is for the notification bar.
  bool RequestFailed(int32_t aRequestId, const std::string& aMessage);

 private:
  template <class F>
  int32_t Submit(const char* aOperation, F&& aLibraryCall);
  IGlintUserDataManager* Manager(const char* aOperation) const { return Bound(fUserDataManager, aOperation); }
  void Refresh(TTyparaTagManagerReadyParms& aParms, const TTagManagerRequest& aRequest);
  static void HandleReady(void* aUserData, int32_t aRequestId, const void* aData, int32_t aSize);

  tagmanager::TTagManagerChangedEventList fChangedEvents;  // main thread only
  TTyparaChangeNotifier* fChangeNotifier = nullptr;
  TTagManagerRequestList fRequestList;
  std::mutex fSyncLock;  // one answer at a time on its way to the main thread
  TTagList fTagList;
  bool fTagsReady = false;
  TGlintPtr<IGlintUserDataManager> fUserDataManager;
  std::atomic<bool> fInvalidateTags{false};
};

}  // namespace vm::typara
