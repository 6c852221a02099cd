#include "service/fontlocators/filesystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "common/filesystem.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/strings.h"
#include "platform/clock.h"
#include "platform/direntries.h"
#include "platform/peerfile.h"
#include "service/fontformats/fontformats.h"
#include "service/kerndale/cyclemanager.h"

// The formats whose extensions the provider takes are kept in every program that has it.
VM_USE_INITIALIZER_UNIT(fontformats_truetype)
VM_USE_INITIALIZER_UNIT(fontformats_opentype)
VM_USE_INITIALIZER_UNIT(fontformats_collection)
VM_USE_INITIALIZER_UNIT(fontformats_postscript)
VM_USE_INITIALIZER_UNIT(fontformats_raster)

namespace vm {

bool IsRegisteredFontExtension(const std::string& aExtension) {
  // Asked once per file: remember the answers per thread.
  thread_local std::map<std::string, bool> known;
  if (auto it = known.find(aExtension); it != known.end()) return it->second;
  if (known.size() > 256) known.clear();
  bool& answer = known[aExtension];
  answer = false;
  TFontFormats::TRegisteredClassList classes;
  TFontFormats::RegisteredClasses(&classes);
  for (const auto& c : classes)
    if (c.Class != nullptr && c.Class->IsKnownFileExtension && c.Class->IsKnownFileExtension(aExtension))
      answer = true;
  return answer;
}

namespace {

// The length of the well-formed UTF-8 sequence at aText[aAt], or 0 when none begins there.
size_t Utf8SequenceAt(std::string_view aText, size_t aAt) {
  const auto c = static_cast<unsigned char>(aText[aAt]);
  size_t n = 0;
  char32_t cp = 0;
  if (c < 0x80) {
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    n = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 3;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (aAt + n >= aText.size()) return 0;
  for (size_t k = 1; k <= n; ++k) {
    const auto cc = static_cast<unsigned char>(aText[aAt + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n + 1;
}

}  // namespace

bool IsValidUtf8(std::string_view aText) {
  for (size_t i = 0; i < aText.size();) {
    const size_t n = Utf8SequenceAt(aText, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string DisplayFileName(std::string_view aName) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < aName.size();) {
    const size_t n = Utf8SequenceAt(aName, i);
    if (n > 0) {
      out.append(aName.substr(i, n));
      i += n;
      continue;
    }
    const auto c = static_cast<unsigned char>(aName[i++]);
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
  }
  return out;
}

namespace {

uint32_t Clamp32(int64_t aValue) {
  if (aValue <= 0) return 0;
  return static_cast<uint32_t>(std::min<int64_t>(aValue, 0xFFFFFFFF));
}

void FillFromStat(TResourceInformation& aRes, const platform::FileStat& aStat) {
  aRes.fCreated = Clamp32(aStat.Created);
  aRes.fModified = Clamp32(aStat.Modified);
  aRes.fSize = static_cast<uint32_t>(aStat.Size & 0xFFFFFFFFu);
}

}  // namespace

TFileSystemProvider::TFileSystemProvider(TFontLocator& aLocator, TMREWSynchronizer* aSync)
    : TAbstractFontLocatorProvider(aLocator, aSync, kClassName) {}

TFileSystemProvider::~TFileSystemProvider() { TerminateAndWait(); }

bool TFileSystemProvider::CanLocate(const std::string& aPath) {
  const std::string first = aPath.substr(0, aPath.find('|'));
  platform::FileStat st;
  return platform::StatPath(first, st);
}

bool TFileSystemProvider::GetResources(TFontIndexData& aIndexData) {
  for (auto& res : aIndexData.fResInfo) {
    if (res->fSize > kMaxReadSize || res->fNameNotUtf8) continue;
    const std::string path = res->fPathInfo.Path + res->fPathInfo.FullName;
    if (aIndexData.fReadAs) {
      // A folder a client asked for: read with that user's rights, never the service's.
      std::string contents, why;
      if (platform::ReadFileAsUser(path, *aIndexData.fReadAs, kMaxReadSize, contents, why)) {
        res->SetData(contents.data(), static_cast<uint32_t>(contents.size()));
      } else if (why != std::strerror(ENOENT) && why.find("larger than") == std::string::npos) {
        LogWarning("Not reading %s: user %d may not read it (%s)", {path, *aIndexData.fReadAs, why});
        aIndexData.fNotAccessible = true;
      }
      continue;
    }
    std::unique_ptr<uint8_t[]> data;
    uint64_t size = 0;
    switch (platform::ReadRegularFile(path, kMaxReadSize, data, size)) {
      case platform::ReadResult::rrOk:
        res->SetData(std::move(data), static_cast<uint32_t>(size));
        break;
      case platform::ReadResult::rrDenied:
        // Present but refused: recorded as not accessible.
        aIndexData.fNotAccessible = true;
        break;
      default:
        // Vanished, grown too large, or no longer a plain file (a pipe is never waited on): left
        // without contents.
        break;
    }
  }
  return true;
}

TFontLocatorFolder* TFileSystemProvider::NextUnscanned() {
  for (TFontLocatorFolder* item = fWorkQueue.Last(); item != nullptr;
       item = static_cast<TFontLocatorFolder*>(item->Prev()))
    if (!item->Has(jfScanned)) return item;
  return nullptr;
}

void TFileSystemProvider::Execute() {
  while (!CheckTerminated()) {
    if (fStatus != nullptr) fStatus->SetActive(false);
    if (!fWakeSignal->Wait() || CheckTerminated()) break;
    if (fStatus != nullptr) fStatus->SetActive(true);
    fDirtyPaths = false;
    for (;;) {
      if (CheckTerminated()) break;
      {
        std::lock_guard g1(fQueueLock);
        std::lock_guard g2(fWorkQueueLock);
        if (fQueue.Count() == 0 && fWorkQueue.Count() == 0) break;
        ApplyAborts();
        if (TFontLocatorFolder* request = fQueue.Pop()) fWorkQueue.Insert(request);
      }
      fStartTime = platform::TickMs();
      while (!CheckTerminated()) {
        std::lock_guard g(fWorkQueueLock);
        if (fWorkQueue.Count() == 0) break;
        try {
          ApplyAborts();
          CheckCommit(false);
          TFontLocatorFolder* item = NextUnscanned();
          if (item == nullptr) {
            CheckCommit(true);
            if (NextUnscanned() == nullptr && fWorkQueue.Count() > 0) {
              // Everything is listed but something could not complete (a commit that keeps
              // failing): drop what is left rather than spin.
              bool progress = false;
              for (TFontLocatorFolder* i = fWorkQueue.First(); i != nullptr;
                   i = static_cast<TFontLocatorFolder*>(i->Next()))
                if (CanCommitItem(*i)) progress = true;
              if (!progress) fWorkQueue.Clear();
            }
            continue;
          }
          if (item->Has(jfShowStatus) && fStatus != nullptr) fStatus->SetShowStatus(true);
          if (item->Has(jfSingleFile))
            ScanSingleFile(*item);
          else
            ScanFolder(*item);
        } catch (const std::exception& e) {
          // Reported, and the thread goes on with the next item.
          LogError("Execute: %s", {e.what()});
          if (TFontLocatorFolder* item = NextUnscanned()) DropFailedItem(*item);
        }
      }
    }
  }
  if (fStatus != nullptr) fStatus->SetActive(false);
}

void TFileSystemProvider::ScanFolder(TFontLocatorFolder& aItem) {
  platform::DirectoryReader reader;
  int error = 0;
  if (!reader.Open(aItem.fPath, error)) {
    LogWarning("Cannot list %s (error %d)", {aItem.fPath, error});
    if (aItem.fParent == nullptr) MarkRootUnavailable(aItem);
    aItem.AddFlags(jfScanned);
    return;
  }
  // Type 1 outline files go with their metrics file, beside them or in a sub-folder; only those
  // without one are taken on their own (the indexer says what is missing), once the folder and
  // its sub-folders are known.
  std::vector<std::string> outlines, folders;
  // A folder a client asked for is walked as far as that user may read it: the folder itself and
  // every entry are checked with the user's rights (one child process for the folder), and what
  // the user may not read is neither walked nor read, and is reported with the reason.
  std::vector<platform::DirEntry> listed;
  std::vector<int> refusals;
  if (aItem.fReadAs) {
    for (platform::DirEntry e; reader.Next(e);) {
      if (CheckTerminated()) return;
      if (e.Kind == platform::EntryKind::ekFolder || e.Kind == platform::EntryKind::ekFile) listed.push_back(e);
    }
    std::vector<std::string> names;
    std::vector<bool> isFolder;
    for (const auto& e : listed) {
      names.push_back(e.Name);
      isFolder.push_back(e.Kind == platform::EntryKind::ekFolder);
    }
    std::string why;
    bool missing = false;
    if (!platform::CheckFolderEntriesAsUser(aItem.fPath, *aItem.fReadAs, names, isFolder, refusals, why, missing)) {
      LogWarning("Not walking %s: user %d may not read it (%s)", {aItem.fPath, *aItem.fReadAs, why});
      if (aItem.fParent == nullptr) MarkRootUnavailable(aItem);
      aItem.AddFlags(jfScanned);
      return;
    }
  }
  size_t next = 0;
  platform::DirEntry entry;
  auto nextEntry = [&]() -> bool {
    if (!aItem.fReadAs) return reader.Next(entry);
    if (next >= listed.size()) return false;
    entry = listed[next++];
    return true;
  };
  while (nextEntry()) {
    if (CheckTerminated()) return;
    if (entry.Kind == platform::EntryKind::ekLink) continue;  // never followed, as reparse points
    const int refusal = aItem.fReadAs ? refusals[next - 1] : 0;
    const bool utf8 = IsValidUtf8(entry.Name);
    if (!utf8 && entry.Kind != platform::EntryKind::ekFile) {
      // A folder's path is stored for every file below it: one that cannot be stored is not walked.
      LogWarning("Skipping a folder whose name is not UTF-8 in %s", {aItem.fPath});
      continue;
    }
    if (entry.Kind == platform::EntryKind::ekFolder) {
      if (entry.Name[0] == '.' || !aItem.fRecursive) continue;
      if (refusal != 0) {
        LogWarning("Not walking %s%s/: user %d may not read it (%s)",
                   {aItem.fPath, entry.Name, *aItem.fReadAs, std::string(std::strerror(refusal))});
        continue;
      }
      auto* child = new TFontLocatorFolder(&aItem, entry.Name);
      child->fTouched = aItem.fTouched;
      child->fReadAs = aItem.fReadAs;
      folders.push_back(child->fPath);
      fWorkQueue.AddAfter(&aItem, child);
      ++fFolderCommitCount;
    } else if (entry.Kind == platform::EntryKind::ekFile) {
      const std::string ext = LowerCaseAscii(pathparts::ExtractFileExt(entry.Name));
      if (refusal != 0) {
        if (aItem.fAllFiles || IsRegisteredFontExtension(ext) || (utf8 && IsPostScriptOutlineName(entry.Name))) {
          LogWarning("Not reading %s%s: user %d may not read it (%s)",
                     {aItem.fPath, DisplayFileName(entry.Name), *aItem.fReadAs, std::string(std::strerror(refusal))});
          AddListedFile(aItem, entry.Name, utf8, false);
        }
      } else if (utf8 && IsPostScriptOutlineName(entry.Name)) {
        outlines.push_back(entry.Name);
      } else if (aItem.fAllFiles || IsRegisteredFontExtension(ext)) {
        AddListedFile(aItem, entry.Name, utf8);
      }
    } else {
      continue;  // devices, pipes, sockets
    }
    CheckCommit(false);
  }
  for (const std::string& outline : outlines) {
    if (CheckTerminated()) return;
    std::string metrics;
    bool paired = FindPostScriptMetrics(aItem.fPath, outline, metrics);
    for (size_t i = 0; !paired && i < folders.size(); ++i) paired = FindPostScriptMetrics(folders[i], outline, metrics);
    if (paired) continue;
    AddListedFile(aItem, outline, true);
    CheckCommit(false);
  }
  aItem.AddFlags(jfScanned);
}

void TFileSystemProvider::AddListedFile(TFontLocatorFolder& aItem, const std::string& aName, bool aUtf8,
                                        bool aReadable) {
  auto data = std::make_unique<TFontIndexData>(GrabProc());
  data->fTouchTime = aItem.fTouched;
  data->fReadAs = aItem.fReadAs;
  auto res = std::make_unique<TResourceInformation>();
  // A name that is not UTF-8 is listed under its display form and never read: the indexer
  // records the file as an invalid resource with that reason.
  res->fPathInfo = TPathInfo::FromPath(aItem.fPath, aUtf8 ? aName : DisplayFileName(aName));
  res->fNameNotUtf8 = !aUtf8;
  res->fFileUpName = res->fPathInfo.FullNameUpperCase();
  if (!aReadable) {
    // Listed, but the user it is read for may not read it: recorded as not accessible, and
    // nothing of it (not even its size) is taken.
    data->fNotAccessible = true;
    data->fResInfo.push_back(std::move(res));
    aItem.AddFile(std::move(data));
    if (fStatus != nullptr) fStatus->AddFileFound();
    ++fQueueCommitCount;
    return;
  }
  platform::FileStat st;
  if (platform::StatPath(aItem.fPath + aName, st, false)) FillFromStat(*res, st);
  data->fResInfo.push_back(std::move(res));
  if (aUtf8 && IsPostScriptMetricsName(aName)) AddPostScriptPartner(aItem, *data, aName);
  aItem.AddFile(std::move(data));
  if (fStatus != nullptr) fStatus->AddFileFound();
  ++fQueueCommitCount;
}

void TFileSystemProvider::AddPostScriptPartner(TFontLocatorFolder& aItem, TFontIndexData& aIndexData,
                                               const std::string& aName) {
  std::string folder = aItem.fPath, found;
  bool ok = FindPostScriptOutline(folder, aName, found);
  if (!ok && aItem.fParent != nullptr) {
    folder = aItem.fParent->fPath;
    ok = FindPostScriptOutline(folder, aName, found);
  }
  if (!ok) return;
  platform::FileStat st;
  if (!platform::StatPath(folder + found, st)) return;
  auto res = std::make_unique<TResourceInformation>();
  res->fPathInfo = TPathInfo::FromPath(folder + found);
  res->fFileUpName = res->fPathInfo.FullNameUpperCase();
  FillFromStat(*res, st);
  aIndexData.fResInfo.push_back(std::move(res));
  aIndexData.fTouchTime = aItem.fTouched;
}

void TFileSystemProvider::AddResource(TFontIndexData& aIndexData, const std::string& aPath) {
  auto res = std::make_unique<TResourceInformation>();
  res->fPathInfo = TPathInfo::FromPath(aPath);
  res->fFileUpName = res->fPathInfo.FullNameUpperCase();
  platform::FileStat st;
  if (platform::StatPath(aPath, st) && !st.IsFolder) {
    FillFromStat(*res, st);
  } else {
    aIndexData.fNotAccessible = true;
    TExceptionHandler::StoreInfo("TFileSystemProvider.AddResource " + std::to_string(platform::TickMs()),
                                 "vResourceInformation.Size: " + std::to_string(res->fSize));
  }
  aIndexData.fResInfo.push_back(std::move(res));
}

void TFileSystemProvider::ScanSingleFile(TFontLocatorFolder& aItem) {
  auto data = std::make_unique<TFontIndexData>(GrabProc());
  if (fStatus != nullptr) fStatus->AddFileFound();
  ++fQueueCommitCount;
  const size_t bar = aItem.fPath.find('|');
  AddResource(*data, aItem.fPath.substr(0, bar));
  if (bar != std::string::npos) AddResource(*data, aItem.fPath.substr(bar + 1));
  aItem.AddFile(std::move(data));
  aItem.AddFlags(jfScanned);
}

}  // namespace vm

VM_FONT_LOCATOR_PROVIDER_UNIT(fontlocators_filesystem, vm::TFileSystemProvider)
