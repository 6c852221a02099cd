/*
 * Runs the two export commands from the choice of options or folder to the finished worker. Both
 * return early when the grabber, controller or progress service is missing, ask the user, take a
 * sorted font list from the controller and hand it to a worker. RunBehindProgress then shows the
 * modal progress dialog for that worker.
 */
#include "app/export/exportcommands.h"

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

void RunBehindProgress(const TExportServices& aServices, TProgressThreadEx& aWorker, const char* aCaption) {
  TProgressDialog dialog(aServices.Parent, *aServices.Progress, aWorker);
  dialog.setWindowTitle(aCaption);
  dialog.ShowModal();
}

}  // namespace

void ExecuteHtmlExport(const TExportServices& aServices) {
  if (!aServices.Grabber || !aServices.Controller || !aServices.Progress) return;
  TExportHTMLForm wizard(aServices.Settings, aServices.Parent);
  wizard.AfterConstruction();
  const int32_t selected = aServices.Controller->SelectedCount();
  // With no selection the choice cannot be made, and with two or more it is preset. Exactly one
  // selected font leaves it enabled but not preset.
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
  // The generator keeps a reference to the font list, so the list is declared first and destroyed
  // last.
  THTMLGenerator generator(fonts, wizard.Options(), *aServices.Grabber);
  RunBehindProgress(aServices, generator, "Export Progress");
}

void ExecuteFileExport(const TExportServices& aServices, const TCardinalList* aGroupIds) {
  if (!aServices.Grabber || !aServices.Controller || !aServices.Progress) return;
  std::string folder = aServices.Settings ? aServices.Settings->ReadString("exportresources", "folder", "") : "";
  // Cancelling or picking a missing folder returns here, before the setting is written, so the
  // remembered folder stays as it was.
  if (!SelectValidFolder(folder, {}, aServices.Parent)) return;
  if (aServices.Settings) aServices.Settings->WriteString("exportresources", "folder", folder);
  std::vector<TBasicFontInfo> fonts;
  // A group list, even an empty one, sets the argument that carries IncludeAllFonts in the HTML
  // export.
  aServices.Controller->GetSortedFontList(&fonts, aGroupIds != nullptr, true, false, 0);  // unknown fonts too
  if (fonts.empty()) return;
  TResourceExporter exporter(fonts, folder, aGroupIds, *aServices.Grabber);
  RunBehindProgress(aServices, exporter, "Export font files");
}

}  // namespace vm::app
