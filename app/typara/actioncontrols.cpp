/*
 * Edit actions reach a control through the callbacks stored for it: a caller probes which actions
 * it supports, then requests one, and both steps look the control up afresh.
 */
#include "app/typara/actioncontrols.h"

namespace vm::app {

void TActionControls::RegisterControl(QWidget* aControl, TOnGetSupportedActions aGetCallBack,
                                      TOnDoSupportedAction aDoCallBack) {
  fControls.Add(aControl, TCallbackRec{std::move(aGetCallBack), std::move(aDoCallBack)});
}

void TActionControls::UnRegisterControl(QWidget* aControl) {
  // The search restarts after each deletion, since deleting can move the remaining entries; a
  // negative index ends the loop.
  for (int32_t i = fControls.IndexOfX(aControl); i >= 0; i = fControls.IndexOfX(aControl)) fControls.Delete(i);
}

bool TActionControls::ProbeSupportedActions(QWidget* aControl, TCtrlActions& aActions) {
  const int32_t index = fControls.IndexOfX(aControl);
  if (index < 0) return false;
  aActions = 0;
  if (fControls.ItemY(index).OnGetActions) fControls.ItemY(index).OnGetActions(aControl, aActions);
  return true;
}

void TActionControls::DoSupportedAction(QWidget* aControl, TCtrlAction aAction, bool& aHandled) {
  aHandled = false;
  const int32_t index = fControls.IndexOfX(aControl);
  if (index >= 0 && fControls.ItemY(index).OnDoAction) fControls.ItemY(index).OnDoAction(aControl, aAction, aHandled);
}

}  // namespace vm::app
