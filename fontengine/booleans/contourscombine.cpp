// The combination engine: faces walked from the crossings of the input contours, classified by
// their winding count against the inputs, selected for union, intersection or exclusion, turned
// the right way and joined along shared edges; and the knife cut along a line.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "fontengine/booleans/contoursmsi.h"
#include "fontengine/outlines/intersecting.h"

namespace vm::fe {

namespace {

// Thrown by WalkContours when more than 400 faces wait to be walked. E8132 has the same text, so
// the code in brackets is what tells a reader which limit was hit.
const char* const kE8131 = "Operation failed: too many or too complex contours. [Error E8131]";
const char* const kE8132 = "Operation failed: too many or too complex contours. [Error E8132]";
// Thrown when the trace of one joined contour in JoinAlongSharedEdges passes 20500 steps.
const char* const kE8137 = "Operation failed, contours too complex. [Error E8137]";
const char* const kE8138 =
    "This operation is not allowed on intersecting contours. Please change the contours so they no longer overlap, "
    "and try again. [Error E8138]";

// Squared distance; it serves to compare two distances, for which the root is not needed.
double Dist2(const TCoordinatePoint& a, const TCoordinatePoint& b) {
  return (a.X - b.X) * (a.X - b.X) + (a.Y - b.Y) * (a.Y - b.Y);
}

int32_t Sign(int32_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Whether the operation's result covers a place of this winding count: any for the union, two or
// more for the intersection, exactly one for the exclusion (counts taken without their sign).
bool KeepsCount(TMSIOperation aOperation, int32_t aCount) {
  // A count of -2 becomes 2: kept by union and intersection, dropped by exclusion.
  const int32_t n = std::abs(aCount);
  return aOperation == opUnion ? n != 0 : aOperation == opIntersection ? n >= 2 : n == 1;
}

// Index in D of a point equal to P (on-curve only when asked), never aSkip itself.
int32_t FindEqual(const TContourMSI& D, const TTrueTypePoint& P, bool aOnCurveOnly, int32_t aSkip) {
  // The flag tests P alone: an off-curve P is refused before the search, while what makes a
  // candidate match is left to IsEqual.
  if (aOnCurveOnly && !P.OnCurve) return -1;
  for (int32_t i = 0; i < D.Count(); ++i)
    if (i != aSkip && D[i]->IsEqual(P)) return i;
  return -1;
}

// Gives a scratch list the limit and clock of the list it works for, so the timeout checks made on
// it follow the same settings.
std::unique_ptr<TContourMSIList> NewListLike(const TContourMSIList& l) {
  return std::make_unique<TContourMSIList>(l.Timeout(), l.Clock());
}

}  // namespace

// ---- list operations ---------------------------------------------------------------------------

void TContourMSIList::RemoveEqualContours() {
  // The later one of two equal contours survives. Deleting earlier entries moves c down, so i is
  // looked up again: in A, B, A2 with A equal to A2, deleting A puts A2 at 1 and the scan goes on
  // below it.
  for (int32_t i = Count() - 1; i >= 1; --i) {
    if (i >= Count()) continue;
    TContourMSI* c = Items(i);
    for (int32_t j = i - 1; j >= 0; --j)
      if (Items(j)->IsEqual(*c)) Delete(j);
    i = IndexOf(c);
  }
}

// Same scan as RemoveEqualContours, but equal contours that run in opposite directions both stay.
void TContourMSIList::RemoveDuplicates() {
  for (int32_t i = Count() - 1; i >= 1; --i) {
    if (i >= Count()) continue;
    TContourMSI* c = Items(i);
    for (int32_t j = i - 1; j >= 0; --j)
      if (Items(j)->IsEqualSameDirection(*c)) Delete(j);
    i = IndexOf(c);
  }
}

// Gives each face its winding count, the sum of the directions of the inputs that cover it: two
// inputs counting +1 each make 2, +1 and -1 make 0. A face is kept when at least one input covers
// it or when it overlaps none, which leaves its count at 0. A face that merely overlaps inputs in
// part is dropped.
void TContourMSIList::ClassifyElementaryContours(const TContourMSIList& Initial) {
  auto S = NewListLike(*this);
  S->ListCopy(*this);
  for (TContourMSI* c : S->ContourList) c->IsValidElementaryContour = false;
  int32_t pass = 1;
  // Later passes look again at faces not yet accepted; the loop ends with the first pass that
  // accepts nothing. The pass number is stored as ElementDepth.
  bool changed = true;
  while (changed) {
    changed = false;
    for (int32_t k = S->Count() - 1; k >= 0; --k) {
      TContourMSI* K = S->Items(k);
      if (K->IsValidElementaryContour) continue;
      int32_t n = 0, last = -1;
      bool covered = false, clear = true;
      for (int32_t ii = 0; ii < Initial.Count(); ++ii) {
        TContourMSI* I = Initial[ii];
        CheckTimeout();
        const TOverlapStatus st = K->OverlapStatus(*I);
        if (st == osEqual || st == osInside) {
          covered = true;
          if (st == osEqual) last = ii;
          n += DirectionCount(I->ContourDirection());
        }
        if (st != osNotOverlapping) clear = false;
      }
      if (clear || covered) {
        // Marks the input itself, through the const list: the constness covers the list, not the
        // contours it points to.
        if (last >= 0) {
          Initial[last]->IsValidElementaryContour = true;
          Initial[last]->ElementDepth = pass;
        }
        K->UnitedDirection = n;
        K->ElementDepth = pass;
        changed = true;
      }
      K->IsValidElementaryContour = clear || covered;
    }
    ++pass;
  }
  // Runs from the end so that a deletion does not shift the indexes still to be visited.
  for (int32_t k = S->Count() - 1; k >= 0; --k)
    if (!S->Items(k)->IsValidElementaryContour) S->Delete(k);
  ListCopy(*S);
}

// Nesting depth as the number of other contours around this one: an outline has 0, its hole 1, an
// island in the hole 2. Two equal contours count each other.
void TContourMSIList::CalculateElementDepth2() {
  for (TContourMSI* c : ContourList) {
    int32_t d = 0;
    for (TContourMSI* o : ContourList) {
      if (o == c) continue;
      const TOverlapStatus st = c->OverlapStatus(*o);
      if (st == osInside || st == osEqual) ++d;
    }
    c->ElementDepth2 = d;
  }
}

// Finds the innermost contour around TheContour: a candidate replaces the current answer when it
// lies inside it. Equal contours are not parents, and the result is nullptr at the top level.
TContourMSI* TContourMSIList::GetParentContour(const TContourMSI* TheContour) const {
  TContourMSI* answer = nullptr;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    TContourMSI* q = Items(i);
    if (q == TheContour || TheContour->OverlapStatus(*q) != osInside) continue;
    if (!answer || q->OverlapStatus(*answer) == osInside) answer = q;
  }
  return answer;
}

// Turns classified faces into the result in a fixed order: drop faces by count, make directions
// uniform, join neighbours of equal depth and sign, remove equal leftovers, then set the final
// directions from the outside inwards. It relies on the counts from ClassifyElementaryContours and
// works on the copy S until the end.
void TContourMSIList::ApplyOperation(const TContourMSIList& Initial, TMSIOperation TheOperation) {
  auto S = NewListLike(*this);
  S->ListCopy(*this);
  for (int32_t i = S->Count() - 1; i >= 0; --i) {
    TContourMSI* K = S->Items(i);
    const int32_t u = K->UnitedDirection;
    // A face that is an input contour itself crossed nothing, so it does not bound a region of
    // one winding count as walked faces do: it separates its inside (count u) from its outside
    // (the other contours' count at its points). It belongs to the result only where the
    // operation keeps one side and not the other, as an outline when the inside is kept and as a
    // hole (count 0 under a filled parent) when the outside is.
    bool isInput = false;
    int32_t own = 0;
    for (TContourMSI* I : Initial.ContourList)
      if (K->IsEqual(*I)) {
        isInput = true;
        own += DirectionCount(I->ContourDirection());
      }
    if (isInput) {
      // Take an input with own count 1 inside another, so u is 2 and the outside count 1. Union
      // keeps both sides, so the contour goes; intersection keeps the inside, so it stays an
      // outline; exclusion keeps the outside, so it becomes a hole with count 0.
      const bool inside = KeepsCount(TheOperation, u), outside = KeepsCount(TheOperation, u - own);
      if (inside == outside)
        S->Delete(i);
      else if (!inside)
        K->UnitedDirection = 0;
      continue;
    }
    // Union drops no walked face here. Faces with count 0 also pass under exclusion; the nesting
    // steps below decide whether they become holes or go.
    if ((TheOperation == opIntersection && u >= -1 && u <= 1) ||
        (TheOperation == opExclusion && (u >= 2 || u <= -2)))
      S->Delete(i);
  }
  S->CalculateElementDepth2();
  // JoinAlongSharedEdges looks for an edge that the two contours run in opposite directions.
  // Neighbours have that only when both turn the same way, so this must come before joining.
  for (TContourMSI* c : S->ContourList)
    if (c->ContourDirection() == cdCounterClockwise) c->Reverse();
  int32_t D = 0;
  for (TContourMSI* c : S->ContourList) D = std::max(D, c->ElementDepth2);
  // Goes from the deepest level outwards. Signs run upwards because a join can turn a piece's
  // count from -1 to 0 or from 0 to 1; the piece keeps its depth and is then picked up by the next
  // sign's round.
  for (int32_t d = D; d >= 0; --d)
    for (int sign = -1; sign <= 1; ++sign) {
      auto T = NewListLike(*this);
      for (int32_t i = S->Count() - 1; i >= 0; --i) {
        TContourMSI* c = S->Items(i);
        if (c->ElementDepth2 == d && Sign(c->UnitedDirection) == sign) {
          T->Add(c);
          S->Delete(i);
        }
      }
      T->JoinContours();
      S->Append(*T);
    }
  // Of two equal contours the deeper one stays, and on a tie the later one. The loser is marked
  // with depth -1 and deleted afterwards, which keeps the indexes of this double loop valid.
  for (int32_t i = 0; i < S->Count(); ++i)
    for (int32_t j = i + 1; j < S->Count(); ++j) {
      TContourMSI *a = S->Items(i), *b = S->Items(j);
      if (a->ElementDepth2 >= 0 && b->ElementDepth2 >= 0 && a->IsEqual(*b)) {
        if (b->ElementDepth2 < a->ElementDepth2)
          b->ElementDepth2 = -1;
        else
          a->ElementDepth2 = -1;
      }
    }
  for (int32_t i = S->Count() - 1; i >= 0; --i)
    if (S->Items(i)->ElementDepth2 == -1) S->Delete(i);
  // Joining and deleting have changed the nesting, so the earlier depths no longer hold.
  S->CalculateElementDepth2();
  D = 0;
  for (TContourMSI* c : S->ContourList) D = std::max(D, c->ElementDepth2);
  // Rule for a contour without a filled parent: count 0 bounds nothing and is marked for deletion,
  // a positive count ends up clockwise, a negative one counterclockwise. An undecided direction is
  // left as it is.
  auto settle = [](TContourMSI* c) {
    if (c->UnitedDirection == 0) {
      c->ElementDepth2 = -1;
    } else if (c->UnitedDirection > 0 && c->ContourDirection() == cdCounterClockwise) {
      c->Reverse();
    } else if (c->UnitedDirection < 0 && c->ContourDirection() == cdClockwise) {
      c->Reverse();
    }
  };
  auto deleteMarked = [&] {
    for (int32_t i = S->Count() - 1; i >= 0; --i)
      if (S->Items(i)->ElementDepth2 == -1) S->Delete(i);
  };
  for (int32_t i = S->Count() - 1; i >= 0; --i)
    if (S->Items(i)->ElementDepth2 == 0) settle(S->Items(i));
  deleteMarked();
  // One level at a time, with marked contours deleted after each, so that GetParentContour sees
  // only survivors of the levels above. A contour whose parent was dropped is judged against the
  // next one around it.
  for (int32_t k = 1; k <= D; ++k) {
    for (int32_t i = S->Count() - 1; i >= 0; --i) {
      TContourMSI* c = S->Items(i);
      if (c->ElementDepth2 != k) continue;
      TContourMSI* P = S->GetParentContour(c);
      if (!P) {
        settle(c);
      } else if (P->UnitedDirection == 0) {
        // Inside a hole a contour starts a new filled area, so the top-level rule applies.
        settle(c);
      } else if (P->UnitedDirection > 0) {
        // In a positive area a contour with count 0 is a hole and must run counterclockwise. With
        // any other count it would only divide ground that is already filled: a count 2 face
        // inside a count 1 outline disappears from a union.
        if (c->UnitedDirection == 0) {
          if (c->ContourDirection() == cdClockwise) c->Reverse();
        } else {
          c->ElementDepth2 = -1;
        }
      } else {
        // Mirror case for a negative parent, whose holes run clockwise.
        if (c->UnitedDirection == 0) {
          if (c->ContourDirection() == cdCounterClockwise) c->Reverse();
        } else {
          c->ElementDepth2 = -1;
        }
      }
    }
    deleteMarked();
  }
  ListCopy(*S);
}

// Joins contours along shared edges in two phases: first each contour with itself, then pairs,
// until no contour finds a partner.
void TContourMSIList::JoinContours() {
  if (Count() == 0) return;
  auto J = NewListLike(*this);
  // A contour can touch itself along an edge, as a ring closed by a seam does. Its pieces are
  // appended behind the scan position and are not tried again in this phase.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    if (i >= Count()) continue;
    TContourMSI* C = Items(i);
    J->Clear();
    if (JoinPair(*J, C, C)) {
      Delete(i);
      Append(*J);
    }
  }
  auto aside = NewListLike(*this);
  // The last contour is tried against those before it. A join replaces both by the result, which
  // is appended and so tried next; a contour without partner moves to aside, which shrinks the
  // list.
  while (Count() > 1) {
    CheckTimeout();
    TContourMSI* K = Items(Count() - 1);
    bool deleted = false;
    for (int32_t j = Count() - 2; j >= 0; --j) {
      J->Clear();
      TContourMSI* other = Items(j);
      // Same points in opposite directions: K goes and the other stays. J is empty here, so
      // nothing is appended for the pair.
      if (K->IsEqual(*other) && K->ContourDirection() != other->ContourDirection()) {
        Delete(Count() - 1);
        deleted = true;
        break;
      }
      if (JoinPair(*J, K, other)) {
        Delete(Count() - 1);
        Delete(j);
        deleted = true;
        break;
      }
    }
    if (deleted) {
      Append(*J);
    } else {
      aside->Add(K);
      Delete(Count() - 1);
    }
  }
  Append(*aside);
}

bool TContourMSIList::JoinPair(TContourMSIList& J, TContourMSI* A, TContourMSI* B) {
  // Clears marks left by earlier pairs; JoinAlongSharedEdges does not start at a point of B
  // already walked. The marks are kept between the two calls below, so the second skips starts the
  // first has used.
  for (int32_t i = 0; i < A->Count(); ++i) A->Items(i)->AlreadyWalked = 0;
  for (int32_t i = 0; i < B->Count(); ++i) B->Items(i)->AlreadyWalked = 0;
  if (A->Count() < 2 || B->Count() < 2) return false;
  const bool r1 = JoinAlongSharedEdges(J, A, B);
  const bool r2 = JoinAlongSharedEdges(J, B, A);
  return r1 || r2;
}

// Looks for an edge of A that B runs backwards, then traces the outline around both. With P, Q, R
// in A and R, Q in B, a is at Q, x is Q in B and y is R in B, and y + 1 must be x. When a trace
// switches contours, its result goes to J and the function returns true.
bool TContourMSIList::JoinAlongSharedEdges(TContourMSIList& J, TContourMSI* A, TContourMSI* B) {
  bool result = false;
  const int32_t n = A->Count();
  const bool self = A == B;
  for (int32_t a = 0; a < n && a < A->Count(); ++a) {
    const int32_t x = FindEqual(*B, *A->Items(a), true, self ? a : -1);
    if (x < 0) continue;
    const int32_t y = FindEqual(*B, *A->RealPoint(a + 1), false, self ? A->RealIndex(a + 1) : -1);
    if (y < 0 || B->RealIndex(y + 1) != x || B->Items(x)->AlreadyWalked != 0) continue;
    // If B goes on from x to A's previous point, the shared run is longer and this is not its end.
    // Starting there would trace along the shared edges themselves.
    const int32_t z = FindEqual(*B, *A->RealPoint(a - 1), false, self ? A->RealIndex(a - 1) : -1);
    if (z >= 0 && B->RealIndex(x + 1) == z) continue;
    auto N = std::make_unique<TContourMSI>(A->BezierCurve());
    // Faces of counts 2 and 1 can be joined, so the result keeps the sign alone.
    N->UnitedDirection = Sign(A->UnitedDirection);
    N->ElementDepth = A->ElementDepth;
    N->ElementDepth2 = A->ElementDepth2;
    // The trace, as a loop: walk C from k, switching once to D wherever D runs the next edge
    // backwards; true when it switched at least once before it closed.
    TContourMSI *C = B, *Dd = A;
    int32_t k = x, counter = 0;
    bool noSwitch = true, switched = false;
    while (true) {
      TTrueTypePointMSI* P = C->Items(k);
      ++counter;
      // Stops a trace whose steps run 100 ahead of the points it has gathered, a sign that it
      // circles without growing.
      if (counter > N->Count() + 100) break;
      if (counter > 20500) throw EContourCombine(kE8137);
      if (N->Count() >= 2 && P->IsEqual(*N->Items(0))) break;
      N->Add(P);
      P->AlreadyWalked = 1;
      const bool same = C == Dd;
      // Right after a switch noSwitch blocks the test for one step; otherwise the trace could jump
      // back at the same point.
      const int32_t xx = noSwitch ? -1 : FindEqual(*Dd, *P, true, same ? k : -1);
      const int32_t yy = xx < 0 ? -1 : FindEqual(*Dd, *C->RealPoint(k + 1), false, same ? C->RealIndex(k + 1) : -1);
      if (!noSwitch && xx >= 0 && yy >= 0 && Dd->RealIndex(yy + 1) == xx) {
        switched = true;
        std::swap(C, Dd);
        k = xx;
        noSwitch = true;
      } else {
        k = C->NextIndex(k);
        noSwitch = false;
      }
    }
    // Without a switch the trace only followed B, so N is discarded.
    if (switched) {
      SplitAtRepeatedPoints(J, N.release(), A);
      result = true;
    }
  }
  return result;
}

// Takes ownership of aN and cuts it wherever an on-curve point occurs twice, adding simple loops
// to J. A serves as reference for direction and count.
void TContourMSIList::SplitAtRepeatedPoints(TContourMSIList& J, TContourMSI* aN, TContourMSI* A) {
  // A loop over a stack of contours still to scan; a split-off run is finished before the scan of
  // the contour it came from restarts, as in the recursive formulation.
  std::vector<std::unique_ptr<TContourMSI>> stack;
  stack.emplace_back(aN);
  while (!stack.empty()) {
    CheckTimeout();
    TContourMSI* N = stack.back().get();
    int32_t iRep = -1, jRep = -1;
    for (int32_t i = 0; i < N->Count() && iRep < 0; ++i) {
      if (!N->Items(i)->OnCurve) continue;
      const int32_t j = N->GetIndexOfEqualPoint(*N, i, true);
      if (j >= 0) {
        iRep = i;
        jRep = j;
      }
    }
    if (iRep < 0) {
      std::unique_ptr<TContourMSI> done = std::move(stack.back());
      stack.pop_back();
      const TContourDirection da = A->ContourDirection(), dn = done->ContourDirection();
      // A loop turning against A bounds the opposite kind of area, so its count flips: a hole of 0
      // in a filled A, a filled piece of 1 when A has count 0.
      if (da != cdUnknown && dn != cdUnknown && da != dn) done->UnitedDirection = A->UnitedDirection == 0 ? 1 : 0;
      J.Add(done.release());
      continue;
    }
    auto run = [&](int32_t from, int32_t to) {
      auto r = std::make_unique<TContourMSI>(N->BezierCurve());
      for (int32_t k = from; k != to; k = N->NextIndex(k)) r->Add(N->Items(k));
      r->UnitedDirection = N->UnitedDirection;
      r->ElementDepth = N->ElementDepth;
      r->ElementDepth2 = N->ElementDepth2;
      return r;
    };
    // With six points where 1 equals 4, the first run is 1, 2, 3 and the second 4, 5, 0, wrapping
    // past the end. Both are read before BasicCopy overwrites N.
    auto first = run(iRep, jRep);
    auto M = run(jRep, iRep);
    N->BasicCopy(*first);
    first.reset();
    if (A->ContourDirection() != M->ContourDirection()) M->UnitedDirection = A->UnitedDirection == 0 ? 1 : 0;
    stack.push_back(std::move(M));
  }
}

// ---- manager -----------------------------------------------------------------------------------

TContourMSIManager::TContourMSIManager(TBezierCurve aBezierCurve, uint64_t aTimeout, TMonotonicClock aClock)
    : fTimeout(aTimeout == 0 || aTimeout > 4999 ? 5000 : aTimeout),
      fClock(aClock ? std::move(aClock) : SteadyClockMs()),
      fStart(fClock()),
      fBezierCurve(aBezierCurve) {}

// The limit runs from the manager's construction, not from each operation: started at 1000 with a
// limit of 5000, 6000 passes and 6001 throws. A clock reading before the start is ignored, since
// the unsigned difference would wrap to a huge value.
void TContourMSIManager::CheckTimeout() const {
  const uint64_t now = fClock();
  if (now >= fStart && now - fStart > fTimeout)
    throw EContourCombine("Operation failed: too many or too complex contours. [Error E8140]");
}

// Destroys a walk that could not close and counts it; one such walk makes OverlapAdd return false.
// It returns false itself so that WalkFromPoint can end with it.
bool TContourMSIManager::Abandon(TContourMSI* N) {
  delete N;
  ++fAbandoned;
  return false;
}

// Traces one face: follows A from i, turns onto B where B leads into A, and returns to A where B
// crosses out again, until the start point is met. Owns aN, which ends up in Work or is destroyed.
// True means a face was added; First keeps the walk from leaving A at the current point.
bool TContourMSIManager::WalkFromPoint(TContourMSI* A, TContourMSI* B, TContourMSI* aN, int32_t i, bool First,
                                       TContourMSIList& Work) {
  std::unique_ptr<TContourMSI> N(aN);
  // The face inherits what A was already walked against, plus B, so WalkContours does not walk it
  // against B again. This lets the work list run dry.
  N->TheProcessedContours->Append(*A->TheProcessedContours);
  N->TheProcessedContours->Add(B);
  bool diverted = false, backward = false;
  // Every walk step appends a point or closes the walk; a walk that neither does within this many
  // steps runs in circles over coincident points and is given up like any walk that cannot close.
  const int64_t maxSteps = 4 * (static_cast<int64_t>(A->Count()) + B->Count()) + 100;
  // With 10 points in A and 6 in B the limit is 4 * 16 + 100 = 164, counted over both loops
  // together.
  int64_t steps = 0;
  auto lastButOne = [&]() { return N->RealPoint(N->Count() - 2); };
  while (true) {
    if (++steps > maxSteps) return Abandon(N.release());
    TTrueTypePointMSI* P = A->Items(i);
    if (N->Count() == 0) {
      N->Add(P);
    } else if (N->Count() >= 2 && P->OnCurve && lastButOne()->IsEqual(*P)) {
      return false;  // the walk would double back: it was started the wrong way, no face is lost
    } else if (!(N->Items(N->Count() - 1)->IsEqual(*P) && P->OnCurve)) {
      N->Add(P);
    }
    int32_t q = -1;
    if (!First) {
      const auto items = P->CrossContourPointList;
      for (const auto& item : items) {
        if (item.Contour != B) continue;
        const int32_t qq = B->IndexOf(item.Point);
        if (qq < 0) continue;
        const int32_t p = B->PreviousIndex(qq), n = B->NextIndex(qq);
        const TOverlapPointLocation g = A->PointLocationHalfWayAfterPoint(*B, p);
        const TOverlapPointLocation l = A->PointLocationHalfWayAfterPoint(*B, qq);
        // The side of B that lies inside A gives the direction: backwards if it is the piece
        // before the crossing, forwards if it is the piece after. The first usable crossing wins.
        if (g == plInside && l != plInside) {
          if (q < 0) {
            q = qq;
            backward = true;
          }
        } else if (g != plInside && l == plInside) {
          if (q < 0) {
            q = qq;
            backward = false;
          }
        } else if (g != plInside && l != plInside) {
          // B only touches A here, which gives no way to turn; together with a crossing already
          // chosen the point is ambiguous.
          if (q >= 0) throw EContourCombine(kE8132);
        } else {
          if (q >= 0) throw EContourCombine(kE8132);
          q = qq;
          const TCoordinatePoint ref = lastButOne()->Coordinate;
          // Both pieces of B lie inside A, so the walk turns towards the neighbour nearer to where
          // it came from.
          backward = Dist2(ref, B->Items(p)->Coordinate) < Dist2(ref, B->Items(n)->Coordinate);
        }
      }
    }
    if (q >= 0) {
      diverted = true;
      bool justSwitched = true;
      while (true) {
        if (++steps > maxSteps) return Abandon(N.release());
        TTrueTypePointMSI* R = B->Items(q);
        bool returned = false;
        // Leaves B only at a point shared with A where B passes from inside to outside of a linked
        // contour, or the reverse. A mere touch does not end the stretch.
        if (!justSwitched && A->GetIndexOfEqualPoint(*B, q, true) >= 0) {
          const auto items = R->CrossContourPointList;
          for (const auto& item : items) {
            TContourMSI* X = item.Contour;
            const TOverlapPointLocation e = X->PointLocationHalfWayAfterPoint(*B, B->PreviousIndex(q));
            const TOverlapPointLocation f = X->PointLocationHalfWayAfterPoint(*B, q);
            if ((e == plInside && f != plInside) || (f == plInside && e != plInside)) {
              i = A->GetIndexOfEqualPointByPoint(*item.Point);
              if (i < 0) return Abandon(N.release());
              returned = true;
              break;
            }
          }
        }
        // Tested before R is added, so the start point is not stored a second time at the end.
        if (R->IsEqual(*N->Items(0))) {
          Work.Add(N.release());
          return true;
        }
        if (returned) {
          backward = false;
          justSwitched = true;
        } else {
          q = backward ? B->PreviousIndex(q) : B->NextIndex(q);
          justSwitched = false;
        }
        // A walk longer than its two contours together runs in circles over pieces other walks
        // close; it is dropped without counting as a lost face.
        if (N->Count() > A->Count() + B->Count()) return false;
        if (N->Count() >= 2 && lastButOne()->IsEqual(*R)) return false;  // doubles back, as above
        if (!N->Items(N->Count() - 1)->IsEqual(*R)) N->Add(R);
        if (returned) break;
      }
      // The walk has just come back to A, so the crossing at this point must not send it to B
      // again.
      First = true;
      continue;
    }
    i = A->NextIndex(i);
    First = false;
    if (N->Count() >= 20501) return Abandon(N.release());
    if (A->Items(i)->IsEqual(*N->Items(0))) {
      if (diverted) {
        Work.Add(N.release());
        return true;
      }
      return false;  // the walk never left A: no face, nothing lost
    }
  }
}

// Breaks the inputs into elementary faces. Each source is walked from its crossings, and the faces
// found are walked in turn against contours they have not met, until one yields nothing new and
// goes to F.
void TContourMSIManager::WalkContours(TContourMSIList& L, TContourMSIList& F) {
  const std::vector<TContourMSI*> sources = L.ContourList;
  for (TContourMSI* C : sources) {
    TContourMSIList Work(fTimeout, fClock);
    bool untouched = true;
    for (int32_t i = 0; i < C->Count(); ++i) {
      const auto items = C->Items(i)->CrossContourPointList;
      for (const auto& item : items) {
        TContourMSI* O = item.Contour;
        if (O == C || C->TheProcessedContours->Contains(O)) continue;
        if (WalkFromPoint(C, O, new TContourMSI(fBezierCurve), i, true, Work)) untouched = false;
      }
    }
    while (Work.Count() > 0) {
      if (Work.Count() > 400) throw EContourCombine(kE8131);
      TContourMSI* W = Work[0];
      bool produced = false;
      for (int32_t i = 0; i < W->Count(); ++i) {
        CheckTimeout();
        TTrueTypePointMSI* P = W->Items(i);
        if (P->CrossContourPointList.empty()) continue;
        TContourMSI* O = P->CrossContourPointList.front().Contour;
        if (O == W || W->TheProcessedContours->Contains(O)) continue;
        produced = WalkFromPoint(W, O, new TContourMSI(fBezierCurve), i, true, Work) || produced;
      }
      if (!produced) F.Add(W);
      Work.Delete(0);
      // The same face can be reached from several of its crossings; without this the copies would
      // multiply with every contour walked.
      Work.RemoveEqualContours();
    }
    // No walk closed for this source, so it enters F whole. ApplyOperation recognises it there by
    // its equality with an input.
    if (untouched) {
      auto M = std::make_unique<TContourMSI>(C->BezierCurve());
      M->ListCopy(*C);
      F.Add(M.release());
    }
  }
}

// Prepares and connects the inputs, then walks, classifies and selects. False means empty input, a
// spent crossing budget or an abandoned walk, and then OutlineContours gets nothing.
bool TContourMSIManager::OverlapAdd(TOutlineContours& aSource, TMSIOperation aOperation) {
  if (aSource.Count() == 0) return false;
  fAbandoned = 0;
  // The caller's contours change only when the operation succeeds: the work runs on a copy.
  TOutlineContours source;
  source.Assign(aSource);
  source.RemoveRedundantPoints(false, false, 0, 0);
  TContourMSIList L(fTimeout, fClock);
  for (int32_t i = 0; i < source.Count(); ++i) {
    const TContour* c = source[i];
    if (c->Count() == 0) continue;
    TContourMSI* m = L.Add(*c);
    m->InsertVirtualMidpoints();
  }
  L.SplitSelfIntersectingContours();
  // Each pair is connected once before any walk starts, because the walks depend on the crossing
  // lists. Contours of 12 and 8 points get a budget of 12 + 8 + 20 = 40.
  for (int32_t i = 0; i < L.Count(); ++i)
    for (int32_t j = i + 1; j < L.Count(); ++j)
      if (!L.PrepairConnectionsBetweenTwoContours(L[i], L[j], L[i]->Count() + L[j]->Count() + 20, false))
        return false;
  TContourMSIList F(fTimeout, fClock);
  WalkContours(L, F);
  F.RemoveEqualContours();
  F.ClassifyElementaryContours(L);
  F.ApplyOperation(L, aOperation);
  if (fAbandoned > 0) return false;
  TOutlineContours result;
  F.AddToContours(result);
  result.RemoveRedundantPoints(false, false, 0, 0);
  for (int32_t i = result.Count() - 1; i >= 0; --i)
    if (result[i]->Count() < 3) result.Delete(i);
  aSource.RemoveRedundantPoints(false, false, 0, 0);  // the same edit, now on the caller's own contours
  while (result.Count() > 0) OutlineContours.Add(result.Extract(0));
  return true;
}

// ---- cut-through -------------------------------------------------------------------------------

bool TContourMSIList::PerformCutThroughContours(const TLineDouble& TheCutLine, TContourMSIList& New) {
  // The line becomes the two-point contour K, linked with each contour before any is cut. Pieces
  // and uncut contours go to New. When a crossing budget runs out it returns false with nothing
  // added.
  bool result = false;
  auto K = std::make_unique<TContourMSI>(bcQuadraticTTF);
  K->AddNew(TheCutLine[0], true);
  K->AddNew(TheCutLine[1], true);
  for (int32_t b = Count() - 1; b >= 0; --b) {
    TContourMSI* B = Items(b);
    if (!PrepairConnectionsBetweenTwoContours(K.get(), B, 2 * B->Count(), true)) return false;
  }
  // Two contours that the line cuts may not overlap, since the pieces of one would run into the
  // other.
  for (int32_t i = 0; i < Count(); ++i)
    for (int32_t j = i + 1; j < Count(); ++j) {
      TContourMSI *a = Items(i), *b = Items(j);
      if (a->NumberOfConnectionsWithContour(K.get()) > 0 && b->NumberOfConnectionsWithContour(K.get()) > 0 &&
          a->OverlapStatus(*b) == osOverlapping)
        throw EContourCombine(kE8138);
    }
  // Trims line ends that lie on no contour: start, x1, x2, end becomes x1, x2. The end tests in
  // CutThroughContour then refer to real crossings.
  if (K->Count() > 1) {
    if (K->Items(K->Count() - 1)->CrossContourPointList.empty()) K->Delete(K->Count() - 1);
    if (K->Count() > 0 && K->Items(0)->CrossContourPointList.empty()) K->Delete(0);
  }
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (CutThroughContour(i, K.get(), New)) result = true;
  return result;
}

// Builds closed pieces by following C to a crossing, running along the cut K to the next one and
// going back to a contour. Returns true when C was crossed.
bool TContourMSIList::CutThroughContour(int32_t Index, TContourMSI* K, TContourMSIList& New) {
  TContourMSI* C = Items(Index);
  if (C->Count() == 0) return false;
  // Pieces on both sides of the cut pass a crossing, so it may be walked twice per link: with one
  // link it can still start a piece while its mark is 0 or 1.
  auto findStart = [&](int32_t from) {
    for (int32_t i = from; i < C->Count(); ++i) {
      const TTrueTypePointMSI* p = C->Items(i);
      if (!p->CrossContourPointList.empty() &&
          p->AlreadyWalked < 2 * static_cast<int32_t>(p->CrossContourPointList.size()))
        return i;
    }
    return -1;
  };
  bool anyCross = false;
  for (int32_t i = 0; i < C->Count(); ++i)
    if (!C->Items(i)->CrossContourPointList.empty()) anyCross = true;
  bool result = anyCross && K->Count() > 0;
  int32_t s = findStart(0);
  while (s >= 0) {
    CheckTimeout();
    auto N = std::make_unique<TContourMSI>(C->BezierCurve());
    TContourMSI* W = C;
    int32_t i = s, failures = 0, seen = 0, lastCut = -1;
    bool backward = false, closed = false;
    while (true) {
      TTrueTypePointMSI* P = W->Items(i);
      N->Add(P);
      ++P->AlreadyWalked;
      if (N->Count() > 1 && !P->CrossContourPointList.empty()) {
        // A link back to C is preferred, so a walk on the cut returns to the contour being cut
        // when it can; otherwise the last link is taken.
        const TCrossContourPointItem* item = &P->CrossContourPointList.back();
        for (const auto& it : P->CrossContourPointList)
          if (it.Contour == C) {
            item = &it;
            break;
          }
        TContourMSI* X = item->Contour;
        const int32_t q = X->IndexOf(item->Point);
        ++seen;
        if (q >= 0 && X == K) {
          const int32_t p = K->PreviousIndex(q), kLast = K->Count() - 1;
          const TCoordinatePoint sBefore = K->HalfWayAfterPoint(p), sAfter = K->HalfWayAfterPoint(q);
          // K is an open line although its indexes wrap, so there is no piece before its first
          // point or after its last, and that side counts as 0.
          const int32_t before = q != 0 ? GetLocationUnitedDirection(sBefore) : 0;
          const int32_t after = q != kLast ? GetLocationUnitedDirection(sAfter) : 0;
          // Stays on the contour at the third, fifth and later odd crossings when this one is an
          // end of the line right next to the last cut.
          bool skip = seen > 1 && (q == 0 || q == kLast) && std::abs(q - lastCut) == 1 && seen % 2 == 1;
          if (!skip) {
            int dir = 0;  // -1 backwards, +1 forwards
            // With filled ground on both sides, the side inside C decides; if both are inside,
            // forwards wins because it is tested last. With one filled side the walk goes there,
            // with none it stays on the contour.
            if (before != 0 && after != 0) {
              if (C->PointInContour(sBefore.X, sBefore.Y)) dir = -1;
              if (C->PointInContour(sAfter.X, sAfter.Y)) dir = 1;
            } else if (before != 0) {
              dir = -1;
            } else if (after != 0) {
              dir = 1;
            } else {
              skip = true;
            }
            if (dir != 0) {
              W = K;
              i = q;
              backward = dir < 0;
            }
          }
          // Turns the walk inwards at the ends of the line, so that it cannot wrap from one end to
          // the other.
          if (!skip && W == K) {
            if (i == 0) backward = false;
            if (i == kLast) backward = true;
          }
          if (N->Items(0)->IsEqual(*P)) closed = true;
          lastCut = q;
        } else if (q >= 0) {
          const int32_t kIndex = K->IndexOf(P);
          const bool atEnd = kIndex == 0 || kIndex == K->Count() - 1;
          // Reached from the cut: a crossing with another contour in the middle of C is not
          // followed, and the walk stays on the line. The second such crossing gives the piece up.
          if (X != C && !closed && C->PointInContour(P->Coordinate.X, P->Coordinate.Y) && !atEnd) {
            ++failures;
          } else {
            W = X;
            i = q;
            backward = false;
          }
        }
        // After a switch the twin of the crossing point on the new contour is marked too, so the
        // marks that findStart reads cover both arrivals.
        if (W->Items(i) != P) ++W->Items(i)->AlreadyWalked;
      }
      i = backward ? W->PreviousIndex(i) : W->NextIndex(i);
      // Adding 2 ends an overlong piece at once, as the limit is more than one failure.
      if (N->Count() > 20500) failures += 2;
      if (failures > 1) break;
      if (N->Count() >= 2 && N->Items(0)->IsEqual(*P) && W == C) break;
      if (W == K) lastCut = i;
    }
    if (failures <= 1) New.Add(N.release());
    s = findStart(s + 1);
  }
  // The line missed this contour: a whole copy goes to New, so it stays in the result, but the
  // return value reports no cut.
  if (!anyCross) {
    auto M = std::make_unique<TContourMSI>(C->BezierCurve());
    M->ListCopy(*C);
    New.Add(M.release());
    return false;
  }
  return result;
}

// Converts the pieces, drops those with fewer than three points after simplification and moves the
// rest to OutlineContours in their order, behind what is already there.
void TContourMSIManager::FinishResults(TContourMSIList& New) {
  TOutlineContours result;
  New.AddToContours(result);
  result.RemoveRedundantPoints(false, false, 0, 0);
  for (int32_t i = result.Count() - 1; i >= 0; --i)
    if (result[i]->Count() < 3) result.Delete(i);
  while (result.Count() > 0) OutlineContours.Add(result.Extract(0));
}

// Needs at least two points, before and after simplification, which edits aSource itself. A line
// that misses still gives true, because the uncut copy is in New.
bool TContourMSIManager::CutThroughContour(TContour& aSource, const TLineDouble& aCutLine) {
  if (aSource.Count() <= 1) return false;
  aSource.RemoveRedundantPoints(false, false, 0, 0);
  if (aSource.Count() <= 1) return false;
  TContourMSIList L(fTimeout, fClock), New(fTimeout, fClock);
  L.Add(aSource);
  L.PerformCutThroughContours(aCutLine, New);
  if (New.Count() == 0) return false;  // the crossing budget ran out: nothing was cut
  FinishResults(New);
  return true;
}

// Unlike the single-contour version, this returns whether something was really cut; uncut contours
// are still passed to OutlineContours.
bool TContourMSIManager::CutThroughContours(TOutlineContours& aSource, const TLineDouble& aCutLine) {
  if (aSource.Count() == 0) return false;
  aSource.RemoveRedundantPoints(false, false, 0, 0);
  TContourMSIList L(fTimeout, fClock), New(fTimeout, fClock);
  for (int32_t i = 0; i < aSource.Count(); ++i)
    if (aSource[i]->Count() > 0) L.Add(*aSource[i]);
  const bool result = L.PerformCutThroughContours(aCutLine, New);
  FinishResults(New);
  return result;
}

}  // namespace vm::fe
