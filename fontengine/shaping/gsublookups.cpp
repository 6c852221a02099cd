/*
 * Holds glyph substitution rules in memory, reads them from font tables, edits them, applies them
 * to shaped text and gets them ready for writing. A rule is an item with a list of input glyph
 * classes and a list of output glyph classes; a list object owns the items, and each kind of
 * subtable (single, multiple, alternate, ligature) works on one such list. Applying goes through
 * EntriesOf, an index from first input glyph to items that is rebuilt when the list's generation
 * has changed. A rule whose fItemIndex is -1 repeats an earlier one: applying and the flat lists
 * skip it, the save preparation drops it. SortByGlyphIndex sets those marks, so NumberItems has to
 * run first to wipe old ones.
 */
#include "fontengine/shaping/gsublookups.h"

#include <map>
#include <set>

#include <algorithm>
#include <climits>
#include <random>
#include <unordered_map>

#include "common/utils/strings.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphnamedata.h"
#include "fontengine/layout/coverage.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/shaping/featuresetstreams.h"
#include "fontengine/shaping/otlreading.h"
#include "fontengine/shaping/scriptsegment.h"
#include "fontengine/unicode/scripttags.h"

namespace vm::fe {

namespace {

// The class at aPosition must not be null. An empty class gives -1, so in the sort a rule that
// starts with it comes before those whose first glyph index is 0 or more.
int32_t FirstGlyphIndex(const TGlyphClassReferenceList& aList, int32_t aPosition) {
  const TGlyphClass* c = aList.Items(aPosition);
  return c->Count() > 0 ? c->Glyphs().front()->GlyphIndex() : -1;
}

// The position of the glyph in the class; -1 when it is not there.
int32_t PositionIn(const TGlyphClass& aClass, const TLayoutGlyph* aGlyph) {
  // Glyphs are compared by address, not by glyph index; a glyph that stands twice in the class is
  // found at its first place.
  const TGlyphList& g = aClass.Glyphs();
  for (size_t i = 0; i < g.size(); ++i)
    if (g[i] == aGlyph) return static_cast<int32_t>(i);
  return -1;
}

// The cast is unchecked, so the caller must know that the glyph really is a TShapingGlyph.
// ContainerOf below is the form that tests the type.
TShapingGlyph* ShapingGlyph(TLayoutGlyph* aGlyph) { return static_cast<TShapingGlyph*>(aGlyph); }

// The font's glyph behind a layout glyph; nullptr for a glyph of a font that is no container.
TGlyphContainer* ContainerOf(const TLayoutGlyph* aGlyph) {
  const auto* g = dynamic_cast<const TShapingGlyph*>(aGlyph);
  return g ? &g->Container() : nullptr;
}

}  // namespace

TGSUBSimpleItemType TGSUBSimpleItem::ItemType() const {
  const int32_t in = fInput.Count(), out = fOutput.Count();
  // With one input the alternate flag decides before the output count does, so an alternate rule
  // with a single choice does not turn into a single rule. One input without any output counts as
  // multiple.
  if (in == 1) return IsAlternate() ? sitAlternate : out == 1 ? sitSingle : sitMultiple;
  return out == 1 ? sitLigature : sitInvalid;
}

// The bool has no effect here. Null entries are skipped, and a class that stands on both sides is
// referenced once for each place.
void TGSUBSimpleItem::ReferenceClasses(bool) {
  for (const TGlyphClassReferenceList* l : {&fInput, &fOutput})
    for (TGlyphClass* c : *l)
      if (c) c->Reference();
}

// ---- the item list ----

TGSUBSimpleItem& TGSUBSimpleList::Items(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) throw EListError(Format("List index out of bounds (%d)", {aIndex}));
  return *fItems[static_cast<size_t>(aIndex)];
}

TGSUBSimpleItem& TGSUBSimpleList::Add() {
  Add(std::make_unique<TGSUBSimpleItem>(fFeatureSet));
  // The number is the rule's own position and so not negative: the new rule counts as live and not
  // as a marked duplicate.
  fItems.back()->fItemIndex = Count() - 1;
  return *fItems.back();
}

void TGSUBSimpleList::Add(std::unique_ptr<TGSUBSimpleItem> aItem) {
  fItems.push_back(std::move(aItem));
  // Changed() has to follow every edit of the vector. The subtables' glyph index stores item
  // positions and is rebuilt only when Generation() differs, so a missed call could leave it
  // pointing at the wrong rules.
  Changed();
}

void TGSUBSimpleList::Insert(int32_t aIndex, std::unique_ptr<TGSUBSimpleItem> aItem) {
  // An index below 0 inserts at the front and one past the end appends. The item's fItemIndex
  // stays as it came, so it need not equal the position until NumberItems runs.
  fItems.insert(fItems.begin() + std::clamp<int32_t>(aIndex, 0, Count()), std::move(aItem));
  Changed();
}

// Ownership passes to the caller, and dropping the result deletes the rule. Every later rule moves
// down by one, which is why the loops that extract in this code walk from the end to the start.
std::unique_ptr<TGSUBSimpleItem> TGSUBSimpleList::Extract(int32_t aIndex) {
  Items(aIndex);  // the index error outside the list
  auto item = std::move(fItems[static_cast<size_t>(aIndex)]);
  fItems.erase(fItems.begin() + aIndex);
  Changed();
  return item;
}

void TGSUBSimpleList::Clear() {
  fItems.clear();
  Changed();
}

TGSUBSimpleItemType TGSUBSimpleList::GetItemType() const {
  // The types are folded two at a time: kMerge[t][next] is the type of both together. Row 0 holds
  // only zeros, so once two types do not go together the result stays 0 and the loop can stop.
  // Types 1 and 2 give 2; a following 4 gives kMerge[2][4] = 0.
  static constexpr uint8_t kMerge[5][5] = {{0, 0, 0, 0, 0}, {0, 1, 2, 0, 4}, {0, 2, 2, 0, 0}, {0, 0, 0, 3, 0}, {0, 4, 0, 0, 4}};
  if (fItems.empty()) return sitInvalid;
  uint8_t t = fItems.front()->ItemType();
  for (size_t i = 1; i < fItems.size() && t != 0; ++i) t = kMerge[t][fItems[i]->ItemType()];
  return static_cast<TGSUBSimpleItemType>(t);
}

bool TGSUBSimpleList::InputExists(const TGSUBSimpleItem& aItem) const {
  return std::any_of(fItems.begin(), fItems.end(), [&](const auto& i) { return i->MatchesInput(aItem); });
}

void TGSUBSimpleList::AssignFrom(const TGSUBSimpleList& aItems) {
  // Without this test Clear() would empty the source before it is read.
  if (&aItems == this) return;
  Clear();
  for (const auto& from : aItems) {
    // Only the two class lists are copied. The alternate flag and the duplicate mark are not, so
    // TAbstractGSUBSimpleLookupSub::AssignQS14 sets both again after this call.
    TGSUBSimpleItem& item = Add();
    item.Input().AssignQS14(from->Input());
    item.Output().AssignQS14(from->Output());
  }
}

// The items are appended to what the list already holds; a caller that wants a replacement clears
// first. The source ends up empty.
void TGSUBSimpleList::AssignMove(TGSUBSimpleList& aItems) {
  if (&aItems == this) return;
  for (auto& item : aItems.fItems) fItems.push_back(std::move(item));
  // The source's pointers are null after the moves, and its other methods dereference them without
  // a test, so they have to go.
  aItems.fItems.clear();
  aItems.Changed();
  Changed();
}

// Splits a rule into rules with one glyph for each input position, without touching the rule
// itself. The input classes [A B] and [C] with the output class [X Y] give A C to X and B C to Y;
// with the output [X] both give X. The list stays empty when there is nothing to split, so callers
// must look at the rule itself as well.
void TGSUBSimpleList::BuildFlattened(const TGSUBSimpleItem& aItem) {
  Clear();
  const TGlyphClassReferenceList &in = aItem.Input(), &out = aItem.Output();
  if (in.IsEmpty() || out.IsEmpty() || aItem.HasInvalidReference()) return;
  int64_t a = 1, b = 1;
  int32_t many = 0;
  for (const TGlyphClass* c : in) a *= c->Count();
  for (const TGlyphClass* c : out) b *= c->Count(), many += c->Count() > 1;
  // Two output classes with several glyphs leave no single way to pair them with the inputs, a
  // rule with one glyph everywhere is flat already, and an empty input class (a == 0) yields no
  // combination.
  if (many > 1 || (a == 1 && b == 1) || a == 0) return;
  std::vector<int32_t> at(static_cast<size_t>(in.Count()), 0);  // the combination, first position slowest
  int32_t running = 0;
  TGlyphClassList& classes = fFeatureSet->GlyphClasses();
  for (int64_t n = 0; n < a; ++n) {
    auto item = std::make_unique<TGSUBSimpleItem>(fFeatureSet);
    item->SetAlternate(aItem.IsAlternate());
    for (int32_t k = 0; k < in.Count(); ++k) {
      TGlyphClass* c = classes.ForceByGlyph(in[k]->Glyphs()[static_cast<size_t>(at[static_cast<size_t>(k)])]);
      // The deletion flags have to be up to date before the callers ask the flat rules for
      // Deleting() and HasGlyphsDeleting().
      c->CalculateClassDeletionFlags();
      item->Input().Add(c);
    }
    for (const TGlyphClass* c : out) {
      // When there are as many input combinations as output glyphs, the n-th combination takes the
      // n-th glyph; otherwise each combination takes the first glyph.
      const size_t pick = a == b ? static_cast<size_t>(running) : 0;
      if (pick >= c->Glyphs().size()) continue;
      // The output side's flags as well: a rule that would produce a glyph that goes goes too.
      TGlyphClass* made = classes.ForceByGlyph(c->Glyphs()[pick]);
      made->CalculateClassDeletionFlags();
      item->Output().Add(made);
    }
    if (a == b) ++running;
    fItems.push_back(std::move(item));
    // Counts like an odometer from the last position: input classes of 2 and 3 glyphs run through
    // 00, 01, 02, 10, 11, 12.
    for (int32_t k = in.Count() - 1; k >= 0; --k) {  // the next combination
      if (++at[static_cast<size_t>(k)] < in[k]->Count()) break;
      at[static_cast<size_t>(k)] = 0;
    }
  }
  Changed();
}

int32_t TGSUBSimpleList::Deleting() const {
  return static_cast<int32_t>(std::count_if(fItems.begin(), fItems.end(), [](const auto& i) { return i->Deleting(); }));
}

void TGSUBSimpleList::RemoveDeletingItems() {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (fItems[static_cast<size_t>(i)]->HasGlyphsDeleting()) Extract(i);
}

// Replaces every rule that uses a glyph marked for deletion by those of its flat rules that do
// not. With B going, [A B C] to [X Y Z] becomes A to X and C to Z at the same place. A rule that
// was flat already has an empty flat list and simply disappears. The undo record has to be written
// before this runs.
void TGSUBSimpleList::DeleteMarkedGlyphs() {
  TGSUBSimpleList flat(fFeatureSet);
  for (int32_t i = Count() - 1; i >= 0; --i) {
    // This reference dies when the rule is extracted further down and must not be used after that.
    const TGSUBSimpleItem& item = Items(i);
    flat.BuildFlattened(item);
    if (flat.Deleting() == 0 && !item.HasGlyphsDeleting()) continue;
    flat.RemoveDeletingItems();
    // The surviving rules take the item's place, where the undo record looks for them.
    Extract(i);
    // The flat rules are taken from the end and all inserted at i, so each one pushes the earlier
    // ones back and they finish in their flat order. Going through the list from its end keeps the
    // lower positions valid.
    for (int32_t k = flat.Count() - 1; k >= 0; --k) Insert(i, flat.Extract(k));
  }
}

void TGSUBSimpleList::NumberItems() {
  for (size_t i = 0; i < fItems.size(); ++i) fItems[i]->fItemIndex = static_cast<int32_t>(i);
  Changed();  // duplicates are no longer marked
}

// Relies on the marks of the last sort. Rules edited after that sort are judged by an outdated
// mark, so sorting and deleting belong together.
void TGSUBSimpleList::DeleteDuplicates() {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (fItems[static_cast<size_t>(i)]->fItemIndex == -1) Extract(i);
}

// The rules must have been numbered just before this: a -1 left from an earlier sort would make
// DeleteDuplicates drop a rule that no longer repeats anything.
void TGSUBSimpleList::PrepareForFontSave() {
  SortByGlyphIndex();
  DeleteDuplicates();
}

void TGSUBSimpleList::ReferenceClasses(bool aIncludeSingle) {
  for (const auto& item : fItems) item->ReferenceClasses(aIncludeSingle);
}

void TGSUBSimpleList::RemoveInvalidItems() {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (fItems[static_cast<size_t>(i)]->HasInvalidReference()) Extract(i);
}

void TGSUBSimpleList::SaveToProjectStream(TStream& aStream) const {
  // The count goes first because LoadFromProjectStream checks it against the bytes that remain
  // before it reads a record.
  WriteInteger(aStream, Count());
  for (const auto& item : fItems) item->SaveToProjectStreamQS14(aStream);
}

void TGSUBSimpleList::LoadFromProjectStream(TStream& aStream, int32_t aVersion) {
  // The wrapper is given the message for a stream that ends too early. Loaded rules are appended
  // to the list; clearing it is the caller's part.
  TExactReadStream in(aStream, "Feature set stream: truncated");
  const int32_t n = ReadInteger(in);
  // Each record takes at least its four Int32 counts: a count the stream cannot hold is refused
  // before anything is read.
  if (n > 0 && static_cast<int64_t>(n) * 16 > RemainingBytes(in))
    throw EReadError(Format("Feature set stream: %d records do not fit in the stream", {n}));
  // A negative count passes the check above and loads nothing, as the loop does not start.
  for (int32_t i = 0; i < n; ++i) {
    auto item = std::make_unique<TGSUBSimpleItem>(fFeatureSet);
    item->LoadFromProjectStreamQS13(in, aVersion);
    Add(std::move(item));
  }
}

// Records, for each rule that DeleteMarkedGlyphs is about to change, its position, the number of
// flat rules that will take its place and the whole rule. Rule 1 with three flat rules, one of
// them going, gives 1, 2 and the rule. The positions ascend, and the loading side depends on that.
void TGSUBSimpleList::SaveToUndoStreamGlyphsDel(TStream& aStream) {
  const int64_t at = aStream.Position();
  // A placeholder: the number of records is known only after the loop, which is why the stream has
  // to allow going back.
  WriteInteger(aStream, 0);
  int32_t records = 0;
  TGSUBSimpleList flat(fFeatureSet);
  for (int32_t i = 0; i < Count(); ++i) {
    TGSUBSimpleItem& item = Items(i);
    flat.BuildFlattened(item);
    const int32_t deleting = flat.Deleting();
    if (deleting == 0 && !item.HasGlyphsDeleting()) continue;
    item.SetFlags(item.Flags() | sifMarkedForDeletion);
    WriteInteger(aStream, i);
    // This is 0 for a rule that was flat already, since its flat list is empty; undoing then only
    // inserts.
    WriteInteger(aStream, flat.Count() - deleting);
    item.SaveToProjectStreamQS14(aStream);
    ++records;
  }
  const int64_t end = aStream.Position();
  aStream.SetPosition(at);
  WriteInteger(aStream, records);
  // Back to the end, so that whatever the caller writes next follows the records instead of
  // overwriting them.
  aStream.SetPosition(end);
}

// Reverses DeleteMarkedGlyphs record by record: the survivors at the recorded position are removed
// and the whole rule is put back. Since the records ascend, everything before a position has been
// restored when its turn comes, so the recorded position is valid again. For the record 1, 2 and a
// rule, the two rules at 1 go and the old rule is inserted at 1.
void TGSUBSimpleList::LoadFromUndoStreamGlyphsDel(TStream& aStream) {
  TExactReadStream in(aStream, "Feature set undo stream: truncated");
  const int32_t n = ReadInteger(in);
  // A record takes at least 24 bytes: two Int32 values for position and count, and the 16 bytes of
  // the rule's own counts.
  if (n > 0 && static_cast<int64_t>(n) * 24 > RemainingBytes(in))
    throw EReadError(Format("Feature set stream: %d records do not fit in the stream", {n}));
  for (int32_t i = 0; i < n; ++i) {
    // The declarators are evaluated from left to right, so the position is read before the count,
    // in the order they were written.
    const int32_t at = ReadInteger(in), replaced = ReadInteger(in);
    // A position equal to Count() is valid: the last rule may have left no survivor, and it then
    // goes back at the end.
    if (at < 0 || at > Count()) fFeatureSet->RaiseError("Undo/Redo stream error: Pair index out of bounds (%d)", {at});
    for (int32_t k = 0; k < replaced && at < Count(); ++k) Extract(at);
    auto item = std::make_unique<TGSUBSimpleItem>(fFeatureSet);
    // The records carry no version of their own, so they are read as the current one; they are not
    // meant to be kept beyond the running program's format.
    item->LoadFromProjectStreamQS13(in, kFeatureSetStreamVersion);
    Insert(at, std::move(item));
  }
}

// Each occurrence counts: a glyph used in three input classes adds three to its script, so the
// result weighs usage and not distinct glyphs.
uint32_t TGSUBSimpleList::GetBestInputScript() const {
  TScriptCountList counts;
  for (const auto& item : fItems)
    for (const TGlyphClass* c : item->Input())
      if (c)
        for (const TLayoutGlyph* g : c->Glyphs()) counts.AddScript(g->GetScript());
  return counts.MostPopularScript();
}

// ---- the subtable ----

TGSUBSimpleItem& TAbstractGSUBSimpleLookupSub::AddItem() { return fItems.Add(); }

void TAbstractGSUBSimpleLookupSub::SaveToProjectStreamQS14(TStream& aStream) { SaveSubTableToProjectStream(*this, aStream); }

void TAbstractGSUBSimpleLookupSub::LoadFromProjectStreamQS13(TStream& aStream, int32_t aVersion) {
  // The stream is read into a scratch subtable of the same kind, so an exception half way leaves
  // this one as it was. Without a parent, or when the parent makes another kind, there is no
  // scratch and the data is loaded straight into this subtable.
  std::unique_ptr<TAbstractFeatureSetLookupSub> made = Parent() ? Parent()->CreateSubTable() : nullptr;
  auto* scratch = dynamic_cast<TAbstractGSUBSimpleLookupSub*>(made.get());
  if (!scratch) return LoadSubTableFromProjectStream(*this, aStream, aVersion);
  LoadSubTableFromProjectStream(*scratch, aStream, aVersion);
  // Reached only after the whole stream has been read. Clearing has to come before AssignMove,
  // which appends.
  Clear();
  SetName(scratch->Name());
  SetComment(scratch->Comment());
  SetInternalFlags(scratch->InternalFlags());
  fItems.AssignMove(scratch->fItems);
}

void TAbstractGSUBSimpleLookupSub::LoadFromUndoStream(TStream& aStream) {
  fItems.LoadFromUndoStreamGlyphsDel(aStream);
  // The rules put back are new items, so the flag that tells an alternate rule from a multiple one
  // in ItemType() is set again.
  MarkAlternateItems();
}

void TAbstractGSUBSimpleLookupSub::MarkAlternateItems() {
  // The test is on the object's own type, so calls from shared code do nothing for the other
  // kinds.
  if (!dynamic_cast<TGSUBAlternateLookupSub*>(this)) return;
  for (const auto& item : fItems) item->SetAlternate(true);
}

TGlyphClass* TAbstractGSUBSimpleLookupSub::ClassOfId(uint16_t aGlyphId) { return FeatureSet()->GlyphClasses().ForceByGlyphId(aGlyphId); }

// Each output id becomes a position of its own: the outputs {5, 6} give a rule that produces two
// glyphs, not one class of two glyphs to choose from.
TGSUBSimpleItem& TAbstractGSUBSimpleLookupSub::AddGlyphItem(uint16_t aInput, const std::vector<uint16_t>& aOutputs) {
  TGSUBSimpleItem& item = AddItem();
  item.Input().Add(ClassOfId(aInput));
  for (uint16_t o : aOutputs) item.Output().Add(ClassOfId(o));
  return item;
}

// Adds up the glyphs of the first input classes over all rules. A glyph that starts several rules
// is counted once for each, and marked duplicates count too.
int32_t TAbstractGSUBSimpleLookupSub::FirstInputGlyphCount() const {
  int32_t n = 0;
  for (const auto& item : fItems)
    if (!item->Input().IsEmpty()) n += item->Input().Items(0)->Count();
  return n;
}

int32_t TAbstractGSUBSimpleLookupSub::GetContextInputCount() const {
  // The first rule speaks for the whole subtable, so an empty one has no answer and is an error.
  if (fItems.IsEmpty()) RaiseError("GetContextInputCount: No input items!");
  return fItems.Items(0).Input().Count();
}

int32_t TGSUBMultipleLookupSub::GetFullItemCount() const {
  int32_t n = 0;
  for (const auto& item : fItems)
    for (const TGlyphClass* c : item->Input())
      if (c) n += c->Count();
  return n;
}

// Counts the ligatures after splitting all classes: input classes of 2 and 3 glyphs are 6 rules. A
// missing or empty class makes the product 0.
int32_t TGSUBLigatureLookupSub::GetFullItemCount() const {
  int64_t n = 0;
  for (const auto& item : fItems) {
    if (item->Input().IsEmpty()) continue;
    int64_t product = 1;
    // Cutting the product at INT32_MAX after each step keeps the next multiplication, by another
    // 32-bit count, within 64 bits.
    for (const TGlyphClass* c : item->Input()) product = std::min<int64_t>(product * (c ? c->Count() : 0), INT32_MAX);
    n += product;
  }
  return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

int32_t TGSUBLigatureLookupSub::GetMaxContext() const {
  int32_t m = 0;
  for (const auto& item : fItems) m = std::max(m, item->Input().Count());
  return m;
}

void TAbstractGSUBSimpleLookupSub::AssignQS14(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetLookupSub::AssignQS14(aSource);
  // A source of another type makes this cast throw std::bad_cast; by then the base class part has
  // been assigned already.
  const auto& src = dynamic_cast<const TAbstractGSUBSimpleLookupSub&>(aSource);
  fItems.AssignFrom(src.fItems);
  // A duplicate stays marked, so that the copy substitutes and is written as the source does (an
  // unmarked later duplicate would win).
  for (int32_t i = 0; i < Count(); ++i) Items(i).fItemIndex = src.Items(i).fItemIndex;
  // The items' flags are not copied; the rules of an alternate subtable are alternate rules.
  MarkAlternateItems();
}

// Rules are compared place by place, so the same rules in another order do not match. A subtable
// does not match itself, and one without a parent matches nothing, because the lookup kinds cannot
// be compared.
bool TAbstractGSUBSimpleLookupSub::Matches(const TAbstractFeatureSetLookupSub* aSubTable) const {
  if (aSubTable == this) return false;
  const auto* other = dynamic_cast<const TAbstractGSUBSimpleLookupSub*>(aSubTable);
  if (!other || !Parent() || !other->Parent() || Parent()->GetLookupKind() != other->Parent()->GetLookupKind()) return false;
  if (Count() != other->Count()) return false;
  for (int32_t i = 0; i < Count(); ++i) {
    if (!Items(i).Matches(other->Items(i))) return false;
  }
  return true;
}

// Gathers each glyph once into aClass, which may hold glyphs already. Rules with fewer positions
// than aIndex asks for are passed over, and a negative index adds nothing.
bool TAbstractGSUBSimpleLookupSub::CollectInputGlyphs(int32_t aIndex, TGlyphClass& aClass) {
  for (const auto& item : fItems)
    if (aIndex >= 0 && item->Input().Count() > aIndex)
      if (const TGlyphClass* c = item->Input().Items(aIndex))
        for (TLayoutGlyph* g : c->Glyphs()) aClass.AddUniqueByGlyph(g);
  return true;
}

namespace {

bool ListHolds(const TGlyphClassReferenceList& aList, const TGlyphClass* aClass) {
  // The same class object is looked for, not a class with equal glyphs.
  return std::find(aList.begin(), aList.end(), aClass) != aList.end();
}

// Every class of the item is there and holds a glyph.
bool AllClassesFilled(const TGSUBSimpleItem& aItem) {
  for (const TGlyphClassReferenceList* l : {&aItem.Input(), &aItem.Output()})
    for (const TGlyphClass* c : *l)
      if (!c || c->Count() == 0) return false;
  return true;
}

// The number of combinations of the classes' glyphs; aCap when it reaches aCap.
int64_t ProductOf(const TGlyphClassReferenceList& aList, int64_t aCap) {
  int64_t product = 1;
  for (const TGlyphClass* c : aList) {
    product *= c ? c->Count() : 0;
    // Checking after each factor keeps the product far from overflow. It also means that an empty
    // class makes the result 0 only if the cap was not reached before it. An empty list gives 1.
    if (product >= aCap) return aCap;
  }
  return product;
}

// The most rules one ligature item is exploded into (the writer's limit as well).
constexpr int64_t kMaxExplodedRules = 1 << 20;

}  // namespace

void TAbstractGSUBSimpleLookupSub::ReferenceClasses(bool aIncludeSingle) { fItems.ReferenceClasses(aIncludeSingle); }

// A rule goes as a whole as soon as one of its positions uses the class, since it would mean
// something else without that position.
void TAbstractGSUBSimpleLookupSub::RemoveClass(TGlyphClass* aClass) {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (ListHolds(Items(i).Input(), aClass) || ListHolds(Items(i).Output(), aClass)) ExtractItem(i);
}

void TAbstractGSUBSimpleLookupSub::RemoveInvalidItems() { fItems.RemoveInvalidItems(); }

void TAbstractGSUBSimpleLookupSub::ExplodeItem(int32_t aIndex) {
  // An item with a missing or empty class has no glyph to stand for it: it stays as it is.
  if (!AllClassesFilled(Items(aIndex))) return;
  // The rule is taken out before its replacements go in; the local pointer keeps its class lists
  // readable until the end.
  std::unique_ptr<TGSUBSimpleItem> item = ExtractItem(aIndex);
  auto manyGlyphs = [](const TGlyphClassReferenceList& aList, int32_t& aLast) {
    int32_t n = 0;
    aLast = -1;
    for (int32_t i = 0; i < aList.Count(); ++i)
      if (aList.Items(i)->Count() > 1) ++n, aLast = i;
    return n;
  };
  int32_t lastIn = -1, lastOut = -1;
  // Counts the classes with more than one glyph on each side and remembers the place of the last.
  // With at most one on a side, that is the class the new rules step through, while the other
  // positions keep their first glyph.
  const int32_t manyIn = manyGlyphs(item->Input(), lastIn), manyOut = manyGlyphs(item->Output(), lastOut);
  int32_t n = 1;
  // Sets the number of rules to make. With a class on both sides the glyphs are paired up to the
  // shorter one: 3 inputs and 2 outputs give 2 rules. With a class on one side only, each of its
  // glyphs gets a rule.
  if (manyIn <= 1 && manyOut <= 1 && (manyIn == 1 || manyOut == 1)) {
    if (manyIn == 1 && manyOut == 1)
      n = std::min(item->Input().Items(lastIn)->Count(), item->Output().Items(lastOut)->Count());
    else
      n = manyIn == 1 ? item->Input().Items(lastIn)->Count() : item->Output().Items(lastOut)->Count();
  }
  TGlyphClassList& classes = FeatureSet()->GlyphClasses();
  auto fill = [&](TGlyphClassReferenceList& aTo, const TGlyphClassReferenceList& aFrom, int32_t aLast, int32_t aGlyph) {
    for (int32_t i = 0; i < aFrom.Count(); ++i)
      aTo.Add(classes.ForceByGlyph(aFrom.Items(i)->Glyphs()[static_cast<size_t>(i == aLast ? aGlyph : 0)]));
  };
  for (int32_t l = 0; l < n; ++l) {
    auto made = std::make_unique<TGSUBSimpleItem>(FeatureSet());
    fill(made->Input(), item->Input(), lastIn, l);
    fill(made->Output(), item->Output(), lastOut, l);
    made->SetAlternate(item->IsAlternate());
    // Every rule goes in at the same place, so the last pair ends up in front: A to X, B to Y
    // finishes as B to Y, A to X.
    InsertItem(aIndex, std::move(made));
  }
}

// Splits a rule only when exactly one output class has several glyphs and as many as the input
// class. [a b] to [x y] [z] becomes a to x z and b to y z. Otherwise there is no clear pairing and
// the rule stays whole.
void TGSUBMultipleLookupSub::ExplodeItem(int32_t aIndex) {
  const TGSUBSimpleItem& at = Items(aIndex);
  if (at.Input().Count() != 1 || !AllClassesFilled(at)) return;
  const int32_t n = at.Input().Items(0)->Count();
  if (n < 2) return;
  int32_t many = 0;
  for (const TGlyphClass* c : at.Output())
    if (c->Count() > 1) {
      // A differing count is refused before the rule is extracted, so the list is still untouched.
      if (c->Count() != n) return;
      ++many;
    }
  if (many != 1) return;
  std::unique_ptr<TGSUBSimpleItem> item = ExtractItem(aIndex);
  TGlyphClassList& classes = FeatureSet()->GlyphClasses();
  // Counting down while inserting at one place leaves the new rules in the order of the input
  // class.
  for (int32_t k = n - 1; k >= 0; --k) {
    auto made = std::make_unique<TGSUBSimpleItem>(FeatureSet());
    made->Input().Add(classes.ForceByGlyph(item->Input().Items(0)->Glyphs()[static_cast<size_t>(k)]));
    for (const TGlyphClass* c : item->Output())
      made->Output().Add(classes.ForceByGlyph(c->Glyphs()[static_cast<size_t>(c->Count() > 1 ? k : 0)]));
    InsertItem(aIndex, std::move(made));
  }
}

// Makes one rule for each combination of the input glyphs. The inputs [f g] [i j] with the output
// [1 2 3 4] give f i to 1, f j to 2, g i to 3 and g j to 4; with another number of output glyphs
// all of them produce the first.
void TGSUBLigatureLookupSub::ExplodeItem(int32_t aIndex) {
  const TGSUBSimpleItem& at = Items(aIndex);
  if (at.Input().IsEmpty() || at.Output().IsEmpty() || !AllClassesFilled(at)) return;
  // The cap is one above the limit, so exactly at the limit and beyond it can still be told apart.
  const int64_t a = ProductOf(at.Input(), kMaxExplodedRules + 1);
  // Past the writer's limit the item stays whole: the writer refuses it with its own message.
  if (a < 2 || a > kMaxExplodedRules) return;
  std::unique_ptr<TGSUBSimpleItem> item = ExtractItem(aIndex);
  const TGlyphClass& out = *item->Output().Items(0);
  const int32_t n = item->Input().Count();
  TGlyphClassList& classes = FeatureSet()->GlyphClasses();
  std::vector<int32_t> pos(static_cast<size_t>(n), 0);
  for (int64_t running = 0; running < a; ++running) {
    auto made = std::make_unique<TGSUBSimpleItem>(FeatureSet());
    for (int32_t j = 0; j < n; ++j)
      made->Input().Add(classes.ForceByGlyph(item->Input().Items(j)->Glyphs()[static_cast<size_t>(pos[static_cast<size_t>(j)])]));
    made->Output().Add(classes.ForceByGlyph(out.Glyphs()[static_cast<size_t>(a == out.Count() ? running : 0)]));
    // Later combinations land in front of earlier ones. That order does not last on the way to a
    // font, because the save preparation sorts after exploding.
    InsertItem(aIndex, std::move(made));
    // The last position varies fastest.
    for (int32_t j = n - 1; j >= 0; --j) {
      if (++pos[static_cast<size_t>(j)] < item->Input().Items(j)->Count()) break;
      pos[static_cast<size_t>(j)] = 0;
    }
  }
}

void TAbstractGSUBSimpleLookupSub::ExplodeAll() {
  // From the end, so that the rules made from one item lie above i and are not exploded again, and
  // the items still to come keep their places.
  for (int32_t i = Count() - 1; i >= 0; --i) ExplodeItem(i);
}

void TAbstractGSUBSimpleLookupSub::BreakClass(TGlyphClass* aClass) {
  // Count() is read anew in each round, since exploding an item lengthens the list while the loop
  // runs.
  for (int32_t i = 0; i < Count(); ++i) {
    const TGSUBSimpleItem& item = Items(i);
    if (ListHolds(item.Input(), aClass) || ListHolds(item.Output(), aClass)) ExplodeItem(i);
  }
}

// The order matters: the classes are dealt with first as that can change the rules, then numbering
// wipes the old duplicate marks, and only then do sorting and deleting judge the rules as they
// will be written.
void TAbstractGSUBSimpleLookupSub::PrepareForFontSave() {
  ProcessReferencedClasses();
  fItems.NumberItems();
  fItems.PrepareForFontSave();
}

void TGSUBLigatureLookupSub::PrepareForFontSave() {
  // Splitting comes before the sort because the sort key looks at the first glyph of each class
  // only; with one glyph in each class it covers the whole input.
  ExplodeAll();
  fItems.NumberItems();
  fItems.PrepareForFontSave();
}

void TAbstractGSUBSimpleLookupSub::AutoClass() {
  ProcessReferencedClasses();
  // AfterAutoClass looks for runs among neighbouring rules, so they have to be in glyph order and
  // free of duplicates by then. The second sort restores order and marks after rules were merged.
  SortItems();
  DeleteDuplicates();
  AfterAutoClass();
  SortItems();
}

// Adds up the glyph combinations of all rules and refuses more than 65535, the largest 16-bit
// count. When both sides are over, the input total is the one reported.
void TAbstractGSUBSimpleLookupSub::CheckRanges() {
  int64_t in = 0, out = 0;
  for (const auto& item : fItems) {
    // The cap on each product keeps the sum within 64 bits for any list with fewer than 2^23
    // rules.
    if (!item->Input().IsEmpty()) in += ProductOf(item->Input(), int64_t{1} << 40);
    if (!item->Output().IsEmpty()) out += ProductOf(item->Output(), int64_t{1} << 40);
  }
  const int64_t over = in > 65535 ? in : out > 65535 ? out : 0;
  if (over > 0) RaiseError("Lookup %s subtable %s has too many input items (%d)", {Parent()->DisplayName(), DisplayName(), over});
}

int32_t TAbstractGSUBSimpleLookupSub::GetSplitIndex() const {
  int64_t size = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    const TGSUBSimpleItem& item = Items(i);
    // An estimate of the written size: one 16-bit word for each class position and two more for
    // each rule. Three inputs and one output take (3 + 1 + 2) * 2 = 12 bytes. With such rules
    // only, number 5416 brings the sum to 65004, so 5416 is returned and becomes the first to
    // move.
    size += (item.Input().Count() + item.Output().Count() + 2) * 2;
    if (size > 65000) return i;
  }
  return -1;
}

void TAbstractGSUBSimpleLookupSub::SplitForSave() {
  if (fItems.IsEmpty()) return;
  const int32_t at = GetSplitIndex();
  // A first item that alone passes the limit stays: moving every item would divide nothing.
  if (at <= 0) return;
  TAbstractFeatureSetLookupSub* made = InsertSubTableAfter();
  MoveItemsTo(*made, at);
  // The moved rules are numbered and sorted again in their new subtable, so its marks do not
  // depend on the rules left behind.
  made->PrepareForFontSave();
}

// Finds the cut closest to the middle that leaves all entries of each glyph on one side. For
// entries starting with A A B B C the cuts 2 and 4 qualify and 2 is returned. A cut at k means
// that entries 0 to k - 1 come before it; -1 means that every cut would part some glyph's entries,
// or that there are fewer than two.
int32_t DividingIndex(int32_t aCount, const std::function<const TGlyphClass*(int32_t)>& aClassOf) {
  if (aCount < 2) return -1;
  std::unordered_map<int32_t, std::pair<int32_t, int32_t>> span;  // glyph: its first and last entry
  for (int32_t i = 0; i < aCount; ++i)
    if (const TGlyphClass* c = aClassOf(i))
      for (const TLayoutGlyph* g : c->Glyphs()) {
        auto [it, fresh] = span.emplace(g->GlyphIndex(), std::make_pair(i, i));
        // Entries are visited in ascending order, so the latest one seen is the end of the span.
        if (!fresh) it->second.second = i;
      }
  std::vector<int32_t> opens(static_cast<size_t>(aCount) + 1, 0);
  // Adds 1 at the first cut that would part the glyph and takes it off after the last. A glyph in
  // entries 2 to 5 blocks the cuts 3, 4 and 5. The running sum below is then the number of glyphs
  // that a cut would part.
  for (const auto& [g, s] : span)
    if (s.first < s.second) ++opens[static_cast<size_t>(s.first) + 1], --opens[static_cast<size_t>(s.second) + 1];
  std::vector<bool> divides(static_cast<size_t>(aCount) + 1, false);
  for (int32_t k = 1, open = 0; k < aCount; ++k) {
    open += opens[static_cast<size_t>(k)];
    divides[static_cast<size_t>(k)] = open == 0;
  }
  // Works outwards from the middle, upper neighbour first: with 6 entries it tries 3, 4, 2, 5, 1.
  for (int32_t d = 0; d < aCount; ++d)
    for (const int32_t k : {aCount / 2 + d, aCount / 2 - d})
      if (k >= 1 && k < aCount && divides[static_cast<size_t>(k)]) return k;
  return -1;
}

int32_t TAbstractGSUBSimpleLookupSub::GetHalfSplitIndex() {
  return DividingIndex(Count(), [&](int32_t i) -> const TGlyphClass* {
    const TGSUBSimpleItem& item = Items(i);
    // A rule without input has no glyph to keep together, so it forbids no cut.
    return item.Input().IsEmpty() ? nullptr : item.Input().Items(0);
  });
}

void TAbstractGSUBSimpleLookupSub::MoveItemsTo(TAbstractFeatureSetLookupSub& aSubTable, int32_t aIndex) {
  fItems.MoveItemsTo(dynamic_cast<TAbstractGSUBSimpleLookupSub&>(aSubTable).fItems, aIndex);
}

void TGSUBSimpleList::MoveItemsTo(TGSUBSimpleList& aTarget, int32_t aIndex) {
  const int32_t from = std::clamp<int32_t>(aIndex, 0, Count());
  for (int32_t i = from; i < Count(); ++i) aTarget.fItems.push_back(std::move(fItems[static_cast<size_t>(i)]));
  // Cuts off the null pointers that the moves left behind.
  fItems.resize(static_cast<size_t>(from));
  Changed();
  aTarget.Changed();
}

void TAbstractGSUBSimpleLookupSub::Clear() { fItems.Clear(); }

void TAbstractGSUBSimpleLookupSub::SortItems() {
  // Renumbering unmarks all rules, so the sort that follows marks only those that repeat another
  // now.
  fItems.NumberItems();
  fItems.SortByGlyphIndex();
}

void TGSUBSimpleList::SortByGlyphIndex() {
  // A stable sort by content and original position; duplicates are marked afterwards in one pass.
  // Equal rules keep their order, the rule that stays in front of the ones marked -1, instead of
  // being ordered by fItemIndex, which would put a marked rule (-1) before the rule it repeats:
  // the next sort numbers the rules again (SortItems, the save preparation), and neither the marks
  // nor the numbers are part of the project record, so the marked rule would then come first, be
  // kept, and the rule that won would be dropped.
  // A rule without input (a font's Ligature of no components reads as one, a rule just added in the
  // editor has none yet) sorts before the others instead of failing the sort: the reader sorts every
  // subtable it reads and drops one whose sort fails, so an error here would lose every other
  // ligature of that subtable.
  auto key = [](const TGSUBSimpleItem& a, const TGSUBSimpleItem& b) {
    // Three-way comparison by input alone; outputs play no part, and each class is represented by
    // its first glyph. Rules with the same first glyph are ordered longest input first, because
    // applying a ligature takes the first rule that matches: f f i has to be tried before f f.
    const int32_t n = a.Input().Count(), m = b.Input().Count();
    if (n == 0 || m == 0) return n < m ? -1 : n > m ? 1 : 0;
    const int32_t fa = FirstGlyphIndex(a.Input(), 0), fb = FirstGlyphIndex(b.Input(), 0);
    if (fa != fb) return fa < fb ? -1 : 1;
    if (n == 1 && m == 1) return 0;
    if (n != m) return n > m ? -1 : 1;
    for (int32_t k = 1; k < n; ++k) {
      const int32_t x = FirstGlyphIndex(a.Input(), k), y = FirstGlyphIndex(b.Input(), k);
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  };
  // The input count and first glyph of every item, taken once: the key above from them, going to
  // the items' classes only for longer inputs that start alike (and for all of it when an item's
  // first class is missing).
  struct TLead {
    int32_t Count;
    int32_t First;
  };
  std::vector<TLead> leads;
  std::vector<const TGSUBSimpleItem*> items;  // in the order before the sort
  leads.reserve(fItems.size());
  items.reserve(fItems.size());
  for (const auto& item : fItems) {
    const int32_t n = item->Input().Count();
    // The lead cannot be taken without a first class. Emptying leads makes its size differ from
    // the list's, which chooses the plain sort below.
    if (n > 0 && !item->Input().Items(0)) {
      leads.clear();
      break;
    }
    // The 0 for a rule without input is never compared, since leadKey deals with a count of 0
    // first.
    leads.push_back({n, n > 0 ? FirstGlyphIndex(item->Input(), 0) : 0});
    items.push_back(item.get());
  }
  if (leads.size() != fItems.size() || fItems.size() < 2) {
    const auto before = [&](const auto& a, const auto& b) { return key(*a, *b) < 0; };
    // Items read from a coverage table are in order already: the sort would leave them as they are.
    if (!std::is_sorted(fItems.begin(), fItems.end(), before)) std::stable_sort(fItems.begin(), fItems.end(), before);
    // Each rule is compared with its direct predecessor by content, not by mark, so of three equal
    // rules the second and the third are both marked. Rules without input compare equal too but
    // are never marked.
    for (size_t i = 1; i < fItems.size(); ++i)
      if (key(*fItems[i - 1], *fItems[i]) == 0 && !fItems[i]->Input().IsEmpty()) fItems[i]->fItemIndex = -1;
    Changed();
    return;
  }
  auto leadKey = [&](uint32_t a, uint32_t b) {
    const TLead &x = leads[a], &y = leads[b];
    if (x.Count == 0 || y.Count == 0) return x.Count < y.Count ? -1 : x.Count > y.Count ? 1 : 0;
    if (x.First != y.First) return x.First < y.First ? -1 : 1;
    if (x.Count == 1 && y.Count == 1) return 0;
    if (x.Count != y.Count) return x.Count > y.Count ? -1 : 1;
    return key(*items[a], *items[b]);
  };
  // Positions are sorted instead of items, because leads and items are addressed by the position
  // before the sort.
  std::vector<uint32_t> order(fItems.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  const auto before = [&](uint32_t a, uint32_t b) { return leadKey(a, b) < 0; };
  // Items read from a coverage table are in order already: the sort would leave them as they are.
  if (!std::is_sorted(order.begin(), order.end(), before)) {
    std::stable_sort(order.begin(), order.end(), before);
    TItems sorted;
    sorted.reserve(fItems.size());
    // Only the owning pointers move, not the items, so the raw pointers in items stay valid for
    // the comparisons that follow.
    for (uint32_t i : order) sorted.push_back(std::move(fItems[i]));
    fItems.swap(sorted);
  }
  // order[i] is the old position of the rule that is now at i, so leads and items are still read
  // by old position while the mark goes on the new one.
  for (size_t i = 1; i < fItems.size(); ++i)
    if (leadKey(order[i - 1], order[i]) == 0 && !fItems[i]->Input().IsEmpty()) fItems[i]->fItemIndex = -1;
  Changed();
}

std::pair<const TAbstractGSUBSimpleLookupSub::TIndexEntry*, const TAbstractGSUBSimpleLookupSub::TIndexEntry*> TAbstractGSUBSimpleLookupSub::EntriesOf(
    int32_t aGlyphId) const {
  // Built on first use and again after a change of the list. The pointers returned point into
  // fIndex and hold only until the next rebuild, so rules must not be added or removed while a
  // caller walks them.
  if (fIndexGeneration != fItems.Generation()) {
    fIndex.clear();
    fIndex.reserve(static_cast<size_t>(fItems.Count()));
    for (int32_t i = 0; i < fItems.Count(); ++i) {
      const TGSUBSimpleItem& item = fItems.Items(i);
      if (item.fItemIndex < 0 || item.Input().IsEmpty()) continue;
      const TGlyphList& glyphs = item.Input().Items(0)->Glyphs();
      // The one glyph that must come second, for ruling out ligatures early. It stays -1, meaning
      // no such shortcut, when there is no second position or its class has no glyph or several.
      int32_t second = -1;
      if (item.Input().Count() > 1) {
        const TGlyphClass* c = item.Input().Items(1);
        if (c && c->Count() == 1 && c->Glyphs().front()) second = c->Glyphs().front()->GlyphIndex();
      }
      // One entry for each glyph of the first class, with its place there. Rule 0 on [5 9] and
      // rule 2 on [5] give, as glyph, rule, place: 5 0 0, 5 2 0 and 9 0 1. Asking for glyph 5
      // returns the first two.
      for (size_t p = 0; p < glyphs.size(); ++p)
        fIndex.push_back({glyphs[p]->GlyphIndex(), static_cast<int32_t>(i), static_cast<int32_t>(p), second});
    }
    // Items sorted by their first glyph (as read and sorted) give their entries in order already.
    const auto before = [](const TIndexEntry& a, const TIndexEntry& b) {
      return a.Glyph != b.Glyph ? a.Glyph < b.Glyph : a.Item != b.Item ? a.Item < b.Item : a.Position < b.Position;
    };
    if (!std::is_sorted(fIndex.begin(), fIndex.end(), before)) std::sort(fIndex.begin(), fIndex.end(), before);
    // One entry per glyph and item: its first position.
    fIndex.erase(std::unique(fIndex.begin(), fIndex.end(),
                             [](const TIndexEntry& a, const TIndexEntry& b) { return a.Glyph == b.Glyph && a.Item == b.Item; }),
                 fIndex.end());
    fIndexStart = FirstEntryTable(fIndex, [](const TIndexEntry& aEntry) { return aEntry.Glyph; });
    // Stored last: if building fails with an exception, the old generation remains and the next
    // call builds the index again.
    fIndexGeneration = fItems.Generation();
  }
  const int64_t first = aGlyphId >= 0 ? FirstEntryOf(fIndexStart, aGlyphId, fIndex.size()) : -1;
  // A negative start means the table gave no answer for this glyph, and a binary search finds the
  // place. For a glyph without rules both ends are equal, so the range is empty.
  auto lo = first >= 0 ? fIndex.begin() + first
                       : std::lower_bound(fIndex.begin(), fIndex.end(), aGlyphId, [](const TIndexEntry& e, int32_t g) { return e.Glyph < g; });
  auto hi = lo;
  while (hi != fIndex.end() && hi->Glyph == aGlyphId) ++hi;
  return {fIndex.data() + (lo - fIndex.begin()), fIndex.data() + (hi - fIndex.begin())};
}

bool TAbstractGSUBSimpleLookupSub::AddFirstGlyphs(TGlyphIdSet& aFirst) const {
  // Leaves out the same rules as EntriesOf, marked duplicates and rules without input, so the set
  // agrees with what can apply.
  for (const auto& item : fItems)
    if (item->fItemIndex >= 0 && !item->Input().IsEmpty() && item->Input().Items(0)) item->Input().Items(0)->AddGlyphIdsTo(aFirst);
  return true;
}

bool TAbstractGSUBSimpleLookupSub::BeginApply(IScriptSegment& aSegment, int32_t aIndex, TScriptSegment*& aOut) const {
  aOut = aSegment.AsScriptSegment();
  // aOut is null when the segment is no TScriptSegment, so callers may use it only after a true
  // result. The last line also keeps out glyphs that are not open to substitution.
  if (!aOut || aOut->AtBreakPoint()) return false;
  return aOut->Items(aIndex).IncludeGSUB;
}

std::vector<uint16_t> TAbstractGSUBSimpleLookupSub::ReadCoverageAt(TOpenTypeFeatureFontStream& aStream, int64_t aStart, uint16_t aOffset) {
  // Offsets count from the subtable's start, and the caller is usually in the middle of reading,
  // so the position is put back afterwards. If the offset cannot be reached, the result comes from
  // a coverage table that was never loaded.
  const int64_t back = aStream.Position();
  TOpenTypeCoverageTable coverage(FeatureSet());
  if (SeekTo(aStream, aStart, aOffset)) coverage.LoadFromStream(aStream);
  aStream.SetPosition(back);
  return coverage.Glyphs();
}

std::vector<uint16_t> TAbstractGSUBSimpleLookupSub::ReadFormat1Header(TOpenTypeFeatureFontStream& aStream, int64_t aStart,
                                                                      const char* aFormatError, const char* aCountError,
                                                                      std::vector<uint16_t>& aOffsets) {
  if (ReadUInt16BE(aStream) != 1) RaiseError(aFormatError);
  const uint16_t coverageOffset = ReadUInt16BE(aStream);
  const int64_t count = ReadUInt16BE(aStream);
  aOffsets = ReadWords(aStream, count);
  std::vector<uint16_t> covered = ReadCoverageAt(aStream, aStart, coverageOffset);
  // Callers walk the glyphs and the offsets with one index, so both must have the same length. The
  // offsets read are compared as well, in case the table holds fewer than its count says.
  if (count != static_cast<int64_t>(covered.size()) || aOffsets.size() != covered.size()) RaiseError(aCountError);
  return covered;
}

// ---- single ----

void TGSUBSingleLookupSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  // Taken before the format word, since the coverage offset counts from the first byte of the
  // subtable.
  const int64_t start = aStream.Position();
  const uint16_t format = ReadUInt16BE(aStream);
  if (format != 1 && format != 2) RaiseError("Unknown Single Substitution Table format");
  const uint16_t coverageOffset = ReadUInt16BE(aStream);
  const TLayoutFont& font = FeatureSet()->FontContainer();
  if (format == 1) {
    const int16_t delta = ReadInt16BE(aStream);
    const std::vector<uint16_t> covered = ReadCoverageAt(aStream, start, coverageOffset);
    // The delta is added modulo 65536, as the format defines it.
    auto out = [delta](uint16_t c) { return static_cast<uint16_t>((c + delta) & 0xFFFF); };
    // One or two glyphs become rules of their own; from three on a single rule with an input and
    // an output class holds them all.
    if (covered.size() < 3) {
      for (uint16_t c : covered)
        if (font.ValidGlyphId(c) && font.ValidGlyphId(out(c))) AddGlyphItem(c, {out(c)});
      return;
    }
    TGlyphClassList& classes = FeatureSet()->GlyphClasses();
    auto in = std::make_unique<TGlyphClass>(FeatureSet(), gcsFont), to = std::make_unique<TGlyphClass>(FeatureSet(), gcsFont);
    for (uint16_t c : covered) {
      // Both classes are filled in step, so equal places belong together. A delta of -3 puts glyph
      // 10 and glyph 7 at the same place.
      in->AddGlyphByID(c);
      to->AddGlyphByID(out(c));
    }
    TGSUBSimpleItem& item = AddItem();
    for (auto* cls : {&in, &to}) {
      TGlyphClass* found = nullptr;
      // The class is handed over here, and found is the one to use from now on. A name is made
      // only when the call returns true. The side is told by the address of the pointer, as the
      // pointer itself has been moved from.
      if (classes.ForceByClass(std::move(*cls), found)) classes.CreateUniqueAutoClassName(*found, "SubstClass");
      (cls == &in ? item.Input() : item.Output()).Add(found);
    }
    return;
  }
  const std::vector<uint16_t> substitutes = ReadOffsets(aStream);
  const std::vector<uint16_t> covered = ReadCoverageAt(aStream, start, coverageOffset);
  // Lists of different length are read as far as both go. Pairs with an id that is not valid in
  // the font are left out.
  const size_t n = std::min(substitutes.size(), covered.size());
  for (size_t i = 0; i < n; ++i)
    if (font.ValidGlyphId(covered[i]) && font.ValidGlyphId(substitutes[i])) AddGlyphItem(covered[i], {substitutes[i]});
}

bool TGSUBSingleLookupSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t) {
  TScriptSegment* s = nullptr;
  if (!BeginApply(aSegment, aIndex, s)) return false;
  TShapingGlyph* g = s->GlyphAt(aIndex);
  auto [lo, hi] = EntriesOf(g->GlyphIndex());
  // Goes from the last rule to the first, so a later rule wins over an earlier one for the same
  // glyph. A rule without an output glyph is passed over and the one before it gets its turn.
  for (auto e = hi; e != lo;) {
    --e;
    TGSUBSimpleItem& item = Items(e->Item);
    if (item.Output().IsEmpty()) continue;
    const TGlyphClass& in = *item.Input().Items(0);
    const TGlyphClass& out = *item.Output().Items(0);
    if (out.Count() == 0) continue;
    const int32_t p = e->Position;
    // Takes the output glyph at the input glyph's place, or the first one when there is none at
    // that place: with [A B C] to [X Y], B gives Y and C gives X.
    TLayoutGlyph* o = out.Count() > 1 && p < std::min(in.Count(), out.Count()) ? out.Glyphs()[static_cast<size_t>(p)]
                                                                                : out.Glyphs().front();
    s->StoreSubstitutionSingle(aIndex, ShapingGlyph(o));
    return true;
  }
  return false;
}

bool TGSUBSingleLookupSub::IncludesGlyph(const TLayoutGlyph* aGlyph) const {
  if (!aGlyph) return false;
  auto [lo, hi] = EntriesOf(aGlyph->GlyphIndex());
  return lo != hi;
}

void TGSUBSingleLookupSub::GetFlatList(TFlatItemList& aList) const {
  // Keyed by glyph index: a later rule overwrites an earlier one, the same choice ApplyToRunAt
  // makes, and the result comes out in ascending glyph order.
  std::map<int32_t, TFlatListItem> byGlyph;
  for (int32_t i = 0; i < Count(); ++i) {
    const TGSUBSimpleItem& item = Items(i);
    if (item.fItemIndex < 0 || item.Input().IsEmpty() || item.Output().IsEmpty()) continue;
    const TGlyphClass* in = item.Input().Items(0);
    const TGlyphClass* out = item.Output().Items(0);
    if (!in || !out || out->Count() == 0) continue;
    std::set<int32_t> seen;  // a glyph twice in one class: its first position
    for (int32_t p = 0; p < in->Count(); ++p) {
      TLayoutGlyph* g = in->Glyphs()[static_cast<size_t>(p)];
      if (!seen.insert(g->GlyphIndex()).second) continue;
      TLayoutGlyph* o = out->Count() > 1 && p < std::min(in->Count(), out->Count()) ? out->Glyphs()[static_cast<size_t>(p)]
                                                                                   : out->Glyphs().front();
      byGlyph[g->GlyphIndex()] = {g, o};
    }
  }
  for (const auto& [id, pair] : byGlyph) aList.AddUnique(pair.Left, pair.Right);
}

// The first pair for a left glyph stays and later ones are refused, with glyphs told apart by
// address.
bool TFlatItemList::AddUnique(TLayoutGlyph* aLeft, TLayoutGlyph* aRight) {
  if (!fLefts.insert(aLeft).second) return false;
  fItems.push_back({aLeft, aRight});
  return true;
}

void TFlatItemList::SortByGlyphId() {
  std::stable_sort(fItems.begin(), fItems.end(),
                   [](const TFlatListItem& a, const TFlatListItem& b) { return a.Left->GlyphIndex() < b.Left->GlyphIndex(); });
}

void TFlatItemList::Clear() {
  fItems.clear();
  // The set has to be emptied with the list, or AddUnique would go on refusing glyphs that are no
  // longer listed.
  fLefts.clear();
}

bool TGSUBSingleLookupSub::CanUseDelta(const TFlatItemList& aList) {
  if (aList.size() < 2) return true;
  // The difference is taken modulo 65536, as the delta is applied on reading: 10 to 7 and 5 to 2
  // both give 65533 and can share one delta.
  const auto delta = [](const TFlatListItem& f) { return static_cast<uint16_t>(f.Right->GlyphIndex() - f.Left->GlyphIndex()); };
  const uint16_t first = delta(aList.front());
  return std::all_of(aList.begin(), aList.end(), [&](const TFlatListItem& f) { return delta(f) == first; });
}

bool TGSUBSingleLookupSub::CanUseDelta() const {
  TFlatItemList flat;
  GetFlatList(flat);
  return CanUseDelta(flat);
}

void TGSUBSingleLookupSub::AddCoverage(const TFlatItemList& aList, TOpenTypeCoverageTable& aCoverage) {
  for (const TFlatListItem& f : aList) aCoverage.Add(static_cast<uint16_t>(f.Left->GlyphIndex()));
}

namespace {

// The glyph index of a one-glyph position of a single rule; -1 for anything else (which ends a
// run of rules that can be merged).
int32_t RunGlyphIndex(const TGlyphClassReferenceList& aList) {
  if (aList.Count() != 1 || !aList.Items(0) || aList.Items(0)->Count() != 1) return -1;
  return aList.Items(0)->Glyphs().front()->GlyphIndex();
}

}  // namespace

// Expects sorted rules. The rules 5 to 20, 6 to 21, 7 to 22 and 9 to 30 become one class rule for
// the first three and leave the last alone.
void TGSUBSingleLookupSub::AfterAutoClass() {
  if (Count() < 3) return;
  // From the last rule to the first: a run goes on while the next lower rule's input and output
  // glyph indexes are each one less than those of the rule above it.
  int32_t runEnd = Count() - 1;
  int32_t in = RunGlyphIndex(Items(runEnd).Input()), out = RunGlyphIndex(Items(runEnd).Output());
  // The additional round with i = -1 ends the run that reaches down to the first rule; without it
  // that run would never be merged.
  for (int32_t i = Count() - 2; i >= -1; --i) {
    const int32_t nextIn = i >= 0 ? RunGlyphIndex(Items(i).Input()) : -1;
    const int32_t nextOut = i >= 0 ? RunGlyphIndex(Items(i).Output()) : -1;
    // The tests for more than 0 matter: with an index of 0, one less is -1, which is also what
    // RunGlyphIndex gives for a rule that cannot be merged.
    if (i >= 0 && in > 0 && out > 0 && nextIn == in - 1 && nextOut == out - 1) {
      in = nextIn, out = nextOut;
      continue;
    }
    // The run covers the rules i + 1 to runEnd, so its length is runEnd - i. Merging changes only
    // places above i, and the rules still to be looked at stay where they are.
    if (runEnd - i >= 3) MergeRun(i + 1, runEnd);
    runEnd = i;
    in = nextIn, out = nextOut;
  }
}

// Every rule from aFirst to aLast must have exactly one glyph on each side, which AfterAutoClass
// has checked through RunGlyphIndex.
void TGSUBSingleLookupSub::MergeRun(int32_t aFirst, int32_t aLast) {
  TGlyphClassList& classes = FeatureSet()->GlyphClasses();
  auto input = std::make_unique<TGlyphClass>(FeatureSet(), gcsAuto), output = std::make_unique<TGlyphClass>(FeatureSet(), gcsAuto);
  for (int32_t i = aLast; i >= aFirst; --i) {
    const TGSUBSimpleItem& item = Items(i);
    // Both glyphs are fetched before ExtractItem, which destroys the rule that the reference
    // points to.
    input->AddGlyph(item.Input().Items(0)->Glyphs().front());
    output->AddGlyph(item.Output().Items(0)->Glyphs().front());
    ExtractItem(i);
  }
  auto item = std::make_unique<TGSUBSimpleItem>(FeatureSet());
  for (auto* made : {&input, &output}) {
    // The rules were visited from last to first, so both classes are turned round; doing it to
    // both keeps the pairs at equal places.
    std::reverse((*made)->MutableGlyphs().begin(), (*made)->MutableGlyphs().end());  // ascending
    TGlyphClass* found = nullptr;
    if (classes.ForceByClass(std::move(*made), found)) classes.CreateUniqueAutoClassName(*found, "SingleClass");
    (made == &input ? item->Input() : item->Output()).Add(found);
  }
  InsertItem(aFirst, std::move(item));
}

// Looks for rules that produce the wanted glyph and notes the input glyph at the same place as its
// source. Each rule adds at most one source, and the result tells whether there was any.
bool TGSUBSingleLookupSub::AddGlyphNameData(TGlyphNameData& aGlyphNameData) {
  bool found = false;
  for (const auto& item : fItems) {
    if (item->Input().IsEmpty() || item->Output().IsEmpty()) continue;
    const TGlyphClass* in = item->Input().Items(0);
    const TGlyphClass* out = item->Output().Items(0);
    if (!in || !out) continue;
    const TGlyphList& produced = out->Glyphs();
    // A glyph of the container has its index: the index sorts out the others before their kind.
    const TGlyphContainer* glyph = aGlyphNameData.Glyph;
    // Ends with the shorter class: an output without an input at its place has no source to name.
    for (size_t k = 0; k < produced.size() && k < in->Glyphs().size(); ++k) {
      if ((glyph && produced[k]->GlyphIndex() != glyph->Index()) || ContainerOf(produced[k]) != glyph) continue;
      found = true;
      aGlyphNameData.AddFromSingle().Glyphs.push_back(ContainerOf(in->Glyphs()[k]));
      break;
    }
  }
  return found;
}

void TScriptCountList::AddScript(uint32_t aScript) {
  auto it = std::find_if(fItems.begin(), fItems.end(), [&](const TScriptCount& c) { return c.Script == aScript; });
  if (it == fItems.end()) it = fItems.insert(fItems.end(), TScriptCount{aScript, 0});
  ++it->Count;
}

const TScriptCount* TScriptCountList::FindScript(uint32_t aScript) const {
  auto it = std::find_if(fItems.begin(), fItems.end(), [&](const TScriptCount& c) { return c.Script == aScript; });
  return it == fItems.end() ? nullptr : &*it;
}

// The strict comparison settles a tie in favour of the script that was added first.
uint32_t TScriptCountList::MostPopularScript() const {
  const TScriptCount* best = nullptr;
  for (const TScriptCount& c : fItems)
    if (c.Count > 0 && (!best || c.Count > best->Count)) best = &c;
  return best ? best->Script : ScriptWithoutTag;
}

// Gives each input glyph one entry with its rule and its place in the first class. The last rule
// for a glyph wins, as it does in applying. aNeedOutput decides whether rules without output are
// kept. The entries point at the rules themselves, so the list is of no use once a rule has been
// removed.
void TAbstractGSUBSimpleLookupSub::BuildSequenceFlatList(TFlatItemListMultiple& aList, bool aNeedOutput) const {
  std::map<int32_t, TFlatListItemMultiple> byGlyph;
  for (int32_t i = 0; i < Count(); ++i) {
    const TGSUBSimpleItem& item = Items(i);
    if (item.fItemIndex < 0 || item.Input().IsEmpty() || (aNeedOutput && item.Output().IsEmpty())) continue;
    const TGlyphClass* in = item.Input().Items(0);
    if (!in) continue;
    std::set<int32_t> seen;  // a glyph twice in one class: its first position
    for (int32_t p = 0; p < in->Count(); ++p) {
      TLayoutGlyph* g = in->Glyphs()[static_cast<size_t>(p)];
      if (seen.insert(g->GlyphIndex()).second) byGlyph[g->GlyphIndex()] = {g, &item, p};
    }
  }
  for (const auto& [id, entry] : byGlyph) aList.push_back(entry);
}

// ---- multiple ----

void TGSUBMultipleLookupSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  const int64_t start = aStream.Position();
  std::vector<uint16_t> offsets;
  const std::vector<uint16_t> covered =
      ReadFormat1Header(aStream, start, "ReadSubTableMultiple: Only SubstFormat 1 is supported!",
                        "Expecting coverage table to be the same size as number of Sequences", offsets);
  // The offsets count from the subtable's start. A sequence whose offset cannot be reached is left
  // out, and the other glyphs are still read.
  for (size_t i = 0; i < covered.size(); ++i)
    if (SeekTo(aStream, start, offsets[i])) ReadSequence(aStream, ClassOfId(covered[i]));
}

void TGSUBMultipleLookupSub::ReadSequence(TOpenTypeFeatureFontStream& aStream, TGlyphClass* aInputClass) {
  // The rule is added before its glyphs are read, so an empty sequence leaves a rule without
  // output; ReadAlternateSet, in contrast, adds nothing for an empty set.
  TGSUBSimpleItem& item = AddItem();
  item.Input().Add(aInputClass);
  TGlyphClassReferenceList& output = item.Output();
  const int64_t count = BoundedWordCount(aStream, 1);
  output.Reserve(static_cast<int32_t>(count));
  aStream.ForEachWordBE(count, [&](uint16_t aGlyph) { output.Add(ClassOfId(aGlyph)); });
}

void TGSUBMultipleLookupSub::AddCoverage(const TFlatItemListMultiple& aList, TOpenTypeCoverageTable& aCoverage) {
  for (const TFlatListItemMultiple& f : aList) aCoverage.Add(static_cast<uint16_t>(f.Left->GlyphIndex()));
}

bool TGSUBMultipleLookupSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t) {
  TScriptSegment* s = nullptr;
  if (!BeginApply(aSegment, aIndex, s)) return false;
  auto [lo, hi] = EntriesOf(s->GlyphAt(aIndex)->GlyphIndex());
  if (lo == hi) return false;
  // Only the last rule for the glyph is used. Marked duplicates are not in the index, so this is
  // the last live one.
  const TIndexEntry& e = *(hi - 1);
  TGSUBSimpleItem& item = Items(e.Item);
  std::vector<TGlyphSequence> outputs;
  outputs.reserve(static_cast<size_t>(item.Output().Count()));
  // The output classes are handed over whole together with the input glyph's place in its class,
  // and the choice from each class is left to StoreSubstitutionMultiple.
  for (TGlyphClass* c : item.Output()) {
    TGlyphSequence seq;
    for (TLayoutGlyph* g : c->Glyphs()) seq.push_back(ShapingGlyph(g));
    outputs.push_back(std::move(seq));
  }
  s->StoreSubstitutionMultiple(aIndex, outputs, e.Position);
  return true;
}

// ---- alternate ----

void TGSUBAlternateLookupSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  const int64_t start = aStream.Position();
  std::vector<uint16_t> offsets;
  const std::vector<uint16_t> covered =
      ReadFormat1Header(aStream, start, "ReadSubTableAlternate: Only SubstFormat 1 is supported!",
                        "Expecting coverage table to be the same size as number of Ligature Sets", offsets);
  for (size_t i = 0; i < covered.size(); ++i)
    if (SeekTo(aStream, start, offsets[i])) ReadAlternateSet(aStream, ClassOfId(covered[i]));
}

void TGSUBAlternateLookupSub::ReadAlternateSet(TOpenTypeFeatureFontStream& aStream, TGlyphClass* aInputClass) {
  const std::vector<uint16_t> alternates = ReadOffsets(aStream);
  if (alternates.empty()) return;
  TGSUBSimpleItem& item = AddItem();
  // Without the flag ItemType() would take a set of several choices for a multiple rule and a set
  // of one for a single rule.
  item.SetAlternate(true);
  item.Input().Add(aInputClass);
  for (uint16_t g : alternates) item.Output().Add(ClassOfId(g));
}

bool TGSUBAlternateLookupSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t aAlternateIndex) {
  TScriptSegment* s = nullptr;
  if (!BeginApply(aSegment, aIndex, s)) return false;
  auto [lo, hi] = EntriesOf(s->GlyphAt(aIndex)->GlyphIndex());
  // The wanted choice counts from 0; -1 asks for a random one.
  int32_t alt = aAlternateIndex;
  bool drawn = false;
  for (auto e = hi; e != lo;) {
    --e;
    TGSUBSimpleItem& item = Items(e->Item);
    if (!s->ValidInputCountExact(item.Input().Count())) continue;
    const int32_t n = item.Output().Count();
    if (alt == -1 && !drawn) {
      // Drawn once per call from the run's generator, kept for any later item of the call.
      drawn = true;
      // The bounds are inclusive, so all n choices can be drawn. For a rule without choices the 0
      // fails the range test below and the rule before it is tried.
      alt = n > 0 ? std::uniform_int_distribution<int32_t>(0, n - 1)(s->Root()->Random()) : 0;
    }
    // A choice this rule does not offer is not an error; an earlier rule for the glyph may have
    // it.
    if (alt < 0 || alt >= n) continue;
    const TGlyphClass& out = *item.Output().Items(alt);
    if (out.Count() == 0) continue;
    s->StoreSubstitutionSingle(aIndex, ShapingGlyph(out.Glyphs().front()));
    return true;
  }
  return false;
}

// ---- ligature ----

void TGSUBLigatureLookupSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  const int64_t start = aStream.Position();
  std::vector<uint16_t> sets;
  const std::vector<uint16_t> covered =
      ReadFormat1Header(aStream, start, "ReadSubTableLigature: Only SubstFormat 1 is supported!",
                        "Expecting coverage table to be the same size as number of Ligature Sets", sets);
  // Room for the ligatures the sets list (as many as their offsets the table holds), at most one
  // for every two bytes of the table.
  const std::span<const uint8_t> bytes = aStream.View();
  // Starts from the rules already present, because Reserve takes the total and not the addition.
  int64_t ligatures = static_cast<int64_t>(fItems.Count());
  for (size_t i = 0; i < covered.size(); ++i)
    if (const int64_t at = start + sets[i]; at + 2 <= static_cast<int64_t>(bytes.size()))
      ligatures += std::min<int64_t>(bytes[static_cast<size_t>(at)] << 8 | bytes[static_cast<size_t>(at) + 1],
                                     (static_cast<int64_t>(bytes.size()) - at - 2) / 2);
  fItems.Reserve(static_cast<int32_t>(std::min<int64_t>(ligatures, static_cast<int64_t>(bytes.size()) / 2)));
  for (size_t i = 0; i < covered.size(); ++i)
    if (SeekTo(aStream, start, sets[i])) ReadLigatureSet(aStream, ClassOfId(covered[i]));
}

void TGSUBLigatureLookupSub::ReadLigatureSet(TOpenTypeFeatureFontStream& aStream, TGlyphClass* aFirstClass) {
  const int64_t setStart = aStream.Position();
  for (uint16_t offset : ReadOffsets(aStream))
    if (SeekTo(aStream, setStart, offset)) ReadLigature(aStream, aFirstClass);
}

void TGSUBLigatureLookupSub::ReadLigature(TOpenTypeFeatureFontStream& aStream, TGlyphClass* aFirstClass) {
  const uint16_t ligature = ReadUInt16BE(aStream);
  const uint16_t components = ReadUInt16BE(aStream);
  TGSUBSimpleItem& item = AddItem();
  item.Output().Add(ClassOfId(ligature));
  // Keeps a rule with an output but no input. It never applies, since the index skips rules
  // without input, and it sorts to the front.
  if (components == 0) return;
  TGlyphClassReferenceList& input = item.Input();
  // The component count includes the first glyph, which the coverage table supplies, so one id
  // fewer follows: a count of 3 reads 2 ids. The reservation is limited by the bytes left,
  // whatever the count says.
  input.Reserve(static_cast<int32_t>(1 + std::min<int64_t>(components - 1, RemainingBytes(aStream) / 2)));
  input.Add(aFirstClass);
  aStream.ForEachWordBE(components - 1, [&](uint16_t aGlyph) { input.Add(ClassOfId(aGlyph)); });
}

namespace {

// The container glyph behind a class's primary glyph; nullptr for an empty class or a glyph of a
// font that is no container.
const TShapingGlyph* PrimaryOf(const TGlyphClass* aClass) {
  return aClass && aClass->Count() > 0 ? dynamic_cast<const TShapingGlyph*>(aClass->PrimaryGlyph()) : nullptr;
}
TGlyphOpenTypeType TypeUsedOf(const TGlyphClass* aClass) {
  const TShapingGlyph* g = PrimaryOf(aClass);
  return g ? g->OTTypeUsed() : gotUnassigned;
}
bool PrimaryUsed(const TGlyphClass* aClass) {
  const TShapingGlyph* g = PrimaryOf(aClass);
  return g && g->Container().IsUsed();
}
bool AllPrimariesUsed(const TGlyphClassReferenceList& aList) {
  // An empty list gives true, so callers test for an empty input first.
  return std::all_of(aList.begin(), aList.end(), [](const TGlyphClass* c) { return PrimaryUsed(c); });
}

}  // namespace

// Hands the character codes of each input glyph over to the glyph that replaces it, so the
// characters lead straight to the substitute without the rule. Glyphs that map to themselves or
// have no codes are left alone.
void TGSUBSingleLookupSub::MoveCodepoints() {
  for (const auto& item : fItems) {
    if (item->Input().IsEmpty() || item->Output().IsEmpty()) continue;
    const TGlyphClass* in = item->Input().Items(0);
    const TGlyphClass* out = item->Output().Items(0);
    if (out->Count() == 0) continue;
    for (int32_t i = 0; i < in->Count(); ++i) {
      const auto* source = dynamic_cast<const TShapingGlyph*>(in->Glyphs()[static_cast<size_t>(i)]);
      const auto* target = dynamic_cast<const TShapingGlyph*>(out->Glyphs()[static_cast<size_t>(out->Count() > i ? i : 0)]);
      if (!source || !target || source == target) continue;
      TGlyphContainer& from = source->Container();
      TFontContainer* font = from.FontContainer();
      if (!font || from.CodePoints().Empty()) continue;
      // A copy and not a reference, because DeleteByGlyph in the next step takes the codes away
      // from the glyph.
      const std::vector<int32_t> codepoints = from.CodePoints().Items();
      // The input glyph's character records go with its code points, so no code point is mapped twice.
      font->DeleteByGlyph(from);
      font->AddCharacters(codepoints, target->Container().Index());
    }
  }
}

int32_t TGSUBSingleLookupSub::MarkGlyphFlags() {
  int32_t changed = 0;
  for (const auto& item : fItems) {
    if (item->Input().IsEmpty() || item->Output().IsEmpty()) continue;
    const TGlyphClass* in = item->Input().Items(0);
    TGlyphClass* out = item->Output().Items(0);
    if (in->Count() == 0) continue;
    // The number of output glyphs that can be reached: none without outputs, one if either side
    // has a single glyph, otherwise as many as can be paired, so 3 inputs and 2 outputs give 2.
    const int32_t n = out->Count() == 0 ? 0 : (in->Count() == 1 || out->Count() == 1) ? 1 : std::min(in->Count(), out->Count());
    const TShapingGlyph* pIn = PrimaryOf(in);
    const TShapingGlyph* pOut = PrimaryOf(out);
    if (!pIn) continue;
    if (pIn->Container().IsAccessible()) changed += out->MarkGlyphFlags(lgfOTLFGSUB, n);
    // The glyph type is passed on from the input's primary glyph, whether or not that glyph is
    // accessible. Base is not written over an output in use as a ligature; a ligature passes on
    // its component count too.
    if (pOut && pOut->OTTypeUsed() != gotLigature && pIn->OTTypeCalc() == gotBase) out->SetOTTypeCalc(gotBase, 0);
    if (pIn->OTTypeUsed() == gotLigature) out->SetOTTypeCalc(gotLigature, pIn->Container().LigaCompCountUsed());
  }
  return changed;
}

int32_t TGSUBMultipleLookupSub::MarkGlyphFlags() {
  int32_t changed = 0;
  for (const auto& item : fItems) {
    // The outputs can only arise if every input position can occur, judged by the primary glyph of
    // its class.
    if (item->Input().IsEmpty() || !AllPrimariesUsed(item->Input())) continue;
    for (TGlyphClass* out : item->Output())
      if (out && out->Count() > 0) changed += out->MarkGlyphFlags(lgfOTLFGSUB, 1);
  }
  return changed;
}

int32_t TGSUBAlternateLookupSub::MarkGlyphFlags() {
  int32_t changed = 0;
  for (const auto& item : fItems) {
    if (item->Input().IsEmpty() || !PrimaryUsed(item->Input().Items(0))) continue;
    for (TGlyphClass* out : item->Output())
      if (out) changed += out->MarkGlyphFlagsAll(lgfOTLFGSUB);
  }
  return changed;
}

int32_t TGSUBLigatureLookupSub::MarkGlyphFlags() {
  int32_t changed = 0;
  for (const auto& item : fItems) {
    if (item->Input().IsEmpty() || item->Output().IsEmpty()) continue;
    if (AllPrimariesUsed(item->Input()) && item->Output().Items(0)->Count() > 0)
      changed += item->Output().Items(0)->MarkGlyphFlags(lgfOTLFGSUB, 1);
    int32_t k = 0;
    // Only bases and ligatures count as components; marks do not. A base with a mark gives 1, two
    // bases with a mark give 2.
    for (const TGlyphClass* c : item->Input()) {
      const TGlyphOpenTypeType t = TypeUsedOf(c);
      if (t == gotBase || t == gotLigature) ++k;
    }
    TGlyphClass* out = item->Output().Items(0);
    // The type of the first component decides. A base that absorbs nothing but marks stays a base,
    // while two or more counted components make a ligature. Other types leave the output's type
    // untouched.
    switch (TypeUsedOf(item->Input().Items(0))) {
      case gotBase:
        if (k >= 2) out->SetOTTypeCalc(gotLigature, k);
        else out->SetOTTypeCalc(gotBase, 0);
        break;
      case gotLigature:
        out->SetOTTypeCalc(gotLigature, k);
        break;
      case gotMark:
        out->SetOTTypeCalc(gotMark, 0);
        break;
      default:
        break;
    }
  }
  return changed;
}

void TFlatItemListLigature::SortByGlyphId() {
  // The present place is noted first because std::sort does not keep equal elements in order.
  // Ligatures with the same first glyph must stay in rule order, as longer ones have to be tried
  // first.
  for (size_t i = 0; i < size(); ++i) (*this)[i].Index = static_cast<int32_t>(i);
  std::sort(begin(), end(), [](const TFlatListItemLigature& a, const TFlatListItemLigature& b) {
    const int32_t x = a.Left->GlyphIndex(), y = b.Left->GlyphIndex();
    return x != y ? x < y : a.Index < b.Index;
  });
}

// Makes one class for each glyph and shares it among all entries. The list owns these classes, so
// the feature set's own class list does not grow, and the entries must not outlive the list.
TGlyphClass* TFlatItemListLigature::ClassOf(TOpenTypeFeatureSet* aFeatureSet, TLayoutGlyph* aGlyph) {
  std::unique_ptr<TGlyphClass>& c = fClasses[aGlyph];
  if (!c) {
    c = std::make_unique<TGlyphClass>(aFeatureSet, gcsSingle);
    c->AddGlyph(aGlyph);
  }
  return c.get();
}

void TGSUBLigatureLookupSub::BuildFlatList(TFlatItemListLigature& aList) const {
  for (const auto& itemPtr : fItems) {
    const TGSUBSimpleItem& item = *itemPtr;
    if (item.fItemIndex < 0 || item.Input().IsEmpty() || item.Output().IsEmpty() || item.HasInvalidReference()) continue;
    const TGlyphClass& out = *item.Output().Items(0);
    if (out.Count() == 0) continue;
    const int64_t product = ProductOf(item.Input(), kMaxExplodedRules + 1);
    if (product == 0) continue;
    // The cap passed to ProductOf is one above the limit, so reaching it means too many. Failing
    // here comes before any entry of this rule is made.
    if (product > kMaxExplodedRules) RaiseFontException("Ligature substitution has too many glyph combinations to write");
    const int32_t n = item.Input().Count();
    const TGlyphClass& first = *item.Input().Items(0);
    std::set<int32_t> seen;  // a glyph twice in the first class: its first place (as the rules find it)
    for (int32_t p0 = 0; p0 < first.Count(); ++p0) {
      TLayoutGlyph* g0 = first.Glyphs()[static_cast<size_t>(p0)];
      if (!seen.insert(g0->GlyphIndex()).second) continue;
      // Every combination of the further components, the last one varying fastest; the ligature
      // glyph by the components' places as the rule picks it.
      std::vector<int32_t> pos(static_cast<size_t>(n), 0);
      pos[0] = p0;
      while (true) {
        TFlatListItemLigature entry{g0, 0, std::make_unique<TGSUBSimpleItem>(FeatureSet())};
        entry.Item->Input().Add(aList.ClassOf(FeatureSet(), g0));
        // The combination's number with the first position counting slowest: with 3 glyphs in the
        // second class, first place 1 and second place 2 give 1 * 3 + 2 = 5, the sixth glyph of a
        // 6-glyph output class.
        int64_t combined = p0;
        for (int32_t j = 1; j < n; ++j) {
          const TGlyphClass& c = *item.Input().Items(j);
          entry.Item->Input().Add(aList.ClassOf(FeatureSet(), c.Glyphs()[static_cast<size_t>(pos[static_cast<size_t>(j)])]));
          combined = combined * c.Count() + pos[static_cast<size_t>(j)];
        }
        entry.Item->Output().Add(aList.ClassOf(FeatureSet(), out.Count() > 1 && product == out.Count() ? out.Glyphs()[static_cast<size_t>(combined)]
                                                                                         : out.Glyphs().front()));
        aList.push_back(std::move(entry));
        int32_t j = n - 1;
        for (; j >= 1; --j) {
          if (++pos[static_cast<size_t>(j)] < item.Input().Items(j)->Count()) break;
          pos[static_cast<size_t>(j)] = 0;
        }
        // The first position belongs to the outer loop, so when j falls to 0 all further
        // combinations are done. A rule with one component leaves here after a single entry.
        if (j < 1) break;
      }
    }
  }
  aList.SortByGlyphId();
}

void TGSUBLigatureLookupSub::AddCoverage(const TFlatItemListLigature& aList, TOpenTypeCoverageTable& aCoverage) {
  // Compares neighbours only, so the list must be sorted by glyph; otherwise a glyph could be
  // added twice.
  for (size_t i = 0; i < aList.size(); ++i)
    if (i == 0 || aList[i].Left->GlyphIndex() != aList[i - 1].Left->GlyphIndex())
      aCoverage.Add(static_cast<uint16_t>(aList[i].Left->GlyphIndex()));
}

bool TGSUBLigatureLookupSub::AddGlyphNameData(TGlyphNameData& aGlyphNameData) {
  bool found = false;
  for (const auto& item : fItems) {
    if (item->Input().IsEmpty() || item->Output().IsEmpty() || item->HasInvalidReference()) continue;
    const TGlyphClass* out = item->Output().Items(0);
    if (out->Count() == 0 || ContainerOf(out->PrimaryGlyph()) != aGlyphNameData.Glyph) continue;
    found = true;
    TGNDSubst& source = aGlyphNameData.AddFromLigature();
    // Every component gets an entry, a null one if its class has no glyph, so the entries stay
    // aligned with the input positions.
    for (const TGlyphClass* c : item->Input()) source.Glyphs.push_back(c->Count() > 0 ? ContainerOf(c->PrimaryGlyph()) : nullptr);
  }
  return found;
}

bool TGSUBLigatureLookupSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t) {
  auto* s = aSegment.AsScriptSegment();
  if (!s || s->AtBreakPoint()) return false;
  TGlyphPositioning& F = s->Items(aIndex);
  const TAbstractFeatureSetLookup* lookup = Parent();
  const TOTLFLookupFlags flags = lookup ? lookup->Flags() : 0;
  const TGlyphClass* filter = lookup ? lookup->FilterClass() : nullptr;
  auto [lo, hi] = EntriesOf(F.Glyph()->GlyphIndex());
  if (lo == hi) return false;
  // A buffer of the segment, reused between calls; each rule starts it afresh with the first
  // glyph.
  std::vector<TGlyphPositioning*>& components = s->LigatureComponents();
  // The glyph after the first, the same for every item.
  const int32_t next = s->GetNextCompGlyph(aIndex, flags, filter);
  const int32_t nextId = next >= 0 ? s->Items(next).Glyph()->GlyphIndex() : -1;
  // Goes forward, unlike the other kinds: the sort puts longer inputs first, so the longest match
  // wins.
  for (auto e = lo; e != hi; ++e) {
    // An item whose second glyph is one other glyph cannot match.
    if (e->Second >= 0 && e->Second != nextId) continue;
    TGSUBSimpleItem& item = Items(e->Item);
    const int32_t n = item.Input().Count();
    // A rule that asks for more glyphs than remain from aIndex on cannot match.
    if (!s->ValidInputCount(n) || aIndex + n > s->Count()) continue;
    components.assign(1, &F);
    // The combination's number and the number of all combinations grow together, in the same way
    // as in BuildFlatList, so text and written font pick the same output glyph.
    int64_t combined = e->Position, product = item.Input().Items(0)->Count();
    bool allMarks = F.ActsAsMark(), ok = F.IncludeGSUB;
    for (int32_t j = 1, at = aIndex; j < n && ok; ++j) {
      at = j == 1 ? next : s->GetNextCompGlyph(at, flags, filter);
      if (at < 0) {
        ok = false;
        break;
      }
      TGlyphPositioning& R = s->Items(at);
      // If the first glyph belongs to a component of an earlier ligature, every further glyph must
      // belong to that same component. Otherwise a glyph that belongs to a component of another
      // ligature is refused. This keeps marks that sit on different components from joining.
      const bool rejected = F.fLigatureIndex > 0 && F.fComponentIndex > 0
                                ? (R.fLigatureIndex != F.fLigatureIndex || R.fComponentIndex != F.fComponentIndex)
                                : (R.fLigatureIndex > 0 && R.fComponentIndex > 0 && R.fLigatureIndex != F.fLigatureIndex);
      const TGlyphClass& cls = *item.Input().Items(j);
      // A refused glyph, one closed to substitution and one not in the class are all treated
      // alike: the rule fails and the next one is tried.
      const int32_t p = rejected || !R.IncludeGSUB ? -1 : PositionIn(cls, R.Glyph());
      if (p < 0) {
        ok = false;
        break;
      }
      combined = combined * cls.Count() + p;
      product *= cls.Count();
      allMarks = allMarks && R.ActsAsMark();
      components.push_back(&R);
    }
    if (!ok || static_cast<int32_t>(components.size()) != n) continue;
    const TGlyphClass& out = *item.Output().Items(0);
    if (out.Count() == 0) continue;
    TLayoutGlyph* o = out.Glyphs().front();
    if (out.Count() > 1) {
      // The glyph is picked by number only if there is one for each combination: classes of 2 and
      // 3 glyphs need 6 outputs. For any other count above 1 the first glyph is used and a warning
      // is stored.
      if (product == out.Count())
        o = out.Glyphs()[static_cast<size_t>(combined)];
      else
        s->DebugData().StoreWarning("Ligature number of input and output items mismatch; using first output glyph");
    }
    // Reached only for a complete match, so a rule that fails half way changes nothing but the
    // component buffer.
    s->StoreSubstitutionLigature(aIndex, components, allMarks, ShapingGlyph(o));
    return true;
  }
  return false;
}

}  // namespace vm::fe
