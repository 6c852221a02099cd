// Which application messages the proxy obeys, and from whom.
#include <gtest/gtest.h>

#include "platform/sessionbus.h"
#include "proxy/ferrywick/appmessages.h"

namespace vm {
namespace {

// The command alone does not decide the action: the shutdown that stops the proxy under its own
// target gives None when it is sent to everyone, while an error report is obeyed under both
// targets.
TEST(FerrywickAppMessagesTest, TargetsAndCommandsMapToTheirActions) {
  struct TCase {
    uint32_t target, command;
    TAppAction action;
  };
  const TCase cases[] = {
      {kAppTargetProxy, kAppCommandShutdown, TAppAction::Shutdown},
      {kAppTargetEveryone, kAppCommandShutdown, TAppAction::None},
      {kAppTargetProxy, kAppCommandErrorReport, TAppAction::ErrorReport},
      {kAppTargetEveryone, kAppCommandErrorReport, TAppAction::ErrorReport},
      {kAppTargetEveryone, kAppCommandCrash, TAppAction::Crash},
      {MakeSignature("TYCL"), kAppCommandShutdown, TAppAction::None},
      {kAppTargetProxy, MakeSignature("XXXX"), TAppAction::None},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(AppMessageAction(c.target, c.command), c.action) << std::hex << c.target << " " << c.command;
}

// The sender's id counts only while senderKnown is set. The last case puts back the matching id
// 1000 but clears the flag, and the message is still refused.
TEST(FerrywickAppMessagesTest, OnlyMessagesOfTheOwnUserAreObeyed) {
  platform::AppMessage m;
  m.senderKnown = true;
  m.senderUid = 1000;
  EXPECT_TRUE(platform::AppMessageSenderObeyed(m, 1000));
  EXPECT_FALSE(platform::AppMessageSenderObeyed(m, 1001));
  m.senderUid = 0;
  EXPECT_FALSE(platform::AppMessageSenderObeyed(m, 1000));  // not even root's
  m.senderKnown = false;
  m.senderUid = 1000;
  EXPECT_FALSE(platform::AppMessageSenderObeyed(m, 1000));
}

}  // namespace
}  // namespace vm
