/*
 * Holds the combiner rules that go beyond the header's scalar template: names, PANOSE values,
 * pairs and lists of axis values. The name, PANOSE and pair states start at cpNone and move only
 * towards cpMultiple, where they stay until Init. PANOSE and pair combiners also feed their parts
 * on each Add, so single parts can still agree when the whole differs.
 */
#include "fontengine/core/combiners.h"

#include <algorithm>

#include "fontengine/core/fontdatatypes.h"
#include "fontengine/core/namedatatypes.h"

namespace vm::fe {

namespace {

void FeedAxis(TAxesLocation& aLocation, int32_t aIndex, double aValue) {
  // Tested before the cast, which would turn -1 into a huge size.
  if (aIndex < 0) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  // Elements added on the way to aIndex stay at cpNone until they are fed themselves.
  if (aLocation.size() < static_cast<size_t>(aIndex) + 1) aLocation.resize(static_cast<size_t>(aIndex) + 1);
  aLocation[static_cast<size_t>(aIndex)].Add(aValue);
}

}  // namespace

// HasValue matters because a reset combiner and one over differing values both store 0, which
// would otherwise equal a real 0.
bool TCombinedDouble::Equals(double aValue) const { return HasValue() && SameValueTight(fValue, aValue); }

// ---- TCombinedName

void TCombinedName::Init() { *this = TCombinedName(); }

void TCombinedName::Add(const TSingleNameList& aValue) {
  const int32_t nonDefaultBefore = fNonDefaultCount;
  switch (fCombined) {
    case cpNone:
      fCombined = cpSingle;
      fHasDefault = aValue.ContainsDefault();
      // A list without a default name stores empty text, and fHasDefault tells it from a default
      // name that is itself empty.
      fValue = fHasDefault ? aValue.DefaultName() : std::u16string();
      break;
    case cpSingle:
    case cpSame: {
      fCombined = cpSame;
      const bool hasDefault = aValue.ContainsDefault();
      if (hasDefault != fHasDefault || (hasDefault ? aValue.DefaultName() : std::u16string()) != fValue ||
          nonDefaultBefore > 0) {
        fCombined = cpMultiple;
        fValue.clear();
      }
      break;
    }
    case cpMultiple:
      break;
  }
  // Updated last, so the test above sees only earlier lists: a list with other languages is still
  // cpSingle when fed first, and the next list makes it cpMultiple.
  fNonDefaultCount = std::max(fNonDefaultCount, aValue.NonDefaultCount());
}

// ---- TCombinedPanose

void TCombinedPanose::Init() { *this = TCombinedPanose(); }

void TCombinedPanose::Add(const TPanose& aValue) {
  if (fCombined == cpNone) {
    fCombined = cpSame;
  } else if (fCombined == cpSame && !Equals(aValue)) {
    fCombined = cpMultiple;
  }
  fFamilyType.Add(aValue.FamilyType);
  fSerifStyle.Add(aValue.SerifStyle);
  fWeight.Add(aValue.Weight);
  fProportion.Add(aValue.Proportion);
  fContrast.Add(aValue.Contrast);
  fStrokeVariation.Add(aValue.StrokeVariation);
  fArmStyle.Add(aValue.ArmStyle);
  fLetterform.Add(aValue.Letterform);
  fMidline.Add(aValue.Midline);
  fXHeight.Add(aValue.XHeight);
}

bool TCombinedPanose::Equals(const TPanose& aValue) const {
  return fCombined == cpSame && fFamilyType.Equals(aValue.FamilyType) && fSerifStyle.Equals(aValue.SerifStyle) &&
         fWeight.Equals(aValue.Weight) && fProportion.Equals(aValue.Proportion) &&
         fContrast.Equals(aValue.Contrast) && fStrokeVariation.Equals(aValue.StrokeVariation) &&
         fArmStyle.Equals(aValue.ArmStyle) && fLetterform.Equals(aValue.Letterform) &&
         fMidline.Equals(aValue.Midline) && fXHeight.Equals(aValue.XHeight);
}

bool TCombinedPanose::Equals(const TCombinedPanose& aValue) const {
  return fCombined == aValue.fCombined && fFamilyType.Equals(aValue.fFamilyType) &&
         fSerifStyle.Equals(aValue.fSerifStyle) && fWeight.Equals(aValue.fWeight) &&
         fProportion.Equals(aValue.fProportion) && fContrast.Equals(aValue.fContrast) &&
         fStrokeVariation.Equals(aValue.fStrokeVariation) && fArmStyle.Equals(aValue.fArmStyle) &&
         fLetterform.Equals(aValue.fLetterform) && fMidline.Equals(aValue.fMidline) &&
         fXHeight.Equals(aValue.fXHeight);
}

// ---- TCombinedPair

void TCombinedPair::Init() { *this = TCombinedPair(); }

void TCombinedPair::Add(int32_t aMain, int32_t aSub) {
  switch (fCombined) {
    case cpNone:
      fCombined = cpSingle;
      break;
    case cpSingle:
    case cpSame:
      // Must run before the parts are fed, because a differing part resets its value to 0. With
      // (8, 1) stored and (0, 1) fed, comparing afterwards would find 0 equal to 0 and report
      // cpSame.
      fCombined = Equals(aMain, aSub) ? cpSame : cpMultiple;
      break;
    case cpMultiple:
      break;
  }
  fMain.Add(aMain);
  fSub.Add(aSub);
}

bool TCombinedPair::Equals(int32_t aMain, int32_t aSub) const {
  return (fCombined == cpSingle || fCombined == cpSame) && fMain.fValue == aMain && fSub.fValue == aSub;
}

bool TCombinedPair::Equals(const TCombinedPair& aValue) const {
  // aValue's own state needs no test: at cpSame both parts here are cpSame, and their Equals asks
  // for the same state and value in aValue's parts.
  return fCombined == cpSame && fMain.Equals(aValue.fMain) && fSub.Equals(aValue.fSub);
}

// ---- aggregates

void TCombinedMasterProperties::Init(int32_t aUsedAxes) {
  *this = TCombinedMasterProperties();
  // Follows the reset, which empties the list. A negative count gives no elements instead of a
  // huge size after the cast.
  fAxesLocation.resize(static_cast<size_t>(std::max(0, aUsedAxes)));
}

void TCombinedMasterProperties::AddAxisValue(int32_t aIndex, double aValue) { FeedAxis(fAxesLocation, aIndex, aValue); }

void TCombinedInstanceProperties::Init(int32_t aUsedAxes) {
  *this = TCombinedInstanceProperties();
  fAxesLocation.resize(static_cast<size_t>(std::max(0, aUsedAxes)));
}

void TCombinedInstanceProperties::AddAxisValue(int32_t aIndex, double aValue) {
  // An index beyond the count given to Init lengthens the list; only a negative one raises
  // EListError.
  FeedAxis(fAxesLocation, aIndex, aValue);
}

}  // namespace vm::fe
