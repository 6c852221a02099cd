#include "app/typara/screenshotmacro.h"

#include <QCursor>
#include <QGuiApplication>

#include <filesystem>

#include "app/forms/htmlexport.h"
#include "app/forms/update.h"
#include "common/Ncl/System.h"
#include "common/utils/messagedialog.h"

namespace vm::app {

namespace fs = std::filesystem;

namespace {

bool AskOk(const std::string& aText, TMsgDlgType aType) {
  return TranslatedMessageDlg(aText, aType, TMsgDlgButtons{TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}, 0) == vm::mrOk;
}

}  // namespace

TScreenshotMacro::TScreenshotMacro(const std::string& aOutputPath) {
  fs::path path(aOutputPath);
  if (path.is_relative()) path = fs::path(TSystemUtils::AppPath()).parent_path().parent_path() / path;
  fOutputPath = path.string();
  if (!fOutputPath.empty() && fOutputPath.back() != '/') fOutputPath += '/';
  ShotMethod = [](QWidget*, const std::string&) {};
}

void TScreenshotMacro::CheckOutputFolder() {
  if (!fs::is_directory(fOutputPath)) throw EScreenshotMacroException("Output path (" + fOutputPath + ") does not exist!");
}

void TScreenshotMacro::Run(int aIndex) {
  if (!AskOk("The screenshot macro will now begin. Do not touch your mouse and/or keyboard while in progress. Wait for "
             "the finished dialog!!",
             TMsgDlgType::mtInformation))
    return;
  QCursor::setPos(0, 0);
  CheckOutputFolder();
  Prepare();
  RunSeries(aIndex);
  Finish();
  TranslatedMessageDlg("Finished!", TMsgDlgType::mtInformation, TMsgDlgButtons{TMsgDlgBtn::mbOK}, 0);
}

void TScreenshotMacro::TakeScreenshot(QWidget* aWindow, const std::string& aFileName) {
  if (ShotMethod) ShotMethod(aWindow, aFileName);
}

TTyparaScreenShotMacro::TTyparaScreenShotMacro(const std::string& aOutputPath, QMainWindow* aMainWindow,
                                               TAbstractSettings* aSettings)
    : TScreenshotMacro(aOutputPath), fMainWindow(aMainWindow), fSettings(aSettings) {}

std::vector<std::string> TTyparaScreenShotMacro::HelpSeriesNames() {
  return {"Typara_001_Mainform", "Typara_018_GenWeb_1", "Typara_019_GenWeb_2", "Typara_020_GenWeb_3",
          "Typara_027_Update_1", "Typara_028_Update_2"};
}

void TTyparaScreenShotMacro::RunSeries(int aIndex) {
  const std::string selected = SelectedFontName ? SelectedFontName() : std::string();
  if (selected != kScreenshotFont) {
    TranslatedMessageDlg(std::string("Please make sure ") + kScreenshotFont + " is your selected font!",
                         TMsgDlgType::mtInformation, TMsgDlgButtons{TMsgDlgBtn::mbOK}, 0);
    return;
  }
  if (fMainWindow) fMainWindow->setWindowTitle(QString::fromStdString(TSystemUtils::AppName() + " - " + kScreenshotFont));
  if (aIndex == 1) HelpSeries();
  else if (aIndex == 2)
    AskOk(std::string("Make sure you have the comparison window set to compare ") + kScreenshotFont + " and " +
              kScreenshotFont + " Oblique",
          TMsgDlgType::mtConfirmation);
  else if (aIndex == 3 && fMainWindow) {
    fMainWindow->showNormal();
    fMainWindow->resize(1200, 800);
    TakeScreenshot(fMainWindow, "typara-1");
  }
}

void TTyparaScreenShotMacro::HelpSeries() {
  if (!AskOk("Make all notifications are closed. Then click OK to begin screenshot macro", TMsgDlgType::mtConfirmation)) return;
  const std::vector<std::string> names = HelpSeriesNames();
  if (fMainWindow) {
    fMainWindow->showNormal();
    fMainWindow->resize(980, 720);
    TakeScreenshot(fMainWindow, names[0]);
  }
  {
    TExportHTMLForm wizard(fSettings);
    wizard.AfterConstruction();
    wizard.Initialize();
    for (int state = 1; state <= 3; ++state) {
      wizard.PrepareScreenshot(state);
      wizard.show();
      TakeScreenshot(&wizard, names[static_cast<size_t>(state)]);
    }
  }
  for (int page = 1; page <= 2; ++page) {
    TUpdateForm update;
    update.AfterConstruction();
    update.PrepareScreenshot(page == 1 ? 1 : 3);
    update.show();
    TakeScreenshot(&update, names[static_cast<size_t>(3 + page)]);
  }
}

}  // namespace vm::app
