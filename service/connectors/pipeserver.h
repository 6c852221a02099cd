#pragma once
// The pipe server connector: the service's only connector. It owns the listening side of the
// command pipe, the command router and one command node per service feature. The instance drives
// it: created, loaded and started before the modules; its nodes are made once the modules are
// loaded and freed after they are unloaded; every status change of the instance becomes the
// status clients are told; and a connection that completed its handshake is accepted only while
// that status is scReady (otherwise it gets one status packet and is closed).
//
// Node classes register with TPipeServerNode::Register<T>() from their unit procedures at
// priority 55, after the connector's unit (45) has made the registry.
//
// Peers: the listener admits the service's own user, root and the members of the group named by
// the machine registry value "PipeAdmittedGroup" under the service key (none when empty), and
// serves at most "PipeMaxConnections" connections at once (same key; kDefaultPipeMaxConnections
// when the value is missing or 0). Others are refused at accept, before anything is read. Of those
// places, connections whose handshake has not completed hold at most a quarter (at most
// kDefaultPipeMaxPendingConnections): a newcomer beyond that, or one that finds every place taken
// while some are still in their handshake, makes the oldest of them go (one whose client has not
// identified itself first), so connections that never start their handshake keep no client out;
// each program and each user gets a share of the places (kPipeProgramShare, PipeUserReserve), so
// established connections of one program, or of two, keep no other out either;
// and such a connection is closed when its client has not identified itself within the router's
// identify time-out (5 s).
// Received packets of all connections together hold at most "PipeReceiveBudgetMB" MiB (same key;
// kDefaultPipeReceiveBudgetMB when missing or 0) until their nodes have them; beyond that the
// connections' reading waits (a single larger packet is still taken when nothing else is held).
// A listener that fails while the service runs turns the service fatal.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "common/lists/threadlist.h"
#include "common/vmkdsapi/commands/router.h"
#include "common/vmkdsapi/commands/sockets.h"
#include "common/vmkdsapi/status.h"
#include "service/kerndale/connectors.h"

namespace vm {

VM_EXCEPTION(EKerndaleNodeManagerException, EKerndaleConnectorException);

class TPipeServerConnector;
class TPipeServerNode;

// The registry value that names the group admitted to the command pipe.
inline constexpr std::string_view kPipeAdmittedGroupValue = "PipeAdmittedGroup";
// The registry value that limits the connections served at once, and its default: a desktop
// has a proxy per session and a few applications; each connection costs a thread.
inline constexpr std::string_view kPipeMaxConnectionsValue = "PipeMaxConnections";
inline constexpr uint32_t kDefaultPipeMaxConnections = 64;
inline constexpr uint32_t kDefaultPipeMaxPendingConnections = 16;
// The share of aMaxConnections places that connections in their handshake may hold.
inline constexpr uint32_t PipePendingShare(uint32_t aMaxConnections) {
  const uint32_t quarter = aMaxConnections / 4;
  return quarter == 0 ? 1 : (quarter < kDefaultPipeMaxPendingConnections ? quarter : kDefaultPipeMaxPendingConnections);
}
// The shares of the places (TNamedPipeServer::SetConnectionShares): the last sixteenth is kept for
// users that hold fewer than that, and a program leaves a sixth of what it finds open to its user
// to those that come after it. So neither one program that leaks connections nor two together
// keep out the user's applications, and one user leaves room for the others.
inline constexpr uint32_t kPipeProgramShare = 6;
inline constexpr uint32_t PipeUserReserve(uint32_t aMaxConnections) { return aMaxConnections / 16; }
inline constexpr std::string_view kPipeReceiveBudgetValue = "PipeReceiveBudgetMB";
inline constexpr uint32_t kDefaultPipeReceiveBudgetMB = 256;
// The service's name in the handshake.
inline constexpr std::string_view kServiceDisplayName = "Velmora Font Management Service";

// What a node class says of itself.
struct TPipeServerNodeInfo {
  std::string Name;
  uint32_t NodeId = 0;
  bool ForceOrder = false;
};

// A node class: its name, identity, node info and virtual constructor.
struct TPipeServerNodeClass {
  std::string_view Name;
  const std::type_info* Type = nullptr;
  TPipeServerNodeInfo (*GetNodeInfo)() = nullptr;
  std::unique_ptr<TPipeServerNode> (*Create)(TPipeServerConnector& aManager, TKerndaleInstance& aService) = nullptr;
  bool operator==(const TPipeServerNodeClass& aOther) const { return Type == aOther.Type; }

  template <class T>
  static TPipeServerNodeClass Of() {
    return {T::kClassName, &typeid(T), &T::GetNodeInfo,
            [](TPipeServerConnector& aManager, TKerndaleInstance& aService) -> std::unique_ptr<TPipeServerNode> {
              return std::make_unique<T>(aManager, aService);
            }};
  }
};

// The node classes in registration order; changed only during unit initialisation and
// finalisation, so it has no lock.
using TPipeServerNodeClassList = std::vector<TPipeServerNodeClass>;

// Made at ieInitialize of the connector's unit and freed at its ieFinalize; null outside. Tests
// that run no initialiser call the two functions themselves.
TPipeServerNodeClassList* PipeServerNodeRegistry();
void CreatePipeServerNodeRegistry();
void FreePipeServerNodeRegistry();

// The base of the service's command nodes. A node class gives GetNodeInfo (a static function),
// a constructor (aManager, aService) that passes GetNodeInfo() here and looks up its modules,
// RecvCommand and, when some of its commands are answered, HasAnswer; its destructor calls
// UnRegister() first.
//
// Every packet reaches RecvCommand through HandleCommand, which answers for the node when the
// packet cannot be carried out: whatever RecvCommand raises (a payload it cannot use, a refusal of
// the module, a failed database write) is logged ("Failed to deliver packet to node! ...") and
// reported to the node that sent the packet: a request that has an answer gets the error answer
// "ERRA" in its place, any other command the error notice "ERRN", both with the request's id, the
// command's code and the message (vmkdsapi/payloads/failure.h). So no client waits for an answer
// that cannot come, and none takes a command that failed for done.
class TPipeServerNode : public TVMKDSCommandNode {
  VM_CLASS(TPipeServerNode, EVMKDSCommandNodeException)
  VM_KERNDALE_LOGGING

  TPipeServerNode(TPipeServerConnector& aManager, TKerndaleInstance& aService, const TPipeServerNodeInfo& aInfo);

  // RecvCommand, reporting its failure to the sender.
  void HandleCommand(TVMKDSCommand& aCommand) final;
  // The node's handling of one packet (on a router worker).
  virtual void RecvCommand(TVMKDSCommand& aCommand) = 0;
  // Whether the node's command aCode is answered; the first four bytes of such a request are its id.
  virtual bool HasAnswer(uint32_t /*aCode*/) const { return false; }
  // Sends the sender of aFailed the error answer or notice with aMessage.
  void ReportFailure(const TVMKDSCommand& aFailed, std::string_view aMessage);

  // Adds the class to the registry ("Node "%s" is registering"); raises when there is none.
  template <class T>
  static void Register() {
    RegisterClass(TPipeServerNodeClass::Of<T>());
  }
  template <class T>
  static void Unregister() {
    UnregisterClass(TPipeServerNodeClass::Of<T>());
  }
  static void RegisterClass(const TPipeServerNodeClass& aClass);
  static void UnregisterClass(const TPipeServerNodeClass& aClass);

  TPipeServerConnector& Manager() const { return fManager; }
  TKerndaleInstance& Service() const { return fService; }

 protected:
  TPipeServerConnector& fManager;
  TKerndaleInstance& fService;
};

using TPipeServerNodeList = TThreadList<std::unique_ptr<TPipeServerNode>>;

class TPipeServerConnector : public TKerndaleConnector {
  VM_CLASS(TPipeServerConnector, EKerndaleNodeManagerException)
  std::string_view LogTagName() const override { return "Connectors.PipeServer"; }

  // aPipeName: the command pipe's fixed name when empty.
  explicit TPipeServerConnector(TKerndaleInstance& aService, std::string_view aPipeName = {});
  ~TPipeServerConnector() override;

  void StatusChanged(TKerndaleStatus aNewStatus) override;
  // Starts listening; raises "Start: %s" when the pipe cannot be listened on.
  void Start() override;
  void Stop() override;
  void ModulesLoaded() override;
  void ModulesUnloaded() override;

  TVMKDSCommandRouter& Router() const { return *fRouter; }
  TVMKDSCommandSocketServer& SocketServer() const { return *fSocketServer; }
  TVMKDSStatusCode Status() const { return static_cast<TVMKDSStatusCode>(fStatus.load()); }
  int32_t NodeCount() { return fNodes.Count(); }

 private:
  void CommandSocketServerConnect(std::unique_ptr<TVMKDSCommandSocket> aSocket);
  void RouterCanAcceptSocket(uint32_t& aCode, std::string& aMsg, uint32_t& aErrCode, bool& aCanAccept);
  void CreateNodes();
  void FreeNodes();

  // Written by the instance thread, read by router threads.
  std::atomic<uint32_t> fStatus{scUninitialized};
  std::unique_ptr<TVMKDSCommandRouter> fRouter;
  TPipeServerNodeList fNodes;
  std::unique_ptr<TVMKDSCommandSocketServer> fSocketServer;
};

}  // namespace vm
