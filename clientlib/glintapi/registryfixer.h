#pragma once
// The registry fixer feature (node "REGF").
#include <cstdint>

#include "clientlib/glintapi/types.h"

namespace vm {

using TRegIssueListReadyCallback = void (*)(void* aUserData, int32_t aRequestId, const void* aSetData, int32_t aSetSize);

class IGlintRegistryFixer : public IGlintUnknown {
 public:
  virtual int32_t IRequestList(TRegIssueListReadyCallback aCallback, void* aUserData) = 0;
  virtual int32_t IReScanForIssues(TRegIssueListReadyCallback aCallback, void* aUserData) = 0;

 protected:
  ~IGlintRegistryFixer() = default;
};

}  // namespace vm
