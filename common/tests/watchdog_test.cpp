#include "common/utils/watchdog.h"

#include <gtest/gtest.h>

#include "common/tests/errorreports.h"

namespace vm {
namespace {

using testing::ReadReport;
using testing::ReportFiles;
using testing::RunCrasher;

TEST(WatchDog, TimeoutWritesAReportAndEndsTheProcessWithExitCodeOne) {
  testing::ClearReports();
  // The helper hangs after arming a self-destructing watchdog for 2 seconds.
  EXPECT_EQ(RunCrasher("watchdog 2"), 1);
  const auto files = ReportFiles();
  ASSERT_EQ(files.size(), 1u);
  const auto r = ReadReport(files[0]);
  testing::ExpectWellFormedReport(r);
  EXPECT_EQ(r.Section("- Message -"), std::vector<std::string>{"WatchDog Timeout"});
  EXPECT_EQ(r.Value("Source       : "), "1");
  // Written on the watchdog's own registered thread.
  EXPECT_EQ(r.Value("Thread       : ").rfind("TWatchDogInstance.@", 0), 0u) << r.Value("Thread       : ");
}

TEST(WatchDog, ShutdownInTimeStopsItWithoutAReport) {
  testing::ClearReports();
  EXPECT_EQ(RunCrasher("watchdog-finish"), 0);
  EXPECT_TRUE(ReportFiles().empty());
}

TEST(WatchDog, SecondWatchItChangesNothing) {
  testing::ClearReports();
  // First armed for 1 s without self-destruction; the second call (100 s, self-destructing) is
  // ignored, so the report comes after a second and the program goes on to exit normally.
  EXPECT_EQ(RunCrasher("watchdog-twice"), 0);
  EXPECT_EQ(ReportFiles().size(), 1u);
}

TEST(WatchDog, DisarmStopsAWaitingWatchdog) {
  TWatchDog::WatchIt(true, 100);
  TWatchDog::WatchIt(true, 1);
  EXPECT_TRUE(TWatchDog::Armed());
  EXPECT_EQ(TWatchDog::TimeOut(), 100);
  TWatchDog::Disarm();
  EXPECT_FALSE(TWatchDog::Armed());
  EXPECT_TRUE(ReportFiles().empty());
}

}  // namespace
}  // namespace vm
