/*
 * Checks how the fvar and STAT tables of a font are read, from two kinds of input: a real variable
 * font loaded whole through LoadFont, and small tables built byte by byte and given to LoadTable.
 * BuildFvar and BuildStat write well-formed tables; failure cases then overwrite one field with
 * PutBE16 or PutBE32, or cut bytes off the end. The byte positions in those calls follow from the
 * field order in the builders, so the two must change together. A broken table is recognised by
 * its exact error text, while an unsupported version leaves the error empty and adds a warning.
 */
#include <gtest/gtest.h>

#include <vector>

#include "service/sfntfont/tables/fvar.h"
#include "service/sfntfont/tables/stat.h"
#include "service/tests/fixtures/sfnt_fixture.h"

namespace vm {
namespace {

using namespace vm::testfixture;

// The fixture made by fixtures/make_variable_font.py; the expected values are what fontTools
// reads from it.
std::string VariableFont() { return ReadFileBytes(FixtureDir() / "tinyvariable.ttf"); }

struct Axis {
  const char* tag;
  double min, def, max;
};

// An fvar table with the given axes and instances of aInstanceSize bytes (coordinates: every
// axis's default).
std::string BuildFvar(const std::vector<Axis>& aAxes, uint16_t aInstances, uint16_t aInstanceSize,
                      uint16_t aMajor = 1) {
  Bytes b;
  const uint16_t n = static_cast<uint16_t>(aAxes.size());
  // The header takes 16 bytes: version at 0 and 2, axis offset at 4, axis count at 8, axis size at
  // 10, instance count at 12, instance size at 14. Axis records of 20 bytes follow, so with one
  // axis the first instance starts at 36.
  b.u16(aMajor).u16(0).u16(16).u16(2).u16(n).u16(20).u16(aInstances).u16(aInstanceSize);
  for (const Axis& a : aAxes) b.tag(a.tag).fixed(a.min).fixed(a.def).fixed(a.max).u16(0).u16(256);
  for (uint16_t i = 0; i < aInstances; ++i) {
    Bytes inst;
    // The name ids count up per instance: instance 1 has subfamily name 301 and, given room,
    // PostScript name 401. A reader that steps wrongly from one instance to the next would return
    // other numbers.
    inst.u16(300 + i).u16(0);
    for (const Axis& a : aAxes) inst.fixed(a.def);
    // The PostScript name id goes in when two more bytes fit. With one axis the part before it is
    // 4 + 4 = 8 bytes, so size 10 gets the id and size 8 does not.
    if (aInstanceSize >= inst.size() + 2) inst.u16(400 + i);
    std::string s = inst.str();
    // Pads with zeros or cuts, so that an instance takes exactly the size stated in the header and
    // the next one starts where the reader looks for it.
    s.resize(aInstanceSize, '\0');
    b.raw(s);
  }
  return b;
}

TEST(Fvar, VariableFontMatchesFontTools) {
  const std::string file = VariableFont();
  ASSERT_FALSE(file.empty());
  auto f = LoadFont(file);
  ASSERT_EQ(f->error, "") << f->font->Integrity().Issues();
  auto* fvar = f->font->Tables().GetTable<TSFNTFvarTable>();
  ASSERT_NE(fvar, nullptr);
  EXPECT_TRUE(fvar->Valid);
  ASSERT_EQ(fvar->fVariationAxisRecordCount, 2);
  const TVariationAxisRecord& wght = fvar->VariationAxisRecords[0];
  EXPECT_EQ(wght.axisTag, SFNTSignature("wght"));
  // Floats can be compared exactly here: whole numbers of this size are held without rounding both
  // in 16.16 fixed point and in a float.
  EXPECT_EQ(wght.minValue.Float(), 100.0f);
  EXPECT_EQ(wght.defaultValue.Float(), 400.0f);
  EXPECT_EQ(wght.maxValue.Float(), 900.0f);
  EXPECT_EQ(wght.axisNameID, 256);
  const TVariationAxisRecord& wdth = fvar->VariationAxisRecords[1];
  EXPECT_EQ(wdth.axisTag, SFNTSignature("wdth"));
  EXPECT_EQ(wdth.minValue.Float(), 75.0f);
  EXPECT_EQ(wdth.maxValue.Float(), 125.0f);
  EXPECT_EQ(wdth.axisNameID, 257);
  struct Instance {
    uint16_t subfamily;
    float wght, wdth;
    uint16_t ps;
  } expected[] = {{258, 100, 100, 259}, {2, 400, 100, 260}, {261, 700, 100, 262}, {263, 700, 75, 264}};
  ASSERT_EQ(fvar->fInstanceRecordCount, 4);
  ASSERT_EQ(fvar->vInstanceRecords.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    const TInstanceRecord& r = fvar->vInstanceRecords[k];
    EXPECT_EQ(r.subfamilyNameID, expected[k].subfamily) << k;
    ASSERT_EQ(r.coordinates.size(), 2u);
    EXPECT_EQ(r.coordinates[0].Float(), expected[k].wght) << k;
    EXPECT_EQ(r.coordinates[1].Float(), expected[k].wdth) << k;
    EXPECT_EQ(r.postScriptNameID, expected[k].ps) << k;
  }
}

// Valid depends on the wght range: a minimum of 1 and a maximum of 1000 pass, while 0, 0.5 and
// 1000.5 fail; wdth may run from 0 to 2000. The two-axis cases put wght second, so a check that
// looked at the first axis alone would be noticed.
TEST(Fvar, Validity) {
  struct Case {
    std::vector<Axis> axes;
    bool valid;
  } cases[] = {
      {{{"wght", 100, 400, 900}}, true},
      {{{"wght", 1, 400, 1000}}, true},
      {{{"wght", 0, 400, 900}}, false},
      {{{"wght", 100, 400, 1000.5}}, false},
      {{{"wdth", 0, 100, 2000}, {"wght", 100, 400, 900}}, true},
      {{{"wdth", 50, 100, 200}, {"wght", 0.5, 400, 900}}, false},
  };
  for (const Case& c : cases) {
    auto l = LoadTable<TSFNTFvarTable>(BuildFvar(c.axes, 0, 0));
    // A weight range out of bounds is no load error: the table is still delivered and Valid is
    // where the result shows.
    ASSERT_EQ(l->error, "");
    EXPECT_EQ(l->table->Valid, c.valid) << c.axes.back().min << " " << c.axes.back().max;
    EXPECT_EQ(l->integrity.IssueCount(), 0u);  // the range test records nothing
  }
}

TEST(Fvar, InstancesAndFindings) {
  // Instance size axisCount x 4 + 4: no PostScript name id; + 6: read.
  auto without = LoadTable<TSFNTFvarTable>(BuildFvar({{"wght", 100, 400, 900}, {"wdth", 75, 100, 125}}, 2, 12));
  ASSERT_EQ(without->error, "");
  EXPECT_EQ(without->table->vInstanceRecords[1].subfamilyNameID, 301);
  EXPECT_EQ(without->table->vInstanceRecords[1].postScriptNameID, 0);
  auto with = LoadTable<TSFNTFvarTable>(BuildFvar({{"wght", 100, 400, 900}, {"wdth", 75, 100, 125}}, 2, 14));
  ASSERT_EQ(with->error, "");
  EXPECT_EQ(with->table->vInstanceRecords[1].postScriptNameID, 401);
  EXPECT_EQ(with->table->vInstanceRecords[1].coordinates[1].Float(), 100.0f);

  // Major version 2 draws a warning, yet reading goes on: 10 bytes are 4 + 4 + 2 for one axis, so
  // the PostScript name id 400 is still found.
  auto v2 = LoadTable<TSFNTFvarTable>(BuildFvar({{"wght", 100, 400, 900}}, 1, 10, 2));
  EXPECT_EQ(v2->error, "");
  EXPECT_EQ(v2->Issues(), "[W] Unsupported fvar table version 2!");
  EXPECT_EQ(v2->table->vInstanceRecords[0].postScriptNameID, 400);

  struct Case {
    const char* what;
    std::string table;
    std::string error;
  };
  std::string axisOffset = BuildFvar({{"wght", 100, 400, 900}}, 0, 0);
  PutBE16(axisOffset, 4, 500);
  std::string instanceOffset = BuildFvar({{"wght", 100, 400, 900}}, 2, 8);
  // The instance size is also the step between instances. The first one, at 16 + 20 = 36, lies
  // inside the table; the second is looked for at 36 + 60000 = 60036. Two instances are needed to
  // reach that offset.
  PutBE16(instanceOffset, 14, 60000);
  std::string axesShort = BuildFvar({{"wght", 100, 400, 900}}, 0, 0);
  PutBE16(axesShort, 8, 2);
  std::string instanceShort = BuildFvar({{"wght", 100, 400, 900}}, 1, 10);
  // Leaves 42 of 46 bytes: the instance at 36 keeps its subfamily id and flags, but just half of
  // its four-byte coordinate.
  instanceShort.resize(instanceShort.size() - 4);
  // 65535 instances of size 0 over 30,000 axes: they overlap, and keeping them would take 7.8 GB.
  Bytes overlapping;
  overlapping.u16(1).u16(0).u16(16).u16(2).u16(30000).u16(0).u16(65535).u16(0).zeros(30000 * 20);
  const Case cases[] = {
      {"header", std::string(15, '\0'), "Unable to read fvartable header!"},
      {"axis offset", axisOffset, "fvar variation axis offset 500 out of range"},
      {"axes short", axesShort, "Unable to read axis records!"},
      {"instance offset", instanceOffset, "fvar instances offset 60036 out of range"},
      {"instance short", instanceShort, "Unable to read axis records!"},
      {"overlapping instances", overlapping, "Unable to read axis records!"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadTable<TSFNTFvarTable>(c.table)->error, c.error) << c.what;
}

// A STAT table: design axes, then the axis value offsets, then the axis values.
std::string BuildStat(const std::vector<std::string>& aValues, int32_t aOffsetsShift = 0, uint16_t aMajor = 1) {
  Bytes b;
  const uint16_t axes = 2;
  const uint32_t designAxesOffset = 20;
  // A 20-byte header and two axis records of 8 bytes put the offset array at 36. aOffsetsShift
  // changes the header field and moves no data: a shift of 4 makes the header say 40 while the
  // array stays at 36.
  const uint32_t offsetsAt = designAxesOffset + 8 * axes;
  b.u16(aMajor).u16(2).u16(8).u16(axes).u32(designAxesOffset).u16(static_cast<uint16_t>(aValues.size()))
      .u32(offsetsAt + aOffsetsShift).u16(2);
  b.tag("wght").u16(256).u16(0).tag("wdth").u16(257).u16(1);
  // Axis value offsets count from the start of the offset array, so the first value comes after
  // the array itself. Three values of 14, 12 and 2 bytes get the offsets 6, 20 and 32.
  uint32_t next = 2 * static_cast<uint32_t>(aValues.size());
  for (const std::string& v : aValues) {
    b.u16(next);
    next += static_cast<uint32_t>(v.size());
  }
  for (const std::string& v : aValues) b.raw(v);
  return b;
}

TEST(Stat, VariableFontMatchesFontTools) {
  auto f = LoadFont(VariableFont());
  ASSERT_EQ(f->error, "");
  auto* stat = f->font->Tables().GetTable<TSFNTStatTable>();
  ASSERT_NE(stat, nullptr);
  EXPECT_TRUE(stat->Valid);
  ASSERT_EQ(stat->fAxisRecords.size(), 2u);
  EXPECT_EQ(stat->fAxisRecords[0].axisTag, SFNTSignature("wght"));
  EXPECT_EQ(stat->fAxisRecords[0].axisOrdering, 0);
  EXPECT_EQ(stat->fAxisRecords[1].axisTag, SFNTSignature("wdth"));
  EXPECT_EQ(stat->fAxisRecords[1].axisOrdering, 1);
  // Seven axis values; the format 4 one leaves no table.
  EXPECT_EQ(stat->fAxisValueCount, 7);
  // Fields that a format does not carry are expected to read 0: in this font the format 2 value
  // has a range, 650 to 750, and the format 3 value a link, to 700.
  struct Value {
    uint16_t format, axis, flags, name;
    float value, min, max, linked;
  } expected[] = {
      {1, 0, 0, 258, 100, 0, 0, 0},   {3, 0, 2, 2, 400, 0, 0, 700},  {1, 0, 0, 261, 700, 0, 0, 0},
      {2, 0, 0, 265, 700, 650, 750, 0}, {1, 1, 0, 266, 75, 0, 0, 0}, {1, 1, 2, 267, 100, 0, 0, 0},
  };
  ASSERT_EQ(stat->fAxisValueTables.Count(), 6);
  for (int k = 0; k < 6; ++k) {
    const TAxisValueTable& t = stat->fAxisValueTables[k];
    const Value& e = expected[k];
    EXPECT_EQ(t.Format, e.format) << k;
    EXPECT_EQ(t.AxisIndex, e.axis) << k;
    EXPECT_EQ(t.Flags, e.flags) << k;
    EXPECT_EQ(t.ValueNameID, e.name) << k;
    EXPECT_EQ(t.Value.Float(), e.value) << k;
    EXPECT_EQ(t.RangeMinValue.Float(), e.min) << k;
    EXPECT_EQ(t.RangeMaxValue.Float(), e.max) << k;
    EXPECT_EQ(t.LinkedValue.Float(), e.linked) << k;
  }
}

TEST(Stat, Findings) {
  const std::string f1 = Bytes().u16(1).u16(0).u16(0).u16(300).fixed(400);
  const std::string f4 = Bytes().u16(4).u16(1).u16(0).u16(301).u16(0).fixed(700);
  const std::string f9 = Bytes().u16(9);
  {
    auto l = LoadTable<TSFNTStatTable>(BuildStat({f4, f1, f9}));
    ASSERT_EQ(l->error, "");
    // The count keeps what the header says, while the list holds the values that gave a table: the
    // format 4 and format 9 entries are left out without an error. The two numbers must not be
    // used for each other.
    EXPECT_EQ(l->table->fAxisValueCount, 3);
    ASSERT_EQ(l->table->fAxisValueTables.Count(), 1);
    EXPECT_EQ(l->table->fAxisValueTables[0].ValueNameID, 300);
  }
  {
    // Axis value offsets that do not follow the design axes: accepted without axis values.
    auto none = LoadTable<TSFNTStatTable>(BuildStat({}, 4));
    EXPECT_EQ(none->error, "");
    auto some = LoadTable<TSFNTStatTable>(BuildStat({f1}, 4));
    EXPECT_EQ(some->error, "Incorrect offsetToAxisValueOffsets offset 40!");
  }
  {
    auto v2 = LoadTable<TSFNTStatTable>(BuildStat({f1}, 0, 2));
    EXPECT_EQ(v2->error, "");
    EXPECT_EQ(v2->Issues(), "[W] Unsupported stat table version 2!");
  }
  std::string axesOffset = BuildStat({});
  PutBE32(axesOffset, 8, 1000);
  std::string offsetsShort = BuildStat({f1});
  PutBE16(offsetsShort, 12, 40);  // 40 axis values, one offset present
  std::string valueOffset = BuildStat({f1});
  // Byte 36 is the first entry of the offset array; 5000 counted from there gives the 5036 in the
  // message.
  PutBE16(valueOffset, 36, 5000);
  std::string valueShort = BuildStat({f1});
  valueShort.resize(valueShort.size() - 2);
  struct Case {
    const char* what;
    std::string table;
    std::string error;
  } cases[] = {
      {"header", std::string(19, '\0'), "Unable to read stattable header!"},
      {"design axes offset", axesOffset, "STAT designAxesOffset 1000 out of range"},
      {"offsets short", offsetsShort, "Unable to read stattable header!"},
      {"axis value offset", valueOffset, "STAT AxisValueOffset 5036 out of range"},
      {"axis value short", valueShort, "Unable to read axis value table!"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadTable<TSFNTStatTable>(c.table)->error, c.error) << c.what;
}

TEST(Stat, PatchedVariableFont) {
  // The fixture with offsetToAxisValueOffsets moved by two bytes: the font's reading ends there.
  std::string file = VariableFont();
  const TableLocation stat = FindTable(file, "STAT");
  ASSERT_TRUE(stat.found);
  const uint32_t at = BE32(file, stat.offset + 14);
  PutBE32(file, stat.offset + 14, at + 2);
  auto f = LoadFont(file);
  EXPECT_EQ(f->error, SafeFormat("Incorrect offsetToAxisValueOffsets offset %d!", {at + 2}));
  // The font object is still there after the error, but it offers no STAT table.
  EXPECT_EQ(f->font->Tables().GetTable<TSFNTStatTable>(), nullptr);
}

}  // namespace
}  // namespace vm
