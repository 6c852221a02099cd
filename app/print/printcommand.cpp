/*
 * Runs the print command from the choice of fonts to the finished job. ExecutePrintCommand shows
 * the settings, collects the fonts and initializes a preview form, which supplies the layout and
 * printer even when its window is not shown. RunPrintJob then prints that layout on a
 * TPrintProgressThread behind a progress dialog and reports the pages printed.
 */
#include "app/print/printcommand.h"

#include <QPrintDialog>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/dialogs/progress.h"
#include "app/fonttreeview/fonttreeviewcontroller.h"
#include "app/print/preview.h"
#include "app/print/printer.h"
#include "app/print/printjob.h"
#include "app/print/printsettings.h"
#include "app/utils/textformat.h"

namespace vm::app {

namespace {
const TSnippetRec kNoFonts{"PrintNoKnownFonts",
                           "No known fonts available. Please select one or more fonts and try again."};
const TSnippetRec kPrint{"GlobalText.Print", "Print"};
const TSnippetRec kPreview{"GlobalText.Preview", "Preview..."};
// What a finished print says: where its pages went.
const TNumberSnippetRec kPrintedToFile{"PrintDoneFile", "%d page was printed to %s.", "%d pages were printed to %s."};
const TNumberSnippetRec kPrintedToPrinter{"PrintDonePrinter", "%d page was sent to the printer %s.",
                                          "%d pages were sent to the printer %s."};
// Its constructor does the work: the static instance in RunPrintJob registers both texts once, at
// the first print.
struct TSnippetRegistration {
  TSnippetRegistration() {
    RegisterNumberSnippet(kPrintedToFile);
    RegisterNumberSnippet(kPrintedToPrinter);
  }
};
}  // namespace

bool RunPrintJob(const TPrintServices& aServices, TPreviewFonts& aLayout, QPrinter& aPrinter, int32_t aPageStart,
                 int32_t aPageEnd, int32_t aCopies, bool aCollate) {
  static const TSnippetRegistration registration;
  TPrinterDocument document(aPrinter);
  // Declared after the document and before the dialog, so the dialog is destroyed first and the
  // document last.
  TPrintProgressThread thread(aLayout, document, aPageStart, aPageEnd, aCopies, aCollate,
                              PrintMaxPages(aServices.Settings));
  TProgressDialog dialog(aServices.Parent, *aServices.Progress, thread);
  dialog.setWindowTitle("Print Progress");
  dialog.btnCancel->setText("&Stop");
  dialog.AfterConstruction();
  // Anything but OK, such as a stopped job, ends without the closing message.
  if (dialog.ShowModal() != mrOk) return false;
  const int32_t pages = thread.TotalNumberOfPrintedPages();
  const bool toFile = document.PrintsToFile();
  const std::string target = FromQ(toFile ? aPrinter.outputFileName() : aPrinter.printerName());
  // The page count selects the singular or plural text and also fills its number: 1 gives "1 page
  // was ...", 3 gives "3 pages were ...".
  TranslatedMessageDlg(FormatNumberSnippet(toFile ? kPrintedToFile : kPrintedToPrinter, pages, {pages, target}),
                       TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, 0);
  return true;
}

void ExecutePrintCommand(const TPrintServices& aServices, bool aDirect) {
  if (!aServices.Fonts || !aServices.Controller || !aServices.Progress) return;
  // Fetched only to see how many fonts are selected. None disables the choice of selected fonts,
  // two or more preselect it, and exactly one leaves it as the form has it.
  TPrintFontList selected;
  aServices.Controller->GetSortedFontList(&selected, false, false, false, 0);
  TPrintSettingsForm settings(aServices.Settings, aServices.Parent);
  settings.AfterConstruction();
  if (selected.empty()) settings.rbSelectedFonts->setEnabled(false);
  settings.Initialize();
  // Follows Initialize so that this choice has the last word.
  if (selected.size() > 1) settings.rbSelectedFonts->setChecked(true);
  settings.btnOk->setText(ToQ(TranslateSnippet(aDirect ? kPrint : kPreview)));
  if (settings.ShowModal() != mrOk) return;
  settings.Finalize();
  // Declared before the preview, which keeps a pointer to it, so the list outlives the form.
  TPrintFontList fonts;
  aServices.Controller->GetSortedFontList(&fonts, settings.IncludeAllFonts(), false, false, 0);
  if (fonts.empty()) {
    ShowMessageDlg(TranslateSnippet(kNoFonts), TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, 0);
    return;
  }
  TPreviewForm preview(*aServices.Fonts, aServices.Settings, aServices.Layouts, aServices.Parent);
  preview.AfterConstruction();
  preview.fIds = &fonts;
  preview.PrintOptions = settings.PrintOptions();
  // Needed for direct printing too, as it creates the layout and picks the printer.
  preview.Initialize();
  bool print = aDirect || preview.ShowModal() == mrOk;
  // Without a CUPS printer there is nothing to print on directly: Qt's print dialog offers a file.
  if (aDirect && !PrinterInstalled()) {
    QPrintDialog dialog(preview.Printer, aServices.Parent);
    print = dialog.exec() == QDialog::Accepted;
  }
  // Unhooks the ready callback before the job uses the same layout, so late fonts no longer paint
  // the preview. The form must live until RunPrintJob returns, because it owns that layout.
  preview.Finalize();
  if (print && preview.PreviewFonts())
    RunPrintJob(aServices, *preview.PreviewFonts(), *preview.Printer, preview.PrintPageStart, preview.PrintPageEnd,
                preview.Copies, preview.Collate);
}

}  // namespace vm::app
