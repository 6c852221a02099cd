/*
 * Evaluates a line of arithmetic to a rounded 32-bit integer by recursive descent. Process
 * prepares the text and reads the first token; Expression handles sums, Term products and Factor
 * single values, signs and brackets, each starting at the current token and leaving the one after
 * its part. Names, quoted texts and unknown functions are resolved by the callback, which gets the
 * function name and parameters the tokenizer stored. Errors in the text are collected in fFailed
 * rather than thrown, and Process looks at it last.
 */
#include "fontengine/container/expression.h"

#include <cmath>
#include <exception>
#include <limits>

#include "fontengine/core/fontdatatypes.h"
#include "fontengine/unicode/names.h"

namespace vm::fe {

namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsUnicodeLetter(char32_t aCodePoint) {
  if (aCodePoint < 0x80) return IsAsciiLetter(static_cast<char16_t>(aCodePoint));
  const TUnicodeMapping* m = UnicodeNames().GetUnicodeCodePointInfo(static_cast<int32_t>(aCodePoint));
  if (m == nullptr) return false;
  switch (m->GeneralCategory) {
    case gcUppercaseLetter: case gcLowercaseLetter: case gcTitlecaseLetter: case gcModifierLetter:
    case gcOtherLetter:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Positions count from 1. Outside the text the result is 0, which is what stops the scanning
// loops; a null character within the text therefore ends it as well.
char16_t TBasicExpression::CharAt(int32_t aPos) const {
  return aPos >= 1 && aPos <= static_cast<int32_t>(fInput.size()) ? fInput[static_cast<size_t>(aPos - 1)] : 0;
}

// One parameter: blanks, an optional opening quote, letters, "-", ".", "_" and digits (not first),
// the closing quote when one was opened, blanks. An empty parameter is not added.
void TBasicExpression::ReadParameter() {
  while (CharAt(fNextCharPos) == u' ') ++fNextCharPos;
  const bool quoted = CharAt(fNextCharPos) == u'"';
  if (quoted) ++fNextCharPos;
  std::u16string param;
  for (;;) {
    const char16_t c = CharAt(fNextCharPos);
    if (c == 0) break;
    // A minus may come first and a digit may follow it, so "-1" is a parameter while "1" is not.
    // For the same reason "a-b" is one name, but "a - b" is a subtraction.
    if (c == u'-' || c == u'.' || c == u'_' || (IsDigit(c) && !param.empty())) {
      param += c;
      ++fNextCharPos;
      continue;
    }
    char32_t cp = c;
    int32_t units = 1;
    const char16_t low = CharAt(fNextCharPos + 1);
    if (c >= 0xD800 && c < 0xDC00 && low >= 0xDC00 && low < 0xE000) {
      // For example D835 DC00 gives 0x10000 + 0xD400 + 0 = 0x1D400.
      cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (low - 0xDC00);
      units = 2;
    }
    if (!IsUnicodeLetter(cp)) break;
    param.append(fInput, static_cast<size_t>(fNextCharPos - 1), static_cast<size_t>(units));
    fNextCharPos += units;
  }
  if (!param.empty()) AddParam(std::move(param));
  if (quoted) {
    if (CharAt(fNextCharPos) == u'"')
      ++fNextCharPos;
    else
      fFailed = true;
  }
  while (CharAt(fNextCharPos) == u' ') ++fNextCharPos;
}

void TBasicExpression::ClearParams() {
  fCallbackParams.clear();
  fParamCount = 0;
}

void TBasicExpression::AddParam(std::u16string aParam) {
  fCallbackParams.push_back(std::move(aParam));
  fParamCount = static_cast<int32_t>(fCallbackParams.size());
}

// Starts behind the opening bracket and consumes the closing one. "f()" gives no parameters and
// "f(a,,b)" gives two, as empty ones are dropped.
void TBasicExpression::ReadParameterList() {
  for (;;) {
    ReadParameter();
    const char16_t c = CharAt(fNextCharPos);
    if (c == u')' || c == u',') ++fNextCharPos;
    if (c == u')') return;
    if (c != u',') {
      fFailed = true;
      return;
    }
  }
}

void TBasicExpression::ReadToken() {
  fTokenStart = fNextCharPos;
  const char16_t c = CharAt(fNextCharPos);
  if (c == 0) {
    fTokenType = etEOS;
  } else if (c == u' ') {
    while (CharAt(fNextCharPos) == u' ') ++fNextCharPos;
    fTokenType = etSpace;
  } else if (IsDigit(c)) {
    while (IsDigit(CharAt(fNextCharPos))) ++fNextCharPos;
    // The point needs a digit before it: "5." is a number, ".5" is not.
    if (CharAt(fNextCharPos) == u'.') {
      ++fNextCharPos;
      while (IsDigit(CharAt(fNextCharPos))) ++fNextCharPos;
    }
    fTokenType = etNumber;
  } else if (c == u'"') {
    fFunction.clear();
    ClearParams();
    ++fNextCharPos;
    const int32_t from = fNextCharPos;
    while (CharAt(fNextCharPos) != 0 && CharAt(fNextCharPos) != u'"') ++fNextCharPos;
    if (CharAt(fNextCharPos) == u'"') {
      // Quoted text is taken as it stands, even when empty, with an empty function name.
      AddParam(fInput.substr(static_cast<size_t>(from - 1), static_cast<size_t>(fNextCharPos - from)));
      ++fNextCharPos;
    } else {
      fFailed = true;
    }
    fTokenType = etCallback;
  } else if (IsAsciiLetter(c)) {
    fFunction.clear();
    ClearParams();
    fStateNextCharPos = fNextCharPos;
    fStateTokenLength = fTokenLength;
    while (IsAsciiLetter(CharAt(fNextCharPos))) ++fNextCharPos;
    if (CharAt(fNextCharPos) == u'(') {
      std::u16string name = fInput.substr(static_cast<size_t>(fStateNextCharPos - 1),
                                          static_cast<size_t>(fNextCharPos - fStateNextCharPos));
      ++fNextCharPos;
      while (CharAt(fNextCharPos) == u' ') ++fNextCharPos;
      // These tokens include the opening bracket, so Factor expects only the closing one. The
      // names are case-sensitive: "Min(" goes to the callback.
      if (name == u"min") {
        fTokenType = etMin;
      } else if (name == u"max") {
        fTokenType = etMax;
      } else if (name == u"abs") {
        fTokenType = etAbs;
      } else if (name == u"round") {
        fTokenType = etRound;
      } else {
        fFunction = std::move(name);
        // Parameters of callback functions are names, not expressions, so "f(1+2)" fails.
        ReadParameterList();
        fTokenType = etCallback;
      }
    } else {
      // Without a bracket the letters were only the start of a name. It is read again from its
      // first letter, because "x1" goes on with characters that the letter loop does not take.
      fNextCharPos = fStateNextCharPos;
      fTokenLength = fStateTokenLength;
      ReadParameter();
      fTokenType = etCallback;
    }
  } else {
    ++fNextCharPos;
    switch (c) {
      case u'(': fTokenType = etLeftParenthesis; break;
      case u')': fTokenType = etRightParenthesis; break;
      case u'*': fTokenType = etMultiply; break;
      case u'+': fTokenType = etPlus; break;
      case u',': fTokenType = etComma; break;
      case u'-': fTokenType = etMinus; break;
      case u'/': fTokenType = etDivide; break;
      default: fTokenType = etUnknown; break;
    }
  }
  fTokenLength = fNextCharPos - fTokenStart;
}

void TBasicExpression::NextToken() {
  do ReadToken();
  while (fTokenType == etSpace);
}

void TBasicExpression::Expect(TExpressionTokenType aType) {
  if (fTokenType != aType) fFailed = true;
  NextToken();
}

double TBasicExpression::Expression() {
  double value = Term();
  if (fFailed) return value;
  while (!fFailed && (fTokenType == etPlus || fTokenType == etMinus)) {
    const bool add = fTokenType == etPlus;
    NextToken();
    const double right = Term();
    // Folding from the left makes 10-4-3 equal 3.
    value = add ? value + right : value - right;
  }
  return value;
}

double TBasicExpression::Term() {
  double value = Factor();
  while (fTokenType == etMultiply || fTokenType == etDivide) {
    const bool multiply = fTokenType == etMultiply;
    NextToken();
    const double right = Factor();
    if (multiply)
      value *= right;
    else if (right == 0)
      fFailed = true;
    else
      value /= right;
  }
  return value;
}

double TBasicExpression::Factor() {
  if (fDepth >= kMaxDepth) {
    fFailed = true;
    fTokenType = etEOS;  // stop reading: nothing deeper is evaluated
    fNextCharPos = static_cast<int32_t>(fInput.size()) + 1;
    return 0;
  }
  struct Nest {
    int32_t& depth;
    explicit Nest(int32_t& d) : depth(d) { ++depth; }
    // Runs on each return and also when the callback throws, so the depth stays balanced.
    ~Nest() { --depth; }
  } nest(fDepth);

  switch (fTokenType) {
    case etNumber: {
      const double v = StrToFloatDot(std::u16string_view(fInput).substr(static_cast<size_t>(fTokenStart - 1),
                                                                        static_cast<size_t>(fTokenLength)));
      NextToken();
      return v;
    }
    case etCallback: {
      if (!fCallback) {
        fFailed = true;
        NextToken();
        return 0;
      }
      bool valid = false;
      double value = 0;
      // Called before NextToken, because reading another name would overwrite fFunction and
      // fCallbackParams.
      fCallback(*this, fDestination, fFunction, fCallbackParams, valid, value);
      NextToken();
      if (valid) return value;
      fFailed = true;
      return 0;
    }
    case etPlus:
      NextToken();
      return Factor();
    case etMinus:
      NextToken();
      // The sign takes just the next factor, so "2*-3" is -6 and "--5" is 5.
      return -Factor();
    case etMin:
    case etMax: {
      // Kept now, as NextToken replaces fTokenType.
      const bool isMin = fTokenType == etMin;
      NextToken();
      const double a = Expression();
      Expect(etComma);
      const double b = Expression();
      Expect(etRightParenthesis);
      return isMin ? (b < a ? b : a) : (b > a ? b : a);
    }
    case etAbs: {
      NextToken();
      const double v = Expression();
      Expect(etRightParenthesis);
      return std::fabs(v);
    }
    case etRound: {
      NextToken();
      const double v = static_cast<double>(RoundValue(Expression()));
      Expect(etRightParenthesis);
      return v;
    }
    case etLeftParenthesis: {
      NextToken();
      const double v = Expression();
      Expect(etRightParenthesis);
      return v;
    }
    default:
      fFailed = true;
      return 0;
  }
}

bool TBasicExpression::Process(std::u16string_view aInput) {
  std::u16string text(aInput);
  // "+=5" becomes "self()+5", so the callback must answer "self" without parameters. "-=2*3" takes
  // 6 off that value. The prefix has to be the very first character: with a blank before it the
  // input fails.
  if (text.starts_with(u"+="))
    text.replace(0, 2, u"self()+");
  else if (text.starts_with(u"-="))
    text.replace(0, 2, u"self()-");
  else if (text.starts_with(u"="))
    text.erase(0, 1);
  fFailed = false;
  fInput = std::move(text);
  fNextCharPos = 1;
  fTokenStart = 1;
  fTokenLength = 0;
  fDepth = 0;
  fStateNextCharPos = 1;
  fStateTokenLength = 0;
  fFunction.clear();
  ClearParams();
  try {
    NextToken();
    const double v = Expression();
    if (!std::isfinite(v) || v >= 2147483647.5 || v < -2147483648.5) {
      fFailed = true;
      fValue = 0;
    } else {
      // Also stored when fFailed is already set, so the value counts only if Process returns true.
      fValue = static_cast<int32_t>(RoundValue(v));
    }
  } catch (const std::exception&) {
    fFailed = true;
  }
  // Text left over after a complete expression, as in "2 3", is refused here. Empty input has
  // already failed in Factor.
  return !fFailed && fTokenType == etEOS;
}

}  // namespace vm::fe
