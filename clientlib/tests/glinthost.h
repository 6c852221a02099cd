#pragma once
// A host of the client library for the tests: the built libglintcore.so loaded with dlopen and its
// seven exports bound by name, a host callback object that records what the library reports, and
// the real service program of servicehost.h.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <string>
#include <utility>
#include <vector>

#include "clientlib/glintapi/client.h"
#include "clientlib/tests/servicehost.h"
#include "common/hashing/crc32.h"
#include "common/utils/serialization.h"
#include "platform/dynlib.h"
#include "platform/paths.h"
#include "platform/servicemanager.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/wait.h"

namespace vm::glinttest {

// Set once a test has loaded the library.
inline bool gGlintLibraryUsed = false;

struct TGlintLibrary {
  platform::DynLibHandle Handle = nullptr;
  TGetClientInterface GetClientInterface = nullptr;
  TFinalizeLibrary FinalizeLibrary = nullptr;
  TIsServiceInstalled IsServiceInstalled = nullptr;
  TIsServiceRunning IsServiceRunning = nullptr;
  TIsProxyRunning IsProxyRunning = nullptr;
  TIsProxyConnected IsProxyConnected = nullptr;
  TStartProxy StartProxy = nullptr;

  TGlintLibrary() {
    std::string error;
    Handle = platform::LoadDynamicLibrary(VELMORA_GLINTCORE, error);
    EXPECT_TRUE(Handle) << error;
    if (!Handle) return;
    Bind(GetClientInterface, "GetClientInterface");
    Bind(FinalizeLibrary, "FinalizeLibrary");
    Bind(IsServiceInstalled, "IsServiceInstalled");
    Bind(IsServiceRunning, "IsServiceRunning");
    Bind(IsProxyRunning, "IsProxyRunning");
    Bind(IsProxyConnected, "IsProxyConnected");
    Bind(StartProxy, "StartProxy");
  }
  // Threads of its foundation keep the library mapped: a test process loads it once (on first use)
  // and the test environment below finalises it when every test has run (a test may finalise it
  // earlier: its next use starts it again, as a host's next load does).
  static TGlintLibrary& Shared() {
    static TGlintLibrary* lib = new TGlintLibrary();
    gGlintLibraryUsed = true;
    return *lib;
  }
  template <class F>
  void Bind(F& aTarget, const char* aName) {
    aTarget = reinterpret_cast<F>(platform::FindDynamicSymbol(Handle, aName));
    EXPECT_TRUE(aTarget) << aName;
  }
};

// Finalises the library once, after the last test of the process (environments are not
// recreated when the tests are repeated).
class TGlintEnvironment final : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!gGlintLibraryUsed) return;
    TGlintLibrary& lib = TGlintLibrary::Shared();
    if (lib.FinalizeLibrary) lib.FinalizeLibrary();
  }
};
inline ::testing::Environment* const gGlintEnvironment = ::testing::AddGlobalTestEnvironment(new TGlintEnvironment);

// What the library reported to the host, in order.
class TRecordingHost final : public IGlintClient {
 public:
  int32_t QueryInterface(const TGlintGuid&, void** aObject) override {
    if (aObject) *aObject = nullptr;
    return kGlintE_NOINTERFACE;
  }
  int32_t AddRef() override { return ++fRefs; }
  int32_t Release() override { return --fRefs; }
  void IOnConnectFailed(int32_t) override { Add("connectfailed"); }
  void IOnConnected() override { Add("connected"); }
  void IOnReadyToRock() override { Add("ready"); }
  void IOnDisconnected() override { Add("disconnected"); }
  void IOnServiceStarting() override { Add("starting"); }
  void IOnServiceStopping() override { Add("stopping"); }
  void IOnReceiveError(int32_t, const char16_t*, int32_t) override { Add("error"); }

  bool WaitFor(const std::string& aEvent) {
    return fEvents.WaitFor([&](const std::vector<std::string>& v) {
      return std::find(v.begin(), v.end(), aEvent) != v.end();
    });
  }
  std::vector<std::string> Events() const { return fEvents.Get(); }
  void Clear() { fEvents.Set({}); }
  int32_t Refs() const { return fRefs.load(); }

 private:
  void Add(const char* aEvent) {
    fEvents.Update([&](std::vector<std::string>& v) { v.push_back(aEvent); });
  }
  std::atomic<int32_t> fRefs{0};
  vm::testing::Watched<std::vector<std::string>> fEvents;
};

// aSQL run by the sqlite3 program on one of the service's databases (the main one unless aDatabase
// names another, "views.db3"), waiting for the service's locks.
inline std::string ServiceSql(const std::string& aSQL, const char* aDatabase = "fonts.db3") {
  const std::filesystem::path db =
      platform::FolderPath(platform::Folder::CommonAppData) / "Velmora Kerndale" / "data" / aDatabase;
  return vm::testing::RunCommand("sqlite3 -cmd '.timeout 20000' " + vm::testing::ShellQuote(db.string()) + " " +
                                 vm::testing::ShellQuote(aSQL) + " 2>&1");
}

// A setting of the service's settings store, put into its database (while the service is stopped:
// a running one keeps its own copy) or read from it ("" when it is not there).
inline std::string ServiceSettingSignature(const std::string& aText) {
  return std::to_string(static_cast<int32_t>(TCRC32Hash::HashString(aText)));
}
inline std::string PutServiceSetting(const std::string& aSection, const std::string& aName, const std::string& aValue) {
  return ServiceSql("DELETE FROM settings WHERE section = '" + aSection + "' AND name = '" + aName + "'; " +
                    "INSERT INTO settings (sectionsig, section, namesig, name, value) VALUES (" +
                    ServiceSettingSignature(aSection) + ", '" + aSection + "', " + ServiceSettingSignature(aName) +
                    ", '" + aName + "', '" + aValue + "');");
}
inline std::string ServiceSetting(const std::string& aSection, const std::string& aName) {
  std::string value = ServiceSql("SELECT value FROM settings WHERE section = '" + aSection + "' AND name = '" + aName + "';");
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// Starts the service without root's file-access overrides (so that it can neither read, write
// nor delete where only another user may); true once it runs.
inline bool StartRestrictedKerndale() {
  vm::testing::RunCommand("setpriv --bounding-set=-dac_override,-dac_read_search,-fowner -- " +
                          vm::testing::ShellQuote(VELMORA_KERNDALE) + " /start 2>&1");
  return WaitUntilKerndaleRuns();
}

// Disconnects aClient, waits for the disconnection to complete and releases it.
inline void DisconnectAndRelease(IVMKDSClient*& aClient) {
  if (!aClient) return;
  vm::testing::Gate stopped;
  aClient->Disconnect([](void* aGate) { static_cast<vm::testing::Gate*>(aGate)->Open(); }, &stopped);
  EXPECT_TRUE(stopped.Wait());
  std::exchange(aClient, nullptr)->Release();
}

// The library row of the library manager's "add" (LIBM "ADD ") in transfer form: id, path, flags,
// refresh interval.
inline std::string LibraryRow(const std::filesystem::path& aPath, int32_t aFlags) {
  TBinarySerializer s;
  s.WriteInteger(4);
  s.WriteInteger(1);
  for (const char* name : {"id", "path", "flags", "interval"}) s.WriteString(name);
  s.WriteInteger(0);
  s.WriteString(aPath.string());
  s.WriteInteger(aFlags);
  s.WriteInteger(0);
  return s.AsRawByteString();
}

}  // namespace vm::glinttest
