#pragma once
// The summary generator feature (node "SGEN").
#include <cstdint>

#include "clientlib/glintapi/types.h"

namespace vm {

using TSummaryGeneratorReadyCallback = void (*)(void* aUserData, int32_t aViewID, const void* aData,
                                                int32_t aDataSize);

class IGlintSummaryGenerator : public IGlintUnknown {
 public:
  // aBlocks: the set of summary blocks wanted, one bit per block.
  virtual int32_t RequestSummaries(TSummaryGeneratorReadyCallback aCallback, uint16_t aBlocks, void* aUserData,
                                   const void* aData, int32_t aDataSize) = 0;

 protected:
  ~IGlintSummaryGenerator() = default;
};

}  // namespace vm
