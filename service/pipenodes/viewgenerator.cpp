/*
 * Passes view commands to the view generator and sends each finished view back to the connection
 * that asked. RecvCommand validates the packet, NewRequest records the request in fRequests, and
 * the generator later calls Ready, which takes it off the list and builds the answer. A request
 * missing from the list, or one whose connection has gone, ends there without a reply. A counter
 * per connection holds the newest compile accepted, so that older ones can be skipped.
 */
#include "service/pipenodes/viewgenerator.h"

#include <cstring>

#include "common/vmkdsapi/payloads/viewgenerator.h"
#include "service/db.h"
#include "service/pipenodes/nodeunit.h"

namespace vm {

TVMKDSViewGeneratorNode::TVMKDSViewGeneratorNode(TPipeServerConnector& aManager, TKerndaleInstance& aService)
    : TPipeServerNode(aManager, aService, GetNodeInfo()), fViewGenerator(aService.GetModule<TViewGenerator>()) {}

TVMKDSViewGeneratorNode::~TVMKDSViewGeneratorNode() {
  UnRegister();
  std::lock_guard g(fRequestsLock);
  for (auto& r : fRequests) r->fConnectionGone = true;
  fRequests.clear();
}

void TVMKDSViewGeneratorNode::SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType) {
  if (aEventType == setAdd) {
    // The counter must exist before the connection's first compile, which is otherwise dropped
    // with a warning.
    fSocketData.AddSocket(aSocket.SocketID(), std::make_shared<TViewIDCounter>());
  } else if (aEventType == setRemove) {
    {
      std::lock_guard g(fRequestsLock);
      for (auto& r : fRequests)
        if (r->fSocketId == aSocket.SocketID()) {
          // Ready tests only this flag before sending; fAborted is set along with it. The request
          // stays listed until Ready takes it off.
          r->fConnectionGone = true;
          r->fAborted = true;
        }
    }
    fSocketData.RemoveSocket(aSocket.SocketID());
  } else {
    RaiseError("Unknown socket event");
  }
}

std::shared_ptr<TVMKDSViewGeneratorNodeRequest> TVMKDSViewGeneratorNode::NewRequest(TVMKDSCommand& aCommand) {
  auto request = std::make_shared<TVMKDSViewGeneratorNodeRequest>();
  request->fCommand = TVMKDSCommandRef::Share(&aCommand);
  request->fSocketId = aCommand.SourceCID();
  request->fCallBack = [this](TViewGeneratorRequest& aRequest) { Ready(aRequest); };
  request->fTransferOnly = true;  // the sets only travel on
  std::lock_guard g(fRequestsLock);
  // Must happen before the request goes to the generator, because Ready sends nothing for a
  // request it cannot find in the list.
  fRequests.push_back(request);
  return request;
}

void TVMKDSViewGeneratorNode::RecvCommand(TVMKDSCommand& aCommand) {
  // Lets one command through at a time, so comparing and raising the compile counter cannot
  // interleave with another compile.
  std::lock_guard handler(fHandlerLock);
  const uint32_t code = aCommand.CommandSig();
  // Handled ahead of the size check below, since a compile packet carries its source text and has
  // its own format, not the fixed-size header.
  if (code == kViewCompileCommand) return HandleCompileView(aCommand);
  const bool known = code == kViewSourceCommand || code == kViewActiveCommand || code == kViewDeleteCommand ||
                     code == kViewNamedCommand || code == kViewRenameCommand || code == kViewGroupCommand ||
                     code == kViewResErrorCommand || code == kViewListCommand;
  if (!known) return CommandNotHandled(aCommand);
  TViewRequestHeader header;
  if (aCommand.DataSize() != kViewRequestHeaderSize || !ReadPayload(aCommand, header))
    RaiseError("INVALID parameter received for RecvCommand");
  if (code == kViewRenameCommand) {
    const std::string text = header.Name();
    const size_t lf = text.find('\n');
    // Exactly one line feed is accepted: "Old\nNew" gives lf 3 and the names "Old" and "New",
    // while "A\nB\nC" is refused. The test runs before NewRequest, so a refused name leaves no
    // request in the list.
    if (lf == std::string::npos || text.find('\n', lf + 1) != std::string::npos)
      RaiseError("VREN: the name must be the old and the new name of the view, parted by one line feed");
    auto request = NewRequest(aCommand);
    request->fViewId = header.ViewID;
    fViewGenerator.RenameView(request, text.substr(0, lf), text.substr(lf + 1));
    return;
  }
  auto request = NewRequest(aCommand);
  request->fViewId = header.ViewID;
  if (code == kViewSourceCommand) fViewGenerator.GetViewSource(request, header.Name());
  else if (code == kViewActiveCommand) fViewGenerator.GetActiveView(request);
  else if (code == kViewDeleteCommand) fViewGenerator.DeleteView(request, header.Name());
  else if (code == kViewNamedCommand) fViewGenerator.GetNamedView(request, header.Name());
  else if (code == kViewGroupCommand)
    fViewGenerator.GetGroupView(request, static_cast<int32_t>(header.ParamU32(0)), header.Params[4] != 0);
  else if (code == kViewResErrorCommand) fViewGenerator.GetResErrorView(request);
  else fViewGenerator.GetViewList(request, header.Params[0]);
}

void TVMKDSViewGeneratorNode::HandleCompileView(TVMKDSCommand& aCommand) {
  TViewCompileRequest compile;
  if (!compile.Read(PayloadBytes(aCommand))) RaiseError("INVALID parameter received for RecvCommand");
  LogInfo(SafeFormat("HandleCompileView vHeader.ViewID %d", {compile.ViewID}));
  std::shared_ptr<TViewIDCounter> counter = fSocketData.GetSocketData(aCommand.SourceCID());
  if (!counter) {
    LogWarning("Unable to find appropriate socket data for ViewGenerator! ID: %d", {static_cast<int64_t>(aCommand.SourceCID())});
    return;
  }
  LogInfo(SafeFormat("HandleCompileView vIDCounter.ViewID %d", {counter->ViewId}));
  // With the counter at 7, a compile with id 6 ends here without a request, while 7 and 8 go on.
  // An equal id therefore compiles again.
  if (compile.ViewID < counter->ViewId) return;  // a newer compile of this client was accepted before
  counter->ViewId = compile.ViewID;
  auto request = NewRequest(aCommand);
  request->fViewId = compile.ViewID;
  fViewGenerator.GetCompileView(request, compile.Source);
}

void TVMKDSViewGeneratorNode::Ready(TViewGeneratorRequest& aRequest) {
  auto& request = static_cast<TVMKDSViewGeneratorNodeRequest&>(aRequest);
  // Erasing the list entry could drop the last reference to the request, so this copy keeps it
  // alive until the end of the method.
  std::shared_ptr<TVMKDSViewGeneratorNodeRequest> held;
  {
    std::lock_guard g(fRequestsLock);
    for (auto it = fRequests.begin(); it != fRequests.end(); ++it)
      if (it->get() == &request) {
        held = *it;
        fRequests.erase(it);
        break;
      }
    // Read under the lock that SocketChanged holds when it sets the flag. The request has left the
    // list by now, whether or not it is answered.
    if (!held || request.fConnectionGone) {
      LogInfo("Request ready, but aborted");
      return;
    }
  }
  LogInfo("Request ready");
  const TVMKDSCommand& source = *request.fCommand;
  TViewReadyHeader header;
  // The id is taken from the first four bytes of the client's own packet, lowest byte first: 2C 01
  // 00 00 gives 44 + 256 = 300. A packet shorter than that yields 0.
  header.ViewID = source.DataSize() >= 4 ? static_cast<uint32_t>(source.Data()[0] | (source.Data()[1] << 8) |
                                                                   (source.Data()[2] << 16) | (source.Data()[3] << 24))
                                         : 0;
  // Saved views come in transfer form already; other answers are written here.
  std::shared_ptr<const TViewTransfer> transfer = request.fTransfer;
  if (!transfer) transfer = MakeViewTransfer(request);
  header.StaticLength = transfer->StaticLength;
  header.DynamicLength = transfer->DynamicLength;
  header.TagLength = transfer->TagLength;
  // Header, sets and a terminating zero, written once into the packet.
  const std::string head = WritePayload(header);
  // With, say, 20 bytes of header and 100 of sets the packet has 121 bytes, and the zero goes to
  // index 120. The three lengths in the header do not count it.
  const size_t size = head.size() + transfer->Bytes.size() + 1;
  TVMKDSCommandRef answer = TVMKDSCommandRef::Adopt(TVMKDSCommand::Create(size));
  uint8_t* out = answer->Data();
  std::memcpy(out, head.data(), head.size());
  // Skipped when there are no bytes, as data() may then be null and memcpy does not allow a null
  // source even for length 0.
  if (!transfer->Bytes.empty()) std::memcpy(out + head.size(), transfer->Bytes.data(), transfer->Bytes.size());
  out[size - 1] = 0;
  Reply(kViewReadyCommand, source, *answer);
  // The sets are freed once the answer is on its way.
  request.fStaticSet.reset();
  request.fDynamicSet.reset();
  request.fTagSet.reset();
}

// Every command is answered with a view (VRDY).
bool TVMKDSViewGeneratorNode::HasAnswer(uint32_t) const { return true; }

}  // namespace vm

VM_PIPE_NODE_UNIT(pipenodes_viewgenerator, vm::TVMKDSViewGeneratorNode, 1)
