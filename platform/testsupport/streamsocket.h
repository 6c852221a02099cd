#pragma once
// A benchmark's or test's end of a local (Unix domain) stream socket carrying raw bytes: a
// connected pair inside the process, a connection to a socket path, or a listener on one; whole
// blocks written and read (a short read or write is carried on until the block is through).
#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace vm::testing {

class StreamSocket {
 public:
  StreamSocket() = default;
  ~StreamSocket() { Close(); }
  StreamSocket(StreamSocket&& aOther) noexcept : fFd(aOther.fFd) { aOther.fFd = -1; }
  StreamSocket& operator=(StreamSocket&& aOther) noexcept {
    if (this != &aOther) {
      Close();
      fFd = aOther.fFd;
      aOther.fFd = -1;
    }
    return *this;
  }
  StreamSocket(const StreamSocket&) = delete;
  StreamSocket& operator=(const StreamSocket&) = delete;

  // Two connected ends; false when the system would not make them.
  static bool Pair(StreamSocket& aNear, StreamSocket& aFar) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    aNear = StreamSocket(fds[0]);
    aFar = StreamSocket(fds[1]);
    return true;
  }
  // Connects to the socket at aPath; false when no one listens there (or the path is too long).
  bool Connect(const std::string& aPath) {
    Close();
    sockaddr_un address{};
    if (!Address(aPath, address)) return false;
    fFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fFd >= 0 && connect(fFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
    Close();
    return false;
  }
  // Listens at aPath (which must not exist yet); false when that fails.
  bool Listen(const std::string& aPath, int aBacklog = 128) {
    Close();
    sockaddr_un address{};
    if (!Address(aPath, address)) return false;
    fFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fFd >= 0 && bind(fFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fFd, aBacklog) == 0)
      return true;
    Close();
    return false;
  }
  // The next connection to a listening socket; an unconnected socket when none came (the
  // listener was shut down or closed).
  StreamSocket Accept() {
    int fd;
    while ((fd = accept4(fFd, nullptr, nullptr, SOCK_CLOEXEC)) < 0 && errno == EINTR) {
    }
    return StreamSocket(fd);
  }

  bool Connected() const { return fFd >= 0; }
  // Writes aSize bytes whole; false when the other end is gone.
  bool WriteAll(const void* aBuffer, size_t aSize) {
    const char* p = static_cast<const char*>(aBuffer);
    for (size_t put = 0; put < aSize;) {
      const ssize_t n = send(fFd, p + put, aSize - put, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      put += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads aSize bytes whole; false at the end of the stream before them.
  bool ReadAll(void* aBuffer, size_t aSize) {
    char* p = static_cast<char*>(aBuffer);
    for (size_t got = 0; got < aSize;) {
      const ssize_t n = read(fFd, p + got, aSize - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  // Ends both directions (a reader on the other end, or in Accept, sees the end) without closing.
  void ShutDown() {
    if (fFd >= 0) shutdown(fFd, SHUT_RDWR);
  }
  void Close() {
    if (fFd >= 0) close(fFd);
    fFd = -1;
  }

 private:
  explicit StreamSocket(int aFd) : fFd(aFd) {}
  static bool Address(const std::string& aPath, sockaddr_un& aAddress) {
    aAddress.sun_family = AF_UNIX;
    if (aPath.size() >= sizeof(aAddress.sun_path)) return false;
    std::memcpy(aAddress.sun_path, aPath.c_str(), aPath.size() + 1);
    return true;
  }

  int fFd = -1;
};

}  // namespace vm::testing
