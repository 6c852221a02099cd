// The other process of the registry tests. It works on the hives under VELMORA_ROOT, which it
// inherits from the test.
//
//   registry_peer [--as-nobody] COMMAND ...
//     set HIVE PATH NAME TYPE VALUE      write a value (creating the key); VALUE encoded as below
//     get HIVE PATH NAME TYPE            print the value, encoded
//     writes HIVE PATH ID COUNT          COUNT separate writes of "p<ID>_<i>" and of a subkey
//     wait HIVE PATH RECURSIVE TIMEOUT   watch the key; print "ready", then "changed" or "timeout"
//     open HIVE PATH read|write          open the existing key; print "ok" or the error's name
//     crumb HIVE PATH NAME TEXT          write a text value durable against a process crash only,
//                                        print "written", then wait to be killed
//
// HIVE is "machine" or "user"; TYPE is sz, expand, dword, qword, binary or multi. Encoded values:
// texts and bytes as lower-case hex, integers in decimal, lists as "N:" and the hex texts joined
// by ",". Exit codes: 0 success ("changed" for wait), 1 time-out, 2 usage, 3 registry failure.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/testsupport/files.h"

using namespace vm::platform;

namespace {

using vm::testing::FromHex;
using vm::testing::HexCompact;

std::vector<std::string> SplitList(std::string_view aEncoded) {
  std::vector<std::string> out;
  size_t colon = aEncoded.find(':');
  size_t n = std::stoul(std::string(aEncoded.substr(0, colon)));
  std::string_view rest = aEncoded.substr(colon + 1);
  for (size_t i = 0; i < n; ++i) {
    size_t comma = rest.find(',');
    out.push_back(FromHex(rest.substr(0, comma)));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return out;
}

std::string JoinList(const std::vector<std::string>& aList) {
  std::string out = std::to_string(aList.size()) + ":";
  for (size_t i = 0; i < aList.size(); ++i) out += (i ? "," : "") + HexCompact(aList[i]);
  return out;
}

int Failed(const RegistryStatus& aStatus) {
  std::fprintf(stderr, "registry_peer: %s (%s)\n", aStatus.message.c_str(),
               std::string(RegistryErrorName(aStatus.error)).c_str());
  return 3;
}

bool ParseHive(const std::string& aText, RegistryHive& aHive) {
  if (aText == "machine") aHive = RegistryHive::LocalMachine;
  else if (aText == "user") aHive = RegistryHive::CurrentUser;
  else return false;
  return true;
}

int Set(RegistryHive aHive, const std::string& aPath, const std::string& aName, const std::string& aType,
        const std::string& aValue) {
  RegistryStatus st;
  auto key = RegistryKey::Create(aHive, aPath, &st);
  if (!key) return Failed(st);
  bool ok;
  if (aType == "sz") ok = key->WriteString(aName, FromHex(aValue));
  else if (aType == "expand") ok = key->WriteExpandString(aName, FromHex(aValue));
  else if (aType == "dword") ok = key->WriteInteger(aName, static_cast<uint32_t>(std::stoul(aValue)));
  else if (aType == "qword") ok = key->WriteInt64(aName, std::stoull(aValue));
  else if (aType == "binary") {
    std::string b = FromHex(aValue);
    ok = key->WriteBinary(aName, std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
  } else if (aType == "multi") ok = key->WriteMultiString(aName, SplitList(aValue));
  else return 2;
  return ok ? 0 : Failed(key->LastStatus());
}

int Get(RegistryHive aHive, const std::string& aPath, const std::string& aName, const std::string& aType) {
  RegistryStatus st;
  auto key = RegistryKey::Open(aHive, aPath, RegistryAccess::Read, false, RegistryView::Default, &st);
  if (!key) return Failed(st);
  std::string out;
  bool ok;
  if (aType == "sz" || aType == "expand") {
    // Both unexpanded: the test compares what was stored.
    std::string s;
    ok = key->ReadString(aName, s);
    out = HexCompact(s);
  } else if (aType == "dword") {
    uint32_t v = 0;
    ok = key->ReadInteger(aName, v);
    out = std::to_string(v);
  } else if (aType == "qword") {
    uint64_t v = 0;
    ok = key->ReadInt64(aName, v);
    out = std::to_string(v);
  } else if (aType == "binary") {
    std::vector<uint8_t> b;
    ok = key->ReadBinary(aName, b);
    out = HexCompact(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  } else if (aType == "multi") {
    std::vector<std::string> l;
    ok = key->ReadMultiString(aName, l);
    out = JoinList(l);
  } else {
    return 2;
  }
  if (!ok) return Failed(key->LastStatus());
  if (aType == "sz" || aType == "expand") {
    const bool expand = key->ValueType(aName) == RegistryValueType::ExpandString;
    if (expand != (aType == "expand")) {
      std::fprintf(stderr, "registry_peer: value has the other text type\n");
      return 3;
    }
  }
  std::printf("%s\n", out.c_str());
  return 0;
}

int Writes(RegistryHive aHive, const std::string& aPath, const std::string& aId, int aCount) {
  int failures = 0;
  for (int i = 0; i < aCount; ++i) {
    // A fresh open per write, as separate programs would do it.
    RegistryStatus st;
    auto key = RegistryKey::Create(aHive, aPath, &st);
    if (!key) {
      Failed(st);
      ++failures;
      continue;
    }
    const std::string name = "p" + aId + "_" + std::to_string(i);
    if (!key->WriteString(name, name + "=" + std::to_string(i * 7))) {
      Failed(key->LastStatus());
      ++failures;
    }
    if (!key->WriteInteger("shared", static_cast<uint32_t>(i))) {
      Failed(key->LastStatus());
      ++failures;
    }
    if (i % 20 == 0 && !key->OpenSubKey("sub" + aId + "\\n" + std::to_string(i), RegistryAccess::ReadWrite, true)) {
      Failed(key->LastStatus());
      ++failures;
    }
  }
  std::printf("failures %d\n", failures);
  return failures == 0 ? 0 : 3;
}

int Wait(RegistryHive aHive, const std::string& aPath, bool aRecursive, int aTimeoutMs) {
  RegistryStatus st;
  auto watch = RegistryWatch::Open(aHive, aPath, aRecursive, kRegNotifyAll, &st);
  if (!watch) return Failed(st);
  std::printf("ready\n");
  std::fflush(stdout);
  const bool changed = watch->Wait(aTimeoutMs);
  std::printf("%s\n", changed ? "changed" : "timeout");
  return changed ? 0 : 1;
}

int Crumb(RegistryHive aHive, const std::string& aPath, const std::string& aName, const std::string& aText) {
  RegistryStatus st;
  auto key = RegistryKey::Create(aHive, aPath, &st);
  if (!key) return Failed(st);
  key->SetDurability(RegistryDurability::ProcessCrash);
  if (!key->WriteString(aName, FromHex(aText))) return Failed(key->LastStatus());
  std::printf("written\n");
  std::fflush(stdout);
  for (;;) pause();
}

int OpenKey(RegistryHive aHive, const std::string& aPath, const std::string& aMode) {
  RegistryStatus st;
  auto key = RegistryKey::Open(aHive, aPath, aMode == "write" ? RegistryAccess::ReadWrite : RegistryAccess::Read,
                               false, RegistryView::Default, &st);
  std::printf("%s\n", key ? "ok" : std::string(RegistryErrorName(st.error)).c_str());
  return key ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--as-nobody") {
    // The test runs as the superuser, who may write anything: become an ordinary user.
    if (setgid(65534) != 0 || setuid(65534) != 0) {
      std::perror("registry_peer: cannot become nobody");
      return 2;
    }
    args.erase(args.begin());
  }
  RegistryHive hive;
  if (args.size() < 3 || !ParseHive(args[1], hive)) return 2;
  const std::string& cmd = args[0];
  try {
    if (cmd == "set" && args.size() == 6) return Set(hive, args[2], args[3], args[4], args[5]);
    if (cmd == "get" && args.size() == 5) return Get(hive, args[2], args[3], args[4]);
    if (cmd == "writes" && args.size() == 5) return Writes(hive, args[2], args[3], std::stoi(args[4]));
    if (cmd == "wait" && args.size() == 5) return Wait(hive, args[2], args[3] == "1", std::stoi(args[4]));
    if (cmd == "crumb" && args.size() == 5) return Crumb(hive, args[2], args[3], args[4]);
    if (cmd == "open" && args.size() == 4) return OpenKey(hive, args[2], args[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "registry_peer: %s\n", e.what());
  }
  return 2;
}
