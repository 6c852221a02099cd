#pragma once
// The common part of the OpenType layout tables (GPOS, GSUB): the tags of the feature list.
#include "common/lists/cardinallist.h"
#include "service/sfntfont/tables.h"

namespace vm {

class TSFNTOtlfCommonTable : public TSFNTTable {
  VM_CLASS(TSFNTOtlfCommonTable, Exception)

  using TSFNTTable::TSFNTTable;
  // Reads the header and every feature record's tag; a header, feature list or record that does
  // not fit the table is an error. A minor version above 1 is a warning.
  bool LoadFromStream(TBigEndianReader& aStream, TFontFormatLoadFlags aFlags) override;

  // Each feature record's tag in feature-list order, repeats included, as a 32-bit number whose
  // bytes, low byte first, are the tag's characters in file order ("liga" = 0x6167696C).
  const TCardinalList& Features() const { return fFeatures; }

 private:
  TCardinalList fFeatures;
};

}  // namespace vm
