/*
 * Checks named mutexes at three reaches: between threads, between processes and between users.
 * Each named mutex is backed by a file whose name is derived from the mutex name, and opening one
 * also reports whether the caller is the first to have it open. That role and the ownership of the
 * lock are separate: releasing the lock does not give up the role, which lasts while some opener
 * remains. Helper processes print what they see as one line, which the tests compare with their
 * own view.
 */
#include "platform/namedmutex.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "platform/mutexprobe.h"
#include "platform/namedobject.h"
#include "platform/paths.h"
#include "platform/tests/processhelper.h"
#include "platform/thread.h"

using namespace vm::platform;
using vm::testing::HelperProcess;
using vm::testing::RunHelper;

namespace {
// A failed open is recorded as a non-fatal failure and comes back as null, so a caller that must
// not go on has to assert on the result itself.
std::unique_ptr<Mutex> Open(const std::string& aName, bool& aFirst) {
  std::string error;
  auto m = Mutex::OpenNamed(aName, NamedObjectMode(), aFirst, error);
  EXPECT_TRUE(m) << error;
  return m;
}
}  // namespace

// Dots and separators are escaped, so the result is a single path component: ".." becomes "%2E%2E"
// and cannot climb to a parent. Escaping 500 slashes at three characters each would give 1500, far
// over the 255 checked below, so long names must also be shortened.
TEST(NamedMutex, FileNamesCannotLeaveTheRuntimeFolder) {
  struct Case {
    std::string name, expected;
  } cases[] = {
      {"Global\\{7A3C91E2-0B5D}", "mutex-Global%5C{7A3C91E2-0B5D}"},
      {"../../etc/passwd", "mutex-%2E%2E%2F%2E%2E%2Fetc%2Fpasswd"},
      {"..", "mutex-%2E%2E"},
      {"a b", "mutex-a%20b"},
  };
  for (const Case& c : cases) EXPECT_EQ(ObjectFileName("mutex", c.name), c.expected);
  std::string longName = ObjectFileName("mutex", std::string(500, '/'));
  EXPECT_LE(longName.size(), 255u);
  EXPECT_EQ(longName.find('/'), std::string::npos);
}

TEST(NamedMutex, OpensInsideTheRuntimeFolderWithTheObjectMode) {
  bool first = false;
  auto m = Open("../escape", first);
  EXPECT_TRUE(first);
  auto file = FolderPath(Folder::Runtime) / ObjectFileName("mutex", "../escape");
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(FolderPath(Folder::Runtime).parent_path() / "escape"));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // All nine permission bits are compared, so a umask that took some away from the file would show
  // here.
  EXPECT_EQ(st.st_mode & 0777, NamedObjectMode());
}

TEST(NamedMutex, RecursiveForTheOwnerAndExclusiveForOtherThreads) {
  bool first = false;
  auto m = Open("recursion", first);
  ASSERT_EQ(m->Wait(0), Mutex::WaitResult::Signaled);
  ASSERT_EQ(m->Wait(0), Mutex::WaitResult::Signaled);
  // Ownership belongs to a thread, so exclusion can only be seen from another one; the owner's own
  // Wait would succeed. A successful try is released on that same thread, before it ends.
  auto tryOnOtherThread = [&] {
    Mutex::WaitResult r = Mutex::WaitResult::Failed;
    Thread t([&] {
      r = m->Wait(0);
      if (r == Mutex::WaitResult::Signaled) m->Release();
    });
    t.Join();
    return r;
  };
  EXPECT_EQ(tryOnOtherThread(), Mutex::WaitResult::Timeout);
  // Two waits need two releases. After this one the count is still 1 and the other thread times
  // out; after the next it is free, and a third release is refused.
  EXPECT_TRUE(m->Release());
  EXPECT_EQ(tryOnOtherThread(), Mutex::WaitResult::Timeout);
  EXPECT_TRUE(m->Release());
  EXPECT_FALSE(m->Release());
  EXPECT_EQ(tryOnOtherThread(), Mutex::WaitResult::Signaled);
}

TEST(NamedMutex, ObjectsOfOneNameInOneProcessShareTheMutex) {
  // The flags start at the opposite of the expected values, so a call that left one untouched
  // would fail the test.
  bool first1 = false, first2 = true;
  auto a = Open("shared", first1);
  auto b = Open("shared", first2);
  EXPECT_TRUE(first1);
  EXPECT_FALSE(first2);
  ASSERT_EQ(a->Wait(0), Mutex::WaitResult::Signaled);
  // The same thread may take it again through the other object.
  ASSERT_EQ(b->Wait(0), Mutex::WaitResult::Signaled);
  EXPECT_TRUE(b->Release());
  EXPECT_TRUE(a->Release());
}

TEST(NamedMutex, SecondProcessIsNotFirstAndCannotTakeAHeldMutex) {
  bool first = false;
  auto m = Open("Global\\{7A3C91E2-0B5D-4E68-9F14-2C6D8B05A7E3}", first);
  EXPECT_TRUE(first);
  ASSERT_EQ(m->Wait(0), Mutex::WaitResult::Signaled);
  // The helper is not first because m is open here, and cannot take the lock because this thread
  // owns it. After the release only the second answer changes.
  EXPECT_EQ(RunHelper("mutex 'Global\\{7A3C91E2-0B5D-4E68-9F14-2C6D8B05A7E3}'"), "first=0 try=0");
  m->Release();
  EXPECT_EQ(RunHelper("mutex 'Global\\{7A3C91E2-0B5D-4E68-9F14-2C6D8B05A7E3}'"), "first=0 try=1");
}

TEST(NamedMutex, ProcessThatEndsReleasesTheMutexAndTheFirstInstanceRole) {
  auto stop = vm::testing::TestRoot() / "stop-holder";
  {
    HelperProcess holder("hold crashy " + stop.string());
    ASSERT_EQ(holder.ReadLine(), "held");
    bool first = true;
    // This object must be closed before the name is opened again below: while it lives, the next
    // opener would not be the first.
    auto m = Open("crashy", first);
    EXPECT_FALSE(first);
    EXPECT_EQ(m->Wait(0), Mutex::WaitResult::Timeout);
    EXPECT_EQ(m->Wait(30), Mutex::WaitResult::Timeout);
    std::ofstream(stop.string()).put('x');
    holder.Wait();
    // The holder ended without this process releasing anything, so the wait succeeds only if the
    // end of a process frees its lock.
    EXPECT_EQ(m->Wait(60000), Mutex::WaitResult::Signaled);
    m->Release();
  }
  // Nobody has it open any more: the next opener is the first again although the file remains.
  bool first = false;
  auto again = Open("crashy", first);
  EXPECT_TRUE(first);
}

TEST(NamedMutex, LocalMutexIsRecursiveAndOwned) {
  auto m = Mutex::CreateLocal();
  // Nobody owns the new mutex yet, and a release by a thread that does not own it returns false.
  EXPECT_FALSE(m->Release());
  ASSERT_EQ(m->Wait(0), Mutex::WaitResult::Signaled);
  Mutex::WaitResult other = Mutex::WaitResult::Failed;
  Thread t([&] { other = m->Wait(10); });
  t.Join();
  EXPECT_EQ(other, Mutex::WaitResult::Timeout);
  EXPECT_TRUE(m->Release());
}

// The helper program as the user nobody, optionally under another root, with a pipe to its input.
std::unique_ptr<vm::testing::TestProcess> AsNobody(std::vector<std::string> aArgs, const std::string& aRoot = {}) {
  std::vector<std::string> argv = {(vm::testing::TestProgramDir() / "platform_namedobjects").string(), "--uid", "65534"};
  // The prefix goes in front of the program, so env sets the variable and then runs the helper
  // with its arguments unchanged.
  if (!aRoot.empty()) argv.insert(argv.begin(), {"/usr/bin/env", "VELMORA_ROOT=" + aRoot});
  argv.insert(argv.end(), aArgs.begin(), aArgs.end());
  return std::make_unique<vm::testing::TestProcess>(argv, vm::testing::TestProcess::Options{.pipeInput = true});
}

// Returns the first line the helper prints, and only after the helper has ended, so nothing it
// held can affect the next check.
std::string RunAsNobody(std::vector<std::string> aArgs, const std::string& aRoot = {}) {
  auto p = AsNobody(std::move(aArgs), aRoot);
  std::string line = p->ReadLine();
  p->Wait();
  return line;
}

// A "Global\" mutex is one for every user of the machine under one root: a helper that drops to
// another user finds it taken and sees it held; under another root the same name is free.
TEST(NamedMutex, MachineWideNameIsSharedByEveryUserOfOneRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to start a helper as another user";
  const std::string name = "Global\\{9ACCF47C-EC34-4963-996E-8B0BC30FE833}";
  const auto file = NamedObjectPath("mutex", name, false);
  EXPECT_EQ(file.parent_path(), "/tmp");
  EXPECT_EQ(RunAsNobody({"probe", name}), "held=0");
  // A link put in the mutex's place is removed, never followed.
  const auto target = vm::testing::TestRoot() / "target";
  std::ofstream(target.string()) << "keep";
  // create_symlink throws when the path exists, so this also shows that the probe above left no
  // file behind.
  std::filesystem::create_symlink(target, file);
  {
    bool first = false;
    auto m = Open(name, first);
    ASSERT_TRUE(m);
    EXPECT_TRUE(first);
    ASSERT_EQ(m->Wait(0), Mutex::WaitResult::Signaled);
    EXPECT_TRUE(NamedMutexHeld(name));
    EXPECT_EQ(RunAsNobody({"probe", name}), "held=1");
    EXPECT_EQ(RunAsNobody({"mutex", name}), "first=0 try=0");
    // Another root: the same name is another mutex.
    EXPECT_EQ(RunAsNobody({"mutex", name}, (vm::testing::TestRoot() / "other-root").string()), "first=1 try=1");
    m->Release();
    // Still "first=0": the lock was released, but m keeps the mutex open until the end of this
    // block.
    EXPECT_EQ(RunAsNobody({"mutex", name}), "first=0 try=1");
  }
  // The last one to close it removed its file from the shared folder.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file)));
  // Four bytes is the length of "keep": opening the mutex neither emptied nor wrote to the file
  // behind the link.
  EXPECT_EQ(std::filesystem::file_size(target), 4u);
  EXPECT_FALSE(NamedMutexHeld(name));

  // A mutex that another user made is opened and honoured too.
  {
    auto holder = AsNobody({"hold", name, "-"});
    ASSERT_EQ(holder->ReadLine(), "held");
    bool first = true;
    auto m = Open(name, first);
    ASSERT_TRUE(m);
    EXPECT_FALSE(first);
    EXPECT_EQ(m->Wait(0), Mutex::WaitResult::Timeout);
    holder->Wait();
    // The helper has ended by now, so its lock passes to this process although another user
    // created the mutex.
    EXPECT_EQ(m->Wait(60000), Mutex::WaitResult::Signaled);
    m->Release();
  }
  // With the helper gone, m was the last to close the mutex, so the file is removed even though
  // this process did not create it.
  EXPECT_FALSE(std::filesystem::exists(file));
}
