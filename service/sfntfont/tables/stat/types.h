#pragma once
// The axis value tables of a style attributes table (STAT), as plain records.
#include <cstdint>
#include <memory>
#include <vector>

#include "service/sfntfont/tables.h"

namespace vm {

// One axis value table of format 1, 2 or 3; a field the format does not have stays zero.
class TAxisValueTable {
 public:
  uint16_t Format = 0;
  uint16_t AxisIndex = 0;
  uint16_t Flags = 0;
  uint16_t ValueNameID = 0;
  TFixed Value{};          // the nominal value for format 2
  TFixed RangeMinValue{};  // format 2
  TFixed RangeMaxValue{};  // format 2
  TFixed LinkedValue{};    // format 3
};

// Owning, in table order.
class TAxisValueTables {
 public:
  // Creates a table, appends it and returns it.
  TAxisValueTable& AddAxisValueTable();
  int Count() const { return static_cast<int>(fItems.size()); }
  TAxisValueTable& operator[](int aIndex) const { return *fItems[aIndex]; }
  auto begin() const { return fItems.begin(); }
  auto end() const { return fItems.end(); }

 private:
  std::vector<std::unique_ptr<TAxisValueTable>> fItems;
};

}  // namespace vm
