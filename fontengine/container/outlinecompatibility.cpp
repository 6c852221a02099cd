/*
 * Rearranges the elements of one outline list so that they correspond, position by position, to
 * those of a reference list. Each matching step works on a list of element pointers, changes their
 * order there, and rebuilds the real list at the end if anything differs. Components are settled
 * first and contours second, since contour matching exchanges contours with one another and so
 * leaves the component positions alone. The layer-level function runs both steps on a copy of each
 * non-default layer's outline, compares the copy with the default outline, and then either assigns
 * it back or records the remaining issues.
 */
#include "fontengine/container/outlinecompatibility.h"

#include <cmath>

#include "fontengine/container/glyphcontainer.h"
#include "fontengine/container/glyphlayers.h"

namespace vm::fe {

namespace {

// The list being repaired as an order of its elements: moves, exchanges, insertions and deletions
// change only the order (inserted copies live in Extras); Apply then rebuilds the list once.
class TElementOrder {
 public:
  // Items holds addresses of elements owned by aElements, so that list must not gain, lose or
  // reorder elements until Apply has run.
  explicit TElementOrder(TOutlineElements& aElements) : fElements(aElements) {
    for (int32_t i = 0; i < aElements.Count(); ++i) Items.push_back(&aElements[i]);
  }
  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  // An index outside the list gives null, which MemberOf and ContourOf pass on, so the loops can
  // treat a missing element like one of the wrong type.
  TOutlineElement* At(int32_t aIndex) const { return aIndex >= 0 && aIndex < Count() ? Items[static_cast<size_t>(aIndex)] : nullptr; }
  // aTo is the position after the removal: with a, b, c, d, Move(3, 1) gives a, d, b, c. The clamp
  // turns a target past the end into an append.
  void Move(int32_t aFrom, int32_t aTo) {
    TOutlineElement* e = Items[static_cast<size_t>(aFrom)];
    Items.erase(Items.begin() + aFrom);
    Items.insert(Items.begin() + std::min(aTo, Count()), e);
  }
  void Exchange(int32_t a, int32_t b) { std::swap(Items[static_cast<size_t>(a)], Items[static_cast<size_t>(b)]); }
  void InsertCopy(int32_t aIndex, const TCompositeMember& aMember) {
    TOutlineComponent& c = Extras.AddComponent();
    c.Component().AssignEx(aMember);
    Items.insert(Items.begin() + std::min(aIndex, Count()), &c);
    fChanged = true;
  }
  void DeleteFrom(int32_t aIndex) {
    Items.resize(static_cast<size_t>(aIndex));
    fChanged = true;
  }
  void Touch() { fChanged = true; }
  // The list takes the order; nothing is reported (the caller signals the change).
  void Apply() {
    // fChanged covers what comparing pointers cannot show, such as a contour edited in place
    // through its pointer.
    bool same = !fChanged && Count() == fElements.Count();
    for (int32_t i = 0; same && i < Count(); ++i) same = Items[static_cast<size_t>(i)] == &fElements[i];
    if (same) return;
    TOutlineElements rebuilt;
    rebuilt.Reserve(Count());
    for (TOutlineElement* e : Items) rebuilt.CopyElement(*e);
    // Copying comes before the swap because Items points into the old list. Afterwards the old
    // elements leave with the local list, so the pointers in Items are no longer usable and Apply
    // has to be the last call.
    fElements.Swap(rebuilt);
  }

  std::vector<TOutlineElement*> Items;
  TOutlineElements Extras;

 private:
  TOutlineElements& fElements;
  bool fChanged = false;
};

const TCompositeMember* MemberOf(const TOutlineElement* aElement) {
  if (!aElement || aElement->ElementType() != etComponent) return nullptr;
  return &static_cast<const TOutlineComponent*>(aElement)->Component();
}

// The contour comes back writable even from a const element, so code that reaches a main contour
// through here has to keep it const itself.
TContour* ContourOf(const TOutlineElement* aElement) {
  if (!aElement || aElement->ElementType() != etPath) return nullptr;
  return &static_cast<const TOutlinePath*>(aElement)->Contour();
}

// Resolved glyphs are compared by identity. The stored index decides just when both are
// unresolved; one resolved and one unresolved member never match.
bool SameGlyph(const TCompositeMember& a, const TCompositeMember& b) {
  return a.Glyph() == b.Glyph() && (a.Glyph() != nullptr || a.GlyphIndexOrg == b.GlyphIndexOrg);
}

double OffsetDistance(const TCompositeMember& a, const TCompositeMember& b) {
  return std::hypot(a.offsetX - b.offsetX, a.offsetY - b.offsetY);
}

}  // namespace

void MatchComponentOrder(TOutlineElements& aElements, const TOutlineElements& aMain) {
  TElementOrder s(aElements);
  const int32_t mainCount = aMain.Count();
  auto mainMember = [&](int32_t i) { return i < mainCount ? MemberOf(&aMain[i]) : nullptr; };

  // Order: each main component finds its glyph here from its own position on.
  for (int32_t i = 0; i < mainCount; ++i) {
    const TCompositeMember* m = mainMember(i);
    if (!m) continue;
    int32_t found = -1;
    // Positions before i are already settled, so the search starts at i and never disturbs them.
    for (int32_t j = i; j < s.Count() && found < 0; ++j) {
      const TCompositeMember* c = MemberOf(s.At(j));
      if (!c || !SameGlyph(*c, *m)) continue;
      // Already where the main list wants a component of that glyph.
      const TCompositeMember* mj = j != i ? mainMember(j) : nullptr;
      // Taking this component would break a match at j to make one at i. With main A, B, A and own
      // B, C, A, the A at 2 stays there and position 0 receives a copy of the main's A.
      if (mj && SameGlyph(*c, *mj)) continue;
      found = j;
    }
    if (found >= 0) {
      if (found != i) s.Move(found, i);
    } else {
      s.InsertCopy(i, *m);
    }
  }

  // Swaps of components of one glyph, told by their offsets.
  for (int32_t i = 0; i < mainCount; ++i) {
    const TCompositeMember* mi = mainMember(i);
    if (!mi) continue;
    int32_t best = -1;
    double bestScore = -1;
    for (int32_t j = i + 1; j < s.Count(); ++j) {
      const TCompositeMember *si = MemberOf(s.At(i)), *sj = MemberOf(s.At(j));
      if (!si || !sj) continue;
      double score = -1;
      if (j < mainCount) {
        const TCompositeMember* mj = mainMember(j);
        if (!mj || !SameGlyph(*mj, *mi)) continue;
        const double dA = OffsetDistance(*mi, *si), dB = OffsetDistance(*mi, *sj), dC = OffsetDistance(*mj, *si);
        // The offset at i must be more than twice as far off as both crossed distances: 100
        // against 10 and 20 passes, 100 against 10 and 60 does not.
        if (dA > 2 * dB && dA > 2 * dC) score = dB + dC;
      } else {
        const double dA = OffsetDistance(*mi, *si), dB = OffsetDistance(*mi, *sj);
        if (dA > 2 * dB) score = dB + dA;
      }
      if (score >= 0 && score > bestScore) {
        best = j;
        bestScore = score;
      }
    }
    if (best >= 0) s.Move(i, best);
  }

  // Surplus: from the first component beyond the main's count on, everything goes.
  int32_t k = 0;
  // The limit counts components, not positions. If the main has two and the list reads component,
  // contour, component, component, contour, the cut falls at index 3 and the last contour goes
  // too.
  for (int32_t i = 0; i < mainCount; ++i)
    if (mainMember(i)) ++k;
  int32_t seen = 0;
  for (int32_t i = 0; i < s.Count(); ++i)
    if (MemberOf(s.At(i)) && ++seen > k) {
      s.DeleteFrom(i);
      break;
    }
  s.Apply();
}

void MatchContourOrder(TOutlineElements& aElements, const TOutlineElements& aMain) {
  TElementOrder s(aElements);
  const int32_t mainCount = aMain.Count();
  for (int32_t i = 0; i < mainCount && i < s.Count(); ++i) {
    TComparedContours K;
    TContour* kContour = nullptr;
    // An exchange brings a new contour to i, which is then compared afresh with those behind it.
    // The round limit ends the loop even if exchanges would keep coming.
    for (int32_t round = 0; round < kMakeCompatibleRounds; ++round) {
      int32_t best = -1;
      double bestDist = -1;
      K.Valid = false;
      kContour = nullptr;
      const TContour* mc = ContourOf(&aMain[i]);
      TContour* A = ContourOf(s.At(i));
      // With K reset just above, leaving here also skips the start point and direction step for a
      // position that does not hold a contour in both lists.
      if (!mc || !A) break;
      const TComparedContours cA = mc->CompareEx(*A);
      K = cA;
      kContour = A;
      for (int32_t j = i + 1; j < s.Count(); ++j) {
        TContour* B = ContourOf(s.At(j));
        if (!B) continue;
        const TComparedContours cB = mc->CompareEx(*B);
        if (!cB.Valid) continue;
        const TContour* mj = j < mainCount ? ContourOf(&aMain[j]) : nullptr;
        // When the contour at i cannot be compared with the main one at all, a later contour that
        // can be is accepted without weighing scores or distances.
        if (!cA.Valid) {
          best = j;
          bestDist = -1;
          K = cB;
          kContour = B;
        } else if (mj) {
          const TComparedContours cC = mj->CompareEx(*A), cD = mj->CompareEx(*B);
          if (!cC.Valid || !cD.Valid) continue;
          // The shapes pass the pairing over when the crossed pairs score at least twice the
          // straight ones. Contours that are placed copies of one another in both lists score 0
          // both ways (the comparison is centred): their shapes cannot tell the pairings apart,
          // and the distances decide.
          const double straight = cA.Score + cD.Score, crossed = cB.Score + cC.Score;
          const bool alike = SameValueTight(straight, 0) && SameValueTight(crossed, 0);
          // With a straight score of 5, a crossed score of 10 is passed over, while 9 goes on to
          // the distance test.
          if (!alike && straight * 2 <= crossed) continue;
          const TCoordinatePoint c1 = MidPoint(mc->CalcCenter(), mj->CalcCenter());
          const TCoordinatePoint c2 = MidPoint(A->CalcCenter(), B->CalcCenter());
          const double dA = mc->CalcMatchDistance(cA, *A, c1, c2), dD = mj->CalcMatchDistance(cD, *B, c1, c2);
          const double dB = mc->CalcMatchDistance(cB, *B, c1, c2), dC = mj->CalcMatchDistance(cC, *A, c1, c2);
          const double m = (dB + dC) / 2;
          // Both straight distances must exceed the mean of the crossed ones. For crossed
          // distances 10 and 30 the mean is 20, so 25 and 21 pass but 25 and 20 do not.
          if (!(dA > m && dD > m)) continue;
          if (best < 0) {
            best = j;
            bestDist = dB;
            K = cB;
            kContour = B;
          } else if (bestDist > dB) {
            best = j;
            bestDist = -1;
            K = cB;
            kContour = B;
          }
        } else if (j >= mainCount) {
          if (cA.Score * 2 > cB.Score) {
            best = j;
            bestDist = -1;
            K = cB;
            kContour = B;
          }
        }
      }
      if (best < 0) break;
      s.Exchange(i, best);
      s.Touch();
    }
    // The comparison kept belongs to the contour now at i: its start point and direction follow
    // the main contour.
    if (K.Valid && kContour) {
      // StartIndex numbers the points as they stood in the comparison, so it is applied before a
      // reversal reorders them.
      if (K.StartIndex != 0) {
        kContour->SetFirstPoint(K.StartIndex);
        s.Touch();
      }
      if (!K.SameDirection) {
        kContour->ChangeDirection();
        s.Touch();
      }
    }
  }
  s.Apply();
}

void PerformMakeCompatible(TOutlineElements& aElements, const TOutlineElements& aMain) {
  // This step moves, inserts and deletes elements, which shifts contours too; run second, it would
  // undo the contour positions.
  MatchComponentOrder(aElements, aMain);
  MatchContourOrder(aElements, aMain);
  aElements.Changed();
}

std::string InterpolationIssuesText(TInterpolationIssues aIssues) {
  // Names are looked up by the ordinal of the issue, so this order and the loop bound of 6 must
  // follow the enumeration. An empty set gives an empty text.
  static const char* const kNames[] = {"lciOutlines", "lciOutlineContourMismatch", "lciOutlineContourFlavour",
                                       "lciOutlineNodeType", "lciOutlineGlyphMatrix", "lciOutlineGlyphMismatch"};
  std::string text;
  for (int32_t i = 0; i < 6; ++i)
    if (aIssues.Contains(static_cast<TLayerCompatibilityIssue>(i))) text += (text.empty() ? "" : ", ") + std::string(kNames[i]);
  return text;
}

int32_t MakeLayersCompatible(TGlyphLayers& aLayers, TMakeCompatibleReport& aReport) {
  TGlyphLayerMaster* main = aLayers.DefaultMaster();
  if (!main || aLayers.Count() < 2) return 0;
  const TOutlineElements& mainElements = main->Outline().Elements();
  // Issues outside this set, such as lciOutlineContourMismatch, may remain without stopping the
  // repaired copy from being taken.
  const TInterpolationIssues blocking{lciOutlines, lciOutlineContourFlavour, lciOutlineNodeType, lciOutlineGlyphMatrix};
  int32_t changed = 0;
  for (int32_t l = 0; l < aLayers.Count(); ++l) {
    TGlyphLayerMaster& layer = aLayers[l];
    if (&layer == main) continue;
    TOutlineElements& own = layer.Outline().Elements();
    if (own.Compatible(mainElements).Empty() && own.CompatibleEx(mainElements).Empty()) continue;
    // The repair runs on a copy because it edits contours in place; a failed attempt then leaves
    // the layer's own outline as it was.
    TOutlineElements repaired;
    repaired.Assign(own);
    PerformMakeCompatible(repaired, mainElements);
    const TInterpolationIssues left = repaired.Compatible(mainElements);
    if (!(left & blocking).Empty()) {
      TMakeCompatibleReport::TItem& item = aReport.Items.emplace_back();
      item.GlyphIndex = aLayers.Glyph() ? aLayers.Glyph()->Index() : -1;
      item.LayerName = layer.DisplayName();
      item.Issues = left;
      item.Message = InterpolationIssuesText(left);
      continue;
    }
    own.Assign(repaired);
    ++changed;
  }
  // The layers are notified once after the loop, and not at all if no outline was replaced.
  if (changed > 0) aLayers.Changed();
  return changed;
}

}  // namespace vm::fe
