#pragma once
// The service controller: whether one service is installed, its state and a text for it, start,
// stop and pause, and installing or removing it by running the service program with a switch. It
// drives the platform's service manager, the same one the service program's /start, /stop and
// /status switches use.
#include <filesystem>
#include <string>

#include "common/utils/exceptions.h"

namespace vm {

VM_EXCEPTION(EServiceControllerException, Exception);

class TServiceController : public TObjectEx {
  VM_CLASS(TServiceController, EServiceControllerException)
  std::string_view LogTagName() const override { return "ServiceController"; }

  // States as the service manager of the Windows family numbers them; this platform's manager
  // knows only not installed, stopped and running.
  enum TState : uint32_t {
    ssNotInstalled = 0, ssStopped = 1, ssStartPending = 2, ssStopPending = 3, ssRunning = 4,
    ssContinuePending = 5, ssPausePending = 6, ssPaused = 7,
  };

  TServiceController(std::filesystem::path aPath, std::string aServiceName);

  // Looks the service up again (a service installed or removed meanwhile is seen from now on).
  void Refresh();
  bool IsInstalled() const { return fInstalled; }
  // Asked of the system now; 0 when not installed.
  uint32_t Status() const;
  bool IsRunning() const { return Status() == ssRunning; }
  bool IsPaused() const { return Status() == ssPaused; }
  bool IsStopped() const { return Status() == ssStopped; }
  std::string StatusMsg() const;
  static std::string_view StatusText(uint32_t aState);

  // Failures are shown to the user ("Failed to start service: ..."), kept in LastError and not raised.
  void StartService();
  void StopService();
  // The platform's services cannot pause: nothing happens.
  void PauseService() {}
  // Runs the service program with "/install /silent" or "/uninstall /silent"; the result is not checked.
  void Install();
  void Uninstall();

  const std::string& Name() const { return fName; }
  std::string LastError() const { return fLastError; }

  // How long StopService waits for the service to end.
  static constexpr uint32_t kStopTimeOutMs = 60000;

 private:
  std::string fName;
  std::filesystem::path fPath;
  bool fInstalled = false;
  std::string fLastError;
};

}  // namespace vm
