// The small transfer objects: change notifications, previews, group items, tag lists, id lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/lists/cardinallist.h"
#include "common/tallowmere/changenotifier.h"
#include "common/tallowmere/groupmanager.h"
#include "common/tallowmere/previewgenerator.h"
#include "common/utils/serialization.h"
#include "common/utils/taglist.h"
#include "platform/testsupport/files.h"

namespace vm {
namespace {

using F = TChangeNotificationField;

using vm::testing::Hex;

// One row drives both directions: set fills a notification freshly added for font 7, payloadHex
// must match the bytes written behind the common head, and kind is what Field() must give after
// reading.
struct NotificationCase {
  const char* name;
  std::function<void(TChangeNotification&)> set;
  const char* payloadHex;  // after font id 7 and the kind
  F kind;
};

// Built once, on the first call. The test below takes row i as item i of the list it reads back
// and also uses fixed indexes such as back[5] for the foundry, so a new row belongs at the end.
const std::vector<NotificationCase>& NotificationCases() {
  // Each value is a type byte, its data in little-endian order and a closing 7C. Text is stored as
  // UTF-16 behind its length in bytes: "Ab" gives 55, the length 04 00 00 00, then 41 00 62 00.
  static const std::vector<NotificationCase> cases = {
      {"unknown", [](auto&) {}, "", F::nfUnknown},
      {"available", [](auto& n) { n.SetAvailable(true); }, "62 01 7C", F::nfAvailable},
      {"installed", [](auto& n) { n.SetInstalled(false); }, "62 00 7C", F::nfInstalled},
      {"loaded", [](auto& n) { n.SetLoaded(true); }, "62 01 7C", F::nfLoaded},
      {"installed+loaded", [](auto& n) { n.SetInstalledLoaded(false, true); }, "62 00 7C 62 01 7C",
       F::nfInstalledLoaded},
      {"foundry", [](auto& n) { n.SetFoundry(3, "Ab"); }, "69 03 00 00 00 7C 55 04 00 00 00 41 00 62 00 7C",
       F::nfFoundry},
      {"rating", [](auto& n) { n.SetRating(-1); }, "69 FF FF FF FF 7C", F::nfRating},
      {"grouped", [](auto& n) { n.SetGrouped(true); }, "62 01 7C", F::nfGrouped},
      {"tags", [](auto& n) { n.SetTags("x"); }, "55 02 00 00 00 78 00 7C", F::nfTags},
      {"comment", [](auto& n) { n.SetComment("\xC3\xA9"); }, "55 02 00 00 00 E9 00 7C", F::nfComment},
      {"resources", [](auto& n) { n.SetResources(); }, "", F::nfResources},
  };
  return cases;
}

TEST(ChangeNotifications, EachKindHasItsGoldenBytesAndReadsBack) {
  TChangeNotificationList empty;
  // An empty list still writes its count, an integer of six bytes: the type, four zero bytes and
  // the end mark.
  EXPECT_EQ(Hex(empty.Serialize()), "69 00 00 00 00 7C");

  TChangeNotificationList all;
  for (const auto& c : NotificationCases()) {
    TChangeNotificationList one;
    // The setter runs on an item in each list: the list of one gives bytes that can be compared
    // kind by kind, the full list is kept for the round trip.
    c.set(one.Add(7));
    c.set(all.Add(7));
    // The head is the count 1, the font id 7 and the start of a one-byte value, which the kind
    // then completes.
    std::string expected = "69 01 00 00 00 7C 69 07 00 00 00 7C 53 ";
    expected += Hex(std::string(1, static_cast<char>(c.kind)));
    expected += " 7C";
    // A kind without payload ends right after its own 7C, so not even the separating blank may be
    // added.
    if (*c.payloadHex) expected += std::string(" ") + c.payloadHex;
    EXPECT_EQ(Hex(one.Serialize()), expected) << c.name;
  }
  EXPECT_EQ(TChangeNotificationList().Serialize().size(), 6u);

  // All kinds share one stream, so reading too much or too little for one of them would also spoil
  // the items behind it.
  const std::string bytes = all.Serialize();
  TChangeNotificationList back;
  back.DeSerialize(bytes);
  ASSERT_EQ(back.Count(), NotificationCases().size());
  for (size_t i = 0; i < back.Count(); ++i) {
    EXPECT_EQ(back[i].Field(), NotificationCases()[i].kind) << NotificationCases()[i].name;
    EXPECT_EQ(back[i].FontId(), 7);
  }
  EXPECT_TRUE(back[1].Available());
  EXPECT_FALSE(back[2].Installed());
  EXPECT_TRUE(back[3].Loaded());                              // nfLoaded: first flag
  EXPECT_FALSE(back[4].Installed());
  EXPECT_TRUE(back[4].Loaded());                              // nfInstalledLoaded: second flag
  EXPECT_EQ(back[5].FoundryId(), 3);
  EXPECT_EQ(back[5].Foundry(), "Ab");
  EXPECT_EQ(back[6].Rating(), -1);
  EXPECT_EQ(back[8].Tags(), "x");
  EXPECT_EQ(back[9].Comment(), "\xC3\xA9");
  // Writing the list again covers what the getters above leave out, such as the grouped flag of
  // item 7.
  EXPECT_EQ(back.Serialize(), bytes);
}

// Kind 11 becomes nfUnknown and the reader goes straight on to the next font id. Had it expected a
// payload, it would have taken the second item's bytes for it and lost nfResources.
TEST(ChangeNotifications, UnknownKindsReadNoPayload) {
  TBinarySerializer s;
  s.WriteInteger(2);
  s.WriteInteger(1);
  s.WriteShortInt(11);  // a kind of a newer peer
  s.WriteInteger(2);
  s.WriteShortInt(10);
  const std::string bytes = s.AsRawByteString();
  TChangeNotificationList list;
  list.DeSerialize(bytes);
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list[0].Field(), F::nfUnknown);
  EXPECT_EQ(list[1].Field(), F::nfResources);
}

TEST(FontPreviews, BothFormsRoundTrip) {
  TFontPreviewList list;
  auto& byPath = list.Add(std::make_unique<TFontPreview>());
  byPath.SetCollectionId(4);
  byPath.SetResPath("/fonts/\xE6\x97\xA5.ttf");
  byPath.SetByPath(true);
  auto& byData = list.Add(std::make_unique<TFontPreview>());
  // The preview takes over the buffer, and the size goes along separately because the pointer
  // doesn't carry it. The data starts with a zero byte, so text functions would see it as empty.
  auto blob = std::make_unique<uint8_t[]>(3);
  std::memcpy(blob.get(), "\x00\x01\xFF", 3);
  byData.SetResBlob(std::move(blob), 3);
  auto& emptyData = list.Add(std::make_unique<TFontPreview>());
  emptyData.SetCollectionId(-1);

  // The order is collection id, by-path flag, size, data. An empty blob still writes both its size
  // 0 and a data value of length 0.
  EXPECT_EQ(Hex(emptyData.Serialize()), "69 FF FF FF FF 7C 62 00 7C 69 00 00 00 00 7C 78 00 00 00 00 7C");

  const std::string bytes = list.Serialize();
  TFontPreviewList back;
  back.DeSerialize(bytes);
  ASSERT_EQ(back.Count(), 3u);
  EXPECT_TRUE(back[0].ByPath());
  EXPECT_EQ(back[0].CollectionId(), 4);
  EXPECT_EQ(back[0].ResPath(), "/fonts/\xE6\x97\xA5.ttf");
  EXPECT_FALSE(back[1].ByPath());
  ASSERT_EQ(back[1].ResSize(), 3);
  EXPECT_EQ(std::memcmp(back[1].ResBlob(), "\x00\x01\xFF", 3), 0);
  EXPECT_EQ(back[2].ResSize(), 0);
  EXPECT_EQ(back.Serialize(), bytes);
}

TEST(FontPreviews, SizeBeyondTheDataIsRefusedBeforeAllocating) {
  TBinarySerializer s;
  s.WriteInteger(0);
  s.WriteBoolean(false);
  // The size claims 2147483647 bytes while the data value behind it holds two. The reader must
  // compare the two and raise.
  s.WriteInteger(0x7FFFFFFF);
  s.WriteData("ab", 2);
  const std::string bytes = s.AsRawByteString();
  TFontPreview p;
  EXPECT_THROW(p.DeSerialize(bytes), EReadException);
}

TEST(GroupItems, OnlyFiveFieldsTravel) {
  TGroupItem g;
  g.GroupID = 0x01020304;
  g.IconIndex = -2;
  g.Name = "N";
  g.Comment = "";
  g.ItemType = TGroupItemType::itLibSubPath;
  g.Count = 5;
  g.GroupPath = "/a";
  // The bytes show the order: GroupID, IconIndex, Name, ItemType as a single byte, then Comment.
  // Count and GroupPath don't appear.
  EXPECT_EQ(Hex(g.Serialize()),
            "63 04 03 02 01 7C 69 FE FF FF FF 7C 55 02 00 00 00 4E 00 7C 42 03 7C 55 00 00 00 00 7C");
  TGroupItem back;
  // A value other than the default shows that DeSerialize leaves Count alone instead of resetting
  // it.
  back.Count = 99;
  back.DeSerialize(g.Serialize());
  EXPECT_EQ(back.GroupID, g.GroupID);
  EXPECT_EQ(back.IconIndex, -2);
  EXPECT_EQ(back.Name, "N");
  EXPECT_EQ(back.ItemType, TGroupItemType::itLibSubPath);
  EXPECT_EQ(back.Count, 99);  // stays home
  EXPECT_EQ(back.GroupPath, "");
  // Assign, unlike the transfer form, also copies Count and GroupPath.
  TGroupItem copy;
  copy.Assign(g);
  EXPECT_EQ(copy.GroupPath, "/a");
  EXPECT_EQ(copy.Count, 5);
}

TEST(TagStringList, TagStringIsSortedDedupedAndTrimmed) {
  TTagStringList tags;
  // The pieces trim to b, A, a, an empty one and c. The empty one is dropped, and "a" equals "A"
  // without regard to case, so the first spelling stays.
  tags.SetTagString(" b, A , a,, c");
  ASSERT_EQ(tags.Count(), 3u);
  EXPECT_EQ(tags.Strings(0), "A");
  EXPECT_EQ(tags.Strings(1), "b");
  EXPECT_EQ(tags.Strings(2), "c");
  EXPECT_EQ(tags.TagString(), "A, b, c");

  // A blank tag gives -1 and adds nothing, while a duplicate gives the index of the entry already
  // there: "B" finds "b" at 1.
  EXPECT_EQ(tags.Add("  "), -1);
  EXPECT_EQ(tags.Count(), 3u);
  EXPECT_EQ(tags.Add("B"), 1);  // a duplicate in another case
  EXPECT_EQ(tags.Count(), 3u);

  tags.Add(std::string(200, 'z'));
  EXPECT_EQ(tags.Strings(3), std::string(128, 'z'));
  // Characters, not bytes: 130 two-byte letters keep 128 whole letters.
  std::string accents;
  for (int i = 0; i < 130; ++i) accents += "\xC3\xA9";
  tags.Add(accents);
  // 128 letters of two bytes each make 256 bytes. The accented tag sorts behind the one of z's,
  // hence index 4.
  EXPECT_EQ(tags.Strings(4).size(), 256u);

  tags.SetTagString("");
  EXPECT_EQ(tags.Count(), 0u);
  EXPECT_EQ(tags.TagString(), "");
}

TEST(TagStringList, FromTagIdsNamesEachId) {
  TTagStringList tags;
  tags.Add("old");
  // The ids replace the former content, so "old" is gone. Names are made from the position in the
  // list, not from the id: 40 becomes Tag0.
  tags.FromTagIds(TCardinalList{40, 41});
  ASSERT_EQ(tags.Count(), 2u);
  EXPECT_EQ(tags.Strings(0), "Tag0");
  EXPECT_EQ(tags.TagId(0), 40u);
  EXPECT_EQ(tags.Strings(1), "Tag1");
  EXPECT_EQ(tags.TagId(1), 41u);
}

TEST(CardinalList, TransferFormIsAOneColumnResultSet) {
  TCardinalList ids{1, 0xFFFFFFFFu};
  // The column count 1 as a single byte, the row count 2, an empty text, then one unsigned value
  // per row.
  EXPECT_EQ(Hex(ids.Serialize()),
            "53 01 7C 69 02 00 00 00 7C 55 00 00 00 00 7C 63 01 00 00 00 7C 63 FF FF FF FF 7C");
  TCardinalList back;
  EXPECT_TRUE(back.DeSerialize(ids.Serialize()));
  EXPECT_EQ(back, ids);

  // Two columns, a truncated stream and a row count beyond the data all give false.
  TBinarySerializer two;
  two.WriteInteger(2);
  two.WriteInteger(0);
  EXPECT_FALSE(back.DeSerialize(two.AsRawByteString()));
  const std::string full = ids.Serialize();
  // Only the closing 7C of the last value is cut off, which is enough for a refusal.
  EXPECT_FALSE(back.DeSerialize(full.substr(0, full.size() - 1)));
  TBinarySerializer huge;
  huge.WriteShortInt(1);
  huge.WriteInteger(0x7FFFFFFF);
  huge.WriteString("");
  EXPECT_FALSE(back.DeSerialize(huge.AsRawByteString()));
}

TEST(CardinalList, CommaSeparatedText) {
  struct Row {
    const char* text;
    std::vector<uint32_t> values;
  };
  // What isn't a number, an empty place between commas and a number too large for 32 bits all
  // become 0, so positions are kept. A trailing comma adds one more 0, a blank separates like a
  // comma, quotes are removed, and -1 wraps to 0xFFFFFFFF.
  const std::vector<Row> rows = {
      {"1, x,3", {1, 0, 3}},
      {"", {}},
      {"-1 2", {0xFFFFFFFFu, 2}},
      {"\"4\",5,", {4, 5, 0}},
      {"1,,2", {1, 0, 2}},
      {"99999999999", {0}},
  };
  for (const auto& row : rows) {
    TCardinalList l;
    // The 77 must be gone afterwards: parsing replaces the content, even for an empty text.
    l.Add(77);
    l.FromCommaSeparated(row.text);
    EXPECT_EQ(l.Items(), row.values) << row.text;
  }
  TCardinalList l;
  l.FromCommaSeparated("1, x,3");
  EXPECT_EQ(l.ToCommaSeparated(), "1,0,3");
  // 3 is already in the list and changes nothing; 4 is appended at the end.
  l.AddUnique(3);
  l.AddUnique(4);
  EXPECT_EQ(l.ToCommaSeparated(), "1,0,3,4");
  TCardinalList copy;
  copy.Assign(l);
  EXPECT_EQ(copy, l);
}

}  // namespace
}  // namespace vm
