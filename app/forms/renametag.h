#pragma once
// The dialog that asks for a new name of a named item: the tag manager renames tags with it, the
// views panel custom views. The caller supplies the current name, the word for the kind of item
// and the check that decides whether a new name is acceptable (it shows its own message).
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <string>

#include "app/baseforms/modalform.h"

namespace vm::app {

// Takes a proposed name (trimmed) and says whether it is acceptable.
using TValidateMethod = std::function<bool(const std::string& aName)>;

class TRenameTagForm : public TModalForm {
  Q_OBJECT

 public:
  explicit TRenameTagForm(QWidget* aParent = nullptr);

  // Puts aValue into the edit, all selected; captions "Rename " + aCaption and
  // "New " + aCaption + " Name" ("Tag", "View").
  void Initialize(const std::string& aValue, const std::string& aCaption);
  void Finalize() {}
  TValidateMethod IsValidNameCheck;
  // The name as the user left it, trimmed.
  std::string NewName() const;

  QGroupBox* gbNewTagName;
  QLineEdit* edTag;
  QPushButton* btnOk;
  QPushButton* btnNo;

 private:
  void btnOkClick();

  std::string fInitialTag;
};

}  // namespace vm::app
