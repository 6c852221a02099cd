#pragma once
// The change notifier node (CNOT): keeps the connections that asked for change notifications
// (REGN) and pushes one packet to each of them for every broadcast of the change notifier module:
// ACHG, LCHG, LMCH, PMCH, TMCH without payload; GCHG and FCHG with the records of
// common/vmkdsapi/payloads/changenotifier.h; UCHG with the serialised change list. A connection
// is registered once, however often it asks, and leaves the list when it disconnects.
#include "common/lists/cardinallist.h"
#include "service/connectors/pipeserver.h"
#include "service/kerndale/changenotifier.h"

namespace vm {

class TPipeChangeNotifierNode final : public TPipeServerNode {
  VM_CLASS(TPipeChangeNotifierNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.ChangeNotifier"; }

  static TPipeServerNodeInfo GetNodeInfo() { return {"ChangeNotifier", MakeSignature("CNOT"), true}; }

  TPipeChangeNotifierNode(TPipeServerConnector& aManager, TKerndaleInstance& aService);
  ~TPipeChangeNotifierNode() override;

  void RecvCommand(TVMKDSCommand& aCommand) override;
  void SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType) override;

  // The registered connections (diagnostics and tests).
  std::vector<uint32_t> NotifierSockets();

 private:
  void ActiveChanged();
  void LibraryChanged();
  void LibraryManagerChanged();
  void PluginManagerChanged();
  void TagManagerChanged();
  void GroupChanged(uint32_t aSourceGroup, uint32_t aDestGroup);
  void RegistryIssuesChanged(uint32_t aLastIssueId, uint32_t aTotalIssues);
  void UserDataChanged(const TChangeNotificationList& aChanges);
  // Sends aCommand with aData (the payload's bytes) to every registered connection.
  void Push(uint32_t aCommand, std::string_view aData = {});
  void Subscribe(bool aAdd);

  TChangeNotifier& fChangeNotifier;
  std::mutex fSocketsLock;  // guards fNotifierSockets; never held while sending
  // Held while a push sends: each notification reaches every client before the next one starts.
  // Taken before the router's locks, never under them (the router tells nodes of a socket that
  // left while it holds its node list, and sending takes its socket list).
  std::mutex fPushLock;
  std::vector<uint32_t> fNotifierSockets;
};

}  // namespace vm
