#pragma once
// Colour helpers of the font engine and the application shell, without any UI framework.
//
// A colour is a 32-bit value. Byte 0 is bits 0-7, byte 1 bits 8-15, byte 2 bits 16-23, byte 3
// bits 24-31. A display colour has red in byte 0, green in byte 1 and blue in byte 2; one with byte
// 3 set is a system colour constant (kSystemColorFlag | TSystemColor) until ResolveColor turns it
// into the colour the desktop uses now. An alpha colour has alpha in byte 3, red in byte 2, green
// in byte 1 and blue in byte 0.
#include <cstddef>
#include <cstdint>

namespace vm {

inline constexpr uint32_t kSystemColorFlag = 0xFF000000u;

// The desktop's named colours, as the low byte of a system colour constant.
enum class TSystemColor : uint8_t {
  scScrollBar = 0,
  scBackground = 1,
  scActiveCaption = 2,
  scInactiveCaption = 3,
  scMenu = 4,
  scWindow = 5,
  scWindowFrame = 6,
  scMenuText = 7,
  scWindowText = 8,
  scCaptionText = 9,
  scHighlight = 13,
  scHighlightText = 14,
  scButtonFace = 15,
  scButtonShadow = 16,
  scGrayText = 17,
  scButtonText = 18,
  scButtonHighlight = 20,
  scDarkShadow3D = 21,
  scLight3D = 22,
  scInfoText = 23,
  scInfoBackground = 24,
  scHotLight = 26,
};

constexpr uint32_t SystemColor(TSystemColor aColor) { return kSystemColorFlag | static_cast<uint32_t>(aColor); }
constexpr bool IsSystemColor(uint32_t aColor) { return (aColor >> 24) != 0; }

// The desktop's answer for a system colour constant: the colour (byte 3 clear) in display order.
// The application installs one that reads its palette; without one a system colour resolves to
// black. Main thread (the resolver may read the UI's state).
using TSystemColorResolver = uint32_t (*)(TSystemColor aColor);
void SetSystemColorResolver(TSystemColorResolver aResolver);

// Sets aCount bytes of aBuffer to 0.
void ZeroFill(void* aBuffer, size_t aCount);

// Bytes 0, 1 and 2, unresolved.
constexpr uint8_t GetRed(uint32_t aColor) { return static_cast<uint8_t>(aColor); }
constexpr uint8_t GetGreen(uint32_t aColor) { return static_cast<uint8_t>(aColor >> 8); }
constexpr uint8_t GetBlue(uint32_t aColor) { return static_cast<uint8_t>(aColor >> 16); }

// Bits 0-7 and 16-23 exchanged, bits 8-15 kept, bits 24-31 cleared.
uint32_t SwapRedBlue(uint32_t aColor);
// aBytes[0] := byte 2, aBytes[1] := byte 1, aBytes[2] := byte 0: red, green, blue of a value in
// 0x00RRGGBB order.
void ColorToRGBBytes(uint32_t aColor, uint8_t aBytes[3]);
// As ColorToRGBBytes, then aBytes[3] := byte 3: red, green, blue, alpha of an alpha colour.
void ColorToARGBBytes(uint32_t aColor, uint8_t aBytes[4]);

// Bytes 0, 1 and 2 each moved by aDelta and held within 0..255; byte 3 kept.
uint32_t AdjustBrightness(uint32_t aColor, int32_t aDelta);
// A system colour constant as the desktop shows it now; any other value unchanged.
uint32_t ResolveColor(uint32_t aColor);
// The resolved colour as an alpha colour with aAlpha.
uint32_t ColorToAlphaColorEx(uint32_t aColor, uint8_t aAlpha);
uint32_t ColorToAlphaColor(uint32_t aColor);

// (61 red + 174 green + 21 blue) >> 8 of the resolved colour: 0..255.
int32_t GetLuminance(uint32_t aColor);
// The grey level of bytes 0-2, unresolved. Method 0: their mean (rounded down); method 1: 0.21 red
// + 0.71 green + 0.07 blue to the nearest integer, halves to the even one; method 2: (largest +
// smallest) >> 1; any other method: 0.
int32_t GetGrayLevel(uint32_t aColor, int32_t aMethod);

// The Euclidean distance of the three 8-bit parts (bits 0-7, 8-15, 16-23); bits 24-31 are ignored.
double ColorDistance(uint32_t aColor1, uint32_t aColor2);

// Bytes 0, 1 and 2 each lowered (raised) by aAmount, not below 0 (above 255); byte 3 kept.
uint32_t DarkenColor(uint32_t aColor, uint8_t aAmount);
uint32_t LightenColor(uint32_t aColor, uint8_t aAmount);
// Light colours get darker, dark ones lighter: DarkenColor while aAmount is below the colour's
// grey level (method 0), else LightenColor.
uint32_t ShadeColor(uint32_t aColor, uint8_t aAmount);
inline uint32_t ShadeColorLight(uint32_t aColor) { return ShadeColor(aColor, 15); }

}  // namespace vm
