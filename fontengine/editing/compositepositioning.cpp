/*
 * Control runs from the font's update callback into DoPositionGlyphMembers, which makes sure an
 * update bracket is open, then through PositionOnce, which stops repeats and holds the anchor
 * lock, into Position. Position first rebuilds the layers, then lets members that place their own
 * members go through PositionOnce too, and then walks the members once, keeping one running state
 * per layer. FirstAnchor and Kerning supply the distances for that walk from the layout model.
 * Offsets are written as the walk goes, while the right-to-left shift and the advance width are
 * applied to each layer at the end, when the totals are known.
 */
#include "fontengine/editing/compositepositioning.h"

#include <algorithm>
#include <cmath>

#include "fontengine/container/glyphlayers.h"
#include "fontengine/shaping/applyfeatures.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/unicode/names.h"
#include "fontengine/unicode/scripttags.h"

namespace vm::fe {

namespace {

// The anchor store keys a static font's anchors by no master at all.
TFontMaster* AnchorMaster(const TGlyphAnchors& aAnchors, TFontMaster* aMaster) {
  return aAnchors.Masters() ? aMaster : nullptr;
}

// On false, aMember keeps the value it had, so callers test the result before they use it.
bool IsComponent(TOutlineBase& aOutline, int32_t aIndex, TCompositeMember*& aMember) {
  TOutlineComponent* c = nullptr;
  if (!aOutline.Elements().ElementAsComponent(aIndex, c) || !c) return false;
  aMember = &c->Component();
  return true;
}

}  // namespace

// A glyph the shaping font does not know is not a mark, so Position treats it as a base.
bool TCompositePositioner::IsMark(TGlyphContainer& aGlyph) const {
  const TShapingGlyph* g = Of(&aGlyph);
  return g && g->OTTypeUsed() == gotMark;
}

int32_t TCompositePositioner::LigatureComponents(TGlyphContainer& aGlyph) const {
  // The count in use: a glyph classed by hand counts its own; an automatic one what was calculated
  // for it, by the glyph or, for its ligature class, by the layout model.
  if (aGlyph.OTType() != gotAuto || aGlyph.LigaCompCountUsed() > 1) return aGlyph.LigaCompCountUsed();
  const TShapingGlyph* g = Of(&aGlyph);
  // A calculated count of 0 is raised to 1, so an automatically classed ligature takes up at least
  // one component slot.
  return g && g->OTTypeUsed() == gotLigature ? std::max(g->LigaCompCountCalc(), 1) : 1;
}

// The returned anchor lives inside the layer instance that aHold receives. The caller must keep
// aHold alive, and not reuse it for another lookup, as long as it reads the anchor.
const TOTGPOSAnchor* TCompositePositioner::FirstAnchor(TGlyphContainer* aGlyph, const TAnchorClass* aClass, bool aMark,
                                                       const TBaseLayer* aLayer,
                                                       std::unique_ptr<TVarAnchorLayerInstance>& aHold) const {
  const TShapingGlyph* g = Of(aGlyph);
  if (!g || !aClass) return nullptr;
  TGlyphAnchors& anchors = fFeatureSet.Anchors();
  aHold = anchors.InstanceNeededEx(g, aClass, aMark, anchors.Masters() ? aLayer : nullptr);
  TOTGPOSAnchor* a = nullptr;
  return aHold && aHold->Layer().Anchors().ValidAnchor(0, a) ? a : nullptr;
}

// Shapes the two glyphs as a small run with 'kern' as its one feature and reads the changes off
// the first glyph. Both results stay 0 when the pair does not form a single segment or the lookups
// leave other than two glyphs.
void TCompositePositioner::Kerning(TGlyphContainer& aFirst, TGlyphContainer& aSecond, const TBaseLayer* aLayer,
                                   int32_t& aAdvance, int32_t& aPlacement) const {
  aAdvance = aPlacement = 0;
  try {
    TGlyphRun run(fFont);
    run.ClearAndInit(false);
    run.AddGlyph(Of(&aFirst), aLayer);
    run.AddGlyph(Of(&aSecond), aLayer);
    if (run.Count() != 1) return;
    run.Prepare(2000);
    TOpenTypeFeatureTagRecList tags;
    tags.AddFeature(ScriptTagValue("kern"));
    TScriptSegment& segment = run.Items(0);
    ApplyToRun(fFeatureSet, segment, tags, 0, false);
    if (segment.Count() != 2) return;
    aAdvance = segment.Items(0).XAdvance();
    aPlacement = segment.Items(0).XPlacementVal();
  } catch (...) {
    aAdvance = aPlacement = 0;  // kerning that cannot be found leaves the members where text puts them
  }
}

void TCompositePositioner::PrepareAutoAttach(TGlyphContainer& aGlyph) {
  TGlyphLayers& layers = aGlyph.Layers();
  TOutlineBase* main = layers.MainOutline();
  if (!main) return;
  // Old offsets are cleared before the members are copied to the other layers further down, so the
  // copies start from reset members as well.
  for (TCompositeMember* m : main->Elements().OutlineComponents()) m->Reset();
  // The masters the members and the glyph's anchors need.
  std::vector<TFontMaster*> needed;
  for (TCompositeMember* m : main->Elements().OutlineComponents())
    if (m->Glyph())
      for (int32_t l = 0; l < m->Glyph()->Layers().Count(); ++l)
        if (TFontMaster* master = m->Glyph()->Layers()[l].Master();
            master && std::find(needed.begin(), needed.end(), master) == needed.end())
          needed.push_back(master);
  if (const TShapingGlyph* g = Of(&aGlyph)) fFeatureSet.Anchors().CollectMasters(g, needed);
  TGlyphLayerMaster* def = layers.DefaultMaster();
  // Runs backwards because deleting a layer shifts the ones after it. The default master's layer
  // stays even when no member needs its master.
  for (int32_t l = layers.Count() - 1; l >= 0; --l)
    if (&layers[l] != def && std::find(needed.begin(), needed.end(), layers[l].Master()) == needed.end()) layers.Delete(l);
  TFontContainer* font = aGlyph.FontContainer();
  const TFontMaster* defaultMaster = font ? font->FontMasters().DefaultMaster() : nullptr;
  for (TFontMaster* master : needed) {
    if (master == defaultMaster) continue;
    TGlyphLayerMaster& layer = layers.ForceMaster(master, false);
    // The main outline is the source of the copies; clearing it here would lose the members for
    // every layer still to be filled.
    if (&layer.Outline() == main) continue;
    layer.Outline().Elements().Clear();
    layer.Outline().Elements().AddComponents(main->Elements());
  }
}

void TCompositePositioner::AttachTo(TFontContainer& aFont) {
  // Releases a font attached earlier, so that at most one font calls this positioner.
  Detach();
  aFont.OnPositionGlyphMembers = [this](TGlyphContainer& aGlyph) { DoPositionGlyphMembers(aGlyph); };
  fAttached = &aFont;
}

void TCompositePositioner::Detach() {
  // The callback captures this positioner, so it must be gone before the positioner is. The font
  // is not owned and must still exist when this runs.
  if (fAttached) fAttached->OnPositionGlyphMembers = nullptr;
  fAttached = nullptr;
}

void TCompositePositioner::DoPositionGlyphMembers(TGlyphContainer& aGlyph) {
  TFontContainer* font = aGlyph.FontContainer();
  // A bracket that is already open belongs to the caller and is left for the caller to close. The
  // one opened here is closed on the exception path too, which keeps the calls balanced.
  const bool own = font && !font->IsUpdating();
  if (own) font->BeginUpdate();
  try {
    PositionOnce(aGlyph);
  } catch (...) {
    if (own) font->EndUpdate(true);
    throw;
  }
  if (own) font->EndUpdate(true);
}

void TCompositePositioner::PositionOnce(TGlyphContainer& aGlyph) {
  // Once per update: a member met again, or one that refers back to a glyph being placed, is left.
  if (aGlyph.Has(gsAutoAttachProcessed)) return;
  // The flag is set before any member is visited. If glyph A contains B and B contains A, the
  // second visit to A returns at once instead of recursing without end.
  aGlyph.DoStateChange({gsPropertyChanged, gsAutoAttachProcessed}, {});
  TGlyphAnchors& anchors = fFeatureSet.Anchors();
  const TShapingGlyph* g = Of(&aGlyph);
  if (g) anchors.LockAnchors(g, true);
  try {
    Position(aGlyph);
    aGlyph.UpdateLinkedMetrics(false);
  } catch (...) {
    // The lock is released before the exception goes on, otherwise the glyph's anchors would stay
    // locked after a failed positioning.
    if (g) anchors.LockAnchors(g, false);
    throw;
  }
  if (g) anchors.LockAnchors(g, false);
}

void TCompositePositioner::Position(TGlyphContainer& aGlyph) {
  TGlyphLayers& layers = aGlyph.Layers();
  TOutlineBase* main = layers.MainOutline();
  if (!main || main->GlyphType() != gtComposite) return;
  PrepareAutoAttach(aGlyph);
  // Members that position their own members come first.
  main->Elements().ComponentsAutoAttach([this](TGlyphContainer& aMember) { PositionOnce(aMember); });
  main->Elements().Changed();

  TGlyphAnchors& anchors = fFeatureSet.Anchors();
  TShapingGlyph* self = Of(&aGlyph);
  // The writing direction: the first strong bidi class among the members' characters.
  TBidiClass bidi = bcUnknown;
  for (int32_t j = 0; j < main->Elements().Count() && bidi == bcUnknown; ++j) {
    TCompositeMember* m = nullptr;
    if (!IsComponent(*main, j, m) || !m->Glyph()) continue;
    const int32_t u = m->Glyph()->PreferredCodePoint();
    const TUnicodeMapping* info = u >= 0 ? UnicodeNames().GetUnicodeCodePointInfo(u) : nullptr;
    if (info && (info->BidiClass == bcLeftToRight || info->BidiClass == bcRightToLeft || info->BidiClass == bcArabicLetter))
      bidi = info->BidiClass;
  }
  // Without a strongly directional character among the members, the composite is set left to
  // right.
  const bool rtl = bidi == bcRightToLeft || bidi == bcArabicLetter;

  // Items keep plain pointers to the layers, so they are built after PrepareAutoAttach has added
  // and deleted layers, and the set of layers must not change during the walk.
  std::vector<TPositionItem> items(static_cast<size_t>(layers.Count()));
  for (int32_t l = 0; l < layers.Count(); ++l) items[static_cast<size_t>(l)].OutlineLayer = &layers[l];
  TFontContainer* font = aGlyph.FontContainer();
  TFontMaster* defaultMaster = font ? font->FontMasters().DefaultMaster() : nullptr;
  if (TGlyphLayerMaster* d = layers.DefaultMaster(); d && d->Master()) defaultMaster = d->Master();

  TGlyphContainer *current = nullptr, *previous = nullptr;
  int32_t ligatureCount = 0, componentIndex = -1;
  bool firstBase = true;
  for (int32_t j = 0; j < main->Elements().Count(); ++j) {
    TCompositeMember* mainMember = nullptr;
    if (!IsComponent(*main, j, mainMember) || !mainMember->Glyph()) continue;
    TGlyphContainer& G = *mainMember->Glyph();
    // A mark in first place has nothing to attach to and is laid out as a base.
    if (IsMark(G) && j > 0) {
      if (!current) continue;
      // Mark: onto the current base by the most important class both have.
      if (componentIndex < ligatureCount - 1) ++componentIndex;
      componentIndex = std::max(componentIndex, 0);
      TAnchorClass* cls = anchors.GetBestMarkAnchorClass(Of(current), Of(&G));
      if (!cls) {
        for (TPositionItem& item : items)
          if (TCompositeMember* c = nullptr; IsComponent(item.OutlineLayer->Outline(), j, c)) c->Reset();
        continue;
      }
      std::unique_ptr<TVarAnchorLayerInstance> hold;
      // Tells whether the composite already has a base anchor of this class at the default master.
      // If so, marks attach to the composite's own anchors by component; if not, they stack on one
      // another.
      const bool ligatureAnchor = FirstAnchor(&aGlyph, cls, false, defaultMaster, hold) != nullptr;
      TGlyphContainer* base = current;
      for (TPositionItem& item : items) {
        TCompositeMember* c = nullptr;
        if (!IsComponent(item.OutlineLayer->Outline(), j, c)) continue;
        TFontMaster* M = item.OutlineLayer->Master();
        // Fallback for a mark without usable anchors in this layer: the end of the text so far.
        // The correction is subtracted because the closing MoveOutline adds it back.
        c->offsetX = item.BaseWidth - item.RTLCorrection;
        std::unique_ptr<TVarAnchorLayerInstance> markHold;
        const TOTGPOSAnchor* m = FirstAnchor(&G, cls, true, M, markHold);
        if (ligatureAnchor) {
          const TOTGPOSAnchor* a = anchors.FindAnchor(self, cls, false, componentIndex, AnchorMaster(anchors, M));
          if (TOTGPOSAnchor::IsDefined(a) && m) {
            // Brings the two anchors together: a base anchor at (300, 700) and a mark anchor at
            // (120, 650) give the offset (180, 50).
            c->offsetX = a->fXCoord - m->fXCoord;
            c->offsetY = a->fYCoord - m->fYCoord;
          }
        } else if (m) {
          anchors.ForceAnchor(self, cls, true, 0, AnchorMaster(anchors, M))->Assign(*m);
          base = &G;  // later marks stack on this one
          std::unique_ptr<TVarAnchorLayerInstance> baseHold;
          if (const TOTGPOSAnchor* b = FirstAnchor(&G, cls, false, defaultMaster, baseHold))
            anchors.ForceAnchor(self, cls, false, 0, AnchorMaster(anchors, M))->Assign(*b);
        }
      }
      // Changed after the layer loop, so that all layers attach this mark to the same glyph.
      current = base;
      if (ligatureAnchor) anchors.AssignKnownMarkMarksCool(Of(&G), self, cls, componentIndex);
      continue;
    }

    // Base: after the text so far, or joined to the previous base by cursive anchors.
    previous = current;
    current = &G;
    componentIndex = ligatureCount - 1;
    for (TPositionItem& item : items) {
      TCompositeMember* c = nullptr;
      if (!IsComponent(item.OutlineLayer->Outline(), j, c)) continue;
      TFontMaster* M = item.OutlineLayer->Master();
      bool cursive = false;
      if (previous) {
        std::unique_ptr<TVarAnchorLayerInstance> exitHold, entryHold;
        TAnchorClass* cursiveClass = fFeatureSet.AnchorClasses().EntryExitClass();
        const TOTGPOSAnchor* ex = FirstAnchor(previous, cursiveClass, false, M, exitHold);
        const TOTGPOSAnchor* en = FirstAnchor(&G, cursiveClass, true, M, entryHold);
        if (ex && en) {
          const TPoint d = ex->Diff(*en);
          // The base moves by the anchor difference, and width and correction change by the
          // opposite amount. With d.X = -500 the member goes 500 further left while both totals
          // grow by 500. No advance or kerning is added for a joined base.
          item.BaseOffsetX += d.X;
          item.BaseOffsetY += d.Y;
          item.BaseWidth -= d.X;
          item.RTLCorrection -= d.X;
          cursive = true;
        }
      }
      if (!cursive) {
        int32_t kx = 0, kp = 0;
        if (previous) Kerning(*previous, G, M, kx, kp);
        int32_t aw = 0;
        if (M) {
          auto instance = G.Layers().InstanceNeededEx(*M);
          aw = static_cast<int32_t>(std::lround(instance->Layer().Metrics().ValueAW()));
        } else {
          aw = static_cast<int32_t>(std::lround(G.Metrics().ValueAW()));
        }
        // Example with advances 600 and 500 and a kerning of -40. Left to right, the second base
        // stands at 560 and the width is 1060. Right to left, with -40 as advance and placement
        // change, the bases stand at -600 and -1060 with a correction of 1060, which finally puts
        // them at 460 and 0.
        if (rtl) {
          item.BaseOffsetX -= kp + aw;
          item.RTLCorrection += aw + kp;
        } else {
          item.BaseOffsetX = item.BaseWidth + kx;
        }
        item.BaseWidth += kx + aw;
      }
      c->offsetX = item.BaseOffsetX;
      c->offsetY = item.BaseOffsetY;
      // ligatureCount still excludes this base here, so it is the composite's component index at
      // which the base's own components begin.
      anchors.AssignKnownBaseMarks(Of(&G), self, ligatureCount, item.BaseOffsetX, item.BaseOffsetY, AnchorMaster(anchors, M));
      if (firstBase) anchors.AssignKnownCursiveEntry(Of(&G), self, item.BaseOffsetX, item.BaseOffsetY, AnchorMaster(anchors, M));
    }
    firstBase = false;
    ligatureCount += Of(&G) && Of(&G)->OTTypeUsed() == gotLigature ? LigatureComponents(G) : 1;
  }
  if (current)
    for (TPositionItem& item : items)
      anchors.AssignKnownCursiveExit(Of(current), self, item.BaseOffsetX, item.BaseOffsetY,
                                     AnchorMaster(anchors, item.OutlineLayer->Master()));
  for (TPositionItem& item : items) {
    // Right-to-left bases were placed leftwards from 0; this shift brings the outline back over
    // the advance width set next.
    item.OutlineLayer->Outline().MoveOutline(item.RTLCorrection, 0);
    item.OutlineLayer->Metrics().InitAW(item.BaseWidth);
  }
}

}  // namespace vm::fe
