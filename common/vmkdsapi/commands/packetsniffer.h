#pragma once
// TVMKDSCommandSniffer: a socket event handler that only logs the packets and events of the sockets
// it is attached to and passes everything on. The router owns one, attached to no socket, ready to
// be attached when packet traffic is to be logged.
#include <string>
#include <string_view>

#include "common/vmkdsapi/commands/sockets/handler.h"

namespace vm {

class TVMKDSCommandSniffer : public TVMKDSSocketEventHandler {
  VM_CLASS(TVMKDSCommandSniffer, EVMKDSSocketEventHandlerException)

  std::string_view LogTagName() const override { return "Sockets.Sniffer"; }

  bool ISocketReadComplete(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand, bool& aHandled) override;
  bool ISocketWriteComplete(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand, bool& aHandled) override;
  void ISocketDestroying(TVMKDSCommandSocket& aSocket) override;
  void ISocketDisconnected(TVMKDSCommandSocket& aSocket) override;
  void ISocketPrimaryHandler(TVMKDSCommandSocket& aSocket) override;
  void ISocketTimeOut(TVMKDSCommandSocket& aSocket, bool& aHandled) override;

  // The line a packet read on (aRead) or written to socket aSocketId is logged with.
  static std::string PacketLine(uint32_t aSocketId, const TVMKDSCommand& aCommand, bool aRead);

 protected:
  // Every line goes here; the base hands it to the log hooks.
  virtual void Trace(const std::string& aLine) { LogInfo(aLine); }
};

}  // namespace vm
