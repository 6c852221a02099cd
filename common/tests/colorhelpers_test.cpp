// The colour helpers: byte access and order, brightness, shading, grey levels, luminance, distance
// and the resolution of system colour constants through the installed resolver.
#include "common/utils/colorhelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace vm {
namespace {

constexpr uint32_t Rgb(uint32_t aRed, uint32_t aGreen, uint32_t aBlue) { return aRed | aGreen << 8 | aBlue << 16; }

TEST(ColorHelpers, ShadingDarkensLightColoursAndLightensDarkOnes) {
  const struct {
    uint32_t color;
    uint8_t amount;
    uint32_t shaded;
  } cases[] = {
      {Rgb(255, 255, 255), 15, Rgb(240, 240, 240)},
      {Rgb(0, 0, 0), 15, Rgb(15, 15, 15)},
      {Rgb(20, 20, 20), 24, Rgb(44, 44, 44)},           // 24 is not below the grey level 20
      {Rgb(20, 20, 21), 20, Rgb(40, 40, 41)},           // grey level 20: 20 is not below it either
      {Rgb(20, 20, 23), 20, Rgb(0, 0, 3)},              // grey level 21: darker
      {Rgb(255, 255, 216), 15, Rgb(240, 240, 201)},
      {Rgb(255, 255, 216), 24, Rgb(231, 231, 192)},
      {Rgb(245, 245, 253), 15, Rgb(230, 230, 238)},
      {Rgb(250, 5, 250), 15, Rgb(235, 0, 235)},         // held at 0
      {0x7F000000u | Rgb(200, 200, 200), 15, 0x7F000000u | Rgb(185, 185, 185)},  // byte 3 kept
  };
  for (const auto& c : cases) EXPECT_EQ(ShadeColor(c.color, c.amount), c.shaded) << std::hex << c.color;
  EXPECT_EQ(ShadeColorLight(Rgb(255, 255, 255)), Rgb(240, 240, 240));
  EXPECT_EQ(LightenColor(Rgb(250, 0, 100), 10), Rgb(255, 10, 110));
  EXPECT_EQ(DarkenColor(0xAB000000u | Rgb(5, 100, 200), 10), 0xAB000000u | Rgb(0, 90, 190));
}

TEST(ColorHelpers, AdjustBrightnessHoldsEachByteWithinRangeAndKeepsByteThree) {
  EXPECT_EQ(AdjustBrightness(0x12000000u | Rgb(10, 128, 250), 10), 0x12000000u | Rgb(20, 138, 255));
  EXPECT_EQ(AdjustBrightness(Rgb(10, 128, 250), -20), Rgb(0, 108, 230));
  EXPECT_EQ(AdjustBrightness(Rgb(1, 2, 3), INT32_MAX), Rgb(255, 255, 255));
  EXPECT_EQ(AdjustBrightness(Rgb(1, 2, 3), INT32_MIN), 0u);
}

TEST(ColorHelpers, GreyLevelsOfTheThreeMethods) {
  const struct {
    uint32_t color;
    int32_t method, level;
  } cases[] = {
      {Rgb(10, 20, 31), 0, 20},   {Rgb(255, 255, 255), 0, 255},
      // Method 1 weighs red as luminance does (0.21) and blue lightly (0.07).
      {Rgb(255, 0, 0), 1, 54},    {Rgb(0, 0, 255), 1, 18},     {Rgb(0, 255, 0), 1, 181},
      {Rgb(255, 255, 255), 1, 252},
      // Exact halves go to the even integer: 3.5 -> 4, 10.5 -> 10 (0.07 * 150 in floating point is just above 10.5).
      {Rgb(0, 0, 50), 1, 4},      {Rgb(0, 0, 150), 1, 10},
      {Rgb(10, 200, 51), 2, 105}, {Rgb(0, 0, 0), 2, 0},
      {Rgb(200, 200, 200), 3, 0}, {Rgb(200, 200, 200), -1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(GetGrayLevel(c.color, c.method), c.level) << std::hex << c.color << " " << c.method;
  // Method 1 and luminance agree on which of pure red and pure blue is lighter.
  EXPECT_GT(GetGrayLevel(Rgb(255, 0, 0), 1), GetGrayLevel(Rgb(0, 0, 255), 1));
  EXPECT_GT(GetLuminance(Rgb(255, 0, 0)), GetLuminance(Rgb(0, 0, 255)));
}

TEST(ColorHelpers, LuminanceAndDistance) {
  EXPECT_EQ(GetLuminance(Rgb(255, 255, 255)), 255);
  EXPECT_EQ(GetLuminance(Rgb(255, 0, 0)), 60);
  EXPECT_EQ(GetLuminance(Rgb(0, 255, 0)), 173);
  EXPECT_EQ(GetLuminance(Rgb(0, 0, 255)), 20);
  EXPECT_NEAR(ColorDistance(Rgb(0, 0, 0), Rgb(255, 255, 255)), 441.67, 0.005);
  EXPECT_DOUBLE_EQ(ColorDistance(Rgb(0, 0, 0), Rgb(255, 255, 255)), 255 * std::sqrt(3.0));
  EXPECT_DOUBLE_EQ(ColorDistance(Rgb(12, 34, 56), Rgb(12, 34, 56)), 0.0);
  EXPECT_DOUBLE_EQ(ColorDistance(0xFF000000u | Rgb(1, 2, 3), Rgb(1, 2, 3)), 0.0);
}

TEST(ColorHelpers, ByteOrders) {
  EXPECT_EQ(GetRed(0x44332211u), 0x11);
  EXPECT_EQ(GetGreen(0x44332211u), 0x22);
  EXPECT_EQ(GetBlue(0x44332211u), 0x33);
  EXPECT_EQ(SwapRedBlue(0x44332211u), 0x00112233u);
  EXPECT_EQ(SwapRedBlue(SwapRedBlue(0x44332211u)), 0x00332211u);
  uint8_t rgb[3];
  ColorToRGBBytes(0x00AABBCCu, rgb);
  EXPECT_EQ((std::array<int, 3>{rgb[0], rgb[1], rgb[2]}), (std::array<int, 3>{0xAA, 0xBB, 0xCC}));
  uint8_t argb[4];
  ColorToARGBBytes(0x80AABBCCu, argb);
  EXPECT_EQ((std::array<int, 4>{argb[0], argb[1], argb[2], argb[3]}), (std::array<int, 4>{0xAA, 0xBB, 0xCC, 0x80}));
  uint8_t buffer[5] = {1, 2, 3, 4, 5};
  ZeroFill(buffer, 4);
  EXPECT_EQ((std::array<int, 5>{buffer[0], buffer[1], buffer[2], buffer[3], buffer[4]}), (std::array<int, 5>{0, 0, 0, 0, 5}));
  ZeroFill(nullptr, 0);
}

// A desktop whose window is pale yellow, its highlight dark blue; restored after the test.
uint32_t TestResolver(TSystemColor aColor) {
  switch (aColor) {
    case TSystemColor::scWindow: return 0xEE000000u | Rgb(255, 255, 216);  // byte 3 from the resolver is dropped
    case TSystemColor::scHighlight: return Rgb(0, 0, 128);
    default: return Rgb(1, 2, 3);
  }
}

TEST(ColorHelpers, SystemColoursResolveThroughTheInstalledResolver) {
  EXPECT_EQ(ResolveColor(SystemColor(TSystemColor::scWindow)), 0u) << "without a resolver: black";
  SetSystemColorResolver(&TestResolver);
  EXPECT_EQ(ResolveColor(SystemColor(TSystemColor::scWindow)), Rgb(255, 255, 216));
  EXPECT_EQ(ResolveColor(Rgb(9, 8, 7)), Rgb(9, 8, 7));
  EXPECT_EQ(ColorToAlphaColor(SystemColor(TSystemColor::scWindow)), 0xFFFFFFD8u);
  EXPECT_EQ(ColorToAlphaColorEx(SystemColor(TSystemColor::scHighlight), 0x40), 0x40000080u);
  EXPECT_EQ(ColorToAlphaColor(Rgb(0x11, 0x22, 0x33)), 0xFF112233u);
  EXPECT_EQ(GetLuminance(SystemColor(TSystemColor::scHighlight)), GetLuminance(Rgb(0, 0, 128)));
  // Grey levels read the bytes as they stand.
  EXPECT_EQ(GetGrayLevel(SystemColor(TSystemColor::scButtonFace), 2), 7);
  SetSystemColorResolver(nullptr);
}

}  // namespace
}  // namespace vm
