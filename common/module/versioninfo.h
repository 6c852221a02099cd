#pragma once
// Version records and the version block of a program file.
//
// A version block (platform/sysinfo.h describes where our programs carry it) answers queries by
// path, as a version resource does: "\" gives the 52-byte fixed block, "\VarFileInfo\Translation"
// the list of language/code-page pairs, and "\StringFileInfo\<lang><cp>\<Name>" one text of the
// string table of that translation. Its bytes are a list of entries
//   uint16 keyLen, uint16 valueLen, key[keyLen], value[valueLen]     (little-endian)
// TVersionBlockWriter writes such a list; QueryVersionValue reads one entry of it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

// A version as four 16-bit numbers; Version() is the same eight bytes read as one little-endian
// 64-bit value (Major in the low word).
#pragma pack(push, 1)
struct TVersionRec {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t Release = 0;
  uint16_t Build = 0;

  uint64_t Version() const {
    return uint64_t(Major) | uint64_t(Minor) << 16 | uint64_t(Release) << 32 | uint64_t(Build) << 48;
  }
  void SetVersion(uint64_t aValue) {
    Major = uint16_t(aValue);
    Minor = uint16_t(aValue >> 16);
    Release = uint16_t(aValue >> 32);
    Build = uint16_t(aValue >> 48);
  }
  // "%u.%u.%u.%u" of the four words.
  std::string ToString() const;
  bool operator==(const TVersionRec&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(TVersionRec) == 8);

// The fixed block of a version block: thirteen 32-bit words in this order.
struct TFixedFileInfo {
  static constexpr uint32_t kSignature = 0xFEEF04BD;
  static constexpr size_t kSize = 52;
  uint32_t Signature = kSignature;
  uint32_t StrucVersion = 0x00010000;
  uint32_t FileVersionMS = 0;
  uint32_t FileVersionLS = 0;
  uint32_t ProductVersionMS = 0;
  uint32_t ProductVersionLS = 0;
  uint32_t FileFlagsMask = 0;
  uint32_t FileFlags = 0;
  uint32_t FileOS = 0;
  uint32_t FileType = 0;
  uint32_t FileSubtype = 0;
  uint32_t FileDateMS = 0;
  uint32_t FileDateLS = 0;

  // The 52 bytes; Parse needs exactly 52.
  std::string Bytes() const;
  static bool Parse(std::string_view aBytes, TFixedFileInfo& aInfo);
};

struct TFileFlagsEx {
  bool DebugBuild = false;    // 0x01
  bool Patched = false;       // 0x04
  bool PreRelease = false;    // 0x02
  bool PrivateBuild = false;  // 0x08
  bool SpecialBuild = false;  // 0x20
};

// Everything a version block holds.
struct TVersionInfo {
  uint32_t FileType = 0;
  uint32_t FileSubType = 0;
  uint32_t FileFlagsMask = 0;
  uint32_t FileFlags = 0;
  uint32_t FileOS = 0;
  std::string Comments;
  std::string CompanyName;
  std::string FileDescription;
  std::string FileVersion;
  std::string InternalName;
  std::string LegalCopyright;
  std::string LegalTrademakrs;  // from the string "LegalTrademarks"
  std::string OriginalFilename;
  std::string PrivateBuild;
  std::string ProductName;
  std::string ProductVersion;
  std::string SpecialBuild;
  TFileFlagsEx FileFlagsEx;
  TVersionRec FileVersionEx;
  TVersionRec ProductVersionEx;
};

// Builds the entry list of a version block.
class TVersionBlockWriter {
 public:
  void Add(std::string_view aKey, std::string_view aValue);
  void AddFixed(const TFixedFileInfo& aInfo) { Add("\\", aInfo.Bytes()); }
  // Appends the translation list of the given (language, code page) pairs.
  void AddTranslations(const std::vector<std::pair<uint16_t, uint16_t>>& aPairs);
  // Adds "\StringFileInfo\<LLLLCCCC>\<aName>".
  void AddString(uint16_t aLanguage, uint16_t aCodePage, std::string_view aName, std::string_view aText);
  const std::string& Bytes() const { return fBytes; }

 private:
  std::string fBytes;
};

// Looks aKey up in a version block, ignoring ASCII letter case. False when it is not there or the
// block is malformed before it is found.
bool QueryVersionValue(std::string_view aBlock, std::string_view aKey, std::string_view& aValue);

// Reads the fixed block of aBlock into the four parts of its file version; false (outputs
// untouched) when the block has no 52-byte fixed block.
bool FileVersionOfBlock(std::string_view aBlock, TVersionRec& aVersion);

// Fills aInfo from a version block. True only when both the fixed block and the translation list
// were found; after a false result the fixed fields are filled only when the fixed block was
// found, and every other field keeps what it had.
bool ReadVersionInfoFromBlock(std::string_view aBlock, TVersionInfo& aInfo);

// ReadVersionInfoFromBlock over the version block of a program file; false for a file without one
// (any file not built with this system's platform layer).
bool ReadVersionInfo(const std::filesystem::path& aFileName, TVersionInfo& aInfo);

// The same over the version block linked into the running program (platform/versionblock.h),
// read from memory: the program's identity wherever it shows (handshake, error reports), even when
// its file has been replaced or removed since it started.
bool ReadOwnVersionInfo(TVersionInfo& aInfo);
// The file version of that block (zeros when it has none).
TVersionRec OwnFileVersion();

}  // namespace vm
