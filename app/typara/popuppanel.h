#pragma once
// The popup progress panel: slides up from the bottom right corner of the main window while the
// service runs a font operation or an indexing cycle, with a bold subject, a progress bar and a few
// lines of detail; it mirrors the progress on the taskbar progress and slides out five seconds
// after the last news. "X" closes it until the next time the system has been idle for 5 s. It only
// listens to the cycle manager's reports (about one a second) and sends nothing.
//
// Main thread only. Time is read from TTimerClock, so tests move it by hand.
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "common/helpers/inifiles.h"
#include "common/utils/exceptions.h"

namespace vm::app {
class TTaskbarProgress;
class TWindowTimer;
}  // namespace vm::app

namespace vm::typara {

class TTyparaCycleManager;

VM_EXCEPTION(EPopupPanelException, Exception);

enum class TAnimateKind : uint8_t { adNone, adShow, adHide };

class TPopupPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr uint64_t kIdleMs = 5000;
  static constexpr uint32_t kAnimateMs = 50;

  // aOwner must be a window (a form); aCycleManager and aTaskbar may be null.
  TPopupPanel(QWidget* aOwner, TTyparaCycleManager* aCycleManager, app::TTaskbarProgress* aTaskbar);
  ~TPopupPanel() override;

  bool InstallerActive() const { return fInstallerActive; }
  TAnimateKind AnimateKind() const { return fAnimateKind; }
  bool Animating() const;
  // The cycle manager's listener; also how tests hand reports in.
  void StatusReportReady(TObjectEx* aSender, TIniFile* aReport);
  // After a theme switch: colours from the palette, the subject bold.
  void StyleChanged();
  // One step of the slide (the animation timer's tick).
  void AnimateTimer();
  // The top at which the panel rests when shown.
  int RestingTop() const;

  QLabel *lblSubject, *lblMessage, *imgStatus;
  QProgressBar* pbProgress;
  QToolButton* sbClose;

 protected:
  void paintEvent(QPaintEvent* aEvent) override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  void Animate(TAnimateKind aKind);
  void ShowStatus(const QString& aSubject, const QString& aMessage, int32_t aIconIndex, int32_t aMax, int32_t aPosition);
  void ShowFontOperatorStatus(const TIniFile& aReport);
  void ShowFontOperationStatus(const TIniFile& aReport);
  void ShowRegistryFixStatus(const TIniFile& aReport);
  void ShowCycleStatus(const TIniFile& aReport);
  void CloseClick();
  void PlaceRight();
  int Scaled(int aValue) const;

  QWidget* fOwner;
  TTyparaCycleManager* fCycleManager;
  app::TTaskbarProgress* fTaskbar;
  std::unique_ptr<app::TWindowTimer> tmrAnimate;
  TAnimateKind fAnimateKind = TAnimateKind::adNone;
  bool fClosed = false;
  bool fCycleActive = false;
  uint32_t fCycleId = 0;
  bool fCycleSeen = false;  // a report's cycle id is in fCycleId (the service's first cycle is 0)
  uint32_t fCycleDone = 0;
  uint32_t fOperationId = 0;
  bool fInstallerActive = false;
  uint64_t fLastMsg = 0;
  bool fFirst = false;
  uint64_t fStartTime = 0;
};

// The verb of a font operation kind in the panel ("Installing" ...); empty for kinds it does not name.
QString PopupOperationVerb(int32_t aOperation);

}  // namespace vm::typara
