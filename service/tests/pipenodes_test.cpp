// The command nodes' one-line registration: every node unit registers with the unit initialiser
// at the nodes' priority and its own place, and adds its class to the connector's node registry
// at initialisation and takes it out at finalisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "service/pipenodes/changenotifier.h"
#include "service/pipenodes/cyclemanager.h"
#include "service/pipenodes/nodeunit.h"
#include "service/pipenodes/settings.h"

namespace vm {
namespace {

TEST(PipeNodeUnits, EachNodeRegistersAtTheNodePriorityAndItsPlace) {
  std::set<int32_t> places;
  for (const TInitializerEntry& e : TUnitInitializer::Entries())
    if (e.fPriority == kNodeUnitPriority) places.insert(e.fOrder);
  // CNOT 5, CMGR 6, SETT 12 (the view generator's module unit, 4, is not linked here).
  EXPECT_EQ(places, (std::set<int32_t>{5, 6, 12}));
}

// The registry as the connector's unit makes it, for one test.
class NodeRegistry : public ::testing::Test {
 protected:
  void SetUp() override { CreatePipeServerNodeRegistry(); }
  void TearDown() override { FreePipeServerNodeRegistry(); }
  static std::vector<uint32_t> NodeIds() {
    std::vector<uint32_t> ids;
    for (const TPipeServerNodeClass& c : *PipeServerNodeRegistry()) ids.push_back(c.GetNodeInfo().NodeId);
    return ids;
  }
};

TEST_F(NodeRegistry, InitialisationAddsTheClassAndFinalisationTakesItOut) {
  const auto none = [](TInitializerEvent) {};
  pipenodes_detail::NodeUnitStep<TPipeChangeNotifierNode>(TInitializerEvent::ieInitialize, none, 5);
  pipenodes_detail::NodeUnitStep<TPipeCycleManager>(TInitializerEvent::ieInitialize, none, 6);
  pipenodes_detail::NodeUnitStep<TVMKDSSettingsNode>(TInitializerEvent::ieInitialize, none, 12);
  EXPECT_EQ(NodeIds(), (std::vector<uint32_t>{MakeSignature("CNOT"), MakeSignature("CMGR"), MakeSignature("SETT")}));
  const TPipeServerNodeInfo settings = (*PipeServerNodeRegistry())[2].GetNodeInfo();
  EXPECT_EQ(settings.Name, "Settings");
  EXPECT_TRUE(settings.ForceOrder);

  pipenodes_detail::NodeUnitStep<TPipeCycleManager>(TInitializerEvent::ieFinalize, none, 6);
  EXPECT_EQ(NodeIds(), (std::vector<uint32_t>{MakeSignature("CNOT"), MakeSignature("SETT")}));
  pipenodes_detail::NodeUnitStep<TPipeChangeNotifierNode>(TInitializerEvent::ieFinalize, none, 5);
  pipenodes_detail::NodeUnitStep<TVMKDSSettingsNode>(TInitializerEvent::ieFinalize, none, 12);
  EXPECT_TRUE(NodeIds().empty());
}

}  // namespace
}  // namespace vm
