#include "service/fontformats/fontformats.h"

#include <algorithm>
#include <vector>

#include "common/streams/pointerstream.h"
#include "common/streams/stream.h"
#include "service/fontformats/fileloader.h"

// The built-in formats and their information classes register themselves in their own units;
// naming them here keeps all of them in every program that detects or reads formats, so that no
// program can detect a font whose information it cannot extract. (The SFNT table units are kept
// by service/sfntfont/tables.cpp.)
VM_USE_INITIALIZER_UNIT(fontformats_truetype)
VM_USE_INITIALIZER_UNIT(fontformats_opentype)
VM_USE_INITIALIZER_UNIT(fontformats_collection)
VM_USE_INITIALIZER_UNIT(fontformats_postscript)
VM_USE_INITIALIZER_UNIT(fontformats_raster)
VM_USE_INITIALIZER_UNIT(fontinformation_truetype)
VM_USE_INITIALIZER_UNIT(fontinformation_opentype)
VM_USE_INITIALIZER_UNIT(fontinformation_ttc)
VM_USE_INITIALIZER_UNIT(fontinformation_postscript)

namespace vm {

void TFontFormat::Clear() { fIntegrity.Clear(); }

void TFontFormat::LoadFromFile(const std::string& aFileName, uint32_t aIndex, TFontFormatLoadFlags aFlags) {
  TMemoryFile file;
  if (!file.LoadFromFile(aFileName)) return;
  TPointerStream stream(file.Memory(), file.Size());
  LoadFromStream(stream, aIndex, aFlags);
}

void TFontFormat::LoadFromStream(TPointerStream& aStream, uint32_t aIndex, TFontFormatLoadFlags aFlags) {
  fLoadFlags = aFlags;
  DoLoadFromStream(aStream, aIndex, aFlags);
}

void TFontFormat::LoadFromStream(TStream& aStream, uint32_t aIndex, TFontFormatLoadFlags aFlags) {
  constexpr int64_t kBlock = 1048576;
  std::vector<uint8_t> copy;
  aStream.Seek(0, TSeekOrigin::soBeginning);
  for (;;) {
    const size_t done = copy.size();
    if (done >= 0xFFFFFFFFu) break;
    copy.resize(done + kBlock);
    const int64_t got = aStream.Read(copy.data() + done, kBlock);
    copy.resize(done + static_cast<size_t>(std::max<int64_t>(got, 0)));
    if (got < kBlock) break;
  }
  copy.resize(std::min<size_t>(copy.size(), 0xFFFFFFFFu));
  // An empty copy has no block, and the pointer stream then raises as for any empty memory stream.
  LoadFromMemory(copy.empty() ? nullptr : copy.data(), static_cast<uint32_t>(copy.size()), aIndex, aFlags);
}

void TFontFormat::LoadFromMemory(const void* aMemory, uint32_t aSize, uint32_t aFileIndex,
                                 TFontFormatLoadFlags aFlags) {
  TPointerStream stream(aMemory, aSize);
  LoadFromStream(stream, aFileIndex, aFlags);
}

TFontFormatClass TFontFormats::FindSuitableFormat(TPointerStream& aStream) {
  TRegisteredClassList classes;
  RegisteredClasses(&classes);
  TFontFormatClass best = nullptr;
  const int64_t position = aStream.Position();
  for (const TRegisteredClass& entry : classes) {
    if (best && entry.Class->DetectionOrder >= best->DetectionOrder) continue;
    const bool accepted = entry.Class->CanLoadFromStream(aStream);
    aStream.SetPosition(position);
    if (accepted) best = entry.Class;
  }
  return best;
}

std::string TrueTypeValueName(std::string_view aName) { return std::string(aName) + " (TrueType)"; }

}  // namespace vm
