/*
 * Builds the tree of folder items and keeps its counters. A sub-folder registers with its parent
 * when it is created and later reports upwards through FlagAvailable, and the parent compares the
 * two counts to learn when its sub-folders have all reported. The parent pointers are raw, so a
 * parent has to outlive its descendants.
 */
#include "service/kerndale/fontlocator/job.h"

namespace vm {

TFontLocatorFolder::TFontLocatorFolder(TFontLocatorFolder* aParent, const std::string& aFolder) {
  // A folder without sub-folders has nothing to wait for, so the bit starts set; FoundSubFolder
  // clears it.
  fFlags |= jfSubFolderFlagAvailableSet;
  if (aParent != nullptr) {
    fParent = aParent;
    fFolder = aFolder;
    fPath = aParent->fPath + aFolder + "/";
    fLibId = aParent->fLibId;
    fRecursive = aParent->fRecursive;
    fAllFiles = aParent->fAllFiles;
    aParent->FoundSubFolder();
  } else {
    fPath = aFolder;
    fParentPathId = -1;
  }
}

std::unique_ptr<TFontLocatorFolder> TFontLocatorFolder::CreateSingleFile(const std::string& aFileName) {
  auto item = std::make_unique<TFontLocatorFolder>(nullptr, aFileName);
  item->fFlags |= jfSingleFile;
  return item;
}

TFontLocatorFolder::~TFontLocatorFolder() { fFiles.Clear(); }

void TFontLocatorFolder::FoundSubFolder() {
  ++fSubFolderCount;
  fFlags &= static_cast<uint8_t>(~jfSubFolderFlagAvailableSet);
}

void TFontLocatorFolder::SubFolderFlagAvailable() {
  ++fSubFolderFlagAvailable;
  // With 2 sub-folders the second report makes 2 == 2 and sets the bit, but only after jfScanned,
  // since until then more may be found.
  if ((fFlags & jfScanned) && fSubFolderCount == fSubFolderFlagAvailable) fFlags |= jfSubFolderFlagAvailableSet;
}

void TFontLocatorFolder::FlagAvailable() {
  if (fFlags & jfFlagAvailableSet) return;
  fFlags |= jfFlagAvailableSet;
  if (fParent != nullptr) fParent->SubFolderFlagAvailable();
}

// Replaces the whole byte, then catches up if the last sub-folder had reported before jfScanned
// was set.
void TFontLocatorFolder::SetFlags(TFontLocatorJobFlags aValue) {
  fFlags = aValue;
  if (!(fFlags & jfSubFolderFlagAvailableSet) && (fFlags & jfScanned) && fSubFolderCount == fSubFolderFlagAvailable)
    fFlags |= jfSubFolderFlagAvailableSet;
}

void TFontLocatorFolder::AddFile(std::unique_ptr<TFontIndexData> aIndexData) {
  fFiles.Add(new TFontLocatorFile(this, std::move(aIndexData)));
  NotifyFileFound();
}

void TFontLocatorFolder::NotifyFileFound() {
  // The file counts in this folder and in every ancestor.
  for (TFontLocatorFolder* f = this; f != nullptr; f = f->fParent) ++f->fChildFiles;
}

std::string TFontLocatorFolder::ToLogString() const {
  std::string s = "Folder " + fFolder + " Files " + std::to_string(fFiles.Count());
  static constexpr std::pair<uint8_t, const char*> kNames[] = {
      {jfScanned, " jfScanned"},           {jfSingleFile, " jfSingleFile"},
      {jfPreCommit, " jfPreCommit"},       {jfCommitted, " jfCommitted"},
      {jfFlagAvailableSet, " jfFlagAvailableSet"}, {jfSubFolderFlagAvailableSet, " jfSubFolderFlagAvailableSet"},
      {jfShowStatus, " jfShowStatus"}};
  for (const auto& [bit, name] : kNames)
    if (fFlags & bit) s += name;
  return s;
}

}  // namespace vm
