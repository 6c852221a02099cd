#pragma once
// Three small dialogs and one function of the panels and the shared module: choosing one of a
// font's file locations, naming the dock layout to save, and the colour dialog whose custom
// colours all colour buttons share for the program's run.
#include <QColor>
#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <string>
#include <vector>

#include "app/baseforms/modalform.h"

namespace vm {
class TFontSummaryResources;
}

namespace vm::app {

// A resource path as listed: the metrics file of a "metrics|outline" pair, else the path whole.
std::string ResourceDisplayPath(const std::string& aPath);

class TFontFileLocationForm : public TModalForm {
  Q_OBJECT

 public:
  explicit TFontFileLocationForm(QWidget* aParent = nullptr);
  // Lists each resource's display path in order and selects the first.
  void FillList(const TFontSummaryResources& aResources);
  const std::string& SelectedPath() const { return fSelectedPath; }

  QListWidget* lbFiles;
  QPushButton* btnOpen;
  QPushButton* btnCancel;

 private:
  void Open();
  std::string fSelectedPath;
};

class TSaveDockLayout : public TModalForm {
  Q_OBJECT

 public:
  // aLayoutNames: the names of the saved layouts (offered in the combo box).
  explicit TSaveDockLayout(const std::vector<std::string>& aLayoutNames, QWidget* aParent = nullptr);
  // The typed or chosen name with every "|" replaced by "-".
  std::string GetLayoutName() const;

  QGroupBox* gbLayoutName;
  QComboBox* cmbLayoutName;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 private:
  void btnOKClick();
};

// Runs aDialog from aColor with the custom colours shared for the run; true on OK, aColor then the
// chosen colour, and the dialog's custom colours become the shared ones.
bool ExecuteColorDialog(QColorDialog& aDialog, QColor& aColor);
// The shared custom colours (empty at start; not stored).
std::vector<QColor>& SharedCustomColors();

}  // namespace vm::app
