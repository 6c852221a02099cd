#pragma once
// Colour helpers of the font engine and the application shell, without any UI framework: colours
// are 32-bit values (bits 0-7 red, 8-15 green, 16-23 blue, 24-31 alpha). Byte-order swap and the
// distance of two colours in red-green-blue space.
#include <cstdint>

namespace vm {

// Bits 0-7 and 16-23 exchanged, bits 8-15 kept, bits 24-31 cleared.
uint32_t SwapRedBlue(uint32_t aColor);

// The Euclidean distance of the three 8-bit parts (bits 0-7, 8-15, 16-23); bits 24-31 are ignored.
double ColorDistance(uint32_t aColor1, uint32_t aColor2);

}  // namespace vm
