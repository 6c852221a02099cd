#include "fontengine/variations/variationtables.h"

namespace vm::fe {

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
