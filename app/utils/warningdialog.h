#pragma once
// A modal warning or question with a "Don't show this warning again" box. Callers keep the choice
// in the settings section "warnings" under a key of their own (true: ask): while the key reads
// false they skip the question as answered Yes; after a Yes they store the box's choice.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <cstdint>
#include <string>
#include <utility>

#include "app/baseforms/modalform.h"
#include "common/utils/messagedialog.h"

namespace vm::app {

class TWarningDialog : public TModalForm {
  Q_OBJECT

 public:
  explicit TWarningDialog(QWidget* aParent = nullptr);

  // Message, icon and buttons: Yes and No side by side around the centre, or (without aYesNo) an
  // "OK" button in the centre that answers Yes.
  void Prepare(const std::string& aMessage, TMsgDlgType aDlgType, int32_t aBeepType, bool aYesNo);
  bool ShowAgain() const { return !cbDontShowAgain->isChecked(); }

  std::string MessageString;
  TMsgDlgType DlgType = TMsgDlgType::mtWarning;
  // Negative: no sound when shown.
  int32_t MessageBeepType = -1;

  QLabel* imIcon;
  QLabel* lblMessage;
  QCheckBox* cbDontShowAgain;
  QPushButton* btnYes;
  QPushButton* btnNo;

 protected:
  void showEvent(QShowEvent* aEvent) override;
};

// Shows the dialog modally; gives the modal result (mrYes, mrNo or mrCancel when closed) and
// whether to show it again (the box not ticked).
std::pair<int32_t, bool> ShowWarningDialog(QWidget* aOwner, const std::string& aCaption, const std::string& aMessage,
                                           TMsgDlgType aDlgType, int32_t aBeepType, bool aYesNo);

}  // namespace vm::app
