#pragma once
// The base of every font-file format (TFontFormat), its load flags, and the registry that
// recognises a format from the first bytes of a file (TFontFormats).
//
// A format is a TFontFormat descendant that declares, besides DoLoadFromStream:
//   static constexpr std::string_view kClassName = "TTrueTypeFont";   (via VM_CLASS)
//   static constexpr int kDetectionOrder = TFontFormats::kOrderTrueType;
//   static bool CanLoadFromStream(TPointerStream& aStream);      // leaves the position unchanged
//   static bool IsKnownFileExtension(std::string_view aFileExt); // ".ttf", with the dot
// and registers itself in its .cpp with VM_FONT_FORMAT_UNIT(unit_name, ".ttf", TTrueTypeFont).
//
// Detection walks the registered formats in their fixed detection order (TrueType, PostScript
// metrics, OpenType, collections, raster), whatever order the linker runs the units' static
// registrations in; formats of equal order keep their registration order.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "common/oop/patterns/classfactory.h"
#include "common/utils/initializer.h"
#include "service/fontformats/integrity.h"

namespace vm {

class TPointerStream;
class TStream;

enum class TFontFormatLoadFlag : uint8_t {
  lfCharacterCount = 0,        // count the characters the chosen character map covers
  lfCharacterInformation = 1,  // keep the raw bytes of each character-map subtable
  lfTableInfo = 2,             // reserved: carried, acted on by no reader
  lfExtendedNaming = 3,        // the information readers also extract the extended naming strings
};

// A set of TFontFormatLoadFlag in one byte (bit n = flag n).
class TFontFormatLoadFlags {
 public:
  constexpr TFontFormatLoadFlags() = default;
  constexpr TFontFormatLoadFlags(std::initializer_list<TFontFormatLoadFlag> aFlags) {
    for (TFontFormatLoadFlag f : aFlags) Include(f);
  }
  static constexpr TFontFormatLoadFlags FromByte(uint8_t aBits) {
    TFontFormatLoadFlags r;
    r.fBits = aBits;
    return r;
  }
  constexpr bool Contains(TFontFormatLoadFlag aFlag) const { return (fBits >> static_cast<uint8_t>(aFlag)) & 1; }
  constexpr void Include(TFontFormatLoadFlag aFlag) { fBits = static_cast<uint8_t>(fBits | (1u << static_cast<uint8_t>(aFlag))); }
  constexpr void Exclude(TFontFormatLoadFlag aFlag) { fBits = static_cast<uint8_t>(fBits & ~(1u << static_cast<uint8_t>(aFlag))); }
  constexpr uint8_t Bits() const { return fBits; }
  constexpr bool operator==(const TFontFormatLoadFlags&) const = default;

 private:
  uint8_t fBits = 0;
};

class TFontFormat;

// The class of a format as a value: what the registry stores and detection asks.
struct TFontFormatClassInfo {
  std::string_view ClassName;
  int DetectionOrder;
  std::unique_ptr<TFontFormat> (*Create)();
  bool (*CanLoadFromStream)(TPointerStream& aStream);
  bool (*IsKnownFileExtension)(std::string_view aFileExt);
};
using TFontFormatClass = const TFontFormatClassInfo*;

template <class T>
TFontFormatClass FontFormatClassOf() {
  static const TFontFormatClassInfo info{T::kClassName, T::kDetectionOrder,
                                         []() -> std::unique_ptr<TFontFormat> { return std::make_unique<T>(); },
                                         &T::CanLoadFromStream, &T::IsKnownFileExtension};
  return &info;
}

class TFontFormat : public TObjectEx {
  VM_CLASS(TFontFormat, Exception)

  static constexpr int kDetectionOrder = 1000;

  TFontFormat() = default;
  ~TFontFormat() override = default;
  TFontFormat(const TFontFormat&) = delete;
  TFontFormat& operator=(const TFontFormat&) = delete;

  // Each format reads itself here from the stream's current position. aIndex selects the font of
  // a collection or the second file of a pair; single-font formats ignore it. An error finding
  // raises EFontIntegrityException out of it.
  virtual void DoLoadFromStream(TPointerStream& aStream, uint32_t aIndex, TFontFormatLoadFlags aFlags) = 0;
  // The class of this object's format (its registry entry).
  virtual TFontFormatClass FormatClass() const = 0;

  // Clears the findings; formats with tables free them too.
  virtual void Clear();

  // Reads the whole file (TMemoryFile) and loads from its bytes; when the file cannot be read
  // nothing is loaded and no finding is recorded. The bytes are freed afterwards: every reader
  // copies what it keeps.
  void LoadFromFile(const std::string& aFileName, uint32_t aIndex, TFontFormatLoadFlags aFlags);
  // Copies the whole stream (from position 0, in blocks of 1 MiB) and loads from the copy.
  void LoadFromStream(TStream& aStream, uint32_t aIndex, TFontFormatLoadFlags aFlags);
  // Stores aFlags, then DoLoadFromStream. Does not clear earlier findings or tables.
  void LoadFromStream(TPointerStream& aStream, uint32_t aIndex, TFontFormatLoadFlags aFlags);
  // Wraps the block in a pointer stream (a null block raises EPointerStreamException).
  void LoadFromMemory(const void* aMemory, uint32_t aSize, uint32_t aFileIndex, TFontFormatLoadFlags aFlags);

  TFontIntegrity& Integrity() { return fIntegrity; }
  const TFontIntegrity& Integrity() const { return fIntegrity; }
  TFontFormatLoadFlags LoadFlags() const { return fLoadFlags; }

 protected:
  TFontIntegrity fIntegrity;
  TFontFormatLoadFlags fLoadFlags;
};

class TFontFormats : public TClassFactory<TFontFormatClass, TFontFormat, TFontFormats> {
 public:
  static constexpr std::string_view kClassName = "TFontFormats";

  // Detection order of the formats (lowest first).
  static constexpr int kOrderTrueType = 1;
  static constexpr int kOrderPostScript = 2;
  static constexpr int kOrderOpenType = 3;
  static constexpr int kOrderCollection = 4;
  static constexpr int kOrderRaster = 5;

  static std::unique_ptr<TFontFormat> DoCreateInstance(TFontFormatClass aClass) { return aClass->Create(); }

  // The first registered format, in detection order, whose CanLoadFromStream accepts the stream
  // at its current position; null when none does or nothing is registered. The position is left
  // where it was.
  static TFontFormatClass FindSuitableFormat(TPointerStream& aStream);
};

// aName followed by " (TrueType)": the value name of a TrueType font in the system's font registry.
std::string TrueTypeValueName(std::string_view aName);

}  // namespace vm

// Registers format Cls under aKey when the program's units register (static initialisation) and
// unregisters it when they finalise. Use once at namespace scope, outside any namespace, in the
// format's .cpp; the program keeps the unit through VM_USE_INITIALIZER_UNIT(name) (done for the
// built-in formats by service/fontformats/fontformats.cpp).
#define VM_FONT_FORMAT_UNIT(name, aKey, Cls)                                                         \
  namespace {                                                                                        \
  void VmFontFormatUnitProc_##name(::vm::TInitializerEvent aEvent) {                                 \
    switch (aEvent) {                                                                                \
      case ::vm::TInitializerEvent::ieRegister:                                                      \
        ::vm::TFontFormats::RegisterClass(aKey, ::vm::FontFormatClassOf<Cls>());                     \
        ::vm::TUnitInitializer::Register(&VmFontFormatUnitProc_##name, 30);                           \
        break;                                                                                       \
      case ::vm::TInitializerEvent::ieInitialize: break;                                            \
      case ::vm::TInitializerEvent::ieFinalize:                                                      \
        ::vm::TFontFormats::UnRegisterClass(::vm::FontFormatClassOf<Cls>());                         \
        break;                                                                                       \
    }                                                                                                \
  }                                                                                                  \
  }                                                                                                  \
  VM_INITIALIZER_UNIT(name, VmFontFormatUnitProc_##name)
