#pragma once
// The validation findings of one font file. Every font-file reader records what it finds wrong
// (or merely notable) here; an error finding also ends the reading at once by raising
// EFontIntegrityException, which the caller of the loading operation catches. The findings made
// before the error, and the error itself, stay in the list.
//
// Usage from a reader:
//   fIntegrity.AddIssue("offset table numTables suspiciously low (found %d)", {count}, TIssueType::itWarning);
//   fIntegrity.AddIssue("Failed to read offset table: Stream too short", TIssueType::itError);  // raises
//   fIntegrity.AddIssue("Filesize is 0 bytes", TIssueType::itError, TIntegrityErrorCode::recZeroByteFile);
//
// Texts are UTF-8. Not locked: one font, and so one integrity object, is used by one thread at a
// time.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm {

enum class TIssueType : uint8_t { itInfo = 0, itWarning = 1, itError = 2 };

// Why a file is unusable.
enum class TIntegrityErrorCode : uint8_t {
  recNoError = 0,         // initial value; an error finding given this code stores recIntegrityError
  recFileNotFound = 1,
  recZeroByteFile = 2,
  recAncientFormat = 3,
  recIntegrityError = 4,  // every error finding that names no other code
  recPFMPFBMissing = 5,
  recNotAFontFile = 6,
};

// Raised by AddIssue for an error finding; the message is the finding's text.
VM_EXCEPTION(EFontIntegrityException, Exception);

// One finding; immutable once made.
class TIntegrityObject {
 public:
  TIntegrityObject(std::string aIssue, TIssueType aIssueType) : fIssue(std::move(aIssue)), fIssueType(aIssueType) {}

  const std::string& Issue() const { return fIssue; }
  TIssueType IssueType() const { return fIssueType; }
  // "[I] ", "[W] " or "[E] " ("[?] " for any other type) followed by the text.
  std::string IssueToString() const;

 private:
  const std::string fIssue;
  const TIssueType fIssueType;
};

// Owning, in the order in which the findings were made.
using TIntegrityObjectList = std::vector<std::unique_ptr<TIntegrityObject>>;

class TFontIntegrity : public TObjectEx {
  VM_CLASS(TFontIntegrity, EFontIntegrityException)

  TFontIntegrity() = default;
  TFontIntegrity(const TFontIntegrity&) = delete;
  TFontIntegrity& operator=(const TFontIntegrity&) = delete;

  // Records a finding. itWarning sets ContainsWarnings; itError sets ContainsErrors and ErrorCode
  // (aErrorCode, or recIntegrityError for recNoError), appends the finding and then raises
  // EFontIntegrityException with the text (it never returns). itInfo changes no flag. The code is
  // ignored for anything but an error.
  void AddIssue(std::string_view aIssue, TIssueType aIssueType,
                TIntegrityErrorCode aErrorCode = TIntegrityErrorCode::recNoError);
  // The same with the text made by SafeFormat(aFormat, aArgs) ("%s", "%d", "%.8x", ...).
  void AddIssue(std::string_view aFormat, FormatArgs aArgs, TIssueType aIssueType,
                TIntegrityErrorCode aErrorCode = TIntegrityErrorCode::recNoError);

  // Frees every finding and resets both flags; the error code stays.
  void Clear();
  // Moves every finding to the end of aIntegrity's list (this list ends empty, its flags as they
  // were); aIntegrity's flags become the OR of both; the error code is not copied.
  void CopyTo(TFontIntegrity& aIntegrity);

  TIntegrityErrorCode ErrorCode() const { return fErrorCode; }
  bool ContainsErrors() const { return fContainsErrors; }
  bool ContainsWarnings() const { return fContainsWarnings; }
  // Every finding's IssueToString joined by CR LF (none after the last).
  std::string Issues() const;
  // The same with the error findings first (the one that ended the reading leads), then the
  // others in the order they were made: why a file was refused, as its error row keeps it.
  std::string Reason() const;
  uint32_t IssueCount() const { return static_cast<uint32_t>(fIntegrityObjects.size()); }
  // The text of the newest finding; empty when there is none.
  std::string LastIssue() const;
  const TIntegrityObjectList& IntegrityObjects() const { return fIntegrityObjects; }

 private:
  TIntegrityErrorCode fErrorCode = TIntegrityErrorCode::recNoError;
  TIntegrityObjectList fIntegrityObjects;
  bool fContainsErrors = false;
  bool fContainsWarnings = false;
};

}  // namespace vm
