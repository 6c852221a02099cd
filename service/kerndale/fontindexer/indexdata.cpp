/*
 * Holds the contents and file details of located files, and decides whether a file comes from a
 * library scan that has since been aborted. Contents, size and checksum change together, so the
 * checksum never describes other bytes. Aborts are kept process-wide, as one stamp per library
 * that is compared with the stamp a file carries.
 */
#include "service/kerndale/fontindexer/indexdata.h"

#include <atomic>
#include <map>
#include <mutex>

#include <algorithm>
#include <cstring>

#include "common/hashing/crc32.h"
#include "service/fontformats/fileloader.h"

namespace vm {

void TResourceInformation::Clear() {
  fData.reset();
  fDataSize = 0;
  fCRC32.reset();
}

std::unique_ptr<uint8_t[]> TResourceInformation::TakeData() {
  std::unique_ptr<uint8_t[]> data = std::move(fData);
  Clear();
  return data;
}

void TResourceInformation::SetData(const void* aData, uint32_t aSize) {
  // Size 0 still allocates one byte, so Data() is not null and empty contents can be told from
  // none.
  auto copy = std::make_unique<uint8_t[]>(aSize == 0 ? 1 : aSize);
  if (aSize > 0) std::memcpy(copy.get(), aData, aSize);
  SetData(std::move(copy), aSize);
}

void TResourceInformation::SetData(std::unique_ptr<uint8_t[]> aData, uint32_t aSize) {
  fData = std::move(aData);
  fDataSize = fData ? aSize : 0;
  fCRC32.reset();
}

std::string TResourceInformation::Signature1Hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(fSignature1.size() * 2);
  for (char16_t c : fSignature1) {
    // One character holds one digest byte, high half first: 0xA7 gives "a7".
    hex += kDigits[(c >> 4) & 0xF];
    hex += kDigits[c & 0xF];
  }
  return hex;
}

TFontIndexData::~TFontIndexData() = default;

TResourceInformation& TFontIndexData::AddResource(std::string_view aPath) {
  auto resource = std::make_unique<TResourceInformation>();
  resource->fPathInfo = TPathInfo::FromPath(aPath);
  resource->fFileUpName = resource->fPathInfo.FullNameUpperCase();
  fResInfo.push_back(std::move(resource));
  // The record lives on the heap, so this reference stays valid when the list grows.
  return *fResInfo.back();
}

bool TFontIndexData::AddResourceFromFile(const std::string& aPath, uint32_t aMaxSize) {
  TResourceInformation& r = AddResource(aPath);
  TFileInformation info;
  if (!GetFileInformation(aPath, info)) return false;
  // Capped, so that a file over 4 GiB does not wrap to a small size and pass as one; times before
  // 1970 become 0.
  r.fSize = static_cast<uint32_t>(std::min<int64_t>(info.Size, 0xFFFFFFFF));
  r.fCreated = static_cast<uint64_t>(std::max<int64_t>(info.CreationTime, 0));
  r.fModified = static_cast<uint64_t>(std::max<int64_t>(info.LastWriteTime, 0));
  if (info.Size > aMaxSize) return true;
  TMemoryFile file;
  if (!file.LoadFromFile(aPath)) return false;
  r.SetData(file.Memory(), file.Size());
  return true;
}

uint32_t Signature3OfResource(const TResourceInformation& aResource) {
  return TCRC32Hash::HashString(aResource.fFileUpName);
}

uint32_t Signature3OfFont(const TFontFormatInformation& aInformation) {
  return TCRC32Hash::HashString(aInformation.fFullFontName);
}

namespace {
std::atomic<uint64_t> gScanStamp{1};
std::mutex gAbortLock;
std::map<uint32_t, uint64_t>* gAborts = new std::map<uint32_t, uint64_t>();  // never freed: used to the end
std::atomic<bool> gAnyAbort{false};
}  // namespace

uint64_t TLibraryScanAborts::Stamp() { return gScanStamp.load(); }

void TLibraryScanAborts::Abort(uint32_t aLibId) {
  std::lock_guard g(gAbortLock);
  (*gAborts)[aLibId] = gScanStamp.fetch_add(1) + 1;
  gAnyAbort = true;
}

bool TLibraryScanAborts::Aborted(const TFontIndexData& aData) {
  // The flag spares files the lock until the first abort.
  if (aData.fLibId == 0 || !gAnyAbort.load()) return false;
  std::lock_guard g(gAbortLock);
  const auto found = gAborts->find(aData.fLibId);
  // With the counter at 5, waiting files carry 5; Abort stores 6 and moves the counter to 6. Then
  // 6 > 5 drops those files, while files of a new scan carry 6 and pass.
  return found != gAborts->end() && found->second > aData.fScanStamp;
}

}  // namespace vm
