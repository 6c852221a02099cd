#include "proxy/ferrywick/main.h"

#include <mutex>

#include "clientlib/glintapi/fontstatusmonitor.h"
#include "clientlib/glintapi/loader.h"
#include "clientlib/glintapi/utils.h"
#include "common/threading/synchronisation.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/strings.h"

namespace vm {

namespace {
std::mutex gListenerLock;
std::function<void(const std::string&)> gStateListener;
std::function<void(const std::string&)> gNoteListener;
std::atomic<bool> gLibraryLoaded{false};

TGlintClientIdentRecord ProxyRecord() {
  TGlintClientIdentRecord r;
  const char16_t id[4] = {u'K', u'D', u'S', u'P'};
  std::copy(id, id + 4, r.Id);
  r.Version[0] = 3;
  r.Version[1] = 7;
  const std::u16string name = u"Velmora Font Management Proxy";
  std::copy(name.begin(), name.end(), r.Name);
  // The proxy's application identifier {5E0B7C41-93A2-4D18-B6F0-2A9C4E81D357}.
  const uint8_t guid[16] = {0x41, 0x7C, 0x0B, 0x5E, 0xA2, 0x93, 0x18, 0x4D,
                            0xB6, 0xF0, 0x2A, 0x9C, 0x4E, 0x81, 0xD3, 0x57};
  std::copy(guid, guid + 16, r.AppGUID);
  return r;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// TFerrywickClient

TFerrywickClient::TFerrywickClient() : fNotifier([](const std::string& aText) { TFerrywick::Note(aText); }) {
  fModules.push_back({"TFerrywickUNCLocator", IID_IGlintUNCLocator, {}});
  fModules.push_back({"TFerrywickFontStatusMonitor", IID_IGlintFontStatusMonitor, {}});
  fModules.push_back({"TFerrywickFontOperator", IID_IGlintFontOperator, {}});
}

void TFerrywickClient::SetLastError(std::string aText) {
  std::lock_guard g(fLock);
  fLastError = std::move(aText);
}

std::string TFerrywickClient::LastError() const {
  std::lock_guard g(const_cast<std::mutex&>(fLock));
  return fLastError;
}

bool TFerrywickClient::Connect() {
  const TGlintClientIdentRecord record = ProxyRecord();
  IVMKDSClient* client = nullptr;
  int32_t result = kGlintClientException;
  try {
    result = TGlintraryLoader::GetClientInterface(&record, this, &client);
  } catch (const std::exception& e) {
    SetLastError(e.what());
    return false;
  }
  if (result != kGlintClientCreated || !client) {
    SetLastError(SafeFormat("Failed to get client interface, errorcode: %.8x", {static_cast<int64_t>(result)}));
    return false;
  }
  {
    std::lock_guard g(fLock);
    fIClient = client;
  }
  fStatus = csConnecting;
  const int32_t connect = client->Connect();
  if (connect == kGlintConnectOk) return true;
  switch (connect) {
    case kGlintConnectNotInstalled: SetLastError("Service not installed"); break;
    case kGlintConnectNotRunning: SetLastError("Service not running"); break;
    case kGlintConnectNoPipe: SetLastError("Pipe not open"); break;
    default: SetLastError(SafeFormat("Error: %d", {static_cast<int64_t>(connect)}));
  }
  return false;
}

void TFerrywickClient::IOnConnectFailed(int32_t aErrorCode) {
  SetLastError(SafeFormat("Got IOnConnectFailed on the interface, errorcode: %.8x", {static_cast<int64_t>(aErrorCode)}));
  fStatus = csDisconnected;
}

void TFerrywickClient::IOnConnected() {
  IGlintFontStatusMonitor* monitor = nullptr;
  {
    std::lock_guard g(fLock);
    for (TFerrywickClientModule& m : fModules) {
      m.Intf.reset();
      if (!fIClient || !fIClient->GetInterface(m.IID, m.Intf.put_void()))
        fLastError = "GUID dependency error. \"" + m.Name + "\" requires \"" + GUIDToASCII(m.IID) + "\"";
      else if (m.IID == IID_IGlintFontStatusMonitor)
        monitor = static_cast<IGlintFontStatusMonitor*>(m.Intf.get());
    }
  }
  // Start: the watcher is switched on, then the font status monitor tells the service that this
  // session passes font changes on. The interface stays bound until Disconnect has switched the
  // watcher off.
  if (monitor) {
    fNotifier.Enable([monitor] {
      monitor->WMFontChangeReceived();
    });
    TFerrywick::Note(fNotifier.Listening() ? "font changes watched" : "font changes not watched: " + fNotifier.ListenError());
    monitor->SupportFontChangePassThrough();
  }
  fHadConnection = true;
  fStatus = csConnected;
}

void TFerrywickClient::Disconnect() {
  IVMKDSClient* client;
  {
    std::lock_guard g(fLock);
    client = fIClient;
  }
  if (client) DisconnectClient(client);
  fNotifier.Disable();  // Stop before Unload
  {
    std::lock_guard g(fLock);
    if (fHadConnection.load())
      for (auto it = fModules.rbegin(); it != fModules.rend(); ++it) it->Intf.reset();
    fIClient = nullptr;
  }
  fStatus = csDisconnected;
  if (client) client->Release();
}

void TFerrywickClient::ForceCrash() {
  std::lock_guard g(fLock);
  if (fIClient) fIClient->ForceCrash();
}

// ---------------------------------------------------------------------------------------------
// TFerrywick

TFerrywick::TFerrywick(TFerrywickTiming aTiming)
    : TThreadEx("Ferrywick", true), fTiming(aTiming), fTermEvent(std::make_unique<platform::Event>(true, false)) {}

TFerrywick::~TFerrywick() {
  Terminate();
  fTermEvent->Set();
  WaitFor();
  if (gLibraryLoaded.exchange(false)) {
    try {
      TGlintraryLoader::FinalizeLibrary();
    } catch (const std::exception&) {
    }
    TGlintraryLoader::UnLoadLibrary();
  }
}

void TFerrywick::SetStateListener(std::function<void(const std::string&)> aListener) {
  std::lock_guard g(gListenerLock);
  gStateListener = std::move(aListener);
}

void TFerrywick::SetNoteListener(std::function<void(const std::string&)> aListener) {
  std::lock_guard g(gListenerLock);
  gNoteListener = std::move(aListener);
}

void TFerrywick::Note(const std::string& aText) {
  std::lock_guard g(gListenerLock);
  if (gNoteListener) gNoteListener(aText);
}

void TFerrywick::Store(const std::string& aState) {
  TExceptionHandler::StoreInfo("TFerrywick.Execute", aState);
  std::lock_guard g(gListenerLock);
  if (gStateListener) gStateListener(aState);
}

bool TFerrywick::Pause(uint32_t aMs) {
  fTermEvent->Wait(aMs);
  return Terminated();
}

void TFerrywick::ForceCrash() {
  std::lock_guard g(fClientLock);
  if (fClient) fClient->ForceCrash();
}

void TFerrywick::Execute() {
  Store("Proxy started");
  if (Pause(fTiming.StartDelayMs)) return Store("ended");
  while (!Terminated()) {
    if (Pause(fTiming.AttemptDelayMs)) break;
    Synchronize([] {
      if (!gLibraryLoaded.load()) gLibraryLoaded = TGlintraryLoader::SmartLoad();
    });
    if (gLibraryLoaded.load()) {
      auto* client = new TFerrywickClient();
      client->AddRef();  // the thread's own reference, dropped once the attempt is over
      {
        std::lock_guard g(fClientLock);
        fClient = client;
      }
      Store("connection to kerndale");
      try {
        if (client->Connect()) {
          Store("connected to kerndale");
          std::unique_ptr<TNamedMutex> connected;
          try {
            connected = std::make_unique<TNamedMutex>(kProxyConnectedMutexName, "ConnectedMutex");
          } catch (const std::exception&) {
          }
          while (!Terminated()) {
            const TClientStatus s = client->Status();
            if (s == csDisconnected) {
              Store("connection disconnected");
              break;
            }
            if (s == csFatalError) {
              Store("service reports fatal error");
              break;
            }
            fTermEvent->Wait(100);
          }
          connected.reset();
        } else {
          Store("connect failed: " + client->LastError());
        }
      } catch (const std::exception& e) {
        Store(std::string("connect raised: ") + e.what());
      }
      client->Disconnect();
      {
        std::lock_guard g(fClientLock);
        fClient = nullptr;
      }
      client->Release();
      // The library cannot be initialised a second time in one process once finalised (its
      // foundation stays mapped), so it stays loaded between attempts; each attempt makes a new
      // client, and the library is finalised and unloaded once, when this thread goes.
    } else {
      Store("library not loaded: " + TGlintraryLoader::LastError());
    }
    Store("wait to reconnect");
    fTermEvent->Wait(fTiming.RetryDelayMs);
  }
  Store("ended");
}

}  // namespace vm
