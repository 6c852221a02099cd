// Loading a font for the session through the real programs, started as a user starts them: the
// service installed and run in the foreground ("kerndale /install /silent", then "/foreground"),
// the proxy as a process of its own on a private session bus and the same root, and a client that
// adds a library folder holding a font the system does not have and asks the service, with PERF,
// to install it. The service installs the font for the system and has the proxy, the session's
// font loader, load it into the session: PERD reports success, fc-list shows the font under the
// service's configuration and under the session's, and the next operation (the uninstall) ends
// as well.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "clientlib/tests/glinthost.h"
#include "clientlib/tests/sessionhost.h"
#include "platform/testsupport/privatebus.h"
#include "common/lists/cardinallist.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/fontoperator.h"
#include "platform/fontregistration.h"
#include "platform/sessionfonts.h"
#include "platform/testsupport/fontcorpus.h"
#include "platform/testsupport/testroot.h"
#include "proxy/tests/proxyhost.h"
#include "service/tests/pipeclient.h"
#include "service/tests/servicetesting.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using glinttest::ServiceSql;
using vm::testing::PrivateSessionBus;
using proxytest::TProxy;
using servicetest::TForegroundService;
using vm::testing::WaitUntil;

// The family of the font the test installs; the system configuration of a test's root has no
// fonts of its own, and the copy is made distinct so that no font of the system shares its file.
constexpr const char* kFamily = "DejaVu Sans Mono";
const fs::path kSource = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// A client of the command pipe with the library manager's and the font operator's nodes. It does
// not announce the font loading role: the proxy holds it.
class TOperationsClient {
 public:
  TOperationsClient() {
    auto lib = TVMKDSCommandSocketHandshake::MakeIdent("KDSL", TVersionRec{6, 0, 0, 0}, "Glintcore", kVMKDSClientLibGuid);
    auto app = TVMKDSCommandSocketHandshake::MakeIdent("TYCL", TVersionRec{13, 0, 0, 0}, "Load test", TVMKDSGuidBytes{});
    fRouter = TThreadEx::Create<TVMKDSCommandRouter>(false, 4, 0);
    fRouter->SetHandshakeIdent(TVMKDSCommandSocketHandshake::MakeRecord(lib, app));
    Library = std::make_unique<pipetest::TCollectorNode>(*fRouter, "LIBM");
    Operator = std::make_unique<pipetest::TCollectorNode>(*fRouter, "OPER");
    fRouter->OnRouterStatus = [this](uint32_t aStatus, uint32_t, const std::string&) { fStatus.Set(aStatus); };
    fRouter->AddSocket(TVMKDSCommandSocket::OpenClient(std::string(kVMKDSPipeName)));
  }
  ~TOperationsClient() {
    Library.reset();
    Operator.reset();
    fRouter.reset();
  }
  bool Ready() {
    return fStatus.WaitFor([](uint32_t aStatus) { return aStatus == scReady; });
  }
  // Sends PERF for one font and waits for its PERD; the status it reports, or 0xFFFFFFFF when
  // none came.
  uint32_t Perform(TFontOperation aOperation, int32_t aFont) {
    TCardinalList ids;
    ids.Add(static_cast<uint32_t>(aFont));
    const int32_t requestId = ++fRequestId;
    Operator->Request("PERF", WriteFontOperatorPacket(requestId, 1, aOperation, 0, ids.Serialize()));
    while (TVMKDSCommandRef packet = Operator->Next(60000)) {
      if (packet->CommandSig() != TFontOperatorDonePayload::kCommand) continue;  // FEED
      TFontOperatorDonePayload done;
      if (!ReadPayload(*packet, done) || done.RequestId != static_cast<uint32_t>(requestId)) continue;
      return done.Status;
    }
    return 0xFFFFFFFF;
  }

  std::unique_ptr<pipetest::TCollectorNode> Library, Operator;

 private:
  std::unique_ptr<TVMKDSCommandRouter> fRouter;
  vm::testing::Watched<uint32_t> fStatus{0};
  int32_t fRequestId = 0;
};

// Whether fc-list (of kFormat) shows a face of kFamily from aFolder: the service's fonts folder
// for what it installs, the session's fonts folder for what is loaded into the session.
bool Lists(const std::string& aFcList, const fs::path& aFolder) {
  const std::string face = std::string(kFamily) + "\t" + aFolder.string() + "/";
  for (const std::string& line : glinttest::Lines(aFcList))
    if (line.starts_with(face)) return true;
  return false;
}
constexpr const char* kFormat = "%{family[0]}\t%{file}\n";

class ProxyLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fBus = std::make_unique<PrivateSessionBus>();
    ASSERT_TRUE(fBus->Ok());
    setenv("VELMORA_FERRYWICK_TRACE", "1", 1);
    std::string out;
    ASSERT_EQ(glinttest::Kerndale("/install /silent", &out), 0) << out;
    fService = std::make_unique<TForegroundService>("proxyload", VELMORA_KERNDALE);
    ASSERT_TRUE(fService->Started());
    ASSERT_TRUE(fService->WaitForLog("----- RUNNING -----", 120)) << fService->Log();
  }
  void TearDown() override {
    fProxy.reset();
    if (fService) {
      std::chrono::steady_clock::duration took{};
      EXPECT_EQ(fService->Terminate(took), 0) << fService->Log();
    }
    fService.reset();
    unsetenv("VELMORA_FERRYWICK_TRACE");
    fBus.reset();
  }

  std::unique_ptr<PrivateSessionBus> fBus;
  std::unique_ptr<TForegroundService> fService;
  std::unique_ptr<TProxy> fProxy;
};

TEST_F(ProxyLoadTest, AFontInstalledThroughTheServiceIsLoadedForTheSessionByTheProxy) {
  // The service run in the foreground is seen as running, by its own program and by the library.
  std::string status;
  EXPECT_EQ(glinttest::Kerndale("/status", &status), 0) << status;
  EXPECT_NE(status.find("running"), std::string::npos) << status;
  glinttest::TGlintLibrary& lib = glinttest::TGlintLibrary::Shared();
  ASSERT_TRUE(lib.IsServiceRunning);
  EXPECT_TRUE(lib.IsServiceRunning());
  {
    glinttest::TRecordingHost host;
    IVMKDSClient* client = nullptr;
    const TGlintClientIdentRecord record = glinttest::HostRecord();
    ASSERT_EQ(lib.GetClientInterface(&record, &host, &client), kGlintClientCreated);
    EXPECT_EQ(client->Connect(), kGlintConnectOk);
    EXPECT_TRUE(host.WaitFor("ready")) << fService->Log();
    glinttest::DisconnectAndRelease(client);
  }

  // The proxy connects and takes the session's font loading role.
  fProxy = std::make_unique<TProxy>();
  ASSERT_GT(fProxy->WaitLine("state connected to kerndale"), 0u) << fProxy->Lines();
  ASSERT_TRUE(fService->WaitForLog("Active socket changing from SocketID 0 to")) << fService->Log();

  // A library folder with a distinct copy of a font.
  const fs::path folder = vm::testing::TestRoot() / "Library";
  fs::create_directories(folder);
  {
    std::ifstream in(kSource, std::ios::binary);
    const std::string font = vm::testing::MakeDistinctFont(std::string(std::istreambuf_iterator<char>(in), {}), 0x5EED);
    ASSERT_FALSE(font.empty());
    std::ofstream(folder / "Mono Copy.ttf", std::ios::binary) << font;
  }
  EXPECT_FALSE(Lists(glinttest::SystemFcList(kFormat), platform::FontsFolder()));
  EXPECT_FALSE(Lists(glinttest::SessionFcList(kFormat), platform::SessionFontsFolder()));

  TOperationsClient client;
  ASSERT_TRUE(client.Ready()) << fService->Log();
  client.Library->Request("ADD ", WriteEnvelope(1, glinttest::LibraryList({folder}), false));
  const std::string query = "SELECT font_id FROM fonts_data WHERE fullfontname = '" + std::string(kFamily) + "';";
  ASSERT_TRUE(WaitUntil([&] { return ServiceSql("SELECT COUNT(*) FROM fonts WHERE vault_id <> 0;") == "1\n"; },
                        std::chrono::milliseconds(240000)))
      << fService->Log();
  const int32_t font = std::atoi(ServiceSql(query).c_str());
  ASSERT_GT(font, 0) << ServiceSql("SELECT fullfontname FROM fonts_data;");

  ASSERT_EQ(client.Perform(foInstall, font), 1u) << fService->Log() << fProxy->Lines();
  EXPECT_TRUE(Lists(glinttest::SystemFcList(kFormat), platform::FontsFolder()));
  EXPECT_TRUE(Lists(glinttest::SessionFcList(kFormat), platform::SessionFontsFolder()));

  // The next operation right after ends too, and takes the font out of the session again.
  ASSERT_EQ(client.Perform(foUninstall, font), 1u) << fService->Log() << fProxy->Lines();
  EXPECT_FALSE(Lists(glinttest::SystemFcList(kFormat), platform::FontsFolder()));
  EXPECT_FALSE(Lists(glinttest::SessionFcList(kFormat), platform::SessionFontsFolder()));
}

}  // namespace
}  // namespace vm
