#pragma once
// Metric expressions: a side bearing or advance given as a short formula (=A+10, +=5,
// round(max(A, B)/2)) instead of a number. The language knows numbers, + - * /, parentheses, unary
// signs and min, max, abs and round; every other name, with or without a parameter list, is handed
// to the owner's callback, which gives it a value. The result is a whole number (ties to even).
//
// Bad input never raises: Process answers false and Value must not be used. Nesting deeper than
// kMaxDepth and results outside the 32-bit range fail too, so that no text can exhaust the stack.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vm::fe {

// The metric being computed; the evaluator only passes it on to the callback.
enum TExpressionDestination : uint8_t { edLSB, edRSB, edAW, edTSB, edBSB, edAH };

enum TExpressionTokenType : uint8_t {
  etUnknown, etEOS, etSpace, etComma, etNumber, etCallback, etPlus, etMinus, etMultiply, etDivide,
  etMin, etMax, etAbs, etRound, etLeftParenthesis, etRightParenthesis
};

class TBasicExpression;

// Must always assign aValid; aValue is read only when aValid is true.
using TBasicExpressionCallback =
    std::function<void(TBasicExpression& aSender, TExpressionDestination aDestination, const std::u16string& aFunction,
                       const std::vector<std::u16string>& aParams, bool& aValid, double& aValue)>;

class TBasicExpression {
 public:
  static constexpr int32_t kMaxDepth = 200;

  TBasicExpression(TBasicExpressionCallback aCallback, TExpressionDestination aDestination)
      : fDestination(aDestination), fCallback(std::move(aCallback)) {}

  // True when the text was valid and consumed completely; Value then holds the result. Every call
  // starts afresh.
  bool Process(std::u16string_view aInput);
  int32_t Value() const { return fValue; }
  TExpressionDestination Destination() const { return fDestination; }

 private:
  char16_t CharAt(int32_t aPos) const;  // 1-based; 0 past the end
  void ReadToken();                      // one token, blanks included
  void NextToken();                      // the next token that is not blanks
  void ReadParameter();
  void ClearParams();
  void AddParam(std::u16string aParam);
  void ReadParameterList();
  double Expression();
  double Term();
  double Factor();
  void Expect(TExpressionTokenType aType);  // error when the token differs; skipped either way

  TExpressionDestination fDestination;
  TBasicExpressionCallback fCallback;
  std::u16string fInput;
  bool fFailed = false;
  int32_t fValue = 0;
  std::u16string fFunction;  // of the current callback token; empty for a bare name
  int32_t fParamCount = 0;   // the entries of fCallbackParams
  std::vector<std::u16string> fCallbackParams;
  TExpressionTokenType fTokenType = etUnknown;
  int32_t fNextCharPos = 1;  // 1-based
  int32_t fTokenStart = 1;
  int32_t fTokenLength = 0;
  // The scanner's position saved for one step of look-ahead (a name followed by "(" or not).
  int32_t fStateNextCharPos = 1;
  int32_t fStateTokenLength = 0;
  int32_t fDepth = 0;
};

}  // namespace vm::fe
