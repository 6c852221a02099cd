#include "common/threading/synchronisation.h"

#include <gtest/gtest.h>

#include "common/windows/atom.h"
#include "platform/thread.h"

using namespace vm;

TEST(Locks, BytesToHex) {
  const uint8_t bytes[] = {0x00, 0x01, 0xAB, 0xFF, 0x4F};
  EXPECT_EQ(BytesToHex(bytes, 5), "0001ABFF4F");
  EXPECT_EQ(BytesToHex(bytes, 0), "");
}

TEST(Locks, NamedMutexCountsAcquisitionsAndIsFreeAfterMatchingReleases) {
  TNamedMutex m("Global\\{test-mutex}");
  EXPECT_TRUE(m.FirstInstance());
  EXPECT_TRUE(m.TryAcquire());
  EXPECT_TRUE(m.TryAcquire());
  EXPECT_EQ(m.LockCount(), 2);
  bool otherAcquired = true, otherCaller = true;
  platform::Thread([&] {
    TNamedMutex other("Global\\{test-mutex}");
    otherAcquired = other.TryAcquire();
    otherCaller = other.CallerAcquired();
  }).Join();
  EXPECT_FALSE(otherAcquired);
  EXPECT_FALSE(otherCaller);
  EXPECT_TRUE(m.CallerAcquired());
  m.Release();
  m.Release();
  EXPECT_FALSE(m.Acquired());
  platform::Thread([&] {
    TNamedMutex other("Global\\{test-mutex}", "other");
    otherAcquired = other.TryAcquire();
    if (otherAcquired) other.Release();
  }).Join();
  EXPECT_TRUE(otherAcquired);
}

TEST(Locks, ReleaseOfAnUnheldMutexRaisesAndLeavesItFree) {
  TCustomMutex m;
  try {
    m.Release();
    ADD_FAILURE();
  } catch (const EMutexException& e) {
    EXPECT_EQ(e.Message(), "Release: Thread is trying to release an unlocked mutex!");
  }
  EXPECT_EQ(m.LockCount(), 0);
  m.Acquire();
  std::string message;
  platform::Thread([&] {
    try {
      m.Release();
    } catch (const EMutexException& e) {
      message = e.Message();
    }
  }).Join();
  EXPECT_EQ(message, "Release: Thread not owning the mutex is trying to release it!");
  m.Release();
}

TEST(Locks, MutexesGetIncreasingDebugIds) {
  TCustomMutex a("a"), b("b");
  EXPECT_GT(a.DebugId(), 0);
  EXPECT_EQ(b.DebugId(), a.DebugId() + 1);
}

TEST(Locks, PersistentAtomSurvivesCloseAndIsSeenByANewObject) {
  {
    TGlobalAtom atom("{7A3C91E2-0B5D-4E68-9F14-2C6D8B05A7E3}", true);
    EXPECT_FALSE(atom.Exists());
    atom.Open();
    EXPECT_GE(atom.Atom(), 0xC000);
    atom.Close();
  }
  TGlobalAtom again("{7A3C91E2-0B5D-4E68-9F14-2C6D8B05A7E3}", true);
  EXPECT_TRUE(again.Exists());
  again.Open();
  EXPECT_EQ(again.ForceDeleteAtom(), 2u);
  EXPECT_FALSE(again.Exists());
  again.Close();
}

TEST(Locks, AtomMisuseAndNonPersistentClose) {
  TGlobalAtom atom("plain");
  auto message = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const EGlobalAtomException& e) {
      return e.Message();
    }
    return std::string();
  };
  EXPECT_EQ(message([&] { atom.Close(); }), "Closing an atom that is not open \"plain\"");
  atom.Open();
  EXPECT_TRUE(atom.Exists());
  EXPECT_EQ(message([&] { atom.Open(); }), "Opening an atom that is already open \"plain\"");
  atom.Close();
  EXPECT_FALSE(atom.Exists());
}
