// The layout model's tables and records: ClassDef and ValueRecord codecs (against fontTools),
// anchors and anchor classes, language-system tags, feature-set object lists, naming counters and
// the natural-order compare.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>


#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <map>
#include <numeric>
#include <sstream>

#include "fontengine/layout/anchors.h"
#include "fontengine/layout/classdef.h"
#include "fontengine/layout/featuresetobject.h"
#include "fontengine/layout/languagetags.h"
#include "fontengine/layout/prettynames.h"
#include "fontengine/layout/valuerecord.h"
#include "fontengine/tests/sfntfile.h"
#include "fontengine/core/unitwarningcollector.h"
#include "platform/sysinfo.h"

namespace vm::fe {
namespace {

using GlyphMap = std::map<int, int>;  // glyph -> class (class 0 left out)

std::vector<uint8_t> Hex(const std::string& aHex) { return testing::HexBytes(aHex); }
std::string ToHex(const std::vector<uint8_t>& aBytes) { return testing::HexString(aBytes); }

TOTClassDef ReadClassDef(const std::vector<uint8_t>& aBytes) {
  TMemoryStream s(aBytes);
  TOTClassDef cd;
  cd.LoadFromStream(s);
  return cd;
}
std::vector<uint8_t> WriteClassDef(TOTClassDef& aClassDef) {
  TMemoryStream s;
  aClassDef.SaveToStream(s);
  return s.Bytes();
}
TOTClassDef ClassDefOf(const GlyphMap& aMap) {
  TOTClassDef cd;
  for (auto [g, c] : aMap) cd.AddSingle(c, static_cast<uint16_t>(g));
  return cd;
}
GlyphMap MapOf(const TOTClassDef& aClassDef) {
  GlyphMap m;
  for (int c = 1; c < aClassDef.ClassCount(); ++c)
    for (uint16_t g : aClassDef.GetClass(c)) m[g] = c;
  return m;
}
GlyphMap ParseMap(const std::string& aText) {
  GlyphMap m;
  std::stringstream in(aText);
  std::string item;
  while (std::getline(in, item, ','))
    if (auto colon = item.find(':'); colon != std::string::npos) m[std::stoi(item.substr(0, colon))] = std::stoi(item.substr(colon + 1));
  return m;
}

std::string LayoutOracle(const std::string& aArgs) {
  return vm::testing::RunCommand(
      "/usr/bin/python3 " +
      vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/layout_oracle.py").string()) + " " + aArgs);
}
std::vector<std::string> Lines(const std::string& aText) {
  std::vector<std::string> lines;
  std::stringstream in(aText);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) lines.push_back(l);
  return lines;
}

// Collects the warnings of one test.
struct WarningCapture {
  std::vector<std::string> texts;
  WarningCapture() { TWarningCollector::SetSink([this](std::string_view t) { texts.emplace_back(t); }); }
  ~WarningCapture() { TWarningCollector::SetSink({}); }
};

TEST(ClassDef, WriterPicksTheShorterFormatAndFormat2OnATie) {
  struct Case {
    const char* what;
    GlyphMap map;
    uint16_t format;
    size_t size;
  } cases[] = {
      {"glyphs 1-4 in class 1", {{1, 1}, {2, 1}, {3, 1}, {4, 1}}, 2, 10},
      {"classes {1,3} and {2}", {{1, 1}, {3, 1}, {2, 2}}, 1, 12},
      {"glyph 7 alone", {{7, 1}}, 1, 8},
      {"a tie of 10 bytes", {{5, 1}, {6, 1}}, 2, 10},
      {"nothing outside class 0", {}, 2, 4},
  };
  for (auto& c : cases) {
    TOTClassDef cd = ClassDefOf(c.map);
    const auto bytes = WriteClassDef(cd);
    EXPECT_EQ(testing::BE16(bytes, 0), c.format) << c.what;
    EXPECT_EQ(bytes.size(), c.size) << c.what;
    EXPECT_EQ(MapOf(ReadClassDef(bytes)), c.map) << c.what;
  }
  // A glyph in two classes rules format 2 out.
  TOTClassDef twice;
  twice.AddSingle(1, 9);
  twice.AddSingle(2, 9);
  twice.AddRange(1, 20, 40);
  EXPECT_EQ(testing::BE16(WriteClassDef(twice), 0), 1u);
}

TEST(ClassDef, ReaderKeepsClassNumbersAndSurvivesBadTables) {
  // Format 1 from glyph 10 with values 0, 2, 2: class 0 lists 10, class 1 is empty.
  TOTClassDef f1 = ReadClassDef(Hex("0001000a0003000000020002"));
  ASSERT_EQ(f1.ClassCount(), 3);
  EXPECT_EQ(f1.GetClass(0), (std::vector<uint16_t>{10}));
  EXPECT_TRUE(f1.GetClass(1).empty());
  EXPECT_EQ(f1.GetClass(2), (std::vector<uint16_t>{11, 12}));
  EXPECT_EQ(f1.ClassOf(11), 2);
  EXPECT_EQ(f1.ClassOf(99), -1);

  // One record of class 5, and a reversed range that creates its class without glyphs.
  TOTClassDef f2 = ReadClassDef(Hex("0002000200030004000500090008000700"));
  EXPECT_EQ(f2.ClassCount(), 8);
  EXPECT_EQ(f2.GetClass(5), (std::vector<uint16_t>{3, 4}));
  EXPECT_TRUE(f2.GetClass(7).empty());

  WarningCapture warnings;
  TOTClassDef f3 = ReadClassDef(Hex("00030001"));
  EXPECT_EQ(f3.ClassCount(), 1);
  EXPECT_EQ(f3.ClassOf(1), -1);
  EXPECT_EQ(warnings.texts, (std::vector<std::string>{"Unsupported classtable version 3"}));

  // Cut short: a format-1 array past the end lists its glyphs in class 0; format-2 records that
  // are not there are not invented.
  TOTClassDef cut1 = ReadClassDef(Hex("00010005000400010001"));
  EXPECT_EQ(MapOf(cut1), (GlyphMap{{5, 1}, {6, 1}}));
  EXPECT_EQ(cut1.GetClass(0), (std::vector<uint16_t>{7, 8}));
  EXPECT_EQ(ReadClassDef(Hex("0002ffff")).ClassCount(), 1);

  // Hostile counts stay cheap: 10,000 records of the whole glyph range stop at one font's worth.
  std::vector<uint8_t> hostile = Hex("00022710");
  for (int i = 0; i < 10000; ++i) {
    const auto rec = Hex("0000ffff0001");
    hostile.insert(hostile.end(), rec.begin(), rec.end());
  }
  TOTClassDef big = ReadClassDef(hostile);
  EXPECT_EQ(big.GetClass(1).size(), 65536u);
  EXPECT_EQ(warnings.texts.size(), 2u);

  // A class value of 65535 numbers the classes up to it without storing the empty ones between.
  TOTClassDef high = ReadClassDef(Hex("0002000100070008ffff"));
  EXPECT_EQ(high.ClassCount(), 65536);
  EXPECT_EQ(high.ListedClasses().size(), 2u);
  EXPECT_TRUE(high.GetClass(40000).empty());
  EXPECT_EQ(high.GetClass(65535), (std::vector<uint16_t>{7, 8}));
  EXPECT_EQ(WriteClassDef(high), Hex("0002000100070008ffff"));
}

// The lowest class whose list holds the glyph, -1 for none: what ClassOf answers, from the lists.
int LowestListing(const TOTClassDef& aClassDef, uint16_t aGlyph) {
  for (const auto& [id, glyphs] : aClassDef.ListedClasses())
    if (std::find(glyphs.begin(), glyphs.end(), aGlyph) != glyphs.end()) return id;
  return -1;
}

TEST(ClassDef, ClassOfAgreesWithTheListsReadAndChanged) {
  // Read tables: runs in order, runs out of order, runs overlapping across classes and within
  // one, format 1 with class 0 values, cut short, and wrapping past glyph 65535.
  const char* const tables[] = {
      "0002000300020004000100070009000200200020000300",
      "0002000300200021000300020004000100070009000200",
      "0002000300100012000100050011000100110014" "0002",
      "0002000200050009000300070008000100",
      "0001000a0006000000020002000100000001",
      "00010005000400010001",
      "0001fffe000400010002000300040000",
  };
  for (const char* hex : tables) {
    TOTClassDef read = ReadClassDef(Hex(hex));
    std::vector<int> asked;
    for (int g = 0; g < 64; ++g) asked.push_back(read.ClassOf(static_cast<uint16_t>(g)));
    for (int g : {65534, 65535}) asked.push_back(read.ClassOf(static_cast<uint16_t>(g)));
    std::vector<int> listed;
    for (int g = 0; g < 64; ++g) listed.push_back(LowestListing(read, static_cast<uint16_t>(g)));
    for (int g : {65534, 65535}) listed.push_back(LowestListing(read, static_cast<uint16_t>(g)));
    EXPECT_EQ(asked, listed) << hex;
    // Asked with a run to start from: ascending in one pass, then jumping back and forth.
    std::vector<int> glyphs;
    for (int g = 0; g < 64; ++g) glyphs.push_back(g);
    glyphs.insert(glyphs.end(), {65534, 65535});
    for (const bool jumping : {false, true}) {
      std::vector<int> order = glyphs;
      if (jumping) std::shuffle(order.begin(), order.end(), std::mt19937(7));
      size_t run = 0;
      for (int g : order) {
        const size_t at = static_cast<size_t>(std::find(glyphs.begin(), glyphs.end(), g) - glyphs.begin());
        EXPECT_EQ(read.ClassOf(static_cast<uint16_t>(g), run), asked[at]) << hex << " glyph " << g << (jumping ? " jumping" : "");
      }
    }
  }
  // Changes after a question are answered: a glyph added, moved, the table copied and cleared.
  TOTClassDef cd = ReadClassDef(Hex("0002000200020004000100070009000200"));
  EXPECT_EQ(cd.ClassOf(3), 1);
  EXPECT_EQ(cd.ClassOf(12), -1);
  cd.AddSingle(4, 12);
  EXPECT_EQ(cd.ClassOf(12), 4);
  cd.MoveToClass(3, 1, 5);
  EXPECT_EQ(cd.ClassOf(3), 5);
  cd.AddRange(0, 8, 8);
  EXPECT_EQ(cd.ClassOf(8), 0);
  TOTClassDef copy;
  copy.Assign(ReadClassDef(Hex("0002000100020002000600")));
  EXPECT_EQ(copy.ClassOf(2), 6);
  copy.Assign(cd);
  EXPECT_EQ(copy.ClassOf(2), 1);
  EXPECT_EQ(copy.ClassOf(12), 4);
  cd.Clear();
  EXPECT_EQ(cd.ClassOf(12), -1);
}

// Reads through to a memory stream a few bytes at a time, as a stream that holds no bytes of its own.
class TPassingStream : public TStream {
 public:
  explicit TPassingStream(TStream& aSource) : fSource(aSource) {}
  int64_t Read(void* aBuffer, int64_t aCount) override { return fSource.Read(aBuffer, aCount); }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t aOffset, TSeekOrigin aOrigin) override { return fSource.Seek(aOffset, aOrigin); }
  int64_t Size() override { return fSource.Size(); }

 private:
  TStream& fSource;
};

// Format 2 range records read where a memory stream holds them give the classes, the position
// after them and the warnings that reading them record by record through another stream gives; a
// layout table's stream is charged each record's bytes and two bytes per glyph listed, and with
// less than that left to its read limit the read stops with the limit's error. Tables: ranges in
// order, reversed and overlapping, cut short (more records counted than held), and ranges listing
// more glyphs than a font holds, whose reading ends at the record past them.
TEST(ClassDef, RangeRecordsReadInPlaceAsRecordByRecord) {
  std::vector<uint8_t> hostile = Hex("00020005");
  for (int i = 0; i < 5; ++i) {
    const auto rec = Hex(i == 2 ? "00030002000400" : "0000ffff0001");
    hostile.insert(hostile.end(), rec.begin(), rec.begin() + 6);
  }
  const struct {
    std::vector<uint8_t> Bytes;
    int64_t Glyphs, Records;  // what a layout table's stream is charged for
  } tables[] = {
      {Hex("0002000300020004000100070009000200200020000300"), 3 + 3 + 1, 3},
      {Hex("00020003000900070002000500110001001100140002"), 0 + 13 + 4, 3},
      {Hex("0002000900020004000100070009000200"), 3 + 3, 2},
      {hostile, 65536, 2},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(ToHex(t.Bytes));
    auto read = [&](TStream& aStream, std::vector<std::string>& aWarnings) {
      WarningCapture warnings;
      TOTClassDef cd;
      cd.LoadFromStream(aStream);
      aWarnings = warnings.texts;
      return cd;
    };
    TMemoryStream source(t.Bytes);
    TPassingStream passing(source);
    std::vector<std::string> expectedWarnings, warnings;
    const TOTClassDef expected = read(passing, expectedWarnings);
    TMemoryStream memory(t.Bytes);
    TOpenTypeFeatureFontStream table(t.Bytes);
    for (TMemoryStream* stream : {&memory, static_cast<TMemoryStream*>(&table)}) {
      const TOTClassDef cd = read(*stream, warnings);
      EXPECT_EQ(cd.ClassCount(), expected.ClassCount());
      EXPECT_EQ(cd.ListedClasses(), expected.ListedClasses());
      EXPECT_EQ(stream->Position(), source.Position());
      EXPECT_EQ(warnings, expectedWarnings);
    }
    const int64_t charge = 4 + 6 * t.Records + 2 * t.Glyphs;
    EXPECT_EQ(table.BytesRead(), charge);
    const int64_t limit = TOpenTypeFeatureFontStream::kReadFactor * static_cast<int64_t>(t.Bytes.size()) + TOpenTypeFeatureFontStream::kReadAllowance;
    for (const int64_t left : {charge, charge - 1, int64_t{7}}) {
      TOpenTypeFeatureFontStream limited(t.Bytes);
      limited.Charge(limit - left);
      TOTClassDef cd;
      if (left >= charge) {
        EXPECT_NO_THROW(cd.LoadFromStream(limited)) << left;
        EXPECT_EQ(cd.ListedClasses(), expected.ListedClasses());
      } else {
        EXPECT_THROW(cd.LoadFromStream(limited), EOTLFTableReaderException) << left;
      }
    }
  }
}

TEST(ClassDef, OverlappingRangesAreWrittenSortedInFormat1) {
  // Ranges that overlap within class 1 and across classes 1 and 2: the writer sorts each class's
  // own list and falls back to format 1, each glyph taking its lowest class.
  TOTClassDef overlap = ReadClassDef(Hex("0002000300100012000100050011000100110014" "0002"));
  std::string format1 = "000100050010";
  for (int g = 5; g <= 20; ++g) format1 += g <= 18 ? "0001" : "0002";
  EXPECT_EQ(WriteClassDef(overlap), Hex(format1));
  std::vector<uint16_t> one(14);
  std::iota(one.begin(), one.end(), uint16_t{5});
  one.insert(one.begin() + 12, {16, 17});
  EXPECT_EQ(overlap.GetClass(1), one);
  EXPECT_EQ(overlap.GetClass(2), (std::vector<uint16_t>{17, 18, 19, 20}));
}

TEST(ClassDef, RangeListsAndWriteAtPosition) {
  TCoverageRangeList coverage;
  coverage.Assign({3, 4, 5, 9, 10});
  ASSERT_EQ(coverage.Count(), 2);
  EXPECT_EQ(coverage.Items()[0].StartGlyph, 3);
  EXPECT_EQ(coverage.Items()[0].EndGlyph, 5);
  EXPECT_EQ(coverage.Items()[1].Data, 3);
  // Runs appended out of order: sorted, every run's index counts the glyphs of the runs before it.
  TCoverageRangeList unordered;
  unordered.Assign({20, 21});
  unordered.Assign({2});
  unordered.Assign({7, 8, 9});
  unordered.SortByRange();
  std::vector<std::array<int32_t, 3>> runs;
  for (const TGlyphRangeEntry& r : unordered.Items()) runs.push_back({r.StartGlyph, r.EndGlyph, r.Data});
  EXPECT_EQ(runs, (std::vector<std::array<int32_t, 3>>{{2, 2, 0}, {7, 9, 1}, {20, 21, 4}}));
  // The classes' glyphs sorted in place, class 0 too.
  TOTClassDef sorted;
  for (uint16_t g : {9, 4, 6}) sorted.AddSingle(2, g);
  sorted.AddSingle(0, 3);
  sorted.AddSingle(0, 1);
  sorted.SortClasses();
  EXPECT_EQ(sorted.GetClass(2), (std::vector<uint16_t>{4, 6, 9}));
  EXPECT_EQ(sorted.GetClass(0), (std::vector<uint16_t>{1, 3}));
  TClassRangeList classes;
  classes.fClassId = 4;
  classes.Assign({7, 7, 8});  // a repeated glyph starts a new, overlapping run
  ASSERT_EQ(classes.Count(), 2);
  EXPECT_EQ(classes.Items()[1].StartGlyph, 7);
  EXPECT_EQ(classes.Items()[1].Data, 4);

  TMemoryStream s;
  WriteUInt16BE(s, 0);
  WriteUInt16BE(s, 0xBEEF);
  const uint8_t count[2] = {0, 1};
  EXPECT_EQ(WriteAtPosition(s, count, 2, 0), 4);
  EXPECT_EQ(s.Position(), 4);
  EXPECT_EQ(ToHex(s.Bytes()), "0001beef");
}

TEST(ClassDef, ReaderAndWriterAgreeWithFontToolsOnSeededRandomMaps) {
  const auto lines = Lines(LayoutOracle("classdefs 3401 300"));
  ASSERT_EQ(lines.size(), 300u);
  std::ofstream ours(vm::testing::TestRoot() / "ours.hex");
  std::vector<GlyphMap> maps;
  for (const auto& line : lines) {
    const auto space = line.find(' ');
    const GlyphMap map = ParseMap(line.substr(0, space));
    EXPECT_EQ(MapOf(ReadClassDef(Hex(line.substr(space + 1)))), map) << line;
    TOTClassDef cd = ClassDefOf(map);
    const auto bytes = WriteClassDef(cd);
    // The format the rule picks: the shorter one, format 2 on a tie.
    const int lo = map.begin()->first, hi = map.rbegin()->first;
    size_t ranges = 0;
    int prevG = -2, prevC = -1;
    for (auto [g, c] : map) {
      if (g != prevG + 1 || c != prevC) ++ranges;
      prevG = g;
      prevC = c;
    }
    const size_t size1 = 6 + 2 * static_cast<size_t>(hi - lo + 1), size2 = 4 + 6 * ranges;
    EXPECT_EQ(testing::BE16(bytes, 0), size1 < size2 ? 1u : 2u) << line;
    ours << ToHex(bytes) << "\n";
    maps.push_back(map);
  }
  ours.close();
  const auto decoded = Lines(LayoutOracle("readclassdefs " + vm::testing::ShellQuote((vm::testing::TestRoot() / "ours.hex").string())));
  ASSERT_EQ(decoded.size(), maps.size());
  for (size_t i = 0; i < maps.size(); ++i) EXPECT_EQ(ParseMap(decoded[i]), maps[i]) << i;
}

TEST(ValueRecord, FormatSizesNamesAndInfoTexts) {
  EXPECT_EQ(ValueRecordSize(0x0005), 4);
  EXPECT_EQ(ValueRecordSize(0x00FF), 16);
  EXPECT_EQ(ValueRecordSize(0xFF00), 0);
  EXPECT_EQ(ValueFormatToString(0x0005), "[XPlacement,XAdvance]");
  EXPECT_EQ(ValueFormatToString(0), "[]");
  EXPECT_EQ(ValueFormatToString(0x01C0), "[XAdvDevice,YAdvDevice]");

  TOTGPOSValue v;
  EXPECT_EQ(v.ToInfoString(), "no change");
  v.fXPlacement = 10;
  v.fXAdvance = -20;
  EXPECT_EQ(v.ToInfoString(), "xy (10, 0) wh (-20, 0)");
  EXPECT_EQ(v.ValueFormats(), 0x0005);
  TOTGPOSValue adv;
  adv.fXAdvance = 5;
  EXPECT_EQ(adv.ToInfoString(), "wh (5, 0)");
  EXPECT_FALSE(v.Matches(nullptr));
  EXPECT_TRUE(v.HasEqualValues(adv, 25));
  EXPECT_FALSE(v.HasEqualValues(adv, 24));

  // Format 0x0044: XAdvance and its device offset, 4 bytes; the offset is answered, not followed.
  TMemoryStream s(Hex("00640012ffff"));
  TOTGPOSValue read;
  const auto devices = ReadValueRecord(s, 0x0044, read);
  EXPECT_EQ(s.Position(), 4);
  EXPECT_EQ(read.ToInfoString(), "wh (100, 0)");
  EXPECT_EQ(devices.Offsets[vfXAdvDevice - vfXPlaDevice], 0x12);
}

TEST(ValueRecord, ReaderAndWriterAgreeWithFontToolsOnSeededRandomFormats) {
  const auto lines = Lines(LayoutOracle("valuerecords 3402 400"));
  ASSERT_EQ(lines.size(), 400u);
  std::ofstream ours(vm::testing::TestRoot() / "ours.txt");
  std::vector<std::string> expected;
  for (const auto& line : lines) {
    std::stringstream in(line);
    int format, xp, yp, xa, ya;
    std::string hex;
    in >> format >> xp >> yp >> xa >> ya >> hex;
    TMemoryStream s(Hex(hex));
    TOTGPOSValue v;
    ReadValueRecord(s, static_cast<TValueFormats>(format), v);
    EXPECT_EQ(s.Position(), ValueRecordSize(static_cast<TValueFormats>(format))) << line;
    EXPECT_EQ((std::vector<int>{v.fXPlacement, v.fYPlacement, v.fXAdvance, v.fYAdvance}), (std::vector<int>{xp, yp, xa, ya}))
        << line;
    TMemoryStream w;
    WriteValueRecord(w, static_cast<TValueFormats>(format), v);
    EXPECT_EQ(ToHex(w.Bytes()), hex) << line;
    ours << format << " " << ToHex(w.Bytes()) << "\n";
    expected.push_back(std::to_string(xp) + " " + std::to_string(yp) + " " + std::to_string(xa) + " " + std::to_string(ya));
  }
  ours.close();
  EXPECT_EQ(Lines(LayoutOracle("readvaluerecords " + vm::testing::ShellQuote((vm::testing::TestRoot() / "ours.txt").string()))),
            expected);
}

TEST(Anchors, NullAnchorsMovesAndFlags) {
  TOTGPOSAnchor a, b;
  a.fIsNULL = b.fIsNULL = true;
  b.fXCoord = 40;
  EXPECT_TRUE(a.Matches(b));
  b.fIsNULL = false;
  a.fXCoord = 40;
  EXPECT_FALSE(a.Matches(b));
  EXPECT_FALSE(b.Matches(a));

  TOTGPOSAnchor m;
  m.Move(0.5, 1.5);  // halves to even
  EXPECT_EQ(m.fXCoord, 0);
  EXPECT_EQ(m.fYCoord, 2);
  m.Move(2.5, -0.5);
  EXPECT_EQ(m.fXCoord, 2);
  EXPECT_EQ(m.fYCoord, 2);
  m.Lock(true);
  m.Move(10.0, 10.0);
  m.Move(TPoint{3, 3});
  EXPECT_EQ(m.fXCoord, 2);
  m.Assign(b);  // a locked anchor still follows Assign
  EXPECT_EQ(m.fXCoord, 40);

  m.AutoAttached();
  m.ClearInternalFlags();
  EXPECT_TRUE(m.WasInherited());
  EXPECT_FALSE(m.Locked());
  EXPECT_FALSE(m.AutoAttach());

  TOTGPOSAnchorList list;
  list.ForceAnchor(3)->fXCoord = 7;
  ASSERT_EQ(list.Count(), 4);
  EXPECT_FALSE(list.ValidAnchor(2));
  EXPECT_TRUE(list.ValidAnchor(3));
  EXPECT_EQ(list.FindAnchor(4), nullptr);
  list.Compact();
  EXPECT_EQ(list.Count(), 4);
  list.DeleteAnchor(3);
  list.Compact();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_THROW(list.ForceAnchor(-1), EListError);
}

TEST(Anchors, StreamFormsAndHostileCounts) {
  // A format-2 OpenType anchor reads 8 bytes; formats 1 and 3 read 6.
  for (auto [hex, consumed] : {std::pair{"0002000a00140003", 8}, {"0001000a0014", 6}, {"0003000a00140000", 6}}) {
    TMemoryStream s(Hex(hex));
    TOTGPOSAnchor a;
    a.LoadFromStreamInternal(s);
    EXPECT_EQ(s.Position(), consumed) << hex;
    EXPECT_TRUE(a.SameCoord(10, 20)) << hex;
  }
  TOTGPOSAnchorList list;
  list.ForceAnchor(1)->fYCoord = -3;
  for (int form = 0; form < 2; ++form) {
    TMemoryStream s;
    form ? list.SaveToStreamQS14(s) : list.SaveToStream(s);
    s.SetPosition(0);
    TOTGPOSAnchorList back;
    form ? back.LoadFromStreamQS14(s) : back.LoadFromStream(s);
    EXPECT_TRUE(back.Matches(list)) << form;
  }
  // A count of two billion over a few bytes reserves nothing it cannot read.
  TMemoryStream hostile(Hex("ffffff7f000001000a0014"));
  TOTGPOSAnchorList none;
  none.LoadFromStream(hostile);
  EXPECT_EQ(none.Count(), 1);
}

TEST(Anchors, ClassNamesAreUniqueWithoutAddresses) {
  TAnchorClass a, b;
  EXPECT_NE(a.Name(), b.Name());
  EXPECT_EQ(a.Name().rfind("Anchor_", 0), 0u);
  EXPECT_EQ(a.Name().size(), 15u);
  TAnchorClassCursive cursive;
  EXPECT_EQ(cursive.Name(), "Cursive");
  EXPECT_EQ(cursive.Id(), -1);
  EXPECT_EQ(cursive.TypeName(true), "Entry");
  EXPECT_EQ(cursive.TypeName(false), "Exit");
  EXPECT_EQ(a.TypeName(true), "Mark");
  EXPECT_EQ(a.TypeName(false), "Base");
  a.SetName("top mark(1)");
  a.ForceValidName();
  EXPECT_EQ(a.Name(), "topmark1");
}

TEST(LanguageTags, TableNamesAndCaseRepair) {
  size_t count = 0;
  const TLanguageTagEntry* table = LanguageTagTable(count);
  EXPECT_EQ(count, 634u);
  EXPECT_STREQ(table[0].Tag, "ABA ");
  EXPECT_STREQ(table[count - 1].Tag, "ZZA ");
  struct Row {
    const char* tag;
    const char* name;
  } rows[] = {{"ABA", "Abaza"},
              {"APPH", "Phonetic transcription Americanist"},
              {"DEU", "German"},
              {"ENG", "English"},
              {"IPPH", "Phonetic transcription IPA"},
              {"ZHS", "Chinese, Simplified"},
              {"ZHT", "Chinese, Traditional"},
              {"ZHTM", "Chinese, Traditional, Macao SAR"},
              {"ZZA", "Zazaki"},
              {"deu", "Unknown"}};
  for (auto& r : rows) EXPECT_EQ(LanguageTagToName(TOpenTypeLanguageTag::FromString(r.tag)), r.name) << r.tag;
  EXPECT_EQ(LanguageTagToName({0}), "Default");
  EXPECT_EQ(TOpenTypeLanguageTag{0}.ToAnsiString(), "DFLT");
  EXPECT_EQ(TagToText(TOpenTypeLanguageTag::FromString("DEU")), "DEU");

  TOpenTypeLanguageTag upper;
  EXPECT_TRUE(FixLanguageTagCase(TOpenTypeLanguageTag::FromString("deu "), upper));
  EXPECT_EQ(upper.ToAnsiString(), "DEU ");
  EXPECT_FALSE(FixLanguageTagCase(TOpenTypeLanguageTag::FromString("DEU "), upper));
  EXPECT_FALSE(FixLanguageTagCase(TOpenTypeLanguageTag::FromString("xyz "), upper));
  EXPECT_EQ(upper.ToAnsiString(), "XYZ ");

  EXPECT_LT(CompareTagChars(TOpenTypeLanguageTag::FromString("arab").Tag, TOpenTypeLanguageTag::FromString("cyrl").Tag), 0);
  EXPECT_LT(CompareTagChars(TOpenTypeLanguageTag::FromString("Zzzz").Tag, TOpenTypeLanguageTag::FromString("aaaa").Tag), 0);
}

// A model object of two kinds, for the base behaviour of objects and lists.
class TTestObject : public TAbstractFeatureSetObject {
  VM_FS_CLASS(TTestObject, EFeatureSetException)
  using TAbstractFeatureSetObject::TAbstractFeatureSetObject;
};
class TTestObjectEx : public TTestObject {
  VM_FS_CLASS(TTestObjectEx, EFeatureSetException)
  using TTestObject::TTestObject;
};

TEST(FeatureSetObjects, AssignChecksAndListOwnership) {
  auto* setA = reinterpret_cast<TOpenTypeFeatureSet*>(0x10);
  auto* setB = reinterpret_cast<TOpenTypeFeatureSet*>(0x20);
  TTestObject target(setA), parent(setA);
  TTestObjectEx derived(setA), foreign(setB);
  derived.SetName("x");
  derived.SetComment("c");
  target.AssignByRef(&derived);
  EXPECT_EQ(target.Name(), "x");
  EXPECT_EQ(target.Comment(), "c");
  TTestObjectEx strict(setA);
  try {
    strict.AssignByRef(&parent);
    FAIL();
  } catch (const EFeatureSetException& e) {
    EXPECT_STREQ(e.what(), "Cannot assign \"TTestObject\" to \"TTestObjectEx\"");
  }
  try {
    strict.AssignByRef(&foreign);
    FAIL();
  } catch (const EFeatureSetException& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot assign \"TTestObjectEx\" by reference to \"TTestObjectEx\" because they are not part of the same featureset!");
  }
  EXPECT_THROW(strict.Assign(nullptr), EFeatureSetException);
  EXPECT_EQ(strict.Name(), "");

  TFeatureSetObjectList<TTestObject> owning(setA, true);
  for (int i = 0; i < 3; ++i) owning.Add(std::make_unique<TTestObject>(setA));
  owning.RebuildIds();
  EXPECT_EQ(owning[2]->Id234(), 2);
  TFeatureSetReferenceList<TTestObject> refs(setA);
  for (int i = 0; i < 3; ++i) refs.Add(owning[1]);
  refs.Add(owning[0]);
  owning[0]->SetId234(9);
  refs.RebuildIds();  // a reference list leaves the ids alone
  EXPECT_EQ(owning[0]->Id234(), 9);
  EXPECT_TRUE(refs.RemoveAll(owning[1]));
  EXPECT_EQ(refs.Count(), 1);
  EXPECT_FALSE(refs.RemoveAll(owning[2]));
  refs.ReferenceAll();
  EXPECT_EQ(owning[0]->RefCount(), 1);

  TFeatureSetObjectList<TTestObject> other(setA, true);
  other.Add(std::make_unique<TTestObject>(setA));
  other.AssignItemsByRef(owning);  // frees its own item, then only points
  EXPECT_FALSE(other.OwnsObjects());
  EXPECT_EQ(other.Count(), 3);
  EXPECT_THROW(other.Items(3), EListError);
}

TEST(PrettyNames, CountersAndNaturalOrder) {
  TFeatureNamingCounter features;
  const uint32_t liga = TOpenTypeLanguageTag::FromString("liga").Tag, LIGA = TOpenTypeLanguageTag::FromString("LIGA").Tag;
  EXPECT_EQ(features.GetCount(liga), 0);
  EXPECT_EQ(features.IncGetCount(liga), 1);
  EXPECT_EQ(features.IncGetCount(liga), 2);
  EXPECT_EQ(features.IncGetCount(LIGA), 1);
  TLookupNamingCounter lookups;
  std::vector<int32_t> counts;
  for (uint32_t kind : {11u, 14u, 11u, 2u, 11u}) counts.push_back(lookups.IncGetCount(kind));
  EXPECT_EQ(counts, (std::vector<int32_t>{1, 1, 2, 1, 3}));

  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {{"a2", "a10", -1}, {"Lookup2", "Lookup10", -1}, {"abc", "abc", 0}, {"a", "B", -1},
               {"x007", "x7", -1}, {"item9z", "item10a", -1}};
  for (auto& c : cases) {
    const int r = CompareNatural(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
    EXPECT_EQ((CompareNatural(c.b, c.a) > 0) - (CompareNatural(c.b, c.a) < 0), -c.sign) << c.a << " " << c.b;
  }
  EXPECT_NE(CompareNatural("lookup1", "Lookup1"), 0);
}

// Names of letters and digit runs (no leading zeros) in the order of GNU sort -f -V, whose last
// resort for names equal when folded is the ordinal order of their bytes.
TEST(PrettyNames, NaturalOrderEqualsVersionSort) {
  std::mt19937 random(20261219);
  const std::string letters = "abcABCxyzXYZ";
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    const int parts = 1 + static_cast<int>(random() % 4);
    for (int p = 0; p < parts; ++p) {
      if (random() % 2) {
        for (int k = 0, n = 1 + static_cast<int>(random() % 3); k < n; ++k) name += letters[random() % letters.size()];
      } else {
        name += static_cast<char>('1' + random() % 9);
        for (int k = 0, n = static_cast<int>(random() % 4); k < n; ++k) name += static_cast<char>('0' + random() % 10);
      }
    }
    names.push_back(name);
  }
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("naturalorder-" + std::to_string(platform::CurrentProcessId()) + ".txt");
  {
    std::ofstream out(file);
    for (const std::string& n : names) out << n << "\n";
  }
  const std::string command = "LC_ALL=C sort -f -V '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> sorted;
  char line[256];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string l = line;
    if (!l.empty() && l.back() == '\n') l.pop_back();
    sorted.push_back(l);
  }
  EXPECT_EQ(::pclose(pipe), 0);
  std::filesystem::remove(file);
  std::vector<std::string> ours = names;
  std::sort(ours.begin(), ours.end(), [](const std::string& a, const std::string& b) { return CompareNatural(a, b) < 0; });
  ASSERT_EQ(sorted.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], sorted[i]) << "at " << i;
}

}  // namespace
}  // namespace vm::fe
