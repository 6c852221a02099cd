#include "platform/namedmutex.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/paths.h"
#include "platform/thread.h"

namespace vm::platform {

namespace {

constexpr off_t kOwnerByte = 0;     // held exclusively by the owning process
constexpr off_t kPresenceByte = 1;  // held shared by every process that has the mutex open

}  // namespace

struct Mutex::State {
  std::string name;  // the file's path; empty for a local mutex
  bool machineWide = false;
  int fd = -1;
  // Guards owner, count and osLocking.
  std::mutex lock;
  std::condition_variable released;
  uint32_t owner = 0;      // thread id of the owner, 0 when free
  uint32_t count = 0;      // the owner's acquisitions
  bool osLocking = false;  // a thread of this process is taking the file lock

  ~State() {
    if (fd < 0) return;
    // The last process to close a machine-wide mutex removes its file from the shared folder. It
    // knows it is the last when it can hold the presence byte alone; an opener that meanwhile
    // opened the file finds it no longer named and opens afresh.
    if (machineWide && LockFileByte(fd, kPresenceByte, F_WRLCK, F_OFD_SETLK) && StillNamed(fd, name))
      unlink(name.c_str());
    close(fd);
  }
};

namespace {

// One shared state per name in this process. Guarded by its own lock.
std::mutex gNamedLock;
std::map<std::string, std::weak_ptr<Mutex::State>>& Named() {
  static auto* m = new std::map<std::string, std::weak_ptr<Mutex::State>>;
  return *m;
}

}  // namespace

Mutex::Mutex(std::shared_ptr<State> aState) : fState(std::move(aState)) {}

Mutex::~Mutex() {
  if (fState->name.empty()) return;
  std::lock_guard<std::mutex> g(gNamedLock);
  const std::string name = fState->name;
  fState.reset();
  auto it = Named().find(name);
  if (it != Named().end() && it->second.expired()) Named().erase(it);
}

std::unique_ptr<Mutex> Mutex::CreateLocal() { return std::unique_ptr<Mutex>(new Mutex(std::make_shared<State>())); }

std::unique_ptr<Mutex> Mutex::OpenNamed(std::string_view aName, uint32_t aMode, bool& aFirstInstance,
                                        std::string& aError) {
  aFirstInstance = false;
  std::lock_guard<std::mutex> g(gNamedLock);
  const bool machineWide = IsMachineWideName(aName);
  std::filesystem::path file;
  try {
    file = NamedObjectPath("mutex", aName, true);
  } catch (const std::exception& e) {
    aError = e.what();
    return nullptr;
  }
  const std::string key = file.string();
  if (auto it = Named().find(key); it != Named().end()) {
    if (auto state = it->second.lock()) return std::unique_ptr<Mutex>(new Mutex(std::move(state)));
  }
  int fd = -1;
  for (;;) {
    fd = OpenNamedObjectFile(file, machineWide, aMode, aError);
    if (fd < 0) return nullptr;
    // The first process to hold the presence byte exclusively is the first instance; it then turns
    // the lock into a shared one (an atomic conversion), as every later process holds it.
    aFirstInstance = LockFileByte(fd, kPresenceByte, F_WRLCK, F_OFD_SETLK);
    if (aFirstInstance && !machineWide) fchmod(fd, static_cast<mode_t>(aMode));
    if (!LockFileByte(fd, kPresenceByte, F_RDLCK, F_OFD_SETLKW)) {
      aError = strerror(errno);
      close(fd);
      return nullptr;
    }
    if (StillNamed(fd, file)) break;
    close(fd);  // the last holder removed the file while we opened it
  }
  auto state = std::make_shared<State>();
  state->name = key;
  state->machineWide = machineWide;
  state->fd = fd;
  Named()[key] = state;
  return std::unique_ptr<Mutex>(new Mutex(std::move(state)));
}

Mutex::WaitResult Mutex::Wait(uint32_t aTimeoutMs) {
  State& s = *fState;
  const uint32_t self = CurrentThreadId();
  const bool infinite = aTimeoutMs == 0xFFFFFFFFu;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(infinite ? 0 : aTimeoutMs);
  std::unique_lock<std::mutex> g(s.lock);
  if (s.owner == self) {
    ++s.count;
    return WaitResult::Signaled;
  }
  auto free = [&] { return s.owner == 0 && !s.osLocking; };
  if (infinite) {
    s.released.wait(g, free);
  } else if (!s.released.wait_until(g, deadline, free)) {
    return WaitResult::Timeout;
  }
  if (s.fd < 0) {
    s.owner = self;
    s.count = 1;
    return WaitResult::Signaled;
  }
  // Take the file lock outside the state lock; osLocking keeps the other threads of this process
  // out meanwhile.
  s.osLocking = true;
  g.unlock();
  bool got = false;
  bool failed = false;
  if (infinite) {
    got = LockFileByte(s.fd, kOwnerByte, F_WRLCK, F_OFD_SETLKW);
    failed = !got;
  } else {
    for (;;) {
      if (LockFileByte(s.fd, kOwnerByte, F_WRLCK, F_OFD_SETLK)) {
        got = true;
        break;
      }
      if (errno != EAGAIN && errno != EACCES) {
        failed = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  g.lock();
  s.osLocking = false;
  if (got) {
    s.owner = self;
    s.count = 1;
  } else {
    s.released.notify_all();
  }
  if (got) return WaitResult::Signaled;
  return failed ? WaitResult::Failed : WaitResult::Timeout;
}

bool Mutex::Release() {
  State& s = *fState;
  std::lock_guard<std::mutex> g(s.lock);
  if (s.owner != CurrentThreadId() || s.count == 0) return false;
  if (--s.count == 0) {
    if (s.fd >= 0) LockFileByte(s.fd, kOwnerByte, F_UNLCK, F_OFD_SETLK);
    s.owner = 0;
    s.released.notify_all();
  }
  return true;
}

}  // namespace vm::platform
