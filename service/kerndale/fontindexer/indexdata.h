#pragma once
// The unit of work of indexing: one located font file, or the two files of a PostScript Type 1
// pair (metrics file first), with what the locator and pre-indexer found about them, their
// contents, and after analysis the file's font format object and one information record per font.
//
// Signatures of a file: signature1 is the SHA-512 digest of the contents (64 characters, one per
// digest byte), signature2 the MurmurHash2 of the contents (seed "TNOF"), signature3 the CRC-32 of
// the upper-case file name (resources) or of the full font name (fonts): see Signature3Of*.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/filesystem.h"
#include "common/utils/exceptions.h"
#include "service/fontformats/fontformats.h"
#include "service/fontformats/formatinformation.h"

namespace vm {

class TFontIndexData;

// One file of an index data.
class TResourceInformation : public TObjectEx {
  VM_CLASS(TResourceInformation, Exception)

  TResourceInformation() = default;
  ~TResourceInformation() override { Clear(); }
  TResourceInformation(const TResourceInformation&) = delete;
  TResourceInformation& operator=(const TResourceInformation&) = delete;

  // Frees the contents.
  void Clear();
  // Drops the contents as Clear does, but hands their memory to the caller, who may free it on
  // another thread.
  std::unique_ptr<uint8_t[]> TakeData();
  // Takes a copy of aSize bytes at aData as the contents.
  void SetData(const void* aData, uint32_t aSize);
  // Takes aData as the contents.
  void SetData(std::unique_ptr<uint8_t[]> aData, uint32_t aSize);

  const uint8_t* Data() const { return fData.get(); }
  uint32_t DataSize() const { return fDataSize; }
  // fSignature1 as 128 lower-case hexadecimal digits (for logs and tools).
  std::string Signature1Hex() const;

  uint64_t fCreated = 0;    // creation time (Unix seconds), 0 when unknown
  std::string fFileUpName;  // name and extension in upper case, as stored in file_full_name
  uint64_t fModified = 0;   // modification time (Unix seconds), 0 when unknown
  bool fNewPath = false;
  int32_t fPathId = 0;
  int32_t fParentPathId = 0;
  TPathInfo fPathInfo;
  int32_t fResId = 0;
  std::u16string fSignature1;
  uint32_t fSignature2 = 0;
  uint32_t fSize = 0;  // size on disk
  // The name on disk is not UTF-8: fPathInfo holds its display form (DisplayFileName), the file is
  // not read, and the indexer records it as an invalid resource.
  bool fNameNotUtf8 = false;
  // CRC-32 of the contents, computed with the signatures on the analysing worker so that the
  // vault's single writer need not; empty until then and whenever the contents change.
  std::optional<uint32_t> fCRC32;

 private:
  std::unique_ptr<uint8_t[]> fData;
  uint32_t fDataSize = 0;
};

class TResourceInformationList : public std::vector<std::unique_ptr<TResourceInformation>> {
 public:
  // Drops the contents of every record (the records stay).
  void ClearStreams() {
    for (auto& r : *this) r->Clear();
  }
  // ClearStreams, the contents' memory appended to aInto for the caller to free.
  void ClearStreams(std::vector<std::unique_ptr<uint8_t[]>>& aInto) {
    for (auto& r : *this)
      if (auto data = r->TakeData()) aInto.push_back(std::move(data));
  }
};

// Fills the resource records of an index data with the file contents.
using TGrabResourceProc = std::function<bool(TFontIndexData& aIndexData)>;

class TFontIndexData : public TObjectEx {
  VM_CLASS(TFontIndexData, Exception)

  explicit TFontIndexData(TGrabResourceProc aGrabProc = nullptr) : fGrabProc(std::move(aGrabProc)) {}
  ~TFontIndexData() override;
  TFontIndexData(const TFontIndexData&) = delete;
  TFontIndexData& operator=(const TFontIndexData&) = delete;

  // A resource record for aPath (folder and name), its upper-case name filled in; appended.
  TResourceInformation& AddResource(std::string_view aPath);
  // AddResource, then the size and times from the file system and the contents (files above
  // aMaxSize bytes are not read, so that the size check refuses them without holding them). False
  // when the file cannot be found or read; the record is appended either way, as the locator does.
  bool AddResourceFromFile(const std::string& aPath, uint32_t aMaxSize = 0x20000000);

  std::unique_ptr<TFontFormat> fFont;
  TFontFormatInformationList fFontInfo;
  TResourceInformationList fResInfo;
  int32_t fCollectionId = 0;
  int32_t fResourceId = 0;
  uint32_t fTouchTime = 0;
  int32_t fVaultId = 0;
  TGrabResourceProc fGrabProc;
  bool fNotAccessible = false;
  bool fMarkedDirty = false;
  // The library whose scan found the file (0: none), and when the locator handed it on
  // (TLibraryScanAborts::Stamp), so that removing the library drops the file wherever it waits.
  uint32_t fLibId = 0;
  uint64_t fScanStamp = 0;
  // The user whose rights the files are read with (the client who asked for the library), or
  // empty: the service's own.
  std::optional<uint32_t> fReadAs;
};

// The libraries whose scans were aborted (their entries removed): the files that their scans had
// already handed on before the abort are dropped by the pre-indexer, the grabber and the indexer
// instead of being indexed. Files handed on after the abort (a new scan under the same id) pass.
class TLibraryScanAborts {
 public:
  // The stamp for files handed on now.
  static uint64_t Stamp();
  // The scan of aLibId is aborted: every file of it stamped until now is dropped.
  static void Abort(uint32_t aLibId);
  static bool Aborted(const TFontIndexData& aData);
};

class TPreIndexerNotification : public TFontIndexData {
  VM_CLASS(TPreIndexerNotification, Exception)
  using TFontIndexData::TFontIndexData;
};

// Owns its items.
class TFontIndexDataList : public std::vector<std::unique_ptr<TFontIndexData>> {
 public:
  void AddGhost(std::unique_ptr<TFontIndexData> aItem) {
    push_back(std::move(aItem));
    ++fGhostCount;
  }
  int32_t GhostCount() const { return fGhostCount; }

 private:
  int32_t fGhostCount = 0;
};

// The ids found while one font is written.
class TFontSQLInsertIds : public TObjectEx {
  VM_CLASS(TFontSQLInsertIds, Exception)
  int32_t FamilyId = 0;
  int32_t FamilyPrefId = 0;
  int32_t FileFoundryId = 0;
  int32_t SysFoundryId = 0;
};

// CRC-32 of a resource's upper-case file name, as stored in resources.signature3.
uint32_t Signature3OfResource(const TResourceInformation& aResource);
// CRC-32 of a font's full name in its own case, as stored in fonts_data.signature3.
uint32_t Signature3OfFont(const TFontFormatInformation& aInformation);

}  // namespace vm
