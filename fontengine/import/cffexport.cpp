/*
 * PrepareCFFTable clears the table's CFF font and gives it one entry, filled with names, version,
 * weight, pitch, underline and bounding box from the container. The outlines are not copied at
 * that point: the entry receives a TCFFContainerGlyphs, which looks glyphs up in the container
 * when it is asked for them. That glyph source and the table thus depend on the same live
 * container. Preparation itself uses the source too, reading advance widths to decide on fixed
 * pitch before handing it over.
 */
#include "fontengine/import/cffexport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/utils/readerwriter.h"
#include "fontengine/container/glyphcontainer.h"
#include "fontengine/container/glyphlayers.h"
#include "fontengine/outlines/outlinecontours.h"
#include "fontengine/unicode/glyphnames.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::fe {

TCFFContainerGlyphs::TCFFContainerGlyphs(TFontContainer& aFontContainer, const TBaseLayerInstance& aLayerInstance)
    : fFontContainer(aFontContainer) {
  fLayerInstance.Assign(aLayerInstance);
}

// The result refers either to the container's own main layer, with aOwned left untouched, or to a
// layer inside aOwned. Callers must therefore keep aOwned alive for as long as they use the
// reference.
TGlyphLayerNew& TCFFContainerGlyphs::LayerOf(int32_t aIndex, std::unique_ptr<TLayerInstance>& aOwned) const {
  TGlyphContainer& glyph = fFontContainer.Glyph(aIndex);
  if (!fLayerInstance.Layer()) return glyph.MainLayer();
  aOwned = glyph.Layers().InstanceNeededEx(*fLayerInstance.Layer());
  return aOwned->Layer();
}

std::string TCFFContainerGlyphs::GlyphName(int32_t aIndex) const { return Utf16ToUtf8(fFontContainer.Glyph(aIndex).Name); }

int32_t TCFFContainerGlyphs::AdvanceWidth(int32_t aIndex) const {
  std::unique_ptr<TLayerInstance> owned;
  return LayerOf(aIndex, owned).Metrics().IntValueAW();
}

std::vector<std::vector<TCFFPoint>> TCFFContainerGlyphs::Contours(int32_t aIndex) const {
  std::unique_ptr<TLayerInstance> owned;
  TOutlineContours contours;
  // Components are written as the contours they place: a CFF charstring has no components.
  LayerOf(aIndex, owned).Outline().ConvertToSimple(contours);
  std::vector<std::vector<TCFFPoint>> result;
  result.reserve(static_cast<size_t>(contours.Count()));
  for (int32_t c = 0; c < contours.Count(); ++c) {
    TContour& contour = *contours[c];
    // The curve type is set before the points are counted and copied, because a quadratic segment
    // has one control point and a cubic one two, so raising can lengthen the contour.
    contour.SetBezierCurve(bcCubicCFF, 1);
    std::vector<TCFFPoint>& points = result.emplace_back();
    points.reserve(static_cast<size_t>(contour.Count()));
    for (int32_t p = 0; p < contour.Count(); ++p) {
      const TTrueTypePoint& point = *contour.Items(p);
      points.push_back({point.Coordinate.X, point.Coordinate.Y, point.OnCurve});
    }
  }
  return result;
}

namespace {
std::string NameOf(TFontContainer& aFontContainer, int32_t aNameID) {
  const TSingleNameList* list = aFontContainer.GetSingleNameListByNameID(aNameID);
  // A missing list gives an empty string, which PrepareCFFTable relies on for its fallbacks.
  return list ? Utf16ToUtf8(list->DefaultName()) : std::string();
}

// The version name without a leading "Version" word and without what follows a ';'.
std::string VersionOf(std::string aText) {
  // "Version 2.010;tool 1" is cut to "Version 2.010", loses seven characters to become " 2.010",
  // and is trimmed to "2.010".
  if (const size_t semicolon = aText.find(';'); semicolon != std::string::npos) aText.resize(semicolon);
  static constexpr std::string_view kWord = "version";
  // The size test comes first because std::equal reads kWord.size() characters from aText
  // unchecked.
  if (aText.size() >= kWord.size() &&
      std::equal(kWord.begin(), kWord.end(), aText.begin(), [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
    aText.erase(0, kWord.size());
  const size_t b = aText.find_first_not_of(' '), e = aText.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : aText.substr(b, e - b + 1);
}

// The name of the weight class's nearest hundred.
std::string WeightName(int32_t aWeightClass) {
  static const char* const kNames[] = {"Thin", "ExtraLight", "Light", "Regular", "Medium", "SemiBold", "Bold", "ExtraBold", "Black"};
  // The clamp keeps the index inside the nine names: 340 rounds to 3 and gives "Light", 0 is
  // raised to 1 for "Thin", and 1000 is lowered to 9 for "Black".
  const int32_t hundred = std::clamp(static_cast<int32_t>(RoundValue(aWeightClass / 100.0)), 1, 9);
  return kNames[hundred - 1];
}
}  // namespace

void PrepareCFFTable(TTableCFF& aTable, TFontContainer& aFontContainer, const TBaseLayerInstance& aLayerInstance) {
  TCFFFont& font = aTable.CFFFont();
  font.Clear();
  TCFFFontEntry& entry = font.AddEntry();
  const TGlobalMetrics& global = aFontContainer.GlobalMetrics();
  font.UnitsPerEm = aTable.UnitsPerEm = global.UnitsPerEm > 0 ? global.UnitsPerEm : 1000;
  auto glyphs = std::make_shared<TCFFContainerGlyphs>(aFontContainer, aLayerInstance);

  entry.FontName = NameOf(aFontContainer, 6);
  if (entry.FontName.empty()) entry.FontName = NameOf(aFontContainer, 4);
  if (entry.FontName.empty()) entry.FontName = NameOf(aFontContainer, 1);
  entry.FullName = NameOf(aFontContainer, 4);
  entry.FamilyName = NameOf(aFontContainer, 1);
  entry.Version = VersionOf(NameOf(aFontContainer, 5));
  if (entry.Version.empty()) {
    char text[16];
    // The revision is handled as 16.16 fixed point, so a raw 98304 is written as "1.50".
    std::snprintf(text, sizeof text, "%.2f", global.FontRevision.AsInt32() / 65536.0);
    entry.Version = text;
  }
  entry.Copyright = Utf16ToUtf8(global.NameCopyright.DefaultName());
  const TVarInstance* instance = aFontContainer.GetDefaultVarInstance();
  entry.Weight = WeightName(instance ? instance->WeightClass : 400);

  // Zero means that no advance has been seen yet. Widths 600, 0, 600 stay fixed pitch, while 600,
  // 0, 500 end the loop at the third glyph.
  int32_t pitch = 0;
  entry.IsFixedPitch = true;
  for (int32_t g = 0; g < glyphs->GlyphCount() && entry.IsFixedPitch; ++g)
    if (const int32_t aw = glyphs->AdvanceWidth(g); aw != 0) {
      if (pitch != 0 && aw != pitch) entry.IsFixedPitch = false;
      pitch = aw;
    }
  // A font whose advances are all zero, or that has no glyphs, leaves the loop still marked fixed;
  // the pitch test turns that off.
  entry.IsFixedPitch = entry.IsFixedPitch && pitch != 0;

  const TBaseLayer* layer = aLayerInstance.Layer();
  const TFontMaster* master = aFontContainer.FontMasters().DefaultMaster();
  entry.ItalicAngle = layer ? aFontContainer.ItalicAngle(*layer) : aFontContainer.ItalicAngle();
  if (master) {
    const TVariationMetrics& metrics = const_cast<TFontMaster*>(master)->Metrics();
    entry.UnderlineThickness = metrics.UnderlineThickness;
    // With position -75 and thickness 50 this gives -100.
    entry.UnderlinePosition = metrics.UnderlinePosition - metrics.UnderlineThickness / 2;
  }
  if (layer || master) {
    const TDoubleRect box = aFontContainer.CalculateFontBoundingBox(layer ? *layer : *master).BoundingBox;
    // Rounding goes outward so that the integer box still encloses the outlines: -10.3 becomes -11
    // and 500.2 becomes 501. Top is taken as the smaller y and Bottom as the larger.
    entry.FontBBox = {static_cast<int32_t>(std::floor(box.Left)), static_cast<int32_t>(std::floor(box.Top)),
                      static_cast<int32_t>(std::ceil(box.Right)), static_cast<int32_t>(std::ceil(box.Bottom))};
  }
  IdentityMatrix(entry.Matrix2);
  entry.CIDKeyingToWrite = aFontContainer.CIDKeying();
  entry.IsCID = entry.CIDKeyingToWrite != nullptr;
  // The move comes last because it empties the local pointer, which the pitch loop above still
  // needs.
  entry.FontContainer = std::move(glyphs);
}

}  // namespace vm::fe
