#pragma once
// The work items of a locator provider: folder items (a folder being listed and committed, or one
// file or file pair asked for singly) holding file items, each file item holding one index data.
//
// A folder item owns its file items and, through them, their index data; committing moves the
// index data out and frees the file items. Folder items live in the provider's work queue, a
// sub-folder directly behind its parent, so that a parent always sits nearer the head than its
// descendants and is freed after them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/lists/linkedlist.h"
#include "service/kerndale/fontindexer/indexdata.h"

namespace vm {

// TFontLocatorJobFlags, one byte.
enum TFontLocatorJobFlag : uint8_t {
  jfScanned = 0x01,
  jfSingleFile = 0x02,
  jfPreCommit = 0x04,
  jfCommitted = 0x08,
  jfFlagAvailableSet = 0x10,
  jfSubFolderFlagAvailableSet = 0x20,
  jfShowStatus = 0x40,
};
using TFontLocatorJobFlags = uint8_t;

class TFontLocatorFolder;

class TFontLocatorFile : public TLinkedListItem {
  VM_CLASS(TFontLocatorFile, ELinkedListException)
  TFontLocatorFile(TFontLocatorFolder* aFolder, std::unique_ptr<TFontIndexData> aData)
      : fData(std::move(aData)), fFolder(aFolder) {}

  TFontLocatorFolder* Folder() const { return fFolder; }

  std::unique_ptr<TFontIndexData> fData;
  TFontLocatorFolder* fFolder;
};

using TFontLocatorFileList = TLinkedList<TFontLocatorFile>;

class TFontLocatorFolder : public TLinkedListItem {
  VM_CLASS(TFontLocatorFolder, ELinkedListException)
  // A root (aParent null: fPath = aFolder as given) or a sub-folder of aParent named aFolder.
  TFontLocatorFolder(TFontLocatorFolder* aParent, const std::string& aFolder);
  // A single-file item: one path, or two joined by "|".
  static std::unique_ptr<TFontLocatorFolder> CreateSingleFile(const std::string& aFileName);
  ~TFontLocatorFolder() override;

  void FoundSubFolder();
  void SubFolderFlagAvailable();
  void FlagAvailable();
  void SetFlags(TFontLocatorJobFlags aValue);
  TFontLocatorJobFlags Flags() const { return fFlags; }
  bool Has(TFontLocatorJobFlag aFlag) const { return (fFlags & aFlag) != 0; }
  void AddFlags(TFontLocatorJobFlags aFlags) { SetFlags(static_cast<TFontLocatorJobFlags>(fFlags | aFlags)); }
  void AddFile(std::unique_ptr<TFontIndexData> aIndexData);
  int32_t FileCount() const { return fFiles.Count(); }
  TFontLocatorFileList& Files() { return fFiles; }
  std::string ToLogString() const;

  std::string fPath;    // ends with "/"; for a single-file item the path(s)
  std::string fFolder;  // own name, empty for a root
  int32_t fFilePathId = 0;
  int32_t fParentPathId = 0;
  bool fNewPath = false;
  TFontLocatorFolder* fParent = nullptr;
  TFontLocatorJobFlags fFlags = 0;
  bool fRecursive = false;
  bool fAllFiles = false;
  uint32_t fLibId = 0;
  // The user whose rights decide what of the folder is walked and read (the client who asked for
  // the library; sub-folders take their parent's), or empty: the service's own.
  std::optional<uint32_t> fReadAs;
  uint32_t fTouched = 0;
  uint32_t fChildFiles = 0;
  uint32_t fSubFolderCount = 0;
  uint32_t fSubFolderFlagAvailable = 0;

 private:
  void NotifyFileFound();
  TFontLocatorFileList fFiles;
};

using TFontLocatorFolderList = TLinkedList<TFontLocatorFolder>;

}  // namespace vm
