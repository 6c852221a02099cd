/*
 * Asks a question unless the user has silenced it, and remembers whether to ask again.
 */
#include "app/forms/confirmaction.h"

#include "app/utils/warningdialog.h"

namespace vm::app {

bool ConfirmAction(TAbstractSettings& aSettings, const std::string& aKey, const std::string& aCaption,
                   const std::string& aQuestion) {
  if (!aSettings.ReadBool("warnings", aKey, true)) return true;
  const auto [result, showAgain] =
      ShowWarningDialog(nullptr, aCaption, aQuestion, TMsgDlgType::mtInformation, 48, true);
  // Returning before the write means that declining never silences the question.
  if (result != mrYes) return false;
  aSettings.WriteBool("warnings", aKey, showAgain);
  return true;
}

}  // namespace vm::app
