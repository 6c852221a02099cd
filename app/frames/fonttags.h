#pragma once
// The tags panel ("Tags"): every tag of the user with its state for the fonts selected in the font
// list (on all of them, on some, on none) and its font count. The user adds and removes tags for
// the selection from the toolbar and the menu, with the space key, by clicking a tag's icon, by
// dropping fonts of the font list on a tag, or by editing the comma-separated text of the tags
// ("*" before a tag on only some of the fonts) and pressing Enter. Changes go to the service
// through the tag module; its changed tag list brings the new states back.
//
// Settings "fonttagset": "showtext" (default false), "sortcolumn" (default 1), "sortasc" (default
// false, descending).
//
// Main thread only: the selection handler and the tag module call their listeners on it.
#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <string>

#include "app/baseforms/vmbase.h"
#include "app/typara/taglist.h"
#include "common/lists/cardinallist.h"

namespace vm {
class TFontSummary;
class TObjectEx;
}  // namespace vm

namespace vm::typara {
class TTyparaClientModules;
class TTyparaTagManager;
}  // namespace vm::typara

namespace vm::app {

class TFontViewFrame;

// What an edited tag text asks for, against aStates (the tags with their states for the
// selection): the names to add to every selected font and those to remove, each joined by ", ".
struct TTagTextEdits {
  std::string Add;
  std::string Remove;
};
TTagTextEdits ParseTagText(const typara::TTagList& aStates, const std::string& aText);

class TCategorizationFrame : public TVMBaseFrame {
  Q_OBJECT

 public:
  // The toolbar's images at the frame's display scale (again after it changed).
  void UpdateImages();
  static constexpr int32_t kConfirmCount = 100;

  // aModules and aFontViews may be null (a panel without the service).
  TCategorizationFrame(typara::TTyparaClientModules* aModules, TFontViewFrame* aFontViews, QWidget* aParent = nullptr);
  ~TCategorizationFrame() override;

  // The selected-font handler's reports: a new focused font's summary, and every change of the
  // selection (which may keep the focused font).
  void SelectionReady(const TFontSummary* aSummary);
  void SelectionCountChanged(int32_t aTotalSelected, int32_t aValidSelected);
  // 0 state, 1 name, 2 count; -1 reverses the current column.
  void SortBy(int32_t aColumn);
  void AddSelectedTags();
  void RemoveSelectedTags();
  void NewTag();
  // The space key: tags on every selected font are removed, the others added.
  void ToggleSelectedTags();
  // Applies the text editor's text.
  void ApplyTagText();
  void StyleChanged();

  const typara::TTagList& TagList() const { return fTagList; }
  bool ShowText() const { return fShowText; }
  int32_t SortColumn() const { return fSortColumn; }
  bool SortAscending() const { return fSortDirection == 0; }

  QToolBar* tbViewsPanel;
  QSplitter* Splitter1;
  QTreeWidget* vstTree;
  QPlainTextEdit* mmoTagsSet;
  QMenu *PopupMenu1, *pmSorting;
  QAction *acToggleView, *acNewTag, *acAdd, *acRemove, *acSortState, *acSortName, *acSortCount, *acReverseSort,
      *acTagManager;

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;

 private:
  void CreateActions();
  void LoadSettings();
  void SaveSettings();
  void TagsChanged(typara::TTyparaTagManager* aSender);
  void ReleaseListeners(TObjectEx* aSender = nullptr);
  void UpdateStates();
  void Rebuild();
  void UpdateControls();
  void UpdateActions();
  void EnablePanel(bool aOn);
  TCardinalList SelectedFonts() const;
  bool ConfirmTagging(int32_t aCount) const;
  void IconClicked(QTreeWidgetItem* aItem, Qt::KeyboardModifiers aModifiers);
  void ShowTagManager();

  typara::TTyparaClientModules* fModules;
  typara::TTyparaTagManager* fTags = nullptr;
  TFontViewFrame* fFontViews;
  typara::TTagList fTagList;
  TCardinalList fSelectedIds;
  bool fListening = false;
  bool fShowText = false;
  int32_t fSortColumn = 1;
  int32_t fSortDirection = 1;  // 0 ascending, 1 descending
};

}  // namespace vm::app
