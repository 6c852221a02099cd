#pragma once
// A combo box whose drop-down list may be wider than the box (DroppedWidth pixels plus a vertical
// scroll bar; 0 keeps the list as wide as the box), and whose text is not left selected when the
// box is entered.
#include <QComboBox>

namespace vm::app {

class TComboBoxAdv : public QComboBox {
  Q_OBJECT

 public:
  explicit TComboBoxAdv(QWidget* aParent = nullptr) : QComboBox(aParent) {}

  int DroppedWidth() const { return fDroppedWidth; }
  void SetDroppedWidth(int aValue);
  // The list's width as it drops down.
  int ListWidth() const;

  void showPopup() override;

 protected:
  void focusInEvent(QFocusEvent* aEvent) override;

 private:
  int fDroppedWidth = 0;
};

}  // namespace vm::app
