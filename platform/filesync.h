#pragma once
// Making written file data durable.
#include <cstdint>
#include <cstdio>
#include <string>

namespace vm::platform {

// Hands aFile's buffered data to the operating system and waits until the file's data is on the
// storage device (so a power cut after it returns loses none of it). False on failure.
bool SyncFileData(std::FILE* aFile);

// Writes all of aCount bytes of aData at aOffset of aFile (unbuffered) without using or moving its
// position, so that several threads may write different ranges of one file at once. False when
// the system took fewer bytes.
bool WriteFileAt(std::FILE* aFile, uint64_t aOffset, const void* aData, uint64_t aCount);

// Starts writing aLength bytes of aFile from aOffset to the storage device and returns without
// waiting, so that a later SyncFileData finds little left to wait for. False when the system
// refused (the data is then written by the next sync as usual).
bool StartWriteBack(std::FILE* aFile, uint64_t aOffset, uint64_t aLength);

// Positioned writes to one file that go past the operating system's page cache: the bytes go
// from the caller's memory to the storage device, and the system takes (and clears) no page of its
// own memory for them, which is what a large buffered write spends most of its time on. Every
// range starts and ends at a multiple of kAlign and comes from memory aligned to kAlign. Reads
// through other handles of the file see the bytes written. The data is in the device's hands when
// WriteAt returns, not yet durable: SyncFileData makes it so, with the file's records.
class TDirectFileWriter {
 public:
  static constexpr uint64_t kAlign = 4096;

  TDirectFileWriter() = default;
  ~TDirectFileWriter();
  TDirectFileWriter(const TDirectFileWriter&) = delete;
  TDirectFileWriter& operator=(const TDirectFileWriter&) = delete;

  // Opens the existing file aPath for direct writes; false when it cannot be opened so (a file
  // system without direct writes).
  bool Open(const std::string& aPath);
  void Close();
  bool IsOpen() const { return fHandle >= 0; }
  // Writes all of aCount bytes of aData at aOffset. False when fewer were taken; aRefused is then
  // true when the file system refused a direct write of the range (nothing of it need be lost:
  // the caller writes it the usual way) and false for a failure of the device or a full disk.
  bool WriteAt(uint64_t aOffset, const void* aData, uint64_t aCount, bool& aRefused);

 private:
  int fHandle = -1;
};

// Writes every page of aFile's data that is not yet on the storage device and waits until all of
// them are there, without the file system's own records (its size, its block map) and without
// asking the device to empty its cache: a later SyncFileData finds little left to write, and
// only that makes the data durable. False on failure (a write-back error the device reported).
bool WriteBackAndWait(std::FILE* aFile);

// Gives the storage of aLength bytes of aFile from aOffset back to the file system: the range
// reads as zeros afterwards and the file keeps its length. False when the system refused (a file
// system that cannot do it keeps the bytes).
bool ReleaseFileSpace(std::FILE* aFile, uint64_t aOffset, uint64_t aLength);

// Waits until the entries of aFolder (files created in it, renamed or removed) are on the storage
// device, so that a file created there survives a power cut by its name. False on failure.
bool SyncFolder(const std::string& aFolder);

// Creates or replaces aPath with aData through a new temporary file beside it (never following a
// link), whose data is on the storage device before it is renamed into place, so aPath holds
// either its old bytes or all the new ones. False with the system's error number in aError; the
// temporary file is then gone.
bool WriteFileDurably(const std::string& aPath, const std::string& aData, int& aError);

// Deletes the file aPath (a link itself, not what it points to). A file that is already gone
// counts as deleted. False with the system's error number in aError.
bool RemoveFileIfPresent(const std::string& aPath, int& aError);

}  // namespace vm::platform
