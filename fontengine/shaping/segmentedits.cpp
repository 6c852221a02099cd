// The edits lookups make through a segment: substitutions and positionings, with the ligature and
// component numbering that mark-to-ligature attachment needs, the trace actions and character links
// carried over to new glyphs, and the run index moved past what was touched.
#include <algorithm>
#include <iterator>

#include "common/utils/strings.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/shaping/scriptsegment.h"
#include "fontengine/shaping/smarttext.h"

namespace vm::fe {

namespace {

// The glyph's smart character now shows on aTo.
void MoveSmartChar(TGlyphPositioning& aFrom, TGlyphPositioning& aTo) {
  if (aFrom.SmartChar()) aFrom.SmartChar()->SetDestination(&aTo);
}

void AppendActions(TGlyphPositioning& aTo, const TGlyphPositioning& aFrom) {
  TOTLFDebugActionList& a = aTo.Actions();
  const TOTLFDebugActionList& b = const_cast<TGlyphPositioning&>(aFrom).Actions();
  a.insert(a.end(), b.begin(), b.end());
}

std::string ValueText(const TOTGPOSValue& v, bool aLTR) {
  if (aLTR ? (v.fYAdvance == 0 && v.fXPlacement == 0 && v.fYPlacement == 0)
           : (v.fYAdvance == 0 && v.fYPlacement == 0 && v.fXAdvance == v.fXPlacement))
    return Format("kern value (%d)", {v.fXAdvance});
  return v.ToInfoString();
}

}  // namespace

void TScriptSegment::RemoveAndFree(int32_t aIndex) {
  Items(aIndex);  // range check
  fGlyphs.Erase(static_cast<size_t>(aIndex));
  if (fGlyphIdsKnown) fGlyphIds.erase(fGlyphIds.begin() + aIndex);
  JoiningMayChange();
  // The glyphs after it move down one: the sequence's range still covers them.
  if (aIndex < fSequenceFrom && fSequenceFrom < fSequenceTo) --fSequenceFrom;
}

std::unique_ptr<TGlyphPositioning> TScriptSegment::MakeSubGlyph(TShapingGlyph* aGlyph, const TGlyphPositioning* aOrg) {
  auto g = aOrg ? std::make_unique<TGlyphPositioning>(this, aGlyph, Layer(), *aOrg)
                : std::make_unique<TGlyphPositioning>(this, aGlyph, Layer(), nullptr, -1);
  g->IncludeGSUB = true;
  g->InSequence = true;
  return g;
}

TGlyphPositioning* TScriptSegment::InsertSubGlyph(int32_t aIndex, TShapingGlyph* aGlyph, const TGlyphPositioning* aOrg) {
  if (aIndex < 0 || aIndex > Count()) throw EListError(Format("List index out of bounds (%d)", {aIndex}));
  auto g = MakeSubGlyph(aGlyph, aOrg);
  TGlyphPositioning* p = g.get();
  fGlyphs.Insert(static_cast<size_t>(aIndex), std::move(g));
  SequenceInserted(aIndex, p->InSequence);
  JoiningMayChange();
  if (fGlyphIdsKnown) fGlyphIds.insert(fGlyphIds.begin() + aIndex, aGlyph->GlyphIndex());
  return p;
}

void TScriptSegment::StoreSubstitutionSingle(int32_t aIndex, TShapingGlyph* aGlyphOutput) {
  TGlyphPositioning& old = Items(aIndex);
  const std::string input = fDebugData->On() ? old.GlyphName() : std::string();
  // The new glyph takes the old one's place (as if put after it and the old one removed).
  std::unique_ptr<TGlyphPositioning> made = MakeSubGlyph(aGlyphOutput, &old);
  TGlyphPositioning* neu = made.get();
  AppendActions(*neu, old);
  MoveSmartChar(old, *neu);
  neu->fLigatureIndex = old.fLigatureIndex;
  neu->fComponentIndex = old.fComponentIndex;
  // The joining type goes with the record: only a glyph that acts as a mark where the old one did
  // not (or the other way round) changes the joining forms.
  if (neu->ActsAsMark() != old.ActsAsMark()) JoiningMayChange();
  fGlyphs.Set(static_cast<size_t>(aIndex), std::move(made));  // frees the old glyph
  if (neu->InSequence) SequenceMayHold(aIndex);
  if (fGlyphIdsKnown) fGlyphIds[static_cast<size_t>(aIndex)] = aGlyphOutput->GlyphIndex();
  if (auto* a = fDebugData->StoreAction<TOTLFDebugActionSubstitution>(
          [&] { return Format("Index %d : %s -> %s", {aIndex, input, neu->GlyphName()}); }, "Failed to store substitution"))
    neu->Actions().push_back(a);
  UpdateRunIndex(aIndex);
}

void TScriptSegment::StoreSubstitutionMultiple(int32_t aIndex, const std::vector<TGlyphSequence>& aOutputs, int32_t aIndexInput) {
  TGlyphPositioning& old = Items(aIndex);
  const std::string input = fDebugData->On() ? old.GlyphName() : std::string();
  // The new glyphs take the old one's place, in output order, as if each were put right after it
  // (the last first) and the old one then removed; the glyphs behind move once.
  std::vector<std::unique_ptr<TGlyphPositioning>> records;
  for (size_t k = aOutputs.size(); k-- > 0;) {
    const TGlyphSequence& cls = aOutputs[k];
    if (cls.empty()) continue;
    TShapingGlyph* glyph = aIndexInput >= 0 && aIndexInput < static_cast<int32_t>(cls.size()) ? cls[static_cast<size_t>(aIndexInput)]
                                                                                              : cls.front();
    std::unique_ptr<TGlyphPositioning> neu = MakeSubGlyph(glyph, &old);
    AppendActions(*neu, old);
    MoveSmartChar(old, *neu);
    neu->fLigatureIndex = old.fLigatureIndex;
    neu->fComponentIndex = old.fComponentIndex;
    SequenceInserted(aIndex + 1, neu->InSequence);
    records.push_back(std::move(neu));
  }
  std::reverse(records.begin(), records.end());
  std::vector<TGlyphPositioning*> made;
  for (const auto& r : records) made.push_back(r.get());
  if (records.empty()) {
    RemoveAndFree(aIndex);
  } else {
    if (aIndex < fSequenceFrom && fSequenceFrom < fSequenceTo) --fSequenceFrom;  // the old glyph's removal
    const auto at = static_cast<ptrdiff_t>(aIndex);
    if (fGlyphIdsKnown) {
      fGlyphIds[static_cast<size_t>(aIndex)] = made.front()->Glyph()->GlyphIndex();
      std::vector<int32_t> ids;
      for (size_t k = 1; k < made.size(); ++k) ids.push_back(made[k]->Glyph()->GlyphIndex());
      fGlyphIds.insert(fGlyphIds.begin() + at + 1, ids.begin(), ids.end());
    }
    fGlyphs.Set(static_cast<size_t>(aIndex), std::move(records.front()));  // frees the old glyph
    fGlyphs.Insert(static_cast<size_t>(at + 1), records.begin() + 1, records.end());
    JoiningMayChange();
  }
  if (made.empty()) {
    fDebugData->StoreWarningLater(
        [&] { return Format("Substitution (index %d - %s) is used as delete which is strongly discouraged", {aIndex, input}); });
  } else {
    auto text = [&] {
      std::string out;
      for (TGlyphPositioning* g : made) out += (out.empty() ? "" : " ") + g->GlyphName();
      return Format("Index %d : %s -> %s", {aIndex, input, out});
    };
    if (auto* a = fDebugData->StoreAction<TOTLFDebugActionSubstitution>(text, "Failed to store substitution"))
      for (TGlyphPositioning* g : made) g->Actions().push_back(a);
  }
  UpdateRunIndex(aIndex + static_cast<int32_t>(made.size()) - 1);
}

void TScriptSegment::SetMarkComponentIndexAfter(const TGlyphPositioning* aGlyph, int32_t aComponentIndex) {
  int32_t i = 0;
  while (i < Count() && &Items(i) != aGlyph) ++i;
  for (++i; i < Count(); ++i) {
    TGlyphPositioning& g = Items(i);
    if (g.OrgOTTypeUsed() == gotLigature) break;
    g.fLigatureIndex = fLigatureIndex;
    g.fComponentIndex = aComponentIndex;
  }
}

void TScriptSegment::SetMarkComponentIndexesAfter(const std::vector<int32_t>& aPositions) {
  // SetMarkComponentIndexAfter of each component in turn, in one walk: a glyph keeps the number of
  // the last component before it from which no ligature glyph separates it.
  // (Read into locals: the numbers written could otherwise be the positions or the counter.)
  const int32_t n = static_cast<int32_t>(aPositions.size());
  const int32_t* positions = aPositions.data();
  const int32_t ligature = fLigatureIndex, count = Count();
  const TGlyphSlot* glyphs = fGlyphs.data();
  int32_t component = 0;
  int32_t nextPosition = n > 1 ? positions[1] : -1;
  bool reached = true;
  for (int32_t i = positions[0] + 1; i < count; ++i) {
    TGlyphPositioning& g = *glyphs[i];
    if (g.OrgOTTypeUsed() == gotLigature) {
      reached = false;
    } else if (reached) {
      g.fLigatureIndex = ligature;
      g.fComponentIndex = component;
    }
    if (i == nextPosition) {
      ++component;
      nextPosition = component + 1 < n ? positions[component + 1] : -1;
      reached = true;
    } else if (!reached && component + 1 == n) {
      break;
    }
  }
}

void TScriptSegment::StoreSubstitutionLigature(int32_t aIndex, const std::vector<TGlyphPositioning*>& aComponents,
                                               bool aIsMarkLigature, TShapingGlyph* aGlyphOutput) {
  // Where the components stand: in order from aIndex on, as the lookups match them (else found
  // one by one, as for any order).
  std::vector<int32_t>& at = fComponentPositions;
  at.clear();
  for (int32_t i = aIndex; i < Count() && at.size() < aComponents.size(); ++i)
    if (fGlyphs[static_cast<size_t>(i)].get() == aComponents[at.size()]) at.push_back(i);
  const bool inOrder = !aComponents.empty() && at.size() == aComponents.size();
  if (!aIsMarkLigature) {
    IncLigatureIndex();
    if (inOrder)
      SetMarkComponentIndexesAfter(at);
    else
      for (size_t k = 0; k < aComponents.size(); ++k) SetMarkComponentIndexAfter(aComponents[k], static_cast<int32_t>(k));
  }
  std::string input;
  if (fDebugData->On())
    for (TGlyphPositioning* c : aComponents) input += (input.empty() ? "" : " ") + c->GlyphName();
  if (inOrder && at.front() == aIndex) {
    // The ligature takes the first component's place, the others' places close up: one walk.
    std::unique_ptr<TGlyphPositioning> made = MakeSubGlyph(aGlyphOutput, &Items(aIndex));
    TGlyphPositioning* lig = made.get();
    for (TGlyphPositioning* c : aComponents) {
      AppendActions(*lig, *c);
      MoveSmartChar(*c, *lig);
    }
    if (!aIsMarkLigature) lig->fLigatureIndex = fLigatureIndex;
    ReplaceAndRemove(at, std::move(made));
  } else {
    StoreLigatureByComponents(aIndex, aComponents, inOrder, aIsMarkLigature, aGlyphOutput);
  }
  if (auto* a = fDebugData->StoreAction<TOTLFDebugActionSubstitution>(
          [&] { return Format("Index %d : %s -> %s", {aIndex, input, Items(aIndex).GlyphName()}); }, "Failed to store substitution"))
    Items(aIndex).Actions().push_back(a);
  UpdateRunIndex(aIndex);
}

void TScriptSegment::ReplaceAndRemove(const std::vector<int32_t>& aPositions, std::unique_ptr<TGlyphPositioning> aGlyph) {
  // The sequence's range as after the glyph's insertion behind the first position and the
  // removal of the glyphs at aPositions, last first.
  const int32_t first = aPositions.front();
  SequenceInserted(first + 1, aGlyph->InSequence);
  for (size_t k = aPositions.size(); k-- > 0;) {
    const int32_t removed = aPositions[k] + (aPositions[k] > first ? 1 : 0);
    if (removed < fSequenceFrom && fSequenceFrom < fSequenceTo) --fSequenceFrom;
  }
  const int32_t id = aGlyph->Glyph()->GlyphIndex();
  fGlyphs.Set(static_cast<size_t>(first), std::move(aGlyph));  // frees the first
  if (fGlyphIdsKnown) fGlyphIds[static_cast<size_t>(first)] = id;
  // The runs between the removed glyphs move down, each as a block.
  const auto ids = fGlyphIds.begin();
  const bool withIds = fGlyphIdsKnown;
  const size_t n = fGlyphs.size(), removed = aPositions.size() - 1;
  size_t to = removed > 0 ? static_cast<size_t>(aPositions[1]) : n;
  for (size_t k = 1; k <= removed; ++k) {
    const size_t from = static_cast<size_t>(aPositions[k]);
    fGlyphs.Free(from);
    const size_t end = k < removed ? static_cast<size_t>(aPositions[k + 1]) : n;
    fGlyphs.MoveDown(from + 1, end, to);
    if (withIds) std::copy(ids + static_cast<ptrdiff_t>(from + 1), ids + static_cast<ptrdiff_t>(end), ids + static_cast<ptrdiff_t>(to));
    to += end - from - 1;
  }
  fGlyphs.Truncate(to);
  if (withIds) fGlyphIds.resize(to);
  JoiningMayChange();
}

void TScriptSegment::StoreLigatureByComponents(int32_t aIndex, const std::vector<TGlyphPositioning*>& aComponents, bool aInOrder,
                                               bool aIsMarkLigature, TShapingGlyph* aGlyphOutput) {
  const std::vector<int32_t>& at = fComponentPositions;
  TGlyphPositioning* lig = InsertSubGlyph(aIndex + 1, aGlyphOutput, &Items(aIndex));
  for (TGlyphPositioning* c : aComponents) {
    AppendActions(*lig, *c);
    MoveSmartChar(*c, *lig);
  }
  if (!aIsMarkLigature) lig->fLigatureIndex = fLigatureIndex;
  for (size_t k = aComponents.size(); k-- > 0;) {
    // The ligature stands right after the first component.
    const int32_t known = aInOrder ? at[k] + (at[k] > aIndex ? 1 : 0) : -1;
    if (known >= 0 && fGlyphs[static_cast<size_t>(known)].get() == aComponents[k]) {
      RemoveAndFree(known);
      continue;
    }
    for (int32_t i = Count() - 1; i >= 0; --i)
      if (&Items(i) == aComponents[k]) {
        RemoveAndFree(i);
        break;
      }
  }
}

void TScriptSegment::StoreSingle(int32_t aIndex, const TOTGPOSValue& aValue) {
  TGlyphPositioning& g = Items(aIndex);
  g.SetLayoutPosValue(aValue);
  auto text = [&] {
    return Format("Index %d : %s -> %s", {aIndex, g.GlyphName(), aValue.Empty() ? std::string("no change") : ValueText(aValue, LTR())});
  };
  if (auto* a = fDebugData->StoreAction<TOTLFDebugActionSingle>(text, "Failed to store single"))
    g.Actions().push_back(a);
  UpdateRunIndex(aIndex);
}

void TScriptSegment::StorePair(int32_t aIndex, int32_t aNextIndex, const TOTGPOSValue& aValueFirst,
                               const TOTGPOSValue& aValueSecond, bool aValueFormat2IsAvailable) {
  TGlyphPositioning& first = Items(aIndex);
  TGlyphPositioning& second = Items(aNextIndex);
  first.SetLayoutPosValue(aValueFirst);
  second.SetLayoutPosValue(aValueSecond);
  second.fPlacementGlyphAdjkPos = &first;
  auto describe = [&] {
    std::string text;
    if (aValueFirst.Empty() && aValueSecond.Empty())
      text = "no change";
    else if (aValueSecond.Empty())
      text = ValueText(aValueFirst, LTR());
    else
      text = aValueFirst.ToInfoString() + " " + aValueSecond.ToInfoString();
    return Format("Index %d %d : %s %s -> %s", {aIndex, aNextIndex, first.GlyphName(), second.GlyphName(), text});
  };
  if (auto* a = fDebugData->StoreAction<TOTLFDebugActionPair>(describe, "Failed to store pair")) {
    first.Actions().push_back(a);
    second.Actions().push_back(a);
  }
  UpdateRunIndex(aValueFormat2IsAvailable ? aNextIndex : aIndex);
}

void TScriptSegment::StoreMark(int32_t aIndex, int32_t aNextIndex, int32_t aComponentIndex, const TOTGPOSAnchor* aAnchorFirst,
                               const TOTGPOSAnchor* aAnchorSecond, bool aIsCursive, bool aVerticalAdjustFirst) {
  TGlyphPositioning& base = Items(aIndex);
  TGlyphPositioning& mark = Items(aNextIndex);
  const bool placed = TOTGPOSAnchor::IsDefined(aAnchorFirst) && TOTGPOSAnchor::IsDefined(aAnchorSecond);
  const TPoint d = placed ? TPoint{aAnchorFirst->fXCoord - aAnchorSecond->fXCoord, aAnchorFirst->fYCoord - aAnchorSecond->fYCoord}
                          : TPoint{};
  if (placed) mark.SetLayoutPosMark(&base, d, aIsCursive, aVerticalAdjustFirst);
  auto describe = [&] {
    const std::string text = placed ? Format("(%d, %d)", {d.X, d.Y}) : std::string("(NULL)");
    const std::string comp = aComponentIndex > 0 ? Format("(ligComp %d) ", {aComponentIndex}) : std::string();
    return Format("Index %d %d : %s %s %s-> %s", {aIndex, aNextIndex, base.GlyphName(), mark.GlyphName(), comp, text});
  };
  if (auto* a = fDebugData->StoreAction<TOTLFDebugActionMark>(describe, "Failed to store mark")) {
    base.Actions().push_back(a);
    mark.Actions().push_back(a);
  }
  UpdateRunIndex(aNextIndex);
}

void TScriptSegment::AlignCursive() {
  for (auto& g : fGlyphs) {
    if (g->fConnectGlyphCursPrev || !g->NeedsCursAlignment) continue;
    TGlyphPositioning* last = nullptr;
    int guard = 0;
    for (TGlyphPositioning* c = g.get(); c && guard < 1 << 20; c = c->fConnectGlyphCursNext, ++guard)
      if (c->fCursiveAdjust) last = c;
    if (last && last->fConnectGlyphCursPrev) last->CursForceBaseline();
  }
  for (auto& g : fGlyphs) g->NeedsCursAlignment = false;
}

}  // namespace vm::fe
