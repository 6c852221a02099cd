#pragma once
// The classic format language of messages, traces and report lines, and SafeFormat, which never
// raises for a bad format or argument list.
//
// Specifiers: %d %u %x %s %f %e %g %n %m %p, with an optional argument index ("%0:s"), "-" for
// left alignment, a width, and a precision after "." ("%.8x", "%.2f"); "*" takes a width or a
// precision from the argument list ("%*.*f"); "%%" is a percent sign.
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

}  // namespace vm
