#pragma once
// What the layout model needs of the font it belongs to: its glyphs (by index and by name, with
// the per-glyph state that shaping and editing set), the conversions of its variation axes, and
// the computation of the glyphs' OpenType glyph types. The font container implements
// TLayoutFont; TStandaloneLayoutFont is a plain one for tools, tests and fuzzing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fontengine/variations/variationbase.h"

namespace vm::fe {

// Glyph flags the layout model sets.
enum TLayoutGlyphFlag : uint8_t { lgfOTLFGPOS = 1, lgfOTLFGSUB = 2 };

class TLayoutGlyph {
 public:
  virtual ~TLayoutGlyph() = default;
  virtual int32_t GlyphIndex() const = 0;
  virtual std::string GlyphName() const = 0;
  // The glyph is about to be deleted.
  virtual bool DeletePending() const = 0;
  virtual std::vector<uint32_t> CodePoints() const = 0;
  // The glyph's script (a script tag value or pseudo-script of the Unicode script table): here the
  // script of its first code point, 4 for a glyph without one or of a script without a tag; a font's
  // own glyphs answer as the font container judges them (by the preferred code point, else the
  // parts of a ligature name).
  virtual uint32_t GetScript() const;
  virtual bool HasFlag(TLayoutGlyphFlag aFlag) const = 0;
  // Sets or clears one flag (the glyph tells its observers).
  virtual void SetFlag(TLayoutGlyphFlag aFlag, bool aOn) = 0;
  virtual void SetOTTypeCalc(int32_t aOTType) = 0;
  virtual int32_t LigaCompCountCalc() const = 0;
  virtual void SetLigaCompCountCalc(int32_t aCount) = 0;
  // The layout model changed the glyph's anchors (a font's own glyph tells its container glyph).
  virtual void AnchorsChanged() const {}

  // Scratch counter of the set tests of glyph classes; borrowed by one test at a time.
  int32_t fReferenceCounter = 0;
};

class TLayoutFont {
 public:
  virtual ~TLayoutFont() = default;
  virtual int32_t GlyphCount() const = 0;
  bool ValidGlyphId(int32_t aIndex) const { return aIndex >= 0 && aIndex < GlyphCount(); }
  // The glyph of a valid index.
  virtual TLayoutGlyph* Glyph(int32_t aIndex) const = 0;
  // The glyph of that name; nullptr when none.
  virtual TLayoutGlyph* GlyphByName(const std::string& aName) const = 0;
  // Computes every glyph's OpenType glyph type (from GDEF or, with aRecalc, from its outline).
  virtual void InitOTTypeCalc(bool aRecalc) = 0;
  // The axes of the font, and the conversions of an axis value between user, normalized and
  // design-space coordinates.
  virtual TVariationAxes& Axes() = 0;
  virtual double UserToNormalized(const TVariationAxis& aAxis, double aValue) const = 0;
  // A normalized value to the user value, rounded to the axis's precision.
  virtual double NormalizedToUserRounded(const TVariationAxis& aAxis, double aValue) const = 0;
  virtual double DesignSpaceToUser(const TVariationAxis& aAxis, double aValue) const = 0;
};

// A glyph set held in memory: named glyphs with their code points and axes with a minimum, a
// default and a maximum (user = design space, normalized linearly on each side of the default).
class TStandaloneLayoutFont : public TLayoutFont {
 public:
  class TGlyph : public TLayoutGlyph {
   public:
    int32_t GlyphIndex() const override { return fIndex; }
    std::string GlyphName() const override { return fName; }
    bool DeletePending() const override { return fDeletePending; }
    std::vector<uint32_t> CodePoints() const override { return fCodePoints; }
    bool HasFlag(TLayoutGlyphFlag aFlag) const override { return (fFlags & aFlag) != 0; }
    void SetFlag(TLayoutGlyphFlag aFlag, bool aOn) override {
      fFlags = static_cast<uint8_t>(aOn ? fFlags | aFlag : fFlags & ~aFlag);
    }
    void SetOTTypeCalc(int32_t aOTType) override { fOTTypeCalc = aOTType; }
    int32_t LigaCompCountCalc() const override { return fLigaCompCountCalc; }
    void SetLigaCompCountCalc(int32_t aCount) override { fLigaCompCountCalc = aCount; }

    int32_t fIndex = 0;
    std::string fName;
    std::vector<uint32_t> fCodePoints;
    bool fDeletePending = false;
    uint8_t fFlags = 0;
    int32_t fOTTypeCalc = 0;
    int32_t fLigaCompCountCalc = 0;
  };
  struct TAxisRange {
    double Min = 0, Default = 0, Max = 0;
  };

  // aCount glyphs named "glyph<index>" (".notdef" for glyph 0) without code points.
  explicit TStandaloneLayoutFont(int32_t aCount = 0);
  TGlyph& AddGlyph(std::string aName, std::vector<uint32_t> aCodePoints = {});
  TGlyph& GlyphAt(int32_t aIndex) { return *fGlyphs.at(static_cast<size_t>(aIndex)); }
  TVariationAxis& AddAxis(std::string_view aTag, double aMin, double aDefault, double aMax);
  int32_t fInitOTTypeCalcCount = 0;  // how often InitOTTypeCalc ran

  int32_t GlyphCount() const override { return static_cast<int32_t>(fGlyphs.size()); }
  TLayoutGlyph* Glyph(int32_t aIndex) const override { return fGlyphs.at(static_cast<size_t>(aIndex)).get(); }
  TLayoutGlyph* GlyphByName(const std::string& aName) const override;
  void InitOTTypeCalc(bool) override { ++fInitOTTypeCalcCount; }
  TVariationAxes& Axes() override { return fAxes; }
  double UserToNormalized(const TVariationAxis& aAxis, double aValue) const override;
  double NormalizedToUserRounded(const TVariationAxis& aAxis, double aValue) const override;
  double DesignSpaceToUser(const TVariationAxis&, double aValue) const override { return aValue; }

 private:
  std::vector<std::unique_ptr<TGlyph>> fGlyphs;
  TVariationAxes fAxes;
  std::vector<TAxisRange> fRanges;  // by the axis's ItemIndex
};

}  // namespace vm::fe
