#pragma once
// Compiles the text of a foundry rule into a TRule over an expression list.
//
// A rule text is an expression id, or two operands joined by one of AND, OR, XOR, where an
// operand is an expression id or a bracketed rule; spaces are ignored. Each bracket level holds
// at most one operation ("(1 AND 2) AND 3", never "1 AND 2 AND 3"); a level with a single operand
// behaves as that operand. Positions in messages count characters from 1.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/exceptions.h"
#include "service/indexer/foundrydetector/rules.h"

namespace vm {

VM_EXCEPTION(ERuleCompilerException, Exception);

enum class TRuleCompilerStatus : uint8_t { csNeedLeft, csNeedOp, csNeedRight, csDone };

class TRuleCompiler : public TObjectEx {
  VM_CLASS(TRuleCompiler, ERuleCompilerException)

  explicit TRuleCompiler(const TExpressionList& aExpressions) : fExpressions(aExpressions) {}

  // A new rule for aExpression (UTF-8). Raises ERuleCompilerException with the compiler's
  // "Rule compiler error: ..." texts, or "Rule exception: %s" around an error of the rule objects.
  std::unique_ptr<TRule> Compile(std::string_view aExpression);

 private:
  char16_t Char() const { return fData[fPos - 1]; }
  TExpression* ReadExpression();
  std::string ReadOperation();
  TRuleCompilerStatus Pop();

  const TExpressionList& fExpressions;  // not owned
  uint32_t fSize = 0;
  std::u16string fData;
  uint32_t fPos = 0;
  std::vector<TRuleCompilerStatus> fStates;
};

}  // namespace vm
