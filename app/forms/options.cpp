/*
 * Builds the modal options dialog, fills its tabs from a settings store and writes them back on
 * Apply or OK. Construction runs in a fixed order: the two text lists, the pages that point at
 * them, then the load that fills both. Edits live in the widgets and in-memory lists until a save,
 * so Cancel simply drops them. The interface language is the exception: it is switched while the
 * dialog is open and put back when the dialog ends without OK. The preview and sample tabs share
 * one set of handlers, each call being given the page record to work on.
 */
#include "app/forms/options.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/streams/textfile.h"
#include "app/utils/helpfiles.h"
#include "common/utils/messagedialog.h"
#include "common/utils/settings.h"

namespace vm::app {

// An entry's position is also its row in the check list, while section and key locate the stored
// value. Reordering entries only moves rows on screen, but renaming a key leaves the value saved
// under the old name unread. The bound is fixed, so an eighth entry does not compile until it is
// raised.
const TOptionRow kFontListRows[7] = {
    {"fontlist", "display.rowstriping", false, "Use row striping"},
    {"fontlist", "display.horzgridlines", true, "Show horizontal grid lines"},
    {"fontlist", "display.vertgridlines", true, "Show vertical grid lines"},
    {"fontlist", "display.forcetypeicon", false, "Always show font type icon"},
    {"fontlist", "display.fullsubcountcategory", true, "Append \"fonts\" and \"families\" text to categories"},
    {"fontlist", "display.fullsubcountfamily", false, "Append \"fonts\" text to font family count"},
    {"fontlist", "display.missinginred", false, "Show preview with missing characters in red"},
};

// The boolean is what the settings are asked to return when nothing is stored. SaveSettings writes
// all ten rows, changed or not, so a default altered here no longer reaches a settings store that
// has been saved once.
const TOptionRow kWarningRows[10] = {
    {"warnings", "installmanyfonts", true, "Warn when installing more than 100 fonts"},
    {"warnings", "loadmanyfonts", true, "Warn when loading more than 100 fonts"},
    {"warnings", "uninstallmanyfonts", true, "Warn when uninstalling more than 100 fonts"},
    {"warnings", "characteriscopiedfromunactivefont", true, "Warn when copying a character from an inactive font"},
    {"warnings", "deleteuserview", true, "Warn when deleting a view"},
    {"warnings", "installball", true, "Warn when installing a font by clicking the ball in the state column"},
    {"warnings", "uninstallbal", true, "Warn when uninstalling a font by clicking the ball in the state column"},
    {"warnings", "changerating", true, "Warn when changing a font rating by clicking a star"},
    {"warnings", "tagmanyfonts", true, "Warn when modifying tags on more than 100 fonts at once"},
    {"warnings", "notemanyfonts", true, "Warn when modifying note on more than 100 fonts at once"},
};

const TOptionRow kNotificationRows[2] = {
    {"notifications", "registryissues", true, "Notify me of new registry issues"},
    {"notifications", "proxynotavailable", true, "Notify me when Ferrywick is not available"},
};

namespace {

// These records are registered by the constructor and translated at each use rather than once, so
// a question or a new title is looked up again after the language has been switched.
const TSnippetRec kResetPreviews{"OptionsResetPreviewTexts", "Are you sure you restore the default Preview Texts?"};
const TSnippetRec kResetSamples{"OptionsResetTextSamples", "Are you sure you restore the default Texts Samples?"};
const TSnippetRec kNewPreview{"OptionsNewPreview", "New preview"};
const TSnippetRec kNewSample{"OptionsNewTextSample", "New text sample"};

// The row number itself is stored as "previewquality", so the order is part of the stored format.
// A new choice belongs at the end, and the upper limit of 3 in LoadSettings has to grow with it.
const char* const kPreviewQualityItems[] = {"System default", "Non-antialiased", "Subpixel", "Antialiased"};
// Row 0 is stored as true in "valuesinhex" and row 1 as false; LoadSettings and SaveSettings both
// rely on this order.
const char* const kValueFormattingItems[] = {"Hexadecimal", "Decimal"};
// Row numbers are stored as "zoompopupmode" and are also cast from TZoomPopupMode, so this order
// has to stay in step with that enum as well as with the stored values.
const char* const kZoomPopupItems[] = {"Always", "Never", "When zoom panel is hidden"};
constexpr const char* kTextFileFilter = "Text Files (*.txt);;All Files (*)";

// An integer setting within [aLow, aHigh]; anything else reads as the default.
int32_t ReadRanged(const TAbstractSettings& aSettings, std::string_view aSection, std::string_view aName,
                   int32_t aDefault, int32_t aLow, int32_t aHigh) {
  // A value outside the range is replaced, not clamped: with the range 0 to 3 and default 0, a
  // stored 7 reads as 0 and not as 3. Both limits themselves are accepted.
  const int32_t value = aSettings.ReadInteger(aSection, aName, aDefault);
  return value < aLow || value > aHigh ? aDefault : value;
}

// A single-column list of check-box rows with read-only captions.
QListWidget* NewCheckList(const char* aName, QWidget* aParent) {
  auto* list = new QListWidget(aParent);
  list->setObjectName(aName);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  // Tells Qt that all rows share one height, the same assumption FillCheckList makes when it
  // measures only row 0.
  list->setUniformItemSizes(true);
  return list;
}

// Has to run once on an empty list, before LoadRows or SaveRows, because those address entry i of
// the table as row i of the list.
void FillCheckList(QListWidget& aList, const TOptionRow* aRows, size_t aCount) {
  for (size_t i = 0; i < aCount; ++i) {
    // Passing the list as parent appends the item and gives the list ownership of it.
    auto* item = new QListWidgetItem(aRows[i].Caption, &aList);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // Qt draws a check box only for an item that holds a check state, so one is set here even
    // though LoadRows replaces it.
    item->setCheckState(Qt::Unchecked);
  }
  // Tall enough for every row, so that no scroll bar hides one.
  const int rows = static_cast<int>(aCount);
  // Measured after the rows exist, since the hint comes from row 0. With a row height of 18, a
  // frame of 1 and seven rows, the minimum is 18 * 7 + 2 + 4 = 132 pixels.
  aList.setMinimumHeight(aList.sizeHintForRow(0) * rows + 2 * aList.frameWidth() + 4);
  aList.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// Needs the same table and count that filled the list: item() returns null for a row that does not
// exist, and the result is used without a test.
void LoadRows(QListWidget& aList, const TOptionRow* aRows, size_t aCount, const TAbstractSettings& aSettings) {
  for (size_t i = 0; i < aCount; ++i)
    aList.item(static_cast<int>(i))
        ->setCheckState(aSettings.ReadBool(aRows[i].Section, aRows[i].Key, aRows[i].Default) ? Qt::Checked : Qt::Unchecked);
}

// Writes each row whether or not it was changed. Only a full check counts as true.
void SaveRows(const QListWidget& aList, const TOptionRow* aRows, size_t aCount, TAbstractSettings& aSettings) {
  for (size_t i = 0; i < aCount; ++i)
    aSettings.WriteBool(aRows[i].Section, aRows[i].Key, aList.item(static_cast<int>(i))->checkState() == Qt::Checked);
}

// Rows keep the order of the array, so currentIndex() can be stored and later used as an index
// into the same array.
QComboBox* NewCombo(const char* aName, const char* const* aItems, size_t aCount, QWidget* aParent) {
  auto* combo = new QComboBox(aParent);
  combo->setObjectName(aName);
  for (size_t i = 0; i < aCount; ++i) combo->addItem(aItems[i]);
  return combo;
}

// Hands back the pointer with its own type, so that a widget can be created, named and assigned in
// one expression without a cast.
template <class T>
T* Named(T* aWidget, const char* aName) {
  aWidget->setObjectName(aName);
  return aWidget;
}

// Tabs are numbered in the order of these calls, and SelectTab depends on that numbering.
QWidget* NewPage(QTabWidget* aTabs, const char* aName, const char* aCaption) {
  auto* page = Named(new QWidget(aTabs), aName);
  aTabs->addTab(page, aCaption);
  return page;
}

}  // namespace

TOptionsForm::TOptionsForm(TAbstractSettings& aSettings, QWidget* aParent) : TModalForm(aParent), fSettings(aSettings) {
  // The initializer of a function-local static runs once per process, so opening the dialog again
  // does not register the four snippets a second time.
  static const bool registered = [] {
    for (const TSnippetRec* snippet : {&kResetPreviews, &kResetSamples, &kNewPreview, &kNewSample})
      RegisterSnippet(*snippet);
    return true;
  }();
  (void)registered;
  setObjectName("OptionsForm");
  setWindowTitle("Options");
  ApplySystemFont(this, 0);
  // Both lists must exist before the pages are created, because the page records keep plain
  // pointers taken from them. Replacing either object later would leave its record pointing at
  // freed memory.
  vPreviews = std::make_unique<typara::TPreviewList>();
  vSamples = std::make_unique<typara::TSampleList>();

  pcOptions = Named(new QTabWidget(this), "pcOptions");
  // The order of these six calls gives the tabs their indexes 0 to 5, which must match the values
  // of TOptionsFormTab.
  CreateAppearancePage();
  CreateFontViewsPage();
  CreatePreviewTextsPage();
  CreateTextSamplesPage();
  CreateCharacterPage();
  CreateWarningsPage();

  btnApply = Named(new QPushButton("Apply", this), "btnApply");
  btnOk = Named(new QPushButton("OK", this), "btnOk");
  btnCancel = Named(new QPushButton("Cancel", this), "btnCancel");
  btnHelp = Named(new QPushButton("&Help", this), "btnHelp");
  btnHelp->setProperty("helpContext", kHelpContext);
  SetDefaultButton(btnOk);
  SetCancelButton(btnCancel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {btnApply, btnOk, btnCancel, btnHelp}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(pcOptions, 1);
  layout->addLayout(buttons);

  // OK only sets the result; the saving is done by ShowModalEx once the modal loop has returned.
  // Apply calls SaveSettings directly and leaves the dialog open.
  connect(btnOk, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  connect(btnApply, &QPushButton::clicked, this, &TOptionsForm::SaveSettings);
  connect(btnHelp, &QPushButton::clicked, this, &TOptionsForm::btnHelpClick);

  pcOptions->setCurrentIndex(0);
  // Comes after all pages, since it touches widgets on each of them, and before the size hint,
  // since the language names it adds can widen the dialog.
  LoadSettings();
  // At least the designed size (638 x 410 and the border), and as large as the texts need.
  const QSize hint = layout->sizeHint();
  // Width and height are chosen separately: a hint of 700 x 400 gives a dialog of 700 x 418.
  resize(std::max(646, hint.width()), std::max(418, hint.height()));
}

TOptionsForm::~TOptionsForm() = default;

// Runs the dialog from creation to result. The unique_ptr destroys the form on return and also if
// ShowModal or SaveSettings throws.
int32_t TOptionsForm::ShowModalEx(TOptionsFormTab aTab, TAbstractSettings& aSettings, QWidget* aOwner) {
  std::unique_ptr<TOptionsForm> form(CreateForm<TOptionsForm>(aSettings, aOwner));
  form->SelectTab(aTab);
  const int32_t result = form->ShowModal();
  // Any result but mrOk restores the language in fLangOrg, which Apply moves forward. Open with
  // "en", pick "nl", press Apply, pick "de" and cancel: the dialog goes back to "nl", the last
  // saved choice, not to "en".
  if (result == mrOk) {
    form->SaveSettings();
  } else if (TLanguageManager::Instance().Lang() != form->fLangOrg) {
    TLanguageManager::Instance().TrySetLang(form->fLangOrg, false);
  }
  return result;
}

// The enum value is used directly as the tab index, and CurrentTab makes the reverse cast.
void TOptionsForm::SelectTab(TOptionsFormTab aTab) { pcOptions->setCurrentIndex(static_cast<int>(aTab)); }

TOptionsFormTab TOptionsForm::CurrentTab() const { return static_cast<TOptionsFormTab>(pcOptions->currentIndex()); }

// --- Pages ---

void TOptionsForm::CreateAppearancePage() {
  tsAppearance = NewPage(pcOptions, "tsAppearance", "Appearance");
  gbFontDisplay = Named(new QGroupBox("Font Display", tsAppearance), "gbFontDisplay");
  lblPreviewQuality = Named(new QLabel("&Preview quality", gbFontDisplay), "lblPreviewQuality");
  cmbPreviewQuality = NewCombo("cmbPreviewQuality", kPreviewQualityItems, std::size(kPreviewQualityItems), gbFontDisplay);
  lblPreviewQuality->setBuddy(cmbPreviewQuality);
  auto* display = new QFormLayout(gbFontDisplay);
  display->addRow(lblPreviewQuality, cmbPreviewQuality);

  gbValueFormatting = Named(new QGroupBox("Value Formatting", tsAppearance), "gbValueFormatting");
  lblValueFormatting = Named(new QLabel("&Show in", gbValueFormatting), "lblValueFormatting");
  cmbValueFormatting =
      NewCombo("cmbValueFormatting", kValueFormattingItems, std::size(kValueFormattingItems), gbValueFormatting);
  lblValueFormatting->setBuddy(cmbValueFormatting);
  auto* values = new QFormLayout(gbValueFormatting);
  values->addRow(lblValueFormatting, cmbValueFormatting);

  gbStartClose = Named(new QGroupBox("Start and Close", tsAppearance), "gbStartClose");
  cbShowWelcome = Named(new QCheckBox("&On start show Welcome dialog", gbStartClose), "cbShowWelcome");
  cbMinimizeToTray = Named(new QCheckBox("&Minimize to System Tray", gbStartClose), "cbMinimizeToTray");
  auto* start = new QVBoxLayout(gbStartClose);
  start->addWidget(cbShowWelcome);
  start->addWidget(cbMinimizeToTray);

  gbInterface = Named(new QGroupBox("Interface", tsAppearance), "gbInterface");
  lblLanguage = Named(new QLabel("&Language", gbInterface), "lblLanguage");
  cbLanguage = Named(new QComboBox(gbInterface), "cbLanguage");
  // The combo is still empty here. This policy lets its width follow the language names that
  // FillLanguages adds later.
  cbLanguage->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  lblLanguage->setBuddy(cbLanguage);
  auto* language = new QFormLayout(gbInterface);
  language->addRow(lblLanguage, cbLanguage);
  // activated is sent only when the user picks an entry, so filling the combo or setting its row
  // from code never switches the language.
  connect(cbLanguage, &QComboBox::activated, this, &TOptionsForm::cbLanguageChange);

  auto* grid = new QGridLayout(tsAppearance);
  grid->addWidget(gbFontDisplay, 0, 0);
  grid->addWidget(gbValueFormatting, 0, 1);
  grid->addWidget(gbStartClose, 1, 0);
  grid->addWidget(gbInterface, 1, 1);
  grid->setRowStretch(2, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
}

void TOptionsForm::CreateFontViewsPage() {
  tsFontViews = NewPage(pcOptions, "tsFontViews", "Font Lists");
  lvFontViews = NewCheckList("lvFontViews", tsFontViews);
  FillCheckList(*lvFontViews, kFontListRows, std::size(kFontListRows));
  auto* layout = new QVBoxLayout(tsFontViews);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->addWidget(lvFontViews, 1);
}

void TOptionsForm::CreatePreviewTextsPage() {
  tsPreviewTexts = NewPage(pcOptions, "tsPreviewTexts", "Preview Texts");
  vtPreviewText = Named(new QListWidget(tsPreviewTexts), "vtPreviewText");
  lblPreviewTitle = Named(new QLabel("&Title:", tsPreviewTexts), "lblPreviewTitle");
  edPreviewTitle = Named(new QLineEdit(tsPreviewTexts), "edPreviewTitle");
  edPreviewTitle->setMaxLength(kMaxTitleLength);
  lblPreviewTitle->setBuddy(edPreviewTitle);
  lblPreviewText = Named(new QLabel("&Preview Text:", tsPreviewTexts), "lblPreviewText");
  edPreviewText = Named(new QLineEdit(tsPreviewTexts), "edPreviewText");
  // The editor enforces the preset's own length limit while typing. The title has a separate
  // limit, kMaxTitleLength.
  edPreviewText->setMaxLength(static_cast<int>(typara::TTextPreset::kMaxTextLength));
  lblPreviewText->setBuddy(edPreviewText);
  btnAddPreviewText = Named(new QPushButton("&Add", tsPreviewTexts), "btnAddPreviewText");
  btnPreviewsDelete = Named(new QPushButton("&Delete", tsPreviewTexts), "btnPreviewsDelete");
  btnPreviewTextsReset = Named(new QPushButton("&Reset", tsPreviewTexts), "btnPreviewTextsReset");
  btnPreviewsMoveUp = Named(new QPushButton("Move &Up", tsPreviewTexts), "btnPreviewsMoveUp");
  btnPreviewsMoveDown = Named(new QPushButton("Move D&own", tsPreviewTexts), "btnPreviewsMoveDown");
  btnPreviewsMoveUp->hide();
  btnPreviewsMoveDown->hide();

  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {btnAddPreviewText, btnPreviewsDelete, btnPreviewsMoveUp, btnPreviewsMoveDown}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(btnPreviewTextsReset);
  auto* edits = new QVBoxLayout;
  edits->addWidget(lblPreviewTitle);
  edits->addWidget(edPreviewTitle);
  edits->addWidget(lblPreviewText);
  edits->addWidget(edPreviewText);
  edits->addStretch(1);
  edits->addLayout(buttons);
  auto* layout = new QHBoxLayout(tsPreviewTexts);
  layout->addWidget(vtPreviewText, 2);
  layout->addLayout(edits, 3);

  // The record is all the shared handlers know of this tab: its list, view, title editor, delete
  // button, snippets and two functions that hide which kind of editor holds the text. The samples
  // tab supplies the same fields around a multi-line editor.
  fPreviewPage = {vPreviews.get(), vtPreviewText, edPreviewTitle, btnPreviewsDelete, &kNewPreview, &kResetPreviews,
                  [this] { return edPreviewText->text(); }, [this](const QString& aText) { edPreviewText->setText(aText); }};
  connect(vtPreviewText, &QListWidget::currentRowChanged, this, [this] { TextListChange(fPreviewPage); });
  // textEdited is sent for the user's typing only, whereas textChanged on the next line also fires
  // when code sets the text. That is why filling the editors needs the fFilling flag.
  connect(edPreviewTitle, &QLineEdit::textEdited, this, [this] { TitleChange(fPreviewPage); });
  connect(edPreviewText, &QLineEdit::textChanged, this, [this] { TextChange(fPreviewPage); });
  connect(btnAddPreviewText, &QPushButton::clicked, this, [this] { AddText(fPreviewPage); });
  connect(btnPreviewsDelete, &QPushButton::clicked, this, [this] { DeleteText(fPreviewPage); });
  connect(btnPreviewTextsReset, &QPushButton::clicked, this, [this] { ResetTexts(fPreviewPage); });
}

void TOptionsForm::CreateTextSamplesPage() {
  tsTextSamples = NewPage(pcOptions, "tsTextSamples", "Text Samples");
  lblTextSamples = Named(new QLabel("Sa&mples:", tsTextSamples), "lblTextSamples");
  vtTextSamples = Named(new QListWidget(tsTextSamples), "vtTextSamples");
  lblTextSamples->setBuddy(vtTextSamples);
  lblTextSampleTitle = Named(new QLabel("&Title:", tsTextSamples), "lblTextSampleTitle");
  edTextSampleTitle = Named(new QLineEdit(tsTextSamples), "edTextSampleTitle");
  edTextSampleTitle->setMaxLength(kMaxTitleLength);
  lblTextSampleTitle->setBuddy(edTextSampleTitle);
  lblTextSample = Named(new QLabel("Sampl&e Text:", tsTextSamples), "lblTextSample");
  mmTextSample = Named(new QPlainTextEdit(tsTextSamples), "mmTextSample");
  lblTextSample->setBuddy(mmTextSample);
  btnSamplesAdd = Named(new QPushButton("&Add", tsTextSamples), "btnSamplesAdd");
  btnSamplesDelete = Named(new QPushButton("&Delete", tsTextSamples), "btnSamplesDelete");
  btnSamplesLoad = Named(new QPushButton("&Load...", tsTextSamples), "btnSamplesLoad");
  btnSamplesSave = Named(new QPushButton("&Save...", tsTextSamples), "btnSamplesSave");
  btnSamplesReset = Named(new QPushButton("&Reset", tsTextSamples), "btnSamplesReset");
  btnSamplesMoveUp = Named(new QPushButton("Move &Up", tsTextSamples), "btnSamplesMoveUp");
  btnSamplesMoveDown = Named(new QPushButton("Move D&own", tsTextSamples), "btnSamplesMoveDown");
  btnSamplesMoveUp->hide();
  btnSamplesMoveDown->hide();

  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {btnSamplesAdd, btnSamplesDelete, btnSamplesMoveUp, btnSamplesMoveDown, btnSamplesLoad, btnSamplesSave})
    buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(btnSamplesReset);
  auto* left = new QVBoxLayout;
  left->addWidget(lblTextSamples);
  left->addWidget(vtTextSamples, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(lblTextSampleTitle);
  right->addWidget(edTextSampleTitle);
  right->addWidget(lblTextSample);
  right->addWidget(mmTextSample, 1);
  auto* columns = new QHBoxLayout;
  columns->addLayout(left, 2);
  columns->addLayout(right, 3);
  auto* layout = new QVBoxLayout(tsTextSamples);
  layout->addLayout(columns, 1);
  layout->addLayout(buttons);

  // toPlainText separates lines with a bare '\n', so "a" and "b" on two lines come back as
  // "a\r\nb". The setter needs no reverse step, because the editor takes CR LF as a single line
  // break.
  fSamplePage = {vSamples.get(), vtTextSamples, edTextSampleTitle, btnSamplesDelete, &kNewSample, &kResetSamples,
                 // The memo's lines as the samples keep them, ended by CR LF.
                 [this] { return mmTextSample->toPlainText().replace('\n', "\r\n"); },
                 [this](const QString& aText) { mmTextSample->setPlainText(aText); }};
  connect(vtTextSamples, &QListWidget::currentRowChanged, this, [this] { TextListChange(fSamplePage); });
  connect(edTextSampleTitle, &QLineEdit::textEdited, this, [this] { TitleChange(fSamplePage); });
  // Fires for typing and also for text set by LoadSampleText, which is how a loaded file reaches
  // the selected sample.
  connect(mmTextSample, &QPlainTextEdit::textChanged, this, [this] { TextChange(fSamplePage); });
  connect(btnSamplesAdd, &QPushButton::clicked, this, [this] { AddText(fSamplePage); });
  connect(btnSamplesDelete, &QPushButton::clicked, this, [this] { DeleteText(fSamplePage); });
  connect(btnSamplesReset, &QPushButton::clicked, this, [this] { ResetTexts(fSamplePage); });
  connect(btnSamplesLoad, &QPushButton::clicked, this, &TOptionsForm::btnSamplesLoadClick);
  connect(btnSamplesSave, &QPushButton::clicked, this, &TOptionsForm::btnSamplesSaveClick);
}

void TOptionsForm::CreateCharacterPage() {
  tsCharacter = NewPage(pcOptions, "tsCharacter", "Characters");
  gbCharacterGrid = Named(new QGroupBox("Character Grid", tsCharacter), "gbCharacterGrid");
  cbCharacterGridShowCharacterCodePoint =
      Named(new QCheckBox("&Show character code point", gbCharacterGrid), "cbCharacterGridShowCharacterCodePoint");
  cbCharacterGridShowASCIICharacter =
      Named(new QCheckBox("Sh&ow ASCII character", gbCharacterGrid), "cbCharacterGridShowASCIICharacter");
  lblZoomPopupMode = Named(new QLabel("Show zoom popup", gbCharacterGrid), "lblZoomPopupMode");
  cbZoomPopupMode = NewCombo("cbZoomPopupMode", kZoomPopupItems, std::size(kZoomPopupItems), gbCharacterGrid);
  cbZoomPopupMode->setCurrentIndex(static_cast<int>(TZoomPopupMode::zpmHybrid));
  lblZoomPopupMode->setBuddy(cbZoomPopupMode);
  auto* grid = new QGridLayout(gbCharacterGrid);
  grid->addWidget(cbCharacterGridShowCharacterCodePoint, 0, 0, 1, 2);
  grid->addWidget(cbCharacterGridShowASCIICharacter, 1, 0, 1, 2);
  grid->addWidget(lblZoomPopupMode, 2, 0);
  grid->addWidget(cbZoomPopupMode, 2, 1);
  grid->setColumnStretch(1, 1);

  gbZoom = Named(new QGroupBox("Zoom", tsCharacter), "gbZoom");
  cbZoomPaneShowCharacterCodePoint = Named(new QCheckBox("Show ch&aracter code point", gbZoom), "cbZoomPaneShowCharacterCodePoint");
  cbZoomPaneShowASCIICharacter = Named(new QCheckBox("Show ASCII cha&racter", gbZoom), "cbZoomPaneShowASCIICharacter");
  cbZoomPaneShowCharacterName = Named(new QCheckBox("Show charac&ter name", gbZoom), "cbZoomPaneShowCharacterName");
  auto* zoom = new QVBoxLayout(gbZoom);
  for (QCheckBox* c : {cbZoomPaneShowCharacterCodePoint, cbZoomPaneShowASCIICharacter, cbZoomPaneShowCharacterName})
    zoom->addWidget(c);
  zoom->addStretch(1);

  gbCopyToClipboard = Named(new QGroupBox("Copy to Clipboard", tsCharacter), "gbCopyToClipboard");
  // Radio buttons exclude each other among siblings of one parent. With the group box as parent,
  // this pair stays independent of the pair under gbInsert.
  cbCharacterCopyRTF = Named(new QRadioButton("&Formatted text (RTF)", gbCopyToClipboard), "cbCharacterCopyRTF");
  cbCharacterCopyPlain = Named(new QRadioButton("&Unformatted text (Plain)", gbCopyToClipboard), "cbCharacterCopyPlain");
  auto* copy = new QVBoxLayout(gbCopyToClipboard);
  copy->addWidget(cbCharacterCopyRTF);
  copy->addWidget(cbCharacterCopyPlain);
  copy->addStretch(1);

  gbCopyAsImage = Named(new QGroupBox("Copy as Image to Clipboard", tsCharacter), "gbCopyAsImage");
  lblImageWidth = Named(new QLabel("Image &width", gbCopyAsImage), "lblImageWidth");
  lblImageHeight = Named(new QLabel("Image &height", gbCopyAsImage), "lblImageHeight");
  edCharacterImageDimensionWidth = Named(new QSpinBox(gbCopyAsImage), "edCharacterImageDimensionWidth");
  edCharacterImageDimensionHeight = Named(new QSpinBox(gbCopyAsImage), "edCharacterImageDimensionHeight");
  // The limits equal those LoadSettings passes to ReadRanged, so a value that passes there is
  // never altered by setValue.
  for (QSpinBox* s : {edCharacterImageDimensionWidth, edCharacterImageDimensionHeight}) s->setRange(0, kMaxImageDimension);
  lblImageWidth->setBuddy(edCharacterImageDimensionWidth);
  lblImageHeight->setBuddy(edCharacterImageDimensionHeight);
  auto* image = new QFormLayout(gbCopyAsImage);
  image->addRow(lblImageWidth, edCharacterImageDimensionWidth);
  image->addRow(lblImageHeight, edCharacterImageDimensionHeight);

  gbInsert = Named(new QGroupBox("Insert to Background Application", tsCharacter), "gbInsert");
  cbCharacterInsertRTF = Named(new QRadioButton("F&ormatted text (RTF)", gbInsert), "cbCharacterInsertRTF");
  cbCharacterInsertPlain = Named(new QRadioButton("U&nformatted text (Plain)", gbInsert), "cbCharacterInsertPlain");
  auto* insert = new QVBoxLayout(gbInsert);
  insert->addWidget(cbCharacterInsertRTF);
  insert->addWidget(cbCharacterInsertPlain);
  insert->addStretch(1);

  auto* layout = new QGridLayout(tsCharacter);
  layout->addWidget(gbCharacterGrid, 0, 0);
  layout->addWidget(gbZoom, 0, 1);
  layout->addWidget(gbCopyToClipboard, 1, 0);
  layout->addWidget(gbCopyAsImage, 1, 1);
  layout->addWidget(gbInsert, 2, 0);
  layout->setRowStretch(3, 1);
  layout->setColumnStretch(0, 1);
  layout->setColumnStretch(1, 1);
}

void TOptionsForm::CreateWarningsPage() {
  tsWarnings = NewPage(pcOptions, "tsWarnings", "Warnings and Notifications");
  gbWarnings = Named(new QGroupBox("Warnings", tsWarnings), "gbWarnings");
  lvWarnings = NewCheckList("lvWarnings", gbWarnings);
  FillCheckList(*lvWarnings, kWarningRows, std::size(kWarningRows));
  gbNotifications = Named(new QGroupBox("Notifications", tsWarnings), "gbNotifications");
  lvNotifications = NewCheckList("lvNotifications", gbNotifications);
  FillCheckList(*lvNotifications, kNotificationRows, std::size(kNotificationRows));
  for (auto [box, list] : {std::pair{gbWarnings, lvWarnings}, std::pair{gbNotifications, lvNotifications}}) {
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(8, 8, 8, 8);
    inner->addWidget(list);
  }
  // Replaces the policy FillCheckList set. The list is pinned to the height computed for its rows,
  // so spare space on the page goes to the warnings above it.
  lvNotifications->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  lvNotifications->setFixedHeight(lvNotifications->minimumHeight());
  auto* layout = new QVBoxLayout(tsWarnings);
  layout->addWidget(gbWarnings, 1);
  layout->addWidget(gbNotifications);
}

// --- Reading and writing ---

void TOptionsForm::LoadSettings() {
  const TAbstractSettings& s = fSettings;
  cmbPreviewQuality->setCurrentIndex(ReadRanged(s, "appearance", "previewquality", 0, 0, 3));
  // An inverted mapping: true selects row 0, "Hexadecimal", and false selects row 1.
  cmbValueFormatting->setCurrentIndex(s.ReadBool("appearance", "valuesinhex", true) ? 0 : 1);
  // Has to be taken before FillLanguages, which selects the entry equal to fLangOrg. It is also
  // the language ShowModalEx returns to.
  fLangOrg = TLanguageManager::Instance().Lang();
  FillLanguages();
  cbShowWelcome->setChecked(s.ReadBool("startup", "showwelcome", true));
  cbMinimizeToTray->setChecked(s.ReadBool("appearance", "minimizetotray", false));
  LoadRows(*lvFontViews, kFontListRows, std::size(kFontListRows), s);
  // The list gets the texts of both keys, "data2" first. SaveSettings writes only "data2" and
  // blanks "data", so after one save the second argument is empty.
  vPreviews->LoadStored(s.ReadString(typara::TPreviewList::kSection, "data2", ""),
                        s.ReadString(typara::TPreviewList::kSection, "data", ""));
  // The view is rebuilt only after its list is loaded, because rows and list entries are matched
  // by index from here on.
  FillTextList(fPreviewPage);
  vSamples->LoadStored(s.ReadString(typara::TSampleList::kSection, "data2", ""),
                       s.ReadString(typara::TSampleList::kSection, "data", ""));
  FillTextList(fSamplePage);
  cbCharacterGridShowCharacterCodePoint->setChecked(s.ReadBool("charactergrid", "showcharcodepoint", true));
  cbCharacterGridShowASCIICharacter->setChecked(s.ReadBool("charactergrid", "showasciichar", true));
  cbZoomPopupMode->setCurrentIndex(ReadRanged(s, "charactergrid", "zoompopupmode", 0, 0, 2));
  // One stored flag sets both buttons, so exactly one of the pair ends up checked.
  const bool rtf = s.ReadBool("charactergrid", "copycharincludertf", true);
  cbCharacterCopyRTF->setChecked(rtf);
  cbCharacterCopyPlain->setChecked(!rtf);
  // A stored size out of range becomes 400 here. Handing it straight to setValue would pull it to
  // the nearest limit instead.
  edCharacterImageDimensionWidth->setValue(
      ReadRanged(s, "charactergrid", "copycharimagedimensionwidth", 400, 0, kMaxImageDimension));
  edCharacterImageDimensionHeight->setValue(
      ReadRanged(s, "charactergrid", "copycharimagedimensionheight", 300, 0, kMaxImageDimension));
  // The sense is opposite to the copy flag above: true means plain text here but RTF there.
  // SaveSettings therefore reads the plain button for this key and the RTF button for the other.
  const bool plain = s.ReadBool("charactergrid", "insertcharasplain", false);
  cbCharacterInsertPlain->setChecked(plain);
  cbCharacterInsertRTF->setChecked(!plain);
  cbZoomPaneShowCharacterCodePoint->setChecked(s.ReadBool("zoompanel", "showcharcodepoint", true));
  cbZoomPaneShowASCIICharacter->setChecked(s.ReadBool("zoompanel", "showasciichar", true));
  cbZoomPaneShowCharacterName->setChecked(s.ReadBool("zoompanel", "showcharname", true));
  LoadRows(*lvWarnings, kWarningRows, std::size(kWarningRows), s);
  LoadRows(*lvNotifications, kNotificationRows, std::size(kNotificationRows), s);
  // Waits until both lists are loaded, since the delete buttons depend on their counts.
  UpdateUI();
}

// Writes the state of all pages as one update. It can run several times for one dialog, once per
// Apply and once more after OK.
void TOptionsForm::SaveSettings() {
  TAbstractSettings& s = fSettings;
  s.BeginUpdate();
  try {
    s.WriteInteger("appearance", "previewquality", cmbPreviewQuality->currentIndex());
    s.WriteBool("appearance", "valuesinhex", cmbValueFormatting->currentIndex() == 0);
    // fLangNew is empty until the user picks a language in this dialog, and then the stored
    // language is left alone. Moving fLangOrg along makes the saved language the one a later
    // Cancel keeps.
    if (!fLangNew.empty()) {
      fLangOrg = fLangNew;
      s.WriteString("appearance", "lang", fLangNew);
    }
    s.WriteBool("startup", "showwelcome", cbShowWelcome->isChecked());
    s.WriteBool("appearance", "minimizetotray", cbMinimizeToTray->isChecked());
    SaveRows(*lvFontViews, kFontListRows, std::size(kFontListRows), s);
    // "data" is emptied and the whole list goes to "data2", so the next load finds content under
    // one key only.
    s.WriteString(typara::TPreviewList::kSection, "data", "");
    s.WriteString(typara::TPreviewList::kSection, "data2", vPreviews->StoredText());
    s.WriteString(typara::TSampleList::kSection, "data", "");
    s.WriteString(typara::TSampleList::kSection, "data2", vSamples->StoredText());
    s.WriteBool("charactergrid", "showcharcodepoint", cbCharacterGridShowCharacterCodePoint->isChecked());
    s.WriteBool("charactergrid", "showasciichar", cbCharacterGridShowASCIICharacter->isChecked());
    s.WriteInteger("charactergrid", "zoompopupmode", cbZoomPopupMode->currentIndex());
    s.WriteBool("charactergrid", "copycharincludertf", cbCharacterCopyRTF->isChecked());
    s.WriteInteger("charactergrid", "copycharimagedimensionwidth", edCharacterImageDimensionWidth->value());
    s.WriteInteger("charactergrid", "copycharimagedimensionheight", edCharacterImageDimensionHeight->value());
    s.WriteBool("charactergrid", "insertcharasplain", cbCharacterInsertPlain->isChecked());
    s.WriteBool("zoompanel", "showcharcodepoint", cbZoomPaneShowCharacterCodePoint->isChecked());
    s.WriteBool("zoompanel", "showasciichar", cbZoomPaneShowASCIICharacter->isChecked());
    s.WriteBool("zoompanel", "showcharname", cbZoomPaneShowCharacterName->isChecked());
    SaveRows(*lvWarnings, kWarningRows, std::size(kWarningRows), s);
    SaveRows(*lvNotifications, kNotificationRows, std::size(kNotificationRows), s);
  } catch (...) {
    // Ends the update on the error path as well, so that each BeginUpdate has its EndUpdate, and
    // then passes the exception on.
    s.EndUpdate();
    throw;
  }
  s.EndUpdate();
}

// --- The interface language ---

void TOptionsForm::FillLanguages() {
  const QSignalBlocker blocker(cbLanguage);
  cbLanguage->clear();
  const TTranslations& translations = TLanguageManager::Instance().Translations();
  // Stays -1 when no translation matches, which leaves the combo without a selection.
  int current = -1;
  for (size_t i = 0; i < translations.Count(); ++i) {
    const TTranslation& t = translations.Item(i);
    // The language code travels as item data beside the visible description. cbLanguageChange
    // reads the code, so descriptions may change or repeat freely.
    cbLanguage->addItem(ToQ(t.GetDescription()), ToQ(t.Lang()));
    if (t.Lang() == fLangOrg) current = static_cast<int>(i);  // the last one that matches
  }
  cbLanguage->setCurrentIndex(current);
}

// Tries the chosen language at once, so the user can judge it with the dialog open. Nothing is
// stored until SaveSettings finds fLangNew set.
void TOptionsForm::cbLanguageChange() {
  const int row = cbLanguage->currentIndex();
  if (row < 0) return;
  fLangNew = FromQ(cbLanguage->itemData(row).toString());
  TLanguageManager::Instance().TrySetLang(fLangNew, false);
}

// --- The preset and sample lists ---

int TOptionsForm::SelectedRow(const TTextListPage& aPage) const {
  const int row = aPage.View->currentRow();
  // Returns a row only if it is valid in both the list and the view, and -1 otherwise. The range
  // test comes first, as item() would give null for -1. The selection is tested too, because in Qt
  // a current row need not be selected.
  return row >= 0 && row < static_cast<int>(aPage.List->Count()) && aPage.View->item(row)->isSelected() ? row : -1;
}

// Rebuilds the view from the list and selects the first entry. Used after a load and after a
// reset.
void TOptionsForm::FillTextList(TTextListPage& aPage) {
  {
    // Without the blocker, clear() could report a row change while view and list do not match, and
    // TextListChange would act on it.
    const QSignalBlocker blocker(aPage.View);
    aPage.View->clear();
    for (size_t i = 0; i < aPage.List->Count(); ++i) aPage.View->addItem(ToQ(aPage.List->Item(i).Title()));
  }
  if (aPage.View->count() > 0) aPage.View->setCurrentRow(0);
  // For an empty list no row becomes current and no signal comes, so this direct call is what
  // clears the editors.
  TextListChange(aPage);
}

// Shows the selected entry in the editors, or blanks them when there is none.
void TOptionsForm::TextListChange(TTextListPage& aPage) {
  const int row = SelectedRow(aPage);
  // Setting the text fires textChanged. Without this flag TextChange would take that for an edit
  // and write the text back into the entry, and for the current entry into the list's current text
  // too.
  fFilling = true;
  aPage.Title->setText(row < 0 ? QString() : ToQ(aPage.List->Item(static_cast<size_t>(row)).Title()));
  aPage.SetText(row < 0 ? QString() : ToQ(aPage.List->Item(static_cast<size_t>(row)).Text()));
  fFilling = false;
}

void TOptionsForm::TitleChange(TTextListPage& aPage) {
  const int row = SelectedRow(aPage);
  if (fFilling || row < 0) return;
  aPage.List->Item(static_cast<size_t>(row)).SetTitle(FromQ(aPage.Title->text()));
  // Keeps the row's caption equal to the title as it is typed; the view holds its own copy of the
  // string.
  aPage.View->item(row)->setText(aPage.Title->text());
}

void TOptionsForm::TextChange(TTextListPage& aPage) {
  const int row = SelectedRow(aPage);
  if (fFilling || row < 0) return;
  typara::TTextPreset& item = aPage.List->Item(static_cast<size_t>(row));
  item.SetText(FromQ(aPage.Text()));
  // Editing the entry at ItemIndex() also updates the list's current text. It is read back from
  // the item, so both hold the text as SetText kept it.
  if (row == aPage.List->ItemIndex()) aPage.List->SetCurrentText(item.Text());
}

void TOptionsForm::AddText(TTextListPage& aPage) {
  const std::string title = TranslateSnippet(*aPage.NewTitle);
  // When ItemIndex() is -1 the new entry takes over the list's current text. Otherwise its title
  // doubles as its text, so an untranslated preview starts with "New preview" in both fields.
  aPage.List->Add(title, aPage.List->ItemIndex() == -1 ? aPage.List->CurrentText() : title);
  aPage.View->addItem(ToQ(title));
  aPage.View->setFocus();
  // The row change calls TextListChange, which shows the new entry. That works only because the
  // list got its entry first: with three entries before, the new row is 3 and SelectedRow needs a
  // count of 4.
  aPage.View->setCurrentRow(aPage.View->count() - 1);
  UpdateUI();
}

// Removes the selected entry from view and list, keeping the two index-aligned whenever a handler
// can run.
void TOptionsForm::DeleteText(TTextListPage& aPage) {
  const int row = SelectedRow(aPage);
  if (row < 0) return;
  // Prefers the following row and falls back to the one before. Of four rows, deleting row 1 moves
  // to row 2, deleting row 3 moves to row 2, and a sole row gives -1.
  const int next = row + 1 < aPage.View->count() ? row + 1 : row - 1;
  aPage.View->setFocus();
  if (next >= 0) aPage.View->setCurrentRow(next);
  {
    // Between takeItem and Delete the view is one row shorter than the list, so a row signal here
    // would show the wrong entry. takeItem also hands over ownership, hence the delete.
    const QSignalBlocker blocker(aPage.View);
    delete aPage.View->takeItem(row);
  }
  aPage.List->Delete(static_cast<size_t>(row));
  // The signals were blocked during removal, so the editors are refreshed by hand, now that
  // indexes agree again.
  TextListChange(aPage);
  UpdateUI();
}

void TOptionsForm::ResetTexts(TTextListPage& aPage) {
  // Only an explicit Yes goes on; any other answer leaves the list as it was.
  if (TranslatedMessageDlg(TranslateSnippet(*aPage.ResetQuestion), TMsgDlgType::mtConfirmation,
                           TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0) != mrYes)
    return;
  // Changes the list in memory only. The stored texts are replaced at the next SaveSettings, so
  // Cancel without an Apply still keeps them.
  aPage.List->RestoreDefaults();
  aPage.View->setFocus();
  FillTextList(aPage);
  UpdateUI();
}

// Deleting is enabled from two entries up, so the buttons cannot empty a list. Called after each
// change of a count.
void TOptionsForm::UpdateUI() {
  btnPreviewsDelete->setEnabled(vPreviews->Count() > 1);
  btnSamplesDelete->setEnabled(vSamples->Count() > 1);
}

// --- Sample text files ---

bool TOptionsForm::LoadSampleText(const std::string& aFileName) {
  // The whole file is read and split before the editor is touched, so a failed read reports its
  // message and leaves the present text in place.
  try {
    QStringList lines;
    for (const std::string& line : SplitLines(ReadTextFile(aFileName))) lines << ToQ(line);
    // Sends textChanged with fFilling off, so TextChange stores the text in the selected sample.
    // With no sample selected, the text is merely shown.
    mmTextSample->setPlainText(lines.join('\n'));
  } catch (const std::exception& e) {
    TranslatedMessageDlg(e.what(), TMsgDlgType::mtError, TMsgDlgButtons{TMsgDlgBtn::mbOK}, 0);
    return false;
  }
  // Reached only on success, so a failed load does not change the folder the next file dialog
  // opens in.
  fSampleFolder = std::filesystem::path(aFileName).parent_path().string();
  return true;
}

bool TOptionsForm::SaveSampleText(const std::string& aFileName) {
  // UTF-16 (little-endian) with its byte-order mark, lines ended by CR LF.
  const QStringList lines = mmTextSample->toPlainText().split('\n');
  const QString text = lines.join("\r\n");
  // Binary mode keeps the bytes as written; in text mode Windows would expand each 0x0A byte to CR
  // LF and break the two-byte units.
  std::ofstream out(std::filesystem::path(aFileName), std::ios::binary | std::ios::trunc);
  const char bom[] = {'\xFF', '\xFE'};
  out.write(bom, 2);
  for (const QChar c : text) {
    const char16_t unit = c.unicode();
    // Low byte first, to agree with the mark FF FE: "A" (0x0041) becomes 41 00 and 0x20AC becomes
    // AC 20. A character outside the basic plane is already two units in a QString and takes four
    // bytes.
    const char bytes[] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    out.write(bytes, 2);
  }
  // Closing flushes the buffer, so the test comes after it. A failed open or write leaves the
  // stream in a failed state, and this single test covers them all.
  out.close();
  if (!out) {
    TranslatedMessageDlg("Cannot create file \"" + aFileName + "\".", TMsgDlgType::mtError,
                         TMsgDlgButtons{TMsgDlgBtn::mbOK}, 0);
    return false;
  }
  fSampleFolder = std::filesystem::path(aFileName).parent_path().string();
  return true;
}

// Opens in the folder last loaded from or saved to, as both dialogs share fSampleFolder. Nothing
// happens when the user cancels.
void TOptionsForm::btnSamplesLoadClick() {
  QFileDialog dialog(this, QString(), ToQ(fSampleFolder), kTextFileFilter);
  dialog.setObjectName("OpenDialog1");
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    LoadSampleText(FromQ(dialog.selectedFiles().front()));
}

void TOptionsForm::btnSamplesSaveClick() {
  QFileDialog dialog(this, QString(), ToQ(fSampleFolder), kTextFileFilter);
  dialog.setObjectName("SaveDialog1");
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Appended when the typed name has no suffix, so "notes" is saved as "notes.txt".
  dialog.setDefaultSuffix("txt");
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    SaveSampleText(FromQ(dialog.selectedFiles().front()));
}

// Looks for the help contents relative to the folder of the running program, not the current
// directory.
void TOptionsForm::btnHelpClick() {
  OpenHelpDocument(HelpContentsFile(QCoreApplication::applicationDirPath().toStdString()));
}

}  // namespace vm::app
