/*
 * Collects the findings about one font in the order they are made and turns an error finding into
 * an exception. AddIssue updates the flags and the code, then stores the finding, then throws, so
 * whoever catches the exception finds the object complete. The text methods build their result
 * from the list on each call.
 */
#include "service/fontformats/integrity.h"

namespace vm {

std::string TIntegrityObject::IssueToString() const {
  const char* prefix = "[?] ";
  switch (fIssueType) {
    case TIssueType::itInfo: prefix = "[I] "; break;
    case TIssueType::itWarning: prefix = "[W] "; break;
    case TIssueType::itError: prefix = "[E] "; break;
  }
  return prefix + fIssue;
}

void TFontIntegrity::AddIssue(std::string_view aIssue, TIssueType aIssueType, TIntegrityErrorCode aErrorCode) {
  if (aIssueType == TIssueType::itWarning) {
    fContainsWarnings = true;
  } else if (aIssueType == TIssueType::itError) {
    fContainsErrors = true;
    fErrorCode = aErrorCode == TIntegrityErrorCode::recNoError ? TIntegrityErrorCode::recIntegrityError : aErrorCode;
  }
  fIntegrityObjects.push_back(std::make_unique<TIntegrityObject>(std::string(aIssue), aIssueType));
  // Readers rely on this: an error ends the reading of the file at once.
  if (aIssueType == TIssueType::itError) throw EFontIntegrityException(std::string(aIssue));
}

void TFontIntegrity::AddIssue(std::string_view aFormat, FormatArgs aArgs, TIssueType aIssueType,
                              TIntegrityErrorCode aErrorCode) {
  // The formatted text is a temporary that lives until the inner call ends, so the view passed on
  // stays valid.
  AddIssue(SafeFormat(aFormat, aArgs), aIssueType, aErrorCode);
}

void TFontIntegrity::Clear() {
  fIntegrityObjects.clear();
  fContainsErrors = false;
  fContainsWarnings = false;
}

void TFontIntegrity::CopyTo(TFontIntegrity& aIntegrity) {
  // Without this the loop would append to the very list it walks.
  if (&aIntegrity == this) return;
  // The findings bypass AddIssue, so handing over an error raises nothing here.
  for (auto& item : fIntegrityObjects) aIntegrity.fIntegrityObjects.push_back(std::move(item));
  fIntegrityObjects.clear();
  aIntegrity.fContainsErrors = aIntegrity.fContainsErrors || fContainsErrors;
  aIntegrity.fContainsWarnings = aIntegrity.fContainsWarnings || fContainsWarnings;
}

std::string TFontIntegrity::Issues() const {
  std::string result;
  for (size_t i = 0; i < fIntegrityObjects.size(); ++i) {
    if (i) result += "\r\n";
    result += fIntegrityObjects[i]->IssueToString();
  }
  return result;
}

std::string TFontIntegrity::Reason() const {
  std::string result;
  // Two passes, errors first: findings made as [W] a, [I] b, [E] c come out as c, a, b.
  for (const bool errors : {true, false}) {
    for (const auto& finding : fIntegrityObjects) {
      if ((finding->IssueType() == TIssueType::itError) != errors) continue;
      if (!result.empty()) result += "\r\n";
      result += finding->IssueToString();
    }
  }
  return result;
}

std::string TFontIntegrity::LastIssue() const {
  return fIntegrityObjects.empty() ? std::string() : fIntegrityObjects.back()->Issue();
}

}  // namespace vm
