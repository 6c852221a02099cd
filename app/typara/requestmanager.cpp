#include "app/typara/requestmanager.h"

#include <vector>

namespace vm::typara {

TGlobalRequestManager& TGlobalRequestManager::Instance() {
  static TGlobalRequestManager manager;
  return manager;
}

void TGlobalRequestManager::ClearRequestsAndNotifiers() {
  // A handler may remove itself (or a later one): walk a copy taken now.
  std::vector<TNotifyEvent> handlers;
  for (int32_t i = 0; i < fList.Count(); ++i) handlers.push_back(fList.Items(i));
  for (const TNotifyEvent& handler : handlers) handler(this);
}

}  // namespace vm::typara
