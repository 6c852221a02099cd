#include "app/utils/applicationprogress.h"

#include <algorithm>

#include "common/utils/initializer.h"
#include "platform/thread.h"

namespace vm::app {

void TApplicationProgress::CheckMainThread() const {
  if (!platform::IsMainThread()) {
    throw Exception("ApplicationProgress not updated from main thread context! Make sure you synchronize!!");
  }
}

void TApplicationProgress::CheckInProgress() const {
  if (!fInProgress) throw Exception("Not in Begin/EndProgress!");
}

void TApplicationProgress::BeginProgress() {
  fProgress = 0;
  fLastAction.clear();
  CheckMainThread();
  if (fInProgress) throw Exception("Cannot nest Begin/EndProgress calls!");
  fInProgress = true;
  for (const auto& l : Listeners()) l->ProgressBegin(this);
}

void TApplicationProgress::EndProgress() {
  CheckMainThread();
  CheckInProgress();
  for (const auto& l : Listeners()) l->ProgressEnd(this);
  fInProgress = false;
}

void TApplicationProgress::SetProgress(const std::string& aAction, int32_t aProgress) {
  if (aAction == fLastAction && aProgress == fProgress) return;
  CheckMainThread();
  CheckInProgress();
  fLastAction = aAction;
  fProgress = aProgress;
  for (const auto& l : Listeners()) l->ProgressChanged(this, aAction, aProgress);
}

void TApplicationProgress::SetProgressState(TApplicationProgressState aState) {
  CheckMainThread();
  CheckInProgress();
  for (const auto& l : Listeners()) l->ProgressStateChanged(this, aState);
}

void TApplicationProgress::AddListener(std::shared_ptr<IApplicationProcessListener> aListener) {
  CheckMainThread();
  fListeners.push_back(std::move(aListener));
}

void TApplicationProgress::RemoveListener(const std::shared_ptr<IApplicationProcessListener>& aListener) {
  CheckMainThread();
  auto it = std::find(fListeners.begin(), fListeners.end(), aListener);
  if (it != fListeners.end()) fListeners.erase(it);
}

namespace {
std::unique_ptr<TApplicationProgress> gProgress;

void ProgressUnitProc(TInitializerEvent aEvent) {
  switch (aEvent) {
    case TInitializerEvent::ieRegister: TUnitInitializer::Register(&ProgressUnitProc, 7); break;
    case TInitializerEvent::ieInitialize: TApplicationProgress::Instance(); break;
    case TInitializerEvent::ieFinalize: TApplicationProgress::FreeInstance(); break;
  }
}
}  // namespace

TApplicationProgress& TApplicationProgress::Instance() {
  if (!gProgress) gProgress = std::make_unique<TApplicationProgress>();
  return *gProgress;
}

void TApplicationProgress::FreeInstance() { gProgress.reset(); }

}  // namespace vm::app

VM_INITIALIZER_UNIT(gui_applicationprogress, vm::app::ProgressUnitProc)
