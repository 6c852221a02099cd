#pragma once
// The font status monitor feature (node "FSMN"): reporting the session's loaded fonts and passing
// font-change broadcasts on.
#include "clientlib/glintapi/types.h"

namespace vm {

class IGlintFontStatusMonitor : public IGlintUnknown {
 public:
  virtual void SupportFontChangePassThrough() = 0;
  virtual void WMFontChangeReceived() = 0;

 protected:
  ~IGlintFontStatusMonitor() = default;
};

}  // namespace vm
