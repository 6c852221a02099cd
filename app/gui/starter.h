#pragma once
// Typara's start-up state machine, driven by a timer of the main thread: it has the service client
// load the library, checks that the service is installed and running, connects, waits until the
// client is ready and the settings have arrived, creates the resource and shared modules and sets
// the language; then the splash screen closes and the main window follows. Every start-up failure
// is reported as a status (the splash screen shows it in red) and ends the program 8 or 16 seconds
// later; a service that is still starting makes the starter begin again after one second, within
// a time limit of 30 s from creation (150 s when the machine started less than 250 s ago).
//
// Steps: 0 to 10 work, 11 closes the splash screen with OK, 998 and 999 end the program after a
// failure or an abort, 2011 is the silent end state after a fatal error (the error report takes
// over). Time is read from TTimerClock, so tests move it by hand.
//
// No step waits for time it does not need: the first tick comes as soon as the event loop runs, a
// working step that is done goes straight on to the next one within the same tick, and the two
// steps that wait for the client (5: ready, 6: settings) look again every kLookIntervalMs (less
// often once a wait lasts). The timer's own waits are only those of a reset (1000 ms) and of the
// end states (8000 ms).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/gui/client.h"
#include "app/utils/timermanager.h"
#include "common/utils/exceptions.h"

namespace vm::typara {

enum class TStarterStatus : uint8_t { ssInfo = 0, ssOk = 1, ssFail = 2, ssOops = 3, ssPause = 4, ssInvalidStep = 5 };

using TOnStarterStatus = std::function<void(const std::string& aMsg, TStarterStatus aStatus)>;

// How often the waiting steps look at the client (an atomic read each time): every
// kLookIntervalMs, and every kSlowLookIntervalMs once a wait has lasted kQuickLooksMs (a service
// that does not answer is not asked a thousand times a second until the time limit).
inline constexpr uint32_t kLookIntervalMs = 1;
inline constexpr uint32_t kSlowLookIntervalMs = 10;
inline constexpr uint64_t kQuickLooksMs = 100;

inline constexpr uint32_t kStepClose = 11;  // the first step past the working ones: closes the splash screen
inline constexpr uint32_t kStepFailed = 998;
inline constexpr uint32_t kStepEnd = 999;
inline constexpr uint32_t kStepFatal = 2011;

// What the starter does outside itself; every member has a default.
struct TStarterHooks {
  // Makes TheClient (default: the client over the library in the program's folder).
  std::function<TTyparaClient*()> CreateClient;
  // Steps 8 and 9: the resource module and the shared module.
  std::function<void()> CreateResourceModule;
  std::function<void()> CreateSharedModule;
  // Step 999 (default: TerminateApplication).
  std::function<void()> Terminate;
  // Milliseconds since the machine started (default: platform::BootTimeMs).
  std::function<uint64_t()> BootTimeMs;
};

class TTyparaStarter : public TObjectEx {
  VM_CLASS(TTyparaStarter, Exception)
  std::string_view LogTagName() const override { return "Starter"; }

  explicit TTyparaStarter(TStarterHooks aHooks = {});
  ~TTyparaStarter() override;
  TTyparaStarter(const TTyparaStarter&) = delete;
  TTyparaStarter& operator=(const TTyparaStarter&) = delete;

  void Start();
  void Abort() { fAbort = true; }
  void SetOnStatus(TOnStarterStatus aHandler) { fOnStatus = std::move(aHandler); }

  uint32_t Step() const { return fStep; }
  uint32_t Interval() const { return fTimer.Interval(); }
  bool TimerEnabled() const { return fTimer.Enabled(); }
  // Ticks run so far.
  uint32_t Ticks() const { return fTicks; }
  // One tick, as the timer runs it.
  void Tick();

 private:
  void RunStep();
  void AwaitClientStatus(bool& aAdvance);
  void Report(const std::string& aMsg, TStarterStatus aStatus);
  void ResetStarter();
  void SetupLanguage();
  // After a look of step aStep (5 or 6) that found what it waits for (aFound) or not: the interval
  // of the next look.
  void PaceLooks(uint32_t aStep, bool aFound);

  TStarterHooks fHooks;
  TOnStarterStatus fOnStatus;
  uint64_t fStart = 0;
  uint32_t fStep = 0;
  app::TWindowTimer fTimer;
  bool fAbort = false;
  uint32_t fTicks = 0;
  std::optional<uint64_t> fWaitingSince;  // the first look of the wait going on
};

}  // namespace vm::typara
