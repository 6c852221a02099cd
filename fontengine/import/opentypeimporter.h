#pragma once
// The font importer: reads one sfnt font (TrueType, or OpenType with CFF or CFF2 outlines,
// variable and colour fonts included) whose offset table starts at a stream's position, table by
// table through the table directory, and fills a font container with it: the glyphs with their
// outlines, metrics and names, the character map, the font-wide metrics and names, the variation
// axes, masters and named instances, gasp ranges, palettes, colour layers and SVG glyph documents,
// and the raw hinting and unknown tables.
//
// Table offsets count from the start of the stream (single fonts and collection faces alike); no
// checksum is verified. Every count and offset is bounded by the bytes before it is used: a record
// outside the stream is skipped with a warning, a length past the end is cut, a damaged table that
// can be left out is left out with a warning, and what cannot be read raises FontException with a
// fixed text. Reports about a file name it by its file name only, never by its path.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/core/fontenums.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/core/namedatatypes.h"
#include "fontengine/tables/fonttables.h"

namespace vm::fe {

class TTableCFF;
class TTableCmap;
class TTableCOLR;
class TTableCPAL;
class TTableGasp;
class TTableHead;
class TTableHhea;
class TTableHmtx;
class TTableKern;
class TTableLoca;
class TTableMaxp;
class TTableMeta;
class TTableName;
class TTableOS_2;
class TTablePost;
class TTableSVG;
class TTableVhea;
class TTableVmtx;
class TVarImporter;

// Normal: the whole font; FromProject: without its variation tables and the names, kerning and
// late metrics; ForWoffExport: up to the variation tables (no colours, layout, names or kerning).
enum class TImportContext : uint8_t { Normal, FromProject, ForWoffExport };
enum TFixGlyphNames : uint8_t { fgnNever, fgnAlways, fgnAuto };

// The abort query of a long import: the handler sets aAbort to stop it.
using TOnCheckAbortEx = std::function<void(const void* aSender, bool& aAbort)>;

// Raw tables the importer hands to the container: unknown tags, and the TrueType hinting tables.
class TTableUnknown : public TStreamTable {
 public:
  using TStreamTable::TStreamTable;
};
class TTableHinting : public TStreamTable {
 public:
  using TStreamTable::TStreamTable;
};

class TOpenTypeImporter : public TObjectEx {
  VM_CLASS(TOpenTypeImporter, FontException)

  // What records shared by many others may make in all: the colours of every palette (CPAL),
  // the layers of every colour glyph (COLR), the bytes of the SVG documents of every glyph (each
  // glyph of a document's range holds its own copy): twice those of the SVG table's documents, at
  // least cMinSvgDocumentBytes.
  static constexpr size_t cMaxColourRecordsUsed = size_t{1} << 20;
  static constexpr size_t cMinSvgDocumentBytes = size_t{16} << 20;

  explicit TOpenTypeImporter(TFontContainer& aFontContainer);
  ~TOpenTypeImporter() override;
  TOpenTypeImporter(const TOpenTypeImporter&) = delete;
  TOpenTypeImporter& operator=(const TOpenTypeImporter&) = delete;

  // Imports the font at the stream's position. Raises FontException for a font that cannot be
  // read ("Stream is empty!", a missing head, maxp, hhea or hmtx table, an unknown sfnt version,
  // outline tables missing, and the structural errors of the tables). The container keeps what was
  // imported before an error or an abort; its update bracket is closed in every case.
  void ImportFromStream(TStream& aStream, TImportContext aContext = TImportContext::Normal);
  // As ImportFromStream, for a caller that gives the stream up (never to read or write it again): a
  // read-only import's CFF table reads its bytes where they lie in the stream and the font keeps
  // the stream for them, instead of a copy of the table; the pages of the stream's other bytes are
  // then given back to the system. Over a stream viewing bytes it does not own, a read-only import
  // reads the CFF table and the tables kept as bytes (glyf, the hinting and unknown tables) where
  // they lie and the font keeps the bytes' owner for them; their pages stay their owner's. An
  // editable import keeps copies of its own in either case.
  void ImportFromStream(std::shared_ptr<TMemoryStream> aStream, TImportContext aContext = TImportContext::Normal);
  // The whole file through ImportFromStream, whose errors it passes unchanged; a file that cannot
  // be opened raises "Cannot open the font file %s" with its file name.
  void ImportFromFile(const std::string& aFileName);
  // A quick look at a file: every record inside the file and a head table with the magic number.
  static bool IsValidTrueType(const std::string& aFileName);

  // False: no outline tables (glyf, loca) and no outline work; the glyphs stay without layers.
  bool OutlinesNeeded() const { return fOutlinesNeeded; }
  void SetOutlinesNeeded(bool aValue) { fOutlinesNeeded = aValue; }
  // Unknown tags are kept as raw tables of the container.
  bool OptionAllowUnknownTables() const { return fOptionAllowUnknownTables; }
  void SetOptionAllowUnknownTables(bool aValue) { fOptionAllowUnknownTables = aValue; }
  TFixGlyphNames FixGlyphNames() const { return fFixGlyphNames; }
  void SetFixGlyphNames(TFixGlyphNames aValue) { fFixGlyphNames = aValue; }
  // Handed to the layout feature set: a read-only one serves shaping only.
  bool IsReadOnly() const { return fIsReadOnly; }
  void SetIsReadOnly(bool aValue) { fIsReadOnly = aValue; }
  // The outlines stay where they are, each side bearing kept as the glyph's legacy value.
  bool AllowNonZeroOffset() const { return fAllowNonZeroOffset; }
  void SetAllowNonZeroOffset(bool aValue) { fAllowNonZeroOffset = aValue; }
  // A read-only import of a static font (TrueType outlines placed by their offsets, or CFF) leaves
  // its glyphs pending: each glyph's outline and metrics are read when its layers are first used,
  // with the glyphs it needs, as the whole import would have read them. A read-only import of a
  // static font with it also reads the subtables of each GSUB and GPOS lookup on the lookup's
  // first use (the scripts, features and lookup list at once). The glyph names, the character
  // map, GDEF and the font-wide data are read at once.
  bool DecodeOnFirstUse() const { return fDecodeOnFirstUse; }
  void SetDecodeOnFirstUse(bool aValue) { fDecodeOnFirstUse = aValue; }
  // Asked at the import's abort points; an abort ends the import without an error.
  const TOnCheckAbortEx& OnCheckAbortEx() const { return fOnCheckAbort; }
  void SetOnCheckAbortEx(TOnCheckAbortEx aEvent) { fOnCheckAbort = std::move(aEvent); }
  // (this importer, activity, percentage, forced).
  const TOnExtendedProgress& OnProgress() const { return fOnProgress; }
  void SetOnProgress(TOnExtendedProgress aEvent) { fOnProgress = std::move(aEvent); }

  bool FontWasCFF() const { return fFontWasCFF; }
  bool LegacyKern() const { return fLegacyKern; }
  bool LastResort() const { return fLastResort; }
  // The sfnt version of the offset table (its major word set to 1 for TrueType outlines of another
  // version, 'OTTO' for CFF outlines).
  TFixedRec Version() const { return fVersion; }
  // A post table with at least one glyph name.
  bool HasPostscriptNames() const;
  TFontTables& FontTables() { return fFontTables; }
  // The tables of the font being read (nullptr for one it does not have).
  TTableCOLR* FontTableCOLR() const;
  TTableCPAL* FontTableCPAL() const;
  TTableHead* FontTableHead() const;
  TTableLoca* FontTableLoca() const;
  TTableSVG* FontTableSVG() const;

  // A glyf entry with component records: its glyph, where its entry lies in the glyf table, its
  // box's left edge and its first record (flags, glyph, and its offsets when they are there: else 0).
  struct TGlyfComposite {
    int32_t Glyph;
    uint32_t Begin, End;
    int16_t Left;
    uint16_t FirstFlags, FirstGlyph;
    int16_t FirstDx, FirstDy;
  };

 private:
  struct TAborted {};
  void Import(TStream& aStream, TImportContext aContext);
  void ReadTableDirectory(TStream& aStream);
  void CreateAndLoadTable(TStream& aStream, const std::string& aTag, int64_t aLength);
  // maxp's glyph count, bounded by the glyphs the outline table holds (loca, CFF).
  int32_t GlyphsHeld(int32_t aNumGlyphs) const;
  void ImportCharacters();
  void ImportGlobalMetrics();
  void MoveRawTables();
  void ImportGaspRanges();
  // OS/2's classes into the default named instance, copied to every named instance, and each
  // instance's weight and width class from its coordinates.
  void ImportInstanceValues();
  // Every primary master's italic angle from its coordinate on a used 'slnt' axis.
  void ImportSlantAngles();
  void ImportDefaultMasterMetrics();
  void ImportOutlines();
  // Whether this import leaves its glyphs pending (DecodeOnFirstUse); the glyph names, and the
  // pending glyph source that takes the outline and metrics tables. Its pass over the glyf entries
  // keeps the composites in fComposites, for the metrics expressions given after the features.
  bool GlyphsOnFirstUse(TImportContext aContext);
  void ImportPendingOutlines();
  bool HasBitmapGlyphs() const;
  void RetrieveOutlinesFromGlyfTable();
  void RetrieveOutlinesFromCFFTable();
  void AssignGlyphMetrics();
  // With AllowNonZeroOffset: the outlines stay where they are, each side bearing is kept as the
  // glyph's legacy value, and vmtx gives the vertical metrics.
  void AssignMetricsKeepingOffsets();
  // The advance height, and the vertical offset at the top side bearing above the points.
  void SetVerticalMetrics(TGlyphLayerMaster& aLayer, int32_t aTopSideBearing, int32_t aAdvanceHeight);
  void ImportColours();
  void ImportSvgDocuments();
  void ImportOpenTypeFeatures();
  // The kern table as a pair lookup, hooked to a 'kern' feature of 'latn' unless the font has one.
  void ImportKerning();
  // Hands the variation importer, when there is one, to the garbage collector.
  void CollectVarImporter();
  void ImportNames();
  // Calls aProcess(language, name id, text) for every record of the name table's Windows platform
  // (encoding 0 in a symbol font, 1 otherwise), in every language.
  void ForEachWindowsName(const std::function<void(int32_t, int32_t, const std::u16string&)>& aProcess);
  void ReportProgress(int32_t aPercentage);
  // Leaves the import (TAborted) when the abort handler asks for it.
  void CheckAbort();
  // The tables the import reads beside the five above (nullptr for one the font does not have).
  TFontTable* FontTableAvar() const { return fFontTables.TableByName("avar"); }
  TTableCFF* FontTableCFF() const;
  TFontTable* FontTableCFF2() const { return fFontTables.TableByName("CFF2"); }
  TTableCmap* FontTableCmap() const;
  TTableHhea* FontTableHhea() const;
  TTableMaxp* FontTableMaxp() const;
  TTableMeta* FontTableMeta() const;
  TFontTable* FontTableMVAR() const { return fFontTables.TableByName("MVAR"); }
  TTableOS_2* FontTableOS2() const;
  TFontTable* FontTableGlyf() const { return fFontTables.TableByName("glyf"); }
  TFontTable* FontTableFvar() const { return fFontTables.TableByName("fvar"); }
  TFontTable* FontTableSTAT() const { return fFontTables.TableByName("STAT"); }
  TTableVhea* FontTableVhea() const;
  TTableVmtx* FontTableVmtx() const;
  TFontTable* FontTableVVAR() const { return fFontTables.TableByName("VVAR"); }
  TTableName* FontTableName() const;
  TTableHmtx* FontTableHmtx() const;
  TFontTable* FontTableHVAR() const { return fFontTables.TableByName("HVAR"); }
  TTablePost* FontTablePost() const;
  TTableGasp* FontTableGasp() const;
  TFontTable* FontTableGDEF() const { return fFontTables.TableByName("GDEF"); }
  TTableKern* FontTableKern() const;
  TFontTable* FontTableGSUB() const { return fFontTables.TableByName("GSUB"); }
  TFontTable* FontTableGvar() const { return fFontTables.TableByName("gvar"); }
  TFontTable* FontTableGPOS() const { return fFontTables.TableByName("GPOS"); }

  TFontContainer& fFontContainer;
  TFontTables fFontTables;
  TFixedRec fVersion;
  std::string fProgressActivity;
  TOnExtendedProgress fOnProgress;
  bool fOutlinesNeeded = true;
  bool fOptionAllowUnknownTables = true;
  bool fFontWasCFF = false;
  bool fLegacyKern = false;
  TFixGlyphNames fFixGlyphNames = fgnAlways;
  bool fLastResort = false;
  bool fIsReadOnly = false;
  std::shared_ptr<TMemoryStream> fSharedStream;  // while ImportFromStream runs on a stream given up
  size_t fSharedTableBegin = 0, fSharedTableEnd = 0;  // the bytes of it the CFF table read in place
  bool fAllowNonZeroOffset = false;
  TOnCheckAbortEx fOnCheckAbort;
  bool fDecodeOnFirstUse = true;
  std::unique_ptr<TVarImporter> fVarImporter;
  std::set<std::string> fDirectoryTags;  // every tag of the table directory
  bool fPendingGlyphs = false;
  // The loca table's bytes as it read them from a memory stream (empty otherwise), while the
  // import runs.
  std::span<const uint8_t> fLocaBytes;
  // The composites GlyphsOnFirstUse found, in glyph order.
  std::vector<TGlyfComposite> fComposites;
};

}  // namespace vm::fe
