// A library that tests preload into a program they start (LD_PRELOAD) to see and steer the
// program's syncs: every fsync, fdatasync and syncfs of the process it was loaded into (not of its
// children) is counted and, with VELMORA_SYNC_LOG naming a file, written there as a line "N call
// PATH" (PATH: what the descriptor names). With VELMORA_SYNC_STOP (or VELMORA_SYNC_KILL) holding
// a part of a path, the process stops itself with SIGSTOP (or ends with SIGKILL) before the
// VELMORA_SYNC_NTH-th (default: the first) sync of a descriptor whose path holds that part: a
// test holds the program at that point, or kills it there as a crash or a power cut would.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static atomic_long gCount;
static atomic_long gMatches;
static pid_t gPid;
static int gLog = -1;
static const char* gStop;
static const char* gKill;
static long gNth = 1;

__attribute__((constructor)) static void SyncShimInit(void) {
  gPid = getpid();
  gStop = getenv("VELMORA_SYNC_STOP");
  gKill = getenv("VELMORA_SYNC_KILL");
  const char* nth = getenv("VELMORA_SYNC_NTH");
  if (nth && atol(nth) > 0) gNth = atol(nth);
  const char* log = getenv("VELMORA_SYNC_LOG");
  if (log) gLog = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

static void Seen(int aFd, const char* aCall) {
  if (getpid() != gPid) return;
  const long n = atomic_fetch_add(&gCount, 1) + 1;
  char link[64], path[1024] = "?";
  snprintf(link, sizeof link, "/proc/self/fd/%d", aFd);
  const ssize_t k = readlink(link, path, sizeof path - 1);
  if (k > 0) path[k] = 0;
  const char* mark = gStop ? gStop : gKill;
  const int hit = mark && strstr(path, mark) != NULL && atomic_fetch_add(&gMatches, 1) + 1 == gNth;
  if (gLog >= 0) {
    char line[1200];
    const int m = snprintf(line, sizeof line, "%ld %s %s%s\n", n, aCall, path, hit ? (gStop ? " STOP" : " KILL") : "");
    if (m > 0 && write(gLog, line, (size_t)m) < 0) {
    }
  }
  if (hit) kill(getpid(), gStop ? SIGSTOP : SIGKILL);
}

int fsync(int aFd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  Seen(aFd, "fsync");
  return real(aFd);
}

int fdatasync(int aFd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  Seen(aFd, "fdatasync");
  return real(aFd);
}

int syncfs(int aFd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "syncfs");
  Seen(aFd, "syncfs");
  return real(aFd);
}
