#pragma once
// A private D-Bus session bus for a test: a dbus-daemon of its own, set as the process's session
// bus (DBUS_SESSION_BUS_ADDRESS) while the object lives, and killed with it.
#include <cstdlib>
#include <string>

#include "platform/testsupport/process.h"

namespace vm::testing {

class PrivateSessionBus {
 public:
  PrivateSessionBus() : fDaemon({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, {false, true}) {
    if (const char* old = getenv("DBUS_SESSION_BUS_ADDRESS")) fOld = old;
    if (fDaemon.ReadLine(fAddress, 60000) && !fAddress.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", fAddress.c_str(), 1);
  }
  ~PrivateSessionBus() {
    if (fOld.empty()) unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else setenv("DBUS_SESSION_BUS_ADDRESS", fOld.c_str(), 1);
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
  bool Ok() const { return !fAddress.empty(); }

 private:
  TestProcess fDaemon;
  std::string fAddress, fOld;
};

}  // namespace vm::testing
