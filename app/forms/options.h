#pragma once
// The options dialog: every preference of Typara on six pages (appearance, font lists, preview
// texts, text samples, characters, warnings and notifications). It reads every setting when it is
// made and writes them all, inside one update bracket of the settings store, on "Apply" and on
// "OK" (ShowModalEx). The interface language is the one setting that takes effect while the
// dialog is open; Cancel, Escape and closing the window switch back to the language the dialog
// started with (or the one the last "Apply" stored).
//
// Keys (section / key, default): the tables kFontListRows, kWarningRows and kNotificationRows
// below, and
//   appearance/previewquality 0 (0 system default, 1 not antialiased, 2 subpixel, 3 antialiased),
//   appearance/valuesinhex true, startup/showwelcome true, appearance/minimizetotray false,
//   appearance/lang (written only when a language was picked), previews/data2 and samples/data2
//   (Base64 of the lists' stored form; the older "data" keys are read when "data2" is empty and
//   emptied on writing), charactergrid/showcharcodepoint true, showasciichar true,
//   zoompopupmode 0, copycharincludertf true, copycharimagedimensionwidth 400 and ...height 300
//   (0 to 10000), insertcharasplain false; zoompanel/showcharcodepoint, showasciichar and
//   showcharname, all true.
// A stored value out of its range reads as its default.
//
// Main thread only.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/baseforms/modalform.h"
#include "app/typara/previews.h"
#include "app/typara/samples.h"

namespace vm {
class TAbstractSettings;
}

namespace vm::app {

struct TSnippetRec;

enum class TOptionsFormTab : uint8_t {
  ofAppearance = 0,
  ofFontViews = 1,
  ofPreviewTexts = 2,
  ofTextSample = 3,
  ofCharacter = 4,
  ofWarningsAndNotifications = 5
};

// The character grid's zoom popup, stored as its ordinal.
enum class TZoomPopupMode : uint8_t { zpmAlways = 0, zpmNever = 1, zpmHybrid = 2 };

// One check-box row of the font list, warning and notification lists: its stored Boolean.
struct TOptionRow {
  const char* Section;
  const char* Key;
  bool Default;
  const char* Caption;
};
extern const TOptionRow kFontListRows[7];
extern const TOptionRow kWarningRows[10];
extern const TOptionRow kNotificationRows[2];

class TOptionsForm : public TModalForm {
  Q_OBJECT

 public:
  static constexpr int32_t kHelpContext = 191;
  static constexpr int kMaxTitleLength = 100;
  static constexpr int kMaxImageDimension = 10000;

  // Reads every setting (FormCreate).
  explicit TOptionsForm(TAbstractSettings& aSettings, QWidget* aParent = nullptr);
  ~TOptionsForm() override;

  // Opens the dialog on aTab, modal; on OK writes every setting, otherwise returns to the
  // language it started with. The dialog's result.
  static int32_t ShowModalEx(TOptionsFormTab aTab, TAbstractSettings& aSettings, QWidget* aOwner = nullptr);

  void SelectTab(TOptionsFormTab aTab);
  TOptionsFormTab CurrentTab() const;
  // Writes every setting now ("Apply" and "OK").
  void SaveSettings();
  // The language to return to when the dialog is not confirmed.
  const std::string& OriginalLanguage() const { return fLangOrg; }
  // Loading and saving the selected sample's text (the handlers of "Load..." and "Save..." after
  // their file dialogs); false when the file could not be read or written (the error was shown).
  bool LoadSampleText(const std::string& aFileName);
  bool SaveSampleText(const std::string& aFileName);
  const typara::TPreviewList& Previews() const { return *vPreviews; }
  const typara::TSampleList& Samples() const { return *vSamples; }

  QTabWidget* pcOptions;
  QWidget *tsAppearance, *tsFontViews, *tsPreviewTexts, *tsTextSamples, *tsCharacter, *tsWarnings;
  // Appearance.
  QGroupBox *gbFontDisplay, *gbValueFormatting, *gbStartClose, *gbInterface;
  QLabel *lblPreviewQuality, *lblValueFormatting, *lblLanguage;
  QComboBox *cmbPreviewQuality, *cmbValueFormatting, *cbLanguage;
  QCheckBox *cbShowWelcome, *cbMinimizeToTray;
  // Font lists.
  QListWidget* lvFontViews;
  // Preview texts.
  QListWidget* vtPreviewText;
  QLabel *lblPreviewTitle, *lblPreviewText;
  QLineEdit *edPreviewTitle, *edPreviewText;
  QPushButton *btnAddPreviewText, *btnPreviewsDelete, *btnPreviewTextsReset, *btnPreviewsMoveUp, *btnPreviewsMoveDown;
  // Text samples.
  QListWidget* vtTextSamples;
  QLabel *lblTextSamples, *lblTextSampleTitle, *lblTextSample;
  QLineEdit* edTextSampleTitle;
  QPlainTextEdit* mmTextSample;
  QPushButton *btnSamplesAdd, *btnSamplesDelete, *btnSamplesLoad, *btnSamplesSave, *btnSamplesReset,
      *btnSamplesMoveUp, *btnSamplesMoveDown;
  // Characters.
  QGroupBox *gbCharacterGrid, *gbZoom, *gbCopyToClipboard, *gbCopyAsImage, *gbInsert;
  QCheckBox *cbCharacterGridShowCharacterCodePoint, *cbCharacterGridShowASCIICharacter;
  QLabel* lblZoomPopupMode;
  QComboBox* cbZoomPopupMode;
  QRadioButton *cbCharacterCopyRTF, *cbCharacterCopyPlain;
  QLabel *lblImageWidth, *lblImageHeight;
  QSpinBox *edCharacterImageDimensionWidth, *edCharacterImageDimensionHeight;
  QRadioButton *cbCharacterInsertPlain, *cbCharacterInsertRTF;
  QCheckBox *cbZoomPaneShowCharacterCodePoint, *cbZoomPaneShowASCIICharacter, *cbZoomPaneShowCharacterName;
  // Warnings and notifications.
  QGroupBox *gbWarnings, *gbNotifications;
  QListWidget *lvWarnings, *lvNotifications;
  // Bottom row.
  QPushButton *btnApply, *btnOk, *btnCancel, *btnHelp;

 private:
  // One page of named texts (the presets or the samples) and its controls.
  struct TTextListPage {
    typara::TTextPresetList* List;
    QListWidget* View;
    QLineEdit* Title;
    QPushButton* Delete;
    const TSnippetRec* NewTitle;
    const TSnippetRec* ResetQuestion;
    std::function<QString()> Text;
    std::function<void(const QString&)> SetText;
  };

  void CreateAppearancePage();
  void CreateFontViewsPage();
  void CreatePreviewTextsPage();
  void CreateTextSamplesPage();
  void CreateCharacterPage();
  void CreateWarningsPage();
  void LoadSettings();
  void FillLanguages();
  void cbLanguageChange();
  void btnHelpClick();
  void btnSamplesLoadClick();
  void btnSamplesSaveClick();
  void UpdateUI();

  // The handlers both text pages share.
  void FillTextList(TTextListPage& aPage);
  void TextListChange(TTextListPage& aPage);
  void TitleChange(TTextListPage& aPage);
  void TextChange(TTextListPage& aPage);
  void AddText(TTextListPage& aPage);
  void DeleteText(TTextListPage& aPage);
  void ResetTexts(TTextListPage& aPage);
  int SelectedRow(const TTextListPage& aPage) const;

  TAbstractSettings& fSettings;
  std::unique_ptr<typara::TPreviewList> vPreviews;
  std::unique_ptr<typara::TSampleList> vSamples;
  TTextListPage fPreviewPage{};
  TTextListPage fSamplePage{};
  std::string fLangOrg;
  std::string fLangNew;
  std::string fSampleFolder;  // where the last sample text file was loaded or saved
  bool fFilling = false;      // the edit boxes are being filled from the list
};

}  // namespace vm::app
