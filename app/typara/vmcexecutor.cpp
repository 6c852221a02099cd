#include "app/typara/vmcexecutor.h"

#include <cerrno>
#include <cstring>

#include "platform/launch.h"

namespace vm::app {

namespace fs = std::filesystem;

namespace {

std::string Unquoted(std::string aText) {
  if (aText.size() >= 2 && aText.front() == '"' && aText.back() == '"') return aText.substr(1, aText.size() - 2);
  return aText;
}

}  // namespace

std::vector<std::string> TvmcExecutor::CommandForMimeType(const std::string& aMimeType,
                                                          const std::vector<std::string>& aTargets) {
  const std::string entry = platform::DefaultDesktopEntry(aMimeType);
  if (entry.empty()) return {};
  return platform::ExpandDesktopExec(platform::DesktopEntryExec(entry), aTargets);
}

std::vector<std::string> TvmcExecutor::AssociatedCommand(const fs::path& aPath, const std::vector<std::string>& aTargets) {
  std::string mime = platform::MimeTypeOfFile(aPath);
  if (mime.empty()) mime = platform::MimeTypeOfExtension(aPath.extension().string());
  return CommandForMimeType(mime, aTargets);
}

bool TvmcExecutor::Start(const std::vector<std::string>& aArgv, bool aWait) {
  if (aArgv.empty()) return false;
  const fs::path program = platform::FindProgram(aArgv.front());
  if (program.empty()) {
    fErrorMessage = "The program " + aArgv.front() + " was not found: " + std::strerror(ENOENT);
    return false;
  }
  const std::vector<std::string> args(aArgv.begin() + 1, aArgv.end());
  if (!aWait) {
    if (platform::StartProgram(program, args)) return true;
    fErrorMessage = std::strerror(errno != 0 ? errno : EACCES);
    return false;
  }
  const bool hide = HideOwner && fOwner && fOwner->isVisible();
  if (hide) fOwner->hide();
  const int rc = platform::RunProgramToEnd(program, args);
  if (hide && fOwner) fOwner->show();
  if (rc < 0) fErrorMessage = std::strerror(errno != 0 ? errno : EACCES);
  return rc >= 0;
}

bool TvmcExecutor::Execute() {
  const std::string file = Unquoted(FileName);
  const std::vector<std::string> args = platform::SplitCommandLine(CommandLine);
  bool started = false;
  if (!file.empty() && LaunchType.empty()) {
    // The file as a program; then the program associated with it, given the arguments or, without
    // any, the file itself.
    std::vector<std::string> argv{file};
    argv.insert(argv.end(), args.begin(), args.end());
    errno = 0;
    if (fs::is_regular_file(file) || file.find('/') == std::string::npos) started = Start(argv, Wait);
    if (!started) {
      const std::vector<std::string> associated = AssociatedCommand(file, args.empty() ? std::vector<std::string>{file} : args);
      if (associated.empty()) fErrorMessage = "No application is associated with " + file;
      else started = Start(associated, Wait);
    }
    if (started) fErrorMessage.clear();
    return !started;
  }
  if (file.empty() && !LaunchType.empty()) {
    // The handler of the launch type, given the command line as one document or address; it is
    // neither waited for nor is the owner hidden, and the error text stays as it was.
    const std::vector<std::string> command =
        CommandForMimeType(platform::MimeTypeOfExtension(LaunchType),
                           CommandLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{Unquoted(CommandLine)});
    const std::string kept = fErrorMessage;
    started = Start(command, false);
    fErrorMessage = kept;
    return !started;
  }
  fErrorMessage = "Nothing to start";
  return true;
}

bool TvmcExecutor::GoOnline(const std::string& aTarget) {
  Visibility = TMyVisibility::MAXIMIZE;
  Wait = false;
  HideOwner = false;
  LaunchType = ".html";
  LaunchOperation = "open";
  CommandLine = aTarget;
  return Execute();
}

}  // namespace vm::app
