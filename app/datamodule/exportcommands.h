#pragma once
// The export commands of the font list: the HTML catalogue (the wizard, then the generator behind
// the progress dialog) and the font file export (a folder, then the exporter behind the progress
// dialog). Main thread only.
#include <QWidget>

#include "common/lists/cardinallist.h"

namespace vm {
class TAbstractSettings;
namespace typara {
class TTyparaFontGrabber;
}
}  // namespace vm

namespace vm::app {

class IFontStatusController;
class TApplicationProgress;

struct TExportServices {
  TAbstractSettings* Settings = nullptr;
  typara::TTyparaFontGrabber* Grabber = nullptr;  // required
  IFontStatusController* Controller = nullptr;    // required: the fonts shown
  TApplicationProgress* Progress = nullptr;       // required
  QWidget* Parent = nullptr;
};

void ExecuteHtmlExport(const TExportServices& aServices);
// aGroupIds null: the selection into the folder; else all fonts of the view into group folders.
void ExecuteFileExport(const TExportServices& aServices, const TCardinalList* aGroupIds);

}  // namespace vm::app
