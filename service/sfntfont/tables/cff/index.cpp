/*
 * Parses the two CFF building blocks and raises an error finding through Unreadable at the first
 * structure that does not fit. TCFFIndex::Read checks the count, the offset array and the extent
 * of the data once; OffsetAt and Object then rely on those checks and compute positions directly.
 * TCFFDict::Read gathers numbers until an operator byte arrives and files them under it, and
 * Integer looks them up later.
 */
#include "service/sfntfont/tables/cff/index.h"

#include <algorithm>
#include <cmath>

namespace vm {
namespace {

constexpr TIssueType itError = TIssueType::itError;

[[noreturn]] void Unreadable(TFontIntegrity& aIntegrity, std::string_view aName) {
  aIntegrity.AddIssue("Unable to read CFF %s!", {aName}, itError);
  throw EFontIntegrityException("Unable to read CFF");  // not reached: an error finding raises
}

// A DICT real: nibbles 0-9 digits, a point, b exponent, c negative exponent, e minus, f end.
bool ReadReal(TBigEndianReader& aDict, double& aValue) {
  double mantissa = 0, scale = 1;
  int64_t exponent = 0;
  bool negative = false, fraction = false, inExponent = false, negativeExponent = false;
  for (;;) {
    uint8_t byte = 0;
    if (!aDict.ReadU8(byte)) return false;
    // High nibble first. Bytes 3A 5C 2F read as 3, point, 5, negative exponent, 2, end: 3.5 *
    // 10^-2 = 0.035.
    for (const uint8_t nibble : {static_cast<uint8_t>(byte >> 4), static_cast<uint8_t>(byte & 0x0F)}) {
      if (nibble <= 9) {
        if (inExponent) {
          // The cap keeps a long run of exponent digits from overflowing; anything above 400 is
          // clamped below anyway.
          exponent = std::min<int64_t>(exponent * 10 + nibble, 100000);
        } else if (fraction) {
          scale /= 10;
          mantissa += nibble * scale;
        } else {
          mantissa = mantissa * 10 + nibble;
        }
      } else if (nibble == 0xA) {
        fraction = true;
      } else if (nibble == 0xB || nibble == 0xC) {
        inExponent = true;
        negativeExponent = nibble == 0xC;
      } else if (nibble == 0xE) {
        negative = true;
      } else if (nibble == 0xF) {
        const double e = static_cast<double>(negativeExponent ? -exponent : exponent);
        // With a zero mantissa, a huge exponent gives 0 times infinity, a NaN, which Integer turns
        // into -1.
        aValue = (negative ? -mantissa : mantissa) * std::pow(10.0, std::clamp(e, -400.0, 400.0));
        return true;
      }
    }
  }
}

}  // namespace

TCFFIndex TCFFIndex::Read(const TBigEndianReader& aTable, uint64_t aAt, bool aCFF2, std::string_view aName,
                          TFontIntegrity& aIntegrity) {
  TCFFIndex x;
  x.fTable = aTable;
  uint32_t count = 0;
  uint16_t count16 = 0;
  const uint32_t countSize = aCFF2 ? 4 : 2;
  if (aCFF2 ? !aTable.U32At(aAt, count) : !aTable.U16At(aAt, count16)) Unreadable(aIntegrity, aName);
  if (!aCFF2) count = count16;
  x.fCount = count;
  if (count == 0) {
    // An empty INDEX is its count alone, with no offSize byte or offsets after it.
    x.fEnd = aAt + countSize;
    return x;
  }
  if (!aTable.U8At(aAt + countSize, x.fOffSize) || x.fOffSize < 1 || x.fOffSize > 4) Unreadable(aIntegrity, aName);
  x.fOffsets = aAt + countSize + 1;
  // Widened before adding 1, since a CFF2 count of 0xFFFFFFFF would wrap to 0.
  const uint64_t arrayBytes = (uint64_t{count} + 1) * x.fOffSize;
  if (!aTable.Contains(x.fOffsets, arrayBytes)) Unreadable(aIntegrity, aName);
  // With aAt 0, a 16-bit count of 2 and offSize 1, the offsets fill bytes 3 to 5 and fData is 5,
  // so offset 1 means byte 6.
  x.fData = x.fOffsets + arrayBytes - 1;
  uint32_t previous = 0;
  // A 64-bit counter, because with the largest 32-bit count the <= test would never turn false.
  for (uint64_t i = 0; i <= count; ++i) {
    const uint32_t offset = x.OffsetAt(static_cast<uint32_t>(i));
    // Equal neighbours pass and make an empty object. Ascending from 1 also means the last offset
    // bounds every object and previous - 1 below cannot wrap.
    if ((i == 0 && offset != 1) || offset < previous) Unreadable(aIntegrity, aName);
    previous = offset;
  }
  if (!aTable.Contains(x.fData + 1, previous - 1)) Unreadable(aIntegrity, aName);
  x.fEnd = x.fData + previous;
  return x;
}

uint32_t TCFFIndex::OffsetAt(uint32_t aIndex) const {
  // Read found the whole offset array inside the table before asking for any of it.
  const uint8_t* p = fTable.Data() + fOffsets + uint64_t{aIndex} * fOffSize;
  switch (fOffSize) {
    case 1: return p[0];
    case 2: return uint32_t{p[0]} << 8 | p[1];
    case 3: return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    default: return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  }
}

// aIndex must be below Count, which is not checked here: the end comes from the offset at aIndex +
// 1.
TBigEndianReader TCFFIndex::Object(uint32_t aIndex) const {
  const uint32_t start = OffsetAt(aIndex);
  return fTable.ClampedSubReader(fData + start, OffsetAt(aIndex + 1) - start);
}

TCFFDict TCFFDict::Read(TBigEndianReader aDict, bool aCFF2, std::string_view aName, TFontIntegrity& aIntegrity) {
  const size_t maxOperands = aCFF2 ? 513 : 48;
  TCFFDict dict;
  std::vector<double> operands;
  while (aDict.Remaining() > 0) {
    uint8_t b0 = 0;
    aDict.ReadU8(b0);
    double value = 0;
    if (b0 <= 21 || (aCFF2 && b0 <= 24)) {
      uint32_t op = b0;
      if (b0 == 12) {
        uint8_t b1 = 0;
        if (!aDict.ReadU8(b1)) Unreadable(aIntegrity, aName);
        op = 1200 + b1;
      }
      // A repeated operator replaces its earlier operands; an operator without operands is still
      // recorded, so Has finds it.
      dict.fEntries[op] = std::move(operands);
      operands.clear();
      continue;
    }
    if (b0 == 28) {
      int16_t v = 0;
      if (!aDict.ReadS16(v)) Unreadable(aIntegrity, aName);
      value = v;
    } else if (b0 == 29) {
      int32_t v = 0;
      if (!aDict.ReadS32(v)) Unreadable(aIntegrity, aName);
      value = v;
    } else if (b0 == 30) {
      if (!ReadReal(aDict, value)) Unreadable(aIntegrity, aName);
    } else if (b0 >= 32 && b0 <= 246) {
      value = static_cast<int32_t>(b0) - 139;
    } else if (b0 >= 247 && b0 <= 254) {
      uint8_t b1 = 0;
      if (!aDict.ReadU8(b1)) Unreadable(aIntegrity, aName);
      // Bytes 248, 10 give 256 + 10 + 108 = 374, and 252, 10 give -374.
      value = b0 <= 250 ? (b0 - 247) * 256 + b1 + 108 : -(b0 - 251) * 256 - b1 - 108;
    } else {
      Unreadable(aIntegrity, aName);  // a reserved byte
    }
    if (operands.size() >= maxOperands) Unreadable(aIntegrity, aName);
    operands.push_back(value);
  }
  return dict;
}

// An unrepresentable value yields -1 whatever aDefault is; the range test comes before the cast,
// which would otherwise be undefined. Fractions are cut toward zero.
int64_t TCFFDict::Integer(uint32_t aOperator, size_t aIndex, int64_t aDefault) const {
  const auto it = fEntries.find(aOperator);
  if (it == fEntries.end() || aIndex >= it->second.size()) return aDefault;
  const double v = it->second[aIndex];
  if (!(v > -9.0e15 && v < 9.0e15)) return -1;  // no offset or size is that large; NaN too
  return static_cast<int64_t>(v);
}

}  // namespace vm
