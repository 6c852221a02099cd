// The foundry detector: the rule compiler's texts and positions, how rules and expressions judge a
// font's names, and the detector over a real main database (known vendors, new vendors, rules).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "service/fontformats/formatinformation.h"
#include "service/indexer/foundrydetector.h"
#include "service/indexer/foundrydetector/rules/compiler.h"
#include "service/tests/dbtesthelpers.h"

namespace vm {
namespace {

// Expressions 1 to 6 on the family name: 1 "A", 2 "B", 3 "C", 4 "D", 5 "E", 6 "F" (contains).
TExpressionList MakeExpressions() {
  TExpressionList list;
  const char* values[] = {"A", "B", "C", "D", "E", "F"};
  for (int id = 1; id <= 6; ++id) {
    auto e = std::make_unique<TExpression>();
    e->Compile(id, "family", "N", "contains", values[id - 1], "N");
    list.Add(std::move(e));
  }
  return list;
}

struct CompileCase {
  const char* text;
  const char* result;  // the readable form, or the error message
  bool ok;
};

TEST(FoundryRuleCompiler, CompilesOrRefusesEachTextWithItsMessageAndPosition) {
  const TExpressionList expressions = MakeExpressions();
  const CompileCase cases[] = {
      {"1", "family contains [A]", true},
      {"(1)", "(family contains [A])", true},
      {"  3   AND 4 ", "family contains [C] AND family contains [D]", true},
      {"(3 OR 4) AND (5 XOR 6)", "(family contains [C] OR family contains [D]) AND (family contains [E] XOR family contains [F])", true},
      {"((1 AND 2) OR 3) XOR 4", "((family contains [A] AND family contains [B]) OR family contains [C]) XOR family contains [D]", true},
      {"1 AND 2 AND 3", "Rule compiler error: Expression error", false},
      {"(1 AND 2", "Rule compiler error: Bracket imbalance", false},
      {"((1)", "Rule compiler error: Bracket imbalance", false},
      {"1 AND 2)", "Rule compiler error: Bracket mismatch at 8", false},
      {"1 AND", "Rule compiler error: Incomplete expression", false},
      {"", "Rule compiler error: Incomplete expression", false},
      {"   ", "Rule compiler error: Incomplete expression", false},
      {"1 and 2", "Rule compiler error: Expecting operand at 3", false},
      {"1 OR 99", "Rule compiler error: Expression does not exist \"99\"", false},
      {"AND 1", "Rule compiler error: Expecting integer at 1", false},
      {"1 AND OR", "Rule compiler error: Expecting integer at 7", false},
      {"1 NAND 2", "Rule exception: Compile error: Unknown operation NAND", false},
      {"1 (2", "Rule compiler error: Unexpected bracket at 3", false},
      {"1 AND 2 (3)", "Rule compiler error: Unexpected bracket at 9", false},
      {"(1 AND)", "Rule compiler error: Evaluation not completed at 7", false},
      {"()", "Rule compiler error: Evaluation not completed at 2", false},
      {"1 AND (2 OR 3", "Rule compiler error: Bracket imbalance", false},
      {"!1", "Rule compiler error: Expecting integer at 1", false},
      {"1 AND !2", "Rule compiler error: Expecting integer at 7", false},
      {"99999999999", "Rule compiler error: Expression does not exist \"2147483647\"", false},
  };
  TRuleCompiler compiler(expressions);
  for (const CompileCase& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      std::unique_ptr<TRule> rule = compiler.Compile(c.text);
      ASSERT_TRUE(c.ok) << "compiled to " << rule->ToStringEx();
      EXPECT_EQ(rule->ToStringEx(), c.result);
    } catch (const ERuleCompilerException& e) {
      EXPECT_FALSE(c.ok);
      EXPECT_EQ(e.Message(), c.result);
    }
  }
}

// A record with the given preferred family name, style, copyright and vendor tag.
std::unique_ptr<TFontFormatInformation> Font(std::string aFamily, std::string aTag = "NONE",
                                             std::string aStyle = "Regular", std::string aCopyright = "") {
  auto info = std::make_unique<TFontFormatInformation>();
  info->fFamilyPref = std::move(aFamily);
  info->fSubFamilyPref = std::move(aStyle);
  info->fJoinedCopyright = std::move(aCopyright);
  info->fFoundry.SetTag(aTag);
  return info;
}

TEST(FoundryRules, OperationsCombineBothOperandsAndASingleOperandStandsAlone) {
  const TExpressionList expressions = MakeExpressions();
  TRuleCompiler compiler(expressions);
  struct Case {
    const char* rule;
    const char* family;
    bool expected;
  } cases[] = {
      {"1", "xAx", true},          {"1", "xx", false},           {"(1)", "A", true},
      {"1 AND 2", "AB", true},     {"1 AND 2", "A", false},      {"1 OR 2", "B", true},
      {"1 OR 2", "C", false},      {"1 XOR 2", "AB", false},     {"1 XOR 2", "B", true},
      {"(1 AND 2) OR 3", "C", true}, {"(1 AND 2) OR (3 AND 4)", "AD", false},
      {"1 XOR (2 XOR 3)", "ABC", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " on " + c.family);
    EXPECT_EQ(compiler.Compile(c.rule)->Evaluate(*Font(c.family)), c.expected);
  }
}

TEST(FoundryRules, ExpressionsTestTheirFieldWithOrWithoutCaseAndNegation) {
  struct Case {
    const char* field;
    const char* negate;
    const char* op;
    const char* value;
    const char* casesens;
    bool expected;
  } cases[] = {
      {"family", "N", "contains", "sans", "N", true},   {"family", "N", "contains", "sans", "Y", false},
      {"family", "N", "starts", "ostmor", "N", true},   {"family", "N", "starts", "Sans", "N", false},
      {"family", "N", "ends", "SANS", "N", true},       {"family", "N", "is", "ostmor sans", "N", true},
      {"family", "N", "is", "Ostmor", "N", false},      {"family", "Y", "is", "Ostmor", "N", true},
      {"family", "y", "is", "Ostmor", "N", false},      {"style", "N", "is", "Bold Italic", "Y", true},
      {"copyright", "N", "contains", "(c) brenvar", "N", true},
      {"family", "N", "contains", "ÉLAN", "N", false},  {"style", "N", "contains", "italic", "N", true},
      {"foundry", "N", "is", "AB  ", "Y", true},        {"foundry", "N", "is", "AB", "Y", false},
      {"foundry", "N", "is", "ab  ", "N", true},
  };
  auto font = Font("Ostmor Sans", "AB  ", "Bold Italic", "Copyright (C) Brenvar 2001");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.op + " " + c.value);
    TExpression e;
    e.Compile(1, c.field, c.negate, c.op, c.value, c.casesens);
    EXPECT_EQ(e.Evaluate(*font), c.expected);
  }
  // Case folding reaches beyond ASCII.
  TExpression e;
  e.Compile(1, "family", "N", "contains", "élan", "N");
  EXPECT_TRUE(e.Evaluate(*Font("Grand ÉLAN")));
  // The vendor text stops at the first zero byte.
  auto zero = Font("X");
  zero->fFoundry.SetSignature(0x00004241);  // "AB\0\0"
  e.Compile(1, "foundry", "N", "is", "AB", "Y");
  EXPECT_TRUE(e.Evaluate(*zero));
}

TEST(FoundryRules, UnknownFieldsAndOperationsAreRefusedWithTheirNames) {
  TExpression e;
  try {
    e.Compile(1, "trademark", "N", "is", "x", "N");
    FAIL();
  } catch (const ERuleException& ex) {
    EXPECT_EQ(ex.Message(), "Compile error: Unknown field trademark");
  }
  try {
    e.Compile(1, "family", "N", "Contains", "x", "N");
    FAIL();
  } catch (const ERuleException& ex) {
    EXPECT_EQ(ex.Message(), "Compile error: Unknown operation Contains");
  }
  e.Compile(7, "family", "Y", "ends", "Sans", "Y");
  EXPECT_EQ(e.ToStringEx(), "family not ends \"Sans\"");
}

// The detector over a real main database at its current version.
class FoundryDetectorTest : public dbtest::MainDatabaseTest {
 protected:
  FoundryDetectorTest() : MainDatabaseTest("foundry") {}
  int32_t Int(const std::string& aSQL) { return std::stoi(Text(aSQL)); }
  // Replaces the shipped expressions and rules with a set of our own.
  void OwnRules() {
    Run("DELETE FROM foundries_rules");
    Run("DELETE FROM foundries_expressions");
    Run("INSERT INTO foundries_expressions (id, field, negate, operation, value, casesens) VALUES "
        "(1, 'foundry', 'N', 'is', 'AB  ', 'Y'), (2, 'family', 'N', 'starts', 'Ostmor', 'N'), "
        "(3, 'copyright', 'N', 'contains', 'Calfel', 'N')");
    Run("INSERT INTO foundries_rules (id, rule, foundry_id) VALUES (1, '1', 501), (2, '2 OR 3', 502), "
        "(3, '3', 503)");
  }
};

TEST_F(FoundryDetectorTest, ShippedRowsAllCompileAndJudgeFontsOfUnknownVendors) {
  // The database here is upgraded to the service's version: base rows and the upgrades' rows.
  TFoundryDetector detector(*fConn, true);
  EXPECT_TRUE(detector.SkippedRows().empty());
  EXPECT_EQ(detector.Expressions().Count(), static_cast<size_t>(Int("SELECT COUNT(*) FROM foundries_expressions")));
  EXPECT_EQ(detector.Rules().Count(), static_cast<size_t>(Int("SELECT COUNT(*) FROM foundries_rules")));
  EXPECT_GT(detector.Rules().Count(), 0u);
  // A vendor seen for the first time is judged by the shipped rules: the family name decides.
  int32_t file = 0, sys = 0;
  detector.CalculateFoundry(*Font("Calfel Serif", "ZZQ1"), file, sys);
  EXPECT_EQ(sys, Int("SELECT foundry_id FROM foundries_rules WHERE rule = '(7 OR 8) OR 9'"));
  detector.CalculateFoundry(*Font("Plain Sans", "ZZQ2", "Regular", "(c) Drator Type"), file, sys);
  EXPECT_EQ(sys, Int("SELECT foundry_id FROM foundries_rules WHERE rule = '(13 OR 14) OR 15'"));
  detector.CalculateFoundry(*Font("Plain Sans", "ZZQ3"), file, sys);
  EXPECT_EQ(sys, -1);
}

TEST_F(FoundryDetectorTest, RowsTheCompilerRefusesAreLeftOutUnlessStrict) {
  // Rows a user might add by hand; each is left out with the compiler's message, the rest stays.
  Run("INSERT INTO foundries_expressions (id, field, negate, operation, value, casesens) VALUES "
      "(901, 'vendor', 'N', 'is', 'KQA4', 'N'), (902, 'family', 'N', 'like', 'Ostmor', 'N')");
  Run("INSERT INTO foundries_rules (id, rule, foundry_id) VALUES (901, '1 OR 2 OR 3', 1), (902, '901', 1), "
      "(903, '1 and 2', 1), (904, '(1 OR 2', 1), (905, '1 NAND 2', 1)");
  const size_t goodRules = static_cast<size_t>(Int("SELECT COUNT(*) FROM foundries_rules WHERE id < 901"));
  TFoundryDetector detector(*fConn);
  const std::vector<std::string> expected = {
      "Compile error: Unknown field vendor",
      "Compile error: Unknown operation like",
      "Rule compiler error: Expression error",
      "Rule compiler error: Expression does not exist \"901\"",
      "Rule compiler error: Expecting operand at 3",
      "Rule compiler error: Bracket imbalance",
      "Rule exception: Compile error: Unknown operation NAND",
  };
  EXPECT_EQ(detector.SkippedRows(), expected);
  EXPECT_EQ(detector.Rules().Count(), goodRules);
  EXPECT_THROW(TFoundryDetector(*fConn, true), ERuleException);
}

TEST_F(FoundryDetectorTest, KnownVendorsGiveTheirFoundryAndOnlyProcessedOnesAreJudgedByRules) {
  OwnRules();
  Run("INSERT INTO foundries_known (signature, tag, name, process, origin) VALUES "
      "(538985025, 'AB  ', 'Ab Foundry', 'N', 0), (1094795585, 'AAAA', 'Quad A', 'Y', 0)");
  const int32_t abFoundry = Int("SELECT foundry_id FROM foundries_known WHERE tag = 'AB  '");
  const int32_t aaaaFoundry = Int("SELECT foundry_id FROM foundries_known WHERE tag = 'AAAA'");
  TFoundryDetector detector(*fConn, true);
  ASSERT_EQ(detector.Rules().Count(), 3u);

  int32_t file = 0, sys = 0;
  // "AB  " is known and not processed: rule 1 would match, but no rule is tried.
  detector.CalculateFoundry(*Font("Ostmor Sans", "AB  "), file, sys);
  EXPECT_EQ(file, abFoundry);
  EXPECT_EQ(sys, -1);
  // Processed vendor: the first matching rule in id order wins.
  detector.CalculateFoundry(*Font("Ostmor Sans", "AAAA", "Regular", "Calfel"), file, sys);
  EXPECT_EQ(file, aaaaFoundry);
  EXPECT_EQ(sys, 502);
  detector.CalculateFoundry(*Font("Plain", "AAAA", "Regular", "by Calfel"), file, sys);
  EXPECT_EQ(sys, 502);
  detector.CalculateFoundry(*Font("Plain", "AAAA"), file, sys);
  EXPECT_EQ(sys, -1);
}

TEST_F(FoundryDetectorTest, ANewVendorIsStoredAsUnknownAndRulesAreTried) {
  OwnRules();
  TFoundryDetector detector(*fConn, true);
  const size_t before = detector.Known().Count();
  int32_t file = 0, sys = 0;
  detector.CalculateFoundry(*Font("Ostmor Grotesk", "ZQXW"), file, sys);
  EXPECT_EQ(Text("SELECT tag, name, process, origin, signature FROM foundries_known WHERE tag = 'ZQXW'"),
            "ZQXW|UNKNOWN-ZQXW|Y|2|1465405786");
  EXPECT_EQ(file, Int("SELECT foundry_id FROM foundries_known WHERE tag = 'ZQXW'"));
  EXPECT_EQ(Text("SELECT name FROM foundries WHERE id = " + std::to_string(file)), "UNKNOWN-ZQXW");
  EXPECT_EQ(sys, 502);
  EXPECT_EQ(detector.Known().Count(), before + 1);
  // Seen once, it is known from then on: no second row.
  detector.CalculateFoundry(*Font("Ostmor Grotesk", "ZQXW"), file, sys);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM foundries_known WHERE tag = 'ZQXW'"), 1);
}

TEST_F(FoundryDetectorTest, AType1FontKeepsNoFileFoundryAndIsJudgedByRulesAlone) {
  OwnRules();
  TFoundryDetector detector(*fConn, true);
  const int32_t rows = Int("SELECT COUNT(*) FROM foundries_known");
  auto font = Font("Ostmor Serif", "AB  ");
  font->fFontType = TFontType::ftPostScript;
  int32_t file = 0, sys = 0;
  detector.CalculateFoundry(*font, file, sys);
  EXPECT_EQ(file, 1);
  EXPECT_EQ(sys, 501);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM foundries_known"), rows);
}

TEST_F(FoundryDetectorTest, AFailedInsertOfANewVendorRaises) {
  OwnRules();
  TFoundryDetector detector(*fConn, true);
  Run("CREATE TRIGGER refuse BEFORE INSERT ON foundries_known BEGIN SELECT RAISE(ABORT, 'refused'); END");
  int32_t file = 0, sys = 0;
  try {
    detector.CalculateFoundry(*Font("X", "QQQQ"), file, sys);
    FAIL();
  } catch (const EFoundryDetectorException& e) {
    EXPECT_TRUE(std::string(e.Message()).starts_with("Failed to insert new unknown foundry: ")) << e.Message();
    EXPECT_NE(std::string(e.Message()).find("refused"), std::string::npos);
  }
}

TEST_F(FoundryDetectorTest, AMissingTableFailsTheCreation) {
  Run("DROP TABLE foundries_rules");
  try {
    TFoundryDetector detector(*fConn);
    FAIL();
  } catch (const ERuleException& e) {
    EXPECT_TRUE(std::string(e.Message()).starts_with("Failed to prepare query: ")) << e.Message();
  }
}

}  // namespace
}  // namespace vm
