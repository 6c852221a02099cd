// Stores a batch of resources in the vault of the root named by VELMORA_ROOT and prints
// "done <vault id> <n>" after each store has been reported done, so that a test can kill it at
// any moment and check that every reported entry survived. Usage: service_vault_writer COUNT
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "service/db/sqlite3/api/loader.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/main.h"
#include "service/kerndale/resourcevault.h"
#include "service/tests/vaultpayload.h"

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100;
  try {
    if (!vm::TSQLite3ModuleLoader::LoadLibrary(vm::TSQLite3ModuleLoader::kSystemLibrary)) return 2;
    vm::TResourceVaultOptions options;
    options.VaultFolder = vm::VaultFolder();
    options.NewConnection = [](const std::string& aName) { return vm::TVaultDBMgr::NewConnection(aName); };
    options.ReserveSize = 64 * 1024;
    options.GrowSize = 32 * 1024;
    options.RollOverSize = 128 * 1024;
    options.FreeDiskSpace = [](const std::string&, uint64_t& aFree) {
      aFree = uint64_t(1) << 40;
      return true;
    };
    vm::TKerndaleInstance instance;  // the service the vault belongs to; it does not run
    vm::TResourceVault vault(instance, options);
    vault.Start();
    for (int n = 0; n < count; ++n) {
      const auto a = vm::vaulttest::Payload(n, 0);
      const auto b = vm::vaulttest::Payload(n, 1);
      const bool pair = n % 2 == 1;
      const int32_t id = vault.AddResource(a.data(), pair ? b.data() : nullptr, a.size(), pair ? b.size() : 0);
      std::printf("done %d %d\n", id, n);
      std::fflush(stdout);
    }
    vault.Stop();
  } catch (const std::exception& e) {
    std::printf("error %s\n", e.what());
    return 1;
  }
  return 0;
}
