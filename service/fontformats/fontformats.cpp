#include "service/fontformats/fontformats.h"

#include "common/streams/pointerstream.h"
#include "service/fontformats/fileloader.h"

// The built-in formats register themselves in their own units; naming them here keeps them in
// every program that detects formats.
VM_USE_INITIALIZER_UNIT(fontformats_truetype)
VM_USE_INITIALIZER_UNIT(fontformats_raster)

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
