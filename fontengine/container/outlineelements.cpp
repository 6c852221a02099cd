#include "fontengine/container/outlineelements.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fontengine/container/glyphcontainer.h"
#include "fontengine/container/outlinebase.h"
#include "fontengine/core/fontstreams.h"

namespace vm::fe {

TOutlinePath* TOutlineElement::AsPath() {
  return ElementType() == etPath ? static_cast<TOutlinePath*>(this) : nullptr;
}
TOutlineComponent* TOutlineElement::AsComponent() {
  return ElementType() == etComponent ? static_cast<TOutlineComponent*>(this) : nullptr;
}

TOutlineElement& TOutlineElements::operator[](int32_t aIndex) const {
  if (!ValidIndex(aIndex)) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return *fItems[static_cast<size_t>(aIndex)];
}

TGlyphContainer* TOutlineElements::Glyph() const { return fParent ? fParent->Glyph() : nullptr; }

TFontContainer* TOutlineElements::FontContainer() const {
  TGlyphContainer* g = Glyph();
  return g ? g->FontContainer() : nullptr;
}

void TOutlineElements::Changed() {
  fListsValid = false;
  if (OnChange) OnChange();
}

TOutlinePath& TOutlineElements::AddPath(TBezierCurve aBezierCurve) {
  return InsertPath(Count(), aBezierCurve);
}

TOutlinePath& TOutlineElements::AddPath(std::unique_ptr<TContour> aContour) {
  auto* p = new TOutlinePath(this, std::move(aContour));
  fItems.emplace_back(p);
  Changed();
  return *p;
}

TOutlinePath& TOutlineElements::InsertPath(int32_t aIndex, TBezierCurve aBezierCurve) {
  if (aIndex < 0 || aIndex > Count()) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  auto* p = new TOutlinePath(this, aBezierCurve);
  fItems.emplace(fItems.begin() + aIndex, p);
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
  if (fItems.empty()) return;
  fItems.clear();
  Changed();
}

void TOutlineElements::ClearPaths() {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (fItems[static_cast<size_t>(i)]->ElementType() == etPath) Delete(i);
}

void TOutlineElements::ClearComponents() {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (fItems[static_cast<size_t>(i)]->ElementType() == etComponent) Delete(i);
}

void TOutlineElements::Assign(const TOutlineElements& aSource) {
  if (&aSource == this) return;
  Clear();
  for (const auto& e : aSource.fItems) AddElement(*e);
}

void TOutlineElements::AddElement(const TOutlineElement& aElement) {
  if (aElement.ElementType() == etPath) {
    const TContour& src = static_cast<const TOutlinePath&>(aElement).Contour();
    AddPath(src.BezierCurve()).Contour().Assign(src);
  } else {
    AddComponent().Component().AssignEx(static_cast<const TOutlineComponent&>(aElement).Component());
  }
}

void TOutlineElements::Swap(TOutlineElements& aOther) {
  fItems.swap(aOther.fItems);
  for (auto& e : fItems) e->fParent = this;
  for (auto& e : aOther.fItems) e->fParent = &aOther;
  fListsValid = false;
  aOther.fListsValid = false;
}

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
      if (j >= p.size()) throw EListError("List index out of bounds (" + std::to_string(j) + ")");
      const double d1 = dist(o[i], p[i]), d2 = dist(o[i], p[j]), d3 = dist(o[j], p[i]);
      if (d1 > 2 * d2 && d1 > 2 * d3) return issues | TInterpolationIssuesExtended{lciOutlineGlyphSwapped};
    }
  return issues;
}

bool TOutlineElements::ElementAsPath(int32_t aIndex, TOutlinePath*& aElement) const {
  aElement = ValidIndex(aIndex) ? fItems[static_cast<size_t>(aIndex)]->AsPath() : nullptr;
  return aElement != nullptr;
}

bool TOutlineElements::ElementAsComponent(int32_t aIndex, TOutlineComponent*& aElement) const {
  aElement = ValidIndex(aIndex) ? fItems[static_cast<size_t>(aIndex)]->AsComponent() : nullptr;
  return aElement != nullptr;
}

void TOutlineElements::ForceValidIndexes() {
  for (size_t i = 0; i < fItems.size(); ++i) fItems[i]->fElementIndex = static_cast<int32_t>(i);
}

void TOutlineElements::RebuildViews() const {
  if (fListsValid) return;
  fOutlineContours.clear();
  fOutlineComponents.clear();
  for (const auto& e : fItems) {
    if (e->ElementType() == etPath) fOutlineContours.push_back(&static_cast<TOutlinePath&>(*e).Contour());
    else fOutlineComponents.push_back(&static_cast<TOutlineComponent&>(*e).Component());
  }
  fListsValid = true;
}

const std::vector<TContour*>& TOutlineElements::OutlineContours() const {
  RebuildViews();
  return fOutlineContours;
}

const std::vector<TCompositeMember*>& TOutlineElements::OutlineComponents() const {
  RebuildViews();
  return fOutlineComponents;
}

bool TOutlineElements::HasElementOfType(TElementType aType) const {
  return std::any_of(fItems.begin(), fItems.end(), [aType](const auto& e) { return e->ElementType() == aType; });
}

int32_t TOutlineElements::NumberOfPaths() const { return static_cast<int32_t>(OutlineContours().size()); }
int32_t TOutlineElements::NumberOfComponents() const { return static_cast<int32_t>(OutlineComponents().size()); }

int32_t TOutlineElements::NumberOfPoints() const {
  int32_t n = 0;
  for (const TContour* c : OutlineContours()) n += c->Count();
  return n;
}

bool TOutlineElements::UsesGlyph(int32_t aGlyphIndex) const {
  TComponentWalk walk;
  return UsesGlyphAt(aGlyphIndex, 0, walk);
}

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

bool TOutlineElements::Decompose(TOutlineContours& aDest, const TCM& aMatrix) const {
  TComponentWalk walk;
  return DecomposeInto(aDest, aMatrix, false, 0, walk);
}

bool TOutlineElements::DecomposeInto(TOutlineContours& aDest, const TCM& aMatrix, bool aReverse, int32_t aDepth,
                                     TComponentWalk& aWalk) const {
  const bool identity = IsIdentityMatrix(aMatrix);
  for (const auto& e : fItems) {
    if (e->ElementType() == etPath) {
      const TContour& src = static_cast<const TOutlinePath&>(*e).Contour();
      aWalk.Points -= src.Count();
      if (aWalk.Points < 0) {
        aWalk.Stopped = true;
        return false;
      }
      TContour* c = aDest.AddNew(src.BezierCurve());
      c->Assign(src);
      if (!identity) c->TransMatrix(aMatrix);
      if (aReverse) c->ChangeDirection();
      continue;
    }
    const TCompositeMember& m = static_cast<const TOutlineComponent&>(*e).Component();
    const TGlyphContainer* g = m.Glyph();
    if (!g) continue;
    // A cycle runs into the depth limit; both it and the budgets stop the walk.
    if (!aWalk.Enter(aDepth + 1)) return false;
    if (!g->MainOutline().Elements().DecomposeInto(aDest, MultiplyMatrix(aMatrix, m.Matrix()),
                                                   aReverse != m.OppositeDirection, aDepth + 1, aWalk))
      return false;
  }
  return true;
}

TBoundingRects TOutlineElements::CalcBoundings(double aAngle) const {
  TOutlineContours all;
  TCM identity;
  IdentityMatrix(identity);
  Decompose(all, identity);
  return all.CalcBoundings(aAngle);
}

void TOutlineElements::TransMatrix(const TCM& aMatrix) {
  for (const auto& e : fItems) {
    if (e->ElementType() == etPath) static_cast<TOutlinePath&>(*e).Contour().TransMatrix(aMatrix);
    else static_cast<TOutlineComponent&>(*e).Component().TransMatrix(aMatrix);
  }
  Changed();
}

}  // namespace vm::fe
