#include "platform/namedpipe.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string.h>
#include <sys/epoll.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/namedmutex.h"
#include "platform/namedobject.h"
#include "platform/paths.h"
#include "platform/thread.h"

namespace vm::platform {

namespace detail {

// What each connected end asks for as its send buffer (see PipeIo::Adopt).
constexpr size_t kPipeSendBuffer = size_t{2} * 1024 * 1024;

// The state of one socket (a connection end or a listening socket), shared between its owner and
// the reactor. The reactor holds it only for the moment it works on it, and works on it only under
// the lock of the direction concerned after checking `closed`, so a closed socket's number (which
// the system may hand out again) is never used and a cancelled operation's memory never touched.
struct PipeIo : std::enable_shared_from_this<PipeIo> {
  enum class Kind { End, Listener };

  PipeIo(Kind aKind, std::string aName, int aFd) : kind(aKind), name(std::move(aName)), fd(aFd) {}

  const Kind kind;
  const std::string name;
  PipePeer peer;  // fixed before the socket is shared
  uint64_t id = 0;  // the reactor's key, fixed at registration

  // Guards the read operation, the frame state and (for a listener) the accept operation.
  std::mutex readLock;
  // Guards the write operation.
  std::mutex writeLock;
  // fd and closed change only while both locks are held; either lock suffices to read them.
  int fd;
  bool closed = false;

  Event readEvent{false, false};
  Event writeEvent{false, false};

  // Read operation (also the accept operation of a listener).
  PipeOpState rdState = PipeOpState::Idle;
  bool rdOwned = false;      // StartRead: the buffer is ours, allocated when the length is known
  bool rdHaveBuffer = false;
  size_t rdMax = 0;          // StartRead's limit
  PipeBuffer rdOwnedBuf;
  uint8_t* rdBuf = nullptr;
  size_t rdSize = 0;
  size_t rdDone = 0;
  PipeReadResult rdResult;
  std::unique_ptr<PipeEnd> acEnd;
  PipeError acError;
  bool acHungUp = false;  // the system reported the listening socket hung up (guarded by readLock)

  // Frame state of the incoming stream.
  size_t msgLimit = kPipeMessageCap;  // frames announcing more are refused at their header
  uint8_t hdr[kPipeFrameHeaderSize] = {};
  size_t hdrHave = 0;
  bool inMessage = false;
  size_t msgLeft = 0;

  // Write operation.
  PipeOpState wrState = PipeOpState::Idle;
  const uint8_t* wrData = nullptr;
  size_t wrSize = 0;
  uint8_t wrHdr[kPipeFrameHeaderSize] = {};
  size_t wrSent = 0;
  PipeWriteResult wrResult;
  bool wrArmed = false;  // write readiness is watched (guarded by writeLock)
  bool wrQuiet = false;  // finishing the write signals nobody (StartWriteNow; guarded by writeLock)
  // Owner-driven: the write in flight waits for room in the socket (changed under writeLock; the
  // owner's Wait reads it without the lock, which a sender may hold while it writes).
  std::atomic<bool> wrWaitRoom{false};
  // Bytes this end has written over its life (frame headers included); any thread may read it.
  std::atomic<uint64_t> wrTotal{0};

  // Owner-driven (see DriveFromOwner): not in the reactor; the owner's Wait polls the socket.
  bool ownerDriven = false;  // changes only while both locks are held
  // Owner-driven reads: the message's share of the receive budget, and whether the read waits
  // for the budget (guarded by readLock); budgetEvent tells the owner that budget was given back.
  PipeMemoryLease rdLease;
  bool rdWaitBudget = false;
  Event budgetEvent{false, false};
  // Head check of messages (guarded by readLock).
  size_t headBytes = 0;
  PipeHeadCheck headCheck;
  size_t msgTotal = 0;      // length of the message being read
  bool rdCheckHead = false;  // the read started at the message's first byte and is not checked yet

  // Set once when this side shut the connection down; later failures report this reason.
  std::atomic<bool> broken{false};
  std::mutex breakLock;  // guards breakError
  PipeError breakError;

  static std::unique_ptr<PipeEnd> Adopt(int aFd, const std::string& aName, PipeError& aError);
};

}  // namespace detail

using detail::PipeIo;

namespace {

std::string SysText(int aErr) {
  char buf[256];
  return strerror_r(aErr, buf, sizeof buf);
}

// ---------------------------------------------------------------------------------------------
// The receive budget of owner-driven ends.

// Taking and giving back budget is lock-free while it covers the messages: every socket thread
// takes a lease per message and every thread that lets go of a packet gives one back, so a lock
// here would be taken by all of them. The lock guards only the list of ends that wait.
class ReceiveBudget {
 public:
  // A share of the budget, given back when destroyed.
  struct Lease {
    explicit Lease(size_t aBytes) : bytes(aBytes) {}
    ~Lease() { ReceiveBudget::Get().Release(bytes); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    const size_t bytes;
  };

  static ReceiveBudget& Get() {
    static ReceiveBudget* b = new ReceiveBudget();  // never destroyed: leases may outlive statics
    return *b;
  }

  // A lease of aBytes, or null when the budget cannot cover it now (aIo is then told when budget
  // is given back).
  PipeMemoryLease Acquire(const std::shared_ptr<PipeIo>& aIo, size_t aBytes) {
    for (;;) {
      size_t used = fUsed.load();
      if (used == 0 || used + aBytes <= fLimit.load()) {
        if (fUsed.compare_exchange_weak(used, used + aBytes)) return std::make_shared<const Lease>(aBytes);
        continue;
      }
      // Does not fit: wait for budget given back. The end is listed before the budget is looked
      // at once more, so a Release in between either sees the list or left room seen here.
      std::lock_guard<std::mutex> g(fLock);
      fWaiters.push_back(aIo);
      fHasWaiters = true;
      used = fUsed.load();
      if (used == 0 || used + aBytes <= fLimit.load()) aIo->budgetEvent.Set();  // try again at once
      return nullptr;
    }
  }

  void Release(size_t aBytes) {
    size_t used = fUsed.load();
    while (!fUsed.compare_exchange_weak(used, used - std::min(aBytes, used))) {
    }
    if (fHasWaiters.load()) WakeWaiters();
  }

  void SetLimit(size_t aBytes) {
    fLimit = aBytes ? aBytes : kDefaultPipeReceiveBudget;
    WakeWaiters();
  }
  size_t Limit() { return fLimit.load(); }
  size_t Used() { return fUsed.load(); }

 private:
  // Each waiting owner tries again; those that still do not fit wait once more.
  void WakeWaiters() {
    std::vector<std::weak_ptr<PipeIo>> waiters;
    {
      std::lock_guard<std::mutex> g(fLock);
      waiters.swap(fWaiters);
      fHasWaiters = false;
    }
    for (auto& w : waiters)
      if (auto io = w.lock()) io->budgetEvent.Set();
  }

  std::atomic<size_t> fLimit{kDefaultPipeReceiveBudget};
  std::atomic<size_t> fUsed{0};
  std::atomic<bool> fHasWaiters{false};  // fWaiters is not empty (changed under fLock)
  std::mutex fLock;  // guards fWaiters
  std::vector<std::weak_ptr<PipeIo>> fWaiters;
};

// ---------------------------------------------------------------------------------------------
// The reactor: one thread that finishes the operations that could not finish when started.

class Reactor {
 public:
  // Never destroyed: pipe ends may outlive every static object, and the thread only ever waits.
  static Reactor& Get() {
    static Reactor* r = new Reactor();
    return *r;
  }

  bool Register(const std::shared_ptr<PipeIo>& aIo, std::string& aError) {
    if (fEpoll < 0) {
      aError = "the pipe reactor is not available: " + fError;
      return false;
    }
    {
      std::lock_guard<std::mutex> g(fLock);
      aIo->id = ++fNextId;
      fIos[aIo->id] = aIo;
    }
    epoll_event ev{};
    // Edge-triggered: every operation first tries its I/O when started (under its lock) and runs
    // until the system says "would block", so each later readiness change brings an edge. Write
    // readiness is asked for only once a write had to wait (ArmWrite): otherwise every message the
    // peer takes out of the socket would wake this thread for nothing.
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = aIo->id;
    if (epoll_ctl(fEpoll, EPOLL_CTL_ADD, aIo->fd, &ev) != 0) {
      aError = "cannot watch the pipe socket: " + SysText(errno);
      std::lock_guard<std::mutex> g(fLock);
      fIos.erase(aIo->id);
      return false;
    }
    return true;
  }

  // Adds write readiness to what is watched on aIo's socket; called with its write lock held and
  // the socket open. Modifying the registration reports a socket that is already writable at once,
  // so no edge is lost between the write that would block and this call.
  bool ArmWrite(PipeIo& aIo) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = aIo.id;
    return epoll_ctl(fEpoll, EPOLL_CTL_MOD, aIo.fd, &ev) == 0;
  }

  // Called with both locks of aIo held, before its socket is closed.
  void Unregister(PipeIo& aIo) {
    epoll_ctl(fEpoll, EPOLL_CTL_DEL, aIo.fd, nullptr);
    std::lock_guard<std::mutex> g(fLock);
    fIos.erase(aIo.id);
  }

 private:
  Reactor() {
    fEpoll = epoll_create1(EPOLL_CLOEXEC);
    if (fEpoll < 0) {
      fError = SysText(errno);
      return;
    }
    std::thread([this] { Run(); }).detach();
  }

  void Run();

  int fEpoll = -1;
  std::string fError;
  // Guards fIos and fNextId.
  std::mutex fLock;
  std::unordered_map<uint64_t, std::weak_ptr<PipeIo>> fIos;
  uint64_t fNextId = 0;
};

// ---------------------------------------------------------------------------------------------
// Operations. Each Pump* runs with the lock of its direction held, the socket open and the
// operation Busy, and goes on until the operation finishes or the system would block.

// On the reactor thread, the events of the operations it finishes are set at once, still under
// the operation's lock (so that an owner dropping an operation under that lock never meets a late
// signal), while the waking of their waiters waits until the reactor has let go of the lock, so
// that a woken owner does not run straight into it.
thread_local EventWakeups* tReactorWakeups = nullptr;

void SignalRead(PipeIo& aIo) {
  if (tReactorWakeups)
    aIo.readEvent.Set(*tReactorWakeups);
  else
    aIo.readEvent.Set();
}

void SignalWrite(PipeIo& aIo) {
  if (tReactorWakeups)
    aIo.writeEvent.Set(*tReactorWakeups);
  else
    aIo.writeEvent.Set();
}

uint32_t GetLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Shuts the connection down from this side (the peer sees it end, and so do both directions
// here); the first reason given is kept for the failures that follow.
void Break(PipeIo& aIo, const std::string& aReason) {
  {
    std::lock_guard<std::mutex> g(aIo.breakLock);
    if (!aIo.broken) {
      aIo.breakError = {PipeErrorCode::Broken, aReason};
      aIo.broken = true;
    }
  }
  shutdown(aIo.fd, SHUT_RDWR);
}

PipeError BreakError(PipeIo& aIo) {
  std::lock_guard<std::mutex> g(aIo.breakLock);
  return aIo.breakError;
}

PipeError EndOfStreamError(PipeIo& aIo, bool aMidMessage) {
  if (aIo.broken) return BreakError(aIo);
  if (aMidMessage) {
    // A cut message leaves nothing usable: end the connection for both directions.
    std::string text = "the other end of pipe \"" + aIo.name + "\" closed it in the middle of a message";
    Break(aIo, text);
    return {PipeErrorCode::Broken, text};
  }
  return {PipeErrorCode::Closed, "the other end closed pipe \"" + aIo.name + "\""};
}

PipeError SystemError(PipeIo& aIo, int aErr) {
  if (aIo.broken) return BreakError(aIo);
  if (aErr == EPIPE || aErr == ECONNRESET)
    return {PipeErrorCode::Broken, "pipe \"" + aIo.name + "\" is broken: " + SysText(aErr)};
  return {PipeErrorCode::System, "pipe \"" + aIo.name + "\": " + SysText(aErr)};
}

void FinishRead(PipeIo& aIo, bool aMoreData) {
  PipeReadResult& r = aIo.rdResult;
  r = PipeReadResult{};
  r.ok = true;
  r.bytes = aIo.rdDone;
  if (aIo.rdOwned && aIo.rdDone > 0) r.buffer = std::move(aIo.rdOwnedBuf);
  r.moreData = aMoreData;
  r.bytesLeft = aMoreData ? aIo.msgLeft : 0;
  r.lease = std::move(aIo.rdLease);
  aIo.rdOwnedBuf.reset();
  aIo.rdBuf = nullptr;
  aIo.rdState = PipeOpState::Done;
  SignalRead(aIo);
}

void FailRead(PipeIo& aIo, PipeError aError) {
  aIo.rdResult = PipeReadResult{};
  aIo.rdResult.error = std::move(aError);
  aIo.rdOwnedBuf.reset();
  aIo.rdLease.reset();
  aIo.rdWaitBudget = false;
  aIo.rdBuf = nullptr;
  aIo.rdState = PipeOpState::Done;
  SignalRead(aIo);
}

void PumpRead(PipeIo& aIo) {
  for (;;) {
    if (!aIo.inMessage) {
      ssize_t n = recv(aIo.fd, aIo.hdr + aIo.hdrHave, kPipeFrameHeaderSize - aIo.hdrHave, 0);
      if (n > 0) {
        aIo.hdrHave += size_t(n);
        if (aIo.hdrHave < kPipeFrameHeaderSize) continue;
        aIo.hdrHave = 0;
        uint32_t len = GetLe32(aIo.hdr);
        if (len > aIo.msgLimit) {
          std::string text = "the other end of pipe \"" + aIo.name + "\" announced a message of " +
                             std::to_string(len) + " bytes, more than the limit of " +
                             std::to_string(aIo.msgLimit);
          Break(aIo, text);
          FailRead(aIo, {PipeErrorCode::Protocol, text});
          return;
        }
        aIo.inMessage = true;
        aIo.msgLeft = len;
        aIo.msgTotal = len;
        continue;
      }
      if (n == 0) return FailRead(aIo, EndOfStreamError(aIo, aIo.hdrHave > 0));
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      return FailRead(aIo, SystemError(aIo, errno));
    }
    if (aIo.rdOwned && !aIo.rdHaveBuffer) {
      size_t size = std::min(aIo.rdMax, aIo.msgLeft);
      if (size > 0 && aIo.ownerDriven) {
        // Nothing more is read from the socket until the budget covers the message.
        aIo.rdLease = ReceiveBudget::Get().Acquire(aIo.shared_from_this(), size);
        aIo.rdWaitBudget = !aIo.rdLease;
        if (aIo.rdWaitBudget) return;
      }
      if (size > 0) {
        aIo.rdOwnedBuf.reset(new (std::nothrow) uint8_t[size]);
        if (!aIo.rdOwnedBuf) {
          std::string text = "no memory for a message of " + std::to_string(size) + " bytes on pipe \"" +
                             aIo.name + "\"";
          Break(aIo, text);
          return FailRead(aIo, {PipeErrorCode::OutOfMemory, text});
        }
      }
      aIo.rdBuf = aIo.rdOwnedBuf.get();
      aIo.rdSize = size;
      aIo.rdHaveBuffer = true;
      aIo.rdCheckHead = aIo.headCheck && aIo.msgLeft == aIo.msgTotal && aIo.msgTotal > 0;
    }
    if (aIo.rdCheckHead && aIo.rdDone >= std::min({aIo.headBytes, aIo.msgTotal, aIo.rdSize})) {
      aIo.rdCheckHead = false;
      std::string why;
      if (!aIo.headCheck(std::span<const uint8_t>(aIo.rdBuf, aIo.rdDone), aIo.msgTotal, why)) {
        std::string text = why.empty() ? "the other end of pipe \"" + aIo.name + "\" sent a message that was refused" : why;
        Break(aIo, text);
        return FailRead(aIo, {PipeErrorCode::Protocol, text});
      }
    }
    if (aIo.msgLeft == 0) {
      aIo.inMessage = false;
      return FinishRead(aIo, false);
    }
    if (aIo.rdDone == aIo.rdSize) return FinishRead(aIo, true);
    size_t want = std::min(aIo.rdSize - aIo.rdDone, aIo.msgLeft);
    // Until the head is checked only the head is fetched.
    if (aIo.rdCheckHead) want = std::min(want, aIo.headBytes - aIo.rdDone);
    ssize_t n = recv(aIo.fd, aIo.rdBuf + aIo.rdDone, want, 0);
    if (n > 0) {
      aIo.rdDone += size_t(n);
      aIo.msgLeft -= size_t(n);
      continue;
    }
    if (n == 0) return FailRead(aIo, EndOfStreamError(aIo, true));
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    return FailRead(aIo, SystemError(aIo, errno));
  }
}

void FinishWrite(PipeIo& aIo, PipeError aError) {
  aIo.wrResult = PipeWriteResult{};
  aIo.wrResult.ok = !aError;
  aIo.wrResult.bytes = aError ? 0 : aIo.wrSize;
  aIo.wrResult.error = std::move(aError);
  aIo.wrData = nullptr;
  aIo.wrState = PipeOpState::Done;
  aIo.wrWaitRoom = false;
  if (!aIo.wrQuiet) SignalWrite(aIo);
}

void PumpWrite(PipeIo& aIo) {
  const size_t total = kPipeFrameHeaderSize + aIo.wrSize;
  while (aIo.wrSent < total) {
    iovec iov[2];
    int count = 0;
    if (aIo.wrSent < kPipeFrameHeaderSize) {
      iov[count++] = {aIo.wrHdr + aIo.wrSent, kPipeFrameHeaderSize - aIo.wrSent};
      if (aIo.wrSize > 0) iov[count++] = {const_cast<uint8_t*>(aIo.wrData), aIo.wrSize};
    } else {
      iov[count++] = {const_cast<uint8_t*>(aIo.wrData + (aIo.wrSent - kPipeFrameHeaderSize)), total - aIo.wrSent};
    }
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = size_t(count);
    ssize_t n = sendmsg(aIo.fd, &msg, MSG_NOSIGNAL);
    if (n >= 0) {
      aIo.wrSent += size_t(n);
      aIo.wrTotal.fetch_add(uint64_t(n), std::memory_order_relaxed);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (aIo.ownerDriven) aIo.wrWaitRoom = true;
      if (!aIo.wrArmed && !aIo.ownerDriven) {
        if (!Reactor::Get().ArmWrite(aIo)) {
          int err = errno;
          PipeError e = SystemError(aIo, err);
          if (aIo.wrSent > 0) Break(aIo, e.text);
          return FinishWrite(aIo, std::move(e));
        }
        aIo.wrArmed = true;
      }
      return;
    }
    int err = errno;
    PipeError e = SystemError(aIo, err);
    // Nothing more may follow a message that went out in part.
    if (aIo.wrSent > 0) Break(aIo, e.text);
    return FinishWrite(aIo, std::move(e));
  }
  FinishWrite(aIo, {});
}

void PumpAccept(PipeIo& aIo) {
  for (;;) {
    int c = accept4(aIo.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c >= 0) {
      PipeError err;
      aIo.acEnd = PipeIo::Adopt(c, aIo.name, err);
      aIo.acError = std::move(err);
      aIo.rdState = PipeOpState::Done;
      SignalRead(aIo);
      return;
    }
    const int err = errno;
    if (err == EINTR || err == ECONNABORTED || err == EPROTO) continue;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      // Nobody waits, and a listening socket that hung up will never have anyone again.
      if (!aIo.acHungUp) return;
      aIo.acError = {PipeErrorCode::ListenerFailed,
                     "cannot accept a client of pipe \"" + aIo.name + "\": the listening socket was shut down"};
      aIo.rdState = PipeOpState::Done;
      SignalRead(aIo);
      return;
    }
    // Running out of descriptors or memory passes; anything else means the listening socket
    // itself is broken and no later accept can succeed.
    const bool passes = err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM || err == EPERM;
    aIo.acError = {passes ? PipeErrorCode::System : PipeErrorCode::ListenerFailed,
                   "cannot accept a client of pipe \"" + aIo.name + "\": " + SysText(err)};
    aIo.rdState = PipeOpState::Done;
    SignalRead(aIo);
    return;
  }
}

// Drops the read (or accept) operation; the read lock is held.
void DropRead(PipeIo& aIo) {
  aIo.rdState = PipeOpState::Idle;
  aIo.rdOwnedBuf.reset();
  aIo.rdLease.reset();
  aIo.rdWaitBudget = false;
  aIo.rdCheckHead = false;
  aIo.rdBuf = nullptr;
  aIo.rdResult = PipeReadResult{};
  aIo.acEnd.reset();
  aIo.acError = {};
  aIo.readEvent.Reset();
}

void DropWrite(PipeIo& aIo) {
  aIo.wrState = PipeOpState::Idle;
  aIo.wrWaitRoom = false;
  aIo.wrData = nullptr;
  aIo.wrResult = PipeWriteResult{};
  aIo.writeEvent.Reset();
}

void CloseIo(PipeIo& aIo) {
  std::lock_guard<std::mutex> r(aIo.readLock);
  std::lock_guard<std::mutex> w(aIo.writeLock);
  if (aIo.closed) return;
  DropRead(aIo);
  DropWrite(aIo);
  aIo.closed = true;
  if (aIo.ownerDriven) {
    // Wakes an owner that polls the socket from another thread before the number goes.
    shutdown(aIo.fd, SHUT_RDWR);
  } else {
    Reactor::Get().Unregister(aIo);
  }
  close(aIo.fd);
  aIo.fd = -1;
}

void Reactor::Run() {
  SetCurrentThreadName("pipe-reactor");
  EventWakeups wakeups;
  tReactorWakeups = &wakeups;
  epoll_event events[64];
  for (;;) {
    int n = epoll_wait(fEpoll, events, 64, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      SleepMs(10);  // not expected; do not spin
      continue;
    }
    for (int i = 0; i < n; ++i) {
      std::shared_ptr<PipeIo> io;
      {
        std::lock_guard<std::mutex> g(fLock);
        auto it = fIos.find(events[i].data.u64);
        if (it != fIos.end()) io = it->second.lock();
      }
      if (!io) continue;
      const uint32_t ready = events[i].events;
      // An error or hang-up concerns both directions; otherwise only the direction that changed.
      const bool failed = (ready & (EPOLLERR | EPOLLHUP)) != 0;
      const bool readable = failed || (ready & (EPOLLIN | EPOLLRDHUP)) != 0;
      const bool writable = failed || (ready & EPOLLOUT) != 0;
      if (readable) {
        std::lock_guard<std::mutex> g(io->readLock);
        if (io->kind == PipeIo::Kind::Listener && failed) io->acHungUp = true;
        if (!io->closed && io->rdState == PipeOpState::Busy) {
          if (io->kind == PipeIo::Kind::Listener)
            PumpAccept(*io);
          else
            PumpRead(*io);
        }
      }
      wakeups.Deliver();
      if (io->kind == PipeIo::Kind::End && writable) {
        {
          std::lock_guard<std::mutex> g(io->writeLock);
          if (!io->closed && io->wrState == PipeOpState::Busy) PumpWrite(*io);
        }
        wakeups.Deliver();
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Names and addresses.

std::string PipeFileName(std::string_view aName) {
  std::string file = ObjectFileName("pipe", aName);
  // Short enough for a socket address even behind "/proc/self/fd/N/".
  constexpr size_t kMax = 80;
  if (file.size() > kMax) {
    char suffix[20];
    snprintf(suffix, sizeof suffix, "#%016llX", static_cast<unsigned long long>(NameHash(aName)));
    file.resize(kMax - 17);
    file += suffix;
  }
  return file;
}

// The socket address of a file; a path too long for an address is reached through an open handle
// of its folder.
struct SocketAddress {
  sockaddr_un addr{};
  socklen_t len = 0;
  int dirFd = -1;
  ~SocketAddress() {
    if (dirFd >= 0) close(dirFd);
  }
};

bool MakeAddress(const std::filesystem::path& aDir, const std::string& aFile, SocketAddress& aAddr,
                 PipeError& aError) {
  std::string full = (aDir / aFile).string();
  aAddr.addr.sun_family = AF_UNIX;
  if (full.size() >= sizeof aAddr.addr.sun_path) {
    aAddr.dirFd = open(aDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (aAddr.dirFd < 0) {
      aError = {PipeErrorCode::System, "cannot open the folder " + aDir.string() + ": " + SysText(errno)};
      return false;
    }
    full = "/proc/self/fd/" + std::to_string(aAddr.dirFd) + "/" + aFile;
    if (full.size() >= sizeof aAddr.addr.sun_path) {
      aError = {PipeErrorCode::InvalidName, "the socket path of pipe \"" + aFile + "\" is too long"};
      return false;
    }
  }
  memcpy(aAddr.addr.sun_path, full.c_str(), full.size() + 1);
  aAddr.len = socklen_t(offsetof(sockaddr_un, sun_path) + full.size() + 1);
  return true;
}

int ConnectOnce(const SocketAddress& aAddr, int& aErr) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    aErr = errno;
    return -1;
  }
  for (;;) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&aAddr.addr), aAddr.len) == 0) return fd;
    if (errno != EINTR) break;
  }
  aErr = errno;
  close(fd);
  return -1;
}

PipeError InvalidNameError() { return {PipeErrorCode::InvalidName, "a pipe name must not be empty"}; }

}  // namespace

std::unique_ptr<PipeEnd> PipeIo::Adopt(int aFd, const std::string& aName, PipeError& aError) {
  auto io = std::make_shared<PipeIo>(Kind::End, aName, aFd);
  // The system's default send buffer holds about 200 KB, so a message of a megabyte would go out
  // in pieces, each a round through the reactor on both sides. Asking for more lets the usual
  // large message (a font file) go out in one call; the system caps the request at its own limit,
  // and a refusal only costs speed.
  const int sendBuffer = int(kPipeSendBuffer);
  setsockopt(aFd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(aFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred) {
    io->peer.valid = true;
    io->peer.pid = cred.pid;
    io->peer.uid = cred.uid;
    io->peer.gid = cred.gid;
  }
  std::string err;
  if (!Reactor::Get().Register(io, err)) {
    close(aFd);
    aError = {PipeErrorCode::System, err};
    return nullptr;
  }
  return std::unique_ptr<PipeEnd>(new PipeEnd(io));
}

// ---------------------------------------------------------------------------------------------
// PipeEnd

PipeEnd::PipeEnd(std::shared_ptr<PipeIo> aIo) : fIo(std::move(aIo)) {}

PipeEnd::~PipeEnd() { Close(); }

bool PipeEnd::Connected() const {
  std::lock_guard<std::mutex> g(fIo->readLock);
  return !fIo->closed;
}

const std::string& PipeEnd::Name() const { return fIo->name; }
const PipePeer& PipeEnd::Peer() const { return fIo->peer; }
Event& PipeEnd::ReadCompleted() { return fIo->readEvent; }
Event& PipeEnd::WriteCompleted() { return fIo->writeEvent; }

bool PipeEnd::StartRead(size_t aMaxBytes) {
  PipeIo& io = *fIo;
  std::lock_guard<std::mutex> g(io.readLock);
  if (io.closed || io.rdState != PipeOpState::Idle) return false;
  io.rdOwned = true;
  io.rdHaveBuffer = false;
  io.rdMax = aMaxBytes;
  io.rdBuf = nullptr;
  io.rdSize = 0;
  io.rdDone = 0;
  io.rdState = PipeOpState::Busy;
  io.readEvent.Reset();
  PumpRead(io);
  return true;
}

bool PipeEnd::StartReadInto(void* aBuffer, size_t aSize) {
  PipeIo& io = *fIo;
  std::lock_guard<std::mutex> g(io.readLock);
  if (io.closed || io.rdState != PipeOpState::Idle || (!aBuffer && aSize > 0)) return false;
  io.rdOwned = false;
  io.rdHaveBuffer = true;
  io.rdCheckHead = false;
  io.rdBuf = static_cast<uint8_t*>(aBuffer);
  io.rdSize = aSize;
  io.rdDone = 0;
  io.rdState = PipeOpState::Busy;
  io.readEvent.Reset();
  PumpRead(io);
  return true;
}

void PipeEnd::SetHeadCheck(size_t aHeadBytes, PipeHeadCheck aCheck) {
  std::lock_guard<std::mutex> g(fIo->readLock);
  fIo->headBytes = aHeadBytes;
  fIo->headCheck = std::move(aCheck);
}

void PipeEnd::DriveFromOwner() {
  PipeIo& io = *fIo;
  std::lock_guard<std::mutex> r(io.readLock);
  std::lock_guard<std::mutex> w(io.writeLock);
  if (io.closed || io.ownerDriven) return;
  Reactor::Get().Unregister(io);
  io.ownerDriven = true;
}

bool PipeEnd::OwnerDriven() const {
  std::lock_guard<std::mutex> g(fIo->readLock);
  return fIo->ownerDriven;
}

int PipeEnd::Wait(std::span<Event* const> aEvents, uint32_t aTimeoutMs) {
  PipeIo& io = *fIo;
  if (!OwnerDriven()) return WaitForAny(aEvents, aTimeoutMs);
  if (aEvents.empty() || aEvents.size() >= kMaxWaitObjects) return kWaitFailed;
  std::array<Event*, kMaxWaitObjects> events{};
  std::copy(aEvents.begin(), aEvents.end(), events.begin());
  const size_t budgetIndex = aEvents.size();
  events[budgetIndex] = &io.budgetEvent;
  const std::span<Event* const> all(events.data(), budgetIndex + 1);
  const bool infinite = aTimeoutMs == kInfinite;
  const uint64_t start = TickMs();
  for (;;) {
    uint32_t timeout = aTimeoutMs;
    if (!infinite) {
      const uint64_t waited = TickMs() - start;
      timeout = waited >= aTimeoutMs ? 0 : uint32_t(aTimeoutMs - waited);
    }
    short mask = 0;
    int fd = -1;
    {
      std::lock_guard<std::mutex> g(io.readLock);
      if (io.closed) {
        fd = -1;
      } else {
        fd = io.fd;
        if (io.rdState == PipeOpState::Busy && !io.rdWaitBudget) mask |= POLLIN | POLLRDHUP;
      }
    }
    // A write that found no room in the socket. Read without the write lock, which a thread
    // writing from outside may hold; a write that starts waiting after this look wakes this thread
    // (its sender signals the owner, see StartWrite).
    if (fd >= 0 && io.wrWaitRoom.load()) mask |= POLLOUT;
    short ready = 0;
    const int r = WaitForAnyOrFd(all, mask ? fd : -1, mask, ready, timeout);
    if (r >= 0 && size_t(r) < budgetIndex) return r;
    if (r == kWaitTimeout || r == kWaitFailed) return r;
    const bool failed = (ready & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    if (size_t(r) == budgetIndex || failed || (ready & (POLLIN | POLLRDHUP))) {
      std::lock_guard<std::mutex> g(io.readLock);
      if (!io.closed && io.rdState == PipeOpState::Busy) {
        io.rdWaitBudget = false;
        PumpRead(io);
      }
    }
    if (failed || (ready & POLLOUT)) {
      std::lock_guard<std::mutex> g(io.writeLock);
      if (!io.closed && io.wrState == PipeOpState::Busy) PumpWrite(io);
    }
  }
}

void SetPipeReceiveBudget(size_t aBytes) { ReceiveBudget::Get().SetLimit(aBytes); }
size_t PipeReceiveBudget() { return ReceiveBudget::Get().Limit(); }
size_t PipeReceiveBudgetUsed() { return ReceiveBudget::Get().Used(); }

void PipeEnd::SetMessageLimit(size_t aMaxBytes) {
  std::lock_guard<std::mutex> g(fIo->readLock);
  fIo->msgLimit = std::min(aMaxBytes, kPipeMessageCap);
}

size_t PipeEnd::MessageLimit() const {
  std::lock_guard<std::mutex> g(fIo->readLock);
  return fIo->msgLimit;
}

PipeOpState PipeEnd::ReadState() const {
  std::lock_guard<std::mutex> g(fIo->readLock);
  return fIo->rdState;
}

bool PipeEnd::CollectRead(PipeReadResult& aResult) {
  PipeIo& io = *fIo;
  std::lock_guard<std::mutex> g(io.readLock);
  if (io.rdState != PipeOpState::Done) return false;
  aResult = std::move(io.rdResult);
  DropRead(io);
  return true;
}

void PipeEnd::CancelRead() {
  PipeIo& io = *fIo;
  std::lock_guard<std::mutex> g(io.readLock);
  if (io.closed || io.rdState == PipeOpState::Idle) return;
  // Part of a message is gone with the dropped buffer: the stream cannot go on.
  bool lost = (io.rdState == PipeOpState::Busy && io.rdDone > 0) ||
              (io.rdState == PipeOpState::Done && io.rdResult.ok && io.rdResult.moreData);
  if (lost) Break(io, "a read on pipe \"" + io.name + "\" was cancelled in the middle of a message");
  DropRead(io);
}

bool PipeEnd::StartWrite(const void* aData, size_t aSize) {
  PipeIo& io = *fIo;
  std::lock_guard<std::mutex> g(io.writeLock);
  if (io.closed || io.wrState != PipeOpState::Idle || (!aData && aSize > 0)) return false;
  io.wrData = static_cast<const uint8_t*>(aData);
  io.wrSize = aSize;
  io.wrSent = 0;
  io.wrState = PipeOpState::Busy;
  io.writeEvent.Reset();
  if (aSize > kPipeMessageCap) {
    FinishWrite(io, {PipeErrorCode::TooLarge, "a message of " + std::to_string(aSize) +
                                                  " bytes is more than pipe \"" + io.name + "\" carries (" +
                                                  std::to_string(kPipeMessageCap) + ")"});
    return true;
  }
  PutLe32(io.wrHdr, uint32_t(aSize));
  PumpWrite(io);
  return true;
}

PipeWriteStart PipeEnd::StartWriteNow(const void* aData, size_t aSize, PipeWriteResult& aResult) {
  PipeIo& io = *fIo;
  std::lock_guard<std::mutex> g(io.writeLock);
  if (io.closed || io.wrState != PipeOpState::Idle || (!aData && aSize > 0)) return PipeWriteStart::Refused;
  io.wrData = static_cast<const uint8_t*>(aData);
  io.wrSize = aSize;
  io.wrSent = 0;
  io.wrState = PipeOpState::Busy;
  io.writeEvent.Reset();
  io.wrQuiet = true;
  if (aSize > kPipeMessageCap) {
    FinishWrite(io, {PipeErrorCode::TooLarge, "a message of " + std::to_string(aSize) +
                                                  " bytes is more than pipe \"" + io.name + "\" carries (" +
                                                  std::to_string(kPipeMessageCap) + ")"});
  } else {
    PutLe32(io.wrHdr, uint32_t(aSize));
    PumpWrite(io);
  }
  io.wrQuiet = false;
  if (io.wrState != PipeOpState::Done) return PipeWriteStart::Started;
  aResult = std::move(io.wrResult);
  DropWrite(io);
  return PipeWriteStart::Done;
}

PipeOpState PipeEnd::WriteState() const {
  std::lock_guard<std::mutex> g(fIo->writeLock);
  return fIo->wrState;
}

uint64_t PipeEnd::BytesWritten() const { return fIo->wrTotal.load(std::memory_order_relaxed); }

bool PipeEnd::CollectWrite(PipeWriteResult& aResult) {
  PipeIo& io = *fIo;
  std::lock_guard<std::mutex> g(io.writeLock);
  if (io.wrState != PipeOpState::Done) return false;
  aResult = std::move(io.wrResult);
  DropWrite(io);
  return true;
}

void PipeEnd::CancelWrite() {
  PipeIo& io = *fIo;
  std::lock_guard<std::mutex> g(io.writeLock);
  if (io.closed || io.wrState == PipeOpState::Idle) return;
  if (io.wrState == PipeOpState::Busy && io.wrSent > 0)
    Break(io, "a write on pipe \"" + io.name + "\" was cancelled in the middle of a message");
  DropWrite(io);
}

void PipeEnd::Close() { CloseIo(*fIo); }

bool PipeEnd::ReadMessage(PipeReadResult& aResult, uint32_t aTimeoutMs) {
  aResult = PipeReadResult{};
  if (!StartRead(kPipeMessageCap)) {
    aResult.error = Connected() ? PipeError{PipeErrorCode::InvalidState, "a read is already in flight"}
                                : PipeError{PipeErrorCode::NotConnected, "the pipe end is closed"};
    return false;
  }
  Event* readDone = &fIo->readEvent;
  Wait(std::span<Event* const>(&readDone, 1), aTimeoutMs);
  // A read that finished just as the wait ran out still counts.
  if (!CollectRead(aResult)) {
    CancelRead();
    aResult.error = {PipeErrorCode::TimedOut, "no message arrived on pipe \"" + fIo->name + "\" within " +
                                                  std::to_string(aTimeoutMs) + " ms"};
    return false;
  }
  return aResult.ok;
}

bool PipeEnd::WriteMessage(const void* aData, size_t aSize, PipeError& aError, uint32_t aTimeoutMs) {
  aError = {};
  if (!StartWrite(aData, aSize)) {
    aError = Connected() ? PipeError{PipeErrorCode::InvalidState, "a write is already in flight"}
                         : PipeError{PipeErrorCode::NotConnected, "the pipe end is closed"};
    return false;
  }
  Event* writeDone = &fIo->writeEvent;
  Wait(std::span<Event* const>(&writeDone, 1), aTimeoutMs);
  PipeWriteResult r;
  if (!CollectWrite(r)) {
    CancelWrite();
    aError = {PipeErrorCode::TimedOut, "a message could not be written to pipe \"" + fIo->name + "\" within " +
                                           std::to_string(aTimeoutMs) + " ms"};
    return false;
  }
  aError = r.error;
  return r.ok;
}

// ---------------------------------------------------------------------------------------------
// PipeListener

struct PipeListener::Impl {
  std::shared_ptr<PipeIo> io;
  std::filesystem::path path;
  // The socket file this listener made; removed at close only while it is still that file.
  dev_t dev = 0;
  ino_t ino = 0;
  bool fileRemoved = false;
};

PipeListener::PipeListener(std::unique_ptr<Impl> aImpl) : fImpl(std::move(aImpl)) {}

PipeListener::~PipeListener() { Close(); }

std::unique_ptr<PipeListener> PipeListener::Create(std::string_view aName, std::optional<uint32_t> aMode,
                                                   PipeError& aError) {
  aError = {};
  if (aName.empty()) {
    aError = InvalidNameError();
    return nullptr;
  }
  const std::string name(aName);
  std::filesystem::path dir;
  try {
    dir = EnsureFolder(Folder::Runtime);
  } catch (const std::exception& e) {
    aError = {PipeErrorCode::System, std::string("cannot create the runtime folder: ") + e.what()};
    return nullptr;
  }
  const std::string file = PipeFileName(aName);
  const std::filesystem::path path = dir / file;
  SocketAddress addr;
  if (!MakeAddress(dir, file, addr, aError)) return nullptr;

  // Two listeners starting together must not both find the name free: the test for a live
  // listener, the removal of a stale file and the bind happen under this lock. When the lock file
  // cannot be opened (someone else's folder) we go on without it.
  int lockFd = open((path.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd >= 0) {
    while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  struct LockRelease {
    int fd;
    ~LockRelease() {
      if (fd >= 0) close(fd);  // closing releases the lock
    }
  } lockRelease{lockFd};

  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      aError = {PipeErrorCode::System, path.string() + " exists and is not a socket; it was left alone"};
      return nullptr;
    }
    int err = 0;
    int probe = ConnectOnce(addr, err);
    if (probe >= 0 || err == EAGAIN) {
      if (probe >= 0) close(probe);
      aError = {PipeErrorCode::AlreadyListening, "a listener already answers on pipe \"" + name + "\""};
      return nullptr;
    }
    if (err == EACCES || err == EPERM) {
      aError = {PipeErrorCode::AccessDenied, "cannot test pipe \"" + name + "\": " + SysText(err)};
      return nullptr;
    }
    if (err == ECONNREFUSED) {
      // Nobody listens: a listener that died left its file behind.
      if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        aError = {errno == EACCES || errno == EPERM ? PipeErrorCode::AccessDenied : PipeErrorCode::System,
                  "cannot remove the stale socket " + path.string() + ": " + SysText(errno)};
        return nullptr;
      }
    } else if (err != ENOENT) {
      aError = {PipeErrorCode::System, "cannot test pipe \"" + name + "\": " + SysText(err)};
      return nullptr;
    }
  }

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    aError = {PipeErrorCode::System, "cannot create a socket: " + SysText(errno)};
    return nullptr;
  }
  auto fail = [&](PipeErrorCode aCode, const std::string& aWhat, int aErr, bool aUnlink) {
    aError = {aCode, aWhat + " pipe \"" + name + "\": " + SysText(aErr)};
    close(fd);
    if (aUnlink) unlink(path.c_str());
    return nullptr;
  };
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr.addr), addr.len) != 0) {
    int err = errno;
    if (err == EADDRINUSE) {
      aError = {PipeErrorCode::AlreadyListening, "a listener already answers on pipe \"" + name + "\""};
      close(fd);
      return nullptr;
    }
    return fail(err == EACCES || err == EPERM ? PipeErrorCode::AccessDenied : PipeErrorCode::System,
                "cannot create", err, false);
  }
  // The mode is set before listen, so nobody connects under a wider one.
  if (aMode && chmod(path.c_str(), *aMode & 07777) != 0) return fail(PipeErrorCode::System, "cannot set the mode of", errno, true);
  if (lstat(path.c_str(), &st) != 0) return fail(PipeErrorCode::System, "cannot inspect", errno, true);
  if (listen(fd, SOMAXCONN) != 0) return fail(PipeErrorCode::System, "cannot listen on", errno, true);

  auto impl = std::make_unique<Impl>();
  impl->io = std::make_shared<PipeIo>(PipeIo::Kind::Listener, name, fd);
  impl->path = path;
  impl->dev = st.st_dev;
  impl->ino = st.st_ino;
  std::string err;
  if (!Reactor::Get().Register(impl->io, err)) {
    aError = {PipeErrorCode::System, err};
    close(fd);
    unlink(path.c_str());
    return nullptr;
  }
  return std::unique_ptr<PipeListener>(new PipeListener(std::move(impl)));
}

const std::string& PipeListener::Name() const { return fImpl->io->name; }
const std::filesystem::path& PipeListener::Path() const { return fImpl->path; }
Event& PipeListener::AcceptCompleted() { return fImpl->io->readEvent; }

bool PipeListener::StartAccept() {
  PipeIo& io = *fImpl->io;
  std::lock_guard<std::mutex> g(io.readLock);
  if (io.closed || io.rdState != PipeOpState::Idle) return false;
  io.acEnd.reset();
  io.acError = {};
  io.rdState = PipeOpState::Busy;
  io.readEvent.Reset();
  PumpAccept(io);
  return true;
}

PipeOpState PipeListener::AcceptState() const {
  std::lock_guard<std::mutex> g(fImpl->io->readLock);
  return fImpl->io->rdState;
}

bool PipeListener::CollectAccept(std::unique_ptr<PipeEnd>& aEnd, PipeError& aError) {
  PipeIo& io = *fImpl->io;
  std::unique_ptr<PipeEnd> end;
  {
    std::lock_guard<std::mutex> g(io.readLock);
    if (io.rdState != PipeOpState::Done) return false;
    end = std::move(io.acEnd);
    aError = std::move(io.acError);
    DropRead(io);
  }
  aEnd = std::move(end);
  return true;
}

void PipeListener::CancelAccept() {
  std::unique_ptr<PipeEnd> taken;
  {
    PipeIo& io = *fImpl->io;
    std::lock_guard<std::mutex> g(io.readLock);
    if (io.closed) return;
    taken = std::move(io.acEnd);
    DropRead(io);
  }
  // Closed outside the listener's lock.
}

void PipeListener::Close() {
  if (!fImpl) return;
  {
    std::unique_ptr<PipeEnd> taken;
    {
      std::lock_guard<std::mutex> g(fImpl->io->readLock);
      taken = std::move(fImpl->io->acEnd);
    }
  }
  CloseIo(*fImpl->io);
  if (!fImpl->fileRemoved) {
    fImpl->fileRemoved = true;
    struct stat st {};
    if (lstat(fImpl->path.c_str(), &st) == 0 && st.st_dev == fImpl->dev && st.st_ino == fImpl->ino)
      unlink(fImpl->path.c_str());
  }
}

// ---------------------------------------------------------------------------------------------
// Clients, names, users

std::unique_ptr<PipeEnd> ConnectPipe(std::string_view aName, uint32_t aTimeoutMs, PipeError& aError) {
  aError = {};
  if (aName.empty()) {
    aError = InvalidNameError();
    return nullptr;
  }
  const std::string name(aName);
  const std::filesystem::path dir = FolderPath(Folder::Runtime);
  SocketAddress addr;
  if (!MakeAddress(dir, PipeFileName(aName), addr, aError)) return nullptr;
  const uint64_t start = TickMs();
  for (;;) {
    int err = 0;
    int fd = ConnectOnce(addr, err);
    if (fd >= 0) return PipeIo::Adopt(fd, name, aError);
    if (err == ENOENT || err == ECONNREFUSED || err == ENOTDIR) {
      aError = {PipeErrorCode::NoSuchPipe, "no listener answers on pipe \"" + name + "\""};
      return nullptr;
    }
    if (err == EACCES || err == EPERM) {
      aError = {PipeErrorCode::AccessDenied, "access to pipe \"" + name + "\" is denied"};
      return nullptr;
    }
    if (err != EAGAIN) {
      aError = {PipeErrorCode::System, "cannot connect to pipe \"" + name + "\": " + SysText(err)};
      return nullptr;
    }
    // The listener's queue is full: wait for it to take its clients.
    uint64_t waited = TickMs() - start;
    if (waited >= aTimeoutMs) {
      if (aTimeoutMs == 0)
        aError = {PipeErrorCode::Busy, "pipe \"" + name + "\" is busy"};
      else
        aError = {PipeErrorCode::TimedOut,
                  "pipe \"" + name + "\" stayed busy for " + std::to_string(aTimeoutMs) + " ms"};
      return nullptr;
    }
    SleepMs(uint32_t(std::min<uint64_t>(10, aTimeoutMs - waited)));
  }
}

std::filesystem::path PipeSocketPath(std::string_view aName) {
  return FolderPath(Folder::Runtime) / PipeFileName(aName);
}

uint32_t CurrentUserId() { return getuid(); }

bool IsUserInGroup(uint32_t aUid, std::string_view aGroupName) {
  if (aGroupName.empty()) return false;
  const std::string groupName(aGroupName);
  std::vector<char> buf(16384);
  group gr{};
  group* grp = nullptr;
  int rc;
  while ((rc = getgrnam_r(groupName.c_str(), &gr, buf.data(), buf.size(), &grp)) == ERANGE && buf.size() < (1u << 24))
    buf.resize(buf.size() * 2);
  if (rc != 0 || !grp) return false;
  const gid_t gid = grp->gr_gid;

  std::vector<char> pbuf(16384);
  passwd pw{};
  passwd* pwp = nullptr;
  while ((rc = getpwuid_r(aUid, &pw, pbuf.data(), pbuf.size(), &pwp)) == ERANGE && pbuf.size() < (1u << 24))
    pbuf.resize(pbuf.size() * 2);
  if (rc != 0 || !pwp) return false;
  if (pwp->pw_gid == gid) return true;

  int count = 64;
  std::vector<gid_t> groups;
  for (int attempt = 0; attempt < 8; ++attempt) {
    groups.resize(size_t(count));
    int n = count;
    if (getgrouplist(pwp->pw_name, pwp->pw_gid, groups.data(), &n) >= 0) {
      groups.resize(size_t(n));
      return std::find(groups.begin(), groups.end(), gid) != groups.end();
    }
    count = std::max(n, count * 2);
  }
  return false;
}

std::string PeerProgram(const PipePeer& aPeer) {
  if (!aPeer.valid || aPeer.pid <= 0) return "unknown process";
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/" + std::to_string(aPeer.pid) + "/exe", ec);
  return ec || exe.empty() ? "process " + std::to_string(aPeer.pid) : exe.string();
}

bool IsPeerAdmitted(const PipePeer& aPeer, uint32_t aServiceUid, std::string_view aAdminGroupName,
                    const std::function<bool(uint32_t, std::string_view)>& aIsMember) {
  if (!aPeer.valid) return false;
  if (aPeer.uid == aServiceUid || aPeer.uid == 0) return true;
  return !aAdminGroupName.empty() && aIsMember && aIsMember(aPeer.uid, aAdminGroupName);
}

bool IsPeerAdmitted(const PipePeer& aPeer, uint32_t aServiceUid, std::string_view aAdminGroupName) {
  return IsPeerAdmitted(aPeer, aServiceUid, aAdminGroupName, IsUserInGroup);
}

}  // namespace vm::platform
