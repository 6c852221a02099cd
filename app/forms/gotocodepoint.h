#pragma once
// The small dialog that asks for one code point, typed as a number (decimal, "$" or "0x"
// hexadecimal) or as the character itself. OK closes it only once the text gives a code point.
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/forms/modalform.h"

namespace vm::app {

class TGoToCodepointForm : public TModalForm {
  Q_OBJECT

 public:
  explicit TGoToCodepointForm(QWidget* aParent = nullptr);
  void Initialize() {}
  void Finalize() {}
  // The code point entered (see CodepointFromText), or -1.
  int32_t Codepoint() const;
  void btnOkClick();

  QFrame* Panel1;
  QLabel* lblGroupName;
  QLineEdit* edCodepoint;
  QPushButton *btnOk, *btnCancel;
};

}  // namespace vm::app
