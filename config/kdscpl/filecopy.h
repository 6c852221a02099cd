#pragma once
// Copying and moving the service's files in chunks, with a report after each chunk: what the
// move and copy workers of Dalewright do with each file. Every failure raises
// EFileCopyException with the worker's message; a target that was begun and not finished is
// removed, so a full disk or a cancel leaves no half file behind.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm::config {

VM_EXCEPTION(EFileCopyException, Exception);

// Called after each chunk with the part of the file done so far (0..1; 1 for an empty file).
// Returns false to stop the copy (the partial target is removed and the copy answers false).
using TChunkProgress = std::function<bool(float aFraction)>;

inline constexpr size_t kCopyChunkSize = 4u << 20;

// Copies aSource over aTarget (replaced when it exists) with the source's permission bits; with
// aSync the data is on the storage device before it returns. False when aProgress stopped it.
// Failures raise "Could not copy \"%s\" to \"%s\" because: %s". With aChecksum the bytes go
// through memory and *aChecksum gets the CRC-32 of the bytes copied, taken as they passed (a hole
// passed over counts as its zero bytes): what was read from aSource, without reading it again.
bool CopyFileInChunks(const std::filesystem::path& aSource, const std::filesystem::path& aTarget, bool aSync,
                      const TChunkProgress& aProgress, uint32_t* aChecksum = nullptr);

// For tests of a full disk without a small file system: once aAfterBytes more bytes have been
// written (a sparse file's holes write none), the next write fails with "No space left on device". Negative: no failure (the default).
void InjectWriteFailure(int64_t aAfterBytes);

// Moves aSource to aTarget (replaced when it exists): a rename within one file system, else a
// synchronised copy followed by removing the source. False when aProgress stopped it (the source
// stays). Failures raise "Could not move \"%s\" to \"%s\" because: %s".
bool MoveFileInChunks(const std::filesystem::path& aSource, const std::filesystem::path& aTarget,
                      const TChunkProgress& aProgress);

// The regular files directly in aFolder whose extension is aExtension (".db3"; compared without
// regard to ASCII case), sorted by name. A missing folder gives none when aMissingOk, else raises
// "Directory not found: %s".
std::vector<std::filesystem::path> ListFolderFiles(const std::filesystem::path& aFolder, std::string_view aExtension,
                                                   bool aMissingOk);

}  // namespace vm::config
