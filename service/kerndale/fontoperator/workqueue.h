#pragma once
// The font operator's work queue: one item per font (or per font collection) with what is known of
// it, what is to be done, what was done and how it ended. The same queue carries the lists sent to
// the session client that loads fonts (Serialize) and the per-font feedback and result sent to the
// requesting client (SerializeForFeedback); TRemoteFontOpList reads the session client's answer.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/exceptions.h"
#include "service/kerndale/resourcevault.h"

namespace vm {

class TDBRow;

VM_EXCEPTION(EFontOperatorWorkQueueException, Exception);

enum TFontOperation : uint8_t {
  foInstall = 0,
  foInstallSmart = 1,
  foLoad = 2,
  foLoadTemp = 3,
  foUninstall = 4,
  foIgnoreFromTY = 5,
  foDeleteFromFS = 6,
  foDeleteFromTY = 7,
  foDeleteFromAll = 8,
  foDeleteSelRes = 9,
  foDeleteSelResRec = 10,
  foRegistryFix = 11,
  foRemoveErrRes = 12,
  foMoveFonts = 13,
  foMoveFontsRec = 14,
  foCopyFonts = 15,
  foRemoveFromGroup = 16,
  foRemoveFromGroupRec = 17,
};
inline constexpr uint32_t kFontOperationCount = 18;

enum TFontOperatorItemType : uint8_t {
  itFontIds = 0,
  itFontNames = 1,
  itGroupIds = 2,
  itGroupNames = 3,
  itRegIssueIds = 4,
  itResErrIds = 5,
  itCollectionIds = 6,
  itGroupAndFonts = 7,
  itGroupsAndFonts = 8,
};

enum TWorkItemStatus : uint32_t {
  ifsProcessing = 0,
  ifsSucceeded = 1,
  ifsInstallFailed = 2,
  ifsUninstallFailed = 3,
  ifsLoadFailed = 4,
  ifsUnloadFailed = 5,
  ifsSysProtected = 6,
  ifsUserProtected = 7,
  ifsAlreadyExists = 8,
  ifsNotAvailable = 9,
  ifsNotFound = 10,
  ifsSimilarInstalled = 11,
  ifsDeleteAccessDenied = 12,
  ifsDeleteStillActive = 13,
  ifsDeleteUnknown = 14,
  ifsSimilarLoaded = 15,
  ifsIgnoreSameCollection = 16,
  ifsMoveUnknown = 19,
  ifsCopyUnknown = 20,
  ifsNoClientAvailable = 21,
};
std::string_view WorkItemStatusText(uint32_t aStatus);

enum TFontOperationFlag : uint16_t {
  fifAddToRegistry = 1 << 0,
  fifResFromVault = 1 << 1,
  fifResAddedToDb = 1 << 2,
  fifDelFromRegistryByName = 1 << 3,
  fifDelFromRegistryByFile = 1 << 4,
  fifLoad = 1 << 5,
  fifUnload = 1 << 6,
  fifAddToCache = 1 << 7,
  fifDelFromCache = 1 << 8,
  fifAddToIgnoreList = 1 << 9,
  fifDeleteCollectionFromDB = 1 << 10,
  fifDeleteFromDisk = 1 << 11,
  fifDeleteFromDiskUser = 1 << 12,
  fifDeleteResourceFromDB = 1 << 13,
  fifSaveResource = 1 << 14,
  fifDeleteFromDiskIfInstallFails = 1 << 15,
};
using TFontOperationFlags = uint16_t;

struct TFontOperatorWorkQueueSubItem {
  int32_t fFontId = 0;
  std::string fName;
  uint32_t fVersion = 0;
};

class TFontOperatorWorkQueueItem : public TObjectEx {
  VM_CLASS(TFontOperatorWorkQueueItem, EFontOperatorWorkQueueException)

  TFontOperatorWorkQueueItem(int32_t aFontId, TFontOperation aOperation) : fFontId(aFontId), fOperation(aOperation) {}

  bool GetIsType1() const { return fTypeKDS == 5; }
  void SetResourceData(const TResourceData& aData) { fResourceData = aData; }
  bool Has(TFontOperationFlags aFlag) const { return (fToPerformFlags & aFlag) != 0; }
  bool Did(TFontOperationFlags aFlag) const { return (fPerformedFlags & aFlag) != 0; }

  // Row loaders (see the job data's statements).
  // id, collection id, font type, Windows type, full name, version, resource id, available, file
  // path, second file path, loaded-by-service marker.
  void GetDataFromInstallRow(TDBRow& aRow);
  // A row of a collection: true when it is this item's font, else a sub-item was added.
  bool GetDataFromRowTTC(TDBRow& aRow);
  // id, issue type, collection id, resource id, value name, value data.
  void GetDataFromRegFixRow(TDBRow& aRow);
  // id, file path.
  void GetDataFromResErrorRow(TDBRow& aRow);

  std::string fAbsolutePath;
  int32_t fCollectionId = 0;
  int32_t fFontId = -1;
  int32_t fExtraId = 0;
  int32_t fExtraId2 = 0;
  bool fKDSLoaded = false;
  std::string fFontName;
  std::string fNewRegistryName;
  std::string fNewRegistryPath;
  std::string fOldRegistryName;
  std::string fOldRegistryPath;
  TFontOperatorWorkQueueItem* fParent = nullptr;
  int32_t fResourceId = -1;
  uint32_t fStatus = ifsProcessing;
  std::vector<TFontOperatorWorkQueueSubItem> fSubItems;
  int32_t fTypeKDS = 0;
  int32_t fRegIssueType = 0;
  TFontOperationFlags fPerformedFlags = 0;
  TFontOperationFlags fToPerformFlags = 0;
  uint32_t fVersion = 0;
  TFontOperation fOperation;
  TResourceData fResourceData;
};

// A list of items; an owning queue frees its items, a non-owning one points into another queue.
class TFontOperatorWorkQueue {
 public:
  explicit TFontOperatorWorkQueue(bool aOwnsItems = true) : fOwnsItems(aOwnsItems) {}
  ~TFontOperatorWorkQueue() { Clear(); }
  TFontOperatorWorkQueue(const TFontOperatorWorkQueue&) = delete;
  TFontOperatorWorkQueue& operator=(const TFontOperatorWorkQueue&) = delete;

  size_t Count() const { return fItems.size(); }
  bool Empty() const { return fItems.empty(); }
  TFontOperatorWorkQueueItem* operator[](size_t aIndex) const { return fItems[aIndex]; }
  auto begin() const { return fItems.begin(); }
  auto end() const { return fItems.end(); }
  // Takes ownership when the queue owns its items.
  TFontOperatorWorkQueueItem* Add(TFontOperatorWorkQueueItem* aItem) {
    fItems.push_back(aItem);
    return aItem;
  }
  void Clear();
  bool OwnsItems() const { return fOwnsItems; }

  bool Contains(int32_t aFontId) const;
  bool FindItemByFontId(int32_t aFontId, size_t aStartIndex, TFontOperatorWorkQueueItem*& aItem) const;
  // Fonts the queue stands for: per item without parent, 1 plus its sub-items.
  uint32_t GetAbsoluteCount() const;

  // The list form for the session client.
  std::string Serialize() const;
  // The feedback form for the requesting client.
  std::string SerializeForFeedback() const;

 private:
  bool fOwnsItems;
  std::vector<TFontOperatorWorkQueueItem*> fItems;
};

// The session client's answer to a load, unload, save or delete list.
struct TRemoteFontOpItem {
  int32_t fFontOpId = 0;
  int32_t fStatus = 0;
  int32_t fOpFlags = 0;
  std::string fOldPath;
  std::string fNewPath;
};

struct TRemoteFontOpList {
  std::vector<TRemoteFontOpItem> Items;
  // Raises EReadException on malformed data.
  void DeSerialize(std::string_view aData);
  std::string Serialize() const;
};

}  // namespace vm
