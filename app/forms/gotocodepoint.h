#pragma once
// The small dialog that asks for one code point, typed as a number (decimal; "U+", "$" or "0x"
// hexadecimal, or hexadecimal digits with a letter) or as the character itself. OK closes it only
// once the text gives a code point; otherwise the dialog says which forms it takes.
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/baseforms/modalform.h"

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
  QLabel* lblProblem;  // why OK did not close the dialog; hidden until then
  QLineEdit* edCodepoint;
  QPushButton *btnOk, *btnCancel;
};

}  // namespace vm::app
