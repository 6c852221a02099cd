// The glyph-exchange streams of the anchor store and the editor's anchor look-ups.
#include "fontengine/shaping/anchorexchange.h"

#include <cmath>

#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"

namespace vm::fe {
namespace {

// One set as the stream holds it, read in full before the store changes.
struct TExchangeSet {
  // Decides whether the stream holds a class name at all: for a cursive set ClassName stays empty
  // and the class is looked up without it.
  bool Cursive = false;
  std::string ClassName;
  bool Mark = false;
  struct TLayer {
    TDSLocation Location;
    std::vector<std::pair<int32_t, TPoint>> Anchors;  // defined anchors only: index, coordinates
  };
  // The all-layers form fills one entry per stored layer; the one-instance form adds exactly one,
  // with its Location left at the default.
  std::vector<TLayer> Layers;
};

// Checks a count before it sizes a vector or bounds a loop, so a forged number cannot cause a huge
// allocation. The product is taken in 64 bits because a large count times aMinSize would overflow
// 32. With aMinSize 12, a count of 3 needs 36 bytes after the count itself; with 35 left it
// raises.
int32_t ReadBoundedCount(TStream& aStream, int64_t aMinSize) {
  const int32_t n = ReadInteger(aStream);
  if (n < 0 || static_cast<int64_t>(n) * aMinSize > RemainingBytes(aStream))
    throw EReadError(Format("Anchor exchange stream: %d records do not fit in the stream", {n}));
  return n;
}

// The count covers undefined slots too, since an anchor's index is its place in the list and has
// to survive the trip. Three slots with the middle one undefined take 4 + 9 + 1 + 9 = 23 bytes.
void WriteAnchors(TStream& aStream, const TOTGPOSAnchorList& aAnchors) {
  WriteInteger(aStream, aAnchors.Count());
  for (int32_t i = 0; i < aAnchors.Count(); ++i) {
    const TOTGPOSAnchor* a = aAnchors.FindAnchor(i);
    const bool defined = TOTGPOSAnchor::IsDefined(a);
    WriteBoolean(aStream, defined);
    if (!defined) continue;
    WriteInteger(aStream, a->fXCoord);
    WriteInteger(aStream, a->fYCoord);
  }
}

// Clamping comes before the cast, as converting an out-of-range double to int16_t is undefined:
// 20000 at scale 2 gives 40000 and is held to 32767. A product that is infinite or no number
// becomes 0 instead of a limit. In the default rounding mode halves go to the even number, so 333
// at 0.5 gives 166.
int16_t Scaled(int32_t aValue, double aScale) {
  const double v = std::nearbyint(static_cast<double>(aValue) * aScale);
  return static_cast<int16_t>(std::clamp(std::isfinite(v) ? v : 0.0, -32768.0, 32767.0));
}

void ReadAnchors(TStream& aStream, double aScale, std::vector<std::pair<int32_t, TPoint>>& aOut) {
  // One byte is the least an anchor takes: an undefined one is only its Boolean.
  const int32_t n = ReadBoundedCount(aStream, 1);
  for (int32_t i = 0; i < n; ++i) {
    // The skipped slot still uses up its index, so slots defined, undefined, defined come out as
    // indices 0 and 2.
    if (!ReadBoolean(aStream)) continue;
    const int32_t x = ReadInteger(aStream);
    const int32_t y = ReadInteger(aStream);
    aOut.push_back({i, {Scaled(x, aScale), Scaled(y, aScale)}});
  }
}

// ReadSetHeader reads these fields in the same order and with the same condition on the name;
// change both together.
void WriteSetHeader(TStream& aStream, const TVarAnchorSet& aSet) {
  const bool cursive = aSet.AnchorClass()->IsCursive();
  WriteBoolean(aStream, cursive);
  if (!cursive) WriteUnicodeString(aStream, Utf8ToUtf16(aSet.AnchorClass()->Name()));
  WriteBoolean(aStream, aSet.Mark());
}

TExchangeSet ReadSetHeader(TStream& aStream) {
  TExchangeSet set;
  set.Cursive = ReadBoolean(aStream);
  if (!set.Cursive) set.ClassName = Utf16ToUtf8(ReadUnicodeString(aStream));
  set.Mark = ReadBoolean(aStream);
  return set;
}

// May add a class or a set to the store, so the loaders call it only after the whole stream has
// been read.
TVarAnchorSet& ForceSet(TOpenTypeFeatureSet& aSet, TLayoutGlyph* aGlyph, const TExchangeSet& aRead) {
  TAnchorClassList& classes = aSet.AnchorClasses();
  TAnchorClass* cls = aRead.Cursive ? classes.EntryExitClass() : classes.ForceClass(aRead.ClassName);
  return aSet.Anchors().ForceAnchorSet(aGlyph, cls, aRead.Mark);
}

// Writes only the defined anchors and clears none, so whatever the list held at other indices
// stays. Both loaders therefore delete the old layers first. The casts lose nothing because Scaled
// has already held the values to 16 bits.
void Fill(TOTGPOSAnchorList& aList, const std::vector<std::pair<int32_t, TPoint>>& aAnchors) {
  for (const auto& [i, p] : aAnchors) {
    TOTGPOSAnchor* a = aList.ForceAnchor(i);
    a->fIsNULL = false;
    a->fXCoord = static_cast<int16_t>(p.X);
    a->fYCoord = static_cast<int16_t>(p.Y);
  }
}

// The master a stored layer stands for (its own, or the default one for a null master).
const TBaseLayer* LayerMaster(const TGlyphAnchors& aAnchors, const TVarAnchorLayerPrimary& aLayer) {
  return aLayer.Master() ? aLayer.Master() : aAnchors.DefaultMaster();
}

}  // namespace

void SaveGlyphAnchorsToUniversalStream(TOpenTypeFeatureSet& aSet, TStream& aStream, const TLayoutGlyph* aGlyph) {
  TGlyphAnchors& anchors = aSet.Anchors();
  TAnchorContainer* c = anchors.ByGlyph(aGlyph);
  if (!c) return WriteInteger(aStream, 0);
  TVarAnchorSetList& sets = c->VarAnchorSetList();
  WriteInteger(aStream, sets.Count());
  TFontMasters* masters = anchors.Masters();
  sets.ForEach([&](const TVarAnchorSet& s) {
    WriteSetHeader(aStream, s);
    const TVarAnchorLayers& layers = s.AnchorsLayers();
    WriteInteger(aStream, layers.Count());
    for (int32_t i = 0; i < layers.Count(); ++i) {
      // Without masters the location is still written, in its default state, so the layer record
      // keeps the same layout.
      TDSLocation location;
      if (const TBaseLayer* master = LayerMaster(anchors, layers.Items(i)); master && masters)
        masters->VariationAxes().SetLocation(location, *master);
      location.SaveToStream(aStream);
      WriteAnchors(aStream, layers.Items(i).Anchors());
    }
  });
}

void LoadGlyphAnchorsFromUniversalStream(TOpenTypeFeatureSet& aSet, TStream& aStream, TLayoutGlyph* aGlyph, double aScale) {
  TExactReadStream in(aStream, "Anchor exchange stream: truncated");
  std::vector<TExchangeSet> read(static_cast<size_t>(ReadBoundedCount(in, 7)));
  for (TExchangeSet& s : read) {
    s = ReadSetHeader(in);
    s.Layers.resize(static_cast<size_t>(ReadBoundedCount(in, 12)));
    for (TExchangeSet::TLayer& l : s.Layers) {
      l.Location.LoadFromStream(in);
      // Axis values are 16.16 numbers: one that is no number would match every master, and one
      // far outside their range would place a new master at an infinite coordinate.
      for (int32_t k = 0; k < l.Location.Count(); ++k)
        if (!(std::fabs(l.Location[k].Value) <= 32768.0))
          throw EReadError("Anchor exchange stream: a location outside the range of axis values");
      ReadAnchors(in, aScale, l.Anchors);
    }
  }
  TGlyphAnchors& anchors = aSet.Anchors();
  // Nothing in the store has been touched up to here, and everything that parses the stream lies
  // above. A set count of 0 leaves the glyph with its anchors deleted and none added.
  anchors.DeleteByGlyph(aGlyph);
  TFontMasters* masters = anchors.Masters();
  for (const TExchangeSet& s : read) {
    TVarAnchorSet& set = ForceSet(aSet, aGlyph, s);
    for (const TExchangeSet::TLayer& l : s.Layers) {
      // A font without masters has one layer, the default one: the first layer read fills it.
      TFontMaster* master = masters ? &masters->ForceByLocation(l.Location, false) : nullptr;
      if (!masters && &l != &s.Layers.front()) break;
      Fill(set.AnchorsLayers().ForceMaster(master, false).Anchors(), l.Anchors);
    }
  }
  anchors.CompactGlyph(aGlyph);
}

void SaveGlyphAnchorsToUniversalStreamInstance(TOpenTypeFeatureSet& aSet, TStream& aStream, const TLayoutGlyph* aGlyph,
                                               const TBaseLayer* aBaseLayer) {
  TAnchorContainer* c = aSet.Anchors().ByGlyph(aGlyph);
  if (!c) return WriteInteger(aStream, 0);
  TVarAnchorSetList& sets = c->VarAnchorSetList();
  WriteInteger(aStream, sets.Count());
  sets.ForEach([&](const TVarAnchorSet& s) {
    WriteSetHeader(aStream, s);
    // The instance is a temporary that lives until the end of this full expression, so the list is
    // written within it and no reference is kept.
    WriteAnchors(aStream, s.AnchorsLayers().InstanceNeededEx(aBaseLayer)->Layer().Anchors());
  });
}

void LoadGlyphAnchorsFromUniversalStreamInstance(TOpenTypeFeatureSet& aSet, TStream& aStream, TLayoutGlyph* aGlyph,
                                                 double aScale, TFontMaster* aMaster) {
  TExactReadStream in(aStream, "Anchor exchange stream: truncated");
  std::vector<TExchangeSet> read(static_cast<size_t>(ReadBoundedCount(in, 7)));
  for (TExchangeSet& s : read) {
    s = ReadSetHeader(in);
    // Gives each set exactly one layer, which the Layers[0] below relies on.
    ReadAnchors(in, aScale, s.Layers.emplace_back().Anchors);
  }
  TGlyphAnchors& anchors = aSet.Anchors();
  TFontMaster* master = aMaster ? aMaster : anchors.DefaultMaster();
  // Drops this master's layer from all the glyph's sets, including those the stream does not
  // mention; layers of other masters stay.
  if (TAnchorContainer* c = anchors.ByGlyph(aGlyph)) c->VarAnchorSetList().DeleteLayer(master);
  for (const TExchangeSet& s : read)
    Fill(ForceSet(aSet, aGlyph, s).AnchorsLayers().ForceMaster(master, false).Anchors(), s.Layers[0].Anchors);
  anchors.CompactGlyph(aGlyph);
}

bool AnchorsInRectangle(const TGlyphAnchors& aAnchors, const TLayoutGlyph* aGlyph, const TBaseLayer* aLayer,
                        const TDoubleRect& aRect, std::vector<TAnchorSelectionItem>* aFound) {
  // Done before the early return, so a glyph without anchors does not leave the caller with an
  // earlier result.
  if (aFound) aFound->clear();
  TAnchorContainer* c = aAnchors.ByGlyph(aGlyph);
  if (!c) return false;
  // The corners may come in either order, as from a drag to the left: Left 300 and Right 100 give
  // 100 to 300.
  const double left = std::min(aRect.Left, aRect.Right), right = std::max(aRect.Left, aRect.Right);
  const double low = std::min(aRect.Top, aRect.Bottom), high = std::max(aRect.Top, aRect.Bottom);
  bool hit = false;
  TVarAnchorSetList& sets = c->VarAnchorSetList();
  for (int32_t k = 0; k < sets.Count(); ++k) {
    const TVarAnchorSet& s = sets.Items(k);
    // Kept in a named variable because the list below is a reference reached through this instance
    // and is used for the whole inner loop.
    const std::unique_ptr<TVarAnchorLayerInstance> at = s.AnchorsLayers().InstanceNeededEx(aLayer);
    const TOTGPOSAnchorList& list = at->Layer().Anchors();
    for (int32_t i = 0; i < list.Count(); ++i) {
      const TOTGPOSAnchor* a = list.FindAnchor(i);
      // The definedness test has to stay first: the coordinates are read through the pointer only
      // once it has passed.
      if (!TOTGPOSAnchor::IsDefined(a) || a->fXCoord < left || a->fXCoord > right || a->fYCoord < low || a->fYCoord > high)
        continue;
      if (!aFound) return true;
      hit = true;
      aFound->push_back({s.AnchorClass()->Id(), s.Mark(), i});
    }
  }
  return hit;
}

void ValidateAnchorSelection(TOpenTypeFeatureSet& aSet, const TLayoutGlyph* aGlyph, const TBaseLayer* aLayer,
                             TAnchorSelection& aSelection) {
  // Items to drop are collected first and removed after the loop, so the selection does not change
  // while it is being iterated.
  std::vector<TAnchorSelectionItem> gone;
  for (const TAnchorSelectionItem& item : aSelection.Items()) {
    const TAnchorClass* cls = aSet.AnchorClasses().FindClassByIndex(item.AnchorClassIndex);
    const TVarAnchorSet* s = cls ? aSet.Anchors().FindAnchorSet(aGlyph, cls, item.Mark) : nullptr;
    const TOTGPOSAnchor* a =
        s ? s->AnchorsLayers().InstanceNeededEx(aLayer)->Layer().Anchors().FindAnchor(item.ComponentIndex) : nullptr;
    if (!TOTGPOSAnchor::IsDefined(a)) gone.push_back(item);
  }
  for (const TAnchorSelectionItem& item : gone) aSelection.RemoveSelection(item);
}

bool SameAnchorSets(const std::vector<const TVarAnchorSet*>& aFirst, const std::vector<const TVarAnchorSet*>& aSecond) {
  if (aFirst.size() != aSecond.size()) return false;
  for (size_t i = 0; i < aFirst.size(); ++i) {
    // The negations turn the pointers into present or absent, so this rejects a position where
    // only one set exists. Two absent sets pass here and skip the layer comparison; class and side
    // are not compared by this function itself.
    if (!aFirst[i] != !aSecond[i]) return false;
    if (aFirst[i] && !aFirst[i]->AnchorsLayers().SameEx(aSecond[i]->AnchorsLayers())) return false;
  }
  return true;
}

}  // namespace vm::fe
