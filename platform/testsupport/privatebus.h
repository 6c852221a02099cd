#pragma once
// A private D-Bus session bus for a test: a dbus-daemon of its own, set as the process's session
// bus (DBUS_SESSION_BUS_ADDRESS) while the object lives, and so the bus of the programs the test
// starts meanwhile; killed with the object.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::testing {

class PrivateSessionBus {
 public:
  // aEveryUser: connections may come from every user (a session bus admits only its own), so that
  // a test can send as another user.
  explicit PrivateSessionBus(bool aEveryUser = false)
      : fDaemon({"/usr/bin/dbus-daemon", aEveryUser ? OpenConfigOption() : std::string("--session"), "--nofork",
                 "--print-address=1"},
                {false, true}) {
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
  // A configuration like the session bus's, open to every user, in the test's root.
  static std::string OpenConfigOption() {
    const std::filesystem::path file = TestRoot() / "openbus.conf";
    std::ofstream(file) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>\n"
                           "<policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    return "--config-file=" + file.string();
  }

  TestProcess fDaemon;  // killed with the bus
  std::string fAddress, fOld;
};

}  // namespace vm::testing
