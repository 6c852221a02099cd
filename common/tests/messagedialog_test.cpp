#include "common/utils/messagedialog.h"

#include <gtest/gtest.h>

#include <string>

namespace vm {
namespace {

TEST(TranslatedMessageDlg, WithoutAWindowShowsNothingAndAnswersNone) {
  EXPECT_EQ(TranslatedMessageDlg("Cannot start the program", TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0), mrNone);
}

TEST(TranslatedMessageDlg, AProgramWithAWindowAnswersThroughItsHook) {
  std::string seen;
  TMsgDlgButtons buttons;
  SetMessageDialogHook([&](std::string_view aMessage, TMsgDlgType aType, TMsgDlgButtons aButtons, int32_t aHelp) {
    seen = std::string(aMessage) + "|" + std::to_string(static_cast<int>(aType)) + "|" + std::to_string(aHelp);
    buttons = aButtons;
    return mrOk;
  });
  EXPECT_EQ(TranslatedMessageDlg("Report stored", TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0), mrOk);
  EXPECT_EQ(seen, "Report stored|1|0");
  EXPECT_TRUE(buttons.Contains(TMsgDlgBtn::mbOK));
  EXPECT_FALSE(buttons.Contains(TMsgDlgBtn::mbCancel));
  auto previous = SetMessageDialogHook(nullptr);
  EXPECT_TRUE(static_cast<bool>(previous));
  EXPECT_EQ(TranslatedMessageDlg("again", TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0), mrNone);
}

}  // namespace
}  // namespace vm
