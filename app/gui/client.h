#pragma once
// Typara's one connection to the service, TheClient: it loads the client library, obtains the
// library's client object with Typara's identification record, connects, receives the library's
// callbacks, owns the twenty client modules (loaded and started on each ready signal, stopped and
// unloaded on each reset; the library is loaded once and finalised when the client goes), and turns the first fatal connection error into the error report on
// the main thread.
//
// Threads and locks: LoadLibrary, Connect, Disconnect and NotifyModuleSettingsChanged run on the
// main thread; the IGlintClient callbacks arrive on library threads. fFatalSection serialises a
// reset, the module loading of IOnReadyToRock and the recording of a fatal error, so modules are
// never loaded once a reset has begun and only the first fatal error survives. Status and
// disconnect reason are single atomic bytes that the starter reads on its timer ticks. The error
// report is reached only through a call queued onto the main thread, never from a library thread.
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/typara/clientmodules.h"
#include "clientlib/glintapi/client.h"
#include "common/utils/exceptions.h"
#include "common/vmkdsapi/status.h"
#include "platform/version.h"

class QObject;

namespace vm::typara {

enum class TClientStatus : uint8_t {
  csIdle = 0,
  csDisconnectedInternal = 1,
  csDisconnectedExternal = 2,
  csDisconnecting = 3,
  csConnecting = 4,
  csConnected = 5,
  csReadyToRock = 6,
  csFatalError = 7,
};

enum class TClientDisconnectReason : uint8_t { cdrUnknown = 0, cdrStarting = 1, cdrStopping = 2, cdrFatalError = 3 };

enum TClientOperation : uint8_t { coLoadModules = 2, coStartModules = 4 };

// The main application's identity GUID {E3A61F0C-5B7D-4C29-9E84-7D1B2C6A0F53}, in memory layout.
inline constexpr uint8_t kTyparaAppGuid[16] = {0x0C, 0x1F, 0xA6, 0xE3, 0x7D, 0x5B, 0x29, 0x4C,
                                               0x9E, 0x84, 0x7D, 0x1B, 0x2C, 0x6A, 0x0F, 0x53};
inline constexpr const char16_t* kTyparaClientName = u"Velmora Typara " VELMORA_VERSION_SHORT_TEXT;

// The record Typara passes to GetClientInterface: size 167, not valid, "TYCL", the product version
// of the running program's version block, the name, the identity GUID.
TGlintClientIdentRecord TyparaIdentRecord();

// The error report's text when the connection to the service is lost.
std::string LostConnectionMessage();

// The service that takes connections now, as the error report watches it: 0 when its pipe takes
// no connection (it is opened and closed at once; it does not wait for a listener), else the
// running service's process id (-1 when the service manager does not know it).
int64_t ServiceTakingConnections();

// The library entry points the client uses; TGlintraryLibrary binds the real library.
class IGlintLibrary {
 public:
  virtual ~IGlintLibrary() = default;
  virtual bool Load() = 0;
  // FinalizeLibrary, then unload.
  virtual void FinalizeAndUnload() = 0;
  virtual int32_t GetClientInterface(const TGlintClientIdentRecord* aIdent, IGlintClient* aClient,
                                     IVMKDSClient** aOut) = 0;
  virtual bool IsServiceInstalled() = 0;
  virtual bool IsServiceRunning() = 0;
};

// The library through TGlintraryLoader: from the program's own folder, or from aPath when given.
class TGlintraryLibrary final : public IGlintLibrary {
 public:
  explicit TGlintraryLibrary(std::string aPath = {}) : fPath(std::move(aPath)) {}
  bool Load() override;
  void FinalizeAndUnload() override;
  int32_t GetClientInterface(const TGlintClientIdentRecord* aIdent, IGlintClient* aClient, IVMKDSClient** aOut) override;
  bool IsServiceInstalled() override;
  bool IsServiceRunning() override;

 private:
  std::string fPath;
};

// Keeps the first fatal error and shows it on the main thread (the posted message 5684).
class TAppErrorHook {
 public:
  using TShow = std::function<void(TVMKDSErrorCode aCode, const std::string& aMessage)>;
  // Created on the main thread; aShow defaults to the fatal error dialog.
  explicit TAppErrorHook(TShow aShow = {});
  ~TAppErrorHook();
  TAppErrorHook(const TAppErrorHook&) = delete;
  TAppErrorHook& operator=(const TAppErrorHook&) = delete;

  void Enable() { fEnabled = true; }
  std::string LastError() const;
  TVMKDSErrorCode LastErrorCode() const { return fLastErrorCode.load(); }
  void SetLastError(TVMKDSErrorCode aCode, std::string aMessage);
  // Queues the report onto the main thread (any thread).
  void Post();

 private:
  TShow fShow;
  QPointer<QObject> fContext;  // lives on the main thread; queued reports die with it
  mutable std::mutex fLock;    // guards fLastError
  std::string fLastError;
  std::atomic<TVMKDSErrorCode> fLastErrorCode{ecUnknown};
  std::atomic<bool> fEnabled{false};
};

class TTyparaClient final : public TObjectEx, public IGlintClient {
  VM_CLASS(TTyparaClient, Exception)
  std::string_view LogTagName() const override { return "TyparaClient"; }

  // aLibrary null: the real library from the program's folder. aShow: see TAppErrorHook.
  explicit TTyparaClient(std::unique_ptr<IGlintLibrary> aLibrary = {}, TAppErrorHook::TShow aShow = {});
  ~TTyparaClient() override;
  TTyparaClient(const TTyparaClient&) = delete;
  TTyparaClient& operator=(const TTyparaClient&) = delete;

  bool LoadLibrary();
  bool Connect();
  void Disconnect();
  void NotifyModuleSettingsChanged();
  void SetFatalError(TVMKDSErrorCode aErrCode, const std::string& aMsg);
  void SetFatalError(TVMKDSErrorCode aErrCode, std::string_view aFormat, FormatArgs aArgs);

  TClientStatus Status() const { return fStatus.load(); }
  TClientDisconnectReason DisconnectReason() const { return fDisconnectReason.load(); }
  std::string LastError() const;
  IGlintLibrary& Library() { return *fLibrary; }
  TAppErrorHook& AppHook() { return *fAppHook; }

  // The modules.
  TTyparaClientModules& ClientModules() { return *fModules; }
  TTyparaClientModuleList& Modules() { return fModules->Modules(); }
  // Hands the program's change events, notification bar and shared actions to the modules.
  void SetShellServices(const TShellServices& aServices) { fModules->SetServices(aServices); }
  TTyparaChangeNotifier* ChangeNotifier() const { return fModules->fChangeNotifier; }
  TTyparaCycleManager* CycleManager() const { return fModules->fCycleManager; }
  TTyparaFontCache* FontCache() const { return fModules->fFontCache; }
  TTyparaFontGrabber* FontGrabber() const { return fModules->fFontGrabber; }
  TTyparaFontOperator* FontOperator() const { return fModules->fFontOperator; }
  TTyparaGroupManager* GroupManager() const { return fModules->fGroupManager; }
  TTyparaIgnoredFonts* IgnoredFonts() const { return fModules->fIgnoredFonts; }
  TTyparaLibraryManager* LibraryManager() const { return fModules->fLibraryManager; }
  TTyparaNotificationManager* NotificationManager() const { return fModules->fNotificationManager; }
  TTyparaPluginManager* PluginManager() const { return fModules->fPluginManager; }
  TTyparaPreviewGenerator* PreviewGenerator() const { return fModules->fPreviewGenerator; }
  TTyparaRegistryFixer* RegistryFixer() const { return fModules->fRegistryFixer; }
  TTyparaSelectedFontHandler* SelectedFontHandler() const { return fModules->fSelectedFontHandler; }
  TTyparaSettings* Settings() const { return fModules->fSettings; }
  TTyparaStatistics* Statistics() const { return fModules->fStatistics; }
  TTyparaSummaryGenerator* SummaryGenerator() const { return fModules->fSummaryGenerator; }
  TTyparaTagManager* TagManager() const { return fModules->fTagManager; }
  TTyparaViewGenerator* ViewGenerator() const { return fModules->fViewGenerator; }

  // IGlintClient; not reference counted: the object lives as long as TheClient.
  int32_t QueryInterface(const TGlintGuid&, void** aObject) override {
    if (aObject) *aObject = nullptr;
    return kGlintE_NOINTERFACE;
  }
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  void IOnConnectFailed(int32_t aErrorCode) override;
  void IOnConnected() override;
  void IOnReadyToRock() override;
  void IOnDisconnected() override;
  void IOnServiceStarting() override;
  void IOnServiceStopping() override;
  void IOnReceiveError(int32_t aErrorCode, const char16_t* aMsg, int32_t aMsgLen) override;

 private:
  void Reset();
  // Takes fFatalSection; false (without it) when a reset holds it or begins meanwhile.
  bool EnterFatalSection(std::unique_lock<std::recursive_mutex>& aGuard);
  void SetLastError(std::string aText);
  void ReleaseClient();

  std::unique_ptr<IGlintLibrary> fLibrary;
  std::unique_ptr<TTyparaClientModules> fModules;
  IVMKDSClient* fClient = nullptr;  // one reference while set; main thread and fFatalSection
  std::atomic<TClientStatus> fStatus{TClientStatus::csIdle};
  uint8_t fOperations = 0;  // TClientOperation bits (modules); guarded by fFatalSection
  // The library stays loaded from the first LoadLibrary until the client is freed: once finalised
  // it cannot be initialised again in the same process (it stays mapped).
  bool fLibraryLoaded = false;  // main thread
  std::recursive_mutex fFatalSection;
  std::atomic<bool> fResetting{false};  // a Disconnect is waiting for or holding fFatalSection
  mutable std::mutex fErrorLock;  // guards fLastError
  std::string fLastError;
  std::unique_ptr<TAppErrorHook> fAppHook;
  std::atomic<TClientDisconnectReason> fDisconnectReason{TClientDisconnectReason::cdrUnknown};
};

// The program's service client; set by the starter, freed at the end of the program.
extern TTyparaClient* TheClient;
// Disconnects and frees TheClient (unit finalisation).
void FreeTheClient();

}  // namespace vm::typara
