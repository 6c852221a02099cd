#include "service/sfntfont/tables/fvar.h"

#include <algorithm>

namespace vm {
namespace {

// Instance records may overlap (a record size below the coordinates it holds), so a small table
// could name billions of coordinates; the coordinates kept are limited to what the table's bytes
// can hold without overlap, and at least this many.
constexpr uint64_t kMinCoordinateBudget = 1u << 20;

}  // namespace

bool TSFNTFvarTable::LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) {
  const bool result = TSFNTTable::LoadFromStream(aStream, aFlags);
  TFontIntegrity& integrity = Integrity();
  if (!aStream.Has(16)) integrity.AddIssue("Unable to read fvartable header!", TIssueType::itError);
  uint16_t majorVersion = 0, minorVersion = 0, axesArrayOffset = 0, reserved = 0, axisCount = 0, axisSize = 0,
           instanceCount = 0, instanceSize = 0;
  aStream.ReadU16(majorVersion);
  aStream.ReadU16(minorVersion);
  aStream.ReadU16(axesArrayOffset);
  aStream.ReadU16(reserved);
  aStream.ReadU16(axisCount);
  aStream.ReadU16(axisSize);
  aStream.ReadU16(instanceCount);
  aStream.ReadU16(instanceSize);
  if (majorVersion != 1) integrity.AddIssue("Unsupported fvar table version %d!", {majorVersion}, TIssueType::itWarning);

  if (axisCount != 0) {
    if (!aStream.Seek(axesArrayOffset))
      integrity.AddIssue("fvar variation axis offset %d out of range", {axesArrayOffset}, TIssueType::itError);
    fVariationAxisRecordCount = axisCount;
    if (!aStream.Has(static_cast<uint64_t>(axisCount) * 20))
      integrity.AddIssue("Unable to read axis records!", TIssueType::itError);
    VariationAxisRecords.resize(axisCount);
    for (TVariationAxisRecord& axis : VariationAxisRecords) {
      aStream.ReadTag(axis.axisTag);
      TFixed::Read(aStream, axis.minValue);
      TFixed::Read(aStream, axis.defaultValue);
      TFixed::Read(aStream, axis.maxValue);
      aStream.ReadU16(axis.flags);
      aStream.ReadU16(axis.axisNameID);
      if (axis.axisTag == SFNTSignature("wght") && (axis.minValue.Float() < 1.0f || axis.maxValue.Float() > 1000.0f))
        Valid = false;
    }
  }

  if (instanceCount != 0) {
    fInstanceRecordCount = instanceCount;
    const uint64_t budget = std::max<uint64_t>(aStream.Size() / 4, kMinCoordinateBudget);
    if (static_cast<uint64_t>(instanceCount) * axisCount > budget)
      integrity.AddIssue("Unable to read axis records!", TIssueType::itError);
    vInstanceRecords.reserve(instanceCount);
    const uint64_t first = static_cast<uint64_t>(axesArrayOffset) + static_cast<uint64_t>(axisCount) * axisSize;
    for (uint32_t i = 0; i < instanceCount; ++i) {
      const uint64_t position = first + static_cast<uint64_t>(i) * instanceSize;
      if (!aStream.Seek(position))
        integrity.AddIssue("fvar instances offset %d out of range", {position}, TIssueType::itError);
      TInstanceRecord& instance = vInstanceRecords.emplace_back();
      bool ok = aStream.ReadU16(instance.subfamilyNameID) && aStream.ReadU16(instance.flags) &&
                aStream.Has(static_cast<uint64_t>(axisCount) * 4);
      if (ok) {
        instance.coordinates.resize(axisCount);
        for (TFixed& c : instance.coordinates) TFixed::Read(aStream, c);
        if (static_cast<uint32_t>(axisCount) * 4 + 4 < instanceSize) ok = aStream.ReadU16(instance.postScriptNameID);
      }
      if (!ok) integrity.AddIssue("Unable to read axis records!", TIssueType::itError);
    }
  }
  return result;
}

}  // namespace vm

VM_SFNT_TABLE_UNIT(sfntfont_tables_fvar, vm::TSFNTFvarTable)
