// The command transport between two processes: a server program with a router, an echo node and
// a ForceOrder node, and client programs that trace what they write and read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace {

namespace fs = std::filesystem;
using vm::testing::ReadWholeFile;
using vm::testing::TestProgramDir;

const char* kPipe = "transport-e2e";

using Program = vm::testing::TestProcess;

std::string Server(const std::string& aArgs) {
  return (TestProgramDir() / "common_transport_server").string() + " " + kPipe + " " + aArgs;
}
std::string Client(const std::string& aArgs) {
  return (TestProgramDir() / "common_transport_client").string() + " " + kPipe + " " + aArgs;
}

// Starts the server and waits until it listens.
void StartServer(Program& aServer) {
  std::string line;
  ASSERT_TRUE(aServer.ReadLine(line));
  ASSERT_EQ(line, "READY");
}

std::vector<std::string> Filter(const std::vector<std::string>& aLines, const std::string& aPrefix) {
  std::vector<std::string> out;
  for (const auto& l : aLines)
    if (l.rfind(aPrefix, 0) == 0) out.push_back(l);
  return out;
}

bool Contains(const std::vector<std::string>& aLines, const std::string& aLine) {
  return std::find(aLines.begin(), aLines.end(), aLine) != aLines.end();
}

std::string Join(const std::vector<std::string>& aLines) {
  std::string s;
  for (const auto& l : aLines) s += l + "\n";
  return s;
}

TEST(TransportE2E, HandshakeLargeMessagesAndOrderedDelivery) {
  Program server(Server(""));
  StartServer(server);
  Program client(Client("all --quit"));
  std::vector<std::string> out = client.ReadAll();
  EXPECT_EQ(client.Wait(), 0) << Join(out);

  // Reads are traced in the order they were dispatched; a write's trace line comes when its
  // completion is collected, which may be after the answer to it has been read.
  EXPECT_EQ(Filter(out, "R "), (std::vector<std::string>{"R IDEN", "R CHAL", "R HSOK", "R STAT 4"})) << Join(out);
  EXPECT_EQ(Filter(out, "W "), (std::vector<std::string>{"W INIT", "W HAND"})) << Join(out);
  EXPECT_TRUE(Contains(out, "STATUS 4")) << Join(out);
  EXPECT_TRUE(Contains(out, "ECHO 2097152 OK")) << Join(out);
  EXPECT_TRUE(Contains(out, "ECHO 2097153 OK")) << Join(out);
  // Every 97th packet makes the ForceOrder node raise; the rest still arrive, in order.
  EXPECT_TRUE(Contains(out, "ORDER 1000 1")) << Join(out);

  std::vector<std::string> serverOut = server.ReadAll();
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_TRUE(Contains(serverOut, "STOPPED"));
}

TEST(TransportE2E, FontSummaryListCarriesRealFontFilesByteIdentical) {
  const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";
  ASSERT_TRUE(fs::exists(dejavu / "DejaVuSans.ttf")) << "fonts-dejavu-core";
  const fs::path out = vm::testing::TestRoot() / "summary-out";
  Program server(Server(""));
  StartServer(server);
  Program client(Client("summary --quit --out " + out.string()));
  std::vector<std::string> lines = client.ReadAll();
  EXPECT_EQ(client.Wait(), 0) << Join(lines);
  EXPECT_TRUE(Contains(lines, "SUMMARY 2 OK")) << Join(lines);
  EXPECT_EQ(ReadWholeFile(out / "1.ttf"), ReadWholeFile(dejavu / "DejaVuSans.ttf"));
  EXPECT_EQ(ReadWholeFile(out / "2.ttf"), ReadWholeFile(dejavu / "DejaVuSansMono.ttf"));
  server.ReadAll();
  EXPECT_EQ(server.Wait(), 0);
}

TEST(TransportE2E, HandshakeRefusalsSendExactlyOneFailure) {
  struct Case {
    std::string args;
    std::string failure;
  } cases[] = {
      {"handshake --version 60001", "R HSFL 3"},            // protocol too new
      {"handshake --version 5FFFF", "R HSFL 4"},            // protocol too old
      {"handshake --app TYCL --major 12", "R HSFL 4"},      // main application too old
      {"handshake --app TYCL --major 14", "R HSFL 3"},      // main application too new
  };
  Program server(Server("--max-clients 5"));
  StartServer(server);
  for (const Case& c : cases) {
    Program client(Client(c.args));
    std::vector<std::string> out = client.ReadAll();
    client.Wait();
    EXPECT_EQ(Filter(out, "R "), std::vector<std::string>{c.failure}) << c.args << "\n" << Join(out);
    EXPECT_TRUE(Contains(out, "CLOSED")) << c.args;
    EXPECT_FALSE(Contains(out, "STATUS 4")) << c.args;
  }
  // Other applications are not version-checked.
  Program proxy(Client("handshake --app KDSP --major 2"));
  std::vector<std::string> out = proxy.ReadAll();
  proxy.Wait();
  EXPECT_TRUE(Contains(out, "R STAT 4")) << Join(out);

  server.ReadAll();
  EXPECT_EQ(server.Wait(), 0);
}

TEST(TransportE2E, RefusingConnectorSendsOneStatusAndCloses) {
  Program server(Server("--refuse --max-clients 1"));
  StartServer(server);
  Program client(Client("handshake"));
  std::vector<std::string> out = client.ReadAll();
  client.Wait();
  EXPECT_EQ(Filter(out, "R "), (std::vector<std::string>{"R IDEN", "R CHAL", "R HSOK", "R STAT 2"})) << Join(out);
  EXPECT_EQ(Filter(out, "STATUS "), std::vector<std::string>{"STATUS 2 Service is starting"}) << Join(out);
  EXPECT_TRUE(Contains(out, "CLOSED")) << Join(out);
  server.ReadAll();
  EXPECT_EQ(server.Wait(), 0);
}

TEST(TransportE2E, PeerOfAnotherUserIsRefused) {
  if (!vm::platform::IsSuperUser()) GTEST_SKIP() << "needs root to run a client as another user";
  if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  Program server(Server("--max-clients 1"));
  StartServer(server);
  // The other user must be able to reach the socket file; only the credentials keep it out.
  fs::permissions(vm::testing::TestRoot(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
  Program client("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " + Client("handshake"));
  std::vector<std::string> out = client.ReadAll();
  client.Wait();
  EXPECT_EQ(Filter(out, "R "), std::vector<std::string>{"R HSFL 5"}) << Join(out);
  EXPECT_TRUE(Contains(out, "STATUS 1 Handshake error: Invalid Client. Not allowed to connect to Kerndale."))
      << Join(out);
  EXPECT_TRUE(Contains(out, "CLOSED")) << Join(out);
  server.ReadAll();
  EXPECT_EQ(server.Wait(), 0);
}

}  // namespace
