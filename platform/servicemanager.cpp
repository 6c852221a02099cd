#include "platform/servicemanager.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/registry.h"

extern char** environ;

namespace vm::platform {

namespace fs = std::filesystem;

std::string ServiceKeyPath(std::string_view aName) {
  return std::string(kServicesKey) + "\\" + std::string(aName);
}

fs::path ServicePidFile(std::string_view aName) {
  return FolderPath(Folder::Runtime) / (std::string(aName) + ".pid");
}

fs::path ServiceLogFile(std::string_view aName) {
  return FolderPath(Folder::CommonAppData) / "Velmora" / "Logs" / (std::string(aName) + ".log");
}

bool InstallService(const ServiceRecord& aRecord, std::string& aError) {
  if (aRecord.Name.empty() || aRecord.Name.find_first_of("\\/") != std::string::npos) {
    aError = "Invalid service name";
    return false;
  }
  RegistryStatus status;
  auto key = RegistryKey::Create(RegistryHive::LocalMachine, ServiceKeyPath(aRecord.Name), &status);
  if (!key) {
    aError = status.message;
    return false;
  }
  const bool ok = key->WriteString("DisplayName", aRecord.DisplayName) &&
                  key->WriteExpandString("ImagePath", aRecord.ProgramPath.string()) &&
                  key->WriteInteger("Start", static_cast<uint32_t>(aRecord.StartType)) &&
                  key->WriteInteger("Type", aRecord.ServiceType) &&
                  key->WriteInteger("ErrorControl", aRecord.ErrorControl) &&
                  key->WriteString("ObjectName", aRecord.Account) &&
                  (aRecord.Description.empty() || key->WriteString("Description", aRecord.Description));
  if (!ok) aError = key->LastStatus().message;
  return ok;
}

bool ReadServiceRecord(std::string_view aName, ServiceRecord& aRecord, RegistryStatus* aStatus) {
  RegistryStatus ignored;
  RegistryStatus& status = aStatus ? *aStatus : ignored;
  status = {};
  auto key = RegistryKey::Open(RegistryHive::LocalMachine, ServiceKeyPath(aName), RegistryAccess::Read, false,
                               RegistryView::Default, &status);
  if (!key) {
    if (status.Ok()) status.error = RegistryError::NotFound;
    return false;
  }
  ServiceRecord record;
  record.Name = std::string(aName);
  std::string path;
  if (!key->ReadString("ImagePath", path)) {
    status = key->LastStatus();
    if (status.Ok()) status.error = RegistryError::NotFound;
    return false;
  }
  record.ProgramPath = path;
  key->ReadString("DisplayName", record.DisplayName);
  key->ReadString("Description", record.Description);
  uint32_t value = 0;
  if (key->ReadInteger("Start", value)) record.StartType = static_cast<ServiceStartType>(value);
  if (key->ReadInteger("Type", value)) record.ServiceType = value;
  if (key->ReadInteger("ErrorControl", value)) record.ErrorControl = value;
  key->ReadString("ObjectName", record.Account);
  aRecord = std::move(record);
  return true;
}

namespace {

// The pid file: the process id on its first line; when the service process recorded itself, the
// program it runs on the second (a service run in the foreground may run another copy of the
// program than the record names); once a stop was asked for, the word "stopping" on the third.
constexpr std::string_view kStoppingMark = "stopping";

struct RecordedProcess {
  int Pid = 0;
  fs::path Program;  // empty: the record's program, and the process has not recorded itself yet
  bool Stopping = false;
};

RecordedProcess ReadRecorded(std::string_view aName) {
  std::ifstream in(ServicePidFile(aName));
  RecordedProcess recorded;
  long pid = 0;
  if (!(in >> pid) || pid <= 0 || pid > 0x3FFFFFFF) return recorded;
  recorded.Pid = static_cast<int>(pid);
  std::string line;
  std::getline(in, line);  // the rest of the first
  if (std::getline(in, line) && !line.empty() && line.front() == '/') recorded.Program = line;
  recorded.Stopping = std::getline(in, line) && line == kStoppingMark;
  return recorded;
}

// Held while the pid file is read and written again: the starter records the process it started,
// the started service records itself and a stop marks the record, each from what the record says.
class TPidFileLock {
 public:
  explicit TPidFileLock(std::string_view aName) {
    const fs::path file = ServicePidFile(aName);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    fFd = open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fFd >= 0)
      while (flock(fFd, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~TPidFileLock() {
    if (fFd >= 0) close(fFd);
  }
  TPidFileLock(const TPidFileLock&) = delete;
  TPidFileLock& operator=(const TPidFileLock&) = delete;

 private:
  int fFd = -1;
};

bool WritePid(std::string_view aName, int aPid, const fs::path& aProgram = {}, bool aStopping = false) {
  std::error_code ec;
  const fs::path file = ServicePidFile(aName);
  fs::create_directories(file.parent_path(), ec);
  const fs::path temp = file.string() + "." + std::to_string(getpid()) + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << aPid << '\n' << aProgram.string() << '\n';
    if (aStopping) out << kStoppingMark << '\n';
    if (!out) return false;
  }
  fs::rename(temp, file, ec);
  return !ec;
}

// The process is held by a job-control stop: state "T" (or "t", stopped by a tracer) in
// /proc/<pid>/stat, whose second field, the program's name in parentheses, may hold blanks.
bool ProcessPaused(int aPid) {
  std::ifstream in("/proc/" + std::to_string(aPid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  const char state = stat[close + 2];
  return state == 'T' || state == 't';
}

// Reaps aPid when it is a child of this process that has ended (so it does not linger as a zombie).
void ReapIfChild(int aPid) {
  int status = 0;
  (void)waitpid(aPid, &status, WNOHANG);
}

// The process aPid exists and runs aProgram.
bool ProcessRuns(int aPid, const fs::path& aProgram) {
  if (aPid <= 0) return false;
  ReapIfChild(aPid);
  if (kill(aPid, 0) != 0 && errno != EPERM) return false;
  std::error_code ec;
  std::string exe = fs::read_symlink("/proc/" + std::to_string(aPid) + "/exe", ec).string();
  if (ec) return false;  // also a zombie: it has no program any more
  constexpr std::string_view kDeleted = " (deleted)";  // the program file was replaced meanwhile
  if (exe.size() > kDeleted.size() && exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
  const fs::path expected = fs::weakly_canonical(aProgram, ec);
  return !ec && fs::path(exe) == expected;
}

// The recorded process of the service runs (aRecord read); aPid receives its id.
bool RecordedRuns(std::string_view aName, const ServiceRecord& aRecord, int& aPid) {
  const RecordedProcess recorded = ReadRecorded(aName);
  aPid = recorded.Pid;
  return ProcessRuns(recorded.Pid, recorded.Program.empty() ? aRecord.ProgramPath : recorded.Program);
}

bool SignalAndWait(std::string_view aName, uint32_t aTimeOutMs, std::string& aError) {
  ServiceRecord record;
  if (!ReadServiceRecord(aName, record)) {
    aError = "The service is not installed";
    return false;
  }
  int pid = 0;
  if (!RecordedRuns(aName, record, pid)) {
    aError = "The service is not running";
    std::error_code ec;
    fs::remove(ServicePidFile(aName), ec);
    return false;
  }
  // Marked before the signal, so that the stop shows as pending from its start to the end.
  {
    const TPidFileLock lock(aName);
    const RecordedProcess recorded = ReadRecorded(aName);
    if (recorded.Pid == pid) WritePid(aName, pid, recorded.Program, true);
  }
  if (kill(pid, SIGTERM) != 0) {
    aError = std::strerror(errno);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeOutMs);
  while (RecordedRuns(aName, record, pid)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      aError = "The service did not stop in time";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::error_code ec;
  fs::remove(ServicePidFile(aName), ec);
  return true;
}

}  // namespace

ServiceState QueryServiceState(std::string_view aName, int* aPid) {
  if (aPid) *aPid = 0;
  ServiceRecord record;
  if (!ReadServiceRecord(aName, record)) return ServiceState::NotInstalled;
  int pid = 0;
  if (!RecordedRuns(aName, record, pid)) return ServiceState::Stopped;
  if (aPid) *aPid = pid;
  return ServiceState::Running;
}

ServiceStatus QueryServiceStatus(std::string_view aName, int* aPid) {
  if (aPid) *aPid = 0;
  ServiceRecord record;
  if (!ReadServiceRecord(aName, record)) return ServiceStatus::NotInstalled;
  const RecordedProcess recorded = ReadRecorded(aName);
  if (!ProcessRuns(recorded.Pid, recorded.Program.empty() ? record.ProgramPath : recorded.Program))
    return ServiceStatus::Stopped;
  if (aPid) *aPid = recorded.Pid;
  if (recorded.Stopping) return ServiceStatus::StopPending;
  if (ProcessPaused(recorded.Pid)) return ServiceStatus::Paused;
  return recorded.Program.empty() ? ServiceStatus::StartPending : ServiceStatus::Running;
}

bool UninstallService(std::string_view aName, std::string& aError) {
  if (QueryServiceState(aName) == ServiceState::NotInstalled) {
    aError = "The service is not installed";
    return false;
  }
  std::string ignored;
  if (QueryServiceState(aName) == ServiceState::Running) StopService(aName, 30000, ignored);
  RegistryStatus status;
  if (!RegistryKey::DeleteKey(RegistryHive::LocalMachine, ServiceKeyPath(aName), &status)) {
    aError = status.message;
    return false;
  }
  return true;
}

bool StartService(std::string_view aName, std::string& aError) {
  ServiceRecord record;
  if (!ReadServiceRecord(aName, record)) {
    aError = "The service is not installed";
    return false;
  }
  if (record.StartType == ServiceStartType::Disabled) {
    aError = "The service is disabled";
    return false;
  }
  int running = 0;
  if (RecordedRuns(aName, record, running)) {
    if (ProcessPaused(running) && !ReadRecorded(aName).Stopping) {
      if (kill(running, SIGCONT) == 0) return true;  // a paused service goes on
      aError = std::strerror(errno);
      return false;
    }
    aError = "The service is already running";
    return false;
  }
  const fs::path log = ServiceLogFile(aName);
  // The log is the service's data: its user alone may read it here; the service lets its data
  // group read it too once it runs.
  if (!EnsureDataFolder(log.parent_path(), aError)) return false;
  fs::path runtime;
  if (!PrepareRuntimeFolder(runtime, aError)) return false;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGPWR, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string program = record.ProgramPath.string();
  const std::string runSwitch(kServiceRunSwitch);
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(runSwitch.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    aError = "Cannot start \"" + program + "\": " + std::strerror(rc);
    return false;
  }
  // The started process may have recorded itself already: its record stays.
  const TPidFileLock lock(aName);
  if (ReadRecorded(aName).Pid != pid && !WritePid(aName, pid)) {
    aError = "Cannot write the pid file " + ServicePidFile(aName).string();
    kill(pid, SIGTERM);
    return false;
  }
  return true;
}

bool StopService(std::string_view aName, uint32_t aTimeOutMs, std::string& aError) {
  return SignalAndWait(aName, aTimeOutMs, aError);
}

bool ShutdownService(std::string_view aName, uint32_t aTimeOutMs, std::string& aError) {
  return SignalAndWait(aName, aTimeOutMs, aError);
}

// ---- control side ----

namespace {

int gControlPipe[2] = {-1, -1};
std::once_flag gControlOnce;

void OnControlSignal(int aSignal) {
  const int saved = errno;
  const char code = aSignal == SIGPWR ? static_cast<char>(kControlShutdown) : static_cast<char>(kControlStop);
  if (gControlPipe[1] >= 0) (void)!write(gControlPipe[1], &code, 1);
  errno = saved;
}

}  // namespace

bool RecordServiceProcess(std::string_view aName, std::string& aError) {
  ServiceRecord record;
  if (!ReadServiceRecord(aName, record)) {
    aError = "The service is not installed";
    return false;
  }
  int pid = 0;
  if (RecordedRuns(aName, record, pid) && pid != getpid()) {
    aError = "The service already runs as process " + std::to_string(pid);
    return false;
  }
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const TPidFileLock lock(aName);
  const RecordedProcess recorded = ReadRecorded(aName);
  const bool stopping = recorded.Pid == getpid() && recorded.Stopping;  // a stop asked for meanwhile stays
  if (ec || !WritePid(aName, getpid(), self, stopping)) {
    aError = "Cannot write the pid file " + ServicePidFile(aName).string();
    return false;
  }
  return true;
}

void InstallControlHandlers() {
  std::call_once(gControlOnce, [] {
    if (pipe2(gControlPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = &OnControlSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGPWR}) sigaction(sig, &action, nullptr);
    // A client that goes away mid-write must not end the service.
    signal(SIGPIPE, SIG_IGN);
    // Threads may have been started with these signals blocked; the handlers need them delivered.
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGPWR}) sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  });
}

ServiceControl WaitForControl(int aTimeOutMs) {
  if (gControlPipe[0] < 0) return kControlNone;
  pollfd fd{gControlPipe[0], POLLIN, 0};
  const int rc = poll(&fd, 1, aTimeOutMs < 0 ? -1 : aTimeOutMs);
  if (rc <= 0) return kControlNone;
  char code = 0;
  if (read(gControlPipe[0], &code, 1) != 1) return kControlNone;
  return code == kControlShutdown ? kControlShutdown : kControlStop;
}

}  // namespace vm::platform
