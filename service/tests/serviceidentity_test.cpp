// The service program's identity: the version block in its file, the identity it announces in the
// handshake ("IDEN") and the application lines of the error report it writes, all read from the
// real program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/module/versioninfo.h"
#include "common/tests/errorreports.h"
#include "common/vmkdsapi/commands/handshake.h"
#include "platform/testsupport/wait.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/status.h"
#include "platform/event.h"
#include "platform/registry.h"
#include "platform/version.h"
#include "platform/testsupport/testroot.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/main.h"
#include "service/tests/pipeclient.h"
#include "service/tests/servicetesting.h"

namespace vm {
namespace {

// The system's one version (the project's), which every program states.
constexpr TVersionRec kSystemVersion{VELMORA_VERSION_MAJOR, VELMORA_VERSION_MINOR, VELMORA_VERSION_RELEASE,
                                     VELMORA_VERSION_BUILD};

TEST(ServiceIdentity, TheProgramFileCarriesItsOwnVersionBlock) {
  TVersionInfo info;
  ASSERT_TRUE(ReadVersionInfo(servicetest::KerndaleProgram(), info));
  EXPECT_EQ(info.FileVersionEx, kSystemVersion);
  EXPECT_EQ(info.ProductVersionEx, kSystemVersion);
  EXPECT_EQ(info.FileVersion, VELMORA_VERSION_TEXT);
  EXPECT_EQ(info.ProductVersion, VELMORA_VERSION_TEXT);
  EXPECT_EQ(info.FileDescription, "Velmora Font Management Service");
  EXPECT_EQ(info.ProductName, "Kerndale");
  EXPECT_EQ(info.OriginalFilename, "kerndale");
  EXPECT_EQ(info.FileType, 1u);

  // A test program carries the library's default block instead, never the service's.
  TVersionInfo own;
  ASSERT_TRUE(ReadOwnVersionInfo(own));
  EXPECT_EQ(own.FileDescription, "Velmora program");
  EXPECT_NE(own.ProductName, "Kerndale");
  EXPECT_EQ(own.FileVersionEx, kSystemVersion) << "one version for the whole system";
}

// Keeps the service's identity record from its "IDEN"; it sees the packet before the handshake.
class TIdentCapture : public TVMKDSSocketEventHandler {
 public:
  bool ISocketReadComplete(TVMKDSCommandSocket&, TVMKDSCommand& aCommand, bool&) override {
    if (aCommand.CommandSig() == MakeSignature("IDEN") && aCommand.DataSize() == sizeof(TVMKDSClientAppIdentInfo)) {
      std::lock_guard g(fLock);
      std::memcpy(&fIdent, aCommand.Data(), sizeof fIdent);
      fReceived.Set();
    }
    return true;
  }
  bool ISocketWriteComplete(TVMKDSCommandSocket&, TVMKDSCommand&, bool&) override { return true; }
  TVMKDSClientAppIdentInfo Ident() {
    std::lock_guard g(fLock);
    return fIdent;
  }
  platform::Event fReceived{true, false};

 private:
  std::mutex fLock;  // guards fIdent
  TVMKDSClientAppIdentInfo fIdent{};
};

// One service run that ends fatal (its SQLite library is missing): the fatal error is reported in
// an error report, and clients still complete the handshake to hear the status.
TEST(ServiceIdentity, HandshakeAndErrorReportGiveTheProgramsOwnVersion) {
  std::string output;
  ASSERT_EQ(servicetest::RunKerndale("/install /silent", &output), 0) << output;
  auto key = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteString(kSQLiteLibraryValue, (testing::TestRoot() / "nowhere" / "libsqlite3.so").string()));
  testing::ClearReports();

  servicetest::TForegroundService service("identity");
  ASSERT_TRUE(service.WaitForLog("-- FATAL ERROR")) << service.Log();

  auto lib = TVMKDSCommandSocketHandshake::MakeIdent("KDSL", TVersionRec{6, 0, 0, 0}, "Glintcore", kVMKDSClientLibGuid);
  auto app = TVMKDSCommandSocketHandshake::MakeIdent("TYCL", TVersionRec{13, 0, 0, 0}, "Identity", TVMKDSGuidBytes{});
  auto router = TThreadEx::Create<TVMKDSCommandRouter>(false, 4, 0);
  router->SetHandshakeIdent(TVMKDSCommandSocketHandshake::MakeRecord(lib, app));
  TIdentCapture capture;
  std::unique_ptr<TVMKDSCommandSocket> socket = TVMKDSCommandSocket::OpenClient(kVMKDSPipeName);
  socket->AddHandler(&capture);
  router->AddSocket(std::move(socket));
  ASSERT_TRUE(capture.fReceived.Wait(30000)) << service.Log();
  const TVMKDSClientAppIdentInfo ident = capture.Ident();
  EXPECT_EQ(ident.LibIdent.Id.ToString(), "KDS ");
  EXPECT_EQ(ident.LibIdent.Version, kSystemVersion);
  EXPECT_EQ(ident.LibIdent.GetName(), "Velmora Font Management Service");
  router.reset();

  // The connector reports the fatal error as it turns fatal, in another process: wait for the
  // whole report (its last section) to be there. Reports of this test program itself (its client
  // may report the service's fatal status too, on a loaded machine) share the folder and are
  // left aside; every report of the service names it by its own version block.
  std::vector<testing::ReportFile> reports;
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        reports.clear();
        for (const auto& f : testing::ReportFiles()) {
          testing::ReportFile report = testing::ReadReport(f);
          if (report.Find("- Info -") < 0) return false;
          if (report.Value("Name         : ").rfind("service_", 0) == 0) continue;
          reports.push_back(std::move(report));
        }
        return !reports.empty();
      },
      std::chrono::seconds(60)))
      << service.Log();
  for (const testing::ReportFile& report : reports) {
    testing::ExpectWellFormedReport(report);
    EXPECT_EQ(report.Value("Name         : "), "Kerndale (64-bit)");
    EXPECT_EQ(report.Value("Version      : "), VELMORA_VERSION_TEXT);
    EXPECT_EQ(report.Value("State        : "), "-");  // the service has no application object
    EXPECT_NE(report.Find("Language"), -1);
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
      EXPECT_EQ(report.Value("Monitors     : "), "0");
      EXPECT_EQ(report.Find("Monitor "), -1);
    }
  }

  std::chrono::steady_clock::duration took{};
  EXPECT_EQ(service.Terminate(took), 0) << service.Log();
}

}  // namespace
}  // namespace vm
