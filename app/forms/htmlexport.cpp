/*
 * Collects the settings of a web export of fonts on three cards and hands them over as one
 * THtmlExportOptions. Initialize fills the controls from the settings section, Next and Back
 * switch cards, and Finish checks the folders before it closes the dialog with mrOk. The controls
 * are the only store in between: Options reads them when called, and Finalize saves such a reading
 * for the next Initialize. The dialog itself exports nothing.
 */
#include "app/forms/htmlexport.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <filesystem>

#include "app/dialogs/selectfolder.h"
#include "app/export/pngwriter.h"
#include "app/utils/helpfiles.h"
#include "common/Ncl/System.h"
#include "common/utils/messagedialog.h"
#include "common/utils/settings.h"

namespace vm::app {

namespace fs = std::filesystem;

namespace {

QLabel* Text(const QString& aText, QWidget* aParent) {
  auto* label = new QLabel(aText, aParent);
  label->setWordWrap(true);
  return label;
}

// An empty path stays empty, since adding the slash would turn it into the root folder. "/a/b"
// becomes "/a/b/", and a path that already ends in a slash is unchanged.
std::string WithDelimiter(std::string aPath) {
  if (!aPath.empty() && aPath.back() != '/') aPath += '/';
  return aPath;
}

// The range also guards stored settings: setValue pulls a number outside 0 to aMax to the nearer
// end.
QSpinBox* Spin(const char* aName, int aMax, QWidget* aParent) {
  auto* spin = new QSpinBox(aParent);
  spin->setObjectName(aName);
  spin->setRange(0, aMax);
  return spin;
}

// Blanks around the number are accepted, so " 25 " gives 25. Empty text, other characters or a
// number too large for int give aDefault.
int32_t Number(const QString& aText, int32_t aDefault) {
  bool ok = false;
  const int32_t value = aText.trimmed().toInt(&ok);
  return ok ? value : aDefault;
}

}  // namespace

// Red goes into the lowest byte, then green, then blue; alpha is dropped. Red 255, green 128, blue
// 0 gives 255 + 128 * 256 = 33023. The result lies between 0 and 16777215, so the casts to int32_t
// in Finalize lose nothing.
int64_t ColorToValue(const QColor& aColor) { return aColor.red() | (aColor.green() << 8) | (aColor.blue() << 16); }

// The parts are joined as plain text, so this relies on CommonAppDataFolder() ending in a slash.
std::string TExportHTMLForm::MachineTemplateFolder() { return CommonAppDataFolder() + "Typara/template/"; }

std::string TExportHTMLForm::InstalledTemplateFolder() {
  return WithDelimiter(ProgramDataFolder(ProgramFilesFolder(), "template").string());
}

// The machine folder is tried first, so templates placed there win over the installed ones. Only
// mainpage.htf decides; CheckFolders looks for the other two templates later. With the error_code
// argument a folder that can't be read counts as not found instead of throwing.
std::string TExportHTMLForm::DefaultTemplateFolder() {
  std::error_code ec;
  for (const std::string& folder : {MachineTemplateFolder(), InstalledTemplateFolder()})
    if (fs::is_regular_file(folder + "mainpage.htf", ec)) return folder;
  return MachineTemplateFolder();  // where the messages say it was looked for
}

// Only creates and connects the controls. Stored values and the enabled states that follow from
// them come with Initialize, which has to run before the dialog is shown. aSettings is kept as a
// bare pointer and must outlive the last call of Finalize.
TExportHTMLForm::TExportHTMLForm(TAbstractSettings* aSettings, QWidget* aParent) : TModalForm(aParent), fSettings(aSettings) {
  setObjectName("ExportHTMLForm");
  setWindowTitle("Generate Web-based Collection of Fonts Wizard");
  ApplySystemFont(this, 0);
  auto* picture = new QLabel(this);
  picture->setObjectName("imgWizard");
  picture->setFixedWidth(120);
  picture->setAutoFillBackground(true);
  picture->setBackgroundRole(QPalette::Highlight);
  Cards = new QStackedWidget(this);

  auto* step1 = new QWidget;
  step1->setObjectName("CardStep1");
  auto* range = new QGroupBox("Range", step1);
  rbRangeAllFonts = new QRadioButton("&All Fonts", range);
  rbRangeAllFonts->setObjectName("rbRangeAllFonts");
  rbRangeAllFonts->setChecked(true);
  rbRangeSelectedFonts = new QRadioButton("&Selected Fonts", range);
  rbRangeSelectedFonts->setObjectName("rbRangeSelectedFonts");
  auto* rangeLayout = new QVBoxLayout(range);
  rangeLayout->addWidget(rbRangeAllFonts);
  rangeLayout->addWidget(rbRangeSelectedFonts);
  auto* s1 = new QVBoxLayout(step1);
  s1->addWidget(Text("This wizard will guide you through the font export process.", step1));
  s1->addWidget(Text("Select which fonts you want to export from the selected view.", step1));
  s1->addWidget(range);
  s1->addStretch();
  s1->addWidget(Text("Click Next to continue with the font export, or click Cancel to exit this Wizard.", step1));

  auto* web = new QWidget;
  web->setObjectName("CardWeb");
  auto* webGroup = new QGroupBox("Web Page Generation", web);
  cbUseDefaultTemplate = new QCheckBox("&Use default template", webGroup);
  cbUseDefaultTemplate->setObjectName("cbUseDefaultTemplate");
  edFolderInput = new QLineEdit(webGroup);
  edFolderInput->setObjectName("edFolderInput");
  btnBrowseInput = new QPushButton("B&rowse...", webGroup);
  edFolderOutput = new QLineEdit(webGroup);
  edFolderOutput->setObjectName("edFolderOutput");
  btnBrowseOutput = new QPushButton("Br&owse...", webGroup);
  cbMaxNoFonts = new QComboBox(webGroup);
  cbMaxNoFonts->setObjectName("cbMaxNoFonts");
  // The listed counts are suggestions: any number can be typed, and MaxNoFonts reads the text
  // rather than the selected entry.
  cbMaxNoFonts->setEditable(true);
  cbMaxNoFonts->addItems({"10", "20", "50", "100", "500", "1000"});
  cbOverwriteFiles = new QCheckBox("O&verwrite existing files (.html .gif .png .css .ico)", webGroup);
  cbOverwriteFiles->setObjectName("cbOverwriteFiles");
  auto* grid = new QGridLayout(webGroup);
  grid->addWidget(cbUseDefaultTemplate, 0, 0, 1, 2);
  // The buddy link makes the letter marked with & in the label move the focus to the field.
  const auto buddy = [webGroup](const char* aText, QWidget* aField) {
    auto* label = new QLabel(aText, webGroup);
    label->setBuddy(aField);
    return label;
  };
  grid->addWidget(buddy("S&elect custom template folder:", edFolderInput), 1, 0, 1, 2);
  grid->addWidget(edFolderInput, 2, 0);
  grid->addWidget(btnBrowseInput, 2, 1);
  grid->addWidget(buddy("S&elect the output folder:", edFolderOutput), 3, 0, 1, 2);
  grid->addWidget(edFolderOutput, 4, 0);
  grid->addWidget(btnBrowseOutput, 4, 1);
  auto* perPage = new QHBoxLayout;
  perPage->addWidget(buddy("&Max. number of fonts per page:", cbMaxNoFonts));
  perPage->addWidget(cbMaxNoFonts);
  perPage->addStretch();
  grid->addLayout(perPage, 5, 0, 1, 2);
  grid->addWidget(cbOverwriteFiles, 6, 0, 1, 2);
  auto* s2 = new QVBoxLayout(web);
  s2->addWidget(webGroup);
  s2->addStretch();
  s2->addWidget(Text("Click Next to continue with the font export.", web));

  auto* imageCard = new QWidget;
  imageCard->setObjectName("CardImage");
  auto* imageGroup = new QGroupBox("Font Preview Image Generation", imageCard);
  // Width, height and left margin share the PNG writer's largest side as their upper limit.
  edPreviewImageDimensionWidth = Spin("edPreviewImageDimensionWidth", kMaxPngSide, imageGroup);
  edPreviewImageDimensionHeight = Spin("edPreviewImageDimensionHeight", kMaxPngSide, imageGroup);
  edPreviewImageText = new QLineEdit(imageGroup);
  edPreviewImageText->setObjectName("edPreviewImageText");
  edPreviewImageFontSize = Spin("edPreviewImageFontSize", 1000, imageGroup);
  edPreviewImageLeftMargin = Spin("edPreviewImageLeftMargin", kMaxPngSide, imageGroup);
  btnColorF = new TColorButton(imageGroup);
  btnColorF->setObjectName("btnColorF");
  btnColorB = new TColorButton(imageGroup);
  btnColorB->setObjectName("btnColorB");
  cbPreviewImageTransparent = new QCheckBox("T&ransparent background", imageGroup);
  cbPreviewImageTransparent->setObjectName("cbPreviewImageTransparent");
  auto* form = new QGridLayout(imageGroup);
  const auto row = [&](int aRow, int aColumn, const char* aLabel, QWidget* aField) {
    auto* label = new QLabel(aLabel, imageGroup);
    label->setBuddy(aField);
    form->addWidget(label, aRow, aColumn);
    form->addWidget(aField, aRow, aColumn + 1);
  };
  row(0, 0, "&Width:", edPreviewImageDimensionWidth);
  row(0, 2, "&Height:", edPreviewImageDimensionHeight);
  row(1, 0, "&Text:", edPreviewImageText);
  // row has put the text field into one column. Adding it again takes it out of that cell and lets
  // it span columns 1 to 3, beneath both number fields of the first row.
  form->addWidget(edPreviewImageText, 1, 1, 1, 3);
  row(2, 0, "&Font size:", edPreviewImageFontSize);
  row(2, 2, "&Left margin:", edPreviewImageLeftMargin);
  row(3, 0, "F&oreground:", btnColorF);
  row(3, 2, "B&ackground:", btnColorB);
  form->addWidget(cbPreviewImageTransparent, 4, 0, 1, 4);
  cbOpenMainPage = new QCheckBox("Wh&en finished display in default web browser", imageCard);
  cbOpenMainPage->setObjectName("cbOpenMainPage");
  auto* s3 = new QVBoxLayout(imageCard);
  s3->addWidget(imageGroup);
  s3->addWidget(cbOpenMainPage);
  s3->addStretch();
  s3->addWidget(Text("Click Finish to start the font export; this might take several minutes. Click Back if you want "
                     "to review or change any settings.",
                     imageCard));

  // The order fixes the indices 0, 1 and 2 that btnNextClick, btnBackClick and PrepareScreenshot
  // use. The cards were created without a parent; addWidget makes the stack their owner.
  Cards->addWidget(step1);
  Cards->addWidget(web);
  Cards->addWidget(imageCard);

  btnBack = new QPushButton("< &Back", this);
  btnBack->setObjectName("btnBack");
  btnNext = new QPushButton("&Next >", this);
  btnNext->setObjectName("btnNext");
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnHelp = new QPushButton("&Help", this);
  btnHelp->setObjectName("btnHelp");
  SetDefaultButton(btnNext);
  SetCancelButton(btnCancel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnBack);
  buttons->addWidget(btnNext);
  buttons->addWidget(btnCancel);
  buttons->addWidget(btnHelp);
  auto* top = new QHBoxLayout;
  top->addWidget(picture);
  top->addWidget(Cards, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);
  setMinimumSize(600, 420);

  connect(btnNext, &QPushButton::clicked, this, &TExportHTMLForm::btnNextClick);
  connect(btnBack, &QPushButton::clicked, this, &TExportHTMLForm::btnBackClick);
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(vm::mrCancel); });
  // clicked comes from the user's action and not from setChecked, so code that sets either check
  // box must call its rule itself, as Initialize does.
  connect(cbUseDefaultTemplate, &QCheckBox::clicked, this, &TExportHTMLForm::ApplyTemplateRule);
  connect(cbPreviewImageTransparent, &QCheckBox::clicked, this, &TExportHTMLForm::ApplyBackgroundRule);
  connect(btnBrowseInput, &QPushButton::clicked, this, [this] { Browse(edFolderInput); });
  connect(btnBrowseOutput, &QPushButton::clicked, this, [this] { Browse(edFolderOutput); });
  // The help has no topics of its own here: the contents open.
  connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelpDocument(HelpContentsFile(TSystemUtils::AppPath())); });
}

// Disabling leaves the text in place, so a custom folder is still there when the default template
// is switched off again.
void TExportHTMLForm::ApplyTemplateRule() {
  const bool custom = !cbUseDefaultTemplate->isChecked();
  edFolderInput->setEnabled(custom);
  btnBrowseInput->setEnabled(custom);
}

void TExportHTMLForm::ApplyBackgroundRule() { btnColorB->setEnabled(!cbPreviewImageTransparent->isChecked()); }

void TExportHTMLForm::Browse(QLineEdit* aEdit) {
  std::string folder = aEdit->text().toStdString();
  // When no folder is chosen, the edit keeps its text.
  if (!SelectValidFolder(folder, {}, this)) return;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The trailing slashes were removed for display, so "/data/fonts/" shows as "/data/fonts"; the
  // size test above keeps the root "/" whole. CheckFolders adds the slash again where it needs
  // one.
  aEdit->setText(QString::fromStdString(folder));
}

// Puts the wizard on its first card and loads every control from the settings. The three read
// helpers return their defaults when fSettings is null, so the dialog also works without settings.
void TExportHTMLForm::Initialize() {
  btnBack->hide();
  Cards->setCurrentIndex(0);
  TAbstractSettings* s = fSettings;
  const auto readInt = [s](const char* aKey, int32_t aDefault) {
    return s ? s->ReadInteger(kHtmlExportSection, aKey, aDefault) : aDefault;
  };
  const auto readBool = [s](const char* aKey, bool aDefault) {
    return s ? s->ReadBool(kHtmlExportSection, aKey, aDefault) : aDefault;
  };
  const auto readText = [s](const char* aKey, const std::string& aDefault) {
    return s ? s->ReadString(kHtmlExportSection, aKey, aDefault) : aDefault;
  };
  // Since the combo box is editable, a stored count that is not in its list, such as 75, is shown
  // too.
  cbMaxNoFonts->setCurrentText(QString::number(readInt("max.fonts.per.page", 50)));
  const std::string folder = readText("template.folder", "");
  std::error_code ec;
  // A stored custom folder that no longer exists turns the default template back on, even if the
  // user had switched it off. The disk is not asked when the stored flag is already true.
  cbUseDefaultTemplate->setChecked(readBool("defaulttemplate", true) || !fs::is_directory(folder, ec));
  edFolderInput->setText(QString::fromStdString(folder));
  // Must follow setChecked above, because it reads the check box.
  ApplyTemplateRule();
  edFolderOutput->setText(QString::fromStdString(readText("output.folder", DocumentsFolder() + "Typara/Web Export")));
  cbOverwriteFiles->setChecked(readBool("overwritefiles", true));
  cbOpenMainPage->setChecked(readBool("openmainpage", true));
  edPreviewImageDimensionWidth->setValue(readInt("preview.image.width", 740));
  edPreviewImageDimensionHeight->setValue(readInt("preview.image.height", 80));
  edPreviewImageText->setText(QString::fromStdString(readText("preview.image.text", "{Font_Name}")));
  edPreviewImageFontSize->setValue(readInt("preview.font.size", 36));
  edPreviewImageLeftMargin->setValue(readInt("preview.image.margin.left", 12));
  cbPreviewImageTransparent->setChecked(readBool("preview.image.transparent", true));
  btnColorF->SetColorActive(ColorFromValue(readInt("preview.fgcolor", 0)));
  btnColorB->SetColorActive(ColorFromValue(readInt("preview.bgcolor", -16777211)));
  // Needed after the check box is set from code, which does not emit clicked.
  ApplyBackgroundRule();
}

// A typed 200 gives 200; text that is not a number gives 50, the same default as in Initialize.
int32_t TExportHTMLForm::MaxNoFonts() const { return Number(cbMaxNoFonts->currentText(), 50); }

// Takes a fresh reading of the controls on each call and changes nothing. The spin boxes are read
// through their text, and text that is not a number falls back to the defaults of Initialize: 740,
// 80, 36 and 12. A default changed in one place must be changed in the other.
THtmlExportOptions TExportHTMLForm::Options() const {
  THtmlExportOptions o;
  o.FolderInput = FolderInputUsed();
  o.FolderOutput = FolderOutput();
  o.MaxFontsPerPage = MaxNoFonts();
  o.OverwriteFiles = cbOverwriteFiles->isChecked();
  o.OpenMainPage = cbOpenMainPage->isChecked();
  o.PreviewImageDimensionWidth = Number(edPreviewImageDimensionWidth->text(), 740);
  o.PreviewImageDimensionHeight = Number(edPreviewImageDimensionHeight->text(), 80);
  o.PreviewImageText = edPreviewImageText->text().toStdString();
  o.PreviewImageFontSize = Number(edPreviewImageFontSize->text(), 36);
  o.PreviewImageLeftMargin = Number(edPreviewImageLeftMargin->text(), 12);
  o.PreviewImageTransparent = cbPreviewImageTransparent->isChecked();
  o.PreviewImageForeground = ColorToValue(btnColorF->ColorActive());
  // The background colour is filled in even when the transparent flag is set, so Finalize saves it
  // and it returns once transparency is switched off.
  o.PreviewImageBackground = ColorToValue(btnColorB->ColorActive());
  return o;
}

// Does not look at the modal result: whatever the controls hold is saved, after Cancel as well if
// the caller calls it then. Keys and types must match those read in Initialize.
void TExportHTMLForm::Finalize() {
  if (!fSettings) return;
  const THtmlExportOptions o = Options();
  TAbstractSettings& s = *fSettings;
  s.WriteInteger(kHtmlExportSection, "max.fonts.per.page", o.MaxFontsPerPage);
  s.WriteBool(kHtmlExportSection, "defaulttemplate", UseDefaultTemplate());
  // Written from FolderInput() and not from o.FolderInput, which Options takes from
  // FolderInputUsed(). Initialize loads this key back into the template folder edit.
  s.WriteString(kHtmlExportSection, "template.folder", FolderInput());
  s.WriteString(kHtmlExportSection, "output.folder", FolderOutput());
  s.WriteBool(kHtmlExportSection, "overwritefiles", o.OverwriteFiles);
  s.WriteBool(kHtmlExportSection, "openmainpage", o.OpenMainPage);
  s.WriteInteger(kHtmlExportSection, "preview.image.width", o.PreviewImageDimensionWidth);
  s.WriteInteger(kHtmlExportSection, "preview.image.height", o.PreviewImageDimensionHeight);
  s.WriteString(kHtmlExportSection, "preview.image.text", o.PreviewImageText);
  s.WriteInteger(kHtmlExportSection, "preview.font.size", o.PreviewImageFontSize);
  s.WriteInteger(kHtmlExportSection, "preview.image.margin.left", o.PreviewImageLeftMargin);
  s.WriteBool(kHtmlExportSection, "preview.image.transparent", o.PreviewImageTransparent);
  s.WriteInteger(kHtmlExportSection, "preview.fgcolor", static_cast<int32_t>(o.PreviewImageForeground));
  s.WriteInteger(kHtmlExportSection, "preview.bgcolor", static_cast<int32_t>(o.PreviewImageBackground));
}

// Returns the message for the first problem found, or an empty string when Finish may go on. Both
// folders get a trailing slash first, so "/web" and "/web/" count as the same; upper and lower
// case are not told apart either, so "/Web" matches "/web".
std::string TExportHTMLForm::CheckFolders() const {
  const std::string in = WithDelimiter(FolderInputUsed()), out = WithDelimiter(FolderOutput());
  if (QString::fromStdString(in).compare(QString::fromStdString(out), Qt::CaseInsensitive) == 0)
    return "Template folder and Output folder point to the same folder " + in + ".";
  // All three templates must be regular files in the folder. The loop stops at the first one
  // missing, so a message names one file even if more are absent.
  for (const char* name : {"mainpage.htf", "fontpage.htf", "fontitem.htf"})
    if (!fs::is_regular_file(in + name)) return "Template " + in + name + " not found.";
  return {};
}

// Acts on the card now shown. The first two cards move on without any check; the folders entered
// on card 1 are tested only at Finish on card 2.
void TExportHTMLForm::btnNextClick() {
  switch (Cards->currentIndex()) {
    case 0:
      Cards->setCurrentIndex(1);
      btnBack->show();
      break;
    case 1:
      Cards->setCurrentIndex(2);
      btnNext->setText("&Finish");
      break;
    default:
      if (const std::string problem = CheckFolders(); !problem.empty()) {
        TranslatedMessageDlg(problem, TMsgDlgType::mtInformation, TMsgDlgButtons{TMsgDlgBtn::mbOK}, 0);
        // The dialog stays on the last card, where Back leads to the folder fields.
        return;
      }
      SetModalResult(vm::mrOk);
  }
}

// The caption is reset in every case, since no card reached by going back is the last one. The
// settings entered so far stay in the controls, as only the card index changes.
void TExportHTMLForm::btnBackClick() {
  btnNext->setText("&Next >");
  if (Cards->currentIndex() == 1) {
    Cards->setCurrentIndex(0);
    btnNext->setEnabled(true);
    btnBack->hide();
  } else if (Cards->currentIndex() == 2) {
    Cards->setCurrentIndex(1);
  }
}

// Puts the dialog into a fixed state for a picture: indices 1 to 3 stand for cards 0 to 2. Cards
// are set directly rather than through btnNextClick, so each case must also set the buttons that
// differ from the first card. Index 1 changes only the focus and relies on the state Initialize
// leaves. Any other index throws.
void TExportHTMLForm::PrepareScreenshot(int aIndex) {
  switch (aIndex) {
    case 1:
      btnNext->setFocus();
      break;
    case 2:
      Cards->setCurrentIndex(1);
      cbUseDefaultTemplate->setChecked(false);
      // setChecked does not emit clicked, so without this call the folder edit could stay disabled
      // in the picture.
      ApplyTemplateRule();
      edFolderInput->setText("/usr/share/typara/template");
      edFolderOutput->setText("/home/user/Font Export");
      btnBack->show();
      break;
    case 3:
      Cards->setCurrentIndex(2);
      btnBack->show();
      btnNext->setText("&Finish");
      break;
    default:
      throw Exception("Unknown screenshot index " + std::to_string(aIndex));
  }
}

}  // namespace vm::app
