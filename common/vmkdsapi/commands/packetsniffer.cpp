/*
 * Turns each socket callback into one log line, which goes out through Trace. The read and write
 * callbacks return true and leave the handled flag untouched, so the sniffer never claims a packet
 * for itself. Nothing is stored between calls; PacketLine works from its arguments alone.
 */
#include "common/vmkdsapi/commands/packetsniffer.h"

#include "common/vmkdsapi/commands.h"

namespace vm {

std::string TVMKDSCommandSniffer::PacketLine(uint32_t aSocketId, const TVMKDSCommand& aCommand, bool aRead) {
  const TVMKDSCommandTag tag = aCommand.CommandTag();
  // The tag is copied by its length, so it needs no terminating zero.
  const std::string command(tag.data(), tag.size());
  if (aRead)
    return SafeFormat("Socket[%d] - READ - [SCID: %d] [SNID: %d] [SPID: %d] [DNID: %d] [CMD: %s] [SIZE: %d]",
                      {aSocketId, aCommand.SourceCID(), aCommand.SourceNID(), aCommand.SourcePID(),
                       aCommand.DestNID(), command, aCommand.TotalSize()});
  // Unlike a read line, a sent line leaves out the packet id.
  return SafeFormat("Socket[%d] - SENT - [DCID: %d] [DNID: %d] [SNID: %d] [CMD: %s] [SIZE: %d]",
                    {aSocketId, aCommand.DestCID(), aCommand.DestNID(), aCommand.SourceNID(), command,
                     aCommand.TotalSize()});
}

bool TVMKDSCommandSniffer::ISocketReadComplete(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand, bool&) {
  Trace(PacketLine(aSocket.SocketID(), aCommand, true));
  return true;
}

bool TVMKDSCommandSniffer::ISocketWriteComplete(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand, bool&) {
  Trace(PacketLine(aSocket.SocketID(), aCommand, false));
  return true;
}

void TVMKDSCommandSniffer::ISocketDestroying(TVMKDSCommandSocket& aSocket) {
  Trace(SafeFormat("Socket[%d] - Destroying", {aSocket.SocketID()}));
  // Detached while the socket still exists, because the sniffer may outlive it; a mere disconnect
  // leaves the sniffer attached.
  aSocket.RemoveHandler(this);
}

void TVMKDSCommandSniffer::ISocketDisconnected(TVMKDSCommandSocket& aSocket) {
  Trace(SafeFormat("Socket[%d] - Disconnected", {aSocket.SocketID()}));
}

void TVMKDSCommandSniffer::ISocketPrimaryHandler(TVMKDSCommandSocket& aSocket) {
  Trace(SafeFormat("Socket[%d] - Sniffer = primary handler", {aSocket.SocketID()}));
}

void TVMKDSCommandSniffer::ISocketTimeOut(TVMKDSCommandSocket& aSocket, bool&) {
  Trace(SafeFormat("Socket[%d] - Timeout!", {aSocket.SocketID()}));
}

}  // namespace vm
