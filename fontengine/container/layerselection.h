#pragma once
// The editor's selection model over the outline of one glyph layer: selected elements (paths and
// components), contours, points, colour layers and anchors, the selection mode that tells which of
// these the user works on, the kind of transformation handles offered, and the cached boxes of
// what is selected.
//
// Indexes are positions in the owner layer's lists at the time of selection: element index in the
// outline's element list, point index in the contour of a path element, colour index in the
// glyph's colour layers, anchor class index in the font's anchor classes. The lists do not follow
// later edits except through TPointSelection::PointInserted. Nothing here is persisted; the copy
// forms (see outlineselection.h) serve only to copy a selection.
//
// The lists of a layer's selection and the box record are made on first use: a font opened for a
// preview never pays for them.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/streams/stream.h"
#include "fontengine/core/fontdatatypes.h"
#include "fontengine/core/fontenums.h"
#include "fontengine/outlines/outlineselection.h"

namespace vm::fe {

class TBaseGlyphLayer;
class TGlyphContainer;

// Selected element indexes (also colour-layer positions), each at most once, in selection order.
class TElementSelection : public TSelectionList<int32_t> {
 public:
  // One element item per element with selected points, in order of first appearance.
  void FromPoints(const TPointSelection& aPointSelection);
  // Int32 count, then the indexes (little-endian); the reader checks the count first (EReadError).
  void SaveToStream(TStream& aStream) const;
  void LoadFromStream(TStream& aStream);
};

struct TAnchorSelectionItem {
  int32_t AnchorClassIndex = 0;
  bool Mark = false;  // the mark side of the class, else the base side
  int32_t ComponentIndex = 0;  // ligature component
  // By class, then the base side before the mark side, then component.
  auto operator<=>(const TAnchorSelectionItem&) const = default;
};

// The glyph's selected anchors; shared by all its layers.
class TAnchorSelection : public TSelectionList<TAnchorSelectionItem> {
 public:
  bool AnchorSelectionExists(const TAnchorSelectionItem& aKey) const { return SelectionExists(aKey); }
  // Same items whatever their order; both lists are left sorted.
  bool EqualAnchorSelection(TAnchorSelection& aAnchorSelection);
  // Int32 count, then class (Int32), mark (one byte), component (Int32) per item.
  void SaveToStream(TStream& aStream) const;
  void LoadFromStream(TStream& aStream);
};

// The editor's selection over one layer's outline. OnChange (with the selection as sender) follows
// every item added or removed and every mode change.
class TGlyphLayerSelection {
 public:
  explicit TGlyphLayerSelection(TBaseGlyphLayer* aOwner = nullptr) : fOwner(aOwner) {}
  ~TGlyphLayerSelection();
  TGlyphLayerSelection(const TGlyphLayerSelection&) = delete;
  TGlyphLayerSelection& operator=(const TGlyphLayerSelection&) = delete;
  void SetOwner(TBaseGlyphLayer* aOwner) { fOwner = aOwner; }
  TBaseGlyphLayer* Owner() const { return fOwner; }

  // The lists, made when first asked for.
  TElementSelection& ElementSelection() { return Lists().Elements; }
  TContourSelection& ContourSelection() { return Lists().Contours; }
  TPointSelection& PointSelection() { return Lists().Points; }
  // Whether the lists exist yet (a layer never edited has none).
  bool HasLists() const { return fLists != nullptr; }
  // The owner glyph's colour-layer and anchor selections; null without an owner glyph.
  TElementSelection* ColorGlyphSelection() const;
  TAnchorSelection* AnchorSelection() const;

  // The mode as stored (smUnknown until resolved), and stored without side effects.
  TElementSelectionMode SelectionMode() const { return fSelectionMode; }
  void SetSelectionMode(TElementSelectionMode aMode) { fSelectionMode = aMode; }
  // smUnknown resolved by the glyph's drawing mode (and stored).
  TElementSelectionMode SelectionModeForw();
  // A new mode empties the selections that do not belong to it, then OnChange.
  void SetSelectionModeForw(TElementSelectionMode aMode);
  TContourSelectionMode ContourSelectionMode() const { return fLists ? fLists->Contours.Mode : csmResize; }
  // Stored without side effects.
  void SetContourSelectionMode(TContourSelectionMode aMode);
  // A different value is stored, then OnChange.
  void SetContourSelectionModeForw(TContourSelectionMode aMode);
  TPointSelectionMode PointSelectionMode() const { return fLists ? fLists->Points.Mode : psmMove; }
  // A different value is stored (psmRotateAndSkew first brings the owner's point box up to date),
  // then OnChange.
  void SetPointSelectionMode(TPointSelectionMode aMode);
  // The handles the editor shows for the current modes.
  TUserSelector UserSelector();

  // Copies the colour-layer selection, the element and point selections (point mode included) and
  // the selection mode; not the contour and anchor selections.
  void Assign(TGlyphLayerSelection& aSource);
  // Empties the colour-layer, element, contour, point and anchor selections, in this order.
  void ClearSelections();
  // ClearSelections, then the contour mode becomes csmResize and the point mode psmMove.
  void Clear();
  void ClearColorGlyphSelection();
  void ClearElementSelection();
  void ClearContourSelection();
  void ClearPointSelection();

  void AddColorGlyphSelection(int32_t aIndex);
  void RemoveColorGlyphSelection(int32_t aIndex);
  bool ColorGlyphSelectionExists(int32_t aIndex) const;
  void AddElementSelection(int32_t aIndex) { ElementSelection().AddSelection(aIndex); }
  void AddFirstElementSelection(int32_t aIndex) { ElementSelection().AddFirstSelection(aIndex); }
  void RemoveElementSelection(int32_t aIndex) { ElementSelection().RemoveSelection(aIndex); }
  bool ElementSelectionExists(int32_t aIndex) const { return fLists && fLists->Elements.SelectionExists(aIndex); }
  void AddContourSelection(int32_t aIndex) { ContourSelection().AddSelection(aIndex); }
  void RemoveContourSelection(int32_t aIndex) { ContourSelection().RemoveSelection(aIndex); }
  bool ContourSelectionExists(int32_t aIndex) const {
    return fLists && fLists->Contours.ContourSelectionExists(aIndex);
  }
  void AddPointSelection(int32_t aElementIndex, int32_t aPointIndex) {
    PointSelection().AddSelection(aElementIndex, aPointIndex);
  }
  void AddFirstPointSelection(int32_t aElementIndex, int32_t aPointIndex) {
    PointSelection().AddFirstSelection(aElementIndex, aPointIndex);
  }
  void RemovePointSelection(int32_t aElementIndex, int32_t aPointIndex) {
    PointSelection().RemoveSelection(aElementIndex, aPointIndex);
  }
  bool PointSelectionExists(int32_t aElementIndex, int32_t aPointIndex) const {
    return fLists && fLists->Points.PointSelectionExists(aElementIndex, aPointIndex);
  }

  // Over the owner layer's outline and the glyph's colour layers.
  void SelectAllColorGlyphs();
  void InvertAllColorGlyphs();
  void SelectAllElements();
  // Every path element; components are not selected.
  void SelectAllContours();
  void InvertAllElements();
  void SelectAllPoints();
  void InvertAllPoints();
  void SelectFirstElement();
  void SelectFirstComponent();
  void SelectFirstPoint();
  // Every path selected and no component; EListError for a selected index outside the list.
  bool AllContoursSelected();

  std::function<void(const void* aSender)> OnChange;

 private:
  struct TLists {
    TElementSelection Elements;
    TContourSelection Contours;
    TPointSelection Points;
  };
  TLists& Lists();
  void Changed() {
    if (OnChange) OnChange(this);
  }
  TGlyphContainer* Glyph() const;

  TBaseGlyphLayer* fOwner;  // not owned
  std::unique_ptr<TLists> fLists;
  TElementSelectionMode fSelectionMode = smUnknown;
};

// The cached boxes of what is selected, in font units; invalidated, they are measured again when
// next asked. The control point (the centre of rotation) is placed anew only when a reset asked
// for it.
class TSelectionBoundingBoxes {
 public:
  explicit TSelectionBoundingBoxes(TBaseGlyphLayer* aOwner = nullptr) : fOwner(aOwner) {}
  void SetOwner(TBaseGlyphLayer* aOwner) { fOwner = aOwner; }
  bool FieldsCalculated() const { return fFieldsCalculated; }
  void Invalidate();
  const TDoubleRect& ColorGlyph();
  const TDoubleRect& Elements();
  const TDoubleRect& Point();
  TCoordinatePoint ElementCorner(TCornerKind aCornerKind);
  TCoordinatePoint PointCorner(TCornerKind aCornerKind);
  // The next read of ControlPoint places it at the middle of the element box / the point box.
  void ResetControlPointContour() {
    fRecalcControlPointContour = true;
    fRecalcControlPointPoint = false;
  }
  void ResetControlPointPoint() {
    fRecalcControlPointPoint = true;
    fRecalcControlPointContour = false;
  }
  bool RecalcControlPointContour() const { return fRecalcControlPointContour; }
  bool RecalcControlPointPoint() const { return fRecalcControlPointPoint; }
  TCoordinatePoint ControlPoint();
  // A different point is stored, then OnChange.
  void SetControlPoint(const TCoordinatePoint& aPoint);
  std::function<void()> OnChange;

 private:
  struct TBoxes {
    TDoubleRect ColorGlyph, Elements, Point;
  };
  void Calculate();
  TBaseGlyphLayer* fOwner;  // not owned
  bool fFieldsCalculated = false;
  bool fRecalcControlPointContour = true;
  bool fRecalcControlPointPoint = false;
  std::unique_ptr<TBoxes> fBoxes;
  TCoordinatePoint fControlPointUnits;
};

}  // namespace vm::fe
