/*
 * Connects the service's command nodes to clients of its command pipe. A socket server listens and
 * hands new client sockets to a router, which asks the connector whether the service is ready to
 * take them and delivers commands to nodes. Node classes wait in a process-wide registry, created
 * when the unit initialises, and become live nodes once the modules are loaded. Service status
 * changes are translated into fStatus, the code that decides admission and that clients are given
 * when they are cut off.
 */
#include "service/connectors/pipeserver.h"

#include <algorithm>

#include "common/module/versioninfo.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/initializer.h"
#include "common/vmkdsapi/commands/handshake.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/payloads/failure.h"
#include "platform/clock.h"
#include "platform/namedpipe.h"
#include "platform/registry.h"
#include "service/kerndale/dbmgr.h"

namespace vm {

namespace {

std::mutex gRegistryLock;  // guards gNodeRegistry (the pointer; the list changes only at start-up)
TPipeServerNodeClassList* gNodeRegistry = nullptr;

std::string ReadAdmittedGroup() {
  auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
  std::string group;
  if (key && key->ReadString(kPipeAdmittedGroupValue, group)) return group;
  return {};
}

// A stored 0 counts as not set and gives the default, as does a missing key or value.
uint32_t ReadMaxConnections() {
  auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
  uint32_t max = 0;
  if (key && key->ReadInteger(kPipeMaxConnectionsValue, max) && max != 0) return max;
  return kDefaultPipeMaxConnections;
}

// The setting is in megabytes. Widening it to size_t before multiplying matters for large values:
// with a 64-bit size_t, 4096 gives 4294967296 bytes, which would wrap to 0 in 32 bits.
size_t ReadReceiveBudget() {
  auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
  uint32_t mb = 0;
  if (!key || !key->ReadInteger(kPipeReceiveBudgetValue, mb) || mb == 0) mb = kDefaultPipeReceiveBudgetMB;
  return size_t{mb} * 1024 * 1024;
}

}  // namespace

// Null before the registry is created and after it is freed, so callers check the result.
TPipeServerNodeClassList* PipeServerNodeRegistry() {
  std::lock_guard guard(gRegistryLock);
  return gNodeRegistry;
}

// A second call keeps the existing list, and with it the classes already registered.
void CreatePipeServerNodeRegistry() {
  std::lock_guard guard(gRegistryLock);
  if (!gNodeRegistry) gNodeRegistry = new TPipeServerNodeClassList();
}

void FreePipeServerNodeRegistry() {
  std::lock_guard guard(gRegistryLock);
  delete gNodeRegistry;
  gNodeRegistry = nullptr;
}

// ---------------------------------------------------------------------------------------------
// TPipeServerNode

TPipeServerNode::TPipeServerNode(TPipeServerConnector& aManager, TKerndaleInstance& aService,
                                 const TPipeServerNodeInfo& aInfo)
    : TVMKDSCommandNode(aInfo.Name, aInfo.NodeId, aInfo.ForceOrder, aManager.Router()),
      fManager(aManager),
      fService(aService) {}

// A standard exception from RecvCommand ends here: it is logged and reported back for the failed
// command instead of unwinding into the caller that delivers commands.
void TPipeServerNode::HandleCommand(TVMKDSCommand& aCommand) {
  try {
    RecvCommand(aCommand);
  } catch (const std::exception& e) {
    LogError(SafeFormat("Failed to deliver packet to node! Node: %d, Tag: %s, Exception: %s",
                        {aCommand.DestNID(), aCommand.CommandTagAsString(), std::string(e.what())}));
    ReportFailure(aCommand, e.what());
  }
}

// A command that has an answer gets the failure as that answer; one without gets a notice. Errors
// while reporting are only logged, because HandleCommand calls this inside its catch block and
// nothing there would catch them.
void TPipeServerNode::ReportFailure(const TVMKDSCommand& aFailed, std::string_view aMessage) {
  const bool answered = HasAnswer(aFailed.CommandSig());
  try {
    TVMKDSCommandRef report = PayloadCommand(MakeServiceFailure(aFailed, answered, aMessage));
    Reply(answered ? kVMKDSErrorAnswerCommand : kVMKDSErrorNoticeCommand, aFailed, *report);
  } catch (const std::exception& e) {
    LogError(SafeFormat("The failure of \"%s\" could not be reported: %s",
                        {aFailed.CommandTagAsString(), std::string(e.what())}));
  }
}

// Must run after this unit's ieInitialize, which creates the registry. CreateNodes reads the list
// once per call, so a class registered after it has run gets no node from that run.
void TPipeServerNode::RegisterClass(const TPipeServerNodeClass& aClass) {
  TKerndaleLog::Write("INFO", "Connectors.PipeServer", SafeFormat("Node \"%s\" is registering", {aClass.Name}));
  TPipeServerNodeClassList* registry = PipeServerNodeRegistry();
  if (!registry) RaiseErrorOf<TPipeServerNode>("Register: The node class registry does not exist");
  registry->push_back(aClass);
}

// A missing registry is no error here, so a call after FreePipeServerNodeRegistry does nothing.
// One matching entry is removed per call.
void TPipeServerNode::UnregisterClass(const TPipeServerNodeClass& aClass) {
  TPipeServerNodeClassList* registry = PipeServerNodeRegistry();
  if (!registry) return;
  auto it = std::find(registry->begin(), registry->end(), aClass);
  if (it != registry->end()) registry->erase(it);
}

// ---------------------------------------------------------------------------------------------
// TPipeServerConnector

TPipeServerConnector::TPipeServerConnector(TKerndaleInstance& aService, std::string_view aPipeName)
    : TKerndaleConnector(aService) {
  fSocketServer = TThreadEx::Create<TVMKDSCommandSocketServer>(aPipeName);
  fSocketServer->SetAdmittedGroup(ReadAdmittedGroup());
  // Read once, so that the pending limit and the user reserve are derived from the same maximum
  // that the server enforces.
  const uint32_t maxConnections = ReadMaxConnections();
  fSocketServer->SetMaxConnections(maxConnections);
  fSocketServer->SetMaxPendingConnections(PipePendingShare(maxConnections));
  fSocketServer->SetConnectionShares(kPipeProgramShare, PipeUserReserve(maxConnections));
  platform::SetPipeReceiveBudget(ReadReceiveBudget());
  fSocketServer->OnListenerFailed = [this](const std::string& aError) {
    LogError(SafeFormat("The command pipe's listener failed: %s", {aError}));
    fService.SetFatalError("The command pipe's listener failed: " + aError);
  };
  // The callback uses fRouter, which is created only below. That works because the listener is not
  // started before Start().
  fSocketServer->OnClientConnect = [this](TVMKDSCommandSocketServer&, std::unique_ptr<TVMKDSCommandSocket> aSocket) {
    CommandSocketServerConnect(std::move(aSocket));
  };
  fRouter = TThreadEx::Create<TVMKDSCommandRouter>(true, 4, 0);
  fRouter->OnCanAcceptSocket = [this](TVMKDSCommandSocket&, uint32_t& aCode, std::string& aMsg, uint32_t& aErrCode,
                                      bool& aCanAccept) { RouterCanAcceptSocket(aCode, aMsg, aErrCode, aCanAccept); };
  TVMKDSCommandSocketHandshake::SetLibIdent(
      TVMKDSCommandSocketHandshake::MakeIdent("KDS ", OwnFileVersion(), kServiceDisplayName, kVMKDSServiceGuid));
}

// Each guarded step has its own catch, so a failure in one does not skip the next, and no
// exception leaves the destructor, which would end the program.
TPipeServerConnector::~TPipeServerConnector() {
  // No new connection may reach the router while it goes.
  try {
    fSocketServer->Terminate();
    fSocketServer->WaitFor();
  } catch (...) {
  }
  // The nodes were constructed on the router, so they go while it still exists.
  fNodes.Clear();
  try {
    fRouter.reset();
  } catch (...) {
  }
  try {
    fSocketServer.reset();
  } catch (...) {
  }
}

void TPipeServerConnector::CommandSocketServerConnect(std::unique_ptr<TVMKDSCommandSocket> aSocket) {
  LogInfo("-- ClientConnected, passing socket to router");
  fRouter->AddSocket(std::move(aSocket));
}

// Only scReady admits a client. While the service is starting, for example, aCode is scStarting
// and aCanAccept is false; the service's last error goes along with the code.
void TPipeServerConnector::RouterCanAcceptSocket(uint32_t& aCode, std::string& aMsg, uint32_t& aErrCode,
                                                 bool& aCanAccept) {
  aCode = fStatus.load();
  aMsg = fService.LastError();
  aErrCode = fService.LastErrorCode();
  aCanAccept = aCode == scReady;
  LogInfo(SafeFormat("Router is asking permission for accepting a socket, accepting it?: %s",
                     {std::string(aCanAccept ? "True" : "False")}));
}

// The <= comparisons depend on the order of the TKerndaleStatus values, so a new value must be
// placed with care. A fatal error outlasts shutdown: after kssFatalError, a following kssStopping
// leaves scFatalError in place and disconnects clients with that code.
void TPipeServerConnector::StatusChanged(TKerndaleStatus aNewStatus) {
  if (aNewStatus <= kssStarting) {
    fStatus = scStarting;
  } else if (aNewStatus == kssStarted) {
    fStatus = scReady;
  } else if (aNewStatus == kssStopping) {
    if (fStatus.load() != scFatalError) fStatus = scStopping;
    // fStatus has changed by now, so a client that connects again meanwhile is refused. The loop
    // below then holds up the stop until the router has no more work.
    fRouter->DisconnectAllSockets(fStatus.load(), fService.LastError(), fService.LastErrorCode());
    while (fRouter->Busy()) platform::SleepMs(50);
  } else if (aNewStatus <= kssDestroyed) {
    // After a fatal error the clients keep being told so.
    if (fStatus.load() != scFatalError) fStatus = scStopping;
  } else if (aNewStatus == kssFatalError) {
    fStatus = scFatalError;
    TExceptionHandler::StoreException("TPipeServerConnector.StatusChanged kssFatalError : " + fService.LastError());
    fRouter->DisconnectAllSockets(scFatalError, fService.LastError(), fService.LastErrorCode());
  }
}

void TPipeServerConnector::Start() {
  LogInfo("Server starting");
  TKerndaleConnector::Start();
  fSocketServer->Start();
  // The listener opens the pipe on its own thread, so its result is awaited here, for at most 30
  // seconds, and an error it recorded is raised to the caller of Start.
  fSocketServer->ListeningEvent().Wait(30000);
  const std::string error = fSocketServer->ListenError();
  if (!error.empty()) RaiseError("Start: %s", {error});
  LogInfo("Server started");
}

void TPipeServerConnector::Stop() {
  LogInfo("Server stopping");
  TKerndaleConnector::Stop();
  // Terminate only asks the thread to end; WaitFor returns once it has. This stops the listener,
  // while connected clients are cut off by kssStopping in StatusChanged.
  fSocketServer->Terminate();
  fSocketServer->WaitFor();
  LogInfo("Server stopped");
}

void TPipeServerConnector::ModulesLoaded() { CreateNodes(); }

void TPipeServerConnector::ModulesUnloaded() { FreeNodes(); }

// Nodes are created in the order of registration, and FreeNodes destroys them in reverse: those at
// 0, 1 and 2 go as 2, 1, 0.
void TPipeServerConnector::CreateNodes() {
  TPipeServerNodeClassList* registry = PipeServerNodeRegistry();
  if (!registry) return;
  for (const TPipeServerNodeClass& nodeClass : *registry) {
    LogInfo(SafeFormat("[CreateNodes] Creating node \"%s\"", {nodeClass.Name}));
    std::unique_ptr<TPipeServerNode> node = nodeClass.Create(*this, fService);
    const int32_t index = fNodes.Add(std::move(node));
    LogInfo(SafeFormat("[CreateNodes][%d] Node \"%s\" created at index [%d]", {index, nodeClass.Name, index}));
  }
}

void TPipeServerConnector::FreeNodes() {
  // Going down from the end means that taking a node out does not shift the ones still to be
  // visited.
  for (int32_t index = fNodes.Count() - 1; index >= 0; --index) {
    std::unique_ptr<TPipeServerNode> node;
    {
      // The lock covers only the extraction, so the node's destructor runs without it. The count
      // is checked again because the list may have shrunk since the loop began.
      auto guard = fNodes.LockGuard();
      if (index >= fNodes.Count()) continue;
      node = fNodes.ExtractAt(index);
    }
    LogInfo(SafeFormat("[FreeNodes][%d] Destroying node \"%s\"", {index, node->ClassName()}));
    node.reset();
    LogInfo("[FreeNodes] Node \"?\" destroyed");
  }
}

namespace {
void PipeServerUnitProc(TInitializerEvent aEvent) {
  switch (aEvent) {
    case TInitializerEvent::ieRegister:
      TUnitInitializer::Register(&PipeServerUnitProc, 45);
      break;
    case TInitializerEvent::ieInitialize:
      CreatePipeServerNodeRegistry();
      TAbstractKerndaleConnector::Register<TPipeServerConnector>();
      break;
    case TInitializerEvent::ieFinalize:
      FreePipeServerNodeRegistry();
      break;
  }
}
}  // namespace

}  // namespace vm

VM_INITIALIZER_UNIT(connectors_pipeserver, vm::PipeServerUnitProc)
