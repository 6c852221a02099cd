#pragma once
// The records of the command transport's handshake: identities, the exchanged identity record,
// the challenge, the answer and the failure packet, with the handshake's states and failure codes.
// Every record is packed and little-endian, exactly as it travels.
//
//   "INIT" client -> service  366 bytes  TVMKDSClientAppIdentInfo of the client
//   "IDEN" service -> client  366 bytes  TVMKDSClientAppIdentInfo of the service
//   "CHAL" service -> client  108 bytes  TVMKDSHandshakeChallenge (bytes 8..91 scrambled)
//   "HAND" client -> service   20 bytes  TVMKDSHandshakeAnswer (all scrambled)
//   "HSOK" service -> client    0 bytes
//   "HSFL" either side       4097 bytes  TVMKDSHandshakeFailure
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/module/versioninfo.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/packets.h"

namespace vm {

class TVMKDSCommand;

// A GUID in its usual 16-byte binary form (first three groups little-endian).
using TVMKDSGuid = TVMKDSGuidBytes;
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string GuidToString(const TVMKDSGuid& aGuid);

#pragma pack(push, 1)

// N UTF-16 code units kept as little-endian bytes: the records below are packed, so a char16_t
// member could sit at an odd address, where reading it is undefined.
template <std::size_t N>
struct TPackedUtf16 {
  std::array<uint8_t, 2 * N> Bytes{};

  static constexpr std::size_t size() { return N; }
  char16_t operator[](std::size_t aIndex) const {
    return static_cast<char16_t>(Bytes[2 * aIndex] | (Bytes[2 * aIndex + 1] << 8));
  }
  void Set(std::size_t aIndex, char16_t aChar) {
    Bytes[2 * aIndex] = static_cast<uint8_t>(aChar);
    Bytes[2 * aIndex + 1] = static_cast<uint8_t>(aChar >> 8);
  }
  // Stores the first N units of aText and zero-fills the rest.
  void Assign(std::u16string_view aText) {
    Bytes.fill(0);
    for (std::size_t i = 0; i < N && i < aText.size(); ++i) Set(i, aText[i]);
  }
  // The units up to the first zero (or all N).
  std::u16string Text() const {
    std::u16string text;
    for (std::size_t i = 0; i < N && (*this)[i] != 0; ++i) text.push_back((*this)[i]);
    return text;
  }
  bool operator==(const TPackedUtf16&) const = default;
};

// A four-character identity code as four UTF-16 characters (8 bytes).
struct TVMKDSIdentInfoId {
  TPackedUtf16<4> Chars;

  // The first four characters of aCode (ASCII), padded with zeros.
  static TVMKDSIdentInfoId FromString(std::string_view aCode);
  // The code as text; a character outside ASCII becomes '?', zero characters are kept.
  std::string ToString() const;
  // The eight bytes read as one little-endian 64-bit value.
  uint64_t Signature() const;
  bool operator==(const TVMKDSIdentInfoId&) const = default;
};

inline constexpr std::size_t kVMKDSIdentNameChars = 64;

// One identity (179 bytes).
struct TVMKDSIdentInfo {
  uint8_t Valid = 0;  // 1 once the identity has been set
  TVMKDSIdentInfoId Id;
  TVersionRec Version;
  TPackedUtf16<kVMKDSIdentNameChars + 1> Name;  // zero-terminated UTF-16
  TVMKDSGuid AppGUID;   // fixed GUID of the program that set the identity
  TVMKDSGuid SessGUID;  // random GUID made when the identity was set

  // Stores at most 64 UTF-16 characters of aName (UTF-8), zero-filling the rest.
  void SetName(std::string_view aName);
  std::string GetName() const;
};

// The identity record exchanged in "INIT" and "IDEN" (366 bytes).
struct TVMKDSClientAppIdentInfo {
  uint32_t Magic = 0;    // "MAGI"
  uint32_t Version = 0;  // protocol version
  TVMKDSIdentInfo LibIdent;  // the program that owns the transport
  TVMKDSIdentInfo AppIdent;  // the application using the client library; zero in the service's
};

// The challenge (108 bytes). Bytes 8 to 91 travel scrambled.
struct TVMKDSHandshakeChallenge {
  uint32_t Two = 2;
  uint32_t TickCount = 0;
  TVMKDSGuid ServiceSession;    // the service's LibIdent.SessGUID
  TVMKDSGuid ClientLibSession;  // the client's LibIdent.SessGUID from its "INIT"
  TVMKDSGuid ClientAppSession;  // the client's AppIdent.SessGUID from its "INIT"
  std::array<uint8_t, 32> Random{};
  uint32_t Crc = 0;  // CRC-32 of bytes 8 to 87
  std::array<uint8_t, 16> Zero{};
};

// The answer (20 bytes), all scrambled.
struct TVMKDSHandshakeAnswer {
  uint32_t TickCount = 0;
  TVMKDSGuid ServiceSession;  // the service's LibIdent.SessGUID as received in "IDEN"
};

inline constexpr std::size_t kVMKDSFailTextChars = 2048;

// The failure packet's payload (4097 bytes).
struct TVMKDSHandshakeFailure {
  uint8_t Code = 0;
  TPackedUtf16<kVMKDSFailTextChars> Text;
};

#pragma pack(pop)

static_assert(sizeof(TVMKDSGuid) == 16);
static_assert(sizeof(TVMKDSIdentInfoId) == 8);
static_assert(sizeof(TVMKDSIdentInfo) == 179);
static_assert(offsetof(TVMKDSIdentInfo, Name) == 17);
static_assert(offsetof(TVMKDSIdentInfo, AppGUID) == 147);
static_assert(sizeof(TVMKDSClientAppIdentInfo) == 366);
static_assert(offsetof(TVMKDSClientAppIdentInfo, AppIdent) == 187);
static_assert(sizeof(TVMKDSHandshakeChallenge) == 108);
static_assert(offsetof(TVMKDSHandshakeChallenge, Crc) == 88);
static_assert(sizeof(TVMKDSHandshakeAnswer) == 20);
static_assert(sizeof(TVMKDSHandshakeFailure) == 4097);

inline constexpr uint32_t kVMKDSHandshakeMagic = kVMKDSProtocolMagic;
static_assert(kVMKDSHandshakeMagic == MakeSignature("MAGI"));

inline constexpr uint32_t kVMKDSCmdInit = MakeSignature("INIT");
inline constexpr uint32_t kVMKDSCmdIden = MakeSignature("IDEN");
inline constexpr uint32_t kVMKDSCmdChal = MakeSignature("CHAL");
inline constexpr uint32_t kVMKDSCmdHand = MakeSignature("HAND");
inline constexpr uint32_t kVMKDSCmdHsOk = MakeSignature("HSOK");
inline constexpr uint32_t kVMKDSCmdHsFl = MakeSignature("HSFL");

// The scrambled range of the challenge: bytes 8 to 91.
inline constexpr std::size_t kVMKDSChallengeScrambleOffset = 8;
inline constexpr std::size_t kVMKDSChallengeScrambleLength = 84;
// The range the challenge's CRC covers: bytes 8 to 87.
inline constexpr std::size_t kVMKDSChallengeCrcLength = 80;

enum TVMKDSHandshakeStatus : uint8_t {
  hssUninitialized = 0,
  hssSVRIdentified = 1,
  hssSVRChallenged = 2,
  hssCLIIdentified = 3,
  hssCLIWaitForChallenge = 4,
  hssCLIHandshaked = 5,
  hssCompleted = 6,
};

enum TVMKDSHandshakeFailCode : uint8_t {
  hsfcSuccess = 0,
  hsfcFailInvalidSize = 1,
  hsfcFailInvalidMagic = 2,
  hsfcFailVersionHigh = 3,
  hsfcFailVersionLow = 4,
  hsfcFailInvalidApp = 5,
  hsfcFailTimeout = 6,
  hsfcFailAbort = 7,
  hsfcProtocolError = 8,
  hsfcUnknownCommand = 9,
  hsfcUnknownReadMsg = 10,
};

// The text the failing side logs for aCode ("%readmsg%" for hsfcUnknownReadMsg).
std::string_view HandshakeFailLogText(uint8_t aCode);
// The text a receiver shows for aCode; for hsfcUnknownReadMsg the caller uses the carried text.
// Codes outside the table give "Unknown error".
std::string_view HandshakeFailShownText(uint8_t aCode);

// Adds (Scramble) or subtracts (Unscramble) aValue modulo 256 to each of aSize bytes.
void ScrambleBytes(void* aData, std::size_t aSize, uint8_t aValue);
void UnscrambleBytes(void* aData, std::size_t aSize, uint8_t aValue);

// A challenge filled as it is sent: the fields, 32 random bytes, the CRC of bytes 8 to 87, then
// bytes 8 to 91 scrambled with aScramble.
TVMKDSHandshakeChallenge BuildChallenge(uint32_t aTickCount, const TVMKDSGuid& aServiceSession,
                                        const TVMKDSGuid& aClientLibSession,
                                        const TVMKDSGuid& aClientAppSession, uint8_t aScramble);
// Undoes the scrambling of a received challenge.
void UnscrambleChallenge(TVMKDSHandshakeChallenge& aChallenge, uint8_t aScramble);
// The CRC a challenge should carry (over its unscrambled bytes 8 to 87).
uint32_t ChallengeCrc(const TVMKDSHandshakeChallenge& aChallenge);

// A new "HSFL" packet (one reference, the caller's) with aCode and at most 2048 UTF-16 characters
// of aText (UTF-8); an empty text leaves the field zero.
TVMKDSCommand* CreateFailPacket(uint8_t aCode, std::string_view aText);
// The code and the text of a failure payload of exactly 4097 bytes: the characters up to the first
// zero, never more than 2048. False for any other size.
bool ReadFailPayload(const uint8_t* aData, std::size_t aSize, uint8_t& aCode, std::string& aText);
// The message a receiver keeps for a failure: "Handshake error: " and the shown text (for
// hsfcUnknownReadMsg the carried text).
std::string HandshakeFailMessage(uint8_t aCode, std::string_view aCarriedText);

}  // namespace vm
