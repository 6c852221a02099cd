#pragma once
// The client object a host gets from GetClientInterface, the base of the feature nodes, and the
// process-wide registry that maps a feature's interface identifier to its node class.
//
// The client carries the host's identity into the handshake, opens the command pipe (after making
// sure the other end runs as the service's user: root, or this process's own user), owns the
// client router through which every feature node talks to the service node of the same id, turns
// the router's reports into calls of the host's IGlintClient, and stops the router on a thread of
// its own when the host disconnects.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clientlib/glint/methodthread.h"
#include "clientlib/glint/services.h"
#include "clientlib/glintapi/client.h"
#include "common/vmkdsapi/commands/router.h"
#include "common/vmkdsapi/packets.h"

namespace vm {

VM_EXCEPTION(EGlintClientException, Exception);

// Implements the three reference-counting operations for a class that implements one interface.
// The object starts with no reference and deletes itself when the last one is released.
#define GLINT_REFCOUNTING                                                                   \
 public:                                                                                    \
  int32_t QueryInterface(const TGlintGuid&, void** aObject) override {                      \
    if (aObject) *aObject = nullptr;                                                        \
    return kGlintE_NOINTERFACE;                                                             \
  }                                                                                         \
  int32_t AddRef() override { return ++fGlintRefCount; }                                    \
  int32_t Release() override {                                                              \
    const int32_t r = --fGlintRefCount;                                                     \
    if (r == 0) delete this;                                                                \
    return r;                                                                               \
  }                                                                                         \
                                                                                            \
 private:                                                                                   \
  std::atomic<int32_t> fGlintRefCount{0};                                                   \
                                                                                            \
 public:

// The pending requests of a feature node, as its base sees them (clientlib/glint/requests.h).
class TGlintPendingRequests {
 public:
  // Takes the request with that id out; false when none waits.
  virtual bool Forget(int32_t aRequestId) = 0;
  // Drops every request without answering it.
  virtual void Clear() = 0;

 protected:
  ~TGlintPendingRequests() = default;
};

// Base of every feature node: a transport node with the service node's id on the client's router.
// A node whose client goes away while a host still holds it is detached: it leaves the router,
// drops its pending requests, and sends nothing any more.
//
// Every packet reaches the node's RecvCommand, but for the service's failure reports (the error
// answer and the error notice, vmkdsapi/payloads/failure.h), which the base takes: an error
// answer takes its request out of the node's pending requests, so that it waits no longer, and
// both reach the host's failure callback (IVMKDSClient::SetServiceFailureCallback).
class TGlintVMKDSClientNode : public TVMKDSCommandNode {
  VM_CLASS(TGlintVMKDSClientNode, EVMKDSCommandNodeException)

  TGlintVMKDSClientNode(std::string aName, const char* aNodeId, TVMKDSCommandRouter& aRouter);
  ~TGlintVMKDSClientNode() override;

  void HandleCommand(TVMKDSCommand& aCommand) final;
  // The node's own packets (on a router thread).
  virtual void RecvCommand(TVMKDSCommand& aCommand) = 0;

  // Leaves the router now (once) and drops what waits; called for every live node when its
  // client is destroyed, and by the destructor.
  void Detach();
  bool Detached() const { return fDetached.load(); }

  // Sends aCode with aData to the service node of this node's id; false when detached or when the
  // router had no connection to queue it on.
  bool SendToService(uint32_t aCode, std::string_view aData = {});

 protected:
  // The node's pending requests, which the base drops when the connection ends and which error
  // answers resolve; a node that keeps requests names them in its constructor.
  void TrackRequests(TGlintPendingRequests& aRequests) { fPending = &aRequests; }
  // Frees (without answering) every request still waiting.
  virtual void DropPendingRequests() {
    if (fPending) fPending->Clear();
  }
  void SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType) override;

 private:
  void HandleServiceFailure(const TVMKDSCommand& aCommand, bool aAnswer);

  TGlintPendingRequests* fPending = nullptr;
  std::atomic<bool> fDetached{false};
  std::mutex fDetachLock;
};

// How a registry entry makes its node: on aRouter, handing back the feature interface (no reference yet).
using TGlintNodeFactory = IGlintUnknown* (*)(TVMKDSCommandRouter& aRouter);

class TGlintVMKDSClient final : public IVMKDSClient, public TObjectEx {
  VM_CLASS(TGlintVMKDSClient, EGlintClientException)
  std::string_view LogTagName() const override { return "Client"; }
  GLINT_REFCOUNTING

  TGlintVMKDSClient(const TGlintClientIdentRecord& aIdent, IGlintClient* aClient);
  ~TGlintVMKDSClient() override;

  bool GetInterface(const TGlintGuid& aIID, void** aIntf) override;
  bool HasInterface(const TGlintGuid& aIID) override;
  int32_t Connect() override;
  int32_t Disconnect(TGlintStoppedCallback aOnStopped, void* aUserData) override;
  void ForceCrash() override;
  void SetServiceFailureCallback(TGlintServiceFailureCallback aCallback, void* aUserData) override;

  // Hands a failure the service reported on aRouter's connection to the host of the client that
  // owns that router (nothing when the host asked for none).
  static void ReportServiceFailure(TVMKDSCommandRouter& aRouter, uint32_t aNodeId, uint32_t aCommand,
                                   int32_t aRequestId, bool aWasPending, const std::string& aMessage);

  // ---- the process-wide registry and state ----
  // Appends an entry (each node unit at its initialisation).
  static void RegisterNode(TGlintNodeFactory aFactory, const TGlintGuid& aIID);
  // Releases every entry's node (the entries stay).
  static void ClearInterfaces();
  // Frees every entry (unit finalisation).
  static void FreeClientNodes();
  // The library's service controller for "VMkds" (null before initialisation).
  static TServiceController* ServiceController();
  // The one live client object of this process, or null.
  static TGlintVMKDSClient* Current();
  static void SetCurrent(TGlintVMKDSClient* aClient);

  TVMKDSCommandRouter& Router() { return *fRouter; }

  // The connection's peer must be root or this process's user; exposed for tests.
  static bool PeerIsServiceUser(bool aKnown, uint32_t aUid, uint32_t aOwnUid);

 private:
  void SocketEvent(TVMKDSCommandSocket* aSocket, TVMKDSSocketEventType aEvent);
  void RouterStatus(uint32_t aStatus, uint32_t aErrCode, const std::string& aMsg);
  void StopRouter();

  IGlintClient* fLibClient;
  std::unique_ptr<TVMKDSCommandRouter> fRouter;
  std::unique_ptr<TMethodThread> fStopThread;
  std::mutex fStopLock;  // guards fStopMethod, fStopUserData
  TGlintStoppedCallback fStopMethod = nullptr;
  void* fStopUserData = nullptr;
  std::atomic<bool> fDisconnecting{false};
  std::atomic<bool> fEventsRegistered{false};
  std::mutex fFailureLock;  // guards fFailureCallback, fFailureUserData
  TGlintServiceFailureCallback fFailureCallback = nullptr;
  void* fFailureUserData = nullptr;
};

// The unit procedure of the client unit (priority 40): creates and frees the registry's state.
void GlintClientUnitInitialize();
void GlintClientUnitFinalize();

}  // namespace vm
