// User data: tags, ratings and notes kept by the user data manager on a real main database, their
// broadcasts, the limits on what clients send, and the XML exchange file: its exact form (checked
// by xmllint), a round trip onto another database, and the files it refuses (not XML, entities,
// deep nesting, huge) and the paths it refuses (another user's rights, symbolic links).
#include <gtest/gtest.h>


#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/tallowmere/changenotifier.h"
#include "common/threading/mrewsync.h"
#include "common/vmkdsapi/payloads/userdata.h"
#include "platform/heap.h"
#include "platform/namedpipe.h"
#include "platform/peerfile.h"
#include "platform/testsupport/process.h"
#include "service/db.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/main.h"
#include "service/kerndale/userdata.h"
#include "service/kerndale/userdata/exchange.h"
#include "service/tests/dbtesthelpers.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

class UserdataTest : public dbtest::MainDatabaseTest {
 public:
  UserdataTest() : MainDatabaseTest("test") {}

  void SetUp() override {
    MainDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    Seed();
    fSync = TThreadEx::Create<TMREWSynchronizer>("DBMain");
    fNotifier = std::make_unique<TChangeNotifier>(fInstance);
    fNotifier->AddUserDataChangeNotifier(TUserDataChangedEvent::Of<&UserdataTest::Changed>(this));
    fManager = std::make_unique<TUserdataManager>(fInstance, fSync.get());
    fManager->SetChangeNotifier(fNotifier.get());
  }
  void TearDown() override {
    fManager.reset();
    fNotifier.reset();
    fSync.reset();
    MainDatabaseTest::TearDown();
  }
  void Seed() {
    Run("INSERT INTO fonts (id, collection_id) VALUES (1, 1), (2, 2), (3, 3)");
    Run("INSERT INTO fonts_data (font_id, fullfontname, file_index, signature2, original_size, modified) VALUES "
        "(1, 'One', 0, 255, 4096, 16), (2, 'Two', 1, -2, 100, 200), (3, 'Three', 0, 77, 5, 6)");
  }
  void Changed(const TChangeNotificationList& aChanges) {
    if (fOnChange) fOnChange(aChanges);
    fLast.clear();
    for (size_t i = 0; i < aChanges.Count(); ++i) {
      const TChangeNotification& n = aChanges[i];
      fLast += std::to_string(n.FontId()) + ":";
      if (n.Field() == TChangeNotificationField::nfTags) fLast += "t[" + n.Tags() + "] ";
      else if (n.Field() == TChangeNotificationField::nfRating) fLast += "r" + std::to_string(n.Rating()) + " ";
      else if (n.Field() == TChangeNotificationField::nfComment) fLast += "c[" + n.Comment() + "] ";
    }
  }
  std::string Tags(int aFont) {
    return Text("SELECT IFNULL(group_concat(name, ','), '') FROM (SELECT t.name FROM tags_fonts l JOIN tags t ON t.id = l.tag_id "
                "WHERE l.font_id = " + std::to_string(aFont) + " ORDER BY t.name)");
  }

  TKerndaleInstance fInstance;
  std::unique_ptr<TMREWSynchronizer> fSync;
  std::unique_ptr<TChangeNotifier> fNotifier;
  std::unique_ptr<TUserdataManager> fManager;
  std::string fLast;
  std::function<void(const TChangeNotificationList&)> fOnChange;  // called first on every broadcast
};

TEST_F(UserdataTest, TagsRatingsAndNotes) {
  fManager->LoadTagCache();
  fManager->TagFontsAdd({1, 2}, "Serif, Bold,,serif");
  EXPECT_EQ(Tags(1), "Bold,Serif");
  EXPECT_EQ(Tags(2), "Bold,Serif");
  EXPECT_EQ(Text("SELECT COUNT(*) FROM tags WHERE name IN ('Bold', 'Serif')"), "2");  // Serif existed already
  fManager->TagFontsSet({1, 2, 3}, "Script");
  EXPECT_EQ(Tags(1) + "|" + Tags(2) + "|" + Tags(3), "Script|Script|Script");
  fManager->TagFontsDelete({1}, "No such tag, script");
  EXPECT_EQ(Tags(1), "");
  EXPECT_EQ(fLast, "1:t[] ");
  // A 10,000-character name is cut to 128 characters.
  fManager->AddTag(std::string(10000, 'x'));
  EXPECT_EQ(Text("SELECT MAX(length(name)) FROM tags"), "128");
  const std::string id = Text("SELECT id FROM tags WHERE name = 'Script'");
  fManager->RenameTag(std::stoi(id), "  " + std::string(200, 'y'));
  EXPECT_EQ(Text("SELECT length(name) FROM tags WHERE id = " + id), "126");  // 128, then trimmed
  fManager->TagMerge({5, static_cast<uint32_t>(std::stoi(id))});
  EXPECT_EQ(Text("SELECT COUNT(*) FROM tags WHERE id = " + id), "0");
  EXPECT_EQ(Text("SELECT COUNT(*) FROM tags_fonts WHERE tag_id = " + id), "0");
  EXPECT_EQ(Tags(2), "Sans");
  fManager->AddTag("Script");  // the merged tag's old name makes a new tag
  EXPECT_EQ(Text("SELECT COUNT(*) FROM tags WHERE name = 'Script'"), "1");

  // Ratings and notes create the user-data row; fonts that do not exist are left alone.
  fManager->RateFonts({1, 2, 99}, 7);
  EXPECT_EQ(Text("SELECT group_concat(font_id || '=' || rating) FROM fonts_userdata"), "1=7,2=7");
  fManager->NoteFonts({2}, "a<b & c");
  EXPECT_EQ(fLast, "2:c[a<b & c] ");
  EXPECT_EQ(Text("SELECT comment || rating FROM fonts_userdata WHERE font_id = 2"), "a<b & c7");
  EXPECT_THROW(fManager->NoteFonts({2}, std::string(10 * 1024 * 1024, 'n')), EUserdataManagerException);
  EXPECT_EQ(Text("SELECT comment FROM fonts_userdata WHERE font_id = 2"), "a<b & c");
  fManager->RandomRating();
  EXPECT_EQ(Text("SELECT COUNT(*) FROM fonts_userdata WHERE rating BETWEEN 0 AND 99"), "2");
  // Tag lists: used tags only, and all tags with their counts.
  auto used = fManager->GetTagList();
  EXPECT_EQ(used->NumRows(), 1);
  auto all = fManager->GetFullTagList();
  EXPECT_EQ(all->NumRows(), std::stoi(Text("SELECT COUNT(*) FROM tags")));
}

// A listener hears of a change only once it is committed: the test's own connection, which sees
// nothing of a transaction still open, reads every value a notice carries.
TEST_F(UserdataTest, AChangeIsBroadcastOnlyOnceItIsCommitted) {
  std::vector<std::string> mismatches;
  int seen = 0;
  const auto check = [&](const TChangeNotificationList& aChanges) {
    for (size_t i = 0; i < aChanges.Count(); ++i) {
      const TChangeNotification& n = aChanges[i];
      const std::string font = std::to_string(n.FontId());
      std::string stored, told;
      if (n.Field() == TChangeNotificationField::nfComment) {
        stored = Text("SELECT comment FROM fonts_userdata WHERE font_id = " + font);
        told = n.Comment();
      } else if (n.Field() == TChangeNotificationField::nfRating) {
        stored = Text("SELECT rating FROM fonts_userdata WHERE font_id = " + font);
        told = std::to_string(n.Rating());
      } else if (n.Field() == TChangeNotificationField::nfTags) {
        stored = Text("SELECT IFNULL(group_concat(tag_id, ', '), '') FROM tags_fonts WHERE font_id = " + font);
        told = n.Tags();
      }
      ++seen;
      if (stored != told) mismatches.push_back(font + ": told " + told + ", stored " + stored);
    }
  };
  struct TListener {
    std::function<void(const TChangeNotificationList&)> Check;
    void Changed(const TChangeNotificationList& aChanges) { Check(aChanges); }
  } listener{check};
  fNotifier->AddUserDataChangeNotifier(TUserDataChangedEvent::Of<&TListener::Changed>(&listener));
  fManager->LoadTagCache();
  fManager->NoteFonts({1, 2}, "committed");
  fManager->RateFonts({2, 3}, 7);
  fManager->TagFontsAdd({1, 3}, "Sans, Mono");
  fManager->TagFontsDelete({3}, "Mono");
  const int32_t sans = std::stoi(Text("SELECT id FROM tags WHERE name = 'Sans'"));
  fManager->RenameTag(sans, "Grotesque");
  fNotifier->RemoveUserDataChangeNotifier(TUserDataChangedEvent::Of<&TListener::Changed>(&listener));
  EXPECT_EQ(seen, 2 + 2 + 2 + 1 + 2);
  EXPECT_TRUE(mismatches.empty()) << ::testing::PrintToString(mismatches);
}

TEST_F(UserdataTest, ExchangeFileRoundTripsOntoAnotherDatabase) {
  fManager->LoadTagCache();
  fManager->TagFontsAdd({1}, "Sans, Q&A");
  fManager->NoteFonts({1}, "a<b & c\nline \"two\"");
  fManager->RateFont(1, 42);
  fManager->TagFontsAdd({2}, "Serif");
  const std::string bytes = fManager->DataExportBytes();
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(bytes.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DATA>\r\n  <TyparaData>\r\n      <Version>2</Version>\r\n"),
            std::string::npos);
  EXPECT_NE(bytes.find("          <UID>000000FF-00001000-00000010-0000</UID>\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("<UID>FFFFFFFE-00000064-000000C8-0001</UID>"), std::string::npos);
  EXPECT_NE(bytes.find("<Note>a&lt;b &amp; c\nline &quot;two&quot;</Note>"), std::string::npos);
  EXPECT_NE(bytes.find("<Tags>Sans,Q&amp;A</Tags>"), std::string::npos);
  EXPECT_EQ(bytes.substr(bytes.size() - 9), "</DATA>\r\n");
  // xmllint accepts it.
  const fs::path file = vm::testing::TestRoot() / "export.xml";
  std::ofstream(file, std::ios::binary) << bytes;
  int status = -1;
  vm::testing::RunCommand("xmllint --noout " + vm::testing::ShellQuote(file.string()) + " 2>&1", &status);
  EXPECT_EQ(status, 0);

  // A fresh database with the same fonts gets everything back.
  fManager.reset();
  fConn->Disconnect();
  fConn.reset();
  for (const std::string& f : {MainDatabaseFile(), ViewsDatabaseFile(), VaultDatabaseFile()}) fs::remove(f);
  ASSERT_EQ(CreateBaseDatabases(), 3);
  ASSERT_TRUE(TMainDBMgr::CanUseDatabase());
  fConn = TMainDBMgr::NewConnection("test");
  Seed();
  fManager = std::make_unique<TUserdataManager>(fInstance, fSync.get());
  fManager->SetChangeNotifier(fNotifier.get());
  fManager->LoadTagCache();
  ASSERT_EQ(Text("SELECT COUNT(*) FROM fonts_userdata"), "0");
  fManager->DataImportBytes(bytes);
  EXPECT_EQ(Text("SELECT comment FROM fonts_userdata WHERE font_id = 1"), "a<b & c\r\nline \"two\"");
  EXPECT_EQ(Text("SELECT rating FROM fonts_userdata WHERE font_id = 1"), "42");
  EXPECT_EQ(Tags(1), "Q&A,Sans");
  EXPECT_EQ(Tags(2), "Serif");
  EXPECT_EQ(Tags(3), "");
}

TEST_F(UserdataTest, ExchangeFileReading) {
  TFontDataExchanger x;
  x.LoadFromString("<data><typaradata><version>2</version><name>" + std::string(40, 'n') +
                   "</name><fontitems><fontitem><uid>ff-10-1-2</uid><rating>3</rating></fontitem><other/>"
                   "<FontItem><UID>zz</UID></FontItem></fontitems></typaradata></data>");
  ASSERT_EQ(x.FontDataList().size(), 2u);
  EXPECT_EQ(x.Name(), std::string(32, 'n'));
  EXPECT_EQ(x.FontDataList()[0].Sig2, 0xFFu);
  EXPECT_EQ(x.FontDataList()[0].Size, 0x10u);
  EXPECT_EQ(x.FontDataList()[0].Modified, 1u);
  EXPECT_EQ(x.FontDataList()[0].FileIndex, 2u);
  EXPECT_EQ(x.FontDataList()[1].Sig2, 0u);

  const fs::path secret = vm::testing::TestRoot() / "secret.txt";
  std::ofstream(secret) << "TOPSECRET";
  struct Bad {
    std::string Text;
    const char* Why;
  } bad[] = {
      {"not xml at all", "not valid XML"},
      {"<DATA><TyparaData><Extra/></TyparaData></DATA>", "Unknown attribute <Extra>."},
      {"<DATA><TyparaData><FontItems><FontItem><Colour/></FontItem></FontItems></TyparaData></DATA>", "Unknown attribute"},
      {"<DATA><TyparaData><Version>two</Version></TyparaData></DATA>", "not a valid integer"},
      {"<!DOCTYPE d [<!ENTITY x SYSTEM \"file://" + secret.string() + "\">]><DATA><TyparaData><Name>&x;</Name></TyparaData></DATA>",
       "document type"},
      {"<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]><DATA>&b;</DATA>", "document type"},
      {"<DATA><TyparaData><Name>&x;</Name></TyparaData></DATA>", "not valid XML"},
      {std::string(100, '<') , "not valid XML"},
      {[] { std::string s; for (int i = 0; i < 5000; ++i) s += "<a>"; return s; }(), "too deeply"},
      {std::string(TFontDataExchanger::kMaxFileSize + 1, ' '), "larger than"},
  };
  for (const Bad& b : bad) {
    TFontDataExchanger y;
    try {
      y.LoadFromString(b.Text);
      ADD_FAILURE() << "accepted: " << b.Text.substr(0, 80);
    } catch (const EFontDataExchangerException& e) {
      EXPECT_NE(std::string(e.what()).find(b.Why), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("TOPSECRET"), std::string::npos);
    }
    for (const auto& item : y.FontDataList()) EXPECT_EQ(item.Comment.find("TOPSECRET"), std::string::npos);
  }
}

// An exchange file is applied a part at a time, and a write that comes while one part is told
// goes before the parts after it: another client is answered while a long import runs.
TEST_F(UserdataTest, AnotherWriteGoesBetweenThePartsOfAnImport) {
  fManager->LoadTagCache();
  constexpr size_t kParts = 4;
  std::string xml = "<DATA><TyparaData><FontItems>";
  for (size_t i = 0; i < kParts * TUserdataManager::kImportFontsAtOnce; ++i)
    xml += "<FontItem><UID>FF-1000-10-0</UID><Rating>3</Rating><Tags>a,b</Tags></FontItem>";  // font 1
  xml += "</FontItems></TyparaData></DATA>";
  std::mutex lock;
  std::vector<std::string> told;  // each broadcast, in order: a part of the import or the rating
  std::thread rater;
  fOnChange = [&](const TChangeNotificationList& aChanges) {
    std::lock_guard guard(lock);
    const bool rating = aChanges.Count() == 1 && aChanges[0].FontId() == 2;
    told.push_back(rating ? "rating" : "part");
    // While the first part is told, another client rates a font.
    if (told.size() == 1) rater = std::thread([&] { fManager->RateFont(2, 50); });
  };
  fManager->DataImportBytes(xml);
  rater.join();
  fOnChange = nullptr;
  ASSERT_EQ(told.size(), kParts + 1);
  EXPECT_NE(told.back(), "rating") << "the rating waited for the whole import";
  EXPECT_EQ(Text("SELECT rating FROM fonts_userdata WHERE font_id = 2"), "50");
  EXPECT_EQ(Tags(1), "a,b");
}

// The reader keeps the fonts it reads, not the file's elements: a file of a million elements the
// format does not read (below the element limit) costs the reader next to nothing, and a file of
// more fonts than the limit is refused.
TEST(ExchangeFileSize, ElementsCostNothingAndFontsAreBounded) {
  std::string xml = "<DATA><TyparaData><FontItems><Other>";
  xml.reserve(13u << 20);
  for (size_t i = 0; i + 6 < TFontDataExchanger::kMaxElements; ++i) xml += "<a/>";  // six elements besides
  xml += "</Other><FontItem><UID>ff-10-1-2</UID></FontItem></FontItems></TyparaData></DATA>";
  ASSERT_TRUE(platform::ResetPeakResidentMemory());
  const uint64_t before = platform::ResidentMemory();
  {
    TFontDataExchanger x;
    x.LoadFromString(xml);
    ASSERT_EQ(x.FontDataList().size(), 1u);
    EXPECT_EQ(x.FontDataList()[0].Sig2, 0xFFu);
  }
  EXPECT_LT(platform::PeakResidentMemory(), before + (uint64_t{48} << 20));

  std::string many = "<DATA><TyparaData><FontItems>";
  for (size_t i = 0; i <= TFontDataExchanger::kMaxItems; ++i) many += "<FontItem/>";
  many += "</FontItems></TyparaData></DATA>";
  TFontDataExchanger y;
  try {
    y.LoadFromString(many);
    ADD_FAILURE() << "a file of more fonts than the limit was read";
  } catch (const EFontDataExchangerException& e) {
    EXPECT_NE(std::string(e.what()).find("more than 200000 fonts"), std::string::npos) << e.what();
  }
}

TEST_F(UserdataTest, FilesAreOpenedWithTheRequestingUsersRights) {
  fManager->LoadTagCache();
  fManager->RateFont(1, 5);
  const fs::path dir = vm::testing::TestRoot() / "private";
  fs::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);  // the test's user only
  const uint32_t me = platform::CurrentUserId();
  const uint32_t nobody = 65534;
  // The requesting user may write here: the file is written.
  fManager->DataExport((dir / "mine.xml").string(), me);
  EXPECT_TRUE(fs::exists(dir / "mine.xml"));
  // Another user may not: refused, nothing written (also when the service itself could).
  if (me == 0) {
    EXPECT_THROW(fManager->DataExport((dir / "theirs.xml").string(), nobody), EUserdataManagerException);
    EXPECT_FALSE(fs::exists(dir / "theirs.xml"));
    EXPECT_THROW(fManager->DataImport((dir / "mine.xml").string(), nobody), EUserdataManagerException);
  }
  // A symbolic link as the last component is never followed.
  const fs::path target = vm::testing::TestRoot() / "target.txt";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, dir / "link.xml");
  EXPECT_THROW(fManager->DataExport((dir / "link.xml").string(), me), EUserdataManagerException);
  EXPECT_THROW(fManager->DataImport((dir / "link.xml").string(), me), EUserdataManagerException);
  std::string kept;
  std::getline(std::ifstream(target), kept);
  EXPECT_EQ(kept, "keep");
  // Not a regular file, and a file that is not XML.
  EXPECT_THROW(fManager->DataImport("/dev/zero", me), EUserdataManagerException);
  std::ofstream(dir / "junk.xml") << "junk";
  EXPECT_THROW(fManager->DataImport((dir / "junk.xml").string(), me), EFontDataExchangerException);
  // The import from the written file works.
  fManager->DataImport((dir / "mine.xml").string(), me);
}

TEST(UserdataRecordsTest, SerialiseAndAppend) {
  TFontTagDataById r;
  r.fTagIds = {3, 4};
  const std::string bytes = r.Serialize();
  TFontTagDataById back;
  back.fFontIds = {9};
  back.DeSerialize(bytes);
  EXPECT_EQ(back.fFontIds, (TCardinalList{9}));
  EXPECT_EQ(back.fTagIds, (TCardinalList{3, 4}));
  TFontNoteData note;
  note.fFontIds = {1, 2};
  note.fNote = "n\xC3\xB6te";
  TFontNoteData noteBack;
  noteBack.DeSerialize(note.Serialize());
  EXPECT_EQ(noteBack.fNote, note.fNote);
  EXPECT_EQ(noteBack.fFontIds, note.fFontIds);
  const std::string cut = note.Serialize().substr(0, 7);
  TFontNoteData broken;
  EXPECT_THROW(broken.DeSerialize(cut), EReadException);
  // A count larger than the bytes is refused before anything is allocated.
  TBinarySerializer w;
  w.WriteInteger(0x7FFFFFFF);
  TFontTagData huge;
  EXPECT_THROW(huge.DeSerialize(w.AsRawByteString()), EReadException);
}

}  // namespace
}  // namespace vm
