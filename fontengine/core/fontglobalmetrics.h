#pragma once
// The font-wide header values of one font and its fourteen localised font names, with their own
// versioned block inside the font container's project stream (little-endian unless noted):
//
//   v (Int32, absent in blocks of project streams 1..14, which are version 0)
//   FontRevision (legacy: Double; else 16.16 Fixed BE) | UnitsPerEm Int32 | Created, Modified Int64 BE
//   LowestRecPPEM, Flags Int32 | [v<3: 12 bytes] | DataDlng, DataSlng (UInt16 BE byte length + UTF-16BE)
//   [v>=5: 7 hinting limits Int32] | [v<3: 4 bytes] | [v<2: 18 bytes] | FontEmbedding Int32
//   [v<3: 4 bytes] | code-page and Unicode ranges 6 x UInt32 | VendID 4 bytes | [v>=4: UseTypoMetrics]
//   Lower/UpperOpticalPointSize Int32 | [v>=2: fourteen localised name lists]
//
// The writer writes version 5. A block version above 5 is refused: its layout is unknown.
#include <cstdint>

#include "common/streams/stream.h"
#include "common/utils/exceptions.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/core/namedatatypes.h"

namespace vm::fe {

class TGlobalMetrics : public TObjectEx {
 public:
  static constexpr int32_t cBlockVersion = 5;

  TFixedRec FontRevision;
  int32_t UnitsPerEm = 0;
  int64_t Created = 0;
  int64_t Modified = 0;
  int32_t LowestRecPPEM = 7;
  int32_t Flags = 0;
  std::u16string DataDlng, DataSlng;
  int32_t MaxZones = 0, MaxTwilightPoints = 0, MaxStorage = 0, MaxFunctionDefs = 0, MaxInstructionDefs = 0,
          MaxStackElements = 0, MaxSizeOfInstructions = 0;
  int32_t FontEmbedding = 8;
  uint32_t CodePageRange1 = 0, CodePageRange2 = 0;
  uint32_t UnicodeRange1 = 0, UnicodeRange2 = 0, UnicodeRange3 = 0, UnicodeRange4 = 0;
  TTag VendID;
  bool UseTypoMetrics = true;
  int32_t LowerOpticalPointSize = 0, UpperOpticalPointSize = 0;
  TSingleNameList FontName, NameCopyright, NameTrademark, NameDescription, NameLicense, NameLicenseURL, NameVendor,
      NameVendorURL, NameDesigner, NameDesignerURL, NameSample, NamePaletteBackgroundLight, NamePaletteBackgroundDark,
      NameVarPostScriptPrefix;

  // Bit 14 of Flags.
  bool LastResort() const { return (Flags & 0x4000) != 0; }
  void SetLastResort(bool aValue) { Flags = aValue ? (Flags | 0x4000) : (Flags & ~0x4000); }

  // aVersion is the version of the enclosing project stream. Raises EReadError when the stream
  // ends inside the block or the block's version is unknown; the object may then be partly loaded.
  void LoadFromStream(TStream& aStream, int32_t aVersion);
  void SaveToStream(TStream& aStream) const;
  void Assign(const TGlobalMetrics& aSource);
  bool Equals(const TGlobalMetrics& aOther) const;

  // The fourteen name lists in block order.
  std::array<TSingleNameList*, 14> NameLists();
  std::array<const TSingleNameList*, 14> NameLists() const;
};

}  // namespace vm::fe
