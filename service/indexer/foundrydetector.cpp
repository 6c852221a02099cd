#include "service/indexer/foundrydetector.h"

#include "service/db.h"
#include "service/fontformats/formatinformation.h"

namespace vm {
namespace {

// The tag's bytes up to the first zero byte as text, each byte one character (Latin-1 to UTF-8):
// zero bytes would only cut the text short in the database.
std::string TagText(const TFontFoundry& aFoundry) {
  std::string text;
  for (uint8_t b : aFoundry.bytes) {
    if (b == 0) break;
    if (b < 0x80) {
      text += static_cast<char>(b);
    } else {
      text += static_cast<char>(0xC0 | (b >> 6));
      text += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return text;
}

}  // namespace

TFoundryDetector::TFoundryDetector(TDBConnection& aConn, bool aStrict) : fConn(aConn) {
  fExpressions.LoadFromDatabase(fConn, aStrict ? nullptr : &fSkipped);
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
      if (!entry->Process) return;
    } else {
      const std::string tag = TagText(aFontInformation.fFoundry);
      fNewFoundry->Reset();
      const bool ok = fNewFoundry->BindInt64(static_cast<int64_t>(signature)) && fNewFoundry->BindText(tag) &&
                      fNewFoundry->BindText("UNKNOWN-" + tag) && fNewFoundry->Execute(nullptr);
      if (!ok) RaiseError("Failed to insert new unknown foundry: %s", {fConn.GetLastError()});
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
