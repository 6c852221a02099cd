#pragma once
// Multi-selection value combiners: small value records that are reset, fed the value of one
// property of every selected object, and then tell whether none, one, several equal or differing
// values were fed, and the common value. A properties view shows the common value, or an empty
// field over differing values.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fontengine/core/fontstreams.h"

namespace vm::fe {

class TSingleNameList;

enum TCombinedProperty : uint8_t { cpNone, cpSingle, cpSame, cpMultiple };

// The state rule of every scalar combiner; Same decides whether a fed value equals the stored one.
template <class T>
struct TCombinedScalar {
  TCombinedProperty fCombined = cpNone;
  T fValue{};

  void Init() {
    fCombined = cpNone;
    fValue = T{};
  }
  bool HasValue() const { return fCombined == cpSingle || fCombined == cpSame; }

 protected:
  template <class Same>
  void AddWith(const T& aValue, Same aSame) {
    switch (fCombined) {
      case cpNone:
        fCombined = cpSingle;
        fValue = aValue;
        break;
      case cpSingle:
      case cpSame:
        fCombined = cpSame;
        if (!aSame(fValue, aValue)) {
          fCombined = cpMultiple;
          fValue = T{};
        }
        break;
      case cpMultiple:
        break;
    }
  }
};

struct TCombinedString : TCombinedScalar<std::u16string> {
  void Add(const std::u16string& aValue) { AddWith(aValue, [](const auto& a, const auto& b) { return a == b; }); }
  bool Equals(std::u16string_view aValue) const { return HasValue() && fValue == aValue; }
  bool Equals(const TCombinedString& aValue) const { return fCombined == aValue.fCombined && fValue == aValue.fValue; }
  // The field still shows the combined value, or was left empty over differing values.
  bool IgnoreUpdate(std::u16string_view aValue) const {
    return (fCombined == cpMultiple && aValue.empty()) || Equals(aValue);
  }
};

struct TCombinedInteger : TCombinedScalar<int32_t> {
  void Add(int32_t aValue) { AddWith(aValue, [](int32_t a, int32_t b) { return a == b; }); }
  bool Equals(int32_t aValue) const { return HasValue() && fValue == aValue; }
  bool Equals(const TCombinedInteger& aValue) const { return fCombined == aValue.fCombined && fValue == aValue.fValue; }
};

struct TCombinedBoolean : TCombinedScalar<bool> {
  void Add(bool aValue) { AddWith(aValue, [](bool a, bool b) { return a == b; }); }
  bool Equals(bool aValue) const { return HasValue() && fValue == aValue; }
};

struct TCombinedDouble : TCombinedScalar<double> {
  // Exact: a NaN always differs.
  void Add(double aValue) { AddWith(aValue, [](double a, double b) { return a == b; }); }
  // Within 1e-7.
  bool Equals(double aValue) const;
};

struct TCombinedFixed : TCombinedScalar<TFixedRec> {
  void Add(const TFixedRec& aValue) {
    AddWith(aValue, [](const TFixedRec& a, const TFixedRec& b) { return a.Equals(b); });
  }
  bool Equals(const TFixedRec& aValue) const { return HasValue() && fValue.Equals(aValue); }
};

// Localised names: only the default-language (1033) text can be combined; once any fed list had
// other languages, a further list makes the name differ.
struct TCombinedName {
  TCombinedProperty fCombined = cpNone;
  bool fHasDefault = false;
  std::u16string fValue;
  int32_t fNonDefaultCount = 0;

  void Init();
  void Add(const TSingleNameList& aValue);
  bool Equals(std::u16string_view aValue) const {
    return (fCombined == cpSingle || fCombined == cpSame) && fValue == aValue;
  }
  bool IgnoreUpdate(std::u16string_view aValue) const {
    return (fCombined == cpMultiple && aValue.empty()) || Equals(aValue);
  }
};

// PANOSE: a first value sets the state straight to cpSame (never cpSingle); each byte is also
// combined on its own.
struct TCombinedPanose {
  TCombinedProperty fCombined = cpNone;
  TCombinedInteger fFamilyType, fSerifStyle, fWeight, fProportion, fContrast, fStrokeVariation, fArmStyle,
      fLetterform, fMidline, fXHeight;

  void Init();
  void Add(const TPanose& aValue);
  bool Equals(const TPanose& aValue) const;
  bool Equals(const TCombinedPanose& aValue) const;
};

// A class and subclass pair (the OS/2 family class).
struct TCombinedPair {
  TCombinedProperty fCombined = cpNone;
  TCombinedInteger fMain, fSub;

  void Init();
  void Add(int32_t aMain, int32_t aSub);
  bool Equals(int32_t aMain, int32_t aSub) const;
  bool Equals(const TCombinedPair& aValue) const;
};

using TAxesLocation = std::vector<TCombinedDouble>;

struct TCombinedAxisProperties {
  TCombinedString fTag;
  TCombinedName fName;
  TCombinedInteger fOrdering;
  TCombinedBoolean fAxisUse, fAxisHidden, fAxisDiscrete;
  TCombinedString fAxisMappings;

  void Init() { *this = TCombinedAxisProperties(); }
};

struct TCombinedAxisValueProperties {
  TCombinedInteger fFormat;
  TCombinedName fName;
  TCombinedInteger fAxisIndex;
  TCombinedFixed fValueMin;
  TCombinedDouble fValueDefault;
  TCombinedFixed fValueMax;
  TCombinedDouble fValueLinked;
  TCombinedBoolean fElidable, fOlderSiblingFont;

  void Init() { *this = TCombinedAxisValueProperties(); }
};

struct TCombinedMasterProperties {
  TCombinedBoolean fInterpolated;
  TCombinedString fName;
  TCombinedBoolean fIncludeMetrics;
  TAxesLocation fAxesLocation;
  TCombinedInteger fTypoAscender, fTypoDescender, fTypoLineGap, fWinAscent, fWinDescent, fVertTypoAscender,
      fVertTypoDescender, fVertTypoLineGap, fCapHeight, fxHeight;
  TCombinedDouble fCaretSlope;
  TCombinedInteger fCaretOffset;
  TCombinedDouble fVertCaretSlope;
  TCombinedInteger fVertCaretOffset;
  TCombinedInteger fSubscriptXSize, fSubscriptYSize, fSubscriptXOffset, fSubscriptYOffset, fSuperscriptXSize,
      fSuperscriptYSize, fSuperscriptXOffset, fSuperscriptYOffset, fStrikeoutSize, fStrikeoutPosition,
      fUnderlineThickness, fUnderlinePosition;
  TCombinedInteger fGaspRange0, fGaspRange1, fGaspRange2, fGaspRange3, fGaspRange4, fGaspRange5, fGaspRange6,
      fGaspRange7, fGaspRange8, fGaspRange9;
  TCombinedInteger fAscender, fDescender, fLineGap;
  TCombinedDouble fItalicAngle;
  TCombinedString fNote;

  // Resets every field; the axes location gets aUsedAxes reset elements.
  void Init(int32_t aUsedAxes);
  // Lengthens the axes location to aIndex + 1 when needed, then feeds element aIndex.
  void AddAxisValue(int32_t aIndex, double aValue);
};

struct TCombinedInstanceProperties {
  TCombinedBoolean fInclude;
  TAxesLocation fAxesLocation;
  TCombinedName fName, fNamePostscript, fNameTypographicFamily, fNameTypographicSubfamily, fNameFontFamily,
      fNameFontSubfamily, fNameUniqueFontID, fNameFullFontName, fNameVersion, fNameWWSFamily, fNameWWSSubfamily,
      fNamePostScriptCIDFindfontName, fNameCompatibleFull;
  TCombinedInteger fWeightClass, fWidthClass;
  TCombinedPanose fPanose;
  TCombinedPair fFamilyClass;

  void Init(int32_t aUsedAxes);
  void AddAxisValue(int32_t aIndex, double aValue);
};

}  // namespace vm::fe
