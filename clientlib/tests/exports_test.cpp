// The built library as any host sees it: loaded with dlopen, its seven exports bound by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "clientlib/tests/glinthost.h"
#include "platform/paths.h"
#include "platform/testsupport/wait.h"

namespace vm {
namespace {

using glinttest::HostRecord;
using glinttest::TGlintLibrary;
using glinttest::TRecordingHost;

TEST(GlintExportsTest, GetClientInterfaceChecksItsArgumentsAndAllowsOneClientAtATime) {
  TGlintLibrary& lib = TGlintLibrary::Shared();
  ASSERT_TRUE(lib.GetClientInterface);
  TRecordingHost host;
  struct TCase {
    const char* name;
    int32_t size;
    bool nullRecord;
    bool nullHost;
    int32_t expected;
  };
  const TCase cases[] = {
      {"size 166", 166, false, false, kGlintClientBadArguments},
      {"size 168", 168, false, false, kGlintClientBadArguments},
      {"null record", 167, true, false, kGlintClientBadArguments},
      {"null host", 167, false, true, kGlintClientBadArguments},
  };
  for (const TCase& c : cases) {
    TGlintClientIdentRecord record = HostRecord(c.size);
    IVMKDSClient* out = reinterpret_cast<IVMKDSClient*>(&record);  // must be cleared
    EXPECT_EQ(lib.GetClientInterface(c.nullRecord ? nullptr : &record, c.nullHost ? nullptr : &host, &out),
              c.expected)
        << c.name;
    EXPECT_EQ(out, nullptr) << c.name;
  }
  EXPECT_EQ(host.Refs(), 0);

  const TGlintClientIdentRecord record = HostRecord();
  IVMKDSClient* first = nullptr;
  ASSERT_EQ(lib.GetClientInterface(&record, &host, &first), kGlintClientCreated);
  ASSERT_TRUE(first);
  EXPECT_EQ(host.Refs(), 1);  // the client holds the host
  IVMKDSClient* second = nullptr;
  EXPECT_EQ(lib.GetClientInterface(&record, &host, &second), kGlintClientExists);
  EXPECT_EQ(second, nullptr);

  // Features: every registered identifier is known before any node exists; one node per feature.
  EXPECT_TRUE(first->HasInterface(IID_IGlintSettings));
  EXPECT_TRUE(first->HasInterface(IID_IGlintChangeNotifier));
  EXPECT_TRUE(first->HasInterface(IID_IGlintCycleManager));
  EXPECT_FALSE(first->HasInterface(TGlintGuid{1, 2, 3, {4}}));
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_TRUE(first->GetInterface(IID_IGlintSettings, &a));
  ASSERT_TRUE(first->GetInterface(IID_IGlintSettings, &b));
  EXPECT_EQ(a, b);
  void* none = nullptr;
  EXPECT_FALSE(first->GetInterface(TGlintGuid{1, 2, 3, {4}}, &none));
  EXPECT_EQ(none, nullptr);
  static_cast<IGlintUnknown*>(a)->Release();
  static_cast<IGlintUnknown*>(b)->Release();

  // Destroying a client that never connected nor disconnected is safe, and frees the slot.
  EXPECT_EQ(first->Release(), 0);
  EXPECT_EQ(host.Refs(), 0);
  IVMKDSClient* third = nullptr;
  ASSERT_EQ(lib.GetClientInterface(&record, &host, &third), kGlintClientCreated);
  third->Release();
}

TEST(GlintExportsTest, WithoutAServiceConnectSaysNotInstalledAndTheProbesAreFalse) {
  TGlintLibrary& lib = TGlintLibrary::Shared();
  ASSERT_TRUE(lib.GetClientInterface);
  EXPECT_FALSE(lib.IsServiceInstalled());
  EXPECT_FALSE(lib.IsServiceRunning());
  EXPECT_FALSE(lib.IsProxyRunning());
  EXPECT_FALSE(lib.IsProxyConnected());
  EXPECT_EQ(lib.StartProxy(), 0);
  TRecordingHost host;
  const TGlintClientIdentRecord record = HostRecord();
  IVMKDSClient* client = nullptr;
  ASSERT_EQ(lib.GetClientInterface(&record, &host, &client), kGlintClientCreated);
  EXPECT_EQ(client->Connect(), kGlintConnectNotInstalled);
  EXPECT_TRUE(host.Events().empty());
  client->Release();
}

// The error reports written so far under the test's root.
std::vector<std::string> ErrorReports() {
  std::vector<std::string> names;
  const std::filesystem::path folder = platform::FolderPath(platform::Folder::CommonAppData) / "Velmora" / "Errors";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  return names;
}

// A host reconnects after a disconnect either with the library kept (the application while the
// service is still starting) or after finalising and unloading it (the proxy between attempts):
// each way the library serves again, and neither its finalisation nor the watchdog that guards a
// disconnect writes an error report.
TEST(GlintExportsTest, AClientAfterADisconnectOrAFinalisationRunsWithoutErrorReports) {
  TGlintLibrary& lib = TGlintLibrary::Shared();
  ASSERT_TRUE(lib.GetClientInterface);
  const TGlintClientIdentRecord record = HostRecord();
  TRecordingHost host;
  for (const bool finalise : {false, true, true}) {
    IVMKDSClient* client = nullptr;
    ASSERT_EQ(lib.GetClientInterface(&record, &host, &client), kGlintClientCreated);
    EXPECT_TRUE(client->HasInterface(IID_IGlintSettings));
    EXPECT_EQ(client->Connect(), kGlintConnectNotInstalled);
    glinttest::DisconnectAndRelease(client);
    if (finalise) lib.FinalizeLibrary();
    EXPECT_EQ(ErrorReports(), std::vector<std::string>{}) << (finalise ? "finalised" : "kept");
  }
  IVMKDSClient* last = nullptr;
  ASSERT_EQ(lib.GetClientInterface(&record, &host, &last), kGlintClientCreated);
  // The disconnects' watchdog (10 seconds) has nothing to report.
  EXPECT_FALSE(vm::testing::WaitUntil([] { return !ErrorReports().empty(); }, std::chrono::seconds(12)))
      << ErrorReports().front();
  last->Release();
}

TEST(GlintExportsTest, FeatureIdentifiersSpellTheirNames) {
  EXPECT_EQ(GUIDToASCII(IID_IGlintSettings), "SETTINGS        ");
  EXPECT_EQ(GUIDToASCII(IID_IGlintPreviewGenerator), "PREVIEWGENERATOR");
  EXPECT_EQ(GUIDToASCII(IID_IGlintFontStatusMonitor), "FONTSTATMONITOR ");
  EXPECT_EQ(GUIDToASCII(IID_IGlintUNCLocator), "UNCLOCATOR      ");
  EXPECT_EQ(GUIDToASCII(IID_IGlintIgnoredFonts), "IGNOREDFONTS    ");
}

}  // namespace
}  // namespace vm
