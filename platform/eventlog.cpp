#include "platform/eventlog.h"

#include <syslog.h>

#include <mutex>
#include <string>

namespace vm::platform {

namespace {
std::mutex gLock;     // guards gIdent and the openlog/syslog pair
std::string gIdent;   // openlog keeps the pointer, so the text must stay alive
}  // namespace

void WriteEvent(std::string_view aSource, uint16_t aType, uint16_t aCategory, uint32_t aEventId,
                std::string_view aText) {
  int priority = LOG_NOTICE;
  if (aType == kEventError || aType == kEventAuditFailure) priority = LOG_ERR;
  if (aType == kEventWarning) priority = LOG_WARNING;
  std::lock_guard guard(gLock);
  if (gIdent != aSource) {
    closelog();
    gIdent.assign(aSource);
    openlog(gIdent.c_str(), LOG_PID, LOG_DAEMON);
  }
  const std::string text(aText);
  syslog(priority, "[cat %u, id %u] %s", static_cast<unsigned>(aCategory), static_cast<unsigned>(aEventId),
         text.c_str());
}

}  // namespace vm::platform
