#include "common/vmkdsapi/commands/handshake/packets.h"

#include <algorithm>
#include <cstring>

#include "common/hashing/crc32.h"
#include "common/hashing/random.h"
#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"
#include "common/vmkdsapi/commands.h"

namespace vm {

std::string GuidToString(const TVMKDSGuid& g) {
  uint32_t d1 = uint32_t(g[0]) | uint32_t(g[1]) << 8 | uint32_t(g[2]) << 16 | uint32_t(g[3]) << 24;
  uint32_t d2 = uint32_t(g[4]) | uint32_t(g[5]) << 8;
  uint32_t d3 = uint32_t(g[6]) | uint32_t(g[7]) << 8;
  return SafeFormat("{%.8x-%.4x-%.4x-%.2x%.2x-%.2x%.2x%.2x%.2x%.2x%.2x}",
                    {d1, d2, d3, uint32_t(g[8]), uint32_t(g[9]), uint32_t(g[10]), uint32_t(g[11]), uint32_t(g[12]),
                     uint32_t(g[13]), uint32_t(g[14]), uint32_t(g[15])});
}

TVMKDSIdentInfoId TVMKDSIdentInfoId::FromString(std::string_view aCode) {
  TVMKDSIdentInfoId id;
  for (std::size_t i = 0; i < 4 && i < aCode.size(); ++i) id.Chars.Set(i, static_cast<unsigned char>(aCode[i]));
  return id;
}

std::string TVMKDSIdentInfoId::ToString() const {
  std::string s(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) s[i] = Chars[i] < 0x80 ? static_cast<char>(Chars[i]) : '?';
  return s;
}

uint64_t TVMKDSIdentInfoId::Signature() const {
  uint64_t v = 0;
  std::memcpy(&v, Chars.Bytes.data(), sizeof v);
  return v;
}

void TVMKDSIdentInfo::SetName(std::string_view aName) {
  std::u16string text = Utf8ToUtf16(aName);
  if (text.size() > kVMKDSIdentNameChars) text.resize(kVMKDSIdentNameChars);
  Name.Assign(text);
}

std::string TVMKDSIdentInfo::GetName() const {
  return Utf16ToUtf8(Name.Text());
}

std::string_view HandshakeFailLogText(uint8_t aCode) {
  switch (aCode) {
    case hsfcSuccess: return "Handshake succeeded";
    case hsfcFailInvalidSize: return "Invalid packet size recieved";
    case hsfcFailInvalidMagic: return "Invalid magic header received";
    case hsfcFailVersionHigh: return "Tried to connect with older protocol";
    case hsfcFailVersionLow: return "Tried to connect with newer protocol";
    case hsfcFailInvalidApp: return "Application rejected";
    case hsfcFailTimeout: return "Handshake took too long to complete";
    case hsfcFailAbort: return "Handshake aborted";
    case hsfcProtocolError: return "Protocol error";
    case hsfcUnknownCommand: return "Unknown command received";
    case hsfcUnknownReadMsg: return "%readmsg%";
  }
  return "Unknown error";
}

std::string_view HandshakeFailShownText(uint8_t aCode) {
  switch (aCode) {
    case hsfcFailInvalidSize: return "Invalid packet size";
    case hsfcFailInvalidMagic: return "Invalid magic header";
    case hsfcFailVersionHigh: return "Client protocol version is too high";
    case hsfcFailVersionLow:
      return "Client protocol version is too low. Make sure you are starting the correct version.";
    case hsfcFailInvalidApp: return "Invalid Client. Not allowed to connect to Kerndale.";
    case hsfcProtocolError: return "Protocol error";
    default: return "Unknown error";
  }
}

void ScrambleBytes(void* aData, std::size_t aSize, uint8_t aValue) {
  auto* p = static_cast<uint8_t*>(aData);
  for (std::size_t i = 0; i < aSize; ++i) p[i] = static_cast<uint8_t>(p[i] + aValue);
}

void UnscrambleBytes(void* aData, std::size_t aSize, uint8_t aValue) {
  auto* p = static_cast<uint8_t*>(aData);
  for (std::size_t i = 0; i < aSize; ++i) p[i] = static_cast<uint8_t>(p[i] - aValue);
}

uint32_t ChallengeCrc(const TVMKDSHandshakeChallenge& aChallenge) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&aChallenge);
  return TCRC32Hash::HashBytes(bytes + kVMKDSChallengeScrambleOffset, kVMKDSChallengeCrcLength);
}

TVMKDSHandshakeChallenge BuildChallenge(uint32_t aTickCount, const TVMKDSGuid& aServiceSession,
                                        const TVMKDSGuid& aClientLibSession,
                                        const TVMKDSGuid& aClientAppSession, uint8_t aScramble) {
  TVMKDSHandshakeChallenge c;
  c.Two = 2;
  c.TickCount = aTickCount;
  c.ServiceSession = aServiceSession;
  c.ClientLibSession = aClientLibSession;
  c.ClientAppSession = aClientAppSession;
  FillRandomBytes(c.Random.data(), c.Random.size());
  c.Crc = ChallengeCrc(c);
  ScrambleBytes(reinterpret_cast<uint8_t*>(&c) + kVMKDSChallengeScrambleOffset, kVMKDSChallengeScrambleLength,
                aScramble);
  return c;
}

void UnscrambleChallenge(TVMKDSHandshakeChallenge& aChallenge, uint8_t aScramble) {
  UnscrambleBytes(reinterpret_cast<uint8_t*>(&aChallenge) + kVMKDSChallengeScrambleOffset,
                  kVMKDSChallengeScrambleLength, aScramble);
}

TVMKDSCommand* CreateFailPacket(uint8_t aCode, std::string_view aText) {
  TVMKDSHandshakeFailure failure;
  failure.Code = aCode;
  std::u16string text = Utf8ToUtf16(aText);
  failure.Text.Assign(text);
  TVMKDSCommand* command = TVMKDSCommand::CreateCopyBuffer(&failure, sizeof failure);
  command->SetCommandSig(kVMKDSCmdHsFl);
  return command;
}

bool ReadFailPayload(const uint8_t* aData, std::size_t aSize, uint8_t& aCode, std::string& aText) {
  if (aData == nullptr || aSize != sizeof(TVMKDSHandshakeFailure)) return false;
  TVMKDSHandshakeFailure failure;
  std::memcpy(&failure, aData, sizeof failure);
  aCode = failure.Code;
  aText = Utf16ToUtf8(failure.Text.Text());
  return true;
}

std::string HandshakeFailMessage(uint8_t aCode, std::string_view aCarriedText) {
  std::string shown = aCode == hsfcUnknownReadMsg ? std::string(aCarriedText)
                                                  : std::string(HandshakeFailShownText(aCode));
  return "Handshake error: " + shown;
}

}  // namespace vm
