#include "fontengine/core/codepages.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/codepage.h"

namespace vm::fe {
namespace {

// The inverse of a code page's decoding: UTF-16 unit -> code (byte, or lead * 256 + trail).
struct TEncodeTable {
  std::array<int32_t, 65536> Codes;
};

std::unique_ptr<TEncodeTable> BuildTable(uint32_t aCodePage) {
  auto table = std::make_unique<TEncodeTable>();
  table->Codes.fill(-1);
  std::u16string text;
  std::array<bool, 256> single{};
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    if (platform::CodePageToUtf16(aCodePage, std::string_view(&byte, 1), text) && text.size() == 1) {
      single[b] = true;
      if (table->Codes[text[0]] < 0) table->Codes[text[0]] = b;
    }
  }
  if (platform::IsDoubleByteCodePage(aCodePage)) {
    auto addRow = [&](int lead) {
      if (single[lead]) return;  // a byte that stands alone is no lead byte
      for (int trail = 0x21; trail <= 0xFE; ++trail) {
        const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        if (platform::CodePageToUtf16(aCodePage, std::string_view(bytes, 2), text) && text.size() == 1 &&
            table->Codes[text[0]] < 0)
          table->Codes[text[0]] = lead * 256 + trail;
      }
    };
    // Johab's 0x84 row repeats the filler and consonants that other rows hold; those encode to the
    // other rows' codes.
    const int deferredLead = aCodePage == 1361 ? 0x84 : 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
      if (lead != deferredLead) addRow(lead);
    if (deferredLead) addRow(deferredLead);
  }
  // Characters with two codes in the traditional Chinese page encode to the one Windows picks.
  if (aCodePage == 950) {
    table->Codes[0x5341] = 0xA451;
    table->Codes[0x5345] = 0xA4CA;
  }
  return table;
}

std::mutex gTablesLock;  // guards gTables; a built table is never changed or freed afterwards
std::map<uint32_t, std::unique_ptr<TEncodeTable>> gTables;

const TEncodeTable* EncodeTable(uint32_t aCodePage) {
  if (!platform::IsCodePageSupported(aCodePage)) return nullptr;
  std::lock_guard<std::mutex> guard(gTablesLock);
  auto& slot = gTables[aCodePage];
  if (!slot) slot = BuildTable(aCodePage);
  return slot.get();
}

}  // namespace

bool DecodeFromCodePage(std::string_view aBytes, uint32_t codePage, std::u16string& aText) {
  aText.clear();
  if (aBytes.empty()) return platform::IsCodePageSupported(codePage);
  return platform::CodePageToUtf16(codePage, aBytes, aText);
}

bool EncodeToCodePage(std::u16string_view aText, uint32_t codePage, std::string& aBytes, bool& aUsedDefault) {
  aBytes.clear();
  aUsedDefault = false;
  const TEncodeTable* table = EncodeTable(codePage);
  if (!table) return false;
  aBytes.reserve(aText.size());
  for (char16_t ch : aText) {
    const int32_t code = table->Codes[ch];
    if (code < 0) {
      aBytes.push_back('?');
      aUsedDefault = true;
    } else if (code >= 256) {
      aBytes.push_back(static_cast<char>(code >> 8));
      aBytes.push_back(static_cast<char>(code & 0xFF));
    } else {
      aBytes.push_back(static_cast<char>(code));
    }
  }
  return true;
}

int32_t CodePageCharToUnicode(int32_t code, uint32_t codePage) {
  if (code < 0) return -1;
  std::string bytes;
  if (code >= 256) {
    bytes.push_back(static_cast<char>((code >> 8) & 0xFF));
    bytes.push_back(static_cast<char>(code & 0xFF));
  } else {
    bytes.push_back(static_cast<char>(code));
  }
  std::u16string text;
  if (!platform::CodePageToUtf16(codePage, bytes, text) || text.size() != 1) return -1;
  return text[0];
}

int32_t UnicodeToCodePageChar(int32_t aCodePoint, uint32_t codePage) {
  if (aCodePoint < 0) return -1;
  const TEncodeTable* table = EncodeTable(codePage);
  if (!table) return -1;
  return table->Codes[static_cast<uint32_t>(aCodePoint) & 0xFFFF];
}

std::u16string UnicodeToCodePageText(std::u16string_view aText, uint32_t codePage) {
  std::string bytes;
  bool usedDefault = false;
  if (!EncodeToCodePage(aText, codePage, bytes, usedDefault) || bytes.empty()) return {};
  // Each byte is held as the character of its own value, the form CodePageTextToUnicode reads
  // back. Read through the ANSI page instead, bytes 0x80-0x9F would become other characters
  // (0x8B as U+2039, written back as the code 0x2039) and five of them would not convert at all.
  std::u16string result(bytes.size(), u'\0');
  std::transform(bytes.begin(), bytes.end(), result.begin(),
                 [](char b) { return static_cast<char16_t>(static_cast<uint8_t>(b)); });
  return result;
}

std::u16string CodePageTextToUnicode(std::u16string_view aText, uint32_t codePage) {
  std::string bytes;
  const bool wide = aText.empty() || aText[0] >= 256;
  for (char16_t ch : aText) {
    if (wide && ch >= 256) bytes.push_back(static_cast<char>(ch >> 8));
    bytes.push_back(static_cast<char>(ch & 0xFF));
  }
  std::u16string result;
  if (bytes.empty() || !DecodeFromCodePage(bytes, codePage, result)) return {};
  return result;
}

}  // namespace vm::fe
