/*
 * Works out where the installed help lies from the program's folder, and opens its pages in the
 * desktop's viewer. OpenHelpTopic turns a context number into a page through HelpTopicFile and
 * passes it to OpenHelpDocument, which checks the disk and tells the user about a failure. The
 * path functions work on the text of the path alone, so what they return need not exist.
 */
#include "app/utils/helpfiles.h"

#include "app/Ncl/languagemanager.h"
#include "common/Ncl/System.h"
#include "common/utils/messagedialog.h"
#include "platform/launch.h"

namespace vm::app {

namespace fs = std::filesystem;

const TSnippetRec& NoHelpFileSnippet() {
  static const TSnippetRec kNoHelpFile{"SharedModuleNoHelpFile", "%s could not open the help file %s."};
  return kNoHelpFile;
}

fs::path ProgramDataFolder(const fs::path& aProgramFolder, std::string_view aName) {
  // "/opt/x/bin" and "help" give "/opt/x/share/velmora/help". The ".." is removed textually, so a
  // symbolic link in the path is not followed.
  return (aProgramFolder / ".." / "share" / "velmora" / aName).lexically_normal();
}
fs::path HelpFolder(const fs::path& aProgramFolder) { return ProgramDataFolder(aProgramFolder, "help"); }
fs::path HelpContentsFile(const fs::path& aProgramFolder) { return HelpFolder(aProgramFolder) / "index.html"; }
fs::path UserManualFile(const fs::path& aProgramFolder) { return HelpFolder(aProgramFolder) / "TyparaManual.pdf"; }

fs::path HelpTopicFile(const fs::path& aProgramFolder, int32_t aHelpContext) {
  // The help contexts that have a page of their own.
  static constexpr struct {
    int32_t Context;
    const char* Page;
  } kTopics[] = {{293, "diskfull.html"},
                 {296, "registryfixer.html"},
                 {298, "invalidfonts.html"},
                 {299, "ignoredfonts.html"}};
  for (const auto& topic : kTopics)
    if (topic.Context == aHelpContext) return HelpFolder(aProgramFolder) / topic.Page;
  return HelpContentsFile(aProgramFolder);
}

bool OpenHelpTopic(int32_t aHelpContext) {
  return OpenHelpDocument(HelpTopicFile(TSystemUtils::AppPath(), aHelpContext));
}

const TSnippetRec& NoHelpViewerSnippet() {
  // Takes the program name and then the file, like the text for a missing file, because
  // OpenHelpDocument fills either one from the same argument list.
  static const TSnippetRec kNoHelpViewer{
      "SharedModuleNoHelpViewer",
      "%s found the help file %s, but no program to show it could be started. Install a web browser (and, for the "
      "printable manual, a PDF viewer) or choose the default application for these files in your desktop settings."};
  return kNoHelpViewer;
}

bool OpenHelpDocument(const fs::path& aFile) {
  std::error_code ec;
  // With the error code, a path that cannot be examined counts as missing instead of throwing.
  const bool present = fs::is_regular_file(aFile, ec);
  if (present && platform::OpenWithDesktop(aFile)) return true;
  // A missing file, or a file that is there with nothing to show it.
  TranslatedMessageDlg(FormatSnippet(present ? NoHelpViewerSnippet() : NoHelpFileSnippet(),
                                     {std::string("Typara"), aFile.lexically_normal().string()}),
                       TMsgDlgType::mtInformation, TMsgDlgButtons{TMsgDlgBtn::mbOK}, 0);
  return false;
}

}  // namespace vm::app
