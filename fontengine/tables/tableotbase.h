#pragma once
// Tables kept as raw bytes until a later reader parses them: TTableOTBase (GSUB, GPOS, GDEF and
// CFF2, empty without bytes) and the small raw classes of glyf and STAT (never empty: a raw table
// of length 0 stays in the directory).
#include <cstdint>
#include <string_view>

#include "fontengine/tables/tablebase.h"

namespace vm::fe {

class TTableOTBase : public TStreamTable {
 public:
  // No tag check: the derived classes make it.
  explicit TTableOTBase(std::string_view aTableTag) : TStreamTable(aTableTag) {}
  bool IsEmpty() const override;
  // The aLength bytes at aStream's current position, through a read-only window; a window that
  // does not lie inside the stream raises "Substream offset is out of range" and copies nothing.
  void CopyFrom(TStream& aStream, int64_t aLength);
};

class TTableGSUB : public TTableOTBase {
 public:
  explicit TTableGSUB(std::string_view aTableTag = "GSUB");
  int32_t MaxContext = 0;
};
class TTableGPOS : public TTableOTBase {
 public:
  explicit TTableGPOS(std::string_view aTableTag = "GPOS");
  int32_t MaxContext = 0;
};
class TTableGDEF : public TTableOTBase {
 public:
  explicit TTableGDEF(std::string_view aTableTag = "GDEF");
};
class TTableGlyf : public TStreamTable {
 public:
  explicit TTableGlyf(std::string_view aTableTag = "glyf");
};
class TTableSTAT : public TStreamTable {
 public:
  explicit TTableSTAT(std::string_view aTableTag = "STAT");
};

}  // namespace vm::fe
