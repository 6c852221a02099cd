#pragma once
// The caption-bar controls the preview panels share: the editable size box that takes digits
// only and applies its text on Enter or a chosen item, and the foreground and background colour
// buttons with their defaults; and whether the selected font is active for other programs.
#include <QColor>
#include <QString>
#include <functional>
#include <initializer_list>

class QComboBox;
class QWidget;

namespace vm {
class TFontSummary;
}

namespace vm::app {

class TColorButton;

QComboBox* CreateSizeBox(QWidget* aParent, const QString& aToolTip, std::initializer_list<int> aSizes, int aMinimumLength,
                         std::function<void()> aOnSelect);

struct TColorButtons {
  TColorButton* Foreground;
  TColorButton* Background;
};
// aOnChange(true) for the foreground button, (false) for the background one.
TColorButtons CreateColorButtons(QWidget* aParent, const QString& aForegroundName, const QString& aBackgroundName,
                                 const QColor& aForeground, const QColor& aBackground, std::function<void(bool)> aOnChange);

// The summary's font is installed or loaded, so other programs show characters copied in it (the
// question before copying is asked for any other font).
bool FontIsActive(const TFontSummary& aSummary);

}  // namespace vm::app
