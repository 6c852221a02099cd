// The heuristics of varoptimizers.h.
#include "fontengine/variations/varoptimizers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vm::fe {

namespace {

constexpr int32_t kUnwritable = std::numeric_limits<int32_t>::max() / 4;

// The points of one contour: first index, count, the default outline's coordinates and the deltas.
struct TContourView {
  int32_t o, m;
  const std::vector<TCoordinatePoint>& points;
  const std::vector<TVarDelta>& deltas;

  const TCoordinatePoint& Point(int32_t i) const { return points[static_cast<size_t>(o + i)]; }
  const TCoordinatePoint& Delta(int32_t i) const { return deltas[static_cast<size_t>(o + i)].delta; }
  int32_t Wrap(int32_t i) const { return ((i % m) + m) % m; }

  // Every point strictly between s and e (cyclic) is inferred to exactly its own delta from the
  // references s and e (their coordinates rounded).
  bool Inferable(int32_t s, int32_t e) const {
    const TCoordinatePoint a = Point(s).Round(), b = Point(e).Round();
    const TCoordinatePoint da = Delta(s), db = Delta(e);
    for (int32_t i = Wrap(s + 1); i != e; i = Wrap(i + 1)) {
      const TCoordinatePoint& p = Point(i);
      const TCoordinatePoint& d = Delta(i);
      if (!SameValueTight(InferDelta(a.X, b.X, p.X, da.X, db.X), d.X)) return false;
      if (!SameValueTight(InferDelta(a.Y, b.Y, p.Y, da.Y, db.Y), d.Y)) return false;
    }
    return true;
  }
  // Longest first, then earliest start.
  bool FirstSpan(int32_t& aStart, int32_t& aEnd) const {
    for (int32_t n = std::min(m - 1, kMaxInferableSpan); n >= 3; --n)
      for (int32_t s = 0; s < m; ++s)
        if (Inferable(s, Wrap(s + n - 1))) {
          aStart = s;
          aEnd = Wrap(s + n - 1);
          return true;
        }
    return false;
  }
  // In the stretch from a to b: the span ending earliest, among equal ends the shorter (searched
  // by end, so a contour costs its length times the window lengths, not its square).
  bool NextSpan(int32_t a, int32_t b, int32_t& aStart, int32_t& aEnd) const {
    const int32_t length = Wrap(b - a) + 1;
    for (int32_t reach = 3; reach <= length; ++reach)
      for (int32_t n = 3; n <= std::min(reach, kMaxInferableSpan); ++n) {
        const int32_t s = Wrap(a + reach - n), e = Wrap(a + reach - 1);
        if (Inferable(s, e)) {
          aStart = s;
          aEnd = e;
          return true;
        }
      }
    return false;
  }
};

}  // namespace

// ---- heuristic 1: the point set of one glyph tuple

void TTupleVariationHeader::SelectPointNumbers(TPackedPointNumbers& aSet, bool aUseSpans, const TVarGlyphOutline& aOutline) {
  aSet.Reset();
  const std::vector<TVarDelta>& d = fDeltas.Items;
  const int32_t n = fDeltas.Count();
  auto nonZero = [&](int32_t i) { return d[static_cast<size_t>(i)].Active(); };
  if (!aOutline.IsComposite()) {
    int32_t o = 0;
    const int32_t points = static_cast<int32_t>(aOutline.Points.size());
    for (int32_t end : aOutline.ContourEnds) {
      const int32_t last = std::min({end, points - 1, n - 5});
      const int32_t m = last - o + 1;
      if (m > 0) {
        const TContourView c{o, m, aOutline.Points, d};
        if (fDeltas.Active(o, m) == 0) {
          // the contour stays put
        } else if (fDeltas.Same(o, m)) {
          aSet.Numbers.push_back(o);
        } else {
          int32_t s0 = 0, e0 = 0;
          if (aUseSpans && c.FirstSpan(s0, e0)) {
            int32_t cur = e0;
            for (;;) {
              int32_t s1 = 0, e1 = 0;
              const bool found = c.Wrap(s0 - cur) + 1 >= 3 && c.NextSpan(cur, s0, s1, e1);
              const int32_t upTo = found ? s1 : s0;
              for (int32_t i = cur;; i = c.Wrap(i + 1)) {
                aSet.Numbers.push_back(o + i);
                if (i == upTo) break;
              }
              if (!found) break;
              cur = e1;
            }
          } else {
            for (int32_t i = 0; i < m; ++i) aSet.Numbers.push_back(o + i);
          }
        }
      }
      o = std::max(o, end + 1);
    }
    std::sort(aSet.Numbers.begin(), aSet.Numbers.end());
    aSet.Numbers.erase(std::unique(aSet.Numbers.begin(), aSet.Numbers.end()), aSet.Numbers.end());
    for (int32_t i = std::min(points, n); i < n; ++i)
      if (nonZero(i)) aSet.Numbers.push_back(i);
  } else {
    for (int32_t i = 0; i < n; ++i)
      if (nonZero(i)) aSet.Numbers.push_back(i);
  }
  fEmpty = aSet.Numbers.empty();
}

void TTupleVariationHeader::PrepareForSave(const TVarGlyphOutline& aOutline) {
  fPPN[0].Reset();
  fPPN[0].UseAll = true;
  SelectPointNumbers(fPPN[1], false, aOutline);
  SelectPointNumbers(fPPN[2], true, aOutline);
  for (int k = 0; k < 3; ++k) {
    // A set of 32,768 or more numbers has no packed form: all points are written instead.
    if (!fPPN[k].UseAll && fPPN[k].Numbers.size() > 0x7FFF) {
      fVarSize[k] = fTotalSize[k] = kUnwritable;
      continue;
    }
    fVarSize[k] = fEmpty ? 0 : DeltaDataSize(fPPN[k]);
    fTotalSize[k] = fVarSize[k] + fPPN[k].CalcDataSize();
  }
  int chosen = 2;
  if (fTotalSize[0] <= fTotalSize[1] && fTotalSize[0] <= fTotalSize[2]) chosen = 0;
  else if (fTotalSize[1] <= fTotalSize[2]) chosen = 1;
  fPrivatePointNumbers = fPPN[chosen];
  fHasPrivatePointNumbers = true;
  fTotalSizeMin = fTotalSize[chosen];
}

// ---- heuristic 2: the shared point numbers of one glyph

void ChooseSharedPointNumbers(TTupleVariationHeaders& aHeaders, TPackedPointNumbers& aShared) {
  struct Match {
    TTupleVariationHeader* header;
    int candidate;
  };
  struct Set {
    const TPackedPointNumbers* points;
    std::vector<Match> matches;
  };
  std::vector<Set> sets;
  auto add = [&](TTupleVariationHeader& h, int k) {
    if (h.fTotalSize[k] >= kUnwritable) return;
    for (Set& s : sets)
      if (s.points->MatchesEx(h.fPPN[k])) {
        s.matches.push_back({&h, k});
        return;
      }
    sets.push_back({&h.fPPN[k], {{&h, k}}});
  };
  for (const auto& item : aHeaders.Items()) {
    TTupleVariationHeader& h = *item;
    add(h, 0);
    if (!h.fPPN[1].MatchesEx(h.fPPN[0])) add(h, 1);
    if (!h.fPPN[2].MatchesEx(h.fPPN[0]) && !h.fPPN[2].MatchesEx(h.fPPN[1])) add(h, 2);
  }
  const Set* best = nullptr;
  int64_t bestSavings = 0;
  for (const Set& s : sets) {
    if (s.matches.size() < 2) continue;
    int64_t savings = -s.points->CalcDataSize();
    for (const Match& m : s.matches) savings += m.header->fTotalSizeMin - m.header->fVarSize[m.candidate];
    if (savings >= 0 && (!best || savings > bestSavings)) {
      best = &s;
      bestSavings = savings;
    }
  }
  aShared.Reset();
  if (!best) return;
  aShared = *best->points;
  for (const Match& m : best->matches) m.header->fHasPrivatePointNumbers = false;
}

// ---- heuristic 4: collected item variations

void TItemVariationStore::ProcessCollectedEntries() {
  const int32_t regionCount = static_cast<int32_t>(VariationRegionList.size());
  auto moveToFront = [](TOptimizeEntry& e, int32_t r) {
    auto it = std::find(e.RegionIndexes.begin(), e.RegionIndexes.end(), r);
    if (it == e.RegionIndexes.end() || it == e.RegionIndexes.begin()) return;
    const auto k = it - e.RegionIndexes.begin();
    std::rotate(e.RegionIndexes.begin(), it, it + 1);
    std::rotate(e.DeltaSet.Values.begin(), e.DeltaSet.Values.begin() + k, e.DeltaSet.Values.begin() + k + 1);
  };
  // 1. Columns in ascending region order.
  for (int32_t r = regionCount - 1; r >= 0; --r)
    for (TOptimizeEntry& e : fOptimizeEntries) moveToFront(e, r);
  // 2. and 3. Per group of equal region lists, regions needing 16 bits in more entries first.
  std::vector<std::vector<TOptimizeEntry*>> groups;
  for (TOptimizeEntry& e : fOptimizeEntries) {
    auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& grp) { return grp.front()->RegionIndexes == e.RegionIndexes; });
    if (g == groups.end()) groups.push_back({&e});
    else g->push_back(&e);
  }
  for (auto& group : groups) {
    std::vector<std::pair<int32_t, int32_t>> counters;  // (counter, region)
    for (int32_t r = 0; r < regionCount; ++r) {
      int32_t counter = 0;
      for (const TOptimizeEntry* e : group) {
        if (e->RegionIndexes.size() < 2) continue;
        for (size_t c = 0; c < e->RegionIndexes.size(); ++c)
          if (e->RegionIndexes[c] == r && (e->DeltaSet.Values[c] < -128 || e->DeltaSet.Values[c] > 127)) ++counter;
      }
      counters.emplace_back(counter, r);
    }
    std::sort(counters.begin(), counters.end());
    for (const auto& [counter, r] : counters)
      for (TOptimizeEntry* e : group) moveToFront(*e, r);
  }
  // 4. Placement.
  for (TOptimizeEntry& e : fOptimizeEntries) {
    TItemVariationDataSubtable* target = nullptr;
    for (const auto& sub : ItemVariationDataSubtables)
      if (sub->RegionIndexes == e.RegionIndexes && sub->DeltaSets.AddDeltaSetMaintainsOptimizedShortDeltaCount(e.DeltaSet)) {
        target = sub.get();
        break;
      }
    if (!target) {
      ItemVariationDataSubtables.push_back(std::make_unique<TItemVariationDataSubtable>());
      target = ItemVariationDataSubtables.back().get();
      target->RegionIndexes = e.RegionIndexes;
    }
    const int32_t found = target->FindEqualSet(e.DeltaSet);
    e.ConnectedDeltaSet = found >= 0 ? &target->DeltaSets[found] : &(target->AddDeltaSet() = e.DeltaSet);
  }
  // 5. Merging subtables while it saves bytes, then narrow columns last.
  auto& subs = ItemVariationDataSubtables;
  auto savings = [](const TItemVariationDataSubtable& a, const TItemVariationDataSubtable& b) -> int32_t {
    TItemVariationDataSubtable merged;
    merged.Assign(a);
    if (!merged.Merge(b)) return 0;
    return a.OptimizedSubtableSize() + b.OptimizedSubtableSize() - merged.OptimizedSubtableSize() + 4;
  };
  struct Candidate {
    TItemVariationDataSubtable *a, *b;
    int32_t savings;
  };
  std::vector<Candidate> candidates;
  for (auto& a : subs)
    for (auto& b : subs)
      if (a != b) {
        const int32_t s = savings(*a, *b);
        if (s > 0) candidates.push_back({a.get(), b.get(), s});
      }
  while (!candidates.empty()) {
    const Candidate best = *std::max_element(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
      return x.savings < y.savings;  // the first of equal savings stays the maximum
    });
    TItemVariationDataSubtable& A = *best.a;
    TItemVariationDataSubtable& B = *best.b;
    for (size_t c = 0; c < A.RegionIndexes.size(); ++c) {
      if (c < B.RegionIndexes.size() && B.RegionIndexes[c] == A.RegionIndexes[c]) continue;
      B.RegionIndexes.insert(B.RegionIndexes.begin() + static_cast<std::ptrdiff_t>(c), A.RegionIndexes[c]);
      B.DeltaSets.InsertZero(static_cast<int32_t>(c));
    }
    for (auto& row : A.DeltaSets.Items()) B.DeltaSets.Add(std::move(row));
    std::erase_if(candidates, [&](const Candidate& x) { return x.a == &A || x.b == &A || x.a == &B || x.b == &B; });
    std::erase_if(subs, [&](const auto& s) { return s.get() == &A; });
    for (auto& s : subs) {
      if (s.get() == &B) continue;
      if (const int32_t v = savings(*s, B); v > 0) candidates.push_back({s.get(), &B, v});
      if (const int32_t v = savings(B, *s); v > 0) candidates.push_back({&B, s.get(), v});
    }
  }
  for (auto& s : subs) s->Optimize();
  // 6. Records by the identity of each entry's row.
  for (TOptimizeEntry& e : fOptimizeEntries) {
    bool found = false;
    for (size_t o = 0; o < subs.size() && !found; ++o)
      for (int32_t i = 0; i < subs[o]->DeltaSets.Count(); ++i)
        if (&subs[o]->DeltaSets[i] == e.ConnectedDeltaSet) {
          if (o > 0xFFFE || i > 0xFFFE) RaiseFontException("Too many item variation rows or subtables");
          e.ValueRecord = {static_cast<uint16_t>(o), static_cast<uint16_t>(i)};
          found = true;
          break;
        }
    if (!found) RaiseFontException("Could not find variation value record info!");
  }
}

}  // namespace vm::fe
