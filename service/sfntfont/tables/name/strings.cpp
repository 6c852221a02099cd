/*
 * Implements the naming tree and the decoding of its strings. Each level appends heap-allocated
 * children and finds them by a linear search that returns the first match, so order and duplicates
 * are kept. A string moves one way, from raw bytes to cached UTF-8 text, on the first call of
 * Value.
 */
#include "service/sfntfont/tables/name/strings.h"

#include "common/utils/readerwriter.h"
#include "platform/codepage.h"

namespace vm {
namespace {

// Gives 0 for encodings whose units are plain UTF-16, which Decode takes as the sign to skip the
// code page step.
uint32_t CodePageOfWindowsEncoding(uint16_t aEncodingId) {
  switch (aEncodingId) {
    case 3: return platform::CP_GBK;
    case 4: return platform::CP_BIG5;
    case 5: return platform::CP_UHC;
    default: return 0;
  }
}

}  // namespace

std::string TNameIdString::Decode(uint16_t aPlatformId, uint16_t aEncodingId, std::string_view aBytes) {
  std::string text;
  if (aPlatformId == piUnicode || aPlatformId == piWindows) {
    std::u16string units;
    // Comparing k + 1 with the size drops an odd last byte and keeps empty input from wrapping
    // below zero.
    for (size_t k = 0; k + 1 < aBytes.size(); k += 2) {
      const char16_t u = static_cast<char16_t>(static_cast<uint8_t>(aBytes[k]) << 8 | static_cast<uint8_t>(aBytes[k + 1]));
      if (u == 0) break;
      units.push_back(u);
    }
    const uint32_t codePage = aPlatformId == piWindows ? CodePageOfWindowsEncoding(aEncodingId) : 0;
    if (codePage != 0) {
      // Fonts of these encodings store their double-byte text one character per 16-bit unit.
      std::string bytes;
      for (char16_t u : units) {
        // A unit of 0x0041 gives the single byte 41, while 0xB0A1 gives the pair B0 A1.
        if (u >= 256) bytes.push_back(static_cast<char>(u >> 8));
        bytes.push_back(static_cast<char>(u & 0xFF));
      }
      platform::CodePageToUtf8(codePage, bytes, text);  // empty when the bytes are not valid
    } else {
      text = Utf16ToUtf8(units);
    }
  } else if (aPlatformId == piMacintosh) {
    const std::string_view bytes = aBytes.substr(0, aBytes.find('\0'));
    // The four Macintosh code pages are consecutive, so encoding 2 gives 10002.
    const uint32_t codePage = aEncodingId <= 3 ? platform::CP_MAC_ROMAN + aEncodingId : platform::CP_ANSI;
    platform::CodePageToUtf8(codePage, bytes, text);
  }
  if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  return text;
}

void TNameIdString::Clear() {
  fRawValue.clear();
  // Clearing alone would keep the capacity; this asks for the memory back as well.
  fRawValue.shrink_to_fit();
}

void TNameIdString::SetRawString(const void* aBuffer, uint32_t aSize) {
  fRawValue.assign(static_cast<const char*>(aBuffer), aSize);
  // Kept apart from the bytes, so RawSize still answers after Value or Clear has dropped them.
  fRawSize = aSize;
}

// The raw bytes must be set before the first call: fDecoded is not reset, so bytes stored later do
// not change the text. The call writes the mutable cache though it is const, so threads sharing a
// string must not race on the first one.
const std::string& TNameIdString::Value() const {
  if (!fDecoded) {
    fValue = Decode(fPlatformId, fEncoding, fRawValue);
    fRawValue.clear();
    fRawValue.shrink_to_fit();
    fDecoded = true;
  }
  return fValue;
}

int TLanguage::Add(std::unique_ptr<TNameIdString> aString) {
  fItems.push_back(std::move(aString));
  return Count() - 1;
}

int TLanguage::IndexOf(uint16_t aNameId) const {
  for (int k = 0; k < Count(); ++k)
    if (fItems[k]->NameId() == aNameId) return k;
  return -1;
}

// The tree keeps ownership, so the pointer lasts no longer than this language.
TNameIdString* TLanguage::GetNameIdString(uint16_t aNameId) const {
  const int k = IndexOf(aNameId);
  return k < 0 ? nullptr : fItems[k].get();
}

int TEncoding::Add(uint16_t aLanguageId) {
  fItems.push_back(std::make_unique<TLanguage>(aLanguageId));
  return Count() - 1;
}

int TEncoding::IndexOf(uint16_t aLanguageId) const {
  for (int k = 0; k < Count(); ++k)
    if (fItems[k]->LanguageId() == aLanguageId) return k;
  return -1;
}

TLanguage* TEncoding::GetLanguage(uint16_t aLanguageId) const {
  const int k = IndexOf(aLanguageId);
  return k < 0 ? nullptr : fItems[k].get();
}

int TPlatform::Add(uint16_t aEncodingId) {
  fItems.push_back(std::make_unique<TEncoding>(aEncodingId));
  return Count() - 1;
}

int TPlatform::IndexOf(uint16_t aEncodingId) const {
  for (int k = 0; k < Count(); ++k)
    if (fItems[k]->EncodingId() == aEncodingId) return k;
  return -1;
}

// Does not look for an existing entry; callers ask IndexOf first, or the platform would appear
// twice.
int TPlatforms::Add(TPlatformID aPlatform) {
  fItems.push_back(std::make_unique<TPlatform>(aPlatform));
  return Count() - 1;
}

int TPlatforms::IndexOf(TPlatformID aPlatform) const {
  for (int k = 0; k < Count(); ++k)
    if (fItems[k]->PlatformId() == aPlatform) return k;
  return -1;
}

}  // namespace vm
