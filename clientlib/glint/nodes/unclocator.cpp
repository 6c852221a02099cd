// The UNC locator node (UNCL): reads network folders of font libraries for the service, with the
// rights of the session's user. Creating the node offers this client for the role ("SUNC"); the
// service then asks it to walk folder trees ("IDXP"), to examine single files ("IDXF"), to drop a
// library's work ("ABRT") and to read whole font files ("GETR").
//
// Pieces, threads and locks:
//   - TUNCLocatorWorker, thread "UNCLocatorWorker": walks the queued folders and sends what it
//     finds in "IDXD" batches (the locator data format below). fQueueLock guards the root queue;
//     fWorkQueueLock guards the work list and is held while one folder is listed and during each
//     commit. When both are taken, fQueueLock comes first. The worker alone frees folders of the
//     work list, except for ABRT, which frees a library's folders under fWorkQueueLock.
//   - TUNCLocatorGrabberPool, 4 workers: reads the files of "GETR" requests; every request is
//     answered exactly once, also when its job never runs (the node went away).
//   - TUNCLocatorLibraries: the registered libraries' folders (LIBM "LIST", asked of the service).
//     Every path the service names is accepted only when its real path lies inside one of them;
//     a refused folder is listed as empty, a refused single file gets zero times and size, a
//     refused read is answered as unreadable. Waiting for the list never happens under
//     fWorkQueueLock: the list's answer arrives on the same connection, behind packets whose
//     handlers may need that lock.
//
// Locator data ("IDXD"), values of the tagged binary format (common/utils/serialization.h):
//   Cardinal cycle id, Cardinal packet counter, then (not in the last batch) for every folder of
//   the work list: "FILE" Integer, Cardinal request id, text folder of the file (single-file job)
//   or "FLDR" Integer, Byte flags, Cardinal library entry id, text folder path (ending with "/");
//   Cardinal touched, Integer item count, per item Integer entry count and per entry text name,
//   UInt64 created, UInt64 modified, UInt64 size, Cardinal touched. The last batch of a cycle
//   carries "FINS" instead of folders; every batch ends with "SEOD". Cycles count from 1 per
//   worker, packets from 1 per cycle.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "clientlib/glint/librarylist.h"
#include "clientlib/glint/requests.h"
#include "clientlib/glintapi/unclocator.h"
#include "common/filesystem.h"
#include "common/threading/threadpool.h"
#include "common/utils/serialization.h"
#include "common/utils/strings.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/librarymanager.h"
#include "common/vmkdsapi/payloads/unclocator.h"
#include "platform/clock.h"
#include "platform/direntries.h"

namespace vm {

VM_EXCEPTION(EUNCLocatorWorkerException, Exception);

namespace {

// Markers of the locator data, the four letters as a little-endian 32-bit value.
constexpr int32_t kMarkerFile = 0x454C4946;    // "FILE"
constexpr int32_t kMarkerFolder = 0x52444C46;  // "FLDR"
constexpr int32_t kMarkerFinish = 0x534E4946;  // "FINS"
constexpr int32_t kMarkerEnd = 0x444F4553;     // "SEOD"

// A batch goes out after this long of walking or this many collected files.
constexpr uint64_t kCommitTimeMs = 3000;
constexpr uint32_t kCommitFiles = 8000;
// The library list: how long an answer counts as current, and how long a check waits for the
// service.
constexpr uint64_t kLibrariesFreshMs = 5000;
constexpr uint64_t kLibrariesWaitMs = 10000;
// A read file must fit a packet together with its partner.
constexpr uint64_t kMaxReadSize = kVMKDSMaxDataSize / 2 - 64;

enum TUNCLocatorJobFlags : uint8_t {
  ujfScanned = 1,     // the folder has been listed
  ujfSingleFile = 2,  // the item is a single-file job
  ujfRootFolder = 4,  // the folder was queued by the service
  ujfPreCommit = 8,   // the folder has been sent in an earlier batch
};

uint64_t Seconds(int64_t aUnixSeconds) { return aUnixSeconds > 0 ? static_cast<uint64_t>(aUnixSeconds) : 0; }
uint32_t NowSeconds() { return static_cast<uint32_t>(platform::NowUnixMs() / 1000); }

bool IsUtf8(const std::string& aText) { return Utf16ToUtf8(Utf8ToUtf16(aText)) == aText; }

// The extensions that a walk lists without the all-files flag (a Type 1 font is found through its
// .pfm, which brings its .pfb along).
struct TFontFormats {
  static bool Registered(const std::string& aExtension) {
    const std::string e = LowerCaseAscii(aExtension);
    return e == ".ttf" || e == ".otf" || e == ".ttc" || e == ".pfm";
  }
};

// One physical file of a font as the service will index it.
struct TUNCLocatorFileEntry {
  std::string FileName;
  uint64_t Created = 0;
  uint64_t Modified = 0;
  uint64_t Size = 0;
  uint32_t Touched = 0;
};

// One font: one entry, or two for a .pfm with its .pfb.
struct TUNCLocatorFile {
  std::vector<TUNCLocatorFileEntry> Entries;
};

struct TUNCLocatorFolder {
  uint64_t Serial = 0;  // tells a folder from a later one at the same address
  std::string Path;     // ends with "/"; for a single-file job the file's path (or two joined by "|")
  std::string Folder;   // the folder's own name; empty for a root
  std::string ParentPath;  // the folder it was found in, or empty
  uint8_t Flags = 0;
  bool AllFiles = false;
  bool Recursive = false;
  int32_t LibId = 0;  // the library entry id; for a single-file job the service's request id
  uint32_t Touched = 0;
  bool Checked = false;  // a single-file job's paths have been checked
  bool Refused = false;  // outside the registered libraries: listed as nothing
  std::vector<TUNCLocatorFile> Files;

  bool Has(uint8_t aFlag) const { return (Flags & aFlag) != 0; }
};
using TUNCLocatorFolderList = std::list<std::unique_ptr<TUNCLocatorFolder>>;


// ---------------------------------------------------------------------------------------------
// The registered libraries

class TUNCLocatorLibraries {
 public:
  // Sends a LIST request with this id; false when it could not be sent.
  using TRequestList = std::function<bool(int32_t aRequestId)>;
  explicit TUNCLocatorLibraries(TRequestList aRequest) : fRequest(std::move(aRequest)) {}

  // The real path of aPath (links resolved, "." and ".." gone) when it lies in a registered
  // library (the library's own folder included); empty otherwise. May wait for the service.
  std::string Allowed(const std::string& aPath) {
    const std::string real = RealPath(aPath);
    if (real.empty()) return {};
    std::unique_lock g(fLock);
    const uint64_t now = platform::TickMs();
    if (fHaveList && now - fFetched < kLibrariesFreshMs && Inside(real)) return real;
    // Not known as inside: the list may have changed since, so the service is asked again.
    const uint64_t asked = now;
    // A request nobody waits for yet (the node's first) may be older than this check: ask anew.
    if (fPending == 0 || fWaiters == 0 || now - fPendingSince > kLibrariesWaitMs) {
      const int32_t id = ++fCounter;
      fPending = id;
      fPendingSince = now;
      g.unlock();
      const bool sent = fRequest(id);
      g.lock();
      if (!sent) {
        if (fPending == id) fPending = 0;
        return fHaveList && Inside(real) && now - fFetched < kLibrariesFreshMs ? real : std::string();
      }
    }
    ++fWaiters;
    fChanged.wait_for(g, std::chrono::milliseconds(kLibrariesWaitMs),
                      [&] { return fClosed || (fHaveList && fFetched >= asked); });
    --fWaiters;
    if (fClosed || !fHaveList) return {};
    return Inside(real) ? real : std::string();
  }

  // Asks for the list without waiting for it.
  void Prefetch() {
    int32_t id;
    {
      std::lock_guard g(fLock);
      id = ++fCounter;
      fPending = id;
      fPendingSince = platform::TickMs();
    }
    if (!fRequest(id)) {
      std::lock_guard g(fLock);
      if (fPending == id) fPending = 0;
    }
  }

  // The answer to a request: the libraries' folders.
  void ListArrived(int32_t aRequestId, const std::vector<std::string>& aFolders) {
    std::vector<std::string> roots;
    for (const std::string& f : aFolders) {
      const std::string real = RealPath(f);
      if (!real.empty()) roots.push_back(real);
    }
    {
      std::lock_guard g(fLock);
      if (aRequestId <= 0 || aRequestId > fCounter) return;
      fRoots = std::move(roots);
      fHaveList = true;
      fFetched = platform::TickMs();
      if (fPending == aRequestId) fPending = 0;
    }
    fChanged.notify_all();
  }

  // Ends every wait; nothing is allowed from now on.
  void Close() {
    {
      std::lock_guard g(fLock);
      fClosed = true;
      fHaveList = false;
    }
    fChanged.notify_all();
  }

 private:
  static std::string RealPath(const std::string& aPath) {
    if (aPath.empty() || aPath[0] != '/') return {};
    std::error_code ec;
    std::string real = std::filesystem::weakly_canonical(std::filesystem::path(aPath), ec).string();
    if (ec || real.empty()) return {};
    while (real.size() > 1 && real.back() == '/') real.pop_back();
    return real;
  }
  bool Inside(const std::string& aReal) const {
    for (const std::string& root : fRoots) {
      if (root == "/" || aReal == root) return true;
      if (aReal.size() > root.size() && aReal.compare(0, root.size(), root) == 0 && aReal[root.size()] == '/')
        return true;
    }
    return false;
  }

  TRequestList fRequest;
  std::mutex fLock;  // guards every field below
  std::condition_variable fChanged;
  std::vector<std::string> fRoots;  // real paths without a trailing "/"
  bool fHaveList = false;
  bool fClosed = false;
  uint64_t fFetched = 0;  // tick of the last answer
  int32_t fCounter = 0;
  int32_t fPending = 0;  // the request waiting for its answer, or 0
  uint64_t fPendingSince = 0;
  int32_t fWaiters = 0;  // checks waiting for an answer
};

// ---------------------------------------------------------------------------------------------
// The walking thread

class TUNCLocatorWorker final : public TThreadEx {
  VM_CLASS(TUNCLocatorWorker, EUNCLocatorWorkerException)
  std::string_view LogTagName() const override { return "UNCLocatorWorker"; }

  using TOnDataReady = std::function<void(const std::string& aBatch)>;
  // The real path when aPath may be read, else empty.
  using TPathCheck = std::function<std::string(const std::string& aPath)>;

  TUNCLocatorWorker(TOnDataReady aOnDataReady, TPathCheck aCheck)
      : TThreadEx("UNCLocatorWorker", false),
        fWakeSignal(CreateEvent(this, "fWakeSignal")),
        fOnDataReady(std::move(aOnDataReady)),
        fCheck(std::move(aCheck)) {}
  ~TUNCLocatorWorker() override { TerminateAndWait(); }

  void IndexDirectory(const std::string& aPath, bool aRecursive, bool aAllFiles, int32_t aLibId) {
    auto folder = NewFolder();
    folder->Path = aPath;
    if (folder->Path.empty() || folder->Path.back() != '/') folder->Path += '/';
    folder->Flags = ujfRootFolder;
    folder->Recursive = aRecursive;
    folder->AllFiles = aAllFiles;
    folder->LibId = aLibId;
    folder->Touched = NowSeconds();
    {
      std::lock_guard g(fQueueLock);
      fQueue.push_back(std::move(folder));
    }
    fWakeSignal->Set();
  }

  void IndexFile(const std::string& aFileName, int32_t aRequestId) {
    auto job = NewFolder();
    job->Path = aFileName;
    job->Flags = ujfSingleFile;
    job->LibId = aRequestId;
    {
      std::lock_guard g(fWorkQueueLock);
      fWorkQueue.push_back(std::move(job));
    }
    fWakeSignal->Set();
  }

  void AbortDirectory(int32_t aLibId) {
    {
      std::lock_guard g(fQueueLock);
      std::erase_if(fQueue, [&](const auto& f) { return f->LibId == aLibId; });
    }
    std::lock_guard g(fWorkQueueLock);
    std::erase_if(fWorkQueue, [&](const auto& f) { return f->LibId == aLibId && !f->Has(ujfSingleFile); });
  }

  uint32_t FilesFound() const { return fDebugCount.load(); }

 protected:
  void TerminatedSet() override { fWakeSignal->Set(); }

  void Execute() override {
    while (!CheckTerminated()) {
      if (!fWakeSignal->Wait() || CheckTerminated()) break;
      ++fCycleId;
      fPacketCounter = 0;
      while (HasWork() && !CheckTerminated()) {
        TakeRoot();
        fStartTime = platform::TickMs();
        WalkWorkQueue();
      }
      // Also when told to stop in the middle: the service waits for the cycle's end.
      SendBatch(true);
    }
  }

 private:
  std::unique_ptr<TUNCLocatorFolder> NewFolder() {
    auto f = std::make_unique<TUNCLocatorFolder>();
    f->Serial = ++fSerial;
    return f;
  }

  bool HasWork() {
    std::lock_guard q(fQueueLock);
    std::lock_guard w(fWorkQueueLock);
    return !fQueue.empty() || !fWorkQueue.empty();
  }

  // Moves the root queued most recently to the front of the work list, checked against the
  // libraries first (outside the locks: the check may wait for the service).
  void TakeRoot() {
    for (;;) {
      uint64_t serial;
      std::string path;
      {
        std::lock_guard q(fQueueLock);
        if (fQueue.empty()) return;
        serial = fQueue.back()->Serial;
        path = fQueue.back()->Path;
      }
      const std::string real = fCheck(path);
      std::lock_guard q(fQueueLock);
      std::lock_guard w(fWorkQueueLock);
      if (fQueue.empty() || fQueue.back()->Serial != serial) continue;  // aborted meanwhile
      std::unique_ptr<TUNCLocatorFolder> root = std::move(fQueue.back());
      fQueue.pop_back();
      if (real.empty()) {
        LogWarning("Refused to walk a folder outside the registered libraries: " + path);
        root->Refused = true;
      }
      fWorkQueue.push_front(std::move(root));
      return;
    }
  }

  // Single-file jobs whose paths have not been checked yet; checked outside the lock.
  void CheckSingleFiles() {
    std::vector<std::pair<uint64_t, std::string>> unchecked;
    {
      std::lock_guard w(fWorkQueueLock);
      for (const auto& f : fWorkQueue)
        if (f->Has(ujfSingleFile) && !f->Checked) unchecked.emplace_back(f->Serial, f->Path);
    }
    for (auto& [serial, path] : unchecked) {
      bool ok = true;
      for (const std::string& part : SplitPair(path))
        if (fCheck(part).empty()) ok = false;
      std::lock_guard w(fWorkQueueLock);
      for (auto& f : fWorkQueue)
        if (f->Serial == serial) {
          f->Checked = true;
          f->Refused = !ok;
          if (!ok) LogWarning("Refused to examine a file outside the registered libraries: " + path);
        }
    }
  }

  void WalkWorkQueue() {
    for (;;) {
      if (CheckTerminated()) return;
      CheckSingleFiles();
      std::lock_guard w(fWorkQueueLock);
      if (fWorkQueue.empty()) return;
      CheckCommit(false);
      auto it = std::find_if(fWorkQueue.begin(), fWorkQueue.end(), [](const auto& f) {
        return !f->Has(ujfScanned) && (!f->Has(ujfSingleFile) || f->Checked);
      });
      if (it == fWorkQueue.end()) {
        const bool unchecked = std::any_of(fWorkQueue.begin(), fWorkQueue.end(),
                                           [](const auto& f) { return !f->Has(ujfScanned); });
        if (!unchecked) CheckCommit(true);
        continue;
      }
      if ((*it)->Has(ujfSingleFile))
        CollectSingleFile(**it);
      else
        ListFolder(it);
    }
  }

  static std::vector<std::string> SplitPair(const std::string& aText) {
    const size_t bar = aText.find('|');
    if (bar == std::string::npos || aText.find('|', bar + 1) != std::string::npos) return {aText};
    return {aText.substr(0, bar), aText.substr(bar + 1)};
  }

  static TUNCLocatorFileEntry EntryOf(const std::string& aFolder, const std::string& aName, uint32_t aTouched,
                                      bool& aFound) {
    TUNCLocatorFileEntry e;
    e.FileName = aName;
    e.Touched = aTouched;
    platform::FileStat st;
    aFound = platform::StatPath(aFolder + aName, st, false) && !st.IsFolder && !st.IsLink;
    if (aFound) {
      e.Created = Seconds(st.Created);
      e.Modified = Seconds(st.Modified);
      e.Size = st.Size;
    }
    return e;
  }

  // Caller holds fWorkQueueLock.
  void CollectSingleFile(TUNCLocatorFolder& aJob) {
    const std::vector<std::string> parts = SplitPair(aJob.Path);
    if (parts.size() == 2) aJob.Path = parts[0];
    TUNCLocatorFile file;
    for (const std::string& p : parts) {
      bool found = false;
      TUNCLocatorFileEntry e;
      if (aJob.Refused) {
        e.FileName = pathparts::ExtractFileName(p);
      } else {
        e = EntryOf(pathparts::ExtractFilePath(p), pathparts::ExtractFileName(p), 0, found);
      }
      file.Entries.push_back(std::move(e));
    }
    aJob.Files.push_back(std::move(file));
    ++fQueueCommitCount;
    aJob.Flags |= ujfScanned;
  }

  // Caller holds fWorkQueueLock. A folder that cannot be listed counts as empty.
  void ListFolder(TUNCLocatorFolderList::iterator aIt) {
    TUNCLocatorFolder& folder = **aIt;
    platform::DirectoryReader reader;
    int error = 0;
    if (folder.Refused || !reader.Open(folder.Path, error)) {
      folder.Flags |= ujfScanned;
      return;
    }
    platform::DirEntry entry;
    while (reader.Next(entry)) {
      if (CheckTerminated()) return;  // stays unlisted
      if (!IsUtf8(entry.Name)) {
        LogWarning("Skipping a name that is not UTF-8 in " + folder.Path);
        continue;
      }
      if (entry.Kind == platform::EntryKind::ekFolder) {
        // Hidden folders are not entered; links are never followed.
        if (!folder.Recursive || entry.Name[0] == '.') continue;
        auto sub = NewFolder();
        sub->Path = folder.Path + entry.Name + "/";
        sub->Folder = entry.Name;
        sub->ParentPath = folder.Path;
        sub->LibId = folder.LibId;
        sub->Recursive = folder.Recursive;
        sub->AllFiles = folder.AllFiles;
        sub->Touched = folder.Touched;
        fWorkQueue.insert(std::next(aIt), std::move(sub));
      } else if (entry.Kind == platform::EntryKind::ekFile) {
        const std::string ext = LowerCaseAscii(pathparts::ExtractFileExt(entry.Name));
        if (!folder.AllFiles && !TFontFormats::Registered(ext)) continue;
        bool found = false;
        TUNCLocatorFile file;
        file.Entries.push_back(EntryOf(folder.Path, entry.Name, folder.Touched, found));
        if (!found) continue;  // gone meanwhile
        if (ext == ".pfm") AddPartner(folder, entry.Name, file);
        folder.Files.push_back(std::move(file));
        ++fQueueCommitCount;
        CheckCommit(false);
      }
    }
    folder.Flags |= ujfScanned;
  }

  // The .pfb of a .pfm: in the folder itself, else in the folder it was found in.
  void AddPartner(const TUNCLocatorFolder& aFolder, const std::string& aPfm, TUNCLocatorFile& aFile) {
    const std::string name = aPfm.substr(0, aPfm.size() - 4) + ".pfb";
    std::string found;
    std::string where = aFolder.Path;
    bool above = false;
    if (!platform::FindFileAnyCase(where, name, found)) {
      where = aFolder.ParentPath;
      if (where.empty() || !platform::FindFileAnyCase(where, name, found)) return;
      above = true;
    }
    bool ok = false;
    TUNCLocatorFileEntry e = EntryOf(where, found, aFolder.Touched, ok);
    // A partner in the folder above is named from the folder of its .pfm, so that the service
    // records (and later asks for) the file where it really is.
    if (above) e.FileName = "../" + found;
    if (ok) aFile.Entries.push_back(std::move(e));
  }

  // Caller holds fWorkQueueLock.
  void CheckCommit(bool aForced) {
    if (!aForced && platform::TickMs() - fStartTime <= kCommitTimeMs && fQueueCommitCount < kCommitFiles) return;
    fDebugCount += fQueueCommitCount;
    SendBatch(false);
    fQueueCommitCount = 0;
    fStartTime = platform::TickMs();
    // Folders listed, sent and empty leave the end of the list.
    while (!fWorkQueue.empty()) {
      const TUNCLocatorFolder& last = *fWorkQueue.back();
      if (!last.Has(ujfScanned) || !last.Has(ujfPreCommit) || !last.Files.empty()) break;
      fWorkQueue.pop_back();
    }
  }

  // Writes the work list (or, for the last batch, "FINS") and hands the bytes on.
  void SendBatch(bool aLast) {
    ++fPacketCounter;
    TBinarySerializer s;
    s.WriteCardinal(fCycleId);
    s.WriteCardinal(fPacketCounter);
    if (aLast) {
      s.WriteInteger(kMarkerFinish);
    } else {
      for (auto& f : fWorkQueue) Serialize(s, *f);
    }
    s.WriteInteger(kMarkerEnd);
    if (fOnDataReady) fOnDataReady(s.AsRawByteString());
  }

  static void Serialize(TBinarySerializer& s, TUNCLocatorFolder& f) {
    if (f.Has(ujfSingleFile)) {
      s.WriteInteger(kMarkerFile);
      s.WriteCardinal(static_cast<uint32_t>(f.LibId));
      s.WriteString(pathparts::ExtractFilePath(f.Path));
    } else {
      s.WriteInteger(kMarkerFolder);
      s.WriteByte(f.Flags);
      s.WriteCardinal(static_cast<uint32_t>(f.LibId));
      s.WriteString(f.Path);
    }
    s.WriteCardinal(f.Has(ujfSingleFile) ? 0 : f.Touched);
    s.WriteInteger(static_cast<int32_t>(f.Files.size()));
    for (const TUNCLocatorFile& file : f.Files) {
      s.WriteInteger(static_cast<int32_t>(file.Entries.size()));
      for (const TUNCLocatorFileEntry& e : file.Entries) {
        s.WriteString(e.FileName);
        s.WriteUInt64(e.Created);
        s.WriteUInt64(e.Modified);
        s.WriteUInt64(e.Size);
        s.WriteCardinal(e.Touched);
      }
    }
    f.Files.clear();
    f.Flags |= ujfPreCommit;
  }

  std::mutex fQueueLock;  // guards fQueue
  TUNCLocatorFolderList fQueue;
  std::mutex fWorkQueueLock;  // guards fWorkQueue and the folders in it
  TUNCLocatorFolderList fWorkQueue;
  // The rest is the worker thread's own.
  uint32_t fQueueCommitCount = 0;
  std::atomic<uint32_t> fDebugCount{0};
  uint64_t fStartTime = 0;
  std::unique_ptr<platform::Event> fWakeSignal;
  TOnDataReady fOnDataReady;
  TPathCheck fCheck;
  uint32_t fCycleId = 0;
  uint32_t fPacketCounter = 0;
  std::atomic<uint64_t> fSerial{0};
};

// ---------------------------------------------------------------------------------------------
// Reading files for the service

// Where a finished read is answered. The node closes it when it goes, so that a request freed
// later (by the pool's garbage collector) answers nobody.
class TUNCLocatorReplyChannel {
 public:
  using TReply = std::function<void(TVMKDSCommand& aSource, const std::string& aData)>;
  explicit TUNCLocatorReplyChannel(TReply aReply) : fReply(std::move(aReply)) {}
  void Reply(TVMKDSCommand& aSource, const std::string& aData) {
    std::lock_guard g(fLock);
    if (fReply) fReply(aSource, aData);
  }
  void Close() {
    std::lock_guard g(fLock);
    fReply = nullptr;
  }

 private:
  std::mutex fLock;  // guards fReply; held while a reply is sent
  TReply fReply;
};

// One "GETR": the packet (one reference), the one or two paths, what was read. Answered exactly
// once (Done), by its job or, when the job never ran, when it is freed.
class TUNCLocatorGrabberRequest {
 public:
  TUNCLocatorGrabberRequest(TVMKDSCommandRef aCommand, int32_t aRequestId, std::string aFile1, std::string aFile2,
                            std::shared_ptr<TUNCLocatorReplyChannel> aChannel)
      : fCommand(std::move(aCommand)), fRequestId(aRequestId), fFile1(std::move(aFile1)), fFile2(std::move(aFile2)),
        fChannel(std::move(aChannel)) {}
  ~TUNCLocatorGrabberRequest() { Done(); }

  const std::string& File1() const { return fFile1; }
  const std::string& File2() const { return fFile2; }
  void SetFile1(std::unique_ptr<uint8_t[]> aData, uint64_t aSize) {
    fFile1Data = std::move(aData);
    fFile1Size = aSize;
    fHave1 = true;
  }
  void SetFile2(std::unique_ptr<uint8_t[]> aData, uint64_t aSize) {
    fFile2Data = std::move(aData);
    fFile2Size = aSize;
    fHave2 = true;
  }

  // The file reply (common/vmkdsapi/payloads/unclocator.h): Cardinal size of file 1 and its bytes
  // (size 0 when unread), Boolean, and when it is true Cardinal size of file 2 and its bytes; in the
  // envelope with the request's id.
  void Done() {
    if (fDone.exchange(true)) return;
    std::string data;
    auto block = [&](const uint8_t* aBytes, uint64_t aSize) {
      TBinarySerializer s;
      s.WriteCardinal(static_cast<uint32_t>(aSize));
      data += s.AsRawByteString();
      if (aSize) data.append(reinterpret_cast<const char*>(aBytes), aSize);
    };
    block(fFile1Data.get(), fHave1 ? fFile1Size : 0);
    TBinarySerializer flag;
    flag.WriteBoolean(fHave1 && fHave2);
    data += flag.AsRawByteString();
    if (fHave1 && fHave2) block(fFile2Data.get(), fFile2Size);
    fFile1Data.reset();
    fFile2Data.reset();
    if (fChannel && fCommand) fChannel->Reply(*fCommand, WriteEnvelope(fRequestId, data, true));
  }

 private:
  TVMKDSCommandRef fCommand;
  int32_t fRequestId;
  std::string fFile1, fFile2;
  std::shared_ptr<TUNCLocatorReplyChannel> fChannel;
  std::unique_ptr<uint8_t[]> fFile1Data, fFile2Data;
  uint64_t fFile1Size = 0, fFile2Size = 0;
  bool fHave1 = false, fHave2 = false;
  std::atomic<bool> fDone{false};
};

class TUNCLocatorGrabberJob final : public TPoolJob {
  VM_CLASS(TUNCLocatorGrabberJob, Exception)
  std::string_view LogTagName() const override { return "UNCLocatorGrabberJob"; }

  TUNCLocatorGrabberJob(std::shared_ptr<TUNCLocatorGrabberRequest> aRequest,
                        std::function<std::string(const std::string&)> aCheck)
      : fRequest(std::move(aRequest)), fCheck(std::move(aCheck)) {}

  void Execute(uint32_t) override {
    try {
      std::unique_ptr<uint8_t[]> data;
      uint64_t size = 0;
      if (!Read(fRequest->File1(), data, size)) return;
      fRequest->SetFile1(std::move(data), size);
      if (fRequest->File2().empty()) return;
      if (!Read(fRequest->File2(), data, size)) return;
      fRequest->SetFile2(std::move(data), size);
    } catch (const std::exception& e) {
      LogDebug(std::string("Reading files for the service failed: ") + e.what());
    }
  }
  void AfterExecute(uint32_t) override { fRequest->Done(); }

 private:
  bool Read(const std::string& aPath, std::unique_ptr<uint8_t[]>& aData, uint64_t& aSize) {
    if (aPath.empty()) return false;
    const std::string real = fCheck(aPath);
    if (real.empty()) {
      LogWarning("Refused to read a file outside the registered libraries: " + aPath);
      return false;
    }
    const platform::ReadResult r = platform::ReadRegularFile(real, kMaxReadSize, aData, aSize);
    if (r != platform::ReadResult::rrOk) LogDebug("Cannot read " + aPath);
    return r == platform::ReadResult::rrOk;
  }

  std::shared_ptr<TUNCLocatorGrabberRequest> fRequest;
  std::function<std::string(const std::string&)> fCheck;
};

// ---------------------------------------------------------------------------------------------
// The provider: the pool and the worker.

class TUNCLocatorProvider {
 public:
  TUNCLocatorProvider(TUNCLocatorWorker::TOnDataReady aOnIndexDataReady, TUNCLocatorWorker::TPathCheck aCheck)
      : fCheck(aCheck) {
    fPool = TThreadEx::Create<TThreadPool>(4u, 0, "TUNCLocatorGrabberPool");
    fPool->SetAutoStart(true);
    fWorker = TThreadEx::Create<TUNCLocatorWorker>(std::move(aOnIndexDataReady), std::move(aCheck));
  }
  // The worker first (it ends its cycle), then the pool, whose waiting requests are answered as
  // unreadable when they are freed.
  ~TUNCLocatorProvider() {
    fWorker.reset();
    fPool->Shutdown();
    fPool.reset();
  }

  bool IndexDirectory(const std::string& aPath, bool aRecursive, bool aAllFiles, int32_t aLibId) {
    fWorker->IndexDirectory(aPath, aRecursive, aAllFiles, aLibId);
    return true;
  }
  bool IndexFile(const std::string& aPath, int32_t aRequestId) {
    fWorker->IndexFile(aPath, aRequestId);
    return true;
  }
  void AbortDirectory(int32_t aLibId) { fWorker->AbortDirectory(aLibId); }
  void GetResources(std::shared_ptr<TUNCLocatorGrabberRequest> aRequest) {
    fPool->RunJobDirect(new TUNCLocatorGrabberJob(std::move(aRequest), fCheck));
  }

 private:
  TUNCLocatorWorker::TPathCheck fCheck;
  std::unique_ptr<TThreadPool> fPool;
  std::unique_ptr<TUNCLocatorWorker> fWorker;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The node

class TGlintUNCLocatorNode final : public TGlintVMKDSClientNode, public IGlintUNCLocator {
  VM_CLASS(TGlintUNCLocatorNode, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.UNCLocator"; }
  GLINT_REFCOUNTING

  explicit TGlintUNCLocatorNode(TVMKDSCommandRouter& aRouter)
      : TGlintVMKDSClientNode("examplenode", "UNCL", aRouter),
        fLibraries([this](int32_t aId) { return RequestLibraries(aId); }),
        fChannel(std::make_shared<TUNCLocatorReplyChannel>(
            [this](TVMKDSCommand& aSource, const std::string& aData) { SendReply(aSource, aData); })) {
    fModule = std::make_unique<TUNCLocatorProvider>(
        [this](const std::string& aBatch) { SendToService(kUNCLocatorDataCommand, aBatch); },
        [this](const std::string& aPath) { return fLibraries.Allowed(aPath); });
    fLibraries.Prefetch();
    SendToService(kUNCRoleCommand);
  }
  // The worker ends its cycle (the service hears "FINS") before the node leaves the router.
  ~TGlintUNCLocatorNode() override {
    fLibraries.Close();
    std::unique_ptr<TUNCLocatorProvider> module;
    {
      std::unique_lock g(fModuleLock);
      module = std::move(fModule);
    }
    module.reset();
    fChannel->Close();
    Detach();
  }

  void RecvCommand(TVMKDSCommand& aCommand) override {
    std::shared_lock g(fModuleLock);
    if (!fModule) return;  // going away
    const uint32_t code = aCommand.CommandSig();
    const std::string_view bytes = PayloadBytes(aCommand);
    if (code == kUNCIndexDirectoryCommand || code == kUNCIndexFileCommand) {
      TUNCRequestHeader header;
      std::string path;
      if (!ReadUNCRequest(bytes, header, path)) {
        LogWarning("Dropped a locator request shorter than its path");
        return;
      }
      if (code == kUNCIndexDirectoryCommand)
        fModule->IndexDirectory(path, header.Flag2 != 0, header.Flag1 != 0, static_cast<int32_t>(header.Number));
      else
        fModule->IndexFile(path, static_cast<int32_t>(header.Number));
    } else if (code == kUNCAbortCommand) {
      if (bytes.size() < 4) return;
      uint32_t id = 0;
      std::memcpy(&id, bytes.data(), 4);
      fModule->AbortDirectory(static_cast<int32_t>(id));
    } else if (code == kUNCGetResourcesCommand) {
      HandleGetResources(aCommand);
    } else if (code == kUNCRoleCommand) {
      LogDebug("Service is telling me i'm responsible for UNC locating !");
    } else if (code == kLibraryListCommand) {
      HandleLibraryList(aCommand);
    } else {
      CommandNotHandled(aCommand);
    }
  }

 private:
  bool RequestLibraries(int32_t aRequestId) {
    if (Detached() || aRequestId <= 0) return false;
    const std::string data = WritePayload(TLibraryListRequestPayload{aRequestId});
    TVMKDSCommandRef packet = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(data.data(), data.size()));
    packet->SetDestNID(MakeSignature("LIBM"));
    packet->SetDestCID(0);
    return SendEx(kLibraryListCommand, *packet) != 0;
  }

  // LIST: the envelope holds the library entries as a result set in transfer form; the column
  // "path" holds each library's folder.
  void HandleLibraryList(TVMKDSCommand& aCommand) {
    TRequestEnvelope envelope;
    if (!ReadEnvelope(aCommand, envelope)) {
      LogWarning("Dropped a library list shorter than its byte count");
      return;
    }
    std::vector<std::string> folders;
    try {
      folders = LibraryFoldersOf(envelope.Data);
    } catch (const std::exception& e) {
      LogWarning(std::string("Dropped a library list that cannot be read: ") + e.what());
      return;
    }
    fLibraries.ListArrived(envelope.RequestId, folders);
  }


  // GETR: envelope with the request id; its data an Integer count and one or two texts.
  void HandleGetResources(TVMKDSCommand& aCommand) {
    TRequestEnvelope envelope;
    if (!ReadEnvelope(aCommand, envelope)) {
      LogWarning("Dropped a file request shorter than its byte count");
      return;
    }
    std::string file1, file2;
    try {
      TBinaryDeSerializer d(envelope.Data);
      const int32_t count = d.ReadInteger();
      if (count >= 1) file1 = d.ReadString();
      if (count >= 2) file2 = d.ReadString();
    } catch (const std::exception& e) {
      // Answered as unreadable.
      LogWarning(std::string("A file request that cannot be read: ") + e.what());
      file1.clear();
      file2.clear();
    }
    auto request = std::make_shared<TUNCLocatorGrabberRequest>(TVMKDSCommandRef::Share(&aCommand),
                                                               envelope.RequestId, file1, file2, fChannel);
    fModule->GetResources(std::move(request));
  }

  void SendReply(TVMKDSCommand& aSource, const std::string& aData) {
    if (Detached()) return;
    TVMKDSCommandRef packet = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(aData.data(), aData.size()));
    Reply(kUNCGetResourcesCommand, aSource, *packet);
  }

  TUNCLocatorLibraries fLibraries;
  std::shared_ptr<TUNCLocatorReplyChannel> fChannel;
  std::shared_mutex fModuleLock;  // guards fModule: held shared by every delivery
  std::unique_ptr<TUNCLocatorProvider> fModule;
};

}  // namespace vm

VM_GLINT_NODE_UNIT(glint_nodes_unclocator, vm::TGlintUNCLocatorNode, vm::IGlintUNCLocator, vm::IID_IGlintUNCLocator)
