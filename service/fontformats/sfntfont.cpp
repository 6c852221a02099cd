/*
 * Tables are held twice, by owner and by plain pointer for lookup; the pointers are dropped first.
 */
#include "service/fontformats/sfntfont.h"

namespace vm {

void TSFNTFont::Clear() {
  fTables.Clear();
  fOwnedTables.clear();
  TFontFormat::Clear();
}

TSFNTTable* TSFNTFont::AddTable(std::unique_ptr<TSFNTTable> aTable) {
  TSFNTTable* table = aTable.get();
  fOwnedTables.push_back(std::move(aTable));
  fTables.Add(table);
  return table;
}

}  // namespace vm
