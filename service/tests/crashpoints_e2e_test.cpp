// The service killed at every one of its syncs, end to end. Each write path runs the real service
// program on a root of its own over a small library of Debian's fonts: once with the sync points
// counted (platform/testsupport/syncpoints.c, preloaded), then once for every sync point N with
// the process killed just before its Nth sync. After each kill:
//
// - every database of the root passes PRAGMA integrity_check (the sqlite3 program);
// - the service starts again on the root and finishes what was left (the library is indexed);
// - every font's archived copy is in the vault, inside the used part of its archive, with its
//   CRC-32 and the very bytes of its file; no archived entry is left that no font uses, and the
//   vault is no larger than after a run without a kill;
// - every write the client saw acknowledged (tests/programs/crash_client.cpp records each
//   answer the moment it comes) is in the database.
//
// The write paths: indexing a library (the ADD, the scan, the batch with its vault entries), and a
// stream of ratings, notes, new tags and new groups, each sent once the one before was answered;
// and a restore of a backup through Dalewright, killed or stopped at each of its syncs.
// Rounds run side by side, each on its own root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/hashing/crc32.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/syncpoints.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/folderwork.h"
#include "service/tests/e2etesting.h"
#include "service/tests/servicetesting.h"
#ifdef VELMORA_DALEWRIGHT
#include "app/tests/typaradriver.h"
#endif

namespace vm {
namespace {

namespace fs = std::filesystem;
using vm::testing::TestProcess;

// ---------------------------------------------------------------------------------------------
// Roots and the service on them

// Where the service keeps its files, relative to a root (taken from the test's own root, where the
// service's path functions answer for it).
struct TLayout {
  fs::path MainDb, ViewsDb, VaultDb, VaultFolder, MachineHive;

  static TLayout OfTheTestRoot() {
    const fs::path root = vm::testing::TestRoot();
    auto rel = [&](const std::string& aPath) { return fs::path(aPath).lexically_relative(root); };
    TLayout l;
    l.MainDb = rel(MainDatabaseFile());
    l.ViewsDb = rel(ViewsDatabaseFile());
    l.VaultDb = rel(VaultDatabaseFile());
    l.VaultFolder = rel(vm::VaultFolder());
    l.MachineHive = "etc/velmora/registry.db";
    return l;
  }
};

// The sqlite3 program on aDatabase (waiting up to 20 s for locks): what it printed, its errors too.
std::string Sql(const fs::path& aDatabase, const std::string& aSQL) {
  TestProcess::Options options;
  options.errorFile = "/dev/null";
  TestProcess p({"/usr/bin/sqlite3", "-batch", "-cmd", ".timeout 20000", aDatabase.string(), aSQL}, options);
  return p.ReadRest();
}

int64_t Number(const fs::path& aDatabase, const std::string& aSQL) {
  const std::string out = Sql(aDatabase, aSQL);
  return out.empty() ? -1 : std::atoll(out.c_str());
}

std::string ReadFile(const fs::path& aPath) { return vm::testing::ReadWholeFile(aPath); }

std::vector<std::string> Lines(const std::string& aText) {
  std::vector<std::string> lines;
  std::istringstream in(aText);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Copies the folder aFrom into aTo (made anew), keeping sparse files sparse: the vault's archives
// are 512 MiB of which a few hold data.
bool CopyRoot(const fs::path& aFrom, const fs::path& aTo) {
  std::error_code ec;
  fs::remove_all(aTo, ec);
  fs::create_directories(aTo.parent_path(), ec);
  int status = -1;
  vm::testing::RunCommand("cp -a --sparse=always " + vm::testing::ShellQuote(aFrom.string()) + " " +
                              vm::testing::ShellQuote(aTo.string()),
                          &status);
  return status == 0;
}

// One run of "kerndale /foreground" on aRoot, its output in aRoot/NAME.log; with aSyncPoint the
// sync points are counted into aRoot/syncs.log and the process is killed at that point (0: only
// counted). Killed when it still runs at the end.
class TServiceRun {
 public:
  // aAfter: the points are counted from the first sync of a file whose path holds it.
  TServiceRun(const fs::path& aRoot, const std::string& aName, std::optional<long> aSyncPoint,
              const std::string& aAfter = {})
      : fLog(aRoot / (aName + ".log")),
        fProcess({servicetest::KerndaleProgram(), "/foreground"}, Options(aRoot, aSyncPoint, aAfter, fLog)) {}

  // Waits until the service runs (true), or has ended or reports a fatal error (false).
  bool WaitRunning(int aSeconds = 60) {
    bool running = false, fatal = false;
    vm::testing::WaitUntil(
        [&] {
          const std::string log = ReadFile(fLog);
          running = log.find("----- RUNNING -----") != std::string::npos;
          fatal = log.find("-- FATAL ERROR") != std::string::npos;
          return running || fatal || Ended();
        },
        std::chrono::seconds(aSeconds));
    return running && !fatal && !Ended();
  }
  bool Ended() {
    if (fEnded) return true;
    int status = 0;
    if (fProcess.TryWait(status)) {
      fEnded = true;
      fStatus = status;
    }
    return fEnded;
  }
  // Asks the service to stop and waits for its end: its exit code.
  int Stop() {
    if (!Ended()) {
      vm::testing::SendSignal(fProcess.Pid(), vm::testing::TestSignal::Terminate);
      fStatus = fProcess.Wait();
      fEnded = true;
    }
    return TestProcess::ExitCode(fStatus);
  }
  void Kill() {
    if (Ended()) return;
    fProcess.Kill();
    fStatus = fProcess.Wait();
    fEnded = true;
  }
  std::string Log() const { return ReadFile(fLog); }
  // The end of the log, for a report.
  std::string Tail(size_t aLines = 15) const {
    const std::vector<std::string> lines = Lines(Log());
    std::string out;
    for (size_t i = lines.size() > aLines ? lines.size() - aLines : 0; i < lines.size(); ++i) out += lines[i] + "\n";
    return out;
  }

 private:
  static TestProcess::Options Options(const fs::path& aRoot, std::optional<long> aSyncPoint, const std::string& aAfter,
                                      const fs::path& aLog) {
    TestProcess::Options o;
    o.killOnDestroy = true;
    o.outputFile = aLog.string();
    o.errorFile = aLog.string();
    o.environment = {"VELMORA_ROOT=" + aRoot.string()};
    if (aSyncPoint) {
      vm::testing::TSyncPoints points{VELMORA_SYNCPOINTS, "kerndale", aRoot / "syncs.log", *aSyncPoint};
      points.After = aAfter;
      for (std::string& e : vm::testing::SyncPointsEnvironment(points)) o.environment.push_back(std::move(e));
    }
    return o;
  }

  fs::path fLog;
  TestProcess fProcess;
  bool fEnded = false;
  int fStatus = -1;
};

// The crash tests' client program on aRoot (tests/programs/crash_client.cpp).
std::unique_ptr<TestProcess> StartClient(const fs::path& aRoot, std::vector<std::string> aArgs) {
  TestProcess::Options o;
  o.killOnDestroy = true;
  o.outputFile = (aRoot / "client.out").string();
  o.errorFile = o.outputFile;
  o.environment = {"VELMORA_ROOT=" + aRoot.string()};
  aArgs.insert(aArgs.begin(), (vm::testing::TestProgramDir() / "service_crash_client").string());
  return std::make_unique<TestProcess>(aArgs, o);
}

// ---------------------------------------------------------------------------------------------
// What is checked after a kill

// What one round found wrong, a line each.
struct TFindings {
  std::string Text;
  void Add(const std::string& aLine) { Text += aLine + "\n"; }
  bool Empty() const { return Text.empty(); }
};

// Every database of the root passes integrity_check.
void CheckDatabases(const fs::path& aRoot, const TLayout& aLayout, const std::string& aWhen, TFindings& aFindings) {
  std::vector<fs::path> databases = {aRoot / aLayout.VaultDb, aRoot / aLayout.MachineHive};
  for (const auto& e : fs::directory_iterator((aRoot / aLayout.MainDb).parent_path()))
    if (e.path().extension() == ".db3") databases.push_back(e.path());
  for (const fs::path& db : databases) {
    if (!fs::exists(db)) continue;
    const std::string check = Sql(db, "PRAGMA integrity_check;");
    if (check != "ok\n") aFindings.Add(aWhen + ": " + db.filename().string() + " fails integrity_check: " + check);
  }
}

// Vault entries, available or marked deleted, that no font names.
int64_t UnusedEntries(const fs::path& aRoot, const TLayout& aLayout) {
  return Number(aRoot / aLayout.MainDb, "ATTACH " + vm::testing::ShellQuote((aRoot / aLayout.VaultDb).string()) +
                                            " AS v; SELECT COUNT(*) FROM v.entries WHERE id NOT IN (SELECT vault_id "
                                            "FROM fonts);");
}

// The storage the archives of the root's vault take on the device, in bytes.
int64_t VaultStorage(const fs::path& aRoot, const TLayout& aLayout) {
  int64_t total = 0;
  for (const auto& e : fs::directory_iterator(aRoot / aLayout.VaultFolder)) {
    struct stat st {};
    if (e.path().extension() == ".vlt" && e.path().filename() != aLayout.VaultDb.filename() &&
        ::stat(e.path().c_str(), &st) == 0)
      total += static_cast<int64_t>(st.st_blocks) * 512;
  }
  return total;
}

// The vault against the fonts: every font's entry is there, inside the used part of its archive,
// with the CRC-32 it records and the bytes of the font's file; no entry is left that no font uses.
// The vault's used size, for comparing runs.
int64_t CheckVault(const fs::path& aRoot, const TLayout& aLayout, TFindings& aFindings) {
  const fs::path main = aRoot / aLayout.MainDb;
  const std::string attach = "ATTACH " + vm::testing::ShellQuote((aRoot / aLayout.VaultDb).string()) + " AS v; ";
  const std::string rows = Sql(
      main, attach +
                "SELECT f.vault_id, ifnull(e.numfiles, 0), ifnull(vf.available, ''), ifnull(vf.file_offset, -1), "
                "ifnull(vf.file_size, -1), ifnull(vf.file_hash, 0), ifnull(d.name, ''), ifnull(d.sizeused, -1), "
                "p.path || r.file_name || r.file_extension FROM fonts f JOIN resources r ON r.id = f.resource_id "
                "JOIN resource_paths p ON p.id = r.file_path_id LEFT JOIN v.entries e ON e.id = f.vault_id LEFT "
                "JOIN v.files vf ON vf.id = e.startindex LEFT JOIN v.datafiles d ON d.id = vf.datafile_id "
                "GROUP BY f.vault_id;");
  for (const std::string& line : Lines(rows)) {
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string part; std::getline(in, part, '|');) f.push_back(part);
    if (f.size() < 9) {
      aFindings.Add("unreadable vault row: " + line);
      continue;
    }
    const std::string& id = f[0];
    const fs::path source = line.substr(line.find(f[8]));
    if (f[1] == "0") {
      aFindings.Add("font file " + source.string() + " names vault entry " + id + ", which the vault does not have");
      continue;
    }
    if (f[2] != "Y") aFindings.Add("vault entry " + id + " is marked deleted");
    const int64_t offset = std::atoll(f[3].c_str()), size = std::atoll(f[4].c_str()),
                  used = std::atoll(f[7].c_str());
    const auto crc = static_cast<uint32_t>(std::atoll(f[5].c_str()));
    if (offset < 0 || size < 0 || offset + size > used) {
      aFindings.Add("vault entry " + id + " lies outside the used part of " + f[6]);
      continue;
    }
    std::ifstream archive(aRoot / aLayout.VaultFolder / f[6], std::ios::binary);
    std::string stored(static_cast<size_t>(size), '\0');
    archive.seekg(offset);
    archive.read(stored.data(), size);
    if (!archive) {
      aFindings.Add("vault entry " + id + " cannot be read from " + f[6]);
      continue;
    }
    if (TCRC32Hash::HashBytes(stored.data(), stored.size()) != crc)
      aFindings.Add("vault entry " + id + " does not match its CRC-32");
    if (stored != ReadFile(source)) aFindings.Add("vault entry " + id + " does not hold the bytes of " + source.string());
  }
  const int64_t unused = UnusedEntries(aRoot, aLayout);
  if (unused != 0) aFindings.Add(std::to_string(unused) + " archived entries are used by no font");
  return Number(aRoot / aLayout.VaultDb, "SELECT SUM(sizeused) FROM datafiles;");
}

// Waits until the restarted service has reclaimed the vault entries no font uses (it does so once
// its indexing cycle is complete); false when some are still there after aSeconds.
bool WaitForNoUnusedEntries(const fs::path& aRoot, const TLayout& aLayout, int aSeconds = 60) {
  return vm::testing::WaitUntil([&] { return UnusedEntries(aRoot, aLayout) == 0; }, std::chrono::seconds(aSeconds));
}

// Every write the client saw acknowledged is stored: a rating or note at least as new as the last
// acknowledged one (they carry the write's number), every acknowledged tag link and group.
void CheckAcknowledged(const fs::path& aMain, const std::string& aAcks, TFindings& aFindings) {
  std::map<int32_t, int64_t> rating, note;
  std::set<std::pair<int32_t, int32_t>> tags;
  std::set<std::string> groups;
  for (const std::string& line : Lines(aAcks)) {
    char kind = 0;
    int32_t font = 0;
    long long value = 0;
    char name[64] = {};
    if (std::sscanf(line.c_str(), "G %63s", name) == 1) {
      groups.insert(name);
    } else if (std::sscanf(line.c_str(), "%c %d %lld", &kind, &font, &value) == 3) {
      if (kind == 'R') rating[font] = std::max<int64_t>(rating[font], value);
      if (kind == 'N') note[font] = std::max<int64_t>(note[font], value);
      if (kind == 'T') tags.insert({font, static_cast<int32_t>(value)});
    }
  }
  std::map<int32_t, int64_t> storedRating, storedNote;
  for (const std::string& line :
       Lines(Sql(aMain, "SELECT font_id, ifnull(rating, -1), ifnull(CAST(substr(comment, 2) AS INTEGER), -1) FROM "
                        "fonts_userdata;"))) {
    int32_t font = 0;
    long long r = 0, n = 0;
    if (std::sscanf(line.c_str(), "%d|%lld|%lld", &font, &r, &n) == 3) {
      storedRating[font] = r;
      storedNote[font] = n;
    }
  }
  std::set<std::pair<int32_t, int32_t>> storedTags;
  for (const std::string& line : Lines(Sql(aMain, "SELECT font_id, tag_id FROM tags_fonts;"))) {
    int32_t font = 0, tag = 0;
    if (std::sscanf(line.c_str(), "%d|%d", &font, &tag) == 2) storedTags.insert({font, tag});
  }
  const std::vector<std::string> storedGroups = Lines(Sql(aMain, "SELECT name FROM groups;"));
  for (const auto& [font, value] : rating)
    if (!storedRating.count(font) || storedRating[font] < value)
      aFindings.Add("the acknowledged rating " + std::to_string(value) + " of font " + std::to_string(font) + " is lost");
  for (const auto& [font, value] : note)
    if (!storedNote.count(font) || storedNote[font] < value)
      aFindings.Add("the acknowledged note n" + std::to_string(value) + " of font " + std::to_string(font) + " is lost");
  for (const auto& [font, tag] : tags)
    if (!storedTags.count({font, tag}))
      aFindings.Add("the acknowledged tag " + std::to_string(tag) + " of font " + std::to_string(font) + " is lost");
  for (const std::string& group : groups)
    if (std::find(storedGroups.begin(), storedGroups.end(), group) == storedGroups.end())
      aFindings.Add("the acknowledged group " + group + " is lost");
}


// The last syncs of a sync log, for a report.
std::string LastSyncs(const std::string& aLog, size_t aCount = 6) {
  const std::vector<std::string> lines = Lines(aLog);
  std::string out;
  for (size_t i = lines.size() > aCount ? lines.size() - aCount : 0; i < lines.size(); ++i) out += "  " + lines[i] + "\n";
  return out;
}

// ---------------------------------------------------------------------------------------------
// A write path and its rounds

// What a round saw, for the test to judge.
struct TRoundResult {
  long SyncPoint = 0;     // 0: the counting run
  long Syncs = 0;         // sync points the killed run reached (all of them when it was not killed)
  bool Killed = false;    // the kill came (the run had that many sync points)
  int64_t VaultSize = 0;  // after the restart
  std::string SyncLog;    // of the killed run
  TFindings Findings;
};

struct TWritePath {
  std::string Name;
  fs::path Template;  // the root every round starts from
  // Starts the path's work once the service runs.
  std::function<std::unique_ptr<TestProcess>(const fs::path& aRoot)> Start;
  // Whether the work is done (asked while the service runs).
  std::function<bool(const fs::path& aRoot)> Done;
  // Looked at after the kill, before the restart (optional).
  std::function<void(const fs::path& aRoot, TRoundResult&)> AfterKill;
  // Waits for the restarted service to finish what was left, then checks what must be there.
  std::function<void(const fs::path& aRoot, TServiceRun& aRun, TRoundResult&)> AfterRestart;
};

// The batch's commit in a sync log: the archive synced, then the vault database, then the main
// database. The point of the main database's first sync, counted from the archive's (the syncs
// before the batch vary in number with the timing of the start; Round's aAfter
// "/vault/vault000.vlt"), or 0.
long BatchCommitPoint(const std::string& aSyncLog) {
  long archive = 0;
  bool vaultCommitted = false;
  for (const std::string& line : Lines(aSyncLog)) {
    const long n = std::atol(line.c_str());
    if (archive == 0 && line.find("/vault/vault000.vlt") != std::string::npos) archive = n;
    if (archive > 0 && line.find("/vault/vault.vlt") != std::string::npos) vaultCommitted = true;
    if (vaultCommitted && line.find("/data/fonts.db3") != std::string::npos) return n - archive + 1;
  }
  return 0;
}

class CrashPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(e2etest::InstallService());
    fLayout = TLayout::OfTheTestRoot();
    fRounds = vm::testing::TestRoot() / "r";
    // The installed root, started once (the databases' first set-up is not a path of these tests).
    fInstalled = vm::testing::TestRoot() / "installed";
    {
      int status = -1;
      const std::string output = vm::testing::RunCommand(
          "VELMORA_ROOT=" + vm::testing::ShellQuote(fInstalled.string()) + " " +
              vm::testing::ShellQuote(servicetest::KerndaleProgram()) + " /install /silent 2>&1",
          &status);
      ASSERT_EQ(status, 0) << output;
    }
    {
      TServiceRun first(fInstalled, "first", std::nullopt);
      ASSERT_TRUE(first.WaitRunning()) << first.Tail();
      ASSERT_EQ(first.Stop(), 0) << first.Tail();
    }
    fLibrary = vm::testing::TestRoot() / "library";
    fAddRequest = vm::testing::TestRoot() / "add.request";
    MakeLibrary(fLibrary, fAddRequest);
  }

  // A library in aFolder: a handful of Debian's fonts and a file that is no font; aRequest gets the
  // ADD of it.
  void MakeLibrary(const fs::path& aFolder, const fs::path& aRequest) {
    const char* fonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
                           "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
                           "/usr/share/fonts/truetype/liberation/LiberationSans-Italic.ttf",
                           "/usr/share/fonts/opentype/urw-base35/NimbusSans-Italic.otf",
                           "/usr/share/fonts/opentype/urw-base35/C059-Bold.otf"};
    for (const char* font : fonts) e2etest::CopyFile(font, aFolder / "fonts" / fs::path(font).filename());
    { std::ofstream(aFolder / "notes.ttf") << "These are notes, not a font.\n"; }
    fGoodFiles = std::size(fonts);
    std::ofstream(aRequest, std::ios::binary) << WriteEnvelope(1, e2etest::LibraryRow(aFolder, 3), false);
  }

  // Whether the library on aRoot has finished a refresh.
  bool LibraryIdle(const fs::path& aRoot) const {
    return Sql(aRoot / fLayout.MainDb, "SELECT flags & (512 | 2048 | 4096), forcerefresh, cycleid > 0 FROM library;") ==
           "0|N|1\n";
  }

  // The indexing path: the ADD of the library and its indexing, from the installed root. After
  // the restart the library holds aGoodFiles fonts (all of them when 0), and the vault no entry
  // that no font uses once it has reclaimed them.
  TWritePath IndexingPath(const fs::path& aRequest = {}, size_t aGoodFiles = 0) {
    TWritePath path;
    path.Name = "indexing";
    path.Template = fInstalled;
    const fs::path request = aRequest.empty() ? fAddRequest : aRequest;
    path.Start = [request](const fs::path& aRoot) {
      return StartClient(aRoot, {"library", (aRoot / "acks").string(), request.string()});
    };
    path.Done = [this](const fs::path& aRoot) {
      return ReadFile(aRoot / "acks").find("# done") != std::string::npos && LibraryIdle(aRoot);
    };
    path.AfterRestart = [this, aGoodFiles](const fs::path& aRoot, TServiceRun& aRun, TRoundResult& aResult) {
      const size_t goodFiles = aGoodFiles == 0 ? fGoodFiles : aGoodFiles;
      const fs::path main = aRoot / fLayout.MainDb;
      const bool acknowledged = ReadFile(aRoot / "acks").find("\nL\n") != std::string::npos;
      const int64_t libraries = Number(main, "SELECT COUNT(*) FROM library;");
      if (acknowledged && libraries != 1) aResult.Findings.Add("the acknowledged library is gone");
      if (libraries == 1) {
        if (!vm::testing::WaitUntil([&] { return LibraryIdle(aRoot) || aRun.Ended(); }, std::chrono::seconds(120)) ||
            aRun.Ended()) {
          aResult.Findings.Add("the library was not indexed after the restart:\n" + aRun.Tail());
          return;
        }
        const int64_t fonts = Number(main, "SELECT COUNT(*) FROM resources WHERE available = 'Y';");
        const int64_t errors = Number(main, "SELECT COUNT(*) FROM resources_error WHERE available = 'Y';");
        if (fonts != static_cast<int64_t>(goodFiles) || errors != 1)
          aResult.Findings.Add("the library holds " + std::to_string(fonts) + " fonts and " + std::to_string(errors) +
                               " error rows, not " + std::to_string(goodFiles) + " and 1");
        const int64_t doubles = Number(main, "SELECT COUNT(*) FROM (SELECT 1 FROM resources GROUP BY file_path_id, "
                                             "file_full_name HAVING COUNT(*) > 1);");
        if (doubles != 0) aResult.Findings.Add(std::to_string(doubles) + " files have more than one resource row");
        // Checked below: what is left once the cycle is complete.
        WaitForNoUnusedEntries(aRoot, fLayout);
      }
      aResult.VaultSize = CheckVault(aRoot, fLayout, aResult.Findings);
    };
    return path;
  }

  // A root with the library indexed, made once from the installed root.
  const fs::path& IndexedRoot() {
    if (!fIndexed.empty()) return fIndexed;
    const fs::path root = vm::testing::TestRoot() / "indexed";
    EXPECT_TRUE(CopyRoot(fInstalled, root));
    TServiceRun run(root, "indexing", std::nullopt);
    EXPECT_TRUE(run.WaitRunning()) << run.Tail();
    auto client = StartClient(root, {"library", (root / "acks").string(), fAddRequest.string()});
    EXPECT_TRUE(vm::testing::WaitUntil([&] { return LibraryIdle(root); }, std::chrono::seconds(120))) << run.Tail();
    client.reset();
    EXPECT_EQ(run.Stop(), 0) << run.Tail();
    fs::remove(root / "acks");
    fIndexed = root;
    return fIndexed;
  }

  // The stream of writes: ratings, notes, new tags and new groups, on the indexed library.
  TWritePath WritesPath() {
    TWritePath path;
    path.Name = "writes";
    path.Template = IndexedRoot();
    std::vector<std::string> args = {"writes", "", "24"};
    for (const std::string& id : Lines(Sql(path.Template / fLayout.MainDb, "SELECT id FROM fonts ORDER BY id;")))
      args.push_back(id);
    EXPECT_GT(args.size(), 3u) << "the indexed root has no fonts";
    // Rounds start their clients from several threads at once: each call fills in its own copy.
    path.Start = [args](const fs::path& aRoot) {
      std::vector<std::string> own = args;
      own[1] = (aRoot / "acks").string();
      return StartClient(aRoot, std::move(own));
    };
    path.Done = [](const fs::path& aRoot) { return ReadFile(aRoot / "acks").find("# done") != std::string::npos; };
    path.AfterRestart = [this](const fs::path& aRoot, TServiceRun&, TRoundResult& aResult) {
      CheckAcknowledged(aRoot / fLayout.MainDb, ReadFile(aRoot / "acks"), aResult.Findings);
    };
    return path;
  }

  // One round of aPath: killed at aSyncPoint (0: only counted), checked, restarted, checked.
  TRoundResult Round(const TWritePath& aPath, long aSyncPoint, const std::string& aAfter = {}) {
    TRoundResult result;
    result.SyncPoint = aSyncPoint;
    const fs::path root = fRounds / (aPath.Name + "-" + std::to_string(aSyncPoint));
    if (!CopyRoot(aPath.Template, root)) {
      result.Findings.Add("the root could not be copied");
      return result;
    }
    {
      TServiceRun run(root, "killed", aSyncPoint, aAfter);
      if (run.WaitRunning()) {
        std::unique_ptr<TestProcess> client = aPath.Start(root);
        if (!vm::testing::WaitUntil([&] { return run.Ended() || aPath.Done(root); }, std::chrono::seconds(120)))
          result.Findings.Add("the work did not finish:\n" + run.Tail());
        // A point past the work's end may still come while the service stops.
        if (!run.Ended() && run.Stop() != 0 && aSyncPoint == 0) result.Findings.Add("the service did not stop cleanly:\n" + run.Tail());
        client.reset();
      } else if (aSyncPoint == 0) {
        result.Findings.Add("the service did not start:\n" + run.Tail());
      }
    }
    result.SyncLog = ReadFile(root / "syncs.log");
    result.Syncs = static_cast<long>(Lines(result.SyncLog).size());
    result.Killed = result.SyncLog.find(" ACT\n") != std::string::npos;
    CheckDatabases(root, fLayout, "after the kill", result.Findings);
    if (aPath.AfterKill) aPath.AfterKill(root, result);
    {
      TServiceRun run(root, "restarted", std::nullopt);
      if (!run.WaitRunning()) {
        result.Findings.Add("the service does not start again:\n" + run.Tail());
      } else {
        aPath.AfterRestart(root, run, result);
        CheckDatabases(root, fLayout, "after the restart", result.Findings);
      }
      run.Kill();
    }
    if (result.Findings.Empty() && !std::getenv("VELMORA_KEEP_TEST_ROOT")) {
      std::error_code ec;
      fs::remove_all(root, ec);
    }
    return result;
  }

  // The counting run, then a round for every sync point it had, several at a time; every round must
  // find nothing wrong, and its vault must be no larger than the counting run's.
  void EveryPoint(const TWritePath& aPath) {
    const TRoundResult clean = Round(aPath, 0);
    ASSERT_TRUE(clean.Findings.Empty()) << aPath.Name << ", without a kill:\n" << clean.Findings.Text;
    ASSERT_GT(clean.Syncs, 0) << "no sync point was counted";
    std::vector<TRoundResult> results(static_cast<size_t>(clean.Syncs));
    std::atomic<long> next{1};
    const unsigned workers = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u);
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
      threads.emplace_back([&] {
        for (long n = next++; n <= clean.Syncs; n = next++) results[static_cast<size_t>(n - 1)] = Round(aPath, n);
      });
    for (std::thread& t : threads) t.join();
    long killed = 0;
    for (const TRoundResult& r : results) {
      killed += r.Killed ? 1 : 0;
      EXPECT_TRUE(r.Findings.Empty()) << aPath.Name << ", killed at sync point " << r.SyncPoint << " of "
                                      << clean.Syncs << ":\n"
                                      << r.Findings.Text << "the last syncs before it:\n"
                                      << LastSyncs(r.SyncLog);
      if (r.VaultSize > 0 && clean.VaultSize > 0) {
        EXPECT_LE(r.VaultSize, clean.VaultSize) << aPath.Name << ", killed at sync point " << r.SyncPoint
                                                << ": the vault grew by what was archived before the kill";
      }
    }
    std::printf("%s: %ld sync points, the service killed at %ld of them\n", aPath.Name.c_str(), clean.Syncs, killed);
    // The runs do the same work, but the start's background writes vary in number with its timing:
    // most points are reached again.
    EXPECT_GE(killed, clean.Syncs / 2) << aPath.Name;
  }

  // What is left of the library of KilledWithFilesGone after two of its six files were deleted.
  static constexpr size_t kFilesLeft = 4;

  // The library of its own indexed from the installed root, and the service killed between the
  // vault's commit of the batch and the batch's own; then, before the restart, two of the
  // library's files deleted and one changed (other bytes under its name): after the restart no
  // font uses the entries of those three. aAfterRestart adds to the indexing path's checks after
  // the restart; aTemplate, when given, gets a copy of the root as the kill and the changes left it.
  TRoundResult KilledWithFilesGone(std::function<void(const fs::path&, TServiceRun&, TRoundResult&)> aAfterRestart,
                                   const fs::path& aTemplate = {}) {
    // The batches the indexer forms follow its timing: on a loaded machine the kill meant for the
    // commit of the batch can meet an earlier, smaller one; the rounds are then made again.
    for (int attempt = 1;; ++attempt) {
      const std::string suffix = "-" + std::to_string(attempt);
      const fs::path library = vm::testing::TestRoot() / ("changing" + suffix);
      const fs::path request = vm::testing::TestRoot() / ("changing" + suffix + ".request");
      MakeLibrary(library, request);
      TWritePath path = IndexingPath(request);
      path.Name += suffix;
      const TRoundResult clean = Round(path, 0);
      EXPECT_TRUE(clean.Findings.Empty()) << clean.Findings.Text;
      const long point = BatchCommitPoint(clean.SyncLog);
      EXPECT_GT(point, 0) << "no batch commit among the syncs:\n" << clean.SyncLog;
      path = IndexingPath(request, kFilesLeft);
      path.Name += suffix;
      int64_t entries = -1, fonts = -1;
      path.AfterKill = [&](const fs::path& aRoot, TRoundResult&) {
        entries = Number(aRoot / fLayout.VaultDb, "SELECT COUNT(*) FROM entries;");
        fonts = Number(aRoot / fLayout.MainDb, "SELECT COUNT(*) FROM fonts;");
        fs::remove(library / "fonts" / "DejaVuSans.ttf");
        fs::remove(library / "fonts" / "LiberationMono-Regular.ttf");
        e2etest::CopyFile("/usr/share/fonts/opentype/urw-base35/C059-Italic.otf", library / "fonts" / "C059-Bold.otf");
        if (!aTemplate.empty()) {
          EXPECT_TRUE(CopyRoot(aRoot, aTemplate));
        }
      };
      path.AfterRestart = [indexing = path.AfterRestart, aAfterRestart](const fs::path& aRoot, TServiceRun& aRun,
                                                                        TRoundResult& aResult) {
        indexing(aRoot, aRun, aResult);
        if (aAfterRestart) aAfterRestart(aRoot, aRun, aResult);
      };
      if (!aTemplate.empty()) fs::remove_all(aTemplate);
      TRoundResult killed = Round(path, point, "/vault/vault000.vlt");
      if ((entries != static_cast<int64_t>(fGoodFiles) || fonts != 0) && attempt < 3) continue;
      EXPECT_TRUE(killed.Killed);
      EXPECT_EQ(entries, static_cast<int64_t>(fGoodFiles)) << "the vault had not recorded the batch";
      EXPECT_EQ(fonts, 0) << "the batch's fonts were recorded";
      return killed;
    }
  }

  TLayout fLayout;
  fs::path fRounds;
  fs::path fIndexed;
  fs::path fInstalled;
  fs::path fLibrary;
  fs::path fAddRequest;
  size_t fGoodFiles = 0;
};

TEST_F(CrashPoints, IndexingALibrary) { EveryPoint(IndexingPath()); }

TEST_F(CrashPoints, AStreamOfUserDataWrites) { EveryPoint(WritesPath()); }

// A death after the vault recorded the batch's entries and before the batch's fonts were: after
// the restart the same files take their entries again, so that none is left unused and the
// vault is as large as after a run without the death.
TEST_F(CrashPoints, ADeathBetweenTheVaultsCommitAndTheBatchsLeavesNoCopyBehind) {
  TWritePath path = IndexingPath();
  const TRoundResult clean = Round(path, 0);
  ASSERT_TRUE(clean.Findings.Empty()) << clean.Findings.Text;
  const long point = BatchCommitPoint(clean.SyncLog);
  ASSERT_GT(point, 0) << "no batch commit among the syncs:\n" << clean.SyncLog;
  int64_t entries = -1, fonts = -1;
  path.AfterKill = [&](const fs::path& aRoot, TRoundResult&) {
    entries = Number(aRoot / fLayout.VaultDb, "SELECT COUNT(*) FROM entries;");
    fonts = Number(aRoot / fLayout.MainDb, "SELECT COUNT(*) FROM fonts;");
  };
  const TRoundResult killed = Round(path, point, "/vault/vault000.vlt");
  ASSERT_TRUE(killed.Killed);
  EXPECT_EQ(entries, static_cast<int64_t>(fGoodFiles)) << "the vault had not recorded the batch";
  EXPECT_EQ(fonts, 0) << "the batch's fonts were recorded";
  EXPECT_TRUE(killed.Findings.Empty()) << killed.Findings.Text;
  EXPECT_EQ(killed.VaultSize, clean.VaultSize);
}

// Entries whose files are not indexed again after the restart (deleted, or changed: the new bytes
// are archived anew) are used by no font; once the restarted service's indexing cycle is complete
// they are gone, and so is the storage of their data: the archives take what the entries that
// stay need.
TEST_F(CrashPoints, EntriesOfFilesDeletedOrChangedBeforeTheRestartAreReclaimed) {
  int64_t unused = -1, storage = -1, needed = -1;
  const TRoundResult killed = KilledWithFilesGone([&](const fs::path& aRoot, TServiceRun&, TRoundResult&) {
    unused = UnusedEntries(aRoot, fLayout);
    storage = VaultStorage(aRoot, fLayout);
    // The data of the files of the entries that fonts use, the metadata record, and at most the
    // first and last page of each file that stays or went (the three that went have a file each).
    needed = Number(aRoot / fLayout.MainDb,
                    "ATTACH " + vm::testing::ShellQuote((aRoot / fLayout.VaultDb).string()) +
                        " AS v; SELECT SUM(f.file_size) + 4096 + (COUNT(*) + 3) * 8192 FROM v.entries e JOIN v.files f "
                        "ON f.id >= e.startindex AND f.id < e.startindex + e.numfiles WHERE e.id IN (SELECT vault_id "
                        "FROM fonts);");
  });
  EXPECT_TRUE(killed.Findings.Empty()) << killed.Findings.Text;
  EXPECT_EQ(unused, 0);
  EXPECT_GT(needed, 0);
  EXPECT_LE(storage, needed) << "the archives keep the storage of entries no font uses";
}

// The restart that reclaims those entries, killed at each of its syncs: every database passes its
// check, every font's entry is whole, and once the next start has reclaimed them no unused entry
// is left.
TEST_F(CrashPoints, AKillWhileUnusedEntriesAreReclaimed) {
  const fs::path orphaned = vm::testing::TestRoot() / "orphaned";
  const TRoundResult killed = KilledWithFilesGone(nullptr, orphaned);
  ASSERT_TRUE(killed.Findings.Empty()) << killed.Findings.Text;
  ASSERT_GT(UnusedEntries(orphaned, fLayout), 0) << "the kill left no unused entry";
  TWritePath path = IndexingPath({}, kFilesLeft);
  path.Name = "reclaiming";
  path.Template = orphaned;
  path.Start = [](const fs::path&) { return std::unique_ptr<TestProcess>(); };
  path.Done = [this](const fs::path& aRoot) { return LibraryIdle(aRoot) && UnusedEntries(aRoot, fLayout) == 0; };
  EveryPoint(path);
}

// ---------------------------------------------------------------------------------------------
// Restoring a backup through the real configuration utility

#ifdef VELMORA_DALEWRIGHT

std::string AnswerDalewright(apptest::TTyparaDriver& aDalewright, const std::function<bool()>& aStopped);

// On Dalewright's backup page: presses aButton ("btnCreateBackup" or "btnRestoreBackup"), chooses
// aFolder in the folder dialog and answers the question with Yes. The text of the message that
// ends it (its OK pressed), empty when the program ended or aStopped() held first, or "! " and
// what went wrong when the steps could not be taken.
std::string BackupOrRestore(apptest::TTyparaDriver& aDalewright, const std::string& aButton, const fs::path& aFolder,
                            const std::function<bool()>& aStopped = [] { return false; }) {
  if (std::string failed = aDalewright.SetValue("PageControl1", 1, "MainForm"); !failed.empty()) return "! " + failed;
  const bool enabled = aDalewright.WaitUntil([&] {
    const auto state = aDalewright.State(aButton, "MainForm");
    return (state && state->Enabled()) || !aDalewright.Running();
  });
  if (!enabled || !aDalewright.Running()) {
    const auto status = aDalewright.State("lblSvcStatus", "MainForm");
    return "! " + aButton + " is not enabled; the status reads " + (status ? status->Text() : "nothing");
  }
  if (std::string failed = aDalewright.PressButton(aButton, "MainForm"); !failed.empty()) return "! " + failed;
  if (!aDalewright.WaitForWindow("SelectFolderDialog")) return "! no folder dialog";
  if (std::string failed =
          aDalewright.SetValue("fileNameEdit", QString::fromStdString(aFolder.string()), "SelectFolderDialog");
      !failed.empty())
    return "! " + failed;
  if (std::string failed = aDalewright.PressButton("Choose", "SelectFolderDialog"); !failed.empty()) return "! " + failed;
  return AnswerDalewright(aDalewright, aStopped);
}

// Answers Dalewright's questions with Yes until a message with OK ends the work: its text (OK
// pressed), or empty when the program ended or aStopped() held first.
std::string AnswerDalewright(apptest::TTyparaDriver& aDalewright, const std::function<bool()>& aStopped) {
  std::string message;
  aDalewright.WaitUntil([&] {
    if (!aDalewright.Running() || aStopped()) return true;
    for (const apptest::TWindowInfo& w : aDalewright.Windows()) {
      if (!w.Modal || w.Name == "MainForm") continue;
      if (w.Button("Yes")) {
        aDalewright.PressButton("Yes", std::to_string(w.Id));
      } else if (w.Button("OK")) {
        message = w.AllText();
        aDalewright.PressButton("OK", std::to_string(w.Id));
        return true;
      }
    }
    return false;
  });
  return message;
}

apptest::TTyparaDriverOptions DalewrightOptions(std::vector<std::string> aEnvironment = {}) {
  apptest::TTyparaDriverOptions options;
  options.Typara = VELMORA_DALEWRIGHT;
  options.Kerndale = servicetest::KerndaleProgram();
  options.StartService = false;
  options.Environment = std::move(aEnvironment);
  options.Timeout = std::chrono::milliseconds(60000);
  return options;
}

// The service's folders of the test's root (what a restore replaces) copied to or from aOther.
bool CopyServiceFolders(const fs::path& aFrom, const fs::path& aTo) {
  for (const char* part : {"var", "etc"}) {
    std::error_code ec;
    fs::remove_all(aTo / part, ec);
    if (!CopyRoot(aFrom / part, aTo / part)) return false;
  }
  return true;
}

// The note of the marked font, which tells the backup's set ("backup") from the live one ("live").
constexpr const char* kMarkSql = "SELECT comment FROM fonts_userdata WHERE font_id = (SELECT MIN(id) FROM fonts);";

// One round of a restore, run by the parent test in a process of its own (the configuration
// utility and its driver use the test's root): VELMORA_RESTORE_ROUND is "N kill" or "N stop",
// VELMORA_RESTORE_FROM the root to start from, VELMORA_RESTORE_BACKUP the backup. With "stop" the
// utility is stopped at sync point N, the service started, a note written, and the utility let go.
TEST(CrashPointsOfARestore, OneRound) {
  const TLayout layout = TLayout::OfTheTestRoot();
  const char* round = std::getenv("VELMORA_RESTORE_ROUND");
  if (!round) GTEST_SKIP() << "run by RestoringABackup";
  const long point = std::atol(round);
  const bool stop = std::string(round).find("stop") != std::string::npos;
  const fs::path root = vm::testing::TestRoot();
  const fs::path backup = std::getenv("VELMORA_RESTORE_BACKUP");
  ASSERT_TRUE(CopyServiceFolders(std::getenv("VELMORA_RESTORE_FROM"), root));
  const fs::path syncs = root / "syncs.log";
  const std::vector<std::string> environment =
      vm::testing::SyncPointsEnvironment({VELMORA_SYNCPOINTS, "dalewright", syncs, point, stop});
  auto stopped = [&] { return ReadFile(syncs).find(" ACT\n") != std::string::npos; };
  std::string acks;
  {
    apptest::TTyparaDriver dalewright(DalewrightOptions(environment));
    ASSERT_EQ(dalewright.Start(), "") << dalewright.Describe();
    ASSERT_TRUE(dalewright.WaitForMainWindow()) << dalewright.Describe();
    const std::string message = BackupOrRestore(dalewright, "btnRestoreBackup", backup, stopped);
    if (point == 0) {
      EXPECT_NE(message.find("Backup successfully restored."), std::string::npos) << message;
    }
    if (stop && stopped()) {
      // The service started while Dalewright is held. From the first staged copy to the end of
      // the swap it refuses with the reason; before (Dalewright held while it writes its settings,
      // holding the registry's lock) it may start, and whatever it acknowledges must stay.
      const bool inRestore =
          ReadFile(syncs).find("/" + std::string(kRestoreStagingFolderName) + "/") != std::string::npos;
      TServiceRun service(root, "during", std::nullopt);
      if (inRestore) {
        EXPECT_FALSE(service.WaitRunning()) << "a service started during the restore runs:\n" << service.Tail();
        EXPECT_NE(service.Log().find(FolderWorkInfo(TFolderWork::Restore).StartRefusal), std::string::npos)
            << "a service started during the restore does not say why it ends:\n" << service.Tail();
      } else if (service.WaitRunning(10)) {
        auto client = StartClient(root, {"writes", (root / "acks").string(), "1",
                                         Sql(root / layout.MainDb, "SELECT MIN(id) FROM fonts;").substr(0, 8)});
        vm::testing::WaitUntil([&] { return ReadFile(root / "acks").find("# ") != std::string::npos; },
                               std::chrono::seconds(30));
      }
      vm::testing::SendSignal(dalewright.Pid(), vm::testing::TestSignal::Continue);
      const std::string end = AnswerDalewright(dalewright, [] { return false; });
      EXPECT_NE(end, "") << dalewright.Describe();
      service.Stop();
    }
  }
  std::printf("syncs %zu\n", Lines(ReadFile(syncs)).size());
  TFindings findings;
  CheckDatabases(root, layout, "after the restore", findings);
  // The service alone, as at the next boot: it starts on one whole set, or, when the restore was
  // killed once its swap had begun, refuses with the reason until Dalewright, started again, has
  // finished it; then it runs on the backup's set.
  bool finished = false;
  for (const char* run : {"alone", "after-finish"}) {
    TServiceRun service(root, run, std::nullopt);
    if (service.WaitRunning()) {
      const std::string mark = Sql(root / layout.MainDb, kMarkSql);
      if (finished ? mark != "backup\n" : mark != "backup\n" && mark != "live\n" && mark.rfind("n1\n", 0) != 0)
        findings.Add(std::string(run) + ": the database is not the " +
                     (finished ? "backup's" : "backup's nor the live one") + ": " + mark);
      CheckVault(root, layout, findings);
      CheckAcknowledged(root / layout.MainDb, ReadFile(root / "acks"), findings);
      service.Kill();
      break;
    }
    service.Kill();
    if (finished || point == 0 || stop || service.Log().find(kInterruptedRestoreText) == std::string::npos) {
      findings.Add(std::string("the service does not start after the restore (") + run + "):\n" + service.Tail());
      break;
    }
    apptest::TTyparaDriver dalewright(DalewrightOptions());
    if (dalewright.Start() != "" || !dalewright.WaitForMainWindow()) {
      findings.Add("Dalewright does not start again:\n" + dalewright.Describe());
      break;
    }
    const std::string message = AnswerDalewright(dalewright, [] { return false; });
    if (message.find("A restore of a backup was interrupted; it has now been finished.") == std::string::npos)
      findings.Add("Dalewright, started again, did not finish the restore: \"" + message + "\"");
    finished = true;
    std::printf("finished when Dalewright started again\n");
    CheckDatabases(root, layout, "after the restore was finished", findings);
  }
  EXPECT_TRUE(findings.Empty()) << "restore, " << round << ":\n" << findings.Text << LastSyncs(ReadFile(syncs));
}

// The backup of the indexed library, then the live set changed; then a restore of the backup
// through Dalewright, once counted and once for every sync point of it, killed there or stopped
// there while the service is started.
TEST_F(CrashPoints, RestoringABackup) {
  const fs::path root = vm::testing::TestRoot();
  ASSERT_TRUE(CopyServiceFolders(IndexedRoot(), root));
  const fs::path main = root / fLayout.MainDb;
  Sql(main, "INSERT OR REPLACE INTO fonts_userdata (font_id, comment) VALUES ((SELECT MIN(id) FROM fonts), 'backup');");
  ASSERT_EQ(Sql(main, kMarkSql), "backup\n");
  const fs::path backup = root / "backup";
  fs::create_directories(backup);
  {
    apptest::TTyparaDriver dalewright(DalewrightOptions());
    ASSERT_EQ(dalewright.Start(), "") << dalewright.Describe();
    ASSERT_TRUE(dalewright.WaitForMainWindow()) << dalewright.Describe();
    const std::string message = BackupOrRestore(dalewright, "btnCreateBackup", backup);
    ASSERT_NE(message.find("Backup successfully created."), std::string::npos) << message << "\n" << dalewright.Describe();
  }
  // The backup is a folder of its own in the one chosen.
  fs::path backupSet;
  for (const auto& e : fs::directory_iterator(backup)) backupSet = e.path();
  ASSERT_TRUE(fs::exists(backupSet / "backup.manifest")) << backupSet;
  Sql(main, "UPDATE fonts_userdata SET comment = 'live' WHERE comment = 'backup';");
  const fs::path from = root / "live";
  ASSERT_TRUE(CopyServiceFolders(root, from));

  auto runRound = [&](long aPoint, const char* aMode) {
    TestProcess::Options o;
    o.environment = {"VELMORA_RESTORE_ROUND=" + std::to_string(aPoint) + " " + aMode,
                     "VELMORA_RESTORE_FROM=" + from.string(), "VELMORA_RESTORE_BACKUP=" + backupSet.string()};
    o.errorFile = "/dev/null";
    TestProcess p({(vm::testing::TestProgramDir() / "service_crashpoints_e2e_test").string(),
                   "--gtest_filter=CrashPointsOfARestore.OneRound"},
                  o);
    std::string out = p.ReadRest();
    const int status = p.Wait();
    return std::make_pair(status, out);
  };
  const auto [status, out] = runRound(0, "kill");
  ASSERT_EQ(status, 0) << out;
  const size_t at = out.find("syncs ");
  ASSERT_NE(at, std::string::npos) << out;
  const long syncs = std::atol(out.c_str() + at + 6);
  ASSERT_GT(syncs, 0) << "the restore made no sync";
  std::vector<std::pair<long, const char*>> rounds;
  for (long n = 1; n <= syncs; ++n)
    for (const char* mode : {"kill", "stop"}) rounds.emplace_back(n, mode);
  std::vector<std::string> failures(rounds.size());
  std::atomic<size_t> next{0};
  std::atomic<long> finishedAgain{0};
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u); ++w)
    threads.emplace_back([&] {
      for (size_t i = next++; i < rounds.size(); i = next++) {
        const auto [s, o] = runRound(rounds[i].first, rounds[i].second);
        if (s != 0) failures[i] = o;
        if (o.find("finished when Dalewright started again") != std::string::npos) ++finishedAgain;
      }
    });
  for (std::thread& t : threads) t.join();
  std::printf("restore: %ld sync points, %ld restores finished when Dalewright started again\n", syncs,
              finishedAgain.load());
  // The kills between the commit and the end of the swap leave a restore for Dalewright to finish.
  EXPECT_GT(finishedAgain.load(), 0);
  for (size_t i = 0; i < rounds.size(); ++i)
    EXPECT_EQ(failures[i], "") << "restore, " << rounds[i].second << " at sync point " << rounds[i].first;
}

#endif

}  // namespace
}  // namespace vm
