#include "fontengine/tables/tablepost.h"

#include <algorithm>
#include <unordered_map>

#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/unicode/glyphnames.h"

namespace vm::fe {

namespace {
constexpr size_t kKeptCustomNames = 8192;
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
  fEntries.clear();
  fReadNames.clear();
  fReadStrings.clear();
  fNamesRead = true;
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
      fReadNames.resize(cMacGlyphs.size());
      for (size_t i = 0; i < cMacGlyphs.size(); ++i) fReadNames[i] = kStandardName | static_cast<uint32_t>(i);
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
  const size_t strings = s + 2 + 2 * numGlyphs;  // the first custom string
  size_t next = strings;                          // the next custom string not read yet
  // Where the custom strings read so far start, from the first custom string (kNoName for one
  // that runs past the bytes). At most cMaxCustomNames strings of 256 bytes are reached. The list
  // is kept on the thread for the next load.
  thread_local std::vector<uint32_t> custom;
  custom.clear();
  fReadNames.resize(held);
  for (size_t i = 0; i < held; ++i) {
    const uint16_t index = r.U16(s + 2 + 2 * i);
    if (index < cMacGlyphs.size()) {
      fReadNames[i] = kStandardName | index;
      continue;
    }
    const size_t n = index - cMacGlyphs.size();
    while (custom.size() <= n && next < r.Size()) {
      const size_t length = r.U8(next);
      custom.push_back(r.Has(next + 1, length) ? static_cast<uint32_t>(next - strings) : kNoName);
      next += length + 1;
    }
    fReadNames[i] = n < custom.size() ? custom[n] : kNoName;
  }
  if (!custom.empty()) {
    const size_t last = std::min(next, r.Size());
    fReadStrings.assign(reinterpret_cast<const char*>(aBytes.data()) + strings, last - strings);
  }
  if (custom.capacity() > kKeptCustomNames) custom = {};  // a large list is not kept
}

std::string_view TTablePost::ReadName(uint32_t aName) const {
  if (aName == kNoName) return {};
  if (aName & kStandardName) return MacGlyphName(aName & ~kStandardName);
  const auto length = static_cast<uint8_t>(fReadStrings[aName]);
  return std::string_view(fReadStrings).substr(aName + 1, length);
}

void TTablePost::DecodeReadNames() {
  if (!fNamesRead) return;
  fNamesRead = false;
  fEntries.resize(fReadNames.size());
  for (size_t i = 0; i < fReadNames.size(); ++i) fEntries[i].PostScriptGlyphName = ReadName(fReadNames[i]);
  fReadNames = {};
  fReadStrings = {};
}

std::vector<uint8_t> TTablePost::SaveToBytes() {
  const size_t count = EntryCount();
  fFormatType = TFixedRec::FromInt32(count == 0 ? cFormat3 : cFormat2);
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  w.WriteInt32(fFormatType.AsInt32());
  w.WriteInt32(fItalicAngle.AsInt32());
  w.WriteInt16(fUnderlinePosition);
  w.WriteInt16(fUnderlineThickness);
  for (uint32_t v : {fIsFixedPitch, fMinMemType42, fMaxMemType42, fMinMemType1, fMaxMemType1}) w.WriteUInt32(v);
  if (count == 0) return out;
  w.WriteUInt16(static_cast<uint16_t>(count));
  std::vector<uint8_t> strings;
  uint32_t nextCustom = static_cast<uint32_t>(cMacGlyphs.size());
  for (size_t i = 0; i < count; ++i) {
    const std::string_view name = PostScriptNameRef(static_cast<int32_t>(i));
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
  if (aIndex < 0 || static_cast<size_t>(aIndex) >= EntryCount()) return {};
  if (fNamesRead) return ReadName(fReadNames[static_cast<size_t>(aIndex)]);
  return fEntries[static_cast<size_t>(aIndex)].PostScriptGlyphName;
}

void TTablePost::SetPostScriptName(int32_t aIndex, std::string_view aValue) {
  DecodeReadNames();
  if (aIndex < 0 || aIndex >= static_cast<int32_t>(fEntries.size()))
    RaiseFontExceptionFmt("SetPostScriptName Index %d, Value %s, while count is %d",
                          {aIndex, aValue, static_cast<int64_t>(fEntries.size())});
  fEntries[static_cast<size_t>(aIndex)].PostScriptGlyphName = aValue.substr(0, cMaxNameLength);
}

void TTablePost::AddPostScriptName(std::string_view aValue) {
  DecodeReadNames();
  fEntries.push_back({std::string(aValue.substr(0, cMaxNameLength))});
}

}  // namespace vm::fe
