#pragma once
// TVMKDSSocketEventHandler: the plain implementation of IVMKDSSocketEventHandler that concrete
// handlers derive from. Its completion methods return false without setting aHandled, so a handler
// that does not override them stops the chain (the socket then starts no further read until
// something wakes it); ISocketDestroying removes the handler from the socket; the other three do
// nothing. Handlers are not reference counted: their owners free them (or park them on the socket
// with HandshakeBugFix when they must go from inside their own callback).
#include "common/utils/exceptions.h"
#include "common/vmkdsapi/commands/sockets.h"

namespace vm {

VM_EXCEPTION(EVMKDSSocketEventHandlerException, Exception);

class TVMKDSSocketEventHandler : public TIObjectExNonRef, public IVMKDSSocketEventHandler {
  VM_CLASS(TVMKDSSocketEventHandler, EVMKDSSocketEventHandlerException)

  TVMKDSSocketEventHandler() = default;
  ~TVMKDSSocketEventHandler() override = default;

  bool ISocketReadComplete(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand, bool& aHandled) override;
  bool ISocketWriteComplete(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand, bool& aHandled) override;
  void ISocketDestroying(TVMKDSCommandSocket& aSocket) override;
  void ISocketDisconnected(TVMKDSCommandSocket& aSocket) override;
  void ISocketPrimaryHandler(TVMKDSCommandSocket& aSocket) override;
  void ISocketTimeOut(TVMKDSCommandSocket& aSocket, bool& aHandled) override;
};

}  // namespace vm
