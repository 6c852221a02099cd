#pragma once
// The event log: texts a service writes for the administrator. They go to the system log (syslog,
// facility daemon) under the event source's name, with the event type mapped to a priority.
#include <cstdint>
#include <string_view>

namespace vm::platform {

// Event types, numbered as in the classic event log.
enum EventLogType : uint16_t {
  kEventSuccess = 0,
  kEventError = 1,
  kEventWarning = 2,
  kEventInformation = 4,
  kEventAuditSuccess = 8,
  kEventAuditFailure = 16,
};

// Writes one event: "<text>" at the priority of aType (error: LOG_ERR, warning: LOG_WARNING,
// everything else: LOG_NOTICE), identified as aSource with the process id. Category and event id
// are kept in the line's prefix ("[cat 0, id 1]") for whoever filters the log. Never fails.
void WriteEvent(std::string_view aSource, uint16_t aType, uint16_t aCategory, uint32_t aEventId,
                std::string_view aText);

}  // namespace vm::platform
