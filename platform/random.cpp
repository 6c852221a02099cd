/*
 * Fills a caller's buffer by looping over getrandom and, when that call is missing or forbidden,
 * hands the unfilled rest to a read loop on /dev/urandom; a failure on either path throws and may
 * leave the buffer partly written.
 */
#include "platform/random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vm::platform {

namespace {

// Kernels without getrandom (or sandboxes that forbid it) still have /dev/urandom.
void ReadUrandom(unsigned char* aOut, std::size_t aLength) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "GetRandomBytes: open /dev/urandom");
  while (aLength > 0) {
    ssize_t n = ::read(fd, aOut, aLength);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      int err = errno;
      ::close(fd);
      throw std::system_error(err, std::generic_category(), "GetRandomBytes: read /dev/urandom");
    }
    // Zero bytes would leave aLength unchanged, so without this exit the loop would never end.
    if (n == 0) {
      ::close(fd);
      throw std::system_error(EIO, std::generic_category(), "GetRandomBytes: /dev/urandom ended");
    }
    aOut += n;
    aLength -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

void GetRandomBytes(void* aBuffer, std::size_t aLength) {
  auto* out = static_cast<unsigned char*>(aBuffer);
  while (aLength > 0) {
    // getrandom hands out at most 32 MiB - 1 per call and may return less when interrupted.
    ssize_t n = ::getrandom(out, aLength, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSYS || errno == EPERM) {
        // Both arguments have moved past earlier chunks: with 100 of 256 bytes filled, only the
        // last 156 are read here.
        ReadUrandom(out, aLength);
        return;
      }
      throw std::system_error(errno, std::generic_category(), "GetRandomBytes: getrandom");
    }
    out += n;
    aLength -= static_cast<std::size_t>(n);
  }
}

}  // namespace vm::platform
