#pragma once
// Small containers and records of the font data model: a change-tracking integer list, a list of
// single-precision values, stable-sort pairs, the loca offsets with their choice of table format,
// per-glyph reference metrics, font-wide computed maxima, glyph drawing options and row records
// of sfnt tables.
#include <cstdint>
#include <string>
#include <vector>

#include "common/streams/stream.h"
#include "fontengine/core/fontdatatypes.h"
#include "fontengine/core/fontenums.h"
#include "fontengine/core/fontstreams.h"

namespace vm::fe {

enum class TListNotification : uint8_t { lnAdded, lnExtracted, lnDeleted };

// A list of 32-bit integers that remembers whether it changed. Every addition, removal or
// replacement runs Notify, which sets Changed; only ResetChanges clears it. Index errors raise
// EListError.
class TIntegerList {
 public:
  virtual ~TIntegerList() = default;

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  bool Empty() const { return fItems.empty(); }
  int32_t operator[](int32_t aIndex) const;
  int32_t Item(int32_t aIndex) const { return (*this)[aIndex]; }
  void SetItem(int32_t aIndex, int32_t aValue);
  int32_t First() const { return (*this)[0]; }
  int32_t Last() const { return (*this)[Count() - 1]; }
  int32_t Add(int32_t aValue);
  void Insert(int32_t aIndex, int32_t aValue);
  void Delete(int32_t aIndex);
  int32_t Remove(int32_t aValue);  // index removed or -1
  int32_t IndexOf(int32_t aValue) const;
  bool Contains(int32_t aValue) const { return IndexOf(aValue) >= 0; }
  void Clear();
  void Sort();
  const std::vector<int32_t>& Items() const { return fItems; }
  std::vector<int32_t>::const_iterator begin() const { return fItems.begin(); }
  std::vector<int32_t>::const_iterator end() const { return fItems.end(); }

  bool Changed() const { return fChanged; }
  void ResetChanges() { fChanged = false; }

  // Int32 count and values, little-endian. The count is checked against the bytes left.
  void LoadFromStream(TStream& aStream);
  // The older project-stream layout (version 13): count and values as unsigned 32-bit big-endian.
  void LoadFromStreamQS13(TStream& aStream);
  void SaveToStream(TStream& aStream) const;
  void Assign(const TIntegerList& aList);
  bool Matches(const TIntegerList& aList) const;
  void Swap(int32_t aIndex1, int32_t aIndex2);
  void AddUnique(int32_t aValue);
  bool AllZero() const;
  std::string ToCommaSeparated() const;
  void FromCommaSeparated(std::string_view aString);
  std::string ToLogString() const;

 protected:
  virtual void Notify(int32_t aValue, TListNotification aAction);
  void CheckIndex(int32_t aIndex) const;

  std::vector<int32_t> fItems;
  bool fChanged = false;
};

class TSingleList {
 public:
  virtual ~TSingleList() = default;
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  float operator[](int32_t aIndex) const;
  void SetItem(int32_t aIndex, float aValue);
  int32_t Add(float aValue);
  void Insert(int32_t aIndex, float aValue);
  void Delete(int32_t aIndex);
  void Clear() { fItems.clear(); }
  const std::vector<float>& Items() const { return fItems; }
  std::vector<float>::const_iterator begin() const { return fItems.begin(); }
  std::vector<float>::const_iterator end() const { return fItems.end(); }

  void Assign(const TSingleList& aSrc) { fItems = aSrc.fItems; }
  int32_t AddUnique(float aValue);
  float Pop();
  bool ValidIndex(int32_t aIndex) const { return aIndex >= 0 && aIndex < Count(); }

 protected:
  void CheckIndex(int32_t aIndex) const;
  std::vector<float> fItems;
};

struct TStableInteger {
  int32_t Value = 0;
  int32_t Index = -1;
  static TStableInteger Create(int32_t aValue, int32_t aIndex) { return {aValue, aIndex}; }
};
using TStableIntegerList = std::vector<TStableInteger>;
using TCoordinatePointList = std::vector<TCoordinatePoint>;

// The glyph data offsets of a loca table (one per glyph plus one) and the table format that
// holds them.
class TOffsets : public TIntegerList {
 public:
  TOffsets() = default;
  TOffsets(const TOffsets&) = delete;
  TOffsets& operator=(const TOffsets&) = delete;

  const TIntegerList& Offsets16() const { return fOffsets16; }
  TOffsetFormat Format() const { return fFormat; }
  void SetFormat(TOffsetFormat aFormat) { fFormat = aFormat; }

  // Appends aCount + 1 offsets in the given table format (0 short, 1 long; others read nothing).
  // Raises FontException when the stream holds fewer than those offsets.
  void LoadFromFontStream(TStream& aStream, int32_t aCount, int32_t aFormat);
  // Chooses the format; in the short one every glyph's data is padded to start at an even offset.
  void Finalize();
  void SaveToFontStream(TStream& aStream) const;
  int64_t GetSize() const;

 private:
  TIntegerList fOffsets16;
  TOffsetFormat fFormat = ofuint16;
};

struct TGlyphMetrics {
  int32_t CapHeightR = 0, xHeightR = 0, BaseR = 0;
  TMetricsOrigins fMetricsOrigin;
  std::u16string Suffix;

  void Init();
  void SetDefaultCap(int32_t aValue);
  void SetCap(int32_t aValue);
  void SetDefaultX(int32_t aValue);
  void SetX(int32_t aValue);
  void SetBase(int32_t aValue);
  int32_t CapHeight() const { return CapHeightR; }
  int32_t xHeight() const { return xHeightR; }
  int32_t Base() const { return fMetricsOrigin.Contains(moSuffixBase) ? BaseR : 0; }
};

struct TBoundingBoxInfo {
  TDoubleRect BoundingBox;
  int32_t xMinIndex = -1, xMaxIndex = -1, yMinIndex = -1, yMaxIndex = -1;
  void Init();
};

struct TCalculatedProperties {
  int32_t TotalPoints = 0, MaxPoints = 0, MaxContours = 0, MaxCompositePoints = 0, MaxCompositeContours = 0,
          MaxComponentElements = 0, MaxComponentDepth = 0;
  int32_t MaxPointsIndex = -1, MaxContoursIndex = -1, MaxCompositePointsIndex = -1,
          MaxCompositeContoursIndex = -1, MaxComponentElementsIndex = -1, MaxComponentDepthIndex = -1;
  int32_t AdvanceWidthMax = 0, MinLeftSideBearing = 0, MinRightSideBearing = 0, MaxXExtent = 0;
  int32_t AdvanceWidthMaxIndex = -1, MinLeftSideBearingIndex = -1, MinRightSideBearingIndex = -1,
          MaxXExtentIndex = -1;
  int32_t AdvanceHeightMax = 0, MinTopSideBearing = 0, MinBottomSideBearing = 0, MaxYExtent = 0;
  int32_t AdvanceHeightMaxIndex = -1, MinTopSideBearingIndex = -1, MinBottomSideBearingIndex = -1,
          MaxYExtentIndex = -1;
  int32_t MaxSizeOfInstructions = 0, MaxSizeOfInstructionsIndex = -1;
  int32_t FirstCharacter = 0, LastCharacter = 0, FirstCharacterIndex = 0, LastCharacterIndex = 0;
  int32_t AvgCharWidth = 0;
  TBoundingBoxInfo BoundingBoxInfo;
  int32_t BreakChar = 0;
  // Zeroes the maxima, minima and counters and sets every index to -1; the first and last
  // character fields keep their values.
  void Init();
};

inline constexpr uint32_t cOpaqueBlack = 0xFF000000u;
inline constexpr uint32_t cOpaqueRed = 0xFFFF0000u;

struct TOutlineDrawOptions {
  TGlyphDrawMode GlyphDrawMode = gdmMonochrome;
  TGlyphOutlineMode GlyphOutlineMode = cDefaultGlyphOutlineMode;
  TOpenContourMode OpenContourMode = ocmClose;
  bool EditMode = false;
  uint32_t LineColor = cOpaqueBlack, FillColor = cOpaqueBlack, NodeColor = cOpaqueBlack;
  bool FillOutline = true, DrawLine = true;
  int32_t PaletteIndex = 0;
  float PenWidth = 1.0f, StrokeWidth = 10.0f;
  bool FillBackground = false;
  uint32_t BackgroundColor = 0;
  bool IncludeLayerTag = false;
  uint32_t GlyphTagColor = 0, LayerTagColor = 0;
  bool ShowMetrics = false;
  int32_t AdvanceWidth = 0, SlantOffset = 0;
  double SlantAngle = 0;
  bool ShowNodes = false;
  float NodeRadiusOn = 2.0f, NodeRadiusOff = 1.5f;
  bool ShowUnderline = false;
  int32_t UnderlineThickness = 0, UnderlinePosition = 0;
  bool ShowStrikethrough = false;
  int32_t StrikethroughSize = 0, StrikethroughPosition = 0;

  // The defaults for a screen of aCurrentPPI pixels per inch; the slant fields keep their values.
  void InitEx(int32_t aCurrentPPI);
};

struct TSlantData {
  int32_t SlantOffset = 0;
  double SlantAngle = 0;
};

// The colour of each glyph of a drawn run: with KeepFillColor every glyph takes the options'
// FillColor; otherwise GlyphColor, HighlightColor for a highlighted glyph, and with
// DistinguishMarks MarkColor for a glyph acting as a mark and BaseColor for the others.
struct TGlyphDrawColors {
  bool DistinguishMarks = false;
  uint32_t GlyphColor = 0, HighlightColor = 0, BaseColor = 0, MarkColor = 0;
  bool KeepFillColor = false;
};
void InitGlyphDrawColors(TGlyphDrawColors& r);

class THmtxMetrics {
 public:
  uint16_t advanceWidth = 0;
  int16_t leftSideBearing = 0;
};
class TVmtxMetrics {
 public:
  uint16_t advanceHeight = 0;
  int16_t topSideBearing = 0;
};
class TGaspRange {
 public:
  int32_t Index = 0, RangeMaxPPEM = 0, RangeGaspBehavior = 0;
  bool Selected = false;
};
class TKerningPairEx {
 public:
  uint16_t Left = 0, Right = 0;
  int16_t Value = 0;
};
class TIndexToLocation {
 public:
  uint32_t Offset = 0;
};
class TCharacterToGlyphIndexMapping {
 public:
  int32_t Character = 0;
  uint16_t GlyphIndex = 0;
};
struct TEncodingEntryRecord {
  uint16_t PlatformID = 0, PlatformSpecificEncodingID = 0;
};
struct TCodePageRanges {
  uint32_t Range1 = 0, Range2 = 0;
};
struct TUnicodeRanges {
  uint32_t Range1 = 0, Range2 = 0, Range3 = 0, Range4 = 0;
};

}  // namespace vm::fe
