#pragma once
// The welcome dialog shown after the main window at start-up, while the setting startup/showwelcome
// is on: a text of links to the help, the printable manual and the maker's support pages, and a
// check box that switches the dialog off for the next start. It frees itself when closed.
#include <QCheckBox>
#include <QPushButton>

#include "app/utils/richtextdialog.h"

namespace vm {
class TAbstractSettings;
}

namespace vm::app {

inline constexpr const char* kWelcomeSection = "startup";
inline constexpr const char* kWelcomeKey = "showwelcome";

class TAbstractWelcomeDialog : public TRichTextDialog {
  Q_OBJECT

 public:
  explicit TAbstractWelcomeDialog(QWidget* aParent = nullptr);

  QCheckBox* cbShowStartup;
  QPushButton* btnClose;
};

class TWelcomeForm : public TAbstractWelcomeDialog {
  Q_OBJECT

 public:
  // aSettings (not owned) takes the check box when the form goes; it must outlive the form.
  explicit TWelcomeForm(QWidget* aParent = nullptr, TAbstractSettings* aSettings = nullptr);
  ~TWelcomeForm() override;

  // Shows the form without blocking when the setting asks for it (owner and parent aMainWindow);
  // the form, or null when the setting is off.
  static TWelcomeForm* ShowAtStartup(QWidget* aMainWindow, TAbstractSettings* aSettings);

 protected:
  void GetContent(std::string& aText) override;
  void ExecuteAction(const std::string& aAction) override;

 private:
  TAbstractSettings* fSettings;
};

}  // namespace vm::app
