#pragma once
// The action-control registry: the main menu's edit actions (cut, copy, paste ...) reach whichever
// registered control has the focus through the callbacks it registered.
#include <cstdint>
#include <functional>

#include "app/lists/multilist.h"

class QWidget;

namespace vm::app {

enum class TCtrlAction : uint8_t { caCut, caCopy, caPaste, caDelete, caIgnore, caSelectAll, caInvertSel };
using TCtrlActions = uint32_t;  // one bit per TCtrlAction
constexpr TCtrlActions ActionBit(TCtrlAction aAction) { return 1u << static_cast<uint32_t>(aAction); }

using TOnGetSupportedActions = std::function<void(QWidget* aControl, TCtrlActions& aActions)>;
using TOnDoSupportedAction = std::function<void(QWidget* aControl, TCtrlAction aAction, bool& aHandled)>;

struct TCallbackRec {
  TOnGetSupportedActions OnGetActions;
  TOnDoSupportedAction OnDoAction;
  bool operator==(const TCallbackRec&) const { return false; }  // callbacks are not compared
};

class TActionControls {
 public:
  // A control registered twice has two entries; the first one wins.
  void RegisterControl(QWidget* aControl, TOnGetSupportedActions aGetCallBack, TOnDoSupportedAction aDoCallBack);
  // Removes every entry of the control.
  void UnRegisterControl(QWidget* aControl);
  // False for an unregistered control (aActions untouched).
  bool ProbeSupportedActions(QWidget* aControl, TCtrlActions& aActions);
  void DoSupportedAction(QWidget* aControl, TCtrlAction aAction, bool& aHandled);
  int32_t Count() const { return fControls.Count(); }

 private:
  TMultiList<QWidget*, TCallbackRec> fControls;
};

}  // namespace vm::app
