#pragma once
// The general naming and style facts of one font, filled by the name table and the OS/2 table.
#include <cstdint>
#include <string>

#include "fontengine/core/fontenums.h"

namespace vm::fe {

class TGeneralFontInfoItem {
 public:
  const std::u16string& FullFontNameKnownByWindows() const { return FFullFontNameKnownByWindows; }
  const std::u16string& PreferredFontFamilyName() const { return FPreferredFontFamilyName; }
  const std::u16string& FontNameForRegistry() const { return FFontNameForRegistry; }
  const std::u16string& FontFamilyName() const { return FFontFamilyName; }
  const std::u16string& PreferredFontStyle() const { return FPreferredFontStyle; }
  const std::u16string& FontStyle() const { return FFontStyle; }
  const std::u16string& FullFontName() const { return FFullFontName; }
  const std::u16string& Copyright() const { return FCopyright; }

  // These setters store the value without leading and trailing blanks and control characters.
  void SetFontNameForRegistry(std::u16string_view aValue);
  void SetFontStyle(std::u16string_view aValue);
  void SetFullFontName(std::u16string_view aValue);
  void SetPreferredFontFamilyName(std::u16string_view aValue);
  void SetPreferredFontStyle(std::u16string_view aValue);
  // These store the value unchanged.
  void SetFontFamilyName(std::u16string_view aValue) { FFontFamilyName = aValue; }
  void SetFullFontNameKnownByWindows(std::u16string_view aValue) { FFullFontNameKnownByWindows = aValue; }
  void SetCopyright(std::u16string_view aValue) { FCopyright = aValue; }

  bool Selected = false;
  uint16_t FontSelection = 0;
  uint16_t Weight = 0;
  uint8_t Italic = 0;
  bool IsRegular = false;
  bool IsSymbol = false;
  TFontDataType FVFontType = fdtUnknown;

 private:
  std::u16string FFullFontNameKnownByWindows, FPreferredFontFamilyName, FFontNameForRegistry, FFontFamilyName,
      FPreferredFontStyle, FFontStyle, FFullFontName, FCopyright;
};

}  // namespace vm::fe
