// The naming block of older project streams: each version's texts and custom records, and the block
// read from a project stream into the default instance.
#include <gtest/gtest.h>

#include "common/utils/strings.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/projectnaming.h"
#include "fontengine/core/fontstreams.h"

namespace vm::fe {
namespace {

// A naming block of version aVersion whose texts are "t0", "t1", ... in block order, with the
// custom records given.
std::vector<uint8_t> NamingBlock(int32_t aVersion, const std::vector<TNameInfo>& aCustom = {}) {
  TMemoryStream s;
  WriteInteger(s, aVersion);
  // Versions 0 to 2 have no place for custom records, so aCustom is dropped without notice when a
  // caller asks for one of those versions.
  if (aVersion > 2) {
    TNameInfoList custom;
    for (const TNameInfo& r : aCustom) custom.AddName(r.LanguageID, r.NameID, r.NameString);
    custom.SaveToStream(s);
  }
  if (aVersion > 3) WriteByte(s, 1);
  // Each text's number is its position, so an expected value names the slot it was read from.
  // Version 1 ends at t2, versions 2 to 6 end at t21, and version 7 adds t22 to t24.
  const int32_t texts = aVersion > 6 ? 25 : aVersion > 1 ? 22 : aVersion > 0 ? 3 : 0;
  for (int32_t i = 0; i < texts; ++i) WriteUnicodeString(s, u"t" + ToU16(std::to_string(i)));
  return s.Bytes();
}

TEST(ProjectNaming, VersionsTable) {
  // The rows sit on both sides of each layout change: texts from version 1, 22 of them from 2,
  // custom records from 3, the extra byte from 4, three more texts from 7. An empty string means
  // that a block of that version carries no such text.
  const struct {
    int32_t version;
    std::u16string full, family, copyright, subfamily, fontName, description, prefix;
  } cases[] = {
      {0, u"", u"", u"", u"", u"", u"", u""},
      {1, u"t0", u"t1", u"t2", u"", u"", u"", u""},
      {2, u"t0", u"t1", u"t2", u"t3", u"t4", u"t21", u""},
      {3, u"t0", u"t1", u"t2", u"t3", u"t4", u"t21", u""},
      {4, u"t0", u"t1", u"t2", u"t3", u"t4", u"t21", u""},
      {6, u"t0", u"t1", u"t2", u"t3", u"t4", u"t21", u""},
      {7, u"t0", u"t1", u"t2", u"t3", u"t4", u"t21", u"t24"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = NamingBlock(c.version);
    TMemoryStream s(bytes);
    TGlobalMetrics metrics;
    TVarInstance instance;
    TFontNaming().LoadFromStream(s, metrics, instance);
    // The loader must consume exactly the block. A wrong text count or a missed version-dependent
    // field would leave bytes over or run past the end, even where the names checked below
    // happened to match.
    EXPECT_EQ(s.Position(), s.Size()) << c.version;
    EXPECT_EQ(instance.NameFullFontName.DefaultName(), c.full) << c.version;
    EXPECT_EQ(instance.NameFontFamily.DefaultName(), c.family) << c.version;
    EXPECT_EQ(metrics.NameCopyright.DefaultName(), c.copyright) << c.version;
    EXPECT_EQ(instance.NameFontSubfamily.DefaultName(), c.subfamily) << c.version;
    EXPECT_EQ(metrics.FontName.DefaultName(), c.fontName) << c.version;
    EXPECT_EQ(metrics.NameDescription.DefaultName(), c.description) << c.version;
    EXPECT_EQ(metrics.NameVarPostScriptPrefix.DefaultName(), c.prefix) << c.version;
    // Blocks of versions 0 and 1 end before these slots. They sample the middle of the block,
    // where a shifted order would not show in the first or last texts.
    if (c.version > 1) {
      EXPECT_EQ(instance.StyleName.DefaultName(), u"t5");
      EXPECT_EQ(instance.NamePostScript.DefaultName(), u"t10");
      EXPECT_EQ(metrics.NameVendor.DefaultName(), u"t17");
    }
  }
}

TEST(ProjectNaming, CustomRecordsOverrideTheTextsAndOlderPlaceholdersAreUpdated) {
  // Name ids 1, 25 and 10 reach the family, the prefix and the description. The block also has t1
  // and t21 for family and description, so the checks below show the records replacing them.
  const std::vector<TNameInfo> custom = {
      {1033, 1, u"Custom Family"}, {1031, 1, u"Familie"}, {1031, 1, u"Familie 2"}, {1033, 15, u"ignored"},
      {1033, 25, u"Prefix"}, {1033, 10, u"<Family>"}};
  // The two versions lie on either side of the placeholder change: version 4 needs its tags
  // updated, version 5 keeps them as stored.
  for (int32_t version : {4, 5}) {
    const std::vector<uint8_t> bytes = NamingBlock(version, custom);
    TMemoryStream s(bytes);
    TGlobalMetrics metrics;
    TVarInstance instance;
    TFontNaming naming;
    naming.LoadFromStream(s, metrics, instance);
    EXPECT_EQ(instance.NameFontFamily.DefaultName(), u"Custom Family");
    EXPECT_EQ(instance.NameFontFamily.NameByLanguage(1031), u"Familie 2");  // the later record wins
    EXPECT_EQ(metrics.NameVarPostScriptPrefix.DefaultName(), u"Prefix");  // even before version 7
    // The expected text comes from running the same conversion on a one-record list, so this
    // checks when tags are updated and not how the new ones are spelled.
    TNameInfoList updated;
    updated.AddName(1033, 10, u"<Family>");
    if (version <= 4) updated.UpdateTagsToV5();
    EXPECT_EQ(metrics.NameDescription.DefaultName(), updated.Items(0)->NameString) << version;
  }
  // Truncated blocks raise.
  const std::vector<uint8_t> bytes = NamingBlock(7, custom);
  // The cuts fall inside the version number, early in the custom records, and one byte short of
  // the end of t24.
  for (size_t cut : {size_t{2}, size_t{20}, bytes.size() - 1}) {
    const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    TMemoryStream s(part);
    TGlobalMetrics metrics;
    TVarInstance instance;
    EXPECT_ANY_THROW(TFontNaming().LoadFromStream(s, metrics, instance)) << cut;
  }
}

// A current project stream given an older naming block and note at its end.
std::vector<uint8_t> WithOlderSections(TFontContainer& aFont, const std::vector<uint8_t>& aBlock,
                                       std::u16string_view aNote) {
  TMemoryStream s;
  aFont.SaveToProjectStreamEx(s);
  // The size before each append is the offset at which that section starts, so it must be taken
  // before writing.
  const int32_t names = static_cast<int32_t>(s.Size());
  s.SetPosition(names);
  s.Write(aBlock.data(), static_cast<int64_t>(aBlock.size()));
  const int32_t note = static_cast<int32_t>(s.Size());
  WriteUnicodeString(s, aNote);
  // The integers at 32 and 72 hold the start offsets of the naming block and the note. They are
  // overwritten in place once both sections are written, which leaves the stream's length
  // unchanged.
  s.SetPosition(32);
  WriteInteger(s, names);
  s.SetPosition(72);
  WriteInteger(s, note);
  return s.Bytes();
}

TEST(ProjectNaming, OlderProjectStreamsLoadTheirNamesIntoTheDefaultInstance) {
  TFontContainer font;  // no named instance yet
  font.AddGlyph(u".notdef");
  TVariationAxis& weight = font.VariationAxes().AddAxis("wght");
  weight.minValue = 100;
  weight.defaultValue = 400;
  weight.maxValue = 900;
  font.FontMasters().AddVariationAxis(0);
  font.FontMasters()[0].RecalcCoordinates();
  // Version 2 with an empty family name: the family comes from the style-map family.
  TMemoryStream block;
  WriteInteger(block, 2);
  for (const char16_t* t : {u"Old Full", u"Old Family", u"(c)", u"Bold", u"", u"Bold"}) WriteUnicodeString(block, t);
  // Sixteen empty texts after the six above make the 22 that version 2 holds.
  for (int i = 0; i < 16; ++i) WriteUnicodeString(block, u"");
  const std::vector<uint8_t> bytes = WithOlderSections(font, block.Bytes(), u"a note");
  TMemoryStream in(bytes);
  std::unique_ptr<TFontContainer> loaded = TFontContainer::LoadFromProjectStreamEx(in);
  // The font was saved without an instance, so loading the names had to make this one, placed at
  // the axis default of 400.
  ASSERT_EQ(loaded->VarInstances().Count(), 1);
  TVarInstance& instance = loaded->VarInstances()[0];
  ASSERT_EQ(instance.Coordinates.Count(), 1);
  EXPECT_FLOAT_EQ(instance.Coordinates[0], 400);
  EXPECT_EQ(loaded->GlobalMetrics().FontName.DefaultName(), u"Old Family");
  EXPECT_EQ(instance.NameFontFamily.Count(), 0);     // equal to the family: dropped
  EXPECT_EQ(instance.NameFontSubfamily.Count(), 0);  // equal to the style: dropped
  EXPECT_EQ(instance.StyleName.DefaultName(), u"Bold");
  EXPECT_EQ(instance.NameFullFontName.DefaultName(), u"Old Full");
  EXPECT_EQ(loaded->GlobalMetrics().NameCopyright.DefaultName(), u"(c)");
  // The default master takes its name from the style text, and the note section lands on that same
  // master.
  EXPECT_EQ(loaded->FontMasters().DefaultMaster()->Name(), u"Bold");
  EXPECT_EQ(loaded->FontMasters().DefaultMaster()->Note, u"a note");

  // A font with its default instance fills that one; a block that runs past the stream raises.
  TFontContainer named;
  named.Init(false, 0);
  const std::vector<uint8_t> more = WithOlderSections(named, NamingBlock(7), u"");
  TMemoryStream in2(more);
  std::unique_ptr<TFontContainer> loaded2 = TFontContainer::LoadFromProjectStreamEx(in2);
  EXPECT_EQ(loaded2->VarInstances().Count(), 1);
  EXPECT_EQ(loaded2->VarInstances()[0].NameFullFontName.DefaultName(), u"t0");
  std::vector<uint8_t> cut = more;
  // An empty note takes up only its count, so eight bytes are enough to reach back into t24.
  cut.resize(cut.size() - 8);  // the note's count and the naming block's last text
  TMemoryStream in3(cut);
  EXPECT_ANY_THROW(TFontContainer::LoadFromProjectStreamEx(in3));
}

}  // namespace
}  // namespace vm::fe
