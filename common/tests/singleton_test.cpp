/*
 * Checks the life cycle of TSingleton: one creation, refusal of misuse, freeing, restart and the
 * clean-up at program end. Probe counts its constructions and runs optional hooks, so a test can
 * call back into the singleton while it is being built or destroyed. Raised turns the outcome of
 * such a call into text that is compared with the expected refusals. The state is static per Probe
 * number and outlives a test, so the fixture's TearDown has to restore it.
 */
#include "common/oop/patterns/singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/testsupport/testroot.h"

namespace vm {

VM_EXCEPTION(EProbeHolderException, Exception);

namespace {

// Each scenario uses its own instantiation (its own storage): Probe<N>, reached through
// Holder<N> so that refusals carry the holder's exception class.
template <int N>
struct Probe {
  static inline std::atomic<int> constructed{0};
  static inline std::function<void()> onConstruct;
  static inline std::function<void()> onDestroy;
  // Counts before the hook runs, so a construction that fails in the hook is counted too.
  Probe() {
    ++constructed;
    if (onConstruct) onConstruct();
  }
  // A destructor is noexcept by default, and an exception leaving it would end the program.
  // noexcept(false) lets a throwing onDestroy reach the caller of FreeInstance.
  ~Probe() noexcept(false) {
    if (onDestroy) onDestroy();
  }
};

template <int N>
class Holder : public TSingleton<Probe<N>, Holder<N>> {
 public:
  static constexpr std::string_view kClassName = "Holder";
  static const ExceptionClass& StaticExceptionClass() { return ExceptionClassOf<EProbeHolderException>(); }
};

// The refusal that aAction raised, as "Class: message", or "(none)".
std::string Raised(const std::function<void()>& aAction) {
  try {
    aAction();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  return "(none)";
}

const std::string kAgain = "EProbeHolderException: It's me again, so big problem here...";
const std::string kMoving = "EProbeHolderException: It is not wise to talk to me while I'm moving out of here!";
const std::string kGone = "EProbeHolderException: You are too late, as I'm already gone...";
const std::string kFreed = "Exception: This singleton has already been freed!";

// Leaves Probe<N> as the program started: no callbacks, no instance, nothing counted.
template <int N>
void ForgetProbe() {
  // The hooks go first because freeing the instance runs the destructor, and a hook left by a test
  // may refer to locals that no longer exist.
  Probe<N>::onConstruct = nullptr;
  Probe<N>::onDestroy = nullptr;
  try {
    // An instance made after an early FreeInstance is assigned, yet FreeInstance refuses it with
    // kFreed. That refusal is swallowed here, and ResetFreedSingletons in TearDown frees the
    // instance.
    if (Holder<N>::Assigned()) Holder<N>::FreeInstance();
  } catch (const Exception&) {
  }
  Probe<N>::constructed = 0;
}

// The singletons are program-wide: each test leaves the ones it used as it found them.
class SingletonTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The fold calls ForgetProbe for each listed number. A test that uses a new Probe number must
    // add it here, or its state leaks into later tests.
    [&]<int... N>(std::integer_sequence<int, N...>) { (ForgetProbe<N>(), ...); }(std::integer_sequence<int, 1, 2, 3, 4, 5, 6, 7, 8>{});
    // Runs after the loop because it restarts only singletons whose instance is gone.
    ResetFreedSingletons();
  }
};

TEST_F(SingletonTest, CreatesOneInstanceOnceEvenWhenManyThreadsAskFirst) {
  using H = Holder<1>;
  // Holds the threads back until all are started, so that their first calls to Instance overlap as
  // much as possible.
  std::atomic<bool> go{false};
  std::vector<Probe<1>*> seen(16, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      // Each thread writes its own slot of a vector that is never resized, so no lock is needed;
      // the joins come before the reads.
      seen[i] = &H::Instance();
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  for (Probe<1>* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(&H::Instance(), seen[0]);
  EXPECT_EQ(Probe<1>::constructed, 1);
  EXPECT_EQ(H::State(), TSingletonState::ssCreated);
}

TEST_F(SingletonTest, RefusesReentryAndUseDuringAndAfterDestruction) {
  struct Case {
    const char* name;
    std::function<std::vector<std::string>()> run;  // refusals seen, in order
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"Instance from the constructor, caught there: construction then completes",
       [] {
         std::vector<std::string> out;
         // The hook catches the refusal itself, so the constructor completes. It runs inside the
         // outer Raised, so kAgain is stored before the outer "(none)".
         Probe<2>::onConstruct = [&] { out.push_back(Raised([] { Holder<2>::Instance(); })); };
         out.push_back(Raised([] { Holder<2>::Instance(); }));
         out.push_back(Raised([] { Holder<2>::Instance(); }));
         return out;
       },
       {kAgain, "(none)", "(none)"}},
      {"a constructor that fails leaves the singleton refusing for good",
       [] {
         std::vector<std::string> out;
         Probe<3>::onConstruct = [] { Holder<3>::Instance(); };
         out.push_back(Raised([] { Holder<3>::Instance(); }));
         // With the hook gone, the second kAgain can only come from the state the failed
         // construction left behind.
         Probe<3>::onConstruct = nullptr;
         out.push_back(Raised([] { Holder<3>::Instance(); }));
         return out;
       },
       {kAgain, kAgain}},
      {"Instance from the destructor, then after the instance is gone",
       [] {
         std::vector<std::string> out;
         Holder<4>::Instance();
         // Runs during FreeInstance below, so kMoving precedes that call's own "(none)".
         Probe<4>::onDestroy = [&] { out.push_back(Raised([] { Holder<4>::Instance(); })); };
         out.push_back(Raised([] { Holder<4>::FreeInstance(); }));
         out.push_back(Raised([] { Holder<4>::Instance(); }));
         return out;
       },
       {kMoving, "(none)", kGone}},
      {"a second FreeInstance, as a plain Exception",
       [] {
         std::vector<std::string> out;
         Holder<5>::Instance();
         out.push_back(Raised([] { Holder<5>::FreeInstance(); }));
         out.push_back(Raised([] { Holder<5>::FreeInstance(); }));
         return out;
       },
       {"(none)", kFreed}},
      {"FreeInstance before any Instance only closes the clean-up; Instance still creates",
       [] {
         std::vector<std::string> out;
         out.push_back(Raised([] { Holder<6>::FreeInstance(); }));
         out.push_back(Raised([] { Holder<6>::Instance(); }));
         out.push_back(std::to_string(Probe<6>::constructed));
         // Refused although an instance is alive: the early FreeInstance has used up the one
         // permitted call.
         out.push_back(Raised([] { Holder<6>::FreeInstance(); }));
         return out;
       },
       {"(none)", "(none)", "1", kFreed}},
      {"a destructor that raises: the failure propagates and the instance counts as gone",
       [] {
         std::vector<std::string> out;
         Holder<7>::Instance();
         Probe<7>::onDestroy = [] { throw Exception("destructor failed"); };
         out.push_back(Raised([] { Holder<7>::FreeInstance(); }));
         out.push_back(Raised([] { Holder<7>::Instance(); }));
         return out;
       },
       {"Exception: destructor failed", kGone}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
}

TEST_F(SingletonTest, WithoutAHolderRefusesAsThePlainException) {
  struct Lone {
    Lone() { TSingleton<Lone>::Instance(); }
  };
  EXPECT_EQ(Raised([] { TSingleton<Lone>::Instance(); }), "Exception: It's me again, so big problem here...");
}

// Between two runs of a program's units: the singletons whose instance is gone (freed, or never
// built) start again; a living instance is left alone.
TEST_F(SingletonTest, ResetFreedSingletonsStartsTheGoneOnesAgain) {
  Holder<8>::Instance();
  Holder<8>::FreeInstance();
  Probe<3>::onConstruct = [] { Holder<3>::Instance(); };
  EXPECT_EQ(Raised([] { Holder<3>::Instance(); }), kAgain);
  // Cleared so that the construction after the reset can succeed.
  Probe<3>::onConstruct = nullptr;
  Probe<1>* living = &Holder<1>::Instance();

  ResetFreedSingletons();
  EXPECT_EQ(Holder<8>::State(), TSingletonState::ssNone);
  EXPECT_EQ(Raised([] { Holder<8>::Instance(); }), "(none)");
  // One construction before the reset and one after it; the reset leaves the probe's counter
  // alone.
  EXPECT_EQ(Probe<8>::constructed, 2);
  EXPECT_EQ(Raised([] { Holder<3>::Instance(); }), "(none)");
  EXPECT_EQ(&Holder<1>::Instance(), living);
  EXPECT_EQ(Probe<1>::constructed, 1);
  // The new instance is freed once more like the first.
  EXPECT_EQ(Raised([] { Holder<8>::FreeInstance(); }), "(none)");
  EXPECT_EQ(Raised([] { Holder<8>::FreeInstance(); }), kFreed);

  // An instance made after an early FreeInstance, which nothing else would free, is freed.
  Holder<6>::FreeInstance();
  Holder<6>::Instance();
  bool orphanFreed = false;
  Probe<6>::onDestroy = [&] { orphanFreed = true; };
  ResetFreedSingletons();
  // The hook holds a reference to the local orphanFreed, so it is dropped before that local ends.
  Probe<6>::onDestroy = nullptr;
  EXPECT_TRUE(orphanFreed);
  EXPECT_FALSE(Holder<6>::Assigned());
}

// The program-end clean-up frees a living instance exactly once, and nothing after an explicit
// FreeInstance.
TEST_F(SingletonTest, ProgramEndFreesTheInstanceExactlyOnce) {
  const auto program = vm::testing::TestProgramDir() / "common_singleton_exit";
  for (const char* mode : {"keep", "freed"}) {
    const auto marker = vm::testing::TestRoot() / (std::string("marker-") + mode);
    const std::string command = "'" + program.string() + "' '" + marker.string() + "' " + mode;
    // std::system returns after the program has ended, so its program-end clean-up is over when
    // the marker is read.
    ASSERT_EQ(std::system(command.c_str()), 0) << mode;
    std::ifstream in(marker);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Comparing the whole list makes a missing line fail as well as a second one.
    EXPECT_EQ(lines, std::vector<std::string>{"destroyed"}) << mode;
  }
}

}  // namespace
}  // namespace vm
