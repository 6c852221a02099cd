// Metric expressions: the language's numbers, operators and built-ins, what the owner's callback is
// handed for names and functions, and the texts that must fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fontengine/container/expression.h"
#include "fontengine/core/fontdatatypes.h"

using namespace vm::fe;

namespace {

// Knows A = 100, B = 40, "é.sc" = 3, self() = 7 and lsb(X, Y) = 11; records every call as
// "function|param|param".
struct Recorder {
  std::vector<std::string> calls;
  TExpressionDestination seen = edAH;
  TBasicExpressionCallback Callback() {
    return [this](TBasicExpression&, TExpressionDestination aDestination, const std::u16string& aFunction,
                  const std::vector<std::u16string>& aParams, bool& aValid, double& aValue) {
      seen = aDestination;
      std::string call = ToUtf8(aFunction);
      for (const auto& p : aParams) call += "|" + ToUtf8(p);
      calls.push_back(call);
      aValid = true;
      if (aFunction.empty() && aParams.size() == 1 && aParams[0] == u"A") aValue = 100;
      else if (aFunction.empty() && aParams.size() == 1 && aParams[0] == u"B") aValue = 40;
      else if (aFunction.empty() && aParams.size() == 1 && aParams[0] == u"\u00e9.sc") aValue = 3;
      else if (aFunction == u"self" && aParams.empty()) aValue = 7;
      else if (aFunction == u"lsb" && aParams.size() == 2) aValue = 11;
      else aValid = false;
    };
  }
};

struct Case {
  const char* text;
  bool valid;
  int32_t value;                    // checked only when valid
  std::vector<std::string> calls;   // the callback's calls, in order
};

TEST(BasicExpression, EvaluatesAndHandsNamesToTheCallback) {
  const std::vector<Case> cases = {
      {"10", true, 10, {}},
      {"=10", true, 10, {}},
      {"2.5", true, 2, {}},  // ties to even
      {"3.5", true, 4, {}},
      {"7/2", true, 4, {}},
      {"  1 + 2 * 3 ", true, 7, {}},
      {"+=5", true, 12, {"self"}},
      {"-=5", true, 2, {"self"}},
      {"=A+10", true, 110, {"|A"}},
      {"A", true, 100, {"|A"}},
      {"\"A\"", true, 100, {"|A"}},
      {"lsb(A, Bold)", true, 11, {"lsb|A|Bold"}},
      {"lsb( \"A\" ,Bold )+1", true, 12, {"lsb|A|Bold"}},
      {"round(max(A, B)/3)", true, 33, {"|A", "|B"}},
      {"\u00e9.sc*2", false, 0, {}},  // a text may not start with a non-ASCII letter
      {"B+\"\u00e9.sc\"", true, 43, {"|B", "|\u00e9.sc"}},
      {"min(3,5)", true, 3, {}},
      {"max(3,5)", true, 5, {}},
      {"abs(-4)", true, 4, {}},
      {"round(2.5)", true, 2, {}},
      {"-(2+3)*2", true, -10, {}},
      {"--3", true, 3, {}},
      {"", false, 0, {}},
      {"1a", false, 0, {}},  // the number 1, then a name that is never evaluated
      {"a1", false, 0, {"|a1"}},  // the parameter a1, which the callback does not know
      {"A B", false, 0, {"|A"}},
      {"5/0", false, 0, {}},
      {"Min(1,2)", false, 0, {"Min"}},  // the callback's function Min, its parameters not names
      {"(1+2", false, 0, {}},
      {"min(1 2)", false, 0, {}},
      {"\"A", false, 0, {""}},  // the unclosed quote gives no parameter
      {"lsb(A", false, 0, {"lsb|A"}},
      {"lsb(A;B)", false, 0, {"lsb|A"}},
      {"3 % 2", false, 0, {}},
      {"3000000000", false, 0, {}},  // beyond the 32-bit result
  };
  for (const Case& c : cases) {
    Recorder r;
    TBasicExpression e(r.Callback(), edRSB);
    EXPECT_EQ(e.Process(FromUtf8(c.text)), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(e.Value(), c.value) << c.text;
    }
    EXPECT_EQ(r.calls, c.calls) << c.text;
    if (!r.calls.empty()) {
      EXPECT_EQ(r.seen, edRSB) << c.text;
    }
  }
}

TEST(BasicExpression, OneObjectStartsAfreshAndNeedsItsCallback) {
  Recorder r;
  TBasicExpression e(r.Callback(), edAW);
  EXPECT_FALSE(e.Process(u"(1+"));
  EXPECT_TRUE(e.Process(u"=B*2"));
  EXPECT_EQ(e.Value(), 80);
  EXPECT_FALSE(e.Process(u"Q"));  // the callback refuses an unknown name
  EXPECT_TRUE(e.Process(u"1"));
  EXPECT_EQ(e.Value(), 1);

  TBasicExpression bare(nullptr, edLSB);
  EXPECT_TRUE(bare.Process(u"4*(2+1)"));
  EXPECT_EQ(bare.Value(), 12);
  EXPECT_FALSE(bare.Process(u"A"));
}

TEST(BasicExpression, HostileNestingFailsWithoutExhaustingTheStack) {
  for (const char* unit : {"(", "-", "abs(", "min(1,"}) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += unit;
    text += "1";
    TBasicExpression e(nullptr, edLSB);
    EXPECT_FALSE(e.Process(FromUtf8(text))) << unit;
  }
  std::string deepButFine(TBasicExpression::kMaxDepth / 2, '(');
  deepButFine += "5" + std::string(TBasicExpression::kMaxDepth / 2, ')');
  TBasicExpression e(nullptr, edLSB);
  EXPECT_TRUE(e.Process(FromUtf8(deepButFine)));
  EXPECT_EQ(e.Value(), 5);
}

}  // namespace
