/*
 * Supplies default reactions to socket events: both completions halt the chain, destruction
 * detaches the handler, and the rest are ignored.
 */
#include "common/vmkdsapi/commands/sockets/handler.h"

namespace vm {

// Left as is, one received packet is enough to hold reading until ResumeReading.
bool TVMKDSSocketEventHandler::ISocketReadComplete(TVMKDSCommandSocket&, TVMKDSCommand&, bool&) { return false; }

bool TVMKDSSocketEventHandler::ISocketWriteComplete(TVMKDSCommandSocket&, TVMKDSCommand&, bool&) { return false; }

// Runs with the handler list locked, which RemoveHandler allows; an override must still make this
// call.
void TVMKDSSocketEventHandler::ISocketDestroying(TVMKDSCommandSocket& aSocket) { aSocket.RemoveHandler(this); }

void TVMKDSSocketEventHandler::ISocketDisconnected(TVMKDSCommandSocket&) {}

void TVMKDSSocketEventHandler::ISocketPrimaryHandler(TVMKDSCommandSocket&) {}

void TVMKDSSocketEventHandler::ISocketTimeOut(TVMKDSCommandSocket&, bool&) {}

}  // namespace vm
