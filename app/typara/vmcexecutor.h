#pragma once
// The process launcher: starts another program or opens a document with the program the desktop
// associates with it, optionally waits for it and hides its owner window meanwhile.
//
// On this platform the association is the desktop's: the MIME type of the document (xdg-mime, or
// the shared MIME database for a bare extension), its default desktop entry and that entry's Exec
// template. Templates are split into arguments before anything is put in, a document or address is
// always one argument, and no shell is involved. The shell verb is kept for callers; desktop
// entries have one action, "open".
//
// Main thread (the owner window is hidden and shown there); with Wait on, Execute blocks.
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vm::app {

// The show state asked of the new program's window; the desktop places windows itself here, so
// the value is kept for callers only.
enum class TMyVisibility : uint8_t {
  HIDE = 0, SHOWNORMAL = 1, NORMAL = 1, SHOWMINIMIZED = 2, SHOWMAXIMIZED = 3, MAXIMIZE = 3, SHOWNOACTIVATE = 4,
  SHOW = 5, MINIMIZE = 6, SHOWMINNOACTIVE = 7, SHOWNA = 8, RESTORE = 9, SHOWDEFAULT = 10, MAX = 11
};

class TvmcExecutor {
 public:
  explicit TvmcExecutor(QWidget* aOwner = nullptr) : fOwner(aOwner) {}

  std::string FileName;         // program or document; surrounding double quotes are removed
  std::string CommandLine;      // arguments, split like a command line
  std::string LaunchType;       // an extension such as ".html", used when FileName is empty
  std::string LaunchOperation;  // empty: "open"
  bool Wait = true;
  bool HideOwner = true;
  TMyVisibility Visibility = TMyVisibility::NORMAL;
  const std::string& ErrorMessage() const { return fErrorMessage; }

  // Starts the program: true when no process could be started (ErrorMessage tells why).
  bool Execute();
  // Opens a document or address with the handler of ".html", not waiting.
  bool GoOnline(const std::string& aTarget);

  // The argument vector of the program associated with aPath (a document), given aTargets as its
  // file arguments; empty when there is none.
  static std::vector<std::string> AssociatedCommand(const std::filesystem::path& aPath,
                                                    const std::vector<std::string>& aTargets);
  // The same for a MIME type.
  static std::vector<std::string> CommandForMimeType(const std::string& aMimeType,
                                                     const std::vector<std::string>& aTargets);

 private:
  // Starts argv[0] (searched on PATH) with the rest; waits as asked.
  bool Start(const std::vector<std::string>& aArgv, bool aWait);

  QPointer<QWidget> fOwner;
  std::string fErrorMessage;
};

}  // namespace vm::app
