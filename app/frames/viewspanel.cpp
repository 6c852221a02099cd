/*
 * Shows views in a tree with a predefined and a custom section and makes the font list follow the
 * node the user picks. Rows come from the view generator through a callback: ViewListReady
 * receives an answer and FillSection rebuilds the section it belongs to. A new current node goes
 * through ShowFocusedNode to the font frame, whose ViewChanged signal returns to
 * HighlightShownView; that one moves the highlight with the tree's signals blocked, so the two do
 * not call each other in a loop. Code that blocks the signals must therefore call UpdateActions
 * itself. Nodes are deleted on a refill, so node pointers must not be kept across a request or a
 * dialog.
 */
#include "app/frames/viewspanel.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/Ncl/languagemanager.h"
#include "app/baseforms/resources.h"
#include "app/datamodule/shared.h"
#include "app/forms/renametag.h"
#include "app/forms/vieweditor.h"
#include "app/frames/fontviews.h"
#include "app/frames/panelcommon.h"
#include "app/typara/clientmodules.h"
#include "app/typara/statistics.h"
#include "common/utils/messagedialog.h"
#include "common/utils/strings.h"
#include "service/db.h"

namespace vm::app {

namespace {

const TSnippetRec kNameExists{"GlobalNameAlreadyExists", "\"%s\" already exists, please choose a different name."};

constexpr const char* kPredefined = "Predefined Views";
constexpr const char* kCustom = "Custom Views";

// Both sides of the duplicate check go through this, so " Serif " and "serif" count as the same
// name.
std::string Folded(const std::string& aName) { return LowerCaseAscii(TrimAscii(aName)); }

}  // namespace

// The type is tested before the name: a predefined "%library%" gets 72, while a custom view of
// that name gets the general image 77, as does a predefined view that is not in the table.
int32_t ViewImageIndex(TViewPanelNodeType aType, const std::string& aName) {
  if (aType == TViewPanelNodeType::ntSysView) {
    static const std::pair<const char*, int32_t> kImages[] = {{"%active%", 15},   {"%library%", 72},
                                                              {"%toprated%", 16}, {"%unrated%", 18},
                                                              {"%untagged%", 73}, {"%usedtoday%", 71}};
    for (const auto& [name, image] : kImages)
      if (aName == name) return image;
  }
  return 77;
}

TViewsPanel::TViewsPanel(typara::TTyparaClientModules* aModules, TFontViewFrame* aFontView, TSharedModule* aShared,
                         QWidget* aParent)
    : TVMBaseFrame(aParent), fModules(aModules), fFontView(aFontView), fShared(aShared) {
  // The initialiser of a function-local static runs once, so further panels do not register the
  // snippet again.
  static const bool registered = [] {
    RegisterSnippet(kNameExists);
    return true;
  }();
  (void)registered;
  setObjectName("ViewsPanel");
  setAutoFillBackground(true);
  if (fModules) fViewGen = fModules->fViewGenerator;
  tbViews = new QToolBar(this);
  tbViews->setObjectName("tbViews");
  vstTree = new QTreeWidget(this);
  vstTree->setObjectName("vstTree");
  vstTree->setSelectionMode(QAbstractItemView::SingleSelection);
  // setItemDelegate does not take ownership; the tree as parent is what deletes the delegate.
  vstTree->setItemDelegate(new TCountItemDelegate(vstTree));
  vstTree->setContextMenuPolicy(Qt::CustomContextMenu);
  vstTree->installEventFilter(this);
  ApplyPanelTreeMetrics(*vstTree);
  pmViews = new QMenu(this);
  pmViews->setObjectName("pmViews");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tbViews);
  layout->addWidget(vstTree);

  const auto action = [this](const char* aName, const QString& aCaption, const QString& aHint, int aImage) {
    return NewPanelAction(*this, aName, aCaption, aHint, aImage);
  };
  acNewuserView = action("acNewuserView", "&New View", "Create a custom view", 88);
  acRenameView = action("acRenameView", "&Rename View", "Rename view", 93);
  acEditView = action("acEditView", "&Edit View", "Edit view", 90);
  acDeleteView = action("acDeleteView", "&Delete View", "Delete view", 89);
  tbViews->addAction(acNewuserView);
  tbViews->addSeparator();
  tbViews->addActions({acRenameView, acEditView});
  tbViews->addSeparator();
  tbViews->addAction(acDeleteView);
  pmViews->addAction(acNewuserView);
  pmViews->addSeparator();
  pmViews->addActions({acRenameView, acEditView});
  pmViews->addSeparator();
  pmViews->addAction(acDeleteView);
  connect(acNewuserView, &QAction::triggered, this, [this] { NewView(); });
  connect(acRenameView, &QAction::triggered, this, [this] { RenameView(); });
  connect(acEditView, &QAction::triggered, this, [this] { EditView(); });
  connect(acDeleteView, &QAction::triggered, this, [this] { DeleteView(); });
  // Runs for changes made by code as well as by the user, unless the tree's signals are blocked.
  // Blocking them is how other methods move the current node without switching the font list.
  connect(vstTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* aCurrent) {
    UpdateActions();
    if (aCurrent && !fTabbingIn) ShowFocusedNode();
  });
  connect(vstTree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& aPos) {
    // The menu's actions work on the current node, so the node under the pointer must become
    // current first. Over empty space the current node stays.
    if (QTreeWidgetItem* node = vstTree->itemAt(aPos)) vstTree->setCurrentItem(node);
    UpdateActions();
    pmViews->popup(vstTree->viewport()->mapToGlobal(aPos));
  });
  // After a press on a node, a late answer with the predefined views no longer moves the focus to
  // the first of them.
  connect(vstTree, &QTreeWidget::itemPressed, this, [this] { fUserFocused = true; });
  // A click on the focused view while the list shows something else shows it again.
  connect(vstTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* aItem) {
    if (aItem == vstTree->currentItem() && !aItem->isSelected()) ShowFocusedNode();
  });
  if (fFontView) connect(fFontView, &TFontViewFrame::ViewChanged, this, &TViewsPanel::HighlightShownView);

  if (fModules && fModules->fStatistics) {
    // The counts are read at once so that the first fill of the predefined section has numbers
    // without waiting for a change event.
    fFontCountActive = fModules->fStatistics->ActiveCount();
    fFontCountLibrary = fModules->fStatistics->FontCount();
    fModules->fStatistics->AddEventListener(typara::TTyparaStatisticsChanged::Of<&TViewsPanel::StatisticsChanged>(this));
  }
  // Must come after the actions are created, because filling a section updates them, and before
  // ReinitDPIAwareness, which walks the children of both section nodes.
  CreateSections();
  ReinitDPIAwareness();
  UpdateActions();
}

// The statistics module and the generator hold callbacks bound to this panel; without these two
// steps they could call into a destroyed object.
TViewsPanel::~TViewsPanel() {
  if (fModules && fModules->fStatistics)
    fModules->fStatistics->RemoveEventListener(typara::TTyparaStatisticsChanged::Of<&TViewsPanel::StatisticsChanged>(this));
  if (fViewGen) fViewGen->AbortRequests(ReadyCallback());
}

void TViewsPanel::CreateSections() {
  const auto section = [this](const char* aTitle) {
    auto* node = new QTreeWidgetItem(vstTree);
    // The section type keeps a title from being treated as a view: ShowFocusedNode ignores it and
    // FocusedIsCustom returns false for it.
    node->setData(0, kTypeRole, static_cast<int>(TViewPanelNodeType::ntSection));
    node->setData(0, kCaptionRole, QString(aTitle));
    node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return node;
  };
  fSysNode = section(kPredefined);
  fUsrNode = section(kCustom);
  Retranslate();
  if (fViewGen) {
    // Both section nodes must exist by now, since an answer fills them. The answers may come in
    // either order, as ViewListReady tells them apart by the section number, 0 for predefined and
    // 2 for custom.
    fViewGen->RequestViewList(ReadyCallback(), 0);
    fViewGen->RequestViewList(ReadyCallback(), 2);
  }
}

// Asks for the custom section alone; the predefined views are requested once, in CreateSections.
void TViewsPanel::Refresh() {
  if (fViewGen) fViewGen->RequestViewList(ReadyCallback(), 2);
}

void TViewsPanel::ViewListReady(typara::TTyparaViewGeneratorReadyParms* aParms, bool& aAccepted) {
  aAccepted = false;  // the module frees the sets
  // An answer without a row set leaves the tree as it is, including the nodes of an earlier fill.
  if (!aParms || !aParms->fStaticSet) return;
  const uint8_t section = aParms->fParams.BParams[0];
  if (section == 0) {
    ++fAnswers[0];
    FillSection(fSysNode, TViewPanelNodeType::ntSysView, *aParms->fStaticSet);
    // The font list follows only while it still shows what the window started with: a search or
    // view the user chose before this answer came stays.
    QTreeWidgetItem* current = vstTree->currentItem();
    // A section title as current node counts as no choice, because it shows no view.
    if ((!current || current == fSysNode || current == fUsrNode) && !fUserFocused) {
      // With Requests() at 1 the signals stay on, so focusing the first view also shows it. With 2
      // the list has moved on, the tree is blocked and just the node changes. A null pointer makes
      // QSignalBlocker do nothing.
      const bool follow = !fFontView || fFontView->Requests() <= 1;
      const QSignalBlocker blocker(follow ? nullptr : vstTree);
      FocusFirstPredefined();
      // Needed for the blocked case, where the currentItemChanged handler did not run.
      UpdateActions();
    }
  } else if (section == 2) {
    ++fAnswers[1];
    FillSection(fUsrNode, TViewPanelNodeType::ntUserView, *aParms->fStaticSet);
  }
  // The new nodes highlight what the list shows (nothing while it shows no view of theirs).
  if (fFontView && fFontView->ViewStyle() != TCurrentViewStyle::cvsNone) HighlightShownView();
}

// Replaces the children of a section with the rows of the answer: column 0 is the name that
// identifies the view, column 1 the caption. A set with fewer than two columns leaves the section
// empty. The strings are copied into the nodes, so nothing refers to the rows afterwards.
void TViewsPanel::FillSection(QTreeWidgetItem* aSection, TViewPanelNodeType aType, TDBResultSet& aRows) {
  {
    // Removing the current node would make another one current and switch the font list. The inner
    // scope ends the blocking before the focus change after a deletion below.
    const QSignalBlocker blocker(vstTree);
    qDeleteAll(aSection->takeChildren());
    if (aRows.ColumnCount() >= 2) {
      aRows.Rewind();
      TDBRow* row = nullptr;
      const int scale = ScalePercentage(this);
      while (aRows.FetchRow(row)) {
        const std::string name = row->GetFieldByIndex(0)->GetAsWideString();
        const std::string caption = row->GetFieldByIndex(1)->GetAsWideString();
        auto* node = new QTreeWidgetItem(aSection);
        node->setData(0, kTypeRole, static_cast<int>(aType));
        node->setData(0, kNameRole, QString::fromStdString(name));
        node->setData(0, kCaptionRole, QString::fromStdString(caption));
        node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (ResourceModule) node->setIcon(0, ResourceModule->ScaledIcon(ViewImageIndex(aType, name), scale));
      }
    }
    aSection->setExpanded(true);
  }
  Retranslate();
  UpdateCounts();
  UpdateActions();
  // Set by DeleteView. The signals are on again here, so focusing the first predefined view also
  // takes the font list off the deleted one.
  if (fDeletingView) {
    fDeletingView = false;
    FocusFirstPredefined();
  }
}

// Does nothing while the predefined section is empty. If its first view is already current, Qt
// sends no currentItemChanged and the font list is not asked again.
void TViewsPanel::FocusFirstPredefined() {
  if (fSysNode->childCount() == 0) return;
  vstTree->clearSelection();
  vstTree->setCurrentItem(fSysNode->child(0));
  fSysNode->child(0)->setSelected(true);
}

// Compares the stored name exactly, including case, and not the caption. Types other than
// ntSysView search the custom section; null means no match.
QTreeWidgetItem* TViewsPanel::FindView(TViewPanelNodeType aType, const std::string& aName) const {
  QTreeWidgetItem* section = aType == TViewPanelNodeType::ntSysView ? fSysNode : fUsrNode;
  for (int i = 0; i < section->childCount(); ++i)
    if (section->child(i)->data(0, kNameRole).toString().toStdString() == aName) return section->child(i);
  return nullptr;
}

void TViewsPanel::ShowFocusedNode() {
  QTreeWidgetItem* node = vstTree->currentItem();
  if (!node || !fFontView) return;
  const auto type = static_cast<TViewPanelNodeType>(node->data(0, kTypeRole).toInt());
  if (type != TViewPanelNodeType::ntSysView && type != TViewPanelNodeType::ntUserView) return;
  // Passes the untranslated caption, so the font frame gets the same text in any display language.
  fFontView->SetNamedView(node->data(0, kCaptionRole).toString().toStdString(),
                          node->data(0, kNameRole).toString().toStdString());
}

// Uses fFontView without a test: the signal is connected, and the direct call made, only when it
// is set. If no node matches, the selection is cleared but the current node stays, and the actions
// still refer to it.
void TViewsPanel::HighlightShownView() {
  const TCurrentViewStyle style = fFontView->ViewStyle();
  const std::string& name = fFontView->ViewName();
  QTreeWidgetItem* shown = nullptr;
  if ((style == TCurrentViewStyle::cvsActive || style == TCurrentViewStyle::cvsNamed) && name != "%current%") {
    // The predefined section is searched first and wins when a custom view has the same name.
    shown = FindView(TViewPanelNodeType::ntSysView, name);
    if (!shown) shown = FindView(TViewPanelNodeType::ntUserView, name);
  }
  const QSignalBlocker blocker(vstTree);
  vstTree->clearSelection();
  if (shown) {
    vstTree->setCurrentItem(shown);
    shown->setSelected(true);
  }
  UpdateActions();
}

// Goes by the current node and not by the selection, which HighlightShownView may have cleared.
bool TViewsPanel::FocusedIsCustom() const {
  const QTreeWidgetItem* node = vstTree->currentItem();
  return node && static_cast<TViewPanelNodeType>(node->data(0, kTypeRole).toInt()) == TViewPanelNodeType::ntUserView;
}

void TViewsPanel::UpdateActions() {
  const bool custom = FocusedIsCustom();
  acEditView->setEnabled(custom);
  acRenameView->setEnabled(custom);
  acDeleteView->setEnabled(custom);
  acNewuserView->setEnabled(true);
}

void TViewsPanel::StatisticsChanged(typara::TTyparaStatistics* aSender) {
  // The numbers are kept in fields because refilling the predefined section creates new nodes that
  // need them again.
  fFontCountActive = aSender->ActiveCount();
  fFontCountLibrary = aSender->FontCount();
  UpdateCounts();
}

void TViewsPanel::UpdateCounts() {
  for (int i = 0; i < fSysNode->childCount(); ++i) {
    QTreeWidgetItem* node = fSysNode->child(i);
    const QString name = node->data(0, kNameRole).toString();
    // With 12 active fonts "%active%" gets "12"; views other than these two get an empty text.
    node->setData(0, kCountRole, name == "%active%"    ? QString::number(fFontCountActive)
                                 : name == "%library%" ? QString::number(fFontCountLibrary)
                                                       : QString());
  }
  vstTree->viewport()->update();
}

// Starts from the stored original caption, so repeated calls and language changes do not translate
// an already translated text.
void TViewsPanel::Retranslate() {
  for (QTreeWidgetItemIterator it(vstTree); *it; ++it)
    (*it)->setText(0, QString::fromStdString(
                          TSharedModule::TranslateLibraryViewsText((*it)->data(0, kCaptionRole).toString().toStdString())));
}

void TViewsPanel::LanguageChange() {
  Retranslate();
  vstTree->viewport()->update();
}

void TViewsPanel::StyleChanged() {
  StylePanelToolbar(*tbViews, *this);
  vstTree->viewport()->update();
}

void TViewsPanel::ReinitDPIAwareness() {
  if (!ResourceModule) return;
  const int scale = ScalePercentage(this);
  ApplyActionIcons(*this, scale);
  for (QTreeWidgetItem* section : {fSysNode, fUsrNode})
    for (int i = 0; i < section->childCount(); ++i) {
      QTreeWidgetItem* node = section->child(i);
      node->setIcon(0, ResourceModule->ScaledIcon(
                           ViewImageIndex(static_cast<TViewPanelNodeType>(node->data(0, kTypeRole).toInt()),
                                          node->data(0, kNameRole).toString().toStdString()),
                           scale));
    }
}

void TViewsPanel::changeEvent(QEvent* aEvent) {
  TVMBaseFrame::changeEvent(aEvent);
  if (aEvent->type() == QEvent::StyleChange || aEvent->type() == QEvent::PaletteChange) StyleChanged();
  if (aEvent->type() == QEvent::LanguageChange) LanguageChange();
}

bool TViewsPanel::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aWatched == vstTree && aEvent->type() == QEvent::FocusIn) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(aEvent)->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
      // Passing through with the keyboard: the tree takes its focus (and maybe a current item)
      // without switching the font list.
      fTabbingIn = true;
      // A zero timer fires once control is back in the event loop, after the tree has handled this
      // event. Until then a current node set by the tree does not reach ShowFocusedNode.
      QTimer::singleShot(0, this, [this] { fTabbingIn = false; });
    } else {
      // Deferred so that the tree has finished taking the focus before the current node is read.
      QTimer::singleShot(0, this, [this] { ShowFocusedNode(); });
    }
  }
  return TVMBaseFrame::eventFilter(aWatched, aEvent);
}

// Checks captions of custom views; captions of predefined views do not count as taken.
bool TViewsPanel::CustomViewExists(const std::string& aName) const {
  const std::string wanted = Folded(aName);
  for (int i = 0; i < fUsrNode->childCount(); ++i)
    if (Folded(fUsrNode->child(i)->data(0, kCaptionRole).toString().toStdString()) == wanted) return true;
  return false;
}

bool TViewsPanel::IsValidViewName(const std::string& aName) {
  if (!CustomViewExists(aName)) return true;
  std::string text = TranslateSnippet(kNameExists);
  // A translation without the placeholder is shown unchanged.
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, aName);
  TranslatedMessageDlg(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0);
  return false;
}

void TViewsPanel::NewView() {
  {
    // Making the section title current must not count as a choice of view. It also turns off the
    // rename, edit and delete actions through the UpdateActions call below.
    const QSignalBlocker blocker(vstTree);
    vstTree->clearSelection();
    vstTree->setCurrentItem(fUsrNode);
  }
  UpdateActions();
  TViewEditorForm editor(fViewGen, fFontView, this);
  editor.AfterConstruction();
  // The editor is a local object, so the pointer is valid just while the dialog runs and is reset
  // right after.
  fEditor = &editor;
  editor.ShowModal();
  fEditor = nullptr;
  const std::string saved = editor.EditingView();
  QTreeWidgetItem* found = nullptr;
  // The node is looked up after the dialog, because a refill during it replaces the nodes. If
  // several captions are equal, the last one is taken.
  if (!saved.empty())
    for (int i = 0; i < fUsrNode->childCount(); ++i)
      if (fUsrNode->child(i)->data(0, kCaptionRole).toString().toStdString() == saved) found = fUsrNode->child(i);
  if (found) {
    vstTree->clearSelection();
    // The signals are on here, so this also shows the saved view in the font list.
    vstTree->setCurrentItem(found);
    found->setSelected(true);
    vstTree->viewport()->update();
  } else {
    ShowFocusedNode();
  }
}

void TViewsPanel::EditView() {
  if (!FocusedIsCustom()) return;
  // Copied before the dialog opens, as a refill may delete the node meanwhile.
  const std::string name = vstTree->currentItem()->data(0, kNameRole).toString().toStdString();
  TViewEditorForm editor(fViewGen, fFontView, this);
  editor.AfterConstruction();
  // The wait state comes before the request, so an answer that arrives at once finds the editor
  // already waiting.
  editor.SetWaitState(true);
  if (fViewGen) fViewGen->RequestViewSource(editor.SourceCallback(), name);
  fEditor = &editor;
  editor.ShowModal();
  fEditor = nullptr;
  // A request still open when the dialog closes must be dropped before the local editor is
  // destroyed.
  if (fViewGen) fViewGen->AbortRequests(editor.SourceCallback());
}

void TViewsPanel::RenameView() {
  if (!FocusedIsCustom()) return;
  const std::string caption = vstTree->currentItem()->data(0, kCaptionRole).toString().toStdString();
  TRenameTagForm form(this);
  form.AfterConstruction();
  form.Initialize(caption, "View");
  form.IsValidNameCheck = [this](const std::string& aName) { return IsValidViewName(aName); };
  if (form.ShowModal() != mrOk) return;
  // The duplicate check trims too, so its result also holds for the trimmed name. A name of blanks
  // ends here without a request.
  const std::string name = TrimAscii(form.NewName());
  if (name.empty() || !fViewGen) return;
  fViewGen->RenameView(ReadyCallback(), caption, name);
}

void TViewsPanel::DeleteView() {
  if (!FocusedIsCustom()) return;
  const std::string name = vstTree->currentItem()->data(0, kNameRole).toString().toStdString();
  if (fShared && !fShared->ConfirmAction("deleteuserview", "Confirm delete view", "Are you sure you want to delete this view?"))
    return;
  // Set before the request so that even an immediate answer finds it. The node itself is not
  // removed here; it goes when FillSection rebuilds the section.
  fDeletingView = true;
  if (fViewGen) fViewGen->DeleteView(ReadyCallback(), name);
}

}  // namespace vm::app
