#include "common/utils/strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm {
namespace {

struct FormatCase {
  const char* format;
  std::vector<FormatArg> args;
  const char* expected;
};

std::string Fmt(const FormatCase& c) { return Format(c.format, FormatArgs(std::span<const FormatArg>(c.args))); }

TEST(Format, FormatsEverySpecifierAsTheClassicLanguageDoes) {
  const void* ptr = reinterpret_cast<const void*>(uintptr_t{0xABCDEF12});
  const std::string owned = "a";  // arguments are views: the string outlives the table
  const std::vector<FormatCase> cases = {
      {"plain text", {}, "plain text"},
      {"100%%", {}, "100%"},
      {"%d", {42}, "42"},
      {"%d", {-42}, "-42"},
      {"%d", {int64_t{-9000000000}}, "-9000000000"},
      {"%d", {std::numeric_limits<int32_t>::min()}, "-2147483648"},
      {"%d", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
      {"%5d|%-5d|", {42, 42}, "   42|42   |"},
      {"%.4d", {-7}, "-0007"},
      {"%6.3d", {7}, "   007"},
      {"%u", {-1}, "4294967295"},
      {"%u", {uint32_t{4000000000u}}, "4000000000"},
      {"%u", {uint64_t{18446744073709551615u}}, "18446744073709551615"},
      {"%x", {255}, "FF"},
      {"%.8x", {0xBEEF}, "0000BEEF"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%x", {int64_t{-1}}, "FFFFFFFFFFFFFFFF"},
      {"%p", {ptr}, "00000000ABCDEF12"},
      {"%s", {"text"}, "text"},
      {"[%8s][%-8s]", {"abc", "abc"}, "[     abc][abc     ]"},
      {"%.2s", {"abcdef"}, "ab"},
      {"[%4s]", {"\xC3\xA9t\xC3\xA9"}, "[ \xC3\xA9t\xC3\xA9]"},  // width counts characters
      {"%s", {'c'}, "c"},
      {"%s", {true}, "True"},
      {"%s %s", {owned, std::string_view("b")}, "a b"},
      {"%f", {3.14159}, "3.14"},
      {"%.0f", {2.5}, "3"},
      {"%.0f", {-2.5}, "-3"},
      {"%.2f", {0.285}, "0.29"},
      {"%.2f", {1.005}, "1.01"},
      {"%.2f", {-0.001}, "0.00"},
      {"%.3f", {0.0}, "0.000"},
      {"%.1f", {99.96}, "100.0"},
      {"%f", {1e20}, "100000000000000000000.00"},
      {"%e", {1234.5}, "1.23450000000000E+003"},
      {"%.3e", {-0.00012345}, "-1.23E-004"},
      {"%.1e", {0.0}, "0E+000"},
      {"%g", {0.5}, "0.5"},
      {"%g", {100.0}, "100"},
      {"%g", {1e20}, "1E+020"},
      {"%g", {0.00001}, "0.00001"},
      {"%g", {0.000001}, "1E-006"},
      {"%.3g", {1234.5}, "1.23E+003"},
      {"%n", {1234567.8}, "1,234,567.80"},
      {"%.0n", {999.5}, "1,000"},
      {"%n", {-1234.5}, "-1,234.50"},
      {"%m", {1234.5}, "1,234.50"},
      {"%.1m", {-0.75}, "-0.8"},
      {"%f", {std::numeric_limits<double>::infinity()}, "INF"},
      {"%f", {-std::numeric_limits<double>::infinity()}, "-INF"},
      {"%e", {std::numeric_limits<double>::quiet_NaN()}, "NAN"},
      {"%10.3f|", {3.14159}, "     3.142|"},
      {"%*d|", {6, 42}, "    42|"},
      {"%-*d|", {6, 42}, "42    |"},
      {"%*d|", {-6, 42}, "42    |"},
      {"%.*f", {1, 2.25}, "2.3"},
      {"%*.*f|", {8, 3, 2.0}, "   2.000|"},
      {"%1:s %0:s", {"a", "b"}, "b a"},
      {"%1:s %s %0:s %s", {"a", "b", "c"}, "b c a b"},
      {"%D %X %S", {1, 255, "s"}, "1 FF s"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(Fmt(c), c.expected) << "format: " << c.format;
  }
}

TEST(Format, RaisesConvertErrorForBadFormatsAndArguments) {
  const std::vector<FormatCase> cases = {
      {"%d", {"text"}, nullptr},        // string for an integer
      {"%d", {1.5}, nullptr},           // float for an integer
      {"%x", {'c'}, nullptr},           // character for hex
      {"%f", {1}, nullptr},             // integer for a float
      {"%s", {1}, nullptr},             // integer for a string
      {"%p", {1}, nullptr},             // integer for a pointer
      {"%s %s", {"only one"}, nullptr}, // missing argument
      {"%3:d", {1}, nullptr},           // index beyond the list
      {"%", {1}, nullptr},              // trailing percent
      {"%5", {1}, nullptr},             // no type
      {"%q", {1}, nullptr},             // unknown type
      {"%-:d", {1}, nullptr},           // "-" before an index
      {"%*d", {"x", 1}, nullptr},       // "*" from a non-integer
      {"%99999999d", {1}, nullptr},     // absurd width
      {"%.*f", {100000, 1.0}, nullptr}, // absurd precision from the list
  };
  for (const FormatCase& c : cases) {
    EXPECT_THROW(Fmt(c), EConvertError) << "format: " << c.format;
  }
}

TEST(SafeFormat, TurnsEveryBadFormatIntoTextNamingTheFormat) {
  const std::vector<FormatCase> cases = {
      {"%d", {"text"}, nullptr}, {"%f", {1}, nullptr},   {"%s", {2}, nullptr},
      {"%s %d", {"a"}, nullptr}, {"abc%", {}, nullptr},  {"%.*", {1}, nullptr},
      {"%5:s", {}, nullptr},     {"%z", {}, nullptr},    {"%*:s", {"x"}, nullptr},
  };
  for (const FormatCase& c : cases) {
    std::string result;
    ASSERT_NO_THROW(result = SafeFormat(c.format, FormatArgs(std::span<const FormatArg>(c.args))))
        << "format: " << c.format;
    const std::string prefix = std::string("Format raised an EConvertError exception for ") + c.format + " Message: ";
    EXPECT_EQ(result.substr(0, prefix.size()), prefix) << "format: " << c.format;
    EXPECT_GT(result.size(), prefix.size()) << "the routine's own message follows: " << c.format;
  }
  EXPECT_EQ(SafeFormat("%s: %d", {"count", 5}), "count: 5");
}

TEST(SafeFormat, ErrorOperationsUseTheSafeTextAndStillRaiseTheCallersClass) {
  TObjectEx object;
  try {
    object.RaiseError("SetPoolSize: %d of %d", {"bad"});
    FAIL() << "RaiseError returned";
  } catch (const EConvertError&) {
    FAIL() << "the conversion error replaced the caller's failure";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("Format raised an EConvertError exception for SetPoolSize: %d of %d Message: ", 0), 0u)
        << e.Message();
  }
}

TEST(AsciiCase, FoldsOnlyAsciiLettersAndOrdersByTheFoldedBytes) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view a, b;
    int sign;  // of CompareTextAscii(a, b)
  };
  const Case cases[] = {
      {"", "", 0},          {"Abc", "aBC", 0},   {"abc", "abd", -1},  {"ab", "ABC", -1},
      {"b", "A", 1},        {"_", "a", -1},      {"_", "Z", -1},      {"[", "a", -1},
      {"a\0b"sv, "A\0B"sv, 0},                   {"a\0b"sv, "a"sv, 1},
      {"caf\xC3\xA9", "CAF\xC3\xA9", 0},        {"\xC3\xA9", "\xC3\x89", 1},  // no folding beyond ASCII
  };
  for (const Case& c : cases) {
    const int r = CompareTextAscii(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    const int back = CompareTextAscii(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
    EXPECT_EQ(SameTextAscii(c.a, c.b), c.sign == 0) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(UpperCaseAscii("caf\xC3\xA9 aZ_9"), "CAF\xC3\xA9 AZ_9");
  EXPECT_EQ(LowerCaseAscii("CAF\xC3\x89 Az_9"), "caf\xC3\x89 az_9");
}

}  // namespace
}  // namespace vm
