#pragma once
// The peer user of every connection a pipe node sees, as the pipe reports it on connecting: the
// user a role announcement or a request acts for.
#include <cstdint>
#include <memory>

#include "common/vmkdsapi/commands/router.h"
#include "common/vmkdsapi/commands/sockets.h"
#include "service/kerndale/activesocketmonitor.h"

namespace vm {

class TPipePeerUsers {
 public:
  // Records a new connection's peer (setAdd) or forgets a gone one (setRemove).
  void SocketChanged(TVMKDSCommandSocket& aSocket, TVMKDSSocketEventType aEventType) {
    if (aEventType == setAdd) {
      auto peer = std::make_shared<TPeer>();
      peer->Known = aSocket.Peer().Known;
      peer->Uid = aSocket.Peer().Uid;
      fPeers.AddSocket(aSocket.SocketID(), peer);
    } else if (aEventType == setRemove) {
      fPeers.RemoveSocket(aSocket.SocketID());
    }
  }
  // The connection's peer user; false when it is not known.
  bool PeerUid(uint32_t aSocketId, uint32_t& aUid) {
    std::shared_ptr<TPeer> peer = fPeers.GetSocketData(aSocketId);
    if (!peer || !peer->Known) return false;
    aUid = peer->Uid;
    return true;
  }

 private:
  struct TPeer {
    bool Known = false;
    uint32_t Uid = 0;
  };
  TVMKDSSocketDataList<TPeer> fPeers;
};

}  // namespace vm
