/*
 * Builds the character grid's panel and links its actions, block chooser, search bar, settings and
 * zoom pop-up to one list view. The list view holds the font, view mode, group and selection; the
 * frame sends it requests and refreshes its own controls from the list's callbacks. Settings flow
 * in through ApplySettings and out through the callbacks, with fApplying keeping a load from being
 * saved back. A font arrives through SelectedFontReady. Copying and adding act on the selection,
 * and TBackgroundApplication carries a character into another window in timed steps after its
 * Insert has returned.
 */
#include "app/preview/charactergrid.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDockWidget>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <tuple>
#include <utility>
#include <algorithm>

#include "app/Ncl/languagemanager.h"
#include "app/baseforms/resources.h"
#include "app/controls/paintbox.h"
#include "app/datamodule/shared.h"
#include "app/dialogs/sizedialog.h"
#include "app/forms/gotocodepoint.h"
#include "app/forms/options.h"
#include "app/preview/celldrawing.h"
#include "app/preview/panelbar.h"
#include "app/preview/zoom.h"
#include "app/typara/clientmodules.h"
#include "app/typara/settings.h"
#include "app/utils/codepoints.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "common/utils/messagedialog.h"
#include "common/utils/readerwriter.h"
#include "common/utils/settings.h"
#include "common/utils/strings.h"
#include "platform/desktopinput.h"

namespace vm::app {

namespace {

using typara::TFontUsageStatus;

constexpr const char* kSection = "charactergrid";
const TSnippetRec kSwitchMode{"CharacterGridFrameSwitchMode",
                              "The grid must be in character mode in order to add a character to the sample. Do you "
                              "want to switch from glyph to character mode?"};
const TSnippetRec kInvalidCodepoint{"CharacterGridFrameInvalidCodepoint", "\"%s\" is not a valid codepoint."};
const TSnippetRec kNoBackgroundTyping{
    "CharacterGridFrameNoBackgroundTyping",
    "Typara cannot add the character to another application here: %s. The character has been copied to the "
    "clipboard; paste it into the application yourself."};

QString Q(const std::string& aText) { return QString::fromStdString(aText); }
std::string FromQ(const QString& aText) { return aText.toStdString(); }
std::u16string U16(const QString& aText) {
  // Copies the UTF-16 units, so the result outlives aText. The size counts units: a character
  // beyond U+FFFF takes two.
  return std::u16string(reinterpret_cast<const char16_t*>(aText.utf16()), static_cast<size_t>(aText.size()));
}

void Inform(const std::string& aText) {
  TranslatedMessageDlg(aText, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, 0);
}

bool Confirm(const std::string& aText) {
  // Only an explicit Yes counts; closing the box is a refusal like No.
  return TranslatedMessageDlg(aText, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0) == mrYes;
}

QAction* NewAction(QObject* aOwner, const char* aName, const QString& aCaption, const QString& aHint) {
  auto* action = new QAction(aCaption, aOwner);
  action->setObjectName(aName);
  // Without a hint the caption serves as the tool tip, less the & that marks its access key.
  action->setToolTip(aHint.isEmpty() ? QString(aCaption).remove('&') : aHint);
  return action;
}

// One of the application's shared icons (drawn here when the resource module is not loaded).
QIcon SharedIcon(int aIndex) {
  if (ResourceModule) return ResourceModule->ScaledIcon(aIndex, 100);
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  DrawIcon(painter, 32, aIndex, IconsOnDarkBackground());
  return QIcon(pixmap);
}

// An action's shared icon, whose index the action keeps, so that the window's rescale draws it
// again for another display scale.
void SetSharedIcon(QAction& aAction, int aIndex) {
  aAction.setProperty("imageIndex", aIndex);
  aAction.setIcon(SharedIcon(aIndex));
}

}  // namespace

// The X desktop's input and the steps of one hand-over.
struct TBackgroundApplication::TDesktop {
  platform::TDesktopInput input;
  uint64_t own = 0, target = 0;
  // Counts the looks that found the focus elsewhere; Insert sets it back to 0 for each character.
  int attempts = 0;
  // True from the activation of the target until the main window is called back. Meanwhile Insert
  // starts no second hand-over, since target and attempts belong to the one under way.
  bool busy = false;
};

// Returns before anything is typed: brStarted says that the timers have taken over, not that the
// character arrived. brNoTarget and brUnavailable come back before any window is activated; for
// brUnavailable the reason is left in fUnavailable.
TBackgroundApplication::TResult TBackgroundApplication::Insert(QWidget* aOwner, char32_t aCodePoint, bool aAsPlain,
                                                               const std::function<void()>& aCopy) {
  fTargetTitle.clear();
  if (QGuiApplication::platformName() != "xcb") {
    fUnavailable = "this desktop session is not an X session (" + QGuiApplication::platformName().toStdString() + ")";
    return TResult::brUnavailable;
  }
  // Made at the first use and then kept. The timers hold weak pointers to it, so steps still
  // pending when it is destroyed find nothing to lock and end.
  if (!fDesktop) fDesktop = std::make_shared<TDesktop>();
  TDesktop& d = *fDesktop;
  if (!d.input.Available()) {
    fUnavailable = d.input.Unavailable();
    return TResult::brUnavailable;
  }
  if (d.busy) return TResult::brStarted;  // the previous character is still on its way
  QWidget* window = aOwner->window();
  d.own = static_cast<uint64_t>(window->winId());
  d.target = d.input.WindowBelow(d.own);
  if (d.target == 0) return TResult::brNoTarget;
  fTargetTitle = d.input.Title(d.target);
  // From here on the main window may lose its place in front, so each later way out has to go
  // through finish, which also clears busy.
  d.input.Activate(d.target);
  d.busy = true;
  d.attempts = 0;
  // Up to 11 looks, 40 ms apart, for the focus in the target; then 40 ms more, the character, and
  // the main window back in front. The keys are given back their meaning once they have been read.
  std::weak_ptr<TDesktop> weak = fDesktop;
  // The window may be closed while the timers run; the QPointer then turns null and finish skips
  // raising it.
  const QPointer<QWidget> owner(window);
  // The main window back in front; the keys get back their meaning once they have been read.
  const auto finish = [weak, owner] {
    const std::shared_ptr<TDesktop> desktop = weak.lock();
    if (!desktop) return;
    desktop->input.Activate(desktop->own);
    if (owner) {
      owner->raise();
      owner->activateWindow();
    }
    QTimer::singleShot(250, [weak] {
      if (const auto later = weak.lock()) later->input.RestoreKeys();
    });
    desktop->busy = false;
  };
  // The pending timer holds the step; the step itself only a weak reference to itself.
  auto step = std::make_shared<std::function<void()>>();
  *step = [weak, self = std::weak_ptr<std::function<void()>>(step), aCodePoint, aAsPlain, aCopy, finish] {
    const std::shared_ptr<TDesktop> desktop = weak.lock();
    if (!desktop) return;
    if (!desktop->input.HasFocus(desktop->target)) {
      const auto again = self.lock();
      // The first look comes at once and each miss waits 40 ms, so the eleventh comes after about
      // 400 ms. Its miss raises attempts to 11 and ends the tries. The timer's copy of again keeps
      // the step alive until it fires.
      if (++desktop->attempts < 11 && again) QTimer::singleShot(40, [again] { (*again)(); });
      else finish();  // the target never took the focus: nothing is typed
      return;
    }
    QTimer::singleShot(40, [weak, aCodePoint, aAsPlain, aCopy, finish] {
      const std::shared_ptr<TDesktop> now = weak.lock();
      if (!now) return;
      // Plain typing leaves the clipboard alone. Otherwise aCopy fills it directly before the
      // paste keys, so a target that never takes the focus costs the user no clipboard content.
      if (aAsPlain) {
        now->input.TypeCodePoint(aCodePoint);
      } else {
        if (aCopy) aCopy();
        now->input.PressPaste();
      }
      finish();
    });
  };
  // Even the first look waits for the event loop, so Insert returns to its caller before the step
  // runs. This timer takes over the strong reference that step loses at the return.
  QTimer::singleShot(0, [step] { (*step)(); });
  return TResult::brStarted;
}

// The order of building matters: the actions come first because the bars make buttons from them,
// the list view exists before its callbacks are connected, and ApplySettings runs last because it
// writes to the list, the size box and the block chooser.
TCharacterGridFrame::TCharacterGridFrame(typara::TTyparaClientModules* aModules, TSharedModule* aShared, QWidget* aParent)
    : TVMBaseFrame(aParent), fModules(aModules), fShared(aShared), fBackground(std::make_unique<TBackgroundApplication>()) {
  // A local static registers the texts once per process, however many frames are made.
  static const bool registered = [] {
    RegisterSnippet(kSwitchMode);
    RegisterSnippet(kInvalidCodepoint);
    RegisterSnippet(kNoBackgroundTyping);
    return true;
  }();
  (void)registered;
  setObjectName("CharacterGridFrame");
  setAutoFillBackground(true);
  CreateActions();

  // The two bars: rows of tool buttons whose choosers give way when the panel is narrow.
  const auto newBar = [this](const char* aName) {
    auto* widget = new QWidget(this);
    widget->setObjectName(aName);
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    return std::pair{widget, row};
  };
  const auto button = [](QWidget* aBar, QAction* aAction, bool aText) {
    auto* b = new QToolButton(aBar);
    b->setDefaultAction(aAction);
    b->setAutoRaise(true);
    b->setToolButtonStyle(aText || aAction->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    // The cast holds because newBar gives its bars a QHBoxLayout; a widget with another layout
    // must not be passed here.
    static_cast<QHBoxLayout*>(aBar->layout())->addWidget(b);
    // A button shows while its action is visible, as on a tool bar.
    b->setVisible(aAction->isVisible());
    QObject::connect(aAction, &QAction::changed, b, [b, aAction] { b->setVisible(aAction->isVisible()); });
    return b;
  };
  QHBoxLayout* row = nullptr;
  std::tie(tbCharacterGridPanel, row) = newBar("tbCharacterGridPanel");
  button(tbCharacterGridPanel, acGlyphToggle, true)->setText("U+");
  cmbUnicodeBlocks = new QComboBox(tbCharacterGridPanel);
  cmbUnicodeBlocks->setObjectName("cmbUnicodeBlocks");
  cmbUnicodeBlocks->setToolTip("Unicode blocks");
  cmbUnicodeBlocks->setMaxVisibleItems(20);
  cmbUnicodeBlocks->setMinimumContentsLength(8);
  cmbUnicodeBlocks->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cmbUnicodeBlocks->setMaximumWidth(ScaleFrom96(226, logicalDpiX()));
  cmbUnicodeBlocks->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The opened list may be wider than the box itself, so long block names can be read even in a
  // narrow panel.
  cmbUnicodeBlocks->view()->setMinimumWidth(ScaleFrom96(320, logicalDpiX()));
  cmbUnicodeBlocks->setEnabled(false);
  row->addWidget(cmbUnicodeBlocks, 1);
  button(tbCharacterGridPanel, acPreviousBlock, false);
  button(tbCharacterGridPanel, acNextBlock, false);
  button(tbCharacterGridPanel, acGoToCodepoint, false);
  row->addStretch(0);  // the room the block chooser leaves when it has a line of its own
  cmbPreviewSize = new QComboBox(tbCharacterGridPanel);
  cmbPreviewSize->setObjectName("cmbPreviewSize");
  cmbPreviewSize->setToolTip("Change font size");
  cmbPreviewSize->setEditable(true);
  // Qt's own completer would fill in entries while the user types, turning a typed 1 into 10.
  cmbPreviewSize->setCompleter(nullptr);
  cmbPreviewSize->setInsertPolicy(QComboBox::NoInsert);
  cmbPreviewSize->setMaxVisibleItems(20);
  for (const char* size : {"6", "7", "8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28", "36",
                           "48", "72", "128"}) {
    cmbPreviewSize->addItem(size);
  }
  cmbPreviewSize->setEditText("14");
  cmbPreviewSize->setMinimumContentsLength(3);
  // The pattern admits digits and also the empty text; cmbPreviewSizeSelect drops the empty one
  // and numbers too large for an int.
  cmbPreviewSize->lineEdit()->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), cmbPreviewSize));
  row->addWidget(cmbPreviewSize);
  std::tie(pnlBlocksLine, row) = newBar("pnlBlocksLine");
  pnlBlocksLine->setVisible(false);

  std::tie(tbCharacterSearch, row) = newBar("tbCharacterSearch");
  auto* searchLabel = new QLabel("Search By:", tbCharacterSearch);
  searchLabel->setObjectName("liSearchBy");
  row->addWidget(searchLabel);
  miSearchBy = new QToolButton(tbCharacterSearch);
  miSearchBy->setObjectName("miSearchBy");
  miSearchBy->setText("Codepoint");
  miSearchBy->setPopupMode(QToolButton::InstantPopup);
  miSearchBy->setAutoRaise(true);
  auto* searchMenu = new QMenu(miSearchBy);
  auto* searchGroup = new QActionGroup(searchMenu);
  miSearchCodepoint = searchMenu->addAction("Codepoint");
  miSearchCharacter = searchMenu->addAction("Character");
  miSearchName = searchMenu->addAction("Name");
  int mode = 0;
  for (QAction* item : {miSearchCodepoint, miSearchCharacter, miSearchName}) {
    item->setCheckable(true);
    searchGroup->addAction(item);
    // mode is captured by value, so the three entries send 0, 1 and 2 in the order of the loop.
    // SetSearchBy and the search methods rely on these numbers.
    connect(item, &QAction::triggered, this, [this, mode] { SetSearchBy(mode); });
    ++mode;
  }
  miSearchCodepoint->setChecked(true);
  miSearchBy->setMenu(searchMenu);
  row->addWidget(miSearchBy);
  edSearch = new QComboBox(tbCharacterSearch);
  edSearch->setObjectName("edSearch");
  edSearch->setEditable(true);
  edSearch->setInsertPolicy(QComboBox::NoInsert);
  edSearch->setMinimumContentsLength(6);
  edSearch->setMaximumWidth(ScaleFrom96(145, logicalDpiX()));
  edSearch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  row->addWidget(edSearch, 1);
  button(tbCharacterSearch, acSearchFind, true);
  button(tbCharacterSearch, acSearchPrevious, true);
  button(tbCharacterSearch, acSearchNext, true);
  row->addStretch(0);
  tbCharacterSearch->setVisible(false);
  connect(edSearch->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    // Enter follows the chosen search: a search by name has Next and Previous in place of Find, so
    // it goes to Next.
    if (fSearchBy == 2) acSearchNextExecute();
    else acSearchFindExecute();
  });

  pnlNotificationBar = new QFrame(this);
  pnlNotificationBar->setObjectName("pnlNotificationBar");
  pnlNotificationBar->setAutoFillBackground(true);
  pnlNotificationBar->setBackgroundRole(QPalette::ToolTipBase);
  pnlNotificationBar->setMinimumHeight(ScaleFrom96(30, logicalDpiX()));
  auto* icon = new QLabel(pnlNotificationBar);
  icon->setObjectName("Image1");
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(24, 24));
  lblNotification = new QLabel("The selected font is too complex.", pnlNotificationBar);
  lblNotification->setObjectName("lblNotification");
  lblNotification->setForegroundRole(QPalette::ToolTipText);
  QFont bold = lblNotification->font();
  bold.setBold(true);
  lblNotification->setFont(bold);
  btnShowAnyway = new QPushButton("Show anyway", pnlNotificationBar);
  btnShowAnyway->setObjectName("btnShowAnyway");
  connect(btnShowAnyway, &QPushButton::clicked, this, [this] { btnShowAnywayClick(); });
  auto* bar = new QHBoxLayout(pnlNotificationBar);
  bar->setContentsMargins(4, 2, 8, 2);
  bar->addWidget(icon);
  bar->addWidget(lblNotification, 1);
  bar->addWidget(btnShowAnyway);
  pnlNotificationBar->setVisible(false);

  auto* bevel = new QFrame(this);
  bevel->setObjectName("Bevel1");
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  fCharacterListView = new TCharacterListView(this);
  fCharacterListView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(fCharacterListView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& aAt) { PopupMenu1->popup(fCharacterListView->viewport()->mapToGlobal(aAt)); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tbCharacterGridPanel);
  layout->addWidget(pnlBlocksLine);
  layout->addWidget(tbCharacterSearch);
  layout->addWidget(pnlNotificationBar);
  layout->addWidget(bevel);
  layout->addWidget(fCharacterListView, 1);

  // The zoom pop-up: a floating window of its own, without a frame or caption.
  twCharacterPreview = new QWidget(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                             Qt::WindowDoesNotAcceptFocus);
  twCharacterPreview->setObjectName("twCharacterPreview");
  // The pop-up appears while the mouse button is held on the grid; taking the activation would
  // pull the keyboard away from the grid.
  twCharacterPreview->setAttribute(Qt::WA_ShowWithoutActivating);
  twCharacterPreview->resize(360, 420);
  imCharacterPreview = new TVmcPaintBox(twCharacterPreview);
  imCharacterPreview->setObjectName("imCharacterPreview");
  // Painting merely copies fPopupImage. ShowZoomPopup has to draw the image before it asks for
  // this update.
  imCharacterPreview->OnPaint = [this](TVmcPaintBox&, QPainter& aCanvas) { aCanvas.drawImage(0, 0, fPopupImage); };
  auto* popupLayout = new QVBoxLayout(twCharacterPreview);
  popupLayout->setContentsMargins(0, 0, 0, 0);
  popupLayout->addWidget(imCharacterPreview);

  connect(cmbUnicodeBlocks, &QComboBox::currentIndexChanged, this,
          [this](int aIndex) { fCharacterListView->SetActiveGroupIndex(aIndex); });
  // Two signals cover the two ways to give a size: textActivated for a pick from the list,
  // returnPressed for a typed number.
  connect(cmbPreviewSize, &QComboBox::textActivated, this, [this] { cmbPreviewSizeSelect(); });
  connect(cmbPreviewSize->lineEdit(), &QLineEdit::returnPressed, this, [this] { cmbPreviewSizeSelect(); });
  ConnectListView();

  if (fModules) {
    if (fModules->fSettings) {
      // The settings and the font handler now hold a pointer to this frame. The destructor has to
      // withdraw the same method and object pairs, or they would call into a destroyed frame.
      fModules->fSettings->RegisterNotifier(typara::TOnSettingsChange::Of<&TCharacterGridFrame::ApplySettings>(this));
    }
    if (fModules->fSelectedFontHandler) {
      fModules->fSelectedFontHandler->RegisterSelectedFontReadyEvent(
          typara::TOnSelectedFontReady::Of<&TCharacterGridFrame::SelectedFontReady>(this));
    }
  }
  if (fShared) {
    fShared->ActionControls().RegisterControl(
        fCharacterListView,
        [this](QWidget*, TCtrlActions& aActions) {
          // The whole set is assigned, so without a selection Copy is withdrawn. The shared module
          // learns of a change through EditStateChanged in SelectionChanged.
          aActions = fCharacterListView->HasSelection() ? ActionBit(TCtrlAction::caCopy) : 0;
        },
        [this](QWidget*, TCtrlAction aAction, bool& aHandled) {
          // Other actions return with aHandled untouched, so they aren't reported as done.
          if (aAction != TCtrlAction::caCopy) return;
          CopySelectedCharacter();
          aHandled = true;
        });
  }
  ApplySettings();
  ViewModeChanged();
  UpdateActionStates();
}

TCharacterGridFrame::~TCharacterGridFrame() {
  // Done first, while the list view still exists, since the registration is keyed by that widget
  // and its lambdas capture the frame.
  if (fShared) fShared->ActionControls().UnRegisterControl(fCharacterListView);
  if (fModules) {
    if (fModules->fSettings) {
      fModules->fSettings->UnRegisterNotifier(typara::TOnSettingsChange::Of<&TCharacterGridFrame::ApplySettings>(this));
    }
    if (fModules->fSelectedFontHandler) {
      fModules->fSelectedFontHandler->UnRegisterSelectedFontReadyEvent(
          typara::TOnSelectedFontReady::Of<&TCharacterGridFrame::SelectedFontReady>(this));
    }
  }
  // The children outlive this part of the frame: nothing they still report may reach it.
  TCharacterListView* list = fCharacterListView;
  list->OnCharacterSizeChanged = list->OnSizeFactorChanged = list->OnFallbackCharacterCodePointChanged = nullptr;
  list->OnGroupChanged = list->OnMappingsChanged = list->OnItemSelectionsChanged = nullptr;
  list->OnMouseDown = nullptr;
  list->OnMouseUp = list->OnClick = list->OnDblClick = list->OnExit = nullptr;
  imCharacterPreview->OnPaint = nullptr;
  // The lambdas connected with this as context use members that go before the QObject base does.
  // Qt would cut these connections only in that base's destructor, which is too late for signals
  // sent in between.
  QObject::disconnect(cmbUnicodeBlocks, nullptr, this, nullptr);
  QObject::disconnect(cmbPreviewSize, nullptr, this, nullptr);
  QObject::disconnect(cmbPreviewSize->lineEdit(), nullptr, this, nullptr);
  QObject::disconnect(edSearch->lineEdit(), nullptr, this, nullptr);
  QObject::disconnect(fCharacterListView, nullptr, this, nullptr);
}

// Runs before the bars and the list view are built, so the slots reach those widgets through the
// frame's members when they fire, not through pointers captured here.
void TCharacterGridFrame::CreateActions() {
  acGlyphToggle = NewAction(this, "acGlyphToggle", "Toggle between character and glyph mode", "");
  acGlyphToggle->setCheckable(true);
  // A tool button takes its text from the action's icon text and reads it again when the action
  // changes. Without this the long caption would replace U+ on the bar.
  acGlyphToggle->setIconText("U+");
  acGlyphToggle->setEnabled(false);
  acPreviousBlock = NewAction(this, "acPreviousBlock", "Previous Block", "Previous block");
  acPreviousBlock->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  acNextBlock = NewAction(this, "acNextBlock", "Next Block", "Next block");
  acNextBlock->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
  acGoToCodepoint = NewAction(this, "acGoToCodepoint", "&Go to Codepoint...", "Select a specific character");
  acGoToCodepoint->setCheckable(true);
  SetSharedIcon(*acGoToCodepoint, iiFind);
  acGoToCodepointDialog = NewAction(this, "acGoToCodepointDialog", "Go to Code&point...", "Select a character by its codepoint");
  acGoToCodepointDialog->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  acCopyToClipboard = NewAction(this, "acCopyToClipboard", "&Copy to Clipboard", "Copy the selected character to the clipboard");
  SetSharedIcon(*acCopyToClipboard, iiCopy);
  acCopyAsImageToClipboard = NewAction(this, "acCopyAsImageToClipboard", "Copy as &Image to Clipboard",
                                       "Copy the selected character as an image to the clipboard");
  acCopyAsImageToClipboard->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  acAddToSample = NewAction(this, "acAddToSample", "&Add to Sample", "Add the selected character to the sample text");
  acAddToBackgroundApplication = NewAction(this, "acAddToBackgroundApplication", "Add to &Background Application",
                                           "Add the selected character to another application");
  acEditSettings = NewAction(this, "acEditSettings", "Edit &Settings...", "");
  SetSharedIcon(*acEditSettings, iiSettings);
  acSearchFind = NewAction(this, "acSearchFind", "Find", "");
  acSearchPrevious = NewAction(this, "acSearchPrevious", "Previous", "");
  acSearchPrevious->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
  // Previous and Next start hidden because the search starts by code point; SetSearchBy swaps them
  // with Find.
  acSearchPrevious->setVisible(false);
  acSearchNext = NewAction(this, "acSearchNext", "Next", "");
  acSearchNext->setShortcut(QKeySequence(Qt::Key_F3));
  acSearchNext->setVisible(false);
  for (QAction* a : {acGlyphToggle, acPreviousBlock, acNextBlock, acGoToCodepoint, acGoToCodepointDialog,
                     acCopyToClipboard, acCopyAsImageToClipboard, acAddToSample, acAddToBackgroundApplication,
                     acEditSettings, acSearchFind, acSearchPrevious, acSearchNext}) {
    // The shortcuts work while the frame or one of its children has the focus, so Ctrl+M or F3
    // pressed elsewhere in the window doesn't reach the grid. addAction is needed too: a shortcut
    // belongs to the widget that holds its action.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a);
  }
  connect(acGlyphToggle, &QAction::triggered, this, [this] { acGlyphToggleExecute(); });
  connect(acPreviousBlock, &QAction::triggered, this, [this] { acPreviousBlockExecute(); });
  connect(acNextBlock, &QAction::triggered, this, [this] { acNextBlockExecute(); });
  // toggled rather than triggered, so the bar also follows when code, not the user, changes the
  // check mark.
  connect(acGoToCodepoint, &QAction::toggled, this, [this](bool aOn) {
    tbCharacterSearch->setVisible(aOn);
    if (aOn) edSearch->setFocus();
  });
  connect(acGoToCodepointDialog, &QAction::triggered, this, [this] { GoToCodepointDialog(); });
  connect(acCopyToClipboard, &QAction::triggered, this, [this] { CopySelectedCharacter(); });
  connect(acCopyAsImageToClipboard, &QAction::triggered, this, [this] { CopyCharacterAsImage(); });
  connect(acAddToSample, &QAction::triggered, this, [this] { acAddToSampleExecute(); });
  connect(acAddToBackgroundApplication, &QAction::triggered, this, [this] { acAddToBackgroundApplicationExecute(); });
  connect(acEditSettings, &QAction::triggered, this, [this] { acEditSettingsExecute(); });
  connect(acSearchFind, &QAction::triggered, this, [this] { acSearchFindExecute(); });
  connect(acSearchPrevious, &QAction::triggered, this, [this] { acSearchPreviousExecute(); });
  connect(acSearchNext, &QAction::triggered, this, [this] { acSearchNextExecute(); });
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  PopupMenu1->addAction(acGoToCodepointDialog);
  PopupMenu1->addSeparator();
  PopupMenu1->addActions({acCopyToClipboard, acCopyAsImageToClipboard});
  PopupMenu1->addSeparator();
  PopupMenu1->addActions({acAddToSample, acAddToBackgroundApplication});
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(acEditSettings);
}

void TCharacterGridFrame::ConnectListView() {
  TCharacterListView* list = fCharacterListView;
  list->OnMouseDown = [this](QMouseEvent* aEvent) { ListMouseDown(aEvent); };
  // One handler is assigned to all three events, so releasing the button ends the pop-up whichever
  // of them the list reports.
  list->OnMouseUp = list->OnClick = list->OnDblClick = [this] { HideZoomPopup(); };
  // The pop-up's own showing may take the focus for a moment; that is no leaving.
  list->OnExit = [this] {
    if (QApplication::activeWindow() != twCharacterPreview) HideZoomPopup();
  };
  list->OnItemSelectionsChanged = [this] { SelectionChanged(); };
  list->OnMappingsChanged = [this] {
    // The chooser has to be refilled before the actions, since UpdateBlockActions reads its entry
    // count.
    RebuildBlockList();
    UpdateBlockActions();
  };
  list->OnGroupChanged = [this] {
    const int index = fCharacterListView->ActiveGroupIndex();
    // The list's index can run past the chooser, for instance while the chooser is empty; such an
    // index is left out. The blocker keeps the chooser from sending the same group back to the
    // list.
    if (cmbUnicodeBlocks->currentIndex() != index && index < cmbUnicodeBlocks->count()) {
      const QSignalBlocker block(cmbUnicodeBlocks);
      cmbUnicodeBlocks->setCurrentIndex(index);
    }
    UpdateBlockActions();
  };
  list->OnCharacterSizeChanged = [this] {
    WriteSetting("charsize", fCharacterListView->GlyphCharacterSize());
    cmbPreviewSize->setEditText(QString::number(fCharacterListView->GlyphCharacterSize()));
  };
  list->OnSizeFactorChanged = [this] {
    // The factor is a float and so bypasses WriteSetting, but it needs the same guard against
    // saving during a load.
    if (!fApplying && fModules && fModules->fSettings) {
      fModules->fSettings->WriteFloat(kSection, "sizefactor", fCharacterListView->SizeFactor());
    }
  };
  list->OnFallbackCharacterCodePointChanged = [this] {
    WriteSetting("fallback", fCharacterListView->FallbackCharacterCodePoint());
  };
}

void TCharacterGridFrame::WriteSetting(const char* aName, int32_t aValue) {
  // While ApplySettings runs, the list's callbacks may report values that were just read;
  // fApplying stops them from being written back. Without settings the change lasts as long as the
  // frame.
  if (!fApplying && fModules && fModules->fSettings) fModules->fSettings->WriteInteger(kSection, aName, aValue);
}

void TCharacterGridFrame::SetBackgroundApplication(std::unique_ptr<TBackgroundApplication> aTarget) {
  // Null gives a fresh standard object, so acAddToBackgroundApplicationExecute can use fBackground
  // without a check.
  fBackground = aTarget ? std::move(aTarget) : std::make_unique<TBackgroundApplication>();
}

// Serves the first load and each later change notice, and reads all the values again each time.
// Without a settings object the defaults written here apply, so the frame also works without
// modules.
void TCharacterGridFrame::ApplySettings() {
  const typara::TTyparaSettings* s = fModules ? fModules->fSettings : nullptr;
  const auto readBool = [&](const char* aSection, const char* aName, bool aDefault) {
    return s ? s->ReadBool(aSection, aName, aDefault) : aDefault;
  };
  const auto readInt = [&](const char* aName, int32_t aDefault) { return s ? s->ReadInteger(kSection, aName, aDefault) : aDefault; };
  // No guard object resets this flag: an early return added before it is cleared would stop the
  // saving of sizes and the fallback character for good.
  fApplying = true;
  TCharacterListView* list = fCharacterListView;
  list->SetPreviewQuality(s ? typara::QualitySettingToFontQuality(s->ReadInteger("appearance", "previewquality", 0)) : 0);
  fHex = readBool("appearance", "valuesinhex", true);
  // The list gets fHex as it is, not negated, so its numbers follow the same choice as the
  // pop-up's captions.
  list->OptionsShowValuesInHexNot = fHex;
  list->ShowCharacterCodePoint = readBool(kSection, "showcharcodepoint", true);
  list->ShowASCIICharacter = readBool(kSection, "showasciichar", true);
  list->InitCellSize(readInt("charsize", 20), s ? s->ReadFloat(kSection, "sizefactor", 1.0) : 1.0);
  // Reads the size back from the list instead of showing the stored number, so the box shows what
  // the list really uses.
  cmbPreviewSize->setEditText(QString::number(list->GlyphCharacterSize()));
  const bool glyphs = readBool(kSection, "glyphtoggle", false);
  list->SetViewMode(glyphs ? TCharacterViewMode::vmGlyphs : TCharacterViewMode::vmCharacters);
  list->SetFallbackCharacterCodePoint(readInt("fallback", 0));
  CopyCharIncludeRTF = readBool(kSection, "copycharincludertf", true);
  CopyCharImageDimensionWidth = readInt("copycharimagedimensionwidth", 400);
  CopyCharImageDimensionHeight = readInt("copycharimagedimensionheight", 300);
  InsertCharAsPlain = readBool(kSection, "insertcharasplain", false);
  // Read by ListMouseDown: 0 shows the pop-up at a left press, 2 only while the zoom frame is
  // missing or hidden, and any other value not at all.
  fZoomPopupMode = readInt("zoompopupmode", 0);
  fZoomShowCodePoint = readBool("zoompanel", "showcharcodepoint", true);
  fZoomShowLatin1 = readBool("zoompanel", "showasciichar", true);
  fZoomShowName = readBool("zoompanel", "showcharname", true);
  fApplying = false;
  list->viewport()->update();
  // The view mode may have changed above, so the toggle, the block chooser and the block buttons
  // are matched to the list again.
  ViewModeChanged();
}

// Takes in a newly selected font: stores what copying and the pop-up need, then sets the title,
// the notice bar and the list. aSummary may be null; the family, full name, weight and italic
// fields then keep their last values, while fFullNameLoad is replaced in any case.
void TCharacterGridFrame::SelectedFontReady(const TFontSummary* aSummary, int32_t, TFontUsageStatus aStatus,
                                            const std::string& aFullNameLoad) {
  fFullNameLoad = aFullNameLoad;
  const TFontInformation* info = aSummary ? aSummary->FontInfo() : nullptr;
  fCurrentFontStatusLoaded = info && FontIsActive(*aSummary);
  if (info) {
    fCurrentFontFamily = info->fFamily;
    fCurrentFontFullFontName = info->fFullFontName;
    fCurrentFontWeight = info->fWeight;
    fCurrentFontItalic = info->fItalic == u'Y';
  }
  if (aStatus == TFontUsageStatus::fsNoFontSelected || aStatus == TFontUsageStatus::fsUnknownFont || !info) {
    fCaption = "Characters";
  } else {
    // A font with 245 characters gives "Characters (245)". The count comes from the font
    // information, not from the groups the list shows.
    fCaption = SafeFormat("Characters (%d)", {static_cast<int64_t>(info->fCharCount)});
  }
  // The title is passed on only when the frame sits directly in a dock; with another parent it
  // stays in fCaption.
  if (auto* dock = qobject_cast<QDockWidget*>(parentWidget())) dock->setWindowTitle(Q(fCaption));
  // Statuses other than available, failed and too complex leave the bar as it stands.
  if (aStatus == TFontUsageStatus::fsAvailable) {
    pnlNotificationBar->setVisible(false);
  } else if (aStatus == TFontUsageStatus::fsFailed || aStatus == TFontUsageStatus::fsTooComplex) {
    lblNotification->setText(Q(std::string(typara::FontUsageStatusText(aStatus))));
    // A font that is too complex can still be shown at the user's wish; for one that failed there
    // is nothing to offer, so the text stands alone.
    btnShowAnyway->setVisible(aStatus == TFontUsageStatus::fsTooComplex);
    pnlNotificationBar->setVisible(true);
  }
  // The list takes the font before UpdateActionStates, which asks the list for its status and
  // selection.
  fCharacterListView->SetSummary(aSummary, aStatus, aFullNameLoad);
  UpdateActionStates();
}

void TCharacterGridFrame::btnShowAnywayClick() {
  pnlNotificationBar->setVisible(false);
  fCharacterListView->ForceShowFont();
  UpdateActionStates();
}

// The layout itself is asked, so no separate flag can fall out of step with where the chooser
// really is.
bool TCharacterGridFrame::BlocksOnOwnLine() const { return pnlBlocksLine->layout()->indexOf(cmbUnicodeBlocks) >= 0; }

void TCharacterGridFrame::resizeEvent(QResizeEvent* aEvent) {
  TVMBaseFrame::resizeEvent(aEvent);
  ArrangeBlockChooser();
}

// The block chooser stands beside the buttons at its designed width while the panel is as wide as
// the bar then needs; in a narrower panel it takes a line of its own, the panel's whole width, so
// that neither the block's name nor the grid's columns are cut. The need does not depend on where
// the chooser stands, so the choice never swings back and forth.
void TCharacterGridFrame::ArrangeBlockChooser() {
  auto* bar = static_cast<QHBoxLayout*>(tbCharacterGridPanel->layout());
  auto* line = static_cast<QHBoxLayout*>(pnlBlocksLine->layout());
  const int designed = ScaleFrom96(226, logicalDpiX());
  const QMargins margins = bar->contentsMargins();
  // Example at 96 dpi: margins of 4 and the designed 226 make 230. Four buttons of 24 and a size
  // box of 60, each with a spacing of 2, add 166. The chooser then moves to its own line when the
  // panel is narrower than 396.
  int needed = margins.left() + margins.right() + designed;
  for (int i = 0; i < bar->count(); ++i) {
    QWidget* w = bar->itemAt(i)->widget();
    // isHidden asks whether a widget was hidden on purpose. isVisible would be false for all of
    // them before the panel first shows and make the need too small. The stretch has no widget and
    // is skipped.
    if (w && w != cmbUnicodeBlocks && !w->isHidden()) needed += w->sizeHint().width() + bar->spacing();
  }
  const bool ownLine = width() < needed;
  // Most resizes end here. Without this test the chooser would be taken out and put back at each
  // step of a drag.
  if (ownLine == BlocksOnOwnLine()) return;
  if (ownLine) {
    bar->removeWidget(cmbUnicodeBlocks);
    cmbUnicodeBlocks->setParent(pnlBlocksLine);
    // The maximum set for the bar has to go, or the chooser would stay at the designed width on a
    // line meant to be filled.
    cmbUnicodeBlocks->setMaximumWidth(QWIDGETSIZE_MAX);
    line->addWidget(cmbUnicodeBlocks, 1);
  } else {
    line->removeWidget(cmbUnicodeBlocks);
    cmbUnicodeBlocks->setParent(tbCharacterGridPanel);
    cmbUnicodeBlocks->setMaximumWidth(designed);
    // Position 1 is directly behind the U+ button, where the constructor placed the chooser.
    bar->insertWidget(1, cmbUnicodeBlocks, 1);
  }
  // setParent hides a widget, so without this the chooser would vanish after a move.
  cmbUnicodeBlocks->show();
  pnlBlocksLine->setVisible(ownLine);
}

void TCharacterGridFrame::StyleChanged() { fCharacterListView->StyleChanged(); }

void TCharacterGridFrame::ResetFontSize() { fCharacterListView->ResetFontSize(); }

// Checked stands for character mode, and Qt has already flipped the check mark when this runs. An
// unchecked action therefore asks for glyph mode.
void TCharacterGridFrame::acGlyphToggleExecute() { SwitchViewMode(!acGlyphToggle->isChecked()); }

// Stores the choice, switches the list and then refreshes the controls. The searches and the
// question before a copy use it too, so a switch they cause is remembered like a click on the
// toggle.
void TCharacterGridFrame::SwitchViewMode(bool aGlyphMode) {
  if (fModules && fModules->fSettings) fModules->fSettings->WriteBool(kSection, "glyphtoggle", aGlyphMode);
  fCharacterListView->SetViewMode(aGlyphMode ? TCharacterViewMode::vmGlyphs : TCharacterViewMode::vmCharacters);
  ViewModeChanged();
}

void TCharacterGridFrame::ViewModeChanged() {
  // setChecked sends no triggered signal, so matching the check mark here doesn't start another
  // switch.
  acGlyphToggle->setChecked(fCharacterListView->ViewMode() == TCharacterViewMode::vmCharacters);
  RebuildBlockList();
  UpdateBlockActions();
}

// Refills the chooser from the list's groups. The chooser's positions are passed to and compared
// with the list's group index unchanged, so the entries must keep the order of the groups. A font
// that isn't available leaves the chooser empty and disabled.
void TCharacterGridFrame::RebuildBlockList() {
  const QSignalBlocker block(cmbUnicodeBlocks);
  cmbUnicodeBlocks->clear();
  const TCharacterGroupModel& model = fCharacterListView->Model();
  if (fCharacterListView->FontStatus() == TFontUsageStatus::fsAvailable) {
    for (const TCharacterGroup& group : model.Groups()) {
      // Character mode: the blocks; glyph mode: the one group of glyphs, when there are any.
      if (group.Block >= 0 || (fCharacterListView->ViewMode() == TCharacterViewMode::vmGlyphs && group.Count > 0)) {
        cmbUnicodeBlocks->addItem(Q(group.Caption));
      }
    }
  }
  cmbUnicodeBlocks->setEnabled(cmbUnicodeBlocks->count() > 0);
  if (cmbUnicodeBlocks->count() > 0) {
    // The index may be negative when no group is active; the first entry is then shown, as a
    // filled chooser should not look blank.
    cmbUnicodeBlocks->setCurrentIndex(std::max(0, fCharacterListView->ActiveGroupIndex()));
  }
}

void TCharacterGridFrame::UpdateBlockActions() {
  const bool available = fCharacterListView->FontStatus() == TFontUsageStatus::fsAvailable;
  const int index = fCharacterListView->ActiveGroupIndex();
  acGlyphToggle->setEnabled(available);
  acPreviousBlock->setEnabled(available && index > 0);
  // With three entries the last index is 2, and 2 < 2 is false, so Next is off at the end. An
  // empty chooser gives a limit of -1, which keeps it off as well.
  acNextBlock->setEnabled(available && index < cmbUnicodeBlocks->count() - 1);
  cmbPreviewSize->setEditText(QString::number(fCharacterListView->GlyphCharacterSize()));
}

void TCharacterGridFrame::acPreviousBlockExecute() {
  fCharacterListView->SetActiveGroupIndex(fCharacterListView->ActiveGroupIndex() - 1);
}

void TCharacterGridFrame::acNextBlockExecute() {
  fCharacterListView->SetActiveGroupIndex(fCharacterListView->ActiveGroupIndex() + 1);
}

void TCharacterGridFrame::cmbPreviewSizeSelect() {
  const QString text = cmbPreviewSize->currentText().trimmed();
  bool ok = false;
  // ok turns false for a number beyond an int, such as 99999999999, and the entry is then ignored.
  const int size = text.toInt(&ok);
  if (text.isEmpty() || !ok) return;
  fCharacterListView->SetGlyphCharacterSize(size);
  // Also writes the list's size back to the box, so a number the list didn't take over as typed is
  // replaced by the one in use.
  UpdateBlockActions();
}

// Has to run after each change of selection or font, because the actions keep no link to the list.
// The copy and add actions depend on a selection, the two code point searches on an available
// font.
void TCharacterGridFrame::UpdateActionStates() {
  const bool selected = fCharacterListView->HasSelection();
  for (QAction* a : {acCopyToClipboard, acCopyAsImageToClipboard, acAddToSample, acAddToBackgroundApplication}) {
    a->setEnabled(selected);
  }
  const bool available = fCharacterListView->FontStatus() == TFontUsageStatus::fsAvailable;
  acGoToCodepoint->setEnabled(available);
  acGoToCodepointDialog->setEnabled(available);
}

void TCharacterGridFrame::SetSearchBy(int aMode) {
  // The clamp keeps the mode within the three menu entries: 5 becomes 2, the search by name.
  fSearchBy = std::clamp(aMode, 0, 2);
  QAction* item = fSearchBy == 0 ? miSearchCodepoint : fSearchBy == 1 ? miSearchCharacter : miSearchName;
  item->setChecked(true);
  miSearchBy->setText(item->text());
  acSearchFind->setVisible(fSearchBy != 2);
  acSearchPrevious->setVisible(fSearchBy == 2);
  acSearchNext->setVisible(fSearchBy == 2);
}

// Finds by code point or by character; SearchByName handles the third mode. A cp that stays at -1
// means not found. Text that is no number gets its own message, because there the input is wrong,
// not the font.
void TCharacterGridFrame::acSearchFindExecute() {
  QString text = edSearch->currentText().trimmed();
  int64_t cp = -1;
  if (fSearchBy == 0) {
    const int32_t value = CodepointFromNumberText(U16(text));
    if (value < 0) {
      Inform(FormatSnippet(kInvalidCodepoint, {FromQ(text)}));
      return;
    }
    cp = value;
  } else {
    // Going through UCS-4 makes a surrogate pair one character. Of a longer text just the first
    // character counts, and text is cut to it so that the message names what was looked for.
    const QList<uint> points = text.toUcs4();
    if (!points.isEmpty()) {
      text = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), 1);
      if (fCharacterListView->ContainsCodepoint(points[0])) cp = points[0];
    }
  }
  if (cp < 0) {
    Inform(SafeFormat("%s \"%s\" not found.", {FromQ(miSearchBy->text()), FromQ(text)}));
    return;
  }
  // The switch comes before the selection, because a code point is looked up among characters, not
  // glyphs.
  if (fCharacterListView->ViewMode() == TCharacterViewMode::vmGlyphs) SwitchViewMode(false);
  fCharacterListView->SetSelectedCharacterCodePoint(cp);
}

void TCharacterGridFrame::SearchByName(bool aBackward) {
  const QString text = edSearch->currentText().trimmed();
  const std::u16string needle = U16(text);
  // The first search passes true, the second false. The question is asked only once the second has
  // found something, so the user is never offered a restart that leads nowhere.
  int64_t cp = fCharacterListView->FindByName(needle, aBackward, true);
  if (cp < 0) {
    cp = fCharacterListView->FindByName(needle, aBackward, false);
    if (cp < 0) {
      Inform(SafeFormat("\"%s\" not found.", {FromQ(text)}));
      return;
    }
    if (!Confirm(SafeFormat("\"%s\" not found. Continue search from %s character?",
                            {FromQ(text), std::string(aBackward ? "last" : "first")}))) {
      return;
    }
  }
  if (fCharacterListView->ViewMode() == TCharacterViewMode::vmGlyphs) SwitchViewMode(false);
  fCharacterListView->SetSelectedCharacterCodePoint(cp);
}

void TCharacterGridFrame::acSearchNextExecute() {
  // The action belongs to the whole frame because of its shortcut, so this test keeps F3 from
  // searching for a text the user can't see.
  if (tbCharacterSearch->isVisible() && isVisible()) SearchByName(false);
}

void TCharacterGridFrame::acSearchPreviousExecute() {
  if (tbCharacterSearch->isVisible() && isVisible()) SearchByName(true);
}

void TCharacterGridFrame::GoToCodepointDialog() {
  TGoToCodepointForm dialog(this);
  if (dialog.ShowModal() != mrOk) return;
  const int32_t cp = dialog.Codepoint();
  // A dialog closed with OK can still hold no code point, which a negative number stands for.
  if (cp < 0) return;
  if (fCharacterListView->ViewMode() == TCharacterViewMode::vmGlyphs) SwitchViewMode(false);
  fCharacterListView->SetSelectedCharacterCodePoint(cp);
}

// True tells the caller to stop, and it does so even after a Yes: the switch to character mode is
// then all that happens, and the user starts the action again on a character.
bool TCharacterGridFrame::InGlyphModeAskSwitch() {
  if (fCharacterListView->ViewMode() != TCharacterViewMode::vmGlyphs) return false;
  if (Confirm(TranslateSnippet(kSwitchMode))) SwitchViewMode(false);
  return true;
}

bool TCharacterGridFrame::AllowCopy(const std::string& aCaption) const {
  // Without the shared module there is nobody to ask and copying is allowed. The const_cast is
  // needed because the check takes a non-const widget as its owner.
  return !fShared || fShared->CheckThisOrSimilarFontIsInstalledOrLoaded(const_cast<TCharacterGridFrame*>(this), aCaption,
                                                                        fCurrentFontStatusLoaded);
}

void TCharacterGridFrame::CopySelectedCharacter() {
  // The order matters: the glyph mode question comes first, and the selection is tested afterwards
  // in the mode that remains.
  if (InGlyphModeAskSwitch() || !fCharacterListView->HasSelection()) return;
  if (!AllowCopy("Confirm copy text to clipboard")) return;
  CopyTextToClipboard(Utf8ToUtf16(fCharacterListView->SelectedCharacter()), CopyCharIncludeRTF,
                      Utf8ToUtf16(fCurrentFontFamily), fCharacterListView->FontStyle(), fCharacterListView->IsSymbol(), 12);
}

QSize TCharacterGridFrame::CopyImageSize() const {
  int w = CopyCharImageDimensionWidth, h = CopyCharImageDimensionHeight;
  // One bad dimension replaces both, so 0 x 200 becomes 400 x 300 and not 400 x 200. The upper
  // limit is applied to each side on its own.
  if (w < 1 || h < 1) w = 400, h = 300;
  return QSize(std::min(w, kMaxImageDimension), std::min(h, kMaxImageDimension));
}

QImage TCharacterGridFrame::CharacterImage() const {
  const QSize size = CopyImageSize();
  const int w = size.width(), h = size.height();
  // The tighter side sets the size: for 400 x 300, 25 * 400 = 10000 and 30 * 300 = 9000, and 9000
  // / 65 gives 138 points. The integer division rounds down.
  const int points = std::min(25 * w, 30 * h) / 65;
  QImage image(w, h, QImage::Format_RGB32);
  // An image that could not be allocated is null. It goes back before a painter is opened on it,
  // and CopyCharacterAsImage turns it into a message.
  if (image.isNull()) return image;
  // The fixed density makes the metrics independent of the screen and agrees with the 96 given to
  // FontPixelHeight and CellTextHeight.
  image.setDotsPerMeterX(3780);  // 96 pixels per inch
  image.setDotsPerMeterY(3780);
  image.fill(Qt::white);
  const QFont font = CreateFontByPixels(fFullNameLoad, FontPixelHeight(points, 96), 0, false, 4);
  QPainter canvas(&image);
  canvas.setPen(Qt::black);
  const double textHeight = CellTextHeight(font, &image, points, 96);
  DrawCellText(canvas, font, fCharacterListView->GetGlyphIndexAndCharMapping(), QRect(0, 0, w - 1, h - 1), textHeight);
  return image;
}

void TCharacterGridFrame::CopyCharacterAsImage() {
  // Glyph mode needs no switch here: a picture can show a glyph that has no character, which text
  // on the clipboard can't.
  if (!fCharacterListView->HasSelection()) return;
  const QImage image = CharacterImage();
  if (image.isNull()) {
    const QSize size = CopyImageSize();
    TranslatedMessageDlg(SafeFormat("Copy failed! Your system has not enough resources to copy the character as image "
                                    "(dimension %d x %d). Change the width and/ or height of the image (through Tools "
                                    "-> Options -> Characters) and try again.",
                                    {size.width(), size.height()}),
                         TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0);
    return;
  }
  QApplication::clipboard()->setImage(image);
}

void TCharacterGridFrame::acAddToSampleExecute() {
  if (InGlyphModeAskSwitch() || !fCharacterListView->HasSelection()) return;
  if (OnAddToSample) OnAddToSample(fCharacterListView->SelectedCharacter());
}

void TCharacterGridFrame::acAddToBackgroundApplicationExecute() {
  if (InGlyphModeAskSwitch() || !fCharacterListView->HasSelection()) return;
  if (!AllowCopy("Confirm add character to background application")) return;
  const int64_t cp = fCharacterListView->SelectedCharacterCodePoint();
  // A selected cell may stand for no character, and a negative number must not be cast to a code
  // point.
  if (cp < 0) return;
  // The paste's clipboard: the character with its RTF, as Copy to Clipboard makes it.
  const auto copy = [this, alive = QPointer<TCharacterGridFrame>(this)] {
    if (!alive) return;
    // The RTF is requested in any case here; CopyCharIncludeRTF governs just the normal copy.
    CopyTextToClipboard(Utf8ToUtf16(fCharacterListView->SelectedCharacter()), true, Utf8ToUtf16(fCurrentFontFamily),
                        fCharacterListView->FontStyle(), fCharacterListView->IsSymbol(), 12);
  };
  switch (fBackground->Insert(this, static_cast<char32_t>(cp), InsertCharAsPlain, copy)) {
    case TBackgroundApplication::TResult::brStarted:
    case TBackgroundApplication::TResult::brNoTarget:  // no window behind: nothing to add to
      return;
    case TBackgroundApplication::TResult::brUnavailable:
      // The desktop takes no typed keys from other programs: the character waits on the clipboard.
      copy();
      Inform(FormatSnippet(kNoBackgroundTyping, {fBackground->Unavailable()}));
      return;
  }
}

void TCharacterGridFrame::acEditSettingsExecute() {
  // The dialog edits the settings through their wrapper, so without one there is nothing to open.
  if (fModules && fModules->fSettings && fModules->fSettings->Wrapper()) {
    TOptionsForm::ShowModalEx(TOptionsFormTab::ofCharacter, *fModules->fSettings->Wrapper(), this);
  }
}

void TCharacterGridFrame::SelectionChanged() {
  if (fZoomFrame) fZoomFrame->SetGlyphIndexAndCharMapping(fCharacterListView->GetGlyphIndexAndCharMapping());
  // Comes after each change of selection but shows something only while fShowZoomPopup is set, so
  // moving by keyboard opens no pop-up. While the button is held, dragging redraws it for the new
  // cell.
  ShowZoomPopup();
  UpdateActionStates();
  if (fShared) fShared->EditStateChanged();  // the shared Copy follows the selection
}

// A press sets the flag that lets SelectionChanged show the pop-up. Pressing the cell that is
// already selected changes no selection, so a queued call covers that case once the press has been
// handled.
void TCharacterGridFrame::ListMouseDown(QMouseEvent* aEvent) {
  if (aEvent->button() != Qt::LeftButton) return;
  const bool zoomHidden = !fZoomFrame || !fZoomFrame->isVisible();
  if (fZoomPopupMode == 0 || (fZoomPopupMode == 2 && zoomHidden)) {
    fShowZoomPopup = true;
    // If the button is released before the queued call runs, HideZoomPopup has cleared the flag
    // and ShowZoomPopup returns at once.
    if (fCharacterListView->HasSelection()) QMetaObject::invokeMethod(this, [this] { ShowZoomPopup(); }, Qt::QueuedConnection);
  }
}

void TCharacterGridFrame::HideZoomPopup() {
  fShowZoomPopup = false;
  twCharacterPreview->hide();
  // Wipes the last character, so it can't flash up when the window is shown again. On the null
  // image before the first use, fill does nothing.
  fPopupImage.fill(palette().color(QPalette::Window));
}

bool TCharacterGridFrame::ZoomPopupShown() const { return twCharacterPreview->isVisible(); }

// Draws the selected character into an image first, then places and shows the window, so the
// window appears with its content ready.
void TCharacterGridFrame::ShowZoomPopup() {
  if (!fShowZoomPopup || !fCharacterListView->HasSelection()) return;
  const QSize size = twCharacterPreview->size();
  const qreal ratio = devicePixelRatioF();
  // The image holds device pixels: at a ratio of 1.5 a window of 360 x 420 gets 540 x 630. With
  // the ratio set on it, the painter still works in 360 x 420.
  fPopupImage = QImage(size * ratio, QImage::Format_RGB32);
  fPopupImage.setDevicePixelRatio(ratio);
  // Half the window's width as the font's height: 360 pixels give 180 points at 96 dpi and 144 at
  // 120 dpi. The two max calls keep a zero out of the division and out of the font size.
  const int points = std::max(1, (size.width() / 2) * 96 / std::max(1, logicalDpiX()));
  const TFontUsageStatus status = fCharacterListView->FontStatus();
  const QFont glyphFont =
      status == TFontUsageStatus::fsAvailable
          ? CreateFontByPoints(fFullNameLoad, points, fCurrentFontWeight, fCurrentFontItalic, fCharacterListView->PreviewQuality())
          : CreateFontByPoints(font().family().toStdString(), points, 0, false, fCharacterListView->PreviewQuality());
  {
    // The inner block ends the painter before the image is shown; an image should not be read
    // while a painter is still open on it.
    QPainter canvas(&fPopupImage);
    const TPreviewCaptionOptions options{fHex, fZoomShowCodePoint, fZoomShowLatin1, fZoomShowName,
                                         fCharacterListView->IsSymbol()};
    DrawCharacterPreview(canvas, QRect(QPoint(0, 0), size), status, fCharacterListView->GetGlyphIndexAndCharMapping(),
                         glyphFont, CellTextHeight(glyphFont, &fPopupImage, points, logicalDpiY()), font(), options,
                         palette().color(QPalette::WindowText), palette().color(QPalette::Base), false);
  }
  // Centred on the cell, then moved inside the screen that holds the mouse.
  const QRect cell = fCharacterListView->SelectedCellRect();
  QRect frame(QPoint(0, 0), size);
  frame.moveCenter(fCharacterListView->viewport()->mapToGlobal(cell.center()));
  if (const QScreen* screen = QGuiApplication::screenAt(QCursor::pos()) ? QGuiApplication::screenAt(QCursor::pos()) : this->screen()) {
    const QRect area = screen->availableGeometry();
    // Right and bottom come first, left and top last: a window larger than the screen then ends
    // with its top left corner in view. A right edge at 2000 on an area ending at 1919 moves the
    // window 81 pixels left.
    if (frame.right() > area.right()) frame.moveRight(area.right());
    if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
    if (frame.left() < area.left()) frame.moveLeft(area.left());
    if (frame.top() < area.top()) frame.moveTop(area.top());
  }
  twCharacterPreview->move(frame.topLeft());
  twCharacterPreview->show();
  imCharacterPreview->update();
  // Showing a window may move the focus despite its flags. The grid takes it back, so that the
  // arrow keys keep working there.
  fCharacterListView->setFocus();
}

}  // namespace vm::app
