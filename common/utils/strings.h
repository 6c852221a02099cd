#pragma once
// The classic format language of messages, traces and report lines, and SafeFormat, which never
// raises for a bad format or argument list.
//
// Specifiers: %d %u %x %s %f %e %g %n %m %p, with an optional argument index ("%0:s"), "-" for
// left alignment, a width, and a precision after "." ("%.8x", "%.2f"); "*" takes a width or a
// precision from the argument list ("%*.*f"); "%%" is a percent sign.
//
// Details of this implementation (C locale throughout: "." decimal separator, "," thousands):
// - An index sets the position for the specifiers that follow: "%1:s %s" takes arguments 1 and 2.
// - %d takes integers (and booleans as 0/1); for %d, %u and %x the precision is the minimum number
//   of digits ("%.8x"). %u and %x show a 32-bit argument as 32-bit unsigned, a 64-bit one as 64-bit.
//   %x and %p use upper-case digits; %p always shows 2 * sizeof(void*) digits.
// - %s takes strings, characters and booleans ("True"/"False"); its precision is the maximum
//   number of characters. Widths count characters (code points), not bytes.
// - %f, %e, %g, %n and %m take floating-point values only. Values are first reduced to 15
//   significant digits and then rounded halves away from zero ("%.0f" of 2.5 is "3").
//   %f: fixed, 2 decimals by default. %e: "-d.dddE+ddd" with the precision as the number of
//   significant digits (15 by default) and at least three exponent digits. %g: the shorter of fixed
//   and scientific with at most the precision (15 by default) significant digits and no trailing
//   zeros. %n: fixed with thousands separators, 2 decimals by default ("1,234,567.80").
//   %m (money): no currency symbol, exactly like %n ("1,234.50", "-0.75").
//   Infinite values give "INF"/"-INF", not-a-number "NAN".
// - A width or precision above 65536 is a conversion error.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace vm {

class TObjectEx;

// One typed value of an argument list, as the format routine takes it.
class FormatArg {
 public:
  enum class Kind : uint8_t { Integer, Int64, Float, Char, String, Pointer, Boolean, Object };

  FormatArg(int32_t v) : fKind(Kind::Integer), fInt(v) {}
  FormatArg(uint32_t v) : fKind(Kind::Int64), fInt(static_cast<int64_t>(v)) {}
  FormatArg(int64_t v) : fKind(Kind::Int64), fInt(v) {}
  FormatArg(uint64_t v) : fKind(Kind::Int64), fInt(static_cast<int64_t>(v)) {}
  FormatArg(long long v) : fKind(Kind::Int64), fInt(static_cast<int64_t>(v)) {}
  FormatArg(unsigned long long v) : fKind(Kind::Int64), fInt(static_cast<int64_t>(v)) {}
  FormatArg(int16_t v) : FormatArg(static_cast<int32_t>(v)) {}
  FormatArg(uint16_t v) : FormatArg(static_cast<int32_t>(v)) {}
  FormatArg(uint8_t v) : FormatArg(static_cast<int32_t>(v)) {}
  FormatArg(double v) : fKind(Kind::Float), fFloat(v) {}
  FormatArg(float v) : fKind(Kind::Float), fFloat(v) {}
  FormatArg(char v) : fKind(Kind::Char), fInt(static_cast<unsigned char>(v)) {}
  FormatArg(char16_t v) : fKind(Kind::Char), fInt(v) {}
  FormatArg(bool v) : fKind(Kind::Boolean), fInt(v ? 1 : 0) {}
  FormatArg(const char* v) : fKind(Kind::String), fStr(v ? v : "") {}
  FormatArg(std::string_view v) : fKind(Kind::String), fStr(v) {}
  FormatArg(const std::string& v) : fKind(Kind::String), fStr(v) {}
  FormatArg(const void* v) : fKind(Kind::Pointer), fPtr(v) {}
  FormatArg(const TObjectEx* v) : fKind(Kind::Object), fPtr(v) {}

  Kind kind() const { return fKind; }
  int64_t asInt() const { return fInt; }
  double asFloat() const { return fFloat; }
  std::string_view asString() const { return fStr; }
  const void* asPointer() const { return fPtr; }

 private:
  Kind fKind;
  int64_t fInt = 0;
  double fFloat = 0;
  std::string_view fStr;  // a view: an argument list lives only for the call it is passed to
  const void* fPtr = nullptr;
};

// An argument list: a view on the values of the call ({1, "a", 2.5}); never stored.
class FormatArgs {
 public:
  FormatArgs() = default;
  FormatArgs(std::initializer_list<FormatArg> aList) : fItems(aList.begin(), aList.size()) {}
  FormatArgs(std::span<const FormatArg> aItems) : fItems(aItems) {}
  std::span<const FormatArg> items() const { return fItems; }
  size_t size() const { return fItems.size(); }
  const FormatArg& operator[](size_t i) const { return fItems[i]; }

 private:
  std::span<const FormatArg> fItems;
};

// Formats aFormat with aArgs; raises EConvertError for a value that does not fit its specifier, a
// missing argument or a malformed specifier.
std::string Format(std::string_view aFormat, FormatArgs aArgs);

// Format that never raises: a conversion error gives
// "Format raised an EConvertError exception for " + aFormat + " Message: " + the error's message.
std::string SafeFormat(std::string_view aFormat, FormatArgs aArgs);

// ASCII-only, locale-independent case handling for names, keys and identifiers: only 'A'..'Z' and
// 'a'..'z' are paired; every other byte, UTF-8 sequences included, stands for itself.
//
// CompareTextAscii orders byte by byte after folding ASCII upper case to lower case (so "_", 0x5F,
// sorts before every letter, "Z" included), the shorter text first when one is a prefix of the
// other. The result is negative, zero or positive; only its sign counts.
int CompareTextAscii(std::string_view a, std::string_view b);
// Equal but for the case of ASCII letters.
bool SameTextAscii(std::string_view a, std::string_view b);
// Copies with the ASCII letters changed to lower / upper case.
std::string LowerCaseAscii(std::string_view aText);
std::string UpperCaseAscii(std::string_view aText);
// Copies without the blanks and control characters (bytes up to ' ') at either end.
std::string TrimAscii(std::string_view aText);
// The first aMax characters (code points) of UTF-8 text.
std::string_view FirstCharacters(std::string_view aText, size_t aMax);

}  // namespace vm
