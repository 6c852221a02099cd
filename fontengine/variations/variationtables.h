#pragma once
// The variation tables of a variable font, kept as their raw bytes until the variation importer
// reads them: 'fvar' (axes and named instances), 'avar' (axis segment maps), 'gvar' (glyph
// variations), 'MVAR' (font-wide metric variations), 'HVAR' and 'VVAR' (advance variations). Each
// class checks its tag when created: another tag raises FontException "Creating Fonttable <class>
// with tag <tag>".
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>

#include "fontengine/tables/tablebase.h"
#include "fontengine/tables/tablereader.h"

namespace vm::fe {

// A text as a template argument: the class name and the tag of each table class.
template <size_t N>
struct TTableLabel {
  constexpr TTableLabel(const char (&aText)[N]) { std::copy_n(aText, N, Text); }  // NOLINT: implicit by design
  constexpr std::string_view View() const { return {Text, N - 1}; }
  char Text[N]{};
};

template <TTableLabel Class, TTableLabel Tag>
class TVariationTable : public TStreamTable {
 public:
  explicit TVariationTable(std::string_view aTableTag = Tag.View()) : TStreamTable(aTableTag) {
    CheckTableTag(Class.View(), Tag.View(), aTableTag);
  }
};

using TTableAvar = TVariationTable<"TTableAvar", "avar">;
using TTableFvar = TVariationTable<"TTableFvar", "fvar">;
using TTableGvar = TVariationTable<"TTableGvar", "gvar">;
using TTableMVAR = TVariationTable<"TTableMVAR", "MVAR">;
using TTableHVAR = TVariationTable<"TTableHVAR", "HVAR">;
using TTableVVAR = TVariationTable<"TTableVVAR", "VVAR">;

// A new table object of one of the six tags above; nullptr for any other tag.
std::unique_ptr<TFontTable> CreateVariationTable(std::string_view aTag);

}  // namespace vm::fe
