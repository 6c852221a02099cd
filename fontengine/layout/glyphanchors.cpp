/*
 * Stores the attachment anchors of a font's glyphs and keeps them consistent while masters, glyphs
 * and anchor classes come and go. A lookup runs from glyph to container, then to the set for a
 * pair of class and mark flag, then to the layer of a master, then to the anchor of a component.
 * Where a master has no defined anchors of its own, an instance interpolated from the other layers
 * stands in. Find methods answer null for a missing step, while Force methods create it. Streams
 * refer to glyphs, classes and masters by number, so these lists must be in place before anchors
 * are loaded.
 */
#include "fontengine/layout/glyphanchors.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>

#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"
#include "fontengine/unicode/names.h"

namespace vm::fe {

// Stops the build if one of these four types ever needs a stricter alignment than
// kLayoutBlockAlign.
static_assert(alignof(TVarAnchorLayerPrimary) <= kLayoutBlockAlign && alignof(TVarAnchorLayerInterpolated) <= kLayoutBlockAlign &&
              alignof(TVarAnchorSet) <= kLayoutBlockAlign && alignof(TAnchorContainer) <= kLayoutBlockAlign);

// ---- anchor classes ----

TAnchorClass* TAnchorClassList::Add(std::unique_ptr<TAnchorClass> aClass) {
  fItems.push_back(std::move(aClass));
  // The added class may carry an id that differs from its position, so the ids count as stale
  // until RebuildIds runs.
  fIDsValid = false;
  return fItems.back().get();
}

int32_t TAnchorClassList::IndexOf(const TAnchorClass* aClass) const {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].get() == aClass) return static_cast<int32_t>(i);
  // Note that FindClassByIndex reads -1 as the entry/exit class, so a "not found" from here must
  // be tested before it is passed on.
  return -1;
}

TAnchorClass* TAnchorClassList::CreateClass(const std::string& aName) {
  auto c = std::make_unique<TAnchorClass>();
  c->SetName(aName);
  // Count() is taken before the class is added, so the id equals the position it is about to get:
  // the fourth class gets id 3. The name is not checked for duplicates; ForceClass does that.
  c->SetId(Count());
  return Add(std::move(c));
}

TAnchorClass* TAnchorClassList::CreateUniqueClass() {
  std::string name;
  // The counter goes up before each try and is not wound back, so a name given out earlier is not
  // tried again. With the counter at 4 and "Anchor_5" already taken, the result is "Anchor_6".
  do name = "Anchor_" + std::to_string(++fAnchorCounter);
  while (FindClass(name));
  return CreateClass(name);
}

// Gives the same names as repeated calls of CreateUniqueClass, but gathers the existing names once
// instead of scanning the list for each candidate. A count of zero or less gives an empty result.
std::vector<TAnchorClass*> TAnchorClassList::CreateUniqueClasses(int32_t aCount) {
  std::vector<TAnchorClass*> made;
  if (aCount <= 0) return made;
  std::unordered_set<std::string> taken;
  for (const auto& c : fItems) taken.insert(c->Name());
  made.reserve(static_cast<size_t>(aCount));
  while (static_cast<int32_t>(made.size()) < aCount) {
    std::string name;
    // New names need not be added to the set, because the rising counter does not produce the same
    // name twice within the loop.
    do name = "Anchor_" + std::to_string(++fAnchorCounter);
    while (taken.contains(name));
    made.push_back(CreateClass(name));
  }
  return made;
}

TAnchorClass* TAnchorClassList::FindClass(const std::string& aName) const {
  for (const auto& c : fItems)
    if (c->Name() == aName) return c.get();
  return nullptr;
}

TAnchorClass* TAnchorClassList::ForceClass(const std::string& aName) {
  TAnchorClass* c = FindClass(aName);
  return c ? c : CreateClass(aName);
}

TAnchorClass* TAnchorClassList::FindClassByIndex(int32_t aIndex) const {
  // -1 is the number under which the streams store the entry/exit class, so it is answered before
  // the range check. Other numbers outside the list give null, unlike TGlyphAnchors::ClassById,
  // which throws.
  if (aIndex == -1) return EntryExitClass();
  return aIndex >= 0 && aIndex < Count() ? Items(aIndex) : nullptr;
}

void TAnchorClassList::Assign(const TAnchorClassList& aSource) {
  Clear();
  // CreateClass first numbers the class by position, then the source's id replaces that number, so
  // ids with gaps survive the copy. The list is emptied before the source is read, so the source
  // must be another list.
  for (const auto& c : aSource.fItems) CreateClass(c->Name())->SetId(c->Id());
}

void TAnchorClassList::Merge(const TAnchorClassList& aSource) {
  // Classes are matched by name alone. One that exists here keeps its id, and a new one is
  // numbered by its position in this list; the source's ids are not carried over.
  for (const auto& c : aSource.fItems) ForceClass(c->Name());
}

bool TAnchorClassList::Matches(const TAnchorClassList& aOther) const {
  if (Count() != aOther.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i) != aOther.Items(i)) return false;
  return true;
}

// SaveContainer writes a class as its id, and ClassById reads that number back as a position. Ids
// must therefore equal positions when anchors are saved, which this renumbering brings about.
void TAnchorClassList::RebuildIds() {
  for (size_t i = 0; i < fItems.size(); ++i) fItems[i]->SetId(static_cast<int32_t>(i));
  fIDsValid = true;
}

void TAnchorClassList::ClearReferences() {
  for (auto& c : fItems) c->ClearReferences();
}

void TAnchorClassList::ForceValidNames() {
  for (auto& c : fItems) c->ForceValidName();
}

// Picks classes from the Unicode combining class of a nonspacing mark; other characters give two
// nulls. Mark is the class by which the mark attaches, and Base is filled only where further marks
// may stack on it. For example, U+0301 has combining class 230 and gets "top" for both. Either one
// stays null if this list has no class of that name.
TMarkAnchorClasses TAnchorClassList::GetMarkAnchorClasses(int32_t aMasterCodePoint) const {
  TMarkAnchorClasses out;
  const TUnicodeMapping* m = UnicodeNames().GetUnicodeCodePointInfo(aMasterCodePoint);
  if (!m || m->GeneralCategory != gcNonspacingMark) return out;
  switch (m->CanonicalCombiningClass) {
    case 1:
      out.Mark = FindClass("center");
      break;
    case 202:
      // Combining class 202 covers marks attached below, so the code point decides: U+0327 gets
      // "cedilla" for both, U+0328 gets "ogonek" as Mark only, and others get "bottom" as Mark
      // only.
      if (aMasterCodePoint == 0x0327) {
        out.Base = out.Mark = FindClass("cedilla");
      } else {
        out.Mark = FindClass(aMasterCodePoint == 0x0328 ? "ogonek" : "bottom");
      }
      break;
    case 216:
      out.Mark = FindClass("horn");
      break;
    case 220:
      out.Base = out.Mark = FindClass("bottom");
      break;
    case 230:
      out.Base = out.Mark = FindClass("top");
      break;
    case 232:
      out.Mark = FindClass("topright");
      break;
    default:
      break;
  }
  return out;
}

// Writes names only. The loader numbers the classes by their order, so ids that differ from
// positions do not survive this stream.
void TAnchorClassList::SaveToStreamQS14(TStream& aStream) const {
  WriteInteger(aStream, Count());
  for (const auto& c : fItems) WriteUTF16BEStringWithLength(aStream, Utf8ToUtf16(c->Name()));
}

void TAnchorClassList::LoadFromStreamQS14(TStream& aStream) {
  Clear();
  const int32_t n = BoundedCount(aStream, ReadInteger(aStream), 2);
  for (int32_t i = 0; i < n; ++i) CreateClass(Utf16ToUtf8(ReadUTF16BEStringWithLength(aStream)));
  // The ids are already positions here, but each added class cleared the valid flag, and this sets
  // it again.
  RebuildIds();
}

// Reads names as a character count followed by that many 16-bit units, unlike the QS14 form with
// its length-prefixed UTF-16BE strings.
void TAnchorClassList::LoadFromStreamQS13(TStream& aStream) {
  Clear();
  const int32_t n = BoundedCount(aStream, ReadInteger(aStream), 4);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t chars = BoundedCount(aStream, ReadInteger(aStream), 2);
    std::u16string name(static_cast<size_t>(chars), u' ');
    for (auto& ch : name) ch = static_cast<char16_t>(ReadWord(aStream));
    // The skip comes after the name has been read, since the stream must move past the record
    // either way.
    if (i == 0) continue;  // the first record is not a class
    // The generated name stays only if the stored one is empty. Ids drop by one to make up for the
    // skipped record, so record 1 becomes id 0, which is also its position.
    TAnchorClass* c = CreateUniqueClass();
    c->SetId(i - 1);
    if (chars != 0) c->SetName(Utf16ToUtf8(name));
  }
}

// Each word found in the name sets its own bit, so a word outweighs all those with lower bits
// together. "top" gives 32768 and "topright" gives 32768 + 4096 = 36864, so "topright" ranks above
// "top", and both rank above "bottom" at 16384. The test is case-sensitive, and a name with none
// of the words scores 0.
int32_t AnchorClassImportance(const std::string& aName) {
  static const std::pair<const char*, int> kBits[] = {{"stacked", 20}, {"top", 15},    {"bottom", 14}, {"left", 13},
                                                      {"right", 12},   {"cedilla", 11}, {"ogonek", 10}, {"horn", 9},
                                                      {"hook", 8},     {"ring", 7},    {"caron", 6},  {"overlay", 5}};
  int32_t score = 0;
  for (auto [s, bit] : kBits)
    if (aName.find(s) != std::string::npos) score |= 1 << bit;
  return score;
}

// Highest score first; equal scores go by the lower id, so the outcome does not hang on the order
// in which the classes were collected.
void SortByImportance(std::vector<TAnchorClass*>& aClasses) {
  std::stable_sort(aClasses.begin(), aClasses.end(), [](const TAnchorClass* a, const TAnchorClass* b) {
    const int32_t ia = AnchorClassImportance(a->Name()), ib = AnchorClassImportance(b->Name());
    return ia != ib ? ia > ib : a->Id() < b->Id();
  });
}

// ---- layers ----

namespace {

bool HasDefined(const TOTGPOSAnchorList& aList) {
  for (int32_t i = 0; i < aList.Count(); ++i)
    if (aList.ValidAnchor(i)) return true;
  return false;
}

const TVarTuple& TupleOf(const TBaseLayer* aLayer) {
  // Static because a reference is returned: a local tuple would be gone by the time the caller
  // reads it. A null layer gets this default-constructed tuple.
  static const TVarTuple kDefault;
  return aLayer ? aLayer->Tuple() : kDefault;
}

}  // namespace

int32_t TAnchorLayersView::Count() const { return fLayers.Count(); }
TFontMaster* TAnchorLayersView::Master(int32_t aIndex) const { return fLayers.Items(aIndex).Master(); }
bool TAnchorLayersView::Ignore(int32_t aIndex) const { return fLayers.Items(aIndex).Ignore(); }

int32_t TAnchorLayersView::DefaultMaster() const {
  // Compares addresses, so the position belongs to the very layer that DefaultMaster picked,
  // including its fallback to the first layer. An empty list gives -1.
  const TVarAnchorLayerPrimary* d = fLayers.DefaultMaster();
  for (int32_t i = 0; i < Count(); ++i)
    if (&fLayers.Items(i) == d) return i;
  return -1;
}

std::vector<TVarAnchor> TAnchorLayersView::Anchors(int32_t aIndex) const {
  std::vector<TVarAnchor> out;
  const TOTGPOSAnchorList& list = fLayers.Items(aIndex).Anchors();
  for (int32_t k = 0; k < list.Count(); ++k) {
    const TOTGPOSAnchor* a = list.FindAnchor(k);
    // A missing anchor still gets an entry, so position k of the result remains component k.
    // Generate relies on this when it pairs the moved anchors with the default layer's.
    out.push_back(a ? TVarAnchor{a->fIsNULL, a->fXCoord, a->fYCoord, a->Locked()} : TVarAnchor{});
  }
  return out;
}

// The anchor interpolator over a list's layers, prepared once for any number of locations.
class TAnchorLayersInterpolation {
 public:
  explicit TAnchorLayersInterpolation(const TVarAnchorLayers& aLayers) : fLayers(aLayers), fView(aLayers) {
    // Without a master list, or with a single layer, there is nothing to interpolate between. The
    // interpolator then stays empty and Generate hands back the default layer's anchors unchanged.
    if (aLayers.Masters() && aLayers.Count() > 1) {
      fInterpolator.emplace(&aLayers.Masters()->VariationAxes(), fView);
      fInterpolator->Prepare();
    }
  }
  // The default layer's anchors moved to aTuple (as they are without other masters).
  TOTGPOSAnchorList Generate(const TVarTuple& aTuple) const {
    TOTGPOSAnchorList out;
    const TVarAnchorLayerPrimary* base = fLayers.DefaultMaster();
    if (!base) return out;
    // The full copy comes first, so that component count and null anchors are those of the default
    // layer; below, only coordinates are replaced.
    out.Assign(base->Anchors());
    if (!fInterpolator) return out;
    const std::vector<TVarAnchor> moved = fInterpolator->Generate(aTuple);
    // Stops at the shorter of the two lists. Components that the default layer lacks are not
    // created, even if another master has them.
    for (int32_t i = 0; i < out.Count() && static_cast<size_t>(i) < moved.size(); ++i) {
      TOTGPOSAnchor* a = nullptr;
      if (!out.ValidAnchor(i, a)) continue;
      a->fXCoord = static_cast<int16_t>(moved[static_cast<size_t>(i)].X);
      a->fYCoord = static_cast<int16_t>(moved[static_cast<size_t>(i)].Y);
    }
    return out;
  }

 private:
  // Held by reference, as in the view, so the layer list must outlive this object and must not
  // change while it is in use.
  const TVarAnchorLayers& fLayers;
  TAnchorLayersView fView;
  // Declared after the view it was given, and so destroyed before it.
  std::optional<TAnchorLayerInterpolator> fInterpolator;
};

// Points straight at the layer's own anchors if the layer is enabled and has at least one valid
// anchor; otherwise it builds and owns an interpolated layer at that layer's location. In the
// first case the instance borrows from aLayers and must not outlive that layer. A null aLayer
// means the default master.
TVarAnchorLayerInstance::TVarAnchorLayerInstance(const TVarAnchorLayers& aLayers, const TBaseLayer* aLayer) {
  const TVarAnchorLayerPrimary* own = (!aLayer || aLayer->Enabled()) ? aLayers.FindByLayer(aLayer) : nullptr;
  if (own && HasDefined(own->Anchors())) {
    fLayer = own;
    return;
  }
  auto layer = std::make_unique<TVarAnchorLayerInterpolated>(TupleOf(aLayer));
  layer->Anchors().Assign(aLayers.Interpolate(TupleOf(aLayer)));
  // The raw pointer is taken before ownership moves on; moving a unique_ptr leaves the object at
  // the same address, so it stays valid.
  fLayer = layer.get();
  fOwned = std::move(layer);
}

// The form for a glyph that has no such set: an empty layer at the right location, so callers can
// read Layer() without a special case.
TVarAnchorLayerInstance::TVarAnchorLayerInstance(const TBaseLayer* aLayer) {
  auto layer = std::make_unique<TVarAnchorLayerInterpolated>(TupleOf(aLayer));
  fLayer = layer.get();
  fOwned = std::move(layer);
}

// A null layer stands for the default master, or, in a font without masters, for the layer whose
// master is null. The layers are held by unique_ptr, so the returned pointer survives additions to
// the list, but not the removal of its layer.
TVarAnchorLayerPrimary* TVarAnchorLayers::FindByLayer(const TBaseLayer* aLayer) const {
  const TBaseLayer* wanted = aLayer ? aLayer : (fMasters ? fMasters->DefaultMaster() : nullptr);
  for (const auto& l : fItems)
    if (l->Master() == wanted) return l.get();
  return nullptr;
}

TVarAnchorLayerPrimary& TVarAnchorLayers::ForceMaster(TFontMaster* aMaster, bool aInterpolate) {
  // Null is resolved before the search so that a new layer records the actual default master
  // instead of null.
  if (!aMaster && fMasters) aMaster = fMasters->DefaultMaster();
  if (TVarAnchorLayerPrimary* l = FindByLayer(aMaster)) return *l;
  auto layer = std::make_unique<TVarAnchorLayerPrimary>(aMaster);
  // With no other layers there is no source to interpolate from, so the first layer starts out
  // empty even if interpolation was asked for.
  if (aInterpolate && !fItems.empty()) InterpolateLayer(*layer);  // not in the list yet: from the others
  fItems.push_back(std::move(layer));
  return *fItems.back();
}

// Prefers a layer without a master or with the default one, and otherwise falls back to the first
// in the list. If only a bold master has anchors, its layer therefore serves as the base for
// interpolation.
TVarAnchorLayerPrimary* TVarAnchorLayers::DefaultMaster() const {
  for (const auto& l : fItems)
    if (!l->Master() || l->Master()->IsDefault()) return l.get();
  return fItems.empty() ? nullptr : fItems.front().get();
}

std::unique_ptr<TVarAnchorLayerInstance> TVarAnchorLayers::InstanceNeededEx(const TBaseLayer* aLayer) const {
  return std::make_unique<TVarAnchorLayerInstance>(*this, aLayer);
}

// Prepares the interpolator anew for each call. ForceIntersections keeps one prepared object for
// its whole loop instead.
TOTGPOSAnchorList TVarAnchorLayers::Interpolate(const TVarTuple& aTuple) const {
  return TAnchorLayersInterpolation(*this).Generate(aTuple);
}

void TVarAnchorLayers::InterpolateLayer(TVarAnchorLayerMaster& aLayer) const {
  // The cast gives null for a layer that is not a primary one. Such a layer, a primary one not yet
  // in the list, and a listed one marked as ignored are filled; a listed layer in normal use keeps
  // its values.
  const auto* primary = dynamic_cast<const TVarAnchorLayerPrimary*>(&aLayer);
  const bool listed = primary && std::any_of(fItems.begin(), fItems.end(), [&](const auto& l) { return l.get() == primary; });
  if (listed && !primary->Ignore()) return;  // its own values
  // Interpolate returns a finished list by value, so aLayer can be overwritten even if it is
  // itself a member of the list being read.
  aLayer.Anchors().Assign(Interpolate(TupleOf(aLayer.BaseLayer())));
}

void TVarAnchorLayers::ForceDefault(TFontMaster* aMaster) {
  // Layers that exist already are left alone, which makes repeated calls harmless.
  if (FindByLayer(aMaster)) return;
  auto layer = std::make_unique<TVarAnchorLayerPrimary>(aMaster);
  // Filled before it joins the list, so the values come from the layers already there. If there
  // are none, the new layer stays empty.
  InterpolateLayer(*layer);
  fItems.push_back(std::move(layer));
}

// Gives each master that has no layer one interpolated at its location. With four masters and
// layers for two of them, both new layers are computed from the original two, not from each other.
void TVarAnchorLayers::ForceIntersections() {
  if (!fMasters) return;
  const TAnchorLayersInterpolation interpolation(*this);
  std::vector<std::unique_ptr<TVarAnchorLayerPrimary>> added;
  for (int32_t i = 0; i < fMasters->Count(); ++i) {
    TFontMaster* m = &(*fMasters)[i];
    if (FindByLayer(m)) continue;
    auto layer = std::make_unique<TVarAnchorLayerPrimary>(m);
    layer->Anchors().Assign(interpolation.Generate(m->Tuple()));
    // New layers wait in a separate list because the prepared interpolation reads this one by
    // reference; adding them at once would change it in the middle of the loop.
    added.push_back(std::move(layer));
  }
  for (auto& l : added) fItems.push_back(std::move(l));
}

TVarAnchorLayerPrimary& TVarAnchorLayers::Reinterpolate(TFontMaster* aMaster) {
  TVarAnchorLayerPrimary* own = FindByLayer(aMaster);
  if (!own) return ForceMaster(aMaster, true);
  // The destructor clears the ignore flag even when interpolation throws. A flag left set would
  // keep the layer out of later interpolations.
  struct TRestore {
    TVarAnchorLayerPrimary* Layer;
    ~TRestore() { Layer->SetIgnore(false); }
  } restore{own};
  // The flag does two jobs: InterpolateLayer agrees to overwrite a listed layer, and the view
  // reports the layer as ignored to the interpolator, so its old values do not feed into its new
  // ones.
  own->SetIgnore(true);
  InterpolateLayer(*own);
  return *own;
}

// Answers null for a number outside the master list, where ForceMasterByIndex throws. Without
// masters, 0 is the one valid index.
TVarAnchorLayerPrimary* TVarAnchorLayers::FindByMasterIndex(int32_t aIndex) const {
  if (!fMasters) return aIndex == 0 ? FindByLayer(nullptr) : nullptr;
  if (aIndex < 0 || aIndex >= fMasters->Count()) return nullptr;
  return FindByLayer(&(*fMasters)[aIndex]);
}

TVarAnchorLayerPrimary& TVarAnchorLayers::ForceMasterByIndex(int32_t aIndex) { return ForceMaster(MasterAt(aIndex), false); }

TFontMaster* TVarAnchorLayers::MasterAt(int32_t aPosition) const {
  if (!fMasters) {
    if (aPosition != 0) throw EListError(Format("List index out of bounds (%d)", {aPosition}));
    // A font without masters has a single position, 0, whose master is null. This is the
    // counterpart of PositionOf, which returns 0 in that case.
    return nullptr;
  }
  return &(*fMasters)[aPosition];  // EListError outside the list
}

int32_t TVarAnchorLayers::PositionOf(const TFontMaster* aMaster) const {
  if (!fMasters || !aMaster) return 0;
  for (int32_t i = 0; i < fMasters->Count(); ++i)
    if (&(*fMasters)[i] == aMaster) return i;
  return 0;
}

void TVarAnchorLayers::Assign(const TVarAnchorLayers& aSource) {
  fItems.clear();
  // Masters are paired by position, not by pointer, so the source may belong to another font. A
  // position this font does not have raises EListError, by which time the old layers are gone.
  for (const auto& l : aSource.fItems) ForceMasterByIndex(aSource.PositionOf(l->Master())).Anchors().Assign(l->Anchors());
}

// Builds a multi-component set from several single ones by copying the source's anchor 0 into the
// given component of each layer. Component 0 must come first because it clears the set: a call for
// 0 and then 1 leaves two components, while the reverse order loses component 1.
void TVarAnchorLayers::AssignToComponent(const TVarAnchorLayers& aSource, int32_t aComponentIndex) {
  if (aComponentIndex == 0) fItems.clear();
  for (const auto& l : aSource.fItems) {
    if (l->Anchors().Count() == 0) continue;
    TVarAnchorLayerPrimary& mine = ForceMasterByIndex(aSource.PositionOf(l->Master()));
    TOTGPOSAnchor* to = mine.Anchors().ForceAnchor(aComponentIndex);
    to->Assign(*l->Anchors().FindAnchor(0));
  }
}

// The master is compared as it is. Unlike in FindByLayer, null does not mean the default master
// here but matches layers that have no master.
void TVarAnchorLayers::DeleteMaster(const TBaseLayer* aMaster) {
  std::erase_if(fItems, [&](const auto& l) { return l->Master() == aMaster; });
}

void TVarAnchorLayers::DeleteVarLayers() {
  std::erase_if(fItems, [](const auto& l) { return l->Master() && !l->Master()->IsDefault(); });
}

void TVarAnchorLayers::Compact() {
  // Runs backwards so that erasing an entry does not shift those still to be visited; the other
  // Compact methods do the same.
  for (size_t i = fItems.size(); i-- > 0;) {
    fItems[i]->Anchors().Compact();
    if (fItems[i]->Anchors().Count() == 0) fItems.erase(fItems.begin() + static_cast<ptrdiff_t>(i));
  }
}

// Adds to what the caller's list already holds and skips duplicates, so the masters of several
// sets can be gathered by repeated calls. A layer without a master contributes a null entry.
void TVarAnchorLayers::CollectMasters(std::vector<TFontMaster*>& aMasters) const {
  for (const auto& l : fItems)
    if (std::find(aMasters.begin(), aMasters.end(), l->Master()) == aMasters.end()) aMasters.push_back(l->Master());
}

void TVarAnchorLayers::LockAnchors(bool aLock) {
  for (auto& l : fItems) l->Anchors().LockAnchors(aLock);
}
void TVarAnchorLayers::RemoveInheritedAnchors() {
  for (auto& l : fItems) l->Anchors().RemoveInheritedAnchors();
}
void TVarAnchorLayers::ReferenceAnchor(int32_t aComponentIndex) {
  for (auto& l : fItems) l->Anchors().ReferenceAnchor(aComponentIndex);
}
void TVarAnchorLayers::ClearReferences() {
  for (auto& l : fItems) l->Anchors().ClearReferences();
}
void TVarAnchorLayers::ClearInternalFlags() {
  for (auto& l : fItems) l->Anchors().ClearInternalFlags();
}

bool TVarAnchorLayers::ContainsAnchor(int32_t aComponentIndex) const {
  for (const auto& l : fItems)
    if (l->Anchors().ValidAnchor(aComponentIndex)) return true;
  return false;
}

int32_t TVarAnchorLayers::MaxComponents() const {
  int32_t m = 0;
  for (const auto& l : fItems) m = std::max(m, l->Anchors().Count());
  return m;
}

// Compares layer by layer in list order without looking at the masters, so the same layers in
// another order count as different.
bool TVarAnchorLayers::SameEx(const TVarAnchorLayers& aOther) const {
  if (Count() != aOther.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (!Items(i).Anchors().Matches(aOther.Items(i).Anchors())) return false;
  return true;
}

// True if at least one layer has the anchor and all that have it agree on the coordinate. X values
// of 250 and 250 give true with aValue 250; 250 and 260 give false with aValue still 250. If no
// layer has the anchor, the result is false and aValue is 0.
bool TVarAnchorLayers::Same(int32_t aComponentIndex, bool aX, int32_t& aValue) const {
  aValue = 0;
  bool found = false;
  for (const auto& l : fItems) {
    TOTGPOSAnchor* a = nullptr;
    if (!l->Anchors().ValidAnchor(aComponentIndex, a)) continue;
    const int32_t v = aX ? a->fXCoord : a->fYCoord;
    if (!found) {
      aValue = v;
      found = true;
    } else if (v != aValue) {
      return false;
    }
  }
  return found;
}

bool TVarAnchorLayers::SameX(int32_t aComponentIndex, int32_t& aValue) const { return Same(aComponentIndex, true, aValue); }
bool TVarAnchorLayers::SameY(int32_t aComponentIndex, int32_t& aValue) const { return Same(aComponentIndex, false, aValue); }

// Tests whether this single-component set equals one component of aOther, as AssignToComponent
// would have produced it. The masters of both sides are checked, so a layer present on one side
// only is noticed.
bool TVarAnchorLayers::MatchesComponent(const TVarAnchorLayers& aOther, int32_t aComponentIndex) const {
  if (MaxComponents() != 1 || !aOther.ContainsAnchor(aComponentIndex)) return false;
  std::vector<TFontMaster*> masters;
  CollectMasters(masters);
  aOther.CollectMasters(masters);
  for (TFontMaster* m : masters) {
    const TVarAnchorLayerPrimary* a = FindByLayer(m);
    const TVarAnchorLayerPrimary* b = aOther.FindByLayer(m);
    const TOTGPOSAnchor* x = a ? a->Anchors().FindAnchor(0) : nullptr;
    const TOTGPOSAnchor* y = b ? b->Anchors().FindAnchor(aComponentIndex) : nullptr;
    // Absent on both sides counts as equal. Coordinates are compared only when neither anchor is
    // null, since those of a null anchor carry no position.
    if (!x && !y) continue;
    if (!x || !y || x->fIsNULL != y->fIsNULL) return false;
    if (!x->fIsNULL && (x->fXCoord != y->fXCoord || x->fYCoord != y->fYCoord)) return false;
  }
  return true;
}

// Answers 0 for no marked master, 1 for some and 2 for all. An empty list also gives 2, so the
// undo stream records a set without layers too.
int32_t TVarAnchorLayers::ContainsMasterMarkedForDeletion() const {
  int32_t marked = 0;
  for (const auto& l : fItems) marked += l->Master() && l->Master()->MarkedForDeletion();
  if (fItems.empty() || marked == Count()) return 2;
  return marked == 0 ? 0 : 1;
}

void TVarAnchorLayers::SaveToProjectStream(TStream& aStream) const {
  WriteInteger(aStream, Count());
  for (const auto& l : fItems) {
    // The master goes out as its position, which ForceMasterByIndex turns back into a master on
    // loading. The master list must have the same order at both times.
    WriteInteger(aStream, PositionOf(l->Master()));
    l->Anchors().SaveToStreamQS14(aStream);
  }
}

void TVarAnchorLayers::LoadFromStreamQS14(TStream& aStream) {
  fItems.clear();
  const int32_t n = BoundedCount(aStream, ReadInteger(aStream), 8);
  for (int32_t i = 0; i < n; ++i) {
    TVarAnchorLayerPrimary& l = ForceMasterByIndex(ReadInteger(aStream));
    // ForceMasterByIndex may return a layer filled by an earlier record of the same position;
    // clearing it lets the later record replace the earlier one.
    l.Anchors().Clear();
    l.Anchors().LoadFromStreamQS14(aStream);
  }
}

// ---- sets ----

TAnchorType TVarAnchorSet::AnchorType() const {
  // A cursive class reuses the mark flag to tell its two ends apart: entry is stored as mark, exit
  // as base. The cursive copy methods below pass true and false accordingly.
  if (fAnchorClass && fAnchorClass->IsCursive()) return fMark ? atEntry : atExit;
  return fMark ? atMark : atBase;
}

std::string TVarAnchorSet::AnchorClassTypeName() const {
  // Indexed by the value of TAnchorType, so the names must keep the order of that enumeration.
  static const char* const kNames[] = {"Entry", "Exit", "Base", "Mark"};
  return kNames[AnchorType()];
}

TOTGPOSAnchor* TVarAnchorSet::FindAnchor(int32_t aIndex, const TBaseLayer* aLayer) const {
  const TVarAnchorLayerPrimary* l = fAnchorsLayers.FindByLayer(aLayer);
  // A missing layer gives null, but an index outside an existing layer throws. Callers that are
  // unsure of the component count must check it first.
  if (!l) return nullptr;
  if (aIndex < 0 || aIndex >= l->Anchors().Count()) throw EListError(Format("List index out of bounds (%d)", {aIndex}));
  return l->Anchors().FindAnchor(aIndex);
}

TVarAnchorSet* TVarAnchorSetList::FindAnchorSet(const TAnchorClass* aAnchorClass, bool aMark) const {
  for (const auto& s : fItems)
    if (s->AnchorClass() == aAnchorClass && s->Mark() == aMark) return s.get();
  return nullptr;
}

// Keeps one set per pair of class and mark flag. The reference stays valid while further sets are
// added, because the list holds pointers, but not after a Compact that removes the set.
TVarAnchorSet& TVarAnchorSetList::ForceAnchorSet(TAnchorClass* aAnchorClass, bool aMark) {
  if (TVarAnchorSet* s = FindAnchorSet(aAnchorClass, aMark)) return *s;
  fItems.push_back(std::make_unique<TVarAnchorSet>(this, aAnchorClass, aMark, fMasters));
  return *fItems.back();
}

bool TVarAnchorSetList::HasMarkAnchors() const {
  return std::any_of(fItems.begin(), fItems.end(), [](const auto& s) { return s->AnchorType() == atMark; });
}

void TVarAnchorSetList::Compact() {
  for (size_t i = fItems.size(); i-- > 0;) {
    fItems[i]->AnchorsLayers().Compact();
    if (fItems[i]->AnchorsLayers().IsNull()) fItems.erase(fItems.begin() + static_cast<ptrdiff_t>(i));
  }
}

void TVarAnchorSetList::DeleteClassReferences(const TAnchorClass* aClass) {
  std::erase_if(fItems, [&](const auto& s) { return s->AnchorClass() == aClass; });
}

void TVarAnchorSetList::Merge(const TVarAnchorSetList& aSource, TAnchorClassList& aClasses) {
  for (const auto& s : aSource.fItems) {
    // Classes belong to a font's own list, so the source's class is replaced by the one of the
    // same name here, created if needed. The entry/exit class is mapped directly instead of by
    // name.
    TAnchorClass* c = s->AnchorClass()->IsCursive() ? aClasses.EntryExitClass() : aClasses.ForceClass(s->AnchorClass()->Name());
    // Assign replaces the layers of a set that exists on both sides; the two are not blended. Sets
    // found only here stay as they are.
    ForceAnchorSet(c, s->Mark()).AnchorsLayers().Assign(s->AnchorsLayers());
  }
}

void TVarAnchorSetList::Assign(const TVarAnchorSetList& aSource, TAnchorClassList& aClasses) {
  fItems.clear();
  Merge(aSource, aClasses);
}

void TVarAnchorSetList::DeleteLayer(const TBaseLayer* aBaseLayer) {
  for (auto& s : fItems) s->AnchorsLayers().DeleteMaster(aBaseLayer);
  // Removing a layer can leave a set empty, and Compact then drops it.
  Compact();
}

void TVarAnchorSetList::SortByAnchorClass() {
  std::stable_sort(fItems.begin(), fItems.end(), [](const auto& a, const auto& b) {
    // -1 puts the entry/exit sets ahead of all classes numbered from 0. Base and mark sets of one
    // class compare equal and keep their order.
    const int32_t ia = a->AnchorClass()->IsCursive() ? -1 : a->AnchorClass()->Id();
    const int32_t ib = b->AnchorClass()->IsCursive() ? -1 : b->AnchorClass()->Id();
    return ia < ib;
  });
}

// ---- the store ----

int32_t TGlyphAnchors::IndexOfGlyph(const TLayoutGlyph* aGlyph) const {
  // The map is rebuilt lazily, when the number of containers differs from the number indexed. A
  // change that keeps the count, such as sorting, goes unnoticed and must call Reindex. The map is
  // filled during a lookup even though the method is const.
  if (fIndexedCount != fItems.size()) {
    fGlyphIndex.clear();
    for (size_t i = fItems.size(); i-- > 0;) fGlyphIndex[fItems[i]->Glyph()] = static_cast<int32_t>(i);  // the first wins
    fIndexedCount = fItems.size();
  }
  auto it = fGlyphIndex.find(aGlyph);
  return it == fGlyphIndex.end() ? -1 : it->second;
}

TAnchorContainer* TGlyphAnchors::ByGlyph(const TLayoutGlyph* aGlyph) const {
  const int32_t i = aGlyph ? IndexOfGlyph(aGlyph) : -1;
  return i < 0 ? nullptr : fItems[static_cast<size_t>(i)].get();
}

TVarAnchorSetList& TGlyphAnchors::ForceByGlyph(TLayoutGlyph* aGlyph) {
  if (TAnchorContainer* c = ByGlyph(aGlyph)) return c->VarAnchorSetList();
  fItems.push_back(std::make_unique<TAnchorContainer>(aGlyph, fMasters));
  // If the index was current before the addition, it is extended by one entry. Without this, each
  // new glyph would cause a full rebuild at the next lookup, which is costly when a whole font is
  // loaded.
  if (fIndexedCount == fItems.size() - 1) {
    fGlyphIndex.emplace(aGlyph, static_cast<int32_t>(fItems.size() - 1));
    fIndexedCount = fItems.size();
  }
  return fItems.back()->VarAnchorSetList();
}

TVarAnchorSet* TGlyphAnchors::FindAnchorSet(const TLayoutGlyph* aGlyph, const TAnchorClass* aClass, bool aMark) const {
  TAnchorContainer* c = ByGlyph(aGlyph);
  return c ? c->VarAnchorSetList().FindAnchorSet(aClass, aMark) : nullptr;
}

TVarAnchorSet& TGlyphAnchors::ForceAnchorSet(TLayoutGlyph* aGlyph, TAnchorClass* aClass, bool aMark) {
  return ForceByGlyph(aGlyph).ForceAnchorSet(aClass, aMark);
}

// A missing container, set or layer gives null. It looks only at stored layers; InstanceNeededEx
// also supplies interpolated anchors.
TOTGPOSAnchor* TGlyphAnchors::FindAnchor(const TLayoutGlyph* aGlyph, const TAnchorClass* aClass, bool aMark,
                                         int32_t aComponentIndex, const TBaseLayer* aLayer) const {
  const TVarAnchorSet* s = FindAnchorSet(aGlyph, aClass, aMark);
  const TVarAnchorLayerPrimary* l = s ? s->AnchorsLayers().FindByLayer(aLayer) : nullptr;
  return l ? l->Anchors().FindAnchor(aComponentIndex) : nullptr;
}

TOTGPOSAnchorList& TGlyphAnchors::ForceAnchors(TLayoutGlyph* aGlyph, TAnchorClass* aClass, bool aMark, TFontMaster* aMaster) {
  return ForceAnchorSet(aGlyph, aClass, aMark).AnchorsLayers().ForceMaster(aMaster ? aMaster : DefaultMaster(), false).Anchors();
}

TOTGPOSAnchor* TGlyphAnchors::ForceAnchor(TLayoutGlyph* aGlyph, TAnchorClass* aClass, bool aMark, int32_t aComponentIndex,
                                          TFontMaster* aMaster) {
  return ForceAnchors(aGlyph, aClass, aMark, aMaster).ForceAnchor(aComponentIndex);
}

std::unique_ptr<TVarAnchorLayerInstance> TGlyphAnchors::InstanceNeededEx(const TLayoutGlyph* aGlyph, const TAnchorClass* aClass,
                                                                         bool aMark, const TBaseLayer* aLayer) const {
  const TVarAnchorSet* s = FindAnchorSet(aGlyph, aClass, aMark);
  // Callers get an instance in every case, an empty one if the glyph has no such set.
  if (!s) return std::make_unique<TVarAnchorLayerInstance>(aLayer);
  return s->AnchorsLayers().InstanceNeededEx(aLayer);
}

bool TGlyphAnchors::GlyphHasMarkAnchors(const TLayoutGlyph* aGlyph) const {
  TAnchorContainer* c = ByGlyph(aGlyph);
  return c && c->VarAnchorSetList().HasMarkAnchors();
}

// Finds the classes for which one glyph has a base set and the other a mark set, and returns the
// highest ranked by SortByImportance, or null if they share none. If both share "top" and
// "bottom", "top" is returned.
TAnchorClass* TGlyphAnchors::GetBestMarkAnchorClass(const TLayoutGlyph* aGlyphBase, const TLayoutGlyph* aGlyphMark) {
  TAnchorContainer* base = ByGlyph(aGlyphBase);
  TAnchorContainer* mark = ByGlyph(aGlyphMark);
  if (!base || !mark) return nullptr;
  // Sets left without anchors would otherwise count as shared classes. This changes the stored
  // sets, which is why the method is not const, but it keeps the containers, so both pointers stay
  // valid.
  base->VarAnchorSetList().Compact();
  mark->VarAnchorSetList().Compact();
  std::vector<TAnchorClass*> shared;
  mark->VarAnchorSetList().ForEach([&](const TVarAnchorSet& m) {
    if (m.AnchorType() != atMark) return;
    base->VarAnchorSetList().ForEach([&](const TVarAnchorSet& b) {
      if (b.AnchorType() == atBase && b.AnchorClass() == m.AnchorClass() &&
          std::find(shared.begin(), shared.end(), b.AnchorClass()) == shared.end())
        shared.push_back(b.AnchorClass());
    });
  });
  SortByImportance(shared);
  return shared.empty() ? nullptr : shared.front();
}

// Looks for a class in which the glyph has both a base and a mark set, and stops at the first.
// Failing that, Base ends up as the last base class seen and Mark stays null.
TMarkAnchorClasses TGlyphAnchors::GetMarkAnchorClassesFallback(const TLayoutGlyph* aGlyph) const {
  TMarkAnchorClasses out;
  TAnchorContainer* c = ByGlyph(aGlyph);
  if (!c) return out;
  TVarAnchorSetList& sets = c->VarAnchorSetList();
  for (int32_t i = 0; i < sets.Count(); ++i) {
    const TVarAnchorSet& s = sets.Items(i);
    if (s.AnchorType() != atBase) continue;
    out.Base = s.AnchorClass();
    if (sets.FindAnchorSet(s.AnchorClass(), true)) {
      out.Mark = s.AnchorClass();
      break;
    }
  }
  return out;
}

// Erasing changes the container count, so the next lookup rebuilds the glyph index without an
// explicit Reindex.
void TGlyphAnchors::CompactAll() {
  for (size_t i = fItems.size(); i-- > 0;) {
    fItems[i]->VarAnchorSetList().Compact();
    if (fItems[i]->VarAnchorSetList().Count() == 0) fItems.erase(fItems.begin() + static_cast<ptrdiff_t>(i));
  }
}

void TGlyphAnchors::CompactGlyph(const TLayoutGlyph* aGlyph) {
  const int32_t i = IndexOfGlyph(aGlyph);
  if (i < 0) return;
  fItems[static_cast<size_t>(i)]->VarAnchorSetList().Compact();
  // The container is gone after this, so pointers and references into it from earlier lookups must
  // not be used any more.
  if (fItems[static_cast<size_t>(i)]->VarAnchorSetList().Count() == 0) fItems.erase(fItems.begin() + i);
}

void TGlyphAnchors::ClearReferences() {
  // ForEach hands out const references, while the sets themselves were created non-const, so the
  // cast only restores the access needed here. The methods below do the same.
  for (auto& c : fItems) c->VarAnchorSetList().ForEach([](const TVarAnchorSet& s) { const_cast<TVarAnchorSet&>(s).AnchorsLayers().ClearReferences(); });
}

void TGlyphAnchors::ClearInternalFlags() {
  for (auto& c : fItems)
    c->VarAnchorSetList().ForEach([](const TVarAnchorSet& s) { const_cast<TVarAnchorSet&>(s).AnchorsLayers().ClearInternalFlags(); });
}

void TGlyphAnchors::ReferenceAnchor(const TLayoutGlyph* aGlyph, const TAnchorClass* aClass, bool aMark, int32_t aComponentIndex) {
  if (TVarAnchorSet* s = FindAnchorSet(aGlyph, aClass, aMark)) s->AnchorsLayers().ReferenceAnchor(aComponentIndex);
}

// Moves sets from one class to another and keeps a single set per mark flag. Going backwards, the
// later one stays: with base sets of A and then B, replacing A by B keeps B's anchors and deletes
// the converted set with its own.
void TGlyphAnchors::ReplaceAnchorClass(const TAnchorClass* aFrom, TAnchorClass* aTo) {
  for (auto& c : fItems) {
    TVarAnchorSetList& sets = c->VarAnchorSetList();
    bool keptBase = false, keptMark = false;
    for (int32_t i = sets.Count() - 1; i >= 0; --i) {
      TVarAnchorSet& s = sets.Items(i);
      if (s.AnchorClass() == aFrom) s.SetAnchorClass(aTo);
      if (s.AnchorClass() != aTo) continue;
      bool& kept = s.Mark() ? keptMark : keptBase;
      if (kept)
        sets.Delete(i);
      else
        kept = true;
    }
  }
}

void TGlyphAnchors::DeleteClassReferences(const TAnchorClass* aClass) {
  for (auto& c : fItems) c->VarAnchorSetList().DeleteClassReferences(aClass);
  // A glyph whose sets all belonged to the class has an empty container now, and this removes it.
  CompactAll();
}

void TGlyphAnchors::Merge(const TGlyphAnchors& aSource) {
  for (const auto& c : aSource.fItems) {
    // Glyphs are paired by index, so both fonts must share their glyph order; ImportMaster pairs
    // them by name. An index this font lacks raises EListError, and the glyphs merged before it
    // stay merged.
    const int32_t index = c->Glyph()->GlyphIndex();
    if (!fFont.ValidGlyphId(index)) throw EListError(Format("List index out of bounds (%d)", {index}));
    ForceByGlyph(fFont.Glyph(index)).Merge(c->VarAnchorSetList(), fClasses);
  }
}

void TGlyphAnchors::Assign(const TGlyphAnchors& aSource) {
  Clear();
  Merge(aSource);
}

// Sets without a layer for aMaster gain an interpolated one; those with a layer have its anchors
// replaced.
void TGlyphAnchors::Reinterpolate(TFontMaster* aMaster) {
  for (auto& c : fItems)
    c->VarAnchorSetList().ForEach([&](const TVarAnchorSet& s) { const_cast<TVarAnchorSet&>(s).AnchorsLayers().Reinterpolate(aMaster); });
}

void TGlyphAnchors::ForceDefault(TFontMaster* aMaster) {
  for (auto& c : fItems)
    c->VarAnchorSetList().ForEach([&](const TVarAnchorSet& s) { const_cast<TVarAnchorSet&>(s).AnchorsLayers().ForceDefault(aMaster); });
}

void TGlyphAnchors::ForceIntersections() {
  for (auto& c : fItems)
    c->VarAnchorSetList().ForEach([](const TVarAnchorSet& s) { const_cast<TVarAnchorSet&>(s).AnchorsLayers().ForceIntersections(); });
}

void TGlyphAnchors::DeleteVarLayers() {
  for (auto& c : fItems) c->VarAnchorSetList().ForEach([](const TVarAnchorSet& s) { const_cast<TVarAnchorSet&>(s).AnchorsLayers().DeleteVarLayers(); });
  CompactAll();
}

void TGlyphAnchors::DeleteMaster(const TBaseLayer* aMaster) {
  for (auto& c : fItems) c->VarAnchorSetList().DeleteLayer(aMaster);
  CompactAll();
}

void TGlyphAnchors::DeleteMarkedGlyphs() {
  // Asks the glyphs themselves, so it has to run while the marked ones still exist.
  // SaveToUndoStream must come earlier still, as it writes these same containers.
  std::erase_if(fItems, [](const auto& c) { return c->Glyph()->DeletePending(); });
  Reindex();
}

void TGlyphAnchors::DeleteByGlyph(const TLayoutGlyph* aGlyph) {
  const int32_t i = IndexOfGlyph(aGlyph);
  if (i >= 0) fItems.erase(fItems.begin() + i);
  Reindex();
}

void TGlyphAnchors::DeleteAnchor(const TLayoutGlyph* aGlyph, const TAnchorClass* aClass, bool aMark, int32_t aComponentIndex,
                                 const TBaseLayer* aActiveLayer) {
  TVarAnchorSet* s = FindAnchorSet(aGlyph, aClass, aMark);
  TVarAnchorLayerPrimary* l = s ? s->AnchorsLayers().FindByLayer(aActiveLayer) : nullptr;
  if (!l) return;
  // The anchor is set to null instead of being taken out of the list, so that later components
  // keep their index. CompactGlyph then drops what has become empty, after which the set and layer
  // pointers may dangle.
  if (TOTGPOSAnchor* a = l->Anchors().FindAnchor(aComponentIndex)) a->fIsNULL = true;
  CompactGlyph(aGlyph);
  aGlyph->AnchorsChanged();
}

void TGlyphAnchors::SortEx() {
  std::stable_sort(fItems.begin(), fItems.end(), [](const auto& a, const auto& b) { return a->Glyph()->GlyphIndex() < b->Glyph()->GlyphIndex(); });
  // Sorting changes positions but not the count, so the lookup's own test would keep using the old
  // index.
  Reindex();
  for (auto& c : fItems) c->VarAnchorSetList().SortByAnchorClass();
}

void TGlyphAnchors::LockAnchors(const TLayoutGlyph* aGlyph, bool aLock) {
  if (TAnchorContainer* c = ByGlyph(aGlyph))
    c->VarAnchorSetList().ForEach([&](const TVarAnchorSet& s) { const_cast<TVarAnchorSet&>(s).AnchorsLayers().LockAnchors(aLock); });
}

void TGlyphAnchors::RemoveInheritedAnchors(const TLayoutGlyph* aGlyph) {
  if (TAnchorContainer* c = ByGlyph(aGlyph))
    c->VarAnchorSetList().ForEach([](const TVarAnchorSet& s) { const_cast<TVarAnchorSet&>(s).AnchorsLayers().RemoveInheritedAnchors(); });
  CompactGlyph(aGlyph);
}

void TGlyphAnchors::CollectMasters(const TLayoutGlyph* aGlyph, std::vector<TFontMaster*>& aMasters) const {
  if (TAnchorContainer* c = ByGlyph(aGlyph))
    c->VarAnchorSetList().ForEach([&](const TVarAnchorSet& s) { s.AnchorsLayers().CollectMasters(aMasters); });
}

// Transforms only the stored layer of aLayer. Other masters stay as they are, and a set without
// that layer is skipped, not given an interpolated one.
void TGlyphAnchors::TransMatrix(const TLayoutGlyph* aGlyph, const TBaseLayer* aLayer, const TCM& aMatrix) {
  if (TAnchorContainer* c = ByGlyph(aGlyph))
    c->VarAnchorSetList().ForEach([&](const TVarAnchorSet& s) {
      if (TVarAnchorLayerPrimary* l = s.AnchorsLayers().FindByLayer(aLayer)) l->Anchors().TransMatrix(aMatrix);
    });
}

namespace {

// One anchor of a composite copied from its component's.
void CopyKnownAnchor(TOTGPOSAnchor& aSource, TOTGPOSAnchor& aTarget, int32_t aOffsetX, int32_t aOffsetY) {
  aSource.UsedByOther();
  aTarget.Lock(false);
  aTarget.Assign(aSource);
  // The offset is added after Assign has overwritten the target's position: a source at (300, 700)
  // with offset (50, -20) ends at (350, 680).
  aTarget.Move(aOffsetX, aOffsetY);
  aTarget.AutoAttached();
}

}  // namespace

void TGlyphAnchors::AssignKnownBaseMarks(const TLayoutGlyph* aFrom, TLayoutGlyph* aTo, int32_t aComponentIndex,
                                         int32_t aOffsetX, int32_t aOffsetY, TFontMaster* aMaster) {
  TAnchorContainer* source = ByGlyph(aFrom);
  if (!source) return;
  std::vector<std::pair<TAnchorClass*, TOTGPOSAnchorList>> sets;  // read first: the target may be the source
  source->VarAnchorSetList().ForEach([&](const TVarAnchorSet& s) {
    if (s.AnchorType() != atBase) return;
    // The instance supplies interpolated anchors if the component has none for this master, so the
    // composite still receives a position.
    auto instance = s.AnchorsLayers().InstanceNeededEx(aMaster);
    TOTGPOSAnchorList copy;
    copy.Assign(instance->Layer().Anchors());
    sets.emplace_back(s.AnchorClass(), std::move(copy));
    // CopyKnownAnchor will mark only the temporary copies as used, so the stored anchors are
    // marked here. An interpolated instance has no stored anchors to mark.
    if (TVarAnchorLayerPrimary* own = const_cast<TVarAnchorSet&>(s).AnchorsLayers().FindByLayer(aMaster))
      for (int32_t i = 0; i < own->Anchors().Count(); ++i)
        if (own->Anchors().ValidAnchor(i)) own->Anchors().FindAnchor(i)->UsedByOther();
  });
  for (auto& [cls, anchors] : sets)
    for (int32_t i = 0; i < anchors.Count(); ++i) {
      TOTGPOSAnchor* a = nullptr;
      // Source component i lands at aComponentIndex + i: a two-component source placed at 1 fills
      // components 1 and 2 of the target.
      if (anchors.ValidAnchor(i, a)) CopyKnownAnchor(*a, *ForceAnchor(aTo, cls, false, aComponentIndex + i, aMaster), aOffsetX, aOffsetY);
    }
}

void TGlyphAnchors::AssignKnownCursiveExit(const TLayoutGlyph* aFrom, TLayoutGlyph* aTo, int32_t aOffsetX, int32_t aOffsetY,
                                           TFontMaster* aLayer) {
  TOTGPOSAnchor* a = FindExit(aFrom, aLayer);
  // The target anchor is created only when the source has a defined exit, so no empty anchor is
  // left behind.
  if (TOTGPOSAnchor::IsDefined(a)) CopyKnownAnchor(*a, *ForceAnchor(aTo, fClasses.EntryExitClass(), false, 0, aLayer), aOffsetX, aOffsetY);
}

void TGlyphAnchors::AssignKnownCursiveEntry(const TLayoutGlyph* aFrom, TLayoutGlyph* aTo, int32_t aOffsetX, int32_t aOffsetY,
                                            TFontMaster* aLayer) {
  TOTGPOSAnchor* a = FindEntry(aFrom, aLayer);
  if (TOTGPOSAnchor::IsDefined(a)) CopyKnownAnchor(*a, *ForceAnchor(aTo, fClasses.EntryExitClass(), true, 0, aLayer), aOffsetX, aOffsetY);
}

// When a mark sits on a glyph, moves the glyph's base anchors to the ones that the mark offers, so
// that a further mark stacks on top. It works on those masters for which the target set has a
// layer, and needs both the target's base anchor and the mark's own anchor to be defined there.
void TGlyphAnchors::AssignKnownMarkMarksCool(const TLayoutGlyph* aFrom, TLayoutGlyph* aTo, TAnchorClass* aAnchorClass,
                                             int32_t aComponentIndex) {
  TAnchorContainer* source = ByGlyph(aFrom);
  TVarAnchorSet* target = FindAnchorSet(aTo, aAnchorClass, false);
  if (!source || !target) return;
  std::vector<TFontMaster*> masters;
  target->AnchorsLayers().CollectMasters(masters);
  for (TFontMaster* m : masters) {
    auto mark = InstanceNeededEx(aFrom, aAnchorClass, true, m);
    const TOTGPOSAnchor* from = mark->Layer().Anchors().FindAnchor(0);
    TVarAnchorLayerPrimary* own = target->AnchorsLayers().FindByLayer(m);
    const TOTGPOSAnchor* to = own ? own->Anchors().FindAnchor(aComponentIndex) : nullptr;
    if (!TOTGPOSAnchor::IsDefined(from) || !TOTGPOSAnchor::IsDefined(to)) continue;
    // The shift that brings the mark's anchor onto the target's. With the target at (300, 700) and
    // the mark at (100, 500) it is (200, 200), so the mark's base anchor at (100, 720) becomes
    // (300, 920). It is computed before the copying, which may overwrite the target's anchor.
    const int32_t dx = to->fXCoord - from->fXCoord, dy = to->fYCoord - from->fYCoord;
    std::vector<std::pair<TAnchorClass*, TOTGPOSAnchor>> copies;
    source->VarAnchorSetList().ForEach([&](const TVarAnchorSet& s) {
      if (s.AnchorType() != atBase) return;
      auto instance = s.AnchorsLayers().InstanceNeededEx(m);
      const TOTGPOSAnchor* a = instance->Layer().Anchors().FindAnchor(0);
      if (!TOTGPOSAnchor::IsDefined(a)) return;
      copies.emplace_back(s.AnchorClass(), TOTGPOSAnchor());
      copies.back().second.Assign(*a);
    });
    // Written only after the walk over the mark's sets, because ForceAnchor may add a set to the
    // list being walked if both glyphs are the same.
    for (auto& [cls, a] : copies) CopyKnownAnchor(a, *ForceAnchor(aTo, cls, false, aComponentIndex, m), dx, dy);
  }
}

void TGlyphAnchors::ImportMaster(TFontMaster* aDstMaster, const TGlyphAnchors& aSource, const TBaseLayer* aSrcMaster) {
  // Sets that lack a layer for the new master get an empty one, including those of glyphs the
  // source font does not have. Interpolation is not used here.
  for (auto& c : fItems)
    c->VarAnchorSetList().ForEach([&](const TVarAnchorSet& s) { const_cast<TVarAnchorSet&>(s).AnchorsLayers().ForceMaster(aDstMaster, false); });
  for (const auto& c : aSource.fItems) {
    // Glyphs are matched by name, so the two fonts may differ in glyph order. Source glyphs
    // unknown here are skipped.
    TLayoutGlyph* glyph = fFont.GlyphByName(c->Glyph()->GlyphName());
    if (!glyph) continue;
    c->VarAnchorSetList().ForEach([&](const TVarAnchorSet& s) {
      TAnchorClass* cls = s.AnchorClass()->IsCursive() ? fClasses.EntryExitClass() : fClasses.ForceClass(s.AnchorClass()->Name());
      // Read through an instance, so a source set without anchors of its own at aSrcMaster
      // delivers interpolated ones.
      auto instance = s.AnchorsLayers().InstanceNeededEx(aSrcMaster);
      ForceAnchorSet(glyph, cls, s.Mark()).AnchorsLayers().ForceMaster(aDstMaster, false).Anchors().Assign(instance->Layer().Anchors());
    });
  }
}

TAnchorClass* TGlyphAnchors::ClassById(int32_t aId) const {
  if (aId == -1) return fClasses.EntryExitClass();
  // An unknown id in a stream ends the load with an exception, as a null class would make the set
  // unusable.
  if (aId < 0 || aId >= fClasses.Count()) throw EListError(Format("List index out of bounds (%d)", {aId}));
  return fClasses.Items(aId);
}

void TGlyphAnchors::SaveContainer(TStream& aStream, TAnchorContainer& aContainer) const {
  WriteInteger(aStream, aContainer.Glyph()->GlyphIndex());
  TVarAnchorSetList& sets = aContainer.VarAnchorSetList();
  WriteInteger(aStream, sets.Count());
  for (int32_t i = 0; i < sets.Count(); ++i) {
    const TVarAnchorSet& s = sets.Items(i);
    WriteInteger(aStream, s.AnchorClass()->IsCursive() ? -1 : s.AnchorClass()->Id());
    WriteBoolean(aStream, s.Mark());
    s.AnchorsLayers().SaveToProjectStream(aStream);
  }
}

// Does not clear the store. A record replaces the layers of the set it names, and other glyphs and
// sets stay, which lets the undo stream put back only what was removed.
void TGlyphAnchors::LoadContainers(TStream& aStream) {
  // 8 bytes is the least a container takes: the glyph index and the set count, 4 each.
  const int32_t n = BoundedCount(aStream, ReadInteger(aStream), 8);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t index = ReadInteger(aStream);
    if (!fFont.ValidGlyphId(index)) throw EListError(Format("List index out of bounds (%d)", {index}));
    TVarAnchorSetList& sets = ForceByGlyph(fFont.Glyph(index));
    // 9 bytes is the least a set takes: 4 for the class id, 1 for the mark flag and 4 for the
    // layer count.
    const int32_t count = BoundedCount(aStream, ReadInteger(aStream), 9);
    for (int32_t k = 0; k < count; ++k) {
      TAnchorClass* c = ClassById(ReadInteger(aStream));
      const bool mark = ReadBoolean(aStream);
      sets.ForceAnchorSet(c, mark).AnchorsLayers().LoadFromStreamQS14(aStream);
    }
  }
}

void TGlyphAnchors::SaveToProjectStream(TStream& aStream) const {
  WriteInteger(aStream, Count());
  for (const auto& c : fItems) SaveContainer(aStream, *c);
}

void TGlyphAnchors::LoadFromStreamQS14(TStream& aStream) {
  Clear();
  LoadContainers(aStream);
}

void TGlyphAnchors::SaveToUndoStream(TStream& aStream) const {
  // The count precedes the records in the stream, so the pending glyphs are counted in a first
  // pass.
  int32_t n = 0;
  for (const auto& c : fItems) n += c->Glyph()->DeletePending();
  WriteInteger(aStream, n);
  for (const auto& c : fItems)
    if (c->Glyph()->DeletePending()) SaveContainer(aStream, *c);
}

// Glyphs are found by index, so the deleted ones must be back at their old positions before this
// is called.
void TGlyphAnchors::LoadFromUndoStream(TStream& aStream) { LoadContainers(aStream); }

void TGlyphAnchors::SaveToUndoStreamMasters(TStream& aStream) const {
  // Records are collected in memory because their number, which must come first in the stream, is
  // known only after all sets have been visited.
  TMemoryStream records;
  int32_t n = 0;
  for (const auto& c : fItems)
    c->VarAnchorSetList().ForEach([&](const TVarAnchorSet& s) {
      if (s.AnchorsLayers().ContainsMasterMarkedForDeletion() == 0) return;
      WriteInteger(records, c->Glyph()->GlyphIndex());
      WriteInteger(records, s.AnchorClass()->IsCursive() ? -1 : s.AnchorClass()->Id());
      WriteBoolean(records, s.Mark());
      // Writes all layers of the set, not just those of marked masters, because loading clears the
      // set's layers before it reads them.
      s.AnchorsLayers().SaveToProjectStream(records);
      ++n;
    });
  WriteInteger(aStream, n);
  aStream.Write(records.Memory(), records.Size());
}

void TGlyphAnchors::LoadFromUndoStreamMasters(TStream& aStream) {
  // 13 bytes is the least a record takes: glyph index 4, class id 4, mark flag 1 and layer count
  // 4.
  const int32_t n = BoundedCount(aStream, ReadInteger(aStream), 13);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t index = ReadInteger(aStream);
    if (!fFont.ValidGlyphId(index)) throw EListError(Format("List index out of bounds (%d)", {index}));
    TAnchorClass* c = ClassById(ReadInteger(aStream));
    const bool mark = ReadBoolean(aStream);
    // Creates the set again if deleting the master had removed it. The masters must be back in
    // their old order first, as the layers refer to them by position.
    ForceAnchorSet(fFont.Glyph(index), c, mark).AnchorsLayers().LoadFromStreamQS14(aStream);
  }
}

}  // namespace vm::fe
