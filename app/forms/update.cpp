/*
 * Moves one dialog through its four pages with two workers, a detached thread for the check and a
 * TDownloadThreadEx for the installer. Start decides whether to check at all, Timer1Timer sends
 * the query and CheckDone reads the answer. ShowText renders it and keeps the link addresses in
 * fURLs, where rvContentJump looks them up to open a page or start a download. DownloadFinished
 * verifies the file before recording it. Both workers deliver their results as queued calls on the
 * main thread; fAlive guards the check against a dialog that has gone, while the download is owned
 * and waited for.
 */
#include "app/forms/update.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/utils/richubbparser.h"
#include "app/utils/weblink.h"
#include "common/Ncl/System.h"
#include "common/utils/messagedialog.h"
#include "common/utils/settings.h"

namespace vm::app {

namespace fs = std::filesystem;

namespace {

// Belongs to the program and not to a dialog, so the choice can still be read after the dialog has
// been freed.
std::atomic<bool> gRestartForUpdate{false};

// Rounded to whole kilobytes and grouped as the locale does: 4300 * 1024 bytes give "4,300" in an
// English one.
std::string Kb(int64_t aBytes) { return QLocale().toString(static_cast<double>(aBytes) / 1024.0, 'f', 0).toStdString(); }

// The search goes on behind the inserted text, so a replacement that contains aWhat is not
// replaced again. aWhat must not be empty, because an empty text is found at every position and
// the loop would not end.
std::string Replace(std::string aText, const std::string& aWhat, const std::string& aWith) {
  for (size_t at = aText.find(aWhat); at != std::string::npos; at = aText.find(aWhat, at + aWith.size()))
    aText.replace(at, aWhat.size(), aWith);
  return aText;
}

// Bracket markup of the texts must not come from an error message.
std::string Plain(std::string aText) {
  // "error [5]" becomes "error (5)", so the message stays readable and keeps its length.
  for (char& c : aText)
    if (c == '[' || c == ']') c = c == '[' ? '(' : ')';
  return aText;
}

}  // namespace

TDownloadThreadEx::TDownloadThreadEx(std::string aURL, fs::path aFileName, TUploaderSettings aHttps)
    : TProgressThreadEx("TDownloadThreadEx"), fURL(std::move(aURL)), fFileName(std::move(aFileName)), fHttps(std::move(aHttps)) {
  // Drops the 30 seconds that Https() sets for the short check, which a large installer on a slow
  // line would exceed.
  fHttps.TimeoutSeconds = 0;
  AfterConstruction();
}

// The worker must be stopped here and not in the base class: DoWork uses fURL, fFileName and
// fHttps, which are destroyed before the base destructor runs.
TDownloadThreadEx::~TDownloadThreadEx() { TerminateAndWait(); }

// A total of 0 or less means that the length is unknown. 4300 KB of 10240 KB at 512 KB/s reads
// "4,300 of 10,240 KB downloaded (512 KB/s)" in an English locale.
std::string TDownloadThreadEx::ProgressText(int64_t aReceived, int64_t aTotal, int64_t aSpeed) {
  if (aTotal <= 0) return Kb(aReceived) + " KB downloaded (" + Kb(aSpeed) + " KB/s)";
  return Kb(aReceived) + " of " + Kb(aTotal) + " KB downloaded (" + Kb(aSpeed) + " KB/s)";
}

void TDownloadThreadEx::DoWork() {
  std::error_code ec;
  // A failure to remove an old file is ignored, because opening with trunc empties it anyway and a
  // failure to open is reported.
  fs::remove(fFileName, ec);
  std::ofstream out(fFileName, std::ios::binary | std::ios::trunc);
  if (!out) throw EThreadExException("Cannot create " + fFileName.string());
  auto stopwatch = std::chrono::steady_clock::now();
  // Returning false stops the transfer, either because the task was cancelled or because a block
  // could not be written; the checks after the call sort out what happened.
  const THttpsAnswer answer = HttpsDownload(fHttps, fURL, [&](std::string_view aBlock, int64_t aTotal, int64_t aReceived) {
    if (Aborted() || Terminated()) return false;
    out.write(aBlock.data(), static_cast<std::streamsize>(aBlock.size()));
    if (!out) return false;
    const auto now = std::chrono::steady_clock::now();
    // The speed is sampled once at least a second has passed, as the bytes received since the last
    // sample. 512000 new bytes show as 500 KB/s; during the first second the speed stays 0.
    if (now - stopwatch >= std::chrono::milliseconds(1000)) {
      fDownSpeed = aReceived - fPrevReadCount;
      fPrevReadCount = aReceived;
      stopwatch = now;
    }
    // Adding half the total rounds to the nearest percent: 2 of 3 bytes give (200 + 1) / 3 = 67.
    // An unknown total gives 0 and avoids a division by zero.
    const int32_t percent = aTotal > 0 ? static_cast<int32_t>((aReceived * 100 + aTotal / 2) / aTotal) : 0;
    SetProgress(ProgressText(aReceived, aTotal, fDownSpeed), percent);
    return true;
  });
  // Closed before the checks, since closing writes the buffered rest and a failure there, such as
  // a full disk, sets the error state tested last.
  out.close();
  // Comes before the test of the answer; otherwise a download stopped by the user would be
  // reported as a failed one.
  if (Aborted() || Terminated()) AbortTask();
  if (!answer.Ok) throw EThreadExException(answer.Error.empty() ? "The download failed" : answer.Error);
  if (!out) throw EThreadExException("Cannot write " + fFileName.string());
}

// The check's thread can outlive the dialog, so the flag lives in shared memory and the thread
// holds it weakly.
TUpdateForm::TUpdateForm(QWidget* aParent) : TModalForm(aParent), fAlive(std::make_shared<std::atomic<bool>>(true)) {
  setObjectName("UpdateForm");
  setWindowTitle("Software Update");
  // These flags leave the close button out of the title bar, so the user leaves through btnCancel,
  // which first aborts a running download.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  ApplySystemFont(this, 0);
  resize(544, 473);
  SetFixedDialog();
  RunningVersion = TSystemUtils::AppVersion();
  const std::string product = "Typara";
  fCheckFailedText = Replace("[h2]Update check failed[/h2][br][br]Cannot check for updates. Please make sure that:[br] [li] You "
                             "are connected to the internet [li] %s is allowed to make outgoing connections in your "
                             "firewall.[br][br]The error was:[br][br]",
                             "%s", product);
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  PageControl1 = new QStackedWidget(this);
  PageControl1->setObjectName("PageControl1");

  auto* check = new QWidget;
  lblCheckStatus = new QLabel("Connecting to update server", check);
  lblCheckStatus->setObjectName("lblCheckStatus");
  pbCheckProgress = new QProgressBar(check);
  pbCheckProgress->setObjectName("pbCheckProgress");
  pbCheckProgress->setRange(0, 0);  // marquee
  auto* checkLayout = new QVBoxLayout(check);
  checkLayout->addStretch();
  checkLayout->addWidget(lblCheckStatus);
  checkLayout->addWidget(pbCheckProgress);
  checkLayout->addStretch();

  rvContent = new QTextBrowser;
  rvContent->setObjectName("rvContent");
  // The browser must not follow links itself; clicks arrive in the handler below.
  rvContent->setOpenLinks(false);
  rvContent->setOpenExternalLinks(false);
  rvContent->setFrameShape(QFrame::NoFrame);
  rvContent->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  rvContent->setProperty(TRichUBBParser::kLinkCounter, 0);
  // Links carry a number in place of the address: "link:3" calls rvContentJump(3). Other schemes
  // and paths that are not numbers are ignored.
  connect(rvContent, &QTextBrowser::anchorClicked, this, [this](const QUrl& aUrl) {
    bool ok = false;
    const int number = aUrl.path().toInt(&ok);
    if (aUrl.scheme() == "link" && ok) rvContentJump(number);
  });

  auto* download = new QWidget;
  lblDownloadStatus = new QLabel("Downloading installation file", download);
  lblDownloadStatus->setObjectName("lblDownloadStatus");
  pbDownload = new QProgressBar(download);
  pbDownload->setObjectName("pbDownload");
  pbDownload->setRange(0, 100);
  // The total of 1 picks the wording with a known length, "0 of 0 KB downloaded (0 KB/s)". The
  // label stays hidden until a download starts.
  lblDownloadProgress = new QLabel(QString::fromStdString(TDownloadThreadEx::ProgressText(0, 1, 0)), download);
  lblDownloadProgress->setObjectName("lblDownloadProgress");
  lblDownloadProgress->hide();
  auto* downloadLayout = new QVBoxLayout(download);
  downloadLayout->addStretch();
  downloadLayout->addWidget(lblDownloadStatus);
  downloadLayout->addWidget(pbDownload);
  downloadLayout->addWidget(lblDownloadProgress);
  downloadLayout->addStretch();

  auto* finished = new QWidget;
  mRestart = new QPlainTextEdit(finished);
  mRestart->setObjectName("mRestart");
  mRestart->setReadOnly(true);
  mRestart->setFrameShape(QFrame::NoFrame);
  mRestart->setPlainText(QString::fromStdString(Replace(
      "The installer was downloaded successfully and is ready to be installed.\nClick the 'Restart %0:s Now' button to "
      "restart %0:s and begin the installation.\n\n\n\n\n\nIf you click the 'Cancel' button %0:s will be updated next "
      "time you run it.",
      "%0:s", product)));
  btnRestart = new QPushButton(QString::fromStdString("Restart " + product + " Now"), finished);
  btnRestart->setObjectName("btnRestart");
  connect(btnRestart, &QPushButton::clicked, this, &TUpdateForm::btnRestartClick);
  auto* finishedLayout = new QVBoxLayout(finished);
  finishedLayout->addWidget(mRestart, 1);
  finishedLayout->addWidget(btnRestart, 0, Qt::AlignHCenter);

  // The order of these four calls fixes the page numbers 0 to 3 used by setCurrentIndex
  // throughout, so a new page belongs at the end.
  PageControl1->addWidget(check);
  PageControl1->addWidget(rvContent);
  PageControl1->addWidget(download);
  PageControl1->addWidget(finished);

  btnCancel = new QPushButton("&Cancel", this);
  btnCancel->setObjectName("btnCancel");
  connect(btnCancel, &QPushButton::clicked, this, &TUpdateForm::btnCancelClick);
  SetCancelButton(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1, 1);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(btnCancel);
  layout->addLayout(row);

  Timer1 = new QTimer(this);
  Timer1->setSingleShot(true);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TUpdateForm::Timer1Timer);
  PageControl1->setCurrentIndex(0);
}

// The flag is cleared first, so that an answer still on its way is dropped. Then the download is
// stopped and waited for while the members its handlers use through this still exist.
TUpdateForm::~TUpdateForm() {
  *fAlive = false;
  fDownloadThreadEx.reset();
}

bool TUpdateForm::RestartForUpdate() { return gRestartForUpdate.load(); }

// Read afresh for the check and for a download, so a changed setting counts at the next use.
// Without settings the endpoint and the certificate file keep their defaults.
TUploaderSettings TUpdateForm::Https() const {
  TUploaderSettings s;
  if (fSettings) {
    s.Endpoint = fSettings->ReadString(kUpdateSection, "endpoint", "");
    s.CAFile = fSettings->ReadString(kUpdateSection, "cafile", "");
  }
  s.TimeoutSeconds = 30;
  return s;
}

// A QPointer becomes null when the dialog is deleted elsewhere, for instance by its parent, so the
// delete in ReplaceUpdateDialog cannot hit a freed object.
QPointer<TUpdateForm> UpdateForm;

TUpdateForm* ReplaceUpdateDialog(QWidget* aParent) {
  delete UpdateForm.data();
  UpdateForm = new TUpdateForm(aParent);
  UpdateForm->AfterConstruction();
  return UpdateForm.data();
}

void TUpdateForm::Start(bool aInBackground, TAbstractSettings* aCustomSettings) {
  fInBackground = aInBackground;
  fSettings = aCustomSettings;
  if (!aInBackground) {
    // When an installer is already waiting, the dialog opens on the restart page and no check is
    // made. Otherwise the timer is armed before ShowModal blocks, and fires inside its event loop.
    if (InstallPendingUpdate(false, fSettings, RunningVersion)) PageControl1->setCurrentIndex(3);
    else Timer1->start();
    ShowModal();
    return;
  }
  if (!fSettings) return;
  const int32_t interval = fSettings->ReadInteger(kUpdateSection, "interval", 7);
  if (interval < 1) return;
  int32_t last = 0;
  // With an interval of 7 and a last check on day 100, nothing happens on day 106 and the check
  // runs from day 107. Without a stored day, today is written and no check is made, so the first
  // automatic one comes a full interval later.
  if (fSettings->ReadIntegerEx(kUpdateSection, "last.check", last)) {
    if (NowInDays() - last >= interval) Timer1->start();
  } else {
    fSettings->WriteInteger(kUpdateSection, "last.check", TodayNumber());
  }
}

void TUpdateForm::Timer1Timer() {
  // The method is public and may be called directly; stopping the timer keeps a pending tick from
  // starting a second check.
  Timer1->stop();
  const TUploaderSettings https = Https();
  const std::string query =
      UpdateQuery(https.Endpoint, fInBackground, fSettings ? fSettings->ReadString("appearance", "lang", "en") : "en",
                  GetApplicationCode());
  if (query.empty()) {
    // No endpoint: nothing is contacted.
    if (!fInBackground) ShowCheckFailed("No update server is set");
    return;
  }
  fChecking = true;
  // The thread gets copies and these two guards but not this, because nothing keeps the dialog
  // alive until the answer comes.
  std::weak_ptr<std::atomic<bool>> alive = fAlive;
  QPointer<TUpdateForm> self(this);
  // Detached, so closing the dialog does not have to wait for the time limit of a silent server.
  std::thread([https, query, alive, self] {
    // The document is read into memory up to its cap; a larger answer is stopped and refused.
    std::string body;
    bool tooLarge = false;
    THttpsAnswer answer = HttpsDownload(https, query, [&](std::string_view aBlock, int64_t, int64_t) {
      // Tested before appending, so body never grows beyond the cap; a document of exactly that
      // size is still accepted.
      tooLarge = body.size() + aBlock.size() > kMaxVersionInfoSize;
      if (!tooLarge) body.append(aBlock);
      return !tooLarge;
    });
    answer.Body = std::move(body);
    // Replaces whatever error the stopped transfer gave. CheckDone treats a non-empty error as a
    // failure even with status 200.
    if (tooLarge) answer.Error = "Invalid versioninfo format";
    const auto a = alive.lock();
    QCoreApplication* app = QCoreApplication::instance();
    if (!a || !*a || app == nullptr) return;  // the dialog or the program has gone meanwhile
    // Posted to the application and not to the dialog, which could be deleted just after the test
    // above. The second test runs on the main thread, where the dialog is also freed, so it cannot
    // vanish between the test and the call.
    QMetaObject::invokeMethod(
        app,
        [answer, alive, self] {
          const auto still = alive.lock();
          if (still && *still && self) self->CheckDone(static_cast<int>(answer.Status), answer.Body, answer.Error);
        },
        Qt::QueuedConnection);
  }).detach();
}

// Failures are shown for the user's own check, while the automatic one ends silently.
void TUpdateForm::CheckDone(int aStatus, const std::string& aBody, const std::string& aError) {
  fChecking = false;
  if (aStatus != 200 || !aError.empty()) {
    if (!fInBackground) ShowCheckFailed(aError.empty() ? "HTTP status " + std::to_string(aStatus) : aError);
    return;
  }
  lblCheckStatus->setText("Checking for new versions");
  try {
    fUpdateInfo.LoadFromText(aBody);
  } catch (const std::exception& e) {
    if (!fInBackground) ShowCheckFailed(e.what());
    return;
  }
  // Written once the document has been read, so a failed check does not count and an automatic one
  // that is due is tried again at the next start.
  if (fSettings) fSettings->WriteInteger(kUpdateSection, "last.check", TodayNumber());
  // The user's check shows the answer even without an update. In the background the text must be
  // in place before ShowModal, which blocks until the dialog is closed.
  if (fUpdateInfo.HasUpdates() || !fInBackground) ShowText(fUpdateInfo.UpdateText());
  if (fUpdateInfo.HasUpdates() && fInBackground) ShowModal();
}

// Plain is applied to the error alone, because the text before it needs its own markup.
void TUpdateForm::ShowCheckFailed(const std::string& aError) { ShowText(fCheckFailedText + Plain(aError)); }

void TUpdateForm::ShowText(const std::string& aText) {
  fStatusText = aText;
  // Emptied before parsing, so that a number from the previous text cannot lead to an old address.
  fURLs.clear();
  TRichUBBParser parser(rvContent);
  parser.LoadFromString(aText);
  parser.OnRegisterURL = [this](int aNumber, const std::string& aURL) {
    if (aNumber < 0) return;
    // Numbers may arrive with gaps: 3 as the first one makes four entries, of which the first
    // three stay empty, and following an empty entry does nothing.
    if (static_cast<size_t>(aNumber) >= fURLs.size()) fURLs.resize(static_cast<size_t>(aNumber) + 1);
    fURLs[static_cast<size_t>(aNumber)] = aURL;
  };
  parser.Parse();
  PageControl1->setCurrentIndex(1);
  btnCancel->setText("&Close");
}

// For "$install$1" the first 8 characters go, "$1" remains and the id is 1. "$install$1x" leaves a
// character unread and gives -1, as does a plain "$install". The lower case copy serves the
// comparison alone, since the rest of an address may depend on case. Links that are neither an
// installer nor http or https are ignored.
void TUpdateForm::rvContentJump(int aNumber) {
  if (aNumber < 0 || static_cast<size_t>(aNumber) >= fURLs.size()) return;
  std::string target = fURLs[static_cast<size_t>(aNumber)];
  QString lower = QString::fromStdString(target).toLower();
  if (lower.startsWith("$install")) {
    target.erase(0, 8);
    int32_t id = -1;
    if (!target.empty() && target[0] == '$') {
      try {
        size_t used = 0;
        id = std::stoi(target.substr(1), &used);
        if (used != target.size() - 1) id = -1;
      } catch (const std::exception&) {
        id = -1;
      }
    }
    if (const TInstallerInfo* installer = fUpdateInfo.GetInstallerInfo(id)) StartDownload(*installer);
  } else if (lower.startsWith("http://") || lower.startsWith("https://")) {
    OpenSafeWebLink(target);
  }
}

void TUpdateForm::StartDownload(const TInstallerInfo& aInstaller) {
  // Kept as a copy, because DownloadFinished verifies and records the file against the same entry
  // later.
  fInstallerInfo = aInstaller;
  PageControl1->setCurrentIndex(2);
  lblDownloadProgress->show();
  std::string url = aInstaller.URL;
  // Encoded so that the value stays one parameter: "a b&c" becomes "a%20b%26c".
  if (!aInstaller.NoCache.empty())
    url += "?nocache=" + QUrl::toPercentEncoding(QString::fromStdString(aInstaller.NoCache)).toStdString();
  try {
    fTempName = UpdateDownloadTarget();  // a fixed name in the private folder, never one from the address
  } catch (const std::exception& e) {
    ShowCheckFailed(e.what());
    return;
  }
  fDownloadThreadEx = std::make_unique<TDownloadThreadEx>(url, fTempName, Https());
  // Both handlers are set before Start, so no report of the worker is missed.
  fDownloadThreadEx->SetOnProgress([this](TProgressThreadEx*, const std::string& aText, int32_t aPercent) {
    pbDownload->setValue(aPercent);
    lblDownloadProgress->setText(QString::fromStdString(aText));
  });
  fDownloadThreadEx->SetOnFinished([this](TProgressThreadEx*, TProgressThreadState aState, const std::string& aText) {
    // Queued because DownloadFinished destroys the worker, which must not happen inside the
    // worker's own callback: its destructor waits for the work to end. Qt drops the call if the
    // dialog is deleted first.
    QMetaObject::invokeMethod(this, [this, aState, aText] { DownloadFinished(aState, aText); }, Qt::QueuedConnection);
  });
  fDownloadThreadEx->Start();
}

void TUpdateForm::DownloadFinished(TProgressThreadState aState, const std::string& aText) {
  // From here on Cancel closes the dialog again, as there is no download left to abort.
  fDownloadThreadEx.reset();
  std::error_code ec;
  switch (aState) {
    case TProgressThreadState::tfCompleted:
      // The installer is recorded for the restart after this check has passed; a file that fails
      // it is deleted and never recorded.
      if (InstallerVerifies(fTempName, fInstallerInfo, fSettings ? fSettings->ReadString(kUpdateSection, "publickey", "") : "")) {
        TUpdateRegistry().SetUpdateInformation(fInstallerInfo, fTempName.string());
        PageControl1->setCurrentIndex(3);
      } else {
        fs::remove(fTempName, ec);
        // With a website set the sentence contains a link to it; without one it simply reads
        // "visit our website and download the update from there".
        const std::string site = fSettings ? fSettings->ReadString(kUpdateSection, "website", "") : "";
        ShowText("[h2]Update failed[/h2][br][br]The installation of the update failed.[br][br]Please visit our website " +
                 (site.empty() ? std::string() : "at [a=" + site + "]" + site + "[/a] ") +
                 "and download the update from there.[br][br]The error returned was:[br][br]Signature check failed (0x0000004)");
      }
      break;
    case TProgressThreadState::tfAbortedByUser:
      fs::remove(fTempName, ec);
      // The dialog closes here and not in btnCancelClick, after the worker has ended and the
      // partial file has been removed.
      SetModalResult(vm::mrCancel);
      break;
    default:
      fs::remove(fTempName, ec);
      ShowCheckFailed(aText);
      break;
  }
}

// During a download this merely asks the worker to stop and the dialog stays open until
// DownloadFinished hears of it. Otherwise it closes at once.
void TUpdateForm::btnCancelClick() {
  if (fDownloadThreadEx) {
    fDownloadThreadEx->Abort();
    return;
  }
  SetModalResult(vm::mrCancel);
}

void TUpdateForm::btnRestartClick() {
  gRestartForUpdate = true;
  // The user's yes: the verified installer is opened through the desktop's handler, and the
  // program ends.
  InstallPendingUpdate(true, fSettings, RunningVersion, [] { return true; });
  SetModalResult(vm::mrOk);
  // Closes the top-level window that holds the parent; a dialog without a parent ends with its own
  // result alone.
  if (QWidget* main = parentWidget() ? parentWidget()->window() : nullptr) main->close();
}

// Sets up the pages without a check or a download. The sample figures agree with each other: 4300
// of 10240 KB is 42 percent. An index outside 0 to 3 throws.
void TUpdateForm::PrepareScreenshot(int aIndex) {
  switch (aIndex) {
    case 0:
      PageControl1->setCurrentIndex(0);
      break;
    case 1:
      ShowText("[h2]A new version is available[/h2][br]Typara 13.1 brings faster previews.[br][br][li] "
               "[a=$install$1]Download and install now[/a][br]");
      break;
    case 2:
      PageControl1->setCurrentIndex(2);
      lblDownloadProgress->show();
      pbDownload->setValue(42);
      lblDownloadProgress->setText(QString::fromStdString(TDownloadThreadEx::ProgressText(4300 * 1024, 10240 * 1024, 512 * 1024)));
      break;
    case 3:
      PageControl1->setCurrentIndex(3);
      break;
    default:
      throw Exception("Unknown screenshot index " + std::to_string(aIndex));
  }
}

}  // namespace vm::app
