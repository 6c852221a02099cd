// The registry change notifier: watchers served by one thread, fed by writes of another process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/windows/registry/notifier.h"
#include "platform/event.h"
#include "platform/registry.h"
#include "platform/testsupport/testroot.h"

namespace vm {
namespace {

using platform::RegistryHive;
using platform::RegistryKey;

constexpr const char* kWatched = "Software\\Velmora\\Watched";

// Writes aName=aValue under aKey of the machine hive from another process.
void WriteFromOtherProcess(const std::string& aKey, const std::string& aName, const std::string& aValue) {
  const std::string command = "'" + (testing::TestProgramDir() / "common_registry_writer").string() + "' '" + aKey +
                              "' '" + aName + "' '" + aValue + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Counts the callbacks of one watcher and lets the test wait for the next one.
struct Counter {
  std::atomic<int> calls{0};
  std::atomic<TRegistryChangeNotifier*> sender{nullptr};
  platform::Event changed{false, false};
  void Attach(TRegistryChangeNotifier& aNotifier) {
    aNotifier.OnChange = [this](TRegistryChangeNotifier& aSender) {
      sender = &aSender;
      ++calls;
      changed.Set();
    };
  }
};

class RegistryNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(RegistryKey::Create(RegistryHive::LocalMachine, kWatched), nullptr); }
  void TearDown() override { TRegistryChangeNotifierThread::FreeInstance(); }
};

TEST_F(RegistryNotifierTest, AWriteByAnotherProcessCallsOnChangeAndTheWatcherIsReArmed) {
  TRegistryChangeNotifier notifier;
  Counter counter;
  counter.Attach(notifier);
  ASSERT_TRUE(notifier.Open(RegistryHive::LocalMachine, kWatched, true, REG_NOTIFY_CHANGE_LAST_SET));
  EXPECT_TRUE(notifier.Opened());
  notifier.SetEnabled(true);

  // A write in a subkey of the watched subtree, then one in the key itself.
  WriteFromOtherProcess(std::string(kWatched) + "\\Sub", "first", "1");
  ASSERT_TRUE(counter.changed.Wait(20000));
  EXPECT_EQ(counter.sender.load(), &notifier);
  const int afterFirst = counter.calls.load();
  EXPECT_GE(afterFirst, 1);

  WriteFromOtherProcess(kWatched, "second", "2");
  ASSERT_TRUE(counter.changed.Wait(20000));
  EXPECT_GT(counter.calls.load(), afterFirst);

  notifier.Close();
  EXPECT_FALSE(notifier.Opened());
  const int afterClose = counter.calls.load();
  WriteFromOtherProcess(kWatched, "third", "3");
  EXPECT_FALSE(counter.changed.Wait(2500));
  EXPECT_EQ(counter.calls.load(), afterClose);
}

TEST_F(RegistryNotifierTest, ADisabledWatcherStaysSilentButKeepsWatching) {
  TRegistryChangeNotifier notifier;
  Counter counter;
  counter.Attach(notifier);
  ASSERT_TRUE(notifier.Open(RegistryHive::LocalMachine, kWatched, false, REG_NOTIFY_CHANGE_LAST_SET));
  EXPECT_FALSE(notifier.Enabled());

  WriteFromOtherProcess(kWatched, "quiet", "1");
  EXPECT_FALSE(counter.changed.Wait(2500));
  EXPECT_EQ(counter.calls.load(), 0);

  notifier.SetEnabled(true);
  WriteFromOtherProcess(kWatched, "loud", "1");
  ASSERT_TRUE(counter.changed.Wait(20000));
  EXPECT_GE(counter.calls.load(), 1);
}

TEST_F(RegistryNotifierTest, OpeningAMissingKeyFailsAndCreatesNothing) {
  TRegistryChangeNotifier notifier;
  EXPECT_FALSE(notifier.Open(RegistryHive::LocalMachine, "Software\\Velmora\\Missing", true, 0xF));
  EXPECT_FALSE(notifier.Opened());
  EXPECT_FALSE(RegistryKey::KeyExists(RegistryHive::LocalMachine, "Software\\Velmora\\Missing"));
}

TEST_F(RegistryNotifierTest, TheSixtyFourthWatcherIsRefusedUntilOneCloses) {
  std::vector<std::unique_ptr<TRegistryChangeNotifier>> notifiers;
  for (int i = 0; i < kMaxRegistryChangeNotifiers; ++i) {
    notifiers.push_back(std::make_unique<TRegistryChangeNotifier>());
    ASSERT_TRUE(notifiers.back()->Open(RegistryHive::LocalMachine, kWatched, false, 0xF)) << i;
  }
  EXPECT_EQ(TRegistryChangeNotifierThread::Instance().NotifierCount(), 63);

  TRegistryChangeNotifier extra;
  try {
    extra.Open(RegistryHive::LocalMachine, kWatched, false, 0xF);
    FAIL() << "the 64th watcher was accepted";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot create more than 63 registry change notifiers");
  }
  EXPECT_FALSE(extra.Opened());

  notifiers[10]->Close();
  EXPECT_TRUE(extra.Open(RegistryHive::LocalMachine, kWatched, false, 0xF));

  // The watchers after the closed one still report to their own handlers.
  Counter counter;
  counter.Attach(*notifiers[40]);
  notifiers[40]->SetEnabled(true);
  WriteFromOtherProcess(kWatched, "many", "1");
  ASSERT_TRUE(counter.changed.Wait(20000));
  EXPECT_EQ(counter.sender.load(), notifiers[40].get());
}

TEST_F(RegistryNotifierTest, AHandlerThatOpensAWatcherIsRefusedInsteadOfDeadlocking) {
  TRegistryChangeNotifier notifier;
  std::atomic<bool> refused{false};
  platform::Event done{true, false};
  notifier.OnChange = [&](TRegistryChangeNotifier&) {
    TRegistryChangeNotifier inner;
    try {
      inner.Open(RegistryHive::LocalMachine, kWatched, false, 0xF);
    } catch (const Exception&) {
      refused = true;
    }
    done.Set();
  };
  ASSERT_TRUE(notifier.Open(RegistryHive::LocalMachine, kWatched, false, 0xF));
  notifier.SetEnabled(true);
  WriteFromOtherProcess(kWatched, "nested", "1");
  ASSERT_TRUE(done.Wait(20000));
  EXPECT_TRUE(refused.load());
}

}  // namespace
}  // namespace vm
