#pragma once
// The two sides of the shaping benchmarks and what they are compared on.
//
// The engine's side loads a font as the application's sample panel does (the importer over the
// file's bytes, read-only layout, glyph names as they are) and shapes a text as the OpenType
// preview does (every segment of the run with the default features, in layout mode), at a location
// of the font's axes when one is given. HarfBuzz's side shapes the same text in the same face at
// the same location, item by item: runs of one Unicode script, where Common and Inherited characters
// join the run they stand in, each with its script's direction (the items are found before the
// rounds; the engine finds its segments inside its time).
//
// Glyphs are compared in logical order: the engine's as the line layout reads them, HarfBuzz's
// right-to-left items turned round. The two glyph-id sequences are aligned (longest common
// subsequence); a glyph outside the alignment differs, and an aligned pair with another advance
// differs in its advance.
#include <harfbuzz/hb.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fontengine/import/importedlayout.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/tests/layoutfonts.h"

namespace vm::benchpeer {

// A glyph as both sides are compared: its id and its advance.
struct TShapedGlyph {
  int32_t Id = 0, Advance = 0;
};

// A font as the sample panel loads it, with the location shaped at (none: the default).
class TEngineFace {
 public:
  // aLocation: user values by axis tag ("wght", 650); axes not named stay at their default.
  explicit TEngineFace(const std::vector<uint8_t>& aFile, const std::vector<std::pair<std::string, double>>& aLocation = {}) {
    using namespace vm::fe;
    fContainer = std::make_unique<TFontContainer>();
    TMemoryStream stream{std::vector<uint8_t>(aFile)};
    TOpenTypeImporter importer(*fContainer);
    importer.SetIsReadOnly(true);
    importer.SetFixGlyphNames(fgnNever);
    importer.ImportFromStream(stream, TImportContext::Normal);
    fLayout = dynamic_cast<TImportedLayout*>(&fContainer->FeatureSet());
    if (!aLocation.empty()) {
      TVarTuple at;
      for (int32_t a = 0; a < fContainer->VariationAxes().Count(); ++a) {
        const TVariationAxis& axis = fContainer->VariationAxes()[a];
        double user = axis.defaultValue;
        for (const auto& [tag, value] : aLocation)
          if (axis.AxisTag == tag) user = value;
        // F2Dot14, as the font's own coordinates are.
        at.Add(F2Dot14ToDouble(DoubleToF2Dot14(axis.UserToNormalized(user))));
      }
      fLocation = std::make_unique<TLayerInterpolated>(at);
    }
    fRun = std::make_unique<TGlyphRun>(fLayout->Font);
  }
  bool HasLayout() const { return fLayout != nullptr; }
  vm::fe::TFontContainer& Container() { return *fContainer; }
  vm::fe::TGlyphRun& Run() { return *fRun; }

  // The text shaped as the OpenType preview shapes it.
  void Shape(const std::u16string& aText) {
    using namespace vm::fe;
    TGlyphRun& run = *fRun;
    run.ClearAndInit(false);
    run.AddString(aText, fLocation.get());
    run.Prepare(0);
    if (!fLayout) return;
    for (int32_t s = 0; s < run.Count(); ++s) {
      fTags.clear();
      ApplyToRun(fLayout->FeatureSet, run.Items(s), fTags, 0, true);
    }
  }
  // The glyphs of the last shape in logical order.
  std::vector<TShapedGlyph> Glyphs() const {
    std::vector<TShapedGlyph> out;
    for (const vm::fe::testing::TPlacedGlyph& g : vm::fe::testing::PlaceRun(*fRun).Glyphs) out.push_back({g.Glyph, g.Advance});
    return out;
  }

 private:
  std::unique_ptr<vm::fe::TFontContainer> fContainer;
  vm::fe::TImportedLayout* fLayout = nullptr;
  std::unique_ptr<vm::fe::TLayerInterpolated> fLocation;
  std::unique_ptr<vm::fe::TGlyphRun> fRun;
  vm::TOpenTypeFeatureTagRecList fTags;
};

// One item of a text for HarfBuzz: UTF-16 units [Start, Start + Length).
struct THarfBuzzItem {
  unsigned Start = 0, Length = 0;
  hb_script_t Script = HB_SCRIPT_COMMON;
  hb_direction_t Direction = HB_DIRECTION_LTR;
};

inline std::vector<THarfBuzzItem> HarfBuzzItems(const std::u16string& aText) {
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  std::vector<THarfBuzzItem> items;
  hb_script_t current = HB_SCRIPT_COMMON;
  unsigned start = 0;
  for (unsigned i = 0; i < aText.size();) {
    uint32_t cp = aText[i];
    unsigned units = 1;
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < aText.size() && aText[i + 1] >= 0xDC00 && aText[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (aText[i + 1] - 0xDC00u);
      units = 2;
    }
    const hb_script_t script = hb_unicode_script(unicode, cp);
    const bool joins = script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
    if (!joins && script != current) {
      if (current != HB_SCRIPT_COMMON) items.push_back({start, i - start, current, HB_DIRECTION_INVALID});
      if (current != HB_SCRIPT_COMMON) start = i;
      current = script;
    }
    i += units;
  }
  if (!aText.empty()) items.push_back({start, static_cast<unsigned>(aText.size()) - start, current, HB_DIRECTION_INVALID});
  for (THarfBuzzItem& item : items) {
    item.Direction = hb_script_get_horizontal_direction(item.Script);
    if (item.Direction == HB_DIRECTION_INVALID) item.Direction = HB_DIRECTION_LTR;
  }
  return items;
}

// HarfBuzz's face and font of a file's bytes, made once, at a location.
class THarfBuzzFace {
 public:
  explicit THarfBuzzFace(const std::vector<uint8_t>& aFile, const std::vector<std::pair<std::string, double>>& aLocation = {})
      : fFile(aFile) {
    fBlob = hb_blob_create(reinterpret_cast<const char*>(fFile.data()), static_cast<unsigned>(fFile.size()), HB_MEMORY_MODE_READONLY,
                           nullptr, nullptr);
    fFace = hb_face_create(fBlob, 0);
    fFont = hb_font_create(fFace);
    std::vector<hb_variation_t> variations;
    for (const auto& [tag, value] : aLocation)
      variations.push_back({hb_tag_from_string(tag.c_str(), static_cast<int>(tag.size())), static_cast<float>(value)});
    if (!variations.empty()) hb_font_set_variations(fFont, variations.data(), static_cast<unsigned>(variations.size()));
    fBuffer = hb_buffer_create();
  }
  ~THarfBuzzFace() {
    hb_buffer_destroy(fBuffer);
    hb_font_destroy(fFont);
    hb_face_destroy(fFace);
    hb_blob_destroy(fBlob);
  }
  THarfBuzzFace(const THarfBuzzFace&) = delete;
  THarfBuzzFace& operator=(const THarfBuzzFace&) = delete;

  // Every item shaped in turn (aGlyphs: their glyphs gathered in logical order).
  void Shape(const std::u16string& aText, const std::vector<THarfBuzzItem>& aItems, std::vector<TShapedGlyph>* aGlyphs = nullptr) {
    for (const THarfBuzzItem& item : aItems) {
      hb_buffer_clear_contents(fBuffer);
      hb_buffer_add_utf16(fBuffer, reinterpret_cast<const uint16_t*>(aText.data()), static_cast<int>(aText.size()), item.Start,
                          static_cast<int>(item.Length));
      hb_buffer_set_direction(fBuffer, item.Direction);
      hb_buffer_set_script(fBuffer, item.Script);
      hb_shape(fFont, fBuffer, nullptr, 0);
      if (!aGlyphs) continue;
      unsigned n = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(fBuffer, &n);
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(fBuffer, nullptr);
      std::vector<TShapedGlyph> glyphs;
      for (unsigned i = 0; i < n; ++i) glyphs.push_back({static_cast<int32_t>(info[i].codepoint), pos[i].x_advance});
      if (item.Direction == HB_DIRECTION_RTL) std::reverse(glyphs.begin(), glyphs.end());
      aGlyphs->insert(aGlyphs->end(), glyphs.begin(), glyphs.end());
    }
  }
  unsigned LastLength() const { return hb_buffer_get_length(fBuffer); }

 private:
  std::vector<uint8_t> fFile;
  hb_blob_t* fBlob = nullptr;
  hb_face_t* fFace = nullptr;
  hb_font_t* fFont = nullptr;
  hb_buffer_t* fBuffer = nullptr;
};

// How two glyph sequences differ: glyphs outside their alignment, and aligned glyphs whose
// advances differ.
struct TGlyphDifferences {
  int32_t Glyphs = 0, Advances = 0;
};

inline TGlyphDifferences CompareGlyphs(const std::vector<TShapedGlyph>& aEngine, const std::vector<TShapedGlyph>& aPeer) {
  const size_t n = aEngine.size(), m = aPeer.size();
  // lcs[i][j]: the longest common subsequence of the suffixes from i and j.
  std::vector<uint16_t> lcs((n + 1) * (m + 1), 0);
  auto at = [&](size_t i, size_t j) -> uint16_t& { return lcs[i * (m + 1) + j]; };
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      at(i, j) = aEngine[i].Id == aPeer[j].Id ? static_cast<uint16_t>(at(i + 1, j + 1) + 1) : std::max(at(i + 1, j), at(i, j + 1));
  TGlyphDifferences out;
  const int32_t common = at(0, 0);
  out.Glyphs = static_cast<int32_t>(std::max(n, m)) - common;
  for (size_t i = 0, j = 0; i < n && j < m;) {
    if (aEngine[i].Id == aPeer[j].Id && at(i, j) == at(i + 1, j + 1) + 1) {
      if (aEngine[i].Advance != aPeer[j].Advance) ++out.Advances;
      ++i, ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
  return out;
}

// A line of a face's own letters, in groups of five parted by blanks when the face has a space, as
// UTF-16.
inline std::u16string LetterGroups(const std::vector<uint32_t>& aLetters, bool aSpace) {
  std::u16string line;
  for (size_t i = 0; i < aLetters.size(); ++i) {
    if (i > 0 && i % 5 == 0 && aSpace) line += u' ';
    if (aLetters[i] < 0x10000) {
      line += static_cast<char16_t>(aLetters[i]);
    } else {
      line += static_cast<char16_t>(0xD800 + ((aLetters[i] - 0x10000) >> 10));
      line += static_cast<char16_t>(0xDC00 + ((aLetters[i] - 0x10000) & 0x3FF));
    }
  }
  return line;
}

}  // namespace vm::benchpeer
