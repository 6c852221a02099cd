#pragma once
// The print command of the font list: the print settings dialog, then the fonts (all of the view
// or the selection), the preview window (or, printing directly, the preview's layout without the
// window) and the print job behind the progress dialog. Main thread only.
#include <QPrinter>
#include <QWidget>

#include "app/print/pagelayouts.h"

namespace vm {
class TAbstractSettings;
}
namespace vm::typara {
class TLayoutManager;
}

namespace vm::app {

class IFontStatusController;
class TApplicationProgress;

struct TPrintServices {
  TAbstractSettings* Settings = nullptr;
  IPrintFontSource* Fonts = nullptr;               // required
  IFontStatusController* Controller = nullptr;     // required: the fonts shown
  TApplicationProgress* Progress = nullptr;        // required
  typara::TLayoutManager* Layouts = nullptr;       // the preview's placement (may be null)
  QWidget* Parent = nullptr;
};

// The whole print command; aDirect prints without showing the preview.
void ExecutePrintCommand(const TPrintServices& aServices, bool aDirect);
// The print job of a layout behind the progress dialog; true when it completed.
bool RunPrintJob(const TPrintServices& aServices, TPreviewFonts& aLayout, QPrinter& aPrinter, int32_t aPageStart,
                 int32_t aPageEnd, int32_t aCopies, bool aCollate);

}  // namespace vm::app
