// The editor's operations on an element list: marks and selections, hit tests, moving and deleting
// points with their undo records, segment edits, shape operations, clean-ups and component upkeep.
// The point geometry is the contour's; the rules here say which elements take part, in which
// order, what is deleted and when the list reports a change.
//
// Undo records (little-endian Int32s; points as TTrueTypePoint::SaveToStream writes them, 17 bytes;
// contours in the internal form of TContour::SaveToStream):
//   point move:      Int32 count, then per point Int32 element, Int32 point, the point before the move
//   point deletion:  Int32 element count before the deletion, then per element one byte: 0 for a
//                    component or an untouched path; 1 (some points) or 2 (every point, the path
//                    was removed) followed by the whole contour before the deletion
// A record read back is outside input: it is checked whole against the list before anything
// changes.
#include <cmath>
#include <limits>

#include "fontengine/container/glyphcontainer.h"
#include "fontengine/container/glyphlayers.h"
#include "fontengine/container/layerselection.h"

namespace vm::fe {

namespace {

// The undo readers use this to hold a record's count against the bytes left before they reserve
// memory: a moved point takes 25 bytes, two Int32s and these 17.
constexpr int64_t kPointBytes = 17;  // two doubles and the on-curve byte
// The point count is the last two of these bytes; UndoPointDeletion skips the first three to peek
// at it.
constexpr int64_t kContourHeaderBytes = 5;  // kind, closed flag, point count

// Throws, so code after a failed check may rely on the checked value. The undo readers call it
// while they are still collecting, which is why a refused record leaves the outline as it was.
[[noreturn]] void RefuseRecord(const std::string& aWhy) {
  RaiseFontException("The undo record does not fit the outline: " + aWhy);
}

bool ElementOutOfBounds(TOutlineElement& e) {
  return e.ElementType() == etPath ? e.AsPath()->Contour().OutOfBounds() : e.AsComponent()->Component().OutOfBounds();
}

// A path is invalid when it has no points at all, so a contour of one point passes; a component is
// invalid when it refers to no glyph.
bool ElementInvalid(TOutlineElement& e) {
  return e.ElementType() == etPath ? e.AsPath()->Contour().Count() == 0 : e.AsComponent()->Component().Glyph() == nullptr;
}

}  // namespace

// ---- marks and selection ----

void TOutlineElements::ClearMarks() {
  // Methods that are about to mark elements for deletion call this first; a deletion mark left by
  // an earlier step would otherwise take its element along in DeleteMarkedElements.
  for (const auto& e : fItems) e->ClearFlags();
}

void TOutlineElements::MarkAllSelected() {
  for (const auto& e : fItems) e->MarkSelected();
}

// Rebuilds the selection from the marks on the elements, so whatever it held before is lost. The
// indexes come out in ascending order.
void TOutlineElements::UpdateSelection(TElementSelection& aSelection) {
  aSelection.Clear();
  ForceValidIndexes();
  for (int32_t i = 0; i < Count(); ++i)
    if ((*this)[i].Selected()) aSelection.AddSelection(i);
}

// Counts by kind what the selection still reaches. Indexes that no longer fit the list are skipped
// here, whereas DeleteElements throws on them.
TElementSelectionInfo TOutlineElements::SelectionInfo(const TElementSelection& aSelection) const {
  TElementSelectionInfo info;
  for (int32_t i : aSelection.Items()) {
    if (!ValidIndex(i)) continue;
    if ((*this)[i].ElementType() == etPath) ++info.SelectedContours;
    else ++info.SelectedComponents;
  }
  return info;
}

// The indexes are turned into marks before the first removal, so they still mean the positions the
// caller saw, and a repeated index does no harm. A bad index throws from operator[] while the list
// is still complete.
void TOutlineElements::DeleteElements(const TElementSelection& aSelection) {
  ClearMarks();
  for (int32_t i : aSelection.Items()) (*this)[i].MarkForDeletion();
  DeleteMarkedElements();
}

// Runs from the end because erase shifts the elements behind it: with 1 and 2 marked in a list of
// four, 2 goes first and 1 is still in its place. The list owns its elements, so references to the
// removed ones end here.
void TOutlineElements::DeleteMarkedElements() {
  bool changed = false;
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (fItems[static_cast<size_t>(i)]->Flags & efMarkedForDeletion) {
      fItems.erase(fItems.begin() + i);
      changed = true;
    }
  // One report however many elements went, and none when nothing was marked.
  if (changed) Changed();
}

// Tests the elements directly instead of marking them, so marks on the remaining elements survive.
void TOutlineElements::DeleteInvalidElements() {
  bool changed = false;
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (ElementInvalid(*fItems[static_cast<size_t>(i)])) {
      fItems.erase(fItems.begin() + i);
      changed = true;
    }
  if (changed) Changed();
}

void TOutlineElements::ProcessElementsOutOfBounds() {
  ClearMarks();
  for (const auto& e : fItems)
    if (ElementOutOfBounds(*e)) e->MarkForDeletion();
  DeleteMarkedElements();
}

// The new index counts in the list after the element was taken out: in A B C D, moving 0 to 2
// gives B C A D. The two discarded lookups below exist for their bounds check, so a bad index
// throws before anything moves.
void TOutlineElements::MoveEx(int32_t aCurIndex, int32_t aNewIndex) {
  (void)(*this)[aCurIndex];
  (void)(*this)[aNewIndex];
  std::unique_ptr<TOutlineElement> e = std::move(fItems[static_cast<size_t>(aCurIndex)]);
  fItems.erase(fItems.begin() + aCurIndex);
  fItems.insert(fItems.begin() + aNewIndex, std::move(e));
  Changed();
}

// ---- hit tests ----

bool TOutlineElements::ElementsAtPos(const TCoordinatePoint& aPos, double aMargin, TElementSelection& aSelection,
                                     bool aPaths, bool aComponents) const {
  // Collects the elements under the position and puts the innermost or smallest one first. A later
  // hit goes to the head of the selection when it beats the current front contour, and to the end
  // otherwise, so only the first entry has a meaning in its order.
  aSelection.Clear();
  TCM identity;
  IdentityMatrix(identity);
  const TContour* front = nullptr;
  std::unique_ptr<TContour> frontCopy;  // a component's winning contour outlives its shape
  for (int32_t i = 0; i < Count(); ++i) {
    TOutlineElement& e = (*this)[i];
    if (!(e.ElementType() == etPath ? aPaths : aComponents)) continue;
    // The contour of the element under the position.
    TOutlineContours shape;
    // Stays null when the element is not hit. For a component the first of its decomposed contours
    // under the position stands for the whole component.
    const TContour* hit = nullptr;
    if (e.ElementType() == etPath) {
      if (e.AsPath()->Contour().PointInContour(aPos, aMargin)) hit = &e.AsPath()->Contour();
    } else {
      // The component is copied into a list of its own so that Decompose yields its contours
      // alone, without those of its neighbours.
      TOutlineElements one;
      one.CopyElement(e);
      one.Decompose(shape, identity);
      for (int32_t k = 0; k < shape.Count() && !hit; ++k)
        if (shape[k]->PointInContour(aPos, aMargin)) hit = shape[k];
    }
    if (!hit) continue;
    // The first hit has nothing to compete with and becomes the front.
    bool wins = front == nullptr;
    if (!wins) {
      TCoordinateList touching;
      TCoordinatePoint p;
      // Of two overlapping contours the shorter one wins. Without an overlap the new hit wins if
      // it lies inside the front, tested with one of its points that does not merely touch. For a
      // ring whose outer path comes first, the inner path then takes the head; in the opposite
      // order the outer one is appended.
      if (hit->OverlapsWithContourInternally(*front, false, nullptr, &touching))
        wins = hit->CalcContourLength() < front->CalcContourLength();
      else
        wins = hit->GetPointNotInList(touching, p) && front->PointInContourInternally(p, aMargin);
    }
    if (wins) {
      aSelection.AddFirstSelection(i);
      if (e.ElementType() == etComponent) {
        // The winning contour belongs to shape, which ends with this pass of the loop, so a copy
        // is kept for later comparisons. A path's contour needs no copy because its element stays
        // in the list.
        auto kept = std::make_unique<TContour>(hit->BezierCurve());
        kept->Assign(*hit);
        frontCopy = std::move(kept);
        hit = frontCopy.get();
      }
      front = hit;
    } else {
      aSelection.AddSelection(i);
    }
  }
  return aSelection.Count() > 0;
}

namespace {

// Adds (element index, point index) of every path point aWhich takes; true when there was one.
template <class Which>
bool SelectPointsWhere(TOutlineElements& aElements, TPointSelection& aSelection, Which aWhich) {
  // Points are added to what aSelection already holds; a caller that wants a fresh selection
  // clears it first. Components are passed over, since their points belong to other glyphs.
  aElements.ForceValidIndexes();
  bool result = false;
  for (int32_t i = 0; i < aElements.Count(); ++i) {
    if (aElements[i].ElementType() != etPath) continue;
    const TContour& c = aElements[i].AsPath()->Contour();
    for (int32_t p = 0; p < c.Count(); ++p)
      if (aWhich(c[p]->Coordinate)) {
        aSelection.AddSelection(i, p);
        result = true;
      }
  }
  return result;
}

}  // namespace

bool TOutlineElements::PointsInRectangle(const TDoubleRect& aRect, TPointSelection& aSelection) {
  // Normalised on a copy, so a rectangle given with its corners in another order selects the same
  // points.
  TDoubleRect r = aRect;
  r.NormalizeRect();
  return SelectPointsWhere(*this, aSelection, [&r](const TCoordinatePoint& p) { return r.Contains(p); });
}

bool TOutlineElements::PointsInContour(const TContour& aContour, TPointSelection& aSelection) {
  return SelectPointsWhere(*this, aSelection,
                           [&aContour](const TCoordinatePoint& p) { return aContour.PointInContour(p, 0); });
}

// Looks at the list's own paths only; the outline of a component does not count here, unlike in
// IntersectsWithContour.
bool TOutlineElements::PointOnOutline(const TCoordinatePoint& aPos, double aMargin) const {
  for (const TContour* c : OutlineContours())
    if (c->PointOnOutline(aPos, aMargin)) return true;
  return false;
}

// Works on decomposed contours, so components take part with their shapes.
bool TOutlineElements::IntersectsWithContour(const TContour& aContour, TCoordinateList* aPoints) const {
  TCM identity;
  IdentityMatrix(identity);
  TOutlineContours all;
  Decompose(all, identity);
  // The loop does not stop at the first intersection, because aPoints is to receive the points
  // from all the contours.
  bool result = false;
  for (int32_t k = 0; k < all.Count(); ++k)
    if (all[k]->OverlapsWithContourInternally(aContour, true, aPoints, nullptr)) result = true;
  return result;
}

namespace {

// The contours an element shows: a path's own, a component's decomposed ones (kept in aShape).
std::vector<const TContour*> ContoursOf(const TOutlineElement& aElement, TOutlineContours& aShape) {
  // The returned pointers lead into the element itself or into aShape, so the caller must keep
  // both alive while using them. The const_cast is there only because AsPath has no const form.
  if (aElement.ElementType() == etPath) return {&const_cast<TOutlineElement&>(aElement).AsPath()->Contour()};
  TCM identity;
  IdentityMatrix(identity);
  TOutlineElements one;
  one.CopyElement(aElement);
  one.Decompose(aShape, identity);
  std::vector<const TContour*> out;
  for (int32_t k = 0; k < aShape.Count(); ++k) out.push_back(aShape[k]);
  return out;
}

}  // namespace

bool TOutlineElements::IntersectsWithElement(const TOutlineElement& aElement, TCoordinateList* aPoints) const {
  // Must outlive the loop below, since a component's contours are stored in it.
  TOutlineContours shape;
  bool result = false;
  for (const TContour* c : ContoursOf(aElement, shape))
    if (IntersectsWithContour(*c, aPoints)) result = true;
  return result;
}

// An element is inside when it has contours and all of them are. With aAll the answer is whether
// that holds for the complete list, so an empty list gives true. With two of three elements
// inside, the result is false under aAll and true without it; aSelection, if given, receives both
// either way.
bool TOutlineElements::ElementsInContour(const TContour& aContour, TElementSelection* aSelection, bool aAll) const {
  int32_t inside = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    TOutlineContours shape;
    const std::vector<const TContour*> contours = ContoursOf((*this)[i], shape);
    // Starts false for an element that shows no contour, such as a component without a glyph,
    // because the loop below would otherwise leave it true.
    bool in = !contours.empty();
    for (const TContour* c : contours) in = in && c->InContour(aContour);
    if (!in) continue;
    ++inside;
    if (aSelection) aSelection->AddSelection(i);
  }
  return aAll ? inside == Count() : inside > 0;
}

// ---- moving and deleting points ----

void TOutlineElements::InitContourFlags() {
  // Reports a change only if there was a path whose flags could be reset.
  bool any = false;
  for (const auto& e : fItems)
    if (e->ElementType() == etPath) {
      e->AsPath()->Contour().InitFlags();
      any = true;
    }
  if (any) Changed();
}

void TOutlineElements::DoMovePoints(const TPointSelection& aPointSelection, double aOffsetX, double aOffsetY,
                                    TPointActions aActions, TStream* aUndoStream) {
  // The order of the steps matters: reset the flags, flag the selected points, let the contours
  // prepare, write the record, and only then move. The record picks its points by flag and must
  // hold them as they were before the move.
  InitContourFlags();
  for (const TPointSelectionItem& s : aPointSelection.Items()) {
    TTrueTypePoint* node = nullptr;
    // GetNode refuses components and indexes out of range, so stale entries in the selection are
    // ignored and not reported.
    if (GetNode(s.ElementIndex, s.PointIndex, node)) node->Include(ttpfSelected);
  }
  for (const auto& e : fItems)
    if (e->ElementType() == etPath) e->AsPath()->Contour().TransformSelectedPointsPrepare(aActions);
  if (aUndoStream) {
    // A point with one of these flags goes into the record even if the user did not select it, so
    // that a neighbour adjusted along with the move can be put back too.
    const TTrueTypePointFlags moving = FlagOf(ttpfSelected) | FlagOf(ttpfG1) | FlagOf(ttpfC1) | FlagOf(ttpfC1BS) |
                                       FlagOf(ttpfG1BS) | FlagOf(ttpfAlign);
    // The count is known only after the walk, so a zero is written first and replaced at the end.
    // The stream must therefore be able to go back to an earlier position. Two recorded points
    // make 4 + 2 * 25 = 54 bytes.
    const int64_t start = aUndoStream->Position();
    WriteInteger(*aUndoStream, 0);
    int32_t count = 0;
    for (int32_t i = 0; i < Count(); ++i) {
      if ((*this)[i].ElementType() != etPath) continue;
      const TContour& c = (*this)[i].AsPath()->Contour();
      for (int32_t p = 0; p < c.Count(); ++p)
        if (c[p]->Flags & moving) {
          WriteInteger(*aUndoStream, i);
          WriteInteger(*aUndoStream, p);
          c[p]->SaveToStream(*aUndoStream);
          ++count;
        }
    }
    const int64_t end = aUndoStream->Position();
    aUndoStream->SetPosition(start);
    WriteInteger(*aUndoStream, count);
    // Back to the end of the record, so that whatever the caller writes next follows it instead of
    // overwriting the first point.
    aUndoStream->SetPosition(end);
  }
  for (const auto& e : fItems)
    if (e->ElementType() == etPath) e->AsPath()->Contour().TransformSelectedPointsPerform(aOffsetX, aOffsetY, aActions);
  Changed();
}

// Marks and prepares the points, then classifies each contour while it is still complete, removes
// the paths that lose every point, and finally lets the remaining contours delete their marked
// points.
void TOutlineElements::DoDeletePoints(const TPointSelection& aPointSelection, bool aSmart, double aMargin,
                                      TStream* aUndoStream) {
  InitContourFlags();
  for (const TPointSelectionItem& s : aPointSelection.Items()) {
    TTrueTypePoint* node = nullptr;
    // This marks the point, not its element; the ClearMarks further down resets the elements and
    // leaves the marks on points in place.
    if (GetNode(s.ElementIndex, s.PointIndex, node)) node->MarkForDeletion();
  }
  for (const auto& e : fItems)
    if (e->ElementType() == etPath) e->AsPath()->Contour().DeleteSelectedPointsPrepare();
  // A path losing every point goes with them, with or without a record.
  ClearMarks();
  // The count before the deletion, from which UndoPointDeletion rebuilds the positions of removed
  // paths.
  if (aUndoStream) WriteInteger(*aUndoStream, Count());
  for (const auto& e : fItems) {
    if (e->ElementType() != etPath) {
      if (aUndoStream) WriteByte(*aUndoStream, 0);
      continue;
    }
    const TContour& c = e->AsPath()->Contour();
    // Has to be asked before any point goes: it depends on the marks of points that are still
    // there.
    const TContourDeletionState state = c.ContourDeletionState();
    if (aUndoStream) {
      WriteByte(*aUndoStream, static_cast<uint8_t>(state));
      // The whole contour is saved, kept points included, because the undo replaces the contour
      // and does not merge points into it.
      if (state != cdsNone) c.SaveToStream(*aUndoStream);
    }
    if (state == cdsAll) e->MarkForDeletion();
  }
  // Runs before the points are deleted, so DeleteSelectedPointsPerform is not called on a path
  // that would end up empty. If a path goes, listeners are told here and again at the end.
  DeleteMarkedElements();
  for (const auto& e : fItems)
    if (e->ElementType() == etPath) e->AsPath()->Contour().DeleteSelectedPointsPerform(aSmart, aMargin);
  Changed();
}

// Works in two passes: the first reads and checks the record, the second writes to the points.
// Since nothing is added or removed between them, the collected node pointers stay valid.
void TOutlineElements::UndoPointMove(TStream& aStream) {
  const int32_t n = ReadInteger(aStream);
  // Widened to 64 bits so that a huge count cannot overflow the product. A count of 1000 needs
  // 25,000 bytes to be left; without this test the reserve below would trust the number as read.
  if (n < 0 || static_cast<int64_t>(n) * (8 + kPointBytes) > RemainingBytes(aStream))
    RefuseRecord("point count " + std::to_string(n) + " larger than the record");
  struct TMoved {
    TTrueTypePoint* Node;
    TTrueTypePoint Point;
  };
  std::vector<TMoved> moved;
  moved.reserve(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    // The two declarators are evaluated from left to right, so the element index is read before
    // the point index, as the record has them.
    const int32_t e = ReadInteger(aStream), p = ReadInteger(aStream);
    TMoved m{nullptr, {}};
    m.Point.LoadFromStream(aStream);
    if (!GetNode(e, p, m.Node)) RefuseRecord("no point " + std::to_string(p) + " in element " + std::to_string(e));
    if (!std::isfinite(m.Point.Coordinate.X) || !std::isfinite(m.Point.Coordinate.Y)) RefuseRecord("a point is not finite");
    moved.push_back(m);
  }
  // Restores position and on-curve state only; the flags a point has now are kept. If the record
  // names a point twice, the later entry wins.
  for (const TMoved& m : moved) {
    m.Node->Coordinate = m.Point.Coordinate;
    m.Node->OnCurve = m.Point.OnCurve;
  }
  if (n > 0) Changed();
}

// Reads and checks all entries first and rebuilds the list afterwards. Besides the contours
// themselves, the number and kinds of the elements still present must agree with the record.
void TOutlineElements::UndoPointDeletion(TStream& aStream) {
  const int32_t n = ReadInteger(aStream);
  // An entry takes at least its state byte, so a count above the bytes left cannot be true.
  if (n < 0 || n > RemainingBytes(aStream)) RefuseRecord("element count " + std::to_string(n) + " larger than the record");
  struct TEntry {
    uint8_t State;
    std::unique_ptr<TContour> Contour;
  };
  std::vector<TEntry> entries;
  entries.reserve(static_cast<size_t>(n));
  // Counts the entries whose element survived the deletion, and so serves as the index of the
  // matching element in the current list.
  int32_t kept = 0;
  for (int32_t k = 0; k < n; ++k) {
    TEntry entry{ReadByte(aStream), nullptr};
    if (entry.State > cdsAll) RefuseRecord("unknown deletion state " + std::to_string(entry.State));
    if (entry.State != cdsNone) {
      // Peeks at the point count, compares it with the bytes left, and goes back so that
      // LoadFromStream reads the contour from its start. This way a false count is refused before
      // the contour is loaded.
      const int64_t at = aStream.Position();
      if (RemainingBytes(aStream) < kContourHeaderBytes) RefuseRecord("a contour is cut short");
      aStream.Seek(3, TSeekOrigin::soCurrent);
      // Inside a contour the count is big-endian, unlike the Int32s of the record around it.
      const uint16_t points = ReadUInt16BE(aStream);
      if (points * kPointBytes > RemainingBytes(aStream)) RefuseRecord("a contour is cut short");
      aStream.SetPosition(at);
      entry.Contour = std::make_unique<TContour>(bcQuadraticTTF);
      entry.Contour->LoadFromStream(aStream);
      for (int32_t p = 0; p < entry.Contour->Count(); ++p)
        if (!std::isfinite((*entry.Contour)[p]->Coordinate.X) || !std::isfinite((*entry.Contour)[p]->Coordinate.Y))
          RefuseRecord("a point is not finite");
    }
    if (entry.State != cdsAll) {
      // The element is still in the list at this place: a path when the record holds its contour.
      if (kept >= Count()) RefuseRecord("more elements than the outline holds");
      // A partly deleted entry is going to be assigned to a contour, so the element at this place
      // has to be a path.
      if (entry.State == cdsSome && (*this)[kept].ElementType() != etPath)
        RefuseRecord("element " + std::to_string(kept) + " is not a path");
      ++kept;
    }
    entries.push_back(std::move(entry));
  }
  // For states 0, 2, 1, 0 the loop counts three kept elements, and the outline must hold exactly
  // three for the positions to match.
  if (kept != Count()) RefuseRecord("the outline holds " + std::to_string(Count()) + " elements, the record " + std::to_string(kept));
  // Runs over positions as they were before the deletion. With states 0, 2, 1, 0 element 0 is
  // passed, the lost path goes back in at 1, which pushes the next element to 2, where its contour
  // is replaced, and 3 is passed. Going front to back is what makes each position right when it is
  // reached.
  int32_t at = 0;
  for (TEntry& entry : entries) {
    if (entry.State == cdsSome) {
      (*this)[at].AsPath()->Contour().Assign(*entry.Contour);
    } else if (entry.State == cdsAll) {
      fItems.emplace(fItems.begin() + at, new TOutlinePath(this, std::move(entry.Contour)));
    }
    ++at;
  }
  if (n > 0) Changed();
}

// ---- segment edits ----

bool TOutlineElements::PerformSegmentMove(const TCoordinatePoint& aPosStart, const TCoordinatePoint& aPosEnd,
                                          double aMargin) {
  // The first path in list order that accepts the move ends the search, so one call alters one
  // contour at most.
  for (const auto& e : fItems)
    if (e->ElementType() == etPath && e->AsPath()->Contour().PerformSegmentMove(aPosStart, aPosEnd, aMargin)) {
      Changed();
      return true;
    }
  return false;
}

bool TOutlineElements::SplitContourSegmentAtPos(const TCoordinatePoint& aPos, double aMargin,
                                                TPointSelection& aPointSelection) {
  // Cleared up front, so after a false result the selection is empty; after a split it holds the
  // single index the contour returned.
  aPointSelection.Clear();
  ForceValidIndexes();
  for (int32_t i = 0; i < Count(); ++i) {
    if ((*this)[i].ElementType() != etPath) continue;
    int32_t index = 0;
    if ((*this)[i].AsPath()->Contour().SplitContourSegmentAtPos(aPos, aMargin, index)) {
      aPointSelection.AddSelection(i, index);
      Changed();
      return true;
    }
  }
  return false;
}

// ---- shape operations ----

namespace {

// Does not report a change; that is left to the caller.
template <class TItems, class F>
void ForEachPath(TItems& aItems, F&& f) {
  for (const auto& e : aItems)
    if (e->ElementType() == etPath) f(e->AsPath()->Contour());
}

}  // namespace

// Reports whenever there is a path, without asking whether a contour really changed. The two
// stroke operations below do the same.
void TOutlineElements::ExtendCorners() {
  ForEachPath(fItems, [](TContour& c) { c.ExtendCorners(); });
  if (HasElementOfType(etPath)) Changed();
}

void TOutlineElements::PerformSingleStroke() {
  ForEachPath(fItems, [](TContour& c) { c.PerformSingleStroke(); });
  if (HasElementOfType(etPath)) Changed();
}

void TOutlineElements::PerformDoubleStroke() {
  ForEachPath(fItems, [](TContour& c) { c.PerformDoubleStroke(); });
  if (HasElementOfType(etPath)) Changed();
}

void TOutlineElements::ChangeThickness(int32_t aSizeX, int32_t aSizeY) {
  ForEachPath(fItems, [&](TContour& c) { c.ChangeThickness(aSizeX, aSizeY); });
}

void TOutlineElements::OptimizeSelectedContours(const TElementSelection& aSelection) {
  // Components in the selection are passed over, but an index outside the list throws.
  for (int32_t i : aSelection.Items()) {
    TOutlineElement& e = (*this)[i];
    if (e.ElementType() == etPath) e.AsPath()->Contour().OptimizeContour(2.0, true);
  }
  if (aSelection.Count() > 0) Changed();
}

// Turns each path into a pair: a copy with half the size added and the original with half taken
// away, running in opposite directions. The halves are whole numbers, so a size of 51 gives 25 on
// either side.
void TOutlineElements::MakeHollow(int32_t aSizeX, int32_t aSizeY) {
  const int32_t halfX = aSizeX / 2, halfY = aSizeY / 2;
  // From the end, because the copy goes in at i and pushes the original to i + 1. The elements
  // still to come keep their indexes and the copy is not visited again.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    if ((*this)[i].ElementType() != etPath) continue;
    TContour& source = (*this)[i].AsPath()->Contour();
    // Brings the source to the common direction before it is copied, so both contours enter
    // ChangeThickness with the same one.
    if (!source.CommonDirection()) source.ChangeDirection();
    TOutlinePath& copyPath = InsertPath(i, source.BezierCurve());
    TContour& copy = copyPath.Contour();
    TContour& src = (*this)[i + 1].AsPath()->Contour();
    copy.Assign(src);
    copy.ChangeThickness(halfX, halfY);
    src.ChangeThickness(-halfX, -halfY);
    // The direction is asked after the thickness change, and exactly one of the two contours is
    // reversed.
    if (copy.CommonDirection()) src.ChangeDirection();
    else copy.ChangeDirection();
  }
  Changed();
}

// Joins paths pair by pair at points flagged ttpfCornerStart. Each round clears two flagged
// points, so the number of candidates falls and the loop ends as soon as no pair is left.
void TOutlineElements::AddOverlap() {
  for (;;) {
    // The first flagged point, and the flagged point nearest to it after it in paths of its kind.
    int32_t e1 = -1, p1 = -1, e2 = -1, p2 = -1;
    double best = std::numeric_limits<double>::infinity();
    for (int32_t i = 0; i < Count(); ++i) {
      if ((*this)[i].ElementType() != etPath) continue;
      const TContour& c = (*this)[i].AsPath()->Contour();
      // Points of contours with another curve kind cannot be merged into the first one, so such
      // paths are left out of the search.
      if (e1 >= 0 && c.BezierCurve() != (*this)[e1].AsPath()->Contour().BezierCurve()) continue;
      for (int32_t p = 0; p < c.Count(); ++p) {
        if (!c[p]->Has(ttpfCornerStart)) continue;
        if (e1 < 0) {
          e1 = i;
          p1 = p;
          continue;
        }
        const TCoordinatePoint& a = (*this)[e1].AsPath()->Contour()[p1]->Coordinate;
        const double d = std::hypot(c[p]->Coordinate.X - a.X, c[p]->Coordinate.Y - a.Y);
        // Strictly less, so of two points at the same distance the one met first is taken.
        if (d < best) {
          best = d;
          e2 = i;
          p2 = p;
        }
      }
    }
    if (e1 < 0 || e2 < 0) return;
    TContour& c1 = (*this)[e1].AsPath()->Contour();
    TContour& c2 = (*this)[e2].AsPath()->Contour();
    // Cleared before the test for one path, since otherwise the next round would find the same
    // pair again and never finish.
    c1[p1]->Flags = 0;
    c2[p2]->Flags = 0;
    // Both points lie in one contour, so there is nothing to merge.
    if (e1 == e2) continue;
    const int32_t n2 = c2.Count();
    // Copies the second contour in behind p1, starting after p2 and ending with p2. With four
    // points and p2 = 1 the order is 2, 3, 0, 1, placed at p1 + 1 to p1 + 4.
    for (int32_t k = 1; k <= n2; ++k) {
      const TTrueTypePoint* q = c2[(p2 + k) % n2];
      c1.InsertNewCoordinatePoint(p1 + k, q->Coordinate, q->OnCurve);
    }
    // The second path was found later in the list, so e2 is above e1 and removing it does not
    // shift the first path.
    Delete(e2);
  }
}

// ---- clean-ups ----

namespace {

// Deletes the elements aFind lists; true when there were any.
template <class Find>
bool DeleteFound(TOutlineElements& aElements, Find aFind) {
  TElementSelection found;
  aFind(found);
  // Returning early keeps the marks on the elements when there is nothing to delete, since
  // DeleteElements would clear them.
  if (found.Count() == 0) return false;
  aElements.DeleteElements(found);
  return true;
}

// The index of every path whose contour aWhich takes.
template <class Which>
void PathsWhere(const TOutlineElements& aElements, TElementSelection& aSelection, Which aWhich) {
  for (int32_t i = 0; i < aElements.Count(); ++i)
    if (aElements[i].ElementType() == etPath && aWhich(aElements[i].AsPath()->Contour())) aSelection.AddSelection(i);
}

// aChange on every path's contour; the list reports each contour that changed.
template <class Change>
bool ChangeEachPath(TOutlineElements& aElements, Change aChange) {
  // Visits every path even after a change, so the result says whether at least one contour
  // changed.
  bool result = false;
  for (int32_t i = 0; i < aElements.Count(); ++i)
    if (aElements[i].ElementType() == etPath && aChange(aElements[i].AsPath()->Contour())) {
      result = true;
      aElements.Changed();
    }
  return result;
}

}  // namespace

bool TOutlineElements::DeleteOpenContours() {
  return DeleteFound(*this, [this](TElementSelection& s) {
    PathsWhere(*this, s, [](const TContour& c) { return !c.Closed(); });
  });
}

// Despite the name, contours without any point go too, as the test is for fewer than two.
bool TOutlineElements::DeleteSinglePointContours() {
  return DeleteFound(*this, [this](TElementSelection& s) {
    PathsWhere(*this, s, [](const TContour& c) { return c.Count() < 2; });
  });
}

bool TOutlineElements::RemoveContoursWithOneAndTwoPoints() {
  return DeleteFound(*this, [this](TElementSelection& s) { NeedsRemoveContoursWithOneAndTwoPoints(s); });
}

bool TOutlineElements::RemoveDuplicateContours() {
  return DeleteFound(*this, [this](TElementSelection& s) { CheckDuplicateContours(s); });
}

bool TOutlineElements::RemoveDuplicateComponents() {
  return DeleteFound(*this, [this](TElementSelection& s) { CheckDuplicateComponents(s); });
}

bool TOutlineElements::RemoveEmptyComponents() {
  return DeleteFound(*this, [this](TElementSelection& s) { CheckEmptyComposites(s); });
}

bool TOutlineElements::RemoveRedundantPoints(bool AllowOnCurveDiagonals, bool AllowOffCurveDiagonals,
                                             double TheMaximumRedundantOnCurvePointDistance,
                                             double TheMaximumRedundantOffCurvePointDistance) {
  return ChangeEachPath(*this, [&](TContour& c) {
    return c.RemoveRedundantPoints(AllowOnCurveDiagonals, AllowOffCurveDiagonals,
                                   TheMaximumRedundantOnCurvePointDistance, TheMaximumRedundantOffCurvePointDistance);
  });
}

bool TOutlineElements::FixDuplicateKnots() {
  return ChangeEachPath(*this, [](TContour& c) { return c.FixDuplicateKnots(); });
}

// The wrong directions are determined once, before the first reversal. Paths before aStartIndex
// are left alone: with 0, 3 and 5 found wrong and a start of 3, only 3 and 5 are reversed. The
// overlapping list is filled by the check but not acted on.
bool TOutlineElements::CorrectContourDirections(int32_t aStartIndex) {
  TElementSelection wrong, overlapping;
  CheckContourDirection(wrong, overlapping);
  bool result = false;
  for (int32_t i : wrong.Items())
    if (i >= aStartIndex) {
      (*this)[i].AsPath()->Contour().ChangeDirection();
      Changed();
      result = true;
    }
  return result;
}

bool TOutlineElements::ForceSupportedComponents() {
  bool result = RemoveEmptyComponents();
  // DecomposeElement removes the element at i and appends its contours at the end, so going
  // backwards leaves the lower indexes intact and does not meet the new paths.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    if ((*this)[i].ElementType() != etComponent) continue;
    const TCompositeMember& m = (*this)[i].AsComponent()->Component();
    if (m.ScaleOutOfBounds() || m.OppositeDirection) {
      DecomposeElement(i);
      result = true;
    }
  }
  return result;
}

// ---- components ----

void TOutlineElements::DecomposeSelectedComponents(const TElementSelection& aSelection) {
  ClearMarks();
  // The layer this outline belongs to, if it has one; member glyphs are then taken as they look on
  // that layer instead of from their main outline.
  const TBaseLayer* at = fParent && fParent->Layer() ? fParent->Layer()->BaseLayer() : nullptr;
  // The replacements are appended and the originals only marked, so the indexes in aSelection stay
  // right through the whole loop.
  for (int32_t i : aSelection.Items()) {
    if (!ValidIndex(i) || (*this)[i].ElementType() != etComponent) continue;
    // This reference survives the appending below, because the list stores pointers and a growing
    // vector does not move the elements themselves.
    TOutlineElement& element = (*this)[i];
    const TCompositeMember& m = element.AsComponent()->Component();
    // Marked before the glyph is looked at, so a component without one is removed too, with
    // nothing put in its place.
    element.MarkForDeletion();
    if (!m.Glyph()) continue;
    TOutlineElements copy;
    if (at) {
      // The instance lives only to the end of this block, which is enough because Assign makes
      // copies of its elements.
      const std::unique_ptr<TLayerInstance> instance = m.Glyph()->Layers().InstanceNeededEx(*at);
      copy.Assign(instance->Layer().Outline().Elements());
    } else {
      copy.Assign(m.Glyph()->MainOutline().Elements());
    }
    copy.TransMatrix(m.Matrix());
    if (m.OppositeDirection) copy.ChangeContourDirections();
    // AddElement carries the flags over, so the new elements arrive in this list selected in place
    // of the component. Only one level is opened: components inside the member's glyph come in as
    // components.
    copy.MarkAllSelected();
    AddElements(copy);
  }
  DeleteMarkedElements();
}

void TOutlineElements::MoveGlyph(const TGlyphContainer* aGlyph, double aDiffX, double aDiffY) {
  // Compares glyph pointers, so each component that places this very glyph moves, and each one is
  // reported.
  for (const auto& e : fItems)
    if (e->ElementType() == etComponent && e->AsComponent()->Component().Glyph() == aGlyph) {
      e->AsComponent()->Component().Move(aDiffX, aDiffY);
      Changed();
    }
}

void TOutlineElements::ResetComposites() {
  for (const auto& e : fItems)
    if (e->ElementType() == etComponent) e->AsComponent()->Component().Reset();
}

void TOutlineElements::ComponentsAutoAttach(const std::function<void(TGlyphContainer&)>& aPositionMembers) const {
  // The glyphs first: placing a member's members may change what refers to this list.
  std::vector<TGlyphContainer*> glyphs;
  for (const auto& e : fItems)
    if (e->ElementType() == etComponent)
      if (TGlyphContainer* g = e->AsComponent()->Component().Glyph(); g && g->AutoAttach()) glyphs.push_back(g);
  // A glyph that two components place is handed over twice.
  for (TGlyphContainer* g : glyphs) aPositionMembers(*g);
}

void TOutlineElements::ProcessMemberHorDiff() {
  for (const auto& e : fItems) {
    if (e->ElementType() != etComponent) continue;
    TCompositeMember& m = e->AsComponent()->Component();
    TGlyphLayerMaster* layer = m.Glyph() ? m.Glyph()->Layers().DefaultMaster() : nullptr;
    // A member without a glyph or default master counts as 0 and stays where it is. A difference
    // of 12 moves the member by -12. Nothing here notes that this was done, so a second call with
    // the same metrics moves it again.
    const double d = layer ? layer->Metrics().HorDiff() : 0;
    if (SameValueLoose(d, 0)) continue;
    m.Move(-d, 0);
    Changed();
  }
}

// The mark in question is gfUsedBy on the member's glyph, not a flag of the element.
bool TOutlineElements::ContainsMarkedComponent() const {
  for (const auto& e : fItems)
    if (e->ElementType() == etComponent) {
      const TGlyphContainer* g = e->AsComponent()->Component().Glyph();
      if (g && g->Flags.Contains(gfUsedBy)) return true;
    }
  return false;
}

// Replaces placement by matching points with plain offsets, going through the list in order. If no
// member is placed by matching, it returns without reporting a change.
void TOutlineElements::FixAllNotAreXYValues() {
  bool any = false;
  for (const auto& e : fItems)
    if (e->ElementType() == etComponent && !e->AsComponent()->Component().AreXYValues) any = true;
  if (!any) return;
  TCM identity;
  IdentityMatrix(identity);
  // The point numbered aNumber over the contours in order.
  auto pointAt = [](const TOutlineContours& aContours, int32_t aNumber) -> const TTrueTypePoint* {
    if (aNumber < 0) return nullptr;
    for (int32_t k = 0; k < aContours.Count(); ++k) {
      // With contours of 4 and 3 points, number 5 is past the first, becomes 5 - 4 = 1, and yields
      // point 1 of the second.
      if (aNumber < aContours[k]->Count()) return (*aContours[k])[aNumber];
      aNumber -= aContours[k]->Count();
    }
    return nullptr;
  };
  // A member matches a point of the elements before it, as they are placed once the members
  // before it are: a member may match a point of a member that was itself placed by matching.
  TOutlineElements before;
  for (const auto& e : fItems) {
    if (e->ElementType() == etComponent && !e->AsComponent()->Component().AreXYValues) {
      TCompositeMember& m = e->AsComponent()->Component();
      // Set before the member is copied and decomposed, and kept even if a match point is not
      // found; the offsets then stay as they are.
      m.AreXYValues = true;
      TOutlineContours placed;
      before.Decompose(placed, identity);
      if (const TTrueTypePoint* p1 = pointAt(placed, m.Match1)) {
        TOutlineElements one;
        one.CopyElement(*e);
        TOutlineContours alone;
        one.Decompose(alone, identity);
        if (const TTrueTypePoint* p2 = pointAt(alone, m.Match2)) {
          m.offsetX = p1->Coordinate.X - p2->Coordinate.X;
          m.offsetY = p1->Coordinate.Y - p2->Coordinate.Y;
        }
      }
    }
    // Added after its offset was settled, and for paths and plainly placed members too, so the
    // point numbers of later members count over everything before them.
    before.CopyElement(*e);
  }
  Changed();
}

}  // namespace vm::fe
