#pragma once
// The handshake of a new command connection: the client library identifies itself and the
// application using it ("INIT"), the service identifies itself ("IDEN") and challenges ("CHAL"),
// the client answers ("HAND") and the service confirms ("HSOK"). Either side may send one failure
// ("HSFL") and close. The same class runs on both ends; which steps run depends on the packets
// that arrive. While attached it is the socket's first handler and consumes every packet.
//
// The handshake is versioning, not authentication: the service decides who may connect from the
// peer's credentials (TVMKDSCommandSocket::Admitted); a peer that is not admitted gets one "HSFL"
// with hsfcFailInvalidApp whatever it sends.
//
// Everything runs on the connection's socket thread, inside its dispatches.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/vmkdsapi/commands/handshake/packets.h"
#include "common/vmkdsapi/commands/sockets/handler.h"

namespace vm {

VM_EXCEPTION(EVMKDSHandshakeException, Exception);

class TVMKDSCommandSocketHandshake;
using TVMKDSHandshakeEvent = std::function<void(TVMKDSCommandSocketHandshake& aHandshake)>;

class TVMKDSCommandSocketHandshake : public TVMKDSSocketEventHandler {
  VM_CLASS(TVMKDSCommandSocketHandshake, EVMKDSHandshakeException)
  std::string_view LogTagName() const override { return "Sockets.Handshake"; }

  // The program's identity record, kept for the whole class: Magic and Version are preset; these
  // fill one identity, set its Valid to 1 and give it a fresh SessGUID. Call them before any
  // connection exists.
  static void SetLibIdent(const TVMKDSIdentInfo& aIdent);
  static void SetAppIdent(const TVMKDSIdentInfo& aIdent);
  // A copy of the class record.
  static TVMKDSClientAppIdentInfo ClassIdent();
  // An identity as SetLibIdent/SetAppIdent store it (Valid 1, fresh SessGUID), for callers that
  // give one handshake a record of its own (two ends in one process).
  static TVMKDSIdentInfo MakeIdent(std::string_view aId, const TVersionRec& aVersion, std::string_view aName,
                                   const TVMKDSGuid& aAppGUID);
  // A record with the magic and this build's protocol version around the two identities.
  static TVMKDSClientAppIdentInfo MakeRecord(const TVMKDSIdentInfo& aLibIdent, const TVMKDSIdentInfo& aAppIdent);

  // Attaches itself to aSocket as a handler (primary when the chain is empty); the socket parks
  // and frees it when it is destroyed while the handshake is still attached. aOwnIdent replaces
  // the class record for this connection; without it the class record's library identity must
  // have been set ("You need to set the IdentInfo on the TVMKDSCommandSocketHandshake before
  // creating instances!").
  explicit TVMKDSCommandSocketHandshake(TVMKDSCommandSocket& aSocket,
                                        std::optional<TVMKDSClientAppIdentInfo> aOwnIdent = std::nullopt);
  ~TVMKDSCommandSocketHandshake() override;

  // Client side: sends "INIT". Raises "StartHandshake: Handshake already started or finished"
  // unless the handshake is new.
  void Start();

  TVMKDSHandshakeStatus Status() const { return fStatus; }
  TVMKDSCommandSocket& Socket() const { return fSocket; }
  TVMKDSHandshakeFailCode FailCode() const { return fFailCode; }
  const std::string& FailMessage() const { return fFailMessage; }
  // The peer's record as received (zero until then).
  const TVMKDSClientAppIdentInfo& ClientIdent() const { return fClientIdent; }
  const TVMKDSClientAppIdentInfo& OwnIdent() const { return fOwnIdent; }

  // Completed (Status hssCompleted), or an "HSFL" arrived from the peer (FailCode, FailMessage).
  TVMKDSHandshakeEvent OnFinished;
  // The connection ended while the handshake was attached.
  TVMKDSHandshakeEvent OnAbort;
  // Service: the client's "INIT" has passed its checks; the identification and the challenge go
  // out next.
  TVMKDSHandshakeEvent OnIdentified;

  bool ISocketReadComplete(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand, bool& aHandled) override;
  bool ISocketWriteComplete(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand, bool& aHandled) override;
  void ISocketDestroying(TVMKDSCommandSocket& aSocket) override;
  void ISocketDisconnected(TVMKDSCommandSocket& aSocket) override;
  // Write notices only end the chain here: they may wait.
  bool ISocketWantsPromptWriteNotice() const override { return false; }

 private:
  void HandleInit(TVMKDSCommand& aCommand);
  void HandleIden(TVMKDSCommand& aCommand);
  void HandleChal(TVMKDSCommand& aCommand);
  void HandleHand(TVMKDSCommand& aCommand);
  void HandleHsOk(TVMKDSCommand& aCommand);
  void HandleHsFl(TVMKDSCommand& aCommand);
  void SendIdentifyAndChallenge();
  // Sends one "HSFL" and lets the connection close once it has been written. Changes no state and
  // fires no event: this side learns the end from ISocketDisconnected.
  void FailHandshakeAndDisconnect(TVMKDSHandshakeFailCode aCode, std::string_view aText = {});
  void SendPacket(uint32_t aCommandSig, const void* aData, std::size_t aSize);
  // Checks shared by "INIT" and "IDEN"; false when the handshake has failed.
  bool CheckRecord(const TVMKDSClientAppIdentInfo& aRecord);
  void DoFinished();
  void DoAbort();

  TVMKDSHandshakeStatus fStatus = hssUninitialized;
  TVMKDSHandshakeFailCode fFailCode = hsfcSuccess;
  TVMKDSCommandSocket& fSocket;
  TVMKDSClientAppIdentInfo fClientIdent{};
  std::string fFailMessage;
  TVMKDSClientAppIdentInfo fOwnIdent{};
  bool fAborted = false;
  bool fFailedHere = false;  // this side sent its "HSFL"
};

}  // namespace vm
