/*
 * Does byte-wise arithmetic on packed 32-bit colours. The functions that brighten or darken share
 * MapChannels, which clamps the three low bytes separately. Luminance and the alpha colour
 * conversions first pass through ResolveColor, which asks the resolver held in gResolver. The
 * other functions take the bytes as they stand, so callers resolve a system colour constant first
 * if its real shade matters.
 */
#include "common/utils/colorhelpers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace vm {

namespace {

std::atomic<TSystemColorResolver> gResolver{nullptr};

// Bytes 0, 1 and 2 each mapped by aMap; byte 3 kept.
template <class F>
uint32_t MapChannels(uint32_t aColor, F&& aMap) {
  uint32_t result = aColor & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const int32_t value = aMap(static_cast<int32_t>((aColor >> shift) & 0xFF));
    result |= static_cast<uint32_t>(std::clamp(value, 0, 255)) << shift;
  }
  return result;
}

}  // namespace

void SetSystemColorResolver(TSystemColorResolver aResolver) { gResolver.store(aResolver); }

void ZeroFill(void* aBuffer, size_t aCount) {
  // The test lets an empty buffer come with a null pointer, which memset does not permit even for
  // 0 bytes.
  if (aCount > 0) std::memset(aBuffer, 0, aCount);
}

uint32_t SwapRedBlue(uint32_t aColor) { return ((aColor & 0xFF) << 16) | (aColor & 0xFF00) | ((aColor >> 16) & 0xFF); }

void ColorToRGBBytes(uint32_t aColor, uint8_t aBytes[3]) {
  // GetBlue here simply means byte 2, which holds red in an alpha colour.
  aBytes[0] = GetBlue(aColor);
  aBytes[1] = GetGreen(aColor);
  aBytes[2] = GetRed(aColor);
}

void ColorToARGBBytes(uint32_t aColor, uint8_t aBytes[4]) {
  ColorToRGBBytes(aColor, aBytes);
  aBytes[3] = static_cast<uint8_t>(aColor >> 24);
}

uint32_t AdjustBrightness(uint32_t aColor, int32_t aDelta) {
  return MapChannels(aColor, [aDelta](int32_t aValue) {
    // Added in 64 bits, since aDelta may be any int32_t: 255 + 2147483647 would overflow 32.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{aValue} + aDelta, 0, 255));
  });
}

uint32_t ResolveColor(uint32_t aColor) {
  if (!IsSystemColor(aColor)) return aColor;
  // Loaded once, so the null test and the call use the same pointer.
  const TSystemColorResolver resolver = gResolver.load();
  // The mask keeps byte 3 clear, so the result is not taken for a system colour again.
  return resolver ? resolver(static_cast<TSystemColor>(aColor & 0xFF)) & 0x00FFFFFFu : 0;
}

uint32_t ColorToAlphaColorEx(uint32_t aColor, uint8_t aAlpha) {
  // SwapRedBlue clears the top byte, leaving room for alpha: 0x00102030 with alpha 0x80 gives
  // 0x80302010.
  return (uint32_t{aAlpha} << 24) | SwapRedBlue(ResolveColor(aColor));
}

uint32_t ColorToAlphaColor(uint32_t aColor) { return ColorToAlphaColorEx(aColor, 255); }

int32_t GetLuminance(uint32_t aColor) {
  const uint32_t c = ResolveColor(aColor);
  // The weights add up to 256, so white gives exactly 255.
  return static_cast<int32_t>((61 * GetRed(c) + 174 * GetGreen(c) + 21 * GetBlue(c)) >> 8);
}

int32_t GetGrayLevel(uint32_t aColor, int32_t aMethod) {
  const int32_t r = GetRed(aColor), g = GetGreen(aColor), b = GetBlue(aColor);
  switch (aMethod) {
    case 0: return (r + g + b) / 3;
    case 1: {
      // In hundredths, so that a half is exact and goes to the even integer.
      const int32_t hundredths = 21 * r + 71 * g + 7 * b;
      int32_t level = hundredths / 100;
      const int32_t rest = hundredths % 100;
      // Red 50 alone gives 1050 and stays 10; red 150 gives 3150 and goes from 31 to 32.
      if (rest > 50 || (rest == 50 && level % 2 != 0)) ++level;
      return level;
    }
    case 2: return (std::max({r, g, b}) + std::min({r, g, b})) >> 1;
    default: return 0;
  }
}

double ColorDistance(uint32_t aColor1, uint32_t aColor2) {
  double sum = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    // Converted before subtracting, because an unsigned difference would wrap when the second part
    // is larger.
    const double d = static_cast<double>((aColor1 >> shift) & 0xFF) - static_cast<double>((aColor2 >> shift) & 0xFF);
    sum += d * d;
  }
  return std::sqrt(sum);
}

uint32_t DarkenColor(uint32_t aColor, uint8_t aAmount) {
  return MapChannels(aColor, [aAmount](int32_t aValue) { return aValue - aAmount; });
}

uint32_t LightenColor(uint32_t aColor, uint8_t aAmount) {
  return MapChannels(aColor, [aAmount](int32_t aValue) { return aValue + aAmount; });
}

uint32_t ShadeColor(uint32_t aColor, uint8_t aAmount) {
  // An amount equal to the grey level lightens.
  return aAmount < GetGrayLevel(aColor, 0) ? DarkenColor(aColor, aAmount) : LightenColor(aColor, aAmount);
}

}  // namespace vm
