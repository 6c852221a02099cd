// The font container's glyph-list helpers, its progress report, the default named instance, and
// glyphs made for a character.
#include <cstdio>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/unicode/glyphnames.h"
#include "fontengine/unicode/names.h"

namespace vm::fe {

// Builds glyphs with default names and widths, finds or creates the instance at the default
// master, and copies whole fonts between containers. A font copy runs from TFontContainer::Assign
// through axes, masters and instances to glyph data and finally the feature set, since later
// stages look up what earlier ones created. Glyph references cross containers by index, so both
// glyph lists must have the same order. OpenType class calculation can be put off: InitOTTypeCalc
// flags the glyphs and CalcWaitingOTTypes works through the flagged ones later.
TGlyphContainer& TFontContainer::InsertGlyphEx(int32_t aIndex) {
  TGlyphContainer& g = InsertGlyph(aIndex);
  g.SetName(u"_" + ToU16(std::to_string(aIndex)));
  g.Metrics().InitAW(static_cast<double>(RoundValue(fGlobalMetrics.UnitsPerEm * 0.6)));
  return g;
}

// The caller owns the result. It is built with index -1 and is not put in fGlyphs, so it has no
// place in the glyph order.
std::unique_ptr<TGlyphContainer> TFontContainer::CreateTempGlyph() {
  return std::make_unique<TGlyphContainer>(this, -1, true);
}

void TFontContainer::MoveGlyphsMarkedForDeletion() {
  // Walking down keeps the unvisited indexes valid, as a move to the end shifts only glyphs
  // already seen. With A and C marked in A B C, the result is B C A: marked glyphs end up at the
  // tail in reverse order.
  for (int32_t i = GlyphCount() - 1; i >= 0; --i)
    if (fGlyphs[static_cast<size_t>(i)]->Has(gsDeletePending)) MoveGlyph(i, GlyphCount() - 1);
}

// Pairs glyphs by index, so the source needs at least as many glyphs as this container, in the
// same order.
void TFontContainer::AssignOtherFields(const TFontContainer& aSource) {
  for (int32_t i = 0; i < GlyphCount(); ++i) Glyph(i).SetOTTypeCalc(aSource.Glyph(i).OTTypeCalc());
}

void TFontContainer::DoProgress(const std::string& aActivity, int32_t aPercentage) {
  if (OnProgress) OnProgress(*this, aActivity, aPercentage, false);
}

// Matches by coordinates, not by name. Gives null when there is no default master or no instance
// sits at its location, and creates neither, unlike ForceDefaultInstance.
TVarInstance* TFontContainer::GetDefaultVarInstance() {
  TFontMaster* master = fFontMasters.DefaultMaster();
  TVarInstance* found = nullptr;
  if (master && fVarInstances.FindByCoordinates(master->Coordinates(), found)) return found;
  return nullptr;
}

TVarInstance& TFontContainer::ForceDefaultInstance() {
  TFontMaster* master = fFontMasters.DefaultMaster();
  if (!master) master = &fFontMasters.AddDefault();
  fStandInMaster = false;  // the font's own default master from now on
  TVarInstance* instance = nullptr;
  if (!fVarInstances.FindByCoordinates(master->Coordinates(), instance)) {
    instance = &AddVarInstance();  // at the axes' defaults
    // Set only on a new instance: included in a static font, left out in a variable one. An
    // instance that was found keeps its own setting and name IDs.
    instance->Include = !IsVariable();
    instance->SubfamilyNameID = 17;
    instance->PostScriptNameID = 6;
  }
  instance->Selected = true;  // the other instances keep their selection
  fLayerInstance.SetLayer(master);
  return *instance;
}

TGlyphContainer& TFontContainer::AddCharacterEx(int32_t aCodepoint) {
  TGlyphContainer& g = AddGlyph();
  if (fIsSymbol) {
    char buf[16];
    // At least four hex digits: 0x41 gives u0041 and 0x1F600 gives u1F600. Eight digits, the
    // prefix and the terminator still fit the buffer.
    std::snprintf(buf, sizeof buf, "u%.4X", static_cast<unsigned>(aCodepoint));
    g.SetName(ToU16(buf));
  } else {
    g.SetName(GetGlyphNameForCharacter(aCodepoint, u""));
    if (const TUnicodeMapping* m = UnicodeNames().GetUnicodeCodePointInfo(aCodepoint)) {
      // Nonspacing marks are classed as marks and get no default width here; other known
      // characters become bases 0.6 em wide, 600 units at 1000 per em. A codepoint without Unicode
      // data gets neither class nor width.
      if (m->GeneralCategory == gcNonspacingMark) {
        g.SetOTType(gotMark);
      } else {
        g.SetOTType(gotBase);
        g.Metrics().InitAW(static_cast<double>(RoundValue(fGlobalMetrics.UnitsPerEm * 0.6)));
      }
    }
  }
  AddCharacter(aCodepoint, g.Index());
  return g;
}

void TGlyphContainer::Assign(TGlyphContainer& aSource) {
  if (fFontContainer) fFontContainer->SettleOTTypeCalc();  // the classes waiting read the old name
  SetLastChange(aSource.LastChange());
  Name = aSource.Name;
  SetGlyphNote(aSource.GlyphNote());
  if (aSource.TagIfAny() || TagIfAny()) TagObject().Assign(aSource.TagOrNone());
  fOTType = aSource.fOTType;
  fLigaCompCount = aSource.fLigaCompCount;
  fExportOptions = aSource.fExportOptions;
  fAutoAttach = aSource.fAutoAttach;
  Expressions = aSource.Expressions;
  TMemoryStream layers;
  aSource.Layers().SaveToStreamQS14(layers);
  // Saving leaves the position at the end of the stream, so it must be rewound before the layers
  // are read back.
  layers.SetPosition(0);
  Layers().LoadGlyphFromStreamQS14(layers, 10);
  const TColorGlyphs& sourceLayers = std::as_const(aSource).ColorGlyphs();
  for (int32_t i = 0; i < sourceLayers.Count(); ++i) {
    const TColorGlyph& c = sourceLayers[i];
    if (!c.Glyph() || !fFontContainer) continue;
    // The source's glyph pointer belongs to the other font, so the layer is tied to the glyph at
    // the same index here. That glyph must already exist.
    ColorGlyphs().Add(&fFontContainer->Glyph(c.Glyph()->Index()), c.PaletteEntryIndex());
  }
  if (const std::vector<uint8_t>& document = aSource.ColorSVGDocument(); !document.empty())
    SVGDocumentToWrite().insert(SVGDocumentToWrite().end(), document.begin(), document.end());
}

void TFontContainer::AssignGlyphs(TFontContainer& aSource) {
  // All glyphs are created before the first is filled, because a colour layer of glyph 0 may refer
  // to glyph 5. Composite connections follow once every glyph has its outlines.
  SetGlyphCount(aSource.GlyphCount());
  for (int32_t i = 0; i < GlyphCount(); ++i) Glyph(i).Assign(aSource.Glyph(i));
  InitCompositeConnections();
}

void TFontContainer::Assign(TFontContainer& aSource) {
  BeginUpdate();
  try {
    // The old content goes first, so a failure further down leaves a partly filled container, not
    // the previous font. The catch block only balances BeginUpdate and passes the exception on.
    ClearAll();
    fPalettes.Assign(aSource.fPalettes);
    fFontId = aSource.fFontId;
    fIncludesVertical = aSource.fIncludesVertical;
    fCIDKeying = aSource.fCIDKeying;
    fIsSymbol = aSource.fIsSymbol;
    fColorPaletteIndex = aSource.fColorPaletteIndex;
    fColorPaletteEntryIndex = aSource.fColorPaletteEntryIndex;
    fVariationAxes.Clear();
    for (int32_t a = 0; a < aSource.fVariationAxes.Count(); ++a)
      fVariationAxes.AddAxis(aSource.fVariationAxes[a].AxisTag).Assign(aSource.fVariationAxes[a]);
    fVariationAxes.RebuildIds();
    fFontMasters.Assign(aSource.fFontMasters);
    fStandInMaster = aSource.fStandInMaster;
    fVarInstances.Assign(aSource.fVarInstances);
    fStyleAttributes.Assign(aSource.fStyleAttributes);
    fVariableFonts.Assign(aSource.fVariableFonts);
    // Needs the masters assigned above, as it looks one up by name.
    AssignLayerInstance(aSource);
    AssignGlyphData(aSource);
    AssignFeatureSet(aSource);
  } catch (...) {
    EndUpdate(false);
    throw;
  }
  EndUpdate(false);
}

// Copies by a round trip through the project format: the result is a TNullFeatureSet loaded with
// the saved block, whatever the source's concrete type. The target container is not used here.
std::unique_ptr<IContainerFeatureSet> IContainerFeatureSet::CopyFor(TFontContainer&) {
  TMemoryStream block;
  SaveToProjectStream(block);
  auto copy = std::make_unique<TNullFeatureSet>();
  copy->LoadFromProjectBlock(block.Bytes());
  return copy;
}

void TFontContainer::AssignFeatureSet(TFontContainer& aSource) {
  // The copy resolves its glyphs by index, so it is made once this container holds its glyphs.
  aSource.UpdateIndexes();
  UpdateIndexes();
  fFeatureSet = aSource.fFeatureSet->CopyFor(*this);
}

void TFontContainer::AssignLayerInstance(const TFontContainer& aSource) {
  // A master of the source becomes the master of that name here; any other layer (and a master
  // without a namesake) a location of its own at the same tuple. An unnamed location names no
  // master.
  const TBaseLayer* from = aSource.fLayerInstance.Layer();
  TFontMaster* master = nullptr;
  if (!from) fLayerInstance.SetLayer(fFontMasters.DefaultMaster());
  else if (from->IsMaster() && fFontMasters.FindByName(from->Name(), master)) fLayerInstance.SetLayer(master);
  else fLayerInstance.SetInstance(from->Tuple());
}

void TFontContainer::AssignGlyphData(TFontContainer& aSource) {
  fTagSettings.Assign(aSource.fTagSettings);
  fGlobalMetrics.Assign(aSource.fGlobalMetrics);
  AssignGlyphs(aSource);
  aSource.UpdateIndexes();
  for (int32_t i = 0; i < aSource.fCharacters.Count(); ++i) {
    const TCharacterContainer& c = aSource.fCharacters[i];
    // Mappings are rebuilt through glyph indexes, as the source's pointers must not end up in this
    // font. Characters without a glyph are not carried over.
    if (c.Glyph()) AddCharacter(static_cast<int32_t>(c.Codepoint()), c.Glyph()->Index());
  }
  fUnknownTables.Assign(aSource.fUnknownTables);
  fHintingTables.Assign(aSource.fHintingTables);
  fGaspRanges.Assign(aSource.fGaspRanges);
  fUniVarSequences.Assign(aSource.fUniVarSequences);
}

void TFontContainer::InitOTTypeCalc(bool aRecalcOTType) {
  SettleOTTypeCalc();  // a pass that waits comes first
  // Only a recalculation on a font with pending glyphs is put off; every other call runs at once,
  // over all glyphs.
  if (aRecalcOTType && fPendingGlyphs) {
    // A font with pending glyphs is read, not edited: its classes are calculated when the first is
    // asked for, or before a name, a mapping or the glyph order changes (SettleOTTypeCalc).
    for (const auto& g : fGlyphs) {
      g->LigaCompCountCalc = 0;
      g->fOTTypeCalcPending = true;
    }
    fOTTypeCalcWaits = true;
    return;
  }
  BeginFastGlyphNameSearch();
  for (const auto& g : fGlyphs) g->InitOTTypeCalc(aRecalcOTType);
  EndFastGlyphNameSearch();
}

void TFontContainer::CalcWaitingOTTypes() {
  // Cleared before the loop, so the container no longer counts as waiting while names are looked
  // up and classes calculated.
  fOTTypeCalcWaits = false;
  BeginFastGlyphNameSearch();
  try {
    for (const auto& g : fGlyphs)
      if (g->fOTTypeCalcPending) g->CalcWaitingOTType();
  } catch (...) {
    // The fast name search must be ended on the failure path too, or it would stay open after the
    // exception leaves.
    EndFastGlyphNameSearch();
    throw;
  }
  EndFastGlyphNameSearch();
}

}  // namespace vm::fe
