#pragma once
// The session client's side of the font operator's work lists (node OPER): the remote
// font-operation list and its wire form, the places the client may write and delete in, and the
// processors of the load, unload, save and delete lists (clientlib/glint/nodes/fontoperator.cpp).
//
// Wire form of a work list (tagged values): item count, then per item the service's font id,
// status, flags (fifSaveResource: the item carries data), old path, new path, and with data the
// number of blocks (1 or 2) and per block its target path, byte count (read as 64 bits) and bytes.
// The answer carries the first five values of each item only.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "clientlib/glintapi/fontoperator.h"
#include "common/utils/exceptions.h"
#include "platform/filesync.h"
#include "platform/sessionfonts.h"

namespace vm {

struct TRemoteFontOpItem {
  int32_t fFontOpId = 0;
  int32_t fStatus = 0;
  uint16_t fOpFlags = 0;
  std::string fOldPath, fNewPath;
  std::string fPath1, fPath2;
  int64_t fSize1 = 0, fSize2 = 0;
  std::string fBlob1, fBlob2;
};

// Reads a work list. False when the data ended early or held a value of the wrong type; the items
// read completely so far are kept.
bool DeSerializeRemoteFontOpList(std::string_view aData, std::vector<TRemoteFontOpItem>& aItems);
// The answer: per item id, status, flags, old and new path (never any data).
std::string SerializeRemoteFontOpList(const std::vector<TRemoteFontOpItem>& aItems);

// Where the session client writes and deletes files for the service: the session font folder,
// the service's vault cache and the folders of the registered libraries.
class TAllowedPlaces {
 public:
  // aLibraries: the data of the service's library list (LIBM LIST: a result set whose column 1 is
  // the folder); unreadable data leaves the libraries out. aVaultCache: VaultCacheFolder(), read
  // beforehand.
  TAllowedPlaces(std::string_view aLibraries, const std::string& aVaultCache);
  // aPath's canonical form (symbolic links resolved, so that a link cannot lead out) when it lies
  // inside one of the places; empty otherwise (also for a relative path).
  std::string Check(const std::string& aPath) const;
  // The service's cache of files taken out of its vault: the registry value "CachePath" of its
  // key, else "Velmora Kerndale/cache/" in the public folder. Reads the machine hive, which the
  // service may hold while it waits for a work list's answer: read it before, never while, one is
  // processed.
  static std::string VaultCacheFolder();

 private:
  void Add(const std::string& aFolder);
  std::vector<std::filesystem::path> fRoots;
};

// ---------------------------------------------------------------------------------------------
// The processors of the work lists

namespace glintdetail {

inline std::vector<std::string> PairParts(const std::string& aPath) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t bar = aPath.find('|', start);
    std::string part = aPath.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (!part.empty()) parts.push_back(std::move(part));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return parts;
}

// True when something (a link counts itself) is at aPath.
inline bool Exists(const std::string& aPath) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(aPath, ec));
}

}  // namespace glintdetail

// QLOD and QUNL: loads and unloads session fonts.
class TGlintFontLoader : public TObjectEx {
 public:
  std::string_view LogTagName() const override { return "GlintFontLoader"; }

  // aPlaces may be null when no item deletes a file.
  bool Process(std::vector<TRemoteFontOpItem>& aQueue, const TAllowedPlaces* aPlaces) {
    bool changed = false;
    for (auto& item : aQueue) {
      const uint16_t flags = item.fOpFlags;
      item.fOpFlags = 0;
      if (flags & fifUnload) {
        changed = true;
        // A path loaded several times is unloaded as often (at most 11 times).
        std::string error;
        bool ok = true;
        for (int i = 0; i < 11; ++i) {
          bool wasLoaded = false;
          if (!platform::RemoveSessionFont(item.fOldPath, wasLoaded, error)) {
            ok = false;
            break;
          }
          if (!wasLoaded) break;
        }
        if (ok) {
          item.fOpFlags |= fifUnload;
        } else {
          LogError("Unloading \"" + item.fOldPath + "\" failed: " + error);
          item.fStatus = kWorkItemUnloadFailed;
        }
        if (flags & fifDeleteFromDiskUser) DeleteUserFile(item, aPlaces);
      }
      if (flags & fifLoad) {
        changed = true;
        int faces = 0;
        std::string error;
        if (platform::AddSessionFont(item.fNewPath, faces, error) && faces > 0) {
          item.fOpFlags |= fifLoad;
        } else {
          LogError("Loading \"" + item.fNewPath + "\" failed: " + error);
          item.fStatus = kWorkItemLoadFailed;
        }
      }
    }
    return changed;
  }

 private:
  void DeleteUserFile(TRemoteFontOpItem& aItem, const TAllowedPlaces* aPlaces) {
    for (const auto& part : glintdetail::PairParts(aItem.fOldPath)) {
      const std::string path = aPlaces ? aPlaces->Check(part) : std::string();
      if (path.empty()) {
        LogWarning("Refusing to delete \"" + part + "\": it lies outside the libraries, the session fonts and the cache");
        aItem.fStatus = kWorkItemDeleteAccessDenied;
        continue;
      }
      DeleteFileTryAgain(path);
    }
  }

 public:
  // Deletes aFileName, trying three times; a missing file counts as deleted.
  bool DeleteFileTryAgain(const std::string& aFileName) {
    if (!glintdetail::Exists(aFileName)) return true;
    for (int attempt = 1; attempt <= 3; ++attempt) {
      int err = 0;
      if (platform::RemoveFileIfPresent(aFileName, err)) return true;
      LogError("Failed " + std::to_string(attempt) + "! to delete file \"" + aFileName + "\": " + std::strerror(err));
    }
    return false;
  }
};

// QSAV: writes the files the service could not write itself.
class TGlintFontSaver : public TObjectEx {
 public:
  std::string_view LogTagName() const override { return "GlintFontSaver"; }

  void Process(std::vector<TRemoteFontOpItem>& aQueue, const TAllowedPlaces& aPlaces) {
    for (auto& item : aQueue) {
      const uint16_t flags = item.fOpFlags;
      item.fOpFlags = 0;
      if (!(flags & fifSaveResource)) continue;
      const std::string first = aPlaces.Check(item.fPath1);
      const bool firstExisted = !first.empty() && glintdetail::Exists(first);
      Save(item, item.fPath1, item.fBlob1, item.fSize1, aPlaces);
      if (item.fStatus == 0 && !item.fPath2.empty()) {
        Save(item, item.fPath2, item.fBlob2, item.fSize2, aPlaces);
        // A pair is written whole or not at all: a first file this list made goes again.
        int err = 0;
        if (item.fStatus != 0 && !firstExisted && !platform::RemoveFileIfPresent(first, err))
          LogError("Could not remove \"" + first + "\" after its pair failed: " + std::strerror(err));
      }
      item.fBlob1.clear();
      item.fBlob2.clear();
    }
  }

 private:
  // Writes the block through a temporary file renamed into place, replacing the file. A refused
  // place and a denied write answer 12; any other failure 20 (the copy failed).
  void Save(TRemoteFontOpItem& aItem, const std::string& aPath, const std::string& aBlob, int64_t aSize,
            const TAllowedPlaces& aPlaces) {
    const std::string path = aPlaces.Check(aPath);
    if (path.empty()) {
      LogWarning("Refusing to write \"" + aPath + "\": it lies outside the libraries, the session fonts and the cache");
      aItem.fStatus = kWorkItemDeleteAccessDenied;
      return;
    }
    if (aSize != static_cast<int64_t>(aBlob.size())) {
      LogError("The data for \"" + aPath + "\" does not have its stated size");
      aItem.fStatus = kWorkItemCopyUnknown;
      return;
    }
    int err = 0;
    if (platform::WriteFileDurably(path, aBlob, err)) return;
    LogError("Saving \"" + path + "\" failed: " + std::strerror(err));
    aItem.fStatus = (err == EACCES || err == EPERM || err == EROFS) ? kWorkItemDeleteAccessDenied : kWorkItemCopyUnknown;
  }
};

// QDEL: deletes the files the service could not delete itself.
class TGlintFontDeleter : public TObjectEx {
 public:
  std::string_view LogTagName() const override { return "GlintFontDeleter"; }

  void Process(std::vector<TRemoteFontOpItem>& aQueue, const TAllowedPlaces& aPlaces) {
    for (auto& item : aQueue) {
      const uint16_t flags = item.fOpFlags;
      item.fOpFlags = 0;
      if (!(flags & fifDeleteFromDisk)) continue;
      bool allDone = true;
      for (const auto& part : glintdetail::PairParts(item.fOldPath)) {
        const std::string path = aPlaces.Check(part);
        if (path.empty()) {
          LogWarning("Refusing to delete \"" + part + "\": it lies outside the libraries, the session fonts and the cache");
          item.fStatus = kWorkItemDeleteAccessDenied;
          allDone = false;
          continue;
        }
        int err = 0;
        if (platform::RemoveFileIfPresent(path, err)) continue;
        LogError("Deleting \"" + path + "\" failed: " + std::strerror(err));
        item.fStatus = (err == EACCES || err == EPERM || err == EROFS) ? kWorkItemDeleteAccessDenied : kWorkItemDeleteUnknown;
        allDone = false;
      }
      if (allDone) item.fOpFlags |= fifDeleteFromDisk;
    }
  }
};

}  // namespace vm
