/*
 * Converts two language lists between UTF-8 records in a table and UTF-16 strings, and splits a
 * separate text table into lines. For the lists, loading bounds the work with a text budget,
 * saving lays out records first and texts after them, and the two GlobalMetrics methods copy the
 * strings to and from the font-wide metrics. The line splitter first decides between UTF-8 and
 * Latin-1 for the whole text.
 */
#include "fontengine/tables/tablemeta.h"

#include "common/utils/readerwriter.h"
#include "fontengine/core/unitwarningcollector.h"

namespace vm::fe {

TTableMeta::TTableMeta(std::string_view aTableTag) : TBinaryTable(aTableTag) {
  CheckTableTag("TTableMeta", "meta", aTableTag);
}

void TTableMeta::LoadFromBytes(std::span<const uint8_t> aBytes) {
  fDataDlng.clear();
  fDataSlng.clear();
  const TPaddedReader r(aBytes);
  fVersion = r.U32(0);
  fFlags = r.U32(4);
  const uint64_t count = r.U32(12);
  // Records may share their text: what they make the reader decode in all is bounded.
  size_t textLeft = TextBudget(aBytes.size());
  // The counter is 64 bits wide, so 12 * k cannot wrap even for the largest 32-bit count.
  if (fVersion == 1)
    for (uint64_t k = 0; k < count && r.Has(16 + 12 * k, 12); ++k) {
      const size_t at = 16 + 12 * static_cast<size_t>(k);
      const TTag tag = UInt32ToTag(r.U32(at));
      const uint32_t offset = r.U32(at + 4), length = r.U32(at + 8);
      // A bad record is skipped and the next ones are still tried, unlike the budget below, which
      // ends the loop.
      if (length > cMaxMapLength || !r.Has(offset, length)) continue;
      std::u16string* target = tag == "dlng" ? &fDataDlng : tag == "slng" ? &fDataSlng : nullptr;
      if (!target) continue;
      // Repeated tags are charged each time, though the last one wins. A 9300-byte table has a
      // budget of 20000: two records of 9000 leave 2000, and a third stops the reading.
      if (length > textLeft) {
        TWarningCollector::AddFmt("The meta table's records take more than %d bytes of text; record %d and the rest are not read",
                                  {static_cast<int64_t>(TextBudget(aBytes.size())), static_cast<int64_t>(k)});
        break;
      }
      textLeft -= length;
      const auto bytes = r.Reader().BytesAt(offset, length);
      *target = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
  // Reset only now, since the loop depends on the version read; saving then writes version 1
  // without flags.
  fVersion = 1;
  fFlags = 0;
}

std::vector<uint8_t> TTableMeta::SaveToBytes() {
  // Converted up front because offsets and lengths count UTF-8 bytes. With "en" and "en,fr" the
  // texts start at 40, so the second record gets offset 42 and length 5.
  const std::string dlng = Utf16ToUtf8(fDataDlng), slng = Utf16ToUtf8(fDataSlng);
  const auto n = static_cast<uint32_t>(DataMapCount());
  const uint32_t dataStart = 16 + 12 * n;
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  w.WriteUInt32(fVersion);
  w.WriteUInt32(fFlags);
  w.WriteUInt32(dataStart);
  w.WriteUInt32(n);
  uint32_t offset = dataStart;
  for (const auto& [tag, text] : {std::pair<const char*, const std::string*>{"dlng", &dlng}, {"slng", &slng}}) {
    if (text->empty()) continue;
    w.WriteUInt32(TagToUInt32(tag));
    w.WriteUInt32(offset);
    w.WriteUInt32(static_cast<uint32_t>(text->size()));
    offset += static_cast<uint32_t>(text->size());
  }
  // Must follow the record order above, or the offsets would point at the wrong text.
  for (const std::string* text : {&dlng, &slng})
    w.WriteBytes(std::span(reinterpret_cast<const uint8_t*>(text->data()), text->size()));
  return out;
}

void TTableMeta::GlobalMetricsImport(TGlobalMetrics& aGlobalMetrics) const {
  aGlobalMetrics.DataDlng = fDataDlng;
  aGlobalMetrics.DataSlng = fDataSlng;
}

void TTableMeta::GlobalMetricsExport(const TGlobalMetrics& aGlobalMetrics) {
  fDataDlng = aGlobalMetrics.DataDlng;
  fDataSlng = aGlobalMetrics.DataSlng;
}

namespace {
// Whether aBytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsUtf8(std::span<const uint8_t> aBytes) {
  // Smallest code point for each number of continuation bytes; C0 AF decodes to 0x2F, below 0x80,
  // and is refused as overlong.
  static constexpr uint32_t cMin[] = {0, 0x80, 0x800, 0x10000};
  for (size_t i = 0; i < aBytes.size();) {
    const uint8_t c = aBytes[i];
    size_t n = 0;
    uint32_t cp = c;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (n > aBytes.size() - i - 1) return false;
    for (size_t k = 1; k <= n; ++k) {
      if ((aBytes[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (aBytes[i + k] & 0x3F);
    }
    if (cp < cMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}
}  // namespace

void TTableTSIV::LoadFromBytes(std::span<const uint8_t> aBytes) {
  fData.clear();
  std::span<const uint8_t> bytes = aBytes;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
  std::u16string text;
  // One malformed sequence switches the whole text to Latin-1, where each byte becomes the code
  // unit of the same value.
  if (IsUtf8(bytes))
    text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  else
    text.assign(bytes.begin(), bytes.end());
  std::u16string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      // CR LF counts as one break: "a\r\n\rb" gives "a", an empty line and "b".
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      fData.push_back(std::move(line));
      // A moved-from string has an unspecified value, so it is cleared before reuse.
      line.clear();
    } else {
      line += text[i];
    }
  }
  // Text that ends with a line break gets no extra empty line.
  if (!line.empty()) fData.push_back(std::move(line));
}

}  // namespace vm::fe
