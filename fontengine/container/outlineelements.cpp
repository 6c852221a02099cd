#include "fontengine/container/outlineelements.h"

#include <algorithm>
#include <string>

#include "fontengine/container/glyphcontainer.h"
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
  for (const auto& e : aSource.fItems) {
    if (e->ElementType() == etPath) {
      const TContour& src = static_cast<const TOutlinePath&>(*e).Contour();
      AddPath(src.BezierCurve()).Contour().Assign(src);
    } else {
      AddComponent().Component().AssignEx(static_cast<const TOutlineComponent&>(*e).Component());
    }
  }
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
