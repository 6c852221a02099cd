#include "platform/childprocess.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace vm::platform {
namespace fs = std::filesystem;

namespace {

std::string Folded(std::string_view aText) {
  std::string out(aText);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The file name part of a path.
std::string BaseName(std::string_view aPath) {
  const size_t slash = aPath.find_last_of('/');
  return std::string(slash == std::string_view::npos ? aPath : aPath.substr(slash + 1));
}

}  // namespace

ChildRun RunProgramAndWait(const fs::path& aProgram, const std::vector<std::string>& aArgs, uint32_t aTimeoutMs,
                           uint32_t aPollMs) {
  ChildRun run;
  if (access(aProgram.c_str(), X_OK) != 0) return run;
  std::vector<std::string> argv{aProgram.string()};
  argv.insert(argv.end(), aArgs.begin(), aArgs.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_init(&attr);
  // A group of its own, so that a time-out ends whatever the program started too.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, aProgram.c_str(), &actions, &attr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return run;
  run.Started = true;

  const auto start = std::chrono::steady_clock::now();
  const uint32_t poll = std::max<uint32_t>(aPollMs, 1);
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) {
      run.Started = false;
      return run;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed >= std::chrono::milliseconds(aTimeoutMs)) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      run.TimedOut = true;
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(poll));
  }
  if (WIFEXITED(status))
    run.ExitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    run.ExitCode = 128 + WTERMSIG(status);
  return run;
}

bool IsProcessRunning(std::string_view aExeName) {
  if (aExeName.empty()) return false;
  const std::string wanted = Folded(aExeName);
  DIR* dir = opendir("/proc");
  if (!dir) return false;
  bool found = false;
  while (!found) {
    dirent* e = readdir(dir);
    if (!e) break;
    if (!std::all_of(e->d_name, e->d_name + strlen(e->d_name), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const std::string base = std::string("/proc/") + e->d_name;
    char target[4096];
    const ssize_t n = readlink((base + "/exe").c_str(), target, sizeof(target) - 1);
    std::string name;
    if (n > 0) {
      std::string link(target, static_cast<size_t>(n));
      // A program whose file was replaced since it started.
      constexpr std::string_view kDeleted = " (deleted)";
      if (link.size() > kDeleted.size() && link.ends_with(kDeleted)) link.resize(link.size() - kDeleted.size());
      name = BaseName(link);
    } else {
      std::ifstream in(base + "/cmdline", std::ios::binary);
      std::string first;
      std::getline(in, first, '\0');
      name = BaseName(first);
    }
    found = !name.empty() && Folded(name) == wanted;
  }
  closedir(dir);
  return found;
}

}  // namespace vm::platform
