#include "platform/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <array>
#include <map>
#include <mutex>
#include <vector>

#include "platform/unicode.h"

namespace vm::platform {
namespace {

// iconv descriptors are not safe to share between threads, and opening one costs far more than a
// short name string takes to convert, so each thread keeps its own, one per source charset.
class IconvCache {
 public:
  ~IconvCache() {
    for (auto& [name, cd] : fDescriptors)
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  // A descriptor converting aCharset to UTF-32LE, or (iconv_t)-1 when the system has none.
  iconv_t Get(const char* aCharset) {
    auto it = fDescriptors.find(aCharset);
    if (it == fDescriptors.end()) it = fDescriptors.emplace(aCharset, iconv_open("UTF-32LE", aCharset)).first;
    return it->second;
  }

 private:
  std::map<std::string, iconv_t> fDescriptors;
};

IconvCache& ThreadCache() {
  thread_local IconvCache cache;
  return cache;
}

// Converts the whole of aBytes to code points; false when iconv is missing or any byte sequence is
// invalid or incomplete.
bool IconvDecode(const char* aCharset, std::string_view aBytes, std::u32string& aOut) {
  iconv_t cd = ThreadCache().Get(aCharset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
  if (aBytes.empty()) return true;
  // No supported charset yields more than one code point per input byte.
  std::vector<char> out(aBytes.size() * 4 + 16);
  char* in = const_cast<char*>(aBytes.data());
  size_t inLeft = aBytes.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
  // Flush any pending shift sequence (none of our charsets has one, but be complete).
  if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
  if (inLeft != 0) return false;
  const size_t n = (out.size() - outLeft) / 4;
  for (size_t k = 0; k < n; ++k) {
    const auto* b = reinterpret_cast<const unsigned char*>(out.data() + 4 * k);
    aOut.push_back(static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24));
  }
  return true;
}

// A single-byte page as a table built from iconv once, with our corrections applied; 0xFFFFFFFF
// marks a byte the page does not define.
constexpr char32_t kUndefined = 0xFFFFFFFF;
using SingleByteTable = std::array<char32_t, 256>;

struct SingleBytePage {
  const char* charset;
  std::vector<std::pair<uint8_t, char32_t>> corrections;
};

bool BuildTable(const SingleBytePage& aPage, SingleByteTable& aTable) {
  aTable.fill(kUndefined);
  bool any = false;
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    std::u32string cp;
    if (IconvDecode(aPage.charset, std::string_view(&c, 1), cp) && cp.size() == 1) {
      aTable[b] = cp[0];
      any = true;
    }
  }
  if (!any) return false;  // no converter on this system
  for (auto [b, cp] : aPage.corrections) aTable[b] = cp;
  return true;
}

const SingleByteTable* SingleByteTableFor(uint32_t aCodePage) {
  // Windows-1252 leaves five bytes undefined and Windows passes them through as the C1 controls of
  // the same value; glibc rejects them.
  static const SingleBytePage kAnsi{"CP1252", {{0x81, 0x81}, {0x8D, 0x8D}, {0x8F, 0x8F}, {0x90, 0x90}, {0x9D, 0x9D}}};
  // glibc's Mac Roman is the pre-1998 table: 0xC6 is INCREMENT and 0xF0 the Apple logo in the
  // private use area, as Windows decodes them.
  static const SingleBytePage kMacRoman{"MACINTOSH", {{0xC6, 0x2206}, {0xF0, 0xF8FF}}};
  static std::once_flag ansiOnce, macOnce;
  static SingleByteTable ansi, mac;
  static bool ansiOk = false, macOk = false;
  switch (aCodePage) {
    case CP_ANSI:
      std::call_once(ansiOnce, [] { ansiOk = BuildTable(kAnsi, ansi); });
      return ansiOk ? &ansi : nullptr;
    case CP_MAC_ROMAN:
      std::call_once(macOnce, [] { macOk = BuildTable(kMacRoman, mac); });
      return macOk ? &mac : nullptr;
    default:
      return nullptr;
  }
}

// The Macintosh CJK pages: ASCII below 0x80, a few single bytes of Apple's own, and double-byte
// characters that agree with a Windows page iconv knows.
struct MacCjkPage {
  const char* charset;       // the double-byte part
  uint8_t leadLow, leadHigh;  // the range of lead bytes
  uint8_t kanaLow, kanaHigh;  // single bytes passed to iconv too (half-width katakana); 0, 0 = none
  std::vector<std::pair<uint8_t, char32_t>> singles;
};

const MacCjkPage* MacCjkPageFor(uint32_t aCodePage) {
  static const MacCjkPage kJapanese{"CP932", 0x81, 0xFC, 0xA1, 0xDF,
                                    {{0x80, 0x5C}, {0xA0, 0xA0}, {0xFD, 0xA9}, {0xFE, 0x2122}, {0xFF, 0x2026}}};
  static const MacCjkPage kChineseTrad{"CP950", 0x81, 0xFC, 0, 0,
                                       {{0x80, 0x5C}, {0xA0, 0xA0}, {0xFD, 0xA9}, {0xFE, 0x2122}, {0xFF, 0x2026}}};
  static const MacCjkPage kKorean{"EUC-KR", 0xA1, 0xFD, 0, 0,
                                  {{0x80, 0xA0}, {0x81, 0x20A9}, {0x82, 0x2010}, {0x83, 0xA9}, {0xFE, 0x2122},
                                   {0xFF, 0x2026}}};
  switch (aCodePage) {
    case CP_MAC_JAPANESE: return &kJapanese;
    case CP_MAC_CHINESE_TRAD: return &kChineseTrad;
    case CP_MAC_KOREAN: return &kKorean;
    default: return nullptr;
  }
}

bool DecodeMacCjk(const MacCjkPage& aPage, std::string_view aBytes, std::u32string& aOut) {
  // Runs of bytes iconv can take are converted together; the cut points are character boundaries.
  size_t runStart = 0, k = 0;
  auto flush = [&](size_t aEnd) {
    if (aEnd > runStart && !IconvDecode(aPage.charset, aBytes.substr(runStart, aEnd - runStart), aOut)) return false;
    return true;
  };
  while (k < aBytes.size()) {
    const uint8_t b = static_cast<uint8_t>(aBytes[k]);
    if (b < 0x80) {
      if (!flush(k)) return false;
      aOut.push_back(b);
      runStart = ++k;
      continue;
    }
    // Apple's own single bytes come first: 0xA0 would otherwise pass for a lead byte.
    const char32_t* single = nullptr;
    for (const auto& [sb, cp] : aPage.singles)
      if (sb == b) single = &cp;
    if (single) {
      if (!flush(k)) return false;
      aOut.push_back(*single);
      runStart = ++k;
      continue;
    }
    if (b >= aPage.kanaLow && b <= aPage.kanaHigh) {
      ++k;
      continue;
    }
    if (b < aPage.leadLow || b > aPage.leadHigh) return false;
    if (k + 1 >= aBytes.size()) return false;  // lead byte without its trail byte
    k += 2;
  }
  return flush(k);
}

const char* DoubleByteCharset(uint32_t aCodePage) {
  switch (aCodePage) {
    case CP_SHIFT_JIS: return "CP932";
    case CP_GBK: return "CP936";
    case CP_UHC: return "CP949";
    case CP_BIG5: return "CP950";
    default: return nullptr;
  }
}

bool Decode(uint32_t aCodePage, std::string_view aBytes, std::u32string& aOut) {
  if (const SingleByteTable* table = SingleByteTableFor(aCodePage)) {
    aOut.reserve(aBytes.size());
    for (char c : aBytes) {
      const char32_t cp = (*table)[static_cast<uint8_t>(c)];
      if (cp == kUndefined) return false;
      aOut.push_back(cp);
    }
    return true;
  }
  if (const char* charset = DoubleByteCharset(aCodePage)) return IconvDecode(charset, aBytes, aOut);
  if (const MacCjkPage* page = MacCjkPageFor(aCodePage)) return DecodeMacCjk(*page, aBytes, aOut);
  return false;
}

}  // namespace

bool IsCodePageSupported(uint32_t aCodePage) {
  std::u32string probe;
  return Decode(aCodePage, "A", probe);
}

bool CodePageToUtf8(uint32_t aCodePage, std::string_view aBytes, std::string& aText) {
  aText.clear();
  std::u32string cps;
  if (!Decode(aCodePage, aBytes, cps)) return false;
  // iconv only yields scalar values, so no surrogate or out-of-range code point reaches here.
  for (char32_t cp : cps) AppendUtf8(aText, cp);
  return true;
}

bool CodePageToUtf16(uint32_t aCodePage, std::string_view aBytes, std::u16string& aText) {
  aText.clear();
  std::u32string cps;
  if (!Decode(aCodePage, aBytes, cps)) return false;
  for (char32_t cp : cps) AppendUtf16(aText, cp);
  return true;
}

}  // namespace vm::platform
