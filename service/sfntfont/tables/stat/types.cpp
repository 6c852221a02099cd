/*
 * Allocates each record on its own, so references handed out stay valid while the list grows.
 */
#include "service/sfntfont/tables/stat/types.h"

namespace vm {

TAxisValueTable& TAxisValueTables::AddAxisValueTable() {
  fItems.push_back(std::make_unique<TAxisValueTable>());
  return *fItems.back();
}

}  // namespace vm
