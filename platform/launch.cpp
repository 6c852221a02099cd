#include "platform/launch.h"

#include <spawn.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <thread>

extern char** environ;

namespace vm::platform {
namespace fs = std::filesystem;

namespace {

bool Spawn(const std::string& aFile, const std::vector<std::string>& aArgs, bool aSearchPath, pid_t& aPid) {
  std::vector<std::string> argv{aFile};
  argv.insert(argv.end(), aArgs.begin(), aArgs.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const int rc = aSearchPath ? posix_spawnp(&aPid, aFile.c_str(), nullptr, nullptr, raw.data(), environ)
                             : posix_spawn(&aPid, aFile.c_str(), nullptr, nullptr, raw.data(), environ);
  return rc == 0;
}

int WaitExit(pid_t aPid) {
  int status = 0;
  while (waitpid(aPid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool ReplaceProcess(const fs::path& aProgram, const std::vector<std::string>& aArgs) {
  std::vector<std::string> argv{aProgram.string()};
  argv.insert(argv.end(), aArgs.begin(), aArgs.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  execv(aProgram.c_str(), raw.data());
  return false;
}

bool StartProgram(const fs::path& aProgram, const std::vector<std::string>& aArgs) {
  if (access(aProgram.c_str(), X_OK) != 0) return false;
  pid_t pid = 0;
  if (!Spawn(aProgram.string(), aArgs, false, pid)) return false;
  // posix_spawn reports a failed exec as exit code 127 of the child, after the fact; the program
  // was checked for execute permission above, so a started child counts as success.
  std::thread([pid] { WaitExit(pid); }).detach();
  return true;
}

bool OpenWithDesktop(const fs::path& aPath) {
  struct stat st{};
  if (stat(aPath.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode) && access(aPath.c_str(), X_OK) == 0) return StartProgram(aPath, {});
  pid_t pid = 0;
  if (!Spawn("xdg-open", {aPath.string()}, true, pid)) return false;
  return WaitExit(pid) == 0;
}

std::string FileUri(const fs::path& aPath) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const unsigned char c : aPath.string()) {
    if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 15]);
    }
  }
  return uri;
}

bool ShowInFileManager(const fs::path& aItem) {
  sd_bus* bus = nullptr;
  bool shown = false;
  if (sd_bus_open_user(&bus) >= 0) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const std::string uri = FileUri(aItem);
    shown = sd_bus_call_method(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                               "org.freedesktop.FileManager1", "ShowItems", &error, &reply, "ass", 1, uri.c_str(),
                               "") >= 0;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
  }
  return shown || OpenWithDesktop(aItem.parent_path());
}

std::vector<std::string> SplitCommandLine(std::string_view aLine) {
  std::vector<std::string> out;
  std::string cur;
  bool inQuotes = false, have = false;
  for (size_t i = 0; i < aLine.size(); ++i) {
    const char c = aLine[i];
    if (c == '\\' && i + 1 < aLine.size() && aLine[i + 1] == '"') {
      cur.push_back('"');
      have = true;
      ++i;
    } else if (c == '"') {
      inQuotes = !inQuotes;
      have = true;
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      if (have) out.push_back(std::move(cur));
      cur.clear();
      have = false;
    } else {
      cur.push_back(c);
      have = true;
    }
  }
  if (have) out.push_back(std::move(cur));
  return out;
}

}  // namespace vm::platform
