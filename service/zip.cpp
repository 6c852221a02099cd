#include "service/zip.h"

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "common/Ncl/System.h"
#include "common/hashing/crc32.h"
#include "common/hashing/random.h"
#include "common/threading/serialworker.h"
#include "platform/filesync.h"

namespace vm {

namespace {

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t GetU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::string FileNameOnly(const std::string& aPath) { return std::filesystem::path(aPath).filename().string(); }

// The unit the operating system writes back to the device: a page still to be appended to is not
// started, so that the next append need not wait for the device to finish with it.
constexpr uint64_t kWriteBackPage = 4096;
uint64_t PageStart(uint64_t aOffset) { return aOffset & ~(kWriteBackPage - 1); }
static_assert(TPageAlignedBytes::kPage == platform::TDirectFileWriter::kAlign);

int32_t NewCloseSignature() {
  // 1 .. 2147483646: 0 means "open" and the signature is stored as a signed 32-bit number.
  return static_cast<int32_t>(1 + RandomCardinal() % 2147483646u);
}

struct TLocalHeader {
  uint32_t Signature = 0;
  uint32_t CRC32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;

  static TLocalHeader Decode(const uint8_t* p) {
    TLocalHeader h;
    h.Signature = GetU32(p);
    h.CRC32 = GetU32(p + 14);
    h.CompressedSize = GetU32(p + 18);
    h.UncompressedSize = GetU32(p + 22);
    h.NameLength = GetU16(p + 26);
    h.ExtraLength = GetU16(p + 28);
    return h;
  }
};

void EncodeLocalHeader(uint8_t* p, uint32_t aCRC, uint32_t aSize, uint16_t aNameLength) {
  std::memset(p, 0, kZipLocalHeaderSize);
  PutU32(p, kZipLocalHeaderSignature);
  PutU16(p + 4, 1);
  PutU16(p + 6, 0x0800);
  PutU16(p + 8, 0);
  PutU32(p + 14, aCRC);
  PutU32(p + 18, aSize);
  PutU32(p + 22, aSize);
  PutU16(p + 26, aNameLength);
  PutU16(p + 28, 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TVaultFileStream

TVaultFileStream::TVaultFileStream(const std::string& aFileName, TMode aMode) : fFileName(aFileName), fMode(aMode) {
  const char* mode = aMode == TMode::fmCreate ? "w+b" : aMode == TMode::fmOpenReadWrite ? "r+b" : "rb";
  fFile = std::fopen(aFileName.c_str(), mode);
  if (!fFile) RaiseError("Cannot open file \"%s\"", {aFileName});
  // Unbuffered: a write is in the operating system's hands when Write returns, and reads through
  // several handles on one file never see stale buffers.
  std::setvbuf(fFile, nullptr, _IONBF, 0);
}

struct TVaultFileStream::TUncached {
  // The bytes of a range are copied here a part at a time: direct writes take aligned memory.
  static constexpr uint64_t kBounceSize = 4194304;  // 4 MiB
  platform::TDirectFileWriter Writer;
  bool Refused = false;  // the file system took no direct writes: WriteAt from then on
  struct TFree {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, TFree> Bounce;
};

TVaultFileStream::~TVaultFileStream() {
  fUncached.reset();
  if (fFile) std::fclose(fFile);
}

int64_t TVaultFileStream::Read(void* aBuffer, int64_t aCount) {
  if (aCount <= 0) return 0;
  const size_t n = std::fread(aBuffer, 1, static_cast<size_t>(aCount), fFile);
  if (n < static_cast<size_t>(aCount)) std::clearerr(fFile);
  return static_cast<int64_t>(n);
}

int64_t TVaultFileStream::Write(const void* aBuffer, int64_t aCount) {
  if (aCount <= 0) return 0;
  if (!Writable()) return 0;
  const size_t n = std::fwrite(aBuffer, 1, static_cast<size_t>(aCount), fFile);
  if (n < static_cast<size_t>(aCount)) std::clearerr(fFile);
  return static_cast<int64_t>(n);
}

bool TVaultFileStream::WriteAt(uint64_t aOffset, const void* aBuffer, uint64_t aCount) {
  return Writable() && platform::WriteFileAt(fFile, aOffset, aBuffer, aCount);
}

bool TVaultFileStream::WriteAtUncached(uint64_t aOffset, const void* aBuffer, uint64_t aCount) {
  constexpr uint64_t kAlign = platform::TDirectFileWriter::kAlign;
  const uint64_t end = aOffset + aCount;
  const uint64_t from = (aOffset + kAlign - 1) / kAlign * kAlign;
  const uint64_t to = end / kAlign * kAlign;
  if (!Writable() || to <= from || to - from < kUncachedMinimum) return WriteAt(aOffset, aBuffer, aCount);
  if (!fUncached) fUncached = std::make_unique<TUncached>();
  TUncached& u = *fUncached;
  if (!u.Refused && !u.Writer.IsOpen()) {
    u.Bounce.reset(static_cast<uint8_t*>(std::aligned_alloc(kAlign, TUncached::kBounceSize)));
    u.Refused = !u.Bounce || !u.Writer.Open(fFileName);
    if (u.Refused) u.Bounce.reset();
  }
  if (u.Refused) return WriteAt(aOffset, aBuffer, aCount);
  const auto* bytes = static_cast<const uint8_t*>(aBuffer);
  // The partial page before the whole ones, and after them, go through the cache: the next
  // append writes into the last one again.
  if (from > aOffset && !WriteAt(aOffset, bytes, from - aOffset)) return false;
  for (uint64_t at = from; at < to;) {
    const uint64_t n = std::min<uint64_t>(to - at, TUncached::kBounceSize);
    const uint8_t* source = bytes + (at - aOffset);
    if (reinterpret_cast<uintptr_t>(source) % kAlign != 0) {
      std::memcpy(u.Bounce.get(), source, static_cast<size_t>(n));
      source = u.Bounce.get();
    }
    bool refused = false;
    if (!u.Writer.WriteAt(at, source, n, refused)) {
      if (!refused) return false;
      // Written the usual way from here on, this range's rest included.
      u.Refused = true;
      u.Writer.Close();
      u.Bounce.reset();
      return WriteAt(at, bytes + (at - aOffset), end - at);
    }
    at += n;
  }
  return end == to || WriteAt(to, bytes + (to - aOffset), end - to);
}

void TVaultFileStream::EndUncachedWrites() { fUncached.reset(); }

int64_t TVaultFileStream::Seek(int64_t aOffset, TSeekOrigin aOrigin) {
  const int whence = aOrigin == TSeekOrigin::soBeginning ? SEEK_SET : aOrigin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  if (std::fseek(fFile, static_cast<long>(aOffset), whence) != 0) {
    std::clearerr(fFile);
    return -1;
  }
  return static_cast<int64_t>(std::ftell(fFile));
}

int64_t TVaultFileStream::Size() {
  std::error_code ec;
  const auto size = std::filesystem::file_size(fFileName, ec);
  if (ec) return 0;
  return static_cast<int64_t>(size);
}

bool TVaultFileStream::SetSize(int64_t aSize) {
  if (!Writable() || aSize < 0) return false;
  std::fflush(fFile);
  std::error_code ec;
  std::filesystem::resize_file(fFileName, static_cast<uintmax_t>(aSize), ec);
  return !ec;
}

bool TVaultFileStream::Flush() { return std::fflush(fFile) == 0; }

bool TVaultFileStream::Sync() { return platform::SyncFileData(fFile); }

bool TVaultFileStream::StartWriteBack(int64_t aOffset, int64_t aLength) {
  return aOffset >= 0 && aLength > 0 && platform::StartWriteBack(fFile, uint64_t(aOffset), uint64_t(aLength));
}

bool TVaultFileStream::WriteBack() { return platform::WriteBackAndWait(fFile); }

bool TVaultFileStream::ReleaseSpace(uint64_t aOffset, uint64_t aLength) {
  return Writable() && platform::ReleaseFileSpace(fFile, aOffset, aLength);
}

// ---------------------------------------------------------------------------------------------
// TZipMetaHeader

void TZipMetaHeader::Encode(uint8_t* r) const {
  std::memset(r, 0, kZipMetaRecordSize);
  PutU16(r + 0, Version);
  PutU64(r + 2, Created);
  std::memcpy(r + 10, GUID.data(), 16);
  PutU32(r + 26, DataSize);
  r[30] = static_cast<uint8_t>(Status);
  PutU32(r + 31, static_cast<uint32_t>(CloseSig));
  PutU32(r + 35, FileCount);
}

TZipMetaHeader TZipMetaHeader::Decode(const uint8_t* r) {
  TZipMetaHeader m;
  m.Version = GetU16(r + 0);
  m.Created = GetU64(r + 2);
  std::memcpy(m.GUID.data(), r + 10, 16);
  m.DataSize = GetU32(r + 26);
  // Any value other than "closed" keeps the archive open for appending, as the status byte says.
  m.Status = r[30] == static_cast<uint8_t>(TZipMetaStatus::zmsClosed) ? TZipMetaStatus::zmsClosed
                                                                      : TZipMetaStatus::zmsActive;
  m.CloseSig = static_cast<int32_t>(GetU32(r + 31));
  m.FileCount = GetU32(r + 35);
  return m;
}

std::string VaultGuidToString(const std::array<uint8_t, 16>& g) {
  const uint32_t d1 = GetU32(g.data());
  const uint32_t d2 = GetU16(g.data() + 4);
  const uint32_t d3 = GetU16(g.data() + 6);
  return SafeFormat("{%.8x-%.4x-%.4x-%.2x%.2x-%.2x%.2x%.2x%.2x%.2x%.2x}",
                    {d1, d2, d3, uint32_t(g[8]), uint32_t(g[9]), uint32_t(g[10]), uint32_t(g[11]),
                     uint32_t(g[12]), uint32_t(g[13]), uint32_t(g[14]), uint32_t(g[15])});
}

// ---------------------------------------------------------------------------------------------
// TVaultDataFile

struct TVaultDataFile::TBackgroundSync {
  TSerialWorker Syncer{"TVaultDataFile:Sync"};  // fStream stays open until it is stopped (CloseStream)
  std::mutex Lock;                 // guards the rest
  uint64_t WrittenSinceSync = 0;   // bytes written since the last sync was asked for
  bool Pending = false;            // a sync is asked for and has not begun
  bool Failed = false;             // a background sync failed since the last Sync
};

TVaultDataFile::TVaultDataFile() : fBackgroundSync(std::make_unique<TBackgroundSync>()) {}

TVaultDataFile::~TVaultDataFile() { CloseStream(); }

void TVaultDataFile::CloseStream() {
  // Appends gathered and not yet handed over reach the file as an unbuffered write would have.
  if (fStream) FlushAppends();
  StopBlockWriter();
  StopBackgroundSync();
  fAppended.Clear();
  fStream.reset();
}

int64_t TVaultDataFile::FileSize() const { return fStream ? fStream->Size() : 0; }

bool TVaultDataFile::WriteAll(const void* aBuffer, int64_t aCount) {
  fUnsynced = true;
  return aCount == 0 || fStream->Write(aBuffer, aCount) == aCount;
}

bool TVaultDataFile::WriteAt(uint64_t aOffset, const void* aBuffer, uint64_t aCount) {
  fUnsynced = true;
  if (aCount == 0) return true;
  if (!fStream->WriteAt(aOffset, aBuffer, aCount)) return false;
  NoteWritten(aCount);
  return true;
}

void TVaultDataFile::NoteWritten(uint64_t aCount) {
  TBackgroundSync& b = *fBackgroundSync;
  {
    std::lock_guard g(b.Lock);
    b.WrittenSinceSync += aCount;
    if (b.WrittenSinceSync < kBackgroundSyncStep || b.Pending) return;
    b.WrittenSinceSync = 0;
    b.Pending = true;
  }
  b.Syncer.Post([this, &b] {
    {
      std::lock_guard g(b.Lock);
      b.Pending = false;
    }
    if (fStream->WriteBack()) return;
    std::lock_guard g(b.Lock);
    b.Failed = true;
  });
}

bool TVaultDataFile::WaitForBackgroundSync() {
  TBackgroundSync& b = *fBackgroundSync;
  b.Syncer.RunAndWait([] {});
  std::lock_guard g(b.Lock);
  // The caller's sync covers what a next one would.
  b.WrittenSinceSync = 0;
  const bool failed = b.Failed;
  b.Failed = false;
  return !failed;
}

void TVaultDataFile::StopBackgroundSync() {
  TBackgroundSync& b = *fBackgroundSync;
  b.Syncer.Stop();
  std::lock_guard g(b.Lock);
  b.WrittenSinceSync = 0;
}

void TVaultDataFile::NoteLost(uint64_t aOffset) {
  uint64_t lost = fLostFrom.load();
  while (aOffset < lost && !fLostFrom.compare_exchange_weak(lost, aOffset)) {
  }
}

struct TVaultDataFile::TBlockWriter {
  struct TBlock {
    uint64_t Offset = 0;
    TPageAlignedBytes Bytes;
  };
  std::mutex Lock;
  std::condition_variable Changed;
  std::deque<TBlock> Waiting;                  // handed over, not yet written, in append order
  std::vector<TPageAlignedBytes> Spare;        // written blocks, kept for reuse
  bool Writing = false;                        // a block is being written
  bool Stop = false;
  std::thread Thread;
};

void TVaultDataFile::StopBlockWriter() {
  if (!fBlockWriter) return;
  {
    std::lock_guard g(fBlockWriter->Lock);
    fBlockWriter->Stop = true;
  }
  fBlockWriter->Changed.notify_all();
  if (fBlockWriter->Thread.joinable()) fBlockWriter->Thread.join();
  fBlockWriter.reset();
}

bool TVaultDataFile::WriteBlock(uint64_t aOffset, const uint8_t* aBytes, uint64_t aCount, bool aWriteBack) {
  fUnsynced = true;
  if (!fStream->WriteAtUncached(aOffset, aBytes, aCount)) {
    NoteLost(aOffset);
    return false;
  }
  NoteWritten(aCount);
  if (!aWriteBack) return true;
  // The device writes the block while the caller goes on; the sync that must precede recording
  // it then waits for little. The last page is left out: the next append writes into it again.
  const uint64_t end = aOffset + aCount;
  const uint64_t stable = PageStart(end - std::min<uint64_t>(end, 4));
  if (stable > fWriteBackFrom) {
    fStream->StartWriteBack(static_cast<int64_t>(fWriteBackFrom), static_cast<int64_t>(stable - fWriteBackFrom));
    fWriteBackFrom = stable;
  }
  return true;
}

void TVaultDataFile::HandOverAppends() {
  if (fAppended.Empty()) return;
  // The block ends where the archive's last whole page of it ends; the bytes after that begin the
  // next block. Bytes that lie within one page wait for more.
  const uint64_t end = fAppendOffset + fAppended.Size();
  const uint64_t cut = PageStart(end);
  if (cut <= fAppendOffset) return;
  const uint64_t size = cut - fAppendOffset;
  StartBlockWriter();
  TBlockWriter& w = *fBlockWriter;
  TPageAlignedBytes next;
  {
    std::unique_lock lock(w.Lock);
    w.Changed.wait(lock, [&] { return w.Waiting.size() < kBlocksInFlight; });
    if (!w.Spare.empty()) {
      next = std::move(w.Spare.back());
      w.Spare.pop_back();
    }
  }
  next.Reserve(kAppendBlock);
  next.Clear();
  next.Append(fAppended.Data() + size, fAppended.Size() - size);
  fAppended.Shrink(size);
  TBlockWriter::TBlock block;
  block.Offset = fAppendOffset;
  block.Bytes = std::move(fAppended);
  fAppended = std::move(next);
  {
    std::lock_guard g(w.Lock);
    w.Waiting.push_back(std::move(block));
  }
  w.Changed.notify_all();
  fAppendOffset += size;
}

void TVaultDataFile::StartBlockWriter() {
  if (!fBlockWriter) {
    fBlockWriter = std::make_unique<TBlockWriter>();
    TBlockWriter& w = *fBlockWriter;
    w.Thread = std::thread([this, &w] {
      std::unique_lock lock(w.Lock);
      for (;;) {
        w.Changed.wait(lock, [&] { return w.Stop || !w.Waiting.empty(); });
        if (w.Waiting.empty()) return;
        TBlockWriter::TBlock block = std::move(w.Waiting.front());
        w.Waiting.pop_front();
        w.Writing = true;
        lock.unlock();
        WriteBlock(block.Offset, block.Bytes.Data(), block.Bytes.Size(), true);
        block.Bytes.Clear();
        lock.lock();
        // As many blocks as may be on their way are kept for the next hand-overs: a block taken
        // afresh from the heap costs the system a cleared page for every page of it (the heap
        // gives freed blocks back to the system often).
        if (w.Spare.size() <= kBlocksInFlight && block.Bytes.Capacity() > 0) w.Spare.push_back(std::move(block.Bytes));
        w.Writing = false;
        w.Changed.notify_all();
      }
    });
  }
}

void TVaultDataFile::WaitForBlockWriter() {
  if (!fBlockWriter) return;
  TBlockWriter& w = *fBlockWriter;
  std::unique_lock lock(w.Lock);
  w.Changed.wait(lock, [&] { return w.Waiting.empty() && !w.Writing; });
}

bool TVaultDataFile::FlushAppends() {
  WaitForBlockWriter();
  if (fAppended.Empty()) return fLostFrom == kNothingLost;
  const bool written = WriteBlock(fAppendOffset, fAppended.Data(), fAppended.Size(), true);
  fAppendOffset += fAppended.Size();
  fAppended.Clear();
  return written && fLostFrom == kNothingLost;
}

void TVaultDataFile::Append(const void* aBuffer, uint64_t aCount) {
  if (aCount == 0) return;
  const auto* bytes = static_cast<const uint8_t*>(aBuffer);
  // What does not fit the gathered block goes after it: the block is handed to the block writer
  // first, so that a small append (the end marker above all) never straddles two blocks. A larger
  // one fills blocks up, each handed over while the next is copied. A failed write is found by
  // the next Sync, as for every block.
  fAppended.Reserve(kAppendBlock);
  if (fAppended.Size() + aCount > kAppendBlock) HandOverAppends();
  while (fAppended.Size() + aCount > kAppendBlock) {
    const uint64_t n = kAppendBlock - fAppended.Size();
    fAppended.Append(bytes, n);
    HandOverAppends();
    bytes += n;
    aCount -= n;
  }
  fAppended.Append(bytes, aCount);
}

bool TVaultDataFile::ReadAll(void* aBuffer, int64_t aCount) {
  return aCount == 0 || fStream->Read(aBuffer, aCount) == aCount;
}

void TVaultDataFile::SetFileSize(int64_t aSize) {
  WaitForBlockWriter();
  fUnsynced = true;
  if (!fStream || !fStream->SetSize(aSize)) RaiseError("Failed to resize vault file \"%s\"", {fName});
}

bool TVaultDataFile::CreateNew(const std::string& aFileName) {
  try {
    CloseStream();
    fParsed = false;
    fReadOnly = false;
    fMetaOffset = 0;
    fFileCount = 0;
    fSyncedSize = 0;
    fAppendOffset = 0;
    fWriteBackFrom = 0;
    fLostFrom = kNothingLost;
    fStream = std::make_unique<TVaultFileStream>(aFileName, TVaultFileStream::TMode::fmCreate);
    fPath = aFileName;
    fName = FileNameOnly(aFileName);

    uint8_t marker[4];
    PutU32(marker, kZipEndOfDataSignature);
    if (!WriteAll(marker, 4)) RaiseError("Failed to write End-of-file marker");
    fDataSize = 4;

    fMeta = TZipMetaHeader{};
    fMeta.Version = 2;
    fMeta.Created = static_cast<uint64_t>(NowUTCUnixTime());
    NewSessionGUID(fMeta.GUID);

    fParsed = true;
    WriteMetaData();
    return true;
  } catch (...) {
    fParsed = false;
    CloseStream();
    throw;
  }
}

void TVaultDataFile::WriteMetaData() {
  uint8_t record[kZipMetaRecordSize];
  fMeta.Encode(record);
  if (!FlushAppends()) RaiseError("Failed to finalize vault file");
  if (fMetaOffset != 0) {
    if (fStream->Seek(fMetaOffset, TSeekOrigin::soBeginning) != fMetaOffset ||
        !WriteAll(record, kZipMetaRecordSize)) {
      RaiseError("Failed to finalize vault file");
    }
  } else {
    TVaultFileInfo info;
    if (!AddFile(kZipMetaEntryName, record, kZipMetaRecordSize, info) || !FlushAppends()) {
      RaiseError("Failed to finalize vault file");
    }
    fMetaOffset = info.FileOffset;
  }
  fStream->Flush();
}

bool TVaultDataFile::AddFile(std::string_view aName, const void* aBuffer, uint64_t aBufferSize,
                             TVaultFileInfo& aFileInfo, std::optional<uint32_t> aCRC32) {
  if (!fParsed) RaiseError("Cannot add files to an unparsed Vault Archive!");
  if (fReadOnly) RaiseError("Cannot write to a read only Vault file!");
  const bool isMeta = aName == kZipMetaEntryName;
  if (fMetaOffset == 0 && !isMeta) RaiseError("Cannot write to a Vault file that does not have meta data assigned!");

  aFileInfo = TVaultFileInfo{};
  // Sizes are computed in 64 bits: an entry that would carry the archive past the 32-bit layout
  // is refused instead of wrapping its offsets.
  if (aName.size() > kZipMaxNameLength || fDataSize < 4) return false;
  const uint64_t headerOffset = uint64_t(fDataSize) - 4;
  const uint64_t fileOffset = headerOffset + kZipLocalHeaderSize + aName.size();
  const uint64_t newDataSize = fileOffset + aBufferSize + 4;
  if (aBufferSize > std::numeric_limits<uint32_t>::max() || newDataSize > std::numeric_limits<uint32_t>::max()) {
    return false;
  }
  if (aBufferSize > 0 && aBuffer == nullptr) return false;

  const uint32_t crc = aCRC32 ? *aCRC32
                              : aBufferSize ? TCRC32Hash::HashBytes(aBuffer, static_cast<size_t>(aBufferSize))
                                            : 0;
  uint8_t header[kZipLocalHeaderSize];
  EncodeLocalHeader(header, crc, static_cast<uint32_t>(aBufferSize), static_cast<uint16_t>(aName.size()));
  uint8_t marker[4];
  PutU32(marker, kZipEndOfDataSignature);

  // The entry overwrites the marker and gathers a new one after itself (the gathered bytes end
  // with the marker of the last entry, which this one replaces). Should the file system take
  // fewer bytes than asked, the next Sync fails until TruncateTo gives the entry up.
  if (fAppended.Empty()) {
    fAppendOffset = headerOffset;
  } else {
    fAppended.Shrink(fAppended.Size() - 4);
  }
  Append(header, kZipLocalHeaderSize);
  Append(aName.data(), aName.size());
  Append(aBuffer, aBufferSize);
  Append(marker, 4);
  fDataSize = static_cast<uint32_t>(newDataSize);

  aFileInfo.CRC32 = crc;
  aFileInfo.Size = static_cast<uint32_t>(aBufferSize);
  aFileInfo.HeaderOffset = static_cast<uint32_t>(headerOffset);
  aFileInfo.FileOffset = static_cast<uint32_t>(fileOffset);
  if (!isMeta) ++fFileCount;
  return true;
}

bool TVaultDataFile::Sync() {
  if (!fStream) return false;
  if (!FlushAppends() || fLostFrom != kNothingLost) return false;
  if (!WaitForBackgroundSync()) {
    // What the last Sync left on the device stays; the marker after it is written again.
    NoteLost(fSyncedSize >= 4 ? fSyncedSize - 4 : 0);
    return false;
  }
  if (!fUnsynced) return true;
  if (!fStream->Sync()) return false;
  fUnsynced = false;
  fSyncedSize = fDataSize;
  return true;
}

void TVaultDataFile::TruncateTo(uint32_t aDataSize, uint32_t aFileCount) {
  if (!fParsed || fReadOnly || aDataSize >= fDataSize || aDataSize < fMetaOffset + kZipMetaRecordSize + 4) return;
  // What is gathered from the new marker on is dropped; anything before it is handed over.
  const uint64_t end = uint64_t(aDataSize) - 4;
  WaitForBlockWriter();
  if (!fAppended.Empty() && fAppendOffset < end) {
    fAppended.Shrink(end - fAppendOffset);
    FlushAppends();
  }
  fAppended.Clear();
  uint8_t marker[4];
  PutU32(marker, kZipEndOfDataSignature);
  if (!WriteAt(end, marker, 4)) RaiseError("Failed to write End-of-file marker");
  fStream->Flush();
  if (fLostFrom >= end) fLostFrom = kNothingLost;
  fWriteBackFrom = std::min(fWriteBackFrom, PageStart(end));
  fDataSize = aDataSize;
  fFileCount = aFileCount;
}

uint64_t TVaultDataFile::ReleaseSpace(uint64_t aOffset, uint64_t aSize) {
  if (!fStream || !fStream->Writable() || aSize == 0) return 0;
  uint64_t from = std::max<uint64_t>(aOffset, uint64_t(fMetaOffset) + kZipMetaRecordSize);
  uint64_t to = aOffset + aSize;
  const uint64_t marker = fDataSize >= 4 ? fDataSize - 4 : 0;
  if (from < fDataSize && to > marker) to = marker;
  from = PageStart(from + kWriteBackPage - 1);
  to = PageStart(to);
  if (to <= from) return 0;
  WaitForBlockWriter();
  if (!FlushAppends()) return 0;
  return fStream->ReleaseSpace(from, to - from) ? to - from : 0;
}

void TVaultDataFile::FinalizeArchive() {
  if (!fParsed) RaiseError("Cannot add files to an unparsed Vault Archive!");
  fMeta.Status = TZipMetaStatus::zmsClosed;
  fMeta.FileCount = fFileCount;
  fMeta.CloseSig = NewCloseSignature();
  fMeta.DataSize = fDataSize;
  WriteMetaData();
  fReadOnly = true;
  // A closed archive takes no appends: its block writer ends (WriteMetaData waited for it) and the
  // memory of its blocks and direct writes goes back.
  StopBlockWriter();
  fStream->EndUncachedWrites();
  // Nothing is appended any more: the background sync's thread ends (a failure it met stays for
  // the next Sync).
  StopBackgroundSync();
}

bool TVaultDataFile::QuickLoadFromFile(const std::string& aFileName, uint32_t aDataSize, bool aLastFile,
                                       uint32_t aFileCount) {
  try {
    CloseStream();
    fParsed = false;
    fReadOnly = false;
    fMetaOffset = 0;
    fPath = aFileName;
    fName = FileNameOnly(aFileName);
    fFileCount = aFileCount;
    fDataSize = aDataSize;
    // What the database records was synced before it was recorded.
    fSyncedSize = aDataSize;
    fUnsynced = false;
    fAppendOffset = 0;
    fWriteBackFrom = PageStart(aDataSize >= 4 ? aDataSize - 4 : 0);
    fLostFrom = kNothingLost;
    fStream = std::make_unique<TVaultFileStream>(aFileName, TVaultFileStream::TMode::fmOpenReadWrite);
    const int64_t fileSize = fStream->Size();

    uint8_t raw[kZipLocalHeaderSize];
    if (fStream->Seek(0, TSeekOrigin::soBeginning) != 0 || !ReadAll(raw, kZipLocalHeaderSize)) {
      RaiseError("Archive is corrupted (unexpected end of file");
    }
    const TLocalHeader h = TLocalHeader::Decode(raw);
    if (h.Signature != kZipLocalHeaderSignature) {
      RaiseError("Archive \"%s\" is corrupted (unexpected signature \"0x%.8x\") at offset 0x%.8x",
                 {fName, h.Signature, uint32_t(0)});
    }
    if (h.NameLength > kZipMaxNameLength) RaiseError("Archive is corrupted (filename too long)");
    std::string name(h.NameLength, '\0');
    if (!ReadAll(name.data(), h.NameLength)) RaiseError("Archive is corrupted (unexpected end of file");
    if (name != kZipMetaEntryName) RaiseError("Archive is not a valid vault file");
    if (h.UncompressedSize != kZipMetaRecordSize) RaiseError("Archive is either corrupted or a newer version");

    fMetaOffset = kZipLocalHeaderSize + h.NameLength;
    uint8_t record[kZipMetaRecordSize];
    if (!ReadAll(record, kZipMetaRecordSize)) RaiseError("Archive is corrupted (unexpected end of file)");
    fMeta = TZipMetaHeader::Decode(record);

    // The recorded used size must cover the metadata entry and the marker and lie in the file;
    // anything else cannot be a used size of this archive.
    const uint64_t minimum = uint64_t(fMetaOffset) + kZipMetaRecordSize + 4;
    if (aDataSize < 4 || int64_t(aDataSize) > fileSize) RaiseError("Archive is corrupted (unexpected end of file)");
    if (aDataSize < minimum) RaiseError("Archive is corrupted (EOD marker not at expected position)");

    if (fMeta.Version == 1) {
      fParsed = true;  // the metadata may be written from here on
      fMeta.Version = 2;
      WriteMetaData();
      if (!aLastFile && fMeta.Status != TZipMetaStatus::zmsClosed) FinalizeArchive();
      fParsed = false;
    } else if (fMeta.Version != 2) {
      RaiseError("Archive is in newer (unsupported) format)");
    }
    fReadOnly = fMeta.Status == TZipMetaStatus::zmsClosed;

    uint8_t marker[4];
    if (fStream->Seek(int64_t(aDataSize) - 4, TSeekOrigin::soBeginning) != int64_t(aDataSize) - 4 || !ReadAll(marker, 4)) {
      RaiseError("Archive is corrupted (unexpected end of file)");
    }
    if (GetU32(marker) != kZipEndOfDataSignature) {
      // The newest archive may hold an entry whose append was cut short (the process died between
      // writing the entry and recording it in the database): a header starts where the marker
      // should be. Nothing from there on was ever recorded, so the marker goes back in its place.
      const bool interruptedAppend = aLastFile && !fReadOnly && GetU32(marker) == kZipLocalHeaderSignature;
      if (!interruptedAppend) RaiseError("Archive is corrupted (EOD marker not at expected position)");
      PutU32(marker, kZipEndOfDataSignature);
      if (fStream->Seek(int64_t(aDataSize) - 4, TSeekOrigin::soBeginning) != int64_t(aDataSize) - 4 ||
          !WriteAll(marker, 4)) {
        RaiseError("Archive is corrupted (EOD marker not at expected position)");
      }
      fStream->Flush();
      LogWarning("Archive \"%s\": an interrupted append after offset %u was discarded", {fName, aDataSize});
    }
    fParsed = true;
    return true;
  } catch (...) {
    fParsed = false;
    CloseStream();
    throw;
  }
}

bool TVaultDataFile::CheckIntegrity(const std::atomic<bool>& aAbort, uint32_t& aOffset, int32_t aLimit, bool& aEOD) {
  auto fail = [](std::string aText) { throw EVaultDataIntegrity(std::string(kClassName) + "." + aText); };
  auto failFmt = [&](std::string_view aFormat, FormatArgs aArgs) { fail(SafeFormat(aFormat, aArgs)); };
  if (!fStream) fail("Archive is not open");
  // The walk reads the file: what is gathered goes there first.
  FlushAppends();

  const int64_t fileSize = fStream->Size();
  int64_t position = aOffset;
  const bool startOfArchive = aOffset == 0;
  int32_t walked = 0;
  while (!aAbort.load() && walked < aLimit) {
    const int64_t entryOffset = position;
    uint8_t raw[kZipLocalHeaderSize];
    int64_t got = 0;
    if (entryOffset <= fileSize && fStream->Seek(entryOffset, TSeekOrigin::soBeginning) == entryOffset) {
      got = fStream->Read(raw, kZipLocalHeaderSize);
    }
    if (got < 4) return false;
    const uint32_t signature = GetU32(raw);
    if (signature == kZipEndOfDataSignature) {
      aEOD = true;
      position = entryOffset;
      break;
    }
    if (signature != kZipLocalHeaderSignature) {
      failFmt("Vault file \"%s\" is corrupted (unexpected signature \"0x%.8x\") at offset 0x%.8x",
              {fName, signature, static_cast<uint32_t>(entryOffset)});
    }
    if (got < kZipLocalHeaderSize) fail("Archive is corrupted (unexpected end of file");
    const TLocalHeader h = TLocalHeader::Decode(raw);
    if (h.NameLength > kZipMaxNameLength) fail("Archive is corrupted (filename too long)");
    std::string name(h.NameLength, '\0');
    if (!ReadAll(name.data(), h.NameLength)) fail("Archive is corrupted (unexpected end of file");
    const int64_t dataOffset = entryOffset + kZipLocalHeaderSize + h.NameLength;
    if (startOfArchive && walked == 0) {
      if (name != kZipMetaEntryName) fail("Archive is not a valid vault file");
      if (h.UncompressedSize != kZipMetaRecordSize) fail("Archive is either corrupted or a newer version");
      uint8_t record[kZipMetaRecordSize];
      if (!ReadAll(record, kZipMetaRecordSize)) fail("Archive is corrupted (unexpected end of file)");
      fMeta = TZipMetaHeader::Decode(record);
    }
    // An entry whose data would run past the file, or past the 32-bit layout, is damage.
    const int64_t next = dataOffset + int64_t(h.UncompressedSize);
    if (next > fileSize || next > int64_t(std::numeric_limits<uint32_t>::max())) {
      fail("Archive is corrupted (unexpected end of file");
    }
    position = next;
    ++walked;
  }
  aOffset = static_cast<uint32_t>(position);
  return true;
}

}  // namespace vm
