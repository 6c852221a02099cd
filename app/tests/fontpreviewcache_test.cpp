// The font preview cache: which entries stay current, and the 64 MiB budget of its bitmaps.
#include <gtest/gtest.h>

#include <QPainter>

#include "app/tests/qtapp.h"
#include "app/typara/fontpreviewcache.h"

namespace vm::typara {
namespace {

// Force an entry and render it, as a font list row does.
TCachedFontPreview& Render(TFontPreviewCache& aCache, int32_t aFontId, int32_t aWidth, int32_t aHeight,
                           const QColor& aColor = Qt::white, const QString& aText = "Sample") {
  TCachedFontPreview& entry = aCache.Force(aFontId, aText, aColor, aWidth, aHeight);
  if (entry.Outdated()) entry.InitBitmap();
  return entry;
}

std::vector<int32_t> Ids(const TFontPreviewCache& aCache) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < aCache.Count(); ++i) ids.push_back(aCache.Items(i).FontId());
  return ids;
}

TEST(FontPreviewCache, AnEntryStaysCurrentOnlyWhileItsTextColourAndSizeAreTheSame) {
  struct TCase {
    const char* name;
    int32_t fontId;
    QString text;
    QColor color;
    int32_t width, height;
    bool outdated;
  };
  const std::vector<TCase> cases = {
      {"same request", 7, "Sample", Qt::white, 100, 20, false},
      {"other colour", 7, "Sample", Qt::yellow, 100, 20, true},
      {"text differs in case only", 7, "sample", Qt::white, 100, 20, true},
      {"wider", 7, "Sample", Qt::white, 101, 20, true},
      {"lower", 7, "Sample", Qt::white, 100, 19, true},
      {"negative font id", -7, "Sample", Qt::white, 100, 20, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFontPreviewCache cache;
    Render(cache, c.fontId, 100, 20);
    Render(cache, 8, 100, 20);
    TCachedFontPreview& entry = cache.Force(c.fontId, c.text, c.color, c.width, c.height);
    EXPECT_EQ(entry.Outdated(), c.outdated);
    EXPECT_EQ(cache.IndexOf(c.fontId), 1);  // moved to the most recent end
    EXPECT_EQ(entry.Bitmap().size(), QSize(c.width, c.height));
    EXPECT_EQ(entry.Text(), c.text);
  }
}

TEST(FontPreviewCache, AnOutdatedEntryDoesNotDrawAndACurrentOneCopiesItsBitmap) {
  vm::testing::TestApplication();
  TFontPreviewCache cache;
  TCachedFontPreview& entry = cache.Force(1, "Row", Qt::red, -5, 10);
  EXPECT_EQ(entry.Bitmap().width(), 0);
  EXPECT_EQ(entry.Bitmap().height(), 0);

  TCachedFontPreview& row = cache.Force(2, "Row", Qt::blue, 40, 10);
  QImage target(60, 30, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::white);
  QPainter painter(&target);
  EXPECT_FALSE(row.Draw(painter, QRect(10, 10, 40, 10)));
  row.InitBitmap();
  EXPECT_TRUE(row.Draw(painter, QRect(10, 10, 40, 10)));
  painter.end();
  EXPECT_EQ(target.pixelColor(10, 10), QColor(Qt::blue));
  EXPECT_EQ(target.pixelColor(49, 19), QColor(Qt::blue));
  EXPECT_EQ(target.pixelColor(50, 19), QColor(Qt::white));
  EXPECT_EQ(target.pixelColor(9, 10), QColor(Qt::white));
}

// Entries of 1024 x 1600 pixels hold 6,553,600 bytes each; ten of them 65,536,000, leaving
// 1,572,864 bytes of the budget.
TEST(FontPreviewCache, TheBitmapsNewEntryCountedStayWithinTheBudget) {
  constexpr int32_t kW = 1024, kH = 1600;
  struct TCase {
    const char* name;
    int32_t existing;         // entries of kW x kH, ids 1..existing, 1 least recently used
    int32_t newW, newH;       // the entry added as id 100
    std::vector<int32_t> ids; // what stays, least recently used first
  };
  const std::vector<TCase> cases = {
      {"exactly the budget", 10, 1024, 384, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100}},
      {"one row more than the budget", 10, 1024, 385, {2, 3, 4, 5, 6, 7, 8, 9, 10, 100}},
      {"nine entries and a large tenth", 9, 4096, 2048, {5, 6, 7, 8, 9, 100}},
      {"an entry larger than the budget alone", 3, 8192, 2049, {100}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFontPreviewCache cache;
    for (int32_t id = 1; id <= c.existing; ++id) Render(cache, id, kW, kH);
    Render(cache, 100, c.newW, c.newH);
    EXPECT_EQ(Ids(cache), c.ids);
    if (c.ids.size() > 1) {
      EXPECT_LE(cache.TotalBytes(), TFontPreviewCache::kBudget);
    }
  }
}

TEST(FontPreviewCache, UsingAnEntryProtectsItAndGrowingOneMakesRoomAmongTheOthers) {
  constexpr int32_t kW = 1024, kH = 1600;
  TFontPreviewCache cache;
  for (int32_t id = 1; id <= 10; ++id) Render(cache, id, kW, kH);
  Render(cache, 1, kW, kH);  // 1 is now the most recent; 2 the oldest
  Render(cache, 100, 1024, 385);
  EXPECT_EQ(Ids(cache), (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 9, 10, 1, 100}));
  // Entry 3 grows to twice its size: the oldest others make room, 3 itself stays.
  Render(cache, 3, kW, 2 * kH);
  EXPECT_EQ(Ids(cache), (std::vector<int32_t>{5, 6, 7, 8, 9, 10, 1, 100, 3}));
  EXPECT_LE(cache.TotalBytes(), TFontPreviewCache::kBudget);
}

}  // namespace
}  // namespace vm::typara
