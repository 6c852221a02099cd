#pragma once
// The version block a program carries in its own file, built at compile time into one ELF note of
// the section ".velmora.version" (the layout is in platform/sysinfo.h).
//
// Every program has exactly one: a program whose CMake target calls velmora_version_block()
// (cmake/Velmora.cmake) links a generated unit that states its values with
// VM_PROGRAM_VERSION_BLOCK; every other program (tests, tools) gets the library's default block
// (platform/versionblock_default.cpp). The default sits alone in its archive member, which the
// linker takes only when nothing else defines ProgramVersionNote; a program that somehow linked
// both would fail to link rather than carry two blocks. The note's type tells which one a file
// carries: kProgramVersionNoteType for a program's own, kDefaultVersionNoteType for the default.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vm::platform {

inline constexpr uint32_t kProgramVersionNoteType = 1;
inline constexpr uint32_t kDefaultVersionNoteType = 2;

// What a version block states.
struct TVersionBlockSpec {
  uint16_t FileVersion[4] = {};     // major, minor, release, build
  uint16_t ProductVersion[4] = {};
  std::string_view FileVersionText;     // "3.7.0.1133"
  std::string_view ProductVersionText;  // "3.7"
  std::string_view FileDescription;
  std::string_view ProductName;
  std::string_view InternalName;
  std::string_view OriginalFilename;
  std::string_view CompanyName = "Velmora";
  std::string_view LegalCopyright = "Velmora";
  bool DebugBuild = false;
};

// The note of the version block linked into this program, and its size in bytes.
struct TVersionNoteRef {
  const unsigned char* Note = nullptr;
  std::size_t Size = 0;
};
extern const TVersionNoteRef ProgramVersionNote;

namespace versionblock_detail {

struct Entry {
  std::string_view Key;
  std::string_view Value;
};

inline constexpr std::size_t kFixedSize = 52;
inline constexpr std::size_t kNoteHeaderSize = 20;  // namesz, descsz, type, "Velmora\0"

// The fixed block: thirteen little-endian 32-bit words, laid out as a version resource's.
constexpr std::array<char, kFixedSize> FixedBlock(const TVersionBlockSpec& aSpec) {
  const uint32_t fileMS = uint32_t(aSpec.FileVersion[0]) << 16 | aSpec.FileVersion[1];
  const uint32_t fileLS = uint32_t(aSpec.FileVersion[2]) << 16 | aSpec.FileVersion[3];
  const uint32_t productMS = uint32_t(aSpec.ProductVersion[0]) << 16 | aSpec.ProductVersion[1];
  const uint32_t productLS = uint32_t(aSpec.ProductVersion[2]) << 16 | aSpec.ProductVersion[3];
  const uint32_t words[13] = {
      0xFEEF04BDu,                       // signature
      0x00010000u,                       // structure version
      fileMS,         fileLS,            // file version
      productMS,      productLS,         // product version
      0x3Fu,                             // flags mask
      aSpec.DebugBuild ? 0x01u : 0x00u,  // flags: debug build
      0x00000000u,                       // target system: unknown (Linux has no code of its own)
      0x00000001u,                       // file type: application
      0x00000000u,                       // subtype
      0u,             0u};               // file date
  std::array<char, kFixedSize> out{};
  for (int i = 0; i < 13; ++i)
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<char>((words[i] >> (8 * b)) & 0xFF);
  return out;
}

// The entries in their order; an empty text is left out. English (US), code page 1252.
constexpr std::array<Entry, 10> Entries(const TVersionBlockSpec& aSpec, std::string_view aFixed) {
  return {{{"\\", aFixed},
           {"\\VarFileInfo\\Translation", {"\x09\x04\xE4\x04", 4}},
           {"\\StringFileInfo\\040904E4\\CompanyName", aSpec.CompanyName},
           {"\\StringFileInfo\\040904E4\\FileDescription", aSpec.FileDescription},
           {"\\StringFileInfo\\040904E4\\FileVersion", aSpec.FileVersionText},
           {"\\StringFileInfo\\040904E4\\InternalName", aSpec.InternalName},
           {"\\StringFileInfo\\040904E4\\LegalCopyright", aSpec.LegalCopyright},
           {"\\StringFileInfo\\040904E4\\OriginalFilename", aSpec.OriginalFilename},
           {"\\StringFileInfo\\040904E4\\ProductName", aSpec.ProductName},
           {"\\StringFileInfo\\040904E4\\ProductVersion", aSpec.ProductVersionText}}};
}

constexpr std::size_t DescSize(const TVersionBlockSpec& aSpec) {
  std::size_t n = 0;
  for (const Entry& e : Entries(aSpec, std::string_view("", kFixedSize)))
    if (!e.Value.empty()) n += 4 + e.Key.size() + e.Value.size();
  return n;
}

}  // namespace versionblock_detail

// The size of the note for aSpec: header, entries, padding to four bytes.
constexpr std::size_t VersionNoteSize(const TVersionBlockSpec& aSpec) {
  return versionblock_detail::kNoteHeaderSize + ((versionblock_detail::DescSize(aSpec) + 3) & ~std::size_t(3));
}

// The note: uint32 namesz (8), uint32 descsz, uint32 type, "Velmora\0", then the entries.
template <std::size_t N>
constexpr std::array<unsigned char, N> MakeVersionNote(const TVersionBlockSpec& aSpec, uint32_t aType) {
  using namespace versionblock_detail;
  static_assert(N >= kNoteHeaderSize);
  std::array<unsigned char, N> a{};
  auto u32 = [&a](std::size_t aAt, uint32_t aValue) {
    for (int b = 0; b < 4; ++b) a[aAt + b] = static_cast<unsigned char>((aValue >> (8 * b)) & 0xFF);
  };
  const std::size_t desc = DescSize(aSpec);
  u32(0, 8);
  u32(4, static_cast<uint32_t>(desc));
  u32(8, aType);
  constexpr char kName[8] = {'V', 'e', 'l', 'm', 'o', 'r', 'a', '\0'};
  for (std::size_t i = 0; i < 8; ++i) a[12 + i] = static_cast<unsigned char>(kName[i]);
  const std::array<char, kFixedSize> fixed = FixedBlock(aSpec);
  std::size_t at = kNoteHeaderSize;
  for (const Entry& e : Entries(aSpec, std::string_view(fixed.data(), fixed.size()))) {
    if (e.Value.empty()) continue;
    a[at++] = static_cast<unsigned char>(e.Key.size() & 0xFF);
    a[at++] = static_cast<unsigned char>(e.Key.size() >> 8);
    a[at++] = static_cast<unsigned char>(e.Value.size() & 0xFF);
    a[at++] = static_cast<unsigned char>(e.Value.size() >> 8);
    for (char c : e.Key) a[at++] = static_cast<unsigned char>(c);
    for (char c : e.Value) a[at++] = static_cast<unsigned char>(c);
  }
  return a;
}

}  // namespace vm::platform

// Defines the program's version block from a constexpr TVersionBlockSpec: its note in the
// section and ProgramVersionNote pointing at it. Once per program, at namespace scope, outside
// any namespace. aType is kProgramVersionNoteType (or kDefaultVersionNoteType for the default).
#define VM_VERSION_BLOCK_NOTE(aSpec, aType)                                                           \
  namespace {                                                                                         \
  /* Kept by "used" and "retain" (also when the linker drops unreferenced sections): only readers */ \
  /* of the file (other processes) look at the section by name. */                                  \
  [[gnu::used, gnu::retain, gnu::section(".velmora.version"), gnu::aligned(4)]] constexpr std::array< \
      unsigned char, ::vm::platform::VersionNoteSize(aSpec)>                                          \
      kVmVersionNote = ::vm::platform::MakeVersionNote<::vm::platform::VersionNoteSize(aSpec)>(aSpec, aType); \
  }                                                                                                   \
  namespace vm::platform {                                                                            \
  extern const TVersionNoteRef ProgramVersionNote{kVmVersionNote.data(), kVmVersionNote.size()}; \
  }

#define VM_PROGRAM_VERSION_BLOCK(aSpec) VM_VERSION_BLOCK_NOTE(aSpec, ::vm::platform::kProgramVersionNoteType)
