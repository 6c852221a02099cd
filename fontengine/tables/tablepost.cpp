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
  PostScriptNameEntries.clear();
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
      PostScriptNameEntries.reserve(cMacGlyphs.size());
      for (size_t i = 0; i < cMacGlyphs.size(); ++i) PostScriptNameEntries.push_back({std::string(MacGlyphName(i))});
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
  // The custom strings where they lie in the bytes, each copied once into its glyph's entry.
  std::vector<std::string_view> custom;
  PostScriptNameEntries.resize(held);
  for (size_t i = 0; i < held; ++i) {
    std::string& name = PostScriptNameEntries[i].PostScriptGlyphName;
    const uint16_t index = r.U16(s + 2 + 2 * i);
    if (index < cMacGlyphs.size()) {
      name = MacGlyphName(index);
      continue;
    }
    const size_t n = index - cMacGlyphs.size();
    while (custom.size() <= n && next < r.Size()) {
      const size_t length = r.U8(next);
      custom.emplace_back();
      if (r.Has(next + 1, length)) custom.back() = std::string_view(reinterpret_cast<const char*>(aBytes.data()) + next + 1, length);
      next += length + 1;
    }
    if (n < custom.size()) name = custom[n];
  }
}

std::vector<uint8_t> TTablePost::SaveToBytes() {
  fFormatType = TFixedRec::FromInt32(PostScriptNameEntries.empty() ? cFormat3 : cFormat2);
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  w.WriteInt32(fFormatType.AsInt32());
  w.WriteInt32(fItalicAngle.AsInt32());
  w.WriteInt16(fUnderlinePosition);
  w.WriteInt16(fUnderlineThickness);
  for (uint32_t v : {fIsFixedPitch, fMinMemType42, fMaxMemType42, fMinMemType1, fMaxMemType1}) w.WriteUInt32(v);
  if (PostScriptNameEntries.empty()) return out;
  w.WriteUInt16(static_cast<uint16_t>(PostScriptNameEntries.size()));
  std::vector<uint8_t> strings;
  uint32_t nextCustom = static_cast<uint32_t>(cMacGlyphs.size());
  for (const TPostScriptNameEntry& entry : PostScriptNameEntries) {
    const std::string& name = entry.PostScriptGlyphName;
    const auto it = MacNameIndexes().find(name);
    if (it != MacNameIndexes().end()) {
      w.WriteUInt16(it->second);
      continue;
    }
    if (nextCustom > 0xFFFF) {
      w.WriteUInt16(0);  // every custom index is taken
      continue;
    }
    w.WriteUInt16(static_cast<uint16_t>(nextCustom++));
    const size_t length = std::min(name.size(), cMaxNameLength);
    strings.push_back(static_cast<uint8_t>(length));
    strings.insert(strings.end(), name.begin(), name.begin() + static_cast<ptrdiff_t>(length));
  }
  w.WriteBytes(strings);
  return out;
}

std::string_view TTablePost::PostScriptNameRef(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= static_cast<int32_t>(PostScriptNameEntries.size())) return {};
  return PostScriptNameEntries[static_cast<size_t>(aIndex)].PostScriptGlyphName;
}

void TTablePost::SetPostScriptName(int32_t aIndex, std::string_view aValue) {
  if (aIndex < 0 || aIndex >= static_cast<int32_t>(PostScriptNameEntries.size()))
    RaiseFontExceptionFmt("SetPostScriptName Index %d, Value %s, while count is %d",
                          {aIndex, aValue, static_cast<int64_t>(PostScriptNameEntries.size())});
  PostScriptNameEntries[static_cast<size_t>(aIndex)].PostScriptGlyphName = aValue.substr(0, cMaxNameLength);
}

void TTablePost::AddPostScriptName(std::string_view aValue) {
  PostScriptNameEntries.push_back({std::string(aValue.substr(0, cMaxNameLength))});
}

}  // namespace vm::fe
