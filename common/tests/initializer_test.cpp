#include "common/utils/initializer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

// Procedures that record their calls; P<N> is one unit's procedure.
template <int N>
void P(vm::TInitializerEvent aEvent) {
  const char* what = aEvent == vm::TInitializerEvent::ieInitialize ? "init" : aEvent == vm::TInitializerEvent::ieFinalize ? "fin" : "reg";
  Calls().push_back(std::string(what) + std::to_string(N));
}

void Raising(vm::TInitializerEvent aEvent) {
  Calls().push_back(aEvent == vm::TInitializerEvent::ieInitialize ? "init-raise" : "fin-raise");
  throw vm::Exception("unit failed");
}

// A unit registering itself during static initialisation, as real units do.
void StaticUnitProc(vm::TInitializerEvent aEvent) {
  if (aEvent == vm::TInitializerEvent::ieRegister) vm::TUnitInitializer::Register(&StaticUnitProc, 3);
  P<99>(aEvent);
}

// Only this file's procedures: other units linked into the program may have registered too.
std::vector<std::string> OwnCalls(const std::string& aPrefix) {
  std::vector<std::string> out;
  for (const std::string& c : Calls()) {
    if (c.rfind(aPrefix, 0) == 0) out.push_back(c);
  }
  return out;
}

std::string Refusal(const std::function<void()>& aAction) {
  try {
    aAction();
  } catch (const vm::Exception& e) {
    EXPECT_EQ(e.ClassName(), "Exception") << e.Message();
    return e.Message();
  }
  return "(accepted)";
}

}  // namespace

VM_INITIALIZER_UNIT(initializer_test_static_unit, StaticUnitProc)
VM_USE_INITIALIZER_UNIT(initializer_test_static_unit)

namespace vm {
namespace {

// The initialiser is program-wide. Each test walks its lifecycle over this file's static unit
// alone (the other units linked into the program stay out of it: finalising them would free the
// program's singletons), then puts the program's registrations back as it found them.
class UnitInitializerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fSaved = TUnitInitializer::Entries();
    ASSERT_EQ(TUnitInitializer::State(), TUnitInitializerState::usRegistering);
    std::vector<TInitializerEntry> own;
    for (const TInitializerEntry& e : fSaved) {
      if (e.fProc == &StaticUnitProc) own.push_back(e);
    }
    TUnitInitializer::Reset(own);
    Calls().clear();
  }
  void TearDown() override {
    TUnitInitializer::Reset(fSaved);
    Calls().clear();
  }

  std::vector<TInitializerEntry> fSaved;
};

TEST_F(UnitInitializerTest, InitialisesByAscendingPriorityAndFinalisesInTheExactReverse) {
  // Registered out of order; equal priorities keep registration order unless an order is given.
  TUnitInitializer::Register(&P<50>, 50);
  TUnitInitializer::Register(&P<5>, 5);
  TUnitInitializer::Register(&P<0>, 0);
  TUnitInitializer::Register(&P<41>, 41);
  TUnitInitializer::Register(&P<42>, 41);
  TUnitInitializer::Register(&P<53>, 50, 3);  // places within priority 50
  TUnitInitializer::Register(&P<51>, 50, 1);
  TUnitInitializer::Register(&P<52>, 50, 2);
  TUnitInitializer::Register(&P<40>, 40);
  TUnitInitializer::Initialize();
  EXPECT_EQ(TUnitInitializer::State(), TUnitInitializerState::usInitialized);
  const std::vector<std::string> expectedInit = {"init0",  "init99", "init5",  "init40", "init41",
                                                 "init42", "init50", "init51", "init52", "init53"};
  EXPECT_EQ(OwnCalls("init"), expectedInit);
  TUnitInitializer::Finalize();
  EXPECT_EQ(TUnitInitializer::State(), TUnitInitializerState::usFinalized);
  std::vector<std::string> expectedFin;
  for (auto it = expectedInit.rbegin(); it != expectedInit.rend(); ++it) expectedFin.push_back("fin" + it->substr(4));
  EXPECT_EQ(OwnCalls("fin"), expectedFin);
}

TEST_F(UnitInitializerTest, AFailingProcedureDoesNotStopTheOthers) {
  TUnitInitializer::Register(&P<1>, 10);
  TUnitInitializer::Register(&Raising, 20);
  TUnitInitializer::Register(&P<3>, 30);
  ASSERT_NO_THROW(TUnitInitializer::Initialize());
  EXPECT_EQ(TUnitInitializer::State(), TUnitInitializerState::usInitialized);
  EXPECT_EQ(OwnCalls("init"), (std::vector<std::string>{"init99", "init1", "init-raise", "init3"}));
  ASSERT_NO_THROW(TUnitInitializer::Finalize());
  EXPECT_EQ(TUnitInitializer::State(), TUnitInitializerState::usFinalized);
  EXPECT_EQ(OwnCalls("fin"), (std::vector<std::string>{"fin3", "fin-raise", "fin1", "fin99"}));
}

TEST_F(UnitInitializerTest, RefusesEveryStepOutOfOrderWithItsOwnText) {
  const std::string tooLate = "TUnitInitializer.RegisterFinalizer : You are too late, register process already completed!\"";
  const std::string badDone = "TUnitInitializer.RegisterDone : Invalid State Change!\"";
  const std::string again = "TUnitInitializer.Initialize : Already initialized!\"";
  const std::string notInit = "TUnitInitializer.Finalize : State != initialized!";
  const std::string notFin = "TUnitInitializer.Destroy : State != finalized";
  const std::string ok = "(accepted)";
  struct Step {
    const char* name;
    std::function<void()> action;
    std::string expected;
  };
  const std::vector<Step> lifecycle = {
      {"Finalize while registering", [] { TUnitInitializer::Finalize(); }, notInit},
      {"Destroy while registering", [] { TUnitInitializer::Destroy(); }, notFin},
      {"Register while registering", [] { TUnitInitializer::Register(&P<1>, 1); }, ok},
      {"RegisterDone", [] { TUnitInitializer::RegisterDone(); }, ok},
      {"RegisterDone again", [] { TUnitInitializer::RegisterDone(); }, badDone},
      {"Register after RegisterDone", [] { TUnitInitializer::Register(&P<2>, 2); }, tooLate},
      {"Finalize before Initialize", [] { TUnitInitializer::Finalize(); }, notInit},
      {"Initialize after RegisterDone", [] { TUnitInitializer::Initialize(); }, ok},
      {"Initialize again", [] { TUnitInitializer::Initialize(); }, again},
      {"Register after Initialize", [] { TUnitInitializer::Register(&P<3>, 3); }, tooLate},
      {"RegisterDone after Initialize", [] { TUnitInitializer::RegisterDone(); }, badDone},
      {"Destroy before Finalize", [] { TUnitInitializer::Destroy(); }, notFin},
      {"Finalize", [] { TUnitInitializer::Finalize(); }, ok},
      {"Finalize again", [] { TUnitInitializer::Finalize(); }, notInit},
      {"Initialize after Finalize", [] { TUnitInitializer::Initialize(); }, again},
      {"Destroy after Finalize", [] { TUnitInitializer::Destroy(); }, ok},
  };
  for (const Step& step : lifecycle) {
    EXPECT_EQ(Refusal(step.action), step.expected) << step.name;
  }
  // The refused registrations left no entry behind: only P<1> ran.
  EXPECT_EQ(OwnCalls("init"), (std::vector<std::string>{"init1", "init99"}));
}

TEST_F(UnitInitializerTest, StaticRegistrationIsInPlaceBeforeMain) {
  const auto& entries = fSaved;  // as the program had them before this fixture
  auto it = std::find_if(entries.begin(), entries.end(),
                         [](const TInitializerEntry& e) { return e.fProc == &StaticUnitProc; });
  ASSERT_NE(it, entries.end());
  EXPECT_EQ(it->fPriority, 3);
  EXPECT_EQ(TUnitInitializer::State(), TUnitInitializerState::usRegistering);
}

// A host that runs the units more than once: after a whole lifecycle, Reset opens registration
// again with the list it is given, and new registrations sort after it; never while procedures run.
TEST_F(UnitInitializerTest, ResetOpensRegistrationAgainWithTheGivenEntries) {
  TUnitInitializer::Register(&P<7>, 7);
  TUnitInitializer::Initialize();
  TUnitInitializer::Finalize();
  const auto before = TUnitInitializer::Entries();
  TUnitInitializer::Reset(before);
  EXPECT_EQ(TUnitInitializer::State(), TUnitInitializerState::usRegistering);
  TUnitInitializer::Register(&P<8>, 7);
  Calls().clear();
  TUnitInitializer::Initialize();
  EXPECT_EQ(OwnCalls("init"), (std::vector<std::string>{"init99", "init7", "init8"}));

  static std::string refusal;
  refusal.clear();
  TUnitInitializer::Reset({{1, [](TInitializerEvent aEvent) {
                              if (aEvent == TInitializerEvent::ieInitialize) refusal = Refusal([] { TUnitInitializer::Reset({}); });
                            }}});
  TUnitInitializer::Initialize();
  EXPECT_EQ(refusal, "TUnitInitializer.Reset : Procedures are running!");
  EXPECT_EQ(TUnitInitializer::State(), TUnitInitializerState::usInitialized);
}

}  // namespace
}  // namespace vm
