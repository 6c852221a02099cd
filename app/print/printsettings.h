#pragma once
// What a printed catalogue looks like: the page layout, the margins, the header and footer texts,
// the sample texts and the character grid's cell texts, kept in the settings section "printing"
// (the grid's three keys belong to the character grid panel and are only read here), and the
// print settings dialog that edits them.
//
// Every page layout takes a copy of the settings when it is made (LoadPrintSettings), so it paints
// with the values current at that moment; nothing else holds them.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <cstdint>
#include <string>

#include "app/baseforms/modalform.h"

namespace vm {
class TAbstractSettings;
}

namespace vm::app {

enum class TPrintOptions : uint8_t {
  poFontInformation = 0,
  poCharacterSet = 1,
  poFontListing = 2,
  poFontListingCompact = 3,
};

// Page margins in millimetres.
struct TPrintOptionsMetrics {
  double Left = 20, Top = 20, Right = 20, Bottom = 20;
};

struct TPrintOptionsHeadersAndFooters {
  std::string HeaderLeft = "{Title}";
  std::string HeaderRight = "{Date_Time}";
  bool HeaderLine = true;
  std::string FooterLeft;  // the maker's sentence (DefaultFooterLeft)
  std::string FooterRight = "Page {Page_Number} of {Number_Of_Pages}";
  bool FooterLine = true;
};

struct TPrintOptionsTexts {
  int32_t FontSize = 18;  // points, both font listings
  std::string Line1 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string Line2 = "Pack my box with five dozen liquor jugs. How razorback-jumping frogs can level six piqued gymnasts!";
  std::string Paragraph =
      "The quick brown fox jumps over the lazy dog.\r\nJackdaws love my big sphinx of quartz.\r\n"
      "Cozy lummox gives smart squid who asks for job pen.";
};

struct TPrintOptionsCharacterGrid {
  bool ShowCharCodePoint = true;
  bool ShowAsciiChar = true;
  bool ValuesInHex = true;
};

struct TPrintSettings {
  TPrintOptionsMetrics Metrics;
  TPrintOptionsHeadersAndFooters HeadersAndFooters;
  TPrintOptionsTexts Texts;
  TPrintOptionsCharacterGrid CharacterGrid;
};

inline constexpr const char* kPrintingSection = "printing";
// "Printed with Typara from Velmora.", and " Download the latest release from " with the maker's
// web site when its address is set (the home page of app/utils/weblink.h; none by default).
std::string DefaultFooterLeft(const TAbstractSettings* aSettings);
// Every key of the four records; aSettings null gives the defaults.
TPrintSettings LoadPrintSettings(const TAbstractSettings* aSettings);
// "printing"/"maxpages" (default 2): after how many pages a new print job starts.
int32_t PrintMaxPages(const TAbstractSettings* aSettings);

class TPrintSettingsForm : public TModalForm {
  Q_OBJECT

 public:
  TPrintSettingsForm(TAbstractSettings* aSettings, QWidget* aParent = nullptr);

  // Fills the controls from the settings.
  void Initialize();
  // Writes the controls into the settings (and into Settings()).
  void Finalize();
  TPrintOptions PrintOptions() const;
  bool IncludeAllFonts() const { return rbAllFonts->isChecked(); }
  // The values Initialize loaded, changed by Finalize.
  const TPrintSettings& Settings() const { return fSettings; }
  // The fixed state of the documentation screenshots.
  void PrepareScreenshot();

  QLabel* lblPrinterName;
  QPushButton* btnSetup;
  QTabWidget* PageControl1;
  QPlainTextEdit* mmParagraph;
  QComboBox *cbFontSize, *cbLine1, *cbLine2;
  QComboBox *cbHeaderLeft, *cbHeaderRight, *cbFooterLeft, *cbFooterRight;
  QCheckBox *chkHeaderLine, *chkFooterLine;
  QDoubleSpinBox *seTop, *seBottom, *seLeft, *seRight;
  QRadioButton *rbAllFonts, *rbSelectedFonts;
  QRadioButton *rbFontInformation, *rbCharacterSet, *rbFontListing, *rbFontListingCompact;
  QLabel *imgLayout, *lblInfo;
  QComboBox* cbMaxPages;
  QPushButton *btnOk, *btnCancel, *btnHelp;

 private:
  void LayoutChanged();
  void ShowPrinterName();

  TAbstractSettings* fStore;  // may be null: defaults, nothing stored
  TPrintSettings fSettings;
};

}  // namespace vm::app
