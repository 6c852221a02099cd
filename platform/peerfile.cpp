#include "platform/peerfile.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vm::platform {

namespace {

struct TIdentity {
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::vector<gid_t> Groups;
};

// The user's primary group and supplementary groups, looked up before forking (the child may only
// make async-signal-safe calls).
bool LookUp(uint32_t aUid, TIdentity& aId, std::string& aError) {
  aId.Uid = static_cast<uid_t>(aUid);
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(aId.Uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) {
    aError = "Unknown user " + std::to_string(aUid);
    return false;
  }
  aId.Gid = pw.pw_gid;
  int count = 64;
  aId.Groups.resize(static_cast<size_t>(count));
  if (getgrouplist(pw.pw_name, pw.pw_gid, aId.Groups.data(), &count) < 0) {
    aId.Groups.resize(static_cast<size_t>(count));
    if (getgrouplist(pw.pw_name, pw.pw_gid, aId.Groups.data(), &count) < 0) count = 0;
  }
  aId.Groups.resize(static_cast<size_t>(count));
  return true;
}

// In the child: become the user. Only async-signal-safe calls.
int BecomeUser(const TIdentity& aId) {
  if (geteuid() == aId.Uid) return 0;  // already that user: its own rights are the user's
  if (geteuid() != 0) return EPERM;
  if (setgroups(aId.Groups.size(), aId.Groups.data()) != 0) return errno;
  if (setgid(aId.Gid) != 0) return errno;
  if (setuid(aId.Uid) != 0) return errno;
  return 0;
}

bool SendAll(int aFd, const char* aData, size_t aSize) {
  while (aSize > 0) {
    const ssize_t n = send(aFd, aData, aSize, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    aData += n;
    aSize -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int aFd, const char* aData, size_t aSize) {
  while (aSize > 0) {
    const ssize_t n = write(aFd, aData, aSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    aData += n;
    aSize -= static_cast<size_t>(n);
  }
  return true;
}

// The child's exit code as a reason; true for 0.
bool Reap(pid_t aPid, std::string& aError) {
  int status = 0;
  while (waitpid(aPid, &status, 0) < 0) {
    if (errno != EINTR) {
      aError = "Waiting for the file helper failed";
      return false;
    }
  }
  if (!WIFEXITED(status)) {
    aError = "The file helper ended abnormally";
    return false;
  }
  const int code = WEXITSTATUS(status);
  if (code == 0) return true;
  aError = std::strerror(code);
  return false;
}

// Runs aChild in a forked child that has become the user, joined to us by a socket pair: aChild
// gets the child's end and returns its exit code (0, or the error code of what failed); aParentFd
// is our end. False (with aError) when the user is unknown or the child could not be made.
template <class F>
bool ForkAsUser(uint32_t aUid, F&& aChild, pid_t& aPid, int& aParentFd, std::string& aError) {
  TIdentity id;
  if (!LookUp(aUid, id, aError)) return false;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    aError = std::strerror(errno);
    return false;
  }
  aPid = fork();
  if (aPid < 0) {
    aError = std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (aPid == 0) {
    close(fds[0]);
    const int rc = BecomeUser(id);
    _exit(rc != 0 ? rc : aChild(fds[1]));
  }
  close(fds[1]);
  aParentFd = fds[0];
  return true;
}

// In the child: opens aPath (aFlags with no link followed) and checks that it is a regular file;
// the descriptor, or the error code negated.
int OpenRegular(const char* aPath, int aFlags, struct stat& aStat) {
  const int fd = open(aPath, aFlags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return -errno;
  if (fstat(fd, &aStat) != 0) return -errno;
  if (!S_ISREG(aStat.st_mode)) return -EINVAL;
  return fd;
}

}  // namespace

bool ReadFileAsUser(const std::string& aPath, uint32_t aUid, size_t aMaxSize, std::string& aData, std::string& aError) {
  aData.clear();
  const char* path = aPath.c_str();
  auto child = [&](int aSocket) -> int {
    struct stat st;
    const int fd = OpenRegular(path, O_RDONLY, st);
    if (fd < 0) return -fd;
    if (static_cast<unsigned long long>(st.st_size) > aMaxSize) return EFBIG;
    char buf[16384];
    while (true) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) break;
      if (!SendAll(aSocket, buf, static_cast<size_t>(n))) return EPIPE;
    }
    return 0;
  };
  pid_t pid = 0;
  int peer = -1;
  if (!ForkAsUser(aUid, child, pid, peer, aError)) return false;
  bool tooLarge = false;
  char buf[16384];
  while (true) {
    const ssize_t n = recv(peer, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (aData.size() + static_cast<size_t>(n) > aMaxSize) {
      tooLarge = true;
      break;
    }
    aData.append(buf, static_cast<size_t>(n));
  }
  close(peer);
  const bool ok = Reap(pid, aError);
  if (tooLarge || (!ok && aError == std::strerror(EFBIG))) {
    aError = "The file is larger than " + std::to_string(aMaxSize) + " bytes";
    aData.clear();
    return false;
  }
  if (!ok) aData.clear();
  return ok;
}

bool CanUserReadFolder(const std::string& aPath, uint32_t aUid, std::string& aError, bool& aMissing) {
  aMissing = false;
  const char* path = aPath.c_str();
  auto child = [&](int) -> int {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    close(fd);
    // Listing needs read, reaching the files needs search; the real user is the user now.
    return access(path, R_OK | X_OK) == 0 ? 0 : errno;
  };
  pid_t pid = 0;
  int peer = -1;
  if (!ForkAsUser(aUid, child, pid, peer, aError)) return false;
  close(peer);
  if (Reap(pid, aError)) return true;
  aMissing = aError == std::strerror(ENOENT);
  return false;
}

bool CheckFolderEntriesAsUser(const std::string& aFolder, uint32_t aUid, const std::vector<std::string>& aNames,
                              const std::vector<bool>& aFolders, std::vector<int>& aRefusals, std::string& aError,
                              bool& aMissing) {
  aMissing = false;
  aRefusals.assign(aNames.size(), EACCES);
  const char* path = aFolder.c_str();
  // One byte per name: 0 when the user may reach it, else the error code (at most 255); made
  // before the fork, as the child may not allocate.
  std::vector<unsigned char> answers(aNames.size(), static_cast<unsigned char>(EACCES));
  auto child = [&](int aSocket) -> int {
    const int dir = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    // The user is both the real and the effective user now.
    if (access(path, R_OK | X_OK) != 0) return errno;
    for (size_t i = 0; i < aNames.size(); ++i) {
      struct stat st;
      const bool folder = i < aFolders.size() && aFolders[i];
      int code = 0;
      if (fstatat(dir, aNames[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        code = errno;
      else if (S_ISLNK(st.st_mode))
        code = ELOOP;
      else if (folder != S_ISDIR(st.st_mode))
        code = folder ? ENOTDIR : EISDIR;
      else if (faccessat(dir, aNames[i].c_str(), folder ? (R_OK | X_OK) : R_OK, 0) != 0)
        code = errno;
      answers[i] = static_cast<unsigned char>(code > 255 ? EACCES : code);
    }
    close(dir);
    if (!answers.empty() && !SendAll(aSocket, reinterpret_cast<const char*>(answers.data()), answers.size())) return EPIPE;
    return 0;
  };
  pid_t pid = 0;
  int peer = -1;
  if (!ForkAsUser(aUid, child, pid, peer, aError)) return false;
  size_t got = 0;
  while (got < answers.size()) {
    const ssize_t n = recv(peer, answers.data() + got, answers.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(peer);
  if (!Reap(pid, aError)) {
    aMissing = aError == std::strerror(ENOENT);
    return false;
  }
  // What the child did not tell stays unreachable.
  for (size_t i = 0; i < got; ++i) aRefusals[i] = answers[i];
  return true;
}

bool WriteFileAsUser(const std::string& aPath, uint32_t aUid, const std::string& aData, std::string& aError) {
  const char* path = aPath.c_str();
  auto child = [&](int aSocket) -> int {
    struct stat st;
    const int fd = OpenRegular(path, O_WRONLY | O_CREAT, st);
    if (fd < 0) return -fd;
    if (ftruncate(fd, 0) != 0) return errno;
    char buf[16384];
    while (true) {
      const ssize_t n = recv(aSocket, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) break;
      if (!WriteAll(fd, buf, static_cast<size_t>(n))) return errno;
    }
    if (fsync(fd) != 0) return errno;
    if (close(fd) != 0) return errno;
    return 0;
  };
  pid_t pid = 0;
  int peer = -1;
  if (!ForkAsUser(aUid, child, pid, peer, aError)) return false;
  SendAll(peer, aData.data(), aData.size());  // a child that gave up shows in its exit code
  shutdown(peer, SHUT_WR);
  close(peer);
  return Reap(pid, aError);
}

}  // namespace vm::platform
