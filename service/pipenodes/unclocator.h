#pragma once
// The UNC locator node (UNCL): the bridge between the network locator provider and the session
// client that holds the UNC locating role. It sends the provider's requests to the role holder
// (IDXP list a folder tree, IDXF examine a file, ABRT drop a library's work, GETR read files), hands
// the client's listing packets (IDXD) to the provider, and answers waiting file reads with the
// bytes the client sends back. When the role holder changes, waiting reads return false, single
// file requests are recorded as not accessible, and the provider, the library manager and the
// installed-fonts monitor hear that the network provider "N" is lost or available again.
//
// Only the role holder is heard: IDXD packets and GETR answers from other connections are dropped.
// A waiting read gives up after ResourceTimeoutMs (the role holder may hang); its late answer is
// dropped.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "service/connectors/pipeserver.h"
#include "service/fontlocators/network.h"
#include "service/kerndale/activesocketmonitor.h"
#include "service/pipenodes/peerusers.h"

namespace vm {

class TFontLocator;
class TFontStatusMonitor;
class TLibraryManager;

class TUNCLocatorResRequest {
 public:
  TUNCLocatorResRequest(uint32_t aRequestId, TFontIndexData& aIndexData) : fIndexData(aIndexData), fRequestId(aRequestId) {}
  // Ends the wait with aResult (the first call counts).
  void Finish(bool aResult);
  // Waits for Finish up to aTimeoutMs; the result (false on time-out).
  bool WaitFor(uint32_t aTimeoutMs);
  TFontIndexData& IndexData() const { return fIndexData; }
  uint32_t RequestId() const { return fRequestId; }

 private:
  TFontIndexData& fIndexData;
  uint32_t fRequestId;
  std::mutex fLock;
  std::condition_variable fReady;
  bool fDone = false;
  bool fResult = false;
};

class TPipeUNCLocatorNode final : public TPipeServerNode, public INetworkLocatorProvider {
  VM_CLASS(TPipeUNCLocatorNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.UNCLocator"; }

  static TPipeServerNodeInfo GetNodeInfo() { return {"UNCLocator", MakeSignature("UNCL"), false}; }
  static constexpr uint32_t kDefaultResourceTimeoutMs = 120000;

  TPipeUNCLocatorNode(TPipeServerConnector& aManager, TKerndaleInstance& aService);
  ~TPipeUNCLocatorNode() override;

  void RecvCommand(TVMKDSCommand& aCommand) override;
  void SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType) override;

  // INetworkLocatorProvider.
  bool IndexDirectory(const std::string& aPath, bool aRecursive, bool aAllFiles, uint32_t aLibEntry) override;
  bool IndexFile(const std::string& aFileName) override;
  bool GetResources(TFontIndexData& aIndexData) override;
  void AbortDirectory(uint32_t aLibEntry) override;
  void FileRequestDone(uint32_t aRequestId) override;

  TVMKDSActiveSocketMonitor& SocketMonitor() { return *fSocketMonitor; }
  // How long a file read waits for the client.
  static std::atomic<uint32_t> ResourceTimeoutMs;

 private:
  void RoleChanged(uint32_t aOldSocketId, uint32_t aNewSocketId);
  void HandleData(TVMKDSCommand& aCommand);
  void HandleResources(TVMKDSCommand& aCommand);
  // Sends aCode with aBytes to the role holder; false when there is none.
  bool SendToHolder(uint32_t aCode, const std::string& aBytes);
  uint32_t NextRequestId() { return static_cast<uint32_t>(++fRequestCounter); }

  std::unique_ptr<TVMKDSActiveSocketMonitor> fSocketMonitor;
  TFontLocator& fLocator;
  TNetworkLocatorProvider* fUNCLocator = nullptr;
  TFontStatusMonitor* fFontStatusMonitor = nullptr;
  TLibraryManager* fLibraryManager = nullptr;
  std::mutex fResLock;  // guards fResRequests
  std::vector<std::shared_ptr<TUNCLocatorResRequest>> fResRequests;
  std::mutex fFileLock;  // guards fFileRequests
  std::map<uint32_t, std::string> fFileRequests;
  std::atomic<int32_t> fRequestCounter{0};
  TPipePeerUsers fPeers;
};

}  // namespace vm
