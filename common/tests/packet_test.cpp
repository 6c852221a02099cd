// The command packet: its 68-byte header byte for byte, building from received bytes (checked and
// trimmed), and the reference count shared between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "common/vmkdsapi/commands.h"
#include "common/vmkdsapi/packets.h"

namespace vm {
namespace {

using Ref = TVMKDSCommandRef;

uint32_t U32At(const uint8_t* p, size_t aOffset) {
  return uint32_t(p[aOffset]) | uint32_t(p[aOffset + 1]) << 8 | uint32_t(p[aOffset + 2]) << 16 |
         uint32_t(p[aOffset + 3]) << 24;
}

void PutU32(uint8_t* p, size_t aOffset, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[aOffset + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(CommandPacket, HeaderGoldenBytes) {
  Ref c = Ref::Adopt(TVMKDSCommand::CreateCopyBuffer("xyz", 3));
  c->SetSourceCID(0x01020304);
  c->SetDestCID(kAllConnections);
  c->SetSourceNID(MakeSignature("ROUT"));
  c->SetDestNID(MakeSignature("ECHO"));
  c->SetSourcePID(7);
  c->SetDestPID(0x11223344);
  c->SetPriority(ppEmergency);
  c->SetCommandTag({'H', 'A', 'N', 'D'});
  c->SetTag(0, 0xA0A0A0A0);
  c->SetTag(3, 0xD3D3D3D3);

  const uint8_t expected[71] = {
      0x00, 0x00, 0x00, 0x00,  // Version
      0x00, 0x00, 0x00, 0x00,  // Size
      0x04, 0x03, 0x02, 0x01,  // SourceCID
      0xFF, 0xFF, 0xFF, 0xFF,  // DestCID: every connection
      'R',  'O',  'U',  'T',   // SourceNID
      'E',  'C',  'H',  'O',   // DestNID
      0x07, 0x00, 0x00, 0x00,  // SourcePID
      0x44, 0x33, 0x22, 0x11,  // DestPID
      0x05, 0x00, 0x00, 0x00,  // Priority: ppEmergency
      'H',  'A',  'N',  'D',   // Command
      0xA0, 0xA0, 0xA0, 0xA0, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0xD3, 0xD3, 0xD3, 0xD3,  // Tags 0..3
      0x03, 0x00, 0x00, 0x00,  // DataSize
      0x00, 0x00, 0x00, 0x00,  // DataSum
      0x00, 0x00, 0x00, 0x00,  // Checksum
      'x',  'y',  'z'};
  auto wire = c->WireImage();
  ASSERT_EQ(wire.size(), sizeof expected);
  EXPECT_EQ(std::memcmp(wire.data(), expected, sizeof expected), 0);
  EXPECT_EQ(c->TotalSize(), 71u);
  EXPECT_EQ(c->Data(), wire.data() + 68);

  EXPECT_EQ(c->CommandSig(), 0x444E4148u);
  EXPECT_EQ(MakeSignature("STAT"), 0x54415453u);
  EXPECT_EQ(c->CommandTagAsString(), "HAND");
  EXPECT_EQ(c->GetTag(3), U32At(wire.data(), 52));
  EXPECT_EQ(c->Priority(), ppEmergency);
}

TEST(CommandPacket, EmptyPacketsAndTagIndex) {
  Ref e = Ref::Adopt(TVMKDSCommand::CreateEmpty());
  EXPECT_EQ(e->TotalSize(), 68u);
  EXPECT_EQ(e->DataSize(), 0u);
  EXPECT_EQ(e->CommandTagAsString(), std::string(4, '\0'));
  for (size_t i = 0; i < 68; ++i) EXPECT_EQ(e->WireImage()[i], 0) << i;
  try {
    e->GetTag(4);
    FAIL() << "index 4 accepted";
  } catch (const Exception& ex) {
    EXPECT_EQ(ex.Message(), "Tag index out of range 4");
  }
  EXPECT_THROW(e->SetTag(4, 1), Exception);
  // The upper three priorities go to the head of a queue, the lower three to its end.
  for (uint32_t p = 0; p <= 5; ++p) EXPECT_EQ(IsHeadOfQueuePriority(p), p >= ppHigh) << p;
}

TEST(CommandPacket, ReceivedPacketKeepsOnlyWhatItNeeds) {
  // A 100-byte message read into a 2 MiB receive buffer.
  std::vector<uint8_t> buffer(2 * 1024 * 1024, 0xEE);
  std::memset(buffer.data(), 0, 68);
  PutU32(buffer.data(), 0, 9);          // reserved fields: any value is accepted
  PutU32(buffer.data(), 60, 0xDEAD);
  PutU32(buffer.data(), 64, 0xBEEF);
  PutU32(buffer.data(), 36, MakeSignature("PING"));
  PutU32(buffer.data(), 56, 32);
  for (int i = 0; i < 32; ++i) buffer[68 + i] = static_cast<uint8_t>(i);

  Ref c = Ref::Adopt(TVMKDSCommand::CreateFromPacket(buffer.data(), 100));
  EXPECT_EQ(c->DataSize(), 32u);
  EXPECT_EQ(c->TotalSize(), 100u);
  EXPECT_EQ(c->WireImage().size(), 100u);
  EXPECT_EQ(c->CommandTagAsString(), "PING");
  for (int i = 0; i < 32; ++i) EXPECT_EQ(c->Data()[i], i);
  EXPECT_NE(c->Header(), reinterpret_cast<TVMKDSPacketHeader*>(buffer.data()));

  // Whole receive buffer handed over: the packet keeps a copy of its 100 bytes only.
  auto big = std::make_unique<uint8_t[]>(buffer.size());
  std::memcpy(big.get(), buffer.data(), buffer.size());
  Ref d = Ref::Adopt(TVMKDSCommand::CreateFromPacket(std::move(big), buffer.size()));
  EXPECT_EQ(d->TotalSize(), 100u);
  EXPECT_EQ(std::memcmp(d->WireImage().data(), buffer.data(), 100), 0);

  // A block that holds exactly the packet is taken over as it is.
  auto exact = std::make_unique<uint8_t[]>(100);
  std::memcpy(exact.get(), buffer.data(), 100);
  const uint8_t* raw = exact.get();
  Ref e = Ref::Adopt(TVMKDSCommand::CreateFromPacket(std::move(exact), 100));
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(e->Header()), raw);
  EXPECT_EQ(e->TotalSize(), 100u);
}

TEST(CommandPacket, MalformedFramesAreRefused) {
  struct Case {
    const char* what;
    uint64_t frame;
    uint32_t dataSize;
    const char* message;
  };
  const Case cases[] = {
      {"empty frame", 0, 0, "Malformed packet: 0 bytes cannot hold the 68-byte header"},
      {"one byte short of a header", 67, 0, "Malformed packet: 67 bytes cannot hold the 68-byte header"},
      {"payload beyond the frame", 100, 33, "Malformed packet: DataSize 33 exceeds the 32 payload bytes of the frame"},
      {"huge DataSize", 68, 0xFFFFFFFFu, "Malformed packet: DataSize 4294967295 exceeds the 0 payload bytes of the frame"},
      {"frame beyond the limit", kVMKDSMaxPacketSize + 1, 0,
       "Malformed packet: 268435457 bytes exceed the limit of 268435456 bytes"},
  };
  std::vector<uint8_t> bytes(200, 0);
  for (const auto& c : cases) {
    PutU32(bytes.data(), 56, c.dataSize);
    try {
      // Only the frame's first bytes exist here: the size checks come before any copy.
      TVMKDSCommand* p = TVMKDSCommand::CreateFromPacket(bytes.data(), static_cast<size_t>(c.frame));
      TVMKDSCommand::UnrefCommand(p);
      ADD_FAILURE() << c.what << " accepted";
    } catch (const EVMKDSPacketException& ex) {
      EXPECT_EQ(ex.Message(), c.message) << c.what;
    }
  }
  // The owning form refuses the same way and frees the block it was given.
  auto block = std::make_unique<uint8_t[]>(40);
  EXPECT_THROW(TVMKDSCommand::CreateFromPacket(std::move(block), 40), EVMKDSPacketException);

  // Right at the limit is fine; so is a frame with bytes behind the payload.
  TVMKDSPacketHeader h{};
  h.DataSize = static_cast<uint32_t>(kVMKDSMaxDataSize);
  EXPECT_NO_THROW(CheckPacketHeader(h, kVMKDSMaxPacketSize));
  h.DataSize = 10;
  EXPECT_NO_THROW(CheckPacketHeader(h, 200));
  EXPECT_THROW(TVMKDSCommand::Create(kVMKDSMaxDataSize + 1), EVMKDSPacketException);
}

TEST(CommandPacket, ReferenceCountAcrossThreads) {
  TVMKDSCommand* c = TVMKDSCommand::CreateEmpty();
  constexpr int kThreads = 8, kRounds = 10000;
  for (int i = 0; i < kThreads; ++i) c->RefInc();
  std::atomic<int> zeros{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        c->RefInc();
        TVMKDSCommand::UnrefCommand(c);
      }
      if (TVMKDSCommand::UnrefCommand(c) == 0) ++zeros;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(zeros.load(), 0);
  EXPECT_EQ(c->RefCount(), 1);
  EXPECT_EQ(TVMKDSCommand::UnrefCommand(c), 0);  // the creator's reference frees it

  // Copies of a holder share the packet; the last one to go frees it.
  Ref a = Ref::Adopt(TVMKDSCommand::CreateEmpty());
  {
    Ref b = a;
    EXPECT_EQ(a->RefCount(), 2);
  }
  EXPECT_EQ(a->RefCount(), 1);

  // A queue holds its own reference of each packet until the packet leaves it.
  TVMKDSCommandList queue;
  queue.Add(a);
  EXPECT_EQ(a->RefCount(), 2);
  queue.Clear();
  EXPECT_EQ(a->RefCount(), 1);
}

TEST(CommandPacket, UnrefBelowZeroDoesNotFreeTwice) {
  TVMKDSCommand* c = TVMKDSCommand::CreateEmpty();
  EXPECT_EQ(c->RefDec(), 0);  // a holder that let go without UnrefCommand
  EXPECT_EQ(TVMKDSCommand::UnrefCommand(c), 0);
  EXPECT_EQ(c->RefCount(), -1);  // still allocated and readable
  EXPECT_EQ(c->TotalSize(), 68u);
  c->RefInc();
  c->RefInc();
  EXPECT_EQ(TVMKDSCommand::UnrefCommand(c), 0);
}

}  // namespace
}  // namespace vm
