#pragma once
// The service program's service layer: TVMkds, the one service "VMkds" that the program hosts, with
// its install action and its start, stop and shut-down handlers, and the service application that
// interprets the program's switches.
//
// Switches (case-insensitive, "/" or "--" in front):
//   /install [/silent]     write the service record and the event-log source, and lay down the
//                          base databases that do not exist yet
//   /uninstall [/silent]   stop the service when it runs and remove its record
//   /start, /stop, /status control the installed service through the service manager
//   /foreground            run the service in this process until SIGTERM or Ctrl-C (terminal, tests)
//   /service               the same, as started by the service manager
// The service's log goes to stderr while it runs (the service manager sends it to the log file).
#include <string>
#include <string_view>

#include "common/utils/exceptions.h"

namespace vm {

class TKerndaleInstance;

VM_EXCEPTION(EVMkdsException, Exception);

inline constexpr std::string_view kVMkdsServiceName = "VMkds";
inline constexpr std::string_view kVMkdsDisplayName = "Velmora Font Management Service";
inline constexpr std::string_view kVMkdsDescription =
    "Provides font management services for applications like Formwright, Typara and Pellcrest";
inline constexpr std::string_view kVMkdsEventLogKey = "SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\";
// The client library, whose messages render the service's events.
inline constexpr std::string_view kVMkdsMessageFile = "libglintcore.so";

class TVMkds : public TObjectEx {
  VM_CLASS(TVMkds, EVMkdsException)

  // Description, event-log source and the installed event.
  void ServiceAfterInstall();
  void ServiceStart(bool& aStarted);
  void ServiceStop(bool& aStopped);
  void ServiceShutdown();

  TKerndaleInstance* KerndaleInstance() const { return fKerndaleInstance; }

 private:
  // The running instance between a successful start and the next stop; owned by TKerndale.
  TKerndaleInstance* fKerndaleInstance = nullptr;
};

// Writes an event of the service (event id 1, category 0) to the event log and the service log.
void WriteServiceEvent(uint16_t aType, std::string_view aText);

// The program: switches as above; answers the process's exit code.
int RunKerndaleProgram(int aArgc, char** aArgv);

}  // namespace vm
