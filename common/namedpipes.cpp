#include "common/namedpipes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "common/utils/strings.h"
#include "platform/namedpipe.h"
#include "platform/thread.h"

namespace vm {

namespace {

// Every local user may reach the socket file; who is served is decided from the peer's
// credentials (TNamedPipeAdmission), so that a refused peer can still be told why.
constexpr uint32_t kPipeSocketMode = 0666;

bool ValidPipeName(std::string_view aName) { return !aName.empty() && aName.find('\\') == std::string_view::npos; }

bool IsPeerGoneError(const platform::PipeError& aError) {
  return aError.code == platform::PipeErrorCode::Closed || aError.code == platform::PipeErrorCode::Broken;
}

// Allocation with the retry rule of pipe buffers: up to 10 more attempts, 100 ms apart.
std::unique_ptr<uint8_t[]> AllocateBuffer(size_t aSize) {
  for (int attempt = 0; attempt <= 10; ++attempt) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[aSize == 0 ? 1 : aSize]);
    if (buffer) return buffer;
    TThreadEx::Sleep(100);
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TNamedPipeConfig

void TNamedPipeConfig::Assign(const TNamedPipeConfig& aSource) {
  fAccess = aSource.fAccess;
  fBlockMode = aSource.fBlockMode;
  fDefaultWait = aSource.fDefaultWait;
  fOpMode = aSource.fOpMode;
  fReadMode = aSource.fReadMode;
  fReadSize = aSource.fReadSize;
  fWriteMode = aSource.fWriteMode;
  fWriteSize = aSource.fWriteSize;
}

// ---------------------------------------------------------------------------------------------
// TNamedPipeRWStatus

TNamedPipeRWStatus::TNamedPipeRWStatus()
    : fOwnEvent(TThreadEx::CreateEvent(this, "OpCompleted")), fOpCompleted(fOwnEvent.get()) {}

TNamedPipeRWStatus::~TNamedPipeRWStatus() = default;

void TNamedPipeRWStatus::SetBuffer(const void* aBuffer, uint32_t aBufferSize) {
  if (!aBuffer && aBufferSize != 0)
    throw Exception(SafeFormat("Buffer (SetBuffer) is nil while expecting %d bytes!", {aBufferSize}));
  fOwnedBuffer.reset();
  fBuffer = static_cast<uint8_t*>(const_cast<void*>(aBuffer));
  fBufferSize = aBufferSize;
}

void TNamedPipeRWStatus::SetOwnedBuffer(std::unique_ptr<uint8_t[]> aBuffer, uint32_t aBufferSize) {
  if (!aBuffer && aBufferSize != 0)
    throw Exception(SafeFormat("Buffer (SetBuffer) is nil while expecting %d bytes!", {aBufferSize}));
  fOwnedBuffer = std::move(aBuffer);
  fBuffer = fOwnedBuffer.get();
  fBufferSize = aBufferSize;
}

std::unique_ptr<uint8_t[]> TNamedPipeRWStatus::TakeBuffer(uint32_t& aBufferSize) {
  if (!fOwnedBuffer) throw Exception(SafeFormat("Buffer (GetBuffer) is nil while expecting %d bytes!", {fBufferSize}));
  aBufferSize = fBufferSize;
  fBuffer = nullptr;
  fBufferSize = 0;
  return std::move(fOwnedBuffer);
}

// ---------------------------------------------------------------------------------------------
// TNamedPipeSocket

TNamedPipeSocket::TNamedPipeSocket()
    : fReadStatus(std::make_unique<TNamedPipeRWStatus>()), fWriteStatus(std::make_unique<TNamedPipeRWStatus>()) {}

TNamedPipeSocket::~TNamedPipeSocket() {
  if (Connected()) Disconnect();
}

bool TNamedPipeSocket::Connected() const { return fEnd != nullptr && !fClosed; }

void TNamedPipeSocket::Attach(std::unique_ptr<platform::PipeEnd> aEnd) {
  fEnd = std::move(aEnd);
  fClosed = false;
  fReadStatus->SetOpCompleted(fEnd->ReadCompleted());
  fWriteStatus->SetOpCompleted(fEnd->WriteCompleted());
  const platform::PipePeer& peer = fEnd->Peer();
  fPeer.Known = peer.valid;
  fPeer.Uid = peer.uid;
  fPeer.Gid = peer.gid;
  fPeer.Pid = static_cast<uint32_t>(peer.pid);
  InstallHeadCheck();
}

void TNamedPipeSocket::SetMessageCheck(TMessageCheck aCheck, size_t aHeadBytes) {
  fMessageCheck = std::move(aCheck);
  fCheckHeadBytes = aHeadBytes;
  InstallHeadCheck();
}

void TNamedPipeSocket::InstallHeadCheck() {
  if (!fEnd) return;
  if (!fMessageCheck || fCheckHeadBytes == 0) {
    fEnd->SetHeadCheck(0, nullptr);
    return;
  }
  fEnd->SetHeadCheck(fCheckHeadBytes, [this](std::span<const uint8_t> aHead, size_t aSize, std::string& aError) {
    try {
      fMessageCheck(aHead, aSize);
      return true;
    } catch (const std::exception& e) {
      fHeadCheckError = std::current_exception();
      aError = e.what();
    } catch (...) {
      fHeadCheckError = std::current_exception();
      aError = "the message was refused";
    }
    return false;
  });
}

void TNamedPipeSocket::DriveFromOwner() {
  if (fEnd) fEnd->DriveFromOwner();
}

int TNamedPipeSocket::Wait(std::span<platform::Event* const> aEvents, uint32_t aTimeoutMs) {
  if (!fEnd) return platform::WaitForAny(aEvents, aTimeoutMs);
  return fEnd->Wait(aEvents, aTimeoutMs);
}

TNamedPipeSocket::TWriteStart TNamedPipeSocket::WriteFromAnyThread(const void* aBuffer, uint32_t aSize) {
  TNamedPipeRWStatus& status = *fWriteStatus;
  status.SetStatus(ssBusy);
  status.SetResult(false);
  status.SetBytesTransferred(0);
  status.SetBuffer(aBuffer, aSize);
  platform::PipeWriteResult result;
  const platform::PipeWriteStart start =
      fEnd ? fEnd->StartWriteNow(aBuffer, aSize, result) : platform::PipeWriteStart::Refused;
  if (start == platform::PipeWriteStart::Refused) {
    SetSocketError("Write could not be started");
    status.SetStatus(ssError);
    status.OpCompleted().Set();
    return TWriteStart::Failed;
  }
  if (start == platform::PipeWriteStart::Started) return TWriteStart::Pending;
  status.SetResult(result.ok);
  status.SetBytesTransferred(static_cast<uint32_t>(result.bytes));
  if (result.ok) {
    status.SetStatus(ssReady);
    return TWriteStart::Written;
  }
  SetSocketError(result.error.text.empty() ? std::string("Write failed") : result.error.text);
  fPeerGone = IsPeerGoneError(result.error);
  status.SetStatus(ssError);
  status.OpCompleted().Set();
  return TWriteStart::Failed;
}

void TNamedPipeSocket::CheckThread() {
  const uint32_t current = platform::CurrentThreadId();
  if (fActiveThreadId == 0) fActiveThreadId = current;
  Check(fActiveThreadId == current, "Read and write operations can only be done from the same thread context");
}

void TNamedPipeSocket::ReadNP(uint32_t aSize) {
  if (!Connected()) RaiseErrorClass("Not connected", ExceptionClassOf<ENamedPipeNotConnected>());
  const TNamedPipeSocketStatus status = fReadStatus->Status();
  if (status != ssIdle && status != ssReady) RaiseErrorClass("Read: Socket is not idle or ready", GetExceptionClass());
  CheckThread();
  fReadStatus->SetStatus(ssBusy);
  fReadStatus->SetResult(false);
  fReadStatus->SetBytesTransferred(0);
  fReadingRest = false;
  // The platform allocates the buffer once the message's length is known, exactly as long as the
  // message (or aSize when the message is longer), so an idle read holds no memory.
  if (!fEnd->StartRead(aSize)) {
    SetSocketError("Read could not be started");
    fReadStatus->SetStatus(ssError);
    fReadStatus->OpCompleted().Set();
  }
}

std::string TNamedPipeSocket::SocketError() const {
  std::lock_guard<std::mutex> g(fSocketErrorLock);
  return fSocketError;
}

void TNamedPipeSocket::SetSocketError(std::string aText) {
  std::lock_guard<std::mutex> g(fSocketErrorLock);
  fSocketError = std::move(aText);
}

bool TNamedPipeSocket::UpdateReadResult() {
  TNamedPipeRWStatus& status = *fReadStatus;
  if (status.Status() == ssError) {
    status.SetResult(false);
    return true;
  }
  if (status.Status() != ssBusy) RaiseErrorClass("UpdateReadResult: Socket is not in busy state!", GetExceptionClass());
  platform::PipeReadResult result;
  if (!fEnd->CollectRead(result)) return false;  // woken without a finished read: keep waiting
  if (!result.ok) {
    SetSocketError(result.error.text.empty() ? std::string("Read failed") : result.error.text);
    fPeerGone = IsPeerGoneError(result.error);
    status.SetResult(false);
    status.SetStatus(ssError);
    fReadingRest = false;
    // The message check refused the message's head: the owner learns it as the check raised it.
    if (std::exception_ptr refused = std::exchange(fHeadCheckError, nullptr)) std::rethrow_exception(refused);
    return true;
  }
  if (result.lease) fReadLease = std::move(result.lease);
  if (fReadingRest) {
    // The rest of a long message landed behind the bytes already read.
    fReadingRest = false;
    status.SetBytesTransferred(status.BytesTransferred() + static_cast<uint32_t>(result.bytes));
    status.SetResult(true);
    status.SetStatus(ssReady);
    return true;
  }
  status.SetOwnedBuffer(std::move(result.buffer), static_cast<uint32_t>(result.bytes));
  status.SetBytesTransferred(static_cast<uint32_t>(result.bytes));
  status.SetResult(true);
  if (result.moreData) return !ReadMoreData(result.bytesLeft);
  status.SetStatus(ssReady);
  return true;
}

bool TNamedPipeSocket::ReadMoreData(size_t aBytesLeft) {
  TNamedPipeRWStatus& status = *fReadStatus;
  const uint64_t have = status.BytesTransferred();
  const uint64_t total = have + aBytesLeft;
  try {
    if (total > std::numeric_limits<uint32_t>::max())
      RaiseFormattedErrorClass("ReadMoreData: A message of %d bytes is too long", {total}, GetExceptionClass());
    // The owner sees the message's head and length before any memory is given to the rest.
    if (fMessageCheck) fMessageCheck(std::span<const uint8_t>(status.Buffer(), static_cast<size_t>(have)), total);
    std::unique_ptr<uint8_t[]> grown = AllocateBuffer(static_cast<size_t>(total));
    if (!grown)
      throw Exception(SafeFormat("Buffer (SetBuffer) is nil while expecting %d bytes!", {total}));
    if (have > 0) std::memcpy(grown.get(), status.Buffer(), static_cast<size_t>(have));
    status.SetOwnedBuffer(std::move(grown), static_cast<uint32_t>(total));
    fReadingRest = true;
    if (!fEnd->StartReadInto(status.Buffer() + have, aBytesLeft)) RaiseErrorClass("ReadMoreData failed", GetExceptionClass());
  } catch (...) {
    fReadingRest = false;
    status.SetResult(false);
    status.SetStatus(ssError);
    throw;
  }
  return true;
}

void TNamedPipeSocket::WriteNP(const void* aBuffer, uint32_t aSize) {
  if (!Connected()) RaiseErrorClass("Not connected", ExceptionClassOf<ENamedPipeNotConnected>());
  const TNamedPipeSocketStatus status = fWriteStatus->Status();
  if (status != ssIdle && status != ssReady) RaiseErrorClass("Write: Socket is not idle or ready", GetExceptionClass());
  CheckThread();
  fWriteStatus->SetStatus(ssBusy);
  fWriteStatus->SetResult(false);
  fWriteStatus->SetBytesTransferred(0);
  fWriteStatus->SetBuffer(aBuffer, aSize);
  if (!fEnd->StartWrite(aBuffer, aSize)) {
    SetSocketError("Write could not be started");
    LogError(SafeFormat("Synchronous WRITE event failed with error %d %s", {0, SocketError()}));
    fWriteStatus->SetStatus(ssError);
    fWriteStatus->OpCompleted().Set();
  }
}

bool TNamedPipeSocket::UpdateWriteResult() {
  TNamedPipeRWStatus& status = *fWriteStatus;
  if (status.Status() == ssError) {
    status.SetResult(false);
    return true;
  }
  if (status.Status() != ssBusy) RaiseErrorClass("UpdateWriteResult: Socket is not in busy state!", GetExceptionClass());
  platform::PipeWriteResult result;
  if (!fEnd->CollectWrite(result)) return false;
  status.SetResult(result.ok);
  status.SetBytesTransferred(static_cast<uint32_t>(result.bytes));
  if (result.ok) {
    status.SetStatus(ssReady);
  } else {
    SetSocketError(result.error.text.empty() ? std::string("Write failed") : result.error.text);
    fPeerGone = IsPeerGoneError(result.error);
    status.SetStatus(ssError);
  }
  return true;
}

bool TNamedPipeSocket::WriteNow(const void* aBuffer, uint32_t aSize) {
  if (!Connected() || fWriteStatus->Status() == ssBusy) return false;
  if (!fEnd->StartWrite(aBuffer, aSize)) return false;
  platform::PipeWriteResult result;
  if (fEnd->CollectWrite(result)) return result.ok;
  // Not out at once: a part that went out makes CancelWrite end the connection, which is what
  // the caller is about to do anyway.
  fEnd->CancelWrite();
  return false;
}

void TNamedPipeSocket::SetMessageLimit(uint32_t aMaxBytes) {
  if (fEnd) fEnd->SetMessageLimit(aMaxBytes);
}

uint64_t TNamedPipeSocket::BytesWritten() const { return fEnd ? fEnd->BytesWritten() : 0; }

uint32_t TNamedPipeSocket::MessageLimit() const {
  return static_cast<uint32_t>(fEnd ? fEnd->MessageLimit() : platform::kPipeMessageCap);
}

void TNamedPipeSocket::Disconnect() {
  if (fActiveThreadId != 0)
    Check(fActiveThreadId == platform::CurrentThreadId(),
          "Read and write operations can only be done from the same thread context");
  // The end object stays: the completion events that owners wait on belong to it.
  if (fEnd) fEnd->Close();
  fClosed = true;
  Closed();
}

// ---------------------------------------------------------------------------------------------
// TNamedPipeServerSocket, TNamedPipeClientSocket

TNamedPipeServerSocket::TNamedPipeServerSocket(TNamedPipeServer& aServer) : fServer(aServer) {}

TNamedPipeServerSocket::~TNamedPipeServerSocket() {
  LeavePending();
  ReleaseLivePlace();
}

void TNamedPipeServerSocket::Closed() {
  LeavePending();
  ReleaseLivePlace();
}

void TNamedPipeServerSocket::ReleaseLivePlace() {
  if (!fCounted.exchange(false)) return;
  if (fLiveCount) fLiveCount->fetch_sub(1);
  if (fShares) {
    std::lock_guard<std::mutex> guard(fShares->Lock);
    if (auto it = fShares->Users.find(fShareUser); it != fShares->Users.end() && --it->second == 0) fShares->Users.erase(it);
    if (auto it = fShares->Programs.find(fShareProgram); it != fShares->Programs.end() && --it->second == 0)
      fShares->Programs.erase(it);
  }
}

void TNamedPipeServerSocket::MarkEstablished() { LeavePending(); }

void TNamedPipeServerSocket::MarkPeerStarted() {
  if (!fPending) return;
  std::lock_guard<std::mutex> guard(fPending->Lock);
  fPeerStarted = true;
}

void TNamedPipeServerSocket::LeavePending() {
  if (!fPending) return;
  std::lock_guard<std::mutex> guard(fPending->Lock);
  if (fIsPending) std::erase(fPending->Ends, this);
  fIsPending = false;
  fEvictionHook = nullptr;
}

bool TNamedPipeServerSocket::Pending() {
  if (!fPending) return false;
  std::lock_guard<std::mutex> guard(fPending->Lock);
  return fIsPending;
}

void TNamedPipeServerSocket::SetEvictionHook(std::function<void()> aHook) {
  if (!fPending) return;
  std::lock_guard<std::mutex> guard(fPending->Lock);
  if (fIsPending) fEvictionHook = std::move(aHook);
}

void TNamedPipeClientSocket::Connect(std::string_view aName) {
  if (Connected()) RaiseErrorClass("Connect: Already connected", GetExceptionClass());
  if (!ValidPipeName(aName))
    RaiseFormattedErrorClass("Connect: Invalid pipe name \"%s\"", {std::string(aName)}, GetExceptionClass());
  platform::PipeError error;
  std::unique_ptr<platform::PipeEnd> end = platform::ConnectPipe(aName, 0, error);
  if (!end)
    RaiseFormattedErrorClass("Connect: Failed to open pipe \"%s\": %s", {std::string(aName), error.text},
                             GetExceptionClass());
  Attach(std::move(end));
}

// ---------------------------------------------------------------------------------------------
// TNamedPipeServer

TNamedPipeServer::TNamedPipeServer(std::string_view aName)
    : TThreadEx("TNamedPipeServer", true), fPipeEvent(CreateEvent(this, "PipeEvent")) {
  SetName(aName);
}

TNamedPipeServer::~TNamedPipeServer() { TerminateAndWait(); }

void TNamedPipeServer::SetName(std::string_view aName) {
  if (!ValidPipeName(aName))
    RaiseFormattedErrorClass("SetName: \"%s\" is not a valid pipe name", {std::string(aName)}, GetExceptionClass());
  fName = std::string(aName);
}

std::string TNamedPipeServer::ListenError() const {
  std::lock_guard<std::mutex> guard(fErrorLock);
  return fListenError;
}

uint32_t TNamedPipeServer::PendingConnections() {
  std::lock_guard<std::mutex> guard(fPending->Lock);
  return static_cast<uint32_t>(fPending->Ends.size());
}

std::string TNamedPipeServer::ShareRefusal(uint32_t aUser, const std::string& aProgram, uint32_t aMax) {
  const uint32_t live = fLiveCount->load();
  const uint32_t free = aMax > live ? aMax - live : 0;
  std::lock_guard<std::mutex> guard(fShares->Lock);
  auto held = [](const auto& aCounts, const auto& aKey) {
    const auto it = aCounts.find(aKey);
    return it == aCounts.end() ? 0u : it->second;
  };
  const uint32_t programShare = fProgramShare.load(), userReserve = fUserReserve.load();
  const uint32_t userHolds = held(fShares->Users, aUser);
  // The places this user may still take.
  uint32_t room = free;
  if (userReserve != 0 && userHolds >= userReserve) {
    if (free <= userReserve)
      return SafeFormat("its user holds %d connections and %d places are left for others", {userHolds, free});
    room = free - userReserve;
  }
  const uint32_t programHolds = held(fShares->Programs, aProgram);
  if (programShare != 0 && programHolds >= kProgramShareFloor && room != 0 &&
      uint64_t{room - 1} * programShare < uint64_t{programHolds} + 1)
    return SafeFormat("its program \"%s\" holds %d connections and %d places are left for others",
                      {aProgram, programHolds, room});
  return {};
}

void TNamedPipeServer::MakeRoom(uint32_t aMax) {
  const uint32_t share = fMaxPending.load();
  if (share == 0) return;
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> guard(fPending->Lock);
    if (fPending->Ends.empty()) return;
    if (fPending->Ends.size() < share && (aMax == 0 || fLiveCount->load() < aMax)) return;
    // The oldest whose peer has sent nothing of its protocol goes first.
    auto it = std::find_if(fPending->Ends.begin(), fPending->Ends.end(),
                           [](const TNamedPipeServerSocket* aEnd) { return !aEnd->fPeerStarted; });
    if (it == fPending->Ends.end()) it = fPending->Ends.begin();
    TNamedPipeServerSocket* evicted = *it;
    fPending->Ends.erase(it);
    evicted->fIsPending = false;
    evicted->ReleaseLivePlace();
    hook = std::move(evicted->fEvictionHook);
    evicted->fEvictionHook = nullptr;
    fEvicted.fetch_add(1);
    LogWarning(SafeFormat("Evicting one of %d connections that have not been established, to make room",
                          {static_cast<uint32_t>(fPending->Ends.size() + 1)}));
    // Under the lock: the end cannot leave (and its owner cannot go) while its hook runs.
    if (hook) {
      try {
        hook();
      } catch (const std::exception& e) {
        LogError(SafeFormat("Evicting a connection failed: %s", {std::string(e.what())}));
      }
    }
  }
}

void TNamedPipeServer::ClientConnected(std::unique_ptr<TNamedPipeServerSocket> /*aSocket*/) {}

void TNamedPipeServer::ClientRefused(std::unique_ptr<TNamedPipeServerSocket> /*aSocket*/, TNamedPipeRefusal) {}

void TNamedPipeServer::TerminatedSet() { fPipeEvent->Set(); }

void TNamedPipeServer::SetListenError(const std::string& aError) {
  std::lock_guard<std::mutex> guard(fErrorLock);
  if (fListenError.empty()) fListenError = aError;
}

void TNamedPipeServer::Execute() {
  try {
    Listen();
  } catch (...) {
    // Either it never got going (its owner learns that from ListenError after ListeningEvent) or
    // it failed while serving: then it says so, to the log and to its owner. The exception still
    // ends the thread, which records it (FatalException).
    const bool wasListening = fListening.IsSet() && ListenError().empty();
    try {
      throw;
    } catch (const std::exception& e) {
      SetListenError(e.what());
    } catch (...) {
      SetListenError("Unknown exception");
    }
    fListening.Set();
    const std::string error = ListenError();
    if (wasListening) {
      LogError(SafeFormat("The listener of pipe \"%s\" failed and stopped: %s", {fName, error}));
      if (OnListenerFailed) {
        try {
          OnListenerFailed(error);
        } catch (const std::exception& e) {
          LogError(SafeFormat("OnListenerFailed raised: %s", {std::string(e.what())}));
        }
      }
    } else {
      LogError(SafeFormat("Listening on pipe \"%s\" failed: %s", {fName, error}));
    }
    throw;
  }
}

void TNamedPipeServer::Listen() {
  // Copies, so that changes made while the listener runs do not affect it.
  fRealConfig.Assign(fConfig);
  fRealName = fName;
  fPipeName = platform::PipeSocketPath(fRealName).string();
  const TNamedPipeAdmission admission = fAdmission;
  const uint32_t ownerUid = admission.OwnerUid.value_or(platform::CurrentUserId());

  platform::PipeError error;
  std::unique_ptr<platform::PipeListener> listener = platform::PipeListener::Create(fRealName, kPipeSocketMode, error);
  if (!listener) {
    SetListenError(error.text);
    fListening.Set();
    RaiseFormattedErrorClass("Execute: Failed to connect new named pipe client: %s", {error.text}, GetExceptionClass());
  }
  fListening.Set();

  std::array<platform::Event*, 2> events = {fPipeEvent.get(), &listener->AcceptCompleted()};
  while (!CheckTerminated()) {
    if (listener->AcceptState() == platform::PipeOpState::Idle && !listener->StartAccept())
      RaiseErrorClass("Execute: ConnectNamedPipe failed: the listener is closed", GetExceptionClass());
    if (platform::WaitForAny(events, platform::kInfinite) != 1) continue;
    std::unique_ptr<platform::PipeEnd> end;
    platform::PipeError acceptError;
    if (!listener->CollectAccept(end, acceptError)) continue;
    if (!end) {
      if (acceptError.code == platform::PipeErrorCode::ListenerFailed)
        RaiseFormattedErrorClass("Execute: %s", {acceptError.text}, GetExceptionClass());
      // The system refused a socket for the client (out of descriptors, say); the listener stays
      // usable, so keep serving after a breath.
      LogError(SafeFormat("Accepting a client failed: %s", {acceptError.text}));
      TThreadEx::Sleep(10);
      continue;
    }
    auto socket = std::make_unique<TNamedPipeServerSocket>(*this);
    socket->Attach(std::move(end));
    const platform::PipePeer& peer = socket->fEnd->Peer();
    bool admitted = platform::IsPeerAdmitted(peer, ownerUid, admission.GroupName);
    if (!admission.AdmitRoot && peer.valid && peer.uid == 0 && ownerUid != 0)
      admitted = !admission.GroupName.empty() && platform::IsUserInGroup(0, admission.GroupName);
    socket->SetPeer(socket->Peer(), admitted);
    fCount.fetch_add(1);
    // Refused from the credentials and the count alone: nothing is read from a refused end, and
    // it gets no thread and no buffer.
    std::optional<TNamedPipeRefusal> refusal;
    const uint32_t max = fMaxConnections.load();
    std::string program;
    if (!admitted) {
      LogWarning(SafeFormat("Peer uid %d pid %d is not admitted", {peer.uid, static_cast<int64_t>(peer.pid)}));
      refusal = nprNotAdmitted;
    } else {
      const bool shared = max != 0 && (fProgramShare.load() != 0 || fUserReserve.load() != 0);
      program = shared ? platform::PeerProgram(peer) : std::string();
      const std::string overShare = shared ? ShareRefusal(peer.uid, program, max) : std::string();
      if (!overShare.empty()) {
        LogWarning(SafeFormat("Refusing peer uid %d pid %d: %s",
                              {peer.uid, static_cast<int64_t>(peer.pid), overShare}));
        refusal = nprTooManyConnections;
      } else {
        // Connections that have not started their protocol never keep this one out.
        MakeRoom(max);
        if (max != 0 && fLiveCount->load() >= max) {
          LogWarning(SafeFormat("Refusing peer uid %d pid %d: %d connections are live, the limit",
                                {peer.uid, static_cast<int64_t>(peer.pid), max}));
          refusal = nprTooManyConnections;
        }
      }
    }
    if (refusal) {
      fRefused.fetch_add(1);
      try {
        ClientRefused(std::move(socket), *refusal);
      } catch (const std::exception& e) {
        LogError(SafeFormat("Refusing a client failed: %s", {std::string(e.what())}));
      }
      continue;
    }
    socket->fLiveCount = fLiveCount;
    fLiveCount->fetch_add(1);
    {
      std::lock_guard<std::mutex> guard(fShares->Lock);
      ++fShares->Users[peer.uid];
      ++fShares->Programs[program];
    }
    socket->fShares = fShares;
    socket->fShareUser = peer.uid;
    socket->fShareProgram = program;
    socket->fCounted = true;
    if (fMaxPending.load() != 0) {
      socket->fPending = fPending;
      std::lock_guard<std::mutex> guard(fPending->Lock);
      socket->fIsPending = true;
      fPending->Ends.push_back(socket.get());
    }
    try {
      ClientConnected(std::move(socket));
    } catch (const std::exception& e) {
      // Typically the system refused a thread for the connection: that client is dropped (its
      // end was let go with the exception), the others are served.
      LogError(SafeFormat("Serving a client failed, its connection is closed: %s", {std::string(e.what())}));
    }
  }
  listener->CancelAccept();
  listener->Close();
}

}  // namespace vm
