#pragma once
// The client library's entry: the identification record a host passes to GetClientInterface, the
// host's callback interface IGlintClient, the client object IVMKDSClient, the identifiers of the
// feature interfaces, and the seven exported functions (types and names, for binding by name).
#include <cstddef>
#include <cstdint>

#include "clientlib/glintapi/types.h"

namespace vm {

#pragma pack(push, 1)
// 167 bytes: Size, then the first 163 bytes of the handshake's identity block.
struct TGlintClientIdentRecord {
  int32_t Size = 167;
  uint8_t Valid = 0;       // the library sets it itself
  char16_t Id[4] = {};     // the host's kind, four UTF-16 code units ("TYCL", "KDSP")
  uint16_t Version[4] = {};  // Major, Minor, Release, Build
  char16_t Name[65] = {};  // zero-terminated display name
  uint8_t AppGUID[16] = {};
};
#pragma pack(pop)
static_assert(sizeof(TGlintClientIdentRecord) == 167);
static_assert(offsetof(TGlintClientIdentRecord, Id) == 5);
static_assert(offsetof(TGlintClientIdentRecord, Version) == 13);
static_assert(offsetof(TGlintClientIdentRecord, Name) == 21);
static_assert(offsetof(TGlintClientIdentRecord, AppGUID) == 151);

// The host's callbacks; they arrive on library threads.
class IGlintClient : public IGlintUnknown {
 public:
  virtual void IOnConnectFailed(int32_t aErrorCode) = 0;
  virtual void IOnConnected() = 0;
  virtual void IOnReadyToRock() = 0;
  virtual void IOnDisconnected() = 0;
  virtual void IOnServiceStarting() = 0;
  virtual void IOnServiceStopping() = 0;
  virtual void IOnReceiveError(int32_t aErrorCode, const char16_t* aText, int32_t aLength) = 0;

 protected:
  ~IGlintClient() = default;
};

// Called on the library's stop thread once the router has stopped.
using TGlintStoppedCallback = void (*)(void* aUserData);

// Results of IVMKDSClient::Connect.
inline constexpr int32_t kGlintConnectOk = 0;
inline constexpr int32_t kGlintConnectNotInstalled = 256;
inline constexpr int32_t kGlintConnectNotRunning = 257;
inline constexpr int32_t kGlintConnectNoPipe = 258;
inline constexpr int32_t kGlintConnectException = 0x7FFFFFFF;

// A packet the service could not carry out, as the service reported it: aNodeId and aCommand are
// the four-letter node id and command code of the packet; aRequestId the request's id (0 for a
// command that has no answer); aWasPending true when the report answered a request of this
// client that was waiting (it waits no longer, and its own callback is not called); aText the
// service's message, aLength UTF-16 code units, valid during the call. Library threads.
using TGlintServiceFailureCallback = void (*)(void* aUserData, uint32_t aNodeId, uint32_t aCommand, int32_t aRequestId,
                                              bool aWasPending, const char16_t* aText, int32_t aLength);

class IVMKDSClient : public IGlintUnknown {
 public:
  // The feature interface registered under aIID, with one reference for the caller.
  virtual bool GetInterface(const TGlintGuid& aIID, void** aIntf) = 0;
  virtual bool HasInterface(const TGlintGuid& aIID) = 0;
  virtual int32_t Connect() = 0;
  // aOnStopped (may be null) runs with aUserData once the router has stopped. Always 0.
  virtual int32_t Disconnect(TGlintStoppedCallback aOnStopped, void* aUserData) = 0;
  virtual void ForceCrash() = 0;
  // Who hears of the service's failures (above); a null aCallback: nobody. Added after the
  // operations above, which keep their places.
  virtual void SetServiceFailureCallback(TGlintServiceFailureCallback aCallback, void* aUserData) = 0;

 protected:
  ~IVMKDSClient() = default;
};

// Feature interface identifiers: their bytes in GUID text order spell the feature's name.
inline constexpr TGlintGuid IID_IGlintViewGenerator{0x56494557, 0x4745, 0x4E45, {0x52, 0x41, 0x54, 0x4F, 0x52, 0x00, 0x00, 0x00}};
inline constexpr TGlintGuid IID_IGlintSettings{0x53455454, 0x494E, 0x4753, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr TGlintGuid IID_IGlintPreviewGenerator{0x50524556, 0x4945, 0x5747, {0x45, 0x4E, 0x45, 0x52, 0x41, 0x54, 0x4F, 0x52}};
inline constexpr TGlintGuid IID_IGlintPluginManager{0x504C5547, 0x494E, 0x4D41, {0x4E, 0x41, 0x47, 0x45, 0x52, 0x00, 0x00, 0x00}};
inline constexpr TGlintGuid IID_IGlintCycleManager{0x4359434C, 0x454D, 0x414E, {0x41, 0x47, 0x45, 0x52, 0x00, 0x00, 0x00, 0x00}};
inline constexpr TGlintGuid IID_IGlintUserDataManager{0x55534552, 0x4441, 0x5441, {0x4D, 0x41, 0x4E, 0x41, 0x47, 0x45, 0x52, 0x00}};
inline constexpr TGlintGuid IID_IGlintGroupManager{0x47524F55, 0x504D, 0x414E, {0x41, 0x47, 0x45, 0x52, 0x00, 0x00, 0x00, 0x00}};
inline constexpr TGlintGuid IID_IGlintFontStatusMonitor{0x464F4E54, 0x5354, 0x4154, {0x4D, 0x4F, 0x4E, 0x49, 0x54, 0x4F, 0x52, 0x00}};
inline constexpr TGlintGuid IID_IGlintFontOperator{0x464F4E54, 0x4F50, 0x4552, {0x41, 0x54, 0x4F, 0x52, 0x00, 0x00, 0x00, 0x00}};
inline constexpr TGlintGuid IID_IGlintSummaryGenerator{0x53554D4D, 0x4152, 0x5947, {0x45, 0x4E, 0x45, 0x52, 0x41, 0x54, 0x4F, 0x52}};
inline constexpr TGlintGuid IID_IGlintChangeNotifier{0x4348414E, 0x4745, 0x4E4F, {0x54, 0x49, 0x46, 0x49, 0x45, 0x52, 0x00, 0x00}};
inline constexpr TGlintGuid IID_IGlintUNCLocator{0x554E434C, 0x4F43, 0x4154, {0x4F, 0x52, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
inline constexpr TGlintGuid IID_IGlintLibraryManager{0x4C494252, 0x4152, 0x594D, {0x41, 0x4E, 0x41, 0x47, 0x45, 0x52, 0x00, 0x00}};
inline constexpr TGlintGuid IID_IGlintRegistryFixer{0x52454749, 0x5354, 0x5259, {0x46, 0x49, 0x58, 0x45, 0x52, 0x00, 0x00, 0x00}};
inline constexpr TGlintGuid IID_IGlintIgnoredFonts{0x49474E4F, 0x5245, 0x4446, {0x4F, 0x4E, 0x54, 0x53, 0x00, 0x00, 0x00, 0x00}};

// Results of GetClientInterface.
inline constexpr int32_t kGlintClientCreated = 0;
inline constexpr int32_t kGlintClientExists = 1;
inline constexpr int32_t kGlintClientBadArguments = 2;
inline constexpr int32_t kGlintClientException = 4;

// The exports, bound by name.
extern "C" {
using TGetClientInterface = int32_t (*)(const TGlintClientIdentRecord* aIdent, IGlintClient* aClient,
                                        IVMKDSClient** aOut);
using TFinalizeLibrary = void (*)();
using TIsServiceInstalled = bool (*)();
using TIsServiceRunning = bool (*)();
using TIsProxyRunning = bool (*)();
using TIsProxyConnected = bool (*)();
using TStartProxy = int32_t (*)();
}

inline constexpr const char* kGlintExportNames[7] = {"GetClientInterface", "FinalizeLibrary", "IsServiceInstalled",
                                                     "IsServiceRunning",   "IsProxyRunning",  "IsProxyConnected",
                                                     "StartProxy"};

// The library's file name, loaded from the host program's own folder.
inline constexpr const char* kGlintLibraryFileName = "libglintcore.so";

// The proxy's global mutexes: it runs; it is connected to the service.
inline constexpr const char* kProxyRunningMutexName = "Global\\{38A8A09F-20A8-4664-A860-94EF3E5FE39B}";
inline constexpr const char* kProxyConnectedMutexName = "Global\\{38A8A09F-20A8-4664-A860-94EF3E5FE39C}";
// Held open while a client library is loaded in some process.
inline constexpr const char* kGlintLoadedMutexName = "Global\\{2A44BC8A-A241-438A-8D76-56616E6CBC40}";

}  // namespace vm
