// The vault's archive file: byte layout, appending, reopening, the structural walk, and damaged
// archives. An independent ZIP reader (the system's libarchive, loaded at run time) reads what we
// write.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/hashing/crc32.h"
#include "platform/dynlib.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/pagecache.h"
#include "platform/testsupport/raised.h"
#include "platform/testsupport/smallfs.h"
#include "platform/testsupport/testroot.h"
#include "service/zip.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using testing::RaisedMessage;
using testing::ReadWholeFileBytes;
using testing::WriteWholeFile;

std::string ArchivePath(const std::string& aName = "vault000.vlt") {
  const auto dir = testing::TestRoot() / "vault";
  fs::create_directories(dir);
  return (dir / aName).string();
}

uint32_t U32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& d, size_t at, size_t n) {
  return std::vector<uint8_t>(d.begin() + at, d.begin() + at + n);
}

// Real font files of the machine (TrueType and a Type 1 outline with its metrics).
std::vector<std::string> RealFonts() {
  std::vector<std::string> out;
  for (const char* p : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                        "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
                        "/usr/share/fonts/type1/urw-base35/C059-Roman.t1",
                        "/usr/share/fonts/type1/urw-base35/C059-Roman.afm"}) {
    if (fs::exists(p)) out.push_back(p);
  }
  return out;
}

// The structural walk of the whole archive reaches the end marker at aMarker.
void ExpectWalkEndsAt(TVaultDataFile& aFile, uint32_t aMarker) {
  std::atomic<bool> abort{false};
  uint32_t offset = 0;
  bool eod = false;
  ASSERT_TRUE(aFile.CheckIntegrity(abort, offset, 50, eod));
  EXPECT_TRUE(eod);
  EXPECT_EQ(offset, aMarker);
}

TEST(VaultDataFile, NewArchiveHoldsMetadataEntryAndMarker) {
  const std::string path = ArchivePath();
  {
    TVaultDataFile file;
    ASSERT_TRUE(file.CreateNew(path));
    EXPECT_EQ(file.DataSize(), 4138u);
    EXPECT_EQ(file.MetaOffset(), 38u);
    EXPECT_EQ(file.Name(), "vault000.vlt");
    EXPECT_EQ(file.MetaData().Version, 2);
    EXPECT_EQ(file.MetaData().Status, TZipMetaStatus::zmsActive);
    EXPECT_EQ(file.GUIDString().size(), 38u);
  }
  const auto d = ReadWholeFileBytes(path);
  ASSERT_EQ(d.size(), 4138u);
  EXPECT_EQ(U32(d, 0), 0x04034B50u);
  EXPECT_EQ(d[4] | d[5] << 8, 1);          // version needed
  EXPECT_EQ(d[6] | d[7] << 8, 0x0800);     // UTF-8 name
  EXPECT_EQ(U32(d, 18), 4096u);
  EXPECT_EQ(U32(d, 22), 4096u);
  EXPECT_EQ(U32(d, 14), TCRC32Hash::HashBytes(d.data() + 38, 4096));
  EXPECT_EQ(std::string(d.begin() + 30, d.begin() + 38), "__META__");
  EXPECT_EQ(U32(d, 4134), 0x06054B50u);

  TVaultDataFile again;
  ASSERT_TRUE(again.QuickLoadFromFile(path, 4138, true, 0));
  EXPECT_FALSE(again.ReadOnly());
}

TEST(VaultDataFile, EntriesRoundTripAndReopenWithRecordedSize) {
  const std::string path = ArchivePath();
  const auto fonts = RealFonts();
  ASSERT_FALSE(fonts.empty());
  std::vector<TVaultFileInfo> infos;
  uint32_t used = 0;
  {
    TVaultDataFile file;
    ASSERT_TRUE(file.CreateNew(path));
    for (const auto& f : fonts) {
      const auto data = ReadWholeFileBytes(f);
      TVaultFileInfo info;
      ASSERT_TRUE(file.AddFile("%stream%a", data.data(), data.size(), info));
      EXPECT_EQ(info.Size, data.size());
      EXPECT_EQ(info.CRC32, TCRC32Hash::HashBytes(data.data(), data.size()));
      EXPECT_EQ(info.FileOffset, info.HeaderOffset + 30 + 9);
      infos.push_back(info);
    }
    // An empty entry: a header, its name and the marker; its CRC-32 is 0.
    TVaultFileInfo empty;
    const uint32_t before = file.DataSize();
    ASSERT_TRUE(file.AddFile("%stream%b", nullptr, 0, empty));
    EXPECT_EQ(empty.CRC32, 0u);
    EXPECT_EQ(file.DataSize(), before + 30 + 9);
    EXPECT_EQ(file.FileCount(), fonts.size() + 1);
    used = file.DataSize();
  }
  const auto d = ReadWholeFileBytes(path);
  ASSERT_EQ(d.size(), used);
  EXPECT_EQ(U32(d, used - 4), 0x06054B50u);
  for (size_t i = 0; i < fonts.size(); ++i) {
    EXPECT_EQ(Slice(d, infos[i].FileOffset, infos[i].Size), ReadWholeFileBytes(fonts[i]));
  }

  // Reopened with the size and count the database keeps, it appends after the last entry.
  TVaultDataFile file;
  ASSERT_TRUE(file.QuickLoadFromFile(path, used, true, static_cast<uint32_t>(fonts.size() + 1)));
  TVaultFileInfo info;
  const std::vector<uint8_t> more{1, 2, 3};
  ASSERT_TRUE(file.AddFile("%stream%a", more.data(), more.size(), info));
  EXPECT_EQ(info.HeaderOffset, used - 4);
}

// Appended entries are gathered and handed over in blocks: when the disk cannot take them, the
// sync that must precede recording them fails, and keeps failing until they are given up; the
// archive then ends where it was last synced. An entry larger than a block goes at once and, when
// refused, leaves the archive as it was.
TEST(VaultDataFile, EntriesTheDiskCannotTakeAreNeverSyncedAndCanBeGivenUp) {
  testing::TSmallFileSystem disk(512);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string path = (disk.Path() / "vault000.vlt").string();
  uint32_t synced = 0;
  {
    TVaultDataFile file;
    ASSERT_TRUE(file.CreateNew(path));
    TVaultFileInfo info;
    ASSERT_TRUE(file.AddFile("%stream%a", "kept", 4, info));
    ASSERT_TRUE(file.Sync());
    synced = file.DataSize();

    const std::vector<uint8_t> large(300 * 1024, 'x');
    ASSERT_TRUE(file.AddFile("%stream%a", large.data(), large.size(), info));
    ASSERT_TRUE(file.AddFile("%stream%a", large.data(), large.size(), info));
    EXPECT_FALSE(file.Sync());
    EXPECT_FALSE(file.Sync()) << "the lost entries must never count as synced";
    EXPECT_EQ(file.SyncedSize(), synced);
    file.TruncateTo(synced, 1);
    EXPECT_EQ(file.DataSize(), synced);
    EXPECT_TRUE(file.Sync());

    // An entry larger than a block is written behind the append too: its loss is found by the
    // sync, and it is given up like the others.
    const std::vector<uint8_t> huge(TVaultDataFile::kAppendBlock + 1, 'y');
    EXPECT_TRUE(file.AddFile("%stream%a", huge.data(), huge.size(), info));
    EXPECT_FALSE(file.Sync());
    EXPECT_EQ(file.SyncedSize(), synced);
    file.TruncateTo(synced, 1);
    EXPECT_EQ(file.DataSize(), synced);
    EXPECT_EQ(file.FileCount(), 1u);
    EXPECT_TRUE(file.Sync());
  }
  const auto d = ReadWholeFileBytes(path);
  ASSERT_GE(d.size(), synced);
  EXPECT_EQ(U32(d, synced - 4), 0x06054B50u);
  EXPECT_EQ(Slice(d, synced - 8, 4), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
  TVaultDataFile file;
  ASSERT_TRUE(file.QuickLoadFromFile(path, synced, true, 1));
  ExpectWalkEndsAt(file, synced - 4);
}

// Bytes that tell entries and positions apart: entry aSeed's byte k.
std::vector<uint8_t> Pattern(size_t aSize, uint32_t aSeed) {
  std::vector<uint8_t> bytes(aSize);
  for (size_t k = 0; k < aSize; ++k) bytes[k] = static_cast<uint8_t>((k * 131 + aSeed * 7919 + (k >> 12)) & 0xFF);
  return bytes;
}

// Full blocks are written by the archive's block writer while appends go on: whatever the sizes
// (entries crossing blocks, filling one to its last byte, larger than a block), the entries lie
// where AddFile said, the marker follows the last, a give-up while blocks are still being written
// ends the archive where asked, and the archive reopens at the recorded size.
TEST(VaultDataFile, EntriesPassingThroughTheBlockWriterLieWhereTheyWereAdded) {
  const std::string path = ArchivePath();
  constexpr uint32_t kBlock = TVaultDataFile::kAppendBlock;
  // Sizes against the block: small, a page, nearly a block, a block and a half, more than a block.
  const std::vector<size_t> sizes{1,          4096,      kBlock - 120, 777,      kBlock / 2 + 3, kBlock + kBlock / 2,
                                  100000,     kBlock - 39 - 34, 5,     kBlock * 2 + 1, 3 * 1024 * 1024, 65536,
                                  kBlock - 1, 12345,     kBlock / 3, kBlock / 3, kBlock / 3, 2};
  struct TAdded {
    TVaultFileInfo Info;
    std::vector<uint8_t> Data;
  };
  std::vector<TAdded> added;
  uint32_t kept = 0, keptCount = 0;
  {
    TVaultDataFile file;
    ASSERT_TRUE(file.CreateNew(path));
    for (size_t i = 0; i < sizes.size(); ++i) {
      TAdded a;
      a.Data = Pattern(sizes[i], static_cast<uint32_t>(i));
      ASSERT_TRUE(file.AddFile("%stream%a", a.Data.data(), a.Data.size(), a.Info)) << "entry " << i;
      EXPECT_EQ(a.Info.FileOffset, a.Info.HeaderOffset + 30 + 9);
      EXPECT_EQ(a.Info.CRC32, TCRC32Hash::HashBytes(a.Data.data(), a.Data.size()));
      EXPECT_EQ(file.DataSize(), a.Info.FileOffset + a.Data.size() + 4);
      added.push_back(std::move(a));
      if (i == 6) {
        ASSERT_TRUE(file.Sync());
      }
      if (i == 11) {
        kept = file.DataSize();
        keptCount = file.FileCount();
      }
    }
    // Given up while the last blocks may still be on their way: the archive ends after entry 11.
    file.TruncateTo(kept, keptCount);
    EXPECT_EQ(file.DataSize(), kept);
    ASSERT_TRUE(file.Sync());
    EXPECT_EQ(file.SyncedSize(), kept);
    std::atomic<bool> abort{false};
    uint32_t offset = 0;
    bool eod = false;
    ASSERT_TRUE(file.CheckIntegrity(abort, offset, 1000, eod));
    EXPECT_TRUE(eod);
    EXPECT_EQ(offset, kept - 4);
  }
  const auto d = ReadWholeFileBytes(path);
  ASSERT_GE(d.size(), kept);
  EXPECT_EQ(U32(d, kept - 4), 0x06054B50u);
  for (size_t i = 0; i <= 11; ++i) {
    const TAdded& a = added[i];
    ASSERT_LE(a.Info.FileOffset + a.Data.size(), d.size());
    EXPECT_EQ(U32(d, a.Info.HeaderOffset), 0x04034B50u) << "entry " << i;
    EXPECT_TRUE(Slice(d, a.Info.FileOffset, a.Data.size()) == a.Data) << "entry " << i;
  }
  TVaultDataFile reopened;
  ASSERT_TRUE(reopened.QuickLoadFromFile(path, kept, true, keptCount));
  TVaultFileInfo info;
  ASSERT_TRUE(reopened.AddFile("%stream%a", "next", 4, info));
  EXPECT_EQ(info.HeaderOffset, kept - 4);
}

// A full block is handed to the block writer up to the last page boundary inside it; the bytes
// after that boundary start the next block. Whatever the number of carried bytes (none, a
// partial end marker's worth, nearly a page), every entry lies where it was added and the walk
// reaches the marker.
TEST(VaultDataFile, BlocksCutAtAPageKeepEveryEntryWhole) {
  constexpr uint32_t kBlock = TVaultDataFile::kAppendBlock;
  constexpr uint32_t kEntryHead = 30 + 9;  // local header and "%stream%a"
  for (const uint32_t carried : {0u, 1u, 3u, 4u, 5u, 4091u, 4095u}) {
    SCOPED_TRACE("bytes past the page boundary: " + std::to_string(carried));
    const std::string path = ArchivePath();
    fs::remove(path);
    std::vector<std::pair<TVaultFileInfo, std::vector<uint8_t>>> added;
    TVaultDataFile file;
    ASSERT_TRUE(file.CreateNew(path));
    file.SetFileSize(32 * 1024 * 1024);
    auto add = [&](size_t aSize) {
      std::pair<TVaultFileInfo, std::vector<uint8_t>> a{{}, Pattern(aSize, static_cast<uint32_t>(added.size() + 7))};
      ASSERT_TRUE(file.AddFile("%stream%a", a.second.data(), a.second.size(), a.first));
      added.push_back(std::move(a));
    };
    // The first entry places the start of the block after the sync; the second nearly fills that
    // block, so that the third entry's header hands it over, ending `carried` bytes past a page.
    const uint64_t blockStart = uint64_t(file.DataSize()) - 4;
    const uint64_t fill = kBlock - kEntryHead - 10;
    const uint64_t handedEnd = blockStart + kEntryHead + 4096 * 4 + kEntryHead + fill;
    const uint64_t first = 4096 * 4 + (carried + 4096 - handedEnd % 4096) % 4096;
    add(first);
    ASSERT_TRUE(file.Sync());
    add(fill);
    add(100);
    add(kBlock * 2 + 777);  // whole blocks from a page on
    add(3);
    ASSERT_TRUE(file.Sync());
    EXPECT_EQ((added[1].first.FileOffset + fill) % 4096, carried);
    const auto d = ReadWholeFileBytes(path);
    for (size_t i = 0; i < added.size(); ++i) {
      const auto& [info, data] = added[i];
      ASSERT_LE(info.FileOffset + data.size(), d.size());
      EXPECT_EQ(U32(d, info.HeaderOffset), 0x04034B50u) << "entry " << i;
      EXPECT_TRUE(Slice(d, info.FileOffset, data.size()) == data) << "entry " << i;
    }
    EXPECT_EQ(U32(d, file.DataSize() - 4), 0x06054B50u);
    ExpectWalkEndsAt(file, file.DataSize() - 4);
  }
}

// Large appends go to the device past the system's page cache, so that the system takes and clears
// none of its memory for them (the bulk of a buffered write's time): after the sync nearly none of
// a large entry's pages are cached, and a reader that had the archive open before sees every byte.
TEST(VaultDataFile, LargeEntriesGoPastThePageCacheAndReadersSeeThem) {
  const std::string path = ArchivePath();
  TVaultDataFile file;
  ASSERT_TRUE(file.CreateNew(path));
  file.SetFileSize(64 * 1024 * 1024);
  TVaultFileStream reader(path, TVaultFileStream::TMode::fmOpenRead);
  TVaultFileInfo small, large;
  ASSERT_TRUE(file.AddFile("%stream%a", "odd", 3, small));
  const std::vector<uint8_t> data = Pattern(TVaultDataFile::kAppendBlock * 2 + 12345, 3);
  ASSERT_TRUE(file.AddFile("%stream%a", data.data(), data.size(), large));
  ASSERT_TRUE(file.Sync());
  const int64_t pages = static_cast<int64_t>(data.size() / 4096);
  const int64_t cached = testing::CachedPages(path, large.FileOffset, data.size());
  ASSERT_GE(cached, 0);
  EXPECT_LT(cached, pages / 10) << cached << " of " << pages << " pages cached";
  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(reader.Seek(large.FileOffset, TSeekOrigin::soBeginning), int64_t(large.FileOffset));
  ASSERT_EQ(reader.Read(back.data(), int64_t(back.size())), int64_t(back.size()));
  EXPECT_TRUE(back == data);
  ExpectWalkEndsAt(file, file.DataSize() - 4);
}

// A block the block writer could not write is noticed by the sync that must precede recording its
// entries, though AddFile had answered already: the sync fails until the entries are given up.
TEST(VaultDataFile, ABlockTheDiskRefusedKeepsTheArchiveFromSyncing) {
  testing::TSmallFileSystem disk(6 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string path = (disk.Path() / "vault000.vlt").string();
  TVaultDataFile file;
  ASSERT_TRUE(file.CreateNew(path));
  TVaultFileInfo info;
  ASSERT_TRUE(file.AddFile("%stream%a", "kept", 4, info));
  ASSERT_TRUE(file.Sync());
  const uint32_t synced = file.DataSize();
  // Entries below a block each: full blocks go to the block writer, the disk takes about one.
  const std::vector<uint8_t> part = Pattern(1024 * 1024, 1);
  bool refused = false;
  for (int i = 0; i < 12 && !refused; ++i) refused = !file.AddFile("%stream%a", part.data(), part.size(), info);
  EXPECT_FALSE(refused) << "the blocks are written behind the appends";
  EXPECT_FALSE(file.Sync());
  EXPECT_FALSE(file.Sync()) << "the lost entries must never count as synced";
  EXPECT_EQ(file.SyncedSize(), synced);
  file.TruncateTo(synced, 1);
  EXPECT_EQ(file.DataSize(), synced);
  EXPECT_TRUE(file.Sync());
  ExpectWalkEndsAt(file, synced - 4);
}

TEST(VaultDataFile, SizesBeyondTheLayoutAreRefusedAndLeaveTheArchiveIntact) {
  const std::string path = ArchivePath();
  TVaultDataFile file;
  ASSERT_TRUE(file.CreateNew(path));
  const uint8_t byte = 7;
  TVaultFileInfo info;
  // 64-bit sizes: 4 GiB + 1 would wrap to 1 in 32 bits; nothing is read from the buffer.
  EXPECT_FALSE(file.AddFile("%stream%a", &byte, (uint64_t(1) << 32) + 1, info));
  EXPECT_FALSE(file.AddFile("%stream%a", &byte, 0xFFFFFFF0u, info));
  EXPECT_FALSE(file.AddFile(std::string(256, 'n'), &byte, 1, info));
  EXPECT_EQ(file.DataSize(), 4138u);
  EXPECT_EQ(file.FileCount(), 0u);
  const auto d = ReadWholeFileBytes(path);
  EXPECT_EQ(U32(d, 4134), 0x06054B50u);
}

TEST(VaultDataFile, RefusesWritesWhenNotAllowed) {
  TVaultDataFile unparsed;
  TVaultFileInfo info;
  EXPECT_EQ(RaisedMessage([&] { unparsed.AddFile("x", "a", 1, info); }),
            "Cannot add files to an unparsed Vault Archive!");

  TVaultDataFile file;
  ASSERT_TRUE(file.CreateNew(ArchivePath()));
  file.FinalizeArchive();
  EXPECT_TRUE(file.ReadOnly());
  EXPECT_EQ(RaisedMessage([&] { file.AddFile("x", "a", 1, info); }), "Cannot write to a read only Vault file!");
  EXPECT_NE(file.MetaData().CloseSig, 0);
  EXPECT_EQ(file.MetaData().DataSize, 4138u);

  // A file that cannot take the marker.
  if (fs::exists("/dev/full")) {
    TVaultDataFile full;
    EXPECT_EQ(RaisedMessage([&] { full.CreateNew("/dev/full"); }), "Failed to write End-of-file marker");
    EXPECT_FALSE(full.Parsed());
  }
}

TEST(VaultDataFile, FinalizedArchiveReopensClosed) {
  const std::string path = ArchivePath();
  int32_t sig = 0;
  uint32_t used = 0;
  {
    TVaultDataFile file;
    ASSERT_TRUE(file.CreateNew(path));
    TVaultFileInfo info;
    ASSERT_TRUE(file.AddFile("%stream%a", "abc", 3, info));
    file.FinalizeArchive();
    sig = file.MetaData().CloseSig;
    used = file.DataSize();
  }
  TVaultDataFile file;
  ASSERT_TRUE(file.QuickLoadFromFile(path, used, false, 1));
  EXPECT_TRUE(file.ReadOnly());
  EXPECT_EQ(file.MetaData().CloseSig, sig);
  EXPECT_EQ(file.MetaData().FileCount, 1u);
  EXPECT_EQ(file.MetaData().Status, TZipMetaStatus::zmsClosed);
}

TEST(VaultDataFile, VersionOneArchiveIsUpgraded) {
  for (bool last : {true, false}) {
    const std::string path = ArchivePath(last ? "v1last.vlt" : "v1old.vlt");
    {
      TVaultDataFile file;
      ASSERT_TRUE(file.CreateNew(path));
    }
    auto d = ReadWholeFileBytes(path);
    d[38] = 1;  // Version
    WriteWholeFile(path, d);
    TVaultDataFile file;
    ASSERT_TRUE(file.QuickLoadFromFile(path, 4138, last, 0));
    EXPECT_EQ(file.MetaData().Version, 2);
    EXPECT_EQ(file.ReadOnly(), !last) << last;
    EXPECT_EQ(file.MetaData().CloseSig != 0, !last);
    EXPECT_EQ(ReadWholeFileBytes(path)[38], 2);
  }
}

// Damaged archives: every one gives an error naming the damage, none crashes.
TEST(VaultDataFile, DamagedArchivesFailToOpenWithClearErrors) {
  const std::string good = ArchivePath("good.vlt");
  uint32_t used = 0;
  {
    TVaultDataFile file;
    ASSERT_TRUE(file.CreateNew(good));
    TVaultFileInfo info;
    ASSERT_TRUE(file.AddFile("%stream%a", "0123456789", 10, info));
    used = file.DataSize();
  }
  const auto original = ReadWholeFileBytes(good);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    uint32_t recordedSize;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"used size one short", [](auto&) {}, used - 1, "Archive is corrupted (EOD marker not at expected position)"},
      {"used size one long", [](auto&) {}, used + 1, "Archive is corrupted (unexpected end of file)"},
      {"used size 0", [](auto&) {}, 0, "Archive is corrupted (unexpected end of file)"},
      {"used size huge", [](auto&) {}, 0xFFFFFFFFu, "Archive is corrupted (unexpected end of file)"},
      {"empty file", [](auto& d) { d.clear(); }, used, "Archive is corrupted (unexpected end of file"},
      {"truncated header", [](auto& d) { d.resize(20); }, used, "Archive is corrupted (unexpected end of file"},
      {"truncated metadata", [](auto& d) { d.resize(1000); }, used, "Archive is corrupted (unexpected end of file)"},
      {"bad signature", [](auto& d) { d[0] = 'X'; }, used,
       "Archive \"damaged.vlt\" is corrupted (unexpected signature \"0x04034B58\") at offset 0x00000000"},
      {"name too long", [](auto& d) { d[26] = 0; d[27] = 1; }, used, "Archive is corrupted (filename too long)"},
      {"other first entry", [](auto& d) { d[30] = 'X'; }, used, "Archive is not a valid vault file"},
      {"metadata of another size", [](auto& d) { d[22] = 0; d[23] = 0x20; }, used,
       "Archive is either corrupted or a newer version"},
      {"newer layout", [](auto& d) { d[38] = 3; }, used, "Archive is in newer (unsupported) format)"},
      {"marker overwritten", [&](auto& d) { d[used - 4] = 0; }, used,
       "Archive is corrupted (EOD marker not at expected position)"},
  };
  const std::string path = ArchivePath("damaged.vlt");
  for (const auto& c : cases) {
    auto d = original;
    c.damage(d);
    WriteWholeFile(path, d);
    TVaultDataFile file;
    EXPECT_EQ(RaisedMessage([&] { file.QuickLoadFromFile(path, c.recordedSize, true, 1); }), c.expected) << c.name;
    EXPECT_FALSE(file.Parsed()) << c.name;
  }
  // An older archive never had an append cut short: a header where its marker should be is damage.
  WriteWholeFile(path, original);
  TVaultDataFile older;
  EXPECT_EQ(RaisedMessage([&] { older.QuickLoadFromFile(path, 4138, false, 1); }),
            "Archive is corrupted (EOD marker not at expected position)");
}

// A process that died between appending an entry and recording it leaves a header where the
// marker should be; the newest archive puts its marker back, an older one refuses.
TEST(VaultDataFile, InterruptedAppendOnTheNewestArchiveIsDiscarded) {
  const std::string path = ArchivePath();
  uint32_t recorded = 0;
  {
    TVaultDataFile file;
    ASSERT_TRUE(file.CreateNew(path));
    TVaultFileInfo info;
    ASSERT_TRUE(file.AddFile("%stream%a", "kept", 4, info));
    recorded = file.DataSize();
    ASSERT_TRUE(file.AddFile("%stream%a", "never recorded", 14, info));
  }
  {
    TVaultDataFile older;
    EXPECT_EQ(RaisedMessage([&] { older.QuickLoadFromFile(path, recorded, false, 1); }),
              "Archive is corrupted (EOD marker not at expected position)");
  }
  TVaultDataFile file;
  ASSERT_TRUE(file.QuickLoadFromFile(path, recorded, true, 1));
  EXPECT_EQ(U32(ReadWholeFileBytes(path), recorded - 4), 0x06054B50u);
  ExpectWalkEndsAt(file, recorded - 4);
}

TEST(VaultDataFile, WalkGoesInSlicesAndStopsOnAbort) {
  const std::string path = ArchivePath();
  TVaultDataFile file;
  ASSERT_TRUE(file.CreateNew(path));
  for (int i = 0; i < 120; ++i) {
    TVaultFileInfo info;
    const std::string data(static_cast<size_t>(i), 'x');
    ASSERT_TRUE(file.AddFile("%stream%a", data.data(), data.size(), info));
  }
  file.SetFileSize(file.DataSize() + 100000);  // preallocated tail of zeros after the marker
  std::atomic<bool> abort{true};
  uint32_t offset = 0;
  bool eod = false;
  EXPECT_TRUE(file.CheckIntegrity(abort, offset, 50, eod));
  EXPECT_EQ(offset, 0u);
  EXPECT_FALSE(eod);

  abort = false;
  int calls = 0;
  while (!eod) {
    ASSERT_TRUE(file.CheckIntegrity(abort, offset, 50, eod));
    ++calls;
    ASSERT_LE(calls, 3);
  }
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(offset, file.DataSize() - 4);
}

TEST(VaultDataFile, WalkReportsDamageAndKeepsEntriesBeforeIt) {
  const std::string path = ArchivePath();
  std::vector<TVaultFileInfo> infos(3);
  std::vector<std::string> datas = {"first entry", "second entry", "third entry"};
  uint32_t used = 0;
  {
    TVaultDataFile file;
    ASSERT_TRUE(file.CreateNew(path));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(file.AddFile("%stream%a", datas[i].data(), datas[i].size(), infos[i]));
    used = file.DataSize();
  }
  const auto original = ReadWholeFileBytes(path);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"signature of the third entry", [&](auto& d) { d[infos[2].HeaderOffset] = 0; },
       SafeFormat("TVaultDataFile.Vault file \"vault000.vlt\" is corrupted (unexpected signature \"0x04034B00\") at "
                  "offset 0x%.8x",
                  {infos[2].HeaderOffset})},
      {"size of the third entry beyond the file", [&](auto& d) { d[infos[2].HeaderOffset + 25] = 0x7F; },
       "TVaultDataFile.Archive is corrupted (unexpected end of file"},
      {"name length of the third entry", [&](auto& d) { d[infos[2].HeaderOffset + 27] = 0x10; },
       "TVaultDataFile.Archive is corrupted (filename too long)"},
  };
  for (const auto& c : cases) {
    auto d = original;
    c.damage(d);
    WriteWholeFile(path, d);
    TVaultDataFile file;
    ASSERT_TRUE(file.QuickLoadFromFile(path, used, true, 3)) << c.name;
    std::atomic<bool> abort{false};
    uint32_t offset = 0;
    bool eod = false;
    try {
      file.CheckIntegrity(abort, offset, 50, eod);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EVaultDataIntegrity& e) {
      EXPECT_EQ(std::string(e.what()), c.expected) << c.name;
    }
    // The entries before the damage are intact where the database says they are.
    const auto now = ReadWholeFileBytes(path);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(Slice(now, infos[i].FileOffset, infos[i].Size), std::vector<uint8_t>(datas[i].begin(), datas[i].end()));
    }
  }
  // A file cut right after an entry has no marker: the walk answers false and leaves the offset.
  auto d = original;
  d.resize(used - 4);
  WriteWholeFile(path, d);
  {
    TVaultDataFile file;
    EXPECT_EQ(RaisedMessage([&] { file.QuickLoadFromFile(path, used, true, 3); }),
              "Archive is corrupted (unexpected end of file)");
  }
  WriteWholeFile(path, original);
  TVaultDataFile file;
  ASSERT_TRUE(file.QuickLoadFromFile(path, used, true, 3));
  fs::resize_file(path, used - 4);
  std::atomic<bool> abort{false};
  uint32_t offset = 0;
  bool eod = false;
  EXPECT_FALSE(file.CheckIntegrity(abort, offset, 50, eod));
  EXPECT_EQ(offset, 0u);
  EXPECT_FALSE(eod);
}

// --- an independent reader: the system's libarchive, loaded at run time --------------------------

struct LibArchive {
  platform::DynLibHandle handle = nullptr;
  void* (*read_new)() = nullptr;
  int (*support_format_zip)(void*) = nullptr;
  int (*open_filename)(void*, const char*, size_t) = nullptr;
  int (*next_header)(void*, void**) = nullptr;
  const char* (*pathname)(void*) = nullptr;
  long (*read_data)(void*, void*, size_t) = nullptr;
  int (*read_free)(void*) = nullptr;

  bool Load() {
    std::string error;
    handle = platform::LoadDynamicLibrary("libarchive.so.13", error);
    if (!handle) return false;
    auto bind = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(platform::FindDynamicSymbol(handle, name));
      return fn != nullptr;
    };
    return bind(read_new, "archive_read_new") && bind(support_format_zip, "archive_read_support_format_zip") &&
           bind(open_filename, "archive_read_open_filename") && bind(next_header, "archive_read_next_header") &&
           bind(pathname, "archive_entry_pathname") && bind(read_data, "archive_read_data") &&
           bind(read_free, "archive_read_free");
  }
};

TEST(VaultDataFile, IndependentZipReaderListsAndExtractsEntries) {
  LibArchive la;
  if (!la.Load()) GTEST_SKIP() << "libarchive is not installed";
  const std::string path = ArchivePath();
  const auto fonts = RealFonts();
  ASSERT_FALSE(fonts.empty());
  {
    TVaultDataFile file;
    ASSERT_TRUE(file.CreateNew(path));
    for (size_t i = 0; i < fonts.size(); ++i) {
      const auto data = ReadWholeFileBytes(fonts[i]);
      TVaultFileInfo info;
      ASSERT_TRUE(file.AddFile(i % 2 ? "%stream%b" : "%stream%a", data.data(), data.size(), info));
    }
    file.SetFileSize(file.DataSize() + 65536);  // as the vault preallocates
  }
  void* a = la.read_new();
  ASSERT_NE(a, nullptr);
  la.support_format_zip(a);
  ASSERT_EQ(la.open_filename(a, path.c_str(), 65536), 0);
  std::vector<std::string> names;
  std::vector<std::vector<uint8_t>> contents;
  void* entry = nullptr;
  while (la.next_header(a, &entry) == 0) {
    names.push_back(la.pathname(entry));
    std::vector<uint8_t> content;
    char buffer[65536];
    long n;
    while ((n = la.read_data(a, buffer, sizeof buffer)) > 0) content.insert(content.end(), buffer, buffer + n);
    EXPECT_GE(n, 0) << names.back();
    contents.push_back(std::move(content));
  }
  la.read_free(a);
  ASSERT_EQ(names.size(), fonts.size() + 1);
  EXPECT_EQ(names[0], "__META__");
  EXPECT_EQ(contents[0].size(), 4096u);
  for (size_t i = 0; i < fonts.size(); ++i) {
    EXPECT_EQ(names[i + 1], i % 2 ? "%stream%b" : "%stream%a");
    EXPECT_EQ(contents[i + 1], ReadWholeFileBytes(fonts[i])) << fonts[i];
  }
}

}  // namespace
}  // namespace vm
