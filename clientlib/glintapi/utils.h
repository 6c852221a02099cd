#pragma once
// Host-side helpers: a blocking disconnect of a client object.
#include "clientlib/glintapi/client.h"

namespace vm {

// Calls aClient->Disconnect and waits until the library's stop thread reports that the router has
// stopped. On the program's main thread it runs pending synchronised calls while it waits.
void DisconnectClient(IVMKDSClient* aClient);

}  // namespace vm
