#include "common/utils/strings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/utils/exceptions.h"
#include "platform/unicode.h"

namespace vm {

namespace {

// Widths and precisions above this are refused, so that a stray "%999999999d" cannot ask for
// gigabytes of padding.
constexpr int kMaxWidth = 1 << 16;

// One parsed specifier: "%" [index ":"] ["-"] [width] ["." precision] type.
struct Specifier {
  bool leftAlign = false;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  char type = 0;       // lower-case type letter
};

const char* KindName(FormatArg::Kind aKind) {
  switch (aKind) {
    case FormatArg::Kind::Integer: return "integer";
    case FormatArg::Kind::Int64: return "64-bit integer";
    case FormatArg::Kind::Float: return "floating point";
    case FormatArg::Kind::Char: return "character";
    case FormatArg::Kind::String: return "string";
    case FormatArg::Kind::Pointer: return "pointer";
    case FormatArg::Kind::Boolean: return "boolean";
    case FormatArg::Kind::Object: return "object";
  }
  return "unknown";
}

[[noreturn]] void Fail(std::string aMessage) { throw EConvertError(std::move(aMessage)); }

size_t CodePointCount(std::string_view aText) {
  size_t n = 0;
  for (unsigned char c : aText) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// The first aCount code points of aText.
std::string_view TruncateCodePoints(std::string_view aText, size_t aCount) {
  size_t seen = 0;
  for (size_t i = 0; i < aText.size(); ++i) {
    if ((static_cast<unsigned char>(aText[i]) & 0xC0) != 0x80) {
      if (seen == aCount) return aText.substr(0, i);
      ++seen;
    }
  }
  return aText;
}

std::string UnsignedDigits(uint64_t aValue, unsigned aBase) {
  static const char kDigits[] = "0123456789ABCDEF";
  char buf[32];
  int pos = 32;
  do {
    buf[--pos] = kDigits[aValue % aBase];
    aValue /= aBase;
  } while (aValue != 0);
  return std::string(buf + pos, buf + 32);
}

void PadDigits(std::string& aDigits, int aPrecision) {
  if (aPrecision > 0 && static_cast<int>(aDigits.size()) < aPrecision) {
    aDigits.insert(0, static_cast<size_t>(aPrecision) - aDigits.size(), '0');
  }
}

// The value as a decimal significand of 15 digits: value = 0.<digits> * 10^point. Working on 15
// digits (what a double holds reliably) makes 0.285 round to 0.29 and 2.5 to 3, as people expect.
struct Decimal {
  std::string digits;  // empty for zero
  int point = 0;
};

Decimal ToDecimal(double aValue) {
  Decimal d;
  if (aValue == 0) return d;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(aValue));
  // buf: "d.dddddddddddddde+XX"
  std::string s(buf);
  size_t e = s.find('e');
  d.digits = s.substr(0, 1) + s.substr(2, e - 2);
  d.point = std::atoi(s.c_str() + e + 1) + 1;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Rounds to aKeep significant digits, halves away from zero; aKeep <= 0 leaves a zero or a single
// carried digit.
void RoundDigits(Decimal& d, int aKeep) {
  if (d.digits.empty() || aKeep >= static_cast<int>(d.digits.size())) return;
  if (aKeep < 0) {
    d.digits.clear();
    d.point = 0;
    return;
  }
  bool up = d.digits[static_cast<size_t>(aKeep)] >= '5';
  d.digits.resize(static_cast<size_t>(aKeep));
  if (up) {
    int i = aKeep - 1;
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') {
      d.digits[static_cast<size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++d.digits[static_cast<size_t>(i)];
    } else {
      d.digits.insert(0, 1, '1');
      ++d.point;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.point = 0;
}

char DigitAt(const Decimal& d, int aIndex) {
  if (aIndex < 0 || aIndex >= static_cast<int>(d.digits.size())) return '0';
  return d.digits[static_cast<size_t>(aIndex)];
}

std::string GroupThousands(const std::string& aIntPart) {
  std::string out;
  size_t n = aIntPart.size();
  for (size_t i = 0; i < n; ++i) {
    out += aIntPart[i];
    size_t rest = n - i - 1;
    if (rest > 0 && rest % 3 == 0) out += ',';
  }
  return out;
}

std::string FixedText(double aValue, int aDecimals, bool aGroup) {
  Decimal d = ToDecimal(aValue);
  RoundDigits(d, d.point + aDecimals);
  std::string intPart;
  if (d.digits.empty() || d.point <= 0) {
    intPart = "0";
  } else {
    for (int i = 0; i < d.point; ++i) intPart += DigitAt(d, i);
  }
  if (aGroup) intPart = GroupThousands(intPart);
  std::string out = (aValue < 0 && !d.digits.empty()) ? "-" : "";
  out += intPart;
  if (aDecimals > 0) {
    out += '.';
    for (int i = 0; i < aDecimals; ++i) out += DigitAt(d, d.point + i);
  }
  return out;
}

std::string ExponentText(int aExponent) {
  std::string out = aExponent < 0 ? "E-" : "E+";
  std::string digits = std::to_string(std::abs(aExponent));
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return out + digits;
}

std::string ScientificText(double aValue, int aSignificant) {
  Decimal d = ToDecimal(aValue);
  RoundDigits(d, aSignificant);
  std::string out = (aValue < 0 && !d.digits.empty()) ? "-" : "";
  out += DigitAt(d, 0);
  if (aSignificant > 1) {
    out += '.';
    for (int i = 1; i < aSignificant; ++i) out += DigitAt(d, i);
  }
  return out + ExponentText(d.digits.empty() ? 0 : d.point - 1);
}

std::string GeneralText(double aValue, int aSignificant) {
  Decimal d = ToDecimal(aValue);
  RoundDigits(d, aSignificant);
  if (d.digits.empty()) return "0";
  std::string out = aValue < 0 ? "-" : "";
  int n = static_cast<int>(d.digits.size());
  if (d.point <= aSignificant && d.point >= -4) {
    if (d.point <= 0) {
      out += "0.";
      out.append(static_cast<size_t>(-d.point), '0');
      out += d.digits;
    } else {
      for (int i = 0; i < d.point; ++i) out += DigitAt(d, i);
      if (n > d.point) out += "." + d.digits.substr(static_cast<size_t>(d.point));
    }
    return out;
  }
  out += d.digits[0];
  if (n > 1) out += "." + d.digits.substr(1);
  return out + ExponentText(d.point - 1);
}

class Formatter {
 public:
  Formatter(std::string_view aFormat, FormatArgs aArgs) : fFormat(aFormat), fArgs(aArgs) {}

  std::string Run() {
    std::string out;
    size_t i = 0;
    while (i < fFormat.size()) {
      size_t pct = fFormat.find('%', i);
      if (pct == std::string_view::npos) {
        out.append(fFormat.substr(i));
        break;
      }
      out.append(fFormat.substr(i, pct - i));
      fSpecifierStart = pct;
      i = pct + 1;
      if (i < fFormat.size() && fFormat[i] == '%') {
        out += '%';
        ++i;
        continue;
      }
      i = ParseAndFormat(i, out);
    }
    return out;
  }

 private:
  std::string SpecifierText(size_t aEnd) const {
    return std::string(fFormat.substr(fSpecifierStart, aEnd - fSpecifierStart));
  }

  [[noreturn]] void Malformed(size_t aEnd) const {
    Fail("Invalid format specifier \"" + SpecifierText(aEnd) + "\" at position " + std::to_string(fSpecifierStart));
  }

  const FormatArg& NextArg(size_t aEnd) {
    if (fArgIndex >= fArgs.size()) {
      Fail("Missing argument " + std::to_string(fArgIndex) + " for format specifier \"" + SpecifierText(aEnd) +
           "\"");
    }
    return fArgs[fArgIndex++];
  }

  [[noreturn]] void Mismatch(const FormatArg& aArg, size_t aEnd) const {
    Fail("Argument " + std::to_string(fArgIndex - 1) + " (" + KindName(aArg.kind()) +
         ") does not fit format specifier \"" + SpecifierText(aEnd) + "\"");
  }

  // A number or "*" at aPos; returns -1 when there is neither.
  int ReadNumber(size_t& aPos) {
    if (aPos < fFormat.size() && fFormat[aPos] == '*') {
      ++aPos;
      const FormatArg& arg = NextArg(aPos);
      if (arg.kind() != FormatArg::Kind::Integer && arg.kind() != FormatArg::Kind::Int64) Mismatch(arg, aPos);
      int64_t v = arg.asInt();
      if (v > kMaxWidth || v < -kMaxWidth) Fail("Width or precision out of range in \"" + SpecifierText(aPos) + "\"");
      fStarValue = static_cast<int>(v);
      return fStarValue < 0 ? -2 : fStarValue;  // -2: a negative value from the list
    }
    if (aPos >= fFormat.size() || fFormat[aPos] < '0' || fFormat[aPos] > '9') return -1;
    int64_t v = 0;
    while (aPos < fFormat.size() && fFormat[aPos] >= '0' && fFormat[aPos] <= '9') {
      v = v * 10 + (fFormat[aPos] - '0');
      if (v > kMaxWidth) Fail("Width or precision out of range in \"" + SpecifierText(aPos + 1) + "\"");
      ++aPos;
    }
    return static_cast<int>(v);
  }

  size_t ParseAndFormat(size_t aPos, std::string& aOut) {
    Specifier sp;
    // An index and a width look alike until the ":" that only an index has.
    size_t save = aPos;
    int first = ReadNumber(aPos);
    if (first != -1 && aPos < fFormat.size() && fFormat[aPos] == ':') {
      if (first < 0) Malformed(aPos + 1);
      fArgIndex = static_cast<size_t>(first);
      ++aPos;
      first = -1;
    } else if (first != -1) {
      // Not an index: parse it again as the width (after an optional "-", which cannot be here).
      aPos = save;
      if (fFormat[aPos] == '*') --fArgIndex;  // the "*" argument is taken again as the width below
      first = -1;
    }
    if (aPos < fFormat.size() && fFormat[aPos] == '-') {
      sp.leftAlign = true;
      ++aPos;
    }
    int width = ReadNumber(aPos);
    if (width == -2) {
      sp.leftAlign = true;
      width = -fStarValue;
    }
    sp.width = width;
    if (aPos < fFormat.size() && fFormat[aPos] == '.') {
      ++aPos;
      int prec = ReadNumber(aPos);
      if (prec == -1) prec = 0;  // "." without digits: precision 0
      sp.precision = prec < 0 ? -1 : prec;
    }
    if (aPos >= fFormat.size()) Malformed(aPos);
    char t = fFormat[aPos];
    if (t >= 'A' && t <= 'Z') t = static_cast<char>(t - 'A' + 'a');
    ++aPos;
    switch (t) {
      case 'd': case 'u': case 'x': case 'e': case 'f': case 'g': case 'n': case 'm': case 'p': case 's':
        break;
      default:
        Malformed(aPos);
    }
    sp.type = t;
    const FormatArg& arg = NextArg(aPos);
    std::string text = Convert(sp, arg, aPos);
    if (sp.width > 0) {
      size_t len = CodePointCount(text);
      if (len < static_cast<size_t>(sp.width)) {
        std::string pad(static_cast<size_t>(sp.width) - len, ' ');
        text = sp.leftAlign ? text + pad : pad + text;
      }
    }
    aOut += text;
    return aPos;
  }

  std::string Convert(const Specifier& aSp, const FormatArg& aArg, size_t aEnd) {
    using K = FormatArg::Kind;
    const K kind = aArg.kind();
    const bool isInt = kind == K::Integer || kind == K::Int64 || kind == K::Boolean;
    switch (aSp.type) {
      case 'd': {
        if (!isInt) Mismatch(aArg, aEnd);
        int64_t v = aArg.asInt();
        uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        std::string digits = UnsignedDigits(mag, 10);
        PadDigits(digits, aSp.precision);
        return v < 0 ? "-" + digits : digits;
      }
      case 'u':
      case 'x': {
        if (!isInt) Mismatch(aArg, aEnd);
        uint64_t v = kind == K::Int64 ? static_cast<uint64_t>(aArg.asInt())
                                      : static_cast<uint32_t>(static_cast<int32_t>(aArg.asInt()));
        std::string digits = UnsignedDigits(v, aSp.type == 'u' ? 10 : 16);
        PadDigits(digits, aSp.precision);
        return digits;
      }
      case 'p': {
        if (kind != K::Pointer && kind != K::Object) Mismatch(aArg, aEnd);
        std::string digits = UnsignedDigits(reinterpret_cast<uintptr_t>(aArg.asPointer()), 16);
        PadDigits(digits, static_cast<int>(sizeof(void*) * 2));
        return digits;
      }
      case 's': {
        std::string text;
        if (kind == K::String) {
          text = std::string(aArg.asString());
        } else if (kind == K::Char) {
          platform::AppendUtf8(text, static_cast<char32_t>(aArg.asInt()));
        } else if (kind == K::Boolean) {
          text = aArg.asInt() ? "True" : "False";
        } else {
          Mismatch(aArg, aEnd);
        }
        if (aSp.precision >= 0) text = std::string(TruncateCodePoints(text, static_cast<size_t>(aSp.precision)));
        return text;
      }
      default:
        break;
    }
    // Floating-point specifiers.
    if (kind != K::Float) Mismatch(aArg, aEnd);
    double v = aArg.asFloat();
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    switch (aSp.type) {
      case 'f': return FixedText(v, aSp.precision < 0 ? 2 : aSp.precision, false);
      case 'n':
      case 'm': return FixedText(v, aSp.precision < 0 ? 2 : aSp.precision, true);
      case 'e': {
        int p = aSp.precision < 0 ? 15 : aSp.precision;
        return ScientificText(v, p < 1 ? 1 : p);
      }
      default: {  // 'g'
        int p = aSp.precision < 0 ? 15 : aSp.precision;
        if (p < 1) p = 1;
        if (p > 15) p = 15;
        return GeneralText(v, p);
      }
    }
  }

  std::string_view fFormat;
  FormatArgs fArgs;
  size_t fArgIndex = 0;
  size_t fSpecifierStart = 0;
  int fStarValue = 0;
};

}  // namespace

std::string Format(std::string_view aFormat, FormatArgs aArgs) { return Formatter(aFormat, aArgs).Run(); }

std::string SafeFormat(std::string_view aFormat, FormatArgs aArgs) {
  try {
    return Format(aFormat, aArgs);
  } catch (const EConvertError& e) {
    return "Format raised an EConvertError exception for " + std::string(aFormat) + " Message: " + e.Message();
  } catch (const Exception& e) {
    return "Format raised an Exception for " + std::string(aFormat) + " Message: " + e.Message();
  }
}

namespace {

unsigned char FoldAscii(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

}  // namespace

int CompareTextAscii(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int d = FoldAscii(a[i]) - FoldAscii(b[i]);
    if (d) return d;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

std::string TrimAscii(std::string_view aText) {
  size_t b = 0, e = aText.size();
  while (b < e && static_cast<unsigned char>(aText[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(aText[e - 1]) <= ' ') --e;
  return std::string(aText.substr(b, e - b));
}

std::string_view FirstCharacters(std::string_view aText, size_t aMax) { return TruncateCodePoints(aText, aMax); }

std::string LowerCaseAscii(std::string_view aText) {
  std::string result(aText);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

std::string UpperCaseAscii(std::string_view aText) {
  std::string result(aText);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

}  // namespace vm
