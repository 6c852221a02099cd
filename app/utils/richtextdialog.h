#pragma once
// The base dialog that shows bracket markup (TRichUBBParser) under a header picture, with links
// that open web addresses or run the dialog's own actions. A link n looks up the address that
// was first registered for it; "$name" runs ExecuteAction(name) only for an action the dialog
// registered, any other address opens only when it is http, https or mailto.
#include <QLabel>
#include <QPixmap>
#include <QTextBrowser>
#include <set>
#include <string>
#include <vector>

#include "app/baseforms/modalform.h"

namespace vm::app {

class TRichTextDialog : public TModalForm {
  Q_OBJECT

 public:
  explicit TRichTextDialog(QWidget* aParent = nullptr);

  // Renders the content again after a language switch.
  void LanguageChanged(const std::string& aLang) override;
  // Renders GetContent and fits the height to it; done when the dialog is first shown unless it
  // was rendered before, and again after a language or palette change.
  void Render();
  // Follows link n (as a click on it does).
  void LinkClicked(int aNumber);

  QLabel* imgHeader;
  QTextBrowser* rvContent;

 protected:
  // Opens a safe address (base: the default browser or mail program).
  virtual void OpenURL(const std::string& aURL);
  // Runs one of the dialog's registered actions (base: nothing).
  virtual void ExecuteAction(const std::string& aAction);
  // The markup to show (base: none).
  virtual void GetContent(std::string& aText);
  // An inline control asked for by "[control=name]" (base: none).
  virtual QWidget* NeedControl(const std::string& aName);

  // Makes "$aName" links run ExecuteAction(aName).
  void RegisterAction(const std::string& aName) { fActions.insert(aName); }
  void SetHeaderPicture(const QPixmap& aPicture);
  bool event(QEvent* aEvent) override;

 private:
  void FitHeight();

  std::vector<std::string> fURLs;
  std::set<std::string> fActions;
  bool fRendered = false;
};

}  // namespace vm::app
