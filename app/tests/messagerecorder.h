#pragma once
// Answers every message box with Answer while it lives and keeps the messages, in order.
#include <cstdint>
#include <string>
#include <vector>

#include "common/utils/messagedialog.h"

namespace vm::testing {

class TRecordedMessages {
 public:
  explicit TRecordedMessages(int32_t aAnswer = mrYes) : Answer(aAnswer) {
    fOld = SetMessageDialogHook([this](std::string_view aMessage, TMsgDlgType, TMsgDlgButtons, int32_t) {
      Messages.emplace_back(aMessage);
      return Answer;
    });
  }
  ~TRecordedMessages() { SetMessageDialogHook(fOld); }
  TRecordedMessages(const TRecordedMessages&) = delete;
  TRecordedMessages& operator=(const TRecordedMessages&) = delete;

  int32_t Answer;
  std::vector<std::string> Messages;

 private:
  TMessageDialogHook fOld;
};

}  // namespace vm::testing
