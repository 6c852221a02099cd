/*
 * Starts programs from argument vectors and looks up which program the desktop uses for a file.
 * Spawn and WaitExit serve both the launches that wait and those that don't, while ProgramOutput
 * adds a pipe to collect what a helper prints. The lookups can be chained: a file or extension
 * gives a MIME type, that a desktop entry, that an Exec line, and ExpandDesktopExec turns the line
 * into arguments. An empty result fed to the next lookup gives an empty result again.
 */
#include "platform/launch.h"

#include <spawn.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace vm::platform {
namespace fs = std::filesystem;

namespace {

bool Spawn(const std::string& aFile, const std::vector<std::string>& aArgs, bool aSearchPath, pid_t& aPid) {
  std::vector<std::string> argv{aFile};
  argv.insert(argv.end(), aArgs.begin(), aArgs.end());
  std::vector<char*> raw;
  // The raw pointers refer to the strings' own buffers, so argv must not change from here until
  // the spawn returns.
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const int rc = aSearchPath ? posix_spawnp(&aPid, aFile.c_str(), nullptr, nullptr, raw.data(), environ)
                             : posix_spawn(&aPid, aFile.c_str(), nullptr, nullptr, raw.data(), environ);
  return rc == 0;
}

// Reaps the child and returns its exit code. A child ended by a signal gives -1, the same as a
// failed wait; an interrupted wait is repeated.
int WaitExit(pid_t aPid) {
  int status = 0;
  while (waitpid(aPid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The standard output of a program searched on PATH (no shell), at most 64 KiB, with its trailing
// line break removed; empty when it failed, wrote nothing or ran longer than ten seconds.
std::string ProgramOutput(const std::string& aProgram, const std::vector<std::string>& aArgs) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the started program; the copy made on descriptor 1
  // lacks the flag and so survives the exec.
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> argv{aProgram};
  argv.insert(argv.end(), aArgs.begin(), aArgs.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, aProgram.c_str(), &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end: while it is open, read would not report end of file after
  // the child has finished.
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    // One deadline covers the whole reading loop, so a program that prints a little at a time
    // cannot extend its limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buffer[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fds[0], POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        if (errno == EINTR) continue;
        kill(pid, SIGKILL);
        out.clear();
        break;
      }
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
      // Output over the limit is discarded whole rather than cut, so a caller does not take a
      // truncated answer for a complete one.
      if (out.size() > 65536) {
        kill(pid, SIGKILL);
        out.clear();
        break;
      }
    }
    // Waiting also reaps a child killed above. Any exit code but 0 discards the output, even if
    // text had arrived.
    if (WaitExit(pid) != 0) out.clear();
  }
  close(fds[0]);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string EnvOr(const char* aName, const std::string& aDefault) {
  const char* v = std::getenv(aName);
  // A variable that is set but empty counts as unset.
  return v != nullptr && *v != 0 ? std::string(v) : aDefault;
}

// The user's own folder comes first, and the lookups below rely on that order to let its entries
// win over the system's.
std::vector<fs::path> XdgDataFolders() {
  const std::string home = EnvOr("HOME", "/");
  std::vector<fs::path> out{EnvOr("XDG_DATA_HOME", home + "/.local/share")};
  std::stringstream dirs(EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty()) out.emplace_back(d);
  return out;
}

std::string Lower(std::string_view aText) {
  std::string out(aText);
  // The cast matters because tolower is undefined for negative values, which bytes above 127 are
  // where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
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
  // The regular file test comes first because folders usually carry execute permission too, where
  // it means they may be entered.
  if (S_ISREG(st.st_mode) && access(aPath.c_str(), X_OK) == 0) return StartProgram(aPath, {});
  pid_t pid = 0;
  if (!Spawn("xdg-open", {aPath.string()}, true, pid)) return false;
  return WaitExit(pid) == 0;
}

std::string FileUri(const fs::path& aPath) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Bytes are taken as unsigned so that the shift below gives an index from 0 to 15. A space
  // becomes %20, and a two-byte UTF-8 letter becomes two escapes, such as %C3%A9.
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
    // The signature "ass" is an array of strings followed by one string; the 1 is the array's
    // length, so uri is its single element.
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
  // The flag have records that an argument has begun even if it is still empty, so a pair of
  // quotes with nothing between them yields an empty argument, while repeated blanks yield none.
  bool inQuotes = false, have = false;
  for (size_t i = 0; i < aLine.size(); ++i) {
    const char c = aLine[i];
    // A backslash before any other character is kept as ordinary text, so C:\dir passes through
    // unchanged.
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
  // Ends the last argument, which has no blank after it. An unclosed quote simply runs to the end
  // of the line.
  if (have) out.push_back(std::move(cur));
  return out;
}

std::string MimeTypeOfFile(const fs::path& aPath) {
  if (!fs::exists(aPath)) return {};
  return ProgramOutput("xdg-mime", {"query", "filetype", aPath.string()});
}

std::string MimeTypeOfExtension(std::string_view aExtension) {
  if (aExtension.empty()) return {};
  // Both "HTML" and ".html" become "*.html", the form in which globs2 lists plain extensions.
  const std::string pattern = "*" + Lower(aExtension[0] == '.' ? aExtension : "." + std::string(aExtension));
  std::string best;
  int bestWeight = -1;
  for (const fs::path& folder : XdgDataFolders()) {
    std::ifstream globs(folder / "mime" / "globs2");
    // Lines: weight:type:pattern[:flags]
    for (std::string line; std::getline(globs, line);) {
      if (line.empty() || line[0] == '#') continue;
      // For "50:text/html:*.html", a is 2 and b is 12: the weight is the text before a, the type
      // lies between them and the pattern follows b. Lines with fewer than two colons are skipped.
      const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
      if (b == std::string::npos) continue;
      const size_t c = line.find(':', b + 1);
      const std::string glob = line.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
      if (Lower(glob) != pattern) continue;
      const int weight = std::atoi(line.substr(0, a).c_str());
      // Starting from -1 lets a pattern of weight 0 count; between equal weights the earlier line
      // stays.
      if (weight > bestWeight) {
        bestWeight = weight;
        best = line.substr(a + 1, b - a - 1);
      }
    }
    if (bestWeight >= 0) break;  // the first folder that knows the pattern decides
  }
  return best;
}

std::string DefaultDesktopEntry(std::string_view aMimeType) {
  if (aMimeType.empty()) return {};
  return ProgramOutput("xdg-mime", {"query", "default", std::string(aMimeType)});
}

std::string DesktopEntryExec(std::string_view aDesktopId) {
  // Refusing a slash keeps the id a plain file name directly inside an applications folder.
  if (aDesktopId.empty() || aDesktopId.find('/') != std::string_view::npos) return {};
  for (const fs::path& folder : XdgDataFolders()) {
    std::ifstream entry(folder / "applications" / std::string(aDesktopId));
    if (!entry) continue;
    bool inMain = false;
    for (std::string line; std::getline(entry, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Other groups, such as desktop actions, can have Exec lines of their own, so each group
      // header switches the match on or off.
      if (!line.empty() && line[0] == '[') inMain = line == "[Desktop Entry]";
      else if (inMain && line.rfind("Exec=", 0) == 0) return line.substr(5);
    }
  }
  return {};
}

std::vector<std::string> ExpandDesktopExec(std::string_view aExec, const std::vector<std::string>& aTargets) {
  std::vector<std::string> out;
  bool placed = false;
  for (const std::string& word : SplitCommandLine(aExec)) {
    if (word == "%f" || word == "%F" || word == "%u" || word == "%U") {
      // The targets go in at the first file field; a later one is removed without repeating them.
      if (!placed) out.insert(out.end(), aTargets.begin(), aTargets.end());
      placed = true;
      continue;
    }
    std::string arg;
    bool dropped = false;
    for (size_t i = 0; i < word.size(); ++i) {
      // A percent sign at the very end of a word has no code after it and is kept as text.
      if (word[i] != '%' || i + 1 >= word.size()) {
        arg.push_back(word[i]);
        continue;
      }
      const char code = word[++i];
      if (code == '%') arg.push_back('%');
      else dropped = true;  // %i %c %k and field codes inside a word carry nothing here
    }
    // A word that was nothing but dropped codes disappears, while an argument quoted as empty
    // stays. "--name=%c" becomes "--name=", and "%i" leaves nothing.
    if (!arg.empty() || !dropped) out.push_back(std::move(arg));
  }
  // This must precede the append below, or an empty template would turn the first target into the
  // program.
  if (out.empty()) return {};
  if (!placed) out.insert(out.end(), aTargets.begin(), aTargets.end());
  return out;
}

fs::path FindProgram(std::string_view aName) {
  if (aName.empty()) return {};
  if (aName.find('/') != std::string_view::npos) return access(std::string(aName).c_str(), X_OK) == 0 ? fs::path(aName) : fs::path();
  std::stringstream dirs(EnvOr("PATH", "/usr/local/bin:/usr/bin:/bin"));
  for (std::string d; std::getline(dirs, d, ':');) {
    // Empty PATH entries, which a shell reads as the current folder, are passed over.
    if (d.empty()) continue;
    const fs::path candidate = fs::path(d) / std::string(aName);
    std::error_code ec;
    // Folders can pass the execute check as well, hence the file test; the error code form keeps
    // an unreadable folder from throwing.
    if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

int RunProgramToEnd(const fs::path& aProgram, const std::vector<std::string>& aArgs) {
  if (access(aProgram.c_str(), X_OK) != 0) return -1;
  pid_t pid = 0;
  if (!Spawn(aProgram.string(), aArgs, false, pid)) return -1;
  // A program ended by a signal also gives -1.
  return WaitExit(pid);
}

}  // namespace vm::platform
