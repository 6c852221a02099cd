// The preview and summary generators over fonts indexed from real Debian files: previews carry the
// font file's bytes or a readable path, summaries carry what the indexer's own analysis reads from
// the same file, plus status, files, groups and tags from the database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"
#include "service/kerndale/fontindexer/job.h"
#include "service/kerndale/previewgenerator.h"
#include "service/kerndale/summarygenerator.h"
#include "service/tests/dbtesthelpers.h"
#include "service/tests/indexerstack.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using indexertest::TIndexerStack;
using B = TSummaryBlock;

// Taken from the path the compiler saw, so the source tree must still be reachable under that path
// when the tests run.
const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures";

// Reads in binary mode, so the result can be compared byte for byte. A file that cannot be opened
// gives an empty string, not an error.
std::string ReadBytes(const fs::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The indexer's analysis of one file (or pair): its records, in file order.
TFontFormatInformationList Analyse(const std::vector<std::string>& aFiles) {
  auto data = std::make_unique<TFontIndexData>();
  for (const auto& f : aFiles) data->AddResourceFromFile(f);
  TFontIndexerJob job(std::move(data));
  job.Execute();
  // EXPECT, not ASSERT: an ASSERT returns without a value and does not compile in a function that
  // has a result. After a failed job the list is returned as it is.
  EXPECT_EQ(job.Result(), TFontIndexerJobResult::jrIndexSuccess) << aFiles[0];
  // The job is local and ends here, so the records are moved out of its data instead of being
  // referred to.
  return std::move(job.IndexData().fFontInfo);
}

// Gives each test a fresh database with four inputs indexed into it: two single fonts, a
// collection and a PFM/PFB pair. Both generators run on the indexer stack's instance, lock and
// resource manager. The helpers turn their asynchronous answers into plain values that a test can
// check in order.
class Generators : public dbtest::MainDatabaseTest {
 protected:
  Generators() : MainDatabaseTest("test") {}

  void SetUp() override {
    MainDatabaseTest::SetUp();
    std::string error;
    // The tables have to be there before the stack is fed, since indexing fills the fonts and
    // resources that the helpers query.
    ASSERT_EQ(TVaultDBMgr::CheckDatabaseUpgrade(kVaultDatabaseVersion, error), dbcOk) << error;
    fStack = std::make_unique<TIndexerStack>();
    const fs::path root = testing::TestRoot() / "fonts";
    fs::create_directories(root);
    // Tests work on copies, because one of them deletes its font file. Without overwrite_existing,
    // a copy left in the folder by an earlier run would make copy_file throw.
    auto copy = [&](const fs::path& aFrom) {
      const fs::path to = root / aFrom.filename();
      fs::copy_file(aFrom, to, fs::copy_options::overwrite_existing);
      return to.string();
    };
    fSans = copy("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    fBold = copy("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    fTTC = copy("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc");
    fPfm = (root / "C059-BDITA.PFM").string();
    fPfb = (root / "c059-bdita.pfb").string();
    // The output of the script is thrown away and the shell prints its exit status instead, so the
    // text "0" with a newline means that both files were written.
    ASSERT_EQ(testing::RunCommand("/usr/bin/python3 " + testing::ShellQuote((kFixtures / "make_pfm.py").string()) +
                                  " C059-BdIta " + testing::ShellQuote(fPfm) + " --pfb " + testing::ShellQuote(fPfb) +
                                  " >/dev/null 2>&1; echo $?"),
              "0\n");
    // Each inner list is one font: the PFM and PFB go in together as a pair. Feeding them
    // separately would not give the joined entry that the summary test expects.
    fStack->Feed({{fSans}, {fBold}, {fTTC}, {fPfm, fPfb}});
    // Indexing goes on after Feed returns, so the rows may be counted once the stack is idle.
    ASSERT_TRUE(testing::WaitUntil([&] { return fStack->Idle(); }));
    // Four inputs with one face each would give four rows; more than four shows that the faces of
    // the collection have rows of their own.
    ASSERT_GT(Count("SELECT COUNT(*) FROM fonts"), 4);

    fPreviews = std::make_unique<TPreviewGenerator>(fStack->fInstance, fStack->fSync.get());
    // The resource manager is handed over before Start, so that no request can be worked on
    // without it.
    fPreviews->SetResourceManager(fStack->fResMan.get());
    fPreviews->Start();
    fSummaries = std::make_unique<TSummaryGenerator>(fStack->fInstance, fStack->fSync.get());
    fSummaries->SetResourceManager(fStack->fResMan.get());
    fSummaries->Start();
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when an ASSERT ended SetUp early, hence the null checks. The
    // generators are stopped and destroyed before fStack, because they hold plain pointers to its
    // lock and resource manager.
    if (fPreviews) fPreviews->Stop();
    if (fSummaries) fSummaries->Stop();
    fPreviews.reset();
    fSummaries.reset();
    fStack.reset();
    MainDatabaseTest::TearDown();
  }

  int Count(const std::string& aSQL) { return std::stoi(Text(aSQL)); }
  // The collection of the font whose first file is aFile.
  int32_t Collection(const std::string& aFile) {
    // Compares name and extension without the folder, so the fonts copied in SetUp must have
    // distinct file names. For a pair, the first file stands for both.
    return std::stoi(Text("SELECT collection_id FROM resources WHERE file_name || file_extension = '" +
                          fs::path(aFile).filename().string() + "'"));
  }
  // Ordered by file_index, so that position i is face i of the file. The tests rely on this when
  // they compare ids[i] with record i from Analyse.
  std::vector<int32_t> FontIds(int32_t aCollection) {
    std::vector<int32_t> ids;
    auto rs = fConn->NewResultSet();
    EXPECT_TRUE(fConn->Query("SELECT f.id FROM fonts f JOIN fonts_data d ON d.font_id = f.id WHERE f.collection_id = " +
                                 std::to_string(aCollection) + " ORDER BY d.file_index",
                             rs.get()));
    TDBRow* row = nullptr;
    while (rs->FetchRow(row)) ids.push_back(row->FieldByIndex(0)->AsInteger());
    return ids;
  }

  // Runs a preview request and waits for its one answer; the answer's previews by collection id
  // and by-path flag.
  struct TPreviewResult {
    int Calls = 0;
    std::vector<std::tuple<int32_t, bool, std::string, std::string>> Items;  // id, by path, path, bytes
  };
  // A negative id asks for the preview by path, a positive one for the bytes. The answer carries
  // the positive id and the by-path flag instead of the sign.
  TPreviewResult Previews(const std::vector<int32_t>& aIds) {
    testing::Watched<TPreviewResult> result;
    // The callback writes to the local result, so this function must not return before the answer
    // has come. Watched lets the waiting thread see the update made elsewhere.
    auto* request = new TPreviewGeneratorRequest([&](TPreviewGeneratorRequest& r) {
      result.Update([&](TPreviewResult& v) {
        ++v.Calls;
        for (size_t i = 0; i < r.Previews().Count(); ++i) {
          TFontPreview& p = r.Previews()[i];
          // Path and bytes are copied into strings, since the previews belong to the request. A
          // preview without a blob gives length 0 and so an empty string, whatever ResSize says.
          v.Items.emplace_back(p.CollectionId(), p.ByPath(), p.ResPath(),
                               std::string(reinterpret_cast<const char*>(p.ResBlob()), p.ResBlob() ? p.ResSize() : 0));
        }
      });
    });
    // The sign survives the cast as a large unsigned number: -5 is passed as 4294967291.
    for (int32_t id : aIds) request->fCollectionIds.Add(static_cast<uint32_t>(id));
    fPreviews->GetPreviews(*request);
    // Gives up the reference held here; the request is not touched again below this line.
    request->_Release();
    EXPECT_TRUE(result.WaitFor([](const TPreviewResult& v) { return v.Calls > 0; }));
    // A second answer would come from the same dispatcher pass; the pool is idle once it is gone.
    EXPECT_TRUE(testing::WaitUntil([&] { return fPreviews->Pool().JobCount() == 0; }));
    return result.Get();
  }

  // Runs a summary request; the summaries (copied through their transfer form) and failure marks.
  struct TSummaryResult {
    int Calls = 0;
    std::vector<std::shared_ptr<TFontSummary>> Items;
    std::vector<bool> Failed;
  };
  TSummaryResult Summaries(const std::vector<int32_t>& aIds, TSummaryBlocks aBlocks) {
    testing::Watched<TSummaryResult> result;
    auto* request = new TSummaryGeneratorRequest([&](TSummaryGeneratorRequest& r) {
      result.Update([&](TSummaryResult& v) {
        ++v.Calls;
        for (size_t i = 0; i < r.Summaries().size(); ++i) {
          // release() takes the summary away from the request, so it can outlive it. A shared_ptr
          // keeps TSummaryResult copyable, which a unique_ptr would not.
          v.Items.push_back(std::shared_ptr<TFontSummary>(r.Summaries()[i].release()));
          // Kept in step with Items: Failed[i] belongs to Items[i].
          v.Failed.push_back(r.Failed(static_cast<uint32_t>(i)));
        }
      });
    });
    for (int32_t id : aIds) request->fFontIds.Add(static_cast<uint32_t>(id));
    fSummaries->GetSummaries(*request, aBlocks);
    request->_Release();
    EXPECT_TRUE(result.WaitFor([](const TSummaryResult& v) { return v.Calls > 0; }));
    return result.Get();
  }

  std::unique_ptr<TIndexerStack> fStack;
  std::unique_ptr<TPreviewGenerator> fPreviews;
  std::unique_ptr<TSummaryGenerator> fSummaries;
  std::string fSans, fBold, fTTC, fPfm, fPfb;
};

// Asks for the same collection both ways, for a second one and for an unknown id in a single
// request. The four answers are looked up by id and flag, so the test does not depend on their
// order.
TEST_F(Generators, PreviewsCarryTheFileBytesOrAReadablePathAndUnknownCollectionsStayEmpty) {
  const int32_t sans = Collection(fSans), bold = Collection(fBold);
  const TPreviewResult r = Previews({sans, -sans, bold, 999999});
  EXPECT_EQ(r.Calls, 1);
  ASSERT_EQ(r.Items.size(), 4u);
  std::map<std::pair<int32_t, bool>, std::pair<std::string, std::string>> byKey;
  for (auto& [id, byPath, path, bytes] : r.Items) byKey[std::make_pair(id, byPath)] = {path, bytes};
  // Has to come before the first at(): operator[] adds an empty pair for a missing key, and that
  // pair looks just like the expected answer for the unknown collection.
  ASSERT_EQ(byKey.size(), 4u);
  auto at = [&](int32_t aId, bool aByPath) { return byKey[std::make_pair(aId, aByPath)]; };
  const std::string sansBytes = ReadBytes(fSans);
  EXPECT_EQ(at(sans, false).second, sansBytes);
  EXPECT_TRUE(at(sans, false).first.empty());
  EXPECT_EQ(at(bold, false).second, ReadBytes(fBold));
  // By path: a file whose bytes are the font's.
  const std::string path = at(sans, true).first;
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(ReadBytes(path), sansBytes);
  EXPECT_TRUE(at(sans, true).second.empty());
  EXPECT_EQ(at(999999, false), std::make_pair(std::string(), std::string()));

  // The disk file gone: the path now comes from the vault's copy, with the same bytes.
  fs::remove(fSans);
  const TPreviewResult again = Previews({-sans});
  ASSERT_EQ(again.Items.size(), 1u);
  const std::string vaultPath = std::get<2>(again.Items[0]);
  ASSERT_FALSE(vaultPath.empty());
  EXPECT_NE(vaultPath, fSans);
  EXPECT_EQ(ReadBytes(vaultPath), sansBytes);
}

TEST_F(Generators, ARequestWithoutIdsQueuesNothingAndIsNeverAnswered) {
  // A plain int is enough, since the test expects that no job is queued and so nothing calls back
  // from another thread.
  int calls = 0;
  auto* request = new TPreviewGeneratorRequest([&](TPreviewGeneratorRequest&) { ++calls; });
  fPreviews->GetPreviews(*request);
  EXPECT_EQ(fPreviews->Pool().JobCount(), 0u);
  EXPECT_EQ(request->DoneCount(), 0);
  request->_Release();
  EXPECT_EQ(calls, 0);
}

TEST_F(Generators, SummaryInformationEqualsTheIndexersAnalysisOfTheSameFile) {
  struct TCase {
    std::vector<std::string> Files;
  };
  // The collection gives several ids for one file, the pair one entry for two files; the single
  // fonts are the plain case.
  const std::vector<TCase> cases = {{{fSans}}, {{fBold}}, {{fTTC}}, {{fPfm, fPfb}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Files[0]);
    const int32_t collection = Collection(c.Files[0]);
    const std::vector<int32_t> ids = FontIds(collection);
    const TFontFormatInformationList expected = Analyse(c.Files);
    // Must hold before the loop, which uses one index for the ids, the analysed records and the
    // summaries.
    ASSERT_EQ(ids.size(), expected.size());
    const TSummaryResult r =
        Summaries(ids, {B::sbFontInfo, B::sbFontStatus, B::sbIntegrity, B::sbResources, B::sbCMAPData});
    EXPECT_EQ(r.Calls, 1);
    ASSERT_EQ(r.Items.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      SCOPED_TRACE(i);
      const TFontSummary& s = *r.Items[i];
      EXPECT_FALSE(r.Failed[i]);
      EXPECT_EQ(s.FontId(), ids[i]);
      ASSERT_TRUE(s.FontStatus().Valid);
      EXPECT_TRUE(s.FontStatus().Available);
      EXPECT_EQ(s.FontStatus().CollectionId, static_cast<uint32_t>(collection));
      EXPECT_EQ(s.FontStatus().FileIndex, static_cast<int32_t>(i));
      ASSERT_NE(s.FontInfo(), nullptr);
      const TFontFormatInformation& e = *expected[i];
      EXPECT_EQ(s.FontInfo()->fFullFontName, e.fFullFontName);
      EXPECT_EQ(s.FontInfo()->fPostScriptName, e.fPostScriptName);
      EXPECT_EQ(s.FontInfo()->fFamily, e.fFamily);
      EXPECT_EQ(s.FontInfo()->fSubFamily, e.fSubFamily);
      EXPECT_EQ(s.FontInfo()->fGlyphCount, e.fGlyphCount);
      EXPECT_EQ(s.FontInfo()->fCharCount, e.fCharCount);
      EXPECT_EQ(s.FontInfo()->fVersion, e.fVersion);
      EXPECT_EQ(s.FontInfo()->fFontType, e.fFontType);
      // A weight outside 1 to 1000 is not compared, so this test says nothing about what a summary
      // reports for it.
      if (e.fWeight >= 1 && e.fWeight <= 1000) {
        EXPECT_EQ(s.FontInfo()->fWeight, e.fWeight);
      }
      // Character map data is required of the single-file fonts; for the PFM/PFB pair it may be
      // empty.
      EXPECT_FALSE(s.CMAPData().empty() && c.Files.size() == 1);
      // The stored file(s): one entry, both paths joined for a pair.
      ASSERT_EQ(s.Resources().Count(), 1u);
      std::string files = c.Files[0];
      if (c.Files.size() == 2) files += "|" + c.Files[1];
      EXPECT_EQ(s.Resources()[0].Path, files);
      EXPECT_TRUE(s.Resources()[0].Available);
    }
  }
}

TEST_F(Generators, SummaryFileIndexPastTheLastFaceGivesTheFirst) {
  const int32_t collection = Collection(fTTC);
  const std::vector<int32_t> ids = FontIds(collection);
  // Index 2 must exist in the file for the first update to name a real face.
  ASSERT_GT(ids.size(), 2u);
  const TFontFormatInformationList expected = Analyse({fTTC});
  // The first font is pointed at the third face and the second past the end. Getting expected[2]
  // and expected[0] shows that the face follows the stored index, not the order of the ids.
  Run("UPDATE fonts_data SET file_index = 2 WHERE font_id = " + std::to_string(ids[0]));
  Run("UPDATE fonts_data SET file_index = 99 WHERE font_id = " + std::to_string(ids[1]));
  const TSummaryResult r = Summaries({ids[0], ids[1]}, {B::sbFontInfo, B::sbFontStatus});
  ASSERT_EQ(r.Items.size(), 2u);
  ASSERT_NE(r.Items[0]->FontInfo(), nullptr);
  ASSERT_NE(r.Items[1]->FontInfo(), nullptr);
  EXPECT_EQ(r.Items[0]->FontInfo()->fFullFontName, expected[2]->fFullFontName);
  EXPECT_EQ(r.Items[1]->FontInfo()->fFullFontName, expected[0]->fFullFontName);
}

TEST_F(Generators, SummaryDatabaseBlocksAndTheirEdges) {
  const int32_t sans = FontIds(Collection(fSans)).at(0);
  const int32_t bold = FontIds(Collection(fBold)).at(0);
  // Indexed fonts have no user-data row: still available, rating 0. The second gets one.
  Run("INSERT INTO fonts_userdata (font_id, comment, rating) VALUES (" + std::to_string(bold) + ", 'nice', 4)");
  // Tag 2 is inserted before tag 1, so the expected "1,2" differs from the order of insertion.
  Run("INSERT INTO tags_fonts (tag_id, font_id, origin) VALUES (2, " + std::to_string(bold) + ", 'U'), (1, " +
      std::to_string(bold) + ", 'U')");
  // Makes room for two nested groups: the root becomes [0, 5], Serif [1, 4] and Old [2, 3]. The
  // font joins Old alone; "Serif" in its path comes from the enclosing group, and the root is left
  // out.
  Run("UPDATE groups SET tree_r = 5 WHERE id = 0");
  Run("INSERT INTO groups (id, tree_l, tree_r, name) VALUES (1, 1, 4, 'Serif'), (2, 2, 3, 'Old')");
  Run("INSERT INTO groups_fonts (group_id, font_id) VALUES (2, " + std::to_string(bold) + ")");

  const TSummaryResult r = Summaries({sans, bold, 987654},
                                     {B::sbFontStatus, B::sbTagInfo, B::sbGroupInfo, B::sbResources});
  ASSERT_EQ(r.Items.size(), 3u);
  const TFontSummary& a = *r.Items[0];
  const TFontSummary& b = *r.Items[1];
  const TFontSummary& missing = *r.Items[2];
  EXPECT_TRUE(a.FontStatus().Valid);
  EXPECT_TRUE(a.FontStatus().Available);
  EXPECT_EQ(a.FontStatus().Rating, 0u);
  EXPECT_EQ(a.TagString, "");
  EXPECT_EQ(a.Groups().Count(), 0u);
  EXPECT_TRUE(b.FontStatus().Available);
  EXPECT_EQ(b.FontStatus().Rating, 4u);
  EXPECT_EQ(b.FontStatus().Comment, "nice");
  EXPECT_EQ(b.FontStatus().FileSize, static_cast<int32_t>(fs::file_size(fBold)));
  EXPECT_EQ(b.TagString, "1,2");
  ASSERT_EQ(b.Groups().Count(), 1u);
  EXPECT_EQ(b.Groups()[0].GroupId, 2u);
  EXPECT_EQ(b.Groups()[0].Name, "Old");
  EXPECT_EQ(b.Groups()[0].Path, "Serif > Old");
  // An unknown font still gets an answer in its place. Valid says that the status block was filled
  // in, Available that the font is there, so both have to be read.
  EXPECT_TRUE(missing.FontStatus().Valid);
  EXPECT_FALSE(missing.FontStatus().Available);
  EXPECT_EQ(missing.Resources().Count(), 0u);
  // Database blocks alone read no font file.
  for (auto& s : r.Items) {
    EXPECT_EQ(s->ResBlob1(), nullptr);
    EXPECT_EQ(s->FontInfo(), nullptr);
  }
  // Only the character map block: no file read either.
  const TSummaryResult cmap = Summaries({sans}, {B::sbCMAPData});
  EXPECT_EQ(cmap.Items.at(0)->ResBlob1(), nullptr);
}

TEST_F(Generators, SummaryBlobsArriveOnRequestAndPathsFail) {
  const int32_t sans = FontIds(Collection(fSans)).at(0);
  const TSummaryResult blob = Summaries({sans}, {B::sbResBlob});
  ASSERT_EQ(blob.Items.size(), 1u);
  EXPECT_FALSE(blob.Failed[0]);
  ASSERT_NE(blob.Items[0]->ResBlob1(), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob.Items[0]->ResBlob1()), blob.Items[0]->ResSize1()),
            ReadBytes(fSans));
  // Through the transfer form the bytes survive too.
  TFontSummaryList list;
  // The length 6 is given because the prefix contains zero bytes; built from the bare literal, the
  // string would end at the first of them.
  list.DeSerialize(std::string("\x69\x01\x00\x00\x00|", 6) + blob.Items[0]->Serialize());
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list[0].ResSize1(), blob.Items[0]->ResSize1());

  const TSummaryResult path = Summaries({sans}, {B::sbFontStatus, B::sbResPath});
  ASSERT_EQ(path.Items.size(), 1u);
  // A failed summary is still delivered, so a caller must look at the failure mark and not at
  // whether an item arrived.
  EXPECT_TRUE(path.Failed[0]);
  EXPECT_TRUE(path.Items[0]->FontStatus().Available);  // filled as far as it got
}

TEST_F(Generators, AnUnreadableFontGivesNoInformationButItsDatabaseBlocks) {
  const int32_t sans = FontIds(Collection(fSans)).at(0);
  // The disk file becomes garbage of the same size and times cannot be kept: the resource manager
  // falls back to the vault. Point the font at a vault entry that does not exist instead.
  Run("UPDATE resources SET available = 'N' WHERE collection_id = " + std::to_string(Collection(fSans)));
  Run("UPDATE fonts SET vault_id = 0 WHERE id = " + std::to_string(sans));
  const TSummaryResult r = Summaries({sans}, {B::sbFontInfo, B::sbFontStatus, B::sbIntegrity});
  ASSERT_EQ(r.Items.size(), 1u);
  EXPECT_EQ(r.Items[0]->FontInfo(), nullptr);
  EXPECT_EQ(r.Items[0]->Integrity(), "");
  // The status still says available although the resource row was set to 'N' above: the flag does
  // not promise that the font file can be read.
  EXPECT_TRUE(r.Items[0]->FontStatus().Available);
}

}  // namespace
}  // namespace vm
