#include "fontengine/core/fontglobalmetrics.h"

#include "common/utils/strings.h"

namespace vm::fe {

namespace {
void Need(TStream& aStream, int64_t aBytes) {
  if (RemainingBytes(aStream) < aBytes) throw EReadError("Stream read error: global metrics block is cut short");
}
void Skip(TStream& aStream, int64_t aBytes) {
  Need(aStream, aBytes);
  aStream.Seek(aBytes, TSeekOrigin::soCurrent);
}
std::u16string ReadText(TStream& aStream) {
  Need(aStream, 2);
  const uint16_t length = ReadUInt16BE(aStream);
  Need(aStream, length);
  return ReadUTF16BEString(aStream, length);
}
}  // namespace

std::array<TSingleNameList*, 14> TGlobalMetrics::NameLists() {
  return {&FontName, &NameCopyright, &NameTrademark, &NameDescription, &NameLicense, &NameLicenseURL, &NameVendor,
          &NameVendorURL, &NameDesigner, &NameDesignerURL, &NameSample, &NamePaletteBackgroundLight,
          &NamePaletteBackgroundDark, &NameVarPostScriptPrefix};
}
std::array<const TSingleNameList*, 14> TGlobalMetrics::NameLists() const {
  auto lists = const_cast<TGlobalMetrics*>(this)->NameLists();
  std::array<const TSingleNameList*, 14> r;
  for (size_t i = 0; i < r.size(); ++i) r[i] = lists[i];
  return r;
}

void TGlobalMetrics::LoadFromStream(TStream& aStream, int32_t aVersion) {
  const bool legacy = aVersion >= 1 && aVersion <= 14;
  int32_t v = 0;
  if (!legacy) {
    Need(aStream, 4);
    v = ReadInteger(aStream);
    if (v < 0 || v > cBlockVersion)
      throw EReadError(Format("Unknown global metrics block version %d", {v}));
  }
  if (legacy) {
    Need(aStream, 8);
    FontRevision = TFixedRec::FromInt32(DoubleToFixed(ReadDouble(aStream)));
  } else {
    Need(aStream, 4);
    FontRevision = ReadFixedBE(aStream);
  }
  Need(aStream, 4 + 8 + 8 + 4 + 4);
  UnitsPerEm = ReadInteger(aStream);
  Created = ReadInt64BE(aStream);
  Modified = ReadInt64BE(aStream);
  LowestRecPPEM = ReadInteger(aStream);
  Flags = ReadInteger(aStream);
  if (v < 3) Skip(aStream, 12);
  DataDlng = ReadText(aStream);
  DataSlng = ReadText(aStream);
  if (v >= 5) {
    Need(aStream, 7 * 4);
    MaxZones = ReadInteger(aStream);
    MaxTwilightPoints = ReadInteger(aStream);
    MaxStorage = ReadInteger(aStream);
    MaxFunctionDefs = ReadInteger(aStream);
    MaxInstructionDefs = ReadInteger(aStream);
    MaxStackElements = ReadInteger(aStream);
    MaxSizeOfInstructions = ReadInteger(aStream);
  } else {
    MaxZones = 2;
    MaxTwilightPoints = 500;
    MaxStorage = 1000;
    MaxFunctionDefs = 300;
    MaxInstructionDefs = 0;
    MaxStackElements = 10000;
    MaxSizeOfInstructions = 30000;
  }
  if (v < 3) Skip(aStream, 4);
  if (v < 2) Skip(aStream, 18);
  Need(aStream, 4);
  FontEmbedding = ReadInteger(aStream);
  if (v < 3) Skip(aStream, 4);
  Need(aStream, 6 * 4 + 4);
  CodePageRange1 = ReadCardinal(aStream);
  CodePageRange2 = ReadCardinal(aStream);
  UnicodeRange1 = ReadCardinal(aStream);
  UnicodeRange2 = ReadCardinal(aStream);
  UnicodeRange3 = ReadCardinal(aStream);
  UnicodeRange4 = ReadCardinal(aStream);
  VendID = ReadTag(aStream);
  if (v >= 4) {
    Need(aStream, 1);
    UseTypoMetrics = ReadBoolean(aStream);
  }
  Need(aStream, 8);
  LowerOpticalPointSize = ReadInteger(aStream);
  UpperOpticalPointSize = ReadInteger(aStream);
  if (v >= 2)
    for (TSingleNameList* list : NameLists()) list->LoadFromStream(aStream, false);
}

void TGlobalMetrics::SaveToStream(TStream& aStream) const {
  WriteInteger(aStream, cBlockVersion);
  WriteFixedBE(aStream, FontRevision);
  WriteInteger(aStream, UnitsPerEm);
  WriteInt64BE(aStream, Created);
  WriteInt64BE(aStream, Modified);
  WriteInteger(aStream, LowestRecPPEM);
  WriteInteger(aStream, Flags);
  WriteUTF16BEStringWithLength(aStream, DataDlng);
  WriteUTF16BEStringWithLength(aStream, DataSlng);
  for (int32_t x : {MaxZones, MaxTwilightPoints, MaxStorage, MaxFunctionDefs, MaxInstructionDefs, MaxStackElements,
                    MaxSizeOfInstructions})
    WriteInteger(aStream, x);
  WriteInteger(aStream, FontEmbedding);
  for (uint32_t x : {CodePageRange1, CodePageRange2, UnicodeRange1, UnicodeRange2, UnicodeRange3, UnicodeRange4})
    WriteCardinal(aStream, x);
  WriteTag(aStream, VendID);
  WriteBoolean(aStream, UseTypoMetrics);
  WriteInteger(aStream, LowerOpticalPointSize);
  WriteInteger(aStream, UpperOpticalPointSize);
  for (const TSingleNameList* list : NameLists()) list->SaveToStream(aStream);
}

void TGlobalMetrics::Assign(const TGlobalMetrics& aSource) {
  if (&aSource == this) return;
  FontRevision = aSource.FontRevision;
  UnitsPerEm = aSource.UnitsPerEm;
  Created = aSource.Created;
  Modified = aSource.Modified;
  LowestRecPPEM = aSource.LowestRecPPEM;
  Flags = aSource.Flags;
  DataDlng = aSource.DataDlng;
  DataSlng = aSource.DataSlng;
  MaxZones = aSource.MaxZones;
  MaxTwilightPoints = aSource.MaxTwilightPoints;
  MaxStorage = aSource.MaxStorage;
  MaxFunctionDefs = aSource.MaxFunctionDefs;
  MaxInstructionDefs = aSource.MaxInstructionDefs;
  MaxStackElements = aSource.MaxStackElements;
  MaxSizeOfInstructions = aSource.MaxSizeOfInstructions;
  FontEmbedding = aSource.FontEmbedding;
  CodePageRange1 = aSource.CodePageRange1;
  CodePageRange2 = aSource.CodePageRange2;
  UnicodeRange1 = aSource.UnicodeRange1;
  UnicodeRange2 = aSource.UnicodeRange2;
  UnicodeRange3 = aSource.UnicodeRange3;
  UnicodeRange4 = aSource.UnicodeRange4;
  VendID = aSource.VendID.substr(0, 4);
  UseTypoMetrics = aSource.UseTypoMetrics;
  LowerOpticalPointSize = aSource.LowerOpticalPointSize;
  UpperOpticalPointSize = aSource.UpperOpticalPointSize;
  auto mine = NameLists();
  auto theirs = aSource.NameLists();
  for (size_t i = 0; i < mine.size(); ++i) mine[i]->Assign(*theirs[i]);
}

bool TGlobalMetrics::Equals(const TGlobalMetrics& aOther) const {
  TMemoryStream other, self;
  aOther.SaveToStream(other);
  SaveToStream(self);
  return SameStreamContent(other, self);
}

}  // namespace vm::fe
