// The resource vault over a real vault database and real archive files under the test's root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "common/hashing/crc32.h"
#include "common/oop/patterns/singleton.h"
#include "common/utils/garbagecollector.h"
#include "common/utils/settings.h"
#include "common/filesystem.h"
#include "common/utils/watchdog.h"
#include "common/vmkdsapi/constants.h"
#include "service/connectors/pipeserver.h"
#include "service/db/sqlite3/api/loader.h"
#include "service/kerndale/settings.h"
#include "service/tests/pipeclient.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/raised.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/main.h"
#include "service/kerndale/resourcevault.h"
#include "service/tests/dbtesthelpers.h"
#include "service/tests/vaultpayload.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

using testing::RaisedMessage;
using testing::ReadWholeFileBytes;
using vaulttest::Payload;

// Settings kept in memory, for the integrity thread.
class TMemorySettings : public TCustomSettings {
 public:
  void SaveChanges() override {}
};

class ResourceVault : public ::testing::Test {
 protected:
  void SetUp() override {
    dbtest::LoadSQLite();
    CreateBaseDatabases();
    std::string error;
    ASSERT_EQ(TVaultDBMgr::CheckDatabaseUpgrade(kVaultDatabaseVersion, error), dbcOk) << error;
  }

  // Small archives so that growth and roll-over happen with little data.
  TResourceVaultOptions SmallOptions() {
    TResourceVaultOptions o;
    o.VaultFolder = VaultFolder();
    o.NewConnection = [](const std::string& aName) { return TVaultDBMgr::NewConnection(aName); };
    o.ReserveSize = 64 * 1024;
    o.GrowSize = 32 * 1024;
    o.RollOverSize = 128 * 1024;
    o.FreeDiskSpace = [this](const std::string&, uint64_t& aFree) {
      aFree = fFreeSpace.load();
      return true;
    };
    o.OnFatalError = [this](const std::string& aText, TVMKDSErrorCode aCode) {
      std::lock_guard g(fFatalLock);
      fFatalText = aText;
      fFatalCode = aCode;
    };
    return o;
  }

  std::unique_ptr<TResourceVault> StartVault(TResourceVaultOptions aOptions) {
    auto vault = std::make_unique<TResourceVault>(fInstance, std::move(aOptions));
    vault->Start();
    return vault;
  }

  // Rows of the vault database, read through a connection of the test's own.
  std::vector<std::vector<std::string>> Rows(const std::string& aSQL) {
    auto conn = TVaultDBMgr::NewConnection("test");
    auto rs = conn->NewResultSet();
    EXPECT_TRUE(conn->Query(aSQL, rs.get())) << conn->GetLastError();
    std::vector<std::vector<std::string>> out;
    TDBRow* row = nullptr;
    while (rs->FetchRow(row)) {
      std::vector<std::string> r;
      for (int i = 0; i < row->FieldCount(); ++i) {
        const TDBField* f = row->FieldByIndex(i);
        r.push_back(f->DataType() == ddtString ? f->AsString() : std::to_string(f->AsInt64()));
      }
      out.push_back(r);
    }
    rs.reset();
    conn->Disconnect();
    return out;
  }

  // The service the vault belongs to; it never runs here (the options carry the fatal-error path).
  TKerndaleInstance fInstance;
  std::atomic<uint64_t> fFreeSpace{uint64_t(1) << 40};
  std::mutex fFatalLock;
  std::string fFatalText;
  TVMKDSErrorCode fFatalCode = ecUnknown;
};

TEST_F(ResourceVault, EmptyVaultCreatesTheFirstArchive) {
  TResourceVaultOptions o = SmallOptions();
  o.ReserveSize = 536870912;  // the service's own reserve: the file is sparse
  fs::remove_all(VaultFolder() + "sub/");
  auto vault = StartVault(o);
  const std::string archive = VaultFolder() + "vault000.vlt";
  ASSERT_TRUE(fs::exists(archive));
  EXPECT_EQ(fs::file_size(archive), 536870912u);
  const auto rows = Rows("SELECT id, name, reserved, sizeused, metaoffset, guid, file_count, finalize_sig FROM datafiles");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "vault000.vlt");
  EXPECT_EQ(rows[0][2], "536870912");
  EXPECT_EQ(rows[0][3], "4138");
  EXPECT_EQ(rows[0][4], "38");
  EXPECT_EQ(rows[0][5], vault->DataFile(0).GUIDString());
  EXPECT_EQ(rows[0][7], "0");
  vault->Stop();
}

TEST_F(ResourceVault, RealFontsSurviveAReopen) {
  const std::vector<std::string> singles = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                            "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"};
  const std::string t1 = "/usr/share/fonts/type1/urw-base35/C059-Roman.t1";
  const std::string afm = "/usr/share/fonts/type1/urw-base35/C059-Roman.afm";
  for (const auto& f : singles) ASSERT_TRUE(fs::exists(f)) << f;
  ASSERT_TRUE(fs::exists(t1) && fs::exists(afm));

  std::map<int32_t, std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> stored;
  int32_t halfPair = 0;
  {
    // Service-sized archives: a few fonts fit without growth.
    TResourceVaultOptions o = SmallOptions();
    o.ReserveSize = 16 * 1024 * 1024;
    auto vault = StartVault(o);
    for (const auto& f : singles) {
      const auto data = ReadWholeFileBytes(f);
      stored[vault->AddResource(data.data(), nullptr, data.size(), 0)] = {data, {}};
    }
    const auto a = ReadWholeFileBytes(t1), b = ReadWholeFileBytes(afm);
    stored[vault->AddResource(a.data(), b.data(), a.size(), b.size())] = {a, b};
    // A pair whose second part is empty is stored as one file.
    halfPair = vault->AddResource(a.data(), b.data(), a.size(), 0);
    stored[halfPair] = {a, {}};
    vault->Stop();
  }
  const auto entries = Rows("SELECT id, numfiles FROM entries ORDER BY id");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[2][1], "2");
  EXPECT_EQ(entries[3][1], "1");
  // The trigger keeps sizeused equal to the archive's used size.
  TResourceVaultOptions o = SmallOptions();
  o.ReserveSize = 16 * 1024 * 1024;
  auto vault = StartVault(o);
  EXPECT_EQ(Rows("SELECT sizeused FROM datafiles")[0][0], std::to_string(vault->DataFile(0).DataSize()));
  for (const auto& [id, data] : stored) {
    std::vector<uint8_t> b1, b2;
    uint32_t s1 = 99, s2 = 99;
    ASSERT_TRUE(vault->GetResourceInMem(id, b1, b2, s1, s2)) << id;
    EXPECT_EQ(b1, data.first) << id;
    EXPECT_EQ(b2, data.second) << id;
    EXPECT_EQ(s1, data.first.size());
    EXPECT_EQ(s2, data.second.size());
  }
  std::vector<uint8_t> b1, b2;
  uint32_t s1 = 0, s2 = 0;
  EXPECT_FALSE(vault->GetResourceInMem(9999, b1, b2, s1, s2));

  vault->DeleteResource(halfPair);
  b1 = {1};
  EXPECT_FALSE(vault->GetResourceInMem(halfPair, b1, b2, s1, s2));
  EXPECT_TRUE(b1.empty());
  EXPECT_EQ(s1, 0u);
  vault->DeleteResource(12345);  // unknown ids change nothing
  vault->Stop();
}

TEST_F(ResourceVault, ResourcesAreWrittenAsFilesWithUniqueNames) {
  auto vault = StartVault(SmallOptions());
  const std::vector<uint8_t> a(3000, 'a'), b(2000, 'b');
  int32_t single = 0;
  for (int i = 0; i < 26; ++i) single = vault->AddResource(a.data(), nullptr, a.size(), 0);
  ASSERT_EQ(single, 26);
  const int32_t pair = vault->AddResource(a.data(), b.data(), a.size(), b.size());
  const std::string folder = (testing::TestRoot() / "out").string();
  fs::create_directories(folder);

  TResourceData r = vault->GetResourceByPath(single, folder, "", false);
  EXPECT_EQ(r.State, TResourceState::rsSaved);
  EXPECT_EQ(r.Path1, folder + "/cache_0000001Aa.dat");
  EXPECT_EQ(r.AbsolutePath, r.Path1);
  EXPECT_EQ(ReadWholeFileBytes(r.Path1), a);
  r = vault->GetResourceByPath(single, folder + "/", "", false);
  EXPECT_EQ(r.Path1, folder + "/cache_0000001Aa(1).dat");

  // A pair under a preferred name: the second file takes ".pfb", both take the same number.
  std::ofstream(folder + "/Font.pfb") << "x";
  r = vault->GetResourceByPath(pair, folder, "Font.pfm", false);
  EXPECT_EQ(r.Path1, folder + "/Font(1).pfm");
  EXPECT_EQ(r.Path2, folder + "/Font(1).pfb");
  EXPECT_EQ(r.AbsolutePath, r.Path1 + "|" + r.Path2);
  EXPECT_EQ(ReadWholeFileBytes(r.Path2), b);
  // A preferred name cannot leave the folder.
  r = vault->GetResourceByPath(single, folder, "../../escape.ttf", false);
  EXPECT_EQ(r.Path1, folder + "/escape.ttf");

  r = vault->GetResourceByPath(pair, folder, "", true);
  EXPECT_EQ(r.State, TResourceState::rsBlobs);
  EXPECT_EQ(r.Blob1, a);
  EXPECT_EQ(r.Blob2, b);
  EXPECT_FALSE(fs::exists(r.Path1));
  r.FreeBlobs();
  EXPECT_TRUE(r.Blob1.empty());
  EXPECT_EQ(r.Size1, a.size());

  // Writing fails (no such folder): the data comes back in memory.
  r = vault->GetResourceByPath(single, folder + "/missing/deeper", "", false);
  EXPECT_EQ(r.State, TResourceState::rsBlobs);
  EXPECT_EQ(r.Blob1, a);
  EXPECT_EQ(vault->GetResourceByPath(777, folder, "", false).State, TResourceState::rsInvalid);
  vault->Stop();
}

// Bytes changed in the archive after storing: the damaged entry is not handed out, neither in
// memory nor as a file, while its neighbours in the same archive still read whole.
TEST_F(ResourceVault, DamagedCopiesAreRefusedByTheirStoredCrc) {
  const auto font = ReadWholeFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  const std::vector<uint8_t> metrics(3000, 'm'), outlines(5000, 'o');
  int32_t damagedSingle = 0, damagedPair = 0, intactSingle = 0, intactPair = 0;
  TResourceVaultOptions o = SmallOptions();
  o.ReserveSize = 16 * 1024 * 1024;  // one archive holds them all
  {
    auto vault = StartVault(o);
    damagedSingle = vault->AddResource(font.data(), nullptr, font.size(), 0);
    intactSingle = vault->AddResource(font.data(), nullptr, font.size(), 0);
    damagedPair = vault->AddResource(metrics.data(), outlines.data(), metrics.size(), outlines.size());
    intactPair = vault->AddResource(metrics.data(), outlines.data(), metrics.size(), outlines.size());
    vault->Stop();
  }
  // The archive is changed as a disk or a careless hand would: 64 bytes inside the single font,
  // the last byte of the pair's second file.
  ASSERT_EQ(Rows("SELECT COUNT(*) FROM datafiles")[0][0], "1");
  const std::string file = VaultFolder() + "vault000.vlt";
  auto offsetOf = [&](int32_t aEntry, int aFile) {
    const auto r = Rows("SELECT f.file_offset, f.file_size FROM entries e JOIN files f ON f.id = e.startindex + " +
                        std::to_string(aFile) + " WHERE e.id = " + std::to_string(aEntry));
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? int64_t(0) : std::stoll(r[0][0]) + std::stoll(r[0][1]);
  };
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.is_open()) << file;
    f.seekp(offsetOf(damagedSingle, 0) - static_cast<int64_t>(font.size()) / 2);
    f.write(std::string(64, '\xA5').data(), 64);
    f.seekp(offsetOf(damagedPair, 1) - 1);
    f.put('x');
  }
  const std::string folder = (testing::TestRoot() / "extracted").string();
  fs::create_directories(folder);
  auto vault = StartVault(o);
  struct Case {
    int32_t Entry;
    bool Intact;
    std::vector<uint8_t> First, Second;
  } cases[] = {
      {damagedSingle, false, {}, {}},
      {damagedPair, false, {}, {}},
      {intactSingle, true, font, {}},
      {intactPair, true, metrics, outlines},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b1 = {1}, b2 = {2};
    uint32_t s1 = 9, s2 = 9;
    EXPECT_EQ(vault->GetResourceInMem(c.Entry, b1, b2, s1, s2), c.Intact) << c.Entry;
    EXPECT_EQ(b1, c.First) << c.Entry;
    EXPECT_EQ(b2, c.Second) << c.Entry;
    TResourceData r = vault->GetResourceByPath(c.Entry, folder, "Font.pfm", false);
    EXPECT_EQ(r.State, c.Intact ? TResourceState::rsSaved : TResourceState::rsInvalid) << c.Entry;
    if (c.Intact) {
      EXPECT_EQ(ReadWholeFileBytes(r.Path1), c.First);
      fs::remove(r.Path1);
      if (!r.Path2.empty()) fs::remove(r.Path2);
    }
    EXPECT_TRUE(fs::is_empty(folder)) << c.Entry;
  }
  vault->Stop();
}

TEST_F(ResourceVault, ArchivesGrowThenRollOverToTheEleventhArchive) {
  std::map<int32_t, std::vector<uint8_t>> stored;
  {
    auto vault = StartVault(SmallOptions());
    for (int n = 0; vault->DataFileCount() < 11; ++n) {
      ASSERT_LT(n, 1000);
      std::vector<uint8_t> data(20000 + n * 13, static_cast<uint8_t>(n));
      stored[vault->AddResource(data.data(), nullptr, data.size(), 0)] = data;
    }
    EXPECT_EQ(vault->DataFile(10).Name(), "vault00A.vlt");
    EXPECT_EQ(fs::file_size(VaultFolder() + "vault00A.vlt"), 64u * 1024);
    // Grown in steps up to the roll-over size, then closed.
    EXPECT_EQ(fs::file_size(VaultFolder() + "vault000.vlt"), 128u * 1024);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(vault->DataFile(i).ReadOnly()) << i;
    EXPECT_FALSE(vault->DataFile(10).ReadOnly());
    vault->Stop();
  }
  const auto rows = Rows("SELECT name, finalize_sig, sizeused, file_count FROM datafiles ORDER BY id");
  ASSERT_EQ(rows.size(), 11u);
  for (int i = 0; i < 10; ++i) EXPECT_NE(rows[i][1], "0") << rows[i][0];
  EXPECT_EQ(rows[10][1], "0");
  auto vault = StartVault(SmallOptions());
  EXPECT_EQ(vault->DataFileCount(), 11);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(std::to_string(vault->DataFile(i).MetaData().CloseSig), rows[i][1]);
    EXPECT_EQ(std::to_string(vault->DataFile(i).DataSize()), rows[i][2]);
  }
  for (const auto& [id, data] : stored) {
    std::vector<uint8_t> b1, b2;
    uint32_t s1 = 0, s2 = 0;
    ASSERT_TRUE(vault->GetResourceInMem(id, b1, b2, s1, s2));
    EXPECT_EQ(b1, data) << id;
  }
  vault->Stop();
}

TEST_F(ResourceVault, StartWithAClosedNewestArchiveOpensANewOne) {
  {
    auto vault = StartVault(SmallOptions());
    const std::vector<uint8_t> a(100, 'a');
    vault->AddResource(a.data(), nullptr, a.size(), 0);
    vault->Stop();
  }
  // Closed by hand, recorded in the database: the next start adds vault001.vlt.
  const auto row = Rows("SELECT sizeused, file_count FROM datafiles")[0];
  int32_t sig = 0;
  {
    TVaultDataFile file;
    ASSERT_TRUE(file.QuickLoadFromFile(VaultFolder() + "vault000.vlt", std::stoul(row[0]), true, std::stoul(row[1])));
    file.FinalizeArchive();
    sig = file.MetaData().CloseSig;
  }
  {
    // Not yet recorded in the database (a stop between closing and recording): accepted.
    auto vault = StartVault(SmallOptions());
    EXPECT_EQ(vault->DataFileCount(), 2);
    vault->Stop();
  }
  EXPECT_EQ(Rows("SELECT finalize_sig FROM datafiles WHERE id = 1")[0][0], std::to_string(sig));
  EXPECT_TRUE(fs::exists(VaultFolder() + "vault001.vlt"));

  // A database that disagrees about the newest archive's signature is refused.
  auto conn = TVaultDBMgr::NewConnection("test");
  ASSERT_TRUE(conn->Query("DELETE FROM datafiles WHERE id = 2", nullptr));
  ASSERT_TRUE(conn->Query("UPDATE datafiles SET finalize_sig = 5 WHERE id = 1", nullptr));
  conn->Disconnect();
  TResourceVault vault(fInstance, SmallOptions());
  EXPECT_EQ(RaisedMessage([&] { vault.Start(); }),
            "Vault file <> Database mismatch. \"vault000.vlt\" has been finalized but database assumes it's still open.");
}

TEST_F(ResourceVault, OpenFailsForMissingOrForeignArchives) {
  {
    auto vault = StartVault(SmallOptions());
    vault->Stop();
  }
  const std::string archive = VaultFolder() + "vault000.vlt";
  fs::rename(archive, archive + ".bak");
  {
    TResourceVault vault(fInstance, SmallOptions());
    EXPECT_EQ(RaisedMessage([&] { vault.Start(); }), "Vault file \"vault000.vlt\" is missing!");
  }
  // Another archive under the same name.
  {
    TVaultDataFile other;
    ASSERT_TRUE(other.CreateNew(archive));
  }
  {
    TResourceVault vault(fInstance, SmallOptions());
    EXPECT_EQ(RaisedMessage([&] { vault.Start(); }), "Vault file \"vault000.vlt\" has a different GUID than expected!!");
  }
  // A name in the database that points out of the vault folder is not followed.
  auto conn = TVaultDBMgr::NewConnection("test");
  ASSERT_TRUE(conn->Query("UPDATE datafiles SET name = '../fonts.db3'", nullptr));
  conn->Disconnect();
  TResourceVault vault(fInstance, SmallOptions());
  EXPECT_EQ(RaisedMessage([&] { vault.Start(); }), "Vault file \"../fonts.db3\" is missing!");
}

TEST_F(ResourceVault, LowDiskSpaceRaisesDiskFullInsteadOfWriting) {
  // Not even the first archive fits.
  fFreeSpace = 64 * 1024 + 10485760 - 1;
  {
    TResourceVault vault(fInstance, SmallOptions());
    EXPECT_THROW(vault.Start(), EDiskFullException);
    EXPECT_FALSE(fs::exists(VaultFolder() + "vault000.vlt"));
    EXPECT_EQ(fFatalCode, ecDiskFull);
    EXPECT_EQ(fFatalText,
              "Disk (" + VaultFolder() +
                  ") has not enough free disk space.\r\nPlease free up disk space and restart the font service "
                  "through the Font management service configuration utility or restart your computer.");
  }
  fFreeSpace = uint64_t(1) << 40;
  fFatalText.clear();
  auto vault = StartVault(SmallOptions());
  const std::vector<uint8_t> big(60 * 1024, 'x');
  const int32_t first = vault->AddResource(big.data(), nullptr, big.size(), 0);
  const uint32_t used = vault->DataFile(0).DataSize();
  const auto physical = fs::file_size(VaultFolder() + "vault000.vlt");
  // The next one needs growth, and the margin is reached.
  fFreeSpace = 32 * 1024 + 10485760 - 1;
  EXPECT_THROW(vault->AddResource(big.data(), nullptr, big.size(), 0), EDiskFullException);
  EXPECT_EQ(fFatalCode, ecDiskFull);
  EXPECT_EQ(vault->DataFile(0).DataSize(), used);
  EXPECT_EQ(fs::file_size(VaultFolder() + "vault000.vlt"), physical);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM entries")[0][0], "1");
  // Small resources still fit without growth.
  const std::vector<uint8_t> small(100, 's');
  EXPECT_EQ(vault->AddResource(small.data(), nullptr, small.size(), 0), first + 1);
  vault->Stop();
}

TEST_F(ResourceVault, FifthReaderWaitsForAWorker) {
  auto vault = StartVault(SmallOptions());
  const std::vector<uint8_t> a(500, 'a');
  const int32_t id = vault->AddResource(a.data(), nullptr, a.size(), 0);

  // Four threads each hold a worker, as four running operations do.
  auto& pool = vault->AccessPool();
  ASSERT_EQ(pool.Count(), 4);
  testing::Watched<int> holding{0};
  testing::Gate letGo;
  std::vector<std::thread> holders;
  for (int i = 0; i < 4; ++i) {
    holders.emplace_back([&] {
      TVaultWorkerData* w = nullptr;
      pool.Aquire(w);
      holding.Update([](int& n) { ++n; });
      letGo.Wait();
      pool.Release(w);
    });
  }
  ASSERT_TRUE(holding.WaitFor([](int n) { return n == 4; }));

  std::atomic<bool> done{false};
  std::vector<uint8_t> got;
  std::thread reader([&] {
    std::vector<uint8_t> b2;
    uint32_t s1 = 0, s2 = 0;
    vault->GetResourceInMem(id, got, b2, s1, s2);
    done = true;
  });
  EXPECT_TRUE(testing::WaitUntil([&] { return pool.WaitingCount() != 0; }));
  EXPECT_EQ(pool.WaitingCount(), 1);
  // It must stay waiting: what must not happen can only be watched for a while.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done);
  letGo.Open();
  reader.join();
  for (auto& t : holders) t.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(got, a);
  EXPECT_EQ(pool.LockCount(), 0);
  vault->Stop();
}

TEST_F(ResourceVault, WorkerMustBeReleasedByItsOwnThread) {
  auto vault = StartVault(SmallOptions());
  auto& pool = vault->AccessPool();
  TVaultWorkerData* w = nullptr;
  ASSERT_TRUE(pool.Aquire(w));
  std::string error;
  std::thread other([&] { error = RaisedMessage([&] { pool.Release(w); }); });
  other.join();
  EXPECT_EQ(error, "The thread that aquired the object must also release it!");
  EXPECT_EQ(pool.LockCount(), 1);
  pool.Release(w);
  EXPECT_EQ(pool.LockCount(), 0);
  vault->Stop();
}

TEST_F(ResourceVault, ConcurrentReadersAndWritersKeepEveryEntry) {
  auto vault = StartVault(SmallOptions());
  std::mutex lock;
  std::map<int32_t, std::vector<uint8_t>> stored;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < 15; ++n) {
        std::vector<uint8_t> data(3000 + t * 100 + n, static_cast<uint8_t>(t * 16 + n));
        const int32_t id = vault->AddResource(data.data(), nullptr, data.size(), 0);
        {
          std::lock_guard g(lock);
          stored[id] = data;
        }
        std::vector<uint8_t> b1, b2;
        uint32_t s1 = 0, s2 = 0;
        if (!vault->GetResourceInMem(id, b1, b2, s1, s2) || b1 != data) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(stored.size(), 90u);
  vault->Stop();
}

// A batch waits for the write lock once for all its stores (the archive grows and rolls over on
// the way); a reader that arrives meanwhile waits for the batch and then reads. What a batch
// commits survives a reopen; what it gives up (Rollback, or its end without Commit) reads as
// never stored and leaves the archive ending where it ended before.
TEST_F(ResourceVault, ABatchTakesTheWriteLockOnceAndReadersGetTheirTurnAfterIt) {
  auto vault = StartVault(SmallOptions());
  const std::vector<uint8_t> first(700, 'f');
  const int32_t firstId = vault->AddResource(first.data(), nullptr, first.size(), 0);
  const uint32_t grantsBefore = vault->WriteGrants();

  std::map<int32_t, std::vector<uint8_t>> stored;
  auto batch = vault->BeginBatch();
  EXPECT_EQ(vault->WriteGrants(), grantsBefore + 1);
  for (int n = 0; n < 150; ++n) {
    std::vector<uint8_t> data(1500 + n, static_cast<uint8_t>(n));
    std::vector<uint8_t> second(n % 3 == 0 ? 200 : 0, static_cast<uint8_t>(255 - n));
    const int32_t id = batch->AddResource(data.data(), second.empty() ? nullptr : second.data(), data.size(),
                                          second.size());
    stored[id] = data;
  }
  EXPECT_GT(vault->DataFileCount(), 1);  // rolled over inside the batch
  EXPECT_GT(batch->Pending(), 0);
  batch->Commit();
  EXPECT_EQ(batch->Pending(), 0);

  std::atomic<bool> done{false};
  std::vector<uint8_t> got;
  std::thread reader([&] {
    std::vector<uint8_t> b2;
    uint32_t s1 = 0, s2 = 0;
    vault->GetResourceInMem(firstId, got, b2, s1, s2);
    done = true;
  });
  EXPECT_TRUE(testing::WaitUntil([&] { return vault->Lock().QueuedCount() != 0; }));
  // The batch goes on while the reader waits, and the reader stays waiting: what must not happen
  // can only be watched for a while.
  const int32_t newest = vault->DataFileCount() - 1;
  const uint32_t usedBefore = vault->DataFile(newest).DataSize();
  std::vector<int32_t> givenUp;
  for (int n = 0; n < 5; ++n) {
    const std::vector<uint8_t> data(900, static_cast<uint8_t>(n));
    givenUp.push_back(batch->AddResource(data.data(), nullptr, data.size(), 0));
  }
  EXPECT_EQ(batch->Pending(), 5);
  batch->Rollback();
  EXPECT_EQ(vault->DataFile(newest).DataSize(), usedBefore);
  const int32_t deleted = stored.begin()->first;
  stored.erase(stored.begin());
  batch->DeleteResource(deleted);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done);
  EXPECT_EQ(batch->Added(), 155);
  batch.reset();
  reader.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(got, first);
  EXPECT_EQ(vault->WriteGrants(), grantsBefore + 1);
  EXPECT_EQ(vault->AccessPool().LockCount(), 0);

  // A batch that ends without Commit keeps nothing of its stores.
  {
    auto dropped = vault->BeginBatch();
    for (int n = 0; n < 3; ++n) {
      const std::vector<uint8_t> data(400, 'd');
      givenUp.push_back(dropped->AddResource(data.data(), nullptr, data.size(), 0));
    }
  }
  EXPECT_EQ(vault->DataFile(newest).DataSize(), usedBefore);

  // Every committed entry reads back after a reopen; the others are gone.
  vault->Stop();
  vault.reset();
  vault = StartVault(SmallOptions());
  for (const auto& [id, data] : stored) {
    std::vector<uint8_t> b1, b2;
    uint32_t s1 = 0, s2 = 0;
    ASSERT_TRUE(vault->GetResourceInMem(id, b1, b2, s1, s2)) << id;
    EXPECT_EQ(b1, data) << id;
  }
  std::vector<uint8_t> b1, b2;
  uint32_t s1 = 0, s2 = 0;
  EXPECT_FALSE(vault->GetResourceInMem(deleted, b1, b2, s1, s2));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM entries")[0][0], std::to_string(stored.size() + 2));
  // The ids given up were never recorded: the next store may take one of them again.
  const std::vector<uint8_t> last(300, 'l');
  const int32_t lastId = vault->AddResource(last.data(), nullptr, last.size(), 0);
  EXPECT_TRUE(vault->GetResourceInMem(lastId, b1, b2, s1, s2));
  EXPECT_EQ(b1, last);
  vault->Stop();
}

// A store alone is synced before its rows are recorded; a batch syncs once, when it commits, and
// records its stores (with the CRC-32 its caller computed) after that.
TEST_F(ResourceVault, StoresAreOnTheDeviceBeforeTheyAreRecorded) {
  struct TSync {
    uint32_t Archive, Size;
    std::string EntriesRecorded;  // entries rows committed when the sync was made
  };
  std::vector<TSync> syncs;  // written by the test's own thread only (the stores run on it)
  TResourceVaultOptions o = SmallOptions();
  o.OnSynced = [&](uint32_t aArchive, uint32_t aSize) {
    syncs.push_back({aArchive, aSize, Rows("SELECT COUNT(*) FROM entries")[0][0]});
  };
  auto vault = StartVault(o);
  ASSERT_EQ(vault->DataFileCount(), 1);
  auto usedSize = [&] { return vault->DataFile(vault->DataFileCount() - 1).DataSize(); };

  const std::vector<uint8_t> alone(700, 'a');
  syncs.clear();
  vault->AddResource(alone.data(), nullptr, alone.size(), 0);
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(syncs[0].Size, usedSize());
  EXPECT_EQ(syncs[0].EntriesRecorded, "0");

  syncs.clear();
  auto batch = vault->BeginBatch();
  std::vector<std::vector<uint8_t>> datas;
  for (int n = 0; n < 8; ++n) {
    datas.emplace_back(900 + n, static_cast<uint8_t>(n));
    const uint32_t crc = TCRC32Hash::HashBytes(datas.back().data(), datas.back().size());
    batch->AddResource(datas.back().data(), nullptr, datas.back().size(), 0, crc);
  }
  EXPECT_TRUE(syncs.empty());
  batch->Commit();
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(syncs[0].Size, usedSize());
  EXPECT_EQ(syncs[0].EntriesRecorded, "1");
  batch.reset();
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM entries")[0][0], "9");
  const auto hashes = Rows("SELECT file_hash FROM files ORDER BY id");
  ASSERT_EQ(hashes.size(), 9u);
  for (int n = 0; n < 8; ++n)
    EXPECT_EQ(hashes[1 + n][0], std::to_string(TCRC32Hash::HashBytes(datas[n].data(), datas[n].size()))) << n;
  vault->Stop();
}

// Entries no font uses (the indexer names those its fonts use) are taken again by a batch's store
// of the very same files, once each; a used or deleted entry, a pair for one of its files, or a
// file of the same size but other bytes is stored anew. Given back, they are taken again.
TEST_F(ResourceVault, UnusedEntriesAreTakenAgainByTheSameFilesOnly) {
  auto vault = StartVault(SmallOptions());
  const auto one = Payload(1, 0), pairA = Payload(2, 0), pairB = Payload(2, 1), gone = Payload(3, 0),
             used = Payload(4, 0);
  const int32_t unusedOne = vault->AddResource(one.data(), nullptr, one.size(), 0);
  const int32_t unusedPair = vault->AddResource(pairA.data(), pairB.data(), pairA.size(), pairB.size());
  const int32_t deleted = vault->AddResource(gone.data(), nullptr, gone.size(), 0);
  const int32_t inUse = vault->AddResource(used.data(), nullptr, used.size(), 0);
  vault->DeleteResource(deleted);
  auto sizeUsed = [&] { return Rows("SELECT SUM(sizeused) FROM datafiles")[0][0]; };

  auto batch = vault->BeginBatch();
  EXPECT_EQ(batch->FindUnused({inUse}), 2u);
  const std::string before = sizeUsed();
  auto add = [&](const std::vector<uint8_t>& aData, const std::vector<uint8_t>* aSecond = nullptr) {
    return batch->AddResource(aData.data(), aSecond ? aSecond->data() : nullptr, aData.size(),
                              aSecond ? aSecond->size() : 0);
  };
  EXPECT_EQ(add(one), unusedOne);
  EXPECT_TRUE(batch->LastReused());
  EXPECT_EQ(add(pairA, &pairB), unusedPair);
  EXPECT_EQ(sizeUsed(), before) << "nothing was appended for the two";
  EXPECT_EQ(vault->UnusedCount(), 0u);

  std::vector<uint8_t> sameSize = one;
  sameSize[sameSize.size() / 2] ^= 0x55;
  struct TCase {
    const char* name;
    const std::vector<uint8_t>* data;
    const std::vector<uint8_t>* second;
  };
  const TCase stored[] = {
      {"the same file again (its entry is taken)", &one, nullptr},
      {"the first file of the pair alone", &pairA, nullptr},
      {"a used entry's file", &used, nullptr},
      {"a deleted entry's file", &gone, nullptr},
      {"other bytes of the same size", &sameSize, nullptr},
  };
  std::set<int32_t> ids = {unusedOne, unusedPair, deleted, inUse};
  for (const TCase& c : stored) {
    const int32_t id = add(*c.data, c.second);
    EXPECT_FALSE(batch->LastReused()) << c.name;
    EXPECT_TRUE(ids.insert(id).second) << c.name << ": took entry " << id;
  }
  // The batch's records were rolled back: its taken entries are unused again.
  batch->GiveBackReused();
  EXPECT_EQ(vault->UnusedCount(), 2u);
  EXPECT_EQ(add(pairA, &pairB), unusedPair);
  batch->Commit();
  batch.reset();
  std::vector<uint8_t> a, b;
  uint32_t sizeA = 0, sizeB = 0;
  ASSERT_TRUE(vault->GetResourceInMem(unusedPair, a, b, sizeA, sizeB));
  EXPECT_EQ(a, pairA);
  EXPECT_EQ(b, pairB);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM entries")[0][0], std::to_string(4 + std::size(stored)));
  vault->Stop();
}

// Entries no id of the caller's names, available or marked deleted, in the middle of the archive
// and at its end, are deleted: their rows go, the archive's used size goes back to the end of the
// last entry that stays, the storage of their data goes back to the file system, and the unused
// entries kept for reuse are forgotten. What stays reads as before, also after a reopen, the
// archive passes the structural walk, and the next store goes where the reclaimed end is.
TEST_F(ResourceVault, EntriesNoOneUsesAreDeletedAndTheirSpaceGivenBack) {
  TResourceVaultOptions o = SmallOptions();
  o.ReserveSize = 4 * 1024 * 1024;
  o.IntegrityDelayMs = 0;
  auto bytes = [](int n, size_t aSize) {
    std::vector<uint8_t> data(aSize);
    uint32_t x = static_cast<uint32_t>(n) * 2654435761u + 7u;
    for (auto& b : data) {
      x = x * 1103515245u + 12345u;
      b = static_cast<uint8_t>(x >> 16);
    }
    return data;
  };
  struct TStored {
    const char* name;
    std::vector<uint8_t> a, b;
    bool used;
    int32_t id = 0;
  };
  std::vector<TStored> stored = {
      {"used", bytes(1, 70000), {}, true},          {"unused in the middle", bytes(2, 90000), {}, false},
      {"used pair", bytes(3, 50000), bytes(4, 30000), true}, {"marked deleted", bytes(5, 60000), {}, false},
      {"used before the end", bytes(6, 40000), {}, true},   {"unused at the end", bytes(7, 80000), {}, false},
      {"unused pair at the end", bytes(8, 45000), bytes(9, 25000), false},
  };
  auto archiveBlocks = [&] {
    struct stat st {};
    EXPECT_EQ(::stat((VaultFolder() + "vault000.vlt").c_str(), &st), 0);
    return static_cast<uint64_t>(st.st_blocks) * 512;
  };
  std::unordered_set<int32_t> used;
  uint64_t unusedBytes = 0;
  uint32_t endOfUsed = 0;
  {
    auto vault = StartVault(o);
    {
      auto batch = vault->BeginBatch();
      for (TStored& e : stored) {
        e.id = batch->AddResource(e.a.data(), e.b.empty() ? nullptr : e.b.data(), e.a.size(), e.b.size());
        if (e.used) used.insert(e.id);
        if (!e.used) unusedBytes += e.a.size() + e.b.size();
        if (e.used) endOfUsed = vault->DataFile(0).DataSize();
      }
      batch->Commit();
    }
    vault->DeleteResource(stored[3].id);
    const uint64_t blocksBefore = archiveBlocks();
    auto batch = vault->BeginBatch();
    EXPECT_EQ(batch->FindUnused(used), 3u) << "the entry marked deleted is not kept for reuse";
    const TResourceVault::TBatch::TReclaimed reclaimed = batch->ReclaimUnused(used);
    EXPECT_EQ(reclaimed.Entries, 4);
    EXPECT_EQ(reclaimed.Bytes, unusedBytes);
    EXPECT_EQ(vault->UnusedCount(), 0u);
    batch.reset();

    std::set<std::string> entries;
    for (const auto& r : Rows("SELECT id FROM entries")) entries.insert(r[0]);
    std::set<std::string> expected;
    for (const TStored& e : stored)
      if (e.used) expected.insert(std::to_string(e.id));
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM files")[0][0], "4") << "file rows of deleted entries are left";
    EXPECT_EQ(vault->DataFile(0).DataSize(), endOfUsed);
    EXPECT_EQ(Rows("SELECT sizeused, file_count FROM datafiles")[0],
              (std::vector<std::string>{std::to_string(endOfUsed), "4"}));
    // Each file deleted keeps at most its first and last page; the metadata and the entries that
    // stay are not touched.
    EXPECT_GE(reclaimed.Released + 7 * 8192, unusedBytes);
    EXPECT_LE(archiveBlocks() + reclaimed.Released, blocksBefore + 8192);
    EXPECT_LE(archiveBlocks(), 4096 + 70000 + 80000 + 40000 + 6 * 8192);

    std::vector<uint8_t> b1, b2;
    uint32_t s1 = 0, s2 = 0;
    for (const TStored& e : stored) {
      EXPECT_EQ(vault->GetResourceInMem(e.id, b1, b2, s1, s2), e.used) << e.name;
      if (!e.used) continue;
      EXPECT_EQ(b1, e.a) << e.name;
      EXPECT_EQ(b2, e.b) << e.name;
    }
    // Nothing is left to reclaim.
    EXPECT_EQ(vault->BeginBatch()->ReclaimUnused(used).Entries, 0);
    // The next store goes where the reclaimed end is.
    const std::vector<uint8_t> next = bytes(10, 20000);
    const int32_t id = vault->AddResource(next.data(), nullptr, next.size(), 0);
    EXPECT_EQ(Rows("SELECT header_offset FROM files WHERE id = (SELECT startindex FROM entries WHERE id = " +
                   std::to_string(id) + ")")[0][0],
              std::to_string(endOfUsed - 4));
    stored.push_back({"stored after", next, {}, true, id});
    vault->Stop();
  }
  TMemorySettings settings;
  settings.WriteInt64("system", "vault.lastintegritycheck", 1);
  TResourceVault vault(fInstance, o);
  vault.Load(&settings);
  vault.Start();
  EXPECT_TRUE(testing::WaitUntil([&] { return vault.Integrity().Finished(); }));
  EXPECT_EQ(vault.Integrity().Outcome(), TVaultIntegrityThread::TOutcome::ioChecked) << fFatalText;
  for (const TStored& e : stored) {
    std::vector<uint8_t> b1, b2;
    uint32_t s1 = 0, s2 = 0;
    ASSERT_EQ(vault.GetResourceInMem(e.id, b1, b2, s1, s2), e.used) << e.name;
    if (e.used) {
      EXPECT_EQ(b1, e.a) << e.name;
    }
  }
  vault.Stop();
}

// A closed archive keeps the used size it was closed with (the size its metadata records); its
// unused entries go all the same, and it opens again with what stays readable. A vault whose
// archives are not open deletes nothing.
TEST_F(ResourceVault, ReclaimingInAClosedArchiveKeepsItsSize) {
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> stored;
  std::unordered_set<int32_t> used;
  auto vault = StartVault(SmallOptions());
  for (int n = 0; vault->DataFileCount() < 2; ++n) {
    std::vector<uint8_t> data(30000 + n * 17);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + n);
    const int32_t id = vault->AddResource(data.data(), nullptr, data.size(), 0);
    if (n % 2 == 0) used.insert(id);
    stored.emplace_back(id, data);
  }
  ASSERT_TRUE(vault->DataFile(0).ReadOnly());
  const auto before = Rows("SELECT sizeused FROM datafiles WHERE id = 1")[0][0];
  EXPECT_GT(vault->BeginBatch()->ReclaimUnused(used).Entries, 0);
  EXPECT_EQ(Rows("SELECT sizeused FROM datafiles WHERE id = 1")[0][0], before);
  vault->Stop();
  vault = StartVault(SmallOptions());
  for (const auto& [id, data] : stored) {
    std::vector<uint8_t> b1, b2;
    uint32_t s1 = 0, s2 = 0;
    EXPECT_EQ(vault->GetResourceInMem(id, b1, b2, s1, s2), used.count(id) == 1) << id;
    if (used.count(id)) {
      EXPECT_EQ(b1, data) << id;
    }
  }
  vault->Stop();
  // Before the archives are open the used sizes cannot be set: nothing is deleted.
  const auto entries = Rows("SELECT COUNT(*) FROM entries")[0][0];
  const auto sizes = Rows("SELECT group_concat(sizeused) FROM datafiles")[0][0];
  TResourceVault closed(fInstance, SmallOptions());
  EXPECT_EQ(RaisedMessage([&] { closed.BeginBatch()->ReclaimUnused({}); }), "ReclaimUnused: the vault is not open");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM entries")[0][0], entries);
  EXPECT_EQ(Rows("SELECT group_concat(sizeused) FROM datafiles")[0][0], sizes);
}

TEST_F(ResourceVault, IntegrityPassRunsWeeklyAndStoresItsTime) {
  TResourceVaultOptions o = SmallOptions();
  o.IntegrityDelayMs = 0;
  TMemorySettings settings;
  auto wait = [](TResourceVault& v) {
    EXPECT_TRUE(testing::WaitUntil([&] { return v.Integrity().Finished(); }));
    return v.Integrity().Outcome();
  };
  using O = TVaultIntegrityThread::TOutcome;
  {
    TResourceVault vault(fInstance, o);
    vault.Load(&settings);
    vault.Start();
    EXPECT_EQ(wait(vault), O::ioFirstRun);
    vault.Stop();
  }
  const int64_t first = settings.ReadInt64("system", "vault.lastintegritycheck", 0);
  EXPECT_GT(first, 0);
  {
    TResourceVault vault(fInstance, o);
    vault.Load(&settings);
    vault.Start();
    EXPECT_EQ(wait(vault), O::ioNotNeeded);
    vault.Stop();
  }
  settings.WriteInt64("system", "vault.lastintegritycheck", first - 604800 - 10);
  {
    TResourceVault vault(fInstance, o);
    const std::vector<uint8_t> a(70000, 'a');
    vault.Start();
    for (int i = 0; i < 3; ++i) vault.AddResource(a.data(), nullptr, a.size(), 0);
    vault.Stop();
  }
  {
    TResourceVault vault(fInstance, o);
    vault.Load(&settings);
    vault.Start();
    EXPECT_EQ(wait(vault), O::ioChecked);
    EXPECT_GE(settings.ReadInt64("system", "vault.lastintegritycheck", 0), first);
    EXPECT_TRUE(fFatalText.empty()) << fFatalText;
    vault.Stop();
  }
}

TEST_F(ResourceVault, DamageFoundByTheIntegrityPassIsFatal) {
  TResourceVaultOptions o = SmallOptions();
  o.IntegrityDelayMs = 0;
  uint32_t secondHeader = 0;
  {
    auto vault = StartVault(o);
    const std::vector<uint8_t> a(1000, 'a');
    vault->AddResource(a.data(), nullptr, a.size(), 0);
    secondHeader = vault->DataFile(0).DataSize() - 4;
    vault->AddResource(a.data(), nullptr, a.size(), 0);
    vault->Stop();
  }
  {
    std::fstream f(VaultFolder() + "vault000.vlt", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(secondHeader);
    f.put('X');
  }
  TMemorySettings settings;
  settings.WriteInt64("system", "vault.lastintegritycheck", 1);
  TResourceVault vault(fInstance, o);
  vault.Load(&settings);
  vault.Start();
  EXPECT_TRUE(testing::WaitUntil([&] { return vault.Integrity().Finished(); }));
  EXPECT_EQ(vault.Integrity().Outcome(), TVaultIntegrityThread::TOutcome::ioFailed);
  EXPECT_EQ(fFatalText.rfind("Vault integrity check failed.\r\n\r\nPlease restore your most recent backup, or contact "
                             "customer support.\r\n\r\nThe error returned was: TVaultDataFile.Vault file \"vault000.vlt\" "
                             "is corrupted (unexpected signature",
                             0),
            0u)
      << fFatalText;
  EXPECT_EQ(settings.ReadInt64("system", "vault.lastintegritycheck", 0), 1);
  EXPECT_EQ(vault.AccessPool().LockCount(), 0);
  vault.Stop();
}

// --- kill -9 in the middle of a batch -------------------------------------------------------------

TEST_F(ResourceVault, KillDuringABatchLosesNoReportedEntry) {
  std::map<int32_t, int> reported;
  for (int round = 0; round < 3; ++round) {
    // The shell prints its process id and becomes the writer (exec keeps the id).
    const std::string program = (testing::TestProgramDir() / "service_vault_writer").string();
    testing::TestProcess writer("sh -c " + testing::ShellQuote("echo $$; exec " + testing::ShellQuote(program) + " 100000") +
                                " 2>/dev/null");
    ASSERT_TRUE(writer.Started());
    std::string line;
    ASSERT_TRUE(writer.ReadLine(line));
    const long pid = std::atol(line.c_str());
    ASSERT_GT(pid, 1);
    const int wanted = 40 + round * 17;
    int seen = 0;
    while (seen < wanted && writer.ReadLine(line)) {
      int id = 0, n = 0;
      ASSERT_EQ(std::sscanf(line.c_str(), "done %d %d", &id, &n), 2) << line;
      reported[id] = n;
      ++seen;
    }
    ASSERT_EQ(seen, wanted);
    ASSERT_EQ(std::system(("kill -9 " + std::to_string(pid)).c_str()), 0);
    // Reports written before the kill may still be in the pipe.
    while (writer.ReadLine(line)) {
      int id = 0, n = 0;
      if (std::sscanf(line.c_str(), "done %d %d", &id, &n) == 2) reported[id] = n;
    }
    writer.Wait();

    auto vault = StartVault(SmallOptions());
    for (const auto& [id, n] : reported) {
      std::vector<uint8_t> b1, b2;
      uint32_t s1 = 0, s2 = 0;
      ASSERT_TRUE(vault->GetResourceInMem(id, b1, b2, s1, s2)) << "round " << round << " id " << id;
      EXPECT_EQ(b1, Payload(n, 0)) << id;
      EXPECT_EQ(b2, n % 2 == 1 ? Payload(n, 1) : std::vector<uint8_t>()) << id;
    }
    vault->Stop();
  }
  EXPECT_GT(reported.size(), 100u);
}


// --- the vault as a module of the running service ---------------------------------------------------

// The service's vault with small archives and a disk whose free space the test sets.
std::atomic<uint64_t> gModuleFreeSpace{uint64_t(1) << 40};
std::atomic<TResourceVault*> gModuleVault{nullptr};

class TSmallDiskVault : public TResourceVault {
  VM_CLASS(TSmallDiskVault, EResourceVaultException)
  explicit TSmallDiskVault(TKerndaleInstance& aService) : TResourceVault(aService, Options()) { gModuleVault = this; }
  ~TSmallDiskVault() override { gModuleVault = nullptr; }

 private:
  static TResourceVaultOptions Options() {
    TResourceVaultOptions o = ServiceOptions();
    o.ReserveSize = 64 * 1024;
    o.GrowSize = 32 * 1024;
    o.FreeDiskSpace = [](const std::string&, uint64_t& aFree) {
      aFree = gModuleFreeSpace.load();
      return true;
    };
    return o;
  }
};

class VaultModule : public ::testing::Test {
 protected:
  void SetUp() override {
    const TSQLiteLibraryCheck check = CheckAndLoadSQLiteLibrary(KerndaleSQLiteLibraryPath());
    ASSERT_TRUE(check.Ok) << check.Error;
    CreateBaseDatabases();
    CreateKerndaleRegistries();
    CreatePipeServerNodeRegistry();
    TAbstractKerndaleConnector::Register<TPipeServerConnector>();
    TAbstractKerndaleModule::Register<TSmallDiskVault>();
    TAbstractKerndaleModule::Register<TServiceSettings>();
  }
  void TearDown() override {
    TWatchDog::Disarm();
    FreePipeServerNodeRegistry();
    FreeKerndaleRegistries();
    // A stopped instance switches the program's garbage collector off: the next test gets a new one.
    if (TGarbageCollector::Assigned()) TGarbageCollector::FreeInstance();
    ResetFreedSingletons();
  }
};

TEST_F(VaultModule, AFullDiskTurnsTheRunningServiceFatalAndClientsHearIt) {
  auto instance = std::make_unique<TKerndaleInstance>();
  instance->StartService();
  testing::WaitUntil([&] { return instance->Status() == kssStarted || instance->Status() == kssFatalError; });
  ASSERT_EQ(instance->Status(), kssStarted) << instance->LastError();
  ASSERT_NE(gModuleVault.load(), nullptr);
  TResourceVault& vault = *gModuleVault.load();

  pipetest::TPipeClient client{std::string(kVMKDSPipeName)};
  ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady));

  // It stores while the disk has room; a resource that needs the archive to grow finds none.
  const std::vector<uint8_t> small(1000, 's');
  const int32_t id = vault.AddResource(small.data(), nullptr, small.size(), 0);
  EXPECT_GT(id, 0);
  const int64_t sizeBefore = vault.DataFile(0).FileSize();
  gModuleFreeSpace = 10485760 + 1024;  // the 10 MiB margin and less than the growth the resource needs
  const std::vector<uint8_t> big(100 * 1024, 'b');
  EXPECT_THROW(vault.AddResource(big.data(), nullptr, big.size(), 0), EDiskFullException);
  EXPECT_EQ(vault.DataFile(0).FileSize(), sizeBefore);

  const std::string text =
      "Disk (" + VaultFolder() +
      ") has not enough free disk space.\r\nPlease free up disk space and restart the font service through the Font "
      "management service configuration utility or restart your computer.";
  EXPECT_EQ(instance->Status(), kssFatalError);
  EXPECT_EQ(instance->LastError(), text);
  EXPECT_EQ(instance->LastErrorCode(), ecDiskFull);
  EXPECT_EQ(client.WaitStatus(), static_cast<uint32_t>(scFatalError));
  EXPECT_EQ(client.LastMessage(), text);
  EXPECT_EQ(client.LastErrCode(), static_cast<uint32_t>(ecDiskFull));

  // A client that comes later is told the same, and the service still stops through every step.
  pipetest::TPipeClient late{std::string(kVMKDSPipeName)};
  EXPECT_EQ(late.WaitStatus(), static_cast<uint32_t>(scFatalError));
  EXPECT_EQ(late.LastErrCode(), static_cast<uint32_t>(ecDiskFull));
  instance->StopService();
  EXPECT_EQ(instance->Status(), kssStoppedService);
  EXPECT_EQ(gModuleVault.load(), nullptr);
  // What was stored before the disk filled is still there for the next start.
  instance.reset();
  gModuleFreeSpace = uint64_t(1) << 40;
  TKerndaleInstance service;
  TResourceVault reopened(service, TResourceVault::ServiceOptions());
  reopened.Start();
  std::vector<uint8_t> b1, b2;
  uint32_t s1 = 0, s2 = 0;
  ASSERT_TRUE(reopened.GetResourceInMem(id, b1, b2, s1, s2));
  EXPECT_EQ(b1, small);
  reopened.Stop();
}


// --- a failed integrity pass while the modules stop -----------------------------------------------

// Settings whose read of the last check waits until the vault is being stopped, so that the
// integrity pass (and its failure) falls inside the modules' stop phase.
testing::Gate gIntegrityGate;

class TGatedSettings : public TMemorySettings {
 public:
  bool ReadInt64Ex(std::string_view aSection, std::string_view aName, int64_t& aValue) const override {
    gIntegrityGate.Wait(std::chrono::seconds(20));
    return TMemorySettings::ReadInt64Ex(aSection, aName, aValue);
  }
};

// The service's vault over a damaged archive whose integrity pass fails while the vault stops.
class TDamagedAtStopVault : public TResourceVault {
  VM_CLASS(TDamagedAtStopVault, EResourceVaultException)
  explicit TDamagedAtStopVault(TKerndaleInstance& aService) : TResourceVault(aService, Options()) {
    fSettings.WriteInt64("system", "vault.lastintegritycheck", 1);
  }
  void Load() override { TResourceVault::Load(&fSettings); }
  void Stop() override {
    gIntegrityGate.Open();
    // The pass reports its failure to the service from its own thread, while this (instance)
    // thread still runs the modules' stop phase.
    testing::WaitUntil([&] { return Integrity().Outcome() == TVaultIntegrityThread::TOutcome::ioFailed; },
                       std::chrono::seconds(15));
    TResourceVault::Stop();
  }

 private:
  static TResourceVaultOptions Options() {
    TResourceVaultOptions o = ServiceOptions();
    o.ReserveSize = 64 * 1024;
    o.IntegrityDelayMs = 0;
    return o;
  }
  TGatedSettings fSettings;
};

// Two entries in the service's vault, the second one's header damaged.
bool MakeDamagedServiceVault() {
  std::string error;
  if (TVaultDBMgr::CheckDatabaseUpgrade(kVaultDatabaseVersion, error) != dbcOk) return false;
  TKerndaleInstance service;
  TResourceVaultOptions o = TResourceVault::ServiceOptions();
  o.ReserveSize = 64 * 1024;
  uint32_t secondHeader = 0;
  {
    TResourceVault vault(service, o);
    vault.Start();
    const std::vector<uint8_t> a(1000, 'a');
    vault.AddResource(a.data(), nullptr, a.size(), 0);
    secondHeader = vault.DataFile(0).DataSize() - 4;
    vault.AddResource(a.data(), nullptr, a.size(), 0);
    vault.Stop();
  }
  std::fstream f(VaultFolder() + "vault000.vlt", std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(secondHeader);
  f.put('X');
  return true;
}

// Runs in a child process: starts the service, stops it while the integrity pass fails, and ends
// the process with 0 when the stop went through every step, 1 when it ended wrongly and 2 when it
// did not end in time.
void StopWhileTheIntegrityPassFails() {
  auto finish = [](int aCode, const std::string& aWhy) {
    if (!aWhy.empty()) std::fprintf(stderr, "%s\n", aWhy.c_str());
    std::fflush(stderr);
    testing::RemoveTestRoot();
    std::_Exit(aCode);
  };
  if (!MakeDamagedServiceVault()) finish(1, "the vault database cannot be upgraded");
  std::mutex linesLock;
  std::vector<std::string> lines;
  TKerndaleLog::SetSink([&](std::string_view, std::string_view aTag, std::string_view aText) {
    if (aTag != "Kerndale") return;
    std::lock_guard g(linesLock);
    lines.emplace_back(aText);
  });
  auto instance = std::make_unique<TKerndaleInstance>();
  instance->StartService();
  testing::WaitUntil([&] { return instance->Status() == kssStarted || instance->Status() == kssFatalError; });
  if (instance->Status() != kssStarted) finish(1, "the service did not start: " + instance->LastError());

  testing::Gate stopped;
  std::thread guard([&] {
    if (!stopped.Wait(std::chrono::seconds(20))) finish(2, "the stop did not end within 20 s");
  });
  instance->StopService();
  const bool ended = instance->Finished();
  stopped.Open();
  guard.join();
  // A thread that still hangs cannot be waited for: report it without taking the instance down.
  if (!ended) finish(2, "the instance thread did not end within the stop's wait");
  TWatchDog::Disarm();
  TKerndaleLog::SetSink({});

  std::string why;
  if (instance->Status() != kssStoppedService) why += "status " + std::string(KerndaleStatusName(instance->Status())) + "; ";
  if (instance->LastError().rfind("Vault integrity check failed.", 0) != 0) why += "last error: " + instance->LastError() + "; ";
  // The statuses of the stop, with the fatal error where the instance thread took it up.
  const std::vector<std::string> expected = {
      "-- Stopping service", "-- Stopping", "-- Stopping service objects", "-- FATAL ERROR",
      "-- Stopped service objects", "-- Unloading service objects", "-- Unloaded service objects",
      "-- Destroying service objects", "-- Destroyed service objects", "-- Stopped", "-- Stopped service"};
  std::vector<std::string> statuses;
  {
    std::lock_guard g(linesLock);
    bool inStop = false;
    for (const std::string& line : lines) {
      inStop = inStop || line == "-- Stopping service";
      if (inStop && line.starts_with("-- ")) statuses.push_back(line);
    }
  }
  if (statuses != expected) {
    why += "statuses:";
    for (const std::string& s : statuses) why += " [" + s + "]";
  }
  instance.reset();
  finish(why.empty() ? 0 : 1, why);
}

TEST_F(VaultModule, AnIntegrityFailureWhileTheModulesStopDoesNotHangTheStop) {
  TAbstractKerndaleModule::Unregister<TSmallDiskVault>();
  TAbstractKerndaleModule::Register<TDamagedAtStopVault>();
  // A hang must end this test, not the suite: the scenario runs in a child process of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StopWhileTheIntegrityPassFails(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vm
