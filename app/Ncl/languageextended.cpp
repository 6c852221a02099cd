/*
 * Collects and applies the translatable texts of toolbars, the controls on them, dock widgets and
 * model-based views. Each handler first casts the object and returns false if it is not of its
 * kind, so the dispatcher in languagehandlers.cpp moves on to the next one; true claims the object
 * even when nothing was read or changed. The reading and writing halves of a handler use the same
 * test, so a text is written back by the handler that read it. The handlers keep no state of their
 * own and take effect once registered.
 */
#include "app/Ncl/languageextended.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <mutex>

#include "app/Ncl/languagehandlers.h"

namespace vm::app {

namespace {

// Above the standard 500, so these are asked last. That matters for QTreeWidget and QTableWidget,
// which also pass the QTreeView and QTableView casts below: the standard list handler has to claim
// them first, or their item texts would no longer be handled.
constexpr int32_t kPriority = 800;

// aBase must already be known to be a QWidget, since the tool tip cast is unchecked. Properties
// absent from aItem leave the widget as it is. aSetText is a plain function pointer, so the
// lambdas passed in cannot capture anything.
void ApplyTextAndHint(QObject* aBase, const TDetailedTranslationItem& aItem, void (*aSetText)(QObject*, const QString&)) {
  if (aItem.Has(iptText)) aSetText(aBase, ToQ(aItem.fText));
  if (aItem.Has(iptHint)) static_cast<QWidget*>(aBase)->setToolTip(ToQ(aItem.fHint));
}

// A toolbar, and a tool button on one.
class TControlHandlerToolbarItem : public TLocalizationHandler {
 public:
  using TLocalizationHandler::TLocalizationHandler;
  static QToolButton* Item(QObject* aBase) {
    auto* b = qobject_cast<QToolButton*>(aBase);
    return b && OnToolbar(b) ? b : nullptr;
  }
  bool AddProperties(QObject* aBase, TLocalizationProperties& aProps) override {
    if (auto* bar = qobject_cast<QToolBar*>(aBase)) {
      aProps.AddText(FromQ(bar->windowTitle()));
      aProps.AddHint(FromQ(bar->toolTip()));
      return true;
    }
    QToolButton* b = Item(aBase);
    if (!b) return false;
    const std::string hint = FromQ(b->toolTip());
    // QToolButton takes over the tool tip of its default action, so an equal hint is the action's
    // and is left to the action handler.
    if (const QAction* action = b->defaultAction()) {
      // The text comes from the action; only a tool tip of the button's own is its to translate.
      if (hint != FromQ(action->toolTip())) aProps.AddHint(hint);
    } else if (b->text() != "-") {
      aProps.AddText(FromQ(b->text()));
      aProps.AddHint(hint);
    }
    return true;
  }
  bool SetProperties(QObject* aBase, const TDetailedTranslationItem& aItem) override {
    if (qobject_cast<QToolBar*>(aBase)) {
      ApplyTextAndHint(aBase, aItem, [](QObject* o, const QString& t) { static_cast<QToolBar*>(o)->setWindowTitle(t); });
      return true;
    }
    if (!Item(aBase)) return false;
    ApplyTextAndHint(aBase, aItem, [](QObject* o, const QString& t) { static_cast<QToolButton*>(o)->setText(t); });
    return true;
  }
};

// Labels, check boxes and radio buttons on a toolbar.
class TControlHandlerToolbarText : public TLocalizationHandler {
 public:
  using TLocalizationHandler::TLocalizationHandler;
  // A true kind implies that aBase is a widget, so w is not null when OnToolbar is asked.
  static QWidget* Text(QObject* aBase) {
    auto* w = qobject_cast<QWidget*>(aBase);
    const bool kind = qobject_cast<QLabel*>(aBase) || qobject_cast<QCheckBox*>(aBase) || qobject_cast<QRadioButton*>(aBase);
    return kind && OnToolbar(w) ? w : nullptr;
  }
  static QString TextOf(QObject* aBase) {
    if (auto* l = qobject_cast<QLabel*>(aBase)) return l->text();
    // Valid only after Text() accepted the object: what is not a label is then a check box or
    // radio button, both QAbstractButton.
    return static_cast<QAbstractButton*>(aBase)->text();
  }
  bool AddProperties(QObject* aBase, TLocalizationProperties& aProps) override {
    QWidget* w = Text(aBase);
    if (!w) return false;
    aProps.AddSize(HandlerScale(w), w->width(), w->height());
    aProps.AddText(FromQ(TextOf(aBase)));
    aProps.AddHint(FromQ(w->toolTip()));
    return true;
  }
  bool SetProperties(QObject* aBase, const TDetailedTranslationItem& aItem) override {
    if (!Text(aBase)) return false;
    ApplyTextAndHint(aBase, aItem, [](QObject* o, const QString& t) {
      if (auto* l = qobject_cast<QLabel*>(o)) l->setText(t);
      else static_cast<QAbstractButton*>(o)->setText(t);
    });
    return true;
  }
};

class TControlHandlerDockPanel : public TLocalizationHandler {
 public:
  using TLocalizationHandler::TLocalizationHandler;
  bool AddProperties(QObject* aBase, TLocalizationProperties& aProps) override {
    auto* d = qobject_cast<QDockWidget*>(aBase);
    if (!d) return false;
    aProps.AddText(FromQ(d->windowTitle()));
    aProps.AddHint(FromQ(d->toolTip()));
    return true;
  }
  bool SetProperties(QObject* aBase, const TDetailedTranslationItem& aItem) override {
    if (!qobject_cast<QDockWidget*>(aBase)) return false;
    ApplyTextAndHint(aBase, aItem, [](QObject* o, const QString& t) { static_cast<QDockWidget*>(o)->setWindowTitle(t); });
    return true;
  }
};

// Tree and table views over a model (the widget-based views are the standard list handler's).
class TControlHandlerItemView : public TLocalizationHandler {
 public:
  using TLocalizationHandler::TLocalizationHandler;
  // aHeader is set only when a view is returned, and is null if the header was hidden. isHidden
  // reports an explicit hide, so a view in a window not yet shown still counts as having its
  // header.
  static QAbstractItemView* View(QObject* aBase, QHeaderView*& aHeader) {
    if (auto* t = qobject_cast<QTreeView*>(aBase)) {
      aHeader = t->isHeaderHidden() ? nullptr : t->header();
      return t;
    }
    if (auto* t = qobject_cast<QTableView*>(aBase)) {
      aHeader = t->horizontalHeader()->isHidden() ? nullptr : t->horizontalHeader();
      return t;
    }
    return nullptr;
  }
  bool AddProperties(QObject* aBase, TLocalizationProperties& aProps) override {
    QHeaderView* header = nullptr;
    QAbstractItemView* view = View(aBase, header);
    if (!view) return false;
    aProps.AddHint(FromQ(view->toolTip()));
    if (header && view->model()) {
      // A section without header data gives an empty text, which AddColumn keeps, so later texts
      // stay at their column's position.
      for (int i = 0; i < view->model()->columnCount(); ++i)
        aProps.AddColumn(FromQ(view->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString()));
    }
    return true;
  }
  bool SetProperties(QObject* aBase, const TDetailedTranslationItem& aItem) override {
    QHeaderView* header = nullptr;
    QAbstractItemView* view = View(aBase, header);
    if (!view) return false;
    if (aItem.Has(iptHint)) view->setToolTip(ToQ(aItem.fHint));
    QAbstractItemModel* model = view->model();
    // Fewer texts than columns are accepted, unlike in ReplaceList: with 3 columns, 2 texts change
    // columns 0 and 1, while 4 texts change nothing.
    if (aItem.Has(iptColumns) && header && model && model->columnCount() >= static_cast<int>(aItem.fColumns.size())) {
      // The texts go into the model, so other views over it change too. The role is given because
      // setHeaderData defaults to the edit role, while AddProperties reads the display role.
      for (size_t i = 0; i < aItem.fColumns.size(); ++i)
        model->setHeaderData(static_cast<int>(i), Qt::Horizontal, ToQ(aItem.fColumns[i]), Qt::DisplayRole);
    }
    return true;
  }
};

}  // namespace

// The manager's constructor calls this, and a manager can be created again after FreeInstance; the
// once flag keeps a second set of handlers out of the list.
void RegisterExtendedLanguageHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TLocalizationHandlers::AddHandler<TControlHandlerToolbarItem>(kPriority);
    TLocalizationHandlers::AddHandler<TControlHandlerToolbarText>(kPriority);
    TLocalizationHandlers::AddHandler<TControlHandlerDockPanel>(kPriority);
    TLocalizationHandlers::AddHandler<TControlHandlerItemView>(kPriority);
  });
}

}  // namespace vm::app
