#pragma once
// The software update dialog: checks the update endpoint for a newer version (off the main
// thread, with a time limit), shows what the endpoint says, downloads a chosen installer into the
// private update folder behind a progress bar, verifies it and records it; "Restart ... Now" lets
// the program end and offers the installer at the end. Pages: 0 checking, 1 the text, 2
// downloading, 3 ready to restart.
//
// Settings, section "auto.update": "interval" (days, 7; below 1 no automatic check), "last.check"
// (day number of the last successful check), "endpoint" (https address ending in "/", empty: no
// check), "cafile" (extra trusted certificates), "publickey" (PEM key of the installers'
// signatures), "website" (the address offered when an update fails); "appearance"/"lang".
//
// Main thread; the check and the download run on their own threads and report back here.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimer>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/baseforms/modalform.h"
#include "app/dialogs/progressthread.h"
#include "app/typara/exceptionuploader.h"
#include "app/typara/updatehelper.h"

namespace vm {
class TAbstractSettings;
}

namespace vm::app {

// The download worker: fetches aURL into aFileName, reporting "... KB downloaded" texts.
class TDownloadThreadEx final : public TProgressThreadEx {
  VM_CLASS(TDownloadThreadEx, EThreadExException)

  TDownloadThreadEx(std::string aURL, std::filesystem::path aFileName, TUploaderSettings aHttps);
  ~TDownloadThreadEx() override;
  // "%s of %s KB downloaded (%s KB/s)", or "%s KB downloaded (%s KB/s)" without a known length.
  static std::string ProgressText(int64_t aReceived, int64_t aTotal, int64_t aSpeed);

 protected:
  void DoWork() override;

 private:
  std::string fURL;
  std::filesystem::path fFileName;
  TUploaderSettings fHttps;
  int64_t fDownSpeed = 0;
  int64_t fPrevReadCount = 0;
};

class TUpdateForm : public TModalForm {
  Q_OBJECT

 public:
  explicit TUpdateForm(QWidget* aParent = nullptr);
  ~TUpdateForm() override;

  // The user's check (shown modally) or the automatic one (shown only when there is an update).
  void Start(bool aInBackground, TAbstractSettings* aCustomSettings);
  // The application's short code in the query.
  virtual std::string GetApplicationCode() const { return "ty"; }
  // The check, as the timer runs it.
  void Timer1Timer();
  // A link of the text was followed.
  void rvContentJump(int aNumber);
  // The demonstration states of the documentation (0 checking, 1 text, 2 downloading, 3 ready).
  void PrepareScreenshot(int aIndex);

  // The version the program runs (the program's own by default).
  std::string RunningVersion;
  // Whether the user chose "Restart ... Now" (the program then ends and offers the installer).
  static bool RestartForUpdate();
  int CurrentPage() const { return PageControl1->currentIndex(); }
  const std::string& StatusText() const { return fStatusText; }
  bool Checking() const { return fChecking; }

  QStackedWidget* PageControl1;
  QLabel *lblCheckStatus, *lblDownloadStatus, *lblDownloadProgress;
  QProgressBar *pbCheckProgress, *pbDownload;
  QTextBrowser* rvContent;
  QPlainTextEdit* mRestart;
  QPushButton *btnRestart, *btnCancel;
  QTimer* Timer1;

 private:
  void ShowText(const std::string& aText);
  void ShowCheckFailed(const std::string& aError);
  void CheckDone(int aStatus, const std::string& aBody, const std::string& aError);
  void StartDownload(const TInstallerInfo& aInstaller);
  void DownloadFinished(TProgressThreadState aState, const std::string& aText);
  void btnCancelClick();
  void btnRestartClick();
  TUploaderSettings Https() const;

  TAbstractSettings* fSettings = nullptr;
  bool fInBackground = false;
  bool fChecking = false;
  TUpdateInfo fUpdateInfo;
  TInstallerInfo fInstallerInfo;
  std::vector<std::string> fURLs;
  std::string fStatusText;
  std::string fCheckFailedText, fUpdateFailedText;
  std::filesystem::path fTempName;
  std::unique_ptr<TDownloadThreadEx> fDownloadThreadEx;
  std::shared_ptr<std::atomic<bool>> fAlive;
};

// The program's update dialog: the one the main window starts its automatic check with, replaced
// by the one of the user's "Check for Updates" (ReplaceUpdateDialog). It lives until it is replaced
// or the program ends; null while there is none.
extern QPointer<TUpdateForm> UpdateForm;

// Frees the update dialog there is (its check or download ends with it) and makes a new one, the
// program's update dialog from now on, with aParent as its owner.
TUpdateForm* ReplaceUpdateDialog(QWidget* aParent);

}  // namespace vm::app
