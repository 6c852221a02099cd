#pragma once
// The HTML export wizard: three steps that set up a catalogue export (which fonts; template and
// output folders, fonts per page, overwriting; the preview pictures) from the settings section
// "export.html", which Finalize writes back. The caller reads the properties after OK and runs
// the generator (app/export/htmlgenerator.h). Main thread only.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <string>

#include "app/baseforms/modalform.h"
#include "app/controls/colorbutton.h"
#include "app/export/htmlgenerator.h"

namespace vm {
class TAbstractSettings;
}

namespace vm::app {

inline constexpr const char* kHtmlExportSection = "export.html";

// A colour as stored (0x00BBGGRR).
int64_t ColorToValue(const QColor& aColor);

class TExportHTMLForm : public TModalForm {
  Q_OBJECT

 public:
  TExportHTMLForm(TAbstractSettings* aSettings, QWidget* aParent = nullptr);

  void Initialize();
  void Finalize();
  // 1 focuses Next; 2 the second step with sample folders and Back; 3 the third step.
  void PrepareScreenshot(int aIndex);
  // The default template folder: the machine's (the common application data folder +
  // "Typara/template", where an administrator may put a template set of the machine's own) when it
  // holds a template set, else the one installed with the program (<prefix>/share/velmora/template
  // beside its bin/ folder; the build lays the same out in its tree), else the machine's, named in
  // the check's message. Each with a trailing "/".
  static std::string DefaultTemplateFolder();
  static std::string MachineTemplateFolder();
  static std::string InstalledTemplateFolder();

  bool IncludeAllFonts() const { return rbRangeAllFonts->isChecked(); }
  int32_t MaxNoFonts() const;
  bool UseDefaultTemplate() const { return cbUseDefaultTemplate->isChecked(); }
  std::string FolderInput() const { return edFolderInput->text().toStdString(); }
  std::string FolderInputUsed() const { return UseDefaultTemplate() ? DefaultTemplateFolder() : FolderInput(); }
  std::string FolderOutput() const { return edFolderOutput->text().toStdString(); }
  // Every value the generator takes.
  THtmlExportOptions Options() const;

  void btnNextClick();
  void btnBackClick();
  // The check before finishing: empty when it passes, else the message shown.
  std::string CheckFolders() const;
  int Step() const { return Cards->currentIndex(); }

  QStackedWidget* Cards;
  QRadioButton *rbRangeAllFonts, *rbRangeSelectedFonts;
  QCheckBox *cbUseDefaultTemplate, *cbOverwriteFiles, *cbPreviewImageTransparent, *cbOpenMainPage;
  QLineEdit *edFolderInput, *edFolderOutput, *edPreviewImageText;
  QPushButton *btnBrowseInput, *btnBrowseOutput, *btnBack, *btnNext, *btnCancel, *btnHelp;
  QComboBox* cbMaxNoFonts;
  QSpinBox *edPreviewImageDimensionWidth, *edPreviewImageDimensionHeight, *edPreviewImageFontSize,
      *edPreviewImageLeftMargin;
  TColorButton *btnColorF, *btnColorB;

 private:
  void ApplyTemplateRule();
  void ApplyBackgroundRule();
  void Browse(QLineEdit* aEdit);

  TAbstractSettings* fSettings;
};

}  // namespace vm::app
