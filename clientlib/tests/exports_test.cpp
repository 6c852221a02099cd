// The built library as any host sees it: loaded with dlopen, its seven exports bound by name.
#include <gtest/gtest.h>

#include "clientlib/tests/glinthost.h"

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

TEST(GlintExportsTest, FeatureIdentifiersSpellTheirNames) {
  EXPECT_EQ(GUIDToASCII(IID_IGlintSettings), "SETTINGS        ");
  EXPECT_EQ(GUIDToASCII(IID_IGlintPreviewGenerator), "PREVIEWGENERATOR");
  EXPECT_EQ(GUIDToASCII(IID_IGlintFontStatusMonitor), "FONTSTATMONITOR ");
  EXPECT_EQ(GUIDToASCII(IID_IGlintUNCLocator), "UNCLOCATOR      ");
  EXPECT_EQ(GUIDToASCII(IID_IGlintIgnoredFonts), "IGNOREDFONTS    ");
}

}  // namespace
}  // namespace vm
