#pragma once
// What the proxy does with an application-control message (already known to come from its own user).
#include <cstdint>

#include "common/vmkdsapi/packets.h"

namespace vm {

inline constexpr uint32_t kAppTargetProxy = MakeSignature("KDSP");
inline constexpr uint32_t kAppTargetEveryone = 0x5050EEEEu;
inline constexpr uint32_t kAppCommandErrorReport = MakeSignature("RERE");
inline constexpr uint32_t kAppCommandCrash = MakeSignature("CRSH");
inline constexpr uint32_t kAppCommandShutdown = MakeSignature("SHTD");

enum class TAppAction { None, ErrorReport, Crash, Shutdown };

// RERE and CRSH for the proxy or every program; SHTD only for the proxy itself.
constexpr TAppAction AppMessageAction(uint32_t aTarget, uint32_t aCommand) {
  const bool forProxy = aTarget == kAppTargetProxy;
  if (!forProxy && aTarget != kAppTargetEveryone) return TAppAction::None;
  if (aCommand == kAppCommandErrorReport) return TAppAction::ErrorReport;
  if (aCommand == kAppCommandCrash) return TAppAction::Crash;
  if (aCommand == kAppCommandShutdown && forProxy) return TAppAction::Shutdown;
  return TAppAction::None;
}

}  // namespace vm
