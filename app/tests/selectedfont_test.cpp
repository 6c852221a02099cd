// The selected-font handler and the font grabber over a summary generator that records its
// requests and a font cache that answers as a test tells it, with the settle timer on a clock the
// test moves by hand.
#include "app/typara/selectedfont.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/tests/moduletesting.h"
#include "app/typara/fontgrabber.h"

namespace vm::typara {
namespace {

using S = TFontCacheQueryStatus;

// Stands in for the real generator: a request is only stored, and nothing comes back until the
// test calls Answer. That lets a test leave requests open, answer them out of order or put any
// summaries it likes in the answer.
class TRecordingGenerator : public TTyparaSummaryGenerator {
 public:
  struct TRequest {
    std::vector<uint32_t> ids;
    uint16_t blocks;
    TSummaryGeneratorReadyCallback callback;
  };
  int32_t RequestSummaries(const TCardinalList& aFontIds, TSummaryBlocks aBlocks,
                           TSummaryGeneratorReadyCallback aCallBack) override {
    // An empty list gets -1 and leaves no entry, so the size of requests counts only real ones.
    if (aFontIds.Count() == 0) return -1;
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < aFontIds.Count(); ++i) ids.push_back(aFontIds[i]);
    requests.push_back({ids, aBlocks.Bits(), aCallBack});
    // Numbers start at 1 while the vector starts at 0: the entry at index 0 was returned as
    // request 1. Answer adds the same 1 back, and the two must stay in step for a receiver to tell
    // which request is answered.
    return static_cast<int32_t>(requests.size());
  }
  // Answers request aIndex (from 0) with one summary per font; true when the callback accepted.
  bool Answer(size_t aIndex, std::vector<std::unique_ptr<TFontSummary>> aSummaries) {
    TSummaryGeneratorReadyParams parms(this, static_cast<int32_t>(aIndex + 1));
    for (auto& s : aSummaries) parms.Summaries().Add(std::move(s));
    bool accepted = false;
    requests[aIndex].callback(&parms, accepted);
    return accepted;
  }
  std::vector<TRequest> requests;
};

class TFakeCache : public IFontCacheAccess {
 public:
  // The reference is counted even when the font is still pending or has failed, so whoever calls
  // this owes one UnRef whatever the status says.
  TFontCacheQueryInfo CacheAndRef(uint32_t aId, const std::string&, app::TFontType) override {
    ++refs[aId];
    ++cacheCalls;
    return QueryCache(aId);
  }
  TFontCacheQueryInfo QueryCache(uint32_t aId) override {
    auto it = states.find(aId);
    // A collection id the test has not set counts as still loading, so erasing an entry from
    // states makes a font pending again.
    return it == states.end() ? TFontCacheQueryInfo{S::cqrNotCachedPending, {}} : it->second;
  }
  // The entry stays in the map at 0, and a surplus UnRef would show as a negative count.
  void UnRef(uint32_t aId) override { --refs[aId]; }
  void RegisterNotifier(const TFontCacheReadyEvent& aNotifier) override { notifiers.Add(aNotifier); }
  void UnRegisterNotifier(const TFontCacheReadyEvent& aNotifier) override { notifiers.Remove(aNotifier); }
  // The event carries no font id, so a listener has to query the cache again for the fonts it
  // waits for.
  void Ready() {
    for (int32_t i = 0; i < notifiers.Count(); ++i) notifiers.Items(i)();
  }
  std::map<uint32_t, TFontCacheQueryInfo> states;
  std::map<uint32_t, int32_t> refs;
  int32_t cacheCalls = 0;
  TMethodList<TFontCacheReadyEvent> notifiers;
};

// A summary of an available font whose collection id is ten times its font id.
std::unique_ptr<TFontSummary> Summary(int32_t aFontId, bool aVariable = false, bool aWithData = false) {
  auto s = std::make_unique<TFontSummary>();
  s->SetFontId(aFontId);
  s->FontStatus().Available = true;
  s->FontStatus().CollectionId = static_cast<uint32_t>(aFontId * 10);
  auto info = std::make_unique<TFontInformation>();
  info->fFullFontName = "Font " + std::to_string(aFontId);
  info->fVariation = aVariable ? kFlagYes : kFlagNo;
  s->SetFontInfoEx(std::move(info));
  TSummaryBlocks blocks{TSummaryBlock::sbFontInfo, TSummaryBlock::sbFontStatus};
  if (aWithData) blocks.Include(TSummaryBlock::sbResBlob);
  s->SetBlocks(blocks);
  return s;
}

std::vector<std::unique_ptr<TFontSummary>> One(std::unique_ptr<TFontSummary> aSummary) {
  std::vector<std::unique_ptr<TFontSummary>> list;
  // A list of unique_ptr cannot be built from braces, as an initializer list copies its elements;
  // hence the move.
  list.push_back(std::move(aSummary));
  return list;
}

// Writes down what the handler reports, in order. A null summary is noted as font id 0.
struct THeard {
  std::vector<int32_t> summaries;  // font ids, 0 for none
  struct TFontReady {
    int32_t fontId, collectionId;
    TFontUsageStatus status;
    std::string name;
    bool operator==(const TFontReady&) const = default;
  };
  std::vector<TFontReady> fonts;
  void OnSummary(const TFontSummary* aSummary) { summaries.push_back(aSummary ? aSummary->FontId() : 0); }
  void OnFont(const TFontSummary* aSummary, int32_t aCollectionId, TFontUsageStatus aStatus, const std::string& aName) {
    fonts.push_back({aSummary ? aSummary->FontId() : 0, aCollectionId, aStatus, aName});
  }
};

class SelectedFont : public ::testing::Test {
 protected:
  // The clock is read through the lambda at the time of each call, so changing fNow is enough to
  // move time for the timer.
  SelectedFont() : fHandler(fGenerator, &fCache, [this] { return fNow; }) {
    fHandler.Load(nullptr);
    fHandler.RegisterSelectedSummaryReadyEvent(TOnSelectedSummaryReady::Of<&THeard::OnSummary>(&fHeard));
    fHandler.RegisterSelectedFontReadyEvent(TOnSelectedFontReady::Of<&THeard::OnFont>(&fHeard));
  }
  ~SelectedFont() override {
    // Stopped and unloaded while the generator, the cache and the listener still exist.
    fHandler.Stop();
    fHandler.Unload();
  }
  // Time jumps in one step and the timer is checked once, at the new time; nothing fires in
  // between.
  void Pass(uint64_t aMs) {
    fNow += aMs;
    fHandler.Timer().Check();
  }

  moduletest::TMainLoop fLoop;
  uint64_t fNow = 1000;
  TRecordingGenerator fGenerator;
  TFakeCache fCache;
  THeard fHeard;
  // Declared last because it uses the members above: they are built before it and destroyed after
  // it.
  TTyparaSelectedFontHandler fHandler;
};

TEST_F(SelectedFont, SelectionsSettleIntoOneRequestForTheLastFont) {
  for (int32_t id : {1, 2, 3, 4, 5}) {
    fHandler.SetFontId(id);
    Pass(10);
  }
  // The fonts were picked at 1000, 1010, 1020, 1030 and 1040 and the clock now stands at 1050.
  // That is 50 ms after the first pick, enough for a single selection to be requested, so every
  // new pick must have started the wait again.
  EXPECT_TRUE(fGenerator.requests.empty());
  // The clock reaches 1099, 59 ms after font 5 was picked.
  Pass(49);
  ASSERT_EQ(fGenerator.requests.size(), 1u);
  EXPECT_EQ(fGenerator.requests[0].ids, std::vector<uint32_t>{5});
  EXPECT_EQ(fGenerator.requests[0].blocks, 511);
  fHandler.SetFontId(5);  // the same font again: on its way already
  Pass(50);
  EXPECT_EQ(fGenerator.requests.size(), 1u);
  EXPECT_FALSE(fHandler.Timer().Enabled());
}

TEST_F(SelectedFont, StaleAnswersAreDropped) {
  // Keys are collection ids, ten times the font ids: these are fonts 1 and 2.
  fCache.states[10] = fCache.states[20] = {S::cqrCached, "TMP10R1"};
  fHandler.SetFontId(1);
  Pass(50);
  fHandler.SetFontId(2);
  Pass(50);
  // The second selection did not withdraw the first request, so both are open and can be answered
  // in reverse.
  ASSERT_EQ(fGenerator.requests.size(), 2u);
  EXPECT_TRUE(fGenerator.Answer(1, One(Summary(2))));
  EXPECT_FALSE(fGenerator.Answer(0, One(Summary(1))));  // older than an answer taken
  EXPECT_EQ(fHeard.summaries, std::vector<int32_t>{2});
  ASSERT_NE(fHandler.SelectedSummary(), nullptr);
  EXPECT_EQ(fHandler.SelectedSummary()->FontId(), 2);

  // A summary of a font that is no longer the selection: freed, nobody called.
  fHandler.SetFontId(3);
  Pass(50);
  // No time passes after this, so font 4 is not requested yet and request 3 is still the newest.
  // Its answer is therefore accepted, unlike the older one above, but its font no longer matches
  // the selection and the summary of font 2 stays.
  fHandler.SetFontId(4);
  EXPECT_TRUE(fGenerator.Answer(2, One(Summary(3))));
  EXPECT_EQ(fHeard.summaries, std::vector<int32_t>{2});
  EXPECT_EQ(fHandler.SelectedSummary()->FontId(), 2);
}

TEST_F(SelectedFont, FontReadyFollowsTheCache) {
  using R = THeard::TFontReady;
  using U = TFontUsageStatus;
  fCache.states[10] = {S::cqrCached, "TMP10R1"};
  fHandler.SetFontId(1);
  Pass(50);
  fGenerator.Answer(0, One(Summary(1)));  // cached: reported in the same step
  EXPECT_EQ(fHeard.fonts, (std::vector<R>{{1, 10, U::fsAvailable, "TMP10R1"}}));
  EXPECT_EQ(fCache.refs[10], 1);

  fHandler.SetFontId(2);  // not yet cached: reported when the cache is ready
  Pass(50);
  fGenerator.Answer(1, One(Summary(2)));
  EXPECT_EQ(fHeard.summaries, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(fHeard.fonts.size(), 1u);
  EXPECT_EQ(fCache.refs[10], 0);  // the previous font's reference given back
  // Collection 20 has no state yet and so is still pending: the event alone must not cause a
  // report.
  fCache.Ready();
  EXPECT_EQ(fHeard.fonts.size(), 1u);
  fCache.states[20] = {S::cqrNotCachedFailure, ""};
  fCache.Ready();
  fCache.Ready();  // reported once
  EXPECT_EQ(fHeard.fonts.back(), (R{2, 20, U::fsFailed, ""}));
  EXPECT_EQ(fHeard.fonts.size(), 2u);

  fHandler.SetFontId(3);  // a variable-font instance: its own full name
  Pass(50);
  // Set before the answer, so the report comes at once. The name expected below is the summary's
  // full name and not the cache's "TMP30R2".
  fCache.states[30] = {S::cqrCached, "TMP30R2"};
  fGenerator.Answer(2, One(Summary(3, true)));
  EXPECT_EQ(fHeard.fonts.back(), (R{3, 30, U::fsAvailable, "Font 3"}));

  fHandler.SetFontId(-2);  // nothing
  Pass(50);
  // No summary was answered for this: the handler reports by itself, with a null summary and the
  // negative id in place of a collection id.
  EXPECT_EQ(fHeard.fonts.back(), (R{0, -2, U::fsNoFontSelected, ""}));
  // A font with both ids 0 is not in the library; it is reported as unknown, with -1.
  fHandler.SetFont(std::make_unique<app::TBasicFontInfo>(0, 0, "Outside", "Outside", app::TFontType::ftOpenTypeTT,
                                                         false, 400, false));
  Pass(50);
  EXPECT_EQ(fHeard.fonts.back(), (R{0, -1, U::fsUnknownFont, ""}));
  EXPECT_EQ(fHeard.summaries.back(), 0);
}

TEST_F(SelectedFont, ResourceChangesAnywhereInAPushReload) {
  fCache.states[10] = {S::cqrCached, "TMP10R1"};
  fHandler.SetFontId(1);
  Pass(50);
  fGenerator.Answer(0, One(Summary(1)));
  const size_t before = fHeard.fonts.size();
  TChangeNotificationList tagsOnly;
  tagsOnly.Add(1).SetTags("a");
  fHandler.OnUserDataChange(tagsOnly);
  EXPECT_EQ(fHeard.fonts.size(), before);
  TChangeNotificationList resourcesSecond;
  resourcesSecond.Add(1).SetTags("a");
  // The resource change is the second entry for the same font, so a handler looking only at the
  // first would miss it.
  resourcesSecond.Add(1).SetResources();
  fHandler.OnUserDataChange(resourcesSecond);
  // The generator was not answered again: the new report is made from the summary already held.
  EXPECT_EQ(fHeard.fonts.size(), before + 1);
  EXPECT_EQ(fHeard.fonts.back().name, "TMP10R1");
}

TEST(SummaryGenerator, EmptyListsAndFontZero) {
  TTyparaSummaryGenerator generator;
  EXPECT_EQ(generator.RequestSummaries(TCardinalList(), TSummaryBlocks::FromBits(511), {}), -1);
  EXPECT_THROW(generator.RequestSummary(0, TSummaryBlocks::FromBits(511), {}), ETyparaSummaryGeneratorException);
}

struct TCollected {
  std::vector<int32_t> ids;
  void OnReady(int32_t aId) { ids.push_back(aId); }
};

// Uses the same rule as Summary, collection id ten times the font id, so that answers and cache
// states match these fonts.
std::vector<app::TBasicFontInfo> Fonts(std::initializer_list<uint32_t> aIds) {
  std::vector<app::TBasicFontInfo> fonts;
  for (uint32_t id : aIds) {
    fonts.emplace_back(id, id * 10, "Font " + std::to_string(id), "Family", app::TFontType::ftOpenTypeTT, false, 400,
                       false);
  }
  return fonts;
}

TEST(FontGrabber, SharedFontsAreRequestedAndCachedOnce) {
  TRecordingGenerator generator;
  TFakeCache cache;
  TTyparaFontGrabber grabber(generator, &cache);
  grabber.Load(nullptr);
  TCollected collected;
  grabber.SetCallback(TGrabberReadyCallBack::Of<&TCollected::OnReady>(&collected));

  EXPECT_EQ(grabber.Collect(Fonts({1, 2, 3}), false), 1);
  // A new collection number, but the three fonts are already known: no second request and no
  // second cache reference.
  EXPECT_EQ(grabber.Collect(Fonts({1, 2, 3}), false), 2);
  ASSERT_EQ(generator.requests.size(), 1u);
  EXPECT_EQ(generator.requests[0].ids, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(generator.requests[0].blocks, 235);
  EXPECT_EQ(cache.refs, (std::map<uint32_t, int32_t>{{10, 1}, {20, 1}, {30, 1}}));

  cache.states[10] = cache.states[20] = {S::cqrCached, "x"};
  std::vector<std::unique_ptr<TFontSummary>> answer;
  for (int32_t id : {1, 2, 3}) answer.push_back(Summary(id));
  EXPECT_TRUE(generator.Answer(0, std::move(answer)));
  EXPECT_TRUE(collected.ids.empty());  // font 3 is still loading
  cache.states[30] = {S::cqrNotCachedFailure, ""};
  cache.Ready();
  // Only collection 2 is reported. It took over the fonts it shares with collection 1, which gets
  // no call of its own.
  EXPECT_EQ(collected.ids, std::vector<int32_t>{2});  // a failed font still completes the collection

  // With the data: only the available fonts come again, with mask 491; font 4 is new.
  cache.states.erase(20);
  cache.Ready();
  EXPECT_EQ(grabber.Collect(Fonts({1, 2, 4}), true), 3);
  ASSERT_EQ(generator.requests.size(), 2u);
  EXPECT_EQ(generator.requests[1].ids, (std::vector<uint32_t>{1, 4}));
  // 491 is 235 + 256: the earlier mask with one more bit.
  EXPECT_EQ(generator.requests[1].blocks, 491);
  EXPECT_NE(grabber.FindFontGrabInfo(2)->fSummary, nullptr);  // not finished by the cache: kept
  // Font 1 was asked for again, so its old summary is dropped until the new one arrives.
  EXPECT_EQ(grabber.FindFontGrabInfo(1)->fSummary, nullptr);

  grabber.Stop();
  EXPECT_EQ(grabber.Count(), 0);
  // Stop has to give back the references of all fonts, also of font 3, which failed, and font 4,
  // which was never answered.
  for (auto [id, refs] : cache.refs) EXPECT_EQ(refs, 0) << id;
  grabber.Unload();
  EXPECT_EQ(cache.notifiers.Count(), 0);
}

TEST(FontGrabber, FlushOutdatedKeepsTheLatestSix) {
  TRecordingGenerator generator;
  TFakeCache cache;
  TTyparaFontGrabber grabber(generator, &cache);
  // One font per collection, so font id and collection number are equal, from 1 to 10.
  for (uint32_t id = 1; id <= 10; ++id) grabber.Collect(Fonts({id}), false);
  grabber.Flush(42);  // no record carries it
  EXPECT_EQ(grabber.Count(), 10);
  grabber.FlushOutdated();
  std::set<int32_t> kept;
  for (int32_t id = 1; id <= 10; ++id) {
    if (TFontGrabInfo* r = grabber.FindFontGrabInfo(id)) kept.insert(r->fCollectId);
  }
  EXPECT_EQ(kept, (std::set<int32_t>{5, 6, 7, 8, 9, 10}));
  // Dropping a record gives back its cache reference: collections 10 down to 5 are the six kept, 1
  // to 4 are at 0.
  for (uint32_t id = 1; id <= 10; ++id) EXPECT_EQ(cache.refs[id * 10], id >= 5 ? 1 : 0) << id;
  // A summary for a dropped font is freed; the others are taken.
  std::vector<std::unique_ptr<TFontSummary>> answer;
  answer.push_back(Summary(1));
  answer.push_back(Summary(7));
  // Index 6 is the request made for font 7. Font 1 has no record any more, yet the answer as a
  // whole is accepted.
  EXPECT_TRUE(generator.Answer(6, std::move(answer)));
  EXPECT_NE(grabber.FindFontGrabInfo(7)->fSummary, nullptr);
  // The argument is a collection number. It removes the single record of collection 7, leaving
  // five of the six.
  grabber.Flush(7);
  EXPECT_EQ(grabber.FindFontGrabInfo(7), nullptr);
  EXPECT_EQ(grabber.Count(), 5);
}

}  // namespace
}  // namespace vm::typara
