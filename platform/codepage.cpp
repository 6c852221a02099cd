#include "platform/codepage.h"

#include <errno.h>
#include <iconv.h>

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

// The Windows code pages: each a table built from iconv once, with our corrections where glibc's
// table differs from the one Windows uses. Single bytes sit at their own value, double-byte
// characters at lead * 256 + trail; kUndefined marks a code the page does not define.
constexpr char32_t kUndefined = 0xFFFFFFFF;

struct WindowsPage {
  uint32_t number;
  const char* charset;
  bool doubleByte;
  std::vector<std::pair<uint16_t, char32_t>> corrections;
};

const std::vector<WindowsPage>& WindowsPages() {
  static const std::vector<WindowsPage> kPages = {
      {37, "IBM037", false, {}},
      {437, "IBM437", false, {}},
      {500, "IBM500", false, {}},
      {737, "CP737", false, {}},
      {775, "CP775", false, {}},
      {850, "CP850", false, {}},
      {852, "CP852", false, {}},
      {855, "CP855", false, {}},
      {857, "CP857", false, {}},
      {858, "CP858", false, {}},
      {860, "CP860", false, {}},
      {861, "CP861", false, {}},
      {862, "CP862", false, {}},
      {863, "CP863", false, {}},
      {864, "CP864", false, {}},
      {865, "CP865", false, {}},
      {866, "CP866", false, {}},
      {869, "CP869", false, {}},
      {874, "CP874", false, {}},
      // glibc leaves the bytes Windows maps to SUB undefined and has older forms of three others.
      {875, "CP875", false,
       {{0x6A, 0x7C}, {0x74, 0xA0}, {0xDC, 0x1A}, {0xDD, 0x387}, {0xE1, 0x1A}, {0xEC, 0x1A}, {0xED, 0x1A},
        {0xFC, 0x1A}, {0xFD, 0x1A}}},
      // Windows adds the single bytes 0x80, 0xA0 and 0xFD to 0xFF, which glibc refuses.
      {932, "CP932", true, {{0x80, 0x80}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}}},
      {936, "CP936", true, {}},
      {949, "CP949", true, {}},
      {950, "CP950", true, {}},
      {1026, "IBM1026", false, {{0x9D, 0xB8}, {0xBC, 0xAF}}},
      {1140, "IBM1140", false, {}},
      {1250, "CP1250", false, {}},
      {1251, "CP1251", false, {}},
      // Windows-1252 leaves five bytes undefined and Windows passes them through as the C1 controls
      // of the same value; glibc rejects them.
      {1252, "CP1252", false, {{0x81, 0x81}, {0x8D, 0x8D}, {0x8F, 0x8F}, {0x90, 0x90}, {0x9D, 0x9D}}},
      {1253, "CP1253", false, {}},
      {1254, "CP1254", false, {}},
      {1255, "CP1255", false, {}},
      {1256, "CP1256", false, {}},
      {1257, "CP1257", false, {}},
      {1258, "CP1258", false, {}},
      // Johab keeps ASCII's backslash and has the Hangul fillers and lone consonants of the
      // 0x84 row; glibc reads 0x5C as the won sign, lacks that row and adds a later character.
      {1361, "JOHAB", true,
       {{0x5C, 0x5C},     {0x8441, 0x3000}, {0x8442, 0x3131}, {0x8443, 0x3132}, {0x8445, 0x3134}, {0x8448, 0x3137},
        {0x8449, 0x3139}, {0x8451, 0x3141}, {0x8453, 0x3142}, {0x8455, 0x3145}, {0x8456, 0x3146}, {0x8457, 0x3147},
        {0x8458, 0x3148}, {0x8459, 0x314A}, {0x845A, 0x314B}, {0x845B, 0x314C}, {0x845C, 0x314D}, {0x845D, 0x314E},
        {0xD9E8, kUndefined}}},
      // glibc's Mac Roman is the pre-1998 table: 0xC6 is INCREMENT and 0xF0 the Apple logo in the
      // private use area, as Windows decodes them.
      {10000, "MACINTOSH", false, {{0xC6, 0x2206}, {0xF0, 0xF8FF}}},
      {10007, "MAC-CYRILLIC", false, {{0xFF, 0x20AC}}},
      {10029, "MAC-CENTRALEUROPE", false, {}},
      {10079, "MAC-IS", false,
       {{0xA0, 0xDD}, {0xC6, 0x2206}, {0xD0, 0x2013}, {0xD1, 0x2014}, {0xD7, 0x25CA}, {0xDB, 0x20AC}, {0xDC, 0xD0},
        {0xDD, 0xF0}, {0xE0, 0xFD}, {0xF0, 0xF8FF}, {0xF6, 0x2C6}, {0xF7, 0x2DC}}},
      {20127, "US-ASCII", false, {}},
      {20273, "IBM273", false, {{0xBC, 0x203E}}},
      {20424, "IBM424", false, {{0x78, 0x2017}, {0x8F, 0xB1}}},
      {20866, "KOI8-R", false, {}},
      {20936, "GB2312", true, {}},
      {21866, "KOI8-U", false, {}},
      {28591, "ISO-8859-1", false, {}},
      {28592, "ISO-8859-2", false, {}},
      {28593, "ISO-8859-3", false, {}},
      {28594, "ISO-8859-4", false, {}},
      {28595, "ISO-8859-5", false, {}},
      {28596, "ISO-8859-6", false, {}},
      {28597, "ISO-8859-7", false, {}},
      {28598, "ISO-8859-8", false, {}},
      {28599, "ISO-8859-9", false, {}},
      {28603, "ISO-8859-13", false, {}},
      {28605, "ISO-8859-15", false, {}},
  };
  return kPages;
}

const WindowsPage* WindowsPageFor(uint32_t aCodePage) {
  for (const WindowsPage& page : WindowsPages())
    if (page.number == aCodePage) return &page;
  return nullptr;
}

struct PageTable {
  std::once_flag built;
  std::vector<char32_t> codes;  // empty when the system has no converter for the page
};

void BuildTable(const WindowsPage& aPage, std::vector<char32_t>& aCodes) {
  std::vector<char32_t> codes(aPage.doubleByte ? 0x10000 : 0x100, kUndefined);
  bool any = false;
  std::u32string cp;
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    cp.clear();
    if (IconvDecode(aPage.charset, std::string_view(&c, 1), cp) && cp.size() == 1) {
      codes[b] = cp[0];
      any = true;
    }
  }
  if (!any) return;  // no converter on this system
  for (auto [code, value] : aPage.corrections)
    if (code < 0x100) codes[code] = value;
  if (aPage.doubleByte) {
    // A byte that stands alone is no lead byte; every trail byte lies above the controls.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      if (codes[lead] != kUndefined) continue;
      for (int trail = 0x21; trail <= 0xFE; ++trail) {
        const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        cp.clear();
        if (IconvDecode(aPage.charset, std::string_view(bytes, 2), cp) && cp.size() == 1)
          codes[lead << 8 | trail] = cp[0];
      }
    }
    for (auto [code, value] : aPage.corrections)
      if (code >= 0x100) codes[code] = value;
  }
  aCodes = std::move(codes);
}

const std::vector<char32_t>* TableFor(const WindowsPage& aPage) {
  static std::vector<PageTable> tables(WindowsPages().size());
  PageTable& table = tables[&aPage - WindowsPages().data()];
  std::call_once(table.built, [&] { BuildTable(aPage, table.codes); });
  return table.codes.empty() ? nullptr : &table.codes;
}

bool DecodeWindows(const std::vector<char32_t>& aCodes, std::string_view aBytes, std::u32string& aOut) {
  aOut.reserve(aBytes.size());
  for (size_t k = 0; k < aBytes.size(); ++k) {
    const uint8_t b = static_cast<uint8_t>(aBytes[k]);
    char32_t cp = aCodes[b];
    if (cp == kUndefined && aCodes.size() > 0x100 && k + 1 < aBytes.size())
      cp = aCodes[b << 8 | static_cast<uint8_t>(aBytes[++k])];
    if (cp == kUndefined) return false;
    aOut.push_back(cp);
  }
  return true;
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

bool Decode(uint32_t aCodePage, std::string_view aBytes, std::u32string& aOut) {
  if (const WindowsPage* page = WindowsPageFor(aCodePage)) {
    const std::vector<char32_t>* codes = TableFor(*page);
    return codes && DecodeWindows(*codes, aBytes, aOut);
  }
  if (const MacCjkPage* page = MacCjkPageFor(aCodePage)) return DecodeMacCjk(*page, aBytes, aOut);
  return false;
}

}  // namespace

bool IsCodePageSupported(uint32_t aCodePage) {
  std::u32string probe;
  return Decode(aCodePage, "A", probe);
}

bool IsDoubleByteCodePage(uint32_t aCodePage) {
  if (MacCjkPageFor(aCodePage)) return true;
  const WindowsPage* page = WindowsPageFor(aCodePage);
  return page && page->doubleByte;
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
