#include "service/kerndale/connectors.h"

namespace vm {

std::string_view TKerndaleConnector::LogTagName() const {
  std::call_once(fTagOnce, [this] { fLogTagName = "Connector." + std::string(ClassName()); });
  return fLogTagName;
}

}  // namespace vm
