#pragma once
// The busy indicator of panels that wait for the service: a ring of twelve dots whose brightest
// dot goes round while it is animated, 32 logical pixels square and drawn as vectors, so that it
// is sharp at every display scale, in the palette's text colour. The timer runs only while
// Animate(true) holds. Also the steps of a panel's showing and hiding it.
#include <QTimer>
#include <QWidget>
#include <cstdint>

namespace vm::app {

// Where a panel is in showing and hiding its loader (the font views panel, the print preview).
enum class TLoaderAction : uint8_t { laLoaderPreShow, laLoaderShowing, laLoaderPreHide, laLoaderHidden };

class TAnimatedLoader : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDots = 12;
  static constexpr int kStepMs = 80;
  static constexpr int kSide = 32;

  explicit TAnimatedLoader(QWidget* aParent = nullptr);

  // Starts or stops the animation (AnimateLoader).
  void Animate(bool aAnimate);
  bool Animating() const { return fTimer.isActive(); }
  // The dot drawn brightest; advances one dot per step.
  int Phase() const { return fPhase; }

  QSize sizeHint() const override { return {kSide, kSide}; }

 protected:
  void paintEvent(QPaintEvent* aEvent) override;

 private:
  QTimer fTimer;
  int fPhase = 0;
};

}  // namespace vm::app
