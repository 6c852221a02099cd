// Views and user data end to end: the real service program on the test's root and a client on the
// real command pipe. Saved views compiled with VCMP are checked against the same selection run by
// the sqlite3 program on the same database; tags, ratings and notes set with UDMG survive a
// restart; the exchange file written with XEAD passes xmllint and, read with MIAD into a fresh
// database of the same fonts, restores them; hostile files and paths are refused.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "common/utils/serialization.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/userdata.h"
#include "common/vmkdsapi/payloads/viewgenerator.h"
#include "common/vmkdsapi/status.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"
#include "service/db/virtualset.h"
#include "service/kerndale/dbmgr.h"
#include "service/tests/dbtesthelpers.h"
#include "service/tests/e2etesting.h"
#include "service/tests/pipeclient.h"
#include "service/tests/servicetesting.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using pipetest::TCollectorNode;
using servicetest::TForegroundService;

class TViewClient : public e2etest::TE2EClient {
 public:
  TViewClient() { Connect(); }

  // VCMP; the VRDY answer's static set's font ids, "none" without an answer.
  std::string Compile(int32_t aViewId, const std::string& aFields, std::string* aDynamic = nullptr) {
    TViewCompileRequest r;
    r.ViewID = aViewId;
    r.Source = "[ident]\ndispname=View " + std::to_string(aViewId) + "\n[fields]\n" + aFields;
    Views->Request("VCMP", r.Write());
    return Answer(aViewId, aDynamic);
  }
  std::string Answer(int32_t aViewId, std::string* aDynamic = nullptr) {
    TVMKDSCommandRef p = Views->Next();
    if (!p) return "none";
    EXPECT_EQ(p->CommandSig(), kViewReadyCommand);
    const std::string bytes(reinterpret_cast<const char*>(p->Data()), p->DataSize());
    TViewReadyHeader h;
    EXPECT_TRUE(ReadPayload(bytes, h));
    EXPECT_EQ(h.ViewID, static_cast<uint32_t>(aViewId));
    EXPECT_EQ(bytes.size(), 17u + h.StaticLength + h.DynamicLength + h.TagLength);
    TVirtualResultSet rs;
    if (h.StaticLength == 0) return "";
    EXPECT_TRUE(rs.DeSerialize(std::string_view(bytes).substr(16, h.StaticLength)));
    std::string ids;
    TDBRow* row = nullptr;
    while (rs.FetchRow(row)) ids += row->FieldByIndex(0)->AsWideString() + "\n";
    if (aDynamic != nullptr) {
      TVirtualResultSet dyn;
      EXPECT_TRUE(dyn.DeSerialize(std::string_view(bytes).substr(16 + h.StaticLength, h.DynamicLength)));
      aDynamic->clear();
      while (dyn.FetchRow(row)) {
        for (int i = 0; i < row->FieldCount(); ++i) *aDynamic += (i ? "|" : "") + row->FieldByIndex(i)->AsWideString();
        *aDynamic += "\n";
      }
    }
    return ids;
  }

  std::unique_ptr<TCollectorNode> Views = AddNode("VGEN");
  std::unique_ptr<TCollectorNode> Userdata = AddNode("UDMG");
};

class ViewsE2ETest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Install()); }
  void Install() {
    ASSERT_NO_FATAL_FAILURE(e2etest::InstallService());
    // 60 fonts: weights 100 to 900, some names with "%" and "_" in them.
    std::string sql = "BEGIN;\n";
    for (int i = 1; i <= 60; ++i) {
      const std::string id = std::to_string(i);
      std::string name = "Font " + id;
      if (i % 10 == 1) name = "Font 100% " + id;
      if (i % 10 == 2) name = "Font A_B " + id;
      if (i % 10 == 3) name = "Font AxB " + id;
      sql += "INSERT INTO fonts (id, collection_id) VALUES (" + id + ", " + id + ");\n";
      sql += "INSERT INTO fonts_data (font_id, fullfontname, weight, italic, signature2, original_size, modified, file_index) "
             "VALUES (" + id + ", '" + name + "', " + std::to_string(100 * (1 + i % 9)) + ", '" + (i % 4 == 0 ? "Y" : "N") +
             "', " + std::to_string(1000 + i) + ", " + std::to_string(5000 + i) + ", " + std::to_string(77 + i) + ", 0);\n";
    }
    sql += "COMMIT;";
    int status = -1;
    dbtest::RunSQLiteCLI(MainDatabaseFile(), sql, &status);
    ASSERT_EQ(status, 0);
  }
  // The service writes meanwhile: the program waits for its locks.
  std::string Sql(const std::string& aSQL) { return e2etest::MainSql(aSQL); }

  std::string TagData(const TCardinalList& aFonts, const std::string& aTags) {
    TFontTagData d;
    d.fFontIds = aFonts;
    d.fTags = aTags;
    return d.Serialize();
  }
  std::string FileData(const fs::path& aPath) {
    TFontExportData d;
    d.fFilename = aPath.string();
    return d.Serialize();
  }
};

TEST_F(ViewsE2ETest, CompiledViewsMatchTheSqliteProgram) {
  TForegroundService service("views");
  ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(service));
  TViewClient client;
  ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady)) << service.Log();

  EXPECT_EQ(client.Compile(1, "weight=700\nweightop=is\n"), Sql("SELECT font_id FROM fonts_data WHERE weight=700 ORDER BY 1;"))
      << service.Log();
  // Tags set through UDMG, then tag views with included and excluded tags.
  client.Userdata->Request("TFAD", TagData({1, 2, 3, 4, 5, 6}, "Sans"));
  client.Userdata->Request("TFAD", TagData({4, 5, 6, 7}, "Script"));
  client.Userdata->Request("TFST", TagData({8}, "Sans, Script"));
  client.Userdata->Request("TAGL", WritePayload(TUserdataListRequestPayload{5}));
  ASSERT_TRUE(client.Userdata->Next());  // the tag commands before it have run
  EXPECT_EQ(client.Compile(2, "tags=Sans\n"), "1\n2\n3\n4\n5\n6\n8\n");
  EXPECT_EQ(client.Compile(3, "tags=Sans,-Script\n"), "1\n2\n3\n");
  EXPECT_EQ(client.Compile(4, "tags=sans,script\n"), "4\n5\n6\n8\n");
  EXPECT_EQ(client.Compile(5, "tags=-Script\n"),
            Sql("SELECT id FROM fonts WHERE id NOT IN (4, 5, 6, 7, 8) ORDER BY 1;"));
  // Text filters match "%" literally and "_" as any one character, ignoring case.
  EXPECT_EQ(client.Compile(6, "fullfontname=100%\nfullfontnameop=like\n"),
            Sql("SELECT font_id FROM fonts_data WHERE instr(fullfontname, '100%') > 0 ORDER BY 1;"));
  EXPECT_EQ(client.Compile(7, "fullfontname=a_b\nfullfontnameop=like\n"),
            Sql("SELECT font_id FROM fonts_data WHERE fullfontname GLOB '*[Aa]?[Bb]*' ORDER BY 1;"));
  // SQL in text values is inert.
  EXPECT_EQ(client.Compile(8, "fullfontname=' OR 1=1; DELETE FROM fonts; --\nfullfontnameop=like\n"), "");
  EXPECT_EQ(client.Compile(9, "tags=Sans') OR 1=1 --\n"), "");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM fonts;"), "60\n");
  // A source that does not compile is answered, empty.
  EXPECT_EQ(client.Compile(10, "comment=x\ncommentop=regex\n"), "");
  // Name and family together compile.
  EXPECT_EQ(client.Compile(11, "fontname=x\nfontnameop=like\nfamily=y\nfamilyop=like\n"), "");
  // A compile older than one already accepted is not run; the next one is.
  TViewCompileRequest old;
  old.ViewID = 3;
  old.Source = "[fields]\nitalic=1\n";
  client.Views->Request("VCMP", old.Write());
  EXPECT_EQ(client.Compile(12, "italic=1\n"), Sql("SELECT font_id FROM fonts_data WHERE italic='Y' ORDER BY 1;"));
  // The saved views are listed, a system view is not deleted.
  TViewRequestHeader header;
  header.ViewID = 13;
  header.Params[0] = 2;
  client.Views->Request("VLST", WritePayload(header));
  EXPECT_NE(client.Answer(13).find("view_12"), std::string::npos);
  header.ViewID = 14;
  header.SetName("%active%");
  client.Views->Request("VDEL", WritePayload(header));
  client.Answer(14);
  EXPECT_EQ(dbtest::RunSQLiteCLI(ViewsDatabaseFile(), ".timeout 20000\nSELECT COUNT(*) FROM views WHERE name = '%active%';"), "1\n");
  // A malformed header is answered with the failure, under the id its first four bytes give; the
  // node goes on.
  client.Views->Request("VNAM", "short");
  EXPECT_TRUE(e2etest::IsFailure(client.Views->Next(), kVMKDSErrorAnswerCode, "VNAM",
                                 static_cast<int32_t>(MakeSignature("shor"))));
  header.ViewID = 15;
  header.SetName("%untagged%");
  client.Views->Request("VNAM", WritePayload(header));
  EXPECT_EQ(client.Answer(15), Sql("SELECT DISTINCT T1.id FROM fonts AS T1 LEFT JOIN tags_fonts AS L1 ON T1.id = L1.font_id "
                                   "WHERE T1.available = 'Y' AND L1.font_id IS NULL ORDER BY 1;"));
}

// A saved view asked for again by name answers what the database holds at that moment, after
// changes another program committed, a new definition under the same display name and a rename.
TEST_F(ViewsE2ETest, NamedViewAskedAgainFollowsTheDatabase) {
  TForegroundService service("views");
  ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(service));
  TViewClient client;
  ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady)) << service.Log();

  const std::string bold = "SELECT font_id FROM fonts_data WHERE weight=700 ORDER BY 1;";
  ASSERT_EQ(client.Compile(1, "weight=700\nweightop=is\n"), Sql(bold)) << service.Log();
  std::string name = dbtest::RunSQLiteCLI(ViewsDatabaseFile(), ".timeout 20000\nSELECT name FROM views WHERE displayname = 'View 1';");
  ASSERT_FALSE(name.empty());
  name.pop_back();
  int32_t id = 100;
  auto named = [&](std::string* aDynamic) {
    TViewRequestHeader header;
    header.ViewID = ++id;
    header.SetName(name);
    client.Views->Request("VNAM", WritePayload(header));
    return client.Answer(id, aDynamic);
  };
  std::string first, again;
  EXPECT_EQ(named(&first), Sql(bold));
  EXPECT_EQ(named(&again), Sql(bold));
  EXPECT_EQ(again, first);
  // Font 6 weighs 700: a tag and a rating for it, font 1 made bold, all by the sqlite3 program.
  Sql("UPDATE fonts_data SET weight = 700 WHERE font_id = 1; INSERT INTO tags_fonts (tag_id, font_id) VALUES (5, 6); "
      "INSERT INTO fonts_userdata (font_id, rating, comment) VALUES (6, 42, 'note');");
  std::string changed;
  EXPECT_EQ(named(&changed), Sql(bold));
  EXPECT_EQ(changed.substr(0, 2), "1|");
  const size_t six = changed.find("\n6|6|");
  ASSERT_NE(six, std::string::npos) << changed;
  const std::string line = changed.substr(six + 1, changed.find('\n', six + 1) - six - 1);
  EXPECT_EQ(line.substr(line.size() - 15), "|0||42|N|5|note") << line;  // foundry, rating, group, tags, note

  EXPECT_EQ(client.Compile(1, "italic=1\n"), Sql("SELECT font_id FROM fonts_data WHERE italic='Y' ORDER BY 1;"));
  EXPECT_EQ(named(nullptr), Sql("SELECT font_id FROM fonts_data WHERE italic='Y' ORDER BY 1;"));
  TViewRequestHeader rename;
  rename.ViewID = ++id;
  rename.SetName("View 1\nRenamed");
  client.Views->Request("VREN", WritePayload(rename));
  client.Answer(id);
  EXPECT_EQ(named(nullptr), Sql("SELECT font_id FROM fonts_data WHERE italic='Y' ORDER BY 1;"));
}

TEST_F(ViewsE2ETest, UserDataSurvivesARestartAndTravelsInTheExchangeFile) {
  const fs::path exportFile = vm::testing::TestRoot() / "export" / "userdata.xml";
  fs::create_directories(exportFile.parent_path());
  {
    TForegroundService service("userdata1");
    ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(service));
    TViewClient client;
    ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady));
    client.Userdata->Request("TFAD", TagData({2, 3}, "Serif, Q&A"));
    TFontNoteData note;
    note.fFontIds = {3};
    note.fNote = "a<b & \"c\"\nsecond line";
    client.Userdata->Request("NOTE", note.Serialize());
    client.Userdata->Request("RFNT", WritePayload(TRateFontPayload{2, 88}));
    client.Userdata->Request("XEAD", FileData(exportFile));
    client.Userdata->Request("FTGL", WritePayload(TUserdataListRequestPayload{9}));
    TVMKDSCommandRef list = client.Userdata->Next();
    ASSERT_TRUE(list) << service.Log();
    TRequestEnvelope envelope;
    const std::string bytes(reinterpret_cast<const char*>(list->Data()), list->DataSize());
    ASSERT_TRUE(ReadEnvelope(bytes, envelope));
    EXPECT_EQ(envelope.RequestId, 9);
    TVirtualResultSet tags;
    ASSERT_TRUE(tags.DeSerialize(envelope.Data));
    EXPECT_GE(tags.NumRows(), 11);
    std::chrono::steady_clock::duration took{};
    EXPECT_EQ(service.Terminate(took), 0);
  }
  // The file: UTF-8 with a byte-order mark, CR LF line ends, accepted by xmllint.
  ASSERT_TRUE(fs::exists(exportFile));
  std::string file;
  {
    std::ifstream in(exportFile, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(file.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(file.find("\n", 0), file.find("\r\n", 0) + 1);
  EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
  int status = -1;
  vm::testing::RunCommand("xmllint --noout " + vm::testing::ShellQuote(exportFile.string()) + " 2>&1", &status);
  EXPECT_EQ(status, 0);

  // After a restart the data are still there, seen through a view's dynamic set.
  {
    TForegroundService service("userdata2");
    ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(service));
    TViewClient client;
    ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady));
    std::string dynamic;
    EXPECT_EQ(client.Compile(1, "tags=serif\n", &dynamic), "2\n3\n");
    EXPECT_NE(dynamic.find("|88|"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("a<b & \"c\"\nsecond line"), std::string::npos) << dynamic;
    std::chrono::steady_clock::duration took{};
    EXPECT_EQ(service.Terminate(took), 0);
  }

  // A fresh installation with the same fonts: MIAD restores them.
  for (const std::string& f : {MainDatabaseFile(), ViewsDatabaseFile(), VaultDatabaseFile()}) fs::remove(f);
  std::string output;
  servicetest::RunKerndale("/uninstall /silent", &output);
  ASSERT_NO_FATAL_FAILURE(Install());
  ASSERT_EQ(Sql("SELECT COUNT(*) FROM fonts_userdata;"), "0\n");
  TForegroundService service("userdata3");
  ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(service));
  TViewClient client;
  ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady));

  // Refused first: a file with an external entity (not read), a path through a symbolic link.
  const fs::path secret = vm::testing::TestRoot() / "secret.txt";
  std::ofstream(secret) << "TOPSECRET";
  const fs::path evil = vm::testing::TestRoot() / "evil.xml";
  std::ofstream(evil) << "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x SYSTEM \"file://" << secret.string()
                      << "\">]><DATA><TyparaData><FontItems><FontItem><UID>000003EB-0000138B-00000050-0000</UID>"
                         "<Note>&x;</Note></FontItem></FontItems></TyparaData></DATA>";
  client.Userdata->Request("MIAD", FileData(evil));
  const fs::path link = vm::testing::TestRoot() / "export" / "link.xml";
  fs::create_symlink(secret, link);
  client.Userdata->Request("XEAD", FileData(link));
  client.Userdata->Request("MIAD", FileData(exportFile));
  client.Userdata->Request("TAGL", WritePayload(TUserdataListRequestPayload{1}));
  // The client hears of both refusals, then the tag list: the commands before it have run.
  EXPECT_TRUE(e2etest::IsFailure(client.Userdata->Next(), kVMKDSErrorNoticeCode, "MIAD", 0));
  EXPECT_TRUE(e2etest::IsFailure(client.Userdata->Next(), kVMKDSErrorNoticeCode, "XEAD", 0));
  TVMKDSCommandRef tags = client.Userdata->Next();
  ASSERT_TRUE(tags);
  EXPECT_EQ(tags->CommandTagAsString(), "LRDY");
  EXPECT_EQ(Sql("SELECT font_id, rating FROM fonts_userdata WHERE rating > 0;"), "2|88\n") << service.Log();
  EXPECT_EQ(Sql("SELECT comment FROM fonts_userdata WHERE font_id = 3;"), "a<b & \"c\"\r\nsecond line\n");
  EXPECT_EQ(Sql("SELECT group_concat(font_id) FROM (SELECT l.font_id FROM tags_fonts l JOIN tags t ON t.id = l.tag_id "
                "WHERE t.name = 'Q&A' ORDER BY 1);"),
            "2,3\n");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM fonts_userdata WHERE comment LIKE '%TOPSECRET%';"), "0\n");
  std::string kept;
  std::getline(std::ifstream(secret), kept);
  EXPECT_EQ(kept, "TOPSECRET");
  EXPECT_NE(service.Log().find("document type"), std::string::npos);
}

}  // namespace
}  // namespace vm
