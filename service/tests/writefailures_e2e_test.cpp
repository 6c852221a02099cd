// What the service tells its clients about their writes, end to end: the real service program on
// the test's root and a client on the real command pipe.
//
// - A rating, note or tag whose change notice a client has received is in the database after the
//   service was killed (SIGKILL) in the middle of a stream of such writes, at several points.
// - On a full disk every note, tag and setting that cannot be stored comes back to its sender as
//   the error notice, and group and library requests are answered with the error answer, which
//   carries the request's id and the database's message.
// - A setting refused on a full disk is neither served afterwards nor saved.
// - A group name or comment, a library path, a setting, a note, a rating, a request's tags and an
//   exchange file beyond their limits are refused in the same way, and nothing of them is stored;
//   at the limit they are taken.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/tallowmere/changenotifier.h"
#include "common/tallowmere/groupmanager.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/failure.h"
#include "common/vmkdsapi/payloads/librarymanager.h"
#include "common/vmkdsapi/payloads/userdata.h"
#include "common/vmkdsapi/status.h"
#include "platform/registry.h"
#include "platform/testsupport/smallfs.h"
#include "platform/testsupport/testroot.h"
#include "service/connectors/pipeserver.h"
#include "service/kerndale/dbmgr.h"
#include "service/tests/dbtesthelpers.h"
#include "service/tests/e2etesting.h"
#include "service/tests/pipeclient.h"
#include "service/tests/servicetesting.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using pipetest::TCollectorNode;
using servicetest::TClientSettings;
using servicetest::TForegroundService;

constexpr int kFonts = 40;

class TWriteClient : public e2etest::TE2EClient {
 public:
  TWriteClient() { Connect(); }

  std::unique_ptr<TCollectorNode> Notifier = AddNode("CNOT");
  std::unique_ptr<TCollectorNode> Userdata = AddNode("UDMG");
  std::unique_ptr<TCollectorNode> Groups = AddNode("GMGR");
  std::unique_ptr<TCollectorNode> Libraries = AddNode("LIBM");
  std::unique_ptr<TCollectorNode> Settings = AddNode("SETT");
};

std::string Note(int32_t aFont, const std::string& aText) {
  TFontNoteData d;
  d.fFontIds = {static_cast<uint32_t>(aFont)};
  d.fNote = aText;
  return d.Serialize();
}

std::string Tag(int32_t aFont, const std::string& aTags) {
  TFontTagData d;
  d.fFontIds = {static_cast<uint32_t>(aFont)};
  d.fTags = aTags;
  return d.Serialize();
}

// aCount distinct tag names, joined by commas.
std::string TagNames(int aCount) {
  std::string names;
  for (int i = 0; i < aCount; ++i) names += (i ? ",n" : "n") + std::to_string(i);
  return names;
}

// The MIAD request of an exchange file written under the test's root: aFonts fonts (the first is
// font 7 of InsertFonts), each with aTags tags and the rating aRating.
std::string ExchangeFile(const std::string& aName, int aFonts, int aTags, int aRating) {
  std::string xml = "<DATA><TyparaData><Version>2</Version><FontItems>";
  for (int i = 0; i < aFonts; ++i) {
    xml += i == 0 ? "<FontItem><UID>000003EF-00001388-0000004D-0000</UID><Rating>" + std::to_string(aRating) +
                        "</Rating><Tags>" + TagNames(aTags) + "</Tags></FontItem>"
                  : "<FontItem/>";
  }
  xml += "</FontItems></TyparaData></DATA>";
  const fs::path file = vm::testing::TestRoot() / aName;
  std::ofstream(file, std::ios::binary) << xml;
  TFontExportData d;
  d.fFilename = file.string();
  return d.Serialize();
}

std::string Setting(const std::string& aName, const std::string& aValue) {
  TClientSettings change;
  change.WriteString("writes", aName, aValue);
  return change.SerializeDirty();
}

std::string NewGroup(int32_t aRequestId, const std::string& aName, const std::string& aComment = {}) {
  TGroupItem item;
  item.GroupID = 0;  // the parent
  item.Name = aName;
  item.Comment = aComment;
  return WriteEnvelope(aRequestId, item.Serialize(), false);
}

std::string NewLibrary(int32_t aRequestId, const fs::path& aFolder) {
  return WriteEnvelope(aRequestId, e2etest::LibraryRow(aFolder, 3), false);
}

// Inserts kFonts fonts into the main database at aDatabase, as an indexed library would leave them.
void InsertFonts(const std::string& aDatabase) {
  std::string sql = "BEGIN;\n";
  for (int i = 1; i <= kFonts; ++i) {
    const std::string id = std::to_string(i);
    sql += "INSERT INTO fonts (id, collection_id) VALUES (" + id + ", " + id + ");\n";
    sql += "INSERT INTO fonts_data (font_id, fullfontname, signature2, original_size, modified, file_index) VALUES (" +
           id + ", 'Font " + id + "', " + std::to_string(1000 + i) + ", 5000, 77, 0);\n";
  }
  sql += "COMMIT;";
  int status = -1;
  dbtest::RunSQLiteCLI(aDatabase, sql, &status);
  ASSERT_EQ(status, 0);
}

// A packet the service cannot carry out, and how it must say so.
struct TFailingCase {
  const char* name;
  TCollectorNode* node;
  const char* command;
  std::string data;
  std::string_view report;  // kVMKDSErrorAnswerCode or kVMKDSErrorNoticeCode
  int32_t requestId;
  const char* message;      // a part of the service's message
  std::string storedSql;    // counts what of it is stored (empty: not looked at)
};

// Sends the case's packet and expects its failure report.
void ExpectReported(const TFailingCase& aCase) {
  aCase.node->Request(aCase.command, aCase.data);
  TServiceFailurePayload failure;
  EXPECT_TRUE(e2etest::IsFailure(aCase.node->Next(60000), aCase.report, aCase.command, aCase.requestId, failure))
      << aCase.name;
  EXPECT_NE(failure.Message.find(aCase.message), std::string::npos) << aCase.name << ": " << failure.Message;
}

// The next user-data change notice (other pushes, such as a library change, are passed over); null
// when none comes in a minute.
TVMKDSCommandRef NextUserDataChange(TCollectorNode& aNotifier) {
  for (;;) {
    TVMKDSCommandRef push = aNotifier.Next(60000);
    if (!push || push->CommandSig() == MakeSignature("UCHG")) return push;
  }
}

// ---------------------------------------------------------------------------------------------
// Acknowledged writes and kill -9

// The last acknowledgement of each font's rating and note (the write's number), and every tag
// link a notice has shown.
struct TAcknowledged {
  std::map<int32_t, int64_t> Rating;
  std::map<int32_t, int64_t> Note;
  std::set<std::pair<int32_t, int32_t>> Tags;
  int32_t Count = 0;

  void Take(const TVMKDSCommand& aPush) {
    if (aPush.CommandSig() != MakeSignature("UCHG")) return;
    TChangeNotificationList changes;
    changes.DeSerialize(aPush.Data(), aPush.DataSize());
    for (size_t i = 0; i < changes.Count(); ++i) {
      const TChangeNotification& c = changes[i];
      ++Count;
      if (c.Field() == TChangeNotificationField::nfRating) {
        Rating[c.FontId()] = std::max<int64_t>(Rating[c.FontId()], c.Rating());
      } else if (c.Field() == TChangeNotificationField::nfComment) {
        Note[c.FontId()] = std::max<int64_t>(Note[c.FontId()], std::atoll(c.Comment().c_str() + 1));
      } else if (c.Field() == TChangeNotificationField::nfTags) {
        TCardinalList ids;
        ids.FromCommaSeparated(c.Tags());
        for (uint32_t id : ids) Tags.insert({c.FontId(), static_cast<int32_t>(id)});
      }
    }
  }
};

// Checks the database of the running service against every acknowledgement.
void ExpectAcknowledgedStored(const TAcknowledged& aAcked, const std::string& aRound) {
  std::map<int32_t, int64_t> ratings, notes;
  std::set<std::pair<int32_t, int32_t>> tags;
  std::istringstream rows(e2etest::MainSql("SELECT font_id, rating, CAST(substr(comment, 2) AS INTEGER) FROM fonts_userdata;"));
  for (std::string line; std::getline(rows, line);) {
    int32_t font = 0;
    long long rating = 0, note = 0;
    if (std::sscanf(line.c_str(), "%d|%lld|%lld", &font, &rating, &note) == 3) {
      ratings[font] = rating;
      notes[font] = note;
    }
  }
  std::istringstream links(e2etest::MainSql("SELECT font_id, tag_id FROM tags_fonts;"));
  for (std::string line; std::getline(links, line);) {
    int32_t font = 0, tag = 0;
    if (std::sscanf(line.c_str(), "%d|%d", &font, &tag) == 2) tags.insert({font, tag});
  }
  // A value stored later than the acknowledged one is fine (its notice was still on its way); an
  // older one means an acknowledged write was lost.
  for (const auto& [font, written] : aAcked.Rating)
    EXPECT_GE(ratings[font], written) << aRound << ": the acknowledged rating of font " << font << " is lost";
  for (const auto& [font, written] : aAcked.Note)
    EXPECT_GE(notes[font], written) << aRound << ": the acknowledged note of font " << font << " is lost";
  for (const auto& link : aAcked.Tags)
    EXPECT_TRUE(tags.count(link)) << aRound << ": the acknowledged tag " << link.second << " of font " << link.first
                                  << " is lost";
  EXPECT_EQ(e2etest::MainSql("PRAGMA integrity_check;"), "ok\n") << aRound;
}

// The service installed on the test's root with kFonts fonts.
class FontsInstalled : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(e2etest::InstallService());
    ASSERT_NO_FATAL_FAILURE(InsertFonts(MainDatabaseFile()));
  }
};

class AcknowledgedWrites : public FontsInstalled {};

// Four rounds of 600 writes (ratings, notes, new tags) sent without waiting; the service is
// killed the moment the round's chosen count of change notices has come, then started again, and
// every acknowledged value must be in its database.
TEST_F(AcknowledgedWrites, SurviveTheServiceKilledAtSeveralPointsOfAStream) {
  constexpr int kWritesPerRound = 600;
  const int killAt[] = {80, 230, 410, 560};
  TAcknowledged acked;
  int64_t written = 0;  // the write's number: a note's digits, a tag's (a rating counts the font's ratings)
  int sent = 0;
  for (int round = 0; round < 4; ++round) {
    const std::string name = "round " + std::to_string(round);
    auto service = std::make_unique<TForegroundService>("kill" + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(*service));
    if (round > 0) ExpectAcknowledgedStored(acked, name + ", after the restart");
    auto client = std::make_unique<TWriteClient>();
    ASSERT_EQ(client->WaitStatus(), static_cast<uint32_t>(scReady)) << service->Log();
    client->Notifier->Request("REGN");
    // A tag list asked for and answered: the registration has been taken before the writes.
    client->Userdata->Request("TAGL", WritePayload(TUserdataListRequestPayload{1}));
    ASSERT_TRUE(client->Userdata->Next()) << service->Log();

    const int64_t first = written + 1;
    written += kWritesPerRound;
    // The round's writes, queued at once: the service takes them one after another.
    for (int64_t w = first; w <= written; ++w) {
      const auto font = static_cast<int32_t>(1 + w % kFonts);
      const std::string number = std::to_string(w);
      switch (w % 3) {
        // A font's ratings come every 3 * kFonts writes: its n-th is n, which stays in the range.
        case 0: client->Userdata->Request("RFNT", WritePayload(TRateFontPayload{font, static_cast<int32_t>(w / (3 * kFonts))})); break;
        case 1: client->Userdata->Request("NOTE", Note(font, "w" + number)); break;
        default: client->Userdata->Request("TFAD", Tag(font, "t" + number)); break;
      }
    }
    const int before = acked.Count;
    while (acked.Count - before < killAt[round]) {
      TVMKDSCommandRef push = NextUserDataChange(*client->Notifier);
      if (!push) break;
      acked.Take(*push);
    }
    service->Kill();
    sent += kWritesPerRound;
    ASSERT_EQ(acked.Count - before, killAt[round]) << name << ": the notices stopped\n" << service->Log();
    client.reset();
    service.reset();
  }
  EXPECT_GE(sent, 2000);
  TForegroundService last("kill-last");
  ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(last));
  ExpectAcknowledgedStored(acked, "after the last restart");
  // The service was killed while writes still came: not every write was acknowledged.
  EXPECT_LT(acked.Count, sent);
}

// ---------------------------------------------------------------------------------------------
// A full disk

class WritesOnAFullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    fDisk = std::make_unique<vm::testing::TSmallFileSystem>(4096);
    if (!fDisk->Mounted()) GTEST_SKIP() << fDisk->Why();
    fData = fDisk->Path() / "data";
    auto key = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteString("DataPath", fData.string()));
    ASSERT_NO_FATAL_FAILURE(e2etest::InstallService());
    ASSERT_NO_FATAL_FAILURE(InsertFonts(Database()));
  }
  void TearDown() override {
    fDisk.reset();
    if (auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kServiceRegistryKey,
                                               platform::RegistryAccess::ReadWrite, false)) {
      key->DeleteValue("DataPath");
    }
  }
  std::string Database() const { return (fData / "fonts.db3").string(); }
  std::string Sql(const std::string& aSQL) const { return dbtest::RunSQLiteCLI(Database(), ".timeout 20000\n" + aSQL); }

  std::unique_ptr<vm::testing::TSmallFileSystem> fDisk;
  fs::path fData;
};

TEST_F(WritesOnAFullDisk, EveryNoteTagSettingAndRequestHearsOfTheFailure) {
  TForegroundService service("fulldisk");
  ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(service));
  TWriteClient client;
  ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady)) << service.Log();
  client.Notifier->Request("REGN");
  // A library to refresh, settled before the disk fills.
  const fs::path library = vm::testing::TestRoot() / "library";
  fs::create_directories(library);
  client.Libraries->Request("ADD ", NewLibrary(1, library));
  TVMKDSCommandRef list = client.Libraries->Next();
  ASSERT_TRUE(list && list->CommandSig() == kLibraryListCommand) << service.Log();
  ASSERT_TRUE(vm::testing::WaitUntil([&] { return Sql("SELECT forcerefresh FROM library;") == "N\n"; },
                                     std::chrono::seconds(60)));
  const std::string entry = Sql("SELECT id FROM library;");

  fDisk->Fill();
  constexpr const char* kFull = "disk is full";
  const TFailingCase cases[] = {
      {"note", client.Userdata.get(), "NOTE", Note(1, "while the disk is full"), kVMKDSErrorNoticeCode, 0, kFull, ""},
      {"tag", client.Userdata.get(), "TFAD", Tag(2, "full"), kVMKDSErrorNoticeCode, 0, kFull, ""},
      {"setting", client.Settings.get(), "SSET", Setting("full", "yes"), kVMKDSErrorNoticeCode, 0, kFull, ""},
      {"group", client.Groups.get(), "GADD", NewGroup(41, "while full"), kVMKDSErrorAnswerCode, 41, kFull, ""},
      {"library", client.Libraries.get(), "ADD ", NewLibrary(42, vm::testing::TestRoot()), kVMKDSErrorAnswerCode, 42,
       kFull, ""},
      {"refresh", client.Libraries.get(), "REFR", WritePayload(TLibraryEntryPayload{43, 4, std::atoi(entry.c_str())}),
       kVMKDSErrorAnswerCode, 43, kFull, ""},
  };
  for (const TFailingCase& c : cases) ExpectReported(c);
  fDisk->MakeRoom();
  // With room again the same note is stored and acknowledged: the service kept going.
  client.Userdata->Request("NOTE", Note(1, "with room"));
  ASSERT_TRUE(NextUserDataChange(*client.Notifier)) << service.Log();
  EXPECT_EQ(Sql("SELECT comment FROM fonts_userdata WHERE font_id = 1;"), "with room\n");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM groups WHERE name = 'while full';"), "0\n");
  // The refused setting is not served, and not saved when the service stops.
  client.Settings->Request("GSET");
  TVMKDSCommandRef settings = client.Settings->Next(60000);
  ASSERT_TRUE(settings) << service.Log();
  TClientSettings served;
  served.Deserialize(e2etest::Bytes(*settings));
  EXPECT_EQ(served.ReadString("writes", "full", "<none>"), "<none>");
  std::chrono::steady_clock::duration took{};
  EXPECT_EQ(service.Terminate(took), 0) << service.Log();
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM settings WHERE name = 'full';"), "0\n");
}

// ---------------------------------------------------------------------------------------------
// Limits

class ValuesBeyondTheirLimits : public FontsInstalled {};

TEST_F(ValuesBeyondTheirLimits, AreRefusedInAnAnswerAndNothingOfThemIsStored) {
  TForegroundService service("limits");
  ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(service));
  TWriteClient client;
  ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady)) << service.Log();
  client.Notifier->Request("REGN");
  // A path of 4,097 bytes, in folders of 200 characters.
  std::string longPath;
  while (longPath.size() < 4097) longPath += "/" + std::string(199, 'p');
  longPath.resize(4097);
  const TFailingCase cases[] = {
      {"group name", client.Groups.get(), "GADD", NewGroup(51, std::string(256, 'n')), kVMKDSErrorAnswerCode, 51,
       "at most 255 characters", "SELECT COUNT(*) FROM groups WHERE length(name) > 255;"},
      {"group comment", client.Groups.get(), "GADD", NewGroup(52, "c", std::string(4097, 'c')), kVMKDSErrorAnswerCode,
       52, "at most 4096 characters", "SELECT COUNT(*) FROM groups WHERE name = 'c';"},
      {"library path", client.Libraries.get(), "ADD ", NewLibrary(53, longPath), kVMKDSErrorAnswerCode, 53,
       "at most 4096 bytes", "SELECT COUNT(*) FROM library;"},
      {"setting", client.Settings.get(), "SSET", Setting("big", std::string(128 * 1024 + 1, 'v')),
       kVMKDSErrorNoticeCode, 0, "at most 131072 bytes", "SELECT COUNT(*) FROM settings WHERE name = 'big';"},
      {"setting name", client.Settings.get(), "SSET", Setting(std::string(256, 'k'), "v"), kVMKDSErrorNoticeCode, 0,
       "at most 255 bytes", "SELECT COUNT(*) FROM settings WHERE length(name) > 255;"},
      {"note", client.Userdata.get(), "NOTE", Note(3, std::string(64 * 1024 + 1, 'x')), kVMKDSErrorNoticeCode, 0,
       "at most 65536 bytes", "SELECT COUNT(*) FROM fonts_userdata WHERE font_id = 3;"},
      {"rating above", client.Userdata.get(), "RFNT", WritePayload(TRateFontPayload{5, 101}), kVMKDSErrorNoticeCode, 0,
       "ranges from 0 to 100", "SELECT COUNT(*) FROM fonts_userdata WHERE font_id = 5;"},
      {"rating below", client.Userdata.get(), "RFNT", WritePayload(TRateFontPayload{5, -5}), kVMKDSErrorNoticeCode, 0,
       "ranges from 0 to 100", "SELECT COUNT(*) FROM fonts_userdata WHERE font_id = 5;"},
      {"many tags", client.Userdata.get(), "TFAD", Tag(6, TagNames(10001)), kVMKDSErrorNoticeCode, 0,
       "at most 10000 tags", "SELECT COUNT(*) FROM tags WHERE name = 'n10000';"},
      {"exchange file of many fonts", client.Userdata.get(), "MIAD", ExchangeFile("fonts.xml", 200001, 0, 1),
       kVMKDSErrorNoticeCode, 0, "more than 200000 fonts", "SELECT COUNT(*) FROM fonts_userdata WHERE font_id = 7;"},
      {"exchange file of many tags", client.Userdata.get(), "MIAD", ExchangeFile("tags.xml", 1, 10001, 1),
       kVMKDSErrorNoticeCode, 0, "at most 10000 tags", "SELECT COUNT(*) FROM fonts_userdata WHERE font_id = 7;"},
      {"exchange file rating", client.Userdata.get(), "MIAD", ExchangeFile("rating.xml", 1, 1, 150),
       kVMKDSErrorNoticeCode, 0, "ranges from 0 to 100", "SELECT COUNT(*) FROM fonts_userdata WHERE font_id = 7;"},
  };
  for (const TFailingCase& c : cases) ExpectReported(c);
  // At their limits they are taken: the note is acknowledged, the group answered with the list,
  // the setting served to the next client.
  // As many new tags as a request may name, in one request.
  client.Userdata->Request("TFAD", Tag(8, TagNames(10000)));
  ASSERT_TRUE(NextUserDataChange(*client.Notifier)) << service.Log();
  EXPECT_EQ(e2etest::MainSql("SELECT COUNT(*) FROM tags_fonts WHERE font_id = 8;"), "10000\n");
  client.Userdata->Request("NOTE", Note(4, std::string(64 * 1024, 'x')));
  client.Groups->Request("GADD", NewGroup(54, std::string(255, 'n'), std::string(4096, 'c')));
  client.Settings->Request("SSET", Setting("limit", std::string(128 * 1024, 'v')));
  ASSERT_TRUE(NextUserDataChange(*client.Notifier)) << service.Log();
  TVMKDSCommandRef groups = client.Groups->Next(60000);
  ASSERT_TRUE(groups) << service.Log();
  EXPECT_EQ(groups->CommandTagAsString(), "LRDY");
  client.Settings->Request("GSET");
  TVMKDSCommandRef settings = client.Settings->Next(60000);
  ASSERT_TRUE(settings) << service.Log();
  TClientSettings served;
  served.Deserialize(e2etest::Bytes(*settings));
  EXPECT_EQ(served.ReadString("writes", "limit", "").size(), 128u * 1024);
  EXPECT_EQ(served.ReadString("writes", "big", "<none>"), "<none>");

  std::chrono::steady_clock::duration took{};
  EXPECT_EQ(service.Terminate(took), 0) << service.Log();
  for (const TFailingCase& c : cases) EXPECT_EQ(e2etest::MainSql(c.storedSql), "0\n") << c.name;
  EXPECT_EQ(e2etest::MainSql("SELECT length(comment) FROM fonts_userdata WHERE font_id = 4;"), "65536\n");
  EXPECT_EQ(e2etest::MainSql("SELECT length(value) FROM settings WHERE name = 'limit';"), "131072\n");
}

}  // namespace
}  // namespace vm
