// The whole container as one project stream: a header of section offsets and the sections.
#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/projectnaming.h"

namespace vm::fe {
namespace {

// Four bytes each for the version and the font id, two flags and two zero bytes make 12; 17
// offsets of four bytes add 68, which gives 80. A new section changes this sum.
constexpr int64_t kHeaderSize = 80;

// The sections in the order of their offsets in the header (from byte 12 on, four bytes each).
enum TSection : uint8_t {
  // The position in this list is the position of the offset in the stream, so reordering or
  // inserting a name makes existing streams unreadable. sCount has to stay last, as it sizes the
  // offset arrays.
  sAxes, sMasters, sInstances, sStyleAttributes, sGlobalMetrics, sFontNames, sPalettes, sTags, sGlyphs,
  sCharacters, sFeatures, sSequences, sGasp, sUnknownTables, sHintingTables, sNote, sVariableFonts, sCount
};

}  // namespace

// Reserves the header with zeros, writes the sections while noting where each begins, then goes
// back to fill the header in. The stream must therefore allow seeking. Sections without a begin
// call, such as sFontNames and sNote, keep offset 0, which the loader takes as absent.
void TFontContainer::SaveToProjectStreamEx(TStream& aStream) {
  const int64_t start = aStream.Position();
  int32_t offsets[sCount] = {};
  for (int64_t i = 0; i < kHeaderSize; ++i) WriteByte(aStream, 0);
  // Offsets count from the start of the project, not of the stream, so a project can be embedded
  // behind other data.
  const auto begin = [&](TSection aSection) { offsets[aSection] = static_cast<int32_t>(aStream.Position() - start); };
  begin(sAxes);
  fVariationAxes.SaveToProjectStream(aStream);
  begin(sMasters);
  fFontMasters.SaveToProjectStream(aStream);
  begin(sInstances);
  fVarInstances.SaveToProjectStream(aStream);
  begin(sStyleAttributes);
  fStyleAttributes.SaveToProjectStream(aStream);
  begin(sGlobalMetrics);
  fGlobalMetrics.SaveToStream(aStream);
  begin(sPalettes);
  fPalettes.SaveToStream(aStream);
  begin(sTags);
  fTagSettings.SaveToStream(aStream);
  begin(sGlyphs);
  SaveGlyphOutlinesToProjectStream(aStream);
  begin(sCharacters);
  SaveCharactersToStream(aStream);
  begin(sFeatures);
  fFeatureSet->SaveToProjectStream(aStream);
  // This section has to follow the features directly: the loader takes the distance between the
  // two offsets as the length of the layout block.
  begin(sSequences);
  fUniVarSequences.SaveToStream(aStream);
  begin(sGasp);
  fGaspRanges.SaveToStream(aStream);
  begin(sUnknownTables);
  fUnknownTables.SaveToStream(aStream);
  begin(sHintingTables);
  fHintingTables.SaveToStream(aStream);
  if (fVariableFonts.Count() > 0) {
    begin(sVariableFonts);
    fVariableFonts.SaveToStream(aStream);
  }
  const int64_t end = aStream.Position();
  aStream.SetPosition(start);
  WriteInteger(aStream, kProjectStreamVersion);
  WriteCardinal(aStream, fFontId);
  WriteBoolean(aStream, fIsSymbol);
  WriteBoolean(aStream, fIncludesVertical);
  WriteByte(aStream, 0);
  WriteByte(aStream, 0);
  for (int32_t o : offsets) WriteInteger(aStream, o);
  // Leaves the stream behind the project rather than behind the header, so that whatever is
  // written next does not overwrite the sections.
  aStream.SetPosition(end);
}

// Reads the header, checks the offsets and then seeks to each section, so the sections' physical
// order matters only for the layout block. The order of loading does matter: the font names need
// the axes, masters and instances already loaded. A failure raises, and the unfinished font is
// released with its unique_ptr.
std::unique_ptr<TFontContainer> TFontContainer::LoadFromProjectStreamEx(TStream& aSource) {
  TExactReadStream aStream(aSource, "Project stream: truncated");
  const int64_t start = aStream.Position();
  if (RemainingBytes(aStream) < kHeaderSize) throw EReadError("Project stream: no header");
  auto font = std::make_unique<TFontContainer>();
  const int32_t version = ReadInteger(aStream);
  if (version < 1 || version > kProjectStreamVersion)
    RaiseFontExceptionFmt("Project stream: unknown version %d", {version});
  const uint32_t fontId = ReadCardinal(aStream);
  const bool isSymbol = ReadBoolean(aStream);
  font->fIncludesVertical = ReadBoolean(aStream);
  (void)ReadByte(aStream);
  (void)ReadByte(aStream);
  int32_t offsets[sCount] = {};
  for (int32_t& o : offsets) o = ReadInteger(aStream);
  // Streams before version 19 have no meaningful value in this slot, so it is treated as absent
  // whatever it holds.
  if (version < 19) offsets[sVariableFonts] = 0;
  for (int32_t i = 0; i < sCount; ++i) {
    const bool optional = i == sFontNames || i == sNote || i == sVariableFonts;
    if (optional && offsets[i] == 0) continue;
    // An offset equal to the remaining size passes, so a section may begin right at the end. The
    // sum is formed in 64 bits and cannot overflow.
    if (offsets[i] < kHeaderSize || start + offsets[i] > aStream.Size())
      RaiseFontExceptionFmt("Project stream: section %d outside the stream", {i});
  }
  const auto seek = [&](TSection aSection) { aStream.SetPosition(start + offsets[aSection]); };

  seek(sAxes);
  font->fVariationAxes.LoadFromProjectStream(aStream);
  seek(sMasters);
  font->fFontMasters.LoadFromProjectStream(aStream);
  seek(sInstances);
  font->fVarInstances.LoadFromProjectStream(aStream);
  seek(sStyleAttributes);
  font->fStyleAttributes.LoadFromProjectStream(aStream);
  seek(sGlobalMetrics);
  font->fGlobalMetrics.LoadFromStream(aStream, version);
  // Comes after the global metrics because the names are written into them; loading the metrics
  // later could replace those names.
  if (offsets[sFontNames] != 0) font->LoadFontNamesFromStream(aStream, start + offsets[sFontNames]);
  seek(sPalettes);
  font->fPalettes.LoadFromStream(aStream, version);
  seek(sTags);
  font->fTagSettings.LoadFromStream(aStream);
  seek(sGlyphs);
  font->LoadGlyphOutlinesFromStreamQS14(aStream);
  seek(sCharacters);
  font->LoadChararactersFromStream(aStream);
  // The layout block runs up to the section after it.
  if (offsets[sSequences] < offsets[sFeatures])
    RaiseFontException("Project stream: the layout block ends before it starts");
  // Features at 500 and sequences at 740 give a block of 240 bytes. Equal offsets give an empty
  // block, which is still handed to the feature set.
  std::vector<uint8_t> layout(static_cast<size_t>(offsets[sSequences] - offsets[sFeatures]));
  seek(sFeatures);
  if (!layout.empty()) aStream.Read(layout.data(), static_cast<int64_t>(layout.size()));
  font->fFeatureSet->LoadFromProjectBlock(layout);
  seek(sSequences);
  font->LoadUVSFromStream(aStream);
  seek(sGasp);
  font->fGaspRanges.LoadFromStream(aStream);
  seek(sUnknownTables);
  font->fUnknownTables.LoadFromStream(aStream);
  seek(sHintingTables);
  font->fHintingTables.LoadFromStream(aStream);
  if (offsets[sNote] != 0) {
    seek(sNote);
    TFontMaster* master = font->fFontMasters.DefaultMaster();
    if (!master) throw EReadError("Project stream: the default master's note without a default master");
    master->Note = ReadUnicodeString(aStream);
  }
  if (offsets[sVariableFonts] != 0) {
    seek(sVariableFonts);
    font->fVariableFonts.LoadFromStream(aStream);
  }
  // The header's symbol flag and id are stored after the sections, so nothing a section loader
  // does to these fields survives.
  font->fIsSymbol = isSymbol;
  font->fFontId = fontId;
  font->SelectDefaultLayer();
  return font;
}

// Makes the default master the current layer, or none if there is no such master. It then selects
// the instance at that master's location and falls back to the first instance if none lies there.
void TFontContainer::SelectDefaultLayer() {
  fStandInMaster = false;  // the masters are the project's
  TFontMaster* master = fFontMasters.DefaultMaster();
  fLayerInstance.SetLayer(master);
  if (master) master->Selected = true;
  if (fVarInstances.Count() == 0) return;
  TVarInstance* instance = nullptr;
  if (!master || !fVarInstances.FindByCoordinates(master->Coordinates(), instance)) instance = &fVarInstances[0];
  instance->Selected = true;
}

void TFontContainer::LoadFontNamesFromStream(TStream& aStream, int64_t aPosition) {
  aStream.SetPosition(aPosition);
  TVarInstance* instance = GetDefaultVarInstance();
  // The names need an instance to go into. If there is no default one, an instance is added at the
  // default master's location or, without a master, at the axes' defaults.
  if (!instance && fFontMasters.DefaultMaster()) {
    instance = &fVarInstances.AddInstance();
    instance->Coordinates.Assign(fFontMasters.DefaultMaster()->Coordinates());
  } else if (!instance) {
    // The axes' defaults in design space, one per used axis at its location index.
    TVarCoordinates defaults;
    // Filled with zeros first, because the axes come in list order while the values are placed by
    // location index.
    for (int32_t a = 0; a < fVariationAxes.Used(); ++a) defaults.Add(0);
    for (int32_t a = 0; a < fVariationAxes.Count(); ++a) {
      const TVariationAxis& axis = fVariationAxes[a];
      if (axis.axisUsed && axis.LocationIndex >= 0 && axis.LocationIndex < defaults.Count())
        defaults.SetItem(axis.LocationIndex, static_cast<float>(axis.DesignSpaceDef()));
    }
    instance = &fVarInstances.AddInstance();
    instance->Coordinates.Assign(defaults);
  }
  // The naming object is a temporary: its custom records are gone once they have been distributed
  // to the lists.
  TFontNaming().LoadFromStream(aStream, fGlobalMetrics, *instance);
  FixFontNames();
}

}  // namespace vm::fe
