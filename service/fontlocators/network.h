#pragma once
// TNetworkLocatorProvider, the locator provider "N" for network folders: folders on network file
// systems (from the mount table) and the paths a library marks as network. The service does not
// list or read them itself: a session client that holds the UNC locating role does, through the
// UNC node, which implements INetworkLocatorProvider. The client's answers arrive as packets
// (TNetworkLocatorUNCData) that this provider's thread applies in order, cycle by cycle, to its
// work queue, committing after every packet with the provider base's machinery.
//
// Packet order: the client numbers its cycles from 1 and its packets from 1 within a cycle. A
// packet that comes too early waits for the missing ones; a packet of a cycle already finished (or
// a packet number already applied) is dropped, so a late packet never blocks the ones behind it.
// A packet that cannot be read is dropped and logged; the thread goes on.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "service/kerndale/fontlocator.h"

namespace vm {

class TBinaryDeSerializer;

VM_EXCEPTION(ENetworkLocatorProviderException, Exception);

// The session client's side, as the UNC node offers it.
class INetworkLocatorProvider {
 public:
  virtual ~INetworkLocatorProvider() = default;
  // Asks the client to list a folder tree; false when no client holds the role.
  virtual bool IndexDirectory(const std::string& aPath, bool aRecursive, bool aAllFiles, uint32_t aLibEntry) = 0;
  // Asks the client to examine one file (or two joined by "|"); false without a client.
  virtual bool IndexFile(const std::string& aFileName) = 0;
  // Has the client read the files of aIndexData into its resource informations; blocks until the
  // answer, an abort or the node's time-out; false when the files could not be read.
  virtual bool GetResources(TFontIndexData& aIndexData) = 0;
  // Tells the client to drop the work of a library entry.
  virtual void AbortDirectory(uint32_t aLibEntry) = 0;
  virtual void FileRequestDone(uint32_t aRequestId) = 0;
};

// The one implementation (the UNC node), or null. Set and cleared by the node; a call in progress
// keeps the node from going until it returns.
void SetNetworkLocatorInterface(INetworkLocatorProvider* aInterface);

// One answer packet of the session client: the serialiser values of Part "IDXD" (cycle id, packet
// counter, blocks). Create reads the first two values and raises ENetworkLocatorProviderException
// when they cannot be read.
class TNetworkLocatorUNCData : public TObjectEx {
  VM_CLASS(TNetworkLocatorUNCData, ENetworkLocatorProviderException)
  TNetworkLocatorUNCData(const void* aData, uint32_t aSize);
  ~TNetworkLocatorUNCData() override = default;

  uint32_t CycleId() const { return fCycleId; }
  uint32_t PacketCounter() const { return fPacketCounter; }
  std::string_view Data() const { return {static_cast<const char*>(fData), fSize}; }

 protected:
  const void* fData;  // not owned: a subclass keeps the bytes alive
  uint32_t fSize;
  uint32_t fCycleId = 0;
  uint32_t fPacketCounter = 0;
};

// The same over bytes it owns (tests, tools).
class TOwnedNetworkLocatorUNCData : public TNetworkLocatorUNCData {
 public:
  explicit TOwnedNetworkLocatorUNCData(std::string aBytes);

 private:
  TOwnedNetworkLocatorUNCData(std::shared_ptr<std::string> aBytes);
  std::shared_ptr<std::string> fBytes;
};

// Markers of the packet, the four letters as a little-endian 32-bit value.
inline constexpr int32_t kUNCMarkerFile = 0x454C4946;    // "FILE"
inline constexpr int32_t kUNCMarkerFolder = 0x52444C46;  // "FLDR"
inline constexpr int32_t kUNCMarkerFinish = 0x534E4946;  // "FINS"
inline constexpr int32_t kUNCMarkerEnd = 0x444F4553;     // "SEOD"
// Folder flags of the client.
inline constexpr uint8_t kUNCFolderListed = 1;
inline constexpr uint8_t kUNCFolderSingleFile = 2;
inline constexpr uint8_t kUNCFolderRoot = 4;
inline constexpr uint8_t kUNCFolderSent = 8;

class TNetworkLocatorProvider : public TAbstractFontLocatorProvider {
  VM_CLASS(TNetworkLocatorProvider, ENetworkLocatorProviderException)
  std::string_view LogTagName() const override { return "FontLocator.Providers.Network"; }

  TNetworkLocatorProvider(TFontLocator& aLocator, TMREWSynchronizer* aSync);
  ~TNetworkLocatorProvider() override;

  char ProvidedLocation() const override { return 'N'; }
  // A path on a network file system.
  bool CanLocate(const std::string& aPath) override;
  bool GetResources(TFontIndexData& aIndexData) override;
  bool IndexDirectory(const std::string& aPath, bool aRecursive, bool aAllFiles, bool aShowStatus,
                      uint32_t aLibEntry) override;
  bool IndexFile(const std::string& aFileName, bool aShowStatus) override;
  void AbortDirectory(uint32_t aLibEntry) override;

  // Called by the UNC node for every packet; takes ownership.
  void AddLocatorUNCData(std::unique_ptr<TNetworkLocatorUNCData> aData);
  // Records aFileName as not accessible (through the pre-indexer) at the next wake-up.
  void AbortFile(const std::string& aFileName);
  // The session client went away: queued packets are dropped and the cycle count restarts.
  void ProviderLost();

  // Diagnostics and tests.
  uint32_t AppliedPackets() const { return fAppliedPackets.load(); }
  uint32_t DroppedPackets() const { return fDroppedPackets.load(); }
  size_t QueuedPackets();

 protected:
  void Execute() override;

 private:
  // Takes the next packet that may be applied now (dropping stale ones); null when none.
  std::unique_ptr<TNetworkLocatorUNCData> NextPacket();
  void DeSerializeUNCLocatorData(const TNetworkLocatorUNCData& aData);
  void DeSerializeFile(TBinaryDeSerializer& aReader);
  bool DeSerializeFolder(TBinaryDeSerializer& aReader);
  void DeSerializeFiles(TBinaryDeSerializer& aReader, TFontLocatorFolder& aItem);
  TFontLocatorFolder* FindItem(const std::string& aPath);
  void ProcessAbortedFiles();
  void AbortOneFile(const std::string& aName);
  void AddResource(TFontIndexData& aIndexData, const std::string& aPath);
  void DoProviderLost();
  void ResetCycles();

  std::mutex fDataLock;  // guards fDataList
  std::vector<std::unique_ptr<TNetworkLocatorUNCData>> fDataList;  // sorted by cycle, then counter
  std::vector<std::string> fAbortFiles;
  std::mutex fAbortLock;  // guards fAbortFiles
  uint32_t fCurrentCycleId = 0;
  uint32_t fExpectedCounter = 1;
  bool fStartNewCycle = true;
  std::atomic<bool> fProviderLost{false};
  std::atomic<bool> fShowStatus{false};
  std::atomic<uint32_t> fAppliedPackets{0};
  std::atomic<uint32_t> fDroppedPackets{0};
};

}  // namespace vm
