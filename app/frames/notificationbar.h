#pragma once
// The notification bar: the strip, centred just below the main window's top toolbar, that shows
// the one notification the notification manager makes active: a highlight line, the icon of the
// notification's style, the word-wrapped message, up to three push buttons and a close button.
// Every click goes back to the manager (which runs the notification's handler and closes it or
// keeps it); queueing and dismissal are the manager's.
//
// Either the bar floats over the window (it is in no layout), following the window's resizes
// through an event filter, so the window keeps its own resize handling; or, made without a dock
// control, it sits in its host's layout, as wide as the layout makes it and as high as its message
// needs, and covers nothing. Sizes are Qt's logical pixels, which are the 96-ppi units of the
// design; Qt scales them to the screen.
//
// Main thread only.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include "app/baseforms/vmbase.h"
#include "app/utils/appnotifications.h"

namespace vm::app {

class TAppNotificationBar : public TVMBaseFrame {
  Q_OBJECT

 public:
  static constexpr int kMargin = 6;
  static constexpr int kMinTextHeight = 30;
  static constexpr int kMinButtonWidth = 72;
  static constexpr int kIconBase = 116;
  // In a layout: the message is at least this many average characters wide, and at most this
  // many lines high (the rest elided; the whole message is the tooltip).
  static constexpr int kMinTextChars = 24;
  static constexpr int kMaxLines = 4;

  // aForm hosts the bar (its parent); the bar is placed below aDockBelow, or with no aDockBelow
  // by the layout aForm puts it in.
  TAppNotificationBar(QWidget* aForm, QWidget* aDockBelow);
  bool InLayout() const { return fInLayout; }

  // Shows aNotification (null hides the bar).
  void SetActiveNotification(TAppNotification* aNotification);
  TAppNotification* Active() const { return fActive; }
  // After a theme switch: the highlight goes off.
  void StyleChanged() { SetHighlight(false); }
  bool Hot() const { return fHot; }
  // Places the bar under the dock control and lays it out (nothing while hidden).
  void FormResize();
  // The click on the bar's surface: the manager hears nbBar when the notification's buttons
  // hold it, or hold nbDefault while raw events are off.
  void SurfaceClick();
  // Whether a surface click reports anything for aNotification.
  static bool SurfaceClickable(const TAppNotification& aNotification);

  QFrame* shapeHighlightbar;
  QLabel* imgIcon;
  QLabel* lblMessage;
  QPushButton *btnDefault, *btnSettings, *btnCancel;
  QToolButton* sbBarClose;

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;
  void paintEvent(QPaintEvent* aEvent) override;
  void mousePressEvent(QMouseEvent* aEvent) override;
  void mouseReleaseEvent(QMouseEvent* aEvent) override;
  void enterEvent(QEnterEvent* aEvent) override;
  void leaveEvent(QEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;
  void resizeEvent(QResizeEvent* aEvent) override;

 private:
  void Click(TAppNotificationButton aButton);
  void LayOut();
  void UpdateIcon();
  void SetHighlight(bool aHot);

  QWidget* fForm;
  QPointer<QWidget> fDockControl;
  bool fInLayout;
  TAppNotification* fActive = nullptr;
  QColor fBarColor;
  bool fMouseIsDown = false;
  bool fHot = false;
};

}  // namespace vm::app
