#pragma once
// The tag search panel: the tags assigned to fonts, each of which the user marks "include" (the
// fonts must have it) or "exclude" (they must not); every change of the marks shows the matching
// fonts in the font list as the view "Tag Search". While a search is shown, the list narrows to the
// tags found among its fonts, with their counts in the result; excluded tags stay listed without a
// count so that they can be released. The search can be saved as a custom view.
//
// The search text is a view definition with the one key "tags": the included names joined by
// ", ", then, when both kinds exist, ",", then the excluded names each with a leading "-" joined by
// ","; each kind sorted case-insensitively without duplicates (TTagStringList). Tag names cannot
// hold a line break or "[" that reaches the definition: such characters become blanks.
//
// Settings "tagpanel": "sortcolumn" (default 2, count) and "sortasc" (default false).
//
// Main thread only: the tag and settings modules and the font views panel call in on it.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>
#include <string>

#include "app/baseforms/vmbase.h"
#include "app/typara/taglist.h"

namespace vm {
class TObjectEx;
class TVirtualResultSet;
}  // namespace vm

namespace vm::typara {
class TTyparaClientModules;
class TTyparaTagManager;
}  // namespace vm::typara

namespace vm::app {

class IViewListSource;
class TFontViewFrame;

// The definition of a tag search over aTags' marks; aMarked gets the number of marked tags.
std::string BuildTagSearchText(const typara::TTagList& aTags, int32_t* aMarked = nullptr);

class TTagFrame : public TVMBaseFrame {
  Q_OBJECT

 public:
  // The toolbar's images at the frame's display scale (again after it changed).
  void UpdateImages();
  static constexpr const char* kViewName = "Tag Search";
  static constexpr const char* kEmptySearch = "[fields]\r\ntags=";

  // aModules and aFontViews may be null (a panel that searches nothing: the screenshot run).
  TTagFrame(typara::TTyparaClientModules* aModules, TFontViewFrame* aFontViews, QWidget* aParent = nullptr);
  ~TTagFrame() override;

  // The marks of the selected entry: forced (the actions) or toggled (mouse and keyboard).
  void ToggleInclude(bool aForced);
  void ToggleExclude(bool aForced);
  void ClearTagState();
  // Builds the search text when the marks changed and shows the search in the font list.
  void UpdateSearch();
  void NewSearch();
  void RefreshSearch();
  // The tag counts of a tag search's result (tag id, fonts): the list narrows to them.
  void TagViewReady(TVirtualResultSet* aTagSet);
  // 0 state, 1 name, 2 count; -1 reverses the current column.
  void SortBy(int32_t aColumn);
  void ReloadTags();
  // Saves the current search under a name asked for in the save-view dialog.
  void CreateViewFromTags();
  void StyleChanged();

  const typara::TTagList& View() const { return fView; }
  const std::string& CompileData() const { return fCompileData; }
  int32_t SortColumn() const { return fSortColumn; }
  bool SortAscending() const { return fSortDirection == 0; }

  QToolBar* tbTags;
  QTreeWidget* vstTree;
  QLabel* pnlNoSearch;
  QMenu *pmTree, *pmSort;
  QAction *acNewSearch, *acRefresh, *acIncludeInSearch, *acDoNotSearch, *acExcludeFromSearch, *acReverseSort,
      *acSortState, *acSortName, *acSortCount, *acViewFromTags;

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;

 private:
  void CreateActions();
  void LoadSettings();
  void SaveSettings();
  void TagsChanged(typara::TTyparaTagManager* aSender);
  void ReleaseListeners(TObjectEx* aSender = nullptr);
  void RefreshTagList();
  void UpdateSortActions();
  void UpdateActions();
  typara::TTagListEntry* SelectedEntry() const;
  void StoreSelection();
  void SetState(typara::TTagState aState);
  // A click on the icon of a row, with the state of the press.
  void IconClicked(QTreeWidgetItem* aItem, Qt::KeyboardModifiers aModifiers);

  typara::TTyparaClientModules* fModules;
  typara::TTyparaTagManager* fTags = nullptr;
  TFontViewFrame* fFontViews;
  std::unique_ptr<IViewListSource> fViewList;
  typara::TTagList fView;
  bool fDirty = false;
  bool fFirstTime = true;
  bool fListening = false;
  std::string fCompileData = kEmptySearch;
  Qt::KeyboardModifiers fTreeShift;
  Qt::MouseButton fTreeButton = Qt::NoButton;
  // The panel is being entered with Tab or Shift+Tab: its search is not shown.
  bool fTabbingIn = false;
  int32_t fSelectedId = -1;
  int32_t fSortColumn = 2;
  int32_t fSortDirection = 1;  // 0 ascending, 1 descending
};

}  // namespace vm::app
