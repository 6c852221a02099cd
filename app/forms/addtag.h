#pragma once
// The small dialog that asks for a new tag's name. OK closes it only when the caller's name check
// accepts the trimmed name (the check shows its own message).
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "app/baseforms/modalform.h"
#include "app/forms/renametag.h"

namespace vm::app {

class TAddTagForm : public TModalForm {
  Q_OBJECT

 public:
  explicit TAddTagForm(QWidget* aParent = nullptr);
  void Initialize() {}
  void Finalize() {}
  // The name typed, trimmed.
  std::string TagName() const;

  TValidateMethod IsValidNameCheck;
  QLabel* lblGroupName;
  QLineEdit* edTag;
  QPushButton *btnOk, *btnCancel;

 private:
  void btnOkClick();
};

}  // namespace vm::app
