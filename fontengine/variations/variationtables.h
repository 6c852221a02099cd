#pragma once
// The variation tables of a variable font, kept as their raw bytes until the variation importer
// reads them: 'fvar' (axes and named instances), 'avar' (axis segment maps), 'gvar' (glyph
// variations), 'MVAR' (font-wide metric variations), 'HVAR' and 'VVAR' (advance variations). Each
// class checks its tag when created: another tag raises FontException "Creating Fonttable <class>
// with tag <tag>".
#include <memory>
#include <string_view>

#include "fontengine/tables/tablebase.h"

namespace vm::fe {

class TTableAvar : public TStreamTable {
 public:
  explicit TTableAvar(std::string_view aTableTag = "avar");
};
class TTableFvar : public TStreamTable {
 public:
  explicit TTableFvar(std::string_view aTableTag = "fvar");
};
class TTableGvar : public TStreamTable {
 public:
  explicit TTableGvar(std::string_view aTableTag = "gvar");
};
class TTableMVAR : public TStreamTable {
 public:
  explicit TTableMVAR(std::string_view aTableTag = "MVAR");
};
class TTableHVAR : public TStreamTable {
 public:
  explicit TTableHVAR(std::string_view aTableTag = "HVAR");
};
class TTableVVAR : public TStreamTable {
 public:
  explicit TTableVVAR(std::string_view aTableTag = "VVAR");
};

// A new table object of one of the six tags above; nullptr for any other tag.
std::unique_ptr<TFontTable> CreateVariationTable(std::string_view aTag);

}  // namespace vm::fe
