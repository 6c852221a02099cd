#pragma once
// The tag manager: every tag with its font count, and new, rename, delete, delete unused and merge,
// each sent to the service through the tag module. While a change is on its way a marquee shows and
// every action is disabled, until the module reports a changed tag list. The sort (name or count,
// either direction) is the one the tags panel keeps in "fonttagset".
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

#include "app/baseforms/modalform.h"
#include "app/typara/taglist.h"
#include "common/lists/cardinallist.h"

namespace vm {
class TAbstractSettings;
}
namespace vm::typara {
class TLayoutManager;
class TTyparaTagManager;
}  // namespace vm::typara

namespace vm::app {

class TTagManagerForm : public TModalForm {
  Q_OBJECT

 public:
  // aSettings and aLayouts may be null (no stored sort, no placement).
  TTagManagerForm(typara::TTyparaTagManager& aTags, TAbstractSettings* aSettings, typara::TLayoutManager* aLayouts,
                  QWidget* aParent = nullptr);
  ~TTagManagerForm() override;

  // Selects the tag aPreselect when it is 0 or more.
  void Initialize(int32_t aPreselect);
  void Finalize() {}
  // The dialog's name check: the module's rules against the tags shown.
  bool IsValidName(const std::string& aName);
  void SortBy(int32_t aColumn);
  bool Busy() const { return fBusy; }
  const typara::TTagList& View() const { return fView; }
  QString StatusText() const { return lblStatus->text(); }
  void UpdateActions();

  QToolBar* tbTagsPanel;
  QTreeWidget* vstTree;
  QProgressBar* pbLoading;
  QLabel* lblStatus;
  QPushButton *btnHelp, *btnClose;
  QMenu *pmContext, *pmSort;
  QAction *acNewTag, *acRename, *acDelete, *acDeleteUnused, *acMerge, *acReverseSort, *acSortName, *acSortCount;

 private:
  void TagsChanged(typara::TTyparaTagManager* aSender);
  void Reload();
  void Rebuild();
  void StoreSelection();
  TCardinalList SelectedIds() const;
  void SetBusy(bool aBusy);
  void UpdateControls();
  void WriteSettings();
  void NewTag();
  void Rename();
  void Delete();
  void DeleteUnused();
  void Merge();

  typara::TTyparaTagManager& fTags;
  TAbstractSettings* fSettings;
  typara::TLayoutManager* fLayouts;
  typara::TTagList fView;  // the tags shown, owned
  int32_t fSortColumn = 2;
  int32_t fSortDirection = 1;  // 0 ascending, 1 descending
  TCardinalList fSelectedIds;
  bool fBusy = false;
};

}  // namespace vm::app
