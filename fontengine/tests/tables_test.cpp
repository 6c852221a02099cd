// The sfnt table classes against fontTools on Debian's fonts: header and metrics tables, glyph
// names, kerning, gasp, meta, loca and every cmap subtable, read and written back; then the table
// directory and small fixtures for the behaviours a real font does not show.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <set>
#include <sstream>

#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/tables/fonttables.h"
#include "fontengine/tables/tablecmap.h"
#include "fontengine/tables/tablegasp.h"
#include "fontengine/tables/tablehead.h"
#include "fontengine/tables/tablehhea.h"
#include "fontengine/tables/tablehmtx.h"
#include "fontengine/tables/tablekern.h"
#include "fontengine/tables/tableloca.h"
#include "fontengine/tables/tablemaxp.h"
#include "fontengine/tables/tablemeta.h"
#include "fontengine/tables/tableos2.h"
#include "fontengine/tables/tableotbase.h"
#include "fontengine/tables/tablepost.h"
#include "fontengine/tests/tableoracle.h"

using namespace vm::fe;
using namespace vm::fe::testing;

namespace {

// The face index goes to both the oracle script and FontTable, so the two sides decode the same
// member of a collection. It is 0 for a file with a single font.
struct TFontCase {
  const char* path;
  int face;
};
// A path's file stem, with other characters than letters and digits removed, becomes the name of
// its test case, so the stems must stay distinct. The face is not part of that name: two faces of
// one collection would clash.
const TFontCase kFonts[] = {
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
    {"/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf", 0},
    {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", 0},
    {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", 0},
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0},
    {"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", 0},
};

template <class T>
void Load(T& aTable, const std::vector<uint8_t>& aBytes) {
  aTable.LoadFromBytes(aBytes);
}

// Gives the raw 16.16 integer as text: a revision of 1.0 prints as 65536. The result fills the
// slot of head.fontRevision in the map below, while the comparison itself uses the real value.
std::string Fixed(const TFixedRec& f) {
  std::ostringstream s;
  s << f.AsInt32();
  return s.str();
}

// Holds no state. It lets both parameterised tests below run over the same list of fonts.
class TableOracle : public ::testing::TestWithParam<TFontCase> {};

// Every field fontTools decodes, per glyph metrics and names, kern pairs, gasp and meta; then each
// table written back: byte-equal to the font where fontTools' own recompile is.
TEST_P(TableOracle, HeaderMetricsNamesAndKerningAgreeWithFontTools) {
  const TFontCase c = GetParam();
  // Field name to value, both kept as the text the script printed.
  std::map<std::string, std::string> k;
  std::map<int, std::pair<int, int>> hmtx, vmtx;
  std::map<int, std::string> names;
  // Tags of the tables whose recompile by fontTools gave the font's own bytes. The byte
  // comparisons near the end of the test consult this set.
  std::set<std::string> recompiles;
  std::vector<std::tuple<int, int, int>> kern;
  std::vector<std::pair<int, int>> gasp;
  std::istringstream oracle(TablesOracle("metrics", c.path, c.face));
  for (std::string line; std::getline(oracle, line);) {
    std::istringstream l(line);
    std::string tag, a, b;
    int g = 0, x = 0, y = 0, z = 0;
    l >> tag;
    // The first word of a line selects its kind, and the comma operator completes the reads before
    // the result is stored. Words end at white space, so a value with a blank in it would be cut
    // at the blank.
    if (tag == "K") l >> a >> b, k[a] = b;
    else if (tag == "W") l >> g >> x >> y, hmtx[g] = {x, y};
    else if (tag == "T") l >> g >> x >> y, vmtx[g] = {x, y};
    else if (tag == "N") l >> g >> a, names[g] = a;
    else if (tag == "R") l >> a >> b, b == "same" ? (void)recompiles.insert(a) : void();
    else if (tag == "k") l >> x >> y >> z, kern.emplace_back(x, y, z);
    else if (tag == "g") l >> x >> y, gasp.emplace_back(x, y);
  }
  // A script that printed nothing must stop the test here: the field loop below skips keys the
  // oracle does not have, so with an empty map it would compare nothing.
  ASSERT_FALSE(k.empty());
  // Gives an empty vector when the font lacks the table, which the vhea and loca steps below use
  // as their test for presence. The font file is read again on each call.
  auto table = [&](const char* tag) { return FontTable(c.path, tag, static_cast<uint32_t>(c.face)); };

  TTableHead head;
  const auto headBytes = table("head");
  // head, hhea and maxp come first because hmtx and loca do not store their own counts or offset
  // format and take them from these tables.
  Load(head, headBytes);
  TTableHhea hhea;
  const auto hheaBytes = table("hhea");
  Load(hhea, hheaBytes);
  TTableMaxp maxp;
  Load(maxp, table("maxp"));
  TTableOS_2 os2;
  const auto os2Bytes = table("OS/2");
  Load(os2, os2Bytes);
  TTablePost post;
  Load(post, table("post"));
  // Compared as text, so the keys must be spelled as the script spells them and the numbers must
  // print as plain decimals, with a sign where the field is signed.
  const std::map<std::string, std::string> ours = {
      {"head.fontRevision", Fixed(head.fFontRevision)}, {"head.flags", std::to_string(head.fFlags)},
      {"head.unitsPerEm", std::to_string(head.fUnitsPerEm)}, {"head.created", std::to_string(head.Created)},
      {"head.modified", std::to_string(head.Modified)}, {"head.xMin", std::to_string(head.xMin)},
      {"head.yMin", std::to_string(head.yMin)}, {"head.xMax", std::to_string(head.xMax)},
      {"head.yMax", std::to_string(head.yMax)}, {"head.macStyle", std::to_string(head.MacStyle)},
      {"head.lowestRecPPEM", std::to_string(head.LowestRecPPEM)},
      {"head.indexToLocFormat", std::to_string(head.IndexToLocFormat)},
      {"head.checkSumAdjustment", std::to_string(head.fCheckSumAdjustment)},
      {"hhea.ascent", std::to_string(hhea.Ascender)}, {"hhea.descent", std::to_string(hhea.Descender)},
      {"hhea.lineGap", std::to_string(hhea.LineGap)}, {"hhea.advanceWidthMax", std::to_string(hhea.AdvanceMax)},
      {"hhea.minLeftSideBearing", std::to_string(hhea.MinSideBearing1)},
      {"hhea.minRightSideBearing", std::to_string(hhea.MinSideBearing2)},
      {"hhea.xMaxExtent", std::to_string(hhea.MaxExtent)}, {"hhea.caretSlopeRise", std::to_string(hhea.CaretSlopeRise)},
      {"hhea.caretSlopeRun", std::to_string(hhea.CaretSlopeRun)}, {"hhea.caretOffset", std::to_string(hhea.CaretOffset)},
      {"hhea.numberOfHMetrics", std::to_string(hhea.NumberOfHMetrics())},
      {"maxp.numGlyphs", std::to_string(maxp.fNumGlyphs)}, {"maxp.maxPoints", std::to_string(maxp.maxPoints)},
      {"maxp.maxZones", std::to_string(maxp.maxZones)}, {"maxp.maxStackElements", std::to_string(maxp.maxStackElements)},
      {"maxp.maxComponentDepth", std::to_string(maxp.maxComponentDepth)},
      {"OS/2.xAvgCharWidth", std::to_string(os2.xAvgCharWidth)}, {"OS/2.usWeightClass", std::to_string(os2.usWeightClass)},
      {"OS/2.usWidthClass", std::to_string(os2.usWidthClass)}, {"OS/2.fsType", std::to_string(os2.fsType)},
      {"OS/2.ySubscriptYOffset", std::to_string(os2.ySubscriptYOffset)},
      {"OS/2.ySuperscriptYOffset", std::to_string(os2.ySuperscriptYOffset)},
      {"OS/2.yStrikeoutPosition", std::to_string(os2.yStrikeoutPosition)},
      {"OS/2.sFamilyClass", std::to_string(os2.sFamilyClass)},
      {"OS/2.ulUnicodeRange1", std::to_string(os2.ulUnicodeRange1)},
      {"OS/2.ulUnicodeRange4", std::to_string(os2.ulUnicodeRange4)}, {"OS/2.achVendID", [&] {
         // A vendor ID may be padded with blanks, which would not survive the word-by-word reading
         // of the oracle's lines. Both sides therefore use underscores: "ABC " becomes "ABC_".
         std::string v = os2.achVendID;
         for (char& ch : v) ch = ch == ' ' ? '_' : ch;
         return v;
       }()},
      {"OS/2.fsSelection", std::to_string(os2.fsSelection)}, {"OS/2.usFirstCharIndex", std::to_string(os2.usFirstCharIndex)},
      {"OS/2.usLastCharIndex", std::to_string(os2.usLastCharIndex)}, {"OS/2.sTypoAscender", std::to_string(os2.sTypoAscender)},
      {"OS/2.sTypoDescender", std::to_string(os2.sTypoDescender)}, {"OS/2.sTypoLineGap", std::to_string(os2.sTypoLineGap)},
      {"OS/2.usWinAscent", std::to_string(os2.usWinAscent)}, {"OS/2.usWinDescent", std::to_string(os2.usWinDescent)},
      {"OS/2.ulCodePageRange1", std::to_string(os2.ulCodePageRange1)},
      {"OS/2.ulCodePageRange2", std::to_string(os2.ulCodePageRange2)},
      {"post.underlinePosition", std::to_string(post.fUnderlinePosition)},
      {"post.underlineThickness", std::to_string(post.fUnderlineThickness)},
      {"post.isFixedPitch", std::to_string(post.fIsFixedPitch)},
  };
  for (const auto& [key, value] : ours) {
    if (!k.count(key)) continue;  // a field the font's table version does not hold
    // fontTools prints 16.16 numbers as reals; ours are raw.
    if (key == "head.fontRevision") {
      // The tolerance is smaller than one step of a 16.16 number (1/65536, about 1.5e-5), so a raw
      // value that is off by one still fails.
      EXPECT_NEAR(std::stod(k[key]), head.fFontRevision.ToDouble(), 1e-5);
      continue;
    }
    EXPECT_EQ(value, k[key]) << key;
  }
  // Both heights entered OS/2 with version 2, so the presence of one key answers for the two. They
  // stand apart from the map because an older table has neither.
  if (k.count("OS/2.sxHeight")) {
    EXPECT_EQ(std::to_string(os2.sxHeight), k["OS/2.sxHeight"]);
    EXPECT_EQ(std::to_string(os2.sCapHeight), k["OS/2.sCapHeight"]);
  }
  // The script has to print this key for each font: a missing one would make operator[] insert an
  // empty string, and std::stod throws on that.
  EXPECT_NEAR(post.ItalicAngle(), std::stod(k["post.italicAngle"]), 1e-5);

  TTableHmtx hm;
  // The table has no header, so both counts must be set before the load. They fix where the long
  // metrics end and the bare side bearings begin: 4 glyphs with 2 long metrics take 2 * 4 + 2 * 2
  // = 12 bytes.
  hm.InitializeNumGlyphs(maxp.fNumGlyphs);
  hm.SetNumberOfHMetrics(hhea.NumberOfHMetrics());
  const auto hmtxBytes = table("hmtx");
  Load(hm, hmtxBytes);
  ASSERT_EQ(static_cast<size_t>(hm.Count()), hmtx.size());
  // ASSERT stops at the first wrong glyph; a shift in the data would otherwise report a failure
  // for nearly each glyph after it.
  for (const auto& [g, m] : hmtx) {
    ASSERT_EQ(hm.Advance(g), m.first) << g;
    ASSERT_EQ(hm.SideBearing(g), m.second) << g;
  }
  // The metrics read where they lie give the same, and the same bytes written back.
  TTableHmtx inPlace;
  inPlace.InitializeNumGlyphs(maxp.fNumGlyphs);
  inPlace.SetNumberOfHMetrics(hhea.NumberOfHMetrics());
  const auto sharedHmtx = std::make_shared<const std::vector<uint8_t>>(hmtxBytes);
  // The first argument is the range to read, the second the owner that keeps this range alive for
  // as long as the table refers to it.
  inPlace.LoadFromSharedBytes(*sharedHmtx, sharedHmtx);
  ASSERT_EQ(static_cast<size_t>(inPlace.Count()), hmtx.size());
  for (const auto& [g, m] : hmtx) {
    ASSERT_EQ(inPlace.Advance(g), m.first) << g;
    ASSERT_EQ(inPlace.SideBearing(g), m.second) << g;
  }
  // Compared with the decoded table's output and not with the font, because equality with the font
  // is asked further down just where fontTools reaches it too.
  EXPECT_EQ(inPlace.SaveToBytes(), hm.SaveToBytes());
  const auto vheaBytes = table("vhea");
  // Vertical metrics are optional. As with hmtx, the glyph count from maxp and the number of long
  // metrics from vhea must be in place before vmtx is loaded.
  if (!vheaBytes.empty()) {
    TTableVhea vhea;
    Load(vhea, vheaBytes);
    TTableVmtx vm;
    vm.InitializeNumGlyphs(maxp.fNumGlyphs);
    vm.SetNumberOfLongMetrics(vhea.NumOfLongVerMetrics());
    Load(vm, table("vmtx"));
    ASSERT_EQ(static_cast<size_t>(vm.Count()), vmtx.size());
    for (const auto& [g, m] : vmtx) {
      ASSERT_EQ(vm.Advance(g), m.first) << g;
      ASSERT_EQ(vm.SideBearing(g), m.second) << g;
    }
    EXPECT_EQ(std::to_string(vhea.Ascender), k["vhea.ascent"]);
    EXPECT_EQ(std::to_string(vhea.Descender), k["vhea.descent"]);
  }
  // A post table of format 3 stores no names; the check is then left out.
  if (!names.empty()) {
    ASSERT_EQ(post.NumberOfEntries(), names.size());
    // fontTools makes duplicate or empty names unique with a "#n" suffix: those it renamed are
    // left out.
    for (const auto& [g, name] : names)
      if (name.find('#') == std::string::npos) {
        ASSERT_EQ(post.GetPostScriptName(g), name) << g;
      }
  }
  TTableKern kt;
  // For a font without this table the bytes are empty, and the load must leave zero pairs to match
  // the oracle's empty list.
  Load(kt, table("kern"));
  ASSERT_EQ(static_cast<size_t>(kt.Count()), kern.size());
  // Pairs are compared by position, so the table must also keep them in the order in which the
  // script lists them.
  for (size_t i = 0; i < kern.size(); ++i) {
    ASSERT_EQ(kt.Get(static_cast<int32_t>(i)).Left, std::get<0>(kern[i]));
    ASSERT_EQ(kt.Get(static_cast<int32_t>(i)).Right, std::get<1>(kern[i]));
    ASSERT_EQ(kt.Get(static_cast<int32_t>(i)).Value, std::get<2>(kern[i]));
  }
  TTableGasp gt;
  Load(gt, table("gasp"));
  ASSERT_EQ(static_cast<size_t>(gt.Count()), gasp.size());
  for (size_t i = 0; i < gasp.size(); ++i) {
    EXPECT_EQ(gt.Items(static_cast<int32_t>(i)).RangeMaxPPEM, gasp[i].first);
    EXPECT_EQ(gt.Items(static_cast<int32_t>(i)).RangeGaspBehavior, gasp[i].second);
  }

  // Written back: the same bytes where fontTools' recompile gives them (for the tables whose form
  // the reader keeps: OS/2 from version 4, maxp of TrueType outlines).
  auto same = [&](const char* tag, TBinaryTable& t, const std::vector<uint8_t>& bytes) {
    if (!recompiles.count(tag)) return;
    EXPECT_EQ(t.SaveToBytes(), bytes) << tag;
  };
  same("head", head, headBytes);
  same("hhea", hhea, hheaBytes);
  same("hmtx", hm, hmtxBytes);
  same("gasp", gt, table("gasp"));
  same("kern", kt, table("kern"));
  // The version is the first 16-bit field of the table. Both the loaded object and the font's
  // bytes must say 4 or later.
  if (os2.Version >= 4 && BE16(os2Bytes, 0) >= 4) same("OS/2", os2, os2Bytes);
  // 65536 is 0x00010000, version 1.0, the form used with TrueType outlines; fonts with CFF
  // outlines have the short version 0.5. A missing key reads as an empty string and skips the
  // check.
  if (k["maxp.tableVersion"] == "65536") same("maxp", maxp, table("maxp"));
  if (!table("loca").empty()) {
    TTableLoca loca;
    // The offsets have no header: this format decides between 2-byte and 4-byte entries and must
    // be set before the load.
    loca.indexToLocFormat = head.IndexToLocFormat;
    const auto locaBytes = table("loca");
    // The count comes from the table's length and not from maxp, so that the load covers the whole
    // table. There is one offset more than there are glyphs: 8 bytes in the short format are 4
    // offsets, hence 3 glyphs.
    loca.NumGlyphs = TTableLoca::NumGlyphsForLength(locaBytes.size(), head.IndexToLocFormat);
    Load(loca, locaBytes);
    // Asked for each font that has a loca table, without looking at fontTools' recompile.
    EXPECT_EQ(loca.SaveToBytes(), locaBytes);
    TTableLoca inPlace;
    inPlace.indexToLocFormat = loca.indexToLocFormat;
    inPlace.NumGlyphs = loca.NumGlyphs;
    const auto shared = std::make_shared<const std::vector<uint8_t>>(locaBytes);
    inPlace.LoadFromSharedBytes(*shared, shared);
    ASSERT_EQ(inPlace.Count(), loca.Count());
    for (int32_t i = 0; i < loca.Count(); ++i) ASSERT_EQ(inPlace.Items(i), loca.Items(i)) << i;
    EXPECT_EQ(inPlace.SaveToBytes(), locaBytes);
  }
  // post: the names read back from what we wrote; the names as read write the same bytes as
  // once decoded, and a change to one of them keeps the others.
  TTablePost again;
  const std::vector<uint8_t> postWritten = post.SaveToBytes();
  Load(again, postWritten);
  // This save comes before any name has been asked for, the one after PostScriptNameEntries
  // follows it. Keeping this order covers both states of the table.
  EXPECT_EQ(again.SaveToBytes(), postWritten);
  EXPECT_EQ(again.PostScriptNameEntries(), post.PostScriptNameEntries());
  EXPECT_EQ(again.SaveToBytes(), postWritten);
  if (post.NumberOfEntries() > 1) {
    TTablePost changed;
    // The change goes to a separate copy, so post still holds the unchanged names to compare with.
    Load(changed, postWritten);
    changed.SetPostScriptName(0, "changed.name");
    for (int32_t g = 1; g < post.NumberOfEntries(); ++g) ASSERT_EQ(changed.PostScriptNameRef(g), post.PostScriptNameRef(g)) << g;
    EXPECT_EQ(changed.GetPostScriptName(0), "changed.name");
  }
}

// Metrics and glyph locations read where they lie keep their bytes' owner until the first change,
// which decodes them as a load does and lets the owner go; values past the bytes read as 0 and
// an index outside the table raises as it does for decoded ones.
TEST(TablesInPlace, AChangeDecodesTheBytesFirstAndLetsTheirOwnerGo) {
  // Two long metrics, then two side bearings; the last side bearing is cut off.
  const std::vector<uint8_t> metrics = HexBytes("01F40010" "0258FFF0" "0005");
  // The short format stores half of each offset: 0010 is 16 and means 32, 0030 is 48 and means 96.
  // The two equal offsets describe an empty glyph.
  const std::vector<uint8_t> offsets = HexBytes("0000001000100030");  // short format: 0, 32, 32, 96
  const struct {
    const char* Name;
    // Each case starts the decoding through a different method. Entries alters no value, yet
    // asking for the list must decode the bytes as well.
    std::function<void(TTableHmtx&)> Change;
    // The whole table after the change. Glyphs 2 and 3 share the last long advance, 600, while in
    // place; once decoded each has its own, so setting glyph 3 to 700 leaves glyph 2 at 600.
    std::vector<std::pair<int32_t, int32_t>> After;  // advance, side bearing
  } cases[] = {
      {"advance", [](TTableHmtx& t) { t.SetAdvance(3, 700); }, {{500, 16}, {600, -16}, {600, 5}, {700, 0}}},
      {"side bearing", [](TTableHmtx& t) { t.SetSideBearing(0, -1); }, {{500, -1}, {600, -16}, {600, 5}, {600, 0}}},
      {"swap", [](TTableHmtx& t) { t.Swap(0, 2); }, {{600, 5}, {600, -16}, {500, 16}, {600, 0}}},
      {"delete", [](TTableHmtx& t) { t.Delete(1); }, {{500, 16}, {600, 5}, {600, 0}}},
      {"entries", [](TTableHmtx& t) { EXPECT_EQ(t.Entries().size(), 4u); }, {{500, 16}, {600, -16}, {600, 5}, {600, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new owner for each case, because its release can be observed just once.
    auto owner = std::make_shared<const std::vector<uint8_t>>(metrics);
    // A weak pointer sees whether the bytes still exist without keeping them alive itself.
    const std::weak_ptr<const std::vector<uint8_t>> watched = owner;
    TTableHmtx t;
    t.InitializeNumGlyphs(4);
    t.SetNumberOfHMetrics(2);
    t.LoadFromSharedBytes(*owner, owner);
    // Drops the test's own reference; from here on the table alone can keep the bytes alive.
    owner.reset();
    ASSERT_FALSE(watched.expired());
    EXPECT_EQ(t.Count(), 4);
    EXPECT_EQ(t.Advance(3), 600);
    // This bearing would lie at bytes 10 and 11, just past the end of the data, and so reads as 0.
    EXPECT_EQ(t.SideBearing(3), 0);
    EXPECT_THROW(t.Advance(4), FontException);
    c.Change(t);
    EXPECT_TRUE(watched.expired());
    // The expected count comes from the case, since the deletion leaves three glyphs instead of
    // four.
    ASSERT_EQ(t.Count(), static_cast<int32_t>(c.After.size()));
    for (size_t i = 0; i < c.After.size(); ++i) {
      EXPECT_EQ(t.Advance(static_cast<int32_t>(i)), c.After[i].first) << i;
      EXPECT_EQ(t.SideBearing(static_cast<int32_t>(i)), c.After[i].second) << i;
    }
  }
  auto owner = std::make_shared<const std::vector<uint8_t>>(offsets);
  const std::weak_ptr<const std::vector<uint8_t>> watched = owner;
  TTableLoca loca;
  // Three glyphs mean four offsets. The offset format is left at its default, which must be the
  // short one for the values below to hold.
  loca.NumGlyphs = 3;
  loca.LoadFromSharedBytes(*owner, owner);
  owner.reset();
  ASSERT_EQ(loca.Count(), 4);
  EXPECT_EQ(loca.Items(3), 96u);
  // An index past the end raises std::out_of_range here, where the metrics table raises
  // FontException.
  EXPECT_THROW(loca.Items(4), std::out_of_range);
  // The new offset is given in bytes, not in the halved form of the file, and the decoded offsets
  // before it stay in bytes too.
  loca.AddOffset(128);
  EXPECT_TRUE(watched.expired());
  ASSERT_EQ(loca.Count(), 5);
  EXPECT_EQ(loca.Items(1), 32u);
  EXPECT_EQ(loca.Items(4), 128u);
}

// Every subtable's pairs equal fontTools' decoding (fontTools leaves out pairs to glyph 0, and
// keeps the last of two pairs for one code); written back, fontTools decodes the same pairs.
TEST_P(TableOracle, EveryCmapSubtableAgreesWithFontToolsReadAndWritten) {
  const TFontCase c = GetParam();
  using TPairs = std::map<int64_t, int64_t>;
  // One subtable in a form that both sides can produce. The key is platform, encoding and format,
  // as in "3 1 4"; the sequences hold base, selector and glyph.
  struct TSub {
    std::string key;
    TPairs pairs;
    std::set<std::tuple<int, int, int>> sequences;
  };
  auto parse = [](const std::string& aText) {
    std::vector<TSub> subs;
    std::istringstream s(aText);
    for (std::string line; std::getline(s, line);) {
      std::istringstream l(line);
      std::string tag;
      l >> tag;
      if (tag == "S") {
        int p, e, f, lang;
        l >> p >> e >> f >> lang;
        // The language is read past but kept out of the key. An S line must come before the P and
        // V lines of its subtable, as those add to the last element of the list.
        subs.push_back({std::to_string(p) + " " + std::to_string(e) + " " + std::to_string(f), {}, {}});
      } else if (tag == "P") {
        int64_t code, gid;
        l >> code >> gid;
        // Assignment rather than insertion, so a later pair for the same code replaces the earlier
        // one. The loop over Mappings below follows the same rule.
        if (gid != 0) subs.back().pairs[code] = gid;
      } else if (tag == "V") {
        int base, sel, gid;
        l >> base >> sel >> gid;
        subs.back().sequences.emplace(base, sel, gid);
      }
    }
    return subs;
  };
  auto ours = [](const TTableCmap& t) {
    std::vector<TSub> subs;
    for (int32_t i = 0; i < t.NumberOfEncodingTables(); ++i) {
      const TCmapEncodingTableEntry* e = t.GetCmapEncodingTableEntry(i);
      const TCmapEncodingSubTable& s = e->CmapEncodingSubTable;
      TSub sub{std::to_string(e->PlatFormID) + " " + std::to_string(e->PlatformSpecificEncodingID) + " " +
                   std::to_string(s.SubTableFormat()),
               {}, {}};
      for (const auto& m : s.Mappings())
        if (m.GlyphIndex != 0) sub.pairs[m.Character] = m.GlyphIndex;
      // Any negative glyph index is folded to -1, so the sets agree where the script prints -1 for
      // such a sequence.
      for (const auto& v : s.UnicodeVariationSequences()) sub.sequences.emplace(v.Base, v.Selector, v.GlyphIndex < 0 ? -1 : v.GlyphIndex);
      subs.push_back(std::move(sub));
    }
    return subs;
  };
  auto expectSame = [](const std::vector<TSub>& a, const std::vector<TSub>& b, const char* what) {
    // ASSERT leaves just this lambda, not the test, but it must come before the loop, which
    // indexes both lists with one counter.
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].key, b[i].key) << what;
      EXPECT_EQ(a[i].pairs.size(), b[i].pairs.size()) << what << " " << a[i].key;
      // Comparing inside EXPECT_TRUE keeps a failure from printing whole maps of pairs; the size
      // check before it already shows both counts.
      EXPECT_TRUE(a[i].pairs == b[i].pairs) << what << " " << a[i].key;
      EXPECT_TRUE(a[i].sequences == b[i].sequences) << what << " " << a[i].key;
    }
  };
  const std::vector<TSub> truth = parse(TablesOracle("cmap", c.path, c.face));
  TTableCmap cmap;
  const auto bytes = FontTable(c.path, "cmap", static_cast<uint32_t>(c.face));
  TTableMaxp maxp;
  maxp.LoadFromBytes(FontTable(c.path, "maxp", static_cast<uint32_t>(c.face)));
  // Set before the load, as for the metrics. The table read back at the end gets no glyph count
  // and must still yield the same pairs.
  cmap.InitializeNumGlyphs(maxp.fNumGlyphs);
  cmap.LoadFromBytes(bytes);
  expectSame(ours(cmap), truth, "read");

  const std::vector<uint8_t> written = cmap.SaveToBytes();
  // The script gets the bare table here instead of a font. An error shared by our reader and
  // writer would pass a round trip of our own, so fontTools has to decode the written bytes too.
  expectSame(parse(TablesOracle("rawcmap", WriteTestFile("cmap.bin", written))), truth, "written, fontTools");
  TTableCmap back;
  back.LoadFromBytes(written);
  expectSame(ours(back), truth, "written, read back");
}

INSTANTIATE_TEST_SUITE_P(RealFonts, TableOracle, ::testing::ValuesIn(kFonts), [](const auto& info) {
  std::string name = std::filesystem::path(info.param.path).stem().string();
  // Test names may hold letters, digits and underscores, so "NotoSans-Regular" becomes
  // "NotoSansRegular". The cast is needed because isalnum is undefined for negative char values.
  std::erase_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
  return name;
});

}  // namespace
