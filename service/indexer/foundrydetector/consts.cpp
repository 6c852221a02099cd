/*
 * Translates the expression fields, expression operations and rule operations between enum values
 * and their text names. Each enum has one table that serves both directions, so a name and its
 * value cannot drift apart. The public functions just pick the table; two templates search it from
 * the front.
 */
#include "service/indexer/foundrydetector/consts.h"

#include <array>
#include <utility>

namespace vm {
namespace {

// The array size must match the rows: a size too large compiles, but adds rows with an empty name
// that ByName would find for empty text.
constexpr std::array<std::pair<TExpressionField, std::string_view>, 4> kFields{{
    {TExpressionField::efCopyright, "copyright"},
    {TExpressionField::efFamily, "family"},
    {TExpressionField::efStyle, "style"},
    {TExpressionField::efFoundry, "foundry"},
}};
constexpr std::array<std::pair<TExpressionOpCode, std::string_view>, 4> kOperations{{
    {TExpressionOpCode::eoContains, "contains"},
    {TExpressionOpCode::eoStartsWith, "starts"},
    {TExpressionOpCode::eoIs, "is"},
    {TExpressionOpCode::eoEndsWith, "ends"},
}};
constexpr std::array<std::pair<TRuleOpCode, std::string_view>, 3> kRuleOperations{{
    {TRuleOpCode::roAnd, "AND"},
    {TRuleOpCode::roOr, "OR"},
    {TRuleOpCode::roXor, "XOR"},
}};

// The match is exact, case included: "AND" gives roAnd, while "and" gives nullopt.
template <class E, size_t N>
std::optional<E> ByName(const std::array<std::pair<E, std::string_view>, N>& aTable, std::string_view aName) {
  for (const auto& [value, name] : aTable) {
    if (name == aName) return value;
  }
  return std::nullopt;
}

template <class E, size_t N>
std::string_view NameOf(const std::array<std::pair<E, std::string_view>, N>& aTable, E aValue) {
  for (const auto& [value, name] : aTable) {
    if (value == aValue) return name;
  }
  // Stands for a value without a row; ByName does not turn it back into a value.
  return "?";
}

}  // namespace

std::optional<TExpressionField> ExpressionFieldByName(std::string_view aName) { return ByName(kFields, aName); }
std::optional<TExpressionOpCode> ExpressionOpCodeByName(std::string_view aName) { return ByName(kOperations, aName); }
std::optional<TRuleOpCode> RuleOpCodeByName(std::string_view aName) { return ByName(kRuleOperations, aName); }

std::string_view ExpressionFieldName(TExpressionField aField) { return NameOf(kFields, aField); }
std::string_view ExpressionOpCodeName(TExpressionOpCode aOpCode) { return NameOf(kOperations, aOpCode); }
std::string_view RuleOpCodeName(TRuleOpCode aOpCode) { return NameOf(kRuleOperations, aOpCode); }

}  // namespace vm
