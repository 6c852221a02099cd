#pragma once
// TFoundryDetector: the two foundries of a font. The file foundry comes from the font's vendor tag
// through the known vendor signatures; the system foundry from the first foundry rule (in id
// order) that the font's names satisfy. Expressions and rules are read and compiled once, when the
// detector is made; a vendor seen for the first time is added to the known signatures.
//
// Used on one thread (the indexer pool's dispatcher), inside its open transaction.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/utils/exceptions.h"
#include "service/indexer/foundrydetector/known.h"
#include "service/indexer/foundrydetector/rules.h"

namespace vm {

class TDBConnection;
class TDBQuery;
class TFontFormatInformation;

VM_EXCEPTION(EFoundryDetectorException, Exception);

class TFoundryDetector : public TObjectEx {
  VM_CLASS(TFoundryDetector, EFoundryDetectorException)

  // Loads the expressions, the rules and the known signatures through aConn (kept, not owned) and
  // prepares the insert of new vendors ("Create: Failed to prepare query
  // (TFoundryDetector.fNewFoundry)"). A failing query raises. An expression or rule row that does
  // not compile is left out and its error kept in SkippedRows, so that one bad row does not stop
  // indexing; aStrict makes it raise instead.
  explicit TFoundryDetector(TDBConnection& aConn, bool aStrict = false);
  ~TFoundryDetector() override;

  // aFileFoundry: the vendor's foundry, 1 when none is known; aSysFoundry: the result of the first
  // matching rule, -1 when none matched. Raises "Failed to insert new unknown foundry: %s".
  void CalculateFoundry(const TFontFormatInformation& aFontInformation, int32_t& aFileFoundry,
                        int32_t& aSysFoundry);

  const TExpressionList& Expressions() const { return fExpressions; }
  const TRuleList& Rules() const { return fRules; }
  const TKnownFoundryList& Known() const { return fKnown; }
  const std::vector<std::string>& SkippedRows() const { return fSkipped; }

 private:
  TExpressionList fExpressions;
  TRuleList fRules;
  TKnownFoundryList fKnown;
  TDBConnection& fConn;
  std::unique_ptr<TDBQuery> fNewFoundry;
  std::vector<std::string> fSkipped;
};

}  // namespace vm
