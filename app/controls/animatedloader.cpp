/*
 * Draws a ring of dots that fade behind a moving bright one. Each timer step advances fPhase and
 * requests a repaint, and paintEvent derives the dots' opacity from that phase. Stopping keeps the
 * phase, so a restart goes on from the same dot.
 */
#include "app/controls/animatedloader.h"

#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace vm::app {

TAnimatedLoader::TAnimatedLoader(QWidget* aParent) : QWidget(aParent) {
  setObjectName("imLoader");
  fTimer.setInterval(kStepMs);
  connect(&fTimer, &QTimer::timeout, this, [this] {
    fPhase = (fPhase + 1) % kDots;
    update();
  });
  setFixedSize(kSide, kSide);
}

void TAnimatedLoader::Animate(bool aAnimate) {
  // Starting a running timer again would restart its interval and delay the next step.
  if (aAnimate == fTimer.isActive()) return;
  if (aAnimate) fTimer.start();
  else fTimer.stop();
  update();
}

void TAnimatedLoader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QPointF centre(width() / 2.0, height() / 2.0);
  const qreal radius = std::min(width(), height()) / 2.0;
  const qreal dot = radius / 5.0;
  QColor colour = palette().color(QPalette::WindowText);
  for (int i = 0; i < kDots; ++i) {
    // The brightest dot at the phase, the others fading behind it.
    const int behind = (fPhase - i + kDots) % kDots;
    // Opacity falls from 1.0 at the phase to 0.2 eleven dots behind, which is the dot that lights
    // up next.
    colour.setAlphaF(1.0 - 0.8 * behind / (kDots - 1));
    painter.setBrush(colour);
    // The quarter turn back puts dot 0 at the top.
    const qreal angle = 2 * M_PI * i / kDots - M_PI / 2;
    const QPointF at = centre + QPointF(std::cos(angle), std::sin(angle)) * (radius - dot);
    painter.drawEllipse(at, dot, dot);
  }
}

}  // namespace vm::app
