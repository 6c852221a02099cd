#pragma once
// The font operator feature (node "OPER"): font operations built on a request object, and the
// kinds they use.
#include <cstdint>

#include "clientlib/glintapi/types.h"

namespace vm {

enum TFontOperation : int32_t {
  foInstall = 0, foInstallSmart = 1, foLoad = 2, foLoadTemp = 3, foUninstall = 4, foIgnoreFromTY = 5,
  foDeleteFromFS = 6, foDeleteFromTY = 7, foDeleteFromAll = 8, foDeleteSelRes = 9, foDeleteSelResRec = 10,
  foRegistryFix = 11, foRemoveErrRes = 12, foMoveFonts = 13, foMoveFontsRec = 14, foCopyFonts = 15,
  foRemoveFromGroup = 16, foRemoveFromGroupRec = 17,
};

enum TFontOperatorPacketDataType : uint8_t {
  dtFontIds = 0, dtPostScriptNames = 1, dtGroupIds = 2, dtGroupNames = 3, dtRegIssueIds = 4, dtResErrIds = 5,
  dtCollectionIds = 6, dtGroupAndFonts = 7, dtGroupsAndFonts = 8,
};

// The steps of one item of a font operation (bit n = flag n, 16 bits in packets). In a work list
// the service sets the steps it wants done; the session client answers with the steps it did.
enum TFontOperationFlag : uint16_t {
  fifAddToRegistry = 1 << 0, fifResFromVault = 1 << 1, fifResAddedToDb = 1 << 2, fifDelFromRegistryByName = 1 << 3,
  fifDelFromRegistryByFile = 1 << 4, fifLoad = 1 << 5, fifUnload = 1 << 6, fifAddToCache = 1 << 7,
  fifDelFromCache = 1 << 8, fifAddToIgnoreList = 1 << 9, fifDeleteCollectionFromDB = 1 << 10,
  fifDeleteFromDisk = 1 << 11, fifDeleteFromDiskUser = 1 << 12, fifDeleteResourceFromDB = 1 << 13,
  fifSaveResource = 1 << 14, fifDeleteFromDiskIfInstallFails = 1 << 15,
};
using TFontOperationFlags = uint16_t;

// The statuses a session client sets on the items of the work lists it processes (the service's
// work-item statuses; 0 means "no failure").
inline constexpr int32_t kWorkItemLoadFailed = 4;
inline constexpr int32_t kWorkItemUnloadFailed = 5;
inline constexpr int32_t kWorkItemDeleteAccessDenied = 12;
inline constexpr int32_t kWorkItemDeleteUnknown = 14;
inline constexpr int32_t kWorkItemCopyUnknown = 20;

using TFontOperatorReadyCallback = void (*)(void* aUserData, int32_t aRequestId, int32_t aResult);
using TFontOperatorOnFeedback = void (*)(void* aUserData, const void* aData, int32_t aDataSize);

class IGlintFontOperatorRequest : public IGlintUnknown {
 public:
  virtual void BeginOperation(TFontOperation aOperation) = 0;
  // The request id, or -1 when no item was added.
  virtual int32_t EndOperation(TFontOperatorReadyCallback aCallback, void* aUserData) = 0;
  virtual void AbortOperation() = 0;
  virtual void AddFontId(uint32_t aId) = 0;
  virtual void AddFontName(const char16_t* aName) = 0;
  virtual void AddGroupId(uint32_t aId) = 0;
  virtual void AddRegistryIssueId(uint32_t aId) = 0;
  virtual void AddResourceId(uint32_t aId) = 0;
  virtual void AddCollectionId(uint32_t aId) = 0;
  virtual void AddGroupFontId(uint32_t aId) = 0;

 protected:
  ~IGlintFontOperatorRequest() = default;
};

class IGlintFontOperator : public IGlintUnknown {
 public:
  virtual bool NewRequest(IGlintFontOperatorRequest** aRequest) = 0;
  virtual void SetFeedbackCallback(TFontOperatorOnFeedback aCallback, void* aUserData) = 0;

 protected:
  ~IGlintFontOperator() = default;
};

}  // namespace vm
