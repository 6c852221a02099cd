// Session roles: which connection holds a role as connections announce it and leave, and that a
// role goes only to a connection of the session's user.
#include "service/kerndale/activesocketmonitor.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace vm {
namespace {

class ActiveSocketMonitorTest : public ::testing::Test {
 protected:
  void Watch(TVMKDSActiveSocketMonitor& aMonitor) {
    aMonitor.OnSocketChange = [this](uint32_t aOld, uint32_t aNew) { fChanges.emplace_back(aOld, aNew); };
  }
  std::vector<std::pair<uint32_t, uint32_t>> fChanges;
};

TEST_F(ActiveSocketMonitorTest, RolePassesToTheEarliestRemainingAnnouncer) {
  TVMKDSActiveSocketMonitor m;
  Watch(m);
  m.AddSocket(1, 1000);
  m.AddSocket(2, 1000);
  m.AddSocket(3, 1000);
  m.AddSocket(2, 1000);  // a second announcement keeps its place and adds nothing
  EXPECT_EQ(m.ActiveSocket(), 1u);
  EXPECT_EQ(m.Sockets(), (std::vector<uint32_t>{1, 2, 3}));
  m.RemoveSocket(7);  // never announced: nothing happens
  m.RemoveSocket(3);  // not the holder: nothing happens
  m.RemoveSocket(1);
  EXPECT_EQ(m.ActiveSocket(), 2u);
  m.RemoveSocket(2);
  EXPECT_EQ(m.ActiveSocket(), 0u);
  EXPECT_EQ(fChanges, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 2}, {2, 0}}));
}

TEST_F(ActiveSocketMonitorTest, RoleGoesOnlyToTheSessionsUser) {
  std::set<uint32_t> session = {1000};
  TVMKDSActiveSocketMonitor m([&](uint32_t aUid) { return session.count(aUid) > 0; });
  Watch(m);
  m.AddSocket(1, 2000);  // another user's connection never holds the role
  EXPECT_EQ(m.ActiveSocket(), 0u);
  m.AddSocket(2, 1000);
  EXPECT_EQ(m.ActiveSocket(), 2u);
  m.AddSocket(3, 0);
  m.RemoveSocket(2);  // the other user's earlier announcement is passed over
  EXPECT_EQ(m.ActiveSocket(), 0u);
  // The session's user changes: the holder is checked again and the role moves.
  m.AddSocket(4, 1000);
  EXPECT_EQ(m.ActiveSocket(), 4u);
  session = {2000};
  m.Revalidate();
  EXPECT_EQ(m.ActiveSocket(), 1u);
  EXPECT_EQ(fChanges, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}, {2, 0}, {0, 4}, {4, 1}}));
}

TEST(SocketDataListTest, KeepsOneObjectPerConnection) {
  TVMKDSSocketDataList<int> list;
  list.AddSocket(5, std::make_shared<int>(50));
  list.AddSocket(6, std::make_shared<int>(60));
  EXPECT_EQ(*list.GetSocketData(5), 50);
  EXPECT_EQ(list.GetSocketData(9), nullptr);
  list.RemoveSocket(9);
  list.RemoveSocket(5);
  EXPECT_EQ(list.GetSocketData(5), nullptr);
  list.RemoveSocket(6);
  EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
}  // namespace vm
