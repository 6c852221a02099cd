#pragma once
// Small fixtures of the container tests: layout features that hold nothing, a tuple from a list, a square contour (four on-curve
// points, clockwise from the bottom left) added to an outline, and a font's glyph, character and
// variation-sequence blocks of the project stream.
#include <initializer_list>
#include <vector>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/outlinebase.h"
#include "fontengine/variations/vartuples.h"

namespace vm::fe::testing {

// Layout features that hold nothing: the base of the tests' probes, which override what they watch.
struct TFeatureSetStub : IContainerFeatureSet {
  void Clear(bool) override {}
  bool IsEmpty() const override { return false; }
  void DeleteMarkedGlyphs() override {}
  void MarkGlyphFlags(bool) override {}
  void SaveToProjectStream(TStream&) override {}
  void LoadFromProjectBlock(const std::vector<uint8_t>&) override {}
};

// A listener that keeps the font-changed reports and ignores the other events.
class TFontChanges : public IFontContainerEventListener {
 public:
  std::vector<TFontChangeStates> Changes;
  void BeginDispatch(TFontContainerEventManager*) override {}
  void EndDispatch(TFontContainerEventManager*) override {}
  void FontChanged(TFontContainerEventManager*, TFontChangeStates aStates) override { Changes.push_back(aStates); }
  void GlyphsInserted(TFontContainerEventManager*, const TGlyphListRef&) override {}
  void GlyphsChanged(TFontContainerEventManager*, const TGlyphListRef&) override {}
  void GlyphsDeleted(TFontContainerEventManager*, const TGlyphListRef&) override {}
  void GlyphPropertiesChanged(TFontContainerEventManager*, const TGlyphListRef&) override {}
  void GlyphOutlineSelectionChanged(TFontContainerEventManager*, const TGlyphListRef&) override {}
  void GlyphSyncSelection(TFontContainerEventManager*) override {}
};

inline TVarTuple Tuple(std::initializer_list<double> aValues) {
  TVarTuple t;
  for (double v : aValues) t.Add(v);
  return t;
}

// A weight axis aMin .. aDefault .. aMax for the font (and its default master there), and a master
// at each normalised location of aMasters, in that order.
inline std::vector<TFontMaster*> AddWeightMasters(TFontContainer& aFont, double aMin, double aDefault, double aMax,
                                                  std::initializer_list<double> aMasters) {
  TVariationAxis& w = aFont.VariationAxes().AddAxis("wght");
  w.minValue = aMin, w.defaultValue = aDefault, w.maxValue = aMax;
  aFont.FontMasters().AddVariationAxis(0);
  std::vector<TFontMaster*> out;
  for (double m : aMasters) out.push_back(&aFont.FontMasters().AddMaster(Tuple({m})));
  return out;
}

// A weight axis (user values aMin .. aMax, default aDefault) and a second master at its maximum.
inline TFontMaster& AddWeightMaster(TFontContainer& aFont, double aMin, double aDefault, double aMax) {
  return *AddWeightMasters(aFont, aMin, aDefault, aMax, {1})[0];
}

inline void AddSquare(TOutlineBase& aOutline, double aX, double aSize) {
  TContour& c = aOutline.Elements().AddPath(bcQuadraticTTF).Contour();
  c.AddNewPointDouble(aX, 0, true);
  c.AddNewPointDouble(aX, aSize, true);
  c.AddNewPointDouble(aX + aSize, aSize, true);
  c.AddNewPointDouble(aX + aSize, 0, true);
}

inline std::vector<uint8_t> ProjectBlocks(TFontContainer& aFont) {
  TMemoryStream s;
  aFont.SaveGlyphOutlinesToProjectStream(s);
  aFont.SaveCharactersToStream(s);
  aFont.UniVarSequences().SaveToStream(s);
  return s.Bytes();
}

}  // namespace vm::fe::testing
