#pragma once
// Named pipes as the command transport needs them: message pipes (one write is one message on the
// other end), with at most one read and one write in flight on each end, each completed through an
// event that the owner's thread waits on. Every end is driven from a single thread.
//
// On this platform a named pipe is a Unix-domain socket in the Runtime folder with length-framed
// messages (platform/namedpipe.h); the overlapped model is kept: ReadNP/WriteNP start an
// operation, the status's OpCompleted event fires when it is done, UpdateReadResult/
// UpdateWriteResult collect it. The rest of a message longer than the read buffer is fetched
// asynchronously too (see UpdateReadResult), so a stalled peer never holds the owner's thread.
//
//   TNamedPipeConfig       creation settings (kept for the interface; the command pipe uses the
//                          defaults)
//   TNamedPipeRWStatus     the state of one operation: buffer, bytes moved, result, event
//   TNamedPipeSocket       one pipe end with its read and write operation
//   TNamedPipeServerSocket the server end that the listener hands over
//   TNamedPipeClientSocket the client end: opens an existing pipe by name
//   TNamedPipeServer       the listener thread: accepts clients, refuses at once (ClientRefused,
//                          nothing read) a peer it does not admit or one beyond its connection
//                          limit, and hands every other end to ClientConnected; connections its
//                          owner has not yet established have a share of the places of their own
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/threading/threadex.h"
#include "common/utils/exceptions.h"
#include "platform/event.h"

namespace vm {

VM_EXCEPTION(ENamedPipeSocketException, Exception);
VM_EXCEPTION(ENamedPipeNotConnected, ENamedPipeSocketException);

enum TPipeBlockingMode : uint32_t { pbmBlocking = 0, pbmNonBlocking = 1 };
enum TPipeOpMode : uint32_t { pomAsynchronous = 0, pomSynchronous = 1 };
enum TPipeMode : uint32_t { pmMessage = 0, pmByte = 1 };

// Creation settings of a pipe. On this platform every pipe is a duplex message pipe driven by the
// reactor; the settings are kept, copied and validated but do not change the transport.
class TNamedPipeConfig : public TObjectEx {
  VM_CLASS(TNamedPipeConfig, ENamedPipeSocketException)

  // Copies all eight fields.
  void Assign(const TNamedPipeConfig& aSource);

  uint32_t Access() const { return fAccess; }  // 1 inbound, 2 outbound, 3 duplex
  TPipeBlockingMode BlockMode() const { return fBlockMode; }
  void SetBlockMode(TPipeBlockingMode aValue) { fBlockMode = aValue; }
  uint32_t DefaultWait() const { return fDefaultWait; }
  void SetDefaultWait(uint32_t aValue) { fDefaultWait = aValue; }
  TPipeOpMode OpMode() const { return fOpMode; }
  void SetOpMode(TPipeOpMode aValue) { fOpMode = aValue; }
  TPipeMode ReadMode() const { return fReadMode; }
  void SetReadMode(TPipeMode aValue) { fReadMode = aValue; }
  uint32_t ReadSize() const { return fReadSize; }
  void SetReadSize(uint32_t aValue) { fReadSize = aValue; }
  TPipeMode WriteMode() const { return fWriteMode; }
  void SetWriteMode(TPipeMode aValue) { fWriteMode = aValue; }
  uint32_t WriteSize() const { return fWriteSize; }
  void SetWriteSize(uint32_t aValue) { fWriteSize = aValue; }

 private:
  uint32_t fAccess = 3;
  TPipeBlockingMode fBlockMode = pbmBlocking;
  uint32_t fDefaultWait = 0;
  TPipeOpMode fOpMode = pomAsynchronous;
  TPipeMode fReadMode = pmMessage;
  uint32_t fReadSize = 0;
  TPipeMode fWriteMode = pmMessage;
  uint32_t fWriteSize = 0;
};

enum TNamedPipeSocketStatus : uint8_t { ssIdle = 0, ssReady = 1, ssBusy = 2, ssError = 3 };

// The state of one operation of a pipe end.
class TNamedPipeRWStatus : public TObjectEx {
  VM_CLASS(TNamedPipeRWStatus, ENamedPipeSocketException)

  TNamedPipeRWStatus();
  ~TNamedPipeRWStatus() override;
  TNamedPipeRWStatus(const TNamedPipeRWStatus&) = delete;
  TNamedPipeRWStatus& operator=(const TNamedPipeRWStatus&) = delete;

  // Attaches a buffer the status does not own (freeing an owned one first). A null buffer with a
  // non-zero size raises "Buffer (SetBuffer) is nil while expecting %d bytes!".
  void SetBuffer(const void* aBuffer, uint32_t aBufferSize);
  // Attaches a buffer the status owns from now on (freeing an owned one first).
  void SetOwnedBuffer(std::unique_ptr<uint8_t[]> aBuffer, uint32_t aBufferSize);
  // The buffer and its size, ownership unchanged.
  uint8_t* Buffer() const { return fBuffer; }
  uint32_t BufferSize() const { return fBufferSize; }
  bool OwnsBuffer() const { return fOwnedBuffer != nullptr; }
  // Hands out an owned buffer: the status forgets it (pointer, size, ownership cleared) and the
  // caller frees it. A status without an owned buffer raises
  // "Buffer (GetBuffer) is nil while expecting %d bytes!".
  std::unique_ptr<uint8_t[]> TakeBuffer(uint32_t& aBufferSize);

  bool AsyncRequest() const { return fAsyncRequest; }
  uint32_t BytesRequested() const { return fBytesRequested; }
  uint32_t ErrorCode() const { return fErrorCode; }
  const std::string& ErrorMsg() const { return fErrorMsg; }
  uint32_t BytesTransferred() const { return fBytesTransferred; }
  void SetBytesTransferred(uint32_t aValue) { fBytesTransferred = aValue; }
  // Auto-reset, fires when the operation has finished (or failed at its start). Once the status
  // belongs to a connected end this is the platform pipe's completion event of that direction.
  platform::Event& OpCompleted() const { return *fOpCompleted; }
  void SetOpCompleted(platform::Event& aEvent) { fOpCompleted = &aEvent; }
  bool Result() const { return fResult; }
  void SetResult(bool aValue) { fResult = aValue; }
  TNamedPipeSocketStatus Status() const { return fStatus.load(); }
  void SetStatus(TNamedPipeSocketStatus aValue) { fStatus = aValue; }

 private:
  bool fAsyncRequest = false;
  uint32_t fBytesRequested = 0;
  uint32_t fErrorCode = 0;
  std::string fErrorMsg;
  uint8_t* fBuffer = nullptr;
  uint32_t fBufferSize = 0;
  std::unique_ptr<uint8_t[]> fOwnedBuffer;  // set when fBuffer is owned
  uint32_t fBytesTransferred = 0;
  std::unique_ptr<platform::Event> fOwnEvent;  // the event until an end is attached
  platform::Event* fOpCompleted = nullptr;
  bool fResult = false;
  std::atomic<TNamedPipeSocketStatus> fStatus{ssIdle};
};

// Who is at the other end of a pipe, as the system reports it for the connection (not as the
// peer claims it).
struct TNamedPipePeer {
  bool Known = false;  // false when the credentials could not be read
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  uint32_t Pid = 0;
};

// Who may open the server's pipe: the service's own user, root, and members of one group. Every
// local user can reach the socket file; the verdict is taken from the peer's credentials.
struct TNamedPipeAdmission {
  // The user the service runs as; unset means the process's effective user.
  std::optional<uint32_t> OwnerUid;
  // Only for tests that must see a refusal while running as root.
  bool AdmitRoot = true;
  // Members of this group (primary or supplementary) are admitted; empty admits no group.
  std::string GroupName;
};

namespace platform {
class PipeEnd;
class PipeListener;
}  // namespace platform

// One pipe end. Once used, every read, write and the disconnect must come from one thread.
class TNamedPipeSocket : public TObjectEx {
  VM_CLASS(TNamedPipeSocket, ENamedPipeSocketException)
  std::string_view LogTagName() const override { return "PipeSocket"; }

  // Called with the first bytes of a message that is longer than the read buffer, and the whole
  // message's length, before the rest is fetched (and before memory for it is allocated). It may
  // raise to refuse the message; UpdateReadResult then raises that exception.
  using TMessageCheck = std::function<void(std::span<const uint8_t> aHead, uint64_t aMessageSize)>;

  TNamedPipeSocket();
  // Disconnects first when still connected.
  ~TNamedPipeSocket() override;
  TNamedPipeSocket(const TNamedPipeSocket&) = delete;
  TNamedPipeSocket& operator=(const TNamedPipeSocket&) = delete;

  bool Connected() const;

  // Starts one read of up to aSize bytes into a new buffer owned by the read status. Raises
  // ENamedPipeNotConnected "Not connected" on a closed end and "Read: Socket is not idle or ready"
  // while a read is in flight. A failure to start is not raised: the status becomes ssError,
  // SocketError holds the reason and the read event fires.
  void ReadNP(uint32_t aSize);
  // Collects a read after its event fired and answers whether the read is finished. A message
  // longer than the buffer is continued here (ReadMoreData): the message check runs, the buffer is
  // grown to the message's exact length, the rest is requested into it and false is returned; the
  // owner waits for OpCompleted again and calls UpdateReadResult once more, which then finishes.
  // When finished, the status is ssReady with Result, BytesTransferred and the owned buffer (the
  // platform gives a short message a buffer of its exact length), or ssError. Raises when the
  // status is not ssBusy ("UpdateReadResult: Socket is not in busy state!") and when the message
  // check refuses the message.
  bool UpdateReadResult();
  // Starts one write of aSize bytes; the buffer stays the caller's and must live until the write
  // is collected. Same checks as ReadNP ("Write: Socket is not idle or ready").
  void WriteNP(const void* aBuffer, uint32_t aSize);
  // Collects a write after its event fired and answers whether it is finished (false only for a
  // wake-up without a finished write: wait for OpCompleted again). Raises
  // "UpdateWriteResult: Socket is not in busy state!" when no write was started.
  bool UpdateWriteResult();
  // Cancels the pending operations, closes the end and marks it closed; the peer sees the end of
  // the connection.
  void Disconnect();
  // Writes one message only if it can go out at once (nothing in flight, room in the system's
  // buffer); otherwise abandons it. For a few last words on a connection that is then closed
  // without a thread of its own (see TNamedPipeServer::ClientRefused). True when it went out.
  bool WriteNow(const void* aBuffer, uint32_t aSize);
  // How a write started from another thread went (see WriteFromAnyThread).
  enum class TWriteStart : uint8_t { Written, Pending, Failed };
  // Starts a write of aSize bytes from any thread, for an owner that makes sure no other write is
  // in flight (the owner's thread check is skipped). Written: it went out at once and the write
  // status is ssReady (nothing fires). Pending: it waits for room in the system's buffer; the
  // status stays ssBusy and OpCompleted fires when it is done, to be collected by the owner's
  // thread with UpdateWriteResult (the owner must be woken to watch the pipe, see Wait). Failed:
  // the status is ssError, SocketError says why and OpCompleted fires, as for WriteNP.
  TWriteStart WriteFromAnyThread(const void* aBuffer, uint32_t aSize);

  // Lets the owner thread wait on the pipe end itself instead of through the process's pipe
  // reactor (platform::PipeEnd::DriveFromOwner); the owner then waits with Wait. Call before the
  // first operation.
  void DriveFromOwner();
  // Waits until one of aEvents is signalled (WaitForAny), doing the end's I/O meanwhile when it is
  // driven from its owner.
  int Wait(std::span<platform::Event* const> aEvents, uint32_t aTimeoutMs = platform::kInfinite);
  // The finished read's share of the process's receive budget; the caller keeps it for as long as
  // the message's memory is in use (see platform/namedpipe.h). Null when the read took none.
  std::shared_ptr<const void> TakeReadLease() { return std::move(fReadLease); }

  // The largest message this end accepts (default: the pipe's cap). A longer message fails its
  // read from its length alone, before any memory is given to it, and ends the connection. Any
  // thread may change it; it applies from the next message on.
  void SetMessageLimit(uint32_t aMaxBytes);
  uint32_t MessageLimit() const;
  // The last failed read or write failed because the other end had gone (or the connection was
  // shut down), not because of this side.
  bool PeerGone() const { return fPeerGone.load(); }
  // Bytes written to the peer over the end's life, counted as they go out, so that a long
  // message's progress shows before it completes (any thread).
  uint64_t BytesWritten() const;

  TNamedPipeRWStatus& ReadStatus() const { return *fReadStatus; }
  TNamedPipeRWStatus& WriteStatus() const { return *fWriteStatus; }
  // The reason of the last failed read or write (a write made by another thread may set it while
  // the owner's read fails too: it is kept under a lock of its own).
  std::string SocketError() const;
  uint32_t ActiveThreadId() const { return fActiveThreadId; }
  // Sets the message check. With aHeadBytes it also runs, on reads that fetch a whole message into
  // one buffer of its exact length, once the message's first aHeadBytes bytes are in (before the
  // rest is fetched); an exception it raises then fails the read and UpdateReadResult raises it.
  void SetMessageCheck(TMessageCheck aCheck, size_t aHeadBytes = 0);

  // The owner has taken the connection as a peer of its protocol (a server end leaves the
  // listener's pending connections, see TNamedPipeServer::SetMaxPendingConnections; a client end
  // has nothing to do). Idempotent; any thread.
  virtual void MarkEstablished() {}
  // The peer has begun its protocol (a pending server end is evicted only after every pending
  // one whose peer has not). Idempotent; any thread.
  virtual void MarkPeerStarted() {}

  // The peer's identity, read from the connection when it was made.
  const TNamedPipePeer& Peer() const { return fPeer; }
  // Whether the peer passed the listener's admission policy (always true on a client end).
  bool Admitted() const { return fAdmitted; }

  // Never fired by the transport; kept for owners that want to attach one.
  std::function<void(TNamedPipeSocket&)> OnError;

 protected:
  // Takes over an open platform pipe.
  void Attach(std::unique_ptr<platform::PipeEnd> aEnd);
  void SetPeer(const TNamedPipePeer& aPeer, bool aAdmitted) {
    fPeer = aPeer;
    fAdmitted = aAdmitted;
  }
  // The end has been closed (Disconnect).
  virtual void Closed() {}

 private:
  void CheckThread();
  bool ReadMoreData(size_t aBytesLeft);

  void InstallHeadCheck();
  void SetSocketError(std::string aText);

  std::unique_ptr<platform::PipeEnd> fEnd;
  size_t fCheckHeadBytes = 0;
  std::exception_ptr fHeadCheckError;  // set on the thread that reads, taken by UpdateReadResult
  std::shared_ptr<const void> fReadLease;
  bool fReadingRest = false;  // the rest of a long message is being read into the read buffer
  bool fClosed = false;
  std::atomic<bool> fPeerGone{false};
  std::unique_ptr<TNamedPipeRWStatus> fReadStatus;
  std::unique_ptr<TNamedPipeRWStatus> fWriteStatus;
  mutable std::mutex fSocketErrorLock;
  std::string fSocketError;  // fSocketErrorLock
  uint32_t fActiveThreadId = 0;
  TMessageCheck fMessageCheck;
  TNamedPipePeer fPeer;
  bool fAdmitted = true;
  friend class TNamedPipeServer;
};

class TNamedPipeServer;
class TNamedPipeServerSocket;

// The listener's connections that their owners have not yet established, oldest first (shared:
// the list outlives the listener). An end leaves it under the lock, so the listener never touches
// an end that has gone.
struct TNamedPipePendingConnections {
  std::mutex Lock;
  std::deque<TNamedPipeServerSocket*> Ends;
};

// The listener's live connections by peer user and by peer program (shared: the counts outlive
// the listener), for the shares of TNamedPipeServer::SetConnectionShares.
struct TNamedPipeShares {
  std::mutex Lock;
  std::map<uint32_t, uint32_t> Users;
  std::map<std::string, uint32_t> Programs;
};

// The server end of a pipe, created by the listener with its settings.
class TNamedPipeServerSocket : public TNamedPipeSocket {
  VM_CLASS(TNamedPipeServerSocket, ENamedPipeSocketException)

  explicit TNamedPipeServerSocket(TNamedPipeServer& aServer);
  // Gives back its place among the listener's live connections, unless closing the end did.
  ~TNamedPipeServerSocket() override;

  // The listener that accepted it; it may be gone by the time the connection ends.
  TNamedPipeServer& Server() const { return fServer; }

  // Leaves the listener's pending connections.
  void MarkEstablished() override;
  void MarkPeerStarted() override;
  // Whether the end is among the listener's pending connections.
  bool Pending();
  // Run on the listener thread when it evicts this pending connection to make room (the place is
  // already given back): it asks the owner to end the connection and must not wait for anything.
  // Set by the owner before the connection can be evicted (in ClientConnected).
  void SetEvictionHook(std::function<void()> aHook);

 private:
  friend class TNamedPipeServer;
  TNamedPipeServer& fServer;
  // A closed end is no live connection any more, though its owner may keep it a while (its
  // packets still being handled): its place goes back at once.
  void Closed() override;
  void ReleaseLivePlace();
  void LeavePending();
  // The listener's count of live connections (shared: the count outlives the listener).
  std::shared_ptr<std::atomic<uint32_t>> fLiveCount;
  // Where the place is counted by user and program too (set with fCounted by the listener).
  std::shared_ptr<TNamedPipeShares> fShares;
  uint32_t fShareUser = 0;
  std::string fShareProgram;
  std::atomic<bool> fCounted{false};  // holds a place in fLiveCount
  // The listener's pending connections, while the end may be among them; the three below are
  // guarded by its lock.
  std::shared_ptr<TNamedPipePendingConnections> fPending;
  bool fIsPending = false;
  bool fPeerStarted = false;
  std::function<void()> fEvictionHook;
};

// Why the listener refused a connection at accept.
enum TNamedPipeRefusal : uint8_t {
  nprNotAdmitted = 0,         // the peer's credentials do not pass the admission policy
  nprTooManyConnections = 1,  // the listener already serves MaxConnections connections
};

// The client end: opens a pipe that a listener serves.
class TNamedPipeClientSocket : public TNamedPipeSocket {
  VM_CLASS(TNamedPipeClientSocket, ENamedPipeSocketException)

  TNamedPipeClientSocket() = default;

  TNamedPipeConfig& Config() { return fConfig; }

  // Opens the pipe aName. Raises "TNamedPipeClientSocket.Connect: Already connected" on a second
  // open, "TNamedPipeClientSocket.Connect: Invalid pipe name "%s"" for an empty name or one with a
  // backslash, and ENamedPipeSocketException with the system's reason when no listener answers
  // (it does not wait for one).
  void Connect(std::string_view aName);

 private:
  TNamedPipeConfig fConfig;
};

// The listener: a thread that keeps one pipe instance listening. Every accepted end is judged from
// the peer's credentials before anything is read from it: a peer the admission policy refuses, or
// any peer while MaxConnections connections are live, goes to ClientRefused; every other end goes
// to ClientConnected. A connection is live from its accept until its server end is destroyed.
// Created paused; the owner starts it, and stops it with Terminate and WaitFor (or by destroying
// it). A listener that fails while it runs logs why, keeps it in ListenError and calls
// OnListenerFailed; it never ends silently.
class TNamedPipeServer : public TThreadEx {
  VM_CLASS(TNamedPipeServer, ENamedPipeSocketException)

  // Raises like SetName for an invalid name.
  explicit TNamedPipeServer(std::string_view aName);
  ~TNamedPipeServer() override;

  const TNamedPipeConfig& Config() const { return fConfig; }
  void SetConfig(const TNamedPipeConfig& aConfig) { fConfig.Assign(aConfig); }
  const std::string& PipeName() const { return fName; }
  // Accepts a name that is not empty and holds no backslash; otherwise raises
  // "TNamedPipeServer.SetName: "%s" is not a valid pipe name". (Any other byte is safe: the
  // platform encodes the name into one file name in the Runtime folder.)
  void SetName(std::string_view aName);

  // The admission policy applied to every accepted peer; read when the thread starts.
  const TNamedPipeAdmission& Admission() const { return fAdmission; }
  void SetAdmission(TNamedPipeAdmission aAdmission) { fAdmission = std::move(aAdmission); }
  // The group whose members are admitted besides the service's user and root (empty: none).
  const std::string& AdmittedGroup() const { return fAdmission.GroupName; }
  void SetAdmittedGroup(std::string aGroup) { fAdmission.GroupName = std::move(aGroup); }

  // At most this many connections are live at once (0: no limit). Any thread may change it; it
  // applies to the next accept.
  void SetMaxConnections(uint32_t aMax) { fMaxConnections = aMax; }
  uint32_t MaxConnections() const { return fMaxConnections.load(); }
  // Connections accepted and not yet destroyed (refused ones are never counted).
  uint32_t LiveConnections() const { return fLiveCount->load(); }

  // Connections are pending from their accept until their owner establishes them
  // (TNamedPipeSocket::MarkEstablished: the service, once the handshake has completed). At most
  // aMax of them are pending at once (0, the default: no share of their own, nothing is evicted).
  // A connection that would exceed the share, or the connection limit while some are pending,
  // makes room: the oldest pending connection whose peer has not begun its protocol
  // (TNamedPipeSocket::MarkPeerStarted), or else the oldest pending one, is evicted (its end's
  // eviction hook runs on the listener thread) and its place is given back at once. So
  // connections that never start their protocol hold at most aMax places, never keep out one
  // that comes after them, and go before one that is on its way. Set before Start.
  void SetMaxPendingConnections(uint32_t aMax) { fMaxPending = aMax; }
  // Shares of the places. A user that holds aUserReserve connections or more may take a place
  // only while more than aUserReserve are free: the last aUserReserve places are there for users
  // that hold fewer, so one user never keeps out another. Of the places a user may still take, a
  // program (the peer process's executable file; the process itself when that cannot be read)
  // that holds kProgramShareFloor connections or more may take one only while, afterwards, the
  // places still open to its user are at least its own connections divided by aProgramShare. So
  // each program leaves a part of what it finds to those that come after it, however many of its
  // processes run: with 64 places, a sixteenth kept for users and a share of 6, one program that
  // keeps its connections gets 51, a second 7, and another program still gets in. 0 (the
  // default): no share of that kind. Set before Start.
  static constexpr uint32_t kProgramShareFloor = 2;
  void SetConnectionShares(uint32_t aProgramShare, uint32_t aUserReserve) {
    fProgramShare = aProgramShare;
    fUserReserve = aUserReserve;
  }
  uint32_t MaxPendingConnections() const { return fMaxPending.load(); }
  uint32_t PendingConnections();
  // Pending connections evicted so far.
  uint32_t EvictedCount() const { return fEvicted.load(); }

  // Clients accepted so far, refused ones included.
  uint32_t Count() const { return fCount.load(); }
  // Clients refused at accept so far.
  uint32_t RefusedCount() const { return fRefused.load(); }
  // Called on the listener thread when it fails while listening (not when it cannot start: Start's
  // owner learns that from ListeningEvent and ListenError). Set before Start.
  std::function<void(const std::string& aError)> OnListenerFailed;
  // Set once the listener is listening (or has failed to); for owners that must not race the
  // first client against the start.
  platform::Event& ListeningEvent() { return fListening; }
  // Why the listener stopped, when it failed (empty otherwise).
  std::string ListenError() const;

 protected:
  // Called on the listener thread for every admitted end within the connection limit; the
  // override takes ownership. The base closes the connection. An exception it raises is logged
  // and costs only that connection (the end is closed); the listener goes on.
  virtual void ClientConnected(std::unique_ptr<TNamedPipeServerSocket> aSocket);
  // Called on the listener thread for an end refused at accept, of which nothing has been read.
  // The override may tell the peer why (TNamedPipeSocket::WriteNow: the listener must not wait
  // on a peer); the end is closed when it is let go. The base only lets it go.
  virtual void ClientRefused(std::unique_ptr<TNamedPipeServerSocket> aSocket, TNamedPipeRefusal aReason);
  void Execute() override;
  void TerminatedSet() override;

 private:
  TNamedPipeConfig fConfig;
  std::string fName;
  std::unique_ptr<platform::Event> fPipeEvent;  // wakes the accept wait on termination
  std::string fPipeName;                        // the full path of the socket file
  TNamedPipeConfig fRealConfig;
  std::string fRealName;
  TNamedPipeAdmission fAdmission;
  std::atomic<uint32_t> fCount{0};
  std::atomic<uint32_t> fRefused{0};
  std::atomic<uint32_t> fMaxConnections{0};
  std::shared_ptr<std::atomic<uint32_t>> fLiveCount = std::make_shared<std::atomic<uint32_t>>(0);
  std::atomic<uint32_t> fMaxPending{0};
  std::atomic<uint32_t> fEvicted{0};
  std::shared_ptr<TNamedPipePendingConnections> fPending = std::make_shared<TNamedPipePendingConnections>();
  std::atomic<uint32_t> fProgramShare{0};
  std::atomic<uint32_t> fUserReserve{0};
  std::shared_ptr<TNamedPipeShares> fShares = std::make_shared<TNamedPipeShares>();
  platform::Event fListening{true, false};
  mutable std::mutex fErrorLock;  // guards fListenError
  std::string fListenError;

  void Listen();
  void SetListenError(const std::string& aError);
  // Evicts a pending connection (see SetMaxPendingConnections) when the pending share, or every
  // place while some are pending, is taken (aMax: the connection limit).
  void MakeRoom(uint32_t aMax);
  // Why a peer (aUser, aProgram) gets no place under the reserves (empty: it may have one).
  std::string ShareRefusal(uint32_t aUser, const std::string& aProgram, uint32_t aMax);
};

}  // namespace vm
