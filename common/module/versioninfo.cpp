#include "common/module/versioninfo.h"

#include "common/utils/strings.h"
#include "platform/sysinfo.h"

namespace vm {
namespace {

uint32_t U32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

void PutU16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

TVersionRec VersionOf(uint32_t aMS, uint32_t aLS) {
  return {uint16_t(aMS >> 16), uint16_t(aMS & 0xFFFF), uint16_t(aLS >> 16), uint16_t(aLS & 0xFFFF)};
}

std::string DottedText(const TVersionRec& v) {
  return SafeFormat("%d.%d.%d.%d", {int32_t(v.Major), int32_t(v.Minor), int32_t(v.Release), int32_t(v.Build)});
}

}  // namespace

std::string TVersionRec::ToString() const {
  return SafeFormat("%u.%u.%u.%u", {uint32_t(Major), uint32_t(Minor), uint32_t(Release), uint32_t(Build)});
}

std::string TFixedFileInfo::Bytes() const {
  const uint32_t words[13] = {Signature,   StrucVersion, FileVersionMS, FileVersionLS, ProductVersionMS,
                              ProductVersionLS, FileFlagsMask, FileFlags, FileOS, FileType, FileSubtype,
                              FileDateMS,  FileDateLS};
  std::string s;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) s.push_back(static_cast<char>((w >> (8 * b)) & 0xFF));
  return s;
}

bool TFixedFileInfo::Parse(std::string_view aBytes, TFixedFileInfo& aInfo) {
  if (aBytes.size() != kSize) return false;
  uint32_t* fields[13] = {&aInfo.Signature,     &aInfo.StrucVersion,     &aInfo.FileVersionMS, &aInfo.FileVersionLS,
                          &aInfo.ProductVersionMS, &aInfo.ProductVersionLS, &aInfo.FileFlagsMask, &aInfo.FileFlags,
                          &aInfo.FileOS,        &aInfo.FileType,         &aInfo.FileSubtype,   &aInfo.FileDateMS,
                          &aInfo.FileDateLS};
  for (int i = 0; i < 13; ++i) *fields[i] = U32(aBytes, size_t(i) * 4);
  return true;
}

void TVersionBlockWriter::Add(std::string_view aKey, std::string_view aValue) {
  // Keys and values longer than 65535 bytes cannot be written; they are cut.
  aKey = aKey.substr(0, 0xFFFF);
  aValue = aValue.substr(0, 0xFFFF);
  PutU16(fBytes, static_cast<uint16_t>(aKey.size()));
  PutU16(fBytes, static_cast<uint16_t>(aValue.size()));
  fBytes.append(aKey);
  fBytes.append(aValue);
}

void TVersionBlockWriter::AddTranslations(const std::vector<std::pair<uint16_t, uint16_t>>& aPairs) {
  std::string v;
  for (const auto& [lang, cp] : aPairs) {
    PutU16(v, lang);
    PutU16(v, cp);
  }
  Add("\\VarFileInfo\\Translation", v);
}

void TVersionBlockWriter::AddString(uint16_t aLanguage, uint16_t aCodePage, std::string_view aName,
                                    std::string_view aText) {
  Add(SafeFormat("\\StringFileInfo\\%.4x%.4x\\%s", {aLanguage, aCodePage, aName}), aText);
}

bool QueryVersionValue(std::string_view aBlock, std::string_view aKey, std::string_view& aValue) {
  size_t at = 0;
  while (aBlock.size() - at >= 4) {
    const size_t keyLen = static_cast<unsigned char>(aBlock[at]) | static_cast<unsigned char>(aBlock[at + 1]) << 8;
    const size_t valLen =
        static_cast<unsigned char>(aBlock[at + 2]) | static_cast<unsigned char>(aBlock[at + 3]) << 8;
    at += 4;
    if (keyLen + valLen > aBlock.size() - at) return false;
    if (SameTextAscii(aBlock.substr(at, keyLen), aKey)) {
      aValue = aBlock.substr(at + keyLen, valLen);
      return true;
    }
    at += keyLen + valLen;
  }
  return false;
}

bool FileVersionOfBlock(std::string_view aBlock, TVersionRec& aVersion) {
  std::string_view raw;
  TFixedFileInfo fixed;
  if (!QueryVersionValue(aBlock, "\\", raw) || !TFixedFileInfo::Parse(raw, fixed)) return false;
  aVersion = VersionOf(fixed.FileVersionMS, fixed.FileVersionLS);
  return true;
}

bool ReadVersionInfoFromBlock(std::string_view aBlock, TVersionInfo& aInfo) {
  std::string_view raw;
  TFixedFileInfo fixed;
  if (aBlock.empty() || !QueryVersionValue(aBlock, "\\", raw) || !TFixedFileInfo::Parse(raw, fixed)) return false;

  aInfo.FileVersionEx = VersionOf(fixed.FileVersionMS, fixed.FileVersionLS);
  aInfo.FileVersion = DottedText(aInfo.FileVersionEx);
  aInfo.ProductVersionEx = VersionOf(fixed.ProductVersionMS, fixed.ProductVersionLS);
  aInfo.ProductVersion = DottedText(aInfo.ProductVersionEx);
  aInfo.FileFlagsMask = fixed.FileFlagsMask;
  aInfo.FileFlags = fixed.FileFlags;
  aInfo.FileOS = fixed.FileOS;
  aInfo.FileType = fixed.FileType;
  aInfo.FileSubType = fixed.FileSubtype;
  const uint32_t set = fixed.FileFlagsMask & fixed.FileFlags;
  aInfo.FileFlagsEx.DebugBuild = (set & 0x01) != 0;
  aInfo.FileFlagsEx.PreRelease = (set & 0x02) != 0;
  aInfo.FileFlagsEx.Patched = (set & 0x04) != 0;
  aInfo.FileFlagsEx.PrivateBuild = (set & 0x08) != 0;
  aInfo.FileFlagsEx.SpecialBuild = (set & 0x20) != 0;

  std::string_view translations;
  if (!QueryVersionValue(aBlock, "\\VarFileInfo\\Translation", translations) || translations.size() < 4)
    return false;
  uint32_t chosen = U32(translations, 0);
  for (size_t at = 0; at + 4 <= translations.size(); at += 4) {
    if (U32(translations, at) == 0x04E40409u) {
      chosen = 0x04E40409u;
      break;
    }
  }
  // The pair is stored language first: the low word is the language, the high word the code page.
  const std::string prefix =
      SafeFormat("\\StringFileInfo\\%.4x%.4x", {uint32_t(chosen & 0xFFFF), uint32_t(chosen >> 16)});

  struct Key {
    const char* name;
    std::string TVersionInfo::*field;
  };
  static const Key kKeys[] = {
      {"\\Comments", &TVersionInfo::Comments},
      {"\\CompanyName", &TVersionInfo::CompanyName},
      {"\\FileDescription", &TVersionInfo::FileDescription},
      {"\\FileVersion", &TVersionInfo::FileVersion},
      {"\\InternalName", &TVersionInfo::InternalName},
      {"\\LegalCopyright", &TVersionInfo::LegalCopyright},
      {"\\LegalTrademarks", &TVersionInfo::LegalTrademakrs},
      {"\\OriginalFilename", &TVersionInfo::OriginalFilename},
      {"\\PrivateBuild", &TVersionInfo::PrivateBuild},
      {"\\ProductName", &TVersionInfo::ProductName},
      {"\\ProductVersion", &TVersionInfo::ProductVersion},
      {"\\SpecialBuild", &TVersionInfo::SpecialBuild},
  };
  for (const Key& k : kKeys) {
    std::string_view text;
    if (!QueryVersionValue(aBlock, prefix + k.name, text)) continue;
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    if (!text.empty()) aInfo.*k.field = std::string(text);
  }
  return true;
}

bool ReadVersionInfo(const std::filesystem::path& aFileName, TVersionInfo& aInfo) {
  std::string block;
  if (!platform::ReadVersionBlock(aFileName, block)) return false;
  return ReadVersionInfoFromBlock(block, aInfo);
}

}  // namespace vm

namespace vm {

bool ReadOwnVersionInfo(TVersionInfo& aInfo) { return ReadVersionInfoFromBlock(platform::EmbeddedVersionBlock(), aInfo); }

TVersionRec OwnFileVersion() {
  TVersionRec version;
  FileVersionOfBlock(platform::EmbeddedVersionBlock(), version);
  return version;
}

}  // namespace vm
