/*
 * Shows one notification at a time in a strip that floats over its form or sits in a layout, and
 * hands clicks back to the notification's manager. SetActiveNotification is the way in: it stores
 * the pointer, sets icon and colours, and has LayOut derive text, buttons and height from the
 * current width. Later layout passes come from the form's events through eventFilter and
 * FormResize, or from the bar's own resizeEvent when it is in a layout. fActive is the state they
 * share: while it is null, clicks and layout do nothing.
 */
#include "app/frames/notificationbar.h"

#include <QEnterEvent>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/Ncl/languagehandlers.h"
#include "app/baseforms/resources.h"

namespace vm::app {

namespace {

// The design colour of the bar; a bar still in it gets the hot highlight when it is activated.
const QColor kDesignColor(255, 255, 206);

// The style's highlight colour as a bar colour: a tint of it over the window colour, so that the
// window text on it stays readable in light and dark themes alike.
QColor HighlightTint(const QPalette& aPalette) {
  const QColor h = aPalette.color(QPalette::Highlight), w = aPalette.color(QPalette::Window);
  // The weights add up to 100, so a channel stays within 0 to 255. A highlight red of 0 over a
  // window red of 240 gives 18720 / 100 = 187.
  const auto mix = [](int a, int b) { return (a * 22 + b * 78) / 100; };
  return QColor(mix(h.red(), w.red()), mix(h.green(), w.green()), mix(h.blue(), w.blue()));
}

}  // namespace

TAppNotificationBar::TAppNotificationBar(QWidget* aForm, QWidget* aDockBelow)
    : TVMBaseFrame(aForm), fForm(aForm), fDockControl(aDockBelow), fInLayout(aDockBelow == nullptr), fBarColor(kDesignColor) {
  setObjectName("fNotificationBar");
  setAutoFillBackground(true);
  setCursor(Qt::PointingHandCursor);
  resize(751, 70);
  shapeHighlightbar = new QFrame(this);
  shapeHighlightbar->setObjectName("shapeHighlightbar");
  shapeHighlightbar->setAutoFillBackground(true);
  shapeHighlightbar->setGeometry(2, 2, 747, 7);
  imgIcon = new QLabel(this);
  imgIcon->setObjectName("imgIcon");
  imgIcon->setGeometry(8, 28, 24, 24);
  lblMessage = new QLabel("Application notification", this);
  lblMessage->setObjectName("lblMessage");
  lblMessage->setWordWrap(true);
  lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Plain text keeps markup in a message visible as typed instead of letting the label interpret
  // it.
  lblMessage->setTextFormat(Qt::PlainText);
  lblMessage->setGeometry(40, 12, 330, 53);
  // The message in the system's message font, one point larger.
  QFont message = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  message.setPointSizeF(message.pointSizeF() + 1);
  lblMessage->setFont(message);
  const auto button = [this](const char* aName, const char* aCaption) {
    auto* b = new QPushButton(aCaption, this);
    b->setObjectName(aName);
    b->resize(111, 25);
    b->setCursor(Qt::ArrowCursor);
    return b;
  };
  btnDefault = button("btnDefault", "Default");
  QFont bold = btnDefault->font();
  bold.setBold(true);
  btnDefault->setFont(bold);
  btnSettings = button("btnSettings", "Settings");
  btnCancel = button("btnCancel", "Cancel");
  sbBarClose = new QToolButton(this);
  sbBarClose->setObjectName("sbBarClose");
  sbBarClose->setText("X");
  sbBarClose->setAutoRaise(true);
  sbBarClose->setCursor(Qt::ArrowCursor);
  QFont closeFont = sbBarClose->font();
  closeFont.setBold(true);
  sbBarClose->setFont(closeFont);
  sbBarClose->setGeometry(723, 10, 23, 22);
  // Presses on the line, the icon and the message must reach the bar itself, because they count as
  // clicks on its surface. The buttons keep their own mouse events.
  for (QWidget* w : std::initializer_list<QWidget*>{shapeHighlightbar, imgIcon, lblMessage})
    w->setAttribute(Qt::WA_TransparentForMouseEvents);

  connect(btnDefault, &QPushButton::clicked, this, [this] { Click(TAppNotificationButton::nbDefault); });
  connect(btnSettings, &QPushButton::clicked, this, [this] { Click(TAppNotificationButton::nbSettings); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { Click(TAppNotificationButton::nbCancel); });
  connect(sbBarClose, &QToolButton::clicked, this, [this] { Click(TAppNotificationButton::nbClose); });
  if (fForm) fForm->installEventFilter(this);
  hide();
}

// The bar keeps the bare pointer and does not own it, so the caller must pass null or another
// notification before this one is destroyed.
void TAppNotificationBar::SetActiveNotification(TAppNotification* aNotification) {
  fActive = aNotification;
  if (aNotification == nullptr) {
    hide();
    return;
  }
  UpdateIcon();
  // fBarColor holds the design colour until SetHighlight first replaces it with the tint, so this
  // test depends on whether the bar has been coloured before.
  SetHighlight(fBarColor == kDesignColor);
  // Laying out before show keeps the previous notification's text and buttons from appearing.
  // FormResize has to follow show, as it returns at once while the bar is hidden.
  LayOut();
  show();
  raise();
  FormResize();
}

// The manager may close the notification during this call, so code added after it must not rely on
// fActive still being the same.
void TAppNotificationBar::Click(TAppNotificationButton aButton) {
  if (fActive) fActive->Manager().NotificationClicked(fActive, aButton);
}

// With nbDefault and nbCancel and raw events off the surface is clickable, but SurfaceClick still
// reports nbBar, not nbDefault.
bool TAppNotificationBar::SurfaceClickable(const TAppNotification& aNotification) {
  return aNotification.fButtons.Has(TAppNotificationButton::nbBar) ||
         (aNotification.fButtons.Has(TAppNotificationButton::nbDefault) && !aNotification.fRawEvent);
}

void TAppNotificationBar::SurfaceClick() {
  if (fActive && SurfaceClickable(*fActive)) Click(TAppNotificationButton::nbBar);
}

// The background tint is the same hot or not; the thin line at the top alone shows the difference,
// Light when hot and Button otherwise. Colours are read afresh from the form's palette, so calling
// this again with the same state is enough to follow a palette change.
void TAppNotificationBar::SetHighlight(bool aHot) {
  fHot = aHot;
  const QPalette style = fForm ? fForm->palette() : QPalette();
  fBarColor = HighlightTint(style);
  QPalette bar = palette();
  bar.setColor(QPalette::Window, fBarColor);
  bar.setColor(QPalette::WindowText, style.color(QPalette::WindowText));
  setPalette(bar);
  QPalette line = shapeHighlightbar->palette();
  line.setColor(QPalette::Window, style.color(aHot ? QPalette::Light : QPalette::Button));
  shapeHighlightbar->setPalette(line);
  update();
}

void TAppNotificationBar::UpdateIcon() {
  if (fActive == nullptr || ResourceModule == nullptr) return;
  const int scale = ScalePercentage(this);
  // Styles 0 to 3 map to icons 116 to 119; a higher style shares 119.
  const int index = kIconBase + std::min(static_cast<int>(fActive->fStyle), 3);
  imgIcon->setPixmap(ResourceModule->GetScaledIcons(scale, false).ScaledPixmap(index, scale));
}

void TAppNotificationBar::FormResize() {
  if (isHidden() || fForm == nullptr) return;
  if (fInLayout) {
    LayOut();
    return;
  }
  // The dock control's lower edge is mapped into form coordinates, since it need not be a direct
  // child of the form. fDockControl turns null if that widget is destroyed, and the bar then goes
  // to the top edge.
  const int top = fDockControl ? fDockControl->mapTo(fForm, QPoint(0, fDockControl->height())).y() : 0;
  const int formWidth = fForm->width();
  // The two cases meet at 1380, where 1380 - 180 is 1200. A form 1000 wide, with contents as wide,
  // gets a bar of 820 starting at 90.
  const int width = formWidth < 1380 ? formWidth - 180 : 1200;
  setGeometry((fForm->contentsRect().width() - width) / 2, top, std::max(width, 1), height());
  LayOut();
}

// Goes from the current width to the height, so it must be run again after a width change. In a
// layout, setting the height can raise resizeEvent and a nested call; that settles because the
// same width and text give the same height.
void TAppNotificationBar::LayOut() {
  if (fActive == nullptr) return;
  const TAppNotification& n = *fActive;
  const QFontMetrics metrics = lblMessage->fontMetrics();
  const int closeRoom = n.fButtons.Has(TAppNotificationButton::nbClose) ? kMargin + sbBarClose->width() : 0;
  if (closeRoom > 0) {
    sbBarClose->move(width() - 5 - sbBarClose->width(), 10);
    sbBarClose->show();
  } else {
    sbBarClose->hide();
  }
  // The push buttons, right to left, and the room they take.
  std::vector<std::pair<QPushButton*, int>> buttons;
  int buttonsRoom = 0;
  const auto measure = [&](QPushButton* aButton, TAppNotificationButton aCode, const std::string& aText) {
    if (!n.fButtons.Has(aCode)) {
      aButton->hide();
      return;
    }
    aButton->setText(ToQ(aText));
    // The text is set first because its width decides the button's: a caption of 90 pixels gives
    // 106, one of 40 gives 56 and is raised to 72.
    const int w = std::max(kMinButtonWidth, aButton->fontMetrics().horizontalAdvance(aButton->text()) + 16);
    buttons.emplace_back(aButton, w);
    buttonsRoom += kMargin + w;
  };
  measure(btnCancel, TAppNotificationButton::nbCancel, n.fCancelText);
  measure(btnSettings, TAppNotificationButton::nbSettings, n.fSettingText);
  measure(btnDefault, TAppNotificationButton::nbDefault, n.fDefaultText);
  // In a layout the bar never gets so narrow that the message wraps into a column of letters.
  const int minText = kMinTextChars * metrics.averageCharWidth();
  if (fInLayout) setMinimumWidth(lblMessage->x() + minText + kMargin + closeRoom);
  // Too narrow for the message beside the buttons: they go in a row below it.
  const int besideWidth = width() - kMargin - closeRoom - buttonsRoom - lblMessage->x();
  const bool below = !buttons.empty() && besideWidth < minText;
  const int textWidth = std::max(1, below ? width() - kMargin - closeRoom - lblMessage->x() : besideWidth);
  // At most kMaxLines lines of the message; the rest elided, the whole of it in the tooltip.
  const QString full = ToQ(n.fMessage);
  QString shown = full;
  QTextLayout layout(full, lblMessage->font());
  QTextOption wrap;
  wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(wrap);
  layout.beginLayout();
  int lines = 0, lastStart = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(textWidth);
    // Remembers where the last permitted line starts while the loop goes on counting, so the total
    // tells afterwards whether anything has to be cut.
    if (++lines == kMaxLines) lastStart = line.textStart();
  }
  layout.endLayout();
  if (lines > kMaxLines)
    shown = full.left(lastStart) + metrics.elidedText(full.mid(lastStart).simplified(), Qt::ElideRight, textWidth);
  lblMessage->setText(shown);
  lblMessage->setToolTip(shown == full ? QString() : full);
  const QRect measured = metrics.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, shown);
  const int h = std::max(kMinTextHeight, measured.height());
  const int buttonHeight = btnCancel->height();
  // A minimum text height of 30 gives 30 + 12 + 10 = 52, and a row of buttons 25 high below it
  // makes that 83.
  const int barHeight = h + 2 * kMargin + 10 + (below ? buttonHeight + kMargin : 0);
  if (fInLayout) setFixedHeight(barHeight);
  else resize(width(), barHeight);
  lblMessage->setGeometry(lblMessage->x(), lblMessage->y(), textWidth, h + 2);
  // In a row of their own the buttons may use the space under the close button, which stays in the
  // top corner; beside the message they must leave room for it.
  int right = below ? kMargin : kMargin + closeRoom;
  for (const auto& [button, w] : buttons) {
    button->setGeometry(width() - right - w, height() - buttonHeight - kMargin, w, buttonHeight);
    right += kMargin + w;
    button->show();
  }
  shapeHighlightbar->setGeometry(2, 2, width() - 4, 7);
  // The icon centred on the message (at the design's own height, 70, that is its place at 28).
  imgIcon->move(imgIcon->x(), std::max(9, lblMessage->y() + (lblMessage->height() - imgIcon->height()) / 2));
}

bool TAppNotificationBar::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aWatched == fForm && (aEvent->type() == QEvent::Resize || aEvent->type() == QEvent::LayoutRequest)) FormResize();
  // Passing fHot back keeps the highlight state and renews just the colours.
  if (aWatched == fForm && aEvent->type() == QEvent::PaletteChange && fActive) SetHighlight(fHot);
  return TVMBaseFrame::eventFilter(aWatched, aEvent);
}

void TAppNotificationBar::resizeEvent(QResizeEvent* aEvent) {
  TVMBaseFrame::resizeEvent(aEvent);
  // The layout gave another width: the message wraps anew.
  if (fInLayout && isVisible()) LayOut();
}

void TAppNotificationBar::paintEvent(QPaintEvent* aEvent) {
  TVMBaseFrame::paintEvent(aEvent);
  QPainter painter(this);
  QPen pen(palette().color(QPalette::Mid));
  pen.setWidth(2);
  painter.setPen(pen);
  // The pen is 2 wide and centred on the path, so an inset of 1 puts the frame on the outer two
  // pixels; the highlight line starts at 2 to leave it visible.
  painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

void TAppNotificationBar::mousePressEvent(QMouseEvent* aEvent) {
  fMouseIsDown = true;
  aEvent->accept();
}

void TAppNotificationBar::mouseReleaseEvent(QMouseEvent* aEvent) {
  // A press that left the bar before its release is no click.
  const bool inside = rect().contains(aEvent->position().toPoint());
  if (fActive && fMouseIsDown && inside) {
    // Cleared before the click goes out, so that whatever the manager does in response finds no
    // press pending.
    fMouseIsDown = false;
    SurfaceClick();
  }
  fMouseIsDown = false;
}

void TAppNotificationBar::enterEvent(QEnterEvent* aEvent) {
  TVMBaseFrame::enterEvent(aEvent);
  SetHighlight(true);
}

void TAppNotificationBar::leaveEvent(QEvent* aEvent) {
  TVMBaseFrame::leaveEvent(aEvent);
  // The cursor is checked because a leave event alone does not prove that the pointer is outside
  // the bar; while it is still inside, highlight and press are kept.
  if (!rect().contains(mapFromGlobal(QCursor::pos()))) {
    SetHighlight(false);
    fMouseIsDown = false;
  }
}

void TAppNotificationBar::changeEvent(QEvent* aEvent) {
  TVMBaseFrame::changeEvent(aEvent);
  // The icon is a pixmap made for one scale, so another screen needs a new one.
  if (aEvent->type() == QEvent::ScreenChangeInternal) UpdateIcon();
}

}  // namespace vm::app
