#pragma once
// A stand-in for the main window and the change notifier as the plug-in, registry fixer and
// ignored fonts modules and dialogs see them: listener lists the test fires by hand, a
// notification bar that keeps what it shows, and shared actions that record each call and answer
// confirmations as the test says.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/typara/shellservices.h"
#include "app/typara/tymodule.h"

namespace vm::moduletest {

class TFakeShell final : public typara::IChangeEvents, public typara::INoticeBoard, public typara::IShellActions {
 public:
  using TChangeEvent = typara::TChangeEvent;
  using TRegistryIssuesEvent = typara::TRegistryIssuesEvent;

  typara::TShellServices Services() { return {this, this, this}; }

  void AddLibraryChangeNotifier(const TChangeEvent& aEvent) override { fLibrary.Add(aEvent); }
  void RemoveLibraryChangeNotifier(const TChangeEvent& aEvent) override { fLibrary.Remove(aEvent); }
  void AddPluginManagerChangeNotifier(const TChangeEvent& aEvent) override { fPlugins.Add(aEvent); }
  void RemovePluginManagerChangeNotifier(const TChangeEvent& aEvent) override { fPlugins.Remove(aEvent); }
  void AddRegistryIssuesChangeNotifier(const TRegistryIssuesEvent& aEvent) override { fIssues.Add(aEvent); }
  void RemoveRegistryIssuesChangeNotifier(const TRegistryIssuesEvent& aEvent) override { fIssues.Remove(aEvent); }

  void LibraryChanged() {
    for (const TChangeEvent& e : typara::ListenersOf(fLibrary)) e();
  }
  void PluginsChanged() {
    for (const TChangeEvent& e : typara::ListenersOf(fPlugins)) e();
  }
  void IssuesChanged(uint32_t aLastIssueId, uint32_t aTotal) {
    for (const TRegistryIssuesEvent& e : typara::ListenersOf(fIssues)) e(aLastIssueId, aTotal);
  }
  int32_t Listeners() const { return fLibrary.Count() + fPlugins.Count() + fIssues.Count(); }

  uint32_t ShowNotice(typara::TNotice aNotice) override {
    const uint32_t id = ++fLastId;
    fNotices[id] = std::move(aNotice);
    ++Shown;
    return id;
  }
  void UpdateNotice(uint32_t aId, const std::string& aMessage) override {
    if (fNotices.count(aId)) fNotices[aId].Message = aMessage;
    ++Updated;
  }
  void CancelNotice(uint32_t aId) override {
    auto it = fNotices.find(aId);
    if (it == fNotices.end()) return;
    typara::TNotice notice = std::move(it->second);
    fNotices.erase(it);
    if (notice.OnDestroying) notice.OnDestroying();
  }
  // The bar's click on the open notification aId, closing it when the handler leaves aClose set.
  void Click(uint32_t aId, typara::TNoticeButton aButton) {
    if (!fNotices.count(aId)) return;
    bool close = aButton != typara::TNoticeButton::nbSettings;
    auto onClick = fNotices[aId].OnClick;
    onClick(aButton, close);
    if (close) CancelNotice(aId);
  }
  const typara::TNotice* Notice(uint32_t aId) const {
    auto it = fNotices.find(aId);
    return it == fNotices.end() ? nullptr : &it->second;
  }
  size_t OpenNotices() const { return fNotices.size(); }

  void ExecutePlugins() override { Calls.push_back("plugins"); }
  void ExecuteRegistryFixer() override { Calls.push_back("registryfixer"); }
  void ShowWarningsAndNotificationsOptions() override {
    Calls.push_back("options");
    if (OnOptions) OnOptions();
  }
  bool ConfirmAction(const std::string& aKey, const std::string&, const std::string& aQuestion) override {
    Calls.push_back("confirm " + aKey + ": " + aQuestion);
    return ConfirmAnswer;
  }

  std::vector<std::string> Calls;
  bool ConfirmAnswer = false;
  std::function<void()> OnOptions;
  int Shown = 0;
  int Updated = 0;

 private:
  TMethodList<TChangeEvent> fLibrary, fPlugins;
  TMethodList<TRegistryIssuesEvent> fIssues;
  std::map<uint32_t, typara::TNotice> fNotices;
  uint32_t fLastId = 0;
};

}  // namespace vm::moduletest
