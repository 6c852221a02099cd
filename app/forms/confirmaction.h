#pragma once
// The shell's confirmation of actions the user may silence: skipped (true) while the setting
// "warnings"/aKey reads false; otherwise the warning dialog with its show-again box, true only on
// Yes, after which the box's choice is stored under "warnings"/aKey.
#include <string>

#include "common/utils/settings.h"

namespace vm::app {

bool ConfirmAction(TAbstractSettings& aSettings, const std::string& aKey, const std::string& aCaption,
                   const std::string& aQuestion);

}  // namespace vm::app
