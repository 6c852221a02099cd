// Font summaries: golden bytes, block order and readers, whole font files as resource blobs, copies
// and resource checks against real files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/tallowmere/summarygenerator/summary.h"
#include "common/utils/filepair.h"
#include "common/utils/serialization.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/testroot.h"

namespace vm {
namespace {

using B = TSummaryBlock;

using vm::testing::Hex;
using vm::testing::ReadWholeFile;
using vm::testing::ReadWholeFileBlock;

// A summary with every block filled.
std::unique_ptr<TFontSummary> FullSummary(int32_t aFontId) {
  auto s = std::make_unique<TFontSummary>();
  s->SetFontId(aFontId);
  auto fi = std::make_unique<TFontInformation>();
  fi->fFontType = TFontType::ftOpenTypeCFF;
  fi->fFamily = "Fam \xE2\x82\xAC";
  fi->fSubFamily = "Bold";
  // The highest and lowest bits are both set, so a value cut to 32 bits or passed through a
  // floating-point number would not come back equal.
  fi->fCreated = 0x8000000000000001ull;
  fi->fFoundry.SetTag("VNDR");
  fi->fKerning = u'Y';
  fi->fPanose.Weight = 7;
  fi->fPanose.XHeight = 9;
  fi->fUnitsPerEM = 2048;
  // The length is given because the data starts with a zero byte, at which a plain literal would
  // end.
  fi->fCMAPData = std::string("\0\1\2\xFF", 4);
  fi->ExtendedNaming().Copyright = "(c) \xF0\x9F\x98\x80";
  fi->ExtendedNaming().URLLicense = "https://example.invalid/l";
  fi->Features().Add(0x6B65726E);
  fi->Features().Add(0x6C696761);
  s->SetFontInfoEx(std::move(fi));
  s->FontStatus().Installed = true;
  s->FontStatus().CollectionId = 0xFFFFFFFEu;
  s->FontStatus().FileIndex = 2;
  s->FontStatus().Rating = 5;
  s->FontStatus().Comment = "nice";
  s->SetIntegrity("ok");
  s->Resources().Add(11, "/a/b.pfb|/a/b.pfm", true);
  s->Groups().Add(3, "G", "Root\\G");
  s->TagString = "t1, t2";
  s->SetResPath("/a/b.ttf");
  auto blob = std::make_unique<uint8_t[]>(5);
  // Exactly five bytes without a terminator, so the blob must always be read together with its
  // size.
  std::memcpy(blob.get(), "12345", 5);
  s->SetResBlob1(std::move(blob), 5);
  // Filling the fields is not enough: the block set selects what is serialized, so every ordinal
  // from 0 up to the count is included.
  TSummaryBlocks all;
  for (int b = 0; b < kSummaryBlockCount; ++b) all.Include(static_cast<B>(b));
  s->SetBlocks(all);
  return s;
}

TEST(FontSummary, EmptySummaryAndListHaveTheirGoldenBytes) {
  TFontSummary s;
  s.SetFontId(258);
  // Each integer is 69, four bytes with the low one first, then 7C. The id 258 is 0x0102 and so
  // reads 02 01 00 00; the second integer is the number of blocks, here 0. An empty list is only
  // its count.
  EXPECT_EQ(Hex(s.Serialize()), "69 02 01 00 00 7C 69 00 00 00 00 7C");
  TFontSummaryList list;
  EXPECT_EQ(Hex(list.Serialize()), "69 00 00 00 00 7C");
  TFontSummary back;
  back.DeSerialize(s.Serialize());
  EXPECT_EQ(back.FontId(), 258);
  EXPECT_TRUE(back.Blocks().Empty());
  EXPECT_EQ(back.FontInfo(), nullptr);
  EXPECT_EQ(back.CMAPData(), "");
}

TEST(FontSummary, StatusBlockComesBeforeTheInformationBlock) {
  TFontSummary s;
  // The information block has ordinal 0 and the status block ordinal 1, yet the status is written
  // first: the order in the stream does not follow the ordinals.
  s.SetBlocks({B::sbFontInfo, B::sbFontStatus});
  const std::string bytes = s.Serialize();
  // The first 12 bytes are the id and the block count. The next 9 are the head of the first block:
  // 6 for the marker and 3 for the ordinal, 53 01 7C.
  EXPECT_EQ(Hex(bytes.substr(0, 12 + 9)),
            "69 00 00 00 00 7C 69 02 00 00 00 7C 69 78 56 34 12 7C 53 01 7C");
  // The information block without information is its marker, ordinal and a false flag.
  EXPECT_EQ(Hex(bytes.substr(bytes.size() - 12)), "69 78 56 34 12 7C 53 00 7C 62 00 7C");
}

TEST(FontSummary, EveryBlockRoundTrips) {
  const auto s = FullSummary(42);
  const std::string bytes = s->Serialize();
  TFontSummary back;
  back.DeSerialize(bytes);
  EXPECT_EQ(back.Blocks(), s->Blocks());
  // Writing the copy again catches fields that were written but not read back. A field that is
  // never written would pass here, so the values are also checked one by one below.
  EXPECT_EQ(back.Serialize(), bytes);
  ASSERT_NE(back.FontInfo(), nullptr);
  EXPECT_EQ(back.FontInfo(), back.FontInfoEx());
  EXPECT_EQ(back.FontInfo()->fFamily, "Fam \xE2\x82\xAC");
  EXPECT_EQ(back.FontInfo()->fCreated, 0x8000000000000001ull);
  EXPECT_EQ(back.FontInfo()->fFoundry.Tag(), "VNDR");
  EXPECT_EQ(back.FontInfo()->fPanose.XHeight, 9);
  EXPECT_EQ(back.FontInfo()->Features(), s->FontInfo()->Features());
  EXPECT_EQ(back.CMAPData(), std::string("\0\1\2\xFF", 4));
  EXPECT_EQ(back.FontInfo()->ExtendedNaming().Copyright, "(c) \xF0\x9F\x98\x80");
  EXPECT_EQ(back.FontStatus().CollectionId, 0xFFFFFFFEu);
  EXPECT_EQ(back.FontStatus().Comment, "nice");
  EXPECT_EQ(back.Resources()[0].Path, "/a/b.pfb|/a/b.pfm");
  EXPECT_EQ(back.Groups().ToString(), "Root\\G");
  EXPECT_EQ(back.TagString, "t1, t2");
  EXPECT_EQ(back.ResSize1(), 5u);
  EXPECT_EQ(back.ResSize2(), 0u);
  EXPECT_EQ(std::memcmp(back.ResBlob1(), "12345", 5), 0);
  EXPECT_EQ(back.ResPath(), "/a/b.ttf");
}

// The font file's bytes are shared: a holder (the font loaded from them) keeps them as they were
// after the summary reads other bytes or is gone; the summary's own getters see its new bytes.
TEST(FontSummary, SharedFileBytesOutliveTheSummary) {
  // Two summaries, because the bytes can be replaced in two ways: by the setter and by reading a
  // stream.
  std::unique_ptr<TFontSummary> set = FullSummary(1), read = FullSummary(2);
  const std::shared_ptr<const uint8_t[]> heldSet = set->SharedResBlob1(), heldRead = read->SharedResBlob1();
  ASSERT_EQ(heldSet.get(), set->ResBlob1());
  set->SetResBlob1(std::make_unique<uint8_t[]>(3), 3);
  read->DeSerialize(FullSummary(3)->Serialize());
  // Both old blocks are still held here, so their memory cannot have been reused and a different
  // address proves a new block.
  for (TFontSummary* s : {set.get(), read.get()}) {
    EXPECT_NE(s->ResBlob1(), heldSet.get());
    EXPECT_NE(s->ResBlob1(), heldRead.get());
  }
  EXPECT_EQ(set->ResSize1(), 3u);
  // The stream read in holds the same five characters as before, so only the address check above
  // shows that the block was replaced.
  EXPECT_EQ(std::memcmp(read->ResBlob1(), "12345", 5), 0);
  // From here on the two held pointers are the only owners of the old bytes.
  set.reset();
  read.reset();
  EXPECT_EQ(std::memcmp(heldSet.get(), "12345", 5), 0);
  EXPECT_EQ(std::memcmp(heldRead.get(), "12345", 5), 0);
}

TEST(FontSummary, NamingBlockWithoutInformationCreatesOne) {
  TFontSummary s;
  // The information block is written with a false flag, since there is no information. Reading the
  // naming block then has to create the object that its strings are stored in.
  s.SetBlocks({B::sbFontInfo, B::sbExtendedNaming});
  TFontSummary back;
  back.DeSerialize(s.Serialize());
  ASSERT_NE(back.FontInfo(), nullptr);
  EXPECT_EQ(back.FontInfo()->ExtendedNaming().Copyright, "");
  EXPECT_EQ(back.FontInfo()->ExtendedNaming().URLLicense, "");
  EXPECT_EQ(back.Blocks(), (TSummaryBlocks{B::sbFontInfo, B::sbExtendedNaming}));
}

TEST(FontSummary, BadMarkersAndOrdinalsAreRefused) {
  struct Row {
    int32_t marker;
    int8_t ordinal;
    const char* message;
  };
  // Both ends of the ordinal range are tried with a good marker. The last row has a valid ordinal,
  // so only its marker can be the cause of the error.
  for (const Row& row : {Row{TFontSummary::kBlockMarker, 10, "Unknown block"},
                         Row{TFontSummary::kBlockMarker, -1, "Unknown block"},
                         Row{0x12345679, 1, "Block marker expected"}}) {
    TBinarySerializer w;
    // The font id, then a block count of 1, which makes the reader go on to the marker and
    // ordinal.
    w.WriteInteger(1);
    w.WriteInteger(1);
    w.WriteInteger(row.marker);
    w.WriteShortInt(row.ordinal);
    TFontSummary s;
    try {
      s.DeSerialize(w.AsRawByteString());
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), row.message);
    }
  }
}

TEST(FontSummary, AssignCopiesTransferredAndClientSideState) {
  auto src = FullSummary(9);
  // The tag state is compared field by field below, so the test does not depend on the serialized
  // bytes to show it.
  src->SetHasTags(true);
  src->SetTagsDirty(true);
  src->TagIds().Add(5);
  TFontSummary copy;
  copy.Assign(*src);
  EXPECT_EQ(copy.Serialize(), src->Serialize());
  EXPECT_TRUE(copy.HasTags());
  EXPECT_TRUE(copy.TagsDirty());
  EXPECT_EQ(copy.TagIds(), src->TagIds());
  // For display the bar between the two files of a pair becomes " + ".
  EXPECT_EQ(copy.Resources().ToString(), "/a/b.pfb + /a/b.pfm");
}

TEST(FontSummary, RemoveDuplicatesKeepsOnePerPathSorted) {
  TFontSummaryResources r;
  r.Add(1, "/x");
  r.Add(2, "/Y");
  r.Add(3, "/x");
  r.Add(4, "/a");
  // The second "/x" goes, leaving three of four. Sorting ignores letter case: by byte value "/Y"
  // would come before "/x".
  r.RemoveDuplicates();
  ASSERT_EQ(r.Count(), 3u);
  EXPECT_EQ(r.ToString(), "/a\r\n/x\r\n/Y");
  EXPECT_EQ(TFontSummaryResources().ToString(), "(none)");
  EXPECT_EQ(TFontSummaryGroups().ToString(), "(none)");
}

TEST(FontSummary, ValidateResourcesChecksTheFilesHere) {
  const auto dir = vm::testing::TestRoot() / "fonts";
  std::filesystem::create_directories(dir);
  const std::string a = (dir / "a.ttf").string(), b = (dir / "b.pfm").string();
  std::ofstream(a) << "x";
  std::ofstream(b) << "y";
  const std::string missing = (dir / "missing.ttf").string();

  TFontSummary s;
  // The resources block must be in the set, or the check below would skip the entries.
  s.SetBlocks({B::sbResources});
  s.Resources().Add(1, a);
  s.Resources().Add(2, missing);
  // A pair stays only if both of its files exist, so 3 is kept while 4 and 5, each with one half
  // missing, are removed along with 2.
  s.Resources().Add(3, a + "|" + b);
  s.Resources().Add(4, a + "|" + missing);
  s.Resources().Add(5, missing + "|" + b);
  TFontSummaryList list;
  // The list takes ownership of the new summary and returns a reference to it, into which s is
  // copied.
  list.Add(std::make_unique<TFontSummary>()).Assign(s);
  list.ValidateResources();
  TFontSummary& v = list[0];
  ASSERT_EQ(v.Resources().Count(), 2u);
  EXPECT_EQ(v.Resources()[0].PathId, 1);
  EXPECT_TRUE(v.Resources()[0].Available);
  EXPECT_EQ(v.Resources()[1].PathId, 3);
  EXPECT_TRUE(v.Resources()[1].Available);

  // Without the resources block nothing is checked.
  TFontSummary none;
  none.Resources().Add(1, missing);
  none.ValidateResources();
  EXPECT_EQ(none.Resources().Count(), 1u);
}

TEST(FilePair, SplitsExactlyTwoParts) {
  std::string first, second;
  EXPECT_TRUE(SplitFilePair("a.pfb|a.pfm", first, second));
  EXPECT_EQ(first, "a.pfb");
  EXPECT_EQ(second, "a.pfm");
  for (const char* text : {"a.ttf", "a|b|c", ""}) {
    // Text without exactly one bar goes whole into the first part, and the second must be cleared
    // of what an earlier call left there.
    second = "stale";
    EXPECT_FALSE(SplitFilePair(text, first, second));
    EXPECT_EQ(first, text);
    EXPECT_EQ(second, "");
  }
}

TEST(FontSummary, RealFontFilesTravelByteIdentical) {
  const std::filesystem::path dir = "/usr/share/fonts/truetype/dejavu";
  const auto sans = dir / "DejaVuSans.ttf", mono = dir / "DejaVuSansMono.ttf";
  // The test needs these fonts installed on the machine; the message names the package that brings
  // them.
  ASSERT_TRUE(std::filesystem::exists(sans) && std::filesystem::exists(mono)) << "fonts-dejavu-core";

  TFontSummaryList list;
  uint32_t size1 = 0, size2 = 0;
  auto& one = list.Add(std::make_unique<TFontSummary>());
  one.SetFontId(1);
  one.SetBlocks({B::sbResBlob, B::sbResources});
  one.Resources().Add(1, sans.string());
  auto sansBlob = ReadWholeFileBlock(sans, size1);
  one.SetResBlob1(std::move(sansBlob), size1);
  // This summary comes with a five-byte blob, which the font set below replaces.
  auto& two = list.Add(FullSummary(2));
  auto monoBlob = ReadWholeFileBlock(mono, size2);
  two.SetResBlob1(std::move(monoBlob), size2);
  // The earlier block was moved into the first summary, so the file is read again for the second
  // blob.
  sansBlob = ReadWholeFileBlock(sans, size1);
  two.SetResBlob2(std::move(sansBlob), size1);
  // Makes sure that real font data was read; two empty results would also compare as equal.
  ASSERT_GT(size1, 100000u);
  ASSERT_GT(size2, 100000u);

  const std::string bytes = list.Serialize();
  TFontSummaryList back;
  back.DeSerialize(bytes);
  ASSERT_EQ(back.Count(), 2u);
  EXPECT_EQ(back.Serialize(), bytes);

  const auto out = vm::testing::TestRoot() / "out";
  std::filesystem::create_directories(out);
  auto writeOut = [&](const uint8_t* aData, uint32_t aSize, const char* aName) {
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned and compared.
    std::ofstream(out / aName, std::ios::binary).write(reinterpret_cast<const char*>(aData), aSize);
    return out / aName;
  };
  auto sameFile = [](const std::filesystem::path& a, const std::filesystem::path& b) {
    return ReadWholeFile(a) == ReadWholeFile(b);
  };
  EXPECT_TRUE(back[0].Blocks().Contains(B::sbResBlob));
  EXPECT_FALSE(back[0].Blocks().Contains(B::sbResPath));
  EXPECT_EQ(back[0].ResSize1(), size1);
  EXPECT_TRUE(sameFile(writeOut(back[0].ResBlob1(), back[0].ResSize1(), "1.ttf"), sans));
  EXPECT_TRUE(sameFile(writeOut(back[1].ResBlob1(), back[1].ResSize1(), "2.ttf"), mono));
  // The second summary carries the two fonts in its two blobs, so a mix-up between them, or with
  // the first summary's blob, would show in these comparisons.
  EXPECT_TRUE(sameFile(writeOut(back[1].ResBlob2(), back[1].ResSize2(), "3.ttf"), sans));
}

}  // namespace
}  // namespace vm
