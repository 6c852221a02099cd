/*
 * Shows the selected font in one of two ways: as editable text in a memo, or as an image shaped
 * with chosen OpenType features, script, language and variation coordinates. SelectedFontReady
 * records the font's data, and CheckFontLoader turns it into a container through a TFontLoader
 * once the OpenType card is showing; OnFontLoaded then fills the lists. User changes mostly end in
 * UpdatePreview, which drops the cached run so that PaintPreview shapes it again from
 * PreviewOptions. Pointers such as fFeatureSet lead into fFontContainer, so ReleaseFont clears
 * them before the container goes. fUpdatingUI and fSettingsState keep changes made by code from
 * being taken for user edits or saved halfway through a load.
 */
#include "app/preview/samplepanel.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/controls/colorbutton.h"
#include "app/controls/paintbox.h"
#include "app/datamodule/shared.h"
#include "app/dialogs/sizedialog.h"
#include "app/forms/options.h"
#include "app/preview/fontloader.h"
#include "app/preview/opentypepreview.h"
#include "app/preview/panelbar.h"
#include "app/preview/variationaxis.h"
#include "app/typara/appterminate.h"
#include "app/typara/clientmodules.h"
#include "app/typara/fontcache.h"
#include "app/typara/requestmanager.h"
#include "app/typara/samples.h"
#include "app/typara/settings.h"
#include "app/utils/rtf.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "common/utils/messagedialog.h"
#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/layout/features.h"
#include "fontengine/layout/featureset.h"
#include "fontengine/variations/vardatatypes.h"

namespace vm::app {

namespace {

// Holds the frame's own keys; the sample texts are stored under typara::TSampleList::kSection
// instead.
constexpr const char* kSection = "samplepanel";
// The settings timer waits for the same time as the samples timer.
constexpr int kSamplesSaveDelay = 500;  // ms of quiet typing before the samples are written
// Limit in pixels for each side of the image that CopyPreviewImage puts on the clipboard.
constexpr int kMaxImageSide = 4096;

QString Q(const std::string& aText) { return QString::fromStdString(aText); }
QString QU(const std::u16string& aText) { return QString::fromUtf16(aText.data(), static_cast<qsizetype>(aText.size())); }
std::u16string U(const QString& aText) { return aText.toStdU16String(); }

// A plain colour is stored as 0x00RRGGBB, so a set bit in the top byte means there is no colour to
// read. For example 0x00FF8000 gives an opaque orange, while 0xFF000005, which is -16777211 as a
// signed integer, gives aDefault. The unsigned cast lets negative values be tested bit by bit.
QColor FromSetting(int32_t aValue, const QColor& aDefault) {
  if (static_cast<uint32_t>(aValue) & 0xFF000000u) return aDefault;  // a system colour: the default
  return QColor::fromRgb(static_cast<QRgb>(aValue) | 0xFF000000u);
}

}  // namespace

// PaintPreview draws this text in place of the glyphs, which is why a loaded font has an empty
// one.
std::string LoadedFontStatusText(TLoadedFontStatus aStatus) {
  switch (aStatus) {
    case TLoadedFontStatus::lfsNoFont: return std::string(typara::FontUsageStatusText(typara::TFontUsageStatus::fsNoFontSelected));
    case TLoadedFontStatus::lfsSafeMode: return "Typara is in safe mode and will not load fonts.";
    case TLoadedFontStatus::lfsFontNotSupported: return "Font not supported in OpenType layout features mode.";
    case TLoadedFontStatus::lfsFontLoading: return "Loading font.";
    case TLoadedFontStatus::lfsFontInvalid: return "Failed to load the font.";
    case TLoadedFontStatus::lfsFontLoaded: return "";
  }
  // The switch has no default label; a status without a case of its own ends here with no text.
  return "";
}

// Both aModules and aShared may be null: the registrations are then skipped and LoadSettings works
// with its built-in defaults. The controls have to be built before the registrations and
// LoadSettings, since these use the control pointers straight away.
TSampleFrame::TSampleFrame(typara::TTyparaClientModules* aModules, TSharedModule* aShared, QWidget* aParent)
    : TVMBaseFrame(aParent), fModules(aModules), fShared(aShared), fSamples(std::make_unique<typara::TSampleList>()) {
  setObjectName("SampleFrame");
  // Starting a single-shot timer that is already running restarts it, so a burst of keystrokes
  // ends in one save 500 ms after the last of them.
  fSamplesTimer.setSingleShot(true);
  fSamplesTimer.setInterval(kSamplesSaveDelay);
  connect(&fSamplesTimer, &QTimer::timeout, this, [this] { SaveSamplesNow(); });
  fSettingsTimer.setSingleShot(true);
  fSettingsTimer.setInterval(kSamplesSaveDelay);
  connect(&fSettingsTimer, &QTimer::timeout, this, [this] { SaveSettings(); });
  BuildControls();
  ShowSampleInfo(std::string(typara::FontUsageStatusText(fFontStatus)));
  cbFeatures->setCurrentIndex(0);
  if (fShared) {
    // The first callback reports which commands the memo offers at the moment. The second takes
    // over Copy alone and leaves aHandled as it was for other actions.
    fShared->ActionControls().RegisterControl(
        mmoSample, [this](QWidget*, TCtrlActions& aActions) { aActions = MemoSupportedActions(); },
        [this](QWidget*, TCtrlAction aAction, bool& aHandled) {
          if (aAction != TCtrlAction::caCopy) return;
          MemoCopy();
          aHandled = true;
        });
    // The commands follow the memo's selection.
    connect(mmoSample, &QTextEdit::selectionChanged, fShared, &TSharedModule::EditStateChanged);
  }
  if (fModules) {
    // LoadSettings is also the change notifier, so settings changed elsewhere reach the controls.
    // A notice that arrives while this frame itself loads or saves is dropped there, because
    // fSettingsState is not idle.
    if (fModules->fSettings) fModules->fSettings->RegisterNotifier(typara::TOnSettingsChange::Of<&TSampleFrame::LoadSettings>(this));
    if (fModules->fSelectedFontHandler)
      fModules->fSelectedFontHandler->RegisterSelectedFontReadyEvent(
          typara::TOnSelectedFontReady::Of<&TSampleFrame::SelectedFontReady>(this));
    // UnRegisterEvents can thus run before the destructor does; fListening makes the second run
    // return at once.
    typara::TGlobalRequestManager::Instance().Add(typara::TNotifyEvent::Of<&TSampleFrame::UnRegisterEvents>(this));
    fListening = true;
  }
  LoadSettings();
}

// Writes what is pending and takes back the registrations of the constructor. The constructor sets
// fListening only where fModules is not null, so past the first test the pointer can be used
// without another check.
void TSampleFrame::UnRegisterEvents(TObjectEx*) {
  if (!fListening) return;
  // The samples are written only if an edit is waiting. The settings are written in either case,
  // which also stops a pending fSettingsTimer.
  if (fSamplesTimer.isActive()) SaveSamplesNow();
  SaveSettings();
  fListening = false;
  if (fModules->fSettings) fModules->fSettings->UnRegisterNotifier(typara::TOnSettingsChange::Of<&TSampleFrame::LoadSettings>(this));
  if (fModules->fSelectedFontHandler)
    fModules->fSelectedFontHandler->UnRegisterSelectedFontReadyEvent(
        typara::TOnSelectedFontReady::Of<&TSampleFrame::SelectedFontReady>(this));
}

// The order matters: first the pending data is saved while the controls can still be read, then
// the callbacks are cut, and the font goes last. The child widgets are deleted later by the
// QWidget base, when the members of this class are already gone.
TSampleFrame::~TSampleFrame() {
  if (fModules) typara::TGlobalRequestManager::Instance().Remove(typara::TNotifyEvent::Of<&TSampleFrame::UnRegisterEvents>(this));
  UnRegisterEvents();  // saves what waits first
  if (fShared) fShared->ActionControls().UnRegisterControl(mmoSample);
  // From here on SelectedFontReady and OnFontLoaded return without touching the frame.
  fDestroying = true;
  // The children outlive this part of the frame: nothing they signal may reach it.
  for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
  // These are plain callback members, not signals, so QObject::disconnect does not reach them.
  // Left set, they could call into a frame that is already destroyed.
  btnColorForeground->OnChange = nullptr;
  btnColorBackground->OnChange = nullptr;
  pbPreview->OnPaint = nullptr;
  fVariationBox->OnCoordinatesChanged = nullptr;
  // Never waited for here: the loader (and the font) go to the garbage collector.
  TFontLoader::Release(std::move(fFontLoader));
  // Comes after the loader has been handed over and drops the preview, the layer and the feature
  // set together with the container.
  ReleaseFont();
}

// Creates the two bars and the two cards and connects them. Several connected handlers use
// controls that are created further down, so fControlsBuilt is set only near the end and guards
// the colour handling until then.
void TSampleFrame::BuildControls() {
  auto* top = new QHBoxLayout;
  top->setContentsMargins(4, 3, 4, 3);
  top->setSpacing(4);
  btnOpenTypeToggle = new QToolButton(this);
  btnOpenTypeToggle->setObjectName("btnOpenTypeToggle");
  btnOpenTypeToggle->setCheckable(true);
  btnOpenTypeToggle->setText("OT");
  btnOpenTypeToggle->setToolTip("Toggle between memo and OpenType layout features mode");
  btnOpenTypeToggle->setFixedSize(23, 23);
  // The clicked signal comes from a click, not from setChecked. Code that sets the toggle, such as
  // LoadSettings and SetOpenTypeMode, therefore has to call ApplyReadingOrderAndMode itself.
  connect(btnOpenTypeToggle, &QToolButton::clicked, this, [this] {
    ApplyReadingOrderAndMode();
    SaveSettings();
    UpdatePreview();
  });
  top->addWidget(btnOpenTypeToggle);
  cmbSampleText = new QComboBox(this);
  cmbSampleText->setObjectName("cmbSampleText");
  cmbSampleText->setMaxVisibleItems(20);
  cmbSampleText->setToolTip("Select a predefined sample text");
  cmbSampleText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The width follows a fixed number of characters instead of the longest title, so one long
  // sample title cannot stretch the bar.
  cmbSampleText->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cmbSampleText->setMinimumContentsLength(12);
  // The activated signal reports a choice by the user; a setCurrentIndex in code does not emit it.
  // UpdateSampleControls and mmoSampleChange rely on this when they move the index.
  connect(cmbSampleText, &QComboBox::activated, this, [this](int aIndex) { cmbSampleTextChange(aIndex); });
  top->addWidget(cmbSampleText, 1);
  edPreviewText = new QComboBox(this);
  edPreviewText->setObjectName("edPreviewText");
  edPreviewText->setEditable(true);
  // The list holds whole sample texts, and automatic completion would extend what the user types
  // to one of them.
  edPreviewText->setCompleter(nullptr);
  // Pressing Enter must not add a row, because the rows mirror the entries of fSamples.
  edPreviewText->setInsertPolicy(QComboBox::NoInsert);
  edPreviewText->setMaxVisibleItems(15);
  edPreviewText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  edPreviewText->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  edPreviewText->setMinimumContentsLength(12);
  edPreviewText->setEditText("<enter preview text here>");
  // The preview text goes to the settings once typing pauses, like the samples.
  connect(edPreviewText, &QComboBox::editTextChanged, this, [this] {
    // Text that changes during a load or a save does not schedule another save, but the preview is
    // refreshed in any state.
    if (fSettingsState == TSettingsState::ssIdle) fSettingsTimer.start();
    UpdatePreview();
  });
  top->addWidget(edPreviewText, 1);
  // The presets run from 6 to 128, the same limits that SetSampleTextSize clamps to. Sizes between
  // the presets can be typed in.
  cmbPreviewSize = CreateSizeBox(this, "Text size", {6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72, 128}, 3,
                                 [this] { cmbPreviewSizeSelect(); });
  top->addWidget(cmbPreviewSize);
  const TColorButtons colours = CreateColorButtons(this, "btnColorForeground", "btnColorBackground", DefaultForeground(),
                                                   DefaultBackground(), [this](bool aForeground) { ColorChanged(aForeground); });
  btnColorForeground = colours.Foreground;
  btnColorBackground = colours.Background;
  btnColorForeground->SetColorActive(DefaultForeground());
  btnColorBackground->SetColorActive(DefaultBackground());
  top->addWidget(btnColorForeground);
  top->addWidget(btnColorBackground);
  btnSwapColors = new QToolButton(this);
  btnSwapColors->setObjectName("btnSwapColors");
  btnSwapColors->setText(QString::fromUtf8("\u21c4"));
  btnSwapColors->setToolTip("Switch foreground and background colors");
  connect(btnSwapColors, &QToolButton::clicked, this, [this] {
    // Both colours are read before either button changes, since SampleFGColor returns the button's
    // current colour and would give the new one after the first assignment.
    const QColor fg = SampleFGColor(), bg = SampleBGColor();
    btnColorForeground->SetColorActive(bg);
    btnColorBackground->SetColorActive(fg);
    SaveSettings();
  });
  top->addWidget(btnSwapColors);

  auto* otBar = new QHBoxLayout;
  otBar->setContentsMargins(4, 0, 4, 3);
  otBar->setSpacing(4);
  // A drop-down list of names that may be long: sized by a few characters, not by its items.
  auto nameList = [this](QWidget* aParent, const char* aName, const char* aHint, int aRows) {
    auto* box = new QComboBox(aParent);
    box->setObjectName(aName);
    box->setToolTip(aHint);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
    box->setMaxVisibleItems(aRows);
    return box;
  };
  cbOTLFScripts = nameList(this, "cbOTLFScripts", "Select script", 15);
  connect(cbOTLFScripts, &QComboBox::activated, this, [this] { cbOTLFScriptsChange(); });
  cbOTLFLanguages = nameList(this, "cbOTLFLanguages", "Select language", 15);
  connect(cbOTLFLanguages, &QComboBox::activated, this, [this] { UpdatePreview(); });
  cbFeatures = new QComboBox(this);
  cbFeatures->setObjectName("cbFeatures");
  // The order is fixed: cbFeaturesChange switches on the index, with 0 for Custom up to 4 for All
  // Known.
  cbFeatures->addItems({"Custom", "Default", "Kerning", "None", "All Known"});
  cbFeatures->setToolTip("Define which OpenType layout features need to be active in preview");
  connect(cbFeatures, &QComboBox::activated, this, [this] { cbFeaturesChange(); });
  seAlternates = new QSpinBox(this);
  seAlternates->setObjectName("seAlternates");
  // Counts from 1 for the user; PreviewOptions subtracts 1, so the value 1 becomes AlternateIndex
  // 0.
  seAlternates->setRange(1, 512);
  seAlternates->setValue(1);
  seAlternates->setToolTip("This value is used to select alternates");
  connect(seAlternates, &QSpinBox::valueChanged, this, [this] { UpdatePreview(); });
  otBar->addWidget(cbOTLFScripts, 1);
  otBar->addWidget(cbOTLFLanguages, 1);
  otBar->addWidget(cbFeatures);
  otBar->addWidget(seAlternates);

  CardPanel1 = new QStackedWidget(this);
  CardPanel1->setObjectName("CardPanel1");
  CardMemo = new QWidget(CardPanel1);
  CardMemo->setObjectName("CardMemo");
  auto* memoLayout = new QVBoxLayout(CardMemo);
  memoLayout->setContentsMargins(0, 0, 0, 0);
  lblSampleInfo = new QLabel(CardMemo);
  lblSampleInfo->setObjectName("lblSampleInfo");
  lblSampleInfo->setAlignment(Qt::AlignCenter);
  mmoSample = new QTextEdit(CardMemo);
  mmoSample->setObjectName("mmoSample");
  // Pasted text loses its formatting, so the memo stays in the one font being shown and matches
  // the samples, which are kept as plain text.
  mmoSample->setAcceptRichText(false);
  mmoSample->setFrameShape(QFrame::NoFrame);
  mmoSample->document()->setDocumentMargin(4);
  mmoSample->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(mmoSample, &QTextEdit::textChanged, this, [this] { mmoSampleChange(); });
  memoLayout->addWidget(lblSampleInfo);
  memoLayout->addWidget(mmoSample, 1);

  acAlignmentLeft = new QAction("&Left", this);
  acAlignmentCenter = new QAction("&Center", this);
  acAlignmentRight = new QAction("&Right", this);
  auto* alignments = new QActionGroup(this);
  // The numbers are the values stored under the "alignment" setting: 0 left, 1 right, 2 centre.
  // SetSampleAlignment tests the same numbers, so they have to change together.
  for (auto [action, value] : {std::pair{acAlignmentLeft, 0}, {acAlignmentRight, 1}, {acAlignmentCenter, 2}}) {
    action->setCheckable(true);
    alignments->addAction(action);
    // A structured binding cannot be captured by name in C++17, hence the copy into v.
    // SetSampleAlignment checks the action through setChecked, which does not emit triggered, so
    // this handler is not entered again.
    connect(action, &QAction::triggered, this, [this, v = value] {
      SetSampleAlignment(v);
      SaveSettings();
    });
  }
  acRightToLeftReadingOrder = new QAction("&Right to Left Reading Order", this);
  acRightToLeftReadingOrder->setCheckable(true);
  connect(acRightToLeftReadingOrder, &QAction::triggered, this, [this] {
    ApplyReadingOrderAndMode();
    SaveSettings();
  });
  connect(mmoSample, &QTextEdit::customContextMenuRequested, this, [this](const QPoint& aAt) { ShowMemoMenu(aAt); });
  // Ctrl+C in the memo is the shared Copy (RTF beside the text, the question for an inactive font).
  mmoSample->installEventFilter(this);

  CardOpenType = new QWidget(CardPanel1);
  CardOpenType->setObjectName("CardOpenType");
  auto* otLayout = new QHBoxLayout(CardOpenType);
  otLayout->setContentsMargins(0, 0, 0, 0);
  auto* splitter = new QSplitter(Qt::Horizontal, CardOpenType);
  pnlVariations = new QWidget(splitter);
  pnlVariations->setObjectName("pnlVariations");
  auto* varLayout = new QVBoxLayout(pnlVariations);
  varLayout->setContentsMargins(0, 0, 0, 0);
  cbNamedInstances = nameList(pnlVariations, "cbNamedInstances", "", 24);
  connect(cbNamedInstances, &QComboBox::activated, this, [this] { cbNamedInstancesChange(); });
  fVariationBox = new TVariationBox(pnlVariations);
  fVariationBox->SetDisplayMode(TDisplayMode::dmUser);
  fVariationBox->OnCoordinatesChanged = [this](TVariationBox*, const fe::TVarCoordinates& aCoordinates) {
    VariationCoordinatesChanged(aCoordinates);
  };
  varLayout->addWidget(cbNamedInstances);
  varLayout->addWidget(fVariationBox, 1);
  clbFeatures = new QListWidget(splitter);
  clbFeatures->setObjectName("clbFeatures");
  // Rows are ordered by their text and not by the order in which FillFeatures adds them. Code that
  // needs the feature of a row reads the tag from Qt::UserRole instead of counting rows.
  clbFeatures->setSortingEnabled(true);
  clbFeatures->setFrameShape(QFrame::NoFrame);
  // Flowing downwards with wrapping yields columns, whose cell size UpdateFeatureColumns sets.
  clbFeatures->setFlow(QListView::TopToBottom);
  clbFeatures->setWrapping(true);
  clbFeatures->setResizeMode(QListView::Adjust);
  clbFeatures->installEventFilter(this);  // its columns follow its width
  // The signal reports any change to an item and not just a click on its check box, so code that
  // fills the list has to block it, as FillFeatures does.
  connect(clbFeatures, &QListWidget::itemChanged, this, [this](QListWidgetItem* aItem) { clbFeaturesClickCheck(aItem); });
  pnlImage = new QWidget(splitter);
  pnlImage->setObjectName("pnlImage");
  auto* imageLayout = new QHBoxLayout(pnlImage);
  imageLayout->setContentsMargins(0, 0, 0, 0);
  imageLayout->setSpacing(0);
  pbPreview = new TVmcPaintBox(pnlImage);
  pbPreview->setObjectName("pbPreview");
  pbPreview->OnPaint = [this](TVmcPaintBox&, QPainter& aCanvas) { PaintPreview(aCanvas); };
  pbPreview->OnDblClick = [](QMouseEvent*) {
    TranslatedMessageDlg(
        "You can not type inside this area as you are in OpenType layout features mode. Instead type within the text "
        "sample combo box, as available in the caption bar of this panel, or switch back to Memo mode.",
        TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, 0);
  };
  pbPreview->OnMouseWheel = [this](QWheelEvent* aEvent) {
    // With Ctrl held, the event goes to the frame's wheelEvent, which changes the text size.
    // Otherwise one event scrolls a third of a page: a page step of 300 moves the bar by 100,
    // downwards for a negative delta. The scroll bar clamps the result to its range.
    if (aEvent->modifiers() & Qt::ControlModifier) return wheelEvent(aEvent);
    const int step = std::max(1, sbPreview->pageStep() / 3);
    sbPreview->setValue(sbPreview->value() + (aEvent->angleDelta().y() < 0 ? step : -step));
    aEvent->accept();
  };
  sbPreview = new QScrollBar(Qt::Vertical, pnlImage);
  sbPreview->setObjectName("sbPreview");
  // An empty range until PaintPreview knows how many lines the text takes.
  sbPreview->setRange(0, 0);
  // Scrolling only repaints. Going through UpdatePreview would throw away the shaped run and build
  // it again for each step.
  connect(sbPreview, &QScrollBar::valueChanged, this, [this] { pbPreview->update(); });
  imageLayout->addWidget(pbPreview, 1);
  imageLayout->addWidget(sbPreview);
  splitter->addWidget(pnlVariations);
  splitter->addWidget(clbFeatures);
  splitter->addWidget(pnlImage);
  // Index 2 is the image pane, which takes the extra width when the panel grows.
  splitter->setStretchFactor(2, 1);
  // The variations pane starts almost closed at 1; OnFontLoaded widens it when the font has axes.
  splitter->setSizes({1, ScaleFrom96(253, logicalDpiX()), 400});
  otLayout->addWidget(splitter);
  CardPanel1->addWidget(CardMemo);
  CardPanel1->addWidget(CardOpenType);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(top);
  layout->addLayout(otBar);
  layout->addWidget(CardPanel1, 1);
  // ColorChanged and changeEvent do nothing before this point, as the memo and its card may not
  // exist yet.
  fControlsBuilt = true;
  UpdateDisplayMode();
}

// The menu lives on the stack until exec returns. Actions it creates go with it, while those
// passed to addAction or addActions belong to the frame or to fShared and stay.
void TSampleFrame::ShowMemoMenu(const QPoint& aAt) {
  QMenu menu(this);
  menu.addAction("Add to Text &Samples", this, [this] {
    // Takes at most 2048 UTF-16 units of the memo. The title is made of the first 20 of these,
    // with white space trimmed at both ends, so it may be shorter than 20.
    const std::string text = mmoSample->toPlainText().left(2048).toStdString();
    fSamples->Add(Q(text).left(20).trimmed().toStdString(), text);
    UpdateSampleControls();
    SaveSamples();
  });
  if (fShared) {
    // The shared commands act on the focused control: the memo, in the state it has now.
    mmoSample->setFocus(Qt::PopupFocusReason);
    // Refreshes the shared commands after the focus has moved, so that the menu shows them as they
    // apply to the memo.
    fShared->EditStateChanged();
    menu.addSeparator();
    menu.addActions({fShared->acCut, fShared->acCopy, fShared->acPaste});
  }
  menu.addSeparator();
  QMenu* alignment = menu.addMenu("Align&ment");
  alignment->addActions({acAlignmentLeft, acAlignmentRight, acAlignmentCenter});
  menu.addSeparator();
  menu.addAction("Pri&nt...", this, [this] {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) PrintMemo(printer);
  });
  if (fShared) {
    menu.addSeparator();
    menu.addAction(fShared->acDelete);
    menu.addSeparator();
    menu.addAction(fShared->acSelectAll);
  }
  menu.addSeparator();
  menu.addAction(acRightToLeftReadingOrder);
  if (fShared) {
    menu.addSeparator();
    menu.addAction("&Edit Text Samples...", this, [this] { fShared->ShowOptions(TOptionsFormTab::ofTextSample); });
  }
  menu.exec(mmoSample->mapToGlobal(aAt));
}

// A resize of the feature list is only observed and still reaches the list. The copy shortcut is
// consumed by returning true, otherwise QTextEdit would run its own copy after MemoCopy; this
// holds even when nothing is selected.
bool TSampleFrame::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aWatched == clbFeatures && aEvent->type() == QEvent::Resize) UpdateFeatureColumns(clbFeatures->contentsRect().width());
  if (aWatched == mmoSample && aEvent->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(aEvent)->matches(QKeySequence::Copy)) {
    MemoCopy();
    return true;
  }
  return TVMBaseFrame::eventFilter(aWatched, aEvent);
}

QColor TSampleFrame::DefaultForeground() const { return palette().color(QPalette::Text); }
QColor TSampleFrame::DefaultBackground() const { return palette().color(QPalette::Base); }
QColor TSampleFrame::SampleFGColor() const { return btnColorForeground->ColorActive(); }
QColor TSampleFrame::SampleBGColor() const { return btnColorBackground->ColorActive(); }

void TSampleFrame::ColorChanged(bool) {
  // The buttons get their colours while BuildControls is still running, before the memo exists.
  // The parameter is unused because ApplyColors reads both buttons anyway.
  if (!fControlsBuilt) return;
  ApplyColors();
  SaveSettings();
}

void TSampleFrame::ApplyColors() {
  // The memo keeps the chosen colours whatever palette the window gets later.
  const QString fg = SampleFGColor().name(), bg = SampleBGColor().name();
  mmoSample->setStyleSheet(QString("QTextEdit { color: %1; background-color: %2; }").arg(fg, bg));
  // The selectors go by object name, so renaming CardMemo or lblSampleInfo in BuildControls would
  // lose these colours.
  CardMemo->setStyleSheet(QString("#CardMemo { background-color: %1; } #lblSampleInfo { color: %2; }").arg(bg, fg));
  UpdatePreview();
}

// The palette can change while the controls are still being built, when the colour buttons may not
// exist yet; fControlsBuilt covers that time.
void TSampleFrame::changeEvent(QEvent* aEvent) {
  TVMBaseFrame::changeEvent(aEvent);
  // A new style's colours reach the frame after the main window has announced the change.
  if (aEvent->type() == QEvent::PaletteChange && fControlsBuilt) StyleChanged();
}

void TSampleFrame::StyleChanged() {
  // Both comparisons have to be made before the defaults are replaced. A button still at its old
  // default follows the style, while another colour stays: with a default going from black to
  // white, black text turns white but red text remains red. The test goes by value, so a picked
  // colour equal to the default counts as the default.
  const bool fgDefault = SampleFGColor() == btnColorForeground->ColorDefault();
  const bool bgDefault = SampleBGColor() == btnColorBackground->ColorDefault();
  btnColorForeground->SetColorDefault(DefaultForeground());
  btnColorBackground->SetColorDefault(DefaultBackground());
  if (fgDefault) btnColorForeground->SetColorActive(DefaultForeground());
  if (bgDefault) btnColorBackground->SetColorActive(DefaultBackground());
  SaveSettings();
}

// ---- the selected font ----

void TSampleFrame::SelectedFontReady(const TFontSummary* aSummary, int32_t, typara::TFontUsageStatus aStatus,
                                     const std::string& aFullNameLoad) {
  // Each new selection starts afresh: the previous container and stream are dropped, the new data
  // is recorded, and CheckFontLoader decides whether anything is to be loaded.
  if (typara::ApplicationTerminated() || fDestroying) return;
  ReleaseFont();
  fFontStream.reset();
  fFontStreamSize = 0;
  fCurrentFontStatusLoaded = false;
  // There is no summary to read here, so name, weight and slant come from the basic info. No
  // stream is set either, which makes the OpenType card report the font as not supported.
  if (aStatus == typara::TFontUsageStatus::fsUnknownFont) {
    if (fModules && fModules->fSelectedFontHandler)
      if (const TBasicFontInfo* basic = fModules->fSelectedFontHandler->BasicFontInfo())
        SetFontInfo(basic->fFullFontName, basic->fWeight, basic->fIsItalic, basic->fFullFontName);
  } else if (aSummary && aSummary->FontInfo()) {
    const TFontInformation& info = *aSummary->FontInfo();
    SetFontInfo(info.fFullFontName, info.fWeight, info.fItalic == u'Y', aFullNameLoad);
    fCurrentFontFamily = info.fFamily;
    fCurrentFontSubFamily = info.fSubFamilyPref;
    fCurrentIsSymbol = info.fSymbol == u'Y';
    fCurrentFontStatusLoaded = FontIsActive(*aSummary);
    // This style goes into the copied text. Weights above 500 count as bold, so 600 and 700 do and
    // 500 does not.
    fCurrentFontStyle = static_cast<uint8_t>((info.fWeight > 500 ? rfsBold : 0) | (info.fItalic == u'Y' ? rfsItalic : 0));
    const auto type = info.fFontType;
    // Only these three font types, and only with data present, give a stream. For others
    // fFontStream stays null and CheckFontLoader starts no loader.
    if (aSummary->ResSize1() > 0 && aSummary->ResBlob1() &&
        (type == vm::TFontType::ftTrueType_Obsolete || type == vm::TFontType::ftOpenTypeTT || type == vm::TFontType::ftOpenTypeCFF))
      fFontStream = aSummary->SharedResBlob1(), fFontStreamSize = aSummary->ResSize1();
  }
  // Comes after SetFontInfo, because UpdateMemoFont builds the memo's font from the name, weight
  // and slant stored there.
  SetFontStatus(aStatus);
  // The loader stays in fFontLoader even after it has delivered its container, and CheckFontLoader
  // starts a new one only when that member is empty. Without this step the new font would not be
  // loaded.
  if (fFontLoader) {
    TFontLoader::Release(std::move(fFontLoader));
    cbNamedInstances->clear();
    fVariationBox->HideData();
  }
  fLoadedFontStatus = TLoadedFontStatus::lfsNoFont;
  CheckFontLoader();
  UpdatePreview();
}

// The parts are let go in order of dependence: the cached run, the layer and the feature set refer
// to objects of the container, so they are cleared before it is handed over.
void TSampleFrame::ReleaseFont() {
  fPreview.Invalidate();  // before the font it refers to goes
  fBaseLayerInstance.SetLayer(nullptr);
  fFeatureSet = nullptr;
  TFontLoader::ReleaseContainer(std::move(fFontContainer));
}

void TSampleFrame::SetFontInfo(const std::string& aFullFontName, int32_t aWeight, bool aItalic,
                               const std::string& aFullNameLoad) {
  fFullNameLoad = aFullNameLoad;
  fCurrentFontFullFontName = aFullFontName;
  fCurrentFontWeight = aWeight;
  fCurrentFontItalic = aItalic;
}

void TSampleFrame::SetFontStatus(typara::TFontUsageStatus aStatus) {
  fFontStatus = aStatus;
  UpdateMemoFont();
}

QFont TSampleFrame::MemoFont() const { return mmoSample->font(); }

void TSampleFrame::UpdateMemoFont() {
  using typara::TFontUsageStatus;
  // In these two states the memo is shown in the font itself; in others it is hidden and the label
  // gives the reason.
  if (fFontStatus == TFontUsageStatus::fsUnknownFont || fFontStatus == TFontUsageStatus::fsAvailable) {
    lblSampleInfo->clear();
    lblSampleInfo->hide();
    mmoSample->setFont(CreateFontByPoints(fFullNameLoad, fSampleTextSize, fCurrentFontWeight, fCurrentFontItalic, fPreviewQuality));
    mmoSample->show();
  } else {
    // The hidden memo falls back to the frame's own family, so it no longer refers to the font
    // that was shown before.
    mmoSample->setFont(CreateFontByPoints(font().family().toStdString(), fSampleTextSize, 0, false, fPreviewQuality));
    mmoSample->hide();
    ShowSampleInfo(std::string(typara::FontUsageStatusText(fFontStatus)));
  }
}

void TSampleFrame::ShowSampleInfo(const std::string& aText) {
  lblSampleInfo->setText(Q(aText));
  lblSampleInfo->setVisible(!aText.empty());
}

// ---- mode and loader ----

bool TSampleFrame::OpenTypeMode() const { return CardPanel1->currentWidget() == CardOpenType; }

void TSampleFrame::SetOpenTypeMode(bool aOn) {
  btnOpenTypeToggle->setChecked(aOn);
  ApplyReadingOrderAndMode();
  SaveSettings();
  UpdatePreview();
}

// Loading is put off until it is needed: in memo mode the stream just waits in fFontStream, and
// switching to OpenType mode brings control back here. UpdateDisplayMode has to run first, because
// OpenTypeMode reads the card it selects.
void TSampleFrame::CheckFontLoader() {
  UpdateDisplayMode();
  if (fModules && fModules->fFontCache && fModules->fFontCache->SafeMode()) {
    fLoadedFontStatus = TLoadedFontStatus::lfsSafeMode;
  } else if (!fFontContainer && !fFontLoader && OpenTypeMode()) {
    // Without a stream there is nothing to load; the status then tells a selected font that cannot
    // be previewed from no selection.
    if (!fFontStream) {
      fLoadedFontStatus = fFontStatus != typara::TFontUsageStatus::fsNoFontSelected ? TLoadedFontStatus::lfsFontNotSupported
                                                                                      : TLoadedFontStatus::lfsNoFont;
    } else {
      fFontLoader = std::make_unique<TFontLoader>();
      // Pointer and size are given up together, so no stale size is left beside an empty pointer.
      fFontLoader->InitStream(std::move(fFontStream), std::exchange(fFontStreamSize, 0));
      // The callback is set before Start, so that it is in place however soon the loader finishes.
      fFontLoader->OnLoaded = [this](TFontLoader* aSender) { OnFontLoaded(aSender); };
      fFontLoader->Start();
      fLoadedFontStatus = TLoadedFontStatus::lfsFontLoading;
    }
  }
  UpdatePreview();
}

void TSampleFrame::UpdateDisplayMode() {
  const bool enabled = fFontLoader || fFontContainer || fFontStream ||
                       fFontStatus != typara::TFontUsageStatus::fsNoFontSelected;
  btnOpenTypeToggle->setEnabled(enabled);
  // The toggle keeps its checked state while it is disabled, so OpenType mode comes back with the
  // next selected font.
  const bool ot = enabled && btnOpenTypeToggle->isChecked();
  CardPanel1->setCurrentWidget(ot ? CardOpenType : CardMemo);
  for (QWidget* w : std::initializer_list<QWidget*>{cbOTLFScripts, cbOTLFLanguages, cbFeatures, seAlternates, edPreviewText})
    w->setVisible(ot);
  // The sample list and the OpenType controls exclude each other: samples fill the memo, while the
  // preview has its own text box.
  cmbSampleText->setVisible(!ot);
  // isVisible is false as long as a parent is hidden, for instance before the frame is first
  // shown. The extra test for fsAvailable keeps the status text away from a usable font in that
  // case.
  if (!ot) ShowSampleInfo(mmoSample->isVisible() || fFontStatus == typara::TFontUsageStatus::fsAvailable
                              ? std::string()
                              : std::string(typara::FontUsageStatusText(fFontStatus)));
}

void TSampleFrame::ApplyReadingOrderAndMode() {
  // Works on a copy of the current option and puts it back, so the alignment set by
  // SetSampleAlignment is kept.
  QTextOption option = mmoSample->document()->defaultTextOption();
  option.setTextDirection(acRightToLeftReadingOrder->isChecked() ? Qt::RightToLeft : Qt::LeftToRight);
  mmoSample->document()->setDefaultTextOption(option);
  CheckFontLoader();
}

void TSampleFrame::OnFontLoaded(TFontLoader* aSender) {
  // A loader that was replaced in the meantime may still report; its font no longer belongs to the
  // selection, so it is ignored.
  if (fDestroying || aSender != fFontLoader.get()) return;
  // While this is set, VariationCoordinatesChanged ignores what the variation box reports as it is
  // filled. The local struct clears the flag however the method is left, also by an exception.
  fUpdatingUI = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{fUpdatingUI};
  fPreview.Invalidate();  // its run refers to the font it replaces
  fFontContainer = aSender->TakeFontContainer();
  cbNamedInstances->clear();
  // An empty container means that loading failed; the lists are then emptied and the status text
  // is painted.
  if (fFontContainer) {
    fLoadedFontStatus = TLoadedFontStatus::lfsFontLoaded;
    fe::TImportedLayout* layout = PreviewLayout(*fFontContainer);
    fFeatureSet = layout ? &layout->FeatureSet : nullptr;
    fe::TVarInstances& instances = fFontContainer->VarInstances();
    // One row per instance in the same order, so a row number can be used as an index into
    // VarInstances, as cbNamedInstancesChange does.
    for (int32_t i = 0; i < instances.Count(); ++i) cbNamedInstances->addItem(QU(instances[i].StyleName.DefaultName()));
    const bool variable = fFontContainer->VariationAxes().Used() > 0;
    // Starts with the instance named like the selected font's subfamily, or else with the first
    // one. A font without axes, or without instances, starts from the default master below.
    fe::TVarInstance* start = variable ? instances.FindBySubfamilyName(Utf8ToUtf16(fCurrentFontSubFamily)) : nullptr;
    if (!start && variable && instances.Count() > 0) start = &instances[0];
    if (start) {
      ApplyVarInstance(*start);
    } else {
      fBaseLayerInstance.SetLayer(fFontContainer->FontMasters().DefaultMaster());
      fVariationBox->SetData(fe::TVarTuple(), &fFontContainer->VariationAxes());
    }
    pnlVariations->setVisible(variable);
    if (auto* splitter = qobject_cast<QSplitter*>(pnlVariations->parentWidget()); splitter && variable) {
      QList<int> sizes = splitter->sizes();
      // Makes room for the axis controls at the cost of the image pane. With sizes 1, 253 and 400
      // and a hint of 180, wanted is 220, so the image pane gives up 219 and the sizes become 220,
      // 253 and 181. The image pane is not set below 100.
      const int wanted = std::max(220, pnlVariations->sizeHint().width());
      if (sizes.size() == 3 && sizes[0] < wanted) {
        sizes[2] = std::max(100, sizes[2] - (wanted - sizes[0]));
        sizes[0] = wanted;
        splitter->setSizes(sizes);
      }
    }
  } else {
    fLoadedFontStatus = TLoadedFontStatus::lfsFontInvalid;
    fFeatureSet = nullptr;
    pnlVariations->setVisible(false);
  }
  // Empty names mean that the current script is kept if the new font has it too. After a failed
  // load the same call empties the lists.
  FillScripts("", "");
  UpdatePreview();
}

// aInstance has to be an element of the container's VarInstances, since its row is found by
// comparing addresses.
void TSampleFrame::ApplyVarInstance(fe::TVarInstance& aInstance) {
  fe::TVarInstances& instances = fFontContainer->VarInstances();
  for (int32_t i = 0; i < instances.Count(); ++i)
    if (&instances[i] == &aInstance) cbNamedInstances->setCurrentIndex(i);
  fe::TFontMaster* master = nullptr;
  // Coordinates that match a master use that master as the layer; others are turned into a tuple
  // from which fBaseLayerInstance makes an instance.
  if (fFontContainer->FontMasters().FindByCoordinates(aInstance.Coordinates, master) && master) {
    fBaseLayerInstance.SetLayer(master);
  } else {
    fe::TVarTuple tuple;
    fFontContainer->VariationAxes().SetTuple(tuple, aInstance.Coordinates);
    fBaseLayerInstance.SetInstance(tuple);
  }
  fVariationBox->SetData(aInstance.Coordinates, &fFontContainer->VariationAxes());
}

void TSampleFrame::VariationCoordinatesChanged(const fe::TVarCoordinates& aCoordinates) {
  // Ignores reports caused by the frame's own updates and those that come without a loaded font.
  if (fUpdatingUI || fLoadedFontStatus != TLoadedFontStatus::lfsFontLoaded || !fFontContainer) return;
  fe::TFontMaster* master = nullptr;
  if (fFontContainer->FontMasters().FindByCoordinates(aCoordinates, master) && master) {
    fBaseLayerInstance.SetLayer(master);
  } else {
    fe::TVarTuple tuple;
    fFontContainer->VariationAxes().SetTuple(tuple, aCoordinates);
    fBaseLayerInstance.SetInstance(tuple);
  }
  const int32_t index = fFontContainer->VarInstances().FindByCoordinates(aCoordinates);
  // Set while the combo box is brought in line with the axes, so that cbNamedInstancesChange would
  // return at once if it were reached.
  fUpdatingUI = true;
  if (index >= 0) {
    cbNamedInstances->setCurrentIndex(index);
  } else {
    // Added once, after the last instance. Its row number therefore equals VarInstances().Count()
    // and fails the range test in cbNamedInstancesChange, so choosing it applies no instance.
    if (cbNamedInstances->findText("<custom>") < 0) cbNamedInstances->addItem("<custom>");
    cbNamedInstances->setCurrentIndex(cbNamedInstances->findText("<custom>"));
  }
  fUpdatingUI = false;
  UpdatePreview();
}

void TSampleFrame::cbNamedInstancesChange() {
  if (fUpdatingUI || fLoadedFontStatus != TLoadedFontStatus::lfsFontLoaded || !fFontContainer) return;
  const int index = cbNamedInstances->currentIndex();
  if (index >= 0 && index < fFontContainer->VarInstances().Count()) ApplyVarInstance(fFontContainer->VarInstances()[index]);
  UpdatePreview();
}

// ---- scripts, languages, features ----

void TSampleFrame::FillScripts(const std::string& aScript, const std::string& aLanguage) {
  // Has to be read before the box is cleared below. An empty aScript means keeping the script now
  // shown.
  const std::string wanted = !aScript.empty() ? aScript : cbOTLFScripts->currentText().toStdString();
  std::string language = aLanguage;
  cbOTLFScripts->clear();
  if (fFeatureSet) {
    cbOTLFScripts->addItem("Auto");
    for (fe::TOpenTypeFeatureScript* s : fFeatureSet->Scripts()) cbOTLFScripts->addItem(Q(s->GetDisplayName()));
  }
  int index = cbOTLFScripts->findText(Q(wanted));
  // The wanted script is not in this font: the choice falls back to Auto, and the language is
  // dropped because it belonged to that script. Without a feature set the box is empty and the
  // index is -1.
  if (index < 0) {
    language.clear();
    index = cbOTLFScripts->count() > 0 ? 0 : -1;
  }
  cbOTLFScripts->setCurrentIndex(index);
  cbOTLFScripts->setEnabled(cbOTLFScripts->count() > 0);
  // FillLanguages reads the script from the box, so the index has to be set by now.
  FillLanguages(language);
  FillFeatures();
}

void TSampleFrame::FillLanguages(const std::string& aLanguage) {
  // Row 0 is Auto and offers just the language Auto; -1 means no scripts at all and leaves the box
  // empty and disabled.
  if (cbOTLFScripts->currentIndex() <= 0) {
    cbOTLFLanguages->clear();
    if (cbOTLFScripts->currentIndex() == 0) cbOTLFLanguages->addItem("Auto");
    cbOTLFLanguages->setCurrentIndex(cbOTLFLanguages->count() > 0 ? 0 : -1);
    cbOTLFLanguages->setEnabled(cbOTLFLanguages->count() > 0);
    return;
  }
  fe::TOpenTypeFeatureScript* script =
      fFeatureSet ? fFeatureSet->Scripts().FindByDisplayName(cbOTLFScripts->currentText().toStdString()) : nullptr;
  // As with the scripts, the current text is read before the box is cleared, so a language that
  // the new script also has stays selected.
  const std::string wanted = !aLanguage.empty() ? aLanguage : cbOTLFLanguages->currentText().toStdString();
  cbOTLFLanguages->clear();
  if (script) {
    if (script->DefaultLanguage()) cbOTLFLanguages->addItem(Q(script->DefaultLanguage()->GetDisplayName()));
    for (fe::TOpenTypeFeatureLanguage* l : script->Languages()) cbOTLFLanguages->addItem(Q(l->GetDisplayName()));
  }
  const int index = cbOTLFLanguages->findText(Q(wanted));
  cbOTLFLanguages->setCurrentIndex(index >= 0 ? index : (cbOTLFLanguages->count() > 0 ? 0 : -1));
  cbOTLFLanguages->setEnabled(cbOTLFLanguages->count() > 0);
}

void TSampleFrame::FillFeatures() {
  // An itemChanged signal would lead to clbFeaturesClickCheck, which rebuilds fFeatureTags from
  // the rows and would lose the tags not listed yet.
  const QSignalBlocker block(clbFeatures);
  clbFeatures->clear();
  auto add = [this](const QString& aText, uint32_t aTag, bool aChecked) {
    auto* item = new QListWidgetItem(aText);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setData(Qt::UserRole, aTag);
    item->setCheckState(aChecked ? Qt::Checked : Qt::Unchecked);
    clbFeatures->addItem(item);
  };
  // This row is no feature. Its tag 0 marks the switch for fOpenTypeDesignerLayoutMode, which
  // clbFeaturesClickCheck recognises by that value.
  add("_shaper", 0, fOpenTypeDesignerLayoutMode);
  std::vector<uint32_t> seen;
  if (fFeatureSet) {
    for (fe::TOpenTypeFeature* f : fFeatureSet->Features()) {
      const uint32_t tag = f->Tag().Tag;
      // A feature set can hold several features with the same tag; the list shows one row for each
      // tag.
      if (std::find(seen.begin(), seen.end(), tag) != seen.end()) continue;
      seen.push_back(tag);
      add(Q(TagToText(tag)), tag, std::find(fFeatureTags.begin(), fFeatureTags.end(), tag) != fFeatureTags.end());
    }
  }
  UpdateFeatureColumns(clbFeatures->contentsRect().width());
}

// Aims at columns of roughly 100 units at 96 dpi. For a width of 253 and a widest label of 60, the
// smaller of 253/100+1 = 3 and 253/60 = 4 gives 3 columns of 84. A label of 110 allows only
// 253/110 = 2 columns, each 126 wide.
void TSampleFrame::UpdateFeatureColumns(int32_t aWidth) {
  const int32_t width = std::max(1, aWidth);
  // Starting at one by one keeps the division by the cell width valid for an empty list.
  QSize cell(1, 1);
  for (int i = 0; i < clbFeatures->count(); ++i)
    cell = cell.expandedTo(clbFeatures->sizeHintForIndex(clbFeatures->model()->index(i, 0)));
  // Fewer columns where the widest label would be cut.
  const int32_t columns =
      std::max(1, std::min(width / std::max(1, ScaleFrom96(100, logicalDpiX())) + 1, width / cell.width()));
  cell.setWidth(std::max(cell.width(), width / columns));
  clbFeatures->setGridSize(cell);
}

void TSampleFrame::cbOTLFScriptsChange() {
  FillLanguages("");
  UpdatePreview();
}

void TSampleFrame::cbFeaturesChange() {
  // The case numbers are rows of cbFeatures. Row 0, Custom, leaves the tags as they are.
  switch (cbFeatures->currentIndex()) {
    case 1: fFeatureTags.clear(); fFeatureTags.AddDefaultFeatures(); break;
    case 2: fFeatureTags.clear(); fFeatureTags.AddKernFeature(); break;
    case 3: fFeatureTags.clear(); break;
    case 4: fFeatureTags.clear(); fFeatureTags.AddAllKnownFeatures(); break;
    default: break;
  }
  // Brings the check marks in line with the new tags. Tags the font does not have stay in
  // fFeatureTags without a row.
  FillFeatures();
  UpdatePreview();
}

void TSampleFrame::clbFeaturesClickCheck(QListWidgetItem*) {
  // The flag and the tags are rebuilt from the rows, so tags without a row drop out here. Setting
  // cbFeatures to Custom does not emit activated and so does not start cbFeaturesChange.
  fOpenTypeDesignerLayoutMode = false;
  cbFeatures->setCurrentIndex(0);
  fFeatureTags.clear();
  for (int i = 0; i < clbFeatures->count(); ++i) {
    const QListWidgetItem* item = clbFeatures->item(i);
    if (item->checkState() != Qt::Checked) continue;
    const uint32_t tag = item->data(Qt::UserRole).toUInt();
    if (tag == 0) fOpenTypeDesignerLayoutMode = true;
    else fFeatureTags.AddFeature(tag);
  }
  UpdatePreview();
}

// ---- the preview ----

TPreviewOptions TSampleFrame::PreviewOptions() const {
  // The result holds pointers to fFeatureTags and to objects of the font container, so it is meant
  // for immediate use and must not outlive them.
  TPreviewOptions o;
  o.Text = U(edPreviewText->currentText());
  o.SizePoints = fSampleTextSize;
  // In device pixels: a screen at twice the scale gets a preview drawn at its own density.
  const qreal ratio = pbPreview->devicePixelRatioF();
  // For example 96 dpi on a screen with a ratio of 1.5 gives 144, and a box of 400 by 200 becomes
  // 600 by 300.
  o.Ppi = static_cast<int32_t>(std::lround(logicalDpiY() * ratio));
  o.Area = pbPreview->size() * ratio;
  // Row 0 is Auto, for which no script, language or default script is filled in here.
  if (fFeatureSet && cbOTLFScripts->currentIndex() > 0) {
    o.Script = fFeatureSet->Scripts().FindByDisplayName(cbOTLFScripts->currentText().toStdString());
    if (o.Script && cbOTLFLanguages->currentIndex() >= 0) {
      const std::string text = cbOTLFLanguages->currentText().toStdString();
      // FillLanguages lists the default language apart from the others, so it is looked up apart
      // from them too.
      if (o.Script->DefaultLanguage() && o.Script->DefaultLanguage()->GetDisplayName() == text)
        o.Language = o.Script->DefaultLanguage();
      else
        o.Language = o.Script->Languages().FindByDisplayName(text);
    }
    if (o.Script) o.DefaultScript = o.Script->Tag().Signature;
  }
  o.FeatureTags = &fFeatureTags;
  o.AlternateIndex = seAlternates->value() - 1;
  o.LayoutMode = fOpenTypeDesignerLayoutMode;
  // The default master is shaped as no layer: the engine keeps the font's own anchors there.
  const fe::TBaseLayer* layer = fBaseLayerInstance.Layer();
  o.Layer = fFontContainer && layer == fFontContainer->FontMasters().DefaultMaster() ? nullptr : layer;
  o.Foreground = SampleFGColor();
  o.Background = SampleBGColor();
  return o;
}

void TSampleFrame::UpdatePreview() {
  // The run is dropped in memo mode as well, so that a later switch to the OpenType card does not
  // show an outdated one.
  fPreview.Invalidate();  // something the shaping reads may have changed
  if (OpenTypeMode()) pbPreview->update();
}

QImage TSampleFrame::PreviewImage() const { return pbPreview->grab().toImage(); }

void TSampleFrame::PaintPreview(QPainter& aCanvas) {
  const QRect r = pbPreview->rect();
  if (!OpenTypeMode() || r.width() <= 0 || r.height() <= 0) return;
  if (fLoadedFontStatus == TLoadedFontStatus::lfsFontLoaded && fFontContainer) {
    try {
      TPreviewGeometry geometry;
      const TPreviewOptions options = PreviewOptions();
      const qreal ratio = pbPreview->devicePixelRatioF();
      // Scrolling and exposing draw the kept run again; every other change has invalidated it.
      const QImage& image = fPreview.Render(*fFontContainer, options,
                                            static_cast<int32_t>(std::lround(sbPreview->value() * ratio)), geometry);
      // The image is in device pixels; dividing its size by the ratio makes it cover the box in
      // logical units without being enlarged.
      aCanvas.drawImage(QRectF(QPointF(0, 0), QSizeF(image.size()) / ratio), image);
      // At least 1, because the next step divides by it.
      const int lineHeight = std::max(1, static_cast<int>(std::lround(geometry.LineHeight / ratio)));
      // Counts the full lines between the margins: a height of 300 with margins of 10 and a line
      // height of 40 gives 280/40 = 7.
      const int visible = (r.height() - 2 * static_cast<int>(std::lround(geometry.VMargin / ratio))) / lineHeight;
      // A changed range can move the value, and its signal would ask for another repaint in the
      // middle of this one.
      const QSignalBlocker block(sbPreview);
      if (geometry.LineCount > visible) {
        const int h = pnlImage->height();
        sbPreview->setEnabled(true);
        // The range is in logical pixels. With 10 lines, 7 of them visible and a line height of 40
        // it ends at 3 * 40 - 1 = 119.
        sbPreview->setRange(0, (geometry.LineCount - visible) * lineHeight - 1);
        sbPreview->setPageStep(h);
        sbPreview->setSingleStep(lineHeight);
      } else {
        sbPreview->setRange(0, 0);
        sbPreview->setEnabled(false);
      }
      return;
    } catch (const std::exception&) {
      fLoadedFontStatus = TLoadedFontStatus::lfsFontInvalid;  // shown at the next repaint
      // The repaint is requested from the event loop, once this paint has ended. With pbPreview as
      // context the call is dropped if the box is destroyed first.
      QTimer::singleShot(0, pbPreview, [this] { pbPreview->update(); });
      return;
    }
  }
  const std::string text = LoadedFontStatusText(fLoadedFontStatus);
  aCanvas.fillRect(r, SampleBGColor());
  aCanvas.setPen(SampleFGColor());
  aCanvas.setFont(font());
  aCanvas.drawText(r.adjusted(2, 4, -2, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, Q(text));
}

// ---- memo mode ----

void TSampleFrame::SetSampleTextSize(int32_t aValue) {
  // Sizes outside the limits are pulled in and shown that way: typing 500 leaves 128 in the box.
  // Nothing is saved here, since LoadSettings calls this as well; cmbPreviewSizeSelect saves on
  // its own.
  fSampleTextSize = std::clamp(aValue, 6, 128);
  cmbPreviewSize->setEditText(QString::number(fSampleTextSize));
  UpdateMemoFont();
  UpdatePreview();
}

// Values other than 1 and 2 align to the left. The actions form an exclusive group, so checking
// one unchecks the others.
void TSampleFrame::SetSampleAlignment(int32_t aValue) {
  fSampleAlignment = aValue;
  const Qt::Alignment a = aValue == 1 ? Qt::AlignRight : aValue == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
  QTextOption option = mmoSample->document()->defaultTextOption();
  option.setAlignment(a);
  mmoSample->document()->setDefaultTextOption(option);
  (aValue == 1 ? acAlignmentRight : aValue == 2 ? acAlignmentCenter : acAlignmentLeft)->setChecked(true);
}

void TSampleFrame::cmbPreviewSizeSelect() {
  bool ok = false;
  const QString text = cmbPreviewSize->currentText().trimmed();
  if (text.isEmpty()) return;
  const int size = text.toInt(&ok);
  // Text that is not a whole number is ignored, and the size stays as it was.
  if (!ok) return;
  SetSampleTextSize(size);
  SaveSettings();
}

void TSampleFrame::wheelEvent(QWheelEvent* aEvent) {
  if (aEvent->modifiers() & Qt::ControlModifier) {
    // One wheel event is one point, whatever its delta; the limits are applied by
    // SetSampleTextSize.
    SetSampleTextSize(fSampleTextSize + (aEvent->angleDelta().y() > 0 ? 1 : -1));
    aEvent->accept();
    return;
  }
  TVMBaseFrame::wheelEvent(aEvent);
}

void TSampleFrame::AddToSample(const std::u16string& aText) {
  if (btnOpenTypeToggle->isChecked() && OpenTypeMode()) {
    edPreviewText->setEditText(edPreviewText->currentText() + QU(aText));
    UpdatePreview();
  } else {
    QTextCursor cursor = mmoSample->textCursor();
    cursor.movePosition(QTextCursor::End);
    // The insertion emits textChanged, so mmoSampleChange treats the added text like typing and
    // marks the sample as changed.
    cursor.insertText(QU(aText));
    mmoSample->setTextCursor(cursor);
  }
}

void TSampleFrame::AddToSampleUtf8(const std::string& aText) { AddToSample(Utf8ToUtf16(aText)); }

void TSampleFrame::UpdateSampleControls() {
  // The flag may already be set by a caller, so its former value is put back at the end instead of
  // false.
  const bool old = fUpdatingUI;
  fUpdatingUI = true;
  cmbSampleText->clear();
  edPreviewText->blockSignals(true);
  // Clearing an editable box also clears its edit text, so what the user typed is kept here and
  // restored after the refill.
  const QString preview = edPreviewText->currentText();
  edPreviewText->clear();
  for (size_t i = 0; i < fSamples->Count(); ++i) {
    cmbSampleText->addItem(Q(fSamples->Item(i).Title()));
    edPreviewText->addItem(Q(fSamples->Item(i).Text()));
  }
  edPreviewText->setEditText(preview);
  edPreviewText->blockSignals(false);
  cmbSampleText->setCurrentIndex(fSamples->ItemIndex());
  // The text is set only if it differs, because setPlainText resets the cursor and the undo
  // history.
  if (Q(fSamples->CurrentText()) != mmoSample->toPlainText()) mmoSample->setPlainText(Q(fSamples->CurrentText()));
  fUpdatingUI = old;
}

void TSampleFrame::cmbSampleTextChange(int aIndex) {
  if (fSamples->Count() == 0 || aIndex < 0) return;
  fSamples->SetItemIndex(aIndex);
  // Keeps mmoSampleChange from taking the loaded sample for an edit by the user.
  fUpdatingUI = true;
  mmoSample->setPlainText(Q(fSamples->CurrentText()));
  fUpdatingUI = false;
  SaveSamples();
}

void TSampleFrame::mmoSampleChange() {
  if (fUpdatingUI) return;
  const std::string text = mmoSample->toPlainText().toStdString();
  const int32_t index = fSamples->ItemIndex();
  if (index < 0) {
    fSamples->SetCurrentText(text);
  } else if (fSamples->Item(static_cast<size_t>(index)).Text() != text) {
    // The first edit of a listed sample turns it into a free text: "Pangram" becomes "Pangram *"
    // and no row is selected. The title has to be taken before the index is set to -1. Later edits
    // find a negative index and just update the text.
    fSamples->SetCurrentTitle(fSamples->Item(static_cast<size_t>(index)).Title() + " *");
    fSamples->SetCurrentText(text);
    fSamples->SetItemIndex(-1);
    cmbSampleText->setCurrentIndex(-1);
  }
  SaveSamples();
  UpdatePreview();
}

void TSampleFrame::CopyMemoSelection() {
  // Qt separates paragraphs in a selection with U+2029, so "ab" and "cd" on two lines would
  // otherwise reach the clipboard without a usual line break.
  const std::u16string text = U(mmoSample->textCursor().selectedText().replace(QChar(0x2029), "\r\n"));
  if (text.empty()) return;
  CopyTextToClipboard(text, true, Utf8ToUtf16(fCurrentFontFamily), fCurrentFontStyle, fCurrentIsSymbol, fSampleTextSize);
}

// Both the shared Copy command and the key handled in eventFilter end here. If the question about
// a font that is not active is declined, the clipboard keeps its content; without fShared no
// question is asked.
void TSampleFrame::MemoCopy() {
  if (!mmoSample->textCursor().hasSelection()) return;
  if (fShared && !fShared->CheckThisOrSimilarFontIsInstalledOrLoaded(this, "Confirm copy text to clipboard", fCurrentFontStatusLoaded))
    return;
  CopyMemoSelection();
}

TCtrlActions TSampleFrame::MemoSupportedActions() const {
  TCtrlActions actions = ActionBit(TCtrlAction::caSelectAll) | ActionBit(TCtrlAction::caInvertSel);
  if (mmoSample->textCursor().hasSelection())
    actions |= ActionBit(TCtrlAction::caCut) | ActionBit(TCtrlAction::caCopy) | ActionBit(TCtrlAction::caDelete);
  // Paste depends on the clipboard and not on the selection, and the clipboard may have no data
  // object at all.
  if (QApplication::clipboard()->mimeData() && QApplication::clipboard()->mimeData()->hasText())
    actions |= ActionBit(TCtrlAction::caPaste);
  return actions;
}

// An image that is too large is cropped from the top left and not scaled: 5000 by 3000 becomes
// 4096 by 3000.
void TSampleFrame::CopyPreviewImage() {
  QImage image = PreviewImage();
  if (image.width() > kMaxImageSide || image.height() > kMaxImageSide)
    image = image.copy(0, 0, std::min(image.width(), kMaxImageSide), std::min(image.height(), kMaxImageSide));
  QApplication::clipboard()->setImage(image);
}

void TSampleFrame::PrintMemo(QPrinter& aPrinter) {
  // Prints from a separate document that takes over font, alignment, direction and text. The
  // memo's colours come from its style sheet and so do not reach the paper.
  QTextDocument document;
  document.setDefaultFont(mmoSample->font());
  document.setDefaultTextOption(mmoSample->document()->defaultTextOption());
  document.setPlainText(mmoSample->toPlainText());
  document.setMetaInformation(QTextDocument::DocumentTitle, "Typara - Samples");
  aPrinter.setDocName("Typara - Samples");
  document.print(&aPrinter);
}

// ---- settings ----

void TSampleFrame::LoadSettings() {
  // Returns for a change notice that arrives while the frame is loading or saving.
  if (fSettingsState != TSettingsState::ssIdle) return;
  fSettingsState = TSettingsState::ssLoad;
  // Puts the state back to idle however the method is left; otherwise later loads and saves would
  // be refused.
  struct TReset {
    TSettingsState& State;
    ~TReset() { State = TSettingsState::ssIdle; }
  } reset{fSettingsState};
  const typara::TTyparaSettings* s = fModules ? fModules->fSettings : nullptr;
  auto readInt = [&](const char* aSection, const char* aKey, int32_t aDefault) {
    return s ? s->ReadInteger(aSection, aKey, aDefault) : aDefault;
  };
  auto readBool = [&](const char* aKey, bool aDefault) { return s ? s->ReadBool(kSection, aKey, aDefault) : aDefault; };
  fPreviewQuality = typara::QualitySettingToFontQuality(readInt("appearance", "previewquality", 0));
  SetSampleTextSize(readInt(kSection, "textsize", 20));
  SetSampleAlignment(std::clamp(readInt(kSection, "alignment", 0), 0, 2));
  // Unset, or a system colour: the style's own (window text, window) colours.
  const int32_t kSystemColour = static_cast<int32_t>(0xFF000005u);
  btnColorForeground->SetColorActive(FromSetting(readInt(kSection, "fgcolor", kSystemColour), DefaultForeground()));
  btnColorBackground->SetColorActive(FromSetting(readInt(kSection, "bgcolor", kSystemColour), DefaultBackground()));
  ApplyColors();  // also when the buttons had these colours already
  acRightToLeftReadingOrder->setChecked(readBool("righttoleft", false));
  LoadSamples();
  UpdateFeatureColumns(clbFeatures->contentsRect().width());
  // Set before ApplyReadingOrderAndMode below, which reads the toggle to choose the card and, if
  // needed, starts the loader.
  btnOpenTypeToggle->setChecked(readBool("otlfmode", true));
  {
    // Keeps the loaded text from starting a preview update of its own; CheckFontLoader does that
    // further on.
    const QSignalBlocker block(edPreviewText);
    edPreviewText->setEditText(Q(s ? s->ReadString(kSection, "otlfpreview", "This is looking good!") : "This is looking good!"));
  }
  ApplyReadingOrderAndMode();
  update();
}

void TSampleFrame::SaveSettings() {
  // This write covers what the timer was waiting for.
  fSettingsTimer.stop();
  // LoadSettings sets the controls one after another, and a handler such as ColorChanged may call
  // this in between. Writing then would replace stored values that have not been read yet.
  if (fSettingsState != TSettingsState::ssIdle || !fModules || !fModules->fSettings) return;
  fSettingsState = TSettingsState::ssSave;
  typara::TTyparaSettings& s = *fModules->fSettings;
  s.BeginUpdate();
  s.WriteString(kSection, "otlfpreview", edPreviewText->currentText().toStdString());
  s.WriteBool(kSection, "otlfmode", btnOpenTypeToggle->isChecked());
  s.WriteInteger(kSection, "textsize", fSampleTextSize);
  // The mask removes the alpha byte, since FromSetting would take a set top byte for a system
  // colour and return the default.
  s.WriteInteger(kSection, "fgcolor", static_cast<int32_t>(SampleFGColor().rgb() & 0xFFFFFF));
  s.WriteInteger(kSection, "bgcolor", static_cast<int32_t>(SampleBGColor().rgb() & 0xFFFFFF));
  s.WriteInteger(kSection, "alignment", fSampleAlignment);
  s.WriteBool(kSection, "righttoleft", acRightToLeftReadingOrder->isChecked());
  // The state is still ssSave here, so a change notice sent at this point does not make
  // LoadSettings read everything back.
  s.EndUpdate();
  fSettingsState = TSettingsState::ssIdle;
}

void TSampleFrame::LoadSamples() {
  const typara::TTyparaSettings* s = fModules ? fModules->fSettings : nullptr;
  // Two stored forms are handed over, but SaveSamplesNow writes only "data2".
  fSamples->LoadStored(s ? s->ReadString(typara::TSampleList::kSection, "data2", "") : std::string(),
                       s ? s->ReadString(typara::TSampleList::kSection, "data", "") : std::string());
  UpdateSampleControls();
}

void TSampleFrame::SaveSamples() {
  // Samples that change because settings are being loaded need not be written back.
  if (fSettingsState != TSettingsState::ssIdle) return;
  fSamplesTimer.start();  // restarted by every keystroke
}

// Runs when the timer fires, or earlier from UnRegisterEvents, so that edits of the last half
// second are not lost on closing.
void TSampleFrame::SaveSamplesNow() {
  fSamplesTimer.stop();
  if (!fModules || !fModules->fSettings) return;
  fModules->fSettings->WriteString(typara::TSampleList::kSection, "data2", fSamples->StoredText());
}

}  // namespace vm::app
