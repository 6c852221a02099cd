#pragma once
// Compatibility repair between the masters of a glyph: one master's outline elements rearranged to
// follow a main (reference) list of another master. Components are ordered like the main's, swaps
// of components of the same glyph are undone, surplus components (and what follows them) dropped;
// contours are exchanged with their best partners for up to six rounds per position, then given
// the start point and direction of the main contour they correspond to. Only the list being
// repaired changes; the main list is read.
//
// The layer-level form works on a copy: a layer whose copy still differs from the main outline in
// contour, point or component counts keeps its outline untouched and is reported.
#include <cstdint>
#include <string>
#include <vector>

#include "fontengine/container/outlineelements.h"

namespace vm::fe {

class TGlyphLayers;

// Rounds of contour exchanges per list position.
inline constexpr int32_t kMakeCompatibleRounds = 6;

void MatchComponentOrder(TOutlineElements& aElements, const TOutlineElements& aMain);
void MatchContourOrder(TOutlineElements& aElements, const TOutlineElements& aMain);
// MatchComponentOrder, MatchContourOrder, then Changed.
void PerformMakeCompatible(TOutlineElements& aElements, const TOutlineElements& aMain);

// What making a glyph's layers compatible left undone: one item per layer that could not be
// matched, with the issues that remained (their enumeration names, comma-separated).
struct TMakeCompatibleReport {
  struct TItem {
    int32_t GlyphIndex = -1;
    std::u16string LayerName;
    TInterpolationIssues Issues;
    std::string Message;
  };
  std::vector<TItem> Items;
};

// The names of an issue set ("lciOutlines, lciOutlineContourMismatch"), in ordinal order.
std::string InterpolationIssuesText(TInterpolationIssues aIssues);

// Every layer other than the default one is made compatible with the default layer. A layer whose
// repaired copy still has blocking issues (contour, point or component counts, curve kinds) keeps
// its outline and is reported in aReport. Answers the number of layers changed.
int32_t MakeLayersCompatible(TGlyphLayers& aLayers, TMakeCompatibleReport& aReport);

}  // namespace vm::fe
