// The preview generator and font cache modules over a stand-in of the library's preview feature
// that answers with Debian's font files: fonts become Qt application fonts under temporary
// names, the renamed bytes shape as the original (hb-shape), a private font draws as hb-view
// draws the original, Type 1 fonts load from their outline, eviction, ready notices, safe mode
// and the load breadcrumbs; the render-speed probe draws outlines of bytes, files and bitmap fonts.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QGlyphRun>
#include <QTextLayout>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "app/tests/moduletesting.h"
#include "app/tests/previewlibrary.h"
#include "app/typara/fontcache.h"
#include "app/typara/fontcache/drawprobe.h"
#include "platform/registry.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "service/tests/fixtures/type1_fixture.h"

namespace vm::typara {
namespace {

namespace fs = std::filesystem;
using app::TFontType;
using moduletest::PreviewOf;
using moduletest::PreviewOfPath;
using moduletest::TMainLoop;
using moduletest::TPreviewLibrary;
using vm::testing::ReadWholeFile;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const fs::path kSubset = vm::testing::SourcePath("service/fuzz/corpus/dejavusans-subset.ttf");
const fs::path kPairTtc = vm::testing::SourcePath("service/fuzz/corpus/pair.ttc");

std::vector<std::string> BreadcrumbsLeft() {
  auto key = platform::RegistryKey::Open(platform::RegistryHive::CurrentUser, kFontCacheLoadKey);
  return key ? key->GetValueNames() : std::vector<std::string>{};
}

// A settled font's breadcrumb goes with the next breadcrumb's commit, or when the cache runs dry
// (just after the last font settles).
bool BreadcrumbsGone() {
  return TMainLoop::RunUntil([] { return BreadcrumbsLeft().empty(); });
}

// Ready notices reaching a window.
struct TListener {
  void Ready() { ++notices; }
  TFontCacheReadyEvent Event() { return TFontCacheReadyEvent::Of<&TListener::Ready>(this); }
  int notices = 0;
};

class FontCacheTest : public ::testing::Test {
 protected:
  // What the stand-in answers for each requested value; unknown values get an empty list.
  std::map<uint32_t, std::function<TFontPreviewList()>> fAnswers;

  void Open(bool aHold = false) {
    fLibrary = std::make_unique<TPreviewLibrary>(
        [this](uint32_t aValue) {
          auto it = fAnswers.find(aValue);
          return it == fAnswers.end() ? TFontPreviewList() : it->second();
        },
        aHold);
    fGenerator.Load(fLibrary.get());
    fCache.Load(fLibrary.get());
  }
  void TearDown() override {
    if (fLibrary) {
      // Every answer handed over before the modules stop.
      TMainLoop::RunUntil([&] { return fGenerator.PendingCount() == 0; });
      fCache.UnRegisterNotifier(fListener.Event());
      fCache.Stop();
      fGenerator.Stop();
      fCache.Unload();
      fGenerator.Unload();
      fLibrary.reset();
    }
  }
  TFontCachePool& Pool() { return *fCache.Pool(); }
  bool Settled(const std::vector<uint32_t>& aIds) {
    for (uint32_t id : aIds) {
      const auto state = Pool().ItemState(id);
      if (!state.Status || *state.Status == TFontCacheItemStatus::fcisRequested ||
          *state.Status == TFontCacheItemStatus::fcisQueued)
        return false;
    }
    return true;
  }
  bool WaitSettled(const std::vector<uint32_t>& aIds) {
    return TMainLoop::RunUntil([&] { return Settled(aIds); });
  }
  void AnswerFile(uint32_t aId, const fs::path& aFile) {
    const std::string bytes = ReadWholeFile(aFile);
    fAnswers[aId] = [aId, bytes] { return PreviewOf(aId, bytes); };
  }

  TMainLoop fLoop;
  std::unique_ptr<TPreviewLibrary> fLibrary;
  TTyparaPreviewGenerator fGenerator;
  TTyparaFontCache fCache{fGenerator};
  TListener fListener;
};

TEST_F(FontCacheTest, AFontGoesPendingThenReadyUnderItsTemporaryNameWhichQtLists) {
  if (!fs::exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is not installed";
  AnswerFile(1234, kDejaVu);
  Open(true);
  fCache.RegisterNotifier(fListener.Event());

  const TFontCacheQueryInfo first = fCache.CacheAndRef(1234, "DejaVu Sans", TFontType::ftOpenTypeTT);
  EXPECT_EQ(first.Status, TFontCacheQueryStatus::cqrNotCachedPending);
  EXPECT_EQ(first.FullNameLoad, "");
  EXPECT_EQ(fCache.CacheAndRef(1234, "DejaVu Sans", TFontType::ftOpenTypeTT).Status,
            TFontCacheQueryStatus::cqrNotCachedPending);
  EXPECT_EQ(fLibrary->Requests().size(), 1u);
  EXPECT_EQ(Pool().ItemState(1234).LockCount, 2);

  fLibrary->ReleaseAnswers();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return fListener.notices > 0; }));
  const TFontCacheQueryInfo ready = fCache.QueryCache(1234);
  EXPECT_EQ(ready.Status, TFontCacheQueryStatus::cqrCached);
  EXPECT_TRUE(std::regex_match(ready.FullNameLoad, std::regex("TMP1234R[1-9][0-9]*"))) << ready.FullNameLoad;
  EXPECT_TRUE(QFontDatabase::families().contains(QString::fromStdString(ready.FullNameLoad)));
  EXPECT_EQ(Pool().TotalMemory(), fs::file_size(kDejaVu));
  EXPECT_EQ(BreadcrumbsLeft(), std::vector<std::string>{});

  // Unload drops the font from Qt and from the cache; asking again asks the service again.
  fCache.Unload(1234);
  EXPECT_FALSE(QFontDatabase::families().contains(QString::fromStdString(ready.FullNameLoad)));
  EXPECT_EQ(fCache.QueryCache(1234).Status, TFontCacheQueryStatus::cqrNotCached);
  EXPECT_EQ(fCache.CacheAndRef(1234, "DejaVu Sans", TFontType::ftOpenTypeTT).Status,
            TFontCacheQueryStatus::cqrNotCachedPending);
  EXPECT_EQ(fLibrary->Requests().size(), 2u);
  EXPECT_TRUE(WaitSettled({1234}));
}

TEST(FontCacheRename, TheRenamedBytesShapeToTheGlyphsOfTheOriginal) {
  for (const fs::path& file : {kDejaVu, fs::path("/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf")}) {
    SCOPED_TRACE(file.string());
    if (!fs::exists(file)) GTEST_SKIP() << file << " is not installed";
    const std::string renamed = TFontCacheItem::RenamedFontData(ReadWholeFile(file), "TMP77R3").toStdString();
    ASSERT_FALSE(renamed.empty());
    const fs::path copy = vm::testing::TestRoot() / "renamed.ttf";
    vm::testing::WriteWholeFile(copy, renamed);
    const auto shape = [](const fs::path& aFont) {
      int status = 0;
      const std::string out = vm::testing::RunCommand(
          "hb-shape --no-positions --no-clusters --no-glyph-names " + vm::testing::ShellQuote(aFont.string()) +
              " 'Waffle fjord AVATAR 0123 ÆØÅ'",
          &status);
      EXPECT_EQ(status, 0) << out;
      return out;
    };
    const std::string original = shape(file);
    EXPECT_NE(original.find('|'), std::string::npos) << original;
    EXPECT_EQ(shape(copy), original);
    // The copy answers to its new name only.
    const std::string names = vm::testing::RunCommand("fc-scan --format '%{family}|%{fullname}' " +
                                                      vm::testing::ShellQuote(copy.string()));
    EXPECT_EQ(names, "TMP77R3|TMP77R3");
  }
}

// Fonts that stay under their own family, and data that ends as a failed font; none leaves a
// breadcrumb behind.
TEST_F(FontCacheTest, CollectionsKeepTheirFamilyAndBadDataEndsAsAFailedFont) {
  const std::string dejavu = ReadWholeFile(kSubset);
  struct TCase {
    const char* name;
    uint32_t id;
    TFontType type;
    std::function<TFontPreviewList()> answer;
    TFontCacheQueryStatus status;
    std::string loadName;  // for a ready font
  };
  const std::vector<TCase> cases = {
      {"collection", 11, TFontType::ftOpenTypeCollectionTT, [&] { return PreviewOf(11, ReadWholeFile(kPairTtc)); },
       TFontCacheQueryStatus::cqrCached, ""},
      {"truncated data", 12, TFontType::ftOpenTypeTT, [&] { return PreviewOf(12, dejavu.substr(0, 1000)); },
       TFontCacheQueryStatus::cqrNotCachedFailure, ""},
      {"no data", 13, TFontType::ftOpenTypeTT, [&] { return PreviewOf(13, ""); },
       TFontCacheQueryStatus::cqrNotCachedFailure, ""},
      {"an answer without a preview", 14, TFontType::ftOpenTypeTT, [] { return TFontPreviewList(); },
       TFontCacheQueryStatus::cqrNotCachedFailure, ""},
      {"bytes Qt refuses", 15, TFontType::ftOpenTypeCollectionCFF,
       [] { return PreviewOf(15, std::string(4000, 'x')); }, TFontCacheQueryStatus::cqrNotCachedFailure, ""},
      {"a Type 1 font whose file is gone", 16, TFontType::ftPostScript,
       [] { return PreviewOfPath(16, "/nonexistent/Gone.pfb"); }, TFontCacheQueryStatus::cqrNotCachedFailure, ""},
  };
  for (const TCase& c : cases) fAnswers[c.type == TFontType::ftPostScript ? 0u - c.id : c.id] = c.answer;
  Open();
  std::vector<uint32_t> ids;
  for (const TCase& c : cases) {
    fCache.Cache(c.id, c.name, c.type);
    ids.push_back(c.id);
  }
  ASSERT_TRUE(WaitSettled(ids));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TFontCacheQueryInfo info = fCache.QueryCache(c.id);
    EXPECT_EQ(info.Status, c.status);
    if (c.status == TFontCacheQueryStatus::cqrCached) {
      EXPECT_FALSE(info.FullNameLoad.empty());
      EXPECT_EQ(info.FullNameLoad.rfind("TMP", 0), std::string::npos) << info.FullNameLoad;
      EXPECT_TRUE(QFontDatabase::families().contains(QString::fromStdString(info.FullNameLoad)));
    }
  }
  EXPECT_TRUE(BreadcrumbsGone()) << BreadcrumbsLeft().size() << " breadcrumbs left";
  // A failed font is not tried again while its item exists.
  const size_t requests = fLibrary->Requests().size();
  EXPECT_EQ(fCache.CacheAndRef(12, "again", TFontType::ftOpenTypeTT).Status, TFontCacheQueryStatus::cqrNotCachedFailure);
  EXPECT_EQ(fLibrary->Requests().size(), requests);
}

// A Type 1 pair made from a URW font: the service names the metrics file; the cache registers
// the outline beside it, asking with the id negated.
TEST_F(FontCacheTest, AType1PairLoadsFromItsOutline) {
  const fs::path t1 = testfixture::kUrwType1Folder / "NimbusSans-Regular.t1";
  const fs::path afm = testfixture::kUrwType1Folder / "NimbusSans-Regular.afm";
  if (!fs::exists(t1) || !fs::exists(afm)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  const fs::path folder = vm::testing::TestRoot() / "type1";
  fs::create_directories(folder);
  vm::testing::WriteWholeFile(folder / "NimbusSans-Regular.pfb", testfixture::PfbFromT1(vm::testing::ReadWholeFileBytes(t1)));
  fs::copy_file(afm, folder / "NimbusSans-Regular.afm");
  fAnswers[0u - 21] = [&] { return PreviewOfPath(21, (folder / "NimbusSans-Regular.afm").string()); };
  Open();
  fCache.CacheAndRef(21, "Nimbus Sans Regular", TFontType::ftPostScript);
  ASSERT_TRUE(WaitSettled({21}));
  EXPECT_EQ(fLibrary->Requests().at(0), TCardinalList{4294967275u});
  const TFontCacheQueryInfo info = fCache.QueryCache(21);
  EXPECT_EQ(info.Status, TFontCacheQueryStatus::cqrCached);
  EXPECT_EQ(info.FullNameLoad, "Nimbus Sans");
  // The metrics file alone, or the pair as the service names it (either way round).
  const std::string afmPath = (folder / "NimbusSans-Regular.afm").string();
  const std::string pfbPath = (folder / "NimbusSans-Regular.pfb").string();
  for (const std::string& named : {afmPath, pfbPath, afmPath + "|" + pfbPath, pfbPath + "|" + afmPath})
    EXPECT_EQ(TFontCacheItem::Type1OutlineFile(named), pfbPath) << named;
  EXPECT_EQ(Pool().TotalMemory(), 0u);  // registered from its file
}

// With the limit lowered to 500 over 501 settled fonts (ten of them failed), the next job cuts
// the cache to 400: the failed fonts first, then the least recently asked for.
TEST_F(FontCacheTest, PastTheLimitTheNextJobTrimsToEightyPercentFailedFontsFirst) {
  const std::string subset = ReadWholeFile(kSubset);
  std::vector<uint32_t> ids;
  for (uint32_t id = 1; id <= 502; ++id) {
    const bool bad = id % 50 == 0;
    fAnswers[id] = [id, bad, &subset] { return PreviewOf(id, bad ? subset.substr(0, 100) : subset); };
  }
  Open();
  Pool().SetMaxSize(1000);
  for (uint32_t id = 1; id <= 501; ++id) {
    fCache.Cache(id, "DejaVu Sans", TFontType::ftOpenTypeTT);
    ids.push_back(id);
  }
  ASSERT_TRUE(WaitSettled(ids));
  ASSERT_EQ(Pool().Count(), 501);
  Pool().SetMaxSize(500);
  fCache.Cache(502, "DejaVu Sans", TFontType::ftOpenTypeTT);
  ASSERT_TRUE(WaitSettled({502}));
  EXPECT_EQ(Pool().Count(), 400);
  // Removed: the ten failed fonts and the 92 oldest ready ones.
  std::set<uint32_t> expected;
  uint32_t oldReadyToGo = 92;
  for (uint32_t id = 1; id <= 502; ++id) {
    if (id % 50 == 0) continue;
    if (oldReadyToGo > 0) {
      --oldReadyToGo;
      continue;
    }
    expected.insert(id);
  }
  const std::vector<uint32_t> left = Pool().CollectionIds();
  EXPECT_EQ(std::set<uint32_t>(left.begin(), left.end()), expected);
  EXPECT_TRUE(BreadcrumbsGone()) << BreadcrumbsLeft().size() << " breadcrumbs left";
}

// References: the trim never removes a referenced font and stops at the first one in eviction
// order; Flush keeps referenced fonts too.
TEST_F(FontCacheTest, ReferencedFontsSurviveTheTrimAndTheFlush) {
  const std::string subset = ReadWholeFile(kSubset);
  for (uint32_t id = 1; id <= 8; ++id) {
    fAnswers[id] = [id, &subset] { return PreviewOf(id, id == 3 ? std::string() : subset); };
  }
  Open();
  Pool().SetMaxSize(100);
  for (uint32_t id = 1; id <= 6; ++id) fCache.Cache(id, "DejaVu Sans", TFontType::ftOpenTypeTT);
  ASSERT_TRUE(WaitSettled({1, 2, 3, 4, 5, 6}));
  // 3 failed and is referenced: as the first candidate it stops the trim at once.
  fCache.Ref(3);
  Pool().SetMaxSize(5);
  fCache.Cache(7, "DejaVu Sans", TFontType::ftOpenTypeTT);
  ASSERT_TRUE(WaitSettled({7}));
  EXPECT_EQ(Pool().Count(), 7);
  // Without it, the unreferenced fonts go oldest first until four are left; 1 and 2 are held.
  fCache.UnRef(3);
  fCache.Ref(1);
  fCache.Ref(2);
  fCache.Cache(8, "DejaVu Sans", TFontType::ftOpenTypeTT);
  ASSERT_TRUE(WaitSettled({8}));
  std::vector<uint32_t> left = Pool().CollectionIds();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<uint32_t>{1, 2, 7, 8}));

  fCache.Flush(TCardinalList{});
  EXPECT_EQ(Pool().Count(), 4);
  fCache.Flush(TCardinalList{2, 7});
  left = Pool().CollectionIds();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<uint32_t>{1, 2, 8}));
  fCache.Flush();
  left = Pool().CollectionIds();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<uint32_t>{1, 2}));
}

// Notices come after every 21st finished job and when the queue runs dry.
TEST_F(FontCacheTest, ListenersHearAfterTwentyOneJobsAndWhenTheQueueRunsDry) {
  const std::string subset = ReadWholeFile(kSubset);
  for (uint32_t id = 1; id <= 60; ++id) fAnswers[id] = [id, &subset] { return PreviewOf(id, subset); };
  Open();
  fCache.RegisterNotifier(fListener.Event());
  struct TCase {
    uint32_t first, count;
    int notices;
  };
  for (const TCase& c : {TCase{1, 3, 1}, TCase{4, 45, 3}}) {
    SCOPED_TRACE(c.count);
    fListener.notices = 0;
    // Every job waits in the queue until all are there.
    Pool().SetAutoStart(false);
    std::vector<uint32_t> ids;
    for (uint32_t id = c.first; id < c.first + c.count; ++id) {
      fCache.Cache(id, "DejaVu Sans", TFontType::ftOpenTypeTT);
      ids.push_back(id);
    }
    ASSERT_TRUE(TMainLoop::RunUntil([&] {
      return std::all_of(ids.begin(), ids.end(), [&](uint32_t id) {
        return Pool().ItemState(id).Status == TFontCacheItemStatus::fcisQueued;
      });
    }));
    Pool().SetAutoStart(true);
    Pool().StartPool();
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return Settled(ids) && fListener.notices >= c.notices; }));
    EXPECT_EQ(fListener.notices, c.notices);
  }
}

TEST(FontCacheSafeMode, InSafeModeEveryRequestFailsAtOnceAndNothingIsAsked) {
  TMainLoop loop;
  auto key = platform::RegistryKey::Create(platform::RegistryHive::CurrentUser, kTyparaRegistryKey);
  ASSERT_TRUE(key && key->WriteInteger("SafeMode", 1));
  TPreviewLibrary library([](uint32_t) { return TFontPreviewList(); });
  TTyparaPreviewGenerator generator;
  TTyparaFontCache cache(generator);
  generator.Load(&library);
  cache.Load(&library);
  EXPECT_TRUE(cache.SafeMode());
  EXPECT_EQ(cache.CacheAndRef(5, "DejaVu Sans", TFontType::ftOpenTypeTT).Status,
            TFontCacheQueryStatus::cqrNotCachedFailure);
  cache.Cache(6, "DejaVu Sans", TFontType::ftOpenTypeTT);
  EXPECT_EQ(cache.Pool()->Count(), 0);
  EXPECT_TRUE(library.Requests().empty());
  cache.Stop();
  cache.Unload();
  // Without its pool the cache says so.
  EXPECT_THROW(
      {
        try {
          cache.QueryCache(5);
        } catch (const ETyparaFontCacheException& e) {
          EXPECT_STREQ(e.what(), "Font cache is closed");
          throw;
        }
      },
      ETyparaFontCacheException);
}

// The breadcrumb of a load is in the registry, for any reader, before Qt is handed the font: a
// load's hook runs before the font is registered (and not at all for data refused before), and
// a breadcrumb waited for is committed; a removal is committed by the next commit or by Flush.
TEST(FontCacheBreadcrumbs, ABreadcrumbIsCommittedBeforeQtReadsTheFontAndItsRemovalByTheNextCommit) {
  TMainLoop loop;
  const std::string subset = ReadWholeFile(kSubset);
  const struct {
    const char* name;
    TFontType type;
    std::string data;
    bool registered;
  } cases[] = {
      {"a font renamed", TFontType::ftOpenTypeTT, subset, true},
      {"a collection as it is", TFontType::ftOpenTypeCollectionTT, ReadWholeFile(kPairTtc), true},
      {"truncated data, refused before Qt", TFontType::ftOpenTypeTT, subset.substr(0, 100), false},
      {"no data", TFontType::ftOpenTypeTT, "", false},
  };
  uint32_t id = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFontCacheItem item(++id, "DejaVu Sans", c.type);
    item.Preview = std::make_unique<TFontPreviewList>(PreviewOf(id, c.data));
    int hooks = 0;
    bool loaded = false;
    try {
      loaded = item.Load([&] {
        ++hooks;
        EXPECT_EQ(item.ResHandle, -1);  // nothing registered yet
      });
    } catch (const std::exception&) {
      loaded = false;
    }
    EXPECT_EQ(loaded, c.registered);
    EXPECT_EQ(hooks, c.registered ? 1 : 0);
    EXPECT_EQ(item.ResHandle >= 0, c.registered);
  }

  TFontCacheBreadcrumbs breadcrumbs;
  const uint64_t first = breadcrumbs.Write("load one", "DejaVu Sans 1");
  breadcrumbs.Write("load two", "DejaVu Sans 2");
  breadcrumbs.WaitWritten(first);
  // A commit carries everything queued before it.
  EXPECT_EQ(BreadcrumbsLeft(), (std::vector<std::string>{"load one", "load two"}));
  breadcrumbs.Remove("load one");
  breadcrumbs.WaitWritten(breadcrumbs.Write("load three", "DejaVu Sans 3"));
  EXPECT_EQ(BreadcrumbsLeft(), (std::vector<std::string>{"load two", "load three"}));
  breadcrumbs.Remove("load two");
  breadcrumbs.Remove("load three");
  breadcrumbs.Flush();
  EXPECT_EQ(BreadcrumbsLeft(), std::vector<std::string>{});
}

TEST(FontCacheLimit, TheLimitFollowsTheMachinesMemory) {
  constexpr uint64_t GiB = 1ull << 30;
  struct TCase {
    uint64_t total, available;
    int32_t limit;
  };
  for (const TCase& c : {TCase{8 * GiB, 8 * GiB * 7 / 10, 500}, TCase{16 * GiB, 6 * GiB + GiB / 2, 350},
                         TCase{2 * GiB, 2 * GiB, 400}, TCase{1 * GiB, GiB / 4, 50}, TCase{3 * GiB, 3 * GiB / 2, 500}}) {
    EXPECT_EQ(FontCacheMaxSize(c.total, c.available), c.limit) << c.total / GiB << " GiB, " << c.available;
  }
}

// A line drawn at 32 px in the private font covers the pixels hb-view covers with the original
// file (ink masks compared after aligning their boxes).
TEST_F(FontCacheTest, APrivateFontDrawsAsTheOriginalDoes) {
  if (!fs::exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is not installed";
  AnswerFile(31, kDejaVu);
  Open();
  fCache.CacheAndRef(31, "DejaVu Sans", TFontType::ftOpenTypeTT);
  ASSERT_TRUE(WaitSettled({31}));
  const std::string family = fCache.QueryCache(31).FullNameLoad;
  const QString text = "Hamburgefonstiv 1234";

  const fs::path png = vm::testing::TestRoot() / "hb-view.png";
  int status = 0;
  const std::string out = vm::testing::RunCommand(
      "hb-view --font-size=32 --margin=20 --output-format=png -o " + vm::testing::ShellQuote(png.string()) + " " +
          vm::testing::ShellQuote(kDejaVu.string()) + " '" + text.toStdString() + "' 2>&1",
      &status);
  ASSERT_EQ(status, 0) << out;
  QImage theirs(QString::fromStdString(png.string()));
  ASSERT_FALSE(theirs.isNull());

  // The ink of an image (dark pixels), cut to its box.
  const auto ink = [](const QImage& aImage) {
    const QImage gray = aImage.convertToFormat(QImage::Format_Grayscale8);
    QRect box;
    for (int y = 0; y < gray.height(); ++y)
      for (int x = 0; x < gray.width(); ++x)
        if (gray.pixelColor(x, y).value() < 128) box |= QRect(x, y, 1, 1);
    return gray.copy(box);
  };
  const QImage b = ink(theirs);
  ASSERT_FALSE(b.isNull());
  // Qt shapes the line in the private font; each glyph then sits on a whole pixel, as hb-view's
  // renderer puts it. The line starts at quarter-pixel offsets and the boxes are compared at
  // shifts of up to one pixel; the best match counts.
  QFont font(QString::fromStdString(family));
  font.setPixelSize(32);
  font.setHintingPreference(QFont::PreferNoHinting);
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  double best = 0;
  for (int quarter = 0; quarter < 4; ++quarter) {
    QImage ours(900, 80, QImage::Format_ARGB32);
    ours.fill(Qt::white);
    {
      QPainter painter(&ours);
      painter.setPen(Qt::black);
      for (QGlyphRun run : layout.glyphRuns()) {
        QList<QPointF> positions = run.positions();
        for (QPointF& p : positions) p = QPointF(std::round(p.x() + quarter / 4.0), 0);
        run.setPositions(positions);
        painter.drawGlyphRun(QPointF(20, 55), run);
      }
    }
    const QImage a = ink(ours);
    ASSERT_FALSE(a.isNull());
    EXPECT_LE(std::abs(a.width() - b.width()), 2);
    EXPECT_LE(std::abs(a.height() - b.height()), 2);
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        int both = 0, either = 0;
        for (int y = -1; y <= std::max(a.height(), b.height()); ++y) {
          for (int x = -1; x <= std::max(a.width(), b.width()); ++x) {
            const bool inA = a.rect().contains(x + dx, y + dy) && a.pixelColor(x + dx, y + dy).value() < 128;
            const bool inB = b.rect().contains(x, y) && b.pixelColor(x, y).value() < 128;
            both += inA && inB;
            either += inA || inB;
          }
        }
        if (either > 0) best = std::max(best, static_cast<double>(both) / either);
      }
    }
  }
  EXPECT_GE(best, 0.95);
}

TEST(FontCacheRenderProbe, ItRendersTheOutlinesOfBytesFilesAndBitmapFonts) {
  const fs::path bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  if (!fs::exists(kDejaVu) || !fs::exists(bold)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const std::u16string_view sample = u"Hamburgefonstiv 1234";
  const auto bytes = [](const fs::path& aPath) { return vm::testing::ReadWholeFileBytes(aPath); };
  const std::vector<uint8_t> regular = bytes(kDejaVu);
  const TSampleDrawing fromBytes = DrawSample(regular, "", sample, 21.0);
  ASSERT_TRUE(fromBytes.Drawn);
  EXPECT_EQ(fromBytes.Glyphs, sample.size());
  EXPECT_GT(fromBytes.InkedPixels, 500u);
  // The same outlines read from the file, and a bolder weight covering more pixels.
  const TSampleDrawing fromFile = DrawSample({}, kDejaVu.string(), sample, 21.0);
  EXPECT_TRUE(fromFile.Drawn);
  EXPECT_EQ(fromFile.InkedPixels, fromBytes.InkedPixels);
  EXPECT_GT(DrawSample(bytes(bold), "", sample, 21.0).InkedPixels, fromBytes.InkedPixels * 11 / 10);
  // Twice the size, about four times the ink.
  const uint64_t twice = DrawSample(regular, "", sample, 42.0).InkedPixels;
  EXPECT_GT(twice, fromBytes.InkedPixels * 3);
  EXPECT_LT(twice, fromBytes.InkedPixels * 5);

  // Nothing to draw from: not a font, a cut font, a missing file, no size.
  const std::vector<uint8_t> cut(regular.begin(), regular.begin() + 64);
  const std::vector<uint8_t> text{'n', 'o', ' ', 'f', 'o', 'n', 't'};
  EXPECT_FALSE(DrawSample(text, "", sample, 21.0).Drawn);
  EXPECT_FALSE(DrawSample(cut, "", sample, 21.0).Drawn);
  EXPECT_FALSE(DrawSample({}, (vm::testing::TestRoot() / "missing.ttf").string(), sample, 21.0).Drawn);
  EXPECT_FALSE(DrawSample({}, "", sample, 21.0).Drawn);
  EXPECT_FALSE(DrawSample(regular, "", sample, 0).Drawn);

  // A font of colour bitmaps only draws at its own strike.
  const fs::path emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
  if (fs::exists(emoji)) {
    const TSampleDrawing drawing = DrawSample({}, emoji.string(), u"\u263A\u2764", 21.0);
    EXPECT_TRUE(drawing.Drawn);
    EXPECT_EQ(drawing.Glyphs, 2u);
  }
}

}  // namespace
}  // namespace vm::typara
