/*
 * Turns a command-line text into a list of arguments and passes it to one registered handler. The
 * handler sits in a global guarded by a mutex; ProcessManually copies it under the lock and calls
 * the copy after the release, so a handler may itself register another one without a deadlock.
 * With no handler set, the arguments are dropped and not kept for a later one.
 */
#include "app/module/commandlineargs.h"

#include <mutex>

#include "common/utils/strings.h"

namespace vm::app {

namespace {

std::mutex gHandlerLock;  // guards gHandler
TOnCommandLineArgs gHandler;

const TCommandLineArgsProcessor& Logger() {
  static const TCommandLineArgsProcessor logger;
  return logger;
}

void AddToken(std::vector<std::string>& aList, std::string& aToken) {
  // Trimming reaches quoted text too: " x " arrives as x, and "" gives no argument.
  std::string t = TrimAscii(aToken);
  if (!t.empty()) aList.push_back(std::move(t));
  aToken.clear();
}

}  // namespace

std::string_view CommandLineArgsSourceName(TCommandLineArgsSource aSource) {
  switch (aSource) {
    case TCommandLineArgsSource::casShell: return "Shell";
    case TCommandLineArgsSource::casOtherInstance: return "Other instance";
    case TCommandLineArgsSource::casInternal: return "Internal";
    case TCommandLineArgsSource::casUnknown: break;
  }
  return "Unknown";
}

std::vector<std::string> TCommandLineArgsProcessor::Split(std::string_view aCommandLine) {
  std::vector<std::string> list;
  std::string token;
  bool inQuote = false;
  for (char c : aCommandLine) {
    if ((c == ' ' || c == '\t') && !inQuote) {
      AddToken(list, token);
    } else if (c == '"') {
      // An opening quote doesn't end the token, a closing one does: a"b c"d gives the two
      // arguments ab c and d.
      if (inQuote) {
        AddToken(list, token);
        inQuote = false;
      } else {
        inQuote = true;
      }
    } else {
      token += c;
    }
  }
  // Takes the last token, even when its quote was never closed.
  AddToken(list, token);
  return list;
}

void TCommandLineArgsProcessor::ProcessManually(TCommandLineArgsSource aSource, std::string_view aCommandLine) {
  Logger().LogInfo("ProcessManually From: " + std::string(CommandLineArgsSourceName(aSource)));
  const std::vector<std::string> args = Split(aCommandLine);
  TOnCommandLineArgs handler;
  {
    std::lock_guard guard(gHandlerLock);
    handler = gHandler;
  }
  if (!handler) return;
  Logger().LogInfo("Processing args: \"" + std::string(aCommandLine) + "\"");
  handler(aSource, args);
}

void TCommandLineArgsProcessor::SetOnCommandLineArgs(TOnCommandLineArgs aHandler) {
  std::lock_guard guard(gHandlerLock);
  gHandler = std::move(aHandler);
}

}  // namespace vm::app
