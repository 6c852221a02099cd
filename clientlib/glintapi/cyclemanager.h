#pragma once
// The cycle manager feature (node "CMGR"): the service's indexing-cycle report.
#include <cstdint>

#include "clientlib/glintapi/types.h"

namespace vm {

// aData: the report as UTF-16 text of key=value lines, aDataSize bytes; valid during the call.
using TOnCycleManagerInfoReady = void (*)(void* aUserData, int32_t aRequestId, const void* aData, int32_t aDataSize);

class IGlintCycleManager : public IGlintUnknown {
 public:
  virtual int32_t IRequestCycleInfo(TOnCycleManagerInfoReady aCallback, void* aUserData) = 0;

 protected:
  ~IGlintCycleManager() = default;
};

}  // namespace vm
