// The session proxy: keeps one client library connected to the service in the user's session and
// obeys the application-control messages of its own user on the session bus.
#include <csignal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "clientlib/glintapi/client.h"
#include "common/threading/synchronisation.h"
#include "common/utils/exceptionhandler.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/namedpipe.h"
#include "platform/sessionbus.h"
#include "platform/thread.h"
#include "proxy/ferrywick/appmessages.h"
#include "proxy/ferrywick/main.h"

namespace {

std::atomic<bool> gQuit{false};
vm::platform::Event* gWake = nullptr;

void OnSignal(int) { gQuit = true; }

}  // namespace

int main(int argc, char** argv) {
  using namespace vm;
  platform::SetMainThreadId(platform::CurrentThreadId());
  TExceptionHandler::SetSilent(true);
  const bool debug = argc > 1 && std::string(argv[1]) == "/vmdebug";
  // VELMORA_FERRYWICK_TRACE=1 prints every state of the connection thread and every message
  // decision on standard output, one line each (for tests and /vmdebug).
  const bool trace = debug || std::getenv("VELMORA_FERRYWICK_TRACE") != nullptr;
  auto say = [trace](const std::string& aLine) {
    if (!trace) return;
    std::printf("%llu %s\n", static_cast<unsigned long long>(platform::TickMs()), aLine.c_str());
    std::fflush(stdout);
  };
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);

  std::unique_ptr<TNamedMutex> running;
  try {
    running = std::make_unique<TNamedMutex>(kProxyRunningMutexName);
  } catch (const std::exception& e) {
    say(std::string("no running mutex: ") + e.what());
  }
  platform::Event wake(false, false);
  gWake = &wake;
  platform::SetSynchronizeWakeup([&wake] { wake.Set(); });

  TFerrywick::SetStateListener([&](const std::string& aState) { say("state " + aState); });
  TFerrywick::SetNoteListener([&](const std::string& aText) { say(aText); });
  // VELMORA_FERRYWICK_RETRY_MS sets the retry interval (tests shorten it; 4000 by default).
  TFerrywickTiming timing;
  if (const char* retry = std::getenv("VELMORA_FERRYWICK_RETRY_MS")) {
    const long ms = std::strtol(retry, nullptr, 10);
    if (ms > 0 && ms <= 600000) timing = TFerrywickTiming::ForInterval(static_cast<uint32_t>(ms));
  }
  auto proxy = TThreadEx::Create<TFerrywick>(timing);

  const uint32_t self = platform::CurrentUserId();
  std::string busError;
  auto listener = platform::AppMessageListener::Open(
      [&](const platform::AppMessage& aMessage) {
        if (!platform::AppMessageSenderObeyed(aMessage, self)) {
          say("message ignored: sender is not this user (user " +
              (aMessage.senderKnown ? std::to_string(aMessage.senderUid) : std::string("unknown")) + ")");
          return;
        }
        switch (AppMessageAction(aMessage.target, aMessage.command)) {
          case TAppAction::ErrorReport:
            TExceptionHandler::StoreException("Forced Error Report - VELMORA_LERRORREPORT");
            say("message error report");
            break;
          case TAppAction::Crash:
            say("message crash");
            proxy->ForceCrash();
            break;
          case TAppAction::Shutdown:
            say("message shutdown");
            gQuit = true;
            wake.Set();
            break;
          case TAppAction::None:
            say("message ignored: not for this program");
            break;
        }
      },
      busError);
  say(listener ? "listening" : "no session bus: " + busError);

  proxy->Start();
  while (!gQuit.load()) {
    wake.Wait(100);
    platform::CheckSynchronize(0);
  }
  say("closing");
  TExceptionHandler::SetTerminateOnError(true);
  listener.reset();
  proxy.reset();  // waits for the connection thread, running its synchronised calls meanwhile
  TFerrywick::SetNoteListener({});
  platform::SetSynchronizeWakeup({});
  running.reset();
  say("ended");
  return 0;
}
