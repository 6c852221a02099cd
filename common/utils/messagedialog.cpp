#include "common/utils/messagedialog.h"

#include <mutex>
#include <utility>

namespace vm {

namespace {
// Guards gHook: a program may install its hook while another thread reports an error.
std::mutex& HookLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}
TMessageDialogHook& Hook() {
  static TMessageDialogHook* hook = new TMessageDialogHook();
  return *hook;
}
}  // namespace

TMessageDialogHook SetMessageDialogHook(TMessageDialogHook aHook) {
  std::lock_guard<std::mutex> guard(HookLock());
  return std::exchange(Hook(), std::move(aHook));
}

int32_t TranslatedMessageDlg(std::string_view aMessage, TMsgDlgType aDialogType, TMsgDlgButtons aButtons,
                             int32_t aHelpContext) {
  TMessageDialogHook hook;
  {
    std::lock_guard<std::mutex> guard(HookLock());
    hook = Hook();
  }
  // Called outside the lock: a modal dialog may run for minutes.
  if (!hook) return mrNone;
  return hook(aMessage, aDialogType, aButtons, aHelpContext);
}

}  // namespace vm
