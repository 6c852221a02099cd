#pragma once
// The enumerations of the foundry detector and the names under which the database stores them
// (columns foundries_expressions.field and .operation, and the operation words of rule texts).
#include <optional>
#include <string>
#include <string_view>

namespace vm {

enum class TExpressionField : uint8_t { efCopyright, efFamily, efStyle, efFoundry };
enum class TExpressionOpCode : uint8_t { eoContains, eoStartsWith, eoIs, eoEndsWith };
enum class TRuleOpCode : uint8_t { roAnd, roOr, roXor };

// Names are matched exactly (letter case included); nullopt for any other text.
std::optional<TExpressionField> ExpressionFieldByName(std::string_view aName);
std::optional<TExpressionOpCode> ExpressionOpCodeByName(std::string_view aName);
std::optional<TRuleOpCode> RuleOpCodeByName(std::string_view aName);

std::string_view ExpressionFieldName(TExpressionField aField);
std::string_view ExpressionOpCodeName(TExpressionOpCode aOpCode);
std::string_view RuleOpCodeName(TRuleOpCode aOpCode);

}  // namespace vm
