/*
 * Builds the print options dialog and moves the options between the settings store, a
 * TPrintSettings and the widgets. The constructor only creates and connects widgets; Initialize
 * then loads the stored values into them, and nothing is saved until Finalize reads them back.
 * LoadPrintSettings also works without the form, and without a store it returns the defaults. The
 * number of pages per job and the chosen layout travel outside TPrintSettings, under keys of their
 * own. The printer is not part of the stored options: the setup button edits the shared QPrinter
 * directly.
 */
#include "app/print/printsettings.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QVBoxLayout>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/print/printer.h"
#include "app/utils/helpfiles.h"
#include "app/utils/weblink.h"
#include "common/utils/settings.h"
#include "common/utils/strings.h"

namespace vm::app {

namespace {

// LayoutChanged indexes this table with the numeric value of TPrintOptions, so the rows must stay
// in the order of that enum: font information, character set, font listing, compact listing. A new
// layout needs its row here, a case in LayoutPicture, and a radio button known to PrintOptions and
// Initialize.
const TSnippetRec kInfoSnippets[] = {
    {"PrintSettings.InfoFontInformation",
     "Prints one font per page. The page will contain basic font information, ASCII character set and both single "
     "lines and paragraphs in different font sizes."},
    {"PrintSettings.InfoCharacterSet",
     "Prints the full character set for all fonts. Depending on the size of the character set each font can take up "
     "to several hundred pages."},
    {"PrintSettings.InfoFontListing", "Prints several fonts per page."},
    {"PrintSettings.InfoFontListingCompact", "Prints several fonts per page in two columns."},
};


constexpr const char* kSample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A text from a setting, with the CR LF line breaks a plain-text box shows as its own.
QString ParagraphText(const std::string& aText) { return ToQ(aText).replace("\r\n", "\n"); }

// The items are only suggestions: any text can be typed, and NoInsert keeps typed text from being
// added to the list. Code that needs a number therefore has to parse the text. The box must stay
// editable, because Initialize fills it with setEditText and PrepareScreenshot uses the line edit
// of one.
QComboBox* EditableCombo(QWidget* aParent, const char* aName, const QStringList& aItems) {
  auto* box = new QComboBox(aParent);
  box->setObjectName(aName);
  box->setEditable(true);
  box->addItems(aItems);
  box->setInsertPolicy(QComboBox::NoInsert);
  return box;
}

// Margins are in millimetres. The box rounds to one decimal and clamps to its range, so a stored
// 12.34 comes back from value() as 12.3 and a stored 600 as 500; Finalize then writes the adjusted
// number.
QDoubleSpinBox* MarginBox(QWidget* aParent, const char* aName) {
  auto* box = new QDoubleSpinBox(aParent);
  box->setObjectName(aName);
  box->setDecimals(1);
  box->setRange(0, 500);
  box->setSingleStep(1);
  return box;
}

// A small sheet with the shape of a layout's page.
QPixmap LayoutPicture(TPrintOptions aLayout, QSize aSize, qreal aRatio) {
  // The pixmap is sized in device pixels but drawn in logical ones: for 64 x 80 at ratio 2 it
  // holds 128 x 160 pixels, while the painter still works in 64 x 80. The ratio has to be set
  // before the painter is opened.
  QPixmap pixmap(aSize * aRatio);
  pixmap.setDevicePixelRatio(aRatio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // 21 / 29 is close to the proportions of A4. With a height of 80, h is 76 and w is 76 * 21 / 29
  // = 55, which leaves the sheet at x 4, y 2. Multiplying before dividing matters, as 21 / 29
  // alone is 0 in integers.
  const int h = aSize.height() - 4, w = h * 21 / 29;
  const QRect sheet((aSize.width() - w) / 2, 2, w, h);
  p.setPen(QColor(120, 120, 120));
  p.setBrush(Qt::white);
  p.drawRect(sheet);
  // For the 55 x 76 sheet the insets are 6 and 7, so the body runs from x 10 to 52 and from y 9 to
  // 70.
  const QRect body = sheet.adjusted(w / 8, h / 10, -w / 8, -h / 10);
  p.setPen(Qt::NoPen);
  // Relies on the pen being off, since an outline would thicken bars that are only a few pixels
  // high.
  const auto bar = [&](int x, int y, int bw, int bh, int grey) {
    p.setBrush(QColor(grey, grey, grey));
    p.drawRect(x, y, bw, bh);
  };
  switch (aLayout) {
    case TPrintOptions::poFontInformation: {
      bar(body.left(), body.top(), body.width(), h / 16, 40);
      // The index is multiplied before the division so that rounding does not add up: with h = 76
      // the offsets are 0, 2, 5 and 8.
      for (int i = 0; i < 4; ++i) bar(body.left(), body.top() + h / 10 + i * h / 28, body.width() * 2 / 3, 2, 150);
      // Sample lines in growing sizes, 2 to 6 pixels high. With h = 76 they start at y 39 and the
      // last one begins at 60, still inside the body that ends at 70.
      for (int i = 0; i < 5; ++i) bar(body.left(), body.center().y() + i * h / 14, body.width() / 2 - 2, 2 + i, 60);
      break;
    }
    case TPrintOptions::poCharacterSet: {
      p.setPen(QColor(150, 150, 150));
      p.setBrush(Qt::NoBrush);
      // The lower limit of 3 keeps the loops moving: a very narrow body would give a cell of 0 and
      // they would never end. A body 43 wide gives cells of 7, which makes six columns.
      // QRect::right() is the last pixel inside, hence the + 1 in the column test.
      const int cell = std::max(3, body.width() / 6);
      for (int y = body.top(); y + cell <= body.bottom(); y += cell)
        for (int x = body.left(); x + cell <= body.right() + 1; x += cell) p.drawRect(x, y, cell, cell);
      break;
    }
    case TPrintOptions::poFontListing:
      // The step is 76 / 9 = 8 at the dialog's picture size, which gives seven bars. It is
      // positive only while h is at least 9, and the compact case below needs at least 12, so a
      // much smaller picture would need other steps.
      for (int y = body.top(); y + 6 <= body.bottom(); y += h / 9) bar(body.left(), y, body.width(), 4, 60);
      break;
    case TPrintOptions::poFontListingCompact:
      for (int y = body.top(); y + 4 <= body.bottom(); y += h / 12) {
        // Two columns with a gap: for a body from x 10 to 52 each bar is 43 / 2 - 2 = 19 wide, and
        // they start at 10 and 33.
        bar(body.left(), y, body.width() / 2 - 2, 3, 60);
        bar(body.center().x() + 2, y, body.width() / 2 - 2, 3, 60);
      }
      break;
  }
  return pixmap;
}

}  // namespace

// The second sentence brings its own leading space, so nothing trails the full stop if it comes
// back empty.
std::string DefaultFooterLeft(const TAbstractSettings* aSettings) {
  return "Printed with Typara from Velmora." +
         WebLinkSentence(aSettings, 0, " Download the latest release from %s");
}

TPrintSettings LoadPrintSettings(const TAbstractSettings* aSettings) {
  TPrintSettings s;
  // Set ahead of the null check, so the footer is filled in without a store too. With a store it
  // is only the fallback: once Finalize has saved a footer, the saved text wins over this default.
  s.HeadersAndFooters.FooterLeft = DefaultFooterLeft(aSettings);
  if (!aSettings) return s;
  const TAbstractSettings& r = *aSettings;
  const char* p = kPrintingSection;
  // Each read passes the field's present value as the fallback, so a missing key leaves the
  // default of the struct in place and the defaults need no second copy here.
  s.Metrics.Left = r.ReadFloat(p, "metrics.left", s.Metrics.Left);
  s.Metrics.Top = r.ReadFloat(p, "metrics.top", s.Metrics.Top);
  s.Metrics.Right = r.ReadFloat(p, "metrics.right", s.Metrics.Right);
  s.Metrics.Bottom = r.ReadFloat(p, "metrics.bottom", s.Metrics.Bottom);
  TPrintOptionsHeadersAndFooters& hf = s.HeadersAndFooters;
  hf.HeaderLeft = r.ReadString(p, "header.txt.left", hf.HeaderLeft);
  hf.HeaderRight = r.ReadString(p, "header.txt.right", hf.HeaderRight);
  hf.HeaderLine = r.ReadBool(p, "header.line", hf.HeaderLine);
  hf.FooterLeft = r.ReadString(p, "footer.txt.left", hf.FooterLeft);
  hf.FooterRight = r.ReadString(p, "footer.txt.right", hf.FooterRight);
  hf.FooterLine = r.ReadBool(p, "footer.line", hf.FooterLine);
  TPrintOptionsTexts& t = s.Texts;
  t.FontSize = r.ReadInteger(p, "content.textsize", t.FontSize);
  t.Line1 = r.ReadString(p, "content.line1", t.Line1);
  t.Line2 = r.ReadString(p, "content.line2", t.Line2);
  t.Paragraph = r.ReadString(p, "content.paragraph", t.Paragraph);
  TPrintOptionsCharacterGrid& g = s.CharacterGrid;
  // These three flags live in other sections than the rest. The dialog has no widgets for them and
  // Finalize does not write them.
  g.ShowCharCodePoint = r.ReadBool("charactergrid", "showcharcodepoint", g.ShowCharCodePoint);
  g.ShowAsciiChar = r.ReadBool("charactergrid", "showasciichar", g.ShowAsciiChar);
  g.ValuesInHex = r.ReadBool("appearance", "valuesinhex", g.ValuesInHex);
  return s;
}

// Without a store or a saved value the answer is 2. Zero and negative values are passed on
// unchanged; the print job's page counter never equals them, so it does not split the print.
int32_t PrintMaxPages(const TAbstractSettings* aSettings) {
  return aSettings ? aSettings->ReadInteger(kPrintingSection, "maxpages", 2) : 2;
}

TPrintSettingsForm::TPrintSettingsForm(TAbstractSettings* aSettings, QWidget* aParent)
    : TModalForm(aParent), fStore(aSettings) {
  // The initializer of a local static runs once, so opening the dialog again does not register the
  // texts a second time.
  static const bool registered = [] {
    for (const TSnippetRec& s : kInfoSnippets) RegisterSnippet(s);
    return true;
  }();
  (void)registered;
  setObjectName("PrintSettingsForm");
  setWindowTitle("Print Options");
  // setWindowFlags replaces the whole set, so Qt::Dialog has to be named again for the form to
  // stay a dialog window.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  ApplySystemFont(this, 0);

  auto* gbPrinter = new QGroupBox("Printer", this);
  gbPrinter->setObjectName("gbPrinter");
  auto* lblName = new QLabel("Name:", gbPrinter);
  lblName->setObjectName("lblName");
  lblPrinterName = new QLabel(gbPrinter);
  lblPrinterName->setObjectName("lblPrinterName");
  // A printer name is shown literally, even if it contains characters that look like markup.
  lblPrinterName->setTextFormat(Qt::PlainText);
  btnSetup = new QPushButton("Set&up...", gbPrinter);
  btnSetup->setObjectName("btnSetup");
  auto* printerRow = new QHBoxLayout(gbPrinter);
  printerRow->addWidget(lblName);
  printerRow->addWidget(lblPrinterName, 1);
  printerRow->addWidget(btnSetup);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");

  // Text.
  auto* tsText = new QWidget;
  tsText->setObjectName("tsText");
  auto* gbLines = new QGroupBox(" Lines and Paragraph ", tsText);
  gbLines->setObjectName("gbLines");
  // Both line boxes offer the same list. "{Font_Name}" is kept and stored as typed; nothing in
  // this form replaces it.
  const QStringList lines = {kSample,
                             "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                             "abcdefghijklmnopqrstuvwxyz",
                             "!\"#$%&'()*+,-./0123456789:;<=>?@",
                             "The quick brown fox jumps over the lazy dog.",
                             "Jackdaws love my big sphinx of quartz.",
                             "Cozy lummox gives smart squid who asks for job pen.",
                             "How razorback-jumping frogs can level six piqued gymnasts!",
                             "Pack my box with five dozen liquor jugs.",
                             "{Font_Name}"};
  mmParagraph = new QPlainTextEdit(gbLines);
  mmParagraph->setObjectName("mmParagraph");
  mmParagraph->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  cbFontSize = EditableCombo(gbLines, "cbFontSize",
                             {"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28", "36"});
  cbLine1 = EditableCombo(gbLines, "cbLine1", lines);
  cbLine2 = EditableCombo(gbLines, "cbLine2", lines);
  // The & letter becomes an Alt shortcut, and the buddy is the widget it moves the focus to. A
  // QLabel without a buddy would have no use for it.
  auto* lblParagraph = new QLabel("&Paragraph used with Font Information:", gbLines);
  lblParagraph->setObjectName("lblParagraph");
  lblParagraph->setBuddy(mmParagraph);
  auto* lblFontSize = new QLabel("&Font size used with both Font Listings:", gbLines);
  lblFontSize->setObjectName("lblFontSize");
  lblFontSize->setBuddy(cbFontSize);
  auto* lblLine1 = new QLabel("&Line used with Font Information and both Font Listings:", gbLines);
  lblLine1->setObjectName("lblLine1");
  lblLine1->setBuddy(cbLine1);
  auto* lblLine2 = new QLabel("L&ine used with Font Listing:", gbLines);
  lblLine2->setObjectName("lblLine2");
  lblLine2->setBuddy(cbLine2);
  auto* textLayout = new QVBoxLayout(gbLines);
  textLayout->addWidget(lblParagraph);
  textLayout->addWidget(mmParagraph, 1);
  textLayout->addWidget(lblFontSize);
  textLayout->addWidget(cbFontSize);
  textLayout->addWidget(lblLine1);
  textLayout->addWidget(cbLine1);
  textLayout->addWidget(lblLine2);
  textLayout->addWidget(cbLine2);
  (new QVBoxLayout(tsText))->addWidget(gbLines);
  PageControl1->addTab(tsText, "Text");

  // Headers and footers.
  auto* tsHeaders = new QWidget;
  tsHeaders->setObjectName("tsHeaders");
  const QStringList pageTexts = {"{Title}",         "{Date_Time}",       "{Date}", "{Time}",
                                 "{Page_Number}", "{Number_Of_Pages}", "Page {Page_Number} of {Number_Of_Pages}"};
  // Builds one group of two text boxes and a line check box, and hands the new widgets back
  // through the reference parameters, which are the form's fields. Object names come from aName:
  // "Header" gives cbHeaderLeft, cbHeaderRight and chkHeaderLine.
  const auto band = [&](const char* aName, const QString& aCaption, const QString& aLeft, const QString& aRight,
                        const QString& aLine, QComboBox*& aLeftBox, QComboBox*& aRightBox, QCheckBox*& aLineBox) {
    auto* group = new QGroupBox(aCaption, tsHeaders);
    group->setObjectName(aName);
    aLeftBox = EditableCombo(group, (std::string("cb") + aName + "Left").c_str(), pageTexts);
    aRightBox = EditableCombo(group, (std::string("cb") + aName + "Right").c_str(), pageTexts);
    aLineBox = new QCheckBox(aLine, group);
    aLineBox->setObjectName((std::string("chk") + aName + "Line").c_str());
    auto* left = new QLabel(aLeft, group);
    left->setBuddy(aLeftBox);
    auto* right = new QLabel(aRight, group);
    right->setBuddy(aRightBox);
    auto* grid = new QGridLayout(group);
    grid->addWidget(left, 0, 0);
    grid->addWidget(aLeftBox, 0, 1);
    grid->addWidget(right, 1, 0);
    grid->addWidget(aRightBox, 1, 1);
    grid->addWidget(aLineBox, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    return group;
  };
  auto* headersLayout = new QVBoxLayout(tsHeaders);
  headersLayout->addWidget(band("Header", " Headers ", "&Left:", "&Right:", "&Line between headers and page content",
                                cbHeaderLeft, cbHeaderRight, chkHeaderLine));
  headersLayout->addWidget(band("Footer", " Footers ", "L&eft:", "R&ight:", "Li&ne between footers and page content",
                                cbFooterLeft, cbFooterRight, chkFooterLine));
  headersLayout->addStretch();
  PageControl1->addTab(tsHeaders, "Headers and Footers");

  // Margins.
  auto* tsMargins = new QWidget;
  tsMargins->setObjectName("tsMargins");
  auto* gbMargins = new QGroupBox(" Margins ", tsMargins);
  gbMargins->setObjectName("gbMargins");
  seTop = MarginBox(gbMargins, "seTop");
  seBottom = MarginBox(gbMargins, "seBottom");
  seLeft = MarginBox(gbMargins, "seLeft");
  seRight = MarginBox(gbMargins, "seRight");
  auto* marginGrid = new QGridLayout(gbMargins);
  int row = 0;
  // The pairs copy the pointers, so the four boxes must exist before this loop. The first element
  // spells out the pair type and the others take it over.
  for (const auto& [caption, box] : {std::pair<const char*, QDoubleSpinBox*>{"&Top:", seTop}, {"&Bottom:", seBottom},
                                     {"&Left:", seLeft}, {"&Right:", seRight}}) {
    auto* label = new QLabel(caption, gbMargins);
    label->setBuddy(box);
    marginGrid->addWidget(label, row, 0);
    marginGrid->addWidget(box, row, 1);
    marginGrid->addWidget(new QLabel("mm", gbMargins), row, 2);
    ++row;
  }
  // Column 3 is empty and takes the spare width, so the boxes stay next to their captions.
  marginGrid->setColumnStretch(3, 1);
  auto* marginsLayout = new QVBoxLayout(tsMargins);
  marginsLayout->addWidget(gbMargins);
  marginsLayout->addStretch();
  PageControl1->addTab(tsMargins, "Margins");

  // General.
  auto* tsGeneral = new QWidget;
  tsGeneral->setObjectName("tsGeneral");
  auto* gbRange = new QGroupBox(" Range ", tsGeneral);
  gbRange->setObjectName("gbRange");
  rbAllFonts = new QRadioButton("&All fonts from selected view", gbRange);
  rbAllFonts->setObjectName("rbAllFonts");
  // Neither Initialize nor Finalize touches the range, so the choice lasts as long as the form
  // object and is not saved.
  rbAllFonts->setChecked(true);
  rbSelectedFonts = new QRadioButton("&Selected fonts", gbRange);
  rbSelectedFonts->setObjectName("rbSelectedFonts");
  auto* rangeLayout = new QVBoxLayout(gbRange);
  rangeLayout->addWidget(rbAllFonts);
  rangeLayout->addWidget(rbSelectedFonts);
  auto* gbWhat = new QGroupBox(" Print What ", tsGeneral);
  gbWhat->setObjectName("gbWhat");
  // Radio buttons exclude each other among siblings of one parent. These four belong to gbWhat and
  // the range buttons to gbRange, so the two choices stay independent; a common parent would merge
  // them into one.
  rbFontInformation = new QRadioButton("&Font information", gbWhat);
  rbFontInformation->setObjectName("rbFontInformation");
  rbCharacterSet = new QRadioButton("C&haracter set (max. 10 fonts)", gbWhat);
  rbCharacterSet->setObjectName("rbCharacterSet");
  rbFontListing = new QRadioButton("F&ont listing", gbWhat);
  rbFontListing->setObjectName("rbFontListing");
  rbFontListingCompact = new QRadioButton("Co&mpact font listing", gbWhat);
  rbFontListingCompact->setObjectName("rbFontListingCompact");
  imgLayout = new QLabel(gbWhat);
  imgLayout->setObjectName("imgLayout");
  // The fixed size also takes effect at once, so LayoutChanged can read 64 x 80 from the label
  // before the dialog has been laid out or shown.
  imgLayout->setFixedSize(64, 80);
  lblInfo = new QLabel(gbWhat);
  lblInfo->setObjectName("lblInfo");
  lblInfo->setWordWrap(true);
  lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* whatGrid = new QGridLayout(gbWhat);
  whatGrid->addWidget(rbFontInformation, 0, 0);
  whatGrid->addWidget(rbCharacterSet, 1, 0);
  whatGrid->addWidget(rbFontListing, 2, 0);
  whatGrid->addWidget(rbFontListingCompact, 3, 0);
  whatGrid->addWidget(imgLayout, 0, 1, 4, 1, Qt::AlignTop | Qt::AlignRight);
  whatGrid->addWidget(lblInfo, 4, 0, 1, 2);
  whatGrid->setRowMinimumHeight(4, 48);
  auto* gbPrint = new QGroupBox(" Print ", tsGeneral);
  gbPrint->setObjectName("gbPrint");
  cbMaxPages = EditableCombo(gbPrint, "cbMaxPages",
                             {"1", "2", "3", "4", "5", "6", "7", "8", "10", "25", "100", "999", "9999"});
  auto* printGrid = new QGridLayout(gbPrint);
  printGrid->addWidget(new QLabel("Start a new print job after", gbPrint), 0, 0);
  printGrid->addWidget(cbMaxPages, 0, 1);
  printGrid->addWidget(new QLabel("pages.", gbPrint), 0, 2);
  auto* memory = new QLabel("This should prevent your printer from running out of memory.", gbPrint);
  memory->setWordWrap(true);
  printGrid->addWidget(memory, 1, 0, 1, 4);
  printGrid->setColumnStretch(3, 1);
  auto* generalLayout = new QVBoxLayout(tsGeneral);
  generalLayout->addWidget(gbRange);
  generalLayout->addWidget(gbWhat);
  generalLayout->addWidget(gbPrint);
  generalLayout->addStretch();
  PageControl1->addTab(tsGeneral, "General");

  btnOk = new QPushButton("OK", this);
  btnOk->setObjectName("btnOk");
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnHelp = new QPushButton("&Help", this);
  btnHelp->setObjectName("btnHelp");
  SetDefaultButton(btnOk);
  SetCancelButton(btnCancel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  buttons->addWidget(btnHelp);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(gbPrinter);
  layout->addWidget(PageControl1, 1);
  layout->addLayout(buttons);
  // Room for the longest information text in three lines, and for the paragraph's lines.
  lblInfo->setMinimumHeight(lblInfo->fontMetrics().lineSpacing() * 4);
  mmParagraph->setMinimumHeight(mmParagraph->fontMetrics().lineSpacing() * 5);
  // Comes after the minimum heights, which the size hint takes into account. Each dimension takes
  // the larger value: a hint of 380 x 520 gives 417 x 520.
  resize(sizeHint().expandedTo(QSize(417, 409)));
  SetFixedDialog();

  for (QRadioButton* rb : {rbFontInformation, rbCharacterSet, rbFontListing, rbFontListingCompact})
    connect(rb, &QRadioButton::toggled, this, [this](bool aOn) {
      // A change of layout emits toggled twice, once for the button switched off and once for the
      // one switched on. Only the second refreshes the text and picture.
      if (aOn) LayoutChanged();
    });
  // OK only sets the result; the values stay in the widgets until Finalize is called.
  connect(btnOk, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  connect(btnHelp, &QPushButton::clicked, this, [] {
    OpenHelpDocument(HelpContentsFile(FromQ(QCoreApplication::applicationDirPath())));
  });
  connect(btnSetup, &QPushButton::clicked, this, [this] {
    // The page setup dialog works on the shared printer itself, so what is accepted there stays in
    // force even if this form is then cancelled. The name is read again afterwards in case the
    // printer has changed.
    QPageSetupDialog dialog(&CurrentPrinter(), this);
    dialog.exec();
    ShowPrinterName();
  });
}

// Font information is the fallback, so it is also the answer while no button is checked, as is the
// case before Initialize.
TPrintOptions TPrintSettingsForm::PrintOptions() const {
  if (rbFontListingCompact->isChecked()) return TPrintOptions::poFontListingCompact;
  if (rbFontListing->isChecked()) return TPrintOptions::poFontListing;
  if (rbCharacterSet->isChecked()) return TPrintOptions::poCharacterSet;
  return TPrintOptions::poFontInformation;
}

void TPrintSettingsForm::Initialize() {
  PageControl1->setCurrentIndex(0);
  // The value is set as text rather than picked from the list, so a stored number that is not
  // among the suggestions, such as 50, still shows.
  cbMaxPages->setEditText(QString::number(PrintMaxPages(fStore)));
  const int32_t layout = fStore ? fStore->ReadInteger(kPrintingSection, "layout", 0) : 0;
  // The numbers are those Finalize writes from TPrintOptions. A missing or unknown value, say 7,
  // selects font information.
  QRadioButton* chosen = layout == 1   ? rbCharacterSet
                         : layout == 2 ? rbFontListing
                         : layout == 3 ? rbFontListingCompact
                                       : rbFontInformation;
  chosen->setChecked(true);
  // The whole struct is kept, not just what the widgets show. Finalize overwrites the fields that
  // have a widget, so the character grid flags come through unchanged.
  fSettings = LoadPrintSettings(fStore);
  seTop->setValue(fSettings.Metrics.Top);
  seBottom->setValue(fSettings.Metrics.Bottom);
  seLeft->setValue(fSettings.Metrics.Left);
  seRight->setValue(fSettings.Metrics.Right);
  const TPrintOptionsHeadersAndFooters& hf = fSettings.HeadersAndFooters;
  cbHeaderLeft->setEditText(ToQ(hf.HeaderLeft));
  cbHeaderRight->setEditText(ToQ(hf.HeaderRight));
  chkHeaderLine->setChecked(hf.HeaderLine);
  cbFooterLeft->setEditText(ToQ(hf.FooterLeft));
  cbFooterRight->setEditText(ToQ(hf.FooterRight));
  chkFooterLine->setChecked(hf.FooterLine);
  cbLine1->setEditText(ToQ(fSettings.Texts.Line1));
  cbLine2->setEditText(ToQ(fSettings.Texts.Line2));
  cbFontSize->setEditText(QString::number(fSettings.Texts.FontSize));
  mmParagraph->setPlainText(ParagraphText(fSettings.Texts.Paragraph));
  // Called explicitly because setChecked emits nothing when the button was already checked, as on
  // a second Initialize with the same layout.
  LayoutChanged();
  ShowPrinterName();
}

void TPrintSettingsForm::Finalize() {
  // The values are assigned by position, so left, top, right, bottom must match the field order of
  // the struct.
  fSettings.Metrics = {seLeft->value(), seTop->value(), seRight->value(), seBottom->value()};
  TPrintOptionsHeadersAndFooters& hf = fSettings.HeadersAndFooters;
  hf.HeaderLeft = FromQ(cbHeaderLeft->currentText());
  hf.HeaderRight = FromQ(cbHeaderRight->currentText());
  hf.HeaderLine = chkHeaderLine->isChecked();
  hf.FooterLeft = FromQ(cbFooterLeft->currentText());
  hf.FooterRight = FromQ(cbFooterRight->currentText());
  hf.FooterLine = chkFooterLine->isChecked();
  TPrintOptionsTexts& t = fSettings.Texts;
  bool ok = false;
  // toInt yields 0 on failure, so the flag decides: " 14 " is trimmed and gives 14, while an empty
  // box or "12.5" gives 18.
  const int size = cbFontSize->currentText().trimmed().toInt(&ok);
  t.FontSize = ok ? size : 18;
  t.Line1 = FromQ(cbLine1->currentText());
  t.Line2 = FromQ(cbLine2->currentText());
  // Reverses ParagraphText: the box holds "a\nb" and the store gets "a\r\nb". toPlainText returns
  // bare \n breaks, so no \r is doubled.
  t.Paragraph = FromQ(mmParagraph->toPlainText().replace("\n", "\r\n"));
  // Without a store fSettings is still up to date for the caller, and PrintOptions reads the
  // buttons directly.
  if (!fStore) return;
  // toInt sets ok again on success and on failure, so a bad font size above has no effect on this
  // number.
  const int pages = cbMaxPages->currentText().trimmed().toInt(&ok);
  TAbstractSettings& w = *fStore;
  const char* p = kPrintingSection;
  // A new key belongs between BeginUpdate and EndUpdate, and needs the same section, name and type
  // in LoadPrintSettings to be read back.
  w.BeginUpdate();
  // The fallback is the same 2 that PrintMaxPages uses; change them together.
  w.WriteInteger(p, "maxpages", ok ? pages : 2);
  // The enum's number is what gets stored, so renumbering TPrintOptions would change the meaning
  // of settings already saved.
  w.WriteInteger(p, "layout", static_cast<int32_t>(PrintOptions()));
  w.WriteFloat(p, "metrics.top", fSettings.Metrics.Top);
  w.WriteFloat(p, "metrics.bottom", fSettings.Metrics.Bottom);
  w.WriteFloat(p, "metrics.left", fSettings.Metrics.Left);
  w.WriteFloat(p, "metrics.right", fSettings.Metrics.Right);
  w.WriteString(p, "header.txt.left", hf.HeaderLeft);
  w.WriteString(p, "header.txt.right", hf.HeaderRight);
  w.WriteString(p, "footer.txt.left", hf.FooterLeft);
  w.WriteString(p, "footer.txt.right", hf.FooterRight);
  w.WriteBool(p, "header.line", hf.HeaderLine);
  w.WriteBool(p, "footer.line", hf.FooterLine);
  w.WriteInteger(p, "content.textsize", t.FontSize);
  w.WriteString(p, "content.line1", t.Line1);
  w.WriteString(p, "content.line2", t.Line2);
  w.WriteString(p, "content.paragraph", t.Paragraph);
  w.EndUpdate();
}

void TPrintSettingsForm::LayoutChanged() {
  const TPrintOptions layout = PrintOptions();
  lblInfo->setText(ToQ(TranslateSnippet(kInfoSnippets[static_cast<size_t>(layout)])));
  // The picture is drawn anew for the current pixel ratio, which keeps it sharp on a scaled
  // screen.
  imgLayout->setPixmap(LayoutPicture(layout, imgLayout->size(), devicePixelRatioF()));
}

void TPrintSettingsForm::ShowPrinterName() { lblPrinterName->setText(ToQ(CurrentPrinterName())); }

// Has to follow Initialize, which would put back the real printer name. It changes widgets only
// and writes nothing to the store.
void TPrintSettingsForm::PrepareScreenshot() {
  lblPrinterName->setText("Sample Printer");
  rbSelectedFonts->setChecked(true);
  cbMaxPages->lineEdit()->deselect();
  btnOk->setText("Print");
  btnOk->setFocus();
}

}  // namespace vm::app
