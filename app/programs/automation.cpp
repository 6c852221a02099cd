/*
 * Lets an outside test client drive the running program over a local socket, one compact JSON
 * object per line in each direction. StartAutomation opens the socket when VELMORA_AUTOMATION
 * names one; from then on an application-wide event filter and the two Automation... functions
 * send events, which are also kept for clients that connect later. A request passes from Serve to
 * Handle, which looks up windows, widgets or actions and answers at once. Most commands that
 * change something check their arguments first and leave the change to a queued step, so "ok" then
 * means accepted, not done. Further requests wait until that step has begun, so a client can send
 * a series without pausing. Windows and widgets are held through QPointer across the event loop
 * because a step may destroy them.
 */
#include "app/programs/automation.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "common/utils/exceptionhandler.h"
#include "common/utils/watchdog.h"
#include "platform/paths.h"

namespace vm::app {

namespace {

// Dynamic property that carries a window's number, so the number lives and dies with the widget
// and no table has to be kept in step.
constexpr const char* kIdProperty = "velmoraAutomationId";
constexpr int kMaxBacklog = 5000;  // events kept for a connection that comes later
constexpr int kMaxRows = 20000;    // rows of an item view in one answer

// A caption as the user reads it: mnemonics ('&') and a tab-separated shortcut left out.
QString Plain(const QString& aCaption) {
  // A '&' is dropped and the character after it is taken as it stands, which turns a doubled '&'
  // into a single one: "Save && &Exit\tCtrl+Q" gives "Save & Exit". A lone '&' at the very end has
  // nothing to mark and stays.
  QString text;
  const QString caption = aCaption.section('\t', 0, 0);
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    text += caption[i];
  }
  return text;
}

// A path segment compared without a trailing ellipsis.
QString Segment(QString aText) {
  // Trimmed before and after the cut, so "Open ..." and "Open" compare equal. Both spellings of
  // the ellipsis count, three dots or the single character.
  aText = aText.trimmed();
  if (aText.endsWith("...")) aText.chop(3);
  else if (aText.endsWith(QChar(0x2026))) aText.chop(1);
  return aText.trimmed();
}

// Compares the paths segment by segment, with case: "File/Open..." equals "File/Open" but not
// "file/open". A caption that itself holds a '/' is split on both sides alike, so it still matches
// when the client repeats it as listed.
bool SamePath(const QString& aPath, const QString& aWanted) {
  const QStringList a = aPath.split('/'), b = aWanted.split('/');
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (Segment(a[i]) != Segment(b[i])) return false;
  return true;
}

// Labels may hold HTML; a client gets the words without the tags, and text that does not look like
// HTML is passed on unchanged.
QString PlainText(const QString& aText) {
  return Qt::mightBeRichText(aText) ? QTextDocumentFragment::fromHtml(aText).toPlainText() : aText;
}

// Popups and tool tips are windows to Qt as well. They are left out here, so an opened menu or a
// combo box's list neither appears among the windows nor raises events.
bool IsListedWindow(const QWidget* aWidget) {
  if (!aWidget->isWindow()) return false;
  switch (aWidget->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
    case Qt::SplashScreen: return true;
    default: return false;
  }
}

// Numbers are handed out from 1 on first request and are not used again within the process, so a
// client may keep one and cannot reach a later window with it by mistake.
int IdOf(QWidget* aWindow) {
  static int next = 0;
  QVariant id = aWindow->property(kIdProperty);
  if (!id.isValid()) {
    id = ++next;
    aWindow->setProperty(kIdProperty, id);
  }
  return id.toInt();
}

std::vector<QWidget*> VisibleWindows() {
  std::vector<QWidget*> windows;
  // The modal dialog on top first, then the active window, then the others.
  const auto add = [&](QWidget* aWindow) {
    if (aWindow && aWindow->isVisible() && IsListedWindow(aWindow) &&
        std::find(windows.begin(), windows.end(), aWindow) == windows.end())
      windows.push_back(aWindow);
  };
  // The order matters to the callers that take the first window: with a modal dialog open, a
  // request that names no window reaches the dialog before the windows it blocks. The lambda drops
  // null pointers and windows already in the list.
  add(QApplication::activeModalWidget());
  add(QApplication::activeWindow());
  for (QWidget* w : QApplication::topLevelWidgets()) add(w);
  return windows;
}

// A selector is a window number or a string. A string of digits counts as a number too, so "3"
// means window 3 and not a window titled "3". Other strings must equal the object name, the title
// or the class name with its namespace, as in "vm::app::TPrintSettingsForm".
bool WindowMatches(QWidget* aWindow, const QJsonValue& aSelector) {
  if (aSelector.isDouble()) return IdOf(aWindow) == aSelector.toInt();
  const QString s = aSelector.toString();
  bool number = false;
  const int id = s.toInt(&number);
  if (number) return IdOf(aWindow) == id;
  return aWindow->objectName() == s || QString(aWindow->metaObject()->className()) == s || aWindow->windowTitle() == s;
}

// Without a "window" key the result is all visible windows. Commands that must not hit a window by
// accident, such as "close" and "place", therefore test for the key themselves. The order of
// VisibleWindows is kept.
std::vector<QWidget*> SelectedWindows(const QJsonObject& aRequest) {
  std::vector<QWidget*> windows = VisibleWindows();
  if (!aRequest.contains("window")) return windows;
  std::vector<QWidget*> chosen;
  for (QWidget* w : windows)
    if (WindowMatches(w, aRequest["window"])) chosen.push_back(w);
  return chosen;
}

QJsonObject DescribeButton(QAbstractButton* aButton) {
  QJsonObject b;
  b["text"] = Plain(aButton->text());
  b["name"] = aButton->objectName();
  b["class"] = aButton->metaObject()->className();
  b["enabled"] = aButton->isEnabled();
  b["checkable"] = aButton->isCheckable();
  b["checked"] = aButton->isChecked();
  // The key is present for push buttons only; other buttons have no default state.
  if (auto* push = qobject_cast<QPushButton*>(aButton)) b["default"] = push->isDefault();
  return b;
}

QJsonObject DescribeWindow(QWidget* aWindow) {
  QJsonObject o;
  o["id"] = IdOf(aWindow);
  o["class"] = aWindow->metaObject()->className();
  o["name"] = aWindow->objectName();
  o["title"] = aWindow->windowTitle();
  // The window system's window (an X window id on X; none offscreen), so that a test can ask the
  // display what the window manager shows of it.
  o["native"] = QString::number(static_cast<qulonglong>(aWindow->internalWinId()));
  o["modal"] = aWindow->windowModality() != Qt::NonModal;
  o["active"] = aWindow->isActiveWindow();
  o["minimized"] = aWindow->isMinimized();
  o["maximized"] = aWindow->isMaximized();
  // The window this one is kept above (its transient parent), by object name; empty when none.
  QString keptAbove;
  if (const QWindow* handle = aWindow->windowHandle(); handle && handle->transientParent())
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowHandle() == handle->transientParent()) keptAbove = w->objectName().isEmpty() ? QString("?") : w->objectName();
  o["keptAbove"] = keptAbove;
  const QRect r = aWindow->geometry();
  o["geometry"] = QJsonArray{r.x(), r.y(), r.width(), r.height()};
  QJsonArray texts, buttons;
  // findChildren goes through all levels. isVisibleTo asks whether a child would show if the
  // window did, so the pages behind the current tab are left out, while a window that has just
  // been hidden can still be described for its "closed" event.
  for (QWidget* w : aWindow->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(aWindow)) continue;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (!label->text().isEmpty()) texts.append(PlainText(label->text()));
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
      // Only a read-only editor counts as text of the window; what stands in an editable one is
      // fetched with "state".
      if (plain->isReadOnly() && !plain->toPlainText().isEmpty()) texts.append(plain->toPlainText());
    } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
      if (rich->isReadOnly() && !rich->toPlainText().isEmpty()) texts.append(rich->toPlainText());
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      // A button with neither caption nor name would give a client nothing to put into "press".
      if (!button->text().isEmpty() || !button->objectName().isEmpty()) buttons.append(DescribeButton(button));
    }
  }
  o["texts"] = texts;
  o["buttons"] = buttons;
  return o;
}

// The main window's actions, each with the menu paths that lead to it.
struct TFoundActions {
  // In the order found, each action once however many places show it.
  std::vector<QAction*> Actions;
  // Has an entry for each action in Actions, with an empty list for one found only on a tool bar
  // or a widget.
  std::map<QAction*, QStringList> Paths;
  std::map<QAction*, std::vector<QMenu*>> Menus;  // the menus along its first path

  void Add(QAction* aAction, const QString& aPath, const std::vector<QMenu*>& aMenus) {
    if (!aAction || aAction->isSeparator()) return;
    // An action may be offered again by a later pass. It is listed the first time only, and the
    // bare Paths[aAction] below creates its empty entry, without which the later Paths.at() would
    // throw.
    if (!Paths.count(aAction)) {
      Actions.push_back(aAction);
      Paths[aAction];
    }
    if (!aPath.isEmpty()) {
      // Tested before the path is appended, so the menus stored belong to the first path and later
      // paths leave them alone.
      if (Paths[aAction].isEmpty()) Menus[aAction] = aMenus;
      Paths[aAction].append(aPath);
    }
  }
  // aMenus is passed by value, so each submenu extends its own copy and siblings do not see one
  // another's chain. aSeen is shared by the whole collection: it stops a menu that is reachable
  // twice from being listed twice, and a menu that contains itself from recursing without end.
  void WalkMenu(QMenu* aMenu, const QString& aPrefix, std::vector<QMenu*> aMenus, std::set<QMenu*>& aSeen) {
    if (!aMenu || aSeen.count(aMenu)) return;
    aSeen.insert(aMenu);
    aMenus.push_back(aMenu);
    for (QAction* a : aMenu->actions()) {
      if (a->isSeparator()) continue;
      const QString path = aPrefix + "/" + Plain(a->text());
      // An action that opens a submenu is only a step in the path and is not listed itself.
      if (a->menu()) WalkMenu(a->menu(), path, aMenus, aSeen);
      else Add(a, path, aMenus);
    }
  }
};

// Names the first path segment of a menu that hangs in no menu bar: its own title, else the title
// of the panel around it, else its object name. An untitled popup inside a panel titled "&Fonts"
// gives paths starting with "Fonts/".
QString PopupRoot(QMenu* aMenu) {
  if (!Plain(aMenu->title()).isEmpty()) return Plain(aMenu->title());
  for (QWidget* p = aMenu->parentWidget(); p; p = p->parentWidget())
    if (auto* dock = qobject_cast<QDockWidget*>(p)) return Plain(dock->windowTitle());
  return aMenu->objectName();
}

// The passes run from the places that give a path to those that give none. An action met first in
// a menu keeps its path when a tool bar or a widget offers it again, as Add ignores the empty
// path.
TFoundActions CollectActions(QWidget* aWindow) {
  TFoundActions found;
  std::set<QMenu*> seen;
  // menuWidget() is asked because QMainWindow::menuBar() would create an empty bar in a window
  // that has none.
  if (auto* main = qobject_cast<QMainWindow*>(aWindow); main && main->menuWidget()) {
    if (auto* bar = qobject_cast<QMenuBar*>(main->menuWidget())) {
      for (QAction* a : bar->actions()) {
        if (a->menu()) found.WalkMenu(a->menu(), Plain(a->text()), {}, seen);
        else found.Add(a, Plain(a->text()), {});
      }
    }
  }
  // Menu bars placed elsewhere in the window. The main window's own bar turns up here again, and
  // the seen set makes that pass do nothing.
  for (QMenuBar* bar : aWindow->findChildren<QMenuBar*>()) {
    for (QAction* a : bar->actions())
      if (a->menu()) found.WalkMenu(a->menu(), Plain(a->text()), {}, seen);
  }
  for (QMenu* menu : aWindow->findChildren<QMenu*>()) {
    // Submenus are reached through their parents.
    if (menu->menuAction() && !menu->menuAction()->associatedObjects().isEmpty()) {
      bool inMenu = false;
      // Only a link to another QMenu marks a submenu. A menu attached to a tool button or a menu
      // bar is still walked, unless an earlier pass has seen it.
      for (QObject* o : menu->menuAction()->associatedObjects()) inMenu = inMenu || qobject_cast<QMenu*>(o);
      if (inMenu) continue;
    }
    found.WalkMenu(menu, PopupRoot(menu), {}, seen);
  }
  for (QToolBar* bar : aWindow->findChildren<QToolBar*>())
    for (QAction* a : bar->actions()) found.Add(a, {}, {});
  for (QWidget* w : aWindow->findChildren<QWidget*>())
    for (QAction* a : w->actions()) found.Add(a, {}, {});
  for (QAction* a : aWindow->actions()) found.Add(a, {}, {});
  return found;
}

// With a "window" key the first match is taken whatever its kind, so the actions of a dialog can
// be listed too; without it the first QMainWindow in window order is meant.
QWidget* MainWindowOf(const QJsonObject& aRequest) {
  for (QWidget* w : SelectedWindows(aRequest))
    if (aRequest.contains("window") || qobject_cast<QMainWindow*>(w)) return w;
  return nullptr;
}

QJsonObject ItemViewState(QAbstractItemView* aView) {
  QJsonObject o;
  QAbstractItemModel* model = aView->model();
  if (!model) return o;
  // Logical column numbers in the order the user sees them, hidden ones left out. With logical
  // columns 0, 1, 2, column 1 hidden and 2 moved to the front, this holds 2, 0.
  std::vector<int> columns;
  QJsonArray headers, widths;
  auto* tree = qobject_cast<QTreeView*>(aView);
  QHeaderView* header = tree ? tree->header() : nullptr;
  if (auto* table = qobject_cast<QTableView*>(aView)) header = table->horizontalHeader();
  if (header) {
    for (int v = 0; v < header->count(); ++v) {
      const int logical = header->logicalIndex(v);
      if (header->isSectionHidden(logical)) continue;
      columns.push_back(logical);
      headers.append(model->headerData(logical, Qt::Horizontal).toString());
      widths.append(header->sectionSize(logical));
    }
  } else {
    // Views without a header have a single column: the one a list view shows, else column 0.
    // "columns" and "widths" then stay empty.
    columns.push_back(qobject_cast<QListView*>(aView) ? qobject_cast<QListView*>(aView)->modelColumn() : 0);
  }
  o["columns"] = headers;
  o["widths"] = widths;  // of the columns, when the view has a header
  QJsonArray rows;
  // Counts rows over all levels together, so kMaxRows limits the whole answer and not each branch.
  int flat = 0;
  const QModelIndex current = aView->currentIndex();
  // A std::function, because the lambda has to call itself for the child rows.
  std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& aParent, int aDepth) {
    for (int r = 0; r < model->rowCount(aParent) && flat < kMaxRows; ++r) {
      // The first shown cell stands for the row in the "selected" and "shown" tests; column 0
      // steps in when all the columns are hidden.
      const QModelIndex first = model->index(r, columns.empty() ? 0 : columns[0], aParent);
      QJsonArray texts, spoken, cells;
      for (int c : columns) {
        const QModelIndex cell = model->index(r, c, aParent);
        texts.append(cell.data(Qt::DisplayRole).toString());
        // Where the cell lies in the view's own coordinates (as a grab of the view shows it).
        const QRect place = aView->visualRect(cell).translated(aView->viewport()->pos());
        cells.append(QJsonArray{place.x(), place.y(), place.width(), place.height()});
        // What a screen reader says of the cell, where the view tells it more than its text.
        const QVariant accessible = cell.data(Qt::AccessibleTextRole);
        spoken.append(accessible.isValid() ? accessible.toString() : cell.data(Qt::DisplayRole).toString());
      }
      QJsonObject row;
      row["texts"] = texts;
      row["spoken"] = spoken;
      row["cells"] = cells;
      row["depth"] = aDepth;
      row["selected"] = aView->selectionModel() && aView->selectionModel()->isSelected(first);
      // Row and parent are compared instead of the whole index, so the row counts as current
      // whichever of its cells is the current one.
      row["current"] = current.isValid() && current.row() == r && current.parent() == aParent;
      // Whether any of the row lies in the view's visible area (scrolled into view).
      row["shown"] = aView->viewport()->rect().intersects(aView->visualRect(first));
      rows.append(row);
      ++flat;
      // Children hang below column 0, which need not be the first column shown, so the descent
      // cannot use the index above.
      const QModelIndex node = model->index(r, 0, aParent);
      // Collapsed branches are walked as well; their rows are listed with "shown" false. Tables
      // and lists stay on the top level.
      if (tree && model->hasChildren(node)) walk(node, aDepth + 1);
    }
  };
  walk(QModelIndex(), 0);
  o["rows"] = rows;
  return o;
}

// The index of each row in the order ItemViewState lists them.
std::vector<QModelIndex> FlatRows(QAbstractItemView* aView) {
  std::vector<QModelIndex> rows;
  QAbstractItemModel* model = aView->model();
  if (!model) return rows;
  const bool tree = qobject_cast<QTreeView*>(aView) != nullptr;
  // Must visit the rows in the same order and stop at the same limit as ItemViewState, since
  // "select" takes the positions from its list. A tree with A (children A1 and A2) and B gives 0
  // for A, 1 for A1, 2 for A2 and 3 for B.
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& aParent) {
    for (int r = 0; r < model->rowCount(aParent) && static_cast<int>(rows.size()) < kMaxRows; ++r) {
      const QModelIndex node = model->index(r, 0, aParent);
      rows.push_back(node);
      if (tree && model->hasChildren(node)) walk(node);
    }
  };
  walk(QModelIndex());
  return rows;
}

// The casts below are separate tests, not a chain, because a widget can answer to several: a
// double spin box yields "text" through its base class and "value" through its own.
QJsonObject WidgetState(QWidget* aWidget) {
  QJsonObject o;
  o["class"] = aWidget->metaObject()->className();
  o["name"] = aWidget->objectName();
  o["enabled"] = aWidget->isEnabled();
  o["visible"] = aWidget->isVisible();
  // The one of its window that has (or, with the window active, would have) the keyboard focus.
  o["focused"] = aWidget->window()->focusWidget() == aWidget;
  // Where it lies in its window: left, top, width, height.
  const QPoint origin = aWidget->mapTo(aWidget->window(), QPoint(0, 0));
  o["geometry"] = QJsonArray{origin.x(), origin.y(), aWidget->width(), aWidget->height()};
  if (aWidget->isWindow() || qobject_cast<QDockWidget*>(aWidget)) o["title"] = aWidget->windowTitle();
  if (auto* box = qobject_cast<QGroupBox*>(aWidget)) o["title"] = Plain(box->title());
  if (auto* label = qobject_cast<QLabel*>(aWidget)) o["text"] = PlainText(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(aWidget)) {
    o["text"] = Plain(button->text());
    o["checkable"] = button->isCheckable();
    o["checked"] = button->isChecked();
  }
  if (auto* edit = qobject_cast<QLineEdit*>(aWidget)) {
    o["text"] = edit->text();
    o["selectedText"] = edit->selectedText();
  }
  if (auto* plain = qobject_cast<QPlainTextEdit*>(aWidget)) o["text"] = plain->toPlainText();
  if (auto* rich = qobject_cast<QTextEdit*>(aWidget)) o["text"] = rich->toPlainText();
  if (auto* combo = qobject_cast<QComboBox*>(aWidget)) {
    o["current"] = combo->currentText();
    o["index"] = combo->currentIndex();
    if (const QLineEdit* edit = combo->lineEdit()) o["selectedText"] = edit->selectedText();
    QJsonArray items;
    for (int i = 0; i < combo->count(); ++i) items.append(combo->itemText(i));
    o["items"] = items;
  }
  // The text as shown, with any prefix and suffix; "value" holds the bare number.
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(aWidget)) o["text"] = spin->text();
  if (auto* spin = qobject_cast<QSpinBox*>(aWidget)) o["value"] = spin->value();
  if (auto* spin = qobject_cast<QDoubleSpinBox*>(aWidget)) o["value"] = spin->value();
  if (auto* slider = qobject_cast<QAbstractSlider*>(aWidget)) {
    o["value"] = slider->value();
    o["minimum"] = slider->minimum();
    o["maximum"] = slider->maximum();
  }
  if (auto* tabs = qobject_cast<QTabWidget*>(aWidget)) {
    o["current"] = Plain(tabs->tabText(tabs->currentIndex()));
    QJsonArray items;
    for (int i = 0; i < tabs->count(); ++i) items.append(Plain(tabs->tabText(i)));
    o["items"] = items;
  }
  if (auto* view = qobject_cast<QAbstractItemView*>(aWidget)) {
    const QJsonObject rows = ItemViewState(view);
    // The view's columns and rows are put beside the general keys and not into an object of their
    // own.
    for (auto it = rows.begin(); it != rows.end(); ++it) o[it.key()] = it.value();
  }
  return o;
}

// The window of aWidget made the active one, as a user's click or typing into it makes it on a
// desktop: its widgets then have the keyboard focus they are given.
void ActivateWindowOf(QWidget* aWidget) {
  QWidget* window = aWidget->window();
  // Nothing is sent to a window that is already active, so its focus stays as it is.
  if (window->isActiveWindow()) return;
  // activateWindow only asks the window system, which may answer later or not at all.
  // setActiveWindow makes Qt treat the window as active at once, which the callers need because
  // they set the focus or send input right afterwards.
  window->activateWindow();
  QApplication::setActiveWindow(window);
}

// A user's click on a row of an item view (with Ctrl for the rows after the first).
void ClickRow(QAbstractItemView* aView, const QModelIndex& aIndex, bool aAdd, bool aDouble) {
  if (auto* tree = qobject_cast<QTreeView*>(aView)) {
    // A row below a collapsed parent has no place on the screen, so every ancestor is opened
    // before its rectangle is asked for.
    for (QModelIndex p = aIndex.parent(); p.isValid(); p = p.parent()) tree->expand(p);
  }
  // A view on a panel behind another one's tab: the user brings its panel to the front first.
  if (!aView->isVisible())
    for (QWidget* w = aView->parentWidget(); w; w = w->parentWidget())
      if (auto* dock = qobject_cast<QDockWidget*>(w)) {
        // A closed panel is left closed; the row is then selected below without mouse events. The
        // search ends at the innermost panel around the view.
        if (!dock->isHidden()) dock->raise();
        break;
      }
  // Scrolling comes before visualRect, whose answer depends on the scroll position.
  aView->scrollTo(aIndex);
  const QRect rect = aView->visualRect(aIndex);
  QWidget* viewport = aView->viewport();
  if (!aView->isVisible() || !rect.isValid() || !viewport->rect().intersects(rect)) {
    // Not on the screen: selected as the click would select it.
    if (aView->selectionModel()) {
      aView->selectionModel()->setCurrentIndex(
          aIndex, (aAdd ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) | QItemSelectionModel::Rows);
    }
    // Without mouse events the view would not raise this signal itself.
    if (aDouble) emit aView->doubleClicked(aIndex);
    return;
  }
  // As a user's click does: its window becomes the active one, and the view takes the focus when
  // its policy takes it by click (panels that follow only the focused view's current row see it).
  ActivateWindowOf(aView);
  if (aView->focusPolicy() & Qt::ClickFocus) aView->setFocus(Qt::MouseFocusReason);
  const QPointF local = rect.center();
  const QPointF global = viewport->mapToGlobal(local.toPoint());
  // Ctrl adds the row to an extended selection, where a plain click would drop the rows clicked
  // before.
  const Qt::KeyboardModifiers modifiers = aAdd ? Qt::ControlModifier : Qt::NoModifier;
  const auto send = [&](QEvent::Type aType, Qt::MouseButtons aButtons) {
    QMouseEvent event(aType, local, global, Qt::LeftButton, aButtons, modifiers);
    QApplication::sendEvent(viewport, &event);
  };
  // Sent to the viewport, which receives an item view's mouse input and whose coordinates
  // visualRect uses. A double click follows as a complete first click, then the double-click press
  // and its release, the order in which a real one arrives.
  send(QEvent::MouseButtonPress, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, Qt::NoButton);
  if (aDouble) {
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
  }
}

// Numbers other than 0 and the four words below, in any case, mean true. A missing key, null or
// any other word means false.
bool ToBool(const QJsonValue& aValue) {
  if (aValue.isBool()) return aValue.toBool();
  if (aValue.isDouble()) return aValue.toDouble() != 0;
  const QString s = aValue.toString().toLower();
  return s == "true" || s == "1" || s == "yes" || s == "on";
}

// A number is written with up to six significant digits: 18 gives "18" and 0.5 gives "0.5". A
// longer value that must arrive digit for digit is sent as a string. Null, arrays and objects give
// an empty text.
QString ToText(const QJsonValue& aValue) {
  if (aValue.isString()) return aValue.toString();
  if (aValue.isDouble()) return QString::number(aValue.toDouble());
  if (aValue.isBool()) return aValue.toBool() ? "true" : "false";
  return {};
}

class TAutomationServer final : public QObject {
 public:
  bool Listen(const QString& aPath, std::string& aError) {
    // Has to precede listen(), which creates the socket with these access rights: only the user
    // who runs the program may connect.
    fServer.setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left behind by a process that crashed would make listen() fail.
    QLocalServer::removeServer(aPath);
    if (!fServer.listen(aPath)) {
      aError = "cannot listen on " + aPath.toStdString() + ": " + fServer.errorString().toStdString();
      return false;
    }
    connect(&fServer, &QLocalServer::newConnection, this, [this] {
      while (QLocalSocket* socket = fServer.nextPendingConnection()) Accept(socket);
    });
    // Installed only once the socket listens, so a failed start leaves no filter behind. On the
    // application object it sees the events of the widgets in all windows. A QApplication must
    // exist by now.
    qApp->installEventFilter(this);
    return true;
  }
  ~TAutomationServer() override {
    // The server is held by a global and may be destroyed after the application object, when there
    // is no filter left to remove.
    if (qApp) qApp->removeEventFilter(this);
    // The sockets are children of fServer and close when it goes, after fClients has already been
    // destroyed. Without this their disconnected handler would run and touch that vector.
    for (QLocalSocket* s : fClients) s->disconnect(this);
    fServer.close();
  }

  void Emit(const QString& aKind, QJsonObject aFields) {
    // The "event" key tells events from answers, which carry "ok"; both share the one stream.
    aFields["event"] = aKind;
    const QByteArray line = QJsonDocument(aFields).toJson(QJsonDocument::Compact) + "\n";
    // Stored whether or not a client is connected, so that one connecting late still learns what
    // happened during the start.
    fBacklog.push_back(line);
    // The oldest event gives way: the 5001st pushes out the first.
    if (static_cast<int>(fBacklog.size()) > kMaxBacklog) fBacklog.erase(fBacklog.begin());
    for (QLocalSocket* s : fClients) Write(s, line);
  }

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override {
    const QEvent::Type type = aEvent->type();
    // Spontaneous events come from the window system, for example when the user minimises a
    // window, and are not reported: only the program's own showing and hiding counts. The
    // isWidgetType test is what makes the cast below valid.
    if ((type == QEvent::Show || type == QEvent::Hide) && aWatched->isWidgetType() && !aEvent->spontaneous()) {
      auto* widget = static_cast<QWidget*>(aWatched);
      if (IsListedWindow(widget)) {
        if (type == QEvent::Show) {
          // Described once the event loop runs again, when the window has its contents.
          QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(widget)] {
            // The window may have been closed or destroyed before the timer fires. Then no "shown"
            // is sent, although "closed" may already have been.
            if (window && window->isVisible()) Emit("shown", {{"window", DescribeWindow(window)}});
          });
        } else {
          // Described at once, unlike "shown", because the widget may be destroyed as soon as the
          // event is over.
          Emit("closed", {{"window", DescribeWindow(widget)}});
        }
      }
    }
    // The filter only watches; the event goes on to its receiver.
    return QObject::eventFilter(aWatched, aEvent);
  }

 private:
  void Accept(QLocalSocket* aSocket) {
    fClients.push_back(aSocket);
    connect(aSocket, &QLocalSocket::readyRead, this, [this, aSocket] { Serve(aSocket); });
    connect(aSocket, &QLocalSocket::disconnected, this, [this, aSocket] {
      fClients.erase(std::remove(fClients.begin(), fClients.end(), aSocket), fClients.end());
      // Not deleted directly, as the socket is still in the middle of emitting this signal.
      aSocket->deleteLater();
    });
    // Each new connection gets the whole backlog before its first answer, so a client that
    // reconnects sees the same events again.
    for (const QByteArray& line : fBacklog) Write(aSocket, line);
  }

  static void Write(QLocalSocket* aSocket, const QByteArray& aLine) {
    aSocket->write(aLine);
    aSocket->flush();
  }

  // Answers the complete lines received so far. A partial line stays in the socket's buffer until
  // the rest arrives and readyRead comes again.
  void Serve(QLocalSocket* aSocket) {
    // A queued step that has not begun yet goes first.
    if (fPending > 0) {
      QTimer::singleShot(0, this, [this, socket = QPointer<QLocalSocket>(aSocket)] {
        if (socket) Serve(socket);
      });
      return;
    }
    while (aSocket->canReadLine()) {
      const QByteArray line = aSocket->readLine().trimmed();
      // A blank line is skipped and gets no answer.
      if (line.isEmpty()) continue;
      QJsonParseError error;
      const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
      QJsonObject answer;
      if (!doc.isObject()) {
        answer = {{"ok", false}, {"error", "not a JSON object: " + error.errorString()}};
      } else {
        const QJsonObject request = doc.object();
        answer = Handle(request);
        // The client's own number is returned, so it can match answers to requests among the
        // events in between.
        answer["id"] = request["id"];
      }
      Write(aSocket, QJsonDocument(answer).toJson(QJsonDocument::Compact) + "\n");
      // Lines already in the buffer raise no new readyRead. Calling Serve again while a step is
      // pending only sets the timer that comes back for them; with nothing buffered, the next
      // readyRead is enough.
      if (fPending > 0) {
        // What follows waits until the step has begun.
        if (aSocket->canReadLine()) Serve(aSocket);
        return;
      }
    }
  }

  // Runs aStep from the event loop, after the answer has gone out.
  void Queue(std::function<void()> aStep) {
    ++fPending;
    // The server is the timer's context object, so steps still waiting when it is destroyed are
    // dropped and do not run on a dead server.
    QTimer::singleShot(0, this, [this, step = std::move(aStep)] {
      // Counted down before the step runs, not after. A step that opens a modal dialog does not
      // return until the dialog closes, and the requests that operate the dialog are served from
      // its inner event loop; with the count still up they would wait for ever.
      --fPending;
      step();
    });
  }

  static QJsonObject Fail(const QString& aError) { return {{"ok", false}, {"error", aError}}; }
  static QJsonObject Ok(QJsonObject aFields = {}) {
    aFields["ok"] = true;
    return aFields;
  }

  // Finds a widget by object name, in window order. One that shows wins over a hidden one; the
  // first hidden match is kept as a fallback, so controls on a page behind another tab can still
  // be read and set. aError is filled only when null is returned.
  QWidget* FindWidget(const QJsonObject& aRequest, QString& aError) {
    const QString name = aRequest["name"].toString();
    if (name.isEmpty()) {
      aError = "no widget name";
      return nullptr;
    }
    // "Outer/inner": a widget named inner inside one named Outer (any depth).
    QStringList parts = name.split('/');
    const QString last = parts.takeLast();
    // Climbs from the widget and ticks the outer names off from the innermost; other widgets may
    // lie between. For "A/B/c" want starts at 1: an ancestor B brings it to 0, and an A further
    // out to -1, which is a match. Without outer names it starts at -1 and any widget passes.
    const auto inside = [&parts](QWidget* aWidget) {
      qsizetype want = parts.size() - 1;
      for (QWidget* p = aWidget->parentWidget(); p && want >= 0; p = p->parentWidget())
        if (p->objectName() == parts[want]) --want;
      return want < 0;
    };
    QWidget* hidden = nullptr;
    for (QWidget* window : SelectedWindows(aRequest)) {
      // A window can be found by its own name as well, but only by a plain one without outer
      // names.
      if (parts.isEmpty() && window->objectName() == last) return window;
      for (QWidget* w : window->findChildren<QWidget*>(last)) {
        if (!inside(w)) continue;
        if (w->isVisibleTo(window)) return w;
        if (!hidden) hidden = w;
      }
    }
    if (!hidden) aError = "no widget named " + name;
    return hidden;
  }

  // Commands that only read are answered from the present state. "drop" and "grab" also do their
  // work before answering, since their answers report the outcome.
  QJsonObject Handle(const QJsonObject& aRequest) {
    const QString cmd = aRequest["cmd"].toString();
    if (cmd == "hello") return Ok({{"pid", static_cast<qint64>(QApplication::applicationPid())}});
    if (cmd == "process")
      return Ok({{"terminating", TExceptionHandler::ApplicationTerminating()}, {"watchdog", TWatchDog::TimeOut()}});
    if (cmd == "windows") {
      QJsonArray windows;
      for (QWidget* w : VisibleWindows()) windows.append(DescribeWindow(w));
      return Ok({{"windows", windows}});
    }
    if (cmd == "actions") return Actions(aRequest);
    if (cmd == "trigger") return Trigger(aRequest);
    if (cmd == "press") return Press(aRequest);
    if (cmd == "close") {
      const std::vector<QWidget*> windows = SelectedWindows(aRequest);
      // The key is required, because without it the selection would hold every visible window and
      // the front one would be closed.
      if (windows.empty() || !aRequest.contains("window")) return Fail("no such window");
      Queue([w = QPointer<QWidget>(windows.front())] {
        if (w) w->close();
      });
      return Ok();
    }
    if (cmd == "set") return Set(aRequest);
    if (cmd == "state") {
      QString error;
      QWidget* w = FindWidget(aRequest, error);
      return w ? Ok({{"state", WidgetState(w)}}) : Fail(error);
    }
    if (cmd == "select") return Select(aRequest);
    if (cmd == "key") return Key(aRequest);
    if (cmd == "drop") return Drop(aRequest);
    if (cmd == "float") {
      QString error;
      // A widget not found and a widget of another kind both end as null here; the error text,
      // empty in the second case, tells them apart.
      auto* panel = qobject_cast<QDockWidget*>(FindWidget(aRequest, error));
      if (!panel) return Fail(error.isEmpty() ? "not a panel" : error);
      // A double click on the panel's own title bar, as a user floats a docked panel.
      Queue([p = QPointer<QDockWidget>(panel)] {
        if (!p) return;
        // A point on the title bar: a third of the way across and half a text line plus 2 pixels
        // down. A panel 300 wide with a font 16 high is hit at (100, 10).
        const QPointF at(p->width() / 3.0, p->fontMetrics().height() / 2.0 + 2);
        const QPointF global = p->mapToGlobal(at);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseButtonRelease}) {
          // Checked before each event, as handling the one before may have destroyed the panel.
          if (!p) return;
          QMouseEvent event(type, at, global, Qt::LeftButton,
                            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
          QApplication::sendEvent(p, &event);
        }
      });
      return Ok();
    }
    if (cmd == "grab") return Grab(aRequest);
    if (cmd == "place") {
      const std::vector<QWidget*> windows = SelectedWindows(aRequest);
      const QJsonArray rect = aRequest["rect"].toArray();
      if (windows.empty() || !aRequest.contains("window")) return Fail("no such window");
      // The window manager's maximise button.
      if (ToBool(aRequest["maximized"])) {
        Queue([w = QPointer<QWidget>(windows.front())] {
          if (w) w->showMaximized();
        });
        return Ok();
      }
      if (rect.size() != 4) return Fail("rect is [x, y, width, height]");
      Queue([w = QPointer<QWidget>(windows.front()), rect] {
        // The rectangle is that of the window's contents; a frame drawn by the window manager lies
        // outside it. "geometry" in the window's description is measured the same way.
        if (w) w->setGeometry(rect[0].toInt(), rect[1].toInt(), rect[2].toInt(), rect[3].toInt());
      });
      return Ok();
    }
    if (cmd == "resizecolumn") {
      QString error;
      auto* tree = qobject_cast<QTreeView*>(FindWidget(aRequest, error));
      QHeaderView* header = tree ? tree->header() : nullptr;
      if (!header) return Fail(error.isEmpty() ? "not a tree view" : error);
      // The shown columns in display order, as the state lists them.
      std::vector<int> shown;
      // The request counts only the shown columns. With logical columns 0, 1, 2 in that order and
      // 1 hidden, "column" 1 means logical column 2.
      for (int v = 0; v < header->count(); ++v)
        if (!header->isSectionHidden(header->logicalIndex(v))) shown.push_back(header->logicalIndex(v));
      // A missing or non-numeric column becomes -1 and is refused below.
      const int column = aRequest["column"].toInt(-1);
      if (column < 0 || column >= static_cast<int>(shown.size())) return Fail("no such column");
      Queue([h = QPointer<QHeaderView>(header), logical = shown[static_cast<size_t>(column)],
             width = aRequest["width"].toInt()] {
        if (h) h->resizeSection(logical, width);
      });
      return Ok();
    }
    return Fail("unknown command " + cmd);
  }

  QJsonObject Actions(const QJsonObject& aRequest) {
    QWidget* window = MainWindowOf(aRequest);
    if (!window) return Fail("no main window");
    const TFoundActions found = CollectActions(window);
    QJsonArray actions, menus;
    for (QAction* a : found.Actions) {
      QJsonObject o;
      o["name"] = a->objectName();
      o["text"] = Plain(a->text());
      o["enabled"] = a->isEnabled();
      o["visible"] = a->isVisible();
      o["checkable"] = a->isCheckable();
      o["checked"] = a->isChecked();
      o["shortcut"] = a->shortcut().toString();
      // The pictures the action's icon holds, in device pixels (the largest first).
      QJsonArray iconPixels;
      if (!a->icon().isNull()) {
        QList<QSize> sizes = a->icon().availableSizes();
        std::sort(sizes.begin(), sizes.end(), [](const QSize& x, const QSize& y) { return x.width() > y.width(); });
        for (const QSize& size : sizes) iconPixels.append(size.width());
      }
      o["iconPixels"] = iconPixels;
      const QStringList& paths = found.Paths.at(a);
      o["paths"] = QJsonArray::fromStringList(paths);
      // The same paths once more in one flat list, for a client that only asks whether a menu
      // entry exists.
      for (const QString& p : paths) menus.append(p);
      actions.append(o);
    }
    return Ok({{"window", IdOf(window)}, {"actions", actions}, {"menus", menus}});
  }

  QJsonObject Trigger(const QJsonObject& aRequest) {
    QWidget* window = MainWindowOf(aRequest);
    if (!window) return Fail("no main window");
    const QString wanted = aRequest["action"].toString();
    const TFoundActions found = CollectActions(window);
    std::vector<QAction*> matches;
    std::vector<QMenu*> menus;
    // A text with a '/' is taken as a menu path, anything else as an object name.
    const bool byPath = wanted.contains('/');
    for (QAction* a : found.Actions) {
      if (byPath) {
        for (const QString& p : found.Paths.at(a)) {
          // An action whose menu shows it under two matching paths is still one match and must not
          // count as ambiguous.
          if (SamePath(p, wanted) && std::find(matches.begin(), matches.end(), a) == matches.end()) {
            matches.push_back(a);
            if (found.Menus.count(a)) menus = found.Menus.at(a);
          }
        }
      } else if (a->objectName() == wanted) {
        matches.push_back(a);
      }
    }
    if (matches.empty()) return Fail("no action " + wanted);
    // Two different actions that fit are refused with a list of both, rather than one being picked
    // by chance.
    if (matches.size() > 1) {
      QStringList where;
      for (QAction* a : matches) where += a->objectName() + " (" + found.Paths.at(a).join(", ") + ")";
      return Fail("more than one action " + wanted + ": " + where.join("; "));
    }
    QAction* action = matches.front();
    // A click on the window's menu or tool bar makes the window the active one again, its focus
    // where the user left it.
    ActivateWindowOf(window);
    // The menus along the path learn that they open, as they do when a user opens them.
    for (QMenu* m : menus) emit m->aboutToShow();
    // Tested only after aboutToShow, since the handlers of that signal may have enabled, disabled
    // or hidden the action just now.
    if (!action->isEnabled()) return Fail("the action " + wanted + " is disabled");
    if (!action->isVisible()) return Fail("the action " + wanted + " is hidden");
    // Triggered from the event loop: the action may open a modal dialog, and the answer has to
    // reach the client before that.
    Queue([a = QPointer<QAction>(action)] {
      if (a) a->trigger();
    });
    return Ok({{"name", action->objectName()}});
  }

  QJsonObject Press(const QJsonObject& aRequest) {
    const QString wanted = aRequest["button"].toString();
    for (QWidget* window : SelectedWindows(aRequest)) {
      for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        // The button is wanted by its caption without mnemonic or by its object name, and has to
        // be on view in its window. The first match in window order decides: if it is disabled,
        // the search ends with an error and does not go on to another window.
        if (!b->isVisibleTo(window) || (Plain(b->text()) != wanted && b->objectName() != wanted)) continue;
        if (!b->isEnabled()) return Fail("the button " + wanted + " is disabled");
        Queue([button = QPointer<QAbstractButton>(b)] {
          if (button) button->click();
        });
        return Ok({{"window", IdOf(window)}});
      }
    }
    return Fail("no button " + wanted);
  }

  // What can be judged now, such as an unknown item or page, fails in the answer. The change
  // itself is queued, and each step casts the guarded pointer again, which gives null if the
  // widget has gone by then.
  QJsonObject Set(const QJsonObject& aRequest) {
    QString error;
    QWidget* w = FindWidget(aRequest, error);
    if (!w) return Fail(error);
    if (!w->isEnabled()) return Fail("the widget " + w->objectName() + " is disabled");
    const QJsonValue value = aRequest["value"];
    QPointer<QWidget> target(w);
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      // A number is an index and a text is looked up among the items. An editable box takes a text
      // that is no item as typed input; any other box refuses it.
      int index = value.isDouble() ? value.toInt() : combo->findText(value.toString());
      if (index < 0 && !combo->isEditable()) return Fail("no item " + ToText(value) + " in " + w->objectName());
      Queue([target, index, text = ToText(value)] {
        auto* c = qobject_cast<QComboBox*>(target.data());
        if (!c) return;
        if (index < 0) {
          c->setEditText(text);
          return;
        }
        c->setCurrentIndex(index);
        // setCurrentIndex does not emit the two signals that stand for a user's choice, so they
        // are raised by hand for code that listens to those.
        emit c->activated(index);
        emit c->textActivated(c->itemText(index));
      });
    } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && button->isCheckable()) {
      const bool on = ToBool(value);
      Queue([target, on] {
        auto* b = qobject_cast<QAbstractButton*>(target.data());
        // click() and not setChecked(), so that clicked() is emitted. It toggles, hence the
        // comparison first: setting a checked box to true does nothing.
        if (b && b->isChecked() != on) b->click();
      });
    } else if (qobject_cast<QLineEdit*>(w)) {
      Queue([target, text = ToText(value)] {
        auto* e = qobject_cast<QLineEdit*>(target.data());
        if (!e) return;
        // With everything selected the insertion replaces the old text; an empty value only
        // deletes the selection and so clears the field.
        e->selectAll();
        e->insert(text);  // as typed: textEdited and textChanged
        emit e->editingFinished();
      });
    } else if (qobject_cast<QAbstractSpinBox*>(w)) {
      Queue([target, value] {
        // setValue keeps the number within the control's range, so an excessive value ends at the
        // limit and is not reported as an error.
        if (auto* s = qobject_cast<QSpinBox*>(target.data())) s->setValue(value.isDouble() ? value.toInt() : ToText(value).toInt());
        else if (auto* d = qobject_cast<QDoubleSpinBox*>(target.data()))
          d->setValue(value.isDouble() ? value.toDouble() : ToText(value).toDouble());
        if (auto* any = qobject_cast<QAbstractSpinBox*>(target.data())) emit any->editingFinished();
      });
    } else if (qobject_cast<QAbstractSlider*>(w)) {
      Queue([target, value] {
        if (auto* s = qobject_cast<QAbstractSlider*>(target.data()))
          s->setValue(value.isDouble() ? value.toInt() : ToText(value).toInt());
      });
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w); plain && !plain->isReadOnly()) {
      Queue([target, text = ToText(value)] {
        if (auto* p = qobject_cast<QPlainTextEdit*>(target.data())) p->setPlainText(text);
      });
    } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
      // A page chosen as a click on its tab chooses it: by its tab's text or its number.
      int index = value.isDouble() ? value.toInt() : -1;
      // Runs only while no index is known: a number skips the search, and a text stops it at the
      // first tab with that caption.
      for (int i = 0; index < 0 && i < tabs->count(); ++i)
        if (Plain(tabs->tabText(i)) == value.toString()) index = i;
      if (index < 0 || index >= tabs->count() || !tabs->isTabEnabled(index))
        return Fail("no page " + ToText(value) + " in " + w->objectName());
      Queue([target, index] {
        if (auto* t = qobject_cast<QTabWidget*>(target.data())) t->setCurrentIndex(index);
      });
    } else {
      return Fail("cannot set a value of " + QString(w->metaObject()->className()));
    }
    return Ok();
  }

  QJsonObject Select(const QJsonObject& aRequest) {
    QString error;
    QWidget* w = FindWidget(aRequest, error);
    if (!w) return Fail(error);
    auto* view = qobject_cast<QAbstractItemView*>(w);
    if (!view) return Fail(w->objectName() + " is no item view");
    // Read now, while the positions still agree with the list the client got from "state".
    const std::vector<QModelIndex> rows = FlatRows(view);
    // Where on the row the click lands: the cell of the column named so; else the cell that holds
    // the text asked for, or the row's first shown cell with a text, as a user aims at a row's
    // text (a cell of icons, such as the font list's state icons, is a control of its own).
    int column = -1;
    if (aRequest.contains("column")) {
      for (int c = 0; c < view->model()->columnCount(); ++c)
        if (view->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == aRequest["column"].toString())
          column = c;
      if (column < 0) return Fail("no column " + aRequest["column"].toString());
    }
    const auto* tree = qobject_cast<QTreeView*>(view);
    // Goes through the columns in display order, so the first text is the leftmost one the user
    // sees even if columns have been moved. A row without any text is clicked in column 0.
    const auto textCell = [&](const QModelIndex& aRow) {
      if (column >= 0) return aRow.siblingAtColumn(column);
      const int count = view->model()->columnCount(aRow.parent());
      for (int v = 0; v < count; ++v) {
        const int c = tree && tree->header() ? tree->header()->logicalIndex(v) : v;
        if (c < 0 || (tree && tree->isColumnHidden(c))) continue;
        if (!aRow.siblingAtColumn(c).data(Qt::DisplayRole).toString().isEmpty()) return aRow.siblingAtColumn(c);
      }
      return aRow;
    };
    // Persistent indexes, because the first click may make the model insert or remove rows before
    // the later ones are clicked.
    std::vector<QPersistentModelIndex> chosen;
    for (const QJsonValue& r : aRequest["rows"].toArray()) {
      // One bad entry refuses the whole request before anything is clicked. A value that is not a
      // number reads as -1 and fails here too.
      if (r.toInt(-1) < 0 || r.toInt() >= static_cast<int>(rows.size())) return Fail("no row " + ToText(r));
      chosen.emplace_back(textCell(rows[static_cast<size_t>(r.toInt())]));
    }
    for (const QJsonValue& t : aRequest["texts"].toArray()) {
      bool matched = false;
      for (const QModelIndex& row : rows) {
        for (int c = 0; c < view->model()->columnCount(row.parent()) && !matched; ++c) {
          // The text must match a whole cell exactly, and the first row in list order wins. Hidden
          // columns are searched as well.
          if (row.siblingAtColumn(c).data(Qt::DisplayRole).toString() == t.toString()) {
            const bool shown = !(tree && tree->isColumnHidden(c));
            // A named column decides where to click; else the matching cell if it shows; else the
            // row's first visible text, since a hidden cell cannot be clicked.
            chosen.emplace_back(column >= 0 ? row.siblingAtColumn(column) : shown ? row.siblingAtColumn(c) : textCell(row));
            matched = true;
          }
        }
        if (matched) break;
      }
      if (!matched) return Fail("no row with the text " + t.toString());
    }
    if (chosen.empty()) return Fail("no rows to select");
    const bool dbl = ToBool(aRequest["double"]);
    Queue([v = QPointer<QAbstractItemView>(view), chosen, dbl] {
      // The first row is clicked plainly and drops the old selection, the others are added with
      // Ctrl. A double click is made only when a single row is chosen. The view is checked in each
      // round because a click may destroy it.
      for (size_t i = 0; v && i < chosen.size(); ++i)
        if (chosen[i].isValid()) ClickRow(v, chosen[i], i > 0, dbl && chosen.size() == 1);
    });
    return Ok();
  }

  QJsonObject Key(const QJsonObject& aRequest) {
    const QKeySequence sequence(aRequest["key"].toString());
    if (sequence.isEmpty()) return Fail("no key " + aRequest["key"].toString());
    QWidget* target = nullptr;
    if (aRequest.contains("name")) {
      QString error;
      target = FindWidget(aRequest, error);
      if (!target) return Fail(error);
    } else {
      const std::vector<QWidget*> windows = SelectedWindows(aRequest);
      if (windows.empty()) return Fail("no window");
      // Without a name the key goes where typing would go: to the focus widget of the first
      // window, or to the window itself if it has none.
      target = windows.front()->focusWidget() ? windows.front()->focusWidget() : windows.front();
    }
    // Only the first combination of the sequence is sent, so "Ctrl+K, Ctrl+C" acts as "Ctrl+K".
    const QKeyCombination key = sequence[0];
    const bool named = aRequest.contains("name");
    Queue([t = QPointer<QWidget>(target), key, named] {
      // A widget a user types into has the keyboard focus.
      if (t && named) {
        ActivateWindowOf(t);
        t->setFocus(Qt::OtherFocusReason);
      }
      for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        // The press may close and destroy the target, and then there is nothing left to release
        // the key on.
        if (!t) return;
        // The event carries no text, so a letter reaches a field as a key but inserts nothing;
        // text is entered with "set".
        QKeyEvent event(type, key.key(), key.keyboardModifiers());
        QApplication::sendEvent(t, &event);
      }
    });
    return Ok();
  }

  // A user's drag from a file manager, dropped at the centre of a widget: the drag goes to the
  // widget there that takes drops (the named one or one of its parents), offering copy, move and
  // link with the proposed action first, and is dropped when the widget accepts it.
  QJsonObject Drop(const QJsonObject& aRequest) {
    QString error;
    QWidget* named = FindWidget(aRequest, error);
    if (!named) return Fail(error);
    // Stays the owner throughout: the drag events hold plain pointers to the data and are all
    // delivered before this method returns.
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QJsonValue& p : aRequest["paths"].toArray()) urls.append(QUrl::fromLocalFile(p.toString()));
    for (const QJsonValue& u : aRequest["urls"].toArray()) urls.append(QUrl(u.toString()));
    if (!urls.isEmpty()) data->setUrls(urls);
    if (aRequest.contains("text")) data->setText(aRequest["text"].toString());
    // "move" and "link" are recognised; any other word, like a missing key, means copy.
    const QString proposedName = aRequest["action"].toString("copy");
    const Qt::DropAction proposed = proposedName == "move"   ? Qt::MoveAction
                                    : proposedName == "link" ? Qt::LinkAction
                                                             : Qt::CopyAction;
    const Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QPoint at = named->rect().center();
    QWidget* target = named->childAt(at) ? named->childAt(at) : named;
    // The point is kept in the coordinates of the widget looked at. In a widget of 200 by 100 the
    // centre is (99, 49), which in a child placed at (50, 20) is (49, 29); each step up to a
    // parent below converts it back.
    at = target->mapFrom(named, at);
    while (target && !target->acceptDrops()) {
      at = target->mapToParent(at);
      // The search ends at the window, as a drop does not pass on to the window's parent.
      target = target->isWindow() ? nullptr : target->parentWidget();
    }
    const auto actionName = [](Qt::DropAction aAction) {
      switch (aAction) {
        case Qt::CopyAction: return QString("copy");
        case Qt::MoveAction: return QString("move");
        case Qt::LinkAction: return QString("link");
        default: return QString("none");
      }
    };
    // No taker is a result and not an error, so the answer is "ok" with "accepted" false.
    if (!target) return Ok({{"accepted", false}, {"action", "none"}});
    QDragEnterEvent enter(at, possible, data.get(), Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(proposed);
    QApplication::sendEvent(target, &enter);
    bool accepted = enter.isAccepted();
    Qt::DropAction action = accepted ? enter.dropAction() : Qt::IgnoreAction;
    if (accepted) {
      QDragMoveEvent move(at, possible, data.get(), Qt::LeftButton, Qt::NoModifier);
      move.setDropAction(action);
      // Accepted beforehand, so a widget that handles only the enter event keeps its consent,
      // while one that looks at the position can still ignore the move.
      move.accept();
      QApplication::sendEvent(target, &move);
      accepted = move.isAccepted();
      action = accepted ? move.dropAction() : Qt::IgnoreAction;
    }
    if (!accepted) {
      // The target has seen the drag enter and must learn that it is over, or it could go on
      // showing its drop marking.
      QDragLeaveEvent leave;
      QApplication::sendEvent(target, &leave);
      return Ok({{"accepted", false}, {"action", "none"}});
    }
    QDropEvent drop(QPointF(at), possible, data.get(), Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(action);
    QApplication::sendEvent(target, &drop);
    // The action reported is the one the target settled on, which may differ from the one
    // proposed.
    return Ok({{"accepted", drop.isAccepted()}, {"action", drop.isAccepted() ? actionName(drop.dropAction()) : QString("none")}});
  }

  QJsonObject Grab(const QJsonObject& aRequest) {
    QWidget* target = nullptr;
    QString error;
    if (aRequest.contains("name")) {
      target = FindWidget(aRequest, error);
    } else {
      const std::vector<QWidget*> windows = SelectedWindows(aRequest);
      if (!windows.empty()) target = windows.front();
      else error = "no window";
    }
    if (!target) return Fail(error);
    // The widget paints itself into the picture, so it need not be uncovered on the screen. Width
    // and height in the answer are device pixels, larger than the widget's size on a scaled
    // display.
    const QPixmap image = target->grab();
    const QString path = aRequest["path"].toString();
    if (path.isEmpty() || !image.save(path, "PNG")) return Fail("cannot write " + path);
    return Ok({{"width", image.width()}, {"height", image.height()}});
  }

  QLocalServer fServer;
  // Not owned here: the sockets belong to fServer and leave the list when they disconnect.
  std::vector<QLocalSocket*> fClients;
  std::vector<QByteArray> fBacklog;
  int fPending = 0;  // queued steps that have not begun
};

// Either null or a server that listens; the functions below rely on that.
std::unique_ptr<TAutomationServer> gServer;

}  // namespace

// False with an empty aError means that no automation was asked for; false with a text means that
// it was asked for and could not be started.
bool StartAutomation(std::string& aError) {
  aError.clear();
  const char* path = std::getenv("VELMORA_AUTOMATION");
  if (!path || !*path) return false;
  const std::filesystem::path socket(path);
  std::string why;
  // A relative path fails before the folder is looked at, so why stays empty and the message ends
  // without a reason.
  if (!socket.is_absolute() || !platform::CheckRuntimeFolder(socket.parent_path(), why)) {
    aError = "the control socket " + socket.string() + " is not in a private folder of the user" +
             (why.empty() ? std::string() : ": " + why);
    return false;
  }
  auto server = std::make_unique<TAutomationServer>();
  if (!server->Listen(QString::fromStdString(socket.string()), aError)) return false;
  // Handed over only after Listen has succeeded; a server that failed is destroyed on return.
  gServer = std::move(server);
  return true;
}

// Closes the socket and drops queued steps; calling it when nothing was started does no harm.
void StopAutomation() { gServer.reset(); }

// Does nothing while automation is off, so callers need not ask first.
void AutomationMilestone(const std::string& aText) {
  if (gServer) gServer->Emit("milestone", {{"text", QString::fromStdString(aText)}});
}

void AutomationNotification(const std::string& aText) {
  if (gServer) gServer->Emit("notification", {{"text", QString::fromStdString(aText)}});
}

}  // namespace vm::app
