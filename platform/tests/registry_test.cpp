/*
 * Drives the registry API from several sides: value types, key names and deletion, the hive file
 * on disk, other processes and change watches. The hives on disk are the shared state, so a value
 * written through one handle is read back through another handle or by a separate peer process.
 * Values travel to and from the peer as encoded text, built and parsed here by helpers that must
 * agree with the peer's own. Some tests start by expecting that a hive has no file yet, so they
 * need a root that nothing has written to. With a peer, the order is to read its progress line
 * first and act afterwards, because that line is the proof that it has got that far.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "platform/paths.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/testroot.h"

namespace vm::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr RegistryHive kUser = RegistryHive::CurrentUser;
constexpr RegistryHive kMachine = RegistryHive::LocalMachine;
// Generous: the machine may be loaded by the whole suite running in parallel.
constexpr int kLongWaitMs = 30000;

// A plain literal ends at its first NUL when it becomes a string_view: B("\x01\x02") gives two
// bytes, but a literal with a NUL in the middle would lose its tail. Pass such data as a
// std::string built with an explicit length.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

using vm::testing::HexCompact;
using vm::testing::ReadWholeFile;

void WriteFile(const fs::path& p, std::string_view data) {
  // A test may plant a file before any registry call has had a reason to make the hive's folder.
  fs::create_directories(p.parent_path());
  vm::testing::WriteWholeFile(p, data);
}

// ----- the peer process ---------------------------------------------------------------------

std::string HiveArg(RegistryHive aHive) { return aHive == kMachine ? "machine" : "user"; }

// A run of registry_peer with its standard output on a pipe.
class Peer {
 public:
  // Builds the whole argument vector before the fork, so that the child has nothing left to do but
  // redirect its output and start the program. If the pipe cannot be made, fPid and fOut stay -1;
  // ReadLine then returns "" and Wait returns -1.
  explicit Peer(std::vector<std::string> aArgs) {
    const std::string exe = (vm::testing::TestProgramDir() / "platform_registry_peer").string();
    // The program's path becomes argv[0], so the peer sees the caller's list from argv[1] on.
    aArgs.insert(aArgs.begin(), exe);
    int fds[2];
    // Close-on-exec keeps the pipe's descriptors, and the read ends of other live Peers, out of
    // the started program. The copy that dup2 puts on descriptor 1 does not carry the flag and so
    // survives execv.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<char*> argv;
    // argv points into the strings of aArgs, so that vector must not change from here to execv.
    for (auto& a : aArgs) argv.push_back(a.data());
    argv.push_back(nullptr);
    fPid = fork();
    if (fPid == 0) {
      dup2(fds[1], 1);
      execv(exe.c_str(), argv.data());
      // Reached only when execv failed. _exit skips the exit handlers and the stdio buffers copied
      // from the test process, which would otherwise print twice; the 127 comes out of Wait.
      _exit(127);
    }
    // The parent has to drop its write end, or read would not report the end of output after the
    // peer exits and ReadLine would run to its time-out. After a failed fork this close makes
    // ReadLine see the end at once.
    close(fds[1]);
    fOut = fds[0];
  }
  // Ends a peer that nobody has waited for. The crash test depends on this: leaving the scope is
  // what kills its writer. fReaped guards against signalling a process id that the system may have
  // given to another process since.
  ~Peer() {
    if (fPid > 0 && !fReaped) {
      kill(fPid, SIGKILL);
      // Collecting the child also means it is really gone, with its open files closed, before the
      // destructor returns.
      Wait();
    }
    if (fOut >= 0) close(fOut);
  }

  // The next line of output, or "" at its end or after aTimeoutMs.
  std::string ReadLine(int aTimeoutMs = kLongWaitMs) {
    // The deadline is fixed once, so output arriving in small pieces cannot stretch the time-out.
    // One read may bring more than a line: from "ready\nchan" this call returns "ready", and
    // "chan" waits in fBuffer for the next call.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
    for (;;) {
      // Looked at before the clock, so a line that has already arrived is returned even when no
      // time is left.
      if (auto nl = fBuffer.find('\n'); nl != std::string::npos) {
        std::string line = fBuffer.substr(0, nl);
        fBuffer.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (fOut < 0 || left <= 0) return {};
      pollfd p{fOut, POLLIN, 0};
      // Both a time-out (0) and an interrupted poll (-1) go round the loop again, where the newly
      // computed remaining time decides whether to give up.
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      ssize_t n = read(fOut, buf, sizeof buf);
      // At the end of output a last line without a newline is still handed out. The swap empties
      // fBuffer, so the call after that returns "".
      if (n <= 0) {
        std::string rest;
        rest.swap(fBuffer);
        return rest;
      }
      fBuffer.append(buf, static_cast<size_t>(n));
    }
  }

  // The exit code (-1 when it did not exit normally).
  int Wait() {
    if (fPid <= 0) return -1;
    int status = 0;
    // A signal may interrupt waitpid before the child has ended; status holds an answer only once
    // the call succeeds.
    while (waitpid(fPid, &status, 0) < 0 && errno == EINTR) {
    }
    fReaped = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // -1 stands for both "not started" and "fork failed"; Wait and the destructor take any value
  // that is not positive as nothing to collect.
  pid_t fPid = -1;
  bool fReaped = false;
  // The read end of the pipe, owned by this object; -1 when there is none.
  int fOut = -1;
  // Bytes read from the pipe but not yet returned as a line.
  std::string fBuffer;
};

// Runs the peer to its end: its exit code and first output line.
std::pair<int, std::string> RunPeer(std::vector<std::string> aArgs) {
  // A peer that fails writes its reason to standard error, which is not captured and shows up
  // among the test's own messages. Commands such as get then give {3, ""}. The time limit covers
  // the reading of the line only, not the wait for the exit.
  Peer p(std::move(aArgs));
  std::string line = p.ReadLine();
  return {p.Wait(), line};
}

// ----- values of every type, in the peer's encoding --------------------------------------------

struct Sample {
  // "" names the default value of the key.
  std::string name;
  std::string type;     // the peer's type argument
  std::string encoded;  // the peer's encoding of the value
};

// Must give exactly the text that JoinList gives in the peer, since the tests compare the two as
// strings. {"one", "twö"} becomes "2:6f6e65,7477c3b6". The leading count tells an empty list,
// "0:", from a list holding one empty text, "1:".
std::string ListArg(const std::vector<std::string>& aList) {
  std::string out = std::to_string(aList.size()) + ":";
  for (size_t i = 0; i < aList.size(); ++i) out += (i ? "," : "") + HexCompact(aList[i]);
  return out;
}

// The names must differ by more than case. Names match without regard to case, so a second sample
// called "text" would overwrite "Text" and the later comparison would fail.
const std::vector<Sample>& Samples() {
  // The integers include the largest 32-bit and 64-bit unsigned values, which a signed or narrower
  // conversion on the way would spoil. The binary sample has NULs at both ends and bytes above
  // 0x7F; its explicit length of 7 is needed because the literal alone would end at its first
  // byte. Empty values of the text, binary and list types are there to be told from missing ones.
  static const std::vector<Sample> samples = {
      {"Text", "sz", HexCompact("C:\\Fonts\\Überschrift – 字体.otf")},
      {"", "sz", HexCompact("the default value")},
      {"EmptyText", "sz", HexCompact("")},
      {"Expand", "expand", HexCompact("%HOME%/fonts")},
      {"Dword", "dword", "4294967295"},
      {"DwordZero", "dword", "0"},
      {"Qword", "qword", "18446744073709551615"},
      {"Binary", "binary", HexCompact(std::string("\x00\x01\xff\x80zz\x00", 7))},
      {"EmptyBinary", "binary", ""},
      {"Multi", "multi", ListArg({"one", "twö", "three four"})},
      {"EmptyMulti", "multi", ListArg({})},
  };
  return samples;
}

// Writes a sample through the API.
bool WriteSample(RegistryKey& aKey, const Sample& s) {
  // Takes two digits at a time: "4f" is 79, the letter O. An empty string gives an empty result.
  auto unhex = [](const std::string& h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
  };
  if (s.type == "sz") return aKey.WriteString(s.name, unhex(s.encoded));
  if (s.type == "expand") return aKey.WriteExpandString(s.name, unhex(s.encoded));
  if (s.type == "dword") return aKey.WriteInteger(s.name, static_cast<uint32_t>(std::stoul(s.encoded)));
  if (s.type == "qword") return aKey.WriteInt64(s.name, std::stoull(s.encoded));
  if (s.type == "binary") return aKey.WriteBinary(s.name, B(unhex(s.encoded)));
  if (s.type == "multi") {
    std::vector<std::string> list;
    std::string rest = s.encoded.substr(s.encoded.find(':') + 1);
    // stoul stops at the colon, so "3:6f6e65,..." gives 3. The loop runs by this count and not by
    // the commas, which is how "1:" yields one empty text and "0:" yields none.
    size_t n = std::stoul(s.encoded);
    for (size_t i = 0; i < n; ++i) {
      size_t comma = rest.find(',');
      list.push_back(unhex(rest.substr(0, comma)));
      // After the last item no comma is left and the rest becomes empty, so that substr is not
      // given a position past the end.
      rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
    return aKey.WriteMultiString(s.name, list);
  }
  return false;
}

// Reads a sample's value through the API, encoded; "<error>" when the read fails.
std::string ReadSample(RegistryKey& aKey, const Sample& s) {
  // ReadString accepts both text types, so the stored type is checked as well; without that, a
  // value written as the wrong text type would pass. "<error>" cannot be mistaken for an encoding,
  // whereas an empty result is the proper encoding of an empty text or binary value.
  if (s.type == "sz" || s.type == "expand") {
    std::string v;
    RegistryValueType want = s.type == "sz" ? RegistryValueType::String : RegistryValueType::ExpandString;
    return aKey.ReadString(s.name, v) && aKey.ValueType(s.name) == want ? HexCompact(v) : "<error>";
  }
  if (s.type == "dword") {
    uint32_t v;
    return aKey.ReadInteger(s.name, v) ? std::to_string(v) : "<error>";
  }
  if (s.type == "qword") {
    uint64_t v;
    return aKey.ReadInt64(s.name, v) ? std::to_string(v) : "<error>";
  }
  if (s.type == "binary") {
    Bytes v;
    return aKey.ReadBinary(s.name, v) ? HexCompact(std::string(v.begin(), v.end())) : "<error>";
  }
  // Whatever type was not handled above is read as a list.
  std::vector<std::string> v;
  return aKey.ReadMultiString(s.name, v) ? ListArg(v) : "<error>";
}

// ----- values ---------------------------------------------------------------------------------

TEST(RegistryValues, EveryTypeRoundTripsThroughAFreshHandle) {
  {
    // The block closes the writing handle before the next one opens, so the values read below have
    // to come from the hive and not from something the first handle remembers.
    auto key = RegistryKey::Create(kUser, "Software\\Velmora\\Values");
    ASSERT_TRUE(key);
    for (const auto& s : Samples()) ASSERT_TRUE(WriteSample(*key, s)) << s.name << ": " << key->LastStatus().message;
  }
  auto key = RegistryKey::Open(kUser, "Software\\Velmora\\Values");
  ASSERT_TRUE(key);
  for (const auto& s : Samples()) EXPECT_EQ(ReadSample(*key, s), s.encoded) << s.name;
  EXPECT_EQ(key->ValueType("Dword"), RegistryValueType::Integer);
  EXPECT_EQ(key->ValueType("Qword"), RegistryValueType::Int64);
  EXPECT_EQ(key->ValueType("Multi"), RegistryValueType::MultiString);
  EXPECT_EQ(key->ValueType("Binary"), RegistryValueType::Binary);
  EXPECT_EQ(key->ValueType("Missing"), RegistryValueType::None);

  // Overwriting with another type replaces type and data.
  auto w = RegistryKey::Open(kUser, "Software\\Velmora\\Values", RegistryAccess::ReadWrite);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->WriteInt64("Text", 42));
  uint64_t q = 0;
  // key was opened before the overwrite through w, so this also shows that an open handle sees
  // what another handle writes later.
  EXPECT_TRUE(key->ReadInt64("Text", q));
  EXPECT_EQ(q, 42u);
}

// Tries the typed readers against values of the other types. With eight names, the two text
// readers each have six to refuse and the other four have seven each, 40 failing reads in total.
// The result variables keep their starting contents throughout and are compared once at the end.
TEST(RegistryValues, ReadingWithTheWrongTypeFailsWithoutTouchingTheResult) {
  auto key = RegistryKey::Create(kUser, "Types");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteString("sz", "text"));
  ASSERT_TRUE(key->WriteExpandString("expand", "%X%"));
  ASSERT_TRUE(key->WriteInteger("dword", 7));
  ASSERT_TRUE(key->WriteInt64("qword", 7));
  ASSERT_TRUE(key->WriteBinary("binary", B("\x01\x02")));
  ASSERT_TRUE(key->WriteMultiString("multi", {"a"}));
  // A 32-bit value stored with the wrong size must not be read as one.
  ASSERT_TRUE(key->WriteRaw("short", RegistryValueType::Integer, B("\x01\x02")));

  struct Reader {
    const char* what;
    // Names of the values this reader can read; the loop leaves these out, because a successful
    // read would change the result variable.
    std::set<std::string> accepts;
    std::function<bool(const std::string&)> read;
  };
  std::string s = "unchanged";
  uint32_t d = 99;
  uint64_t q = 99;
  Bytes b{9};
  std::vector<std::string> m{"unchanged"};
  const std::vector<Reader> readers = {
      {"ReadString", {"sz", "expand"}, [&](const std::string& n) { return key->ReadString(n, s); }},
      {"ReadExpandString", {"sz", "expand"}, [&](const std::string& n) { return key->ReadExpandString(n, s); }},
      {"ReadInteger", {"dword"}, [&](const std::string& n) { return key->ReadInteger(n, d); }},
      {"ReadInt64", {"qword"}, [&](const std::string& n) { return key->ReadInt64(n, q); }},
      {"ReadBinary", {"binary"}, [&](const std::string& n) { return key->ReadBinary(n, b); }},
      {"ReadMultiString", {"multi"}, [&](const std::string& n) { return key->ReadMultiString(n, m); }},
  };
  for (const auto& r : readers) {
    for (const char* name : {"sz", "expand", "dword", "qword", "binary", "multi", "short", "missing"}) {
      if (r.accepts.count(name)) continue;
      EXPECT_FALSE(r.read(name)) << r.what << " of " << name;
      // "short" has the integer type but only two bytes of data, and it counts as a wrong type for
      // ReadInteger too. Only a name that does not exist gives NotFound.
      const RegistryError want = std::string(name) == "missing" ? RegistryError::NotFound : RegistryError::WrongType;
      EXPECT_EQ(key->LastError(), want) << r.what << " of " << name << ": " << key->LastStatus().message;
      EXPECT_FALSE(key->LastStatus().message.empty());
    }
  }
  EXPECT_EQ(s, "unchanged");
  EXPECT_EQ(d, 99u);
  EXPECT_EQ(q, 99u);
  EXPECT_EQ(b, Bytes{9});
  EXPECT_EQ(m, std::vector<std::string>{"unchanged"});
  // A successful read clears the last error.
  EXPECT_TRUE(key->ReadInteger("dword", d));
  EXPECT_EQ(key->LastError(), RegistryError::None);
}

// In the stored form a NUL follows each text and one more NUL closes the list: {"a", "bc"} takes
// the six bytes a, NUL, b, c, NUL, NUL. The empty list is a single NUL.
TEST(RegistryValues, MultiStringsUseTheClassicLayout) {
  auto key = RegistryKey::Create(kUser, "Multi");
  ASSERT_TRUE(key);
  struct Case {
    std::vector<std::string> written;
    // Expected bytes; the cases give explicit lengths because the data is full of NULs.
    std::string raw;
    // Kept apart from written, since the layout cannot carry every list. {"a", "", "b"} is stored
    // in six bytes, but the reader takes the second NUL in a row for the end and returns {"a"}. A
    // single empty text in first place does survive.
    std::vector<std::string> read;
  };
  const std::vector<Case> cases = {
      {{}, std::string("\0", 1), {}},
      {{"a", "bc"}, std::string("a\0bc\0\0", 6), {"a", "bc"}},
      {{""}, std::string("\0\0", 2), {""}},
      // An empty text ends the list when it is read back.
      {{"a", "", "b"}, std::string("a\0\0b\0\0", 6), {"a"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(key->WriteMultiString("v", c.written));
    RegistryValueType type;
    Bytes raw;
    // Looking at the raw bytes catches a writer and a reader that are wrong in the same way, which
    // a round trip alone would hide.
    ASSERT_TRUE(key->ReadRaw("v", type, raw));
    EXPECT_EQ(type, RegistryValueType::MultiString);
    EXPECT_EQ(std::string(raw.begin(), raw.end()), c.raw);
    std::vector<std::string> back;
    ASSERT_TRUE(key->ReadMultiString("v", back));
    EXPECT_EQ(back, c.read);
  }
  // Data written by others: without the final NUL, or empty; reading never runs past the data.
  const std::vector<std::pair<std::string, std::vector<std::string>>> raw = {
      {"ab", {"ab"}}, {std::string("ab\0cd", 5), {"ab", "cd"}}, {"", {}}, {std::string("\0x", 2), {"", "x"}}};
  for (const auto& [data, want] : raw) {
    ASSERT_TRUE(key->WriteRaw("r", RegistryValueType::MultiString, B(data)));
    // The old entry shows that the read replaces the vector's contents and does not append, which
    // matters most for the data that yields an empty list.
    std::vector<std::string> back{"stale"};
    ASSERT_TRUE(key->ReadMultiString("r", back));
    EXPECT_EQ(back, want) << HexCompact(data);
  }
  // A NUL inside a text would split it in two when read back, so the write is refused and leaves
  // no value behind.
  EXPECT_FALSE(key->WriteMultiString("bad", {std::string("a\0b", 3)}));
  EXPECT_EQ(key->LastError(), RegistryError::InvalidArgument);
  EXPECT_FALSE(key->ValueExists("bad"));
}

TEST(RegistryValues, ExpandStringsExpandFromTheEnvironment) {
  setenv("VM_REGTEST_DIR", "/srv/fonts", 1);
  // Removes the variable in case the test was started with it set.
  unsetenv("VM_REGTEST_UNSET");
  // An unknown variable stays in the text with its percent signs. In the third case the two
  // adjoining signs close one name and open the next. In "100% sure %VM_REGTEST_DIR%" the text
  // between the first two signs is no variable, yet the second sign must remain free to open the
  // real name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%VM_REGTEST_DIR%/a", "/srv/fonts/a"},
      {"%vm_regtest_dir%", "/srv/fonts"},  // names differing in case only are found as well
      {"x%VM_REGTEST_DIR%%VM_REGTEST_DIR%y", "x/srv/fonts/srv/fontsy"},
      {"%VM_REGTEST_UNSET%/a", "%VM_REGTEST_UNSET%/a"},
      {"100% sure %VM_REGTEST_DIR%", "100% sure /srv/fonts"},
      {"%%", "%%"},
      {"50%", "50%"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ExpandEnvironmentStrings(in), out) << in;

  auto key = RegistryKey::Create(kUser, "Expand");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteExpandString("Path", "%VM_REGTEST_DIR%/x"));
  // The same text under both types: whether it is expanded depends on the stored type, not only on
  // the reading method.
  ASSERT_TRUE(key->WriteString("Plain", "%VM_REGTEST_DIR%/x"));
  std::string v;
  ASSERT_TRUE(key->ReadExpandString("Path", v));
  EXPECT_EQ(v, "/srv/fonts/x");
  ASSERT_TRUE(key->ReadString("Path", v));
  EXPECT_EQ(v, "%VM_REGTEST_DIR%/x");
  ASSERT_TRUE(key->ReadExpandString("Plain", v));  // a plain string is never expanded
  EXPECT_EQ(v, "%VM_REGTEST_DIR%/x");
}

// ----- keys -----------------------------------------------------------------------------------

TEST(RegistryKeys, NamesMatchWithoutCaseAndKeepTheirFirstCase) {
  auto key = RegistryKey::Create(kMachine, "Software\\Velmora\\Kerndale");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteString("DataPath", "/data"));

  // Either slash separates names, and leading, trailing and repeated separators are ignored.
  const std::vector<std::string> spellings = {"SOFTWARE\\VELMORA\\KERNDALE", "software/velmora/kerndale",
                                              "\\Software\\Velmora\\Kerndale\\", "/Software//Velmora\\/Kerndale/"};
  for (const auto& p : spellings) {
    auto same = RegistryKey::Open(kMachine, p, RegistryAccess::ReadWrite);
    ASSERT_TRUE(same) << p;
    std::string v;
    EXPECT_TRUE(same->ReadString("datapath", v)) << p;
    // Only the start is compared because each round rewrites the value with its own spelling
    // added: the second round already finds "/data/SOFTWARE\VELMORA\KERNDALE".
    EXPECT_EQ(v.substr(0, 5), "/data");
    EXPECT_TRUE(same->WriteString("DATAPATH", "/data/" + p));
  }
  // Four writes as "DATAPATH" have neither added a second value nor changed the case of the first
  // name.
  EXPECT_EQ(key->GetValueNames(), std::vector<std::string>{"DataPath"});
  auto parent = RegistryKey::Open(kMachine, "software\\velmora");
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->GetKeyNames(), std::vector<std::string>{"Kerndale"});
  // Creating under another spelling opens the existing key.
  auto again = RegistryKey::Create(kMachine, "SOFTWARE\\Velmora\\kerndale");
  ASSERT_TRUE(again);
  EXPECT_EQ(parent->GetKeyNames(), std::vector<std::string>{"Kerndale"});
  EXPECT_TRUE(again->ValueExists("DataPath"));

  // Letters beyond ASCII: Latin-1, Latin Extended-A, Greek and Cyrillic.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"Ärger", "äRGER"}, {"ÉTÉ", "été"}, {"Łódź", "łÓdŹ"}, {"ΣΕΙΡΑ", "σειρα"}, {"Шрифт", "шРИФТ"}};
  for (const auto& [first, other] : pairs) {
    ASSERT_TRUE(key->WriteInteger(first, 1));
    ASSERT_TRUE(key->WriteInteger(other, 2));
    uint32_t v = 0;
    EXPECT_TRUE(key->ReadInteger(first, v));
    // The 2 was written under the other spelling, so reading it under the first proves that both
    // name one value.
    EXPECT_EQ(v, 2u) << first;
    // The subkey takes the same name as a value: the two kinds of name do not collide.
    auto sub = key->OpenSubKey(first, RegistryAccess::ReadWrite, true);
    ASSERT_TRUE(sub);
    EXPECT_TRUE(key->KeyExists(other)) << other;
  }
  auto names = key->GetValueNames();
  // The comparison covers the order too. These names are listed both in the order they were
  // created and in the order of their UTF-8 bytes, so the test does not tell which of the two
  // applies.
  EXPECT_EQ(names, (std::vector<std::string>{"DataPath", "Ärger", "ÉTÉ", "Łódź", "ΣΕΙΡΑ", "Шрифт"}));
  // Different letters stay different; invalid UTF-8 is compared byte for byte.
  ASSERT_TRUE(key->WriteInteger("e", 1));
  ASSERT_TRUE(key->WriteInteger("é", 2));
  ASSERT_TRUE(key->WriteInteger(std::string("\xff\xfe"), 3));
  uint32_t v = 0;
  EXPECT_TRUE(key->ReadInteger("e", v));
  EXPECT_EQ(v, 1u);
  EXPECT_TRUE(key->ReadInteger(std::string("\xff\xfe"), v));
  EXPECT_EQ(v, 3u);
}

// The order of the steps matters: the failing calls come first, so the check that no hive file
// exists speaks for them together. Only then does a creating call make the file.
TEST(RegistryKeys, OpeningAMissingKeyFailsAndCreatesNothing) {
  const fs::path hive = RegistryHivePath(kUser);
  RegistryStatus st;
  EXPECT_FALSE(RegistryKey::Open(kUser, "Software\\Missing", RegistryAccess::Read, false, RegistryView::Default, &st));
  EXPECT_EQ(st.error, RegistryError::NotFound);
  EXPECT_FALSE(RegistryKey::Open(kUser, "Software\\Missing", RegistryAccess::ReadWrite, false, RegistryView::View64, &st));
  EXPECT_EQ(st.error, RegistryError::NotFound);
  EXPECT_FALSE(RegistryKey::KeyExists(kUser, "Software"));
  EXPECT_FALSE(RegistryWatch::Open(kUser, "Software", true, kRegNotifyAll, &st));
  EXPECT_EQ(st.error, RegistryError::NotFound);
  // The root of a hive without a file reads as empty, and nothing so far made the file.
  auto root = RegistryKey::Open(kUser, "");
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->GetKeyNames().empty());
  EXPECT_FALSE(fs::exists(hive));

  auto created = RegistryKey::Open(kUser, "Software\\Velmora\\Typara", RegistryAccess::Read, true);
  ASSERT_TRUE(created);
  // Read access was asked for, but opening with the create flag gives a handle that may also
  // write.
  EXPECT_EQ(created->Access(), RegistryAccess::ReadWrite);
  EXPECT_EQ(created->Path(), "Software\\Velmora\\Typara");
  EXPECT_TRUE(fs::exists(hive));
  EXPECT_TRUE(RegistryKey::KeyExists(kUser, "Software\\Velmora"));
  // The key was made through the default view and is found through the 32-bit one.
  EXPECT_TRUE(RegistryKey::KeyExists(kUser, "Software\\Velmora\\Typara", RegistryView::View32));
  // The same key opened a second time is found, not made again, and the other hive stays empty.
  EXPECT_TRUE(RegistryKey::Open(kUser, "Software\\Velmora\\Typara"));
  EXPECT_FALSE(RegistryKey::KeyExists(kMachine, "Software\\Velmora\\Typara"));
  EXPECT_FALSE(fs::exists(RegistryHivePath(kMachine)));
}

TEST(RegistryKeys, ReadAccessRefusesEveryWrite) {
  // The subkey must exist, so that the refused DeleteKey fails for lack of access and not because
  // there is nothing to delete.
  ASSERT_TRUE(RegistryKey::Create(kUser, "RO\\Sub"));
  auto key = RegistryKey::Open(kUser, "RO");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->Access(), RegistryAccess::Read);
  // DeleteValue names a value that does not exist and is still expected to report AccessDenied, so
  // access is judged before the name is looked up.
  const std::vector<std::pair<const char*, std::function<bool()>>> writes = {
      {"WriteString", [&] { return key->WriteString("a", "b"); }},
      {"WriteExpandString", [&] { return key->WriteExpandString("a", "b"); }},
      {"WriteInteger", [&] { return key->WriteInteger("a", 1); }},
      {"WriteInt64", [&] { return key->WriteInt64("a", 1); }},
      {"WriteBinary", [&] { return key->WriteBinary("a", B("x")); }},
      {"WriteMultiString", [&] { return key->WriteMultiString("a", {"x"}); }},
      {"WriteRaw", [&] { return key->WriteRaw("a", RegistryValueType::Binary, B("x")); }},
      {"DeleteValue", [&] { return key->DeleteValue("a"); }},
      {"DeleteKey", [&] { return key->DeleteKey("Sub"); }},
  };
  for (const auto& [what, write] : writes) {
    EXPECT_FALSE(write()) << what;
    EXPECT_EQ(key->LastError(), RegistryError::AccessDenied) << what;
  }
  EXPECT_TRUE(key->GetValueNames().empty());
  EXPECT_TRUE(key->KeyExists("Sub"));
  // A subkey opened for writing from a read handle may write.
  auto sub = key->OpenSubKey("Sub", RegistryAccess::ReadWrite);
  ASSERT_TRUE(sub);
  EXPECT_TRUE(sub->WriteString("a", "b"));
}

TEST(RegistryKeys, DeletingValuesAndSubtrees) {
  auto top = RegistryKey::Create(kUser, "Del");
  ASSERT_TRUE(top);
  // Creating a deep path also makes the keys on the way, here A and B.
  auto deep = RegistryKey::Create(kUser, "Del\\A\\B\\C");
  ASSERT_TRUE(deep);
  ASSERT_TRUE(deep->WriteString("v", "1"));
  ASSERT_TRUE(RegistryKey::Create(kUser, "Del\\A\\B2"));
  ASSERT_TRUE(RegistryKey::Create(kUser, "Del\\Keep"));
  ASSERT_TRUE(top->WriteString("", "default"));
  ASSERT_TRUE(top->WriteString("x", "1"));

  EXPECT_TRUE(top->ValueExists(""));
  EXPECT_TRUE(top->DeleteValue("X"));
  EXPECT_FALSE(top->ValueExists("x"));
  EXPECT_FALSE(top->DeleteValue("x"));
  EXPECT_EQ(top->LastError(), RegistryError::NotFound);
  // The default value is listed under its empty name.
  EXPECT_EQ(top->GetValueNames(), std::vector<std::string>{""});

  EXPECT_TRUE(top->HasSubKeys());
  EXPECT_TRUE(top->DeleteKey("a"));
  EXPECT_EQ(top->GetKeyNames(), std::vector<std::string>{"Keep"});
  for (const char* gone : {"Del\\A", "Del\\A\\B", "Del\\A\\B\\C", "Del\\A\\B2"})
    EXPECT_FALSE(RegistryKey::KeyExists(kUser, gone)) << gone;
  // A handle to a deleted key fails from then on, also once the path exists again.
  std::string v;
  EXPECT_FALSE(deep->ReadString("v", v));
  EXPECT_EQ(deep->LastError(), RegistryError::NotFound);
  // The path exists again but the key is a new one. The old handle belongs to the deleted key, so
  // it may neither read from the new key nor write into it.
  auto recreated = RegistryKey::Create(kUser, "Del\\A\\B\\C");
  ASSERT_TRUE(recreated);
  EXPECT_FALSE(recreated->ValueExists("v"));
  EXPECT_FALSE(deep->WriteString("v", "2"));
  EXPECT_EQ(deep->LastError(), RegistryError::NotFound);
  EXPECT_FALSE(recreated->ValueExists("v"));

  RegistryStatus st;
  EXPECT_FALSE(RegistryKey::DeleteKey(kUser, "Del\\Nothing", &st));
  EXPECT_EQ(st.error, RegistryError::NotFound);
  // A path made of separators only is the hive's root, which cannot be deleted.
  EXPECT_FALSE(RegistryKey::DeleteKey(kUser, "\\", &st));
  EXPECT_EQ(st.error, RegistryError::InvalidArgument);
  EXPECT_FALSE(top->DeleteKey(""));
  EXPECT_EQ(top->LastError(), RegistryError::InvalidArgument);
  // top is still open here; an open handle does not keep its key from being deleted.
  EXPECT_TRUE(RegistryKey::DeleteKey(kUser, "DEL", &st)) << st.message;
  EXPECT_FALSE(RegistryKey::KeyExists(kUser, "Del\\Keep"));
  EXPECT_TRUE(RegistryKey::Open(kUser, "")->GetKeyNames().empty());
}

TEST(RegistryKeys, HivesAreSeparateFilesAtTheirFolders) {
  // The same path and name in both hives with different data, so reading the wrong file would
  // show.
  ASSERT_TRUE(RegistryKey::Create(kMachine, "Software\\Velmora\\Kerndale")->WriteString("VaultPath", "/machine"));
  ASSERT_TRUE(RegistryKey::Create(kUser, "Software\\Velmora\\Kerndale")->WriteString("VaultPath", "/user"));
  std::string m, u;
  EXPECT_TRUE(RegistryKey::Open(kMachine, "Software\\Velmora\\Kerndale")->ReadString("VaultPath", m));
  EXPECT_TRUE(RegistryKey::Open(kUser, "Software\\Velmora\\Kerndale")->ReadString("VaultPath", u));
  EXPECT_EQ(m, "/machine");
  EXPECT_EQ(u, "/user");
  EXPECT_EQ(RegistryHivePath(kMachine), FolderPath(Folder::MachineConfig) / "registry.db");
  EXPECT_EQ(RegistryHivePath(kUser), FolderPath(Folder::UserConfig) / "registry.db");
  EXPECT_TRUE(fs::is_regular_file(RegistryHivePath(kMachine)));
  EXPECT_TRUE(fs::is_regular_file(RegistryHivePath(kUser)));
}

// Tests both sides of each limit: 255 and 256 for a key name, 16383 and 16384 for a value name.
// The accepted path is 260 characters long, so the key limit applies to one name and not to the
// whole path.
TEST(RegistryKeys, OverlongNamesAreRefused) {
  auto key = RegistryKey::Create(kUser, "Long");
  ASSERT_TRUE(key);
  RegistryStatus st;
  EXPECT_FALSE(RegistryKey::Create(kUser, "Long\\" + std::string(256, 'k'), &st));
  EXPECT_EQ(st.error, RegistryError::InvalidArgument);
  EXPECT_TRUE(RegistryKey::Create(kUser, "Long\\" + std::string(255, 'k'), &st)) << st.message;
  EXPECT_FALSE(key->WriteString(std::string(16384, 'v'), "x"));
  EXPECT_EQ(key->LastError(), RegistryError::InvalidArgument);
  EXPECT_TRUE(key->WriteString(std::string(16383, 'v'), "x"));
}

// The threads also race to create the key itself. Each value name holds the thread and the
// counter, such as "t2_17", so 4 × 100 writes must leave exactly 400 names; a smaller number means
// that a write was lost although it reported success.
TEST(RegistryKeys, ThreadsWritingThroughTheirOwnHandlesLoseNothing) {
  constexpr int kThreads = 4, kWrites = 100;
  std::vector<std::thread> threads;
  // Counted here and checked after the join, which keeps the assertions on the main thread. A
  // thread without a key counts each of its writes as failed.
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &failures] {
      auto key = RegistryKey::Create(kUser, "Threads");
      for (int i = 0; i < kWrites; ++i)
        if (!key || !key->WriteInteger("t" + std::to_string(t) + "_" + std::to_string(i), i)) ++failures;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(RegistryKey::Open(kUser, "Threads")->GetValueNames().size(), size_t(kThreads * kWrites));
}

// ----- the hive file --------------------------------------------------------------------------

TEST(RegistryHiveFile, AFileThatIsNoHiveIsRefusedAndLeftUntouched) {
  const fs::path hive = RegistryHivePath(kMachine);
  // Another program's SQLite database at the hive's place.
  const fs::path foreign = vm::testing::TestRoot() / "foreign.db";
  {
    // Made by SQLite itself, so the file is a sound database that merely lacks what a hive
    // contains; a check for damage alone would let it through.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  std::string garbage(8192, '\0');
  // A fixed pattern, starting 7, 138, 13, gives the same garbage in every run.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  // The third entry begins with SQLite's real 16-byte header, its NUL included, and so gets past a
  // check of the first bytes only.
  const std::vector<std::pair<const char*, std::string>> files = {
      {"garbage", garbage},
      {"text", "registry\nvalues\n"},
      {"SQLite header, damaged body", std::string("SQLite format 3\0", 16) + garbage},
      {"foreign database", ReadWholeFile(foreign)},
  };
  for (const auto& [what, content] : files) {
    WriteFile(hive, content);
    RegistryStatus st;
    EXPECT_FALSE(RegistryKey::Open(kMachine, "Software", RegistryAccess::Read, false, RegistryView::Default, &st)) << what;
    EXPECT_EQ(st.error, RegistryError::BadHive) << what << ": " << st.message;
    // The message has to name the file, since that is what the user must move out of the way.
    EXPECT_NE(st.message.find(hive.string()), std::string::npos) << st.message;
    EXPECT_FALSE(RegistryKey::Create(kMachine, "Software", &st)) << what;
    EXPECT_EQ(st.error, RegistryError::BadHive) << what;
    EXPECT_FALSE(RegistryKey::KeyExists(kMachine, "Software"));
    EXPECT_FALSE(RegistryWatch::Open(kMachine, "", false, kRegNotifyAll, &st));
    EXPECT_FALSE(RegistryKey::DeleteKey(kMachine, "Software", &st));
    EXPECT_EQ(ReadWholeFile(hive), content) << what;
    // Refusing the file must not leave a write-ahead log beside it either.
    EXPECT_FALSE(fs::exists(hive.string() + "-wal")) << what;
  }
  // A foreign database opened from another process meets the same refusal.
  auto [rc, line] = RunPeer({"open", "machine", "", "read"});
  EXPECT_EQ(rc, 3);
  EXPECT_EQ(line, "bad hive");
  // Once the file is out of the way the hive works again.
  fs::remove(hive);
  EXPECT_TRUE(RegistryKey::Create(kMachine, "Software"));
}

TEST(RegistryHiveFile, AnEmptyFileBecomesAHive) {
  // Unlike the files of the test before, one of length zero holds nothing to protect. SQLite also
  // takes it for an empty database.
  WriteFile(RegistryHivePath(kUser), "");
  EXPECT_TRUE(RegistryKey::Open(kUser, ""));
  EXPECT_FALSE(RegistryKey::KeyExists(kUser, "A"));
  auto key = RegistryKey::Create(kUser, "A");
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->WriteString("x", "y"));
}

TEST(RegistryHiveFile, WritingNeedsWritePermissionOnTheFile) {
  ASSERT_TRUE(RegistryKey::Create(kMachine, "Software\\Velmora\\Kerndale")->WriteString("DataPath", "/data"));
  const fs::path hive = RegistryHivePath(kMachine);
  // Takes away the write permission from everyone, the owner included.
  fs::permissions(hive, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // An ordinary user meets the refusal in this very process and the test ends there. File
  // permissions do not stop the superuser, so that case continues with a peer that gives up its
  // rights.
  if (geteuid() != 0) {
    RegistryStatus st;
    EXPECT_FALSE(RegistryKey::Open(kMachine, "Software\\Velmora\\Kerndale", RegistryAccess::ReadWrite, false,
                                   RegistryView::Default, &st));
    EXPECT_EQ(st.error, RegistryError::AccessDenied);
    EXPECT_FALSE(RegistryKey::Create(kMachine, "Software\\Other", &st));
    EXPECT_EQ(st.error, RegistryError::AccessDenied);
    return;
  }
  // The superuser may write anything: an ordinary user (the peer after dropping its rights) must
  // read the hive but not write it. It needs to reach the hive's folder for that.
  for (fs::path p = hive.parent_path();; p = p.parent_path()) {
    fs::permissions(p, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    if (p == vm::testing::TestRoot() || p == p.parent_path()) break;
  }
  // SQLite keeps these files beside a database in write-ahead mode and a reader needs them as
  // well. They may be missing at this point, hence the check.
  for (const char* suffix : {"-wal", "-shm"})
    if (fs::exists(hive.string() + suffix))
      fs::permissions(hive.string() + suffix, fs::perms::others_read, fs::perm_options::add);
  EXPECT_EQ(RunPeer({"--as-nobody", "open", "machine", "Software\\Velmora\\Kerndale", "write"}),
            std::make_pair(3, std::string("access denied")));
  EXPECT_EQ(RunPeer({"--as-nobody", "get", "machine", "Software\\Velmora\\Kerndale", "DataPath", "sz"}),
            std::make_pair(0, HexCompact("/data")));
  EXPECT_EQ(RunPeer({"--as-nobody", "set", "machine", "Software\\Velmora\\Kerndale", "DataPath", "sz", HexCompact("/x")}).first, 3);
  std::string v;
  // Reads the value back with full rights, to show that the refused write changed nothing.
  EXPECT_TRUE(RegistryKey::Open(kMachine, "Software\\Velmora\\Kerndale")->ReadString("DataPath", v));
  EXPECT_EQ(v, "/data");
}

// ----- across processes -----------------------------------------------------------------------

TEST(RegistryAcrossProcesses, EveryTypeRoundTripsBothWays) {
  for (RegistryHive hive : {kUser, kMachine}) {
    SCOPED_TRACE(HiveArg(hive));
    // This process writes, the peer reads.
    auto key = RegistryKey::Create(hive, "Software\\Velmora\\Out");
    ASSERT_TRUE(key);
    for (const auto& s : Samples()) ASSERT_TRUE(WriteSample(*key, s)) << s.name;
    // The peer gets the path in lower case with forward slashes, so the matching of names is
    // tested across processes too. The exit code is compared along with the text because an empty
    // value prints an empty line, which looks the same as no output.
    for (const auto& s : Samples())
      EXPECT_EQ(RunPeer({"get", HiveArg(hive), "software/velmora/out", s.name, s.type}), std::make_pair(0, s.encoded))
          << s.name;
    // The peer writes, this process reads (through a handle opened before the writes).
    auto in = RegistryKey::Create(hive, "Software\\Velmora\\In");
    ASSERT_TRUE(in);
    for (const auto& s : Samples())
      ASSERT_EQ(RunPeer({"set", HiveArg(hive), "Software\\Velmora\\In", s.name, s.type, s.encoded}).first, 0) << s.name;
    for (const auto& s : Samples()) EXPECT_EQ(ReadSample(*in, s), s.encoded) << s.name;
  }
  // A wrong-type read in the peer fails cleanly.
  EXPECT_EQ(RunPeer({"get", "user", "Software\\Velmora\\In", "Dword", "sz"}).first, 3);
  EXPECT_EQ(RunPeer({"get", "user", "Software\\Velmora\\In", "Missing", "dword"}).first, 3);
}

TEST(RegistryAcrossProcesses, AnotherProcessesWriteWakesAWatch) {
  ASSERT_TRUE(RegistryKey::Create(kMachine, "Software\\Watched\\Sub"));
  auto own = RegistryWatch::Open(kMachine, "Software\\Watched", false);
  auto tree = RegistryWatch::Open(kMachine, "software\\watched", true);
  ASSERT_TRUE(own && tree);

  ASSERT_EQ(RunPeer({"set", "machine", "Software\\Watched\\Sub", "v", "dword", "1"}).first, 0);
  // Waiting for the tree watch first proves that the change has arrived. After that, the silence
  // of the other watch means it ignored the change, not that it was asked too early.
  EXPECT_TRUE(tree->Wait(kLongWaitMs));
  EXPECT_FALSE(own->Wait(1500));  // a change below the key is not the key's own

  ASSERT_EQ(RunPeer({"set", "machine", "Software\\Watched", "v", "dword", "1"}).first, 0);
  EXPECT_TRUE(own->Wait(kLongWaitMs));
  EXPECT_TRUE(tree->Wait(kLongWaitMs));
  // Each change is reported once.
  EXPECT_FALSE(own->Changed());
  EXPECT_FALSE(tree->Changed());

  // The other way round: the peer watches, this process writes.
  Peer peer({"wait", "user", "", "1", std::to_string(kLongWaitMs)});
  ASSERT_TRUE(RegistryKey::Open(kUser, ""));  // the user hive has no file yet: the peer watches its root
  // Writing before "ready" could put the change ahead of the peer's watch, which would then wait
  // for something already past.
  EXPECT_EQ(peer.ReadLine(), "ready");
  ASSERT_TRUE(RegistryKey::Create(kUser, "Software\\Velmora\\Typara")->WriteString("SafeMode", "1"));
  EXPECT_EQ(peer.ReadLine(), "changed");
  EXPECT_EQ(peer.Wait(), 0);
}

TEST(RegistryAcrossProcesses, ConcurrentWritersLoseNothing) {
  constexpr int kPeers = 4, kWrites = 200;
  const std::string path = "Software\\Velmora\\Concurrent";
  std::vector<std::unique_ptr<Peer>> peers;
  for (int p = 0; p < kPeers; ++p)
    peers.push_back(std::make_unique<Peer>(std::vector<std::string>{"writes", "user", path, std::to_string(p), std::to_string(kWrites)}));
  for (auto& p : peers) {
    // The peers run at the same time although they are read in turn; each prints one short line,
    // which fits in its pipe. The limit is longer than usual because the writers hold each other
    // up.
    EXPECT_EQ(p->ReadLine(120000), "failures 0");
    EXPECT_EQ(p->Wait(), 0);
  }
  auto key = RegistryKey::Open(kUser, path);
  ASSERT_TRUE(key);
  auto names = key->GetValueNames();
  // Four peers with 200 names of their own make 800, and the value "shared" that they write in
  // common is one more.
  EXPECT_EQ(names.size(), size_t(kPeers * kWrites + 1));
  for (int p = 0; p < kPeers; ++p) {
    for (int i = 0; i < kWrites; ++i) {
      const std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
      std::string v;
      ASSERT_TRUE(key->ReadString(name, v)) << name;
      // The peer stores the name and seven times the counter, so "p2_5" must hold "p2_5=35". This
      // catches values that ended up under the wrong name.
      EXPECT_EQ(v, name + "=" + std::to_string(i * 7));
    }
    auto sub = key->OpenSubKey("sub" + std::to_string(p));
    ASSERT_TRUE(sub);
    // A peer makes a subkey when its counter is 0, 20, 40 and so on to 180, which is ten. The
    // division gives that number only while kWrites is a multiple of 20.
    EXPECT_EQ(sub->GetKeyNames().size(), size_t(kWrites / 20));
  }
  uint32_t last = 0;
  EXPECT_TRUE(key->ReadInteger("shared", last));
  // Each peer counts upwards and ends by writing 199, so 199 remains whichever of them finishes
  // last.
  EXPECT_EQ(last, uint32_t(kWrites - 1));
}

TEST(RegistryAcrossProcesses, AProcessCrashSafeWriteOutlivesTheKillOfItsWriter) {
  const std::string path = "Software\\Velmora\\Typara\\Load";
  const std::string name = "2026-12-18 13:00:00 4711 12345 2";
  auto key = RegistryKey::Create(kUser, path);
  ASSERT_TRUE(key);
  auto watch = RegistryWatch::Open(kUser, path, false);
  ASSERT_TRUE(watch);
  {
    Peer writer({"crumb", "user", path, name, HexCompact("DejaVu Sans 17")});
    // The peer prints this after its write has returned and then only sleeps, so the kill cannot
    // fall into the middle of the write.
    ASSERT_EQ(writer.ReadLine(), "written");
  }  // the writer is killed with SIGKILL here, before it could close the hive
  EXPECT_TRUE(watch->Wait(kLongWaitMs));
  // A new process has nothing from the killed one to fall back on, so the value must be in the
  // hive's files.
  EXPECT_EQ(RunPeer({"get", "user", path, name, "sz"}), std::make_pair(0, HexCompact("DejaVu Sans 17")));
  std::string v;
  EXPECT_TRUE(key->ReadString(name, v));
  EXPECT_EQ(v, "DejaVu Sans 17");

  // Deleting through such a key is seen as well, and the key's default writes follow as before.
  key->SetDurability(RegistryDurability::ProcessCrash);
  ASSERT_TRUE(key->DeleteValue(name));
  EXPECT_FALSE(key->DeleteValue(name));
  EXPECT_EQ(key->LastError(), RegistryError::NotFound);
  EXPECT_TRUE(watch->Wait(kLongWaitMs));
  EXPECT_EQ(RunPeer({"get", "user", path, name, "sz"}).first, 3);
  key->SetDurability(RegistryDurability::PowerLoss);
  ASSERT_TRUE(key->WriteString("Other", "x"));
  EXPECT_EQ(RunPeer({"get", "user", path, "Other", "sz"}), std::make_pair(0, HexCompact("x")));
}

TEST(RegistryKeys, ApplyTextsChangesSeveralValuesInOneTransaction) {
  auto key = RegistryKey::Create(kUser, "Software\\Velmora\\Batch");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteString("Old", "1"));
  auto watch = RegistryWatch::Open(kUser, "Software\\Velmora\\Batch", false, kRegNotifyValue);
  ASSERT_TRUE(watch);
  // Applied in order, where no text means delete. "old" removes "Old" whatever the case, deleting
  // "Missing" is no error, the second "A" replaces the first, and "B" is written and deleted
  // again. Only "A" with "again" is left.
  const std::vector<RegistryTextChange> changes = {
      {"A", "first"}, {"old", std::nullopt}, {"Missing", std::nullopt}, {"B", "second"}, {"A", "again"}, {"B", std::nullopt}};
  ASSERT_TRUE(key->ApplyTexts(changes)) << key->LastStatus().message;
  EXPECT_EQ(key->GetValueNames(), std::vector<std::string>{"A"});
  EXPECT_EQ(RunPeer({"get", "user", "Software\\Velmora\\Batch", "A", "sz"}), std::make_pair(0, HexCompact("again")));
  EXPECT_TRUE(watch->Wait(kLongWaitMs));
  EXPECT_FALSE(watch->Changed());  // one transaction, one change

  // A bad name refuses the whole batch, and so does a key opened for reading.
  const std::vector<RegistryTextChange> bad = {{"C", "x"}, {std::string(20000, 'n'), "y"}};
  EXPECT_FALSE(key->ApplyTexts(bad));
  EXPECT_EQ(key->LastError(), RegistryError::InvalidArgument);
  auto reader = RegistryKey::Open(kUser, "Software\\Velmora\\Batch");
  EXPECT_FALSE(reader->ApplyTexts(changes));
  EXPECT_EQ(reader->LastError(), RegistryError::AccessDenied);
  EXPECT_EQ(key->GetValueNames(), std::vector<std::string>{"A"});
}

// ----- watches --------------------------------------------------------------------------------

TEST(RegistryWatches, FilterRecursionAndDeletion) {
  auto key = RegistryKey::Create(kUser, "W\\Key");
  ASSERT_TRUE(key);
  // Four watches on the same events: values of the key alone, names below the key alone, values in
  // the whole tree, and kinds of change that the writes here do not cause.
  auto values = RegistryWatch::Open(kUser, "W\\Key", false, kRegNotifyValue);
  auto names = RegistryWatch::Open(kUser, "W\\Key", false, kRegNotifyName);
  auto treeValues = RegistryWatch::Open(kUser, "W", true, kRegNotifyValue);
  auto nothing = RegistryWatch::Open(kUser, "W\\Key", true, kRegNotifyAttributes | kRegNotifySecurity);
  ASSERT_TRUE(values && names && treeValues && nothing);
  // Opening a watch is not itself a change; what happened before it is not reported.
  EXPECT_FALSE(values->Changed());

  auto sub = key->OpenSubKey("Child", RegistryAccess::ReadWrite, true);
  ASSERT_TRUE(sub);
  EXPECT_FALSE(values->Changed());
  // Asking also uses up the report, which is why the value writes further down must leave this
  // watch quiet.
  EXPECT_TRUE(names->Changed());
  EXPECT_FALSE(treeValues->Changed());

  ASSERT_TRUE(sub->WriteString("x", "1"));
  EXPECT_FALSE(values->Changed());
  EXPECT_TRUE(treeValues->Changed());

  ASSERT_TRUE(key->WriteString("x", "1"));
  ASSERT_TRUE(key->WriteString("y", "2"));
  EXPECT_TRUE(values->Changed());  // two writes, one report
  EXPECT_FALSE(values->Changed());
  EXPECT_FALSE(names->Changed());
  ASSERT_TRUE(key->DeleteValue("x"));
  EXPECT_TRUE(values->Wait(kLongWaitMs));
  // Covers the two writes and the deletion since this watch was last asked, reported together.
  EXPECT_TRUE(treeValues->Changed());
  EXPECT_FALSE(nothing->Changed());

  // Deleting the watched key is reported once, whatever the filter.
  ASSERT_TRUE(RegistryKey::DeleteKey(kUser, "W\\Key"));
  EXPECT_TRUE(values->Changed());
  EXPECT_FALSE(values->Changed());
  EXPECT_TRUE(names->Changed());
  // The filter of this watch let none of the earlier changes through, yet the loss of its key is
  // reported.
  EXPECT_TRUE(nothing->Changed());
  EXPECT_FALSE(nothing->Changed());
}

TEST(RegistryWatches, CancelEndsAWaitFromAnotherThread) {
  ASSERT_TRUE(RegistryKey::Create(kUser, "C"));
  auto watch = RegistryWatch::Open(kUser, "C", true);
  ASSERT_TRUE(watch);
  // A Cancel before the wait is kept for it.
  watch->Cancel();
  // If the early Cancel were lost, this wait would last the full 30 seconds.
  EXPECT_FALSE(watch->Wait(kLongWaitMs));

  const auto start = std::chrono::steady_clock::now();
  std::thread canceller([&] {
    // The pause gives the main thread time to enter its wait. Should the Cancel still come first,
    // it is kept as above and the result is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    watch->Cancel();
  });
  // Without a time limit, only the Cancel can end this wait.
  EXPECT_FALSE(watch->Wait(-1));
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLongWaitMs));

  // A change made while the watch was not waiting is still reported.
  ASSERT_TRUE(RegistryKey::Open(kUser, "C", RegistryAccess::ReadWrite)->WriteInteger("v", 1));
  // A time-out of 0 asks without blocking; the first call takes the report, so the second finds
  // none.
  EXPECT_TRUE(watch->Wait(0));
  EXPECT_FALSE(watch->Wait(0));
}

TEST(RegistryWatches, WaitAnyReportsTheChangedWatchOrTheWakeUp) {
  ASSERT_TRUE(RegistryKey::Create(kUser, "Any\\A"));
  ASSERT_TRUE(RegistryKey::Create(kUser, "Any\\B"));
  auto a = RegistryWatch::Open(kUser, "Any\\A", false);
  auto b = RegistryWatch::Open(kUser, "Any\\B", false);
  ASSERT_TRUE(a && b);
  // The position in this array is what WaitAny returns: 0 for a, 1 for b, and 2, the number of
  // watches, for the wake event.
  RegistryWatch* both[] = {a.get(), b.get()};
  RegistryWakeEvent wake;

  // Nothing has happened yet, so this runs into its 100 ms limit and returns -1.
  EXPECT_EQ(RegistryWatch::WaitAny(both, 100, &wake), -1);
  std::thread writer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RegistryKey::Open(kUser, "Any\\B", RegistryAccess::ReadWrite)->WriteString("x", "1");
  });
  EXPECT_EQ(RegistryWatch::WaitAny(both, kLongWaitMs, &wake), 1);
  writer.join();
  // WaitAny has already taken the report of the watch it returned.
  EXPECT_FALSE(b->Changed());

  wake.Signal();
  EXPECT_EQ(RegistryWatch::WaitAny(both, kLongWaitMs, &wake), 2);
  // WaitAny leaves the event signalled. Consume tells whether it was and clears it, so a caller
  // that skips this would be woken again by the same signal.
  EXPECT_TRUE(wake.Consume());
  EXPECT_FALSE(wake.Consume());
  a->Cancel();
  // Cancelling one of the watches ends the common wait with the same -1 as a time-out.
  EXPECT_EQ(RegistryWatch::WaitAny(both, kLongWaitMs, &wake), -1);
}

}  // namespace
}  // namespace vm::platform
