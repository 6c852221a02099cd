#pragma once
// The colour drop-down button: a swatch of the active colour and a menu with "Default" (the
// default colour), a grid of colours and "More Colors..." (the colour dialog with the custom
// colours every colour dialog of the program shares). OnChange runs after the active colour
// changed, not when a value equal to it is set.
#include <QColor>
#include <QMenu>
#include <QToolButton>
#include <functional>

class QWidgetAction;

namespace vm::app {

class TColorGrid;

class TColorButton : public QToolButton {
  Q_OBJECT

 public:
  explicit TColorButton(QWidget* aParent = nullptr);

  QColor ColorActive() const { return fColorActive; }
  void SetColorActive(const QColor& aValue);
  QColor ColorDefault() const { return fColorDefault; }
  void SetColorDefault(const QColor& aValue);
  // While set (the owner is being loaded), a new active colour updates the menu only.
  void SetLoading(bool aLoading) { fLoading = aLoading; }
  // The swatch's colour: the active colour, or, when disabled, 96/256 of it over 160/256 of aFace.
  static QColor SwatchColor(const QColor& aActive, const QColor& aFace, bool aEnabled);
  // Opens the colour dialog at the active colour; OK makes the chosen colour the active one.
  void MoreColors();

  std::function<void()> OnChange;
  QMenu* pmColor;
  QAction *btnColorDefault, *btnColorMore;
  QWidgetAction* btnColorPalette;
  TColorGrid* fGrid;

 protected:
  void paintEvent(QPaintEvent* aEvent) override;

 private:
  void UpdateDefaultItem();

  QColor fColorDefault = Qt::black;
  QColor fColorActive = Qt::black;
  bool fLoading = false;
};

}  // namespace vm::app
