// The variable-font model: metric layers, named instances, STAT axis values and style attributes,
// variable-font definitions and master references; their stream forms, the name IDs they take in a
// name table read back by fontTools, and the STAT subset against fontTools' instancer.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "common/utils/readerwriter.h"
#include "fontengine/variations/fontvariationmetrics.h"
#include "fontengine/tables/tablename.h"
#include "fontengine/variations/vardatatypes.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::fe {
namespace {

// Hand-made little-endian bytes for the legacy fixtures.
struct Bytes {
  // Every appender adds to the end of this buffer and returns the object, so a chain of calls
  // spells out a record in stream order.
  std::vector<uint8_t> data;
  Bytes& I32(int32_t v) {
    // The low byte goes first. The value becomes unsigned before the shift, so negative numbers
    // such as -1 yield plain bit patterns.
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  // Some fields inside the otherwise little-endian project records are big-endian, such as flags
  // and formats, so the name states the order.
  Bytes& U16BE(uint16_t v) {
    data.push_back(static_cast<uint8_t>(v >> 8));
    data.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes& U8(uint8_t v) {
    data.push_back(v);
    return *this;
  }
  Bytes& F32(float v) {
    uint32_t u;
    // Copying the bits avoids any numeric conversion; I32 then puts them in little-endian order.
    std::memcpy(&u, &v, 4);
    return I32(static_cast<int32_t>(u));
  }
  Bytes& F64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) data.push_back(static_cast<uint8_t>(u >> (8 * i)));
    return *this;
  }
  Bytes& FixedBE(int16_t major, uint16_t minor) {
    // The whole part goes first, then the fraction, both big-endian. This is the reverse of the
    // member order that TFixedRec takes in its braces.
    U16BE(static_cast<uint16_t>(major));
    return U16BE(minor);
  }
  Bytes& Text(std::u16string_view t) {
    // The length counts UTF-16 units, not bytes, and no terminator follows.
    I32(static_cast<int32_t>(t.size()));
    for (char16_t c : t) {
      data.push_back(static_cast<uint8_t>(c));
      data.push_back(static_cast<uint8_t>(c >> 8));
    }
    return *this;
  }
  // A name list with one default-language text; the legacy form has 4 ignored bytes per item.
  Bytes& Names(std::u16string_view t, bool legacy) {
    // An empty text is a list with no items, not one item with an empty string.
    if (t.empty()) return I32(0);
    I32(1).I32(1033);
    if (legacy) I32(0);
    return Text(t);
  }
  // The stream gets a copy, so the same fixture can produce several streams, each starting at its
  // beginning.
  TMemoryStream Stream() const { return TMemoryStream(data); }
};

TVarCoordinates Coords(std::initializer_list<float> aValues) {
  TVarCoordinates c;
  for (float v : aValues) c.Add(v);
  return c;
}

// Two used axes, wght then wdth.
struct Axes {
  // The two pointers lead into this list, so an Axes must outlive everything built on it and must
  // not be copied: the copy's pointers would still lead to the source.
  TVariationAxes axes;
  TVariationAxis* wght;
  TVariationAxis* wdth;
  Axes() {
    wght = &axes.AddAxis("wght");
    wdth = &axes.AddAxis("wdth");
  }
};

// Comparing two saved forms byte by byte checks a whole round trip without an equality operator. A
// field that is neither saved nor loaded would not show up, so the tests also look at single
// fields after loading.
template <class T>
std::vector<uint8_t> Saved(const T& aObject) {
  TMemoryStream s;
  aObject.SaveToProjectStream(s);
  return s.Bytes();
}

TEST(VariationMetrics, PrimaryFollowsTheMasterAndInterpolatedKeepsItsCopy) {
  TFontMaster master;
  master.MutableTuple().Add(0.5);
  EXPECT_EQ(master.Metrics().Tuple()[0], 0.5);
  master.MutableTuple().SetItem(0, 1.0);
  // The primary layer has no tuple of its own: a change to the master's tuple shows at once.
  EXPECT_EQ(master.Metrics().Tuple()[0], 1.0);
  EXPECT_EQ(master.MetricsEx().LayerType(), ltPrimaryMaster);
  EXPECT_EQ(master.Metrics().CaretSlopeRise, 1);
  EXPECT_EQ(master.Metrics().CaretSlopeRun, 0);

  // The tuple lives on the heap so that it can be destroyed during the test.
  auto tuple = std::make_unique<TVarTuple>();
  tuple->Add(0.25);
  TVariationMetricsInterpolated interpolated(*tuple);
  TVariationMetricsExInterpolated interpolatedEx(*tuple);
  // Changing the source first and then destroying it shows that both interpolated layers hold
  // copies: a shared tuple would show -1, or be gone.
  tuple->SetItem(0, -1);
  tuple.reset();
  EXPECT_EQ(interpolated.Tuple()[0], 0.25);
  EXPECT_EQ(interpolatedEx.Tuple()[0], 0.25);
  EXPECT_EQ(interpolated.LayerType(), ltInterpolated);
}

TEST(NamedInstances, AxisMapsNamingAndLookups) {
  struct MapCase {
    const char* what;
    std::vector<std::pair<int32_t, float>> instances;  // weight class, wght coordinate
    bool premapped;
    // The number of wght pairs expected after ForceAxisMappings, not the number added.
    size_t pairs;
  } cases[] = {
      {"identity pairs are optimised away", {{300, 300}, {400, 400}, {700, 700}}, false, 0},
      {"real pairs stay", {{300, 300}, {400, 400}, {700, 600}}, false, 3},
      {"an existing map is kept", {{300, 300}, {700, 600}}, true, 1},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.what);
    Axes a;
    // One pair that matches no instance: if the map were rebuilt, the count would become 2 instead
    // of staying 1.
    if (c.premapped) a.wght->AddMap(1, 2);
    TVarInstances instances(&a.axes);
    for (auto [weight, coordinate] : c.instances) {
      TVarInstance& i = instances.AddInstance();
      i.WeightClass = weight;
      i.Coordinates.Assign(Coords({coordinate, 100}));
    }
    // Each instance supplies a pair of weight class and coordinate. If all pairs are equal, as 300
    // to 300, the map is dropped. One real difference, 700 to 600, keeps all three, since the
    // equal pairs are needed as fixed points between which the map runs.
    instances.ForceAxisMappings();
    EXPECT_EQ(static_cast<size_t>(a.wght->AxisValueMaps.Count()), c.pairs);
    EXPECT_TRUE(a.wdth->AxisValueMaps.Empty());  // width class 5 is 100 %, as the coordinates
  }

  Axes a;
  TVarInstances instances(&a.axes);
  // The references thin and bold are used through the whole test, also after inserting and
  // sorting. The list must therefore keep each instance at its address and reorder without moving
  // the objects.
  TVarInstance& thin = instances.AddInstance();
  thin.Coordinates.Assign(Coords({100, 100}));
  thin.StyleName.SetDefaultName(u"Thin");
  thin.Include = true;
  // ID 6 is the PostScript name of the font as a whole and does not count as a name of the
  // instance; 270 does.
  thin.PostScriptNameID = 6;
  EXPECT_FALSE(instances.IncludesPostScriptNames());
  thin.PostScriptNameID = 270;
  EXPECT_TRUE(instances.IncludesPostScriptNames());
  thin.SubfamilyNameID = 270;
  // One name record serves every field that carries its ID: the subfamily and the PostScript name
  // both have 270, so both receive the German text. The result tells whether any field matched.
  EXPECT_TRUE(instances.ProcessNaming(1031, 270, u"Duenn"));
  EXPECT_EQ(thin.StyleName.NameByLanguage(1031), u"Duenn");
  EXPECT_EQ(thin.NamePostScript.NameByLanguage(1031), u"Duenn");
  EXPECT_FALSE(instances.ProcessNaming(1033, 271, u"x"));

  TVarInstance& bold = instances.ForceInstance(Coords({700, 100}));
  bold.StyleName.SetDefaultName(u"Bold");
  // A second request with the same coordinates finds the existing instance, so the count stays 2.
  EXPECT_EQ(&instances.ForceInstance(Coords({700, 100})), &bold);
  EXPECT_EQ(instances.Count(), 2);
  EXPECT_EQ(instances.FindBySubfamilyName(u"Bold"), &bold);
  EXPECT_EQ(instances.FindBySubfamilyName(u"bold"), nullptr);
  EXPECT_EQ(instances.FindBySubfamilyName(u"Duenn"), nullptr);  // only the default language
  instances.SetFirst(Coords({100, 100}));
  // No instance has these coordinates; the call changes nothing and adds nothing.
  instances.SetFirst(Coords({1, 1}));
  EXPECT_EQ(&instances[0], &thin);
  instances.SetFirst(Coords({700, 100}));
  EXPECT_EQ(&instances[0], &bold);
  // Sorting goes by the coordinates, so 100 comes before 700 again.
  instances.SortByTags();
  EXPECT_EQ(&instances[0], &thin);

  // A new coordinate of 0 is inserted at index 0 of each instance: 0, 100, 100. Moving it from 0
  // to 2 gives 100, 100, 0, and deleting index 2 restores the first state.
  instances.AddVariationAxis(0);
  EXPECT_EQ(thin.Coordinates.Count(), 3);
  instances.MoveVariationAxis(0, 2);
  EXPECT_EQ(thin.Coordinates[0], 100);
  EXPECT_EQ(thin.Coordinates[2], 0);
  instances.DeleteVariationAxis(2);
  EXPECT_EQ(thin.Coordinates.Count(), 2);

  TIntegerList selection;
  selection.Add(1);
  // With false the indexes select the instances; with true, further down, the instances fill the
  // index list. Index 1 is bold after the sort.
  instances.SyncSelection(selection, false);
  EXPECT_EQ(instances.SingleSelected(), &bold);
  TCombinedInstanceProperties props = instances.CalcCombinedProperties();
  EXPECT_EQ(props.fAxesLocation.size(), 2u);
  EXPECT_TRUE(props.fAxesLocation[0].Equals(700));
  EXPECT_TRUE(props.fName.Equals(u"Bold"));
  thin.Selected = true;
  bold.FamilyClass = 0x0801;
  props = instances.CalcCombinedProperties();
  // The selected instances have 100 and 700 on this axis, so there is no common value to show.
  EXPECT_EQ(props.fAxesLocation[0].fCombined, cpMultiple);
  // Neither instance was given a weight class, so both hold the default 400 and the combined value
  // is still a single one.
  EXPECT_TRUE(props.fWeightClass.Equals(400));
  EXPECT_EQ(props.fFamilyClass.fCombined, cpMultiple);
  instances.SyncSelection(selection, true);
  EXPECT_EQ(selection.Count(), 2);
  selection.Add(5);
  // Index 5 does not exist in a list of two and must raise instead of being skipped.
  EXPECT_THROW(instances.SyncSelection(selection, false), EListError);
}

TEST(NamedInstances, ProjectStreams) {
  Axes a;
  TVarInstances instances(&a.axes);
  TVarInstance& i = instances.AddInstance();
  i.flags = 0x1234;
  i.Include = true;
  i.Coordinates.Assign(Coords({700, 75}));
  i.StyleName.SetDefaultName(u"Bold Condensed");
  i.NamePostScript.SetDefaultName(u"Tiny-BoldCondensed");
  i.NameWWSFamily.ForceName(1031, u"Winzig");
  i.WeightClass = 700;
  i.WidthClass = 3;
  i.Panose.Weight = 8;
  i.FamilyClass = 0x0802;
  instances.AddInstance().Coordinates.Assign(Coords({100, 100}));
  const std::vector<uint8_t> first = Saved(instances);
  TMemoryStream in(first);
  TVarInstances read(&a.axes);
  read.LoadFromProjectStream(in);
  // Saving the loaded list again has to give the same bytes, which covers all stored fields at
  // once.
  EXPECT_EQ(Saved(read), first);
  EXPECT_EQ(read[1].ItemIndex, 1);
  EXPECT_EQ(read[0].NameWWSFamily.NameByLanguage(1031), u"Winzig");

  // Version 3: no Include and no typographic names; version 2 ends after the PostScript name;
  // version 1 has the legacy name-list form.
  Bytes v3;
  // The order is version, count, flags, coordinate count with its floats, style name and
  // PostScript name. The nine further name lists, weight, width, ten Panose bytes and the family
  // class follow.
  v3.I32(3).I32(1).U16BE(0).I32(2).F32(700).F32(100).Names(u"Bold", false).Names(u"", false);
  for (int n = 0; n < 9; ++n) v3.Names(n == 0 ? u"Fam" : u"", false);
  v3.I32(700).I32(7);
  // The bytes count up from 0 to 9, so reading 9 in the last Panose field shows that none was
  // skipped or read twice.
  for (int n = 0; n < 10; ++n) v3.U8(static_cast<uint8_t>(n));
  v3.I32(0x0105);
  TMemoryStream s3 = v3.Stream();
  read.LoadFromProjectStream(s3);
  ASSERT_EQ(read.Count(), 1);
  // The list held an included instance from the load before. A false here shows that loading
  // replaces the old items and does not carry their values over.
  EXPECT_FALSE(read[0].Include);
  EXPECT_EQ(read[0].WeightClass, 700);
  EXPECT_EQ(read[0].WidthClass, 7);
  EXPECT_EQ(read[0].Panose.XHeight, 9);
  EXPECT_EQ(read[0].NameFontFamily.DefaultName(), u"Fam");
  // Ending exactly at the size proves that the reader took every field of this version and no
  // more.
  EXPECT_EQ(s3.Position(), s3.Size());

  for (int version : {2, 1}) {
    SCOPED_TRACE(version);
    Bytes old;
    // The two versions differ just in the name lists, where version 1 has four extra bytes per
    // item.
    old.I32(version).I32(1).U16BE(0x8000).I32(1).F32(250).Names(u"Light", version == 1).Names(u"T-Light", version == 1);
    TMemoryStream s = old.Stream();
    read.LoadFromProjectStream(s);
    ASSERT_EQ(read.Count(), 1);
    EXPECT_EQ(read[0].flags, 0x8000);
    EXPECT_EQ(read[0].StyleName.DefaultName(), u"Light");
    EXPECT_EQ(read[0].NamePostScript.DefaultName(), u"T-Light");
    // These versions store no classes, so the defaults 400 and 5 apply, although the coordinate is
    // 250.
    EXPECT_EQ(read[0].WeightClass, 400);
    EXPECT_EQ(read[0].WidthClass, 5);
    EXPECT_EQ(s.Position(), s.Size());
  }

  // Version 4 is the newest one accepted; a higher number raises even when the list is empty.
  TMemoryStream newer = Bytes().I32(5).I32(0).Stream();
  EXPECT_THROW(read.LoadFromProjectStream(newer), FontException);
  // The count promises about two billion instances with no bytes behind it, so it must be refused
  // before any memory is taken for them.
  TMemoryStream hostile = Bytes().I32(4).I32(0x7FFFFFFF).Stream();
  EXPECT_THROW(read.LoadFromProjectStream(hostile), FontException);

  // Undo stream of an axis change: only the coordinates, no count.
  TMemoryStream undo;
  instances.SaveToUndoStreamAxis(undo);
  // For each of the two instances: four bytes for the number of coordinates and two floats of four
  // bytes, 24 in all.
  EXPECT_EQ(undo.Size(), 2 * (4 + 2 * 4));
  instances.AddVariationAxis(-1);
  undo.SetPosition(0);
  // The stream does not say how many instances it covers, so it must be loaded into a list with
  // the same instances in the same order as at the save.
  instances.LoadFromUndoStreamAxis(undo);
  EXPECT_EQ(instances[0].Coordinates.Count(), 2);
}

// A STAT value with one pair.
TStatAxisValue& AddValue(TStatAxisValues& aValues, uint16_t aFormat, TVariationAxis* aAxis, double aValue,
                         std::u16string aName = u"") {
  // The list owns the new value, and callers keep the reference while they add more.
  TStatAxisValue& v = aValues.AddStatAxisValue();
  v.format = aFormat;
  v.AddAxisValue(aAxis, aValue);
  v.ValueNames.SetDefaultName(std::move(aName));
  return v;
}

TEST(StatAxisValues, RangesSubsetsAndBestValues) {
  Axes a;
  TStatAxisValues values(&a.axes);
  TStatAxisValue& range = AddValue(values, 2, a.wght, 400);
  range.rangeMinValue.SetValue(100);
  range.rangeMaxValue.SetValue(900);
  // Both ends belong to the range.
  EXPECT_TRUE(range.InRange(900));
  EXPECT_FALSE(range.InRange(901));
  TStatAxisValue open(&a.axes);
  open.format = 2;
  open.AddAxisValue(a.wght, 400);
  // The open ends are markers rather than large numbers, so even -1e9 lies inside and the text
  // shows INF.
  open.rangeMinValue.SetIsMin();
  open.rangeMaxValue.SetIsMax();
  EXPECT_TRUE(open.InRange(-1e9));
  EXPECT_EQ(open.ValuesToString(), u"wght 400 [-INF - INF]");
  TStatAxisValue multi(&a.axes);
  multi.format = 4;
  multi.AddAxisValue(a.wght, 400);
  // Format 4 describes a combination of axes and has no range, so even its own coordinate is not
  // in range.
  EXPECT_FALSE(multi.InRange(400));

  struct SubsetCase {
    const char* what;
    uint16_t format;
    // The coordinate of the value and the new limits of wght; the limits of wdth stay at 100 for
    // all cases.
    double value, lo, hi;
    bool axisUsed, kept;
    double clippedMin, clippedMax;
  } cases[] = {
      {"range clipped", 2, 400, 300, 700, true, true, 300, 700},
      {"range outside", 2, 400, 950, 1000, true, false, 0, 0},
      {"value inside", 1, 400, 300, 700, true, true, 0, 0},
      {"value outside", 1, 800, 300, 700, true, false, 0, 0},
      {"value on the limit within 1e-7", 3, 700.00000001, 300, 700, true, true, 0, 0},
      {"axis not in use", 1, 800, 300, 700, false, true, 0, 0},
      {"format 4 with one pair", 4, 800, 300, 700, true, true, 0, 0},
      {"range kept by its bounds, not its nominal value", 2, 700, 150, 650, true, true, 150, 650},
  };
  for (const SubsetCase& c : cases) {
    SCOPED_TRACE(c.what);
    Axes axes;
    axes.wght->axisUsed = c.axisUsed;
    TStatAxisValue v(&axes.axes);
    v.format = c.format;
    v.AddAxisValue(axes.wght, c.value);
    // Format 2 starts with the range 100 to 900, so the clipped bounds of a kept range are where
    // it overlaps the limits: 300 to 700 leaves 300 to 700.
    v.rangeMinValue.SetValue(c.format == 2 ? 100 : 0);
    v.rangeMaxValue.SetValue(c.format == 2 ? 900 : 0);
    // The result says whether the value stays, and a kept range is clipped in place. Just format 2
    // is judged by overlap: its nominal 700 lies outside 150 to 650, but the range does not.
    EXPECT_EQ(v.SubSet(Coords({static_cast<float>(c.lo), 100}), Coords({static_cast<float>(c.hi), 100})), c.kept);
    if (c.format == 2 && c.kept) {
      EXPECT_EQ(v.rangeMinValue.ToDouble(), c.clippedMin);
      EXPECT_EQ(v.rangeMaxValue.ToDouble(), c.clippedMax);
    }
  }

  TStatAxisValue& two = values.AddStatAxisValue();
  two.format = 4;
  two.AddAxisValue(a.wght, 500);
  two.AddAxisValue(a.wdth, 75);
  AddValue(values, 1, a.wght, 500);
  AddValue(values, 1, a.wght, 300);
  AddValue(values, 1, a.wdth, 400);
  // 390 is 10 away from the nominal 400 of the range but 90 from 300 and 110 from 500, so the
  // range is chosen.
  EXPECT_EQ(values.GetBestValue(a.wght, 390), &range);
  // The pair set has wdth 75, much closer to 80, but values with two pairs are passed over. That
  // leaves the value 400 at index 4.
  EXPECT_EQ(values.GetBestValue(a.wdth, 80), &values[4]);
  TStatAxisValues near(&a.axes);
  TStatAxisValue& both = near.AddStatAxisValue();
  both.AddAxisValue(a.wght, 400);  // two pairs: never chosen
  both.AddAxisValue(a.wdth, 100);
  AddValue(near, 1, a.wght, 500);
  AddValue(near, 3, a.wght, 300);
  EXPECT_EQ(near.GetBestValue(a.wght, 400), &near[1]);  // 500 and 300 equally near: the first
  EXPECT_EQ(near.GetBestValue(a.wdth, 400), nullptr);
  EXPECT_EQ(two.ValuesToString(), u"wght 500 wdth 75");
  EXPECT_EQ(range.ValuesToString(), u"wght 400 [100 - 900]");
  // The limits are wght 350 to 600 and wdth 50 to 80. The value 300 is too light and wdth 400 too
  // wide, so these two go.
  values.SubSet(Coords({350, 50}), Coords({600, 80}));
  EXPECT_EQ(values.Count(), 3);  // the range (clipped), the pair set and 500
  // Deleting wdth removes the whole pair set, because a combination without one of its axes would
  // mean something else.
  values.DeleteVariationAxis(1);
  EXPECT_EQ(values.Count(), 2);

  // Two flag bits are defined, so 0xFFFF is reduced to 3.
  range.SetFlags(0xFFFF);
  EXPECT_EQ(range.Flags(), 3);
  EXPECT_EQ(range.FlagsToString(), u"Older sibling & Elided");
  range.SetFlags(2);
  EXPECT_EQ(range.FlagsToString(), u"Elided");
  EXPECT_EQ(range.FormatToString(), u"Range");
  TStatAxisValue linked(&a.axes);
  linked.format = 3;
  linked.linkedValue = 700;
  EXPECT_EQ(linked.LinkedToString(), u"700");
}

TEST(StyleAttributes, StreamsNamingAndUndo) {
  Axes a;
  TStyleAttributes style(&a.axes);
  TStatAxisValue& bold = AddValue(style.StatAxisValues, 1, a.wght, 700, u"Bold");
  bold.Elidable = true;
  TStatAxisValue& semi = AddValue(style.StatAxisValues, 2, a.wght, 600, u"Semi");
  // A fractional bound and an open one: both the 16.16 value and the infinity marker have to
  // survive the stream.
  semi.rangeMinValue.SetValue(550.5);
  semi.rangeMaxValue.SetIsMax();
  TStatAxisValue& pair = style.StatAxisValues.AddStatAxisValue();
  pair.format = 4;
  pair.AddAxisValue(a.wght, 700);
  pair.AddAxisValue(a.wdth, 75);
  style.ElidedFallbackNames.SetDefaultName(u"Normal");
  const std::vector<uint8_t> first = Saved(style);
  TMemoryStream in(first);
  TStyleAttributes read(&a.axes);
  read.LoadFromProjectStream(in);
  EXPECT_EQ(Saved(read), first);
  // The stream holds an axis index, and loading turns it back into a pointer into the axis list
  // given to the reader.
  EXPECT_EQ(read.StatAxisValues[2].axisCombinations[1].axis, a.wdth);

  // Version 1: legacy name-list forms.
  Bytes v1;
  // The two single bytes are older sibling and elidable, followed by the format, the names, the
  // two range bounds and the linked value.
  v1.I32(1).I32(1).U8(1).U8(0).U16BE(3).Names(u"Regular", true).FixedBE(0, 0).FixedBE(0, 0).F64(700);
  // One pair, made of an axis index and a value, ends the item. The fallback name list comes after
  // all items.
  v1.I32(1).I32(0).F64(400).Names(u"Book", true);
  TMemoryStream s1 = v1.Stream();
  read.LoadFromProjectStream(s1);
  ASSERT_EQ(read.StatAxisValues.Count(), 1);
  EXPECT_TRUE(read.StatAxisValues[0].OlderSiblingFont);
  EXPECT_EQ(read.StatAxisValues[0].ValueNames.DefaultName(), u"Regular");
  EXPECT_EQ(read.StatAxisValues[0].linkedValue, 700);
  EXPECT_EQ(read.ElidedFallbackNames.DefaultName(), u"Book");
  EXPECT_EQ(s1.Position(), s1.Size());

  TMemoryStream newer = Bytes().I32(3).Stream();
  EXPECT_THROW(read.LoadFromProjectStream(newer), FontException);
  TMemoryStream badAxis = Bytes().I32(2).I32(1).U8(0).U8(0).U16BE(1).I32(0).FixedBE(0, 0).FixedBE(0, 0).F64(0)
                              .I32(1).I32(9).F64(1).I32(0).Stream();
  // The file has two axes, so index 9 must raise before it is used to reach an axis. This is a
  // list error, unlike the format error for a version that is too new.
  EXPECT_THROW(read.LoadFromProjectStream(badAxis), EListError);

  // Naming: the elided fallback name goes to language 1033 whatever the record's language.
  style.ElidedFallbackNameID = 300;
  // Both the fallback and the value carry ID 300, so a single record has to reach both.
  bold.valueNameID = 300;
  EXPECT_TRUE(style.ProcessNaming(1031, 300, u"Normal-de"));
  EXPECT_EQ(style.ElidedFallbackNames.DefaultName(), u"Normal-de");
  EXPECT_EQ(bold.ValueNames.NameByLanguage(1031), u"Normal-de");

  // Undo of an axis deletion restores the values at their places.
  a.wdth->MarkedForDeletion = true;
  TMemoryStream undo;
  // The order matters: the axis is marked, the undo data saved, and the values deleted last, since
  // after the deletion the pair set is no longer there to save.
  style.StatAxisValues.SaveToUndoStreamAxis(undo);
  EXPECT_EQ(undo.Position(), undo.Size());
  style.StatAxisValues.DeleteVariationAxis(1);
  EXPECT_EQ(style.StatAxisValues.Count(), 2);
  undo.SetPosition(0);
  style.StatAxisValues.LoadFromUndoStreamAxis(undo);
  ASSERT_EQ(style.StatAxisValues.Count(), 3);
  EXPECT_EQ(style.StatAxisValues[2].format, 4);

  style.StatAxisValues[0].Selected = true;
  style.StatAxisValues[1].Selected = true;
  // Both selected values lie on axis 0, so the axis is common, while their formats 1 and 2 differ.
  TCombinedAxisValueProperties props = style.StatAxisValues.CalcCombinedProperties();
  EXPECT_TRUE(props.fAxisIndex.Equals(0));
  EXPECT_EQ(props.fFormat.fCombined, cpMultiple);
}

TEST(VariableFontDefinitions, StreamsAndLookups) {
  TVFVariableFonts fonts;
  TVFVariableFont& f = fonts.Add();
  f.Name = u"Condensed";
  f.FileName = u"Tiny-Condensed.ttf";
  TVFSubset& wght = f.AddSubset();
  wght.Name = u"Weight";
  wght.SetUserMinimum(300);
  wght.SetUserMaximum(700);
  TVFSubset& wdth = f.AddSubset();
  wdth.Name = u"Width";
  wdth.SetUserValue(75);
  TVFSubset& again = f.AddSubset();
  again.Name = u"Width";
  // With two subsets of the same name the later one is found.
  EXPECT_EQ(f.FindSubset(u"Width"), &again);
  EXPECT_EQ(f.FindSubset(u"width"), nullptr);
  // Each setter also records its field as present, one bit per field; the user value was not set,
  // so its bit stays clear.
  EXPECT_EQ(wght.Includes, (1 << siUserMinimum) | (1 << siUserMaximum));

  TMemoryStream first;
  fonts.SaveToStream(first);
  first.SetPosition(0);
  TVFVariableFonts read;
  read.LoadFromStream(first);
  TMemoryStream second;
  read.SaveToStream(second);
  EXPECT_EQ(first.Bytes(), second.Bytes());
  EXPECT_EQ(read[0][1].UserValue(), 75);

  TMemoryStream newer = Bytes().I32(2).I32(1).Stream();
  EXPECT_THROW(read.LoadFromStream(newer), FontException);
  // The version is checked before the old content is cleared, so a refused stream leaves the list
  // as it was.
  EXPECT_EQ(read.Count(), 1);
  // The font and file names are complete; the subset count of 0x10000000 is what has nothing
  // behind it.
  TMemoryStream hostile = Bytes().I32(1).I32(1).Text(u"x").Text(u"y").I32(0x10000000).Stream();
  EXPECT_THROW(read.LoadFromStream(hostile), FontException);
  // The name claims 50 characters, 100 bytes, but 12 bytes remain.
  TMemoryStream cut = Bytes().I32(1).I32(1).I32(50).I32(0).I32(0).I32(0).Stream();  // a name cut short
  EXPECT_THROW(read.LoadFromStream(cut), EReadError);

  TVFVariableFonts copy;
  copy.Assign(fonts);
  EXPECT_EQ(copy[0].Count(), 3);
}

TEST(MasterReferences, UniqueTuplesAndOrigin) {
  TFontMaster m0, m1, m2;
  // Distances from m0 are 0, 1 and 0.5, so the order expected after sorting differs from the order
  // of insertion.
  for (auto [m, v] : {std::pair{&m0, 0.0}, {&m1, 1.0}, {&m2, -0.5}}) m->MutableTuple().Add(v);
  TFontMasterReferenceList list;
  EXPECT_EQ(list.FindByTuple(m0.Tuple()), nullptr);
  list.AddUnique(&m1);
  list.AddUnique(&m2);
  list.AddUnique(&m0);
  list.AddUnique(&m1);
  // The second m1 is not added, hence three references and not four.
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.FindByTuple(m2.Tuple()), &m2);
  list.SortByOrigin(m0);
  EXPECT_EQ(list[0], &m0);
  EXPECT_EQ(list[1], &m2);
}

// Writes the table to a file, lets fontTools parse it and collects the Windows names in US English
// by ID. An independent reader catches errors that this code's own writer and reader might share.
// The map stays empty if Python fails, so callers test for that first.
std::map<int, std::string> NamesByFontTools(const std::vector<uint8_t>& aNameTable) {
  const std::filesystem::path file = vm::testing::TestRoot() / "name.bin";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // process starts.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(aNameTable.data()),
                                               static_cast<std::streamsize>(aNameTable.size()));
  const std::string script =
      "import sys\n"
      "from fontTools.ttLib.tables._n_a_m_e import table__n_a_m_e\n"
      "t = table__n_a_m_e(); t.decompile(open(sys.argv[1], 'rb').read(), None)\n"
      "for r in t.names:\n"
      "    if r.platformID == 3 and r.langID == 0x409: print('%d\\t%s' % (r.nameID, r.toUnicode()))\n";
  vm::testing::TestProcess p("/usr/bin/python3 -c " + vm::testing::ShellQuote(script) + " " +
                             vm::testing::ShellQuote(file.string()));
  std::map<int, std::string> names;
  std::string line;
  while (p.ReadLine(line)) {
    const size_t tab = line.find('\t');
    // Lines without a tab, such as warnings, are ignored; the number before the tab is the name
    // ID.
    if (tab != std::string::npos) names[std::stoi(line.substr(0, tab))] = line.substr(tab + 1);
  }
  return names;
}

TEST(VariableNaming, InstancesAndStyleAttributesInANameTableReadByFontTools) {
  Axes a;
  TTableName table;
  table.AddPlatform(3, 1);
  table.SetNameString(3, 1, 0x409, 1, u"Tiny Variable");
  // An ID below 256 already holds the text that a STAT value uses below, which tests the reuse of
  // standard names.
  table.SetNameString(3, 1, 0x409, 2, u"Italic");
  TVarInstances instances(&a.axes);
  struct Inst {
    std::u16string style, ps;
    bool include;
  } defs[] = {{u"Thin", u"Tiny-Thin", true}, {u"Bold", u"", true}, {u"Hidden", u"Tiny-Hidden", false}};
  for (const Inst& d : defs) {
    TVarInstance& i = instances.AddInstance();
    i.StyleName.SetDefaultName(d.style);
    i.NamePostScript.SetDefaultName(d.ps);
    i.Include = d.include;
  }
  // The instances go first, so the style attributes can reuse the IDs created for them.
  instances.AddToName(table.NameList());
  TStyleAttributes style(&a.axes);
  AddValue(style.StatAxisValues, 1, a.wght, 100, u"Thin");
  AddValue(style.StatAxisValues, 1, a.wght, 900, u"Black");
  AddValue(style.StatAxisValues, 1, a.wdth, 100, u"Italic");
  style.AddToName(table.NameList());

  // No fallback name was set, so AddToName supplies Regular itself.
  EXPECT_EQ(style.ElidedFallbackNames.DefaultName(), u"Regular");
  // 65535 is the fvar mark for no name. It is needed because the other included instance has a
  // PostScript name, and the field exists for all instances or for none.
  EXPECT_EQ(instances[1].PostScriptNameID, 65535);
  EXPECT_EQ(instances[2].SubfamilyNameID, -1);  // not included: untouched
  TMemoryStream out;
  table.SaveToStream(out);
  const std::map<int, std::string> names = NamesByFontTools(out.Bytes());
  ASSERT_FALSE(names.empty()) << "python3 with fontTools did not answer";

  auto expectName = [&](int32_t aId, const std::string& aText, bool aFromFontSpecific) {
    SCOPED_TRACE(aText);
    // These names must take a font-specific ID from 256 up; a standard ID is accepted just where
    // the flag is false.
    if (aFromFontSpecific) {
      EXPECT_GE(aId, 256);
    }
    auto it = names.find(aId);
    // This leaves just the lambda, which is enough to keep the next line from using the end
    // iterator; the remaining names are still checked.
    ASSERT_NE(it, names.end());
    EXPECT_EQ(it->second, aText);
  };
  expectName(instances[0].SubfamilyNameID, "Thin", true);
  expectName(instances[0].PostScriptNameID, "Tiny-Thin", true);
  expectName(instances[1].SubfamilyNameID, "Bold", true);
  expectName(style.ElidedFallbackNameID, "Regular", true);
  expectName(style.StatAxisValues[0].valueNameID, "Thin", true);
  EXPECT_EQ(style.StatAxisValues[0].valueNameID, instances[0].SubfamilyNameID);  // the same strings share an ID
  expectName(style.StatAxisValues[1].valueNameID, "Black", true);
  expectName(style.StatAxisValues[2].valueNameID, "Italic", false);
  EXPECT_EQ(style.StatAxisValues[2].valueNameID, 2);  // any existing ID will do for STAT names
  EXPECT_EQ(names.count(instances[2].SubfamilyNameID), 0u);
}

// The script prints the STAT values of a generated font (lines with V) and, for each set of
// limits, the names the instancer kept (lines with K). The same values are then rebuilt here and
// reduced with SubSet, and the surviving names must agree.
TEST(VariableNaming, StatSubsetKeepsWhatTheInstancerKeeps) {
  const std::string script = vm::testing::SourcePath("fontengine/tests/fixtures/stat_subset_oracle.py").string();
  const std::string maker = vm::testing::SourcePath("service/tests/fixtures/make_variable_font.py").string();
  vm::testing::TestProcess p("/usr/bin/python3 " + vm::testing::ShellQuote(script) + " " +
                             vm::testing::ShellQuote(maker) + " " +
                             vm::testing::ShellQuote(vm::testing::TestRoot().string()));
  Axes a;
  TStatAxisValues original(&a.axes);
  std::map<std::string, std::set<std::string>> kept;
  std::string line;
  while (p.ReadLine(line)) {
    std::vector<std::string> f;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) f.push_back(field);
    // Fields are the mark, format, flags, name and pairs; a format 2 line has the two range bounds
    // as fields 5 and 6.
    if (f.size() >= 5 && f[0] == "V") {
      TStatAxisValue& v = original.AddStatAxisValue();
      v.format = static_cast<uint16_t>(std::stoi(f[1]));
      v.SetFlags(static_cast<uint16_t>(std::stoi(f[2])));
      v.ValueNames.SetDefaultName(Utf8ToUtf16(f[3]));
      std::istringstream pairs(f[4]);
      std::string pair;
      while (std::getline(pairs, pair, ',')) {
        const std::string tag = pair.substr(0, pair.find('='));
        // The font has just two axes, so a tag other than wght is taken as wdth. A pair reads like
        // wght=400.
        v.AddAxisValue(tag == "wght" ? a.wght : a.wdth, std::stod(pair.substr(pair.find('=') + 1)));
      }
      if (v.format == 2) {
        v.rangeMinValue.SetValue(std::stod(f[5]));
        v.rangeMaxValue.SetValue(std::stod(f[6]));
      }
    } else if (f.size() == 3 && f[0] == "K") {
      kept[f[1]].insert(f[2]);
    }
  }
  ASSERT_EQ(original.Count(), 7) << "python3 with fontTools did not answer";
  // The same limits as the oracle script; the full ranges are wght 100..900, wdth 75..125.
  const std::map<std::string, std::pair<TVarCoordinates, TVarCoordinates>> limits = {
      {"narrow", {Coords({100, 75}), Coords({700, 125})}},
      {"heavy", {Coords({400, 100}), Coords({900, 100})}},
      {"condensed", {Coords({100, 75}), Coords({900, 100})}},
  };
  // A set of limits without any K line would be missing here, so a partial answer of the script
  // does not pass.
  ASSERT_EQ(kept.size(), limits.size());
  for (const auto& [name, range] : limits) {
    SCOPED_TRACE(name);
    TStatAxisValues subset(&a.axes);
    // SubSet removes and clips in place, so each set of limits starts from a new copy of all seven
    // values.
    subset.Assign(original);
    subset.SubSet(range.first, range.second);
    std::set<std::string> ours;
    // Names are compared as sets, so the order of the values does not matter.
    for (int32_t i = 0; i < subset.Count(); ++i) ours.insert(Utf16ToUtf8(subset[i].ValueNames.DefaultName()));
    EXPECT_EQ(ours, kept[name]);
  }
}

}  // namespace
}  // namespace vm::fe
