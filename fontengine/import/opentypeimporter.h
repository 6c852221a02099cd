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
#include <string>
#include <vector>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/core/namedatatypes.h"
#include "fontengine/tables/fonttables.h"

namespace vm::fe {

class TTableCOLR;
class TTableCPAL;
class TTableHead;
class TTableLoca;
class TTableMaxp;
class TTableSVG;
class TVarImporter;

enum TImportContext : uint8_t { icNormal, icFromProject, icForWoffExport };
enum TFixGlyphNames : uint8_t { fgnNever, fgnAlways, fgnAuto };

// Raw tables the importer hands to the container: unknown tags, and the TrueType hinting tables.
class TTableUnknown : public TStreamTable {
 public:
  using TStreamTable::TStreamTable;
};
class TTableHinting : public TStreamTable {
 public:
  using TStreamTable::TStreamTable;
};

// One named instance of 'fvar' (the default instance first, with the font's own names).
struct TImportedInstance {
  uint16_t SubfamilyNameID = 0xFFFF, Flags = 0, PostScriptNameID = 0xFFFF;
  std::vector<double> Coordinates;        // user values, one per axis
  std::vector<double> DesignCoordinates;  // through the axes' value maps
  bool IsDefault = false;
  // OS/2's classes at the instance: the default instance's from the table (selection flags
  // included), its classes and PANOSE copied to every instance, then weight and width class (and
  // the PANOSE weight of a Latin PANOSE family) from the instance's 'wght' and 'wdth' coordinates.
  // The container's instances take them; the names go straight to the container's.
  uint16_t WeightClass = 400, WidthClass = 5, Selection = 0;
  int16_t FamilyClass = 0;
  TPanose Panose;
};

// A 'STAT' axis value (formats 1 to 4); Axes and Values pair up.
struct TImportedStatAxisValue {
  uint16_t Format = 0, Flags = 0, ValueNameID = 0;
  bool Selected = false;  // the table's first axis value record
  std::vector<std::string> Axes;
  std::vector<double> Values;
  double RangeMinValue = 0, RangeMaxValue = 0, LinkedValue = 0;
};

class TOpenTypeImporter {
 public:
  using TOnProgress = std::function<void(const std::string& aActivity, int32_t aPercentage, bool aForced)>;
  using TOnCheckAbort = std::function<bool()>;

  // What records shared by many others may make in all: the colours of every palette (CPAL),
  // the layers of every colour glyph (COLR), the bytes of the SVG documents of every glyph (each
  // glyph of a document's range holds its own copy): twice those of the SVG table's documents, at
  // least cMinSvgDocumentBytes.
  static constexpr size_t cMaxColourRecordsUsed = size_t{1} << 20;
  static constexpr size_t cMinSvgDocumentBytes = size_t{16} << 20;

  explicit TOpenTypeImporter(TFontContainer& aFontContainer);
  ~TOpenTypeImporter();
  TOpenTypeImporter(const TOpenTypeImporter&) = delete;
  TOpenTypeImporter& operator=(const TOpenTypeImporter&) = delete;

  // Imports the font at the stream's position. Raises FontException for a font that cannot be
  // read ("Stream is empty!", a missing head, maxp, hhea or hmtx table, an unknown sfnt version,
  // outline tables missing, and the structural errors of the tables). The container keeps what was
  // imported before an error or an abort; its update bracket is closed in every case.
  void ImportFromStream(TStream& aStream, TImportContext aContext = icNormal);
  // The whole file through ImportFromStream; an error names the file by its file name.
  void ImportFromFile(const std::string& aFileName);
  // A quick look at a file: every record inside the file and a head table with the magic number.
  static bool IsValidTrueType(const std::string& aFileName);

  bool OutlinesNeeded = true;
  bool OptionAllowUnknownTables = true;
  TFixGlyphNames FixGlyphNames = fgnAlways;
  bool IsReadOnly = false;
  // A read-only import of a static font (TrueType outlines placed by their offsets, or CFF) leaves
  // its glyphs pending: each glyph's outline and metrics are read when its layers are first used,
  // with the glyphs it needs, as the whole import would have read them. A read-only import of a
  // static font with it also reads the subtables of each GSUB and GPOS lookup on the lookup's
  // first use (the scripts, features and lookup list at once). The glyph names, the character
  // map, GDEF and the font-wide data are read at once.
  bool DecodeOnFirstUse = true;
  bool AllowNonZeroOffset = false;
  TOnProgress OnProgress;
  TOnCheckAbort OnCheckAbort;

  bool FontWasCFF() const { return fFontWasCFF; }
  bool LegacyKern() const { return fLegacyKern; }
  bool LastResort() const { return fLastResort; }
  uint32_t Version() const { return fVersion; }
  // A post table with at least one glyph name.
  bool HasPostscriptNames() const;
  TFontTables& FontTables() { return fFontTables; }
  // The tables of the font being read (nullptr for one it does not have).
  TTableCOLR* FontTableCOLR() const;
  TTableCPAL* FontTableCPAL() const;
  TTableHead* FontTableHead() const;
  TTableLoca* FontTableLoca() const;
  TTableSVG* FontTableSVG() const;
  // The named instances, the default one first (empty when the import stopped before them).
  const std::vector<TImportedInstance>& Instances() const { return fInstances; }
  const TImportedInstance* DefaultInstance() const;
  const std::vector<TImportedStatAxisValue>& StatAxisValues() const { return fStatAxisValues; }
  uint16_t ElidedFallbackNameID() const { return fElidedFallbackNameID; }

 private:
  friend class TVarImporter;
  struct TAborted {};
  void Import(TStream& aStream, TImportContext aContext);
  void ReadTableDirectory(TStream& aStream);
  void CreateAndLoadTable(TStream& aStream, const std::string& aTag, int64_t aLength);
  // maxp's glyph count, bounded by the glyphs the outline table holds (loca, CFF).
  int32_t GlyphsHeld(int32_t aNumGlyphs) const;
  void ImportCharacters();
  void ImportGlobalMetrics();
  void MoveRawTables();
  void ImportInstanceValues();
  void ImportDefaultMasterMetrics();
  void ImportOutlines();
  // Whether this import leaves its glyphs pending (DecodeOnFirstUse); the glyph names, and the
  // pending glyph source that takes the outline and metrics tables.
  bool GlyphsOnFirstUse(TImportContext aContext) const;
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
  void AddNamedInstances();
  void AddStyleAttributes();
  // Calls aProcess(language, name id, text) for every record of the name table's Windows platform
  // (encoding 0 in a symbol font, 1 otherwise), in every language.
  void ForEachWindowsName(const std::function<void(int32_t, int32_t, const std::u16string&)>& aProcess);
  void ReportProgress(int32_t aPercentage);
  void CheckAbort();

  TFontContainer& fFontContainer;
  TFontTables fFontTables;
  std::unique_ptr<TVarImporter> fVarImporter;
  uint32_t fVersion = 0;
  std::string fProgressActivity;
  bool fFontWasCFF = false, fLegacyKern = false, fLastResort = false;
  std::vector<TImportedInstance> fInstances;
  std::vector<TImportedStatAxisValue> fStatAxisValues;
  uint16_t fElidedFallbackNameID = 0xFFFF;
  std::set<std::string> fDirectoryTags;  // every tag of the table directory
  bool fPendingGlyphs = false;
};

}  // namespace vm::fe
