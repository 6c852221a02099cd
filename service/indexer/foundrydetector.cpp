/*
 * Gives a font two foundry ids, one by vendor signature and one by rule. The constructor fills the
 * lists that CalculateFoundry then searches in memory. An unknown signature makes that call write
 * a row and reload the known list, so later calls find the vendor there.
 */
#include "service/indexer/foundrydetector.h"

#include "service/db.h"
#include "service/fontformats/formatinformation.h"

namespace vm {

TFoundryDetector::TFoundryDetector(TDBConnection& aConn, bool aStrict) : fConn(aConn) {
  fExpressions.LoadFromDatabase(fConn, aStrict ? nullptr : &fSkipped);
  // Takes the expression list as input, so the expressions must be loaded first.
  fRules.LoadFromDatabase(fExpressions, fConn, aStrict ? nullptr : &fSkipped);
  for (const std::string& skipped : fSkipped) LogError("Foundry rule data left out: %s", {skipped});
  fKnown.LoadFromDatabase(fConn);
  fNewFoundry = fConn.NewQuery();
  if (!fNewFoundry->Prepare("INSERT INTO foundries_known (signature, tag, name, process, origin) "
                            "VALUES (:signature, :tag, :name, 'Y', 2)")) {
    RaiseError("Create: Failed to prepare query (TFoundryDetector.fNewFoundry)");
  }
}

TFoundryDetector::~TFoundryDetector() = default;

void TFoundryDetector::CalculateFoundry(const TFontFormatInformation& aFontInformation, int32_t& aFileFoundry,
                                        int32_t& aSysFoundry) {
  aFileFoundry = 1;
  aSysFoundry = -1;
  // Type 1 fonts carry no vendor tag: the rules alone judge them.
  if (aFontInformation.fFontType != TFontType::ftPostScript) {
    const uint32_t signature = aFontInformation.fFoundry.Signature();
    const TKnownFoundryEntry* entry = nullptr;
    if (fKnown.GetFoundry(signature, entry)) {
      aFileFoundry = entry->FoundryId;
      // With Process off the rules are not run, and aSysFoundry stays -1.
      if (!entry->Process) return;
    } else {
      const std::string tag = FoundryTagText(aFontInformation.fFoundry);
      fNewFoundry->Reset();
      // Values are bound in placeholder order. Widening the unsigned signature keeps it positive:
      // 0x80000000 is bound as 2147483648.
      const bool ok = fNewFoundry->BindInt64(static_cast<int64_t>(signature)) && fNewFoundry->BindText(tag) &&
                      fNewFoundry->BindText("UNKNOWN-" + tag) && fNewFoundry->Execute(nullptr);
      if (!ok) RaiseError("Failed to insert new unknown foundry: %s", {fConn.GetLastError()});
      // The reload fetches the new row's id, so the entry must be looked up again.
      fKnown.LoadFromDatabase(fConn);
      if (fKnown.GetFoundry(signature, entry)) aFileFoundry = entry->FoundryId;
    }
  }
  for (size_t i = 0; i < fRules.Count(); ++i) {
    if (fRules[i].Evaluate(aFontInformation)) {
      aSysFoundry = fRules[i].Result();
      return;
    }
  }
}

}  // namespace vm
