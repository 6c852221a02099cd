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

uint64_t Fnv1a(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// An open-file-description lock on one byte; aCmd is F_OFD_SETLK or F_OFD_SETLKW.
bool LockByte(int aFd, off_t aByte, short aType, int aCmd) {
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = aType;
  fl.l_whence = SEEK_SET;
  fl.l_start = aByte;
  fl.l_len = 1;
  for (;;) {
    if (fcntl(aFd, aCmd, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::string ObjectFileName(std::string_view aPrefix, std::string_view aName) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out(aPrefix);
  out += '-';
  for (unsigned char c : aName) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '_' || c == '{' || c == '}';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  constexpr size_t kMax = 200;
  if (out.size() > kMax) {
    char suffix[20];
    snprintf(suffix, sizeof suffix, "#%016llX", static_cast<unsigned long long>(Fnv1a(aName)));
    out.resize(kMax);
    out += suffix;
  }
  return out;
}

uint32_t NamedObjectMode() { return IsSuperUser() ? 0660u : 0600u; }

struct Mutex::State {
  std::string name;  // empty for a local mutex
  int fd = -1;
  // Guards owner, count and osLocking.
  std::mutex lock;
  std::condition_variable released;
  uint32_t owner = 0;      // thread id of the owner, 0 when free
  uint32_t count = 0;      // the owner's acquisitions
  bool osLocking = false;  // a thread of this process is taking the file lock

  ~State() {
    if (fd >= 0) close(fd);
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
  std::string name = fState->name;
  fState.reset();
  auto it = Named().find(name);
  if (it != Named().end() && it->second.expired()) Named().erase(it);
}

std::unique_ptr<Mutex> Mutex::CreateLocal() { return std::unique_ptr<Mutex>(new Mutex(std::make_shared<State>())); }

std::unique_ptr<Mutex> Mutex::OpenNamed(std::string_view aName, uint32_t aMode, bool& aFirstInstance,
                                        std::string& aError) {
  aFirstInstance = false;
  std::lock_guard<std::mutex> g(gNamedLock);
  std::string key(aName);
  if (auto it = Named().find(key); it != Named().end()) {
    if (auto state = it->second.lock()) return std::unique_ptr<Mutex>(new Mutex(std::move(state)));
  }
  std::filesystem::path file;
  try {
    file = EnsureFolder(Folder::Runtime) / ObjectFileName("mutex", aName);
  } catch (const std::exception& e) {
    aError = e.what();
    return nullptr;
  }
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(aMode));
  if (fd < 0) {
    aError = strerror(errno);
    return nullptr;
  }
  // The first process to hold the presence byte exclusively is the first instance; it then turns
  // the lock into a shared one (an atomic conversion), as every later process holds it.
  if (LockByte(fd, kPresenceByte, F_WRLCK, F_OFD_SETLK)) {
    aFirstInstance = true;
    fchmod(fd, static_cast<mode_t>(aMode));
  }
  if (!LockByte(fd, kPresenceByte, F_RDLCK, F_OFD_SETLKW)) {
    aError = strerror(errno);
    close(fd);
    return nullptr;
  }
  auto state = std::make_shared<State>();
  state->name = key;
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
    got = LockByte(s.fd, kOwnerByte, F_WRLCK, F_OFD_SETLKW);
    failed = !got;
  } else {
    for (;;) {
      if (LockByte(s.fd, kOwnerByte, F_WRLCK, F_OFD_SETLK)) {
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
    if (s.fd >= 0) LockByte(s.fd, kOwnerByte, F_UNLCK, F_OFD_SETLK);
    s.owner = 0;
    s.released.notify_all();
  }
  return true;
}

}  // namespace vm::platform
