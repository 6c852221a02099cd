#pragma once
// The about dialog: the program's name, version and copyright, the operating system, the machine's
// physical memory, a link to the maker's web site and the credits of the libraries the program
// uses, drawn as one picture that scrolls when it is taller than its panel. Typing "7" then "3"
// shows a button that raises an error for the crash reports, but only when the program was started
// with its debug switch (/debug or --debug).
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <string>

#include "app/baseforms/modalform.h"

namespace vm {
class TAbstractSettings;
}

namespace vm::app {

// The credits: each library the desktop program links, with its licence.
std::string CreditsText();
// The program's header picture with aTitle, aWidth by aHeight pixels.
QPixmap ProgramHeaderPicture(int aWidth, int aHeight, const QString& aTitle);

class TAbstractAboutDialog : public TModalForm {
  Q_OBJECT

 public:
  explicit TAbstractAboutDialog(QWidget* aParent = nullptr, const TAbstractSettings* aSettings = nullptr);

  // Creates the dialog with the credits, shows it modally and frees it.
  template <class TDialog = class TAboutDialog>
  static void ShowModalEx(const std::string& aCredits, QWidget* aParent = nullptr,
                          const TAbstractSettings* aSettings = nullptr) {
    TDialog* dialog = CreateForm<TDialog>(aParent, aSettings);
    dialog->SetCredits(aCredits);
    dialog->ShowModal();
    delete dialog;
  }

  void SetCredits(const std::string& aCredits);
  const std::string& Credits() const { return fCredits; }
  // Places the labels and draws the credits picture again (on show, a click, a new width).
  void LayoutDialog();
  // Whether the crash button may be shown: the program's debug switch, given on its command line
  // or passed on by the program through SetDebugSwitch.
  static bool CrashButtonAllowed();
  static void SetDebugSwitch(bool aOn);
  // Opens the maker's web site (a click on the link does).
  void OpenSiteLink();

  QLabel *imgHeader, *lblAppName, *lblVersion, *lblCopyright, *lblWinVersion, *lblMemAvailable, *lblMemory,
      *llblDomainName, *imgCredits;
  QScrollArea* pnlCredits;
  QPushButton *sbCrash, *btnClose;

 protected:
  void showEvent(QShowEvent* aEvent) override;
  void mousePressEvent(QMouseEvent* aEvent) override;
  void resizeEvent(QResizeEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  std::string fCredits;
  bool fCrashCount = false;  // the key before was "7"
  std::string fSiteAddress;
};

class TAboutDialog : public TAbstractAboutDialog {
  Q_OBJECT

 public:
  explicit TAboutDialog(QWidget* aParent = nullptr, const TAbstractSettings* aSettings = nullptr);
};

}  // namespace vm::app
