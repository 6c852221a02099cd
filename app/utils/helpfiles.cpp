#include "app/utils/helpfiles.h"

#include "app/Ncl/languagemanager.h"
#include "common/utils/messagedialog.h"
#include "platform/launch.h"

namespace vm::app {

namespace fs = std::filesystem;

const TSnippetRec& NoHelpFileSnippet() {
  static const TSnippetRec kNoHelpFile{"SharedModuleNoHelpFile", "%s could not open the help file %s."};
  return kNoHelpFile;
}

fs::path HelpFolder(const fs::path& aProgramFolder) {
  return (aProgramFolder / ".." / "share" / "velmora" / "help").lexically_normal();
}
fs::path HelpContentsFile(const fs::path& aProgramFolder) { return HelpFolder(aProgramFolder) / "index.html"; }
fs::path UserManualFile(const fs::path& aProgramFolder) { return HelpFolder(aProgramFolder) / "TyparaManual.pdf"; }

bool OpenHelpDocument(const fs::path& aFile) {
  std::error_code ec;
  if (fs::is_regular_file(aFile, ec) && platform::OpenWithDesktop(aFile)) return true;
  TranslatedMessageDlg(FormatSnippet(NoHelpFileSnippet(), {std::string("Typara"), aFile.lexically_normal().string()}),
                       TMsgDlgType::mtInformation, TMsgDlgButtons{TMsgDlgBtn::mbOK}, 0);
  return false;
}

}  // namespace vm::app
