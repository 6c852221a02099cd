#pragma once
// Lists the font container owns beside its glyphs: Unicode variation sequences (base, selector,
// glyph) with a binary and a text form, gasp ranges with the default set made from the weight,
// and tables kept as raw bytes (tables the engine does not model, hinting tables).
//
// Project-stream forms: gasp ranges: Int32 LE version 1, Int32 LE count, per range UInt16 BE
// maximum and UInt16 BE behaviour. Raw tables: Int32 LE version 2 (1 carries no tables), Int32
// LE count, per table a 4-byte tag and the table record (Int32 LE length, then the bytes).
// Variation sequences: UInt32 BE count, per sequence UInt32 BE base, selector and glyph index.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fontengine/core/fontlists.h"
#include "fontengine/tables/tablebase.h"
#include "fontengine/variations/variationbase.h"

namespace vm::fe {

class TFontContainer;
class TGlyphContainer;

// Text written to a file the user chose (replacing it); EWriteError when it cannot be written.
void SaveTextFile(const std::filesystem::path& aPath, std::string_view aText);

struct TUniVarSequence {
  int32_t Base = 0;
  int32_t Selector = 0;
  TGlyphContainer* Glyph = nullptr;  // not owned
};

class TUniVarSequences {
 public:
  explicit TUniVarSequences(TFontContainer* aFontContainer) : fFontContainer(aFontContainer) {}
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  const TUniVarSequence& operator[](int32_t aIndex) const { return fItems.at(static_cast<size_t>(aIndex)); }
  void AddSequence(int32_t aBase, int32_t aSelector, TGlyphContainer* aGlyph) { fItems.push_back({aBase, aSelector, aGlyph}); }
  bool Exists(int32_t aBase, int32_t aSelector) const;
  void Clear() { fItems.clear(); }
  // Drops the sequences whose glyph is pending deletion.
  void DeleteMarkedGlyphs();
  void SortByBase();
  // The source's sequences with this container's glyphs at the same indexes (EListError when
  // this container has fewer glyphs).
  void Assign(const TUniVarSequences& aSource);
  void SaveToStream(TStream& aStream) const;
  // The same block of only the sequences whose glyph aWhich accepts.
  void SaveToStream(TStream& aStream, const std::function<bool(const TGlyphContainer&)>& aWhich) const;
  bool EqualsBinary(const TUniVarSequences& aSource) const;
  // The text form: "# " comment lines, then "BASE SELECTOR GLYPHNAME" per line. Loading reads
  // decimal, or hexadecimal with "$" or "0x", and skips lines it cannot read or whose glyph is
  // unknown; saving writes the code points as they are shown ("$" and upper-case hexadecimal).
  void LoadFromText(std::u16string_view aText);
  std::u16string SaveToText() const;
  // aPath is one the user chose; nothing here makes a path from font data. A file that cannot be
  // opened raises EReadError and leaves the list as it is; one that cannot be written EWriteError.
  void LoadFromFile(const std::filesystem::path& aPath);
  void SaveToFile(const std::filesystem::path& aPath) const;

 private:
  TFontContainer* fFontContainer;  // not owned
  std::vector<TUniVarSequence> fItems;
};

class TGaspRanges {
 public:
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TGaspRange& operator[](int32_t aIndex) const { return *fItems.at(static_cast<size_t>(aIndex)); }
  TGaspRange& AddGaspRange(int32_t aRangeMaxPPEM, int32_t aRangeGaspBehavior);
  void Clear() { fItems.clear(); }
  void Assign(const TGaspRanges& aSource);
  // The default set: up to 9 (weight below 400), 8 (below 700) or 7 pixels grey-scale with
  // symmetric smoothing (10); up to 17 grid-fitted (5); then everything (15).
  void Generate(int32_t aWeight);
  void RebuildIds();
  // By maximum; equal maxima keep their order.
  void SortRangesByLimit();
  void ClearSelection();
  // The first ten ranges at most take their maxima from gsp0 .. gsp9 of a master's metrics
  // (ProcessMetrics), or give theirs to them (UpdateMetrics).
  void ProcessMetrics(const TVariationMetrics& aMetrics);
  void UpdateMetrics(TVariationMetrics& aMetrics) const;
  void LoadFromStream(TStream& aStream);
  void SaveToStream(TStream& aStream) const;

 private:
  std::vector<std::unique_ptr<TGaspRange>> fItems;
};

// Tables kept as raw bytes under their tags.
class TRawTables {
 public:
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TStreamTable& operator[](int32_t aIndex) const { return *fItems.at(static_cast<size_t>(aIndex)); }
  TStreamTable& Add(std::string_view aTag);
  void Clear() { fItems.clear(); }
  void Assign(const TRawTables& aSource);
  // The first table of that tag (at most four characters compared), or nil.
  TStreamTable* TableByTag(std::string_view aTag) const;
  void RemoveTable(std::string_view aTag);
  // Appends the tables of the stream; a table longer than what remains raises EReadError.
  void LoadFromStream(TStream& aStream);
  void SaveToStream(TStream& aStream) const;

 private:
  std::vector<std::unique_ptr<TStreamTable>> fItems;
};
using TUnknownTables = TRawTables;
using THintingTables = TRawTables;

}  // namespace vm::fe
