// One Typara per user: the program started on the real service shows its main window; a second
// start hands its arguments to the first and ends without a window; a start by another user is
// not answered. The splitting of argument texts and the argument block, as tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/ipc/multiinstance.h"
#include "app/module/commandlineargs.h"
#include "clientlib/tests/glinthost.h"
#include "platform/paths.h"
#include "platform/testsupport/process.h"

namespace vm::app {
namespace {

using vm::testing::TestProcess;

TEST(CommandLineArgs, SplitsAtBlanksAndKeepsQuotedTextTogether) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"a \"b c\" d", {"a", "b c", "d"}},
      {"  a\t\tb  ", {"a", "b"}},
      {"\"  padded  \" x", {"padded", "x"}},
      {"\"\" \"open", {"open"}},
      {"", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(TCommandLineArgsProcessor::Split(text), expected) << text;

  std::vector<std::string> seen;
  TCommandLineArgsSource source = TCommandLineArgsSource::casUnknown;
  TCommandLineArgsProcessor::SetOnCommandLineArgs([&](TCommandLineArgsSource aSource, const std::vector<std::string>& aArgs) {
    source = aSource;
    seen = aArgs;
  });
  TCommandLineArgsProcessor::ProcessManually(TCommandLineArgsSource::casOtherInstance, "x \"y z\"");
  TCommandLineArgsProcessor::SetOnCommandLineArgs({});
  EXPECT_EQ(source, TCommandLineArgsSource::casOtherInstance);
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "y z"}));
  EXPECT_EQ(CommandLineArgsSourceName(TCommandLineArgsSource::casOtherInstance), "Other instance");
}

// The block: UTF-16LE strings each ended by a 0, one more 0 at the end; its text has each string
// preceded by a blank, so an argument with a blank in it is split in two on the other side.
TEST(MultiInstance, TheArgumentBlockAndItsText) {
  const std::string block = BuildArgumentBlock({"ab", "c d"});
  EXPECT_EQ(block, std::string("a\0b\0\0\0c\0 \0d\0\0\0\0\0", 16));
  EXPECT_EQ(block.size(), (2 * 2 + 2) + (2 * 3 + 2) + 2u);
  EXPECT_EQ(ArgumentBlockText(block), " ab c d");
  EXPECT_EQ(TCommandLineArgsProcessor::Split(ArgumentBlockText(block)), (std::vector<std::string>{"ab", "c", "d"}));
  EXPECT_EQ(ArgumentBlockText(BuildArgumentBlock({})), "");
  EXPECT_EQ(ArgumentBlockText(std::string("x\0", 2)), "");  // no end: nothing complete
}

TEST(MultiInstance, OnlyAPeerOfThisUserIsAnswered) {
  struct Case {
    platform::PipePeer peer;
    bool accepted;
  };
  const Case cases[] = {
      {{true, 10, 1000, 1000}, true},
      {{true, 10, 1001, 1000}, false},
      {{true, 10, 0, 0}, false},  // even the superuser is another user
      {{false, 0, 1000, 1000}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(InstancePeerAccepted(c.peer, 1000), c.accepted) << c.peer.uid;
}

class TyparaProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string out;
    ASSERT_EQ(glinttest::Kerndale("/install /silent", &out), 0) << out;
    ASSERT_EQ(glinttest::Kerndale("/start", &out), 0) << out;
  }
  void TearDown() override {
    if (fFirst && fFirst->Started()) {
      vm::testing::SendSignal(fFirst->Pid(), vm::testing::TestSignal::Terminate);
      const std::vector<std::string> rest = fFirst->ReadAll();
      EXPECT_EQ(rest, std::vector<std::string>{"typara: main window closed"});
      EXPECT_EQ(TestProcess::ExitCode(fFirst->Wait()), 0);
    }
    fFirst.reset();
    glinttest::StopKerndale();
  }
  static std::unique_ptr<TestProcess> Typara(const std::vector<std::string>& aArgs, const std::string& aPrefix = {}) {
    std::vector<std::string> argv;
    if (!aPrefix.empty()) argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    argv.push_back(VELMORA_TYPARA);
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    TestProcess::Options options;
    options.killOnDestroy = true;
    return std::make_unique<TestProcess>(argv, options);
  }
  // Reads the program's lines until one equals aLine; false when its output ends or 30 s pass.
  static bool ReadUntil(TestProcess& aProcess, const std::string& aLine, std::vector<std::string>* aSeen = nullptr) {
    std::string line;
    while (aProcess.ReadLine(line, 30000)) {
      if (aSeen) aSeen->push_back(line);
      if (line == aLine) return true;
    }
    return false;
  }
  std::unique_ptr<TestProcess> fFirst;
};

// The program started on the real service shows its main window, with its panels, within 30 s (as
// scripts/run.sh starts it); a second start hands over "a", "b c" and "d" and ends without a window; the first
// receives them as the text " a b c d" splits: four arguments.
TEST_F(TyparaProgramTest, ASecondStartHandsItsArgumentsToTheFirstAndEnds) {
  fFirst = Typara({});
  std::vector<std::string> seen;
  ASSERT_TRUE(ReadUntil(*fFirst, "typara: main window shown", &seen)) << ::testing::PrintToString(seen)
                                                                         << glinttest::ServiceLog();
  ASSERT_GE(seen.size(), 2u);
  const std::string panels = seen[seen.size() - 2];
  EXPECT_EQ(panels.rfind("typara: main window panels: ", 0), 0u) << panels;
  for (const char* name : {"dpViews", "dpGroups", "dpIntegrity", "dpNote"})
    EXPECT_NE(panels.find(name), std::string::npos) << name << " in " << panels;
  auto second = Typara({"a", "b c", "d"});
  const std::vector<std::string> secondLines = second->ReadAll();
  EXPECT_EQ(TestProcess::ExitCode(second->Wait()), 0);
  EXPECT_EQ(secondLines, std::vector<std::string>{"typara: arguments handed to the running instance"});
  std::string line;
  ASSERT_TRUE(fFirst->ReadLine(line, 30000));
  EXPECT_EQ(line, "typara: Processing commandline from \"Other instance\"");
  ASSERT_TRUE(fFirst->ReadLine(line, 30000));
  EXPECT_EQ(line, "typara: arguments: [a] [b] [c] [d]");
}

// A start by another user reaches nothing of the first (its pipe and its peer check are this
// user's); the next start of the same user is the next thing the first hears.
TEST_F(TyparaProgramTest, AStartByAnotherUserIsNotAnswered) {
  if (!platform::IsSuperUser()) GTEST_SKIP() << "needs root to start a process of another user (the peer check is tested above)";
  fFirst = Typara({});
  ASSERT_TRUE(ReadUntil(*fFirst, "typara: main window shown")) << glinttest::ServiceLog();
  auto stranger = Typara({"from-stranger"}, "setpriv");
  stranger->ReadAll();
  stranger->Wait();
  auto same = Typara({"from-same-user"});
  same->ReadAll();
  EXPECT_EQ(TestProcess::ExitCode(same->Wait()), 0);
  std::string line;
  ASSERT_TRUE(fFirst->ReadLine(line, 30000));
  EXPECT_EQ(line, "typara: Processing commandline from \"Other instance\"");
  ASSERT_TRUE(fFirst->ReadLine(line, 30000));
  EXPECT_EQ(line, "typara: arguments: [from-same-user]");
}

}  // namespace
}  // namespace vm::app
