#pragma once
// The kind of program at the other end of a command connection, from the application code that
// the program sent in its handshake identity.
#include <cstdint>
#include <string_view>

namespace vm {

enum TVMKDSClientType : uint8_t {
  sctUnknown = 0,
  sctService = 1,
  sctInternal = 2,
  sctFerrywick = 3,
  sctTypara = 4,
  sctPlugin = 5,
};

// The application codes of the plug-ins ("IDPL", "AIPL", "PSPL"), compared exactly.
bool IsPluginAppId(std::string_view aAppId);

// "TYCL" gives sctTypara, "KDSP" sctFerrywick, a plug-in code sctPlugin, anything else sctUnknown.
// Codes are compared exactly (case-sensitive, all four characters). sctService and sctInternal are
// never produced here.
TVMKDSClientType ClientTypeFromAppId(std::string_view aAppId);

// "sctUnknown", "sctTypara", ... for log lines; "sct?" for a value outside the enumeration.
std::string_view ClientTypeName(TVMKDSClientType aType);

}  // namespace vm
