#pragma once
// The "Delete Fonts" dialog: how the fonts selected in the font list go, by what the list shows. A
// view offers only the deletion from every location and the library; a keep-in-sync folder adds
// the deletion from that folder (and its sub folders when shown recursively); a virtual group adds
// the removal from the group (and its sub groups). The last choice per kind is kept in
// "removefonts"/"lastopt2view", "lastopt2kis" and "lastopt2group" (0, 1, 2: first, second, third).
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <cstdint>

#include "app/baseforms/modalform.h"
#include "app/typara/clipboard.h"
#include "clientlib/glintapi/fontoperator.h"
#include "common/utils/settings.h"

namespace vm::app {

enum class TRemoveFontStyle : uint8_t { rfsCustom = 0, rfsView = 1, rfsKIS = 2, rfsGroup = 3 };

class TRemoveFontsForm : public TModalForm {
  Q_OBJECT

 public:
  static constexpr int32_t kHelpContext = 256;

  // aSettings may be null (nothing is read or stored then).
  explicit TRemoveFontsForm(TAbstractSettings* aSettings, QWidget* aParent = nullptr);

  // Prepares the options for the group the font list shows and selects the last choice.
  void Initialize(const typara::TGroupViewData& aGroupData);
  // The operation of the selected option: foDeleteFromAll; foDeleteSelRes(Rec); foRemoveFromGroup(Rec).
  TFontOperation GetSelectedOP() const;
  // Stores the selected option under the key of the dialog's kind.
  void Finalize();
  void PrepareScreenshot() { btnOK->setFocus(); }
  TRemoveFontStyle Style() const { return fStyle; }

  QGroupBox* gbDeleteOptions;
  QRadioButton* rbDelOptionDeleteFull;
  QLabel* lblDelOptionDeleteFull;
  QRadioButton* rbDelOptionDeleteSelectedFS;
  QLabel* lblDelOptionDeleteSelectedFS;
  QRadioButton* rbDelOptionDeleteFromGroup;
  QLabel* lblDelOptionDeleteFromGroup;
  QLabel* lblNote;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  QPushButton* btnHelp;

 private:
  const char* SettingsKey() const;

  TAbstractSettings* fSettings;
  typara::TGroupViewData fGroupData;
  TRemoveFontStyle fStyle = TRemoveFontStyle::rfsCustom;
};

}  // namespace vm::app
