// The back of the indexing road over real Debian fonts: the indexer module and its pool store
// every face (checked against fontTools), every bad file as an error row, every file in the vault;
// a second pass adds nothing; the re-indexer reads everything back from the vault; a write failure
// rolls its batch back and indexing goes on; a process killed while indexing loses nothing it
// reported stored.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/testsupport/fontcorpus.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"
#include "service/kerndale/fontreindexer.h"
#include "service/kerndale/settings/dbsettings.h"
#include "service/tests/dbtesthelpers.h"
#include "service/tests/indexerstack.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using indexertest::TIndexerStack;

const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures";

std::vector<uint8_t> ReadFile(const fs::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Split(const std::string& aLine, char aDelimiter = '\t') {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(aLine);
  while (std::getline(in, part, aDelimiter)) parts.push_back(part);
  return parts;
}

// A scratch copy of real font folders, a Type 1 pair and the bad files.
struct TCorpus {
  std::vector<std::vector<std::string>> Good;  // index data entries (a pair: PFM, PFB)
  std::string NonFont, Empty, Truncated;
  std::vector<std::string> OracleArgs;  // the files as the oracle takes them

  std::vector<std::vector<std::string>> All() const {
    auto all = Good;
    all.push_back({NonFont});
    all.push_back({Empty});
    all.push_back({Truncated});
    return all;
  }
};

TCorpus MakeCorpus(const fs::path& aRoot, bool aSmall = false) {
  TCorpus c;
  auto copyDir = [&](const fs::path& aFrom, const std::string& aName, const std::string& aExt) {
    const fs::path to = aRoot / aName;
    fs::create_directories(to);
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(aFrom))
      if (e.path().extension() == aExt) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (aSmall && files.size() > 4) files.resize(4);
    for (auto& f : files) {
      fs::copy_file(f, to / f.filename());
      c.Good.push_back({(to / f.filename()).string()});
      c.OracleArgs.push_back((to / f.filename()).string());
    }
  };
  copyDir("/usr/share/fonts/truetype/dejavu", "dejavu", ".ttf");
  copyDir("/usr/share/fonts/truetype/liberation2", "liberation", ".ttf");
  copyDir("/usr/share/fonts/opentype/urw-base35", "urw", ".otf");
  const fs::path t1 = aRoot / "type1";
  fs::create_directories(t1);
  const std::string pfm = (t1 / "C059-BDITA.PFM").string();
  const std::string pfb = (t1 / "c059-bdita.pfb").string();
  EXPECT_EQ(testing::RunCommand("/usr/bin/python3 " + testing::ShellQuote((kFixtures / "make_pfm.py").string()) +
                                " C059-BdIta " + testing::ShellQuote(pfm) + " --pfb " + testing::ShellQuote(pfb) +
                                " >/dev/null 2>&1; echo $?"),
            "0\n");
  c.Good.push_back({pfm, pfb});
  c.OracleArgs.push_back(pfb);
  if (!aSmall) {
    const fs::path ttc = aRoot / "cjk" / "NotoSansCJK-Bold.ttc";
    fs::create_directories(ttc.parent_path());
    fs::copy_file("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc", ttc);
    c.Good.push_back({ttc.string()});
    c.OracleArgs.push_back(ttc.string());
  }
  const fs::path bad = aRoot / "bad";
  fs::create_directories(bad);
  c.NonFont = (bad / "services.ttf").string();
  fs::copy_file("/etc/services", c.NonFont);
  c.Empty = (bad / "empty.otf").string();
  std::ofstream(c.Empty).close();
  c.Truncated = (bad / "truncated.ttf").string();
  const auto bytes = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  std::ofstream(c.Truncated, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 3000);
  return c;
}

class FontIndexing : public dbtest::MainDatabaseTest {
 protected:
  FontIndexing() : MainDatabaseTest("test") {}

  void SetUp() override {
    MainDatabaseTest::SetUp();
    std::string error;
    ASSERT_EQ(TVaultDBMgr::CheckDatabaseUpgrade(kVaultDatabaseVersion, error), dbcOk) << error;
    fStack = std::make_unique<TIndexerStack>();
  }
  void TearDown() override {
    fStack.reset();
    MainDatabaseTest::TearDown();
  }

  void WaitIdle() { ASSERT_TRUE(testing::WaitUntil([&] { return fStack->Idle(); })); }

  std::vector<std::vector<std::string>> Rows(const std::string& aSQL) {
    auto rs = fConn->NewResultSet();
    EXPECT_TRUE(fConn->Query(aSQL, rs.get())) << aSQL << ": " << fConn->GetLastError();
    std::vector<std::vector<std::string>> out;
    TDBRow* row = nullptr;
    while (rs->FetchRow(row)) {
      std::vector<std::string> r;
      for (int32_t i = 0; i < row->FieldCount(); ++i)
        r.push_back(row->FieldByIndex(i)->IsNull() ? "<null>" : row->FieldByIndex(i)->AsWideString());
      out.push_back(r);
    }
    return out;
  }
  int Count(const std::string& aSQL) { return std::stoi(Text(aSQL)); }

  // Vault entries whose files are not marked deleted.
  int AvailableVaultEntries() {
    auto conn = TVaultDBMgr::NewConnection("test");
    auto rs = conn->NewResultSet();
    EXPECT_TRUE(conn->Query("SELECT COUNT(*) FROM entries e JOIN files f ON f.id = e.startindex WHERE f.available = 'Y'",
                            rs.get()))
        << conn->GetLastError();
    TDBRow* row = nullptr;
    const int count = rs->FetchRow(row) ? static_cast<int>(row->FieldByIndex(0)->AsInt64()) : -1;
    rs.reset();
    conn->Disconnect();
    return count;
  }

  // (file, face) -> "full|ps|weight|italic" as fontTools reads them, computed in one process.
  std::map<std::string, std::string> Oracle(const TCorpus& aCorpus) {
    std::string command = "/usr/bin/python3 " + testing::ShellQuote((kFixtures / "indexer_oracle.py").string());
    for (auto& f : aCorpus.OracleArgs) command += " " + testing::ShellQuote(f);
    std::map<std::string, std::string> out;
    std::istringstream in(testing::RunCommand(command));
    for (std::string line; std::getline(in, line);) {
      auto p = Split(line);
      if (p.size() != 6) continue;
      out[fs::path(p[0]).filename().string() + "#" + p[1]] = p[2] + "|" + p[3] + "|" + p[4] + "|" + p[5];
    }
    return out;
  }

  // The same from the database: the file is the located (first) file's name, or the outline's
  // for a pair.
  std::map<std::string, std::string> Stored() {
    std::map<std::string, std::string> out;
    for (auto& r : Rows("SELECT (SELECT CASE WHEN EXISTS (SELECT 1 FROM resources c WHERE c.parent_id = r.id) THEN "
                        "(SELECT c.file_name || c.file_extension FROM resources c WHERE c.parent_id = r.id) ELSE "
                        "r.file_name || r.file_extension END FROM resources r WHERE r.id = f.resource_id), "
                        "d.file_index, d.fullfontname, d.postscriptname, d.weight, d.italic, d.fonttype_id FROM "
                        "fonts f JOIN fonts_data d ON d.font_id = f.id")) {
      const bool type1 = r[6] == "5";
      out[r[0] + "#" + r[1]] = r[2] + "|" + r[3] + "|" + (type1 ? "-" : r[4]) + "|" + r[5];
    }
    return out;
  }

  std::unique_ptr<TIndexerStack> fStack;
};

TEST_F(FontIndexing, StoresEveryFaceAsFontToolsReadsItAndEveryFileInTheVault) {
  const TCorpus corpus = MakeCorpus(testing::TestRoot() / "fonts");
  const auto oracle = Oracle(corpus);
  ASSERT_GT(oracle.size(), 60u);
  fStack->Feed(corpus.All());
  WaitIdle();

  // One fonts_data row per face, agreeing with fontTools.
  const auto stored = Stored();
  EXPECT_EQ(stored.size(), oracle.size());
  for (const auto& [face, expected] : oracle) {
    auto it = stored.find(face);
    ASSERT_NE(it, stored.end()) << face;
    EXPECT_EQ(it->second, expected) << face;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fonts_data d LEFT JOIN fonts f ON f.id = d.font_id WHERE f.id IS NULL"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fonts WHERE available <> 'Y'"), 0);
  EXPECT_GT(Count("SELECT COUNT(*) FROM features_fonts"), 0);

  // The bad files, each with its code.
  std::map<std::string, std::string> errors;
  for (auto& r : Rows("SELECT file_full_name, error_code, available FROM resources_error")) errors[r[0]] = r[1] + r[2];
  EXPECT_EQ(errors, (std::map<std::string, std::string>{{"SERVICES.TTF", "6Y"}, {"EMPTY.OTF", "2Y"},
                                                         {"TRUNCATED.TTF", "4Y"}}));

  // Every good file has its resource rows and its contents in the vault.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM resources WHERE available = 'Y'"), int(corpus.Good.size()) + 1);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT vault_id) FROM fonts"), int(corpus.Good.size()));
  for (auto& r : Rows("SELECT DISTINCT f.vault_id, p.path || r.file_name || r.file_extension FROM fonts f JOIN "
                      "resources r ON r.id = f.resource_id JOIN resource_paths p ON p.id = r.file_path_id")) {
    std::vector<uint8_t> b1, b2;
    uint32_t s1 = 0, s2 = 0;
    ASSERT_TRUE(fStack->fVault->GetResourceInMem(std::stoi(r[0]), b1, b2, s1, s2)) << r[1];
    EXPECT_TRUE(b1 == ReadFile(r[1])) << r[1];
  }
  // The archives are ZIP entries without a central directory: a copy gets one, and unzip checks
  // every entry's size and CRC-32.
  int entries = 0;
  for (auto& e : fs::directory_iterator(VaultFolder())) {
    if (e.path().extension() != ".vlt" || e.path().filename() == "vault.vlt") continue;
    const fs::path copy = testing::TestRoot() / (e.path().filename().string() + ".zip");
    entries += std::atoi(testing::RunCommand("/usr/bin/python3 " +
                                             testing::ShellQuote((kFixtures / "vault_to_zip.py").string()) + " " +
                                             testing::ShellQuote(e.path().string()) + " " +
                                             testing::ShellQuote(copy.string()))
                             .c_str());
    int status = 0;
    const std::string out = testing::RunCommand("unzip -t " + testing::ShellQuote(copy.string()) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << e.path() << out;
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
  }
  // The metadata record and one entry per file (two for the pair).
  EXPECT_EQ(entries, 1 + int(corpus.Good.size()) + 1);
  EXPECT_EQ(fStack->fIndexer->Pool().FailedBatches(), 0u);

  // The same files again: nothing new; the files are only touched.
  const int fonts = Count("SELECT COUNT(*) FROM fonts");
  const int resources = Count("SELECT COUNT(*) FROM resources");
  const int failures = Count("SELECT COUNT(*) FROM resources_error");
  fStack->Feed(corpus.All());
  WaitIdle();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fonts"), fonts);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM resources"), resources);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM resources_error"), failures);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM resources_error WHERE available = 'Y'"), failures);
}

TEST_F(FontIndexing, StoresEveryFacesFeaturesInTheOrderFontToolsListsThem) {
  // Faces with none, a few and many more features than one statement takes, each font's rows in
  // the order of its feature records (GPOS's, then GSUB's, each tag once).
  const TCorpus corpus = MakeCorpus(testing::TestRoot() / "fonts");
  std::string command = "/usr/bin/python3 " + testing::ShellQuote((kFixtures / "indexer_oracle.py").string()) + " --features";
  for (auto& f : corpus.OracleArgs) command += " " + testing::ShellQuote(f);
  std::map<std::string, std::string> oracle;
  std::istringstream in(testing::RunCommand(command));
  for (std::string line; std::getline(in, line);) {
    auto p = Split(line);
    p.resize(3);
    oracle[fs::path(p[0]).filename().string() + "#" + p[1]] = p[2];
  }
  ASSERT_GT(oracle.size(), 60u);
  fStack->Feed(corpus.All());
  WaitIdle();

  std::map<std::string, std::string> stored;
  size_t many = 0;
  for (auto& r : Rows("SELECT (SELECT CASE WHEN EXISTS (SELECT 1 FROM resources c WHERE c.parent_id = r.id) THEN "
                      "(SELECT c.file_name || c.file_extension FROM resources c WHERE c.parent_id = r.id) ELSE "
                      "r.file_name || r.file_extension END FROM resources r WHERE r.id = f.resource_id), "
                      "d.file_index, (SELECT GROUP_CONCAT(feature_id, ',') FROM (SELECT feature_id FROM features_fonts "
                      "WHERE font_id = f.id ORDER BY rowid)) FROM fonts f JOIN fonts_data d ON d.font_id = f.id")) {
    std::string tags;
    size_t count = 0;
    for (const std::string& id : Split(r[2] == "<null>" ? "" : r[2], ',')) {
      const auto bits = static_cast<uint32_t>(std::stol(id));
      if (!tags.empty()) tags += ',';
      for (int k = 0; k < 4; ++k) tags += static_cast<char>((bits >> (8 * k)) & 0xFF);
      ++count;
    }
    if (count > 16) ++many;
    stored[r[0] + "#" + r[1]] = tags;
  }
  EXPECT_GT(many, 0u);
  EXPECT_EQ(stored, oracle);
}

TEST_F(FontIndexing, ChangedFilesReplaceTheirRowsAndDuplicatesShareACollection) {
  const fs::path dir = testing::TestRoot() / "change";
  fs::create_directories(dir / "copy");
  const std::string file = (dir / "Font.ttf").string();
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", file);
  fs::copy_file(file, dir / "copy" / "Font.ttf");
  fStack->Feed({{file}, {(dir / "copy" / "Font.ttf").string()}});
  WaitIdle();
  // The copy is a duplicate: its own resource row, the same collection, no fonts of its own.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fonts"), 1);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT collection_id) FROM resources"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM resources"), 2);

  // Replaced by a broken file, then by another font: one available row at the place each time.
  const auto place = "(SELECT COUNT(*) FROM resources WHERE file_full_name = 'FONT.TTF' AND available = 'Y' AND "
                     "file_path_id = (SELECT id FROM resource_paths WHERE path = '" + dir.string() + "/'))";
  const auto errorsAtPlace = "(SELECT COUNT(*) FROM resources_error WHERE available = 'Y')";
  fs::remove(file);
  std::ofstream(file, std::ios::binary) << "not a font at all, only text";
  fStack->Feed({{file}});
  WaitIdle();
  EXPECT_EQ(Text(std::string("SELECT ") + place + ", " + errorsAtPlace), "0|1");
  fs::remove(file);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", file);
  fStack->Feed({{file}});
  WaitIdle();
  EXPECT_EQ(Text(std::string("SELECT ") + place + ", " + errorsAtPlace), "1|0");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fonts"), 2);
  // Collection ids stay unique and the system row keeps the highest one in use.
  EXPECT_EQ(Text("SELECT value FROM system WHERE name = 'collection_id'"), Text("SELECT MAX(collection_id) FROM fonts"));
}

TEST_F(FontIndexing, RefusesIndexDataWithoutFiles) {
  auto data = std::make_unique<TFontIndexData>();
  EXPECT_FALSE(fStack->fIndexer->AddFontIndexData(data, nullptr));
  EXPECT_NE(data, nullptr);  // the caller keeps it
  std::unique_ptr<TFontIndexData> none;
  EXPECT_FALSE(fStack->fIndexer->AddFontReIndexData(none, nullptr));
}

TEST_F(FontIndexing, AWriteFailureRollsItsBatchBackAndIndexingGoesOn) {
  const TCorpus corpus = MakeCorpus(testing::TestRoot() / "fonts", true);
  Run("CREATE TRIGGER fail_bold BEFORE INSERT ON fonts_data WHEN NEW.fullfontname LIKE '%Bold%' BEGIN "
      "SELECT RAISE(ABORT, 'no bold fonts today'); END");
  fStack->Feed(corpus.Good);
  WaitIdle();
  TFontIndexerPool& pool = fStack->fIndexer->Pool();
  EXPECT_GE(pool.FailedBatches(), 1u);
  EXPECT_NE(pool.LastFailure().find("no bold fonts today"), std::string::npos) << pool.LastFailure();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fonts_data WHERE fullfontname LIKE '%Bold%'"), 0);
  // Nothing half-written: every font has its data and every resource row its fonts.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fonts f LEFT JOIN fonts_data d ON d.font_id = f.id WHERE d.font_id IS NULL"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM resources r WHERE r.parent_id = -1 AND NOT EXISTS (SELECT 1 FROM fonts f "
                  "WHERE f.collection_id = r.collection_id)"),
            0);
  // The vault entries of the rolled-back batches are deleted again: the vault keeps exactly the
  // entries that fonts refer to.
  EXPECT_EQ(AvailableVaultEntries(), Count("SELECT COUNT(DISTINCT vault_id) FROM fonts"));
  // The write lock is free again.
  auto client = fStack->fSync->NewClient("test");
  client->BeginWrite(1, 1);
  client->EndWrite();

  // Without the fault the same files are all stored, once.
  Run("DROP TRIGGER fail_bold");
  fStack->Feed(corpus.Good);
  WaitIdle();
  EXPECT_GT(Count("SELECT COUNT(*) FROM fonts_data WHERE fullfontname LIKE '%Bold%'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fonts"), int(corpus.Good.size()));  // one face per file
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT vault_id) FROM fonts"), int(corpus.Good.size()));
  EXPECT_EQ(AvailableVaultEntries(), int(corpus.Good.size()));
  EXPECT_EQ(Text("PRAGMA integrity_check"), "ok");
}

// Each batch that stores files waits for the vault's write lock once, however many files it
// stores; every stored file is readable from the vault afterwards.
TEST_F(FontIndexing, EachBatchTakesTheVaultWriteLockOnce) {
  const TCorpus corpus = MakeCorpus(testing::TestRoot() / "fonts", true);
  TFontIndexerPool& pool = fStack->fIndexer->Pool();
  const uint32_t grants = fStack->fVault->WriteGrants();
  const uint32_t commits = pool.CommitCount();
  fStack->Feed(corpus.Good);
  WaitIdle();
  EXPECT_EQ(pool.FailedBatches(), 0u) << pool.LastFailure();
  const uint32_t batches = pool.CommitCount() - commits;
  EXPECT_GE(batches, 1u);
  EXPECT_EQ(fStack->fVault->WriteGrants() - grants, batches);
  EXPECT_EQ(AvailableVaultEntries(), int(corpus.Good.size()));
  for (auto& r : Rows("SELECT DISTINCT vault_id FROM fonts")) {
    std::vector<uint8_t> b1, b2;
    uint32_t s1 = 0, s2 = 0;
    EXPECT_TRUE(fStack->fVault->GetResourceInMem(std::stoi(r[0]), b1, b2, s1, s2)) << r[0];
    EXPECT_GT(s1, 0u);
  }
  // The lock is free again: a store of its own is granted at once.
  const std::vector<uint8_t> data(64, 'x');
  EXPECT_GT(fStack->fVault->AddResource(data.data(), nullptr, data.size(), 0), 0);
}

// --- memory brake -------------------------------------------------------------------------------

// Files being read count against the brake with the queued ones, at what they cost the heap (an
// eighth more than their bytes): a reader whose file would carry them past 256 MiB, even though
// its bytes alone would not, waits until room is given back, however long that takes; a file
// larger than the brake alone is read when nothing else is held.
TEST_F(FontIndexing, AReaderWaitsWhileTheFilesHeldWouldPassTheBrake) {
  TFontIndexerPool& pool = fStack->fIndexer->Pool();
  constexpr int64_t kMiB = 1024 * 1024;
  pool.ReserveReadSize(300 * kMiB, nullptr);  // alone: taken at once
  pool.ReserveReadSize(-300 * kMiB, nullptr);
  pool.ReserveReadSize(200 * kMiB, nullptr);
  std::atomic<bool> read{false};
  std::thread reader([&] {
    pool.ReserveReadSize(40 * kMiB, nullptr);  // 240 MiB of bytes, 270 MiB with the heap's share
    read = true;
  });
  // What must not happen can only be watched for a while: longer than AddJob's 2.5 s limit.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  EXPECT_FALSE(read);
  pool.ReserveReadSize(-200 * kMiB, nullptr);
  EXPECT_TRUE(testing::WaitUntil([&] { return read.load(); }));
  reader.join();
  // A stopping reader does not wait.
  platform::Event abort(true, true, "test.abort");
  pool.ReserveReadSize(200 * kMiB, &abort);
  pool.ReserveReadSize(-300 * kMiB, nullptr);
}

// --- durability order -------------------------------------------------------------------------

// At every sync of the vault while batches are written, the fonts already committed must lie in
// archive bytes synced before it: a batch's rows are committed only after its bytes are on the
// device. Every stored file's bytes read back with the CRC-32 the vault recorded for it (computed
// by the analysing workers), as Python's zlib computes it.
TEST_F(FontIndexing, ABatchsFontsAreCommittedOnlyAfterItsVaultBytesAreSynced) {
  fStack.reset();
  struct TSnapshot {
    std::set<int32_t> Committed;               // vault ids of the fonts committed at the sync
    std::map<uint32_t, uint32_t> SyncedBefore;  // archive -> size on the device before the sync
  };
  std::mutex lock;  // guards synced, snapshots and readFailure
  std::map<uint32_t, uint32_t> synced;
  std::vector<TSnapshot> snapshots;
  std::string readFailure;
  auto reader = TMainDBMgr::NewConnection("syncorder");
  TResourceVaultOptions options = indexertest::VaultOptions();
  options.GrowSize = 1024 * 1024;
  options.RollOverSize = 6 * 1024 * 1024;  // several archives: roll-overs inside batches
  options.OnSynced = [&](uint32_t aArchive, uint32_t aSize) {
    TSnapshot snapshot;
    auto rs = reader->NewResultSet();
    const bool read = reader->Query("SELECT DISTINCT vault_id FROM fonts", rs.get());
    TDBRow* row = nullptr;
    while (read && rs->FetchRow(row)) snapshot.Committed.insert(row->FieldByIndex(0)->AsInteger());
    std::lock_guard g(lock);
    if (!read) readFailure = reader->GetLastError();
    snapshot.SyncedBefore = synced;
    snapshots.push_back(std::move(snapshot));
    synced[aArchive] = std::max(synced[aArchive], aSize);
  };
  fStack = std::make_unique<TIndexerStack>(options);

  const fs::path corpus = testing::TestRoot() / "corpus";
  constexpr int kRounds = 3;
  ASSERT_GT(testing::MakeDistinctCorpus("/usr/share/fonts/truetype/dejavu", corpus, kRounds), 0u);
  size_t fed = 0;
  for (int round = 0; round < kRounds; ++round) {  // a batch or more per round
    std::vector<std::vector<std::string>> files;
    for (auto& e : fs::directory_iterator(corpus / ("copy" + std::to_string(round)))) files.push_back({e.path().string()});
    fStack->Feed(files);
    fed += files.size();
    WaitIdle();
  }
  EXPECT_EQ(fStack->fIndexer->Pool().FailedBatches(), 0u) << fStack->fIndexer->Pool().LastFailure();
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT vault_id) FROM fonts"), int(fed));
  EXPECT_GT(fStack->fVault->DataFileCount(), 1);
  fStack.reset();
  reader->Disconnect();

  // Where each entry's files lie, as the vault database records them.
  std::map<int32_t, std::vector<std::array<uint32_t, 3>>> where;  // vault id -> (archive, offset, size)
  size_t fileRows = 0;
  std::istringstream lines(dbtest::RunSQLiteCLI(VaultDatabaseFile(),
                                                "SELECT e.id, f.datafile_id - 1, f.file_offset, f.file_size FROM "
                                                "entries e JOIN files f ON f.id >= e.startindex AND f.id < "
                                                "e.startindex + e.numfiles;"));
  for (std::string line; std::getline(lines, line);) {
    const auto p = Split(line, '|');
    ASSERT_EQ(p.size(), 4u) << line;
    where[std::stoi(p[0])].push_back({uint32_t(std::stoul(p[1])), uint32_t(std::stoul(p[2])), uint32_t(std::stoul(p[3]))});
    ++fileRows;
  }
  std::lock_guard g(lock);
  EXPECT_EQ(readFailure, "");
  ASSERT_GE(snapshots.size(), size_t(kRounds));
  size_t checked = 0;
  for (size_t k = 0; k < snapshots.size(); ++k) {
    for (int32_t id : snapshots[k].Committed) {
      ASSERT_TRUE(where.count(id)) << id;
      for (const auto& [archive, offset, size] : where[id]) {
        const auto s = snapshots[k].SyncedBefore.find(archive);
        EXPECT_TRUE(s != snapshots[k].SyncedBefore.end() && uint64_t(offset) + size <= s->second)
            << "sync " << k << ": committed vault entry " << id << " lies beyond the synced part of archive " << archive;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0u);  // later rounds saw the earlier rounds' fonts committed
  for (const auto& [id, files] : where)
    for (const auto& [archive, offset, size] : files) EXPECT_LE(uint64_t(offset) + size, synced[archive]) << id;

  const std::string crcCheck = testing::RunCommand(
      "/usr/bin/python3 -c 'import sqlite3, sys, zlib\n"
      "db = sqlite3.connect(sys.argv[1])\n"
      "names = dict(db.execute(\"SELECT id, name FROM datafiles\"))\n"
      "n = bad = 0\n"
      "for fid, off, size, crc in db.execute(\"SELECT datafile_id, file_offset, file_size, file_hash FROM files\"):\n"
      "    f = open(sys.argv[2] + names[fid], \"rb\"); f.seek(off); data = f.read(size); n += 1\n"
      "    bad += len(data) != size or zlib.crc32(data) != crc & 0xFFFFFFFF\n"
      "print(n, bad)' " +
      testing::ShellQuote(VaultDatabaseFile()) + " " + testing::ShellQuote(VaultFolder()));
  EXPECT_EQ(crcCheck, std::to_string(fileRows) + " 0\n");
}

// The sync before a batch's rows are recorded waits for the device; meanwhile the workers go on
// with the next files. Held inside such a sync, the vault sees more files analysed than the four
// that were under way when it began.
TEST_F(FontIndexing, TheWorkersGoOnWithTheNextFilesWhileABatchWaitsForItsSync) {
  fStack.reset();
  const std::thread::id feeder = std::this_thread::get_id();
  std::atomic<TFontIndexerPool*> pool{nullptr};
  std::atomic<int> outcome{0};  // 0: not tried yet, 1: analysis went on, 2: it stood still
  auto jobsDone = [&] {
    uint32_t done = 0;
    for (uint32_t i = 0; i < TFontIndexerPool::kPoolSize; ++i) done += pool.load()->Worker(i).JobsDone();
    return done;
  };
  TResourceVaultOptions options = indexertest::VaultOptions();
  options.GrowSize = 1024 * 1024;  // a sync inside the batch every megabyte or so
  options.OnSynced = [&](uint32_t, uint32_t) {
    if (std::this_thread::get_id() == feeder || pool.load() == nullptr || outcome.load() != 0) return;
    const uint32_t before = jobsDone();
    if (before == 0 || pool.load()->JobCount() <= TFontIndexerPool::kPoolSize) return;
    const bool wentOn =
        testing::WaitUntil([&] { return jobsDone() > before + TFontIndexerPool::kPoolSize; }, std::chrono::seconds(20));
    outcome = wentOn ? 1 : 2;
  };
  fStack = std::make_unique<TIndexerStack>(options);
  pool = &fStack->fIndexer->Pool();

  const fs::path corpus = testing::TestRoot() / "corpus";
  constexpr int kRounds = 4;
  ASSERT_GT(testing::MakeDistinctCorpus("/usr/share/fonts/truetype/dejavu", corpus, kRounds), 0u);
  std::vector<std::vector<std::string>> files;
  for (int round = 0; round < kRounds; ++round)
    for (auto& e : fs::directory_iterator(corpus / ("copy" + std::to_string(round)))) files.push_back({e.path().string()});
  // Read first, so that the files wait for the workers together (a folder row waits for a batch).
  std::vector<std::unique_ptr<TFontIndexData>> data;
  for (const auto& f : files) data.push_back(fStack->IndexData(f));
  for (auto& d : data) fStack->fIndexer->AddFontIndexData(d, nullptr);
  WaitIdle();
  EXPECT_EQ(outcome.load(), 1) << "0: no sync found files waiting, 2: no file was analysed during the sync";
  EXPECT_EQ(pool.load()->FailedBatches(), 0u) << pool.load()->LastFailure();
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT vault_id) FROM fonts"), int(files.size()));
}

// --- the re-indexer ----------------------------------------------------------------------------

class ReIndexing : public FontIndexing {
 protected:
  void SetUp() override {
    FontIndexing::SetUp();
    fSettings = std::make_unique<TKerndaleDBSettings>(*fStack->fSync);
  }
  void TearDown() override {
    fSettings.reset();
    FontIndexing::TearDown();
  }
  // A start of the re-indexer: its load and its start.
  int32_t StartReIndexer() {
    TFontReIndexer reindexer(fStack->fInstance, fStack->fSync.get());
    reindexer.SetServiceObjects(fStack->fVault.get(), fStack->fGrabber.get(), fSettings.get());
    const bool lcid = reindexer.CheckLCID();
    const bool forced = reindexer.CheckForcedReIndex();
    if (lcid || forced) {
      EXPECT_TRUE(reindexer.InvalidateDatabase());
    }
    const int32_t queued = reindexer.ResumeReIndexing();
    // The grab procedures belong to this re-indexer: wait until they have run.
    EXPECT_TRUE(testing::WaitUntil([&] { return fStack->Idle(); }));
    return queued;
  }
  std::unique_ptr<TKerndaleDBSettings> fSettings;
};

TEST_F(ReIndexing, TheMarkReIndexesEveryFontFromTheVaultOnce) {
  const TCorpus corpus = MakeCorpus(testing::TestRoot() / "fonts", true);
  fStack->Feed(corpus.Good);
  WaitIdle();
  // The upgrade of a new database stores the locale 0: the first start re-reads everything.
  EXPECT_EQ(Text("SELECT value FROM settings WHERE section = 'system' AND name = 'lcid'"), "0");
  const auto indexed = Stored();
  EXPECT_EQ(StartReIndexer(), int(corpus.Good.size()));
  EXPECT_EQ(Stored(), indexed);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fonts WHERE available <> 'Y'"), 0);
  EXPECT_EQ(StartReIndexer(), 0);  // the same environment: nothing to do
  const auto before = Stored();
  const int features = Count("SELECT COUNT(*) FROM features_fonts");
  // One font was unavailable before; the disk files are gone: only the vault has them.
  Run("UPDATE fonts SET available = 'N' WHERE id = (SELECT MIN(id) FROM fonts)");
  fs::remove_all(testing::TestRoot() / "fonts");
  Run("INSERT OR REPLACE INTO system (name, value) VALUES ('reindex', 1)");

  EXPECT_EQ(StartReIndexer(), int(corpus.Good.size()));
  EXPECT_EQ(Text("SELECT value FROM system WHERE name = 'reindex'"), "0");
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(available, '') FROM (SELECT available FROM fonts ORDER BY id)"),
            "N" + std::string(before.size() - 1, 'Y'));
  EXPECT_EQ(Stored(), before);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM features_fonts"), features);

  // The same environment again: nothing is re-indexed.
  const uint32_t commits = fStack->fIndexer->Pool().CommitCount();
  EXPECT_EQ(StartReIndexer(), 0);
  EXPECT_EQ(fStack->fIndexer->Pool().CommitCount(), commits);
}

TEST_F(ReIndexing, ALocaleChangeAsksForOneReIndex) {
  struct TCase {
    const char* Stored;  // the "lcid" setting before the start; null: none
    const char* Language;
    bool ReIndex;
  } cases[] = {{nullptr, "en_US.UTF-8", false}, {"1033", "en_US.UTF-8", false}, {"1033", "de_DE.UTF-8", true},
               {"0", "en_US.UTF-8", true}};
  const char* saved = std::getenv("LC_ALL");
  const std::string savedValue = saved ? saved : "";
  for (const TCase& c : cases) {
    fSettings->BeginUpdate();
    if (c.Stored)
      fSettings->WriteString("system", "lcid", c.Stored);
    else
      fSettings->DeleteSection("system");
    fSettings->EndUpdate();
    setenv("LC_ALL", c.Language, 1);
    TFontReIndexer reindexer(fStack->fInstance, fStack->fSync.get());
    reindexer.SetServiceObjects(fStack->fVault.get(), fStack->fGrabber.get(), fSettings.get());
    EXPECT_EQ(reindexer.CheckLCID(), c.ReIndex) << (c.Stored ? c.Stored : "none") << " " << c.Language;
    EXPECT_EQ(fSettings->ReadString("system", "lcid", ""), TFontReIndexer::CurrentLCID());
    EXPECT_FALSE(reindexer.CheckLCID());  // recorded: the next start is quiet
  }
  if (saved)
    setenv("LC_ALL", savedValue.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

// --- kill -9 while indexing ----------------------------------------------------------------------

TEST_F(FontIndexing, AKilledIndexerLosesNothingItReportedStored) {
  const TCorpus corpus = MakeCorpus(testing::TestRoot() / "fonts");
  std::string list;
  for (auto& entry : corpus.All()) list += entry.size() == 2 ? entry[0] + "|" + entry[1] + "\n" : entry[0] + "\n";
  const fs::path listFile = testing::TestRoot() / "files.txt";
  std::ofstream(listFile) << list;
  fStack.reset();  // the helper program is the only writer

  std::set<std::string> reported;
  const std::string program = (testing::TestProgramDir() / "service_indexer_writer").string();
  for (int round = 0; round < 2; ++round) {
    testing::TestProcess writer("sh -c " + testing::ShellQuote("echo $$; exec " + testing::ShellQuote(program) + " " +
                                                               testing::ShellQuote(listFile.string())) +
                                " 2>/dev/null");
    ASSERT_TRUE(writer.Started());
    std::string line;
    ASSERT_TRUE(writer.ReadLine(line));
    const long pid = std::atol(line.c_str());
    ASSERT_GT(pid, 1);
    int seen = 0;
    std::string other;
    while (seen < 3 + round * 5 && writer.ReadLine(line)) {
      if (line.rfind("stored ", 0) == 0)
        reported.insert(line.substr(7));
      else
        other += line + "\n";
      ++seen;
    }
    ASSERT_EQ(seen, 3 + round * 5) << other;
    ASSERT_EQ(std::system(("kill -9 " + std::to_string(pid)).c_str()), 0);
    while (writer.ReadLine(line))
      if (line.rfind("stored ", 0) == 0) reported.insert(line.substr(7));
    writer.Wait();

    for (const std::string& db : {MainDatabaseFile(), ViewsDatabaseFile(), VaultDatabaseFile()})
      EXPECT_EQ(dbtest::RunSQLiteCLI(db, "PRAGMA integrity_check;"), "ok\n") << db;
    auto conn = TMainDBMgr::NewConnection("check");
    auto rs = conn->NewResultSet();
    for (const std::string& path : reported) {
      const fs::path p(path);
      ASSERT_TRUE(conn->Query(SafeFormat("SELECT COUNT(*) FROM resources r JOIN resource_paths p ON p.id = "
                                         "r.file_path_id WHERE r.available = 'Y' AND p.path = '%s' AND "
                                         "r.file_name || r.file_extension = '%s'",
                                         {p.parent_path().string() + "/", p.filename().string()}),
                              rs.get()));
      TDBRow* row = nullptr;
      ASSERT_TRUE(rs->FetchRow(row));
      EXPECT_EQ(row->FieldByIndex(0)->AsInteger(), 1) << path;
    }
    rs.reset();
    conn->Disconnect();
  }
  EXPECT_GT(reported.size(), 3u);
  // A run to the end over what the kills left: every file is stored once.
  fStack = std::make_unique<TIndexerStack>();
  fStack->Feed(corpus.All());
  WaitIdle();
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT vault_id) FROM fonts"), int(corpus.Good.size()));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM resources WHERE available = 'Y' AND parent_id = -1"), int(corpus.Good.size()));
  for (auto& r : Rows("SELECT DISTINCT f.vault_id, p.path || r.file_name || r.file_extension FROM fonts f JOIN "
                      "resources r ON r.id = f.resource_id JOIN resource_paths p ON p.id = r.file_path_id")) {
    std::vector<uint8_t> b1, b2;
    uint32_t s1 = 0, s2 = 0;
    ASSERT_TRUE(fStack->fVault->GetResourceInMem(std::stoi(r[0]), b1, b2, s1, s2)) << r[1];
    EXPECT_TRUE(b1 == ReadFile(r[1])) << r[1];
  }
}

}  // namespace
}  // namespace vm
