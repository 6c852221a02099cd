// Sync points for crash tests, preloaded (LD_PRELOAD) into a program the test starts: every call of
// fsync, fdatasync, syncfs, msync and sync_file_range is one sync point, counted from 1 in the
// order the calls come. At the point the test picks, the process is killed (SIGKILL) or stopped
// (SIGSTOP) before the call runs, so that the test sees the files exactly as they were when the
// program asked for that sync.
//
// Environment (read once, when the library is loaded):
//   VELMORA_SYNCPOINTS_PROGRAM  the file name of the program to count in (such as "kerndale");
//                               in any other program (the shell and `env` that start it) the
//                               library does nothing. Once active it takes itself out of
//                               LD_PRELOAD, so that programs the counted one starts are not counted.
//   VELMORA_SYNCPOINTS_AFTER    counting begins with the first sync of a file whose path holds
//                               this text (that sync is point 1); before it nothing is counted
//   VELMORA_SYNCPOINTS_AT       the point to act at (none: only count)
//   VELMORA_SYNCPOINTS_ACTION   "kill" (the default) or "stop"
//   VELMORA_SYNCPOINTS_LOG      a file that gets one line per point: its number, the call, and the
//                               path of the descriptor ("-" for msync), "ACT" on the point acted at
// Forked children that do not run another program share the parent's counter, but are not counted.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static atomic_long gCount;
static long gAt = -1;
static int gStop = 0;
static int gActive = 0;
static pid_t gPid;
static int gLog = -1;
static const char* gAfter = NULL;
static atomic_int gArmed = 1;

static void TakeOutOfPreload(void) {
  const char* preload = getenv("LD_PRELOAD");
  if (!preload) return;
  // Every entry but the ones naming this library (entries are separated by spaces or colons).
  char kept[4096];
  size_t used = 0;
  const char* p = preload;
  while (*p) {
    while (*p == ' ' || *p == ':') ++p;
    const char* end = p;
    while (*end && *end != ' ' && *end != ':') ++end;
    const size_t n = (size_t)(end - p);
    if (n > 0 && memmem(p, n, "vm_syncpoints", 13) == NULL && used + n + 2 < sizeof kept) {
      if (used > 0) kept[used++] = ':';
      memcpy(kept + used, p, n);
      used += n;
    }
    p = end;
  }
  kept[used] = 0;
  if (used == 0)
    unsetenv("LD_PRELOAD");
  else
    setenv("LD_PRELOAD", kept, 1);
}

__attribute__((constructor)) static void Init(void) {
  const char* program = getenv("VELMORA_SYNCPOINTS_PROGRAM");
  if (!program || !*program) return;
  char self[4096];
  const ssize_t k = readlink("/proc/self/exe", self, sizeof self - 1);
  if (k <= 0) return;
  self[k] = 0;
  const char* name = strrchr(self, '/');
  name = name ? name + 1 : self;
  if (strcmp(name, program) != 0) return;
  gActive = 1;
  gPid = getpid();
  const char* at = getenv("VELMORA_SYNCPOINTS_AT");
  if (at && *at) gAt = atol(at);
  const char* after = getenv("VELMORA_SYNCPOINTS_AFTER");
  if (after && *after) {
    gAfter = strdup(after);
    gArmed = 0;
  }
  const char* action = getenv("VELMORA_SYNCPOINTS_ACTION");
  gStop = action && strcmp(action, "stop") == 0;
  const char* log = getenv("VELMORA_SYNCPOINTS_LOG");
  if (log && *log) gLog = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  TakeOutOfPreload();
}

static void Point(int aFd, const char* aCall) {
  if (!gActive || getpid() != gPid) return;
  char path[1024] = "-", link[64], line[1200];
  if (aFd >= 0 && (gLog >= 0 || !gArmed)) {
    snprintf(link, sizeof link, "/proc/self/fd/%d", aFd);
    const ssize_t k = readlink(link, path, sizeof path - 1);
    path[k > 0 ? k : 0] = 0;
  }
  if (!gArmed) {
    if (!strstr(path, gAfter)) return;
    gArmed = 1;
  }
  const long n = atomic_fetch_add(&gCount, 1) + 1;
  if (gLog >= 0) {
    const int m = snprintf(line, sizeof line, "%ld %s %s%s\n", n, aCall, path, n == gAt ? " ACT" : "");
    if (m > 0) (void)!write(gLog, line, (size_t)(m < (int)sizeof line ? m : (int)sizeof line - 1));
  }
  if (n == gAt) kill(getpid(), gStop ? SIGSTOP : SIGKILL);
}

#define REAL(type, name, args) \
  static type(*real) args;     \
  if (!real) real = (type(*) args)dlsym(RTLD_NEXT, name)

int fsync(int aFd) {
  REAL(int, "fsync", (int));
  Point(aFd, "fsync");
  return real(aFd);
}

int fdatasync(int aFd) {
  REAL(int, "fdatasync", (int));
  Point(aFd, "fdatasync");
  return real(aFd);
}

int syncfs(int aFd) {
  REAL(int, "syncfs", (int));
  Point(aFd, "syncfs");
  return real(aFd);
}

int msync(void* aAddress, size_t aLength, int aFlags) {
  REAL(int, "msync", (void*, size_t, int));
  Point(-1, "msync");
  return real(aAddress, aLength, aFlags);
}

int sync_file_range(int aFd, off64_t aOffset, off64_t aLength, unsigned int aFlags) {
  REAL(int, "sync_file_range", (int, off64_t, off64_t, unsigned int));
  Point(aFd, "sync_file_range");
  return real(aFd, aOffset, aLength, aFlags);
}
