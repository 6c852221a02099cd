#pragma once
// The command socket: one connection over the command pipe. A thread of its own owns the pipe end,
// reads one packet per pipe message, hands each received packet along a chain of event handlers
// and writes the packets queued for it, one at a time, in the order of its out-queue.
//
// The service accepts connections with TVMKDSCommandSocketServer, a pipe listener on the fixed
// pipe name, which refuses a peer it does not admit (or one beyond its connection limit) at accept
// with one "HSFL" and no thread; the client library opens the pipe with OpenClient. The handshake,
// the router and the router's dead-socket cleaner are handlers (IVMKDSSocketEventHandler).
//
// However the connection ends (the peer leaves, a refused frame, a failed read or write, an
// exception from a handler), the thread records why (LastError), sets cssDisconnected, closes the
// pipe, tells the handlers and ends normally, so that Finished() is true and its owner can free it.
//
// Threads: the socket thread waits on its own pipe end (one poll of the socket and of its wake-up
// descriptor, no reactor thread between), reads every message into one buffer of the message's
// exact length and runs every dispatch with the handler list locked, so handlers run one at a time
// per connection. Any thread may call SendCommand, AddHandler, RemoveHandler,
// DisconnectAfterQueueIsEmpty, ResumeReading and SetMaxMessageSize. A small packet (at most
// kDirectWriteMax bytes on the wire) sent while the out-queue is empty and nothing is being
// written is written by the sending thread itself; its write-complete notice still runs on the
// socket thread, in out-queue order with the others, and wakes that thread only when a handler
// wants it at once (ISocketWantsPromptWriteNotice). Socket threads get a small stack
// (kSocketThreadStackSize): handlers must not keep large objects on the stack.
//
// Output limits (SetOutputLimits; the service sets them on every connection it accepts, a client's
// connection has none): a peer must take what is sent to it. While the packets waiting behind the
// one being written reach a hold mark, the socket reads no further request from that peer (as a
// full receive budget or a full router queue holds reading: the peer's writes wait in the system)
// and reads again once they are below a lower mark, so answers never queue faster than the peer
// takes them. Pushes the peer did not ask for are not held back that way: a peer that takes not a
// byte for a stall time-out while that much waits is dropped, sooner when more than a ceiling
// waits. A slow peer that keeps reading is never cut off. (What a peer takes shows as bytes the
// system lets out, in steps of up to its buffers' size.)
// Memory: whatever still waits when the connection ends is freed by the socket thread at its end;
// a connection that once had kReleaseHeapAfterBytes waiting, or held reading for its peer
// (HadLargeBacklog), makes its owner give the freed heap back to the system when it frees the
// socket (the router does, platform::ReleaseFreeHeapMemory).
//
// Lock order: handler list, then out-queue (which also guards the write slot: the packet being
// written and whether a write is in flight).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/lists/threadlist.h"
#include "common/namedpipes.h"
#include "common/threading/threadex.h"
#include "common/utils/exceptions.h"
#include "common/vmkdsapi/commands.h"
#include "platform/event.h"

namespace vm {

VM_EXCEPTION(EVMKDSCommandSocketException, Exception);

// The kind of program at the other end of a connection; the values are defined with the handshake
// (common/vmkdsapi/clienttypes.h). 0 is sctUnknown.
enum TVMKDSClientType : uint8_t;

enum TVMKDSCommandSocketStatus : uint8_t {
  cssConnecting = 0,     // never set
  cssConnected = 1,      // the socket is created
  cssActive = 2,         // Start
  cssDisconnecting = 3,  // DisconnectAfterQueueIsEmpty
  cssDisconnected = 4,   // the thread loop has ended
  cssError = 5,          // never set
};

// "Connecting", "Connected", "Active", "Disconnecting", "Disconnected", "Error".
std::string_view CommandSocketStatusName(TVMKDSCommandSocketStatus aStatus);

class TVMKDSCommandSocket;

// A handler of a socket's events. Implementations are not reference counted: their owners free
// them. Every method runs on the socket's thread, with the socket's handler list locked.
class IVMKDSSocketEventHandler {
 public:
  // {C0AACACF-5E06-4A93-8B4A-8B20C6E92B8E}
  static constexpr std::string_view kInterfaceId = "{C0AACACF-5E06-4A93-8B4A-8B20C6E92B8E}";

  // A packet was received. Set aHandled to stop the chain after this handler; returning false also
  // stops it and makes the socket start no further read until its read wake-up is signalled
  // (ResumeReading): the way a handler holds back a peer whose packets it cannot take yet. A
  // handler that keeps the packet beyond the call takes its own reference.
  virtual bool ISocketReadComplete(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand, bool& aHandled) = 0;
  // A packet was written completely; the result decides, as above, whether the next is written.
  virtual bool ISocketWriteComplete(TVMKDSCommandSocket& aSocket, TVMKDSCommand& aCommand, bool& aHandled) = 0;
  // The socket is being destroyed: the handler must remove itself (RemoveHandler).
  virtual void ISocketDestroying(TVMKDSCommandSocket& aSocket) = 0;
  // The connection has ended (called last handler first).
  virtual void ISocketDisconnected(TVMKDSCommandSocket& aSocket) = 0;
  // The handler has become the first of the chain.
  virtual void ISocketPrimaryHandler(TVMKDSCommandSocket& aSocket) = 0;
  // The socket's wait failed; set aHandled to stop passing it on.
  virtual void ISocketTimeOut(TVMKDSCommandSocket& aSocket, bool& aHandled) = 0;
  // Whether the handler must hear at once of a packet that a sending thread wrote itself. When no
  // handler of the chain must, the notice waits for the socket thread's next wake-up (a packet
  // read, a packet queued, the end of the connection, or kMaxDeferredWriteNotices notices or
  // kMaxDeferredWriteBytes bytes due), so that a packet sent costs no wake-up of the socket
  // thread. Notices keep their order either way and come before the notice of any packet read
  // after them. Asked (with the handler list locked) whenever the chain changes; the answer must
  // not change while the handler is in a chain.
  virtual bool ISocketWantsPromptWriteNotice() const { return true; }

 protected:
  ~IVMKDSSocketEventHandler() = default;
};

// The handler chain: first added first; the first is the primary handler.
using TVMKDSSocketEventHandlerList = TThreadList<IVMKDSSocketEventHandler*>;

// What may wait in a connection's out-queue for a peer that does not read (see the top of this
// file). Counts are of the packets queued behind the one being written.
struct TVMKDSOutputLimits {
  // Reading is held while this many bytes or packets wait...
  size_t HoldBytes = size_t{4} * 1024 * 1024;
  uint32_t HoldPackets = 4096;
  // ...until fewer than these wait.
  size_t ResumeBytes = size_t{1} * 1024 * 1024;
  uint32_t ResumePackets = 1024;
  // While this much waits, a peer that takes not one byte for this long is dropped (0: never).
  // Far beyond any pause of a client that reads (its own requests time out sooner).
  uint32_t StallTimeOutMs = 60000;
  // ...and one that takes nothing for this long while more than MaxQueuedBytes wait: pushes it
  // never asked for cannot pile up for the whole stall time-out. A client that reads takes
  // something every few milliseconds, however much waits for it.
  size_t MaxQueuedBytes = size_t{128} * 1024 * 1024;
  uint32_t OverMaxStallTimeOutMs = 5000;
};

class TVMKDSCommandSocket : public TThreadEx {
  VM_CLASS(TVMKDSCommandSocket, EVMKDSCommandSocketException)
  std::string_view LogTagName() const override { return "Sockets.CommandSocket"; }

  // Create with TThreadEx::Create<TVMKDSCommandSocket>(id, std::move(pipeEnd)): takes ownership of
  // the pipe end and starts the thread, which waits; nothing is read or written before Start.
  TVMKDSCommandSocket(uint32_t aSocketID, std::unique_ptr<TNamedPipeSocket> aSocket);
  // Waits for the senders that pinned it (TSendPin), disconnects (unless the thread has already
  // ended), tells every handler ISocketDestroying last to first (each removes itself), then frees
  // the parked objects, the queue and the pipe end. Must not run on the socket's own thread.
  ~TVMKDSCommandSocket() override;

  // Opens the command pipe (or aPipeName) as a client and returns a socket over it with id 0, the
  // client library's connection. Raises ENamedPipeSocketException when no service listens.
  static std::unique_ptr<TVMKDSCommandSocket> OpenClient(std::string_view aPipeName = {});

  // Starts reading and writing: raises "Cannot start a socket without a handler" when the chain
  // is empty; otherwise signals both wake-ups and sets cssActive.
  void Start();

  // Queues aCommand, taking a reference of its own (the caller keeps its reference). ppHigh,
  // ppUltraHigh and ppEmergency go to the head of the queue, everything else to its end. Returns
  // false, queuing nothing, once the socket is disconnecting or disconnected.
  bool SendCommand(TVMKDSCommand* aCommand);
  // Sets the command code when aCommandSig is not 0, then SendCommand.
  bool SendCommandEx(uint32_t aCommandSig, TVMKDSCommand* aCommand);

  // Appends a handler; a handler that lands first receives ISocketPrimaryHandler at once.
  void AddHandler(IVMKDSSocketEventHandler* aHandler);
  // Removes a handler (nothing when it is not in the chain); when it was first and others remain,
  // the new first receives ISocketPrimaryHandler. Callable from inside a dispatch.
  void RemoveHandler(IVMKDSSocketEventHandler* aHandler);
  // Parks an object that the socket frees right after the dispatch in progress has returned (or
  // at its destruction): a handler that removes itself from inside its own callback parks itself.
  void HandshakeBugFix(std::unique_ptr<TObjectEx> aObject);

  // Sets cssDisconnecting: no new packets are accepted, the queued ones are written, then the
  // connection ends. Works from any thread.
  void DisconnectAfterQueueIsEmpty();
  // Ends the thread and waits for it; returns at once when already disconnected. Never call it
  // from the socket's own thread (raises instead of dead-locking).
  void Disconnect();

  // Signals the read wake-up: a socket whose handler returned false from ISocketReadComplete
  // starts its next read. Harmless while a read is in flight.
  void ResumeReading();
  // The connection is past its handshake: on a service's connection it leaves the listener's
  // pending connections (TNamedPipeServer::SetMaxPendingConnections). Any thread.
  void MarkEstablished();
  // Its peer has identified itself: a service's pending connection that is on its way is evicted
  // only after those whose peers are silent. Any thread.
  void MarkPeerStarted();
  // The largest message the socket accepts from its peer, header included (default and ceiling:
  // kVMKDSMaxPacketSize). A longer one is refused from its length alone, with no memory given to
  // it, and ends the connection. Applies from the next message on.
  void SetMaxMessageSize(uint32_t aMaxBytes);
  uint32_t MaxMessageSize() const;
  // Limits what may wait for the peer (see the top of this file). Set before Start; without it
  // nothing is held or dropped for what waits.
  void SetOutputLimits(const TVMKDSOutputLimits& aLimits);
  // Bytes of the packets waiting behind the one being written, now and at most so far.
  size_t QueuedBytes() const { return fQueuedBytes.load(std::memory_order_relaxed); }
  size_t PeakQueuedBytes() const { return fPeakQueuedBytes.load(std::memory_order_relaxed); }
  // How often reading was held because packets waited for the peer.
  uint32_t OutputHoldCount() const { return fOutputHolds.load(std::memory_order_relaxed); }
  // Reading was held for the peer, or kReleaseHeapAfterBytes once waited: freeing the connection
  // frees much of the heap.
  bool HadLargeBacklog() const { return PeakQueuedBytes() >= kReleaseHeapAfterBytes || OutputHoldCount() > 0; }

  uint32_t SocketID() const { return fSocketID; }
  // Unique among every socket the process ever made (a client's connection id is always 0, so a
  // reconnect reuses it): what per-connection state is keyed by where ids may repeat.
  uint64_t ConnectionSerial() const { return fConnectionSerial; }
  TVMKDSCommandSocketStatus Status() const { return fStatus.load(); }
  TVMKDSClientType ClientType() const { return fClientType.load(); }
  void SetClientType(TVMKDSClientType aValue) { fClientType = aValue; }
  TVMKDSSocketEventHandlerList& Handlers() { return fHandlers; }
  // The number of packets waiting to be written.
  int32_t QueueCount();

  // The peer's identity as the system reports it, and whether the listener's admission policy
  // admits it (always true on a client's socket). The handshake refuses a peer that is not admitted.
  const TNamedPipePeer& Peer() const { return fPipeSocket->Peer(); }
  bool Admitted() const { return fPipeSocket->Admitted(); }

  // Why the connection ended, when it ended by a failure (a refused frame, a failed read or write,
  // an exception from a handler); empty otherwise. Readable once the status is cssDisconnected.
  std::string LastError() const;

  // After a write failed because the peer went away, the socket still reads for this long: the
  // peer's last packets (a refusal, say) may wait in the system's buffer. Then it ends.
  static constexpr uint32_t kPeerGoneReadGrace = 2000;
  // The largest packet (wire size) a sending thread writes itself.
  static constexpr size_t kDirectWriteMax = 16 * 1024;
  // The stack of a socket thread.
  static constexpr size_t kSocketThreadStackSize = 256 * 1024;
  // The most write-complete notices of packets written by their senders that wait for the socket
  // thread's next wake-up (see ISocketWantsPromptWriteNotice), and the most bytes of packets they
  // keep; the sender that reaches either wakes the thread.
  static constexpr size_t kMaxDeferredWriteNotices = 16;
  static constexpr size_t kMaxDeferredWriteBytes = 64 * 1024;
  // See HadLargeBacklog.
  static constexpr size_t kReleaseHeapAfterBytes = size_t{1} * 1024 * 1024;

  // Keeps the socket from being destroyed (its destructor waits) while a thread that found it in a
  // list, under the list's lock, sends to it after letting go of the lock. Take the pin under the
  // lock of the list the socket is taken out of before it is destroyed; pins last one SendCommand.
  class TSendPin {
   public:
    explicit TSendPin(TVMKDSCommandSocket& aSocket) : fSocket(&aSocket) { fSocket->fSendPins.fetch_add(1); }
    TSendPin(TSendPin&& aOther) noexcept : fSocket(std::exchange(aOther.fSocket, nullptr)) {}
    TSendPin& operator=(TSendPin&&) = delete;
    ~TSendPin() {
      if (fSocket) fSocket->fSendPins.fetch_sub(1);
    }
    TVMKDSCommandSocket* operator->() const { return fSocket; }

   private:
    TVMKDSCommandSocket* fSocket;
  };

  // Inside ISocketReadComplete: the received packet's share of the process's receive budget (see
  // platform/namedpipe.h). A handler that keeps the packet for later keeps a copy of this as long.
  const std::shared_ptr<const void>& ReceivedMemoryLease() const { return fReceivedLease; }

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  void ReadNextCommand();
  bool ReadComplete();
  void SendNextCommand();
  bool WriteComplete();
  bool DispatchReadComplete(TVMKDSCommand& aCommand);
  bool DispatchWriteComplete(TVMKDSCommand& aCommand);
  void DispatchDisconnect();
  void DispatchDestroy();
  void DispatchTimeOut();
  void FreeParked();
  void SetLastError(std::string aError);

  void DispatchWrittenDirect();
  // Whether any handler wants prompt write notices; the handler list is locked.
  void UpdateWriteNoticeMode();
  // Whether reading must wait for the peer to take what waits for it (socket thread).
  bool OutputHoldsReading() const;
  // Reading was held for output and what waits is now below the resume mark: read again.
  void ResumeReadingAfterOutput();
  // While what waits holds reading: drops a peer that has taken nothing for the stall time-out;
  // otherwise how long the thread may wait before it looks again (socket thread).
  uint32_t CheckOutputStall();
  // The connection has ended: what still waits is freed (socket thread).
  void ReleaseOutput();

  TVMKDSCommandRef fCurrentCommand;  // the packet being written (out-queue lock, see SendCommand)
  bool fWriteBusy = false;           // a write is in flight (out-queue lock)
  // A sender writes its packet itself and has not yet recorded how the write went: a reply to that
  // packet may already be readable, and its write notice must still come first.
  std::atomic<bool> fDirectWriting{false};
  std::vector<TVMKDSCommandRef> fWrittenDirect;  // written by senders, notice due (out-queue lock)
  size_t fWrittenDirectBytes = 0;                // their total size (out-queue lock)
  std::atomic<bool> fPromptWriteNotices{false};  // a handler wants them at once (see above)
  std::atomic<int32_t> fSendPins{0};  // senders holding a TSendPin
  std::atomic<uint64_t> fWriteFailedAt{0};  // when a write failed on a peer that went
  // Output limits (fixed before Start) and what waits in the out-queue (changed under its lock).
  bool fLimitOutput = false;
  TVMKDSOutputLimits fOutputLimits;
  std::atomic<size_t> fQueuedBytes{0};
  std::atomic<uint32_t> fQueuedPackets{0};
  std::atomic<size_t> fPeakQueuedBytes{0};
  std::atomic<uint32_t> fOutputHolds{0};
  bool fReadHeldForOutput = false;  // socket thread only, like the two below
  uint64_t fStallSince = 0;         // when the peer was last seen taking bytes while much waits
  uint64_t fStallWritten = 0;       // the pipe end's BytesWritten then
  std::shared_ptr<const void> fReceivedLease;  // socket thread only
  TVMKDSSocketEventHandlerList fHandlers;
  TVMKDSCommandList fOutQueue;
  std::unique_ptr<TNamedPipeSocket> fPipeSocket;
  std::unique_ptr<platform::Event> fReadWakeup;
  std::unique_ptr<platform::Event> fTermEvent;
  std::unique_ptr<platform::Event> fWriteWakeup;
  const uint32_t fSocketID;
  const uint64_t fConnectionSerial;
  std::atomic<TVMKDSCommandSocketStatus> fStatus{cssConnected};
  std::atomic<TVMKDSClientType> fClientType{static_cast<TVMKDSClientType>(0)};
  std::mutex fParkedLock;  // guards fParked
  std::vector<std::unique_ptr<TObjectEx>> fParked;
  mutable std::mutex fErrorLock;  // guards fLastError
  std::string fLastError;
};

class TVMKDSCommandSocketServer;
// Receives every accepted connection; the receiver owns the socket from then on.
using TOnCommandSocketServerConnect =
    std::function<void(TVMKDSCommandSocketServer& aServer, std::unique_ptr<TVMKDSCommandSocket> aSocket)>;

// The service's listener on the command pipe. Created paused: set OnClientConnect (and the
// admission policy, the connection limit and the share of connections whose handshake has not
// completed), then Start. A refused peer gets one "HSFL" written at once (hsfcFailInvalidApp when
// not admitted, hsfcUnknownReadMsg naming the limit when too many connections are live) and the
// connection is closed; nothing it sent is read. A connection evicted to make room before its
// handshake completed (see TNamedPipeServer::SetMaxPendingConnections; the router establishes a
// connection when its handshake completes) gets the same "HSFL" as one refused for too many
// connections and is closed once it has been written.
class TVMKDSCommandSocketServer : public TNamedPipeServer {
  VM_CLASS(TVMKDSCommandSocketServer, ENamedPipeSocketException)

  // aPipeName defaults to the command pipe's fixed name.
  explicit TVMKDSCommandSocketServer(std::string_view aPipeName = {});
  ~TVMKDSCommandSocketServer() override;

  // Set before Start; read on the listener thread.
  TOnCommandSocketServerConnect OnClientConnect;

  // The last connection id given (the first connection gets 1).
  int32_t LastSocketID() const { return fSocketID.load(); }

 protected:
  // Numbers the connection, wraps it in a command socket and passes it to OnClientConnect (without
  // a receiver the connection is closed).
  void ClientConnected(std::unique_ptr<TNamedPipeServerSocket> aSocket) override;
  void ClientRefused(std::unique_ptr<TNamedPipeServerSocket> aSocket, TNamedPipeRefusal aReason) override;

 private:
  // The one "HSFL" that tells a peer why it is turned away.
  TVMKDSCommandRef RefusalPacket(TNamedPipeRefusal aReason) const;

  std::atomic<int32_t> fSocketID{0};
};

// Connections with a lookup by id. It does not own the sockets unless created with aOwnsSockets,
// in which case a socket removed (Remove, Delete, Clear) is freed, while one taken out with
// Extract is not.
class TVMKDSCommandSocketList : public TThreadList<TVMKDSCommandSocket*> {
  VM_CLASS(TVMKDSCommandSocketList, EThreadListException)

  explicit TVMKDSCommandSocketList(bool aOwnsSockets = false) : fOwnsSockets(aOwnsSockets) {}
  ~TVMKDSCommandSocketList() override { Clear(); }

  // The socket with that id, searched first to last under the lock, or null.
  TVMKDSCommandSocket* SocketById(uint32_t aSocketId);
  bool SocketIdExists(uint32_t aSocketId) { return SocketById(aSocketId) != nullptr; }
  bool OwnsSockets() const { return fOwnsSockets; }

 protected:
  void Notify(TVMKDSCommandSocket* const& aItem, TListNotification aAction) override;

 private:
  const bool fOwnsSockets;
};

}  // namespace vm
