#pragma once
// Mutexes in the manner of kernel mutexes: owned by one thread at a time, recursive for that
// thread, and either local to the process or named and shared by every process of the machine.
//
// A named mutex is an advisory lock (an open-file-description lock) on a file in the Runtime
// folder, or for a "Global\" name in the machine's shared folder (see platform/namedobject.h), so a
// process that ends releases it. The last process to close a machine-wide mutex removes its file. Within the process every mutex object of one name
// shares one state: the owning thread and its recursion count. A second lock byte of the file is
// held shared by every process that has the mutex open, which tells a newcomer whether it is the
// first one. Files are opened close-on-exec and never follow symbolic links.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/namedobject.h"

namespace vm::platform {

class Mutex {
 public:
  enum class WaitResult { Signaled, Timeout, Failed };

  // A mutex that only this process sees.
  static std::unique_ptr<Mutex> CreateLocal();
  // Opens (creating when needed) the named machine-wide mutex aName with file mode aMode.
  // aFirstInstance tells whether no other process had it open. Returns null on failure, with the
  // system's text in aError.
  static std::unique_ptr<Mutex> OpenNamed(std::string_view aName, uint32_t aMode, bool& aFirstInstance,
                                          std::string& aError);

  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Acquires for the calling thread (recursively when it owns it already); 0 means try once and
  // 0xFFFFFFFF waits without limit.
  WaitResult Wait(uint32_t aTimeoutMs);
  // Gives back one acquisition of the calling thread; false when the thread does not own it.
  bool Release();

  struct State;

 private:
  explicit Mutex(std::shared_ptr<State> aState);
  std::shared_ptr<State> fState;
};

}  // namespace vm::platform
