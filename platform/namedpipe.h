#pragma once
// Message pipes between processes of this machine, with overlapped (start, wait, collect) I/O.
//
// Wire form. A pipe named N is a Unix-domain stream socket in the Runtime folder (PipeSocketPath).
// Every message travels as one frame: a 4-byte little-endian length followed by that many bytes,
// so message boundaries survive. A message may be 0 to kPipeMessageCap bytes long (or less, as the
// owner of an end sets with SetMessageLimit); a frame that announces more is a protocol error: the
// read fails and the connection is shut down, before any memory is given to the message.
//
// Overlapped I/O. Each PipeEnd has at most one read and one write in flight. The owner starts an
// operation (StartRead / StartReadInto / StartWrite), waits for its completion event (an
// auto-reset vm::platform::Event, usually together with its own events through WaitForAny), then
// collects the result (CollectRead / CollectWrite), which returns the end to idle. An operation
// that can finish at once finishes inside Start (its event is then already set); otherwise one
// process-wide reactor thread finishes it when the socket is ready and sets the event. Nothing is
// ever buffered beyond the 4-byte frame header: received bytes go straight into the read's buffer.
//
// Reads follow message-pipe semantics. A read completes when the whole message is in its buffer,
// or when its buffer is full while the message goes on: it then reports moreData and bytesLeft,
// and the next read continues the SAME message (it does not start a new one). A read of size 0
// therefore completes as soon as the next message's length is known ("peek"). StartRead(max)
// allocates its own buffer, exactly min(max, bytes left in the message) long and only once the
// message's length is known, so a read waiting on an idle peer holds no memory and a short message
// never pins a large buffer; StartReadInto fills the caller's memory instead.
//
// Mapping to a Windows-style message pipe wrapper:
//   ReadNP(aSize)          -> StartRead(aSize)
//   UpdateReadResult       -> CollectRead; result.ok is Result, result.bytes BytesTransferred
//   ERROR_MORE_DATA        -> result.moreData; the "peek" of the bytes left is result.bytesLeft;
//                             read the rest with StartReadInto(grownBuffer + bytes, bytesLeft)
//                             and wait for ReadCompleted() again (bounded by your own time-out
//                             or terminate event, so a stalled peer cannot hold the thread)
//   WriteNP(aBuf, aSize)   -> StartWrite(aBuf, aSize); the buffer must live until collected
//   UpdateWriteResult      -> CollectWrite
//   Disconnect             -> Close
//   listener instance loop -> PipeListener::StartAccept, wait AcceptCompleted(), CollectAccept
//   first-instance flag    -> PipeListener::Create refuses while a live listener answers
//   client CreateFile      -> ConnectPipe
//
// Threads. All calls on one PipeEnd or PipeListener come from its owner thread (one at a time);
// only the reactor works on it concurrently, and Cancel* and Close are safe at any moment: once
// they return, the reactor never touches the operation's buffer or event again.
//
// Owner-driven ends. An end switched with DriveFromOwner leaves the reactor: its owner thread waits
// with PipeEnd::Wait, which sleeps in one poll of the end's socket and of the thread's own wake-up
// descriptor, and does the end's I/O itself when the socket is ready. A message then wakes exactly
// one thread, the owner. Another thread may still start a write on such an end (see StartWrite).
//
// Receive budget. Every message an owner-driven end reads into a buffer of its own (StartRead)
// takes its length from one budget shared by all the process's pipes (SetPipeReceiveBudget,
// default kDefaultPipeReceiveBudget) from the moment its length is known until the last copy of
// the read's lease (PipeReadResult::lease) is let go. When the budget cannot cover a message the
// read waits, holding no memory and reading nothing more from its socket (the peer's writes wait in
// the system), until leases are let go; a message larger than the budget is taken once nothing
// else holds any. So a well-formed message is never refused for memory, only delayed.
//
// Leftovers: listeners keep a lock file "<socket file>.lock" beside the socket (held only while one
// starts). The reactor thread is not carried into a child made by fork() without exec, so such a
// child must not use pipes.
//
// Errors are returned, never thrown (this layer sits below the exception classes): a PipeError
// carries a code to branch on and a text for messages.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/event.h"

namespace vm::platform {

// Largest message a pipe carries (whole font files travel inside messages).
inline constexpr size_t kPipeMessageCap = size_t{256} * 1024 * 1024;
// Bytes of the length prefix in front of every message on the wire.
inline constexpr size_t kPipeFrameHeaderSize = 4;
// Default of the receive budget shared by every owner-driven end of the process.
inline constexpr size_t kDefaultPipeReceiveBudget = size_t{256} * 1024 * 1024;

// Sets the receive budget (bytes; 0 restores the default). Takes effect for the next message.
void SetPipeReceiveBudget(size_t aBytes);
size_t PipeReceiveBudget();
// Bytes of received messages currently held against the budget.
size_t PipeReceiveBudgetUsed();

enum class PipeErrorCode : uint8_t {
  None,
  InvalidName,       // empty pipe name
  NoSuchPipe,        // no listener answers on the name
  Busy,              // the listener's queue of waiting connections is full
  TimedOut,          // a wait with a time-out ran out (connect while busy, blocking helpers)
  AccessDenied,      // the socket file or its folder does not let us in
  AlreadyListening,  // a live listener already answers on the name
  Closed,            // the other end closed the connection between two messages
  Broken,            // the connection ended in the middle of a message, or was reset, or was
                     // shut down here (protocol error, cancelled partial transfer)
  Protocol,          // the peer announced a message larger than kPipeMessageCap or the end's limit
  TooLarge,          // a message to write is larger than kPipeMessageCap (nothing was sent)
  OutOfMemory,       // the buffer for a received message could not be allocated
  NotConnected,      // the end was closed here (blocking helpers only)
  InvalidState,      // an operation of that direction is already in flight (blocking helpers)
  System,            // any other failure of the system; the text has the system's message
  ListenerFailed,    // the listening socket itself failed (an accept error that will not pass)
};

struct PipeError {
  PipeErrorCode code = PipeErrorCode::None;
  std::string text;
  explicit operator bool() const { return code != PipeErrorCode::None; }
};

// The credentials of the process at the other end, as the kernel recorded them when the
// connection was made (the client's on an accepted end, the listener's on a connected end).
struct PipePeer {
  bool valid = false;
  int32_t pid = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
};

// Memory of a received message; allocated with new[] and handed over with the result.
using PipeBuffer = std::unique_ptr<uint8_t[]>;
// A received message's share of the receive budget; given back when the last copy goes.
using PipeMemoryLease = std::shared_ptr<const void>;
// Looks at the first bytes of a message (its first aHead.size() bytes, or all of it when shorter)
// and its whole length before the rest is fetched; false, with aError, refuses it: the read fails
// with Protocol and the connection is shut down.
using PipeHeadCheck = std::function<bool(std::span<const uint8_t> aHead, size_t aMessageSize, std::string& aError)>;

// Where an operation of one direction is: none started, started and running, finished and
// waiting to be collected.
enum class PipeOpState : uint8_t { Idle, Busy, Done };

// How PipeEnd::StartWriteNow went: finished at once (collected, nothing signalled), started and
// running (it completes like StartWrite's), or refused (closed, or a write in flight).
enum class PipeWriteStart : uint8_t { Done, Started, Refused };

struct PipeReadResult {
  bool ok = false;
  // For StartRead: the received bytes, exactly `bytes` long (null when bytes is 0). For
  // StartReadInto: null (the bytes are in the caller's memory).
  PipeBuffer buffer;
  size_t bytes = 0;
  // The buffer was full before the message ended; the next read continues this message.
  bool moreData = false;
  // With moreData: bytes of the message still to come.
  size_t bytesLeft = 0;
  // Owner-driven ends: the buffer's share of the receive budget (see the top of this file).
  PipeMemoryLease lease;
  PipeError error;
};

struct PipeWriteResult {
  bool ok = false;
  size_t bytes = 0;  // the message's length on success
  PipeError error;
};

namespace detail {
struct PipeIo;
}

// One end of a connection: a server end from PipeListener::CollectAccept or a client end from
// ConnectPipe. Destroying it closes it.
class PipeEnd {
 public:
  ~PipeEnd();
  PipeEnd(const PipeEnd&) = delete;
  PipeEnd& operator=(const PipeEnd&) = delete;

  // True until Close (also true after the peer went away; operations then fail).
  bool Connected() const;
  const std::string& Name() const;
  const PipePeer& Peer() const;

  // Starts one read of at most aMaxBytes into a buffer of its own (see the top of this file).
  // False, with nothing started and the event untouched, when the end is closed or a read is
  // already started and not yet collected.
  bool StartRead(size_t aMaxBytes);
  // Starts one read of at most aSize bytes into aBuffer, which must stay valid until the read is
  // collected, cancelled or the end closed. Same refusals as StartRead.
  bool StartReadInto(void* aBuffer, size_t aSize);
  // Set once when the started read has finished (auto-reset; CollectRead and CancelRead clear it).
  Event& ReadCompleted();
  PipeOpState ReadState() const;
  // Moves the finished read's result into aResult and returns to Idle; false when no finished
  // read waits (none started, or still running). Never waits.
  bool CollectRead(PipeReadResult& aResult);
  // The largest message this end accepts from now on (at most kPipeMessageCap, which is also the
  // default). A frame that announces more fails the read with Protocol from its 4-byte header,
  // before any memory is allocated for it. Safe from any thread; it applies to frames whose header
  // has not been read yet.
  void SetMessageLimit(size_t aMaxBytes);
  size_t MessageLimit() const;
  // Installs a check of each message's head (aHeadBytes bytes) for reads that start at a message's
  // first byte; set it before the first read.
  void SetHeadCheck(size_t aHeadBytes, PipeHeadCheck aCheck);

  // Takes the end out of the reactor: from now on the owner thread waits with Wait (see the top of
  // this file). Call before the first operation, from the owner thread.
  void DriveFromOwner();
  bool OwnerDriven() const;
  // Waits until one of aEvents is signalled, like WaitForAny, doing this end's I/O meanwhile
  // (on an end that is not owner-driven it is WaitForAny). At most kMaxWaitObjects - 1 events.
  int Wait(std::span<Event* const> aEvents, uint32_t aTimeoutMs = kInfinite);

  // Abandons the started read (running or finished but not collected; its result is dropped).
  // A read that already placed part of a message in its buffer cannot be undone: the message
  // is lost, so the connection is shut down and later operations fail with Broken.
  void CancelRead();

  // Starts writing one message of aSize bytes from aData, which must stay valid until the write is
  // collected, cancelled or the end closed. Same refusals as StartRead. A message larger than
  // kPipeMessageCap finishes at once with TooLarge and nothing sent. Writes may be started and
  // collected from a thread other than the owner when the owner arranges that writes do not
  // overlap; one that cannot finish at once is finished by the owner's Wait (which must then be
  // woken to watch for room in the socket).
  bool StartWrite(const void* aData, size_t aSize);
  // StartWrite for a message that may well go out at once: when it does, the result is collected
  // into aResult and the completion event is not touched (nobody is woken for it).
  PipeWriteStart StartWriteNow(const void* aData, size_t aSize, PipeWriteResult& aResult);
  Event& WriteCompleted();
  PipeOpState WriteState() const;
  // Bytes this end has handed to the system over its life, frame headers included, counted as
  // they go out (a long message's progress shows before it completes). Safe from any thread.
  uint64_t BytesWritten() const;
  bool CollectWrite(PipeWriteResult& aResult);
  // Abandons the started write. When part of the message already went out, the connection is
  // shut down (the peer then sees a broken message) and later operations fail with Broken.
  void CancelWrite();

  // Cancels both operations and closes the socket; the peer sees the connection end. Idempotent.
  void Close();

  // Blocking helpers for simple clients and tests (not for a thread that must stay responsive):
  // one whole message (up to kPipeMessageCap) in aResult.buffer; a time-out cancels the operation
  // (see CancelRead/CancelWrite) and reports TimedOut. Require no operation of that direction to
  // be in flight.
  bool ReadMessage(PipeReadResult& aResult, uint32_t aTimeoutMs = kInfinite);
  bool WriteMessage(const void* aData, size_t aSize, PipeError& aError, uint32_t aTimeoutMs = kInfinite);

 private:
  friend class PipeListener;
  friend struct detail::PipeIo;
  friend std::unique_ptr<PipeEnd> ConnectPipe(std::string_view, uint32_t, PipeError&);
  explicit PipeEnd(std::shared_ptr<detail::PipeIo> aIo);
  std::shared_ptr<detail::PipeIo> fIo;
};

// The listening side of a pipe name. Accepting is an operation like a read: start it, wait for
// AcceptCompleted() (with a terminate event, say), collect the connected end. Destroying it closes
// it and removes its socket file.
class PipeListener {
 public:
  // Starts listening on aName. Refused with AlreadyListening when a live listener answers on the
  // name (tested by connecting to it, which that listener sees as a connection closed at once);
  // a stale socket file left by a listener that died is removed; any other kind of file in the
  // way is refused and left alone. The socket file gets the mode aMode when given (exactly, the
  // umask does not narrow it), otherwise the mode the process's umask gives. Who may connect
  // beyond that is decided from PipeEnd::Peer (see IsPeerAdmitted).
  static std::unique_ptr<PipeListener> Create(std::string_view aName, std::optional<uint32_t> aMode,
                                              PipeError& aError);
  ~PipeListener();
  PipeListener(const PipeListener&) = delete;
  PipeListener& operator=(const PipeListener&) = delete;

  const std::string& Name() const;
  const std::filesystem::path& Path() const;

  // Starts waiting for one client; false when closed or an accept is already started and not
  // collected.
  bool StartAccept();
  Event& AcceptCompleted();
  PipeOpState AcceptState() const;
  // The finished accept's end (with its peer's credentials read), or null with the error: System
  // when the system refused a new socket (too many open files, no memory; the listener stays
  // usable), ListenerFailed when the listening socket itself has failed (no later accept can
  // succeed). False when no finished accept waits.
  bool CollectAccept(std::unique_ptr<PipeEnd>& aEnd, PipeError& aError);
  // Abandons a started accept; a client it already took is disconnected.
  void CancelAccept();
  void Close();

 private:
  struct Impl;
  explicit PipeListener(std::unique_ptr<Impl> aImpl);
  std::unique_ptr<Impl> fImpl;
};

// Opens a connection to the listener of aName. NoSuchPipe at once when no listener answers;
// while the listener's queue is full it retries until aTimeoutMs has passed and then reports
// TimedOut (Busy when aTimeoutMs is 0); AccessDenied when the socket's mode keeps us out.
std::unique_ptr<PipeEnd> ConnectPipe(std::string_view aName, uint32_t aTimeoutMs, PipeError& aError);

// The socket file of pipe aName: in the Runtime folder, named "pipe-" and the name with every byte
// other than letters, digits, '-', '_', '{' and '}' written as "%XX" (so no name leaves the folder
// and a "{GUID}" stays readable); long names are cut and given a hash suffix.
std::filesystem::path PipeSocketPath(std::string_view aName);

// The user id of this process (what a service compares its peers with).
uint32_t CurrentUserId();

// True when user aUid belongs to the group named aGroupName in the user database (as its primary
// group or as a supplementary member). False when either is unknown.
bool IsUserInGroup(uint32_t aUid, std::string_view aGroupName);
// The program of a peer: the path of its process's executable file, or "process N" when that
// cannot be read (a process of another user, for a listener that is not the superuser).
std::string PeerProgram(const PipePeer& aPeer);

// Who may talk to a service: a peer whose credentials are known and that is the service's own user
// (aServiceUid), the superuser, or a member of the group aAdminGroupName (when not empty).
// aIsMember answers membership; the overload without it asks the user database (IsUserInGroup).
bool IsPeerAdmitted(const PipePeer& aPeer, uint32_t aServiceUid, std::string_view aAdminGroupName,
                    const std::function<bool(uint32_t aUid, std::string_view aGroup)>& aIsMember);
bool IsPeerAdmitted(const PipePeer& aPeer, uint32_t aServiceUid, std::string_view aAdminGroupName);

}  // namespace vm::platform
