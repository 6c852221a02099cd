#include "service/sfntfont/tables/hmtx.h"

#include <algorithm>

#include "service/sfntfont/tables/hhea.h"
#include "service/sfntfont/tables/maxp.h"

namespace vm {

void TSFNTHmtxTable::Validate(const TSFNTValidation& aFont) {
  const auto* hhea = aFont.Tables().GetTable<TSFNTHheaTable>();
  const auto* maxp = aFont.Tables().GetTable<TSFNTMaxpTable>();
  if (!hhea || !maxp || AlreadyValidatedWith({hhea, maxp})) return;
  const uint32_t metrics = hhea->NumberOfHMetrics();
  const uint32_t glyphs = maxp->GlyphCount();
  // Every glyph's advance is the last full metric's at the latest.
  if (metrics == 0) Integrity().AddIssue("Invalid hhea numberOfHMetrics %d!", {metrics}, TIssueType::itError);
  // More full metrics than glyphs: those of the glyphs are read, as every reader does.
  if (metrics > glyphs) {
    Integrity().AddIssue("hhea numberOfHMetrics %d exceeds maxp numGlyphs %d", {metrics, glyphs}, TIssueType::itWarning);
  }
  const uint32_t full = std::min(metrics, glyphs);
  const uint64_t needed = 4ull * full + 2ull * (glyphs - full);
  if (fSize < needed) {
    Integrity().AddIssue("Unable to read hmtx table: %d bytes hold no %d metrics", {fSize, glyphs}, TIssueType::itError);
  }
}

}  // namespace vm

VM_SFNT_TABLE_UNIT(sfntfont_tables_hmtx, vm::TSFNTHmtxTable)
