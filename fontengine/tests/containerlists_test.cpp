// The lists a font container keeps beside its glyphs: gasp ranges and their default set,
// variation sequences in their text and binary forms, and tables kept as raw bytes.
#include <gtest/gtest.h>

#include "fontengine/container/fontcontainer.h"
#include "platform/testsupport/testroot.h"

using namespace vm::fe;

namespace {

std::vector<int32_t> Maxima(const TGaspRanges& aRanges) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < aRanges.Count(); ++i) out.push_back(aRanges[i].RangeMaxPPEM);
  return out;
}

TEST(GaspRanges, DefaultSetSortAndStream) {
  // The weights sit on both sides of each limit: 399 still gives a first range up to 9, 400 and
  // 699 give 8, and 700 gives 7. The other two limits don't depend on the weight.
  for (auto [weight, first] : {std::pair{399, 9}, {400, 8}, {699, 8}, {700, 7}}) {
    TGaspRanges r;
    // This range must be gone after Generate, which replaces the list instead of adding to it;
    // otherwise Maxima would return four values.
    r.AddGaspRange(3, 3);
    r.Generate(weight);
    EXPECT_EQ(Maxima(r), (std::vector<int32_t>{first, 17, 0xFFFF})) << weight;
    EXPECT_EQ(r[0].RangeGaspBehavior, 10);
    EXPECT_EQ(r[1].RangeGaspBehavior, 5);
    EXPECT_EQ(r[2].RangeGaspBehavior, 15);
  }
  TGaspRanges r;
  // Each 9 takes the list's length before its own insertion as its behavior, so the first gets 1
  // and the second 3. That tells the two equal limits apart after sorting.
  for (int32_t m : {17, 9, 0xFFFF, 9}) r.AddGaspRange(m, m == 9 ? r.Count() : 0);
  r.SortRangesByLimit();
  EXPECT_EQ(Maxima(r), (std::vector<int32_t>{9, 9, 17, 0xFFFF}));
  EXPECT_EQ(r[0].RangeGaspBehavior, 1);  // the two 9s keep their order
  EXPECT_EQ(r[1].RangeGaspBehavior, 3);
  TMemoryStream s;
  r.SaveToStream(s);
  s.SetPosition(0);
  TGaspRanges back;
  back.LoadFromStream(s);
  EXPECT_EQ(Maxima(back), Maxima(r));
  // A count beyond the stream is refused before anything is read.
  TMemoryStream bad;
  WriteInteger(bad, 1);
  WriteInteger(bad, 1000000);
  bad.SetPosition(0);
  EXPECT_THROW(back.LoadFromStream(bad), EReadError);
}

TEST(UniVarSequences, TextAndBinaryForms) {
  TFontContainer font;
  font.AddGlyph(u".notdef");
  font.AddGlyph(u"uni2308.alt");
  for (const char16_t* numbers : {u"8968 65024", u"0x2308 0xFE00", u"$2308 $FE00"}) {
    // The comment, the blank line and the line naming a glyph the font lacks are all skipped, so
    // one sequence remains. The count stays 1 on the later passes too, because each load replaces
    // the previous list.
    const std::u16string text = u"# a comment\n\n8968 65024 missing\n" + std::u16string(numbers) + u" uni2308.alt\n";
    font.UniVarSequences().LoadFromText(text);
    ASSERT_EQ(font.UniVarSequences().Count(), 1);
    EXPECT_EQ(font.UniVarSequences()[0].Base, 8968);
    EXPECT_EQ(font.UniVarSequences()[0].Selector, 65024);
    EXPECT_EQ(font.UniVarSequences()[0].Glyph, &font.Glyph(1));
  }
  TUniVarSequences other(&font);
  other.LoadFromText(font.UniVarSequences().SaveToText());
  EXPECT_TRUE(other.EqualsBinary(font.UniVarSequences()));
  // Both lists now hold the same two sequences in opposite order. EqualsBinary depends on order,
  // so they match only once both are sorted.
  other.AddSequence(1, 2, &font.Glyph(0));
  TUniVarSequences reversed(&font);
  reversed.AddSequence(1, 2, &font.Glyph(0));
  reversed.AddSequence(8968, 65024, &font.Glyph(1));
  EXPECT_FALSE(other.EqualsBinary(reversed));
  reversed.SortByBase();
  other.SortByBase();
  EXPECT_TRUE(other.EqualsBinary(reversed));
  TMemoryStream s;
  reversed.SaveToStream(s);
  // Big-endian 32-bit values: the count 2, then base, selector and glyph index for each sequence.
  // Base 1 comes first after the sort, and the glyph is stored as its index, 1 for uni2308.alt.
  EXPECT_EQ(s.Bytes(), (std::vector<uint8_t>{0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0,  //
                                             0, 0, 0x23, 0x08, 0, 0, 0xFE, 0, 0, 0, 0, 1}));
}

TEST(UniVarSequences, TheTextIsWrittenAsTheProgramShowsCodePointsAndReadsBack) {
  TFontContainer font;
  font.AddGlyph(u".notdef");
  font.AddGlyph(u"uni2308.alt");
  TUniVarSequences& list = font.UniVarSequences();
  // Two digits below 256, four from there, five past the first plane.
  list.AddSequence(0x2308, 0xFE00, &font.Glyph(1));
  // A smaller base added after a larger one: the text keeps insertion order and does not sort.
  list.AddSequence(0x41, 0xFE00, &font.Glyph(0));
  list.AddSequence(0x20000, 0xE0100, &font.Glyph(1));
  EXPECT_EQ(list.SaveToText(), u"# Unicode Variation Sequences\n# Base Selector GlyphName\n$2308 $FE00 uni2308.alt\n"
                               u"$41 $FE00 .notdef\n$20000 $E0100 uni2308.alt\n");
  const std::filesystem::path file = vm::testing::TestRoot() / "sequences.txt";
  list.SaveToFile(file);
  TUniVarSequences back(&font);
  back.LoadFromFile(file);
  EXPECT_TRUE(back.EqualsBinary(list));
  // A file that is not there is an error and the list keeps its sequences; so is one that cannot
  // be written.
  EXPECT_THROW(back.LoadFromFile(vm::testing::TestRoot() / "missing.txt"), EReadError);
  EXPECT_EQ(back.Count(), 3);
  EXPECT_THROW(list.SaveToFile(vm::testing::TestRoot() / "no such folder" / "sequences.txt"), EWriteError);
}

TEST(RawTables, StreamsKeepTagsAndBytes) {
  TRawTables tables;
  tables.Add("fpgm").MemoryStream().Bytes() = {1, 2, 3};
  // An empty table still counts as an entry. Its three-letter tag is padded with a space, so it is
  // found below as "cvt ".
  tables.Add("cvt").MemoryStream().Bytes() = {};
  TMemoryStream s;
  tables.SaveToStream(s);
  s.SetPosition(0);
  TRawTables back;
  back.LoadFromStream(s);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.TableByTag("fpgm")->MemoryStream().Bytes(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_NE(back.TableByTag("cvt "), nullptr);
  back.RemoveTable("fpgm");
  EXPECT_EQ(back.TableByTag("fpgm"), nullptr);
  // This stream ends after a leading 1, with no count behind it. Loading it does not throw, and
  // the count matches the one table left after the removal.
  TMemoryStream first;
  WriteInteger(first, 1);
  first.SetPosition(0);
  back.LoadFromStream(first);
  EXPECT_EQ(back.Count(), 1);
  // A table longer than the stream is refused.
  TMemoryStream bad;
  WriteInteger(bad, 2);
  WriteInteger(bad, 1);
  WriteTag(bad, "glyf");
  // The entry claims 1073741824 bytes, but the stream ends right after this length.
  WriteInteger(bad, 1 << 30);
  bad.SetPosition(0);
  EXPECT_THROW(back.LoadFromStream(bad), EReadError);
}

}  // namespace
