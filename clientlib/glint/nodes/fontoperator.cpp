// The font operator node (OPER). Two roles:
//   requesting: a host builds an operation on a request object (IGlintFontOperatorRequest), the
//     node sends it as PERF, hands every FEED packet to the one feedback callback and calls the
//     request's callback when PERD reports it done;
//   loading for the service: the node announces at creation (SLOD) that its client can load fonts
//     into the user's session and write and delete files with the user's rights; the service sends
//     the client it chose work lists (QLOD, QUNL, QSAV, QDEL), which the node carries out and
//     answers with the processed list under the same code.
//
// Loading "for the session" places the font in the session font folder that the user's fontconfig
// configuration names (platform/sessionfonts.h), with a count per loaded path; unloading counts
// down (up to 11 times, as often as the path was loaded) and fontconfig's cache of the folder is
// refreshed after every list that changed it.
//
// Files are written and deleted only inside the allowed places: the folders of the libraries the
// service has registered, the session font folder and the service's vault cache; an item whose
// file lies anywhere else is refused with status 12 (access denied). The library list is asked of
// the service (through the library manager node) when the loading role is confirmed, before every
// operation this node sends and after every work list, and kept: a work list cannot wait for it,
// since the service may hold its database until the list is answered.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "clientlib/glint/nodes/fontoperator.h"
#include "clientlib/glint/librarylist.h"
#include "clientlib/glint/requests.h"
#include "clientlib/glintapi/fontoperator.h"
#include "clientlib/glintapi/librarymanager.h"
#include "common/Ncl/System.h"
#include "common/utils/serialization.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/fontoperator.h"
#include "platform/registry.h"
#include "platform/sessionfonts.h"

namespace vm {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Remote font-operation lists


// Reads a work list. False when the data ended early or held a value of the wrong type; the items
// read completely so far are kept.
bool DeSerializeRemoteFontOpList(std::string_view aData, std::vector<TRemoteFontOpItem>& aItems) {
  aItems.clear();
  try {
    TBinaryDeSerializer d(aData);
    const int64_t count = d.ReadInt64();
    d.CheckCount(count, 30, "remote font operation list");
    for (int64_t i = 0; i < count; ++i) {
      TRemoteFontOpItem item;
      item.fFontOpId = static_cast<int32_t>(d.ReadInt64());
      item.fStatus = static_cast<int32_t>(d.ReadInt64());
      item.fOpFlags = static_cast<uint16_t>(d.ReadInt64());
      item.fOldPath = d.ReadString();
      item.fNewPath = d.ReadString();
      if (item.fOpFlags & fifSaveResource) {
        const int64_t blocks = d.ReadInt64();
        if (blocks < 1 || blocks > 2) return false;
        for (int64_t b = 0; b < blocks; ++b) {
          std::string& path = b == 0 ? item.fPath1 : item.fPath2;
          int64_t& size = b == 0 ? item.fSize1 : item.fSize2;
          std::string& blob = b == 0 ? item.fBlob1 : item.fBlob2;
          path = d.ReadString();
          size = d.ReadInt64();  // 64-bit: a file may be larger than 4 GiB
          if (size < 0 || size > d.Remaining()) return false;
          blob.resize(static_cast<size_t>(size));
          if (d.Read(blob.data(), size) != size) return false;
        }
      }
      aItems.push_back(std::move(item));
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// The answer: count, then per item id, status, flags, old and new path (never any data).
std::string SerializeRemoteFontOpList(const std::vector<TRemoteFontOpItem>& aItems) {
  TBinarySerializer s;
  s.WriteInteger(static_cast<int32_t>(aItems.size()));
  for (const auto& item : aItems) {
    s.WriteInteger(item.fFontOpId);
    s.WriteInteger(item.fStatus);
    s.WriteInteger(static_cast<int32_t>(item.fOpFlags & ~fifSaveResource));
    s.WriteString(item.fOldPath);
    s.WriteString(item.fNewPath);
  }
  return s.AsRawByteString();
}

// ---------------------------------------------------------------------------------------------
// Allowed places

TAllowedPlaces::TAllowedPlaces(std::string_view aLibraries, const std::string& aVaultCache) {
  Add(platform::SessionFontsFolder().string());
  Add(aVaultCache);
  try {
    for (const std::string& folder : LibraryFoldersOf(aLibraries)) Add(folder);
  } catch (const std::exception&) {
    // An unreadable list allows no library.
  }
}

std::string TAllowedPlaces::Check(const std::string& aPath) const {
  if (aPath.empty() || aPath.find('\0') != std::string::npos || aPath[0] != '/') return {};
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(fs::path(aPath), ec);
  if (ec) return {};
  for (const auto& root : fRoots) {
    auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    if (r == root.end() && q != p.end()) return p.string();
  }
  return {};
}

std::string TAllowedPlaces::VaultCacheFolder() {
  std::string folder;
  if (auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, "Software\\Velmora\\Kerndale\\"))
    key->ReadString("CachePath", folder);
  if (folder.empty()) {
    folder = TSystemUtils::GetPublicPath();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folder += "Velmora Kerndale/cache/";
  }
  return folder;
}

void TAllowedPlaces::Add(const std::string& aFolder) {
  if (aFolder.empty() || aFolder[0] != '/') return;
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(aFolder), ec);
  if (ec) return;
  fRoots.push_back(p.has_filename() ? p : p.parent_path());
}

// ---------------------------------------------------------------------------------------------
// The node and its request objects

class TGlintFontOperatorNode;

namespace {
// The live font operator nodes by token: a library list answer finds its node here, or nothing
// once the node is gone.
std::mutex gLiveOperatorsLock;  // guards LiveOperators() and gOperatorTokens
uintptr_t gOperatorTokens = 0;
std::map<uintptr_t, TGlintFontOperatorNode*>& LiveOperators() {
  static auto* nodes = new std::map<uintptr_t, TGlintFontOperatorNode*>;
  return *nodes;
}
}  // namespace

class TFontOperatorSession final : public IGlintFontOperatorRequest, public TObjectEx {
  VM_CLASS(TFontOperatorSession, Exception)
  std::string_view LogTagName() const override { return "Nodes.FontOperator.Request"; }
  GLINT_REFCOUNTING

  TFontOperatorSession(TGlintFontOperatorNode& aNode, int32_t aSessionId);
  ~TFontOperatorSession() override;

  void BeginOperation(TFontOperation aOperation) override {
    fOperation = aOperation;
    Clear();
  }
  int32_t EndOperation(TFontOperatorReadyCallback aCallback, void* aUserData) override;
  void AbortOperation() override { Clear(); }
  void AddFontId(uint32_t aId) override { AddId(aId, dtFontIds); }
  void AddFontName(const char16_t* aName) override {
    std::u16string_view name = aName ? std::u16string_view(aName) : std::u16string_view();
    fItemNames.push_back(Utf16ToUtf8(name));
    fItemType = dtPostScriptNames;
  }
  void AddGroupId(uint32_t aId) override { AddId(aId, dtGroupIds); }
  void AddRegistryIssueId(uint32_t aId) override { AddId(aId, dtRegIssueIds); }
  void AddResourceId(uint32_t aId) override { AddId(aId, dtResErrIds); }
  void AddCollectionId(uint32_t aId) override { AddId(aId, dtCollectionIds); }
  void AddGroupFontId(uint32_t aId) override {
    AddId(aId, fItemType == dtGroupAndFonts ? dtGroupsAndFonts : dtGroupAndFonts);
  }

 private:
  void AddId(uint32_t aId, TFontOperatorPacketDataType aType) {
    fItemIds.push_back(aId);
    fItemType = aType;
  }
  void Clear() {
    fItemIds.clear();
    fItemNames.clear();
  }
  // The item list: the ids when there are any, else the names, as a one-column table.
  std::string ItemList() const {
    TBinarySerializer s;
    s.WriteShortInt(1);
    if (!fItemIds.empty()) {
      s.WriteInteger(static_cast<int32_t>(fItemIds.size()));
      s.WriteString("");
      for (uint32_t id : fItemIds) s.WriteCardinal(id);
    } else {
      s.WriteInteger(static_cast<int32_t>(fItemNames.size()));
      s.WriteString("");
      for (const auto& name : fItemNames) s.WriteString(name);
    }
    return s.AsRawByteString();
  }

  int32_t fSessionID;
  TFontOperation fOperation = foInstall;
  TGlintFontOperatorNode& fOperatorNode;  // held by a reference of this session
  std::vector<uint32_t> fItemIds;
  std::vector<std::string> fItemNames;
  TFontOperatorPacketDataType fItemType = dtFontIds;
};

class TGlintFontOperatorNode final : public TGlintVMKDSClientNode, public IGlintFontOperator {
  VM_CLASS(TGlintFontOperatorNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.FontOperator"; }
  GLINT_REFCOUNTING

  explicit TGlintFontOperatorNode(TVMKDSCommandRouter& aRouter)
      : TGlintVMKDSClientNode("fontoperator", "OPER", aRouter), fVaultCache(TAllowedPlaces::VaultCacheFolder()) {
    TrackRequests(fRequests);
    {
      std::lock_guard g(gLiveOperatorsLock);
      fToken = ++gOperatorTokens;
      LiveOperators()[fToken] = this;
    }
    LogInfo("Letting service know that I can load fonts");
    SendToService(kFontLoadingRoleCommand);
  }
  ~TGlintFontOperatorNode() override {
    {
      // After this no library list reaches this node.
      std::lock_guard g(gLiveOperatorsLock);
      LiveOperators().erase(fToken);
    }
    Detach();
    {
      std::lock_guard g(fLibraryManagerLock);
      fLibraryManager.reset();
    }
    {
      std::lock_guard g(fSessionsLock);
      fSessions.clear();
    }
    LogDebug("Clearing request");
    fRequests.Clear();
  }

  bool NewRequest(IGlintFontOperatorRequest** aRequest) override {
    if (!aRequest) return false;
    auto* session = new TFontOperatorSession(*this, ++fSessionCounter);
    session->AddRef();
    *aRequest = session;
    return true;
  }
  void SetFeedbackCallback(TFontOperatorOnFeedback aCallback, void* aUserData) override {
    std::lock_guard g(fFeedbackLock);
    fOnFeedback = aCallback;
    fUserData = aUserData;
  }

  void AddSession(TFontOperatorSession* aSession) {
    std::lock_guard g(fSessionsLock);
    fSessions.push_back(aSession);
  }
  void RemoveSession(TFontOperatorSession* aSession) {
    std::lock_guard g(fSessionsLock);
    fSessions.erase(std::remove(fSessions.begin(), fSessions.end(), aSession), fSessions.end());
  }

  // Registers the request before its PERF goes out; its id.
  int32_t Perform(int32_t aSessionId, TFontOperation aOperation, uint8_t aItemType, const std::string& aItems,
                  TFontOperatorReadyCallback aCallback, void* aUserData) {
    // Ahead of the operation, so that its work lists find the libraries as they are now.
    RequestLibraries();
    const int32_t id = fRequests.Add(aCallback, aUserData);
    SendToService(TFontOperatorPacketHeader::kCommand,
                  WriteFontOperatorPacket(id, aSessionId, static_cast<uint32_t>(aOperation), aItemType, aItems) +
                      std::string(1, '\0'));
    return id;
  }

  void RecvCommand(TVMKDSCommand& aCommand) override {
    const uint32_t code = aCommand.CommandSig();
    if (code == kFontOperatorFeedbackCommand) return HandleFeedback(aCommand);
    if (code == TFontOperatorDonePayload::kCommand) return HandlePerformed(aCommand);
    if (code == kFontLoadingRoleCommand) {
      LogInfo("Service is telling me i'm responsible for font loading !");
      RequestLibraries();
      return;
    }
    if (code == kRemoteLoadCommand || code == kRemoteUnloadCommand || code == kRemoteSaveCommand ||
        code == kRemoteDeleteCommand)
      return HandleWorkList(code, aCommand);
    CommandNotHandled(aCommand);
  }

 private:
  // A work list being processed.
  struct TWorkList {
    uint32_t Code = 0;
    uint32_t RequestId = 0;
    std::vector<TRemoteFontOpItem> Items;
  };

  void HandleFeedback(TVMKDSCommand& aCommand) {
    TFontOperatorOnFeedback callback;
    void* userData;
    {
      std::lock_guard g(fFeedbackLock);
      callback = fOnFeedback;
      userData = fUserData;
    }
    if (!callback) return;
    try {
      callback(userData, aCommand.Data(), static_cast<int32_t>(aCommand.DataSize()));
    } catch (const std::exception& e) {
      LogError(std::string("Feedback callback raised exception! ") + e.what());
    }
  }

  void HandlePerformed(TVMKDSCommand& aCommand) {
    TFontOperatorDonePayload done;
    if (!ReadPayload(aCommand, done)) {
      LogError("Dropped a completion shorter than 8 bytes");
      return;
    }
    // The operation is over: the libraries are asked for again for the next work lists.
    RequestLibraries();
    auto request = fRequests.Take(static_cast<int32_t>(done.RequestId));
    if (!request) {
      LogDebug("Errm... got a completed font operation while not requesting one ?! - Removed from queue ?");
      return;
    }
    if (!request->Callback) return;
    try {
      request->Callback(request->UserData, request->RequestId, static_cast<int32_t>(done.Status));
    } catch (const std::exception& e) {
      LogError(std::string("HandlePerformed callback raised exception! ") + e.what());
    }
  }

  void HandleWorkList(uint32_t aCode, TVMKDSCommand& aCommand) {
    TRemoteWorkList envelope;
    if (!ReadRemoteWorkList(aCommand, envelope)) {
      LogError("Dropped a work list shorter than its byte count");
      return;
    }
    TWorkList list;
    list.Code = aCode;
    list.RequestId = envelope.RequestId;
    if (!DeSerializeRemoteFontOpList(envelope.Data, list.Items))
      LogError(SafeFormat("The work list could be read only up to item %d", {static_cast<int32_t>(list.Items.size())}));
    std::string libraries;
    {
      std::lock_guard g(fLibrariesLock);
      libraries = fLibraries;
    }
    const TAllowedPlaces places(libraries, fVaultCache);
    Process(list, &places);
    // The list is not asked for again here: the operation that sent this work list may send
    // another one, and a library request would go out in front of that one's answer.
  }

  // Asks the service for its library list, which the allowed places are made of. Never waited for:
  // an operation may be waiting for this client's answer to a work list meanwhile.
  void RequestLibraries() {
    IGlintLibraryManager* libraries = LibraryManager();
    if (!libraries || libraries->IRequestList(&OnLibraryList, reinterpret_cast<void*>(fToken)) <= 0)
      LogWarning("Could not ask for the library list");
  }

  // The library manager node of this node's client (a reference held until this node goes).
  IGlintLibraryManager* LibraryManager() {
    std::lock_guard g(fLibraryManagerLock);
    if (!fLibraryManager) {
      TGlintVMKDSClient* client = TGlintVMKDSClient::Current();
      if (client && &client->Router() == &Router()) client->GetInterface(IID_IGlintLibraryManager, fLibraryManager.put_void());
    }
    return fLibraryManager.get();
  }

  // The library list's answer: kept by the node its token names, if that node still lives.
  static void OnLibraryList(void* aToken, int32_t, const void* aData, int32_t aSize) {
    std::lock_guard g(gLiveOperatorsLock);
    auto it = LiveOperators().find(reinterpret_cast<uintptr_t>(aToken));
    if (it == LiveOperators().end()) return;
    std::lock_guard l(it->second->fLibrariesLock);
    it->second->fLibraries.assign(static_cast<const char*>(aData), aSize > 0 ? static_cast<size_t>(aSize) : 0);
  }

  void Process(TWorkList& aList, const TAllowedPlaces* aPlaces) {
    if (aList.Code == kRemoteLoadCommand || aList.Code == kRemoteUnloadCommand) {
      TGlintFontLoader loader;
      if (loader.Process(aList.Items, aPlaces)) {
        std::string error;
        if (!platform::RefreshSessionFontCache(error)) LogError("Refreshing the session's font cache failed: " + error);
      }
    } else if (aList.Code == kRemoteSaveCommand) {
      TGlintFontSaver().Process(aList.Items, *aPlaces);
    } else {
      TGlintFontDeleter().Process(aList.Items, *aPlaces);
    }
    SendToService(aList.Code, WriteRemoteWorkList(aList.RequestId, SerializeRemoteFontOpList(aList.Items)));
  }

  uintptr_t fToken = 0;
  std::mutex fLibraryManagerLock;  // guards fLibraryManager
  TGlintPtr<IGlintLibraryManager> fLibraryManager;
  // Read once: while an operation runs the service may hold the machine hive that names it.
  const std::string fVaultCache;
  TGlintRequestList<TFontOperatorReadyCallback> fRequests;
  std::mutex fSessionsLock;  // guards fSessions
  std::vector<TFontOperatorSession*> fSessions;
  std::mutex fFeedbackLock;  // guards fOnFeedback, fUserData
  TFontOperatorOnFeedback fOnFeedback = nullptr;
  void* fUserData = nullptr;
  std::atomic<int32_t> fSessionCounter{0};
  std::mutex fLibrariesLock;  // guards fLibraries
  std::string fLibraries;     // the last library list of the service
};

TFontOperatorSession::TFontOperatorSession(TGlintFontOperatorNode& aNode, int32_t aSessionId)
    : fSessionID(aSessionId), fOperatorNode(aNode) {
  fOperatorNode.AddRef();
  fOperatorNode.AddSession(this);
}

TFontOperatorSession::~TFontOperatorSession() {
  fOperatorNode.RemoveSession(this);
  fOperatorNode.Release();
}

int32_t TFontOperatorSession::EndOperation(TFontOperatorReadyCallback aCallback, void* aUserData) {
  if (fItemIds.empty() && fItemNames.empty()) {
    LogInfo("Ending the operation failed: nothing is queued");
    return -1;
  }
  const int32_t id = fOperatorNode.Perform(fSessionID, fOperation, fItemType, ItemList(), aCallback, aUserData);
  Clear();
  return id;
}

}  // namespace vm

VM_GLINT_NODE_UNIT(glint_nodes_fontoperator, vm::TGlintFontOperatorNode, vm::IGlintFontOperator,
                   vm::IID_IGlintFontOperator)
