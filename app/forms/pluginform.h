#pragma once
// The "Typara Plugin Manager" dialog: the service's plug-in catalogue with each plug-in's version,
// state and last outcome, and Install, Uninstall and Update of the selected one. Installing and
// updating name the plug-in and version and ask first. No answer comes for an operation: the
// service reports the plug-in's new state by a change event, after which the list is asked for
// again; while any plug-in is being installed or removed the actions stay blocked.
#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include "app/baseforms/modalform.h"
#include "app/typara/pluginmanager.h"
#include "app/typara/shellservices.h"

namespace vm::app {

// The "Info" text of an entry: the update note, the status text with its date, or nothing.
std::string PluginInfoText(const typara::TPluginManagerEntry& aEntry);
// The "Status" text: "Installed (1.2.3)" or "Not installed".
std::string PluginStatusText(const typara::TPluginManagerEntry& aEntry);

class TPluginForm : public TModalForm {
  Q_OBJECT

 public:
  TPluginForm(typara::TTyparaPluginManager& aPlugins, const typara::TShellServices& aServices,
              QWidget* aParent = nullptr);
  ~TPluginForm() override;

  // The change event (main thread).
  void PluginsChanged();
  // For help screenshots: the last row gets the focus state and "&Close" the focus.
  void PrepareScreenShot();
  // Shows aList as the service's answer would (the screenshot program fills the form this way).
  void ShowList(typara::TPluginManagerItemList aList);
  const typara::TPluginManagerItemList& List() const { return fList; }
  bool GUIBlocked() const { return fGUIBlocked; }

  QTreeWidget* lvPlugins;
  QProgressBar* pbLoading;
  QAction* acInstall;
  QAction* acUninstall;
  QAction* acUpdate;
  QPushButton* btnInstall;
  QPushButton* btnUninstall;
  QPushButton* btnUpdate;
  QPushButton* btnClose;
  QMenu* pmPlugins;

 private:
  void RequestList();
  void ListReady(typara::TPluginManagerReadyParams* aParms, bool& aAccepted);
  void UpdateActions();
  const typara::TPluginManagerEntry* Selected() const;
  enum class TOperation { opInstall, opUninstall, opUpdate };
  void Perform(TOperation aOperation);

  typara::TTyparaPluginManager& fPlugins;
  typara::TShellServices fServices;
  typara::TPluginManagerItemList fList;
  bool fGUIBlocked = false;
};

}  // namespace vm::app
