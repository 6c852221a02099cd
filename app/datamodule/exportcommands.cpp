/*
 * Runs the two export commands from the first question to the closing message. Both check the
 * required services, ask for their options or folder, collect the fonts from the controller, and
 * let a worker run behind a modal progress dialog. A closing message appears only when that dialog
 * returns mrOk; a command that stops earlier returns without one. The worker and its font list
 * live on the command's stack, which works because the modal call does not return before the
 * dialog has ended.
 */
#include "app/datamodule/exportcommands.h"

#include <filesystem>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/dialogs/progress.h"
#include "app/dialogs/selectfolder.h"
#include "app/export/htmlgenerator.h"
#include "app/export/resourceexporter.h"
#include "app/fonttreeview/fonttreeviewcontroller.h"
#include "app/forms/htmlexport.h"
#include "common/utils/messagedialog.h"
#include "common/utils/settings.h"

namespace vm::app {

namespace {

// What a finished export says: where its files went (a cancelled or failed one says nothing more:
// its progress dialog showed how it ended).
const TNumberSnippetRec kHtmlExported{"HtmlExportDone", "The web catalogue of %d font was written to %s.",
                                      "The web catalogue of %d fonts was written to %s."};
// The arguments must follow the order of the placeholders: the count first, then the folder.
const TNumberSnippetRec kFilesExported{"FontFilesExportDone", "%d font file was exported to %s.",
                                       "%d font files were exported to %s."};
const TSnippetRec kNothingExported{"FontFilesExportNone", "No font files were exported to %s."};
const TSnippetRec kNoBrowser{"HtmlExportNoBrowser",
                             "No web browser could be started to display it: open %s in a web browser to see it."};

// Registers the texts when a command first runs. Both commands hold a static of their own, so
// using both registers the same snippets twice.
struct TSnippetRegistration {
  TSnippetRegistration() {
    RegisterNumberSnippet(kHtmlExported);
    RegisterNumberSnippet(kFilesExported);
    RegisterSnippet(kNothingExported);
    RegisterSnippet(kNoBrowser);
  }
};

// True when the worker completed.
bool RunBehindProgress(const TExportServices& aServices, TProgressThreadEx& aWorker, const char* aCaption) {
  TProgressDialog dialog(aServices.Parent, *aServices.Progress, aWorker);
  dialog.setWindowTitle(aCaption);
  return dialog.ShowModal() == vm::mrOk;
}

void Done(const std::string& aText) {
  TranslatedMessageDlg(aText, TMsgDlgType::mtInformation, TMsgDlgButtons{TMsgDlgBtn::mbOK}, 0);
}

}  // namespace

void ExecuteHtmlExport(const TExportServices& aServices) {
  static const TSnippetRegistration registration;
  if (!aServices.Grabber || !aServices.Controller || !aServices.Progress) return;
  TExportHTMLForm wizard(aServices.Settings, aServices.Parent);
  wizard.AfterConstruction();
  const int32_t selected = aServices.Controller->SelectedCount();
  // With no selection the range option is switched off, with two or more fonts it is preselected,
  // and with exactly one the wizard's own choice stands.
  if (selected == 0) wizard.rbRangeSelectedFonts->setEnabled(false);
  if (selected > 1) wizard.rbRangeSelectedFonts->setChecked(true);
  wizard.Initialize();
  if (wizard.ShowModal() != vm::mrOk) return;
  wizard.Finalize();
  std::vector<TBasicFontInfo> fonts;
  aServices.Controller->GetSortedFontList(&fonts, wizard.IncludeAllFonts(), false, false, 0);
  if (fonts.empty()) {
    TranslatedMessageDlg("No fonts available. Please select one or more fonts and try again.", TMsgDlgType::mtError,
                         TMsgDlgButtons{TMsgDlgBtn::mbOK}, 0);
    return;
  }
  THTMLGenerator generator(fonts, wizard.Options(), *aServices.Grabber);
  if (!RunBehindProgress(aServices, generator, "Export Progress")) return;
  // This is the number of fonts handed to the generator, and it also picks the singular or plural
  // text.
  const int32_t count = static_cast<int32_t>(fonts.size());
  std::string done = FormatNumberSnippet(kHtmlExported, count, {count, wizard.FolderOutput()});
  // The catalogue is complete even if no browser started, so the message gains a second sentence
  // with the path of the page to open.
  if (generator.MainPageNotShown())
    done += " " + FormatSnippet(kNoBrowser, {(std::filesystem::path(wizard.FolderOutput()) / "index.html").string()});
  Done(done);
}

void ExecuteFileExport(const TExportServices& aServices, const TCardinalList* aGroupIds) {
  static const TSnippetRegistration registration;
  if (!aServices.Grabber || !aServices.Controller || !aServices.Progress) return;
  // The last folder used is offered again; without a settings store the choice starts empty.
  std::string folder = aServices.Settings ? aServices.Settings->ReadString("exportresources", "folder", "") : "";
  if (!SelectValidFolder(folder, {}, aServices.Parent)) return;
  // Stored before the export runs, so the folder is remembered even when the export is cancelled.
  if (aServices.Settings) aServices.Settings->WriteString("exportresources", "folder", folder);
  std::vector<TBasicFontInfo> fonts;
  aServices.Controller->GetSortedFontList(&fonts, aGroupIds != nullptr, true, false, 0);  // unknown fonts too
  // Ends silently, unlike the HTML export, which reports an empty font list.
  if (fonts.empty()) return;
  TResourceExporter exporter(fonts, folder, aGroupIds, *aServices.Grabber);
  if (!RunBehindProgress(aServices, exporter, "Export font files")) return;
  // Counts the files written, not the fonts chosen. Zero gets its own text, because an export can
  // complete without writing anything.
  const int32_t count = static_cast<int32_t>(exporter.Written().size());
  Done(count == 0 ? FormatSnippet(kNothingExported, {folder}) : FormatNumberSnippet(kFilesExported, count, {count, folder}));
}

}  // namespace vm::app
