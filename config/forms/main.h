#pragma once
// Dalewright's main window: the state of the service, Typara and Ferrywick with their buttons
// (Status), backup and restore of the service's databases and vault (Backup & Restore), the
// service's folders (Settings), and the versions of the installed programs (Version info). A
// timer refreshes everything every 750 ms; the window works only through the service manager, the
// registry, named mutexes, the session bus's application messages and starting programs.
#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/kdscpl/servicefolders.h"
#include "service/kerndale/dbmgr.h"

namespace vm {
class TServiceController;
class TNamedMutex;
}  // namespace vm

namespace vm::config {

class TSharedModule;
class TServiceCommandThread;

// The four status icons, drawn at the pixel density they are shown at: 0 tick, 1 information,
// 2 warning, 3 error.
QPixmap IntegrityIcon(int aIndex, int aSize, qreal aDevicePixelRatio);

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  explicit TMainForm(TSharedModule& aShared, QWidget* aParent = nullptr);
  ~TMainForm() override;

  // The handlers (public, so that tests press the same buttons the user does). Start and Stop of
  // the service return at once; the status shows the result when the service manager is done.
  // The timer's refresh reads the registry and the service manager on a worker and shows what it
  // read when it lands: a registry kept locked (a service stopped in the middle of a write) never
  // holds up the window, and a record that could not be read leaves the last state shown.
  void tmrUpdateTimer();
  // Refreshes asked for and refreshes shown (a refresh shows every one asked for before it began).
  uint64_t RequestedStatus() const { return fStatusRequested; }
  uint64_t ShownStatus() const { return fStatusShown; }
  void btnStartServiceClick();
  void btnStopServiceClick();
  void btnInstallClick();
  void btnUninstallClick();
  void btnStartTyparaClick();
  void btnStartFerrywickClick();
  void btnStopFerrywickClick();
  void btnCrashFerrywickClick();
  void btnForceErrorReportsClick();
  void btnForceCrashReportsClick();
  void tsSafeModeClick();
  void acShowAdvancedExecute();
  void btnSelPathClick(int aKind);
  void btnMovePathClick(int aKind);
  void btnCreateBackupClick();
  void btnRestoreBackupClick();
  // The information icon in the two note bars, at the density the window is shown at; again after
  // the window's screen or its density changed.
  void FormCreate();
  void FormAfterMonitorDpiChanged();

  // The folders as shown, each with a trailing "/".
  std::filesystem::path DataFolder() const;
  std::filesystem::path VaultFolder() const;
  std::filesystem::path CacheFolder() const;
  const std::filesystem::path& TyparaPath() const { return fTyparaPath; }
  const std::filesystem::path& FerrywickPath() const { return fFerrywickPath; }
  // The service's program (the one its record names, while it is installed) and the SQLite library
  // it loads (the file the system's loader takes for it).
  const std::filesystem::path& ServicePath() const { return fSvcPath; }
  const std::filesystem::path& SupportLibraryPath() const { return fSQLPath; }

  // One component of the version page: "[ title ]", its file and the version its version block
  // states (a library without one, such as the system's SQLite, is asked for its version), or
  // "Failed to retrieve version information!"; an empty line before it unless aList is empty.
  static void AddVersionInfo(std::vector<std::string>& aList, const std::string& aTitle,
                             const std::filesystem::path& aPath);

  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  QWidget* TabSheet3;
  QWidget* TabSheet4;
  QLabel* Image1;
  QLabel* lblSvcStatus = nullptr;
  QPushButton* btnStartService;
  QPushButton* btnStopService;
  QGroupBox* gbAdvanced;
  QPushButton* btnUninstall;
  QPushButton* btnInstall;
  QLabel* Image2;
  QLabel* lblTyparaStatus;
  QPushButton* btnStartTypara;
  QCheckBox* tsSafeMode;
  QLabel* Image3;
  QLabel* lblFerrywickStatus;
  QPushButton* btnStartFerrywick;
  QPushButton* btnStopFerrywick;
  QGroupBox* gbErrorReports;
  QPushButton* btnForceErrorReports;
  QPushButton* btnForceCrashReports;
  QPushButton* btnCrashFerrywick;
  QPlainTextEdit* Memo1;
  QPushButton* btnClose;
  QTimer* tmrUpdate;
  QAction* acShowAdvanced;
  // Settings page, per folder kind (0 databases, 1 vault, 2 cache).
  QFrame* pnlNoteBarSettings;
  QLineEdit* edPath[3];
  QLabel* imgPathStatus[3];
  QPushButton* btnSelPath[3];
  QPushButton* btnMovePath[3];
  // Backup page.
  QFrame* pnlNoteBarBackupRestore;
  QPushButton* btnCreateBackup;
  QPushButton* btnRestoreBackup;

 private:
  QFrame* NoteBar(const QString& aText, QLabel*& aIcon);
  void SetIcon(QLabel* aImage, int aIndex);
  // What one refresh reads off the main thread.
  struct TStatusSnapshot {
    uint64_t Ticket = 0;
    bool Readable = false;  // false: the service's record could not be read; nothing of it is shown
    bool Installed = false;
    uint32_t State = 0;  // a TServiceController::TState
    TServiceFolders Folders;
    std::string ProgramFolder;  // Typara's and Ferrywick's, with a trailing "/"
    std::filesystem::path ServiceProgram;
    std::filesystem::path SupportLibrary;
    std::string VersionInfo;  // the version page's text
    bool SafeMode = false;
    bool Typara = false;
    bool ProxyRunning = false;
    bool ProxyConnected = false;
  };
  static TStatusSnapshot ReadStatus();
  // The service's folders (its registry values, else its defaults) and Typara's folder (its key's
  // "Path", else this program's folder).
  static void ReadServicePaths(TStatusSnapshot& aStatus);
  // Whether a program holds the named mutex ("Global\{GUID}"); nothing is created.
  static bool IsGlobalMutexPresent(std::string_view aMutexName);
  // The safe-mode switch as the last refresh read the value (off while there is none).
  void UpdateSafeModeSwitch();
  // The service's status text in the colour its state and the window's theme give it.
  void ColourServiceStatus();
  void StartStatusRead();
  void ShowStatus(const TStatusSnapshot& aStatus);
  void ShowServicePaths();
  void UpdateSettingsPage(bool aStopped);
  void UpdateBackupPage(bool aStopped);
  void UpdateVersionInfo();
  void RunProgram(const std::filesystem::path& aPath);
  void Broadcast(uint32_t aTarget, uint32_t aCommand);
  void WriteServicePath(const std::string& aValueName, const std::string& aText);
  std::string ReadBackupPath();
  void WriteBackupPath(const std::string& aFolder);
  TProgressHost Host();
  // Finishes a restore that was interrupted after its commit (and says so), once the window has
  // first shown the folders and before anything else works on them; nothing while the service
  // runs (it does not start on an unfinished restore).
  void FinishInterruptedRestore();
  // Runs a handler; an error it raises is shown as an error message.
  void Guard(const std::function<void()>& aHandler);
  // Starts (aStart) or stops the service on a worker; both buttons stay off until it is done.
  void RunServiceCommand(bool aStart);

  TSharedModule& fShared;
  std::unique_ptr<TServiceController> fCtrl;
  // The last start or stop of the service; pending until its result has been handled.
  std::unique_ptr<TServiceCommandThread> fServiceCommand;
  bool fServiceCommandPending = false;
  // The status refresh: one read at a time, on fStatusWorker; fStatus is the last one readable.
  std::thread fStatusWorker;
  bool fStatusReading = false;
  uint64_t fStatusRequested = 0;
  uint64_t fStatusShown = 0;
  bool fRestoreLookedAt = false;  // the folders have been looked at for an unfinished restore
  uint64_t fSafeModeWritten = 0;  // the first refresh begun after the switch was last written
  TStatusSnapshot fStatus;
  std::filesystem::path fSvcPath;
  std::filesystem::path fSQLPath;
  std::filesystem::path fDalewrightPath;
  std::filesystem::path fGlintcorePath;
  std::filesystem::path fTyparaPath;
  std::filesystem::path fFerrywickPath;
  std::unique_ptr<TNamedMutex> fMutex;
  QLabel* imgNoteSettings;
  QLabel* imgNoteBackup;
  QWindow* fWatchedWindow = nullptr;  // the window whose screen changes FormAfterMonitorDpiChanged follows

 protected:
  void showEvent(QShowEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;
};

}  // namespace vm::config
