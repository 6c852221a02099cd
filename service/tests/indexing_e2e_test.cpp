// The indexing road end to end: the real service program on the test's root, a client on the real
// command pipe that registers for notifications and adds a scratch copy of real font folders as a
// kept-in-sync library with LIBM "ADD "; the fonts found, analysed and stored are checked against
// fontTools, the bad files against their error codes, the library's groups against its folder
// tree, and the cycle report against the run; refreshes follow deleted and changed files. A second
// test kills the service in the middle of indexing and restarts it, checks the vault's archives
// with `unzip -t` and a file extracted from them with `cmp`, and restarts with the re-index mark.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/threading/mrewsync.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/payloads/cyclemanager.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/groupmanager.h"
#include "common/vmkdsapi/payloads/librarymanager.h"
#include "common/vmkdsapi/status.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"
#include "service/db/virtualset.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/resourcemanager.h"
#include "service/kerndale/resourcevault.h"
#include "service/tests/dbtesthelpers.h"
#include "service/tests/e2etesting.h"
#include "service/tests/nestedset.h"
#include "service/tests/pipeclient.h"
#include "service/tests/servicetesting.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using servicetest::TForegroundService;

using e2etest::TLibraryClient;

using e2etest::Bytes;
using e2etest::SourceDir;

class IndexingE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(e2etest::InstallService());
    fLib = vm::testing::TestRoot() / "Library Fonts";
    MakeLibrary();
  }

  void Copy(const fs::path& aFrom, const fs::path& aTo) { e2etest::CopyFile(aFrom, aTo); }

  void MakeLibrary() {
    const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";
    for (const char* f : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif-Italic.ttf"}) Copy(dejavu / f, fLib / "dejavu" / f);
    for (const char* f : {"LiberationSans-Regular.ttf", "LiberationMono-BoldItalic.ttf"})
      Copy(fs::path("/usr/share/fonts/truetype/liberation") / f, fLib / "liberation" / f);
    for (const char* f : {"C059-Bold.otf", "NimbusSans-Italic.otf"})
      Copy(fs::path("/usr/share/fonts/opentype/urw-base35") / f, fLib / "urw" / "otf" / f);
    const fs::path type1 = fLib / "urw" / "type1";
    fs::create_directories(type1);
    ASSERT_EQ(e2etest::MakePfm("NimbusSans-Regular", type1 / "NIMBUSSANS.PFM", type1 / "nimbussans.pfb"), 0);
    Copy("/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc", fLib / "collection" / "NotoSerifCJK-Regular.ttc");
    const fs::path bad = fLib / "bad";
    fs::create_directories(bad);
    { std::ofstream(bad / "notes.ttf") << "These are notes, not a font.\n"; }
    { std::ofstream(bad / "empty.ttf"); }
    {
      std::ifstream in(dejavu / "DejaVuSansMono.ttf", std::ios::binary);
      std::string head(4096, '\0');
      in.read(head.data(), static_cast<std::streamsize>(head.size()));
      std::ofstream(bad / "truncated.ttf", std::ios::binary) << head;
    }
  }

  // The sqlite3 program on the main database, waiting for the service's locks.
  std::string Sql(const std::string& aSQL) { return e2etest::MainSql(aSQL); }

  // The library row of "ADD " in transfer form.
  std::string LibraryRow(uint32_t aFlags) { return e2etest::LibraryRow(fLib, aFlags); }

  // Waits until the library has finished a refresh that began after cycle aAfterCycle.
  bool WaitIdle(int aAfterCycle) { return e2etest::WaitLibraryIdle(aAfterCycle); }
  int CycleId() { return std::atoi(Sql("SELECT cycleid FROM library;").c_str()); }

  fs::path fLib;
};

TEST_F(IndexingE2ETest, AddsALibraryAndKeepsItInSync) {
  TForegroundService service("indexing");
  ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(service));
  TLibraryClient client;
  ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady)) << service.Log();
  client.Notifier->Request("REGN");

  // ADD: answered with the list holding the new library.
  client.Library->Request("ADD ", WriteEnvelope(7, LibraryRow(0x0003), false));
  TVMKDSCommandRef list = client.Library->Next();
  ASSERT_TRUE(list) << service.Log();
  EXPECT_EQ(list->CommandSig(), MakeSignature("LIST"));
  TRequestEnvelope envelope;
  const std::string listBytes = Bytes(*list);
  ASSERT_TRUE(ReadEnvelope(listBytes, envelope));
  EXPECT_EQ(envelope.RequestId, 7);
  TVirtualResultSet rows;
  ASSERT_TRUE(rows.DeSerialize(envelope.Data));
  ASSERT_EQ(rows.NumRows(), 1);
  TDBRow* row = nullptr;
  ASSERT_TRUE(rows.FetchRow(row));
  EXPECT_EQ(row->FieldByIndex(1)->AsWideString(), fLib.string() + "/");
  EXPECT_EQ(row->FieldByIndex(2)->AsInteger() & 0x02FF, 0x0203);  // pending refresh shows as running

  ASSERT_TRUE(WaitIdle(0)) << Sql("SELECT * FROM library;") << service.Log();

  // The client heard of the library manager and of the groups.
  std::set<std::string> heard;
  while (TVMKDSCommandRef note = client.Notifier->Next(2000)) {
    const uint32_t sig = note->CommandSig();
    heard.insert(std::string(reinterpret_cast<const char*>(&sig), 4));
  }
  EXPECT_TRUE(heard.count("LMCH")) << service.Log();
  EXPECT_TRUE(heard.count("GCHG"));

  // One fonts_data row per face, agreeing with fontTools.
  std::vector<std::string> sfnt;
  for (const auto& e : fs::recursive_directory_iterator(fLib)) {
    const std::string ext = e.path().extension().string();
    if ((ext == ".ttf" || ext == ".otf" || ext == ".ttc") && e.path().parent_path().filename() != "bad")
      sfnt.push_back(e.path().string());
  }
  std::string args;
  for (const auto& f : sfnt) args += " " + vm::testing::ShellQuote(f);
  int status = -1;
  const std::string oracle = vm::testing::RunCommand(
      "/usr/bin/python3 " + vm::testing::ShellQuote(SourceDir() + "/service/tests/fixtures/faces_oracle.py") + args + " | sort",
      &status);
  ASSERT_EQ(status, 0) << oracle;
  const std::string stored = Sql(
      "SELECT r.file_name || r.file_extension, d.file_index, d.fullfontname, d.postscriptname, d.weight, CASE WHEN d.italic IN ('Y', 1, '1') THEN 1 ELSE 0 "
      "END FROM fonts_data d JOIN fonts f ON f.id = d.font_id JOIN resources r ON r.collection_id = f.collection_id AND "
      "r.parent_id = -1 WHERE lower(r.file_extension) NOT IN ('.pfm', '.pfb') ORDER BY 1, 2;");
  std::string sortedStored;
  {
    std::vector<std::string> lines;
    std::istringstream in(stored);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    for (const auto& l : lines) sortedStored += l + "\n";
  }
  EXPECT_EQ(sortedStored, oracle);
  // The Type 1 pair is one font.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM fonts_data d JOIN fonts f ON f.id = d.font_id JOIN resources r ON "
                "r.collection_id = f.collection_id WHERE upper(r.file_name) = 'NIMBUSSANS' AND r.parent_id = -1;"),
            "1\n");

  // The bad files with their codes: not a font, empty, broken; all listed as available errors,
  // however long after their folder was completed the indexer wrote them.
  const std::string errors = Sql("SELECT file_name || file_extension, error_code FROM resources_error ORDER BY 1;");
  EXPECT_NE(errors.find("empty.ttf|2"), std::string::npos) << errors;
  EXPECT_NE(errors.find("notes.ttf|"), std::string::npos) << errors;
  EXPECT_NE(errors.find("truncated.ttf|"), std::string::npos) << errors;
  const std::string errorsAvailable = "SELECT file_name || file_extension, available FROM resources_error ORDER BY 1;";
  const std::string errorStamps =
      "SELECT e.file_name, e.available, e.touched, p.touched, p.flags_1, p.flags_2 FROM resources_error e JOIN "
      "resource_paths p ON p.id = e.file_path_id ORDER BY 1;";
  EXPECT_EQ(Sql(errorsAvailable), "empty.ttf|Y\nnotes.ttf|Y\ntruncated.ttf|Y\n") << Sql(errorStamps);

  // The groups mirror the folder tree: one group per folder, each under its parent folder's group.
  auto conn = TMainDBMgr::NewConnection("check");
  EXPECT_EQ(nestedset::Violations(*conn), "");
  const std::string root = Sql("SELECT group_id FROM library;");
  ASSERT_NE(root, "\n");
  const std::string groupCount =
      Sql("SELECT COUNT(*) FROM groups g, groups r WHERE r.id = " + root.substr(0, root.size() - 1) +
          " AND g.tree_l BETWEEN r.tree_l AND r.tree_r;");
  const std::string folderCount = Sql(
      "SELECT COUNT(*) FROM resource_paths p, resource_paths l, library e WHERE l.id = e.resource_paths_id AND "
      "p.tree_l BETWEEN l.tree_l AND l.tree_r AND p.available = 'Y';");
  EXPECT_EQ(groupCount, folderCount);
  EXPECT_EQ(folderCount, "8\n");  // the library, dejavu, liberation, urw, urw/otf, urw/type1, collection, bad
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM groups g JOIN groups pg ON pg.id = g.parent_id JOIN resource_paths p ON p.id = "
                "g.resource_paths_id JOIN resource_paths pp ON pp.id = pg.resource_paths_id WHERE p.parent_id <> pp.id;"),
            "0\n");
  EXPECT_EQ(Sql("SELECT g.name FROM groups g JOIN library l ON l.group_id = g.id;"), "Library Fonts\n");

  // CINF: the cycle report with the locator, pre-indexer and indexer figures.
  client.Cycle->Request("CINF", WritePayload(TCycleInfoRequestPayload{11}));
  TVMKDSCommandRef info = client.Cycle->Next();
  ASSERT_TRUE(info);
  TCycleInfoReadyPayload report;
  ASSERT_TRUE(ReadPayload(Bytes(*info), report));
  EXPECT_EQ(report.RequestId, 11);
  for (const char* section : {"[locator]", "[preindexer]", "[indexer]"})
    EXPECT_NE(report.Report.find(section), std::string::npos) << report.Report;

  // A second refresh adds no rows, and finds again the unchanged files that failed to index even
  // where their rows had been marked unavailable: they are listed again.
  const std::string counts = "SELECT (SELECT COUNT(*) FROM fonts_data), (SELECT COUNT(*) FROM resources), "
                             "(SELECT COUNT(*) FROM resources_error), (SELECT COUNT(*) FROM groups);";
  const std::string before = Sql(counts);
  Sql("UPDATE resources_error SET available = 'N', touched = 0 WHERE file_name = 'truncated';");
  int cycle = CycleId();
  client.Library->Request("REFR", WritePayload(TLibraryEntryPayload{8, 4, -1}));
  ASSERT_TRUE(client.Library->Next());
  ASSERT_TRUE(WaitIdle(cycle)) << service.Log();
  EXPECT_EQ(Sql(counts), before);

  EXPECT_EQ(Sql(errorsAvailable), "empty.ttf|Y\nnotes.ttf|Y\ntruncated.ttf|Y\n") << Sql(errorStamps);

  // A deleted file: its resource becomes unavailable and its font leaves the folder's group. A
  // deleted file that had failed to index stops being listed as an available error; the others stay.
  fs::remove(fLib / "liberation" / "LiberationMono-BoldItalic.ttf");
  fs::remove(fLib / "bad" / "notes.ttf");
  cycle = CycleId();
  client.Library->Request("REFR", WritePayload(TLibraryEntryPayload{9, 4, -1}));
  ASSERT_TRUE(client.Library->Next());
  ASSERT_TRUE(WaitIdle(cycle)) << service.Log();
  EXPECT_EQ(Sql("SELECT available FROM resources WHERE file_name = 'LiberationMono-BoldItalic';"), "N\n")
      << Sql("SELECT r.file_name, r.touched, p.touched, p.flags_1, p.flags_2 FROM resources r JOIN resource_paths p ON "
             "p.id = r.file_path_id;")
      << service.Log();
  EXPECT_EQ(Sql("SELECT available FROM resources WHERE file_name = 'LiberationSans-Regular';"), "Y\n");
  EXPECT_EQ(Sql(errorsAvailable), "empty.ttf|Y\nnotes.ttf|N\ntruncated.ttf|Y\n") << Sql(errorStamps);

  // A changed file is indexed again: a new font row for its new contents.
  Copy("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", fLib / "dejavu" / "DejaVuSans.ttf");
  cycle = CycleId();
  client.Library->Request("REFR", WritePayload(TLibraryEntryPayload{10, 4, -1}));
  ASSERT_TRUE(client.Library->Next());
  ASSERT_TRUE(WaitIdle(cycle)) << service.Log();
  EXPECT_NE(Sql("SELECT COUNT(*) FROM fonts_data WHERE postscriptname = 'DejaVuSansMono';"), "0\n") << service.Log();
  EXPECT_EQ(nestedset::Violations(*conn), "");
  conn->Disconnect();
}

// Removing a library while it is being indexed stops its scan: the files that the locator had
// handed on already are dropped by the grabber and the indexer instead of being indexed, the cycle
// ends with totals that add up, and a library added afterwards under the same folder is indexed whole.
TEST_F(IndexingE2ETest, RemovingALibraryBeingIndexedStopsItsScan) {
  const fs::path font = "/usr/share/fonts/truetype/noto/NotoSansWancho-Regular.ttf";
  if (!fs::exists(font)) GTEST_SKIP() << font << " is not installed";
  // Many small distinct files (each copy gets bytes of its own at its end), so that the scan lasts.
  const fs::path big = vm::testing::TestRoot() / "big";
  const std::string bytes = vm::testing::ReadWholeFile(font);
  constexpr int kFiles = 1500;
  for (int i = 0; i < kFiles; ++i) {
    const fs::path file = big / std::to_string(i % 30) / ("copy" + std::to_string(i) + ".ttf");
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes << "copy " << i;
  }
  TForegroundService service("indexing");
  ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(service));
  TLibraryClient client;
  ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady)) << service.Log();
  const auto cycleReport = [&](int aRequest) {
    client.Cycle->Request("CINF", WritePayload(TCycleInfoRequestPayload{aRequest}));
    TCycleInfoReadyPayload report;
    const TVMKDSCommandRef info = client.Cycle->Next();
    if (!info || !ReadPayload(Bytes(*info), report)) return std::string();
    return report.Report;
  };
  const auto fonts = [&] { return std::atoi(Sql("SELECT COUNT(*) FROM fonts_data;").c_str()); };
  const auto value = [](const std::string& aReport, const std::string& aKey) {
    const size_t at = aReport.find("\n" + aKey + "=");
    return at == std::string::npos ? -1 : std::atoi(aReport.c_str() + at + aKey.size() + 2);
  };
  int request = 20;
  std::string report;

  client.Library->Request("ADD ", WriteEnvelope(7, e2etest::LibraryRow(big, 0x0003), false));
  ASSERT_TRUE(client.Library->Next()) << service.Log();
  const std::string id = Sql("SELECT id FROM library;");
  ASSERT_NE(id, "\n");
  // The indexer has begun: remove the library.
  ASSERT_TRUE(vm::testing::WaitUntil([&] {
    report = cycleReport(++request);
    return value(report, "cycledone") > 0;
  })) << report << service.Log();
  client.Library->Request("DEL ", WritePayload(TLibraryEntryPayload{8, 4, std::atoi(id.c_str())}));
  ASSERT_TRUE(client.Library->Next()) << service.Log();
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM library;"), "0\n");
  ASSERT_TRUE(vm::testing::WaitUntil([&] {
    report = cycleReport(++request);
    return report.find("cycleactive=0") != std::string::npos;
  })) << report << service.Log();
  const int indexed = fonts();
  EXPECT_LT(indexed, kFiles) << "the scan went on after the library was removed";
  // What the cycle counted adds up: every file found was indexed, known or dropped.
  EXPECT_EQ(value(report, "cycletotal"), value(report, "cycledone")) << report;

  // The same folder added again is indexed whole: the abort of the old entry does not reach it.
  client.Library->Request("ADD ", WriteEnvelope(9, e2etest::LibraryRow(big, 0x0003), false));
  ASSERT_TRUE(client.Library->Next()) << service.Log();
  ASSERT_TRUE(WaitIdle(0)) << Sql("SELECT * FROM library;") << service.Log();
  EXPECT_EQ(fonts(), kFiles);
}

// Library paths are checked before anything is stored: paths no provider should walk are refused
// with their reason, a folder that is a library already is refused however it is written, and a
// local folder is stored absolute and normalised, a network path as given.
TEST_F(IndexingE2ETest, LibraryPathsAreCheckedBeforeTheyAreStored) {
  TForegroundService service("paths");
  ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(service));
  TLibraryClient client;
  ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady)) << service.Log();
  const fs::path other = vm::testing::TestRoot() / "Other Fonts";
  fs::create_directories(other / "sub");
  client.Library->Request("ADD ", WriteEnvelope(1, e2etest::LibraryRow(other / "sub" / ".." / ".", 0x0002), false));
  ASSERT_TRUE(client.Library->Next()) << service.Log();
  client.Library->Request("ADD ", WriteEnvelope(2, e2etest::LibraryRow("//server/share/Fonts", 0x0006), false));
  ASSERT_TRUE(client.Library->Next()) << service.Log();
  const std::string stored = other.string() + "/\n//server/share/Fonts/\n";
  ASSERT_EQ(Sql("SELECT path FROM library ORDER BY id;"), stored);
  const int32_t firstId = std::atoi(Sql("SELECT MIN(id) FROM library;").c_str());

  struct Case {
    const char* Command;
    std::string Path;
    const char* Refusal;
  } cases[] = {
      {"ADD ", "", "an empty path is refused"},
      {"ADD ", "   ", "an empty path is refused"},
      {"ADD ", "relative/fonts", "is not absolute"},
      {"ADD ", "C:\\Fonts", "is not absolute"},
      {"ADD ", "/proc", "virtual file system"},
      {"ADD ", "/proc/self/", "virtual file system"},
      {"ADD ", "/sys/kernel", "virtual file system"},
      {"ADD ", "/dev", "virtual file system"},
      {"ADD ", other.string(), "is already library"},
      {"ADD ", other.string() + "//", "is already library"},
      {"ADD ", (other / ".." / other.filename()).string(), "is already library"},
      {"ADD ", "//SERVER/share/Fonts/", "is already library"},
      {"ADD ", fLib.string() + std::string(1, '\0') + "/more", "NUL character"},
      {"MOD ", "/proc", "virtual file system"},
      {"MOD ", "//server/share/Fonts", "is already library"},
  };
  for (const Case& c : cases) {
    const size_t seen = servicetest::Occurrences(service.Log(), c.Refusal);
    // MOD changes the first library.
    const int32_t id = c.Command[0] == 'M' ? firstId : 0;
    client.Library->Request(c.Command, WriteEnvelope(3, e2etest::LibraryRow(c.Path, 0x0002, id), false));
    EXPECT_TRUE(service.WaitForAnotherLog(c.Refusal, seen, 30)) << c.Command << "\"" << c.Path << "\"\n" << service.Log();
  }
  EXPECT_EQ(Sql("SELECT path FROM library ORDER BY id;"), stored);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM resource_paths WHERE path LIKE '/proc%' OR path LIKE '/sys%' OR path LIKE '/dev%';"),
            "0\n");
}

// Debian's fonts as Debian ships them: the colour emoji font (bitmap glyphs only, a full-repertoire
// character map) and Type 1 fonts as outline files with Adobe metrics beside them (".t1" or ".pfb"
// with ".afm", no ".pfm"), indexed by the real service; an outline without any metrics file is
// listed as an invalid resource that says what is missing. The names, styles and glyph counts are
// checked against fontTools.
class IndexingE2EDebianFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(e2etest::InstallService());
    fLib = vm::testing::TestRoot() / "Debian Fonts";
    e2etest::CopyFile("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", fLib / "emoji" / "NotoColorEmoji.ttf");
    const fs::path urw = "/usr/share/fonts/type1/urw-base35";
    for (const char* stem : {"NimbusSans-Regular", "NimbusSans-Bold", "NimbusSans-Italic"}) {
      fType1.push_back((urw / (std::string(stem) + ".t1")).string());
      for (const char* ext : {".t1", ".afm"}) e2etest::CopyFile(urw / (stem + std::string(ext)), fLib / "type1" / (stem + std::string(ext)));
    }
    // A segmented outline from the X11 folder with the metrics of the same font beside it.
    fType1.push_back("/usr/share/fonts/X11/Type1/P052-Roman.pfb");
    e2etest::CopyFile(fType1.back(), fLib / "type1" / "P052-Roman.pfb");
    e2etest::CopyFile(urw / "P052-Roman.afm", fLib / "type1" / "P052-Roman.afm");
    // An outline alone.
    e2etest::CopyFile("/usr/share/fonts/X11/Type1/C059-Roman.pfb", fLib / "alone" / "C059-Roman.pfb");
  }

  fs::path fLib;
  std::vector<std::string> fType1;
};

TEST_F(IndexingE2EDebianFonts, ColourEmojiAndAdobeMetricsType1AreIndexed) {
  TForegroundService service("debianfonts");
  ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(service));
  TLibraryClient client;
  ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady)) << service.Log();
  client.Library->Request("ADD ", WriteEnvelope(1, e2etest::LibraryRow(fLib, 0x0003), false));
  ASSERT_TRUE(client.Library->Next()) << service.Log();
  ASSERT_TRUE(e2etest::WaitLibraryIdle(0)) << e2etest::MainSql("SELECT * FROM library;") << service.Log();

  // The emoji font is a font, not an error.
  EXPECT_EQ(e2etest::MainSql("SELECT d.fullfontname, d.postscriptname FROM fonts_data d JOIN fonts f ON f.id = d.font_id "
                             "JOIN resources r ON r.collection_id = f.collection_id WHERE r.file_name = 'NotoColorEmoji';"),
            "Noto Color Emoji|NotoColorEmoji\n")
      << e2etest::MainSql("SELECT file_name, error_code, error_reason FROM resources_error;") << service.Log();

  // Each Type 1 pair is one font, as fontTools reads its outline.
  std::string args;
  for (const std::string& f : fType1) args += " " + vm::testing::ShellQuote(f);
  int status = -1;
  const std::string oracle = vm::testing::RunCommand(
      "/usr/bin/python3 -c " +
          vm::testing::ShellQuote("import sys\nfrom fontTools import t1Lib\nfor p in sorted(sys.argv[1:]):\n"
                                  "  f = t1Lib.T1Font(p); f.parse(); i = f['FontInfo']\n"
                                  "  print('%s|%s|%d|%s' % (f['FontName'], 'Y' if i.get('Weight') in ('Bold',) else 'N',"
                                  " len(f['CharStrings']), 'Y' if i.get('ItalicAngle', 0) else 'N'))\n") +
          args + " | sort",
      &status);
  ASSERT_EQ(status, 0) << oracle;
  EXPECT_EQ(e2etest::MainSql("SELECT d.postscriptname, CASE WHEN d.weight > 500 THEN 'Y' ELSE 'N' END, d.glyphs, d.italic "
                             "FROM fonts_data d JOIN fonts f ON f.id = d.font_id JOIN resources r ON r.collection_id = "
                             "f.collection_id AND r.parent_id = -1 WHERE d.fonttype_id = 5 ORDER BY 1;"),
            oracle)
      << e2etest::MainSql("SELECT file_name, file_extension, error_code, error_reason FROM resources_error;") << service.Log();
  // The metrics file stands for the pair; its outline is its child resource.
  EXPECT_EQ(e2etest::MainSql("SELECT p.file_name || p.file_extension || '>' || c.file_name || c.file_extension FROM resources p "
                             "JOIN resources c ON c.parent_id = p.id WHERE p.file_name LIKE 'P052%';"),
            "P052-Roman.afm>P052-Roman.pfb\n");

  // The lone outline: an invalid resource naming what is missing; nothing else failed.
  EXPECT_EQ(e2etest::MainSql("SELECT file_name || file_extension, error_code, error_reason FROM resources_error ORDER BY 1;"),
            "C059-Roman.pfb|4|[E] The metrics file (.afm or .pfm) of this outline file is missing\n")
      << service.Log();
}

class IndexingE2ERestarts : public IndexingE2ETest {
 protected:
  // The sqlite3 program on the main database, waiting for the service's locks.
  std::string Cli(const std::string& aSQL) { return e2etest::MainSql(aSQL); }
  int64_t Number(const std::string& aSQL) { return std::atoll(Cli(aSQL).c_str()); }
  bool WaitLibraryDone() { return e2etest::WaitLibraryIdle(0, 300000); }
  // Every available file row as folder path and file name, one per line, sorted.
  std::set<std::string> StoredFiles() {
    std::set<std::string> out;
    std::istringstream in(Cli("SELECT p.path || r.file_name || r.file_extension FROM resources r JOIN resource_paths p "
                              "ON p.id = r.file_path_id WHERE r.available = 'Y';"));
    for (std::string line; std::getline(in, line);) out.insert(line);
    return out;
  }
  // Font files of the library (the bad folder aside), as the service names them.
  std::set<std::string> FontFiles() {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(fLib))
      if (e.is_regular_file() && e.path().parent_path().filename() != "bad") out.insert(e.path().string());
    return out;
  }
};

// kill -9 in the middle of indexing, then a restart: the databases are sound, nothing read as
// stored before the kill is lost and the library completes. Then the vault: every archive is a
// sound ZIP file with one entry per stored font file, and a file the resource manager extracts
// from it equals its source. Then the re-index mark: the next start reads every font again from
// the vault and leaves every font available; the start after that reads nothing.
TEST_F(IndexingE2ERestarts, KillVaultAndReIndex) {
  // Enough files that the kill comes while indexing goes on: more than one batch of 1,000 files
  // (copies in other folders are indexed as duplicates).
  for (const char* copy : {"1", "2", "3", "4"})
    for (const char* folder : {"/usr/share/fonts/truetype/noto", "/usr/share/fonts/truetype/dejavu"})
      for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".ttf")
          Copy(e.path(), fLib / "more" / copy / fs::path(folder).filename() / e.path().filename());
  std::set<std::string> before;
  {
    TForegroundService run("killed");
    ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(run));
    TLibraryClient client;
    ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady)) << run.Log();
    client.Library->Request("ADD ", WriteEnvelope(1, LibraryRow(0x0003), false));
    ASSERT_TRUE(client.Library->Next()) << run.Log();
    ASSERT_TRUE(vm::testing::WaitUntil([&] { return Number("SELECT COUNT(*) FROM fonts_data;") > 0; },
                                       std::chrono::milliseconds(120000)))
        << run.Log();
    before = StoredFiles();
    run.Signal("-9");
  }
  ASSERT_FALSE(before.empty());
  for (const std::string& db : {MainDatabaseFile(), ViewsDatabaseFile(), VaultDatabaseFile()})
    EXPECT_EQ(dbtest::RunSQLiteCLI(db, "PRAGMA integrity_check;"), "ok\n") << db;
  {
    TForegroundService run("restarted");
    ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(run));
    ASSERT_TRUE(WaitLibraryDone()) << Cli("SELECT * FROM library;") << run.Log();
    run.Signal("-TERM");
  }
  const std::set<std::string> after = StoredFiles();
  EXPECT_LT(before.size(), after.size()) << "the kill came after the library was complete";
  for (const std::string& file : before) EXPECT_TRUE(after.count(file)) << file << " was stored before the kill";
  // The library is complete: every font file is stored once or is an error row (the bad files and
  // fonts without outlines), never both.
  std::set<std::string> errors;
  {
    std::istringstream in(Cli("SELECT p.path || e.file_name || e.file_extension FROM resources_error e JOIN "
                              "resource_paths p ON p.id = e.file_path_id;"));
    for (std::string line; std::getline(in, line);) errors.insert(line);
  }
  std::string missing;
  for (const std::string& file : FontFiles())
    if (after.count(file) + errors.count(file) != 1) missing += file + "\n";
  EXPECT_EQ(missing, "");
  EXPECT_EQ(Number("SELECT COUNT(*) FROM resources WHERE available = 'Y';"), static_cast<int64_t>(after.size()));
  for (const char* bad : {"notes.ttf", "empty.ttf", "truncated.ttf"})
    EXPECT_TRUE(errors.count((fLib / "bad" / bad).string())) << bad;

  // The vault: every archive passes `unzip -t`; one entry per stored collection.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(VaultFolder())) {
    const std::string name = e.path().filename().string();
    if (name.size() != 12 || name.rfind("vault", 0) != 0 || e.path().extension() != ".vlt") continue;
    const fs::path zip = vm::testing::TestRoot() / (name + ".zip");
    int status = -1;
    const std::string count = vm::testing::RunCommand(
        "/usr/bin/python3 " + vm::testing::ShellQuote(SourceDir() + "/service/tests/fixtures/vault_to_zip.py") + " " +
            vm::testing::ShellQuote(e.path().string()) + " " + vm::testing::ShellQuote(zip.string()),
        &status);
    ASSERT_EQ(status, 0) << count;
    entries += std::atoi(count.c_str());
    const std::string test = vm::testing::RunCommand("unzip -t " + vm::testing::ShellQuote(zip.string()) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << test;
    EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;
  }
  // Every font names a vault entry, and every file the vault records is in the archives.
  const std::string attach = "ATTACH " + vm::testing::ShellQuote(VaultDatabaseFile()) + " AS v;\n";
  EXPECT_EQ(Number(attach + "SELECT COUNT(*) FROM fonts WHERE vault_id NOT IN (SELECT id FROM v.entries);"), 0);
  EXPECT_GE(entries, Number(attach + "SELECT COUNT(*) FROM v.files;"));
  EXPECT_GE(Number(attach + "SELECT COUNT(*) FROM v.files;"), Number("SELECT COUNT(DISTINCT vault_id) FROM fonts;"));

  // The resource manager extracts a font whose disk file is gone; the copy equals the source.
  {
    const std::string row = Cli("SELECT f.collection_id, p.path || r.file_name || r.file_extension FROM fonts f JOIN "
                                "resources r ON r.id = f.resource_id JOIN resource_paths p ON p.id = r.file_path_id "
                                "WHERE r.file_name = 'LiberationSans-Regular';");
    const size_t bar = row.find('|');
    ASSERT_NE(bar, std::string::npos) << row;
    const int32_t collection = std::atoi(row.c_str());
    const fs::path disk = row.substr(bar + 1, row.size() - bar - 2);
    const fs::path source = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
    fs::remove(disk);
    TKerndaleInstance instance;
    TResourceVaultOptions options;
    options.VaultFolder = VaultFolder();
    options.NewConnection = [](const std::string& aName) { return TVaultDBMgr::NewConnection(aName); };
    options.ReserveSize = 1024 * 1024;
    options.FreeDiskSpace = [](const std::string&, uint64_t& aFree) {
      aFree = uint64_t(1) << 40;
      return true;
    };
    options.OnFatalError = [](const std::string&, TVMKDSErrorCode) {};
    auto vault = std::make_unique<TResourceVault>(instance, std::move(options));
    vault->Start();
    auto sync = TThreadEx::Create<TMREWSynchronizer>("DBMain");
    const fs::path cache = vm::testing::TestRoot() / "extracted" / "cache";
    auto manager = std::make_unique<TResourceManager>(instance, sync.get(), cache.string());
    manager->SetVault(vault.get());
    manager->Start();
    auto conn = TMainDBMgr::NewConnection("extract");
    const TResourceData data = manager->GetTempResPathByCollectionId(*conn, collection);
    EXPECT_EQ(data.State, TResourceState::rsSaved);
    EXPECT_EQ(fs::path(data.AbsolutePath).parent_path(), cache);
    int status = -1;
    vm::testing::RunCommand("cmp " + vm::testing::ShellQuote(data.AbsolutePath) + " " + vm::testing::ShellQuote(source.string()),
                            &status);
    EXPECT_EQ(status, 0) << data.AbsolutePath;
    conn->Disconnect();
    manager->Stop();
    manager.reset();
    sync.reset();
    vault->Stop();
    vault.reset();
    Copy(source, disk);
  }

  // The re-index mark: every font is read again from the vault, then every font is available.
  const std::string fonts = "SELECT f.id, f.available, d.fullfontname, d.postscriptname, d.weight FROM fonts f JOIN "
                            "fonts_data d ON d.font_id = f.id ORDER BY f.id;";
  const std::string stored = Cli(fonts);
  const int64_t waiting = Number("SELECT COUNT(*) FROM (SELECT DISTINCT vault_id, collection_id FROM fonts);");
  Cli("INSERT OR REPLACE INTO system (name, value) VALUES ('reindex', 1);");
  {
    TForegroundService run("reindex");
    ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(run));
    EXPECT_TRUE(run.WaitForLog("Resuming Re-Indexing, " + std::to_string(waiting) + " items waiting", 120)) << run.Log();
    EXPECT_TRUE(vm::testing::WaitUntil(
        [&] { return Number("SELECT COUNT(*) FROM fonts WHERE available IN ('R', 'S');") == 0; },
        std::chrono::milliseconds(300000)))
        << run.Log();
    run.Signal("-TERM");
  }
  EXPECT_EQ(Cli("SELECT value FROM system WHERE name = 'reindex';"), "0\n");
  EXPECT_EQ(Number("SELECT COUNT(*) FROM fonts WHERE available <> 'Y';"), 0);
  EXPECT_EQ(Cli(fonts), stored);
  // The same environment again: nothing is read.
  {
    TForegroundService run("quiet");
    ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(run));
    // The re-indexer has started before the service runs.
    EXPECT_EQ(run.Log().find("Resuming Re-Indexing"), std::string::npos) << run.Log();
    EXPECT_EQ(run.Log().find("marking database for re-indexing"), std::string::npos);
    EXPECT_EQ(Number("SELECT COUNT(*) FROM fonts WHERE available <> 'Y';"), 0);
    run.Signal("-TERM");
  }
  EXPECT_EQ(Cli(fonts), stored);
}

}  // namespace
}  // namespace vm
