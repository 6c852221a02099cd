// A read-only import leaves a static font's glyphs pending and reads each on first use: what it
// reads is what the whole import reads (outlines, components, metrics, flags, metric expressions,
// warnings), in whatever order the glyphs are asked for; shaping gives the same glyphs; the first
// edit reads every glyph; and the font holds only what it has read. Debian's fonts against the
// importer reading every glyph at once (DecodeOnFirstUse off).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fontengine/container/compositemember.h"
#include "fontengine/outlines/bulkallocation.h"
#include "fontengine/tests/importdump.h"
#include "fontengine/tests/layoutfonts.h"
#include "fontengine/tests/peakmemory.h"
#include "platform/heap.h"

namespace vm::fe {
namespace {

struct TLoaded {
  std::unique_ptr<TFontContainer> Font = std::make_unique<TFontContainer>();
  std::vector<std::string> Warnings;
};

// The position of face aFace of a collection (0 for a single font).
int64_t FacePosition(const std::vector<uint8_t>& aBytes, uint32_t aFace) {
  if (testing::BE32(aBytes, 0) != 0x74746366) return 0;  // 'ttcf'
  return testing::BE32(aBytes, 12 + 4 * static_cast<size_t>(aFace));
}

// The bytes imported read-only (face aFace of a collection). With aOnFirstUse from a stream given
// up to the import: with aShared, as the sample panel imports them, a stream viewing bytes shared
// with their owner, who lets them go once the import is done; aOnFirstUse off reads every glyph
// from a stream the caller keeps.
std::unique_ptr<TLoaded> Load(const std::vector<uint8_t>& aBytes, bool aOnFirstUse, uint32_t aFace = 0, bool aShared = false) {
  auto out = std::make_unique<TLoaded>();
  const testing::TWarningSinkScope sink([&](std::string_view w) { out->Warnings.emplace_back(w); });
  TOpenTypeImporter importer(*out->Font);
  importer.SetIsReadOnly(true);
  importer.SetFixGlyphNames(fgnNever);
  importer.SetDecodeOnFirstUse(aOnFirstUse);
  if (aOnFirstUse && aShared) {
    auto shared = std::make_shared<const std::vector<uint8_t>>(aBytes);
    auto stream = std::make_shared<TMemoryStream>(*shared, shared);
    stream->SetPosition(FacePosition(aBytes, aFace));
    importer.ImportFromStream(std::move(stream));
  } else if (aOnFirstUse) {
    auto stream = std::make_shared<TMemoryStream>(std::vector<uint8_t>(aBytes));
    stream->SetPosition(FacePosition(aBytes, aFace));
    importer.ImportFromStream(std::move(stream));
  } else {
    TMemoryStream stream{std::vector<uint8_t>(aBytes)};
    stream.SetPosition(FacePosition(aBytes, aFace));
    importer.ImportFromStream(stream);
  }
  return out;
}

// Everything the import gives a glyph, in one line.
std::string GlyphLine(TFontContainer& aFont, int32_t aIndex) {
  TGlyphContainer& g = aFont.Glyph(aIndex);
  const TOutlineMetrics& m = g.Metrics();
  std::string line = ToUtf8(g.Name) + " flags " + std::to_string(g.Flags.Bits()) + " type " + std::to_string(g.OTTypeUsed()) +
                     " aw " + testing::DumpNumber(m.ValueAW()) + " lsb " + testing::DumpNumber(m.ValueLSB()) + " rsb " +
                     testing::DumpNumber(m.ValueRSB()) + " ah " + testing::DumpNumber(m.ValueAH()) + " voff " +
                     testing::DumpNumber(m.VerticalOffset()) + " targets " + std::to_string(m.TargetLSB()) + "," +
                     std::to_string(m.TargetAW()) + " expr " + ToUtf8(g.Expressions[edLSB]) + "/" + ToUtf8(g.Expressions[edAW]) +
                     " layers " + std::to_string(g.Layers().Count()) + " " + testing::OutlineLine(aIndex, g.MainOutline());
  for (const TCompositeMember* c : g.MainOutline().Elements().OutlineComponents()) {
    line += " component " + std::to_string(c->Glyph() ? c->Glyph()->Index() : -1);
    for (double v : c->Matrix()) line += " " + testing::DumpNumber(v);
    if (c->UseMetrics) line += " mine";
  }
  const TDoubleRect box = g.MainOutline().BoundingBox();
  return line + " box " + testing::DumpNumber(box.Left) + "," + testing::DumpNumber(box.Bottom) + "," + testing::DumpNumber(box.Right) +
         "," + testing::DumpNumber(box.Top);
}

struct TFontCase {
  const char* Path;
  const char* Line;  // shaped with the default features
  uint32_t Face = 0;
  // Reading in reversed and shuffled order as well (a large font reads in glyph order only).
  bool AllOrders = true;
};

class PendingGlyphFonts : public ::testing::TestWithParam<TFontCase> {};

TEST_P(PendingGlyphFonts, GlyphsReadInAnyOrderEqualTheWholeImport) {
  const TFontCase& c = GetParam();
  if (!std::filesystem::exists(c.Path)) GTEST_SKIP() << c.Path << " is not installed";
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(c.Path);
  const std::unique_ptr<TLoaded> whole = Load(bytes, false, c.Face);
  ASSERT_EQ(whole->Font->PendingGlyphCount(), 0);
  const int32_t count = whole->Font->GlyphCount();
  ASSERT_GT(count, 100);
  // Three loads, each read in its own order: glyph order, reversed (composites before their
  // components in most fonts), shuffled; the first and last from bytes shared with their owner,
  // the second from a stream of its own.
  for (int order = 0; order < (c.AllOrders ? 3 : 1); ++order) {
    SCOPED_TRACE("order " + std::to_string(order));
    const std::unique_ptr<TLoaded> lazy = Load(bytes, true, c.Face, order != 1);
    TFontContainer& font = *lazy->Font;
    ASSERT_EQ(font.GlyphCount(), count);
    // The import itself reads next to nothing: a glyph or two the font-wide metrics look at.
    EXPECT_GT(font.PendingGlyphCount(), count - 8);
    ASSERT_NE(font.PendingGlyphSource(), nullptr);
    // The glyphs' layout usage flags come with the lookups, which are read on their first use:
    // reading them all reads no glyph.
    dynamic_cast<TImportedLayout&>(font.FeatureSet()).ReadPendingLookups();
    EXPECT_GT(font.PendingGlyphCount(), count - 8);
    // What a glyph holds besides its layers is there before it is read.
    auto properties = [](TGlyphContainer& aGlyph) {
      return ToUtf8(aGlyph.Name) + " " + std::to_string(aGlyph.Flags.Bits()) + " " + std::to_string(aGlyph.OTTypeUsed()) + " " +
             ToUtf8(aGlyph.Expressions[edLSB]) + "/" + ToUtf8(aGlyph.Expressions[edAW]);
    };
    if (order == 0) {
      for (int32_t i = 0; i < count; ++i) ASSERT_EQ(properties(font.Glyph(i)), properties(whole->Font->Glyph(i))) << "glyph " << i;
    }
    std::vector<int32_t> indexes(static_cast<size_t>(count));
    std::iota(indexes.begin(), indexes.end(), 0);
    if (order == 1) std::reverse(indexes.begin(), indexes.end());
    if (order == 2) std::shuffle(indexes.begin(), indexes.end(), std::mt19937(20261230));
    for (int32_t i : indexes) {
      ASSERT_EQ(GlyphLine(font, i), GlyphLine(*whole->Font, i)) << "glyph " << i;
    }
    EXPECT_EQ(font.PendingGlyphCount(), 0);
    // What reading found is what the whole import found.
    std::vector<std::string> a = lazy->Warnings, b = whole->Warnings;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
  }
}

TEST_P(PendingGlyphFonts, ShapingReadsOnlyTheGlyphsItPlacesAndGivesTheSameRun) {
  const TFontCase& c = GetParam();
  if (!std::filesystem::exists(c.Path)) GTEST_SKIP() << c.Path << " is not installed";
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(c.Path);
  const std::unique_ptr<TLoaded> whole = Load(bytes, false, c.Face), lazy = Load(bytes, true, c.Face);
  auto shape = [&](TFontContainer& aFont) {
    auto& layout = dynamic_cast<TImportedLayout&>(aFont.FeatureSet());
    TGlyphRun run(layout.Font);
    run.ClearAndInit(false);
    run.AddString(Utf8ToUtf16(c.Line));
    run.Prepare(0);
    TOpenTypeFeatureTagRecList tags;
    for (int32_t s = 0; s < run.Count(); ++s) ApplyToRun(layout.FeatureSet, run.Items(s), tags, 0, true);
    return testing::PlaceRun(run).Glyphs;
  };
  const int32_t pendingBefore = lazy->Font->PendingGlyphCount();
  bool allTold = true;
  for (int32_t i = 0; i < lazy->Font->GlyphCount() && allTold; ++i) {
    const TGlyphContainer& g = lazy->Font->Glyph(i);
    allTold = !g.IsPending() || lazy->Font->PendingGlyphMetrics(g).has_value();
  }
  const std::vector<testing::TPlacedGlyph> expected = shape(*whole->Font), got = shape(*lazy->Font);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(shape(*Load(bytes, true, c.Face, true)->Font), expected) << "from shared bytes";
  // The line reads at most its own glyphs (and their components), not the font; none where the
  // font tells every glyph's advance before the read.
  const int32_t read = pendingBefore - lazy->Font->PendingGlyphCount();
  EXPECT_LT(read, 3 * static_cast<int32_t>(std::string(c.Line).size()));
  if (allTold) EXPECT_EQ(read, 0);
}

// The records of aLine shaped with the default features, each as it draws: its advance, the side
// bearing and the outline of its glyph's layer (read when first asked for) and that layer's advance.
std::vector<std::string> DrawnLine(TFontContainer& aFont, const char* aLine) {
  auto& layout = dynamic_cast<TImportedLayout&>(aFont.FeatureSet());
  TGlyphRun run(layout.Font);
  testing::ShapeDefault(layout.FeatureSet, Utf8ToUtf16(aLine), run);
  std::vector<std::string> lines;
  for (int32_t s = 0; s < run.Count(); ++s)
    for (int32_t i = 0; i < run.Items(s).Count(); ++i) {
      const TGlyphPositioning& g = run.Items(s).Items(i);
      lines.push_back("aw " + std::to_string(g.AdvanceWidth()) + " lsb " + std::to_string(g.LeftSideBearing()) + " layer aw " +
                      std::to_string(LayerAdvanceWidth(g.Layer())) + " " + testing::OutlineLine(g.Glyph()->GlyphIndex(), g.Layer().Outline()));
    }
  return lines;
}

TEST_P(PendingGlyphFonts, TheShapedLineDrawsAsAfterTheWholeImport) {
  const TFontCase& c = GetParam();
  if (!std::filesystem::exists(c.Path)) GTEST_SKIP() << c.Path << " is not installed";
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(c.Path);
  const std::unique_ptr<TLoaded> whole = Load(bytes, false, c.Face), lazy = Load(bytes, true, c.Face);
  const std::vector<std::string> expected = DrawnLine(*whole->Font, c.Line);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(DrawnLine(*lazy->Font, c.Line), expected);
}

// A variable font's glyphs vary as they load: read at once, none is told before, and the line draws
// as the whole import draws it.
TEST(PendingGlyphsVariable, NothingIsToldAndTheLineDrawsAsTheWholeImport) {
  const char* path = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(path);
  const std::unique_ptr<TLoaded> whole = Load(bytes, false), lazy = Load(bytes, true);
  ASSERT_TRUE(lazy->Font->IsVariable());
  for (int32_t i = 0; i < lazy->Font->GlyphCount(); ++i) ASSERT_FALSE(lazy->Font->PendingGlyphMetrics(lazy->Font->Glyph(i))) << i;
  const char* line = "Quartz Ǻ ḝ fi Ǖ ő, AVAT Wa 1/2";
  const std::vector<std::string> expected = DrawnLine(*whole->Font, line);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(DrawnLine(*lazy->Font, line), expected);
}

// Shaping takes a pending glyph's advance and horizontal offset from what the font tells before the
// read: what it tells, asked before any glyph is read and again after others were, is what the
// read gives and what the whole import gives; the composites that take their metrics from a
// member are told only where that holds.
TEST_P(PendingGlyphFonts, TheMetricsToldBeforeTheReadAreWhatTheReadGives) {
  const TFontCase& c = GetParam();
  if (!std::filesystem::exists(c.Path)) GTEST_SKIP() << c.Path << " is not installed";
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(c.Path);
  const std::unique_ptr<TLoaded> whole = Load(bytes, false, c.Face), lazy = Load(bytes, true, c.Face);
  TFontContainer& font = *lazy->Font;
  const int32_t count = font.GlyphCount();
  std::vector<std::optional<TPendingGlyphSource::THorizontalMetrics>> told(static_cast<size_t>(count));
  int32_t toldCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    told[static_cast<size_t>(i)] = font.PendingGlyphMetrics(font.Glyph(i));
    toldCount += told[static_cast<size_t>(i)] ? 1 : 0;
  }
  EXPECT_GT(toldCount, count / 2);
  // Composites before their components in most fonts: many are read with a composite.
  for (int32_t i = count - 1; i >= 0; --i) {
    SCOPED_TRACE("glyph " + std::to_string(i));
    TGlyphContainer& g = font.Glyph(i);
    const std::optional<TPendingGlyphSource::THorizontalMetrics>& before = told[static_cast<size_t>(i)];
    if (g.IsPending()) ASSERT_EQ(font.PendingGlyphMetrics(g), before);
    TGlyphLayerMaster& main = g.MainLayer();
    EXPECT_FALSE(font.PendingGlyphMetrics(g).has_value());  // read: the glyph tells its own
    if (!before) continue;
    ASSERT_EQ(before->AdvanceWidth, main.Metrics().IntValueAW());
    ASSERT_EQ(before->HorizontalOffset, main.Metrics().HorizontalOffset());
    ASSERT_EQ(before->AdvanceWidth, whole->Font->Glyph(i).MainLayer().Metrics().IntValueAW());
  }
  EXPECT_EQ(font.PendingGlyphCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Debian, PendingGlyphFonts,
                         ::testing::Values(TFontCase{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "Ǻ ḝ fi Ǖ ő, AVAT Wa ﬃ"},
                                           TFontCase{"/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf", "Ǻ ḝ fi Ǖ ő, AVAT Wa"},
                                           TFontCase{"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "Quartz Ǻḝ Ǖ ő fi ffl 1/2"},
                                           TFontCase{"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", "Quartz AVAT fi ffl"},
                                           TFontCase{"/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf", "Ǻ ḝ Ǖ ő AVAT"},
                                           TFontCase{"/usr/share/fonts/truetype/noto/NotoNastaliqUrdu-Regular.ttf", "اردو زبان ہے ۱۲۳"},
                                           // Short glyph offsets; most composites take their metrics from a member.
                                           TFontCase{"/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf", "النص العربي ١٢٣ لا"},
                                           TFontCase{"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "中文字體 かなカナ 한국어", 1, false}),
                         [](const ::testing::TestParamInfo<TFontCase>& aInfo) { return testing::FontFileTestName(aInfo.param.Path); });

// The hostile fonts' findings come when the glyphs that hold them are read, as the whole import
// gives them, and reading every glyph stays in little memory.
TEST(PendingGlyphsHostile, FindingsComeWithTheGlyphsThatHoldThem) {
  for (const char* file : {"glyf-all-7fff.ttf", "glyf-contour-bomb-20k.ttf"}) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t> bytes =
        testing::ReadFileBytes(vm::testing::SourcePath(std::string("fontengine/tests/fixtures/hostile/") + file));
    ASSERT_FALSE(bytes.empty());
    const std::unique_ptr<TLoaded> whole = Load(bytes, false);
    const std::string finding = "Invalid outline data, as it exceeds boundary";
    auto found = [&](const std::vector<std::string>& aWarnings) {
      return std::count_if(aWarnings.begin(), aWarnings.end(), [&](const std::string& w) { return w.find(finding) == 0; });
    };
    ASSERT_GT(found(whole->Warnings), 0);
    const testing::TPeakMemoryScope memory;
    std::unique_ptr<TLoaded> lazy = Load(bytes, true);
    EXPECT_EQ(found(lazy->Warnings), 0);  // nothing read yet
    {
      const testing::TWarningSinkScope sink([&](std::string_view w) { lazy->Warnings.emplace_back(w); });
      lazy->Font->ReadAllPendingGlyphs();
      dynamic_cast<TImportedLayout&>(lazy->Font->FeatureSet()).ReadPendingLookups();
    }
    EXPECT_LT(memory.GrowthMiB(), testing::kHostileInputMiB);
    EXPECT_EQ(found(lazy->Warnings), found(whole->Warnings));
    for (int32_t i = 0; i < whole->Font->GlyphCount(); ++i) ASSERT_EQ(GlyphLine(*lazy->Font, i), GlyphLine(*whole->Font, i)) << i;
  }
}

// The first update reads every glyph before the edit, and the source goes; a pending glyph's
// layers come with its first use, also through a const reference.
TEST(PendingGlyphs, TheFirstUpdateReadsEveryGlyphAndLetsTheSourceGo) {
  const std::vector<uint8_t> bytes = testing::ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  const std::unique_ptr<TLoaded> whole = Load(bytes, false), lazy = Load(bytes, true);
  TFontContainer& font = *lazy->Font;
  TGlyphContainer* a = nullptr;
  ASSERT_TRUE(font.GlyphByCodepoint('A', a));
  ASSERT_TRUE(a->IsPending());
  const TGlyphContainer& constA = *a;
  EXPECT_EQ(constA.Layers().Count(), 1);
  EXPECT_FALSE(a->IsPending());
  EXPECT_GT(font.PendingGlyphCount(), 0);
  font.BeginUpdate();
  EXPECT_EQ(font.PendingGlyphCount(), 0);
  EXPECT_EQ(font.PendingGlyphSource(), nullptr);
  font.EndUpdate(true);
  for (int32_t i = 0; i < font.GlyphCount(); ++i) ASSERT_EQ(GlyphLine(font, i), GlyphLine(*whole->Font, i)) << i;
  // A font cleared lets its source go; its glyphs are gone with it.
  const std::unique_ptr<TLoaded> other = Load(bytes, true);
  other->Font->ClearAll();
  EXPECT_EQ(other->Font->PendingGlyphSource(), nullptr);
  EXPECT_EQ(other->Font->GlyphCount(), 0);
}

// What the font holds after a read-only import is a small part of what the whole import holds: the
// glyphs' layers and outlines come when they are read.
TEST(PendingGlyphs, TheLoadedFontHoldsWhatItHasRead) {
  if (platform::CurrentHeapUsage().InUse == 0) GTEST_SKIP() << "the heap does not tell its use (a sanitizer's allocator)";
  const std::vector<uint8_t> bytes = testing::ReadFileBytes("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf");
  auto held = [&](bool aOnFirstUse, bool aReadAll) {
    platform::ReleaseFreeHeapMemory();
    const size_t before = platform::CurrentHeapUsage().InUse + TBulkAllocation::SlabBytes();
    std::unique_ptr<TLoaded> loaded = Load(bytes, aOnFirstUse);
    if (aReadAll) loaded->Font->ReadAllPendingGlyphs();
    const size_t after = platform::CurrentHeapUsage().InUse + TBulkAllocation::SlabBytes();
    return after > before ? after - before : 0;
  };
  held(false, false);  // what the first import of a process sets up once (tables, caches) is not the font's
  const size_t whole = held(false, false), lazy = held(true, false), readAll = held(true, true);
  EXPECT_LT(lazy * 4, whole * 3) << lazy << " against " << whole;
  EXPECT_GT(readAll, lazy + (whole - lazy) / 2) << readAll;
}

// A font read from bytes shared with their owner holds no copy of the tables it reads in place
// (glyf, loca, the hinting tables): what it holds beyond the bytes is what it has read.
TEST(PendingGlyphs, AFontOfSharedBytesHoldsNoCopyOfTheTablesItReadsInPlace) {
  if (platform::CurrentHeapUsage().InUse == 0) GTEST_SKIP() << "the heap does not tell its use (a sanitizer's allocator)";
  const char* path = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(path);
  const testing::SfntFace face = testing::ReadSfntFace(bytes);
  size_t inPlace = 0;
  for (const char* tag : {"glyf", "loca", "fpgm", "prep", "cvt "}) inPlace += face.Table(bytes, tag).size();
  ASSERT_GT(inPlace, 100000u);
  auto held = [&](bool aShared) {
    const auto shared = std::make_shared<const std::vector<uint8_t>>(bytes);
    platform::ReleaseFreeHeapMemory();
    const size_t before = platform::CurrentHeapUsage().InUse + TBulkAllocation::SlabBytes();
    auto font = std::make_unique<TFontContainer>();
    {
      TOpenTypeImporter importer(*font);
      importer.SetIsReadOnly(true);
      importer.SetFixGlyphNames(fgnNever);
      importer.ImportFromStream(aShared ? std::make_shared<TMemoryStream>(*shared, shared)
                                        : std::make_shared<TMemoryStream>(std::vector<uint8_t>(bytes)));
    }
    platform::ReleaseFreeHeapMemory();
    const size_t after = platform::CurrentHeapUsage().InUse + TBulkAllocation::SlabBytes();
    return after > before ? after - before : 0;
  };
  held(true);  // what the first import of a process sets up once is not the font's
  const size_t own = held(false), shared = held(true);
  EXPECT_GT(own, shared + inPlace) << own << " against " << shared << ", " << inPlace << " bytes read in place";
}

// The post table's names are UTF-8 text of any bytes: a glyph left pending is named as the whole
// import names it, a plain ASCII name, a name of several-byte characters, a byte that starts no
// character and a name cut at a line break alike.
TEST(PendingGlyphs, GlyphsAreNamedByThePostTableAsTheWholeImportNamesThem) {
  const char* path = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  const std::vector<uint8_t> font = testing::ReadFileBytes(path);
  const testing::SfntFace face = testing::ReadSfntFace(font);
  const uint32_t glyphs = testing::BE16(face.Table(font, "maxp"), 4);
  const struct {
    std::string Bytes;
    std::u16string Name;
  } names[] = {
      {"a.sc", u"a.sc"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE2\x82\xAC.alt", u"\u20AC.alt"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"x\xE9y", Utf8ToUtf16("x\xE9y")},
      {"line\nbreak", u"line"},
      {"", u""},
  };
  std::vector<uint8_t> post = testing::HexBytes("00020000" "00000000" "0000" "0000" "00000000" "00000000" "00000000" "00000000" "00000000");
  auto put16 = [&](uint32_t aValue) { post.insert(post.end(), {static_cast<uint8_t>(aValue >> 8), static_cast<uint8_t>(aValue)}); };
  put16(glyphs);
  for (uint32_t g = 0; g < glyphs; ++g) put16(g >= 1 && g <= std::size(names) ? 258 + g - 1 : 0);
  for (const auto& n : names) {
    post.push_back(static_cast<uint8_t>(n.Bytes.size()));
    post.insert(post.end(), n.Bytes.begin(), n.Bytes.end());
  }
  const std::vector<uint8_t> bytes = testing::WithTables(font, {{"post", post}});
  const std::unique_ptr<TLoaded> whole = Load(bytes, false), lazy = Load(bytes, true);
  ASSERT_EQ(lazy->Font->GlyphCount(), static_cast<int32_t>(glyphs));
  ASSERT_GT(lazy->Font->PendingGlyphCount(), 0);
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i].Bytes);
    EXPECT_EQ(lazy->Font->Glyph(static_cast<int32_t>(i) + 1).Name, names[i].Name);
  }
  for (int32_t i = 0; i < whole->Font->GlyphCount(); ++i) ASSERT_EQ(lazy->Font->Glyph(i).Name, whole->Font->Glyph(i).Name) << i;
}

// A stream given up to a read-only import: a CFF table is read where it lies, the font's pending
// glyphs keeping the stream for it (and letting it go with the font) instead of a copy; a font
// read at once, the other fonts and an editable import keep nothing of it. The glyphs read from it equal those the stream kept by its
// caller gives.
TEST(PendingGlyphs, AStreamGivenUpIsKeptOnlyForACFFTableOfAReadOnlyImport) {
  const struct {
    const char* Path;
    bool ReadOnly, OnFirstUse, Kept;
  } cases[] = {
      {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", true, true, true},
      {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", true, false, false},
      {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", false, false, false},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Path) + (c.ReadOnly ? " read-only" : " editable") + (c.OnFirstUse ? ", on first use" : ""));
    if (!std::filesystem::exists(c.Path)) continue;
    const std::vector<uint8_t> bytes = testing::ReadFileBytes(c.Path);
    auto font = std::make_unique<TFontContainer>();
    std::weak_ptr<TMemoryStream> given;
    {
      TOpenTypeImporter importer(*font);
      importer.SetIsReadOnly(c.ReadOnly);
      importer.SetFixGlyphNames(fgnNever);
      importer.SetDecodeOnFirstUse(c.OnFirstUse);
      auto stream = std::make_shared<TMemoryStream>(std::vector<uint8_t>(bytes));
      given = stream;
      importer.ImportFromStream(std::move(stream));
    }
    EXPECT_EQ(!given.expired(), c.Kept);
    if (c.OnFirstUse) dynamic_cast<TImportedLayout&>(font->FeatureSet()).ReadPendingLookups();
    if (c.ReadOnly) {
      const std::unique_ptr<TLoaded> whole = Load(bytes, false);
      ASSERT_EQ(font->GlyphCount(), whole->Font->GlyphCount());
      for (int32_t i = 0; i < font->GlyphCount(); ++i) ASSERT_EQ(GlyphLine(*font, i), GlyphLine(*whole->Font, i)) << "glyph " << i;
    }
    font.reset();
    EXPECT_TRUE(given.expired());
  }
}

// Bytes shared with their owner (as a font summary shares a file's bytes): a read-only import
// reads its tables where they lie and keeps the bytes, so that the font stays whole after every
// other holder let them go, and lets them go with the font; an editable import keeps its own
// copies (it may be edited and saved long after) and nothing of the bytes.
TEST(PendingGlyphs, SharedBytesAreKeptByAReadOnlyFontAndNeverByAnEditableOne) {
  const struct {
    const char* Path;
    bool ReadOnly, OnFirstUse;
  } cases[] = {
      {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", true, true},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true, true},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true, false},
      {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", false, false},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Path) + (c.ReadOnly ? " read-only" : " editable") + (c.OnFirstUse ? ", on first use" : ""));
    if (!std::filesystem::exists(c.Path)) continue;
    const std::vector<uint8_t> bytes = testing::ReadFileBytes(c.Path);
    auto font = std::make_unique<TFontContainer>();
    std::weak_ptr<const std::vector<uint8_t>> watched;
    {
      auto shared = std::make_shared<const std::vector<uint8_t>>(bytes);
      watched = shared;
      TOpenTypeImporter importer(*font);
      importer.SetIsReadOnly(c.ReadOnly);
      importer.SetFixGlyphNames(fgnNever);
      importer.SetDecodeOnFirstUse(c.OnFirstUse);
      importer.ImportFromStream(std::make_shared<TMemoryStream>(*shared, shared));
    }
    // Only what a read-only font reads in place keeps the bytes; they stay unchanged.
    if (c.ReadOnly && c.OnFirstUse) {
      EXPECT_FALSE(watched.expired());
    }
    if (!c.ReadOnly) {
      EXPECT_TRUE(watched.expired());
    }
    if (const auto kept = watched.lock()) {
      EXPECT_EQ(*kept, bytes);
    }
    // The font is whole: its glyphs and its tables kept as bytes are the file's.
    if (c.OnFirstUse) dynamic_cast<TImportedLayout&>(font->FeatureSet()).ReadPendingLookups();
    TFontContainer whole;
    {
      TOpenTypeImporter importer(whole);
      importer.SetIsReadOnly(c.ReadOnly);
      importer.SetFixGlyphNames(fgnNever);
      importer.SetDecodeOnFirstUse(false);
      TMemoryStream stream{std::vector<uint8_t>(bytes)};
      importer.ImportFromStream(stream);
    }
    ASSERT_EQ(font->GlyphCount(), whole.GlyphCount());
    for (int32_t i = 0; i < font->GlyphCount(); ++i) ASSERT_EQ(GlyphLine(*font, i), GlyphLine(whole, i)) << "glyph " << i;
    const testing::SfntFace face = testing::ReadSfntFace(bytes);
    for (TRawTables* tables : {&font->HintingTables(), &font->UnknownTables()})
      for (int32_t t = 0; t < tables->Count(); ++t) {
        TMemoryStream& table = (*tables)[t].MemoryStream();
        EXPECT_EQ(std::vector<uint8_t>(table.View().begin(), table.View().end()), face.Table(bytes, (*tables)[t].TableTag()))
            << (*tables)[t].TableTag();
        EXPECT_EQ(table.OwnsBytes(), !c.ReadOnly) << (*tables)[t].TableTag();
      }
    font.reset();
    EXPECT_TRUE(watched.expired());
  }
}

// The automatic classes of a read-only font, calculated when the first is asked for, are those
// the whole import has after the same changes made before that: names, mappings and the glyph
// list (an insertion or a move outside an update classes the glyphs again). Unmapped glyphs of
// suffixed and ligature names take their class from the glyph of their base's name.
TEST(PendingGlyphs, ClassesAskedForAfterChangesAreThoseOfTheWholeImportSoChanged) {
  const char* path = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(path);
  enum TChange { Rename, Unmap, Map, Insert, Move };
  auto change = [](TFontContainer& aFont, TChange aChange) {
    const int32_t count = aFont.GlyphCount();
    switch (aChange) {
      case Rename:  // every mapped glyph: the unmapped ones no longer find their base by name
        for (int32_t i = 0; i < count; ++i)
          if (aFont.Glyph(i).IsMapped()) aFont.Glyph(i).SetName(u"renamed" + vm::Utf8ToUtf16(std::to_string(i)));
        break;
      case Unmap:
        for (int32_t c = 0x20; c < 0x250; ++c) aFont.UnmapCodepoint(c);
        break;
      case Map:  // the unmapped glyphs take code points of marks
        for (int32_t i = 0; i < count; ++i)
          if (!aFont.Glyph(i).IsMapped()) aFont.AddCharacter(0x300 + i % 0x30, i);
        break;
      case Insert:  // glyphs named as the last ones, before all the others
        for (int32_t i = 0; i < 3; ++i) aFont.InsertGlyph(0).SetName(aFont.Glyph(aFont.GlyphCount() - 1 - 2 * i).Name);
        break;
      case Move:
        aFont.MoveGlyph(count - 1, 0);
        break;
    }
  };
  for (TChange c : {Rename, Unmap, Map, Insert, Move}) {
    SCOPED_TRACE(c);
    const std::unique_ptr<TLoaded> whole = Load(bytes, false);
    const std::unique_ptr<TLoaded> lazy = Load(bytes, true);
    TFontContainer& expected = *whole->Font;
    TFontContainer& font = *lazy->Font;
    const int32_t count = expected.GlyphCount();
    ASSERT_GT(font.PendingGlyphCount(), count - 8);
    int32_t derived = 0;  // unmapped glyphs classed by another glyph's name
    for (int32_t i = 0; i < count; ++i)
      if (!expected.Glyph(i).IsMapped() && expected.Glyph(i).OTTypeCalc() != gotUnassigned) ++derived;
    ASSERT_GT(derived, 10);
    change(expected, c);
    change(font, c);
    ASSERT_EQ(font.GlyphCount(), expected.GlyphCount());
    for (int32_t i = 0; i < font.GlyphCount(); ++i)
      ASSERT_EQ(font.Glyph(i).OTTypeCalc(), expected.Glyph(i).OTTypeCalc()) << "glyph " << i << " " << ToUtf8(font.Glyph(i).Name);
  }
}

// A glyph not read yet is a small record: its name, code points, flags and types, without room
// for the layers, colour layers, expressions, tag, note, sort name and caches most glyphs of a
// large font never use.
TEST(PendingGlyphs, APendingGlyphOfALargeFontIsASmallRecord) {
  const char* path = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(path);
  const size_t before = TBulkAllocation::SlabBytes();
  const std::unique_ptr<TLoaded> lazy = Load(bytes, true);
  const size_t slabs = TBulkAllocation::SlabBytes() - before;
  ASSERT_GT(lazy->Font->GlyphCount(), 60000);
  EXPECT_GT(lazy->Font->PendingGlyphCount(), lazy->Font->GlyphCount() - 8);
  // The record with its slab header, and the slabs' last large page: no layer list is made.
  EXPECT_LT(slabs / static_cast<size_t>(lazy->Font->GlyphCount()), 272u) << slabs << " bytes of slabs";
}

}  // namespace
}  // namespace vm::fe
