#pragma once
// The objects of foundry rules: expressions (one test of one field of a font's information) and
// rules (boolean formulas over expressions and bracketed sub-rules), with the lists that load them
// from the main database.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/exceptions.h"
#include "service/indexer/foundrydetector/consts.h"

namespace vm {

class TDBConnection;
class TFontFormatInformation;
struct TFontFoundry;

VM_EXCEPTION(ERuleException, Exception);

class TBaseRule : public TObjectEx {
  VM_CLASS(TBaseRule, ERuleException)
  virtual bool Evaluate(const TFontFormatInformation& aFontInformation) const = 0;
  // The readable form for logs.
  virtual std::string ToStringEx() const = 0;
};

class TExpression : public TBaseRule {
  VM_CLASS(TExpression, ERuleException)

  using TExpressionOperation = bool (TExpression::*)(std::u32string_view aValue) const;
  using TExpressionGetField = std::string (*)(const TFontFormatInformation& aFontInformation);

  // Raises "Compile error: Unknown field %s" / "Compile error: Unknown operation %s". aNegate and
  // aCase are the column texts: only "Y" means yes.
  void Compile(int32_t aExprId, std::string_view aField, std::string_view aNegate, std::string_view aOp,
               std::string_view aValue, std::string_view aCase);
  bool Evaluate(const TFontFormatInformation& aFontInformation) const override;
  std::string ToStringEx() const override;

  TExpressionOpCode OpCode() const { return fOpCode; }
  int32_t ExpressionId() const { return fExprId; }
  TExpressionField Field() const { return fField; }
  bool CaseSens() const { return fCaseSens; }
  bool Negate() const { return fNegate; }
  const std::string& Value() const { return fValue; }

 private:
  bool OpContains(std::u32string_view aValue) const;
  bool OpStartsWith(std::u32string_view aValue) const;
  bool OpIs(std::u32string_view aValue) const;
  bool OpEndsWith(std::u32string_view aValue) const;

  TExpressionOperation fOperation = nullptr;
  TExpressionOpCode fOpCode = TExpressionOpCode::eoContains;
  TExpressionGetField fGetField = nullptr;
  TExpressionField fField = TExpressionField::efCopyright;
  bool fCaseSens = false;
  bool fNegate = false;
  int32_t fExprId = 0;
  std::string fValue;
  std::u32string fPattern;  // fValue as characters, folded when the test ignores case
};

class TRule : public TBaseRule {
  VM_CLASS(TRule, ERuleException)

  using TRuleOperation = bool (*)(bool aLeft, bool aRight);

  explicit TRule(TRule* aParent = nullptr) : fParent(aParent) {}
  ~TRule() override;
  TRule(const TRule&) = delete;
  TRule& operator=(const TRule&) = delete;

  // Raises "Compile error: Unknown operation %s" for a name other than AND, OR, XOR.
  void SetOpCode(std::string_view aOpCode);
  void SetOpCode(TRuleOpCode aOpCode);
  // The operands: an expression (owned by the expression list) or a sub-rule (owned by this rule).
  void SetLeft(TBaseRule* aRule);
  void SetRight(TBaseRule* aRule);

  bool Evaluate(const TFontFormatInformation& aFontInformation) const override;
  std::string ToStringEx() const override;

  TRule* Parent() const { return fParent; }
  TRuleOpCode OpCode() const { return fOpCode; }
  bool HasOperation() const { return fOperation != nullptr; }
  TBaseRule* Left() const { return fLeft; }
  TBaseRule* Right() const { return fRight; }
  int32_t Result() const { return fResult; }
  void SetResult(int32_t aResult) { fResult = aResult; }
  bool fNegLeft = false;
  bool fNegRight = false;

 private:
  static void FreeOperand(TBaseRule*& aRule);

  TBaseRule* fLeft = nullptr;
  TBaseRule* fRight = nullptr;
  TRuleOperation fOperation = nullptr;
  int32_t fResult = 0;
  TRule* fParent;
  TRuleOpCode fOpCode = TRuleOpCode::roAnd;
};

// A bracketed part of a rule.
class TSubRule : public TRule {
  VM_CLASS(TSubRule, ERuleException)
  using TRule::TRule;
  std::string ToStringEx() const override { return "(" + TRule::ToStringEx() + ")"; }
};

// The expressions in id order; owns them.
class TExpressionList : public TObjectEx {
  VM_CLASS(TExpressionList, ERuleException)

  // Replaces the list with every row of foundries_expressions. Raises "Failed to prepare query: %s"
  // or "Failed to execute query: %s". A row that does not compile raises its error, unless
  // aSkipped is given: the row is then left out and its error appended there.
  void LoadFromDatabase(TDBConnection& aConn, std::vector<std::string>* aSkipped = nullptr);
  TExpression* Find(int32_t aExpressionId) const;
  void Add(std::unique_ptr<TExpression> aExpression) { fItems.push_back(std::move(aExpression)); }
  size_t Count() const { return fItems.size(); }
  TExpression& operator[](size_t aIndex) const { return *fItems[aIndex]; }
  void Clear() { fItems.clear(); }

 private:
  std::vector<std::unique_ptr<TExpression>> fItems;
};

// The rules in id order; owns them.
class TRuleList : public TObjectEx {
  VM_CLASS(TRuleList, ERuleException)

  // Replaces the list with every row of foundries_rules compiled over aExpressions; errors as
  // TExpressionList::LoadFromDatabase (a rule that does not compile raises the compiler's error).
  void LoadFromDatabase(const TExpressionList& aExpressions, TDBConnection& aConn,
                        std::vector<std::string>* aSkipped = nullptr);
  void Add(std::unique_ptr<TRule> aRule) { fItems.push_back(std::move(aRule)); }
  size_t Count() const { return fItems.size(); }
  TRule& operator[](size_t aIndex) const { return *fItems[aIndex]; }
  void Clear() { fItems.clear(); }

 private:
  std::vector<std::unique_ptr<TRule>> fItems;
};

// Characters of UTF-8 text (malformed bytes become U+FFFD), and the same with letters folded to
// upper case, for comparisons that ignore case.
std::u32string FoundryTextChars(std::string_view aText);
std::u32string FoundryTextFolded(std::string_view aText);

// The vendor tag's bytes up to the first zero byte as text, each byte one character (Latin-1 to
// UTF-8): how rules see the tag and how new vendors are stored, where a zero byte would only cut
// the text short.
std::string FoundryTagText(const TFontFoundry& aFoundry);

}  // namespace vm
