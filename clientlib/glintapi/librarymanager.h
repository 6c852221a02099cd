#pragma once
// The library manager feature (node "LIBM"): the registered font libraries.
#include <cstdint>

#include "clientlib/glintapi/types.h"

namespace vm {

using TOnLibraryManagerListReady = void (*)(void* aUserData, int32_t aRequestId, const void* aData, int32_t aDataSize);

class IGlintLibraryManager : public IGlintUnknown {
 public:
  virtual int32_t IRequestList(TOnLibraryManagerListReady aCallback, void* aUserData) = 0;
  virtual int32_t IAddEntry(TOnLibraryManagerListReady aCallback, void* aUserData, const void* aData,
                            int32_t aSize) = 0;
  virtual int32_t IRemoveEntry(TOnLibraryManagerListReady aCallback, void* aUserData, int32_t aEntryIndex) = 0;
  // aEntryIndex -1 refreshes every entry.
  virtual int32_t IRefresh(TOnLibraryManagerListReady aCallback, void* aUserData, int32_t aEntryIndex) = 0;
  virtual int32_t IRefreshAll(TOnLibraryManagerListReady aCallback, void* aUserData) = 0;
  virtual void IConvertToGroups(int32_t aEntryIndex) = 0;
  virtual int32_t IModifyEntry(TOnLibraryManagerListReady aCallback, void* aUserData, const void* aData,
                               int32_t aSize) = 0;

 protected:
  ~IGlintLibraryManager() = default;
};

}  // namespace vm
