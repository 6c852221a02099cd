#pragma once
// The variation importer: reads a variable font's 'fvar', 'avar', 'gvar', 'STAT', 'MVAR', 'HVAR'
// and 'VVAR' bytes into the font container's variation model (axes, named instances, masters,
// master metrics, per-master advances, STAT axis values); the CFF2 importer builds the masters
// and master outlines of a 'CFF2' table.
//
// Every table is given as its bytes (big-endian, offsets from its first byte). Counts and offsets
// are checked against the bytes; a record that lies outside them ends that table's reading with
// FontException ("<tag> table is truncated").
#include <cstdint>
#include <span>
#include <vector>

#include "common/utils/exceptions.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/variations/itemvariationstore.h"
#include "fontengine/variations/tuplevariations.h"

namespace vm::fe {

// A variation table that does not fit the font.
VM_EXCEPTION(EVARException, Exception);

// The importer hands it to the garbage collector when it is done with it (also after an abort or a
// failure): what it frees refers to nothing of the font, so any thread may free it.
class TVarImporter : public TObjectEx {
  VM_CLASS(TVarImporter, EVARException)
  explicit TVarImporter(TFontContainer& aFontContainer);
  std::string_view LogTagName() const override { return "VarImporter"; }

  // The axes, and the named instances (at their user coordinates, included) appended to the
  // container's. "Unknown fvar table version (%d.%d)" for a major version other than 1; more than cMaxAxes
  // axes raise FontException (a STAT table naming more design axes is passed over, with a
  // warning): each axis added looks through the ones before it.
  void LoadFromStreamFvar(std::span<const uint8_t> aTable);
  static constexpr int64_t cMaxAxes = 1024;
  // Another major version than 1 is passed over.
  void LoadFromStreamAvar(std::span<const uint8_t> aTable);
  // "Unknown gvar table version (%d.%d)"; "Unexpected value for AxisCount in gvar" and
  // "Unexpected value for GlyphCount in gvar" when the table does not fit the font.
  void LoadFromStreamGvar(std::span<const uint8_t> aTable);
  // What the variations of a gvar or CFF2 table make in all (a delta decoded, a master compared,
  // a layer's point: one each; a new master: cMasterWork for each glyph of the font, which may
  // each get a layer there) is at most cVariationWorkPerByte for each byte of the table, at least
  // cMinVariationWork; the variations after that are left out (the glyphs keep the layers made so
  // far), with a warning.
  static constexpr int64_t cVariationWorkPerByte = 64, cMinVariationWork = int64_t{1} << 22, cMasterWork = 128;
  // The deltas the gvar step decodes and keeps for the later steps, and the coordinates of the
  // layers made from them, are each at most cKeptDeltasPerByte for each byte of the table (real
  // fonts keep less than three), at least cMinKeptDeltas; the glyphs after that keep their default
  // outline only, with a warning.
  static constexpr int64_t cKeptDeltasPerByte = 4, cMinKeptDeltas = int64_t{1} << 21;
  // The headers kept (each holds its tuples and point numbers besides its deltas) are at most one
  // for every cBytesPerKeptHeader bytes of the table (real fonts keep one for 30 or more), at
  // least cMinKeptHeaders.
  static constexpr int64_t cBytesPerKeptHeader = 16, cMinKeptHeaders = int64_t{1} << 14;
  // The design axes' ordering (an axis fvar does not have is added unused) and the axis values,
  // appended to the container's style attributes. Another major version than 1 is passed over; an
  // axis value naming no axis raises "Axis not found in VariationAxes".
  void LoadFromStreamSTAT(std::span<const uint8_t> aTable);
  // "Unknown MVAR table version (%d.%d)".
  void LoadFromStreamMVAR(std::span<const uint8_t> aTable);
  // Advance widths (HVAR), and advance heights and vertical origins (VVAR) of every non-default
  // layer; another major version than 1 changes nothing. Delta-set index maps honour their format
  // byte (0: 16-bit count, 1: 32-bit count).
  void LoadFromStreamHVAR(std::span<const uint8_t> aTable);
  void LoadFromStreamVVAR(std::span<const uint8_t> aTable);
  // Does nothing: the lists keep the order of their tables.
  void Sort() {}
  // From what was read: the instance coordinates in design space; a master at every peak, start
  // and end of the glyph variations' regions; the MVAR deltas on every primary master, and the
  // masters at the peaks of the metric interpolation's regions made primary; every glyph's layer at
  // each master of its regions, generated from its tuple variations.
  void InstantiateMasters();

 private:
  // Which value of a layer's metrics a delta-set index map adjusts.
  enum TAdjusted : uint8_t { adAdvanceWidth, adAdvanceHeight, adVerticalOrigin };
  void AdjustMetrics(std::span<const uint8_t> aTable, const TItemVariationStore& aStore, uint32_t aMapOffset,
                     TAdjusted aAdjusted);

  TFontContainer& fFontContainer;
  TGlyphVariations fGlyphVariations;  // one entry per glyph, filled by the 'gvar' step
  size_t fGvarBytes = 0;              // the size of the gvar table read
  int64_t fGvarWorkSpent = 0;         // the variation work its headers took
  TMVValueRecords fValueRecords;
  TItemVariationStore fItemVariationStore;
};

// The outlines of a 'CFF2' table.
class TCFF2Importer : public TObjectEx {
  VM_CLASS(TCFF2Importer, EVARException)
  explicit TCFF2Importer(TFontContainer& aFontContainer) : fFontContainer(aFontContainer) {}

  // A master at every start, peak and end of the table's variation regions, and every glyph drawn
  // at every master. Raises FontException for a damaged table ("Glyph count mismatch" when its
  // glyph count differs from the container's). What the variations make in all is bounded as
  // TVarImporter bounds those of gvar.
  void LoadFromCFF2Table(std::span<const uint8_t> aTable);

 private:
  TFontContainer& fFontContainer;
};

// One delta-set index map entry per glyph (aGlyphCount entries): (outer, inner) pairs, the last
// entry repeated past the map's count. The map at aOffset of aTable (its format byte is not looked
// at: any format other than 1 reads as format 0); FontException when its entries lie outside the
// bytes.
std::vector<std::pair<int32_t, int32_t>> ReadDeltaSetIndexMap(std::span<const uint8_t> aTable, size_t aOffset,
                                                              int32_t aGlyphCount);

}  // namespace vm::fe
