#include "clientlib/glintapi/utils.h"

#include "platform/event.h"
#include "platform/thread.h"

namespace vm {

namespace {
void Stopped(void* aUserData) { static_cast<platform::Event*>(aUserData)->Set(); }
}  // namespace

void DisconnectClient(IVMKDSClient* aClient) {
  if (!aClient) return;
  platform::Event stopped(true, false);
  aClient->Disconnect(&Stopped, &stopped);
  if (platform::IsMainThread()) {
    while (!stopped.Wait(50)) platform::CheckSynchronize(0);
  } else {
    stopped.Wait(platform::kInfinite);
  }
}

}  // namespace vm
