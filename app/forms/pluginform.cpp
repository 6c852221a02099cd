/*
 * Shows the plug-in manager's entries in a four-column list and sends install, uninstall and
 * update orders for the selected one. The constructor builds the controls, subscribes to change
 * events and asks for the list; the answer comes back through ListReady, which passes it to
 * ShowList. ShowList fills fList and the tree in the same order, so a row number is an index into
 * both, and Selected depends on that. Perform blocks the actions through fGUIBlocked until the
 * next ShowList works the block out again from the entries.
 */
#include "app/forms/pluginform.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "app/Ncl/languagehandlers.h"
#include "common/utils/messagedialog.h"

namespace vm::app {

using namespace vm::typara;

namespace {
// The name has column 0; these numbers must follow the order of the header labels set in the
// constructor.
constexpr int kVersionColumn = 1, kStatusColumn = 2, kInfoColumn = 3;
}

// Takes the installed version, whereas the Version column shows VerDownload, so one row can show
// two different versions.
std::string PluginStatusText(const TPluginManagerEntry& aEntry) {
  return aEntry.Installed ? "Installed (" + PluginVersionText(aEntry.VerInstalled) + ")" : "Not installed";
}

// An available update is tested first, because the status switch would otherwise give such an
// entry an empty text or the product note. After a failed operation StatusCode is not 0, so the
// failure is shown even when CanUpdate is set.
std::string PluginInfoText(const TPluginManagerEntry& aEntry) {
  if (aEntry.Installed && aEntry.StatusCode == 0 && aEntry.CanUpdate) return "Update available";
  const char* format = nullptr;
  switch (static_cast<TPluginStatusCode>(aEntry.StatusCode)) {
    case TPluginStatusCode::pscStatusOk: return aEntry.ProdAvail ? "" : "Product not installed";
    case TPluginStatusCode::pscStatusPluginNotDownloaded: format = "Plugin not downloaded (%s)"; break;
    case TPluginStatusCode::pscStatusFileNotFound: format = "Plugin installer not found (%s)"; break;
    case TPluginStatusCode::pscStatusSigCheckFailed: format = "Signature check failed (%s)"; break;
    case TPluginStatusCode::pscStatusInstallFailed: format = "Installation failed (%s)"; break;
    case TPluginStatusCode::pscStatusUninstallFailed: format = "Uninstall failed (%s)"; break;
    case TPluginStatusCode::pscStatusAppNotAvailable: format = "Application not available (%s)"; break;
    case TPluginStatusCode::pscStatusAppIsRunning: format = "Application is still running (%s)"; break;
    case TPluginStatusCode::pscStatusUninstallerNotFound: format = "Uninstaller not found (%s)"; break;
    case TPluginStatusCode::pscStatusInstalling: return "Installing...";
    case TPluginStatusCode::pscStatusUninstalling: return "Uninstalling...";
    default: return "";
  }
  // Reached only by the cases that set format; the others have returned, so format is not null
  // here. StatusDate counts seconds since the Unix epoch and is shown in the short date format of
  // the system locale.
  const QDateTime when = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(aEntry.StatusDate));
  return SafeFormat(format, {FromQ(QLocale::system().toString(when, QLocale::ShortFormat))});
}

TPluginForm::TPluginForm(TTyparaPluginManager& aPlugins, const TShellServices& aServices, QWidget* aParent)
    : TModalForm(aParent), fPlugins(aPlugins), fServices(aServices) {
  setObjectName("PluginForm");
  setWindowTitle("Typara Plugin Manager");
  // Setting the flags replaces the whole set, so a title bar button not named here, such as
  // minimize or maximize, is not asked for.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  ApplySystemFont(this, 0);
  lvPlugins = new QTreeWidget(this);
  lvPlugins->setObjectName("lvPlugins");
  lvPlugins->setRootIsDecorated(false);
  lvPlugins->setSelectionMode(QAbstractItemView::SingleSelection);
  lvPlugins->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvPlugins->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvPlugins->setAllColumnsShowFocus(true);
  lvPlugins->setHeaderLabels({"Name", "Version", "Status", "Info"});
  lvPlugins->headerItem()->setTextAlignment(kVersionColumn, Qt::AlignCenter);
  lvPlugins->headerItem()->setTextAlignment(kStatusColumn, Qt::AlignCenter);
  // The first three columns fit their texts (ShowList); Info takes the rest of the width, which
  // starts wide enough for the longest status with its date, and shows a text cut short in full
  // as its tooltip.
  QHeaderView* header = lvPlugins->header();
  header->setStretchLastSection(true);
  header->setMinimumSectionSize(fontMetrics().averageCharWidth() * 6);
  const QFontMetrics metrics(lvPlugins->font());
  const int padding = metrics.averageCharWidth() * 3;
  // The sample date has two digits in day, month, hour and minute, which makes it about as long as
  // the locale's short format gets. The wording must stay in step with the longest format in
  // PluginInfoText.
  const QString longestInfo = QString("Application is still running (%1)")
                                  .arg(QLocale::system().toString(QDateTime(QDate(2026, 12, 28), QTime(23, 58)),
                                                                  QLocale::ShortFormat));
  // Widths are measured in the list's own font, so they follow the system font size. The name gets
  // room for 34 letters n, the other columns their longest expected text plus three average
  // characters.
  const int widths[] = {metrics.horizontalAdvance(QString(34, 'n')), metrics.horizontalAdvance("10.10.10") + padding,
                        metrics.horizontalAdvance("Installed (10.10.10)") + padding,
                        metrics.horizontalAdvance(longestInfo) + padding};
  for (int i = 0; i < 4; ++i) lvPlugins->setColumnWidth(i, widths[i]);
  // Frame and vertical scroll bar are added to the four columns, so that the columns still fit
  // side by side when the scroll bar appears. The height is nine text lines, header included.
  lvPlugins->setMinimumSize(widths[0] + widths[1] + widths[2] + widths[3] + lvPlugins->frameWidth() * 2 +
                                style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                            metrics.height() * 9);
  // With this policy Qt emits customContextMenuRequested, which the menu below is connected to;
  // the default policy would not emit it.
  lvPlugins->setContextMenuPolicy(Qt::CustomContextMenu);
  pbLoading = new QProgressBar(this);
  pbLoading->setObjectName("pbLoading");
  pbLoading->setRange(0, 0);  // a running marquee
  pbLoading->setTextVisible(false);
  pbLoading->setFixedWidth(173);

  acInstall = new QAction("Install", this);
  acInstall->setObjectName("acInstall");
  acUninstall = new QAction("Uninstall", this);
  acUninstall->setObjectName("acUninstall");
  acUpdate = new QAction("Update", this);
  acUpdate->setObjectName("acUpdate");
  pmPlugins = new QMenu(this);
  pmPlugins->setObjectName("pmPlugins");
  pmPlugins->addActions({acInstall, acUninstall, acUpdate});
  // For a scrolling view the position is given in viewport coordinates; mapping it from the list
  // itself would shift the menu by the header's height.
  connect(lvPlugins, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& aAt) { pmPlugins->popup(lvPlugins->viewport()->mapToGlobal(aAt)); });
  // Makes a button that mirrors an action: the button follows the action's enabled state, and a
  // click triggers the action. UpdateActions therefore sets just the actions, and menu and buttons
  // stay alike. The state is copied on a change only, not at creation; both start enabled, and the
  // UpdateActions call at the end of the constructor disables them together.
  auto button = [this](QAction* aAction, const char* aName) {
    auto* b = new QPushButton(aAction->text(), this);
    b->setObjectName(aName);
    connect(aAction, &QAction::changed, b, [b, aAction] { b->setEnabled(aAction->isEnabled()); });
    connect(b, &QPushButton::clicked, aAction, &QAction::trigger);
    return b;
  };
  btnInstall = button(acInstall, "btnInstall");
  btnUninstall = button(acUninstall, "btnUninstall");
  btnUpdate = button(acUpdate, "btnUpdate");
  btnClose = new QPushButton("&Close", this);
  btnClose->setObjectName("btnClose");
  SetCancelButton(btnClose);
  connect(btnClose, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  connect(acInstall, &QAction::triggered, this, [this] { Perform(TOperation::opInstall); });
  connect(acUninstall, &QAction::triggered, this, [this] { Perform(TOperation::opUninstall); });
  connect(acUpdate, &QAction::triggered, this, [this] { Perform(TOperation::opUpdate); });
  connect(lvPlugins, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });

  auto* list = new QGridLayout;
  list->addWidget(lvPlugins, 0, 0);
  // Shares the grid cell with the list and so lies centered over it. It was created after the
  // list, which puts it on top in the stacking order.
  list->addWidget(pbLoading, 0, 0, Qt::AlignCenter);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnInstall);
  buttons->addWidget(btnUninstall);
  buttons->addWidget(btnUpdate);
  buttons->addStretch();
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addLayout(list, 1);
  layout->addLayout(buttons);
  // Opens at the size that fits the columns; the user may make it larger.
  resize(minimumSizeHint());

  // Events may be null; the form then still loads its list once but hears of no later changes.
  if (fServices.Events)
    fServices.Events->AddPluginManagerChangeNotifier(TChangeEvent::Of<&TPluginForm::PluginsChanged>(this));
  UpdateActions();
  // Comes last, since the answer is handled by methods that use the controls built above.
  RequestList();
}

// Takes back the subscription and any list request still open, with the same method and object
// they were made with. Without this a late event or answer would call into a destroyed form.
TPluginForm::~TPluginForm() {
  if (fServices.Events)
    fServices.Events->RemovePluginManagerChangeNotifier(TChangeEvent::Of<&TPluginForm::PluginsChanged>(this));
  fPlugins.AbortRequests(TPluginManagerReadyCallBack::Of<&TPluginForm::ListReady>(this));
}

// Asks for the list and returns; ListReady gets the answer, and ShowList hides the progress bar.
// If asking throws, no answer will follow, so the bar is hidden here and the rows shown before
// stay.
void TPluginForm::RequestList() {
  pbLoading->show();
  try {
    fPlugins.RequestPluginList(TPluginManagerReadyCallBack::Of<&TPluginForm::ListReady>(this));
  } catch (const std::exception& e) {
    fPlugins.LogError(std::string("The plug-in list could not be asked for: ") + e.what());
    pbLoading->hide();
  }
}

void TPluginForm::PluginsChanged() { RequestList(); }

// Moves the list out of the answer, so aParms no longer holds usable entries afterwards. aParms
// must not be null.
void TPluginForm::ListReady(TPluginManagerReadyParams* aParms, bool& aAccepted) {
  aAccepted = true;
  ShowList(std::move(aParms->fItemList));
}

// Replaces entries and rows together and brings the selection, the block and the actions up to
// date.
void TPluginForm::ShowList(TPluginManagerItemList aList) {
  fList = std::move(aList);
  // The current row has to be read before clear(), which drops it; -1 stands for no current row.
  const int selected = lvPlugins->currentIndex().isValid() ? lvPlugins->currentIndex().row() : -1;
  lvPlugins->clear();
  // Starts unblocked and is set again below if an entry is busy. This ends the block set by
  // Perform once the service reports no running operation.
  fGUIBlocked = false;
  const QBrush grey = palette().brush(QPalette::Disabled, QPalette::Text);
  for (const TPluginManagerEntry& e : fList) {
    // Creating the item with the tree as parent appends it, which keeps row numbers equal to the
    // indexes in fList. Sorting the tree would break Selected.
    auto* item = new QTreeWidgetItem(lvPlugins);
    item->setText(0, ToQ(e.Name));
    item->setText(kVersionColumn, ToQ(PluginVersionText(e.VerDownload)));
    item->setText(kStatusColumn, ToQ(PluginStatusText(e)));
    item->setText(kInfoColumn, ToQ(PluginInfoText(e)));
    item->setToolTip(0, item->text(0));
    item->setToolTip(kInfoColumn, item->text(kInfoColumn));
    item->setTextAlignment(kVersionColumn, Qt::AlignCenter);
    item->setTextAlignment(kStatusColumn, Qt::AlignCenter);
    // Grey is a hint only: the row can still be selected, and a plug-in that is installed can be
    // uninstalled although its product is not available.
    if (!e.ProdAvail)
      for (int c = 0; c < 4; ++c) item->setForeground(c, grey);
    fGUIBlocked = fGUIBlocked || e.Busy();
  }
  // Name, version and status never cut short; Info keeps what is left.
  for (int c = 0; c < kInfoColumn; ++c) {
    // Columns may grow but not shrink: with a width of 80, contents of 95 give 95, while contents
    // of 60 are set back to 80. This keeps the starting widths and any wider setting by the user.
    const int width = lvPlugins->columnWidth(c);
    lvPlugins->resizeColumnToContents(c);
    if (lvPlugins->columnWidth(c) < width) lvPlugins->setColumnWidth(c, width);
  }
  // Restores the selection by row number. If row 3 was current and three rows remain (0 to 2),
  // nothing is selected and the actions end up disabled.
  if (selected >= 0 && selected < lvPlugins->topLevelItemCount()) lvPlugins->setCurrentItem(lvPlugins->topLevelItem(selected));
  pbLoading->hide();
  UpdateActions();
}

// Returns a pointer into fList, valid until the next ShowList replaces the list, or null without a
// selection. The range check covers a row that has no entry.
const TPluginManagerEntry* TPluginForm::Selected() const {
  const QList<QTreeWidgetItem*> items = lvPlugins->selectedItems();
  if (items.isEmpty()) return nullptr;
  const int row = lvPlugins->indexOfTopLevelItem(items.first());
  return row >= 0 && row < static_cast<int>(fList.size()) ? &fList[static_cast<size_t>(row)] : nullptr;
}

// A blocked form is treated like one without a selection, which disables the three actions. An
// entry that is available, not installed and has CanUpdate unset offers Install alone; an
// installed one with CanUpdate set offers Uninstall and Update.
void TPluginForm::UpdateActions() {
  const TPluginManagerEntry* e = fGUIBlocked ? nullptr : Selected();
  acInstall->setEnabled(e != nullptr && e->ProdAvail && !e->Installed && !e->CanUpdate);
  acUninstall->setEnabled(e != nullptr && e->Installed);
  acUpdate->setEnabled(e != nullptr && e->CanUpdate);
}

void TPluginForm::Perform(TOperation aOperation) {
  const TPluginManagerEntry* e = fGUIBlocked ? nullptr : Selected();
  if (e == nullptr) return;
  // Copied out because e points into fList, which a new list replaces.
  const int32_t id = e->ID;
  pbLoading->show();
  // Set before the order is sent, so that a second click finds the actions disabled. On success
  // nothing here lifts the block or hides the bar; that is left to ShowList.
  fGUIBlocked = true;
  UpdateActions();
  const auto callback = TPluginManagerReadyCallBack::Of<&TPluginForm::ListReady>(this);
  try {
    switch (aOperation) {
      case TOperation::opInstall: fPlugins.InstallPlugin(callback, id); break;
      case TOperation::opUninstall: fPlugins.UnInstallPlugin(callback, id); break;
      case TOperation::opUpdate: fPlugins.UpdatePlugin(callback, id); break;
    }
  } catch (const std::exception& e) {
    // The order did not go out, so no state change can be expected to lift the block; bar, block
    // and actions are put back by hand.
    fPlugins.LogError(std::string("The plug-in operation could not be sent: ") + e.what());
    pbLoading->hide();
    fGUIBlocked = false;
    UpdateActions();
  }
}

void TPluginForm::PrepareScreenShot() {
  // The list as the service sends it, waited for in steps of 100 ms that keep the events flowing
  // (at most 30 s, so that a service that never answers does not hold up the screenshot run).
  QElapsedTimer waited;
  waited.start();
  while (lvPlugins->topLevelItemCount() == 0 && waited.elapsed() < 30000) {
    QEventLoop step;
    // The timer is bound to step, so it cannot fire into a loop that has already gone out of
    // scope.
    QTimer::singleShot(100, &step, &QEventLoop::quit);
    step.exec();
  }
  // If the wait ran out with an empty list, nothing is selected and only the focus is set.
  if (lvPlugins->topLevelItemCount() > 0) lvPlugins->setCurrentItem(lvPlugins->topLevelItem(lvPlugins->topLevelItemCount() - 1));
  btnClose->setFocus();
}

}  // namespace vm::app
