#pragma once
// The client object of the client modules' tests and benchmarks (no test framework here): the
// service program of servicehost.h, the real client library loaded by TGlintraryLoader, and a
// client whose modules are loaded and started when the library reports ready and stopped and
// unloaded before the disconnect. The main thread waits by running the Qt event loop, which serves
// the hand-overs of library threads to it (TMainLoop::RunUntil). Needs a QApplication, the desktop
// program's start (TMainLoop in a test), VELMORA_GLINTCORE and VELMORA_KERNDALE.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>

#include "app/tests/moduletesting.h"
#include "app/typara/clientmodules.h"
#include "clientlib/glintapi/client.h"
#include "clientlib/glintapi/loader.h"
#include "clientlib/tests/servicehost.h"

namespace vm::moduletest {

// Starts the service on the process's root, waits until it runs and loads the client library
// (once per process; the caller finalises it at the end): "" then, else what failed.
inline std::string StartServiceAndLibrary() {
  if (std::string error = glinttest::StartKerndale(); !error.empty()) return error;
  if (!TGlintraryLoader::Loaded() && !TGlintraryLoader::LoadLibrary(VELMORA_GLINTCORE))
    return "the library did not load: " + TGlintraryLoader::LastError();
  TGlintraryLoader::IsServiceInstalled();  // the library looks the service up again
  return {};
}

// The client object as far as the modules need it.
class TModuleClient : public glinttest::TGlintHostBase {
 public:
  void IOnReadyToRock() override {
    std::lock_guard<std::mutex> guard(fStateLock);
    if (fReset) return;  // the disconnect has begun
    Modules.Modules().Load(fClient);
    fLoaded = true;
    Modules.Modules().Start();
    fStarted = true;
    fReady = true;
  }

  // Connects and waits until the modules run; false, with Error() saying what failed, when not.
  bool Connect() {
    fError.clear();
    const TGlintClientIdentRecord record = glinttest::HostRecord();
    if (TGlintraryLoader::GetClientInterface(&record, this, &fClient) != kGlintClientCreated || !fClient) {
      fError = "the library made no client";
      return false;
    }
    // The service's failures go to the modules, as in the program.
    fClient->SetServiceFailureCallback(&typara::TTyparaClientModules::HandleServiceFailure, &Modules);
    if (const int32_t connect = fClient->Connect(); connect != kGlintConnectOk)
      fError = "no connection (" + std::to_string(connect) + ")";
    else if (!TMainLoop::RunUntil([&] { return fReady.load(); }))
      fError = "the library did not report ready";
    return fError.empty();
  }
  const std::string& Error() const { return fError; }
  // Stops and unloads the modules, disconnects and releases the client; false when the
  // disconnection did not complete.
  bool Disconnect() {
    if (!fClient) return true;
    {
      std::lock_guard<std::mutex> guard(fStateLock);
      fReset = true;
    }
    if (fStarted) Modules.Modules().Stop();
    if (fLoaded) Modules.Modules().Unload();
    std::atomic<bool> stopped{false};
    fClient->Disconnect([](void* aStopped) { static_cast<std::atomic<bool>*>(aStopped)->store(true); }, &stopped);
    const bool done = TMainLoop::RunUntil([&] { return stopped.load(); });
    std::exchange(fClient, nullptr)->Release();
    return done;
  }
  IVMKDSClient* Client() const { return fClient; }

  typara::TTyparaClientModules Modules;

 private:
  std::string fError;
  std::mutex fStateLock;  // guards fReset against a ready report that comes while disconnecting
  IVMKDSClient* fClient = nullptr;
  bool fReset = false;
  bool fLoaded = false;
  bool fStarted = false;
  std::atomic<bool> fReady{false};
};

}  // namespace vm::moduletest
