#pragma once
// The folder picker that every dialog uses where the user chooses a folder, with the check that
// the chosen folder exists, and the special folders of the desktop programs.
#include <string>

class QWidget;

namespace vm::app {

class TSelectFolderEx {
 public:
  // Shows the folder-picking dialog, titled aTitle and opened at aPath when they are not empty.
  // True when the user picked a folder (then in Folder()); false on cancel.
  bool SelectSingleDirectory(const std::string& aPath, const std::string& aTitle, QWidget* aParent = nullptr);
  const std::string& Folder() const { return fFolder; }

 private:
  std::string fFolder;
};

// Picks a folder starting at aPath. Cancel: false, aPath unchanged. Otherwise aPath becomes the
// picked folder; true when it exists, else the message "The selected folder is not valid. Please
// try again." and false.
bool SelectValidFolder(std::string& aPath, const std::string& aTitle = {}, QWidget* aParent = nullptr);

// The special folders, each with a trailing "/" (not created when missing): the machine's shared
// application data, the folder of the system's libraries and programs of this installation (the
// running program's folder), the user's desktop and documents, and the install prefix's program
// folder (the running program's folder, where the programs are installed side by side).
std::string CommonAppDataFolder();
std::string SystemFolder();
std::string DesktopFolder();
std::string DocumentsFolder();
std::string ProgramFilesFolder();

}  // namespace vm::app
