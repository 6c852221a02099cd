#pragma once
// TSFNTFont: the base of the formats built on the SFNT container (TrueType, OpenType,
// collections). It owns the tables its reader loads; they are looked up by tag through Tables().
#include <memory>
#include <vector>

#include "service/fontformats/fontformats.h"
#include "service/sfntfont/tables.h"

namespace vm {

class TSFNTFont : public TFontFormat {
  VM_CLASS(TSFNTFont, Exception)

  TSFNTFont() = default;
  ~TSFNTFont() override { Clear(); }

  // ".ttf" and ".otf", exact (lower case).
  static bool IsKnownFileExtension(std::string_view aFileExt) { return aFileExt == ".ttf" || aFileExt == ".otf"; }

  // Frees every table, empties the list, then clears the findings.
  void Clear() override;

  const TSFNTTableList& Tables() const { return fTables; }
  // Takes ownership of aTable and appends it to Tables (readers only).
  TSFNTTable* AddTable(std::unique_ptr<TSFNTTable> aTable);
  // Appends a table owned by another font (collections share tables between their fonts); the
  // owner must outlive this font's use of it.
  void AddSharedTable(TSFNTTable* aTable) { fTables.Add(aTable); }

 private:
  TSFNTTableList fTables;
  std::vector<std::unique_ptr<TSFNTTable>> fOwnedTables;
};

}  // namespace vm
