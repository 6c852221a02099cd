#pragma once
// Typara's themes: the theme indexes of the setting "gui"/"theme" (3 Auto, 4 Light, 5 Polar Dark,
// 6 Dark, 7 System), the internal palette id each one stands for, the palettes themselves, and the
// desktop's colour-scheme preference that Auto follows. The preference is the desktop portal's
// setting "org.freedesktop.appearance"/"color-scheme" on the session bus (1 = prefer dark); with
// no portal the desktop counts as light.
//
// Main thread only.
#include <QDBusConnection>
#include <QObject>
#include <QPalette>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class QDBusVariant;

namespace vm::app {

enum TThemeIndex : int32_t { tiAuto = 3, tiLight = 4, tiPolarDark = 5, tiDark = 6, tiSystem = 7 };

// The palette id of a theme: "light", "polar-dark", "dark" or "system"; Auto gives "polar-dark"
// when the desktop prefers dark, else "light"; any other index "light".
std::string ThemePaletteId(int32_t aIndex, bool aDesktopPrefersDark);
// The palette of an id; "system" is the platform style's own palette, unknown ids are light.
QPalette ThemePalette(const std::string& aPaletteId);

// The desktop's colour-scheme preference, read once and followed while the program runs.
class TDesktopColorScheme : public QObject {
  Q_OBJECT

 public:
  // Reads and follows the preference on aBus (the session bus by default).
  explicit TDesktopColorScheme(QObject* aParent = nullptr, QDBusConnection aBus = QDBusConnection::sessionBus());
  // Starts reading the session bus's preference on a thread of its own (once the application object
  // exists), so that the program's start goes on meanwhile: the next scheme made on the session bus
  // takes that answer, waiting only for what is left of the read, instead of asking again.
  static void ReadAhead();
  bool PrefersDark() const { return fPrefersDark; }
  // Called after the preference has changed.
  std::function<void()> OnChange;

 private slots:
  void SettingChanged(const QString& aNamespace, const QString& aKey, const QDBusVariant& aValue);

 private:
  bool fPrefersDark = false;
};

}  // namespace vm::app
