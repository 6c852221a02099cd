/*
 * Builds the four-page window that shows and controls the font service, and moves, backs up and
 * restores the folders the service uses. A timer asks for refreshes; a worker thread gathers one
 * snapshot of the registry, service state, mutexes and file versions, and a queued call hands it
 * back to the window's thread, where ShowStatus stores it and updates the pages. Numbered tickets
 * tell a fresh snapshot from one begun before a later request. Button handlers don't update the
 * displayed state fully themselves; most request a new read or leave it to the next tick. The
 * paths shown on the Settings page are also what the folder work reads, so that work depends on a
 * first readable snapshot having arrived.
 */
#include "config/forms/main.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include "app/Ncl/languagehandlers.h"
#include "app/dialogs/selectfolder.h"
#include "app/typara/appmutex.h"
#include "app/typara/fontcache/job.h"
#include "app/typara/safemode.h"
#include "app/utils/componentversion.h"
#include "clientlib/glint/services.h"
#include "clientlib/glintapi/client.h"
#include "common/filesystem.h"
#include "common/module/versioninfo.h"
#include "common/threading/synchronisation.h"
#include "common/utils/messagedialog.h"
#include "config/datamodule/shared.h"
#include "config/kdscpl/backupset.h"
#include "config/kdscpl/filecopy.h"
#include "config/kdscpl/folderlock.h"
#include "config/kdscpl/mutex.h"
#include "config/kdscpl/restoreswap.h"
#include "config/kdscpl/servicecommand.h"
#include "platform/direntries.h"
#include "platform/launch.h"
#include "platform/mutexprobe.h"
#include "platform/registry.h"
#include "platform/servicemanager.h"
#include "platform/sessionbus.h"
#include "proxy/ferrywick/appmessages.h"
#include "service/kerndale/dbmgr.h"

namespace vm::config {

namespace fs = std::filesystem;
using app::FromQ;
using app::ToQ;

namespace {

// One name serves the registry record, the status query and the controller, so all three speak of
// the same service.
constexpr const char* kServiceName = "VMkds";
constexpr const char* kDalewrightKey = "Software\\Velmora\\Dalewright";
// Icon indices for IntegrityIcon and SetIcon. kError has no case of its own in the drawing switch:
// it is what the default branch draws.
constexpr int kTick = 0, kInformation = 1, kWarning = 2, kError = 3;

// What differs between the three service folders, so that one Select handler and one Move handler
// can serve them all.
struct TFolderKind {
  const char* Word;        // "Select %s Directory"
  const char* MoveTitle;
  const char* Caption;     // of the progress dialog
  const char* ValueName;   // the service's registry value
  std::string_view Extension;
  const char* Refused;     // the message for a refused drive
};
// The order is fixed: the row index is also the index into edPath, imgPathStatus, btnSelPath and
// btnMovePath, and into the captions and names in the constructor. Row 1 is the vault in each of
// them, and VaultFolder reads edPath[1].
const TFolderKind kKinds[3] = {
    {"Databases", "Move Databases", "Moving database", "DataPath", kDatabaseExtension,
     "The selected folder is a network path or a read-only drive and cannot be used to store the databases."},
    {"Vault", "Move Vault", "Moving vault", "VaultPath", kVaultExtension,
     "The selected folder is a network path or a read-only drive and cannot be used to store the vault."},
    {"Cache", "Move Cache", "Moving cache", "CachePath", kCacheExtension,
     "The selected folder is a network path or a read-only drive and cannot be used to store the cache."},
};

void ShowError(const std::string& aText) { TranslatedMessageDlg(aText, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0); }
void ShowInfo(const std::string& aText) {
  TranslatedMessageDlg(aText, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, 0);
}

// Adds the slash once: "/srv/fonts" becomes "/srv/fonts/", and "/srv/fonts/" stays as it is. An
// empty path stays empty, because adding a slash would turn it into the root folder. Code that
// appends a bare file name, such as "typara", relies on the slash.
std::string WithSlash(std::string aPath) {
  if (!aPath.empty() && aPath.back() != '/') aPath += '/';
  return aPath;
}

// The parent widget owns the button and deletes it, so callers keep a plain pointer.
QPushButton* Button(const char* aName, const char* aText, QWidget* aParent) {
  auto* button = new QPushButton(aText, aParent);
  button->setObjectName(aName);
  return button;
}

}  // namespace

// Draws the icon in code, with each position given as a fraction of the size, so it stays sharp at
// any pixel density. The caller gives the size in logical units.
QPixmap IntegrityIcon(int aIndex, int aSize, qreal aDevicePixelRatio) {
  // The pixmap has physical pixels but is painted in logical units once its ratio is set: size 16
  // at ratio 1.5 makes 24 by 24 pixels, while the coordinates below still run from 0 to 16.
  QPixmap pixmap(QSize(aSize, aSize) * aDevicePixelRatio);
  pixmap.setDevicePixelRatio(aDevicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Inset by half a unit on each side so that the smoothed edge of the circle isn't cut off at the
  // border of the pixmap.
  const QRectF box(0.5, 0.5, aSize - 1.0, aSize - 1.0);
  // The stroke grows with the icon: 2 units wide at size 16, 4 at size 32. The round cap also
  // makes each drawPoint below a round dot of that width.
  QPen mark(Qt::white, aSize / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  const double s = aSize;
  switch (aIndex) {
    case kTick:
      p.setBrush(QColor(0x2E, 0x9E, 0x44));
      p.setPen(Qt::NoPen);
      p.drawEllipse(box);
      p.setPen(mark);
      p.drawPolyline(QPolygonF({{s * 0.27, s * 0.52}, {s * 0.44, s * 0.68}, {s * 0.74, s * 0.34}}));
      break;
    case kInformation:
      p.setBrush(QColor(0x2F, 0x6F, 0xC8));
      p.setPen(Qt::NoPen);
      p.drawEllipse(box);
      p.setPen(mark);
      p.drawLine(QPointF(s * 0.5, s * 0.45), QPointF(s * 0.5, s * 0.74));
      p.drawPoint(QPointF(s * 0.5, s * 0.28));
      break;
    // The triangle is filled straight from the path, so unlike the circles it needs neither brush
    // nor outline pen. Its mark is black, because white would be hard to read on the amber.
    case kWarning: {
      QPainterPath triangle;
      triangle.moveTo(s * 0.5, s * 0.06);
      triangle.lineTo(s * 0.96, s * 0.92);
      triangle.lineTo(s * 0.04, s * 0.92);
      triangle.closeSubpath();
      p.fillPath(triangle, QColor(0xE8, 0xA3, 0x17));
      mark.setColor(Qt::black);
      p.setPen(mark);
      p.drawLine(QPointF(s * 0.5, s * 0.36), QPointF(s * 0.5, s * 0.62));
      p.drawPoint(QPointF(s * 0.5, s * 0.78));
      break;
    }
    // Takes kError and any index without a case, so an unexpected value shows up as an error and
    // not as an empty picture.
    default:
      p.setBrush(QColor(0xD0, 0x32, 0x32));
      p.setPen(Qt::NoPen);
      p.drawEllipse(box);
      p.setPen(mark);
      p.drawLine(QPointF(s * 0.33, s * 0.33), QPointF(s * 0.67, s * 0.67));
      p.drawLine(QPointF(s * 0.67, s * 0.33), QPointF(s * 0.33, s * 0.67));
      break;
  }
  return pixmap;
}

// Builds all widgets first, then the paths and the controller, and last the timer and the first
// read. The order matters: FormCreate draws on the labels that NoteBar returned, and the result of
// the first read is written to nearly every widget made here.
TMainForm::TMainForm(TSharedModule& aShared, QWidget* aParent) : QWidget(aParent), fShared(aShared) {
  setObjectName("MainForm");
  setWindowTitle("Font Management Service Configuration Utility (64-bit)");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  // The pages are made without a parent; addTab below hands them to the tab widget, which then
  // owns them.
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName("TabSheet1");
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName("TabSheet2");
  TabSheet3 = new QWidget;
  TabSheet3->setObjectName("TabSheet3");
  TabSheet4 = new QWidget;
  TabSheet4->setObjectName("TabSheet4");
  PageControl1->addTab(TabSheet1, "Status");
  PageControl1->addTab(TabSheet2, "Backup && Restore");
  PageControl1->addTab(TabSheet3, "Settings");
  PageControl1->addTab(TabSheet4, "Version info");

  // Status page.
  auto statusRow = [](QGroupBox* aGroup, QLabel*& aImage, QLabel*& aText, const char* aImageName,
                      const char* aTextName) {
    // The row has no parent yet. The caller appends its own buttons to it and then installs it
    // with setLayout, at which point the group box takes it over.
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Status:", aGroup));
    aImage = new QLabel(aGroup);
    aImage->setObjectName(aImageName);
    row->addWidget(aImage);
    aText = new QLabel(aGroup);
    aText->setObjectName(aTextName);
    // Reserves room for a long status text, so that the buttons to the right don't shift each time
    // the state changes.
    aText->setMinimumWidth(aText->fontMetrics().horizontalAdvance("Installed, Continue pending") + 8);
    row->addWidget(aText, 1);
    return row;
  };
  auto* GroupBox1 = new QGroupBox("Kerndale", TabSheet1);
  GroupBox1->setObjectName("GroupBox1");
  auto* row1 = statusRow(GroupBox1, Image1, lblSvcStatus, "Image1", "lblSvcStatus");
  btnStartService = Button("btnStartService", "Start", GroupBox1);
  btnStopService = Button("btnStopService", "Stop", GroupBox1);
  row1->addWidget(btnStartService);
  row1->addWidget(btnStopService);
  GroupBox1->setLayout(row1);

  gbAdvanced = new QGroupBox("Advanced", TabSheet1);
  gbAdvanced->setObjectName("gbAdvanced");
  btnUninstall = Button("btnUninstall", "Uninstall", gbAdvanced);
  btnInstall = Button("btnInstall", "Install", gbAdvanced);
  auto* advanced = new QHBoxLayout(gbAdvanced);
  advanced->addWidget(btnUninstall);
  advanced->addWidget(btnInstall);
  // Stays hidden until acShowAdvancedExecute. ShowStatus keeps its buttons enabled or disabled
  // meanwhile, so they are right when they appear.
  gbAdvanced->hide();

  auto* Label5 = new QLabel("Note: Typara connects again by itself when the font service is started again", TabSheet1);
  Label5->setObjectName("Label5");
  Label5->setWordWrap(true);

  auto* GroupBox4 = new QGroupBox("Typara", TabSheet1);
  GroupBox4->setObjectName("GroupBox4");
  auto* row4 = statusRow(GroupBox4, Image2, lblTyparaStatus, "Image2", "lblTyparaStatus");
  btnStartTypara = Button("btnStartTypara", "Start Full", GroupBox4);
  btnStartTypara->hide();
  // Off until the value says otherwise: Typara runs in normal mode while no value is stored.
  tsSafeMode = new QCheckBox("Normal", GroupBox4);
  tsSafeMode->setObjectName("tsSafeMode");
  // Makes room for the longer caption in advance. With a size hint of 80, "Safe Mode" 70 wide and
  // "Normal" 50, the minimum is 80 + 70 - 50 = 100, so switching the caption doesn't change the
  // width of this fixed-size window.
  tsSafeMode->setMinimumWidth(tsSafeMode->sizeHint().width() +
                              tsSafeMode->fontMetrics().horizontalAdvance("Safe Mode") -
                              tsSafeMode->fontMetrics().horizontalAdvance("Normal"));
  row4->addWidget(btnStartTypara);
  row4->addWidget(tsSafeMode);
  GroupBox4->setLayout(row4);

  auto* GroupBox5 = new QGroupBox("Ferrywick", TabSheet1);
  GroupBox5->setObjectName("GroupBox5");
  auto* row5 = statusRow(GroupBox5, Image3, lblFerrywickStatus, "Image3", "lblFerrywickStatus");
  btnStartFerrywick = Button("btnStartFerrywick", "Start Full", GroupBox5);
  btnStopFerrywick = Button("btnStopFerrywick", "Stop", GroupBox5);
  btnStartFerrywick->hide();
  btnStopFerrywick->hide();
  row5->addWidget(btnStartFerrywick);
  row5->addWidget(btnStopFerrywick);
  GroupBox5->setLayout(row5);

  gbErrorReports = new QGroupBox("Force Reports", TabSheet1);
  gbErrorReports->setObjectName("gbErrorReports");
  btnForceErrorReports = Button("btnForceErrorReports", "Error", gbErrorReports);
  btnForceCrashReports = Button("btnForceCrashReports", "Crash", gbErrorReports);
  btnCrashFerrywick = Button("btnCrashFerrywick", "Crash Ferrywick", gbErrorReports);
  auto* reports = new QHBoxLayout(gbErrorReports);
  reports->addWidget(btnForceErrorReports);
  reports->addWidget(btnForceCrashReports);
  reports->addWidget(btnCrashFerrywick);
  gbErrorReports->hide();

  auto* status = new QVBoxLayout(TabSheet1);
  status->addWidget(GroupBox1);
  status->addWidget(gbAdvanced);
  status->addWidget(Label5);
  status->addWidget(GroupBox4);
  status->addWidget(GroupBox5);
  status->addWidget(gbErrorReports);
  status->addStretch();

  // Backup page.
  pnlNoteBarBackupRestore = NoteBar("Backup and restore is only available if the kerndale is not running", imgNoteBackup);
  pnlNoteBarBackupRestore->setObjectName("pnlNoteBarBackupRestore");
  pnlNoteBarBackupRestore->hide();
  auto* gbBackup = new QGroupBox("Backup && Restore", TabSheet2);
  gbBackup->setObjectName("gbBackupRestore");
  btnCreateBackup = Button("btnCreateBackup", "Create backup", gbBackup);
  btnRestoreBackup = Button("btnRestoreBackup", "Restore backup", gbBackup);
  auto* backupButtons = new QHBoxLayout(gbBackup);
  backupButtons->addWidget(btnCreateBackup);
  backupButtons->addWidget(btnRestoreBackup);
  backupButtons->addStretch();
  auto* backup = new QVBoxLayout(TabSheet2);
  backup->addWidget(pnlNoteBarBackupRestore);
  backup->addWidget(gbBackup);
  backup->addStretch();

  // Settings page.
  pnlNoteBarSettings = NoteBar("These options can only be changed if the Kerndale is not running", imgNoteSettings);
  pnlNoteBarSettings->setObjectName("pnlNoteBarSettings");
  auto* gbSettings = new QGroupBox("Service Settings", TabSheet3);
  gbSettings->setObjectName("gbServiceSettings");
  auto* grid = new QGridLayout(gbSettings);
  const char* captions[3] = {"Databases:", "Vault:", "Cache:"};
  const char* names[3] = {"DataPath", "VaultPath", "CachePath"};
  // The index i is the folder kind used throughout: 0 databases, 1 vault, 2 cache, as in kKinds.
  for (int i = 0; i < 3; ++i) {
    grid->addWidget(new QLabel(captions[i], gbSettings), i, 0);
    edPath[i] = new QLineEdit(gbSettings);
    edPath[i]->setObjectName(QString("ed") + names[i]);
    // The text can't be typed over, because DataFolder, VaultFolder and CacheFolder read it back
    // as the folder in use. It changes through ShowServicePaths alone.
    edPath[i]->setReadOnly(true);
    edPath[i]->setMinimumWidth(edPath[i]->fontMetrics().averageCharWidth() * 48);
    grid->addWidget(edPath[i], i, 1);
    imgPathStatus[i] = new QLabel(gbSettings);
    imgPathStatus[i]->setObjectName(QString("img") + names[i] + "Status");
    grid->addWidget(imgPathStatus[i], i, 2);
    btnSelPath[i] = Button("", "Select...", gbSettings);
    btnSelPath[i]->setObjectName(QString("btnSel") + names[i]);
    btnSelPath[i]->setEnabled(false);
    grid->addWidget(btnSelPath[i], i, 3);
    btnMovePath[i] = Button("", "Move...", gbSettings);
    btnMovePath[i]->setObjectName(QString("btnMove") + names[i]);
    btnMovePath[i]->setEnabled(false);
    grid->addWidget(btnMovePath[i], i, 4);
    // The index is captured by value; the loop variable is gone by the time the button is clicked.
    connect(btnSelPath[i], &QPushButton::clicked, this, [this, i] { btnSelPathClick(i); });
    connect(btnMovePath[i], &QPushButton::clicked, this, [this, i] { btnMovePathClick(i); });
  }
  auto* settings = new QVBoxLayout(TabSheet3);
  settings->addWidget(pnlNoteBarSettings);
  settings->addWidget(gbSettings);
  settings->addStretch();

  // Version info page.
  Memo1 = new QPlainTextEdit(TabSheet4);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* versions = new QVBoxLayout(TabSheet4);
  versions->addWidget(Memo1);

  btnClose = Button("btnClose", "Close", this);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1);
  layout->addLayout(bottom);
  // Ties the window to the layout's size hint: the user can't resize it, yet it grows by itself
  // when acShowAdvancedExecute reveals the hidden groups.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  acShowAdvanced = new QAction(this);
  acShowAdvanced->setObjectName("acShowAdvanced");
  acShowAdvanced->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F8));
  addAction(acShowAdvanced);
  connect(acShowAdvanced, &QAction::triggered, this, [this] { acShowAdvancedExecute(); });

  connect(btnStartService, &QPushButton::clicked, this, [this] { btnStartServiceClick(); });
  connect(btnStopService, &QPushButton::clicked, this, [this] { btnStopServiceClick(); });
  connect(btnInstall, &QPushButton::clicked, this, [this] { btnInstallClick(); });
  connect(btnUninstall, &QPushButton::clicked, this, [this] { btnUninstallClick(); });
  connect(btnStartTypara, &QPushButton::clicked, this, [this] { btnStartTyparaClick(); });
  connect(btnStartFerrywick, &QPushButton::clicked, this, [this] { btnStartFerrywickClick(); });
  connect(btnStopFerrywick, &QPushButton::clicked, this, [this] { btnStopFerrywickClick(); });
  connect(btnCrashFerrywick, &QPushButton::clicked, this, [this] { btnCrashFerrywickClick(); });
  connect(btnForceErrorReports, &QPushButton::clicked, this, [this] { btnForceErrorReportsClick(); });
  connect(btnForceCrashReports, &QPushButton::clicked, this, [this] { btnForceCrashReportsClick(); });
  // The clicked signal comes from the user's action and not from setChecked. Were toggled used
  // here, each refresh that changes the switch would write the value back to the registry.
  connect(tsSafeMode, &QCheckBox::clicked, this, [this] { tsSafeModeClick(); });
  connect(btnCreateBackup, &QPushButton::clicked, this, [this] { btnCreateBackupClick(); });
  connect(btnRestoreBackup, &QPushButton::clicked, this, [this] { btnRestoreBackupClick(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { close(); });

  // Kept as a member, so that the named mutex lasts beyond the constructor.
  fMutex = std::make_unique<TNamedMutex>(kDalewrightWindowMutexName);
  const std::string programs = app::ProgramFilesFolder();
  fSvcPath = programs + "kerndale";  // until a refresh has read the service's record
  fDalewrightPath = programs + "dalewright";
  fGlintcorePath = app::SystemFolder() + "libglintcore.so";
  // Holds the path assumed at start-up and is later used for the service's name. Install and
  // Uninstall build their own controller, because fSvcPath may have changed since.
  fCtrl = std::make_unique<TServiceController>(fSvcPath, kServiceName);
  PageControl1->setCurrentIndex(0);
  FormCreate();

  tmrUpdate = new QTimer(this);
  tmrUpdate->setObjectName("tmrUpdate");
  tmrUpdate->setInterval(750);
  connect(tmrUpdate, &QTimer::timeout, this, [this] { tmrUpdateTimer(); });
  tmrUpdate->start();
  // Nothing to press until the first refresh has shown the state and the folders.
  for (QPushButton* button : {btnStartService, btnStopService, btnInstall, btnUninstall, btnCreateBackup,
                              btnRestoreBackup, btnSelPath[0], btnSelPath[1], btnSelPath[2], btnMovePath[0],
                              btnMovePath[1], btnMovePath[2]}) {
    button->setEnabled(false);
  }
  // Starts the first read at once, without waiting 750 ms for the first tick.
  tmrUpdateTimer();
}

// A pending stop is waited for: the worker must not outlive the window it reports to.
TMainForm::~TMainForm() {
  fServiceCommand.reset();
  // The worker uses this object, and destroying a std::thread that is still joinable ends the
  // program, so it is joined here. A result it has already queued is dropped by Qt together with
  // the window.
  if (fStatusWorker.joinable()) fStatusWorker.join();  // a read is bounded by the registry's wait
}

// Draws only the note bars' icons, whose meaning doesn't change. It is run again whenever the
// pixel density may have changed, so it must stay repeatable.
void TMainForm::FormCreate() {
  SetIcon(imgNoteSettings, kInformation);
  SetIcon(imgNoteBackup, kInformation);
}

// The note bars' icons drawn again for the pixel density of the screen the window is on now (the
// status icons are drawn again on every refresh).
void TMainForm::FormAfterMonitorDpiChanged() { FormCreate(); }

// The native window, and with it the screen, is available only once the widget is being shown, so
// the density signals are connected here and not in the constructor.
void TMainForm::showEvent(QShowEvent* aEvent) {
  QWidget::showEvent(aEvent);
  QWindow* window = windowHandle();
  // A window that is hidden and shown again comes through here each time. Remembering the window
  // already watched keeps the screenChanged handler below from being connected twice.
  if (!window || fWatchedWindow == window) return;
  fWatchedWindow = window;
  // Called for the first screen and for each one the window moves to. On a return to an earlier
  // screen the connection already exists, and UniqueConnection keeps the icons from being redrawn
  // twice per change.
  const auto watchScreen = [this](QScreen* aScreen) {
    if (!aScreen) return;
    connect(aScreen, &QScreen::logicalDotsPerInchChanged, this, &TMainForm::FormAfterMonitorDpiChanged,
            Qt::UniqueConnection);
  };
  watchScreen(window->screen());
  // watchScreen is copied into the handler, since the local one ends with this function while the
  // connection lives on.
  connect(window, &QWindow::screenChanged, this, [this, watchScreen](QScreen* aScreen) {
    watchScreen(aScreen);
    FormAfterMonitorDpiChanged();
  });
  FormAfterMonitorDpiChanged();  // the window's own screen may draw at another density than at creation
}

// Returns the bar and, through aIcon, its still empty icon label. The caller passes a member
// there, because SetIcon needs the label again on each density change.
QFrame* TMainForm::NoteBar(const QString& aText, QLabel*& aIcon) {
  auto* bar = new QFrame(this);
  bar->setFrameShape(QFrame::StyledPanel);
  bar->setAutoFillBackground(true);
  QPalette palette = bar->palette();
  palette.setColor(QPalette::Window, QColor(0xDD, 0xEA, 0xFA));
  palette.setColor(QPalette::WindowText, QColor(0x1F, 0x4E, 0x8C));
  palette.setColor(QPalette::ButtonText, QColor(0x1F, 0x4E, 0x8C));  // its close button, in a dark theme too
  bar->setPalette(palette);
  aIcon = new QLabel(bar);  // its icon: FormCreate
  auto* text = new QLabel(aText, bar);
  QFont bold = text->font();
  bold.setBold(true);
  text->setFont(bold);
  text->setWordWrap(true);
  auto* close = new QPushButton("X", bar);
  close->setFlat(true);
  close->setMaximumWidth(close->fontMetrics().horizontalAdvance("XX") * 2);
  auto* row = new QHBoxLayout(bar);
  row->addWidget(aIcon);
  row->addWidget(text, 1);
  row->addWidget(close);
  return bar;
}

// The icon is as tall as a line of the label's own text. With a font height of 16 and a pixel
// ratio of 2, a 32-pixel image is shown in a 16 by 16 label.
void TMainForm::SetIcon(QLabel* aImage, int aIndex) {
  const int size = aImage->fontMetrics().height();
  aImage->setPixmap(IntegrityIcon(aIndex, size, aImage->devicePixelRatioF()));
  aImage->setFixedSize(size, size);
}

// Handlers that may throw run inside this, because an exception must not travel on into Qt's event
// loop. The rest of the handler is skipped, its locks are released as the stack unwinds, and the
// message is shown afterwards.
void TMainForm::Guard(const std::function<void()>& aHandler) {
  try {
    aHandler();
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

// Parent window and progress object for the dialogs of the move, backup and restore work.
TProgressHost TMainForm::Host() { return {this, &fShared.AppProgress()}; }

// These three read the text shown on the Settings page. Before the first readable snapshot the
// fields are empty and so are the results; the buttons that lead here are still disabled then.
fs::path TMainForm::DataFolder() const { return WithSlash(FromQ(edPath[0]->text())); }
fs::path TMainForm::VaultFolder() const { return WithSlash(FromQ(edPath[1]->text())); }
fs::path TMainForm::CacheFolder() const { return WithSlash(FromQ(edPath[2]->text())); }

namespace {

// The service manager's state as the controller numbers it.
uint32_t ControllerState(platform::ServiceStatus aStatus) {
  // There is no default label, so a compiler can point out a state that is added to the
  // enumeration and forgotten here.
  switch (aStatus) {
    case platform::ServiceStatus::NotInstalled: return TServiceController::ssNotInstalled;
    case platform::ServiceStatus::Stopped: return TServiceController::ssStopped;
    case platform::ServiceStatus::StartPending: return TServiceController::ssStartPending;
    case platform::ServiceStatus::StopPending: return TServiceController::ssStopPending;
    case platform::ServiceStatus::Running: return TServiceController::ssRunning;
    case platform::ServiceStatus::Paused: return TServiceController::ssPaused;
  }
  // Reached only by a value outside the enumeration. ReadStatus then marks the snapshot as
  // unreadable if the service has a record.
  return TServiceController::ssNotInstalled;
}

}  // namespace

// Appends one section to the list: a title, the location, and the version or a failure line. An
// empty line goes before every section but the first.
void TMainForm::AddVersionInfo(std::vector<std::string>& aList, const std::string& aTitle, const fs::path& aPath) {
  if (!aList.empty()) aList.emplace_back();
  aList.push_back("[ " + aTitle + " ]");
  aList.push_back("File location : " + aPath.string());
  // An empty result means that no version could be read, for instance where the program isn't
  // there; the section still appears with its location.
  const std::string version = app::ComponentVersion(aPath);
  if (!version.empty()) {
    aList.push_back("Version       : " + version);
    return;
  }
  aList.emplace_back("Failed to retrieve version information!");
}

// Runs on the worker thread, so it and the methods it calls must touch neither widgets nor the
// form's fields. Everything it finds goes into the returned snapshot.
TMainForm::TStatusSnapshot TMainForm::ReadStatus() {
  TStatusSnapshot status;
  platform::ServiceRecord record;
  platform::RegistryStatus error;
  status.Installed = platform::ReadServiceRecord(kServiceName, record, &error);
  // Tells "not installed" from "could not look". NotFound is a real answer, so the snapshot
  // counts; after another error Readable is false and ShowStatus keeps the last known state, where
  // it would otherwise announce that the service is missing.
  status.Readable = status.Installed || error.error == platform::RegistryError::NotFound;
  if (status.Installed) {
    status.State = ControllerState(platform::QueryServiceStatus(kServiceName));
    if (status.State == TServiceController::ssNotInstalled) status.Readable = false;  // removed meanwhile, or unreadable
  }
  // The service's program: the one its record names, else the one beside this program.
  status.ServiceProgram = status.Installed && !record.ProgramPath.empty() ? record.ProgramPath
                                                                          : fs::path(app::ProgramFilesFolder() + "kerndale");
  // Its SQLite library: as the service chooses it, the bare name of the system's one resolved by the
  // loader to its file.
  status.SupportLibrary = app::ServiceSupportLibrary(status.ServiceProgram);
  // Must come before the version lines: two of them are built on the ProgramFolder that is set
  // here.
  ReadServicePaths(status);
  // The version page, read here: the files are read off the window's thread.
  std::vector<std::string> lines;
  AddVersionInfo(lines, "Velmora Font Management Service", status.ServiceProgram);
  AddVersionInfo(lines, "Velmora Typara", status.ProgramFolder + "typara");
  AddVersionInfo(lines, "Velmora Proxy", status.ProgramFolder + "ferrywick");
  AddVersionInfo(lines, "Velmora Font Management Service Configuration Utility", app::ProgramFilesFolder() + "dalewright");
  AddVersionInfo(lines, "Velmora Font Management Service Support Library", status.SupportLibrary);
  AddVersionInfo(lines, "Velmora Kerndale Library", app::SystemFolder() + "libglintcore.so");
  for (const std::string& line : lines) status.VersionInfo += line + "\n";
  status.SafeMode = typara::ReadSafeMode();
  // Whether Typara and the proxy run is judged by the named mutexes they hold, not by looking for
  // processes.
  status.Typara = IsGlobalMutexPresent(app::kAppMutexName);
  status.ProxyRunning = IsGlobalMutexPresent(kProxyRunningMutexName);
  // Connected is looked at only while the proxy runs, so a snapshot can't say connected and not
  // running at once.
  status.ProxyConnected = status.ProxyRunning && IsGlobalMutexPresent(kProxyConnectedMutexName);
  return status;
}

void TMainForm::ReadServicePaths(TStatusSnapshot& aStatus) {
  // The folders the service itself would use now: its registry values, or its defaults.
  aStatus.Folders = ReadServiceFolders();
  // Typara and Ferrywick: where Typara's key says, else beside this program.
  aStatus.ProgramFolder = app::ProgramFilesFolder();
  // Without the key, or without its Path value, the folder of this program set above remains.
  if (auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, typara::kTyparaRegistryKey)) {
    std::string path;
    if (key->ReadString("Path", path)) aStatus.ProgramFolder = WithSlash(path);
  }
}

// Only looks: the mutex is neither created nor joined.
bool TMainForm::IsGlobalMutexPresent(std::string_view aMutexName) { return platform::NamedMutexHeld(aMutexName); }

// Asks for a refresh, from the timer or after an action that changed something. Requests made
// during a read collapse into one: if ticket 4 is being read and two more requests raise the count
// to 6, ShowStatus(4) starts a single further read with ticket 6.
void TMainForm::tmrUpdateTimer() {
  ++fStatusRequested;
  if (!fStatusReading) StartStatusRead();  // else the read under way is followed by another
}

// Called on the window's thread, and only while no read is under way, so at most one worker
// exists. Assigning to a thread that is still joinable would end the program, hence the join.
void TMainForm::StartStatusRead() {
  if (fStatusWorker.joinable()) fStatusWorker.join();  // it has delivered its result: it has ended
  fStatusReading = true;
  // Taken before the worker starts: all that was changed up to this request is visible to the read
  // that carries its number.
  const uint64_t ticket = fStatusRequested;
  fStatusWorker = std::thread([this, ticket] {
    TStatusSnapshot status = ReadStatus();
    status.Ticket = ticket;
    // Widgets may be touched only on the window's thread, so a copy of the snapshot is queued to
    // it. The worker has nothing left to do after this call, which keeps the join in
    // StartStatusRead short.
    QMetaObject::invokeMethod(this, [this, status] { ShowStatus(status); }, Qt::QueuedConnection);
  });
}

void TMainForm::ShowServicePaths() {
  const std::string shown[3] = {fStatus.Folders.DataFolder, fStatus.Folders.VaultFolder, fStatus.Folders.CacheFolder};
  for (int i = 0; i < 3; ++i) {
    // Setting the text resets the cursor and the selection, so an unchanged path is left alone.
    // Otherwise a user couldn't keep part of a path selected for longer than one tick.
    if (edPath[i]->text() != ToQ(shown[i])) edPath[i]->setText(ToQ(shown[i]));
  }
  // From here on the start buttons, Install and Uninstall use the paths of this snapshot in place
  // of those guessed in the constructor.
  fTyparaPath = fStatus.ProgramFolder + "typara";
  fFerrywickPath = fStatus.ProgramFolder + "ferrywick";
  fSvcPath = fStatus.ServiceProgram;
  fSQLPath = fStatus.SupportLibrary;
}

// Takes over the result of a read on the window's thread. An unreadable snapshot doesn't replace
// fStatus, so the page goes on showing the last state that was really seen.
void TMainForm::ShowStatus(const TStatusSnapshot& aStatus) {
  fStatusReading = false;
  fStatusShown = aStatus.Ticket;
  if (aStatus.Readable) fStatus = aStatus;
  // A request came in while this read ran, so its answer may be out of date already. The next read
  // starts now, and this result is still shown in the meantime.
  if (fStatusRequested > aStatus.Ticket) StartStatusRead();
  // Start when stopped or paused (a paused service is continued), Stop when running or paused.
  const bool stopped = fStatus.Installed && fStatus.State == TServiceController::ssStopped;
  // All three flags are false in a pending state, so neither Start nor Stop can be pressed until
  // the service has settled.
  const bool running = fStatus.Installed && fStatus.State == TServiceController::ssRunning;
  const bool paused = fStatus.Installed && fStatus.State == TServiceController::ssPaused;
  if (!aStatus.Readable) {
    // The registry stayed locked: what was shown stays, only the buttons follow a finished command.
    btnStartService->setEnabled(!fServiceCommandPending && (stopped || paused));
    btnStopService->setEnabled(!fServiceCommandPending && (running || paused));
    return;
  }
  ShowServicePaths();
  // Done once per window and only after ShowServicePaths, because FinishInterruptedRestore takes
  // the folders from the fields filled there.
  if (!fRestoreLookedAt) {
    // A restore that Dalewright did not live to finish is finished as soon as the folders are known.
    fRestoreLookedAt = true;
    // Put off until control is back in the event loop, so that the restore work and its message
    // box don't hold up the rest of this update.
    QTimer::singleShot(0, this, [this] { Guard([this] { FinishInterruptedRestore(); }); });
  }
  // Only a service that is installed and fully stopped counts. While it is paused, pending or not
  // installed, both pages show their note and keep their buttons disabled.
  UpdateSettingsPage(stopped);
  UpdateBackupPage(stopped);
  UpdateVersionInfo();
  // A read begun before the switch was last written is stale for it.
  if (aStatus.Ticket >= fSafeModeWritten) UpdateSafeModeSwitch();

  if (fStatus.Installed) {
    lblSvcStatus->setText(ToQ("Installed, " + std::string(TServiceController::StatusText(fStatus.State))));
    btnUninstall->setEnabled(true);
    btnInstall->setEnabled(false);
    // The tick is for a running service alone; stopped, paused and pending states get the warning.
    SetIcon(Image1, running ? kTick : kWarning);
  } else {
    lblSvcStatus->setText("Not installed!");
    btnUninstall->setEnabled(false);
    btnInstall->setEnabled(true);
    SetIcon(Image1, kError);
  }
  ColourServiceStatus();
  btnStartService->setEnabled(!fServiceCommandPending && (stopped || paused));
  btnStopService->setEnabled(!fServiceCommandPending && (running || paused));

  SetIcon(Image2, fStatus.Typara ? kTick : kWarning);
  lblTyparaStatus->setText(fStatus.Typara ? "Running" : "Not running");
  // Also brings the button back after btnStartTyparaClick disabled it, if Typara didn't come up.
  btnStartTypara->setEnabled(!fStatus.Typara);

  if (fStatus.ProxyRunning) {
    SetIcon(Image3, fStatus.ProxyConnected ? kTick : kWarning);
    lblFerrywickStatus->setText(fStatus.ProxyConnected ? "Running, Connected" : "Running, Not Connected");
    btnStartFerrywick->setEnabled(false);
    btnStopFerrywick->setEnabled(true);
  } else {
    SetIcon(Image3, kWarning);
    lblFerrywickStatus->setText("Not running");
    btnStartFerrywick->setEnabled(true);
    btnStopFerrywick->setEnabled(false);
  }
}

// Refreshes the note, the icons and the buttons from the folders on disk, looking at them anew on
// each readable snapshot.
void TMainForm::UpdateSettingsPage(bool aStopped) {
  pnlNoteBarSettings->setVisible(!aStopped);
  std::error_code ec;
  const fs::path data = DataFolder();
  // The databases are ready only with both files present; for the cache the folder is enough,
  // since it may well be empty. The error_code overloads turn a missing or unreadable folder into
  // false instead of an exception.
  const bool ready[3] = {fs::is_regular_file(data / "fonts.db3", ec) && fs::is_regular_file(data / "views.db3", ec),
                         fs::is_regular_file(VaultFolder() / "vault.vlt", ec), fs::is_directory(CacheFolder(), ec)};
  for (int i = 0; i < 3; ++i) {
    SetIcon(imgPathStatus[i], ready[i] ? kTick : kError);
    btnSelPath[i]->setEnabled(aStopped);
    // Moving needs files to move, while selecting does not: a path whose folder has gone can still
    // be pointed elsewhere.
    btnMovePath[i]->setEnabled(aStopped && ready[i]);
  }
}

void TMainForm::UpdateBackupPage(bool aStopped) {
  pnlNoteBarBackupRestore->setVisible(!aStopped);
  btnCreateBackup->setEnabled(aStopped);
  btnRestoreBackup->setEnabled(aStopped);
}

void TMainForm::UpdateVersionInfo() {
  // Replaced only when it changed, so that the page keeps its scroll position between ticks.
  const QString text = ToQ(fStatus.VersionInfo);
  if (Memo1->toPlainText() != text) Memo1->setPlainText(text);
}

void TMainForm::ColourServiceStatus() {
  // The window's text colour, or red while the service is not installed: a lighter red on a dark
  // window, so that it stays readable.
  QPalette palette = this->palette();
  if (!fStatus.Installed) {
    // Lightness runs from 0 to 255, so a window darker than the middle gets the lighter red.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    palette.setColor(QPalette::WindowText, dark ? QColor(0xFF, 0x6B, 0x6B) : QColor(Qt::red));
  }
  // The palette starts from the window's own each time, so no red is left over once the service is
  // installed.
  lblSvcStatus->setPalette(palette);
}

void TMainForm::changeEvent(QEvent* aEvent) {
  QWidget::changeEvent(aEvent);
  // The event can arrive while the window is still being built, before the label exists. The new
  // palette goes to the label and not to this window, so the call doesn't trigger itself again.
  if (aEvent->type() == QEvent::PaletteChange && lblSvcStatus) ColourServiceStatus();  // another theme
}

void TMainForm::UpdateSafeModeSwitch() {
  tsSafeMode->setChecked(fStatus.SafeMode);
  tsSafeMode->setText(fStatus.SafeMode ? "Safe Mode" : "Normal");
}

// Stores the user's choice at once and changes the caption without waiting for the next read.
void TMainForm::tsSafeModeClick() {
  const bool on = tsSafeMode->isChecked();
  tsSafeMode->setText(on ? "Safe Mode" : "Normal");
  typara::WriteSafeMode(on);
  // The number of the request made on the next line, so it must be set before that call. If ticket
  // 10 is under way, this becomes 11: the result of read 10 may hold the old value and leaves the
  // switch alone, and read 11 updates it.
  fSafeModeWritten = fStatusRequested + 1;
  tmrUpdateTimer();
}

void TMainForm::btnStartServiceClick() { RunServiceCommand(true); }

void TMainForm::btnStopServiceClick() { RunServiceCommand(false); }

// Hands the start or stop to a worker, so that the window stays responsive while the service
// changes state.
void TMainForm::RunServiceCommand(bool aStart) {
  if (fServiceCommandPending || !fStatus.Installed) return;
  // Set before the worker starts and cleared when it reports back. ShowStatus checks it, so the
  // refreshes that go on meanwhile don't enable the two buttons again.
  fServiceCommandPending = true;
  btnStartService->setEnabled(false);
  btnStopService->setEnabled(false);
  fServiceCommand.reset();  // the previous one has ended
  fServiceCommand = std::make_unique<TServiceCommandThread>(
      fCtrl->Name(), aStart ? TServiceCommand::Start : TServiceCommand::Stop, TServiceController::kStopTimeOutMs,
      [this](const std::string& aError) {
        fServiceCommandPending = false;
        // The new state is read now and not at the next tick, whether or not the command
        // succeeded.
        tmrUpdateTimer();
        // Shown once the worker has ended, so that it does not wait on the message box.
        if (!aError.empty()) QTimer::singleShot(0, this, [aError] { ShowError(aError); });
      });
}

void TMainForm::btnInstallClick() {
  // No refresh is requested by the timer during the installation. Guard catches a failure and
  // returns, so the timer is started again in that case too.
  tmrUpdate->stop();
  // Uses a new controller, because fSvcPath has followed the service's record since fCtrl was
  // made.
  Guard([this] { TServiceController(fSvcPath, kServiceName).Install(); });
  tmrUpdate->start();
}

void TMainForm::btnUninstallClick() {
  tmrUpdate->stop();
  Guard([this] { TServiceController(fSvcPath, kServiceName).Uninstall(); });  // the installed program's own
  tmrUpdate->start();
}

void TMainForm::RunProgram(const fs::path& aPath) {
  std::error_code ec;
  // Tested first, so that a missing program gets its own message, apart from one that is there but
  // doesn't start.
  if (!fs::is_regular_file(aPath, ec)) {
    ShowError("File not found.");
    return;
  }
  if (!platform::StartProgram(aPath, {})) ShowError("Could not start \"" + aPath.string() + "\".");
}

void TMainForm::btnStartTyparaClick() {
  // Disabled at once against a second click while the program is starting. The next readable
  // refresh enables it again unless Typara is running by then.
  btnStartTypara->setEnabled(false);
  RunProgram(fTyparaPath);
}

void TMainForm::btnStartFerrywickClick() {
  btnStartFerrywick->setEnabled(false);
  RunProgram(fFerrywickPath);
}

void TMainForm::Broadcast(uint32_t aTarget, uint32_t aCommand) {
  std::string error;
  platform::PostAppMessage(aTarget, aCommand, error);  // fire and forget
}

// Nothing is updated here: the window learns that the proxy has ended when a later refresh no
// longer finds its mutex.
void TMainForm::btnStopFerrywickClick() { Broadcast(kAppTargetProxy, kAppCommandShutdown); }
void TMainForm::btnCrashFerrywickClick() { Broadcast(kAppTargetProxy, kAppCommandCrash); }
void TMainForm::btnForceErrorReportsClick() { Broadcast(kAppTargetEveryone, kAppCommandErrorReport); }
void TMainForm::btnForceCrashReportsClick() { Broadcast(kAppTargetEveryone, kAppCommandCrash); }

// Reveals what the constructor hid. Nothing hides it again, so it stays visible until the window
// is closed.
void TMainForm::acShowAdvancedExecute() {
  gbAdvanced->show();
  gbErrorReports->show();
  btnStartTypara->show();
  btnStartFerrywick->show();
  btnStopFerrywick->show();
}

void TMainForm::WriteServicePath(const std::string& aValueName, const std::string& aText) {
  // The key is made when missing: the service reads its defaults until the first value is set.
  auto key = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
  // A key that can't be made and a value that can't be written both throw, so that the caller
  // doesn't carry on as if the path were stored. Callers therefore run inside Guard.
  if (!key || !key->WriteString(aValueName, aText)) throw Exception("Failed to open registry key");
}

// Gives an empty text when the key or the value is missing; a backup then proposes a default
// folder, and a restore opens the dialog without one.
std::string TMainForm::ReadBackupPath() {
  std::string path;
  if (auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kDalewrightKey)) {
    key->ReadString("BackupPath", path);
  }
  return path;
}

// A failure is passed over in silence, since all that is lost is the folder proposed the next
// time.
void TMainForm::WriteBackupPath(const std::string& aFolder) {
  if (auto key = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kDalewrightKey)) {
    key->WriteString("BackupPath", aFolder);
  }
}

// Only points the service to another folder; no files are moved.
void TMainForm::btnSelPathClick(int aKind) {
  Guard([&] {
    const TFolderKind& kind = kKinds[aKind];
    std::string path = FromQ(edPath[aKind]->text());
    // path goes in as the folder to begin with and comes back as the one chosen. On false nothing
    // has been written.
    if (!app::SelectValidFolder(path, std::string("Select ") + kind.Word + " Directory", this)) return;
    WriteServicePath(kind.ValueName, path);
    // The field on the page isn't changed here: the new read fetches the value from the registry
    // and ShowServicePaths shows it.
    tmrUpdateTimer();
  });
}

// Completes a restore that was cut short, if there is one, and otherwise does nothing visible. The
// move, backup and restore handlers call it first, so that they don't begin on a half-replaced set
// of files.
void TMainForm::FinishInterruptedRestore() {
  bool finished = false;
  {
    // A running service runs on one whole set (it does not start on an unfinished restore); the
    // work that follows is refused while it runs.
    const std::unique_ptr<TServiceFolderLock> lock = TServiceFolderLock::TryTake(TFolderWork::Restore);
    // No lock means that other work or the service has the folders; this gives up quietly, and a
    // later call tries again.
    if (!lock) return;
    // The qualifier is needed: without it the name would find this member function, which takes no
    // arguments, and not the function of the namespace.
    finished = config::FinishInterruptedRestore(DataFolder(), VaultFolder());
  }
  // Shown after the block has released the lock, so an unanswered message box doesn't keep the
  // service from starting.
  if (finished) ShowInfo("A restore of a backup was interrupted; it has now been finished.");
}

// Moves the files first and changes the registry value second, both under one lock.
void TMainForm::btnMovePathClick(int aKind) {
  Guard([&] {
    FinishInterruptedRestore();
    const TFolderKind& kind = kKinds[aKind];
    const fs::path from = WithSlash(FromQ(edPath[aKind]->text()));
    std::string path = from.string();
    if (!app::SelectValidFolder(path, kind.MoveTitle, this)) return;
    // Tested before anything is listed or moved, so a refused drive leaves files and registry as
    // they were.
    const int32_t drive = GetDriveTypeEx(path);
    if (drive == 0 || drive == 4 || drive == 5 || drive == 6) {
      ShowError(kind.Refused);
      return;
    }
    if (SameFolder(path, from)) return;  // the files are there already
    // A database moves with the journal a killed writer left beside it.
    const std::vector<fs::path> files = WithJournals(ListFolderFiles(from, kind.Extension, false));
    {
      // Until the service's value names the folder the files are in, no service starts.
      const TServiceFolderLock lock(TFolderWork::Move);
      // When this returns false the value isn't written, and the service goes on looking in the
      // old folder. The lock is released on leaving the block either way.
      if (!MoveFilesWithProgress(Host(), files, WithSlash(path), kind.Caption)) return;
      WriteServicePath(kind.ValueName, path);
    }
    tmrUpdateTimer();
  });
}

void TMainForm::btnCreateBackupClick() {
  Guard([&] {
    FinishInterruptedRestore();
    std::string path = ReadBackupPath();
    // Nothing has been remembered yet, so the dialog starts with a Typara folder under the user's
    // documents.
    if (path.empty()) path = app::DocumentsFolder() + "Typara";
    if (!app::SelectValidFolder(path, "Create Backup", this)) return;
    const std::string root = WithSlash(path);
    // Remembered before the checks below, so the next dialog begins here even if this folder is
    // refused.
    WriteBackupPath(root);
    // Compares the subfolders, not the chosen folder itself. With the databases in
    // "/srv/typara/data", choosing "/srv/typara" would make the backup folder and the live folder
    // the same one, and it is refused.
    if (SameFolder(fs::path(root) / "vault", VaultFolder()) || SameFolder(fs::path(root) / "data", DataFolder())) {
      ShowError("The selected folder is the current active vault or database and cannot be used to store a backup.");
      return;
    }
    // A backup in memory is gone after the next restart, a disc is not written, a drive of unknown
    // kind is not trusted with it; elsewhere the folder must take files (a read-only mount does not).
    const std::string refusal = BackupDriveRefusal(GetDriveTypeEx(root));
    if (!refusal.empty()) {
      ShowError(refusal);
      return;
    }
    std::string reason;
    if (!platform::FolderTakesNewFiles(root, reason)) {
      // The system's reason is added as a second paragraph when there is one; otherwise the
      // general message stands alone.
      ShowError(std::string(kBackupReadOnlyRefusal) + (reason.empty() ? std::string() : "\n\n" + reason + "."));
      return;
    }
    switch (CreateBackup(Host(), DataFolder(), VaultFolder(), root)) {
      case TBackupResult::Created: ShowInfo("Backup successfully created."); break;
      case TBackupResult::NothingToCopy:
        ShowError("The database and vault folders hold no files: there is nothing to back up.");
        break;
      case TBackupResult::Failed: break;  // the progress dialog has shown why
    }
  });
}

// Everything that can be refused is tested before the question, so the user is asked to confirm
// only a restore that has passed these checks.
void TMainForm::btnRestoreBackupClick() {
  Guard([&] {
    FinishInterruptedRestore();
    std::string path = ReadBackupPath();
    if (!app::SelectValidFolder(path, "Restore Backup", this)) return;
    const std::string folder = WithSlash(path);
    WriteBackupPath(folder);
    try {
      // Called for its check alone; the content it returns isn't used here. A refusal is caught
      // below to add the reason, while other errors go on to Guard.
      ReadBackupContent(folder);
    } catch (const EBackupRefused& e) {
      ShowError(std::string("The selected folder does not contain a valid backup.\n\n") + e.what());
      return;
    }
    // The backup must not be the live set itself, or the restore would replace files with
    // themselves.
    if (SameFolder(fs::path(folder) / "vault", VaultFolder()) || SameFolder(fs::path(folder) / "data", DataFolder())) {
      ShowError("The selected folder contains the active vault and/or database.");
      return;
    }
    // Less strict than the move: only the value 0 is refused here, and the others that a move
    // turns down are accepted.
    if (GetDriveTypeEx(folder) == 0) {
      ShowError("The selected folder is on an unknown drive type and cannot be used to restore a backup.");
      return;
    }
    // Anything but Yes stops here with no service files changed by the restore, and that includes
    // closing the box without an answer.
    if (TranslatedMessageDlg("Restoring a backup will remove all changes made after the backup was created. Are you "
                             "sure you want to continue?",
                             TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0) != mrYes) {
      return;
    }
    // Success is the only outcome announced here; on false this handler adds no message of its
    // own.
    if (RestoreBackup(Host(), DataFolder(), VaultFolder(), folder)) ShowInfo("Backup successfully restored.");
  });
}

}  // namespace vm::config
