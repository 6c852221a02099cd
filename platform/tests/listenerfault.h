#pragma once
// Breaks the listening socket of a pipe that this process serves, the way a failing system would:
// the socket is shut down under its listener, so every later accept fails. For the tests that
// show what a listener does when it fails while it runs.
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/namedpipe.h"

namespace vm::testing {

// True when the listening socket of pipe aName was found among this process's descriptors and
// shut down.
inline bool BreakPipeListener(std::string_view aName) {
  const std::string path = platform::PipeSocketPath(aName).string();
  // /proc/net/unix: "Num RefCount Protocol Flags Type St Inode Path"; flag 0x10000 is a listener.
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);
  std::string inode;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, ino, where;
    if (!(fields >> num >> refs >> protocol >> flags >> type >> state >> ino >> where)) continue;
    if (where == path && (std::stoul(flags, nullptr, 16) & 0x10000) != 0) inode = ino;
  }
  if (inode.empty()) return false;
  const std::string wanted = "socket:[" + inode + "]";
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return false;
  bool broken = false;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    char target[256] = {};
    const ssize_t n = readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target - 1);
    if (n <= 0 || std::string(target, size_t(n)) != wanted) continue;
    broken = shutdown(std::stoi(name), SHUT_RDWR) == 0;
    break;
  }
  closedir(dir);
  return broken;
}

}  // namespace vm::testing
