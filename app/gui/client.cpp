/*
 * Runs the connection to the font service as a set of states around one client object from the
 * library. After LoadLibrary, Connect obtains that object and starts connecting; the IOn callbacks
 * then move fStatus on and, at the ready signal, load and start the modules. Disconnect takes this
 * down again through Reset. Fatal errors pass through SetFatalError, which stores the text in the
 * hook and queues its report for the main thread. Reset, module loading and fatal errors share
 * fFatalSection, and EnterFatalSection lets a callback give up rather than wait for a reset that
 * is itself waiting for callbacks.
 */
#include "app/gui/client.h"

#include <QCoreApplication>
#include <QObject>
#include <algorithm>
#include <atomic>

#include "app/forms/errorreport.h"
#include "app/utils/weblink.h"
#include "clientlib/glintapi/loader.h"
#include "common/module/versioninfo.h"
#include "common/namedpipes.h"
#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"
#include "common/vmkdsapi/constants.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/servicemanager.h"
#include "platform/thread.h"

namespace vm::typara {

namespace {
// The font service as the service manager knows it.
constexpr std::string_view kServiceName = "VMkds";
}  // namespace

TTyparaClient* TheClient = nullptr;

void FreeTheClient() {
  if (!TheClient) return;
  // The global still points at the client during the reset, so calls that run meanwhile can reach
  // it; it is cleared just before the destructor starts.
  TheClient->Disconnect();
  delete std::exchange(TheClient, nullptr);
}

TGlintClientIdentRecord TyparaIdentRecord() {
  TGlintClientIdentRecord r;
  r.Size = 167;
  r.Valid = 0;
  // Four UTF-16 units without a terminator.
  const char16_t id[4] = {u'T', u'Y', u'C', u'L'};
  std::copy(id, id + 4, r.Id);
  TVersionInfo info;
  ReadOwnVersionInfo(info);
  r.Version[0] = info.ProductVersionEx.Major;
  r.Version[1] = info.ProductVersionEx.Minor;
  r.Version[2] = info.ProductVersionEx.Release;
  r.Version[3] = info.ProductVersionEx.Build;
  const std::u16string name = kTyparaClientName;
  // At most 64 UTF-16 units are copied; a longer name is cut, and no terminator is added here.
  std::copy_n(name.begin(), std::min<size_t>(name.size(), 64), r.Name);
  std::copy(kTyparaAppGuid, kTyparaAppGuid + 16, r.AppGUID);
  return r;
}

// ---------------------------------------------------------------------------------------------
// TGlintraryLibrary

bool TGlintraryLibrary::Load() {
  return fPath.empty() ? TGlintraryLoader::SmartLoad() : TGlintraryLoader::LoadLibrary(fPath);
}

void TGlintraryLibrary::FinalizeAndUnload() {
  TGlintraryLoader::FinalizeLibrary();
  TGlintraryLoader::UnLoadLibrary();
}

int32_t TGlintraryLibrary::GetClientInterface(const TGlintClientIdentRecord* aIdent, IGlintClient* aClient,
                                              IVMKDSClient** aOut) {
  return TGlintraryLoader::GetClientInterface(aIdent, aClient, aOut);
}

bool TGlintraryLibrary::IsServiceInstalled() { return TGlintraryLoader::IsServiceInstalled(); }
bool TGlintraryLibrary::IsServiceRunning() { return TGlintraryLoader::IsServiceRunning(); }

std::string LostConnectionMessage() {
  // The maker's address is not built in: without one the sentence that names it is left out.
  return "Typara has lost the connection to the font service. Please start the font service again through the "
         "Dalewright utility: Typara connects again by itself once the service runs." +
         app::WebLinkSentence(nullptr, 0,
                              " If this problem persists, please contact customer support through our website at %s");
}

// The process of the service the client last connected to (0 before the first connection).
static std::atomic<int64_t> gConnectedService{0};

int64_t ServiceTakingConnections() {
  try {
    // The probe lives only inside the try block, so its connection is gone again before the
    // service manager is asked.
    TNamedPipeClientSocket probe;
    probe.Connect(kVMKDSPipeName);
  } catch (const std::exception&) {
    return 0;
  }
  // Stays 0 when the query finds no process, which gives -1 below: the pipe answered, so the
  // result must differ from the 0 that means no connection.
  int pid = 0;
  platform::QueryServiceState(kServiceName, &pid);
  return pid > 0 ? pid : -1;
}

// ---------------------------------------------------------------------------------------------
// TAppErrorHook

TAppErrorHook::TAppErrorHook(TShow aShow) : fShow(std::move(aShow)), fContext(new QObject) {
  // The report watches the service: once it is back, Typara starts again.
  if (!fShow)
    fShow = [](TVMKDSErrorCode aCode, const std::string& aMessage) {
      // The process id is read when the report is shown, not when the hook is built, so it belongs
      // to the latest known connection.
      app::TErrorReport::Report(aCode, aMessage, ServiceTakingConnections, gConnectedService.load());
    };
}

// Deleting the context drops reports still queued on it; their lambda holds this hook's pointer
// and must not run afterwards.
TAppErrorHook::~TAppErrorHook() { delete fContext.data(); }

std::string TAppErrorHook::LastError() const {
  std::lock_guard guard(fLock);
  return fLastError;
}

void TAppErrorHook::SetLastError(TVMKDSErrorCode aCode, std::string aMessage) {
  {
    std::lock_guard guard(fLock);
    fLastError = std::move(aMessage);
  }
  fLastErrorCode = aCode;
}

void TAppErrorHook::Post() {
  if (!fContext) return;
  QMetaObject::invokeMethod(
      fContext.data(),
      [this] {
        // Runs later on the main thread and reads the stored error then, so SetLastError has to
        // come before Post.
        if (fEnabled) fShow(LastErrorCode(), LastError());
      },
      Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// TTyparaClient

TTyparaClient::TTyparaClient(std::unique_ptr<IGlintLibrary> aLibrary, TAppErrorHook::TShow aShow)
    : fLibrary(aLibrary ? std::move(aLibrary) : std::make_unique<TGlintraryLibrary>()) {
  fAppHook = std::make_unique<TAppErrorHook>(std::move(aShow));
  fAppHook->Enable();
  fModules = std::make_unique<TTyparaClientModules>();
}

TTyparaClient::~TTyparaClient() {
  // The order matters: the modules stop while the client object still exists, and that object is
  // released before the library holding its code is unloaded.
  Disconnect();
  fModules.reset();
  fAppHook.reset();
  // Needed even after Disconnect, which returns at once in state csDisconnectedInternal; a Connect
  // that failed before reaching csConnecting can have left an object behind in that state.
  ReleaseClient();
  if (fLibraryLoaded) {
    LogInfo("Library was loaded, unloading now");
    fLibrary->FinalizeAndUnload();
  }
}

std::string TTyparaClient::LastError() const {
  std::lock_guard guard(fErrorLock);
  return fLastError;
}

void TTyparaClient::SetLastError(std::string aText) {
  std::lock_guard guard(fErrorLock);
  fLastError = std::move(aText);
}

void TTyparaClient::ReleaseClient() {
  if (fClient) std::exchange(fClient, nullptr)->Release();
}

bool TTyparaClient::LoadLibrary() {
  if (fLibraryLoaded) return true;
  if (!fLibrary->Load()) return false;
  // Set only after a successful load, so a failed one can be tried again and the destructor
  // finalises nothing that was not loaded.
  fLibraryLoaded = true;
  return true;
}

bool TTyparaClient::Connect() {
  const TGlintClientIdentRecord record = TyparaIdentRecord();
  try {
    // Gives up the object of an earlier attempt, since GetClientInterface overwrites the pointer.
    ReleaseClient();
    const int32_t result = fLibrary->GetClientInterface(&record, this, &fClient);
    if (result != kGlintClientCreated || !fClient) {
      SetLastError(SafeFormat("Failed to get client interface, errorcode: %.8x", {static_cast<int64_t>(result)}));
      return false;
    }
    fClient->SetServiceFailureCallback(&TTyparaClientModules::HandleServiceFailure, fModules.get());
    // Set before the call because callbacks may arrive while it runs, and IOnReadyToRock ignores a
    // signal in state csDisconnectedInternal. A failed attempt leaves this state in place, so a
    // later Disconnect still does a full reset.
    fStatus = TClientStatus::csConnecting;
    const int32_t connect = fClient->Connect();
    switch (connect) {
      case kGlintConnectOk: return true;
      case kGlintConnectNotInstalled: SetLastError("Service not installed"); break;
      case kGlintConnectNotRunning: SetLastError("Service not running"); break;
      case kGlintConnectNoPipe: SetLastError("Pipe not open"); break;
      default: SetLastError(SafeFormat("Error: %d", {static_cast<int64_t>(connect)})); break;
    }
    return false;
  } catch (const std::exception&) {
    SetLastError("Connect failed");
    return false;
  }
}

void TTyparaClient::Disconnect() {
  const TClientStatus status = fStatus.load();
  if (status == TClientStatus::csDisconnectedInternal || status == TClientStatus::csDisconnecting) return;
  // Raised before the lock is requested, so that callbacks polling for the section give up instead
  // of blocking the reset.
  fResetting = true;
  {
    std::lock_guard guard(fFatalSection);
    Reset();
  }
  fResetting = false;
}

bool TTyparaClient::EnterFatalSection(std::unique_lock<std::recursive_mutex>& aGuard) {
  aGuard = std::unique_lock(fFatalSection, std::defer_lock);
  // A thread that already holds the section gets it again at the first try, whatever fResetting
  // says. On failure the guard owns nothing, and the caller must return without touching the
  // guarded state.
  while (!aGuard.try_lock()) {
    // The reset holding the section waits for the library's threads: a callback that waited for
    // it would hold the library up for ever.
    if (fResetting) return false;
    platform::SleepMs(1);
  }
  return true;
}

void TTyparaClient::Reset() {
  LogInfo("-- RESET --");
  fStatus = TClientStatus::csDisconnecting;
  if (fClient) {
    // Waits for the library's stopped signal; on the main thread it runs the calls that library
    // threads queued for it meanwhile, so that they can finish.
    platform::Event stopped(true, false);
    // The callback gets a pointer to an event on this stack frame, so Reset may not return before
    // it has been set.
    fClient->Disconnect([](void* aEvent) { static_cast<platform::Event*>(aEvent)->Set(); }, &stopped);
    if (platform::IsMainThread()) {
      while (!stopped.Wait(50)) platform::CheckSynchronize(0);
    } else {
      stopped.Wait();
    }
  }
  // Each bit marks a finished step. After a full start fOperations is 2 + 4 = 6; stopping leaves
  // 2, unloading leaves 0. If Start threw, only 2 is set and just the unloading runs.
  if (fOperations & coStartModules) {
    LogInfo("Modules were started stopping them now...");
    Modules().Stop();
    fOperations &= ~coStartModules;
  }
  if (fOperations & coLoadModules) {
    LogInfo("Modules were loaded unloading them now...");
    Modules().Unload();
    fOperations &= ~coLoadModules;
  }
  // Comes after the unloading because the modules were given this pointer in Load.
  ReleaseClient();
  fOperations = 0;
  fStatus = TClientStatus::csDisconnectedInternal;
  // Back to unknown, so that an unexpected loss of the next connection is reported again.
  fDisconnectReason = TClientDisconnectReason::cdrUnknown;
}

void TTyparaClient::NotifyModuleSettingsChanged() { Modules().SettingsChanged(); }

void TTyparaClient::SetFatalError(TVMKDSErrorCode aErrCode, const std::string& aMsg) {
  std::unique_lock<std::recursive_mutex> guard;
  // An error raised on a library thread during a reset is dropped here, so a deliberate disconnect
  // brings up no report.
  if (!EnterFatalSection(guard)) return;
  // While one fatal error stands, later ones neither replace its text nor queue a second report.
  if (fStatus == TClientStatus::csFatalError) return;
  fAppHook->SetLastError(aErrCode, aMsg);
  fStatus = TClientStatus::csFatalError;
  // The error report tells what happened; the proxy's warning would blame the wrong program.
  ClientModules().fProxyMonitor->ServiceLost();
  fAppHook->Post();
}

void TTyparaClient::SetFatalError(TVMKDSErrorCode aErrCode, std::string_view aFormat, FormatArgs aArgs) {
  SetFatalError(aErrCode, SafeFormat(aFormat, aArgs));
}

void TTyparaClient::IOnConnectFailed(int32_t aErrorCode) {
  SetLastError(SafeFormat("Got IOnConnectFailed on the interface, errorcode: %.8x", {static_cast<int64_t>(aErrorCode)}));
  fStatus = TClientStatus::csDisconnectedExternal;
}

void TTyparaClient::IOnConnected() {
  int pid = 0;
  platform::QueryServiceState(kServiceName, &pid);
  // An unknown process keeps the previous id instead of overwriting it with 0.
  if (pid > 0) gConnectedService = pid;
  fStatus = TClientStatus::csConnected;
}

void TTyparaClient::IOnReadyToRock() {
  std::unique_lock<std::recursive_mutex> guard;
  if (!EnterFatalSection(guard)) return;
  // Catches a signal that got the section only after a reset had finished, when fClient is already
  // null.
  if (fStatus == TClientStatus::csDisconnectedInternal) return;
  Modules().Load(fClient);
  fOperations |= coLoadModules;
  Modules().Start();
  fOperations |= coStartModules;
  fStatus = TClientStatus::csReadyToRock;
}

void TTyparaClient::IOnDisconnected() {
  // Any other reason means the end was announced or an error has already been reported, so the
  // lost connection message is left out.
  if (fDisconnectReason == TClientDisconnectReason::cdrUnknown) {
    SetFatalError(ecUnknown, LostConnectionMessage());
  }
  fStatus = TClientStatus::csDisconnectedExternal;
}

void TTyparaClient::IOnServiceStarting() { fDisconnectReason = TClientDisconnectReason::cdrStarting; }

void TTyparaClient::IOnServiceStopping() {
  const TClientStatus status = fStatus.load();
  // Once the state is csReadyToRock the reason stays unknown, so a service that stops under a
  // working program is reported as a lost connection.
  if (status == TClientStatus::csConnecting || status == TClientStatus::csConnected)
    fDisconnectReason = TClientDisconnectReason::cdrStopping;
}

void TTyparaClient::IOnReceiveError(int32_t aErrorCode, const char16_t* aMsg, int32_t aMsgLen) {
  // Set before the error is raised, so that the IOnDisconnected that may follow does not add its
  // own message.
  fDisconnectReason = TClientDisconnectReason::cdrFatalError;
  // The length counts UTF-16 units and the text needs no terminator; a null pointer or a length of
  // 0 or less gives an empty message.
  const std::u16string text = aMsg && aMsgLen > 0 ? std::u16string(aMsg, static_cast<size_t>(aMsgLen)) : std::u16string();
  SetFatalError(static_cast<TVMKDSErrorCode>(aErrorCode), Utf16ToUtf8(text));
}

}  // namespace vm::typara
