#pragma once
// The view editor: the user builds a custom view as criteria that all must match. The form turns
// its fields into a view definition text (INI form: a section [fields] with one key per criterion
// and, for a saved view, a section [ident] with the display name) and back, previews the result in
// the font list while the user edits, and saves the view through the font views panel, which
// hands the definition to the service's view compiler.
//
// Width values are the width classes the font database holds (1 ultra-condensed to 9
// ultra-expanded). Texts typed by the user never carry a line break or "[" into the definition.
//
// Main thread only.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>
#include <memory>
#include <string>

#include "app/baseforms/modalform.h"
#include "app/forms/saveview.h"
#include "app/typara/viewgenerator.h"

namespace vm::app {

// The saved views' names for the save dialog, asked of the view generator module.
class TViewGeneratorListSource : public IViewListSource {
 public:
  explicit TViewGeneratorListSource(typara::TTyparaViewGenerator* aViewGen) : fViewGen(aViewGen) {}
  ~TViewGeneratorListSource() override;
  void RequestViewList(uint8_t aSection, const void* aCaller, TViewNamesReady aReady) override;
  void AbortRequests(const void* aCaller) override;

 private:
  void ListReady(typara::TTyparaViewGeneratorReadyParms* aParms, bool& aAccepted);
  typara::TViewGeneratorReadyCallBack Callback() {
    return typara::TViewGeneratorReadyCallBack::Of<&TViewGeneratorListSource::ListReady>(this);
  }
  typara::TTyparaViewGenerator* fViewGen;
  TViewNamesReady fReady;
};

class TViewEditorForm : public TModalForm {
  Q_OBJECT

 public:
  // aViewGenerator and aFontView may be null (a form without the service: no preview, no save).
  TViewEditorForm(typara::TTyparaViewGenerator* aViewGenerator, typara::ICompiledViewTarget* aFontView,
                  QWidget* aParent = nullptr);
  ~TViewEditorForm() override;

  // Fills every field from a definition text and clears the changed state.
  void FromIni(const std::string& aText);
  // The definition of the current fields; aAddIdent adds [ident] with the display name.
  std::string ToIniString(bool aAddIdent) const;
  // The view generator's answer to the source request: the first row's text, or the message
  // "View data not available" and the form stays waiting.
  void SourceReady(typara::TTyparaViewGeneratorReadyParms* aParms, bool& aAccepted);
  typara::TViewGeneratorReadyCallBack SourceCallback() {
    return typara::TViewGeneratorReadyCallBack::Of<&TViewEditorForm::SourceReady>(this);
  }
  void SetWaitState(bool aWait);
  void ClearForm();
  void BeginUpdate() { fUpdating = true; }
  void EndUpdate() { fUpdating = false; }
  void FieldChanged();
  void ShowResults();
  void PrepareScreenshot();
  // Save View, Save As and New View as the toolbar runs them.
  void SaveViewClick();
  void SaveViewAsClick();
  void NewViewClick();
  // Saves under aName (the font views panel compiles it and refreshes the views panel).
  void SaveView(const std::string& aName);
  bool IsDirty() const { return fIsDirty; }
  bool Waiting() const { return !pbLoading->isHidden(); }
  const std::string& EditingView() const { return fEditingView; }
  // Previews shown since creation.
  int32_t Previews() const { return fPreviews; }

  QToolBar* tbEditor;
  QAction *acNewView, *acSaveView, *acSaveViewAs;
  QLabel* lblMatch;
  QComboBox *cmbInstalled, *cmbLoaded, *cmbRegular, *cmbItalic, *cmbClassification, *cmbWeight, *cmbWeightLeft,
      *cmbWeightRight, *cmbWidth, *cmbWidthLeft, *cmbWidthRight, *cmbResAvail, *cmbMono, *cmbSymbol, *cmbColor,
      *cmbVariation, *cmbFeature1, *cmbFeature2, *cmbFeature3;
  QLabel *lblWeightAnd, *lblWidthAnd;
  QLineEdit* edNote;
  QPlainTextEdit* mmoTags;
  QProgressBar* pbLoading;
  QPushButton* btnShowResults;
  QCheckBox* cbAutoUpdate;
  QPushButton* btnClose;

 protected:
  void closeEvent(QCloseEvent* aEvent) override;

 private:
  // Asks to save unsaved changes: false when the user cancelled.
  bool CanClose();
  void UpdateOperator(QComboBox* aOperator, QComboBox* aLeft, QLabel* aAnd, QComboBox* aRight);
  void UpdateActions();

  typara::TTyparaViewGenerator* fViewGenerator;
  typara::ICompiledViewTarget* fFontView;
  std::unique_ptr<TViewGeneratorListSource> fViewList;
  bool fIsDirty = false;
  bool fUpdating = false;
  std::string fEditingView;
  int32_t fPreviews = 0;
};

}  // namespace vm::app
