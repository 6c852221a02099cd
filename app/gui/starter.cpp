/*
 * Runs the start-up as numbered steps driven by a timer on the main thread. Tick calls RunStep,
 * which does the work of fStep and then advances it; fStep and the timer's interval together
 * decide whether the next step follows at once, after a wait or not at all. Report is more than
 * output: a failing status also moves fStep to an end state and changes the interval. The service
 * client is the global TheClient, made in the constructor and freed at unit finalization, so it
 * outlives the starter.
 */
#include "app/gui/starter.h"

#include "app/Ncl/languagemanager.h"
#include "app/typara/appterminate.h"
#include "common/Ncl/System.h"
#include "common/debug/logging.h"
#include "common/utils/initializer.h"
#include "common/utils/strings.h"
#include "platform/clock.h"

namespace vm::typara {

namespace {

void StarterUnitProc(TInitializerEvent aEvent) {
  switch (aEvent) {
    case TInitializerEvent::ieRegister: TUnitInitializer::Register(&StarterUnitProc, 50); break;
    case TInitializerEvent::ieInitialize: break;
    case TInitializerEvent::ieFinalize: FreeTheClient(); break;
  }
}

}  // namespace

// Fills in the hooks that RunStep calls without a test. The two module hooks may stay empty, and
// their steps test for that. The time limit counts from here, not from Start.
TTyparaStarter::TTyparaStarter(TStarterHooks aHooks) : fHooks(std::move(aHooks)) {
  if (!fHooks.CreateClient) fHooks.CreateClient = [] { return new TTyparaClient(); };
  if (!fHooks.Terminate) fHooks.Terminate = [] { TerminateApplication(); };
  if (!fHooks.BootTimeMs) fHooks.BootTimeMs = [] { return platform::BootTimeMs(); };
  fStart = app::TTimerClock::NowMs();
  fTimer.SetInterval(0);  // the first tick as soon as the event loop runs
  fTimer.SetEnabled(false);
  fTimer.SetOnTimer([this] { Tick(); });
  TheClient = fHooks.CreateClient();
}

// The timer's handler uses this object. After step 11 the timer is still armed for step 999 in
// 8000 ms, so a successful start relies on the starter being destroyed before then; otherwise
// Terminate would run.
TTyparaStarter::~TTyparaStarter() { fTimer.SetEnabled(false); }

void TTyparaStarter::Start() {
  fTimer.SetEnabled(true);
  Report("Initializing...", TStarterStatus::ssInfo);
}

// Sets the step and interval before calling the handler. Information, success and pause leave both
// alone. ssOops sets the interval to 0, which Tick takes as the sign not to arm the timer again.
void TTyparaStarter::Report(const std::string& aMsg, TStarterStatus aStatus) {
  switch (aStatus) {
    case TStarterStatus::ssFail:
    case TStarterStatus::ssInvalidStep:
      fStep = kStepFailed;
      fTimer.SetInterval(8000);
      break;
    case TStarterStatus::ssOops:
      fStep = kStepFatal;
      fTimer.SetInterval(0);
      break;
    default: break;
  }
  if (fOnStatus) fOnStatus(aMsg, aStatus);
}

void TTyparaStarter::Tick() {
  // Off while steps run, so that a step which lets events through cannot be entered a second time
  // by the timer.
  fTimer.SetEnabled(false);
  ++fTicks;
  // A working step that has done its work (it advanced by one and left the interval as it was)
  // goes straight on to the next one; a step that waits, fails, resets or ends leaves it to the
  // timer.
  for (bool onward = true; onward;) {
    const uint32_t step = fStep;
    try {
      RunStep();
    } catch (const std::exception& e) {
      // The throw skips the increment at the end of RunStep, so a working step is normally tried
      // again at the next tick, until the time limit turns it into a failure.
      LogError(std::string("Step failed: ") + e.what());
      break;
    }
    // Step 4 connected: fStep is 5 and the interval 1, so step 5 runs now. Step 5 still waiting:
    // fStep stays 5 and the loop ends. Step 1 failed: fStep is 999, not 2, and the loop ends too.
    onward = step < kStepClose && fStep == step + 1 && fTimer.Interval() == kLookIntervalMs;
  }
  // An interval of 0 stops the starter for good.
  if (fTimer.Interval() != 0) fTimer.SetEnabled(true);
}

void TTyparaStarter::RunStep() {
  const uint32_t limit = fHooks.BootTimeMs() < 250000 ? 150000 : 30000;
  TLogCollector::WatchValue("Starter.CurrentStep", static_cast<int64_t>(fStep));
  // The bound of 900 matters because fAbort stays set: without it each later tick would report
  // again and step 999 would never get to run. There is no return here, so the same call goes on
  // through step 998 to 999 and the program ends after 8000 ms.
  if (fAbort && fStep < 900) Report("Aborted by user.", TStarterStatus::ssFail);
  // Unsigned 32-bit subtraction stays right when the low half of the clock wraps: from 0xFFFFFF00
  // to 0x00000100 it gives 512 ms.
  const uint32_t elapsed = static_cast<uint32_t>(app::TTimerClock::NowMs()) - static_cast<uint32_t>(fStart);
  if (fStep < 900 && elapsed > limit) {
    Report("Failed to start Typara.", TStarterStatus::ssFail);
    // Leaves the step at 998, whose own tick only advances to 999; the end therefore comes after
    // two waits of 8000 ms.
    return;
  }
  bool advance = true;
  switch (fStep) {
    case 0:
      LogInfo("-- STEP 0 --");
      // Replaces the 0 of the first tick or the 1000 of a reset. Tick goes straight on only at
      // this interval and would stop for good at 0.
      fTimer.SetInterval(kLookIntervalMs);
      break;
    case 1:
      LogInfo("-- STEP 1 -- Load library");
      if (!TheClient->LoadLibrary())
        Report("Unable to load the font service library! Please re-install Typara.", TStarterStatus::ssFail);
      break;
    case 2:
      LogInfo("-- STEP 2 -- Check for service installation");
      if (!TheClient->Library().IsServiceInstalled())
        Report("The font service is not installed! Please re-install Typara.", TStarterStatus::ssFail);
      break;
    case 3:
      LogInfo("-- STEP 3 -- Check for service running");
      if (!TheClient->Library().IsServiceRunning()) {
        Report("The font service is not running!", TStarterStatus::ssFail);
        // The second report adds a second line and merely sets the same step and interval again.
        Report("Please run Dalewright or contact customer support.", TStarterStatus::ssFail);
      }
      break;
    case 4:
      LogInfo("-- STEP 4 -- Connecting");
      Report("Connecting to the font service...", TStarterStatus::ssInfo);
      if (!TheClient->Connect())
        Report(SafeFormat("Failed to connect to the font service: \"%s\"", {TheClient->LastError()}),
               TStarterStatus::ssFail);
      break;
    case 5:
      LogInfo(SafeFormat("-- STEP 5 -- Awaiting status \"%d\"", {static_cast<int64_t>(TheClient->Status())}));
      AwaitClientStatus(advance);
      PaceLooks(5, advance);
      break;
    case 6:
      LogInfo("-- STEP 6 -- Check for settings loaded");
      advance = TheClient->Settings()->SettingsLoaded();
      PaceLooks(6, advance);
      if (!advance) break;
      LogInfo("Yep! got everything I need to start!");
      TheClient->NotifyModuleSettingsChanged();
      break;
    case 7:
      LogInfo("-- STEP 7 -- Loading modules!");
      Report("Loading modules...", TStarterStatus::ssInfo);
      break;
    case 8:
      if (fHooks.CreateResourceModule) fHooks.CreateResourceModule();
      break;
    case 9:
      if (fHooks.CreateSharedModule) fHooks.CreateSharedModule();
      break;
    case 10:
      LogInfo("-- STEP 9 -- All done!");
      Report("Starting Typara...", TStarterStatus::ssOk);
      // Reads the language from the settings, so it has to come after step 6.
      SetupLanguage();
      break;
    case kStepFailed: break;
    case kStepEnd: fHooks.Terminate(); break;
    case kStepFatal: advance = false; break;
    default:
      if (fStep < kStepFailed) Report("", TStarterStatus::ssInvalidStep);
      break;
  }
  // After a failure this turns 998 into 999. The bound keeps 2011 where it is, and a reset stays
  // at step 0 because AwaitClientStatus has set aAdvance to false.
  if (advance && fStep < 2000) ++fStep;
}

// Only csReadyToRock lets the starter advance. The other states either leave fStep at 5 for
// another look, reset to step 0, or report a failure that moves fStep to an end state.
void TTyparaStarter::AwaitClientStatus(bool& aAdvance) {
  aAdvance = false;
  switch (TheClient->Status()) {
    case TClientStatus::csDisconnectedInternal:
    case TClientStatus::csDisconnectedExternal:
      switch (TheClient->DisconnectReason()) {
        case TClientDisconnectReason::cdrUnknown: LogInfo("Disconnected for unknown reason"); break;
        case TClientDisconnectReason::cdrStarting:
          LogInfo("Disconnected because service is still starting");
          Report("The font service is still starting...", TStarterStatus::ssPause);
          ResetStarter();
          break;
        case TClientDisconnectReason::cdrStopping:
          LogInfo("Disconnected because service is shutting down");
          Report("Failed to connect; font service is shutting down...", TStarterStatus::ssFail);
          break;
        case TClientDisconnectReason::cdrFatalError: break;
      }
      break;
    case TClientStatus::csConnected: LogInfo("Connected !!"); break;
    case TClientStatus::csReadyToRock:
      LogInfo("Ready to rock !");
      Report("Loading settings...", TStarterStatus::ssInfo);
      aAdvance = true;
      break;
    case TClientStatus::csFatalError:
      LogInfo("FATAL ERROR");
      Report("Failed to connect to the font service.", TStarterStatus::ssOops);
      break;
    case TClientStatus::csIdle:
    case TClientStatus::csDisconnecting:
    case TClientStatus::csConnecting: break;
  }
}

void TTyparaStarter::PaceLooks(uint32_t aStep, bool aFound) {
  // A look that failed, reset or stopped the starter has set the timer itself.
  const uint32_t interval = fTimer.Interval();
  // On success fStep is still aStep, because RunStep advances it only afterwards; a different step
  // means a report or a reset has taken over.
  if (fStep != aStep || (interval != kLookIntervalMs && interval != kSlowLookIntervalMs)) return;
  const uint64_t now = app::TTimerClock::NowMs();
  // Finding it clears the start of the wait, so that step 6 gets quick looks of its own after step
  // 5.
  if (aFound || !fWaitingSince) fWaitingSince = aFound ? std::nullopt : std::optional<uint64_t>(now);
  // With a first miss at 5000 ms, looks come every 1 ms until 5100 and every 10 ms from then on. A
  // find brings the interval back to 1, which Tick needs to go on.
  fTimer.SetInterval(fWaitingSince && now - *fWaitingSince >= kQuickLooksMs ? kSlowLookIntervalMs : kLookIntervalMs);
}

// Begins again at step 0 with the same client. fStart is left as it was, so repeated resets still
// run into the time limit.
void TTyparaStarter::ResetStarter() {
  LogInfo("-- RESETTING STARTER --");
  fWaitingSince.reset();
  fStep = 0;
  fTimer.SetEnabled(false);
  fTimer.SetInterval(1000);
  TheClient->Disconnect();
  fTimer.SetEnabled(true);
}

void TTyparaStarter::SetupLanguage() {
  app::TLanguageManager& languages = app::TLanguageManager::Instance();
  std::string folder;
  // The languages: the built-in English and the translation files of the "Lang" folder beside the
  // program, when there is one.
  try {
    // A failed lookup must not escape from here: Tick would catch it and repeat step 10, with its
    // message, instead of starting in English.
    if (!TSystemUtils::GetAppResourceFolder("Lang", folder)) folder.clear();
  } catch (const std::exception&) {
    folder.clear();
  }
  languages.Load(folder);
  const std::string lang = TheClient->Settings()->ReadString("appearance", "lang", "auto");
  languages.TrySetLang(lang, true);
}

}  // namespace vm::typara

VM_INITIALIZER_UNIT(typara_starter, vm::typara::StarterUnitProc)
