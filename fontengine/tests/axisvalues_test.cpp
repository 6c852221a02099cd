// The style attributes' axis value records: taken from the named instances' style names (small
// sets of instances, and Debian's Inter against its own STAT table as fontTools reads it), the
// built-in records of the registered axes, master names from the records, and the OS/2 classes
// of an instance.
#include <gtest/gtest.h>

#include <sstream>

#include "common/utils/readerwriter.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/importdump.h"
#include "fontengine/tests/statoracle.h"

namespace vm::fe {
namespace {

using testing::Ascii;
using testing::Lines;
using testing::Words;

// These tests build small fonts in memory, run the container's generators on them and compare the
// outcome with expected text or numbers. AddAxes must come first, because coordinates and masters
// are laid out along the axes in use; AddInstance then places named instances on them. Records
// flattens the axis value records into one string each, in list order, so an expected list checks
// the order of the records as well as their content. The tables make a new font for each row, so
// nothing carries over from one row to the next.
struct TAxisSpec {
  std::string Tag;
  double Min, Default, Max;
  // An axis with false here is still declared and can still receive records, but it takes no
  // coordinate in masters or instances.
  bool Used = true;
  uint16_t Ordering = 0;
};

// Axes in the given order; the default master and every instance get a coordinate per used axis.
void AddAxes(TFontContainer& aFont, const std::vector<TAxisSpec>& aAxes) {
  for (const TAxisSpec& s : aAxes) {
    TVariationAxis& a = aFont.VariationAxes().AddAxis(s.Tag, s.Used);
    a.minValue = s.Min, a.defaultValue = s.Default, a.maxValue = s.Max, a.axisOrdering = s.Ordering;
  }
  aFont.VariationAxes().RebuildIds();
  // One master axis is added per used axis, after the ids are rebuilt; the default master's
  // coordinates are recalculated last so that they cover all of them.
  for (int32_t a = 0; a < aFont.VariationAxes().Used(); ++a) aFont.FontMasters().AddVariationAxis(-1);
  aFont.FontMasters().DefaultMaster()->RecalcCoordinates();
}

// Coordinates go in the order of the used axes, with nothing for an unused one: with wght in use
// and ital not, "Light Italic" gets just {300}. The returned reference points into the font's own
// list, so the caller can set further fields there but must not outlive the font.
TVarInstance& AddInstance(TFontContainer& aFont, const std::u16string& aName, std::vector<float> aCoordinates,
                          bool aInclude = true) {
  TVarInstance& inst = aFont.VarInstances().AddInstance();
  inst.StyleName.SetDefaultName(aName);
  inst.Include = aInclude;
  for (float c : aCoordinates) inst.Coordinates.Add(c);
  return inst;
}


std::string Number(double aValue) { return testing::DumpNumber(aValue); }

// "FORMAT FLAGS TAG=V[,TAG=V] LINKED|NAME" as the oracle prints STAT's values.
std::vector<std::string> Records(const TFontContainer& aFont) {
  std::vector<std::string> out;
  // The cast is there to call StyleAttributes() on a const font; the function only reads.
  const TStatAxisValues& values = const_cast<TFontContainer&>(aFont).StyleAttributes().StatAxisValues;
  for (int32_t i = 0; i < values.Count(); ++i) {
    const TStatAxisValue& v = values[i];
    std::string pairs;
    // A combination prints its pairs joined by commas, as in "wght=900,ital=7"; a record on one
    // axis has a single pair and no comma.
    for (int32_t p = 0; p < v.axisCombinations.Count(); ++p)
      pairs += (p ? "," : "") + v.axisCombinations[p].axis->AxisTag + "=" + Number(v.axisCombinations[p].value);
    // The third field depends on the format: 3 prints the linked value, 2 prints its range, and
    // the others print "-". An open end of a range prints as a word instead of its sentinel
    // number, so a last optical size reads "15..max".
    std::string linked = v.format == 3 ? Number(v.linkedValue) : "-";
    if (v.format == 2)
      linked = (v.rangeMinValue.IsMin() ? "min" : Number(v.rangeMinValue.ToDouble())) + ".." +
               (v.rangeMaxValue.IsMax() ? "max" : Number(v.rangeMaxValue.ToDouble()));
    out.push_back(std::to_string(v.format) + " " + std::to_string(v.Flags()) + " " + pairs + " " + linked + "|" +
                  Ascii(v.ValueNames.DefaultName()));
  }
  return out;
}

using TLines = std::vector<std::string>;

TEST(AxisValues, FromInstanceNames) {
  struct Case {
    const char* what;
    std::vector<TAxisSpec> axes;
    std::vector<std::pair<std::u16string, std::vector<float>>> instances;  // the first at the defaults
    TLines records;
  };
  // In the first row "Light" and "Light Italic" share the word Light at 300, which names the
  // weight; the Italic left over gives ital its records although that axis is not in use. In the
  // second row Condensed occurs at every weight, so it names none, and 400 falls back to Regular.
  // In the third row wdth is first in order, yet its records follow those of wght because it is
  // settled on the retry. The optical sizes meet halfway: (9 + 12) / 2 = 10.5 and (12 + 18) / 2 =
  // 15.
  const Case cases[] = {
      {"weights and an unused italic axis",
       {{"wght", 300, 400, 700, true, 0}, {"ital", 0, 0, 1, false, 1}},
       {{u"Regular", {400}}, {u"Light", {300}}, {u"Bold", {700}}, {u"Light Italic", {300}}, {u"Italic", {400}}, {u"Bold Italic", {700}}},
       {"1 0 wght=300 -|Light", "3 2 wght=400 700|Regular", "1 0 wght=700 -|Bold", "3 2 ital=0 1|Roman", "1 0 ital=1 -|Italic"}},
      {"a word every name ends with names no weight",
       {{"wght", 300, 400, 700}},
       {{u"Condensed", {400}}, {u"Light Condensed", {300}}, {u"Bold Condensed", {700}}},
       {"1 0 wght=300 -|Light", "3 2 wght=400 700|Regular", "1 0 wght=700 -|Bold"}},
      {"an axis without shared words is tried again after the others",
       {{"wdth", 75, 100, 100, true, 0}, {"wght", 300, 400, 700, true, 1}},
       {{u"Light", {100, 300}}, {u"Light Condensed", {75, 300}}, {u"Bold Condensed", {75, 700}}, {u"Bold", {100, 700}}},
       {"1 0 wght=300 -|Light", "1 0 wght=700 -|Bold", "1 0 wdth=75 -|Condensed", "1 2 wdth=100 -|Normal"}},
      {"an instance outside the axis adds no record",
       {{"wght", 300, 400, 700}},
       {{u"Regular", {400}}, {u"Bold", {700}}, {u"Heavy", {1000}}},
       {"3 0 wght=400 700|Regular", "1 0 wght=700 -|Bold"}},  // a label not elidable without the fallback name
      {"optical sizes give ranges to the midpoints",
       {{"opsz", 9, 12, 18}},
       {{u"Text", {12}}, {u"Caption", {9}}, {u"Display", {18}}},
       {"2 0 opsz=9 0..10.5|Caption", "2 0 opsz=12 10.5..15|Text", "2 0 opsz=18 15..max|Display"}},
      {"instances not included count for nothing",
       {{"wght", 300, 400, 700}},
       {{u"Regular", {400}}, {u"Bold", {700}}},
       {"3 0 wght=400 700|Regular", "1 0 wght=700 -|Bold"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFontContainer font;
    AddAxes(font, c.axes);
    for (const auto& [name, coordinates] : c.instances) AddInstance(font, name, coordinates);
    // The row's description is the switch here: it must go on starting with "instances not", or
    // the excluded Thin at 300 is no longer added and the row checks nothing beyond ordinary
    // weights.
    if (std::string(c.what).rfind("instances not", 0) == 0) AddInstance(font, u"Thin", {300}, false);
    font.GenerateAxisValuesFromInstances();
    EXPECT_EQ(Records(font), c.records);
  }
}

// The elided fallback name makes a weight label elidable only at 400.
TEST(AxisValues, TheElidedFallbackNameAtTheRegularWeight) {
  TFontContainer font;
  AddAxes(font, {{"wght", 100, 400, 900}});
  // The fallback name has to be set before the records are generated, since it decides whether the
  // label at 400 gets flag 2.
  font.StyleAttributes().ElidedFallbackNames.SetDefaultName(u"Book");
  AddInstance(font, u"Book", {400});
  AddInstance(font, u"Book Heavy", {900});
  // The instances are added as 400, 900, 100 while the records come out by rising value. Regular
  // is linked to 700 although no instance sits there; that the axis spans 700 is enough.
  AddInstance(font, u"Book Thin", {100});
  font.GenerateAxisValuesFromInstances();
  // Each name's words are its label; the regular one equals the elided fallback name.
  EXPECT_EQ(Records(font), (TLines{"1 0 wght=100 -|Book Thin", "3 2 wght=400 700|Book", "1 0 wght=900 -|Book Heavy"}));
}

// Inter's axes and named instances as fontTools reads them give the records of Inter's own STAT
// table. One record differs by design: the regular slant is elidable but not linked, since only
// the regular weight and the upright italic value are.
TEST(AxisValues, InterInstancesGiveInterStatTable) {
  for (const char* path : {"/usr/share/fonts/truetype/inter-vf/Inter.var.ttf", "/usr/share/fonts/truetype/inter-vf/InterDisplay.var.ttf"}) {
    SCOPED_TRACE(path);
    TFontContainer font;
    testing::AddOracleAxes(font, path);
    ASSERT_EQ(font.VariationAxes().Count(), 2);
    for (const std::string& l : testing::StatOracle("instances", path)) {
      // An oracle line has nine leading characters, the coordinates separated by spaces, a bar and
      // the style name. With the bar at index 16, the seven characters from index 9 hold the
      // coordinates.
      const size_t bar = l.find('|');
      std::vector<float> coordinates;
      for (const std::string& w : Words(l.substr(9, bar - 9))) coordinates.push_back(std::stof(w));
      AddInstance(font, vm::Utf8ToUtf16(l.substr(bar + 1)), coordinates);
    }
    // The fixed count stops the test here if the oracle gave too few instances, before the records
    // are compared.
    ASSERT_EQ(font.VarInstances().Count(), 18);
    font.GenerateAxisValuesFromInstances();
    TLines theirs;
    for (const std::string& l : testing::StatOracle("stat", path)) theirs.push_back(l.substr(6));
    // The record that differs is checked in its original form before it is replaced, so a change
    // in the installed font's table shows up here and is not covered by the replacement.
    ASSERT_EQ(theirs.back(), "3 2 slnt=0 -10|Regular");
    theirs.back() = "1 2 slnt=0 -|Regular";
    EXPECT_EQ(Records(font), theirs);
  }
}

TEST(AxisValues, BuiltInRecordsOfTheRegisteredAxes) {
  struct Case {
    const char* what;
    std::vector<TAxisSpec> axes;
    TLines records;
  };
  // The names depend on the axis range: from 100 the weight 300 is Light, but from 50 Thin moves
  // down to 50 and 300 becomes SemiLight. Regular is linked to 700 only where the axis reaches it.
  // The five axes declared from WONK to ital come out starting with ital, so the order of
  // declaration does not decide. Upright is linked to the axis minimum, -12, and is neither linked
  // nor elidable when the slant axis has no extent. With CRSV present, slant and cursive are named
  // together in format 4 records.
  const Case cases[] = {
      {"weights inside the axis",
       {{"wght", 100, 400, 700}},
       {"1 0 wght=100 -|Thin", "1 0 wght=200 -|ExtraLight", "1 0 wght=300 -|Light", "3 2 wght=400 700|Regular",
        "1 0 wght=500 -|Medium", "1 0 wght=600 -|SemiBold", "1 0 wght=700 -|Bold"}},
      {"weights from 50",
       {{"wght", 50, 400, 400}},
       {"1 0 wght=50 -|Thin", "1 0 wght=100 -|ExtraLight", "1 0 wght=200 -|Light", "1 0 wght=300 -|SemiLight",
        "1 2 wght=400 -|Regular"}},
      {"widths and an axis not in use",
       {{"wdth", 75, 100, 112.5}, {"wght", 100, 400, 900, false}},
       {"1 0 wdth=75 -|Condensed", "1 0 wdth=87.5 -|SemiCondensed", "1 2 wdth=100 -|Normal", "1 0 wdth=112.5 -|SemiExpanded"}},
      {"optical sizes",
       {{"opsz", 8, 12, 144}},
       {"1 0 opsz=8 -|8pt", "1 0 opsz=12 -|12pt", "1 0 opsz=18 -|18pt", "1 0 opsz=24 -|24pt", "1 0 opsz=36 -|36pt",
        "1 0 opsz=48 -|48pt", "1 0 opsz=72 -|72pt", "1 0 opsz=96 -|96pt"}},
      {"italic, casual, fill, mono, wonky",
       {{"WONK", 0, 0, 1}, {"MONO", 0, 0, 1}, {"FILL", 0, 0, 1}, {"CASL", 0, 0, 1}, {"ital", 0, 0, 1}},
       {"3 2 ital=0 1|Roman", "1 0 ital=1 -|Italic", "1 2 CASL=0 -|Linear", "1 0 CASL=1 -|Casual", "1 2 FILL=0 -|Normal",
        "1 0 FILL=1 -|Fill", "1 2 MONO=0 -|Proportional", "1 0 MONO=1 -|Mono", "1 2 WONK=0 -|Normal", "1 0 WONK=1 -|Wonky"}},
      {"slant both ways", {{"slnt", -12, 0, 5}}, {"1 0 slnt=-12 -|Slanted", "3 2 slnt=0 -12|Upright", "1 0 slnt=5 -|Backslanted"}},
      {"slant without a negative side", {{"slnt", 0, 0, 0}}, {"1 0 slnt=0 -|Upright"}},
      {"slant with cursive", {{"slnt", -15, 0, 0}, {"CRSV", 0, 0.5, 1}},
       {"4 2 slnt=0,CRSV=0.5 -|Upright", "4 0 slnt=-15,CRSV=1 -|Italic"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFontContainer font;
    AddAxes(font, c.axes);
    font.GenerateDefaultAxisValues();
    EXPECT_EQ(Records(font), c.records);
  }
}

TEST(AxisValues, AddingRecordsChecksTheAxis) {
  TFontContainer font;
  AddAxes(font, {{"wght", 100, 400, 900}, {"ital", 0, 0, 1, false}});
  TVariationAxis& w = font.VariationAxes()[0];
  TVariationAxis& ital = font.VariationAxes()[1];
  // 950 is above the axis maximum of 900, so the call returns null and adds nothing.
  EXPECT_EQ(font.AddAxisValue(w, 950, u"Heavy", false), nullptr);
  EXPECT_NE(font.AddAxisValue(ital, 5, u"Anything", false), nullptr);  // an unused axis takes any value
  // A linked value off the axis does not refuse the record: 400 is valid, so it is added without
  // the link, as format 1.
  TStatAxisValue* linked = font.AddAxisValueLinked(w, 400, 1000, u"Regular", true);
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(linked->format, 1);  // the linked value lies outside
  EXPECT_EQ(font.AddAxisValueRange(w, 0, 50, 0x7FFFFFFF, u"Low", false), nullptr);
  // One bad part refuses the whole combination: ital=1 would do, but 1000 is off the weight axis.
  // The next call succeeds with ital=7, because ital is not in use and is not checked against its
  // range.
  EXPECT_EQ(font.AddAxisValueCombi(w, 1000, ital, 1, u"Never", false), nullptr);
  TStatAxisValue* combi = font.AddAxisValueCombi(w, 900, ital, 7, u"Black Italic", false);
  ASSERT_NE(combi, nullptr);
  EXPECT_EQ(combi->format, 4);
  EXPECT_EQ(combi->axisCombinations.Count(), 2);
  // Three records in the order of the successful calls; the three refused calls left nothing
  // behind.
  EXPECT_EQ(Records(font), (TLines{"1 0 ital=5 -|Anything", "1 2 wght=400 -|Regular", "4 0 wght=900,ital=7 -|Black Italic"}));
}

TEST(AxisValues, MasterNames) {
  TFontContainer font;
  AddAxes(font, {{"wght", 100, 400, 900, true, 0}, {"wdth", 75, 100, 100, true, 1}, {"ital", 0, 0, 1, false, 2}});
  TFontMasters& masters = font.FontMasters();
  font.StyleAttributes().ElidedFallbackNames.SetDefaultName(u"Regular");
  TVariationAxis& w = font.VariationAxes()[0];
  TVariationAxis& wd = font.VariationAxes()[1];
  font.AddAxisValueLinked(w, 400, 700, u"Regular", true);
  font.AddAxisValue(w, 700, u"Bold", false);
  font.AddAxisValue(wd, 75, u"Condensed", false);
  font.AddAxisValue(wd, 100, u"Normal", true);
  AddInstance(font, u"Black Named", {900, 100});
  struct Case {
    std::vector<double> tuple;
    std::u16string before, after;
  };
  // The tuples are normalized over the two used axes. Weight 0.6 is 400 + 0.6 * (900 - 400) = 700,
  // weight -0.5 is 400 - 0.5 * (400 - 100) = 250, and width -1 is 75. A value with neither a
  // record nor a registered word is written as tag and number, hence "wght=250".
  const Case cases[] = {
      {{0, 0}, u"", u"Regular"},              // every part elided: the elided fallback name
      {{0.6, 0}, u"", u"Bold"},               // 700; wdth 100 elided
      {{0.6, -1}, u"", u"Bold Condensed"},
      {{1, 0}, u"", u"Black Named"},          // the instance there
      {{-1, 0}, u"", u"Thin"},                // no record covers 100: the registered word
      {{-0.5, -1}, u"", u"wght=250 Condensed"},
      {{0.2, 0}, u"Kept", u"Kept"},
      {{0.4, 0}, u"Kept", u"Kept (1)"},        // made unique
  };
  masters.DefaultMaster()->SetName(u"");
  // Row 0 belongs to the default master, which already exists, so adding starts at row 1. Masters
  // and rows are matched by index from here on.
  for (size_t i = 1; i < std::size(cases); ++i) masters.AddMaster(testing::Tuple(std::initializer_list<double>{cases[i].tuple[0], cases[i].tuple[1]}));
  for (int32_t m = 0; m < masters.Count(); ++m) masters[m].SetName(cases[static_cast<size_t>(m)].before);
  // Only empty names are filled in; a given name is kept, apart from the suffix that separates the
  // second "Kept" from the first. Each master also ends up with a color other than 0.
  font.ProcessFontMasters();
  for (int32_t m = 0; m < masters.Count(); ++m) {
    EXPECT_EQ(Ascii(masters[m].Name()), Ascii(cases[static_cast<size_t>(m)].after)) << m;
    EXPECT_NE(masters[m].Color, 0u);
  }
}

TEST(AxisValues, InstanceClassesFromTheCoordinates) {
  struct Case {
    float weight, width;
    uint8_t panoseFamily;
    int32_t weightClass, widthClass;
    uint8_t panoseWeight;
  };
  // Widths go to the nearest OS/2 class, and a tie goes to the lower one: 56.25 is halfway between
  // 50 and 62.5 and gives 1, while 118.76 is just past the middle of 112.5 and 125 and gives 7.
  // The PANOSE weight steps from 10 to 11 between 949 and 950.
  const Case cases[] = {
      {350.5f, 100, 2, 350, 5, 5},  // halves to even
      {351.5f, 56.25f, 3, 352, 1, 5},
      {949, 175.1f, 4, 949, 9, 10},
      {950, 118.76f, 2, 950, 7, 11},
      {100, 100, 5, 100, 5, 0},  // not a Latin PANOSE family: the PANOSE weight stays
  };
  for (const Case& c : cases) {
    TFontContainer font;
    AddAxes(font, {{"wght", 1, 400, 1000}, {"wdth", 50, 100, 200}});
    TVarInstance& inst = AddInstance(font, u"x", {c.weight, c.width});
    // The family must be set before the update, which reads it to decide whether to write the
    // PANOSE weight.
    inst.Panose.FamilyType = c.panoseFamily;
    font.UpdateAxisValues(inst);
    EXPECT_EQ(inst.WeightClass, c.weightClass) << c.weight;
    EXPECT_EQ(inst.WidthClass, c.widthClass) << c.width;
    EXPECT_EQ(inst.Panose.Weight, c.panoseWeight) << c.weight;
  }
}

}  // namespace
}  // namespace vm::fe
