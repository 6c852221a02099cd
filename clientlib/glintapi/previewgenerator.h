#pragma once
// The preview generator feature (node "PGEN").
#include <cstdint>

#include "clientlib/glintapi/types.h"

namespace vm {

using TPreviewGeneratorReadyCallback = void (*)(void* aUserData, int32_t aRequestId, const void* aData,
                                                int32_t aDataSize);

class IGlintPreviewGenerator : public IGlintUnknown {
 public:
  virtual int32_t RequestPreviews(TPreviewGeneratorReadyCallback aCallback, void* aUserData, const void* aData,
                                  int32_t aDataSize) = 0;

 protected:
  ~IGlintPreviewGenerator() = default;
};

}  // namespace vm
