#pragma once
// The base of the list nodes that share the node name "registryfixer" (REGF, IGNF): each request
// goes out in an envelope and is answered with a list (LRDY) for the caller's callback.
#include <cstdint>
#include <type_traits>

#include "clientlib/glint/requests.h"
#include "common/vmkdsapi/payloads/pluginmanager.h"

namespace vm {

class TGlintListReadyNode : public TGlintVMKDSClientNode {
 public:
  // The callback of both nodes: the answer's request id and its list in transfer form.
  using TListReadyCallback = void (*)(void* aUserData, int32_t aRequestId, const void* aSetData, int32_t aSetSize);

  void RecvCommand(TVMKDSCommand& aCommand) override {
    if (aCommand.CommandSig() != kListReadyCommand) return CommandNotHandled(aCommand);
    DeliverGlintEnvelopeAnswer(*this, fRequests, aCommand,
                               "Errm... got a registry issue list while not requesting one ?! - Removed from queue ?",
                               "HandleListReady callback raised exception!");
  }

 protected:
  TGlintListReadyNode(const char* aNodeId, TVMKDSCommandRouter& aRouter)
      : TGlintVMKDSClientNode("registryfixer", aNodeId, aRouter) {
    TrackRequests(fRequests);
  }


  // Sends aCode with the envelope of a new request; its id.
  int32_t Request(uint32_t aCode, TListReadyCallback aCallback, void* aUserData, const void* aData = nullptr,
                  int32_t aSize = 0) {
    const int32_t id = fRequests.Add(aCallback, aUserData);
    SendToService(aCode, GlintEnvelopeRequest(id, aData, aSize));
    return id;
  }

  // The derived node's destructor detaches first and then clears these.
  TGlintRequestList<TListReadyCallback> fRequests;
};

}  // namespace vm
