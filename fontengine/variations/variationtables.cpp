#include "fontengine/variations/variationtables.h"

#include "fontengine/tables/tablereader.h"

namespace vm::fe {

TTableAvar::TTableAvar(std::string_view aTableTag) : TStreamTable(aTableTag) { CheckTableTag("TTableAvar", "avar", aTableTag); }
TTableFvar::TTableFvar(std::string_view aTableTag) : TStreamTable(aTableTag) { CheckTableTag("TTableFvar", "fvar", aTableTag); }
TTableGvar::TTableGvar(std::string_view aTableTag) : TStreamTable(aTableTag) { CheckTableTag("TTableGvar", "gvar", aTableTag); }
TTableMVAR::TTableMVAR(std::string_view aTableTag) : TStreamTable(aTableTag) { CheckTableTag("TTableMVAR", "MVAR", aTableTag); }
TTableHVAR::TTableHVAR(std::string_view aTableTag) : TStreamTable(aTableTag) { CheckTableTag("TTableHVAR", "HVAR", aTableTag); }
TTableVVAR::TTableVVAR(std::string_view aTableTag) : TStreamTable(aTableTag) { CheckTableTag("TTableVVAR", "VVAR", aTableTag); }

std::unique_ptr<TFontTable> CreateVariationTable(std::string_view aTag) {
  const TTag tag = PadTag(aTag);
  if (tag == "avar") return std::make_unique<TTableAvar>();
  if (tag == "fvar") return std::make_unique<TTableFvar>();
  if (tag == "gvar") return std::make_unique<TTableGvar>();
  if (tag == "MVAR") return std::make_unique<TTableMVAR>();
  if (tag == "HVAR") return std::make_unique<TTableHVAR>();
  if (tag == "VVAR") return std::make_unique<TTableVVAR>();
  return nullptr;
}

}  // namespace vm::fe
