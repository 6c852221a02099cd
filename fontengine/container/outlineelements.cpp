/*
 * Keeps the ordered list of paths and components that makes up an outline, and copies, compares,
 * transforms, flattens and streams it. The list owns its elements; methods that add or remove them
 * end in Changed, which outdates the cached contour and component views and calls OnChange, and
 * RebuildViews fills those views again from the list. Work that follows components into other
 * glyphs is recursive and shares one TComponentWalk, whose limits end cycles and oversized
 * outlines. Components from another font are matched by glyph name through PlaceableGlyph, which
 * refuses those that would close a cycle, so such copies may hold fewer elements than their
 * source.
 */
#include "fontengine/container/outlineelements.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphcontainer.h"
#include "fontengine/container/outlinebase.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/unicode/complexglyphname.h"
#include "fontengine/unicode/glyphnames.h"

namespace vm::fe {

// The cast is chosen by the element's type, so the other kind gives null and callers that have not
// checked the type must test the result.
TOutlinePath* TOutlineElement::AsPath() {
  return ElementType() == etPath ? static_cast<TOutlinePath*>(this) : nullptr;
}
TOutlineComponent* TOutlineElement::AsComponent() {
  return ElementType() == etComponent ? static_cast<TOutlineComponent*>(this) : nullptr;
}

// Throws on a bad index, and other methods call it just for that check. A const list still hands
// out changeable elements, because constness covers the list of pointers and not what they point
// to.
TOutlineElement& TOutlineElements::operator[](int32_t aIndex) const {
  if (!ValidIndex(aIndex)) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return *fItems[static_cast<size_t>(aIndex)];
}

TGlyphContainer* TOutlineElements::Glyph() const { return fParent ? fParent->Glyph() : nullptr; }

TFontContainer* TOutlineElements::FontContainer() const {
  TGlyphContainer* g = Glyph();
  return g ? g->FontContainer() : nullptr;
}

// The views are outdated before the callback runs, so a listener that asks for them gets fresh
// ones. Code that alters fItems directly has to end here or reset fListsValid itself.
void TOutlineElements::Changed() {
  fListsValid = false;
  if (OnChange) OnChange();
}

TOutlinePath& TOutlineElements::AddPath(TBezierCurve aBezierCurve) {
  return InsertPath(Count(), aBezierCurve);
}

// Takes ownership of the contour. The returned reference stays good while other elements come and
// go, since the list holds pointers.
TOutlinePath& TOutlineElements::AddPath(std::unique_ptr<TContour> aContour) {
  auto* p = new TOutlinePath(this, std::move(aContour));
  fItems.emplace_back(p);
  Changed();
  return *p;
}

TOutlinePath& TOutlineElements::InsertPath(int32_t aIndex, TBezierCurve aBezierCurve) {
  // An index equal to Count is allowed and appends.
  if (aIndex < 0 || aIndex > Count()) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  auto* p = new TOutlinePath(this, aBezierCurve);
  fItems.emplace(fItems.begin() + aIndex, p);
  // The change is reported while the new path is still empty; callers that fill it afterwards and
  // need listeners to see the points report once more.
  Changed();
  return *p;
}

TOutlineComponent& TOutlineElements::AddComponent() { return InsertComponent(Count()); }

TOutlineComponent& TOutlineElements::InsertComponent(int32_t aIndex) {
  if (aIndex < 0 || aIndex > Count()) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  auto* c = new TOutlineComponent(this);
  fItems.emplace(fItems.begin() + aIndex, c);
  Changed();
  return *c;
}

// Copies the contours, so the source keeps its own, and reports once for each one added.
void TOutlineElements::AddContours(const TOutlineContours& aOutlineContours) {
  for (int32_t i = 0; i < aOutlineContours.Count(); ++i) {
    auto c = std::make_unique<TContour>(aOutlineContours[i]->BezierCurve());
    c->Assign(*aOutlineContours[i]);
    AddPath(std::move(c));
  }
}

void TOutlineElements::Delete(int32_t aIndex) {
  (void)(*this)[aIndex];
  fItems.erase(fItems.begin() + aIndex);
  Changed();
}

void TOutlineElements::Clear() {
  // An empty list stays silent, so clearing twice reports once.
  if (fItems.empty()) return;
  fItems.clear();
  Changed();
}

void TOutlineElements::ClearPaths() {
  // Backwards, because Delete closes the gap and shifts what lies behind it.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (fItems[static_cast<size_t>(i)]->ElementType() == etPath) Delete(i);
}

void TOutlineElements::ClearComponents() {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (fItems[static_cast<size_t>(i)]->ElementType() == etComponent) Delete(i);
}

void TOutlineElements::Assign(const TOutlineElements& aSource) {
  // Without this test Clear would empty the source before it is copied.
  if (&aSource == this) return;
  Clear();
  for (const auto& e : aSource.fItems) CopyElement(*e);
}

// Copies a path or a member as it is, without its element flags and without the font and cycle
// checks that AddElement makes.
void TOutlineElements::CopyElement(const TOutlineElement& aElement) {
  if (aElement.ElementType() == etPath) {
    const TContour& src = static_cast<const TOutlinePath&>(aElement).Contour();
    AddPath(src.BezierCurve()).Contour().Assign(src);
  } else {
    AddComponent().Component().AssignEx(static_cast<const TOutlineComponent&>(aElement).Component());
  }
}

// Finds the glyph of that name in the font this list belongs to. The result is null if the list
// has no font, the font has no such glyph, or placing it would close a cycle: if A uses B, then A
// cannot be placed in B.
TGlyphContainer* TOutlineElements::PlaceableGlyph(std::u16string_view aName) const {
  TFontContainer* font = FontContainer();
  TGlyphContainer* found = nullptr;
  if (!font || !font->GlyphByName(aName, found)) return nullptr;
  // A component must never close a cycle: not the glyph itself, nor one that reaches it.
  const TGlyphContainer* own = Glyph();
  if (own && found->UsesGlyph(own->Index())) return nullptr;
  return found;
}

// Unlike CopyElement it keeps the element flags and looks the member's glyph up by name in this
// list's own font. Returns null, with the list unchanged, when the component cannot be placed.
TOutlineElement* TOutlineElements::AddElement(const TOutlineElement& aElement) {
  if (aElement.ElementType() == etPath) {
    const TContour& src = static_cast<const TOutlinePath&>(aElement).Contour();
    TOutlinePath& p = AddPath(bcQuadraticTTF);
    p.Flags = aElement.Flags;
    p.Contour().Assign(src);
    return &p;
  }
  const TCompositeMember& m = static_cast<const TOutlineComponent&>(aElement).Component();
  TGlyphContainer* glyph = m.Glyph() ? PlaceableGlyph(m.Glyph()->Name) : nullptr;
  if (!glyph) return nullptr;
  TOutlineComponent& c = AddComponent();
  c.Flags = aElement.Flags;
  c.Component().Assign(m);
  // Has to follow Assign, so that the glyph found in this font replaces whatever the source member
  // referred to.
  c.Component().SetGlyph(glyph);
  return &c;
}

void TOutlineElements::AddElements(const TOutlineElements& aElements) {
  // Appending to the list while looping over it would invalidate the loop's iterators.
  if (&aElements == this) return;
  for (const auto& e : aElements.fItems) AddElement(*e);
}

void TOutlineElements::AddComponents(const TOutlineElements& aSource) {
  if (&aSource == this) return;
  for (const auto& e : aSource.fItems)
    if (e->ElementType() == etComponent) AddElement(*e);
}

void TOutlineElements::AssignUniversal(const TOutlineElements& aSource) {
  if (&aSource == this) return;
  // Within one font a plain copy is enough. Two lists without a font also compare equal here and
  // take this way, as names could not be looked up for them.
  if (FontContainer() == aSource.FontContainer()) return Assign(aSource);
  Clear();
  for (const auto& e : aSource.fItems) AddElement(*e);
}

void TOutlineElements::Swap(TOutlineElements& aOther) {
  fItems.swap(aOther.fItems);
  // The elements changed lists, so their back pointers must follow. OnChange is not called for
  // either list.
  for (auto& e : fItems) e->fParent = this;
  for (auto& e : aOther.fItems) e->fParent = &aOther;
  fListsValid = false;
  aOther.fListsValid = false;
}

// Gathers the contour issues first, then compares the components and stops at the first kind of
// difference: number, then glyphs, then scale. Glyphs are compared as pointers and pairwise by
// position, so the same members in another order count as a mismatch.
TInterpolationIssues TOutlineElements::Compatible(const TOutlineElements& aElements) const {
  TInterpolationIssues issues = CompatibleContours(OutlineContours(), aElements.OutlineContours());
  const std::vector<TCompositeMember*>&a = OutlineComponents(), &b = aElements.OutlineComponents();
  if (a.size() != b.size()) return issues | TInterpolationIssues{lciOutlines};
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i]->Glyph() != b[i]->Glyph()) return issues | TInterpolationIssues{lciOutlines, lciOutlineGlyphMismatch};
  for (size_t i = 0; i < a.size(); ++i)
    if (!a[i]->SameScale(*b[i])) return issues | TInterpolationIssues{lciOutlineGlyphMatrix};
  return issues;
}

TInterpolationIssuesExtended TOutlineElements::CompatibleEx(const TOutlineElements& aElements) const {
  // The contour checks run on copies: their start and direction recommendations are not kept.
  TOutlineContours mine, theirs;
  for (const TContour* c : OutlineContours()) mine.AddDuplicateFrom(*c);
  for (const TContour* c : aElements.OutlineContours()) theirs.AddDuplicateFrom(*c);
  TInterpolationIssuesExtended issues = mine.CompatibleExtended(theirs);
  // Two members of one glyph that changed places between the outlines.
  const std::vector<TCompositeMember*>&o = OutlineComponents(), &p = aElements.OutlineComponents();
  auto dist = [](const TCompositeMember* a, const TCompositeMember* b) {
    return std::hypot(a->offsetX - b->offsetX, a->offsetY - b->offsetY);
  };
  for (size_t i = 0; i < o.size(); ++i)
    for (size_t j = i + 1; j < o.size(); ++j) {
      if (o[i]->Glyph() != o[j]->Glyph()) continue;
      // Reached only when this outline has two members of one glyph and the other outline has too
      // few members to compare them with.
      if (j >= p.size()) throw EListError("List index out of bounds (" + std::to_string(j) + ")");
      const double d1 = dist(o[i], p[i]), d2 = dist(o[i], p[j]), d3 = dist(o[j], p[i]);
      // Two members at x = 0 and 100 against 100 and 0 give d1 = 100 and d2 = d3 = 0, which counts
      // as swapped. Members that stayed in place have d1 = 0 and can never pass.
      if (d1 > 2 * d2 && d1 > 2 * d3) return issues | TInterpolationIssuesExtended{lciOutlineGlyphSwapped};
    }
  return issues;
}

bool TOutlineElements::ElementAsPath(int32_t aIndex, TOutlinePath*& aElement) const {
  // The out parameter is always set, to null for a bad index or a component, so it never keeps an
  // old value.
  aElement = ValidIndex(aIndex) ? fItems[static_cast<size_t>(aIndex)]->AsPath() : nullptr;
  return aElement != nullptr;
}

bool TOutlineElements::ElementAsComponent(int32_t aIndex, TOutlineComponent*& aElement) const {
  aElement = ValidIndex(aIndex) ? fItems[static_cast<size_t>(aIndex)]->AsComponent() : nullptr;
  return aElement != nullptr;
}

// Adding, removing and sorting do not keep the stored indexes up to date; they are right only from
// this call until the next such change. RestoreIndexesFromStream makes use of that.
void TOutlineElements::ForceValidIndexes() {
  for (size_t i = 0; i < fItems.size(); ++i) fItems[i]->fElementIndex = static_cast<int32_t>(i);
}

bool TOutlineElements::FindFirstPath(TOutlinePath*& aElement) {
  ForceValidIndexes();
  for (int32_t i = 0; i < Count(); ++i)
    if (ElementAsPath(i, aElement)) return true;
  // Needed for an empty list, where the loop never runs to set it.
  aElement = nullptr;
  return false;
}

bool TOutlineElements::FindFirstComponent(TOutlineComponent*& aElement) {
  ForceValidIndexes();
  for (int32_t i = 0; i < Count(); ++i)
    if (ElementAsComponent(i, aElement)) return true;
  aElement = nullptr;
  return false;
}

namespace {

bool NamesGlyph(const TOutlineElement& aElement, std::u16string_view aGlyphName) {
  // A component without a glyph matches no name, not even an empty one.
  if (aElement.ElementType() != etComponent) return false;
  const TGlyphContainer* g = static_cast<const TOutlineComponent&>(aElement).Component().Glyph();
  return g && g->Name == aGlyphName;
}

}  // namespace

int32_t TOutlineElements::FindFirst(std::u16string_view aGlyphName) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (NamesGlyph(*fItems[static_cast<size_t>(i)], aGlyphName)) return i;
  return -1;
}

int32_t TOutlineElements::FindLast(std::u16string_view aGlyphName) const {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (NamesGlyph(*fItems[static_cast<size_t>(i)], aGlyphName)) return i;
  return -1;
}

// Addresses a point by element and position. Components have no points of their own here and give
// false, as do indexes out of range. The pointer leads into the contour and should not be kept
// across edits of its points.
bool TOutlineElements::GetNode(int32_t aElementIndex, int32_t aPointIndex, TTrueTypePoint*& aNode) const {
  TOutlinePath* p = nullptr;
  aNode = nullptr;
  if (!ElementAsPath(aElementIndex, p) || aPointIndex < 0 || aPointIndex >= p->Contour().Count()) return false;
  aNode = p->Contour()[aPointIndex];
  return true;
}

// Addresses a point by its number over the paths in list order, leaving components out. With
// contours of 4 and 3 points, number 5 is point 1 of the second.
bool TOutlineElements::GetNode(int32_t aPointIndex, TTrueTypePoint*& aNode) const {
  aNode = nullptr;
  if (aPointIndex < 0) return false;
  for (const TContour* c : OutlineContours()) {
    if (aPointIndex < c->Count()) {
      aNode = (*c)[aPointIndex];
      return true;
    }
    aPointIndex -= c->Count();
  }
  return false;
}

// Called on const lists, so it fills the cached views only when they are out of date. The views
// point into the elements and hold good until the list changes.
void TOutlineElements::RebuildViews() const {
  if (fListsValid) return;
  fOutlineContours.clear();
  fOutlineComponents.clear();
  // Each view takes its room once.
  const size_t paths = static_cast<size_t>(
      std::count_if(fItems.begin(), fItems.end(), [](const auto& e) { return e->ElementType() == etPath; }));
  fOutlineContours.reserve(paths);
  fOutlineComponents.reserve(fItems.size() - paths);
  for (const auto& e : fItems) {
    if (e->ElementType() == etPath) fOutlineContours.push_back(&static_cast<TOutlinePath&>(*e).Contour());
    else fOutlineComponents.push_back(&static_cast<TOutlineComponent&>(*e).Component());
  }
  // Set last, so if an allocation fails above, the views still count as outdated and are rebuilt
  // next time.
  fListsValid = true;
}

bool TOutlineElements::HasElementOfType(TElementType aType) const {
  return std::any_of(fItems.begin(), fItems.end(), [aType](const auto& e) { return e->ElementType() == aType; });
}


// Counts the points of the list's own paths; those behind components are not included.
int32_t TOutlineElements::NumberOfPoints() const {
  int32_t n = 0;
  for (const TContour* c : OutlineContours()) n += c->Count();
  return n;
}

bool TOutlineElements::UsesGlyph(int32_t aGlyphIndex) const {
  TComponentWalk walk;
  return UsesGlyphAt(aGlyphIndex, 0, walk);
}

// Searches depth first through the main outlines of the member glyphs. A direct match is tested
// before the limits, so it is found even when the walk is nearly used up.
bool TOutlineElements::UsesGlyphAt(int32_t aGlyphIndex, int32_t aDepth, TComponentWalk& aWalk) const {
  for (const TCompositeMember* m : OutlineComponents()) {
    const TGlyphContainer* g = m->Glyph();
    if (!g) continue;
    if (g->Index() == aGlyphIndex) return true;
    // A cycle or a chain past the limits counts as use: nothing may be added that closes one.
    if (!aWalk.Enter(aDepth + 1)) return true;
    if (g->MainOutline().Elements().UsesGlyphAt(aGlyphIndex, aDepth + 1, aWalk)) return true;
  }
  return false;
}

// Appends to aDest without clearing it. False means that a limit stopped the walk, and the
// contours gathered up to then remain in aDest.
bool TOutlineElements::Decompose(TOutlineContours& aDest, const TCM& aMatrix) const {
  TComponentWalk walk;
  return DecomposeInto(aDest, aMatrix, false, 0, walk);
}

bool TOutlineElements::DecomposeInto(TOutlineContours& aDest, const TCM& aMatrix, bool aReverse, int32_t aDepth,
                                     TComponentWalk& aWalk) const {
  for (const auto& e : fItems)
    if (!DecomposeElementInto(*e, aDest, aMatrix, aReverse, aDepth, aWalk)) return false;
  return true;
}

bool TOutlineElements::DecomposeElementInto(const TOutlineElement& aElement, TOutlineContours& aDest,
                                            const TCM& aMatrix, bool aReverse, int32_t aDepth,
                                            TComponentWalk& aWalk) const {
  if (aElement.ElementType() == etPath) {
    const TContour& src = static_cast<const TOutlinePath&>(aElement).Contour();
    // The points are charged to the shared budget before they are copied, so nested components
    // cannot multiply them without bound.
    if (!aWalk.Take(src.Count())) return false;
    TContour* c = aDest.AddNew(src.BezierCurve());
    c->Assign(src);
    // Left out for the identity so that the coordinates are taken over exactly.
    if (!IsIdentityMatrix(aMatrix)) c->TransMatrix(aMatrix);
    if (aReverse) c->ChangeDirection();
    return true;
  }
  const TCompositeMember& m = static_cast<const TOutlineComponent&>(aElement).Component();
  const TGlyphContainer* g = m.Glyph();
  // Nothing to draw is not a failure, and the elements after it are still decomposed.
  if (!g) return true;
  // A cycle runs into the depth limit; both it and the budgets stop the walk.
  if (!aWalk.Enter(aDepth + 1)) return false;
  // Owns a computed layer if one is needed; it must live until the recursive call has returned,
  // since that call works on its elements.
  std::unique_ptr<TLayerInstance> instance;
  // The member's own matrix is applied first and the outer one after it. Two reversals cancel out:
  // inside a reversed member, another reversed member comes out in its original direction.
  return MemberElements(*g, instance)
      .DecomposeInto(aDest, MultiplyMatrix(aMatrix, m.Matrix()), aReverse != m.OppositeDirection, aDepth + 1, aWalk);
}

// Chooses which outline of a member's glyph to show: the one on this list's layer if the glyph has
// it, else an instance computed for that layer if the glyph has several layers, else the main
// outline. In the second case the result lives only as long as aInstance.
const TOutlineElements& TOutlineElements::MemberElements(const TGlyphContainer& aGlyph,
                                                         std::unique_ptr<TLayerInstance>& aInstance) const {
  const TBaseGlyphLayer* own = fParent ? fParent->Layer() : nullptr;
  if (const TBaseLayer* at = own ? own->BaseLayer() : nullptr) {
    TGlyphLayers& layers = const_cast<TGlyphContainer&>(aGlyph).Layers();
    if (TGlyphLayerMaster* l = layers.FindByLayer(*at)) return l->Outline().Elements();
    if (layers.Count() > 1) {
      aInstance = layers.InstanceNeededEx(*at);
      return aInstance->Layer().Outline().Elements();
    }
  }
  return aGlyph.MainOutline().Elements();
}

// Widens one box over the recursion to take in all the points, off-curve ones included, without
// building transformed contours. False means a limit was reached and the box covers only part of
// the outline.
bool TOutlineElements::BoxOfPointsInto(const TCM& aMatrix, TDoubleRect& aBox, bool& aAny, int32_t aDepth,
                                       TComponentWalk& aWalk) const {
  const bool identity = IsIdentityMatrix(aMatrix);
  // Without rotation or slant x' depends on x alone and y' on y alone, each monotonically (the
  // products and sums round monotonically, and a composed matrix never holds -0): the moved box
  // of the points is the box of the moved points.
  const bool axisAligned = aMatrix[1] == 0 && aMatrix[3] == 0;
  // The first rectangle replaces the box instead of joining it, so the caller's starting value
  // does not count; aAny carries that state through the nested calls.
  const auto join = [&](const TDoubleRect& aRect) {
    aBox = aAny ? UnionRect(aBox, aRect) : aRect;
    aAny = true;
  };
  for (const auto& e : fItems) {
    if (e->ElementType() == etPath) {
      const TContour& c = static_cast<const TOutlinePath&>(*e).Contour();
      if (!aWalk.Take(c.Count())) return false;
      // An empty contour has no box and must not pull the result towards a zero rectangle.
      if (c.Count() == 0) continue;
      if (identity) {
        join(c.CalculateFullBoundingBox());
      } else if (axisAligned) {
        const TDoubleRect r = c.CalculateFullBoundingBox();
        const TCoordinatePoint a = TransformPoint(aMatrix, {r.Left, r.Top}), b = TransformPoint(aMatrix, {r.Right, r.Bottom});
        // A negative scale swaps the sides, hence the minimum and maximum: mirrored in x, a box
        // from 10 to 50 gives -10 and -50, which become left -50 and right -10.
        join({std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)});
      } else {
        // Under rotation or slant the box of the moved corners may be larger than the shape, so
        // each point is transformed by itself.
        const TCoordinatePoint p0 = TransformPoint(aMatrix, c[0]->Coordinate);
        TDoubleRect r{p0.X, p0.Y, p0.X, p0.Y};
        for (int32_t i = 1; i < c.Count(); ++i) IncludePoint(r, TransformPoint(aMatrix, c[i]->Coordinate));
        join(r);
      }
      continue;
    }
    const TCompositeMember& m = static_cast<const TOutlineComponent&>(*e).Component();
    const TGlyphContainer* g = m.Glyph();
    if (!g) continue;
    if (!aWalk.Enter(aDepth + 1)) return false;
    std::unique_ptr<TLayerInstance> instance;
    if (!MemberElements(*g, instance).BoxOfPointsInto(MultiplyMatrix(aMatrix, m.Matrix()), aBox, aAny, aDepth + 1, aWalk))
      return false;
  }
  return true;
}

// Builds a name from the components' glyphs in list order; paths and members without a glyph do
// not matter. It is empty when there are no such members or when the builder refuses one of the
// names.
std::u16string TOutlineElements::GenerateGlyphName() const {
  std::unique_ptr<TComplexGlyphName> builder;
  for (const TCompositeMember* m : OutlineComponents()) {
    TGlyphContainer* g = m->Glyph();
    if (!g) continue;
    const std::u16string name = GetGlyphNameForCharacter(g->PreferredCodePoint(), g->Name);
    if (!builder) builder = std::make_unique<TComplexGlyphName>(name);
    else if (!builder->AddGlyph(name)) return {};
  }
  return builder ? builder->GlyphName() : std::u16string();
}

TBoundingRects TOutlineElements::CalcBoundings(double aAngle) const {
  TOutlineContours all;
  TCM identity;
  IdentityMatrix(identity);
  // Decomposed first, so the bounds cover the components' shapes as well as the paths.
  Decompose(all, identity);
  return all.CalcBoundings(aAngle);
}

TDoubleRect TOutlineElements::VisualBoundingBox(int32_t aIndex, double aAngle) const {
  TSkewRecord skew;
  skew.AngleX = aAngle;
  const auto boxOf = [&](const TContour& aContour) {
    // Without an angle the plain box is taken and the skew is not applied at all.
    return aAngle == 0 ? aContour.CalculateVisualBoundingBox() : aContour.VisualBoundingBoxSkewed(skew);
  };
  const TOutlineElement& e = (*this)[aIndex];
  if (e.ElementType() == etPath) return boxOf(static_cast<const TOutlinePath&>(e).Contour());
  TOutlineContours contours;
  TCM identity;
  IdentityMatrix(identity);
  TComponentWalk walk;
  DecomposeElementInto(e, contours, identity, false, 0, walk);
  TDoubleRect box{};
  bool first = true;
  for (int32_t i = 0; i < contours.Count(); ++i) {
    // In a component, contours of fewer than two points do not stretch the box. If none is left,
    // the zero rectangle is returned.
    if (contours[i]->Count() < 2) continue;
    const TDoubleRect r = boxOf(*contours[i]);
    if (first) box = r;
    else box = {std::min(box.Left, r.Left), std::min(box.Top, r.Top), std::max(box.Right, r.Right),
                std::max(box.Bottom, r.Bottom)};
    first = false;
  }
  return box;
}

void TOutlineElements::TransMatrix(const TCM& aMatrix) {
  for (const auto& e : fItems) {
    if (e->ElementType() == etPath) static_cast<TOutlinePath&>(*e).Contour().TransMatrix(aMatrix);
    else static_cast<TOutlineComponent&>(*e).Component().TransMatrix(aMatrix);
  }
  Changed();
}

void TOutlineElements::TransMatrixEx(const TCM& aMatrix) {
  for (const auto& e : fItems) {
    if (e->ElementType() == etPath) static_cast<TOutlinePath&>(*e).Contour().TransMatrix(aMatrix);
    else static_cast<TOutlineComponent&>(*e).Component().TransMatrixEx(aMatrix);
  }
  Changed();
}

namespace {

// Written row by row, with the offsets at positions 2 and 5. In a product the right-hand matrix
// acts first.
TCM Translation(double aX, double aY) { return {1, 0, aX, 0, 1, aY, 0, 0, 1}; }

}  // namespace

// Transforms each element about a corner of its own box, so the elements change in place and do
// not drift towards or away from the origin.
void TOutlineElements::TransMatrixSolo(const TCM& aMatrix, TCornerKind aCornerKind) {
  // The corners are taken before anything moves: a component's box depends on its own member only.
  std::vector<TCoordinatePoint> corners;
  corners.reserve(fItems.size());
  for (int32_t i = 0; i < Count(); ++i) corners.push_back(GetCornerPoint(VisualBoundingBox(i), aCornerKind));
  for (size_t i = 0; i < fItems.size(); ++i) {
    const TCoordinatePoint p = corners[i];
    // Moves the corner to the origin, applies the matrix and moves it back. With the corner at x =
    // 100 and a scale of 2, a point at 150 becomes 50, then 100, then 200, while the corner stays
    // at 100.
    const TCM m = MultiplyMatrix(Translation(p.X, p.Y), MultiplyMatrix(aMatrix, Translation(-p.X, -p.Y)));
    TOutlineElement& e = *fItems[i];
    if (e.ElementType() == etPath) static_cast<TOutlinePath&>(e).Contour().TransMatrix(m);
    else static_cast<TOutlineComponent&>(e).Component().TransMatrix(m);
  }
  Changed();
}

void TOutlineElements::MoveElement(int32_t aIndex, double aX, double aY) {
  TOutlineElement& e = (*this)[aIndex];
  if (e.ElementType() == etPath) {
    static_cast<TOutlinePath&>(e).Contour().TransMatrix(Translation(aX, aY));
    Changed();
  } else {
    static_cast<TOutlineComponent&>(e).Component().Move(aX, aY);
  }
}

// A component's glyph is shared and must not be turned itself, so the member's flag is toggled and
// takes effect when it is decomposed. Calling this twice restores the list.
void TOutlineElements::ChangeContourDirections() {
  for (const auto& e : fItems) {
    if (e->ElementType() == etPath) static_cast<TOutlinePath&>(*e).Contour().ChangeDirection();
    else static_cast<TOutlineComponent&>(*e).Component().OppositeDirection ^= true;
  }
  Changed();
}

void TOutlineElements::RoundCoordinates() {
  for (const auto& e : fItems) {
    if (e->ElementType() == etPath) static_cast<TOutlinePath&>(*e).Contour().RoundCoordinates();
    else static_cast<TOutlineComponent&>(*e).Component().RoundOffset();
  }
  Changed();
}

void TOutlineElements::RoundCoordinatesEx(int32_t aDecimals) {
  // Offsets of components are always whole units.
  for (const auto& e : fItems) {
    if (e->ElementType() == etPath) static_cast<TOutlinePath&>(*e).Contour().RoundCoordinatesEx(aDecimals);
    else static_cast<TOutlineComponent&>(*e).Component().RoundOffset();
  }
  Changed();
}

void TOutlineElements::SetAllBezierCurves(TBezierCurve aBezierCurve, double aTolerance) {
  for (const auto& e : fItems)
    if (e->ElementType() == etPath) static_cast<TOutlinePath&>(*e).Contour().SetBezierCurve(aBezierCurve, aTolerance);
  Changed();
}

void TOutlineElements::OptimizeContours(double aTolerance) {
  for (const auto& e : fItems)
    if (e->ElementType() == etPath) static_cast<TOutlinePath&>(*e).Contour().OptimizeContour(aTolerance, true);
  Changed();
}

// Replaces an element by its contours, fully flattened through nested components. They are
// appended at the end and not put at aIndex, which ForceSupportedComponents relies on. A component
// without a glyph simply disappears.
void TOutlineElements::DecomposeElement(int32_t aIndex) {
  (void)(*this)[aIndex];
  // Taken out of the list but kept alive here, because its contours are read from it after the
  // removal.
  std::unique_ptr<TOutlineElement> element = std::move(fItems[static_cast<size_t>(aIndex)]);
  fItems.erase(fItems.begin() + aIndex);
  TOutlineContours contours;
  TCM identity;
  IdentityMatrix(identity);
  TComponentWalk walk;
  DecomposeElementInto(*element, contours, identity, false, 0, walk);
  for (int32_t i = 0; i < contours.Count(); ++i) {
    TContour& c = AddPath(contours[i]->BezierCurve()).Contour();
    c.Assign(*contours[i]);
  }
  // AddPath reported while its contour was still empty, and an element without contours would not
  // be reported at all, so this is the report that counts.
  Changed();
}

// Appends to aDest this outline with nested composites resolved, so that its components refer to
// glyphs without components of their own. A false result leaves in aDest what was added before the
// limit.
bool TOutlineElements::AddFlattened(TOutlineElements& aDest, const TCM& aMatrix) const {
  TComponentWalk walk;
  return FlattenInto(aDest, aMatrix, 0, walk);
}

bool TOutlineElements::FlattenInto(TOutlineElements& aDest, const TCM& aMatrix, int32_t aDepth,
                                   TComponentWalk& aWalk) const {
  for (const auto& e : fItems) {
    if (e->ElementType() == etPath) {
      const TContour& src = static_cast<const TOutlinePath&>(*e).Contour();
      TContour& c = aDest.AddPath(bcQuadraticTTF).Contour();
      c.Assign(src);
      c.TransMatrix(aMatrix);
      continue;
    }
    const TCompositeMember& m = static_cast<const TOutlineComponent&>(*e).Component();
    TGlyphContainer* g = m.Glyph();
    const TCM combined = MultiplyMatrix(aMatrix, m.Matrix());
    // Only a glyph that has components itself is opened; its own paths then become paths of aDest.
    // Any other glyph stays a component with the combined matrix: offsets of 10 outside and 5
    // inside place it at 15.
    if (g && g->MainOutline().HasComposites()) {
      if (!aWalk.Enter(aDepth + 1)) return false;
      if (!g->MainOutline().Elements().FlattenInto(aDest, combined, aDepth + 1, aWalk)) return false;
      continue;
    }
    TCompositeMember& placed = aDest.AddComponent().Component();
    placed.SetMatrix(combined);
    // Without a glyph the stored index is handed on, so the reference is not lost.
    if (g) placed.SetGlyph(g);
    else placed.GlyphIndexOrg = m.GlyphIndexOrg;
  }
  return true;
}

// ---- streams ------------------------------------------------------------------------------------

namespace {

constexpr uint8_t kPathRecord = 0, kComponentRecord = 1;
// The least bytes one element record takes: the type byte and an empty contour (kind, closed,
// count), or a member record.
constexpr int64_t kMinElementBytes = 1 + 2 + 1 + 4;

[[noreturn]] void UnexpectedType() { RaiseFontException("Unexpected element type"); }

int32_t ReadElementCount(TStream& aStream) {
  const int32_t count = ReadInteger(aStream);
  // Every record takes at least 8 bytes, so 1000 elements need 8000 bytes to be left. The product
  // is formed in 64 bits, and a false count is refused before anything is reserved.
  if (count < 0 || static_cast<int64_t>(count) * kMinElementBytes > RemainingBytes(aStream))
    throw EReadError("Stream read error");
  return count;
}

}  // namespace

// Paths are written alike in both forms; they differ only for components.
void TOutlineElements::SaveElement(TStream& aStream, int32_t aIndex, bool aUniversal) const {
  const TOutlineElement& e = (*this)[aIndex];
  if (e.ElementType() == etPath) {
    WriteByte(aStream, kPathRecord);
    static_cast<const TOutlinePath&>(e).Contour().SaveToProjectStream(aStream);
    return;
  }
  WriteByte(aStream, kComponentRecord);
  const TCompositeMember& m = static_cast<const TOutlineComponent&>(e).Component();
  if (aUniversal) m.SaveToStreamUniversal(aStream);
  else m.SaveToStreamEx(aStream);
}

void TOutlineElements::SaveAll(TStream& aStream, bool aUniversal) const {
  WriteInteger(aStream, Count());
  for (int32_t i = 0; i < Count(); ++i) SaveElement(aStream, i, aUniversal);
}

void TOutlineElements::SaveToStreamEx(TStream& aStream) const { SaveAll(aStream, false); }

void TOutlineElements::SaveElementToStream(TStream& aStream, int32_t aIndex) const { SaveElement(aStream, aIndex, false); }

void TOutlineElements::LoadFromStreamEx(TStream& aStream) {
  // Read and checked before Clear, so a bad count leaves the present list as it is. An error in a
  // later record leaves the elements read so far.
  const int32_t count = ReadElementCount(aStream);
  Clear();
  Reserve(count);
  for (int32_t i = 0; i < count; ++i) LoadElementFromStream(aStream, i);
}

void TOutlineElements::LoadElementFromStream(TStream& aStream, int32_t aIndex) {
  const uint8_t type = ReadByte(aStream);
  if (type == kPathRecord) {
    TOutlinePath& p = InsertPath(aIndex, bcQuadraticTTF);
    p.Contour().LoadFromProjectStream(aStream, 10);
    // Inserting reported an empty path, so the change is reported again now that its points are
    // there.
    Changed();
  } else if (type == kComponentRecord) {
    TCompositeMember& m = InsertComponent(aIndex).Component();
    m.LoadFromStreamEx(aStream);
    // The record refers to the glyph by index, which can be resolved only if this list belongs to
    // a font; otherwise the member keeps just the number.
    if (TFontContainer* font = FontContainer()) m.SetGlyph(&font->Glyph(m.GlyphIndexOrg));
  } else {
    UnexpectedType();
  }
}

void TOutlineElements::SaveToStreamUniversal(TStream& aStream) const { SaveAll(aStream, true); }

void TOutlineElements::SaveElementToStreamUniversal(TStream& aStream, int32_t aIndex) const {
  SaveElement(aStream, aIndex, true);
}

// For streams that may go to another font. Elements are appended and not inserted by index,
// because members whose glyph cannot be placed are dropped and the positions would no longer
// match.
void TOutlineElements::LoadFromStreamUniversal(TStream& aStream) {
  const int32_t count = ReadElementCount(aStream);
  Clear();
  for (int32_t i = 0; i < count; ++i) LoadElementFromStreamUniversal(aStream);
}

void TOutlineElements::LoadElementFromStreamUniversal(TStream& aStream) {
  const uint8_t type = ReadByte(aStream);
  if (type == kPathRecord) {
    AddPath(bcQuadraticTTF).Contour().LoadFromProjectStream(aStream, 10);
    Changed();
  } else if (type == kComponentRecord) {
    // The record is read in full before the name is looked up, so that a dropped member leaves the
    // stream at the next element.
    const std::u16string name = ReadUnicodeString(aStream);
    const TCM matrix = ReadMatrix(aStream);
    const bool opposite = ReadBoolean(aStream);
    TGlyphContainer* glyph = PlaceableGlyph(name);
    // The member is dropped silently and the list does not change.
    if (!glyph) return;
    TCompositeMember& m = AddComponent().Component();
    m.SetGlyph(glyph);
    m.SetMatrix(matrix);
    m.OppositeDirection = opposite;
  } else {
    UnexpectedType();
  }
}

// Writes the stored indexes, not the present positions. After ForceValidIndexes on A B C and a
// reordering to C A B it writes 2, 0, 1, which is what leads back to the old order.
void TOutlineElements::SaveIndexesToStream(TStream& aStream) const {
  for (const auto& e : fItems) WriteInteger(aStream, e->fElementIndex);
}

// Expects one number per element in the present order. Reading 2, 0, 1 for C A B sorts the list
// back to A B C.
void TOutlineElements::RestoreIndexesFromStream(TStream& aStream) {
  // Stores the positions before the sort, so that saving the indexes afterwards gives a record
  // that leads back to this order.
  ForceValidIndexes();
  for (auto& e : fItems) e->fRevertIndex = ReadInteger(aStream);
  std::sort(fItems.begin(), fItems.end(), [](const auto& a, const auto& b) { return a->fRevertIndex < b->fRevertIndex; });
  Changed();
}

}  // namespace vm::fe
