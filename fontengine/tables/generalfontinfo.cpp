#include "fontengine/tables/generalfontinfo.h"

namespace vm::fe {
namespace {
std::u16string Trimmed(std::u16string_view s) {
  while (!s.empty() && s.front() <= u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() <= u' ') s.remove_suffix(1);
  return std::u16string(s);
}
}  // namespace

void TGeneralFontInfoItem::SetFontNameForRegistry(std::u16string_view aValue) { FFontNameForRegistry = Trimmed(aValue); }
void TGeneralFontInfoItem::SetFontStyle(std::u16string_view aValue) { FFontStyle = Trimmed(aValue); }
void TGeneralFontInfoItem::SetFullFontName(std::u16string_view aValue) { FFullFontName = Trimmed(aValue); }
void TGeneralFontInfoItem::SetPreferredFontFamilyName(std::u16string_view aValue) {
  FPreferredFontFamilyName = Trimmed(aValue);
}
void TGeneralFontInfoItem::SetPreferredFontStyle(std::u16string_view aValue) { FPreferredFontStyle = Trimmed(aValue); }

}  // namespace vm::fe
