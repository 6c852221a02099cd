// The test support the benchmarks run their peers and links through: a program whose output and
// error go to files, and local stream sockets (a pair, a listener and its client) carrying whole
// blocks, with their ends seen by the other side.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/streamsocket.h"
#include "platform/testsupport/testroot.h"

namespace vm::testing {
namespace {

namespace fs = std::filesystem;

TEST(TestSupport, OutputAndErrorGoToTheFilesGiven) {
  const fs::path out = TestRoot() / "out.txt", err = TestRoot() / "err.txt";
  WriteWholeFile(out, "before\n");  // appended to, not replaced
  TestProcess::Options options;
  options.outputFile = out.string();
  options.errorFile = err.string();
  TestProcess program({"/bin/sh", "-c", "echo to-out; echo to-err >&2; exit 3"}, options);
  ASSERT_TRUE(program.Started());
  std::string line;
  EXPECT_FALSE(program.ReadLine(line));  // nothing comes through a pipe
  EXPECT_EQ(TestProcess::ExitCode(program.Wait()), 3);
  EXPECT_EQ(ReadWholeFile(out), "before\nto-out\n");
  EXPECT_EQ(ReadWholeFile(err), "to-err\n");

  // Without files the output is read as before, and a signal ends the program.
  TestProcess piped({"/bin/sh", "-c", "echo ready; exec sleep 600"}, TestProcess::Options{});
  EXPECT_EQ(piped.ReadLine(60000), "ready");
  EXPECT_TRUE(SendSignal(piped.Pid(), TestSignal::Terminate));
  EXPECT_EQ(TestProcess::ExitCode(piped.Wait()), 128 + 15);
}

TEST(TestSupport, StreamSocketsCarryWholeBlocksBothWays) {
  // A pair: a block larger than the socket's buffer arrives whole; a shut-down end is seen.
  StreamSocket near, far;
  ASSERT_TRUE(StreamSocket::Pair(near, far));
  const std::vector<char> block(4 << 20, 'x');
  std::thread reader([&] {
    std::vector<char> got(block.size());
    EXPECT_TRUE(far.ReadAll(got.data(), got.size()));
    EXPECT_EQ(got, block);
    EXPECT_TRUE(far.WriteAll("ok", 2));
    char more = 0;
    EXPECT_FALSE(far.ReadAll(&more, 1));  // the near end shut down
  });
  EXPECT_TRUE(near.WriteAll(block.data(), block.size()));
  char answer[2] = {};
  EXPECT_TRUE(near.ReadAll(answer, 2));
  EXPECT_EQ(std::string(answer, 2), "ok");
  near.ShutDown();
  reader.join();

  // A listener at a path and a client of it; no one listens at another path.
  const std::string path = (TestRoot() / "echo.sock").string();
  StreamSocket listener;
  ASSERT_TRUE(listener.Listen(path));
  StreamSocket client, nobody;
  EXPECT_FALSE(nobody.Connect((TestRoot() / "none.sock").string()));
  ASSERT_TRUE(client.Connect(path));
  StreamSocket served = listener.Accept();
  ASSERT_TRUE(served.Connected());
  EXPECT_TRUE(client.WriteAll("ping", 4));
  char ping[4] = {};
  EXPECT_TRUE(served.ReadAll(ping, 4));
  EXPECT_EQ(std::string(ping, 4), "ping");
  served.Close();
  EXPECT_FALSE(client.ReadAll(ping, 1));  // the served end closed
  EXPECT_FALSE(client.WriteAll(ping, 1) && client.WriteAll(ping, 1));  // and no signal ends us
}

}  // namespace
}  // namespace vm::testing
