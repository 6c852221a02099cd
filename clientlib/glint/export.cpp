// The library's exports. Nothing raised inside crosses them: every exception becomes an error
// report and a result code.
#include <atomic>
#include <memory>
#include <mutex>

#include "clientlib/glint/client.h"
#include "common/oop/patterns/singleton.h"
#include "common/threading/synchronisation.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/initializer.h"
#include "common/utils/watchdog.h"
#include "platform/mutexprobe.h"

#define GLINT_EXPORT extern "C" __attribute__((visibility("default")))

namespace vm {
namespace {

std::atomic<bool> gNeedsInitialisation{true};
std::mutex gInitLock;

void DeferredInitialisation() {
  if (!gNeedsInitialisation.load()) return;
  std::lock_guard g(gInitLock);
  if (!gNeedsInitialisation.exchange(false)) return;
  TUnitInitializer::Initialize();
}

// Held open while the library is loaded.
struct TLoadedMutex {
  TLoadedMutex() {
    try {
      fMutex = std::make_unique<TNamedMutex>(kGlintLoadedMutexName);
    } catch (const std::exception&) {
    }
  }
  std::unique_ptr<TNamedMutex> fMutex;
};
TLoadedMutex gLoadedMutex;

void Report(const char* aWhere, const std::exception* aError) {
  try {
    TExceptionHandler::StoreException(std::string(aWhere) + ": " + (aError ? aError->what() : "unknown exception"));
  } catch (...) {
  }
}

}  // namespace
}  // namespace vm

using namespace vm;

GLINT_EXPORT int32_t GetClientInterface(const TGlintClientIdentRecord* aIdent, IGlintClient* aClient,
                                        IVMKDSClient** aOut) {
  try {
    if (aOut) *aOut = nullptr;
    DeferredInitialisation();
    if (TGlintVMKDSClient::Current()) return kGlintClientExists;
    // The previous client has gone and the host goes on with a new one (a reconnect without
    // finalising the library): its disconnect finished, so the watchdog that guarded it stops.
    TWatchDog::Disarm();
    if (!aIdent || aIdent->Size != static_cast<int32_t>(sizeof(TGlintClientIdentRecord)) || !aClient || !aOut)
      return kGlintClientBadArguments;
    auto* client = new TGlintVMKDSClient(*aIdent, aClient);
    TGlintVMKDSClient::SetCurrent(client);
    client->AddRef();
    *aOut = client;
    return kGlintClientCreated;
  } catch (const std::exception& e) {
    Report("GetClientInterface", &e);
  } catch (...) {
    Report("GetClientInterface", nullptr);
  }
  return kGlintClientException;
}

GLINT_EXPORT void FinalizeLibrary() {
  try {
    // The library stays mapped once unloaded, so the next load finds its units as they were
    // left: it starts them again on first use, as a fresh load would.
    std::lock_guard g(gInitLock);
    if (TUnitInitializer::State() != TUnitInitializerState::usInitialized) return;
    TUnitInitializer::Finalize();
    TUnitInitializer::Reset(TUnitInitializer::Entries());
    ResetFreedSingletons();
    gNeedsInitialisation = true;
  } catch (const std::exception& e) {
    Report("FinalizeLibrary", &e);
  } catch (...) {
    Report("FinalizeLibrary", nullptr);
  }
}

GLINT_EXPORT bool IsServiceInstalled() {
  try {
    DeferredInitialisation();
    TServiceController* c = TGlintVMKDSClient::ServiceController();
    if (!c) return false;
    c->Refresh();
    return c->IsInstalled();
  } catch (...) {
    return false;
  }
}

GLINT_EXPORT bool IsServiceRunning() {
  try {
    DeferredInitialisation();
    TServiceController* c = TGlintVMKDSClient::ServiceController();
    if (!c) return false;
    c->Refresh();
    return c->IsRunning();
  } catch (...) {
    return false;
  }
}

GLINT_EXPORT bool IsProxyRunning() { return platform::NamedMutexHeld(kProxyRunningMutexName); }

GLINT_EXPORT bool IsProxyConnected() { return platform::NamedMutexHeld(kProxyConnectedMutexName); }

GLINT_EXPORT int32_t StartProxy() { return 0; }
