#include "common/vmkdsapi/commands/sockets.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

#include "common/utils/strings.h"
#include "common/vmkdsapi/commands/handshake/packets.h"
#include "common/vmkdsapi/constants.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace vm {

std::string_view CommandSocketStatusName(TVMKDSCommandSocketStatus aStatus) {
  switch (aStatus) {
    case cssConnecting: return "Connecting";
    case cssConnected: return "Connected";
    case cssActive: return "Active";
    case cssDisconnecting: return "Disconnecting";
    case cssDisconnected: return "Disconnected";
    case cssError: return "Error";
  }
  return "Unknown";
}

namespace {

uint64_t NextConnectionSerial() {
  static std::atomic<uint64_t> sLast{0};
  return sLast.fetch_add(1) + 1;
}

// Refuses a message before the rest of it is fetched: a frame beyond the packet limit, or a header
// whose DataSize does not fit the frame, is never given memory.
void CheckIncomingMessage(std::span<const uint8_t> aHead, uint64_t aMessageSize) {
  CheckPacketFrameSize(aMessageSize);
  if (aHead.size() >= kVMKDSPacketHeaderSize) {
    TVMKDSPacketHeader header;
    std::memcpy(&header, aHead.data(), sizeof header);
    CheckPacketHeader(header, aMessageSize);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TVMKDSCommandSocket

TVMKDSCommandSocket::TVMKDSCommandSocket(uint32_t aSocketID, std::unique_ptr<TNamedPipeSocket> aSocket)
    : TThreadEx(SafeFormat("TVMKDSCommandSocket[%d]", {aSocketID}), false),
      fPipeSocket(std::move(aSocket)),
      fReadWakeup(CreateEvent(this, "ReadWakeup")),
      fTermEvent(CreateEvent(this, "TermEvent")),
      fWriteWakeup(CreateEvent(this, "WriteWakeup")),
      fSocketID(aSocketID),
      fConnectionSerial(NextConnectionSerial()) {
  if (!fPipeSocket) RaiseError("TVMKDSCommandSocket.Create: No pipe end given");
  // The check also runs on the head of every message read whole, before the rest is fetched.
  fPipeSocket->SetMessageCheck(CheckIncomingMessage, kVMKDSPacketHeaderSize);
  fPipeSocket->DriveFromOwner();
}

TVMKDSCommandSocket::~TVMKDSCommandSocket() {
  // A pinned sender is inside one SendCommand, which takes no lock of its caller's: it is soon out.
  while (fSendPins.load() != 0) std::this_thread::yield();
  Disconnect();
  DispatchDestroy();
  FreeParked();
  {
    auto guard = fHandlers.LockGuard();
    Check(fHandlers.Count() == 0, "There are still handlers attached to the socket!");
    // Handlers belong to their owners; a handler that did not remove itself is only forgotten.
    fHandlers.Clear();
  }
  fCurrentCommand.reset();
  fWrittenDirect.clear();
  fOutQueue.Clear();
}

std::unique_ptr<TVMKDSCommandSocket> TVMKDSCommandSocket::OpenClient(std::string_view aPipeName) {
  auto end = std::make_unique<TNamedPipeClientSocket>();
  end->Connect(aPipeName.empty() ? kVMKDSPipeName : aPipeName);
  platform::ScopedThreadStackSize stack(kSocketThreadStackSize);
  return TThreadEx::Create<TVMKDSCommandSocket>(0u, std::move(end));
}

void TVMKDSCommandSocket::Start() {
  {
    auto guard = fHandlers.LockGuard();
    if (fHandlers.Count() == 0) RaiseError("Cannot start a socket without a handler");
  }
  // Harmless when the socket was made through TThreadEx::Create; opens the gate otherwise.
  AfterConstruction();
  {
    // The state changes under the out-queue lock, like every other state change that SendCommand
    // must see consistently.
    auto guard = fOutQueue.LockGuard();
    TVMKDSCommandSocketStatus expected = cssConnected;
    fStatus.compare_exchange_strong(expected, cssActive);
  }
  // Both wake-ups are set before the thread is woken: once awake it may read, fail and end, and its
  // owner may free the socket, so nothing here may touch the socket after the thread is woken.
  platform::EventWakeups wakeups;
  fReadWakeup->Set(wakeups);
  fWriteWakeup->Set(wakeups);
}

bool TVMKDSCommandSocket::SendCommand(TVMKDSCommand* aCommand) {
  if (!aCommand) return false;
  TVMKDSCommandRef direct;
  {
    // The state is checked under the queue lock so that a packet is either queued before
    // DisconnectAfterQueueIsEmpty takes effect (and written) or refused, never queued and lost.
    auto guard = fOutQueue.LockGuard();
    const TVMKDSCommandSocketStatus status = Status();
    if (status == cssDisconnecting || status == cssDisconnected || status == cssError) {
      LogDebug(SafeFormat("Trying to call Socket.SendCommand, but it's in the \"%s\" state",
                          {std::string(CommandSocketStatusName(status))}));
      return false;
    }
    TVMKDSCommandRef ref = TVMKDSCommandRef::Share(aCommand);
    if (status == cssActive && fOutQueue.Count() == 0 && !fWriteBusy && fWriteFailedAt.load() == 0 &&
        aCommand->TotalSize() <= kDirectWriteMax) {
      // Nothing is queued or being written: this packet is next, and this thread writes it.
      fWriteBusy = true;
      fDirectWriting.store(true, std::memory_order_release);
      fCurrentCommand = ref;
      direct = std::move(ref);
    } else {
      if (IsHeadOfQueuePriority(aCommand->Priority()))
        fOutQueue.Insert(0, std::move(ref));
      else
        fOutQueue.Add(std::move(ref));
      const size_t queued = fQueuedBytes.load(std::memory_order_relaxed) + aCommand->TotalSize();
      fQueuedBytes.store(queued, std::memory_order_relaxed);
      fQueuedPackets.store(fQueuedPackets.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      if (queued > fPeakQueuedBytes.load(std::memory_order_relaxed))
        fPeakQueuedBytes.store(queued, std::memory_order_relaxed);
    }
  }
  bool wake = true;
  if (direct) {
    // Cleared once the outcome is recorded below, however this block is left.
    struct TDirectWriteEnd {
      std::atomic<bool>& Flag;
      ~TDirectWriteEnd() { Flag.store(false, std::memory_order_release); }
    } directEnd{fDirectWriting};
    const auto image = direct->WireImage();
    const TNamedPipeSocket::TWriteStart start =
        fPipeSocket->WriteFromAnyThread(image.data(), static_cast<uint32_t>(image.size()));
    if (start == TNamedPipeSocket::TWriteStart::Failed) return true;  // the socket thread learns it
    if (start == TNamedPipeSocket::TWriteStart::Written) {
      auto guard = fOutQueue.LockGuard();
      fWrittenDirectBytes += fCurrentCommand->TotalSize();
      fWrittenDirect.push_back(std::move(fCurrentCommand));
      fWriteBusy = false;
      // The socket thread is woken only for what waits on it: packets queued while this one was
      // written (their senders left them to the end of this write), a disconnect asked for
      // meanwhile, a handler that wants its notice at once, or too many notices due. Otherwise the
      // notice runs at its next wake-up.
      // The socket thread itself (a handler answering) is awake anyway: it passes them on at once.
      wake = fOutQueue.Count() > 0 || Status() != cssActive || fPromptWriteNotices.load() ||
             fWrittenDirect.size() >= kMaxDeferredWriteNotices || fWrittenDirectBytes >= kMaxDeferredWriteBytes ||
             TThreadEx::Current() == this;
    }
    // Pending: the socket thread must watch the pipe for room to finish the write (no answer can
    // come before it has).
  }
  if (wake) fWriteWakeup->Set();
  return true;
}

bool TVMKDSCommandSocket::SendCommandEx(uint32_t aCommandSig, TVMKDSCommand* aCommand) {
  if (aCommand && aCommandSig != 0) aCommand->SetCommandSig(aCommandSig);
  return SendCommand(aCommand);
}

int32_t TVMKDSCommandSocket::QueueCount() {
  auto guard = fOutQueue.LockGuard();
  return fOutQueue.Count();
}

void TVMKDSCommandSocket::AddHandler(IVMKDSSocketEventHandler* aHandler) {
  if (!aHandler) return;
  auto guard = fHandlers.LockGuard();
  const int32_t index = fHandlers.Add(aHandler);
  UpdateWriteNoticeMode();
  if (index == 0) aHandler->ISocketPrimaryHandler(*this);
}

void TVMKDSCommandSocket::RemoveHandler(IVMKDSSocketEventHandler* aHandler) {
  LogDebug(SafeFormat("Removing handler from socket @0x%.8x", {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this))}));
  auto guard = fHandlers.LockGuard();
  const int32_t index = fHandlers.Remove(aHandler);
  if (index >= 0) UpdateWriteNoticeMode();
  if (index == 0 && fHandlers.Count() > 0) fHandlers.First()->ISocketPrimaryHandler(*this);
}

void TVMKDSCommandSocket::UpdateWriteNoticeMode() {
  bool prompt = false;
  for (int32_t i = 0; i < fHandlers.Count() && !prompt; ++i) prompt = fHandlers.Items(i)->ISocketWantsPromptWriteNotice();
  fPromptWriteNotices = prompt;
}

void TVMKDSCommandSocket::HandshakeBugFix(std::unique_ptr<TObjectEx> aObject) {
  if (!aObject) return;
  std::lock_guard<std::mutex> guard(fParkedLock);
  fParked.push_back(std::move(aObject));
}

void TVMKDSCommandSocket::FreeParked() {
  std::vector<std::unique_ptr<TObjectEx>> parked;
  {
    std::lock_guard<std::mutex> guard(fParkedLock);
    parked.swap(fParked);
  }
  // Freed outside the lock: a parked object's destructor may touch the socket.
  parked.clear();
}

void TVMKDSCommandSocket::DisconnectAfterQueueIsEmpty() {
  if (TThreadEx::Current() != this)
    LogDebug("DisconnectAfterQueueIsEmpty called from external thread context, not sure if this should be possible!");
  {
    auto guard = fOutQueue.LockGuard();
    const TVMKDSCommandSocketStatus status = Status();
    if (status == cssDisconnected || status == cssError) return;
    fStatus = cssDisconnecting;
  }
  // Wakes the writer, which ends the connection once the queue is empty. Without this a call from
  // another thread on an idle socket would never be noticed.
  fWriteWakeup->Set();
}

void TVMKDSCommandSocket::Disconnect() {
  if (TThreadEx::Current() == this)
    RaiseError("Commandsocket may not call disconnect in it's own thread context (waitfor will deadlock!)");
  // Waits even when the state already says disconnected: the thread may still be telling its
  // handlers, and the caller is typically about to free the socket.
  TerminateAndWait();
}

std::string TVMKDSCommandSocket::LastError() const {
  std::lock_guard<std::mutex> guard(fErrorLock);
  return fLastError;
}

void TVMKDSCommandSocket::SetLastError(std::string aError) {
  LogError(SafeFormat("Socket[%d] - %s", {fSocketID, aError}));
  std::lock_guard<std::mutex> guard(fErrorLock);
  if (fLastError.empty()) fLastError = std::move(aError);
}

void TVMKDSCommandSocket::ResumeReading() { fReadWakeup->Set(); }

void TVMKDSCommandSocket::MarkEstablished() { fPipeSocket->MarkEstablished(); }

void TVMKDSCommandSocket::MarkPeerStarted() { fPipeSocket->MarkPeerStarted(); }

void TVMKDSCommandSocket::SetOutputLimits(const TVMKDSOutputLimits& aLimits) {
  fOutputLimits = aLimits;
  fLimitOutput = true;
}

bool TVMKDSCommandSocket::OutputHoldsReading() const {
  if (!fLimitOutput) return false;
  const size_t bytes = fQueuedBytes.load(std::memory_order_relaxed);
  const uint32_t packets = fQueuedPackets.load(std::memory_order_relaxed);
  if (fReadHeldForOutput) return bytes >= fOutputLimits.ResumeBytes || packets >= fOutputLimits.ResumePackets;
  return bytes >= fOutputLimits.HoldBytes || packets >= fOutputLimits.HoldPackets;
}

void TVMKDSCommandSocket::ResumeReadingAfterOutput() {
  if (OutputHoldsReading()) return;
  fReadHeldForOutput = false;
  fStallSince = 0;
  LogDebug(SafeFormat("Socket[%d] - the peer has taken what waited for it: reading again", {fSocketID}));
  ReadNextCommand();
}

uint32_t TVMKDSCommandSocket::CheckOutputStall() {
  uint32_t limit = fOutputLimits.StallTimeOutMs;
  if (fQueuedBytes.load(std::memory_order_relaxed) > fOutputLimits.MaxQueuedBytes &&
      (limit == 0 || fOutputLimits.OverMaxStallTimeOutMs < limit))
    limit = fOutputLimits.OverMaxStallTimeOutMs;
  if (limit == 0) return platform::kInfinite;
  const uint64_t now = platform::TickMs();
  const uint64_t written = fPipeSocket->BytesWritten();
  if (fStallSince == 0 || written != fStallWritten) {
    // Taking (or just held): look again within a part of the time-out, so that a peer that stops
    // now is dropped soon after the time-out has passed.
    fStallSince = now;
    fStallWritten = written;
    return std::max<uint32_t>(limit / 4, 1);
  }
  const uint64_t stalled = now - fStallSince;
  if (stalled < limit) return static_cast<uint32_t>(std::min<uint64_t>(limit - stalled, std::max<uint32_t>(limit / 4, 1)));
  SetLastError(SafeFormat("The peer has taken nothing for %d ms while %d packets (%d bytes) waited for it: "
                          "closing the connection",
                          {stalled, fQueuedPackets.load(), static_cast<uint64_t>(fQueuedBytes.load())}));
  Terminate();
  return 0;
}

void TVMKDSCommandSocket::ReleaseOutput() {
  std::vector<TVMKDSCommandRef> left;
  {
    auto guard = fOutQueue.LockGuard();
    left.reserve(static_cast<size_t>(fOutQueue.Count()));
    while (fOutQueue.Count() > 0) left.push_back(fOutQueue.ExtractAt(fOutQueue.Count() - 1));
    fQueuedBytes = 0;
    fQueuedPackets = 0;
  }
}

void TVMKDSCommandSocket::SetMaxMessageSize(uint32_t aMaxBytes) {
  fPipeSocket->SetMessageLimit(std::min<uint32_t>(aMaxBytes, static_cast<uint32_t>(kVMKDSMaxPacketSize)));
}

uint32_t TVMKDSCommandSocket::MaxMessageSize() const { return fPipeSocket->MessageLimit(); }

void TVMKDSCommandSocket::TerminatedSet() { fTermEvent->Set(); }

void TVMKDSCommandSocket::Execute() {
  std::array<platform::Event*, 5> events = {fTermEvent.get(), fReadWakeup.get(), fWriteWakeup.get(),
                                            &fPipeSocket->ReadStatus().OpCompleted(),
                                            &fPipeSocket->WriteStatus().OpCompleted()};
  try {
    while (!CheckTerminated()) {
      uint32_t timeout = platform::kInfinite;
      if (fLimitOutput && fWriteFailedAt.load() == 0) {
        if (OutputHoldsReading())
          timeout = CheckOutputStall();
        else
          fStallSince = 0;
      }
      if (fWriteFailedAt.load() != 0) {
        // The peer is gone: read what it left for a while, then end.
        const uint64_t waited = platform::TickMs() - fWriteFailedAt.load();
        if (waited >= kPeerGoneReadGrace) {
          Terminate();
          continue;
        }
        timeout = static_cast<uint32_t>(kPeerGoneReadGrace - waited);
      }
      const int index = fPipeSocket->Wait(events, timeout);
      // A wait of our own that ran out (a peer gone, or one that takes nothing): looked at above.
      if (index == platform::kWaitTimeout && timeout != platform::kInfinite) continue;
      switch (index) {
        case 0: break;  // the loop condition decides
        case 1: ReadNextCommand(); break;
        case 2: SendNextCommand(); break;
        case 3:
          if (ReadComplete()) ReadNextCommand();
          break;
        case 4:
          if (WriteComplete()) SendNextCommand();
          break;
        default:
          LogDebug("Socket timeout detected, dispatching to interface(s)");
          DispatchWrittenDirect();
          DispatchTimeOut();
          break;
      }
    }
  } catch (const std::exception& e) {
    // A peer's packet that a handler refused by raising (a wrong handshake answer, a packet no
    // node takes) ends this connection only. The thread ends normally all the same: a thread that
    // ends with an exception is never marked finished, so nobody would free the socket.
    SetLastError(e.what());
  } catch (...) {
    SetLastError("Unknown exception");
  }
  {
    auto guard = fOutQueue.LockGuard();
    fStatus = cssDisconnected;
  }
  // Whatever happens from here on, the connection's end must be told and the thread must end.
  try {
    fPipeSocket->Disconnect();
  } catch (const std::exception& e) {
    SetLastError(e.what());
  }
  // What was still to be written goes with the connection, now rather than when the socket is freed.
  ReleaseOutput();
  try {
    // Notices of packets that went out before the end.
    DispatchWrittenDirect();
    DispatchDisconnect();
  } catch (const std::exception& e) {
    LogError(SafeFormat("Socket[%d] - a handler failed on the disconnect: %s", {fSocketID, std::string(e.what())}));
  }
  FreeParked();
}

void TVMKDSCommandSocket::ReadNextCommand() {
  if (Status() == cssConnected) return;  // nothing is read before Start
  // A peer that has gone is read to its last words, whatever waits for it.
  if (OutputHoldsReading() && fWriteFailedAt.load() == 0) {
    if (!fReadHeldForOutput) {
      fReadHeldForOutput = true;
      fOutputHolds.fetch_add(1, std::memory_order_relaxed);
      LogDebug(SafeFormat("Socket[%d] - %d packets (%d bytes) wait for the peer: reading no further until it takes them",
                          {fSocketID, fQueuedPackets.load(), static_cast<uint64_t>(fQueuedBytes.load())}));
    }
    return;
  }
  const TNamedPipeSocketStatus status = fPipeSocket->ReadStatus().Status();
  // Up to the largest packet: the pipe gives each message one buffer of its exact length, once the
  // length (already held against the end's limit) is known.
  if (status == ssIdle || status == ssReady) fPipeSocket->ReadNP(static_cast<uint32_t>(kVMKDSMaxPacketSize));
}

bool TVMKDSCommandSocket::ReadComplete() {
  TNamedPipeSocket& pipe = *fPipeSocket;
  TNamedPipeRWStatus& status = pipe.ReadStatus();
  TVMKDSCommandRef command;
  try {
    // False: the rest of a long message is on its way and completes this event once more.
    if (!pipe.UpdateReadResult()) return false;
    if (!status.Result()) {
      SetLastError(pipe.SocketError().empty() ? std::string("Read failed") : pipe.SocketError());
      Terminate();
      return false;
    }
    const uint32_t received = status.BytesTransferred();
    if (received < kVMKDSPacketHeaderSize) CheckPacketFrameSize(received);  // raises
    if (received == status.BufferSize()) {
      // The buffer holds exactly the message (the pipe sizes it so): it becomes the packet's
      // memory without a copy.
      uint32_t size = 0;
      command = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateFromPacket(status.TakeBuffer(size), received));
    } else {
      command = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateFromPacket(status.Buffer(), received));
    }
  } catch (const EVMKDSPacketException& e) {
    // A peer that sends a malformed frame is dropped; it is the peer's fault, not this program's.
    SetLastError(SafeFormat("Refusing a malformed packet: %s", {std::string(e.what())}));
    Terminate();
    return false;
  }
  // Notices of packets written before this one arrived come first, including one whose sender is
  // still between its write and recording it (a few instructions: the peer's answer can be quicker).
  while (fDirectWriting.load(std::memory_order_acquire)) std::this_thread::yield();
  DispatchWrittenDirect();
  command->SetSourceCID(fSocketID);
  fReceivedLease = pipe.TakeReadLease();
  bool result = false;
  try {
    result = DispatchReadComplete(*command);
  } catch (...) {
    fReceivedLease.reset();
    throw;
  }
  fReceivedLease.reset();
  command.reset();
  FreeParked();
  return result;
}

void TVMKDSCommandSocket::DispatchWrittenDirect() {
  std::vector<TVMKDSCommandRef> written;
  {
    auto guard = fOutQueue.LockGuard();
    if (fWrittenDirect.empty()) return;
    written.swap(fWrittenDirect);
    fWrittenDirectBytes = 0;
  }
  // The notices of packets the senders wrote themselves; the next packet is written below either
  // way, so their results do not hold the queue back.
  for (TVMKDSCommandRef& command : written) {
    DispatchWriteComplete(*command);
    command.reset();
    FreeParked();
  }
}

void TVMKDSCommandSocket::SendNextCommand() {
  DispatchWrittenDirect();
  if (Status() == cssConnected) return;  // nothing is written before Start
  if (fWriteFailedAt.load() != 0) return;  // the peer is gone; only its last words are read
  TVMKDSCommandRef next;
  {
    auto guard = fOutQueue.LockGuard();
    if (fWriteBusy) return;  // its end brings the next one
    if (fOutQueue.Count() == 0) {
      if (Status() == cssDisconnecting && fWrittenDirect.empty()) {
        LogDebug("I've just sent the last command in my queue... terminating now!");
        Terminate();
      }
      return;
    }
    fWriteBusy = true;
    fCurrentCommand = fOutQueue.ExtractAt(0);
    fQueuedBytes.store(fQueuedBytes.load(std::memory_order_relaxed) - fCurrentCommand->TotalSize(),
                       std::memory_order_relaxed);
    fQueuedPackets.store(fQueuedPackets.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    next = fCurrentCommand;
  }
  const auto image = next->WireImage();
  fPipeSocket->WriteNP(image.data(), static_cast<uint32_t>(image.size()));
  if (fReadHeldForOutput) ResumeReadingAfterOutput();
}

bool TVMKDSCommandSocket::WriteComplete() {
  TNamedPipeSocket& pipe = *fPipeSocket;
  if (!pipe.UpdateWriteResult()) return false;
  // Read before the write is let go: from then on a sender may start a write of its own, which
  // reuses the status.
  const bool written = pipe.WriteStatus().Result();
  TVMKDSCommandRef command;
  {
    auto guard = fOutQueue.LockGuard();
    command = std::move(fCurrentCommand);
    fWriteBusy = false;
  }
  if (!written) {
    SetLastError(pipe.SocketError().empty() ? std::string("Write failed") : pipe.SocketError());
    // A peer that closes right after its last words (a refusal) may make our write fail before
    // we have read them: with a read in flight, keep reading for a short while.
    // A read held back for what waited for the peer starts now.
    if (pipe.PeerGone() && (pipe.ReadStatus().Status() == ssBusy || fReadHeldForOutput)) {
      fWriteFailedAt = std::max<uint64_t>(platform::TickMs(), 1);
      if (fReadHeldForOutput) {
        fReadHeldForOutput = false;
        ReadNextCommand();
      }
      return false;
    }
    Terminate();
    return false;
  }
  if (!command) return true;
  const bool result = DispatchWriteComplete(*command);
  command.reset();
  FreeParked();
  return result;
}

namespace {

// Walks the chain from the first handler, following removals made during the walk: a handler
// that removes itself (or is removed) does not make the walk skip its successor.
template <class Call>
bool WalkChain(TVMKDSSocketEventHandlerList& aHandlers, Call aCall) {
  auto guard = aHandlers.LockGuard();
  bool handled = false;
  bool result = true;
  int32_t i = 0;
  while (i < aHandlers.Count()) {
    IVMKDSSocketEventHandler* handler = aHandlers.Items(i);
    result = aCall(*handler, handled);
    if (handled || !result) break;
    const int32_t now = aHandlers.IndexOf(handler);
    i = now >= 0 ? now + 1 : i;
  }
  return result;
}

// Calls every handler from the last to the first; handlers may remove themselves meanwhile.
template <class Call>
void WalkChainBackwards(TVMKDSSocketEventHandlerList& aHandlers, Call aCall) {
  auto guard = aHandlers.LockGuard();
  std::vector<IVMKDSSocketEventHandler*> called;
  for (int32_t i = aHandlers.Count() - 1; i >= 0; --i) {
    if (i >= aHandlers.Count()) {
      i = aHandlers.Count();
      continue;
    }
    IVMKDSSocketEventHandler* handler = aHandlers.Items(i);
    // A handler added during the walk may shift others; each is told once.
    if (std::find(called.begin(), called.end(), handler) != called.end()) continue;
    called.push_back(handler);
    aCall(*handler);
  }
}

}  // namespace

bool TVMKDSCommandSocket::DispatchReadComplete(TVMKDSCommand& aCommand) {
  return WalkChain(fHandlers, [&](IVMKDSSocketEventHandler& aHandler, bool& aHandled) {
    return aHandler.ISocketReadComplete(*this, aCommand, aHandled);
  });
}

bool TVMKDSCommandSocket::DispatchWriteComplete(TVMKDSCommand& aCommand) {
  return WalkChain(fHandlers, [&](IVMKDSSocketEventHandler& aHandler, bool& aHandled) {
    return aHandler.ISocketWriteComplete(*this, aCommand, aHandled);
  });
}

void TVMKDSCommandSocket::DispatchTimeOut() {
  WalkChain(fHandlers, [&](IVMKDSSocketEventHandler& aHandler, bool& aHandled) {
    aHandler.ISocketTimeOut(*this, aHandled);
    return true;
  });
}

void TVMKDSCommandSocket::DispatchDisconnect() {
  WalkChainBackwards(fHandlers, [&](IVMKDSSocketEventHandler& aHandler) { aHandler.ISocketDisconnected(*this); });
}

void TVMKDSCommandSocket::DispatchDestroy() {
  WalkChainBackwards(fHandlers, [&](IVMKDSSocketEventHandler& aHandler) { aHandler.ISocketDestroying(*this); });
}

// ---------------------------------------------------------------------------------------------
// TVMKDSCommandSocketServer

TVMKDSCommandSocketServer::TVMKDSCommandSocketServer(std::string_view aPipeName)
    : TNamedPipeServer(aPipeName.empty() ? kVMKDSPipeName : aPipeName) {}

TVMKDSCommandSocketServer::~TVMKDSCommandSocketServer() {
  // ClientConnected uses this object's members: stop the listener before they go.
  TerminateAndWait();
}

TVMKDSCommandRef TVMKDSCommandSocketServer::RefusalPacket(TNamedPipeRefusal aReason) const {
  const bool tooMany = aReason == nprTooManyConnections;
  TVMKDSCommandRef failure = TVMKDSCommandRef::Adopt(CreateFailPacket(
      tooMany ? hsfcUnknownReadMsg : hsfcFailInvalidApp,
      tooMany ? SafeFormat("Too many connections to Kerndale (at most %d). Try again later.", {MaxConnections()})
              : std::string("Invalid Client. Not allowed to connect to Kerndale.")));
  failure->SetCommandSig(kVMKDSCmdHsFl);
  return failure;
}

void TVMKDSCommandSocketServer::ClientRefused(std::unique_ptr<TNamedPipeServerSocket> aSocket,
                                              TNamedPipeRefusal aReason) {
  const TVMKDSCommandRef failure = RefusalPacket(aReason);
  const auto image = failure->WireImage();
  if (!aSocket->WriteNow(image.data(), static_cast<uint32_t>(image.size())))
    LogWarning("A refused client could not be told why");
  aSocket->Disconnect();
}

void TVMKDSCommandSocketServer::ClientConnected(std::unique_ptr<TNamedPipeServerSocket> aSocket) {
  const uint32_t id = static_cast<uint32_t>(fSocketID.fetch_add(1) + 1);
  TNamedPipeServerSocket* pipeEnd = aSocket.get();
  std::unique_ptr<TNamedPipeSocket> end(aSocket.release());
  std::unique_ptr<TVMKDSCommandSocket> socket;
  {
    platform::ScopedThreadStackSize stack(TVMKDSCommandSocket::kSocketThreadStackSize);
    socket = TThreadEx::Create<TVMKDSCommandSocket>(id, std::move(end));
  }
  // A connection evicted before its handshake has completed is told so as if it had been refused
  // for too many connections, then closed. The hook runs on this thread while the socket lives
  // (the end leaves the pending connections when the socket's thread closes it).
  pipeEnd->SetEvictionHook([this, s = socket.get()] {
    TVMKDSCommandRef failure = RefusalPacket(nprTooManyConnections);
    s->SendCommand(failure.get());
    s->DisconnectAfterQueueIsEmpty();
  });
  if (OnClientConnect) {
    OnClientConnect(*this, std::move(socket));
  } else {
    LogWarning("A client connected, but nobody receives connections: closing it");
  }
}

// ---------------------------------------------------------------------------------------------
// TVMKDSCommandSocketList

TVMKDSCommandSocket* TVMKDSCommandSocketList::SocketById(uint32_t aSocketId) {
  auto guard = LockGuard();
  for (int32_t i = 0; i < Count(); ++i) {
    TVMKDSCommandSocket* socket = Items(i);
    if (socket && socket->SocketID() == aSocketId) return socket;
  }
  return nullptr;
}

void TVMKDSCommandSocketList::Notify(TVMKDSCommandSocket* const& aItem, TListNotification aAction) {
  if (fOwnsSockets && aAction == TListNotification::lnRemoved) delete aItem;
}

}  // namespace vm
