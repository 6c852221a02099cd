// Helper process for the named-object tests. Runs under the caller's VELMORA_ROOT.
//   namedobjects --uid UID COMMAND...  runs COMMAND as the user UID (and its group of the same id)
//   namedobjects probe NAME            prints "held=<0|1>" from NamedMutexHeld and ends
//   namedobjects mutex NAME            prints "first=<0|1> try=<0|1>" and ends
//   namedobjects hold NAME STOPFILE    acquires NAME, prints "held", ends once STOPFILE exists
//                                      (or, for "-", once its standard input ends)
//   namedobjects atom NAME persistent|process [STOPFILE]
//                                      adds a reference, prints "atom=<value>", then ends (after
//                                      STOPFILE exists, when one is given)
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/globalatom.h"
#include "platform/mutexprobe.h"
#include "platform/namedmutex.h"

using namespace vm::platform;

namespace {
void WaitForFile(const char* aPath) {
  for (int i = 0; i < 6000 && !std::filesystem::exists(aPath); ++i) SleepMs(10);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::strcmp(argv[1], "--uid") == 0) {
    const auto id = static_cast<uid_t>(std::strtoul(argv[2], nullptr, 10));
    if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) {
      std::printf("error=cannot become user %u\n", static_cast<unsigned>(id));
      return 1;
    }
    argc -= 2;
    argv += 2;
  }
  if (argc < 3) return 2;
  std::string cmd = argv[1];
  if (cmd == "probe") {
    std::printf("held=%d\n", NamedMutexHeld(argv[2]) ? 1 : 0);
    return 0;
  }
  if (cmd == "mutex" || cmd == "hold") {
    bool first = false;
    std::string error;
    auto m = Mutex::OpenNamed(argv[2], NamedObjectMode(), first, error);
    if (!m) {
      std::printf("error=%s\n", error.c_str());
      return 1;
    }
    if (cmd == "mutex") {
      bool got = m->Wait(0) == Mutex::WaitResult::Signaled;
      std::printf("first=%d try=%d\n", first ? 1 : 0, got ? 1 : 0);
      if (got) m->Release();
      return 0;
    }
    if (argc < 4 || m->Wait(0xFFFFFFFFu) != Mutex::WaitResult::Signaled) return 1;
    std::printf("held\n");
    std::fflush(stdout);
    if (std::strcmp(argv[3], "-") == 0) {
      while (std::getchar() != EOF) {
      }
    } else {
      WaitForFile(argv[3]);
    }
    return 0;  // ends without releasing: the end of the process frees the lock
  }
  if (cmd == "atom" && argc >= 4) {
    uint16_t v = GlobalAtomAdd(argv[2], std::strcmp(argv[3], "persistent") == 0);
    std::printf("atom=%u\n", v);
    std::fflush(stdout);
    if (argc >= 5) WaitForFile(argv[4]);
    return v ? 0 : 1;
  }
  return 2;
}
