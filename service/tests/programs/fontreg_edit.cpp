// Edits the system's font registration from a process of its own, as another program would:
//   fontreg_edit set NAME DATA       writes a String value of the machine's fonts key
//   fontreg_edit delete NAME         deletes it
// The hive is the one under VELMORA_ROOT. Exit code 0 on success.
#include <cstdio>
#include <string>

#include "platform/fontregistration.h"
#include "platform/registry.h"

int main(int argc, char** argv) {
  using namespace vm::platform;
  if (argc < 3) return 2;
  const std::string verb = argv[1];
  auto key = RegistryKey::Create(RegistryHive::LocalMachine, kFontsKeyPath);
  if (!key) return 1;
  bool ok = false;
  if (verb == "set" && argc == 4) ok = key->WriteString(argv[2], argv[3]);
  else if (verb == "delete" && argc == 3) ok = key->DeleteValue(argv[2]);
  if (!ok) std::fprintf(stderr, "%s\n", key->LastStatus().message.c_str());
  return ok ? 0 : 1;
}
