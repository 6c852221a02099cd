#pragma once
// The group manager feature (node "GMGR"). Every method returns the request id.
#include <cstdint>

#include "clientlib/glintapi/types.h"

namespace vm {

using TGroupListReadyCallback = void (*)(void* aUserData, int32_t aRequestId, const void* aSetData, int32_t aSetSize);

class IGlintGroupManager : public IGlintUnknown {
 public:
  virtual int32_t IAddGroup(TGroupListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize) = 0;
  virtual int32_t IDelGroup(TGroupListReadyCallback aCallback, void* aUserData, int32_t aGroupId) = 0;
  virtual int32_t IModGroup(TGroupListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize) = 0;
  virtual int32_t IMoveGroup(TGroupListReadyCallback aCallback, void* aUserData, int32_t aSourceGroupId,
                             int32_t aDestGroupId, int32_t aOperation) = 0;
  virtual int32_t IAddToGroup(TGroupListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize) = 0;
  virtual int32_t IMovToGroup(TGroupListReadyCallback aCallback, void* aUserData, const void* aData, int32_t aSize) = 0;
  virtual int32_t IDelFromGroup(TGroupListReadyCallback aCallback, void* aUserData, const void* aData,
                                int32_t aSize) = 0;
  virtual int32_t IRequestList(TGroupListReadyCallback aCallback, void* aUserData) = 0;

 protected:
  ~IGlintGroupManager() = default;
};

}  // namespace vm
