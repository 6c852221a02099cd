/*
 * Moves texts between Qt objects and the translation structures through a list of handlers sorted
 * by priority. The dispatcher methods walk that list under a lock and stop at the first handler
 * that returns true, so true means that the object is claimed, not that something changed. When
 * reading, a handler fills TLocalizationProperties, whose fFound bits record what was found; when
 * writing, it touches only the properties that the translation item has. The standard handlers
 * enter the list on its first use, and later ones are sorted in behind or before them.
 */
#include "app/Ncl/languagehandlers.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace vm::app {

// The length is passed along, so a text with an embedded zero byte is converted whole.
QString ToQ(const std::string& aText) { return QString::fromUtf8(aText.data(), static_cast<qsizetype>(aText.size())); }
std::string FromQ(const QString& aText) { return aText.toUtf8().toStdString(); }

// 96 dpi gives 1.0 and 144 dpi gives 1.5; dividing pixels by the result gives 96-dpi units.
// aWidget must not be null.
double HandlerScale(const QWidget* aWidget) { return aWidget->logicalDpiX() / 96.0; }

// Looks at the direct parent only: a button inside a container widget that itself sits on a
// toolbar is not on the toolbar by this test and stays with the standard handlers. Objects that
// are not widgets, such as actions, give false.
bool OnToolbar(const QObject* aObject) {
  const auto* w = qobject_cast<const QWidget*>(aObject);
  return w != nullptr && w->parentWidget() != nullptr && w->parentWidget()->inherits("QToolBar");
}

namespace {

// Compares the whole text, so "..." alone is refused but "Open..." is translatable.
bool Translatable(const std::string& aText) { return !aText.empty() && aText != "\u25BE" && aText != "..."; }

double ScaleOf(const QWidget* aWidget) { return HandlerScale(aWidget); }

// Replaces the entries of a list position by position when the counts agree.
template <class SetAt>
void ReplaceList(int aCount, const std::vector<std::string>& aTexts, SetAt aSetAt) {
  // A different count means that the texts were made for another list; replacing some of them
  // would pair texts with the wrong entries. With 3 entries and 4 texts, nothing changes.
  if (aCount != static_cast<int>(aTexts.size())) return;
  for (int i = 0; i < aCount; ++i) aSetAt(i, ToQ(aTexts[static_cast<size_t>(i)]));
}

// A missing hint keeps the current tool tip instead of clearing it.
void SetHint(QWidget* aWidget, const TDetailedTranslationItem& aItem) {
  if (aItem.Has(iptHint)) aWidget->setToolTip(ToQ(aItem.fHint));
}

class TControlHandlerForm : public TLocalizationHandler {
 public:
  using TLocalizationHandler::TLocalizationHandler;
  static QWidget* Form(QObject* aBase) {
    auto* w = qobject_cast<QWidget*>(aBase);
    // inherits compares class names along the whole base chain, so derived forms match too. The
    // names include the namespace, as Qt's meta-object reports them, and have to follow if a class
    // is renamed or moved.
    const bool form = w != nullptr && (w->inherits("vm::app::TVMBaseForm") || w->inherits("QDialog") || w->inherits("QMainWindow"));
    return form ? w : nullptr;
  }
  bool AddProperties(QObject* aBase, TLocalizationProperties& aProps) override {
    QWidget* w = Form(aBase);
    if (!w) return false;
    aProps.AddText(FromQ(w->windowTitle()));
    return true;
  }
  bool SetProperties(QObject* aBase, const TDetailedTranslationItem& aItem) override {
    QWidget* w = Form(aBase);
    if (!w) return false;
    if (aItem.Has(iptText)) w->setWindowTitle(ToQ(aItem.fText));
    return true;
  }
};

// Covers the buttons that are not on a toolbar. What is read depends on the kind: check boxes give
// a reduced width, radio buttons no size, and tool buttons bound to an action only what differs
// from that action.
class TControlHandlerButton : public TLocalizationHandler {
 public:
  using TLocalizationHandler::TLocalizationHandler;
  bool AddProperties(QObject* aBase, TLocalizationProperties& aProps) override {
    auto* b = qobject_cast<QAbstractButton*>(aBase);
    // Returning true here would end the dispatcher's walk before the toolbar handlers at priority
    // 800 are asked.
    if (!b || OnToolbar(b)) return false;
    const std::string text = FromQ(b->text()), hint = FromQ(b->toolTip());
    if (qobject_cast<QCheckBox*>(b)) {
      const double scale = ScaleOf(b);
      // The 18 is in 96-dpi units, so it is scaled to pixels before the subtraction. At scale 1.5
      // a check box 177 pixels wide gives 177 - 27 = 150, which AddSize stores as 100.
      aProps.AddSize(scale, b->width() - 18 * scale, b->height());
      aProps.AddText(text);
      aProps.AddHint(hint);
    } else if (qobject_cast<QRadioButton*>(b)) {
      aProps.AddText(text);
      aProps.AddHint(hint);
    } else {
      aProps.AddSize(ScaleOf(b), b->width(), b->height());
      auto* tool = qobject_cast<QToolButton*>(b);
      // Only QToolButton has a default action; for push buttons this stays null and the unbound
      // branch below applies.
      const QAction* action = tool ? tool->defaultAction() : nullptr;
      if (action == nullptr) {
        // The width is compared in pixels, without scaling: a button 22 wide contributes only its
        // hint, one 23 wide its text as well.
        if (b->width() > 22) aProps.AddText(text);
        aProps.AddHint(hint);
      } else {
        // A text or hint equal to the action's belongs to the action, which TControlHandlerAction
        // reads; collecting it here would list it twice.
        if (b->width() > 22 && text != FromQ(action->text())) aProps.AddText(text);
        if (hint != FromQ(action->toolTip())) aProps.AddHint(hint);
      }
    }
    return true;
  }
  bool SetProperties(QObject* aBase, const TDetailedTranslationItem& aItem) override {
    auto* b = qobject_cast<QAbstractButton*>(aBase);
    if (!b || OnToolbar(b)) return false;
    if (aItem.Has(iptText)) b->setText(ToQ(aItem.fText));
    SetHint(b, aItem);
    return true;
  }
};

class TControlHandlerLabel : public TLocalizationHandler {
 public:
  using TLocalizationHandler::TLocalizationHandler;
  bool AddProperties(QObject* aBase, TLocalizationProperties& aProps) override {
    auto* l = qobject_cast<QLabel*>(aBase);
    // As with buttons, a label on a toolbar is declined so that the walk reaches
    // TControlHandlerToolbarText.
    if (!l || OnToolbar(l)) return false;
    // A label with a fixed width does not size itself to its text.
    if (l->minimumWidth() == l->maximumWidth()) aProps.AddSize(ScaleOf(l), l->width(), l->height());
    if (l->wordWrap()) aProps.AddWordWrap();
    aProps.AddText(FromQ(l->text()));
    aProps.AddHint(FromQ(l->toolTip()));
    return true;
  }
  bool SetProperties(QObject* aBase, const TDetailedTranslationItem& aItem) override {
    auto* l = qobject_cast<QLabel*>(aBase);
    if (!l || OnToolbar(l)) return false;
    if (aItem.Has(iptText)) l->setText(ToQ(aItem.fText));
    SetHint(l, aItem);
    return true;
  }
};

// Group boxes and tab pages. This handler stands before the edit, combo and list handlers of equal
// priority, so an edit or list that is itself a tab page is claimed here: its tab text is handled,
// not its own properties.
class TControlHandlerBasic : public TLocalizationHandler {
 public:
  using TLocalizationHandler::TLocalizationHandler;
  // The tab widget of a tab page, and the page's index.
  static QTabWidget* TabOf(QObject* aBase, int& aIndex) {
    // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
    // grandparent. Each cast gives null when the chain does not fit, and indexOf gives -1 for a
    // widget that is not a page, so a non-null result always comes with a usable index.
    auto* page = qobject_cast<QWidget*>(aBase);
    auto* stack = page ? qobject_cast<QStackedWidget*>(page->parentWidget()) : nullptr;
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    aIndex = tabs ? tabs->indexOf(page) : -1;
    return aIndex >= 0 ? tabs : nullptr;
  }
  static QGroupBox* Box(QObject* aBase) {
    auto* g = qobject_cast<QGroupBox*>(aBase);
    // The opposite of TControlHandlerRadioGroup::Group, so a group box passes exactly one of the
    // two tests. An unset property reads as false, which makes it a plain box.
    return (g && !g->property("vmRadioGroup").toBool()) ? g : nullptr;
  }
  bool AddProperties(QObject* aBase, TLocalizationProperties& aProps) override {
    int index = -1;
    // Tested before TabOf, so a group box used directly as a tab page is handled by its title, not
    // by its tab text.
    if (QGroupBox* g = Box(aBase)) {
      aProps.AddText(FromQ(g->title()));
      aProps.AddHint(FromQ(g->toolTip()));
      return true;
    }
    if (QTabWidget* tabs = TabOf(aBase, index)) {
      aProps.AddText(FromQ(tabs->tabText(index)));
      aProps.AddHint(FromQ(tabs->tabToolTip(index)));
      return true;
    }
    return false;
  }
  bool SetProperties(QObject* aBase, const TDetailedTranslationItem& aItem) override {
    int index = -1;
    if (QGroupBox* g = Box(aBase)) {
      if (aItem.Has(iptText)) g->setTitle(ToQ(aItem.fText));
      SetHint(g, aItem);
      return true;
    }
    if (QTabWidget* tabs = TabOf(aBase, index)) {
      if (aItem.Has(iptText)) tabs->setTabText(index, ToQ(aItem.fText));
      // SetHint would set the tool tip of the page widget; the tip of a tab is kept by the tab
      // widget under the page's index.
      if (aItem.Has(iptHint)) tabs->setTabToolTip(index, ToQ(aItem.fHint));
      return true;
    }
    return false;
  }
};

// Reading takes the placeholder and tool tip but not the content, so what was typed into an edit
// is not collected. Writing does replace the content when the item has a text.
class TControlHandlerEdit : public TLocalizationHandler {
 public:
  using TLocalizationHandler::TLocalizationHandler;
  bool AddProperties(QObject* aBase, TLocalizationProperties& aProps) override {
    if (auto* e = qobject_cast<QLineEdit*>(aBase)) {
      aProps.AddTextPrompt(FromQ(e->placeholderText()));
      aProps.AddHint(FromQ(e->toolTip()));
      return true;
    }
    if (auto* e = qobject_cast<QTextEdit*>(aBase)) {
      aProps.AddTextPrompt(FromQ(e->placeholderText()));
      aProps.AddHint(FromQ(e->toolTip()));
      return true;
    }
    if (auto* e = qobject_cast<QPlainTextEdit*>(aBase)) {
      aProps.AddTextPrompt(FromQ(e->placeholderText()));
      aProps.AddHint(FromQ(e->toolTip()));
      return true;
    }
    return false;
  }
  // The edit classes have no common base with setPlaceholderText, so the shared part is a template
  // over the concrete class.
  template <class E>
  static void Apply(E* aEdit, const TDetailedTranslationItem& aItem) {
    if (aItem.Has(iptTextPrompt)) aEdit->setPlaceholderText(ToQ(aItem.fTextPrompt));
    SetHint(aEdit, aItem);
  }
  bool SetProperties(QObject* aBase, const TDetailedTranslationItem& aItem) override {
    if (auto* e = qobject_cast<QLineEdit*>(aBase)) {
      if (aItem.Has(iptText)) e->setText(ToQ(aItem.fText));
      Apply(e, aItem);
      return true;
    }
    if (auto* e = qobject_cast<QTextEdit*>(aBase)) {
      // setPlainText takes the text literally, while QTextEdit::setText would guess whether it is
      // rich text.
      if (aItem.Has(iptText)) e->setPlainText(ToQ(aItem.fText));
      Apply(e, aItem);
      return true;
    }
    if (auto* e = qobject_cast<QPlainTextEdit*>(aBase)) {
      if (aItem.Has(iptText)) e->setPlainText(ToQ(aItem.fText));
      Apply(e, aItem);
      return true;
    }
    return false;
  }
};

class TControlHandlerCombo : public TLocalizationHandler {
 public:
  using TLocalizationHandler::TLocalizationHandler;
  bool AddProperties(QObject* aBase, TLocalizationProperties& aProps) override {
    auto* c = qobject_cast<QComboBox*>(aBase);
    if (!c) return false;
    aProps.AddHint(FromQ(c->toolTip()));
    aProps.AddTextPrompt(FromQ(c->placeholderText()));
    std::vector<std::string> items;
    for (int i = 0; i < c->count(); ++i) items.push_back(FromQ(c->itemText(i)));
    // Sets the iptItems bit even for an empty combo box, unlike repeated AddItem calls, which set
    // it only once there is an item.
    aProps.AddItems(items);
    return true;
  }
  bool SetProperties(QObject* aBase, const TDetailedTranslationItem& aItem) override {
    auto* c = qobject_cast<QComboBox*>(aBase);
    if (!c) return false;
    if (aItem.Has(iptTextPrompt)) c->setPlaceholderText(ToQ(aItem.fTextPrompt));
    SetHint(c, aItem);
    // ReplaceList makes the same count check; doing it here as well avoids blocking signals and
    // resetting the index when nothing will be replaced.
    if (aItem.Has(iptItems) && c->count() == static_cast<int>(aItem.fItems.size())) {
      // Changing the text of the current entry and setting the index can emit change signals,
      // which connected code would take for a user's choice. The blocker lasts to the end of this
      // block and so covers the restored index too.
      const QSignalBlocker block(c);
      const int selected = c->currentIndex();
      ReplaceList(c->count(), aItem.fItems, [c](int i, const QString& s) { c->setItemText(i, s); });
      // An index of -1 means that nothing was selected, and it is left so.
      if (selected >= 0) c->setCurrentIndex(selected);
    }
    return true;
  }
};

class TControlHandlerRadioGroup : public TLocalizationHandler {
 public:
  using TLocalizationHandler::TLocalizationHandler;
  static QGroupBox* Group(QObject* aBase) {
    auto* g = qobject_cast<QGroupBox*>(aBase);
    return (g && g->property("vmRadioGroup").toBool()) ? g : nullptr;
  }
  static QList<QRadioButton*> Buttons(QGroupBox* aGroup) {
    // Direct children only, so the buttons of a nested group are not mixed in. Reading and writing
    // both go through this list, and its order decides which text belongs to which button.
    return aGroup->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
  }
  bool AddProperties(QObject* aBase, TLocalizationProperties& aProps) override {
    QGroupBox* g = Group(aBase);
    if (!g) return false;
    aProps.AddText(FromQ(g->title()));
    aProps.AddHint(FromQ(g->toolTip()));
    std::vector<std::string> items;
    for (QRadioButton* b : Buttons(g)) items.push_back(FromQ(b->text()));
    aProps.AddItems(items);
    return true;
  }
  bool SetProperties(QObject* aBase, const TDetailedTranslationItem& aItem) override {
    QGroupBox* g = Group(aBase);
    if (!g) return false;
    if (aItem.Has(iptText)) g->setTitle(ToQ(aItem.fText));
    SetHint(g, aItem);
    if (aItem.Has(iptItems)) {
      const QList<QRadioButton*> buttons = Buttons(g);
      ReplaceList(static_cast<int>(buttons.size()), aItem.fItems, [&](int i, const QString& s) { buttons[i]->setText(s); });
    }
    return true;
  }
};

// Actions are QObjects but not widgets, so SetHint cannot serve them and the tool tip is set on
// the action directly.
class TControlHandlerAction : public TLocalizationHandler {
 public:
  using TLocalizationHandler::TLocalizationHandler;
  bool AddProperties(QObject* aBase, TLocalizationProperties& aProps) override {
    auto* a = qobject_cast<QAction*>(aBase);
    if (!a) return false;
    if (a->isSeparator()) return true;  // separators are never collected
    aProps.AddText(FromQ(a->text()));
    // Qt derives a tool tip from the text when none was set; only a set one is a hint.
    if (a->toolTip() != a->iconText()) aProps.AddHint(FromQ(a->toolTip()));
    return true;
  }
  bool SetProperties(QObject* aBase, const TDetailedTranslationItem& aItem) override {
    auto* a = qobject_cast<QAction*>(aBase);
    if (!a) return false;
    if (aItem.Has(iptText)) a->setText(ToQ(aItem.fText));
    if (aItem.Has(iptHint)) a->setToolTip(ToQ(aItem.fHint));
    return true;
  }
};

// Claims the item-based widgets ahead of TControlHandlerItemView, whose casts they would pass too.
// Trees give header and item texts, lists give item texts, and tables give header texts but no
// cell contents.
class TControlHandlerListView : public TLocalizationHandler {
 public:
  using TLocalizationHandler::TLocalizationHandler;
  bool AddProperties(QObject* aBase, TLocalizationProperties& aProps) override {
    if (auto* t = qobject_cast<QTreeWidget*>(aBase)) {
      aProps.AddHint(FromQ(t->toolTip()));
      if (!t->isHeaderHidden()) {
        for (int i = 0; i < t->columnCount(); ++i) aProps.AddColumn(FromQ(t->headerItem()->text(i)));
      }
      // Only top-level items and only their first column are read; SetProperties writes the same
      // places, so both sides count alike.
      for (int i = 0; i < t->topLevelItemCount(); ++i) aProps.AddItem(FromQ(t->topLevelItem(i)->text(0)));
      return true;
    }
    if (auto* l = qobject_cast<QListWidget*>(aBase)) {
      aProps.AddHint(FromQ(l->toolTip()));
      for (int i = 0; i < l->count(); ++i) aProps.AddItem(FromQ(l->item(i)->text()));
      return true;
    }
    if (auto* t = qobject_cast<QTableWidget*>(aBase)) {
      aProps.AddHint(FromQ(t->toolTip()));
      for (int i = 0; i < t->columnCount(); ++i) {
        const QTableWidgetItem* h = t->horizontalHeaderItem(i);
        // A column without a header item still adds an empty text. Skipping it would shift the
        // later texts and make the count differ from columnCount, which ReplaceList requires to
        // match.
        aProps.AddColumn(h ? FromQ(h->text()) : std::string());
      }
      return true;
    }
    return false;
  }
  bool SetProperties(QObject* aBase, const TDetailedTranslationItem& aItem) override {
    if (auto* t = qobject_cast<QTreeWidget*>(aBase)) {
      SetHint(t, aItem);
      if (aItem.Has(iptColumns) && !t->isHeaderHidden()) {
        ReplaceList(t->columnCount(), aItem.fColumns, [t](int i, const QString& s) { t->headerItem()->setText(i, s); });
      }
      if (aItem.Has(iptItems)) {
        ReplaceList(t->topLevelItemCount(), aItem.fItems, [t](int i, const QString& s) { t->topLevelItem(i)->setText(0, s); });
      }
      return true;
    }
    if (auto* l = qobject_cast<QListWidget*>(aBase)) {
      SetHint(l, aItem);
      if (aItem.Has(iptItems)) ReplaceList(l->count(), aItem.fItems, [l](int i, const QString& s) { l->item(i)->setText(s); });
      return true;
    }
    if (auto* t = qobject_cast<QTableWidget*>(aBase)) {
      SetHint(t, aItem);
      if (aItem.Has(iptColumns)) {
        // The table takes ownership of each new header item and deletes the one it replaces.
        // Creating items also serves the columns that had none.
        ReplaceList(t->columnCount(), aItem.fColumns,
                    [t](int i, const QString& s) { t->setHorizontalHeaderItem(i, new QTableWidgetItem(s)); });
      }
      return true;
    }
    return false;
  }
};

class TControlHandlerMenu : public TLocalizationHandler {
 public:
  using TLocalizationHandler::TLocalizationHandler;
  bool AddProperties(QObject* aBase, TLocalizationProperties& aProps) override {
    auto* m = qobject_cast<QMenu*>(aBase);
    if (!m) return false;
    aProps.AddText(FromQ(m->title()));
    aProps.AddHint(FromQ(m->toolTip()));
    return true;
  }
  bool SetProperties(QObject* aBase, const TDetailedTranslationItem& aItem) override {
    auto* m = qobject_cast<QMenu*>(aBase);
    if (!m) return false;
    if (aItem.Has(iptText)) m->setTitle(ToQ(aItem.fText));
    SetHint(m, aItem);
    return true;
  }
};

// Guards the handler list (registration may happen on any thread; use is on the main thread).
std::recursive_mutex gHandlersLock;
// Null until Handlers() first runs. The lock is recursive because the public methods take it and
// then call Handlers(), which takes it again.
std::vector<std::unique_ptr<TLocalizationHandler>>* gHandlers = nullptr;

// Stable, so handlers of equal priority keep the order in which they were added. Handlers() must
// have run before, as gHandlers is dereferenced.
void SortHandlers() {
  std::stable_sort(gHandlers->begin(), gHandlers->end(),
                   [](const auto& a, const auto& b) { return a->Priority() < b->Priority(); });
}

// The inner lock covers only the creation. The returned reference outlives it, so callers that
// read or change the list hold the lock themselves.
std::vector<std::unique_ptr<TLocalizationHandler>>& Handlers() {
  std::lock_guard<std::recursive_mutex> guard(gHandlersLock);
  if (gHandlers == nullptr) {
    static std::vector<std::unique_ptr<TLocalizationHandler>> list;
    gHandlers = &list;
    // All have the same priority, so this order is the order of asking. It decides which handler
    // wins when an object fits two of them, as a list used directly as a tab page does.
    list.push_back(std::make_unique<TControlHandlerForm>(500));
    list.push_back(std::make_unique<TControlHandlerButton>(500));
    list.push_back(std::make_unique<TControlHandlerLabel>(500));
    list.push_back(std::make_unique<TControlHandlerBasic>(500));
    list.push_back(std::make_unique<TControlHandlerEdit>(500));
    list.push_back(std::make_unique<TControlHandlerCombo>(500));
    list.push_back(std::make_unique<TControlHandlerRadioGroup>(500));
    list.push_back(std::make_unique<TControlHandlerAction>(500));
    list.push_back(std::make_unique<TControlHandlerListView>(500));
    list.push_back(std::make_unique<TControlHandlerMenu>(500));
  }
  return *gHandlers;
}

}  // namespace

// aScaleFactor must not be zero. 125 pixels at 1.25 give 100; 101 pixels at 2.0 give 50.5, stored
// as 50, and 103 give 51.5, stored as 52.
void TLocalizationProperties::AddSize(double aScaleFactor, double aWidth, double aHeight) {
  fWidth = static_cast<int32_t>(std::nearbyint(aWidth / aScaleFactor));
  fHeight = static_cast<int32_t>(std::nearbyint(aHeight / aScaleFactor));
  fFound |= iptSize;
}
// A refused text changes neither the field nor the bit, so callers can pass whatever the widget
// shows and later test Has(iptText).
void TLocalizationProperties::AddText(const std::string& aText) {
  if (!Translatable(aText)) return;
  fText = aText;
  fFound |= iptText;
}
void TLocalizationProperties::AddTextPrompt(const std::string& aText) {
  if (!Translatable(aText)) return;
  fTextPrompt = aText;
  fFound |= iptTextPrompt;
}
void TLocalizationProperties::AddHint(const std::string& aHint) {
  if (!Translatable(aHint)) return;
  fHint = aHint;
  fFound |= iptHint;
}
// Replaces what was collected so far, whereas AddItem appends. Entries are not filtered, because
// translations are matched to them by position and dropping one would shift the rest.
void TLocalizationProperties::AddItems(const std::vector<std::string>& aItems) {
  fItems = aItems;
  fFound |= iptItems;
}
void TLocalizationProperties::AddItem(const std::string& aText) {
  fItems.push_back(aText);
  fFound |= iptItems;
}
void TLocalizationProperties::AddColumn(const std::string& aText) {
  fColumns.push_back(aText);
  fFound |= iptColumns;
}

// The base versions claim nothing, so a handler that overrides only one direction lets the walk go
// on in the other.
bool TLocalizationHandler::AddProperties(QObject*, TLocalizationProperties&) { return false; }
bool TLocalizationHandler::SetProperties(QObject*, const TDetailedTranslationItem&) { return false; }

// The list takes ownership of aHandler, which must not be null, as sorting reads its priority.
// Handlers() creates the standard handlers first, so an added handler of priority 500 comes after
// them, while a lower priority goes in front and can claim objects before them.
void TLocalizationHandlers::AddHandler(std::unique_ptr<TLocalizationHandler> aHandler) {
  std::lock_guard<std::recursive_mutex> guard(gHandlersLock);
  Handlers().push_back(std::move(aHandler));
  SortHandlers();
}

// Compares addresses, so an unknown pointer removes nothing. The handler is destroyed here and the
// caller's pointer is dead afterwards. It must not be called from within a handler: the recursive
// lock would let it through and the erase would invalidate the running loop.
void TLocalizationHandlers::RemoveHandler(const TLocalizationHandler* aHandler) {
  std::lock_guard<std::recursive_mutex> guard(gHandlersLock);
  auto& list = Handlers();
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& h) { return h.get() == aHandler; }), list.end());
}

// Creates the list if need be, so the first call counts the ten standard handlers.
size_t TLocalizationHandlers::Count() {
  std::lock_guard<std::recursive_mutex> guard(gHandlersLock);
  return Handlers().size();
}

// The lock is held while the handler works, including any slots that its setters trigger directly.
bool TLocalizationHandlers::SetProperties(QObject* aBase, const TDetailedTranslationItem& aTranslation) {
  std::lock_guard<std::recursive_mutex> guard(gHandlersLock);
  for (const auto& h : Handlers()) {
    if (h->SetProperties(aBase, aTranslation)) return true;
  }
  return false;
}

bool TLocalizationHandlers::AddProperties(QObject* aBase, TLocalizationProperties& aProperties) {
  std::lock_guard<std::recursive_mutex> guard(gHandlersLock);
  // aProperties is not reset between handlers, so a handler must add nothing before it returns
  // false, or its values would mix with those of the responsible one.
  for (const auto& h : Handlers()) {
    if (h->AddProperties(aBase, aProperties)) return true;
  }
  return false;
}

}  // namespace vm::app
