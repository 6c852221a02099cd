// The variation-axis sliders on the offscreen platform: the slider factor and label of each range,
// typed values and moved sliders reported once with the design coordinates of every used axis, no
// report while the box is filled or from inside a report, and rows hidden and shown again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSlider>

#include "app/preview/variationaxis.h"
#include "app/tests/qtapp.h"
#include "fontengine/variations/variationbase.h"
#include "fontengine/variations/vartuples.h"

namespace vm::app {
namespace {

namespace vt = vm::testing;

TEST(VariationSliders, FactorsAndLabels) {
  const struct {
    double Min, Max;
    int32_t Factor;
  } factors[] = {{100, 900, 1}, {0, 1, 1000}, {-1, 1, 1000}, {0, 10, 100}, {-10, 0, 100}, {0, 255, 10}, {0, 256, 1},
                 {0, 0, 1000}, {0.5, 0.75, 1000}};
  for (const auto& f : factors) EXPECT_EQ(SliderFactor(f.Min, f.Max), f.Factor) << f.Min << ".." << f.Max;
  EXPECT_EQ(AxisLabel("Weight", 100, 900, 400), "Weight [100 - 900] (400)");
  EXPECT_EQ(AxisLabel("Width", 62.5, 100, 87.5), "Width [62.5 - 100] (87.5)");
  // A tiny negative default must print as "0", neither as "-0" nor in exponent form.
  EXPECT_EQ(AxisLabel("Slant", -10, 0, -0.0000001), "Slant [-10 - 0] (0)");
  // Six significant digits are kept, so the seventh rounds the sixth up.
  EXPECT_EQ(AxisNumberText(1.234567), "1.23457");
  EXPECT_EQ(AxisNumberText(-0.5), "-0.5");
}

class VariationBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object has to exist before the box is built, since Qt widgets cannot be
    // created without one.
    vt::TestApplication();
    Axis("wght", 100, 400, 900);
    Axis("wdth", 75, 100, 125);
    Axis("ital", 0, 0, 1);
    Axis("opsz", 8, 14, 144);
    fAxes.RebuildIds();
    fOwned = std::make_unique<TVariationBox>();
    fBoxPtr = fOwned.get();
    fBox().resize(300, 400);
    // The report is stored before the refill is tried, so fReports counts every call, even one
    // whose SetData is ignored.
    fBox().OnCoordinatesChanged = [this](TVariationBox*, const fe::TVarCoordinates& aCoordinates) {
      fReports.push_back(aCoordinates.Items());
      if (fRefill) fBox().SetData(Default(), &fAxes);  // ignored inside a report
    };
  }
  void Axis(const char* aTag, double aMin, double aDefault, double aMax) {
    fe::TVariationAxis& a = fAxes.AddAxis(aTag);
    a.minValue = aMin, a.defaultValue = aDefault, a.maxValue = aMax;
  }
  TVariationBox& fBox() { return *fBoxPtr; }
  // One default per axis in axis order, here 400, 100, 0, 14; the reports list their values in the
  // same order.
  fe::TVarCoordinates Default() const {
    fe::TVarCoordinates c;
    for (int32_t a = 0; a < fAxes.Count(); ++a) c.Add(static_cast<float>(fAxes[a].defaultValue));
    return c;
  }

  // Declared before fOwned and so destroyed after it: the box is handed the address of these axes.
  fe::TVariationAxes fAxes;
  std::unique_ptr<TVariationBox> fOwned;
  TVariationBox* fBoxPtr = nullptr;
  std::vector<std::vector<float>> fReports;
  bool fRefill = false;
};

TEST_F(VariationBoxTest, TypedValuesAndMovedSlidersAreReportedOnce) {
  fBox().SetData(Default(), &fAxes);
  EXPECT_TRUE(fReports.empty());  // filling reports nothing
  ASSERT_EQ(fBox().VisibleRows(), 4);
  // Each visible row adds 52 to the height.
  EXPECT_EQ(fBox().StackHeight(), 4 * 52);
  TVariationPanel& weight = *fBox().Row(0);
  EXPECT_EQ(weight.fLabel->text(), "wght [100 - 900] (400)");
  EXPECT_EQ(weight.fTrackbar->minimum(), 100);
  EXPECT_EQ(weight.fTrackbar->maximum(), 900);
  EXPECT_EQ(fBox().Row(2)->Factor(), 1000);
  EXPECT_EQ(fBox().Row(2)->fTrackbar->maximum(), 1000);

  weight.fEdit->setValue(350.5);  // typed: the slider goes to 350 (half to even), 350.5 reported
  EXPECT_EQ(weight.fTrackbar->value(), 350);
  ASSERT_EQ(fReports.size(), 1u);
  // The report carries the typed 350.5, not the slider's rounded 350; the three untouched axes
  // keep their defaults.
  EXPECT_EQ(fReports[0], (std::vector<float>{350.5f, 100, 0, 14}));
  EXPECT_EQ(fBox().Row(1)->Factor(), 10);
  // The range 75..125 has factor 10, so position 1100 means 1100 / 10 = 110.
  fBox().Row(1)->fTrackbar->setValue(1100);  // ten steps per unit
  ASSERT_EQ(fReports.size(), 2u);
  EXPECT_DOUBLE_EQ(fBox().Row(1)->fEdit->value(), 110);
  // Moving the second slider must not pull the first axis down to its slider's 350.
  EXPECT_EQ(fReports[1], (std::vector<float>{350.5f, 110, 0, 14}));
  fBox().Row(2)->fTrackbar->setValue(250);
  ASSERT_EQ(fReports.size(), 3u);
  // Third report, third axis: 250 / 1000 = 0.25.
  EXPECT_FLOAT_EQ(fReports[2][2], 0.25f);

  fRefill = true;  // SetData inside a report does nothing
  weight.fTrackbar->setValue(700);
  EXPECT_EQ(fReports.size(), 4u);
  // Had the refill from inside the report worked, the slider would be back at the default 400.
  EXPECT_EQ(weight.fTrackbar->value(), 700);
  EXPECT_DOUBLE_EQ(weight.fEdit->value(), 700);
}

TEST_F(VariationBoxTest, FewerAxesHideRowsAndHideDataCollapsesTheStack) {
  fBox().SetData(Default(), &fAxes);
  fe::TVariationAxes two;
  for (const char* tag : {"wght", "wdth"}) {
    fe::TVariationAxis& a = two.AddAxis(tag);
    a.minValue = 0, a.defaultValue = 0, a.maxValue = 10;
  }
  two.RebuildIds();
  fe::TVarCoordinates at;
  at.Add(2.5f);
  at.Add(10);
  fBox().SetData(at, &two);
  EXPECT_EQ(fBox().RowCount(), 4);  // rows are kept
  EXPECT_EQ(fBox().VisibleRows(), 2);
  EXPECT_EQ(fBox().StackHeight(), 2 * 52);
  // The first row served 100..900 with factor 1 before. Reused for 0..10 it must take the new
  // factor 100, which puts 2.5 at position 250.
  EXPECT_EQ(fBox().Row(0)->fTrackbar->value(), 250);
  EXPECT_EQ(fBox().Row(0)->Factor(), 100);
  fBox().HideData();
  EXPECT_EQ(fBox().VisibleRows(), 0);
  fBox().SetData(at, &two);
  EXPECT_EQ(fBox().VisibleRows(), 2);
  // Filling, refilling with fewer axes, hiding and showing again all stay silent.
  EXPECT_TRUE(fReports.empty());
}

}  // namespace
}  // namespace vm::app
