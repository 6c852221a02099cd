#pragma once
// The service manager: installs, removes, starts, stops and queries services, and the control
// side that a service process uses to hear its stop and shut-down requests.
//
// A service's record lives in the machine hive of the registry under
// "SYSTEM\CurrentControlSet\Services\<name>", with the classic value names: "DisplayName",
// "Description", "ImagePath" (the program), "Start" (start type), "Type" (0x10: own process),
// "ErrorControl" (1: normal) and "ObjectName" (the account).
//
// Start launches the record's program with the switch kServiceRunSwitch in a new session, detached
// from the caller's terminal, with stdin from /dev/null and stdout/stderr appended to the service's
// log file, and records its process id in the service's pid file (Runtime folder). Stop and
// shut-down send SIGTERM and wait for the process to end. A service counts as running while the
// recorded process exists and runs the record's program (/proc/<pid>/exe), or the program the
// process recorded itself with (RecordServiceProcess: a service run in the foreground).
//
// In the service process: InstallControlHandlers turns SIGTERM and SIGINT into kControlStop and
// SIGPWR into kControlShutdown, which WaitForControl reports.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vm::platform {

struct RegistryStatus;

inline constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
// The switch with which the manager starts a service's program.
inline constexpr std::string_view kServiceRunSwitch = "/service";

enum class ServiceStartType : uint32_t { Boot = 0, System = 1, Automatic = 2, Manual = 3, Disabled = 4 };

struct ServiceRecord {
  std::string Name;
  std::string DisplayName;
  std::string Description;  // written only when not empty
  std::filesystem::path ProgramPath;
  ServiceStartType StartType = ServiceStartType::Automatic;
  uint32_t ServiceType = 0x10;  // own process, not interactive
  uint32_t ErrorControl = 1;    // normal
  std::string Account = "LocalSystem";
};

enum class ServiceState { NotInstalled, Stopped, Running };

// The state in the detail the service manager of the Windows family reports it, as far as this
// platform can tell: StartPending while a process the manager started has not yet recorded itself
// as the running service (RecordServiceProcess), StopPending from a stop or shut-down request
// until the process has ended, Paused while the process is held by a job-control stop (SIGSTOP,
// SIGTSTP: it acts on nothing until it is continued). There is no pause request of the manager's
// own, so the "pause pending" and "continue pending" states never occur.
enum class ServiceStatus { NotInstalled, Stopped, StartPending, StopPending, Running, Paused };

// "SYSTEM\CurrentControlSet\Services\" followed by aName.
std::string ServiceKeyPath(std::string_view aName);
std::filesystem::path ServicePidFile(std::string_view aName);
// Where a started service's stdout and stderr go: CommonAppData/Velmora/Logs/<name>.log.
std::filesystem::path ServiceLogFile(std::string_view aName);

// Writes the record (creating or replacing its values). False with the reason in aError.
bool InstallService(const ServiceRecord& aRecord, std::string& aError);
// Removes the record (a running service is stopped first). False when it is not installed.
bool UninstallService(std::string_view aName, std::string& aError);
// Reads the record; false when the service is not installed or the record cannot be read. aStatus
// (when given) tells the two apart: NotFound when it is not installed, another error (Busy, when
// the registry stayed locked) when it could not be read.
bool ReadServiceRecord(std::string_view aName, ServiceRecord& aRecord, RegistryStatus* aStatus = nullptr);

// The state; aPid receives the running process's id (0 otherwise). A service whose process exists
// counts as running here, whatever QueryServiceStatus tells of it.
ServiceState QueryServiceState(std::string_view aName, int* aPid = nullptr);
// The state in detail (see ServiceStatus); aPid as for QueryServiceState.
ServiceStatus QueryServiceStatus(std::string_view aName, int* aPid = nullptr);
// Starts the service unless it runs already; a paused service is continued (SIGCONT). False with
// the reason (not installed, already running, the program could not be started).
bool StartService(std::string_view aName, std::string& aError);
// Marks the stop as pending, sends SIGTERM and waits up to aTimeOutMs for the process to end; the
// pid file is removed once it has. A paused process acts on the request only once it is continued.
// False when it is not running or did not end in time.
bool StopService(std::string_view aName, uint32_t aTimeOutMs, std::string& aError);
// The system's shut-down of the service: the same signal and wait as StopService.
bool ShutdownService(std::string_view aName, uint32_t aTimeOutMs, std::string& aError);

// ---- in the service process ----

enum ServiceControl : int { kControlNone = 0, kControlStop = 1, kControlShutdown = 2 };

// Records this process as the running service (the pid file, with the program it runs), so that
// clients, /status and /stop see a service run in the foreground as one the manager started. False
// when the service is not installed, another process runs as it, or the file cannot be written.
// The record stays when the process ends: a record whose process is gone reads as stopped, and
// whoever waits for the service to stop waits until the process itself has ended.
bool RecordServiceProcess(std::string_view aName, std::string& aError);

// Installs the signal handlers (once per process; later calls do nothing).
void InstallControlHandlers();
// Waits up to aTimeOutMs (negative: without limit) for a control request; kControlNone on time-out.
ServiceControl WaitForControl(int aTimeOutMs);

}  // namespace vm::platform
