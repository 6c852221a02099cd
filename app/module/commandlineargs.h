#pragma once
// Command-line arguments that reach the running program after its start: a text is split into
// arguments (blanks and tabs separate, double quotes group and are dropped) and handed, with where
// it came from, to the one handler the main window registers.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm::app {

enum class TCommandLineArgsSource : uint8_t { casUnknown = 0, casShell = 1, casOtherInstance = 2, casInternal = 3 };

// "Unknown", "Shell", "Other instance", "Internal".
std::string_view CommandLineArgsSourceName(TCommandLineArgsSource aSource);

using TOnCommandLineArgs = std::function<void(TCommandLineArgsSource aSource, const std::vector<std::string>& aArgs)>;

// Class-level operations only; the handler is program-wide and used on the main thread.
class TCommandLineArgsProcessor : public TObjectEx {
  VM_CLASS(TCommandLineArgsProcessor, Exception)
  std::string_view LogTagName() const override { return "CommandLineArgs"; }

  // Splits aCommandLine and passes the source and the arguments to the handler when one is set.
  static void ProcessManually(TCommandLineArgsSource aSource, std::string_view aCommandLine);
  // The splitting alone: tokens trimmed, empty ones dropped.
  static std::vector<std::string> Split(std::string_view aCommandLine);

  static void SetOnCommandLineArgs(TOnCommandLineArgs aHandler);
};

}  // namespace vm::app
