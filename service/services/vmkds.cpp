/*
 * Carries out the service program's switches, from installing the service to running it in this
 * process. One command is taken from the arguments and turned into an exit code, with the
 * foundation's units initialized before it and finalized after it. Installing, removing and
 * controlling work from outside through the service manager. Running goes through one TVMkds
 * object, whose instance pointer is set by a successful start and cleared by the first stop or
 * shut-down, so the instance is stopped at most once. Results go to the terminal, while events of
 * the service itself go to the event log and the service log.
 */
#include "service/services/vmkds.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Ncl/System.h"
#include "common/debug/logging.h"
#include "common/threading/threadex.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/initializer.h"
#include "common/utils/strings.h"
#include "platform/eventlog.h"
#include "platform/registry.h"
#include "platform/servicemanager.h"
#include "platform/thread.h"
#include "service/db/sqlite3/api/loader.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/folderwork.h"
#include "service/kerndale/main.h"

namespace vm {

// Only a warning is labelled "WARNING" in the service log; the other types all appear there as
// "EVENT".
void WriteServiceEvent(uint16_t aType, std::string_view aText) {
  platform::WriteEvent(kVMkdsServiceName, aType, 0, 1, aText);
  TKerndaleLog::Write(aType == platform::kEventWarning ? "WARNING" : "EVENT", kVMkdsServiceName, aText);
}

void TVMkds::ServiceAfterInstall() {
  // When the service's key does not open, the description is skipped without a message and the
  // installation goes on.
  if (auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine,
                                             platform::ServiceKeyPath(kVMkdsServiceName),
                                             platform::RegistryAccess::ReadWrite, false)) {
    key->WriteString("Description", kVMkdsDescription);
  }
  auto eventKey = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine,
                                              std::string(kVMkdsEventLogKey) + std::string(kVMkdsServiceName),
                                              platform::RegistryAccess::ReadWrite, true);
  // The conditions are tried in order and stop at the first failure, so "TypesSupported" is
  // written only after the message file. A failure of any of them leads to the one warning below
  // and does not fail the installation.
  if (eventKey && eventKey->WriteString("EventMessageFile", pathrules::IncludeTrailingSeparator(
                                                               TPathStyle::Native, TSystemUtils::GetSystemDirectory()) +
                                                               std::string(kVMkdsMessageFile)) &&
      eventKey->WriteInteger("TypesSupported", 7)) {
    // written
  } else {
    WriteServiceEvent(platform::kEventWarning, "EnableCorrectEventViewerLogMessages requires administrative rights.");
  }
  WriteServiceEvent(platform::kEventSuccess, "The font management service is installed.");
}

// On success aStarted becomes true. On failure it keeps the caller's value, the error is written
// to the event log and both logs, and the exception goes on to the caller, which needs to report
// nothing more.
void TVMkds::ServiceStart(bool& aStarted) {
  TLogCollector::LogCommand(SafeFormat("Thread=%d:%s", {platform::CurrentThreadId(), "TService"}));
  try {
    TExceptionHandler::ReInit();
    fKerndaleInstance = &TKerndale::Instance();
    fKerndaleInstance->StartService();
  } catch (const std::exception& e) {
    // The pointer may already be set when StartService throws. Clearing it keeps a later stop or
    // shut-down from calling StopService on an instance that did not start.
    fKerndaleInstance = nullptr;
    WriteServiceEvent(platform::kEventSuccess,
                      std::string("The font management service failed to start. Error: ") + e.what());
    TKerndaleLog::Write("FATAL", "VMkds", SafeFormat("Service failed to start because: %s", {e.what()}));
    TLogCollector::LogFatal("Service failed to start because: %s", {e.what()});
    TThreadEx::Sleep(1000);
    throw;
  }
  aStarted = true;
}

// Answers aStopped as true even when nothing was running, so a repeated stop succeeds.
void TVMkds::ServiceStop(bool& aStopped) {
  if (fKerndaleInstance != nullptr) {
    TKerndaleInstance* instance = fKerndaleInstance;
    // Cleared before StopService is called, so a further request finds no instance, even if this
    // call throws.
    fKerndaleInstance = nullptr;
    instance->StopService();
  }
  aStopped = true;
}

// The same hand-over as in ServiceStop, but without an answer to the caller.
void TVMkds::ServiceShutdown() {
  if (fKerndaleInstance != nullptr) {
    TKerndaleInstance* instance = fKerndaleInstance;
    fKerndaleInstance = nullptr;
    instance->StopService();
  }
}

// ---------------------------------------------------------------------------------------------
// The service application.

namespace {

// Removes the prefix and lowers the case: "--Install" and "/INSTALL" both give "install". An
// argument without a prefix gives an empty string, which RunKerndaleProgram treats as no command
// when it comes first.
std::string NormaliseSwitch(std::string_view aArg) {
  std::string s(aArg);
  // Tested before the single "-", which would otherwise leave "-install" from "--install".
  if (s.starts_with("--")) {
    s.erase(0, 2);
  } else if (s.starts_with("/") || s.starts_with("-")) {
    s.erase(0, 1);
  } else {
    return {};
  }
  return LowerCaseAscii(s);
}

void Say(bool aSilent, const std::string& aText) {
  if (!aSilent) std::printf("%s\n", aText.c_str());
}

void Complain(const std::string& aText) { std::fprintf(stderr, "%s\n", aText.c_str()); }

// The record comes first, then the registry entries, then the databases. A failure in the database
// steps answers 1 but leaves the service installed, as its messages say.
int Install(bool aSilent) {
  platform::ServiceRecord record;
  record.Name = std::string(kVMkdsServiceName);
  record.DisplayName = std::string(kVMkdsDisplayName);
  record.ProgramPath = TSystemUtils::AppFileName();
  std::string error;
  if (!platform::InstallService(record, error)) {
    Complain("Installing the service failed: " + error);
    return 1;
  }
  TVMkds service;
  service.ServiceAfterInstall();
  // The installation lays down the databases once; the service itself only checks and upgrades.
  const TSQLiteLibraryCheck check = TSQLite3ModuleLoader::Loaded()
                                        ? TSQLiteLibraryCheck{true, "", KerndaleSQLiteLibraryPath(), "", ""}
                                        : CheckAndLoadSQLiteLibrary(KerndaleSQLiteLibraryPath());
  // A library that was already loaded counts as good and is not loaded a second time.
  if (!check.Ok) {
    Complain("The service is installed, but its databases could not be made: " + check.Error);
    return 1;
  }
  try {
    const int made = CreateBaseDatabases();
    Say(aSilent, SafeFormat("The service \"%s\" is installed (%d new databases).", {kVMkdsServiceName, made}));
  } catch (const std::exception& e) {
    Complain(std::string("The service is installed, but its databases could not be made: ") + e.what());
    return 1;
  }
  return 0;
}

int Uninstall(bool aSilent) {
  std::string error;
  if (!platform::UninstallService(kVMkdsServiceName, error)) {
    Complain("Removing the service failed: " + error);
    return 1;
  }
  Say(aSilent, SafeFormat("The service \"%s\" is removed.", {kVMkdsServiceName}));
  return 0;
}

// Start and stop answer 0 or 1. Any other command is handled as status, with its own codes: 0
// running, 1 stopped, 3 not installed. The caller passes only the three commands.
int Control(const std::string& aCommand, bool aSilent) {
  std::string error;
  if (aCommand == "start") {
    // The service would refuse to start (TKerndaleInstance::StartService): said here, not only in its log.
    if (const std::optional<TFolderWork> work = FolderWorkUnderWay()) {
      Complain("Starting the service failed: " + std::string(FolderWorkInfo(*work).StartRefusal));
      return 1;
    }
    if (!platform::StartService(kVMkdsServiceName, error)) {
      Complain("Starting the service failed: " + error);
      return 1;
    }
    // Success here means that the start was accepted; how it went on is found in the named log.
    Say(aSilent, "The service is starting; its log: " + platform::ServiceLogFile(kVMkdsServiceName).string());
    return 0;
  }
  if (aCommand == "stop") {
    if (!platform::StopService(kVMkdsServiceName, 60000, error)) {
      Complain("Stopping the service failed: " + error);
      return 1;
    }
    Say(aSilent, "The service is stopped.");
    return 0;
  }
  int pid = 0;
  switch (platform::QueryServiceState(kVMkdsServiceName, &pid)) {
    case platform::ServiceState::NotInstalled:
      std::printf("not installed\n");
      return 3;
    case platform::ServiceState::Stopped:
      std::printf("stopped\n");
      return 1;
    case platform::ServiceState::Running:
      std::printf("running (pid %d)\n", pid);
      return 0;
  }
  return 1;
}

// Runs the service in this process until a stop or shut-down request arrives.
int RunService() {
  TKerndaleLog::SetEnabled(true);
  // The machine hive is kept open while the service runs: the keys that the start and the modules
  // open one after another share its connection instead of opening and setting up the file anew.
  const std::unique_ptr<platform::RegistryKey> machineHive =
      platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, "");
  // Installed before the service starts, so that the handlers are in place during the whole start.
  platform::InstallControlHandlers();
  TVMkds service;
  bool started = false;
  try {
    service.ServiceStart(started);
  } catch (const std::exception&) {
    // ServiceStart has already reported the error, so only the exit code is left to give.
    return 1;
  }
  // Run in the foreground or by the service manager, this process is the running service to its
  // clients, /status and /stop.
  std::string recordError;
  // A missing record costs only a warning; the service keeps running.
  if (started && !platform::RecordServiceProcess(kVMkdsServiceName, recordError))
    WriteServiceEvent(platform::kEventWarning, "The service's process is not recorded: " + recordError);
  // Only a stop or a shut-down leaves the loop; any other answer from the wait is ignored and the
  // wait begins again.
  for (;;) {
    const platform::ServiceControl control = platform::WaitForControl(-1);
    if (control == platform::kControlStop) {
      bool stopped = false;
      service.ServiceStop(stopped);
      break;
    }
    if (control == platform::kControlShutdown) {
      service.ServiceShutdown();
      break;
    }
  }
  return 0;
}

void Usage() {
  std::printf(
      "kerndale: the Velmora font management service\n"
      "  /install [/silent]    install the service (and lay down its databases)\n"
      "  /uninstall [/silent]  remove the service\n"
      "  /start | /stop | /status\n"
      "  /foreground           run the service in this terminal until Ctrl-C or SIGTERM\n");
}

}  // namespace

// The exit code is 2 for a missing or unknown command, 0 for help, 1 when an exception reaches
// this level, and otherwise what the command answers.
int RunKerndaleProgram(int aArgc, char** aArgv) {
  TSystemUtils::SetProgram(ProgramIdentity::Kerndale());
  std::vector<std::string> switches;
  bool silent = false;
  for (int i = 1; i < aArgc; ++i) {
    const std::string s = NormaliseSwitch(aArgv[i]);
    // "silent" counts at any position and is never the command: "/silent /install" gives the
    // command "install". Of the remaining switches only the first is used.
    if (s == "silent") {
      silent = true;
    } else {
      switches.push_back(s);
    }
  }
  const std::string command = switches.empty() ? std::string() : switches.front();
  // Help is answered before the units are initialized, so it needs nothing from them.
  if (command.empty() || command == "help" || command == "h" || command == "?") {
    Usage();
    return command.empty() ? 2 : 0;
  }

  TLogCollector::Instance();
  TExceptionHandler::StoreInfo("Kerndale", "Initialize");
  TUnitInitializer::Initialize();
  TExceptionHandler::SetSilent(true);
  int exitCode = 2;
  try {
    if (command == "install") {
      exitCode = Install(silent);
    } else if (command == "uninstall") {
      exitCode = Uninstall(silent);
    } else if (command == "start" || command == "stop" || command == "status") {
      exitCode = Control(command, silent);
    } else if (command == "foreground" || command == std::string(platform::kServiceRunSwitch).substr(1)) {
      // The run switch is compared without its first character, because NormaliseSwitch has
      // already taken the prefix off the argument.
      exitCode = RunService();
    } else {
      Complain("Unknown switch: " + command);
      Usage();
    }
  } catch (const std::exception& e) {
    Complain(e.what());
    exitCode = 1;
  }
  TExceptionHandler::StoreInfo("Kerndale", "Done");
  // An exception while finalizing is dropped, so the exit code of the command stands.
  try {
    TUnitInitializer::Finalize();
  } catch (...) {
  }
  return exitCode;
}

}  // namespace vm
