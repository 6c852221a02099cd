#pragma once
// What tests that run as root do to act as another account: give up reading through every
// folder's mode, hand a file to another owner, become another user.
#include <grp.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

namespace vm::testing {

// Root may read every folder whatever its mode. While this object lives, the calling thread and
// every thread it starts give up the two capabilities that allow that, so a folder of mode 000
// owned by another user is closed to the process as it is to any other account. Does nothing for
// another user.
class TWithoutReadOverride {
 public:
  TWithoutReadOverride() {
    if (geteuid() != 0) return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    if (syscall(SYS_capget, &header, fSaved) != 0) return;
    __user_cap_data_struct reduced[2] = {fSaved[0], fSaved[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    fActive = syscall(SYS_capset, &header, reduced) == 0;
  }
  ~TWithoutReadOverride() {
    if (!fActive) return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    syscall(SYS_capset, &header, fSaved);
  }
  TWithoutReadOverride(const TWithoutReadOverride&) = delete;
  TWithoutReadOverride& operator=(const TWithoutReadOverride&) = delete;

 private:
  __user_cap_data_struct fSaved[2] = {};
  bool fActive = false;
};

// Gives aPath (a link itself, not what it points to) to user aUid and group aGid; false when
// that is not allowed.
inline bool SetFileOwner(const std::filesystem::path& aPath, uint32_t aUid, uint32_t aGid) {
  return lchown(aPath.c_str(), static_cast<uid_t>(aUid), static_cast<gid_t>(aGid)) == 0;
}

// The group that owns aPath (a link itself, not what it points to); false when it cannot be read.
inline bool FileGroup(const std::filesystem::path& aPath, uint32_t& aGid) {
  struct stat st {};
  if (lstat(aPath.c_str(), &st) != 0) return false;
  aGid = static_cast<uint32_t>(st.st_gid);
  return true;
}

// Makes the process user aUid of group aGid with no other groups, for good; false with the
// system's reason when it may not.
inline bool BecomeUser(uint32_t aUid, uint32_t aGid, std::string& aError) {
  if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(aGid)) != 0 || setuid(static_cast<uid_t>(aUid)) != 0) {
    aError = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace vm::testing
