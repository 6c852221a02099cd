#pragma once
// Payloads of the view generator node (VGEN).
//
//   header (every command but VCMP), exactly 295 bytes:
//     0 i32 view id (echoed in VRDY)   4 129 UTF-16 characters: view name (ends at the first 0)
//     262 u8 force rebuild (not read)   263 32 bytes of parameters (VLST: byte 0 the section;
//     VGRP: bytes 0-3 the group id, byte 4 the recursive flag; VREN: the name is "old\nnew")
//   VCMP: 0 i32 view id   4 u32 n   8 n UTF-16 characters of the view source
//   VRDY: 0 u32 view id   4 u32 static length   8 u32 dynamic length   12 u32 tag length
//         16 the three result sets in transfer form, back to back, then one 0 byte
#include <array>
#include <string>
#include <string_view>

#include "common/utils/readerwriter.h"
#include "common/vmkdsapi/payload.h"

namespace vm {

inline constexpr uint32_t kViewCompileCommand = MakeSignature("VCMP");
inline constexpr uint32_t kViewSourceCommand = MakeSignature("VSRC");
inline constexpr uint32_t kViewActiveCommand = MakeSignature("ACTI");
inline constexpr uint32_t kViewDeleteCommand = MakeSignature("VDEL");
inline constexpr uint32_t kViewNamedCommand = MakeSignature("VNAM");
inline constexpr uint32_t kViewRenameCommand = MakeSignature("VREN");
inline constexpr uint32_t kViewGroupCommand = MakeSignature("VGRP");
inline constexpr uint32_t kViewResErrorCommand = MakeSignature("VRER");
inline constexpr uint32_t kViewListCommand = MakeSignature("VLST");
inline constexpr uint32_t kViewReadyCommand = MakeSignature("VRDY");

inline constexpr size_t kViewRequestHeaderSize = 295;
inline constexpr size_t kViewNameChars = 129;

struct TViewRequestHeader {
  int32_t ViewID = 0;
  std::array<uint8_t, kViewNameChars * 2> ViewName{};
  uint8_t ForceRebuild = 0;
  std::array<uint8_t, 32> Params{};
  template <class IO>
  bool Fields(IO& io) {
    return io.I32(ViewID) && io.Bytes(ViewName) && io.U8(ForceRebuild) && io.Bytes(Params);
  }
  // The name up to the first zero character (UTF-8).
  std::string Name() const {
    std::u16string text;
    for (size_t i = 0; i < kViewNameChars; ++i) {
      const char16_t c = static_cast<char16_t>(ViewName[2 * i] | (ViewName[2 * i + 1] << 8));
      if (c == 0) break;
      text.push_back(c);
    }
    return Utf16ToUtf8(text);
  }
  // Sets the name (cut to 129 characters).
  void SetName(std::string_view aName) {
    ViewName.fill(0);
    const std::u16string text = Utf8ToUtf16(aName);
    for (size_t i = 0; i < text.size() && i < kViewNameChars; ++i) {
      ViewName[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
      ViewName[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
  }
  uint32_t ParamU32(size_t aAt) const {
    return Params[aAt] | (Params[aAt + 1] << 8) | (Params[aAt + 2] << 16) | (static_cast<uint32_t>(Params[aAt + 3]) << 24);
  }
};

// VCMP, read by hand: the character count is checked against the bytes that are there.
struct TViewCompileRequest {
  int32_t ViewID = 0;
  std::string Source;  // UTF-8
  // False when the packet is shorter than 8 bytes or than its character count.
  bool Read(std::string_view aBytes) {
    TPayloadReader r(aBytes);
    uint32_t n = 0;
    if (!r.I32(ViewID) || !r.U32(n)) return false;
    if (n > r.Left() / 2) return false;
    std::u16string text(n, u'\0');
    for (uint32_t i = 0; i < n; ++i)
      text[i] = static_cast<char16_t>(static_cast<uint8_t>(aBytes[8 + 2 * i]) | (static_cast<uint8_t>(aBytes[9 + 2 * i]) << 8));
    Source = Utf16ToUtf8(text);
    return true;
  }
  std::string Write() const {
    const std::u16string text = Utf8ToUtf16(Source);
    TPayloadWriter w;
    w.I32(ViewID);
    w.U32(static_cast<uint32_t>(text.size()));
    std::string bytes = w.Take();
    for (char16_t c : text) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
  }
};

struct TViewReadyHeader {
  uint32_t ViewID = 0;
  uint32_t StaticLength = 0;
  uint32_t DynamicLength = 0;
  uint32_t TagLength = 0;
  template <class IO>
  bool Fields(IO& io) {
    return io.U32(ViewID) && io.U32(StaticLength) && io.U32(DynamicLength) && io.U32(TagLength);
  }
};

}  // namespace vm
