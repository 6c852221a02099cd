#include "common/vmkdsapi/commands/packetsniffer.h"

#include <gtest/gtest.h>

#include "common/vmkdsapi/commands.h"

namespace vm {
namespace {

TEST(PacketSniffer, LinesNameEveryHeaderField) {
  TVMKDSCommandRef packet = TVMKDSCommandRef::Adopt(TVMKDSCommand::Create(32));
  packet->SetSourceCID(3);
  packet->SetSourceNID(MakeSignature("ECHO"));
  packet->SetSourcePID(17);
  packet->SetDestCID(5);
  packet->SetDestNID(MakeSignature("ORDR"));
  packet->SetCommandSig(MakeSignature("HAND"));
  EXPECT_EQ(TVMKDSCommandSniffer::PacketLine(7, *packet, true),
            "Socket[7] - READ - [SCID: 3] [SNID: 1330135877] [SPID: 17] [DNID: 1380209231] [CMD: HAND] [SIZE: 100]");
  EXPECT_EQ(TVMKDSCommandSniffer::PacketLine(7, *packet, false),
            "Socket[7] - SENT - [DCID: 5] [DNID: 1380209231] [SNID: 1330135877] [CMD: HAND] [SIZE: 100]");
}

}  // namespace
}  // namespace vm
