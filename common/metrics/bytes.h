#pragma once
// Byte counts as short text for reports, logs and system information.
//
// FormatByteSize and ByteSizeToText give the number and a unit prefix from one of three unit
// systems; the caller appends the unit itself ("B" makes "Gi" into "GiB"):
//   0: powers of 1000 with the prefixes k M G T P E
//   1: powers of 1024 with the prefixes Ki Mi Gi Ti Pi Ei
//   2: powers of 1024 with the prefixes K M G T P E
// BytesToText is the older form with fixed texts ("1 byte", "12 bytes", "3 KB", "5 MB", "2 GB").
// Texts are UTF-8 with "." as the decimal separator.
#include <cstdint>
#include <string>
#include <string_view>

namespace vm {

inline constexpr int kByteUnitSystems = 3;
inline constexpr int kByteUnitSteps = 7;

struct TByteUnitStep {
  std::string_view Prefix;
  uint64_t Factor;
};

// The unit-system table: kByteUnitSteps steps for each of the kByteUnitSystems systems (an
// empty prefix with factor 0 outside the table).
const TByteUnitStep& ByteUnitStep(int aSystem, int aStep);

// The count divided by the largest step's factor that fits, rounded to a whole number (halves to
// even), a blank and the prefix: 1500000 in system 0 gives "2 M", 512 gives "512 " (no prefix).
// Counts at or above the factor of step 6 (10^18 or 2^60), and unknown systems, give "".
std::string FormatByteSize(uint64_t aBytes, int aSystem);

// As FormatByteSize with the quotient written with aDigits decimals (no grouping): 15.87 * 2^30
// in system 1 with 2 digits gives "15.87 Gi". Below the first factor the count is a whole number.
std::string ByteSizeToText(uint64_t aBytes, int aSystem, int32_t aDigits);

// "1 byte", "N bytes" below 1024; then whole KB, MB or GB: a quotient within 1 % below the next
// whole number is rounded up to it, any other is rounded to nearest (halves away from zero).
std::string BytesToText(uint64_t aBytes);

}  // namespace vm
