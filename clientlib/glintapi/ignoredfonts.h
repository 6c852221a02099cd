#pragma once
// The ignored-fonts feature (node "IGNF").
#include <cstdint>

#include "clientlib/glintapi/types.h"

namespace vm {

using TIgnoredFontsReadyCallback = void (*)(void* aUserData, int32_t aRequestId, const void* aSetData, int32_t aSetSize);

class IGlintIgnoredFonts : public IGlintUnknown {
 public:
  virtual int32_t IRequestList(TIgnoredFontsReadyCallback aCallback, void* aUserData) = 0;
  virtual int32_t IUnIgnoreItems(TIgnoredFontsReadyCallback aCallback, void* aUserData, const void* aData,
                                 int32_t aSize) = 0;

 protected:
  ~IGlintIgnoredFonts() = default;
};

}  // namespace vm
