/*
 * Turns a set of combo boxes and text fields into the INI text of a view and back, and hands that
 * text on as a preview or a save. The change signals of the fields end in FieldChanged, which
 * marks the form dirty and, with automatic update on, sends a preview through ShowResults. A
 * stored view arrives in SourceReady and runs through FromIni between BeginUpdate and EndUpdate,
 * so that filling the fields does not count as editing. FromIni and ToIniString share key names,
 * item orders and value tables, so a change on one side needs the same on the other.
 */
#include "app/forms/vieweditor.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/Ncl/languagemanager.h"
#include "app/baseforms/resources.h"
#include "common/helpers/inifiles.h"
#include "common/otspec/features.h"
#include "common/utils/messagedialog.h"
#include "common/utils/strings.h"
#include "service/db.h"

namespace vm::app {

namespace {

const TSnippetRec kSaveQuestion{"ViewEditorFormSave", "Do you want to save your current view?"};
const TSnippetRec kNoSource{"ViewEditorNoSource", "View data not available"};
const TSnippetRec kNewView{"ViewEditorNewView", "New View"};

constexpr const char* kFields = "fields";
// The operators as the definition spells them, in the order of the items of Operators() without
// its leading blank: entry i belongs to item i + 1, so "above" at 2 is item 3. Adding or moving
// one here means doing the same there and adjusting kBetween and the loop bound in ReadOperator.
const char* const kOperators[] = {"is", "isnot", "above", "below", "between"};
constexpr int kBetween = 5;  // the operator box's item of "between"

// The number goes into the definition, the index in the box does not. The rows have to stay in
// ascending order, because the BETWEEN handling compares indexes: Light at 2 is below Bold at 6
// just as 300 is below 700.
const std::pair<const char*, int> kWeights[] = {{"Thin", 100},      {"Extra-Light", 200}, {"Light", 300},
                                               {"Normal", 400},    {"Medium", 500},      {"Semi-bold", 600},
                                               {"Bold", 700},      {"Extra-bold", 800},  {"Black", 900},
                                               {"Extra-black", 950}};
// The width classes of the font database.
const std::pair<const char*, int> kWidths[] = {{"Ultra-condensed", 1}, {"Extra-condensed", 2}, {"Condensed", 3},
                                              {"Semi-condensed", 4},  {"Medium (normal)", 5}, {"Semi-Expanded", 6},
                                              {"Expanded", 7},        {"Extra-expanded", 8},  {"Ultra-expanded", 9}};

// A user's text as one line of the definition: line breaks and "[" become blanks, then trimmed.
std::string OneLine(const QString& aText) {
  std::string text = aText.toStdString();
  // The cast matters for UTF-8: where char is signed, the bytes of an accented letter are negative
  // and would count as less than 0x20 without it, turning into blanks. Characters are replaced one
  // for one, so a CR LF between two words leaves two blanks.
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '[' || c == '\t' || (static_cast<unsigned char>(c) < 0x20)) c = ' ';
  return TrimAscii(text);
}

// Three states by index: 0 for no criterion, 1 for yes, 2 for no. ReadYesNo and WriteYesNo rely on
// this order, not on the texts.
QComboBox* YesNo(QWidget* aParent, const char* aName) {
  auto* box = new QComboBox(aParent);
  box->setObjectName(aName);
  box->addItems({"", "Yes", "No"});
  return box;
}

QComboBox* Values(QWidget* aParent, const char* aName, const std::pair<const char*, int>* aItems, size_t aCount) {
  auto* box = new QComboBox(aParent);
  box->setObjectName(aName);
  for (size_t i = 0; i < aCount; ++i) box->addItem(aItems[i].first, aItems[i].second);
  return box;
}

QComboBox* Operators(QWidget* aParent, const char* aName) {
  auto* box = new QComboBox(aParent);
  box->setObjectName(aName);
  box->addItems({"", "IS", "IS NOT", "ABOVE", "BELOW", "BETWEEN"});
  return box;
}

// A blank, then the known features by description, each with its tag.
void FillFeatureList(QComboBox* aBox) {
  std::vector<std::pair<QString, uint32_t>> items;
  for (const TOpenTypeFeatureDesc& f : OpenTypeFeatures()) items.emplace_back(QString::fromStdString(f.Description), f.Feature);
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
  // The blank carries an invalid QVariant, which IndexOfValue passes over. Known features
  // therefore start at index 1, and FromIni can take any index above 0 as a hit.
  aBox->addItem("", QVariant());
  for (const auto& [text, tag] : items) aBox->addItem(text, QVariant::fromValue<qulonglong>(tag));
}

// Gives the first item with this data, or -1 for a number not in the list. Handed to
// setCurrentIndex, -1 leaves the box with nothing selected.
int IndexOfValue(const QComboBox* aBox, qlonglong aValue) {
  for (int i = 0; i < aBox->count(); ++i)
    if (aBox->itemData(i).isValid() && aBox->itemData(i).toLongLong() == aValue) return i;
  return -1;
}

void ReadYesNo(const TIniFile& aIni, const char* aKey, QComboBox* aBox) {
  if (!aIni.ValueExists(kFields, aKey)) aBox->setCurrentIndex(0);
  else aBox->setCurrentIndex(aIni.ReadBool(kFields, aKey, false) ? 1 : 2);
}

void WriteYesNo(std::string& aOut, const char* aKey, const QComboBox* aBox) {
  if (aBox->currentIndex() == 1) aOut += std::string(aKey) + "=1\r\n";
  else if (aBox->currentIndex() == 2) aOut += std::string(aKey) + "=0\r\n";
}

// Reads up to three keys per criterion, for the weight weightop, weightr and weight. With
// weightop=between, weight=300 and weightr=700 the boxes show BETWEEN, Light and Bold. A missing
// or unknown operator selects the blank and leaves both value boxes as they are.
void ReadOperator(const TIniFile& aIni, const std::string& aKey, QComboBox* aOperator, QComboBox* aLeft,
                  QComboBox* aRight) {
  const std::string op = LowerCaseAscii(TrimAscii(aIni.ReadString(kFields, aKey + "op", "")));
  int index = 0;
  for (int i = 0; i < 5; ++i)
    if (op == kOperators[i]) index = i + 1;
  aOperator->setCurrentIndex(index);
  // INT32_MIN is in neither value table, so a missing number leaves the box without a selection. A
  // number that falls between two rows, such as 450, ends the same way.
  if (index == kBetween) aRight->setCurrentIndex(IndexOfValue(aRight, aIni.ReadInteger(kFields, aKey + "r", INT32_MIN)));
  if (index != 0) aLeft->setCurrentIndex(IndexOfValue(aLeft, aIni.ReadInteger(kFields, aKey, INT32_MIN)));
}

void WriteOperator(std::string& aOut, const std::string& aKey, const QComboBox* aOperator, const QComboBox* aLeft,
                   const QComboBox* aRight) {
  const int index = aOperator->currentIndex();
  // Without an operator or a selected left value the whole criterion is left out, so no operator
  // key is written without its value.
  if (index <= 0 || aLeft->currentIndex() < 0) return;
  aOut += aKey + "op=" + kOperators[index - 1] + "\r\n";
  if (index == kBetween && aRight->currentIndex() >= 0)
    aOut += aKey + "r=" + std::to_string(aRight->currentData().toInt()) + "\r\n";
  aOut += aKey + "=" + std::to_string(aLeft->currentData().toInt()) + "\r\n";
}

}  // namespace

// --- the save dialog's view names ---------------------------------------------------------------

TViewGeneratorListSource::~TViewGeneratorListSource() {
  // The callback holds a pointer to this object, so open requests are withdrawn before it goes
  // away.
  if (fViewGen) fViewGen->AbortRequests(Callback());
}

void TViewGeneratorListSource::RequestViewList(uint8_t aSection, const void*, TViewNamesReady aReady) {
  // Stored before the request goes out, so that it is in place even if the answer comes during the
  // call. A second request replaces the function of the first.
  fReady = std::move(aReady);
  if (fViewGen) fViewGen->RequestViewList(Callback(), aSection);
}

void TViewGeneratorListSource::AbortRequests(const void*) {
  fReady = nullptr;
  if (fViewGen) fViewGen->AbortRequests(Callback());
}

void TViewGeneratorListSource::ListReady(typara::TTyparaViewGeneratorReadyParms* aParms, bool& aAccepted) {
  aAccepted = false;
  std::vector<std::string> names;
  // The name sits in the second column, index 1, hence the test for more than one column. With no
  // set or too few columns the caller still gets an answer, an empty list.
  if (aParms->fStaticSet && aParms->fStaticSet->ColumnCount() > 1) {
    aParms->fStaticSet->Rewind();
    TDBRow* row = nullptr;
    while (aParms->fStaticSet->FetchRow(row)) names.push_back(row->GetFieldByIndex(1)->GetAsWideString());
  }
  // fReady is emptied before the call, so a new request made from inside the function is not wiped
  // out afterwards. After AbortRequests it is null and the names go nowhere.
  if (TViewNamesReady ready = std::exchange(fReady, nullptr)) ready(names);
}

// --- the form -------------------------------------------------------------------------------------

TViewEditorForm::TViewEditorForm(typara::TTyparaViewGenerator* aViewGenerator, typara::ICompiledViewTarget* aFontView,
                                 QWidget* aParent)
    : TModalForm(aParent),
      fViewGenerator(aViewGenerator),
      fFontView(aFontView),
      fViewList(std::make_unique<TViewGeneratorListSource>(aViewGenerator)) {
  static const bool registered = [] {
    for (const TSnippetRec* s : {&kSaveQuestion, &kNoSource, &kNewView}) RegisterSnippet(*s);
    return true;
  }();
  (void)registered;
  setObjectName("ViewEditorForm");
  setWindowTitle("View Editor");
  ApplySystemFont(this, 0);

  tbEditor = new QToolBar(this);
  tbEditor->setObjectName("tbEditor");
  tbEditor->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  acNewView = tbEditor->addAction("New View");
  acNewView->setObjectName("acNewView");
  acNewView->setToolTip("Create a new view");
  acSaveView = tbEditor->addAction("Save View");
  acSaveView->setObjectName("acSaveView");
  acSaveView->setToolTip("Save view");
  acSaveViewAs = tbEditor->addAction("Save As");
  acSaveViewAs->setObjectName("acSaveViewAs");
  acSaveViewAs->setToolTip("Save view as");
  if (ResourceModule) {
    const int scale = ScalePercentage(this);
    acNewView->setIcon(ResourceModule->ScaledIcon(27, scale));
    acSaveView->setIcon(ResourceModule->ScaledIcon(iiSave, scale));
    acSaveViewAs->setIcon(ResourceModule->ScaledIcon(25, scale));
  }

  auto* criteria = new QGroupBox("Match all of the following", this);
  criteria->setObjectName("gbCriteria");
  lblMatch = nullptr;
  auto* grid = new QGridLayout(criteria);
  int row = 0;
  // label() puts a caption into the current row and stays there, while line() and pair() also move
  // on. They share row by reference, so a label() called by itself needs its own increment of row.
  const auto label = [&](const char* aText) {
    auto* l = new QLabel(aText, criteria);
    grid->addWidget(l, row, 0);
    return l;
  };
  const auto line = [&](const char* aText, QWidget* aField) {
    label(aText);
    grid->addWidget(aField, row, 1);
    ++row;
  };
  cmbInstalled = YesNo(criteria, "cmbInstalled");
  cmbLoaded = YesNo(criteria, "cmbLoaded");
  cmbRegular = YesNo(criteria, "cmbRegular");
  cmbItalic = YesNo(criteria, "cmbItalic");
  cmbClassification = new QComboBox(criteria);
  cmbClassification->setObjectName("cmbClassification");
  // The index itself is the stored number, Serif 1 to Symbolic 5. Reordering these items would
  // change the meaning of saved definitions.
  cmbClassification->addItems({"", "Serif", "Sans", "Decorative", "Script", "Symbolic"});
  cmbWeight = Operators(criteria, "cmbWeight");
  cmbWeightLeft = Values(criteria, "cmbWeightLeft", kWeights, std::size(kWeights));
  cmbWeightRight = Values(criteria, "cmbWeightRight", kWeights, std::size(kWeights));
  cmbWidth = Operators(criteria, "cmbWidth");
  cmbWidthLeft = Values(criteria, "cmbWidthLeft", kWidths, std::size(kWidths));
  cmbWidthRight = Values(criteria, "cmbWidthRight", kWidths, std::size(kWidths));
  cmbResAvail = new QComboBox(criteria);
  cmbResAvail->setObjectName("cmbResAvail");
  // The same order of states as in YesNo(), so the same helpers serve it: "Available" is saved as
  // available=1, "Not available" as available=0.
  cmbResAvail->addItems({"", "Available", "Not available"});
  cmbMono = YesNo(criteria, "cmbMono");
  cmbSymbol = YesNo(criteria, "cmbSymbol");
  cmbColor = YesNo(criteria, "cmbColor");
  cmbVariation = YesNo(criteria, "cmbVariation");
  cmbFeature1 = new QComboBox(criteria);
  cmbFeature2 = new QComboBox(criteria);
  cmbFeature3 = new QComboBox(criteria);
  int n = 1;
  for (QComboBox* f : {cmbFeature1, cmbFeature2, cmbFeature3}) {
    f->setObjectName(QString("cmbFeature%1").arg(n++));
    FillFeatureList(f);
    f->setMaxVisibleItems(20);
  }
  edNote = new QLineEdit(criteria);
  edNote->setObjectName("edNote");
  mmoTags = new QPlainTextEdit(criteria);
  mmoTags->setObjectName("mmoTags");
  mmoTags->setFixedHeight(mmoTags->fontMetrics().lineSpacing() * 3 + 12);
  mmoTags->setPlaceholderText("Bold, Sans, -Script");
  lblWeightAnd = new QLabel("and", criteria);
  lblWidthAnd = new QLabel("and", criteria);

  line("Installed:", cmbInstalled);
  line("Loaded:", cmbLoaded);
  line("Regular:", cmbRegular);
  line("Italic:", cmbItalic);
  line("Classification:", cmbClassification);
  const auto pair = [&](const char* aText, QComboBox* aOp, QComboBox* aLeft, QLabel* aAnd, QComboBox* aRight) {
    label(aText);
    grid->addWidget(aOp, row, 1);
    grid->addWidget(aLeft, row, 2);
    grid->addWidget(aAnd, row, 3);
    grid->addWidget(aRight, row, 4);
    ++row;
  };
  pair("Weight:", cmbWeight, cmbWeightLeft, lblWeightAnd, cmbWeightRight);
  pair("Width:", cmbWidth, cmbWidthLeft, lblWidthAnd, cmbWidthRight);
  line("Resource:", cmbResAvail);
  line("Monospaced:", cmbMono);
  line("Symbol:", cmbSymbol);
  line("Color:", cmbColor);
  line("Variable:", cmbVariation);
  label("Features:");
  grid->addWidget(cmbFeature1, row, 1, 1, 4);
  ++row;
  grid->addWidget(cmbFeature2, row++, 1, 1, 4);
  grid->addWidget(cmbFeature3, row++, 1, 1, 4);
  line("Note:", edNote);
  // line() has already moved on, hence row - 1. This second call places the field again so that it
  // spans columns 1 to 4 like the tags.
  grid->addWidget(edNote, row - 1, 1, 1, 4);
  label("Tags:");
  grid->addWidget(mmoTags, row, 1, 1, 4);
  ++row;
  grid->setColumnStretch(2, 1);
  grid->setColumnStretch(4, 1);

  pbLoading = new QProgressBar(this);
  pbLoading->setObjectName("pbLoading");
  pbLoading->setRange(0, 0);
  pbLoading->setTextVisible(false);
  pbLoading->setVisible(false);
  btnShowResults = new QPushButton("Show Results", this);
  btnShowResults->setObjectName("btnShowResults");
  // Disabled at first because automatic update starts on; the toggled handler below keeps the two
  // opposite.
  btnShowResults->setEnabled(false);
  cbAutoUpdate = new QCheckBox("Automatic update", this);
  cbAutoUpdate->setObjectName("cbAutoUpdate");
  cbAutoUpdate->setChecked(true);
  btnClose = new QPushButton("Close", this);
  btnClose->setObjectName("btnClose");
  SetCancelButton(btnClose);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(btnShowResults);
  bottom->addWidget(cbAutoUpdate);
  bottom->addStretch(1);
  bottom->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);
  layout->addWidget(tbEditor);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(8, 4, 8, 0);
  body->addWidget(criteria);
  body->addWidget(pbLoading);
  body->addLayout(bottom);
  layout->addLayout(body);

  // The pairs' value boxes: left to the first value, right to the last.
  for (QComboBox* left : {cmbWeightLeft, cmbWidthLeft}) left->setCurrentIndex(0);
  for (QComboBox* right : {cmbWeightRight, cmbWidthRight}) right->setCurrentIndex(right->count() - 1);
  UpdateOperator(cmbWeight, cmbWeightLeft, lblWeightAnd, cmbWeightRight);
  UpdateOperator(cmbWidth, cmbWidthLeft, lblWidthAnd, cmbWidthRight);

  // The signals are connected after the first values are set, so creating the form neither marks
  // it changed nor sends a preview.
  for (QComboBox* box : {cmbInstalled, cmbLoaded, cmbRegular, cmbItalic, cmbClassification, cmbResAvail, cmbMono,
                         cmbSymbol, cmbColor, cmbVariation, cmbFeature1, cmbFeature2, cmbFeature3})
    connect(box, &QComboBox::currentIndexChanged, this, [this] { FieldChanged(); });
  const auto pairRules = [this](QComboBox* aOp, QComboBox* aLeft, QLabel* aAnd, QComboBox* aRight) {
    connect(aOp, &QComboBox::currentIndexChanged, this, [=, this] {
      UpdateOperator(aOp, aLeft, aAnd, aRight);
      FieldChanged();
    });
    // Keeps left at or below right by moving the other box. With BETWEEN Light (2) and Medium (4),
    // choosing Bold (6) on the left sets the right to 6. That runs the right box's handler inside
    // this one, where 6 < 6 is false, so the two do not bounce; FieldChanged then runs twice.
    connect(aLeft, &QComboBox::currentIndexChanged, this, [=, this] {
      if (!fUpdating && aOp->currentIndex() == kBetween && aLeft->currentIndex() > aRight->currentIndex())
        aRight->setCurrentIndex(aLeft->currentIndex());
      FieldChanged();
    });
    connect(aRight, &QComboBox::currentIndexChanged, this, [=, this] {
      // The test for >= 0 keeps a right box without a selection from dragging the left one to -1.
      if (!fUpdating && aOp->currentIndex() == kBetween && aRight->currentIndex() >= 0 &&
          aRight->currentIndex() < aLeft->currentIndex())
        aLeft->setCurrentIndex(aRight->currentIndex());
      FieldChanged();
    });
  };
  pairRules(cmbWeight, cmbWeightLeft, lblWeightAnd, cmbWeightRight);
  pairRules(cmbWidth, cmbWidthLeft, lblWidthAnd, cmbWidthRight);
  connect(edNote, &QLineEdit::textChanged, this, [this] { FieldChanged(); });
  connect(mmoTags, &QPlainTextEdit::textChanged, this, [this] { FieldChanged(); });
  connect(btnShowResults, &QPushButton::clicked, this, [this] { ShowResults(); });
  connect(cbAutoUpdate, &QCheckBox::toggled, this, [this](bool aOn) {
    btnShowResults->setEnabled(!aOn);
    if (aOn) ShowResults();
  });
  connect(btnClose, &QPushButton::clicked, this, [this] {
    // closeEvent asks only while the modal result is still mrNone. Setting it after CanClose keeps
    // the question from coming up a second time.
    if (CanClose()) SetModalResult(mrCancel);
  });
  connect(acNewView, &QAction::triggered, this, [this] { NewViewClick(); });
  connect(acSaveView, &QAction::triggered, this, [this] { SaveViewClick(); });
  connect(acSaveViewAs, &QAction::triggered, this, [this] { SaveViewAsClick(); });
  UpdateActions();
}

TViewEditorForm::~TViewEditorForm() = default;

void TViewEditorForm::UpdateOperator(QComboBox* aOperator, QComboBox* aLeft, QLabel* aAnd, QComboBox* aRight) {
  // isHidden() and not isVisible(): the latter is false while the form itself is off screen, even
  // when the bar has been switched on.
  const bool waiting = pbLoading && !pbLoading->isHidden();
  aLeft->setEnabled(!waiting && aOperator->currentIndex() > 0);
  aAnd->setEnabled(!waiting && aOperator->currentIndex() == kBetween);
  aRight->setEnabled(!waiting && aOperator->currentIndex() == kBetween);
}

void TViewEditorForm::UpdateActions() {
  acSaveView->setEnabled(fIsDirty);
  acSaveViewAs->setEnabled(fIsDirty);
}

// Setting the fields fires their signals, so callers put this between BeginUpdate and EndUpdate;
// otherwise half-filled criteria would go out as previews. A missing yes/no, classification,
// feature or text key resets its field.
void TViewEditorForm::FromIni(const std::string& aText) {
  TIniFile ini;
  ini.SetText(aText);
  fEditingView = ini.ValueExists("ident", "dispname") ? ini.ReadString("ident", "dispname", "") : TranslateSnippet(kNewView);
  ReadYesNo(ini, "regular", cmbRegular);
  ReadYesNo(ini, "italic", cmbItalic);
  ReadYesNo(ini, "installed", cmbInstalled);
  ReadYesNo(ini, "loaded", cmbLoaded);
  ReadYesNo(ini, "monospaced", cmbMono);
  ReadYesNo(ini, "symbol", cmbSymbol);
  ReadYesNo(ini, "available", cmbResAvail);
  ReadYesNo(ini, "variation", cmbVariation);
  ReadYesNo(ini, "color", cmbColor);
  ReadOperator(ini, "weight", cmbWeight, cmbWeightLeft, cmbWeightRight);
  ReadOperator(ini, "width", cmbWidth, cmbWidthLeft, cmbWidthRight);
  // Needed besides the signal handlers, because a box whose index stays the same sends no signal.
  UpdateOperator(cmbWeight, cmbWeightLeft, lblWeightAnd, cmbWeightRight);
  UpdateOperator(cmbWidth, cmbWidthLeft, lblWidthAnd, cmbWidthRight);
  cmbClassification->setCurrentIndex(0);
  if (ini.ValueExists(kFields, "classification")) {
    const int32_t c = ini.ReadInteger(kFields, "classification", -1);
    // The list has items 0 to 5, so a stored 6 is refused and the blank chosen above stays.
    if (c >= 0 && c < cmbClassification->count()) cmbClassification->setCurrentIndex(c);
  }
  const char* features[] = {"features", "features2", "features3"};
  QComboBox* boxes[] = {cmbFeature1, cmbFeature2, cmbFeature3};
  for (int i = 0; i < 3; ++i) {
    boxes[i]->setCurrentIndex(0);
    if (ini.ValueExists(kFields, features[i])) {
      // The cast brings a tag stored as a negative 32-bit number to the unsigned form the list
      // holds: -1 becomes 4294967295. An unknown tag leaves the box blank.
      const int index = IndexOfValue(boxes[i], static_cast<uint32_t>(ini.ReadInt64(kFields, features[i], -1)));
      if (index > 0) boxes[i]->setCurrentIndex(index);
    }
  }
  edNote->setText(QString::fromStdString(ini.ReadString(kFields, "comment", "")));
  mmoTags->setPlainText(QString::fromStdString(ini.ReadString(kFields, "tags", "")));
  fIsDirty = false;
  UpdateActions();
}

// Unset criteria leave no key behind. With Italic at Yes and the rest blank, the text without
// [ident] is the line [fields], the line italic=1 and an empty line.
std::string TViewEditorForm::ToIniString(bool aAddIdent) const {
  std::string out;
  if (aAddIdent) out += "[ident]\r\ndispname=" + OneLine(QString::fromStdString(fEditingView)) + "\r\n\r\n";
  out += "[fields]\r\n";
  WriteYesNo(out, "regular", cmbRegular);
  WriteYesNo(out, "italic", cmbItalic);
  WriteOperator(out, "weight", cmbWeight, cmbWeightLeft, cmbWeightRight);
  WriteOperator(out, "width", cmbWidth, cmbWidthLeft, cmbWidthRight);
  WriteYesNo(out, "installed", cmbInstalled);
  WriteYesNo(out, "loaded", cmbLoaded);
  WriteYesNo(out, "monospaced", cmbMono);
  WriteYesNo(out, "symbol", cmbSymbol);
  WriteYesNo(out, "available", cmbResAvail);
  WriteYesNo(out, "variation", cmbVariation);
  WriteYesNo(out, "color", cmbColor);
  if (cmbClassification->currentIndex() > 0)
    out += "classificationop=is\r\nclassification=" + std::to_string(cmbClassification->currentIndex()) + "\r\n";
  // Counts the features written, not the boxes, so the keys have no gap. With the first box blank
  // and the other two set, the second is saved as features and the third as features2; after
  // loading they appear in the first two boxes.
  int feature = 0;
  for (const QComboBox* box : {cmbFeature1, cmbFeature2, cmbFeature3}) {
    if (box->currentIndex() <= 0) continue;
    out += (feature == 0 ? std::string("features") : "features" + std::to_string(feature + 1)) + "=" +
           std::to_string(box->currentData().toULongLong()) + "\r\n";
    ++feature;
  }
  // Tested after OneLine has trimmed it, so a note of nothing but blanks writes no key.
  if (const std::string note = OneLine(edNote->text()); !note.empty()) out += "commentop=like\r\ncomment=" + note + "\r\n";
  if (const std::string tags = OneLine(mmoTags->toPlainText()); !tags.empty()) out += "tags=" + tags + "\r\n";
  return out + "\r\n";
}

void TViewEditorForm::SourceReady(typara::TTyparaViewGeneratorReadyParms* aParms, bool& aAccepted) {
  aAccepted = false;
  TDBResultSet* set = aParms ? aParms->fStaticSet.get() : nullptr;
  TDBRow* row = nullptr;
  if (set && set->ColumnCount() > 0) {
    set->Rewind();
    set->FetchRow(row);
  }
  if (!row) {
    TranslatedMessageDlg(TranslateSnippet(kNoSource), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0);
    return;
  }
  // Waiting ends first, so the UpdateOperator calls in FromIni already find the bar hidden and
  // enable the value boxes to suit the loaded operators.
  SetWaitState(false);
  BeginUpdate();
  FromIni(row->GetFieldByIndex(0)->GetAsWideString());
  EndUpdate();
}

void TViewEditorForm::SetWaitState(bool aWait) {
  btnClose->setEnabled(true);
  // The bar changes before the rest because it is the flag that UpdateOperator reads below.
  pbLoading->setVisible(aWait);
  for (QWidget* w : std::initializer_list<QWidget*>{cmbRegular, cmbItalic, cmbWeight, cmbWeightLeft, cmbWeightRight,
                                                   cmbWidth, cmbWidthLeft, cmbWidthRight, cmbMono, cmbSymbol, mmoTags})
    w->setEnabled(!aWait);
  // The loop has just enabled the value boxes even beside a blank operator; this sets them right
  // again.
  if (!aWait) {
    UpdateOperator(cmbWeight, cmbWeightLeft, lblWeightAnd, cmbWeightRight);
    UpdateOperator(cmbWidth, cmbWidthLeft, lblWidthAnd, cmbWidthRight);
  }
}

void TViewEditorForm::ClearForm() {
  // fUpdating is a flag and not a counter, so such blocks must not be nested: an inner EndUpdate
  // would let signals through for the rest of the outer one.
  BeginUpdate();
  for (QComboBox* box : {cmbRegular, cmbItalic, cmbWeight, cmbWidth, cmbMono, cmbSymbol}) box->setCurrentIndex(0);
  for (QComboBox* left : {cmbWeightLeft, cmbWidthLeft}) left->setCurrentIndex(0);
  for (QComboBox* right : {cmbWeightRight, cmbWidthRight}) right->setCurrentIndex(right->count() - 1);
  UpdateOperator(cmbWeight, cmbWeightLeft, lblWeightAnd, cmbWeightRight);
  UpdateOperator(cmbWidth, cmbWidthLeft, lblWidthAnd, cmbWidthRight);
  cmbWeightLeft->setEnabled(false);
  mmoTags->clear();
  EndUpdate();
  fIsDirty = false;
  UpdateActions();
  // A single preview stands for the whole reset, as the signals were muted, and it goes out
  // whether or not automatic update is on.
  ShowResults();
}

void TViewEditorForm::FieldChanged() {
  if (fUpdating) return;
  fIsDirty = true;
  UpdateActions();
  if (cbAutoUpdate->isChecked()) ShowResults();
}

void TViewEditorForm::ShowResults() {
  ++fPreviews;
  if (fFontView) fFontView->SetCompileView(TranslateSnippet(kNewView), ToIniString(false), "", false);
}

void TViewEditorForm::SaveView(const std::string& aName) {
  // Set before ToIniString(true), which takes the display name from fEditingView; the other way
  // round the text would carry the former name.
  fEditingView = aName;
  const std::string text = ToIniString(true);
  if (fFontView) fFontView->SetCompileView(aName, text, "", true);
  fIsDirty = false;
  UpdateActions();
}

void TViewEditorForm::SaveViewClick() {
  if (!fIsDirty) return;
  // A view with a name is saved under it without asking. The name is empty as long as no view has
  // been loaded or saved here, and then the dialog asks for one.
  if (!fEditingView.empty()) {
    SaveView(fEditingView);
    return;
  }
  // The dialog works on fViewList, which belongs to this form and so outlasts it. Cancelling the
  // dialog leaves the form dirty.
  TSaveViewForm form(*fViewList, this);
  form.AfterConstruction();
  if (form.Execute()) SaveView(form.ViewName());
}

void TViewEditorForm::SaveViewAsClick() {
  if (!fIsDirty) return;
  TSaveViewForm form(*fViewList, this);
  form.AfterConstruction();
  if (form.ExecuteAs()) SaveView(form.ViewName());
}

void TViewEditorForm::NewViewClick() {
  if (!fIsDirty) return;
  const int32_t answer = TranslatedMessageDlg(TranslateSnippet(kSaveQuestion), TMsgDlgType::mtConfirmation,
                                              {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel}, 0);
  if (answer == mrYes) SaveViewClick();
  else if (answer == mrNo) ClearForm();
}

bool TViewEditorForm::CanClose() {
  if (!fIsDirty) return true;
  const int32_t answer = TranslatedMessageDlg(TranslateSnippet(kSaveQuestion), TMsgDlgType::mtConfirmation,
                                              {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel}, 0);
  if (answer == mrYes) {
    SaveViewClick();
    return true;
  }
  // No gives up the changes and lets the form close; any other answer that gets here keeps it
  // open.
  return answer == mrNo;
}

void TViewEditorForm::closeEvent(QCloseEvent* aEvent) {
  if (ModalResult() == mrNone && !CanClose()) {
    aEvent->ignore();
    return;
  }
  TModalForm::closeEvent(aEvent);
}

void TViewEditorForm::PrepareScreenshot() {
  // Done while automatic update may still be on, so the change can send a preview before the next
  // line switches it off.
  cmbRegular->setCurrentIndex(1);
  cbAutoUpdate->setChecked(false);
  btnShowResults->setEnabled(true);
  btnShowResults->setFocus();
}

}  // namespace vm::app
