#pragma once
// What the font list captures before it rebuilds itself and consults while rebuilding: the ids of
// selected fonts and of selected and expanded families and categories (categories by their key),
// the focused row and the scroll offset. The id lists are hash sets, so restoring the selection of
// a list of 100,000 fonts costs one look-up per row.
#include <cstdint>
#include <unordered_set>

#include "app/typara/nodedata.h"

namespace vm::app {

class TFontTreeViewUpdate {
 public:
  using TIdSet = std::unordered_set<int64_t>;

  void Clear() {
    FontSelection.clear();
    FamilySelection.clear();
    FamilyExpand.clear();
    CategorySelection.clear();
    CategoryExpand.clear();
  }

  TIdSet FontSelection;
  TIdSet FamilySelection;
  TIdSet FamilyExpand;
  TIdSet CategorySelection;
  TIdSet CategoryExpand;
  int64_t Focused = 0;  // font id, family id or category key
  TNodeKind FocusType = TNodeKind::nkFont;
  bool HasFocus = false;
  int32_t OffsetY = 0;
};

}  // namespace vm::app
