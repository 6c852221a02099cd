#pragma once
// The glyph name table 'post' (big-endian). Header (32 bytes): format, italicAngle (Fixed),
// underlinePosition, underlineThickness (16 signed), isFixedPitch, minMemType42, maxMemType42,
// minMemType1, maxMemType1 (32). Format 2.0 follows with numGlyphs, one name index per glyph
// (below 258: the standard Macintosh name; from 258: custom string index - 258) and the custom
// names as length-prefixed strings. Format 1.0 is the 258 standard names; 3.0 has no names.
#include <cstdint>
#include <string>
#include <vector>

#include "fontengine/tables/tablereader.h"

namespace vm::fe {

class TVariationMetrics;
class TMetricsExtended;
class TVarInstance;

// One glyph's PostScript name: up to 255 single-byte characters.
struct TPostScriptNameEntry {
  std::string PostScriptGlyphName;
  bool operator==(const TPostScriptNameEntry&) const = default;
};
using TPostScriptNameEntries = std::vector<TPostScriptNameEntry>;

class TTablePost : public TBinaryTable {
 public:
  static constexpr int32_t cMaxCustomNames = 65278;  // indexes 258 .. 65535
  static constexpr size_t cMaxNameLength = 255;

  explicit TTablePost(std::string_view aTableTag = "post");
  // Unsupported formats (2.5, 4.0, unknown) warn and leave no names, with format 2.0.
  void LoadFromBytes(std::span<const uint8_t> aBytes) override;
  // Format 2.0 with entries, else 3.0. A name equal to a standard Macintosh name is written as its
  // index; every other name gets the next custom index, and once all cMaxCustomNames are taken the
  // names after them are written with index 0.
  std::vector<uint8_t> SaveToBytes() override;

  // One entry per glyph, in glyph order. The names a load reads stay where the table's bytes held
  // them (an index per glyph) until the entries are asked for or a name changes.
  const TPostScriptNameEntries& PostScriptNameEntries() {
    DecodeReadNames();
    return fEntries;
  }
  // The empty text at or beyond the entry count.
  std::string GetPostScriptName(int32_t aIndex) const { return std::string(PostScriptNameRef(aIndex)); }
  // The name of entry aIndex, without a copy; the empty text at or beyond the entry count.
  std::string_view PostScriptNameRef(int32_t aIndex) const;
  // The name is cut to cMaxNameLength characters; FontException for an index at or beyond the
  // entry count.
  void SetPostScriptName(int32_t aIndex, std::string_view aValue);
  void AddPostScriptName(std::string_view aValue);
  uint16_t NumberOfEntries() const { return static_cast<uint16_t>(EntryCount()); }
  // The italic angle as a real number.
  double ItalicAngle() const { return fItalicAngle.ToDouble(); }
  // The italic angle into the extended metrics.
  void GlobalMetricsImport(TMetricsExtended& aMetricsExtended) const;
  // Underline thickness and position into the variation metrics.
  void VariationMetricsImport(TVariationMetrics& aVariationMetrics) const;
  // The header of a font written from a container: the italic angle, the underline, and fixed
  // pitch when the instance's PANOSE is a Latin text family (kind 2) of monospaced proportion (9).
  void ExportData(const TVariationMetrics& aVariationMetrics, const TMetricsExtended& aMetricsExtended,
                  const TVarInstance& aVarInstance);

  TFixedRec fFormatType, fItalicAngle;
  int16_t fUnderlinePosition = -217, fUnderlineThickness = 150;
  uint32_t fIsFixedPitch = 0, fMaxMemType42 = 0, fMinMemType42 = 0, fMaxMemType1 = 0, fMinMemType1 = 0;

 private:
  // A read name: kStandardName with the standard name's index, kNoName, or the offset of the
  // name's length byte in fReadStrings.
  static constexpr uint32_t kStandardName = 0x80000000u, kNoName = 0xFFFFFFFFu;
  size_t EntryCount() const { return fNamesRead ? fReadNames.size() : fEntries.size(); }
  std::string_view ReadName(uint32_t aName) const;
  // The read names into fEntries, once.
  void DecodeReadNames();

  TPostScriptNameEntries fEntries;
  bool fNamesRead = false;  // the names are fReadNames, fEntries is empty
  std::vector<uint32_t> fReadNames;
  std::string fReadStrings;  // the custom strings' bytes as the table held them
};

}  // namespace vm::fe
