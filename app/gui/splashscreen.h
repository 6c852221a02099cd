#pragma once
// The splash screen: shown modally before the main window while its starter brings the service
// connection up; it lists the starter's messages in their colours and closes with OK when the
// starter is done. The user cannot close it; Escape asks the starter to abort.
#include <QLabel>
#include <QTextEdit>
#include <QWidget>
#include <memory>

#include "app/baseforms/modalform.h"
#include "app/gui/starter.h"

namespace vm::app {

class TSplashScreen : public TModalForm {
  Q_OBJECT

 public:
  // The starter is made with aHooks and owned by the screen.
  explicit TSplashScreen(typara::TStarterHooks aHooks = {}, QWidget* aParent = nullptr);
  ~TSplashScreen() override;

  typara::TTyparaStarter& Starter() { return *fStarter; }
  // The status handler (what the starter's messages do to the screen).
  void StarterStatus(const std::string& aMsg, typara::TStarterStatus aStatus);
  // Whether the starter runs when the screen is shown (tests show it without).
  void SetStartOnShow(bool aValue) { fStartOnShow = aValue; }

  QWidget* imgSplashImage = nullptr;
  QLabel* lblAppName = nullptr;
  QLabel* lblSpecialBuild = nullptr;
  QLabel* lblCopyright = nullptr;
  QWidget* Panel1 = nullptr;
  QTextEdit* RichEdit1 = nullptr;

 protected:
  void showEvent(QShowEvent* aEvent) override;
  void closeEvent(QCloseEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;

 private:
  std::unique_ptr<typara::TTyparaStarter> fStarter;
  bool fStartOnShow = true;
  bool fStarted = false;
};

}  // namespace vm::app
