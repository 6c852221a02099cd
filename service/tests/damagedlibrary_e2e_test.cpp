// A library of damaged fonts through the real service: the service program on the test's root, a
// client on the real command pipe that adds the library with LIBM "ADD " and waits for the library
// worker to report the refresh done, then the main database (sqlite3) against the generator's
// manifest (service/tests/fixtures/damaged_fonts.py, Debian's fonts damaged one structure a file,
// the attack's reproducers made again, and sound fonts that look odd): every damaged file is a
// resources_error row with its code and its reason (which begins with the error that refused the
// file), every sound one a resource with its font, whose names hold no control characters and no
// more than 129 characters, no
// character count leaves the code space, and a sound font whose name is not UTF-8 is listed as an
// invalid resource with that reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/status.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "service/tests/e2etesting.h"
#include "service/tests/pipeclient.h"
#include "service/tests/servicetesting.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using servicetest::TForegroundService;

using e2etest::TLibraryClient;

struct ManifestLine {
  std::string name;
  int code = 0;
  std::string pattern;
};

std::string Quoted(const std::string& aText) {
  std::string out = "'";
  for (char c : aText) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

TEST(DamagedLibraryE2E, DamagedFontsAreInvalidResourcesAndSoundOnesFonts) {
  ASSERT_NO_FATAL_FAILURE(e2etest::InstallService());
  const fs::path lib = vm::testing::TestRoot() / "Damaged Fonts";
  int madeStatus = -1;
  const std::string made = vm::testing::RunCommand(
      "/usr/bin/python3 " + vm::testing::ShellQuote(vm::testing::SourcePath("service/tests/fixtures/damaged_fonts.py").string()) +
          " " + vm::testing::ShellQuote(lib.string()) + " 2>&1",
      &madeStatus);
  ASSERT_EQ(madeStatus, 0) << made;
  std::vector<ManifestLine> manifest;
  {
    std::ifstream in(lib / "MANIFEST.tsv");
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      ManifestLine m;
      std::string code;
      std::getline(fields, m.name, '\t');
      std::getline(fields, code, '\t');
      std::getline(fields, m.pattern, '\t');
      m.code = std::atoi(code.c_str());
      manifest.push_back(m);
    }
  }
  fs::remove(lib / "MANIFEST.tsv");
  ASSERT_GT(manifest.size(), 50u);
  // A sound font whose name is not UTF-8.
  e2etest::CopyFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", lib / std::string("caf\xE9.ttf"));

  TForegroundService service("damaged");
  ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(service));
  TLibraryClient client;
  ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady)) << service.Log();
  client.Notifier->Request("REGN");
  client.Library->Request("ADD ", WriteEnvelope(3, e2etest::LibraryRow(lib, 0x0003), false));
  TVMKDSCommandRef list = client.Library->Next();
  ASSERT_TRUE(list) << service.Log();
  EXPECT_EQ(list->CommandSig(), MakeSignature("LIST"));
  ASSERT_TRUE(e2etest::WaitLibraryIdle(0)) << e2etest::MainSql("SELECT * FROM library;") << service.Log();

  // The manifest beside the stored rows: what does not agree, one line per file.
  std::string sql = "CREATE TEMP TABLE m (name TEXT, code INTEGER, pattern TEXT);\n";
  for (const ManifestLine& m : manifest)
    sql += "INSERT INTO m VALUES (" + Quoted(m.name) + ", " + std::to_string(m.code) + ", " + Quoted(m.pattern) + ");\n";
  const std::string fonts = "SELECT r.file_name || r.file_extension FROM resources r JOIN fonts f ON f.resource_id = r.id "
                            "JOIN fonts_data d ON d.font_id = f.id";
  sql += "SELECT m.name, m.code, e.error_code, e.error_reason FROM m LEFT JOIN resources_error e ON "
         "e.file_name || e.file_extension = m.name WHERE m.code <> 0 AND (e.id IS NULL OR e.error_code <> m.code OR "
         "NOT (e.error_reason LIKE '[E] ' || m.pattern OR e.error_reason LIKE '[E] ' || m.pattern || char(13, 10) || '%'));\n";
  sql += "SELECT m.name, 'not stored as a font' FROM m WHERE m.code = 0 AND m.name NOT IN (" + fonts + ");\n";
  sql += "SELECT m.name, 'stored as a font' FROM m WHERE m.code <> 0 AND m.name IN (" + fonts + ");\n";
  sql += "SELECT e.file_name || e.file_extension, 'listed as invalid', e.error_reason FROM resources_error e JOIN m ON "
         "m.name = e.file_name || e.file_extension WHERE m.code = 0;\n";
  // (Errors of the statements themselves are part of the answer, so that a mistake here cannot pass.)
  int status = -1;
  EXPECT_EQ(dbtest::RunSQLiteCLI(MainDatabaseFile(), ".timeout 20000\n" + sql, &status, true), "")
      << e2etest::MainSql("SELECT file_name, error_code, error_reason FROM resources_error;");
  EXPECT_EQ(status, 0);

  // Every file is one row or the other.
  EXPECT_EQ(e2etest::MainSql("SELECT (SELECT COUNT(*) FROM resources) + (SELECT COUNT(*) FROM resources_error);"),
            std::to_string(manifest.size() + 1) + "\n");
  // Character counts stay within the code space, and a map of the whole code space counts it.
  EXPECT_EQ(e2etest::MainSql("SELECT COUNT(*) FROM fonts_data WHERE chars < 0 OR chars > 1114112;"), "0\n");
  EXPECT_EQ(e2etest::MainSql("SELECT d.chars FROM fonts_data d JOIN fonts f ON f.id = d.font_id JOIN resources r ON "
                             "r.id = f.resource_id WHERE r.file_name = 'cmap12-all-unicode';"),
            "1114112\n");
  // The font whose name is not UTF-8, under its name's display form.
  EXPECT_EQ(e2etest::MainSql("SELECT file_name, file_extension, error_code, error_reason, available FROM resources_error "
                             "WHERE file_name LIKE 'caf%';"),
            "caf\\xE9|.ttf|4|[E] File name is not valid UTF-8|Y\n");
  EXPECT_EQ(servicetest::Occurrences(service.Log(), "not UTF-8"), 0u) << "no file is skipped for its name";
  // Names are stored with blanks for their control characters and at most 129 characters long.
  EXPECT_EQ(e2etest::MainSql("SELECT length(d.fullfontname), length(d.postscriptname), substr(d.fullfontname, 1, 22), "
                             "d.fullfontname || d.postscriptname GLOB ('*[' || char(1) || '-' || char(31) || char(127) || ']*') "
                             "FROM fonts_data d JOIN fonts f ON f.id = d.font_id JOIN resources r ON r.id = f.resource_id "
                             "WHERE r.file_name = 'hostile-names';"),
            "129|129|Ctl [31m  Next Tab  LL|0\n");
}

}  // namespace
}  // namespace vm
