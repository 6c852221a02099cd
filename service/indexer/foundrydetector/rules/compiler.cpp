/*
 * Compiles a rule text in one pass from left to right, steered by a stack with one state per open
 * bracket level. An opening bracket pushes a new state and leaves the outer one untouched, so the
 * closing bracket can read from it whether the finished sub-rule becomes the left or the right
 * operand. In "(1 AND 2) OR 3" the outer level waits in csNeedLeft until the bracket closes, then
 * moves to csNeedOp. The current rule and its parent links mirror the stack.
 */
#include "service/indexer/foundrydetector/rules/compiler.h"

#include <limits>

#include "common/hashing/utf16.h"

namespace vm {

TRuleCompilerStatus TRuleCompiler::Pop() {
  // The walk pushes before every pop, so an empty stack means a state the walk never reaches.
  if (fStates.empty()) RaiseError("Rule compiler error: Expression error");
  const TRuleCompilerStatus state = fStates.back();
  fStates.pop_back();
  return state;
}

TExpression* TRuleCompiler::ReadExpression() {
  const uint32_t start = fPos;
  int64_t id = 0;
  // fPos counts from 1, so it must be checked against fSize before Char() reads.
  while (fPos <= fSize && Char() >= u'0' && Char() <= u'9') {
    // Ids beyond the integer range cannot exist; keep the largest so that the message names one.
    id = std::min<int64_t>(id * 10 + (Char() - u'0'), std::numeric_limits<int32_t>::max());
    ++fPos;
  }
  // Also met where an operand is missing: "1 AND )" fails at position 7.
  if (fPos == start) RaiseError("Rule compiler error: Expecting integer at %d", {start});
  TExpression* expression = fExpressions.Find(static_cast<int32_t>(id));
  if (!expression) RaiseError("Rule compiler error: Expression does not exist \"%d\"", {id});
  return expression;
}

std::string TRuleCompiler::ReadOperation() {
  const uint32_t start = fPos;
  std::string name;
  // Takes a whole run of capitals, so "ANDOR" is one name, which SetOpCode then refuses.
  // Lower-case "and" yields no name and fails below.
  while (fPos <= fSize && Char() >= u'A' && Char() <= u'Z') {
    name += static_cast<char>(Char());
    ++fPos;
  }
  if (fPos == start) RaiseError("Rule compiler error: Expecting operand at %d", {start});
  return name;
}

std::unique_ptr<TRule> TRuleCompiler::Compile(std::string_view aExpression) {
  fData = hashing::Utf8ToUtf16(aExpression);
  fSize = static_cast<uint32_t>(fData.size());
  fPos = 1;
  fStates.assign(1, TRuleCompilerStatus::csNeedLeft);
  auto top = std::make_unique<TRule>();
  TRule* current = top.get();
  try {
    while (fPos <= fSize) {
      const char16_t c = Char();
      if (c == u' ') {
        ++fPos;
      } else if (c == u'(') {
        // The stack is not empty here: each step that pops and goes on pushes a following state.
        const TRuleCompilerStatus state = fStates.back();
        if (state != TRuleCompilerStatus::csNeedLeft && state != TRuleCompilerStatus::csNeedRight) {
          RaiseError("Rule compiler error: Unexpected bracket at %d", {fPos});
        }
        // Linked to its parent only when the bracket closes; until then the compiler keeps it, so
        // that a failing text frees it through the chain below.
        current = new TSubRule(current);
        fStates.push_back(TRuleCompilerStatus::csNeedLeft);
        ++fPos;
      } else if (c == u')') {
        TRule* parent = current->Parent();
        // Checked before popping, because the outermost level has one state and closing a bracket
        // takes two.
        if (!parent) RaiseError("Rule compiler error: Bracket mismatch at %d", {fPos});
        switch (Pop()) {
          // "(5)" closes with one operand; AND makes it behave as that operand.
          case TRuleCompilerStatus::csNeedOp: current->SetOpCode(TRuleOpCode::roAnd); break;
          case TRuleCompilerStatus::csDone: break;
          default: RaiseError("Rule compiler error: Evaluation not completed at %d", {fPos});
        }
        // This is the outer level's state, unchanged since the bracket opened.
        switch (Pop()) {
          case TRuleCompilerStatus::csNeedLeft:
            parent->SetLeft(current);
            fStates.push_back(TRuleCompilerStatus::csNeedOp);
            break;
          case TRuleCompilerStatus::csNeedRight:
            parent->SetRight(current);
            fStates.push_back(TRuleCompilerStatus::csDone);
            break;
          default: RaiseError("Rule compiler error: Evaluation not completed at %d", {fPos});
        }
        current = parent;
        ++fPos;
      } else {
        switch (Pop()) {
          case TRuleCompilerStatus::csNeedLeft:
            current->SetLeft(ReadExpression());
            fStates.push_back(TRuleCompilerStatus::csNeedOp);
            break;
          case TRuleCompilerStatus::csNeedOp:
            current->SetOpCode(ReadOperation());
            fStates.push_back(TRuleCompilerStatus::csNeedRight);
            break;
          case TRuleCompilerStatus::csNeedRight:
            current->SetRight(ReadExpression());
            fStates.push_back(TRuleCompilerStatus::csDone);
            break;
          // A second operation on one level ends here, as in "1 AND 2 AND 3".
          case TRuleCompilerStatus::csDone: RaiseError("Rule compiler error: Expression error");
        }
      }
    }
    if (current != top.get()) RaiseError("Rule compiler error: Bracket imbalance");
    // An empty text is still in csNeedLeft and "1 AND" in csNeedRight; both are incomplete.
    switch (Pop()) {
      case TRuleCompilerStatus::csNeedOp: top->SetOpCode(TRuleOpCode::roAnd); break;
      case TRuleCompilerStatus::csDone: break;
      default: RaiseError("Rule compiler error: Incomplete expression");
    }
  } catch (...) {
    // Open brackets are not yet linked into their parents: free them innermost first.
    while (current != top.get()) {
      // Read before the delete, which also frees the sub-rules already linked into current.
      TRule* parent = current->Parent();
      delete current;
      current = parent;
    }
    fStates.clear();
    try {
      // Rethrown to sort by type: errors of the rule objects are wrapped, others pass unchanged.
      throw;
    } catch (const ERuleException& e) {
      RaiseError("Rule exception: %s", {e.Message()});
    }
  }
  fStates.clear();
  return top;
}

}  // namespace vm
