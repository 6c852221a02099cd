#pragma once
// The network-folder locator feature (node "UNCL"): holding the interface keeps the node, and
// with it this client's offer to read network folders for the service, alive.
#include "clientlib/glintapi/types.h"

namespace vm {

class IGlintUNCLocator : public IGlintUnknown {
 protected:
  ~IGlintUNCLocator() = default;
};

}  // namespace vm
