/*
 * Answers the selection queries by walking the tree's selected nodes, whose kind decides what
 * counts: notes come from fonts alone, while tags and ratings take families too and skip
 * categories. Tag states are worked out from plain info rows in SetTagStatus, a free function that
 * the font grid calls as well, so both views judge tags alike. SetView has to come before the
 * other calls, which use the tree straight away.
 */
#include "app/fonttreeview/fonttreeviewcontroller.h"

#include <map>

#include "app/typara/taglist.h"
#include "service/db.h"

namespace vm::app {

void TFontTreeViewController::SetViewData(std::unique_ptr<TDBResultSet> aFontData,
                                          std::unique_ptr<TFontInfoSet> aFontInfo, bool aNew) {
  if (aNew) {
    fTreeView->SetViewData(std::move(aFontData), std::move(aFontInfo));
    fTreeView->SelectFirstFont();
  } else {
    fTreeView->UpdateViewData(std::move(aFontData), std::move(aFontInfo));
  }
}

void TFontTreeViewController::InvertSelection() {
  QItemSelection all;
  auto& model = fTreeView->Model();
  // A selection range must lie under one parent, so each parent with children adds its own range
  // before the walk goes down into its rows. Collecting first and toggling once at the end flips
  // each index a single time.
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& aParent) {
    const int rows = model.rowCount(aParent);
    if (rows == 0) return;
    all.select(model.index(0, 0, aParent), model.index(rows - 1, ctColumnCount - 1, aParent));
    for (int r = 0; r < rows; ++r) walk(model.index(r, 0, aParent));
  };
  walk(QModelIndex());
  fTreeView->selectionModel()->select(all, QItemSelectionModel::Toggle);
}

std::string TFontTreeViewController::GetNoteStatus() {
  for (const TFontNode* node : fTreeView->SelectedNodes()) {
    if (node->Node.Kind == TNodeKind::nkFont && !node->Node.Info->Comment.empty()) return node->Node.Info->Comment;
  }
  return {};
}

void TFontTreeViewController::GetTagStatus(typara::TTagList& aTagList) {
  std::vector<const TFontInfoRow*> rows;
  for (const TFontNode* node : fTreeView->SelectedNodes()) {
    if (node->Node.Kind != TNodeKind::nkCategory) rows.push_back(node->Node.Info);
  }
  SetTagStatus(aTagList, rows);
}

std::vector<uint32_t> TagIdsOfText(const std::string& aTagString) {
  std::vector<uint32_t> ids;
  uint32_t id = 0;
  bool digits = false;
  // The added comma closes the last number: "12, 7" gives 12 at its own comma, skips the space,
  // and gives 7 at the added one. Where no digits stand between commas, nothing is pushed.
  for (const char c : aTagString + ",") {
    if (c >= '0' && c <= '9') {
      id = id * 10 + static_cast<uint32_t>(c - '0');
      digits = true;
    } else if (c == ',') {
      if (digits) ids.push_back(id);
      id = 0;
      digits = false;
    }
  }
  return ids;
}

void SetTagStatus(typara::TTagList& aTagList, const std::vector<const TFontInfoRow*>& aRows) {
  std::map<uint32_t, int32_t> counts;
  for (const TFontInfoRow* info : aRows) {
    if (info->HasTags) {
      for (size_t i = 0; i < info->fTagIds.Count(); ++i) ++counts[info->fTagIds[i]];
    } else {
      // Tag names not built yet: the text still holds the ids.
      for (const uint32_t id : TagIdsOfText(info->TagString)) ++counts[id];
    }
  }
  // A tag's count is compared with the number of rows: of three fonts, a count of 3 gives included
  // and 1 gives excluded. With no rows the map is empty and every tag comes out normal.
  const int32_t counted = static_cast<int32_t>(aRows.size());
  for (int32_t i = 0; i < aTagList.Count(); ++i) {
    typara::TTagListEntry* entry = aTagList.GetItem(i);
    const auto found = counts.find(static_cast<uint32_t>(entry->TagId));
    entry->State = found == counts.end()        ? typara::tsNormal
                   : found->second == counted ? typara::tsIncluded
                                              : typara::tsExcluded;
  }
}

bool TFontTreeViewController::SelectedRating(int32_t& aRating) {
  aRating = -1;
  bool any = false;
  for (const TFontNode* node : fTreeView->SelectedNodes()) {
    if (node->Node.Kind == TNodeKind::nkCategory) continue;
    if (!any) {
      any = true;
      aRating = node->Node.Info->Rating;
    } else if (node->Node.Info->Rating != aRating) {
      aRating = -1;
      break;
    }
  }
  return any;
}

int32_t TFontTreeViewController::GetFocusedFont() {
  const TFontNode* node = fTreeView->FocusedNode();
  return node && node->Node.Kind == TNodeKind::nkFont ? node->Node.Info->FontId : -1;
}

void TFontTreeViewController::ImportSelection(IFontStatusController& aSource) {
  TCardinalList ids;
  aSource.GetSelectedFontIds(&ids, -1, true);
  fTreeView->SelectFontIds(ids);
  fTreeView->FocusFont(aSource.GetFocusedFont());
}

}  // namespace vm::app
