#pragma once
// The program-wide request manager: windows that have requests pending or listeners registered
// with client modules register a handler; when the main window closes, before the client
// disconnects, ClearRequestsAndNotifiers calls each so that the window unregisters its listeners
// and aborts its requests. Used on the main thread only, so the handler list is not locked.
#include "common/lists/methodlist.h"
#include "common/utils/exceptions.h"

namespace vm::typara {

using TNotifyEvent = TMethod<void(TObjectEx* aSender)>;
using TRequestManagerChangedEventList = TMethodList<TNotifyEvent>;

class TGlobalRequestManager : public TObjectEx {
  VM_CLASS(TGlobalRequestManager, Exception)

  // The one instance of the program.
  static TGlobalRequestManager& Instance();

  void Add(const TNotifyEvent& aEvent) { fList.Add(aEvent); }
  // Removes the first equal entry.
  void Remove(const TNotifyEvent& aEvent) { fList.Remove(aEvent); }
  // Calls every registered handler, in registration order, with the manager as sender.
  void ClearRequestsAndNotifiers();
  int32_t Count() const { return fList.Count(); }

 private:
  TRequestManagerChangedEventList fList;
};

}  // namespace vm::typara
