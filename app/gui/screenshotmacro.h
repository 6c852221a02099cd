#pragma once
// The documentation screenshot macros: a developer tool that arranges the main window and a
// series of dialogs in fixed sizes and demonstration states, one after the other, and hands each
// arranged window with its shot name to a replaceable shot hook (the built-in hook does nothing;
// the screenshot tests give theirs). Started from the main window's hidden "Developer Tools"
// submenu, which is shown only with the program's debug switch. Main thread only.
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm {
class TAbstractSettings;
}

namespace vm::app {

class TVMBaseForm;

VM_EXCEPTION(EScreenshotMacroException, Exception);

using TScreenshotMethod = std::function<void(QWidget* aWindow, const std::string& aFileName)>;

class TScreenshotMacro {
 public:
  // A relative aOutputPath lies in the folder above the program's folder; an absolute one is used
  // as it is.
  explicit TScreenshotMacro(const std::string& aOutputPath);
  virtual ~TScreenshotMacro() = default;

  const std::string& OutputPath() const { return fOutputPath; }
  TScreenshotMethod ShotMethod;

  // Asks first; then checks the output folder (raises "Output path (%s) does not exist!"), runs
  // the series and says "Finished!".
  void Run(int aIndex);

 protected:
  virtual void RunSeries(int /*aIndex*/) {}
  virtual void Prepare() {}
  virtual void Finish() {}
  virtual void CheckOutputFolder();
  void TakeScreenshot(QWidget* aWindow, const std::string& aFileName);

  std::string fOutputPath;
};

// The main application's series: 1 the help pictures, 2 the comparison panel, 3 the web site's
// ("typara-1", "typara-2", "typara-5" and "typara-5-1"; the hook given stays).
class TTyparaScreenShotMacro : public TScreenshotMacro {
 public:
  static constexpr const char* kScreenshotFont = "DejaVu Sans";

  TTyparaScreenShotMacro(const std::string& aOutputPath, QMainWindow* aMainWindow, TAbstractSettings* aSettings);
  // The full name of the font selected in the main window (empty: none).
  std::function<std::string()> SelectedFontName;
  // The shot names the help series takes, in order.
  static std::vector<std::string> HelpSeriesNames();

 protected:
  void RunSeries(int aIndex) override;

 private:
  void HelpSeries();
  // An action of the main window by object name: a panel's own, or a shared one of its menus and
  // toolbars (null: none).
  QAction* FindAction(const char* aName) const;
  // Executes an action when it exists and is enabled.
  void Execute(const char* aAction) const;
  // Floats a docked panel at (300, 300) in the size given, shoots it and hides it again.
  void PanelShot(const char* aPanel, int aWidth, int aHeight, const std::string& aName);
  // Executes a command whose window opens modally; a timer hands the window to aShoot once it is
  // up and closes it afterwards. Nothing when the command is missing or disabled.
  void CommandShot(const char* aAction, const std::function<void(QWidget* aModal)>& aShoot);
  // A form made for its shot: constructed, put into its demonstration state by aPrepare, shown
  // and shot.
  void ShootNewForm(TVMBaseForm& aForm, const std::string& aName, const std::function<void()>& aPrepare);
  // The web site's pictures: the main window, its font list grouped by family and foundry, and a
  // view editor over the list of its results.
  void WebSiteSeries();
  QPointer<QMainWindow> fMainWindow;
  TAbstractSettings* fSettings;
};

}  // namespace vm::app
