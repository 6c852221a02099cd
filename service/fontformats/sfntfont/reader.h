#pragma once
// TSFNTFontReader: validates an SFNT container and splits it into table objects of a TSFNTFont.
// Every offset and length of the directory is checked against the file before any table is
// read; findings go to the font's integrity object, and an error finding raises out of
// LoadFromStream (the tables made before stay in the font).
#include <cstdint>
#include <vector>

#include "service/fontformats/bigendian.h"
#include "service/fontformats/sfntfont.h"

namespace vm {

struct TOffsetTable {
  TFixed sfnt_version;
  uint16_t numTables = 0;
  uint16_t searchRange = 0;
  uint16_t entrySelector = 0;
  uint16_t rangeShift = 0;
};

struct TTableRecord {
  uint32_t tag = 0;  // the signature
  uint32_t checkSum = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
};
using TTableRecordList = std::vector<TTableRecord>;

class TSFNTFontReader : public TObjectEx {
  VM_CLASS(TSFNTFontReader, Exception)

  explicit TSFNTFontReader(TSFNTFont& aFont) : fFont(aFont) {}
  ~TSFNTFontReader() override = default;

  // Reads the container that starts at the stream's position (table offsets are relative to the
  // start of the stream's block) into Font().Tables().
  virtual void LoadFromStream(TPointerStream& aStream);

  TSFNTFont& Font() const { return fFont; }
  const TOffsetTable& OffsetTable() const { return fOffsetTable; }
  const TTableRecordList& TableRecords() const { return fTableRecordList; }

 protected:
  virtual void ReadOffsetTable();
  virtual void ReadTableRecords();
  virtual void ReadTables();
  // Once every table is loaded: each table's Validate (TSFNTTable), then the tables a font with
  // outlines cannot do without (its horizontal header and metrics).
  virtual void ValidateTables();
  virtual void CheckSearchParameters();
  virtual void DoTableChecksumFailed(TSFNTTable& aTable, uint32_t aExpected);
  // Creates, loads and checksums the table of one record (does not add it to the font).
  std::unique_ptr<TSFNTTable> CreateTable(const TTableRecord& aRecord);
  TFontIntegrity& Integrity() const { return fFont.Integrity(); }

  TSFNTFont& fFont;
  TOffsetTable fOffsetTable;
  TBigEndianReader fStream;  // the whole file; the position is the reader's cursor
  uint32_t fStart = 0;       // where the offset table lies in the file
  TTableRecordList fTableRecordList;
};

}  // namespace vm
