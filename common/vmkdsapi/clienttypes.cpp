#include "common/vmkdsapi/clienttypes.h"

namespace vm {

bool IsPluginAppId(std::string_view aAppId) {
  return aAppId == "IDPL" || aAppId == "AIPL" || aAppId == "PSPL";
}

TVMKDSClientType ClientTypeFromAppId(std::string_view aAppId) {
  if (aAppId == "TYCL") return sctTypara;
  if (aAppId == "KDSP") return sctFerrywick;
  if (IsPluginAppId(aAppId)) return sctPlugin;
  return sctUnknown;
}

std::string_view ClientTypeName(TVMKDSClientType aType) {
  switch (aType) {
    case sctUnknown: return "sctUnknown";
    case sctService: return "sctService";
    case sctInternal: return "sctInternal";
    case sctFerrywick: return "sctFerrywick";
    case sctTypara: return "sctTypara";
    case sctPlugin: return "sctPlugin";
  }
  return "sct?";
}

}  // namespace vm
