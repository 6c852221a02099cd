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
#include <string>

#include "app/forms/modalform.h"
#include "common/vmkdsapi/status.h"

namespace vm::app {

inline constexpr int32_t kErrorHelpContext = 293;

class TErrorReport : public TModalForm {
  Q_OBJECT

 public:
  explicit TErrorReport(QWidget* aParent = nullptr);

  // Whether the service takes connections (for the watch below).
  using TServiceCheck = std::function<bool()>;

  // Shows the dialog modally with the code and the message, then frees it. With aServiceCheck the
  // dialog watches the service (WatchService).
  static void Report(TVMKDSErrorCode aCode, const std::string& aMessage, TServiceCheck aServiceCheck = {});
  static void Report(const std::string& aMessage) { Report(ecUnknown, aMessage); }

  // Caption, code and message as Report sets them, without showing the dialog.
  void Prepare(TVMKDSErrorCode aCode, const std::string& aMessage);
  TVMKDSErrorCode ErrorCode() const { return fErrorCode; }
  void SetErrorCode(TVMKDSErrorCode aCode);
  // Looks twice a second whether the service takes connections: once it has been away and takes
  // them again, the dialog ends Typara as "Close Typara" does, so that it starts again and works,
  // while "Restart Typara" is ticked (unticked, the user closes it).
  void WatchService(TServiceCheck aServiceCheck);

  // Opens a help topic (by default the page of the program's help, OpenHelpTopic).
  static std::function<void(int32_t aHelpContext)> OnHelp;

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
};

}  // namespace vm::app
