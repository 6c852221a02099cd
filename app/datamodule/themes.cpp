/*
 * Turns a theme index into a palette id and the id into a QPalette, and tracks whether the desktop
 * prefers dark colours. The preference comes from a blocking D-Bus read, made in the constructor
 * or started earlier on another thread and handed over through a shared future. After that, change
 * signals keep it current.
 */
#include "app/datamodule/themes.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QStyle>
#include <future>

namespace vm::app {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr int kPortalTimeoutMs = 1000;

// The value of a portal answer, which may come wrapped in one or two variants.
uint32_t SchemeOf(QVariant aValue) {
  // The bound stops the unwrapping of a deeply nested value. Whatever is then not a number counts
  // as 0, which differs from the dark value 1.
  for (int i = 0; i < 3 && aValue.canConvert<QDBusVariant>(); ++i) aValue = aValue.value<QDBusVariant>().variant();
  bool ok = false;
  const uint32_t scheme = aValue.toUInt(&ok);
  return ok ? scheme : 0;
}

bool ReadPrefersDark(QDBusConnection& bus) {
  if (!bus.isConnected()) return false;
  // An error or an empty reply to the first method leads to the second; a usable reply settles the
  // question even if it says not dark. Each call has its own 1000 ms limit, so two unanswered
  // calls can hold the thread for about two seconds.
  for (const char* method : {"ReadOne", "Read"}) {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, method);
    call << QString(kAppearance) << QString(kColorScheme);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
      return SchemeOf(reply.arguments().first()) == 1;
  }
  return false;
}

// The session bus's preference read ahead, until a scheme takes it (main thread).
std::future<bool> gReadAhead;

QPalette MakePalette(QColor aWindow, QColor aBase, QColor aText, QColor aButton, QColor aHighlight, QColor aDisabled) {
  // This constructor computes further roles, such as Light and Mid, from the two colours; those
  // not set below keep these values.
  QPalette p(aButton, aWindow);
  p.setColor(QPalette::Window, aWindow);
  p.setColor(QPalette::WindowText, aText);
  p.setColor(QPalette::Base, aBase);
  p.setColor(QPalette::AlternateBase, aWindow);
  p.setColor(QPalette::Text, aText);
  p.setColor(QPalette::Button, aButton);
  p.setColor(QPalette::ButtonText, aText);
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::Highlight, aHighlight);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, aBase);
  p.setColor(QPalette::ToolTipText, aText);
  p.setColor(QPalette::PlaceholderText, aDisabled);
  // On a dark window the link is brightened, otherwise it equals the highlight: window (32, 32,
  // 32) has lightness 32 and gets 150, while (243, 243, 243) gets 100, which changes nothing.
  p.setColor(QPalette::Link, aHighlight.lighter(aWindow.lightness() < 128 ? 150 : 100));
  // setColor without a group writes all groups, so the disabled colours must come after the calls
  // above or they would be overwritten.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, aDisabled);
  return p;
}

}  // namespace

std::string ThemePaletteId(int32_t aIndex, bool aDesktopPrefersDark) {
  switch (aIndex) {
    case tiAuto: return aDesktopPrefersDark ? "polar-dark" : "light";
    case tiPolarDark: return "polar-dark";
    case tiDark: return "dark";
    case tiSystem: return "system";
    default: return "light";
  }
}

QPalette ThemePalette(const std::string& aPaletteId) {
  if (aPaletteId == "system") return QApplication::style()->standardPalette();
  if (aPaletteId == "polar-dark")
    return MakePalette(QColor(36, 41, 51), QColor(46, 52, 64), QColor(229, 233, 240), QColor(59, 66, 82),
                       QColor(94, 129, 172), QColor(118, 128, 146));
  if (aPaletteId == "dark")
    return MakePalette(QColor(32, 32, 32), QColor(43, 43, 43), QColor(240, 240, 240), QColor(55, 55, 55),
                       QColor(0, 103, 192), QColor(125, 125, 125));
  return MakePalette(QColor(243, 243, 243), QColor(255, 255, 255), QColor(27, 27, 27), QColor(251, 251, 251),
                     QColor(0, 95, 184), QColor(150, 150, 150));
}

TDesktopColorScheme::TDesktopColorScheme(QObject* aParent, QDBusConnection aBus)
    : QObject(aParent) {
  qRegisterMetaType<QDBusVariant>();
  // get() empties the future, so a single scheme uses the early answer and a later one reads for
  // itself. A scheme on another bus leaves it untouched.
  const bool readAhead = gReadAhead.valid() && aBus.name() == QDBusConnection::sessionBus().name();
  fPrefersDark = readAhead ? gReadAhead.get() : ReadPrefersDark(aBus);
  QDBusConnection& bus = aBus;
  if (bus.isConnected())
    bus.connect(kPortalService, kPortalPath, kPortalSettings, "SettingChanged", this,
                SLOT(SettingChanged(QString, QString, QDBusVariant)));
}

void TDesktopColorScheme::ReadAhead() {
  // Replacing a pending future from std::async would block until its thread had finished.
  if (gReadAhead.valid()) return;
  gReadAhead = std::async(std::launch::async, [] {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return ReadPrefersDark(bus);
  });
}

void TDesktopColorScheme::SettingChanged(const QString& aNamespace, const QString& aKey, const QDBusVariant& aValue) {
  if (aNamespace != kAppearance || aKey != kColorScheme) return;
  const bool dark = SchemeOf(aValue.variant()) == 1;
  // Only a switch between dark and not dark counts: going from 0 to 2 notifies nobody. The field
  // is set before OnChange runs, so the callback reads the new value.
  if (dark == fPrefersDark) return;
  fPrefersDark = dark;
  if (OnChange) OnChange();
}

}  // namespace vm::app
