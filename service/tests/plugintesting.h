#pragma once
// Shared by the plug-in tests: a signing key made by openssl and named in the machine registry,
// fake installers and uninstallers (shell scripts) signed with it, their SHA-256 digests computed
// by sha256sum, and a fake host application registered in the machine registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/registry.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/pluginmanager/installer.h"

namespace vm::plugintest {

namespace fs = std::filesystem;

inline constexpr const char* kHostKey = "Software\\Velmora Test Host\\App";

inline std::string Shell(const std::string& aCommand) {
  int status = -1;
  std::string out = vm::testing::RunCommand(aCommand, &status);
  EXPECT_EQ(status, 0) << aCommand << "\n" << out;
  return out;
}

// A key pair of its own (in aFolder): Private signs, Public is what the service is told.
struct TSigningKey {
  fs::path Private, Public;
  explicit TSigningKey(const fs::path& aFolder, const std::string& aName = "signing") {
    fs::create_directories(aFolder);
    Private = aFolder / (aName + ".key");
    Public = aFolder / (aName + ".pub");
    Shell("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
          vm::testing::ShellQuote(Private.string()) + " 2>&1");
    Shell("openssl pkey -in " + vm::testing::ShellQuote(Private.string()) + " -pubout -out " +
          vm::testing::ShellQuote(Public.string()) + " 2>&1");
  }
  // Writes aFile's signature beside it (aFile + ".sig").
  void Sign(const fs::path& aFile) const {
    Shell("openssl dgst -sha256 -sign " + vm::testing::ShellQuote(Private.string()) + " -out " +
          vm::testing::ShellQuote(aFile.string() + ".sig") + " " + vm::testing::ShellQuote(aFile.string()) + " 2>&1");
  }
};

inline std::string Sha256Sum(const fs::path& aFile) {
  return Shell("sha256sum " + vm::testing::ShellQuote(aFile.string()) + " | cut -c1-64 | tr -d '\\n'");
}

// Names the public key in the machine registry (empty: removes the setting).
inline void SetSigningKey(const std::string& aPublicKey) {
  auto key = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
  ASSERT_TRUE(key);
  if (aPublicKey.empty())
    key->DeleteValue(kPluginSigningKeyValue);
  else
    ASSERT_TRUE(key->WriteString(kPluginSigningKeyValue, aPublicKey));
}

// An executable script at aPath with aBody after its "#!/bin/sh" line.
inline void WriteScript(const fs::path& aPath, const std::string& aBody) {
  fs::create_directories(aPath.parent_path());
  vm::testing::WriteWholeFile(aPath, "#!/bin/sh\n" + aBody);
  fs::permissions(aPath, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// An installer stating aVersion: records its arguments in aLog, writes the plug-in file stating
// the same version into the /DIR= folder, then runs aTail (an exit, a sleep ...).
inline std::string InstallerBody(const std::string& aVersion, const fs::path& aLog, const std::string& aTail) {
  return "# FileVersion: " + aVersion +
         "\n"
         "for a in \"$@\"; do case \"$a\" in /DIR=*) dir=\"${a#/DIR=}\";; esac; done\n"
         "printf '%s\\n' \"$@\" > " +
         vm::testing::ShellQuote(aLog.string()) +
         "\n"
         "mkdir -p \"$dir\" && printf '# FileVersion: " +
         aVersion + "\\n' > \"$dir/fonthandler.plg\"\n" + aTail + "\n";
}

// The metadata of a host application registered under kHostKey (its unnamed value holds the
// program's path); the plug-in goes to "plugins/" beside the program.
inline std::string HostMetaData(const std::string& aKey = kHostKey) {
  return std::string("[reg]\ntype=registry\nkey=HKEY_LOCAL_MACHINE\\") + aKey +
         "\naction=readdefaultvalue\n"
         "[exe]\ntype=module\nfile=%reg.value%\naction=readversion\n"
         "[metainfo]\ntype=info\napp_install_path=%reg.value%\n"
         "plg_install_path=%reg.value.^extractfilepath%plugins/\nplg_install_name=fonthandler.plg\n";
}

// Registers aProgram as the host application (empty: removes the key).
inline void SetHost(const std::string& aProgram) {
  if (aProgram.empty()) {
    platform::RegistryKey::DeleteKey(platform::RegistryHive::LocalMachine, kHostKey);
    return;
  }
  auto key = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kHostKey);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteString("", aProgram));
}

// A program name no other test process uses at the same time.
inline std::string UniqueProgramName(const std::string& aStem) {
  return aStem + std::to_string(std::hash<std::string>{}(vm::testing::TestRoot().string()) % 100000000);
}

}  // namespace vm::plugintest
