/*
 * Connects a host program to the font service: it opens the service's pipe, gives the socket to a
 * router owned by the client and turns the router's events into calls on the host's interface.
 * Feature nodes come from a process-wide registry of factories, which keeps one shared instance
 * per interface id, bound to the router of the client that first asked. Registry, live node list
 * and current client are shared by the process, each list under its own lock. Disconnect silences
 * the host's callbacks and leaves the stopping to a separate thread; the destructor then takes
 * nodes, events, stop thread and router apart in that order.
 */
#include "clientlib/glint/client.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/hashing/random.h"
#include "common/namedpipes.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/initializer.h"
#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"
#include "common/utils/watchdog.h"
#include "common/vmkdsapi/commands/handshake.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/payloads/failure.h"
#include "common/vmkdsapi/status.h"
#include "platform/namedpipe.h"

namespace vm {

namespace {

// The library's own version, sent as its identity in the handshake.
constexpr TVersionRec kGlintcoreVersion{6, 0, 0, 0};
constexpr std::string_view kServiceName = "VMkds";

struct TClientNodeEntry {
  TGlintNodeFactory Factory = nullptr;
  TGlintGuid Guid;
  IGlintUnknown* Instance = nullptr;  // one reference, or none yet
};

// Recursive because GetInterface holds it while a factory runs, and a node being made may ask for
// another interface on the same thread.
std::recursive_mutex gRegistryLock;  // guards gEntries
std::vector<TClientNodeEntry>& Entries() {
  // Made at first use, so registration works whatever the order of static initialisation, and
  // never freed, so it outlives static destructors.
  static auto* entries = new std::vector<TClientNodeEntry>;
  return *entries;
}
// Null before the unit is initialised and after it is finalised; Connect then answers that the
// service is not installed.
std::unique_ptr<TServiceController> gServiceController;
// The client that service failures are reported through. It is not owned here; the client's
// destructor clears it.
std::atomic<TGlintVMKDSClient*> gCurrent{nullptr};

std::mutex gLiveNodesLock;  // guards gLiveNodes
std::vector<TGlintVMKDSClientNode*>& LiveNodes() {
  static auto* nodes = new std::vector<TGlintVMKDSClientNode*>;
  return *nodes;
}

// With VELMORA_GLINT_PACKET_TRACE naming a file (read when a client is made), every packet a
// feature node sends is appended to it as one line: the node id, the command code and the data in
// hexadecimal ("UDMG RFNT 2a00000005000000"). For diagnosis and tests; off when unset.
std::mutex gTraceLock;  // guards gTracePath and the file's lines
std::string gTracePath;

// The first letter is the lowest byte: 0x474D4455 gives "UDMG".
std::string CodeText(uint32_t aCode) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((aCode >> (8 * i)) & 0xFF);
  return text;
}

void TracePacket(uint32_t aNodeId, uint32_t aCode, std::string_view aData) {
  std::lock_guard g(gTraceLock);
  if (gTracePath.empty()) return;
  std::string line = CodeText(aNodeId) + " " + CodeText(aCode) + " ";
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char c : aData) {
    line.push_back(kHex[c >> 4]);
    line.push_back(kHex[c & 15]);
  }
  line.push_back('\n');
  // Opened and closed for every line, so the file is complete up to the last packet even if the
  // process dies. If it cannot be opened, the line is dropped and the send goes on.
  if (FILE* f = std::fopen(gTracePath.c_str(), "ae")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TGlintVMKDSClientNode

TGlintVMKDSClientNode::TGlintVMKDSClientNode(std::string aName, const char* aNodeId, TVMKDSCommandRouter& aRouter)
    : TVMKDSCommandNode(std::move(aName), MakeSignature(aNodeId), false, aRouter) {
  LogDebug("Creating Node");
  // Listed so that the client's destructor can find nodes the host still holds.
  std::lock_guard g(gLiveNodesLock);
  LiveNodes().push_back(this);
}

// Leaves the list before detaching: the client's destructor walks the list under the same lock, so
// it cannot meet a node that is already gone.
TGlintVMKDSClientNode::~TGlintVMKDSClientNode() {
  LogDebug("Destroying Node");
  {
    std::lock_guard g(gLiveNodesLock);
    auto& nodes = LiveNodes();
    nodes.erase(std::remove(nodes.begin(), nodes.end(), this), nodes.end());
  }
  Detach();
}

// Called by the node's own destructor and by the client's, perhaps at the same time. The flag
// makes UnRegister run once; the lock makes the second caller wait until it has finished, so the
// router may be destroyed after any Detach returns.
void TGlintVMKDSClientNode::Detach() {
  std::lock_guard g(fDetachLock);
  if (fDetached.exchange(true)) return;
  UnRegister();
}

// Returns false when the node is detached or the router sent nothing. The data is copied into the
// packet, so the caller's buffer is free afterwards.
bool TGlintVMKDSClientNode::SendToService(uint32_t aCode, std::string_view aData) {
  if (fDetached.load()) return false;
  TVMKDSCommandRef packet = TVMKDSCommandRef::Adopt(
      aData.empty() ? TVMKDSCommand::CreateEmpty() : TVMKDSCommand::CreateCopyBuffer(aData.data(), aData.size()));
  // The packet is addressed to the same id this node has on its own side.
  packet->SetDestNID(NodeId());
  packet->SetDestCID(0);
  // Traced before sending, so the trace also shows packets whose send then failed.
  TracePacket(NodeId(), aCode, aData);
  return SendEx(aCode, *packet) != 0;
}

// Both kinds of failure report are taken out here, so a derived node's RecvCommand sees only its
// own answers.
void TGlintVMKDSClientNode::HandleCommand(TVMKDSCommand& aCommand) {
  const uint32_t code = aCommand.CommandSig();
  if (code == kVMKDSErrorAnswerCommand || code == kVMKDSErrorNoticeCommand)
    HandleServiceFailure(aCommand, code == kVMKDSErrorAnswerCommand);
  else
    RecvCommand(aCommand);
}

void TGlintVMKDSClientNode::HandleServiceFailure(const TVMKDSCommand& aCommand, bool aAnswer) {
  TServiceFailurePayload failure;
  if (!ReadPayload(aCommand, failure)) {
    LogError("Dropped a failure report that is shorter than its fields");
    return;
  }
  // Only an answer can end a waiting request; a notice leaves the pending ones alone. Nodes that
  // track no requests have a null fPending.
  const bool wasPending = aAnswer && fPending != nullptr && fPending->Forget(failure.RequestId);
  LogError(SafeFormat("The service could not carry out \"%s\" (request %d): %s",
                      {CodeText(failure.Command), failure.RequestId, failure.Message}));
  TGlintVMKDSClient::ReportServiceFailure(Router(), NodeId(), failure.Command, failure.RequestId, wasPending,
                                          failure.Message);
}

void TGlintVMKDSClientNode::SocketChanged(TVMKDSCommandSocket&, TVMKDSSocketEventType aEventType) {
  // The answers to what waits can no longer come: the service forgets a connection's requests.
  if (aEventType == setRemove) DropPendingRequests();
}

// ---------------------------------------------------------------------------------------------
// TGlintVMKDSClient

bool TGlintVMKDSClient::PeerIsServiceUser(bool aKnown, uint32_t aUid, uint32_t aOwnUid) {
  // With own user 1000, a peer run by root (0) or by 1000 passes and 1001 does not; an unknown
  // peer is refused whatever its number.
  return aKnown && (aUid == 0 || aUid == aOwnUid);
}

// Builds the router, its event hooks and the stop thread, but opens no connection; that is left to
// Connect.
TGlintVMKDSClient::TGlintVMKDSClient(const TGlintClientIdentRecord& aIdent, IGlintClient* aClient)
    : fLibClient(aClient) {
  {
    const char* trace = std::getenv("VELMORA_GLINT_PACKET_TRACE");
    std::lock_guard g(gTraceLock);
    gTracePath = trace ? trace : "";
  }
  const TVMKDSIdentInfo lib = TVMKDSCommandSocketHandshake::MakeIdent(
      "KDSL", kGlintcoreVersion, "Velmora Font Management Service Library", kVMKDSClientLibGuid);
  // The host's record after its Size is the identity block's first 163 bytes; the library sets
  // Valid and a fresh session GUID whatever the host wrote.
  TVMKDSIdentInfo app{};
  // The copy below relies on the layout: 163 of the 179 bytes come from the host, and the last 16
  // stay zero from the initialiser.
  static_assert(sizeof(TVMKDSIdentInfo) == 179);
  std::memcpy(reinterpret_cast<uint8_t*>(&app), reinterpret_cast<const uint8_t*>(&aIdent) + 4, 163);
  // Made only for its new session GUID.
  const TVMKDSIdentInfo fresh = TVMKDSCommandSocketHandshake::MakeIdent("KDSL", {}, "", {});
  app.Valid = 1;
  app.SessGUID = fresh.SessGUID;
  fLibClient->AddRef();
  fRouter = TThreadEx::Create<TVMKDSCommandRouter>(false, 4u, 0);
  // Identities for this client's connection (the class-wide record would be shared with any
  // other transport of the process).
  fRouter->SetHandshakeIdent(TVMKDSCommandSocketHandshake::MakeRecord(lib, app));
  fRouter->RegisterSocketEvent(TOnRouterSocketEvent::Of<&TGlintVMKDSClient::SocketEvent>(this));
  // Whichever of Disconnect and the destructor comes first clears this and unregisters; the other
  // then skips it.
  fEventsRegistered = true;
  fRouter->OnRouterStatus = [this](uint32_t aStatus, uint32_t aErrCode, const std::string& aMsg) {
    RouterStatus(aStatus, aErrCode, aMsg);
  };
  // Created here but started only by Disconnect. The first function stops the router, the second
  // then tells the host.
  fStopThread = TThreadEx::Create<TMethodThread>(
      "TGlintVMKDSClient.fStopMethod", [this] { StopRouter(); },
      [this](TMethodThread&) {
        TGlintStoppedCallback method;
        void* data;
        {
          // The pair is copied under the lock and called without it, so the host's callback never
          // runs inside fStopLock.
          std::lock_guard g(fStopLock);
          method = fStopMethod;
          data = fStopUserData;
        }
        if (method) method(data);
      });
}

// The order matters: nodes, socket events and the stop thread all use the router, so each is dealt
// with before the router is destroyed. The host's interface is released after that, since router
// callbacks call it.
TGlintVMKDSClient::~TGlintVMKDSClient() {
  ClearInterfaces();
  {
    // Nodes a host still holds stay usable as objects but leave this router for good.
    std::lock_guard g(gLiveNodesLock);
    for (TGlintVMKDSClientNode* node : LiveNodes())
      if (&node->Router() == fRouter.get()) node->Detach();
  }
  if (fEventsRegistered.exchange(false))
    fRouter->UnRegisterSocketEvent(TOnRouterSocketEvent::Of<&TGlintVMKDSClient::SocketEvent>(this));
  // A stop thread that never ran ends without touching the router.
  fStopThread.reset();
  fRouter.reset();
  fLibClient->Release();
  TGlintVMKDSClient* self = this;
  // Clears the current client only if it is still this one; a newer client stays in place.
  gCurrent.compare_exchange_strong(self, nullptr);
}

// Runs on the stop thread, so Disconnect need not wait for the router to end and can be called
// from one of the router's own callbacks.
void TGlintVMKDSClient::StopRouter() {
  fRouter->Terminate();
  fRouter->WaitFor();
  TThreadEx::Sleep(100);
}

// kGlintConnectOk means only that the router has the socket. The host may ask for its features
// once IOnReadyToRock comes.
int32_t TGlintVMKDSClient::Connect() {
  TServiceController* controller = ServiceController();
  if (controller) controller->Refresh();  // installed or removed since the library was loaded
  if (!controller || !controller->IsInstalled()) {
    LogInfo("Client tried to connect, but service is not installed!");
    return kGlintConnectNotInstalled;
  }
  if (!controller->IsRunning()) {
    LogInfo("Client tried to connect, but service is not running!");
    return kGlintConnectNotRunning;
  }
  std::unique_ptr<TVMKDSCommandSocket> socket;
  try {
    socket = TVMKDSCommandSocket::OpenClient(kVMKDSPipeName);
  } catch (const ENamedPipeSocketException&) {
    LogInfo("Socket failed to connect (Pipe server does not exist?!)");
    return kGlintConnectNoPipe;
  } catch (const std::exception&) {
    return kGlintConnectException;
  }
  // Looked at before the router gets the socket. A refused peer gives the same code as a missing
  // pipe, and the socket closes on return.
  const TNamedPipePeer& peer = socket->Peer();
  if (!PeerIsServiceUser(peer.Known, peer.Uid, platform::CurrentUserId())) {
    LogError(SafeFormat("The pipe's other end runs as user %d, not as the service's user: refused",
                        {static_cast<int64_t>(peer.Uid)}));
    return kGlintConnectNoPipe;
  }
  try {
    LogInfo("Socket successfully connected!");
    fRouter->AddSocket(std::move(socket));
  } catch (const std::exception&) {
    return kGlintConnectException;
  }
  return kGlintConnectOk;
}

// Returns at once; aOnStopped is called later on the stop thread, when the router has ended.
// aUserData must live until then.
int32_t TGlintVMKDSClient::Disconnect(TGlintStoppedCallback aOnStopped, void* aUserData) {
  try {
    TWatchDog::WatchIt(false, 10);
  } catch (const std::exception&) {
  }
  // Set first, so that router statuses and service failures arriving during the stop no longer
  // reach the host.
  fDisconnecting = true;
  // Unregistered before the router stops, so the host hears of its own disconnect through
  // aOnStopped and not IOnDisconnected.
  if (fEventsRegistered.exchange(false))
    fRouter->UnRegisterSocketEvent(TOnRouterSocketEvent::Of<&TGlintVMKDSClient::SocketEvent>(this));
  {
    // Stored before the thread is started, because it reads them when the router has stopped.
    std::lock_guard g(fStopLock);
    fStopMethod = aOnStopped;
    fStopUserData = aUserData;
  }
  fStopThread->Run();
  return 0;
}

void TGlintVMKDSClient::ForceCrash() {
  // The crash thread raises on its own and is left to its top-level handling.
  TThreadEx::Create<TCrashInstance>(std::string("Glint Forced Crash"), 0).release();
}

// Callback and data change together under the lock, so a report never pairs one with the other's
// older value. A null callback turns reporting off.
void TGlintVMKDSClient::SetServiceFailureCallback(TGlintServiceFailureCallback aCallback, void* aUserData) {
  std::lock_guard g(fFailureLock);
  fFailureCallback = aCallback;
  fFailureUserData = aUserData;
}

void TGlintVMKDSClient::ReportServiceFailure(TVMKDSCommandRouter& aRouter, uint32_t aNodeId, uint32_t aCommand,
                                             int32_t aRequestId, bool aWasPending, const std::string& aMessage) {
  // A delivery holds the client: its destructor detaches every node, which waits for deliveries.
  TGlintVMKDSClient* client = gCurrent.load();
  // A node on another client's router must not report through this one.
  if (client == nullptr || client->fRouter.get() != &aRouter) return;
  TGlintServiceFailureCallback callback;
  void* userData;
  {
    // Copied so that the callback runs without the lock and may itself set another one.
    std::lock_guard g(client->fFailureLock);
    callback = client->fFailureCallback;
    userData = client->fFailureUserData;
  }
  if (callback == nullptr || client->fDisconnecting.load()) return;
  const std::u16string text = Utf8ToUtf16(aMessage);
  // The text lives only for this call, so the host must copy what it keeps. A standard exception
  // from the host is logged here and does not travel on into the router's delivery.
  try {
    callback(userData, aNodeId, aCommand, aRequestId, aWasPending, text.c_str(), static_cast<int32_t>(text.size()));
  } catch (const std::exception& e) {
    client->LogError(std::string("The host's failure callback raised: ") + e.what());
  }
}

void TGlintVMKDSClient::SocketEvent(TVMKDSCommandSocket*, TVMKDSSocketEventType aEvent) {
  if (aEvent == setAdd)
    fLibClient->IOnConnected();
  else
    fLibClient->IOnDisconnected();
}

// Every status that ends the connection sets fDisconnecting before calling the host, so only the
// first one is passed on: scStopping followed by scFatalError gives IOnServiceStopping alone.
// scReady leaves the flag, so later statuses still get through.
void TGlintVMKDSClient::RouterStatus(uint32_t aStatus, uint32_t aErrCode, const std::string& aMsg) {
  if (fDisconnecting.load()) return;
  const std::u16string text = Utf8ToUtf16(aMsg);
  switch (aStatus) {
    case scUninitialized:
      TExceptionHandler::StoreException("TGlintVMKDSClient.OnRouterStatus -> RECEIVED > UNKNOWN < status! : " + aMsg);
      fDisconnecting = true;
      fLibClient->IOnReceiveError(static_cast<int32_t>(aErrCode), text.c_str(), static_cast<int32_t>(text.size()));
      break;
    case scFatalError:
      fDisconnecting = true;
      fLibClient->IOnReceiveError(static_cast<int32_t>(aErrCode), text.c_str(), static_cast<int32_t>(text.size()));
      break;
    case scStarting:
      fDisconnecting = true;
      fLibClient->IOnServiceStarting();
      break;
    case scStopping:
      fDisconnecting = true;
      fLibClient->IOnServiceStopping();
      break;
    case scReady:
      fLibClient->IOnReadyToRock();
      break;
    default:
      break;
  }
}

// The lock is held from search to creation, so two threads asking for the same id get one
// instance. An unknown id returns false and leaves *aIntf untouched.
bool TGlintVMKDSClient::GetInterface(const TGlintGuid& aIID, void** aIntf) {
  LogDebug("Received request for an interface with guid \"" + GUIDToASCII(aIID) + "\"");
  std::lock_guard g(gRegistryLock);
  for (TClientNodeEntry& e : Entries()) {
    if (!(e.Guid == aIID)) continue;
    if (!e.Instance) {
      LogDebug("  Interface found, but has no instance. Creating...");
      IGlintUnknown* node = e.Factory(*fRouter);
      // This reference belongs to the registry and is given back by ClearInterfaces; the one taken
      // below belongs to the caller, who must release it.
      node->AddRef();
      e.Instance = node;
    } else {
      LogDebug("  Interface found. Returning instance...");
    }
    e.Instance->AddRef();
    if (aIntf) *aIntf = e.Instance;
    return true;
  }
  return false;
}

bool TGlintVMKDSClient::HasInterface(const TGlintGuid& aIID) {
  std::lock_guard g(gRegistryLock);
  return std::any_of(Entries().begin(), Entries().end(), [&](const TClientNodeEntry& e) { return e.Guid == aIID; });
}

// Ids are not compared here. If one is registered twice, GetInterface uses the entry that came
// first.
void TGlintVMKDSClient::RegisterNode(TGlintNodeFactory aFactory, const TGlintGuid& aIID) {
  std::lock_guard g(gRegistryLock);
  Entries().push_back({aFactory, aIID, nullptr});
}

// Empties the instances but keeps the factories, so a later client gets new nodes on its own
// router. Releasing happens outside the lock, because a node's destructor waits for deliveries,
// and one of those may be waiting for the registry.
void TGlintVMKDSClient::ClearInterfaces() {
  std::vector<IGlintUnknown*> release;
  {
    std::lock_guard g(gRegistryLock);
    for (TClientNodeEntry& e : Entries())
      if (e.Instance) release.push_back(std::exchange(e.Instance, nullptr));
  }
  for (IGlintUnknown* i : release) i->Release();
}

void TGlintVMKDSClient::FreeClientNodes() {
  // Instances are released first; clearing the entries alone would lose the registry's references.
  ClearInterfaces();
  std::lock_guard g(gRegistryLock);
  Entries().clear();
}

TServiceController* TGlintVMKDSClient::ServiceController() { return gServiceController.get(); }
TGlintVMKDSClient* TGlintVMKDSClient::Current() { return gCurrent.load(); }
void TGlintVMKDSClient::SetCurrent(TGlintVMKDSClient* aClient) { gCurrent = aClient; }

void GlintClientUnitInitialize() {
  gServiceController = std::make_unique<TServiceController>(std::filesystem::path(), std::string(kServiceName));
}

// Nodes go first, and their factories with them, then the controller; a Connect after this finds
// no service.
void GlintClientUnitFinalize() {
  TGlintVMKDSClient::FreeClientNodes();
  gServiceController.reset();
}

}  // namespace vm

namespace {
// One procedure serves all three phases: on ieRegister it enters itself with the unit initializer,
// on the other two it sets up and tears down the unit's state.
void GlintClientUnitProc(vm::TInitializerEvent aEvent) {
  switch (aEvent) {
    case vm::TInitializerEvent::ieRegister: vm::TUnitInitializer::Register(&GlintClientUnitProc, 40); break;
    case vm::TInitializerEvent::ieInitialize: vm::GlintClientUnitInitialize(); break;
    case vm::TInitializerEvent::ieFinalize: vm::GlintClientUnitFinalize(); break;
  }
}
}  // namespace
VM_INITIALIZER_UNIT(glint_client, GlintClientUnitProc)
