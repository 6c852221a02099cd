/*
 * Tests the program's error reports from two sides. Crashes, and settings that belong to a whole
 * process, are tried in the separate program common_crasher, whose exit status and report files
 * are read back. Reports, database access entries, dialogs and handler checks that leave the
 * process alive run here through TExceptionHandler. Both sides leave their reports in one folder,
 * so a test that counts files first has to empty it, either itself or through the fixture.
 */
#include "common/utils/exceptionhandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "common/module/versioninfo.h"
#include "common/sysinfo/language.h"
#include "common/tests/errorreports.h"
#include "common/utils/messagedialog.h"
#include "platform/clock.h"
#include "platform/sysinfo.h"
#include "platform/testsupport/wait.h"
#include "platform/thread.h"

namespace vm {
namespace {

using testing::ReadReport;
using testing::ReportFile;
using testing::ReportFiles;
using testing::RunCrasher;

// The handler's state is the program's (its report count limits a run to ten reports; its
// switches only ever go on): each test of this process's own reports starts a run of its own and
// leaves a fresh one behind, with no reports in the folder.
class HandlerRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts the error count again at zero; ReportsInTheSameMillisecondGetTheirOwnFiles relies on
    // this when it expects exactly 5.
    TExceptionHandler::ResetRun();
    testing::ClearReports();
  }
  void TearDown() override {
    TExceptionHandler::ResetRun();
    // Puts the handler's hooks back even when the test that replaces the terminate handler stops
    // before its own ReInit.
    TExceptionHandler::ReInit();
    testing::ClearReports();
  }
};
using ReportContents = HandlerRunTest;
using DBLockItems = HandlerRunTest;
using Messages = HandlerRunTest;
using Hooks = HandlerRunTest;

// --- Fatal failures in a separate process ------------------------------------------------------

struct FatalCase {
  // Serves as the crasher's argument, as the expected "Param 1" and as the end of the test's name,
  // so it must be a single word of letters, digits or underscores.
  const char* mode;
  int status;   // as the shell reports it: 128 + signal
  // The number expected in the report's Source line: 1 for the signals, 3 for the uncaught
  // exception.
  int source;
  const char* message;  // the first line of the report's message
};

// GoogleTest finds this by argument-dependent lookup and prints the mode for a failing case;
// without it the struct would appear as raw bytes.
void PrintTo(const FatalCase& aCase, std::ostream* aOut) { *aOut << aCase.mode; }

// Needs no reset of the handler, because the crash happens in the child process and this process's
// own state stays untouched.
class FatalFailure : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalFailure, WritesExactlyOneReportOfTheRightSourceAndEndsTheUsualWay) {
  const FatalCase& c = GetParam();
  testing::ClearReports();
  EXPECT_EQ(RunCrasher(c.mode), c.status);

  const auto files = ReportFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(common_crasher \d{8} \d{6} \d{3}\.dat)")))
      << files[0];
  const ReportFile r = ReadReport(files[0]);
  testing::ExpectWellFormedReport(r);
  // Find answers -1 for a missing line, so the section has to be left out altogether, not just be
  // empty.
  EXPECT_EQ(r.Find("- DBLock Items -"), -1);
  EXPECT_EQ(r.Value("Source       : "), std::to_string(c.source));
  EXPECT_EQ(r.Value("Error Count  : "), "1");
  EXPECT_EQ(r.Value("Name         : "), "common_crasher (64-bit)");
  EXPECT_EQ(r.Value("Param 1      : "), c.mode);
  // rfind with position 0 looks only at the start of the text, so this is a "starts with" check;
  // the rest of the line varies from run to run.
  EXPECT_EQ(r.Value("Thread       : ").rfind("MainVCL ", 0), 0u);
  const auto message = r.Section("- Message -");
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(message[0].rfind(c.message, 0), 0u) << message[0];
  // The call stack of the crashed thread follows the message.
  const int stack = r.Find("Additional Call Stack Information:");
  // The message's index is at least 0 here, so a missing call stack (-1) stops the test before it
  // is used as an index.
  ASSERT_GT(stack, r.Find("- Message -"));
  EXPECT_EQ(r.lines[stack + 1], "GetCallStack:");
  EXPECT_FALSE(r.lines[stack + 2].empty());
  // The stack belongs between the message and the thread list. A title found after "- Threads -"
  // would be part of another section.
  EXPECT_LT(stack, r.Find("- Threads -"));
  EXPECT_FALSE(r.Section("- Threads -").empty());
}

// An uncaught exception ends in std::terminate and so in SIGABRT: "throw" and "abort" both give
// 128 + 6 = 134, and only the source and the message tell them apart. The last argument names each
// test after its mode, so that a single crash can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(
    Crashes, FatalFailure,
    ::testing::Values(FatalCase{"segv", 128 + 11, 1, "Signal 11 (SIGSEGV)"},
                      FatalCase{"bus", 128 + 7, 1, "Signal 7 (SIGBUS)"},
                      FatalCase{"fpe", 128 + 8, 1, "Signal 8 (SIGFPE)"},
                      FatalCase{"ill", 128 + 4, 1, "Signal 4 (SIGILL)"},
                      FatalCase{"abort", 128 + 6, 1, "Signal 6 (SIGABRT)"},
                      FatalCase{"throw", 128 + 6, 3, "Exception std::runtime_error in module common_crasher."}),
    [](const auto& info) { return std::string(info.param.mode); });

TEST(FatalFailureReport, ASignalThatStopsTheMainThreadInsideTheHeapIsReportedAllTheSame) {
  // The report is written by a thread of its own: the heap's lock the crashed thread holds does
  // not keep it from being written (else the process would hang until its alarm ends it).
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    testing::ClearReports();
    // A crash gives 128 + 11 = 139. A crasher that hung and was ended by SIGALRM would give 128 +
    // 14 = 142 and fail here.
    EXPECT_EQ(RunCrasher("segv-in-heap"), 128 + 11);
    const auto files = ReportFiles();
    ASSERT_EQ(files.size(), 1u);
    const ReportFile r = ReadReport(files[0]);
    testing::ExpectWellFormedReport(r);
    EXPECT_EQ(r.Value("Source       : "), "1");
    EXPECT_EQ(r.Value("Thread       : ").rfind("MainVCL ", 0), 0u);
    const auto message = r.Section("- Message -");
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message[0].rfind("Signal 11 (SIGSEGV)", 0), 0u) << message[0];
    // The crashed thread's frames (the main thread's start), not the reporter's.
    const int stack = r.Find("Additional Call Stack Information:");
    ASSERT_GT(stack, 0);
    // The C library's __libc_start_main calls main, so it lies near the bottom of the main
    // thread's stack; a thread started later does not have it.
    EXPECT_TRUE(std::any_of(r.lines.begin() + stack, r.lines.end(),
                            [](const std::string& aLine) { return aLine.find("__libc_start_main") != std::string::npos; }));
  }
}

TEST(FatalFailureReport, UncaughtExceptionKeepsItsMessage) {
  testing::ClearReports();
  RunCrasher("throw");
  const auto files = ReportFiles();
  ASSERT_EQ(files.size(), 1u);
  const auto message = ReadReport(files[0]).Section("- Message -");
  ASSERT_GE(message.size(), 2u);
  EXPECT_EQ(message[1], "Nobody catches this.");
}

TEST(FatalFailureReport, TerminateOnErrorEndsWithExitCodeOneAfterTheReport) {
  testing::ClearReports();
  // Exit code 1 instead of 139 means that the process ended itself and was not killed by the
  // signal. The one report shows that it was written before that.
  EXPECT_EQ(RunCrasher("segv-terminate"), 1);
  EXPECT_EQ(ReportFiles().size(), 1u);
}

TEST(ReportLimits, ElevenHandledExceptionsLeaveTenReports) {
  testing::ClearReports();
  // Going over the limit is no error for the program: the eleventh exception is handled without a
  // file and the exit code stays 0.
  EXPECT_EQ(RunCrasher("handled 11"), 0);
  const auto files = ReportFiles();
  ASSERT_EQ(files.size(), 10u);
  std::set<std::string> counts;
  for (const auto& f : files) {
    const ReportFile r = ReadReport(f);
    testing::ExpectWellFormedReport(r);
    // A handled exception carries the same source number as a signal; the "exception class" line
    // is what sets it apart.
    EXPECT_EQ(r.Value("Source       : "), "1");
    EXPECT_TRUE(r.Has("exception class   : std::runtime_error")) << f;
    counts.insert(r.Value("Error Count  : "));
  }
  // Ten files with ten different counts mean that each number from 1 to 10 was used once and that
  // the eleventh exception is the one left out.
  EXPECT_EQ(counts, (std::set<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
}

TEST(ReportLimits, NoReportMoreThanHundredDaysAfterTheBuild) {
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  // The limit is tested a day to either side and not at 100 itself, so the seconds that pass
  // before the crasher reads its clock cannot change the result.
  for (const auto& [days, expected] : {std::pair{99, 1u}, std::pair{101, 0u}, std::pair{0, 1u}}) {
    testing::ClearReports();
    // Moves the build time into the past for the child alone. For 99 days that is 99 * 86400 =
    // 8553600 seconds before now, still inside the limit.
    const std::string env = "VELMORA_BUILD_STAMP_OVERRIDE=" + std::to_string(now - int64_t{days} * 86400);
    EXPECT_EQ(RunCrasher("store 1", env), 0);
    EXPECT_EQ(ReportFiles().size(), expected) << days << " days";
  }
}

// Environment in front of a crasher: no display, and the user's language from LANG alone.
std::string NoDisplayWithLanguage(const std::string& aLang) {
  // LC_ALL and LC_MESSAGES outrank LANG, but an empty value counts as not set, so LANG decides
  // whatever the calling environment holds.
  return "DISPLAY= WAYLAND_DISPLAY= LC_ALL= LC_MESSAGES= LANG=" + aLang;
}

TEST_F(ReportContents, LanguageLinesNameTheSystemAndTheUserLanguageWhenTheyDiffer) {
  // The system language is the machine's and is not set by the test, so the branch taken below
  // depends on where it runs. On a system with 1033 - English, "C.UTF-8" expects the single
  // Language line and "de_AT.UTF-8" the pair of lines.
  const TLanguageInfo system = LanguageOfTag(platform::SystemLanguage());
  for (const auto& [lang, user] : {std::pair{"de_AT.UTF-8", "3079 - German"}, std::pair{"pt_BR", "1046 - Portuguese"},
                                   std::pair{"C.UTF-8", "1033 - English"}}) {
    testing::ClearReports();
    ASSERT_EQ(RunCrasher("store 1", NoDisplayWithLanguage(lang)), 0);
    const auto files = ReportFiles();
    ASSERT_EQ(files.size(), 1u);
    const ReportFile r = ReadReport(files[0]);
    const std::string systemText = std::to_string(system.LocaleId) + " - " + std::string(system.EnglishName);
    if (systemText == user) {
      EXPECT_EQ(r.Value("Language     : "), user) << lang;
      EXPECT_EQ(r.Find("Language Sys : "), -1) << lang;
    } else {
      EXPECT_EQ(r.Find("Language     : "), -1) << lang;
      EXPECT_EQ(r.Value("Language Sys : "), systemText) << lang;
      EXPECT_EQ(r.Value("Language User: "), user) << lang;
      EXPECT_EQ(r.Find("Language User: "), r.Find("Language Sys : ") + 1);
    }
    // Without a display there are no monitors; the state has no application object to show.
    EXPECT_EQ(r.Value("Monitors     : "), "0");
    // The blank at the end of the prefix matters: "Monitors     : " does not start with "Monitor
    // ", so only lines of single monitors would be found.
    EXPECT_EQ(r.Find("Monitor "), -1);
    EXPECT_EQ(r.Value("State        : "), "-");
  }
}

TEST_F(ReportContents, ADisplayListsItsMonitorsThePrimaryFirst) {
  testing::ClearReports();
  // Expects an X display :99 with at least one monitor; the checks on the count stop the test
  // otherwise.
  ASSERT_EQ(RunCrasher("store 1", "DISPLAY=:99"), 0);
  const auto files = ReportFiles();
  ASSERT_EQ(files.size(), 1u);
  const ReportFile r = ReadReport(files[0]);
  const int at = r.Find("Monitors     : ");
  ASSERT_GE(at, 0);
  const int count = std::stoi(r.Value("Monitors     : "));
  ASSERT_GE(count, 1);
  for (int i = 0; i < count; ++i) {
    // Monitor i must stand i + 1 lines below the count, for example "Monitor 0 [Primary]-
    // PixelsPerInch 96" and then "Monitor 1- PixelsPerInch 96". The pattern refuses a resolution
    // of 0.
    EXPECT_TRUE(std::regex_match(r.lines[at + 1 + i], std::regex("Monitor " + std::to_string(i) +
                                                                 (i == 0 ? " \\[Primary\\]" : "") +
                                                                 "- PixelsPerInch [1-9][0-9]*")))
        << r.lines[at + 1 + i];
  }
  // An empty line right after the last monitor shows that the count matches the lines listed.
  EXPECT_TRUE(r.lines[at + 1 + count].empty());
}

TEST_F(ReportContents, AProgramWithAnApplicationObjectReportsItsState) {
  testing::ClearReports();
  ASSERT_EQ(RunCrasher("store-ui"), 0);
  const auto files = ReportFiles();
  ASSERT_EQ(files.size(), 2u);
  std::set<std::string> states;
  for (const auto& f : files) {
    const ReportFile r = ReadReport(f);
    const auto message = r.Section("- Message -");
    ASSERT_FALSE(message.empty());
    // Joins the message with the state from the same report, so a state in the wrong report is
    // noticed. The set makes the order of the two files irrelevant.
    states.insert(message[0] + " " + r.Value("State        : "));
  }
  EXPECT_EQ(states, (std::set<std::string>{"Running Running", "Terminating Terminated"}));
}

TEST_F(ReportContents, TheVersionLineIsTheProgramsOwnVersionBlock) {
  testing::ClearReports();
  ASSERT_EQ(RunCrasher("store 1"), 0);
  const auto files = ReportFiles();
  ASSERT_EQ(files.size(), 1u);
  TVersionInfo own;
  // Reads the version from the crasher's file, not from this test program, since the crasher wrote
  // the report.
  ASSERT_TRUE(ReadVersionInfo(testing::TestProgramDir() / "common_crasher", own));
  EXPECT_EQ(ReadReport(files[0]).Value("Version      : "), own.FileVersion);
}

// --- Reports written in this process -----------------------------------------------------------

TEST_F(ReportContents, InfoEntriesCountRepeatedValuesAndKeepAppendedOnes) {
  // Storing under a known key replaces the value, counts up and keeps the entry's place, so
  // "Kerndale" stays first although it was stored again third. Keys differ by case, and
  // StoreInfoAlways adds an entry even for a known key: five calls leave four lines.
  TExceptionHandler::StoreInfo("Kerndale", "Starting");
  TExceptionHandler::StoreInfo("kerndale", "other case");
  TExceptionHandler::StoreInfo("Kerndale", "Started");
  TExceptionHandler::StoreInfoAlways("dup", "a");
  TExceptionHandler::StoreInfoAlways("dup", "b");
  const std::string file = TExceptionHandler::WriteReport(TReportSource::rsStoreException, "with info");
  ASSERT_FALSE(file.empty());
  const ReportFile r = ReadReport(file);
  const auto info = r.Section("- Info -");
  ASSERT_EQ(info.size(), 4u);
  const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)";
  // A repeated entry shows its newest value and two times with the number of stores between them;
  // an entry stored once has a single time and no count.
  EXPECT_TRUE(std::regex_match(info[0], std::regex("Kerndale: Started \\(" + stamp + " - \\[2\\] - " + stamp + "\\)")))
      << info[0];
  EXPECT_TRUE(std::regex_match(info[1], std::regex("kerndale: other case \\(" + stamp + "\\)"))) << info[1];
  EXPECT_EQ(info[2].rfind("dup: a (", 0), 0u);
  EXPECT_EQ(info[3].rfind("dup: b (", 0), 0u);
}

TEST_F(ReportContents, ReportsWithoutExceptionShowZeroAddressAndMultiLineMessages) {
  // The message mixes LF and CR LF on purpose. Both must come out as CR LF: a bare LF copied into
  // the file would clear crlfOnly and fail ExpectWellFormedReport.
  const std::string file = TExceptionHandler::WriteReport(TReportSource::rsFrozen, "first\nsecond\r\nthird");
  ASSERT_FALSE(file.empty());
  const ReportFile r = ReadReport(file);
  testing::ExpectWellFormedReport(r);
  EXPECT_EQ(r.Value("Address      : "), "0000000000000000");
  EXPECT_EQ(r.Value("Source       : "), "6");
  EXPECT_EQ(r.Section("- Message -"), (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(ReportContents, ReportsInTheSameMillisecondGetTheirOwnFiles) {
  std::set<std::string> files;
  // Equal names would fall together in the set, so five entries mean five different files. An
  // empty name would count as an entry too, hence the separate check for it. Five writes stay
  // below the limit of ten.
  for (int i = 0; i < 5; ++i) files.insert(TExceptionHandler::WriteReport(TReportSource::rsStoreException, "x"));
  EXPECT_EQ(files.size(), 5u);
  EXPECT_EQ(files.count(""), 0u);
  EXPECT_EQ(ReportFiles().size(), 5u);
  EXPECT_EQ(TExceptionHandler::ErrorCount(), 5);
}

TEST_F(ReportContents, HandledSystemExceptionNamesItsOwnClass) {
  // The class appears without its namespace, as "EConvertError", whereas a standard exception
  // keeps its "std::".
  HandleException(EConvertError("'abc' is not a valid integer value"));
  const auto files = ReportFiles();
  ASSERT_EQ(files.size(), 1u);
  const ReportFile r = ReadReport(files[0]);
  EXPECT_TRUE(r.Has("exception class   : EConvertError"));
  EXPECT_TRUE(r.Has("exception message : 'abc' is not a valid integer value"));
}

TEST_F(DBLockItems, NestedAccessEndsNewestFirstAndStaysListedForASecond) {
  TExceptionHandler::BeginDBLock("DBMain::Indexer", false);
  TExceptionHandler::BeginDBLock("DBMain::Indexer", false);
  TExceptionHandler::BeginDBLock("DBView::Views", true);
  EXPECT_FALSE(TExceptionHandler::EndDBLock("DBMain::Nobody"));
  bool otherThread = true;
  // The name is held twice, but by the main thread, so an end from another thread must find
  // nothing. Joining at once makes it safe to read the result.
  std::thread([&] { otherThread = TExceptionHandler::EndDBLock("DBMain::Indexer"); }).join();
  EXPECT_FALSE(otherThread);
  // Ends the newer of the two equal entries; the older one stays active, as the listing below
  // shows.
  EXPECT_TRUE(TExceptionHandler::EndDBLock("DBMain::Indexer"));

  auto lines = TExceptionHandler::BuildReportLines(TReportSource::rsStoreException, "m", 0, 1);
  auto at = std::find(lines.begin(), lines.end(), "- DBLock Items -");
  ASSERT_NE(at, lines.end());
  // The title and three entries, which also shows that this section closes the report.
  ASSERT_EQ(lines.end() - at, 4);
  // Newest first: the write access, the ended read, the open read.
  EXPECT_NE(at[1].find(" : DBView::Views ("), std::string::npos);
  EXPECT_NE(at[1].find(") W -  [Active]"), std::string::npos) << at[1];
  EXPECT_NE(at[2].find(") R -  [Marked For Deletion] since "), std::string::npos) << at[2];
  EXPECT_NE(at[3].find(") R -  [Active]"), std::string::npos) << at[3];
  EXPECT_TRUE(std::regex_match(at[2], std::regex(R"([0-9A-F]{8} : DBMain::Indexer \(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\) R -  \[Marked For Deletion\] since \d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3})")))
      << at[2];

  // A later end removes entries that ended more than a second ago.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  // The entry ended before the pause is more than a second old and goes now. The two accesses
  // ended here remain as marked entries, so with the title three lines are left.
  EXPECT_TRUE(TExceptionHandler::EndDBLock("DBMain::Indexer"));
  EXPECT_TRUE(TExceptionHandler::EndDBLock("DBView::Views"));
  lines = TExceptionHandler::BuildReportLines(TReportSource::rsStoreException, "m", 0, 1);
  at = std::find(lines.begin(), lines.end(), "- DBLock Items -");
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(lines.end() - at, 3);
}

TEST_F(DBLockItems, ReportKeepsBeginOrderAcrossThreadsAndEndsOutOfOrder) {
  // An access held by another thread, begun between two of ours.
  vm::testing::Watched<int> step{0};  // 1: the other thread holds its access; 2: it may end it
  TExceptionHandler::BeginDBLock("DBMain::First", false);
  std::thread other([&] {
    TExceptionHandler::BeginDBLock("DBMain::Other", true);
    step.Set(1);
    step.WaitFor([](int aStep) { return aStep == 2; });
    EXPECT_TRUE(TExceptionHandler::EndDBLock("DBMain::Other"));
  });
  // Lets the other thread end its access and waits for it, also when a check below gives up.
  auto letGo = [&] {
    step.Set(2);
    if (other.joinable()) other.join();
  };
  // A failed ASSERT returns from the test at once, and destroying a thread that is still joinable
  // ends the whole program. Declared after the thread and step, this object is destroyed before
  // them and joins in time. On the normal path letGo runs twice, which the joinable check allows.
  struct AtExit {
    std::function<void()> f;
    ~AtExit() { f(); }
  } atExit{letGo};
  // Third may begin only after Other holds its access; without this wait the order of the entries
  // would be left to chance.
  ASSERT_TRUE(step.WaitFor([](int aStep) { return aStep == 1; }));
  TExceptionHandler::BeginDBLock("DBMain::Third", false);
  // The older access ends first; it is not the newest of this thread.
  EXPECT_TRUE(TExceptionHandler::EndDBLock("DBMain::First"));
  EXPECT_FALSE(TExceptionHandler::EndDBLock("DBMain::Other"));  // not this thread's

  // Answers the entries without the title, newest first, or nothing when the report has no such
  // section.
  auto items = [] {
    auto lines = TExceptionHandler::BuildReportLines(TReportSource::rsStoreException, "m", 0, 1);
    auto at = std::find(lines.begin(), lines.end(), "- DBLock Items -");
    return at == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(at + 1, lines.end());
  };
  std::vector<std::string> listed = items();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_NE(listed[0].find(" : DBMain::Third ("), std::string::npos) << listed[0];
  EXPECT_NE(listed[0].find("[Active]"), std::string::npos) << listed[0];
  EXPECT_NE(listed[1].find(" : DBMain::Other ("), std::string::npos) << listed[1];
  EXPECT_NE(listed[1].find(") W -  [Active]"), std::string::npos) << listed[1];
  EXPECT_NE(listed[1].substr(0, 8), listed[0].substr(0, 8));  // another thread's id
  EXPECT_NE(listed[2].find(" : DBMain::First ("), std::string::npos) << listed[2];
  EXPECT_NE(listed[2].find("[Marked For Deletion] since "), std::string::npos) << listed[2];

  letGo();
  // More than a second later an end purges what ended before, but not what ended just now.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  // First and Other both ended before the pause and are purged by this call, while Third has only
  // just been marked and stays as the single entry.
  EXPECT_TRUE(TExceptionHandler::EndDBLock("DBMain::Third"));
  listed = items();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_NE(listed[0].find(" : DBMain::Third ("), std::string::npos) << listed[0];
  EXPECT_NE(listed[0].find("[Marked For Deletion] since "), std::string::npos) << listed[0];
}

// Records the dialogs the handler opens.
struct ShownDialogs {
  std::mutex lock;  // guards texts
  std::vector<std::string> texts;
  ShownDialogs() {
    // Takes the place of the real dialog, so nothing waits for a user, and answers as if OK had
    // been pressed. It keeps a pointer to this object, which is why the destructor has to remove
    // it.
    SetMessageDialogHook([this](std::string_view aMessage, TMsgDlgType aType, TMsgDlgButtons aButtons, int32_t aHelp) {
      EXPECT_EQ(aType, TMsgDlgType::mtError);
      EXPECT_EQ(aButtons, TMsgDlgButtons{TMsgDlgBtn::mbOK});
      EXPECT_EQ(aHelp, 0);
      std::lock_guard guard(lock);
      texts.emplace_back(aMessage);
      return mrOk;
    });
  }
  ~ShownDialogs() { SetMessageDialogHook({}); }
  // Copies the texts under the lock, so the caller can go through them while the hook may still
  // add more.
  std::vector<std::string> Texts() {
    std::lock_guard guard(lock);
    return texts;
  }
  // Runs the main thread's queued calls until aCount dialogs were shown or 10 s passed.
  std::vector<std::string> WaitFor(size_t aCount) {
    // The dialog of a handled exception is queued for the main thread, so this thread must run the
    // queue itself; merely sleeping would never show it.
    const uint64_t end = platform::TickMs() + 10000;
    while (Texts().size() < aCount && platform::TickMs() < end) platform::CheckSynchronize(50);
    platform::CheckSynchronize(200);  // a further dialog would show up here
    return Texts();
  }
};

TEST_F(Messages, HandledExceptionOnTheMainThreadIsShownInAProgramWithAUserInterface) {
  ShownDialogs dialogs;
  TExceptionHandler::SetHasUserInterface(true);
  HandleException(std::runtime_error("Cannot open the font"));
  // The worker's failure gets a report but no dialog, which makes two reports and one text.
  std::thread([] { HandleException(std::runtime_error("Worker failed")); }).join();
  EXPECT_EQ(dialogs.WaitFor(1), std::vector<std::string>{"Cannot open the font"});
  EXPECT_EQ(ReportFiles().size(), 2u);

  TExceptionHandler::ShowError("Shown", platform::MainThreadId());
  // The id passed decides, not the calling thread: this call is made on the main thread and still
  // shows nothing.
  TExceptionHandler::ShowError("Not from the main thread", platform::MainThreadId() + 1);
  // Read without running the queue again, so ShowError has to show its dialog within the call.
  EXPECT_EQ(dialogs.Texts().back(), "Shown");
  EXPECT_EQ(dialogs.Texts().size(), 2u);
}

TEST_F(Messages, NothingIsShownWithoutAUserInterfaceOrWhenSilent) {
  ShownDialogs dialogs;
  HandleException(std::runtime_error("service failure"));
  TExceptionHandler::ShowError("service", platform::MainThreadId());
  TExceptionHandler::SetHasUserInterface(true);
  // Silent outranks the user interface that was just switched on. Reports are written all the
  // same, one for each HandleException; ShowError adds none.
  TExceptionHandler::SetSilent(true);
  HandleException(std::runtime_error("silent failure"));
  TExceptionHandler::ShowError("silent", platform::MainThreadId());
  // With no dialog to come, this runs to the full 10 seconds, which gives a late one time to
  // appear.
  EXPECT_TRUE(dialogs.WaitFor(1).empty());
  EXPECT_EQ(ReportFiles().size(), 2u);
}

TEST_F(Hooks, CheckCorrectExceptionHandlersNoticesReplacedHandlers) {
  EXPECT_NO_THROW(TExceptionHandler::CheckCorrectExceptionHandlers());
  // Puts a foreign terminate handler in place of ours; the check must notice it and raise.
  std::set_terminate([] { std::abort(); });
  try {
    TExceptionHandler::CheckCorrectExceptionHandlers();
    // Records the failure without leaving the test, so ReInit below still restores the handler.
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Application.OnException is not set correclty for our ExceptionHandler!");
  }
  TExceptionHandler::ReInit();
  EXPECT_NO_THROW(TExceptionHandler::CheckCorrectExceptionHandlers());
}

TEST(ReportSize, FormatsLikeTheReportLines) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {1023, "1023 bytes"},
      {1024, "1 KB"},
      {(1ull << 20) - 1, "1024 KB"},
      {1ull << 20, "1 MB"},
      {static_cast<uint64_t>(9.95 * (1ull << 30)), "10 GB"},
      {static_cast<uint64_t>(10.3 * (1ull << 30)), "10 GB"},
      {500ull << 30, "500 GB"},
  };
  // As with BytesToText, the unit is fixed before rounding: one byte below 1 MB is 1023.999 KB and
  // is written "1024 KB". Whole numbers only, so 9.95 and 10.3 GB both give "10 GB".
  for (const auto& [bytes, text] : cases) EXPECT_EQ(FormatReportSize(bytes), text) << bytes;
}

}  // namespace
}  // namespace vm
