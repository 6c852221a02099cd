#pragma once
// Shared by the start-up tests: a starter on a clock moved by hand, whose messages and end are
// recorded with the time they happened, and libraries for the service client: the real client
// library (loaded once per process, finalised after the last test) and a scripted one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/gui/client.h"
#include "app/gui/starter.h"
#include "app/tests/moduletesting.h"
#include "app/utils/timermanager.h"

namespace vm::typara::startertest {

struct TStatusLine {
  uint64_t Time;
  std::string Message;
  TStarterStatus Status;
};

struct TShown {
  TVMKDSErrorCode Code;
  std::string Message;
};

// A starter on a clock moved by hand. Tick moves the clock by the timer's interval and serves the
// event loop until the starter has run that tick.
class TStarterHarness {
 public:
  explicit TStarterHarness(std::function<std::unique_ptr<IGlintLibrary>()> aLibrary, uint64_t aBootTimeMs = 10000000)
      : fBootTimeMs(aBootTimeMs) {
    TStarterHooks hooks;
    hooks.CreateClient = [this, aLibrary] {
      return new TTyparaClient(aLibrary(), [this](TVMKDSErrorCode aCode, const std::string& aMessage) {
        Shown.push_back({aCode, aMessage});
      });
    };
    hooks.Terminate = [this] { Terminated.push_back(fClock.NowMs()); };
    hooks.BootTimeMs = [this] { return fBootTimeMs; };
    Starter = std::make_unique<TTyparaStarter>(std::move(hooks));
    Starter->SetOnStatus([this](const std::string& aMsg, TStarterStatus aStatus) {
      Lines.push_back({fClock.NowMs(), aMsg, aStatus});
    });
    Start = fClock.NowMs();
  }
  ~TStarterHarness() {
    Starter.reset();
    FreeTheClient();
  }

  bool Tick() {
    if (!Starter->TimerEnabled()) return false;
    const uint32_t before = Starter->Ticks();
    fClock.Advance(Starter->Interval());
    return moduletest::TMainLoop::RunUntil([&] { return Starter->Ticks() > before; });
  }
  // Ticks until aDone holds (checked before each tick); false after aMaxTicks, or when the client
  // did not move on in time. Where the starter waits for the client (steps 5 and 6), the clock
  // moves only once the client has moved on, so that the time limit measures ticks, not the real
  // service's speed.
  bool TickUntil(const std::function<bool()>& aDone, int aMaxTicks = 200) {
    for (int i = 0; i < aMaxTicks; ++i) {
      if (aDone()) return true;
      bool moved = true;
      if (Starter->Step() == 5) {
        moved = moduletest::TMainLoop::RunUntil([] {
          const TClientStatus s = TheClient->Status();
          return s != TClientStatus::csConnecting && s != TClientStatus::csConnected && s != TClientStatus::csIdle;
        });
      } else if (Starter->Step() == 6) {
        moved = moduletest::TMainLoop::RunUntil([] { return TheClient->Settings()->SettingsLoaded(); });
      }
      if (!moved) {
        ADD_FAILURE() << "the client did not move on in step " << Starter->Step();
        return aDone();
      }
      if (!Tick()) return aDone();
    }
    return aDone();
  }
  bool HasLine(const std::string& aMessage) const { return Find(aMessage) != nullptr; }
  // The starter's step, the client's status and the recorded lines, for a failure message.
  std::string Describe() const {
    std::string out = "step " + std::to_string(Starter->Step()) + ", ticks " + std::to_string(Starter->Ticks());
    if (TheClient)
      out += ", client status " + std::to_string(static_cast<int>(TheClient->Status())) + " reason " +
             std::to_string(static_cast<int>(TheClient->DisconnectReason()));
    for (const TStatusLine& l : Lines)
      out += "\n  " + std::to_string(l.Time - Start) + " ms: [" + std::to_string(static_cast<int>(l.Status)) + "] " +
             l.Message;
    return out + "\n";
  }
  const TStatusLine* Find(const std::string& aMessage) const {
    for (const TStatusLine& l : Lines)
      if (l.Message == aMessage) return &l;
    return nullptr;
  }
  void Advance(uint64_t aMs) { fClock.Advance(aMs); }
  uint64_t Now() const { return fClock.NowMs(); }

  moduletest::TMainLoop Loop;
  app::TManualClock fClock;
  uint64_t fBootTimeMs;
  uint64_t Start = 0;
  std::unique_ptr<TTyparaStarter> Starter;
  std::vector<TStatusLine> Lines;
  std::vector<uint64_t> Terminated;
  std::vector<TShown> Shown;
};

// A client object whose connection follows a script run on a thread of its own, as the library
// calls its host from its threads.
class TScriptedClient final : public IVMKDSClient {
 public:
  using TScript = std::function<void(IGlintClient& aHost)>;
  TScriptedClient(IGlintClient& aHost, TScript aScript) : fHost(aHost), fScript(std::move(aScript)) {}
  ~TScriptedClient() {
    if (fThread.joinable()) fThread.join();
  }
  int32_t QueryInterface(const TGlintGuid&, void** aObject) override {
    if (aObject) *aObject = nullptr;
    return kGlintE_NOINTERFACE;
  }
  int32_t AddRef() override { return ++fRefs; }
  int32_t Release() override {
    const int32_t r = --fRefs;
    if (r == 0) delete this;
    return r;
  }
  bool GetInterface(const TGlintGuid&, void** aIntf) override {
    if (aIntf) *aIntf = nullptr;
    return false;
  }
  bool HasInterface(const TGlintGuid&) override { return false; }
  int32_t Connect() override {
    fThread = std::thread([this] { fScript(fHost); });
    return kGlintConnectOk;
  }
  int32_t Disconnect(TGlintStoppedCallback aOnStopped, void* aUserData) override {
    if (fThread.joinable()) fThread.join();
    if (aOnStopped) std::thread(aOnStopped, aUserData).detach();
    return 0;
  }
  void ForceCrash() override {}
  void SetServiceFailureCallback(TGlintServiceFailureCallback, void*) override {}

 private:
  std::atomic<int32_t> fRefs{0};
  IGlintClient& fHost;
  TScript fScript;
  std::thread fThread;
};

// A library whose service is installed and running and whose client follows aScript.
class TScriptedLibrary final : public IGlintLibrary {
 public:
  explicit TScriptedLibrary(TScriptedClient::TScript aScript) : fScript(std::move(aScript)) {}
  bool Load() override { return true; }
  void FinalizeAndUnload() override {}
  int32_t GetClientInterface(const TGlintClientIdentRecord*, IGlintClient* aClient, IVMKDSClient** aOut) override {
    auto* client = new TScriptedClient(*aClient, fScript);
    client->AddRef();
    *aOut = client;
    return kGlintClientCreated;
  }
  bool IsServiceInstalled() override { return true; }
  bool IsServiceRunning() override { return true; }

 private:
  TScriptedClient::TScript fScript;
};

}  // namespace vm::typara::startertest
