// The vault's queued read-write lock: the order in which waiting requests are admitted (each wave
// of grants lets go exactly the threads whose requests it admits), the end of an access on another
// thread, and what a lock that is destroyed does to the requests that still wait or are still held.
#include "common/threading/readwritelock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/testsupport/wait.h"

namespace vm {
namespace {

using vm::testing::WaitUntil;

// What happened, in order, across threads.
class Journal {
 public:
  void Add(const std::string& aEvent) {
    std::lock_guard g(fLock);
    fEvents.push_back(aEvent);
  }
  std::vector<std::string> Events() const {
    std::lock_guard g(fLock);
    return fEvents;
  }
  bool Has(const std::string& aEvent) const {
    const auto events = Events();
    return std::find(events.begin(), events.end(), aEvent) != events.end();
  }
  // Position of aEvent, -1 when absent.
  int IndexOf(const std::string& aEvent) const {
    const auto events = Events();
    const auto it = std::find(events.begin(), events.end(), aEvent);
    return it == events.end() ? -1 : static_cast<int>(it - events.begin());
  }

 private:
  mutable std::mutex fLock;
  std::vector<std::string> fEvents;
};

// A thread that asks the lock for one access, holds it until told to let go, and ends it itself.
class Holder {
 public:
  Holder(TReadWriteLock& aLock, Journal& aJournal, std::string aName, bool aWrite)
      : fName(std::move(aName)), fThread([this, &aLock, &aJournal, aWrite] {
          TReadWriteLockRequest* request = nullptr;
          const bool granted = aWrite ? aLock.BeginWrite(request) : aLock.BeginRead(request);
          aJournal.Add(fName + (granted ? " granted" : " refused"));
          fDecided = true;
          if (granted) fLetGo.Wait();
          aJournal.Add(fName + " ends");
          if (aWrite) {
            request->EndWrite();
          } else {
            request->EndRead();
          }
          fEnded = true;
        }) {}
  ~Holder() {
    fLetGo.Open();
    if (fThread.joinable()) fThread.join();
  }
  void LetGo() { fLetGo.Open(); }
  void Join() { fThread.join(); }
  bool Decided() const { return fDecided; }
  bool Ended() const { return fEnded; }
  const std::string& Name() const { return fName; }

 private:
  std::string fName;
  vm::testing::Gate fLetGo;
  std::atomic<bool> fDecided{false};
  std::atomic<bool> fEnded{false};
  std::thread fThread;
};

struct AdmissionCase {
  const char* Arrivals;  // one letter per request in arrival order: R read, W write
  std::vector<std::vector<int>> Waves;  // the requests (1-based) granted together, wave by wave
};

class ReadWriteLockAdmission : public ::testing::TestWithParam<AdmissionCase> {};

// Every request arrives while a write holds the lock, so all of them queue in a known order; then
// the holder lets go, and each wave of grants is ended before the next one is looked at.
TEST_P(ReadWriteLockAdmission, QueuedRequestsAreGrantedInArrivalOrderWithConsecutiveReadsTogether) {
  const AdmissionCase& c = GetParam();
  TReadWriteLock lock;
  Journal journal;
  Holder blocker(lock, journal, "W0", true);
  ASSERT_TRUE(WaitUntil([&] { return blocker.Decided(); }));
  ASSERT_TRUE(journal.Has("W0 granted"));

  std::vector<std::unique_ptr<Holder>> holders;
  for (const char* a = c.Arrivals; *a; ++a) {
    const int n = static_cast<int>(holders.size()) + 1;
    holders.push_back(std::make_unique<Holder>(lock, journal, std::string(1, *a) + std::to_string(n), *a == 'W'));
    ASSERT_TRUE(WaitUntil([&] { return lock.QueuedCount() == n; })) << "request " << n << " never queued";
  }
  ASSERT_EQ(lock.GrantedCount(), 1);
  blocker.LetGo();
  blocker.Join();

  for (size_t w = 0; w < c.Waves.size(); ++w) {
    // A wave is granted in one pass of the lock's thread: once anything is granted, all of it is.
    ASSERT_TRUE(WaitUntil([&] { return lock.GrantedCount() > 0; })) << "wave " << w << " never granted";
    const int granted = lock.GrantedCount();
    ASSERT_TRUE(WaitUntil([&] {
      return std::count_if(holders.begin(), holders.end(), [](auto& h) { return h->Decided() && !h->Ended(); }) ==
             granted;
    }));
    std::vector<int> got;
    for (size_t i = 0; i < holders.size(); ++i) {
      if (holders[i]->Decided() && !holders[i]->Ended()) got.push_back(static_cast<int>(i) + 1);
    }
    EXPECT_EQ(got, c.Waves[w]) << "wave " << w << " of " << c.Arrivals;
    for (int n : got) holders[n - 1]->LetGo();
    for (int n : got) ASSERT_TRUE(WaitUntil([&] { return holders[n - 1]->Ended(); }));
  }
  EXPECT_EQ(lock.QueuedCount(), 0);
  EXPECT_EQ(lock.GrantedCount(), 0);
  for (auto& h : holders) EXPECT_FALSE(journal.Has(h->Name() + " refused"));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ReadWriteLockAdmission,
    ::testing::Values(AdmissionCase{"RRWR", {{1, 2}, {3}, {4}}},   // a read behind a waiting write waits for it
                      AdmissionCase{"WW", {{1}, {2}}},             // writes one at a time
                      AdmissionCase{"WRRW", {{1}, {2, 3}, {4}}},
                      AdmissionCase{"RWWRRR", {{1}, {2}, {3}, {4, 5, 6}}},
                      AdmissionCase{"RRR", {{1, 2, 3}}}));

TEST(ReadWriteLock, AReadJoinsGrantedReadsAtOnceButNotPastAWaitingWrite) {
  TReadWriteLock lock;
  Journal journal;
  Holder r1(lock, journal, "R1", false);
  ASSERT_TRUE(WaitUntil([&] { return r1.Decided(); }));
  Holder r2(lock, journal, "R2", false);
  ASSERT_TRUE(WaitUntil([&] { return r2.Decided(); }));
  EXPECT_EQ(lock.GrantedCount(), 2);

  Holder w3(lock, journal, "W3", true);
  ASSERT_TRUE(WaitUntil([&] { return lock.QueuedCount() == 1; }));
  Holder r4(lock, journal, "R4", false);
  ASSERT_TRUE(WaitUntil([&] { return lock.QueuedCount() == 2; }));
  // Give the lock's thread several passes: neither may be let through while the readers hold on
  // (what must not happen can only be watched for a while).
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(w3.Decided());
  EXPECT_FALSE(r4.Decided());
  r1.LetGo();
  ASSERT_TRUE(WaitUntil([&] { return r1.Ended(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(w3.Decided());
  r2.LetGo();
  ASSERT_TRUE(WaitUntil([&] { return w3.Decided(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(r4.Decided());
  w3.LetGo();
  ASSERT_TRUE(WaitUntil([&] { return r4.Decided(); }));
  r4.LetGo();
  ASSERT_TRUE(WaitUntil([&] { return r4.Ended(); }));
  EXPECT_LT(journal.IndexOf("R2 ends"), journal.IndexOf("W3 granted"));
  EXPECT_LT(journal.IndexOf("W3 ends"), journal.IndexOf("R4 granted"));
}

// A request on an idle lock is decided in the pass that its arrival wakes, also when the phase
// has to change for it (a first write, a read after a write, a write after a read): the change is
// followed by the rules again at once, not by a further wake-up and wait of the lock's thread.
TEST(ReadWriteLock, ARequestOnAnIdleLockIsDecidedInOnePass) {
  TReadWriteLock lock;
  for (const char action : std::string("WRWWRR")) {
    SCOPED_TRACE(std::string(1, action));
    const int64_t before = lock.Passes();
    TReadWriteLockRequest* request = nullptr;
    ASSERT_TRUE(action == 'W' ? lock.BeginWrite(request) : lock.BeginRead(request));
    const int64_t granted = lock.Passes();
    EXPECT_EQ(granted - before, 1);
    if (action == 'W') {
      request->EndWrite();
    } else {
      request->EndRead();
    }
    // The end wakes the lock's thread once more; the next request comes after that pass.
    ASSERT_TRUE(WaitUntil([&] { return lock.Passes() > granted; }));
  }
}

// The access belongs to the request, not to the thread: a write begun on one thread and ended on
// another lets the waiting reader in, and only then.
TEST(ReadWriteLock, AnAccessEndedOnAnotherThreadLetsTheNextRequestIn) {
  TReadWriteLock lock;
  Journal journal;
  TReadWriteLockRequest* write = nullptr;
  ASSERT_TRUE(lock.BeginWrite(write));
  Holder r2(lock, journal, "R2", false);
  ASSERT_TRUE(WaitUntil([&] { return lock.QueuedCount() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(r2.Decided());
  std::thread other([&] {
    journal.Add("W1 ends");
    write->EndWrite();
  });
  other.join();
  ASSERT_TRUE(WaitUntil([&] { return r2.Decided(); }));
  r2.LetGo();
  ASSERT_TRUE(WaitUntil([&] { return r2.Ended(); }));
  EXPECT_EQ(journal.Events(), (std::vector<std::string>{"W1 ends", "R2 granted", "R2 ends"}));
  EXPECT_EQ(lock.GrantedCount(), 0);
}

TEST(ReadWriteLock, DestructionRefusesWaitingRequestsAndWaitsForEveryHolder) {
  Journal journal;
  auto lock = std::make_unique<TReadWriteLock>();
  Holder w1(*lock, journal, "W1", true);
  ASSERT_TRUE(WaitUntil([&] { return w1.Decided(); }));
  Holder r2(*lock, journal, "R2", false);
  ASSERT_TRUE(WaitUntil([&] { return lock->QueuedCount() == 1; }));
  Holder w3(*lock, journal, "W3", true);
  ASSERT_TRUE(WaitUntil([&] { return lock->QueuedCount() == 2; }));

  // A refused caller that ends its request only after every granted access has ended: the lock
  // must still be there then, since ending the request uses it.
  std::atomic<bool> slowDecided{false};
  std::thread slow([&] {
    TReadWriteLockRequest* request = nullptr;
    const bool granted = lock->BeginRead(request);
    journal.Add(granted ? "R4 granted" : "R4 refused");
    slowDecided = true;
    WaitUntil([&] { return w1.Ended(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    journal.Add("R4 ends");
    request->EndRead();
  });
  ASSERT_TRUE(WaitUntil([&] { return lock->QueuedCount() == 3; }));

  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    lock.reset();
    journal.Add("lock destroyed");
    destroyed = true;
  });
  // The waiting ones are refused at once, while W1 still holds its access.
  ASSERT_TRUE(WaitUntil([&] { return r2.Decided() && w3.Decided() && slowDecided; }));
  EXPECT_TRUE(journal.Has("R2 refused"));
  EXPECT_TRUE(journal.Has("W3 refused"));
  EXPECT_TRUE(journal.Has("R4 refused"));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(destroyed) << "the lock went while W1 still held it";
  w1.LetGo();
  destroyer.join();
  slow.join();
  // Every holder, refused or granted, ended its request before the lock was gone.
  const int gone = journal.IndexOf("lock destroyed");
  for (const char* e : {"W1 ends", "R2 ends", "W3 ends", "R4 ends"}) EXPECT_LT(journal.IndexOf(e), gone) << e;
}

}  // namespace
}  // namespace vm
