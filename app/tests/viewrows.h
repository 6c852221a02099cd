#pragma once
// Font views as the service sends them, for the font list's tests: the 26 columns of a font in
// the transfer form, read back into a result set, and info rows to go with them.
#include <memory>
#include <string>
#include <vector>

#include "app/typara/nodedata.h"
#include "common/utils/readerwriter.h"
#include "service/db/virtualset.h"

namespace vm::app::testing {

// One font of a view, with the values of an ordinary known font unless a test says otherwise.
struct ViewValues {
  int64_t fontId = 1, fontType = 2;
  std::string fullName = "Sample Sans Bold";
  int64_t familyId = 7;
  std::string family = "Sample Sans", style = "Bold";
  std::string regular = "N", italic = "N", symbol = "N", mono = "N";
  int64_t embedding = 0, glyphs = 100, chars = 90, width = 5, weight = 700, version = 2037;
  int64_t created = 1300000000, inserted = 1400000000, modified = 1350000000, size = 123456;
  std::string variation = "N", kerning = "Y", features = "Y";
  int64_t classification = 2;
  std::string sample = "The quick brown fox";
};

inline std::unique_ptr<TVirtualResultSet> MakeViewSet(const std::vector<ViewValues>& aFonts) {
  static const std::vector<std::string> kNames = {
      "font_id", "fonttype_id", "fullfontname", "family_id", "family", "style", "regular", "italic", "symbol",
      "monospaced", "embedding", "glyphs", "chars", "width", "weight", "version", "created", "inserted",
      "modified", "original_size", "variation", "kerning", "features", "classification", "color", "sampletext"};
  std::string bytes;
  TTransferSetWriter writer(bytes, kNames);
  const auto text = [&](const std::string& aText) {
    std::string utf16;
    AppendUtf8AsUtf16LE(aText, utf16);
    writer.Text(utf16);
  };
  for (const ViewValues& v : aFonts) {
    writer.Integer(v.fontId);
    writer.Integer(v.fontType);
    text(v.fullName);
    writer.Integer(v.familyId);
    text(v.family);
    text(v.style);
    for (const std::string* flag : {&v.regular, &v.italic, &v.symbol, &v.mono}) text(*flag);
    for (int64_t n : {v.embedding, v.glyphs, v.chars, v.width, v.weight}) writer.Integer(n);
    // The database keeps the version as a real; an unknown font's row carries the integer -1.
    if (v.version < 0) {
      writer.Integer(v.version);
    } else {
      TDBValue version;
      version.Type = ddtFloat;
      version.Number.Float = static_cast<double>(v.version);
      version.Data = &version.Number;
      version.Size = 8;
      writer.Value(version);
    }
    for (int64_t n : {v.created, v.inserted, v.modified, v.size}) writer.Integer(n);
    text(v.variation);
    text(v.kerning);
    text(v.features);
    writer.Integer(v.classification);
    writer.Integer(0);
    text(v.sample);
    writer.EndRow();
  }
  writer.Finish();
  auto set = std::make_unique<TVirtualResultSet>();
  if (!set->DeSerialize(bytes.data(), static_cast<int64_t>(bytes.size()))) return nullptr;
  return set;
}

// Info rows for aFonts: the font id of each, available and known, with aChange applied.
template <class F>
std::unique_ptr<TFontInfoSet> MakeInfoSet(const std::vector<ViewValues>& aFonts, F&& aChange) {
  auto infos = std::make_unique<TFontInfoSet>();
  for (size_t i = 0; i < aFonts.size(); ++i) {
    auto row = std::make_unique<TFontInfoRow>();
    row->FontId = static_cast<int32_t>(aFonts[i].fontId);
    row->CollectionId = row->FontId;
    row->Available = true;
    row->Foundry = "--";
    aChange(i, *row);
    infos->Add(std::move(row));
  }
  return infos;
}
inline std::unique_ptr<TFontInfoSet> MakeInfoSet(const std::vector<ViewValues>& aFonts) {
  return MakeInfoSet(aFonts, [](size_t, TFontInfoRow&) {});
}

}  // namespace vm::app::testing
