#include "common/vmkdsapi/status.h"

#include <algorithm>
#include <cstring>

#include "common/utils/readerwriter.h"
#include "common/vmkdsapi/commands.h"

namespace vm {

std::string_view ErrorCodeText(TVMKDSErrorCode aCode) {
  return aCode == ecDiskFull ? "Disk full" : "Unknown";
}

std::string_view StatusCodeName(uint32_t aCode) {
  switch (aCode) {
    case scUninitialized: return "scUninitialized";
    case scFatalError: return "scFatalError";
    case scStarting: return "scStarting";
    case scStopping: return "scStopping";
    case scReady: return "scReady";
  }
  return "sc?";
}

TVMKDSCommand* CreateStatusPacket(uint32_t aCode, std::string_view aMessage, uint32_t aErrCode) {
  TVMKDSStatusPayload payload;
  std::memset(&payload, 0, sizeof payload);
  payload.Status = aCode;
  payload.ErrorCode = aErrCode;
  std::u16string text = Utf8ToUtf16(aMessage);
  std::size_t length = std::min(text.size(), kVMKDSStatusTextChars);
  payload.Length = static_cast<uint16_t>(length);
  std::memcpy(payload.Text, text.data(), length * sizeof(char16_t));
  TVMKDSCommand* command = TVMKDSCommand::CreateCopyBuffer(&payload, sizeof payload);
  command->SetCommandSig(kVMKDSStatusCommand);
  return command;
}

bool ReadStatusPayload(const uint8_t* aData, std::size_t aSize, TVMKDSStatusInfo& aInfo) {
  if (aData == nullptr || aSize < kVMKDSStatusPayloadSize) return false;
  TVMKDSStatusPayload payload;
  std::memcpy(&payload, aData, sizeof payload);
  aInfo.Status = payload.Status;
  aInfo.ErrorCode = payload.ErrorCode;
  std::size_t length = std::min<std::size_t>(payload.Length, kVMKDSStatusTextChars);
  aInfo.Message = Utf16ToUtf8(std::u16string_view(payload.Text, length));
  return true;
}

}  // namespace vm
