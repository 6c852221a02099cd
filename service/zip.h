#pragma once
// The vault's archive files ("vault000.vlt", "vault001.vlt" ...): a sequence of entries that borrow
// the local file header of the ZIP format, always stored uncompressed, only ever appended, with no
// central directory; the used part ends with a four-byte end-of-data marker. The first entry of
// every archive is the 4096-byte metadata record "__META__". Where entries lie is recorded in the
// vault database: an archive is read by offset, never searched by name.
//
// Byte layout (little-endian), one entry:
//   0 u32 signature 0x04034B50   4 u16 version needed (1)   6 u16 flags (0x0800, UTF-8 name)
//   8 u16 method (0, stored)     10 u16 time (0)           12 u16 date (0)
//   14 u32 CRC-32 of the data    18 u32 compressed size    22 u32 uncompressed size
//   26 u16 name length           28 u16 extra length (0)   30 name, then the data
// The marker 0x06054B50 follows the last entry's data. The physical file may be longer (the vault
// preallocates it); bytes after the marker are unused.
//
// Every offset and size is 32-bit: an archive stays below 4 GiB. Every offset and size read from a
// file is checked against the file before it is used.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/streams/substream.h"
#include "common/utils/exceptions.h"

namespace vm {

// Bytes in memory that begins on a page (4096 bytes): the direct writes of
// platform::TDirectFileWriter take whole pages straight from it, without copying them into
// aligned memory first. Appends are plain copies; the memory grows only when asked to.
class TPageAlignedBytes {
 public:
  static constexpr size_t kPage = 4096;
  TPageAlignedBytes() = default;
  TPageAlignedBytes(const TPageAlignedBytes&) = delete;
  TPageAlignedBytes& operator=(const TPageAlignedBytes&) = delete;
  TPageAlignedBytes(TPageAlignedBytes&& aOther) noexcept
      : fData(std::exchange(aOther.fData, nullptr)),
        fSize(std::exchange(aOther.fSize, 0)),
        fCapacity(std::exchange(aOther.fCapacity, 0)) {}
  TPageAlignedBytes& operator=(TPageAlignedBytes&& aOther) noexcept {
    if (this != &aOther) {
      std::free(fData);
      fData = std::exchange(aOther.fData, nullptr);
      fSize = std::exchange(aOther.fSize, 0);
      fCapacity = std::exchange(aOther.fCapacity, 0);
    }
    return *this;
  }
  ~TPageAlignedBytes() { std::free(fData); }

  bool Empty() const { return fSize == 0; }
  size_t Size() const { return fSize; }
  size_t Capacity() const { return fCapacity; }
  const uint8_t* Data() const { return fData; }
  // Room for aCapacity bytes; the bytes held stay. Raises std::bad_alloc.
  void Reserve(size_t aCapacity) {
    if (aCapacity <= fCapacity) return;
    const size_t capacity = (aCapacity + kPage - 1) / kPage * kPage;
    auto* data = static_cast<uint8_t*>(std::aligned_alloc(kPage, capacity));
    if (data == nullptr) throw std::bad_alloc();
    if (fSize > 0) std::memcpy(data, fData, fSize);
    std::free(fData);
    fData = data;
    fCapacity = capacity;
  }
  void Append(const void* aBytes, size_t aCount) {
    if (aCount == 0) return;
    if (fSize + aCount > fCapacity) Reserve(std::max(fSize + aCount, 2 * fCapacity));
    std::memcpy(fData + fSize, aBytes, aCount);
    fSize += aCount;
  }
  // Keeps the first aSize bytes (at most all of them).
  void Shrink(size_t aSize) { fSize = std::min(fSize, aSize); }
  void Clear() { fSize = 0; }

 private:
  uint8_t* fData = nullptr;
  size_t fSize = 0;
  size_t fCapacity = 0;
};

VM_EXCEPTION(EVaultDataFileException, Exception);
// Errors of the structural walk of an archive (CheckIntegrity).
VM_EXCEPTION(EVaultDataIntegrity, Exception);
VM_EXCEPTION(EVaultFileStreamException, Exception);

inline constexpr uint32_t kZipLocalHeaderSignature = 0x04034B50u;
inline constexpr uint32_t kZipEndOfDataSignature = 0x06054B50u;
inline constexpr uint32_t kZipLocalHeaderSize = 30;
inline constexpr uint32_t kZipMetaRecordSize = 4096;
inline constexpr std::string_view kZipMetaEntryName = "__META__";
inline constexpr uint32_t kZipMaxNameLength = 255;
// Used size of a new archive: metadata header, its name, the record and the marker.
inline constexpr uint32_t kZipNewArchiveSize = kZipLocalHeaderSize + 8 + kZipMetaRecordSize + 4;

// A file opened for positioned reads and writes. The stream is unbuffered: every Write reaches the
// operating system before it returns, so a killed process loses nothing it reported written.
class TVaultFileStream : public TStream {
  VM_CLASS(TVaultFileStream, EVaultFileStreamException)

  enum class TMode : uint8_t { fmCreate, fmOpenReadWrite, fmOpenRead };

  // Raises "Cannot open file \"%s\"" when the file cannot be opened (or created).
  TVaultFileStream(const std::string& aFileName, TMode aMode);
  ~TVaultFileStream() override;
  TVaultFileStream(const TVaultFileStream&) = delete;
  TVaultFileStream& operator=(const TVaultFileStream&) = delete;

  int64_t Read(void* aBuffer, int64_t aCount) override;
  int64_t Write(const void* aBuffer, int64_t aCount) override;
  // Writes all of aCount bytes at aOffset without using or moving the position (threads may write
  // different ranges at once); false when fewer were taken.
  bool WriteAt(uint64_t aOffset, const void* aBuffer, uint64_t aCount);
  // WriteAt for a large range: its whole pages go past the operating system's page cache when
  // the file system takes direct writes (platform::TDirectFileWriter), so that the system takes
  // none of its memory for them; the partial pages at either end, small ranges, and every range
  // of a file system that refuses direct writes go through WriteAt. Whole pages that begin on a
  // page in memory too are written from aBuffer itself, others are copied into aligned memory
  // first. One thread at a time.
  bool WriteAtUncached(uint64_t aOffset, const void* aBuffer, uint64_t aCount);
  // Gives back what WriteAtUncached holds (its aligned memory); the next use takes it again.
  void EndUncachedWrites();
  // Ranges whose whole pages come to less are written through the cache.
  static constexpr uint64_t kUncachedMinimum = 65536;
  // Returns the new position, or -1 when the seek failed (the position is then unchanged).
  int64_t Seek(int64_t aOffset, TSeekOrigin aOrigin) override;
  int64_t Size() override;
  // Sets the physical length; the extension reads as zeros. False on failure.
  bool SetSize(int64_t aSize);
  // Hands everything written to the operating system. Data written through this unbuffered
  // stream is already there; a crash of the process loses none of it.
  bool Flush();
  // Flush, then waits until the data is on the storage device (a power cut loses none of it).
  bool Sync();
  // Starts writing aLength bytes from aOffset to the device without waiting for them.
  bool StartWriteBack(int64_t aOffset, int64_t aLength);
  // Writes the data not yet on the device and waits for it, without the file system's records
  // and without emptying the device's cache: only Sync makes the data durable.
  bool WriteBack();
  // Gives the storage of aLength bytes from aOffset back to the file system; the range reads as
  // zeros and the file keeps its length. False when the file system cannot.
  bool ReleaseSpace(uint64_t aOffset, uint64_t aLength);

  const std::string& FileName() const { return fFileName; }
  bool Writable() const { return fMode != TMode::fmOpenRead; }

 private:
  std::string fFileName;
  TMode fMode;
  std::FILE* fFile = nullptr;
  // WriteAtUncached: the direct writer, opened at its first use (given up when the file system
  // refuses), and the aligned memory its ranges are copied to.
  struct TUncached;
  std::unique_ptr<TUncached> fUncached;
};

enum class TZipMetaStatus : uint8_t { zmsActive = 0, zmsClosed = 1 };

// The data of the metadata entry. Encoded field after field without gaps, then zeros to 4096.
struct TZipMetaHeader {
  uint16_t Version = 0;          // 2; 1 is the older layout, upgraded when opened
  uint64_t Created = 0;          // Unix seconds, UTC
  std::array<uint8_t, 16> GUID{};
  uint32_t DataSize = 0;         // used size when closed, 0 while open
  TZipMetaStatus Status = TZipMetaStatus::zmsActive;
  int32_t CloseSig = 0;          // 1 .. 2147483646 when closed, 0 while open
  uint32_t FileCount = 0;        // entries other than the metadata entry, when closed

  void Encode(uint8_t* aRecord) const;  // aRecord: kZipMetaRecordSize bytes
  static TZipMetaHeader Decode(const uint8_t* aRecord);
};

// The usual 38-character text form of a GUID record ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}",
// the first three groups read little-endian).
std::string VaultGuidToString(const std::array<uint8_t, 16>& aGUID);

struct TVaultFileInfo {
  uint32_t CRC32 = 0;
  uint32_t Size = 0;
  std::string Name;  // not filled by AddFile
  uint32_t HeaderOffset = 0;
  uint32_t FileOffset = 0;
};

class TVaultDataFile : public TObjectEx {
  VM_CLASS(TVaultDataFile, EVaultDataFileException)

  TVaultDataFile();
  ~TVaultDataFile() override;
  TVaultDataFile(const TVaultDataFile&) = delete;
  TVaultDataFile& operator=(const TVaultDataFile&) = delete;

  // Creates aFileName (replacing a file of that name) with its metadata entry and marker.
  bool CreateNew(const std::string& aFileName);
  // Opens an existing archive whose used size and entry count come from the vault database;
  // aLastFile tells whether it is the vault's newest archive.
  bool QuickLoadFromFile(const std::string& aFileName, uint32_t aDataSize, bool aLastFile, uint32_t aFileCount);
  // Appends one entry. False when the entry would not fit the 32-bit layout (the archive as it
  // was before the call); what the file system does not take is found by Sync. aCRC32: the data's
  // CRC-32 when the caller has it already (computed here otherwise). Appended entries are
  // gathered in memory and handed to the operating system in blocks of kAppendBlock bytes, each
  // full block by the archive's block writer while appends go on (an entry larger than a block
  // fills as many as it needs), each block started on its way to the device; Sync,
  // TruncateTo, FinalizeArchive, CheckIntegrity and closing hand over what is
  // gathered first. Sync before anything records an entry. A failed write loses what was gathered
  // with it: Sync then fails until TruncateTo gives up every entry from the first byte lost on.
  bool AddFile(std::string_view aName, const void* aBuffer, uint64_t aBufferSize, TVaultFileInfo& aFileInfo,
               std::optional<uint32_t> aCRC32 = std::nullopt);
  // Waits until everything appended to the archive is on the storage device; nothing to do when
  // nothing was written since the last sync. False on failure, and while appended bytes were lost
  // (see AddFile).
  bool Sync();
  // The used size at the last successful Sync (every byte below it is on the device).
  uint32_t SyncedSize() const { return fSyncedSize; }
  // Gives up the entries appended after the archive had the used size aDataSize (with aFileCount
  // entries): the end marker goes back to aDataSize - 4. Only a smaller, valid size is taken.
  // Appended bytes gathered from aDataSize - 4 on are dropped, not written.
  void TruncateTo(uint32_t aDataSize, uint32_t aFileCount);
  // Gives the storage of the whole pages inside aSize bytes from aOffset back to the file system
  // (they read as zeros afterwards): the data of entries that nothing records any more, or the
  // unused part after the end marker. The metadata entry, the marker and the pages they share
  // with what stays are kept; so is every entry header outside the range, and the structural walk
  // (CheckIntegrity) reads only headers. Answers the bytes given back (0 when the file system
  // cannot give any). Whatever is appended but not yet written is written first.
  uint64_t ReleaseSpace(uint64_t aOffset, uint64_t aSize);
  // Closes the archive for good; it stays readable.
  void FinalizeArchive();
  // Walks at most aLimit entries from aOffset; see zip.cpp.
  bool CheckIntegrity(const std::atomic<bool>& aAbort, uint32_t& aOffset, int32_t aLimit, bool& aEOD);

  // Sets the physical length of the file (preallocation and growth); the extension reads as
  // zeros. Raises "Failed to resize vault file \"%s\"".
  void SetFileSize(int64_t aSize);

  // Appended bytes gathered before they go to the operating system in one write.
  static constexpr uint32_t kAppendBlock = 4194304;  // 4 MiB
  // Full blocks that may wait for the archive's block writer (besides the one it writes) before
  // an append waits for it: the block writer waits for the device on every block (its whole pages
  // go past the page cache), and the appending thread goes on with its other work meanwhile.
  static constexpr uint32_t kBlocksInFlight = 3;
  // Bytes written between two background syncs.
  static constexpr uint64_t kBackgroundSyncStep = 67108864;  // 64 MiB

  uint32_t DataSize() const { return fDataSize; }
  bool Parsed() const { return fParsed; }
  const TZipMetaHeader& MetaData() const { return fMeta; }
  const std::array<uint8_t, 16>& GUID() const { return fMeta.GUID; }
  std::string GUIDString() const { return VaultGuidToString(fMeta.GUID); }
  uint32_t MetaOffset() const { return fMetaOffset; }
  const std::string& Name() const { return fName; }
  const std::string& FullPath() const { return fPath; }
  uint32_t FileCount() const { return fFileCount; }
  bool ReadOnly() const { return fReadOnly; }
  // The physical length of the file; 0 when no file is open.
  int64_t FileSize() const;

 private:
  void WriteMetaData();
  void CloseStream();
  // Writes all of aCount bytes or answers false.
  bool WriteAll(const void* aBuffer, int64_t aCount);
  bool ReadAll(void* aBuffer, int64_t aCount);
  // Gathers aCount bytes at the append position, each full block handed to the block writer (a
  // failed write is found by Sync).
  void Append(const void* aBuffer, uint64_t aCount);
  // Hands what is gathered to the operating system, waits until every block handed to the block
  // writer is written, and starts the device writing the pages that no later append touches
  // again; false when a write failed (fLostFrom is then set).
  bool FlushAppends();
  // Gives what is gathered to the block writer, which writes it while the caller goes on; waits
  // while kBlocksInFlight blocks wait to be written.
  void HandOverAppends();
  // Waits until the block writer wrote every block handed to it.
  void WaitForBlockWriter();
  // Writes aCount bytes at aOffset and, when aWriteBack, starts the device on the stable pages;
  // false on failure (fLostFrom is then set). On the block writer, or on the caller when the
  // writer is idle.
  bool WriteBlock(uint64_t aOffset, const uint8_t* aBytes, uint64_t aCount, bool aWriteBack);
  void StartBlockWriter();
  void StopBlockWriter();
  // Writes aCount bytes at aOffset; false when fewer were taken.
  bool WriteAt(uint64_t aOffset, const void* aBuffer, uint64_t aCount);

  std::unique_ptr<TVaultFileStream> fStream;
  uint32_t fDataSize = 0;
  uint32_t fSyncedSize = 0;
  std::atomic<bool> fUnsynced{false};  // written since the last Sync
  // Gathered appended bytes, for the archive from fAppendOffset on. A block handed over ends on a
  // page of the archive and the bytes of its last partial page begin the next one, so that every
  // block but the first after a flush begins on a page in memory as in the archive.
  TPageAlignedBytes fAppended;
  // The block writer: a thread of the archive that writes full blocks in the order they were
  // handed over, so the appending thread need not wait for the operating system's copy. While it
  // holds blocks only it uses fStream (but for positioned writes of other ranges), fUnsynced,
  // fWriteBackFrom and fLostFrom; every other use
  // waits for it first (WaitForBlockWriter).
  struct TBlockWriter;
  std::unique_ptr<TBlockWriter> fBlockWriter;
  // The background sync: after every kBackgroundSyncStep bytes written, a thread of the archive
  // writes what is written so far to the device and waits for it while appends go on, so that the
  // sync before entries are recorded finds most of their bytes on the device already. It leaves
  // the file system's journal and the device's cache alone (a journal commit holds up every
  // writer of the disk, the appends included): the sync before recording does those once. A
  // background write that fails makes the next Sync fail (the device reports a failure once), as
  // if the bytes since the last Sync were lost.
  struct TBackgroundSync;
  std::unique_ptr<TBackgroundSync> fBackgroundSync;
  // Counts aCount bytes written; wakes the background sync once a step is reached.
  void NoteWritten(uint64_t aCount);
  // Waits for a background sync under way; false when one failed since the last Sync.
  bool WaitForBackgroundSync();
  void StopBackgroundSync();
  uint64_t fAppendOffset = 0;
  uint64_t fWriteBackFrom = 0;     // pages below it were started on their way to the device
  // The first byte of a failed write: what follows it may not be in the file.
  static constexpr uint64_t kNothingLost = UINT64_MAX;
  std::atomic<uint64_t> fLostFrom{kNothingLost};
  // fLostFrom becomes aOffset unless it is lower already (either thread may lose bytes).
  void NoteLost(uint64_t aOffset);
  bool fParsed = false;
  TZipMetaHeader fMeta;
  uint32_t fMetaOffset = 0;
  std::string fName;
  uint32_t fFileCount = 0;
  bool fReadOnly = false;
  std::string fPath;
};

}  // namespace vm
