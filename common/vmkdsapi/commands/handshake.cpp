#include "common/vmkdsapi/commands/handshake.h"

#include <cstring>
#include <mutex>

#include "common/hashing/random.h"
#include "common/vmkdsapi/clienttypes.h"
#include "common/vmkdsapi/commands.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/handshakeconstants.h"
#include "platform/clock.h"
#include "platform/version.h"

namespace vm {

namespace {

// The program's identity record. Written by SetLibIdent/SetAppIdent before connections exist and
// only read afterwards; the lock keeps a late writer from tearing a copy in progress.
std::mutex gIdentLock;
TVMKDSClientAppIdentInfo& ClassRecord() {
  static TVMKDSClientAppIdentInfo record = [] {
    TVMKDSClientAppIdentInfo r{};
    r.Magic = kVMKDSProtocolMagic;
    r.Version = kVMKDSProtocolVersion;
    return r;
  }();
  return record;
}

void StoreIdent(TVMKDSIdentInfo& aTarget, const TVMKDSIdentInfo& aIdent) {
  aTarget = aIdent;
  aTarget.Valid = 1;
  NewSessionGUID(aTarget.SessGUID);
}

uint32_t TickCount32() { return static_cast<uint32_t>(platform::TickMs()); }

}  // namespace

void TVMKDSCommandSocketHandshake::SetLibIdent(const TVMKDSIdentInfo& aIdent) {
  std::lock_guard<std::mutex> g(gIdentLock);
  StoreIdent(ClassRecord().LibIdent, aIdent);
}

void TVMKDSCommandSocketHandshake::SetAppIdent(const TVMKDSIdentInfo& aIdent) {
  std::lock_guard<std::mutex> g(gIdentLock);
  StoreIdent(ClassRecord().AppIdent, aIdent);
}

TVMKDSClientAppIdentInfo TVMKDSCommandSocketHandshake::ClassIdent() {
  std::lock_guard<std::mutex> g(gIdentLock);
  return ClassRecord();
}

TVMKDSIdentInfo TVMKDSCommandSocketHandshake::MakeIdent(std::string_view aId, const TVersionRec& aVersion,
                                                        std::string_view aName, const TVMKDSGuid& aAppGUID) {
  TVMKDSIdentInfo ident{};
  ident.Id = TVMKDSIdentInfoId::FromString(aId);
  ident.Version = aVersion;
  ident.SetName(aName);
  ident.AppGUID = aAppGUID;
  TVMKDSIdentInfo stored{};
  StoreIdent(stored, ident);
  return stored;
}

TVMKDSClientAppIdentInfo TVMKDSCommandSocketHandshake::MakeRecord(const TVMKDSIdentInfo& aLibIdent,
                                                                  const TVMKDSIdentInfo& aAppIdent) {
  TVMKDSClientAppIdentInfo r{};
  r.Magic = kVMKDSProtocolMagic;
  r.Version = kVMKDSProtocolVersion;
  r.LibIdent = aLibIdent;
  r.AppIdent = aAppIdent;
  return r;
}

TVMKDSCommandSocketHandshake::TVMKDSCommandSocketHandshake(TVMKDSCommandSocket& aSocket,
                                                           std::optional<TVMKDSClientAppIdentInfo> aOwnIdent)
    : fSocket(aSocket) {
  if (aOwnIdent) {
    fOwnIdent = *aOwnIdent;
  } else {
    fOwnIdent = ClassIdent();
    if (fOwnIdent.LibIdent.Valid == 0)
      RaiseError("You need to set the IdentInfo on the TVMKDSCommandSocketHandshake before creating instances!");
  }
  fSocket.AddHandler(this);
  LogInfo(SafeFormat("# Added handshake to socket %d", {fSocket.SocketID()}));
}

TVMKDSCommandSocketHandshake::~TVMKDSCommandSocketHandshake() = default;

void TVMKDSCommandSocketHandshake::Start() {
  LogInfo("Starting handshake");
  if (fStatus != hssUninitialized) RaiseError("StartHandshake: Handshake already started or finished");
  fStatus = hssCLIIdentified;
  SendPacket(kVMKDSCmdInit, &fOwnIdent, sizeof fOwnIdent);
}

void TVMKDSCommandSocketHandshake::SendPacket(uint32_t aCommandSig, const void* aData, std::size_t aSize) {
  TVMKDSCommandRef command = TVMKDSCommandRef::Adopt(aSize ? TVMKDSCommand::CreateCopyBuffer(aData, aSize)
                                                           : TVMKDSCommand::CreateEmpty());
  fSocket.SendCommandEx(aCommandSig, command.get());
}

void TVMKDSCommandSocketHandshake::FailHandshakeAndDisconnect(TVMKDSHandshakeFailCode aCode, std::string_view aText) {
  LogError(SafeFormat("FailHandshakeAndDisconnect: \"%s\"", {aText}));
  LogError(SafeFormat("I've got a connected socket that failed the handshake because: \"%s\" Sending FAIL",
                      {HandshakeFailLogText(aCode)}));
  fFailedHere = true;
  TVMKDSCommandRef failure = TVMKDSCommandRef::Adopt(CreateFailPacket(aCode, aText));
  fSocket.SendCommandEx(kVMKDSCmdHsFl, failure.get());
  fSocket.DisconnectAfterQueueIsEmpty();
}

bool TVMKDSCommandSocketHandshake::ISocketReadComplete(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand,
                                                       bool& aHandled) {
  aHandled = true;
  // Once this side has failed, the one "HSFL" is on its way and the connection is closing:
  // whatever the peer still sends is ignored.
  if (fFailedHere) return true;
  if (!aSocket.Admitted()) {
    FailHandshakeAndDisconnect(hsfcFailInvalidApp, "Invalid Client. Not allowed to connect to Kerndale.");
    return true;
  }
  switch (aCommand.CommandSig()) {
    case kVMKDSCmdInit: HandleInit(aCommand); break;
    case kVMKDSCmdIden: HandleIden(aCommand); break;
    case kVMKDSCmdChal: HandleChal(aCommand); break;
    case kVMKDSCmdHand: HandleHand(aCommand); break;
    case kVMKDSCmdHsOk: HandleHsOk(aCommand); break;
    case kVMKDSCmdHsFl: HandleHsFl(aCommand); break;
    default: FailHandshakeAndDisconnect(hsfcUnknownCommand); break;
  }
  return true;
}

bool TVMKDSCommandSocketHandshake::ISocketWriteComplete(TVMKDSCommandSocket&, TVMKDSCommand&, bool& aHandled) {
  aHandled = true;
  return true;
}

void TVMKDSCommandSocketHandshake::ISocketDestroying(TVMKDSCommandSocket& aSocket) {
  aSocket.RemoveHandler(this);
  aSocket.HandshakeBugFix(std::unique_ptr<TObjectEx>(this));
}

void TVMKDSCommandSocketHandshake::ISocketDisconnected(TVMKDSCommandSocket& aSocket) {
  DoAbort();
  LogInfo(SafeFormat("# Removed handshake from socket %d", {aSocket.SocketID()}));
}

bool TVMKDSCommandSocketHandshake::CheckRecord(const TVMKDSClientAppIdentInfo& aRecord) {
  if (aRecord.Magic != kVMKDSHandshakeMagic) {
    FailHandshakeAndDisconnect(hsfcFailInvalidMagic);
    return false;
  }
  if (aRecord.Version >= kVMKDSProtocolVersionLimit) {
    FailHandshakeAndDisconnect(hsfcFailVersionHigh);
    return false;
  }
  if (aRecord.Version < kVMKDSProtocolVersion) {
    FailHandshakeAndDisconnect(hsfcFailVersionLow);
    return false;
  }
  return true;
}

void TVMKDSCommandSocketHandshake::HandleInit(TVMKDSCommand& aCommand) {
  if (fStatus != hssUninitialized) {
    FailHandshakeAndDisconnect(hsfcProtocolError, "Not expecting client identification");
    return;
  }
  if (aCommand.DataSize() != sizeof(TVMKDSClientAppIdentInfo)) {
    FailHandshakeAndDisconnect(hsfcFailInvalidSize);
    return;
  }
  std::memcpy(&fClientIdent, aCommand.Data(), sizeof fClientIdent);
  if (!CheckRecord(fClientIdent)) return;
  if (fClientIdent.AppIdent.Id == TVMKDSIdentInfoId::FromString("TYCL")) {
    // The main application and the service are released together: only the system's own major
    // version may connect.
    constexpr uint16_t kTyparaMajor = VELMORA_VERSION_MAJOR;
    if (fClientIdent.AppIdent.Version.Major > kTyparaMajor) {
      FailHandshakeAndDisconnect(hsfcFailVersionHigh);
      return;
    }
    if (fClientIdent.AppIdent.Version.Major < kTyparaMajor) {
      FailHandshakeAndDisconnect(hsfcFailVersionLow);
      return;
    }
  }
  if (fClientIdent.LibIdent.AppGUID != kVMKDSClientLibGuid) {
    FailHandshakeAndDisconnect(hsfcFailInvalidApp);
    return;
  }
  if (OnIdentified) OnIdentified(*this);
  SendIdentifyAndChallenge();
}

void TVMKDSCommandSocketHandshake::SendIdentifyAndChallenge() {
  SendPacket(kVMKDSCmdIden, &fOwnIdent, sizeof fOwnIdent);
  fStatus = hssSVRIdentified;
  TVMKDSHandshakeChallenge challenge =
      BuildChallenge(TickCount32(), fOwnIdent.LibIdent.SessGUID, fClientIdent.LibIdent.SessGUID,
                     fClientIdent.AppIdent.SessGUID, kVMKDSHandshakeScramble);
  SendPacket(kVMKDSCmdChal, &challenge, sizeof challenge);
  fStatus = hssSVRChallenged;
}

void TVMKDSCommandSocketHandshake::HandleIden(TVMKDSCommand& aCommand) {
  if (fStatus != hssCLIIdentified) {
    FailHandshakeAndDisconnect(hsfcProtocolError, "Not expecting Server identification");
    return;
  }
  fStatus = hssCLIWaitForChallenge;
  if (aCommand.DataSize() != sizeof(TVMKDSClientAppIdentInfo)) {
    FailHandshakeAndDisconnect(hsfcFailInvalidSize);
    return;
  }
  std::memcpy(&fClientIdent, aCommand.Data(), sizeof fClientIdent);
  CheckRecord(fClientIdent);
}

void TVMKDSCommandSocketHandshake::HandleChal(TVMKDSCommand& aCommand) {
  if (fStatus != hssCLIWaitForChallenge) {
    FailHandshakeAndDisconnect(hsfcProtocolError, "Not expecting Server challenge");
    return;
  }
  if (aCommand.DataSize() != sizeof(TVMKDSHandshakeChallenge)) {
    FailHandshakeAndDisconnect(hsfcFailInvalidSize);
    return;
  }
  // The challenge is only unscrambled: its contents are not checked.
  TVMKDSHandshakeChallenge challenge;
  std::memcpy(&challenge, aCommand.Data(), sizeof challenge);
  UnscrambleChallenge(challenge, kVMKDSHandshakeScramble);
  TVMKDSHandshakeAnswer answer;
  answer.TickCount = TickCount32();
  answer.ServiceSession = fClientIdent.LibIdent.SessGUID;
  ScrambleBytes(&answer, sizeof answer, kVMKDSHandshakeScramble);
  SendPacket(kVMKDSCmdHand, &answer, sizeof answer);
  fStatus = hssCLIHandshaked;
}

void TVMKDSCommandSocketHandshake::HandleHand(TVMKDSCommand& aCommand) {
  if (fStatus != hssSVRChallenged) {
    FailHandshakeAndDisconnect(hsfcProtocolError, "Not expecting client handshake");
    return;
  }
  if (aCommand.DataSize() != sizeof(TVMKDSHandshakeAnswer)) {
    FailHandshakeAndDisconnect(hsfcFailInvalidSize);
    return;
  }
  TVMKDSHandshakeAnswer answer;
  std::memcpy(&answer, aCommand.Data(), sizeof answer);
  UnscrambleBytes(&answer, sizeof answer, kVMKDSHandshakeScramble);
  // A wrong answer ends the connection without a word: the exception leaves the socket's loop.
  if (answer.ServiceSession != fOwnIdent.LibIdent.SessGUID) RaiseError("YOU SUCK!.. Trying to trick me?!");
  LogInfo("Client successfully connected");
  SendPacket(kVMKDSCmdHsOk, nullptr, 0);
  fStatus = hssCompleted;
  DoFinished();
}

void TVMKDSCommandSocketHandshake::HandleHsOk(TVMKDSCommand&) {
  if (fStatus != hssCLIHandshaked) {
    FailHandshakeAndDisconnect(hsfcProtocolError, "Not expecting service handshake OK");
    return;
  }
  fStatus = hssCompleted;
  DoFinished();
}

void TVMKDSCommandSocketHandshake::HandleHsFl(TVMKDSCommand& aCommand) {
  uint8_t code = 0;
  std::string text;
  // A failure of the wrong size ends the connection at once, without a message or an event.
  if (!ReadFailPayload(aCommand.Data(), aCommand.DataSize(), code, text))
    RaiseError(SafeFormat("Invalid handshake failure of %u bytes", {aCommand.DataSize()}));
  fFailCode = static_cast<TVMKDSHandshakeFailCode>(code);
  fFailMessage = HandshakeFailMessage(code, text);
  LogError(SafeFormat("   REASON: %s", {fFailMessage}));
  DoFinished();
}

void TVMKDSCommandSocketHandshake::DoFinished() {
  fSocket.SetClientType(ClientTypeFromAppId(fClientIdent.AppIdent.Id.ToString()));
  if (OnFinished) OnFinished(*this);
}

void TVMKDSCommandSocketHandshake::DoAbort() {
  if (fAborted) return;
  fAborted = true;
  if (OnAbort) OnAbort(*this);
}

}  // namespace vm
