// Command payload records: the bytes each record travels as (little-endian, fields in order), the
// round trip through a packet, and packets too short or lying about their text's size.
#include "common/vmkdsapi/payload.h"

#include <gtest/gtest.h>

#include "common/utils/readerwriter.h"
#include "common/vmkdsapi/payloads/changenotifier.h"
#include "common/vmkdsapi/payloads/cyclemanager.h"
#include "platform/testsupport/files.h"

namespace vm {
namespace {

using vm::testing::FromHex;
using vm::testing::HexCompact;

// Every field kind in one record.
struct TAllKinds {
  uint8_t A = 0;
  uint16_t B = 0;
  uint32_t C = 0;
  int32_t D = 0;
  uint64_t E = 0;
  int64_t F = 0;
  std::array<uint8_t, 3> G{};
  std::string H;
  template <class IO>
  bool Fields(IO& io) {
    return io.U8(A) && io.U16(B) && io.U32(C) && io.I32(D) && io.U64(E) && io.I64(F) && io.Bytes(G) &&
           io.Utf16Sized(H);
  }
};

// A record without fields (a packet that carries only its code).
struct TNothing {
  template <class IO>
  bool Fields(IO&) {
    return true;
  }
};

TEST(Payload, FieldsTravelLittleEndianInTheirOrder) {
  const TAllKinds all{0x01, 0x0203, 0x04050607, -2, 0x08090A0B0C0D0E0F, -3, {0xAA, 0xBB, 0xCC}, "h\xC3\xA9"};
  const std::string bytes = WritePayload(all);
  EXPECT_EQ(HexCompact(bytes), "01" "0302" "07060504" "feffffff" "0f0e0d0c0b0a0908" "fdffffffffffffff" "aabbcc"
                               "04000000" "6800e900");
  TAllKinds back;
  ASSERT_TRUE(ReadPayload(bytes, back));
  EXPECT_EQ(WritePayload(back), bytes);
  EXPECT_EQ(back.D, -2);
  EXPECT_EQ(back.F, -3);
  EXPECT_EQ(back.H, "h\xC3\xA9");

  // The node records, as their headers draw them.
  EXPECT_EQ(HexCompact(WritePayload(TGroupChangedPayload{3, 0xFFFFFFFFu})), "03000000ffffffff");
  EXPECT_EQ(HexCompact(WritePayload(TRegistryIssuesChangedPayload{0x0102, 7})), "0201000007000000");
  EXPECT_EQ(HexCompact(WritePayload(TCycleInfoRequestPayload{7})), "07000000");
  EXPECT_EQ(HexCompact(WritePayload(TCycleInfoReadyPayload{7, "ok", 0})), "07000000" "04000000" "6f006b00" "00");
}

TEST(Payload, ARoundTripThroughAPacketKeepsEveryField) {
  TCycleInfoReadyPayload sent{-5, "Cycle \xE2\x80\x94 status\r\nline two", 0};
  TVMKDSCommandRef packet = PayloadCommand(sent);
  EXPECT_EQ(packet->DataSize(), 4 + 4 + 2 * Utf16Length(sent.Report) + 1);
  TCycleInfoReadyPayload got;
  ASSERT_TRUE(ReadPayload(*packet, got));
  EXPECT_EQ(got.RequestId, -5);
  EXPECT_EQ(got.Report, sent.Report);

  EXPECT_EQ(PayloadCommand(TNothing{})->DataSize(), 0u);
}

TEST(Payload, ShortPacketsAndLyingSizesReadAsFalse) {
  const std::string full = WritePayload(TAllKinds{1, 2, 3, 4, 5, 6, {7, 8, 9}, "text"});
  for (size_t cut = 0; cut < full.size(); ++cut) {
    TAllKinds r;
    EXPECT_FALSE(ReadPayload(std::string_view(full).substr(0, cut), r)) << cut;
  }
  // Bytes behind the record are a newer peer's: the record still reads.
  TGroupChangedPayload groups;
  EXPECT_TRUE(ReadPayload(FromHex("0100000002000000ffff"), groups));
  EXPECT_EQ(groups.DestGroup, 2u);

  struct Case {
    const char* name;
    std::string bytes;
  };
  for (const Case& c : {Case{"count beyond the packet", FromHex("07000000" "ffffff7f" "4100")},
                        Case{"odd count", FromHex("07000000" "03000000" "410042")},
                        Case{"no terminator", FromHex("07000000" "02000000" "4100")},
                        Case{"count cut short", FromHex("07000000" "0200")}}) {
    TCycleInfoReadyPayload r;
    r.Report = "before";
    EXPECT_FALSE(ReadPayload(c.bytes, r)) << c.name;
  }
  const std::string lying = FromHex("ffffffff");
  TPayloadReader reader(lying);
  std::string text = "kept";
  EXPECT_FALSE(reader.Utf16Sized(text));
  EXPECT_EQ(text, "kept");
  uint8_t after = 9;
  EXPECT_FALSE(reader.U8(after));  // a failed reader stays failed
  EXPECT_EQ(after, 9);
}

}  // namespace
}  // namespace vm
