/*
 * Builds tests and formulas from database rows and evaluates them against one font's information.
 * The expressions have to be loaded first, because each rule text is compiled against their list
 * and the finished rules hold plain pointers into it; that list must outlive the rules and not be
 * cleared under them. Evaluating a rule walks its operands down to expressions, and each of these
 * fetches one field, converts it to characters and compares it with a pattern prepared when it was
 * compiled. Field and pattern go through the same conversion and folding, so they can be compared
 * directly.
 */
#include "service/indexer/foundrydetector/rules.h"

#include "platform/unicode.h"
#include "service/db.h"
#include "service/fontformats/formatinformation.h"
#include "service/indexer/foundrydetector/rules/compiler.h"

namespace vm {
namespace {

// Simple upper-case mapping of the scripts font names use most (Latin, Greek, Cyrillic); other
// characters are left as they are.
char32_t FoldChar(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  // 0xE9 becomes 0xC9. 0xF7 is the division sign, not a letter, and must not turn into the
  // multiplication sign at 0xD7.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  // The upper case of this letter lies outside Latin-1, so the fixed distance of 0x20 does not
  // work for it.
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs upper/lower as even/odd, except a run at 0x139..0x148 and 0x179..0x17E
    // where the upper case is odd.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  // Final sigma 0x3C2 folds to 0x3A3 just as the ordinary sigma 0x3C3 does, so both compare equal;
  // subtracting 0x20 would give the unassigned 0x3A2.
  if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? 0x3A3 : c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  // This run has its capitals 0x50 lower, not 0x20: 0x451 becomes 0x401.
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

// The record's value for a field.
std::string FieldCopyright(const TFontFormatInformation& aInfo) { return aInfo.JoinedCopyright(); }
std::string FieldFamily(const TFontFormatInformation& aInfo) { return aInfo.fFamilyPref; }
std::string FieldStyle(const TFontFormatInformation& aInfo) { return aInfo.fSubFamilyPref; }
std::string FieldFoundry(const TFontFormatInformation& aInfo) { return FoundryTagText(aInfo.fFoundry); }

bool OpAnd(bool aLeft, bool aRight) { return aLeft && aRight; }
bool OpOr(bool aLeft, bool aRight) { return aLeft || aRight; }
bool OpXor(bool aLeft, bool aRight) { return aLeft != aRight; }

// Errors are raised through aRaiser, the list being loaded. The caller keeps the returned query
// alive while it fetches from aResult.
std::unique_ptr<TDBQuery> RunListQuery(TDBConnection& aConn, std::string_view aSQL, TDBResultSet& aResult,
                                       const TObjectEx& aRaiser) {
  std::unique_ptr<TDBQuery> query = aConn.NewQuery();
  if (!query->Prepare(aSQL)) aRaiser.RaiseError("Failed to prepare query: %s", {aConn.GetLastError()});
  if (!query->Execute(&aResult)) aRaiser.RaiseError("Failed to execute query: %s", {aConn.GetLastError()});
  return query;
}

}  // namespace

std::u32string FoundryTextChars(std::string_view aText) {
  std::u32string out;
  out.reserve(aText.size());
  size_t i = 0;
  while (i < aText.size()) {
    const auto b0 = static_cast<uint8_t>(aText[i]);
    // The number of continuation bytes the lead byte announces, or -1 for a byte that cannot start
    // a character. For C3 A9 this is 1; c starts as 3, and (3 << 6) | 0x29 gives 0xE9.
    int extra = b0 < 0x80 ? 0 : (b0 & 0xE0) == 0xC0 ? 1 : (b0 & 0xF0) == 0xE0 ? 2 : (b0 & 0xF8) == 0xF0 ? 3 : -1;
    char32_t c = extra == 0 ? b0 : extra == 1 ? (b0 & 0x1F) : extra == 2 ? (b0 & 0x0F) : (b0 & 0x07);
    // The last continuation byte must still lie inside the text, so a sequence cut off at the end
    // counts as malformed.
    bool ok = extra >= 0 && i + static_cast<size_t>(extra) < aText.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto b = static_cast<uint8_t>(aText[i + static_cast<size_t>(k)]);
      if ((b & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (b & 0x3F);
    }
    if (!ok) {
      out += U'\uFFFD';
      // Skips one byte only, so that a good character after a broken lead byte survives: C3 41
      // gives U+FFFD and then "A".
      ++i;
      continue;
    }
    out += c;
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string FoundryTagText(const TFontFoundry& aFoundry) {
  std::string text;
  for (uint8_t b : aFoundry.bytes) {
    if (b == 0) break;
    platform::AppendUtf8(text, b);
  }
  return text;
}

std::u32string FoundryTextFolded(std::string_view aText) {
  std::u32string out = FoundryTextChars(aText);
  for (char32_t& c : out) c = FoldChar(c);
  return out;
}

// --- TExpression ---------------------------------------------------------------------------------

void TExpression::Compile(int32_t aExprId, std::string_view aField, std::string_view aNegate, std::string_view aOp,
                          std::string_view aValue, std::string_view aCase) {
  // Set before anything can fail, so that Evaluate can name the expression in its "not compiled"
  // error.
  fExprId = aExprId;
  const auto field = ExpressionFieldByName(aField);
  if (!field) RaiseError("Compile error: Unknown field %s", {aField});
  fField = *field;
  switch (fField) {
    case TExpressionField::efCopyright: fGetField = &FieldCopyright; break;
    case TExpressionField::efFamily: fGetField = &FieldFamily; break;
    case TExpressionField::efStyle: fGetField = &FieldStyle; break;
    case TExpressionField::efFoundry: fGetField = &FieldFoundry; break;
  }
  const auto op = ExpressionOpCodeByName(aOp);
  if (!op) RaiseError("Compile error: Unknown operation %s", {aOp});
  fOpCode = *op;
  switch (fOpCode) {
    case TExpressionOpCode::eoContains: fOperation = &TExpression::OpContains; break;
    case TExpressionOpCode::eoStartsWith: fOperation = &TExpression::OpStartsWith; break;
    case TExpressionOpCode::eoIs: fOperation = &TExpression::OpIs; break;
    case TExpressionOpCode::eoEndsWith: fOperation = &TExpression::OpEndsWith; break;
  }
  fNegate = aNegate == "Y";
  fCaseSens = aCase == "Y";
  fValue = std::string(aValue);
  // Depends on fValue and fCaseSens, so it comes last. With case ignored "Arial" is stored as
  // "ARIAL", and Evaluate folds the field in the same way.
  fPattern = fCaseSens ? FoundryTextChars(fValue) : FoundryTextFolded(fValue);
}

// An empty pattern is found in any text, and likewise matches as a start or an end; OpIs then
// accepts only an empty field.
bool TExpression::OpContains(std::u32string_view aValue) const { return aValue.find(fPattern) != aValue.npos; }
bool TExpression::OpStartsWith(std::u32string_view aValue) const { return aValue.starts_with(fPattern); }
bool TExpression::OpIs(std::u32string_view aValue) const { return aValue == fPattern; }
bool TExpression::OpEndsWith(std::u32string_view aValue) const { return aValue.ends_with(fPattern); }

bool TExpression::Evaluate(const TFontFormatInformation& aFontInformation) const {
  if (!fOperation || !fGetField) RaiseError("Evaluate: Expression %d is not compiled", {fExprId});
  const std::string text = fGetField(aFontInformation);
  const std::u32string chars = fCaseSens ? FoundryTextChars(text) : FoundryTextFolded(text);
  const bool result = (this->*fOperation)(chars);
  // Negation applies to the finished comparison, so "not contains" with a non-empty pattern is
  // true for an empty field.
  return fNegate ? !result : result;
}

std::string TExpression::ToStringEx() const {
  std::string s(ExpressionFieldName(fField));
  s += ' ';
  if (fNegate) s += "not ";
  s += ExpressionOpCodeName(fOpCode);
  s += ' ';
  // Quotes mark a test that respects letter case, square brackets one that ignores it.
  s += fCaseSens ? "\"" + fValue + "\"" : "[" + fValue + "]";
  return s;
}

// --- TRule ---------------------------------------------------------------------------------------

TRule::~TRule() {
  FreeOperand(fLeft);
  FreeOperand(fRight);
}

// Tells the two kinds of operand apart by their dynamic type. A null operand fails the cast and is
// left alone.
void TRule::FreeOperand(TBaseRule*& aRule) {
  // Sub-rules belong to their rule; expressions to the expression list.
  if (auto* rule = dynamic_cast<TRule*>(aRule)) delete rule;
  aRule = nullptr;
}

void TRule::SetLeft(TBaseRule* aRule) {
  // Setting the same operand again must not delete the object that is about to be stored.
  if (aRule != fLeft) FreeOperand(fLeft);
  fLeft = aRule;
}

void TRule::SetRight(TBaseRule* aRule) {
  if (aRule != fRight) FreeOperand(fRight);
  fRight = aRule;
}

void TRule::SetOpCode(std::string_view aOpCode) {
  const auto op = RuleOpCodeByName(aOpCode);
  if (!op) RaiseError("Compile error: Unknown operation %s", {aOpCode});
  SetOpCode(*op);
}

// Keeps the code for the readable form and the function for Evaluate; both must change together.
void TRule::SetOpCode(TRuleOpCode aOpCode) {
  fOpCode = aOpCode;
  switch (aOpCode) {
    case TRuleOpCode::roAnd: fOperation = &OpAnd; break;
    case TRuleOpCode::roOr: fOperation = &OpOr; break;
    case TRuleOpCode::roXor: fOperation = &OpXor; break;
  }
}

// Both operands are evaluated, without a short cut, and each is negated before they are combined.
bool TRule::Evaluate(const TFontFormatInformation& aFontInformation) const {
  if (!fLeft) RaiseError("Evaluate: Rule has no left operand");
  bool left = fLeft->Evaluate(aFontInformation);
  if (fNegLeft) left = !left;
  // A missing right operand counts as true, which is neutral for AND: the rule "5" gives the
  // result of expression 5. With XOR it would invert the left operand, so a rule with one operand
  // needs AND.
  bool right = true;
  if (fRight) {
    right = fRight->Evaluate(aFontInformation);
    if (fNegRight) right = !right;
  }
  return (fOperation ? fOperation : &OpAnd)(left, right);
}

std::string TRule::ToStringEx() const {
  std::string s = fLeft ? fLeft->ToStringEx() : std::string();
  // A single operand prints alone, although the compiler has given such a rule the operation AND.
  if (fRight) {
    s += ' ';
    s += RuleOpCodeName(fOpCode);
    s += ' ';
    s += fRight->ToStringEx();
  }
  return s;
}

// --- Lists ---------------------------------------------------------------------------------------

void TExpressionList::LoadFromDatabase(TDBConnection& aConn, std::vector<std::string>* aSkipped) {
  // Cleared before the query, so the list stays empty when the query fails.
  Clear();
  std::unique_ptr<TDBResultSet> rows = aConn.NewResultSet();
  auto query = RunListQuery(
      aConn, "SELECT id, field, negate, operation, value, casesens FROM foundries_expressions ORDER BY id", *rows,
      *this);
  TDBRow* row = nullptr;
  while (rows->FetchRow(row)) {
    auto expression = std::make_unique<TExpression>();
    try {
      expression->Compile(row->FieldByIndex(0)->AsInteger(), row->FieldByIndex(1)->AsWideString(),
                          row->FieldByIndex(2)->AsWideString(), row->FieldByIndex(3)->AsWideString(),
                          row->FieldByIndex(4)->AsWideString(), row->FieldByIndex(5)->AsWideString());
    } catch (const ERuleException& e) {
      // Without aSkipped loading stops here, and the rows compiled before this one remain in the
      // list.
      if (!aSkipped) throw;
      aSkipped->push_back(e.what());
      continue;
    }
    Add(std::move(expression));
  }
}

// The list keeps ownership. The pointer survives later calls of Add, since each expression has its
// own allocation, but not Clear or a reload.
TExpression* TExpressionList::Find(int32_t aExpressionId) const {
  for (const auto& e : fItems) {
    if (e->ExpressionId() == aExpressionId) return e.get();
  }
  return nullptr;
}

void TRuleList::LoadFromDatabase(const TExpressionList& aExpressions, TDBConnection& aConn,
                                 std::vector<std::string>* aSkipped) {
  Clear();
  std::unique_ptr<TDBResultSet> rows = aConn.NewResultSet();
  auto query = RunListQuery(aConn, "SELECT id, rule, foundry_id FROM foundries_rules ORDER BY id", *rows, *this);
  // One compiler serves all rows, as Compile resets its position and states for each text.
  TRuleCompiler compiler(aExpressions);
  TDBRow* row = nullptr;
  while (rows->FetchRow(row)) {
    std::unique_ptr<TRule> rule;
    try {
      rule = compiler.Compile(row->FieldByIndex(1)->AsWideString());
    } catch (const ERuleCompilerException& e) {
      if (!aSkipped) throw;
      aSkipped->push_back(e.what());
      continue;
    }
    // The foundry id is carried beside the formula; Evaluate does not look at it.
    rule->SetResult(row->FieldByIndex(2)->AsInteger());
    Add(std::move(rule));
  }
}

}  // namespace vm
