#pragma once
// A test's end of a local (Unix domain) stream socket that carries text lines: connect to a
// socket path, write a line, read the next line with a time limit.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/testsupport/lines.h"

namespace vm::testing {

class LineSocket {
 public:
  LineSocket() = default;
  ~LineSocket() { Close(); }
  LineSocket(const LineSocket&) = delete;
  LineSocket& operator=(const LineSocket&) = delete;

  // Connects to the socket at aPath; false (with the reason in aError) when no one listens there.
  bool Connect(const std::string& aPath, std::string& aError) {
    Close();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (aPath.size() >= sizeof(address.sun_path)) {
      aError = "the socket path is too long: " + aPath;
      return false;
    }
    std::memcpy(address.sun_path, aPath.c_str(), aPath.size() + 1);
    fFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fFd < 0 || connect(fFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      aError = std::string("cannot connect to ") + aPath + ": " + std::strerror(errno);
      Close();
      return false;
    }
    fEnded = false;
    return true;
  }
  void Close() {
    if (fFd >= 0) close(fFd);
    fFd = -1;
    fBuffer.clear();
  }
  bool Connected() const { return fFd >= 0 && !fEnded; }
  // True once the other end closed the connection (and every line it sent has been read).
  bool Ended() const { return fEnded && fBuffer.find('\n') == std::string::npos; }

  // Writes aLine and a line end; false when the connection is gone.
  bool WriteLine(const std::string& aLine) {
    if (fFd < 0) return false;
    const std::string data = aLine + "\n";
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = send(fFd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // The next line without its line end; false when none came within aTimeoutMs or the connection
  // ended (Ended tells the two apart).
  bool ReadLine(std::string& aLine, int aTimeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
    for (;;) {
      if (TakeBufferedLine(fBuffer, aLine)) return true;
      if (fFd < 0 || fEnded) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fFd, POLLIN, 0};
      int ready;
      while ((ready = poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0)) < 0 && errno == EINTR) {
      }
      if (ready <= 0) return false;
      char buf[65536];
      ssize_t n;
      while ((n = recv(fFd, buf, sizeof buf, 0)) < 0 && errno == EINTR) {
      }
      if (n <= 0) {
        fEnded = true;
        continue;
      }
      fBuffer.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int fFd = -1;
  bool fEnded = false;
  std::string fBuffer;  // received, not yet handed out
};

}  // namespace vm::testing
