/*
 * Builds the size box and the colour buttons as children of the caller's widget, ties their
 * signals to the caller's callbacks, and reads from a summary's status whether its font is active.
 */
#include "app/preview/panelbar.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "app/controls/colorbutton.h"
#include "common/tallowmere/summarygenerator/summary.h"

namespace vm::app {

QComboBox* CreateSizeBox(QWidget* aParent, const QString& aToolTip, std::initializer_list<int> aSizes, int aMinimumLength,
                         std::function<void()> aOnSelect) {
  auto* box = new QComboBox(aParent);
  box->setObjectName("cmbPreviewSize");
  box->setEditable(true);
  // An editable combo box completes typed text by default, so typing 1 could turn into a listed
  // 12.
  box->setCompleter(nullptr);
  box->setMaxVisibleItems(20);
  box->setToolTip(aToolTip);
  // A typed size is applied without being added to the list.
  box->setInsertPolicy(QComboBox::NoInsert);
  for (int size : aSizes) box->addItem(QString::number(size));
  // Only digits reach the box (backspace and tab still work).
  box->lineEdit()->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), box));
  box->setMinimumContentsLength(aMinimumLength);
  QObject::connect(box, &QComboBox::textActivated, aParent, [aOnSelect] { aOnSelect(); });
  // The pattern also accepts an empty box, so Enter can call aOnSelect with no number in it. With
  // aParent as context, the connection ends when that widget is destroyed.
  QObject::connect(box->lineEdit(), &QLineEdit::returnPressed, aParent, [aOnSelect] { aOnSelect(); });
  return box;
}

TColorButtons CreateColorButtons(QWidget* aParent, const QString& aForegroundName, const QString& aBackgroundName,
                                 const QColor& aForeground, const QColor& aBackground, std::function<void(bool)> aOnChange) {
  TColorButtons out{new TColorButton(aParent), new TColorButton(aParent)};
  out.Foreground->setObjectName(aForegroundName);
  out.Foreground->setToolTip("Foreground color");
  out.Background->setObjectName(aBackgroundName);
  out.Background->setToolTip("Background color");
  out.Foreground->SetColorDefault(aForeground);
  out.Background->SetColorDefault(aBackground);
  // Assigned after the defaults are set, so setting them cannot reach aOnChange. Each lambda holds
  // its own copy of the callback, which therefore outlives this call.
  out.Foreground->OnChange = [aOnChange] { aOnChange(true); };
  out.Background->OnChange = [aOnChange] { aOnChange(false); };
  return out;
}

bool FontIsActive(const TFontSummary& aSummary) {
  const TFontStatus& status = aSummary.FontStatus();
  return status.Installed || status.Loaded;
}

}  // namespace vm::app
