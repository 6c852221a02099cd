/*
 * Lets the user pick a folder and supplies standard folder paths as strings that end in a slash.
 * SelectValidFolder wraps the picker, checks that the choice is an existing directory and shows an
 * error if it is not.
 */
#include "app/dialogs/selectfolder.h"

#include <QFileDialog>
#include <filesystem>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "common/utils/messagedialog.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"

namespace vm::app {

namespace fs = std::filesystem;

namespace {
const TSnippetRec kFolderNotValid{"SelectFolderNotValid", "The selected folder is not valid. Please try again."};

std::string WithSlash(const fs::path& aPath) {
  std::string text = aPath.string();
  // The empty test comes first because back() on an empty string is undefined. "/opt/x" becomes
  // "/opt/x/", and a path that ends in a slash stays as it is.
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}
}  // namespace

bool TSelectFolderEx::SelectSingleDirectory(const std::string& aPath, const std::string& aTitle, QWidget* aParent) {
  QFileDialog dialog(aParent);
  dialog.setObjectName("SelectFolderDialog");
  dialog.setFileMode(QFileDialog::Directory);
  // The dialog of this toolkit, so that it looks the same everywhere and runs offscreen.
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (!aTitle.empty()) dialog.setWindowTitle(ToQ(aTitle));
  if (!aPath.empty()) dialog.setDirectory(ToQ(aPath));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  fFolder = FromQ(dialog.selectedFiles().first());
  return true;
}

bool SelectValidFolder(std::string& aPath, const std::string& aTitle, QWidget* aParent) {
  TSelectFolderEx picker;
  if (!picker.SelectSingleDirectory(aPath, aTitle, aParent)) return false;
  // aPath takes the choice before the check, so after a false result it may hold the rejected
  // folder; cancelling leaves it unchanged.
  aPath = picker.Folder();
  std::error_code ec;
  // With an error code, is_directory returns false instead of throwing when the path can't be
  // examined.
  if (fs::is_directory(aPath, ec)) return true;
  TranslatedMessageDlg(TranslateSnippet(kFolderNotValid), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0);
  return false;
}

std::string CommonAppDataFolder() { return WithSlash(platform::FolderPath(platform::Folder::CommonAppData)); }
std::string SystemFolder() { return ProgramFilesFolder(); }
std::string DesktopFolder() {
  // The desktop is taken as a sibling of the documents folder: "/home/me/Documents" gives
  // "/home/me/Desktop/".
  return WithSlash(platform::FolderPath(platform::Folder::Documents).parent_path() / "Desktop");
}
std::string DocumentsFolder() { return WithSlash(platform::FolderPath(platform::Folder::Documents)); }
std::string ProgramFilesFolder() {
  const fs::path program = platform::ExecutablePath();
  // The folder of the running executable is preferred, so "/opt/x/bin/app" gives "/opt/x/bin/";
  // the platform's program folder serves when that path is empty.
  return program.empty() ? WithSlash(platform::FolderPath(platform::Folder::Program)) : WithSlash(program.parent_path());
}

}  // namespace vm::app
