// Writes one text value into the machine hive under VELMORA_ROOT (inherited from the test), as
// another process would, for the registry change notifier tests.
//
//   common_registry_writer KEY NAME VALUE
//
// Exit codes: 0 written, 2 usage, 3 registry failure.
#include <cstdio>

#include "platform/registry.h"

using namespace vm::platform;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s KEY NAME VALUE\n", argv[0]);
    return 2;
  }
  RegistryStatus status;
  auto key = RegistryKey::Create(RegistryHive::LocalMachine, argv[1], &status);
  if (!key || !key->WriteString(argv[2], argv[3])) {
    std::fprintf(stderr, "failed: %s\n", key ? key->LastStatus().message.c_str() : status.message.c_str());
    return 3;
  }
  return 0;
}
