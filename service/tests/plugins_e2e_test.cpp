// A real service on a real socket: the plug-in manager node installs a plug-in with a signed fake
// installer and pushes PMCH, refuses a short request, and lists the rows; the ignored fonts node
// takes items off the ignore list; the registry fixer node lists and scans.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/lists/cardinallist.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/pluginmanager.h"
#include "common/vmkdsapi/status.h"
#include "platform/testsupport/wait.h"
#include "service/db/virtualset.h"
#include "service/tests/dbtesthelpers.h"
#include "service/tests/e2etesting.h"
#include "service/tests/pipeclient.h"
#include "service/tests/plugintesting.h"
#include "service/tests/servicetesting.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using namespace plugintest;
using pipetest::TCollectorNode;
using servicetest::TForegroundService;

class TClient : public e2etest::TE2EClient {
 public:
  TClient() { Connect(); }

  std::unique_ptr<TCollectorNode> Plugins = AddNode("PMGR");
  std::unique_ptr<TCollectorNode> Registry = AddNode("REGF");
  std::unique_ptr<TCollectorNode> Ignored = AddNode("IGNF");
  std::unique_ptr<TCollectorNode> Notifier = AddNode("CNOT");
};

// The answer's request id and its result set; false when it is not a well-formed envelope.
bool ReadAnswer(const TVMKDSCommandRef& aAnswer, int32_t& aRequestId, TStringDBResultSet& aSet) {
  if (!aAnswer) return false;
  TRequestEnvelope envelope;
  if (!ReadEnvelope(*aAnswer, envelope)) return false;
  aRequestId = envelope.RequestId;
  return aSet.DeSerialize(envelope.Data);
}

// The first column of every row, joined by blanks.
std::string FirstColumn(TStringDBResultSet& aSet) {
  std::string out;
  TDBRow* row = nullptr;
  while (aSet.FetchRow(row)) out += row->FieldByIndex(0)->AsWideString() + " ";
  return out;
}

class PluginsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(e2etest::InstallService());
    // Brings the base database up to date, as the service's start would, so that rows can go in first.
    ASSERT_TRUE(TMainDBMgr::CanUseDatabase()) << TMainDBMgr::CheckError();
  }
  // The running service may hold the database for a moment: the CLI waits for it.
  std::string Sql(const std::string& aSQL) { return e2etest::MainSql(aSQL, 10000); }
};

TEST_F(PluginsE2E, AnAdministratorInstallsASignedPluginAndTheListShowsIt) {
  const fs::path root = vm::testing::TestRoot() / "plugins-e2e";
  const TSigningKey key(root / "keys");
  ASSERT_NO_FATAL_FAILURE(SetSigningKey(key.Public.string()));
  const fs::path host = root / "host" / UniqueProgramName("vmhost");
  fs::create_directories(host.parent_path());
  fs::copy_file("/bin/sleep", host);
  ASSERT_NO_FATAL_FAILURE(SetHost(host.string()));
  const fs::path installer = fs::path(PluginsFolder()) / "plugin_e2e_1_0_1" / "plugin_e2e_1_0_1.exe";
  WriteScript(installer, InstallerBody("1.0.1.0", root / "installer.log", "exit 0"));
  key.Sign(installer);
  // The row as the upgrade scripts would leave it; its metadata text goes in with line breaks.
  std::string meta = HostMetaData();
  for (size_t at = 0; (at = meta.find('\n', at)) != std::string::npos; at += 6) meta.replace(at, 1, "'||char(13,10)||'");
  ASSERT_EQ(Sql("DELETE FROM plugins; INSERT INTO plugins (id, name, description, shortname, author, icon, "
                "version_installed, version_internet, version_downloaded, downloadpath, downloadname, installed, "
                "installpath, installer_crc, uninstallpath, kdsclientid, kdsclientguid, appmetadata, appavailable, "
                "appinstallpath, statuscode, statusdate) VALUES (1, 'E2E', 'd', 'e2e', 'a', '0', 0, 0, 4294967297, "
                "'plugin_e2e_1_0_1\\', 'plugin_e2e_1_0_1.exe', 'N', '', '" + Sha256Sum(installer) +
                "', '', 'IDPL', '{}', '" + meta + "', 'N', '', 9, 0); SELECT COUNT(*) FROM plugins;"),
            "1\n");

  TForegroundService service("plugins");
  ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(service));
  // The start reset the interrupted install and found the host.
  EXPECT_EQ(Sql("SELECT statuscode, appavailable, appinstallpath FROM plugins;"), "0|Y|" + host.string() + "\n");
  TClient client;
  ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady)) << service.Log();
  client.Notifier->Request("REGN");

  // A request without the plug-in id does nothing; the client hears why (INST has no answer of
  // its own), and LIST still answers.
  client.Plugins->Request("INST", WritePayload(TListRequestPayload{5}) + std::string(4, '\0'));
  client.Plugins->Request("LIST", WritePayload(TListRequestPayload{6}));
  EXPECT_TRUE(e2etest::IsFailure(client.Plugins->Next(), kVMKDSErrorNoticeCode, "INST", 0)) << service.Log();
  TVMKDSCommandRef answer = client.Plugins->Next();
  ASSERT_TRUE(answer) << service.Log();
  EXPECT_EQ(answer->CommandSig(), kPluginListCommand);
  int32_t requestId = 0;
  TStringDBResultSet list;
  ASSERT_TRUE(ReadAnswer(answer, requestId, list));
  EXPECT_EQ(requestId, 6);
  EXPECT_EQ(list.GetNumRows(), 1);
  TEnvelopeHeader header;
  ASSERT_TRUE(ReadPayload(*answer, header));
  EXPECT_EQ(answer->DataSize(), 9 + header.DataSize);
  EXPECT_EQ(answer->Data()[answer->DataSize() - 1], 0);
  EXPECT_EQ(Sql("SELECT statuscode, installed FROM plugins;"), "0|N\n");

  // This client runs as the service's user: an administrator.
  client.Plugins->Request("INST", WritePayload(TPluginRequestPayload{7, 4, 1}));
  ASSERT_TRUE(vm::testing::WaitUntil([&] { return Sql("SELECT installed FROM plugins;") == "Y\n"; }))
      << service.Log();
  EXPECT_EQ(Sql("SELECT statuscode, installpath, version_installed FROM plugins;"),
            "0|" + (host.parent_path() / "plugins" / "fonthandler.plg").string() + "|4294967297\n");
  bool pushed = false;
  for (TVMKDSCommandRef p; !pushed && (p = client.Notifier->Next(30000));) pushed = p->CommandSig() == MakeSignature("PMCH");
  EXPECT_TRUE(pushed);
  EXPECT_FALSE(client.Plugins->Next(200));  // INST is never answered

  client.Plugins->Request("LIST", WritePayload(TListRequestPayload{8}));
  TStringDBResultSet after;
  ASSERT_TRUE(ReadAnswer(client.Plugins->Next(), requestId, after));
  EXPECT_EQ(requestId, 8);
  SetSigningKey({});
  SetHost({});
}

TEST_F(PluginsE2E, IgnoredFontsAndRegistryIssuesAnswerOverThePipe) {
  ASSERT_EQ(Sql("INSERT INTO fonts_ignored (id, collection_id, description, fonttype_id, signature1, signature2, "
                "original_size, inserted) VALUES (1, 11, 'one', 1, 0, 0, 0, 0), (2, 12, 'two', 1, 0, 0, 0, 0), "
                "(3, 13, 'three', 1, 0, 0, 0, 0); SELECT COUNT(*) FROM fonts_ignored;"),
            "3\n");
  TForegroundService service("ignored");
  ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(service));
  TClient client;
  ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady)) << service.Log();

  int32_t requestId = 0;
  client.Ignored->Request("LIST", WritePayload(TListRequestPayload{1}));
  TStringDBResultSet all;
  TVMKDSCommandRef answer = client.Ignored->Next();
  ASSERT_TRUE(answer) << service.Log();
  EXPECT_EQ(answer->CommandSig(), kListReadyCommand);
  ASSERT_TRUE(ReadAnswer(answer, requestId, all));
  EXPECT_EQ(requestId, 1);
  EXPECT_EQ(FirstColumn(all), "1 2 3 ");

  // A damaged id list and a short LIST are answered with the failure (the short one without the
  // id it could not give); the node goes on answering.
  client.Ignored->Request("UNIG", WriteEnvelope(2, "garbage", false));
  client.Ignored->Request("LIST", "ab");
  EXPECT_TRUE(e2etest::IsFailure(client.Ignored->Next(), kVMKDSErrorAnswerCode, "UNIG", 2)) << service.Log();
  EXPECT_TRUE(e2etest::IsFailure(client.Ignored->Next(), kVMKDSErrorAnswerCode, "LIST", 0)) << service.Log();
  TCardinalList ids;
  ids.Add(1);
  ids.Add(3);
  client.Ignored->Request("UNIG", WriteEnvelope(3, ids.Serialize(), false));
  TStringDBResultSet left;
  ASSERT_TRUE(ReadAnswer(client.Ignored->Next(), requestId, left)) << service.Log();
  EXPECT_EQ(requestId, 3);
  EXPECT_EQ(FirstColumn(left), "2 ");
  EXPECT_EQ(Sql("SELECT id FROM fonts_ignored;"), "2\n");

  // Registry issues: LIST as they stand, SCAN after a scan; both in the same form.
  client.Registry->Request("LIST", WritePayload(TListRequestPayload{4}));
  TStringDBResultSet issues;
  answer = client.Registry->Next();
  ASSERT_TRUE(answer) << service.Log();
  EXPECT_EQ(answer->CommandSig(), kListReadyCommand);
  ASSERT_TRUE(ReadAnswer(answer, requestId, issues));
  EXPECT_EQ(requestId, 4);
  client.Registry->Request("SCAN", WritePayload(TListRequestPayload{5}));
  TStringDBResultSet scanned;
  ASSERT_TRUE(ReadAnswer(client.Registry->Next(150000), requestId, scanned)) << service.Log();
  EXPECT_EQ(requestId, 5);
  EXPECT_EQ(scanned.ColumnCount(), issues.ColumnCount());
  EXPECT_EQ(std::to_string(scanned.GetNumRows()) + "\n",
            Sql("SELECT COUNT(*) FROM registry_fixer_issues WHERE status = 0;"));
}

}  // namespace
}  // namespace vm
