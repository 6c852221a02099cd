// A read-only import reads each GSUB and GPOS lookup's subtables when the lookup is first used:
// shaping a line reads only the lookups it applies, and gives the run the whole import gives;
// every lookup read afterwards holds what the whole import read into it, with the same findings
// and classes; the font holds less than the whole import until it has read its lookups. Debian's
// fonts against the importer reading everything at once (DecodeOnFirstUse off).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "fontengine/import/kernconverter.h"
#include "fontengine/outlines/bulkallocation.h"
#include "fontengine/tests/importdump.h"
#include "fontengine/tests/layoutfonts.h"
#include "fontengine/tests/peakmemory.h"
#include "fontengine/tests/sfntfile.h"
#include "platform/heap.h"

namespace vm::fe {
namespace {

struct TLoaded {
  std::unique_ptr<TFontContainer> Font = std::make_unique<TFontContainer>();
  std::vector<std::string> Warnings;
  TImportedLayout& Layout() const { return dynamic_cast<TImportedLayout&>(Font->FeatureSet()); }
};

// The face at aOffset imported read-only as the sample panel imports it; aOnFirstUse off reads
// everything at once. With aShared the stream, given up to the import, views bytes shared with
// their owner, who lets them go once the import is done (as a font summary shares a file's bytes).
std::unique_ptr<TLoaded> Load(const std::vector<uint8_t>& aBytes, int64_t aOffset, bool aOnFirstUse, bool aShared = false) {
  auto out = std::make_unique<TLoaded>();
  const testing::TWarningSinkScope sink([&](std::string_view w) { out->Warnings.emplace_back(w); });
  TOpenTypeImporter importer(*out->Font);
  importer.SetIsReadOnly(true);
  importer.SetFixGlyphNames(fgnNever);
  importer.SetDecodeOnFirstUse(aOnFirstUse);
  if (aShared) {
    auto shared = std::make_shared<const std::vector<uint8_t>>(aBytes);
    auto stream = std::make_shared<TMemoryStream>(*shared, shared);
    stream->SetPosition(aOffset);
    importer.ImportFromStream(std::move(stream));
    return out;
  }
  TMemoryStream stream{std::vector<uint8_t>(aBytes)};
  stream.SetPosition(aOffset);
  importer.ImportFromStream(stream);
  return out;
}

int64_t FaceOffset(const std::vector<uint8_t>& aBytes, int32_t aFace) {
  if (aBytes.size() < 16 || std::string(aBytes.begin(), aBytes.begin() + 4) != "ttcf") return 0;
  return testing::BE32(aBytes, 12 + 4 * static_cast<size_t>(aFace));
}

std::vector<testing::TPlacedGlyph> Shape(TLoaded& aLoaded, const std::string& aText) {
  TImportedLayout& layout = aLoaded.Layout();
  TGlyphRun run(layout.Font);
  testing::ShapeDefault(layout.FeatureSet, Utf8ToUtf16(aText), run);
  return testing::PlaceRun(run).Glyphs;
}

int32_t PendingLookups(TLoaded& aLoaded) {
  int32_t n = 0;
  for (TAbstractFeatureSetLookup* l : aLoaded.Layout().FeatureSet.Lookups()) n += l->SubTablesPending() ? 1 : 0;
  return n;
}

// The lookups of the font's tables whose subtables have been read (the importer's own lookup of
// the kern table is made whole).
int32_t ReadLookups(TLoaded& aLoaded) {
  int32_t n = 0;
  for (TAbstractFeatureSetLookup* l : aLoaded.Layout().FeatureSet.Lookups())
    if (!l->SubTablesPending() && l->Name() != kKerningFromKernTable && !l->SubTables().IsEmpty()) ++n;
  return n;
}

// Every lookup of the set as read: kind, flags, filter class, subtables and their items, sorted
// (the lookups that reverse chaining rules make join the list when their rules are read).
std::vector<std::string> LookupLines(TLoaded& aLoaded) {
  std::vector<std::string> out;
  for (TAbstractFeatureSetLookup* l : aLoaded.Layout().FeatureSet.Lookups()) {
    std::string line = std::to_string(l->GetLookupKind()) + " flags " + std::to_string(l->Flags()) + " filter " +
                       (l->FilterClass() ? std::to_string(l->FilterClass()->Count()) : "-") + " subtables";
    for (const TAbstractFeatureSetLookupSub* s : l->SubTables()) line += " " + s->GetDisplayName();
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The set's classes as "source: glyph ids", sorted: the lookups read in another order make the
// same classes in another order.
std::vector<std::string> ClassLines(TLoaded& aLoaded) {
  std::vector<std::string> out;
  for (const TGlyphClass* c : aLoaded.Layout().FeatureSet.GlyphClasses()) {
    std::string line = std::to_string(c->Source()) + " " + c->Name() + ":";
    for (const TLayoutGlyph* g : c->Glyphs()) line += " " + std::to_string(g->GlyphIndex());
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct TLookupCase {
  const char* Path;
  int32_t Face;
  const char* Line;
  bool LineUsesSome;  // the line applies only some of the font's lookups
};

class PendingLookupFonts : public ::testing::TestWithParam<TLookupCase> {};

// One line reads the lookups it applies and no others, and places what the whole import places;
// then a second line, and every lookup read, equal the whole import's: from a stream of the
// import's own and from bytes shared with their owner alike.
TEST_P(PendingLookupFonts, ShapingReadsTheLookupsItAppliesAndGivesTheWholeImportsRun) {
  const TLookupCase& c = GetParam();
  if (!std::filesystem::exists(c.Path)) GTEST_SKIP() << c.Path << " is not installed";
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(c.Path);
  const int64_t offset = FaceOffset(bytes, c.Face);
  const std::unique_ptr<TLoaded> whole = Load(bytes, offset, false);
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared bytes" : "a stream of its own");
    const std::unique_ptr<TLoaded> lazy = Load(bytes, offset, true, shared);
    EXPECT_EQ(PendingLookups(*whole), 0);
    const int32_t lookups = PendingLookups(*lazy);
    ASSERT_GT(lookups, 0);
    // Nothing at load asks for a lookup's subtables.
    EXPECT_EQ(ReadLookups(*lazy), 0);

    const std::vector<testing::TPlacedGlyph> expected = Shape(*whole, c.Line);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Shape(*lazy, c.Line), expected);
    const int32_t left = PendingLookups(*lazy);
    EXPECT_LT(left, lookups);
    if (c.LineUsesSome) {
      EXPECT_GT(left, lookups / 4) << "one line read most lookups of the font";
    }
    // Shaping again reads nothing more and places the same.
    EXPECT_EQ(Shape(*lazy, c.Line), expected);
    EXPECT_EQ(PendingLookups(*lazy), left);
    // A text of other characters, then every lookup.
    const std::string other = "Hamburgefonstiv 0123 ÆØÅ ﬁ";
    EXPECT_EQ(Shape(*lazy, other), Shape(*whole, other));
    EXPECT_EQ(LookupLines(*lazy), LookupLines(*whole));
    EXPECT_EQ(PendingLookups(*lazy), 0);
    EXPECT_EQ(ClassLines(*lazy), ClassLines(*whole));
    // The glyphs' layout usage flags, once asked for, are the whole import's.
    lazy->Layout().ReadPendingLookups();
    for (int32_t i = 0; i < whole->Font->GlyphCount(); ++i)
      ASSERT_EQ(lazy->Font->Glyph(i).Flags.Bits(), whole->Font->Glyph(i).Flags.Bits()) << "glyph " << i;
    std::vector<std::string> a = lazy->Warnings, b = whole->Warnings;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Debian, PendingLookupFonts,
    ::testing::Values(TLookupCase{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, "Quartz AVAT ﬃ ő  مرحبا بالعالم 12", true},
                      TLookupCase{"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", 0, "Sphinx of black quartz, judges ǺḝǕ", true},
                      TLookupCase{"/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf", 0, "بِسْمِ اللَّهِ الرَّحْمَٰنِ", false},
                      TLookupCase{"/usr/share/fonts/truetype/noto/NotoNastaliqUrdu-Regular.ttf", 0, "اردو زبان کی تاریخ", false},
                      TLookupCase{"/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf", 0, "पवित्र हिन्दी क्षत्रिय", true},
                      TLookupCase{"/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf", 0, "בְּרֵאשִׁית בָּרָא", false},
                      TLookupCase{"/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf", 0, "ภาษาไทย น้ำ ที่", false},
                      TLookupCase{"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0, "漢字の本 한국어 かな。", true}),
    [](const ::testing::TestParamInfo<TLookupCase>& aInfo) { return testing::FontFileTestName(aInfo.param.Path); });

// The first update of a font, before an edit, reads every lookup with the glyphs, and marks the
// glyphs' layout usage as the whole import does.
TEST(PendingLookups, TheFirstUpdateReadsEveryLookup) {
  const std::string path = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(path);
  const std::unique_ptr<TLoaded> whole = Load(bytes, 0, false), lazy = Load(bytes, 0, true);
  ASSERT_GT(PendingLookups(*lazy), 0);
  int32_t differing = 0;
  for (int32_t i = 0; i < whole->Font->GlyphCount(); ++i) differing += lazy->Font->Glyph(i).Flags.Bits() != whole->Font->Glyph(i).Flags.Bits();
  EXPECT_GT(differing, 0) << "the import marked what lookups it had not read";
  lazy->Font->BeginUpdate();
  EXPECT_EQ(PendingLookups(*lazy), 0);
  lazy->Font->EndUpdate(true);
  for (int32_t i = 0; i < whole->Font->GlyphCount(); ++i)
    ASSERT_EQ(lazy->Font->Glyph(i).Flags.Bits(), whole->Font->Glyph(i).Flags.Bits()) << "glyph " << i;
  EXPECT_EQ(LookupLines(*lazy), LookupLines(*whole));
}

// A variable font's lookups are read at load: reading its value records and anchors makes the
// masters their variations reach, and the font has them from the start.
TEST(PendingLookups, AVariableFontReadsItsLookupsWithTheMastersTheyMake) {
  const std::string path = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(path);
  const std::unique_ptr<TLoaded> whole = Load(bytes, 0, false), lazy = Load(bytes, 0, true);
  ASSERT_GT(lazy->Font->VariationAxes().Used(), 0);
  EXPECT_EQ(PendingLookups(*lazy), 0);
  EXPECT_EQ(lazy->Font->FontMasters().Count(), whole->Font->FontMasters().Count());
  const std::string line = "Quartz AVAT fi 1/2";
  EXPECT_EQ(Shape(*lazy, line), Shape(*whole, line));
}

// The font holds what it has read: a face with large layout tables, imported read-only, holds less
// than half of what it holds once its lookups are read.
TEST(PendingLookups, TheLoadedFontHoldsTheLookupsItHasRead) {
  const std::string path = "/usr/share/fonts/truetype/noto/NotoNastaliqUrdu-Regular.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  if (platform::CurrentHeapUsage().InUse == 0) GTEST_SKIP() << "the heap does not tell its use (a sanitizer's allocator)";
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(path);
  auto held = [&](bool aOnFirstUse, bool aReadLookups) {
    platform::ReleaseFreeHeapMemory();
    const size_t before = platform::CurrentHeapUsage().InUse + TBulkAllocation::SlabBytes();
    std::unique_ptr<TLoaded> loaded = Load(bytes, 0, aOnFirstUse);
    if (aReadLookups) LookupLines(*loaded);
    const size_t after = platform::CurrentHeapUsage().InUse + TBulkAllocation::SlabBytes();
    return after > before ? after - before : 0;
  };
  held(true, false);  // what the first import of a process sets up once is not the font's
  // The glyphs stay pending in both: the difference is the lookups.
  const size_t lazy = held(true, false), readLookups = held(true, true);
  EXPECT_LT(lazy * 2, readLookups) << lazy << " against " << readLookups;
}

// A line's features reach lookups whose coverages hold none of its glyphs: those stay unread. A
// line without marks reads none of the mark attachment lookups its script's features list; a
// combining mark then reads some; both lines place what the whole import places.
TEST(PendingLookups, ALineReadsNoLookupWhoseCoverageHoldsNoneOfItsGlyphs) {
  struct TCase {
    const char* Path;
    const char* Plain;
    const char* Marked;
  };
  const TCase cases[] = {{"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "Sphinx of black quartz", "Sphinx of q\u0301uartz"},
                         {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "Sphinx of black quartz", "Sphinx of q\u0301uartz"},
                         {"/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf", "Sphinx of black quartz", "हिन्दी"}};
  auto markLookups = [](TLoaded& aLoaded, bool aRead) {
    int32_t n = 0;
    for (TAbstractFeatureSetLookup* l : aLoaded.Layout().FeatureSet.Lookups()) {
      const TLookupKind kind = l->GetLookupKind();
      if ((kind == 3 || kind == 4 || kind == 6) && l->SubTablesPending() != aRead) ++n;
    }
    return n;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    if (!std::filesystem::exists(c.Path)) continue;
    const std::vector<uint8_t> bytes = testing::ReadFileBytes(c.Path);
    const std::unique_ptr<TLoaded> whole = Load(bytes, 0, false), lazy = Load(bytes, 0, true);
    ASSERT_GT(markLookups(*lazy, false), 0);
    EXPECT_EQ(Shape(*lazy, c.Plain), Shape(*whole, c.Plain));
    EXPECT_EQ(markLookups(*lazy, true), 0);
    EXPECT_EQ(Shape(*lazy, c.Marked), Shape(*whole, c.Marked));
    EXPECT_GT(markLookups(*lazy, true), 0);
  }
}

}  // namespace
}  // namespace vm::fe
