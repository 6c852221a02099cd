#pragma once
// The views panel: the service's predefined views and the user's custom views in one tree, each
// under its section. Selecting a view shows its fonts in the font list; custom views are created
// and edited in the view editor, renamed and deleted here. The predefined views "%active%" and
// "%library%" carry the statistics module's live counts.
//
// Main thread only.
#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QTreeWidget>
#include <cstdint>
#include <string>

#include "app/baseforms/vmbase.h"
#include "app/typara/viewgenerator.h"

namespace vm::typara {
class TTyparaClientModules;
class TTyparaStatistics;
}  // namespace vm::typara

namespace vm::app {

class TFontViewFrame;
class TSharedModule;

enum class TViewPanelNodeType : uint8_t { ntUnknown, ntSection, ntSysView, ntUserView, ntDynView, ntDynViewEntry };

// The 16-pixel icon of a view node: the predefined views by internal name, 77 for every other.
int32_t ViewImageIndex(TViewPanelNodeType aType, const std::string& aName);

class TViewsPanel : public TVMBaseFrame {
  Q_OBJECT

 public:
  static constexpr int kTypeRole = Qt::UserRole + 50;
  static constexpr int kNameRole = Qt::UserRole + 51;     // Data1, the internal name
  static constexpr int kCaptionRole = Qt::UserRole + 52;  // the display name as the service sent it

  // aModules, aFontView and aShared may be null.
  TViewsPanel(typara::TTyparaClientModules* aModules, TFontViewFrame* aFontView, TSharedModule* aShared,
              QWidget* aParent = nullptr);
  ~TViewsPanel() override;

  // The custom views asked again.
  void Refresh();
  void LanguageChange();
  void StyleChanged();
  void ReinitDPIAwareness();
  void PrepareScreenshot() {}
  // Shows the focused view in the font list.
  void ShowFocusedNode();
  // Only the view the font list shows is highlighted; while it shows a group, a search or a
  // compiled view, none is (the focused node stays, so that entering the panel shows it again).
  void HighlightShownView();
  void UpdateActions();
  // The node of a view's internal name within a section (null: none).
  QTreeWidgetItem* FindView(TViewPanelNodeType aType, const std::string& aName) const;
  // Whether a custom view other than aExcept already has the name (trimmed, letter case ignored).
  bool CustomViewExists(const std::string& aName) const;
  // The rename dialog's check: refuses a name another custom view has, with a message.
  bool IsValidViewName(const std::string& aName);
  void NewView();
  void EditView();
  void RenameView();
  void DeleteView();
  // Lists received per section (0 predefined, 2 custom).
  int32_t Answers(int aSection) const { return aSection == 0 ? fAnswers[0] : fAnswers[1]; }
  int32_t ActiveCount() const { return fFontCountActive; }
  int32_t LibraryCount() const { return fFontCountLibrary; }
  // The view editor while New View or Edit View shows it.
  class TViewEditorForm* Editor() const { return fEditor; }

  QToolBar* tbViews;
  QTreeWidget* vstTree;
  QMenu* pmViews;
  QTreeWidgetItem* fSysNode;
  QTreeWidgetItem* fUsrNode;
  QAction *acNewuserView, *acRenameView, *acEditView, *acDeleteView;

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;

 private:
  void CreateSections();
  void ViewListReady(typara::TTyparaViewGeneratorReadyParms* aParms, bool& aAccepted);
  typara::TViewGeneratorReadyCallBack ReadyCallback() {
    return typara::TViewGeneratorReadyCallBack::Of<&TViewsPanel::ViewListReady>(this);
  }
  void FillSection(QTreeWidgetItem* aSection, TViewPanelNodeType aType, TDBResultSet& aRows);
  void FocusFirstPredefined();
  void StatisticsChanged(typara::TTyparaStatistics* aSender);
  void UpdateCounts();
  void Retranslate();
  bool FocusedIsCustom() const;

  typara::TTyparaClientModules* fModules;
  TFontViewFrame* fFontView;
  TSharedModule* fShared;
  typara::TTyparaViewGenerator* fViewGen = nullptr;
  class TViewEditorForm* fEditor = nullptr;
  bool fDeletingView = false;
  bool fUserFocused = false;
  // The tree is being entered with Tab or Shift+Tab: the view it lands on is not shown (only a
  // click, or a move within the tree, shows a view).
  bool fTabbingIn = false;
  int32_t fFontCountActive = 0;
  int32_t fFontCountLibrary = 0;
  int32_t fAnswers[2] = {0, 0};
};

}  // namespace vm::app
