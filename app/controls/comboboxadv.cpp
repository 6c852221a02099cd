#include "app/controls/comboboxadv.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QStyle>
#include <QTimer>

namespace vm::app {

void TComboBoxAdv::SetDroppedWidth(int aValue) { fDroppedWidth = aValue; }

int TComboBoxAdv::ListWidth() const {
  if (fDroppedWidth <= 0) return width();
  return std::max(width(), fDroppedWidth + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
}

void TComboBoxAdv::showPopup() {
  view()->setMinimumWidth(fDroppedWidth > 0 ? ListWidth() : 0);
  QComboBox::showPopup();
}

void TComboBoxAdv::focusInEvent(QFocusEvent* aEvent) {
  QComboBox::focusInEvent(aEvent);
  if (QLineEdit* edit = lineEdit()) {
    // After the focus handling has selected the text: the caret at the start, nothing selected.
    QTimer::singleShot(0, edit, [edit] {
      edit->deselect();
      edit->setCursorPosition(0);
    });
  }
}

}  // namespace vm::app
