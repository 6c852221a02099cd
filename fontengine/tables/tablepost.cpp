#include "fontengine/tables/tablepost.h"

#include <algorithm>
#include <unordered_map>

#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/unicode/glyphnames.h"

namespace vm::fe {

namespace {
constexpr int32_t cFormat1 = 0x10000, cFormat2 = 0x20000, cFormat25 = 0x25000, cFormat3 = 0x30000, cFormat4 = 0x40000;

// The published standard Macintosh names. The shared glyph table keeps three of them in the form
// the engine's own stored files expect ("nbspace", "Apple", "Idot"); a post table names them as
// every other reader of the table does.
std::string_view MacGlyphName(size_t aIndex) {
  switch (aIndex) {
    case 172: return "nonbreakingspace";
    case 210: return "apple";
    case 250: return "Idotaccent";
    default: return cMacGlyphs[aIndex].Name;
  }
}

const std::unordered_map<std::string_view, uint16_t>& MacNameIndexes() {
  static const auto* indexes = [] {
    auto* m = new std::unordered_map<std::string_view, uint16_t>;
    for (size_t i = 0; i < cMacGlyphs.size(); ++i) m->emplace(MacGlyphName(i), static_cast<uint16_t>(i));
    return m;
  }();
  return *indexes;
}
}  // namespace

TTablePost::TTablePost(std::string_view aTableTag) : TBinaryTable(aTableTag) {
  CheckTableTag("TTablePost", "post", aTableTag);
  fFormatType = TFixedRec::FromInt32(cFormat3);
}

void TTablePost::LoadFromBytes(std::span<const uint8_t> aBytes) {
  fNames.clear();
  TPaddedReader r(aBytes);
  fFormatType = r.NextFixed();
  fItalicAngle = r.NextFixed();
  fUnderlinePosition = r.NextS16();
  fUnderlineThickness = r.NextS16();
  fIsFixedPitch = r.NextU32();
  fMaxMemType42 = fMinMemType42 = fMaxMemType1 = fMinMemType1 = 0;
  const int32_t format = fFormatType.AsInt32();
  const TFixedRec format2 = TFixedRec::FromInt32(cFormat2);
  switch (format) {
    case cFormat1:
      for (size_t i = 0; i < cMacGlyphs.size(); ++i) fNames.emplace_back(MacGlyphName(i));
      fFormatType = format2;
      return;
    case cFormat3:
      return;
    case cFormat2:
      break;
    case cFormat25:
      TWarningCollector::AddFmt("Unsupported Post Space Saving Table FormatType %d.%d", {fFormatType.Major, fFormatType.Minor});
      fFormatType = format2;
      return;
    case cFormat4:
      TWarningCollector::AddFmt("[Apple for use with QuickDraw GX] Unsupported Post FormatType %d.%d", {fFormatType.Major, fFormatType.Minor});
      fFormatType = format2;
      return;
    default:
      TWarningCollector::AddFmt("Unknown Post FormatType %d.%d", {fFormatType.Major, fFormatType.Minor});
      fFormatType = format2;
      return;
  }
  constexpr size_t s = 32;
  const size_t numGlyphs = r.U16(s);
  // Only the indexes the table holds name glyphs; each custom string takes at least its length
  // byte, so no more strings are read than the bytes after the indexes hold.
  const size_t held = std::min(numGlyphs, (r.Size() - std::min(r.Size(), s + 2)) / 2);
  if (held < numGlyphs)
    TWarningCollector::AddFmt("The post table holds %d of its %d glyph name indexes",
                              {static_cast<int64_t>(held), static_cast<int64_t>(numGlyphs)});
  size_t next = s + 2 + 2 * numGlyphs;  // the next custom string not read yet
  std::vector<std::string> custom;
  fNames.reserve(held);
  for (size_t i = 0; i < held; ++i) {
    const uint16_t index = r.U16(s + 2 + 2 * i);
    if (index < cMacGlyphs.size()) {
      fNames.emplace_back(MacGlyphName(index));
      continue;
    }
    const size_t n = index - cMacGlyphs.size();
    while (custom.size() <= n && next < r.Size()) {
      const size_t length = r.U8(next);
      custom.emplace_back();
      if (r.Has(next + 1, length)) {
        const auto bytes = r.Reader().BytesAt(next + 1, length);
        custom.back().assign(bytes.begin(), bytes.end());
      }
      next += length + 1;
    }
    fNames.push_back(n < custom.size() ? custom[n] : std::string());
  }
}

std::vector<uint8_t> TTablePost::SaveToBytes() {
  fFormatType = TFixedRec::FromInt32(fNames.empty() ? cFormat3 : cFormat2);
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  w.WriteInt32(fFormatType.AsInt32());
  w.WriteInt32(fItalicAngle.AsInt32());
  w.WriteInt16(fUnderlinePosition);
  w.WriteInt16(fUnderlineThickness);
  for (uint32_t v : {fIsFixedPitch, fMinMemType42, fMaxMemType42, fMinMemType1, fMaxMemType1}) w.WriteUInt32(v);
  if (fNames.empty()) return out;
  w.WriteUInt16(static_cast<uint16_t>(fNames.size()));
  std::vector<uint8_t> strings;
  uint32_t nextCustom = static_cast<uint32_t>(cMacGlyphs.size());
  for (const std::string& name : fNames) {
    const auto it = MacNameIndexes().find(name);
    if (it != MacNameIndexes().end()) {
      w.WriteUInt16(it->second);
      continue;
    }
    if (nextCustom > 0xFFFF)
      RaiseFontExceptionFmt("The post table cannot hold more than %d custom glyph names", {cMaxCustomNames});
    w.WriteUInt16(static_cast<uint16_t>(nextCustom++));
    const size_t length = std::min<size_t>(name.size(), 255);
    strings.push_back(static_cast<uint8_t>(length));
    strings.insert(strings.end(), name.begin(), name.begin() + static_cast<ptrdiff_t>(length));
  }
  w.WriteBytes(strings);
  return out;
}

std::string TTablePost::GetPostScriptName(int32_t aIndex) const {
  return aIndex >= 0 && aIndex < static_cast<int32_t>(fNames.size()) ? fNames[static_cast<size_t>(aIndex)] : std::string();
}

void TTablePost::SetPostScriptName(int32_t aIndex, std::string_view aValue) {
  if (aIndex < 0 || aIndex >= static_cast<int32_t>(fNames.size()))
    RaiseFontExceptionFmt("SetPostScriptName Index %d, Value %s, while count is %d",
                          {aIndex, aValue, static_cast<int64_t>(fNames.size())});
  fNames[static_cast<size_t>(aIndex)] = aValue.substr(0, 255);
}

void TTablePost::AddPostScriptName(std::string_view aValue) { fNames.emplace_back(aValue.substr(0, 255)); }

}  // namespace vm::fe
