/*
 * Receives folder and file listings as numbered packets from a network interface and turns them
 * into work queue items for the indexer. Requests go out through one shared interface pointer; the
 * answers come back through AddLocatorUNCData, which sorts them and wakes the thread in Execute.
 * NextPacket releases packets strictly in order within a cycle, and each one is applied and
 * committed under the work queue lock. Aborted files and the loss of the provider are noted by the
 * calling thread and handled on the provider's own thread.
 */
#include "service/fontlocators/network.h"

#include <algorithm>
#include <shared_mutex>

#include "common/filesystem.h"
#include "common/threading/mrewsync.h"
#include "common/utils/serialization.h"
#include "common/utils/strings.h"
#include "platform/clock.h"
#include "platform/direntries.h"
#include "service/db.h"
#include "service/kerndale/cyclemanager.h"
#include "service/kerndale/dbrespathsql.h"
#include "service/kerndale/fontpreindexer.h"

namespace vm {

namespace {
// The folder above aFolder (which ends with "/"), with its "/"; empty for the root.
std::string ParentFolder(const std::string& aFolder) {
  // The trailing slash has to go first, or ExtractFilePath would find the folder itself: "/a/b/"
  // becomes "/a/b" and then "/a/".
  const std::string trimmed = pathparts::ExcludeTrailingPathDelimiter(aFolder);
  if (trimmed.empty() || trimmed == "/") return {};
  return pathparts::ExtractFilePath(trimmed);
}
}  // namespace

namespace {

std::shared_mutex gInterfaceLock;  // guards gInterface; held shared for every call through it
INetworkLocatorProvider* gInterface = nullptr;

// Runs aCall with the interface under the shared lock; aMissing when there is none.
template <class R, class F>
R WithInterface(R aMissing, F&& aCall) {
  // The lock is held until aCall returns, so the interface cannot be replaced in the middle of a
  // call. aCall must therefore not call SetNetworkLocatorInterface, which would wait for this very
  // lock.
  std::shared_lock guard(gInterfaceLock);
  if (gInterface == nullptr) return aMissing;
  return aCall(*gInterface);
}

}  // namespace

void SetNetworkLocatorInterface(INetworkLocatorProvider* aInterface) {
  // Waits for the running calls to end. Once this function has returned after setting nullptr, no
  // call through the old pointer is still under way, and its owner can destroy the object.
  std::unique_lock guard(gInterfaceLock);
  gInterface = aInterface;
}

// ---------------------------------------------------------------------------------------------

TNetworkLocatorUNCData::TNetworkLocatorUNCData(const void* aData, uint32_t aSize) : fData(aData), fSize(aSize) {
  // Both numbers are read at once because the queue is sorted by them before the packet body is
  // looked at. A packet too short to hold them is refused here and so never reaches the queue.
  try {
    TBinaryDeSerializer reader(aData, aSize);
    fCycleId = reader.ReadCardinal();
    fPacketCounter = reader.ReadCardinal();
  } catch (const std::exception& e) {
    RaiseError("Create: a locator packet without its cycle and packet numbers (%s)", {std::string(e.what())});
  }
}

// The bytes move into a shared string before the base class takes their address. Moving a
// std::string can change where its characters lie, as with short strings stored inside the object,
// whereas moving the shared pointer leaves them in place.
TOwnedNetworkLocatorUNCData::TOwnedNetworkLocatorUNCData(std::string aBytes)
    : TOwnedNetworkLocatorUNCData(std::make_shared<std::string>(std::move(aBytes))) {}

// The base class is initialised before fBytes, so aBytes is still filled when its data and size
// are read; the member then keeps the bytes alive as long as the packet.
TOwnedNetworkLocatorUNCData::TOwnedNetworkLocatorUNCData(std::shared_ptr<std::string> aBytes)
    : TNetworkLocatorUNCData(aBytes->data(), static_cast<uint32_t>(aBytes->size())), fBytes(std::move(aBytes)) {}

// ---------------------------------------------------------------------------------------------

TNetworkLocatorProvider::TNetworkLocatorProvider(TFontLocator& aLocator, TMREWSynchronizer* aSync)
    : TAbstractFontLocatorProvider(aLocator, aSync, kClassName) {}

TNetworkLocatorProvider::~TNetworkLocatorProvider() {
  // The thread must have ended before the packet list and the other members it uses go away.
  TerminateAndWait();
  std::lock_guard guard(fDataLock);
  fDataList.clear();
}

bool TNetworkLocatorProvider::CanLocate(const std::string& aPath) {
  // For a pair written "metrics|outline" the first path decides; without a bar, find gives npos
  // and substr takes the whole path.
  const std::string first = aPath.substr(0, aPath.find('|'));
  return platform::StorageKindOfPath(first) == platform::StorageKind::skNetwork;
}

bool TNetworkLocatorProvider::IndexDirectory(const std::string& aPath, bool aRecursive, bool aAllFiles,
                                             bool aShowStatus, uint32_t aLibEntry) {
  // Kept for later: the folders arrive in packets that do not carry this choice, and
  // DeSerializeFolder consults it for root folders.
  fShowStatus = aShowStatus;
  LogInfo(SafeFormat("Got request to index a network folder location!!! %s", {aPath}));
  const bool ok = WithInterface(false, [&](INetworkLocatorProvider& i) {
    return i.IndexDirectory(aPath, aRecursive, aAllFiles, aLibEntry);
  });
  if (!ok) LogWarning("Failed to call IIndexDirectory, proxy not available ?");
  return ok;
}

bool TNetworkLocatorProvider::IndexFile(const std::string& aFileName, bool) {
  LogInfo(SafeFormat("Got request to index a network file location!!! %s", {aFileName}));
  const bool ok = WithInterface(false, [&](INetworkLocatorProvider& i) { return i.IndexFile(aFileName); });
  if (!ok) {
    LogWarning("Failed to call IIndexFile, proxy not available ?");
    // A file that cannot be requested is still handed on, marked as not accessible, so the request
    // does not vanish without a result.
    AbortFile(aFileName);
  }
  return ok;
}

void TNetworkLocatorProvider::AbortDirectory(uint32_t aLibEntry) {
  // The 0 is a dummy, since WithInterface needs a result type. The base class is told even when
  // there is no interface, so local work for the library entry is aborted as well.
  WithInterface(0, [&](INetworkLocatorProvider& i) {
    i.AbortDirectory(aLibEntry);
    return 0;
  });
  TAbstractFontLocatorProvider::AbortDirectory(aLibEntry);
}

bool TNetworkLocatorProvider::GetResources(TFontIndexData& aIndexData) {
  if (!aIndexData.fResInfo.empty())
    LogInfo(SafeFormat("GetResources: %s%s",
                       {aIndexData.fResInfo[0]->fPathInfo.Path, aIndexData.fResInfo[0]->fPathInfo.FullName}));
  bool ok = false;
  {
    // The lock is taken directly instead of through WithInterface so that a missing interface can
    // be logged apart from a failed read.
    std::shared_lock guard(gInterfaceLock);
    if (gInterface == nullptr)
      LogWarning("GetResources No Interface");
    else
      ok = gInterface->GetResources(aIndexData);
  }
  if (!ok) LogWarning("GetResources NotAccessible");
  // Written on success too, so an earlier mark is cleared when the file can be read again.
  aIndexData.fNotAccessible = !ok;
  return ok;
}

void TNetworkLocatorProvider::AddLocatorUNCData(std::unique_ptr<TNetworkLocatorUNCData> aData) {
  if (!aData) return;
  {
    std::lock_guard guard(fDataLock);
    fDataList.push_back(std::move(aData));
    // Packets may arrive out of order, and NextPacket looks at the front of the list alone. The
    // order is by cycle, then by counter: (2,1), (1,3), (1,2) becomes (1,2), (1,3), (2,1).
    std::stable_sort(fDataList.begin(), fDataList.end(), [](const auto& a, const auto& b) {
      return a->CycleId() != b->CycleId() ? a->CycleId() < b->CycleId() : a->PacketCounter() < b->PacketCounter();
    });
  }
  fWakeSignal->Set();
}

void TNetworkLocatorProvider::AbortFile(const std::string& aFileName) {
  LogInfo(SafeFormat("AbortFile: %s", {aFileName}));
  {
    std::lock_guard guard(fAbortLock);
    // Just noted here, because the database work belongs to the provider's thread;
    // ProcessAbortedFiles picks the name up after the wake signal.
    fAbortFiles.push_back(aFileName);
  }
  fWakeSignal->Set();
}

void TNetworkLocatorProvider::ProviderLost() {
  fProviderLost = true;
  fWakeSignal->Set();
}

size_t TNetworkLocatorProvider::QueuedPackets() {
  std::lock_guard guard(fDataLock);
  return fDataList.size();
}

// Returns the next packet in sequence, or null when it has not arrived yet. If packets 1 and 3 of
// cycle 7 are queued, 1 is returned and 3 stays; once 2 arrives it sorts ahead of 3, and the
// following two calls return 2 and 3.
std::unique_ptr<TNetworkLocatorUNCData> TNetworkLocatorProvider::NextPacket() {
  std::lock_guard guard(fDataLock);
  auto drop = [&](const char* aWhy) {
    LogWarning(SafeFormat("Dropping locator packet %d of cycle %d: %s",
                          {fDataList.front()->PacketCounter(), fDataList.front()->CycleId(), std::string(aWhy)}));
    // This destroys the packet that p refers to in the loop below, so after a drop the loop must
    // continue without touching p.
    fDataList.erase(fDataList.begin());
    ++fDroppedPackets;
  };
  while (!fDataList.empty()) {
    const TNetworkLocatorUNCData& p = *fDataList.front();
    if (fStartNewCycle) {
      // The next cycle is any later one that begins with its first packet; an earlier cycle's
      // packet is late and can no longer be applied.
      if (p.CycleId() <= fCurrentCycleId) {
        drop("its cycle has ended");
        continue;
      }
      if (p.PacketCounter() != 1) return nullptr;
      fStartNewCycle = false;
      fCurrentCycleId = p.CycleId();
      fExpectedCounter = 1;
    }
    // Catches duplicates as well: when packet 2 has been taken, fExpectedCounter is 3 and a second
    // packet 2 is discarded.
    if (p.CycleId() < fCurrentCycleId || (p.CycleId() == fCurrentCycleId && p.PacketCounter() < fExpectedCounter)) {
      drop("already applied or too late");
      continue;
    }
    // A gap is waited for, not skipped. Packets of a later cycle also stay queued until the
    // current cycle's finish marker has set fStartNewCycle.
    if (p.CycleId() != fCurrentCycleId || p.PacketCounter() != fExpectedCounter) return nullptr;
    std::unique_ptr<TNetworkLocatorUNCData> taken = std::move(fDataList.front());
    fDataList.erase(fDataList.begin());
    // Advanced when the packet is taken, not when it has been applied, so a damaged packet does
    // not hold up those behind it.
    ++fExpectedCounter;
    return taken;
  }
  return nullptr;
}

void TNetworkLocatorProvider::Execute() {
  while (!CheckTerminated()) {
    if (fStatus != nullptr) fStatus->SetActive(false);
    if (!fWakeSignal->Wait() || CheckTerminated()) break;
    // Handled before any packet is taken, so that what is left of the lost provider's cycle is not
    // applied.
    if (fProviderLost) DoProviderLost();
    try {
      ProcessAbortedFiles();
    } catch (const std::exception& e) {
      LogError("ProcessAbortedFiles: %s", {e.what()});
    }
    if (fStatus != nullptr) fStatus->SetActive(true);
    while (!CheckTerminated()) {
      std::unique_ptr<TNetworkLocatorUNCData> packet = NextPacket();
      if (!packet) break;
      {
        // Held from the aborts to the commit, so other users of the queue that take this lock do
        // not see a half-applied packet.
        std::lock_guard g(fWorkQueueLock);
        try {
          ApplyAborts();
          DeSerializeUNCLocatorData(*packet);
          ++fAppliedPackets;
        } catch (const std::exception& e) {
          // A damaged packet is dropped; what it had built so far is committed with the rest.
          LogError(SafeFormat("Dropping a locator packet that cannot be applied: %s", {std::string(e.what())}));
          ++fDroppedPackets;
        }
        packet.reset();
        // A separate try block, so the commit is attempted even after a damaged packet, and a
        // failing commit does not end the thread.
        try {
          CheckCommit(true);
        } catch (const std::exception& e) {
          LogError("CheckCommit: %s", {e.what()});
        }
      }
      // Checked again after each packet, since the provider can be lost while one is being
      // applied; the reset empties the list and the inner loop then ends.
      if (fProviderLost) DoProviderLost();
      try {
        ProcessAbortedFiles();
      } catch (const std::exception& e) {
        LogError("ProcessAbortedFiles: %s", {e.what()});
      }
    }
  }
  if (fStatus != nullptr) fStatus->SetActive(false);
  // Packets still waiting at the end are counted as dropped.
  ResetCycles();
}

void TNetworkLocatorProvider::DeSerializeUNCLocatorData(const TNetworkLocatorUNCData& aData) {
  const std::string_view bytes = aData.Data();
  TBinaryDeSerializer reader(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The constructor has already taken these two numbers; they are read again to bring the reader
  // to the first marker.
  reader.ReadCardinal();  // cycle id
  reader.ReadCardinal();  // packet counter
  for (;;) {
    const int32_t marker = reader.ReadInteger();
    if (marker == kUNCMarkerEnd) break;
    if (marker == kUNCMarkerFile) {
      DeSerializeFile(reader);
    } else if (marker == kUNCMarkerFolder) {
      // On false the file list of the folder is still unread, so the reader does not stand at a
      // marker and the rest of the packet cannot be interpreted.
      if (!DeSerializeFolder(reader)) break;
    } else if (marker == kUNCMarkerFinish) {
      // Lets NextPacket accept the next cycle; reading goes on until the end marker.
      fStartNewCycle = true;
    }
  }
}

void TNetworkLocatorProvider::DeSerializeFile(TBinaryDeSerializer& aReader) {
  const uint32_t libId = aReader.ReadCardinal();
  std::string folder = aReader.ReadString();
  const uint32_t touched = aReader.ReadCardinal();
  if (folder.empty() || folder.back() != '/') folder += '/';
  auto item = TFontLocatorFolder::CreateSingleFile(folder);
  // The sender has already done the listing, so the item is entered as scanned.
  item->fFlags |= jfScanned | jfShowStatus;
  item->fTouched = touched;
  item->fLibId = libId;
  TFontLocatorFolder& ref = *item;
  // The queue takes the pointer over, which is why the reference was made before release.
  fWorkQueue.Add(item.release());
  DeSerializeFiles(aReader, ref);
}

TFontLocatorFolder* TNetworkLocatorProvider::FindItem(const std::string& aPath) {
  // Paths are compared byte for byte, so callers must pass them with the closing slash that they
  // add on arrival.
  for (TFontLocatorFolder* i = fWorkQueue.First(); i != nullptr; i = static_cast<TFontLocatorFolder*>(i->Next()))
    if (i->fPath == aPath) return i;
  return nullptr;
}

bool TNetworkLocatorProvider::DeSerializeFolder(TBinaryDeSerializer& aReader) {
  // The fields must be read in the order in which they were written, and before any branch,
  // because each kind of folder carries all four.
  const uint8_t flags = aReader.ReadByte();
  const uint32_t libId = aReader.ReadCardinal();
  std::string path = aReader.ReadString();
  const uint32_t touched = aReader.ReadCardinal();
  if (path.empty() || path.back() != '/') path += '/';
  TFontLocatorFolder* item = nullptr;
  if (flags & kUNCFolderSent) {
    item = FindItem(path);
    // A folder marked as sent must still be in the work queue. If it is not, the error makes
    // Execute drop the packet.
    if (item == nullptr) RaiseError("Could not find current job a %s!", {path});
  } else if (flags & kUNCFolderRoot) {
    item = new TFontLocatorFolder(nullptr, path);
    item->fTouched = touched;
    item->fLibId = libId;
    fWorkQueue.Insert(item);
    ++fFolderCommitCount;
  } else {
    // The parent is the path without its last folder.
    const std::string trimmed = path.substr(0, path.size() - 1);
    const size_t slash = trimmed.rfind('/');
    // "/a/b/" gives the parent "/a/" and the name "b", whereas "/a/" has its slash at 0 and is
    // turned away.
    if (slash == std::string::npos || slash == 0) return false;  // one part or none
    const std::string parentPath = trimmed.substr(0, slash + 1);
    const std::string name = trimmed.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return false;
    TFontLocatorFolder* parent = FindItem(parentPath);
    // A parent has to arrive before its sub-folders, since the new item is linked to it.
    if (parent == nullptr) RaiseError("Could not find current job b %s!", {parentPath});
    item = new TFontLocatorFolder(parent, name);
    item->fTouched = touched;
    item->fLibId = libId;
    fWorkQueue.AddAfter(parent, item);
    ++fFolderCommitCount;
  }
  if (flags & kUNCFolderListed) item->AddFlags(jfScanned);
  // Tested for roots sent in earlier packets too; the check of jfShowStatus keeps the status from
  // being switched on twice for one item.
  if ((flags & kUNCFolderRoot) && fShowStatus && !item->Has(jfShowStatus)) {
    item->fFlags |= jfShowStatus;
    if (fStatus != nullptr) fStatus->SetShowStatus(true);
  }
  DeSerializeFiles(aReader, *item);
  return true;
}

void TNetworkLocatorProvider::DeSerializeFiles(TBinaryDeSerializer& aReader, TFontLocatorFolder& aItem) {
  const int32_t files = aReader.ReadInteger();
  // Each file takes at least one byte, so a count above the remaining bytes cannot be true and is
  // refused before the loop starts.
  if (files < 0 || files > aReader.Remaining()) RaiseError("DeSerializeFiles: a file count of %d", {files});
  for (int32_t f = 0; f < files; ++f) {
    auto data = std::make_unique<TFontIndexData>(GrabProc());
    const int32_t entries = aReader.ReadInteger();
    if (entries < 0 || entries > 2) RaiseError("DeSerializeFiles: an entry count of %d", {entries});
    for (int32_t e = 0; e < entries; ++e) {
      const std::string name = aReader.ReadString();
      const int64_t created = aReader.ReadInt64();
      const int64_t modified = aReader.ReadInt64();
      const int64_t size = aReader.ReadInt64();
      const uint32_t touched = aReader.ReadCardinal();
      // A name is one file of the folder, or (the outline file of a Type 1 pair) one file of the
      // folder above, written "../NAME"; no other folder parts.
      const bool above = e == 1 && name.rfind("../", 0) == 0;
      const std::string file = above ? name.substr(3) : name;
      const std::string folder = above ? ParentFolder(aItem.fPath) : aItem.fPath;
      // An empty folder means that the item is the root, which has no folder above it.
      if (file.empty() || file.find('/') != std::string::npos || file == "." || file == ".." || folder.empty())
        RaiseError("DeSerializeFiles: a file name with folder parts: %s", {name});
      auto res = std::make_unique<TResourceInformation>();
      res->fPathInfo = TPathInfo::FromPath(folder, file);
      res->fFileUpName = res->fPathInfo.FullNameUpperCase();
      // Times are held within 32 bits instead of wrapping: -1 becomes 0.
      res->fCreated = static_cast<uint32_t>(std::clamp<int64_t>(created, 0, 0xFFFFFFFF));
      res->fModified = static_cast<uint32_t>(std::clamp<int64_t>(modified, 0, 0xFFFFFFFF));
      res->fSize = static_cast<uint32_t>(size & 0xFFFFFFFF);
      data->fResInfo.push_back(std::move(res));
      data->fTouchTime = touched;
    }
    // A file sent with no entries has nothing to index and is not handed on.
    if (data->fResInfo.empty()) continue;
    aItem.AddFile(std::move(data));
    if (fStatus != nullptr) fStatus->AddFileFound();
    ++fQueueCommitCount;
  }
}

void TNetworkLocatorProvider::ProcessAbortedFiles() {
  // Held for the whole run, so a name added meanwhile by AbortFile waits for the next run instead
  // of being lost in the clear.
  std::lock_guard guard(fAbortLock);
  if (fAbortFiles.empty()) return;
  if (fStatus != nullptr) fStatus->SetActive(true);
  if (fDBSync) fDBSync->BeginWrite(40, 30);
  const bool transaction = fDBConn->TransactionBegin();
  try {
    LogInfo("Got some files to abort... aborting!");
    for (const std::string& name : fAbortFiles) AbortOneFile(name);
    // Cleared on failure as well, so a name that cannot be processed is not tried again at each
    // wake.
    fAbortFiles.clear();
    if (transaction && !fDBConn->TransactionCommit()) RaiseError("Commit failed: %s", {fDBConn->GetLastError()});
  } catch (...) {
    // The rollback comes before EndWrite, so the transaction is closed while this thread still
    // holds the write lock.
    if (transaction && fDBConn->InTransaction()) fDBConn->TransactionRollback();
    fAbortFiles.clear();
    if (fDBSync) fDBSync->EndWrite();
    if (fStatus != nullptr) fStatus->SetActive(false);
    throw;
  }
  if (fDBSync) fDBSync->EndWrite();
  if (fStatus != nullptr) fStatus->SetActive(false);
}

// Hands the file straight to the pre-indexer without going through the work queue. "A|B" gives one
// data object with two resources, as for a Type 1 pair.
void TNetworkLocatorProvider::AbortOneFile(const std::string& aName) {
  LogInfo(SafeFormat(" - Aborting %s", {aName}));
  auto data = std::make_unique<TFontIndexData>(GrabProc());
  data->fNotAccessible = true;
  if (fStatus != nullptr) fStatus->AddFileFound();
  const size_t bar = aName.find('|');
  AddResource(*data, aName.substr(0, bar));
  if (bar != std::string::npos) AddResource(*data, aName.substr(bar + 1));
  if (TFontPreIndexer* pre = fLocator.PreIndexer()) pre->AddFontIndexData(std::move(data));
}

void TNetworkLocatorProvider::AddResource(TFontIndexData& aIndexData, const std::string& aPath) {
  auto res = std::make_unique<TResourceInformation>();
  res->fPathInfo = TPathInfo::FromPath(aPath);
  res->fFileUpName = res->fPathInfo.FullNameUpperCase();
  int32_t parent = 0;
  bool created = false;
  // The path id is obtained here because this data bypasses the work queue and its commit. The
  // call therefore relies on the write lock and transaction of ProcessAbortedFiles.
  res->fPathId = fDBResPathSQL->MakeFullPath(res->fPathInfo.Path, parent, created, 0);
  res->fParentPathId = parent;
  res->fNewPath = true;
  aIndexData.fResInfo.push_back(std::move(res));
}

void TNetworkLocatorProvider::DoProviderLost() {
  LogInfo("TNetworkLocatorProvider.DoProviderLost");
  // Cleared before the reset, so a loss reported while the reset runs sets the flag again and is
  // handled later.
  fProviderLost = false;
  ResetCycles();
}

void TNetworkLocatorProvider::ResetCycles() {
  std::lock_guard guard(fDataLock);
  fDroppedPackets += static_cast<uint32_t>(fDataList.size());
  fDataList.clear();
  fStartNewCycle = true;
  // With 0 as the current cycle, a provider that comes back may start numbering at 1 again;
  // keeping the old number would make its packets look late.
  fCurrentCycleId = 0;
  fExpectedCounter = 1;
}

}  // namespace vm

VM_FONT_LOCATOR_PROVIDER_UNIT(fontlocators_network, vm::TNetworkLocatorProvider)
