#pragma once
// Shared by the end-to-end tests of the service: the service installed on the test's root and
// running in the foreground, a client on the real command pipe with the nodes a test talks to,
// scratch copies of real font files, library rows for LIBM "ADD ", the service's failure reports,
// and the sqlite3 program on the main database.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/vmkdsapi/commands/handshake.h"
#include "common/vmkdsapi/commands/router.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/payloads/failure.h"
#include "common/vmkdsapi/status.h"
#include "platform/event.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"
#include "service/db/virtualset.h"
#include "service/kerndale/dbmgr.h"
#include "service/tests/dbtesthelpers.h"
#include "service/tests/fixtures/type1pair.h"
#include "service/tests/pipeclient.h"
#include "service/tests/servicetesting.h"

namespace vm::e2etest {

namespace fs = std::filesystem;

// The source tree's root (this file lies in service/tests/).
inline std::string SourceDir() { return fs::path(__FILE__).parent_path().parent_path().parent_path().string(); }

// A packet's data as bytes.
inline std::string Bytes(const TVMKDSCommand& aCommand) {
  return {reinterpret_cast<const char*>(aCommand.Data()), aCommand.DataSize()};
}

// Loads SQLite and installs the service on the test's root ("kerndale /install /silent").
inline void InstallService() {
  ASSERT_NO_FATAL_FAILURE(dbtest::LoadSQLite());
  std::string output;
  ASSERT_EQ(servicetest::RunKerndale("/install /silent", &output), 0) << output;
}

// Fails the test unless aService has started and reports that it runs.
inline void ExpectRunning(const servicetest::TForegroundService& aService) {
  ASSERT_TRUE(aService.Started());
  ASSERT_TRUE(aService.WaitForLog("----- RUNNING -----", 120)) << aService.Log();
}

// The sqlite3 program on the main database; with aTimeoutMs it waits that long for the service's
// locks.
inline std::string MainSql(const std::string& aSQL, int aTimeoutMs = 20000) {
  return dbtest::RunSQLiteCLI(MainDatabaseFile(),
                              aTimeoutMs > 0 ? ".timeout " + std::to_string(aTimeoutMs) + "\n" + aSQL : aSQL);
}

// Waits up to aMs until aSQL on the main database prints aExpected.
inline bool WaitForSql(const std::string& aSQL, const std::string& aExpected, int aMs) {
  return vm::testing::WaitUntil([&] { return MainSql(aSQL) == aExpected; }, std::chrono::milliseconds(aMs));
}

// Waits up to aMs until the library (the only one) has finished a refresh that began after cycle
// aAfterCycle: the library worker's row shows no refresh running or pending, and a later cycle.
inline bool WaitLibraryIdle(int aAfterCycle, int aMs = 240000) {
  return WaitForSql("SELECT flags & (512 | 2048 | 4096), forcerefresh, cycleid > " + std::to_string(aAfterCycle) +
                        " FROM library;",
                    "0|N|1\n", aMs);
}

// Copies a file, making its folder and replacing an earlier copy.
inline void CopyFile(const fs::path& aFrom, const fs::path& aTo) {
  fs::create_directories(aTo.parent_path());
  fs::copy_file(aFrom, aTo, fs::copy_options::overwrite_existing);
}

// Writes a Type 1 pair (aPfm with aPfb) of the named installed font; the exit status of the maker.
inline int MakePfm(const std::string& aFont, const fs::path& aPfm, const fs::path& aPfb) {
  return testfixture::MakeType1Pair(aFont, aPfm, aPfb);
}

// The rows aSQL selects (its parameters set by aBind) as a result set in transfer form.
template <class F>
std::string SelectInTransferForm(const std::string& aSQL, F&& aBind) {
  auto conn = TMainDBMgr::NewConnection("test");
  auto q = conn->NewQuery();
  auto rs = conn->NewResultSet();
  EXPECT_TRUE(q->Prepare(aSQL)) << conn->GetLastError();
  aBind(*q);
  EXPECT_TRUE(q->Execute(rs.get())) << conn->GetLastError();
  std::string data = TStringDBResultSet::Serialize(*rs);
  rs.reset();
  q.reset();
  conn->Disconnect();
  return data;
}

// The library row of LIBM "ADD " (or, with the entry's id, "MOD ") in transfer form.
inline std::string LibraryRow(const fs::path& aPath, uint32_t aFlags, int32_t aId = 0) {
  return SelectInTransferForm("SELECT ?3 AS id, ?1 AS path, ?2 AS flags, 0 AS interval", [&](TDBQuery& q) {
    q.BindText(1, aPath.string());
    q.BindInteger(2, static_cast<int32_t>(aFlags));
    q.BindInteger(3, aId);
  });
}

// A loaded-font list (LFLS) in transfer form: the user row naming aUser, then one row per full
// name in aFonts.
inline std::string LoadedFontList(const std::string& aUser, const std::vector<std::string>& aFonts) {
  std::string sql = "SELECT 'UserSID' AS fullname, ?1 AS facename, '' AS style, 0 AS italic, 0 AS symbol, 0 AS mono, "
                    "0 AS weight, 0 AS type, 0 AS wintype";
  for (size_t i = 0; i < aFonts.size(); ++i)
    sql += " UNION ALL SELECT ?" + std::to_string(i + 2) + ", 'DejaVu Sans', 'Book', 0, 0, 0, 400, 2, 4";
  return SelectInTransferForm(sql, [&](TDBQuery& q) {
    q.BindText(1, aUser);
    for (size_t i = 0; i < aFonts.size(); ++i) q.BindText(static_cast<int32_t>(i + 2), aFonts[i]);
  });
}

// Whether aPacket is the failure report aCode ("ERRA" or "ERRN") for aCommand with aRequestId and
// a message; the report is read into aFailure.
inline ::testing::AssertionResult IsFailure(const TVMKDSCommandRef& aPacket, std::string_view aCode,
                                            const char* aCommand, int32_t aRequestId,
                                            TServiceFailurePayload& aFailure) {
  if (!aPacket) return ::testing::AssertionFailure() << "nothing came";
  if (aPacket->CommandSig() != MakeSignature(aCode))
    return ::testing::AssertionFailure() << "came " << aPacket->CommandTagAsString() << ", not " << aCode;
  if (!ReadPayload(*aPacket, aFailure)) return ::testing::AssertionFailure() << "the report is too short";
  if (aFailure.Command != MakeSignature(aCommand) || aFailure.RequestId != aRequestId)
    return ::testing::AssertionFailure() << "the report names request " << aFailure.RequestId << " of another command";
  if (aFailure.Message.empty()) return ::testing::AssertionFailure() << "the report has no message";
  return ::testing::AssertionSuccess();
}
inline ::testing::AssertionResult IsFailure(const TVMKDSCommandRef& aPacket, std::string_view aCode,
                                            const char* aCommand, int32_t aRequestId) {
  TServiceFailurePayload failure;
  return IsFailure(aPacket, aCode, aCommand, aRequestId, failure);
}

// A client router on the service's command pipe. A test's client derives from it, makes its nodes
// with AddNode (or on Router()) and then calls Connect; the nodes, members of the derived class,
// go before the router.
class TE2EClient {
 public:
  explicit TE2EClient(const char* aAppSig = "TYCL", TVersionRec aAppVersion = TVersionRec{13, 0, 0, 0},
                      const std::string& aAppName = "Test client") {
    auto lib = TVMKDSCommandSocketHandshake::MakeIdent("KDSL", TVersionRec{6, 0, 0, 0}, "Glintcore", kVMKDSClientLibGuid);
    auto app = TVMKDSCommandSocketHandshake::MakeIdent(aAppSig, aAppVersion, aAppName, TVMKDSGuidBytes{});
    fRouter = TThreadEx::Create<TVMKDSCommandRouter>(false, 4, 0);
    fRouter->SetHandshakeIdent(TVMKDSCommandSocketHandshake::MakeRecord(lib, app));
    fRouter->OnRouterStatus = [this](uint32_t aStatus, uint32_t, const std::string&) {
      fStatus = aStatus;
      fStatusEvent.Set();
    };
  }
  TE2EClient(const TE2EClient&) = delete;
  TE2EClient& operator=(const TE2EClient&) = delete;

  // The first status of the connection (0xFFFFFFFF when none came in 30 seconds).
  uint32_t WaitStatus() { return fStatusEvent.Wait(30000) ? fStatus.load() : 0xFFFFFFFFu; }

 protected:
  ~TE2EClient() { fRouter.reset(); }
  TVMKDSCommandRouter& Router() { return *fRouter; }
  std::unique_ptr<pipetest::TCollectorNode> AddNode(const char* aNodeId) {
    return std::make_unique<pipetest::TCollectorNode>(*fRouter, aNodeId);
  }
  void Connect() { fRouter->AddSocket(TVMKDSCommandSocket::OpenClient(std::string(kVMKDSPipeName))); }

 private:
  std::unique_ptr<TVMKDSCommandRouter> fRouter;
  std::atomic<uint32_t> fStatus{0};
  platform::Event fStatusEvent{false, false};
};

// A client of the library manager, with the group manager, change notifier and cycle manager
// nodes that follow what a library does.
class TLibraryClient : public TE2EClient {
 public:
  TLibraryClient() { Connect(); }

  std::unique_ptr<pipetest::TCollectorNode> Library = AddNode("LIBM");
  std::unique_ptr<pipetest::TCollectorNode> Groups = AddNode("GMGR");
  std::unique_ptr<pipetest::TCollectorNode> Notifier = AddNode("CNOT");
  std::unique_ptr<pipetest::TCollectorNode> Cycle = AddNode("CMGR");
};

}  // namespace vm::e2etest
