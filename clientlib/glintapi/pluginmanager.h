#pragma once
// The plug-in manager feature (node "PMGR"). Every method returns the request id.
#include <cstdint>

#include "clientlib/glintapi/types.h"

namespace vm {

using TOnPluginManagerListReady = void (*)(void* aUserData, int32_t aRequestId, const void* aData, int32_t aDataSize);

class IGlintPluginManager : public IGlintUnknown {
 public:
  virtual int32_t IRequestList(TOnPluginManagerListReady aCallback, void* aUserData) = 0;
  virtual int32_t IInstallPlugin(int32_t aPluginId, TOnPluginManagerListReady aCallback, void* aUserData) = 0;
  virtual int32_t IUnInstallPlugin(int32_t aPluginId, TOnPluginManagerListReady aCallback, void* aUserData) = 0;
  virtual int32_t IUpdatePlugin(int32_t aPluginId, TOnPluginManagerListReady aCallback, void* aUserData) = 0;

 protected:
  ~IGlintPluginManager() = default;
};

}  // namespace vm
