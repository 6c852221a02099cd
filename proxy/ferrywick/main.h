#pragma once
// The session proxy's connection thread and its host-side client. The thread loads the client
// library, creates a client, connects and watches the connection; whenever it ends it disconnects,
// finalises and unloads the library, waits and starts over. While connected, the session modules
// hold the session features (network folders, font status, font operator) of the library.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clientlib/glintapi/client.h"
#include "common/threading/threadex.h"
#include "platform/event.h"
#include "proxy/ferrywick/fontchangenotifier.h"

namespace vm {

enum TClientStatus : uint8_t { csDisconnected = 0, csConnecting = 1, csConnected = 2, csReadyToRock = 3, csFatalError = 4 };

// One session module: binds one feature interface of the client while the connection is up.
struct TFerrywickClientModule {
  std::string Name;
  TGlintGuid IID;
  TGlintPtr<IGlintUnknown> Intf;
};

class TFerrywickClient final : public IGlintClient {
 public:
  TFerrywickClient();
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

  bool Connect();
  // Blocks until the library's router has stopped, then unloads the modules and drops the client.
  void Disconnect();
  void ForceCrash();

  void IOnConnectFailed(int32_t aErrorCode) override;
  void IOnConnected() override;
  void IOnReadyToRock() override { fStatus = csReadyToRock; }
  void IOnDisconnected() override { fStatus = csDisconnected; }
  void IOnServiceStarting() override { fStatus = csDisconnected; }
  void IOnServiceStopping() override { fStatus = csDisconnected; }
  void IOnReceiveError(int32_t, const char16_t*, int32_t) override { fStatus = csFatalError; }

  TClientStatus Status() const { return fStatus.load(); }
  std::string LastError() const;

 private:
  ~TFerrywickClient() = default;
  void SetLastError(std::string aText);

  std::atomic<int32_t> fRefs{0};
  std::mutex fLock;  // guards fModules, fLastError, fIClient
  IVMKDSClient* fIClient = nullptr;
  std::vector<TFerrywickClientModule> fModules;
  std::atomic<TClientStatus> fStatus{csDisconnected};
  std::string fLastError;
  std::atomic<bool> fHadConnection{false};
  // Passes the session's font-change broadcasts to the font status monitor while connected.
  TFontChangeNotifier fNotifier;
};

// When the connection thread tries: a pause before it starts, a pause before each attempt and a
// wait after each attempt ends (together the retry interval, 4 s by default).
struct TFerrywickTiming {
  uint32_t StartDelayMs = 1000;
  uint32_t AttemptDelayMs = 1000;
  uint32_t RetryDelayMs = 3000;
  // The same proportions for a retry interval of aIntervalMs (a quarter before each attempt).
  static TFerrywickTiming ForInterval(uint32_t aIntervalMs) {
    return {aIntervalMs / 4, aIntervalMs / 4, aIntervalMs - aIntervalMs / 4};
  }
};

class TFerrywick final : public TThreadEx {
  VM_CLASS(TFerrywick, EThreadExException)
  std::string_view LogTagName() const override { return "Ferrywick.Main"; }

  explicit TFerrywick(TFerrywickTiming aTiming = {});
  ~TFerrywick() override;

  void ForceCrash();
  // Where the thread stands ("Proxy started", "connection to kerndale", ...), also kept for
  // error reports; a listener (the program's trace) hears every change.
  static void SetStateListener(std::function<void(const std::string&)> aListener);
  // What the session modules did with the session's events ("font change passed on", ...).
  static void SetNoteListener(std::function<void(const std::string&)> aListener);
  static void Note(const std::string& aText);

 protected:
  void Execute() override;
  void TerminatedSet() override { fTermEvent->Set(); }

 private:
  void Store(const std::string& aState);
  bool Pause(uint32_t aMs);  // true when terminated meanwhile

  TFerrywickTiming fTiming;
  std::unique_ptr<platform::Event> fTermEvent;
  std::mutex fClientLock;  // guards fClient
  TFerrywickClient* fClient = nullptr;
};

}  // namespace vm
