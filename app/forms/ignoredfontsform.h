#pragma once
// The "Ignored Fonts" dialog: the fonts the service ignores, sortable, and their removal from that
// list (the selected ones, or all after a confirmation). It loads the list again after every
// library change, which the service also reports after un-ignoring.
#include <QAction>

#include "app/forms/servicelistform.h"
#include "app/typara/ignoredfonts.h"
#include "app/typara/shellservices.h"

namespace vm::app {

class TIgnoredFontsForm : public TServiceListForm {
  Q_OBJECT

 public:
  static constexpr int32_t kHelpContext = 299;

  TIgnoredFontsForm(typara::TTyparaIgnoredFonts& aIgnored, const typara::TShellServices& aServices,
                    TAbstractSettings* aSettings, QWidget* aParent = nullptr);
  ~TIgnoredFontsForm() override;

  // Three fixed demonstration rows instead of the service's list, for help screenshots.
  void PrepareScreenShot();
  // The library change event (main thread).
  void LibraryChanged();

  QAction* acUnignoreSelected;
  QAction* acUnignoreAll;
  QPushButton* btnUnignoreSelected;
  QPushButton* btnUnignoreAll;

 protected:
  void UpdateActions() override;

 private:
  void LoadList();
  void ListReady(typara::TTyparaIgnoredFontsReadyParms* aParms, bool& aAccepted);
  void Unignore(bool aSelectedOnly);
  void StopListening();

  typara::TTyparaIgnoredFonts& fIgnored;
  typara::TShellServices fServices;
  bool fListening = false;
};

}  // namespace vm::app
