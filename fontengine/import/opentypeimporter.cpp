#include "fontengine/import/opentypeimporter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/streams/substream.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/garbagecollector.h"
#include "common/utils/performancemanager.h"
#include "common/utils/readerwriter.h"
#include "fontengine/core/bigendian.h"
#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/container/compositemember.h"
#include "fontengine/container/outlinebase.h"
#include "fontengine/import/featurearray.h"
#include "fontengine/import/featuresetpreparation.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/import/kernconverter.h"
#include "fontengine/import/outlinesink.h"
#include "fontengine/tables/svgdocuments.h"
#include "fontengine/tables/tablesvg.h"
#include "fontengine/import/varimporter.h"
#include "fontengine/outlines/bulkallocation.h"
#include "fontengine/tables/cfftable.h"
#include "fontengine/tables/tablecmap.h"
#include "fontengine/tables/tablecolr.h"
#include "fontengine/tables/tablegasp.h"
#include "fontengine/tables/tablehead.h"
#include "fontengine/tables/tablehhea.h"
#include "fontengine/tables/tablehmtx.h"
#include "fontengine/tables/tablekern.h"
#include "fontengine/tables/tableloca.h"
#include "fontengine/tables/tablemaxp.h"
#include "fontengine/tables/tablemeta.h"
#include "fontengine/tables/tablename.h"
#include "fontengine/tables/tableos2.h"
#include "fontengine/tables/tableotbase.h"
#include "fontengine/tables/tablepost.h"
#include "fontengine/shaping/featuresetreader.h"
#include "fontengine/unicode/glyphnames.h"
#include "fontengine/variations/fontvariationmetrics.h"
#include "fontengine/variations/variationtables.h"
#include "platform/heap.h"

namespace vm::fe {

namespace {

// Brackets a step with a named timer of the performance manager.
struct TTimed {
  std::string Name;
  TTimed(std::string aName, std::string_view aInfo = "") : Name(std::move(aName)) {
    TPerformanceManager::StartTimer(Name, aInfo);
  }
  ~TTimed() { TPerformanceManager::PauseTimer(Name); }
  TTimed(const TTimed&) = delete;
  TTimed& operator=(const TTimed&) = delete;
};

}  // namespace

namespace {

// The point box of an outline drawn from charstrings, as CalcBoundings gives it (the box of every
// contour, components decomposed), without measuring the other boxes.
TDoubleRect CharstringPointBox(const TOutlineBase& aOutline) {
  const TOutlineElements& elements = aOutline.Elements();
  if (!elements.OutlineComponents().empty()) return elements.CalcBoundings(0).BoundingBoxPoint;
  TDoubleRect box{};
  bool any = false;
  for (const TContour* c : elements.OutlineContours()) {
    const TDoubleRect r = c->CalculateFullBoundingBox();
    box = any ? UnionRect(box, r) : r;
    any = true;
  }
  return box;
}

// Tables whose damage the import survives: they are left out with a warning. A font is drawn,
// shaped and named without any of them (the glyph names, names, kerning, gasp ranges, meta
// data, colour layers and source text then come from elsewhere or stay empty), so one broken
// optional table does not cost the preview a font that shows well otherwise; every other table
// still fails the font.
bool MaySkip(std::string_view aTag) {
  for (std::string_view t : {"kern", "gasp", "meta", "COLR", "CPAL", "TSIV", "post", "name"})
    if (SameTag(aTag, t)) return true;
  return false;
}

int32_t RoundEven(double aValue) { return static_cast<int32_t>(std::nearbyint(aValue)); }

std::span<const uint8_t> RawBytes(TFontTable* aTable) {
  auto* raw = dynamic_cast<TStreamTable*>(aTable);
  if (!raw) return {};
  return raw->MemoryStream().View();
}

// The composite flags of a glyf entry.
using glyf::kArgsAreWords, glyf::kArgsAreXYValues, glyf::kHaveScale, glyf::kMoreComponents, glyf::kHaveXYScale,
    glyf::kHaveTwoByTwo, glyf::kUseMyMetrics;

// Calls aVisit(glyph index, flags) for every component record of the glyf entry [aBegin, aEnd)
// (none for a simple glyph or an entry that does not hold its header), up to the first record
// that runs past the entry.
template <class TVisit>
void ForEachGlyfComponent(std::span<const uint8_t> aGlyf, uint32_t aBegin, uint32_t aEnd, TVisit&& aVisit) {
  if (aBegin >= aEnd || aEnd > aGlyf.size() || aEnd - aBegin < 10) return;
  // A simple glyph (a contour count of 0 or more), as nearly all are, is passed over at once.
  if (static_cast<int16_t>(aGlyf[aBegin] << 8 | aGlyf[aBegin + 1]) >= 0) return;
  // The records are read where they lie: a font's entries are walked by the thousand.
  const uint8_t* entry = aGlyf.data() + aBegin;
  const size_t size = aEnd - aBegin;
  auto u16 = [entry](size_t aAt) { return static_cast<uint16_t>(entry[aAt] << 8 | entry[aAt + 1]); };
  for (size_t at = 10;;) {
    if (at > size || size - at < 4) return;
    const uint16_t flags = u16(at), glyph = u16(at + 2);
    aVisit(static_cast<int32_t>(glyph), flags);
    at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
    if (flags & kHaveScale) at += 2;
    else if (flags & kHaveXYScale) at += 4;
    else if (flags & kHaveTwoByTwo) at += 8;
    if (!(flags & kMoreComponents)) return;
  }
}

// The glyphs of a read-only import, read on first use: the outline and metrics tables the import
// hands over, and for every glyph read the steps the whole import takes for all glyphs, in its
// order, over the glyph and the pending glyphs it reaches through its components (those taken by
// glyph index, as the import takes them).
class TImportedGlyphSource final : public TPendingGlyphSource {
 public:
  std::unique_ptr<TFontTable> Glyf, Loca, Hmtx, Vmtx, Cff, Cmap;
  bool FontWasCFF = false, AdvanceOnly = false;
  int32_t Count = 0;  // the glyphs with data (maxp's count, at most the container's)

  explicit TImportedGlyphSource(size_t aGlyfBytes) : fBudget(aGlyfBytes) {}

  size_t HeldBytes() const override {
    size_t n = 0;
    for (const std::unique_ptr<TFontTable>* t : {&Glyf, &Loca, &Hmtx, &Vmtx, &Cff, &Cmap})
      if (*t) n += RawBytes(t->get()).size();
    return n + fHorDiffs.size() * (sizeof(int32_t) + sizeof(double)) + fChanged.size() / 8;
  }

  // The composites whose first component carries the use-my-metrics flag take their side bearing
  // and advance as expressions on that member when it stays unmoved and as wide (the glyph's own
  // properties, there before it is read). Where the tables tell it for sure (both glyphs' side
  // bearings where their boxes begin, so that no glyph moves; an unscaled member), the expressions
  // are given now and the read confirms them; the others are returned, to be read at once.
  std::vector<int32_t> GiveMetricsExpressions(TFontContainer& aFont, const std::vector<TOpenTypeImporter::TGlyfComposite>& aComposites) {
    std::vector<int32_t> uncertain;
    const auto* loca = dynamic_cast<const TTableLoca*>(Loca.get());
    const auto* hmtx = dynamic_cast<const TTableHmtx*>(Hmtx.get());
    if (!loca || !Glyf) return uncertain;
    const std::span<const uint8_t> bytes = RawBytes(Glyf.get());
    fGiven.assign(static_cast<size_t>(aFont.GlyphCount()), false);
    // The entries the pass over the glyf table found without components are not looked at again.
    fWithoutComponents.assign(static_cast<size_t>(std::max(Count, 0)), true);
    for (const TOpenTypeImporter::TGlyfComposite& c : aComposites)
      if (c.Glyph < Count) fWithoutComponents[static_cast<size_t>(c.Glyph)] = false;
    fWithoutComponentsOf = {Glyf.get(), Loca.get()};
    // The box's left edge a glyf entry gives, if it has a header.
    auto boxLeft = [&](uint32_t aBegin, uint32_t aEnd, int32_t& aLeft) {
      if (aBegin >= aEnd || aEnd > bytes.size() || aEnd - aBegin < 10) return false;
      aLeft = static_cast<int16_t>(bytes[aBegin + 2] << 8 | bytes[aBegin + 3]);
      return true;
    };
    auto boxLeftOf = [&](int32_t aGlyph, int32_t& aLeft) {
      if (aGlyph < 0 || aGlyph + 1 >= loca->Count()) return false;
      return boxLeft(loca->Items(aGlyph), loca->Items(aGlyph + 1), aLeft);
    };
    // The composites' own entries are not read again: the pass kept what is needed of them.
    for (const TOpenTypeImporter::TGlyfComposite& c : aComposites) {
      const int32_t i = c.Glyph;
      if (i >= Count || i + 1 >= loca->Count()) break;
      const uint16_t flags = c.FirstFlags;
      if (!(flags & kUseMyMetrics)) continue;
      const bool scaled = (flags & (kHaveScale | kHaveXYScale | kHaveTwoByTwo)) != 0;
      const int32_t member = c.FirstGlyph, dx = c.FirstDx, dy = c.FirstDy;
      if (member == i || member >= aFont.GlyphCount()) continue;  // no member to follow
      int32_t leftM = 0;
      const bool sure = !scaled && hmtx && i < hmtx->Count() && member < hmtx->Count() && member < Count &&
                        boxLeftOf(member, leftM) && hmtx->SideBearing(i) == c.Left && hmtx->SideBearing(member) == leftM;
      if (!sure) {
        uncertain.push_back(i);
        continue;
      }
      if (dx != 0 || dy != 0 || hmtx->Advance(i) != hmtx->Advance(member)) continue;
      aFont.Glyph(i).SetBaseExpressions();
      fGiven[static_cast<size_t>(i)] = true;
    }
    return uncertain;
  }

  void ForEachComponent(int32_t aSourceIndex, const std::function<void(int32_t)>& aVisit) const override {
    // Asked for every glyph of the font after each update: the tables are looked up once.
    const TGlyfView& view = GlyfView();
    if (!view.Loca || !Glyf || aSourceIndex < 0 || aSourceIndex + 1 >= view.Loca->Count()) return;
    // A glyph the metrics pass found without components is not looked at again.
    if (static_cast<size_t>(aSourceIndex) < fWithoutComponents.size() && fWithoutComponents[static_cast<size_t>(aSourceIndex)] &&
        fWithoutComponentsOf.first == view.Glyf && fWithoutComponentsOf.second == view.LocaTable)
      return;
    ForEachGlyfComponent(view.Bytes, view.Loca->Items(aSourceIndex), view.Loca->Items(aSourceIndex + 1),
                         [&](int32_t aGlyph, uint16_t) {
                           if (aGlyph != aSourceIndex) aVisit(aGlyph);
                         });
  }

  // ReadMetrics gives the glyph hmtx's advance, which the later steps keep unless expressions
  // follow (a composite taking its metrics from a member, or expressions the glyph has already);
  // the horizontal offset stays the new layer's 0.
  std::optional<THorizontalMetrics> PendingMetrics(const TFontContainer& aFont, const TGlyphContainer& aGlyph) const override {
    const int32_t at = aGlyph.PendingIndex();
    const auto* hmtx = dynamic_cast<const TTableHmtx*>(Hmtx.get());
    if (!hmtx || at < 0 || at >= hmtx->Count() || (fEntries >= 0 && at >= fEntries)) return std::nullopt;
    if (!aFont.ValidGlyphIndex(at) || &aFont.Glyph(at) != &aGlyph || aGlyph.Expressions.Any()) return std::nullopt;
    if (!FontWasCFF) {
      const TGlyfView& view = GlyfView();
      if (!view.Loca) return std::nullopt;
      bool follows = false;
      if (at + 1 < view.Loca->Count())
        ForEachGlyfComponent(view.Bytes, view.Loca->Items(at), view.Loca->Items(at + 1),
                             [&](int32_t, uint16_t aFlags) { follows = follows || (aFlags & kUseMyMetrics) != 0; });
      if (follows) return std::nullopt;
    }
    return THorizontalMetrics{static_cast<int32_t>(hmtx->Advance(at)), 0.0};
  }

  void ReadGlyph(TFontContainer& aFont, TGlyphContainer& aGlyph) override {
    if (!aGlyph.IsPending()) return;
    if (fEntries < 0) {
      fEntries = aFont.GlyphCount();
      fChanged.assign(static_cast<size_t>(fEntries), false);
    }
    // The glyph and every pending glyph it reaches, in glyph order.
    std::vector<TGlyphContainer*> glyphs;
    std::vector<int32_t> todo{aGlyph.PendingIndex()};
    std::vector<bool> seen(static_cast<size_t>(fEntries), false);
    while (!todo.empty()) {
      const int32_t i = todo.back();
      todo.pop_back();
      if (i < 0 || i >= fEntries || seen[static_cast<size_t>(i)]) continue;
      seen[static_cast<size_t>(i)] = true;
      TGlyphContainer* g = EntryGlyph(aFont, i);
      if (!g || !g->IsPending()) continue;
      glyphs.push_back(g);
      ForEachComponent(i, [&](int32_t aMember) { todo.push_back(aMember); });
    }
    std::sort(glyphs.begin(), glyphs.end(), [](const TGlyphContainer* a, const TGlyphContainer* b) { return a->PendingIndex() < b->PendingIndex(); });
    std::vector<int32_t> indexes;
    for (TGlyphContainer* g : glyphs) {
      indexes.push_back(g->PendingIndex());
      fHorDiffs.emplace(g->PendingIndex(), 0.0);  // read here: its metrics' load gives the difference
      g->ClearPending();
      g->DoStateChange({gsLoading}, {});
      g->MainLayer();
    }
    if (glyphs.empty()) return;
    // The outlines, as the import reads them.
    for (size_t k = 0; k < glyphs.size(); ++k) ReadOutline(*glyphs[k], indexes[k]);
    for (TGlyphContainer* g : glyphs) g->InitCompositeConnections();
    for (TGlyphContainer* g : glyphs) g->FixCompositeRecursion();
    for (TGlyphContainer* g : glyphs) g->DoStateChange({}, {gsLoading});
    for (TGlyphContainer* g : glyphs)
      if (TGlyphLayerMaster* main = g->Layers().DefaultMaster()) main->Outline().Elements().FixAllNotAreXYValues();
    // The metrics; the components of glyphs read before keep the difference their glyph's load had.
    for (size_t k = 0; k < glyphs.size(); ++k) ReadMetrics(*glyphs[k], indexes[k]);
    std::vector<TGlyphContainer*> restored;
    for (TGlyphContainer* g : glyphs)
      for (TCompositeMember* m : g->MainOutline().Elements().OutlineComponents()) {
        TGlyphContainer* member = m->Glyph();
        if (!member || member->IsPending() || std::find(glyphs.begin(), glyphs.end(), member) != glyphs.end()) continue;
        const int32_t at = member->Index();
        if (const auto diff = fHorDiffs.find(at); diff != fHorDiffs.end() && EntryGlyph(aFont, at) == member) {
          member->Metrics().RestoreHorDiff(diff->second);
          restored.push_back(member);
        }
      }
    for (TGlyphContainer* g : glyphs) g->ProcessHorDiff();
    for (TGlyphContainer* g : glyphs) g->Metrics().ClearHorDiff();
    for (TGlyphContainer* g : restored) g->Metrics().ClearHorDiff();
    // A composite taking its metrics from a member: as the import and its update leave it (the
    // expressions given before the read are the read's to confirm). The
    // update's linked metrics see the outlines the import changed (moved to their side bearing),
    // the members read before as their own read left them.
    for (size_t k = 0; k < glyphs.size(); ++k)
      if (static_cast<size_t>(indexes[k]) < fGiven.size() && fGiven[static_cast<size_t>(indexes[k])]) {
        glyphs[k]->SetExpression(edLSB, u"");
        glyphs[k]->SetExpression(edAW, u"");
      }
    for (TGlyphContainer* g : glyphs) g->SetUseMetricsExpressions();
    for (TGlyphContainer* g : restored)
      if (fChanged[static_cast<size_t>(g->Index())]) g->DoStateChange({gsOutlineChanged}, {});
    for (TGlyphContainer* g : glyphs) g->DoStateChange({gsChanging}, {});
    for (bool processed = true; processed;) {
      processed = false;
      for (TGlyphContainer* g : glyphs) {
        if (!g->Has(gsChanging) || g->HasChangingDependancy().Contains(gsChanging)) continue;
        g->UpdateLinkedMetrics(g->HasMemberChanges());
        g->MarkChanged();
        processed = true;
      }
    }
    for (size_t k = 0; k < glyphs.size(); ++k)
      if (static_cast<size_t>(indexes[k]) < fChanged.size()) fChanged[static_cast<size_t>(indexes[k])] = glyphs[k]->HasMemberChanges();
    // The states of one update go, as the import's update ends; a glyph made by the update that is
    // still open stays new.
    for (TGlyphContainer* g : glyphs) {
      const bool made = g->Has(gsNew);
      g->ResetStates();
      if (made) g->DoStateChange({gsNew}, {});
    }
    for (TGlyphContainer* g : restored) {
      const bool made = g->Has(gsNew);
      g->ResetStates();
      if (made) g->DoStateChange({gsNew}, {});
    }
  }

 private:
  void ReadOutline(TGlyphContainer& aGlyph, int32_t aIndex) {
    if (aIndex >= Count) return;
    if (FontWasCFF) {
      auto* cff = dynamic_cast<TTableCFF*>(Cff.get());
      if (!cff || aIndex >= cff->GlyphCount()) return;
      TOutlineSink sink(aGlyph.MainOutline());
      try {
        cff->GetGlyphOutlines(aIndex, dynamic_cast<TTableCmap*>(Cmap.get()), sink);
      } catch (const Exception&) {
        aGlyph.MainOutline().Clear();
      }
      return;
    }
    auto* loca = dynamic_cast<TTableLoca*>(Loca.get());
    const std::span<const uint8_t> bytes = RawBytes(Glyf.get());
    uint32_t begin = 0, end = 0;
    if (loca && aIndex + 1 < loca->Count()) begin = loca->Items(aIndex), end = loca->Items(aIndex + 1);
    if (std::string refused; begin < end && end <= bytes.size() && !fBudget.Admit(aIndex, refused)) {
      if (!refused.empty()) TWarningCollector::Add(refused);
      begin = end = 0;
    }
    if (begin == end) return;
    if (end >= begin && end <= bytes.size()) {
      try {
        aGlyph.MainOutline().LoadFromGlyfStream(bytes, aIndex, begin, end);
      } catch (const Exception&) {
        aGlyph.MainOutline().Clear();
      }
      fBudget.Spend(aGlyph.MainOutline());
    } else {
      TWarningCollector::AddFmt("[fixed] Glyph index %d offsets not correct: GlyphOffsetBegin %d GlyphOffsetEnd %d", {aIndex, begin, end});
    }
  }

  void ReadMetrics(TGlyphContainer& aGlyph, int32_t aIndex) {
    auto* hmtx = dynamic_cast<TTableHmtx*>(Hmtx.get());
    if (!hmtx || aIndex >= hmtx->Count()) return;
    auto* vmtx = dynamic_cast<TTableVmtx*>(Vmtx.get());
    const TLoadingGlyph loading(aGlyph);
    TGlyphLayerMaster& main = aGlyph.MainLayer();
    const int32_t aw = hmtx->Advance(aIndex);
    if (AdvanceOnly) main.Metrics().InitAW(aw);
    else main.Metrics().InitHmtxMetrics(hmtx->SideBearing(aIndex), aw);
    if (vmtx && aIndex < vmtx->Count()) {
      const TDoubleRect box = FontWasCFF ? CharstringPointBox(main.Outline()) : main.Outline().BoundingBox();
      main.Metrics().InitAH(vmtx->Advance(aIndex));
      main.Metrics().SetVerticalOffset(std::max(box.Top, box.Bottom) + vmtx->SideBearing(aIndex));
    }
    if (const auto diff = fHorDiffs.find(aIndex); diff != fHorDiffs.end()) diff->second = main.Metrics().HorDiff();
  }

  // The glyf bytes and loca table as the source holds them now (made anew once either is another).
  struct TGlyfView {
    const TFontTable *Glyf = nullptr, *LocaTable = nullptr;
    const TTableLoca* Loca = nullptr;
    std::span<const uint8_t> Bytes;
  };
  const TGlyfView& GlyfView() const {
    if (fGlyfView.Glyf != Glyf.get() || fGlyfView.LocaTable != Loca.get())
      fGlyfView = {Glyf.get(), Loca.get(), dynamic_cast<const TTableLoca*>(Loca.get()), RawBytes(Glyf.get())};
    return fGlyfView;
  }

  mutable TGlyfView fGlyfView;
  TGlyfBudget fBudget;
  // The glyph of an entry: the font's glyph of that index, which no update has moved while glyphs
  // are pending (the first update reads them all and lets the source go).
  static TGlyphContainer* EntryGlyph(TFontContainer& aFont, int32_t aEntry) {
    if (!aFont.ValidGlyphIndex(aEntry)) return nullptr;
    TGlyphContainer& g = aFont.Glyph(aEntry);
    return !g.IsPending() || g.PendingIndex() == aEntry ? &g : nullptr;
  }

  int32_t fEntries = -1;                      // the font's glyphs when the first was read
  std::unordered_map<int32_t, double> fHorDiffs;  // by entry read here: what its metrics' load gave
  std::vector<bool> fChanged;               // by entry: the import changed its outline or a member's
  std::vector<bool> fGiven;                 // by entry: metric expressions given before the read
  // By entry: no component in the glyf bytes (a simple or empty glyph), as the metrics pass found
  // in the tables named beside it.
  std::vector<bool> fWithoutComponents;
  std::pair<const TFontTable*, const TFontTable*> fWithoutComponentsOf{nullptr, nullptr};
};

}  // namespace

TOpenTypeImporter::TOpenTypeImporter(TFontContainer& aFontContainer) : fFontContainer(aFontContainer) {}

TOpenTypeImporter::~TOpenTypeImporter() = default;

bool TOpenTypeImporter::HasPostscriptNames() const {
  const auto* post = FontTablePost();
  return post && post->NumberOfEntries() > 0;
}

TTableCFF* TOpenTypeImporter::FontTableCFF() const { return fFontTables.Table<TTableCFF>("CFF "); }
TTableCmap* TOpenTypeImporter::FontTableCmap() const { return fFontTables.Table<TTableCmap>("cmap"); }
TTableHhea* TOpenTypeImporter::FontTableHhea() const { return fFontTables.Table<TTableHhea>("hhea"); }
TTableMaxp* TOpenTypeImporter::FontTableMaxp() const { return fFontTables.Table<TTableMaxp>("maxp"); }
TTableMeta* TOpenTypeImporter::FontTableMeta() const { return fFontTables.Table<TTableMeta>("meta"); }
TTableOS_2* TOpenTypeImporter::FontTableOS2() const { return fFontTables.Table<TTableOS_2>("OS/2"); }
TTableVhea* TOpenTypeImporter::FontTableVhea() const { return fFontTables.Table<TTableVhea>("vhea"); }
TTableVmtx* TOpenTypeImporter::FontTableVmtx() const { return fFontTables.Table<TTableVmtx>("vmtx"); }
TTableName* TOpenTypeImporter::FontTableName() const { return fFontTables.Table<TTableName>("name"); }
TTableHmtx* TOpenTypeImporter::FontTableHmtx() const { return fFontTables.Table<TTableHmtx>("hmtx"); }
TTablePost* TOpenTypeImporter::FontTablePost() const { return fFontTables.Table<TTablePost>("post"); }
TTableGasp* TOpenTypeImporter::FontTableGasp() const { return fFontTables.Table<TTableGasp>("gasp"); }
TTableKern* TOpenTypeImporter::FontTableKern() const { return fFontTables.Table<TTableKern>("kern"); }

TTableCOLR* TOpenTypeImporter::FontTableCOLR() const { return fFontTables.Table<TTableCOLR>("COLR"); }
TTableCPAL* TOpenTypeImporter::FontTableCPAL() const { return fFontTables.Table<TTableCPAL>("CPAL"); }
TTableHead* TOpenTypeImporter::FontTableHead() const { return fFontTables.Table<TTableHead>("head"); }
TTableLoca* TOpenTypeImporter::FontTableLoca() const { return fFontTables.Table<TTableLoca>("loca"); }
TTableSVG* TOpenTypeImporter::FontTableSVG() const { return fFontTables.Table<TTableSVG>("SVG "); }

void TOpenTypeImporter::ReportProgress(int32_t aPercentage) {
  if (fOnProgress) fOnProgress(this, Utf8ToUtf16(fProgressActivity), aPercentage, false);
}

void TOpenTypeImporter::CheckAbort() {
  bool abort = false;
  if (fOnCheckAbort) fOnCheckAbort(this, abort);
  if (abort) throw TAborted{};
}

void TOpenTypeImporter::CollectVarImporter() {
  // Freeing the decoded variations of a large font takes a while: the collector's thread does it.
  if (fVarImporter) TGarbageCollector::Collect(std::move(fVarImporter));
}

void TOpenTypeImporter::ImportFromStream(std::shared_ptr<TMemoryStream> aStream, TImportContext aContext) {
  if (!aStream) RaiseFontException("Stream is empty!");
  struct TSharedWhileImporting {
    std::shared_ptr<TMemoryStream>& Shared;
    ~TSharedWhileImporting() { Shared.reset(); }
  } shared{fSharedStream};
  const long given = aStream.use_count();
  fSharedStream = aStream;
  fSharedTableBegin = fSharedTableEnd = 0;
  ImportFromStream(*aStream, aContext);
  fSharedStream.reset();
  // A stream viewing bytes it does not own leaves their pages to their owner.
  if (!aStream->OwnsBytes()) return;
  // Once the import is done only the CFF table that keeps the stream reads its bytes: the pages
  // outside the table are given back (a stream the caller still holds is left as it is), when they
  // are worth the call: a small font's few pages would only be cleared again when next used.
  constexpr size_t kWorthGivingBack = size_t{1} << 20;
  const size_t size = aStream->ByteCount();
  const bool inside = fSharedTableBegin < fSharedTableEnd && fSharedTableEnd <= size;
  if (given == 1 && aStream.use_count() > 1 && inside && size - (fSharedTableEnd - fSharedTableBegin) >= kWorthGivingBack) {
    uint8_t* bytes = aStream->Bytes().data();
    platform::ReleasePagesInside(bytes, bytes + fSharedTableBegin);
    platform::ReleasePagesInside(bytes + fSharedTableEnd, bytes + size);
  }
}

void TOpenTypeImporter::ImportFromStream(TStream& aStream, TImportContext aContext) {
  if (aStream.Position() >= aStream.Size()) RaiseFontException("Stream is empty!");
  fFontContainer.BeginUpdate();
  // After the import's update, marking the glyphs' layout usage reads every lookup first.
  struct TMarkingAfterImport {
    TFontContainer& Container;
    ~TMarkingAfterImport() {
      if (auto* layout = dynamic_cast<TImportedLayout*>(&Container.FeatureSet())) layout->FeatureSet.SetMarkReadLookupsOnly(false);
    }
  } marking{fFontContainer};
  // The glyphs, their layers, outline elements and point blocks are cut from shared slabs, in the
  // order of the glyphs: walks over the whole font read them one after the other.
  TBulkAllocation bulk;
  try {
    Import(aStream, aContext);
  } catch (const TAborted&) {
    // The container keeps what was imported so far.
  } catch (const std::exception& e) {
    // The crash reporter records the failure as a handled error; the caller still gets it.
    HandleException(e);
    CollectVarImporter();
    fFontContainer.EndUpdate(true);
    throw;
  } catch (...) {
    CollectVarImporter();
    fFontContainer.EndUpdate(true);
    throw;
  }
  CollectVarImporter();
  fFontContainer.EndUpdate(true);
}

void TOpenTypeImporter::ImportFromFile(const std::string& aFileName) {
  TExceptionHandler::StoreInfo("FileOpen.Font", aFileName);
  const std::string shortName = std::filesystem::path(aFileName).filename().string();
  std::ifstream in(aFileName, std::ios::binary);
  if (!in) RaiseFontExceptionFmt("Cannot open the font file %s", {shortName});
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TMemoryStream stream(std::move(bytes));
  // The import's own errors pass as ImportFromStream raises them; the crash report has the file.
  ImportFromStream(stream, TImportContext::Normal);
}

bool TOpenTypeImporter::IsValidTrueType(const std::string& aFileName) {
  // Only the directory and the head table's magic number are read.
  std::ifstream in(aFileName, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const int64_t size = in.tellg();
  auto readAt = [&](int64_t aOffset, uint8_t* aOut, size_t aCount) {
    if (aOffset < 0 || aOffset + static_cast<int64_t>(aCount) > size) return false;
    in.seekg(aOffset);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(aOut), static_cast<std::streamsize>(aCount)));
  };
  uint8_t header[12];
  if (!readAt(0, header, sizeof header)) return false;
  const size_t count = TBigEndianReader(std::span<const uint8_t>(header, 12)).UInt16At(4);
  if (count == 0) return false;
  // The walk ends at the first record outside the file, or once the magic number matched.
  for (size_t i = 0; i < count; ++i) {
    uint8_t record[16];
    if (!readAt(12 + 16 * static_cast<int64_t>(i), record, sizeof record)) return false;
    const TBigEndianReader r(std::span<const uint8_t>(record, 16));
    const int64_t offset = r.UInt32At(8), length = r.UInt32At(12);
    if (offset + length > size) return false;
    if (r.UInt32At(0) != 0x68656164 /* head */) continue;
    uint8_t magic[4];
    if (!readAt(offset + 12, magic, sizeof magic)) return false;
    if (TBigEndianReader(std::span<const uint8_t>(magic, 4)).UInt32At(0) == 0x5F0F3CF5) return true;
  }
  return false;
}

// ---- the import ----

void TOpenTypeImporter::Import(TStream& aStream, TImportContext aContext) {
  fProgressActivity = "Loading Font...";
  ReportProgress(1);
  bool fixNames = fFixGlyphNames == fgnAlways;
  TWarningCollector::Clear();
  fFontContainer.ClearAll();
  fFontContainer.StyleAttributes().ElidedFallbackNameID = -1;
  fFontContainer.StyleAttributes().ElidedFallbackNames.Clear();
  fFontTables.Clear();
  fFontWasCFF = fLegacyKern = fLastResort = false;
  fPendingGlyphs = false;
  fDirectoryTags.clear();
  fLocaBytes = {};
  fComposites.clear();

  ReadTableDirectory(aStream);
  auto* head = FontTableHead();
  auto* maxp = FontTableMaxp();
  if (!head) RaiseFontException("The font is not valid, as the head table is missing.");
  if (!maxp) RaiseFontException("The font is not valid, as the maxp table is missing.");
  if (auto* post = FontTablePost(); post && post->NumberOfEntries() != 0 &&
                                                          post->NumberOfEntries() != maxp->fNumGlyphs)
    TWarningCollector::AddFmt("Post numberOfGlyphs (%d) does not equal Maxp numGlyphs (%d).",
                              {post->NumberOfEntries(), maxp->fNumGlyphs});
  CheckAbort();
  fPendingGlyphs = GlyphsOnFirstUse(aContext);
  if (fPendingGlyphs) fFontContainer.SetPendingGlyphCount(GlyphsHeld(maxp->fNumGlyphs));
  else fFontContainer.SetGlyphCount(GlyphsHeld(maxp->fNumGlyphs));
  ImportCharacters();
  ImportGlobalMetrics();
  if (aContext == TImportContext::FromProject)
    for (std::string_view t : {"avar", "cvar", "fvar", "gvar", "HVAR", "MVAR", "STAT", "VVAR"}) fFontTables.DeleteTableByName(t);
  MoveRawTables();
  ImportGaspRanges();

  fVarImporter = std::make_unique<TVarImporter>(fFontContainer);
  if (TFontTable* fvar = FontTableFvar()) fVarImporter->LoadFromStreamFvar(RawBytes(fvar));
  // The instance at the default master (fvar's, or one added with the font's own names).
  fFontContainer.ForceDefaultInstance();
  ImportInstanceValues();
  ImportDefaultMasterMetrics();
  ImportOutlines();
  CheckAbort();
  if (!fAllowNonZeroOffset && !fPendingGlyphs) AssignGlyphMetrics();

  auto loadVar = [&](TFontTable* aTable, void (TVarImporter::*aLoad)(std::span<const uint8_t>)) {
    if (aTable) (fVarImporter.get()->*aLoad)(RawBytes(aTable));
  };
  // Each table is read before the masters are made: the avar maps take the instances and masters
  // to their design coordinates there.
  CheckAbort();
  loadVar(FontTableGvar(), &TVarImporter::LoadFromStreamGvar);
  CheckAbort();
  loadVar(FontTableAvar(), &TVarImporter::LoadFromStreamAvar);
  CheckAbort();
  loadVar(FontTableSTAT(), &TVarImporter::LoadFromStreamSTAT);
  CheckAbort();
  loadVar(FontTableMVAR(), &TVarImporter::LoadFromStreamMVAR);
  CheckAbort();
  fVarImporter->InstantiateMasters();
  ImportSlantAngles();
  fFontContainer.CalcCaretOffsets();
  CheckAbort();
  // The advances and vertical origins of the CFF2 outlines' layers.
  if (FontTableCFF2()) {
    loadVar(FontTableHVAR(), &TVarImporter::LoadFromStreamHVAR);
    loadVar(FontTableVVAR(), &TVarImporter::LoadFromStreamVVAR);
  }
  CheckAbort();
  CollectVarImporter();
  if (aContext == TImportContext::ForWoffExport) return;

  ImportColours();
  fFontContainer.UpdateIndexes();
  ImportOpenTypeFeatures();
  CheckAbort();
  if (fFixGlyphNames == fgnAuto && aContext == TImportContext::Normal && !fFontWasCFF && !HasPostscriptNames()) fixNames = true;
  if (fixNames) fFontContainer.AutoNameGlyphs();
  CheckAbort();
  // A composite that takes its metrics from a member gets them as expressions on that member. Not in
  // a variable font: a subset's new masters do not follow such a link yet, and their advances would
  // leave the ones the font's own variations give.
  if (!fFontContainer.IsVariable() && !fPendingGlyphs) {
    const TTimed timed("TOpenTypeImporter fFontContainer.SetUseMetricsExpressions");
    fFontContainer.SetUseMetricsExpressions();
  } else if (fPendingGlyphs) {
    // The composites that take their metrics from a member have their expressions before any glyph
    // is used: given from the tables, or read now where the tables cannot tell.
    if (auto* source = dynamic_cast<TImportedGlyphSource*>(fFontContainer.PendingGlyphSource()))
      for (int32_t i : source->GiveMetricsExpressions(fFontContainer, fComposites))
        if (fFontContainer.ValidGlyphIndex(i)) fFontContainer.ReadPendingGlyph(fFontContainer.Glyph(i));
  }
  CheckAbort();
  if (aContext == TImportContext::Normal) {
    const TTimed timed("TOpenTypeImporter More1");
    ImportNames();
    ImportKerning();
  }
  CheckAbort();
  if (fAllowNonZeroOffset) {
    const TTimed timed("TOpenTypeImporter More2");
    AssignMetricsKeepingOffsets();
  }
  CheckAbort();
  const TTimed timed("TOpenTypeImporter fFontContainer.ProcessFontMasters");
  fFontContainer.ProcessFontMasters();
}

int32_t TOpenTypeImporter::GlyphsHeld(int32_t aNumGlyphs) const {
  // A glyph the outline table has no room for has no data anywhere: maxp alone does not make it.
  int32_t held = aNumGlyphs;
  const char* table = nullptr;
  const auto* loca = FontTableLoca();
  const auto* cff = FontTableCFF();
  if (loca && FontTableGlyf()) held = loca->NumGlyphs, table = "loca";
  else if (cff) held = cff->GlyphCount(), table = "CFF";
  if (!table || held >= aNumGlyphs) return aNumGlyphs;
  TWarningCollector::AddFmt("maxp numGlyphs (%d) is more than the %s table holds (%d): the font has %d glyphs",
                            {aNumGlyphs, std::string(table), held, held});
  return held;
}

void TOpenTypeImporter::ForEachWindowsName(const std::function<void(int32_t, int32_t, const std::u16string&)>& aProcess) {
  auto* name = FontTableName();
  if (!name) return;
  const TNamePlatformList* platform3 = name->NameList().GetNamePlatformList(3, fFontContainer.IsSymbol() ? 0 : 1);
  if (!platform3) return;
  for (int32_t l = 0; l < platform3->Count(); ++l) {
    const TNameLanguageList* language = platform3->Get(l);
    for (int32_t f = 0; f < language->Count(); ++f) {
      const TNameField* field = language->Get(f);
      aProcess(language->LanguageID, field->NameID, field->NameString);
    }
  }
}

void TOpenTypeImporter::ReadTableDirectory(TStream& aStream) {
  const int64_t size = aStream.Size();
  uint8_t header[12];
  if (aStream.Read(header, 12) != 12) RaiseFontException("The font's offset table is truncated");
  const TBigEndianReader h(std::span<const uint8_t>(header, 12));
  fVersion = TFixedRec::FromInt32(static_cast<int32_t>(h.UInt32At(0)));
  const int32_t numTables = h.UInt16At(4);
  if (numTables == 0) return;
  // The records must be there before room is made for them.
  if (RemainingBytes(aStream) < 16 * static_cast<int64_t>(numTables)) RaiseFontException("The font's table directory is truncated");
  std::vector<uint8_t> dir(16 * static_cast<size_t>(numTables));
  if (aStream.Read(dir.data(), static_cast<int64_t>(dir.size())) != static_cast<int64_t>(dir.size()))
    RaiseFontException("The font's table directory is truncated");
  const TBigEndianReader r(dir);
  int32_t done = 0;
  // Tables lie side by side: what the records make the import read in all is bounded by the
  // stream's bytes (twice over, for the few fonts whose tables share some), so that many records
  // naming one large range cannot each take a copy of it.
  const int64_t budget = 2 * size + (int64_t{1} << 16);
  int64_t read = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t i = 0; i < numTables; ++i) {
      const size_t at = 16 * static_cast<size_t>(i);
      const std::string tag(reinterpret_cast<const char*>(dir.data() + at), 4);
      const int32_t id = TableTagToId(tag);
      if (pass == 0) fDirectoryTags.insert(tag);
      const bool early = id == 6 || id == 7 || id == 11 || id == 37;  // head, hhea, maxp, vhea
      if (early != (pass == 0)) continue;
      const int64_t offset = r.UInt32At(at + 8);
      int64_t length = r.UInt32At(at + 12);
      if (offset < 96 || offset > size) {
        TWarningCollector::AddFmt("Invalid table offset: %d", {offset});
        continue;
      }
      ReportProgress(static_cast<int32_t>(RoundValue(++done * 20.0 / numTables)));
      length = std::min(length, size - offset);
      if (length > budget - read) {
        TWarningCollector::AddFmt("The font's tables overlap beyond its %d bytes; table %s is left out", {size, tag});
        continue;
      }
      read += length;
      aStream.SetPosition(offset);
      CreateAndLoadTable(aStream, tag, length);
    }
  }
  fFontTables.RemoveEmptyTables();
}

void TOpenTypeImporter::CreateAndLoadTable(TStream& aStream, const std::string& aTag, int64_t aLength) {
  std::unique_ptr<TFontTable> table;
  switch (TableKindOf(aTag)) {
    case TTableKind::tkSkipped:
      return;
    case TTableKind::tkHinting:
      table = std::make_unique<TTableHinting>(aTag);
      break;
    case TTableKind::tkLater:
      table = SameTag(aTag, "SVG ") ? std::make_unique<TTableSVG>() : CreateVariationTable(aTag);
      if (table) break;
      [[fallthrough]];
    case TTableKind::tkRaw:
      if (!fOptionAllowUnknownTables) return;
      table = std::make_unique<TTableUnknown>(aTag);
      break;
    case TTableKind::tkParsed:
      if (!fOutlinesNeeded && (SameTag(aTag, "glyf") || SameTag(aTag, "loca"))) return;
      table = CreateFontTable(aTag);
      break;
  }
  if (!table) return;
  auto* maxp = FontTableMaxp();
  auto* head = FontTableHead();
  if (auto* cmap = dynamic_cast<TTableCmap*>(table.get()); cmap && maxp) cmap->InitializeNumGlyphs(maxp->fNumGlyphs);
  if (auto* hmtx = dynamic_cast<TTableHmtx*>(table.get())) {
    // The header loads first; without it the metrics cannot be read.
    if (!FontTableHhea()) RaiseFontException("The font is not valid, as the hhea table is missing.");
    if (auto* hhea = FontTableHhea()) hmtx->SetNumberOfHMetrics(hhea->NumberOfHMetrics());
    if (maxp) hmtx->InitializeNumGlyphs(maxp->fNumGlyphs);
  }
  if (auto* vmtx = dynamic_cast<TTableVmtx*>(table.get())) {
    if (auto* vhea = FontTableVhea()) vmtx->SetNumberOfLongMetrics(vhea->NumOfLongVerMetrics());
    if (maxp) vmtx->InitializeNumGlyphs(maxp->fNumGlyphs);
  }
  if (auto* loca = dynamic_cast<TTableLoca*>(table.get())) {
    if (head) loca->indexToLocFormat = head->IndexToLocFormat;
    loca->NumGlyphs = TTableLoca::NumGlyphsForLength(static_cast<size_t>(aLength), loca->indexToLocFormat);
    if (maxp && loca->NumGlyphs != maxp->fNumGlyphs)
      TWarningCollector::AddFmt("numglyphs loca (%d) and maxp (%d) are different.", {loca->NumGlyphs, maxp->fNumGlyphs});
  }
  if (auto* cff = dynamic_cast<TTableCFF*>(table.get()); cff && head) cff->UnitsPerEm = head->fUnitsPerEm;
  if (fFontTables.TableByName(aTag)) {
    TWarningCollector::AddFmt("Duplicate font table: %s", {aTag});
    return;
  }
  TSubStream window(aStream, aStream.Position(), aLength);
  try {
    // Tables carry no class name here: the timer is named by the table tag.
    const TTimed timed("NewFontTable.LoadFromStream " + std::string(aTag));
    // A table that parses its bytes reads them where they lie in a memory stream: no copy of
    // them is made (and zeroed first) only to be read once; a table kept as its bytes copies
    // them from there without zeroing its room first.
    auto* memory = dynamic_cast<TMemoryStream*>(&aStream);
    const auto bytes = [&] { return std::span<const uint8_t>(memory->Memory() + window.Offset(), static_cast<size_t>(aLength)); };
    // A read-only import of a stream given up keeps the CFF table where it lies: the stream keeps
    // bytes it owns, the owner of the bytes a stream views keeps those, and the metrics, the glyph
    // locations and the tables kept as their bytes then read them in place too, instead of a copy
    // each.
    const bool shared = memory && fIsReadOnly && fSharedStream.get() == memory;
    const bool viewed = shared && !memory->OwnsBytes();
    auto* cff = dynamic_cast<TTableCFF*>(table.get());
    if (cff && shared) {
      cff->LoadFromSharedBytes(bytes(), viewed ? memory->BytesOwner() : std::shared_ptr<const void>(fSharedStream));
      fSharedTableBegin = static_cast<size_t>(window.Offset());
      fSharedTableEnd = fSharedTableBegin + static_cast<size_t>(aLength);
    }
    else if (auto* metrics = dynamic_cast<TLongMetricsTable*>(table.get()); metrics && viewed)
      metrics->LoadFromSharedBytes(bytes(), memory->BytesOwner());
    else if (auto* loca = dynamic_cast<TTableLoca*>(table.get()); loca && viewed) loca->LoadFromSharedBytes(bytes(), memory->BytesOwner());
    else if (auto* binary = dynamic_cast<TBinaryTable*>(table.get()); binary && memory) binary->LoadFromBytes(bytes());
    else if (auto* raw = dynamic_cast<TStreamTable*>(table.get()); raw && viewed) raw->ShareFrom(bytes(), memory->BytesOwner());
    else if (raw && memory) raw->CopyFrom(bytes());
    else table->LoadFromStream(window);
    if (memory && dynamic_cast<TTableLoca*>(table.get())) fLocaBytes = bytes();
  } catch (const Exception& e) {
    if (!MaySkip(aTag)) {
      fFontTables.Add(std::move(table));
      throw;
    }
    TWarningCollector::AddFmt("The damaged font table %s is left out: %s", {aTag, std::string(e.what())});
    return;
  }
  fFontTables.Add(std::move(table));
}

void TOpenTypeImporter::ImportCharacters() {
  auto* cmap = FontTableCmap();
  if (!cmap) return;
  TFontContainer& font = fFontContainer;
  font.Characters().Clear();
  // The code points claimed so far: Unicode's by a bitmap grown to the highest of them, any
  // others (a subtable may give values past Unicode's range) by a set.
  struct TSeen {
    std::vector<uint64_t> Bits;
    std::unordered_set<int32_t> Others;
    bool Any = false;
    bool empty() const { return !Any; }
    bool insert(int32_t aCode) {
      Any = true;
      if (aCode < 0 || aCode > 0x10FFFF) return Others.insert(aCode).second;
      const size_t word = static_cast<size_t>(aCode) >> 6;
      const uint64_t bit = uint64_t{1} << (aCode & 63);
      // The Basic Multilingual Plane's words at once, as most fonts map into it.
      if (word >= Bits.size()) Bits.resize(std::max({word + 1, 2 * Bits.size(), size_t{0x10000 >> 6}}), 0);
      if (Bits[word] & bit) return false;
      Bits[word] |= bit;
      return true;
    }
  } seen;
  // Gathered in the cmap's order and added at once: a subtable out of order costs one sort.
  std::vector<std::pair<int32_t, int32_t>> mappings;
  const bool skipGlyph0 = font.GlyphCount() > 0;  // glyph 0 has no name yet: it counts as .notdef
  auto add = [&](int32_t aCode, int32_t aGlyph) {
    if ((aGlyph == 0 && skipGlyph0) || !seen.insert(aCode)) return;
    // A glyph index outside the font is not added (a safety bound); it still claims its code point.
    if (font.ValidGlyphIndex(aGlyph)) mappings.emplace_back(aCode, aGlyph);
  };
  auto addAll = [&](const TCmapEncodingSubTable* aSub) {
    if (!aSub) return;
    if (const size_t needed = mappings.size() + aSub->Mappings().size(); needed > mappings.capacity())
      mappings.reserve(std::max(needed, 2 * mappings.capacity()));
    for (const TCharacterToGlyphIndexMapping& m : aSub->Mappings()) add(m.Character, m.GlyphIndex);
  };
  addAll(cmap->GetCmapEncodingSubTable(3, 1));
  if (const TCmapEncodingSubTable* full = cmap->GetCmapEncodingSubTable(3, 10)) {
    fLastResort = full->SubTableFormat() == 13;
    addAll(full);
  }
  if (seen.empty()) {
    if (const TCmapEncodingSubTable* symbol = cmap->GetCmapEncodingSubTable(3, 0)) {
      font.SetIsSymbol(true);
      addAll(symbol);
    }
  }
  if (!font.IsSymbol()) {
    const TCmapMappingTable& table = cmap->CmapMappingTable();
    if (seen.empty())
      for (int32_t i = 0; i < table.Count(); ++i) {
        const TCmapEncodingTableEntry* e = table.Entry(i);
        if (e->PlatFormID == 3 && e->PlatformSpecificEncodingID != 0 && e->PlatformSpecificEncodingID != 1 &&
            e->PlatformSpecificEncodingID != 10)
          addAll(&e->CmapEncodingSubTable);
      }
    if (const TCmapEncodingSubTable* mac = cmap->GetCmapEncodingSubTable(1, 0)) {
      const bool wasEmpty = seen.empty();
      for (const TCharacterToGlyphIndexMapping& m : mac->Mappings()) {
        const int32_t c = m.Character;
        if (c == 0 || c == 8 || c == 9 || c == 13 || c == 29) add(c, m.GlyphIndex);
        else if (wasEmpty && MacRomanToUnicode(c) >= 0) add(MacRomanToUnicode(c), m.GlyphIndex);
      }
    }
    if (seen.empty())
      for (int32_t i = 0; i < table.Count(); ++i)
        if (table.Entry(i)->PlatFormID == 0) addAll(&table.Entry(i)->CmapEncodingSubTable);
  }
  font.AddCharacters(mappings);
  if (const TCmapEncodingSubTable* uvs = cmap->GetCmapEncodingSubTable(0, 5)) {
    for (const TVariationSequence& s : uvs->UnicodeVariationSequences()) {
      TGlyphContainer* glyph = nullptr;
      if (s.GlyphIndex < 0) {
        if (!font.GlyphByCodepoint(s.Base, glyph)) continue;
      } else if (font.ValidGlyphId(s.GlyphIndex)) {
        glyph = &font.Glyph(s.GlyphIndex);
      }
      if (glyph) font.UniVarSequences().AddSequence(s.Base, s.Selector, glyph);
    }
  }
}

void TOpenTypeImporter::ImportGlobalMetrics() {
  TGlobalMetrics& gm = fFontContainer.GlobalMetrics();
  FontTableHead()->GlobalMetricsImport(gm);
  if (auto* os2 = FontTableOS2()) os2->GlobalMetricsImport(gm);
  FontTableMaxp()->GlobalMetricsImport(gm);
  if (auto* meta = FontTableMeta()) meta->GlobalMetricsImport(gm);
  if (fLastResort) gm.Flags |= 1 << 14;
}

void TOpenTypeImporter::MoveRawTables() {
  auto move = [&](auto aIsKind, TRawTables& aTarget) {
    for (int32_t i = fFontTables.Count() - 1; i >= 0; --i) {
      if (!aIsKind(fFontTables.Items(i))) continue;
      std::unique_ptr<TFontTable> t = fFontTables.Extract(i);
      auto& raw = static_cast<TStreamTable&>(*t);
      // A table viewing the bytes of a read-only import's stream goes on viewing them.
      TMemoryStream& from = raw.MemoryStream();
      TMemoryStream& to = aTarget.Add(t->TableTag()).MemoryStream();
      if (from.OwnsBytes()) to.Bytes() = std::move(from.Bytes());
      else to.ShareBytes(from.View(), from.BytesOwner());
    }
  };
  move([](TFontTable* t) { return dynamic_cast<TTableUnknown*>(t) != nullptr; }, fFontContainer.UnknownTables());
  move([](TFontTable* t) { return dynamic_cast<TTableHinting*>(t) != nullptr; }, fFontContainer.HintingTables());
}

void TOpenTypeImporter::ImportGaspRanges() {
  if (auto* gasp = FontTableGasp())
    for (int32_t i = 0; i < gasp->Count(); ++i)
      fFontContainer.GaspRanges().AddGaspRange(gasp->Items(i).RangeMaxPPEM, gasp->Items(i).RangeGaspBehavior);
}

void TOpenTypeImporter::ImportInstanceValues() {
  TVarInstances& instances = fFontContainer.VarInstances();
  if (TVarInstance* def = fFontContainer.GetDefaultVarInstance()) {
    if (auto* os2 = FontTableOS2()) os2->VarInstanceImport(*def);
    for (int32_t i = 0; i < instances.Count(); ++i) {
      TVarInstance& instance = instances[i];
      instance.WeightClass = def->WeightClass;
      instance.WidthClass = def->WidthClass;
      instance.FamilyClass = def->FamilyClass;
      instance.Panose = def->Panose;
    }
  }
  for (int32_t i = 0; i < instances.Count(); ++i) fFontContainer.UpdateAxisValues(instances[i]);
}

void TOpenTypeImporter::ImportSlantAngles() {
  TVariationAxes& axes = fFontContainer.VariationAxes();
  for (int32_t m = 0; m < fFontContainer.FontMasters().Count(); ++m) {
    TFontMaster& master = fFontContainer.FontMasters()[m];
    if (!master.IsPrimary()) continue;
    for (int32_t a = 0; a < axes.Count(); ++a)
      if (axes[a].axisUsed && SameTag(axes[a].AxisTag, "slnt") && axes[a].LocationIndex < master.Coordinates().Count())
        master.MetricsEx().ItalicAngle = master.Coordinates()[axes[a].LocationIndex];
  }
}

void TOpenTypeImporter::ImportDefaultMasterMetrics() {
  TFontMaster* master = fFontContainer.FontMasters().DefaultMaster();
  auto* hhea = FontTableHhea();
  if (!hhea) RaiseFontException("The font is not valid, as the hhea table is missing.");
  if (!master) return;
  TVariationMetrics& v = master->Metrics();
  TMetricsExtended& e = master->MetricsEx();
  const int32_t upem = fFontContainer.GlobalMetrics().UnitsPerEm;
  hhea->VariationMetricsImport(v, e);
  auto* post = FontTablePost();
  if (post) post->GlobalMetricsImport(e);
  if (auto* vhea = FontTableVhea()) {
    fFontContainer.SetIncludesVertical(true);
    vhea->VariationMetricsImport(v);
  } else {
    if (v.VertTypoAscender == 0) v.VertTypoAscender = RoundEven(upem * 0.5);
    if (v.VertTypoDescender == 0) v.VertTypoDescender = -RoundEven(upem * 0.5);
  }
  if (auto* os2 = FontTableOS2()) {
    os2->VariationMetricsImport(v);
  } else {
    v.TypoAscender = e.Ascender;
    v.TypoDescender = e.Descender;
    v.TypoLineGap = e.LineGap;
    v.WinAscent = e.Ascender;
    v.WinDescent = -e.Descender;  // usWinDescent is positive below the baseline; hhea's descender is negative
  }
  if (v.WinAscent == 0 && v.WinDescent == 0) {
    v.WinAscent = e.Ascender;
    v.WinDescent = -e.Descender;  // usWinDescent is positive below the baseline; hhea's descender is negative
  }
  if (v.xHeight == 0) v.xHeight = RoundEven(upem * 0.5);
  if (v.CapHeight == 0) v.CapHeight = RoundEven(upem * 0.7);
  if (post) post->VariationMetricsImport(v);
  if (auto* gasp = FontTableGasp()) gasp->VariationMetricsImport(v);
}

bool TOpenTypeImporter::GlyphsOnFirstUse(TImportContext aContext) {
  if (!fIsReadOnly || !fDecodeOnFirstUse || !fOutlinesNeeded || fAllowNonZeroOffset || aContext != TImportContext::Normal)
    return false;
  // Variable fonts vary their glyphs' outlines and metrics as they load: they are read at once.
  for (std::string_view t : {"fvar", "gvar", "CFF2", "HVAR", "VVAR", "MVAR", "avar"})
    if (fFontTables.TableByName(t)) return false;
  if (!FontTableHmtx() || !FontTableMaxp()) return false;
  auto* loca = FontTableLoca();
  TFontTable* glyf = FontTableGlyf();
  if (loca && glyf) {
    // Components placed by matching points take their offsets from the other glyphs' points as
    // the whole import leaves them: such a font is read at once. The composites are kept.
    const std::span<const uint8_t> bytes = RawBytes(glyf);
    const int32_t count = loca->Count();
    // The offsets are read where the loca table read them, when it did so from the stream's bytes.
    const bool direct = !fLocaBytes.empty() && (loca->indexToLocFormat == 0 || loca->indexToLocFormat == 1);
    const TPaddedReader offsets(fLocaBytes);
    const bool shortOffsets = loca->indexToLocFormat == 0;
    auto offset = [&](int32_t aIndex) -> uint32_t {
      if (!direct) return loca->Items(aIndex);
      return shortOffsets ? static_cast<uint32_t>(offsets.U16(2 * static_cast<size_t>(aIndex))) * 2 : offsets.U32(4 * static_cast<size_t>(aIndex));
    };
    uint32_t end = count > 0 ? offset(0) : 0;
    // Each entry's header is in a line of its own, seldom in the cache: the lines of the entries a
    // few glyphs on are asked for while this one is looked at.
    constexpr int32_t kAhead = 16;
    for (int32_t i = 0; i + 1 < count; ++i) {
      if (i + kAhead < count) {
        const uint32_t ahead = offset(i + kAhead);
        if (ahead < bytes.size()) __builtin_prefetch(bytes.data() + ahead);
      }
      const uint32_t begin = end;
      end = offset(i + 1);
      // A simple glyph (a contour count of 0 or more), as nearly all are, is passed over at once.
      if (begin >= end || end > bytes.size() || end - begin < 10 || static_cast<int16_t>(bytes[begin] << 8 | bytes[begin + 1]) >= 0)
        continue;
      bool matched = false, any = false;
      TGlyfComposite composite{i, begin, end, static_cast<int16_t>(bytes[begin + 2] << 8 | bytes[begin + 3]), 0, 0, 0, 0};
      ForEachGlyfComponent(bytes, begin, end, [&](int32_t aGlyph, uint16_t aFlags) {
        if (!any) composite.FirstFlags = aFlags, composite.FirstGlyph = static_cast<uint16_t>(aGlyph);
        any = true;
        matched = matched || !(aFlags & kArgsAreXYValues);
      });
      if (matched) {
        fComposites.clear();
        return false;
      }
      if (!any) continue;
      // The first record's offsets.
      const uint8_t* entry = bytes.data() + begin;
      const size_t size = end - begin;
      if (composite.FirstFlags & kArgsAreWords) {
        if (size >= 18) {
          composite.FirstDx = static_cast<int16_t>(entry[14] << 8 | entry[15]);
          composite.FirstDy = static_cast<int16_t>(entry[16] << 8 | entry[17]);
        }
      } else if (size >= 16) {
        composite.FirstDx = static_cast<int8_t>(entry[14]);
        composite.FirstDy = static_cast<int8_t>(entry[15]);
      }
      fComposites.push_back(composite);
    }
    return true;
  }
  const auto version = static_cast<uint32_t>(fVersion.AsInt32());
  return (version == cSfntVersionOTTO || version == cSfntVersionTOOT) && FontTableCFF() &&
         FontTableCmap() && FontTablePost();
}

void TOpenTypeImporter::ImportPendingOutlines() {
  auto* post = FontTablePost();
  auto* maxp = FontTableMaxp();
  const int32_t glyphs = fFontContainer.GlyphCount();
  TFontTable* glyf = FontTableGlyf();
  auto source = std::make_unique<TImportedGlyphSource>(glyf ? RawBytes(glyf).size() : 0);
  if (glyf && FontTableLoca()) {
    if (static_cast<uint32_t>(fVersion.AsInt32()) != cSfntVersionTrueType) {
      TWarningCollector::AddFmt("Unknown font format (version number %d.%d).", {fVersion.Major, fVersion.Minor});
      fVersion.Major = 1;
    }
    source->Count = std::min<int32_t>(maxp->fNumGlyphs, glyphs);
    if (post)
      for (int32_t i = 0; i < source->Count; ++i) fFontContainer.Glyph(i).SetNameUtf8(post->PostScriptNameRef(i));
    source->Glyf = fFontTables.ExtractTableByName("glyf");
    source->Loca = fFontTables.ExtractTableByName("loca");
  } else {
    fVersion = TFixedRec::FromInt32(static_cast<int32_t>(cSfntVersionOTTO));
    fFontWasCFF = true;
    auto* cff = FontTableCFF();
    source->Count = std::min(glyphs, cff->GlyphCount());
    std::u16string buffer;
    const TCFFFontEntry* entry = cff->FirstFont();
    for (int32_t i = 0; i < source->Count; ++i) {
      const std::string_view name = post->PostScriptNameRef(i);
      if (!name.empty()) fFontContainer.Glyph(i).SetNameUtf8(name);
      else if (entry && entry->CIDGlyphName(i, buffer)) fFontContainer.Glyph(i).SetName(buffer);  // no UTF-8 text made first
      else fFontContainer.Glyph(i).SetNameUtf8(cff->GlyphName(i));
    }
    if (const TCFFFontEntry* first = cff->FirstFont()) fFontContainer.SetCIDKeying(first->CIDKeying());
    source->Cff = fFontTables.ExtractTableByName("CFF ");
    source->Cmap = fFontTables.ExtractTableByName("cmap");
  }
  source->FontWasCFF = fFontWasCFF;
  source->AdvanceOnly = fFontWasCFF || (fFontContainer.GlobalMetrics().Flags & 2) != 0;
  source->Hmtx = fFontTables.ExtractTableByName("hmtx");
  source->Vmtx = fFontTables.ExtractTableByName("vmtx");
  fFontContainer.SetPendingGlyphSource(std::move(source));
}

void TOpenTypeImporter::ImportOutlines() {
  if (!fOutlinesNeeded) return;
  if (fPendingGlyphs) {
    ImportPendingOutlines();
    return;
  }
  for (int32_t i = 0; i < fFontContainer.GlyphCount(); ++i) fFontContainer.Glyph(i).MainLayer();
  if (FontTableLoca() && FontTableGlyf()) {
    if (static_cast<uint32_t>(fVersion.AsInt32()) != cSfntVersionTrueType) {
      TWarningCollector::AddFmt("Unknown font format (version number %d.%d).", {fVersion.Major, fVersion.Minor});
      fVersion.Major = 1;
    }
    RetrieveOutlinesFromGlyfTable();
  } else if (static_cast<uint32_t>(fVersion.AsInt32()) == cSfntVersionTrueType && !FontTableCFF() && !FontTableCFF2() &&
             HasBitmapGlyphs()) {
    // Colour bitmaps (CBDT, sbix) or plain bitmaps stand in for the outlines.
    TWarningCollector::Add("The font has bitmap glyphs only: its glyphs are imported without outlines.");
  } else {
    if (const auto version = static_cast<uint32_t>(fVersion.AsInt32()); version != cSfntVersionOTTO && version != cSfntVersionTOOT)
      RaiseFontExceptionFmt("The font contains an unknown sfnt version (version number %d.%d).", {fVersion.Major, fVersion.Minor});
    fVersion = TFixedRec::FromInt32(static_cast<int32_t>(cSfntVersionOTTO));
    RetrieveOutlinesFromCFFTable();
    fFontWasCFF = true;
  }
  fFontContainer.InitCompositeConnections();
  // Members placed by matching points get the offsets those points give.
  for (int32_t i = 0; i < fFontContainer.GlyphCount(); ++i)
    if (TGlyphLayerMaster* main = fFontContainer.Glyph(i).Layers().DefaultMaster())
      main->Outline().Elements().FixAllNotAreXYValues();
}

bool TOpenTypeImporter::HasBitmapGlyphs() const {
  for (std::string_view t : {"CBDT", "CBLC", "sbix", "EBDT", "EBLC"})
    if (fDirectoryTags.count(std::string(t))) return true;
  return false;
}

void TOpenTypeImporter::RetrieveOutlinesFromGlyfTable() {
  TExceptionHandler::StoreInfo("RetrieveOutlines", "GLYF");
  auto* loca = FontTableLoca();
  TFontTable* glyf = FontTableGlyf();
  auto* maxp = FontTableMaxp();
  if (!loca || !glyf || !maxp || !FontTableHmtx())
    RaiseFontException("The font is not valid, as maxp, glyf, loca, post and/ or hmtx table(s) are missing!");
  const std::span<const uint8_t> bytes = RawBytes(glyf);
  auto* post = FontTablePost();
  const int32_t count = std::min<int32_t>(maxp->fNumGlyphs, fFontContainer.GlyphCount());
  TGlyfBudget budget(bytes.size());
  for (int32_t i = 0; i < count; ++i) {
    TGlyphContainer& g = fFontContainer.Glyph(i);
    g.DoStateChange({gsLoading}, {});
    uint32_t begin = 0, end = 0;
    if (i + 1 < loca->Count()) begin = loca->Items(i), end = loca->Items(i + 1);
    if (std::string refused; begin < end && end <= bytes.size() && !budget.Admit(i, refused)) {
      if (!refused.empty()) TWarningCollector::Add(refused);
      begin = end = 0;
    }
    if (begin != end) {
      if (end >= begin && end <= bytes.size()) {
        try {
          g.MainOutline().LoadFromGlyfStream(bytes, i, begin, end);
        } catch (const Exception&) {
          g.MainOutline().Clear();
        }
        budget.Spend(g.MainOutline());
      } else {
        TWarningCollector::AddFmt("[fixed] Glyph index %d offsets not correct: GlyphOffsetBegin %d GlyphOffsetEnd %d",
                                  {i, begin, end});
      }
    }
    if (post) g.SetNameUtf8(post->PostScriptNameRef(i));
    if (count > 0) ReportProgress(20 + static_cast<int32_t>(RoundValue(i * 80.0 / count)));
  }
}

void TOpenTypeImporter::RetrieveOutlinesFromCFFTable() {
  TExceptionHandler::StoreInfo("RetrieveOutlines", "CFF");
  auto* cmap = FontTableCmap();
  auto* cff = FontTableCFF();
  auto* post = FontTablePost();
  const bool hmtx = FontTableHmtx() != nullptr;
  if (cmap && cff && post && hmtx) {
    // The glyphs are drawn inside an update of their own.
    struct TUpdate {
      TFontContainer& Font;
      explicit TUpdate(TFontContainer& aFont) : Font(aFont) { Font.BeginUpdate(); }
      ~TUpdate() { Font.EndUpdate(true); }
    } update(fFontContainer);
    const int32_t n = std::min(fFontContainer.GlyphCount(), cff->GlyphCount());
    for (int32_t i = 0; i < n; ++i) {
      TGlyphContainer& g = fFontContainer.Glyph(i);
      g.DoStateChange({gsLoading}, {});
      TOutlineSink sink(g.MainOutline());
      const TTimed timed("TFontOutlines.RetrieveOutlinesFromCFFTable", std::to_string(i));
      try {
        cff->GetGlyphOutlines(i, cmap, sink);
      } catch (const Exception&) {
        g.MainOutline().Clear();
      }
      const std::string_view name = post->PostScriptNameRef(i);
      if (name.empty()) g.SetNameUtf8(cff->GlyphName(i));
      else g.SetNameUtf8(name);
      if (n > 0) ReportProgress(20 + static_cast<int32_t>(RoundValue(i * 80.0 / n)));
    }
    if (const TCFFFontEntry* first = cff->FirstFont()) fFontContainer.SetCIDKeying(first->CIDKeying());
    return;
  }
  TFontTable* cff2 = FontTableCFF2();
  if (!cff2) RaiseFontException("The font is not valid, as maxp, CFF, CFF2, post and/ or hmtx table(s) are missing!");
  TCFF2Importer(fFontContainer).LoadFromCFF2Table(RawBytes(cff2));
  if (post)
    for (int32_t i = 0; i < fFontContainer.GlyphCount(); ++i)
      fFontContainer.Glyph(i).SetNameUtf8(post->PostScriptNameRef(i));
}

void TOpenTypeImporter::AssignGlyphMetrics() {
  auto* hmtx = FontTableHmtx();
  if (!hmtx) RaiseFontException("The font is not valid, as the hmtx table is missing.");
  auto* vmtx = FontTableVmtx();
  const bool awOnly = fFontWasCFF || (fFontContainer.GlobalMetrics().Flags & 2) != 0;
  for (int32_t i = 0; i < fFontContainer.GlyphCount() && i < hmtx->Count(); ++i) {
    TGlyphContainer& g = fFontContainer.Glyph(i);
    // The metrics are part of loading the glyph: no change is reported for them.
    const TLoadingGlyph loading(g);
    TGlyphLayers& layers = g.Layers();
    TGlyphLayerMaster& main = g.MainLayer();
    const int32_t aw = hmtx->Advance(i);
    if (awOnly) main.Metrics().InitAW(aw);
    else main.Metrics().InitHmtxMetrics(hmtx->SideBearing(i), aw);
    // The other masters' layers (CFF2) start from the default advance; HVAR varies it.
    for (int32_t l = 0; l < layers.Count(); ++l)
      if (&layers[l] != &main) layers[l].Metrics().InitAW(aw);
    if (vmtx && i < vmtx->Count()) SetVerticalMetrics(main, vmtx->SideBearing(i), vmtx->Advance(i));
  }
  for (int32_t i = 0; i < fFontContainer.GlyphCount(); ++i) {
    TGlyphContainer& g = fFontContainer.Glyph(i);
    g.ProcessHorDiff();
    g.Metrics().ClearHorDiff();
  }
}

void TOpenTypeImporter::SetVerticalMetrics(TGlyphLayerMaster& aLayer, int32_t aTopSideBearing, int32_t aAdvanceHeight) {
  // The top side bearing counts from the top of the points. A glyf entry carries its box; the
  // box of an outline drawn from charstrings is measured (the glyph still loads, so the outline
  // does not measure itself yet).
  const TDoubleRect box = fFontWasCFF ? CharstringPointBox(aLayer.Outline()) : aLayer.Outline().BoundingBox();
  aLayer.Metrics().InitAH(aAdvanceHeight);
  aLayer.Metrics().SetVerticalOffset(std::max(box.Top, box.Bottom) + aTopSideBearing);
}

void TOpenTypeImporter::AssignMetricsKeepingOffsets() {
  auto* hmtx = FontTableHmtx();
  if (!hmtx) return;
  auto* vmtx = FontTableVmtx();
  for (int32_t i = 0; i < fFontContainer.GlyphCount() && i < hmtx->Count(); ++i) {
    TGlyphContainer& g = fFontContainer.Glyph(i);
    const TLoadingGlyph loading(g);
    // The outline stays where it is: the side bearing is kept as the glyph's legacy value.
    TOutlineMetrics& metrics = g.MainLayer().Metrics();
    metrics.InitMetricsQS13(hmtx->SideBearing(i), hmtx->Advance(i));
    if (vmtx && i < vmtx->Count()) SetVerticalMetrics(g.MainLayer(), vmtx->SideBearing(i), vmtx->Advance(i));
  }
}

void TOpenTypeImporter::ImportColours() {
  TFontContainer& font = fFontContainer;
  // Palettes may share colour records and base glyphs layer records: what each table makes of
  // them in all is capped, as no font needs more.
  struct TRecordBudget {
    const char* Table;
    size_t Left = cMaxColourRecordsUsed;
    bool Spend(size_t aCount) {
      if (aCount <= Left) {
        Left -= aCount;
        return true;
      }
      TWarningCollector::AddFmt("The %s table uses its records more than %d times in all; the rest is not read",
                                {std::string(Table), static_cast<int64_t>(cMaxColourRecordsUsed)});
      return false;
    }
  };
  if (auto* cpal = FontTableCPAL()) {
    TRecordBudget colours{"CPAL"};
    for (uint16_t first : cpal->Palettes) {
      const size_t count = first < cpal->Colors.size() ? std::min<size_t>(cpal->NumPaletteEntries, cpal->Colors.size() - first) : 0;
      if (!colours.Spend(count)) break;
      TFontPalette& palette = font.Palettes().Add();
      for (size_t i = 0; i < count; ++i) palette.Add(cpal->Colors[first + i]);
    }
  }
  // The default palette when the font brings none, and the colour selection on the first palette.
  font.InitPalette();
  if (auto* colr = FontTableCOLR()) {
    // A version 1 table reads empty: its glyphs draw without colour layers.
    if (colr->Version > 0) TWarningCollector::Add("COLR version 1 paint graphs are not read: the font shows no COLR layers.");
    TRecordBudget layers{"COLR"};
    for (const TColrBaseGlyph& base : colr->BaseGlyphs) {
      if (!font.ValidGlyphIndex(base.GlyphIndex) || base.NumLayers == 0) continue;
      // The layers the table holds of those the record names.
      const size_t first = base.FirstLayerIndex;
      const size_t count = first < colr->GlyphLayers.size() ? std::min<size_t>(base.NumLayers, colr->GlyphLayers.size() - first) : 0;
      if (!layers.Spend(count)) break;
      TGlyphContainer& glyph = font.Glyph(base.GlyphIndex);
      for (size_t at = first; at < first + count; ++at) {
        const TColrGlyphLayer& layer = colr->GlyphLayers[at];
        if (font.ValidGlyphIndex(layer.GlyphIndex) && font.ValidPaletteId(layer.PaletteIndex))
          glyph.ColorGlyphs().Add(&font.Glyph(layer.GlyphIndex), layer.PaletteIndex);
      }
    }
  }
  ImportSvgDocuments();
}

void TOpenTypeImporter::ImportOpenTypeFeatures() {
  auto layout = std::make_unique<TImportedLayout>(fFontContainer);
  TOpenTypeFeatureSet& set = layout->FeatureSet;
  set.Clear(true);
  set.SetIsReadOnly(fIsReadOnly);
  // Without GSUB, GPOS and GDEF the cleared feature set is all there is.
  if (!fFontTables.TableByName("GSUB") && !fFontTables.TableByName("GPOS") && !fFontTables.TableByName("GDEF")) {
    fFontContainer.SetFeatureSet(std::move(layout));
    return;
  }
  auto stream = [&](std::string_view aTag) -> std::unique_ptr<TOpenTypeFeatureFontStream> {
    TFontTable* t = fFontTables.TableByName(aTag);
    if (!t || t->IsEmpty()) return nullptr;
    const std::span<const uint8_t> bytes = RawBytes(t);
    // A table that views the font's bytes is read where they lie, its stream keeping their owner;
    // the bytes of a table of its own are copied, as the table may go before the lookups are read.
    if (auto* raw = dynamic_cast<TStreamTable*>(t); raw && !raw->MemoryStream().OwnsBytes())
      return std::make_unique<TOpenTypeFeatureFontStream>(bytes, raw->MemoryStream().BytesOwner());
    return std::make_unique<TOpenTypeFeatureFontStream>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  };
  // A variable font's value records and anchors follow GDEF's item variation store to its masters.
  if (fFontContainer.VariationAxes().Used() > 0) set.SetVariationSources(&fFontContainer.FontMasters(), &layout->ItemVariationStore);
  // GDEF first: the lookup flags of GSUB and GPOS name its classes.
  if (auto gdef = stream("GDEF")) {
    const TTimed timed("TOpenTypeImporter.ImportOpenTypeFeatures GDEF");
    TGDEFOpenTypeFeatureSetReader reader(set, &layout->ItemVariationStore, &fFontContainer);
    reader.LoadFromStream(*gdef);
    layout->GlyphClasses = reader.GlyphClasses();
    // The glyph classes are the glyphs' own: 1 base, 2 ligature, 3 mark, 4 component (other
    // values as they are); unclassed glyphs keep theirs.
    const std::vector<uint8_t>& classes = reader.GlyphClasses();
    for (size_t g = 0; g < classes.size() && static_cast<int32_t>(g) < fFontContainer.GlyphCount(); ++g)
      if (classes[g] != 0) fFontContainer.Glyph(static_cast<int32_t>(g)).SetOTType(static_cast<TGlyphOpenTypeType>(classes[g]));
  }
  // Lookups need glyphs (a safety bound): their readers and the kern table take an id outside the
  // font for glyph 0, which a font of no glyphs does not have.
  const std::pair<std::string_view, TLookupType> tables[] = {{"GSUB", ltGSUB}, {"GPOS", ltGPOS}};
  // A read-only import of a static font that reads on first use keeps each table's bytes with its
  // lookups: a lookup's subtables are read when shaping (or anything else) first asks for them. A
  // variable font's are read at once: reading its value records and anchors makes the masters
  // their variations reach, which belong to the import.
  const bool onFirstUse = fIsReadOnly && fDecodeOnFirstUse && fFontContainer.VariationAxes().Used() == 0;
  // The import's own update marks the glyphs the lookups read so far reach (ImportFromStream ends
  // that when the update is closed).
  set.SetMarkReadLookupsOnly(onFirstUse);
  layout->SetUsageMarksPartial(onFirstUse);
  for (const auto& [tag, type] : tables)
    if (auto s = fFontContainer.GlyphCount() > 0 ? stream(tag) : nullptr) {
      const TTimed timed("TOpenTypeImporter.ImportOpenTypeFeatures " + std::string(tag));
      std::unique_ptr<TOpenTypeFeatureSetReader> reader = CreateFeatureSetReader(set, type);
      if (onFirstUse) {
        std::shared_ptr<TOpenTypeFeatureFontStream> kept = std::move(s);
        reader->SetReadOnFirstUse(kept);
        reader->LoadFromStream(*kept);
      } else {
        reader->LoadFromStream(*s);
      }
    }
  if (!fIsReadOnly) PrepareImportedFeatureSet(set, fFontContainer);
  fFontContainer.SetFeatureSet(std::move(layout));
}

void TOpenTypeImporter::ImportKerning() {
  auto* layout = dynamic_cast<TImportedLayout*>(&fFontContainer.FeatureSet());
  if (!layout) return;
  TOpenTypeFeatureSet& set = layout->FeatureSet;
  // No glyphs, no conversion (a safety bound): the converter takes glyph 0 for an id outside the font.
  TTableKern* kern = fFontContainer.GlyphCount() > 0 ? FontTableKern() : nullptr;
  TAbstractFeatureSetLookup* converted = set.Lookups().FindByName(kKerningFromKernTable);
  if (!kern && !converted) return;
  // The font's own 'kern' feature with pair positioning wins over the converted table, which is
  // then not converted at all.
  TOpenTypeFeatureArray own(set);
  own.RemoveGSUB();
  own.RemoveAllFeaturesExcept("kern");
  own.RemoveAllGPOSLookupsExcept(2);
  const bool ownKerning = own.Count() > 0;
  if (kern) {
    fLegacyKern = true;
    if (!ownKerning) {
      TKerningConverter().KernToGPOS(set, *kern);
      converted = set.Lookups().FindByName(kKerningFromKernTable);
    }
  }
  if (!converted) return;
  if (ownKerning) {
    set.DeleteLookup(converted);
    return;
  }
  TOpenTypeFeatureScript* latn = set.Scripts().FindByTag(TOpenTypeScriptTag::FromString("latn"));
  if (!latn) latn = set.AddScript(TOpenTypeScriptTag::FromString("latn"));
  TOpenTypeFeatureLanguage* language = latn->ForceLanguage({});
  TOpenTypeFeature* feature = set.AddFeature(TOpenTypeFeatureTagRec::FromString("kern"));
  feature->SetName(kKerningFromKernTable);
  language->Features().Add(feature);
  feature->Lookups().Add(converted);
}

void TOpenTypeImporter::ImportSvgDocuments() {
  auto* svg = FontTableSVG();
  if (!svg) return;
  // Every glyph of a range holds its own copy of the document: the copies are capped in all.
  size_t held = 0;
  for (const TSvgDocument& doc : svg->Documents) held += doc.Data.size();
  const size_t budget = std::max(cMinSvgDocumentBytes, 2 * held);
  size_t left = budget;
  for (const TSvgDocument& doc : svg->Documents) {
    if (doc.StartGlyphID > doc.EndGlyphID || !fFontContainer.ValidGlyphIndex(doc.StartGlyphID)) continue;
    // Every glyph of the range receives the document: a glyph is drawn from its own document
    // only, so one held by the start glyph alone would leave the others without colour.
    const int32_t last = std::min<int32_t>(doc.EndGlyphID, fFontContainer.GlyphCount() - 1);
    for (int32_t g = doc.StartGlyphID; g <= last; ++g) {
      CheckAbort();
      TGlyphContainer& glyph = fFontContainer.Glyph(g);
      const size_t before = glyph.ColorSVGDocument().size();
      if (doc.Data.size() > left + before) {
        TWarningCollector::AddFmt("The SVG documents of the glyphs take more than %d bytes; glyph %d and the rest get none",
                                  {static_cast<int64_t>(budget), g});
        return;
      }
      bool parsed = false;
      std::vector<uint8_t> prepared = PrepareSvgDocument(doc.Data, g, parsed);
      left = left + before - prepared.size();
      glyph.SetColorSVGDocument(std::move(prepared));
    }
  }
}

void TOpenTypeImporter::ImportNames() {
  auto* name = FontTableName();
  if (!name) return;
  const bool symbol = fFontContainer.IsSymbol();
  // The font-wide ids into the global metrics, those of the default instance (1 to 6, 17, 18, 20
  // to 22) into the container's default named instance; id 15 is not kept.
  for (int32_t id = 0; id <= 25; ++id) {
    if (id == 15) continue;
    TSingleNameList* list = fFontContainer.GetSingleNameListByNameID(id);
    if (!list) continue;
    list->Clear();
    name->FillSingleNameList(*list, id, symbol);
  }
  // Every record of platform 3 (encoding 0 in a symbol font, 1 otherwise), in every language, is
  // offered to the feature parameters ('size' subfamily, stylistic set and character variant
  // labels), the axes, the named instances and the style attributes, which keep the texts of the
  // name ids they point at.
  auto* layout = dynamic_cast<TImportedLayout*>(&fFontContainer.FeatureSet());
  TFeatureParams* params = layout ? &layout->FeatureSet.FeatureParams() : nullptr;
  ForEachWindowsName([&](int32_t aLanguage, int32_t aNameID, const std::u16string& aText) {
    if (params) params->ProcessNaming(aLanguage, aNameID, aText);
    fFontContainer.VariationAxes().ProcessNaming(aLanguage, aNameID, aText);
    fFontContainer.VarInstances().ProcessNaming(aLanguage, aNameID, aText);
    fFontContainer.StyleAttributes().ProcessNaming(aLanguage, aNameID, aText);
  });
  fFontContainer.FixFontNames();
}

}  // namespace vm::fe
