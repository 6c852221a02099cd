#pragma once
// Where the desktop programs find the files installed with them, and their documentation. The help is
// a folder of HTML pages installed under <prefix>/share/velmora/help beside the program's bin/
// folder, with the printable manual in it; both open in the desktop's own viewer.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vm::app {

struct TSnippetRec;

// The folder aName of the files installed with a program that runs from aProgramFolder (its bin/
// folder): <prefix>/share/velmora/aName (the build lays out its tree the same way).
std::filesystem::path ProgramDataFolder(const std::filesystem::path& aProgramFolder, std::string_view aName);
// The help folder of a program that runs from aProgramFolder (its bin/ folder).
std::filesystem::path HelpFolder(const std::filesystem::path& aProgramFolder);
// The help's table of contents and the printable manual.
std::filesystem::path HelpContentsFile(const std::filesystem::path& aProgramFolder);
std::filesystem::path UserManualFile(const std::filesystem::path& aProgramFolder);
// The page of a help context (a dialog's help button), or the table of contents when the context
// has no page of its own.
std::filesystem::path HelpTopicFile(const std::filesystem::path& aProgramFolder, int32_t aHelpContext);
// Opens the document with the desktop; when it is missing, says so ("Typara could not open the
// help file ..."), and when it is there but no program could show it, says that instead; answers
// false then.
bool OpenHelpDocument(const std::filesystem::path& aFile);
// Opens the page of a help context of the running program's help (OpenHelpDocument).
bool OpenHelpTopic(int32_t aHelpContext);
// The texts of those messages, for the translations.
const TSnippetRec& NoHelpFileSnippet();
const TSnippetRec& NoHelpViewerSnippet();

}  // namespace vm::app
