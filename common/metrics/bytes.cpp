#include "common/metrics/bytes.h"

#include <cmath>

#include "common/utils/strings.h"

namespace vm {

namespace {

constexpr uint64_t kP10(int n) {
  uint64_t v = 1;
  for (int i = 0; i < n; ++i) v *= 1000;
  return v;
}

constexpr TByteUnitStep kUnitTable[kByteUnitSystems][kByteUnitSteps] = {
    {{"", 1}, {"k", kP10(1)}, {"M", kP10(2)}, {"G", kP10(3)}, {"T", kP10(4)}, {"P", kP10(5)}, {"E", kP10(6)}},
    {{"", 1}, {"Ki", 1ull << 10}, {"Mi", 1ull << 20}, {"Gi", 1ull << 30}, {"Ti", 1ull << 40}, {"Pi", 1ull << 50},
     {"Ei", 1ull << 60}},
    {{"", 1}, {"K", 1ull << 10}, {"M", 1ull << 20}, {"G", 1ull << 30}, {"T", 1ull << 40}, {"P", 1ull << 50},
     {"E", 1ull << 60}},
};

// The step k (1..5) whose factor the count reaches but not the next one; 0 below the first
// factor; -1 at or above the last factor or for an unknown system.
int StepFor(uint64_t aBytes, int aSystem) {
  if (aSystem < 0 || aSystem >= kByteUnitSystems) return -1;
  const TByteUnitStep* row = kUnitTable[aSystem];
  if (aBytes < row[1].Factor) return 0;
  for (int k = 1; k <= 5; ++k) {
    if (aBytes < row[k + 1].Factor) return k;
  }
  return -1;
}

std::string ByteSizeText(uint64_t aBytes, int aSystem, int aDigits, bool aFixed) {
  int step = StepFor(aBytes, aSystem);
  if (step < 0) return {};
  if (step == 0) return std::to_string(aBytes) + " ";
  const TByteUnitStep& unit = kUnitTable[aSystem][step];
  double quotient = static_cast<double>(aBytes) / static_cast<double>(unit.Factor);
  std::string number;
  if (aFixed) {
    number = Format("%.*f", {aDigits, quotient});
  } else {
    number = std::to_string(static_cast<int64_t>(std::nearbyint(quotient)));  // halves to even
  }
  return number + " " + std::string(unit.Prefix);
}

}  // namespace

const TByteUnitStep& ByteUnitStep(int aSystem, int aStep) {
  static constexpr TByteUnitStep kNone{"", 0};
  if (aSystem < 0 || aSystem >= kByteUnitSystems || aStep < 0 || aStep >= kByteUnitSteps) return kNone;
  return kUnitTable[aSystem][aStep];
}

std::string FormatByteSize(uint64_t aBytes, int aSystem) { return ByteSizeText(aBytes, aSystem, 0, false); }

std::string ByteSizeToText(uint64_t aBytes, int aSystem, int32_t aDigits) {
  if (aDigits < 0) aDigits = 0;
  if (aDigits > 18) aDigits = 18;
  return ByteSizeText(aBytes, aSystem, aDigits, true);
}

std::string BytesToText(uint64_t aBytes) {
  if (aBytes < 1024) {
    return Format(aBytes == 1 ? "%d byte" : "%d bytes", {static_cast<int32_t>(aBytes)});
  }
  const char* format;
  double divisor;
  if (aBytes < (1ull << 20)) {
    format = "%.*f KB";
    divisor = 1024.0;
  } else if (aBytes < (1ull << 30)) {
    format = "%.*f MB";
    divisor = 1048576.0;
  } else {
    format = "%.*f GB";
    divisor = 1073741824.0;
  }
  double quotient = static_cast<double>(aBytes) / divisor;
  double ceiling = std::ceil(quotient);
  double value = (ceiling - quotient <= quotient * 0.01) ? ceiling : quotient;
  return Format(format, {0, value});
}

}  // namespace vm
