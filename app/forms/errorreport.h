#pragma once
// The fatal error dialog: the last window the user sees after the service client recorded a fatal
// error. It shows the message, offers help for a known error code, and ends the application,
// which starts again when "Restart Typara" stays ticked.
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/baseforms/modalform.h"
#include "common/vmkdsapi/status.h"

namespace vm::app {

inline constexpr int32_t kErrorHelpContext = 293;

class TErrorReport : public TModalForm {
  Q_OBJECT

 public:
  explicit TErrorReport(QWidget* aParent = nullptr);

  // The service that takes connections now (for the watch below): 0 when none does, else the
  // process of the running service (its id; -1 when it cannot be told).
  using TServiceCheck = std::function<int64_t()>;

  // Shows the dialog modally with the code and the message, then frees it. With aServiceCheck the
  // dialog watches the service (WatchService).
  // aLostService: what the check answered for the service the program had been connected to (0
  // when not known): a later answer other than that is a service started again, however soon the
  // first look comes.
  static void Report(TVMKDSErrorCode aCode, const std::string& aMessage, TServiceCheck aServiceCheck = {},
                     int64_t aLostService = 0);
  static void Report(const std::string& aMessage) { Report(ecUnknown, aMessage); }

  // Caption, code and message as Report sets them, without showing the dialog.
  void Prepare(TVMKDSErrorCode aCode, const std::string& aMessage);
  TVMKDSErrorCode ErrorCode() const { return fErrorCode; }
  void SetErrorCode(TVMKDSErrorCode aCode);
  // Looks twice a second whether the service takes connections: once it has been away, or another
  // process of the service than the one the dialog first found takes them (a service that was
  // stopping when the dialog opened may be started again between two looks), the dialog ends
  // Typara as "Close Typara" does, so that it starts again and works, while "Restart Typara" is
  // ticked (unticked, the user closes it).
  void WatchService(TServiceCheck aServiceCheck, int64_t aLostService = 0);

  // Opens a help topic (by default the page of the program's help, OpenHelpTopic).
  static std::function<void(int32_t aHelpContext)> OnHelp;
  // Before Report shows the dialog (the program's shared module brings the main window back from
  // the notification area and puts its taskbar progress in the error state); none by default.
  static std::function<void()> OnReport;

  QFrame* Shape2 = nullptr;
  QLabel* lblOops = nullptr;
  QPlainTextEdit* mmoErrorMsg = nullptr;
  QPushButton* btnClose = nullptr;
  QPushButton* btnHelp = nullptr;
  QCheckBox* cbRestartTypara = nullptr;

 protected:
  void closeEvent(QCloseEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;

 private:
  void btnCloseClick();
  void CheckService();
  TVMKDSErrorCode fErrorCode = ecUnknown;
  TServiceCheck fServiceCheck;
  QTimer* fServiceTimer = nullptr;
  bool fServiceWasAway = false;
  std::optional<int64_t> fFirstService;  // what the first look found
};

}  // namespace vm::app
