#pragma once
// The application progress broadcaster: one progress run at a time (action text, percentage,
// state), sent to listeners such as the progress dialog and the taskbar mirror. Main thread only:
// every operation but an unchanged SetProgress raises "ApplicationProgress not updated from main
// thread context! Make sure you synchronize!!" on any other thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm::app {

enum class TApplicationProgressState : uint8_t { apsNormal = 0, apsPause = 1, apsError = 2 };

class IApplicationProcessListener {
 public:
  virtual ~IApplicationProcessListener() = default;
  virtual void ProgressBegin(void* aSender) = 0;
  virtual void ProgressEnd(void* aSender) = 0;
  virtual void ProgressChanged(void* aSender, const std::string& aAction, int32_t aProgress) = 0;
  virtual void ProgressStateChanged(void* aSender, TApplicationProgressState aState) = 0;
};

class TApplicationProgress : public TObjectEx {
  VM_CLASS(TApplicationProgress, Exception)

  void BeginProgress();
  void EndProgress();
  void SetProgress(const std::string& aAction, int32_t aProgress);
  void SetProgress(int32_t aProgress) { SetProgress(fLastAction, aProgress); }
  void SetProgressState(TApplicationProgressState aState);
  void AddListener(std::shared_ptr<IApplicationProcessListener> aListener);
  void RemoveListener(const std::shared_ptr<IApplicationProcessListener>& aListener);

  bool InProgress() const { return fInProgress; }
  int32_t Progress() const { return fProgress; }
  const std::string& LastAction() const { return fLastAction; }

  // The program-wide instance (unit initialiser priority 7).
  static TApplicationProgress& Instance();
  static void FreeInstance();

 private:
  void CheckMainThread() const;
  void CheckInProgress() const;
  std::vector<std::shared_ptr<IApplicationProcessListener>> Listeners() const { return fListeners; }

  std::vector<std::shared_ptr<IApplicationProcessListener>> fListeners;
  int32_t fProgress = 0;
  bool fInProgress = false;
  std::string fLastAction;
};

// The taskbar progress of the program's button. This desktop has no such shell interface: the
// component keeps its values and shows nothing.
enum class TProgressState : uint8_t { pbsNoProgress = 0, pbsIndeterminate = 1, pbsNormal = 2, pbsError = 3, pbsPaused = 4 };

class TTaskbarProgress {
 public:
  void Progress(int32_t aPos, int32_t aMax) {
    fState = TProgressState::pbsNormal;
    fPosition = aPos;
    fMaxPos = aMax;
  }
  void SetError() {
    fState = TProgressState::pbsError;
    fPosition = 100;
    fMaxPos = 100;
  }
  void SetPosition(int32_t aValue) { fPosition = aValue; }
  void SetMaxPos(int32_t aValue) { fMaxPos = aValue; }
  void SetState(TProgressState aValue) { fState = aValue; }
  int32_t Position() const { return fPosition; }
  int32_t MaxPos() const { return fMaxPos; }
  TProgressState State() const { return fState; }

 private:
  int32_t fMaxPos = 100;
  int32_t fPosition = 0;
  TProgressState fState = TProgressState::pbsNoProgress;
};

}  // namespace vm::app
