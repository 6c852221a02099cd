/*
 * Wraps the platform's service functions for one named service. Whether the service is installed
 * is cached by Refresh, while its running state is queried on each Status call. Starting and
 * stopping depend on the cached flag and do nothing when it is false. Installing and removing
 * depend only on the program path, and they leave the flag as it was until Refresh is called.
 */
#include "clientlib/glint/services.h"

#include "common/utils/messagedialog.h"
#include "platform/launch.h"
#include "platform/servicemanager.h"

namespace vm {

TServiceController::TServiceController(std::filesystem::path aPath, std::string aServiceName)
    : fName(std::move(aServiceName)), fPath(std::move(aPath)) {
  Refresh();
}

void TServiceController::Refresh() {
  platform::ServiceRecord record;
  // Only the success of the read matters; the record's contents are dropped.
  fInstalled = platform::ReadServiceRecord(fName, record);
}

uint32_t TServiceController::Status() const {
  if (!fInstalled) return ssNotInstalled;
  switch (platform::QueryServiceState(fName)) {
    case platform::ServiceState::NotInstalled: return ssNotInstalled;
    case platform::ServiceState::Stopped: return ssStopped;
    case platform::ServiceState::Running: return ssRunning;
  }
  // Reached only by a state value outside the three cases above.
  return ssNotInstalled;
}

// Covers more states than Status can return, which yields only 0, 1 or 4.
std::string_view TServiceController::StatusText(uint32_t aState) {
  switch (aState) {
    case ssNotInstalled: return "Not installed";
    case ssStopped: return "Stopped";
    case ssStartPending: return "Start pending";
    case ssStopPending: return "Stop pending";
    case ssRunning: return "Running";
    case ssContinuePending: return "Continue pending";
    case ssPausePending: return "Pause pending";
    case ssPaused: return "Paused";
    default: return "<Unknown>";
  }
}

std::string TServiceController::StatusMsg() const { return std::string(StatusText(Status())); }

void TServiceController::StartService() {
  if (!fInstalled) return;
  std::string error;
  if (!platform::StartService(fName, error)) {
    fLastError = "Failed to start service: " + error;
    LogError(fLastError);
    TranslatedMessageDlg(fLastError, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0);
  }
}

void TServiceController::StopService() {
  if (!fInstalled) return;
  std::string error;
  // Allows up to 60000 ms, so a caller may be held for a minute.
  if (!platform::StopService(fName, kStopTimeOutMs, error)) {
    fLastError = "Failed to stop service: " + error;
    LogError(fLastError);
    TranslatedMessageDlg(fLastError, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0);
  }
}

void TServiceController::Install() {
  // An empty path makes this a no-op.
  if (!fPath.empty()) platform::StartProgram(fPath, {"/install", "/silent"});
}

void TServiceController::Uninstall() {
  if (!fPath.empty()) platform::StartProgram(fPath, {"/uninstall", "/silent"});
}

}  // namespace vm
