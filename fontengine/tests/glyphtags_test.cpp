// Glyph tags, the selected glyph list, character selections and the multi-selection combiners.
#include <gtest/gtest.h>

#include "common/utils/readerwriter.h"
#include "common/utils/colorhelpers.h"
#include "fontengine/core/combiners.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/core/namedatatypes.h"
#include "fontengine/core/selectedglyphlist.h"
#include "fontengine/core/tagsettings.h"
#include "fontengine/unicode/blocks.h"

namespace vm::fe {
namespace {

// Takes ints so that character literals and values such as 0xFF can share one list; each is cut to
// its low byte. The hand-made streams below spell their multi-byte fields low byte first.
std::vector<uint8_t> Bytes(std::initializer_list<int> aBytes) {
  std::vector<uint8_t> v;
  for (int b : aBytes) v.push_back(static_cast<uint8_t>(b));
  return v;
}

TEST(ColorHelpers, SwapAndDistance) {
  // The outer two of the three colour bytes change places and the top byte is cleared, so 0xFF
  // does not survive the swap.
  EXPECT_EQ(SwapRedBlue(0xFF112233), 0x00332211u);
  EXPECT_DOUBLE_EQ(ColorDistance(0xFF000000, 0x00000000), 0.0);
  // The distance is Euclidean over the colour bytes: differences of 3 and 4 give sqrt(9 + 16) = 5.
  // The line above shows that the top byte does not count.
  EXPECT_DOUBLE_EQ(ColorDistance(0x00030400, 0x00000000), 5.0);
}

TEST(TagSettings, BuiltInTagsAndForceColor) {
  TTagSettings tags;
  ASSERT_EQ(tags.Count(), 5);
  EXPECT_EQ(tags.TagColor(0), 0xFFFF6666u);
  EXPECT_EQ(tags[4].TagDescription(), u"Workspace");
  // TagColor answers 0 for an index outside the list, on either side, while the index operator
  // raises.
  EXPECT_EQ(tags.TagColor(5), 0u);
  EXPECT_EQ(tags.TagColor(-1), 0u);
  EXPECT_THROW(tags[5], EListError);

  struct Case {
    uint32_t color;
    int32_t index;
    std::u16string description;
  } cases[] = {
      {0xFFFF6666, 0, u"Important"},  // already present: nothing added
      {0xFFFF9A9A, 5, u"Red"},
      {0xFF000000, 5, u"Tag 5"},      // far from every named colour
      {0x00FF99B2, 5, u"Rose"},       // within reach of Red, Orchid and Rose: the last row wins
      {0x80FF9999, 5, u"Red"},        // alpha is ignored by the name
  };
  for (const Case& c : cases) {
    // Each case needs its own list: an added colour lands at index 5 only while the five built-in
    // entries are all there is.
    TTagSettings fresh;
    SCOPED_TRACE(c.color);
    EXPECT_EQ(fresh.ForceColor(c.color), c.index);
    EXPECT_EQ(fresh.Count(), c.index == 0 ? 5 : 6);
    EXPECT_EQ(fresh[c.index].TagDescription(), c.description);
  }

  TTagEntry entry;
  entry.SetTagColor(0xFF99FEFF);
  EXPECT_EQ(entry.DefaultIndex(), 4);
  // The default index needs an exact colour match: one step off in the last byte already gives -1.
  entry.SetTagColor(0xFF99FEFE);
  EXPECT_EQ(entry.DefaultIndex(), -1);
  tags.InitGlyphs();
  EXPECT_EQ(tags.Count(), 12);
  EXPECT_EQ(tags[11].TagDescription(), u"Dark Gray");
  tags.RebuildIds();
  EXPECT_EQ(tags[7].ItemIndex(), 7);
}

TEST(TagSettings, StreamsAndVersions) {
  TTagSettings tags;
  tags.ForceColor(0xFF123456);
  tags[0].SetTagDescription(u"\u00C4nderung");
  TMemoryStream first;
  tags.SaveToStream(first);
  // Saving leaves the position at the end and loading reads from the current position, so the
  // stream is rewound first.
  first.SetPosition(0);
  TTagSettings read;
  // A new list already holds the built-in entries; clearing it makes sure that what is compared
  // below came from the stream.
  read.Clear();
  read.LoadFromStream(first);
  TMemoryStream second;
  read.SaveToStream(second);
  EXPECT_EQ(first.Bytes(), second.Bytes());
  EXPECT_EQ(read[5].TagColor(), 0xFF123456u);

  // Hand-made: one entry, colour 0xFF010203, description "ab".
  TMemoryStream handMade(Bytes({1, 0, 0, 0, 1, 0, 0, 0, 3, 2, 1, 0xFF, 2, 0, 0, 0, 'a', 0, 'b', 0}));
  // The layout is version 1, count 1, the colour, then the description's length in UTF-16 units
  // (2, so four bytes) and its text. Loading replaces the six entries read before.
  read.LoadFromStream(handMade);
  ASSERT_EQ(read.Count(), 1);
  EXPECT_EQ(read.TagColor(0), 0xFF010203u);
  EXPECT_EQ(read[0].TagDescription(), u"ab");

  // A newer version is refused and leaves the list empty; so is a count the stream cannot hold.
  TMemoryStream newer(Bytes({2, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_THROW(read.LoadFromStream(newer), FontException);
  EXPECT_EQ(read.Count(), 0);
  TMemoryStream hostile(Bytes({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}));
  EXPECT_THROW(read.LoadFromStream(hostile), FontException);
  // The count is plausible here, but the description claims 9 units (18 bytes) and only 2 bytes
  // follow, so the failure is a read error and not a refused header.
  TMemoryStream truncated(Bytes({1, 0, 0, 0, 1, 0, 0, 0, 3, 2, 1, 0xFF, 9, 0, 0, 0, 'a', 0}));
  EXPECT_THROW(read.LoadFromStream(truncated), EReadError);

  int changes = 0;
  TTagSettings copy;
  copy.SetOnChange([&](TTagSettings&) { ++changes; });
  copy.Assign(tags);
  // Assigning a whole list notifies once, not once for each of its six entries.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(copy.Count(), 6);
}

TEST(TagObject, TypesColoursAndEvents) {
  TTagSettings tags;
  TTagObject tag(&tags);
  int changes = 0;
  tag.SetOnChange([&] { ++changes; });
  tag.SetTagIndex(3);
  EXPECT_EQ(tag.TagColor(), 0xFFCD99FFu);
  EXPECT_TRUE(tag.Available());
  EXPECT_EQ(changes, 2);  // type, then data
  tag.SetTagIndex(-1);
  EXPECT_EQ(tag.TagType(), ttNone);
  EXPECT_EQ(tag.TagIndex(), -1);
  EXPECT_FALSE(tag.Available());
  EXPECT_EQ(tag.TagData(), 3u);  // the data stays
  tag.SetTagIndex(9);
  EXPECT_EQ(tag.TagColor(), 0u);  // an index the list lacks
  EXPECT_FALSE(tag.Available());

  TTagObject a(&tags), b(&tags);
  a.SetTagColor(0xFF00FF00);
  b.SetTagColor(0xFF00FF00);
  // Two custom tags do not count as equal even with the same colour; two tags without a type do,
  // and so do two with the same index.
  EXPECT_FALSE(a.EqualsEx(b));
  TTagObject none1(&tags), none2(&tags);
  EXPECT_TRUE(none1.EqualsEx(none2));
  a.SetTagIndex(2);
  b.SetTagIndex(2);
  EXPECT_TRUE(a.EqualsEx(b));

  changes = 0;
  tag.Assign(a);
  tag.Assign(a);
  // Both tags hold an index, so the first Assign changes just the data, from 9 to 2, and the
  // second finds nothing to change and stays silent.
  EXPECT_EQ(changes, 1);

  // Round trip and a hand-made record (custom colour 0x80112233).
  TMemoryStream first;
  a.SaveToStream(first);
  first.SetPosition(0);
  TTagObject read(&tags);
  read.LoadFromStream(first);
  TMemoryStream second;
  read.SaveToStream(second);
  EXPECT_EQ(first.Bytes(), second.Bytes());
  // A record is a two-byte type followed by four bytes of data, which for a custom tag are the
  // colour itself. Type 7, tried last, is refused.
  TMemoryStream custom(Bytes({1, 0, 0x33, 0x22, 0x11, 0x80}));
  read.LoadFromStream(custom);
  EXPECT_EQ(read.TagType(), ttCustom);
  EXPECT_EQ(read.TagColor(), 0x80112233u);
  TMemoryStream bad(Bytes({7, 0, 0, 0, 0, 0}));
  EXPECT_THROW(read.LoadFromStream(bad), FontException);
}

TEST(SelectedGlyphList, SetOperationsAndStream) {
  TSelectedGlyphList list;
  for (int32_t g : {5, 2, 9}) list.SetSelected(g, true);
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetItems(0), 2);
  EXPECT_EQ(list.GetItems(1), 5);
  EXPECT_EQ(list.GetItems(2), 9);
  EXPECT_THROW(list.GetItems(3), EListError);
  list.SetSelected(5, true);
  EXPECT_EQ(list.GetCount(), 3);
  list.SetSelected(5, false);
  EXPECT_FALSE(list.GetSelected(5));

  // Loaded contents are unsorted until the next search.
  TMemoryStream unsorted(Bytes({3, 0, 0, 0, 30, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0}));
  list.LoadFromStream(unsorted);
  EXPECT_TRUE(list.GetSelected(10));
  EXPECT_TRUE(list.GetSelected(30));
  EXPECT_FALSE(list.GetSelected(15));
  // This relies on the searches above having sorted the list: the first value in the stream was
  // 30.
  EXPECT_EQ(list.GetItems(0), 10);
  TMemoryStream first;
  list.SaveToStream(first);
  first.SetPosition(0);
  TSelectedGlyphList read;
  read.LoadFromStream(first);
  TMemoryStream second;
  read.SaveToStream(second);
  EXPECT_EQ(first.Bytes(), second.Bytes());
  TMemoryStream hostile(Bytes({0xFF, 0xFF, 0xFF, 0x7F}));
  EXPECT_ANY_THROW(read.LoadFromStream(hostile));

  TSelectedGlyphList other;
  other.Assign(list);
  other.SetSelected(40, true);
  // Here other holds 10, 20, 30 and 40, so all three items of list go; 40, which list lacks, does
  // no harm.
  list.Exclude(other);
  EXPECT_EQ(list.GetCount(), 0);
  // Deletes from the high end of the sorted values, leaving 10 and 20. A count above the list's
  // size, as in the next call, just empties it.
  other.DeleteLast(2);
  EXPECT_EQ(other.GetCount(), 2);
  EXPECT_FALSE(other.GetSelected(40));
  other.DeleteLast(10);
  EXPECT_EQ(other.GetCount(), 0);
  other.SelectSingleGlyph(7);
  EXPECT_EQ(other.GetCount(), 1);
}

// A $ or 0x prefix marks hexadecimal and bare digits are decimal, so "41" is 41 and "$41" is 65.
// Values parsed before an error are kept: "41 , 42" fails at the comma but leaves 41.
TEST(CharacterSelection, TextForms) {
  struct Case {
    std::u16string text;
    std::vector<int32_t> values;
    std::string error;
  } cases[] = {
      {u"$41-$43, $61", {65, 66, 67, 97}, ""},
      {u"65-67", {65, 66, 67}, ""},
      {u"0x41, 0x42", {65, 66}, ""},
      {u"41, 42", {41, 42}, ""},
      {u"41 42", {41, 42}, ""},
      {u"  ", {}, ""},
      {u"", {}, ""},
      {u"41 , 42", {41}, "Unexpected character [,] near [, 42]."},
      {u"41,", {41}, "Unexpected end of content [41,]."},
      {u"43-41", {}, "Invalid end of range [43-41]."},
      {u"$D800", {}, "Invalid code-point [$D800]."},
      {u"D800", {}, "Unexpected content [D800]."},
      {u"zz", {}, "Unexpected character [z] near [zz]."},
      {u"1-3, ", {1, 2, 3}, "Unexpected end of content [1-3,]."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    TCharacterSelection sel;
    // ParseText reports through its result, where an empty string means success; the Try form
    // returns a bool and the plain assign raises.
    EXPECT_EQ(sel.ParseText(c.text), c.error);
    EXPECT_EQ(sel.Items(), c.values);
    EXPECT_EQ(sel.TryAssignCharactersEx(c.text), c.error.empty());
    if (!c.error.empty()) {
      EXPECT_THROW(sel.AssignCharactersEx(c.text), ECharacterSelectionException);
    }
  }
  TCharacterSelection sel;
  sel.AssignCharactersEx(u"$61, $41-$43");
  EXPECT_EQ(sel.ToStringEx(true), u"$41-$43, $61");
  TCharacterSelection pair;
  pair.AssignCharactersEx(u"65, 66, 66");
  EXPECT_EQ(pair.ToStringEx(false), u"$41, $42, $42");
  EXPECT_EQ(pair.RemoveDuplicates(), 1);
  EXPECT_EQ(pair.ToStringEx(false), u"$41, $42");
  TCharacterSelection text;
  text.AssignStringEx(u"a b\U0001F600a");
  // The space is skipped, the surrogate pair becomes one value, and the repeated "a" stays until
  // duplicates are removed.
  EXPECT_EQ(text.Items(), (std::vector<int32_t>{0x61, 0x62, 0x1F600, 0x61}));
  EXPECT_EQ(text.SortAndRemoveDuplicates(), 1);
  TCharacterSelection same;
  same.AssignCharactersEx(u"$1F600, 98, 97");
  // The order does not matter: 98 and 97 are decimal for 0x62 and 0x61, listed here in reverse.
  EXPECT_TRUE(text.MatchesEx(same));
}

TEST(Combiners, ScalarsNamesPanoseAndPairs) {
  TCombinedInteger i;
  i.Init();
  // Before the first Add there is no value to compare with, so not even 0 is equal.
  EXPECT_FALSE(i.Equals(0));
  for (int v : {5, 5}) i.Add(v);
  EXPECT_EQ(i.fCombined, cpSame);
  EXPECT_EQ(i.fValue, 5);
  // Once the values differ the state is final: adding 5 again does not bring cpSame back, and the
  // value is reset to 0.
  for (int v : {6, 5}) i.Add(v);
  EXPECT_EQ(i.fCombined, cpMultiple);
  EXPECT_EQ(i.fValue, 0);

  TCombinedString s;
  s.Init();
  EXPECT_FALSE(s.IgnoreUpdate(u""));
  s.Add(u"a");
  s.Add(u"b");
  // An empty text is ignored only after differing values were added; on a fresh combiner it counts
  // as a real update.
  EXPECT_TRUE(s.IgnoreUpdate(u""));

  TCombinedDouble d;
  d.Init();
  d.Add(1.0);
  // Equals allows a small tolerance but Add does not: the same 1.00000001 that equals 1.0 here
  // turns the state to cpMultiple below.
  EXPECT_TRUE(d.Equals(1.00000001));
  d.Add(1.00000001);
  EXPECT_EQ(d.fCombined, cpMultiple);

  TSingleNameList withGerman, plain, plainAgain;
  withGerman.ForceName(1033, u"Bold");
  withGerman.ForceName(1031, u"Fett");
  plain.ForceName(1033, u"Bold");
  plainAgain.ForceName(1033, u"Bold");
  TCombinedName n;
  // The result depends on the order of adding: the list with the extra German name first and the
  // plain one second gives cpMultiple, while the reverse gives cpSame until the German one is
  // added once more.
  n.Init();
  n.Add(withGerman);
  n.Add(plain);
  EXPECT_EQ(n.fCombined, cpMultiple);
  n.Init();
  n.Add(plain);
  n.Add(withGerman);
  EXPECT_EQ(n.fCombined, cpSame);
  EXPECT_TRUE(n.Equals(u"Bold"));
  n.Add(withGerman);
  EXPECT_EQ(n.fCombined, cpMultiple);

  TPanose p;
  p.Weight = 7;
  TCombinedPanose panose;
  panose.Init();
  panose.Add(p);
  EXPECT_EQ(panose.fCombined, cpSame);
  EXPECT_TRUE(panose.Equals(p));
  TPanose q = p;
  q.XHeight = 2;
  // The record has a state of its own besides one for each field: XHeight makes the whole
  // cpMultiple, while Weight, 7 in both, stays cpSame.
  panose.Add(q);
  EXPECT_EQ(panose.fCombined, cpMultiple);
  EXPECT_EQ(panose.fWeight.fCombined, cpSame);

  TCombinedPair pair;
  pair.Init();
  pair.Add(8, 1);
  EXPECT_TRUE(pair.Equals(8, 1));
  pair.Add(8, 2);
  EXPECT_EQ(pair.fCombined, cpMultiple);
  EXPECT_EQ(pair.fMain.fCombined, cpSame);

  TCombinedInstanceProperties props;
  props.Init(2);
  // Init made room for two axes; a value for axis 3 grows the list to four and leaves the entries
  // before it at cpNone.
  props.AddAxisValue(3, 100);
  ASSERT_EQ(props.fAxesLocation.size(), 4u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(props.fAxesLocation[k].fCombined, cpNone);
  EXPECT_EQ(props.fAxesLocation[3].fCombined, cpSingle);
  EXPECT_EQ(props.fAxesLocation[3].fValue, 100);
}

}  // namespace
}  // namespace vm::fe
